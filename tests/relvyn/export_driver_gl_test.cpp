// Image exports through the real engine on the machine's GL driver: export nodes of a small graph are
// started with their Export button, the driver runs frame by frame until every item is gone, and the
// written files are read back by outside readers (ImageMagick's identify, OpenEXR's exrheader and
// exrmaketiled, the qam tests' image tool; RAW files byte by byte). The upstream node's output texture
// is filled by the test after the graph settled, so every expected pixel is known exactly.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "core/half.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qri/technique.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/terrain/export.h"
#include "render_passes_fixture.h"
#include "render_picture.h"

namespace {

using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using relvyn::Export_Item;
using relvyn::Export_Item_Image;
using relvyn::Export_Status;
using terrain_test::stdout_lines;

struct Command_Result {
    int status = -1;
    std::string output;
};

Command_Result run_command(const std::string& command) {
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

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string image_tool() { return std::string("python3 ") + RELVYN_SOURCE_DIR + "/tests/qam/image_tool.py"; }

// ImageMagick's format, width, height and depth of a file.
std::string identify(const std::string& path) {
    const Command_Result r = run_command("identify -format '%m %w %h %z' " + quote(path) + " 2>/dev/null");
    return r.status == 0 ? r.output : "unreadable";
}

// The samples of a PNG, decoded by the image tool (16-bit samples as 0-65535), all channels interleaved.
std::vector<u32> png_samples(const std::string& path) {
    const Command_Result r = run_command(image_tool() + " png-decode " + quote(path));
    EXPECT_EQ(r.status, 0) << path;
    std::vector<u32> out;
    const usize at = r.output.find("\"samples\": [");
    if (at == std::string::npos) return out;
    const std::string list = r.output.substr(at + 12, r.output.find(']', at) - at - 12);
    const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back((u32)std::stoul(it->str()));
    return out;
}

// The half-float channels of an EXR by name: OpenEXR's own tool rewrites the file uncompressed (the
// exporter's compression is one the image tool does not decode), the image tool decodes that.
std::map<std::string, std::vector<f32>> exr_half_channels(const std::string& path) {
    const std::string plain = path + ".plain.exr";
    EXPECT_EQ(run_command("exrmaketiled -o -z none " + quote(path) + " " + quote(plain)).status, 0) << path;
    const Command_Result r = run_command(image_tool() + " exr-decode " + quote(plain));
    std::filesystem::remove(plain);
    EXPECT_EQ(r.status, 0) << path;
    std::map<std::string, std::vector<f32>> out;
    const std::regex channel("\"name\": \"([^\"]+)\", \"type\": 1, \"hex\": \"([0-9a-f]*)\"");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), channel); it != std::sregex_iterator(); ++it) {
        const std::string hex = (*it)[2];
        std::vector<f32>& values = out[(*it)[1]];
        for (usize i = 0; i + 4 <= hex.size(); i += 4) {
            const u16 bits = (u16)(std::stoul(hex.substr(i, 2), nullptr, 16) | std::stoul(hex.substr(i + 2, 2), nullptr, 16) << 8);
            values.push_back(core::f16_to_f32(core::f16{bits}));
        }
    }
    return out;
}

std::string file_bytes(const std::string& path) {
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
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, {}, qam::image_writer_rows()));
        assets_started = true;
        exports.qri_ctx = &qri_ctx;
        exports.qam_ctx = &assets;
        exports.qts_ctx = &tasks;
        qri::Technique* copy = qri::find_technique(&qri_ctx, "capture_copy");
        ASSERT_NE(copy, nullptr);
        exports.image_config = copy->configurations.lookup("FOR_MAIN");
        ASSERT_NE(exports.image_config, nullptr);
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

    // Overwrites the current texture of the node's output with `value(x, y)` (RGBA; one-channel
    // textures keep red).
    void fill(graph::Node* node, usize output, const std::function<std::array<f32, 4>(u32, u32)>& value) {
        const nodes::Node* n = nodes::terrain_node(node);
        ASSERT_NE(n, nullptr);
        qri::Texture* t = nullptr;
        for (const nodes::Texture_Data& d : n->textureData)
            if (d.pin.pin == node->outputs[output]) t = d.texture[(usize)(d.currentOutTexture & 1)];
        ASSERT_NE(t, nullptr);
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
                ready = ready && relvyn::image_item_get_program(static_cast<Export_Item_Image*>(item));
            if (ready) return;
            qri::execute(&qri_ctx);
            std::this_thread::yield();
        }
        ADD_FAILURE() << "the copy programs were not built";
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

constexpr u32 N = 32;

