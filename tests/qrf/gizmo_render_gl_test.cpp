// The manipulator drawing on the machine's GL driver with the archive's gizmo techniques: the commands
// `render_manip` records (walked from the command buffers) with the values stored in the programs, and
// the move, rotate and scale manipulators read back from "Gizmos_accum" after a frame of four samples
// (saved as PNG under test-output/qrf).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qri/command.h"
#include "qri/gl_context_fixture.h"
#include "qri/resource.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"
#include "qrf/gizmos/render.h"
#include "support/framebuffer_png.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Mat4;
using gz::Vec3;

Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scaled(Vec3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec3 unit(Vec3 a) { return scaled(a, 1 / std::sqrt(dot(a, a))); }

Mat4 mul(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m[(size_t)(c * 4 + r)] += a[(size_t)(k * 4 + r)] * b[(size_t)(c * 4 + k)];
    return m;
}
std::array<double, 4> xform(const Mat4& m, Vec3 p) {
    std::array<double, 4> c{};
    for (int r = 0; r < 4; ++r)
        c[(size_t)r] = m[(size_t)r] * p[0] + m[(size_t)(4 + r)] * p[1] + m[(size_t)(8 + r)] * p[2] + m[(size_t)(12 + r)];
    return c;
}

// The gizmo module's camera looking from `eye` at `target` (z up) through a view of w x h pixels with a
// horizontal field of view of `fov` degrees, or orthographic `ortho_width` wide.
void look(Vec3 eye, Vec3 target, int w, int h, double fov = 60, double ortho_width = 0) {
    const Vec3 f = unit(sub(target, eye)), r = unit(cross(f, {0, 0, 1})), u = cross(r, f);
    Mat4 v{};
    for (int k = 0; k < 3; ++k) {
        v[(size_t)(k * 4 + 0)] = r[(size_t)k];
        v[(size_t)(k * 4 + 1)] = u[(size_t)k];
        v[(size_t)(k * 4 + 2)] = -f[(size_t)k];
    }
    v[12] = -dot(r, eye);
    v[13] = -dot(u, eye);
    v[14] = dot(f, eye);
    v[15] = 1;
    const double a = (double)w / h;
    Mat4 p{};
    if (ortho_width > 0) {
        p[0] = 1 / ortho_width;
        p[5] = a / ortho_width;
        p[10] = -0.001;
        p[15] = 1;
    } else {
        const double t = std::tan(fov * M_PI / 360), n = 0.1, far = 1000;
        p[0] = 1 / t;
        p[5] = a / t;
        p[10] = -(far + n) / (far - n);
        p[14] = -2 * far * n / (far - n);
        p[11] = -1;
    }
    gz::view_projection = mul(p, v);
    gz::Gizmo_Camera& c = gz::gizmo_camera;
    c = {};
    c.position = eye;
    c.forward = f;
    c.right = r;
    c.up = u;
    c.fov = fov;
    c.orthographic = ortho_width > 0;
    c.orthographic_width = ortho_width;
    c.aspect = a;
    c.screen_scale = ortho_width > 0 ? gz::Vec2{1, 1 / a} : gz::Vec2{1, 1};  // screen point to camera plane
    c.viewport_width = w;
}

// Where a world point lands in a view of w x h pixels: x right, y up from the bottom row.
std::array<double, 2> pixel_of(Vec3 p, int w, int h) {
    const std::array<double, 4> c = xform(gz::view_projection, p);
    return {(c[0] / c[3] + 1) / 2 * w, (c[1] / c[3] + 1) / 2 * h};
}

struct Recorded {
    struct Draw {
        qri::Program* program;
        u32 count, first;
        qri::Draw_State state;
        i64 buffer_count;
        qri::Buffer_Descriptor buffers[2];
        i64 texture_count;
        qri::Target* target;
    };
    std::vector<Draw> draws;
    std::vector<std::string> debug;  // "+name" opens, "-" closes
    int clears = 0;
    std::vector<qri::Target*> cleared;
};

class Gizmo_Render_Gl : public gl_test::Gl_Backend {
protected:
    void TearDown() override {
        gz::fini();
        Gl_Backend::TearDown();
    }

    // The module started with the archive's techniques, every program built and the meshes uploaded.
    void start_module(u32 w, u32 h) {
        ASSERT_TRUE(start());
        ASSERT_TRUE(gz::init(ctx.get(), {w, h}));
        gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        for (qri::Technique_Program* p : {s.gizmo_move, s.gizmo_rotate, s.gizmo_scale, s.gizmo_accum}) build(p);
        for (int i = 0; i < 20 && !qri::promise_group_all_ready(&s.upload_promises); ++i) qri::execute(ctx.get());
        ASSERT_TRUE(qri::promise_group_all_ready(&s.upload_promises));
        gz::gizmo_size = 0.8;
        gz::manip_mode = gz::Manip_Mode::Move;
    }

    void build(qri::Technique_Program* p) {
        ASSERT_NE(p, nullptr);
        qri::Program_Evaluation e;
        for (int i = 0; i < 3000 && !e.ready; ++i) {
            e = qri::technique_program_evaluate(ctx.get(), *p);
            qri::execute(ctx.get());
        }
        ASSERT_TRUE(e.ready && e.program) << p->name << " did not build";
    }

    static qri::Program* program_of(qri::Technique_Program* p) { return p->current_program; }

    // The commands waiting in the command buffers, in order.
    Recorded recorded() {
        Recorded r;
        for (const qri::Command_Buffer& b : ctx->command_buffers)
            qri::walk_commands(b, [&](qri::Command_Header* h) {
                u8* payload = reinterpret_cast<u8*>(h) + sizeof(qri::Command_Header);
                if (h->kind == qri::Command_Kind::DRAW) {
                    const auto* d = reinterpret_cast<const qri::Command_Draw*>(payload);
                    Recorded::Draw x{d->program, d->count, d->first, d->state, d->buffer_count, {}, d->texture_count,
                                     d->target};
                    std::memcpy(x.buffers, d->buffers, sizeof x.buffers);
                    r.draws.push_back(x);
                } else if (h->kind == qri::Command_Kind::DEBUG) {
                    const auto* d = reinterpret_cast<const qri::Command_Debug*>(payload);
                    r.debug.push_back(d->id ? "+" + std::string(d->name.view()) : "-");
                } else if (h->kind == qri::Command_Kind::CLEAR) {
                    ++r.clears;
                }
            });
        return r;
    }

    void flush() {
        for (int i = 0; i < 3; ++i) qri::execute(ctx.get());
    }

    // What `render_manip` records for one sample (the commands before it are replayed first).
    Recorded manip(std::array<i32, 4> viewport, i64 sample) {
        flush();
        gz::render_manip(viewport, sample);
        return recorded();
    }

    // One frame of four samples accumulated into "Gizmos_accum", read back (rows from the bottom).
    std::vector<float> frame(int w, int h) {
        gz::gizmos_resize({w, h});
        for (i64 s = 0; s < 4; ++s) {
            EXPECT_TRUE(gz::render_sample(s, {0, 0, w, h}, 1.0));
            EXPECT_TRUE(gz::render_accum(s));
        }
        flush();
        const qri::Texture* t = gz::gizmo_render_state().accum_texture;
        std::vector<float> texels((size_t)(4 * w * h));
        glGetTextureImage((GLuint)t->handle, 0, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    static std::array<float, 4> at(const std::vector<float>& img, int w, std::array<double, 2> p) {
        const size_t i = 4 * (size_t)((int)p[1] * w + (int)p[0]);
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }

    static void save(const std::string& name, const std::vector<float>& img, int w, int h) {
        test_support::Rgba_Image out{w, h, std::vector<std::uint8_t>((size_t)(4 * w * h))};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Premultiplied linear values shown as they are, with the coverage in alpha.
                    const float v = img[4 * (size_t)(y * w + x) + (size_t)c];
                    out.pixels[4 * (size_t)((h - 1 - y) * w + x) + (size_t)c] =
                        (std::uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255);
                }
        test_support::save_png(std::string(RELVYN_BINARY_DIR "/test-output/qrf"), name, out);
    }

    // The stored words of a uniform by declared position.
    static std::vector<float> stored(qri::Program* p, usize position, usize n) {
        const qri::Uniform& u = p->uniforms[position];
        std::vector<float> v(n);
        if (n == 0) return v;
        const bool fills = u.properties.kind == qri::Value_Kind::MAT4X4;
        std::memcpy(v.data(), p->registers[(usize)u.register_].data + (fills ? 0 : 4 * (u.offset / 32)), 4 * n);
        return v;
    }
};

gz::Manip item(Vec3 p, gz::Manip_Kind kind = gz::Manip_Kind{}) {
    gz::Manip m;
    m.position = p;
    m.kind = kind;
    m.scale = 1;
    return m;
}

TEST_F(Gizmo_Render_Gl, EachItemIsOneDrawOfItsPathsMeshInAManipulatorGroup) {
    start_module(32, 24);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    look({0, -10, 0}, {0, 0, 0}, 32, 24);
    const std::array<i32, 4> view{5, 7, 32, 24};

    EXPECT_TRUE(manip(view, 0).debug.empty()) << "an empty item list records nothing";
    EXPECT_EQ(manip(view, 0).draws.size(), 0u);

    const qri::Program* move = program_of(s.gizmo_move);
    const qri::Program* rotate = program_of(s.gizmo_rotate);
    const qri::Program* scale = program_of(s.gizmo_scale);
    struct Want {
        const qri::Program* program;
        int mesh;
    };
    const struct {
        gz::Manip_Mode mode;
        std::vector<gz::Manip_Kind> kinds;
        std::vector<Want> draws;
        const char* what;
    } cases[] = {
        {gz::Manip_Mode::None, {gz::Manip_Kind{}, gz::Manip_Kind::Move_2D}, {}, "mode none"},
        {(gz::Manip_Mode)7, {gz::Manip_Kind{}}, {}, "mode out of range"},
        {gz::Manip_Mode::Move, {gz::Manip_Kind{}, gz::Manip_Kind::Move_2D, gz::Manip_Kind::Camera},
         {{move, 26}, {move, 27}, {move, 26}}, "move"},
        {gz::Manip_Mode::Rotate, {gz::Manip_Kind::Move_2D, gz::Manip_Kind::Rotate_2D, gz::Manip_Kind::Camera},
         {{move, 27}, {rotate, 29}, {rotate, 28}}, "rotate"},
        {gz::Manip_Mode::Scale, {gz::Manip_Kind::Move_2D, gz::Manip_Kind{}}, {{scale, 30}, {scale, 30}}, "scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gz::manip_mode = c.mode;
        gz::manip_items.clear();
        for (gz::Manip_Kind k : c.kinds) gz::manip_items.push_back(item({0, 0, 0}, k));
        const Recorded r = manip(view, 2);
        ASSERT_EQ(r.draws.size(), c.draws.size());
        std::vector<std::string> groups;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            groups.insert(groups.end(), {"+MANIPULATOR", "-"});
            const Recorded::Draw& d = r.draws[i];
            const gz::Mesh_Range range = s.mesh_ranges[(size_t)c.draws[i].mesh];
            EXPECT_EQ(d.program, c.draws[i].program) << i;
            EXPECT_EQ(d.count, (u32)range.count) << i;
            EXPECT_EQ(d.first, (u32)range.first) << i;
            EXPECT_EQ(d.target, s.gizmo_target);
            const bool depth = c.draws[i].program == move;
            EXPECT_EQ(d.state.depth.test, depth) << i;
            EXPECT_EQ(d.state.depth.write, depth) << i;
            const qri::Blend_State& b = d.state.blend[0];
            EXPECT_TRUE(b.enabled);
            EXPECT_EQ(b.color_src, 1);
            EXPECT_EQ(b.color_dst, 7);
            EXPECT_EQ(b.alpha_src, 1);
            EXPECT_EQ(b.alpha_dst, 7);
            EXPECT_EQ(b.color_equation, 0);
            EXPECT_EQ(b.color_write_mask, qri::default_draw_state.blend[0].color_write_mask);
            EXPECT_FALSE(d.state.blend[1].enabled);
            EXPECT_EQ(d.state.viewports[0].width, 32.0f) << "the target's size";
            EXPECT_EQ(d.state.viewports[0].height, 24.0f);
            EXPECT_EQ(d.state.viewports[0].x, 0.0f);
            EXPECT_EQ(d.state.viewports[1].width, 0.0f);
            EXPECT_FALSE(d.state.cull.enabled);
            ASSERT_EQ(d.buffer_count, 2);
            EXPECT_EQ(d.buffers[0].buffer, s.b_vertices);
            EXPECT_EQ(d.buffers[1].buffer, s.b_line_vertices);
            EXPECT_EQ(d.buffers[0].length, s.b_vertices->requested_size);
            EXPECT_EQ(d.buffers[1].length, s.b_line_vertices->requested_size);
            EXPECT_EQ(d.buffers[0].access.access, qri::VALUE_ACCESS_READ);
            EXPECT_EQ(d.buffers[0].offset, 0u);
            EXPECT_EQ(d.texture_count, 0);
        }
        EXPECT_EQ(r.debug, groups);
    }
}

TEST_F(Gizmo_Render_Gl, AnItemWhoseProgramIsNotReadyEndsTheSample) {
    start_module(32, 24);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    look({0, -10, 0}, {0, 0, 0}, 32, 24);
    // A rotate program whose build has not started: its first evaluation is not ready.
    ctx->hot_reload_event.mutex.lock();
    qri::Technique* t = ctx->techniques.find("gizmo_rotate")->second;
    ctx->hot_reload_event.mutex.unlock();
    qri::Technique_Program fresh_rotate;
    qri::technique_program_init(fresh_rotate, *t->configurations.lookup("FOR_MAIN"), {}, *t);
    s.gizmo_rotate = &fresh_rotate;

    gz::manip_mode = gz::Manip_Mode::Rotate;
    gz::manip_items = {item({0, 0, 0}, gz::Manip_Kind::Move_2D), item({0, 0, 0}), item({0, 0, 0}, gz::Manip_Kind::Move_2D)};
    const Recorded r = manip({0, 0, 32, 24}, 0);
    ASSERT_EQ(r.draws.size(), 1u) << "only the first item";
    EXPECT_EQ(r.draws[0].count, (u32)s.mesh_ranges[27].count);
    EXPECT_EQ(r.debug, (std::vector<std::string>{"+MANIPULATOR", "-"})) << "no group left open";

    // A draw the render interface refuses is skipped with its group closed; the loop goes on.
    s.gizmo_rotate = nullptr;
    gz::manip_mode = gz::Manip_Mode::Move;
    qri::Buffer* vertices = s.b_vertices;
    s.b_vertices = nullptr;  // a null buffer in a descriptor is rejected
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const Recorded refused = manip({0, 0, 32, 24}, 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    s.b_vertices = vertices;
    EXPECT_EQ(refused.draws.size(), 0u);
    EXPECT_EQ(refused.debug, (std::vector<std::string>{"+MANIPULATOR", "-", "+MANIPULATOR", "-", "+MANIPULATOR", "-"}));

    flush();
    qri::technique_program_fini(fresh_rotate);
    flush();
}

TEST_F(Gizmo_Render_Gl, MoveUniformsReachTheProgramInSinglePrecision) {
    start_module(32, 24);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    look({3, -12, 4}, {0.5, 0, 0.25}, 1600, 900, 70);
    gz::manip_mode = gz::Manip_Mode::Move;
    gz::Manip m = item({0.5, 0, 0.25});
    m.scale = 1.75;
    m.orientation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};  // not drawn by the move path
    m.hover_y = true;
    gz::manip_items = {m};
    ASSERT_EQ(manip({10, 20, 1600, 900}, 1).draws.size(), 1u);
    qri::Program* p = program_of(s.gizmo_move);
    ASSERT_EQ(p->uniforms.size(), 8u);
    const char* names[] = {"u_PVM", "u_hover_mask", "u_res", "u_M", "u_PV", "u_normals", "u_cam_pos", "u_cam_f"};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p->uniforms[i].name, names[i]) << "declaration order";

    // Sample 1 shifts the projection by (0.75 / 1600, -0.25 / 900).
    Mat4 t{};
    t[0] = t[5] = t[10] = t[15] = 1;
    t[12] = 0.75 / 1600;
    t[13] = -0.25 / 900;
    const Mat4 pv = mul(t, gz::view_projection);
    Mat4 model{};
    model[0] = model[5] = model[10] = 1.75;
    model[12] = 0.5;
    model[14] = 0.25;
    model[15] = 1;
    const Mat4 pvm = mul(pv, model);
    const std::vector<float> got_pv = stored(p, 4, 16), got_pvm = stored(p, 0, 16), got_m = stored(p, 3, 16);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(got_pv[i], (float)pv[i]) << i;
        EXPECT_EQ(got_pvm[i], (float)pvm[i]) << i;
        EXPECT_EQ(got_m[i], (float)model[i]) << i;
    }
    int mask;
    std::memcpy(&mask, stored(p, 1, 1).data(), 4);
    EXPECT_EQ(mask, 0xE10);
    EXPECT_EQ(stored(p, 2, 2), (std::vector<float>{1600, 900})) << "the viewport's size";
    EXPECT_EQ(stored(p, 6, 3), (std::vector<float>{3, -12, 4}));
    const Vec3 f = gz::gizmo_camera.forward;
    EXPECT_EQ(stored(p, 7, 3), (std::vector<float>{(float)f[0], (float)f[1], (float)f[2]}));
    const std::array<Vec3, 4> n = gz::frustum_side_normals(1600, 900);
    const std::vector<float> normals = stored(p, 5, 16);
    for (size_t c = 0; c < 4; ++c) {
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(normals[c * 4 + k], (float)n[c][k]);
        EXPECT_EQ(normals[c * 4 + 3], 1.0f);
    }

    // Orthographic: the side normals are zero and no stored value is undefined.
    look({3, -12, 4}, {0.5, 0, 0.25}, 1600, 900, 70, 20);
    ASSERT_EQ(manip({0, 0, 1600, 900}, 3).draws.size(), 1u);
    const std::vector<float> ortho = stored(p, 5, 16);
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(ortho[c * 4] * ortho[c * 4] + ortho[c * 4 + 1] * ortho[c * 4 + 1] + ortho[c * 4 + 2] * ortho[c * 4 + 2], 0.0f);
    for (size_t u = 0; u < 8; ++u)
        for (float v : stored(p, u, u == 1 ? 0 : u == 2 ? 2 : u >= 6 ? 3 : 16)) EXPECT_TRUE(std::isfinite(v)) << names[u];

    // A view not laid out yet (0 x 0) counts as one pixel each way: nothing stored is undefined.
    look({3, -12, 4}, {0.5, 0, 0.25}, 1600, 900, 70);
    ASSERT_EQ(manip({0, 0, 0, 0}, 1).draws.size(), 1u);
    EXPECT_EQ(stored(p, 2, 2), (std::vector<float>{1, 1}));
    for (size_t u : {0, 4, 5}) {
        for (float v : stored(p, u, 16)) EXPECT_TRUE(std::isfinite(v)) << names[u];
    }

    // The same values again mark nothing for upload.
    p->dirty_registers[0] = p->dirty_registers[1] = 0;
    gz::render_manip({0, 0, 0, 0}, 1);
    EXPECT_EQ(p->dirty_registers[0] | p->dirty_registers[1], 0u);
    flush();
}

