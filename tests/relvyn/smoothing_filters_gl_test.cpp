// The smoothing, quantising and pyramid filters (Blur, Denoise, Terrace, Crystallizer, Mipgen,
// Escarpment) on the machine's GL driver through the real engine, against their single-precision C++
// versions texel by texel: Blur with radius, intensity and offset modulated by a mask, narrow and wide
// delta ranges, negative intensity and samples without weight; Denoise with modulated sigma and
// threshold; Terrace at randomization 0, 100 and 500 %, cliff and gradient, plane slope, range curve,
// warp, equal range ends and heights past float precision; Crystallizer over position, seed, scale,
// smoothness, warp and mask; Mipgen for its three modes and every level (and past the last); Escarpment.
// Every output's mip chain holds the 2 x 2 means of the level below. Then the graphs Noise -> Terrace
// (Warp Noise) -> Blur, Noise -> Denoise -> Crystallizer, Noise -> Mipgen -> Blur and Noise ->
// Escarpment -> Blur, each viewed by a Renderer, run to completion at terrain resolutions 32, 128, 512.
#include <functional>

#include "relvyn/nodes/node_heightmap_blur.h"
#include "relvyn/nodes/node_heightmap_crystallizer.h"
#include "relvyn/nodes/node_heightmap_denoise.h"
#include "relvyn/nodes/node_heightmap_escarpment.h"
#include "relvyn/nodes/node_heightmap_mipgen.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_terrace.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/terrain/terrain.h"
#include "shader_reference_smoothing.h"
#include "shape_gl_fixture.h"

// A heightmap source of the tests' own: over the left half a checkerboard of 0 and `checker`, over the
// right half a smooth wave of amplitude 0.05, everything raised by `offset`.
struct Node_Smoothing_Test_Height {
    // The tests hand &n->node to the helpers and n->node.node to the graph; the parameters follow
    // it.
    relvyn::nodes::Node node;
    // Value of the left half's texels whose x + y is odd; the even ones are 0 before the offset is
    // added. The descriptor in SetUp starts it at 0 and bounds it to -1000 .. 1000.
    f64 checker = 0;
    // Added to both halves after the pattern is made, so it shifts the heights without changing
    // the differences between neighbours.
    f64 offset = 0;
};
// The field names have to agree with the parameter names given in SetUp and, behind the prefix u_,
// with the uniforms of the technique; a rename has to touch all three.
CORE_RECORD(Node_Smoothing_Test_Height, node, checker, offset);

// The same without a mip chain: its output has level 0 alone.
struct Node_Smoothing_Test_Flat_Height {
    // The fields are those of Node_Smoothing_Test_Height, but it stays a type of its own: the
    // registry takes one descriptor per type, and link_height tells the sources apart by type.
    relvyn::nodes::Node node;
    f64 checker = 0;
    f64 offset = 0;
};
CORE_RECORD(Node_Smoothing_Test_Flat_Height, node, checker, offset);

// The driver's cell hash of the Voronoi as a table: texel (i, j) holds the hashes of the cells
// (2i - T, j + row) and (2i + 1 - T, j + row), T the terrain resolution.
struct Node_Smoothing_Test_Hash {
    relvyn::nodes::Node node;
    // Added to the texel's y to give the cell's y. driver_cell_hash runs it at -T and at 0, so
    // that two images of T rows cover the 2T rows of the table.
    f64 row = 0;
};
CORE_RECORD(Node_Smoothing_Test_Hash, node, row);

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Blur;
using nodes::Node_Heightmap_Crystallizer;
using nodes::Node_Heightmap_Denoise;
using nodes::Node_Heightmap_Escarpment;
using nodes::Node_Heightmap_Mipgen;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Terrace;
using nodes::Node_Warp_Noise;
using SB = nodes::Self_Blend_mode;

// Heights agree with the C++ versions to a few 1e-7 of their magnitude.
constexpr f32 HEIGHT_AGREEMENT = 4e-6f;

// Builds the compute technique that both height sources share. It takes the size from the image,
// so it fits any terrain resolution: with a side of 128 the checkerboard fills x = 0 .. 63 and the
// wave x = 64 .. 127. The early return drops invocations of a work group that lie outside the
// image.
std::string test_height_technique() {
    return engine_test::compute_technique(
        "smoothing_test_height",
        "#pragma QVX uniform image2D(r_f32:w) u_output_main\n#pragma QVX uniform float u_checker\n"
        "#pragma QVX uniform float u_offset\n",
        "    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
        "    ivec2 size = imageSize(u_output_main);\n"
        "    if (any(greaterThanEqual(i, size))) return;\n"
        "    float h = 2 * i.x < size.x ? u_checker * float((i.x + i.y) & 1)\n"
        "                               : 0.05 * sin(0.21 * float(i.x) + 0.13 * float(i.y));\n"
        "    imageStore(u_output_main, i, vec4(h + u_offset, 0.0, 0.0, 1.0));\n");
}

// Builds the technique that evaluates the engine's own noise_hash import on the driver. A hash has
// two floats and a texel four, so each texel packs two horizontally adjacent cells: on an image
// 128 wide texel 0 holds cells -128 and -127, texel 127 holds cells 126 and 127.
std::string test_hash_technique() {
    return "#pragma QVX name smoothing_test_hash\n#pragma QVX configuration general FOR_MAIN\n"
           "#pragma QVX uniform image2D(rgba_f32:w) u_output_hash\n#pragma QVX uniform float u_row\n"
           "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\n#pragma QVX import noise_hash\n"
           "void main() {\n"
           "    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
           "    ivec2 size = imageSize(u_output_hash);\n"
           "    if (any(greaterThanEqual(i, size))) return;\n"
           "    vec2 a = vec2(float(2 * i.x - size.x), float(i.y) + u_row);\n"
           "    imageStore(u_output_hash, i, vec4(hash_s_in2f_out2f_1(a), hash_s_in2f_out2f_1(a + vec2(1.0, 0.0))));\n"
           "}\n";
}

// Expects a level read with one channel, so that v has side * side values; a level read with four
// channels must be split first, as the Mipgen test does.
ref::Grid grid(const Level& l) { return {(int)l.side, (int)l.side, l.v}; }

