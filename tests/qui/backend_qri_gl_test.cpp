// One draw list (every primitive kind, clipping, text and three textures) drawn by the "gl" back end and
// by the render-interface back end on "qri-gl": the pictures agree within 2 levels per channel except
// where the error id is sampled (red in one, magenta in the other). The render interface's frame is read
// back from the window's back buffer by a back-end table that wraps its GL present. Both pictures are
// saved under <build>/test_output/ui_gl.
#include <gtest/gtest.h>
#include <unistd.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <string>

#include "qio/qio.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "qui/renderer/backend_qri.h"
#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"
#include "ui_gl_fixture.h"

namespace {

using namespace qui::renderer;
using qui_test::CANVAS;

// ---- Read-back of the render interface's frame ----------------------------------------------------------

bool capture_next = false;
test_support::Rgba_Image captured;
int presented = 0;

// Reads the back buffer just before the render interface presents it; GL state it touches is restored,
// since the render interface's back end mirrors it.
bool readback_present(void* state) {
    ++presented;
    if (capture_next) {
        GLint read_fb = 0, pack_buffer = 0, read_buffer = 0, alignment = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glGetIntegerv(GL_READ_BUFFER, &read_buffer);
        glReadBuffer(GL_BACK);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        captured = test_support::read_framebuffer(CANVAS, CANVAS);
        glReadBuffer(GLenum(read_buffer));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
        capture_next = false;
    }
    return qri::gl_backend.present(state);
}

int draws_submitted = 0;

// Counts the draws handed to the GL back end.
bool counting_submit(void* state, qri::Command_Buffer* buffer) {
    qri::walk_commands(*buffer, [](qri::Command_Header* h) {
        if (h->kind == qri::Command_Kind::DRAW) ++draws_submitted;
    });
    return qri::gl_backend.submit(state, buffer);
}

const qri::Backend readback_table = [] {
    qri::Backend b = qri::gl_backend;
    b.submit = counting_submit;
    b.present = readback_present;
    return b;
}();

const Backend qri_readback_backend = [] {
    Backend b = qri_backend;
    b.init = [](const Backend_Options& o) { return qri_backend_init_with(o, readback_table); };
    return b;
}();

// ---- The scene --------------------------------------------------------------------------------------------

u32 fw(f32 v) { return std::bit_cast<u32>(v); }

// Every primitive kind once or more. The three scene textures are referenced first (ids 2, 3, 4), then
// four plain ones (ids 5 to 8), so the glyph atlas gets id 9: all eight samplers of the render
// interface's technique are read.
void record_scene(Renderer& r, const std::array<Texture, 7>& textures, Font& font) {
    Draw_List& dl = *r.draw_list;
    std::array<Texture_Id, 7> ids{};
    for (usize i = 0; i < 7; ++i) ids[i] = r.backend->texture_reference(r.ctx, textures[i]).id;
    const Color white{255, 255, 255, 255};
    add_draw_command_on_change(dl, 0);
    // An opaque background of its own: the comparison does not depend on how each back end clears.
    add_rect(r, {14, 14, 28, 255}, {0, 0}, {f32(CANVAS), f32(CANVAS)});
    add_rect(r, {40, 60, 90, 255}, {2, 2}, {20, 10});
    add_rect_textured(r, ids[0], white, {24, 2}, {12, 12}, {0, 0}, {1, 1});
    add_rect_textured(r, ids[1], {255, 255, 255, 180}, {38, 2}, {12, 12}, {0, 0}, {1, 1});
    add_rect_textured(r, ids[2], white, {51, 2}, {12, 12}, {0.25f, 0.25f}, {0.75f, 0.75f});
    add_rect_textured(r, 1, white, {2, 14}, {8, 8}, {0, 0}, {1, 1});  // the error id
    add_rect_rounded(r, {200, 100, 50, 255}, Rounded_Corners::all(), {12, 14}, {20, 12}, 0.6f);
    add_rect_rounded_outline(r, {50, 200, 100, 255}, Rounded_Corners::all(), {34, 15}, {26, 14}, 0.5f, 2.0f);
    const u32 circle[] = {fw(8), fw(36), fw(2), fw(6), pack_color({220, 220, 60, 255})};
    record_quad(r, Prim_Kind::Circle, 0, circle);
    const u32 ring[] = {fw(24), fw(38), fw(5), fw(9), fw(0.5f)};
    record_quad(r, Prim_Kind::Color_Ring, 0, ring);
    add_dashed_line(r, {255, 255, 255, 255}, {36, 33}, {62, 33}, 2, 4, 2);
    add_line(r, {120, 200, 255, 255}, {36, 38}, {60, 46}, 2.0f);
    // A rounded clip: the rect inside is cut to it.
    push_draw_clip_rect(r, false, {2, 48}, {20, 14});
    add_rect(r, {255, 128, 0, 255}, {0, 44}, {30, 30});
    pop_draw_clip_rect(r);
    _internal_add_clip_rect_rounded(r, Rounded_Corners::all(), false, {24, 48}, {14, 14}, 1.0f);
    add_rect(r, {0, 160, 255, 255}, {20, 44}, {30, 30});
    pop_draw_clip_rect(r);
    // Per-vertex kinds: a flat triangle, a textured one and a hue ramp.
    add_draw_command_on_texture_change(dl, 0);
    for (auto [x, y] : {std::pair{40.0f, 48.0f}, std::pair{52.0f, 48.0f}, std::pair{46.0f, 56.0f}})
        qui_test::add_vertex_record(r, Prim_Kind::Vertex, {fw(x), fw(y), pack_color({255, 60, 160, 255})});
    for (auto [x, y, u, v] : {std::array<f32, 4>{52, 48, 0, 0}, std::array<f32, 4>{63, 48, 1, 0},
                              std::array<f32, 4>{58, 58, 0.5f, 1}})
        qui_test::add_vertex_record(r, Prim_Kind::Vertex_Textured,
                                    {fw(x), fw(y), fw(u), fw(v), pack_color(white), ids[0]});
    for (auto [x, y, h] : {std::array<f32, 3>{40, 58, 0.0f}, std::array<f32, 3>{52, 58, 0.6f},
                           std::array<f32, 3>{46, 63, 0.3f}})
        qui_test::add_vertex_record(r, Prim_Kind::Vertex_HSV, {fw(x), fw(y), fw(h), fw(1.0f), fw(1.0f), fw(1.0f)});
    for (usize i = 3; i < 7; ++i)
        add_rect_textured(r, ids[i], white, {f32(51 + 3 * (i - 3)), 60}, {3, 3}, {0, 0}, {1, 1});
    add_text(r, font, "Ab", {255, 255, 255, 255}, {3, 31});
    sort_draw_commands(dl);
}

// Three 4 x 4 textures: a quadrant pattern, a gradient and a checkerboard; then four of one colour each.
std::array<std::vector<u8>, 7> texture_pixels() {
    std::array<std::vector<u8>, 7> px;
    for (auto& p : px) p.resize(4 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            u8* a = &px[0][usize((y * 4 + x) * 4)];
            a[0] = x < 2 ? 255 : 0, a[1] = y < 2 ? 255 : 0, a[2] = (x ^ y) & 2 ? 255 : 64, a[3] = 255;
            u8* b = &px[1][usize((y * 4 + x) * 4)];
            b[0] = u8(x * 80), b[1] = u8(y * 80), b[2] = 200, b[3] = 255;
            u8* c = &px[2][usize((y * 4 + x) * 4)];
            const bool on = (x + y) % 2 == 0;
            c[0] = on ? 250 : 20, c[1] = on ? 250 : 20, c[2] = on ? 30 : 120, c[3] = 255;
            for (int k = 3; k < 7; ++k) {
                u8* d = &px[usize(k)][usize((y * 4 + x) * 4)];
                d[0] = u8(60 * k), d[1] = u8(255 - 40 * k), d[2] = u8(30 * k), d[3] = 255;
            }
        }
    }
    return px;
}