// Perspective camera looking along +y at an item in the middle of a small view: X to the right, Z up, Y
// away from the camera.
TEST_F(Gizmo_Render_Gl, MoveManipulatorHeadsHoverAndAxisLines) {
    constexpr int W = 96, H = 96;
    start_module(W, H);
    const Vec3 centre{0, 0, 0};
    look({1.5, -10, 1}, centre, W, H);
    gz::gizmo_size = 0.3;
    gz::manip_items = {item(centre)};
    gz::update_gizmo_scale(1.0);
    const double s = gz::manip_items[0].scale;
    auto head = [&](Vec3 axis) { return pixel_of(scaled(axis, 1.04 * s), W, H); };
    const float red[3] = {std::pow(255 / 255.0f, 2.2f), std::pow(45 / 255.0f, 2.2f), std::pow(70 / 255.0f, 2.2f)};
    const float blue[3] = {0.0f, std::pow(137 / 255.0f, 2.2f), 1.0f};
    auto expect_colour = [](std::array<float, 4> got, const float* want, const char* what) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[(size_t)c], want[c], 2e-3) << what << " channel " << c;
        EXPECT_NEAR(got[3], 1.0f, 1e-3) << what;
    };

    const std::vector<float> plain = frame(W, H);
    save("gizmo_move", plain, W, H);
    expect_colour(at(plain, W, head({1, 0, 0})), red, "X head");
    expect_colour(at(plain, W, head({0, 0, 1})), blue, "Z head");
    // Between the heads, away from every handle, nothing.
    EXPECT_EQ(at(plain, W, pixel_of({0.9 * s, 0, 0.9 * s}, W, H))[3], 0.0f);
    // The X axis line: a stripe along the axis, faded toward its edges.
    const std::array<float, 4> line = at(plain, W, pixel_of({0.15 * s, 0, 0}, W, H));
    EXPECT_GT(line[3], 0.1f);
    EXPECT_LE(line[3], 1.0f);

    gz::manip_items[0].hover_x = true;
    const std::vector<float> hovered = frame(W, H);
    save("gizmo_move_hover_x", hovered, W, H);
    const float white[3] = {1, 1, 1};
    expect_colour(at(hovered, W, head({1, 0, 0})), white, "hovered X head");
    expect_colour(at(hovered, W, head({0, 0, 1})), blue, "Z head while X is hovered");

    // The 2D item has no Z handle.
    gz::manip_items[0] = item(centre, gz::Manip_Kind::Move_2D);
    const std::vector<float> flat = frame(W, H);
    save("gizmo_move_2d", flat, W, H);
    expect_colour(at(flat, W, head({1, 0, 0})), red, "2D X head");
    EXPECT_EQ(at(flat, W, head({0, 0, 1}))[3], 0.0f) << "no Z head";
}