TEST_F(Export_Gl, ConstantAndRampHeightmapsAsPng16ExrR8AndR16) {
    start_engine(N);
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* node = add_node<nodes::Node_Export_Heightmap>();
    ASSERT_TRUE(noise && node);
    link(&noise->node.node, 0, &node->node.node, 0);
    settle({&node->node.node});
    fill(&noise->node.node, 0, [](u32, u32) { return std::array<f32, 4>{0.25f, 0, 0, 1}; });
    if (HasFatalFailure()) return;

    Log_Lines log;
    for (const char* name : {"h.png", "h.exr", "h.r8"}) {
        node->height_filename = out + "/" + name;
        node->png16 = true;
        ASSERT_TRUE(nodes::start_export(&node->node.node)) << name;
        EXPECT_TRUE(node->exporting);
        run_exports();
        EXPECT_FALSE(node->exporting) << name;
    }
    EXPECT_EQ(log.count(core::Debug, "Download: "), 3u);
    EXPECT_EQ(log.count(core::Debug, "Write: "), 3u);
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];

    EXPECT_EQ(identify(out + "/h.png"), "PNG 32 32 16");
    const std::vector<u32> png = png_samples(out + "/h.png");
    ASSERT_EQ(png.size(), N * N);
    for (usize i = 0; i < png.size(); ++i) ASSERT_EQ(png[i], 16384u) << i;

    const Command_Result header = run_command("exrheader " + quote(out + "/h.exr"));
    EXPECT_EQ(header.status, 0);
    EXPECT_NE(header.output.find("(0 0) - (31 31)"), std::string::npos) << header.output;
    EXPECT_NE(header.output.find("16-bit floating-point"), std::string::npos) << header.output;
    const auto exr = exr_half_channels(out + "/h.exr");
    ASSERT_EQ(exr.size(), 1u);
    ASSERT_EQ(exr.begin()->second.size(), N * N);
    for (f32 v : exr.begin()->second) ASSERT_EQ(v, 0.25f);

    const std::string r8 = file_bytes(out + "/h.r8");
    ASSERT_EQ(r8.size(), N * N);
    for (char c : r8) ASSERT_EQ((u8)c, 64u);

    // A horizontal ramp comes out mirrored left to right.
    fill(&noise->node.node, 0, [](u32 x, u32) { return std::array<f32, 4>{(f32)x / (N - 1), 0, 0, 1}; });
    node->height_filename = out + "/ramp.r16";
    ASSERT_TRUE(nodes::start_export(&node->node.node));
    run_exports();
    const std::string r16 = file_bytes(out + "/ramp.r16");
    ASSERT_EQ(r16.size(), 2 * N * N);
    render_picture::Picture picture{(int)N, (int)N, std::vector<uint8_t>(4 * N * N)};
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x) {
            const usize i = 2 * (y * N + x);
            const f32 v = (f32)((u8)r16[i] | (u8)r16[i + 1] << 8) / 65535.0f;
            uint8_t* px = &picture.rgba[4 * (y * N + x)];
            px[0] = px[1] = px[2] = (uint8_t)(v * 255 + 0.5f);
            px[3] = 255;
            // Away from the edges the 25 samples average to the mirrored texel's value.
            if (x >= 1 && x + 1 < N) {
                ASSERT_NEAR(v, (f32)(N - 1 - x) / (N - 1), 1e-3f) << x << "," << y;
            }
        }
    render_picture::write_png(render_picture::output_folder() + "/export_ramp_r16.png", picture);
}

