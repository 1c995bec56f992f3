// Uniform values of a shader step: parameters by name with their units and types, the engine's fixed
// names, and writing into the program's registers only when a value changes.
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "graph/graph.h"
#include "qri/program.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using qri::Value_Kind;

// Removes one leading "u_" only: "u_time" becomes "time", and a name without it is returned whole.
// The result is a view into the caller's characters and must not outlive them.
std::string_view normalize_uniform_name(std::string_view name) {
    if (name.size() >= 2 && name.substr(0, 2) == "u_") name.remove_prefix(2);
    return name;
}

// Reads the decimal index after the prefix: "u_curve_ID_12" gives 12. Parsing ends at the first
// character that is neither digit nor underscore, and a name with no digits gives 0.
i64 parse_table_index(std::string_view name, std::string_view prefix) {
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    usize i = 0;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    i64 n = 0;
    for (; i < name.size(); ++i) {
        // Underscores between digits are passed over, so "1_000" reads as 1000.
        if (name[i] == '_') continue;
        if (name[i] < '0' || name[i] > '9') break;
        // Once n reaches 2^40 further digits are dropped. This keeps n far below the i64 limit,
        // and the result is still too large to match a real row.
        if (n < (i64{1} << 40)) n = n * 10 + (name[i] - '0');
    }
    return negative ? -n : n;
}

namespace {

// These kinds fill their register from word 0, so the uniform's offset is ignored for them.
bool wide_kind(Value_Kind k) {
    return k == Value_Kind::VEC4 || k == Value_Kind::IVEC4 || k == Value_Kind::MAT3X3 || k == Value_Kind::MAT4X4;
}

}  // namespace

// Copies words into the program's register copy and flags the register only if something differs.
// A uniform without a valid register is skipped without an error, so callers need not check for
// it.
void write_uniform_words(qri::Program* program, const qri::Uniform& uniform, std::span<const u32> words,
                         bool as_floats) {
    if (uniform.register_ < 0 || uniform.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)uniform.register_].data;
    // The offset counts bits, 32 to a word: offset 96 is word 3, which starts at byte 12.
    const usize first = wide_kind(uniform.properties.kind) ? 0 : (usize)(uniform.offset / 32);
    // The write is dropped whole, not cut short: three words from word 14 would end at 17 and
    // nothing is stored.
    if (first + words.size() > 16) return;  // never past the register's 64 bytes
    bool changed = false;
    for (usize i = 0; i < words.size() && !changed; ++i) {
        u32 old;
        std::memcpy(&old, data + 4 * (first + i), 4);
        // As floats, 0.0 and -0.0 count as equal, so a change of sign alone is not stored. A NaN
        // differs from itself and is written again, with its register flagged, on every call.
        if (as_floats) changed = std::bit_cast<f32>(old) != std::bit_cast<f32>(words[i]);
        else changed = old != words[i];
    }
    if (!changed) return;
    std::memcpy(data + 4 * first, words.data(), words.size() * 4);
    const u64 r = (u64)uniform.register_;
    // One bit per register in 64-bit words: register 70 sets bit 6 of word 1.
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

// A bool takes a single bit, addressed by the same bit offset: offset 37 is bit 5 of word 1. The
// word is read, altered and stored back so that other values sharing it survive.
void write_uniform_bool(qri::Program* program, const qri::Uniform& uniform, bool value) {
    if (uniform.register_ < 0 || uniform.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)uniform.register_].data;
    const usize word = (usize)(uniform.offset / 32);
    if (word >= 16) return;
    const u32 bit = u32{1} << (uniform.offset % 32);
    u32 w;
    std::memcpy(&w, data + 4 * word, 4);
    const u32 nw = value ? (w | bit) : (w & ~bit);
    if (nw == w) return;
    std::memcpy(data + 4 * word, &nw, 4);
    const u64 r = (u64)uniform.register_;
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

// Compared as integers, because the bits of some integers would be NaN or a signed zero if read as
// floats.
void write_uniform_int(qri::Program* program, const qri::Uniform& uniform, i32 value) {
    const u32 w = std::bit_cast<u32>(value);
    write_uniform_words(program, uniform, {&w, 1}, false);
}

