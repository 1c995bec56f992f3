#include "qri/preprocessor.h"

#include <unordered_map>
#include <unordered_set>

namespace qri {

// ---- Tables --------------------------------------------------------------------------------------

const Pragma_Definition pragma_table[14] = {
    {Pragma_Kind::NAME, "name", 1, PRAGMA_TECHNIQUE | PRAGMA_MODULE},
    {Pragma_Kind::SHADER, "shader", 1, PRAGMA_TECHNIQUE},
    {Pragma_Kind::IMPORT, "import", 1, PRAGMA_PREDICATE | PRAGMA_MODULE | PRAGMA_VERTEX | PRAGMA_FRAGMENT | PRAGMA_COMPUTE},
    {Pragma_Kind::UNIFORM, "uniform", 2, PRAGMA_PREDICATE | PRAGMA_TECHNIQUE},
    {Pragma_Kind::INITIAL, "initial", 2, PRAGMA_TECHNIQUE},
    {Pragma_Kind::NOPACK, "nopack", 1, PRAGMA_TECHNIQUE},
    {Pragma_Kind::BUFFER, "buffer", 2, PRAGMA_PREDICATE | PRAGMA_TECHNIQUE},
    {Pragma_Kind::SPECIALIZE, "specialize", 2, PRAGMA_TECHNIQUE},
    {Pragma_Kind::CONFIGURATION, "configuration", 2, PRAGMA_TECHNIQUE},
    {Pragma_Kind::INPUT, "input", 2, PRAGMA_PREDICATE | PRAGMA_VERTEX | PRAGMA_FRAGMENT},
    {Pragma_Kind::OUTPUT, "output", 2, PRAGMA_PREDICATE | PRAGMA_VERTEX | PRAGMA_FRAGMENT},
    {Pragma_Kind::REPEAT, "repeat", 2, PRAGMA_VERTEX | PRAGMA_FRAGMENT | PRAGMA_COMPUTE},
    {Pragma_Kind::LOCAL_SIZE, "local_size", 3, PRAGMA_COMPUTE},
    {Pragma_Kind::FEATURE, "feature", 1, PRAGMA_VERTEX | PRAGMA_FRAGMENT | PRAGMA_COMPUTE},
};

const Pragma_Definition* find_pragma(std::string_view name) {
    for (const Pragma_Definition& d : pragma_table)
        if (d.name == name) return &d;
    return nullptr;
}

// The replacements are the synchronisation macros of the generated prelude.
const Banned_Intrinsic banned_intrinsics[6] = {
    {"barrier()", "SYNC()"},
    {"groupMemoryBarrier()", "SYNC_GROUP()"},
    {"memoryBarrier()", "SYNC_GLOBAL()"},
    {"memoryBarrierBuffer()", "SYNC_BUFFER()"},
    {"memoryBarrierImage()", "SYNC_IMAGE()"},
    {"memoryBarrierShared()", "SYNC_SHARED()"},
};

void preprocessor_report(const Source_Position& position, std::string_view message) {
    // A position without a file is still reported, with an empty file name.
    std::string_view file = position.file ? std::string_view(position.file->name) : std::string_view();
    core::log_error("{}:{}:{}: {}", file, position.line, position.column, message);
}

// ---- Lines and words -----------------------------------------------------------------------------

namespace {

// Decodes the UTF-8 sequence at `i`; invalid bytes read as one replacement character.
char32_t next_rune(std::string_view s, usize i, usize* length) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Gives the six payload bits of the byte k places on, or -1 when it lies past the end or is
    // not a continuation byte, so a sequence cut off by the end of the text is never read beyond
    // it.
    auto cont = [&](usize k) -> int {
        if (i + k >= s.size()) return -1;
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (c < 0x80) {
        *length = 1;
        return c;
    }
    // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space, which is_white_space
    // accepts.
    if ((c & 0xE0) == 0xC0) {
        int b1 = cont(1);
        if (b1 >= 0) {
            *length = 2;
            return (char32_t(c & 0x1F) << 6) | char32_t(b1);
        }
    } else if ((c & 0xF0) == 0xE0) {
        int b1 = cont(1), b2 = cont(2);
        if (b1 >= 0 && b2 >= 0) {
            *length = 3;
            return (char32_t(c & 0x0F) << 12) | (char32_t(b1) << 6) | char32_t(b2);
        }
    } else if ((c & 0xF8) == 0xF0) {
        int b1 = cont(1), b2 = cont(2), b3 = cont(3);
        if (b1 >= 0 && b2 >= 0 && b3 >= 0) {
            *length = 4;
            return (char32_t(c & 0x07) << 18) | (char32_t(b1) << 12) | (char32_t(b2) << 6) | char32_t(b3);
        }
    }
    *length = 1;
    // Only the lead byte is consumed, so the scan always moves on and the byte after a broken
    // sequence is decoded afresh.
    return 0xFFFD;
}

bool is_white_space(char32_t r) {
    // Together with the range in the default branch these are the code points that have Unicode's
    // White_Space property.
    switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default: return r >= 0x2000 && r <= 0x200A;
    }
}

bool all_white_space(std::string_view s) {
    for (usize i = 0; i < s.size();) {
        usize n;
        if (!is_white_space(next_rune(s, i, &n))) return false;
        i += n;
    }
    return true;
}

// Splits at runs of white space.
std::vector<std::string_view> split_words(std::string_view s) {
    // The words are views into the given text and live only as long as it does.
    std::vector<std::string_view> words;
    usize start = 0;
    bool in_word = false;
    for (usize i = 0; i < s.size();) {
        usize n;
        bool space = is_white_space(next_rune(s, i, &n));
        if (space && in_word) {
            words.push_back(s.substr(start, i - start));
            in_word = false;
        } else if (!space && !in_word) {
            start = i;
            in_word = true;
        }
        i += n;
    }
    // A word that runs to the end of the text has no white space after it to close it in the loop.
    if (in_word) words.push_back(s.substr(start));
    return words;
}

// Joining with single blanks also normalises the spacing: a tab between two words of a predicate
// becomes ' ', the one blank that skip_blanks of the predicate parser knows.
std::string join_words(const std::vector<std::string_view>& words, usize from) {
    std::string out;
    for (usize i = from; i < words.size(); i++) {
        if (i > from) out += ' ';
        out.append(words[i]);
    }
    return out;
}

// One checked directive, handed to the target.
struct Directive {
    const Pragma_Definition* definition = nullptr;
    // Views into the file's contents, except that a predicated directive has a view of `predicate`
    // as its last entry. A copied or moved Directive could therefore hold a view of the old
    // object's string.
    std::vector<std::string_view> args;
    std::string predicate;
    usize pragma_at = 0;  // offset of "#pragma" in the line
};

// The line loop shared by both targets. `Target` provides:
//   bool ordinary(std::string_view line)
//   i64 extra_arguments(const Pragma_Definition&, const std::vector<std::string_view>& args)
//   bool directive(const Directive&, std::string_view line)
template <class Target>
bool run_lines(std::string_view contents, Source_Position& position, Target& target) {
    constexpr std::string_view pragma = "#pragma";
    usize begin = 0;
    while (begin < contents.size()) {
        usize end = contents.find('\n', begin);
        std::string_view line = end == std::string_view::npos ? contents.substr(begin)
                                                              : contents.substr(begin, end - begin);
        begin = end == std::string_view::npos ? contents.size() : end + 1;
        // Files with CRLF line ends give the same lines as those with LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Counted before the empty-line test, so positions stay those of the file. Empty lines
        // themselves do not reach the target and are missing from its text.
        position.line++;
        if (line.empty()) continue;

        usize at = line.find(pragma);
        if (at == std::string_view::npos || !all_white_space(line.substr(0, at))) {
            for (const Banned_Intrinsic& b : banned_intrinsics) {
                // A plain search that respects case, which keeps the entries apart:
                // "memoryBarrier()" does not contain "barrier()". A banned call inside a GLSL
                // comment is refused as well.
                if (line.find(b.banned) != std::string_view::npos)
                    return preprocessor_error(position, "The use of {} is banned, please use {} intrinsic instead",
                                              b.banned, b.replacement);
            }
            if (!target.ordinary(line)) return false;
            continue;
        }

        // "#pragma" and the one character after it are skipped.
        usize words_at = at + pragma.size() + 1;
        std::vector<std::string_view> words =
            words_at <= line.size() ? split_words(line.substr(words_at)) : std::vector<std::string_view>{};
        if (words.size() < 2 || words[0] != "QVX") continue;

        // A free-standing "//" ends the words; the directive word itself is the second word as written.
        usize cut = words.size();
        for (usize i = 0; i < words.size(); i++) {
            if (words[i] == "//") {
                cut = i;
                break;
            }
        }
        const Pragma_Definition* def = cut > 1 ? find_pragma(words[1]) : nullptr;
        if (!def) return preprocessor_error(position, "Unknown pragma: \"{}\"", words[1]);

        Directive d;
        d.definition = def;
        d.pragma_at = at;
        d.args.assign(words.begin() + 2, words.begin() + static_cast<isize>(cut));

        // Without a "when" this stays at the argument count, which is how has_when tells the two
        // cases apart.
        usize when = d.args.size();
        for (usize i = 0; i < d.args.size(); i++) {
            if (d.args[i] == "when") {
                when = i;
                break;
            }
        }
        bool has_when = when < d.args.size();
        if (has_when) {
            if (!(def->placement & PRAGMA_PREDICATE))
                return preprocessor_error(position, "Pragma \"{}\" cannot be predicated", def->name);
            if (when + 1 == d.args.size()) return preprocessor_error(position, "Expected expression after \"when\"");
        }

        // The target is asked before the count is checked, so it may be given too few arguments or
        // none.
        i64 expected = def->arguments + target.extra_arguments(*def, d.args);
        // Folds the words after "when" into one argument. For "import m when A && B" the arguments
        // are m, when, A, &&, B with expected 1 and when 1; they become m, when, "A && B", and
        // expected rises to 3.
        if (has_when && static_cast<i64>(when) == expected) {
            d.predicate = join_words(d.args, when + 1);
            d.args.resize(when + 1);
            // The view is taken after d.predicate has its final value; assigning to the string
            // later would leave it stale.
            d.args.push_back(d.predicate);
            expected += 2;
        }
        if (static_cast<i64>(d.args.size()) != expected) {
            return preprocessor_error(position, "{} \"{}\" expected {} arguments(s), {} given",
                                      has_when ? "Conditional pragma" : "Pragma", def->name, expected, d.args.size());
        }
        if (!target.directive(d, line)) return false;
    }
    return true;
}

// The echo of an accepted directive: its indentation, "// ", then the line from "#pragma" on.
void echo_directive(std::string& out, std::string_view line, usize pragma_at) {
    out.append(line.substr(0, pragma_at));
    out.append("// ");
    out.append(line.substr(pragma_at));
    out.push_back('\n');
}

// ---- Module target -------------------------------------------------------------------------------

struct Module_Target {
    const Source_File& file;
    // The same object run_lines advances, so errors raised here carry the current line.
    Source_Position& position;
    Module& module;
    std::string output;

