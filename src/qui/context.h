#pragma once
// The toolkit context: the one record that holds all toolkit state (input, style, ids, hover and active
// widgets, stacks, retained state by id, the renderer), its creation and teardown, the frame steps, ids
// over the id stack, retained state, and the interaction rules every widget runs through.
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qui/assert.h"
#include "qui/icons.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/renderer/renderer.h"
#include "qui/session/session.h"
#include "qui/style.h"

namespace qts {
struct Context;
}
namespace qio {
struct Context;
}
namespace qam {
struct Context;
}

namespace qui {

struct Context;

inline constexpr u64 fnv_offset_basis = 0xcbf29ce484222325ull;
inline constexpr u64 focus_moving_id = ~u64(0);  // `active_id` while the focus moves by Tab

// ---- Retained records ---------------------------------------------------------------------------------

// A scrollable region's state between frames.
struct Panel {
    Int2 content_size{};
    Int2 scroll{};
    Int2 scroll_target{};
    // The scroll target the smoothing last moved toward on each axis and the time it was first seen
    // there: the scroll is at rest a fixed time after the target last changed, whatever the frame rate.
    Int2 scroll_goal{};
    std::array<f64, 2> scroll_goal_time{};
    // The part of a pixel edge scrolling moved by and did not apply yet (qui/motion.h).
    std::array<f64, 2> edge_scroll_carry{};
    i32 focus_counter = 0;
    i32 pending_focus = 0;
    Int2 last_body_size{};
};

// A floating window's state between frames; its body panel comes first.
struct Window {
    Panel panel;
    i32 z_index = 0;
    Rect rect;
    bool open = false;
    f64 open_time = 0;
    bool popup = false;
    i64 last_update_frame = 0;
    f64 last_scale = 0;
    bool pending_position = false;
    Anchor pending_anchor = Anchor::Center;
    Int2 pending_offset{};
    // A popup's menu rows: the width the widest of them needed when they were last drawn (what the rows
    // are widened to), and the widest measured so far in this frame.
    i32 menu_width = 0;
    i32 menu_width_measured = 0;
    // Begun with `Size_To_Content` in this frame: `end_window` fits the rect to what the body measured.
    bool size_to_content = false;
    // Kept within the bounds: `fitted` while the rect is smaller than the window wants, `fitted_size` the
    // size the fit gave it and `wanted_size` the size it wanted then. While the rect keeps the fitted
    // size, the window still wants its own: it grows back when the bounds grow, and a change of scale
    // scales what it wants, not what the bounds allowed.
    bool fitted = false;
    Int2 fitted_size{};
    Int2 wanted_size{};
    // Escape, as the last `begin_window` left it: the window takes it (a titled window, a popup, a modal
    // one), and closes by it (titled with a close button, not modal).
    bool takes_escape = false;
    bool escape_closes = false;
};

// Notes the width a menu row needs to show its whole label and detail, on the popup being drawn.
void note_menu_row_width(Context& ctx, i32 width);

// A retained plain value or state object: none, bool, int64, double or pointer, in this order.
using Basic = std::variant<std::monostate, bool, i64, f64, void*>;

using Finalizer_Func = void (*)(Context* ctx, void* udata);
struct Finalizer {
    Finalizer_Func fn = nullptr;
    void* udata = nullptr;
};

// The state arena: one 10 MiB buffer, bump-allocated, never freed object by object.
inline constexpr i64 state_arena_size = 10'485'760;
struct State_Arena {
    std::span<u8> data;
    i64 offset = 0;
    i64 peak_used = 0;
    i64 temp_count = 0;
};
// Zeroed, aligned memory from the arena; nil when it has no room left.
void* state_arena_alloc(State_Arena& arena, usize size, usize alignment);
core::Allocator state_arena_allocator(State_Arena* arena);

// ---- Records the widget and platform layers fill in ------------------------------------------------------

// A whole-text snapshot of the undo and redo stacks.
struct Text_Edit_Undo_State {
    i64 selection[2] = {0, 0};
    std::string text;
};

// The one text being edited: the working copy of the bound widget's text, its selection (element 0 the
// caret, element 1 the anchor, byte offsets), the caret's line targets, the undo and redo stacks of
// whole-text snapshots, and the state number fields need. Procedures in qui/text_edit.h.
struct Text_Edit_State {
    Context* ctx = nullptr;
    u64 id = 0;
    std::string text;
    i64 selection[2] = {0, 0};
    i64 up_index = 0;
    i64 down_index = 0;
    i64 line_start = 0;
    i64 line_end = 0;
    std::vector<Text_Edit_Undo_State> undo;
    std::vector<Text_Edit_Undo_State> redo;
    f64 last_input_time = 0;
    f64 last_edit_time = 0;
    std::string* text_ptr = nullptr;
    u64 pending_number_edit = 0;
    std::string number_edit_text;
    bool error = false;
    f64 last_error_time = 0;
    Int2 scroll{};
};

// The debug-variables list (filled by `register_debug_variable`, shown and emptied every frame by
// `debug_variables_window`, qui/debug_panel.h). The icon registry is in qui/icons.h.
using Debug_Variable = std::variant<f64*, f32*, i64*, i32*>;
struct Debug_Variable_Item {
    std::string label;
    Debug_Variable var;
};

// Seconds of wall-clock time; the default reads CLOCK_REALTIME.
using Clock_Proc = f64 (*)(void* udata);
f64 realtime_clock(void* udata);

// ---- The context ----------------------------------------------------------------------------------------

struct Context {
    Io io;
    Icons icons;
    Style style;
    Style default_style;
    Text_Edit_State text_edit_state;
    u64 last_active_id = 0;
    u64 last_hover_id = 0;
    u64 active_id = 0;
    u64 hover_id = 0;
    u64 last_id = 0;
    Rect last_rect;
    f64 current_time = 0;
    i64 current_frame = 0;
    // Seconds from the last frame's start to this one's, at most 1 (a 60th of a second in the first frame
    // and when the clock did not move): what motion toward a target covers in this frame (qui/motion.h).
    f64 frame_seconds = 0;
    bool updated_active = false;
    bool updated_hover = false;
    f64 hover_in_time = 0;
    Window* hover_window = nullptr;
    i64 widget_counter = 0;
    i64 hover_priority = 0;
    Window* pending_hover_window = nullptr;
    // The last frame's widgets were tested against what is under the pointer: the window under it was the
    // same at that frame's end as during it, and no widget lost the hover in it without another taking it
    // (a pointer that moves from one widget to another drawn before it clears the hover in one frame and
    // gives it to the other in the next). Queued presses wait for it.
    bool hover_settled = false;
    u64 frame_start_hover_id = 0;  // `hover_id` when the frame began
    // The widget that keeps the keyboard into the next frame is a text field: a text box drawn in this
    // frame (`text_box_ids`, emptied at the frame end), or a number field whose typed entry opens in the
    // next frame. Decided at the frame end; queued typing comes in whole while it is set (qui/io.h).
    bool text_field_has_keyboard = false;
    std::vector<u64> text_box_ids;
    Panel* scroll_target = nullptr;
    Rect window_bounds;
    // The window an Escape pressed in this frame is for: the topmost window of the last frame that takes
    // Escape, when no widget had the keyboard. A window that closes by Escape is closed at the frame's start
    // and the key taken; another (a question, a menu, a palette) answers it itself. Nil when none.
    Window* escape_window = nullptr;
    Panel* drag_scroll_target = nullptr;
    i32 top_z_index = 0;
    bool modal_window_active = false;
    State_Arena arena;
    core::Allocator arena_allocator;
    void* stack_base_ptr = nullptr;
    f64 active_in_time = 0;
    f64 active_out_time = 0;
    u64 last_pressed_id = 0;
    std::vector<u64> id_stack;
    std::vector<Window*> window_stack;
    std::vector<Panel*> panel_stack;
    std::vector<Layout> layout_stack;
    std::vector<Rect> clip_stack;
    std::vector<Size_Stack_Item> size_stack;
    std::vector<Color_Stack_Item> color_stack;
    std::vector<Font_Stack_Item> font_stack;
    std::unordered_map<u64, Window*> window_state;
    std::unordered_map<u64, Panel*> panel_state;
    std::unordered_map<u64, Basic> basic_state;
    std::vector<Debug_Variable_Item> debug_variables;
    qts::Context* qts_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    std::vector<Finalizer> finalizers;
    renderer::Renderer renderer;
    session::Context session_ctx;  // the desktop-session back end (qui/session)

