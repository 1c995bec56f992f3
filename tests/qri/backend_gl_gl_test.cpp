// The OpenGL backend on the machine's driver: start-up on an SDL window with a 4.5 core,
// forward-compatible, no-error context; programs built from techniques through the render context
// (prelude, packed registers, subgroup macros and emulated reductions checked by running them); the
// listing of a failed compile; link failures and inactive uniforms; the program-binary cache across two
// starts, also with a stale entry; GL objects of textures, targets, heaps, timers and recorders; timer
// samples; texture read-backs completed by frame begin; synchronous debug output; the Zink folder.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "qri/timer.h"
#include "qts/qts.h"
#include "gl_context_fixture.h"

using namespace shader_test;
using gl_test::Gl_Backend;
namespace fs = std::filesystem;

namespace {

// Builds the key from the highest digit down, so "1f" gives 1 * 16 + 15 = 31. Only digits and
// lowercase a to f are understood. Any other character would be folded in as a wrong value without
// an error, which is why the caller turns the key back into text and compares.
qri::u128 parse_key(const std::string& hex) {
    qri::u128 key = 0;
    for (char c : hex) key = key * 16 + static_cast<qri::u128>(c <= '9' ? c - '0' : c - 'a' + 10);
    return key;
}

// Matches any part of a line, so callers can look for a stable prefix while the driver's own text
// follows it. Where the exact set of messages matters, the tests compare the whole list instead.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// ---- Registers and dispatches done by the test ----------------------------------------------------------

const qri::Uniform& uniform(const qri::Program* p, std::string_view name) {
    for (const qri::Uniform& u : p->uniforms)
        if (u.name == name) return u;
    throw std::runtime_error("no uniform " + std::string(name));
}

// A uniform's offset counts bits inside its register: offset 64 is word 2, which starts at byte 8.
// The division drops any bits below a whole word, so this suits values that start on a word
// boundary; single bits go through set_bool. The uniform must still have a register, because a
// retired one holds -1 and would index far out of range.
void set_words(qri::Program* p, std::string_view name, const void* words, usize bytes) {
    const qri::Uniform& u = uniform(p, name);
    std::memcpy(p->registers[static_cast<usize>(u.register_)].data + 4 * (u.offset / 32), words, bytes);
}

// Bools take one bit each and may share a word with others, so the word is read, changed in one
// bit and written back. With offset 33 that is word 1 and mask 1 << 1 = 2; the other 31 bits keep
// their values.
void set_bool(qri::Program* p, std::string_view name, bool value) {
    const qri::Uniform& u = uniform(p, name);
    u8* word = p->registers[static_cast<usize>(u.register_)].data + 4 * (u.offset / 32);
    u32 w;
    std::memcpy(&w, word, 4);
    // Both branches touch the one bit only. Clearing has to be explicit, since the register may
    // still hold a set bit from earlier.
    w = value ? (w | (1u << (u.offset % 32))) : (w & ~(1u << (u.offset % 32)));
    std::memcpy(word, &w, 4);
}

// Sends every register to its location, the way a dispatch uploads them.
void upload_registers(const qri::Program* p) {
    const GLuint h = static_cast<GLuint>(p->handle);
    for (usize r = 0; r < p->registers.size(); r++) {
        const GLint loc = static_cast<GLint>(r);
        const void* d = p->registers[r].data;
        const auto* u = static_cast<const GLuint*>(d);
        const auto* i = static_cast<const GLint*>(d);
        const auto* f = static_cast<const GLfloat*>(d);
        switch (p->registers[r].properties.kind) {
        // Only bit 0 is passed on, so whatever else lies in the word of a lone bool never reaches
        // the shader.
        case qri::Value_Kind::BOOL: glProgramUniform1ui(h, loc, u[0] & 1u); break;
        case qri::Value_Kind::UINT: glProgramUniform1uiv(h, loc, 1, u); break;
        case qri::Value_Kind::UVEC2: glProgramUniform2uiv(h, loc, 1, u); break;
        case qri::Value_Kind::UVEC3: glProgramUniform3uiv(h, loc, 1, u); break;
        case qri::Value_Kind::UVEC4: glProgramUniform4uiv(h, loc, 1, u); break;
        case qri::Value_Kind::INT: glProgramUniform1iv(h, loc, 1, i); break;
        case qri::Value_Kind::VEC4: glProgramUniform4fv(h, loc, 1, f); break;
        // FAIL returns from this function, so the registers after the unknown one are not sent
        // either. A technique with a new kind of uniform needs its case added above.
        default: FAIL() << "register kind not used by these tests";
        }
    }
}

// Runs a single work group with a storage buffer at binding 0 and returns the buffer's words. The
// registers must have been uploaded before. The buffer must hold every word the shader writes, so
// the count has to follow the shader source: 11 for the packed technique, 64 * 17 for the subgroup
// one.
std::vector<u32> dispatch_into_buffer(const qri::Program* p, usize words) {
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    std::vector<u32> zero(words, 0);
    // The buffer starts as zeros, so a word the shader never wrote reads as 0 and not as leftover
    // memory.
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(words * 4), zero.data(), GL_DYNAMIC_STORAGE_BIT);
    glUseProgram(static_cast<GLuint>(p->handle));
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    glDispatchCompute(1, 1, 1);
    // Shader writes to a storage buffer are not ordered against later reads by themselves. This
    // bit is the one that covers glGetNamedBufferSubData; without it the read could return the
    // zeros from before the dispatch.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<u32> out(words);
    glGetNamedBufferSubData(buffer, 0, static_cast<GLsizeiptr>(words * 4), out.data());
    glUseProgram(0);
    glDeleteBuffers(1, &buffer);
    return out;
}