    bool ordinary(std::string_view line) {
        output.append(line);
        output.push_back('\n');
        return true;
    }

    i64 extra_arguments(const Pragma_Definition&, const std::vector<std::string_view>&) { return 0; }

    bool directive(const Directive& d, std::string_view line) {
        const Pragma_Definition& def = *d.definition;
        if (!(def.placement & PRAGMA_MODULE))
            return preprocessor_error(position, "Pragma \"{}\" not allowed in a module", def.name);
        // The name has to come before the imports: its branch also gives the dependency map the
        // compare and hash functions that the import branch works with.
        if (def.kind != Pragma_Kind::NAME && module.name.empty())
            return preprocessor_error(position, "Missing name directive in module");
        if (def.kind == Pragma_Kind::NAME) {
            if (!module.name.empty()) return preprocessor_error(position, "Multiple name directives not allowed");
            module.file = file_info_clone(file.info);
            module.name.assign(d.args[0]);
            module.dependencies.compare = fixed_map_compare_whole;
            module.dependencies.hash = fixed_map_hash_whole;
        } else if (def.kind == Pragma_Kind::IMPORT) {
            // The predicate of an import passes the checks but is not kept: a module's imports always apply.
            if (module.dependencies.find(d.args[0]) >= 0)
                return preprocessor_error(position, "Duplicate import \"{}\"", d.args[0]);
            // The argument views the file's contents, so the map gets a string of its own.
            module.dependencies.insert(std::string(d.args[0]), {});
        }
        echo_directive(output, line, d.pragma_at);
        return true;
    }
};

// ---- Technique target ----------------------------------------------------------------------------

struct Technique_Target {
    Source_Position& position;
    Technique& technique;
    // Carries the section being read and its collected text from one directive to the next.
    Technique_Parse_State state;