    // The frame clock (replaceable, so tests set the time) and its user data.
    Clock_Proc clock = realtime_clock;
    void* clock_udata = nullptr;
    // Retained objects that did not fit in the arena (or when it could not be allocated): heap blocks
    // freed at `fini_context`; the arena-full error is logged once.
    std::vector<std::pair<void*, usize>> overflow_objects;  // (block, alignment)
    bool arena_full_logged = false;
    // Destructors of retained objects with owning members, run at `fini_context` after the finalizers
    // and before the arena is freed.
    std::vector<std::pair<void (*)(void*), void*>> object_destructors;
};

// Allocates the context (heap), copies the style into `style` and `default_style`, allocates the 10 MiB
// state arena (length 0 when that fails), reserves 64 layouts and installs the do-nothing clipboard
// callbacks with a drag-protection distance of 5.
Context* create_context(qts::Context* qts_ctx, qio::Context* qio_ctx, qam::Context* qam_ctx, const Style& style);
// The context's own teardown in ten steps: per-frame input, hidden key sequences, finalizers (once, in
// order), text edit state, shortcuts, retained tables, stacks, the arena (destructors of owning objects
// first), input arrays, icon tables. It does not free the record: the platform's shutdown does that with
// `destroy_context` after the renderer is gone. The shutdown order is: profiler, session back end `fini`,
// `fini_context`, shadow and atlas textures, renderer and fonts, GL context and window, SDL_Quit,
// `destroy_context`.
void fini_context(Context& ctx);
void destroy_context(Context* ctx);

void begin_ui_frame(Context& ctx);
void end_ui_frame(Context& ctx);
void reset_input(Context& ctx, bool full);

// ---- Ids ------------------------------------------------------------------------------------------------

// FNV-1a 64 over the label seeded with the top of the id stack (the offset basis when it is empty); before
// each byte that follows three "#" the hash restarts from the seed. Stores the id in `last_id`.
u64 get_id(Context& ctx, std::string_view label);
// The same over raw bytes, without the "#" rule.
u64 get_id_bytes(Context& ctx, std::span<const u8> bytes);
u64 get_id_bytes(Context& ctx, const void* data, usize size);
void push_id_raw(Context& ctx, u64 id);
u64 push_id(Context& ctx, std::string_view label);
void pop_id(Context& ctx);

// The shown part of a label: up to its last "##", and a "#" just before that "##" dropped too.
std::string_view label_text(std::string_view label);

// ---- Retained state ---------------------------------------------------------------------------------------

// Zeroed memory for a retained object from the state arena, or from the heap when the arena is full or
// missing (logged once; freed at `fini_context`). Never nil.
void* alloc_retained(Context& ctx, usize size, usize alignment);

Window* get_window_by_id(Context& ctx, u64 id, Widget_Opts opts = {});
Window* get_window(Context& ctx, std::string_view name, Widget_Opts opts = {});
Panel* get_panel_by_id(Context& ctx, u64 id);
void set_state(Context& ctx, u64 id, Basic value);

// A plain value stored with `set_state`, or the default when the id has none. An entry of another kind is
// a programming error (the default is returned).
template <class T>
T get_state(Context& ctx, u64 id, T default_value,
            const std::source_location& location = std::source_location::current()) {
    auto it = ctx.basic_state.find(id);
    if (it == ctx.basic_state.end() || std::holds_alternative<std::monostate>(it->second)) return default_value;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    runtime_assertion("retained value of another kind", location);
    return default_value;
}

struct State_Object_Raw {
    void* object = nullptr;
    bool found = false;
};
State_Object_Raw get_state_object_raw(Context& ctx, u64 id, usize size, usize alignment, void (*construct)(void*),
                                      void (*destroy)(void*), Finalizer_Func finalizer,
                                      const std::source_location& location);

// The state object of type T under the id, created (value-initialised in the arena, its finalizer
// registered) on first use; found is false when it was just created. T's destructor, when it has one
// that does anything, runs at `fini_context`.
template <class T>
std::pair<T*, bool> get_state_object_by_id(Context& ctx, u64 id, Finalizer_Func finalizer = nullptr,
                                           const std::source_location& location = std::source_location::current()) {
    void (*destroy)(void*) = nullptr;
    if constexpr (!std::is_trivially_destructible_v<T>) destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    State_Object_Raw r = get_state_object_raw(
        ctx, id, sizeof(T), alignof(T), [](void* p) { ::new (p) T(); }, destroy, finalizer, location);
    return {static_cast<T*>(r.object), r.found};
}

// ---- Interaction ------------------------------------------------------------------------------------------

bool mouse_over(const Context& ctx, Rect rect);
bool mouse_over_circle(const Context& ctx, std::array<f32, 2> centre, f32 radius);
Widget_Result update_control(Context& ctx, u64 id, Rect rect, Widget_Opts opts = {});
Widget_Result update_control_circle(Context& ctx, u64 id, std::array<f32, 2> centre, f32 radius);

struct Begin_Widget_Result {
    u64 id = 0;
    Rect rect;
    Widget_Result result;
};
Begin_Widget_Result begin_widget(Context& ctx, std::string_view label, Widget_Opts opts = {});
void end_tree_node(Context& ctx, bool open);

}  // namespace qui