// Floats are compared as bit patterns, which asks for an exact round trip through the register and
// fits them into the same list of u32 as the integers.
u32 bits_of(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Mixes widths on purpose: single floats, a vec3, two bools, an ivec2, a full vec4 and one int
// kept out of the packing. Each value has its own output word, so a wrong offset shows up at a
// known index. A change to the outputs must be matched by the word count and the expected list in
// check_packed.
constexpr const char* packed_technique =
    "#pragma QVX name packed\n"
    "#pragma QVX configuration general FOR_MAIN\n"
    "#pragma QVX uniform float u_scale\n"
    "#pragma QVX uniform vec3 u_offset\n"
    "#pragma QVX uniform bool u_flip\n"
    "#pragma QVX uniform bool u_add\n"
    "#pragma QVX uniform int u_count\n"
    "#pragma QVX nopack u_count\n"
    "#pragma QVX uniform ivec2 u_pair\n"
    "#pragma QVX uniform uint u_mask\n"
    "#pragma QVX uniform vec4 u_color\n"
    "#pragma QVX buffer uint[] b_out\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 1 1 1\n"
    "void main() {\n"
    "    b_out(0) = floatBitsToUint(u_scale);\n"
    "    b_out(1) = floatBitsToUint(u_offset.x);\n"
    "    b_out(2) = floatBitsToUint(u_offset.y);\n"
    "    b_out(3) = floatBitsToUint(u_offset.z);\n"
    "    b_out(4) = u_flip ? 1u : 0u;\n"
    "    b_out(5) = u_add ? 1u : 0u;\n"
    "    b_out(6) = uint(u_count);\n"
    "    b_out(7) = uint(u_pair.x);\n"
    "    b_out(8) = uint(u_pair.y);\n"
    "    b_out(9) = u_mask;\n"
    "    b_out(10) = floatBitsToUint(u_color.w);\n"
    "}\n";

// Fills the packed program's uniforms and checks what its shader reads back.
void check_packed(qri::Program* p) {
    const f32 scale = 1.5f, offset[3] = {-1.0f, 2.25f, 1e6f}, color[4] = {0.1f, 0.2f, 0.3f, 0.75f};
    // Negative values show that the sign survives packing: -7 must come back as the word
    // 0xFFFFFFF9 and -3 as 0xFFFFFFFD.
    const i32 count = -7, pair[2] = {-3, 12};
    const u32 mask = 0xDEADBEEFu;
    set_words(p, "u_scale", &scale, 4);
    set_words(p, "u_offset", offset, 12);
    // One bool is set and the other cleared, so swapped bits, or a read of the whole word in place
    // of one bit, would give a wrong answer for at least one of them.
    set_bool(p, "u_flip", true);
    set_bool(p, "u_add", false);
    set_words(p, "u_count", &count, 4);
    set_words(p, "u_pair", pair, 8);
    set_words(p, "u_mask", &mask, 4);
    set_words(p, "u_color", color, 16);
    upload_registers(p);
    std::vector<u32> out = dispatch_into_buffer(p, 11);
    EXPECT_EQ(out, (std::vector<u32>{bits_of(scale), bits_of(offset[0]), bits_of(offset[1]), bits_of(offset[2]), 1u,
                                     0u, static_cast<u32>(count), static_cast<u32>(pair[0]), static_cast<u32>(pair[1]),
                                     mask, bits_of(color[3])}));
}

// ---- Start-up ---------------------------------------------------------------------------------------------

TEST_F(Gl_Backend, StartsWithTheDriverDescribed) {
    qri_test::Log_Capture log;
    ASSERT_TRUE(start());
    std::vector<std::string> info = log.texts(core::Info);
    for (const char* line : {"VENDOR: ", "RENDERER: ", "VERSION: ", "Using SAMPLER_CACHE_SIZE = 16",
                             "Using VERTEX_ARRAY_CACHE_SIZE = 16"})
        EXPECT_TRUE(contains(info, line)) << line;
    // Nothing of the backend's own went wrong (the GPU identification may not know this device).
    for (const std::string& e : log.errors()) EXPECT_EQ(e.rfind("Could not determine GPU", 0), 0u) << e;

    qri::GL_Context* g = gl();
    EXPECT_EQ(ctx->api.name, "OpenGL");
    EXPECT_EQ(ctx->api.version.major, 4u);
    EXPECT_GE(ctx->api.version.minor, 5u);
    // GLSL version numbers follow the context: 4.6 gives 460, and 4.5, the lowest accepted above,
    // gives 450.
    EXPECT_EQ(g->glsl_version, ctx->api.version.minor >= 6 ? 460 : 450);
    EXPECT_EQ(ctx->device.model, qri::gl_model_from_renderer(g->renderer, ctx->device.vendor));
    EXPECT_FALSE(ctx->device.model.empty());
    ASSERT_NE(g->cache_mount, nullptr);
    EXPECT_EQ(g->cache_mount->label, "gl");
    EXPECT_TRUE(fs::exists(folder + "/home/gl-cache.zip"));

    // The fixed state, the window-sized viewport and the pixel store.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport must equal the 64 by 48 size of the test window, with its origin at 0, 0.
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 64, 48}));
    GLint clip = 0, alignment = 0;
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &clip);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Depth in clip space runs from 0 to 1 here, where GL's default is -1 to 1. Projection
    // matrices made for one range give wrong depths in the other.
    EXPECT_EQ(clip, GL_ZERO_TO_ONE);
    // With alignment 1 the rows of an upload follow each other without padding. GL's default of 4
    // would misread, say, a one-byte format with a width of 5, as it would expect 8 bytes for each
    // row.
    EXPECT_EQ(alignment, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_NO_ERROR_BIT);

    // Subgroup flags: an extension counts only when the driver lists it and compiles it.
    EXPECT_EQ(g->caps.arb_shader_ballot, epoxy_has_gl_extension("GL_ARB_shader_ballot"));
    EXPECT_EQ(g->caps.arb_shader_group_vote, epoxy_has_gl_extension("GL_ARB_shader_group_vote"));
    EXPECT_EQ(g->caps.khr_subgroup, epoxy_has_gl_extension("GL_KHR_shader_subgroup"));
    EXPECT_EQ(g->caps.nv_shader_thread_group, epoxy_has_gl_extension("GL_NV_shader_thread_group"));
    // A made-up name must be turned down; otherwise the check would say yes to everything and the
    // flags above would mean nothing.
    EXPECT_FALSE(qri::has_glsl_extension(g, "GL_RELVYN_no_such_extension"));
    if (epoxy_has_gl_extension("GL_ARB_shader_ballot")) {
        EXPECT_TRUE(qri::has_glsl_extension(g, "GL_ARB_shader_ballot"));
    }
}

// Each option is given as text. The hexadecimal "0x20" arrives as 32, and a request for 9 recorder
// buffers comes out as 8.
TEST_F(Gl_Backend, OptionsReachTheBackend) {
    qri_test::Log_Capture log;
    ASSERT_TRUE(start({{"SAMPLER_CACHE_SIZE", "0x20"}, {"RECORDER_PBOS", "9"}, {"USE_BINARY_PROGRAMS", "0"},
                       {"PARALLEL_SHADER_COMPILE", "0"}}));
    EXPECT_TRUE(contains(log.texts(core::Info), "Using SAMPLER_CACHE_SIZE = 32"));
    EXPECT_FALSE(contains(log.texts(core::Info), "Using GL_ARB_parallel_shader_compile"));
    EXPECT_EQ(gl()->recorder_pbo_count, 8);
    // An empty list of formats is how the backend shows that program binaries are off. The cache
    // tests look at the same list to decide whether they can run.
    EXPECT_TRUE(gl()->program_binary_formats.empty());
    EXPECT_FALSE(gl()->parallel_shader_compile);
}

// Init is called directly with empty window parameters. It must return false with a logged reason,
// and the context must still be fit to be destroyed afterwards, with no shutdown call in between.
TEST_F(Gl_Backend, NoWindowMeansNoBackend) {
    qri_test::Log_Capture log;
    ctx = std::make_unique<qri::Context>();
    qri::Backend_Options options;
    options.qio_ctx = vfs;
    EXPECT_FALSE(qri::init(ctx.get(), "qri-gl", {}, {}, options));
    EXPECT_TRUE(contains(log.errors(), "Could not initialize OpenGL: "));
    ctx.reset();
}

// ---- Programs -----------------------------------------------------------------------------------------------

TEST_F(Gl_Backend, ComputeProgramReadsItsPackedRegisters) {
    ASSERT_TRUE(start());
    qri::Program* p = build(program_of(packed_technique));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->handle, 0u);
    EXPECT_TRUE(glIsProgram(static_cast<GLuint>(p->handle)));
    // By the time build returns, the program must have left the list of compiles in flight.
    EXPECT_TRUE(gl()->pending_programs.empty());
    check_packed(p);
    // The program carries its debug label.
    char label[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_PROGRAM, static_cast<GLuint>(p->handle), sizeof label, &length, label);
    // The label is cut to the length GL reports, which does not count the terminating zero.
    EXPECT_EQ(std::string(label, static_cast<usize>(length)), "packed");
}

