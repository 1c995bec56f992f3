// The frame's terrain steps on the machine's GL driver with the real node types: a project Noise ->
// Renderer run through the model imports, the terrain/planet switch, the project step, the terrain step
// and the viewport render until it settles; a new terrain size restarting the engine once and settling
// again at the new size; and the import states of Import Model nodes with real reads of the asset
// system and a loader of the test's own that uploads a small mesh into GPU buffers.
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "qam/qam.h"
#include "qri/buffer.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_adjust.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/imports.h"
#include "render_passes_fixture.h"
#include "render_picture.h"

namespace {

using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using nodes::Node_Import_Model_Status;
using terrain_test::stdout_lines;

// ---- A model format of the test's own: "TMESH\n" and then vec4 positions -------------------------------

constexpr char MAGIC[6] = {'T', 'M', 'E', 'S', 'H', '\n'};

struct Test_Mesh {
    std::vector<f32> positions;
};

std::atomic<bool> hold_reads{false};  // a read waits while set
std::atomic<u64> read_flags{0};

bool tmesh_test(qam::Context*, qio::Stream* s) {
    char m[6] = {};
    return qio::stream_read_at(s, m, 6, 0) == 6 && std::memcmp(m, MAGIC, 6) == 0;
}

qam::Read_Result tmesh_read(qam::Context*, qio::Stream* s, u64 flags) {
    while (hold_reads.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    read_flags = flags;
    const auto [size, ok] = qio::stream_size(s);
    if (!ok || size < 6 + 16) return {};
    auto* mesh = new Test_Mesh;
    mesh->positions.resize((size - 6) / 4);
    qio::stream_read_at(s, mesh->positions.data(), mesh->positions.size() * 4, 6);
    return {mesh, true};
}

void tmesh_free(qam::Context*, void* data) { delete static_cast<Test_Mesh*>(data); }

// ---- The loader the tests install in place of the model importer ----------------------------------------

int load_calls = 0;

qri::Buffer* upload(Terrain_Context* ctx, const std::vector<f32>& values) {
    const u64 bytes = values.size() * 4;
    qri::Buffer* b = qri::create_buffer(ctx->qri_ctx, qri::HEAP_GEOMETRY, bytes);
    if (!b) return nullptr;
    const qri::Transfer_Memory m = qri::create_buffer_transfer(b);
    if (!m.transfer) {
        qri::destroy_buffer(b);
        return nullptr;
    }
    std::memcpy(m.bytes.data(), values.data(), bytes);
    const qri::Transfer_Result r = qri::upload_buffer(b, m.transfer);
    if (r.ok) {
        qri::promise_group_add(&ctx->import_promises, r.promise);
    } else {
        qri::release_transfer(m.transfer);
    }
    return b;
}

bool test_load(Terrain_Context* ctx, Imported_Model* model) {
    ++load_calls;
    if (!model->request || qam::resource_status(model->request) != qam::Status::COMPLETED) return false;
    const auto* mesh = static_cast<const Test_Mesh*>(qam::resource_wait(model->request));
    if (!mesh || mesh->positions.size() < 4) return false;
    Imported_Mesh out;
    out.vertex_count = (u32)(mesh->positions.size() / 4);
    std::vector<f32> normals;
    for (u32 i = 0; i < out.vertex_count; ++i) normals.insert(normals.end(), {0, 0, 1, 0});
    out.positions = upload(ctx, mesh->positions);
    out.normals = upload(ctx, normals);
    model->meshes.push_back(out);  // released with the model either way
    if (!out.positions || !out.normals) return false;
    qam::dispose(model->request);
    model->request = nullptr;
    return true;
}

// ---- Fixture ---------------------------------------------------------------------------------------------

class Terrain_Frame_Gl : public render_passes_test::Passes_Gl {
protected:
    void SetUp() override {
        Passes_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const qam::Reader rows[] = {{"TMESH", tmesh_test, tmesh_read, tmesh_free}};
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, rows, {}));
        assets_started = true;
        hold_reads = false;
        load_calls = 0;
        saved_load = model_load_proc;
        model_load_proc = test_load;

        relvyn::App& app = relvyn::application();
        saved_settings = app.settings;
        saved_frame_id = app.frame_id;
        app.frame_id = 0;
        saved_panel = relvyn::viewport_panel_state();
        relvyn::viewport_panel_state() = {{0, 0, VIEW_W, VIEW_H}, {0, 0}, false};
        relvyn::install_terrain_frame_hooks(hooks);

        project = std::make_unique<relvyn::Project>();
        project->graph = &graph;
        stdout_lines([&] { project->default_camera = graph::new_node<nodes::Node_Camera>(&registry); });
        ASSERT_NE(project->default_camera, nullptr);
        nodes::Node_Camera& c = *project->default_camera;
        c.position = {0, -130, 70};
        c.forward = {0, 0.89, -0.45};
        c.right = {1, 0, 0};
        c.up = {0, 0.45, 0.89};
        c.field_of_view = 50;
        project->view_mode = 1;  // the 2D tab: the viewport shows the viewed heightmap
        relvyn::current_project() = project.get();
        saved_terrain = terrain_ctx;
        terrain_ctx = &tc;
    }

