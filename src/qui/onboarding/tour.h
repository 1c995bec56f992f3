#pragma once
// Guided tours: a tour is a list of steps run one per frame by `tour_step` at the end of the root window.
// Steps point at named rectangles of the rect registry (filled by the interface in the same frame), click
// them for the user, perform commands or call back into the application. While a tour runs, the input
// gate at the start of the root window keeps the pointer's buttons and scrolling from the interface below
// (the tour clicks for the user instead), and the step puts them back for the tour window.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qui/context.h"
#include "qui/onboarding/rect_registry.h"

namespace qui::onboarding {

// Consecutive failed target lookups a step may have; the next failure abandons the tour.
inline constexpr i64 RECT_LOOKUP_FAILURE_LIMIT = 16;

struct Shortcut {
    std::string command;  // performed as if its key had been pressed
};
struct Callback {
    void* udata = nullptr;
    void (*fn)(void* udata) = nullptr;
};
struct Click {
    std::string rect;  // target name; clicked at its centre one frame later
};
struct Item {
    std::string rect;  // target name; empty: a modal window in the middle of the screen
    std::string title;
    std::string text;
};
using Entry = std::variant<Shortcut, Callback, Click, Item>;

enum Window_Action : i64 { Window_Showing = 0, Window_Next = 1, Window_Skip = 2 };

struct Saved_Buttons {
    Mouse_Buttons pressed;
    Mouse_Buttons released;
    Mouse_Buttons down;
};

struct Tour_State {
    std::vector<Entry> entries;
    i64 step = 0;  // the tour runs while it is below the number of entries
    i64 window_action = Window_Showing;
    i64 failures = 0;        // consecutive failed lookups
    Int2 pending_click{};    // clicked at the start of the next frame; (0, 0): none
    f64 shake_time = 0;      // UI time of the last press outside the tour window
    Saved_Buttons saved;
};

// Installs a tour (step, action, failures and pending click at zero).
void install_tour(Tour_State& tour, std::vector<Entry> entries);
bool tour_running(const Tour_State& tour);

struct Rect_Lookup {
    Rect rect{};
    bool ok = false;
};
// The target of the name: an empty name is found as an all-zero rect; a found name resets the failure
// count; a missing one counts a failure, and the 17th consecutive failure logs and ends the tour.
Rect_Lookup get_rect(Tour_State& tour, const Rect_Registry& registry, std::string_view name);

// The gate at the start of the root window while a tour runs: saves the button sets, hides buttons and
// scrolling from the interface while the pointer is over the window (or over the band above it on its
// left half), then plays a pending click as a press and release at its point.
void tour_input_gate(Context& ctx, Tour_State& tour);

// One step of the running tour at the end of the root window (nothing while none runs).
void tour_step(Context& ctx, Tour_State& tour, const Rect_Registry& registry);

// One of the four pulsing rings around a target at UI time `t`.
struct Tour_Ring {
    f32 x = 0, y = 0, w = 0, h = 0;  // the target grown on every side
    f32 thickness = 0;
    u8 alpha = 0;
    f32 rounding = 1;
};
Tour_Ring tour_ring(Rect target, f64 t, f64 scale, i32 index);
// The shake of the tour window `dt` seconds after a press outside it, for uniform draws `u` in [0, 1).
Int2 tour_shake_offset(f64 dt, f64 scale, f64 ux, f64 uy);

// What the tour window of the current step shows: the step counter ("2/3": the `Item` steps up to and
// including the current one, of all of them), the label of the right button ("Start" on the first `Item`,
// "Finish" on the last step, else "Next") and whether "Skip Tutorial" shows (while a step follows).
struct Tour_Window_Labels {
    std::string counter;
    std::string_view next;
    bool skip = false;
};
Tour_Window_Labels tour_window_labels(const Tour_State& tour);

// The tour window's content for the current step (between the window's begin and end): icon and step
// counter, title, text, "Skip Tutorial" and "Start"/"Next"/"Finish", which set the window action.
void onboarding_window(Context& ctx, Tour_State& tour, std::string_view title, std::string_view text, Font* font,
                       Font* font_bold);

}  // namespace qui::onboarding