// Runs 64 invocations in one group, where invocation i holds the value i + 1 and writes 17 results
// starting at word i * 17. The same reductions are then computed on the CPU and compared. This
// works for whatever subgroup size the driver has, as the size is read from the results.
TEST_F(Gl_Backend, SubgroupMacrosAndReductionsMatchTheLanes) {
    ASSERT_TRUE(start());
    // Any one of these three is enough to build the ballot macros on; with none of them the
    // technique has nothing to compile against, so the test steps aside.
    if (!gl()->caps.arb_shader_ballot && !gl()->caps.khr_subgroup_ballot && !gl()->caps.nv_shader_thread_group)
        GTEST_SKIP() << "the driver has no ballot path";
    qri::Program* p = build(program_of(
        "#pragma QVX name subgroups\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX buffer int[] b_out\n"
        "#pragma QVX shader compute\n"
        "#pragma QVX local_size 64 1 1\n"
        "#pragma QVX feature subgroup_vote\n"
        "#pragma QVX feature subgroup_ballot\n"
        "#pragma QVX feature subgroup_arithmetic\n"
        "shared int shared_values[64];\n"
        "void main() {\n"
        "    uint i = gl_LocalInvocationIndex;\n"
        "    int v = int(i) + 1;\n"
        "    uint at = i * 17u;\n"
        "    b_out(at + 0u) = int(SUBGROUP_SIZE);\n"
        "    b_out(at + 1u) = int(SUBGROUP_ID);\n"
        "    b_out(at + 2u) = int(SUBGROUP_COUNT);\n"
        "    b_out(at + 3u) = int(SUBGROUP_INVOCATION_ID);\n"
        "    b_out(at + 4u) = SUBGROUP_ADD(v);\n"
        "    b_out(at + 5u) = SUBGROUP_INCLUSIVE_ADD(v);\n"
        "    b_out(at + 6u) = SUBGROUP_EXCLUSIVE_ADD(v);\n"
        "    b_out(at + 7u) = SUBGROUP_MIN(v);\n"
        "    b_out(at + 8u) = SUBGROUP_EXCLUSIVE_MIN(v);\n"
        "    b_out(at + 9u) = SUBGROUP_MAX(v);\n"
        "    b_out(at + 10u) = SUBGROUP_INCLUSIVE_MUL(v % 3 + 1);\n"
        "    b_out(at + 11u) = SUBGROUP_EXCLUSIVE_AND(v);\n"
        "    b_out(at + 12u) = SUBGROUP_XOR(v);\n"
        "    b_out(at + 13u) = SUBGROUP_ANY(v == 3) ? 1 : 0;\n"
        "    b_out(at + 14u) = SUBGROUP_ALL(v > 0) ? 1 : 0;\n"
        "    b_out(at + 15u) = int(SUBGROUP_INCLUSIVE_ADD(float(v) * 0.5));\n"
        "    shared_values[i] = v;\n"
        "    SYNC_SHARED();\n"
        "    b_out(at + 16u) = shared_values[63u - i];\n"
        "}\n"));
    ASSERT_NE(p, nullptr);
    std::vector<u32> raw = dispatch_into_buffer(p, 64 * 17);
    // The shader stores ints in words, so they are read back as signed values. Invocation 2,
    // result 4 is word 2 * 17 + 4 = 38.
    auto out = [&](int i, int k) { return static_cast<i32>(raw[static_cast<usize>(i * 17 + k)]); };
    // The size reported by invocation 0 steers all the loops below, so it is checked first: 0
    // would divide by zero and more than 64 cannot fit the group.
    const int size = out(0, 0);
    ASSERT_GT(size, 0);
    ASSERT_LE(size, 64);
    for (int i = 0; i < 64; i++) {
        // Expects lanes to follow the invocation index in order. With a size of 16, invocation 20
        // is lane 4 of the subgroup that starts at 16 and ends before 32.
        const int lane = i % size, first = i - lane;
        // Cuts the last subgroup short when the size does not divide 64, so that the CPU loop adds
        // up only invocations that exist.
        const int last = std::min(first + size, 64);
        // Each accumulator starts at the identity of its operation: 0 for sums and xor, 1 for
        // products, and -1, all bits set, for and. Lane 0 of an exclusive scan must return exactly
        // that identity, because no lane comes before it.
        int sum = 0, inclusive = 0, exclusive = 0, product = 1, exclusive_and = -1, x = 0;
        bool any = false;
        for (int j = first; j < last; j++) {
            const int v = j + 1;
            sum += v;
            x ^= v;
            any = any || v == 3;
            // Inclusive scans take in the lane itself, exclusive ones stop just before it. For
            // lane 2 of the first subgroup, with values 1, 2 and 3, that is 6 against 3.
            if (j <= i) {
                inclusive += v;
                product *= v % 3 + 1;
            }
            if (j < i) {
                exclusive += v;
                exclusive_and &= v;
            }
        }
        SCOPED_TRACE(i);
        EXPECT_EQ(out(i, 0), size);
        EXPECT_EQ(out(i, 1), i / size);
        // Rounds up, so a partly filled last subgroup counts too.
        EXPECT_EQ(out(i, 2), (64 + size - 1) / size);
        EXPECT_EQ(out(i, 3), lane);
        EXPECT_EQ(out(i, 4), sum);
        EXPECT_EQ(out(i, 5), inclusive);
        EXPECT_EQ(out(i, 6), exclusive);
        // Values rise with the index, so the smallest in a subgroup is that of its first lane,
        // first + 1, and the largest is that of its last lane, which equals last.
        EXPECT_EQ(out(i, 7), first + 1);
        // An exclusive minimum has nothing to look at in lane 0 and gives the identity, the
        // largest int. In later lanes the first lane's value is already included and is the
        // smallest.
        EXPECT_EQ(out(i, 8), lane == 0 ? INT_MAX : first + 1);
        EXPECT_EQ(out(i, 9), last);
        EXPECT_EQ(out(i, 10), product);
        EXPECT_EQ(out(i, 11), exclusive_and);
        EXPECT_EQ(out(i, 12), x);
        EXPECT_EQ(out(i, 13), any ? 1 : 0);
        EXPECT_EQ(out(i, 14), 1);
        // Halves add up exactly in floating point, and the cast drops the rest as integer division
        // does: an inclusive sum of 3 gives 1.5 and then 1, which is 3 / 2.
        EXPECT_EQ(out(i, 15), inclusive / 2);
        // Reads what the mirrored invocation stored: slot 63 - i holds 63 - i + 1 = 64 - i. That
        // invocation may belong to another subgroup, so the value is there only if SYNC_SHARED
        // makes the whole group wait and shows its writes.
        EXPECT_EQ(out(i, 16), 64 - i);
    }
}

