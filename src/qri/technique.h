#pragma once
// Techniques: one technique file read into records (its configurations, uniforms, storage buffers and
// shader sections), compiled into one Technique_Program per configuration, variant, permutation or
// sequence step. The GPU program of a Technique_Program is built on first use (program.h).
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qri/file.h"
#include "qri/module.h"
#include "qri/program.h"
#include "qri/promise.h"
#include "qri/types.h"
#include "qts/sync.h"

namespace qri {

struct Technique;
struct Technique_Configuration;

// ---- Enumerations --------------------------------------------------------------------------------

enum class Technique_Configuration_Kind : u8 { GENERAL, VARIANT, PERMUTE, SEQUENCE };

// Exact-spelling lookups of the type words of technique files.
std::optional<Value_Kind> parse_value_kind(std::string_view text);
std::optional<Shader_InOut_Kind> parse_inout_kind(std::string_view text);
std::optional<Storage_Buffer_Kind> parse_storage_buffer_kind(std::string_view text);
std::optional<Texture_Format> parse_texture_format(std::string_view text);

using Technique_Uniform_Variant = std::variant<i32, u32, f32, bool>;

// ---- Definitions read from a technique file ------------------------------------------------------

struct Technique_Uniform_Definition {
    std::string name;       // begins with "u_"
    std::string predicate;  // text after "when"; empty: always
    Value_Properties properties;
    i64 index = 0;  // declaration position among the technique's uniforms
    std::optional<Technique_Uniform_Variant> default_value;
};

struct Technique_Storage_Buffer_Definition {
    std::string name;  // begins with "b_"
    std::string predicate;
    Storage_Buffer_Kind kind = Storage_Buffer_Kind::IVEC2;
    i64 extent = 0;  // 0 one element, -1 sized at run time, n >= 1 fixed array
    i64 index = 0;   // declaration position among the technique's storage buffers
};

Technique_Uniform_Definition technique_uniform_definition_clone(const Technique_Uniform_Definition& d);
Technique_Storage_Buffer_Definition technique_storage_buffer_definition_clone(
    const Technique_Storage_Buffer_Definition& d);

struct Technique_Shader_Dependency {
    std::string name;
    std::string predicate;
};

struct Technique_Shader_InOut {
    Shader_InOut_Kind kind = Shader_InOut_Kind::INT;
    std::optional<Shader_InOut_Interpolant_Kind> interpolant;
    std::string predicate;
    i64 index = 0;
};

// A section's inputs or outputs by name, kept in declaration order.
struct Technique_Shader_InOut_Map {
    std::vector<std::pair<std::string, Technique_Shader_InOut>> entries;
    const Technique_Shader_InOut* find(std::string_view name) const;
    void reserve(usize n) { entries.reserve(n); }
};

struct Technique_Shader_Definition {
    Shader_Kind kind = Shader_Kind::NONE;
    Source_Fragment source;
    i64 line = 0;  // line of the section's shader directive
    std::string filename;
    std::vector<Technique_Shader_Dependency> dependencies;
    Technique_Shader_InOut_Map inputs;
    Technique_Shader_InOut_Map outputs;
    i64 input_index = 0;
    i64 output_index = 0;
    std::optional<std::array<u32, 3>> local_size;
    u8 features = 0;  // set of Shader_Feature
};

// ---- Compiled programs ---------------------------------------------------------------------------

struct Technique_Program_Uniform {
    Technique_Uniform_Definition definition;
    bool padding = false;  // its predicate is false for this program
};

struct Technique_Program_Storage_Buffer {
    Technique_Storage_Buffer_Definition definition;
    bool padding = false;
};

constexpr usize technique_program_max_uniforms = 128;
constexpr usize technique_program_max_storage_buffers = 16;

// One compiled program of a configuration. Its GPU program is built and swapped in by
// technique_program_evaluate (program.h); `mutex` guards the current and pending fields.
struct Technique_Program {
    std::string_view name;  // the technique's name, shared
    Shader shaders[2];      // vertex and fragment, or compute alone with slot 1 NONE
    std::vector<Technique_Program_Uniform> uniforms;  // by definition index
    std::vector<Technique_Program_Storage_Buffer> storage_buffers;
    Program* current_program = nullptr;
    Program* pending_program = nullptr;
    Promise pending_promise = nullptr;
    bool pending_failed = false;
    std::string description;  // "[" the defined names "]"
    qts::Mutex mutex;
};

// The definition map: a name is defined for the program being built while its value is true. Visited
// in name order, so generated sources are the same from one run to the next.
using Defines = std::map<std::string, bool, std::less<>>;

void technique_program_init(Technique_Program& program, const Technique_Configuration& configuration,
                            const Defines& defines, const Technique& technique);
// Releases what the program owns: GPU programs go to deferred destruction (program.h).
void technique_program_fini(Technique_Program& program);

struct Technique_Configuration {
    Technique_Configuration_Kind kind = Technique_Configuration_Kind::GENERAL;
    std::string name;  // begins with "FOR_"
    std::vector<std::unique_ptr<Technique_Program>> programs;
    std::vector<std::string> specialization_names;
    // SEQUENCE: one entry, the step count. PERMUTE: one mask per program.
    std::vector<u128> specialization_flags;
};

void technique_configuration_fini(Technique_Configuration& configuration);

// The program a caller asks for: GENERAL the one program for 0; VARIANT and SEQUENCE the program at
// position `value`; PERMUTE the program whose mask equals `value`. Null when there is none.
Technique_Program* technique_configuration_get_program(Technique_Configuration& configuration, u128 value);

// ---- GPU programs of technique programs ----------------------------------------------------------

// The ready GPU program of a technique program, or on first use the start of its build: the program's
// registers are laid out, an Initialize command with a promise is recorded, and the result is not ready
// until the backend has resolved the promise and a later call swaps the program in. `ready` false means
// the program must not be used yet (`program` is then null, or the program still being built).
struct Program_Evaluation {
    Program* program = nullptr;
    bool ready = false;
};

Program_Evaluation technique_program_evaluate(Context* ctx, Technique_Program& program,
                                              const std::source_location& loc = std::source_location::current());

// Records a Destroy command for the program and queues it for release by the next frame execution;
// when the command does not fit, nothing happens and the program stays alive.
void destroy_program(Context* ctx, Program* program,
                     const std::source_location& loc = std::source_location::current());

// Building the GPU program record from a technique program (the program slot is taken and zeroed by
// the caller, whose `ctx` is set): shaders, label, uniforms and storage buffers, then the register
// layout. `allocate` appends one register with 64 zeroed bytes of value storage.
void uniform_init(Uniform& uniform, std::string_view name, i64 register_, i64 offset, const Value_Properties& properties);
void storage_buffer_init(Storage_Buffer& buffer, std::string_view name, Storage_Buffer_Kind kind, i64 extent, i64 index);
void program_init(Program* program, const Technique_Program& source);
i64 allocate(const Value_Properties& properties, std::vector<Register>& registers, std::vector<u32>& used_bits);
void program_finalize(Program* program);
// Frees what the program owns (names, arrays, register storage) and clears it; the slot stays taken.
void program_fini(Program* program);
// Releases a program whose Destroy command the backend has seen: its label, what it owns, its slot.
// The caller holds the context mutex.
void release_program_unlocked(Context* ctx, Program* program);

// ---- The technique -------------------------------------------------------------------------------

struct Technique {
    File_Info file;
    std::string name;  // from the name directive; the key of the techniques table
    Fixed_Map<Technique_Configuration, 256> configurations;
    Fixed_Map<Technique_Uniform_Definition, 256> uniform_definitions;
    Fixed_Map<Technique_Storage_Buffer_Definition, 32> storage_buffers;
    std::optional<Technique_Shader_Definition> shader_definitions[4];  // by Shader_Kind; NONE stays empty

