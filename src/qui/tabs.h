#pragma once
// Page selectors that keep their choice between frames: `tab_bar`, a bar of equal-width tabs wrapping
// onto further rows, with an icon, a count and a tooltip per tab; `tabs`, a compact row of text tabs in
// the small font; `sections`, a vertical list of page names with icons in rounded blocks. They switch
// on the press and return the result bits and the selected index; `Change` means the user picked an
// entry in this frame.
#include <span>
#include <string_view>

#include "core/types.h"
#include "qui/options.h"

namespace qui {

struct Context;

// Per-tab extras of a tab bar; the list may be shorter than the tabs.
struct Tab_Info {
    std::string_view icon;     // empty for none
    i64 count = 0;             // shown when greater than 0
    std::string_view tooltip;  // empty for none
};

// One entry of a section list; an icon equal to the label shows no icon.
struct Section_Item {
    std::string_view label;
    std::string_view icon;
};

struct Selector_Result {
    Widget_Result result;
    i64 selected = 0;
};

// A negative `selected` uses the stored index; any other value overrides it (and is stored). The index
// is limited to the last tab. An empty tab list takes its cell, draws nothing and changes nothing.
Selector_Result tab_bar(Context& ctx, std::string_view label, std::span<const std::string_view> tabs,
                        std::span<const Tab_Info> infos, i64 selected = -1);
// The same choice rule without the limit: an index past the tabs selects none of them.
Selector_Result tabs(Context& ctx, std::string_view label, std::span<const std::string_view> tabs,
                     i64 selected = -1);
// The selected index counts entries through all groups in order; `Submit` and `Change` on a pick.
// Empty groups take no room.
Selector_Result sections(Context& ctx, std::span<const std::span<const Section_Item>> groups);

}  // namespace qui