// Locations follow the order of declaration within each stage, counted separately for vertex
// inputs and fragment outputs. Attributes and color attachments are matched by these numbers and
// not by name.
TEST_F(Gl_Backend, RasterProgramLinksItsInputsAndOutputs) {
    ASSERT_TRUE(start());
    qri::Program* p = build(program_of("#pragma QVX name raster\n"
                                       "#pragma QVX configuration general FOR_MAIN\n"
                                       "#pragma QVX uniform vec4 u_tint\n"
                                       "#pragma QVX shader vertex\n"
                                       "#pragma QVX input vec2 a_position\n"
                                       "#pragma QVX input vec2 a_uv\n"
                                       "#pragma QVX output vec2 vs_uv\n"
                                       "#pragma QVX output uint(flat) vs_layer\n"
                                       "void main() { vs_uv = a_uv; vs_layer = 2u; gl_Position = vec4(a_position, 0, 1); }\n"
                                       "#pragma QVX shader fragment\n"
                                       "#pragma QVX input vec2 vs_uv\n"
                                       "#pragma QVX input uint(flat) vs_layer\n"
                                       "#pragma QVX output vec4 fs_color\n"
                                       "#pragma QVX output vec4 fs_normal\n"
                                       "void main() { fs_color = u_tint * vs_uv.x; fs_normal = vec4(float(vs_layer)); }\n"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, qri::Program_Kind::RASTER);
    const GLuint h = static_cast<GLuint>(p->handle);
    EXPECT_EQ(glGetProgramResourceLocation(h, GL_PROGRAM_INPUT, "a_position"), 0);
    EXPECT_EQ(glGetProgramResourceLocation(h, GL_PROGRAM_INPUT, "a_uv"), 1);
    EXPECT_EQ(glGetProgramResourceLocation(h, GL_PROGRAM_OUTPUT, "fs_color"), 0);
    EXPECT_EQ(glGetProgramResourceLocation(h, GL_PROGRAM_OUTPUT, "fs_normal"), 1);
    // Register 0 has to sit at location 0, since the upload of registers uses the index as the
    // location.
    EXPECT_EQ(glGetUniformLocation(h, "u_reg0"), 0);
}

TEST_F(Gl_Backend, FailedCompilePrintsTheNumberedSource) {
    ASSERT_TRUE(start());
    // Opened after start-up, so the count of exactly one error below covers this build alone.
    qri_test::Log_Capture log;
    qri::Technique_Program& tp = program_of(
        "#pragma QVX name broken\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX shader compute\n"
        "#pragma QVX local_size 1 1 1\n"
        "void main() {\n"
        "    undefined_thing = 1;\n"
        "}\n");
    EXPECT_EQ(build(tp), nullptr);
    EXPECT_TRUE(tp.pending_failed);
    std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    const std::string& m = errors[0];
    EXPECT_EQ(m.rfind("\nShader validation failed for: broken [", 0), 0u) << m;
    EXPECT_NE(m.find("undefined_thing"), std::string::npos);
    EXPECT_NE(m.find("\n   1  \u2502 #version 4"), std::string::npos) << m;
    EXPECT_NE(m.find(" \u2502     undefined_thing = 1;"), std::string::npos) << m;
    EXPECT_TRUE(gl()->pending_programs.empty());
    // A shader that does not compile fails its build, not the device.
    EXPECT_FALSE(gl()->device_lost.load());
    // Frame begin must still succeed, so the application can go on after a typing error in a
    // shader.
    EXPECT_TRUE(qri::gl_begin(gl()));
}

// The fragment shader declares nowhere() but never defines it. That is legal for a single compile,
// so the failure can only come at link time and takes the other error path.
TEST_F(Gl_Backend, FailedLinkIsReported) {
    ASSERT_TRUE(start());
    qri_test::Log_Capture log;
    qri::Technique_Program& tp = program_of(
        "#pragma QVX name unlinked\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX shader vertex\n"
        "void main() { gl_Position = vec4(0.0); }\n"
        "#pragma QVX shader fragment\n"
        "#pragma QVX output vec4 fs_color\n"
        "float nowhere();\n"
        "void main() { fs_color = vec4(nowhere()); }\n");
    EXPECT_EQ(build(tp), nullptr);
    EXPECT_TRUE(contains(log.errors(), "\nProgram validation failed for: unlinked ["));
    EXPECT_TRUE(gl()->pending_programs.empty());
}

// The shader reads only u_used, so the whole register of the three floats is inactive. The warning
// is given for each uniform and not for each register, with the old register number in brackets.
TEST_F(Gl_Backend, RegistersTheLinkerDroppedAreRetired) {
    ASSERT_TRUE(start());
    qri_test::Log_Capture log;
    qri::Program* p = build(program_of("#pragma QVX name unused\n"
                                       "#pragma QVX configuration general FOR_MAIN\n"
                                       "#pragma QVX uniform float u_a\n"
                                       "#pragma QVX uniform float u_b\n"
                                       "#pragma QVX uniform float u_c\n"
                                       "#pragma QVX uniform uint u_used\n"
                                       "#pragma QVX nopack u_used\n"
                                       "#pragma QVX buffer uint b_out\n"
                                       "#pragma QVX shader compute\n"
                                       "#pragma QVX local_size 1 1 1\n"
                                       "void main() { b_out = u_used; }\n"));
    ASSERT_NE(p, nullptr);
    // u_a, u_b and u_c share register 0; u_used has register 1 of its own.
    EXPECT_EQ(log.texts(core::Warning), (std::vector<std::string>{"Inactive uniform found in unused: u_a (0)",
                                                                  "Inactive uniform found in unused: u_b (0)",
                                                                  "Inactive uniform found in unused: u_c (0)"}));
    // A uniform without a live register is marked with -1, while u_used keeps its own. Code that
    // writes uniforms must test for -1 before it uses the number as an index.
    for (const qri::Uniform& u : p->uniforms) EXPECT_EQ(u.register_ == -1, u.name != "u_used") << u.name;
}

// Someone may still be waiting on the promise when a program goes away in the middle of its build.
// It must end as FAILED and not stay pending, or the wait would never finish.
TEST_F(Gl_Backend, DestroyingABuildInFlightFailsItsPromise) {
    ASSERT_TRUE(start());
    qri::Technique_Program& tp = program_of(packed_technique);
    qri::technique_program_evaluate(ctx.get(), tp);
    // Taken before the technique program is torn down, since the result is checked afterwards.
    qri::Promise promise = tp.pending_promise;
    ASSERT_NE(promise, nullptr);
    // The Initialize starts the compile and the Destroy in the same buffer ends the build.
    qri::technique_program_fini(tp);
    qri::execute(ctx.get());
    EXPECT_TRUE(gl()->pending_programs.empty());
    EXPECT_EQ(promise->load(), qri::FAILED);
    // A few more frames go by, so anything that still pointed to the ended build would have a
    // chance to show itself.
    for (int i = 0; i < 3; i++) qri::execute(ctx.get());
}

// ---- The program-binary cache ---------------------------------------------------------------------------------

TEST_F(Gl_Backend, SecondStartLoadsTheCachedBinary) {
    ASSERT_TRUE(start());
    if (gl()->program_binary_formats.empty()) GTEST_SKIP() << "the driver offers no program binary formats";
    const std::set<std::string> before = cache_entries();  // the debug items' programs
    // Start-up alone fills the cache with this many entries, so the tests find their own entry by
    // comparing the set before and after a build. The number has to change along with the debug
    // programs.
    EXPECT_EQ(before.size(), 24u);
    {
        qri_test::Log_Capture log;
        qri::Program* p = build(program_of(packed_technique));
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(contains(log.texts(core::Info), "Loaded cached program"));
    }
    // The second start must find the entry through the file and not through memory left over from
    // the first backend.
    stop();
    // The entry is in the archive on disk.
    ASSERT_TRUE(start());
    const std::vector<std::string> entries = added(before, cache_entries());
    ASSERT_EQ(entries.size(), 1u);
    const std::string entry_name = entries[0];

    // Opened after the second start, so messages about programs loaded during start-up stay out of
    // the exact comparison below.
    qri_test::Log_Capture log;
    qri::Program* p = build(program_of(packed_technique));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(log.texts(core::Info), std::vector<std::string>{"Loaded cached program: " + entry_name});
    EXPECT_TRUE(log.errors().empty());
    // A loaded binary must also bring back a usable register layout. Running the program proves
    // more than the log line does.
    check_packed(p);
}

// Covers a binary the driver refuses, as may happen after a driver update. The refusal must be
// logged, the program compiled from source, and the bad entry replaced so that the next start is
// quick again.
TEST_F(Gl_Backend, StaleCachedBinaryIsRebuiltFromSource) {
    ASSERT_TRUE(start());
    if (gl()->program_binary_formats.empty()) GTEST_SKIP() << "the driver offers no program binary formats";
    const std::set<std::string> before = cache_entries();
    ASSERT_NE(build(program_of(packed_technique)), nullptr);
    stop();
    ASSERT_TRUE(start());
    // Replace the entry by one with the same key whose binary the driver cannot take.
    const std::vector<std::string> entries = added(before, cache_entries());
    ASSERT_EQ(entries.size(), 1u);
    const std::string name = entries[0];
    qio::Mount* cache = gl()->cache_mount;
    cache->lock.lock();
    ASSERT_TRUE(cache->operations->remove(cache, name));
    cache->lock.unlock();
    const qri::u128 key = parse_key(name);
    // The entry's name is its key in hexadecimal. Turning the key back into text checks parse_key
    // and makes sure the forged entry will be found under the same name.
    ASSERT_EQ(qri::hex_u128(key), name);
    std::vector<u8> garbage(256, 0x5A);
    // Key and format are both ones the backend accepts, so the entry passes as genuine until the
    // driver looks at the bytes. That puts the refusal in the driver and not in the backend's own
    // reading of the entry.
    std::vector<u8> entry = qri::encode_cache_entry(gl()->program_binary_formats[0], garbage, key);
    ASSERT_TRUE(qio::write_entire_file("gl://" + name, entry));

    qri_test::Log_Capture log;
    qri::Program* p = build(program_of(packed_technique));
    ASSERT_NE(p, nullptr);
    // The refused binary is logged as a validation failure, yet build returns a program: the error
    // belongs to the first attempt only.
    EXPECT_TRUE(contains(log.errors(), "\nProgram validation failed for: packed ["));
    EXPECT_FALSE(contains(log.texts(core::Info), "Loaded cached program"));
    check_packed(p);
    // The fresh binary took the refused one's place: the next start loads it.
    stop();
    ASSERT_TRUE(start());
    qri_test::Log_Capture third;
    ASSERT_NE(build(program_of(packed_technique)), nullptr);
    // The name is unchanged, as the key is the same for the same program; only the content behind
    // it is new.
    EXPECT_EQ(third.texts(core::Info), std::vector<std::string>{"Loaded cached program: " + name});
    EXPECT_TRUE(third.errors().empty());
}

// The stream lives in its own block, so the file is written and closed before start-up tries to
// mount it.
TEST_F(Gl_Backend, DamagedCacheArchiveIsReplaced) {
    // An archive that is not one: the second mount, which may create, writes a fresh one.
    {
        std::ofstream damaged(folder + "/home/gl-cache.zip", std::ios::binary);
        damaged << "not a zip archive at all";
    }
    qri_test::Log_Capture log;
    ASSERT_TRUE(start());
    EXPECT_FALSE(contains(log.errors(), "Could not create GL cache"));
    ASSERT_NE(gl()->cache_mount, nullptr);
    // Returns instead of skipping, since the replacement of the archive has been checked by now
    // and only the part about storing programs needs binary formats.
    if (gl()->program_binary_formats.empty()) return;
    const std::set<std::string> before = cache_entries();
    ASSERT_NE(build(program_of(packed_technique)), nullptr);
    // One new entry shows that the fresh archive can be written to, and not merely mounted.
    EXPECT_EQ(added(before, cache_entries()).size(), 1u);
}

// A folder cannot be opened as an archive or overwritten by one, so both mounts fail. The backend
// reports it a single time, leaves the mount null and compiles from source. Code that uses the
// cache must therefore expect a null mount.
TEST_F(Gl_Backend, CacheThatCannotBeMadeIsSwitchedOff) {
    fs::create_directories(folder + "/home/gl-cache.zip");  // a folder where the archive belongs
    qri_test::Log_Capture log;
    ASSERT_TRUE(start());
    std::vector<std::string> errors = log.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Could not create GL cache, caching has been disabled."), 1);
    EXPECT_EQ(gl()->cache_mount, nullptr);
    EXPECT_NE(build(program_of(packed_technique)), nullptr);
    // The folder must still be there: failing to make a cache is no reason to delete what stands
    // in its place.
    EXPECT_TRUE(fs::is_directory(folder + "/home/gl-cache.zip"));
}

TEST_F(Gl_Backend, GraphicsDebuggerTurnsBinariesOff) {
    setenv("NSIGHT_LAUNCHED", "1", 1);
    qri_test::Log_Capture log;
    const bool ok = start();
    // Removed before the result is asserted. A failed ASSERT leaves the test at once, and the
    // variable would then change every later start in this process.
    unsetenv("NSIGHT_LAUNCHED");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(contains(log.texts(core::Info), "Running inside NSIGHT"));
    EXPECT_EQ(gl()->debugger, qri::GL_Debugger::NSIGHT);
    EXPECT_TRUE(gl()->program_binary_formats.empty());
}

// The history lists the commands of the latest frame for error reports. Frame begin empties it, so
// it cannot grow over a long run.
TEST_F(Gl_Backend, CommandHistoryHoldsOneFrame) {
    ASSERT_TRUE(start());
    qri::Timer* timer = qri::create_timer(ctx.get(), "history");
    qri::execute(ctx.get());
    ASSERT_FALSE(gl()->command_history.empty());
    EXPECT_EQ(gl()->command_history.back().kind, qri::Command_Kind::INITIALIZE);
    qri::execute(ctx.get());  // nothing recorded: frame begin emptied the list
    EXPECT_TRUE(gl()->command_history.empty());
    qri::destroy_timer(timer);
    // The destroy is only recorded by the call above; this frame carries it out while the context
    // is still alive.
    qri::execute(ctx.get());
}

// ---- GL objects -------------------------------------------------------------------------------------------------

// A record followed by the backend's block, as in a pool slot.
template <class Record, class Block>
struct Slot {
    // The record's size is rounded up to a multiple of 16 before the block is added, so a 40-byte
    // record puts its block at byte 48. The offset must agree with the one gl_block uses. All
    // bytes start as zero, which gives the block empty GL names.
    alignas(16) u8 bytes[(sizeof(Record) + 15) / 16 * 16 + sizeof(Block)] = {};
    // Declared after bytes, because members are initialised in that order and the record is built
    // inside them. The pointer refers to this very object, so a slot must not be copied or moved.
    Record* record = new (bytes) Record{};
    // Ends the record's lifetime only. GL objects named in the block stay alive unless do_destroy
    // has run before.
    ~Slot() { record->~Record(); }
    Block* block() { return qri::gl_block<Block>(record); }
};

// Asks by name, without binding the texture, so the bindings the backend keeps track of stay as
// they are.
GLint texture_parameter(GLuint t, GLenum name) {
    GLint v = 0;
    glGetTextureParameteriv(t, name, &v);
    return v;
}

std::string object_label(GLenum identifier, GLuint name) {
    char text[128] = {};
    GLsizei length = 0;
    glGetObjectLabel(identifier, name, sizeof text, &length, text);
    return std::string(text, static_cast<usize>(length));
}

// Sends each kind of texture through do_initialize and do_destroy directly, with no command buffer
// between, and asks the driver what came out. Only the RGBA_UNORM8 cases expect a second texture
// object that shows the same memory as sRGB.
TEST_F(Gl_Backend, TexturesGetStorageAndSrgbViews) {
    ASSERT_TRUE(start());
    qri::GL_Context* g = gl();
    qri::Label_Private label;
    label.content = "Heightmap";
    struct Case {
        qri::Texture_Kind kind;
        qri::Texture_Format format;
        GLint layers;  // of the sRGB view; 0 for none
        const qri::Label_Private* label;
    };
    const Case cases[] = {
        {qri::Texture_Kind::TEXTURE_2D, qri::Texture_Format::RGBA_UNORM8, 1, &label},
        {qri::Texture_Kind::TEXTURE_CM, qri::Texture_Format::RGBA_UNORM8, 6, nullptr},
        {qri::Texture_Kind::TEXTURE_2D, qri::Texture_Format::R_F32, 0, &label},
        {qri::Texture_Kind::TEXTURE_3D, qri::Texture_Format::RG_U16, 0, nullptr},
        {qri::Texture_Kind::TEXTURE_1D, qri::Texture_Format::RGBA_F16, 0, nullptr},
    };
    for (const Case& c : cases) {
        Slot<qri::Texture, qri::GL_Texture> slot;
        qri::Texture* t = slot.record;
        t->kind = c.kind;
        t->format = c.format;
        t->extent[0] = t->extent[1] = 16;
        t->extent[2] = c.kind == qri::Texture_Kind::TEXTURE_3D ? 4 : 1;
        t->level_count = 3;
        // The record's field is not const while the table is; the cast only bridges the two types.
        t->label = const_cast<qri::Label_Private*>(c.label);
        qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(t), nullptr, {}});
        const qri::GL_Texture& b = *slot.block();
        SCOPED_TRACE(static_cast<int>(c.format));
        ASSERT_TRUE(glIsTexture(b.name));
        EXPECT_EQ(t->handle, b.name);
        // This query is nonzero only for immutable storage, which texture views require. The
        // highest level is an index, so 3 levels give 2.
        EXPECT_EQ(texture_parameter(b.name, GL_TEXTURE_IMMUTABLE_LEVELS), 3);
        EXPECT_EQ(texture_parameter(b.name, GL_TEXTURE_MAX_LEVEL), 2);
        GLint internal = 0;
        glGetTextureLevelParameteriv(b.name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(static_cast<GLenum>(internal), qri::gl_format_info[static_cast<int>(c.format)].internal_format);
        EXPECT_EQ(object_label(GL_TEXTURE, b.name), c.label ? "Heightmap" : "");
        if (c.layers == 0) {
            EXPECT_EQ(b.view, 0u);
        } else {
            ASSERT_TRUE(glIsTexture(b.view));
            // The view spans all levels and, for a cube, all 6 faces. A view of fewer would leave
            // parts without an sRGB version.
            EXPECT_EQ(texture_parameter(b.view, GL_TEXTURE_VIEW_NUM_LEVELS), 3);
            EXPECT_EQ(texture_parameter(b.view, GL_TEXTURE_VIEW_NUM_LAYERS), c.layers);
            glGetTextureLevelParameteriv(b.view, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            EXPECT_EQ(internal, GL_SRGB8_ALPHA8);
        }
        // Copied out first, because b refers into the block and do_destroy may change it.
        const GLuint name = b.name, view = b.view;
        // Pretends the texture is bound to unit 3. Destroying it must clear that entry: GL can
        // hand the same name out again, and a stale entry would make the new texture look bound
        // already.
        g->bound_textures[3] = name;
        qri::do_destroy(g, qri::Command_Destroy{qri::Resource::of(t)});
        EXPECT_FALSE(glIsTexture(name));
        if (view) {
            EXPECT_FALSE(glIsTexture(view));
        }
        EXPECT_EQ(g->bound_textures[3], 0u);
    }
}

// The label is set on the record all the same, so the empty answer shows that the backend left it
// out and not that there was nothing to write.
TEST_F(Gl_Backend, WithoutDebugOutputNothingIsLabelled) {
    ASSERT_TRUE(start({}, false));
    EXPECT_FALSE(gl()->debug);
    EXPECT_FALSE(glIsEnabled(GL_DEBUG_OUTPUT));
    qri::Label_Private label;
    label.content = "Named";
    Slot<qri::Texture, qri::GL_Texture> slot;
    slot.record->kind = qri::Texture_Kind::TEXTURE_2D;
    slot.record->format = qri::Texture_Format::R_UNORM8;
    slot.record->extent[0] = slot.record->extent[1] = slot.record->extent[2] = 4;
    slot.record->level_count = 1;
    slot.record->label = &label;
    qri::do_initialize(gl(), qri::Command_Initialize{qri::Resource::of(slot.record), nullptr, {}});
    EXPECT_EQ(object_label(GL_TEXTURE, slot.block()->name), "");
    qri::do_destroy(gl(), qri::Command_Destroy{qri::Resource::of(slot.record)});
    // Programs still build without it.
    EXPECT_NE(build(program_of(packed_technique)), nullptr);
}

GLint attachment_object(GLuint framebuffer, GLenum attachment) {
    GLint v = 0;
    glGetNamedFramebufferAttachmentParameteriv(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &v);
    return v;
}

TEST_F(Gl_Backend, TargetsAttachTheirTextures) {
    ASSERT_TRUE(start());
    qri::GL_Context* g = gl();
    // Initialises a slot as an 8 by 8 texture with 2 levels. A depth set beforehand is kept, which
    // is how the volume gets its 8 slices while the others fall back to 1.
    auto texture = [&](Slot<qri::Texture, qri::GL_Texture>& s, qri::Texture_Kind kind, qri::Texture_Format f) {
        s.record->kind = kind;
        s.record->format = f;
        s.record->extent[0] = s.record->extent[1] = 8;
        if (s.record->extent[2] == 0) s.record->extent[2] = 1;
        s.record->level_count = 2;
        qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(s.record), nullptr, {}});
        return s.record;
    };
    Slot<qri::Texture, qri::GL_Texture> depth, color, volume;
    texture(depth, qri::Texture_Kind::TEXTURE_2D, qri::Texture_Format::D24_S8);
    texture(color, qri::Texture_Kind::TEXTURE_2D, qri::Texture_Format::RGBA_F16);
    volume.record->extent[2] = 8;
    texture(volume, qri::Texture_Kind::TEXTURE_3D, qri::Texture_Format::RGBA_F16);

    Slot<qri::Target, qri::GL_Target> target;
    // Depth and stencil name the same texture, so it must arrive at the combined attachment point.
    // GL can only answer the query for that point when both halves hold the same object.
    target.record->depth = target.record->stencil = depth.record;
    // The two colors differ in what they select: level 1 of a plain texture with no layer given,
    // and slice 4 of the volume at level 0. The level and layer queries below tell the two
    // settings apart.
    target.record->colors[0] = qri::Target_Attachment{color.record, 1, std::nullopt};
    target.record->colors[1] = qri::Target_Attachment{volume.record, 0, 4};
    target.record->color_count = 2;
    qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(target.record), nullptr, {}});
    const GLuint fb = target.block()->framebuffer;
    ASSERT_TRUE(glIsFramebuffer(fb));
    EXPECT_EQ(target.record->handle, fb);
    EXPECT_EQ(attachment_object(fb, GL_DEPTH_STENCIL_ATTACHMENT), static_cast<GLint>(depth.block()->name));
    EXPECT_EQ(attachment_object(fb, GL_COLOR_ATTACHMENT0), static_cast<GLint>(color.block()->name));
    GLint level = 0, layer = 0;
    glGetNamedFramebufferAttachmentParameteriv(fb, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    glGetNamedFramebufferAttachmentParameteriv(fb, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, &layer);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(layer, 4);
    // Marks the framebuffer as the current one, so that destroying it must reset the tracked name
    // to 0 before GL can reuse it.
    g->draw_framebuffer = fb;
    qri::do_destroy(g, qri::Command_Destroy{qri::Resource::of(target.record)});
    EXPECT_FALSE(glIsFramebuffer(fb));
    EXPECT_EQ(g->draw_framebuffer, 0u);

    // The swapchain target is the window's framebuffer; nothing is created for it.
    Slot<qri::Target, qri::GL_Target> swapchain;
    swapchain.record->ctx = ctx.get();
    qri::Target* saved = ctx->swapchain_target;
    // A target counts as the swapchain's because the context points to it. The real pointer is put
    // back straight after, so the context ends up with its own target.
    ctx->swapchain_target = swapchain.record;
    qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(swapchain.record), nullptr, {}});
    ctx->swapchain_target = saved;
    EXPECT_EQ(swapchain.block()->framebuffer, g->default_framebuffer);
    EXPECT_EQ(swapchain.record->handle, g->default_framebuffer);

    // Only the textures are left to destroy. The swapchain slot owns no GL object, as its
    // framebuffer belongs to the window.
    for (auto* s : {&depth, &color, &volume}) qri::do_destroy(g, qri::Command_Destroy{qri::Resource::of(s->record)});
}

