// The line loop shared by modules and techniques: classification of lines, directive syntax, the
// "when" clause, placement, banned intrinsics and every diagnostic with its position.
#include <gtest/gtest.h>

#include "shader_test_util.h"

using namespace shader_test;
using qri::Shader_Kind;

namespace {

// One input file and the single message it must produce, shared by the module and the technique
// suites.
struct Diagnostic_Case {
    const char* text;
    const char* error;  // the whole logged line
};

// GoogleTest finds this overload by the type of its argument, so it has to stay in the namespace
// of Diagnostic_Case. It lets a failing case show its text in place of raw bytes.
void PrintTo(const Diagnostic_Case& c, std::ostream* os) { *os << c.text; }

// ---- Modules ---------------------------------------------------------------------------------------

TEST(PreprocessorModule, OrdinaryLinesPassWithoutEmptyLinesAndCarriageReturns) {
    // The carriage return is removed before a line is tested for being empty, so "\r\n" alone is
    // dropped while a line of two blanks is kept. Four lines remain, and the last one gains the
    // newline it lacked.
    auto m = run_module("float a;\r\n\r\n\nfloat b;\n  \nfloat c;");
    ASSERT_TRUE(m);
    // A module without directives may go without a name; the name is demanded once another
    // directive, such as an import, turns up.
    EXPECT_EQ(m->name, "");
    EXPECT_EQ(m->source.contents, "float a;\nfloat b;\n  \nfloat c;\n");
    EXPECT_EQ(m->source.lines, 4);
    EXPECT_EQ(m->dependencies.size, 0);
}

TEST(PreprocessorModule, DirectivesStayAsCommentsWithTheirIndentation) {
    // The echo puts "// " after the indentation, so columns shift but each directive still takes
    // one line of the output.
    auto m = run_module(
        "#pragma QVX name warp\n"
        "  #pragma QVX import math // the maths\n"
        "\t#pragma QVX import noise when FOR_A && USE_B\n"
        "vec2 warp(vec2 p) { return p; }\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "warp");
    EXPECT_EQ(m->file.name, "test.glsl");
    EXPECT_EQ(m->source.contents,
              "// #pragma QVX name warp\n"
              "  // #pragma QVX import math // the maths\n"
              "\t// #pragma QVX import noise when FOR_A && USE_B\n"
              "vec2 warp(vec2 p) { return p; }\n");
    EXPECT_EQ(m->source.lines, 4);
    // Imports with a predicate always apply in a module.
    EXPECT_GE(m->dependencies.find("math"), 0);
    EXPECT_GE(m->dependencies.find("noise"), 0);
    EXPECT_EQ(m->dependencies.size, 2);
}

TEST(PreprocessorModule, LinesThatAreNotDirectivesOfThisFormat) {
    auto m = run_module(
        "#pragma QVX name m\n"
        "#pragma once\n"
        "#pragma QVX2 name x\n"
        "#pragma\n"
        "#pragma QVX\n"
        "#pragmaXQVX import a\n"
        "// #pragma QVX import math\n"
        "x = 1; #pragma QVX name foo\n");
    ASSERT_TRUE(m);
    // "#pragmaXQVX": the character after "#pragma" is skipped whatever it is.
    EXPECT_GE(m->dependencies.find("a"), 0);
    EXPECT_EQ(m->source.contents,
              "// #pragma QVX name m\n"
              "// #pragmaXQVX import a\n"
              "// #pragma QVX import math\n"
              "x = 1; #pragma QVX name foo\n");
}

TEST(PreprocessorModule, CommentEndsTheWordsOnlyAsAWordOfItsOwn) {
    // "math//x" contains no blank, so it is one word and becomes the name of the import. In the
    // last line "//" stands alone and ends the words, so x, y and z are not counted as surplus
    // arguments.
    auto m = run_module("#pragma QVX name m\n#pragma QVX import math//x\n#pragma QVX import noise // x y z\n");
    ASSERT_TRUE(m);
    EXPECT_GE(m->dependencies.find("math//x"), 0);
    EXPECT_GE(m->dependencies.find("noise"), 0);
    EXPECT_EQ(m->dependencies.size, 2);
}

// The characters arrive as UTF-8, two bytes for the first and three for the second, so white space
// has to be recognised by code point and not byte by byte. The hex escapes end where they should
// because neither "#" nor "m" is a hex digit.
TEST(PreprocessorModule, UnicodeWhiteSpaceBeforePragmaAndBetweenWords) {
    // U+00A0 before "#pragma" and U+3000 between the words.
    auto m = run_module("\xc2\xa0#pragma QVX name m\n#pragma QVX import\xe3\x80\x80math\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "m");
    EXPECT_GE(m->dependencies.find("math"), 0);
}

TEST(PreprocessorModule, ImportsBeyondTheTableAreDropped) {
    std::string text = "#pragma QVX name m\n";
    // Two more imports than the table's 128 places. The surplus is dropped without a message, and
    // the module still loads.
    for (int i = 0; i < 130; i++) text += "#pragma QVX import dep" + std::to_string(i) + "\n";
    auto m = run_module(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dependencies.size, 128);
    // find gives a negative index for a name that is not in the table.
    EXPECT_LT(m->dependencies.find("dep129"), 0);
}

// An empty text is valid for a module, whereas a technique without text is rejected.
TEST(PreprocessorModule, EmptyFileIsAnUnnamedEmptyModule) {
    auto m = run_module("");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "");
    EXPECT_EQ(m->source.lines, 0);
    EXPECT_EQ(m->source.contents, "");
}

class PreprocessorModuleDiagnostics : public testing::TestWithParam<Diagnostic_Case> {};

// Processing stops at the first problem: there is no module and exactly one message, even where
// later lines would be wrong too. The fixed path is the prefix of each expected message.
TEST_P(PreprocessorModuleDiagnostics, FirstProblemFailsTheFile) {
    const Diagnostic_Case& c = GetParam();
    Module_Ptr m;
    auto errors = errors_of([&] { m = run_module(c.text, "terrain/modules/m.glsl"); });
    EXPECT_FALSE(m);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
}

// Directive names are matched with their case, so "Name" is unknown, and "//" in the place of the
// directive is taken for its name. Whether a directive may stand in a module is decided before its
// arguments are looked at. Banned calls are found inside comments as well. Their case keeps them
// apart: "barrier()" does not occur in "memoryBarrier()", whose B is a capital.
INSTANTIATE_TEST_SUITE_P(
    All, PreprocessorModuleDiagnostics,
    testing::Values(
        Diagnostic_Case{"float x;\n\n#pragma QVX import math\n",
                        "terrain/modules/m.glsl:3:0: Missing name directive in module"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX name b\n",
                        "terrain/modules/m.glsl:2:0: Multiple name directives not allowed"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader compute\n",
                        "terrain/modules/m.glsl:2:0: Pragma \"shader\" not allowed in a module"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX repeat 2 x$\n",
                        "terrain/modules/m.glsl:2:0: Pragma \"repeat\" not allowed in a module"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX import b\n#pragma QVX import b\n",
                        "terrain/modules/m.glsl:3:0: Duplicate import \"b\""},
        Diagnostic_Case{"#pragma QVX frobnicate x\n", "terrain/modules/m.glsl:1:0: Unknown pragma: \"frobnicate\""},
        Diagnostic_Case{"#pragma QVX Name x\n", "terrain/modules/m.glsl:1:0: Unknown pragma: \"Name\""},
        Diagnostic_Case{"#pragma QVX // name x\n", "terrain/modules/m.glsl:1:0: Unknown pragma: \"//\""},
        Diagnostic_Case{"#pragma QVX name\n",
                        "terrain/modules/m.glsl:1:0: Pragma \"name\" expected 1 arguments(s), 0 given"},
        Diagnostic_Case{"#pragma QVX name a b\n",
                        "terrain/modules/m.glsl:1:0: Pragma \"name\" expected 1 arguments(s), 2 given"},
        Diagnostic_Case{"#pragma QVX name a when B\n",
                        "terrain/modules/m.glsl:1:0: Pragma \"name\" cannot be predicated"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX import m when\n",
                        "terrain/modules/m.glsl:2:0: Expected expression after \"when\""},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX import when m x\n",
                        "terrain/modules/m.glsl:2:0: Conditional pragma \"import\" expected 1 arguments(s), 3 given"},
        Diagnostic_Case{"#pragma QVX name a\nbarrier(); // sync\n",
                        "terrain/modules/m.glsl:2:0: The use of barrier() is banned, please use SYNC() intrinsic instead"},
        Diagnostic_Case{"#pragma QVX name a\nx = 1; // barrier() here\n",
                        "terrain/modules/m.glsl:2:0: The use of barrier() is banned, please use SYNC() intrinsic instead"},
        Diagnostic_Case{"groupMemoryBarrier();\n",
                        "terrain/modules/m.glsl:1:0: The use of groupMemoryBarrier() is banned, please use SYNC_GROUP() intrinsic instead"},
        Diagnostic_Case{"memoryBarrier();\n",
                        "terrain/modules/m.glsl:1:0: The use of memoryBarrier() is banned, please use SYNC_GLOBAL() intrinsic instead"},
        Diagnostic_Case{"memoryBarrierBuffer();\n",
                        "terrain/modules/m.glsl:1:0: The use of memoryBarrierBuffer() is banned, please use SYNC_BUFFER() intrinsic instead"},
        Diagnostic_Case{"memoryBarrierImage();\n",
                        "terrain/modules/m.glsl:1:0: The use of memoryBarrierImage() is banned, please use SYNC_IMAGE() intrinsic instead"},
        Diagnostic_Case{"memoryBarrierShared();\n",
                        "terrain/modules/m.glsl:1:0: The use of memoryBarrierShared() is banned, please use SYNC_SHARED() intrinsic instead"}));

// The replacements that the messages recommend must not be caught by the search for banned calls
// themselves.
TEST(PreprocessorModule, SynchronisationMacrosPass) {
    auto m = run_module("SYNC_GROUP();\nSYNC();\n");
    EXPECT_TRUE(m);
}

// ---- Techniques ----------------------------------------------------------------------------------

constexpr const char* compute_header =
    "#pragma QVX name t\n"
    "#pragma QVX configuration general FOR_MAIN\n";

TEST(PreprocessorTechnique, SectionTextsAndEchoes) {
    auto t = run_technique(
        "#pragma QVX name blit\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX uniform float u_x\n"
        "const float k = 1.0;\n"
        "\n"
        "    #pragma QVX shader vertex // first\n"
        "#pragma QVX output vec2 vs_uv\n"
        "void main() {}\n"
        "#pragma QVX shader fragment\n"
        "#pragma QVX input vec2 vs_uv\n"
        "#pragma QVX output vec4 fs_color\n"
        "#pragma once\n"
        "void main() {}\r\n");
    ASSERT_TRUE(t);
    // The definitions are indexed by the value of Shader_Kind. A kind without a section in the
    // file has an empty entry, so both are asserted before they are used.
    const auto& vs = t->shader_definitions[(int)Shader_Kind::VERTEX];
    const auto& fs = t->shader_definitions[(int)Shader_Kind::FRAGMENT];
    ASSERT_TRUE(vs && fs);
    // Technique-level directives leave no trace; text before the first shader starts its section.
    EXPECT_EQ(vs->source.contents,
              "const float k = 1.0;\n"
              "    // #pragma QVX shader vertex // first\n"
              "// #pragma QVX output vec2 vs_uv\n"
              "void main() {}\n");
    // The constant, two echoed directives and main. The constant belongs to the vertex section
    // alone and is not repeated for the fragment shader.
    EXPECT_EQ(vs->source.lines, 4);
    EXPECT_EQ(vs->line, 6);
    EXPECT_EQ(fs->source.contents,
              "// #pragma QVX shader fragment\n"
              "// #pragma QVX input vec2 vs_uv\n"
              "// #pragma QVX output vec4 fs_color\n"
              "void main() {}\n");
    EXPECT_EQ(fs->line, 9);
    EXPECT_EQ(fs->filename, "test.glsl");
    EXPECT_FALSE(t->shader_definitions[(int)Shader_Kind::COMPUTE]);
    // Text in front of the first shader is moved into that shader's section and does not leave one
    // of kind NONE.
    EXPECT_FALSE(t->shader_definitions[(int)Shader_Kind::NONE]);
    EXPECT_EQ(t->name, "blit");
    EXPECT_EQ(t->file.name, "test.glsl");
}

TEST(PreprocessorTechnique, RepeatLinesComeBeforeTheEchoOfTheirDirective) {
    // Each "$" becomes the index, so "v$_$" repeated 3 times gives v0_0, v1_1 and v2_2. The count
    // may be hexadecimal, 0x2 being 2. A count of 0 or -1 generates no line and is no error; only
    // the echo is left.
    auto t = run_technique(std::string(compute_header) +
                           "#pragma QVX shader compute\n"
                           "#pragma QVX repeat 3 v$_$\n"
                           "#pragma QVX repeat 0x2 a$\n"
                           "#pragma QVX repeat 0 b$\n"
                           "#pragma QVX repeat -1 c$\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shader_definitions[(int)Shader_Kind::COMPUTE]->source.contents,
              "// #pragma QVX shader compute\n"
              "v0_0\nv1_1\nv2_2\n"
              "// #pragma QVX repeat 3 v$_$\n"
              "a0\na1\n"
              "// #pragma QVX repeat 0x2 a$\n"
              "// #pragma QVX repeat 0 b$\n"
              "// #pragma QVX repeat -1 c$\n");
}

TEST(PreprocessorTechnique, SpecializeOfASequenceTakesACount) {
    // The kind of the configuration decides how many arguments specialize takes: three for a
    // sequence, the last being the count, and two for the variant further down.
    auto t = run_technique(
        "#pragma QVX name t\n"
        "#pragma QVX configuration sequence FOR_MAIN\n"
        "#pragma QVX specialize FOR_MAIN SEQ_STEPS 4\n"
        "#pragma QVX shader compute\n");
    ASSERT_TRUE(t);
    const auto* c = t->configurations.lookup("FOR_MAIN");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->specialization_flags.size(), 1u);
    EXPECT_TRUE(c->specialization_flags[0] == 4);