// The axis bars of the move mesh belong to the drag forms: the move path never shows them, so close to a
// large gizmo only the two-pixel axis lines remain.
TEST_F(Gizmo_Render_Gl, MoveManipulatorHidesTheAxisBars) {
    constexpr int W = 64, H = 64;
    start_module(W, H);
    look({0, -10, 0}, {0, 0, 0}, W, H);
    gz::gizmo_size = 8;  // a gizmo unit of about a thousand pixels: bars would be a dozen pixels thick
    gz::manip_items = {item({0, 0, 0})};
    gz::manip_items[0].position = {0, 0, -1};  // the X line runs below the middle of the view
    const std::vector<float> img = frame(W, H);
    save("gizmo_move_no_bars", img, W, H);
    gz::update_gizmo_scale(1.0);
    const std::array<double, 2> on = pixel_of({2, 0, -1}, W, H);
    EXPECT_GT(at(img, W, on)[3], 0.2f) << "the X line";
    EXPECT_EQ(at(img, W, {on[0], on[1] + 4})[3], 0.0f) << "4 pixels above the line, inside a bar";
    EXPECT_EQ(at(img, W, {on[0], on[1] - 4})[3], 0.0f);
}

TEST_F(Gizmo_Render_Gl, NothingOfAnItemBehindTheCameraIsDrawn) {
    constexpr int W = 48, H = 32;
    start_module(W, H);
    // The camera looks along (-1, -1, -1); the item lies behind it and its axis lines point away from the
    // view. Without the cut by the plane behind the camera they would be projected mirrored into it.
    look({0, 0, 0}, {-1, -1, -1}, W, H);
    gz::manip_items = {item({1.7, 1.8, 1.6})};
    gz::gizmo_size = 0.8;
    const std::vector<float> img = frame(W, H);
    save("gizmo_move_behind", img, W, H);
    float most = 0;
    for (float v : img) most = std::max(most, std::abs(v));
    EXPECT_EQ(most, 0.0f);
}