GLint buffer_flags(GLuint buffer) {
    GLint v = 0;
    glGetNamedBufferParameteriv(buffer, GL_BUFFER_STORAGE_FLAGS, &v);
    return v;
}

// The storage flags of a heap depend on its role: the belt gets a lasting write mapping, the other
// two get none. A separate owner context decides which heap is the belt, so the running context's
// own belt heap is left alone.
TEST_F(Gl_Backend, HeapsGetTheirStorageAndOnlyTheBeltIsMapped) {
    ASSERT_TRUE(start());
    qri::GL_Context* g = gl();
    // The backend holds one pointer to the mapped belt, and it is in use. It is saved here and put
    // back at the end, or later frames would write their uploads through a null pointer.
    void* belt_memory = g->belt_memory;
    auto owner = std::make_unique<qri::Context>();
    Slot<qri::Heap, qri::GL_Heap> plain, host, belt;
    for (auto* s : {&plain, &host, &belt}) {
        s->record->ctx = owner.get();
        s->record->size = 4096;
    }
    host.record->flags = 4;
    owner->belt.heap = belt.record;
    // Set to null, so that a value found after the loop can only come from the belt heap made
    // here.
    g->belt_memory = nullptr;
    for (auto* s : {&plain, &host, &belt})
        qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(s->record), nullptr, {}});
    EXPECT_EQ(buffer_flags(plain.block()->buffer), GL_DYNAMIC_STORAGE_BIT);
    EXPECT_EQ(buffer_flags(host.block()->buffer), GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT);
    EXPECT_EQ(buffer_flags(belt.block()->buffer),
              GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT);
    ASSERT_NE(g->belt_memory, nullptr);
    // With a persistent and coherent mapping the CPU may write at any time without unmapping or
    // flushing, as long as the buffer lives.
    std::memset(g->belt_memory, 0x7F, 4096);  // writable through the mapping
    GLint mapped = 0;
    glGetNamedBufferParameteriv(plain.block()->buffer, GL_BUFFER_MAPPED, &mapped);
    EXPECT_EQ(mapped, GL_FALSE);
    for (auto* s : {&plain, &host, &belt}) {
        const GLuint buffer = s->block()->buffer;
        qri::do_destroy(g, qri::Command_Destroy{qri::Resource::of(s->record)});
        EXPECT_FALSE(glIsBuffer(buffer));
    }
    // The mapping ends with its buffer, so the pointer must be gone as well.
    EXPECT_EQ(g->belt_memory, nullptr);
    g->belt_memory = belt_memory;
}

