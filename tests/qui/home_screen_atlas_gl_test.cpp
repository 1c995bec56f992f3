// The thumbnail atlas on llvmpipe: a flipbook sheet of 4 x 2 frames of eight colours (each frame a top
// and a bottom half), frame 6 inserted: the blit copies column 2, row 1 into the atlas's first cell, top
// half on top (the atlas texture read back and saved as PNG), and the draw list gets the cell's texture
// coordinates and the tint. Frames the atlas cannot take draw nothing.
#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include "qio/qio.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/home_screen/atlas.h"
#include "qui/home_screen/home_screen.h"
#include "qui/layout.h"
#include "qui/renderer/backend_qri.h"
#include "qui/renderer/renderer.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"
#include "support/draw_list_decoder.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"

namespace {

namespace hs = qui::home_screen;
using namespace qui::renderer;

constexpr int ATLAS = 64;
constexpr int FRAME = 8;

// Frame i: top half colour i, bottom half the same at half brightness.
std::array<u8, 4> frame_color(int i, bool bottom) {
    const u8 c[8][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                        {255, 0, 255}, {0, 255, 255}, {255, 128, 0}, {128, 0, 255}};
    const int d = bottom ? 2 : 1;
    return {u8(c[i][0] / d), u8(c[i][1] / d), u8(c[i][2] / d), 255};
}

class Atlas_Gl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qts::init(tasks, 1));
        vfs = &qio::global_context();
        if (!vfs->sys_mount) {
            auto [sys, ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
            ASSERT_TRUE(ok);
            vfs->sys_mount = sys;
            mounted_sys = true;
        }
        if (!vfs->mem_mount) {
            auto [mem, ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
            ASSERT_TRUE(ok);
            vfs->mem_mount = mem;
            mounted_mem = true;
        }
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        video = true;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("relvyn-atlas-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ui = qui::create_context(&tasks, vfs, nullptr, qui::default_style());
        Backend_Options o;
        o.window = window;
        o.qts_ctx = &tasks;
        o.qio_ctx = vfs;
        o.backend = "qri-gl";
        o.user = &q;
        ASSERT_TRUE(init(ui->renderer, o));
        test_support::pin_loaded_libraries();
        ui->window_stack.push_back(&test_window);
    }
    void TearDown() override {
        test_support::pin_loaded_libraries();
        if (ui) {
            ui->window_stack.clear();
            qui::fini_context(*ui);
            fini(ui->renderer);
            qui::destroy_context(ui);
        }
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
        // The mounts made here go with the test: the program's one file-system context is shared by every
        // test of the executable, and a later one that mounts "mem" itself cannot while this one stays.
        for (auto [made, mount] : {std::pair{mounted_mem, &vfs->mem_mount}, std::pair{mounted_sys, &vfs->sys_mount}}) {
            if (!made || !*mount) continue;
            {
                std::lock_guard guard(vfs->mount_mutex);
                qio::unmount_unlocked(vfs, *mount);
            }
            *mount = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
    }
    // One frame of the UI renderer around `record`.
    void frame(const std::function<void()>& record) {
        Renderer& r = ui->renderer;
        reset_draw_list(*r.draw_list);
        ASSERT_TRUE(r.backend->begin(r.ctx, {64, 64}, {0, 0, 0, 1}));
        record();
        decoded = test_support::decode_draw_list(*r.draw_list, test_support::Words::Recorded);
        sort_draw_commands(*r.draw_list);
        ASSERT_TRUE(r.backend->end(r.ctx, r.draw_list));
    }

    qts::Context tasks;
    qio::Context* vfs = nullptr;
    bool mounted_sys = false, mounted_mem = false;
    bool video = false;
    SDL_Window* window = nullptr;
    qri::Context q{};
    qui::Context* ui = nullptr;
    qui::Window test_window;
    test_support::Decoded_Frame decoded;
};

TEST_F(Atlas_Gl, FrameSixOfAFourByTwoSheetIsCopiedIntoItsCell) {
    hs::Atlas atlas;
    hs::atlas_create(&atlas, ui, ATLAS, ATLAS);
    ASSERT_NE(atlas.texture, nullptr);
    ASSERT_NE(atlas.target, nullptr);
    ASSERT_NE(atlas.program, nullptr) << "the built-in archive has no blit_subtarget";

    // The sheet: 4 columns, 2 rows of 8 x 8 frames, rows top to bottom.
    std::vector<u8> px(usize(4 * FRAME * 2 * FRAME * 4));
    for (int y = 0; y < 2 * FRAME; ++y)
        for (int x = 0; x < 4 * FRAME; ++x) {
            const int i = (y / FRAME) * 4 + x / FRAME;
            const std::array<u8, 4> c = frame_color(i, y % FRAME >= FRAME / 2);
            std::copy(c.begin(), c.end(), px.begin() + (y * 4 * FRAME + x) * 4);
        }
    Renderer& r = ui->renderer;
    qui::thumbnail::Thumbnail sheet;
    sheet.texture = r.backend->texture_create(r.ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "sheet",
                                              Image{4 * FRAME, 2 * FRAME, Channel_Kind::RGBA, px})
                        .texture;
    ASSERT_NE(sheet.texture, nullptr);
    sheet.width = 4 * FRAME;
    sheet.height = 2 * FRAME;
    sheet.columns = 4;
    sheet.rows = 2;
    sheet.frame_count = 8;

    // Frames until the blit program is built; then the insert records its draw and its rectangle.
    bool drawn = false;
    for (int i = 0; i < 2000 && !drawn; ++i) {
        frame([&] {
            hs::atlas_empty(&atlas.root, ATLAS, ATLAS);
            hs::atlas_insert(&atlas, {10, 12}, {20, 20}, &sheet, 6, 0.5);
        });
        drawn = !decoded.primitives.empty();
        if (i > 20 && !drawn) SDL_Delay(1);
    }
    ASSERT_TRUE(drawn);
    // The draw list: the cell (0, 0, 8, 8) of the 64 x 64 atlas at the destination, tinted white at 127.
    ASSERT_EQ(decoded.primitives.size(), 1u);
    const test_support::Decoded_Primitive& p = decoded.primitives[0];
    EXPECT_EQ(p.kind, Prim_Kind::Rect_Textured);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 12);
    EXPECT_EQ(p.w, 20);
    EXPECT_EQ(p.h, 20);
    EXPECT_FLOAT_EQ(p.uv0_x, 0);
    EXPECT_FLOAT_EQ(p.uv0_y, 0);
    EXPECT_FLOAT_EQ(p.uv1_x, 8.0f / 64);
    EXPECT_FLOAT_EQ(p.uv1_y, 8.0f / 64);
    EXPECT_EQ(p.color.a, 127);
    EXPECT_EQ(p.color.r, 255);

    // The atlas read back: frame 6 (column 2, row 1) in the cell, its top half in the cell's top rows.
    const GLuint name = GLuint(reinterpret_cast<qri::Texture*>(r.backend->texture_handle(r.ctx, atlas.texture))->handle);
    test_support::Rgba_Image image;
    image.width = ATLAS;
    image.height = ATLAS;
    image.pixels.resize(usize(ATLAS * ATLAS * 4));
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(image.pixels.size()), image.pixels.data());
    EXPECT_TRUE(test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/home_screen"), "atlas_frame_6", image));
    for (int y = 0; y < FRAME; ++y)
        for (int x = 0; x < FRAME; ++x) {
            const std::array<u8, 4> want = frame_color(6, y >= FRAME / 2);
            const u8* got = &image.pixels[usize((y * ATLAS + x) * 4)];
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[usize(c)], 2) << x << "," << y << " channel " << c;
        }

    // A frame larger than the atlas, or a sheet without pixels, draws nothing.
    qui::thumbnail::Thumbnail huge = sheet;
    huge.width = 4 * 100;
    huge.columns = 4;
    qui::thumbnail::Thumbnail empty = sheet;
    empty.width = 0;
    frame([&] {
        hs::atlas_empty(&atlas.root, ATLAS, ATLAS);
        hs::atlas_insert(&atlas, {0, 0}, {8, 8}, &huge, 0, 1.0);
        hs::atlas_insert(&atlas, {0, 0}, {8, 8}, &empty, 0, 1.0);
    });
    EXPECT_TRUE(decoded.primitives.empty());
    EXPECT_EQ(atlas.root.left, nullptr);

    r.backend->texture_destroy(r.ctx, sheet.texture);
    hs::atlas_destroy(&atlas);
}