    bool ordinary(std::string_view line) {
        state.text.append(line);
        state.text.push_back('\n');
        return true;
    }

    // A specialization of a sequence configuration carries its step count as a third argument.
    i64 extra_arguments(const Pragma_Definition& def, const std::vector<std::string_view>& args) {
        // Depends on what has been parsed so far: the configuration must be declared above its
        // specialization for the step count to be accepted. An empty argument list is left for the
        // count check in run_lines to refuse.
        if (def.kind != Pragma_Kind::SPECIALIZE || args.empty()) return 0;
        const Technique_Configuration* c = technique.configurations.lookup(args[0]);
        return c && c->kind == Technique_Configuration_Kind::SEQUENCE ? 1 : 0;
    }

    bool directive(const Directive& d, std::string_view line) {
        const Pragma_Definition& def = *d.definition;
        constexpr u8 shader_scopes = PRAGMA_VERTEX | PRAGMA_FRAGMENT | PRAGMA_COMPUTE;
        if (def.placement & PRAGMA_TECHNIQUE) {
            if (state.section && def.kind != Pragma_Kind::SHADER && !(def.placement & shader_scopes))
                return preprocessor_error(position, "Pragma \"{}\" must preceed a shader in a technique", def.name);
        } else if (!state.section) {
            return preprocessor_error(position, "Pragma \"{}\" {} in a technique", def.name, "must proceed a shader");
        } else {
            // A stage directive must fit the section it stands in: "local_size" has only the
            // compute bit and is refused in a vertex section.
            u8 needed = *state.section == Shader_Kind::VERTEX     ? PRAGMA_VERTEX
                        : *state.section == Shader_Kind::FRAGMENT ? PRAGMA_FRAGMENT
                                                                  : PRAGMA_COMPUTE;
            if (!(def.placement & needed)) {
                std::string_view kind = *state.section == Shader_Kind::VERTEX     ? "vertex"
                                        : *state.section == Shader_Kind::FRAGMENT ? "fragment"
                                                                                  : "compute";
                return preprocessor_error(position, "Pragma \"{}\" not allowed in {} shader", def.name, kind);
            }
        }
        if (!parse_pragma(state, position, d.args, d.predicate, def, technique)) return false;
        // Tested after parse_pragma, so it follows the state that call leaves behind. Directives
        // handled while no section is open add no line to the text.
        if (state.section) echo_directive(state.text, line, d.pragma_at);
        return true;
    }

