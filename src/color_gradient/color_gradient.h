#pragma once
// Package color_gradient: colour gradients. A gradient maps a position (normally 0 … 1) to an RGBA
// colour by interpolating between coloured keys in one of five colour spaces. This package holds the
// record, the sampling, the compact text form (base64 of a little-endian block of binary16 values,
// what the settings file and the gradient preset files store) and the encoding in the tagged binary
// format (what nodes write into a graph).
//
// Keys keep the order in which they were made or loaded; they need not be sorted and several keys may
// share a position. Colours are display (gamma-encoded) values, nominally 0 … 1, and nothing clamps
// them. An empty gradient is valid and samples to a grey ramp.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/type_info.h"
#include "core/types.h"

namespace qse {
struct Reader;
struct Writer;
struct Value;
}  // namespace qse

namespace color_gradient {

// How colours are interpolated between two keys.
enum class Color_Space : u8 {
    sRGB = 0,      // straight on the stored values
    RGB = 1,       // in linear light (stored values raised to 2.2)
    HSV = 2,       // hue, saturation, value; the hue the shorter way round
    Constant = 3,  // none: the colour of the key at or before the position
    OKLab = 4,     // in the OKLab space, from linear light as for RGB
};
CORE_ENUM(Color_Space, sRGB, RGB, HSV, Constant, OKLab);

using Color = std::array<f64, 4>;  // R, G, B, A

struct Key {
    Color color{};
    f64 position = 0;
};
CORE_RECORD(Key, color, position);

struct Color_Gradient {
    Color_Space color_space = Color_Space::sRGB;
    std::vector<Key> keys;  // owned by the gradient
};
CORE_RECORD(Color_Gradient, color_space, keys);

// The most keys the text form holds (its encoder's fixed buffer).
inline constexpr usize MAX_TEXT_KEYS = 1024;
// Bytes of the text form's block: 4 + 10 per key.
inline constexpr usize TEXT_BLOCK_CAPACITY = 4 + MAX_TEXT_KEYS * 10;

// ---- Sampling ----------------------------------------------------------------------------------------

// The colour at position t. `sorted_keys`, when given, must be the gradient's keys sorted by ascending
// position and is used as it is; without it a sorted copy is made in the calling thread's temporary
// memory. No keys: (t, t, t, 1). At or before the first key, and at or after the last, that key's
// colour exactly as stored, whatever the colour space.
Color sample_color_gradient(const Color_Gradient& gradient, f64 t,
                            std::optional<std::span<const Key>> sorted_keys = std::nullopt);

// Sorts keys by ascending position, the form `sample_color_gradient` takes (the order among equal
// positions is not defined; NaN positions go last), for callers that sample one gradient many times.
void sort_keys(std::span<Key> keys);

struct Hsv {
    f64 h = 0, s = 0, v = 0;
};
// h in [0, 1); a grey gives h = 0, s = 0, v = the channel value.
Hsv rgb_to_hsv(f64 r, f64 g, f64 b);

// ---- Text form ---------------------------------------------------------------------------------------

// Standard base64 of the block: colour space (u8), 0, key count (u16), then per key in stored order
// position, R, G, B, A as binary16 (through binary32; halfway cases away from zero). A gradient with
// more than MAX_TEXT_KEYS keys is refused: the result is empty (no valid text form is empty).
std::string color_gradient_to_string(const Color_Gradient& gradient);

// Replaces the colour space and keys by those of a text form (the colour-space byte is taken as it
// is). A text that is not strict base64, decodes to fewer than 4 bytes, or holds fewer bytes than its
// key count needs is refused: false, and the gradient is left as it was.
bool from_string(Color_Gradient* gradient, std::string_view text);

// ---- Tagged binary encoding --------------------------------------------------------------------------

// Writes the gradient as one Object value at the writer's current place (the caller has written the
// key it stands under): "color_space" (the space's name) and "keys" (an Array of Objects with
// "position" Float and "color" Float4), keys in stored order.
void dump_color_gradient(qse::Writer* w, const Color_Gradient& gradient);

// Reads the members of the Object value `object` (just read from `r`) into the gradient: the keys are
// emptied first; an unknown or non-string "color_space" reads as sRGB; each element of "keys" that is
// an Object becomes a key (position 0 and colour 0 unless it holds a Float "position" and a Float4
// "color" or "value"); members of other names or kinds are skipped. Reading stops at the end of the
// object, or where the data end or hold something that is not a member key.
void load_color_gradient(qse::Reader* r, const qse::Value& object, Color_Gradient* gradient);

// ---- Keys ----------------------------------------------------------------------------------------------

// Frees the keys.
void delete_color_gradient(Color_Gradient* gradient);
// Empties the keys and appends one key per colour, the i-th at position i / (n - 1) (a single colour
// sits at 0).
void from_slice(Color_Gradient* gradient, std::span<const Color> colors);
// The keys' positions or colours in key order, in a new slice from the allocator (empty: no memory).
std::span<f64> get_positions(const Color_Gradient& gradient, core::Allocator allocator);
std::span<Color> get_colors(const Color_Gradient& gradient, core::Allocator allocator);
// Resize the keys to the slice's length (new keys at position 0 with colour 0) and overwrite each
// key's position or colour.
void set_positions(Color_Gradient* gradient, std::span<const f64> positions);
void set_colors(Color_Gradient* gradient, std::span<const Color> colors);

}  // namespace color_gradient
