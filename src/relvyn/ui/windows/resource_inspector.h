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

#include <array>
#include <vector>

#include "core/type_info.h"
#include "core/types.h"
#include "qrf/inspector.h"
#include "qri/resource.h"
#include "qui/context.h"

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

// ---- Texture viewer ------------------------------------------------------------------------------------
// The Textures tab's right side: the chosen texture in a view that pans (drag) and zooms about the pointer
// (wheel), drawn by the inspector renderer (qrf/inspector.h), with the control column (background,
// channel routing, flips, level, slice or face, value ranges) and the details panel (dimensions, format,
// usage, memory, levels, the value under the pointer).

enum class Background : u32 { Low = 0, Med = 1, Hi = 2 };
CORE_ENUM(Background, Low, Med, Hi);
enum class Axis : u32 { X = 0, Y = 1, Z = 2 };
CORE_ENUM(Axis, X, Y, Z);
enum class Channel : u32 { R = 0, G = 1, B = 2, A = 3 };
CORE_ENUM(Channel, R, G, B, A);
enum class Cube_Face : u64 { PosX = 0, NegX = 1, PosY = 2, NegY = 3, PosZ = 4, NegZ = 5 };
CORE_ENUM(Cube_Face, PosX, NegX, PosY, NegY, PosZ, NegZ);

// The checkerboard's base and alternate colours of a background.
std::array<qui::Color, 2> background_colors(Background background);

inline constexpr f32 TEXTURE_VIEWER_MIN_ZOOM = 0.01f;
inline constexpr f32 TEXTURE_VIEWER_MAX_ZOOM = 1000.0f;

struct Texture_Viewer_State {
    Background background = Background::Low;
    std::array<bool, 2> flip{};  // X, Y
    Axis slice_axis = Axis::X;
    f64 slice_index = 0;
    Cube_Face cube_face = Cube_Face::PosX;
    std::array<std::array<f64, 2>, 3> ranges{};  // R, G, B: {min, max}
    qrf::Inspector inspector;
    std::array<i64, 4> channels{};  // per source channel the output channel, -1 for not shown
    f32 zoom = 0;
    std::array<f32, 3> pan{};
    qri::Resource resource;  // the texture shown in the previous frame
    f64 level = 0;
};

// The finalizer of a viewer's state object: releases the inspector's GPU objects.
void inspector_release_proc(qui::Context* ctx, void* state);

// What a texture change resets: zoom 1, pan 0, level 0, channels identity, ranges 0 .. 1, flip X off and
// flip Y on exactly for an ATTACHMENT texture; the slice index is kept but clamped into the new texture's
// range along the kept axis. Background, axis and cube face stay.
void texture_viewer_reset(Texture_Viewer_State& state, const qri::Texture& texture);

// The fit of a texture of (width, height) in a view of (width, height): the texture keeps its aspect; sizes
// of 0 count as 1.
std::array<f32, 2> texture_viewer_fit(f64 texture_w, f64 texture_h, f64 view_w, f64 view_h);
// The mouse position in the view's clip space (y down): ((mouse - corner) + 0.5) / size * 2 - 1.
std::array<f32, 2> texture_viewer_mouse_clip(std::array<i32, 2> mouse, qui::Rect view);
// Zooms by the wheel about the clip point `m`, keeping that point in place; the zoom stays within
// [0.01, 1000] and finite.
void texture_viewer_zoom(Texture_Viewer_State& state, std::array<f32, 2> fit, std::array<f32, 2> m, f64 scroll_y);
// The view transform: translation by `pan` times the scale by zoom * fit * flip (column-major).
std::array<f32, 16> texture_viewer_transform(const Texture_Viewer_State& state, std::array<f32, 2> fit);
// The renderer's slice argument: 3D (slice index, axis, level), cube map (face, 0, level), else (0, 0, level).
std::array<i32, 3> texture_viewer_slice(const Texture_Viewer_State& state, const qri::Texture& texture);
// The largest slice index along the axis (0 for an extent of 0 or 1).
f64 texture_viewer_slice_max(const qri::Texture& texture, Axis axis);
// The checkerboard's cell side: view height / 32, at least 1 pixel.
f32 texture_viewer_cell(i32 view_h);
// Channels the format has (4, 2 or 1; D24_S8 2, D32F 1).
i64 texture_format_channels(qri::Texture_Format format);

// The viewer in the next layout cell; a resource of kind none draws nothing.
void ui_resource_inspector_texture_viewer(qui::Context& ctx, qri::Resource resource);

// ---- Resource selector ---------------------------------------------------------------------------------

struct Resource_Selector_State {
    std::string search;
    std::string selected;  // the label of the selected resource
};

struct Resource_Item {
    qri::Resource resource;
    std::string_view name;
    i64 score = 0;
    bool matched = false;
};
// Greater score first / name byte-wise ascending (a prefix first); ties compare false.
bool resource_less_by_size(const Resource_Item& a, const Resource_Item& b);
bool resource_less_by_name(const Resource_Item& a, const Resource_Item& b);
// The list of the frame: the render context's live textures whose label matches the search, sorted.
std::vector<Resource_Item> resource_selector_items(qri::Context* qri_ctx, std::string_view search);

// The searchable list in the next layout cell under the label's id scope; returns the resource of the
// last drawn row carrying the selected label (the empty resource when none does). The render context is
// the application's unless given.
qri::Resource ui_resource_selector(qui::Context& ctx, std::string_view label);
qri::Resource ui_resource_selector(qui::Context& ctx, std::string_view label, qri::Context* qri_ctx);

}  // namespace relvyn
