// SDL events into the toolkit's input record, the hit test, the cursor, the key map and the toolkit's
// platform callbacks.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/context.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/session/session.h"
#include "qui/shortcuts.h"

namespace qui::sdl {

// ---- Key map --------------------------------------------------------------------------------------------

Key key_from_sdl_keycode(i32 keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) return Key(u16(Key::A) + (keycode - SDLK_a));
    if (keycode >= SDLK_1 && keycode <= SDLK_9) return Key(u16(Key::Key_1) + (keycode - SDLK_1));
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return Key(u16(Key::F1) + (keycode - SDLK_F1));
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return Key(u16(Key::Kp_1) + (keycode - SDLK_KP_1));
    switch (keycode) {
    case SDLK_0: return Key::Key_0;
    case SDLK_KP_0: return Key::Kp_0;
    case SDLK_BACKQUOTE: return Key::Grave_Accent;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_MINUS: return Key::Minus;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_SLASH: return Key::Slash;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_EQUALS: return Key::Equal;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_LEFTBRACKET: return Key::Left_Bracket;
    case SDLK_RIGHTBRACKET: return Key::Right_Bracket;
    // Without these two the text box's Ctrl+Insert and Shift+Insert and the "'" key could never fire.
    case SDLK_QUOTE: return Key::Apostrophe;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_CAPSLOCK: return Key::Capslock;
    case SDLK_KP_DIVIDE: return Key::Kp_Divide;
    case SDLK_KP_MULTIPLY: return Key::Kp_Multiply;
    case SDLK_KP_MINUS: return Key::Kp_Subtract;
    case SDLK_KP_PLUS: return Key::Kp_Add;
    case SDLK_KP_ENTER: return Key::Kp_Enter;
    case SDLK_KP_DECIMAL: return Key::Kp_Decimal;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_TAB: return Key::Tab;
    case SDLK_RETURN: return Key::Return;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LCTRL: return Key::Left_Ctrl;
    case SDLK_LSHIFT: return Key::Left_Shift;
    case SDLK_LALT: return Key::Left_Alt;
    case SDLK_LGUI: return Key::Left_Super;
    case SDLK_RCTRL: return Key::Right_Ctrl;
    case SDLK_RSHIFT: return Key::Right_Shift;
    case SDLK_RALT: return Key::Right_Alt;
    case SDLK_RGUI: return Key::Right_Super;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_LEFT: return Key::Left;
    case SDLK_DOWN: return Key::Down;
    default: return Key::Invalid;
    }
}

namespace {

bool mouse_button_from_sdl(u8 button, Mouse_Button& out) {
    switch (button) {
    case SDL_BUTTON_LEFT: out = Mouse_Button::Left; return true;
    case SDL_BUTTON_MIDDLE: out = Mouse_Button::Middle; return true;
    case SDL_BUTTON_RIGHT: out = Mouse_Button::Right; return true;
    default: return false;
    }
}

// Quit and the window's own events act at once; input events join the toolkit's queue (qui/io.h), from
// which each frame takes what it may, in order.
void handle_event(Platform* p, SDL_Event& e, f64 now) {
    Context& ctx = *p->ctx;
    Input_Event in;
    in.time = now;
    // The server's time of the key or button event SDL turns into the event that follows.
    if (e.type == SDL_SYSWMEVENT) {
        p->server_event_pending = x11_input_event_time(e, p->server_event_type, p->server_event_time);
        return;
    }
    // Other events may come between (SDL's touch events for the mouse, window events); the pointer's and
    // the keyboard's own events take the time, matched by kind.
    const bool server_timed = p->server_event_pending;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEMOTION: p->server_event_pending = false; break;
    default: break;
    }
    const auto own_time = [&](i32 x_type) {
        if (!server_timed || p->server_event_type != x_type) return;
        Server_Clock& clock = p->server_clock;
        if (!clock.tried) {
            clock.tried = true;
            clock.read = session::server_time(&ctx.session_ctx, &clock.server_now);
            clock.now = ctx.clock ? ctx.clock(ctx.clock_udata) : realtime_clock(nullptr);
        }
        if (clock.read) in.time = clock.event_time(p->server_event_time);
    };
    switch (e.type) {
    case SDL_QUIT:
        // A close request from the window manager: the application handles it as its own quit command.
        request_close(p);
        return;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            in.kind = Input_Event_Kind::Focus_Lost;
            break;
        }
        if (e.window.event == SDL_WINDOWEVENT_RESIZED) {
            if (e.window.data2 >= 101) ctx.io.window_size = {e.window.data1, e.window.data2};
        }
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeats are further presses.
        in.kind = e.type == SDL_KEYDOWN ? Input_Event_Kind::Key_Press : Input_Event_Kind::Key_Release;
        in.key = key_from_sdl_keycode(e.key.keysym.sym);
        if (in.key == Key::Invalid) return;
        own_time(e.type == SDL_KEYDOWN ? 2 : 3);
        break;
    case SDL_TEXTINPUT:
        in.kind = Input_Event_Kind::Text;
        in.text.assign(e.text.text, strnlen(e.text.text, sizeof e.text.text));
        break;
    case SDL_MOUSEMOTION:
        in.kind = Input_Event_Kind::Move;
        in.position = {e.motion.x, e.motion.y};
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (!mouse_button_from_sdl(e.button.button, in.button)) return;
        in.kind = e.type == SDL_MOUSEBUTTONDOWN ? Input_Event_Kind::Press : Input_Event_Kind::Release;
        in.position = {e.button.x, e.button.y};
        own_time(e.type == SDL_MOUSEBUTTONDOWN ? 4 : 5);
        break;
    case SDL_MOUSEWHEEL:
        in.kind = Input_Event_Kind::Scroll;
        in.scroll = {e.wheel.x, e.wheel.y};
        break;
    case SDL_DROPFILE:
        if (!e.drop.file) return;
        in.kind = Input_Event_Kind::Drop;
        in.text = e.drop.file;
        SDL_free(e.drop.file);
        break;
    default: return;
    }
    queue_input(ctx, std::move(in));
}

}  // namespace