// The screen-constant size: the X head's tip lands on the same pixel (from the item's own pixel) when the
// item is twice as far, and when the view is wider.
TEST_F(Gizmo_Render_Gl, TheHeadKeepsItsPlaceOnScreenAtAnyDistanceAndWidth) {
    start_module(64, 48);
    auto tip_offset = [&](double distance, int w, int h) {
        look({0, -distance, 0}, {0, 0, 0}, w, h);
        gz::gizmo_size = 0.15;
        gz::manip_items = {item({0, 0, 0})};
        const std::vector<float> img = frame(w, h);
        save("gizmo_move_tip_" + std::to_string((int)distance) + "_" + std::to_string(w), img, w, h);
        // The last column of the middle row that the X head covers.
        const int row = h / 2;
        int last = -1;
        for (int x = 0; x < w; ++x)
            if (img[4 * (size_t)(row * w + x) + 3] > 0.5f) last = x;
        return last - w / 2;
    };
    const int near = tip_offset(8, 64, 48);
    EXPECT_GT(near, 10);
    EXPECT_NEAR(tip_offset(16, 64, 48), near, 1) << "distance doubled";
    EXPECT_NEAR(tip_offset(8, 96, 48), near, 1) << "view wider";
    EXPECT_NEAR(tip_offset(16, 96, 48), near, 1);
}