TEST_F(Export_Gl, MultiMasksWithOnlyItsSecondInputAndColourWithSrgbAndAlpha) {
    start_engine(N);
    if (HasFatalFailure()) return;
    auto* mask = add_node<nodes::Node_Mask_Noise>();
    auto* multi = add_node<nodes::Node_Export_MultiMask>();
    auto* colorize = add_node<nodes::Node_Color_Colorize>();
    auto* color = add_node<nodes::Node_Export_Color>();
    ASSERT_TRUE(mask && multi && colorize && color);
    link(&mask->node.node, 0, &multi->node.node, 1);
    link(&colorize->node.node, 0, &color->node.node, 0);
    settle({&multi->node.node, &color->node.node});
    fill(&mask->node.node, 0, [](u32, u32) { return std::array<f32, 4>{0.5f, 0, 0, 1}; });
    fill(&colorize->node.node, 0, [](u32, u32) { return std::array<f32, 4>{0.25f, 0.5f, 1.0f, 0.5f}; });
    if (HasFatalFailure()) return;

    Log_Lines log;
    multi->multimask_filename = out + "/mm.png";
    ASSERT_TRUE(nodes::start_export(&multi->node.node));
    run_exports();
    EXPECT_EQ(identify(out + "/mm.png"), "PNG 32 32 8");
    const std::vector<u32> mm = png_samples(out + "/mm.png");
    ASSERT_EQ(mm.size(), 4 * N * N);
    for (usize i = 0; i < mm.size(); i += 4) {
        ASSERT_EQ(mm[i], 0u) << i / 4;
        ASSERT_EQ(mm[i + 1], 128u) << i / 4;
        ASSERT_EQ(mm[i + 2], 0u) << i / 4;
        ASSERT_EQ(mm[i + 3], 0u) << i / 4 << ": alpha is kept, and its input is not linked";
    }

    struct Case {
        const char* name;
        bool srgb, alpha;
        std::array<f32, 4> expected;
    };
    const Case cases[] = {
        {"plain.exr", false, false, {0.25f, 0.5f, 1.0f, 1.0f}},
        {"srgb_alpha.exr", true, true, {std::pow(0.25f, 1 / 2.2f), std::pow(0.5f, 1 / 2.2f), 1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        color->color_filename = out + "/" + c.name;
        color->srgb = c.srgb;
        color->alpha = c.alpha;
        ASSERT_TRUE(nodes::start_export(&color->node.node));
        run_exports();
        const Command_Result header = run_command("exrheader " + quote(out + "/" + c.name));
        EXPECT_NE(header.output.find("(0 0) - (31 31)"), std::string::npos) << header.output;
        const auto channels = exr_half_channels(out + "/" + c.name);
        ASSERT_EQ(channels.size(), 4u);
        const char* names[] = {"R", "G", "B", "A"};
        for (int k = 0; k < 4; ++k) {
            auto it = channels.find(names[k]);
            ASSERT_NE(it, channels.end()) << names[k];
            ASSERT_EQ(it->second.size(), N * N);
            for (f32 v : it->second) ASSERT_NEAR(v, c.expected[k], 1e-3f) << names[k];
        }
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(Export_Gl, PlanetWithMercatorIsHalfAsHighAndKeepsAConstant) {
    start_engine(N, N);
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Planet_Heightmap_Noise>();
    auto* node = add_node<nodes::Node_Export_Heightmap>();
    ASSERT_TRUE(noise && node);
    link(&noise->node.node, 0, &node->node.node, 0);
    settle({&node->node.node});
    fill(&noise->node.node, 0, [](u32, u32) { return std::array<f32, 4>{0.25f, 0, 0, 1}; });
    if (HasFatalFailure()) return;

    node->height_filename = out + "/planet.exr";
    node->unwrap_mode = nodes::Unwrap_Mode::Mercator;
    node->snap_mode = nodes::Heightmap_Snap_Mode::Snap_to_unity;  // planets are never snapped
    ASSERT_TRUE(nodes::start_export(&node->node.node));
    ASSERT_EQ(exports.items.size(), 1u);
    EXPECT_TRUE(static_cast<Export_Item_Image*>(exports.items[0])->flags & relvyn::MERCATOR);
    run_exports();
    const Command_Result header = run_command("exrheader " + quote(out + "/planet.exr"));
    EXPECT_NE(header.output.find("(0 0) - (31 15)"), std::string::npos) << header.output;
    const auto exr = exr_half_channels(out + "/planet.exr");
    ASSERT_EQ(exr.size(), 1u);
    ASSERT_EQ(exr.begin()->second.size(), N * N / 2);
    for (f32 v : exr.begin()->second) ASSERT_EQ(v, 0.25f);
}

TEST_F(Export_Gl, DriverCasesEndEachItemOnceAndSayWhyAFileIsMissing) {
    start_engine(N);
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* first = add_node<nodes::Node_Export_Heightmap>();
    auto* second = add_node<nodes::Node_Export_Heightmap>();
    auto* doomed = add_node<nodes::Node_Export_Heightmap>();
    ASSERT_TRUE(noise && first && second && doomed);
    for (auto* e : {first, second, doomed}) link(&noise->node.node, 0, &e->node.node, 0);
    settle({&first->node.node, &second->node.node, &doomed->node.node});
    fill(&noise->node.node, 0, [](u32, u32) { return std::array<f32, 4>{0.5f, 0, 0, 1}; });
    if (HasFatalFailure()) return;

    Log_Lines log;
    // Two items of different nodes advance in the same frame; the button pressed twice makes one item.
    first->height_filename = out + "/a.r16";
    second->height_filename = out + "/b.png";
    ASSERT_TRUE(nodes::start_export(&first->node.node));
    EXPECT_FALSE(nodes::start_export(&first->node.node));
    ASSERT_TRUE(nodes::start_export(&second->node.node));
    ASSERT_EQ(exports.items.size(), 2u);
    wait_for_programs();
    relvyn::export_update(&exports, &tc);
    EXPECT_EQ(exports.items[0]->status.load(), Export_Status::Downloading);
    EXPECT_EQ(exports.items[1]->status.load(), Export_Status::Downloading);
    run_exports();
    EXPECT_EQ(file_bytes(out + "/a.r16").size(), 2 * N * N);
    EXPECT_EQ(identify(out + "/b.png"), "PNG 32 32 8");
    EXPECT_EQ(log.count(core::Debug, "Download: "), 2u);
    EXPECT_EQ(log.count(core::Debug, "Write: "), 2u);
    EXPECT_TRUE(log.errors().empty());

    // A node deleted while its item waits; an extension no writer takes (copied and downloaded, then no
    // file); a file the asset system cannot write.
    log.lines.clear();
    doomed->height_filename = out + "/deleted.png";
    ASSERT_TRUE(nodes::start_export(&doomed->node.node));
    graph::remove_node(&graph, &doomed->node.node);
    first->height_filename = out + "/h.xyz";
    ASSERT_TRUE(nodes::start_export(&first->node.node));
    second->height_filename = out + "/missing/h.png";
    ASSERT_TRUE(nodes::start_export(&second->node.node));
    run_exports();
    EXPECT_FALSE(first->exporting);
    EXPECT_FALSE(second->exporting);
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Export of '" + out + "/deleted.png' failed: node deleted");
    EXPECT_EQ(errors[1], "Export of '" + out + "/h.xyz' failed: unsupported extension");
    EXPECT_TRUE(errors[2].starts_with("Export of '" + out + "/missing/h.png' failed: write failed (")) << errors[2];
    EXPECT_EQ(log.count(core::Debug, "Download: "), 2u) << "both surviving items were downloaded";
    EXPECT_EQ(log.count(core::Debug, "Write: "), 3u);
    EXPECT_FALSE(std::filesystem::exists(out + "/deleted.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/h.xyz"));
    EXPECT_FALSE(std::filesystem::exists(out + "/missing"));

    // A copy the render interface refuses to record (the input's format is not the sampler's): the
    // texture was never filled, so nothing is downloaded or written.
    nodes::Texture_Data* slot = nullptr;
    for (nodes::Texture_Data& d : noise->node.textureData)
        if (d.pin.pin == noise->node.node.outputs[0]) slot = &d;
    ASSERT_NE(slot, nullptr);
    qri::Texture*& current = slot->texture[(usize)(slot->currentOutTexture & 1)];
    qri::Texture* engine_texture = current;
    qri::Texture* wrong = qri::create_texture(&qri_ctx, N, N, qri::Texture_Format::RGBA_UNORM8, qri::Texture_Usage::STATIC,
                                              1, "wrong format");
    ASSERT_NE(wrong, nullptr);
    made.push_back(wrong);
    current = wrong;
    log.lines.clear();
    first->height_filename = out + "/unfilled.png";
    ASSERT_TRUE(nodes::start_export(&first->node.node));
    run_exports();
    current = engine_texture;
    std::vector<std::string> export_errors;
    for (const std::string& e : log.errors())
        if (e.starts_with("Export of")) export_errors.push_back(e);
    EXPECT_EQ(export_errors, std::vector<std::string>{"Export of '" + out + "/unfilled.png' failed: copy not recorded"});
    EXPECT_EQ(log.count(core::Debug, "Download: "), 0u);
    EXPECT_FALSE(first->exporting);
    EXPECT_FALSE(std::filesystem::exists(out + "/unfilled.png"));

    // Shutdown with a write pending: the item is released without waiting for the asset worker.
    first->height_filename = out + "/pending.png";
    ASSERT_TRUE(nodes::start_export(&first->node.node));
    hold_worker();
    for (int i = 0; i < 20000 && exports.items[0]->status.load() != Export_Status::Writing; ++i) {
        relvyn::export_update(&exports, &tc);
        qri::execute(&qri_ctx);
    }
    auto* pending = static_cast<Export_Item_Image*>(exports.items[0]);
    ASSERT_EQ(pending->status.load(), Export_Status::Writing);
    ASSERT_NE(pending->resource, nullptr);
    EXPECT_EQ(qam::resource_status(pending->resource), qam::Status::PENDING);
    for (Export_Item* item : exports.items) relvyn::export_item_fini(item);  // the shutdown's step
    exports.items.clear();
    EXPECT_TRUE(worker_held) << "the release did not wait for the held worker";
    release_worker();
}

}  // namespace