// Follows a timer from creation through eight frames to its end. Results are read some frames late
// so the CPU need not wait for the GPU.
TEST_F(Gl_Backend, TimersSampleTheirSpans) {
    ASSERT_TRUE(start());
    qri::Timer* timer = qri::create_timer(ctx.get(), "span");
    ASSERT_NE(timer, nullptr);
    qri::execute(ctx.get());
    ASSERT_EQ(gl()->gl_timers.size(), 1u);
    qri::GL_Timer* t = gl()->gl_timers[0];
    EXPECT_EQ(t->timer, timer);
    // glIsQuery says no to a name that was only reserved, so the queries must exist as objects
    // before their first use.
    for (const qri::Timer_Query_Slot& s : t->slots) {
        EXPECT_TRUE(glIsQuery(s.begin_query));
        EXPECT_TRUE(glIsQuery(s.end_query));
    }
    // Frame 0 is read in frame 4 and frame 3 in frame 7, so eight frames give at least four
    // samples.
    for (int frame = 0; frame < 8; frame++) {
        // The result of the begin call is handed to the end call, so the two always agree on
        // whether a span was opened.
        bool begun = qri::profile_begin(ctx.get(), timer);
        qri::profile_end(ctx.get(), timer, begun);
        qri::execute(ctx.get());
    }
    // Each frame's pair is read when its slot comes round again, four frames later.
    EXPECT_GE(timer->history.size(), 4u);
    // Both lists hold the same samples, one by age and one by size, and must gain and lose them
    // together.
    EXPECT_EQ(timer->history.size(), timer->sorted_history.size());
    for (const qri::Timer_Sample& s : timer->history) EXPECT_GE(s.duration, 0.0);
    qri::destroy_timer(timer);
    qri::execute(ctx.get());
    EXPECT_TRUE(gl()->gl_timers.empty());
}

