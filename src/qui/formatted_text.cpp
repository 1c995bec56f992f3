/*
 * Lays out runs of text, links and boxes inside one layout body, and turns two small text
 * notations into drawn content. `formatted_text` plays a flat list of items against a drawing
 * state of font, colour, offset and callback; `draw_text_raw` wraps and draws a run and then calls
 * the callback, which is how links become clickable widgets. `parse_markup` produces that list
 * from nested `$tag{...}` blocks, as views into the text it was given. `markdown_text` takes
 * another route: it classifies the text line by line and draws each line directly, without an item
 * list.
 */
#include "qui/formatted_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "qio/qio.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/shortcuts.h"

namespace qui {

namespace {

i32 line_step(const Context& ctx, const Font& f) {
    return i32(std::trunc(f64(f.character_height) * ctx.style.line_height));
}

// The font in force at the break sets both the step down and the baseline of the new line. A font
// change in mid-line leaves the baseline, so runs of different sizes share it. Without a font only
// the x offset is reset.
void new_line(const Context& ctx, Formatted_Text_State& state) {
    state.offset[0] = 0;
    if (!state.font) return;
    state.offset[1] += line_step(ctx, *state.font);
    state.baseline = state.font->character_height;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Text items: pieces split after every space, each split again at its line feeds; every piece after the
// first of a word starts a new line.
void write_words(Context& ctx, Formatted_Text_State& state, Int2 origin, i32 width, std::string_view text) {
    while (!text.empty()) {
        const usize space = text.find(' ');
        // The space stays with the word before it and counts in its width. "a b\nc " is drawn as
        // "a ", "b", a line break, "c ".
        const usize end = space == std::string_view::npos ? text.size() : space + 1;
        std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        bool first = true;
        for (;;) {
            const usize lf = word.find('\n');
            const std::string_view piece = word.substr(0, lf);
            if (!first) new_line(ctx, state);
            draw_text_raw(ctx, state, origin, width, piece);
            first = false;
            if (lf == std::string_view::npos) break;
            word.remove_prefix(lf + 1);
        }
    }
}

std::string describe_box(const Formatted_Text_Box& box) {
    const auto unit = [](Unit u) {
        if (u.kind == Unit::Kind::Size) return fmt::format("size {}", i64(u.size_id));
        return fmt::format("{}", u.pixels);
    };
    return fmt::format("box [{}, {}]", unit(box[0]), unit(box[1]));
}

}  // namespace

void draw_text_raw(Context& ctx, Formatted_Text_State& state, Int2 origin, i32 max_width, std::string_view text) {
    if (text.empty()) return;
    if (!state.font) return runtime_assertion("formatted text run without a font");
    Font& f = *state.font;
    const i32 w = renderer::text_width(text, f);
    const i32 h = i32(std::trunc(f.character_height));
    // With a width of 200 and an offset of 180, a run of 20 still fits and one of 30 goes to the
    // next line. The run itself is never split.
    if (w + state.offset[0] > max_width) new_line(ctx, state);
    const Int2 pos{origin[0] + state.offset[0], origin[1] + state.offset[1]};
    renderer::add_text(ctx.renderer, f, text, state.color, {f32(pos[0]), f32(pos[1]) + state.baseline});
    state.offset[0] += w;
    if (state.callback) state.callback(ctx, state, {pos[0], pos[1], w, h});
    // Measured from the body's top, like the offsets; `formatted_text` reports it as the content's
    // height.
    state.max_y = h + state.offset[1];
}

void formatted_text(Context& ctx, std::span<const Formatted_Text_Item> items) {
    if (ctx.layout_stack.empty()) return runtime_assertion("formatted text without a layout");
    // 1. The body, with a layout of its own for the link widgets' rects.
    begin_sub_layout(ctx, Unit(0), Unit(0));
    const Rect body = ctx.layout_stack.back().body;
    // `draw_text_raw` writes to the renderer directly, without the draw procedures that select the
    // window's layer, so the layer is chosen here.
    if (!ctx.window_stack.empty() && ctx.window_stack.back() && ctx.renderer.draw_list)
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
    // 2. The drawing state starts in the text colour and font.
    Formatted_Text_State state;
    state.color = ctx.style.color(Color_Id::Text);
    state.font = ctx.style.font(Font_Id::Font);
    state.baseline = state.font ? state.font->character_height : 0;
    const Int2 origin{body.x, body.y};
    // 4. Each item.
    for (const Formatted_Text_Item& item : items) {
        // The case numbers are the positions of the alternatives in `Formatted_Text_Item`, as are
        // the `std::in_place_index` numbers of the markup parser, so a reordered variant needs
        // both changed. Index 0 draws nothing.
        switch (item.index()) {
        case 1: write_words(ctx, state, origin, body.w, std::get<1>(item)); break;
        case 2: draw_text_raw(ctx, state, origin, body.w, std::get<2>(item).text); break;
        case 3: {
            const Formatted_Text_Link& link = std::get<3>(item);
            const Formatted_Text_Callback callback = state.callback;
            const Color color = state.color;
            void* user_ptr = state.user_ptr;
            state.color = ctx.style.color(Color_Id::Accent);
            // Points into the item, which outlives the run; `link_clicked` reads it back as a
            // `std::string_view`, so the two types must agree.
            state.user_ptr = const_cast<std::string_view*>(&link.url);
            state.callback = link_clicked;
            draw_text_raw(ctx, state, origin, body.w, link.text);
            state.callback = callback;
            state.color = color;
            state.user_ptr = user_ptr;
            break;
        }
        case 4: state.font = std::get<4>(item); break;
        case 5: state.color = std::get<5>(item); break;
        case 6: state.user_int = std::get<6>(item); break;
        case 7: state.user_ptr = std::get<7>(item); break;
        case 8: {
            const Formatted_Text_Box& box = std::get<8>(item);
            // A box is only reserved space: the callback receives its rect and has to fill it.
            if (!state.callback) {
                fatal_error(fmt::format("Got {} without callback", describe_box(box)));
                break;
            }
            const i32 w = resolve_unit(ctx, box[0]), h = resolve_unit(ctx, box[1]);
            const Font* f = ctx.style.font(Font_Id::Font);
            const f64 fh = f ? f64(f->character_height) : 0.0, L = ctx.style.line_height;
            // How far the box's top lies above the baseline, centring it on a text line of the
            // style's font. With a character height of 20, a line height of 1.5 and h = 40, it is
            // (40 - 30) / 2 + 24 = 29.
            const i32 lift = (h - i32(std::trunc(fh * L))) / 2 + i32(std::trunc(fh * 0.8 * L));
            const f32 baseline = state.baseline;
            if (body.w < state.offset[0] + w) new_line(ctx, state);
            const Rect r{body.x + state.offset[0], body.y + state.offset[1] + i32(std::trunc(baseline)) - lift, w, h};
            state.callback(ctx, state, r);
            state.offset[0] += w + (state.font ? renderer::text_width(" ", *state.font) : 0);
            break;
        }
        case 9: state.callback = std::get<9>(item); break;
        default: break;
        }
    }
    // 5. The layout's extent covers the content written.
    layout_queue_rect(ctx, {body.x, body.y, body.w, state.max_y});
    // Takes the rect just queued. Nothing is drawn in it; it makes the sub-layout count the height
    // of the content before it is closed.
    layout_next(ctx);
    end_sub_layout(ctx);
}

u64 link_id(Context& ctx, Rect rect) {
    // Wrapping unsigned arithmetic: a rect far down a long page must not overflow. Read back as a signed
    // 32-bit value and widened, it gives the same id as the plain product wherever that one fits.
    const u32 wrapped = u32(rect.y) * 100000u + u32(rect.x);
    // With x = 0, y = 30000 gives 3000000000, read back as -1294967296; y = 3 and x = 7 give
    // 300007.
    const i64 value = i64(i32(wrapped));
    return get_id_bytes(ctx, &value, sizeof value);
}

bool open_url(Context& ctx, std::string_view url) {
    if (!starts_with(url, "http://") && !starts_with(url, "https://")) {
        core::log_error("Link not opened, only http and https addresses are: {}", url);
        return false;
    }
    qio::Context* files = ctx.qio_ctx;
    if (!files || !files->process_provider) {
        core::log_error("Link not opened, no process provider: {}", url);
        return false;
    }
    const std::string_view command[] = {"xdg-open", url};
    auto [process, started] = qio::process_spawn(files, command, qio::Process_Flag::INHERIT_ENVIRONMENT);
    if (!started || !process) {
        core::log_error("Could not start xdg-open for {}", url);
        return false;
    }
    // Reached only with a started process. The true returned tells that xdg-open started, not that
    // it showed the page.
    files->process_provider->join(process);
    return true;
}

void link_clicked(Context& ctx, Formatted_Text_State& state, Rect rect) {
    // 1.-2.
    const i32 u = resolve_unit(ctx, Unit(1));
    // The widget is 3 units taller than the text so that the underline, drawn 2 units below it,
    // lies inside the clickable area. The queued rect is the one `begin_widget` takes next.
    layout_queue_rect(ctx, {rect.x, rect.y, rect.w, rect.h + 3 * u});
    // 3. The link's id from its rect.
    push_id_raw(ctx, link_id(ctx, rect));
    // 4. Its widget.
    const Begin_Widget_Result b = begin_widget(ctx, "#link", Widget_Opt::Hand_Cursor);
    // 5. Underlined while hovered or pressed.
    if (ctx.hover_id == b.id || ctx.active_id == b.id)
        draw_rect(ctx, {rect.x, rect.y + rect.h + 2 * u, rect.w, u}, state.color);
    // 6. A click follows the link: a shortcut runs its command, anything else is opened.
    if (b.result.has(Widget_Result::Click) && state.user_ptr) {
        const std::string_view url = *static_cast<const std::string_view*>(state.user_ptr);
        const std::string_view scheme = url.substr(0, url.find(':'));
        if (scheme == "shortcut") {
            std::string_view command = url.substr(std::min(url.size(), scheme.size() + 1));
            if (starts_with(command, "//")) command.remove_prefix(2);
            perform_shortcut(ctx, command);
        } else {
            open_url(ctx, url);
        }
    }
    // 7. Done with the link's id.
    pop_id(ctx);
}

// ---- Markup --------------------------------------------------------------------------------------------------

namespace {

void append_text(Markup_State& state, usize from, usize to) {
    state.items.emplace_back(std::in_place_index<1>, state.text.substr(from, to - from));
}

// The raw content of a block: up to the matching "}" (nested braces counted), which is consumed; a block
// that is never closed takes the rest of the text.
std::string_view raw_content(Markup_State& state) {
    const usize start = state.pos;
    i64 depth = 0;
    // From "a{b}c} d" this returns "a{b}c" and leaves the position at " d". Tags inside are not
    // interpreted.
    for (usize i = start; i < state.text.size(); ++i) {
        const char c = state.text[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 0) {
                state.pos = i + 1;
                return state.text.substr(start, i - start);
            }
            --depth;
        }
    }
    state.pos = state.text.size();
    return state.text.substr(start);
}

// "+", hexadecimal digits and "_" (skipped) up to the first other character; the lowest 24 bits.
Color parse_hex_color(std::string_view digits) {
    u64 v = 0;
    usize i = 0;
    if (i < digits.size() && digits[i] == '+') ++i;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        u64 d;
        if (c >= '0' && c <= '9') d = u64(c - '0');
        else if (c >= 'a' && c <= 'f') d = u64(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = u64(c - 'A' + 10);
        else if (c == '_') continue;
        else break;
        // More than six digits shift the first ones out of the result: "11ff8000" gives 255, 128,
        // 0 like "ff8000".
        v = v * 16 + d;
    }
    return Color{u8((v >> 16) & 0xff), u8((v >> 8) & 0xff), u8(v & 0xff), 255};
}

void nested_block(Context& ctx, Markup_State& state) {
    // The count bounds the recursion: at `markup_max_nesting`, `process_block` takes "$" as plain
    // text and opens no deeper block.
    ++state.nesting;
    process_block(ctx, state);
    --state.nesting;
}

// Called with the position just after the "{"; each branch consumes the block through its "}", by
// nested parsing or as raw content, and `process_block` resumes from there.
void dispatch_tag(Context& ctx, Markup_State& state, std::string_view name, std::string_view value) {
    const Style& s = ctx.style;
    if (name == "h1") return process_block_with_font(ctx, state, s.font(Font_Id::Font_Huge));
    if (name == "h2") return process_block_with_font(ctx, state, s.font(Font_Id::Font_Large));
    if (name == "h3") return process_block_with_font(ctx, state, s.font(Font_Id::Font2));
    if (name == "b" || name == "bold") return process_block_with_font(ctx, state, s.font(Font_Id::Font_Bold));
    if (name == "color" && value.size() >= 7)
        return process_block_with_color(ctx, state, parse_hex_color(value.substr(1)));
    if (name == "dim") return process_block_with_color(ctx, state, s.color(Color_Id::Text_Dim));
    if (name == "dimmer") return process_block_with_color(ctx, state, s.color(Color_Id::Dimmer));
    if (name == "nb") {
        state.items.emplace_back(std::in_place_index<2>, Formatted_Text_Non_Breaking{raw_content(state)});
        return;
    }
    if (name == "code") {
        // The block's text is taken raw, so tags in code show as written, and the enclosing font
        // is restored after it. It still wraps at spaces, unlike "nb".
        state.items.emplace_back(std::in_place_index<4>, s.font(Font_Id::Font_Mono));
        state.items.emplace_back(std::in_place_index<1>, raw_content(state));
        state.items.emplace_back(std::in_place_index<4>, state.font);
        return;
    }
    if (name == "link") {
        const std::string_view text = raw_content(state);
        state.items.emplace_back(std::in_place_index<3>, Formatted_Text_Link{text, value});
        return;
    }
    // Unknown tags, and a colour whose value is too short to hold one, show their block as it is.
    nested_block(ctx, state);
}

}  // namespace

void process_block(Context& ctx, Markup_State& state) {
    const std::string_view text = state.text;
    // Start of the plain text not yet appended; it is flushed before a tag and at the end of the
    // block. For "a $b{c} d" the items are "a ", the bold font, "c", the former font and " d".
    usize a = state.pos;
    i64 depth = 0;
    // The next "{" at or after a position; remembered so a text full of "$" stays linear.
    usize next_brace = 0;
    bool brace_known = false;
    while (state.pos < text.size()) {
        const char c = text[state.pos];
        if (c == '}') {
            if (depth == 0) {
                append_text(state, a, state.pos);
                state.pos += 1;
                return;
            }
            --depth;
            state.pos += 1;
            continue;
        }
        // A brace without a tag is plain text; counting it keeps its "}" from closing the
        // surrounding block.
        if (c == '{') {
            ++depth;
            state.pos += 1;
            continue;
        }
        if (c == '$' && state.nesting < markup_max_nesting) {
            // Searched again only once the position has passed the brace found. A failed search
            // holds for good, as none can lie further on.
            if (!brace_known || (next_brace != std::string_view::npos && next_brace <= state.pos)) {
                next_brace = text.find('{', state.pos + 1);
                brace_known = true;
            }
            if (next_brace != std::string_view::npos) {
                const std::string_view head = text.substr(state.pos + 1, next_brace - state.pos - 1);
                const usize eq = head.find('=');
                // "$color=#ff8000{" splits into "color" and "#ff8000"; without "=" the value is
                // empty.
                const std::string_view name = trim(head.substr(0, eq));
                const std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(head.substr(eq + 1));
                append_text(state, a, state.pos);
                state.pos = next_brace + 1;
                dispatch_tag(ctx, state, name, value);
                a = state.pos;
                continue;
            }
        }
        state.pos += 1;
    }
    append_text(state, a, text.size());
}

// The item list is flat, so leaving a block needs an item that names the outer font: "$h1{a $b{b}
// c}" switches to huge, bold, huge and back to the first font. The state must hold the new font
// during the nested call, since inner tags save it from there.
void process_block_with_font(Context& ctx, Markup_State& state, Font* font) {
    Font* saved = state.font;
    state.font = font;
    state.items.emplace_back(std::in_place_index<4>, font);
    nested_block(ctx, state);
    state.items.emplace_back(std::in_place_index<4>, saved);
    state.font = saved;
}

void process_block_with_color(Context& ctx, Markup_State& state, Color color) {
    const Color saved = state.color;
    state.color = color;
    state.items.emplace_back(std::in_place_index<5>, color);
    nested_block(ctx, state);
    state.items.emplace_back(std::in_place_index<5>, saved);
    state.color = saved;
}

// The state starts with the font and colour that `formatted_text` starts with, so closing an
// outermost tag returns to them. The items view `text` and hold the style's font pointers, so both
// must outlive the list.
std::vector<Formatted_Text_Item> parse_markup(Context& ctx, std::string_view text) {
    Markup_State state;
    state.text = text;
    state.font = ctx.style.font(Font_Id::Font);
    state.color = ctx.style.color(Color_Id::Text);
    process_block(ctx, state);
    return std::move(state.items);
}

void markup_text(Context& ctx, std::string_view text) {
    const std::vector<Formatted_Text_Item> items = parse_markup(ctx, text);
    formatted_text(ctx, items);
}

// ---- Markdown ----------------------------------------------------------------------------------------------

bool Link_Commands::allows(std::string_view command) const {
    if (any) return true;
    // The whole command must match; with `any` off, an empty list allows nothing.
    return std::find(allowed.begin(), allowed.end(), command) != allowed.end();
}

// Headings, rules and links must start in the first column, only a bullet may be indented. "#x"
// and "#### x" are plain, since a heading needs one to three "#" and a space.
Markdown_Line classify_markdown_line(std::string_view line) {
    if (starts_with(line, "# ")) return Markdown_Line::Heading1;
    if (starts_with(line, "## ")) return Markdown_Line::Heading2;
    if (starts_with(line, "### ")) return Markdown_Line::Heading3;
    std::string_view left = line;
    while (!left.empty() && is_space(left.front())) left.remove_prefix(1);
    if (starts_with(left, "- ")) return Markdown_Line::Bullet;
    if (starts_with(line, "---")) return Markdown_Line::Rule;
    for (std::string_view scheme : {"http://", "https://", "project://", "shortcut://"})
        if (starts_with(line, scheme)) return Markdown_Line::Link;
    return Markdown_Line::Plain;
}

Markdown_Link split_markdown_link(std::string_view line) {
    const std::string_view trimmed = trim(line);
    const usize split = trimmed.find("##");
    if (split == std::string_view::npos) return {trimmed, trimmed};
    const std::string_view rest = trimmed.substr(split + 2);
    // "u##Name##rest" gives "u" and "Name"; a single "#" stays in the address.
    return {trimmed.substr(0, split), rest.substr(0, rest.find("##"))};
}

namespace {

void markdown_bullet(Context& ctx, std::string_view line) {
    const usize p = line.find("- ");
    begin_sub_layout(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Spacing_X, Unit(0));
    // Two characters of indent make a level of 22 units: positions 0, 2, 3 and 4 give 1, 23, 23
    // and 45. The added 1 keeps the first column from being 0, the unit of the last column.
    const Unit widths[3] = {Unit(i32(p / 2) * 22 + 1), Unit(16), Unit(0)};
    layout_row(ctx, widths, {}, true);
    layout_next(ctx);
    label_wrapped(ctx, " \xe2\x80\xa2", Font_Id::Font2);
    label_wrapped(ctx, line.substr(p + 2), Font_Id::Font2);
    pop_size(ctx);
    end_sub_layout(ctx);
}

void markdown_rule(Context& ctx) {
    const Rect c = layout_next(ctx);
    const i32 d = ctx.style.size(Size_Id::Divider);
    // Centred in the cell: a divider of 1 in a height of 21 lies 10 below the top.
    draw_rect(ctx, {c.x, c.y + (c.h - d) / 2, c.w, d}, ctx.style.color(Color_Id::Dimmer));
}

// A link line; returns the project path when a "project://" link was clicked.
std::optional<std::string> markdown_link(Context& ctx, std::string_view line, usize index,
                                         const Link_Commands& commands) {
    // a.
    const auto [url, label] = split_markdown_link(line);
    // b.
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Accent));
    label_wrapped(ctx, label, Font_Id::Font2);
    pop_color(ctx);
    // c.
    const u64 id = get_id(ctx, fmt::format("#link:{}", index));
    // The label has to be drawn first because its rect, read here, is the clickable area. The
    // line's index is in the id, so two lines with the same link stay separate widgets.
    const Rect rect = ctx.last_rect;
    const Widget_Result result = update_control(ctx, id, rect, Widget_Opt::Hand_Cursor);
    // d.
    if (ctx.hover_id == id || ctx.active_id == id) {
        const i32 u = resolve_unit(ctx, Unit(1));
        Font* f = ctx.style.font(Font_Id::Font2);
        const i32 w = f ? renderer::text_width(label, *f) : 0;
        draw_rect(ctx, {rect.x, rect.y + rect.h - u, w, u}, ctx.style.color(Color_Id::Accent));
    }
    // e.
    if (!result.has(Widget_Result::Click)) return std::nullopt;
    const usize colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    const std::string_view rest = url.substr(std::min(url.size(), colon + 3));
    if (scheme == "http" || scheme == "https") {
        open_url(ctx, url);
    } else if (scheme == "shortcut") {
        // Unlike `link_clicked`, which runs any shortcut, this one asks the caller's list first.
        if (commands.allows(rest)) perform_shortcut(ctx, rest);
        else core::log_error("Link command not allowed here: {}", rest);
    } else if (scheme == "project") {
        return std::string(rest);
    }
    return std::nullopt;
}

}  // namespace

std::string markdown_text(Context& ctx, std::string_view text, Link_Commands commands) {
    std::string project;
    usize index = 0;
    for (;;) {
        const usize lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        switch (classify_markdown_line(line)) {
        case Markdown_Line::Heading1: label_wrapped(ctx, line.substr(2), Font_Id::Font_Huge); break;
        case Markdown_Line::Heading2: label_wrapped(ctx, line.substr(3), Font_Id::Font_Large); break;
        case Markdown_Line::Heading3: label_wrapped(ctx, line.substr(4), Font_Id::Font2_Bold); break;
        case Markdown_Line::Bullet: markdown_bullet(ctx, line); break;
        case Markdown_Line::Rule: markdown_rule(ctx); break;
        case Markdown_Line::Link:
            if (auto path = markdown_link(ctx, line, index, commands)) project = std::move(*path);
            break;
        case Markdown_Line::Plain: label_wrapped(ctx, line, Font_Id::Font2); break;
        }
        // Tested after drawing, so the last line needs no line feed; an empty text is drawn as one
        // empty plain line.
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
        ++index;
    }
    return project;
}

}  // namespace qui
