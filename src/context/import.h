#pragma once
// The bridge's import side: the per-call context that opens a document through the kit, brings it to
// the bridge's axis system and unit, runs the reading passes and names their records.
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <memory>

#include "context/kit/scene.h"
#include "context/kit/writer.h"
#include "context/records.h"
#include "context/stream.h"
#include "context/text.h"
// The kit's meshes, for the mesh passes.
#include "context/kit/geometry.h"
// The kit's takes, evaluator and deformers, for the animation and skinning passes.
#include "context/kit/animation.h"
#include "context/kit/deformers.h"
// The kit's cameras and lights, for their passes.
#include "context/kit/camera_light.h"

namespace context {

// Standard-container storage from the bridge's heap; a refused allocation throws std::bad_alloc,
// which abandons the import.
template <class T>
struct Heap_Allocator {
    using value_type = T;
    Heap_Allocator() = default;
    template <class U>
    Heap_Allocator(const Heap_Allocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* memory = heap_alloc(n * sizeof(T));
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { heap_free(memory); }
    template <class U>
    bool operator==(const Heap_Allocator<U>&) const {
        return true;
    }
};

using Heap_String = std::basic_string<char, std::char_traits<char>, Heap_Allocator<char>>;
struct Heap_String_Hash {
    std::size_t operator()(const Heap_String& s) const { return std::hash<std::string_view>{}(std::string_view(s)); }
};
using Name_Counts = std::unordered_map<Heap_String, u64, Heap_String_Hash, std::equal_to<Heap_String>,
                                       Heap_Allocator<std::pair<const Heap_String, u64>>>;
using Mesh_Indices = std::unordered_map<const kit::FbxNodeAttribute*, u32, std::hash<const kit::FbxNodeAttribute*>,
                                        std::equal_to<const kit::FbxNodeAttribute*>,
                                        Heap_Allocator<std::pair<const kit::FbxNodeAttribute* const, u32>>>;

// Copies a formatted name into a name vector; false when it cannot be allocated.
bool copy_name(Vector<char>* name, const Text& text);
// Sizes a keyframe array to exactly `count` transforms; new ones are the identity.
bool size_keyframes(Vector<FBX_Transform>* keys, u64 count);
// Releases every entry's keyframes and the list.
void free_keyframe_animations(Vector<FBX_Keyframe_Animation>* animations);

// The kinds of names `unique_name` keeps apart.
enum Name_Kind : int {
    Name_Animation = 0,
    Name_Mesh_Instance = 1,
    Name_Bone = 2,
    Name_Light = 3,
    Name_Camera = 4,
    Name_Mesh = 5,
    Name_Unused = 6,
};
constexpr int NAME_KINDS = 7;
constexpr int IMPORT_OPTIONS = 12;

// What the animation passes may sample. A take's frame count comes from its keys' times alone, so a
// few bytes of a document can ask for billions of frames, each sampled for every mesh instance, light,
// camera and bone and baked for every vertex-animated mesh. A take has at most FBX_MAX_TAKE_FRAMES
// frames (69 minutes at 24 frames per second), and an import samples at most FBX_MAX_SAMPLES units of
// work in all, counted take by take before anything is sized. Evaluating one node's local transform
// costs FBX_NODE_UNITS (a transform sample evaluates the node and each ancestor below the root; a
// skeleton's frame every bone's), a camera's field of view and each baked element of vertex animation
// (one per triangle corner, one per control point and blend-shape target) one. A skeleton's frame
// also costs FBX_SKIN_UNITS for every vertex of the model's skinned meshes: whoever uses its poses skins
// each such vertex at each frame (the model's per-frame bounds do, one matrix per bone influence), and
// that, not the bones, is the work of a small skeleton moving a large mesh (a fuzzed 45 KB document of
// 152 vertices over 69,136 frames spent 58 s in its bounds). Every sample stores at least one element,
// so memory is bounded with the work. A take beyond either limit is refused where its samples would be
// sized, with the error "Animation \"%s\" has more samples than the import allows" (the take's name)
// reported from the pass that sizes them. The budget is 524,288 node evaluations (for
// example 40 bones three nodes deep over 4,400 frames), 2^24 baked elements or 2^22 skinned vertex
// poses (a mesh of 10,000 vertices over 400 frames); a node evaluation costs about 20 us in the fuzz
// build and 15 us in the sanitized test build, a vertex pose about 2.5 us there, so no document
// samples or poses for more than about 11 s there (a fuzzed one took 44 s).
constexpr u64 FBX_MAX_TAKE_FRAMES = 100000;
constexpr u64 FBX_MAX_SAMPLES = u64{1} << 24;
constexpr u64 FBX_NODE_UNITS = 32;
constexpr u64 FBX_SKIN_UNITS = 4;

// One import or export call's state. The kit scene and manager stay until the context is destroyed.
class Context {
public:
    Context(const Log_Table* log_table, void* log_data, const Io_Table* io, void* io_data);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Opens the document, converts its axis system, reads its unit and runs the passes into `scene`.
    bool rd(u64 options, FBX_Scene* scene);
    // Writes the scene's meshes as one binary document through the stream (the options are not used).
    bool wr(u64 options, const FBX_Scene* scene);

