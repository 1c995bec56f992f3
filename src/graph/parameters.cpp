// Typed access to parameter fields and their normalised form.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/mapping.h"
#include "graph/value_summary.h"

namespace graph {

namespace {

// Turns a component count into the matching f64 type. Any count other than 2, 3 or 4 gives plain
// f64, so loops over the array types run from 2 to 4.
core::Type f64_array(usize n) {
    switch (n) {
    case 2: return core::type_of<f64[2]>();
    case 3: return core::type_of<f64[3]>();
    case 4: return core::type_of<f64[4]>();
    default: return core::type_f64();
    }
}

// The component count of a generic float type, or 0 for any other type.
i64 float_components(core::Type generic) {
    // A null type gives 0, so callers may pass the type of a parameter that does not exist.
    if (!generic) return 0;
    if (generic == core::type_f64()) return 1;
    for (usize n = 2; n <= 4; ++n)
        if (generic == f64_array(n)) return static_cast<i64>(n);
    return 0;
}

// An enumeration's value read as a signed integer of its backing width.
i64 read_enum_value(core::Type type, const void* field) {
    core::Type e = core::base_type(type);
    // The field is as wide as the enumeration's backing integer, so that size decides how many
    // bytes are copied. The signed locals extend the sign: a one-byte field holding 0xFF reads as
    // -1. A missing backing type or any other size gives 0.
    core::Type backing = core::base_type(e->elem());
    switch (backing ? backing->size : 0) {
    case 1: { i8 v; std::memcpy(&v, field, 1); return v; }
    case 2: { i16 v; std::memcpy(&v, field, 2); return v; }
    case 4: { i32 v; std::memcpy(&v, field, 4); return v; }
    case 8: { i64 v; std::memcpy(&v, field, 8); return v; }
    default: return 0;
    }
}

// Looks up component labels by exact type and gives null when the type has no entry. The table is
// built on the first call and never changes, so the returned pointer stays valid while the program
// runs.
const std::vector<std::string>* table_labels(core::Type t) {
    static const std::unordered_map<core::Type, std::vector<std::string>> table = {
        {core::type_of<f64[2]>(), {"X", "Y"}},
        {core::type_of<f64[3]>(), {"X", "Y", "Z"}},
        {core::type_of<Integer[2]>(), {"X", "Y"}},
        {core::type_of<Image_Dimensions>(), {"W", "H"}},
        {core::type_of<Color_Rgb>(), {"R", "G", "B"}},
        {core::type_of<Color_Rgb_Gradient>(), {"R", "G", "B"}},
        {core::type_of<Color_Rgba>(), {"R", "G", "B", "A"}},
        {core::type_of<Color_Rgba_Gradient>(), {"R", "G", "B", "A"}},
        {core::type_of<Min_Max_Int>(), {"Min", "Max"}},
        {core::type_of<Min_Max_Float>(), {"Min", "Max"}},
    };
    auto found = t ? table.find(t) : table.end();
    return found == table.end() ? nullptr : &found->second;
}

// A slider power that is not a positive finite number counts as 1 (bounds editors and files may hold
// anything).
f64 usable_power(f64 power) { return std::isfinite(power) && power > 0 ? power : 1; }

f64 power_of(const Parameter_Info* d) { return usable_power(d->power); }

}  // namespace

// With a negative lower bound and an upper bound of 0, every value from 0 up lies at the top.
f64 value_to_normalized(f64 v, f64 lo, f64 hi, f64 power) {
    // Written as a negated comparison because a NaN bound makes hi > lo false and must end up here
    // as well.
    if (!(hi > lo)) return 0;  // no range to place the value in (equal, reversed or NaN bounds)
    // The exponent is the inverse of the one in normalized_to_value, so the two functions undo
    // each other. With bounds 0 and 100 and power 2, the value 25 gives 0.25^(1/2) = 0.5, and 0.5
    // maps back to 100 * 0.5^2 = 25.
    const f64 e = 1 / usable_power(power);
    if (lo >= 0) return std::pow((v - lo) / (hi - lo), e);
    // A range that crosses zero is split at z, the position of value 0, and each side is curved
    // away from zero. For -10 to 30, z is 10 / 40 = 0.25; with power 2, the value -2.5 gives 0.25
    // * (1 - 0.25^(1/2)) = 0.125.
    const f64 z = -lo / (hi - lo);
    if (v < 0) return z * (1 - std::pow(v / lo, e));
    // Here z is 1, and returning it avoids dividing by a zero upper bound below.
    if (hi == 0) return z;
    return z + (1 - z) * std::pow(v / hi, e);
}

// With an upper bound of 0 the top of the range is 0.
f64 normalized_to_value(f64 normalized, f64 lo, f64 hi, f64 power) {
    f64 t = normalized;
    if (!(t >= 0)) t = 0;  // NaN too
    if (t > 1) t = 1;
    const f64 p = usable_power(power);
    if (!(hi > lo)) return lo;  // equal, reversed or NaN bounds: the lower bound
    // With no negative part the whole range is one curve. Weighting both bounds gives exactly lo
    // at s = 0 and exactly hi at s = 1.
    if (lo >= 0) {
        const f64 s = std::pow(t, p);
        return hi * s + lo * (1 - s);
    }
    // Same zero position as in value_to_normalized. For -10 to 30 and power 2, 0.125 lies below z
    // = 0.25 and gives -10 * (1 - 0.5)^2 = -2.5.
    const f64 z = -lo / (hi - lo);
    if (t < z) return lo * std::pow(1 - t / z, p);
    // With an upper bound of 0, z is 1 and t can only be 1 at this point; the last line would
    // compute 0 / 0.
    if (z == 1) return hi;
    return hi * std::pow((t - z) / (1 - z), p);
}

// Asks the node's registry for the descriptor. The result is null when the node, its info, the
// registry or the callback is missing, and the other functions here rely on that to treat such
// parameters as absent.
Parameter_Info* get_parameter_info(const Node* node, i64 index) {
    if (!node || !node->info || !node->info->registry || !node->info->registry->get_parameter_info) return nullptr;
    return node->info->registry->get_parameter_info(node->info, index);
}

// A parameter's type is the type of its default value; the descriptor is not asked for a separate
// one.
core::Type get_parameter_type(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    return d ? d->default_.type : nullptr;
}

// Parameters are fields inside the node object, found by a byte offset from its start, so the
// pointer is good only as long as the node lives.
void* get_parameter_address(Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    return d ? reinterpret_cast<u8*>(node) + d->offset : nullptr;
}

// Reduces a type to the one that decides how its components are handled. Integer types map to f64
// types because their components are stored as f64 too. Every enumeration maps to Parameter_Enum,
// and a type that is not listed stands for itself.
core::Type get_parameter_generic_type(core::Type t) {
    if (!t) return nullptr;
    if (t == core::type_of<Integer>()) return core::type_f64();
    if (t == core::type_of<Integer[2]>() || t == core::type_of<Image_Dimensions>() || t == core::type_of<Min_Max_Int>() ||
        t == core::type_of<Min_Max_Float>())
        return core::type_of<f64[2]>();
    if (t == core::type_of<Integer[3]>() || t == core::type_of<Color_Rgb>() || t == core::type_of<Color_Rgb_Gradient>())
        return core::type_of<f64[3]>();
    if (t == core::type_of<Color_Rgba>() || t == core::type_of<Color_Rgba_Gradient>()) return core::type_of<f64[4]>();
    if (core::is_enum(t)) return core::type_of<Parameter_Enum>();
    return t;
}

// Bool, enumeration, string and null types count as one component, so loops over components run at
// least once.
i64 get_parameter_component_count(core::Type type) {
    const i64 n = float_components(get_parameter_generic_type(type));
    return n > 0 ? n : 1;
}

bool is_parameter_numeric(const Node* node, i64 index) {
    return float_components(get_parameter_generic_type(get_parameter_type(node, index))) > 0;
}

// An override stored on the node wins over the descriptor's limits, and the same pair serves all
// components of the parameter. With neither present the result is {0, 0}, which the mapping treats
// as no range. The node must not be null, as its overrides are read first.
std::array<f64, 2> get_parameter_bounds(const Node* node, i64 index) {
    std::array<f64, 2> bounds{0, 0};
    auto found = node->bounds_overrides.find(index);
    if (found != node->bounds_overrides.end()) {
        bounds = found->second;
    } else if (const Parameter_Info* d = get_parameter_info(node, index)) {
        bounds = {d->min, d->max};
    }
    // Bounds given the wrong way round (a stored override, an edited file) stand for the same range;
    // taken as they are, the mapping would run backwards and raise negative numbers to fractional powers.
    if (bounds[0] > bounds[1]) std::swap(bounds[0], bounds[1]);
    return bounds;
}

f64 get_component_as_normalized_f64(Node* node, i64 index, i64 component) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return 0;
    const core::Type generic = get_parameter_generic_type(d->default_.type);
    const u8* field = reinterpret_cast<const u8*>(node) + d->offset;