// Each buffer in the ring has the recorder's full size, and the ring is as long as the backend's
// setting says. The buffers can be mapped for reading only.
TEST_F(Gl_Backend, RecordersGetARingOfReadBuffers) {
    ASSERT_TRUE(start());
    qri::GL_Context* g = gl();
    Slot<qri::Recorder, qri::GL_Stream_Ring> recorder;
    recorder.record->size = 1024;
    qri::do_initialize(g, qri::Command_Initialize{qri::Resource::of(recorder.record), nullptr, {}});
    // A copy of the whole ring, so the names are still at hand after the destroy to check that
    // each buffer is gone.
    const qri::GL_Stream_Ring ring = *recorder.block();
    ASSERT_EQ(ring.count, g->recorder_pbo_count);
    for (i64 i = 0; i < ring.count; i++) {
        EXPECT_EQ(buffer_flags(ring.buffers[i]), GL_MAP_READ_BIT);
        GLint size = 0;
        glGetNamedBufferParameteriv(ring.buffers[i], GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, 1024);
    }
    qri::do_destroy(g, qri::Command_Destroy{qri::Resource::of(recorder.record)});
    for (i64 i = 0; i < ring.count; i++) EXPECT_FALSE(glIsBuffer(ring.buffers[i]));
}

// ---- Texture read-backs ----------------------------------------------------------------------------------------

