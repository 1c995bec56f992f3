// Technique directives (the records they fill and every message they give) and the compilation of
// configurations into programs.
#include <gtest/gtest.h>

#include "shader_test_util.h"

using namespace shader_test;
using qri::Shader_Kind;
using qri::Technique_Configuration_Kind;
using qri::Value_Kind;

namespace {

// Feeds small technique sources, built as strings, to run_technique and checks either the messages
// it reports or the records it fills. The table-driven cases share one test body that expects no
// technique and an exact list of messages; the record tests also exercise the name tables, the
// fixed maps and the program descriptions directly. The compilation tests go one step further:
// compile parses first, then hands the technique to technique_compile, and they inspect the
// programs left in each configuration. Several expectations depend on slot order in the hash
// tables, which those tests check before they rely on it.
constexpr const char* header =
    "#pragma QVX name t\n"
    "#pragma QVX configuration general FOR_MAIN\n";

// A technique of `header`, the given technique-level lines, then a section of `kind` with `body`.
std::string technique_text(std::string_view top, std::string_view kind = "compute", std::string_view body = "") {
    // Every text built here already declares the technique name and FOR_MAIN, so a count of
    // configurations includes it, and declaring FOR_MAIN again in a test is a duplicate.
    std::string s = header;
    s += top;
    // The body goes into the vertex section only. The fragment heading comes last, so whatever a
    // caller appends to the returned string lands in the fragment section.
    if (kind == "raster") {
        s += "#pragma QVX shader vertex\n";
        s += body;
        s += "#pragma QVX shader fragment\n";
    } else {
        // The kind is copied unchecked, which lets a test pass a name the parser must refuse, such
        // as "Vertex".
        s += "#pragma QVX shader ";
        s += kind;
        s += "\n";
        s += body;
    }
    return s;
}

// The kind's number is the index into shader_definitions. The entry is dereferenced without a
// check, so the technique must have declared that section.
const qri::Technique_Shader_Definition& definition(const qri::Technique& t, Shader_Kind kind) {
    return *t.shader_definitions[static_cast<int>(kind)];
}

// One whole source text with the messages it must produce, in the order they are reported.
struct Directive_Case {
    std::string text;
    std::vector<std::string> errors;  // without the position prefix
};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so a failing case is identified by its source text.
void PrintTo(const Directive_Case& c, std::ostream* os) { *os << c.text; }

// The fixture holds no state; it exists so that the three suites below can run the same test body
// over their own tables.
class TechniqueDirectiveErrors : public testing::TestWithParam<Directive_Case> {};

// A case passes only when no technique comes back and the messages match one for one, so an extra
// follow-on error fails it just as a missing one does.
TEST_P(TechniqueDirectiveErrors, ReportAndFail) {
    const Directive_Case& c = GetParam();
    Technique_Ptr t;
    // The result is assigned inside the callback because errors_of returns the messages; t keeps
    // the technique pointer for the check after it.
    auto errors = errors_of([&] { t = run_technique(c.text); });
    EXPECT_FALSE(t);
    // This must stop the test, since the loop below indexes the expected list by positions in the
    // reported one.
    ASSERT_EQ(errors.size(), c.errors.size()) << c.text;
    for (usize i = 0; i < errors.size(); i++) {
        // The first ": " ends the position prefix. A later one belongs to the message, as in
        // Unknown configuration kind: "single", and stays in the compared text.
        usize colon = errors[i].find(": ");
        ASSERT_NE(colon, std::string::npos);
        // Adding 2 skips the colon and the space, so the comparison covers the rest of the message
        // exactly, including a trailing newline where there is one.
        EXPECT_EQ(errors[i].substr(colon + 2), c.errors[i]);
    }
}

// Names of shader kinds, types and interpolants are case sensitive, and an empty pair of
// parentheses counts as an interpolant with an empty name. Repeating subgroup_basic after
// subgroup_vote is a duplicate because declaring subgroup_vote already sets the basic feature. For
// local_size, 0x100000000 and 4294967296 are both 2 to the power 32, so their low 32 bits are 0. A
// compute section excludes any other section, whichever of the two comes first.
INSTANTIATE_TEST_SUITE_P(
    Sections, TechniqueDirectiveErrors,
    testing::Values(
        Directive_Case{technique_text("", "Vertex"), {"Unknown shader kind \"Vertex\""}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX shader vertex\n"), {"Duplicate shader \"vertex\""}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX shader compute\n"),
                       {"Technique with compute shader cannot have any other shaders"}},
        Directive_Case{technique_text("", "compute", "#pragma QVX shader vertex\n"),
                       {"Technique with compute shader cannot have any other shaders"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX input vec4(flat) vs_vertex_col\n"),
                       {"Vertex input cannot be interpolated"}},
        Directive_Case{technique_text("", "fragment", "#pragma QVX output vec4 color\n"),
                       {"Fragment output name must begin with \"fs_\""}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec4 v_\n"),
                       {"Vertex output name must begin with \"vs_\""}},
        Directive_Case{technique_text("", "fragment", "#pragma QVX output vec4(flat) fs_color\n"),
                       {"Fragment output cannot be interpolated"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec4() vs_x\n"),
                       {"Unknown interpolant \"\" in output"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec4(linear) vs_x\n"),
                       {"Unknown interpolant \"linear\" in output"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec5 vs_x\n"),
                       {"Unknown inout kind \"vec5\" in output"}},
        Directive_Case{technique_text("", "fragment", "#pragma QVX input Vec4 vs_x\n"),
                       {"Unknown inout kind \"Vec4\" in input"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec4) vs_x\n"), {"Unexpected closing ')'"}},
        Directive_Case{technique_text("", "vertex", "#pragma QVX output vec4(flat vs_x\n"), {"Expected closing ')'"}},
        Directive_Case{technique_text("", "fragment", "#pragma QVX input vec2 vs_a\n#pragma QVX input vec2 vs_a\n"),
                       {"Duplicate input \"vs_a\""}},
        Directive_Case{technique_text("", "compute", "#pragma QVX import math\n#pragma QVX import math when FOR_X\n"),
                       {"Duplicate import \"math\""}},
        Directive_Case{technique_text("", "compute", "#pragma QVX repeat three a$\n"),
                       {"Malformed count \"three\" in repeat directive"}},
        Directive_Case{technique_text("", "compute", "#pragma QVX local_size 8 8 0\n"), {"Malformed 'local_size'"}},
        Directive_Case{technique_text("", "compute", "#pragma QVX local_size 8 8 x\n"), {"Malformed 'local_size'"}},
        // Sizes are kept in 32 bits: one whose low 32 bits are 0 is refused like 0.
        Directive_Case{technique_text("", "compute", "#pragma QVX local_size 0x100000000 1 1\n"), {"Malformed 'local_size'"}},
        Directive_Case{technique_text("", "compute", "#pragma QVX local_size 1 4294967296 1\n"), {"Malformed 'local_size'"}},
        Directive_Case{technique_text("", "compute", "#pragma QVX feature subgroup_vote\n#pragma QVX feature subgroup_basic\n"),
                       {"Duplicate feature \"subgroup_basic\""}},
        Directive_Case{technique_text("", "compute", "#pragma QVX feature subgroup_vote\n#pragma QVX feature subgroup_vote\n"),
                       {"Duplicate feature \"subgroup_vote\""}},
        Directive_Case{technique_text("", "compute", "#pragma QVX feature multiple_viewports\n"),
                       {"Unknown feature 'multiple_viewports'"}}));

// A sampler needs a format and refuses an access mode, an image needs both, and a plain kind such
// as float takes no parameters. Literals are judged by the kind of the uniform, so 1.5 fails for
// an int and -1 for a uint. The initial and nopack directives look up a uniform that must already
// be declared, and their "not declared" message ends in a newline that the expected text has to
// keep. The name "u" is refused because the prefix is two characters long.
INSTANTIATE_TEST_SUITE_P(
    Uniforms, TechniqueDirectiveErrors,
    testing::Values(
        Directive_Case{technique_text("#pragma QVX uniform sampler2D u_tex\n"),
                       {"Uniform kind \"sampler2D\" requires texture format"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D u_out\n"),
                       {"Uniform kind \"image2D\" requires texture format and access descriptor"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_f32) u_out\n"),
                       {"Expected ':' proceeding image format"}},
        Directive_Case{technique_text("#pragma QVX uniform float(r_f32) u_x\n"),
                       {"Uniform kind \"float\" isn't parameterizable"}},
        Directive_Case{technique_text("#pragma QVX uniform sampler2D(r_f32:r) u_tex\n"),
                       {"Uniform kind \"sampler2D\" cannot have an access qualifier"}},
        Directive_Case{technique_text("#pragma QVX uniform sampler2D(r_f64) u_tex\n"),
                       {"Unknown texture format \"r_f64\""}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(R_F32:w) u_tex\n"),
                       {"Unknown texture format \"R_F32\""}},
        Directive_Case{technique_text("#pragma QVX uniform sampler2D(r_f32 u_tex\n"), {"Missing closing ')'"}},
        Directive_Case{technique_text("#pragma QVX uniform float) u_x\n"), {"Unexpected closing ')'"}},
        Directive_Case{technique_text("#pragma QVX uniform double u_x\n"), {"Unknown uniform kind \"double\""}},
        Directive_Case{technique_text("#pragma QVX uniform texture2D(r_f32) u_x\n"),
                       {"Unknown uniform kind \"texture2D\""}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw(mayalias+mayalias)) u_t\n"),
                       {"Duplicate qualifier \"mayalias\""}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw(coherent+coherent)) u_t\n"),
                       {"Duplicate qualifier \"coherent\""}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw()) u_t\n"),
                       {"Expected one or more memory qualifiers"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw(coherent+)) u_t\n"),
                       {"Expected memory qualifier proceeding '+'"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw(shared)) u_t\n"),
                       {"Unknown memory qualifier \"shared\""}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw(coherent) u_t\n"),
                       {"Expected closing ')'"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:rw)x) u_t\n"), {"Unexpected closing ')'"}},
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_u32:q) u_t\n"), {"Unknown access mode \"q\""}},
        // The one directive that can report two problems.
        Directive_Case{technique_text("#pragma QVX uniform image2D(r_f32:x(foo)) u_out\n"),
                       {"Unknown access mode \"x\"", "Unknown memory qualifier \"foo\""}},
        Directive_Case{technique_text("#pragma QVX uniform float x_scale\n"), {"Uniform name must begin with \"u_\""}},
        Directive_Case{technique_text("#pragma QVX uniform float u\n"), {"Uniform name must begin with \"u_\""}},
        Directive_Case{technique_text("#pragma QVX uniform float u_x\n#pragma QVX uniform int u_x\n"),
                       {"Duplicate uniform \"u_x\""}},
        Directive_Case{technique_text("#pragma QVX uniform int u_count\n#pragma QVX initial u_count 1.5\n"),
                       {"Malformed signed integer literal \"1.5\""}},
        Directive_Case{technique_text("#pragma QVX uniform uint u_n\n#pragma QVX initial u_n -1\n"),
                       {"Malformed unsigned integer literal \"-1\""}},
        Directive_Case{technique_text("#pragma QVX uniform float u_f\n#pragma QVX initial u_f 1.5x\n"),
                       {"Malformed floating-point literal \"1.5x\""}},
        Directive_Case{technique_text("#pragma QVX uniform float u_f\n#pragma QVX initial u_f .\n"),
                       {"Malformed floating-point literal \".\""}},
        Directive_Case{technique_text("#pragma QVX uniform bool u_flag\n#pragma QVX initial u_flag True\n"),
                       {"Malformed boolean literal \"True\""}},
        Directive_Case{technique_text("#pragma QVX uniform vec3 u_v\n#pragma QVX initial u_v 1\n"), {"Unimplemented"}},
        Directive_Case{technique_text("#pragma QVX initial u_missing 1\n"), {"Uniform \"u_missing\" not declared\n"}},
        Directive_Case{technique_text("#pragma QVX nopack u_missing\n"), {"Uniform \"u_missing\" not declared\n"}}));

