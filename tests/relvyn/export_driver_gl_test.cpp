// Image exports through the real engine on the machine's GL driver: export nodes of a small graph are
// started with their Export button, the driver runs frame by frame until every item is gone, and the
// written files are read back by outside readers (ImageMagick's identify, OpenEXR's exrheader and
// exrmaketiled, the qam tests' image tool; RAW files byte by byte). The upstream node's output texture
// is filled by the test after the graph settled, so every expected pixel is known exactly.
#include <regex>

#include "core/half.h"
#include "export_gl_fixture.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "render_picture.h"

namespace {

using namespace export_gl_test;

std::string image_tool() { return std::string("python3 " RELVYN_SOURCE_DIR "/tests/qam/image_tool.py"); }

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
    EXPECT_EQ(nodes::export_failure(&first->node.node), "") << "a written file leaves nothing to tell";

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
    // The system's reason, not the request's status.
    EXPECT_EQ(errors[2], "Export of '" + out + "/missing/h.png' failed: write failed: the folder no longer exists");
    EXPECT_EQ(log.count(core::Debug, "Download: "), 2u) << "both surviving items were downloaded";
    EXPECT_EQ(log.count(core::Debug, "Write: "), 3u);
    EXPECT_FALSE(std::filesystem::exists(out + "/deleted.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/h.xyz"));
    EXPECT_FALSE(std::filesystem::exists(out + "/missing"));
    // Each node keeps what its row tells the user, until its next export starts; a written file clears it.
    EXPECT_EQ(nodes::export_failure(&first->node.node), "Nothing exported: the file name needs an image extension");
    EXPECT_EQ(nodes::export_failure(&second->node.node),
              "Export failed: the file could not be written: the folder no longer exists");
    second->height_filename = out + "/b2.png";
    ASSERT_TRUE(nodes::start_export(&second->node.node));
    EXPECT_EQ(nodes::export_failure(&second->node.node), "");
    run_exports();
    EXPECT_EQ(identify(out + "/b2.png"), "PNG 32 32 8");
    EXPECT_EQ(nodes::export_failure(&second->node.node), "");

    // An export node with nothing linked to its input: nothing to copy, and the node says it needs one.
    auto* lonely = add_node<nodes::Node_Export_Heightmap>();
    ASSERT_TRUE(lonely);
    lonely->height_filename = out + "/lonely.png";
    log.lines.clear();
    ASSERT_TRUE(nodes::start_export(&lonely->node.node));
    run_exports();
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Export of '" + out + "/lonely.png' failed: no input texture"});
    EXPECT_EQ(nodes::export_failure(&lonely->node.node), "Nothing exported: the node needs an input");
    EXPECT_FALSE(lonely->exporting);
    EXPECT_FALSE(std::filesystem::exists(out + "/lonely.png"));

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
    EXPECT_EQ(nodes::export_failure(&first->node.node), "Export failed: copy not recorded");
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

// The press asks for the programs an export copies or reads back with, so their builds (which the
// backend moves on once a frame) start before the driver's first pass: a first export of a heightmap
// and of a mesh each records a program initialisation with the press itself, leaves the item waiting
// for the driver, and once the programs are usable the driver's first pass records the copy or
// readback and the file is written.
TEST_F(Export_Gl, PressStartsBuildingTheProgramsItsExportNeeds) {
    start_engine(N);
    if (HasFatalFailure()) return;
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* height = add_node<nodes::Node_Export_Heightmap>();
    auto* mesh = add_node<nodes::Node_Export_Mesh>();
    ASSERT_TRUE(noise && height && mesh);
    link(&noise->node.node, 0, &height->node.node, 0);
    link(&noise->node.node, 0, &mesh->node.node, 0);
    settle({&height->node.node, &mesh->node.node});
    fill(&noise->node.node, 0, [](u32 x, u32 y) { return std::array<f32, 4>{(f32)(x + y) / (2 * N), 0, 0, 1}; });
    if (HasFatalFailure()) return;
    height->height_filename = out + "/first.png";
    mesh->filename = out + "/first.obj";
    mesh->scale = 1;
    mesh->length_units = nodes::Length_Units::Meters;
    mesh->water = false;

    struct Case {
        graph::Node* node;
        std::string file;
    };
    Log_Lines log;
    for (const Case& c : {Case{&height->node.node, height->height_filename}, Case{&mesh->node.node, mesh->filename}}) {
        const u64 before = qri_ctx.stat_initializations[0];
        ASSERT_TRUE(nodes::start_export(c.node)) << c.file;
        EXPECT_GT(qri_ctx.stat_initializations[0], before) << c.file << ": the press started no program build";
        ASSERT_EQ(exports.items.size(), 1u);
        Export_Item* item = exports.items[0];
        EXPECT_EQ(item->status.load(), Export_Status::Processing) << c.file << ": the press moved the item on";
        wait_for_programs();
        relvyn::export_update(&exports, &tc);
        EXPECT_EQ(item->status.load(), Export_Status::Downloading) << c.file;
        run_exports();
        EXPECT_GT(std::filesystem::file_size(c.file), 0u) << c.file;
    }
    EXPECT_EQ(log.count(core::Debug, "Download: "), 2u);
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];
    EXPECT_EQ(identify(height->height_filename), "PNG 32 32 8");
}

}  // namespace
