/*
 * Turns the directives of a technique file into shader definitions, uniforms, buffers and
 * configurations, and builds from them the programs the GPU backend is asked to create.
 * parse_pragma applies one directive at a time to a Technique. technique_compile then goes through
 * the configurations, switching names on and off in one shared Defines map and calling
 * build_program once per combination. technique_program_evaluate later makes a Program of such a
 * result, packs its uniforms into registers, records an INITIALIZE command and settles the promise
 * on later calls. It takes the program's mutex first and the context mutex inside it.
 */
#include "qri/technique.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/preprocessor.h"

namespace qri {

// ---- Name tables ---------------------------------------------------------------------------------

namespace {

// The position of the text in the table is the enumerator's value, so a table must list its names
// in the order of its enum, starting at 0. A name inserted in the middle of only one of the two
// would shift the results after it without an error. The match is exact and case-sensitive;
// unknown text gives nullopt.
template <class E, usize N>
std::optional<E> lookup_name(const std::string_view (&names)[N], std::string_view text) {
    for (usize i = 0; i < N; i++)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Position is meaning here: "sampler1D" converts to enumerator 0 of Value_Kind and "bool" to the
// last one listed.
const std::string_view value_kind_names[] = {
    "sampler1D", "sampler2D", "sampler3D", "samplerCM", "image1D", "image2D", "image3D", "imageCM",
    "int", "uint", "float", "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "vec2", "vec3", "vec4",
    "mat2x2", "mat3x3", "mat4x4", "mat2x3", "mat3x2", "mat2x4", "mat4x2", "mat3x4", "mat4x3", "bool",
};
const std::string_view inout_kind_names[] = {
    "int", "uint", "float", "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "vec2", "vec3", "vec4",
};
// The vectors come before the scalars, unlike in the two tables above, so the tables cannot share
// rows.
const std::string_view storage_buffer_kind_names[] = {
    "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "vec2", "vec3", "vec4",
    "int", "uint", "float", "compute_indirect", "draw_indirect",
};
const std::string_view texture_format_names[] = {
    "rgba_unorm8", "rgba_unorm16", "rgba_u8", "rgba_u16", "rgba_u32", "rgba_f16", "rgba_f32",
    "rg_unorm8", "rg_unorm16", "rg_u8", "rg_u16", "rg_u32", "rg_f16", "rg_f32",
    "r_unorm8", "r_unorm16", "r_u8", "r_u16", "r_u32", "r_f16", "r_f32", "d24_s8", "d32f",
};

}  // namespace

std::optional<Value_Kind> parse_value_kind(std::string_view text) {
    return lookup_name<Value_Kind>(value_kind_names, text);
}
std::optional<Shader_InOut_Kind> parse_inout_kind(std::string_view text) {
    return lookup_name<Shader_InOut_Kind>(inout_kind_names, text);
}
std::optional<Storage_Buffer_Kind> parse_storage_buffer_kind(std::string_view text) {
    return lookup_name<Storage_Buffer_Kind>(storage_buffer_kind_names, text);
}
std::optional<Texture_Format> parse_texture_format(std::string_view text) {
    return lookup_name<Texture_Format>(texture_format_names, text);
}

// These names reach the shader text: build_program writes them into a line such as "#define
// QVX_SHADER_VERTEX 1". Renaming one changes which symbol shader code can test for.
std::string_view shader_kind_name(Shader_Kind kind) {
    switch (kind) {
    case Shader_Kind::NONE: return "NONE";
    case Shader_Kind::VERTEX: return "VERTEX";
    case Shader_Kind::FRAGMENT: return "FRAGMENT";
    case Shader_Kind::COMPUTE: return "COMPUTE";
    }
    return "NONE";
}

// ---- Records -------------------------------------------------------------------------------------

const Technique_Shader_InOut* Technique_Shader_InOut_Map::find(std::string_view name) const {
    // A linear scan over the entries, which stay in declaration order. Null means the name is not
    // declared, which apply_inout uses to detect duplicates.
    for (const auto& e : entries)
        if (e.first == name) return &e.second;
    return nullptr;
}

Technique_Uniform_Definition technique_uniform_definition_clone(const Technique_Uniform_Definition& d) {
    return d;
}

Technique_Storage_Buffer_Definition technique_storage_buffer_definition_clone(
    const Technique_Storage_Buffer_Definition& d) {
    return d;
}

void shader_inout_table_init(Shader_InOut_Table& table) {
    table.compare = fixed_map_compare_whole;
    table.hash = fixed_map_hash_inout;
}

// Makes a deep copy, entry by entry, so the shader shares nothing with the tables it was built
// from. The target's tables are not cleared first, so it should be a fresh shader or one that went
// through shader_fini.
void shader_init(Shader& shader, Shader_Kind kind, std::string_view source, const Shader_InOut_Table& inputs,
                 const Shader_InOut_Table& outputs, const std::optional<std::array<u32, 3>>& local_size,
                 u8 features) {
    shader.kind = kind;
    shader.source.assign(source);
    // The compare and hash functions have to be in place before the copy below inserts into the
    // tables.
    shader_inout_table_init(shader.inputs);
    shader_inout_table_init(shader.outputs);
    auto copy = [](const Shader_InOut_Table& from, Shader_InOut_Table& to) {
        from.visit([&](const std::string& name, const Shader_InOut& v) { to.insert(name, v); });
    };
    copy(inputs, shader.inputs);
    copy(outputs, shader.outputs);
    shader.local_size = local_size;
    shader.features = features;
}

void shader_fini(Shader& shader) {
    shader.kind = Shader_Kind::NONE;
    shader.source = std::string();
    shader.inputs.clear();
    shader.outputs.clear();
    // Without these functions the tables are unusable until shader_inout_table_init runs on them
    // again, as shader_init does.
    shader.inputs.compare = shader.outputs.compare = nullptr;
    shader.inputs.hash = shader.outputs.hash = nullptr;
    shader.local_size.reset();
    shader.features = 0;
}

// Labels the program with the names that are on while it is built, limited to the configuration's
// own name and its specializations. A general configuration FOR_A gives "[FOR_A]". The caller must
// have set `defines` for this program already.
void technique_program_init(Technique_Program& program, const Technique_Configuration& configuration,
                            const Defines& defines, const Technique& technique) {
    // This is a view into the technique's own string, so the technique must keep its name
    // unchanged and in place for as long as the program exists.
    program.name = technique.name;
    std::string d = "[";
    bool first = true;
    for (const auto& [name, value] : defines) {
        if (!value) continue;
        bool own = name == configuration.name;
        for (const std::string& s : configuration.specialization_names) own = own || s == name;
        if (!own) continue;
        if (!first) d += ", ";
        d += name;
        first = false;
    }
    d += "]";
    program.description = std::move(d);
}

// Hands both GPU programs to destroy_program, which takes the context mutex itself, and returns
// the object to its empty state, including the failure mark that stops technique_program_evaluate
// from building. The program's own mutex is not taken here, so no other thread may be evaluating
// it.
void technique_program_fini(Technique_Program& program) {
    program.uniforms.clear();
    program.storage_buffers.clear();
    if (program.current_program) destroy_program(program.current_program->ctx, program.current_program);
    if (program.pending_program) destroy_program(program.pending_program->ctx, program.pending_program);
    program.current_program = nullptr;
    program.pending_program = nullptr;
    program.pending_promise = nullptr;
    program.pending_failed = false;
    program.description = std::string();
    shader_fini(program.shaders[0]);
    shader_fini(program.shaders[1]);
    program.name = std::string_view();
}

void technique_configuration_fini(Technique_Configuration& configuration) {
    // The programs are finished before the assignment below drops their owning pointers, because
    // their GPU programs are given up through destroy_program.
    for (auto& p : configuration.programs) technique_program_fini(*p);
    configuration = Technique_Configuration{};
}

// The meaning of `value` depends on the kind. For VARIANT it is the position of the
// specialization, for SEQUENCE the step, for GENERAL it must be 0. For PERMUTE it is a bit mask:
// with two names, 2 selects the program where only the second is on. Null when nothing matches.
Technique_Program* technique_configuration_get_program(Technique_Configuration& configuration, u128 value) {
    auto& programs = configuration.programs;
    switch (configuration.kind) {
    case Technique_Configuration_Kind::GENERAL:
        return value == 0 && !programs.empty() ? programs[0].get() : nullptr;
    case Technique_Configuration_Kind::VARIANT:
    case Technique_Configuration_Kind::SEQUENCE:
        return value < programs.size() ? programs[static_cast<usize>(value)].get() : nullptr;
    case Technique_Configuration_Kind::PERMUTE:
        // In a PERMUTE configuration specialization_flags[i] is the mask of programs[i];
        // build_program appends to both together. In a SEQUENCE the same field holds the step
        // count, so it must not be read this way there.
        for (usize i = 0; i < programs.size() && i < configuration.specialization_flags.size(); i++)
            if (configuration.specialization_flags[i] == value) return programs[i].get();
        return nullptr;
    }
    return nullptr;
}

// Runs when the name directive is read. The three maps get their compare and hash functions here,
// so configurations, uniforms and buffers can be added only afterwards; parse_pragma enforces that
// by refusing other directives while the name is empty.
void technique_init(Technique& technique, const File_Info& file, std::string_view name) {
    technique.file = file_info_clone(file);
    technique.name.assign(name);
    technique.configurations.compare = fixed_map_compare_whole;
    technique.configurations.hash = fixed_map_hash_whole;
    technique.uniform_definitions.compare = fixed_map_compare_unprefixed;
    technique.uniform_definitions.hash = fixed_map_hash_unprefixed;
    technique.storage_buffers.compare = fixed_map_compare_unprefixed;
    technique.storage_buffers.hash = fixed_map_hash_unprefixed;
}

void technique_fini(Technique& technique) {
    technique.storage_buffers.clear();
    for (auto& d : technique.shader_definitions) d.reset();
    technique.uniform_definitions.clear();
    // Programs hold views of the technique's name, so the configurations are finished before the
    // name is replaced below.
    technique.configurations.visit([](const std::string&, Technique_Configuration& c) { technique_configuration_fini(c); });
    technique.configurations.clear();
    technique.name = std::string();
    file_info_fini(technique.file);
}

void techniques_clear(Technique_Map& techniques) {
    // The map holds raw pointers that it owns: the contents are finished first, then the object is
    // deleted, then the dangling entries are dropped.
    for (auto& [name, t] : techniques) {
        technique_fini(*t);
        delete t;
    }
    techniques.clear();
}

// Looks the name up under the hot-reload mutex and prints a line to standard output when it is
// missing. The mutex covers the lookup, not later use of the returned pointer.
Technique* find_technique(Context* ctx, std::string_view name) {
    ctx->hot_reload_event.mutex.lock();
    auto it = ctx->techniques.find(name);
    Technique* found = it == ctx->techniques.end() ? nullptr : it->second;
    if (!found) fmt::print(stdout, "Could not find technique: '{}'\n", name);
    ctx->hot_reload_event.mutex.unlock();
    return found;
}

// technique_compile resolves shader sources against `modules`, so the modules have to be loaded
// before the techniques that import them.
bool load_techniques(Technique_Map& techniques, const Module_Map& modules, std::string_view scheme,
                     const std::vector<std::string>& paths, bool replace) {
    return load_records<Technique>(techniques, scheme, paths, replace, "technique", technique_fini,
                                   [&](Technique& technique) { return technique_compile(technique, modules); });
}

// The archive goes first with `replace` off, then the host schemes in the given order with
// `replace` on. An empty archive scheme skips the first step. The first failure ends the load, and
// what earlier schemes put into the map is not undone here.
bool load_shader_techniques(Technique_Map& techniques, const Module_Map& modules, std::string_view archive_scheme,
                            const std::vector<std::string>& paths, const std::vector<std::string>& host_schemes) {
    if (!archive_scheme.empty() && !load_techniques(techniques, modules, archive_scheme, paths, false)) return false;
    for (const std::string& scheme : host_schemes)
        if (!load_techniques(techniques, modules, scheme, paths, true)) return false;
    return true;
}

// ---- Directives ----------------------------------------------------------------------------------

namespace {

// Requires an open shader section with its definition: both optionals are dereferenced as they
// are. apply_shader sets the two together.
Technique_Shader_Definition& open_definition(const Technique_Parse_State& state, Technique& technique) {
    return *technique.shader_definitions[static_cast<usize>(*state.section)];
}

// Callers here pass the prefix's own length as the minimum, so a name made of nothing but the
// prefix is accepted.
bool begins_with(std::string_view text, std::string_view prefix, usize min_length) {
    return text.size() >= min_length && text.starts_with(prefix);
}

// The text strictly between two positions: for "vec2(flat)" with 4 and 9 it is "flat". Empty when
// `close` does not lie after `open`, which callers then report as an unknown or missing piece.
std::string_view between(std::string_view s, usize open, usize close) {
    return close > open ? s.substr(open + 1, close - open - 1) : std::string_view();
}

// Opens a new shader section. A compute shader excludes the others and a kind cannot repeat, so a
// technique has either one compute shader or at most a vertex and a fragment shader. build_program
// relies on this when it fits the shaders into two slots.
bool apply_shader(Technique_Parse_State& state, const Source_Position& position, std::string_view kind_text,
                  Technique& technique) {
    // The text gathered so far belongs to the section that is still open, so it is stored there
    // before the new one starts. Otherwise it would end up in the new shader.
    if (state.section && !expect_shader(position, state, technique)) return false;
    Shader_Kind kind;
    if (kind_text == "vertex") kind = Shader_Kind::VERTEX;
    else if (kind_text == "fragment") kind = Shader_Kind::FRAGMENT;
    else if (kind_text == "compute") kind = Shader_Kind::COMPUTE;
    else return preprocessor_error(position, "Unknown shader kind \"{}\"", kind_text);
    auto& defs = technique.shader_definitions;
    if (defs[static_cast<usize>(kind)]) return preprocessor_error(position, "Duplicate shader \"{}\"", kind_text);
    bool has_compute = defs[static_cast<usize>(Shader_Kind::COMPUTE)].has_value();
    bool has_raster = defs[static_cast<usize>(Shader_Kind::VERTEX)] || defs[static_cast<usize>(Shader_Kind::FRAGMENT)];
    // Checked in both directions, since the compute shader may come first or second: vertex then
    // compute fails, and so does compute then vertex.
    if ((kind == Shader_Kind::COMPUTE && has_raster) || (kind != Shader_Kind::COMPUTE && has_compute))
        return preprocessor_error(position, "Technique with compute shader cannot have any other shaders");
    Technique_Shader_Definition def;
    def.kind = kind;
    def.line = position.line;
    def.filename = position.file ? position.file->name : std::string();
    def.dependencies.reserve(16);
    def.inputs.reserve(64);
    def.outputs.reserve(64);
    defs[static_cast<usize>(kind)] = std::move(def);
    state.section = kind;
    return true;
}

// Adds an input or output to the open shader. The type is a kind with an optional interpolant:
// "vec3(flat)" has its parentheses at 4 and 9, giving the kind "vec3" and the interpolant "flat".
// Only vertex outputs and fragment outputs have a required name prefix.
bool apply_inout(Technique_Parse_State& state, const Source_Position& position, bool input, std::string_view type,
                 std::string_view name, std::string_view predicate, Technique& technique) {
    Technique_Shader_Definition& def = open_definition(state, technique);
    std::string_view direction = input ? "input" : "output";
    if (!input && def.kind == Shader_Kind::VERTEX && !begins_with(name, "vs_", 3))
        return preprocessor_error(position, "Vertex output name must begin with \"vs_\"");
    if (!input && def.kind == Shader_Kind::FRAGMENT && !begins_with(name, "fs_", 3))
        return preprocessor_error(position, "Fragment output name must begin with \"fs_\"");
    Technique_Shader_InOut_Map& map = input ? def.inputs : def.outputs;
    if (map.find(name)) return preprocessor_error(position, "Duplicate {} \"{}\"", direction, name);

    usize open = type.find('(');
    usize close = type.find(')');
    if (close != std::string_view::npos && open == std::string_view::npos)
        return preprocessor_error(position, "Unexpected closing ')'");
    if (open != std::string_view::npos && close == std::string_view::npos)
        return preprocessor_error(position, "Expected closing ')'");
    // Without a parenthesis `open` is npos, and substr then returns the whole type.
    std::string_view kind_text = type.substr(0, open);
    std::optional<Shader_InOut_Kind> kind = parse_inout_kind(kind_text);
    if (!kind) return preprocessor_error(position, "Unknown inout kind \"{}\" in {}", kind_text, direction);
    std::optional<Shader_InOut_Interpolant_Kind> interpolant;
    if (open != std::string_view::npos) {
        std::string_view text = between(type, open, close);
        if (text == "flat") interpolant = Shader_InOut_Interpolant_Kind::FLAT;
        else if (text == "smooth") interpolant = Shader_InOut_Interpolant_Kind::SMOOTH;
        else if (text == "noperspective") interpolant = Shader_InOut_Interpolant_Kind::NOPERSPECTIVE;
        else return preprocessor_error(position, "Unknown interpolant \"{}\" in {}", text, direction);
        // Interpolation applies between the vertex and the fragment stage, so the outer ends of
        // the pipeline refuse it. The test follows the parsing, so an unknown interpolant is
        // reported first.
        if (input && def.kind == Shader_Kind::VERTEX)
            return preprocessor_error(position, "Vertex input cannot be interpolated");
        if (!input && def.kind == Shader_Kind::FRAGMENT)
            return preprocessor_error(position, "Fragment output cannot be interpolated");
    }
    // The entry takes the counter's value before it is raised. Declarations count even if their
    // predicate later turns out false, so an input keeps the same index in programs that leave out
    // one declared before it.
    i64& counter = input ? def.input_index : def.output_index;
    map.entries.emplace_back(std::string(name), Technique_Shader_InOut{*kind, interpolant, std::string(predicate), counter});
    counter++;
    return true;
}

// Writes the text `count` times into the current shader source, one line per round, with '$'
// replaced by the round's number. Count 2 and text "a$ = b$;" give "a0 = b0;" and "a1 = b1;". A
// count of 0 or below adds nothing.
bool apply_repeat(Technique_Parse_State& state, const Source_Position& position, std::string_view count_text,
                  std::string_view text) {
    std::optional<i64> count = parse_integer_literal(count_text);
    if (!count) return preprocessor_error(position, "Malformed count \"{}\" in repeat directive", count_text);
    for (i64 i = 0; i < *count; i++) {
        // Indents the generated line to the directive's column.
        state.text.append(static_cast<usize>(position.column), ' ');
        std::string number = std::to_string(i);
        for (char c : text) {
            if (c == '$') state.text += number;
            else state.text += c;
        }
        state.text += '\n';
    }
    return true;
}

// Reads args[0] to args[2], so the caller must supply three arguments. The definition is written
// once all three are valid; for example, 4294967296 is refused because its low 32 bits are 0.
bool apply_local_size(Technique_Parse_State& state, const Source_Position& position,
                      const std::vector<std::string_view>& args, Technique& technique) {
    std::array<u32, 3> size{};
    for (usize i = 0; i < 3; i++) {
        std::optional<i64> v = parse_integer_literal(args[i]);
        // The size is kept in 32 bits: one whose low 32 bits are 0 is as empty as 0 itself.
        if (!v || *v < 1 || static_cast<u32>(*v) == 0) return preprocessor_error(position, "Malformed 'local_size'");
        size[i] = static_cast<u32>(*v);
    }
    open_definition(state, technique).local_size = size;
    return true;
}

bool apply_feature(Technique_Parse_State& state, const Source_Position& position, std::string_view name,
                   Technique& technique) {
    Shader_Feature f;
    if (name == "subgroup_basic") f = Shader_Feature::SUBGROUP_BASIC;
    else if (name == "subgroup_vote") f = Shader_Feature::SUBGROUP_VOTE;
    else if (name == "subgroup_ballot") f = Shader_Feature::SUBGROUP_BALLOT;
    else if (name == "subgroup_arithmetic") f = Shader_Feature::SUBGROUP_ARITHMETIC;
    else return preprocessor_error(position, "Unknown feature '{}'", name);
    Technique_Shader_Definition& def = open_definition(state, technique);
    if (has_feature(def.features, f)) return preprocessor_error(position, "Duplicate feature \"{}\"", name);
    // The basic bit is set along with any of the others, so a shader that asks for "subgroup_vote"
    // need not ask for "subgroup_basic" as well.
    def.features |= feature_bit(f) | feature_bit(Shader_Feature::SUBGROUP_BASIC);
    return true;
}

// "r", "w", "rw", "wr"; reports anything else itself.
std::optional<u8> parse_access_mode(const Source_Position& position, std::string_view text) {
    if (text == "r") return u8(VALUE_ACCESS_READ);
    if (text == "w") return u8(VALUE_ACCESS_WRITE);
    if (text == "rw" || text == "wr") return u8(VALUE_ACCESS_READ | VALUE_ACCESS_WRITE);
    preprocessor_error(position, "Unknown access mode \"{}\"", text);
    return std::nullopt;
}

// Reads a plain kind ("vec4"), a sampler with a format ("sampler2D(rgba_f32)"), or an image with
// format, access and optional memory qualifiers ("image2D(rgba_f16:rw(coherent))"). Errors are
// reported where they are found; the comma expressions then yield nullopt.
std::optional<Value_Properties> parse_uniform_kind(const Source_Position& position, std::string_view type) {
    usize open = type.find('(');
    usize colon = type.find(':');
    // Searched from the end because an image type can nest parentheses. In
    // "image2D(rgba_f16:rw(coherent))" the positions are 7 for '(', 16 for ':' and 29 for the
    // outer ')', not 28 for the inner one.
    usize close = type.rfind(')');
    constexpr usize npos = std::string_view::npos;
    Value_Properties props;
    if (open == npos) {
        if (close != npos) return preprocessor_error(position, "Unexpected closing ')'"), std::nullopt;
        std::optional<Value_Kind> k = parse_value_kind(type);
        if (!k) return preprocessor_error(position, "Unknown uniform kind \"{}\"", type), std::nullopt;
        // Samplers and images cannot stand alone: a sampler needs its format, an image its format
        // and access. The other kinds are complete at this point.
        if (is_sampler(*k))
            return preprocessor_error(position, "Uniform kind \"{}\" requires texture format", type), std::nullopt;
        if (is_image(*k))
            return preprocessor_error(position, "Uniform kind \"{}\" requires texture format and access descriptor", type),
                   std::nullopt;
        props.kind = *k;
        return props;
    }
    if (close == npos) return preprocessor_error(position, "Missing closing ')'"), std::nullopt;
    std::string_view kind_text = type.substr(0, open);
    std::optional<Value_Kind> k = parse_value_kind(kind_text);
    if (!k) return preprocessor_error(position, "Unknown uniform kind \"{}\"", kind_text), std::nullopt;
    props.kind = *k;
    if (is_sampler(*k)) {
        if (colon != npos)
            return preprocessor_error(position, "Uniform kind \"{}\" cannot have an access qualifier", kind_text),
                   std::nullopt;
        std::string_view format_text = between(type, open, close);
        std::optional<Texture_Format> f = parse_texture_format(format_text);
        if (!f) return preprocessor_error(position, "Unknown texture format \"{}\"", format_text), std::nullopt;
        props.format = *f;
        return props;
    }
    if (!is_image(*k))
        return preprocessor_error(position, "Uniform kind \"{}\" isn't parameterizable", kind_text), std::nullopt;
    if (colon == npos) return preprocessor_error(position, "Expected ':' proceeding image format"), std::nullopt;
    std::string_view format_text = between(type, open, colon);
    std::optional<Texture_Format> f = parse_texture_format(format_text);
    if (!f) return preprocessor_error(position, "Unknown texture format \"{}\"", format_text), std::nullopt;
    props.format = *f;

    // For the image above this is "rw(coherent)", with its own parentheses at 2 and 11. When there
    // is an opening one, the closing one is searched after it.
    std::string_view a = between(type, colon, close);
    usize a_open = a.find('(');
    usize a_close = a_open == npos ? a.find(')') : a.find(')', a_open);
    Value_Access access;
    if (a_open == npos) {
        if (a_close != npos) return preprocessor_error(position, "Unexpected closing ')'"), std::nullopt;
        std::optional<u8> mode = parse_access_mode(position, a);
        if (!mode) return std::nullopt;
        access.access = *mode;
        // Restrict is the default; a type has to say "mayalias" to lose it.
        access.memory = VALUE_MEMORY_RESTRICT;
        props.access = access;
        return props;
    }
    if (a_close == npos) return preprocessor_error(position, "Expected closing ')'"), std::nullopt;
    // An unknown mode does not stop the qualifiers from being read and reported.
    std::optional<u8> mode = parse_access_mode(position, a.substr(0, a_open));
    std::string_view q = between(a, a_open, a_close);
    if (q.empty()) return preprocessor_error(position, "Expected one or more memory qualifiers"), std::nullopt;
    u8 memory = VALUE_MEMORY_RESTRICT;
    // Splits the qualifiers at '+'. For "coherent+mayalias" the memory flags start as restrict,
    // gain coherent and then lose restrict. A leading, doubled or trailing '+' produces an empty
    // piece and is an error.
    for (usize start = 0;;) {
        usize plus = q.find('+', start);
        std::string_view piece = q.substr(start, plus == npos ? npos : plus - start);
        if (piece.empty()) return preprocessor_error(position, "Expected memory qualifier proceeding '+'"), std::nullopt;
        if (piece == "coherent" || piece == "volatile") {
            u8 flag = piece == "coherent" ? VALUE_MEMORY_COHERENT : VALUE_MEMORY_VOLATILE;
            if (memory & flag) return preprocessor_error(position, "Duplicate qualifier \"{}\"", piece), std::nullopt;
            memory |= flag;
        } else if (piece == "mayalias") {
            // The qualifier removes a flag instead of adding one, so a repeat shows as restrict
            // being gone already.
            if (!(memory & VALUE_MEMORY_RESTRICT))
                return preprocessor_error(position, "Duplicate qualifier \"{}\"", piece), std::nullopt;
            memory &= static_cast<u8>(~VALUE_MEMORY_RESTRICT);
        } else {
            return preprocessor_error(position, "Unknown memory qualifier \"{}\"", piece), std::nullopt;
        }
        if (plus == npos) break;
        start = plus + 1;
    }
    // parse_access_mode has already reported the bad mode, so nothing more is said here.
    if (!mode) return std::nullopt;
    access.access = *mode;
    access.memory = memory;
    props.access = access;
    return props;
}

bool apply_uniform(const Source_Position& position, std::string_view type, std::string_view name,
                   std::string_view predicate, Technique& technique) {
    std::optional<Value_Properties> props = parse_uniform_kind(position, type);
    if (!props) return false;
    if (!begins_with(name, "u_", 2)) return preprocessor_error(position, "Uniform name must begin with \"u_\"");
    auto& map = technique.uniform_definitions;
    if (map.find(name) >= 0) return preprocessor_error(position, "Duplicate uniform \"{}\"", name);
    // The map's size before the insertion is the uniform's declaration number: the first gets 0,
    // the next 1. build_program uses it as the position in each program, so it must stay dense and
    // unique.
    Technique_Uniform_Definition def{std::string(name), std::string(predicate), *props, map.size, std::nullopt};
    map.insert(std::string(name), std::move(def));
    return true;
}

// Optional sign, decimal digits with an optional fraction and exponent, read whole.
std::optional<f32> parse_float_literal(std::string_view text) {
    std::string_view s = text;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    // Digits before and after the point are counted together and one is enough: "5." and ".5"
    // pass, while "." and "e3" do not.
    usize i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        usize exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, exp_digits++;
        // An exponent mark needs digits of its own, so "1e" and "1e+" are refused.
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left over makes the literal malformed, so a suffix as in "1.0f" is refused.
    if (i != s.size()) return std::nullopt;
    // from_chars accepts a leading '-' but not a '+', so the plus sign is dropped. text[0] exists
    // because at least one digit was found.
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    double value = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
    return static_cast<f32>(value);
}

// Gives an already declared uniform its default. The uniform's kind decides which type is stored
// in the variant, and apply_default later picks the bits by that stored type, so a new kind
// handled here has to use a type handled there.
bool apply_initial(const Source_Position& position, std::string_view name, std::string_view value,
                   Technique& technique) {
    Technique_Uniform_Definition* def = technique.uniform_definitions.lookup(name);
    if (!def) return preprocessor_error(position, "Uniform \"{}\" not declared\n", name);
    Value_Kind k = def->properties.kind;
    if (is_sampler(k) || is_image(k) || k == Value_Kind::INT) {
        std::optional<i64> v = parse_integer_literal(value);
        if (!v) return preprocessor_error(position, "Malformed signed integer literal \"{}\"", value);
        // The casts keep the low 32 bits and read them as signed, so -1 stays -1.
        def->default_value = static_cast<i32>(static_cast<u32>(static_cast<u64>(*v)));
    } else if (k == Value_Kind::UINT) {
        std::optional<u64> v = parse_unsigned_literal(value);
        if (!v) return preprocessor_error(position, "Malformed unsigned integer literal \"{}\"", value);
        def->default_value = static_cast<u32>(*v);
    } else if (k == Value_Kind::FLOAT) {
        std::optional<f32> v = parse_float_literal(value);
        if (!v) return preprocessor_error(position, "Malformed floating-point literal \"{}\"", value);
        def->default_value = *v;
    } else if (k == Value_Kind::BOOL) {
        if (value == "true") def->default_value = true;
        else if (value == "false") def->default_value = false;
        else return preprocessor_error(position, "Malformed boolean literal \"{}\"", value);
    } else {
        return preprocessor_error(position, "Unimplemented");
    }
    return true;
}

bool apply_nopack(const Source_Position& position, std::string_view name, Technique& technique) {
    Technique_Uniform_Definition* def = technique.uniform_definitions.lookup(name);
    if (!def) return preprocessor_error(position, "Uniform \"{}\" not declared\n", name);
    def->properties.nopack = true;
    return true;
}

// The array suffix sets the extent: "vec4" gives 0, "vec4[]" gives -1 for an array without a size,
// and "vec4[16]" gives 16. A written size must be at least 1, which keeps the two special values
// unambiguous.
bool apply_buffer(const Source_Position& position, std::string_view type, std::string_view name,
                  std::string_view predicate, Technique& technique) {
    auto& map = technique.storage_buffers;
    if (map.find(name) >= 0) return preprocessor_error(position, "Duplicate storage buffer \"{}\"", name);
    if (!begins_with(name, "b_", 2)) return preprocessor_error(position, "Storage buffer name must begin with \"b_\"");
    constexpr usize npos = std::string_view::npos;
    usize open = type.find('[');
    usize close = type.find(']');
    Storage_Buffer_Kind kind;
    i64 extent = 0;
    if (open == npos) {
        if (close != npos) return preprocessor_error(position, "Unexpected ']'");
        std::optional<Storage_Buffer_Kind> k = parse_storage_buffer_kind(type);
        if (!k) return preprocessor_error(position, "Unknown storage buffer kind \"{}\"", type);
        kind = *k;
    } else {
        std::string_view kind_text = type.substr(0, open);
        std::optional<Storage_Buffer_Kind> k = parse_storage_buffer_kind(kind_text);
        if (!k) return preprocessor_error(position, "Unknown storage buffer kind \"{}\"", kind_text);
        kind = *k;
        // Searched again from the opening bracket, since the first ']' in the text could stand
        // before it.
        close = type.find(']', open);
        if (close == npos) return preprocessor_error(position, "Expected closing ']'");
        std::string_view size_text = between(type, open, close);
        if (size_text.empty()) {
            extent = -1;
        } else {
            std::optional<i64> n = parse_integer_literal(size_text);
            if (!n || *n < 1) return preprocessor_error(position, "Malformed array size \"{}\"", size_text);
            extent = *n;
        }
    }
    // As with uniforms, the size before the insertion is the declaration number; program_init
    // places the buffer by it.
    Technique_Storage_Buffer_Definition def{std::string(name), std::string(predicate), kind, extent, map.size};
    map.insert(std::string(name), std::move(def));
    return true;
}

// Adds a configuration without specializations. Later specialize directives look it up by name, so
// it has to be declared before them.
bool apply_configuration(const Source_Position& position, std::string_view kind_text, std::string_view name,
                         Technique& technique) {
    Technique_Configuration_Kind kind;
    if (kind_text == "general") kind = Technique_Configuration_Kind::GENERAL;
    else if (kind_text == "variant") kind = Technique_Configuration_Kind::VARIANT;
    else if (kind_text == "permute") kind = Technique_Configuration_Kind::PERMUTE;
    else if (kind_text == "sequence") kind = Technique_Configuration_Kind::SEQUENCE;
    else return preprocessor_error(position, "Unknown configuration kind: \"{}\"", kind_text);
    if (!begins_with(name, "FOR_", 4)) return preprocessor_error(position, "Configuration names must begin with \"FOR_\"");
    if (technique.configurations.find(name) >= 0)
        return preprocessor_error(position, "Duplicate configuration: \"{}\"", name);
    Technique_Configuration c;
    c.kind = kind;
    c.name.assign(name);
    technique.configurations.insert(std::string(name), std::move(c));
    return true;
}

// Decimal only: optional sign, digits, "_" skipped, read whole.
std::optional<i64> parse_sequence_count(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    u64 value = 0;
    usize digits = 0;
    for (char c : text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<u64>(c - '0');
        digits++;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<i64>(negative ? 0 - value : value);
}

// Appends a specialization name to a configuration. Its position matters later: it is the
// program's index for VARIANT and the bit number for PERMUTE. args[2] is read only for a SEQUENCE,
// which takes exactly one name and needs a count.
bool apply_specialize(const Source_Position& position, const std::vector<std::string_view>& args,
                      Technique& technique) {
    std::string_view config_name = args[0];
    std::string_view name = args[1];
    Technique_Configuration* c = technique.configurations.lookup(config_name);
    if (!c)
        return preprocessor_error(position, "Undefined configuration \"{}\" for specialization \"{}\"", config_name, name);
    std::optional<u128> count;
    switch (c->kind) {
    case Technique_Configuration_Kind::GENERAL:
        return preprocessor_error(position, "Cannot specialize general configuration: \"{}\"", config_name);
    case Technique_Configuration_Kind::VARIANT:
        if (!begins_with(name, "USE_", 4)) return preprocessor_error(position, "Variant name must begin with \"USE_\"");
        break;
    case Technique_Configuration_Kind::PERMUTE:
        if (!begins_with(name, "HAS_", 4)) return preprocessor_error(position, "Permute name must begin with \"HAS_\"");
        break;
    case Technique_Configuration_Kind::SEQUENCE: {
        if (!begins_with(name, "SEQ_", 4)) return preprocessor_error(position, "Sequence name must begin with \"SEQ_\"");
        if (!c->specialization_names.empty())
            return preprocessor_error(position, "Sequence can only have a single specialization");
        std::optional<i64> n = parse_sequence_count(args[2]);
        if (!n) return preprocessor_error(position, "Sequence count: \"{}\" is invalid", args[2]);
        // Going through the signed 128-bit type sets the upper bits for a negative count: -1
        // becomes 128 one bits. compile_sequences casts back and sees -1 again instead of a huge
        // count.
        count = static_cast<u128>(static_cast<__int128>(*n));  // widened with its sign
        break;
    }
    }
    for (const std::string& s : c->specialization_names)
        if (s == name)
            return preprocessor_error(position, "Duplication specialization \"{}\" in configuration \"{}\"", name,
                                      config_name);
    // Stored after the duplicate check, so an error leaves the configuration unchanged. For a
    // SEQUENCE this becomes specialization_flags[0]; the flags of a PERMUTE are filled while it is
    // compiled.
    if (count) c->specialization_flags.push_back(*count);
    c->specialization_names.emplace_back(name);
    return true;
}

}  // namespace

// Moves the text gathered since the last shader directive into the open section's definition and
// empties the buffer for the next. apply_shader calls it when another shader begins; the last
// section has no such successor, so its text needs a separate call at the end of the file.
bool expect_shader(const Source_Position& position, Technique_Parse_State& state, Technique& technique) {
    if (!state.section) return preprocessor_error(position, "Expected shader");
    auto& def = technique.shader_definitions[static_cast<usize>(*state.section)];
    if (!def) return preprocessor_error(position, "Missing shader");
    def->source = source_fragment_init(state.text);
    state.text.clear();
    return true;
}

// Applies one directive to the technique; false means an error was reported. The arguments are
// indexed without checking their number, so `args` must match the directive: three for a local
// size or a sequence, for instance.
bool parse_pragma(Technique_Parse_State& state, const Source_Position& position,
                  const std::vector<std::string_view>& args, std::string_view predicate,
                  const Pragma_Definition& definition, Technique& technique) {
    // An empty name doubles as the mark that technique_init has not run. The name directive must
    // therefore come first, and just once, since running it again would reset the state set up by
    // the first.
    if (definition.kind != Pragma_Kind::NAME && technique.name.empty())
        return preprocessor_error(position, "Missing name directive in technique");
    if (definition.kind == Pragma_Kind::NAME && !technique.name.empty())
        return preprocessor_error(position, "Multiple name directives not allowed");

    switch (definition.kind) {
    case Pragma_Kind::NAME:
        technique_init(technique, position.file ? *position.file : File_Info{}, args[0]);
        return true;
    case Pragma_Kind::SHADER: return apply_shader(state, position, args[0], technique);
    case Pragma_Kind::IMPORT: {
        Technique_Shader_Definition& def = open_definition(state, technique);
        for (const Technique_Shader_Dependency& d : def.dependencies)
            if (d.name == args[0]) return preprocessor_error(position, "Duplicate import \"{}\"", args[0]);
        // The predicate is kept as text and not evaluated yet, because its answer depends on the
        // names defined for the program being built.
        def.dependencies.push_back({std::string(args[0]), std::string(predicate)});
        return true;
    }
    case Pragma_Kind::INPUT: return apply_inout(state, position, true, args[0], args[1], predicate, technique);
    case Pragma_Kind::OUTPUT: return apply_inout(state, position, false, args[0], args[1], predicate, technique);
    case Pragma_Kind::REPEAT: return apply_repeat(state, position, args[0], args[1]);
    case Pragma_Kind::LOCAL_SIZE: return apply_local_size(state, position, args, technique);
    case Pragma_Kind::FEATURE: return apply_feature(state, position, args[0], technique);
    case Pragma_Kind::UNIFORM: return apply_uniform(position, args[0], args[1], predicate, technique);
    case Pragma_Kind::INITIAL: return apply_initial(position, args[0], args[1], technique);
    case Pragma_Kind::NOPACK: return apply_nopack(position, args[0], technique);
    case Pragma_Kind::BUFFER: return apply_buffer(position, args[0], args[1], predicate, technique);
    case Pragma_Kind::CONFIGURATION: return apply_configuration(position, args[0], args[1], technique);
    case Pragma_Kind::SPECIALIZE: return apply_specialize(position, args, technique);
    }
    return false;
}

// ---- Compilation ---------------------------------------------------------------------------------

namespace {

// Chooses how build_program writes the active names into the shader: OWN_NAMES as bare defines of
// the configuration's own names, SEQUENCE with the step number as the value of the sequence name.
enum class Define_Filter : u8 { OWN_NAMES, SEQUENCE };

// Names are switched off by storing false and are not erased, so a name stays in the map for the
// rest of the technique's compilation.
void set_define(Defines& defines, std::string_view name, bool value) {
    auto it = defines.find(name);
    if (it != defines.end()) it->second = value;
    else defines.emplace(std::string(name), value);
}

void build_inout_table(const Technique_Shader_InOut_Map& from, const Defines& defines, Shader_InOut_Table& table) {
    // The same tables are reused for each shader of a program, so entries from the previous shader
    // have to go first.
    table.clear();
    shader_inout_table_init(table);
    for (const auto& [name, io] : from.entries) {
        if (!evaluate_predicate(defines, io.predicate)) continue;
        // Entries with a false predicate are left out, but the rest keep their declaration index.
        // With three inputs and the second excluded, the table holds indices 0 and 2.
        table.insert(name, Shader_InOut{io.kind, io.interpolant, io.index});
    }
}

// Builds one program of `configuration` with the names defined in `defines` and stores it; a PERMUTE
// program also stores its mask. False when a shader's source cannot be assembled (nothing is stored).
bool build_program(Technique_Configuration& configuration, const Technique& technique, const Module_Map& modules,
                   const Defines& defines, Define_Filter filter, i64 step, std::string& builder,
                   const u128* permute_mask) {
    auto program = std::make_unique<Technique_Program>();
    // The description is taken from `defines` as it is now, so the caller must have switched the
    // names before the call.
    technique_program_init(*program, configuration, defines, technique);

    Shader_InOut_Table inputs, outputs;
    for (usize k = 0; k < 4; k++) {
        const auto& def = technique.shader_definitions[k];
        if (!def) continue;
        builder.clear();
        fmt::format_to(std::back_inserter(builder), "#define QVX_SHADER_{} 1\n", shader_kind_name(def->kind));
        // Counts the lines written in front of the shader text, starting with the QVX_SHADER line,
        // and goes to resolve_source. A further line added to this header has to be counted too.
        i64 lines = 1;
        for (const auto& [name, value] : defines) {
            if (!value) continue;
            if (filter == Define_Filter::OWN_NAMES) {
                bool own = name == configuration.name;
                for (const std::string& s : configuration.specialization_names) own = own || s == name;
                if (!own) continue;
                fmt::format_to(std::back_inserter(builder), "#define {}\n", name);
            } else {
                // In step 2 of a sequence SEQ_N the header gets "#define SEQ_N 2" and "#define
                // SEQ_N_2", while the configuration's name is left out. With the QVX_SHADER line
                // that makes `lines` 3.
                if (name == configuration.name) continue;
                if (!configuration.specialization_names.empty() && name == configuration.specialization_names[0])
                    fmt::format_to(std::back_inserter(builder), "#define {} {}\n", name, step);
                else
                    fmt::format_to(std::back_inserter(builder), "#define {}\n", name);
            }
            lines++;
        }
        std::optional<std::string> text = resolve_source(*def, defines, modules, lines);
        if (!text) {
            technique_program_fini(*program);
            return false;
        }
        builder += *text;
        build_inout_table(def->inputs, defines, inputs);
        build_inout_table(def->outputs, defines, outputs);
        // The first definition found takes slot 0 and a second one slot 1. A compute shader is
        // always alone, so it lands in slot 0, where program_finalize looks for it.
        Shader& slot = program->shaders[0].kind == Shader_Kind::NONE ? program->shaders[0] : program->shaders[1];
        shader_init(slot, def->kind, builder, inputs, outputs, def->local_size, def->features);
    }

    // There is a place for each declared uniform, whether or not its predicate holds. An excluded
    // one is marked as padding, so a uniform has the same index in all programs of the technique,
    // and program_init gives the padding no register.
    program->uniforms.resize(static_cast<usize>(technique.uniform_definitions.size));
    technique.uniform_definitions.visit([&](const std::string&, const Technique_Uniform_Definition& d) {
        bool holds = evaluate_predicate(defines, d.predicate);
        usize at = static_cast<usize>(d.index);
        if (at < program->uniforms.size())
            program->uniforms[at] = Technique_Program_Uniform{technique_uniform_definition_clone(d), !holds};
    });
    technique.storage_buffers.visit([&](const std::string&, const Technique_Storage_Buffer_Definition& d) {
        bool holds = evaluate_predicate(defines, d.predicate);
        // Appended in the map's visiting order, up to the limit. The definition carries its
        // declaration index, which program_init uses to put the buffer in its place.
        if (program->storage_buffers.size() < technique_program_max_storage_buffers)
            program->storage_buffers.push_back({technique_storage_buffer_definition_clone(d), !holds});
    });

    // Mask and program are stored together and only after the build succeeded, so the two lists
    // stay parallel for technique_configuration_get_program.
    if (permute_mask) configuration.specialization_flags.push_back(*permute_mask);
    configuration.programs.push_back(std::move(program));
    return true;
}

bool compile_general(Technique_Configuration& c, const Technique& t, const Module_Map& modules, Defines& defines) {
    std::string builder;
    return build_program(c, t, modules, defines, Define_Filter::OWN_NAMES, 0, builder, nullptr);
}

// Builds one program per name with just that name on, in declaration order, so programs[i] belongs
// to specialization_names[i].
bool compile_variants(Technique_Configuration& c, const Technique& t, const Module_Map& modules, Defines& defines) {
    for (const std::string& name : c.specialization_names) set_define(defines, name, false);
    std::string builder;
    for (const std::string& name : c.specialization_names) {
        set_define(defines, name, true);
        bool ok = build_program(c, t, modules, defines, Define_Filter::OWN_NAMES, 0, builder, nullptr);
        // Switched off before the result is checked, so a failed build does not leave the name on
        // either.
        set_define(defines, name, false);
        if (!ok) return false;
    }
    return true;
}

bool compile_permutation(u128 mask, Technique_Configuration& c, const Technique& t, const Module_Map& modules,
                         Defines& defines) {
    // Bit j of the mask switches name j: mask 5 (binary 101) turns on the first and third names
    // and turns off the second. The j < 128 test comes first because shifting by the full width of
    // the type is undefined.
    for (usize j = 0; j < c.specialization_names.size(); j++)
        set_define(defines, c.specialization_names[j], j < 128 && ((mask >> j) & 1) != 0);
    std::string builder;
    return build_program(c, t, modules, defines, Define_Filter::OWN_NAMES, 0, builder, &mask);
}

// Builds a program for each on/off combination of the names, so the work doubles with each name: 3
// names make 8 programs, 10 make 1024.
bool compile_permutations(Technique_Configuration& c, const Technique& t, const Module_Map& modules,
                          Defines& defines) {
    usize n = c.specialization_names.size();
    // 2^n masks cannot be enumerated once n reaches the width of a mask.
    if (n >= 128) {
        core::log_error("Permute configuration \"{}\" has {} specializations, at most 127 can be compiled", c.name, n);
        return false;
    }
    // For two names this is 3, so masks 0 to 3 are built. For none it is 0, and the loop builds
    // the single mask 0.
    u128 last = (static_cast<u128>(1) << n) - 1;
    bool ok = true;
    for (u128 mask = 0;; mask++) {
        if (!compile_permutation(mask, c, t, modules, defines)) {
            ok = false;
            break;
        }
        if (mask == last) break;
    }
    // The names go back to undefined, so that configurations compiled later do not see them.
    for (const std::string& name : c.specialization_names) set_define(defines, name, false);
    return ok;
}

// Builds one program per step. Sequence SEQ_N with count 3 keeps SEQ_N on throughout and turns on
// SEQ_N_0, SEQ_N_1 and SEQ_N_2 in turn. A count of 0 succeeds without building a program.
bool compile_sequences(Technique_Configuration& c, const Technique& t, const Module_Map& modules, Defines& defines) {
    // A sequence needs its name and a count that is not negative; anything else is not compiled.
    if (c.specialization_names.empty() || c.specialization_flags.empty()) {
        core::log_error("Sequence configuration \"{}\" has no specialization", c.name);
        return false;
    }
    if (static_cast<__int128>(c.specialization_flags[0]) < 0) {
        core::log_error("Sequence configuration \"{}\" has a negative count", c.name);
        return false;
    }
    const std::string& sequence = c.specialization_names[0];
    u128 count = c.specialization_flags[0];
    set_define(defines, sequence, true);
    auto step_name = [&](u128 i) { return fmt::format("{}_{}", sequence, static_cast<u64>(i)); };
    // Puts the step names into the map as false before the first build, so a predicate that names
    // another step meets a name already present.
    for (u128 i = 0; i < count; i++) set_define(defines, step_name(i), false);
    std::string builder;
    for (u128 i = 0; i < count; i++) {
        std::string step = step_name(i);
        set_define(defines, step, true);
        bool ok = build_program(c, t, modules, defines, Define_Filter::SEQUENCE, static_cast<i64>(i), builder, nullptr);
        set_define(defines, step, false);
        if (!ok) {
            // The step name is already off here; the sequence name is switched off as well, so a
            // failure leaves the map as a success would.
            set_define(defines, sequence, false);
            return false;
        }
    }
    set_define(defines, sequence, false);
    return true;
}

}  // namespace

// The configuration's name is on only while its own programs are built and goes off again whether
// or not they succeed, because the same map serves the next configuration.
bool technique_configuration_compile(Technique_Configuration& configuration, const Technique& technique,
                                     const Module_Map& modules, Defines& defines) {
    set_define(defines, configuration.name, true);
    bool ok = false;
    switch (configuration.kind) {
    case Technique_Configuration_Kind::GENERAL: ok = compile_general(configuration, technique, modules, defines); break;
    case Technique_Configuration_Kind::VARIANT: ok = compile_variants(configuration, technique, modules, defines); break;
    case Technique_Configuration_Kind::PERMUTE: ok = compile_permutations(configuration, technique, modules, defines); break;
    case Technique_Configuration_Kind::SEQUENCE: ok = compile_sequences(configuration, technique, modules, defines); break;
    }
    set_define(defines, configuration.name, false);
    return ok;
}

// Compiles the configurations of a parsed technique. One without a configuration fails, as it
// could never yield a program. After a failure, programs that were already built stay in their
// configurations until technique_fini.
bool technique_compile(Technique& technique, const Module_Map& modules) {
    if (technique.configurations.size == 0) return false;
    // A program has room for 128 uniforms at positions 0 to 127.
    if (technique.uniform_definitions.size > static_cast<i64>(technique_program_max_uniforms)) {
        core::log_error("Technique \"{}\" declares {} uniforms, a program holds at most {}", technique.name,
                        technique.uniform_definitions.size, technique_program_max_uniforms);
        return false;
    }
    Defines defines;
    // All configuration names are present as false before the first build, so a predicate may name
    // a configuration that is not being compiled.
    technique.configurations.visit([&](const std::string& name, Technique_Configuration&) { defines[name] = false; });
    bool ok = true;
    technique.configurations.visit([&](const std::string&, Technique_Configuration& c) {
        // The visit has no early exit, so the remaining configurations are skipped once one has
        // failed.
        if (ok) ok = technique_configuration_compile(c, technique, modules, defines);
    });
    return ok;
}

}  // namespace qri

// ---- GPU programs --------------------------------------------------------------------------------

namespace qri {

void uniform_init(Uniform& uniform, std::string_view name, i64 register_, i64 offset,
                  const Value_Properties& properties) {
    uniform.name.assign(name);
    uniform.register_ = register_;
    uniform.offset = offset;
    uniform.properties = properties;
}

void storage_buffer_init(Storage_Buffer& buffer, std::string_view name, Storage_Buffer_Kind kind, i64 extent,
                         i64 index) {
    buffer.name.assign(name);
    buffer.kind = kind;
    buffer.extent = extent;
    buffer.index = index;
}

// Copies the compiled description into a GPU program; the copies let the program exist apart from
// its source. Uniforms have no real register until program_finalize runs, which has to follow this
// call.
void program_init(Program* program, const Technique_Program& source) {
    for (usize i = 0; i < 2; i++) {
        const Shader& s = source.shaders[i];
        shader_init(program->shaders[i], s.kind, s.source, s.inputs, s.outputs, s.local_size, s.features);
    }
    program->features = static_cast<u8>(source.shaders[0].features | source.shaders[1].features);
    program->dirty_registers[0] = program->dirty_registers[1] = 0;
    program->registers.clear();
    program->registers.reserve(16);
    Context* ctx = program->ctx;
    if (ctx) {
        // The label is made under the context mutex, which is taken here, so the caller must not
        // hold it.
        ctx->mutex.lock();
        program->label = create_label(ctx, source.name, Handle_Type::PROGRAM);
        ctx->mutex.unlock();
    }
    program->description = source.description;
    program->uniforms.resize(source.uniforms.size());
    for (usize i = 0; i < source.uniforms.size(); i++) {
        const Technique_Program_Uniform& u = source.uniforms[i];
        // A register of -1 marks a padding uniform, which program_finalize skips and apply_default
        // ignores. The 0 given to the others is a placeholder until the packing assigns the real
        // one.
        uniform_init(program->uniforms[i], u.definition.name, u.padding ? -1 : 0, 0, u.definition.properties);
    }
    program->storage_buffers.resize(source.storage_buffers.size());
    for (const Technique_Program_Storage_Buffer& b : source.storage_buffers) {
        const Technique_Storage_Buffer_Definition& d = b.definition;
        if (d.index < 0 || static_cast<usize>(d.index) >= program->storage_buffers.size()) continue;
        // Buffers go to their declaration index, whatever order they were collected in, so shader
        // bindings and this list agree on the index.
        storage_buffer_init(program->storage_buffers[static_cast<usize>(d.index)], d.name, d.kind, d.extent, d.index);
    }
}

// Appends a register and its entry in `used_bits` together, so one index serves both lists. The 64
// zeroed bytes hold the largest kind, a 4x4 matrix of 32-bit floats. The data can be null if the
// allocation fails; apply_default checks for that.
i64 allocate(const Value_Properties& properties, std::vector<Register>& registers, std::vector<u32>& used_bits) {
    i64 index = static_cast<i64>(registers.size());
    used_bits.push_back(0);
    auto* data = static_cast<u8*>(core::mem_alloc(64, 16, core::heap_allocator()));
    if (data) std::memset(data, 0, 64);
    registers.push_back(Register{properties, data});
    return index;
}

// Assigns registers by first fit in 128-bit UVEC4 registers. Packable sizes of 96, 64, 32 and 1
// bits go as follows: 96 opens register 0; 64 does not fit there and opens register 1; 32 goes to
// register 0 at offset 96 and fills it; the single bit goes to register 1 at offset 64.
void program_finalize(Program* program) {
    std::vector<Uniform*> sorted;
    sorted.reserve(program->uniforms.size());
    for (Uniform& u : program->uniforms) {
        u.program = program;
        sorted.push_back(&u);
    }
    // Largest first; equal sizes keep declaration order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Uniform* a, const Uniform* b) {
        return value_kind_bits(a->properties.kind) > value_kind_bits(b->properties.kind);
    });

