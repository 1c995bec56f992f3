// The texture inspector's renderer on the machine's GL driver with the technique file
// shaders/render/techniques/inspector/inspector.glsl: small textures of every colour format and both
// depth formats drawn and read back from the display texture, 3D slices on each axis, the cube-map
// cross, channel routing and ranges, the cases that show opaque black, and single-texel reads.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/half.h"
#include "engine_fixture.h"
#include "qrf/inspector.h"
#include "qri/backend_gl.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/pool.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qui/context.h"
#include "relvyn/ui/windows/resource_inspector.h"
#include "support/ui_harness.h"
#include "render_picture.h"
#include "terrain_gl_fixture.h"

namespace {

using F = qri::Texture_Format;
using qrf::Inspector_View;

std::string technique_text() {
    std::ifstream f(std::string(RELVYN_SOURCE_DIR "/shaders/render/techniques/inspector/inspector.glsl"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

u8 unorm8(double v) { return (u8)std::lround(std::clamp(v, 0.0, 1.0) * 255.0); }

class Inspector_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string text = technique_text();
        ASSERT_FALSE(text.empty());
        engine_test::install_technique(&qri_ctx, text);
    }

    void TearDown() override {
        if (started) {
            qrf::inspector_fini(&inspector);
            for (qri::Texture* t : made) qri::destroy_texture(t);
            run_frames();
            glFinish();
            run_frames();
        }
        TerrainGl::TearDown();
    }

    void init(u32 w, u32 h) {
        ASSERT_TRUE(qrf::inspector_init(&inspector, &qri_ctx, {w, h}));
        run_frames();
    }

    // A texture of any kind: made like a 2D one, then given its kind and depth before its Initialize is
    // recorded (the render interface creates 2D textures only).
    qri::Texture* texture(qri::Texture_Kind kind, u32 w, u32 h, u32 d, F format,
                          qri::Texture_Usage usage = qri::Texture_Usage::STATIC) {
        qri::Texture* t = nullptr;
        if (kind == qri::Texture_Kind::TEXTURE_2D) {
            t = qri::create_texture(&qri_ctx, w, h, format, usage, 1, "Inspected");
        } else {
            qri_ctx.mutex.lock();
            qri::Pool* pool = &qri_ctx.texture_pools[static_cast<u8>(kind)];
            void* slot = qri::pool_allocate(pool);
            if (slot) {
                std::memset(slot, 0, static_cast<usize>(pool->size));
                t = new (slot) qri::Texture{};
                EXPECT_TRUE(qri::create_texture_unlocked(t, &qri_ctx, w, h, d, format, usage, 1, "Inspected",
                                                         std::source_location::current()));
                t->kind = kind;
                auto* cmd = qri::reserve<qri::Command_Initialize>(&qri_ctx, qri::Command_Kind::INITIALIZE,
                                                                  std::source_location::current());
                cmd->resource = qri::Resource::of(t);
            }
            qri_ctx.mutex.unlock();
        }
        EXPECT_NE(t, nullptr);
        if (t) made.push_back(t);
        run_frames();
        return t;
    }

    // Renders until the program of the texture's format and kind and the blit are built, then once
    // more, and runs the frame to completion.
    void show(qri::Texture* t, const Inspector_View& view) {
        for (int i = 0; i < 20000; ++i) {
            bool all_ready = true;
            if (t && t->kind != qri::Texture_Kind::TEXTURE_1D && t != inspector.texture && t != inspector.display_texture) {
                const usize kind = t->kind == qri::Texture_Kind::TEXTURE_2D ? 0 : t->kind == qri::Texture_Kind::TEXTURE_3D ? 1 : 2;
                all_ready = qri::technique_program_evaluate(&qri_ctx, *inspector.programs[(usize)t->format][kind]).ready;
            }
            all_ready = qri::technique_program_evaluate(&qri_ctx, *inspector.blit_program).ready && all_ready;
            if (all_ready) break;
            qri::execute(&qri_ctx);
            SDL_Delay(1);
        }
        qrf::inspector_render(&inspector, t, view);
        run_frames();
        glFinish();
    }

    render_picture::Picture display() {
        render_picture::Picture p;
        p.w = (int)inspector.display_texture->extent[0];
        p.h = (int)inspector.display_texture->extent[1];
        p.rgba.resize(4u * (size_t)p.w * (size_t)p.h);
        glGetTextureImage(name_of(inspector.display_texture), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)p.rgba.size(),
                          p.rgba.data());
        return p;
    }

    std::vector<f32> view_floats() { return read_rgba(inspector.texture); }

    qrf::Inspector inspector;
    std::vector<qri::Texture*> made;
};

// ---- Formats ---------------------------------------------------------------------------------------

struct Format_Case {
    F format;
    int channels;
    int kind;  // 0 unorm8, 1 unorm16, 2 u8, 3 u16, 4 u32, 5 f16, 6 f32
};

const Format_Case FORMAT_CASES[] = {
    {F::RGBA_UNORM8, 4, 0}, {F::RGBA_UNORM16, 4, 1}, {F::RGBA_U8, 4, 2}, {F::RGBA_U16, 4, 3}, {F::RGBA_U32, 4, 4},
    {F::RGBA_F16, 4, 5},    {F::RGBA_F32, 4, 6},     {F::RG_UNORM8, 2, 0}, {F::RG_UNORM16, 2, 1}, {F::RG_U8, 2, 2},
    {F::RG_U16, 2, 3},      {F::RG_U32, 2, 4},       {F::RG_F16, 2, 5},   {F::RG_F32, 2, 6},     {F::R_UNORM8, 1, 0},
    {F::R_UNORM16, 1, 1},   {F::R_U8, 1, 2},         {F::R_U16, 1, 3},    {F::R_U32, 1, 4},      {F::R_F16, 1, 5},
    {F::R_F32, 1, 6},
};

// The range that maps the stored values of a kind onto 0..1.
std::array<f32, 2> range_of(int kind) {
    switch (kind) {
    case 2: return {0, 255};
    case 3: return {0, 65535};
    case 4: return {0, 100000};
    case 5:
    case 6: return {-1, 3};
    default: return {0, 1};
    }
}

TEST_F(Inspector_Gl, EveryColourFormatShowsItsValuesThroughTheRanges) {
    init(32, 32);
    constexpr int N = 4;  // 4 x 4 texels, 8 x 8 view pixels each
    for (const Format_Case& fc : FORMAT_CASES) {
        SCOPED_TRACE(fmt::format("{}", fc.format));
        qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, N, N, 1, fc.format);
        ASSERT_NE(t, nullptr);
        // Channel c of texel i holds the fraction n = ((5 i + 3 c) mod 16) / 15 in the kind's scale; `seen`
        // is what the shader reads.
        std::vector<u8> bytes;
        std::vector<double> seen(4u * N * N);
        for (int i = 0; i < N * N; ++i) {
            for (int c = 0; c < fc.channels; ++c) {
                const double n = (double)((5 * i + 3 * c) % 16) / 15.0;
                double s = 0;
                auto put = [&](const void* p, size_t size) {
                    bytes.insert(bytes.end(), (const u8*)p, (const u8*)p + size);
                };
                switch (fc.kind) {
                case 0: { const u8 v = (u8)std::lround(n * 255); put(&v, 1); s = v / 255.0; break; }
                case 1: { const u16 v = (u16)std::lround(n * 65535); put(&v, 2); s = v / 65535.0; break; }
                case 2: { const u8 v = (u8)std::lround(n * 255); put(&v, 1); s = v; break; }
                case 3: { const u16 v = (u16)std::lround(n * 65535); put(&v, 2); s = v; break; }
                case 4: { const u32 v = (u32)std::lround(n * 100000); put(&v, 4); s = v; break; }
                case 5: { const core::f16 v = core::f32_to_f16((f32)(n * 4 - 1)); put(&v, 2); s = core::f16_to_f32(v); break; }
                default: { const f32 v = (f32)(n * 4 - 1); put(&v, 4); s = v; break; }
                }
                seen[4u * (size_t)i + (size_t)c] = s;
            }
            if (fc.channels < 4) seen[4u * (size_t)i + 3] = 1;  // a missing alpha reads as 1
        }
        const qri::GL_Format_Info& info = qri::gl_format_info[(usize)fc.format];
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(name_of(t), 0, 0, 0, N, N, info.format, info.type, bytes.data());

        Inspector_View view;
        view.range_r = view.range_g = view.range_b = range_of(fc.kind);
        show(t, view);
        const render_picture::Picture p = display();
        render_picture::save(fmt::format("inspector_format_{}", fc.format), p);
        const std::vector<f32> floats = view_floats();
        int worst = 0;
        for (int ty = 0; ty < N; ++ty) {
            for (int tx = 0; tx < N; ++tx) {
                const int px = 8 * tx + 3, py = 8 * ty + 5;
                const size_t i = (size_t)(ty * N + tx);
                for (int c = 0; c < 3; ++c) {
                    const std::array<f32, 2> r = range_of(fc.kind);
                    const double mapped = (seen[4 * i + (size_t)c] - r[0]) / (r[1] - r[0]);
                    worst = std::max(worst, std::abs((int)p.at(px, py)[c] - (int)unorm8(mapped)));
                }
                EXPECT_EQ(p.at(px, py)[3], 255);
                // Alpha is not remapped: the float view holds it as read.
                EXPECT_NEAR(floats[4u * (size_t)(py * 32 + px) + 3], seen[4 * i + 3], 1e-3);
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(Inspector_Gl, DepthFormatsShowLinearDepthBetweenTheClipPlanes) {
    init(32, 32);
    const double depths[4] = {0.0, 0.5, 0.9, 0.99};
    const double r = 100000.0 / 0.1;
    for (F format : {F::D32F, F::D24_S8}) {
        SCOPED_TRACE(fmt::format("{}", format));
        qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, 2, 2, 1, format, qri::Texture_Usage::ATTACHMENT);
        ASSERT_NE(t, nullptr);
        double stored[4];
        if (format == F::D32F) {
            f32 values[4];
            for (int i = 0; i < 4; ++i) stored[i] = values[i] = (f32)depths[i];
            glTextureSubImage2D(name_of(t), 0, 0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, values);
        } else {
            u32 values[4];
            for (int i = 0; i < 4; ++i) {
                const u32 d24 = (u32)std::lround(depths[i] * 16777215.0);
                values[i] = d24 << 8 | 0x5A;
                stored[i] = d24 / 16777215.0;
            }
            glTextureSubImage2D(name_of(t), 0, 0, 0, 2, 2, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, values);
        }
        // Linear depths lie far below 1 here: a range of 0 to 1e-4 makes them visible.
        Inspector_View view;
        view.range_r = view.range_g = view.range_b = {0.0f, 1e-4f};
        show(t, view);
        const render_picture::Picture p = display();
        render_picture::save(fmt::format("inspector_depth_{}", format), p);
        for (int i = 0; i < 4; ++i) {
            const int px = 16 * (i % 2) + 8, py = 16 * (i / 2) + 8;
            const double d = stored[i];
            const double linear = d / (r * (1.0 - d) + d);
            const u8 want = unorm8(linear / 1e-4);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.at(px, py)[c], want, 2) << i << " " << c;
        }
    }
}

TEST_F(Inspector_Gl, ThreeDTexturesShowOneSliceAlongEachAxis) {
    init(32, 32);
    constexpr int N = 4;
    qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_3D, N, N, N, F::RGBA_UNORM8);
    ASSERT_NE(t, nullptr);
    // Texel (x, y, z) holds (60 x, 60 y, 60 z, 255).
    std::vector<u8> texels;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) texels.insert(texels.end(), {(u8)(60 * x), (u8)(60 * y), (u8)(60 * z), 255});
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage3D(name_of(t), 0, 0, 0, 0, N, N, N, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

    for (int axis = 0; axis < 3; ++axis) {
        for (int slice : {0, 1, 3}) {
            SCOPED_TRACE(fmt::format("axis {} slice {}", axis, slice));
            Inspector_View view;
            view.slice = {slice, axis, 0};
            show(t, view);
            const render_picture::Picture p = display();
            render_picture::save(fmt::format("inspector_3d_axis{}_slice{}", axis, slice), p);
            for (int b = 0; b < N; ++b) {
                for (int a = 0; a < N; ++a) {
                    // View texel (a, b) is (u, v); the slice's axis takes the slice index.
                    int x = a, y = b, z = slice;
                    if (axis == 0) x = slice, y = a, z = b;
                    if (axis == 1) x = a, y = slice, z = b;
                    const u8* got = p.at(8 * a + 4, 8 * b + 4);
                    EXPECT_EQ(got[0], 60 * x);
                    EXPECT_EQ(got[1], 60 * y);
                    EXPECT_EQ(got[2], 60 * z);
                }
            }
        }
    }
}

TEST_F(Inspector_Gl, CubeMapsUnfoldAsACrossWithTheirFacesCentreLinesIncluded) {
    // A 12 x 9 view and a transform that stretches the cross over all of it: faces of 3 x 3 pixels
    // whose middle pixels look along the face's axis (direction components exactly 0).
    init(12, 9);
    qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_CM, 4, 4, 6, F::RGBA_UNORM8);
    ASSERT_NE(t, nullptr);
    // Face f (GL order +X, -X, +Y, -Y, +Z, -Z) is filled with (40 f + 20, 200 - 30 f, 17 f, 255).
    const u8 face_colour[6][3] = {{20, 200, 0}, {60, 170, 17}, {100, 140, 34}, {140, 110, 51}, {180, 80, 68}, {220, 50, 85}};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int f = 0; f < 6; ++f) {
        std::vector<u8> face;
        for (int i = 0; i < 16; ++i) face.insert(face.end(), {face_colour[f][0], face_colour[f][1], face_colour[f][2], 255});
        glTextureSubImage3D(name_of(t), 0, 0, 0, f, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
    }
    Inspector_View view;
    view.transform[5] = 4.0f / 3.0f;  // undoes the cross's 3/4 height
    show(t, view);
    const render_picture::Picture p = display();
    render_picture::save("inspector_cube_cross", p);
    // Cell (column, row) of the cross, rows from v = 0: the face shown there, or -1 outside the cross.
    const int cells[3][4] = {{-1, 3, -1, -1}, {1, 4, 0, 5}, {-1, 2, -1, -1}};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            const int f = cells[y / 3][x / 3];
            const u8* got = p.at(x, y);
            if (f < 0) {
                EXPECT_EQ(got[0] + got[1] + got[2], 0) << x << ", " << y;
            } else {
                EXPECT_EQ(got[0], face_colour[f][0]) << x << ", " << y;
                EXPECT_EQ(got[1], face_colour[f][1]) << x << ", " << y;
                EXPECT_EQ(got[2], face_colour[f][2]) << x << ", " << y;
            }
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST_F(Inspector_Gl, ChannelRoutingAndRanges) {
    init(8, 8);
    qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, 1, 1, 1, F::RGBA_F32);
    ASSERT_NE(t, nullptr);
    const f32 texel[4] = {0.2f, 0.5f, 0.8f, 0.4f};
    glTextureSubImage2D(name_of(t), 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel);
    struct Case {
        const char* what;
        std::array<i32, 4> channels;
        std::array<f32, 2> r, g, b;
        std::array<f32, 4> expected;  // the float view
    };
    const std::array<f32, 2> unit{0, 1};
    const Case cases[] = {
        {"identity", {0, 1, 2, 3}, unit, unit, unit, {0.2f, 0.5f, 0.8f, 0.4f}},
        {"red off", {-1, 1, 2, 3}, unit, unit, unit, {0.0f, 0.5f, 0.8f, 0.4f}},
        {"alpha off", {0, 1, 2, -1}, unit, unit, unit, {0.2f, 0.5f, 0.8f, 1.0f}},
        {"all off", {-1, -1, -1, -1}, unit, unit, unit, {0, 0, 0, 1}},
        {"red and blue swapped", {2, 1, 0, 3}, unit, unit, unit, {0.8f, 0.5f, 0.2f, 0.4f}},
        {"green shown as grey in red", {-1, 0, -1, 3}, unit, unit, unit, {0.5f, 0.0f, 0.0f, 0.4f}},
        {"ranges", {0, 1, 2, 3}, {0.1f, 0.3f}, {1.0f, 0.0f}, {0.0f, 2.0f}, {0.5f, 0.5f, 0.4f, 0.4f}},
        {"ranges beyond 0 and 1", {0, 1, 2, 3}, {0.4f, 0.6f}, {0.0f, 0.25f}, unit, {-1.0f, 2.0f, 0.8f, 0.4f}},
        // Equal ends: 0 below the value, 1 at or above it.
        {"empty ranges", {0, 1, 2, 3}, {0.3f, 0.3f}, {0.5f, 0.5f}, {0.9f, 0.9f}, {0.0f, 1.0f, 0.0f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inspector_View view;
        view.channel_indices = c.channels;
        view.range_r = c.r;
        view.range_g = c.g;
        view.range_b = c.b;
        show(t, view);
        const std::vector<f32> floats = view_floats();
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(floats[4 * 27 + (size_t)k], c.expected[(size_t)k], 1e-5) << k;
        // The display shows the clamped colour, always opaque.
        const render_picture::Picture p = display();
        const u8* shown = p.at(3, 3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shown[k], unorm8(c.expected[(size_t)k]), 1) << k;
        EXPECT_EQ(shown[3], 255);
    }
}

TEST_F(Inspector_Gl, NothingToShowGivesOpaqueBlack) {
    init(16, 16);
    qri::Texture* white = texture(qri::Texture_Kind::TEXTURE_2D, 2, 2, 1, F::RGBA_UNORM8);
    qri::Texture* line = texture(qri::Texture_Kind::TEXTURE_1D, 8, 1, 1, F::RGBA_UNORM8);
    ASSERT_NE(white, nullptr);
    ASSERT_NE(line, nullptr);
    const u8 ones[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glTextureSubImage2D(name_of(white), 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, ones);
    struct Case {
        const char* what;
        qri::Texture* shown;
    };
    const Case cases[] = {{"no texture", nullptr}, {"1D texture", line}, {"the view texture", inspector.texture},
                          {"the display texture", inspector.display_texture}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(white, Inspector_View{});  // something else first, so black is the frame's own doing
        ASSERT_EQ(display().rgba[4u * (8 * 16 + 8)], 255);
        show(c.shown, Inspector_View{});
        const render_picture::Picture p = display();
        int off = 0;
        for (size_t i = 0; i < p.rgba.size(); i += 4)
            off += p.rgba[i] != 0 || p.rgba[i + 1] != 0 || p.rgba[i + 2] != 0 || p.rgba[i + 3] != 255;
        EXPECT_EQ(off, 0);
    }
}

TEST_F(Inspector_Gl, ReadsReachEveryEdgeTexelAndNothingOutside) {
    init(12, 10);
    qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, 12, 10, 1, F::RGBA_F32);
    ASSERT_NE(t, nullptr);
    // Texel (x, y) holds (x, y, x + 100 y, 1): the view shows it pixel for pixel.
    std::vector<f32> texels;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) texels.insert(texels.end(), {(f32)x, (f32)y, (f32)(x + 100 * y), 1.0f});
    glTextureSubImage2D(name_of(t), 0, 0, 0, 12, 10, GL_RGBA, GL_FLOAT, texels.data());
    Inspector_View view;
    view.range_r = view.range_g = view.range_b = {0, 1};
    show(t, view);

    const std::array<i32, 2> inside[] = {{0, 0}, {11, 0}, {0, 9}, {11, 9}, {5, 4}};
    for (const auto& at : inside) {
        SCOPED_TRACE(fmt::format("{}, {}", at[0], at[1]));
        qrf::inspector_read(&inspector, at, 0);
        ASSERT_NE(inspector.read_promise, nullptr);
        // A second read while one is in flight does not start.
        qri::Promise first = inspector.read_promise;
        qrf::inspector_read(&inspector, {1, 1}, 0);
        EXPECT_EQ(inspector.read_promise, first);
        run_frames();
        show(t, view);  // collects the read before drawing
        EXPECT_EQ(inspector.read_promise, nullptr);
        const std::array<f32, 4> want = {(f32)at[0], (f32)at[1], (f32)(at[0] + 100 * at[1]), 1.0f};
        EXPECT_EQ(inspector.read_value, want);
    }
    const std::array<i32, 2> outside[] = {{12, 0}, {0, 10}, {-1, 3}, {3, -1}, {12, 10}};
    for (const auto& at : outside) {
        qrf::inspector_read(&inspector, at, 0);
        EXPECT_EQ(inspector.read_promise, nullptr) << at[0] << ", " << at[1];
    }
    qrf::inspector_read(&inspector, {0, 0}, 1);  // the view has one level
    EXPECT_EQ(inspector.read_promise, nullptr);
}

TEST_F(Inspector_Gl, ResizeDiscardsAReadInFlightAndFiniReturnsItsMemory) {
    init(8, 8);
    qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, 2, 2, 1, F::RGBA_F32);
    ASSERT_NE(t, nullptr);
    show(t, Inspector_View{});
    inspector.read_value = {9, 9, 9, 9};

    // The same size changes nothing.
    qrf::inspector_read(&inspector, {7, 7}, 0);
    qri::Transfer* transfer = inspector.read_transfer;
    ASSERT_NE(transfer, nullptr);
    qri::Texture* before = inspector.texture;
    qrf::inspector_resize(&inspector, {8, 8});
    EXPECT_EQ(inspector.texture, before);
    EXPECT_NE(inspector.read_promise, nullptr);

    // A new size: new objects, the read abandoned and its staging memory given back.
    qrf::inspector_resize(&inspector, {20, 6});
    EXPECT_EQ(inspector.read_promise, nullptr);
    EXPECT_EQ(inspector.read_transfer, nullptr);
    EXPECT_EQ(transfer->size.load(), 0u);
    EXPECT_EQ(inspector.read_value, (std::array<f32, 4>{0, 0, 0, 0}));
    ASSERT_NE(inspector.texture, nullptr);
    EXPECT_EQ(inspector.target->size[0], 20u);
    EXPECT_EQ(inspector.display_texture->extent[1], 6u);
    show(t, Inspector_View{});
    EXPECT_EQ(display().w, 20);

    // A size the render interface cannot make: the four objects stay as they were (the view keeps its
    // image) and a later frame tries again.
    qri::Texture* kept = inspector.texture;
    qri::Texture* kept_display = inspector.display_texture;
    qrf::inspector_resize(&inspector, {20000, 6});
    EXPECT_EQ(inspector.texture, kept);
    EXPECT_EQ(inspector.display_texture, kept_display);
    ASSERT_NE(inspector.target, nullptr);
    EXPECT_EQ(inspector.target->size[0], 20u);
    show(t, Inspector_View{});
    EXPECT_EQ(display().w, 20);
    qrf::inspector_resize(&inspector, {12, 6});
    EXPECT_NE(inspector.texture, kept);
    EXPECT_EQ(inspector.target->size[0], 12u);
    qrf::inspector_resize(&inspector, {20, 6});

    // A read still in flight at the end gives its memory back too.
    qrf::inspector_read(&inspector, {19, 5}, 0);
    transfer = inspector.read_transfer;
    ASSERT_NE(transfer, nullptr);
    qrf::inspector_fini(&inspector);
    EXPECT_EQ(transfer->size.load(), 0u);
    EXPECT_EQ(inspector.texture, nullptr);
    EXPECT_EQ(inspector.ctx, nullptr);
}