// Gathers the values that depend on the node and step but not on a particular uniform;
// `resolve_uniform_value` receives them as `sv`.
Step_Values compute_step_values(const nodes::Node* node, const Terrain_Context* ctx,
                                const nodes::ShaderExecutionData& step) {
    Step_Values v;
    const bool planet = nodes::is_planet(&node->node);
    v.resolution = planet ? ctx->planet_resolution : ctx->work_resolution[0];
    const u32 r = v.resolution;
    v.domain_size = planet ? std::array<f32, 3>{(f32)r, (f32)r, (f32)r}
                           : std::array<f32, 3>{(f32)ctx->work_resolution[0], (f32)ctx->work_resolution[1],
                                                (f32)ctx->work_resolution[2]};
    // A mip past the domain's levels would divide by zero; such a step reads the coarsest scale.
    const u32 shifted = step.mip < 32 ? (r >> step.mip) : 0;
    // With r = 1000, mip 2 gives 1000 / 250 = 4 and mip 4 gives 1000 / 62 = 16. Mip 10 shifts to 0
    // and takes 1000. The result is at least 1 even for r = 0, which the mip sizes rely on as they
    // divide by it.
    v.mip_scale = shifted ? r / shifted : (r ? r : 1);
    // The floor of log2: 1024 gives 10, and 1000 gives 9. A resolution of 0 gives 0.
    v.max_mip_level = r ? (u32)std::bit_width(r) - 1 : 0;
    v.iteration_progression = (f32)step.iteration_index / (f32)step.iterations_count;
    v.mip_progression = (f32)step.mip_index / (f32)step.mips_count;
    v.iteration_percentage = 1.0f / (f32)node->iterations_count;
    v.mip_percentage = 1.0f / (f32)step.mips_count;
    return v;
}