// Turns the node's parameters, held in metres and percent, into the units the C++ version works
// in. The resolution is an argument because the graph test compares Blurs at 32 and 128, whereas
// the other filters are compared at RESOLUTION alone.
ref::Blur_Uniforms blur_uniforms(const Node_Heightmap_Blur* n, u32 resolution) {
    ref::Blur_Uniforms u;
    u.terrain_size = (f32)resolution;
    u.delta_range = {meters(n->delta_range.v[0]), meters(n->delta_range.v[1])};
    u.radius = meters(n->radius);
    u.radius_modulation = percent(n->radius_modulation);
    u.intensity = percent(n->intensity);
    u.intensity_modulation = percent(n->intensity_modulation);
    u.offset = meters(n->offset);
    u.offset_modulation = percent(n->offset_modulation);
    u.blending = percent(n->blending);
    u.blending_mode = (int)n->blending_mode;
    u.soft_radius = meters(n->soft_radius);
    // The uid picks the curve's row in curve_rows, so take_curve_rows has to run before the C++
    // version is evaluated with these uniforms.
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

// Same conversion as for the Blur, with the resolution fixed. There is no curve here, so the
// Denoise test needs no take_curve_rows.
ref::Denoise_Uniforms denoise_uniforms(const Node_Heightmap_Denoise* n) {
    ref::Denoise_Uniforms u;
    u.terrain_size = (f32)RESOLUTION;
    u.sigma = meters(n->sigma);
    u.sigma_modulation = percent(n->sigma_modulation);
    u.threshold = percent(n->threshold);
    u.threshold_modulation = percent(n->threshold_modulation);
    u.blending = percent(n->blending);
    u.blending_mode = (int)n->blending_mode;
    u.soft_radius = meters(n->soft_radius);
    return u;
}

// Lengths go through meters, shares through percent and the orientation through degrees; the seed
// is passed on as it is. A parameter left out here would keep the C++ struct's own value and show
// up as a mismatch once a case changes it.
ref::Terrace_Uniforms terrace_uniforms(const Node_Heightmap_Terrace* n) {
    ref::Terrace_Uniforms u;
    u.terrain_size = (f32)RESOLUTION;
    u.range = {meters(n->range.v[0]), meters(n->range.v[1])};
    u.slope = percent(n->slope);
    u.slope_orientation = degrees(n->slope_orientation);
    u.warp_intensity = percent(n->warp_intensity);
    u.spacing = meters(n->spacing);
    u.randomization = percent(n->randomization);
    // The seed is fractional (one case uses 0.37), so it is cast to float and not to an integer.
    u.seed = (f32)n->seed;
    u.bias = meters(n->bias);
    u.cliff_width = percent(n->cliff_width);
    u.gradient = percent(n->gradient);
    u.blending = percent(n->blending);
    u.blending_mode = (int)n->blending_mode;
    u.soft_radius = meters(n->soft_radius);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

// Position and seed carry no unit and are narrowed to float alone; scale and soft radius are
// lengths, the rest are percentages.
ref::Crystallizer_Uniforms crystallizer_uniforms(const Node_Heightmap_Crystallizer* n) {
    ref::Crystallizer_Uniforms u;
    u.terrain_size = (f32)RESOLUTION;
    u.position = {(f32)n->position[0], (f32)n->position[1]};
    u.seed = (f32)n->seed;
    u.scale = meters(n->scale);
    u.smoothness = percent(n->smoothness);
    u.warp_intensity = percent(n->warp_intensity);
    u.blending = percent(n->blending);
    u.blending_mode = (int)n->blending_mode;
    u.soft_radius = meters(n->soft_radius);
    return u;
}

// Largest absolute value over all channels, but at least 1e-3. The floor keeps tolerances above
// zero for a flat 0 field: 4e-6 * 1e-3 = 4e-9. It also lets a test ask whether a field is more
// than nothing, since an all-zero field returns exactly 1e-3 and fails a strict comparison with
// it.
f32 magnitude_of(const Level& l) {
    f32 m = 1e-3f;
    for (f32 v : l.v) m = std::max(m, std::fabs(v));
    return m;
}

// Fixture that registers the three test sources with the engine and adds the helpers the filter
// tests share: linking a test source, reading a pyramid, tabulating the driver's hashes and
// comparing a Blur.
class Smoothing_Gl : public Shape_Gl {
protected:
    void SetUp() override {
        Shape_Gl::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before the context is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // One technique serves both descriptors of the loop below, which name it by the string
        // smoothing_test_height.
        ASSERT_NE(engine_test::install_technique(&qri_ctx, test_height_technique()), nullptr);
        // Two passes register the two height sources; they differ in label, in the output pin's
        // chain flag and in whether a Post shader fills the upper levels.
        for (bool chain : {true, false}) {
            nodes::Node_Info info;
            info.base.label = chain ? "Smoothing Test Height" : "Smoothing Test Height Without Chain";
            info.gpu_node = true;
            // The names must be those of the record's fields. The limits leave room for the offset
            // of 300 that the Terrace precision test sets.
            for (const char* name : {"checker", "offset"}) {
                graph::Parameter_Info p;
                p.name = name;
                p.default_value = graph::Parameter_Default::of(0.0);
                p.min = -1000;
                p.max = 1000;
                info.parameters.push_back(p);
            }
            info.output_pins = {nodes::output_pin("Heightmap", "", "output_main",
                                                  nodes::texture_types({nodes::Texture_Type::Heightmap}), chain)};
            // The Main shader runs for level 0 alone; any higher level has to come from the Post
            // shader.
            info.shaders = {nodes::shader(nodes::ShaderStage::Main, "smoothing_test_height",
                                          nodes::Shader_execution_mip_level::Zero, nodes::Shader_execution_mip_level::Zero)};
            // Fills level 1 up to the last one from the main output. Without it the source with a
            // chain would have levels that nothing writes, and the Blur reads those.
            if (chain)
                info.shaders.push_back(nodes::shader(nodes::ShaderStage::Post, "height_mip_output_main_R",
                                                     nodes::Shader_execution_mip_level::One, nodes::Shader_execution_mip_level::Max));
            // The registry gets a raw pointer to the info, so it lives on the heap, owned by the
            // fixture: its address stays the same when the vector grows in the next pass.
            descriptors.push_back(std::make_unique<nodes::Node_Info>(std::move(info)));
            nodes::mark_terrain_info(descriptors.back().get());
            // The node type is a template argument of the registration, so the run-time flag has
            // to select between two calls.
            if (chain)
                ASSERT_TRUE((graph::registry_add_node<Node_Smoothing_Test_Height, nodes::Node_Info>(&registry, descriptors.back().get())));
            else
                ASSERT_TRUE((graph::registry_add_node<Node_Smoothing_Test_Flat_Height, nodes::Node_Info>(&registry, descriptors.back().get())));
        }

        // The hash source is described in the same way, with one parameter, a four-float output
        // for its two hashes per texel and no mip chain, as driver_cell_hash reads level 0 alone.
        nodes::Node_Info hash;
        hash.base.label = "Smoothing Test Hash";
        hash.gpu_node = true;
        graph::Parameter_Info row;
        row.name = "row";
        row.default_value = graph::Parameter_Default::of(0.0);
        // Wide enough for the row offset -T that driver_cell_hash sets at the resolutions used
        // here.
        row.min = -1000;
        row.max = 1000;
        hash.parameters = {row};
        hash.output_pins = {nodes::output_pin("Hash", "", "output_hash", nodes::texture_types({nodes::Texture_Type::FourFloat}), false)};
        hash.shaders = {nodes::shader(nodes::ShaderStage::Main, "smoothing_test_hash", nodes::Shader_execution_mip_level::Zero,
                                      nodes::Shader_execution_mip_level::Zero)};
        ASSERT_NE(engine_test::install_technique(&qri_ctx, test_hash_technique()), nullptr);
        descriptors.push_back(std::make_unique<nodes::Node_Info>(std::move(hash)));
        nodes::mark_terrain_info(descriptors.back().get());
        ASSERT_TRUE((graph::registry_add_node<Node_Smoothing_Test_Hash, nodes::Node_Info>(&registry, descriptors.back().get())));
    }

    // The driver's cell hashes of cells -T .. T - 1 on both axes, T the terrain resolution.
    ref::Cell_Hash driver_cell_hash() {
        const i32 T = (i32)tc.work_resolution[0];
        // The table holds 2T x 2T cells of two floats, 131072 floats for T = 128. It is shared
        // because the returned function captures it and is called long after this method has
        // returned.
        auto table = std::make_shared<std::vector<f32>>((usize)(4 * T * T) * 2);
        // One image spans 2T cells across, two to a texel, but only T down. The first pass
        // therefore covers rows -T .. -1 and the second rows 0 .. T - 1.
        for (int half = 0; half < 2; ++half) {
            auto* n = add<Node_Smoothing_Test_Hash>();
            // An empty function reports the failure; the caller asserts that the hash is set
            // before using it.
            if (!n) return {};
            n->row = half == 0 ? -(f64)T : 0.0;
            settle(&n->node);
            const Level l = read(&n->node, "output_hash", 4);
            EXPECT_EQ(l.side, (u32)T);
            // Cell (cx, cy) at index ((cy + T) * 2T + cx + T) * 2.
            for (i32 j = 0; j < T; ++j)
                for (i32 i = 0; i < T; ++i)
                    for (int k = 0; k < 2; ++k) {
                        // Both are indices already shifted by T, so they run from 0 to 2T - 1.
                        // With T = 128, half 1, i = 5, k = 1 and j = 3 they are 11 and 131, which
                        // is cell (-117, 3).
                        const i32 cx = 2 * i + k, cy = j + half * T;
                        // For that cell the index is (131 * 256 + 11) * 2 = 67094. The lookup
                        // below uses the same formula, and the two must change together.
                        const usize at = ((usize)cy * (usize)(2 * T) + (usize)cx) * 2;
                        (*table)[at] = l.at((u32)i, (u32)j, 2 * k);
                        (*table)[at + 1] = l.at((u32)i, (u32)j, 2 * k + 1);
                    }
            // The node has served its half; the next pass adds a fresh one, and the graph is left
            // without hash nodes for the test that follows.
            graph::remove_node(&graph, &n->node.node);
        }
        return [table, T](ref::vec2 c) {
            // Undoes the shift of the table: cell -T lands on index 0.
            const i32 cx = (i32)c.x + T, cy = (i32)c.y + T;
            // The cast cuts off fractions, so a position such as 2.5 would quietly read cell 2;
            // comparing the cast value with the original catches it. Cells beyond the table are
            // caught by the bounds.
            if (cx < 0 || cy < 0 || cx >= 2 * T || cy >= 2 * T || (f32)(i32)c.x != c.x || (f32)(i32)c.y != c.y) {
                ADD_FAILURE() << "cell " << c.x << " " << c.y << " outside the driver's hash table";
                // The failure is already recorded; the C++ hash merely gives the caller a value to
                // go on with.
                return ref::hash_s_in2f_out2f_1(c);
            }
            const usize at = ((usize)cy * (usize)(2 * T) + (usize)cx) * 2;
            return ref::vec2{(*table)[at], (*table)[at + 1]};
        };
    }

    // Links the tests' own height source through a copy of the input pin's descriptor that accepts it
    // (owned by the fixture); any other source as the program links it.
    void link_height(nodes::Node* from, nodes::Node* to, std::string_view label) {
        const core::Type type = from->node.info->type;
        // A stock input pin does not list the test types as compatible, so just these two need the
        // detour below.
        if (type != core::type_of<Node_Smoothing_Test_Height>() && type != core::type_of<Node_Smoothing_Test_Flat_Height>())
            return link(from, to, label);
        graph::Input_Pin* in = input(to, label);
        ASSERT_NE(in, nullptr);
        // The pin's descriptor is copied, not edited, so that other nodes of the same type keep
        // the original list of types. The cast relies on in->info pointing at the base of a full
        // Pin_Info.
        pin_copies.push_back(std::make_unique<graph::Pin_Info>(*reinterpret_cast<graph::Pin_Info*>(in->info)));
        pin_copies.back()->base.compatible_types.push_back(from->node.info->type);
        // The pin keeps this pointer, so the copy must live as long as the pin is used; a local
        // copy would dangle once this method returns.
        in->info = &pin_copies.back()->base;
        const graph::Check_Result r = graph::link_pin(&registry, from->node.outputs[0], in);
        // ASSERT leaves this helper alone, not the test that called it; a test goes on after a
        // refused link with the failure recorded.
        ASSERT_TRUE(r.ok) << r.message;
    }

    // Every level of a heightmap output as grids, level 0 first.
    static ref::Grid_Pyramid levels_of(const nodes::Node* n) {
        // Repacks the fixture's levels into the square grids that the C++ versions take, keeping
        // their order.
        ref::Grid_Pyramid p;
        for (const ref::Height_Level& l : pyramid_of(n)) p.push_back({l.size, l.size, l.v});
        return p;
    }

    // A Noise with detail down to a few texels.
    Node_Heightmap_Noise* detailed_noise() {
        auto* noise = add<Node_Heightmap_Noise>();
        // A null from add is passed on, and the tests assert on the result.
        if (noise) noise->octaves.v[1] = 7;
        return noise;
    }

    // Both outputs of a Blur against the C++ version, its input's levels and mask as given.
    void expect_blur(const Node_Heightmap_Blur* blur, const ref::Grid_Pyramid& input, const Level& mask, u32 resolution,
                     const std::string& what) {
        // Comes first because the C++ version looks the mask curve up in curve_rows by the uid
        // stored in the uniforms; rows taken before the last curve change would give stale
        // weights.
        take_curve_rows(&blur->node);
        const ref::Blur_Uniforms u = blur_uniforms(blur, resolution);
        const Level h = read(&blur->node, "output_main", 1);
        const Level m = read(&blur->node, "output_mask", 1);
        // Checked before the loops below, which size and index the expected values by the
        // resolution and not by the side that was read.
        ASSERT_EQ(h.side, resolution) << what;
        // One evaluation gives height and mask together, so the results are kept and serve both
        // comparisons.
        std::vector<ref::Height_And_Mask> want((usize)resolution * resolution);
        for (u32 y = 0; y < resolution; ++y)
            for (u32 x = 0; x < resolution; ++x) {
                // An empty mask stands for an unconnected pin, which counts as full weight.
                const f32 mv = mask.v.empty() ? 1.0f : mask.at(x, y);
                want[(usize)y * resolution + x] = ref::heightmap_blur((int)x, (int)y, input, mv, u, curve_rows);
            }
        auto texel = [&](int x, int y) { return want[(usize)y * resolution + (usize)x]; };
        f32 magnitude = 1e-3f;
        // Scales the tolerance to the data: heights up to 0.5 without an offset are allowed 4e-6 *
        // 0.5 = 2e-6.
        for (f32 v : input[0].v) magnitude = std::max(magnitude, std::fabs(v));
        // The offset can lift the output above anything in the input, so the tolerance has to grow
        // with it.
        magnitude += std::fabs(u.offset);
        expect_field(h, 1, [&](int x, int y) { return ref::vec3{texel(x, y).height, 0, 0}; }, 1.0f, what + " height",
                     HEIGHT_AGREEMENT * magnitude);
        // The expected mask goes through unorm16 first, as the output stores it with that
        // precision; what is left may differ by one step.
        expect_field(m, 1, [&](int x, int y) { return ref::vec3{ref::unorm16(texel(x, y).mask), 0, 0}; }, 1.0f,
                     what + " mask", MASK_STEP + 1e-6f);
        // The chain is compared with the driver's own level below, not with the C++ version, so
        // its tolerance can be tighter than that of the heights.
        expect_chain(&blur->node, "output_main", 1e-6f * magnitude, what + " height chain");
        expect_chain(&blur->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(h, "blur " + what);
    }
};

// A named change to the Blur. It is applied to a node that has just been reset, so a case states
// just what differs from the defaults.
struct Blur_Case {
    std::string what;
    std::function<void(Node_Heightmap_Blur*)> set;
};

// Runs the defaults without a mask first, then links the mask and walks the cases. The noise is
// never changed, so its levels are read once and serve as the input of every comparison.
TEST_F(Smoothing_Gl, BlurMatchesTheReference) {
    auto* noise = detailed_noise();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* blur = add<Node_Heightmap_Blur>();
    ASSERT_TRUE(noise && mask && blur);
    // Pins the defaults that the first comparison, and each case that leaves these parameters
    // alone, relies on.
    EXPECT_EQ(blur->radius, 30.0);
    EXPECT_EQ(blur->delta_range.v[0], 10.0);
    EXPECT_EQ(blur->delta_range.v[1], 50.0);
    link(&noise->node, &blur->node, "Heightmap");
    settle(&blur->node);
    const ref::Grid_Pyramid input = levels_of(&noise->node);
    expect_blur(blur, input, {}, RESOLUTION, "defaults");

    // Stays linked for all cases below, which therefore pass the same mask level to expect_blur.
    link(&mask->node, &blur->node, "Mask");
    settle(&blur->node);
    const Level m = mask_of(&mask->node);
    const Blur_Case cases[] = {
        // The radius follows the mask: the levels read differ between neighbouring texels.
        {"radius, intensity and offset modulated",
         [](Node_Heightmap_Blur* b) {
             b->radius = 200, b->radius_modulation = 100, b->intensity_modulation = -60, b->offset = 4,
             b->offset_modulation = 80;
         }},
        {"narrow delta range", [](Node_Heightmap_Blur* b) { b->delta_range.v[0] = 0, b->delta_range.v[1] = 2, b->radius = 120; }},
        {"wide delta range", [](Node_Heightmap_Blur* b) { b->delta_range.v[0] = 0, b->delta_range.v[1] = 256, b->radius = 500; }},
        {"negative intensity", [](Node_Heightmap_Blur* b) { b->intensity = -100, b->radius = 90, b->radius_modulation = -50; }},
        {"soft maximum blending and a mask curve",
         [](Node_Heightmap_Blur* b) {
             b->blending_mode = SB::Soft_maximum, b->blending = 70, b->soft_radius = 20;
             set_curve(&b->node, 0, {{0, 0.1}, {0.5, 0.8}, {1, 1}});
         }},
    };
    // Each case starts from the defaults, so their order does not matter here.
    for (const Blur_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(blur);
        // Curves are put back by a call of their own; without it the points set by the last case
        // would carry over into any case added after it.
        reset_curves(&blur->node);
        c.set(blur);
        settle(&blur->node);
        expect_blur(blur, input, m, RESOLUTION, c.what);
        // An ASSERT inside expect_blur ends that helper alone, so the loop has to stop itself
        // before the next case adds more of the same messages.
        if (HasFailure()) return;
    }
}

// Where every sample differs from the texel by more than the cut-off the texel keeps its height; the
// coarse levels are limited to the input's last.
TEST_F(Smoothing_Gl, BlurWithoutWeightKeepsTheHeight) {
    auto* source = add<Node_Smoothing_Test_Height>();
    auto* blur = add<Node_Heightmap_Blur>();
    ASSERT_TRUE(source && blur);
    // A 2 x 2 block of the checkerboard averages (0 + 0.25 + 0.25 + 0) / 4 = 0.125, while its
    // texels are 0 or 0.25. These values are exact in binary, which is why the heights can be
    // compared for equality below.
    source->checker = 0.25;
    link_height(&source->node, &blur->node, "Heightmap");
    // With both ends at 0 the cut-off is nothing, so a sample that differs from the texel at all
    // gets no weight.
    blur->delta_range.v[0] = 0, blur->delta_range.v[1] = 0;
    settle(&blur->node);
    const ref::Grid_Pyramid input = levels_of(&source->node);
    expect_blur(blur, input, {}, RESOLUTION, "no weight");
    // Over the checkerboard every coarse read is 0.125 away from the texel: the input comes through.
    const Level h = read(&blur->node, "output_main", 1);
    // Stops 8 texels short of the middle, at x = 55 for a side of 128, because samples near the
    // border can reach into the wave half, where reads are no longer 0.125 away.
    for (u32 y = 0; y < RESOLUTION; ++y)
        for (u32 x = 0; x < RESOLUTION / 2 - 8; ++x) ASSERT_EQ(h.at(x, y), input[0].at((int)x, (int)y)) << x << " " << y;
    // Unconnected, the input is the small default texture: levels a and b (3 and 4 at this radius) are
    // past its last level and read that one; the average of a flat 0 is 0.
    unlink(&blur->node, "Heightmap");
    // Radius and range are set large here so that the coarse levels are asked for and their
    // samples are not cut off.
    blur->radius = 512;
    blur->delta_range.v[1] = 256;
    settle(&blur->node);
    // The slot gives the texture the node really had bound, so the expected values are computed
    // from the default texture itself and not from an assumption about it.
    const nodes::Texture_Data* in = slot(&blur->node, "input_heightmap");
    ASSERT_TRUE(in && in->texture[0]);
    ref::Grid_Pyramid fallback;
    for (i32 l = 0; l < level_count(in->texture[0]); ++l) fallback.push_back(grid(read_level(in->texture[0], l, 1)));
    // With four levels or more, level 3 would exist and the limit to the last level would go
    // untested.
    ASSERT_LT(fallback.size(), 4u) << "the default texture has fewer levels than the blur reads";
    expect_blur(blur, fallback, {}, RESOLUTION, "unconnected input");
    // The default input is flat, so the result has to be exactly 0 whatever the weights add up to.
    for (f32 v : read(&blur->node, "output_main", 1).v) ASSERT_EQ(v, 0.0f);

    // An input with level 0 alone (a chain-less output): every sample reads level 0.
    auto* flat = add<Node_Smoothing_Test_Flat_Height>();
    ASSERT_NE(flat, nullptr);
    flat->checker = 0.02;
    link_height(&flat->node, &blur->node, "Heightmap");
    // Puts the delta range back to its defaults after the extreme one above; the link made just
    // before stays.
    reset(blur);
    blur->radius = 300;
    settle(&blur->node);
    const nodes::Texture_Data* one = slot(&flat->node, "output_main");
    ASSERT_TRUE(one && one->texture[0]);
    // Makes sure that the source really has no chain; otherwise the case would repeat the one with
    // a full pyramid.
    ASSERT_EQ(level_count(one->texture[0]), 1);
    // The pyramid given to the C++ version has one grid, so its limit to the last level sends
    // every read to level 0.
    expect_blur(blur, {grid(read(&flat->node, "output_main", 1))}, {}, RESOLUTION, "input without a chain");
}

// Compares the height at each texel over the noise's level 0 alone, since the C++ version takes a
// single grid and not a pyramid as the Blur does.
TEST_F(Smoothing_Gl, DenoiseMatchesTheReference) {
    auto* noise = detailed_noise();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* denoise = add<Node_Heightmap_Denoise>();
    ASSERT_TRUE(noise && mask && denoise);
    link(&noise->node, &denoise->node, "Heightmap");
    // masked tells whether the mask is linked for the case and is also used in the comparison; set
    // is applied after a reset.
    struct Case {
        std::string what;
        bool masked;
        std::function<void(Node_Heightmap_Denoise*)> set;
    };
    // Cases without a mask must come first: the mask is linked at the first masked case and not
    // unlinked again, so an unmasked case after it would be compared with weight 1 while the node
    // reads the mask.
    const Case cases[] = {
        {"defaults, no mask", false, [](Node_Heightmap_Denoise*) {}},
        {"sigma 0", false, [](Node_Heightmap_Denoise* d) { d->sigma = 0; }},
        {"modulated sigma and threshold", true, [](Node_Heightmap_Denoise* d) { d->sigma = 12, d->threshold = 120; }},
        {"inverted modulations", true,
         [](Node_Heightmap_Denoise* d) { d->sigma_modulation = -70, d->threshold_modulation = -100, d->threshold = 10; }},
        {"minimum blending", true, [](Node_Heightmap_Denoise* d) { d->blending_mode = SB::Minimum, d->blending = 60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases are masked, but the pin is linked once; the check on its links keeps later
        // cases from linking it again.
        if (c.masked && input(&denoise->node, "Mask")->links.empty()) link(&mask->node, &denoise->node, "Mask");
        reset(denoise);
        c.set(denoise);
        settle(&denoise->node);
        const Level noise_out = read(&noise->node, "output_main", 1);
        const ref::Grid g = grid(noise_out);
        // An empty level makes the comparison below use 1 at each texel, matching the unconnected
        // pin.
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const ref::Denoise_Uniforms u = denoise_uniforms(denoise);
        const Level h = read(&denoise->node, "output_main", 1);
        const f32 magnitude = magnitude_of(noise_out);
        expect_field(h, 1, [&](int x, int y) {
            const f32 mv = m.v.empty() ? 1.0f : m.at((u32)x, (u32)y);
            return ref::vec3{ref::heightmap_denoise(x, y, g, mv, u), 0, 0};
        }, 1.0f, c.what, HEIGHT_AGREEMENT * magnitude);
        expect_chain(&denoise->node, "output_main", 1e-6f * magnitude, c.what + " chain");
        save_grey(h, "denoise " + c.what);
        if (HasFailure()) return;
    }
}

// Adds a comparison of its own for the Terrace, because a tiny difference in height can move a
// texel by a whole step, which a plain tolerance would either reject or hide.
class Terrace_Gl : public Smoothing_Gl {
protected:
    void expect_terrace(const Node_Heightmap_Terrace* terrace, const Level& input, const Level& mask, const Level& warp,
                        const std::string& what) {
        take_curve_rows(&terrace->node);
        const ref::Terrace_Uniforms u = terrace_uniforms(terrace);
        const ref::Grid g = grid(input);
        // Lives outside the lambda because the C++ version receives a pointer to it; without a
        // mask that pointer is null and not an empty grid.
        const ref::Grid mg = mask.v.empty() ? ref::Grid{} : grid(mask);
        const Level h = read(&terrace->node, "output_main", 1);
        const Level m = read(&terrace->node, "output_mask", 1);
        auto texel = [&](int x, int y) {
            // No warp means a zero displacement, so the pattern stays in place.
            const ref::vec2 w = warp.v.empty() ? ref::vec2{} : warp.rg((u32)x, (u32)y);
            return ref::heightmap_terrace(x, y, g, mask.v.empty() ? nullptr : &mg, w, u, curve_rows);
        };
        // Bias and plane slope take part in the heights as well, so the tolerance allows for them:
        // a slope of 0.35 counts with 0.175.
        const f32 magnitude = magnitude_of(input) + std::fabs(u.bias) + 0.5f * std::fabs(u.slope);
        // A texel whose height sits on a threshold (to the driver's rounding) may fall in either step:
        // it then differs by up to a step. Those are counted and few.
        const f32 tolerance = HEIGHT_AGREEMENT * magnitude;
        i64 on_threshold = 0, mismatches = 0;
        for (u32 y = 0; y < h.side; ++y)
            for (u32 x = 0; x < h.side; ++x) {
                const ref::Height_And_Mask want = texel((int)x, (int)y);
                // A NaN would fail both comparisons below and be reported as a mismatch; asserting
                // here names the first such texel and ends the comparison.
                ASSERT_TRUE(std::isfinite(h.at(x, y))) << what << " at " << x << " " << y;
                const f32 d = std::fabs(h.at(x, y) - want.height);
                const f32 dm = std::fabs(m.at(x, y) - ref::unorm16(want.mask));
                if (d <= tolerance && dm <= MASK_STEP + 1e-6f) continue;
                // The floor of 1e-5 keeps this bound above zero when the spacing is 0, and 1 % is
                // left for rounding. The mask still has to agree, as it does not depend on which
                // step the height fell into.
                if (d <= std::max(u.spacing, 1e-5f) * 1.01f && dm <= MASK_STEP + 1e-6f) {
                    ++on_threshold;
                    continue;
                }
                // All mismatches are counted, but the first five alone are printed, so that a
                // broken filter does not write thousands of lines.
                if (mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": " << h.at(x, y) << " instead of " << want.height
                                  << ", mask " << m.at(x, y) << " instead of " << want.mask;
            }
        EXPECT_EQ(mismatches, 0) << what;
        // At most one texel in 200 may sit on a threshold, 16384 / 200 = 81 at a side of 128. More
        // than that points to shifted steps and not to rounding.
        EXPECT_LE(on_threshold, (i64)(h.side * h.side / 200)) << what;
        expect_chain(&terrace->node, "output_main", 1e-6f * magnitude, what + " height chain");
        expect_chain(&terrace->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(h, "terrace " + what);
    }
};

// First the cases on the bare noise, some with an extra property checked directly, then one run
// with warp and mask linked. The links come last, since the plain cases pass empty levels for
// both.
TEST_F(Terrace_Gl, MatchesTheReference) {
    auto* noise = detailed_noise();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* warp = add<Node_Warp_Noise>();
    auto* terrace = add<Node_Heightmap_Terrace>();
    ASSERT_TRUE(noise && mask && warp && terrace);
    link(&noise->node, &terrace->node, "Heightmap");
    settle(&noise->node);
    const Level input = read(&noise->node, "output_main", 1);
    // The input's median height in metres (a float value, so no texel sits exactly on it).
    std::vector<f32> sorted = input.v;
    // Works on the copy, as nth_element reorders the values and the input must keep its texel
    // order. A full sort is not needed for the middle value.
    std::nth_element(sorted.begin(), sorted.begin() + (std::ptrdiff_t)(sorted.size() / 2), sorted.end());
    // Back to metres, since the node's range is given in them: a median of 300.2 m becomes 300 +
    // 0.37 = 300.37 m.
    const f64 middle = std::round(sorted[sorted.size() / 2] * (f32)TERRAIN_METERS) + 0.37;
    // A label and a change applied after the reset; the label also selects the extra checks in the
    // loop.
    struct Case {
        std::string what;
        std::function<void(Node_Heightmap_Terrace*)> set;
    };
    const Case plain[] = {
        {"defaults", [](Node_Heightmap_Terrace*) {}},
        {"randomization 0", [](Node_Heightmap_Terrace* t) { t->randomization = 0; }},
        {"randomization 500", [](Node_Heightmap_Terrace* t) { t->randomization = 500, t->seed = 0.37; }},
        {"vertical cliffs", [](Node_Heightmap_Terrace* t) { t->cliff_width = 0, t->gradient = 40; }},
        {"ramp of full gradient", [](Node_Heightmap_Terrace* t) { t->cliff_width = 0, t->gradient = 100; }},
        {"wide cliffs, flat treads", [](Node_Heightmap_Terrace* t) { t->cliff_width = 100, t->gradient = 0, t->spacing = 120; }},
        {"plane slope", [](Node_Heightmap_Terrace* t) { t->slope = 35, t->slope_orientation = 60, t->bias = -30; }},
        {"range curve",
         [](Node_Heightmap_Terrace* t) {
             // The curve rises and then falls, so heights inside the range get weights that
             // neither a straight ramp nor a clamp would give.
             t->range.v[0] = 100, t->range.v[1] = 600;
             set_curve(&t->node, 0, {{0, 0}, {0.4, 1}, {1, 0.3}});
         }},
        // Equal ends: a hard step at that height, the curve read at 0 below it and at 1 from it on.
        {"equal range ends",
         [&](Node_Heightmap_Terrace* t) {
             t->range.v[0] = t->range.v[1] = middle;
             set_curve(&t->node, 0, {{0, 0.2}, {1, 0.9}});
         }},
        {"soft minimum blending", [](Node_Heightmap_Terrace* t) { t->blending_mode = SB::Soft_minimum, t->soft_radius = 15; }},
    };
    for (const Case& c : plain) {
        SCOPED_TRACE(c.what);
        reset(terrace);
        reset_curves(&terrace->node);
        c.set(terrace);
        settle(&terrace->node);
        expect_terrace(terrace, input, {}, {}, c.what);
        if (HasFailure()) return;
        const Level h = read(&terrace->node, "output_main", 1);
        // The extra checks are found by the case's label, so renaming a case in the list without
        // this line would drop its check without a failure.
        if (c.what == "ramp of full gradient") {
            // The step vanishes into a ramp: the input less a quarter of the spacing, whatever the jitter.
            for (u32 i = 0; i < h.side * h.side; ++i)
                ASSERT_NEAR(h.v[i], input.v[i] - 0.25f * meters(terrace->spacing), 1e-5f) << i;
        } else if (c.what == "equal range ends") {
            // The weight is the curve at 0 below the height and at 1 from it on, nothing between.
            const Level m = read(&terrace->node, "output_mask", 1);
            // Counts both sides, since a height outside the input's range would leave one of them
            // empty and the step untested.
            i64 below = 0, above = 0;
            for (u32 i = 0; i < m.side * m.side; ++i) {
                const bool low = input.v[i] < meters(middle);
                // The allowance of 0.01 covers reading the curve from its stored row, yet is far
                // smaller than the gap of 0.7 between the two weights, so a blended value would
                // fail.
                ASSERT_NEAR(m.v[i], low ? 0.2f : 0.9f, 0.01f) << i;
                (low ? below : above) += 1;
            }
            // Holds because the height was chosen next to the input's median.
            EXPECT_GT(below, 0);
            EXPECT_GT(above, 0);
        }
    }

    // The warp moves the pattern, the mask weighs the blending at the warped position.
    link(&warp->node, &terrace->node, "Warp");
    link(&mask->node, &terrace->node, "Mask");
    // Restores the defaults after the last plain case, whose blending mode and soft radius would
    // otherwise remain.
    reset(terrace);
    reset_curves(&terrace->node);
    terrace->warp_intensity = 150;
    terrace->blending = 80;
    settle(&terrace->node);
    expect_terrace(terrace, input, mask_of(&mask->node), warp_of(&warp->node), "warp and mask");
    // Compares with the floor of magnitude_of: a warp of zeros gives exactly 1e-3 and fails, which
    // would mean that the run above tested no displacement.
    EXPECT_GT(magnitude_of(warp_of(&warp->node)), 1e-3f) << "the warp moves";
}

// Heights past float precision in step units (spacing 0 over heights near 300): the threshold search
// is bounded, the node completes and writes finite heights that equal the C++ version's.
TEST_F(Terrace_Gl, HeightsPastFloatPrecisionComplete) {
    auto* source = add<Node_Smoothing_Test_Height>();
    auto* terrace = add<Node_Heightmap_Terrace>();
    ASSERT_TRUE(source && terrace);
    // Near 300 neighbouring floats are 2^-15, about 3.05e-5, apart, so the checkerboard of 0.001
    // set next is still some 33 float steps high and survives the offset.
    source->offset = 300;
    source->checker = 0.001;
    terrace->spacing = 0;
    terrace->randomization = 500;
    link_height(&source->node, &terrace->node, "Heightmap");
    // Returns once the node has completed, so a threshold search that did not end would show here
    // and not in the comparison.
    settle(&terrace->node);
    const Level input = read(&source->node, "output_main", 1);
    const ref::Terrace_Uniforms u = terrace_uniforms(terrace);
    take_curve_rows(&terrace->node);
    const ref::Grid g = grid(input);
    const Level h = read(&terrace->node, "output_main", 1);
    // The tolerance is 1e-5 * 300 = 0.003, given outright and looser than HEIGHT_AGREEMENT,
    // because the rounding at this height is carried through the step units. The input has no mask
    // or warp, so null and zero are passed.
    expect_field(h, 1, [&](int x, int y) { return ref::vec3{ref::heightmap_terrace(x, y, g, nullptr, {}, u, curve_rows).height, 0, 0}; },
                 1.0f, "past float precision", 1e-5f * 300.0f);
}

// Compares the crystals with the C++ version while feeding it the driver's cell hashes, so that a
// difference in the hash itself cannot hide or imitate one in the filter.
TEST_F(Smoothing_Gl, CrystallizerMatchesTheReference) {
    auto* noise = detailed_noise();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* warp = add<Node_Warp_Noise>();
    auto* crystallizer = add<Node_Heightmap_Crystallizer>();
    ASSERT_TRUE(noise && mask && warp && crystallizer);
    // Built before the links and cases, once for all of them, since the hashes depend on the cell
    // alone and not on any parameter of the node.
    const ref::Cell_Hash hash = driver_cell_hash();
    // The function is empty when the hash node could not be added; calling it would throw.
    ASSERT_TRUE(hash);
    link(&noise->node, &crystallizer->node, "Heightmap");
    settle(&noise->node);
    const Level heights = read(&noise->node, "output_main", 1);
    const ref::Grid g = grid(heights);
    // inputs tells whether warp and mask are linked and enter the comparison; they are used
    // together or not at all.
    struct Case {
        std::string what;
        bool inputs;
        std::function<void(Node_Heightmap_Crystallizer*)> set;
    };
    // The case with inputs has to stay last, because its links are not removed and the cases
    // without inputs are compared with zero warp and no mask.
    const Case cases[] = {
        {"defaults", false, [](Node_Heightmap_Crystallizer*) {}},
        {"position and seed", false, [](Node_Heightmap_Crystallizer* c) { c->position[0] = 3.5, c->position[1] = -2.25, c->seed = 0.6; }},
        {"scale and sharp edges", false, [](Node_Heightmap_Crystallizer* c) { c->scale = 45, c->smoothness = 1; }},
        {"blobby blocks", false, [](Node_Heightmap_Crystallizer* c) { c->smoothness = 100, c->scale = 12; }},
        {"warp and mask", true, [](Node_Heightmap_Crystallizer* c) { c->warp_intensity = 120, c->blending = 90; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Warp pin stands for both, as the two links are made together.
        if (c.inputs && input(&crystallizer->node, "Warp")->links.empty()) {
            link(&warp->node, &crystallizer->node, "Warp");
            link(&mask->node, &crystallizer->node, "Mask");
        }
        reset(crystallizer);
        c.set(crystallizer);
        settle(&crystallizer->node);
        const ref::Crystallizer_Uniforms u = crystallizer_uniforms(crystallizer);
        const Level w = c.inputs ? warp_of(&warp->node) : Level{};
        const Level m = c.inputs ? mask_of(&mask->node) : Level{};
        // Kept as a named grid because the lambda below passes its address to the C++ version for
        // each texel.
        const ref::Grid mg = c.inputs ? grid(m) : ref::Grid{};
        const Level h = read(&crystallizer->node, "output_main", 1);
        const f32 magnitude = magnitude_of(heights);
        // The cell hashes are the driver's (see driver_cell_hash).
        expect_field(h, 1, [&](int x, int y) {
            const ref::vec2 wv = w.v.empty() ? ref::vec2{} : w.rg((u32)x, (u32)y);
            return ref::vec3{ref::heightmap_crystallizer(x, y, g, c.inputs ? &mg : nullptr, wv, u, hash), 0, 0};
        }, 1.0f, c.what, HEIGHT_AGREEMENT * magnitude);
        if (c.inputs) {
            // Same use of the floor in magnitude_of: a zero warp would equal 1e-3 and fail.
            EXPECT_GT(magnitude_of(w), 1e-3f) << "the warp moves";
        }
        expect_chain(&crystallizer->node, "output_main", 1e-6f * magnitude, c.what + " chain");
        save_grey(h, "crystallizer " + c.what);
        if (HasFailure()) return;
    }
}

// The pyramid as the driver built it (its level 0 the 2 x 2 reductions of the input, every other level
// those of the level below, in half precision), then every mode at every level of a 128 terrain (1 .. 7
// read pyramid levels 0 .. 6) and past the last against the C++ version over that pyramid.
TEST_F(Smoothing_Gl, MipgenMatchesTheReferenceAtEveryLevel) {
    auto* noise = detailed_noise();
    auto* mipgen = add<Node_Heightmap_Mipgen>();
    ASSERT_TRUE(noise && mipgen);
    EXPECT_EQ(mipgen->mip_level.value, 4.0);
    link(&noise->node, &mipgen->node, "Heightmap");
    settle(&mipgen->node);
    const Level input = read(&noise->node, "output_main", 1);
    const ref::Grid g = grid(input);
    const f32 magnitude = magnitude_of(input);

    const nodes::Texture_Data* pyramid = slot(&mipgen->node, "output_mipgen");
    ASSERT_TRUE(pyramid && pyramid->texture[0]);
    const i32 count = level_count(pyramid->texture[0]);
    // For 128 this is 8 - 1 = 7 levels, with sides 64, 32, 16, 8, 4, 2 and 1.
    ASSERT_EQ(count, (i32)std::bit_width(RESOLUTION) - 1) << "down to the single texel";
    std::vector<Level> levels;
    // Four channels are read: 0 holds the mean, 1 the minimum and 2 the maximum, in the order of
    // the modes 0 to 2.
    for (i32 l = 0; l < count; ++l) levels.push_back(read_level(pyramid->texture[0], l, 4));
    for (i32 l = 0; l < count; ++l) {
        const Level& p = levels[(usize)l];
        ASSERT_EQ(p.side, (RESOLUTION / 2) >> l);
        for (u32 y = 0; y < p.side; ++y)
            for (u32 x = 0; x < p.side; ++x) {
                // The start values lie near the ends of the float range, so the first texel
                // replaces both.
                f32 sum = 0, lo = 3e38f, hi = -3e38f;
                for (u32 k = 0; k < 4; ++k) {
                    // The two bits of k walk the 2 x 2 block: for x = 5, y = 2 and k = 3 the texel
                    // below is (11, 5).
                    const u32 bx = 2 * x + (k & 1), by = 2 * y + (k >> 1);
                    // Level 0 reduces the input, and the later levels reduce the driver's own
                    // level below. Using the values it stored keeps the rounding of lower levels
                    // out, so one step is enough at any level.
                    const f32 a = l == 0 ? input.at(bx, by) : levels[(usize)l - 1].at(bx, by, 0);
                    sum += a;
                    // From level 1 on the minimum is taken over minima and the maximum over
                    // maxima; taking them over the means would lose the extremes.
                    lo = std::min(lo, l == 0 ? a : levels[(usize)l - 1].at(bx, by, 1));
                    hi = std::max(hi, l == 0 ? a : levels[(usize)l - 1].at(bx, by, 2));
                }
                // One half-float step of rounding.
                const f32 step = std::max(std::fabs(sum * 0.25f), 6.1e-5f) * 0x1p-10f;
                ASSERT_NEAR(p.at(x, y, 0), sum * 0.25f, step) << "level " << l << " at " << x << " " << y;
                ASSERT_NEAR(p.at(x, y, 1), lo, std::max(std::fabs(lo), 6.1e-5f) * 0x1p-10f) << "level " << l;
                ASSERT_NEAR(p.at(x, y, 2), hi, std::max(std::fabs(hi), 6.1e-5f) * 0x1p-10f) << "level " << l;
            }
    }
    // The C++ pyramid agrees with it to a step per level.
    for (int mode = 0; mode < 3; ++mode) {
        // The mode number doubles as the channel index into the driver's texels, so the order of
        // the two must agree.
        const ref::Grid_Pyramid cpp = ref::mipgen_pyramid(g, mode);
        ASSERT_EQ(cpp.size(), (usize)count);
        // Each level adds a rounding of its own on the driver's side, so the allowance grows with
        // it: level 0 gets one step of the magnitude, level 6 gets seven.
        for (i32 l = 0; l < count; ++l)
            for (u32 i = 0; i < levels[(usize)l].side * levels[(usize)l].side; ++i)
                ASSERT_NEAR(levels[(usize)l].v[(usize)i * 4 + (usize)mode], cpp[(usize)l].v[i], (f32)(l + 1) * magnitude * 0x1p-10f)
                    << "mode " << mode << " level " << l;
    }

    for (int mode = 0; mode < 3; ++mode) {
        // The channel of this mode cut out of the driver's pyramid. Handing the C++ version these
        // values leaves the half-float rounding out of the comparison, which allows a tolerance of
        // 1e-6 instead of 2^-10 of the magnitude.
        ref::Grid_Pyramid channel;
        for (const Level& p : levels) {
            ref::Grid c{(int)p.side, (int)p.side, std::vector<f32>((usize)p.side * p.side)};
            for (u32 i = 0; i < p.side * p.side; ++i) c.v[i] = p.v[(usize)i * 4 + (usize)mode];
            channel.push_back(std::move(c));
        }
        // 0 is the input itself, while 8 and 16 ask for more than the seven levels there are and
        // test the limit at the end.
        for (int level : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16}) {
            const std::string what = fmt::format("mode {} level {}", mode, level);
            SCOPED_TRACE(what);
            mipgen->mip_output = (nodes::Mip_Output_Mode)mode;
            mipgen->mip_level.value = level;
            settle(&mipgen->node);
            const Level h = read(&mipgen->node, "output_main", 1);
            // Level 0 has to come through bit for bit, so its tolerance is 0; the others allow for
            // the interpolation between pyramid texels.
            expect_field(h, 1, [&](int x, int y) { return ref::vec3{ref::height_mip_post(x, y, g, channel, level), 0, 0}; },
                         1.0f, what, level == 0 ? 0.0f : 1e-6f * magnitude);
            expect_chain(&mipgen->node, "output_main", 1e-6f * magnitude, what + " chain");
            if (level == 3) save_grey(h, "mipgen " + what);
            if (HasFailure()) return;
        }
    }
}

// Compares whole rows, because a row's height builds up from texel to texel and a single texel
// cannot be computed by itself.
TEST_F(Smoothing_Gl, EscarpmentMatchesTheReference) {
    auto* noise = detailed_noise();
    auto* source = add<Node_Smoothing_Test_Height>();
    auto* escarpment = add<Node_Heightmap_Escarpment>();
    ASSERT_TRUE(noise && source && escarpment);
    EXPECT_EQ(escarpment->raise_slope, 80.0);
    // from is the source to link and offset the value given to the test source; for the noise
    // cases the offset reaches a node that is not linked and has no effect.
    struct Case {
        std::string what;
        nodes::Node* from;
        f64 offset;
        std::function<void(Node_Heightmap_Escarpment*)> set;
    };
    const Case cases[] = {
        {"noise", &noise->node, 0, [](Node_Heightmap_Escarpment*) {}},
        {"noise, steep and a curve", &noise->node, 0,
         [](Node_Heightmap_Escarpment* e) {
             e->raise_slope = 170, e->fall_slope = 30;
             set_curve(&e->node, 0, {{0, 0.1}, {0.6, 0.5}, {1, 0.95}});
         }},
        // Above 0.2: each row climbs to 1 in 100 / 0.8 = 125 texels, then falls.
        {"input above 0.2", &source->node, 0.7, [](Node_Heightmap_Escarpment*) {}},
        // Below 0.2: the rows climb to 1 in 100 / 2 = 50 texels and never fall again.
        {"input below 0.2", &source->node, 0.1, [](Node_Heightmap_Escarpment* e) { e->raise_slope = 200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pin changes between the noise and the test source, so the old link is taken away
        // before each case, including the first, where there is none.
        unlink(&escarpment->node, "Heightmap");
        link_height(c.from, &escarpment->node, "Heightmap");
        source->offset = c.offset;
        reset(escarpment);
        reset_curves(&escarpment->node);
        c.set(escarpment);
        settle(&escarpment->node);
        // Taken after the case has set its curve and the node has settled, as the expected rows
        // are built from it below.
        take_curve_rows(&escarpment->node);
        const Level in = read(c.from, "output_main", 1);
        const Level h = read(&escarpment->node, "output_main", 1);
        const f32 raise = percent(escarpment->raise_slope), fall = percent(escarpment->fall_slope);
        // Filled row by row ahead of the comparison, which then looks the texels up.
        std::vector<f32> want(h.v.size());
        for (u32 y = 0; y < h.side; ++y) {
            const std::vector<f32> row = ref::escarpment_row(&in.v[(usize)y * in.side], (int)in.side, raise, fall,
                                                             curve_rows[escarpment->node.curves[0].uid]);
            std::copy(row.begin(), row.end(), want.begin() + (std::ptrdiff_t)((usize)y * h.side));
        }
        // The tolerance is absolute and not scaled by the input, as the rows run up to 1 whatever
        // the height of the input.
        expect_field(h, 1, [&](int x, int y) { return ref::vec3{want[(usize)y * h.side + (usize)x], 0, 0}; }, 1.0f, c.what,
                     2e-6f);
        expect_chain(&escarpment->node, "output_main", 1e-6f, c.what + " chain");
        save_grey(h, "escarpment " + c.what);
        if (HasFailure()) return;
    }
    // Below 0.2 the rows stay at 1 once they reached it (the default curve is the identity).
    const Level h = read(&escarpment->node, "output_main", 1);
    for (u32 y = 0; y < h.side; ++y) {
        // At 0.02 a texel the row is still a few hundredths short of 1 at x = 48. Texel 49, right
        // before the top, is left unchecked.
        EXPECT_LT(h.at(48, y), 1.0f) << y;
        for (u32 x = 50; x < h.side; ++x) ASSERT_EQ(h.at(x, y), 1.0f) << x << " " << y;
    }
}

// The four graphs viewed by a Renderer at terrain resolutions 32, 128 and 512, each run to completion;
// every output's chain holds the 2 x 2 means, and up to 128 the last Blur equals its C++ version.
TEST_F(Smoothing_Gl, GraphsCompleteAtEveryResolution) {
    for (u32 resolution : {32u, 128u, 512u}) {
        stdout_lines([&] {
            // The resolution follows from the size of a texel, here the terrain's width in metres
            // divided by the wanted number of texels.
            relvyn::terrain::terrain_update_all(
                &tc, relvyn::Project_Settings{TERRAIN_METERS, PLANET_RESOLUTION, (f64)TERRAIN_METERS / (f64)resolution});
        });
        // Everything below takes this resolution for granted, so a terrain that did not follow the
        // settings ends the test here.
        ASSERT_EQ(tc.work_resolution[0], resolution);
        for (int g = 0; g < 4; ++g) {
            const std::string what = fmt::format("graph {} at {}", g, resolution);
            SCOPED_TRACE(what);
            auto* noise = detailed_noise();
            ASSERT_NE(noise, nullptr);
            // The nodes to check with the names of their outputs, gathered while the graph is
            // built and walked once it has completed.
            std::vector<std::pair<nodes::Node*, std::vector<std::string_view>>> outputs;
            // The end of the graph, which the Renderer views.
            nodes::Node* last = nullptr;
            // Stays null for the graph that ends in a Crystallizer, which has no C++ comparison
            // here.
            Node_Heightmap_Blur* blur = nullptr;
            // The node that feeds the Blur; its levels are also the input of the C++ version.
            nodes::Node* middle = nullptr;
            if (g == 0) {
                auto* warp = add<Node_Warp_Noise>();
                auto* terrace = add<Node_Heightmap_Terrace>();
                blur = add<Node_Heightmap_Blur>();
                ASSERT_TRUE(warp && terrace && blur);
                link(&noise->node, &terrace->node, "Heightmap");
                link(&warp->node, &terrace->node, "Warp");
                middle = &terrace->node;
                outputs.push_back({middle, {"output_main", "output_mask"}});
            } else if (g == 1) {
                auto* denoise = add<Node_Heightmap_Denoise>();
                auto* crystallizer = add<Node_Heightmap_Crystallizer>();
                ASSERT_TRUE(denoise && crystallizer);
                link(&noise->node, &denoise->node, "Heightmap");
                link(&denoise->node, &crystallizer->node, "Heightmap");
                outputs.push_back({&denoise->node, {"output_main"}});
                // Not entered in outputs here, as the branch without a Blur below adds it.
                last = &crystallizer->node;
            } else {
                nodes::Node* filter = nullptr;
                if (g == 2) {
                    auto* mipgen = add<Node_Heightmap_Mipgen>();
                    ASSERT_NE(mipgen, nullptr);
                    // Level 3 reads pyramid level 2, which exists even at 32, where the pyramid
                    // has five levels from 16 down to 1.
                    mipgen->mip_level.value = 3;
                    filter = &mipgen->node;
                } else {
                    auto* escarpment = add<Node_Heightmap_Escarpment>();
                    ASSERT_NE(escarpment, nullptr);
                    filter = &escarpment->node;
                }
                blur = add<Node_Heightmap_Blur>();
                ASSERT_NE(blur, nullptr);
                link(&noise->node, filter, "Heightmap");
                middle = filter;
                outputs.push_back({middle, {"output_main"}});
            }
            // The three graphs with a Blur share their end: the node in the middle feeds it and it
            // is the one viewed.
            if (blur) {
                blur->radius = 60;
                link(middle, &blur->node, "Heightmap");
                last = &blur->node;
                outputs.push_back({last, {"output_main", "output_mask"}});
            } else {
                outputs.push_back({last, {"output_main"}});
            }
            nodes::Node* renderer = view(last);
            ASSERT_NE(renderer, nullptr);
            // Only the Renderer is settled, so the nodes before it have to be completed through
            // the links; the reads below would find unfinished outputs otherwise.
            settle(renderer);
            for (const auto& [node, names] : outputs)
                for (std::string_view name : names) {
                    const Level l0 = read(node, name, 1);
                    ASSERT_EQ(l0.side, resolution) << what << " " << name;
                    const bool mask = name == "output_mask";
                    // Masks are stored in fixed steps whatever their content, so they get a fixed
                    // tolerance, while that of the heights scales with level 0.
                    expect_chain(node, name, mask ? MASK_STEP : 1e-6f * magnitude_of(l0), what + " " + std::string(name));
                }
            // The C++ version at the two smaller sizes (at 512 it would take most of the test's time).
            if (blur && resolution <= 128) expect_blur(blur, levels_of(middle), {}, resolution, what);
            // Has to come before the nodes are removed below, after which last and the other
            // pointers are no longer valid.
            save_grey(read(last, "output_main", 1), what);
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            // Lets the engine run with the empty graph before the next one is built or the terrain
            // changes its resolution.
            run_frames();
            if (HasFailure()) return;
        }
    }
}

}  // namespace