// Each kind of configuration has its own prefix for specializations: USE_ for variant, HAS_ for
// permute and SEQ_ for sequence, while a general one takes none. FOR_MAIN comes from the shared
// heading, which is why redeclaring or specializing it fails here. An explicit array size must be
// positive. A sequence takes one specialization, and its count cannot be written as 0x4, although
// hexadecimal is accepted for buffer sizes and initial values.
INSTANTIATE_TEST_SUITE_P(
    BuffersAndConfigurations, TechniqueDirectiveErrors,
    testing::Values(
        Directive_Case{technique_text("#pragma QVX buffer vec4[0] b_x\n"), {"Malformed array size \"0\""}},
        Directive_Case{technique_text("#pragma QVX buffer vec4[-2] b_x\n"), {"Malformed array size \"-2\""}},
        Directive_Case{technique_text("#pragma QVX buffer vec4[4 b_x\n"), {"Expected closing ']'"}},
        Directive_Case{technique_text("#pragma QVX buffer vec4] b_x\n"), {"Unexpected ']'"}},
        Directive_Case{technique_text("#pragma QVX buffer vec5[4] b_x\n"), {"Unknown storage buffer kind \"vec5\""}},
        Directive_Case{technique_text("#pragma QVX buffer bool b_x\n"), {"Unknown storage buffer kind \"bool\""}},
        Directive_Case{technique_text("#pragma QVX buffer float buffer\n"),
                       {"Storage buffer name must begin with \"b_\""}},
        // The duplicate check comes before the type is looked at.
        Directive_Case{technique_text("#pragma QVX buffer vec4[] b_vertices\n#pragma QVX buffer float[]x b_vertices\n"),
                       {"Duplicate storage buffer \"b_vertices\""}},
        Directive_Case{technique_text("#pragma QVX configuration general MAIN\n"),
                       {"Configuration names must begin with \"FOR_\""}},
        Directive_Case{technique_text("#pragma QVX configuration single FOR_X\n"),
                       {"Unknown configuration kind: \"single\""}},
        Directive_Case{technique_text("#pragma QVX configuration variant FOR_MAIN\n"),
                       {"Duplicate configuration: \"FOR_MAIN\""}},
        Directive_Case{technique_text("#pragma QVX specialize FOR_MAIN USE_PLANET\n"),
                       {"Cannot specialize general configuration: \"FOR_MAIN\""}},
        Directive_Case{technique_text("#pragma QVX specialize FOR_OTHER USE_PLANET\n"),
                       {"Undefined configuration \"FOR_OTHER\" for specialization \"USE_PLANET\""}},
        Directive_Case{technique_text("#pragma QVX configuration variant FOR_V\n#pragma QVX specialize FOR_V HAS_ALPHA\n"),
                       {"Variant name must begin with \"USE_\""}},
        Directive_Case{technique_text("#pragma QVX configuration variant FOR_V\n#pragma QVX specialize FOR_V USE_X\n"
                                      "#pragma QVX specialize FOR_V USE_X\n"),
                       {"Duplication specialization \"USE_X\" in configuration \"FOR_V\""}},
        Directive_Case{technique_text("#pragma QVX configuration permute FOR_P\n#pragma QVX specialize FOR_P USE_A\n"),
                       {"Permute name must begin with \"HAS_\""}},
        Directive_Case{technique_text("#pragma QVX configuration sequence FOR_S\n#pragma QVX specialize FOR_S STEP 2\n"),
                       {"Sequence name must begin with \"SEQ_\""}},
        Directive_Case{technique_text("#pragma QVX configuration sequence FOR_S\n#pragma QVX specialize FOR_S SEQ_PASS 4\n"
                                      "#pragma QVX specialize FOR_S SEQ_MORE 2\n"),
                       {"Sequence can only have a single specialization"}},
        Directive_Case{technique_text("#pragma QVX configuration sequence FOR_S\n#pragma QVX specialize FOR_S SEQ_PASS 0x4\n"),
                       {"Sequence count: \"0x4\" is invalid"}}));

