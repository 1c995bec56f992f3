// The viewport capture on the machine's GL driver with the technique file shaders/render/techniques/
// capture/capture.glsl: a 64 x 32 RGBA_F16 HDR image captured through each tone-mapping operator as
// PNG (read back by ImageMagick), as RAW through the recorder (read back with its options) and as EXR,
// compared with the C++ operators; refusals; and releases with captures in flight.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/half.h"
#include "engine_fixture.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qrf/capture.h"
#include "qri/context.h"
#include "qri/texture.h"
#include "render_picture.h"
#include "shader_reference_capture.h"
#include "terrain_gl_fixture.h"

namespace {

namespace ref = shader_reference::capture;
using qrf::Capture_Read;
using qrf::Capture_Request_Result;
using qrf::Capture_TMO;

constexpr int W = 64, H = 32;
const char* const OPERATOR_NAMES[] = {"srgb", "aces", "filmic", "reinhard", "reinhard2", "uchimura", "uncharted2"};

std::string source_text(const std::string& relative) {
    std::ifstream f(std::filesystem::path(RELVYN_SOURCE_DIR "/shaders/render/techniques") / relative);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Standard output of a shell command, as bytes.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

// The source image, rounded to half floats as the texture holds it: HDR ramps from 0 to about 6 in
// red and green, a diagonal in blue, alpha between 0.25 and 1.
struct Source {
    std::vector<float> rgba = std::vector<float>(4u * W * H);
    Source() {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const float v[4] = {(float)x / 10.0f, (float)y * 0.2f, (float)((x + 2 * y) % 17) / 8.0f,
                                    0.25f + 0.75f * (float)((x * 3 + y) % 5) / 4.0f};
                for (int c = 0; c < 4; ++c) rgba[4u * (size_t)(y * W + x) + (size_t)c] = core::f16_to_f32(core::f32_to_f16(v[c]));
            }
        }
    }
    // The value the capture writes at image row y (rows top first): the source is read upside down.
    double expected(int k, int x, int y, int c) const {
        const double v = rgba[4u * (size_t)((H - 1 - y) * W + x) + (size_t)c];
        return c == 3 ? v : ref::tone_map(k, v);
    }
};

// The PNG writer's 8-bit form of a float sample.
int png_level(double v) {
    double x = std::pow(v, 0.41666666);
    if (!(x < 1.0)) x = 1.0;
    return (int)(x * 255.0);
}

class Capture_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string text = source_text("capture/capture.glsl");
        ASSERT_FALSE(text.empty());
        engine_test::install_technique(&qri_ctx, text);
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows()));
        assets_started = true;
        ASSERT_TRUE(qrf::capture_init(&capture, &qri_ctx, &assets, {W, H}));

        source = qri::create_texture(&qri_ctx, W, H, qri::Texture_Format::RGBA_F16, qri::Texture_Usage::STATIC, 1,
                                     "Capture source");
        ASSERT_NE(source, nullptr);
        run_frames();
        glTextureSubImage2D(name_of(source), 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, image.rgba.data());
    }

    void TearDown() override {
        if (started) {
            qrf::capture_fini(&capture);
            if (source) qri::destroy_texture(source);
            for (qri::Texture* t : made) qri::destroy_texture(t);
            run_frames();
            glFinish();
            run_frames();
        }
        if (assets_started) qam::fini(&assets);
        TerrainGl::TearDown();
    }

    // Issues the capture once the operator's program is built.
    Capture_Request_Result request(qri::Texture* from, int k, const std::string& path, const std::string& handler,
                                   Capture_Read read) {
        Capture_Request_Result r = Capture_Request_Result::NOT_READY;
        for (int i = 0; i < 20000 && r == Capture_Request_Result::NOT_READY; ++i) {
            r = qrf::capture_request(&capture, from, (Capture_TMO)k, path, handler, read);
            if (r != Capture_Request_Result::NOT_READY) break;
            qri::execute(&qri_ctx);
            SDL_Delay(1);
        }
        return r;
    }

    // Frames and capture updates until no target holds a request (downloads and writes done).
    void drain() {
        auto busy = [&] {
            for (const qrf::Capture_Target* t : capture.targets)
                if (!t->requests.empty()) return true;
            return false;
        };
        for (int i = 0; i < 20000 && busy(); ++i) {
            qri::execute(&qri_ctx);
            qrf::capture_update(&capture);
            SDL_Delay(1);
        }
        EXPECT_FALSE(busy());
    }

    std::string host(const std::string& name) const { return folder + "/home/" + name; }

    // Float samples of an image read through the asset system; empty when it could not be read.
    std::vector<float> read_floats(const std::string& path, std::string_view handler, u64 flags, qam::Image_Format* format) {
        std::vector<float> out;
        qam::Resource* r = qam::read_file(&assets, path, handler, flags);
        if (!r) return out;
        auto* image = static_cast<qam::Image*>(qam::resource_wait(r));
        if (const qam::Image_Layer* layer = qam::image_first_layer(image)) {
            *format = layer->format;
            if (layer->format == qam::Image_Format::RGBA_F32) {
                out.resize(layer->data.size() / 4);
                std::memcpy(out.data(), layer->data.data(), out.size() * 4);
            } else if (layer->format == qam::Image_Format::RGBA_F16) {
                for (size_t i = 0; i + 1 < layer->data.size(); i += 2) {
                    core::f16 h;
                    std::memcpy(&h, layer->data.data() + i, 2);
                    out.push_back(core::f16_to_f32(h));
                }
            }
        }
        qam::dispose(r);
        return out;
    }

    qam::Context assets;
    bool assets_started = false;
    qrf::Capture capture;
    qri::Texture* source = nullptr;
    std::vector<qri::Texture*> made;
    Source image;
};