TEST_F(Inspector_Gl, MissingTechniqueFailsTheInit) {
    terrain_test::remove_technique(&qri_ctx, "inspector");
    std::vector<std::string> out = terrain_test::stdout_lines([&] { EXPECT_FALSE(qrf::inspector_init(&inspector, &qri_ctx, {8, 8})); });
    EXPECT_EQ(out, std::vector<std::string>{"Could not find technique: 'inspector'"});
    EXPECT_EQ(inspector.texture, nullptr);
    EXPECT_EQ(inspector.ctx, nullptr);
}

// ---- The resource inspector's texture viewer ---------------------------------------------------------------
// The viewer in the headless UI harness over this GL render context: its own inspector shows a render
// target cleared to a known colour, the hovered value arrives a frame or more after the pointer rests, a
// 1D texture shows black, and hovering for 1,000 frames keeps the staging memory and the transfer pool
// where the first collected read left them.

class Texture_Viewer_Gl : public Inspector_Gl {
protected:
    std::unique_ptr<test_support::Ui_Harness> ui;

    void SetUp() override {
        Inspector_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ui = std::make_unique<test_support::Ui_Harness>(qui::Int2{400, 120});
    }
    void TearDown() override {
        ui.reset();  // its finalizer releases the viewer's inspector
        Inspector_Gl::TearDown();
    }
    // A 4 x 4 render target cleared to the colour.
    qri::Texture* cleared(std::array<f32, 4> c) {
        qri::Texture* t = texture(qri::Texture_Kind::TEXTURE_2D, 4, 4, 1, F::RGBA_F32, qri::Texture_Usage::ATTACHMENT);
        const qri::Target_Attachment attachments[] = {{t, 0, std::nullopt}};
        qri::Target* target = qri::create_target(&qri_ctx, attachments, "Cleared");
        const u32 buffers[] = {0};
        const qri::Color_RGBA colors[] = {{c[0], c[1], c[2], c[3]}};
        qri::clear_target(target, buffers, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0), colors);
        qri::destroy_target(target);
        run_frames();
        return t;
    }
    void frame(qri::Texture* t) {
        ui->advance(1.0 / 60);
        ui->frame([&](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(400)}, {qui::Unit(120)}, true);
            relvyn::ui_resource_inspector_texture_viewer(c, qri::Resource::of(t));
        });
        run_frames();
        glFinish();
    }
    relvyn::Texture_Viewer_State* state() {
        for (const qui::Finalizer& f : ui->ctx().finalizers)
            if (f.fn == relvyn::inspector_release_proc) return static_cast<relvyn::Texture_Viewer_State*>(f.udata);
        return nullptr;
    }
    // Frames until the programs of the texture's format (2D) and the blit are built.
    void settle(qri::Texture* t) {
        frame(t);
        relvyn::Texture_Viewer_State* s = state();
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->inspector.target, nullptr);
        for (int i = 0; i < 20000; ++i) {
            const bool ready = qri::technique_program_evaluate(&qri_ctx, *s->inspector.programs[(usize)t->format][0]).ready &&
                               qri::technique_program_evaluate(&qri_ctx, *s->inspector.blit_program).ready;
            if (ready) break;
            qri::execute(&qri_ctx);
            SDL_Delay(1);
        }
        frame(t);
    }
    render_picture::Picture viewer_display() {
        const qri::Texture* d = state()->inspector.display_texture;
        render_picture::Picture p;
        p.w = (int)d->extent[0];
        p.h = (int)d->extent[1];
        p.rgba.resize(4u * (size_t)p.w * (size_t)p.h);
        glGetTextureImage(name_of(d), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)p.rgba.size(), p.rgba.data());
        return p;
    }
    static i64 staging_chunks(const qri::Context& c) {
        i64 n = 0;
        for (const qri::Staging_Node* s = c.staging_heap.head; s; s = s->next) ++n;
        return n;
    }
};