// Inputs and outputs are numbered separately in each section, in the order of their declarations.
// The names serve as the keys of the tables, and a predicate is stored with its record rather than
// evaluated here.
TEST(TechniqueDirectives, SectionRecords) {
    // The text added after the call follows the fragment heading, so those directives fill the
    // fragment section while the body argument fills the vertex one.
    auto t = run_technique(technique_text("", "raster",
                                          "#pragma QVX import math\n"
                                          "#pragma QVX import noise when USE_NOISE\n"
                                          "#pragma QVX input vec3 in_position\n"
                                          "#pragma QVX output vec4(flat) vs_vertex_col\n"
                                          "#pragma QVX output vec2(noperspective) vs_tiles[27] when USE_TILES\n"
                                          "#pragma QVX output vec3 vs_same\n"
                                          "#pragma QVX input vec3 vs_same\n") +
                           "#pragma QVX import math\n"
                           "#pragma QVX input vec4(flat) vs_a\n"
                           "#pragma QVX input float vs_b\n"
                           "#pragma QVX output vec4 fs_color\n");
    ASSERT_TRUE(t);
    const auto& vs = definition(*t, Shader_Kind::VERTEX);
    // Two imports are recorded although the second is conditional; whether it applies is settled
    // later, when a configuration is compiled.
    ASSERT_EQ(vs.dependencies.size(), 2u);
    EXPECT_EQ(vs.dependencies[1].name, "noise");
    EXPECT_EQ(vs.dependencies[1].predicate, "USE_NOISE");
    const auto* col = vs.outputs.find("vs_vertex_col");
    ASSERT_TRUE(col);
    EXPECT_EQ(col->kind, qri::Shader_InOut_Kind::VEC4);
    EXPECT_EQ(col->interpolant, qri::Shader_InOut_Interpolant_Kind::FLAT);
    EXPECT_EQ(col->index, 0);
    // The array suffix is part of the key, so a lookup of "vs_tiles" without it asks for a
    // different name.
    const auto* tiles = vs.outputs.find("vs_tiles[27]");
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->index, 1);
    EXPECT_EQ(tiles->predicate, "USE_TILES");
    EXPECT_EQ(vs.inputs.find("in_position")->index, 0);
    // One name may be both an input and an output of a section.
    EXPECT_EQ(vs.inputs.find("vs_same")->index, 1);
    // The same name has index 1 as an input, after in_position, and index 2 as an output, after
    // the two outputs declared before it.
    EXPECT_EQ(vs.outputs.find("vs_same")->index, 2);

    const auto& fs = definition(*t, Shader_Kind::FRAGMENT);
    // Duplicate imports are judged within one section: math is imported by the vertex section too,
    // and that causes no error here.
    ASSERT_EQ(fs.dependencies.size(), 1u);
    EXPECT_EQ(fs.inputs.find("vs_a")->index, 0);
    EXPECT_EQ(fs.inputs.find("vs_b")->index, 1);
    EXPECT_EQ(fs.outputs.find("fs_color")->index, 0);
}

// Repeating local_size is accepted, unlike repeating a feature, and the last one counts.
TEST(TechniqueDirectives, ComputeSectionRecords) {
    auto t = run_technique(technique_text("", "compute",
                                          "#pragma QVX local_size 8 8 1\n"
                                          "#pragma QVX local_size 0x10 1 1_0\n"
                                          "#pragma QVX feature subgroup_vote\n"
                                          "#pragma QVX feature subgroup_arithmetic\n"));
    ASSERT_TRUE(t);
    const auto& cs = definition(*t, Shader_Kind::COMPUTE);
    ASSERT_TRUE(cs.local_size);
    // The first directive's 8 8 1 is replaced as a whole. 0x10 gives 16, and 1_0 gives 10 because
    // underscores only separate digits.
    EXPECT_EQ(*cs.local_size, (std::array<u32, 3>{16, 1, 10}));
    // The basic bit is expected although the text names only vote and arithmetic: either of them
    // brings it in, and sharing it is no duplicate.
    EXPECT_EQ(cs.features, qri::feature_bit(qri::Shader_Feature::SUBGROUP_BASIC) |
                               qri::feature_bit(qri::Shader_Feature::SUBGROUP_VOTE) |
                               qri::feature_bit(qri::Shader_Feature::SUBGROUP_ARITHMETIC));
}