    // The result is dropped because only the message matters; the same four words that a sequence
    // would accept are one too many for a variant.
    auto errors = errors_of([] {
        run_technique(
            "#pragma QVX name t\n"
            "#pragma QVX configuration variant FOR_MAIN\n"
            "#pragma QVX specialize FOR_MAIN USE_X 4\n");
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "test.glsl:3:0: Pragma \"specialize\" expected 2 arguments(s), 3 given");
}

TEST(PreprocessorTechnique, PredicateWordsAreJoinedWithSingleBlanks) {
    // Three blanks and a tab come back as one blank each. The evaluator separates operators from
    // names by blanks, so the stored form is one it can read.
    auto t = run_technique(std::string(compute_header) +
                           "#pragma QVX uniform float u_value when FOR_F16   &&\tUSE_R\n"
                           "#pragma QVX shader compute\n");
    ASSERT_TRUE(t);
    const auto* u = t->uniform_definitions.lookup("u_value");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->predicate, "FOR_F16 && USE_R");
}

TEST(PreprocessorTechnique, EmptyFileReportsBothEndMessagesAtLineZero) {
    Technique_Ptr t;
    auto errors = errors_of([&] { t = run_technique(""); });
    EXPECT_FALSE(t);
    EXPECT_EQ(errors, (std::vector<std::string>{"test.glsl:0:0: Expected shader", "test.glsl:0:0: Missing name directive"}));
}