TEST_F(Texture_Viewer_Gl, ShowsTheTextureAndTheHoveredValueAFrameLate) {
    qri::Texture* t = cleared({0.25f, 0.5f, 0.75f, 1});
    settle(t);
    relvyn::Texture_Viewer_State* s = state();
    EXPECT_TRUE(s->flip[1]);  // a render target starts flipped in Y
    // The view is the cell left of the 260-unit control column and the divider; the texture fills its
    // middle (fitted by height), the display texture is the view's size.
    const render_picture::Picture p = viewer_display();
    EXPECT_EQ(p.w, 400 - 260);  // the column's 260 units include the divider
    EXPECT_EQ(p.h, 120);
    render_picture::save("texture_viewer_cleared", p);
    const usize mid = 4u * (usize(p.h / 2) * usize(p.w) + usize(p.w / 2));
    EXPECT_NEAR(p.rgba[mid + 0], 64, 2);
    EXPECT_NEAR(p.rgba[mid + 1], 128, 2);
    EXPECT_NEAR(p.rgba[mid + 2], 191, 2);
    EXPECT_EQ(p.rgba[mid + 3], 255);
}

TEST_F(Texture_Viewer_Gl, OneDTexturesShowBlackAndHoveringKeepsStagingMemoryLevel) {
    qri::Texture* one_d = texture(qri::Texture_Kind::TEXTURE_1D, 4, 1, 1, F::RGBA_F32);
    settle(one_d);
    const render_picture::Picture black = viewer_display();
    ASSERT_FALSE(black.rgba.empty());
    EXPECT_EQ(black.rgba[0], 0);
    EXPECT_EQ(black.rgba[3], 255);

    qri::Texture* t = cleared({0.5f, 0.25f, 1, 1});
    settle(t);
    relvyn::Texture_Viewer_State* s = state();
    // The pointer rests over the view (the window takes the hover a frame after the move, the view the next).
    ui->move(70, 60);
    frame(t);
    frame(t);
    EXPECT_NE(ui->ctx().hover_id, 0u);
    std::array<f32, 4> first{};
    int waited = 0;
    for (; waited < 50 && first[3] == 0; ++waited) {
        frame(t);
        first = s->inspector.read_value;
    }
    EXPECT_GE(waited, 1);  // never in the frame of the request
    EXPECT_NEAR(first[0], 0.5f, 1e-6);
    EXPECT_NEAR(first[1], 0.25f, 1e-6);
    const i64 transfers = qri::pool_count(&qri_ctx.transfer_pool);
    const i64 chunks = staging_chunks(qri_ctx);
    for (int i = 0; i < 1000; ++i) frame(t);
    EXPECT_LE(qri::pool_count(&qri_ctx.transfer_pool), transfers);
    EXPECT_LE(staging_chunks(qri_ctx), chunks);
    EXPECT_EQ(s->inspector.read_value[0], first[0]);

    // The pointer off the view (over the control column): no read is started any more.
    ui->move(399, 119);
    frame(t);
    frame(t);
    frame(t);
    EXPECT_EQ(s->inspector.read_promise, nullptr);
    EXPECT_TRUE(ui->assertions.empty()) << ui->assertions.front();
}

