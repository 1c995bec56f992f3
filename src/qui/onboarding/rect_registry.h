#pragma once
// The guided tours' registry of named target rectangles: emptied at the start of every frame, filled
// while the interface draws (the main window's panels through `add_target_rect`, single widgets through
// `add_rect_rect`), and read by the tour step in the same frame.
#include <string>
#include <string_view>
#include <unordered_map>

#include "qui/context.h"
#include "qui/panel_tree/panel_tree.h"

namespace qui::onboarding {

struct Rect_Registry {
    std::unordered_map<std::string, Rect> rects;
};

// Empties the registry (the frame start).
void clear_rects(Rect_Registry& registry);

// Records the rectangle under the name. With `keep_first` an existing entry stays and the new rectangle is
// dropped; otherwise the entry is written or overwritten.
void add_rect_rect(Rect_Registry& registry, std::string_view name, Rect rect, bool keep_first);

// The entry of the name, if recorded in this frame.
const Rect* find_rect(const Rect_Registry& registry, std::string_view name);

// Places one leaf panel of the panel tree and records it. Without a tree: 0, nothing done. Otherwise the
// panel's handle (0 when the tree has no leaf of that name) and its rectangle from the last layout pass
// (all zero when absent) are looked up; the rectangle is queued in the current layout (while its queue
// holds fewer than 16), taken back with `layout_next`, queued again for the caller and recorded under the
// name without keep-first. Returns the handle.
panel_tree::Handle add_target_rect(Context& ctx, Rect_Registry& registry, panel_tree::Panel_Tree* tree,
                                   std::string_view name);

}  // namespace qui::onboarding
