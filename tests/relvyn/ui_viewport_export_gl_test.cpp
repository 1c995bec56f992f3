// The viewport image-sequence export on the machine's GL driver: a 64 x 48 viewport image with distinct
// top and bottom rows, exported by the window's state machine with Length 3 and Step Time 0. ImageMagick
// reads each file as an 8-bit RGBA PNG of 64 x 48, and a check with Python's zlib (rows unfiltered) finds
// the picture's top row first. The first file is kept in test_output/viewport_export for review.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qri/texture.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/viewport/viewport_export.h"
#include "support/ui_harness.h"
#include "terrain_gl_fixture.h"

namespace {

using namespace relvyn;

constexpr int W = 64, H = 48;

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

// Reads a PNG with the standard library only: chunks, zlib, the five row filters; prints
// "<width> <height> <bit depth> <colour type>" and the RGBA of the first pixel of the first and of the
// last row.
constexpr const char* PNG_CHECK = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4]); kind = data[pos + 4:pos + 8]; body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw, bpp = zlib.decompress(idat), 4
stride = w * bpp
rows, prev, i = [], bytearray(stride), 0
for y in range(h):
    f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0; b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
print(w, h, depth, ctype, *rows[0][:4], *rows[-1][:4])
)PY";

class Viewport_Export_Gl : public terrain_test::TerrainGl {
protected:
    qam::Context assets;
    bool assets_started = false;
    qri::Texture* image = nullptr;
    terrain::Terrain_Context view;
    terrain::Terrain_Context* saved_terrain = nullptr;
    Project project;
    Project* saved_project = nullptr;

    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows()));
        assets_started = true;
        image = qri::create_texture(&qri_ctx, W, H, qri::Texture_Format::RGBA_UNORM8, qri::Texture_Usage::ATTACHMENT, 1,
                                    "Viewport image");
        ASSERT_NE(image, nullptr);
        run_frames();
        // GL's first row is the picture's bottom row: red at the top, blue at the bottom, a green ramp between.
        std::vector<u8> texels(usize(W) * H * 4);
        for (int gl_row = 0; gl_row < H; ++gl_row) {
            const int y = H - 1 - gl_row;
            for (int x = 0; x < W; ++x) {
                std::array<u8, 4> c{0, u8(y * 5), 0, 255};
                if (y == 0) c = {255, 0, 0, 255};
                if (y == H - 1) c = {0, 0, 255, 255};
                std::copy(c.begin(), c.end(), texels.begin() + 4 * (gl_row * W + x));
            }
        }
        glTextureSubImage2D(name_of(image), 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        view.qri_ctx = &qri_ctx;
        view.qam_ctx = &assets;
        view.main_render = image;
        saved_terrain = terrain::terrain_ctx;
        terrain::terrain_ctx = &view;
        saved_project = current_project();
        current_project() = &project;
        viewport_export_state() = Viewport_Export_State{};
    }
    void TearDown() override {
        if (started) {
            terrain::terrain_ctx = saved_terrain;
            current_project() = saved_project;
            viewport_export_state() = Viewport_Export_State{};
            if (image) qri::destroy_texture(image);
            run_frames();
        }
        if (assets_started) qam::fini(&assets);
        TerrainGl::TearDown();
    }
};

TEST_F(Viewport_Export_Gl, LengthThreeWritesThreeTopRowFirstPngs) {
    test_support::Ui_Harness ui({640, 480});
    Viewport_Export_State& s = viewport_export_state();
    // Shown, the first-show defaults applied, then the user's Filepath, Step Time 0 and Length 3, started.
    ui.raw_frame([](qui::Context& c) {
        qui::perform_shortcut(c, TOGGLE_VIEWPORT_EXPORT);
        ui_temporary_viewport_export(c);
    });
    ASSERT_TRUE(s.visible);
    s.path = folder + "/out_####.png";
    s.step_time = 0;
    s.end_frame = 3;
    s.exporting = true;
    s.frame = 1;
    s.last_time = 0;
    s.time_until_capture = 0;
    for (int i = 0; i < 5; ++i) ui.raw_frame([](qui::Context& c) { ui_temporary_viewport_export(c); });

    EXPECT_FALSE(s.exporting);
    EXPECT_EQ(viewport_export_status_text(s), "---");
    EXPECT_DOUBLE_EQ(project.time, 3.0 / 60.0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/out_0004.png"));
    for (int n = 1; n <= 3; ++n) {
        const std::string file = folder + "/" + viewport_export_file_name("out_####.png", n);
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(command_output("identify -format '%m %w %h %z %[channels]' '" + file + "'"), "PNG 64 48 8 srgba");
        const std::string script = folder + "/check.py";
        FILE* f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(PNG_CHECK, f);
        fclose(f);
        // Width, height, 8 bits, colour type 6 (RGBA); the top row red, the bottom row blue.
        EXPECT_EQ(command_output("python3 '" + script + "' '" + file + "'"), "64 48 8 6 255 0 0 255 0 0 255 255\n");
    }
    const std::string out = std::string(RELVYN_BINARY_DIR "/test_output/viewport_export");
    std::filesystem::create_directories(out);
    std::filesystem::copy_file(folder + "/out_0001.png", out + "/out_0001.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// A folder that does not exist: nothing is written, the export stops and says why.
TEST_F(Viewport_Export_Gl, MissingFolderStopsTheExport) {
    test_support::Ui_Harness ui({640, 480});
    Viewport_Export_State& s = viewport_export_state();
    s.visible = s.initialized = true;
    s.path = folder + "/missing/out_#.png";
    s.step_time = 0;
    s.end_frame = 3;
    s.exporting = true;
    s.frame = 1;
    ui.raw_frame([](qui::Context& c) { ui_temporary_viewport_export(c); });
    EXPECT_FALSE(s.exporting);
    EXPECT_EQ(viewport_export_status_text(s).rfind("Failed: could not write ", 0), 0u) << viewport_export_status_text(s);
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

}  // namespace