    // A count of 0 means the type is not made of floats, and the bool and enumeration cases below
    // take over.
    if (const i64 n = float_components(generic)) {
        if (component < 0 || component >= n) {
            runtime_assertion(fmt::format("Component {} is out of range for parameter '{}'", component, d->name));
            return 0;
        }
        f64 v;
        std::memcpy(&v, field + component * 8, sizeof v);
        const auto [lo, hi] = get_parameter_bounds(node, index);
        return value_to_normalized(v, lo, hi, power_of(d));
    }
    if (generic == core::type_bool()) return *field != 0 ? 1 : 0;
    if (generic == core::type_of<Parameter_Enum>()) {
        const f64 n = static_cast<f64>(core::enum_members(d->default_.type).size());
        const f64 value = static_cast<f64>(read_enum_value(d->default_.type, field));
        // Members share the range in equal slots with the first at the top, and the result is the
        // middle of a slot. With 4 members, value 1 gives 1 - 1.5 / 4 = 0.625. The middle keeps
        // rounding errors from tipping the way back into a neighbouring slot.
        return 1 - (value + 0.5) / n;
    }
    runtime_assertion(fmt::format("unhandled generic type {}", core::type_name(generic)));
    return 0;
}

void set_component_from_normalized_f64(Node* node, i64 index, i64 component, f64 value) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return;
    const core::Type generic = get_parameter_generic_type(d->default_.type);
    u8* field = reinterpret_cast<u8*>(node) + d->offset;

    if (const i64 n = float_components(generic)) {
        if (component < 0 || component >= n) {
            runtime_assertion(fmt::format("Component {} is out of range for parameter '{}'", component, d->name));
            return;
        }
        const auto [lo, hi] = get_parameter_bounds(node, index);
        // The input is clamped to 0..1 inside the mapping, so values beyond the ends land on the
        // bounds.
        const f64 v = normalized_to_value(value, lo, hi, power_of(d));
        std::memcpy(field + component * 8, &v, sizeof v);
        return;
    }
    if (generic == core::type_bool()) {
        *field = value >= 0.5 ? 1 : 0;
        return;
    }
    if (generic == core::type_of<Parameter_Enum>()) {
        const usize n = core::enum_members(d->default_.type).size();
        // With no members, the unsigned n - 1 below would wrap round to a huge number.
        if (n == 0) return;
        // Reverses the slot formula of the getter. With 4 members, 0.625 gives trunc(4 * 0.375) =
        // 1. An input of 0 gives 4, one past the end, which the upper clamp brings back to 3.
        f64 k = std::trunc(static_cast<f64>(n) * (1 - value));
        if (!(k >= 0)) k = 0;  // NaN too
        if (k > static_cast<f64>(n - 1)) k = static_cast<f64>(n - 1);
        // The slot number is stored as the enumeration's value, matching the getter, which reads
        // the stored value as a slot number.
        set_parameter_integer_value(node, index, static_cast<i64>(k));
        return;
    }
    runtime_assertion(fmt::format("unhandled generic type {}", core::type_name(generic)));
}

