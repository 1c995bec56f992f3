// The first pictures of the interface: windows, a modal dimmer, scrolled panels and labels built with the
// toolkit, rendered through the "gl" back end (Mesa llvmpipe here) into a 256 x 256 offscreen target,
// read back, saved as PNG under <build>/test_output/ui_window for review and sampled at a few pixels.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/renderer/renderer.h"
#include "qui/window.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"

namespace {

using namespace qui;

// The hidden window, the colour texture, the UI's window size and the read-back all use this one
// side length, so a UI coordinate in a test is also the pixel coordinate it samples.
constexpr int SIZE = 256;
constexpr std::array<f32, 4> clear_color{0.25f, 0.35f, 0.45f, 1.0f};

// One instance serves the whole suite, because the suite set-up and tear-down are static and the
// GL callback gets no user pointer. A missing display goes into skip_reason, while a fault found
// after that goes into failure_reason, and SetUp treats the two differently.
struct Gl_Ui_State {
    std::string skip_reason, failure_reason;
    bool video_started = false;
    SDL_Window* window = nullptr;
    qts::Context tasks;
    bool tasks_started = false;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    Context* ctx = nullptr;
    Icon_Textures textures;
    GLuint fbo = 0, color = 0;
    std::vector<std::string> errors;
    // Seconds as the UI context sees them. Tests move this by hand and it stands still in between,
    // so a fade is at a known point whatever the speed of the machine. It runs on from test to
    // test and is only increased.
    f64 time = 50.0;
};

Gl_Ui_State state;

// Keeps only errors raised by API calls; driver notes and performance hints are dropped. Nothing
// is reported here, since TearDown turns the collected texts into failures of the running test.
void APIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length, const GLchar* message,
                               const void*) {
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    // A negative length is taken to mean a null-terminated message; otherwise exactly that many
    // characters are copied. The copy is needed because the driver owns the text only for the
    // duration of the call.
    state.errors.push_back("GL error " + std::to_string(id) + ": " +
                           (length >= 0 ? std::string(message, size_t(length)) : std::string(message)));
}

