// The built-in icon set baked on the "gl" back end (Mesa llvmpipe here): the atlas texture as the GPU holds
// it, and a contact sheet of every icon at both scales, each tinted with its Normal colour, drawn through
// `draw_icon_state` tile by tile into a 256 x 256 framebuffer and compared with the atlas texel by texel.
// The atlas and the sheet are saved under <build>/test_output/icons for review.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/icons_builtin.h"
#include "qui/renderer/renderer.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;

// Side of the window and the framebuffer, and the step by which the sheet is drawn.
constexpr int TILE = 256;

struct Gl_Icons_State {
    // A skip reason means SDL's video did not start and the test is skipped; a failure reason
    // means a later step broke and the test fails.
    std::string skip_reason, failure_reason;
    bool video_started = false;
    SDL_Window* window = nullptr;
    qts::Context tasks;
    // Kept apart from `tasks`, which is a plain value and cannot show by being null whether it
    // needs shutting down.
    bool tasks_started = false;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    Context* ctx = nullptr;
    GLuint fbo = 0, color = 0;
    std::vector<std::string> errors;
};

Gl_Icons_State state;

void APIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length, const GLchar* message,
                               const void*) {
    // Lets through only errors raised by the GL API itself; performance hints and shader compiler
    // messages are dropped. A negative length means the message ends at its null character.
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    state.errors.push_back("GL error " + std::to_string(id) + ": " +
                           (length >= 0 ? std::string(message, size_t(length)) : std::string(message)));
}