    void TearDown() override {
        hold_reads = false;
        if (started) {
            stdout_lines([&] { imported_models_destroy_all(&tc); });
            run_until_uploaded();
        }
        if (assets_started) qam::fini(&assets);
        model_load_proc = saved_load;
        terrain_ctx = saved_terrain;
        relvyn::current_project() = nullptr;
        if (project && project->default_camera) graph::delete_node(&project->default_camera->node.node);
        project.reset();
        relvyn::application().settings = saved_settings;
        relvyn::application().frame_id = saved_frame_id;
        relvyn::viewport_panel_state() = saved_panel;
        Passes_Gl::TearDown();
    }

    // The engine at the project's sizes, with the asset system for model reads.
    void start_engine(i64 meters, f64 meters_per_pixel) {
        project->settings.terrain_size_in_meters = meters;
        project->settings.meters_per_pixel = meters_per_pixel;
        project->settings.planet_resolution = 0;
        const u32 m = (u32)meters;
        stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, &assets, nullptr}, &graph, {m, m, m}, {VIEW_W, VIEW_H},
                         (f32)meters_per_pixel, 0);
        });
        ASSERT_TRUE(tc.initialized);
    }

    template <class T>
    T* add_node() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // One frame of the program's terrain steps, in the frame's order: model imports, terrain/planet
    // switch, project step with the frame counter, terrain step, viewport render. Returns what it printed.
    std::vector<std::string> frame() {
        std::vector<std::string> lines = stdout_lines([&] {
            hooks.update_imported_models(nullptr);
            terrain_update_all(&tc, project->settings, project->graph);
            relvyn::step_project(project.get(), 0.0, false);
            relvyn::application().frame_id += 1;
            hooks.terrain_step(nullptr);
            hooks.viewport_render(nullptr);
        });
        qri::execute(&qri_ctx);
        return lines;
    }

    // Frames until every node has finished its work (bounded); the lines printed on the way.
    std::vector<std::string> run_until_settled() {
        std::vector<std::string> printed;
        for (int i = 0; i < 6000; ++i) {
            const std::vector<std::string> lines = frame();
            printed.insert(printed.end(), lines.begin(), lines.end());
            bool busy = false;
            for (graph::Node* g : graph.nodes)
                if (nodes::Node* n = nodes::terrain_node(g)) busy = busy || n->has_to_update;
            if (!busy) return printed;
            if (i > 20) SDL_Delay(1);
        }
        ADD_FAILURE() << "the graph did not settle";
        return printed;
    }

    void imports() {
        stdout_lines([&] { hooks.update_imported_models(nullptr); });
    }

    void run_until_uploaded() {
        for (int i = 0; i < 200 && !qri::promise_group_all_ready(&tc.import_promises); ++i) qri::execute(&qri_ctx);
    }

    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/home/" + name, std::ios::binary) << bytes;
    }

    static const nodes::Texture_Data* heightmap_output(const nodes::Node& node) {
        for (const nodes::Texture_Data& d : node.textureData)
            if (d.texture_type == nodes::Texture_Type::Heightmap && d.allocation_type == nodes::Texture_Allocation::Output)
                return &d;
        return nullptr;
    }

    Imported_Model* model_of(const graph::Node& node) {
        auto it = tc.imported_models.find(node.id);
        return it == tc.imported_models.end() ? nullptr : it->second;
    }

    static constexpr i32 VIEW_W = 48, VIEW_H = 32;

    qam::Context assets;
    bool assets_started = false;
    relvyn::App_Hooks hooks;
    std::unique_ptr<relvyn::Project> project;
    Model_Load_Proc saved_load = nullptr;
    Terrain_Context* saved_terrain = nullptr;
    relvyn::Application_Settings saved_settings;
    u64 saved_frame_id = 0;
    relvyn::Viewport_Panel_State saved_panel;
};