// Covers what each form of uniform declaration leaves in its record: kind, optional format,
// optional access with memory bits, predicate and index.
TEST(TechniqueDirectives, UniformDeclarations) {
    auto t = run_technique(technique_text(
        "#pragma QVX uniform vec3 u_terrain_size\n"
        "#pragma QVX uniform sampler2D(rgba_f32) u_curves\n"
        "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
        "#pragma QVX uniform image2D(r_u32:rw(coherent)) u_tracking\n"
        "#pragma QVX uniform image3D(r_u32:wr(mayalias+coherent+volatile)) u_alias\n"
        "#pragma QVX uniform image2D(rg_f16:r) u_rg_f16 when FOR_F16 && USE_RG\n"
        "#pragma QVX uniform float u_\n"
        "#pragma QVX uniform mat4x4 u_matrix\n"));
    ASSERT_TRUE(t);
    auto& u = t->uniform_definitions;
    // All eight are kept, including "u_": the prefix alone is a sufficient name.
    EXPECT_EQ(u.size, 8);

    const auto* size = u.lookup("u_terrain_size");
    EXPECT_EQ(size->properties.kind, Value_Kind::VEC3);
    // Format and access are optionals and stay empty for a plain kind, so code that reads them has
    // to check first.
    EXPECT_FALSE(size->properties.format);
    EXPECT_FALSE(size->properties.access);
    EXPECT_EQ(size->index, 0);

    const auto* curves = u.lookup("u_curves");
    EXPECT_EQ(curves->properties.kind, Value_Kind::SAMPLER2D);
    // A sampler carries a format but no access, which is the middle case between plain kinds and
    // images.
    EXPECT_EQ(curves->properties.format, qri::Texture_Format::RGBA_F32);
    EXPECT_FALSE(curves->properties.access);

    const auto* out = u.lookup("u_output_main");
    EXPECT_EQ(out->properties.access->access, qri::VALUE_ACCESS_WRITE);
    // The restrict bit is present although the text gives no memory qualifier; it is the default
    // for an image.
    EXPECT_EQ(out->properties.access->memory, qri::VALUE_MEMORY_RESTRICT);
    EXPECT_EQ(out->index, 2);

    const auto* tracking = u.lookup("u_tracking");
    EXPECT_EQ(tracking->properties.format, qri::Texture_Format::R_U32);
    // The two letters of rw combine into the read and write bits.
    EXPECT_EQ(tracking->properties.access->access, qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE);
    // A qualifier adds to the default: coherent is set and restrict remains.
    EXPECT_EQ(tracking->properties.access->memory, qri::VALUE_MEMORY_COHERENT | qri::VALUE_MEMORY_RESTRICT);

    const auto* alias = u.lookup("u_alias");
    EXPECT_EQ(alias->properties.kind, Value_Kind::IMAGE3D);
    // Writing mayalias sets no bit of its own but removes restrict, so only the coherent and
    // volatile bits are left from the three qualifiers.
    EXPECT_EQ(alias->properties.access->memory, qri::VALUE_MEMORY_COHERENT | qri::VALUE_MEMORY_VOLATILE);

    // The predicate is kept as text, operators and spaces included, since its names are not given
    // values until a configuration is compiled.
    EXPECT_EQ(u.lookup("u_rg_f16")->predicate, "FOR_F16 && USE_RG");
    // It is the eighth declaration, so its index is 7; the index follows declaration order and is
    // not the slot in the table.
    EXPECT_EQ(u.lookup("u_matrix")->index, 7);
}

TEST(TechniqueDirectives, UniformAndBufferNamesCompareWithoutTheirPrefix) {
    auto t = run_technique(technique_text("#pragma QVX uniform float u_scale\n#pragma QVX buffer vec4 b_data\n"));
    ASSERT_TRUE(t);
    // Equal length, different prefix: the same key. Different length: never.
    EXPECT_GE(t->uniform_definitions.find("x_scale"), 0);
    // The length takes part in the comparison, so a longer name with the same beginning does not
    // match.
    EXPECT_LT(t->uniform_definitions.find("u_scales"), 0);
    // The buffer was declared as b_data, yet u_data finds it because only the part after the two
    // prefix characters is compared.
    EXPECT_GE(t->storage_buffers.find("u_data"), 0);
    qri::Fixed_Map<int, 4> short_names;
    // The compare and hash functions have to be changed as a pair. If the hash still included the
    // prefix, two names that compare equal could start their search at different slots and miss
    // each other.
    short_names.compare = qri::fixed_map_compare_unprefixed;
    short_names.hash = qri::fixed_map_hash_unprefixed;
    short_names.insert("a", 1);
    // Names shorter than the prefix leave no characters to compare, so any two of equal length
    // match: "b" finds the entry stored as "a", while "ab" differs in length.
    EXPECT_GE(short_names.find("b"), 0);
    EXPECT_LT(short_names.find("ab"), 0);
}

// The uniform's kind decides which alternative of the default value is stored. std::get throws
// when another alternative is held, so each check covers the type as well as the number.
TEST(TechniqueDirectives, InitialValuesByKind) {
    auto t = run_technique(technique_text(
        "#pragma QVX uniform int u_count\n#pragma QVX initial u_count 0x10\n"
        "#pragma QVX uniform int u_neg\n#pragma QVX initial u_neg -3\n"
        "#pragma QVX uniform int u_bin\n#pragma QVX initial u_bin 0b1_0_1\n"
        "#pragma QVX uniform int u_dozen\n#pragma QVX initial u_dozen 0z10\n"
        "#pragma QVX uniform uint u_n\n#pragma QVX initial u_n +4_000_000_000\n"
        "#pragma QVX uniform float u_f\n#pragma QVX initial u_f -1.5e2\n"
        "#pragma QVX uniform bool u_b\n#pragma QVX initial u_b true\n"
        "#pragma QVX initial u_b false\n"
        "#pragma QVX uniform sampler2D(r_f32) u_tex\n#pragma QVX initial u_tex 3\n"
        "#pragma QVX nopack u_f\n#pragma QVX nopack u_f\n"));
    ASSERT_TRUE(t);
    // Both the lookup result and the optional default are dereferenced unchecked, so this works
    // only for names that the text above declares and gives an initial value.
    auto value = [&](const char* name) { return *t->uniform_definitions.lookup(name)->default_value; };
    EXPECT_EQ(std::get<i32>(value("u_count")), 16);
    EXPECT_EQ(std::get<i32>(value("u_neg")), -3);
    // With the separators removed the digits are binary 101, which is 4 + 1 = 5.
    EXPECT_EQ(std::get<i32>(value("u_bin")), 5);
    // The prefix 0z means base twelve, so the digits 10 stand for 12.
    EXPECT_EQ(std::get<i32>(value("u_dozen")), 12);
    // Four billion is above the largest i32, 2147483647, but fits in a u32. The leading plus sign
    // is accepted where a minus sign is an error.
    EXPECT_EQ(std::get<u32>(value("u_n")), 4000000000u);
    // -1.5 times 10 squared is -150, which a float holds exactly, so an exact comparison is sound.
    EXPECT_EQ(std::get<f32>(value("u_f")), -150.0f);
    EXPECT_EQ(std::get<bool>(value("u_b")), false);  // a later initial replaces the earlier
    // A sampler's initial value is stored as an i32, like that of an int.
    EXPECT_EQ(std::get<i32>(value("u_tex")), 3);
    // The directive is given twice for u_f without an error: it sets a flag, and setting it again
    // changes nothing.
    EXPECT_TRUE(t->uniform_definitions.lookup("u_f")->properties.nopack);
    EXPECT_FALSE(t->uniform_definitions.lookup("u_count")->properties.nopack);
    EXPECT_FALSE(t->uniform_definitions.lookup("u_count")->properties.access);
}

