#pragma once
// Rich text for the immediate-mode interface: a list of formatted-text items (words, unbreakable runs,
// links, font and colour changes, user values, inline boxes drawn by a callback) laid out left to right
// with word wrapping in the next layout cell; the small markup language the help texts are written in,
// parsed into such a list; and the line-oriented markdown of release notes and project notes.
//
// Links perform a command ("shortcut://name") or open a web page ("http://", "https://") by running
// xdg-open with the URL as its only argument through the file system's process provider, waiting for
// it. Any other link is logged and ignored, so a text can never open a local file or start a program.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/types.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui {

struct Context;

struct Formatted_Text_State;
// Called after every run drawn (with the run's rect) and to draw every inline box (with the box's rect).
using Formatted_Text_Callback = void (*)(Context& ctx, Formatted_Text_State& state, Rect rect);

// The pen of the formatted-text renderer: colour and font of the next run, the user values callbacks
// read, the callback, the pen position relative to the body's top-left corner, the baseline added to the
// pen's y (the character height of the font in use when the line started) and the bottom of the content
// written so far.
struct Formatted_Text_State {
    Color color{};
    Font* font = nullptr;
    u64 user_int = 0;
    void* user_ptr = nullptr;
    Formatted_Text_Callback callback = nullptr;
    Int2 offset{};
    f32 baseline = 0;
    i32 max_y = 0;
};

struct Formatted_Text_Non_Breaking {
    std::string_view text;
};
struct Formatted_Text_Link {
    std::string_view text;
    std::string_view url;
};
// An inline box of width and height in units, drawn by the current callback.
using Formatted_Text_Box = std::array<Unit, 2>;

// The items, by tag: 1 text broken at spaces and line feeds, 2 an unbreakable run, 3 a link, 4 the font
// of the following items, 5 their colour, 6 `user_int`, 7 `user_ptr`, 8 an inline box, 9 the callback.
// The variant's index is the tag (0 is no item and draws nothing).
using Formatted_Text_Item =
    std::variant<std::monostate, std::string_view, Formatted_Text_Non_Breaking, Formatted_Text_Link, Font*, Color, u64,
                 void*, Formatted_Text_Box, Formatted_Text_Callback>;

// One unbreakable run at `origin` + the pen: a new line first when it does not fit in `max_width`; the
// pen advances, the callback (when set) gets the run's rect and `max_y` becomes the run's bottom.
void draw_text_raw(Context& ctx, Formatted_Text_State& state, Int2 origin, i32 max_width, std::string_view text);

// Lays out and draws the items in the next layout cell; the layout grows by the height written.
void formatted_text(Context& ctx, std::span<const Formatted_Text_Item> items);

// The callback link items install: the link run as a "#link" widget, underlined while hovered or held,
// performing or opening its URL (`user_ptr`, a `std::string_view*`) when clicked.
void link_clicked(Context& ctx, Formatted_Text_State& state, Rect rect);

// The id of a link run: a hash of the 8 bytes of rect.y x 100000 + rect.x, computed in 32 bits with
// wrap-around and sign-extended, seeded with the top of the id stack.
u64 link_id(Context& ctx, Rect rect);

// Runs xdg-open with the URL when it starts with "http://" or "https://" and waits for it; true when it
// was started. Other URLs are logged and ignored.
bool open_url(Context& ctx, std::string_view url);

// ---- Markup ------------------------------------------------------------------------------------------------

// Tags nest at most this deep; a tag further in is shown as plain text.
inline constexpr i32 markup_max_nesting = 64;

// The markup parser's record. Item texts are slices of `text`.
struct Markup_State {
    std::vector<Formatted_Text_Item> items;
    std::string_view text;
    usize pos = 0;
    Font* font = nullptr;
    Color color{};
    i32 nesting = 0;  // tag blocks currently open
};

// Parses from `pos` to the end of the block (a "}" at brace depth 0, consumed) or of the text.
void process_block(Context& ctx, Markup_State& state);
void process_block_with_font(Context& ctx, Markup_State& state, Font* font);
void process_block_with_color(Context& ctx, Markup_State& state, Color color);
// The items of a markup text (in the style's `Font` and `Text` colour to begin with).
std::vector<Formatted_Text_Item> parse_markup(Context& ctx, std::string_view text);
// Parses the markup and draws it with `formatted_text`.
void markup_text(Context& ctx, std::string_view text);

// ---- Markdown ----------------------------------------------------------------------------------------------

// The commands the "shortcut://" links of a text may perform: every command (the program's own texts)
// or only those listed (texts from elsewhere, such as a project's notes).
struct Link_Commands {
    bool any = true;
    std::span<const std::string_view> allowed;
    static Link_Commands all() { return {}; }
    static Link_Commands only(std::span<const std::string_view> names) { return {false, names}; }
    bool allows(std::string_view command) const;
};

// How a markdown line is drawn. Only the bullet test looks past leading white space.
enum class Markdown_Line { Heading1, Heading2, Heading3, Bullet, Rule, Link, Plain };
Markdown_Line classify_markdown_line(std::string_view line);

// A link line trimmed and split at "##": the URL and the label (both the trimmed line without "##");
// a second "##" ends the label. The parts are not trimmed again.
struct Markdown_Link {
    std::string_view url;
    std::string_view label;
};
Markdown_Link split_markdown_link(std::string_view line);

// Draws the text one line per layout cell: "# ", "## ", "### " headings, "- " bullets (indented by two
// spaces per level), "---" rules, link lines ("http://", "https://", "project://", "shortcut://", with
// an optional label after "##") and wrapped paragraphs. Returns the path of the "project://" link
// clicked in this frame, else an empty string.
std::string markdown_text(Context& ctx, std::string_view text, Link_Commands commands = Link_Commands::all());

}  // namespace qui
