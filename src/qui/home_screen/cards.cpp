// The home screen's cards: the grid that lays out a list of one kind (search, tag filter, row budget,
// culling far outside the visible area), the project card, the video card, the thumbnail drawn as a
// cover-fitted flipbook frame out of the atlas, and the tag lookup.
#include <time.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/home_screen/home_screen.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/searchable_list.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"

namespace qui::home_screen {

namespace {

// The four sizes here are UI units, wrapped in Unit where they are used, and not pixels.
constexpr i32 MIN_CELL_WIDTH = 340;
constexpr i32 CARD_SPACING = 40;
constexpr i32 CULL_MARGIN = 320;
constexpr i32 BADGE_SIZE = 42;
constexpr std::string_view BADGE_TAG = "24-gb";
// Flipbooks of 40 frames or more loop with a 16-frame cross-fade. This threshold must stay above
// the fade length, or the loop length in flipbook_draw could reach zero and be divided by.
constexpr i64 CROSS_FADE_FROM = 40;
constexpr i64 CROSS_FADE_LENGTH = 16;

// A recent project is 20 units taller than the other project cards, which is the extra row
// project_card adds for its age line.
i32 cell_height(Item_Kind kind) {
    switch (kind) {
    case Item_Kind::Recent_Project: return 254;
    case Item_Kind::Preset:
    case Item_Kind::Template: return 234;
    case Item_Kind::Video: return 300;
    }
    return 234;
}

// Nanoseconds since the Unix epoch, the same scale as the file times add_project_item stores, so
// the two can be subtracted.
i64 wall_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return i64(ts.tv_sec) * 1'000'000'000 + i64(ts.tv_nsec);
}

// Returns a rectangle to the layout so that the next layout_next yields it again. Nothing is
// queued when there is no layout or when its buffer already holds 16 rectangles.
void queue_back(Context& ctx, Rect r) {
    if (!ctx.layout_stack.empty() && ctx.layout_stack.back().rect_buf.len < 16) layout_queue_rect(ctx, r);
}

// One UTF-8 rune from the front of the view (an invalid byte is U+FFFD and one byte long).
u32 next_rune(std::string_view* s) {
    // The view must not be empty, as the first byte is read unchecked; tag_equal tests both views
    // before each call.
    const auto* p = reinterpret_cast<const u8*>(s->data());
    const usize n = s->size();
    const u8 b = p[0];
    u32 cp = 0xFFFD;
    usize len = 1;
    // The bound is tested before the byte is read, so a sequence cut off at the end of the text
    // counts as invalid.
    auto cont = [&](usize i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (b < 0x80) {
        cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. Lead bytes C0 and C1 are left out above
        // because they could only encode ASCII in overlong form.
        cp = (u32(b & 0x1F) << 6) | (p[1] & 0x3F);
        len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        const u32 v = (u32(b & 0x0F) << 12) | (u32(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // Overlong forms and surrogates are refused. The length then stays 1, so the bytes that
        // follow are decoded again on their own.
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            cp = v;
            len = 3;
        }
    } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        const u32 v = (u32(b & 0x07) << 18) | (u32(p[1] & 0x3F) << 12) | (u32(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (v >= 0x10000 && v <= 0x10FFFF) {
            cp = v;
            len = 4;
        }
    }
    s->remove_prefix(len);
    return cp;
}

u32 ascii_lower(u32 c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Compares rune by rune and folds only ASCII letters: "24-GB" equals "24-gb", but accented
// capitals differ from their small letters. Both views must run out together, so a prefix is no
// match.
bool tag_equal(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty())
        if (ascii_lower(next_rune(&a)) != ascii_lower(next_rune(&b))) return false;
    return a.empty() && b.empty();
}

// Accepts null. It has to pass before draw_thumbnail is called, which reads the thumbnail without
// a check of its own.
bool thumbnail_loaded(const thumbnail::Thumbnail* t) { return t && t->uploaded && !t->failed && t->texture; }

std::vector<Text_Range> to_text_ranges(const common::Match_Result& m) {
    std::vector<Text_Range> out;
    for (const common::Match_Range& r : m.ranges) out.push_back({r.start, r.end});
    return out;
}

// A card's placeholder: the Background4 fill with the icon.
void placeholder(Context& ctx, u64 id, Rect r, std::string_view icon) {
    draw_rect(ctx, r, ctx.style.color(Color_Id::Background4));
    draw_widget_icon(ctx, id, r, icon);
}

// The project card in the queued cell; true when it was clicked.
bool project_card(Context& ctx, Home_Screen_Context* hs, const Item& item, std::span<const Text_Range> ranges,
                  std::string_view badge, i64 now) {
    // Stays empty for presets and templates. The row list and the last label both test this
    // string, which keeps the number of rows and of layout_next calls equal.
    std::string time_text;
    if (item.kind == Item_Kind::Recent_Project) time_text = relative_time_text(now, item.fields.modification_time);

    const Rect cell = layout_next(ctx);
    push_layout(ctx, cell, {0, 0});
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    if (time_text.empty())
        layout_row(ctx, {Unit(0)}, {Unit(0), Unit(5), Unit(20)}, true);
    else
        layout_row(ctx, {Unit(0)}, {Unit(0), Unit(5), Unit(20), Unit(20)}, true);

    const Begin_Widget_Result w = begin_widget(ctx, item.fields.name, Widget_Opts{Widget_Opt::Hand_Cursor});
    const bool clicked = w.result.has(Widget_Result::Click);
    push_clip_rect(ctx, w.rect, true, Widget_Opt::Wide_Round_Corners);
    const thumbnail::Thumbnail* t = hs->thumbnails ? thumbnail::project(hs->thumbnails, item.path) : nullptr;
    if (thumbnail_loaded(t))
        draw_thumbnail(ctx, hs, t, w.rect, w.id, Widget_Opt::Wide_Round_Corners);
    else
        placeholder(ctx, w.id, w.rect, "file_logo_large");
    draw_control_frame(ctx, w.id, w.rect, Widget_Opt::Wide_Round_Corners);
    pop_clip_rect(ctx);

    layout_next(ctx);  // the gap
    if (!badge.empty()) {
        // The badge sits in the thumbnail's lower right corner: with a width of 340 and a size of
        // 42 it starts 298 from the left edge.
        const i32 s = resolve_unit(ctx, Unit(BADGE_SIZE));
        draw_icon(ctx, {w.rect.x + w.rect.w - s, w.rect.y + w.rect.h - s, s, s}, badge, ctx.style.color(Color_Id::White));
    }
    draw_text_with_icons(ctx, layout_next(ctx), item.fields.name, ranges, {});
    if (!time_text.empty()) {
        const Rect r = layout_next(ctx);
        draw_label(ctx, r, time_text, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
    }
    pop_size(ctx);
    pop_size(ctx);
    end_sub_layout(ctx);
    return clicked;
}

void video_card(Context& ctx, Home_Screen_Context* hs, const Item& item, std::span<const Text_Range> ranges) {
    const std::string_view id = video_id(item.path);
    // With no pattern set the address stays empty, and media_card then requests no thumbnail and
    // shows the icon.
    std::string address;
    if (!hs->video_thumbnail_pattern.empty()) {
        // The pattern holds one "%s"; anything else in it is kept as written.
        address = hs->video_thumbnail_pattern;
        if (const usize at = address.find("%s"); at != std::string::npos) address.replace(at, 2, id);
    }
    const u16 r = media_card(ctx, hs, "home_screen_play", address, item.fields.name, item.description, ranges);
    // The click is handled here by opening the link, so a video never appears in item_grid's
    // result, unlike a project card.
    if (r & 1u) open_link(ctx, item.path);
}

}  // namespace

bool has_tag(std::span<const std::string> tags, std::string_view tag) {
    for (const std::string& t : tags)
        if (tag_equal(t, tag)) return true;
    return false;
}

std::string relative_time_text(i64 now, i64 modified) {
    // Saturating: a date far from now must not overflow the difference.
    i64 diff = 0;
    // The builtin reports overflow by returning true, and the order of the two dates then decides
    // which limit is used.
    if (__builtin_sub_overflow(now, modified, &diff)) diff = now > modified ? INT64_MAX : INT64_MIN;
    // Division truncates toward zero, so anything less than a second before or after now reads
    // "just now". A file dated 5 seconds ahead gives -5 and the ending "from now".
    const i64 seconds = diff / 1'000'000'000;
    if (seconds == 0) return "just now";
    return fmt::format("{} {}", common::time_remaining_to_string(seconds, 1), seconds > 0 ? "ago" : "from now");
}

std::string_view video_id(std::string_view path) {
    // Walks back from the end over letters, digits, "_" and "-": "watch?v=ab_1-2" gives "ab_1-2",
    // and a path ending in "/" gives an empty id. The result is a view into `path`.
    usize start = path.size();
    while (start > 0) {
        const char c = path[start - 1];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) break;
        --start;
    }
    return path.substr(start);
}

// Scales a frame of aspect `d` (width over height) to cover `r`, centred, with the overhang left
// to the caller's clip. For 300 x 200 and d = 2, full width gives a height of only 150, so it
// becomes 400 x 200, shifted 50 left. `d` must be positive.
Rect cover_fit(Rect r, f64 d) {
    const i32 h = i32(f64(r.w) / d);
    i32 w = r.w, hh = h;
    if (h < r.h) {
        w = i32(f64(r.h) * d);
        hh = r.h;
    }
    return {r.x + (r.w - w) / 2, r.y + (r.h - hh) / 2, w, hh};
}

Flipbook_Draw flipbook_draw(i64 n, u64 k) {
    Flipbook_Draw d;
    if (n < 1) n = 1;
    if (n < CROSS_FADE_FROM) {
        // Short flipbooks simply repeat: with 12 frames, k = 14 shows frame 2.
        d.first = i64(k % u64(n));
        return d;
    }
    // The loop is shorter than the sheet by the fade length. With 60 frames, m is 44 and `first`
    // runs from 16 to 59; frames 0 to 15 appear only as the fading second image.
    const i64 m = n - CROSS_FADE_LENGTH;
    const i64 p = i64(k % u64(m));
    d.first = p + CROSS_FADE_LENGTH;
    const i64 q = (p + CROSS_FADE_LENGTH) % m;
    // `q` falls below `p` only when the addition wrapped, which happens in the last 16 steps. With
    // 60 frames, p = 30 shows frame 46 under frame 2 at 2/16, and p = 43 shows 59 under 15 at
    // 15/16. The next step shows frame 16 alone, so the loop closes without a jump.
    if (q < p) {
        d.second = q;
        d.opacity = f64(q) / f64(CROSS_FADE_LENGTH);
    }
    return d;
}

u64 flipbook_time_index(f64 time, u64 id, f64 frame_rate) {
    // The id delays each card by up to 655.35 seconds, so that cards do not all play in step: id
    // 100 at time 10 and 24 frames per second gives 9 x 24 = 216.
    const f64 v = (time - 0.01 * f64(id % 65'536)) * frame_rate;
    // Through a signed integer, so a negative index wraps as the unsigned count it stands for.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
    // The limits tested above lie just inside the range of i64, since converting a float outside
    // it is undefined.
    return u64(i64(v));
}

void draw_thumbnail(Context& ctx, Home_Screen_Context* hs, const thumbnail::Thumbnail* t, Rect r, u64 id,
                    Widget_Opts opts) {
    push_clip_rect(ctx, r, true, opts);
    const i64 columns = t->columns, rows = t->rows;
    const f64 frame_w = columns > 0 ? f64(t->width) / f64(columns) : 0.0;
    const f64 frame_h = rows > 0 ? f64(t->height) / f64(rows) : 0.0;
    // A 1024 x 512 sheet of 4 x 2 frames gives 256 / 256 = 1. An empty grid leaves 0 here and ends
    // at the placeholder.
    const f64 d = frame_h > 0 ? frame_w / frame_h : 0.0;
    // A frame of no size (or a grid of none) has no aspect to fit: the placeholder is shown instead.
    if (!(d > 0) || !std::isfinite(d) || t->width <= 0 || t->height <= 0) {
        placeholder(ctx, id, r, "file_logo_large");
        pop_clip_rect(ctx);
        return;
    }
    const Rect fit = cover_fit(r, d);
    i64 n = std::max<i64>(t->frame_count, 1);
    // The early return has already ruled out zero columns or rows, so `n` is at least 1 here.
    n = std::min(n, columns * rows);
    const u64 k = flipbook_time_index(ctx.current_time, id, t->frame_rate);
    const Flipbook_Draw f = flipbook_draw(n, k);
    atlas_insert(&hs->atlas, {fit.x, fit.y}, {fit.w, fit.h}, t, f.first, 1.0);
    // The second frame must be drawn after the first, since it is blended over it. Each call
    // claims its own atlas cell, so a fading card uses two.
    if (f.second >= 0) atlas_insert(&hs->atlas, {fit.x, fit.y}, {fit.w, fit.h}, t, f.second, f.opacity);
    pop_clip_rect(ctx);
}

u16 media_card(Context& ctx, Home_Screen_Context* hs, std::string_view icon, std::string_view thumbnail_path,
               std::string_view title, std::string_view description, std::span<const Text_Range> ranges) {
    const Rect card = layout_next(ctx);
    // The cell is queued again so that the inner layout below gets the same rectangle after the
    // background has been drawn.
    queue_back(ctx, card);
    push_clip_rect(ctx, card, true, Widget_Opt::Wide_Round_Corners);
    push_id_raw(ctx, get_id_bytes(ctx, thumbnail_path.data(), thumbnail_path.size()));
    const i32 lower = ctx.style.size(Size_Id::Corner_Radius2);
    // The fill starts one corner radius down but keeps the full height; the clip pushed above cuts
    // off what hangs below the card.
    draw_rect(ctx, {card.x, card.y + lower, card.w, card.h}, {255, 255, 255, 8});

    const Rect again = layout_next(ctx);
    push_layout(ctx, again, {0, 0});
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    layout_row(ctx, {Unit(0)}, {Unit(200), Unit(0)}, true);

    const Rect thumb = layout_next(ctx);
    const u64 id = get_id(ctx, title);
    const thumbnail::Thumbnail* t =
        hs->thumbnails && !thumbnail_path.empty() ? thumbnail::file(hs->thumbnails, thumbnail_path, true) : nullptr;
    if (thumbnail_loaded(t))
        draw_thumbnail(ctx, hs, t, thumb, id, Widget_Opts{Widget_Opt::Wide_Round_Corners, Widget_Opt::Round_Top_Corners_Only});
    else
        placeholder(ctx, id, thumb, icon);

    const Rect text = layout_next(ctx);
    const i32 ix = resolve_unit(ctx, Unit(20)), iy = resolve_unit(ctx, Unit(16));
    // The inset applies on both sides, so a card 340 wide leaves 300 for the text at a scale of 1.
    push_layout(ctx, {text.x + ix, text.y + iy, text.w - 2 * ix, text.h - 2 * iy}, {0, 0});
    layout_row(ctx, {Unit(0)}, {Unit(28), Unit(0)}, true);
    Font* bold2 = ctx.style.font(Font_Id::Font2_Bold);
    // Both font slots hold the same bold font while the title is drawn, so matched and unmatched
    // parts of it look equally heavy.
    push_font(ctx, Font_Id::Font, bold2);
    push_font(ctx, Font_Id::Font_Bold, bold2);
    draw_text_with_icons(ctx, layout_next(ctx), title, ranges, {});
    pop_font(ctx);
    pop_font(ctx);
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    // Without a newline, find returns npos and the whole description is taken.
    const std::string_view first_line = description.substr(0, description.find('\n'));
    std::string_view shown = first_line;
    if (Font* f = ctx.style.font(Font_Id::Font))
        shown = common::truncate_string(*f, first_line, thumb.w - 2 * ctx.style.size(Size_Id::Padding_X));
    label_wrapped(ctx, shown);
    pop_color(ctx);
    pop_layout(ctx);

    // The control covers the whole card and not just the thumbnail, so a click on the text counts
    // too. Bit 0 is the only bit set.
    u16 bits = update_control(ctx, id, card, Widget_Opt::Hand_Cursor).has(Widget_Result::Click) ? 1 : 0;
    draw_control_frame(ctx, id, card, Widget_Opt::Wide_Round_Corners);
    pop_size(ctx);
    pop_size(ctx);
    pop_layout(ctx);
    pop_id(ctx);
    pop_clip_rect(ctx);
    return bits;
}

Home_Screen_Result item_grid(Context& ctx, Home_Screen_Context* hs, std::span<const Item> items, i64 max_rows) {
    Home_Screen_Result result;
    // Leaves before items.front() is read, and without the no-match notice.
    if (items.empty()) return result;
    push_size(ctx, Size_Id::Spacing_X, Unit(CARD_SPACING));
    push_size(ctx, Size_Id::Spacing_Y, Unit(CARD_SPACING));
    // The first item's kind sets the height of every cell, so a list must hold a single kind.
    const i32 columns = layout_adaptive_grid(ctx, Unit(MIN_CELL_WIDTH), Unit(cell_height(items.front().kind)));
    // Three columns and two rows give 6 passes of the loop, filtered items included. With max_rows
    // at 0 the countdown starts below zero and never hits it, so there is no limit.
    i64 budget = i64(columns) * max_rows;
    const i64 now = wall_clock_ns();
    const i32 margin = resolve_unit(ctx, Unit(CULL_MARGIN));
    bool any_matched = false;

    for (usize i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const i64 index = i64(i);
        // The index becomes part of the widget ids, which keeps two items of the same name apart.
        push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof index));
        const common::Match_Result m = common::search_match(item.fields.name, hs->search);
        bool matched = m.matched;
        const std::vector<std::string>* tags = nullptr;
        if (item.kind != Item_Kind::Video) tags = meta_cache::get_item(&hs->meta_cache, item.path).first;
        const std::span<const std::string> tag_list = tags ? std::span<const std::string>(*tags) : std::span<const std::string>();
        if (matched && hs->tag_filter != 0) {
            // Bit j stands for hs->tags[j], and every set bit must be met: a filter of 5 asks for
            // tags 0 and 2. The bound of 32 keeps the shift within the mask's width.
            for (usize j = 0; j < hs->tags.size() && j < 32; ++j) {
                if (!(hs->tag_filter & (1u << j))) continue;
                if (!has_tag(tag_list, hs->tags[j].tag)) {
                    matched = false;
                    break;
                }
            }
        }
        const std::string_view badge = has_tag(tag_list, BADGE_TAG) ? "home_screen_24gb" : "";
        any_matched = any_matched || matched;
        if (matched) {
            // A matching item takes its cell even if it is then culled, so later cards keep their
            // places while scrolling. Filtered items take none, and the grid closes up.
            const Rect cell = layout_next(ctx);
            Rect visible{-1'000'000, -1'000'000, 2'000'000, 2'000'000};
            if (!ctx.clip_stack.empty()) visible = ctx.clip_stack.back();
            // The visible area grows by the margin above and below: 0 to 800 with a margin of 320
            // becomes -320 to 1120.
            visible.y -= margin;
            visible.h += 2 * margin;
            const Rect overlap = intersect_rects(cell, visible);
            if (overlap.w > 0 && overlap.h > 0) {
                queue_back(ctx, cell);
                const std::vector<Text_Range> ranges = to_text_ranges(m);
                if (item.kind == Item_Kind::Video) {
                    video_card(ctx, hs, item, ranges);
                } else if (project_card(ctx, hs, item, ranges, badge, now)) {
                    result = {Home_Screen_Result_Kind::Open_Item, item};
                }
            }
        }
        pop_id(ctx);
        // Stands after pop_id so that leaving the loop early keeps the id stack balanced.
        if (--budget == 0) break;
    }
    pop_size(ctx);
    pop_size(ctx);
    // Culled matches count as matches too, so scrolling cannot bring up the notice.
    if (!any_matched && (!hs->search.empty() || hs->tag_filter != 0)) empty_notice(ctx, "no_search_results", NO_MATCH_TEXT);
    return result;
}

}  // namespace qui::home_screen
