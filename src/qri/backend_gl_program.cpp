// Program creation of the OpenGL backend: the GLSL prelude every shader of a program shares, the
// complete shader texts, the program-binary cache key and entries, the test compiles of subgroup
// extensions, and the Initialize of a program, which loads a cached binary or starts the compiles.
#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/log.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qse/qse.h"

namespace qri {

// ---- Texts ---------------------------------------------------------------------------------------

std::string glsl_version_line(int glsl_version) {
    // GLSL requires the version directive ahead of all other code, so callers begin a shader's
    // text with this line. A version below 460 falls back to 450: 450 and 455 both give "#version
    // 450 core".
    return glsl_version >= 460 ? "#version 460 core\n" : "#version 450 core\n";
}

namespace {

// Each macro but SYNC issues a memory barrier for one class of memory and then barrier(). They
// expand to two statements, so a use as the body of an if needs braces, or only the memory barrier
// would be conditional.
constexpr std::string_view sync_macros =
    "#define SYNC()        barrier()\n"
    "#define SYNC_SHARED() memoryBarrierShared(); barrier()\n"
    "#define SYNC_GLOBAL() memoryBarrier();       barrier()\n"
    "#define SYNC_GROUP()  groupMemoryBarrier();  barrier()\n"
    "#define SYNC_IMAGE()  memoryBarrierImage();  barrier()\n"
    "#define SYNC_BUFFER() memoryBarrierBuffer(); barrier()\n";

// Indexed by the numeric value of Shader_InOut::kind in write_inout. The order must follow that
// enum, as nothing here checks it.
const char* const inout_type_names[] = {
    "int", "uint", "float", "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "vec2", "vec3", "vec4",
};
// Indexed by the numeric value of an entry's interpolant, so the order has to match that enum as
// well.
const char* const interpolant_names[] = {"flat", "smooth", "noperspective"};

// Indexed by the numeric value of Storage_Buffer::kind when the buffer blocks are written. Two
// kinds may share one GLSL type, as the repeated uvec4 shows, so a type can't be mapped back to
// its kind.
const char* const storage_buffer_types[] = {
    "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "vec2", "vec3", "vec4",
    "int", "uint", "float", "uvec4", "uint[5]",
};

// The conversion an accessor applies to the register's bits, empty for none.
std::string_view uniform_conversion(Value_Kind kind) {
    // Float kinds use uintBitsToFloat because the register carries their bit pattern: 0x3F800000
    // has to read as 1.0, where float() would give 1065353216.0. Kinds left to the default read
    // the register as it is, since the accessor then becomes plain parentheses around it.
    switch (kind) {
    case Value_Kind::INT: return "int";
    case Value_Kind::UINT: return "uint";
    case Value_Kind::FLOAT: return "uintBitsToFloat";
    case Value_Kind::IVEC2: return "ivec2";
    case Value_Kind::IVEC3: return "ivec3";
    case Value_Kind::IVEC4: return "ivec4";
    case Value_Kind::VEC2: return "uintBitsToFloat";
    case Value_Kind::VEC3: return "uintBitsToFloat";
    default: return {};
    }
}

// Converts ASCII letters only and does not depend on the locale, so the generated macro and
// function names are the same on every machine.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string capitalised(std::string_view s) {
    std::string out(s);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// The ballot path: the first of KHR ballot, NV thread group, AMD ballot, ARB ballot.
enum class Ballot_Path { NONE, KHR, NV, ARB };

// The order of these tests must agree with ballot_extension. This function picks the built-in
// names that write_subgroup_defines emits, the other the extension that makes them legal; if they
// disagreed, a shader would use names it had not enabled. AMD and ARB share one path because both
// use the ARB names.
Ballot_Path ballot_path(const GL_Subgroup_Caps& c) {
    if (c.khr_subgroup_ballot) return Ballot_Path::KHR;
    if (c.nv_shader_thread_group) return Ballot_Path::NV;
    if (c.amd_shader_ballot || c.arb_shader_ballot) return Ballot_Path::ARB;
    return Ballot_Path::NONE;
}

// Returns the name without the "GL_" prefix, which generate_shader_prelude adds when it writes the
// directive. AMD is tested before ARB, so with both present only the AMD extension is requested.
// The result is empty exactly when ballot_path gives NONE.
std::string_view ballot_extension(const GL_Subgroup_Caps& c) {
    if (c.khr_subgroup_ballot) return "KHR_shader_subgroup_ballot";
    if (c.nv_shader_thread_group) return "NV_shader_thread_group";
    if (c.amd_shader_ballot) return "AMD_shader_ballot";
    if (c.arb_shader_ballot) return "ARB_shader_ballot";
    return {};
}

// The identity of an operation in the initial value of its emulation ("int(1)" for mul on int).
std::string identity_value(std::string_view name, std::string_view type, std::string_view scalar) {
    if (name == "mul") return fmt::format("{}(1)", type);
    // All bits set, spelled -1 for signed types. The float family never gets here because the
    // bitwise operations exclude it in subgroup_operations.
    if (name == "and") return scalar == "int" ? fmt::format("{}(-1)", type) : fmt::format("{}(0xFFFFFFFFu)", type);
    if (name == "min") {
        if (scalar == "int") return fmt::format("{}(0x7FFFFFFF)", type);
        if (scalar == "uint") return fmt::format("{}(0xFFFFFFFFu)", type);
        // The bit pattern of positive infinity, which GLSL has no literal for. A largest finite
        // value would be wrong when all the inputs are infinite.
        return fmt::format("{}(uintBitsToFloat(0x7F800000u))", type);
    }
    if (name == "max") {
        // Written as a subtraction because 2147483648 does not fit a signed int, so the minimum
        // can't be formed by negating a literal.
        if (scalar == "int") return fmt::format("{}(-2147483647 - 1)", type);
        if (scalar == "uint") return fmt::format("{}(0u)", type);
        return fmt::format("{}(uintBitsToFloat(0xFF800000u))", type);
    }
    // Reached by add, or and xor. A new operation whose identity isn't zero needs its own case
    // above.
    return fmt::format("{}(0)", type);
}

}  // namespace

// The third field tells whether the operator is called like a function or used as a compound
// assignment. The last is a bit set of type families: 1 for int and uint, 2 for float. So 3 allows
// all three families, and 1 keeps the bitwise operations away from floats, where GLSL has no such
// operators.
const Subgroup_Operation subgroup_operations[7] = {
    {"add", "+=", false, 3}, {"mul", "*=", false, 3}, {"min", "min", true, 3}, {"max", "max", true, 3},
    {"and", "&=", false, 1}, {"or", "|=", false, 1},  {"xor", "^=", false, 1},
};

void write_inout(std::string& out, std::string_view name, const Shader_InOut& entry, bool is_input) {
    fmt::format_to(std::back_inserter(out), "layout(location = {}) {} ", entry.index, is_input ? "in" : "out");
    if (entry.interpolant) {
        out += interpolant_names[static_cast<u8>(*entry.interpolant)];
        out += ' ';
    }
    out += inout_type_names[static_cast<u8>(entry.kind)];
    out += ' ';
    out += name;
    out += ";\n";
}

void write_inouts(std::string& out, const Shader_InOut_Table& table, bool is_input) {
    // The pairs refer to names and entries inside the table, so the table must not change until
    // the loop below is done.
    std::vector<std::pair<std::string_view, const Shader_InOut*>> entries;
    table.visit([&](const std::string& name, const Shader_InOut& e) { entries.emplace_back(name, &e); });
    // Sorting by location makes the text independent of the table's visiting order. The text goes
    // into the program cache key, so a varying order would cause needless misses.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second->index < b.second->index; });
    for (const auto& [name, e] : entries) write_inout(out, name, *e, is_input);
}

void write_subgroup_emulation(std::string_view type, std::string_view read, Subgroup_Variant variant,
                              const Subgroup_Operation& operation, std::string_view scalar, std::string& out) {
    // Both arrays are indexed by the variant's numeric value, so they must follow the enum's
    // order: regular, inclusive, exclusive. An inclusive add on int becomes "int
    // SUBGROUP_INCLUSIVE_ADD(int value)"; GLSL overloading lets the same name serve the other
    // types.
    static constexpr std::string_view infixes[] = {"_", "_INCLUSIVE_", "_EXCLUSIVE_"};
    static constexpr std::string_view conditions[] = {"i < SUBGROUP_SIZE", "i <= SUBGROUP_INVOCATION_ID",
                                                      "i < SUBGROUP_INVOCATION_ID"};
    const bool scan = variant != Subgroup_Variant::REGULAR;
    auto o = std::back_inserter(out);
    // The parameter must be called value and the loop variable i, because the read expression
    // passed in by generate_shader_prelude refers to both by name.
    fmt::format_to(o, "{} SUBGROUP{}{}({} value) {{\n", type, infixes[static_cast<u8>(variant)],
                   upper(operation.name), type);
    fmt::format_to(o, "\t{} result = {};\n", type, identity_value(operation.name, type, scalar));
    // Ballots with true to learn which lanes are running, so that lanes switched off by control
    // flow are not read. SUBGROUP_BALLOT is a macro and must be defined earlier in the text.
    out += "\tuint64_t active_invocations = SUBGROUP_BALLOT(true);\n";
    out += "\tfor (uint i = 0; i < SUBGROUP_SIZE; i++) {\n";
    // A 64-bit one: lanes 32 to 63 of a 64-wide subgroup have their own bits.
    out += "\t\tuint64_t active_mask = active_invocations & (uint64_t(1) << i);\n";
    // The mask has the scalar type so that it can multiply both scalars and vectors of that
    // family. With values 1, 2, 3, 4 in lanes 0 to 3, an exclusive add in lane 2 has masks 1, 1,
    // 0, 0 and returns 3; the inclusive one has 1, 1, 1, 0 and returns 6.
    if (scan) fmt::format_to(o, "\t\t{} mask = {} ? 1 : 0;\n", scalar, conditions[static_cast<u8>(variant)]);
    out += "\t\tif (active_mask != 0u) {\n";
    // Sums and bitwise or / xor start at zero, so a lane outside the scan's range contributes zero.
    // Products, and, min and max start at their identity and leave such a lane out.
    const bool zero_based = operation.name == "add" || operation.name == "or" || operation.name == "xor";
    // Multiplying by a zero mask would destroy a product and would feed a false 0 to and, min and
    // max. These operations therefore skip the whole assignment.
    std::string_view guard = scan && !zero_based ? "if (mask != 0) " : "";
    if (operation.is_function)
        fmt::format_to(o, "\t\t\t{}result = {}(result, {})", guard, operation.op, read);
    else
        fmt::format_to(o, "\t\t\t{}result {} {}", guard, operation.op, read);
    if (scan && zero_based) out += " * mask";
    out += ";\n";
    out += "\t\t}\n";
    out += "\t}\n";
    out += "\treturn result;\n";
    out += "}\n\n";
}

bool write_subgroup_defines(const GL_Subgroup_Caps& caps, std::string& out) {
    // The first five names in each table below follow this order, and the sixth is the ballot
    // function. The loop pairs them by position, so a swapped entry would define a mask macro with
    // the wrong meaning.
    static constexpr std::string_view masks[] = {"EQ", "GE", "GT", "LE", "LT"};
    static constexpr std::string_view khr[] = {"gl_SubgroupEqMask", "gl_SubgroupGeMask", "gl_SubgroupGtMask",
                                               "gl_SubgroupLeMask", "gl_SubgroupLtMask", "subgroupBallot"};
    static constexpr std::string_view nv[] = {"gl_ThreadEqMaskNV", "gl_ThreadGeMaskNV", "gl_ThreadGtMaskNV",
                                              "gl_ThreadLeMaskNV", "gl_ThreadLtMaskNV", "ballotThreadNV"};
    static constexpr std::string_view arb[] = {"gl_SubGroupEqMaskARB", "gl_SubGroupGeMaskARB",
                                               "gl_SubGroupGtMaskARB", "gl_SubGroupLeMaskARB",
                                               "gl_SubGroupLtMaskARB", "ballotARB"};
    const std::string_view* names = nullptr;
    switch (ballot_path(caps)) {
    case Ballot_Path::KHR: names = khr; break;
    case Ballot_Path::NV: names = nv; break;
    case Ballot_Path::ARB: names = arb; break;
    // Returns before writing anything, so the caller can reject the program without a half-written
    // set of macros.
    case Ballot_Path::NONE: return false;
    }
    auto o = std::back_inserter(out);
    for (int i = 0; i < 5; i++) fmt::format_to(o, "#define SUBGROUP_{}_MASK  {}\n", masks[i], names[i]);
    fmt::format_to(o, "#define SUBGROUP_BALLOT   {}\n", names[5]);
    return true;
}

// Builds the text in a local string and appends it to result only at the end, so a false return
// leaves result as it was. False means that a requested subgroup feature has no path on this
// device. The branches that choose extensions and those that choose macros must test the
// capabilities in the same order, or a macro would name a built-in whose extension was not
// required.
bool generate_shader_prelude(const GL_Subgroup_Caps& c, const Program& program, std::string& result) {
    const u8 f = program.features;
    const bool vote = has_feature(f, Shader_Feature::SUBGROUP_VOTE);
    const bool ballot = has_feature(f, Shader_Feature::SUBGROUP_BALLOT);
    const bool arithmetic = has_feature(f, Shader_Feature::SUBGROUP_ARITHMETIC);
    const bool basic = has_feature(f, Shader_Feature::SUBGROUP_BASIC);
    const bool ballot_ok = ballot_path(c) != Ballot_Path::NONE;
    const std::string_view ballot_ext = ballot_extension(c);

    std::string out;
    auto o = std::back_inserter(out);

    // 1. Extensions, each once, in name order so that the same program always gives the same text.
    std::set<std::string_view> extensions;
    if (basic) {
        // No extension is inserted when none of these paths exists; section 3 then rejects the
        // program.
        if (c.khr_subgroup_basic) extensions.insert("KHR_shader_subgroup_basic");
        else if (c.nv_shader_thread_group) extensions.insert("NV_shader_thread_group");
        else if ((c.amd_shader_ballot || c.arb_shader_ballot) && !ballot_ext.empty()) extensions.insert(ballot_ext);
    }
    if (vote) {
        if (c.khr_subgroup_vote) extensions.insert("KHR_shader_subgroup_vote");
        else if (c.nv_gpu_shader5) extensions.insert("NV_gpu_shader5");
        else if (c.arb_shader_group_vote) extensions.insert("ARB_shader_group_vote");
    }
    if (ballot && !ballot_ext.empty()) extensions.insert(ballot_ext);
    if (arithmetic) {
        if (c.khr_subgroup_arithmetic) {
            extensions.insert("KHR_shader_subgroup_arithmetic");
        } else if (c.nv_shader_thread_shuffle) {
            extensions.insert("NV_shader_thread_shuffle");
            // The emulated operations call SUBGROUP_BALLOT to find the running lanes, so they need
            // the ballot extension even if the program did not ask for ballots itself.
            if (!ballot_ext.empty()) extensions.insert(ballot_ext);
        } else if (c.amd_shader_ballot || c.arb_shader_ballot) {
            // The emulation holds its lane masks in uint64_t, a type that core GLSL does not have.
            extensions.insert("ARB_gpu_shader_int64");
            if (!ballot_ext.empty()) extensions.insert(ballot_ext);
        }
    }
    for (std::string_view name : extensions) fmt::format_to(o, "#extension GL_{} : require\n", name);

    // 2. Layered rendering to many viewports.
    if (has_feature(f, Shader_Feature::MULTIPLE_VIEWPORTS))
        out += "#extension GL_ARB_shader_viewport_layer_array : require\n";

    // 3. Counts and indices of subgroups within the work group. Without a KHR path they are formed
    //    from the work group's size and the invocation's linear index.
    if (basic) {
        if (c.khr_subgroup_basic) {
            out += "#define SUBGROUP_COUNT         gl_NumSubgroups\n"
                   "#define SUBGROUP_ID            gl_SubgroupID\n"
                   "#define SUBGROUP_SIZE          gl_SubgroupSize\n"
                   "#define SUBGROUP_INVOCATION_ID gl_SubgroupInvocationID\n";
        } else if (c.nv_shader_thread_group) {
            // The count is rounded up so that a partly filled last subgroup is included: 100
            // invocations in subgroups of 32 give (100 + 31) / 32 = 4. The ID is the linear index
            // divided by the size, so invocation 70 is placed in subgroup 2.
            out += "#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z"
                   " + gl_WarpSizeNV - 1u) / gl_WarpSizeNV)\n"
                   "#define SUBGROUP_ID            (gl_LocalInvocationIndex / gl_WarpSizeNV)\n"
                   "#define SUBGROUP_SIZE          gl_WarpSizeNV\n"
                   "#define SUBGROUP_INVOCATION_ID gl_ThreadInWarpNV\n";
        } else if (c.amd_shader_ballot || c.arb_shader_ballot) {
            out += "#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z"
                   " + gl_SubGroupSizeARB - 1u) / gl_SubGroupSizeARB)\n"
                   "#define SUBGROUP_ID            (gl_LocalInvocationIndex / gl_SubGroupSizeARB)\n"
                   "#define SUBGROUP_SIZE          gl_SubGroupSizeARB\n"
                   "#define SUBGROUP_INVOCATION_ID gl_SubGroupInvocationARB\n";
        } else {
            return false;
        }
    }

    // 4. Vote operations.
    if (vote) {
        if (c.khr_subgroup_vote) {
            out += "#define SUBGROUP_ANY(value) subgroupAny(value)\n#define SUBGROUP_ALL(value) subgroupAll(value)\n";
        } else if (c.nv_gpu_shader5) {
            out += "#define SUBGROUP_ANY(value) anyThreadsNV(value)\n#define SUBGROUP_ALL(value) allThreadsNV(value)\n";
        } else if (c.arb_shader_group_vote) {
            out += "#define SUBGROUP_ANY(value) anyInvocationARB(value)\n"
                   "#define SUBGROUP_ALL(value) allInvocationsARB(value)\n";
        } else {
            return false;
        }
    }

    // 5. Ballot operations.
    if (ballot || arithmetic) {
        // Arithmetic needs the ballot macros too, so a program that uses it is rejected on a
        // device with no ballot path, even if the KHR arithmetic functions exist.
        if (!ballot_ok || !write_subgroup_defines(c, out)) return false;
    }

    // 6. Arithmetic operations.
    if (arithmetic) {
        if (c.khr_subgroup_arithmetic) {
            // The built-in functions are already overloaded for their types, so one macro per
            // operation and variant is enough and no functions have to be generated.
            for (const Subgroup_Operation& op : subgroup_operations) {
                std::string u = upper(op.name), cap = capitalised(op.name);
                fmt::format_to(o, "#define SUBGROUP_{}(value)           subgroup{}(value)\n", u, cap);
                fmt::format_to(o, "#define SUBGROUP_INCLUSIVE_{}(value) subgroupInclusive{}(value)\n", u, cap);
                fmt::format_to(o, "#define SUBGROUP_EXCLUSIVE_{}(value) subgroupExclusive{}(value)\n", u, cap);
            }
        } else {
            std::string_view read;
            // The expression that fetches lane i's value, pasted into the loop of
            // write_subgroup_emulation.
            if (c.nv_shader_thread_shuffle) read = "shuffleNV(value, i, SUBGROUP_SIZE)";
            else if (c.amd_shader_ballot || c.arb_shader_ballot) read = "readInvocationARB(value, i)";
            else return false;
            static constexpr std::string_view families[3][4] = {{"int", "ivec2", "ivec3", "ivec4"},
                                                                {"uint", "uvec2", "uvec3", "uvec4"},
                                                                {"float", "vec2", "vec3", "vec4"}};
            // Four operations over 3 families and three over 2, each with 4 types and 3 variants,
            // give 4 * 36 + 3 * 24 = 216 functions. They are written whether or not the shader
            // calls them.
            for (const Subgroup_Operation& op : subgroup_operations) {
                for (u8 v = 0; v < 3; v++) {
                    for (int family = 0; family < 3; family++) {
                        // Families 0 and 1 are int and uint and share bit 0 of the type set;
                        // family 2 is float and uses bit 1.
                        bool wanted = family < 2 ? (op.types & 1) != 0 : (op.types & 2) != 0;
                        if (!wanted) continue;
                        for (std::string_view type : families[family])
                            write_subgroup_emulation(type, read, static_cast<Subgroup_Variant>(v), op,
                                                     families[family][0], out);
                    }
                }
            }
        }
    }

    // 7. Registers.
    for (usize n = 0; n < program.registers.size(); n++) {
        const Value_Properties& p = program.registers[n].properties;
        const Value_Kind_Info& info = value_kind_info[static_cast<u8>(p.kind)];
        const GL_Format_Info* format = p.format ? &gl_format_info[static_cast<u16>(*p.format)] : nullptr;
        // Only images take a format qualifier in their layout. Other kinds, and formats without a
        // qualifier, get the plain location.
        if (format && is_image(p.kind) && format->image_qualifier[0] != '\0') {
            fmt::format_to(o, "layout(location = {}, {}) ", n, format->image_qualifier);
            if (p.access) {
                if (p.access->memory & VALUE_MEMORY_RESTRICT) out += "restrict ";
                if (p.access->memory & VALUE_MEMORY_VOLATILE) out += "volatile ";
                if (p.access->memory & VALUE_MEMORY_COHERENT) out += "coherent ";
            }
        } else {
            fmt::format_to(o, "layout(location = {}) ", n);
        }
        if (p.access) {
            // Access that is neither write-only nor read-only gets no qualifier, which in GLSL
            // permits both.
            if (p.access->access == VALUE_ACCESS_WRITE) out += "writeonly ";
            else if (p.access->access == VALUE_ACCESS_READ) out += "readonly ";
        }
        out += "uniform ";
        // Turns a type name into its unsigned form, for example image2D into uimage2D. The prefix
        // must directly follow "uniform " and touch the type name.
        if (format && format->unsigned_integer) out += "u";
        fmt::format_to(o, "{} u_reg{};\n", info.glsl_type, n);
    }

    // 8. Accessors.
    static constexpr char components[] = "xyzw";
    for (const Uniform& u : program.uniforms) {
        // A uniform without a valid register gets no macro, so a shader that still uses its name
        // fails to compile instead of reading another register.
        if (u.register_ < 0 || static_cast<usize>(u.register_) >= program.registers.size()) continue;
        const Value_Kind reg_kind = program.registers[static_cast<usize>(u.register_)].properties.kind;
        const u32 b = value_kind_bits(u.properties.kind);
        const u32 r = value_kind_bits(reg_kind);
        // Offsets count bits from the start of the register. Offset 40 is word 1, bit 8: a boolean
        // there reads component y of a vector register and tests 1u << 8u.
        const i64 word = u.offset / 32;
        const i64 bit = u.offset % 32;
        // Equal widths mean the uniform fills its register, so no part has to be selected. With
        // nopack the register is also read without a conversion.
        if (b == r && !u.properties.nopack) {
            fmt::format_to(o, "#define {} {}(u_reg{})\n", u.name, uniform_conversion(u.properties.kind), u.register_);
        } else if (b == r) {
            fmt::format_to(o, "#define {} (u_reg{})\n", u.name, u.register_);
        } else if (b == 1 && (value_kind_info[static_cast<u8>(reg_kind)].flags & VALUE_KIND_SCALAR)) {
            // A scalar register has no components to select in this GLSL version, so the bit is
            // tested on the register itself.
            fmt::format_to(o, "#define {} bool((u_reg{} & (1u << {}u)) != 0)\n", u.name, u.register_, bit);
        } else if (b == 1) {
            fmt::format_to(o, "#define {} bool((u_reg{}.{} & (1u << {}u)) != 0)\n", u.name, u.register_,
                           components[word & 3], bit);
        } else {
            std::string swizzle;
            // Takes one component for each 32 bits. A vec2 at offset 64 starts at word 2 and gives
            // "zw", so its macro reads uintBitsToFloat(u_reg0.zw) for register 0. The bound of 4
            // keeps the index inside the component letters.
            for (u32 i = 0; i < b / 32 && word + i < 4; i++) swizzle += components[word + i];
            fmt::format_to(o, "#define {} {}(u_reg{}.{})\n", u.name, uniform_conversion(u.properties.kind),
                           u.register_, swizzle);
        }
    }

    // 9. Storage buffer blocks, then 10. their accessors.
    for (const Storage_Buffer& sb : program.storage_buffers) {
        if (sb.name.empty()) continue;
        fmt::format_to(o, "layout(std430, binding = {}) buffer buffer_{} {{ {}", sb.index, sb.index,
                       storage_buffer_types[static_cast<u8>(sb.kind)]);
        // An extent of -1 makes an unsized array whose length follows from the bound buffer, a
        // positive one a fixed array, and 0 a single value with no brackets.
        if (sb.extent == -1) out += "[]";
        else if (sb.extent > 0) fmt::format_to(o, "[{}]", sb.extent);
        fmt::format_to(o, " b_reg{}; }};\n", sb.index);
    }
    for (const Storage_Buffer& sb : program.storage_buffers) {
        if (sb.name.empty()) continue;
        const bool indirect = sb.kind == Storage_Buffer_Kind::COMPUTE_INDIRECT;
        // The macro's form follows the extent: a single value is used by its bare name, an array
        // as name(index). Indirect buffers store uvec4 elements but expose only .xyz, so shader
        // code sees three components.
        if (sb.extent == 0)
            fmt::format_to(o, "#define {} b_reg{}{}\n", sb.name, sb.index, indirect ? ".xyz" : "");
        else
            fmt::format_to(o, "#define {}(index) b_reg{}[(index)]{}\n", sb.name, sb.index, indirect ? ".xyz" : "");
    }

    result += out;
    return true;
}

std::string pending_shader_text(int glsl_version, std::string_view prelude, const Shader& shader) {
    // The version line must come first and the prelude next, because it may hold #extension
    // directives. The shader's own source comes last so that it can use the macros, registers and
    // inputs declared above it.
    std::string text = glsl_version_line(glsl_version);
    text += prelude;
    text += sync_macros;
    if (shader.kind == Shader_Kind::COMPUTE) {
        std::array<u32, 3> size = shader.local_size.value_or(std::array<u32, 3>{0, 0, 0});
        fmt::format_to(std::back_inserter(text), "layout(local_size_x = {}, local_size_y = {}, local_size_z = {}) in;\n",
                       size[0], size[1], size[2]);
    }
    // Inputs and outputs are written per shader and not in the prelude, because the stages of one
    // program declare different ones.
    write_inouts(text, shader.inputs, true);
    write_inouts(text, shader.outputs, false);
    text += shader.source;
    return text;
}

// ---- The program-binary cache ----------------------------------------------------------------------

u128 program_cache_key(std::string_view renderer, std::string_view version, std::string_view prelude,
                       std::string_view text0, std::string_view text1) {
    XXH3_state_t* state = XXH3_createState();
    if (!state) return 0;
    XXH3_128bits_reset(state);
    for (std::string_view piece : {renderer, version, prelude, text0, text1}) {
        u8 length[8];
        u64 n = piece.size();
        // The length goes in before the bytes, lowest byte first on any host. Without it the
        // pieces "ab", "c" and "a", "bc" would hash alike.
        for (int i = 0; i < 8; i++) length[i] = static_cast<u8>(n >> (8 * i));
        XXH3_128bits_update(state, length, sizeof length);
        XXH3_128bits_update(state, piece.data(), piece.size());
    }
    XXH128_hash_t h = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    return (static_cast<u128>(h.high64) << 64) | h.low64;
}

std::string hex_u128(u128 value) {
    u64 high = static_cast<u64>(value >> 64), low = static_cast<u64>(value);
    // The low half is padded to 16 digits only when a high half precedes it. High 1 and low 2 give
    // "10000000000000002"; without the padding they would give "12", the same as the plain value
    // 0x12.
    return high ? fmt::format("{:x}{:016x}", high, low) : fmt::format("{:x}", low);
}

std::string cache_entry_path(std::string_view mount_name, u128 key) {
    return fmt::format("{}://{}", mount_name, hex_u128(key));
}

namespace {
void key_bytes(u128 key, u8 out[16]) {
    // Stores the lowest byte first by shifting, so an entry's stored hash does not depend on the
    // host's byte order. Writing and checking both go through here and must keep doing so.
    for (int i = 0; i < 16; i++) out[i] = static_cast<u8>(key >> (8 * i));
}
}  // namespace

// Writes one object with the fields format, binary and hash, the names and kinds that
// read_cache_entry insists on. A field added here alone would make it refuse the new entries. The
// result is empty if the writer failed, so callers must check for that before storing it.
std::vector<u8> encode_cache_entry(i64 format, std::span<const u8> binary, u128 key) {
    qse::Writer w = qse::make_writer(core::heap_allocator());
    u8 hash[16];
    key_bytes(key, hash);
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("format"));
    qse::write_value(&w, qse::Value::of_int(format));
    qse::write_value(&w, qse::Value::of_string("binary"));
    qse::write_value(&w, qse::Value::of_bytes(binary));
    qse::write_value(&w, qse::Value::of_string("hash"));
    qse::write_value(&w, qse::Value::of_bytes(hash, sizeof hash));
    qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> bytes;
    if (!w.failed) {
        std::span<const u8> b = qse::writer_bytes(&w);
        bytes.assign(b.begin(), b.end());
    }
    qse::destroy_writer(&w);
    return bytes;
}