TEST_F(Capture_Gl, EveryOperatorAsPngMatchesItsCppVersionFlipped) {
    for (int k = 0; k < (int)qrf::CAPTURE_TMO_COUNT; ++k) {
        SCOPED_TRACE(OPERATOR_NAMES[k]);
        const std::string name = std::string("capture_") + OPERATOR_NAMES[k] + ".png";
        ASSERT_EQ(request(source, k, "home://" + name, "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
        drain();
        ASSERT_TRUE(std::filesystem::exists(host(name)));
        std::filesystem::copy_file(host(name), render_picture::output_folder() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);

        // ImageMagick, an outside reader, decodes the file.
        EXPECT_EQ(command_output("identify -format '%m %w %h' '" + host(name) + "'"), "PNG 64 32");
        const std::string rgba = command_output("convert '" + host(name) + "' -depth 8 rgba:-");
        ASSERT_EQ(rgba.size(), 4u * W * H);
        int worst = 0, wx = 0, wy = 0, wc = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const int got = (u8)rgba[4u * (size_t)(y * W + x) + (size_t)c];
                    const int d = std::abs(got - png_level(image.expected(k, x, y, c)));
                    if (d > worst) worst = d, wx = x, wy = y, wc = c;
                }
            }
        }
        EXPECT_LE(worst, 1) << "at " << wx << ", " << wy << " channel " << wc;
    }
    // The last capture's target is the only one, and it is the size of the source.
    ASSERT_EQ(capture.targets.size(), 1u);
    EXPECT_EQ(capture.targets[0]->texture->extent[0], (u32)W);
}

TEST_F(Capture_Gl, RawThroughTheRecorderReadsBackWithItsOptions) {
    // A recorder hands a frame over once its ring of read-back buffers is full, oldest first: three
    // captures, the first of which is the RAW one.
    ASSERT_EQ(request(source, 0, "home://capture.raw", "RAW", Capture_Read::RECORDER), Capture_Request_Result::QUEUED);
    ASSERT_EQ(request(source, 3, "home://later_1.png", "PNG", Capture_Read::RECORDER), Capture_Request_Result::QUEUED);
    ASSERT_EQ(request(source, 3, "home://later_2.png", "PNG", Capture_Read::RECORDER), Capture_Request_Result::QUEUED);
    qrf::Capture_Target* target = capture.targets.back();
    for (int i = 0; i < 20000 && target->requests.size() == 3; ++i) {
        qri::execute(&qri_ctx);
        qrf::capture_update(&capture);
        SDL_Delay(1);
    }
    ASSERT_EQ(target->requests.size(), 2u);  // the RAW capture was written; the others wait for frames
    EXPECT_EQ(target->requests[0].frames_pending, 1);

    const qam::RAW_Options options{W, H, qam::Image_Format::RGBA_F32, 0};
    EXPECT_EQ(std::filesystem::file_size(host("capture.raw")), 16u * W * H);
    qam::Image_Format format{};
    const std::vector<float> raw = read_floats("home://capture.raw", "RAW", qam::raw_options_to_flags(options), &format);
    ASSERT_EQ(raw.size(), 4u * W * H);
    EXPECT_EQ(format, qam::Image_Format::RGBA_F32);
    double worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(raw[4u * (size_t)(y * W + x) + (size_t)c] - image.expected(0, x, y, c)));
    EXPECT_LE(worst, 1e-6);
    // The two captures still waiting for frames are released with the state (LeakSanitizer checks).
}