class PreprocessorTechniqueDiagnostics : public testing::TestWithParam<Diagnostic_Case> {};

// The same contract as for modules: no technique and exactly one message. The text is added to the
// failure because ASSERT_EQ on the size alone would not tell what was logged for which input.
TEST_P(PreprocessorTechniqueDiagnostics, FirstProblemFailsTheFile) {
    const Diagnostic_Case& c = GetParam();
    Technique_Ptr t;
    auto errors = errors_of([&] { t = run_technique(c.text, "render/techniques/t.glsl"); });
    EXPECT_FALSE(t);
    ASSERT_EQ(errors.size(), 1u) << c.text;
    EXPECT_EQ(errors[0], c.error);
}

// The cases also fix which check comes first. Without a name, a local_size outside a shader is
// reported for its place and not for the name; with a "when" it is reported for the predicate. A
// "when" counts as one only directly after the expected number of arguments: "uniform float u_x
// when" has it there, while "uniform float when A u_x" is four plain words where two are expected.
INSTANTIATE_TEST_SUITE_P(
    Placement, PreprocessorTechniqueDiagnostics,
    testing::Values(
        Diagnostic_Case{"#pragma QVX shader compute\n",
                        "render/techniques/t.glsl:1:0: Missing name directive in technique"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX name a\n",
                        "render/techniques/t.glsl:2:0: Multiple name directives not allowed"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX local_size 8 8 1\n",
                        "render/techniques/t.glsl:2:0: Pragma \"local_size\" must proceed a shader in a technique"},
        Diagnostic_Case{"#pragma QVX local_size 8 8 1\n",
                        "render/techniques/t.glsl:1:0: Pragma \"local_size\" must proceed a shader in a technique"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader vertex\n#pragma QVX local_size 8 8 1\n",
                        "render/techniques/t.glsl:3:0: Pragma \"local_size\" not allowed in vertex shader"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader compute\n#pragma QVX input float x\n",
                        "render/techniques/t.glsl:3:0: Pragma \"input\" not allowed in compute shader"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader fragment\n#pragma QVX local_size 1 1 1\n",
                        "render/techniques/t.glsl:3:0: Pragma \"local_size\" not allowed in fragment shader"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader compute\n#pragma QVX uniform float u_x\n",
                        "render/techniques/t.glsl:3:0: Pragma \"uniform\" must preceed a shader in a technique"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader compute\n#pragma QVX name b\n",
                        "render/techniques/t.glsl:3:0: Pragma \"name\" must preceed a shader in a technique"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX local_size 8 8 1 when X\n",
                        "render/techniques/t.glsl:2:0: Pragma \"local_size\" cannot be predicated"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX uniform float u_x when\n",
                        "render/techniques/t.glsl:2:0: Expected expression after \"when\""},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX uniform float when A u_x\n",
                        "render/techniques/t.glsl:2:0: Conditional pragma \"uniform\" expected 2 arguments(s), 4 given"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX uniform u_in when A\n",
                        "render/techniques/t.glsl:2:0: Conditional pragma \"uniform\" expected 2 arguments(s), 3 given"},
        // A misplaced "when" that leaves the count right is an ordinary argument.
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX uniform when u_x\n",
                        "render/techniques/t.glsl:2:0: Unknown uniform kind \"when\""}));