// Accepts only an object with exactly the three known fields, in whatever order, and a hash equal
// to the key. Other content yields nullopt, which the loader treats as a miss.
std::optional<Cache_Entry> read_cache_entry(qse::Reader* reader, u128 key) {
    qse::Value root = qse::read_value(reader);
    if (!root.is(qse::Value_Kind::Object)) return std::nullopt;
    std::optional<i64> format;
    std::optional<std::span<const u8>> binary;
    bool hash_ok = false, hash_seen = false;
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(reader, root.level);
        // Ends the loop without judging the entry; the check after the loop decides whether all
        // three fields were found.
        if (!kv.ok) break;
        if (!kv.key.is_string()) return std::nullopt;  // the data ended inside the object, or damage
        std::string_view name = kv.key.as_string();
        if (name == "format" && kv.value.is(qse::Value_Kind::Int) && !format) {
            format = kv.value.i[0];
        } else if (name == "binary" && kv.value.is(qse::Value_Kind::Bytes) && !binary) {
            binary = kv.value.as_bytes();
        } else if (name == "hash" && kv.value.is(qse::Value_Kind::Bytes) && !hash_seen) {
            hash_seen = true;
            u8 expected[16];
            key_bytes(key, expected);
            std::span<const u8> got = kv.value.as_bytes();
            // The size is compared first, so memcmp never reads past a hash that is too short.
            hash_ok = got.size() == 16 && std::memcmp(got.data(), expected, 16) == 0;
        } else {
            return std::nullopt;  // a field of another name or kind, or a repeated one
        }
    }
    if (!format || !binary || !hash_ok) return std::nullopt;
    return Cache_Entry{*format, *binary};
}