// The control column's state reaches the renderer on the next frame: a range on R, then R routed to the
// blue output and B to the red one.
TEST_F(Texture_Viewer_Gl, RangesAndChannelRoutingReachTheRenderer) {
    qri::Texture* t = cleared({0.25f, 0.5f, 0.75f, 1});
    settle(t);
    relvyn::Texture_Viewer_State* s = state();
    auto middle = [&] {
        const render_picture::Picture p = viewer_display();
        const usize mid = 4u * (usize(p.h / 2) * usize(p.w) + usize(p.w / 2));
        return std::array<int, 3>{p.rgba[mid], p.rgba[mid + 1], p.rgba[mid + 2]};
    };
    s->ranges[0] = {0, 0.5};  // 0.25 of [0, 0.5] is 0.5
    frame(t);
    EXPECT_NEAR(middle()[0], 128, 2);
    s->ranges[0] = {0, 1};
    s->channels = {2, 1, 0, 3};  // R shows in the blue output, B in the red one
    frame(t);
    const auto routed = middle();
    EXPECT_NEAR(routed[0], 191, 2);
    EXPECT_NEAR(routed[1], 128, 2);
    EXPECT_NEAR(routed[2], 64, 2);
    render_picture::save("texture_viewer_routed", viewer_display());
}

}  // namespace
