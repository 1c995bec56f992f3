// The frame's model imports: the import status of every Import Model node, its model's read, load and
// release, and the grid of instances a loaded model is drawn with.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/context.h"
#include "graph/graph.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qri/buffer.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

// Each frame's update drives every enabled Import Model node from None through Pending to Loaded
// or Error. Models live in the context's map under the node's id: the update puts them there with
// their read request, the installed loader turns a finished read into buffers, and the layout then
// fills the instance matrices that the Render Mesh step multiplies with each mesh's transform.
// Every release goes through one function that also takes the model out of the map, so code
// walking the map must expect entries to vanish.
Model_Load_Proc model_load_proc = load_fbx;

namespace {

using nodes::Node_Import_Model;
using Status = nodes::Node_Import_Model_Status;

void destroy(qri::Buffer*& buffer) {
    if (buffer) qri::destroy_buffer(buffer);
    buffer = nullptr;
}

// A file name that names a folder: the node waits for another file name.
bool names_directory(std::string_view filename) {
    qio::Context* files = &qio::global_context();
    const qio::Resolved_Path resolved = qio::resolve_path(files, filename);
    // A name that resolves to no mount does not count as a folder, so its import goes ahead and
    // the loader decides the outcome.
    if (!resolved.ok || !resolved.mount) return false;
    const auto [kind, ok] = qio::query_path(resolved.mount, resolved.rest);
    return ok && kind == qio::Ent_Kind::DIRECTORY;
}

// Overwrites the map entry without freeing what it held, so a former model must be released first.
// The new model has no instances and no meshes, so it draws nothing until it is loaded; a null
// request is accepted.
Imported_Model* imported_model_init(Terrain_Context* ctx, u64 id, const std::string& filename, qam::Resource* request) {
    auto* model = new Imported_Model();
    model->name = filename.empty() ? std::string() : qio::path_basename(filename);
    model->request = request;
    ctx->imported_models[id] = model;
    return model;
}

// Restarts the node's step queue: -1 stands just before step 0, and a completed step adds one.
void reset_queue(graph::Node* g) {
    if (nodes::Node* node = nodes::terrain_node(g)) {
        node->shaders_current_queue_index = -1;
        node->has_to_update = true;
    }
}

using Matrix = std::array<f32, 16>;

}  // namespace

// The increment is made odd (123456 gives 246913). The first step turns state 0 into the
// increment, the seed is added (370369), and the second step mixes it in.
Model_Random model_random_seeded(u64 seed) {
    Model_Random r;
    r.state = 0;
    r.increment = seed * 2 + 1;
    model_random_next(r);
    r.state += seed;
    model_random_next(r);
    return r;
}

// The result comes from the state before the step. The top five bits choose a right rotation of 0
// to 31; for 0 the mask turns the left shift of 64, which would be undefined, into 0.
u64 model_random_next(Model_Random& r) {
    const u64 old = r.state;
    r.state = old * 6364136223846793005ull + (r.increment | 1);
    const u32 rot = (u32)(old >> 59);
    const u64 x = (((old >> 59) + 5) ^ old) * 12605985483714917081ull;
    return (x >> rot) | (x << ((64 - rot) & 63));
}

void layout_model_instances(Imported_Model* model, const Node_Import_Model& node, f32 terrain_size) {
    // A damaged atlas size must not address instances past the table.
    const i64 n = std::clamp<i64>((i64)node.atlas_size + 1, 1, 8);
    // At most 8 x 8 = 64, the size of the matrix array. Entries past the count keep old matrices,
    // which the draw never reads.
    model->instance_count = n * n;
    const f32 size = terrain_size;
    // With atlas size 1 on 1000 m, n is 2, cells are 500 m wide and their centres lie at -250 and
    // 250 around the node's position; a scale of 100 percent gives a factor of 0.5.
    const f32 cell = size / (f32)n;
    const f32 s = (f32)(node.scale * 0.01 / (f64)n);
    // The layout is redone every frame, so the seed must be fixed or the instances would spin.
    // Instance 0 draws nothing and each later one draws three angles in index order, so instance 1
    // gets the same angles at any atlas size.
    Model_Random random = model_random_seeded(123456);
    // 24 bits fit a float exactly; 0x800000 gives 180 degrees.
    auto draw_degrees = [&random] { return 360.0f * (f32)(model_random_next(random) & 0xFFFFFF) / 16777216.0f; };
    for (i64 a = 0; a < n; ++a) {
        for (i64 b = 0; b < n; ++b) {
            const i64 i = a * n + b;
            const f32 tx = (f32)node.position[0] + ((f32)a * cell + (-size * 0.5f) + cell * 0.5f);
            const f32 ty = (f32)node.position[1] + ((f32)b * cell + (-size * 0.5f) + cell * 0.5f);
            const f32 tz = (f32)node.position[2];
            std::array<f32, 3> degrees{};
            if (i == 0) {
                degrees = {(f32)node.rotation[0], (f32)node.rotation[1], (f32)node.rotation[2]};
            } else {
                for (f32& d : degrees) d = draw_degrees();
            }
            const f32 x = degrees[0] * 0.017453292f, y = degrees[1] * 0.017453292f, z = degrees[2] * 0.017453292f;
            const f32 cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                      sz = std::sin(z);
            // T x Rz Ry Rx x S, column-major.
            model->instances[(usize)i] = Matrix{
                cz * cy * s, sz * cy * s, -sy * s, 0,
                (cz * sy * sx - sz * cx) * s, (sz * sy * sx + cz * cx) * s, cy * sx * s, 0,
                (cz * sy * cx + sz * sx) * s, (sz * sy * cx - cz * sx) * s, cy * cx * s, 0,
                tx, ty, tz, 1,
            };
        }
    }
}