TEST_F(Terrain_Frame_Gl, NoiseToRendererSettlesAndSettlesAgainAfterANewTerrainSize) {
    start_engine(2048, 32.0);  // 64 x 64 texels
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* renderer = add_node<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && renderer);
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    project->viewed_node = noise->node.node.id + renderer->node.node.id + 1000;  // no such node

    const std::vector<std::string> first = run_until_settled();
    EXPECT_EQ(project->viewed_node, 0u) << "a viewed node that does not exist falls back to the Renderer";
    for (const std::string& line : first) EXPECT_EQ(line.rfind("Work resolution was", 0), std::string::npos) << line;
    const nodes::Texture_Data* out = heightmap_output(noise->node);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->texture[(usize)out->currentOutTexture], nullptr);
    EXPECT_EQ(out->texture[(usize)out->currentOutTexture]->extent[0], 64u);

    // The render step took the project's camera and the panel's size.
    EXPECT_EQ(tc.camera.position, (std::array<f32, 3>{0, -130, 70}));
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{VIEW_W, VIEW_H}));
    ASSERT_NE(tc.main_render, nullptr);
    EXPECT_EQ(tc.main_render->extent[0], (u32)VIEW_W);
    EXPECT_EQ(tc.main_render->extent[1], (u32)VIEW_H);

    // A larger terrain at the same metres per texel: one restart, its two lines, then the same graph
    // settles again with textures of the new work size.
    project->settings.terrain_size_in_meters = 4096;
    const std::vector<std::string> second = run_until_settled();
    std::vector<std::string> switching;
    for (const std::string& line : second)
        if (line.rfind("Work resolution was for Terrain: ", 0) == 0 || line == "All textures updated") switching.push_back(line);
    const std::vector<std::string> expected = {
        std::string("Work resolution was for Terrain: ") + " 64 " + "Planet : " + " 0 " + "Switching to Terrain: " + " 128 " +
            "Planet : " + " 0",
        "All textures updated"};
    EXPECT_EQ(switching, expected);
    EXPECT_EQ(tc.work_resolution[0], 128u);
    EXPECT_EQ(tc.terrain_size_in_meters[0], 4096u);
    out = heightmap_output(noise->node);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->texture[(usize)out->currentOutTexture], nullptr);
    EXPECT_EQ(out->texture[(usize)out->currentOutTexture]->extent[0], 128u);
    EXPECT_FALSE(renderer->node.has_to_update);
    // Further frames at the same size restart nothing.
    for (const std::string& line : frame()) EXPECT_EQ(line.rfind("Work resolution was", 0), std::string::npos) << line;

    // Viewing the Noise node, the 2D tab shows its heightmap (the preview's program may still be building).
    project->viewed_node = noise->node.node.id;
    project->viewed_node_output = 0;
    tc.render_timers_used = {};
    for (int i = 0; i < 4000 && !tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_2D)]; ++i) {
        frame();
        SDL_Delay(1);
    }
    EXPECT_TRUE(tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_2D)]);
    run_frames();
    glFinish();
    render_picture::Picture picture{VIEW_W, VIEW_H, std::vector<uint8_t>(4 * VIEW_W * VIEW_H)};
    glGetTextureImage(name_of(tc.main_render), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)picture.rgba.size(),
                      picture.rgba.data());
    render_picture::write_png(render_picture::output_folder() + "/terrain_frame_noise_2d.png", picture);
    std::set<u32> shades;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) shades.insert((u32)picture.at(x, y)[0] << 16 | (u32)picture.at(x, y)[1] << 8 | picture.at(x, y)[2]);
    EXPECT_GT(shades.size(), 8u) << "the preview shows a relief, not the clear colour";
}