void set_parameter_integer_value(Node* node, i64 index, i64 value) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return;
    core::Type t = core::base_type(d->default_.type);
    // An enumeration is written through its backing integer type. A parameter that is no integer
    // after this step is left unchanged without a message.
    if (t && t->kind == core::Type_Kind::Enum) t = core::base_type(t->elem());
    if (!t || t->kind != core::Type_Kind::Integer) return;
    core::set_int(t, reinterpret_cast<u8*>(node) + d->offset, value);
}

std::vector<std::string_view> get_parameter_enum_names(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d || !core::is_enum(d->default_.type)) {
        runtime_assertion(fmt::format("Parameter '{}' is not an enumeration: {}", d ? d->name : "",
                                      core::type_name(d ? d->default_.type : nullptr)));
        return {};
    }
    std::vector<std::string_view> names;
    for (const core::Enum_Member& m : core::enum_members(d->default_.type)) names.push_back(m.name);
    return names;
}

std::string get_parameter_enum_string(const Node* node, i64 index, i64 member_index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return {};
    // Labels from the descriptor come before the range check, so an index without a member can
    // still have a text. Without a label, the member's name is prettified.
    auto label = d->enum_labels.find(member_index);
    if (label != d->enum_labels.end()) return label->second;
    const auto members = core::enum_members(d->default_.type);
    // The index may be a raw stored value, as in get_parameter_value_as_string, so negative and
    // too large numbers give an empty string. The sign is tested before the cast to unsigned.
    if (member_index < 0 || static_cast<u64>(member_index) >= members.size()) return {};
    return prettify_name(members[static_cast<usize>(member_index)].name);
}