TEST(TechniqueDirectives, BuffersAndConfigurations) {
    auto t = run_technique(technique_text(
        "#pragma QVX buffer vec4[] b_vertices\n"
        "#pragma QVX buffer uint[65536] b_used_pages\n"
        "#pragma QVX buffer uvec4 b_data when FOR_MAIN\n"
        "#pragma QVX buffer draw_indirect[0x2] b_draws\n"
        "#pragma QVX configuration variant FOR_V\n"
        "#pragma QVX specialize FOR_V USE_B\n"
        "#pragma QVX specialize FOR_V USE_A\n"
        "#pragma QVX configuration sequence FOR_S\n"
        "#pragma QVX specialize FOR_S SEQ_PASS 4\n"));
    ASSERT_TRUE(t);
    auto& b = t->storage_buffers;
    // The extent tells three forms apart: -1 for empty brackets, 0 for no brackets at all, and
    // otherwise the size that was written.
    EXPECT_EQ(b.lookup("b_vertices")->extent, -1);
    EXPECT_EQ(b.lookup("b_used_pages")->extent, 65536);
    EXPECT_EQ(b.lookup("b_used_pages")->kind, qri::Storage_Buffer_Kind::UINT);
    EXPECT_EQ(b.lookup("b_data")->extent, 0);
    EXPECT_EQ(b.lookup("b_data")->predicate, "FOR_MAIN");
    EXPECT_EQ(b.lookup("b_data")->index, 2);
    EXPECT_EQ(b.lookup("b_draws")->kind, qri::Storage_Buffer_Kind::DRAW_INDIRECT);
    // Array sizes accept hexadecimal, so 0x2 is an extent of 2.
    EXPECT_EQ(b.lookup("b_draws")->extent, 2);

    const auto* v = t->configurations.lookup("FOR_V");
    EXPECT_EQ(v->kind, Technique_Configuration_Kind::VARIANT);
    // The names stay in the order they were written and are not sorted; the position of a name
    // later selects the variant's program.
    EXPECT_EQ(v->specialization_names, (std::vector<std::string>{"USE_B", "USE_A"}));
    // Parsing leaves the flags of a variant empty.
    EXPECT_TRUE(v->specialization_flags.empty());
    const auto* s = t->configurations.lookup("FOR_S");
    EXPECT_EQ(s->specialization_names, std::vector<std::string>{"SEQ_PASS"});
    ASSERT_EQ(s->specialization_flags.size(), 1u);
    // For a sequence, the single flags entry holds the number of steps as soon as the text is
    // parsed, before any compilation. In a compiled permute configuration the same field holds one
    // mask for each program.
    EXPECT_TRUE(s->specialization_flags[0] == 4);
    // FOR_V and FOR_S make two, and FOR_MAIN from the shared heading is the third.
    EXPECT_EQ(t->configurations.size, 3);
}

TEST(TechniqueDirectives, DeclarationsBeyondTheTablesAreDroppedSilently) {
    std::string top;
    // One more than the table holds: numbers 0 to 255 fill the 256 places, and u_256 is the one
    // left out. The buffers below do the same with 32 places and b_32.
    for (int i = 0; i < 257; i++) top += "#pragma QVX uniform float u_" + std::to_string(i) + "\n";
    for (int i = 0; i < 33; i++) top += "#pragma QVX buffer float b_" + std::to_string(i) + "\n";
    Technique_Ptr t;
    auto errors = errors_of([&] { t = run_technique(technique_text(top)); });
    ASSERT_TRUE(t);
    // Overflow is not an error: parsing succeeds and nothing is reported, so only the sizes and
    // failed lookups below reveal the loss.
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(t->uniform_definitions.size, 256);
    EXPECT_LT(t->uniform_definitions.find("u_256"), 0);
    EXPECT_EQ(t->storage_buffers.size, 32);
    EXPECT_LT(t->storage_buffers.find("b_32"), 0);
}

// Each parser matches the whole text, so a capital letter or a trailing space gives an empty
// result rather than a near match.
TEST(TechniqueRecords, NameTablesAreExact) {
    EXPECT_EQ(qri::parse_value_kind("sampler2D"), Value_Kind::SAMPLER2D);
    EXPECT_EQ(qri::parse_value_kind("mat4x3"), Value_Kind::MAT4X3);
    EXPECT_EQ(qri::parse_value_kind("bool"), Value_Kind::BOOL);
    EXPECT_FALSE(qri::parse_value_kind("Sampler2D"));
    EXPECT_FALSE(qri::parse_value_kind("float "));
    EXPECT_EQ(qri::parse_storage_buffer_kind("draw_indirect"), qri::Storage_Buffer_Kind::DRAW_INDIRECT);
    // The tables are separate: bool is a uniform kind but neither a storage buffer kind nor an
    // input or output kind.
    EXPECT_FALSE(qri::parse_storage_buffer_kind("bool"));
    EXPECT_EQ(qri::parse_inout_kind("uvec3"), qri::Shader_InOut_Kind::UVEC3);
    EXPECT_FALSE(qri::parse_inout_kind("bool"));
    EXPECT_EQ(qri::parse_texture_format("d32f"), qri::Texture_Format::D32F);
    EXPECT_EQ(qri::parse_texture_format("rgba_unorm8"), qri::Texture_Format::RGBA_UNORM8);
    EXPECT_FALSE(qri::parse_texture_format("rgb_f32"));
}

// shader_init must copy the tables it is given, so that the caller may change or reuse them
// afterwards.
TEST(TechniqueRecords, ShaderCopiesItsInputs) {
    qri::Shader_InOut_Table inputs, outputs;
    qri::shader_inout_table_init(inputs);
    qri::shader_inout_table_init(outputs);
    for (int i = 0; i < 16; i++) {
        std::string name = "in_" + std::to_string(i);
        inputs.insert(name, qri::Shader_InOut{qri::Shader_InOut_Kind::FLOAT, std::nullopt, i});
    }
    EXPECT_LT(inputs.insert("in_16", {}), 0);  // a 17th does not fit
    qri::Shader shader;
    qri::shader_init(shader, Shader_Kind::VERTEX, "void main() {}\n", inputs, outputs, std::nullopt, 0);
    // Emptying the source table after the shader is built is what proves the copy: a shader that
    // merely referred to it would now have no inputs.
    inputs.clear();
    EXPECT_EQ(shader.inputs.size, 16);
    for (int i = 0; i < 16; i++) {
        // find returns a slot that depends on the hash, not the order of insertion, so the
        // declaration order has to be read from the index stored in the value.
        i64 slot = shader.inputs.find("in_" + std::to_string(i));
        ASSERT_GE(slot, 0);
        EXPECT_EQ(shader.inputs.values[slot].index, i);
    }
    qri::shader_fini(shader);
    // Releasing the shader also resets it: the kind returns to NONE, the value an unused shader
    // place has, and its inputs are emptied.
    EXPECT_EQ(shader.kind, Shader_Kind::NONE);
    EXPECT_EQ(shader.inputs.size, 0);
}

TEST(TechniqueRecords, FixedMapFindsAcrossTheWholeTable) {
    qri::Fixed_Map<int, 256> map;
    // Both functions are set before the first insert because inserting and finding depend on them.
    // The whole variants compare complete names, as configurations need, since their prefix is not
    // ignored.
    map.compare = qri::fixed_map_compare_whole;
    map.hash = qri::fixed_map_hash_whole;
    map.insert("FOR_MAIN", 1);
    EXPECT_LT(map.find("FOR_OTHER"), 0);
    // Keys whose home slots collide go to the following slots and are still found.
    qri::Fixed_Map<int, 2> tiny;
    tiny.compare = qri::fixed_map_compare_whole;
    // A constant hash gives every key the same home slot, 1, and so forces the collisions this
    // test needs.
    tiny.hash = [](std::string_view) -> u32 { return 1; };
    // insert returns the slot used. "a" takes its home slot 1, "b" finds that taken and wraps
    // round to 0, and "c" finds both taken and gets -1.
    EXPECT_EQ(tiny.insert("a", 1), 1);
    EXPECT_EQ(tiny.insert("b", 2), 0);
    EXPECT_EQ(tiny.insert("c", 3), -1);
    EXPECT_EQ(*tiny.lookup("b"), 2);
    std::vector<std::string> order;
    tiny.visit([&](const std::string& k, int) { order.push_back(k); });
    // visit goes through the slots in order, so "b" in slot 0 comes before "a" in slot 1 although
    // it was inserted later.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
}