// Frees the model itself, so the caller's pointer and any map iterator to its entry are dead
// afterwards. Without a context the buffers are still released and only the map removal is
// skipped.
void imported_model_fini(Terrain_Context* ctx, Imported_Model* model) {
    if (!model) return;
    for (Imported_Mesh& mesh : model->meshes) {
        destroy(mesh.positions);
        destroy(mesh.normals);
        destroy(mesh.colors);
        destroy(mesh.keyframe_animation);
        destroy(mesh.vertex_animation);
        destroy(mesh.bone_indices);
        destroy(mesh.bone_weights);
        destroy(mesh.vertex_cache);
        destroy(mesh.elements);
    }
    model->meshes.clear();
    model->bounds_min.clear();
    model->bounds_max.clear();
    destroy(model->bones);
    if (model->request) qam::dispose(model->request);
    model->request = nullptr;
    if (ctx) {
        for (auto it = ctx->imported_models.begin(); it != ctx->imported_models.end();) {
            it = it->second == model ? ctx->imported_models.erase(it) : std::next(it);
        }
    }
    delete model;
}

void imported_models_destroy_all(Terrain_Context* ctx) {
    if (!ctx) return;
    print_line("************************** DESTROYING MODELS **************************");
    while (!ctx->imported_models.empty()) {
        Imported_Model* model = ctx->imported_models.begin()->second;
        if (model) {
            imported_model_fini(ctx, model);
        } else {
            // The release returns early on null without erasing, so a null entry must go here or
            // the loop would never end.
            ctx->imported_models.erase(ctx->imported_models.begin());
        }
    }
}

void update_imported_models(Terrain_Context* ctx) {
    if (!ctx || !ctx->graph_ctx) return;
    std::unordered_set<u64> seen;
    for (graph::Node* g : ctx->graph_ctx->nodes) {
        auto* node = graph::node_as<Node_Import_Model>(g);
        if (!node) continue;
        const u64 id = g->id;
        // Recorded before the checks below, so that a node turned off or naming a folder does not
        // lose its model as an orphan.
        seen.insert(id);
        auto found = ctx->imported_models.find(id);
        Imported_Model* model = found != ctx->imported_models.end() ? found->second : nullptr;

        // A node turned off or disabled keeps its model as it is.
        if (!g->on || g->disabled) continue;
        if (names_directory(node->filename)) continue;

        // A node in Error keeps its status (and reads nothing) until it is set back to None.
        if (node->import_status == Status::None || (!model && node->import_status != Status::Error)) {
            // A node marked Loaded or Pending but without a model also starts over here. With no
            // file name or asset context the request stays null, and the model goes to the loader
            // in this same call.
            qam::Resource* request = nullptr;
            if (!node->filename.empty() && ctx->qam_ctx)
                request = qam::read_file(ctx->qam_ctx, node->filename, {}, MODEL_READ_FLAGS);
            // This erases the map entry, so `found` must not be used from here on.
            if (model) imported_model_fini(ctx, model);
            model = imported_model_init(ctx, id, node->filename, request);
            node->import_status = Status::Pending;
        }
        if (!model) continue;

        if (node->import_status == Status::Pending) {
            // Only a pending read waits; a failed one goes on to the loader like a completed one.
            if (model->request && qam::resource_status(model->request) == qam::Status::PENDING) continue;
            const bool loaded = model_load_proc && model_load_proc(ctx, model);
            node->import_status = loaded ? Status::Loaded : Status::Error;
            // Done after a failure too, so the steps run again without the model.
            reset_queue(g);
            if (!loaded) {
                imported_model_fini(ctx, model);
                continue;
            }
        }

        layout_model_instances(model, *node, (f32)ctx->terrain_size_in_meters[0]);
    }

    // Models whose node left the graph.
    std::vector<u64> orphans;
    // Ids are collected first because releasing a model erases from the map being walked.
    for (const auto& [id, model] : ctx->imported_models)
        if (!seen.contains(id)) orphans.push_back(id);
    for (u64 id : orphans) {
        auto it = ctx->imported_models.find(id);
        if (it == ctx->imported_models.end()) continue;
        if (it->second) {
            imported_model_fini(ctx, it->second);
        } else {
            ctx->imported_models.erase(it);
        }
    }
}

}  // namespace relvyn::terrain