// ---- Rotate and scale manipulators ------------------------------------------------------------------

TEST_F(Gizmo_Render_Gl, RotateUniformsReachTheProgramInDeclarationOrder) {
    start_module(32, 24);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    look({-8, -3, 4}, {0.5, 0, 0.25}, 800, 600, 70);
    gz::manip_mode = gz::Manip_Mode::Rotate;
    gz::Manip m = item({0.5, 0, 0.25});
    m.scale = 0.5;
    m.hover_z = m.dragging = true;
    m.rotate_start_angle = 0.4;
    m.rotate_angle = 0.7;
    gz::manip_items = {m};
    const char* names[] = {"u_PVM", "u_PVM_arc", "u_PVM_arrow_start", "u_PVM_arrow_end", "u_hover_mask", "u_line",
                           "u_res", "u_M", "u_M_whole", "u_M_dir", "u_PV", "u_normals", "u_cam_pos", "u_cam_f",
                           "u_cam_r", "u_cam_u", "u_light_pos", "u_light_r", "u_use_ortho", "u_angle_start",
                           "u_angle_end"};
    for (i64 sample = 0; sample < 4; ++sample) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(manip({0, 0, 800, 600}, sample).draws.size(), 1u);
        qri::Program* p = program_of(s.gizmo_rotate);
        ASSERT_EQ(p->uniforms.size(), 21u);
        for (size_t i = 0; i < 21; ++i) EXPECT_EQ(p->uniforms[i].name, names[i]);
        const Mat4 pv = gz::jittered_view_projection(sample, 800, 600);
        const gz::Rotate_Frame f = gz::rotate_frame(m, pv);
        auto expect_mat = [&](size_t position, const Mat4& want) {
            const std::vector<float> got = stored(p, position, 16);
            for (size_t i = 0; i < 16; ++i) EXPECT_EQ(got[i], (float)want[i]) << names[position] << " " << i;
        };
        expect_mat(1, mul(pv, f.sector));
        expect_mat(2, mul(pv, f.arrow_start));
        expect_mat(3, mul(pv, f.arrow_end));
        expect_mat(8, f.whole);
        expect_mat(9, f.dir);
        int mask;
        std::memcpy(&mask, stored(p, 4, 1).data(), 4);
        EXPECT_EQ(mask, 0x21000);
        // The Z guide line through the item, kept in every sample.
        const std::array<double, 4> line = gz::axis_guide_line(m, 2, pv, 800, 600);
        EXPECT_NE(line, (std::array<double, 4>{}));
        const std::vector<float> got_line = stored(p, 5, 4);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got_line[i], (float)line[i]);
        EXPECT_EQ(stored(p, 12, 3), (std::vector<float>{-8, -3, 4})) << "a perspective eye is the camera";
        EXPECT_EQ(stored(p, 16, 3), (std::vector<float>{0.5f, 0, 0.25f}));
        EXPECT_EQ(stored(p, 17, 1)[0], (float)(1.15 * 0.5));
        EXPECT_EQ(stored(p, 19, 1)[0], 0.4f);
        EXPECT_EQ(stored(p, 20, 1)[0], (float)(0.4 + 0.7));
        int ortho;
        std::memcpy(&ortho, stored(p, 18, 1).data(), 4);
        EXPECT_EQ(ortho, 0);
    }

    // Orthographic: the eye stands `orthographic_width` in front of the item on its sight line.
    look({-8, -3, 4}, {0.5, 0, 0.25}, 800, 600, 70, 20);
    ASSERT_EQ(manip({0, 0, 800, 600}, 0).draws.size(), 1u);
    qri::Program* p = program_of(s.gizmo_rotate);
    // The sight line through the item's point on screen in sample 0: from the camera plane's point there.
    const gz::Gizmo_Camera& cam = gz::gizmo_camera;
    const std::array<double, 4> clip = xform(gz::jittered_view_projection(0, 800, 600), m.position);
    const double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    Vec3 origin = cam.position;
    for (size_t k = 0; k < 3; ++k)
        origin[k] += cam.right[k] * nx * cam.screen_scale[0] * 20 + cam.up[k] * ny * cam.screen_scale[1] * 20;
    const Vec3 sight = unit(sub(m.position, origin));
    EXPECT_GT(dot(sight, cam.forward), 0.9999) << "along the view";
    const std::vector<float> eye = stored(p, 12, 3);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(eye[k], m.position[k] - 20 * sight[k], 1e-4) << k;
    int ortho;
    std::memcpy(&ortho, stored(p, 18, 1).data(), 4);
    EXPECT_EQ(ortho, 1);
    for (size_t u = 0; u < 21; ++u) {
        const size_t n = u == 4 || u == 18 ? 0 : u == 5 ? 4 : u == 6 ? 2 : u >= 12 && u <= 16 ? 3 : u == 17 || u >= 19 ? 1 : 16;
        for (float v : stored(p, u, n)) EXPECT_TRUE(std::isfinite(v)) << names[u];
    }
    flush();
}