INSTANTIATE_TEST_SUITE_P(
    EndOfFile, PreprocessorTechniqueDiagnostics,
    testing::Values(
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX configuration general FOR_MAIN\n",
                        "render/techniques/t.glsl:2:0: Expected shader"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX shader compute\nvoid main() {}\n",
                        "render/techniques/t.glsl:3:0: Technique requires at least one configuration"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX configuration general FOR_MAIN\n#pragma QVX shader fragment\n",
                        "render/techniques/t.glsl:3:0: Missing vertex shader to accompany fragment shader"},
        Diagnostic_Case{"#pragma QVX name a\n#pragma QVX configuration general FOR_MAIN\n#pragma QVX shader vertex\n\n",
                        "render/techniques/t.glsl:4:0: Missing fragment shader to accompany vertex shader"},
        Diagnostic_Case{"#pragma QVX name a\nbarrier();\n",
                        "render/techniques/t.glsl:2:0: The use of barrier() is banned, please use SYNC() intrinsic instead"}));

TEST(PreprocessorTechnique, DirectiveLinesAreNotSearchedForBannedCalls) {
    auto t = run_technique(std::string(compute_header) + "#pragma QVX shader compute\n#pragma QVX repeat 1 barrier()\n");
    // The repeat generates the text but the directive line itself is not tested.
    ASSERT_TRUE(t);
    EXPECT_NE(t->shader_definitions[(int)Shader_Kind::COMPUTE]->source.contents.find("barrier()\n"), std::string::npos);
}

