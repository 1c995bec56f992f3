// One compute step on the null backend: the uniform values a program receives (parameters by name with
// their units and types, the engine's fixed names, curve rows, the equalizer), sampler and image binding
// by name and suffix with their units, double-buffered textures, the shared and import textures, and
// the steps that must not count as run (an image level the texture does not have, a sampler left
// unbound) or that do not fit their node.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "engine_fixture.h"
#include "qri/context.h"
#include "qri/program.h"

namespace {

using namespace engine_test;
using relvyn::terrain::refresh_shader_execution_queue;
using relvyn::terrain::Refresh_Result;
using L = Shader_execution_mip_level;

struct Node_Engine_Params {
    nodes::Node node;
    f64 ratio = 50;
    f64 angle = 180;
    f64 distance = 1024;
    f64 plain = 2.5;
    bool flag = true;
    graph::Color_Rgb tint{{0.5, 0.5, 0.5}};
    graph::Color_Rgba tint_alpha{{0.5, 0.5, 0.5, 0.5}};
    // Stored with its fraction. The program must receive -2, cut toward zero; rounding down would
    // give -3.
    graph::Integer count{-2.7};
    // Cut to 1 and 3 for the program, where rounding to the nearest would give 2 and 3.
    graph::Min_Max_Int range{{1.9, 3.2}};
    graph::Min_Max_Float span{{0.25, 0.75}};
    f64 offset[3] = {1, 2, 3};
    nodes::MIP_Accuracy detail = nodes::MIP_Accuracy::_256m;
    nodes::Gradient_type kind = nodes::Gradient_type::Rainbow;
};
// The parameters registered in the test carry the names of these fields, and each uniform is u_
// followed by the same name. Renaming a field therefore means changing the record, the parameter
// and the declaration together.
CORE_RECORD(Node_Engine_Params, node, ratio, angle, distance, plain, flag, tint, tint_alpha, count, range, span, offset,
            detail, kind);

// Three groups: the node's parameters, names the engine fills itself, and textures. The order of
// the two samplers matters, since it decides their units, and u_curve_ID_2 asks for a curve beyond
// the two the node has.
constexpr std::string_view PARAMS_DECLARATIONS =
    "#pragma QVX uniform float u_ratio\n"
    "#pragma QVX uniform float u_angle\n"
    "#pragma QVX uniform float u_distance\n"
    "#pragma QVX uniform float u_plain\n"
    "#pragma QVX uniform bool u_flag\n"
    "#pragma QVX uniform vec3 u_tint\n"
    "#pragma QVX uniform vec4 u_tint_alpha\n"
    "#pragma QVX uniform int u_count\n"
    "#pragma QVX uniform ivec2 u_range\n"
    "#pragma QVX uniform vec2 u_span\n"
    "#pragma QVX uniform vec3 u_offset\n"
    "#pragma QVX uniform int u_detail\n"
    "#pragma QVX uniform int u_kind\n"
    "#pragma QVX uniform vec3 u_terrain_mip_size\n"
    "#pragma QVX uniform vec3 u_multi_inv_size\n"
    "#pragma QVX uniform ivec2 u_terrain_mip_isize\n"
    "#pragma QVX uniform ivec2 u_multi_mip_isize\n"
    "#pragma QVX uniform vec3 u_terrain_size_meters\n"
    "#pragma QVX uniform int u_max_mip_level\n"
    "#pragma QVX uniform int u_current_mip\n"
    "#pragma QVX uniform float u_current_weight\n"
    "#pragma QVX uniform mat4x4 u_frequencies_mat\n"
    "#pragma QVX uniform int u_curve_ID_1\n"
    "#pragma QVX uniform int u_curve_ID_2\n"
    "#pragma QVX uniform bool u_new_mip\n"
    "#pragma QVX uniform float u_water_level\n"
    "#pragma QVX uniform float u_time\n"
    "#pragma QVX uniform float u_mip_percentage\n"
    "#pragma QVX uniform float u_iteration_percentage\n"
    "#pragma QVX uniform float u_iteration_progression\n"
    "#pragma QVX uniform sampler2D(r_f32) u_input_main\n"
    "#pragma QVX uniform sampler2D(rgba_f32) u_gradients\n"
    "#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR\n";

// Lets a test run the steps of a single node directly and then read what arrived: the dispatch
// from the recorded commands and the uniform values from the program's own registers.
class EngineStep : public Engine_Test {
protected:
    // Programs built, the node's textures made, its queue ready to run its first step.
    void prepare(nodes::Node& n) {
        // Builds complete only when a frame is executed, so loading and executing alternate until
        // all programs are ready, at most four times. The lines printed on the way are dropped.
        for (int i = 0; i < 4; ++i) {
            relvyn::terrain::Load_Shaders_Result r;
            stdout_lines([&] { r = relvyn::terrain::load_shaders(&tc); });
            if (r.outcome == relvyn::terrain::Shaders_Outcome::ready) break;
            qri::execute(&qri_ctx);
        }
        qri::execute(&qri_ctx);
        (void)n;
    }