TEST_F(Gizmo_Render_Gl, ScaleUniformsReachTheProgramInDeclarationOrder) {
    start_module(32, 24);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    look({-8, -3, 4}, {0.5, 0, 0.25}, 800, 600, 70);
    gz::manip_mode = gz::Manip_Mode::Scale;
    gz::Manip m = item({0.5, 0, 0.25});
    m.scale = 0.5;
    m.orientation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    m.scale_ratio = {2, 1, 1};
    m.hover_x = m.dragging = true;
    gz::manip_items = {m};
    const char* names[] = {"u_PVM", "u_hover_mask", "u_gizmo_scale", "u_line_x", "u_line_y", "u_line_z",
                           "u_res", "u_M", "u_PV", "u_normals", "u_cam_pos", "u_cam_f"};
    for (i64 sample = 0; sample < 4; ++sample) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(manip({0, 0, 800, 600}, sample).draws.size(), 1u);
        qri::Program* p = program_of(s.gizmo_scale);
        ASSERT_EQ(p->uniforms.size(), 12u);
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(p->uniforms[i].name, names[i]);
        const Mat4 pv = gz::jittered_view_projection(sample, 800, 600);
        const Mat4 model = gz::scale_model_matrix(m);
        const std::vector<float> got_m = stored(p, 7, 16), got_pvm = stored(p, 0, 16);
        const Mat4 pvm = mul(pv, model);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(got_m[i], (float)model[i]) << i;
            EXPECT_EQ(got_pvm[i], (float)pvm[i]) << i;
        }
        EXPECT_NEAR(got_m[1], 0.5, 1e-6) << "the orientation turns x to y";
        EXPECT_EQ(stored(p, 2, 3), (std::vector<float>{2, 1, 1}));
        int mask;
        std::memcpy(&mask, stored(p, 1, 1).data(), 4);
        EXPECT_EQ(mask, 1 << 7);
        for (size_t axis = 0; axis < 3; ++axis) {
            const std::array<double, 4> line = gz::axis_guide_line(m, axis, pv, 800, 600);
            const std::vector<float> got = stored(p, 3 + axis, 4);
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], (float)line[i]) << names[3 + axis];
        }
        EXPECT_EQ(stored(p, 10, 3), (std::vector<float>{-8, -3, 4}));
    }
    flush();
}

// The rotate manipulator seen from (-8, -3, 4): each ring an ellipse whose near half faces the eye.
class Rotate_Pictures : public Gizmo_Render_Gl {
protected:
    static constexpr int W = 96, H = 96;

    void SetUp() override {
        Gizmo_Render_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_module(W, H);
        look({-8, -3, 4}, {0, 0, 0}, W, H);
        gz::gizmo_size = 0.3;
        gz::manip_mode = gz::Manip_Mode::Rotate;
        gz::manip_items = {item({0, 0, 0})};
        gz::update_gizmo_scale(1.0);
        s = gz::manip_items[0].scale;
    }

    std::vector<float> draw(const gz::Manip& m, const std::string& name) {
        gz::manip_items = {m};
        std::vector<float> img = frame(W, H);
        save(name, img, W, H);
        return img;
    }