// ---- Predicates ----------------------------------------------------------------------------------

struct Predicate_Case {
    // The names in the list are defined as true; a name that is neither there nor in the map
    // counts as false.
    const char* predicate;
    std::vector<const char*> defined;
    bool value;
};

void PrintTo(const Predicate_Case& c, std::ostream* os) { *os << "'" << c.predicate << "'"; }

class Predicates : public testing::TestWithParam<Predicate_Case> {};

TEST_P(Predicates, Evaluate) {
    const Predicate_Case& c = GetParam();
    // A name can be present and still be false, so the evaluator has to look at the stored value
    // and not just at whether the key exists.
    qri::Defines defines{{"DEFINED_FALSE", false}};
    for (const char* n : c.defined) defines[n] = true;
    std::vector<std::string> errors;
    bool value = false;
    errors = errors_of([&] { value = qri::evaluate_predicate(defines, c.predicate); });
    EXPECT_EQ(value, c.value);
    // No case here may log anything, not even the malformed ones: a stray ")" or a missing operand
    // is tolerated.
    EXPECT_TRUE(errors.empty());
}

// With A alone, "A || B && C" is (true || false) && false = false; the precedence of C would make
// it true. An empty predicate is true, and so is a lone "!". In "A B" the second word has no
// effect, while "A&&B" without blanks is one name, which is not defined and so false.
INSTANTIATE_TEST_SUITE_P(
    All, Predicates,
    testing::Values(
        Predicate_Case{"", {}, true}, Predicate_Case{"   ", {}, true}, Predicate_Case{"!", {}, true},
        Predicate_Case{"A", {"A"}, true}, Predicate_Case{"A", {}, false}, Predicate_Case{"DEFINED_FALSE", {}, false},
        Predicate_Case{"!A", {}, true}, Predicate_Case{"!A", {"A"}, false},
        // Strictly left to right: (A || B) && C.
        Predicate_Case{"A || B && C", {"A"}, false}, Predicate_Case{"A || B && C", {"A", "C"}, true},
        Predicate_Case{"A && B || C", {"C"}, true},
        Predicate_Case{"!FOR_BLIT && FOR_2D && (USE_D24_S8 || USE_D32F)", {"FOR_2D", "USE_D32F"}, true},
        Predicate_Case{"!FOR_BLIT && FOR_2D && (USE_D24_S8 || USE_D32F)", {"FOR_2D"}, false},
        Predicate_Case{"!FOR_BLIT && FOR_2D && (USE_D24_S8 || USE_D32F)", {"FOR_BLIT", "FOR_2D", "USE_D32F"}, false},
        Predicate_Case{"!(A || B)", {"B"}, false}, Predicate_Case{"!(A || B)", {}, true},
        Predicate_Case{"A)", {"A"}, true}, Predicate_Case{"A B", {"A"}, true}, Predicate_Case{"A &&", {"A"}, true},
        Predicate_Case{"A&&B", {"A", "B"}, false},
        // A blank after "!" makes the rest one name.
        Predicate_Case{"! A", {"A"}, true}));