// A card's thumbnail of 40 frames (8 x 5 frames of 4 x 4 pixels) at time index 9: frame 25 drawn at full
// opacity and frame 1 cross-faded over it at 1/16 (alpha 15), each from its own atlas cell, both covering
// the card's square; a still thumbnail draws its one frame.
TEST_F(Atlas_Gl, ACardsFlipbookCrossFadesTwoCellsOutOfTheAtlas) {
    hs::Home_Screen_Context c;
    hs::atlas_create(&c.atlas, ui, ATLAS, ATLAS);
    ASSERT_NE(c.atlas.program, nullptr);
    std::vector<u8> px(usize(32 * 20 * 4), 200);
    Renderer& r = ui->renderer;
    qui::thumbnail::Thumbnail sheet;
    sheet.texture = r.backend->texture_create(r.ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "sheet",
                                              Image{32, 20, Channel_Kind::RGBA, px})
                        .texture;
    ASSERT_NE(sheet.texture, nullptr);
    sheet.uploaded = true;
    sheet.width = 32;
    sheet.height = 20;
    sheet.columns = 8;
    sheet.rows = 5;
    sheet.frame_count = 40;
    sheet.frame_rate = 1;
    ui->current_time = 9.0;
    auto draw = [&] {
        frame([&] {
            hs::atlas_empty(&c.atlas.root, ATLAS, ATLAS);
            qui::push_clip_rect(*ui, {0, 0, 64, 64}, false);
            hs::draw_thumbnail(*ui, &c, &sheet, {0, 0, 20, 20}, 65'536, {});
            qui::pop_clip_rect(*ui);
        });
    };
    bool drawn = false;
    for (int i = 0; i < 2000 && !drawn; ++i) {
        draw();
        drawn = !decoded.primitives.empty();
        if (i > 20 && !drawn) SDL_Delay(1);
    }
    ASSERT_TRUE(drawn);
    std::vector<test_support::Decoded_Primitive> cells;
    for (const auto& p : decoded.primitives)
        if (p.kind == Prim_Kind::Rect_Textured) cells.push_back(p);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].color.a, 255);
    EXPECT_EQ(cells[1].color.a, 15);
    for (const auto& p : cells) {
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.w, 20);
        EXPECT_EQ(p.h, 20);
    }
    EXPECT_FALSE(cells[0].uv0_x == cells[1].uv0_x && cells[0].uv0_y == cells[1].uv0_y);  // two cells

    sheet.frame_count = 1;
    sheet.columns = 1;
    sheet.rows = 1;
    draw();
    int textured = 0;
    for (const auto& p : decoded.primitives) textured += p.kind == Prim_Kind::Rect_Textured;
    EXPECT_EQ(textured, 1);

    r.backend->texture_destroy(r.ctx, sheet.texture);
    hs::atlas_destroy(&c.atlas);
}

}  // namespace