TEST_F(Capture_Gl, ExrKeepsTheToneMappedFloats) {
    ASSERT_EQ(request(source, 4, "home://capture.exr", "EXR", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    drain();
    ASSERT_TRUE(std::filesystem::exists(host("capture.exr")));
    const std::string header = command_output("exrheader '" + host("capture.exr") + "' 2>&1");
    EXPECT_NE(header.find("(0 0) - (63 31)"), std::string::npos) << header;
    qam::Image_Format format{};
    const std::vector<float> exr = read_floats("home://capture.exr", "EXR", 0, &format);
    ASSERT_EQ(exr.size(), 4u * W * H);
    double worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(exr[4u * (size_t)(y * W + x) + (size_t)c] - image.expected(4, x, y, c)));
    EXPECT_LE(worst, 1e-5);
}

TEST_F(Capture_Gl, SourcesTheProgramCannotSampleAreRefused) {
    qri::Texture* other = qri::create_texture(&qri_ctx, W, H, qri::Texture_Format::RGBA_F32, qri::Texture_Usage::STATIC,
                                              1, "Capture other");
    ASSERT_NE(other, nullptr);
    made.push_back(other);
    run_frames();
    EXPECT_EQ(request(other, 0, "home://never.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::REFUSED);
    EXPECT_EQ(request(source, 0, "home://never.png", "TGA", Capture_Read::DOWNLOAD), Capture_Request_Result::REFUSED);
    EXPECT_EQ(request(nullptr, 0, "home://never.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::REFUSED);
    for (const qrf::Capture_Target* t : capture.targets) EXPECT_TRUE(t->requests.empty());
    run_frames();
    EXPECT_FALSE(std::filesystem::exists(host("never.png")));
}

TEST_F(Capture_Gl, ASourceOfAnotherSizeGetsANewTargetAndTheOldOneDrains) {
    qri::Texture* small = qri::create_texture(&qri_ctx, 16, 8, qri::Texture_Format::RGBA_F16, qri::Texture_Usage::STATIC,
                                              1, "Capture small");
    ASSERT_NE(small, nullptr);
    made.push_back(small);
    run_frames();
    ASSERT_EQ(request(source, 0, "home://big_a.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    ASSERT_EQ(request(source, 0, "home://big_b.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    qrf::Capture_Target* first = capture.targets.back();
    ASSERT_EQ(request(small, 0, "home://small.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    ASSERT_EQ(capture.targets.size(), 2u);
    EXPECT_EQ(capture.targets[0], first);
    EXPECT_EQ(capture.targets[1]->texture->extent[0], 16u);
    drain();
    qrf::capture_update(&capture);
    ASSERT_EQ(capture.targets.size(), 1u);  // the older target went once both its captures were written
    EXPECT_EQ(capture.targets[0]->texture->extent[0], 16u);
    EXPECT_EQ(command_output("identify -format '%w %h' '" + host("small.png") + "'"), "16 8");
    EXPECT_TRUE(std::filesystem::exists(host("big_a.png")));
    EXPECT_TRUE(std::filesystem::exists(host("big_b.png")));
}

TEST_F(Capture_Gl, ReleasingWithCapturesInFlightLeavesNothingBehind) {
    ASSERT_EQ(request(source, 1, "home://gone_a.png", "PNG", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    ASSERT_EQ(request(source, 2, "home://gone_b.png", "PNG", Capture_Read::RECORDER), Capture_Request_Result::QUEUED);
    ASSERT_EQ(request(source, 5, "home://gone_c.exr", "EXR", Capture_Read::DOWNLOAD), Capture_Request_Result::QUEUED);
    qri::execute(&qri_ctx);  // the downloads may complete; nothing collects them
    qrf::capture_fini(&capture);
    for (int i = 0; i < 5; ++i) qri::execute(&qri_ctx);
    glFinish();
    for (int i = 0; i < 5; ++i) qri::execute(&qri_ctx);
    EXPECT_FALSE(std::filesystem::exists(host("gone_a.png")));
    EXPECT_FALSE(std::filesystem::exists(host("gone_b.png")));
    // LeakSanitizer and the render interface's pool checks at shutdown see anything left behind.
}

}  // namespace