// The fixture builds the services, the renderer and the offscreen target once, and the tests share
// them. Window and panel state in the UI context therefore lives on from one test to the next,
// which is why the tests use their own window titles.
class Window_Gl : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Must come before SDL_Init, which would otherwise install SDL's own handlers for
        // interrupt and terminate signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            state.skip_reason = std::string("no display could be opened: ") + SDL_GetError();
            return;
        }
        state.video_started = true;
        // SDL reads these attributes when the window and its context are made, so they are set
        // first. Version 4.5 brings the glCreate* and glNamed* calls used below, and the debug
        // flag asks the driver to report errors to the callback.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
        state.window = SDL_CreateWindow("relvyn-window-gl-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, SIZE,
                                        SIZE, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!state.window) {
            state.failure_reason = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
            return;
        }
        state.tasks_started = qts::init(state.tasks, 2);
        state.files = &qio::global_context();
        state.files->mem_mount =
            qio::mount(state.files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        state.assets = new qam::Context();
        if (!state.tasks_started || !state.files->mem_mount ||
            !qam::start_up(state.assets, &state.tasks, state.files, qam::image_reader_rows(), qam::image_writer_rows())) {
            state.failure_reason = "the services did not start";
            return;
        }
        state.ctx = create_context(&state.tasks, state.files, state.assets, default_style());
        // The lambda captures nothing and reads the global, so a change to state.time is seen at
        // the next reading of the clock.
        state.ctx->clock = [](void*) { return state.time; };
        renderer::Backend_Options options;
        options.window = state.window;
        options.qts_ctx = &state.tasks;
        options.qio_ctx = state.files;
        options.qam_ctx = state.assets;
        options.backend = "gl";
        // No GL context is made in this function itself, so the direct GL calls further down
        // depend on this start having succeeded.
        if (!renderer::init(state.ctx->renderer, options)) {
            state.failure_reason = "the \"gl\" renderer did not start";
            return;
        }
        test_support::pin_loaded_libraries();
        state.ctx->renderer.font_library.atlas_width = 256;
        state.ctx->renderer.font_library.atlas_height = 256;
        state.ctx->io.window_size = {SIZE, SIZE};
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the faulty call, on the calling thread. The
        // error list then needs no lock and is complete when TearDown reads it.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(on_debug_message, nullptr);
        register_builtin_icons(*state.ctx);
        state.textures = bake_icons(*state.ctx);  // the atlas, the shadow and the fonts
        if (!state.textures.icons || !state.textures.shadow) {
            state.failure_reason = "the icon textures were not made";
            return;
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &state.color);
        glTextureStorage2D(state.color, 1, GL_RGBA8, SIZE, SIZE);
        glCreateFramebuffers(1, &state.fbo);
        glNamedFramebufferTexture(state.fbo, GL_COLOR_ATTACHMENT0, state.color, 0);
        // The last step, so no return is needed; SetUp reports the reason before a test can draw.
        if (glCheckNamedFramebufferStatus(state.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            state.failure_reason = "the offscreen framebuffer is incomplete";
    }

    // Also runs after a set-up that stopped halfway, so each step checks that its object exists.
    // The order matters: GL objects go while the renderer still has its context, then the
    // renderer, the window and SDL, and last the services, with assets ahead of the files and
    // tasks they were started with.
    static void TearDownTestSuite() {
        if (state.fbo) glDeleteFramebuffers(1, &state.fbo);
        if (state.color) glDeleteTextures(1, &state.color);
        if (state.ctx) {
            // A reference into the UI context, so destroy_context has to come after its last use.
            renderer::Renderer& r = state.ctx->renderer;
            if (r.ctx) glDebugMessageCallback(nullptr, nullptr);
            fini_context(*state.ctx);
            if (r.backend && state.textures.shadow) r.backend->texture_destroy(r.ctx, state.textures.shadow);
            if (r.backend && state.textures.icons) r.backend->texture_destroy(r.ctx, state.textures.icons);
            renderer::fini(r);
            destroy_context(state.ctx);
        }
        if (state.window) SDL_DestroyWindow(state.window);
        if (state.video_started) SDL_Quit();
        if (state.assets) {
            if (state.tasks_started) qam::fini(state.assets);
            delete state.assets;
        }
        if (state.files) {
            qio::fini(state.files);
            // The file context is the global one and is not deleted here, so its pointer to the
            // finished mount is cleared.
            state.files->mem_mount = nullptr;
        }
        if (state.tasks_started) qts::fini(state.tasks);
        core::free_all_temp();
        state.ctx = nullptr;
        state.assets = nullptr;
        state.files = nullptr;
        state.window = nullptr;
        state.textures = {};
        state.video_started = state.tasks_started = false;
        state.fbo = state.color = 0;
    }

protected:
    void SetUp() override {
        // After a skip or a fatal failure in SetUp, googletest does not run the test body, so
        // ctx() is not dereferenced while null.
        if (!state.skip_reason.empty()) GTEST_SKIP() << state.skip_reason;
        ASSERT_TRUE(state.failure_reason.empty()) << state.failure_reason;
        // Empties the list so that an error is charged to the test whose calls raised it.
        state.errors.clear();
    }
    void TearDown() override {
        for (const std::string& e : state.errors) ADD_FAILURE() << e;
        state.errors.clear();
    }

    static Context& ctx() { return *state.ctx; }

    // One UI frame rendered into the offscreen target, the body run in the root window (z -1000, covering
    // the target, no frame). The picture is read back and, when named, saved.
    static test_support::Rgba_Image frame(const std::string& picture, const std::function<void(Context&)>& body) {
        Context& c = ctx();
        renderer::Renderer& r = c.renderer;
        begin_ui_frame(c);
        renderer::reset_draw_list(*r.draw_list);
        glBindFramebuffer(GL_FRAMEBUFFER, state.fbo);
        EXPECT_TRUE(r.backend->begin(r.ctx, {SIZE, SIZE}, clear_color));
        // The textures are registered again in each frame, after begin and in this order. The
        // checks hold the returned ids to the fixed Texture_Id values; with the two swapped, icons
        // and shadows would sample the wrong image.
        EXPECT_EQ(r.backend->texture_reference(r.ctx, state.textures.icons).id, u32(Texture_Id::Icons));
        EXPECT_EQ(r.backend->texture_reference(r.ctx, state.textures.shadow).id, u32(Texture_Id::Shadow));
        const Widget_Opts root{Widget_Opt::No_Title,         Widget_Opt::No_Frame,       Widget_Opt::No_Shadow,
                               Widget_Opt::No_Content_Padding, Widget_Opt::No_Scrollbar_X, Widget_Opt::No_Scrollbar_Y};
        // Fetching the state ahead of begin_window puts the low z-index in place before the root
        // draws anything, the very first frame included.
        Window* w = get_window(c, "root");
        w->z_index = -1000;
        w->rect = {0, 0, SIZE, SIZE};
        if (begin_window(c, "root", {0, 0, SIZE, SIZE}, root)) {
            body(c);
            end_window(c);
        }
        // Windows are recorded in the order of the code but stacked by z-index, so the list has to
        // be sorted before the back end draws it.
        renderer::sort_draw_commands(*r.draw_list);
        EXPECT_TRUE(r.backend->end(r.ctx, r.draw_list));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, state.fbo);
        test_support::Rgba_Image image = test_support::read_framebuffer(SIZE, SIZE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        end_ui_frame(c);
        // The image is still saved and returned after this, so its pixels must not rest in
        // temporary memory.
        core::free_all_temp();
        // An empty name marks a warm-up frame, drawn only to move the UI state along.
        if (!picture.empty()) {
            EXPECT_TRUE(
                test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/ui_window"), picture, image));
        }
        return image;
    }
};

// A colour blended over another with alpha a (0..255), per channel.
std::array<int, 3> over(Color top, std::array<int, 3> under) {
    // For example, black with alpha 128 over a channel of 64 gives 64 * (1 - 128/255) = 31.9,
    // rounded to 32.
    const f64 a = top.a / 255.0;
    return {int(std::lround(top.r * a + under[0] * (1 - a))), int(std::lround(top.g * a + under[1] * (1 - a))),
            int(std::lround(top.b * a + under[2] * (1 - a)))};
}

// Compares red, green and blue but not alpha. The default tolerance leaves room for rounding in
// the blend and in the 8-bit target.
void expect_pixel(const test_support::Rgba_Image& img, int x, int y, std::array<int, 3> want, int tolerance = 3) {
    const auto got = img.at(x, y);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[usize(k)], want[usize(k)], tolerance) << "pixel " << x << "," << y << " channel " << k;
}

// Drops alpha, so it suits colours that are drawn opaque; for a translucent one use over().
std::array<int, 3> rgb(Color c) { return {c.r, c.g, c.b}; }
// 0.25, 0.35 and 0.45 times 255 are 63.75, 89.25 and 114.75, rounded. Change it together with
// clear_color.
const std::array<int, 3> clear_rgb{64, 89, 115};  // the clear colour in 8 bits

void labels(Context& c, int n) {
    for (int i = 0; i < n; ++i) {
        const std::string text = "Row " + std::to_string(i) + " of the list";
        draw_label(c, layout_next(c), text, c.style.color(Color_Id::Text), Font_Id::Font);
    }
}

TEST_F(Window_Gl, OverlappingWindowsWithTitlesAndShadows) {
    state.time += 10;
    auto body = [](Context& c) {
        if (begin_window(c, "Alpha", {16, 16, 150, 120})) {
            labels(c, 3);
            end_window(c);
        }
        if (begin_window(c, "Beta window title", {80, 96, 150, 120})) {
            labels(c, 3);
            end_window(c);
        }
    };
    // The first frame starts the windows' showing at the current time; only a later frame, with
    // the clock moved on, can show the shadow at full size.
    frame("", body);
    state.time += 0.5;  // the shadows have grown in
    const auto img = frame("overlapping_windows", body);
    const Style& s = ctx().style;
    // Beta spans x 80 to 230 and y 96 to 216, Alpha x 16 to 166 and y 16 to 136. This pixel lies
    // beyond the reach of both shadows as well.
    expect_pixel(img, 4, 250, clear_rgb);                                 // far from every window
    expect_pixel(img, 190, 100, rgb(s.color(Color_Id::Background2)));     // Beta's title bar, past its text
    expect_pixel(img, 60, 30, rgb(s.color(Color_Id::Background2)));       // Alpha's title bar... behind nothing
    expect_pixel(img, 220, 200, rgb(s.color(Color_Id::Background)));     // Beta's body
    // The shadow darkens the clear colour just below Beta.
    const auto below = img.at(150, 220);
    // Four pixels under Beta's bottom edge at 216. The margin of 2 keeps a mere rounding
    // difference from passing as a shadow.
    EXPECT_LT(below[0], clear_rgb[0] - 2);
}

TEST_F(Window_Gl, ModalWindowWithDimmer) {
    state.time += 10;
    auto body = [](Context& c) {
        if (begin_window(c, "Behind", {10, 10, 140, 100})) {
            labels(c, 2);
            end_window(c);
        }
        if (begin_window(c, "Modal dialog", {70, 80, 160, 110}, Widget_Opt::Modal)) {
            labels(c, 2);
            end_window(c);
        }
    };
    frame("", body);
    state.time += 0.3;  // the dimmer has faded in
    const auto img = frame("modal_window", body);
    const Style& s = ctx().style;
    const Color dim = s.color(Color_Id::Modal_Background);
    expect_pixel(img, 240, 10, over(dim, clear_rgb));                          // the clear colour, dimmed
    // Inside Behind, under its title bar and left of the modal window, which starts at x 70. It
    // shows that the dimmer covers other windows and not just the empty background.
    expect_pixel(img, 30, 60, over(dim, rgb(s.color(Color_Id::Background))));  // the window behind, dimmed
    expect_pixel(img, 200, 170, rgb(s.color(Color_Id::Background)));           // the modal window itself
}

TEST_F(Window_Gl, TailMarkerOnTheBottomEdge) {
    state.time += 10;
    auto body = [](Context& c) {
        // Without a shadow the pixels under the window keep the plain clear colour, which the
        // second sample relies on.
        if (begin_window(c, "Tailed", {60, 60, 120, 80}, {Widget_Opt::No_Shadow, Widget_Opt::Tail_Bottom})) end_window(c);
    };
    frame("", body);
    const auto img = frame("tail_bottom", body);
    // The marker is centred one pixel above the bottom edge, so its lower half shows below the window in
    // the window's background colour; beside it the clear colour.
    expect_pixel(img, 120, 142, rgb(ctx().style.color(Color_Id::Background)), 10);
    expect_pixel(img, 70, 142, clear_rgb);
}

TEST_F(Window_Gl, PanelsScrolledBothWaysInBothLooks) {
    state.time += 10;
    // Filled by the body on each frame, so the entries are null until the first frame has run.
    Panel* panels[2] = {};
    auto body = [&](Context& c) {
        const Widget_Opts looks[2] = {{}, Widget_Opt::Alt_Scrollbars};
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "plain" : "thin";
            const u64 id = get_id(c, name);
            Panel* p = get_panel_by_id(c, id);
            panels[i] = p;
            // The panels start at x 8 and 132, each 116 wide, which leaves a gap of 8 between
            // them.
            begin_panel_raw(c, p, id, {8 + i * 124, 8, 116, 240}, looks[i]);
            // A row 400 wide in a panel of 116, and 30 rows of 22 in a height of 240, overflow
            // both ways, so both scrollbars are needed.
            layout_row(c, {Unit(-400)}, {Unit(22)}, true);
            labels(c, 30);
            end_panel(c);
        }
    };
    frame("", body);
    for (Panel* p : panels) p->scroll_target = {120, 200};
    // The clock stands still in this loop, so the easing has to advance by frames and not by
    // elapsed time. The exact comparison after it requires that the scroll settles on the target.
    for (int i = 0; i < 30; ++i) frame("", body);  // smoothed to the target
    for (Panel* p : panels) {
        EXPECT_EQ(p->scroll, (Int2{120, 200}));
    }
    const auto img = frame("scrolled_panels", body);
    const Style& s = ctx().style;
    // The plain look's thumbs, sampled at their middles from the scrollbar rects.
    Panel& plain = *panels[0];
    // The panel's rect less 17 on each axis for the scrollbars, leaving a body of 99 x 223.
    const Rect R{8, 8, 116 - 17, 240 - 17};
    // The content with its padding of 24 on each side. Content less body is the furthest scroll,
    // passed below as the range for each bar: at a content width of 400 that is 448 - 99 = 349.
    const Int2 C{plain.content_size[0] + 48, plain.content_size[1] + 48};
    const Scrollbar_Rects v = get_scrollbar_rects(ctx(), plain, C[1] - R.h, R, C, true, {});
    const Scrollbar_Rects h = get_scrollbar_rects(ctx(), plain, C[0] - R.w, R, C, false, {});
    expect_pixel(img, v.thumb.x + v.thumb.w / 2, v.thumb.y + v.thumb.h / 2, rgb(s.color(Color_Id::Widget)), 6);
    expect_pixel(img, h.thumb.x + h.thumb.w / 2, h.thumb.y + h.thumb.h / 2, rgb(s.color(Color_Id::Widget)), 6);
    expect_pixel(img, v.divider.x, v.divider.y + 100, rgb(s.color(Color_Id::Divider)));
    expect_pixel(img, 250, 4, clear_rgb);
}