namespace {

// Holds a parameter between reading its field and writing the uniform. The parameter's type
// decides which member is filled, the uniform's kind which one is read. What was not filled reads
// as zero, so a float parameter behind an INT uniform arrives as 0.
struct Staged {
    f32 f[4] = {};
    i32 i[4] = {};
    bool b = false;
};

// Factor from the unit shown to the user to the one shaders take: 50 % gives 0.5, 180 degrees
// about 3.1416, and 500 meters on a 5000 m terrain 0.1. Lengths are relative to the terrain's
// first extent on every axis.
f32 unit_scale(const graph::Parameter_Info& p, const Terrain_Context* ctx) {
    if (p.unit == "%") return 0.01f;
    if (p.unit == "\xC2\xB0") return 0.017453292f;
    if (p.unit == "meters") return 1.0f / (f32)ctx->terrain_size_in_meters[0];
    return 1.0f;
}

template <class T>
bool is(core::Type t) {
    return t == core::type_of<T>();
}

// Fills the staged value from the parameter's field; false for a type the shaders cannot take.
bool stage_parameter(const graph::Parameter_Info& p, const void* field, const Terrain_Context* ctx, Staged& s) {
    // The type of the parameter's default value also describes the field, and decides how its
    // bytes are read below.
    core::Type t = p.default_.type;
    if (!t) return false;
    const f32 scale = unit_scale(p, ctx);
    // The cast alone reads nothing; only the branches whose fields are made of doubles go through
    // `d`.
    const f64* d = static_cast<const f64*>(field);
    if (is<f64>(t)) {
        s.f[0] = (f32)d[0] * scale;
    } else if (is<bool>(t)) {
        s.b = *static_cast<const bool*>(field);
    } else if (is<graph::Min_Max_Float>(t) || is<f64[2]>(t)) {
        for (int k = 0; k < 2; ++k) s.f[k] = (f32)d[k] * scale;
    } else if (is<f64[3]>(t)) {
        for (int k = 0; k < 3; ++k) s.f[k] = (f32)d[k] * scale;
    } else if (is<f64[4]>(t)) {
        for (int k = 0; k < 4; ++k) s.f[k] = (f32)d[k] * scale;
    } else if (is<graph::Color_Rgb>(t)) {
        // The power of 2.2 takes display colours to linear ones: 0.5 becomes about 0.218. It is
        // applied after the unit scale, so percentages are already in 0 to 1.
        for (int k = 0; k < 3; ++k) s.f[k] = std::pow((f32)d[k] * scale, 2.2f);
    } else if (is<graph::Color_Rgba>(t)) {
        for (int k = 0; k < 3; ++k) s.f[k] = std::pow((f32)d[k] * scale, 2.2f);
        // Alpha is scaled but gets no gamma curve.
        s.f[3] = (f32)d[3] * scale;
    } else if (is<graph::Integer>(t)) {
        // Integers are kept as doubles in the node. They are cut toward zero, so -2.7 gives -2,
        // and the unit scale does not apply.
        s.i[0] = (i32)std::trunc(d[0]);
    } else if (is<graph::Min_Max_Int>(t)) {
        for (int k = 0; k < 2; ++k) s.i[k] = (i32)std::trunc(d[k]);
    } else if (is<nodes::MIP_Accuracy>(t)) {
        s.i[0] = (i32)terrain_mip_from_accuracy(ctx, *static_cast<const nodes::MIP_Accuracy*>(field));
    } else if (core::is_enum(t)) {
        s.i[0] = (i32)core::get_int(core::base_type(t), field).value_or(0);
    } else {
        return false;
    }
    return true;
}

// Listing a name here only stops it from being reported as unknown. Its value is set in the branch
// of `resolve_uniform_value` for its kind, so a new engine uniform needs both.
constexpr std::string_view FIXED_NAMES[] = {
    "water_level", "time", "max_iteration", "iteration_current", "iteration_progression", "mip_progression",
    "iteration_percentage", "mip_percentage", "terrain_size_meters", "terrain_inv_size_meters", "multi_size",
    "multi_inv_size", "planet_size", "planet_inv_size", "terrain_size", "terrain_inv_size", "terrain_mip_size",
    "terrain_mip_inv_size", "planet_mip_size", "planet_mip_inv_size", "multi_mip_size", "multi_mip_inv_size",
    "multi_mip_isize", "planet_mip_isize", "terrain_mip_isize", "current_mip", "current_weight", "max_mip_level",
    "frequencies_mat", "new_mip"};

// Curve and gradient names end in a row number, so they are recognised by their prefix.
bool is_fixed_name(std::string_view n) {
    if (n.starts_with("gradient_ID_") || n.starts_with("curve_ID_")) return true;
    for (std::string_view f : FIXED_NAMES)
        if (n == f) return true;
    return false;
}

// The count n must not exceed the 16 words of the local buffer; the integer version below holds 4.
// Neither checks it.
void write_floats(qri::Program* p, const qri::Uniform& u, const f32* v, usize n) {
    u32 w[16];
    for (usize i = 0; i < n; ++i) w[i] = std::bit_cast<u32>(v[i]);
    write_uniform_words(p, u, {w, n}, true);
}
void write_ints(qri::Program* p, const qri::Uniform& u, const i32* v, usize n) {
    u32 w[4];
    for (usize i = 0; i < n; ++i) w[i] = std::bit_cast<u32>(v[i]);
    write_uniform_words(p, u, {w, n}, false);
}

f32 wall_clock_seconds() {
    // Seconds since the first call, computed in f64 and rounded once, so the value keeps sub-second
    // steps (the epoch time itself as f32 only moves in steps of 128 s).
    static const timespec start = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The nanosecond difference may be negative and still adds up: from 10.9 s to 12.1 s it is 2 -
    // 0.8 = 1.2.
    return (f32)((f64)(ts.tv_sec - start.tv_sec) + (f64)(ts.tv_nsec - start.tv_nsec) / 1e9);
}

}  // namespace

