// The resource inspector's selector: the live textures by label, fuzzy-searched, one of them selected.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qri/context.h"
#include "qri/label.h"
#include "qri/texture.h"
#include "qui/common/search.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/windows/resource_inspector.h"

namespace relvyn {

// Builds a filtered, sorted list of the live textures and draws it below a search box, handing
// back the selected one. The list is rebuilt from the qri context on each call, while the search
// text and the selected label persist in a state object tied to the widget's id. Since the
// selection is kept as a label and not as a handle, the returned resource comes from the current
// list. Keyboard, mouse and automatic selection write that label during the row loop, so they show
// in the result of the next call.
bool resource_less_by_size(const Resource_Item& a, const Resource_Item& b) { return a.score > b.score; }

bool resource_less_by_name(const Resource_Item& a, const Resource_Item& b) { return a.name < b.name; }

// A null context gives an empty list. Each name is a view into its texture's label text, so the
// items must not outlive those labels; the selector copies a name into a string before storing it.
std::vector<Resource_Item> resource_selector_items(qri::Context* qri_ctx, std::string_view search) {
    std::vector<Resource_Item> items;
    if (!qri_ctx) return items;
    for (qri::Texture* t : qri::collect_textures(qri_ctx)) {
        Resource_Item item;
        item.resource = qri::Resource::of(t);
        item.name = t->label ? std::string_view(t->label->content) : std::string_view();
        const qui::common::Match_Result m = qui::common::fuzzy_match(item.name, search);
        // An empty search keeps every texture, whatever the matcher reports for it.
        item.matched = search.empty() || m.matched;
        item.score = m.score;
        if (item.matched) items.push_back(item);
    }
    // Without a search the rows run alphabetically; with one, the highest score comes first. Equal
    // keys have no guaranteed order.
    std::sort(items.begin(), items.end(), search.empty() ? resource_less_by_name : resource_less_by_size);
    return items;
}

qri::Resource ui_resource_selector(qui::Context& ctx, std::string_view label) {
    return ui_resource_selector(ctx, label, application().qri_ctx);
}

// The pushed label scopes the ids, so each label has its own search text and selection. The result
// stays default-constructed when no row carries the selected label.
qri::Resource ui_resource_selector(qui::Context& ctx, std::string_view label, qri::Context* qri_ctx) {
    // 1. and 2.
    qui::push_id(ctx, label);
    auto [state, found] =
        qui::get_state_object_by_id<Resource_Selector_State>(ctx, qui::get_id(ctx, "#texture_viewer_state_object"));
    const bool created = !found;
    const qui::Rect area = qui::layout_next(ctx);
    qui::push_layout(ctx, area, {0, 0});
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(0));

    // 3. The search box, changed on every keystroke.
    const std::string before = state->search;
    const u64 search_id = qui::get_id(ctx, "#search");
    qui::layout_row(ctx, {qui::Unit(0)}, {}, true);
    qui::textbox_raw(ctx, search_id, qui::layout_next(ctx), &state->search, "Search",
                     {qui::Widget_Opt::Update_On_Change, qui::Widget_Opt::Search_Icon, qui::Widget_Opt::Clear_Icon});
    // Compares the text from before and after the textbox call; a change makes the row loop select
    // the new first row.
    const bool search_changed = state->search != before;

    // 4. and 5.
    const std::vector<Resource_Item> items = resource_selector_items(qri_ctx, state->search);

    // 6. Up and Down from the selected row while the search box has the keys.
    std::optional<usize> target;
    const qui::Io& io = ctx.io;
    if (ctx.active_id == search_id && io.modifiers.empty()) {
        const bool up = io.key_pressed.has(qui::Key::Up), down = io.key_pressed.has(qui::Key::Down);
        if (up || down) {
            std::optional<usize> current;
            for (usize i = 0; i < items.size(); ++i)
                if (items[i].name == state->selected) current = i;
            // Without a selected row in the filtered list the keys do nothing. Up on row 0 stays
            // there, which also keeps the unsigned index from wrapping; Down on the last of 3 rows
            // (2 + 1 < 3 fails) leaves the target unset.
            if (current) {
                if (up) target = *current == 0 ? 0 : *current - 1;
                else if (*current + 1 < items.size()) target = *current + 1;
            }
        }
    }

    // 7. The rows; the selection as it stood before them decides the highlight and the result.
    const std::string selected = state->selected;
    qri::Resource result;
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
    const qui::Rect list = qui::layout_next(ctx);
    const u64 panel_id = qui::get_id(ctx, "#items_panel");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, list,
                         {qui::Widget_Opt::No_Round_Corners, qui::Widget_Opt::No_Content_Padding});
    for (usize i = 0; i < items.size(); ++i) {
        const Resource_Item& item = items[i];
        const i64 index = i64(i);
        // Ids come from the row's position, so textures sharing a label still get separate
        // controls.
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &index, sizeof index));
        qui::layout_row(ctx, {qui::Unit(0)}, {}, true);
        const qui::Rect row = qui::layout_next(ctx);
        if (item.name == selected) {
            qui::draw_rect(ctx, row, ctx.style.color(qui::Color_Id::Selected));
            result = item.resource;  // the last row drawn with the label wins
        }
        // The items carry only the match flag and score, so the match runs again for the ranges to
        // highlight.
        const qui::common::Match_Result m = qui::common::fuzzy_match(item.name, state->search);
        std::vector<qui::Text_Range> ranges;
        for (i64 k = 0; k < m.ranges.len; ++k) ranges.push_back({m.ranges[k].start, m.ranges[k].end});
        qui::draw_highlighted_label(ctx, row, item.name, ranges);
        const u64 id = qui::get_id(ctx, "#widget");
        const qui::Widget_Result r = qui::update_control(ctx, id, row, qui::Widget_Opt::Hand_Cursor);
        qui::draw_control_frame(ctx, id, row);
        // Later rows overwrite earlier ones: if the search changed and row 3 is clicked in the
        // same call, row 0 is stored first and row 3 ends up selected.
        if ((target && *target == i) || r.has(qui::Widget_Result::Click) || (i == 0 && (created || search_changed)))
            state->selected = std::string(item.name);
        qui::pop_id(ctx);
    }
    qui::end_panel(ctx);

    // 8. Undo the layout and the id.
    qui::pop_size(ctx);
    // Pops mirror the pushes: size, layout, then id.
    qui::pop_layout(ctx);
    qui::pop_id(ctx);
    return result;
}

}  // namespace relvyn