// Undo and redo start the engine again on the project's graph, and a graph whose nodes already hold their
// textures computes nothing afterwards: the 3D view's caches must be rebuilt from those textures, not left
// as the new start's empty ones (the view showed a dark plane). What the nodes had borrowed from the pool,
// which the restart released, is borrowed again from the new pool at their next step.
TEST_F(Terrain_Frame_Gl, ARestartOnTheGraphItRanRebuildsTheViewFromTheNodesTextures) {
    start_engine(2048, 32.0);  // 64 x 64 texels
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* adjust = add_node<nodes::Node_Heightmap_Adjust>();  // borrows two pyramids from the pool
    auto* renderer = add_node<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && adjust && renderer);
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], adjust->node.node.inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, adjust->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    project->view_mode = 0;  // the 3D tab: the view draws from its caches

    // Frames until the view has drawn its caches from the settled heightmap.
    const auto settle_view = [&] {
        run_until_settled();
        for (int i = 0; i < 4000 && (tc.heightmap_dirty || tc.lighting_dirty || tc.render_dirty); ++i) {
            frame();
            SDL_Delay(1);
        }
        EXPECT_FALSE(tc.heightmap_dirty || tc.lighting_dirty || tc.render_dirty) << "the view never drew its caches";
        finish();
    };
    const auto caches = [&] {
        int w = 0, h = 0;
        std::vector<f32> texels = read_level(tc.acceleration_texture, 0, w, h);
        const std::vector<f32> normals = read_level(tc.normal_texture, 0, w, h);
        texels.insert(texels.end(), normals.begin(), normals.end());
        return texels;
    };
    const auto largest_difference = [](const std::vector<f32>& a, const std::vector<f32>& b) {
        f32 largest = a.size() == b.size() ? 0.0f : INFINITY;
        for (usize i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
        return largest;
    };
    const auto pooled = [&](const qri::Texture* t) {
        for (const Pool_Texture& entry : tc.textures_pool)
            if (entry.texture == t) return true;
        return false;
    };
    settle_view();
    const std::vector<f32> before = caches();
    ASSERT_GT(largest_difference(before, std::vector<f32>(before.size(), 0.0f)), 0.0f) << "the caches hold nothing";

    // The application's restart, as after an undo, on the same graph.
    relvyn::App& app = relvyn::application();
    qri::Context* saved_qri = app.qri_ctx;
    qam::Context* saved_qam = app.export_ctx.qam_ctx;
    const std::array<i32, 2> saved_size = app.viewport_size;
    app.qri_ctx = &qri_ctx;
    app.export_ctx.qam_ctx = &assets;
    app.viewport_size = {VIEW_H, VIEW_W};  // the start takes them in the other order
    stdout_lines([&] { relvyn::restart_terrain(project.get()); });
    app.qri_ctx = saved_qri;
    app.export_ctx.qam_ctx = saved_qam;
    app.viewport_size = saved_size;
    ASSERT_TRUE(tc.initialized);
    EXPECT_TRUE(tc.heightmap_dirty && tc.lighting_dirty && tc.render_dirty);
    EXPECT_EQ(tc.accumulation_count, 0);
    EXPECT_EQ(tc.accumulation_index, 0);
    usize borrowed = 0;
    for (const nodes::Texture_Data& d : adjust->node.textureData) {
        if (d.allocation_type != nodes::Texture_Allocation::Temporary) continue;
        ++borrowed;
        EXPECT_FALSE(d.is_initialized || d.texture[0] || d.texture[1]) << d.internal_name << " kept a released texture";
    }
    EXPECT_EQ(borrowed, 2u);

    // Nothing computes again, and the view draws the same caches from the nodes' textures.
    settle_view();
    EXPECT_LT(largest_difference(caches(), before), 1e-5f) << "the view after the restart differs from before it";

    // An edit afterwards computes with textures the new pool lent.
    adjust->amplify = 60;
    settle_view();
    EXPECT_GT(largest_difference(caches(), before), 1e-3f) << "the edit did not reach the view";
    for (const nodes::Texture_Data& d : adjust->node.textureData) {
        if (d.allocation_type != nodes::Texture_Allocation::Temporary) continue;
        EXPECT_TRUE(d.is_initialized && pooled(d.texture[0])) << d.internal_name;
    }
}