// Looks for a node parameter of the uniform's name, then lets the branch for the uniform's kind
// replace the staged value if the name is one of the engine's. Returns false only for a name that
// is neither; true can also mean that nothing was written.
bool resolve_uniform_value(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
                           const qri::Uniform& uniform, const nodes::ShaderExecutionData& step,
                           const Step_Values& sv, std::string_view shader_name) {
    const std::string_view name = normalize_uniform_name(uniform.name);
    const Value_Kind kind = uniform.properties.kind;
    const std::string_view node_label = node_type_label(&node->node);
    Staged s;

    bool found = false;
    if (auto* info = node->node.info) {
        auto* base = reinterpret_cast<graph::Node_Info*>(info);  // the descriptor begins with its head
        for (usize i = 0; i < base->parameters.size(); ++i) {
            if (base->parameters[i].name != name) continue;
            // The lookup through the node is preferred, and the descriptor's own row serves when
            // it returns null.
            const graph::Parameter_Info* p = graph::get_parameter_info(&node->node, (i64)i);
            if (!p) p = &base->parameters[i];
            // The offset counts bytes from the start of the whole terrain node.
            const void* field = reinterpret_cast<const u8*>(node) + p->offset;
            // An unsupported type is logged but does not fail the step: the name counts as found
            // and the zeros in `s` go on to the uniform.
            if (!stage_parameter(*p, field, ctx, s)) {
                const std::string value = p->default_.type ? core::format_any(core::Any{const_cast<void*>(field), p->default_.type}) : std::string("?");
                print_line("Parameter", name, "of type", value, "not handled properly", kind, "in", shader_name, "in",
                           node_label);
            }
            found = true;
            break;
        }
    }
    if (!found) {
        // Samplers and images have no value to put in a register, so an unknown name is no error
        // for them.
        if (kind == Value_Kind::SAMPLER2D || kind == Value_Kind::IMAGE2D) return true;
        if (!is_fixed_name(name)) {
            descriptor_error(fmt::format("Fatal node/shader error: uniform '{}' cannot be found in shader {} in node '{}'",
                                         name, shader_name, node_label));
            return false;
        }
    }

    const u32 P = ctx->planet_resolution, sc = sv.mip_scale;
    const auto& wr = ctx->work_resolution;
    switch (kind) {
        case Value_Kind::FLOAT: {
            f32 v = s.f[0];
            // These tests match prefixes and run after staging, so the engine's value wins over a
            // parameter whose name begins the same way.
            if (name.starts_with("time")) v = wall_clock_seconds();
            else if (name.starts_with("water_level")) v = (f32)ctx->water_level;
            else if (name.starts_with("iteration_progression")) v = sv.iteration_progression;
            else if (name.starts_with("mip_progression")) v = sv.mip_progression;
            else if (name.starts_with("iteration_percentage")) v = sv.iteration_percentage;
            else if (name.starts_with("mip_percentage")) v = sv.mip_percentage;
            else if (name.starts_with("current_weight")) {
                // The weights are stored in the reverse order of the mips: with 8 values, mip 0
                // reads values[7] and mip 7 reads values[0]. Mips beyond the table get weight 0.
                const auto& vals = node->equalizer.values;
                v = step.mip < vals.size() ? (f32)vals[vals.size() - 1 - step.mip] : 0.0f;
            }
            write_floats(program, uniform, &v, 1);
            return true;
        }
        case Value_Kind::INT: {
            i32 v = s.i[0];
            if (name.starts_with("curve_ID_") || name.starts_with("gradient_ID_")) {
                const bool curve = name.starts_with("curve_ID_");
                // The raw uniform name is passed because the prefixes given here include the "u_"
                // that `name` has lost.
                const i64 n = parse_table_index(uniform.name, curve ? "u_curve_ID_" : "u_gradient_ID_");
                const i64 count = curve ? (i64)node->curves.size() : (i64)node->gradients.size();
                if (n < 0 || n >= count) return true;  // no such row: left as it was
                // The shader receives the row's uid and not its position in the node's list.
                v = (i32)(u32)(curve ? node->curves[(usize)n].uid : node->gradients[(usize)n].uid);
            } else if (name.starts_with("max_iteration")) v = (i32)step.iterations_count;
            else if (name.starts_with("iteration_current")) v = (i32)step.iteration_index;
            else if (name.starts_with("current_mip")) v = (i32)step.mip;
            else if (name.starts_with("max_mip_level")) v = (i32)sv.max_mip_level;
            write_ints(program, uniform, &v, 1);
            return true;
        }
        case Value_Kind::UINT: write_ints(program, uniform, s.i, 1); return true;
        // Unlike the prefix tests above, `new_mip` must match exactly; every other bool comes from
        // its parameter.
        case Value_Kind::BOOL: write_uniform_bool(program, uniform, name == "new_mip" ? step.new_mip : s.b); return true;
        case Value_Kind::VEC2: write_floats(program, uniform, s.f, 2); return true;
        case Value_Kind::VEC4: write_floats(program, uniform, s.f, 4); return true;
        case Value_Kind::IVEC3: write_ints(program, uniform, s.i, 3); return true;
        case Value_Kind::IVEC4: write_ints(program, uniform, s.i, 4); return true;
        case Value_Kind::VEC3: {
            // Starts from the parameter, so a name that matches nothing below keeps the staged
            // value.
            f32 v[3] = {s.f[0], s.f[1], s.f[2]};
            auto set = [&](f32 a, f32 b, f32 c) { v[0] = a, v[1] = b, v[2] = c; };
            // These extents are floats, so the multi mip sizes keep fractions where the terrain
            // and planet ones divide as integers: 1000 at scale 16 is 62.5 for `multi_mip_size`
            // but 62 for `terrain_mip_size`. The inverses follow the same split.
            const auto& S = sv.domain_size;
            const auto& m = ctx->terrain_size_in_meters;
            if (name == "multi_size") set(S[0], S[1], S[2]);
            else if (name == "multi_inv_size") set(1 / S[0], 1 / S[1], 1 / S[2]);
            else if (name == "planet_size") set((f32)P, (f32)P, (f32)P);
            else if (name == "planet_inv_size") set(1.0f / P, 1.0f / P, 1.0f / P);
            else if (name == "terrain_size") set((f32)wr[0], (f32)wr[1], (f32)wr[2]);
            else if (name == "terrain_inv_size") set(1.0f / wr[0], 1.0f / wr[1], 1.0f / wr[2]);
            else if (name == "terrain_size_meters") set((f32)m[0], (f32)m[1], (f32)m[2]);
            else if (name == "terrain_inv_size_meters") set(1.0f / m[0], 1.0f / m[1], 1.0f / m[2]);
            else if (name == "multi_mip_size") set(S[0] / (f32)sc, S[1] / (f32)sc, S[2] / (f32)sc);
            else if (name == "multi_mip_inv_size") set(1 / (S[0] / (f32)sc), 1 / (S[1] / (f32)sc), 1 / (S[2] / (f32)sc));
            else if (name == "planet_mip_size") set((f32)(P / sc), (f32)(P / sc), (f32)(P / sc));
            else if (name == "planet_mip_inv_size") set(1.0f / (P / sc), 1.0f / (P / sc), 1.0f / (P / sc));
            else if (name == "terrain_mip_size") set((f32)(wr[0] / sc), (f32)(wr[1] / sc), (f32)(wr[2] / sc));
            else if (name == "terrain_mip_inv_size") set(1.0f / (wr[0] / sc), 1.0f / (wr[1] / sc), 1.0f / (wr[2] / sc));
            write_floats(program, uniform, v, 3);
            return true;
        }
        case Value_Kind::IVEC2: {
            i32 v[2] = {s.i[0], s.i[1]};
            // Here the float extents are cast back to integers before dividing, so all three names
            // give whole texel counts, 62 in the example of 1000 at scale 16.
            const auto& S = sv.domain_size;
            if (name == "terrain_mip_isize") v[0] = (i32)(wr[0] / sc), v[1] = (i32)(wr[1] / sc);
            else if (name == "planet_mip_isize") v[0] = v[1] = (i32)(P / sc);
            else if (name == "multi_mip_isize") v[0] = (i32)((u32)S[0] / sc), v[1] = (i32)((u32)S[1] / sc);
            write_ints(program, uniform, v, 2);
            return true;
        }
        case Value_Kind::MAT4X4: {
            // Other matrices are left as they were, and that is not treated as an error.
            if (!name.starts_with("frequencies_mat")) return true;
            // `v` starts at zero, so an equalizer with fewer than 16 values pads the matrix with
            // zeros; values past the sixteenth are ignored.
            f32 v[16] = {}, t[16];
            const auto& vals = node->equalizer.values;
            for (usize i = 0; i < 16 && i < vals.size(); ++i) v[i] = (f32)vals[i];
            // Transposes the values: v[1] lands in t[4]. Read column by column, the matrix then
            // has the first four values as its first row.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) t[4 * c + r] = v[4 * r + c];
            write_floats(program, uniform, t, 16);
            return true;
        }
        // The remaining kinds have no value to write here and count as handled.
        default: return true;
    }
}

}  // namespace relvyn::terrain
