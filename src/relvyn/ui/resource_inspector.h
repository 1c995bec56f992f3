#pragma once
// The "Resource Inspector" window: the GPU resources that exist at the moment, in three tabs
// ("Textures", "Techniques", "Buffers"), each with its own resource selector on the left; the Textures
// tab shows the selected texture in the texture viewer on the right; the status line at the bottom
// names the place where the selected resource was created. Toggled (centred) by
// "toggle-resource-inspector". Main thread only.
//
// The selector and the viewer are reached through slots; an unset slot leaves its area empty (and the
// status line shows no selection).
#include <string>
#include <string_view>

#include "core/types.h"
#include "qri/resource.h"

namespace qui {
struct Context;
}

namespace relvyn {

inline constexpr std::string_view RESOURCE_INSPECTOR_WINDOW = "Resource Inspector";
inline constexpr std::string_view RESOURCE_INSPECTOR_TABS[] = {"Textures", "Techniques", "Buffers"};
inline constexpr std::string_view RESOURCE_SELECTOR_IDS[] = {"#texture_resource_selector",
                                                             "#technique_resource_selector", "#buffer_resource_selector"};

// Draws the list in the next layout cell under the label's id scope and returns the selected resource
// (the empty resource for none).
using Resource_Selector_Proc = qri::Resource (*)(qui::Context& ctx, std::string_view label);
// Shows the texture in the next layout cell.
using Texture_Viewer_Proc = void (*)(qui::Context& ctx, qri::Resource resource);

struct Resource_Inspector_Slots {
    Resource_Selector_Proc selector = nullptr;
    Texture_Viewer_Proc texture_viewer = nullptr;
};
Resource_Inspector_Slots& resource_inspector_slots();

// Where a resource was created; empty texts and zeros for none (and for kinds whose records keep no
// creation place).
struct Resource_Creation_Site {
    std::string file_path;
    i32 line = 0;
    i32 column = 0;
    std::string procedure;
};
Resource_Creation_Site resource_creation_site(qri::Resource resource);

// The status line's two texts: "%v:%v:%v" of the creation site's path, line and column (left), "%v()"
// of its procedure (right).
struct Resource_Status_Texts {
    std::string left;
    std::string right;
};
Resource_Status_Texts resource_status_texts(qri::Resource resource);

// The window, every frame (nothing while it is closed).
void ui_resource_inspector(qui::Context& ctx);

}  // namespace relvyn