std::array<Texture, 7> make_textures(Renderer& r, std::array<std::vector<u8>, 7>& px) {
    std::array<Texture, 7> t{};
    for (usize i = 0; i < 7; ++i)
        t[i] = r.backend->texture_create(r.ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "scene",
                                         Image{4, 4, Channel_Kind::RGBA, px[i]})
                   .texture;
    return t;
}

std::string output_folder() { return std::string(RELVYN_BINARY_DIR "/test_output/ui_gl"); }

// ---- The fixture: SDL, a task system and the program's file system -----------------------------------

class Qri_Ui_Gl : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/relvyn-qui-qri-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/exe");
        ASSERT_TRUE(qts::init(tasks, 1));
        vfs = &qio::global_context();
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        vfs->sys_mount = sys;
        auto [mem, mem_ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::mem_operations, {});
        ASSERT_TRUE(mem_ok);
        vfs->mem_mount = mem;
        for (const char* name : {"home", "exe"}) {
            auto [m, ok] = qio::mount(vfs, name, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                                      qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE,
                                                                      folder + "/" + name));
            ASSERT_TRUE(ok) << name;
        }
        vfs->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder + "/exe";
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        video = true;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("relvyn-qui-qri-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, CANVAS,
                                  CANVAS, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        capture_next = false;
        presented = 0;
    }

    void TearDown() override {
        test_support::pin_loaded_libraries();
        stop_qri();
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
        if (vfs) qio::fini(vfs);
        qts::fini(tasks);
        core::free_all_temp();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // A renderer on the render-interface back end over the read-back table, with a small glyph atlas.
    bool start_qri() {
        Backend_Options o;
        o.window = window;
        o.qts_ctx = &tasks;
        o.qio_ctx = vfs;
        o.backend = "qri-gl";
        o.user = &q;
        rq.backend = &qri_readback_backend;
        rq.draw_list = create_draw_list(core::context().allocator);
        const Backend_Init_Result started = rq.backend->init(o);
        if (!started.ok) return false;
        rq.ctx = started.ctx;
        rq.options_user = o.user;
        test_support::pin_loaded_libraries();
        if (!init_font_library(rq, core::context().allocator)) return false;
        rq.font_library.atlas_width = 256;
        rq.font_library.atlas_height = 256;
        return true;
    }
    void stop_qri() {
        if (rq.backend) fini(rq);
    }
    Qri_Backend_Context& qc() { return *static_cast<Qri_Backend_Context*>(rq.ctx); }

    // One frame through the render-interface back end; its picture when `capture`.
    void qri_frame(const std::function<void()>& record, bool capture) {
        reset_draw_list(*rq.draw_list);
        ASSERT_TRUE(rq.backend->begin(rq.ctx, {CANVAS, CANVAS}, {0.05f, 0.05f, 0.1f, 1}));
        record();
        capture_next = capture;
        ASSERT_TRUE(rq.backend->end(rq.ctx, rq.draw_list));
    }
    // Frames until the UI program is built; the frame after that is drawn and read back.
    bool qri_picture(const std::function<void()>& record) {
        for (int i = 0; i < 2000; ++i) {
            const bool ready = qri::technique_program_evaluate(&q, *qc().program).ready;
            qri_frame(record, ready);
            if (ready) return !capture_next && !captured.pixels.empty();
            if (i > 20) SDL_Delay(1);
        }
        return false;
    }

    std::string folder;
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    bool video = false;
    SDL_Window* window = nullptr;
    qri::Context q{};
    Renderer rq;
};

