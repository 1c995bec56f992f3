#pragma once
// The shader preprocessor: reads module and technique files line by line, checks and applies their
// "#pragma QVX" directives, refuses raw GLSL barrier calls; and source assembly: "when" predicates and
// the joining of a shader's imported modules in dependency order with "// SECTION" markers.
#include <fmt/format.h>

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "qri/file.h"
#include "qri/module.h"
#include "qri/technique.h"

namespace qri {

// ---- Directive table -----------------------------------------------------------------------------

enum class Pragma_Kind : u8 {
    NAME, SHADER, IMPORT, UNIFORM, INITIAL, NOPACK, BUFFER, SPECIALIZE, CONFIGURATION, INPUT, OUTPUT, REPEAT,
    LOCAL_SIZE, FEATURE,
};

// Where a directive may stand (bit set).
enum Pragma_Placement : u8 {
    PRAGMA_PREDICATE = 1u << 0,  // may carry a "when" predicate
    PRAGMA_TECHNIQUE = 1u << 1,  // in a technique, before the first shader directive
    PRAGMA_MODULE = 1u << 2,     // in a module
    PRAGMA_VERTEX = 1u << 3,     // inside a section of that shader kind
    PRAGMA_FRAGMENT = 1u << 4,
    PRAGMA_COMPUTE = 1u << 5,
};

struct Pragma_Definition {
    Pragma_Kind kind;
    std::string_view name;
    i64 arguments;
    u8 placement;
};

extern const Pragma_Definition pragma_table[14];
const Pragma_Definition* find_pragma(std::string_view name);

struct Banned_Intrinsic {
    std::string_view banned;
    std::string_view replacement;
};

extern const Banned_Intrinsic banned_intrinsics[6];

// ---- Positions and errors ------------------------------------------------------------------------

// Where a run stands: the file being read (its name is printed), the 1-based line, and the column,
// which stays 0.
struct Source_Position {
    const File_Info* file = nullptr;
    i64 line = 0;
    i64 column = 0;
};

// Writes "<file>:<line>:<column>: <message>" at Error level through the calling thread's logger and
// returns false, so that a parser routine reports and fails in one step.
void preprocessor_report(const Source_Position& position, std::string_view message);

template <class... Args>
bool preprocessor_error(const Source_Position& position, fmt::format_string<Args...> format, Args&&... args) {
    preprocessor_report(position, fmt::format(format, std::forward<Args>(args)...));
    return false;
}

// ---- Runs ----------------------------------------------------------------------------------------

// The state a technique run shares with the directive handler: the open section and the text gathered
// for it.
struct Technique_Parse_State {
    std::optional<Shader_Kind> section;
    std::string text;
};

// Module target: on success `module` is a new record the caller owns (module_fini, then delete); on
// failure it is null, the reason has been logged and nothing of the run remains.
bool preprocessor_run(const Source_File& file, Module*& module);
// Technique target: the same for a technique (technique_fini, then delete).
bool preprocessor_run(const Source_File& file, Technique*& technique);

// Reads every file below "<scheme>://<path>" for each path, runs the preprocessor on it and enters the
// record made into `table` by its name. A name already there is refused ("Duplicate <kind>: '<name>'")
// unless `replace`, when the new record takes the old one's place with a warning. `fini` ends a record
// before it is deleted; `entered` runs on each record once it is in the table and may refuse it (it
// stays entered). False at the first failure; records entered before stay. The messages are logged at
// `location`, the caller's.
template <class Record, class Table, class Fini, class Entered>
bool load_records(Table& table, std::string_view scheme, const std::vector<std::string>& paths, bool replace,
                  std::string_view kind, Fini fini, Entered entered,
                  std::source_location location = std::source_location::current()) {
    Source_Files files;
    auto release = [&] {
        files_clear(files);
        files_fini(files);
    };
    if (!files_read(scheme, paths, files)) {
        release();
        return false;
    }
    for (Source_File* file : files) {
        Record* record = nullptr;
        if (!preprocessor_run(*file, record)) {
            release();
            return false;
        }
        auto it = table.find(record->name);
        if (it != table.end()) {
            if (!replace) {
                core::log_error({"Duplicate {}: '{}'", location}, kind, record->name);
                fini(*record);
                delete record;
                release();
                return false;
            }
            core::log_warning({"Replacing duplicate {}: '{}' with one from '{}'", location}, kind, record->name,
                              scheme);
            Record* old = it->second;
            table.erase(it);
            fini(*old);
            delete old;
        }
        table.emplace(record->name, record);
        if (!entered(*record)) {
            release();
            return false;
        }
    }
    release();
    return true;
}

// Applies one technique directive whose syntax and placement the line loop has checked. `args` holds
// the directive's own arguments, followed by "when" and the predicate when it has one. False after one
// problem was reported at `position`.
bool parse_pragma(Technique_Parse_State& state, const Source_Position& position,
                  const std::vector<std::string_view>& args, std::string_view predicate,
                  const Pragma_Definition& definition, Technique& technique);

// Closes the open section: its gathered text becomes the section's source. "Expected shader" when no
// section is open.
bool expect_shader(const Source_Position& position, Technique_Parse_State& state, Technique& technique);

// Integer literal of directive arguments: optional sign, optional base prefix ("0b", "0o", "0d", "0z",
// "0x"), digits, "_" skipped; the whole text must be consumed.
std::optional<i64> parse_integer_literal(std::string_view text);
std::optional<u64> parse_unsigned_literal(std::string_view text);

// ---- Predicates ----------------------------------------------------------------------------------

enum class Predicate_Error : u8 { NONE, UNMATCHED_PARENTHESIS, TOO_DEEP };

// "none", "unmatched parenthesis", "maximum nesting depth met in predicate, maximum is 256"
std::string_view predicate_error_text(Predicate_Error error);

// Parentheses nest at most this deep in a predicate; deeper text fails instead of exhausting the stack.
inline constexpr i64 PREDICATE_MAX_DEPTH = 256;

struct Predicate_Parser {
    std::string_view text;  // not yet consumed
    const Defines* defines = nullptr;
    i64 depth = 0;  // parentheses open around the current term
};

struct Predicate_Result {
    bool value = false;
    Predicate_Error error = Predicate_Error::NONE;
};

Predicate_Result parse_predicate_expression(Predicate_Parser& parser);
Predicate_Result parse_predicate_term(Predicate_Parser& parser);

// The predicate's value over the defined names; an empty predicate is true. A malformed one logs
// "Failed to evaluate predicate: ..." and is false.
bool evaluate_predicate(const Defines& defines, std::string_view predicate);

// ---- Source assembly -----------------------------------------------------------------------------

// The shader's text: every module it imports (directly or through modules, when the import's predicate
// holds), each after its "// SECTION" marker and after the modules it imports, then the section's own
// text after the "main" marker. `first_line` is the number of lines the caller wrote ahead of the text.
// None after a logged failure (missing module, self-import, cycle, malformed predicate).
std::optional<std::string> resolve_source(const Technique_Shader_Definition& definition, const Defines& defines,
                                          const Module_Map& modules, i64 first_line);

}  // namespace qri