    Technique() = default;
    Technique(const Technique&) = delete;
    Technique& operator=(const Technique&) = delete;
};

// Sets the key procedures of the technique's three tables (done when its name directive is applied).
void technique_init(Technique& technique, const File_Info& file, std::string_view name);
// Releases everything the technique owns; the record itself is freed by whoever allocated it.
void technique_fini(Technique& technique);

// Compiles every configuration into its programs, resolving imports against `modules`. False when the
// technique has no configuration or a configuration fails; configurations compiled before keep their
// programs.
bool technique_compile(Technique& technique, const Module_Map& modules);
bool technique_configuration_compile(Technique_Configuration& configuration, const Technique& technique,
                                     const Module_Map& modules, Defines& defines);

// Technique name to technique; the key views the technique's own `name`. The table owns the records.
using Technique_Map = std::unordered_map<std::string_view, Technique*>;

void techniques_clear(Technique_Map& techniques);

// The technique of the context's table with that name, looked up while holding the mutex of
// `hot_reload_event`. A missing one prints "Could not find technique: '<name>'" and a line break to
// standard output and gives null.
Technique* find_technique(Context* ctx, std::string_view name);

// Reads every file below "<scheme>://<path>" for each path, runs the technique preprocessor on it,
// enters the result and compiles it against `modules`. Duplicates as for load_modules ("Duplicate
// technique: '%s'", "Replacing duplicate technique: '%s' with one from '%s'"). False when a file cannot
// be read, is rejected, duplicates a name without `replace`, or does not compile (it stays entered).
bool load_techniques(Technique_Map& techniques, const Module_Map& modules,
                     std::string_view scheme, const std::vector<std::string>& paths, bool replace);

// The passes of load_shader_modules for techniques, against the loaded modules.
bool load_shader_techniques(Technique_Map& techniques, const Module_Map& modules, std::string_view archive_scheme,
                            const std::vector<std::string>& paths, const std::vector<std::string>& host_schemes);

}  // namespace qri