TEST_F(Window_Gl, ColumnOfLabelsInEveryAlignment) {
    state.time += 10;
    // Start and end offsets with the end left out: in "Grid and mesh search" they pick "Grid" and
    // "mesh".
    const Text_Range ranges[] = {{0, 4}, {9, 13}};
    auto body = [&](Context& c) {
        if (!begin_window(c, "Labels", {8, 8, 240, 240}, Widget_Opt::No_Close)) return;
        const Color text = c.style.color(Color_Id::Text);
        draw_label(c, layout_next(c), "Left aligned", text, Font_Id::Font);
        draw_label(c, layout_next(c), "Centred", text, Font_Id::Font, Widget_Opt::Text_Align_Center);
        draw_label(c, layout_next(c), "Right aligned", text, Font_Id::Font, Widget_Opt::Text_Align_Right);
        draw_label(c, layout_next(c), "A very long label that is shortened with dots at the end", text, Font_Id::Font);
        draw_label(c, layout_next(c), "Disabled label", text, Font_Id::Font, Widget_Opt::No_Interact);
        draw_highlighted_label(c, layout_next(c), "Grid and mesh search", ranges);
        draw_text_icon_label(c, 0, layout_next(c), "With an icon", "close", text, Font_Id::Font);
        end_window(c);
    };
    frame("", body);
    state.time += 0.5;
    const auto img = frame("label_column", body);
    // Some text pixels are bright, and the highlighted run carries the highlight colour's blue.
    int bright = 0, blue = 0;
    // The window starts at y 8 and its title bar is 32 high, so counting from 40 leaves the
    // title's own bright pixels out.
    for (int y = 40; y < 248; ++y)
        for (int x = 8; x < 248; ++x) {
            const auto p = img.at(x, y);
            bright += p[0] > 150 && p[1] > 150;
            // The low red limit keeps ordinary light text, which is high in all channels, from
            // counting as highlight.
            blue += p[2] > 150 && p[0] < 110;
        }
    // Both counts are loose lower bounds, so small differences in glyph smoothing do not matter,
    // while missing text or a missing highlight does.
    EXPECT_GT(bright, 200);
    EXPECT_GT(blue, 20);
    expect_pixel(img, 200, 20, rgb(ctx().style.color(Color_Id::Background2)));  // title bar past its text
}

}  // namespace
