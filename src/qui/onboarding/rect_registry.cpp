// The guided tours' rect registry.
#include "qui/onboarding/rect_registry.h"

#include "qui/layout.h"

namespace qui::onboarding {

void clear_rects(Rect_Registry& registry) { registry.rects.clear(); }

void add_rect_rect(Rect_Registry& registry, std::string_view name, Rect rect, bool keep_first) {
    if (keep_first) {
        registry.rects.try_emplace(std::string(name), rect);
        return;
    }
    registry.rects.insert_or_assign(std::string(name), rect);
}

const Rect* find_rect(const Rect_Registry& registry, std::string_view name) {
    auto it = registry.rects.find(std::string(name));
    return it == registry.rects.end() ? nullptr : &it->second;
}

panel_tree::Handle add_target_rect(Context& ctx, Rect_Registry& registry, panel_tree::Panel_Tree* tree,
                                   std::string_view name) {
    if (!tree) return 0;
    const panel_tree::Id id = panel_tree::panel_id(name);
    panel_tree::Handle handle = 0;
    if (auto it = tree->handles.find(id); it != tree->handles.end()) handle = it->second;
    Rect rect{};
    if (auto it = tree->rects.find(handle); handle != 0 && it != tree->rects.end()) rect = it->second;
    if (!ctx.layout_stack.empty() && ctx.layout_stack.back().rect_buf.len < 16) layout_queue_rect(ctx, rect);
    const Rect cell = layout_next(ctx);
    layout_queue_rect(ctx, cell);
    add_rect_rect(registry, name, cell, false);
    return handle;
}

}  // namespace qui::onboarding