    // Goes straight to the node's queue without loading shaders, so the programs must have been
    // made ready by prepare or by earlier frames.
    Refresh_Result step(nodes::Node& n, std::vector<std::string>* lines = nullptr) {
        Refresh_Result r;
        std::vector<std::string> out = stdout_lines([&] { r = refresh_shader_execution_queue(&n, &tc); });
        if (lines) *lines = out;
        return r;
    }

    const qri::Command_Dispatch* last_dispatch() {
        // Stays null when no dispatch was recorded, which is how the tests of refused steps see
        // that nothing ran. The pointer leads into the recorded commands, so it is read before the
        // next qri::execute.
        const qri::Command_Dispatch* d = nullptr;
        for (qri::Command_Header* h : records())
            if (h->kind == qri::Command_Kind::DISPATCH) d = qri::payload_as<qri::Command_Dispatch>(h);
        return d;
    }

    static const qri::Uniform& uniform(const qri::Program* p, std::string_view name) {
        for (const qri::Uniform& u : p->uniforms)
            if (u.name == name) return u;
        // A wrong name is reported without ending the test. The static default gives the caller
        // something valid to refer to after this function returns.
        ADD_FAILURE() << "no uniform " << name;
        static const qri::Uniform none;
        return none;
    }
    // The uniform's 32-bit words as the program stores them.
    static std::vector<u32> words(const qri::Program* p, std::string_view name, usize n) {
        const qri::Uniform& u = uniform(p, name);
        std::vector<u32> out(n);
        // A uniform without a register reads as zeros.
        if (u.register_ < 0) return out;
        // These kinds are read from the start of their register, while smaller ones share a
        // register and lie at u.offset, which counts bits: an offset of 64 means word 2, so 8
        // bytes into the data.
        const bool wide = u.properties.kind == qri::Value_Kind::VEC4 || u.properties.kind == qri::Value_Kind::IVEC4 ||
                          u.properties.kind == qri::Value_Kind::MAT4X4;
        std::memcpy(out.data(), p->registers[(usize)u.register_].data + 4 * (wide ? 0 : u.offset / 32), 4 * n);
        return out;
    }
    static std::vector<f32> floats(const qri::Program* p, std::string_view name, usize n) {
        std::vector<f32> out;
        // The registers hold raw bits, so the word is reinterpreted and not converted; ints does
        // the same for signed values.
        for (u32 w : words(p, name, n)) out.push_back(std::bit_cast<f32>(w));
        return out;
    }
    static std::vector<i32> ints(const qri::Program* p, std::string_view name, usize n) {
        std::vector<i32> out;
        for (u32 w : words(p, name, n)) out.push_back(std::bit_cast<i32>(w));
        return out;
    }
    static bool bit(const qri::Program* p, std::string_view name) {
        const qri::Uniform& u = uniform(p, name);
        // A bool takes a single bit. At offset 37, words() returns word 1 (37 / 32) and the shift
        // by 5 (37 % 32) brings the bit down.
        return (words(p, name, 1)[0] >> (u.offset % 32)) & 1;
    }
};

TEST_F(EngineStep, UniformValuesOfAStep) {
    start(2048);
    // A height that differs from the width lets the expectations tell the z components from x and
    // y.
    tc.work_resolution[2] = 512;  // 2048 x 2048 x 512
    tc.water_level = 0.25;
    install_technique(&qri_ctx, compute_technique("engine_params", PARAMS_DECLARATIONS));
    nodes::Node_Info info;
    info.base.label = "Engine Params";
    using graph::Parameter_Default;
    // The defaults repeat the initial values of the record's fields. The last argument is the
    // unit, and it decides the conversion: percent, degrees and meters are scaled, while a unit
    // such as Hz leaves the value alone.
    info.parameters = {
        param("ratio", Parameter_Default::of(50.0), 0, 100, "%"),
        param("angle", Parameter_Default::of(180.0), -360, 360, "\xC2\xB0"),
        param("distance", Parameter_Default::of(1024.0), 0, 10000, "meters"),
        param("plain", Parameter_Default::of(2.5), 0, 10, "Hz"),
        param("flag", Parameter_Default::of(true), 0, 1),
        param("tint", Parameter_Default::of(graph::Color_Rgb{{0.5, 0.5, 0.5}}), 0, 1),
        param("tint_alpha", Parameter_Default::of(graph::Color_Rgba{{0.5, 0.5, 0.5, 0.5}}), 0, 1),
        param("count", Parameter_Default::of(graph::Integer{-2.7}), -10, 10),
        param("range", Parameter_Default::of(graph::Min_Max_Int{{1.9, 3.2}}), 0, 10),
        param("span", Parameter_Default::of(graph::Min_Max_Float{{0.25, 0.75}}), 0, 1, "%"),
        param("offset", Parameter_Default::of(std::array<f64, 3>{1, 2, 3}), -10, 10),
        param("detail", Parameter_Default::of(nodes::MIP_Accuracy::_256m), 0, 16),
        param("kind", Parameter_Default::of(nodes::Gradient_type::Rainbow), 0, 2),
    };
    info.input_pins = {heightmap_pin("Heightmap", "input_main")};
    info.output_pins = {heightmap_pin("Heightmap", "output_main", true)};
    // Both ends of the level range are the node's own limit, so a single level runs, once for each
    // iteration.
    info.shaders = {shader(ShaderStage::Main, "engine_params", L::Node_Limit, L::Node_Limit)};
    info.curves = {{"First"}, {"Second"}};
    register_type<Node_Engine_Params>(std::move(info));
    auto* n = add<Node_Engine_Params>();
    // Registering the type and adding the node must raise no assertion. The message is evaluated
    // only on failure, so an empty list is not indexed.
    ASSERT_TRUE(assertions().empty()) << assertions()[0];
    n->node.mip_limit = nodes::MIP_Accuracy::_8m;  // level 3
    // Five different values, so the weight and the matrix below show exactly which entry landed
    // where.
    n->node.equalizer.values = {0.1, 0.2, 0.3, 0.4, 0.5};
    n->node.iterations_count = 4;

    // Two frames build the program; the row of an index the node has no curve for keeps its value.
    frame(id_of(n));
    frame(id_of(n));
    const qri::Program* p = n->node.all_shaders_data[ShaderStage::Main].shaders[0].shader_program;
    ASSERT_NE(p, nullptr);
    const qri::Uniform& row2 = uniform(p, "u_curve_ID_2");
    ASSERT_GE(row2.register_, 0);
    const i32 untouched = 77;
    // The marker is written straight into the program's storage, after the program exists and
    // before the frame that runs the steps. If a step wrote this uniform at all, 77 would be gone.
    std::memcpy(p->registers[(usize)row2.register_].data + 4 * (row2.offset / 32), &untouched, 4);

    frame(id_of(n), 0, true);
    const qri::Command_Dispatch* d = last_dispatch();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(n->node.shaders_execution_queue.size(), 4u);  // four iterations at level 3
    for (const nodes::ShaderExecutionData& s : n->node.shaders_execution_queue) EXPECT_EQ(s.mip, 3u);

    // Parameters: units and types.
    EXPECT_EQ(floats(p, "u_ratio", 1)[0], 0.5f);
    // 180 degrees become pi radians.
    EXPECT_NEAR(floats(p, "u_angle", 1)[0], 3.1415927f, 1e-6);
    // 1024 meters are half of the terrain's 2048.
    EXPECT_EQ(floats(p, "u_distance", 1)[0], 0.5f);
    EXPECT_EQ(floats(p, "u_plain", 1)[0], 2.5f);
    EXPECT_TRUE(bit(p, "u_flag"));
    // Colours are raised to the power 2.2: 0.5 becomes about 0.2176. The alpha checked below stays
    // at 0.5.
    for (f32 c : floats(p, "u_tint", 3)) EXPECT_NEAR(c, 0.2176f, 1e-4);
    const std::vector<f32> rgba = floats(p, "u_tint_alpha", 4);
    EXPECT_NEAR(rgba[0], 0.2176f, 1e-4);
    EXPECT_EQ(rgba[3], 0.5f);
    EXPECT_EQ(ints(p, "u_count", 1)[0], -2);
    EXPECT_EQ(ints(p, "u_range", 2), (std::vector<i32>{1, 3}));
    // The percent unit applies to both ends of a span: 0.25 / 100 and 0.75 / 100.
    EXPECT_EQ(floats(p, "u_span", 2), (std::vector<f32>{0.0025f, 0.0075f}));
    EXPECT_EQ(floats(p, "u_offset", 3), (std::vector<f32>{1, 2, 3}));
    EXPECT_EQ(ints(p, "u_detail", 1)[0], 8);  // 256 m at 1 m per texel
    EXPECT_EQ(ints(p, "u_kind", 1)[0], 2);

    // Fixed names at mip 3 of a 2048 x 2048 x 512 terrain.
    EXPECT_EQ(floats(p, "u_terrain_mip_size", 3), (std::vector<f32>{256, 256, 64}));
    // Despite the level being 3, the inverse size is that of the full resolution.
    EXPECT_EQ(floats(p, "u_multi_inv_size", 3), (std::vector<f32>{1.0f / 2048, 1.0f / 2048, 1.0f / 512}));
    EXPECT_EQ(ints(p, "u_terrain_mip_isize", 2), (std::vector<i32>{256, 256}));
    EXPECT_EQ(ints(p, "u_multi_mip_isize", 2), (std::vector<i32>{256, 256}));
    EXPECT_EQ(floats(p, "u_terrain_size_meters", 3), (std::vector<f32>{2048, 2048, 2048}));
    // 2048 is 2 to the power 11, so level 11 is the one with a single texel across.
    EXPECT_EQ(ints(p, "u_max_mip_level", 1)[0], 11);
    EXPECT_EQ(ints(p, "u_current_mip", 1)[0], 3);
    EXPECT_EQ(floats(p, "u_current_weight", 1)[0], 0.2f);  // values[5 - 1 - 3]
    // Value i at position 4 (i mod 4) + i div 4.
    std::vector<f32> expected_mat(16, 0.0f);
    // For example value 1 goes to 4 * 1 + 0 = 4, and value 4 wraps round to 4 * 0 + 1 = 1.
    expected_mat[0] = 0.1f, expected_mat[4] = 0.2f, expected_mat[8] = 0.3f, expected_mat[12] = 0.4f, expected_mat[1] = 0.5f;
    EXPECT_EQ(floats(p, "u_frequencies_mat", 16), expected_mat);
    // The number in the name counts from 0, so ID_1 is the node's second curve.
    EXPECT_EQ(ints(p, "u_curve_ID_1", 1)[0], n->node.curves[1].uid);
    EXPECT_EQ(n->node.curves[1].uid, 1);
    EXPECT_EQ(ints(p, "u_curve_ID_2", 1)[0], untouched);
    EXPECT_TRUE(bit(p, "u_new_mip"));
    EXPECT_EQ(floats(p, "u_water_level", 1)[0], 0.25f);
    EXPECT_EQ(floats(p, "u_mip_percentage", 1)[0], 1.0f);
    // The share of one iteration, 1 / 4, whereas the progression below is the index of the
    // iteration over the count, 3 / 4.
    EXPECT_EQ(floats(p, "u_iteration_percentage", 1)[0], 0.25f);
    EXPECT_EQ(floats(p, "u_iteration_progression", 1)[0], 0.75f);  // the last of four iterations
    // Seconds since the program started, in full precision: far below the epoch's 1.7e9.
    const f32 time = floats(p, "u_time", 1)[0];
    // A 32-bit float near 1.7e9 can only move in steps of 128, so seconds since the epoch would
    // seem to stand still for two minutes at a time.
    EXPECT_GE(time, 0.0f);
    EXPECT_LT(time, 3600.0f);

    // Samplers in declaration order take units 0 and 1; the image unit 0 at level 3 of its texture.
    EXPECT_EQ(ints(p, "u_input_main", 1)[0], 0);
    EXPECT_EQ(ints(p, "u_gradients", 1)[0], 1);
    EXPECT_EQ(ints(p, "u_output_main_LCUR", 1)[0], 0);
    ASSERT_EQ(d->texture_count, 2);
    // The input pin is not connected, so the default black heightmap is bound in its place.
    EXPECT_EQ(d->textures[0].texture,
              tc.default_textures[(usize)nodes::Texture_Type::Heightmap][(usize)nodes::Default_Texture::Black]);
    EXPECT_EQ(d->textures[1].texture, tc.gradient_texture);
    EXPECT_EQ(d->textures[1].sampler.wrap_s, 2u);  // clamp to edge
    EXPECT_EQ(d->textures[1].sampler.mip_filter, 0u);
    EXPECT_EQ(d->textures[0].sampler.mip_filter, 2u);  // a node's float texture: linear between levels
    ASSERT_EQ(d->image_count, 1);
    EXPECT_EQ(d->images[0].texture, slot(&n->node, "output_main")->texture[0]);
    EXPECT_EQ(d->images[0].level, 3u);
    // 256 texels at level 3 in groups of 8 make 32 groups along each axis.
    EXPECT_EQ(d->groups[0], 32u);
    EXPECT_EQ(d->groups[1], 32u);
    EXPECT_EQ(d->groups[2], 1u);
    // Counts all four iterations of the frame: 4 * 1024 groups * 64 invocations = 262144.
    EXPECT_EQ(tc.invocation_count, 4 * 32 * 32 * 8 * 8);

    // The same values again change no register.
    qri::execute(&qri_ctx);
    qri::Program* writable = const_cast<qri::Program*>(p);
    // One bit stands for each register, 64 to a word. Both words are cleared just before the step,
    // so the bits found afterwards are that step's own writes.
    writable->dirty_registers[0] = writable->dirty_registers[1] = 0;
    // Index 0 points into the queue that already exists, where -1 would have it built anew.
    n->node.shaders_current_queue_index = 0;  // run the step once more
    step(n->node);
    const qri::Uniform& time_uniform = uniform(p, "u_time");
    u64 changed[2] = {p->dirty_registers[0], p->dirty_registers[1]};
    // Register 70, for example, would be bit 6 of the second word.
    changed[time_uniform.register_ / 64] &= ~(u64{1} << (time_uniform.register_ % 64));  // time moves on
    EXPECT_EQ(changed[0], 0u);
    EXPECT_EQ(changed[1], 0u);
}

// The items of a Level_Items step: the test node's `amount`.
u64 engine_filter_items(const nodes::Node& node) {
    // The cast drops const only for node_as, and nothing is written. The amount must not be
    // negative, because converting a negative f64 to u64 is undefined.
    return (u64)graph::node_as<Node_Engine_Filter>(const_cast<graph::Node*>(&node.node))->amount;
}

TEST_F(EngineStep, ADispatchCoversTheExtentItsShaderDeclares) {
    // Level 2 of a 256-texel terrain is 64 x 64 texels. The step binds a full-size store (256 x 256,
    // 32 x 32 groups of 8 x 8) besides the level of its output.
    start(256);
    // The store is declared first and so becomes image 0, with the output's level as image 1. A
    // dispatch sized by its images follows the larger store, which is what sets the first case
    // apart from the others.
    install_technique(&qri_ctx, compute_technique("engine_extent",
                                                  "#pragma QVX uniform image2D(rgba_f32:rw) u_store\n"
                                                  "#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR\n"));
    nodes::Node_Info info;
    info.input_pins = {heightmap_pin("Heightmap", "input_main")};
    info.output_pins = {heightmap_pin("Heightmap", "output_main", true)};
    info.textures = {{nodes::Texture_Type::FourFloat, Texture_Allocation::Temporary, "store", Texture_Scaling::Identical,
                      false, false}};
    info.shaders = {shader(ShaderStage::Main, "engine_extent", L::Node_Limit, L::Node_Limit)};
    register_type<Node_Engine_Filter>(std::move(info));
    auto* n = add<Node_Engine_Filter>();
    n->node.mip_limit = nodes::MIP_Accuracy::_4m;  // level 2 at 1 m per texel
    n->node.iterations_count = 1;
    // These frames get the program built, so the loop below can call step() directly.
    frame(id_of(n));
    frame(id_of(n));

    using E = nodes::Dispatch_Extent;
    struct Case {
        E extent;
        f64 items;
        std::array<u32, 2> groups;
    };
    // Level_Items rounds up twice. 513 items in rows of 64 need 9 rows, and 9 rows in groups of 8
    // need 2 groups; 100 items need 2 rows and so 1 group. The width stays that of the level, 64 /
    // 8 = 8 groups.
    const Case cases[] = {
        {E::Bound_Images, 0, {32, 32}},  // the largest image bound: the store
        {E::Level, 0, {8, 8}},
        {E::Level_Pairs, 0, {4, 8}},         // 32 x 64 invocations, one per two texels
        {E::Level_Items, 100, {8, 1}},       // the first 100 items: two rows of 64
        {E::Level_Items, 513, {8, 2}},       // nine rows
        {E::Level_Items, 1e9, {8, 8}},       // never more rows than the level has
        {E::Level_Items, 0, {8, 0}},         // nothing to work on: no group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.extent) << " " << c.items);
        // The extent is changed on the live node's shader, so one type and one built program serve
        // all cases.
        nodes::ShaderData& data = n->node.all_shaders_data[ShaderStage::Main].shaders[0];
        data.shader_dispatch = c.extent;
        // The callback is set for Level_Items alone and reset to null for the rest, so no case
        // inherits it from the one before.
        data.shader_dispatch_items = c.extent == E::Level_Items ? engine_filter_items : nullptr;
        n->amount = c.items;
        n->node.shaders_current_queue_index = -1;  // the queue is built anew: one step at level 2
        // Reset so that the total checked below is this case's alone.
        tc.invocation_count = 0;
        ASSERT_TRUE(step(n->node).ok);
        ASSERT_EQ(n->node.shaders_execution_queue.size(), 1u);
        EXPECT_EQ(n->node.shaders_execution_queue[0].mip, 2u);
        const qri::Command_Dispatch* d = last_dispatch();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->groups[0], c.groups[0]);
        EXPECT_EQ(d->groups[1], c.groups[1]);
        EXPECT_EQ(d->groups[2], 1u);
        // With 0 items this is 8 * 0 * 64 = 0: the step still succeeds and records its dispatch,
        // but with no group in y.
        EXPECT_EQ(tc.invocation_count, i64(c.groups[0]) * c.groups[1] * 64);
        ASSERT_EQ(d->image_count, 2);
        EXPECT_EQ(d->images[1].level, 2u);
        qri::execute(&qri_ctx);
    }
}