    // A name unique within its kind: empty becomes "Unnamed", a name shaped "x (n)" becomes "x [n]",
    // and the second and later uses of a name get " (1)", " (2)", ... The text's `ok` is false when
    // it could not be formatted.
    Text unique_name(Name_Kind kind, const char* text);

    bool option(FBX_Import_Option bit) const;

    // Takes the samples of one take, `per_frame` units a frame, out of the import's budget; false
    // (nothing taken) when the take has more frames than a take may have or the budget would be passed,
    // which is logged as the error of the calling pass (`procedure`, `line`).
    bool take_samples(const FBX_Animation& take, u64 per_frame, const char* procedure = __builtin_FUNCTION(),
                      i32 line = __builtin_LINE());
    // The node transforms one sample of a node evaluates: the node and its ancestors below the root, at
    // least 1.
    u64 chain_length(const kit::FbxNode* node) const;
    // Units taken so far by this import.
    u64 samples_taken = 0;

    Log log;
    Stream stream;
    kit::FbxManager* manager = nullptr;
    kit::FbxScene* scene = nullptr;
    std::unique_ptr<kit::FbxExportScene> export_scene;
    // Arrays of at least this many bytes are written zlib-compressed (0: none).
    std::size_t compression_threshold = 128;
    Vector<kit::FbxNode*> bone_nodes;
    // The takes of the kit scene, made by `rd_animations` (null without the animations option).
    std::unique_ptr<kit::FbxAnimEvaluator> evaluator;
    // The deformers of the kit scene's meshes, read by the first skinning pass.
    std::unique_ptr<kit::FbxDeformers> deformers;
    // The scene record being filled, for passes that read its takes.
    FBX_Scene* record = nullptr;
    Vector<kit::FbxNodeAttribute*> kit_meshes;
    Mesh_Indices mesh_indices;
    Name_Counts name_counts[NAME_KINDS];
    float unit_scale = 1;
    bool options[IMPORT_OPTIONS] = {};

private:
    // The reading passes, in the order `rd` runs them.
    bool rd_animations(FBX_Scene* scene);
    bool collect_meshes();
    bool rd_all_meshes(FBX_Model* model, bool skinning);
    bool rd_skeletal_animations(FBX_Scene* scene, FBX_Model* model);
    bool rd_lights(FBX_Scene* scene);
    bool rd_cameras(FBX_Scene* scene);

    // The camera and light passes (import_cameras.cpp).
    bool rd_light(const kit::FbxNode* node, FBX_Scene* scene, FBX_Light* light);
    bool rd_camera(const kit::FbxNode* node, FBX_Scene* scene, FBX_Camera* camera);

    // The animation passes (import_animation.cpp).
    bool rd_keyframe_animations(const kit::FbxNode* node, FBX_Scene* scene, Vector<FBX_Keyframe_Animation>* list);
    bool rd_mesh_skinning_data(const kit::FbxMesh* mesh, FBX_Model* model, FBX_Mesh* out,
                               const Vector<Vector<u32>>* control_point_vertices);
    bool rd_mesh_vertex_animations(const kit::FbxMesh* mesh, FBX_Mesh* out, FBX_Scene* scene);
    // A transform sample: the decomposed matrix with translation and scale in metres.
    FBX_Transform sample(const kit::FbxAMatrix& matrix) const;

    // The mesh passes (import_meshes.cpp).
    bool rd_mesh_prep(kit::FbxGeometryConverter* converter, kit::FbxNodeAttribute** mesh);
    bool rd_mesh_data(const kit::FbxMesh* mesh, FBX_Mesh* out, Vector<Vector<u32>>* control_point_vertices);
    bool rd_mesh_node(const kit::FbxNode* node, FBX_Model* model, Vector<FBX_Mesh>* templates);

public:
    // Splits an affine kit matrix into translation, rotation (a unit quaternion) and scale.
    static FBX_Transform decompose(const kit::FbxAMatrix& matrix);
    // Appends every node of the subtree whose first attribute has the type, depth first, children in
    // order, without searching below a matching node. Whether anything matched; a node the list cannot
    // take is dropped.
    static bool find_nodes(kit::FbxNode* node, kit::FbxNodeAttribute::EType type, Vector<kit::FbxNode*>* list);
    // The camera's field of view in degrees at a time, by its aperture mode; `aspect` is its aspect
    // ratio (width over height).
    static float camera_fov(const kit::FbxNodeAttribute& camera, const kit::FbxAnimEvaluator* evaluator,
                            kit::FbxTime time, float aspect);
    // A node's global transform at rest times its geometric offset.
    static kit::FbxAMatrix world_matrix(const kit::FbxNode* node);
    // A layer element's value for a corner (control point `point`, running corner number `corner`),
    // or none when its mapping or reference mode is not read or its arrays do not reach.
    static std::optional<kit::Double4> read_layer_vector(const kit::FbxLayerElement* element, i64 point, i64 corner);

private:

    bool io_usable_;
};

}  // namespace context
