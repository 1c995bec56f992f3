#pragma once
// The icon registry: named PNG pictures in two resolution sets, each name with a triple of style colour
// slots (Normal, Hover, Active) and an optional second-layer icon. The first frame bakes every picture of
// both sets into one RGBA atlas texture; widgets then draw icons by name, tinted by their state, from the
// set that suits the UI scale. The registry borrows every name and byte it is given: they must live as long
// as the context (the built-in set is constant data).
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/context.h"
#include "core/type_info.h"
#include "core/types.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/renderer/image.h"
#include "qui/style.h"

namespace qam {
struct Resource;
}

namespace qui {

struct Context;

enum class Icon_Scale : i32 {
    x100 = 0,  // pictures for UI scale 1
    x250 = 1,  // the same pictures at 2.5 times the pixel size
};
inline constexpr int icon_scale_count = 2;

enum class Icon_State : i32 { Normal = 0, Hover = 1, Active = 2, Locked = 3 };

// The UI texture slots draw commands use: constant white, constant red, the icon atlas, the shadow. The
// platform references the atlas and then the shadow first in every frame, so they get these ids.
enum class Texture_Id : u32 { White = 0, Error = 1, Icons = 2, Shadow = 3 };

// One baked icon of one resolution set.
struct Icon {
    std::string_view id;              // the name; empty marks "not found"
    std::span<const u8> png_data;     // the PNG it was decoded from (borrowed)
    std::array<i32, 2> offset{};      // top-left pixel in the atlas
    std::array<i32, 2> size{};        // pixels (`get_icon` scales it to the UI scale)
    std::array<f64, 2> uv1{};         // offset / atlas size
    std::array<f64, 2> uv2{};         // (offset + size) / atlas size
};

using Icon_Colors = std::array<Color_Id, 3>;  // Normal, Hover, Active

// The registry, the `icons` field of the context. Lookups never insert.
struct Icons {
    std::array<std::unordered_map<std::string_view, Icon>, icon_scale_count> texture_data;  // empty until baking
    std::array<std::unordered_map<std::string_view, std::span<const u8>>, icon_scale_count> png_data;
    std::unordered_map<std::string_view, std::string_view> layer2;  // empty string: no second layer
    std::unordered_map<std::string_view, Icon_Colors> colors;
};

// The name the baking step registers its own placeholder under, in both sets.
inline constexpr std::string_view placeholder_icon_name = "qui_placeholder";
// The tint of the placeholder, whatever the caller asked for.
inline constexpr Color placeholder_tint{255, 40, 127, 255};
// Pictures are packed into rows of this width; the atlas is one pixel wider.
inline constexpr i32 atlas_packing_width = 2048;
inline constexpr i32 atlas_width = atlas_packing_width + 1;

// Stores the PNG under the name in that set, then the colours and the second-layer name (empty for none)
// for both sets. No validation. Must happen before the first frame: later registrations are never baked.
void register_icon(Context& ctx, std::string_view name, std::span<const u8> png, Icon_Scale scale, Icon_Colors colors,
                   std::string_view layer2);

// The working record of one picture during baking.
struct Icon_Bake_Entry {
    Icon icon;
    Icon_Scale scale = Icon_Scale::x100;
    std::string_view name;
    qam::Resource* request = nullptr;
};

// Shelf packing into rows of `atlas_packing_width`, in the entries' order: the cursor starts at (1, 1); an
// entry that does not fit the row (x + w + 1 > 2,048) starts a new one at x = 0, one pixel below the tallest
// entry of the row. Sets every entry's offset and returns the atlas height (the width is `atlas_width`).
i32 pack_icons(std::span<Icon_Bake_Entry> entries);

// What the first frame's bake made: the atlas ("QUI: Icons") and the shadow texture ("QUI: Shadow"); either
// is nil when the back end refused it. The platform keeps both and destroys them at shutdown.
struct Icon_Textures {
    renderer::Texture icons = nullptr;
    renderer::Texture shadow = nullptr;
};

// The first frame's baking step, run once by the platform while its bake-pending flag is set: adds the
// placeholder to both sets, decodes every registered picture through the asset system one at a time
// (converted to 8-bit RGBA; a picture that does not decode, or is wider than the packing width, is skipped
// and logged, and draws as the placeholder), logs "Total icons: %d" at level 0, packs the pictures tallest
// first, fills `texture_data` with offsets and uvs, creates the atlas with the back end, loads the shadow
// picture through `read_request_memory` and loads the style's fonts. An atlas the back end refuses is
// logged and leaves `texture_data` empty, so icons draw nothing.
Icon_Textures bake_icons(Context& ctx);

// The icon from the set the UI scale chooses (x100 at or below 1, x250 otherwise, a NaN included), its
// size scaled to the UI scale; an all-zero icon when the name is not baked in that set.
Icon get_icon(const Context& ctx, std::string_view name);
// The icon centred in the rect at its scaled size, tinted; an unknown name draws the placeholder in pink.
void draw_icon(Context& ctx, Rect rect, std::string_view name, Color tint);
// The icon tinted with the style colour its triple gives for the state (`Dimmer` when locked, `Text`
// without a triple), read from the current style.
void draw_icon_state(Context& ctx, Rect rect, std::string_view name, Icon_State state);
// The icon in the state of the widget (Locked with `No_Interact`; Normal for id 0 and for the all-ones id;
// else Active, Hover or Normal), then its second layer in the same state.
void draw_widget_icon(Context& ctx, u64 id, Rect rect, std::string_view name, Widget_Opts opts = {});

// "<base>_large" or "<base>_small", allocated with the allocator.
std::string_view sized_icon_name(std::string_view base, bool large,
                                 core::Allocator allocator = core::context().temp_allocator);
// A node type's icon name (`node_icon_name`) is resolved with the node UI registry, qui/graph/node_ui.h.

// Registers the built-in set: every name with its x100 picture, then every name again with its x250
// picture, each time with the row's colour triple and second layer.
void register_builtin_icons(Context& ctx);

}  // namespace qui