TEST_F(Terrain_Frame_Gl, ImportModelNodesGoThroughTheirImportStates) {
    start_engine(256, 4.0);
    if (HasFatalFailure()) return;
    std::string tmesh(MAGIC, 6);
    const f32 positions[] = {-10, -10, 5, 1, 10, -10, 5, 1, 0, 10, 20, 1};
    tmesh.append(reinterpret_cast<const char*>(positions), sizeof positions);
    write_file("cube.tmesh", tmesh);
    write_file("broken.bin", "not a model at all");
    std::filesystem::create_directories(folder + "/home/models");

    auto* model_node = add_node<nodes::Node_Import_Model>();
    auto* broken = add_node<nodes::Node_Import_Model>();
    auto* unnamed = add_node<nodes::Node_Import_Model>();
    auto* in_folder = add_node<nodes::Node_Import_Model>();
    ASSERT_TRUE(model_node && broken && unnamed && in_folder);
    model_node->filename = "home://cube.tmesh";
    model_node->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2;
    model_node->scale = 100;
    broken->filename = "home://broken.bin";
    unnamed->filename = "";
    in_folder->filename = "home://models";
    const graph::Node& m = model_node->node.node;

    // The first frame starts the reads; the model's read is held on the only worker.
    hold_reads = true;
    imports();
    EXPECT_EQ(model_node->import_status, Node_Import_Model_Status::Pending);
    ASSERT_NE(model_of(m), nullptr);
    EXPECT_NE(model_of(m)->request, nullptr);
    EXPECT_NE(model_of(m)->name.find("cube.tmesh"), std::string::npos);
    EXPECT_EQ(broken->import_status, Node_Import_Model_Status::Pending);
    // No file name: no read, the load fails at once and the model is gone.
    EXPECT_EQ(unnamed->import_status, Node_Import_Model_Status::Error);
    EXPECT_EQ(model_of(unnamed->node.node), nullptr);
    // A folder: nothing happens to the node.
    EXPECT_EQ(in_folder->import_status, Node_Import_Model_Status::None);
    EXPECT_EQ(model_of(in_folder->node.node), nullptr);
    EXPECT_EQ(load_calls, 1);

    imports();  // still reading: nothing is loaded
    EXPECT_EQ(model_node->import_status, Node_Import_Model_Status::Pending);
    EXPECT_EQ(load_calls, 1);

    hold_reads = false;
    for (int i = 0; i < 5000; ++i) {
        const Imported_Model* a = model_of(m);
        const Imported_Model* b = model_of(broken->node.node);
        if (a && qam::resource_status(a->request) != qam::Status::PENDING && b &&
            qam::resource_status(b->request) != qam::Status::PENDING)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    model_node->node.shaders_current_queue_index = 3;
    model_node->node.has_to_update = false;
    imports();
    EXPECT_EQ(model_node->import_status, Node_Import_Model_Status::Loaded);
    EXPECT_EQ(read_flags.load(), 0x627u);
    EXPECT_EQ(model_node->node.shaders_current_queue_index, -1) << "the node's queue starts over";
    EXPECT_TRUE(model_node->node.has_to_update);
    Imported_Model* loaded = model_of(m);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->meshes.size(), 1u);
    EXPECT_EQ(loaded->meshes[0].vertex_count, 3u);
    EXPECT_NE(loaded->meshes[0].positions, nullptr);
    EXPECT_EQ(loaded->request, nullptr);
    EXPECT_EQ(loaded->instance_count, 4);
    EXPECT_EQ(broken->import_status, Node_Import_Model_Status::Error);
    EXPECT_EQ(model_of(broken->node.node), nullptr);
    run_until_uploaded();

    // Error stays Error: no new read, no new load, frame after frame; Loaded stays loaded.
    const int calls = load_calls;
    for (int i = 0; i < 5; ++i) imports();
    EXPECT_EQ(load_calls, calls);
    EXPECT_EQ(broken->import_status, Node_Import_Model_Status::Error);
    EXPECT_EQ(unnamed->import_status, Node_Import_Model_Status::Error);
    EXPECT_EQ(model_of(broken->node.node), nullptr);
    EXPECT_EQ(model_of(m), loaded);

    // Instances follow the node's parameters without a new read.
    model_node->atlas_size = nodes::Splatter_Atlas_Size::_3_by_3;
    imports();
    EXPECT_EQ(loaded->instance_count, 9);
    EXPECT_EQ(load_calls, calls);

    // Another file name (status back to None) imports again.
    broken->filename = "home://cube.tmesh";
    broken->import_status = Node_Import_Model_Status::None;
    for (int i = 0; i < 5000 && broken->import_status != Node_Import_Model_Status::Loaded; ++i) {
        imports();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(broken->import_status, Node_Import_Model_Status::Loaded);
    EXPECT_NE(model_of(broken->node.node), nullptr);
    run_until_uploaded();

    // A node turned off keeps its model; turned on again it needs no new import.
    const int before_off = load_calls;
    model_node->node.node.on = false;
    imports();
    EXPECT_EQ(model_of(m), loaded);
    model_node->node.node.on = true;
    imports();
    EXPECT_EQ(model_of(m), loaded);
    EXPECT_EQ(model_node->import_status, Node_Import_Model_Status::Loaded);
    EXPECT_EQ(load_calls, before_off);

    // A node that leaves the graph has its model released in the next frame.
    const u64 removed = m.id;
    graph::remove_node(&graph, &model_node->node.node);
    imports();
    EXPECT_EQ(tc.imported_models.count(removed), 0u);
    EXPECT_EQ(tc.imported_models.size(), 1u);

    // Destroying every model.
    const std::vector<std::string> lines = stdout_lines([&] { imported_models_destroy_all(&tc); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "************************** DESTROYING MODELS **************************"}));
    EXPECT_TRUE(tc.imported_models.empty());
}

}  // namespace
