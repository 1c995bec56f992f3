#pragma once
// Colour editing: the conversions between RGB, HSV and the draw list's 8-bit `Color`, the colour picker
// window ("Color Picker") with its hue ring and saturation-value triangle, channel slider rows, hex field
// and recent and saved colours, and the colour buttons that open it. Colours are f64 components, 0..1
// displayable; values above 1 (high dynamic range) are edited at their normalised colour and keep their
// intensity. Hue is measured in turns. No gamma handling takes place anywhere here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/renderer/draw_list.h"

namespace qui {

struct Context;

// ---- Conversions ------------------------------------------------------------------------------------------

using Rgb = std::array<f64, 3>;
using Rgba = std::array<f64, 4>;
using Hsv = std::array<f64, 3>;  // hue (turns), saturation, value

// Hue in [0, 1): ties between largest components take red, then green; grey (and black) has hue and
// saturation 0. Value is the largest component (above 1 for high-dynamic-range colours).
Hsv rgb_to_hsv(Rgb rgb);
// Any real hue (wrapped); saturation and value are not clamped (they extrapolate and scale).
Rgb hsv_to_rgb(Hsv hsv);
// A component as a byte: trunc(c × 255), saturated to 0..255; NaN gives 0.
u8 component_to_byte(f64 c);
// The colour as bytes; alpha by the same rule.
renderer::Color color_to_bytes(Rgba c);
// "#RRGGBB": each component × 255 rounded half away from zero, saturated to 0..255 (NaN gives 0).
std::string rgb_to_hex(Rgb rgb);
// Reads bytes 1-2, 3-4 and 5-6 of the text as hexadecimal bytes (a leading "+" and underscores are
// skipped; reading stops at any other character keeping the value so far) into the components, each
// divided by 255. The first byte may be anything; a text shorter than 7 bytes changes nothing (false).
bool hex_to_rgb(std::string_view text, Rgb* rgb);

// ---- Recent and saved colours -----------------------------------------------------------------------------

// One record per process, owned by the application (its settings file loads and saves it) and passed
// to the pickers by pointer. Colours are stored as the picker's working colour (normalised, alpha kept).
struct Color_Presets {
    std::vector<Rgba> recent;  // oldest first; at most 9 after every update
    std::vector<Rgba> saved;   // in the order added
    i64 selected = 0;          // the list shown: 0 recent, 1 saved
};

inline constexpr usize recent_colors_max = 9;

// The dropdown between the two lists and the grid of swatches of the shown one, in the current layout:
// a click takes a swatch's colour into rgba, a right click offers "Remove"; the saved list ends with a
// button that appends rgba.
void color_presets_section(Context& ctx, Color_Presets* presets, Rgba* rgba);
// Records a closing picker's colour: at most one near-equal entry (every channel within 1/256, walked
// from the newest) moves to the newest place; the oldest is dropped beyond 9 entries.
void add_recent_color(Color_Presets* presets, Rgba rgba);

// ---- Picker state, ring and triangle ----------------------------------------------------------------------

enum class Color_Picker_Mode : i64 { RGB = 0, HSV = 1 };

// Shared by every picker window of a context; found under "##colorpicker_ctx" at the id root.
struct Color_Picker_State {
    Rgba opening_color{};
    bool dragging_ring = false;
    bool dragging_triangle = false;
    Rect window_rect;
    Color_Picker_Mode mode = Color_Picker_Mode::RGB;
    std::string hex_text;
};

// The picker's state object of the context (created on first use).
Color_Picker_State* color_picker_state(Context& ctx);

// The geometry of the ring and triangle in a cell (radii in pixels).
struct Hue_Ring_Geometry {
    f64 cx = 0, cy = 0;
    f64 outer = 0, inner = 0;
    f64 base = 0;    // half the ring's width: marker radius and grab distance
    f64 radius = 0;  // circumradius of the drawn triangle
};
Hue_Ring_Geometry hue_ring_geometry(const Context& ctx, Rect cell);
// The triangle's corners (hue, black, white) for the hue at the circumradius.
std::array<std::array<f64, 2>, 3> hue_triangle_corners(const Hue_Ring_Geometry& g, f64 hue, f64 radius);

// Saturation and value of a triangle drag for the pointer over the corners (hue, black, white), each
// clamped to 0.0001..1; the hue is kept, and so is the saturation where it has no finite value (the
// pointer on the line through the black corner parallel to the opposite edge).
Hsv hue_triangle_drag(const std::array<std::array<f64, 2>, 3>& corners, std::array<f64, 2> mouse, Hsv hsv);
// The hue ring with the saturation-value triangle in the cell: presses on the ring or in the triangle
// start drags (flags in the state), drags write hsv and the first three components of rgba.
void hue_ring_triangle(Context& ctx, Rect cell, Color_Picker_State* state, Hsv* hsv, Rgba* rgba);
// A disc of the colour with a white ring and a translucent dark edge.
void draw_color_marker(Context& ctx, renderer::Color color, f64 x, f64 y, f64 radius);

// ---- Channel sliders ----------------------------------------------------------------------------------------

// A row of three cells: label, number field (0..255) and a gradient track of one RGBA channel
// (0 red .. 3 alpha). The channel is rewritten on every call.
void rgba_slider(Context& ctx, std::string_view label, Rgba* color, i32 channel);
// The same for an HSV channel (0 hue in degrees, 1 saturation and 2 value in percent); every channel is
// written back within 0.001..1. The result holds the field's bits, the track's bits and 0x2 while the
// track is held.
Widget_Result hsv_slider(Context& ctx, std::string_view label, Hsv* hsv, i32 channel);
// The I-beam marker at fraction t of the track.
void draw_slider_marker(Context& ctx, Rect track, f64 t);

// ---- Buttons and the picker window --------------------------------------------------------------------------

// Result bits of the picker and the buttons: 0x2 the colour changed this frame; 0x3 the window closed this
// frame (the colour then counts as changed); 0 otherwise.
inline constexpr u32 color_picker_changed = 0x2;
inline constexpr u32 color_picker_closed = 0x3;

// A swatch of the RGB colour that opens its own picker window on a click.
u32 color_button(Context& ctx, std::string_view label, Rgb* color, Color_Presets* presets);
// A swatch of the RGBA colour: left half opaque, right half over a checkerboard; opens its own picker.
u32 color_button_alpha(Context& ctx, std::string_view label, Rgba* color, Color_Presets* presets,
                       Widget_Opts opts = {});
// The "Color Picker" window of the caller's id scope, while it is open: edits rgb (and alpha when given)
// in place. Returns at once (0) when the window is not open.
u32 color_picker_window_alpha(Context& ctx, f64* rgb, f64* alpha, Color_Presets* presets);

}  // namespace qui
