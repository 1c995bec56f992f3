// The OpenGL backend's texts and readers that need no GL: the shader prelude for given subgroup
// capabilities, in/out declarations, subgroup emulation functions, complete shader texts, cache keys
// and entries, the failed-compile listing, option values, the driver's vendor, model and version
// texts, the choice of a Zink library, and the debug message handler's listing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>

#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/technique.h"
#include "qse/qse.h"
#include "qri_fixtures.h"

using qri::Shader_Feature;
using qri::Value_Kind;
using qri::u128;

namespace {

// ---- Programs made by hand -------------------------------------------------------------------------

struct Uniform_Spec {
    // Borrowed text: the spec keeps just the pointer, so the characters must outlive the
    // make_program call that reads them. String literals satisfy that by themselves; many_bools
    // has to keep storage of its own.
    const char* name;
    Value_Kind kind;
    // Keeps a value out of the packed registers. In the first prelude test the nopack int gets its
    // own "uniform int u_reg2" and the plain accessor (u_reg2), with no component and no
    // conversion.
    bool nopack = false;
    // Matters for images and samplers, where it selects the GLSL type as well as the qualifier:
    // R_U32 on an IMAGE2D gives "r32ui" and uimage2D, and R_U16 on a SAMPLER2D gives usampler2D.
    std::optional<qri::Texture_Format> format = std::nullopt;
    std::optional<qri::Value_Access> access = std::nullopt;
};

// A storage buffer to declare. Its position in the list passed to make_program becomes its index,
// which the expected texts show as both the binding number and the register number.
struct Buffer_Spec {
    const char* name;
    qri::Storage_Buffer_Kind kind;
    // Three cases: 0 is a single element whose accessor takes no index, -1 is an unsized array,
    // and a positive number is an array of that length. So 4 with VEC2 is declared as vec2[4], and
    // the accessor takes an index.
    i64 extent;
};

// Owns a program and runs program_fini on it at destruction. It is handed around by unique_ptr
// because a copy would finalize the same program's resources a second time.
struct Made_Program {
    qri::Program program;
    ~Made_Program() { qri::program_fini(&program); }
};

// Builds a compute program without parsing a technique source: it fills a Technique_Program from
// the specs, then runs program_init and program_finalize on it. The prelude tests thereby see the
// register layout that the library computes, not one written by the test.
std::unique_ptr<Made_Program> make_program(const std::vector<Uniform_Spec>& uniforms,
                                           const std::vector<Buffer_Spec>& buffers = {}, u8 features = 0) {
    qri::Technique_Program tp;
    tp.name = "made";
    for (usize i = 0; i < uniforms.size(); i++) {
        qri::Technique_Program_Uniform u;
        u.definition.name = uniforms[i].name;
        u.definition.properties.kind = uniforms[i].kind;
        u.definition.properties.nopack = uniforms[i].nopack;
        u.definition.properties.format = uniforms[i].format;
        u.definition.properties.access = uniforms[i].access;
        // The index is the declaration position. Accessors are expected in this order even when
        // the layout orders registers differently: u_a comes first in the defines although its
        // value sits in u_reg1.
        u.definition.index = static_cast<i64>(i);
        tp.uniforms.push_back(u);
    }
    for (usize i = 0; i < buffers.size(); i++) {
        qri::Technique_Program_Storage_Buffer b;
        b.definition.name = buffers[i].name;
        b.definition.kind = buffers[i].kind;
        b.definition.extent = buffers[i].extent;
        b.definition.index = static_cast<i64>(i);
        tp.storage_buffers.push_back(b);
    }
    // One shader slot is enough: the prelude tests ask for features through this compute shader,
    // and the other slots keep their defaults.
    tp.shaders[0].kind = qri::Shader_Kind::COMPUTE;
    tp.shaders[0].features = features;
    // The program is initialized in place inside its heap object, so its address stays the same
    // from program_init until the destructor.
    auto out = std::make_unique<Made_Program>();
    qri::program_init(&out->program, tp);
    qri::program_finalize(&out->program);
    return out;
}

// Ors the bits of the listed features into one set; an empty list gives 0. The set is a u8, so it
// has room for eight feature bits.
u8 features(std::initializer_list<Shader_Feature> list) {
    u8 set = 0;
    for (Shader_Feature f : list) set |= qri::feature_bit(f);
    return set;
}

// Generates into a fresh string, so the result holds the prelude text alone. Success is reported
// through ok when given; callers that omit it rely on their text comparison to notice a failure.
std::string prelude_of(const qri::GL_Subgroup_Caps& caps, const qri::Program& program, bool* ok = nullptr) {
    std::string out;
    bool result = qri::generate_shader_prelude(caps, program, out);
    if (ok) *ok = result;
    return out;
}

// Splits at newlines without keeping them. A final newline adds no empty last line, while an empty
// line in the middle is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    usize start = 0;
    while (start < text.size()) {
        usize end = text.find('\n', start);
        // A last line without a newline ends at the text's end; start then becomes size + 1, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Keeps the order of the text. The position 0 given to rfind restricts the match to the start of
// the line, so a prefix found further along does not count.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(text))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
usize count_of(const std::string& text, std::string_view what) {
    usize n = 0;
    for (usize at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// ---- Prelude -----------------------------------------------------------------------------------------

TEST(Prelude, RegistersAccessorsAndBuffersWithoutFeatures) {
    // Write access without read becomes "writeonly", and the memory flag adds "coherent" in front
    // of it in the expected declaration of u_reg3.
    const qri::Value_Access coherent_write{qri::VALUE_ACCESS_WRITE, qri::VALUE_MEMORY_COHERENT};
    // The uniforms are declared in an order that differs from the layout. The matrix takes
    // register 0; the vec3 and the float share the uvec4 in register 1, as xyz and w, though the
    // float is declared first; the nopack int, the image and the sampler get registers of their
    // own; the two bools become bits 0 and 1 of the uint in register 5.
    auto made = make_program(
        {{"u_a", Value_Kind::FLOAT},
         {"u_b", Value_Kind::VEC3},
         {"u_c", Value_Kind::BOOL},
         {"u_d", Value_Kind::MAT4X4},
         {"u_e", Value_Kind::BOOL},
         {"u_f", Value_Kind::INT, true},
         {"u_img", Value_Kind::IMAGE2D, false, qri::Texture_Format::R_U32, coherent_write},
         {"u_smp", Value_Kind::SAMPLER2D, false, qri::Texture_Format::R_U16}},
        {{"b_counts", qri::Storage_Buffer_Kind::UVEC4, 0},
         {"b_items", qri::Storage_Buffer_Kind::FLOAT, -1},
         {"b_args", qri::Storage_Buffer_Kind::COMPUTE_INDIRECT, 0},
         {"b_fixed", qri::Storage_Buffer_Kind::VEC2, 4},
         {"b_dispatches", qri::Storage_Buffer_Kind::COMPUTE_INDIRECT, -1}});
    bool ok = false;
    std::string text = prelude_of({}, made->program, &ok);
    ASSERT_TRUE(ok);
    // Comparing the whole text also fixes the order of the sections: uniform registers, uniform
    // accessors, buffer blocks, buffer accessors. Indirect argument buffers are stored as uvec4
    // and read through .xyz, with the swizzle after the index when the buffer is an array.
    EXPECT_EQ(text,
              "layout(location = 0) uniform mat4x4 u_reg0;\n"
              "layout(location = 1) uniform uvec4 u_reg1;\n"
              "layout(location = 2) uniform int u_reg2;\n"
              "layout(location = 3, r32ui) coherent writeonly uniform uimage2D u_reg3;\n"
              "layout(location = 4) uniform usampler2D u_reg4;\n"
              "layout(location = 5) uniform uint u_reg5;\n"
              "#define u_a uintBitsToFloat(u_reg1.w)\n"
              "#define u_b uintBitsToFloat(u_reg1.xyz)\n"
              "#define u_c bool((u_reg5 & (1u << 0u)) != 0)\n"
              "#define u_d (u_reg0)\n"
              "#define u_e bool((u_reg5 & (1u << 1u)) != 0)\n"
              "#define u_f (u_reg2)\n"
              "#define u_img (u_reg3)\n"
              "#define u_smp (u_reg4)\n"
              "layout(std430, binding = 0) buffer buffer_0 { uvec4 b_reg0; };\n"
              "layout(std430, binding = 1) buffer buffer_1 { float[] b_reg1; };\n"
              "layout(std430, binding = 2) buffer buffer_2 { uvec4 b_reg2; };\n"
              "layout(std430, binding = 3) buffer buffer_3 { vec2[4] b_reg3; };\n"
              "layout(std430, binding = 4) buffer buffer_4 { uvec4[] b_reg4; };\n"
              "#define b_counts b_reg0\n"
              "#define b_items(index) b_reg1[(index)]\n"
              "#define b_args b_reg2.xyz\n"
              "#define b_fixed(index) b_reg3[(index)]\n"
              "#define b_dispatches(index) b_reg4[(index)].xyz\n");
}

// One small set of uniforms and the complete #define lines expected for it. The comparison is
// exact, so register number, component and conversion all count.
struct Accessor_Case {
    std::vector<Uniform_Spec> uniforms;
    std::vector<std::string> accessors;  // in uniform order
};

class Accessors : public testing::TestWithParam<Accessor_Case> {};

TEST_P(Accessors, ReadTheValueWhereTheLayoutPutIt) {
    auto made = make_program(GetParam().uniforms);
    // Default capabilities are enough here because these programs request no features, so no
    // subgroup path has to be found.
    EXPECT_EQ(lines_starting(prelude_of({}, made->program), "#define "), GetParam().accessors);
}

// Makes n bool uniforms named u_b0, u_b1 and so on, enough to fill more than one 32-bit word when
// n exceeds 32.
std::vector<Uniform_Spec> many_bools(int n) {
    // Static because the returned specs hold pointers into these strings. The next call clears
    // them, so the specs of an earlier call must no longer be in use by then.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < n; i++) names.push_back("u_b" + std::to_string(i));
    std::vector<Uniform_Spec> specs;
    // Pointers are taken in a second loop, once the vector has stopped growing. A reallocation
    // during push_back can move the characters of short strings and would leave earlier pointers
    // dangling.
    for (const std::string& name : names) specs.push_back({name.c_str(), Value_Kind::BOOL});
    return specs;
}

// Packed registers hold unsigned words, so floats are read back with uintBitsToFloat, while signed
// values go through int() or ivec2(), which keep the bit pattern. In the third case the vec2 fills
// x and y and the two scalars follow in z and w, in declaration order.
INSTANTIATE_TEST_SUITE_P(
    All, Accessors,
    testing::Values(
        // A lone bool has a bool register of its own.
        Accessor_Case{{{"u_on", Value_Kind::BOOL}}, {"#define u_on (u_reg0)"}},
        // A signed pair before a float: ivec2 in x and y, the float in z of a uvec3.
        Accessor_Case{{{"u_f", Value_Kind::FLOAT}, {"u_p", Value_Kind::IVEC2}},
                      {"#define u_f uintBitsToFloat(u_reg0.z)", "#define u_p ivec2(u_reg0.xy)"}},
        // Scalars of their own in a packed register.
        Accessor_Case{{{"u_i", Value_Kind::INT}, {"u_u", Value_Kind::UINT}, {"u_v", Value_Kind::VEC2}},
                      {"#define u_i int(u_reg0.z)", "#define u_u uint(u_reg0.w)",
                       "#define u_v uintBitsToFloat(u_reg0.xy)"}},
        // Four-component values and matrices use their register as it is.
        Accessor_Case{{{"u_c", Value_Kind::VEC4}, {"u_n", Value_Kind::IVEC4}, {"u_m", Value_Kind::MAT3X3}},
                      {"#define u_c (u_reg1)", "#define u_n ivec4(u_reg2)", "#define u_m (u_reg0)"}}));

TEST(Prelude, BoolsBeyondTheFirstWordNameTheirComponent) {
    // 33 bools are one more than a word holds. Bool i lives in word i / 32 at bit i % 32: 31 is
    // bit 31 of x, and 32 is bit 0 of y. With two words the register is a uvec2, so even the first
    // bools must name a component.
    auto made = make_program(many_bools(33));
    std::vector<std::string> accessors = lines_starting(prelude_of({}, made->program), "#define ");
    // Stops the test on a wrong count, because the lines below index up to element 32 without a
    // bounds check.
    ASSERT_EQ(accessors.size(), 33u);
    EXPECT_EQ(accessors[0], "#define u_b0 bool((u_reg0.x & (1u << 0u)) != 0)");
    EXPECT_EQ(accessors[31], "#define u_b31 bool((u_reg0.x & (1u << 31u)) != 0)");
    EXPECT_EQ(accessors[32], "#define u_b32 bool((u_reg0.y & (1u << 0u)) != 0)");
    EXPECT_EQ(lines_starting(prelude_of({}, made->program), "layout"),
              std::vector<std::string>{"layout(location = 0) uniform uvec2 u_reg0;"});
}

TEST(Prelude, ImageQualifiersFollowAccessAndMemoryFlags) {
    // Read and write together produce neither "readonly" nor "writeonly". The three memory flags
    // are expected in the fixed order restrict, volatile, coherent, whatever order they are
    // combined in here.
    const qri::Value_Access all_memory{qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE,
                                       qri::VALUE_MEMORY_COHERENT | qri::VALUE_MEMORY_VOLATILE |
                                           qri::VALUE_MEMORY_RESTRICT};
    // Read access alone gives "readonly" and no memory qualifier. The unsigned format also turns
    // the cube image into a uimageCube, whereas the float format above keeps image3D.
    const qri::Value_Access read{qri::VALUE_ACCESS_READ, 0};
    auto made = make_program({{"u_rw", Value_Kind::IMAGE3D, false, qri::Texture_Format::RGBA_F16, all_memory},
                              {"u_r", Value_Kind::IMAGECM, false, qri::Texture_Format::RG_U8, read}});
    EXPECT_EQ(lines_starting(prelude_of({}, made->program), "layout"),
              (std::vector<std::string>{
                  "layout(location = 0, rgba16f) restrict volatile coherent uniform image3D u_reg0;",
                  "layout(location = 1, rg8ui) readonly uniform uimageCube u_reg1;"}));
}

// ---- Subgroup paths ------------------------------------------------------------------------------------

qri::GL_Subgroup_Caps khr_caps() {
    // The capability sets below name just the flags they turn on and leave the rest to the
    // struct's defaults, so that a prelude generated from one set has a single path to choose.
    qri::GL_Subgroup_Caps c;
    c.khr_subgroup = c.khr_subgroup_basic = c.khr_subgroup_vote = true;
    c.khr_subgroup_arithmetic = c.khr_subgroup_ballot = true;
    return c;
}
qri::GL_Subgroup_Caps nv_caps() {
    qri::GL_Subgroup_Caps c;
    // The three extensions serve different features: with arithmetic alone the prelude requires
    // thread_group and thread_shuffle, and gpu_shader5 joins them when votes are requested as
    // well.
    c.nv_shader_thread_group = c.nv_shader_thread_shuffle = c.nv_gpu_shader5 = true;
    return c;
}
qri::GL_Subgroup_Caps arb_caps() {
    qri::GL_Subgroup_Caps c;
    // No 64-bit integer capability is set here, yet the expected prelude requires
    // GL_ARB_gpu_shader_int64 along with the ballot extension, since ballots on this path are
    // uint64_t masks.
    c.arb_shader_ballot = c.arb_shader_group_vote = true;
    return c;
}

// The four subgroup features together. MULTIPLE_VIEWPORTS is left out because it would add an
// extension line of its own to the lists compared below.
const u8 all_subgroup = features({Shader_Feature::SUBGROUP_BASIC, Shader_Feature::SUBGROUP_VOTE,
                                  Shader_Feature::SUBGROUP_BALLOT, Shader_Feature::SUBGROUP_ARITHMETIC});

// One way of providing subgroup operations, with the text that proves it was chosen. The name
// becomes part of the test's name, so it has to be unique and made of letters and digits.
struct Path_Case {
    const char* name;
    qri::GL_Subgroup_Caps caps;
    // In order of appearance in the prelude, not merely as a set: the lines are compared as a
    // list.
    std::vector<std::string> extensions;
    std::vector<std::string> basic;
    std::vector<std::string> vote;
    std::string ballot_line;
    std::string arithmetic_marker;  // a line that shows how the reductions are provided
};

class Subgroup_Paths : public testing::TestWithParam<Path_Case> {};

TEST_P(Subgroup_Paths, ChooseTheirExtensionsAndMacros) {
    const Path_Case& c = GetParam();
    // No uniforms or buffers, so the prelude consists of what the requested features bring in.
    auto made = make_program({}, {}, all_subgroup);
    bool ok = false;
    std::string text = prelude_of(c.caps, made->program, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(lines_starting(text, "#extension"), c.extensions);
    // Collected macro by macro in a fixed order, so this comparison does not depend on where the
    // prelude places the four definitions.
    std::vector<std::string> basic;
    // The space at the end of each prefix makes the whole macro name match, not just the beginning
    // of a longer one.
    for (const char* m : {"#define SUBGROUP_COUNT ", "#define SUBGROUP_ID ", "#define SUBGROUP_SIZE ",
                          "#define SUBGROUP_INVOCATION_ID "})
        for (const std::string& l : lines_starting(text, m)) basic.push_back(l);
    EXPECT_EQ(basic, c.basic);
    // Any first, then all; the expected lists of the cases use the same order.
    std::vector<std::string> vote = lines_starting(text, "#define SUBGROUP_ANY(");
    for (const std::string& l : lines_starting(text, "#define SUBGROUP_ALL(")) vote.push_back(l);
    EXPECT_EQ(vote, c.vote);
    // at(0) throws when the macro is absent, which the test framework reports as a failure; plain
    // indexing of an empty vector would be undefined behaviour.
    EXPECT_EQ(lines_starting(text, "#define SUBGROUP_BALLOT ").at(0), c.ballot_line);
    // The marker separates built-in reductions from loops that read lane by lane. The text shown
    // on failure is cut to 2000 characters because the emulated functions make the prelude very
    // long.
    EXPECT_NE(text.find(c.arithmetic_marker), std::string::npos) << text.substr(0, 2000);
}

// KHR has built-ins for count and id, while the other two paths compute them from the invocation
// index. The count rounds up so that a partly filled subgroup is included: 100 invocations in
// subgroups of 32 give (100 + 31) / 32 = 4, and invocation 70 is in subgroup 70 / 32 = 2.
INSTANTIATE_TEST_SUITE_P(
    All, Subgroup_Paths,
    testing::Values(
        Path_Case{"KHR",
                  khr_caps(),
                  {"#extension GL_KHR_shader_subgroup_arithmetic : require",
                   "#extension GL_KHR_shader_subgroup_ballot : require",
                   "#extension GL_KHR_shader_subgroup_basic : require",
                   "#extension GL_KHR_shader_subgroup_vote : require"},
                  {"#define SUBGROUP_COUNT         gl_NumSubgroups", "#define SUBGROUP_ID            gl_SubgroupID",
                   "#define SUBGROUP_SIZE          gl_SubgroupSize",
                   "#define SUBGROUP_INVOCATION_ID gl_SubgroupInvocationID"},
                  {"#define SUBGROUP_ANY(value) subgroupAny(value)", "#define SUBGROUP_ALL(value) subgroupAll(value)"},
                  "#define SUBGROUP_BALLOT   subgroupBallot",
                  "#define SUBGROUP_EXCLUSIVE_XOR(value) subgroupExclusiveXor(value)\n"},
        Path_Case{"NV",
                  nv_caps(),
                  {"#extension GL_NV_gpu_shader5 : require", "#extension GL_NV_shader_thread_group : require",
                   "#extension GL_NV_shader_thread_shuffle : require"},
                  {"#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z + "
                   "gl_WarpSizeNV - 1u) / gl_WarpSizeNV)",
                   "#define SUBGROUP_ID            (gl_LocalInvocationIndex / gl_WarpSizeNV)",
                   "#define SUBGROUP_SIZE          gl_WarpSizeNV", "#define SUBGROUP_INVOCATION_ID gl_ThreadInWarpNV"},
                  {"#define SUBGROUP_ANY(value) anyThreadsNV(value)", "#define SUBGROUP_ALL(value) allThreadsNV(value)"},
                  "#define SUBGROUP_BALLOT   ballotThreadNV",
                  "\t\t\tresult += shuffleNV(value, i, SUBGROUP_SIZE);\n"},
        Path_Case{"ARB",
                  arb_caps(),
                  {"#extension GL_ARB_gpu_shader_int64 : require", "#extension GL_ARB_shader_ballot : require",
                   "#extension GL_ARB_shader_group_vote : require"},
                  {"#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z + "
                   "gl_SubGroupSizeARB - 1u) / gl_SubGroupSizeARB)",
                   "#define SUBGROUP_ID            (gl_LocalInvocationIndex / gl_SubGroupSizeARB)",
                   "#define SUBGROUP_SIZE          gl_SubGroupSizeARB",
                   "#define SUBGROUP_INVOCATION_ID gl_SubGroupInvocationARB"},
                  {"#define SUBGROUP_ANY(value) anyInvocationARB(value)",
                   "#define SUBGROUP_ALL(value) allInvocationsARB(value)"},
                  "#define SUBGROUP_BALLOT   ballotARB",
                  "\t\t\tresult += readInvocationARB(value, i);\n"}),
    [](const testing::TestParamInfo<Path_Case>& info) { return std::string(info.param.name); });

TEST(Prelude, EmulatedReductionsCoverEveryOperationVariantAndType) {
    // The pattern counted below occurs once in the head line of an emulated function and nowhere
    // in its body. The product is 18 pairs of operation and type, times 4 widths, times 3
    // variants, which is 216 functions.
    auto made = make_program({}, {}, all_subgroup);
    std::string text = prelude_of(arb_caps(), made->program);
    // add, mul, min and max for int, uint and float; and, or and xor for int and uint; four widths, three
    // variants each.
    EXPECT_EQ(count_of(text, " value) {\n"), (4u * 3u + 3u * 2u) * 4u * 3u);
    EXPECT_NE(text.find("vec3 SUBGROUP_INCLUSIVE_MIN(vec3 value) {\n"), std::string::npos);
    EXPECT_NE(text.find("uvec4 SUBGROUP_EXCLUSIVE_XOR(uvec4 value) {\n"), std::string::npos);
    // Bitwise operations must not exist for floats. The leading newline ties the return type to
    // the start of a line; without it "vec2 SUBGROUP_XOR(" would also be found inside "uvec2
    // SUBGROUP_XOR(", which does exist.
    EXPECT_EQ(text.find("\nfloat SUBGROUP_AND("), std::string::npos);
    EXPECT_EQ(text.find("\nvec2 SUBGROUP_XOR("), std::string::npos);
    EXPECT_NE(text.find("\nivec2 SUBGROUP_XOR("), std::string::npos);
}

TEST(Prelude, NvBallotPathNamesFiveDifferentMasks) {
    std::string out;
    // Calls the ballot writer directly, without a program, so the output can be compared as a
    // whole. Two mask macros mapped to the same built-in would show up here.
    ASSERT_TRUE(qri::write_subgroup_defines(nv_caps(), out));
    EXPECT_EQ(out,
              "#define SUBGROUP_EQ_MASK  gl_ThreadEqMaskNV\n"
              "#define SUBGROUP_GE_MASK  gl_ThreadGeMaskNV\n"
              "#define SUBGROUP_GT_MASK  gl_ThreadGtMaskNV\n"
              "#define SUBGROUP_LE_MASK  gl_ThreadLeMaskNV\n"
              "#define SUBGROUP_LT_MASK  gl_ThreadLtMaskNV\n"
              "#define SUBGROUP_BALLOT   ballotThreadNV\n");
    // With no ballot path the writer returns false and leaves its output empty, so a caller gets
    // no half-written set of macros.
    std::string none;
    EXPECT_FALSE(qri::write_subgroup_defines({}, none));
    EXPECT_TRUE(none.empty());
}

TEST(Prelude, ArithmeticAloneWritesTheBallotMacros) {
    // Just arithmetic is requested. Extensions that serve other features must therefore stay out
    // even when the capabilities offer them, as nv_caps does with gpu_shader5.
    auto made = make_program({}, {}, features({Shader_Feature::SUBGROUP_ARITHMETIC}));
    // KHR reductions: the ballot macros, but no ballot extension.
    qri::GL_Subgroup_Caps khr_arith;
    // The ballot flag is set as well because the ballot macros come from it, but a flag alone must
    // not turn into an extension line.
    khr_arith.khr_subgroup_arithmetic = khr_arith.khr_subgroup_ballot = true;
    std::string text = prelude_of(khr_arith, made->program);
    EXPECT_EQ(lines_starting(text, "#extension"),
              std::vector<std::string>{"#extension GL_KHR_shader_subgroup_arithmetic : require"});
    EXPECT_EQ(lines_starting(text, "#define SUBGROUP_BALLOT ").size(), 1u);
    // Emulated on the NV shuffle and ARB paths: the ballot extension comes along.
    EXPECT_EQ(lines_starting(prelude_of(nv_caps(), made->program), "#extension"),
              (std::vector<std::string>{"#extension GL_NV_shader_thread_group : require",
                                        "#extension GL_NV_shader_thread_shuffle : require"}));
    EXPECT_EQ(lines_starting(prelude_of(arb_caps(), made->program), "#extension"),
              (std::vector<std::string>{"#extension GL_ARB_gpu_shader_int64 : require",
                                        "#extension GL_ARB_shader_ballot : require"}));
}

// Capabilities that lack what the requested features need. As with the path cases, the name ends
// up in the test's name.
struct Failure_Case {
    const char* name;
    qri::GL_Subgroup_Caps caps;
    u8 features;
};

class Prelude_Failures : public testing::TestWithParam<Failure_Case> {};

TEST_P(Prelude_Failures, MissingPathFailsAndWritesNothing) {
    // The uniform gives the prelude something it could write regardless of features, so a failure
    // noticed after output had begun would be visible.
    auto made = make_program({{"u_x", Value_Kind::FLOAT}}, {}, GetParam().features);
    // Seeded with text because an empty string could not tell "left alone" from "cleared". After
    // the failure it must be neither emptied nor appended to.
    std::string out = "kept";
    EXPECT_FALSE(qri::generate_shader_prelude(GetParam().caps, made->program, out));
    EXPECT_EQ(out, "kept");
}

// Offers the ARB ballot built-ins, from which the basic macros can be made, but no vote extension.
// In the vote case it is therefore the second requested feature that fails, after the first has
// found a path.
qri::GL_Subgroup_Caps ballot_only() {
    qri::GL_Subgroup_Caps c;
    c.arb_shader_ballot = true;
    return c;
}

// Three cases use no capabilities at all and ask for one feature each. The vote case uses
// ballot_only to show that one satisfied feature does not make up for another that is not.
INSTANTIATE_TEST_SUITE_P(
    All, Prelude_Failures,
    testing::Values(Failure_Case{"BasicWithoutAnyPath", {}, features({Shader_Feature::SUBGROUP_BASIC})},
                    Failure_Case{"VoteWithoutAVotePath", ballot_only(),
                                 features({Shader_Feature::SUBGROUP_BASIC, Shader_Feature::SUBGROUP_VOTE})},
                    Failure_Case{"BallotWithoutABallotPath", {}, features({Shader_Feature::SUBGROUP_BALLOT})},
                    Failure_Case{"ArithmeticWithoutALaneRead", {}, features({Shader_Feature::SUBGROUP_ARITHMETIC})}),
    [](const testing::TestParamInfo<Failure_Case>& info) { return std::string(info.param.name); });

TEST(Prelude, MultipleViewportsAddItsExtension) {
    // This feature needs no subgroup capability, so empty capabilities succeed. With no uniforms
    // or buffers either, the extension line is the entire prelude.
    auto made = make_program({}, {}, features({Shader_Feature::MULTIPLE_VIEWPORTS}));
    EXPECT_EQ(prelude_of({}, made->program), "#extension GL_ARB_shader_viewport_layer_array : require\n");
}

// ---- Emulation functions and in/out declarations ----------------------------------------------------

TEST(SubgroupEmulation, RegularSumOverActiveLanes) {
    std::string out;
    // The arguments are the function's type, the expression that reads lane i, the variant, the
    // operation, the scalar type and the output. The table entry at 0 is addition, whose neutral
    // element 0 starts the result.
    qri::write_subgroup_emulation("int", "readInvocationARB(value, i)", qri::Subgroup_Variant::REGULAR,
                                  qri::subgroup_operations[0], "int", out);
    // The loop visits lanes by number and skips those whose ballot bit is clear. With lanes 0 and
    // 2 active and holding 5 and 7, the ballot is binary 101, lane 1 is skipped and the sum is 12.
    // The function uses SUBGROUP_BALLOT and SUBGROUP_SIZE, so those macros must be defined when it
    // is compiled.
    EXPECT_EQ(out,
              "int SUBGROUP_ADD(int value) {\n"
              "\tint result = int(0);\n"
              "\tuint64_t active_invocations = SUBGROUP_BALLOT(true);\n"
              "\tfor (uint i = 0; i < SUBGROUP_SIZE; i++) {\n"
              "\t\tuint64_t active_mask = active_invocations & (uint64_t(1) << i);\n"
              "\t\tif (active_mask != 0u) {\n"
              "\t\t\tresult += readInvocationARB(value, i);\n"
              "\t\t}\n"
              "\t}\n"
              "\treturn result;\n"
              "}\n\n");
}

TEST(SubgroupEmulation, ScansMaskSumsAndLeaveLanesOutOfOtherOperations) {
    // An exclusive scan takes lanes below the caller: lane 2 adds lanes 0 and 1 but not itself.
    // For a sum, multiplying by a mask of 0 or 1 is enough, because adding 0 changes nothing.
    std::string sum;
    qri::write_subgroup_emulation("uvec2", "r(value, i)", qri::Subgroup_Variant::EXCLUSIVE,
                                  qri::subgroup_operations[0], "uint", sum);
    EXPECT_NE(sum.find("uvec2 SUBGROUP_EXCLUSIVE_ADD(uvec2 value) {\n\tuvec2 result = uvec2(0);\n"), std::string::npos);
    EXPECT_NE(sum.find("\t\tuint mask = i < SUBGROUP_INVOCATION_ID ? 1 : 0;\n"), std::string::npos);
    EXPECT_NE(sum.find("\t\t\tresult += r(value, i) * mask;\n"), std::string::npos);

    // An inclusive scan compares with <= and so counts the caller's own lane. Here the mask must
    // skip the lane entirely: multiplied by it, a left-out lane would contribute 0, and the
    // minimum of 3 and 4 would come out as 0.
    std::string min;
    qri::write_subgroup_emulation("vec3", "r(value, i)", qri::Subgroup_Variant::INCLUSIVE,
                                  qri::subgroup_operations[2], "float", min);
    // 0x7F800000 is the bit pattern of positive infinity in IEEE 754 single precision, the neutral
    // start for a minimum: the first value read replaces it.
    EXPECT_NE(min.find("\tvec3 result = vec3(uintBitsToFloat(0x7F800000u));\n"), std::string::npos);
    EXPECT_NE(min.find("\t\tfloat mask = i <= SUBGROUP_INVOCATION_ID ? 1 : 0;\n"), std::string::npos);
    EXPECT_NE(min.find("\t\t\tif (mask != 0) result = min(result, r(value, i));\n"), std::string::npos);
    EXPECT_EQ(min.find("* mask"), std::string::npos);

    // Entry 1 is multiplication, which starts from 1. The regular variant covers all active lanes,
    // so its update line carries no mask condition.
    std::string product;
    qri::write_subgroup_emulation("int", "r(value, i)", qri::Subgroup_Variant::REGULAR, qri::subgroup_operations[1],
                                  "int", product);
    EXPECT_NE(product.find("\tint result = int(1);\n"), std::string::npos);
    EXPECT_NE(product.find("\t\t\tresult *= r(value, i);\n"), std::string::npos);
}

TEST(InOut, DeclarationsInLocationOrder) {
    std::string out;
    // The initializer holds kind, interpolation and location; the last argument chooses "in" or
    // "out". Without an interpolation kind no qualifier is written, and no extra space either.
    qri::write_inout(out, "v_color", qri::Shader_InOut{qri::Shader_InOut_Kind::VEC4, std::nullopt, 3}, false);
    qri::write_inout(out, "v_cell",
                     qri::Shader_InOut{qri::Shader_InOut_Kind::IVEC2, qri::Shader_InOut_Interpolant_Kind::FLAT, 0},
                     true);
    // write_inout appends and does no sorting: location 3 stays ahead of location 0 because it was
    // written first.
    EXPECT_EQ(out, "layout(location = 3) out vec4 v_color;\nlayout(location = 0) in flat ivec2 v_cell;\n");

    // The entries go in with locations 2, 0 and 1, and must come out as 0, 1, 2. Neither insertion
    // order nor the table's own iteration order may show through in write_inouts.
    qri::Shader_InOut_Table table;
    qri::shader_inout_table_init(table);
    table.insert("v_c", {qri::Shader_InOut_Kind::FLOAT, qri::Shader_InOut_Interpolant_Kind::NOPERSPECTIVE, 2});
    table.insert("v_a", {qri::Shader_InOut_Kind::UVEC3, std::nullopt, 0});
    table.insert("v_b", {qri::Shader_InOut_Kind::VEC2, qri::Shader_InOut_Interpolant_Kind::SMOOTH, 1});
    std::string ordered;
    qri::write_inouts(ordered, table, true);
    EXPECT_EQ(ordered,
              "layout(location = 0) in uvec3 v_a;\n"
              "layout(location = 1) in smooth vec2 v_b;\n"
              "layout(location = 2) in noperspective float v_c;\n");
}

TEST(ShaderText, PiecesInOrder) {
    qri::Shader compute;
    compute.kind = qri::Shader_Kind::COMPUTE;
    compute.source = "void main() {}\n";
    // The tables are initialized even though this shader has no inputs or outputs; the same step
    // precedes the inserts for the vertex shader further down.
    qri::shader_inout_table_init(compute.inputs);
    qri::shader_inout_table_init(compute.outputs);
    std::string text = qri::pending_shader_text(450, "// prelude\n", compute);
    // The order follows GLSL's rules: #version has to come first, and the prelude goes right after
    // it because its #extension lines must precede other declarations. The workgroup size is not
    // set in this test and is therefore printed as zeros; the text is compared, not compiled.
    EXPECT_EQ(text,
              "#version 450 core\n"
              "// prelude\n"
              "#define SYNC()        barrier()\n"
              "#define SYNC_SHARED() memoryBarrierShared(); barrier()\n"
              "#define SYNC_GLOBAL() memoryBarrier();       barrier()\n"
              "#define SYNC_GROUP()  groupMemoryBarrier();  barrier()\n"
              "#define SYNC_IMAGE()  memoryBarrierImage();  barrier()\n"
              "#define SYNC_BUFFER() memoryBarrierBuffer(); barrier()\n"
              "layout(local_size_x = 0, local_size_y = 0, local_size_z = 0) in;\n"
              "void main() {}\n");

    qri::Shader vertex;
    vertex.kind = qri::Shader_Kind::VERTEX;
    vertex.source = "void main() {}\n";
    qri::shader_inout_table_init(vertex.inputs);
    qri::shader_inout_table_init(vertex.outputs);
    vertex.inputs.insert("a_position", {qri::Shader_InOut_Kind::VEC3, std::nullopt, 0});
    vertex.outputs.insert("v_uv", {qri::Shader_InOut_Kind::VEC2, std::nullopt, 0});
    // An empty prelude must leave the version line directly followed by the macros.
    std::string v = qri::pending_shader_text(460, "", vertex);
    EXPECT_EQ(v.rfind("#version 460 core\n", 0), 0u);
    // The searched piece runs from the end of the last SYNC macro to main, so it proves that
    // inputs, outputs and source follow each other with nothing in between. Both use location 0,
    // which is allowed because inputs and outputs are numbered separately.
    EXPECT_NE(v.find("barrier()\nlayout(location = 0) in vec3 a_position;\nlayout(location = 0) out vec2 v_uv;\n"
                     "void main() {}\n"),
              std::string::npos);
    // The workgroup size layout belongs to compute shaders and must not appear in a vertex shader.
    EXPECT_EQ(v.find("local_size"), std::string::npos);
}

// ---- Cache keys and entries -------------------------------------------------------------------------

TEST(CacheKey, DependsOnEveryPieceAndItsBoundaries) {
    // The reference for the comparisons below, each of which changes one piece. No fixed key value
    // is expected, so the hash may change as long as it still tells the pieces apart.
    const u128 base = qri::program_cache_key("llvmpipe", "4.5 Mesa", "prelude", "a", "b");
    // Equal input must give an equal key in a separate call; otherwise a stored entry could never
    // be found again.
    EXPECT_EQ(base, qri::program_cache_key("llvmpipe", "4.5 Mesa", "prelude", "a", "b"));
    EXPECT_NE(base, qri::program_cache_key("softpipe", "4.5 Mesa", "prelude", "a", "b"));
    EXPECT_NE(base, qri::program_cache_key("llvmpipe", "4.6 Mesa", "prelude", "a", "b"));
    EXPECT_NE(base, qri::program_cache_key("llvmpipe", "4.5 Mesa", "prelude ", "a", "b"));
    EXPECT_NE(base, qri::program_cache_key("llvmpipe", "4.5 Mesa", "prelude", "a", ""));
    // The same bytes split differently between the pieces give another key.
    EXPECT_NE(qri::program_cache_key("", "", "", "ab", "c"), qri::program_cache_key("", "", "", "a", "bc"));
}

TEST(CacheKey, EntryPathsInLowerCaseHexWithoutLeadingZeros) {
    // Leading zeros are dropped, but key 0 still needs one digit so that the path is not left
    // without a name.
    EXPECT_EQ(qri::cache_entry_path("gl", 0xABCu), "gl://abc");
    EXPECT_EQ(qri::cache_entry_path("gl", 0), "gl://0");
    // A key wider than 64 bits. The upper half prints as "1f", and the lower half must be padded
    // to 16 digits: without the padding this key would read "1f2", the same as the key 0x1F2.
    const u128 wide = (static_cast<u128>(0x1Fu) << 64) | 0x2u;
    EXPECT_EQ(qri::cache_entry_path("gl", wide), "gl://1f0000000000000002");
}

// Each call makes a new reader that begins at the first byte, so the same bytes can be tried with
// several keys.
std::optional<qri::Cache_Entry> read_entry(const std::vector<u8>& bytes, u128 key) {
    qse::Reader r = qse::memory_reader(bytes);
    return qri::read_cache_entry(&r, key);
}

TEST(CacheEntry, RoundTrip) {
    // A zero byte in the middle and one above 127 show that the data is kept by length, as raw
    // bytes, and not treated as text.
    const std::vector<u8> binary = {1, 2, 3, 250, 0, 7};
    const u128 key = qri::program_cache_key("r", "v", "p", "s", "");
    std::vector<u8> bytes = qri::encode_cache_entry(0x8764, binary, key);
    // Checked before front and back are used, which are undefined on an empty vector.
    ASSERT_FALSE(bytes.empty());
    // An entry is one object, from its Object tag to the End tag. The malformed entries further
    // down are built by hand on this same frame.
    EXPECT_EQ(bytes.front(), static_cast<u8>(qse::Value_Tag::Object));
    EXPECT_EQ(bytes.back(), static_cast<u8>(qse::Value_Tag::End));
    auto entry = read_entry(bytes, key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->format, 0x8764);
    EXPECT_EQ(std::vector<u8>(entry->binary.begin(), entry->binary.end()), binary);
    // Another key, even one that names the same entry file, is a miss.
    EXPECT_FALSE(read_entry(bytes, key + 1));
}

// Returns the bytes of whatever fill writes, well-formed or not, which lets the tests make
// documents that encode_cache_entry would not produce.
std::vector<u8> document(const std::function<void(qse::Writer*)>& fill) {
    qse::Writer w = qse::make_writer();
    fill(&w);
    std::span<const u8> b = qse::writer_bytes(&w);
    // The span refers to the writer's own storage, so the bytes are copied before the writer is
    // destroyed.
    std::vector<u8> out(b.begin(), b.end());
    qse::destroy_writer(&w);
    return out;
}

// Writes the hash field with the key's lowest byte first: 0x1234 becomes 0x34, 0x12 and fourteen
// zeros. The order must match what read_cache_entry expects, or the hand-made entries would be
// misses because of their hash and not because of the defect each is meant to show.
void put_hash(qse::Writer* w, u128 key) {
    u8 bytes[16];
    for (int i = 0; i < 16; i++) bytes[i] = static_cast<u8>(key >> (8 * i));
    qse::write_value(w, qse::Value::of_string("hash"));
    qse::write_value(w, qse::Value::of_bytes(bytes, 16));
}

TEST(CacheEntry, MalformedEntriesAreMisses) {
    const u128 key = 0x1234;
    const u8 bin[3] = {9, 9, 9};
    // Puts the Object and End tags around the fields that body writes. The case that needs a wrong
    // root calls document directly instead.
    auto with = [&](auto body) {
        return document([&](qse::Writer* w) {
            qse::write_tag(w, qse::Value_Tag::Object);
            body(w);
            qse::write_tag(w, qse::Value_Tag::End);
        });
    };
    auto format = [](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("format"));
        qse::write_value(w, qse::Value::of_int(1));
    };
    auto binary = [&](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("binary"));
        qse::write_value(w, qse::Value::of_bytes(bin, 3));
    };
    // Each hand-made case departs from a good entry in one respect, so its miss can be traced to
    // that respect. The reader has to report a miss for all of them, which a caller can treat like
    // an entry that was never stored.
    std::vector<std::pair<const char*, std::vector<u8>>> cases = {
        {"root is not an object", document([&](qse::Writer* w) {
             format(w);
             binary(w);
             put_hash(w, key);
             qse::write_tag(w, qse::Value_Tag::End);
         })},
        {"third field", with([&](qse::Writer* w) {
             format(w);
             binary(w);
             put_hash(w, key);
             // Format, binary and hash are all valid at this point; the additional field by itself
             // must make the entry a miss.
             qse::write_value(w, qse::Value::of_string("extra"));
             qse::write_value(w, qse::Value::of_int(0));
         })},
        {"format not an integer", with([&](qse::Writer* w) {
             qse::write_value(w, qse::Value::of_string("format"));
             // The digit as text: a string must not be converted to the integer that the field
             // requires.
             qse::write_value(w, qse::Value::of_string("1"));
             binary(w);
             put_hash(w, key);
         })},
        {"binary missing", with([&](qse::Writer* w) {
             format(w);
             put_hash(w, key);
         })},
        {"hash missing", with([&](qse::Writer* w) {
             format(w);
             binary(w);
         })},
        {"hash of another key", with([&](qse::Writer* w) {
             format(w);
             binary(w);
             // Flips the lowest bit, giving 0x1235, so the hash differs from the requested key in
             // a single bit.
             put_hash(w, key ^ 1);
         })},
        {"empty", {}},
    };
    // The well-formed entry, cut at every length, never reads as a hit (nor crashes).
    std::vector<u8> good = qri::encode_cache_entry(1, bin, key);
    // Proves that the uncut entry is a hit. Without this, the misses of the shortened copies could
    // have a cause other than the cut.
    ASSERT_TRUE(read_entry(good, key));
    // Lengths run from 0 to size - 1, so the longest cut lacks just the final byte, the End tag,
    // and must still be a miss.
    for (usize n = 0; n < good.size(); n++) cases.push_back({"cut", std::vector<u8>(good.begin(), good.begin() + n)});
    // The size is printed because all the shortened entries share the name "cut" and could not be
    // told apart otherwise.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(read_entry(bytes, key)) << name << " " << bytes.size();
}

// ---- Listing of a failed compile ----------------------------------------------------------------------

std::string numbered_source(int lines) {
    // Lines count from 1 and contain their own number, so a test can check that a listed number
    // stands beside the right text.
    std::string s;
    for (int i = 1; i <= lines; i++) s += "line " + std::to_string(i) + "\n";
    return s;
}

// Extracts the line numbers from a listing, in order, whether or not a line is highlighted.
std::vector<int> listed_numbers(const std::string& message) {
    std::vector<int> numbers;
    // Allows for the red escape sequence before the padding and the number, so the highlighted
    // error line is collected like its neighbours.
    std::regex line_number(R"(^(?:\x1b\[31m)?\s*(\d+) )");
    for (const std::string& l : lines_of(message)) {
        std::smatch m;
        // The vertical bar sets source lines apart from the heading and the driver's log, which
        // may begin with a number too.
        if (std::regex_search(l, m, line_number) && l.find("\u2502") != std::string::npos)
            numbers.push_back(std::stoi(m[1]));
    }
    return numbers;
}

TEST(FailureListing, ErrorLineWithFiveLinesAround) {
    for (auto [vendor, log] : {std::pair{qri::Device_Vendor::NVIDIA, "0(12) : error C0000: syntax error"},
                               std::pair{qri::Device_Vendor::AMD, "0:12(5): error: syntax error"}}) {
        std::string m = qri::shader_failure_message("label", "[A B]", log, numbered_source(30), vendor);
        EXPECT_EQ(m.rfind(std::string("\nShader validation failed for: label [A B]\n") + log + "\n", 0), 0u) << m;
        // Ten lines are listed: from 12 - 4 = 8 up to 12 + 5 = 17, with the error line itself
        // among them.
        EXPECT_EQ(listed_numbers(m), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
        // Numbers are padded to four columns. The escapes take no room on screen, so the bar of
        // the highlighted line stays aligned with that of the plain line checked next.
        EXPECT_NE(m.find("\n\x1b[31m  12 \x1b[0m \u2502 \x1b[1mline 12\x1b[0m"), std::string::npos) << m;
        EXPECT_NE(m.find("\n  11  \u2502 line 11"), std::string::npos) << m;
    }
}

TEST(FailureListing, WholeSourceWithoutAnErrorLine) {
    // Other vendors, logs without the delimiters: every line, none highlighted. A trailing newline does
    // not list an empty last line, and carriage returns are dropped.
    for (auto [vendor, log] : {std::pair{qri::Device_Vendor::INTEL, "0:3(1): error"},
                               std::pair{qri::Device_Vendor::NVIDIA, "error without position"}}) {
        std::string m = qri::shader_failure_message("l", "n", log, "a\r\nb\nc\n", vendor);
        // The first log has the colon form that is parsed for another vendor, yet the whole source
        // is listed: the choice depends on the vendor and not on the look of the log.
        EXPECT_EQ(listed_numbers(m), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(m.find("\x1b[31m"), std::string::npos);
        EXPECT_EQ(m.find('\r'), std::string::npos);
    }
    // A number that does not parse reads as 0: lines 1 to 5, none highlighted.
    std::string m = qri::shader_failure_message("l", "n", "0(x) : error", numbered_source(9), qri::Device_Vendor::NVIDIA);
    EXPECT_EQ(listed_numbers(m), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.find("\x1b[31m"), std::string::npos);
}

// ---- Options and driver texts ------------------------------------------------------------------------

TEST(Options, ValuesAreReadAndClamped) {
    // One option text and the value expected in one field of the result.
    struct Case {
        const char* name;
        const char* text;
        i64 expected;
        // A pointer to member lets a single loop check different fields of GL_Options.
        i64 qri::GL_Options::*field;
    };
    // The sampler cache size is held between 16 and 64 and the replayer's buffer count between 2
    // and 8. Prefixes select the base: 0x20 and 0b100000 are both 32, and 0z28 is base 12, 2 * 12
    // + 8 = 32. Text that is not a number, a prefix without digits and a number too large to
    // represent all give 16.
    const Case cases[] = {
        {"SAMPLER_CACHE_SIZE", "8", 16, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "100", 64, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "0x20", 32, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "+0b100000", 32, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "0z28", 32, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "-5", 16, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "abc", 16, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "0x", 16, &qri::GL_Options::sampler_cache_size},
        {"SAMPLER_CACHE_SIZE", "99999999999999999999999", 16, &qri::GL_Options::sampler_cache_size},
        {"VERTEX_ARRAY_CACHE_SIZE", "0", 1, &qri::GL_Options::vertex_array_cache_size},
        {"REPLAYER_PBOS", "1", 2, &qri::GL_Options::replayer_pbos},
        {"REPLAYER_PBOS", "9", 8, &qri::GL_Options::replayer_pbos},
        {"RECORDER_PBOS", "0o5", 5, &qri::GL_Options::recorder_pbos},
    };
    for (const Case& c : cases) {
        // One option is set at a time, so a row cannot be affected by the others.
        qri::GL_Options o = qri::read_gl_options({{c.name, c.text}});
        EXPECT_EQ(o.*c.field, c.expected) << c.name << " = " << c.text;
    }
    // No options at all: the switches are on and the recorder has 3 buffers.
    qri::GL_Options defaults = qri::read_gl_options({});
    EXPECT_TRUE(defaults.parallel_shader_compile && defaults.use_binary_programs && defaults.use_state_cache);
    EXPECT_EQ(defaults.recorder_pbos, 3);
    // The switches are read as numbers, so 0 in another notation, as in the next line, turns one
    // off too.
    EXPECT_FALSE(qri::read_gl_options({{"PARALLEL_SHADER_COMPILE", "0"}}).parallel_shader_compile);
    EXPECT_FALSE(qri::read_gl_options({{"USE_BINARY_PROGRAMS", "0x0"}}).use_binary_programs);
}

TEST(DriverTexts, VendorAndModel) {
    struct Case {
        const char* vendor;
        const char* renderer;
        qri::Device_Vendor expected_vendor;
        const char* model;
    };
    // The rows cover what is trimmed from a renderer text: a leading vendor name, what follows a
    // slash or an opening parenthesis, and a trailing "Series". Spelling is evened out as well:
    // "RX6800" gains a space and "Super" becomes "SUPER". Vendor matching must not accept a mere
    // beginning, so "ATIX Inc." stays UNKNOWN, and empty texts give an empty model.
    const Case cases[] = {
        {"NVIDIA Corporation", "NVIDIA GeForce RTX 2070 Super/PCIe/SSE2", qri::Device_Vendor::NVIDIA,
         "GeForce RTX 2070 SUPER"},
        {"AMD", "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.7, DRM 3.49, 6.1.0)", qri::Device_Vendor::AMD,
         "Radeon RX 580"},
        {"AMD", "AMD Radeon RX6800", qri::Device_Vendor::AMD, "Radeon RX 6800"},
        {"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", qri::Device_Vendor::INTEL, "UHD Graphics 620"},
        {"X.Org", "AMD Radeon RX 580 Series (polaris10)", qri::Device_Vendor::UNKNOWN, "Radeon RX 580"},
        {"ATIX Inc.", "Thing", qri::Device_Vendor::UNKNOWN, "Thing"},
        {"nouveau", "NV132", qri::Device_Vendor::NVIDIA, "NV132"},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", qri::Device_Vendor::UNKNOWN, "llvmpipe"},
        {"", "", qri::Device_Vendor::UNKNOWN, ""},
    };
    for (const Case& c : cases) {
        qri::Device_Vendor v = qri::gl_vendor_from_string(c.vendor);
        EXPECT_EQ(v, c.expected_vendor) << c.vendor;
        // The model is derived with the vendor found just before, as the function takes both. A
        // wrong vendor can therefore make this check fail as well.
        EXPECT_EQ(qri::gl_model_from_renderer(c.renderer, v), c.model) << c.renderer;
    }
}

TEST(DriverTexts, DriverVersion) {
    struct Case {
        const char* text;
        std::vector<u64> digits;  // empty: none
    };
    // The GL version at the front is not the driver's version. What counts is the number after the
    // driver's name, or the last one when two follow. Parsing ends at the first character that is
    // neither digit nor dot, so "23.2.1-1ubuntu3.1" gives 23, 2, 1, and "03" reads as 3.
    const Case cases[] = {
        {"4.6.0 NVIDIA 535.54.03", {535, 54, 3}},
        {"4.6 (Core Profile) Mesa 23.2.1-1ubuntu3.1~22.04.2", {23, 2, 1}},
        {"4.6.14761 Compatibility Profile Context 21.30.44 30.0.13044.0", {30, 0, 13044, 0}},
        {"4.6", {}},
        {"4.5 (Core Profile) Mesa 22.3.6", {22, 3, 6}},
        {"4.5 nothing", {}},
    };
    for (const Case& c : cases) {
        std::optional<qri::Driver> d = qri::gl_driver_from_version(c.text);
        // An empty list stands for "no version found". The loop moves on here because there is no
        // result to read digits from.
        if (c.digits.empty()) {
            EXPECT_FALSE(d) << c.text;
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        // Copies just the digits in use, as told by length, so a wrong number of parts fails as
        // well as a wrong value.
        EXPECT_EQ(std::vector<u64>(d->digits, d->digits + d->length), c.digits) << c.text;
    }
}

TEST(Zink, FirstFileNamedLikeTheGlLibrary) {
    // Makes a directory entry with the two properties these tests set, name and kind; no file
    // system is involved.
    auto ent = [](const char* name, qio::Ent_Kind kind) {
        qio::Ent e;
        e.name = name;
        e.kind = kind;
        return e;
    };
    using K = qio::Ent_Kind;
    // The directory matches by name but is not a file. Of the two files that match, the first in
    // listing order wins, even though the later one has the exact name.
    EXPECT_EQ(qri::choose_zink_library(std::vector<qio::Ent>{ent("libGL.so.d", K::DIRECTORY), ent("README", K::FILE),
                                                             ent("libGL.so.1", K::FILE), ent("libGL.so", K::FILE)}),
              "libGL.so.1");
    EXPECT_EQ(qri::choose_zink_library(std::vector<qio::Ent>{ent("libGL.so", K::FILE)}), "libGL.so");
    // Three near misses: a name that is too short, a directory, and a file with the library name
    // in the middle instead of at the start. With no candidate left, the result is empty.
    EXPECT_FALSE(qri::choose_zink_library(std::vector<qio::Ent>{ent("libGL.s", K::FILE), ent("libGL.so.d", K::DIRECTORY),
                                                                ent("xlibGL.so", K::FILE)}));
}

// ---- Debug message handler ------------------------------------------------------------------------------

qri::Command_Header header(qri::Command_Kind kind, const char* file, i32 line) {
    // Value-initialized, so the fields not assigned below are not left with indeterminate values.
    qri::Command_Header h{};
    h.kind = kind;
    // A pointer with a length, not a copy. The callers pass string literals, which live as long as
    // the program.
    h.location.file_path = qri::Text_Ref{file, static_cast<i64>(std::strlen(file))};
    h.location.line = line;
    // The same column for all commands; it is the 5 in "c.cpp(3:5)".
    h.location.column = 5;
    return h;
}

TEST(DebugOutput, ErrorsListTheCommandsNewestFirstAndLoseTheDevice) {
    // The handler gets its context through the user pointer. Here that is a plain object, with no
    // GL behind it.
    auto ctx = std::make_unique<qri::GL_Context>();
    // Oldest first, as commands are appended. DEBUG and PROFILE are mixed in because the listing
    // is expected to leave them out: of these four just DISPATCH and UPLOAD are shown, in reverse
    // order.
    ctx->command_history = {header(qri::Command_Kind::UPLOAD, "a.cpp", 1), header(qri::Command_Kind::DEBUG, "b.cpp", 2),
                            header(qri::Command_Kind::DISPATCH, "c.cpp", 3),
                            header(qri::Command_Kind::PROFILE, "d.cpp", 4)};
    {
        // Each block has a capture of its own, so its expectations concern one message. The blocks
        // share ctx and must stay in this order: the last depends on the state that the second
        // leaves behind.
        qri_test::Log_Capture log;
        // A performance message is logged as a warning and nothing more: no command listing, and
        // the device is kept. The length -1 follows GL's convention for a message that ends with a
        // null character.
        qri::debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_LOW, -1,
                                     "slow path", ctx.get());
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, core::Warning);
        EXPECT_EQ(log.lines[0].text, "slow path");
        EXPECT_FALSE(ctx->device_lost.load());
    }
    {
        qri_test::Log_Capture log;
        qri::debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 2, GL_DEBUG_SEVERITY_HIGH, -1,
                                    "invalid enum", ctx.get());
        EXPECT_EQ(log.errors(), std::vector<std::string>{"invalid enum"});
        // The listing goes out at Info level, separate from the error itself. Command names are
        // padded to 18 columns so that the locations line up.
        EXPECT_EQ(log.texts(core::Info),
                  (std::vector<std::string>{"Most recent commands leading up to error:",
                                            "\tDISPATCH          from c.cpp(3:5)",
                                            "\tUPLOAD            from a.cpp(1:5)"}));
        // The error marks the device as lost on the context, where other code can see it.
        EXPECT_TRUE(ctx->device_lost.load());
    }
    {
        qri_test::Log_Capture log;
        qri::debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 3, GL_DEBUG_SEVERITY_HIGH, -1,
                                    "second", ctx.get());
        // With the device already lost, a further error is dropped completely: no message and no
        // second listing.
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(DebugOutput, UndefinedBehaviourIsAWarningWithTheListing) {
    auto ctx = std::make_unique<qri::GL_Context>();
    qri_test::Log_Capture log;
    // Undefined behaviour falls between the two kinds above: logged as a warning like a
    // performance message, but with the listing and the loss of the device that an error brings.
    qri::debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 1, GL_DEBUG_SEVERITY_MEDIUM, -1,
                                "overlap", ctx.get());
    EXPECT_EQ(log.texts(core::Warning), std::vector<std::string>{"overlap"});
    EXPECT_TRUE(log.errors().empty());
    // An empty history: the heading alone.
    EXPECT_EQ(log.texts(core::Info), std::vector<std::string>{"Most recent commands leading up to error:"});
    EXPECT_TRUE(ctx->device_lost.load());
}

}  // namespace
