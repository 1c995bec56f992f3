#pragma once
// Package curve: key curves. A key curve is a list of separately allocated keys (position, value and
// two tangents), kept in ascending order of position and evaluated between keys by the tangent mode
// of the left key. Automation lanes, the curves of graph nodes and the curves of terrain nodes all
// hold their keys this way, and store them as a key-curve Array of the tagged binary format:
//
//     [ { "value": Float, "position": Float, "handle_type": "Auto_Clamped",
//         "tangent_left":  { "mode": "Bezier", "delta_time": Float, "delta_value": Float },
//         "tangent_right": { ... } }, ... ]
//
// The package also holds the graph model's assertion path: a programming error in the model (a key
// that is not in its list, a bad node-type descriptor, a pin that does not exist) calls
// `runtime_assertion`, whose default prints the message and stops the program. The application
// installs its fatal-error path with `set_assertion_proc`; tests install one that records the message
// and returns, after which the failing procedure gives up without changing anything more.
#include <array>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_serial.h"
#include "core/type_info.h"
#include "core/types.h"

namespace qse {
struct Reader;  // qse/qse.h
struct Writer;
}  // namespace qse

namespace curve {

// ---- Assertions --------------------------------------------------------------------------------------

using Assertion_Proc = void (*)(std::string_view message, const std::source_location& location);

// Installs the procedure that programming errors of the graph model report to and returns the
// previous one; none restores the default (print "A fatal error occurred:\nRuntime assertion: ..."
// to standard error and abort).
Assertion_Proc set_assertion_proc(Assertion_Proc proc);
void runtime_assertion(std::string_view message,
                       const std::source_location& location = std::source_location::current());

// ---- Keys --------------------------------------------------------------------------------------------

enum class Tangent_Mode : u32 { Bezier = 0, Smooth = 1, Linear = 2, Constant = 3 };
CORE_ENUM(Tangent_Mode, Bezier, Smooth, Linear, Constant);

// Only Auto_Clamped and Auto_Vectored handles are recomputed by `update_key_tangents`; Aligned and
// Free handles keep what the editor or a preset set.
enum class Tangent_Handle_Type : u32 { Aligned = 0, Free = 1, Auto_Clamped = 2, Auto_Vectored = 3 };
CORE_ENUM(Tangent_Handle_Type, Aligned, Free, Auto_Clamped, Auto_Vectored);

enum class Key_Loop_Mode : u8 { None = 0, Loop = 1, Ping_Pong = 2 };
CORE_ENUM(Key_Loop_Mode, None, Loop, Ping_Pong);

// One side of a key: the handle's offset from the key along both axes.
struct Tangent {
    Tangent_Mode mode = Tangent_Mode::Bezier;
    f64 delta_time = 0;
    f64 delta_value = 0;
};

// A key. Its serial tells it apart from a later key made at its address once it is freed (editors keep
// pointers to selected keys from one frame to the next); a copy is a new key with a serial of its own.
struct Key {
    std::array<Tangent, 2> tangents{};  // 0: left (incoming), 1: right (outgoing)
    Tangent_Handle_Type handle_type = Tangent_Handle_Type::Aligned;
    f64 value = 0;
    f64 position = 0;
    core::Record_Serial serial{};
};

// A key list: pointers to keys that the list owns, in ascending order of position. Keys are allocated
// and freed with the calling thread's current allocator (core::context().allocator).
using Key_List = std::vector<Key*>;

// The default key layout of a graph node's curve.
enum class Curve_Preset : u8 { All_on = 0, All_off = 1, Ramp_up = 2, Ramp_down = 3, Ramp_up_down = 4, Ramp_down_up = 5 };
CORE_ENUM(Curve_Preset, All_on, All_off, Ramp_up, Ramp_down, Ramp_up_down, Ramp_down_up);

// The default key layout of a terrain node's curve.
enum class Ramp_type : u8 {
    All_on = 0,
    All_off = 1,
    All_halfway = 2,
    Ramp_up = 3,
    Ramp_up_smooth = 4,
    Ramp_down = 5,
    Ramp_down_smooth = 6,
    Ramp_up_down = 7,
    Ramp_up_down_smooth = 8,
    Ramp_down_up = 9,
    Ramp_down_up_smooth = 10,
    Ramp_up_short_left = 11,
    Ramp_down_short_left = 12,
    Ramp_up_short_right = 13,
    Ramp_down_short_right = 14,
    Ramp_up_short_middle = 15,
    Ramp_down_short_middle = 16,
    Ramp_slow_rising = 17,
    Ramp_fast_rising = 18,
};
CORE_ENUM(Ramp_type, All_on, All_off, All_halfway, Ramp_up, Ramp_up_smooth, Ramp_down, Ramp_down_smooth, Ramp_up_down,
          Ramp_up_down_smooth, Ramp_down_up, Ramp_down_up_smooth, Ramp_up_short_left, Ramp_down_short_left,
          Ramp_up_short_right, Ramp_down_short_right, Ramp_up_short_middle, Ramp_down_short_middle, Ramp_slow_rising,
          Ramp_fast_rising);

// Declared for the curve editor; the procedures of this package do not use it.
enum class Curve_Interpolation : u8 { Constant = 0, Linear = 1, Cosine = 2, Cubic = 3 };
CORE_ENUM(Curve_Interpolation, Constant, Linear, Cosine, Cubic);

// A named curve of a graph node (one element of the node's `curve_datas`). The node owns the keys.
struct Curve_Data {
    std::string name;  // the key the curve is stored under
    Key_List keys;
    u64 values_hash = 0;               // hash of `values`
    std::array<f32, 256> values{};     // the curve sampled for the GPU
    i64 unique_id = 0;
    std::string label;
    Curve_Preset default_preset = Curve_Preset::All_on;
};

// Allocates a key (Auto_Clamped, tangents (Bezier, -3, 0) and (Bezier, 3, 0)) and inserts it.
// Stepped keys get Constant tangents; otherwise the tangent modes come crosswise from the key at or
// before the new position (or the first key when all lie after it). The list is then sorted by
// position and the automatic handles are recomputed.
void add_key_to_array(Key_List* keys, bool stepped, f64 position, f64 value);
// Removes the key (found by identity) keeping the order of the others, and frees it when `free_key`.
// A key that is not in the list is a programming error: "Key does not exist in array: %v".
void remove_key_from_array(Key_List* keys, Key* key, bool free_key);
// Frees every key and empties the list; its storage stays allocated.
void clear_keys_array(Key_List* keys);
// Recomputes the handles of Auto_Clamped and Auto_Vectored keys; nothing for fewer than two keys.
void update_key_tangents(std::span<Key* const> keys);
// Clears the list and lays out the preset's keys. A value outside the enumeration leaves it empty.
void apply_curve_preset_to_keys(Key_List* keys, Curve_Preset preset);
// The same for the layouts of the terrain node curves.
void apply_ramp_preset_to_keys(Key_List* keys, Ramp_type preset);

// ---- Evaluation --------------------------------------------------------------------------------------

// The value between key i and key i + 1 at the fraction t of that segment, by key i's right tangent
// mode: Constant holds, Linear blends, Smooth runs a cubic through the neighbouring values, Bezier
// solves the curve through both handles for the position. An index not below the key count minus one
// is a programming error: "Expected key idx (%v) to be < len(keys)-1 (%v)" (the result is then 0).
f64 get_interpolated_key_value(std::span<Key* const> keys, i64 index, f64 t);
// The value of a sorted key list at a position. Before the first key it is the first key's value;
// after the last, None holds the last value, Loop repeats the span from the first to the last key and
// Ping_Pong runs it forth and back. A key lying at most `tolerance` after the position gives its own
// value. An empty list gives 0 (callers test the length first).
f64 get_lane_value_at_time(std::span<Key* const> keys, Key_Loop_Mode loop_mode, f64 position, f64 tolerance);

// ---- Stored form ---------------------------------------------------------------------------------------

// Writes the key-curve Array (one key Object per key, in list order).
void dump_curve_keys(qse::Writer* w, std::span<Key* const> keys);
// Writes one tangent Object: "mode", "delta_time", "delta_value".
void dump_tangent(qse::Writer* w, const Tangent& tangent);
// Reads a key-curve Array whose contents lie at `level` (the level of the Array value just read) into
// the list: its keys are freed first, then one new key per element, in stored order, neither sorted
// nor with recomputed tangents. Members are read in any order and unknown ones skipped; a name that
// is no member of its enumeration reads as its first member; elements that are not Objects and
// members of the wrong kind are skipped. Reading stops at damaged data (a key that is not a string,
// the end of the data).
void load_curve_keys(qse::Reader* r, i64 level, Key_List* keys);
// Reads the members of a tangent Object whose contents lie at `level`, starting from a zero tangent.
Tangent load_tangent(qse::Reader* r, i64 level);

}  // namespace curve