class EngineBinding : public EngineStep {
protected:
    // A node with a double-buffered temporary "pair", a mipmapped 64 x 64 output and an input, whose
    // one shader runs the technique "engine_bind" at level 0.
    Node_Engine_Filter* bind_node(std::string_view declarations) {
        // The technique has to be installed before prepare looks it up; otherwise the programs
        // would not become ready.
        install_technique(&qri_ctx, compute_technique("engine_bind", declarations));
        nodes::Node_Info info;
        info.base.label = "Engine Bind";
        info.input_pins = {heightmap_pin("Heightmap", "input_main")};
        info.output_pins = {heightmap_pin("Heightmap", "output_main", true)};
        info.textures = {{nodes::Texture_Type::OneFloat, Texture_Allocation::Temporary, "pair", Texture_Scaling::Identical,
                          true, false}};
        info.shaders = {shader(ShaderStage::Main, "engine_bind")};
        register_type<Node_Engine_Filter>(std::move(info));
        auto* n = add<Node_Engine_Filter>();
        prepare(n->node);
        return n;
    }

    // The technique's text changes: the node looks its program up again.
    void rebind(Node_Engine_Filter* n, std::string_view declarations) {
        install_technique(&qri_ctx, compute_technique("engine_bind", declarations));
        // Without this the node would keep the program of the earlier text. The index of -1 makes
        // its queue be built anew as well.
        n->node.shaders_initialized = false;
        n->node.shaders_current_queue_index = -1;
        prepare(n->node);
        // Cleared last, so that a test sees only the assertions raised by its own step.
        assertions().clear();
    }
};