TEST_F(Qri_Ui_Gl, TheSameDrawListDrawsTheSamePixelsAsTheGlBackEnd) {
    auto px = texture_pixels();

    // The render-interface back end.
    ASSERT_TRUE(start_qri());
    Font* qfont = font_init(rq, style_font_path, "Roboto-Medium.ttf", 12, embedded_font_file("Roboto-Medium.ttf"));
    ASSERT_NE(qfont, nullptr);
    const std::array<Texture, 7> qt = make_textures(rq, px);
    for (Texture t : qt) ASSERT_NE(t, nullptr);
    captured = {};
    ASSERT_TRUE(qri_picture([&] { record_scene(rq, qt, *qfont); }));
    const test_support::Rgba_Image qri_image = captured;
    // The words and records handed to the draw, kept to show the "gl" back end gets the same list.
    const std::vector<Vertex> qri_words(rq.draw_list->sorted_vertex_buffer.begin(),
                                        rq.draw_list->sorted_vertex_buffer.begin() + rq.draw_list->vertex_len);
    const std::vector<u8> qri_records(rq.draw_list->primitive_buffer.begin(),
                                      rq.draw_list->primitive_buffer.begin() + rq.draw_list->primitive_size);
    EXPECT_TRUE(test_support::save_png(output_folder(), "qri_gl_scene", qri_image));
    for (Texture t : qt) rq.backend->texture_destroy(rq.ctx, t);
    stop_qri();

    // The "gl" back end, drawing into an offscreen framebuffer of the same size.
    Renderer rg;
    Backend_Options o;
    o.window = window;
    o.backend = "gl";
    ASSERT_TRUE(init(rg, o));
    test_support::pin_loaded_libraries();
    rg.font_library.atlas_width = 256;
    rg.font_library.atlas_height = 256;
    Font* gfont = font_init(rg, style_font_path, "Roboto-Medium.ttf", 12, embedded_font_file("Roboto-Medium.ttf"));
    ASSERT_NE(gfont, nullptr);
    const std::array<Texture, 7> gt = make_textures(rg, px);
    GLuint fbo = 0, color = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, CANVAS, CANVAS);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
    reset_draw_list(*rg.draw_list);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    ASSERT_TRUE(rg.backend->begin(rg.ctx, {CANVAS, CANVAS}, {0.05f, 0.05f, 0.1f, 1}));
    record_scene(rg, gt, *gfont);
    EXPECT_EQ(std::vector<Vertex>(rg.draw_list->sorted_vertex_buffer.begin(),
                                  rg.draw_list->sorted_vertex_buffer.begin() + rg.draw_list->vertex_len),
              qri_words);
    const std::vector<u8> gl_records(rg.draw_list->primitive_buffer.begin(),
                                     rg.draw_list->primitive_buffer.begin() + rg.draw_list->primitive_size);
    ASSERT_EQ(gl_records.size(), qri_records.size());
    for (usize i = 0; i < gl_records.size(); ++i)
        if (gl_records[i] != qri_records[i]) {
            ADD_FAILURE() << "primitive byte " << i << ": gl " << int(gl_records[i]) << ", qri " << int(qri_records[i]);
            break;
        }
    ASSERT_TRUE(rg.backend->end(rg.ctx, rg.draw_list));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    const test_support::Rgba_Image gl_image = test_support::read_framebuffer(CANVAS, CANVAS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(test_support::save_png(output_folder(), "gl_scene", gl_image));
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color);
    for (Texture t : gt) rg.backend->texture_destroy(rg.ctx, t);
    fini(rg);

    // The pictures: the error quad (2, 14, 8 x 8) is red in one and magenta in the other; every other
    // pixel agrees within 2 levels per colour channel. (The window's back buffer may have no alpha.)
    int bad = 0, differing_background = 0;
    const std::array<int, 4> background = gl_image.at(0, 63);
    for (int y = 0; y < CANVAS; ++y) {
        for (int x = 0; x < CANVAS; ++x) {
            const std::array<int, 4> g = gl_image.at(x, y), s = qri_image.at(x, y);
            if (x >= 2 && x < 10 && y >= 14 && y < 22) {
                EXPECT_EQ((std::array<int, 3>{g[0], g[1], g[2]}), (std::array<int, 3>{255, 0, 0})) << x << "," << y;
                EXPECT_EQ((std::array<int, 3>{s[0], s[1], s[2]}), (std::array<int, 3>{255, 0, 255})) << x << "," << y;
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                if (std::abs(g[usize(ch)] - s[usize(ch)]) > 2) {
                    if (++bad <= 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": gl " << g[usize(ch)]
                                      << ", qri-gl " << s[usize(ch)];
                    break;
                }
            }
            if (g[0] != background[0] || g[1] != background[1] || g[2] != background[2]) ++differing_background;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(differing_background, 1500) << "the scene covers much of the canvas";
}

TEST_F(Qri_Ui_Gl, AFrameWhoseProgramIsStillBuildingIsPresentedWithoutTheUi) {
    ASSERT_TRUE(start_qri());
    const auto record = [&] { add_rect(rq, {255, 0, 0, 255}, {0, 0}, {64, 64}); sort_draw_commands(*rq.draw_list); };
    // The first frame starts the build of the UI program: it is presented, without the UI draw.
    captured = {};
    draws_submitted = 0;
    qri_frame(record, true);
    ASSERT_FALSE(captured.pixels.empty());
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(draws_submitted, 0);
    // Once built, the rect covers the frame.
    captured = {};
    ASSERT_TRUE(qri_picture(record));
    EXPECT_GE(draws_submitted, 1);
    const std::array<int, 4> r = captured.at(32, 32);
    EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(Qri_Ui_Gl, EveryFrameStartsFromTheClearColourAfterADrawnFrame) {
    ASSERT_TRUE(start_qri());
    // A drawn frame: red everywhere, green inside a clip rect.
    captured = {};
    ASSERT_TRUE(qri_picture([&] {
        add_rect(rq, {255, 0, 0, 255}, {0, 0}, {64, 64});
        push_draw_clip_rect(rq, false, {2, 2}, {4, 4});
        add_rect(rq, {0, 255, 0, 255}, {0, 0}, {64, 64});
        pop_draw_clip_rect(rq);
        sort_draw_commands(*rq.draw_list);
    }));
    EXPECT_EQ(captured.at(32, 32)[0], 255);
    // The next frame draws nothing: the whole window shows the clear colour (0.05, 0.05, 0.1).
    captured = {};
    qri_frame([] {}, true);
    ASSERT_FALSE(captured.pixels.empty());
    for (auto [x, y] : {std::pair{32, 32}, std::pair{3, 3}, std::pair{0, 63}}) {
        const std::array<int, 4> p = captured.at(x, y);
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{13, 13, 26})) << x << ", " << y;
    }
}

}  // namespace
