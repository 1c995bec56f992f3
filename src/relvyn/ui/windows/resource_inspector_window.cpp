// The "Resource Inspector" window's frame: size, splits, tabs, the slots' areas and the status line.
#include <array>

#include <fmt/format.h>

#include "qri/program.h"
#include "qri/resource.h"
#include "qui/context.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/window.h"
#include "relvyn/ui/windows/resource_inspector.h"

namespace relvyn {

Resource_Inspector_Slots& resource_inspector_slots() {
    static Resource_Inspector_Slots slots;
    return slots;
}

namespace {

Resource_Creation_Site site_of(const qri::Source_Code_Location& loc) {
    return {std::string(loc.file_path.view()), loc.line, loc.column, std::string(loc.procedure.view())};
}

}  // namespace

Resource_Creation_Site resource_creation_site(qri::Resource r) {
    if (!r.handle) return {};
    switch (r.tag) {
    case qri::Resource_Tag::TEXTURE: return site_of(static_cast<const qri::Texture*>(r.handle)->location);
    case qri::Resource_Tag::TIMER: return site_of(static_cast<const qri::Timer*>(r.handle)->location);
    case qri::Resource_Tag::TARGET: return site_of(static_cast<const qri::Target*>(r.handle)->location);
    case qri::Resource_Tag::HEAP: return site_of(static_cast<const qri::Heap*>(r.handle)->location);
    default: return {};  // programs keep no creation place; the other kinds are not listed
    }
}

Resource_Status_Texts resource_status_texts(qri::Resource resource) {
    const Resource_Creation_Site site = resource_creation_site(resource);
    return {fmt::format("{}:{}:{}", site.file_path, site.line, site.column), fmt::format("{}()", site.procedure)};
}

void ui_resource_inspector(qui::Context& ctx) {
    // 1. The window at its default place and size, scaled.
    const f64 scale = ctx.style.scale;
    const auto scaled = [scale](f64 v) { return i32(qui::round_half_away(v * scale)); };
    const qui::Rect rect{scaled(500), scaled(500), scaled(1080), scaled(720)};
    const qui::Widget_Opts opts{qui::Widget_Opt::Resizable, qui::Widget_Opt::Closed, qui::Widget_Opt::No_Content_Padding};
    if (!qui::begin_window(ctx, RESOURCE_INSPECTOR_WINDOW, rect, opts)) return;
    qui::qprofiler::profile_scope_begin("UI: Resource Inspector");
    const Resource_Inspector_Slots& slots = resource_inspector_slots();

    // 2. and 3. The status line's strip at the bottom, the tab bar's at the top, the tab bar, then the
    // rest between the selector (left) and the viewer (right). The tab bar takes its cell before the
    // last split, which divides the area after it.
    qui::draggable(ctx, "#statusbar_split", true, nullptr, true, 24);
    qui::draggable(ctx, "#tab_split", false, nullptr, true, 24);
    const qui::Selector_Result tab = qui::tab_bar(ctx, "#tabs", RESOURCE_INSPECTOR_TABS, {});
    qui::draggable(ctx, "#selector_split", false, nullptr, false, 0.2);

    // 4. The tab's selector, and the viewer in the Textures tab only.
    const i64 index = std::clamp<i64>(tab.selected, 0, 2);
    qri::Resource selected;
    if (slots.selector) {
        selected = slots.selector(ctx, RESOURCE_SELECTOR_IDS[index]);
    } else {
        qui::layout_next(ctx);
    }
    if (index == 0 && slots.texture_viewer) {
        slots.texture_viewer(ctx, selected);
    } else {
        qui::layout_next(ctx);
    }

    // 5. The status line: where the selection was created, at the left; its procedure at the right.
    const qui::Rect status = qui::layout_next(ctx);
    const Resource_Status_Texts texts = resource_status_texts(selected);
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    const qui::Color dim = ctx.style.color(qui::Color_Id::Text_Dim);
    qui::draw_label(ctx, status, texts.left, dim, qui::Font_Id::Font);
    qui::draw_label(ctx, status, texts.right, dim, qui::Font_Id::Font, qui::Widget_Opt::Text_Align_Right);
    qui::pop_font(ctx);

    // 6. End the profile and the window.
    qui::qprofiler::profile_scope_end("UI: Resource Inspector");
    qui::end_window(ctx);
}

}  // namespace relvyn