std::vector<std::string> get_parameter_enum_strings(const Node* node, i64 index) {
    std::vector<std::string> out;
    // Fetched for the type check and the member count; the texts come from
    // get_parameter_enum_string. A parameter that is not an enumeration raises the assertion there
    // and gives an empty list.
    const std::vector<std::string_view> names = get_parameter_enum_names(node, index);
    for (usize i = 0; i < names.size(); ++i) out.push_back(get_parameter_enum_string(node, index, static_cast<i64>(i)));
    return out;
}

std::span<const std::string> get_parameter_component_labels(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return {};
    // The most specific labels win: the descriptor's, then those of the exact type, then those of
    // the generic type. Min_Max_Float has to match as itself to get "Min" and "Max", since its
    // generic f64[2] would give "X" and "Y". Integer[3] has no entry and takes "X", "Y", "Z" from
    // f64[3]. The span refers to the descriptor or the static table and owns nothing.
    if (!d->component_labels.empty()) return d->component_labels;
    if (const auto* own = table_labels(d->default_.type)) return *own;
    if (const auto* generic = table_labels(get_parameter_generic_type(d->default_.type))) return *generic;
    return {};
}

void set_parameter_to_default(Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d || !d->default_.type || !d->default_.data) return;
    // Copied by type and not as raw bytes, because a parameter can be a std::string.
    core::copy_value(d->default_.type, reinterpret_cast<u8*>(node) + d->offset, d->default_.data);
}

// Copies the stored value as it is, without mapping it between bounds. The source's type governs
// the copy, so both nodes must have the same type at this index; only the offsets are looked up
// separately.
void copy_parameter(Node* source, Node* destination, i64 index) {
    if (source == destination) return;
    const Parameter_Info* from = get_parameter_info(source, index);
    const Parameter_Info* to = get_parameter_info(destination, index);
    if (!from || !to || !from->default_.type) return;
    core::copy_value(from->default_.type, reinterpret_cast<u8*>(destination) + to->offset,
                     reinterpret_cast<const u8*>(source) + from->offset);
}

// Carries a value over by its position in the range, so types and bounds may differ: with power 1,
// 25 in 0 to 100 becomes 2 in 0 to 8. Surplus source components are dropped. Float components the
// source lacks receive 0, which is the destination's lower bound.
void copy_parameter_normalized(Node* source, i64 source_index, Node* destination, i64 destination_index) {
    f64 slots[4] = {0, 0, 0, 0};
    const i64 n = std::min<i64>(get_parameter_component_count(get_parameter_type(source, source_index)), 4);
    for (i64 c = 0; c < n; ++c) slots[c] = get_component_as_normalized_f64(source, source_index, c);
    const i64 m = std::min<i64>(get_parameter_component_count(get_parameter_type(destination, destination_index)), 4);
    for (i64 c = 0; c < m; ++c) set_component_from_normalized_f64(destination, destination_index, c, slots[c]);
}

// The order of the tests is the order of precedence: a pin hides automation, and automation hides
// randomization. add_parameter_pin refuses any parameter for which this is not None.
Parameter_Override get_parameter_override(const Node* node, i64 index) {
    if (node->parameter_pins.contains(index)) return Parameter_Override::Pin;
    if (node->parameter_automation.contains(index)) return Parameter_Override::Automation;
    if (node->parameter_randomization.contains(index)) return Parameter_Override::Randomization;
    return Parameter_Override::None;
}

std::vector<std::string> get_node_parameters(Node* node, std::string_view tab) {
    std::vector<std::string> list;
    if (node && node->vtable && node->vtable->get_parameters) node->vtable->get_parameters(node, tab, &list);
    return list;
}

// Strips a leading tag and returns the first word after it: "#hidden  gain 2" gives "gain". An
// entry without a tag comes back unchanged, blanks included. The result is a view into the entry
// and must not outlive it.
std::string_view get_tab_entry_parameter_name(std::string_view entry) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    auto trim = [&](std::string_view s) {
        const usize first = s.find_first_not_of(blanks);
        // A string of blanks has no first character to keep, and substr would throw on npos.
        if (first == std::string_view::npos) return std::string_view{};
        return s.substr(first, s.find_last_not_of(blanks) - first + 1);
    };
    for (std::string_view tag : {std::string_view("#attention"), std::string_view("#hidden")}) {
        if (entry.size() < tag.size() || entry.substr(0, tag.size()) != tag) continue;
        // Trimming comes first so that blanks after the tag are not taken for the end of the name.
        // The cut is made at a space only; the second trim removes a tab or other blank left
        // behind the name.
        std::string_view rest = trim(entry.substr(tag.size()));
        rest = rest.substr(0, rest.find(' '));
        return trim(rest);
    }
    return entry;
}

