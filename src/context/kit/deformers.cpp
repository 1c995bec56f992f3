// The kit's skins, clusters, blend shapes and vertex-cache deformers.
#include "context/kit/deformers.h"

#include <algorithm>
#include <stdexcept>

#include "context/kit/geometry.h"

namespace context::kit {

namespace {

// Gives null for a missing child, a child without properties, or one whose first property is not
// an array, so callers test one pointer. The result points into the record and is valid only while
// the document is.
const Property* array_of(const Record& record, const char* name) {
    const Record* child = record.find(name);
    return child && !child->properties.empty() && child->properties[0].is_array() ? &child->properties[0] : nullptr;
}

// A missing or non-text entry gives an empty string, which matches none of the names the
// constructor compares with and so selects its last choice, eLinear or eNormalize.
std::string text_of(const Record& record, const char* name) {
    const Record* child = record.find(name);
    return child && !child->properties.empty() && child->properties[0].is_text() ? child->properties[0].text : std::string();
}

// A matrix as documents store it: 16 numbers, column by column (the translation last). The identity
// when the record is missing or short.
FbxAMatrix matrix_of(const Record& record, const char* name) {
    FbxAMatrix m;
    const Property* p = array_of(record, name);
    if (!p) return m;
    const std::vector<double> v = p->as_reals();
    if (v.size() < 16) return m;
    // The file's index runs down each column first: v[12], v[13] and v[14] land in m[0][3],
    // m[1][3] and m[2][3], the translation. Numbers after the sixteenth are ignored.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) m.m[r][c] = v[std::size_t(4 * c + r)];
    return m;
}

}  // namespace

// Works in three passes whose order matters. Deformer objects are created first, so that a
// connection can name them in any order; connections then link them; shape targets are built last,
// when each channel's blend shape and mesh are known. The local maps go from a scene object to its
// deformer through raw pointers, while the member lists take ownership, and the pointees stay put
// when the owning pointers are moved.
FbxDeformers::FbxDeformers(const FbxScene& scene) {
    std::unordered_map<const FbxObject*, FbxSkin*> skins;
    std::unordered_map<const FbxObject*, FbxCluster*> clusters;
    std::unordered_map<const FbxObject*, FbxBlendShape*> shapes;
    std::unordered_map<const FbxObject*, FbxBlendShapeChannel*> channels;
    std::unordered_map<const FbxObject*, FbxVertexCacheDeformer*> caches;

    if (const Record* objects = scene.document().root.find("Objects"))
        for (const Record& record : objects->children) {
            // The first property must be the numeric id that the scene lookup below uses; records
            // with a text or array there are passed over.
            if (record.name != "Deformer" || record.properties.empty() || record.properties[0].is_text() ||
                record.properties[0].is_array())
                continue;
            const FbxObject* object = scene.FindObject(record.properties[0].as_integer());
            // The object must have been made from this very record. If two records carry the same
            // id, only the one the scene object refers to produces a deformer.
            if (!object || object->GetRecord() != &record) continue;
            const std::string& kind = object->GetSubclass();
            if (kind == "Skin") {
                auto skin = std::make_unique<FbxSkin>();
                skin->object_ = object;
                const std::string type = text_of(record, "SkinningType");
                // Unrecognised or absent types fall through to linear skinning.
                skin->type_ = type == "Rigid"            ? FbxSkin::eRigid
                              : type == "DualQuaternion" ? FbxSkin::eDualQuaternion
                              : type == "Blend"          ? FbxSkin::eBlend
                                                         : FbxSkin::eLinear;
                skins[object] = skin.get();
                skins_.push_back(std::move(skin));
            } else if (kind == "Cluster") {
                auto cluster = std::make_unique<FbxCluster>();
                cluster->object_ = object;
                const std::string mode = text_of(record, "Mode");
                // Two spellings of the total-one mode are accepted; anything else, including no
                // mode at all, normalizes.
                cluster->mode_ = mode == "Additive"                      ? FbxCluster::eAdditive
                                 : mode == "Total1" || mode == "TotalOne" ? FbxCluster::eTotalOne
                                                                          : FbxCluster::eNormalize;
                if (const Property* p = array_of(record, "Indexes")) cluster->indices_ = p->as_integers();
                if (const Property* p = array_of(record, "Weights")) cluster->weights_ = p->as_reals();
                // The bind matrices follow the scene into its axis system.
                cluster->transform_ = scene.axis_conversion() * matrix_of(record, "Transform");
                // Both bind matrices get the same conversion on the left, so it cancels in the
                // product inverse(link) · transform. Converting only one of them would shift the
                // bind pose.
                cluster->transform_link_ = scene.axis_conversion() * matrix_of(record, "TransformLink");
                clusters[object] = cluster.get();
                clusters_.push_back(std::move(cluster));
            } else if (kind == "BlendShape") {
                auto shape = std::make_unique<FbxBlendShape>();
                shapes[object] = shape.get();
                blend_shapes_.push_back(std::move(shape));
            } else if (kind == "BlendShapeChannel") {
                auto channel = std::make_unique<FbxBlendShapeChannel>();
                channel->object_ = object;
                channels[object] = channel.get();
                channels_.push_back(std::move(channel));
            } else if (kind == "VertexCacheDeformer") {
                auto cache = std::make_unique<FbxVertexCacheDeformer>();
                // A cache deformer without an Active value counts as inactive.
                cache->active_ = object->Double("Active", 0) != 0;
                cache->channel_type_ = document_int(object->Double("ChannelType", 0), -1);
                if (const FbxProperty* p = object->FindProperty("Channel")) cache->channel_ = p->text;
                caches[object] = cache.get();
                caches_.push_back(std::move(cache));
            }
        }

    // Shapes wait for their channel's mesh: (shape geometry, channel) in connection order.
    std::vector<std::pair<const FbxObject*, FbxBlendShapeChannel*>> targets;
    // Both maps are filled with emplace, so the first connection wins: a blend shape connected to
    // two meshes is listed under both, but its targets are built from the first mesh's points.
    std::unordered_map<const FbxBlendShape*, const FbxObject*> shape_mesh;
    std::unordered_map<const FbxBlendShapeChannel*, const FbxBlendShape*> channel_shape;
    for (const FbxConnection& c : scene.connections()) {
        // Only object-to-object links matter here; property links and links whose child id is 0
        // are skipped.
        if (c.kind != "OO" || c.child == 0) continue;
        const FbxObject* child = scene.FindObject(c.child);
        const FbxObject* parent = scene.FindObject(c.parent);
        if (!child || !parent) continue;
        const bool parent_is_mesh = parent->GetClassName() == "Geometry" && parent->GetSubclass() == "Mesh";
        // The child's kind decides the branch and the parent's kind is checked inside it, so a
        // link to an unexpected parent is dropped without effect.
        if (auto skin = skins.find(child); skin != skins.end()) {
            if (parent_is_mesh) meshes_[parent].skins.push_back(skin->second);
        } else if (auto cluster = clusters.find(child); cluster != clusters.end()) {
            if (auto skin = skins.find(parent); skin != skins.end()) {
                auto& list = skin->second->clusters_;
                // A cluster connected twice to the same skin is listed once, which keeps its
                // weights from being applied twice by code that walks the list.
                if (std::find(list.begin(), list.end(), cluster->second) == list.end()) list.push_back(cluster->second);
            }
        } else if (auto shape = shapes.find(child); shape != shapes.end()) {
            if (parent_is_mesh) {
                meshes_[parent].blend_shapes.push_back(shape->second);
                shape_mesh.emplace(shape->second, parent);
            }
        } else if (auto channel = channels.find(child); channel != channels.end()) {
            if (auto shape = shapes.find(parent); shape != shapes.end()) {
                shape->second->channels_.push_back(channel->second);
                channel_shape.emplace(channel->second, shape->second);
            }
        } else if (auto cache = caches.find(child); cache != caches.end()) {
            if (parent_is_mesh) meshes_[parent].vertex_caches.push_back(cache->second);
        } else if (child->GetClassName() == "Geometry" && child->GetSubclass() == "Shape") {
            // Only noted for now, because the links from this channel to its blend shape and on to
            // the mesh may come later in the connection list.
            if (auto channel = channels.find(parent); channel != channels.end()) targets.emplace_back(child, channel->second);
        } else if (auto* node = dynamic_cast<FbxNode*>(scene.FindObject(c.child))) {
            // The first node connected to a cluster becomes its link; later ones are ignored.
            if (auto cluster = clusters.find(parent); cluster != clusters.end() && !cluster->second->link_)
                cluster->second->link_ = node;
        } else if (child->GetClassName() == "Cache") {
            if (auto cache = caches.find(parent); cache != caches.end()) cache->second->has_cache_ = true;
        }
    }

    // Full target lists: the mesh's control points plus the shape's offsets at its indices; indices
    // outside the mesh are skipped, as are offsets beyond the shorter of the two lists.
    for (const auto& [geometry, channel] : targets) {
        // A target needs the whole chain from channel to blend shape to mesh. Where a step is
        // missing the shape is left out, so a position in targets_ need not equal the shape's
        // position among the channel's connections.
        const auto shape = channel_shape.find(channel);
        if (shape == channel_shape.end()) continue;
        const auto mesh_object = shape_mesh.find(shape->second);
        if (mesh_object == shape_mesh.end()) continue;
        const auto* mesh = dynamic_cast<const FbxMesh*>(mesh_object->second);
        if (!mesh) continue;
        std::vector<std::array<double, 3>> points;
        try {
            // Each target starts from its own list of the mesh's points, so adding offsets changes
            // neither the mesh nor the other targets.
            points = mesh->control_points();
        } catch (const std::runtime_error&) {
            continue;  // a mesh the kit cannot load has no targets
        }
        const Record* record = geometry->GetRecord();
        if (record) {
            std::vector<std::int64_t> indices;
            std::vector<double> offsets;
            if (const Property* p = array_of(*record, "Indexes")) indices = p->as_integers();
            if (const Property* p = array_of(*record, "Vertices")) offsets = p->as_reals();
            // Offsets come as three reals per index. With 3 indices and 7 reals, 7 / 3 gives 2
            // whole offsets, so the third index and the spare real are unused.
            const std::size_t count = std::min(indices.size(), offsets.size() / 3);
            for (std::size_t k = 0; k < count; k++) {
                const std::int64_t i = indices[k];
                // The sign is tested before the cast, since a negative index would otherwise turn
                // into a huge unsigned one.
                if (i < 0 || std::uint64_t(i) >= points.size()) continue;
                // Offsets accumulate: an index listed twice with (1, 0, 0) moves its point by 2
                // along x.
                for (int a = 0; a < 3; a++) points[std::size_t(i)][std::size_t(a)] += offsets[3 * k + std::size_t(a)];
            }
        }
        // Reached even when the shape has no usable offsets; the target then equals the undeformed
        // mesh.
        channel->targets_.push_back(std::move(points));
    }
}

// Looks up with find, so asking about an unknown mesh adds no entry. Such a mesh gets the empty
// list of none_, a member, so the returned reference lives as long as this object in either case.
const std::vector<const FbxSkin*>& FbxDeformers::skins(const FbxObject* mesh) const {
    const auto found = meshes_.find(mesh);
    return found == meshes_.end() ? none_.skins : found->second.skins;
}

// A mesh that has only other kinds of deformer does have an entry, and its own empty list is
// returned.
const std::vector<const FbxBlendShape*>& FbxDeformers::blend_shapes(const FbxObject* mesh) const {
    const auto found = meshes_.find(mesh);
    return found == meshes_.end() ? none_.blend_shapes : found->second.blend_shapes;
}

// Lists every connected cache deformer, whether or not it is active or has a cache attached, so
// callers must check those states themselves.
const std::vector<const FbxVertexCacheDeformer*>& FbxDeformers::vertex_caches(const FbxObject* mesh) const {
    const auto found = meshes_.find(mesh);
    return found == meshes_.end() ? none_.vertex_caches : found->second.vertex_caches;
}

}  // namespace context::kit