    std::vector<u32> used;
    used.reserve(16);
    for (Uniform* u : sorted) {
        if (u->register_ == -1) continue;
        const Value_Kind_Info& info = value_kind_info[static_cast<u8>(u->properties.kind)];
        u32 bits = info.bits;
        // Opaque, unpackable and nopack uniforms get a register of their own. It is marked as full
        // from the start, so later uniforms do not join it.
        if (!(info.flags & VALUE_KIND_PACKABLE) || (info.flags & VALUE_KIND_OPAQUE) || u->properties.nopack) {
            u->register_ = allocate(u->properties, program->registers, used);
            u->offset = 0;
            used[static_cast<usize>(u->register_)] = bits;
            continue;
        }
        bool placed = false;
        for (usize r = 0; r < program->registers.size(); r++) {
            if (used[r] + bits <= value_kind_bits(program->registers[r].properties.kind)) {
                u->register_ = static_cast<i64>(r);
                u->offset = used[r];
                used[r] += bits;
                placed = true;
                break;
            }
        }
        if (!placed) {
            Value_Properties packed;
            packed.kind = Value_Kind::UVEC4;
            u->register_ = allocate(packed, program->registers, used);
            u->offset = 0;
            used[static_cast<usize>(u->register_)] = bits;
        }
    }