// ---- Value summaries -----------------------------------------------------------------------------------

namespace {

// "%f" (three decimals) and "%.0f" / "%.2f" of the program's formatter: "NaN", "+Inf" and "-Inf" for the
// values that are not finite.
std::string fixed(f64 v, int decimals) {
    // Handled by hand because fmt would write "nan" and "inf" in lower case.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    return fmt::format("{:.{}f}", v, decimals);
}

// Each component with its decimals and the unit suffix, joined by ", ".
std::string components(const f64* v, usize n, int decimals, std::string_view unit) {
    std::string out;
    for (usize i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += fixed(v[i], decimals);
        // The unit follows every component and brings its own leading space: 1 and 2.5 with " m"
        // and three decimals give "1.000 m, 2.500 m".
        out += unit;
    }
    return out;
}

// Scales a colour component from 0..1 to 0..255, so 0.5 gives 127.5 and then 128. Values that are
// not finite pass through for `fixed` to name.
f64 colour_byte(f64 c) {
    const f64 v = c * 255;
    return std::isfinite(v) ? std::round(v) : v;  // std::round takes halves away from zero
}

}  // namespace

std::string get_parameter_value_as_string(Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d || !d->default_.type) return "???";
    const core::Type type = d->default_.type;
    const u8* field = reinterpret_cast<const u8*>(node) + d->offset;
    const core::Type base = core::base_type(type);
    // Enumerations are recognised by kind, since each one is a type of its own and the exact
    // comparisons below could not list them.
    if (base && base->kind == core::Type_Kind::Enum)
        return get_parameter_enum_string(node, index, read_enum_value(type, field));

    const std::string unit = d->unit.empty() ? std::string() : " " + d->unit;
    f64 v[4] = {};
    // Fills v from the field; n must not exceed its four elements. The returns below use the comma
    // operator so that this runs before v is formatted.
    auto read = [&](usize n) { std::memcpy(v, field, n * sizeof(f64)); };
    // Keyed by the exact type: the named colour and range types are not their plain arrays.
    if (type == core::type_f64()) return read(1), fixed(v[0], 3) + unit;
    if (type == core::type_string()) return *reinterpret_cast<const std::string*>(field);
    if (type == core::type_bool()) return *field != 0 ? "true" : "false";
    for (usize n = 2; n <= 4; ++n)
        if (type == f64_array(n)) return read(n), components(v, n, 3, unit);
    // Integer types hold f64 values as well, so they are read the same way and differ only in
    // showing no decimals.
    if (type == core::type_of<Integer>()) return read(1), fixed(v[0], 0) + unit;
    if (type == core::type_of<Integer[2]>()) return read(2), components(v, 2, 0, unit);
    if (type == core::type_of<Integer[3]>()) return read(3), components(v, 3, 0, unit);
    if (type == core::type_of<Integer[4]>()) return read(4), components(v, 4, 0, unit);
    if (type == core::type_of<Image_Dimensions>()) return read(2), fixed(v[0], 0) + " x " + fixed(v[1], 0);
    // A range shows its unit once, after the upper value: "0.000 .. 1.000 m".
    if (type == core::type_of<Min_Max_Float>()) return read(2), fixed(v[0], 3) + " .. " + fixed(v[1], 3) + unit;
    if (type == core::type_of<Min_Max_Int>()) return read(2), fixed(v[0], 0) + " .. " + fixed(v[1], 0) + unit;
    if (type == core::type_of<Color_Rgb>()) {
        read(3);
        return "rgb(" + fixed(colour_byte(v[0]), 0) + ", " + fixed(colour_byte(v[1]), 0) + ", " +
               fixed(colour_byte(v[2]), 0) + ")";
    }
    // Alpha is not scaled to a byte: 1, 0.5, 0, 0.25 gives "rgba(255, 128, 0, 0.25)".
    if (type == core::type_of<Color_Rgba>()) {
        read(4);
        return "rgba(" + fixed(colour_byte(v[0]), 0) + ", " + fixed(colour_byte(v[1]), 0) + ", " +
               fixed(colour_byte(v[2]), 0) + ", " + fixed(v[3], 2) + ")";
    }
    // Types without a textual form, the gradients among them, end here.
    return "???";
}

}  // namespace graph