// ---- GL ------------------------------------------------------------------------------------------

bool has_glsl_extension(GL_Context* ctx, std::string_view extension) {
    const GL_Functions& gl = ctx->gl;
    std::string text = glsl_version_line(ctx->glsl_version);
    fmt::format_to(std::back_inserter(text), "#extension {} : require\nlayout (local_size_x = 1) in;\nvoid main() {{}}\n",
                   extension);
    GLuint shader = gl.CreateShader(GL_COMPUTE_SHADER);
    const GLchar* source = text.c_str();
    GLint length = static_cast<GLint>(text.size());
    gl.ShaderSource(shader, 1, &source, &length);
    gl.CompileShader(shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        gl.DeleteShader(shader);
        return false;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, shader);
    gl.LinkProgram(program);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    gl.DetachShader(program, shader);
    gl.DeleteProgram(program);
    gl.DeleteShader(shader);
    // Linking counts as well as compiling, so an extension accepted by the compiler but refused at
    // link is reported as absent.
    return linked == GL_TRUE;
}

namespace {

// Starts the compile without asking for its status, since that query can block until the driver
// has finished. The length is passed explicitly, so GL does not look for a terminator.
void compile_shader(const GL_Functions& gl, Pending_Shader& s) {
    s.shader = gl.CreateShader(s.type);
    const GLchar* source = s.source.c_str();
    GLint length = static_cast<GLint>(s.source.size());
    gl.ShaderSource(s.shader, 1, &source, &length);
    gl.CompileShader(s.shader);
}

// Loads the cached binary of `key` into `program`; false for a miss of any kind.
bool load_cached_binary(GL_Context* ctx, GLuint program, u128 key) {
    // The caller must have checked that a cache mount is set, because it is dereferenced here
    // without a test.
    std::string path = cache_entry_path(ctx->cache_mount->label, key);
    qse::Lazy_File_Reader lazy = qse::make_lazy_file_reader(ctx->io, path, 4096, core::context().allocator);
    if (!lazy.ok) return false;
    bool hit = false;
    std::optional<Cache_Entry> entry = read_cache_entry(&lazy.reader, key);
    // A format that this driver does not list is a miss, so the binary is never handed to GL.
    if (entry && std::find(ctx->program_binary_formats.begin(), ctx->program_binary_formats.end(),
                           static_cast<i32>(entry->format)) != ctx->program_binary_formats.end()) {
        // Must run before the reader is destroyed below, as the entry's bytes may belong to it.
        // The link status is not queried here: true means that GL was given the binary, not that
        // it accepted it.
        ctx->gl.ProgramBinary(program, static_cast<GLenum>(entry->format), entry->binary.data(),
                              static_cast<GLsizei>(entry->binary.size()));
        hit = true;
    }
    qse::destroy_lazy_file_reader(&lazy.reader);
    return hit;
}

}  // namespace