    // Checks that need the whole file, run once after the last line; the position still names that
    // line in the messages.
    bool finish() {
        if (!expect_shader(position, state, technique)) {
            if (technique.name.empty()) preprocessor_error(position, "Missing name directive");
            return false;
        }
        if (technique.configurations.size == 0)
            return preprocessor_error(position, "Technique requires at least one configuration");
        // Vertex and fragment shaders are accepted only as a pair. A technique with neither, such
        // as one with just a compute shader, passes both tests.
        bool vertex = technique.shader_definitions[static_cast<usize>(Shader_Kind::VERTEX)].has_value();
        bool fragment = technique.shader_definitions[static_cast<usize>(Shader_Kind::FRAGMENT)].has_value();
        if (fragment && !vertex) return preprocessor_error(position, "Missing vertex shader to accompany fragment shader");
        if (vertex && !fragment) return preprocessor_error(position, "Missing fragment shader to accompany vertex shader");
        return true;
    }
};

}  // namespace

// On success the caller owns the new record; on failure result is null and the reason has been
// logged. The source fragment is made only after the whole file has been accepted.
bool preprocessor_run(const Source_File& file, Module*& result) {
    result = nullptr;
    auto* module = new Module();
    Source_Position position{&file.info, 0, 0};
    Module_Target target{file, position, *module, {}};
    if (!run_lines(file.contents, position, target)) {
        // The run may have stopped after the name or some imports were stored, so the record is
        // cleared before it is freed.
        module_fini(*module);
        delete module;
        return false;
    }
    module->source = source_fragment_init(target.output);
    result = module;
    return true;
}