TEST_F(Gl_Backend, ReadBacksCompleteWhenTheirFramesRunOut) {
    ASSERT_TRUE(start());
    qri::GL_Context* g = gl();
    Slot<qri::Texture, qri::GL_Texture> texture;
    texture.record->level_count = 2;
    // Level 1 lies at byte 64 of the texture and the transfer at byte 8 of the staging memory, so
    // its 16 bytes belong at 8 + 64 = 72 up to, but not including, 88. The transfer's size of 80
    // covers 64 + 16 exactly.
    texture.record->levels[1].offset = 64;
    texture.record->levels[1].size = 16;

    std::vector<u8> staging(128, 0);
    qri::Staging_Node node;
    node.data = staging.data();
    node.data_len = static_cast<i64>(staging.size());
    qri::Promise_Data state_ready{}, state_failed{};
    // The second transfer gets no node and so has nowhere to put its pixels.
    qri::Transfer transfer, empty;
    transfer.node = &node;
    transfer.offset = 8;
    transfer.size = 80;
    transfer.promise = &state_ready;
    empty.promise = &state_failed;

    std::vector<u8> pixels(16);
    // Values start at 1, so a byte that was never copied stays 0 and can be told apart.
    for (usize i = 0; i < pixels.size(); i++) pixels[i] = static_cast<u8>(i + 1);
    GLuint pack[2] = {};
    glCreateBuffers(2, pack);
    for (GLuint b : pack) glNamedBufferStorage(b, 16, pixels.data(), GL_MAP_READ_BIT);
    // Marks the first buffer as bound, to see that deleting it clears the tracked name too.
    g->bound_buffers[2] = pack[0];
    // The last field counts the frames still to wait. With 1, the first update only counts down
    // and the second copies the data; the 5 of the entry below does not delay its failure.
    g->pending_downloads.push_back({qri::Resource::of(texture.record), qri::Resource_Region::of(qri::Texture_Region{1}),
                                    &transfer, pack[0], 1});
    g->pending_downloads.push_back({qri::Resource::of(texture.record), qri::Resource_Region::of(qri::Texture_Region{1}),
                                    &empty, pack[1], 5});

    // The transfer without memory fails at once; the other is mapped by the second frame begin.
    qri::update_pending_downloads(g);
    EXPECT_EQ(state_failed.load(), qri::FAILED);
    EXPECT_EQ(state_ready.load(), qri::PENDING);
    ASSERT_EQ(g->pending_downloads.size(), 1u);
    qri::update_pending_downloads(g);
    EXPECT_EQ(state_ready.load(), qri::READY);
    EXPECT_TRUE(g->pending_downloads.empty());
    EXPECT_EQ(std::vector<u8>(staging.begin() + 72, staging.begin() + 88), pixels);
    // The bytes just before and after the range must still be 0, so the copy neither starts early
    // nor runs long.
    EXPECT_EQ(staging[71], 0);
    EXPECT_EQ(staging[88], 0);
    EXPECT_FALSE(glIsBuffer(pack[0]));
    EXPECT_FALSE(glIsBuffer(pack[1]));
    EXPECT_EQ(g->bound_buffers[2], 0u);
}

// ---- Debug output ---------------------------------------------------------------------------------------------

TEST_F(Gl_Backend, GlErrorsAreReportedInsideTheCallThatMadeThem) {
    open_window(false);
    ASSERT_TRUE(start());
    qri_test::Log_Capture log;
    glBindBuffer(GL_ARRAY_BUFFER, 987654);  // never made: an error in a core context
    // Reported synchronously: the message and the lost device are there when the call returns.
    EXPECT_TRUE(gl()->device_lost.load());
    // One faulty call gives one error; the command history goes out beside it at info level.
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(contains(log.texts(core::Info), "Most recent commands leading up to error:"));
    // Once the device is lost, both frame begin and present refuse to go on, so callers must check
    // their results.
    EXPECT_FALSE(qri::gl_begin(gl()));
    EXPECT_FALSE(qri::gl_present(gl()));
}

// ---- Zink ---------------------------------------------------------------------------------------------------------

TEST_F(Gl_Backend, ZinkFromTheWorkingDirectoryIsIgnored) {
    // A folder "zink" in the working directory with something named like the GL library.
    const fs::path cwd = fs::current_path();
    fs::create_directories(folder + "/cwd/zink");
    // The stream is a temporary, so the file is closed at the end of this statement and is
    // complete before start-up looks for it.
    std::ofstream(folder + "/cwd/zink/libGL.so.1") << "not a library";
    fs::current_path(folder + "/cwd");
    qri_test::Log_Capture log;
    const bool ok = start();
    // The old directory comes back before the assertion, which could leave the test and have the
    // remaining ones run in the wrong place.
    fs::current_path(cwd);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(contains(log.errors(), "Zink"));
    EXPECT_EQ(std::getenv("MESA_LOADER_DRIVER_OVERRIDE"), nullptr);
}

// A file with the right name but no library inside makes the backend try Zink and fail to load it.
// Start-up must report that and carry on with the default library.
TEST_F(Gl_Backend, FailedZinkFallsBackWithoutItsEnvironment) {
    fs::create_directories(folder + "/exe/zink/libGL.so.d");
    std::ofstream(folder + "/exe/zink/libGL.so.1") << "not a library";
    qri_test::Log_Capture log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(contains(log.errors(), "Could not initialize Zink: "));
    // Mesa reads both variables when it loads a driver. Left behind by the failed attempt, they
    // would steer the default library to Zink as well.
    EXPECT_EQ(std::getenv("LIBGL_DRIVERS_PATH"), nullptr);
    EXPECT_EQ(std::getenv("MESA_LOADER_DRIVER_OVERRIDE"), nullptr);
    // The default library took over: programs still build.
    EXPECT_NE(build(program_of(packed_technique)), nullptr);
}

// Calls the loader directly. Without a libGL.so.1 there is nothing to try, so this counts as Zink
// not being present: it returns false, logs nothing and sets no variable, unlike the broken
// library in the test before.
TEST_F(Gl_Backend, ZinkFolderWithoutALibraryChangesNothing) {
    fs::create_directories(folder + "/exe/zink/libGL.so.d");
    std::ofstream(folder + "/exe/zink/README") << "empty";
    qri_test::Log_Capture log;
    EXPECT_FALSE(qri::try_load_zink("exe://zink", folder + "/exe/zink"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(std::getenv("LIBGL_DRIVERS_PATH"), nullptr);
}

}  // namespace