    // Partly used registers take the smallest unsigned kind that holds their bits (BOOL for one bit).
    for (usize r = 0; r < program->registers.size(); r++) {
        // The register with 65 used bits in the example above shrinks from UVEC4 to the 96-bit
        // UVEC3. Each replacement lowers the upper bound of the test, so the search ends at the
        // smallest kind that fits. A full register is left as it is.
        Value_Kind& kind = program->registers[r].properties.kind;
        if (used[r] >= value_kind_bits(kind)) continue;
        for (u8 k = 0; k < VALUE_KIND_COUNT; k++) {
            const Value_Kind_Info& info = value_kind_info[k];
            if (info.flags & (VALUE_KIND_OPAQUE | VALUE_KIND_SIGNED | VALUE_KIND_MATRIX)) continue;
            if (info.bits >= used[r] && info.bits <= value_kind_bits(kind)) kind = static_cast<Value_Kind>(k);
        }
    }

    // Testing slot 0 is enough, because a compute shader has no companion that could take that
    // slot.
    if (program->shaders[0].kind == Shader_Kind::COMPUTE) {
        program->kind = Program_Kind::COMPUTE;
        program->local_size = program->shaders[0].local_size;
    } else {
        program->kind = Program_Kind::RASTER;
        program->local_size.reset();
    }
}

// Frees the register memory and resets the fields, keeping the context pointer, which still
// belongs to the slot.
void program_fini(Program* program) {
    for (Register& r : program->registers) core::mem_free(r.data, core::heap_allocator());
    Context* ctx = program->ctx;
    *program = Program{};
    program->ctx = ctx;
}

// Frees nothing itself: it records a DESTROY command for the backend and lists the program among
// the destroyed resources. It takes the context mutex, so callers come without it. A null program
// or context is ignored.
void destroy_program(Context* ctx, Program* program, const std::source_location& loc) {
    if (!ctx || !program) return;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Destroy>(ctx, Command_Kind::DESTROY, loc);
    if (cmd) {
        cmd->resource = Resource::of(program);
        ctx->destroyed.push_back(Resource::of(program));
        ctx->stat_destructions[0]++;
    }
    ctx->mutex.unlock();
}

namespace {

// Stores a uniform's default value into its register like any value write.
void apply_default(Program* program, const Uniform& u, const Technique_Uniform_Variant& value) {
    // A padding uniform has register -1 and therefore no place to store a default.
    if (u.register_ < 0 || static_cast<usize>(u.register_) >= program->registers.size()) return;
    Register& r = program->registers[static_cast<usize>(u.register_)];
    if (!r.data) return;
    // Offsets are in bits: offset 96 is word 3, at byte 12.
    u8* word = r.data + 4 * (u.offset / 32);
    u32 bits = 0;
    if (const bool* b = std::get_if<bool>(&value)) {
        u32 current;
        std::memcpy(&current, word, 4);
        if (u.properties.kind == Value_Kind::BOOL) {
            // Several BOOL uniforms can share one word, so only this uniform's bit changes. At
            // offset 65 that is bit 1 of word 2, and the other 31 bits are written back as they
            // were.
            u32 mask = 1u << (u.offset % 32);
            bits = *b ? (current | mask) : (current & ~mask);
        } else {
            bits = *b ? 1u : 0u;
        }
    } else if (const i32* i = std::get_if<i32>(&value)) {
        std::memcpy(&bits, i, 4);
    } else if (const u32* n = std::get_if<u32>(&value)) {
        bits = *n;
    } else if (const f32* f = std::get_if<f32>(&value)) {
        std::memcpy(&bits, f, 4);
    }
    std::memcpy(word, &bits, 4);
    // One bit per register, spread over 64-bit words: register 70 is bit 6 of word 1.
    program->dirty_registers[u.register_ / 64] |= u64(1) << (u.register_ % 64);
}

}  // namespace

// Returns a program directly to the pool without a command to the backend. The caller holds the
// context mutex. The label goes first, since program_fini would wipe the pointer to it.
void release_program_unlocked(Context* ctx, Program* program) {
    destroy_label(program->label);
    program->label = nullptr;
    program_fini(program);
    program->~Program();
    pool_free(&ctx->program_pool, program);
}

// Meant to be called repeatedly. It returns the program and true once the program is ready, the
// pending program and false while the backend works on it, and null and false after a failure or
// in the call that starts the build. The program's mutex is held throughout, so two threads cannot
// start the same build.
Program_Evaluation technique_program_evaluate(Context* ctx, Technique_Program& tp, const std::source_location& loc) {
    tp.mutex.lock();
    // Releases the mutex on each of the return paths below.
    struct Unlock {
        qts::Mutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{tp.mutex};

    // Settle the pending build.
    if (tp.pending_promise) {
        u8 outcome = PENDING;
        u8 expected = FAILED;
        // Moving the promise to CONSUMED claims the outcome exactly once. Consumed promises are
        // left to the promise sweep, so the pointer is dropped below as soon as this has
        // succeeded.
        if (tp.pending_promise->compare_exchange(expected, CONSUMED)) {
            outcome = FAILED;
        } else {
            expected = READY;
            if (tp.pending_promise->compare_exchange(expected, CONSUMED)) {
                outcome = READY;
            } else {
                // Covers a promise completed between the two attempts: PENDING at the first,
                // FAILED by the second, it matches neither. Reading it again picks up that result
                // in this call. A promise that is still PENDING leaves everything as it was.
                u8 state = tp.pending_promise->load();
                expected = state;
                if ((state == READY || state == FAILED) && tp.pending_promise->compare_exchange(expected, CONSUMED))
                    outcome = state;
            }
        }
        if (outcome == READY) {
            Program* pending = tp.pending_program;
            if (Program* current = tp.current_program) {
                usize n = std::min(current->registers.size(), pending->registers.size());
                // Values already set on the old program carry over to its replacement, register by
                // register, as far as both have them. The dirty bits mark them as changed in the
                // new program, which has not seen them before.
                for (usize i = 0; i < n; i++) {
                    const Register& from = current->registers[i];
                    Register& to = pending->registers[i];
                    if (from.data && to.data)
                        std::memcpy(to.data, from.data, static_cast<usize>(register_copy_size(from.properties.kind)));
                    pending->dirty_registers[i / 64] |= u64(1) << (i % 64);
                }
                destroy_program(ctx, current, loc);
            }
            tp.current_program = pending;
            tp.pending_program = nullptr;
            tp.pending_promise = nullptr;
        } else if (outcome == FAILED) {
            if (tp.pending_program) destroy_program(ctx, tp.pending_program, loc);
            tp.pending_program = nullptr;
            tp.pending_promise = nullptr;
            // Makes the failure stick: later calls return at the check below and do not start
            // another build until technique_program_fini clears the mark.
            tp.pending_failed = true;
        }
    }

    // The current program is checked before the failure mark, so a program that already works
    // stays in use even if a replacement for it failed or is still pending.
    if (tp.current_program) return {tp.current_program, true};
    if (tp.pending_failed) return {nullptr, false};
    if (tp.pending_program) return {tp.pending_program, false};

    // Start a build.
    ctx->mutex.lock();
    void* slot = pool_allocate(&ctx->program_pool);
    ctx->mutex.unlock();
    if (!slot) return {nullptr, false};
    // Pool slots are reused, so old bytes are cleared before the object is constructed in place.
    std::memset(slot, 0, static_cast<usize>(ctx->program_pool.size));
    auto* program = new (slot) Program{};
    program->ctx = ctx;

    program_init(program, tp);
    program_finalize(program);

    ctx->mutex.lock();
    Promise promise = promise_create_unlocked(ctx);
    // Without a promise no command is recorded, so a null `cmd` covers both failures and the
    // clean-up below tells them apart by the promise.
    Command_Initialize* cmd = promise ? reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc) : nullptr;
    if (cmd) {
        cmd->resource = Resource::of(program);
        cmd->promise = promise;
        ctx->stat_initializations[0]++;
    }
    ctx->mutex.unlock();
    if (!cmd) {
        ctx->mutex.lock();
        // No command refers to the promise or the program, so both go straight back to their
        // pools; destroy_program would involve a backend that has never heard of them.
        if (promise) pool_free(&ctx->promise_pool, promise);
        release_program_unlocked(ctx, program);
        ctx->mutex.unlock();
        return {nullptr, false};
    }

    // program_init copied the uniforms position by position, so index i means the same uniform in
    // both lists. Defaults can be written only after program_finalize has assigned registers and
    // offsets.
    for (usize i = 0; i < tp.uniforms.size() && i < program->uniforms.size(); i++) {
        const Technique_Program_Uniform& u = tp.uniforms[i];
        if (u.padding || !u.definition.default_value) continue;
        apply_default(program, program->uniforms[i], *u.definition.default_value);
    }

    // Stored at the end, when nothing can fail any more, so a failed start leaves no half-built
    // program behind and the next call simply tries again.
    tp.pending_program = program;
    tp.pending_promise = promise;
    tp.pending_failed = false;
    return {nullptr, false};
}

}  // namespace qri