void initialize_program(GL_Context* ctx, Program* program, Promise promise) {
    const GL_Functions& gl = ctx->gl;
    GL_Program* block = gl_block<GL_Program>(program);
    block->name = gl.CreateProgram();

    std::string prelude;
    // On failure the promise, which may be null, is set to FAILED; nothing is queued and
    // program->handle is not assigned.
    if (!generate_shader_prelude(ctx->caps, *program, prelude)) {
        if (promise) promise->exchange(FAILED);
        return;
    }

    // Sources are stored in the pending entry even when a cached binary is used, because
    // recompile_pending_program needs them later.
    Pending_Program pending;
    pending.program = program;
    pending.promise = promise;
    if (program->kind == Program_Kind::COMPUTE) {
        // A compute program fills only slot 0. Slot 1 keeps an empty source, and the loops that
        // compile skip it because its type is 0.
        pending.shaders[0].type = GL_COMPUTE_SHADER;
        pending.shaders[0].source = pending_shader_text(ctx->glsl_version, prelude, program->shaders[0]);
    } else {
        pending.shaders[0].type = GL_VERTEX_SHADER;
        pending.shaders[0].source = pending_shader_text(ctx->glsl_version, prelude, program->shaders[0]);
        pending.shaders[1].type = GL_FRAGMENT_SHADER;
        pending.shaders[1].source = pending_shader_text(ctx->glsl_version, prelude, program->shaders[1]);
    }
    // Needs both complete texts, so it comes after they are built and before the cache lookup that
    // uses it.
    pending.hash = program_cache_key(ctx->renderer, ctx->version, prelude, pending.shaders[0].source,
                                     pending.shaders[1].source);

    if (!ctx->program_binary_formats.empty() && ctx->cache_mount) {
        if (load_cached_binary(ctx, block->name, pending.hash)) {
            pending.state = 1;
            pending.from_cache = true;
        }
        // The hint takes effect at the next link, so it must be set before the compiled shaders
        // are linked, or the driver may not offer a binary to store.
        gl.ProgramParameteri(block->name, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    }
    if (!pending.from_cache) {
        for (Pending_Shader& s : pending.shaders)
            if (s.type != 0) compile_shader(gl, s);
    }
    // The entry is moved away here, so the compiles above must already have stored their shader
    // names in it.
    ctx->pending_programs.push_back(std::move(pending));
    program->handle = block->name;
}

// Compiles from the sources kept in the entry, which a program loaded from the cache has never
// compiled. Each shader name is overwritten with a new one. The entry's state and from_cache are
// left unchanged, so updating them is up to the caller.
void recompile_pending_program(GL_Context* ctx, Pending_Program& pending) {
    for (Pending_Shader& s : pending.shaders)
        if (s.type != 0) compile_shader(ctx->gl, s);
}

}  // namespace qri