    // The point of the ring about `axis` nearest to the eye, and the opposite one.
    Vec3 near_point(int axis, double sign = 1) const {
        Vec3 e = unit({-8, -3, 4});
        e[(size_t)axis] = 0;
        return scaled(unit(e), sign * s);
    }
    std::array<float, 4> at_world(const std::vector<float>& img, Vec3 p) const { return at(img, W, pixel_of(p, W, H)); }
    // A point of the sector plane of `m` at `angle`, `radius` of the ring.
    Vec3 sector_point(const gz::Manip& m, double angle, double radius) const {
        const gz::Rotate_Frame f = gz::rotate_frame(m, gz::view_projection);
        const std::array<double, 4> p = xform(f.sector, {radius * std::cos(angle), radius * std::sin(angle), 0});
        return {p[0], p[1], p[2]};
    }

    double s = 0;
};

void expect_dominant(std::array<float, 4> c, int channel, const char* what) {
    for (int k = 0; k < 3; ++k) {
        if (k == channel) continue;
        EXPECT_GT(c[(size_t)channel], 2.5f * c[(size_t)k] + 0.03f) << what << " channel " << k;
    }
}

TEST_F(Rotate_Pictures, RingsOutlineAndSphereDisc) {
    gz::Manip m = item({0, 0, 0});
    m.scale = s;
    const std::vector<float> img = draw(m, "gizmo_rotate");
    // The near half of each ring in its colour, the far half cut at the silhouette plane.
    expect_dominant(at_world(img, near_point(0)), 0, "X ring");
    expect_dominant(at_world(img, near_point(1)), 1, "Y ring");
    expect_dominant(at_world(img, near_point(2)), 2, "Z ring");
    for (int axis = 0; axis < 3; ++axis) {
        const std::array<float, 4> far = at_world(img, near_point(axis, -1));
        EXPECT_LT(far[(size_t)axis], 0.1f) << "far half of ring " << axis;
    }
    // The sphere disc: dark grey at 0.3 over the centre, one layer although its proxy cube has a front and
    // a back face there; nothing outside the sphere.
    const std::array<float, 4> centre = at_world(img, {0, 0, 0});
    EXPECT_NEAR(centre[3], 0.3f, 0.01f);
    EXPECT_NEAR(centre[0], std::pow(0.1f, 2.2f) * 0.3f, 2e-3f);
    EXPECT_EQ(at_world(img, scaled(unit({0, 1, 1}), 1.6 * s))[3], 0.0f);
    // The outline: dark, over the disc's edge.
    const gz::Rotate_Frame f = gz::rotate_frame(m, gz::view_projection);
    const std::array<double, 4> o = xform(f.whole, {std::cos(2.4), std::sin(2.4), 0});
    const std::array<float, 4> outline = at_world(img, {o[0], o[1], o[2]});
    EXPECT_GT(outline[3], 0.3f);
    EXPECT_LT(std::max({outline[0], outline[1], outline[2]}), 0.03f);

    // Hovering the ring about X turns it white.
    m.hover_x = true;
    const std::vector<float> hovered = draw(m, "gizmo_rotate_hover_x");
    const std::array<float, 4> white = at_world(hovered, near_point(0));
    for (int k = 0; k < 3; ++k) EXPECT_GT(white[(size_t)k], 0.8f) << k;
    expect_dominant(at_world(hovered, near_point(2)), 2, "Z ring while X is hovered");
}

TEST_F(Rotate_Pictures, ADragShowsOnlyTheDraggedRingItsSectorArrowsAndAxis) {
    gz::Manip m = item({0, 0, 0});
    m.scale = s;
    m.hover_x = m.dragging = true;
    m.rotate_start_angle = 0.3;
    m.rotate_angle = 1.2;
    const std::vector<float> img = draw(m, "gizmo_rotate_drag_x");
    // The sector quad comes in both windings but covers the wedge once, at 0.5.
    const std::array<float, 4> inside = at_world(img, sector_point(m, 0.9, 0.6));
    EXPECT_NEAR(inside[3], 0.5f, 0.02f) << "one layer of 0.5";
    expect_dominant(inside, 0, "sector");
    EXPECT_EQ(at_world(img, sector_point(m, 0.9 + M_PI, 0.6))[3], 0.0f) << "outside the sector, no disc";
    expect_dominant(at_world(img, near_point(0)), 0, "the dragged ring");
    EXPECT_LT(at_world(img, near_point(2))[2], 0.05f) << "no Z ring";
    EXPECT_LT(at_world(img, near_point(1))[1], 0.05f) << "no Y ring";
    const std::array<float, 4> axis = at_world(img, {1.6 * s, 0, 0});
    EXPECT_GT(axis[3], 0.3f) << "the X axis line";
    expect_dominant(axis, 0, "axis line");

    // More than a full turn: no part of the disc is transparent; 0.75 inside the last wedge and 0.5 outside
    // (every full turn adds a layer); the two inside points lie either side of the axis line.
    m.rotate_angle = 2 * M_PI + 1.0;
    const std::vector<float> turn = draw(m, "gizmo_rotate_full_turn");
    EXPECT_NEAR(at_world(turn, sector_point(m, 0.45, 0.8))[3], 0.75f, 0.02f);
    EXPECT_NEAR(at_world(turn, sector_point(m, 1.15, 0.8))[3], 0.75f, 0.02f);
    EXPECT_NEAR(at_world(turn, sector_point(m, 0.8 + M_PI, 0.6))[3], 0.5f, 0.02f);
}