f64 Server_Clock::event_time(u32 server_ms) const {
    // The difference in the server's 32-bit milliseconds, across a wrap too.
    const i32 before = i32(server_now - server_ms);
    return before > 0 ? now - f64(before) / 1000.0 : now;
}

namespace {

// The pointer in window pixels and SDL's button mask of the held buttons.
struct Pointer_Reading {
    Int2 position{};
    u32 buttons = 0;
};

Pointer_Reading read_pointer(Platform* p) {
    // On X11 the server itself is asked: SDL refreshes its global state only after XInput2 raw events, and
    // a pointer warped by a client (XWarpPointer, as xdotool's mousemove does) brings no raw motion, so that
    // state can stay where the last raw event left it while the window's widgets are hovered.
    if (p->x11_window) {
        const session::Pointer_State s = session::query_pointer(&p->ctx->session_ctx, p->x11_window);
        if (s.ok) {
            u32 buttons = 0;
            if (s.buttons & session::pointer_left) buttons |= SDL_BUTTON_LMASK;
            if (s.buttons & session::pointer_middle) buttons |= SDL_BUTTON_MMASK;
            if (s.buttons & session::pointer_right) buttons |= SDL_BUTTON_RMASK;
            return {{i32(s.x), i32(s.y)}, buttons};
        }
    }
    int gx = 0, gy = 0, wx = 0, wy = 0;
    const u32 buttons = SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(p->window, &wx, &wy);
    return {{gx - wx, gy - wy}, buttons};
}

}  // namespace

void request_close(Platform* p) {
    if (p->maximized) sdl_calls.maximize_window(p->window);
    else sdl_calls.restore_window(p->window);
    sdl_calls.raise_window(p->window);
    perform_shortcut(*p->ctx, "quit");
}

void process_events(Platform* p) {
    Context& ctx = *p->ctx;
    Io& io = ctx.io;
    SDL_Event e;
    const f64 now = ctx.clock ? ctx.clock(ctx.clock_udata) : realtime_clock(nullptr);
    p->server_clock.tried = p->server_clock.read = false;
    while (SDL_PollEvent(&e)) handle_event(p, e, now);
    const Queued_Input_Result taken = apply_queued_input(ctx);

    // Once every event is taken: buttons released while the pointer was outside the window, whose
    // release never arrived (a Middle held only through the Alt emulation is the physical left button),
    // and the pointer where it is now. While events wait, and in a frame that took a press or release,
    // the frame's pointer stays where the events left it.
    if (!taken.remaining) {
        const Pointer_Reading pointer = read_pointer(p);
        const u32 state = pointer.buttons;
        const Mouse_Button order[] = {Mouse_Button::Left, Mouse_Button::Middle, Mouse_Button::Right};
        for (Mouse_Button b : order) {
            if (!io.mouse_down.has(b)) continue;
            const bool emulated = b == Mouse_Button::Middle && io.active_alt_press;
            const u32 mask = b == Mouse_Button::Left || emulated ? SDL_BUTTON_LMASK
                             : b == Mouse_Button::Middle         ? SDL_BUTTON_MMASK
                                                                 : SDL_BUTTON_RMASK;
            if (state & mask) continue;
            input_mouse_release(ctx, emulated ? Mouse_Button::Left : b);
        }
        if (!taken.button_taken) input_mouse_move(ctx, pointer.position);
    }

    p->maximized = (sdl_calls.get_window_flags(p->window) & SDL_WINDOW_MAXIMIZED) != 0;

    const Mouse_Cursor cursor = cursor_for_hit_test(window_hit_test(p->window, io.mouse_pos, p), io.mouse_cursor);
    if (cursor != p->current_cursor) {
        sdl_calls.set_cursor(p->cursors[usize(cursor)]);
        p->current_cursor = cursor;
    }
}

