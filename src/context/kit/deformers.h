#pragma once
// The kit's deformers of meshes: skins with their clusters, blend shapes with their channels and
// target shapes, and vertex-cache deformers. They are read once from an imported scene (its objects
// and connections); the scene must outlive them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "context/kit/scene.h"

namespace context::kit {

class FbxMesh;

// One bone's part of a skin: the control points it moves with their weights, the bind matrices and
// the node it follows.
class FbxCluster {
public:
    enum ELinkMode : int { eNormalize = 0, eAdditive = 1, eTotalOne = 2 };
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    // The node the cluster follows (null when none is linked).
    FbxNode* GetLink() const { return link_; }
    ELinkMode GetLinkMode() const { return mode_; }
    // Indices and weights pair up to the shorter of the two lists.
    int GetControlPointIndicesCount() const { return static_cast<int>(std::min(indices_.size(), weights_.size())); }
    const std::vector<std::int64_t>& GetControlPointIndices() const { return indices_; }
    const std::vector<double>& GetControlPointWeights() const { return weights_; }
    // The mesh's and the link's global transforms at bind time, in the scene's axis system.
    const FbxAMatrix& GetTransformMatrix() const { return transform_; }
    const FbxAMatrix& GetTransformLinkMatrix() const { return transform_link_; }

private:
    friend class FbxDeformers;
    const FbxObject* object_ = nullptr;
    FbxNode* link_ = nullptr;
    ELinkMode mode_ = eNormalize;
    std::vector<std::int64_t> indices_;
    std::vector<double> weights_;
    FbxAMatrix transform_, transform_link_;
};

class FbxSkin {
public:
    enum EType : int { eRigid = 0, eLinear = 1, eDualQuaternion = 2, eBlend = 3 };
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    EType GetSkinningType() const { return type_; }
    int GetClusterCount() const { return static_cast<int>(clusters_.size()); }
    const FbxCluster* GetCluster(int index) const { return clusters_[static_cast<std::size_t>(index)]; }

private:
    friend class FbxDeformers;
    const FbxObject* object_ = nullptr;
    EType type_ = eLinear;
    std::vector<const FbxCluster*> clusters_;
};

// A blend-shape channel: its weight property ("DeformPercent", 0 to 100) and its target shapes, each
// a full control-point list (the mesh's own points with the shape's offsets added).
class FbxBlendShapeChannel {
public:
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    // The scene object holding "DeformPercent" (for the evaluator).
    const FbxObject* object() const { return object_; }
    int GetTargetShapeCount() const { return static_cast<int>(targets_.size()); }
    const std::vector<std::array<double, 3>>& target(int index) const { return targets_[static_cast<std::size_t>(index)]; }

private:
    friend class FbxDeformers;
    const FbxObject* object_ = nullptr;
    std::vector<std::vector<std::array<double, 3>>> targets_;
};

class FbxBlendShape {
public:
    int GetBlendShapeChannelCount() const { return static_cast<int>(channels_.size()); }
    const FbxBlendShapeChannel* GetBlendShapeChannel(int index) const { return channels_[static_cast<std::size_t>(index)]; }

private:
    friend class FbxDeformers;
    std::vector<const FbxBlendShapeChannel*> channels_;
};

// A vertex-cache deformer: whether it is active, its channel type (0 for positions), its channel
// name and whether a cache object is connected. Caches live in files beside the document, which the
// kit cannot reach through the stream it reads: opening one always fails.
class FbxVertexCacheDeformer {
public:
    bool active() const { return active_; }
    int channel_type() const { return channel_type_; }
    const std::string& channel() const { return channel_; }
    bool has_cache() const { return has_cache_; }
    bool OpenFileForRead() const { return false; }

private:
    friend class FbxDeformers;
    bool active_ = false;
    int channel_type_ = 0;
    std::string channel_;
    bool has_cache_ = false;
};

// The deformers of every mesh of a scene, in connection order.
class FbxDeformers {
public:
    explicit FbxDeformers(const FbxScene& scene);
    FbxDeformers(const FbxDeformers&) = delete;
    FbxDeformers& operator=(const FbxDeformers&) = delete;

    const std::vector<const FbxSkin*>& skins(const FbxObject* mesh) const;
    const std::vector<const FbxBlendShape*>& blend_shapes(const FbxObject* mesh) const;
    const std::vector<const FbxVertexCacheDeformer*>& vertex_caches(const FbxObject* mesh) const;

private:
    struct Of_Mesh {
        std::vector<const FbxSkin*> skins;
        std::vector<const FbxBlendShape*> blend_shapes;
        std::vector<const FbxVertexCacheDeformer*> vertex_caches;
    };
    std::unordered_map<const FbxObject*, Of_Mesh> meshes_;
    std::vector<std::unique_ptr<FbxSkin>> skins_;
    std::vector<std::unique_ptr<FbxCluster>> clusters_;
    std::vector<std::unique_ptr<FbxBlendShape>> blend_shapes_;
    std::vector<std::unique_ptr<FbxBlendShapeChannel>> channels_;
    std::vector<std::unique_ptr<FbxVertexCacheDeformer>> caches_;
    Of_Mesh none_;
};

}  // namespace context::kit