TEST(Predicates, UnmatchedParenthesisIsFalseWithAMessage) {
    qri::Defines defines{{"A", true}};
    // Starts as true, so that the false expected below has to come from the call.
    bool value = true;
    auto errors = errors_of([&] { value = qri::evaluate_predicate(defines, "(A"); });
    EXPECT_FALSE(value);
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to evaluate predicate: \"(A\" unmatched parenthesis\n"});
}

// Nesting is bounded, so a predicate of tens of thousands of parentheses fails with a message instead
// of exhausting the stack; 256 levels still evaluate.
TEST(Predicates, NestingIsBoundedWithAMessage) {
    qri::Defines defines{{"A", true}};
    // 256 levels is the deepest nesting accepted; the loop below takes the first depth beyond it
    // and one far beyond.
    const std::string deepest = std::string(256, '(') + "A" + std::string(256, ')');
    bool value = false;
    auto errors = errors_of([&] { value = qri::evaluate_predicate(defines, deepest); });
    EXPECT_TRUE(value);
    EXPECT_TRUE(errors.empty());

    for (usize depth : {usize{257}, usize{80000}}) {
        const std::string deep = std::string(depth, '(') + "A" + std::string(depth, ')');
        // Set back to true for each depth, otherwise the false of the previous round could hide a
        // call that gives true.
        value = true;
        errors = errors_of([&] { value = qri::evaluate_predicate(defines, deep); });
        EXPECT_FALSE(value) << depth;
        ASSERT_EQ(errors.size(), 1u) << depth;
        EXPECT_NE(errors[0].find("maximum nesting depth met in predicate, maximum is 256"), std::string::npos);
    }
}