// Works like the module overload, with the target's finish as a further condition. That runs only
// when all lines were accepted, so a failed line is not followed by complaints about an incomplete
// technique.
bool preprocessor_run(const Source_File& file, Technique*& result) {
    result = nullptr;
    auto* technique = new Technique();
    Source_Position position{&file.info, 0, 0};
    Technique_Target target{position, *technique, {}};
    if (!run_lines(file.contents, position, target) || !target.finish()) {
        technique_fini(*technique);
        delete technique;
        return false;
    }
    result = technique;
    return true;
}

// ---- Integer literals ----------------------------------------------------------------------------

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base in use, so parse_digits refuses the character without a test of its own.
    return 99;
}

// Reads the digits of `text` after sign handling; the value wraps in 64 bits like the reader it mirrors.
std::optional<u64> parse_digits(std::string_view text) {
    u64 base = 10;
    // A prefix needs at least one character after it: "0x" alone is read in base 10 and fails at
    // the 'x'. Prefixes are lower case only.
    if (text.size() > 2 && text[0] == '0') {
        switch (text[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        // A leading zero without a known letter does not change the base, so "012" is 12 and not
        // an octal 10.
        default: base = 0; break;
        }
        if (base) text.remove_prefix(2);
        else base = 10;
    }
    u64 value = 0;
    for (char c : text) {
        // Underscores may stand anywhere among the digits: "1_000" is 1000. An empty text reads as
        // 0.
        if (c == '_') continue;
        int d = digit_value(c);
        if (d >= static_cast<int>(base)) return std::nullopt;
        // For "0x1F" this gives 1 and then 1 * 16 + 15 = 31.
        value = value * base + static_cast<u64>(d);
    }
    return value;
}

}  // namespace