// The description lists the configuration's own name and its specializations, each only if the
// table of definitions marks it true.
TEST(TechniqueRecords, DescriptionNamesOnlyTheConfigurationsOwnDefinedNames) {
    qri::Technique t;
    qri::technique_init(t, qri::file_info_init("x.glsl", 0), "x");
    qri::Technique_Configuration main;
    main.name = "FOR_MAIN";
    qri::Technique_Configuration permute;
    permute.name = "FOR_P";
    permute.specialization_names = {"HAS_A", "HAS_B"};
    qri::Technique_Program p;
    // FOR_OTHER and HAS_A are defined too but do not belong to this configuration, so the
    // description leaves them out.
    qri::technique_program_init(p, main, {{"FOR_MAIN", true}, {"FOR_OTHER", true}, {"HAS_A", true}}, t);
    EXPECT_EQ(p.description, "[FOR_MAIN]");
    EXPECT_EQ(p.name, "x");
    // HAS_A belongs to the configuration but is marked false, so only HAS_B follows the
    // configuration name. The same program record is filled again, and its earlier description is
    // replaced.
    qri::technique_program_init(p, permute, {{"FOR_MAIN", true}, {"FOR_P", true}, {"HAS_A", false}, {"HAS_B", true}}, t);
    EXPECT_EQ(p.description, "[FOR_P, HAS_B]");
    // With no definitions even the configuration's own name is left out, and only the brackets
    // remain.
    qri::technique_program_init(p, permute, {}, t);
    EXPECT_EQ(p.description, "[]");
    qri::technique_fini(t);
}

// A technique that never received a section or configuration can still be released, and its name
// and file information return to empty values: the hash goes from 5 to 0.
TEST(TechniqueRecords, ReleasingAnEmptyTechnique) {
    qri::Technique t;
    qri::technique_init(t, qri::file_info_init("x.glsl", 5), "x");
    qri::technique_fini(t);
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.file.name, "");
    EXPECT_TRUE(t.file.hash == 0);
}

// ---- Compilation -----------------------------------------------------------------------------------

// The line count handed to source assembly is visible in the main marker: its range starts one after.
i64 main_marker_start(const std::string& source) {
    usize at = source.find("// SECTION \"main\" lines [");
    // -1 cannot be confused with a real line number and keeps the offset below from being applied
    // to npos.
    if (at == std::string::npos) return -1;
    // 25 is the length of the searched text, so the number starts right after the bracket. stoll
    // stops at the first character that is not a digit, so "3, 5)" gives 3.
    return std::stoll(source.substr(at + 25));
}