// ---- Source assembly -----------------------------------------------------------------------------

qri::Technique_Shader_Definition section(std::vector<qri::Technique_Shader_Dependency> imports,
                                         std::string text = "void main() {}\n", i64 line = 10) {
    // Builds a compute section directly, without running the preprocessor, so the tests below
    // control the imports, the text and the line it claims to come from. The line count is derived
    // from the text by source_fragment_init.
    qri::Technique_Shader_Definition d;
    d.kind = Shader_Kind::COMPUTE;
    d.source = qri::source_fragment_init(text);
    d.line = line;
    d.filename = "qri-resources://terrain/techniques/t.glsl";
    d.dependencies = std::move(imports);
    return d;
}

TEST(ResolveSource, SectionMarkersCountLinesFromTheCallersText) {
    Module_Table modules;
    ASSERT_TRUE(modules.add("#pragma QVX name math\nfloat a;\nfloat b;\nfloat c;\nfloat d;\n"));
    auto text = qri::resolve_source(section({{"math", ""}}, "void main() {\n}\n", 12), {}, modules.map, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "// SECTION \"math\" lines [2, 7)\n"
              "// #pragma QVX name math\nfloat a;\nfloat b;\nfloat c;\nfloat d;\n"
              "// SECTION \"main\" lines [8, 10) derived from qri-resources://terrain/techniques/t.glsl [12, 13)\n"
              "void main() {\n}\n");
}

TEST(ResolveSource, ImportsSwitchedOffLeaveOnlyTheMainMarker) {
    Module_Table modules;
    modules.add("#pragma QVX name a\n");
    modules.add("#pragma QVX name b\n");
    qri::Defines defines{{"FOR_MAIN", true}};
    auto text = qri::resolve_source(section({{"a", "!FOR_MAIN"}, {"b", "FOR_OTHER"}}), defines, modules.map, 3);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "// SECTION \"main\" lines [4, 5) derived from qri-resources://terrain/techniques/t.glsl [10, 10)\n"
              "void main() {}\n");
}