std::optional<i64> parse_integer_literal(std::string_view text) {
    bool negative = false;
    // A sign is taken only when something follows it; a lone "-" goes on to parse_digits and is
    // refused there.
    if (text.size() >= 2 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::optional<u64> v = parse_digits(text);
    if (!v) return std::nullopt;
    // Negating in unsigned arithmetic is defined for every value, the smallest i64 included. "-5"
    // gives 2^64 - 5, which the cast turns into -5; a literal above the i64 range wraps in the
    // same way.
    u64 value = negative ? 0 - *v : *v;
    return static_cast<i64>(value);
}

// Only '+' is stripped, so "-1" fails on its '-' instead of wrapping to a huge number.
std::optional<u64> parse_unsigned_literal(std::string_view text) {
    if (text.size() >= 2 && text[0] == '+') text.remove_prefix(1);
    return parse_digits(text);
}

// ---- Predicates ----------------------------------------------------------------------------------

std::string_view predicate_error_text(Predicate_Error error) {
    switch (error) {
    case Predicate_Error::NONE: return "none";
    case Predicate_Error::UNMATCHED_PARENTHESIS: return "unmatched parenthesis";
    case Predicate_Error::TOO_DEEP: return "maximum nesting depth met in predicate, maximum is 256";
    }
    return "none";
}

namespace {

void skip_blanks(Predicate_Parser& p) {
    while (!p.text.empty() && p.text.front() == ' ') p.text.remove_prefix(1);
}

// A name entered with the value false counts as undefined, just like a missing one, and without a
// table no name is defined.
bool is_defined(const Defines* defines, std::string_view name) {
    if (!defines) return false;
    auto it = defines->find(name);
    return it != defines->end() && it->second;
}

}  // namespace

// Reads one operand off the front of p.text: a name or a parenthesised expression, either with a
// '!' before it. It and parse_predicate_expression call each other, sharing the parser's remaining
// text and depth.
Predicate_Result parse_predicate_term(Predicate_Parser& p) {
    skip_blanks(p);
    bool negate = false;
    if (!p.text.empty() && p.text.front() == '!') {
        negate = true;
        p.text.remove_prefix(1);
    }
    if (!p.text.empty() && p.text.front() == '(') {
        // Bounds the recursion, since each open parenthesis costs two stack frames. The depth
        // drops again after the inner expression, so the limit is on nesting and not on the number
        // of parentheses.
        if (p.depth >= PREDICATE_MAX_DEPTH) return {false, Predicate_Error::TOO_DEEP};
        p.text.remove_prefix(1);
        p.depth += 1;
        Predicate_Result inner = parse_predicate_expression(p);
        p.depth -= 1;
        if (inner.error != Predicate_Error::NONE) return inner;
        // The inner expression has already skipped trailing blanks, so "( A )" meets its ')' here.
        if (p.text.empty() || p.text.front() != ')') return {false, Predicate_Error::UNMATCHED_PARENTHESIS};
        p.text.remove_prefix(1);
        return {inner.value != negate, Predicate_Error::NONE};
    }
    // An empty predicate holds, which is why a dependency without a "when" can go through the same
    // evaluation.
    if (p.text.empty()) return {true, Predicate_Error::NONE};
    // A name ends only at a blank or ')', so an operator needs a blank before it: "A &&B" has two
    // operands, while "A&&B" is looked up as one name.
    usize end = p.text.find_first_of(" )");
    // Taking the rest when the name would be empty makes sure text is consumed. "()" thereby
    // swallows its own ')' and is reported as an unmatched parenthesis.
    if (end == std::string_view::npos || end == 0) end = p.text.size();
    std::string_view name = p.text.substr(0, end);
    p.text.remove_prefix(end);
    return {is_defined(p.defines, name) != negate, Predicate_Error::NONE};
}

// Operators have equal rank and are applied from left to right: "A || B && C" means (A || B) && C,
// which is false when only A is defined. Parentheses are needed for any other grouping.
Predicate_Result parse_predicate_expression(Predicate_Parser& p) {
    Predicate_Result left = parse_predicate_term(p);
    if (left.error != Predicate_Error::NONE) return left;
    for (;;) {
        skip_blanks(p);
        bool is_and = p.text.starts_with("&&");
        bool is_or = p.text.starts_with("||");
        // A closing parenthesis also ends the expression and is left for the term that opened it.
        if (!is_and && !is_or) return left;
        p.text.remove_prefix(2);
        // The right side is parsed even when the left already settles the result, because its text
        // has to be consumed and its errors reported.
        Predicate_Result right = parse_predicate_term(p);
        if (right.error != Predicate_Error::NONE) return right;
        left.value = is_and ? (left.value && right.value) : (left.value || right.value);
    }
}

// A malformed predicate is logged and counts as false, so a caller cannot tell it from one that
// does not hold.
bool evaluate_predicate(const Defines& defines, std::string_view predicate) {
    Predicate_Parser p{predicate, &defines};
    Predicate_Result r = parse_predicate_expression(p);
    if (r.error != Predicate_Error::NONE) {
        core::log_error("Failed to evaluate predicate: \"{}\" {}\n", predicate, predicate_error_text(r.error));
        return false;
    }
    return r.value;
}

// ---- Source assembly -----------------------------------------------------------------------------

namespace {

// Orders modules so that each follows the modules it imports. Names are views into the module records
// and the section's dependencies, which outlive one call.
struct Dependency_Sorter {
    struct Relation {
        std::vector<usize> dependents;  // keys that import this one
        i64 dependency_count = 0;       // distinct keys this one imports
    };
    // A key is a position in this list; relations runs parallel to it and index leads from the
    // name back to the position.
    std::vector<std::string_view> keys;
    std::vector<Relation> relations;
    std::unordered_map<std::string_view, usize> index;
    // Names whose imports have been recorded. Without it a ring of imports would make add recurse
    // without end.
    std::unordered_set<std::string_view> expanded;
    const Module_Map& modules;

    explicit Dependency_Sorter(const Module_Map& m) : modules(m) {}

    // Returns the number of a name, giving it a new one on first sight. Both vectors grow
    // together, so the number is valid in each.
    usize key(std::string_view name) {
        auto it = index.find(name);
        if (it != index.end()) return it->second;
        usize k = keys.size();
        keys.push_back(name);
        relations.emplace_back();
        index.emplace(name, k);
        return k;
    }

    bool add(const Module& m) {
        // Registered even when it has no imports, or the module would be missing from the sorted
        // list.
        key(m.name);
        // Meeting a module again is no error, as two modules may share an import; a ring also
        // passes here and is found by sort.
        if (!expanded.insert(m.name).second) return true;
        bool ok = true;
        m.dependencies.visit([&](const std::string& imported, const Fixed_Map_Empty&) {
            // The visit goes on through the remaining imports after a failure, so the flag turns
            // those calls into no-ops.
            if (!ok) return;
            if (imported == m.name) {
                ok = false;
                return;
            }
            // Both keys are made before a reference into relations is taken, because key may grow
            // that vector and move its elements.
            usize i = key(imported);
            usize self = key(m.name);
            std::vector<usize>& dependents = relations[i].dependents;
            bool known = false;
            for (usize d : dependents) known = known || d == self;
            // dependency_count has to equal the number of lists this key appears in, since sort
            // takes one off for each appearance.
            if (!known) {
                dependents.push_back(self);
                relations[self].dependency_count++;
            }
            auto it = modules.find(imported);
            // An import missing from the table keeps its key but has nothing to expand;
            // resolve_source reports it when it looks up the sorted names.
            if (it != modules.end() && !add(*it->second)) ok = false;
        });
        return ok;
    }

    // Kahn's method; false after logging every key left in a cycle.
    bool sort(std::vector<std::string_view>& sorted) {
        std::vector<i64> count(keys.size());
        for (usize k = 0; k < keys.size(); k++) count[k] = relations[k].dependency_count;
        std::vector<usize> order;
        for (usize k = 0; k < keys.size(); k++)
            if (count[k] == 0) order.push_back(k);
        // The list is also the queue and grows during the walk, hence the index. If lit imports
        // math, the counts are 1 and 0: math starts the list, then brings lit to 0 and appends it.
        for (usize at = 0; at < order.size(); at++) {
            for (usize d : relations[order[at]].dependents)
                if (--count[d] == 0) order.push_back(d);
        }
        // Members of a ring never come down to 0, and neither do keys that import from one; both
        // kinds are logged.
        if (order.size() != keys.size()) {
            for (usize k = 0; k < keys.size(); k++)
                if (count[k] > 0) core::log_error("Dependency \"{}\" forms a cycle\n", keys[k]);
            return false;
        }
        for (usize k : order) sorted.push_back(keys[k]);
        return true;
    }
};

}  // namespace

// Builds the text of one shader: the modules it needs, each after its own imports, then the shader
// itself. Returns nothing, with the reason logged, when a predicate is malformed, a module is
// missing or the imports cannot be ordered.
std::optional<std::string> resolve_source(const Technique_Shader_Definition& definition, const Defines& defines,
                                          const Module_Map& modules, i64 first_line) {
    Dependency_Sorter sorter(modules);
    for (const Technique_Shader_Dependency& dep : definition.dependencies) {
        Predicate_Parser p{dep.predicate, &defines};
        // Parsed here and not through evaluate_predicate, which would turn a malformed predicate
        // into false and silently leave the module out.
        Predicate_Result r = parse_predicate_expression(p);
        if (r.error != Predicate_Error::NONE) {
            core::log_error("Failed to evaluate predicate: \"{}\" {}\n", dep.predicate, predicate_error_text(r.error));
            return std::nullopt;
        }
        // Comes before the lookup, so a dependency that is switched off may name a module that
        // does not exist.
        if (!r.value) continue;
        auto it = modules.find(dep.name);
        if (it == modules.end()) {
            core::log_error("Dependency \"{}\" not found\n", dep.name);
            return std::nullopt;
        }
        if (!sorter.add(*it->second)) {
            core::log_error("Could not satisfy dependency \"{}\"\n", dep.name);
            return std::nullopt;
        }
    }

    std::vector<std::string_view> sorted;
    if (!sorter.sort(sorted)) return std::nullopt;

    std::string text;
    i64 n = first_line + 1;
    for (std::string_view name : sorted) {
        auto it = modules.find(name);
        if (it == modules.end()) {
            core::log_error("Dependency \"{}\" not found\n", name);
            return std::nullopt;
        }
        const Module& m = *it->second;
        fmt::format_to(std::back_inserter(text), "// SECTION \"{}\" lines [{}, {})\n", m.name, n, n + m.source.lines);
        text.append(m.source.contents);
        n += m.source.lines + 1;
    }
    fmt::format_to(std::back_inserter(text), "// SECTION \"main\" lines [{}, {}) derived from {} [{}, {})\n", n,
                   n + definition.source.lines, definition.filename, definition.line,
                   definition.line + definition.source.lines - 1);
    // The shader goes last because GLSL needs declarations ahead of their use.
    text.append(definition.source.contents);
    return text;
}

}  // namespace qri