TEST_F(EngineBinding, DoubleBuffersBindTheBufferReadAndTheBufferWritten) {
    start();
    auto* n = bind_node("#pragma QVX uniform sampler2D(r_f32) u_pair_1\n"
                        "#pragma QVX uniform sampler2D(r_f32) u_pair_2\n"
                        "#pragma QVX uniform image2D(r_f32:w) u_pair\n");
    Texture_Data* pair = const_cast<Texture_Data*>(slot(&n->node, "pair"));
    // The second pass depends on the first: the exchange made at the end of pass 0 is what makes
    // buffer 1 the one read in pass 1.
    for (i64 current : {0, 1}) {
        SCOPED_TRACE(current);
        // The first pass has the queue built; the second repeats the step of that same queue.
        n->node.shaders_current_queue_index = current == 0 ? -1 : 0;
        ASSERT_EQ(pair->currentTexture, current);
        const Refresh_Result r = step(n->node);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.finished);
        const qri::Command_Dispatch* d = last_dispatch();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->texture_count, 2);
        EXPECT_EQ(d->textures[0].texture, pair->texture[(usize)current]);      // "_1": the buffer read
        EXPECT_EQ(d->textures[1].texture, pair->texture[(usize)(1 - current)]);  // "_2": the other one
        ASSERT_EQ(d->image_count, 1);
        // The base name writes the buffer that is not read, whichever that is.
        EXPECT_EQ(d->images[0].texture, pair->texture[(usize)(1 - current)]);
        // Written as an image by a swapping step: the buffers are exchanged afterwards.
        EXPECT_EQ(pair->currentTexture, 1 - current);
        EXPECT_EQ(pair->currentOutTexture, 1 - current);
        EXPECT_FALSE(pair->need_to_swap);
        qri::execute(&qri_ctx);
    }

    // Only sampled, a double buffer is not exchanged.
    rebind(n, "#pragma QVX uniform sampler2D(r_f32) u_pair_1\n#pragma QVX uniform image2D(r_f32:w) u_output_main\n");
    // Two exchanges have brought the pair back to buffer 0. This step samples it and writes only
    // output_main, so it must still be 0 afterwards.
    ASSERT_TRUE(step(n->node).ok);
    EXPECT_EQ(pair->currentTexture, 0);
}