// Collects only the unbroken run of define lines at the very start of the source, without their
// newlines. A define further down, after any other line, is not included.
std::vector<std::string> define_lines(const std::string& source) {
    std::vector<std::string> lines;
    usize at = 0;
    // When the source ends right after a define line, at equals its length, compare sees an empty
    // piece and the loop ends.
    while (source.compare(at, 8, "#define ") == 0) {
        usize end = source.find('\n', at);
        lines.push_back(source.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Keeps the technique together with the outcome, because the programs live in its configurations
// and must outlast the call that compiled them.
struct Compiled {
    Technique_Ptr technique;
    bool ok = false;
};

// Compiles only when parsing gave a technique. A false ok can therefore mean either failure, and a
// test that expects compilation to fail checks the technique pointer as well to tell them apart.
Compiled compile(std::string_view text, const qri::Module_Map& modules = {}) {
    Compiled c;
    c.technique = run_technique(text);
    if (c.technique) c.ok = qri::technique_compile(*c.technique, modules);
    return c;
}

TEST(TechniqueCompile, GeneralAndVariantConfigurations) {
    auto c = compile(
        "#pragma QVX name blit\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX configuration variant FOR_PREVIEW\n"
        "#pragma QVX specialize FOR_PREVIEW USE_LINEAR\n"
        "#pragma QVX specialize FOR_PREVIEW USE_NEAREST\n"
        "#pragma QVX uniform float u_preview when FOR_PREVIEW\n"
        "#pragma QVX shader vertex\n"
        "#pragma QVX output vec2 vs_uv\n"
        "#pragma QVX output vec2 vs_near when USE_NEAREST\n"
        "#pragma QVX shader fragment\n"
        "#pragma QVX output vec4 fs_color\n");
    ASSERT_TRUE(c.ok);
    auto* main = c.technique->configurations.lookup("FOR_MAIN");
    // A general configuration has no specializations and gives exactly one program.
    ASSERT_EQ(main->programs.size(), 1u);
    auto* p = qri::technique_configuration_get_program(*main, 0);
    ASSERT_EQ(p, main->programs[0].get());
    // An index past the last program gives null rather than an error.
    EXPECT_FALSE(qri::technique_configuration_get_program(*main, 1));
    EXPECT_EQ(p->name, "blit");
    EXPECT_EQ(p->description, "[FOR_MAIN]");
    EXPECT_EQ(p->shaders[0].kind, Shader_Kind::VERTEX);
    EXPECT_EQ(p->shaders[1].kind, Shader_Kind::FRAGMENT);
    // The shader kind comes first and the configuration name second; other configurations' names
    // do not appear.
    EXPECT_EQ(define_lines(p->shaders[0].source),
              (std::vector<std::string>{"#define QVX_SHADER_VERTEX 1", "#define FOR_MAIN"}));
    EXPECT_EQ(define_lines(p->shaders[1].source),
              (std::vector<std::string>{"#define QVX_SHADER_FRAGMENT 1", "#define FOR_MAIN"}));
    EXPECT_EQ(main_marker_start(p->shaders[0].source), 3);
    ASSERT_EQ(p->uniforms.size(), 1u);
    // u_preview depends on a name that FOR_MAIN does not define. It stays in the list, marked as
    // padding, so the uniforms keep the same positions in every program.
    EXPECT_TRUE(p->uniforms[0].padding);
    // Outputs are treated differently from uniforms: vs_near fails its predicate here and is
    // dropped from the shader's table, leaving only vs_uv.
    EXPECT_EQ(p->shaders[0].outputs.size, 1);

    auto* preview = c.technique->configurations.lookup("FOR_PREVIEW");
    // A variant configuration gives one program for each specialization, in the order written, and
    // never combines two of them.
    ASSERT_EQ(preview->programs.size(), 2u);
    auto* linear = qri::technique_configuration_get_program(*preview, 0);
    auto* nearest = qri::technique_configuration_get_program(*preview, 1);
    EXPECT_FALSE(qri::technique_configuration_get_program(*preview, 2));
    EXPECT_EQ(linear->description, "[FOR_PREVIEW, USE_LINEAR]");
    EXPECT_EQ(nearest->description, "[FOR_PREVIEW, USE_NEAREST]");
    EXPECT_EQ(define_lines(nearest->shaders[0].source),
              (std::vector<std::string>{"#define QVX_SHADER_VERTEX 1", "#define FOR_PREVIEW", "#define USE_NEAREST"}));
    EXPECT_EQ(main_marker_start(nearest->shaders[1].source), 4);
    EXPECT_FALSE(linear->uniforms[0].padding);
    EXPECT_EQ(linear->shaders[0].outputs.size, 1);
    EXPECT_EQ(nearest->shaders[0].outputs.size, 2);
    i64 near_slot = nearest->shaders[0].outputs.find("vs_near");
    ASSERT_GE(near_slot, 0);
    // The shader's output keeps the index from its declaration, where vs_near came second.
    EXPECT_EQ(nearest->shaders[0].outputs.values[near_slot].index, 1);
}

TEST(TechniqueCompile, PermuteConfigurationBuildsEveryMask) {
    auto c = compile(
        "#pragma QVX name shade\n"
        "#pragma QVX configuration permute FOR_SHADE\n"
        "#pragma QVX specialize FOR_SHADE HAS_ALPHA\n"
        "#pragma QVX specialize FOR_SHADE HAS_MASK\n"
        "#pragma QVX uniform float u_always\n"
        "#pragma QVX uniform float u_mask when HAS_MASK\n"
        "#pragma QVX shader vertex\n"
        "#pragma QVX input vec4 in_color when !HAS_ALPHA\n"
        "#pragma QVX shader fragment\n"
        "#pragma QVX output vec4 fs_color\n");
    ASSERT_TRUE(c.ok);
    auto* shade = c.technique->configurations.lookup("FOR_SHADE");
    // Two specialization names give 2 to the power 2, so four programs, one for each combination.
    ASSERT_EQ(shade->programs.size(), 4u);
    ASSERT_EQ(shade->specialization_flags.size(), 4u);
    for (unsigned i = 0; i < 4; i++) {
        // The mask equals the program's position, and bit 0 stands for the first name written,
        // HAS_ALPHA, and bit 1 for HAS_MASK.
        EXPECT_TRUE(shade->specialization_flags[i] == i);
        EXPECT_EQ(qri::technique_configuration_get_program(*shade, i), shade->programs[i].get());
        const auto& p = *shade->programs[i];
        // Each set bit adds one define line. Mask 0 starts the main section at 3, masks 1 and 2 at
        // 4, and mask 3 at 5.
        EXPECT_EQ(main_marker_start(p.shaders[0].source), 3 + __builtin_popcount(i));  // line count 2 + names
        ASSERT_EQ(p.uniforms.size(), 2u);
        EXPECT_EQ(p.uniforms[1].definition.name, "u_mask");
        // u_mask is real only when bit 1 is set, so it is padding in programs 0 and 1 and used in
        // 2 and 3.
        EXPECT_EQ(p.uniforms[1].padding, (i & 2) == 0);
        EXPECT_FALSE(p.uniforms[0].padding);
        // The predicate is negated, so the input is present when bit 0 is clear, in programs 0 and
        // 2.
        EXPECT_EQ(p.shaders[0].inputs.find("in_color") >= 0, (i & 1) == 0);
    }
    EXPECT_FALSE(qri::technique_configuration_get_program(*shade, 4));
    EXPECT_EQ(shade->programs[3]->description, "[FOR_SHADE, HAS_ALPHA, HAS_MASK]");
    // Mask 2 is binary 10, so only HAS_MASK is defined; the name that is off gets no line at all.
    EXPECT_EQ(define_lines(shade->programs[2]->shaders[1].source),
              (std::vector<std::string>{"#define QVX_SHADER_FRAGMENT 1", "#define FOR_SHADE", "#define HAS_MASK"}));
}

TEST(TechniqueCompile, SequenceConfigurationDefinesItsStep) {
    auto c = compile(
        "#pragma QVX name blur\n"
        "#pragma QVX configuration sequence FOR_BLUR\n"
        "#pragma QVX specialize FOR_BLUR SEQ_PASS 3\n"
        "#pragma QVX uniform float u_first when SEQ_PASS_0\n"
        "#pragma QVX uniform float u_blur when FOR_BLUR && SEQ_PASS\n"
        "#pragma QVX uniform float u_other when SEQ_PASS_2 || SEQ_PASS_0\n"
        "#pragma QVX shader compute\n");
    ASSERT_TRUE(c.ok);
    auto* blur = c.technique->configurations.lookup("FOR_BLUR");
    // The count 3 gives the steps 0, 1 and 2, one program for each.
    ASSERT_EQ(blur->programs.size(), 3u);
    EXPECT_FALSE(qri::technique_configuration_get_program(*blur, 3));
    const auto& p1 = *qri::technique_configuration_get_program(*blur, 1);
    // A step defines its name twice over: once with the step as its value and once with the step
    // in the name, so that predicates can test for a single step. The configuration name has no
    // line here, unlike in the other kinds.
    EXPECT_EQ(define_lines(p1.shaders[0].source),
              (std::vector<std::string>{"#define QVX_SHADER_COMPUTE 1", "#define SEQ_PASS 1", "#define SEQ_PASS_1"}));
    EXPECT_EQ(main_marker_start(p1.shaders[0].source), 4);
    // u_first needs SEQ_PASS_0, and step 1 defines SEQ_PASS_1 instead.
    EXPECT_TRUE(p1.uniforms[0].padding);
    EXPECT_FALSE(p1.uniforms[1].padding);  // the configuration name holds, without a define line
    EXPECT_TRUE(p1.uniforms[2].padding);
    EXPECT_FALSE(blur->programs[0]->uniforms[0].padding);
    // Step 2 satisfies the first half of SEQ_PASS_2 || SEQ_PASS_0, whereas step 1 above satisfies
    // neither half.
    EXPECT_FALSE(blur->programs[2]->uniforms[2].padding);
    EXPECT_EQ(p1.description, "[FOR_BLUR, SEQ_PASS]");
    // The compute shader takes the first place, and the second stays unused.
    EXPECT_EQ(p1.shaders[1].kind, Shader_Kind::NONE);
}

// Configurations with nothing to build are not errors, so compilation as a whole still succeeds.
TEST(TechniqueCompile, DegenerateConfigurations) {
    auto c = compile(
        "#pragma QVX name t\n"
        "#pragma QVX configuration variant FOR_V\n"
        "#pragma QVX configuration permute FOR_P\n"
        "#pragma QVX configuration sequence FOR_S\n"
        "#pragma QVX specialize FOR_S SEQ_X 0\n"
        "#pragma QVX shader compute\n");
    ASSERT_TRUE(c.ok);
    auto& configs = c.technique->configurations;
    EXPECT_TRUE(configs.lookup("FOR_V")->programs.empty());
    EXPECT_FALSE(qri::technique_configuration_get_program(*configs.lookup("FOR_V"), 0));
    // With no names there is still one combination, the empty one: 2 to the power 0 is 1, and its
    // mask is 0.
    ASSERT_EQ(configs.lookup("FOR_P")->programs.size(), 1u);
    EXPECT_TRUE(configs.lookup("FOR_P")->specialization_flags[0] == 0);
    // A count of 0 is valid and means no steps, while a negative one is refused.
    EXPECT_TRUE(configs.lookup("FOR_S")->programs.empty());
}

TEST(TechniqueCompile, SequencesThatMustNotBeCompiled) {
    // Without its specialization, and with a negative count.
    for (const char* spec : {"", "#pragma QVX specialize FOR_S SEQ_X -2\n"}) {
        Compiled c;
        auto errors = errors_of([&] {
            // Starting with a std::string is needed because a string literal and a const char
            // pointer cannot be added to each other.
            c = compile(std::string("#pragma QVX name t\n#pragma QVX configuration sequence FOR_S\n") + spec +
                        "#pragma QVX shader compute\n");
        });
        // Both texts parse, the count of -2 included, so the failure checked next comes from
        // compilation.
        ASSERT_TRUE(c.technique);
        EXPECT_FALSE(c.ok);
        EXPECT_TRUE(c.technique->configurations.lookup("FOR_S")->programs.empty());
        EXPECT_EQ(errors.size(), 1u);
    }
}

TEST(TechniqueCompile, PermuteNamesAreUndefinedForLaterConfigurations) {
    // FOR_A (a permutation) lies before FOR_C and FOR_B in slot order.
    auto c = compile(
        "#pragma QVX name t\n"
        "#pragma QVX configuration permute FOR_A\n"
        "#pragma QVX specialize FOR_A HAS_X\n"
        "#pragma QVX configuration general FOR_C\n"
        "#pragma QVX configuration sequence FOR_B\n"
        "#pragma QVX specialize FOR_B SEQ_S 1\n"
        "#pragma QVX uniform float u_x when HAS_X\n"
        "#pragma QVX shader compute\n");
    ASSERT_TRUE(c.ok);
    auto& configs = c.technique->configurations;
    // These two checks guard the premise of the test. Compilation goes through the slots, so if a
    // changed hash moved FOR_A behind the others, its HAS_X could not affect them and the test
    // would prove nothing.
    ASSERT_LT(configs.find("FOR_A"), configs.find("FOR_C"));
    ASSERT_LT(configs.find("FOR_C"), configs.find("FOR_B"));
    // Program 1 has mask 1, so HAS_X is defined and the uniform is in use. It is also the last
    // permutation built, which makes it the one that could leave its name behind.
    EXPECT_FALSE(configs.lookup("FOR_A")->programs[1]->uniforms[0].padding);
    // HAS_X must be false again by now; if it were left defined, u_x would be in use here.
    EXPECT_TRUE(configs.lookup("FOR_C")->programs[0]->uniforms[0].padding);
    const auto& seq = *configs.lookup("FOR_B")->programs[0];
    EXPECT_TRUE(seq.uniforms[0].padding);
    // A count of 1 gives the single step 0, and the define lines must hold nothing from the
    // permutation before it.
    EXPECT_EQ(define_lines(seq.shaders[0].source),
              (std::vector<std::string>{"#define QVX_SHADER_COMPUTE 1", "#define SEQ_S 0", "#define SEQ_S_0"}));
}

TEST(TechniqueCompile, UniformsKeepTheirPlacesAndBuffersStopAtSixteen) {
    // The names are out of alphabetical order so that declaration order can be told from sorted
    // order.
    std::string top = "#pragma QVX uniform float u_z when FOR_OTHER\n#pragma QVX uniform float u_a\n"
                      "#pragma QVX uniform int u_m when UNKNOWN\n";
    // Seventeen fit the technique's own table of 32, so the limit met below belongs to the
    // program.
    for (int i = 0; i < 17; i++) top += "#pragma QVX buffer float b_" + std::to_string(i) + "\n";
    auto c = compile(technique_text(top + "#pragma QVX configuration general FOR_OTHER\n"));
    ASSERT_TRUE(c.ok);
    const auto& p = *c.technique->configurations.lookup("FOR_MAIN")->programs[0];
    // All three uniforms stay in the list although two of their predicates fail, which is what
    // keeps a uniform's place equal to its index.
    ASSERT_EQ(p.uniforms.size(), 3u);
    EXPECT_EQ(p.uniforms[0].definition.name, "u_z");
    EXPECT_TRUE(p.uniforms[0].padding);  // names another configuration
    EXPECT_FALSE(p.uniforms[1].padding);
    EXPECT_TRUE(p.uniforms[2].padding);  // names nothing defined
    EXPECT_EQ(p.uniforms[2].definition.index, 2);
    ASSERT_EQ(p.storage_buffers.size(), 16u);
    // The first sixteen in slot order.
    std::vector<std::string> expected;
    // The expected names are taken from a visit of the table itself, because slot order depends on
    // the hash and cannot be written down from the declarations.
    c.technique->storage_buffers.visit([&](const std::string& k, const qri::Technique_Storage_Buffer_Definition&) {
        if (expected.size() < 16) expected.push_back(k);
    });
    for (usize i = 0; i < 16; i++) EXPECT_EQ(p.storage_buffers[i].definition.name, expected[i]);
}

TEST(TechniqueCompile, AShaderKeepsAtMostSixteenInputs) {
    std::string body;
    // Only the vertex section receives these, as the helper puts the body before the fragment
    // heading. Two of the eighteen are lost, and compilation still succeeds.
    for (int i = 0; i < 18; i++) body += "#pragma QVX input float in_" + std::to_string(i) + "\n";
    auto c = compile(technique_text("", "raster", body));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.technique->configurations.lookup("FOR_MAIN")->programs[0]->shaders[0].inputs.size, 16);
}

TEST(TechniqueCompile, ImportsResolveAgainstTheModules) {
    Module_Table modules;
    modules.add("#pragma QVX name math\nfloat sq(float x) { return x * x; }\n");
    auto c = compile(technique_text("", "compute", "#pragma QVX import math\n"), modules.map);
    ASSERT_TRUE(c.ok);
    const std::string& src = c.technique->configurations.lookup("FOR_MAIN")->programs[0]->shaders[0].source;
    EXPECT_EQ(src.find("#define QVX_SHADER_COMPUTE 1\n#define FOR_MAIN\n// SECTION \"math\" lines [3, 5)\n"), 0u);
}

TEST(TechniqueCompile, MissingDependencyStopsAtItsConfiguration) {
    // FOR_A, FOR_MAIN, FOR_B in slot order; FOR_MAIN imports a missing module.
    Compiled c;
    // The import applies only when FOR_MAIN holds, so of three otherwise equal configurations just
    // that one needs the missing module.
    auto errors = errors_of([&] {
        c = compile(
            "#pragma QVX name t\n"
            "#pragma QVX configuration general FOR_A\n"
            "#pragma QVX configuration general FOR_MAIN\n"
            "#pragma QVX configuration general FOR_B\n"
            "#pragma QVX shader compute\n"
            "#pragma QVX import missing when FOR_MAIN\n");
    });
    ASSERT_TRUE(c.technique);
    EXPECT_FALSE(c.ok);
    // The whole list is compared, so exactly one message is allowed. It has no position prefix,
    // and its newline is part of the text.
    EXPECT_EQ(errors, std::vector<std::string>{"Dependency \"missing\" not found\n"});
    auto& configs = c.technique->configurations;
    // The results below depend on this order: one configuration before the failing one and one
    // after it.
    ASSERT_LT(configs.find("FOR_A"), configs.find("FOR_MAIN"));
    ASSERT_LT(configs.find("FOR_MAIN"), configs.find("FOR_B"));
    // Programs finished before the failure are kept.
    EXPECT_EQ(configs.lookup("FOR_A")->programs.size(), 1u);
    EXPECT_TRUE(configs.lookup("FOR_MAIN")->programs.empty());
    // FOR_B does not need the missing module, but compilation stops at FOR_MAIN and never reaches
    // it.
    EXPECT_TRUE(configs.lookup("FOR_B")->programs.empty());
}

TEST(TechniqueCompile, TechniquesThatCannotBeCompiled) {
    // A technique that was only default constructed, without technique_init or any parsing, must
    // be refused with false.
    qri::Technique empty;
    EXPECT_FALSE(qri::technique_compile(empty, {}));

    std::string top;
    // The technique's table accepts 256 uniforms, so 129 of them parse without loss; it is
    // compilation that refuses this many, with a single message and not silently.
    for (int i = 0; i < 129; i++) top += "#pragma QVX uniform float u_" + std::to_string(i) + "\n";
    Compiled c;
    auto errors = errors_of([&] { c = compile(technique_text(top)); });
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