// ---- Hit test and cursor ------------------------------------------------------------------------------------

Hit_Test hit_test_at(std::array<i32, 2> size, i32 b, bool maximized, bool title_draggable, std::array<i32, 2> pt) {
    if (maximized) return title_draggable ? Hit_Test::Draggable : Hit_Test::Normal;
    const i32 x = pt[0], y = pt[1], w = size[0], h = size[1];
    if (y < b) return x < b ? Hit_Test::Resize_Topleft : x > w - b ? Hit_Test::Resize_Topright : Hit_Test::Resize_Top;
    if (y > h - b)
        return x < b ? Hit_Test::Resize_Bottomleft : x > w - b ? Hit_Test::Resize_Bottomright : Hit_Test::Resize_Bottom;
    if (x < b) return Hit_Test::Resize_Left;
    if (x > w - b) return Hit_Test::Resize_Right;
    return title_draggable ? Hit_Test::Draggable : Hit_Test::Normal;
}

bool title_drag_at(const Platform& p, std::array<i32, 2> point) {
    const auto on = [&](Rect r) {
        return point[0] >= r.x && point[0] < r.x + r.w && point[1] >= r.y && point[1] < r.y + r.h;
    };
    return p.title_draggable && on(p.title_area) &&
           std::none_of(p.title_area_holes.begin(), p.title_area_holes.end(), on);
}

Hit_Test window_hit_test(SDL_Window* window, std::array<i32, 2> point, Platform* p) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return hit_test_at({w, h}, p->ctx->style.size(Size_Id::Window_Resize_Size), p->maximized, title_drag_at(*p, point),
                       point);
}

Mouse_Cursor cursor_for_hit_test(Hit_Test hit, Mouse_Cursor requested) {
    switch (hit) {
    case Hit_Test::Draggable: return Mouse_Cursor::Hand;
    case Hit_Test::Resize_Top:
    case Hit_Test::Resize_Bottom: return Mouse_Cursor::Vertical_Resize;
    case Hit_Test::Resize_Left:
    case Hit_Test::Resize_Right: return Mouse_Cursor::Horizontal_Resize;
    case Hit_Test::Resize_Topleft:
    case Hit_Test::Resize_Bottomright: return Mouse_Cursor::Nwse_Resize;
    case Hit_Test::Resize_Topright:
    case Hit_Test::Resize_Bottomleft: return Mouse_Cursor::Nesw_Resize;
    case Hit_Test::Normal: break;
    }
    return u32(requested) < u32(cursor_count) ? requested : Mouse_Cursor::Default;
}

// ---- Callbacks -------------------------------------------------------------------------------------------------

namespace {

void set_clipboard_text(void*, std::string_view text) {
    // A zero-terminated copy from the temporary allocator.
    char* z = static_cast<char*>(core::mem_alloc(text.size() + 1, 1, core::context().temp_allocator));
    if (!z) return;
    std::memcpy(z, text.data(), text.size());
    z[text.size()] = 0;
    SDL_SetClipboardText(z);
}

std::string get_clipboard_text(void*) {
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string copy(text);
    SDL_free(text);  // SDL hands out its own copy
    return copy;
}

bool set_mouse_pos(void* udata, Int2 position) {
    SDL_Window* window = static_cast<Platform*>(udata)->window;
    if (!window) return false;
    SDL_WarpMouseInWindow(window, position[0], position[1]);
    return true;
}

Global_Click_Capture capture_global_click(void*) { return {}; }

}  // namespace

void init_io(Platform* p) {
    Io& io = p->ctx->io;
    io.udata = p;
    io.set_clipboard = set_clipboard_text;
    io.get_clipboard = get_clipboard_text;
    io.set_mouse_pos = set_mouse_pos;
    io.capture_global_click = capture_global_click;
}

}  // namespace qui::sdl