TEST_F(EngineBinding, StepsThatMustNotCountAsRunKeepTheirPlace) {
    start();
    auto* n = bind_node("#pragma QVX uniform image2D(r_f32:w) u_output_main\n");
    struct Case {
        std::string declarations;
        std::vector<std::string> lines;
    };
    // In the first case level 0 minus 1 wraps round in 32 unsigned bits, which is why the message
    // names level 4294967295. In the second, 64 is 2 to the power 6, so the chain has seven levels
    // and ends at 6.
    const Case cases[] = {
        // One level finer than level 0.
        {"#pragma QVX uniform image2D(r_f32:w) u_output_main_LM1\n",
         {"Trying to access non existing mip level 4294967295 on texture output_main", "Is not ready",
          "Cannot update shader !!! "}},
        // Levels 0 to 6 of a 64 x 64 chain: level 7 is not there.
        {"#pragma QVX uniform image2D(r_f32:w) u_output_main_L07\n",
         {"Trying to access non existing mip level 7 on texture output_main", "Is not ready", "Cannot update shader !!! "}},
        // No import on this node type: the sampler stays unbound.
        {"#pragma QVX uniform sampler2D(rgba_f32) u_import\n#pragma QVX uniform image2D(r_f32:w) u_output_main\n",
         {"Textures array : 0  , sampler_count :  1", "Is not ready", "Cannot update shader !!! "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        rebind(n, c.declarations);
        // Starts a new frame, so a dispatch found after the step could only come from that step.
        qri::execute(&qri_ctx);
        tc.dispatch_count = tc.invocation_count = 0;
        std::vector<std::string> lines;
        const Refresh_Result r = step(n->node, &lines);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(lines, c.lines);
        // The index still points at the refused step. Moving on would leave the level without its
        // result while the node went on as if it had run.
        EXPECT_EQ(n->node.shaders_current_queue_index, 0);  // tried again next time
        EXPECT_EQ(last_dispatch(), nullptr);
        EXPECT_EQ(tc.dispatch_count, 0);
        EXPECT_EQ(tc.invocation_count, 0);
        // The refused step wrote nothing, so the output must not be marked for an exchange.
        EXPECT_FALSE(slot(&n->node, "output_main")->need_to_swap);
    }
}

TEST_F(EngineBinding, NamesTheNodeDoesNotHaveAreDescriptorFaults) {
    start();
    auto* n = bind_node("#pragma QVX uniform image2D(r_f32:w) u_output_main\n");
    struct Case {
        std::string declarations;
        std::string assertion;
        std::vector<std::string> lines;
    };
    // A missing texture or image also leaves a count line, because fewer were bound than the
    // program declares. A missing plain uniform gives the assertion alone.
    const Case cases[] = {
        {"#pragma QVX uniform sampler2D(r_f32) u_nothing\n",
         "Fatal node/shader error: texture 'nothing' cannot be found in shader 'engine_bind' in node 'Engine Bind'",
         {"Textures array : 0  , sampler_count :  1"}},
        {"#pragma QVX uniform image2D(r_f32:w) u_nothing_LCUR\n",
         "Fatal node/shader error: image 'nothing' cannot be found in shader engine_bind in node 'Engine Bind'",
         {"Can't find out texture nothing", "Images array : 0  , image_count :  1"}},
        {"#pragma QVX uniform float u_nothing\n",
         "Fatal node/shader error: uniform 'nothing' cannot be found in shader engine_bind in node 'Engine Bind'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        rebind(n, c.declarations);
        std::vector<std::string> lines;
        EXPECT_FALSE(step(n->node, &lines).ok);
        // Exactly one assertion: rebind emptied the list just before the step.
        EXPECT_EQ(assertions(), std::vector<std::string>{c.assertion});
        ASSERT_FALSE(lines.empty());
        // Drops the two closing lines that every failing step here prints, so the table holds only
        // what differs; for the plain uniform nothing remains.
        lines.resize(lines.size() - 2);  // "Is not ready", "Cannot update shader !!! "
        EXPECT_EQ(lines, c.lines);
    }
}

// A second import type beside the height import, for the sampler settings that differ between
// them. The context starts null and is filled in by the engine during a frame.
struct Node_Import_Texture {
    nodes::Node node;
    relvyn::terrain::Import_Context* import_context = nullptr;
};
CORE_RECORD(Node_Import_Texture, node, import_context);

TEST_F(EngineBinding, ImportNodesReadTheirImportAndTheModelTarget) {
    start();
    // The first three names match no pin or texture of the node: the engine supplies them itself.
    install_technique(&qri_ctx, compute_technique("engine_import",
                                                  "#pragma QVX uniform sampler2D(rgba_f32) u_import\n"
                                                  "#pragma QVX uniform sampler2D(rgba_f32) u_rt_color\n"
                                                  "#pragma QVX uniform sampler2D(d32f) u_rt_depth\n"
                                                  "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"));
    nodes::Node_Info info;
    info.output_pins = {heightmap_pin("Heightmap", "output_main")};
    info.shaders = {shader(ShaderStage::Main, "engine_import")};
    // Copied and not moved, since the same description registers the next type too.
    register_type<Node_Import_Height_Texture>(info);
    register_type<Node_Import_Texture>(info);
    auto* height = add<Node_Import_Height_Texture>();
    auto* color = add<Node_Import_Texture>();

    frame(id_of(height));  // import state given; programs building
    ASSERT_NE(height->import_context, nullptr);
    // Only the height node is viewed, yet the other import node has been given its state in the
    // same frame.
    ASSERT_NE(color->import_context, nullptr);
    frame(id_of(height));
    frame(id_of(height), 0, true);
    const qri::Command_Dispatch* d = last_dispatch();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->texture_count, 3);
    // Both contexts exist by now but hold no texture, so the sampler gets the shared fallback and
    // the step can still run.
    EXPECT_EQ(d->textures[0].texture, tc.import_fallback_texture);  // nothing imported yet
    EXPECT_NE(tc.import_fallback_texture, nullptr);
    EXPECT_EQ(d->textures[0].sampler.wrap_s, 2u);
    EXPECT_EQ(d->textures[1].texture, tc.dummy_color);
    EXPECT_EQ(d->textures[2].texture, tc.dummy_depth);
    qri::execute(&qri_ctx);

    // Once imported, its own texture; the colour import repeats at the edges.
    height->import_context->texture = tc.renderHDR[0];
    color->import_context->texture = tc.bloom[0];
    // Runs the existing step again, so the new texture is picked up when the step binds and needs
    // no new queue.
    height->node.shaders_current_queue_index = 0;
    step(height->node);
    ASSERT_NE(last_dispatch(), nullptr);
    EXPECT_EQ(last_dispatch()->textures[0].texture, tc.renderHDR[0]);
    qri::execute(&qri_ctx);
    frame(id_of(color));
    frame(id_of(color), 0, true);
    d = last_dispatch();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textures[0].texture, tc.bloom[0]);
    // Here 0 means repeat, against the 2, clamp to edge, that the height import was bound with
    // above.
    EXPECT_EQ(d->textures[0].sampler.wrap_s, 0u);
    EXPECT_EQ(d->textures[0].sampler.wrap_t, 0u);
    // The textures are the context's own, not the imports'.
    height->import_context->texture = color->import_context->texture = nullptr;
}

}  // namespace