TEST_F(Rotate_Pictures, CameraItemHidesTheRingAboutYAndTheTwoDItemHasOnlyTheRingAboutZ) {
    const std::vector<float> camera = draw(item({0, 0, 0}, gz::Manip_Kind::Camera), "gizmo_rotate_camera");
    EXPECT_LT(at_world(camera, near_point(1))[1], 0.05f) << "no Y ring";
    expect_dominant(at_world(camera, near_point(0)), 0, "X ring");
    expect_dominant(at_world(camera, near_point(2)), 2, "Z ring");

    const std::vector<float> flat = draw(item({0, 0, 0}, gz::Manip_Kind::Rotate_2D), "gizmo_rotate_2d");
    EXPECT_LT(at_world(flat, near_point(0))[0], 0.05f) << "no X ring";
    EXPECT_LT(at_world(flat, near_point(1))[1], 0.05f) << "no Y ring";
    expect_dominant(at_world(flat, near_point(2)), 2, "Z ring");
}

TEST_F(Gizmo_Render_Gl, ScaleManipulatorCubesCentreBoxPlanesAndStretchedBars) {
    constexpr int W = 96, H = 96;
    start_module(W, H);
    look({-8, -3, 4}, {0, 0, 0}, W, H);
    gz::gizmo_size = 0.3;
    gz::manip_mode = gz::Manip_Mode::Scale;
    gz::Manip m = item({0, 0, 0});
    m.scale_ratio = {1, 1, 1};
    gz::manip_items = {m};
    gz::update_gizmo_scale(1.0);
    const double s = gz::manip_items[0].scale;
    auto at_world = [&](const std::vector<float>& img, Vec3 p) { return at(img, W, pixel_of(p, W, H)); };
    const float red[3] = {1.0f, std::pow(45 / 255.0f, 2.2f), std::pow(70 / 255.0f, 2.2f)};
    const float green[3] = {std::pow(28 / 255.0f, 2.2f), std::pow(170 / 255.0f, 2.2f), std::pow(2 / 255.0f, 2.2f)};
    auto expect_colour = [](std::array<float, 4> got, const float* want, const char* what) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[(size_t)c], want[c], 3e-3) << what << " channel " << c;
        EXPECT_NEAR(got[3], 1.0f, 1e-3) << what;
    };

    const std::vector<float> img = frame(W, H);
    save("gizmo_scale", img, W, H);
    expect_colour(at_world(img, {s, 0, 0}), red, "X end cube");
    expect_colour(at_world(img, {0, s, 0}), green, "Y end cube");
    // The centre box: 0.88 grey at 0.3, one layer although the box has a front and a back face there.
    const std::array<float, 4> box = at_world(img, scaled({-1, -1, -1}, 0.08 * s));
    EXPECT_NEAR(box[3], 0.3f, 0.01f);
    EXPECT_NEAR(box[0], std::pow(0.88f, 2.2f) * 0.3f, 0.01f);
    EXPECT_NEAR(box[0], box[2], 1e-3f);
    // A plane handle in the plane x = 0, red and translucent.
    bool plane = false;
    const std::array<double, 2> c = pixel_of({0, 0.37 * s, 0.37 * s}, W, H);
    for (int dy = -4; dy <= 4 && !plane; ++dy)
        for (int dx = -4; dx <= 4 && !plane; ++dx) {
            const std::array<float, 4> p = at(img, W, {c[0] + dx, c[1] + dy});
            plane = p[3] > 0.1f && p[3] < 0.5f && p[0] > 4 * p[1] && p[0] > 4 * p[2];
        }
    EXPECT_TRUE(plane);

    gz::manip_items[0].hover_x = true;
    const std::vector<float> hovered = frame(W, H);
    save("gizmo_scale_hover_x", hovered, W, H);
    const float white[3] = {1, 1, 1};
    expect_colour(at_world(hovered, {s, 0, 0}), white, "hovered X end cube");
    expect_colour(at_world(hovered, {0, s, 0}), green, "Y end cube while X is hovered");
}

// During a drag about Y the bars show, the X bar stretched to twice its length by the ratio (2, 1, 1);
// nothing else lies along the X axis then.
TEST_F(Gizmo_Render_Gl, ScaleDragStretchesTheBarsByTheRatio) {
    constexpr int W = 160, H = 64;
    start_module(W, H);
    look({0, -10, 0}, {0, 0, 0}, W, H);
    gz::gizmo_size = 1.0;
    gz::manip_mode = gz::Manip_Mode::Scale;
    // The item near the left edge, its X axis along the middle of pixel row 32.
    gz::Manip m = item({-4.3, 0, 0.5 / (32 * (160.0 / 64) / (10 * std::tan(M_PI / 6)))});
    m.hover_y = m.dragging = true;
    m.scale_ratio = {1, 1, 1};
    gz::manip_items = {m};
    gz::update_gizmo_scale(1.0);
    const double s = gz::manip_items[0].scale;
    const Vec3 along = {m.position[0] + 1.0 * s, m.position[1], m.position[2]};
    const Vec3 short_bar = {m.position[0] + 0.5 * s, m.position[1], m.position[2]};

    const std::vector<float> plain = frame(W, H);
    save("gizmo_scale_drag_ratio_1", plain, W, H);
    EXPECT_GT(at(plain, W, pixel_of(short_bar, W, H))[3], 0.5f) << "the bar";
    EXPECT_EQ(at(plain, W, pixel_of(along, W, H))[3], 0.0f) << "beyond the bar's end";

    gz::manip_items[0].scale_ratio = {2, 1, 1};
    const std::vector<float> stretched = frame(W, H);
    save("gizmo_scale_drag_ratio_2", stretched, W, H);
    const std::array<float, 4> bar = at(stretched, W, pixel_of(along, W, H));
    EXPECT_GT(bar[3], 0.5f) << "the stretched bar";
    expect_dominant(bar, 0, "X bar");
}

}  // namespace