TEST(ResolveSource, ModulesFollowWhatTheyImportAndComeOnce) {
    Module_Table modules;
    modules.add("#pragma QVX name base\nfloat base;\n");
    modules.add("#pragma QVX name mid\n#pragma QVX import base\nfloat mid;\n");
    modules.add("#pragma QVX name top\n#pragma QVX import mid\n#pragma QVX import base\nfloat top;\n");
    modules.add("#pragma QVX name unused\n");
    // Imported in the "wrong" order, and base reached three ways.
    auto text = qri::resolve_source(section({{"top", ""}, {"base", ""}, {"mid", ""}}), {}, modules.map, 1);
    ASSERT_TRUE(text);
    // The positions give the order of the sections. find returns the largest possible value for a
    // missing section, so a missing base, mid or top fails the comparison with the one after it.
    usize base = text->find("// SECTION \"base\"");
    usize mid = text->find("// SECTION \"mid\"");
    usize top = text->find("// SECTION \"top\"");
    usize main = text->find("// SECTION \"main\"");
    ASSERT_NE(base, std::string::npos);
    EXPECT_LT(base, mid);
    EXPECT_LT(mid, top);
    EXPECT_LT(top, main);
    // The search goes on just behind the first marker, so it would find a second copy of base.
    EXPECT_EQ(text->find("// SECTION \"base\"", base + 1), std::string::npos);
    // A module that is in the table but not reached by an import stays out of the text.
    EXPECT_EQ(text->find("unused"), std::string::npos);
    // The ranges chain: base has 2 lines at [2, 4), mid 3 at [5, 8), top 4 at [9, 13), main at 14.
    EXPECT_NE(text->find("// SECTION \"base\" lines [2, 4)"), std::string::npos);
    EXPECT_NE(text->find("// SECTION \"mid\" lines [5, 8)"), std::string::npos);
    EXPECT_NE(text->find("// SECTION \"top\" lines [9, 13)"), std::string::npos);
    EXPECT_NE(text->find("// SECTION \"main\" lines [14, 15)"), std::string::npos);
}

// The module texts to load, the imports of the section and the complete list of messages in the
// order they are logged.
struct Assembly_Failure {
    std::vector<const char*> modules;
    std::vector<qri::Technique_Shader_Dependency> imports;
    std::vector<std::string> errors;
};

class ResolveSourceFailures : public testing::TestWithParam<Assembly_Failure> {};

TEST_P(ResolveSourceFailures, LogAndGiveNoText) {
    const Assembly_Failure& c = GetParam();
    Module_Table modules;
    // Each module must load on its own; a failure here would otherwise pass for the assembly
    // failure the case is about.
    for (const char* m : c.modules) ASSERT_TRUE(modules.add(m));
    std::optional<std::string> text;
    auto errors = errors_of([&] { text = qri::resolve_source(section(c.imports), {}, modules.map, 1); });
    EXPECT_FALSE(text);
    EXPECT_EQ(errors, c.errors);
}

// A missing module is reported alike whether the section or a module imports it. A module that
// imports itself counts as unsatisfied and not as a cycle, and when b does so the message names a,
// which needs b. Two modules importing each other give one message each. A predicate that cannot
// be evaluated fails the assembly instead of switching the import off.
INSTANTIATE_TEST_SUITE_P(
    All, ResolveSourceFailures,
    testing::Values(
        Assembly_Failure{{}, {{"X", ""}}, {"Dependency \"X\" not found\n"}},
        Assembly_Failure{{"#pragma QVX name a\n#pragma QVX import X\n"}, {{"a", ""}}, {"Dependency \"X\" not found\n"}},
        Assembly_Failure{{"#pragma QVX name a\n#pragma QVX import a\n"}, {{"a", ""}},
                         {"Could not satisfy dependency \"a\"\n"}},
        Assembly_Failure{{"#pragma QVX name a\n#pragma QVX import b\n", "#pragma QVX name b\n#pragma QVX import b\n"},
                         {{"a", ""}},
                         {"Could not satisfy dependency \"a\"\n"}},
        Assembly_Failure{{"#pragma QVX name a\n#pragma QVX import b\n", "#pragma QVX name b\n#pragma QVX import a\n"},
                         {{"a", ""}},
                         {"Dependency \"a\" forms a cycle\n", "Dependency \"b\" forms a cycle\n"}},
        Assembly_Failure{{"#pragma QVX name a\n"}, {{"a", "(A"}},
                         {"Failed to evaluate predicate: \"(A\" unmatched parenthesis\n"}}));

}  // namespace