class Icons_Gl : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Has to come before SDL_Init, which would otherwise install SDL's own handlers for
        // interrupt and terminate signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            state.skip_reason = std::string("no display could be opened: ") + SDL_GetError();
            return;
        }
        state.video_started = true;
        // These attributes take effect when the window and its GL context are created, so they
        // come first. Version 4.5 provides the glCreate* and glNamed* calls used below.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
        state.window = SDL_CreateWindow("relvyn-icons-gl-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, TILE, TILE,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!state.window) {
            state.failure_reason = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
            return;
        }
        state.tasks_started = qts::init(state.tasks, 2);
        state.files = &qio::global_context();
        state.files->mem_mount =
            qio::mount(state.files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        state.assets = new qam::Context();
        // The order of the tests matters: start_up runs only once the tasks are running and the
        // mount exists.
        if (!state.tasks_started || !state.files->mem_mount ||
            !qam::start_up(state.assets, &state.tasks, state.files, qam::image_reader_rows(), qam::image_writer_rows())) {
            state.failure_reason = "the services did not start";
            return;
        }
        state.ctx = create_context(&state.tasks, state.files, state.assets, default_style());
        renderer::Backend_Options options;
        options.window = state.window;
        options.qts_ctx = &state.tasks;
        options.qio_ctx = state.files;
        options.qam_ctx = state.assets;
        options.backend = "gl";
        // The direct GL calls further down need the GL context to be current, so they come after
        // this.
        if (!renderer::init(state.ctx->renderer, options)) {
            state.failure_reason = "the \"gl\" renderer did not start";
            return;
        }
        test_support::pin_loaded_libraries();
        state.ctx->renderer.font_library.atlas_width = 256;
        state.ctx->renderer.font_library.atlas_height = 256;
        state.ctx->io.window_size = {TILE, TILE};
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the failing GL call, on its thread.
        // `state.errors` therefore needs no lock and is complete when TearDown reads it.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(on_debug_message, nullptr);
        glCreateTextures(GL_TEXTURE_2D, 1, &state.color);
        // RGBA8 gives the same 8 bits per channel as the atlas read-back, so the two can be
        // compared number by number.
        glTextureStorage2D(state.color, 1, GL_RGBA8, TILE, TILE);
        glCreateFramebuffers(1, &state.fbo);
        glNamedFramebufferTexture(state.fbo, GL_COLOR_ATTACHMENT0, state.color, 0);
        if (glCheckNamedFramebufferStatus(state.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            state.failure_reason = "the offscreen framebuffer is incomplete";
    }

    static void TearDownTestSuite() {
        // GL objects go while the renderer still has its context; after renderer::fini these calls
        // could have none to work on.
        if (state.fbo) glDeleteFramebuffers(1, &state.fbo);
        if (state.color) glDeleteTextures(1, &state.color);
        if (state.ctx) {
            // Skipped when the renderer never got its ctx, as there may then be no GL to call.
            if (state.ctx->renderer.ctx) glDebugMessageCallback(nullptr, nullptr);
            fini_context(*state.ctx);
            renderer::fini(state.ctx->renderer);
            destroy_context(state.ctx);
        }
        if (state.window) SDL_DestroyWindow(state.window);
        if (state.video_started) SDL_Quit();
        if (state.assets) {
            if (state.tasks_started) qam::fini(state.assets);
            delete state.assets;
        }
        if (state.files) {
            // After the assets, which were started with this file context and the tasks; the tasks
            // go last.
            qio::fini(state.files);
            state.files->mem_mount = nullptr;
        }
        if (state.tasks_started) qts::fini(state.tasks);
        core::free_all_temp();
        // The state is global, so stale pointers would be taken for live ones if the suite were
        // set up again in the same process.
        state.ctx = nullptr;
        state.assets = nullptr;
        state.files = nullptr;
        state.window = nullptr;
        state.video_started = state.tasks_started = false;
        state.fbo = state.color = 0;
    }

protected:
    void SetUp() override {
        if (!state.skip_reason.empty()) GTEST_SKIP() << state.skip_reason;
        ASSERT_TRUE(state.failure_reason.empty()) << state.failure_reason;
        state.errors.clear();
    }
    void TearDown() override {
        // Turns each GL error into a failure of the test that caused it, even when its own checks
        // passed.
        for (const std::string& e : state.errors) ADD_FAILURE() << e;
        state.errors.clear();
    }
};

// One icon of the sheet: which set, which name, where.
struct Sheet_Item {
    f64 scale;
    std::string_view name;
    // In sheet pixels; the tile's origin is subtracted when the icon is drawn.
    Rect rect;
};

std::string output_folder() { return std::string(RELVYN_BINARY_DIR "/test_output/icons"); }

TEST_F(Icons_Gl, ContactSheetOfTheWholeSetMatchesTheAtlas) {
    Context& ctx = *state.ctx;
    renderer::Renderer& r = ctx.renderer;
    register_builtin_icons(ctx);
    const Icon_Textures textures = bake_icons(ctx);
    ASSERT_NE(textures.icons, nullptr);
    ASSERT_NE(textures.shadow, nullptr);

    // The atlas as the GPU holds it.
    const GLuint atlas_name = GLuint(r.backend->texture_handle(r.ctx, textures.icons));
    GLint aw = 0, ah = 0;
    glGetTextureLevelParameteriv(atlas_name, 0, GL_TEXTURE_WIDTH, &aw);
    glGetTextureLevelParameteriv(atlas_name, 0, GL_TEXTURE_HEIGHT, &ah);
    ASSERT_EQ(aw, 2049);
    // Two 12-pixel placeholders alone make an atlas 1 + 12 + 1 = 14 high, so a greater height
    // shows that real icons were packed.
    ASSERT_GT(ah, 14);
    test_support::Rgba_Image atlas{aw, ah, std::vector<u8>(usize(aw) * usize(ah) * 4)};
    // Rows must be read back without padding to fit the buffer: with an alignment of 8, a row of
    // 2049 * 4 = 8196 bytes would take 8200.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(atlas_name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(atlas.pixels.size()), atlas.pixels.data());
    EXPECT_TRUE(test_support::save_png(output_folder(), "atlas", atlas));
    GLint sw = 0, sh = 0;
    const GLuint shadow_name = GLuint(r.backend->texture_handle(r.ctx, textures.shadow));
    glGetTextureLevelParameteriv(shadow_name, 0, GL_TEXTURE_WIDTH, &sw);
    glGetTextureLevelParameteriv(shadow_name, 0, GL_TEXTURE_HEIGHT, &sh);
    EXPECT_EQ(sw, 65);
    EXPECT_EQ(sh, 62);

    // Lay the sheet out: every row at scale 1, then every row at scale 2.5 (its x250 picture, unscaled).
    constexpr i32 sheet_width = 4 * TILE, gap = 3;
    std::vector<Sheet_Item> items;
    i32 x = gap, y = gap, row_h = 0;
    for (f64 scale : {1.0, 2.5}) {
        ctx.style.scale = scale;
        for (const Builtin_Icon_Row& row : builtin_icon_rows()) {
            const Icon icon = get_icon(ctx, row.name);
            ASSERT_FALSE(icon.id.empty()) << row.name;
            // Wraps when the icon and its right gap do not fit: at x 980 a 45-wide icon needs 980
            // + 45 + 3 = 1028, over 1024, so it moves to x 3. `y` must advance before `row_h` is
            // cleared.
            if (x + icon.size[0] + gap > sheet_width) x = gap, y += row_h + gap, row_h = 0;
            items.push_back({scale, row.name, {x, y, icon.size[0], icon.size[1]}});
            x += icon.size[0] + gap;
            row_h = std::max(row_h, icon.size[1]);
        }
        x = gap, y += row_h + 4 * gap, row_h = 0;
    }
    // Rounds up to whole tiles, so that every tile copied back lies inside the sheet: y 600 gives
    // 855 / 256 = 3 tiles, or 768.
    const i32 sheet_height = (y + TILE - 1) / TILE * TILE;
    const Color background = ctx.style.color(Color_Id::Background);
    test_support::Rgba_Image sheet{sheet_width, sheet_height, std::vector<u8>(usize(sheet_width) * usize(sheet_height) * 4)};

    // Draw it tile by tile: each frame references the atlas and then the shadow first, as the platform does.
    for (i32 ty = 0; ty < sheet_height; ty += TILE) {
        for (i32 tx = 0; tx < sheet_width; tx += TILE) {
            begin_ui_frame(ctx);
            renderer::reset_draw_list(*r.draw_list);
            // Bound before the back end begins, so that the frame goes to the offscreen texture
            // and not to the hidden window.
            glBindFramebuffer(GL_FRAMEBUFFER, state.fbo);
            ASSERT_TRUE(r.backend->begin(r.ctx, {TILE, TILE},
                                         {background.r / 255.f, background.g / 255.f, background.b / 255.f, 1}));
            // Ids follow the order of these two calls, and icon quads carry the fixed Icons id, so
            // swapping the calls would make icons sample the shadow.
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.icons).id, u32(Texture_Id::Icons));
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.shadow).id, u32(Texture_Id::Shadow));
            // The window (and so its clip rect, whose edge is smoothed) reaches past the framebuffer, so icons
            // that cross a tile's edge are cut by the framebuffer alone.
            ASSERT_TRUE(test_support::begin_test_window(ctx, "sheet", {-TILE, -TILE, 3 * TILE, 3 * TILE}));
            for (const Sheet_Item& item : items) {
                const Rect& a = item.rect;
                // Skips icons wholly outside the tile. One that crosses an edge is drawn in both
                // tiles: at x 250 and 20 wide, it is drawn at 250 in the first and at -6 in the
                // second.
                if (a.x + a.w <= tx || a.x >= tx + TILE || a.y + a.h <= ty || a.y >= ty + TILE) continue;
                // The lookup by name picks the set and size from the current scale, so it must
                // match the one used for the layout. The rect then equals the icon's size,
                // centring adds no offset, and one texel covers one pixel.
                ctx.style.scale = item.scale;
                draw_icon_state(ctx, {a.x - tx, a.y - ty, a.w, a.h}, item.name, Icon_State::Normal);
            }
            test_support::end_test_window(ctx);
            renderer::sort_draw_commands(*r.draw_list);
            ASSERT_TRUE(r.backend->end(r.ctx, r.draw_list));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, state.fbo);
            const test_support::Rgba_Image tile = test_support::read_framebuffer(TILE, TILE);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            end_ui_frame(ctx);
            for (i32 row = 0; row < TILE; ++row)
                std::copy_n(&tile.pixels[usize(row) * TILE * 4], TILE * 4,
                            &sheet.pixels[(usize(ty + row) * sheet_width + usize(tx)) * 4]);
        }
    }
    EXPECT_TRUE(test_support::save_png(output_folder(), "contact_sheet", sheet));

    // Every pixel of every icon: the atlas texel times the tint, blended over the background.
    i64 compared = 0, mismatched = 0;
    std::string first_mismatch;
    for (const Sheet_Item& item : items) {
        ctx.style.scale = item.scale;
        const Icon icon = get_icon(ctx, item.name);
        // Slot 0 is the Normal tint, the state the sheet was drawn with.
        const Color tint = ctx.style.color(ctx.icons.colors.at(item.name)[0]);
        for (i32 py = 0; py < icon.size[1]; ++py)
            for (i32 px = 0; px < icon.size[0]; ++px) {
                const auto texel = atlas.at(icon.offset[0] + px, icon.offset[1] + py);
                const auto got = sheet.at(item.rect.x + px, item.rect.y + py);
                const f64 a = texel[3] / 255.0 * tint.a / 255.0;
                const u8 tints[3] = {tint.r, tint.g, tint.b};
                const u8 bg[3] = {background.r, background.g, background.b};
                for (int k = 0; k < 3; ++k) {
                    // Worked in 0 to 255: a white texel of alpha 128 with an opaque tint of 200
                    // over a background of 40 has a = 0.502, giving 100.4 + 19.9 = 120.3.
                    const f64 expected = texel[k] / 255.0 * tints[k] / 255.0 * a * 255.0 + bg[k] * (1 - a);
                    ++compared;
                    // Three steps of slack absorb rounding in the blend and in 8-bit storage.
                    if (std::abs(got[k] - expected) > 3) {
                        // Every mismatch is counted, but only the first five are described, to
                        // keep the failure message short.
                        if (mismatched++ < 5)
                            first_mismatch += std::string(item.name) + " at " + std::to_string(px) + "," + std::to_string(py) +
                                              " of " + std::to_string(item.rect.x) + "," + std::to_string(item.rect.y) +
                                              " got " + std::to_string(got[k]) + " expected " + std::to_string(expected) +
                                              " texel a " + std::to_string(texel[3]) + "; ";
                    }
                }
            }
    }
    // Three channels are counted per pixel, so this asks for over a million pixels and keeps an
    // empty or tiny sheet from passing.
    EXPECT_GT(compared, 3 * 1'000'000);
    EXPECT_EQ(mismatched, 0) << "first: " << first_mismatch;

    // The icons are not all blank: some pixels differ from the background.
    i64 drawn = 0;
    for (i32 i = 0; i < sheet_width * sheet_height; ++i)
        drawn += sheet.pixels[usize(i) * 4] != background.r || sheet.pixels[usize(i) * 4 + 1] != background.g;
    EXPECT_GT(drawn, 100'000);

    // The textures from bake_icons are released here, while the renderer is still running; the
    // suite's teardown does not hold their handles.
    r.backend->texture_destroy(r.ctx, textures.shadow);
    r.backend->texture_destroy(r.ctx, textures.icons);
}

}  // namespace
