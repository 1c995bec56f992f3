#pragma once
// Exports through the real engine on the machine's GL driver: the engine started over a small graph
// with the asset system's writers and the four capture configurations, export items started with
// the nodes' Export button and driven frame by frame until none is left, node outputs overwritten by
// the test, log lines by level, and outside programs run for reading the written files.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qri/technique.h"
#include "relvyn/terrain/export.h"
#include "render_passes_fixture.h"

namespace export_gl_test {

using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using relvyn::Export_Item;
using relvyn::Export_Item_Image;
using relvyn::Export_Item_Mesh;
using relvyn::Export_Status;
using terrain_test::stdout_lines;

struct Command_Result {
    int status = -1;
    std::string output;
};

inline Command_Result run_command(const std::string& command) {
    Command_Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Log lines by level, from the main thread's logger.
class Log_Lines {
public:
    Log_Lines() {
        saved_ = core::context().logger;
        core::context().logger = core::Logger{&Log_Lines::proc, this, core::Debug, {}};
    }
    ~Log_Lines() { core::context().logger = saved_; }
    usize count(core::Logger_Level level, std::string_view prefix) const {
        usize n = 0;
        for (const auto& [l, text] : lines) n += l == level && text.starts_with(prefix);
        return n;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& [l, text] : lines)
            if (l == core::Error) out.push_back(text);
        return out;
    }
    std::vector<std::pair<core::Logger_Level, std::string>> lines;

private:
    static void proc(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
                     const std::source_location&) {
        static_cast<Log_Lines*>(data)->lines.emplace_back(level, std::string(text));
    }
    core::Logger saved_;
};

class Export_Gl : public render_passes_test::Passes_Gl {
protected:
    void SetUp() override {
        Passes_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<qam::Writer> writers(qam::image_writer_rows().begin(), qam::image_writer_rows().end());
        writers.push_back(qam::obj_writer_row());
        writers.push_back(qam::fbx_writer_row());
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, qam::image_reader_rows(), writers));
        assets_started = true;
        exports.qri_ctx = &qri_ctx;
        exports.qam_ctx = &assets;
        exports.qts_ctx = &tasks;
        qri::Technique* copy = qri::find_technique(&qri_ctx, "capture_copy");
        ASSERT_NE(copy, nullptr);
        exports.image_config = copy->configurations.lookup("FOR_MAIN");
        ASSERT_NE(exports.image_config, nullptr);
        struct Row {
            const char* technique;
            qri::Technique_Configuration* relvyn::Export_Context::*field;
        };
        for (const Row& row : {Row{"capture_mesh", &relvyn::Export_Context::mesh_config},
                               Row{"capture_planet_normal", &relvyn::Export_Context::normal_config},
                               Row{"capture_planet_resample", &relvyn::Export_Context::resample_config}}) {
            qri::Technique* t = qri::find_technique(&qri_ctx, row.technique);
            ASSERT_NE(t, nullptr) << row.technique;
            exports.*row.field = t->configurations.lookup("FOR_MAIN");
            ASSERT_NE(exports.*row.field, nullptr) << row.technique;
        }
        saved_terrain = terrain_ctx;
        terrain_ctx = &tc;
        saved_start = nodes::set_export_start_proc(relvyn::export_start_proc, &exports);
        out = folder + "/out";
        std::filesystem::create_directories(out);
    }

    void TearDown() override {
        for (Export_Item* item : exports.items) relvyn::export_item_fini(item);
        exports.items.clear();
        release_worker();
        if (assets_started) qam::fini(&assets);
        nodes::set_export_start_proc(saved_start, nullptr);
        terrain_ctx = saved_terrain;
        Passes_Gl::TearDown();
    }

    // The engine at n x n texels of one meter; planets at `planet` texels.
    void start_engine(u32 n, u32 planet = 0) {
        stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, &assets, nullptr}, &graph, {n, n, n}, {16, 16}, 1.0f, planet);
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

    void link(graph::Node* from, usize output, graph::Node* to, usize input) {
        ASSERT_TRUE(graph::link_pin(&registry, from->outputs[output], to->inputs[input]).ok);
    }

    // True while the node or a node upstream of it has work left.
    static bool busy(const graph::Node* g) {
        const nodes::Node* n = nodes::terrain_node(g);
        if (n && n->has_to_update) return true;
        for (const graph::Input_Pin* pin : g->inputs)
            for (const graph::Pin* up : pin->links)
                if (up && up->parent && busy(up->parent)) return true;
        return false;
    }

    // Engine frames viewing each of the nodes in turn until it and its upstream have no work left
    // (bounded): the engine computes only what the viewed node needs.
    void settle(std::initializer_list<graph::Node*> views) {
        for (graph::Node* view : views) {
            u64 i = 0;
            for (; i < 20000 && busy(view); ++i) {
                stdout_lines([&] { terrain_update(&tc, ++frame_id, view->id, 0); });
                qri::execute(&qri_ctx);
                std::this_thread::yield();
            }
            if (busy(view)) ADD_FAILURE() << "the graph did not settle for " << node_type_name(view);
        }
    }

    // The slot holding the current texture of the node's output (the test may point it elsewhere).
    qri::Texture** output_slot(graph::Node* node, usize output) {
        nodes::Node* n = nodes::terrain_node(node);
        EXPECT_NE(n, nullptr);
        if (!n) return nullptr;
        for (nodes::Texture_Data& d : n->textureData)
            if (d.pin.pin == node->outputs[output]) return &d.texture[(usize)(d.currentOutTexture & 1)];
        ADD_FAILURE() << "no texture data for the output";
        return nullptr;
    }

    // Overwrites level 0 of the texture with `value(x, y)` (RGBA; one-channel textures keep red).
    void upload(qri::Texture* t, const std::function<std::array<f32, 4>(u32, u32)>& value) {
        run_frames();
        const u32 w = t->extent[0], h = t->extent[1];
        std::vector<f32> texels;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const std::array<f32, 4> v = value(x, y);
                texels.insert(texels.end(), v.begin(), v.end());
            }
        // The render interface caches the unpack state: set it for this upload and put it back.
        const GLenum names[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                                GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PIXEL_UNPACK_BUFFER_BINDING};
        GLint saved[6];
        for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &saved[i]);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glTextureSubImage2D(name_of(t), 0, 0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_FLOAT, texels.data());
        for (int i = 0; i < 5; ++i) glPixelStorei(names[i], saved[i]);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)saved[5]);
        glFinish();
    }

    // Overwrites the current texture of the node's output with `value(x, y)`.
    void fill(graph::Node* node, usize output, const std::function<std::array<f32, 4>(u32, u32)>& value) {
        qri::Texture** slot = output_slot(node, output);
        ASSERT_TRUE(slot && *slot);
        upload(*slot, value);
    }

    // Export frames (the driver, then the frame's execution) until no item is left (bounded).
    void run_exports() {
        for (int i = 0; i < 20000 && !exports.items.empty(); ++i) {
            relvyn::export_update(&exports, &tc);
            qri::execute(&qri_ctx);
            std::this_thread::yield();
        }
        EXPECT_TRUE(exports.items.empty()) << "the exports did not finish";
    }

    // Waits until the programs of every item exist, so that the items start copying in one frame.
    void wait_for_programs() {
        for (int i = 0; i < 20000; ++i) {
            bool ready = true;
            for (Export_Item* item : exports.items)
                ready = ready && (item->variant == relvyn::Export_Variant::Mesh
                                      ? relvyn::mesh_item_programs_ready(static_cast<Export_Item_Mesh*>(item))
                                      : relvyn::image_item_get_program(static_cast<Export_Item_Image*>(item)) != nullptr);
            if (ready) return;
            qri::execute(&qri_ctx);
            std::this_thread::yield();
        }
        ADD_FAILURE() << "the capture programs were not built";
    }

    // Holds the task system's only worker until `release_worker`.
    void hold_worker() {
        held = true;
        qts::queue(tasks, [](void* self, i64) {
            auto* t = static_cast<Export_Gl*>(self);
            std::unique_lock lock(t->hold_mutex);
            t->worker_held = true;
            t->hold_cond.notify_all();
            t->hold_cond.wait(lock, [t] { return !t->held; });
        }, this);
        std::unique_lock lock(hold_mutex);
        hold_cond.wait(lock, [this] { return worker_held; });
    }
    void release_worker() {
        std::lock_guard lock(hold_mutex);
        held = false;
        hold_cond.notify_all();
    }

    std::string out;
    u64 frame_id = 0;
    qam::Context assets;
    bool assets_started = false;
    relvyn::Export_Context exports;
    Terrain_Context* saved_terrain = nullptr;
    nodes::Export_Start_Proc saved_start = nullptr;
    std::mutex hold_mutex;
    std::condition_variable hold_cond;
    bool held = false, worker_held = false;
};

}  // namespace export_gl_test
