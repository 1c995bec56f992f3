#pragma once
// A headless UI toolkit for tests: a context with the real draw list and fonts over the "null" renderer
// back end, a clock the test sets, input applied event by event between frames, and a bare test window
// (a retained `Window` with its layout, clip rect, body panel and the window hover rule) in which widgets
// run until the real windows exist. Assertion reports of the toolkit are recorded instead of stopping.
//
//     test_support::Ui_Harness ui;
//     ui.move(20, 30);
//     ui.press();
//     ui.frame([&](qui::Context& ctx) { r = qui::update_control(ctx, id, rect); });
//     EXPECT_TRUE(r.has(qui::Widget_Result::Activated));
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "draw_list_decoder.h"
#include "framebuffer_png.h"
#include "qui/context.h"

namespace test_support {

// Begins a bare window: gets (or creates) the retained `Window` of the name, applies the window hover
// rule (the window becomes the pending hover window when the pointer is inside its rect and no window
// with a higher z-index claimed it; a `Modal` window always), pushes it on the window stack, starts a
// draw command at its z-index, pushes its rect as clip rect, its body panel (focus counter 2) and a
// layout over the rect. False (nothing pushed) when the window is not open.
bool begin_test_window(qui::Context& ctx, std::string_view name, qui::Rect rect, qui::Widget_Opts opts = {});
// Ends it: the panel's pending focus wraps around, then layout, panel, clip rect, id and window pop.
void end_test_window(qui::Context& ctx);

// Where frames go: the "null" back end (draw list only), or the "gl" back end on a hidden SDL window,
// each frame drawn into an offscreen target of the window size and read back as a picture.
enum class Harness_Backend { Null, Gl };

class Ui_Harness {
public:
    explicit Ui_Harness(qui::Int2 window_size = {800, 600}, bool load_fonts = true,
                        Harness_Backend backend = Harness_Backend::Null);
    ~Ui_Harness();
    Ui_Harness(const Ui_Harness&) = delete;
    Ui_Harness& operator=(const Ui_Harness&) = delete;

    qui::Context& ctx() { return *ctx_; }
    qui::renderer::Renderer& renderer() { return ctx_->renderer; }

    // The time the next frame starts at (seconds); `advance` moves it on.
    f64 time = 100.0;
    void advance(f64 seconds) { time += seconds; }

    // Input, applied at once (between frames). With `queued_input` set, the calls queue the events
    // instead, as the platform receives them (buttons at the pointer's last queued position, at the time
    // `time`; typed text and the wheel too, while drops and focus loss stay immediate), and each frame
    // first takes what it may of the queue (`qui::apply_queued_input`).
    bool queued_input = false;
    void move(i32 x, i32 y) {
        queued_pointer_ = {x, y};
        if (queued_input) return queue(qui::Input_Event_Kind::Move);
        qui::input_mouse_move(*ctx_, {x, y});
    }
    void press(qui::Mouse_Button b = qui::Mouse_Button::Left) {
        if (queued_input) return queue(qui::Input_Event_Kind::Press, b);
        qui::input_mouse_press(*ctx_, b);
    }
    void release(qui::Mouse_Button b = qui::Mouse_Button::Left) {
        if (queued_input) return queue(qui::Input_Event_Kind::Release, b);
        qui::input_mouse_release(*ctx_, b);
    }
    void key_press(qui::Key k) {
        if (queued_input) return queue(qui::Input_Event_Kind::Key_Press, {}, k);
        qui::input_key_press(*ctx_, k);
    }
    void key_release(qui::Key k) {
        if (queued_input) return queue(qui::Input_Event_Kind::Key_Release, {}, k);
        qui::input_key_release(*ctx_, k);
    }
    void tap(qui::Key k) {
        key_press(k);
        key_release(k);
    }
    void scroll(i32 x, i32 y) {
        if (!queued_input) return qui::input_scroll(*ctx_, x, y);
        qui::Input_Event e;
        e.kind = qui::Input_Event_Kind::Scroll;
        e.scroll = {x, y};
        e.time = time;
        qui::queue_input(*ctx_, std::move(e));
    }
    void type(std::string_view utf8) {
        if (!queued_input) return qui::input_text(*ctx_, utf8);
        qui::Input_Event e;
        e.kind = qui::Input_Event_Kind::Text;
        e.text = utf8;
        e.time = time;
        qui::queue_input(*ctx_, std::move(e));
    }
    void drop(std::string_view path) { qui::input_dropped_file(*ctx_, path); }
    void focus_lost() { qui::input_focus_lost(*ctx_); }

    // One frame: frame start, draw-list reset, the body, frame end. `frame` runs the body in the root
    // window `window_name` (`begin_window` at z -1000, its rect set to `window_rect` every frame, no title,
    // frame, padding or scrollbars); `raw_frame` runs it without a window.
    void raw_frame(const std::function<void(qui::Context&)>& body);
    void frame(const std::function<void(qui::Context&)>& body);
    std::string window_name = "test window";
    qui::Rect window_rect{0, 0, 800, 600};
    qui::Widget_Opts window_opts;
    static constexpr i32 root_z_index = -1000;

    // Input in time while frames of `frame_seconds` run, with `queued_input`: each event's `send` queues it
    // (with `move`, `press`, `key_press`, ...) at its own time, `at` seconds after the start, before the
    // first frame that starts after it, as the platform receives what happened during a frame. Frames run
    // until the queue is empty and `settle_seconds` have passed after the last event; returns the frames.
    struct Timed_Event {
        f64 at;
        std::function<void(Ui_Harness&)> send;
    };
    int run_timed(const std::vector<Timed_Event>& events, f64 frame_seconds, f64 settle_seconds,
                  const std::function<void(qui::Context&)>& body);

    // The id a label gets inside the test window (seeded with the window's id, as the widgets see it).
    u64 id(std::string_view label);

    // The draw list of the last frame, decoded (commands in recording order; with the "gl" back end the
    // frame was sorted for drawing, so in draw order).
    Decoded_Frame decode() const;

    // Every pointer warp asked for through `Io::set_mouse_pos`, in order; the callback answers
    // `pointer_warp_moves` (false: as a platform that could not move the pointer).
    std::vector<qui::Int2> pointer_warps;
    bool pointer_warp_moves = true;

    // Toolkit assertion reports since the harness was made (or since the test cleared them).
    std::vector<std::string> assertions;

    // With `Harness_Backend::Gl`: why no GL frames can be drawn (no display; the caller skips), empty when
    // they can; the last frame's picture (top row first); and `save_png`, which writes it as
    // <build>/test_output/ui_harness/<name>.png.
    std::string gl_skip_reason;
    const Rgba_Image& picture() const { return picture_; }
#ifdef RELVYN_BINARY_DIR
    bool save_png(const std::string& name) const {
        return test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/ui_harness"), name, picture_);
    }
#endif

private:
    void queue(qui::Input_Event_Kind kind, qui::Mouse_Button b = {}, qui::Key k = qui::Key::Invalid) {
        qui::Input_Event e;
        e.kind = kind;
        e.position = queued_pointer_;
        e.button = b;
        e.key = k;
        e.time = time;
        qui::queue_input(*ctx_, std::move(e));
    }
    qui::Int2 queued_pointer_{};
    bool gl_ = false;
    bool sdl_started_ = false;
    void* gl_window_ = nullptr;  // SDL_Window
    u32 fbo_ = 0, color_ = 0;
    qui::Int2 gl_size_{};
    Rgba_Image picture_;
    qui::Context* ctx_ = nullptr;
    qui::Assertion_Proc saved_assertion_ = nullptr;
};

}  // namespace test_support
