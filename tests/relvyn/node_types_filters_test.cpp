// The CPU side of Filter Sediment, Filter Snow, Filter Water, Filter Crease, Blend Terrain, the two
// image import types and Import Model: parameter rows per tab and mode, the simulation set-up their
// updates hand the engine, Filter Water's technique variant, Import Model's mesh step, the image
// import's requests and reads, and the type checks of the types' own procedures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nodes_fixture.h"
#include "qam/image.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/nodes/node_filter_blend.h"
#include "relvyn/nodes/node_filter_crease.h"
#include "relvyn/nodes/node_filter_sediment.h"
#include "relvyn/nodes/node_filter_snow.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/terrain/image_import.h"
#include "relvyn/terrain/imports.h"

namespace {

using namespace nodes_test;
using Rows = std::vector<std::string>;
using Import = relvyn::terrain::Import_Context;

// The RAW formats are handed to the asset system as its own image format values.
static_assert(static_cast<u16>(Raw_Sample_Format::None) == 0);
static_assert(static_cast<u16>(Raw_Sample_Format::R_UNORM8) == static_cast<u16>(qam::Image_Format::R_UNORM8));
static_assert(static_cast<u16>(Raw_Sample_Format::R_UNORM16) == static_cast<u16>(qam::Image_Format::R_UNORM16));
static_assert(static_cast<u16>(Raw_Sample_Format::R_F16) == static_cast<u16>(qam::Image_Format::R_F16));
static_assert(static_cast<u16>(Raw_Sample_Format::R_F32) == static_cast<u16>(qam::Image_Format::R_F32));

Rows rows_of(graph::Node* node, std::string_view tab) {
    Rows out;
    node->vtable->get_parameters(node, tab, &out);
    return out;
}

Rows tabs_of(graph::Node* node) {
    Rows out;
    node->vtable->get_tabs(node, &out);
    return out;
}

// ---- Parameter rows -------------------------------------------------------------------------------

class Node_Types_Filters_Rows : public Nodes_Test {};

// Every tab of each type lists its rows; the blending tab shows the soft radius only for the three
// soft modes; a tab the type does not have lists nothing.
TEST_F(Node_Types_Filters_Rows, TabsListTheirRowsAndTheSoftRadiusFollowsTheMode) {
    struct Case {
        graph::Node* node;
        std::string_view tab;
        Rows rows;
    };
    auto* sediment = make<Node_Filter_Sediment>();
    auto* snow = make<Node_Filter_Snow>();
    auto* water = make<Node_Filter_Water>();
    auto* crease = make<Node_Filter_Crease>();
    ASSERT_TRUE(sediment && snow && water && crease);

    const Rows hard = {"blending", "blending_mode"};
    const Rows soft = {"blending", "blending_mode", "soft_radius"};
    const std::vector<Case> cases = {
        {head(&sediment->node), "Main",
         {"emission_time", "min_mip", "iterations", "iteration_stabilization", "sediment_hardness", "emission_amount",
          "remove_sediment", "#equalizer"}},
        {head(&sediment->node), "Motion",
         {"wind_direction", "wind_intensity", "wind_chaos", "wind_chaos_scale", "warp_intensity"}},
        {head(&sediment->node), "Output mask", {"mask_max_sediment", "mask_cleanup_amount", "#curveData0"}},
        {head(&sediment->node), "Before-After Blending", hard},
        {head(&sediment->node), "Output", {}},
        {head(&snow->node), "Main",
         {"emission_time", "min_mip", "iterations", "snow_hardness", "emission_amount", "#equalizer"}},
        {head(&snow->node), "Output mask", {"mask_max_snow", "mask_cleanup_amount", "#curveData0"}},
        {head(&snow->node), "Before-After Blending", hard},
        {head(&snow->node), "Motion", {}},
        {head(&water->node), "Main",
         {"emission_time", "min_mip", "iterations", "emission_amount", "water_weight", "height_ways_flow",
          "#equalizer", "flow_speed"}},
        {head(&water->node), "Output", {"mask_max_water", "mask_cleanup_amount", "#curveData0", "water_amount"}},
        {head(&water->node), "Before-After Blending", hard},
        {head(&water->node), "Output mask", {}},
        {head(&crease->node), "Main", {"seed", "density", "min_mip", "iterations", "min_spawn_angle", "#equalizer"}},
        {head(&crease->node), "Shape",
         {"relative_depth", "post_raise", "randomize_depth", "randomize_depth_distribution", "modulate_depth_by_slope",
          "slope_min_max", "#curveData0", "#curveData1", "max_width", "modulate_width_by_depth"}},
        {head(&crease->node), "Motion",
         {"required_deviation", "local_normal", "inertia", "randomize_scale", "randomize_intensity"}},
        {head(&crease->node), "Before-After Blending", hard},
        {head(&crease->node), "Mask", {"#curveData2", "max_mask_dig"}},
        {head(&crease->node), "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_of(c.node, c.tab), c.rows) << c.node->info->label << " / " << c.tab;

    struct Mode {
        Self_Blend_mode mode;
        const Rows& rows;
    };
    const Mode modes[] = {{Self_Blend_mode::Alpha, hard},        {Self_Blend_mode::Minimum, hard},
                          {Self_Blend_mode::Maximum, hard},      {Self_Blend_mode::Soft_alpha, soft},
                          {Self_Blend_mode::Soft_minimum, soft}, {Self_Blend_mode::Soft_maximum, soft}};
    for (const Mode& m : modes) {
        sediment->blending_mode = snow->blending_mode = water->blending_mode = crease->blending_mode = m.mode;
        for (graph::Node* n : {head(&sediment->node), head(&snow->node), head(&water->node), head(&crease->node)})
            EXPECT_EQ(rows_of(n, "Before-After Blending"), m.rows) << n->info->label << " / " << *core::enum_to_name(m.mode);
    }
}

TEST_F(Node_Types_Filters_Rows, BlendDistanceIsHiddenWhileAWeightMaskDecides) {
    auto* blend = make<Node_Filter_Blend>();
    ASSERT_NE(blend, nullptr);
    struct Case {
        Blend_Terrain_Mode mode;
        Rows rows;
    };
    const Case cases[] = {
        {Blend_Terrain_Mode::Maximum,
         {"blend_mode", "foreground_offset", "background_offset", "blend_distance", "blend_smoothing"}},
        {Blend_Terrain_Mode::Minimum,
         {"blend_mode", "foreground_offset", "background_offset", "blend_distance", "blend_smoothing"}},
        {Blend_Terrain_Mode::Alpha, {"blend_mode", "foreground_offset", "background_offset", "blend_smoothing"}},
    };
    for (const Case& c : cases) {
        blend->blend_mode = c.mode;
        EXPECT_EQ(rows_of(head(&blend->node), "Main"), c.rows) << *core::enum_to_name(c.mode);
        EXPECT_EQ(rows_of(head(&blend->node), "Blending"), Rows{});
    }
    EXPECT_EQ(tabs_of(head(&blend->node)), Rows{"Main"});
}

TEST_F(Node_Types_Filters_Rows, ImportTypesListTheirFileRows) {
    auto* height = make<Node_Import_Height_Texture>();
    auto* texture = make<Node_Import_Texture>();
    auto* model = make<Node_Import_Model>();
    ASSERT_TRUE(height && texture && model);
    EXPECT_EQ(rows_of(head(&height->node), "Main"),
              (Rows{"position", "rotation", "rotation_pivot", "scale", "amplitude", "offset", "flip_horizontal",
                    "flip_vertical", "#import_heightmap_file", "#force_reimport", "#curveData0"}));
    EXPECT_EQ(rows_of(head(&texture->node), "Main"),
              (Rows{"flip_horizontal", "flip_vertical", "invert_red_channel", "invert_green_channel",
                    "invert_blue_channel", "#import_heightmap_file", "#force_reimport"}));
    EXPECT_EQ(rows_of(head(&model->node), "Main"),
              (Rows{"position", "rotation", "scale", "atlas_size", "#import_model_file", "#force_reimport"}));
    for (graph::Node* n : {head(&height->node), head(&texture->node), head(&model->node)}) {
        EXPECT_EQ(rows_of(n, "Options"), Rows{}) << n->info->label;
        EXPECT_EQ(tabs_of(n), Rows{"Main"}) << n->info->label;
    }
}

// ---- Simulation set-up ----------------------------------------------------------------------------

class Node_Types_Filters_Simulation : public Nodes_Test {
protected:
    // The four simulation filters of this group, each with its level and iteration fields.
    struct Filter {
        graph::Node* node;
        MIP_Accuracy* min_mip;
        graph::Integer* iterations;
    };
    std::vector<Filter> filters() {
        auto* sediment = make<Node_Filter_Sediment>();
        auto* snow = make<Node_Filter_Snow>();
        auto* water = make<Node_Filter_Water>();
        auto* crease = make<Node_Filter_Crease>();
        if (!sediment || !snow || !water || !crease) return {};
        return {{head(&sediment->node), &sediment->min_mip, &sediment->iterations},
                {head(&snow->node), &snow->min_mip, &snow->iterations},
                {head(&water->node), &water->min_mip, &water->iterations},
                {head(&crease->node), &crease->min_mip, &crease->iterations}};
    }
};

TEST_F(Node_Types_Filters_Simulation, NewNodesRunFromSixteenMetresWithFortyIterationsAndTheirEqualizer) {
    const std::vector<Filter> list = filters();
    ASSERT_EQ(list.size(), 4u);
    for (const Filter& f : list) {
        const Node* n = terrain_node(f.node);
        EXPECT_EQ(n->mip_limit, MIP_Accuracy::_16m) << f.node->info->label;
        EXPECT_EQ(n->iterations_count, 40) << f.node->info->label;
        EXPECT_TRUE(n->equalizer.active) << f.node->info->label;
        EXPECT_EQ(n->equalizer.label, "Frequencies") << f.node->info->label;
        EXPECT_EQ(n->all_shaders_data.at(ShaderStage::Main).execution_type, Stage_execution_type::Iterate_per_mip);
        EXPECT_EQ(n->all_shaders_data.at(ShaderStage::Pre).execution_type, Stage_execution_type::Iterate_on_all_mips);
    }
}

// The update rounds the iteration count to the nearest whole number, halves away from zero, and clamps a
// value read from a file into the range of the count; the level follows "Largest detail level".
TEST_F(Node_Types_Filters_Simulation, UpdateRoundsIterationsAndFollowsTheLargestDetailLevel) {
    struct Case {
        f64 iterations;
        MIP_Accuracy level;
        i64 count;
    };
    constexpr i64 lowest = std::numeric_limits<i64>::min(), highest = std::numeric_limits<i64>::max();
    const Case cases[] = {
        {1, MIP_Accuracy::max, 1},
        {2.5, MIP_Accuracy::_1024m, 3},
        {2.4999, MIP_Accuracy::_4m, 2},
        {999.5, MIP_Accuracy::_003125m, 1000},
        {-0.5, MIP_Accuracy::_16m, -1},
        {std::numeric_limits<f64>::quiet_NaN(), MIP_Accuracy::_1m, lowest},
        {1e300, MIP_Accuracy::_1m, highest},
        {-std::numeric_limits<f64>::infinity(), MIP_Accuracy::_1m, lowest},
    };
    const std::vector<Filter> list = filters();
    ASSERT_EQ(list.size(), 4u);
    for (const Filter& f : list) {
        for (const Case& c : cases) {
            *f.iterations = graph::Integer{c.iterations};
            *f.min_mip = c.level;
            f.node->vtable->update(f.node);
            const Node* n = terrain_node(f.node);
            EXPECT_EQ(n->iterations_count, c.count) << f.node->info->label << " / " << c.iterations;
            EXPECT_EQ(n->mip_limit, c.level) << f.node->info->label << " / " << c.iterations;
        }
    }
}

// The types' updates begin with the common one: an edited parameter requeues the node.
TEST_F(Node_Types_Filters_Simulation, AnEditRequeuesTheNode) {
    const std::vector<Filter> list = filters();
    ASSERT_EQ(list.size(), 4u);
    for (const Filter& f : list) {
        Node* n = terrain_node(f.node);
        n->shaders_current_queue_index = 3;
        n->has_to_update = false;
        f.node->vtable->update(f.node);
        EXPECT_EQ(n->shaders_current_queue_index, 3) << f.node->info->label << ": nothing changed";
        *f.min_mip = MIP_Accuracy::_2m;
        f.node->vtable->update(f.node);
        EXPECT_EQ(n->shaders_current_queue_index, -1) << f.node->info->label;
        EXPECT_TRUE(n->has_to_update) << f.node->info->label;
    }
}

TEST_F(Node_Types_Filters_Simulation, FilterWaterPicksTheFourOrEightWayVariant) {
    auto* water = make<Node_Filter_Water>();
    ASSERT_NE(water, nullptr);
    graph::Node* g = head(&water->node);
    const auto target = [&] { return static_cast<u64>(water->node.shaders_specialization_target); };
    EXPECT_EQ(target(), FILTER_WATER_HEIGHT_WAYS) << "eight ways by default";
    for (bool eight : {false, true, false}) {
        water->height_ways_flow = eight;
        g->vtable->update(g);
        EXPECT_EQ(target(), eight ? 1u : 0u);
    }
    // The specialized shaders are the Pre shader and the last two Main shaders.
    const auto& main = water->node.all_shaders_data.at(ShaderStage::Main).shaders;
    ASSERT_EQ(main.size(), 3u);
    EXPECT_FALSE(main[0].shader_specialized);
    EXPECT_TRUE(main[1].shader_specialized && main[2].shader_specialized);
    EXPECT_TRUE(water->node.all_shaders_data.at(ShaderStage::Pre).shaders.at(0).shader_specialized);
}

// Blend Terrain runs its Main stage once and has no equalizer.
TEST_F(Node_Types_Filters_Simulation, BlendTerrainIsNoSimulation) {
    auto* blend = make<Node_Filter_Blend>();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->node.iterations_count, 1);
    EXPECT_EQ(blend->node.mip_limit, MIP_Accuracy::max);
    EXPECT_FALSE(blend->node.equalizer.active);
    EXPECT_EQ(blend->node.all_shaders_data.at(ShaderStage::Main).execution_type,
              Stage_execution_type::Iterate_on_all_mips);
}

// Import Model's init is the common one plus the mesh-rendering step at the head of every queue.
TEST_F(Node_Types_Filters_Simulation, ImportModelRendersItsMeshFirst) {
    auto* model = make<Node_Import_Model>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->node.render_mesh);
    EXPECT_EQ(model->node.iterations_count, 1);
    EXPECT_EQ(model->node.textureData.size(), 3u);
    EXPECT_EQ(model->import_status, Node_Import_Model_Status::None);
    EXPECT_EQ(model->scale, 5000);
    EXPECT_EQ(sizeof(Node_Import_Model_Status), 8u);
}

// ---- Image import -----------------------------------------------------------------------------------

TEST(Node_Types_Filters_Image_Import, RawDimensionsAreClampedBeforeTheyBecomeIntegers) {
    struct Case {
        f64 value;
        u16 expected;
    };
    const Case cases[] = {
        {0, 0},
        {512, 512},
        {12.9, 12},
        {-5, 0},
        {-0.5, 0},
        {65535, 65535},
        {65535.9, 65535},
        {65536, 65535},
        {1e300, 65535},
        {std::numeric_limits<f64>::infinity(), 65535},
        {-std::numeric_limits<f64>::infinity(), 0},
        {std::numeric_limits<f64>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(raw_dimension(c.value), c.expected) << c.value;
}

TEST(Node_Types_Filters_Image_Import, RequestsCarryTheRawOptionsOnlyWhenRawIsSet) {
    struct Case {
        std::array<f64, 2> dimensions;
        i64 format;
        bool raw;
        i64 endianness;
        u16 width, height;
        Raw_Sample_Format expected_format;
        bool big_endian;
    };
    using F = Raw_Sample_Format;
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {{1024, 512}, 1, true, 0, 1024, 512, F::R_UNORM16, false},
        {{1024, 512}, 0, true, 1, 1024, 512, F::R_UNORM8, true},
        {{1024, 512}, 2, true, -3, 1024, 512, F::R_F16, true},
        {{1024, 512}, 3, true, 0, 1024, 512, F::R_F32, false},
        {{1024, 512}, 4, true, 0, 1024, 512, F::None, false},
        {{1024, 512}, -1, true, 0, 1024, 512, F::None, false},
        {{nan, 1e9}, 3, true, 0, 0, 65535, F::R_F32, false},
        {{1024, 512}, 3, false, 1, 0, 0, F::None, false},
    };
    for (const Case& c : cases) {
        const Image_Import_Request r = image_import_request("hills.raw", c.dimensions, c.format, c.raw, c.endianness);
        EXPECT_EQ(r.file_name, "hills.raw");
        EXPECT_EQ(r.width, c.width) << c.format;
        EXPECT_EQ(r.height, c.height) << c.format;
        EXPECT_EQ(r.format, c.expected_format) << c.format;
        EXPECT_EQ(r.big_endian, c.big_endian) << c.format;
    }
}

// A ".raw" name (exact and case-sensitive) is read as RAW with the GPU-layer flag and, for big-endian
// files, the byte swap; any other name is read by its content, whatever the RAW options; an empty name
// starts no read.
TEST(Node_Types_Filters_Image_Import, OnlyRawNamesAreReadAsRaw) {
    Image_Import_Request r;
    r.width = 300;
    r.height = 200;
    r.format = Raw_Sample_Format::R_UNORM16;

    EXPECT_FALSE(image_read_of(r).has_value());

    struct Case {
        std::string name;
        bool big_endian;
        bool raw;
        u16 flags;
    };
    const Case cases[] = {
        {"dem.raw", false, true, 2},      {"dem.raw", true, true, 10},      {"/tmp/a b/dem.raw", false, true, 2},
        {"dem.RAW", false, false, 0},     {"dem.raw.png", true, false, 0},  {"dem.png", false, false, 0},
        {"raw", false, false, 0},         {".raw", false, true, 2},
    };
    for (const Case& c : cases) {
        r.file_name = c.name;
        r.big_endian = c.big_endian;
        const std::optional<Image_Read> read = image_read_of(r);
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(read->file_name, c.name);
        EXPECT_EQ(read->raw, c.raw) << c.name;
        EXPECT_EQ(read->flags, c.flags) << c.name;
        EXPECT_EQ(read->width, c.raw ? 300 : 0) << c.name;
        EXPECT_EQ(read->height, c.raw ? 200 : 0) << c.name;
        EXPECT_EQ(read->format, c.raw ? Raw_Sample_Format::R_UNORM16 : Raw_Sample_Format::None) << c.name;
    }
}

// Import Texture shows its image as a colour map: its reads decode the layers stored sRGB-encoded (8-bit
// colour, and 16-bit colour and grey of either depth the readers mark so) to linear colour with x^2.2,
// a grey into all three colour channels, alpha aside, at the precision of their samples. Import Height
// Texture, unmarked layers (RAW, QIM) and float layers are read as stored.
TEST(Node_Types_Filters_Image_Import, OnlyTheColourTypeDecodesItsSrgbLayers) {
    Node_Import_Texture colour;
    Node_Import_Height_Texture heights;
    colour.height_filename = heights.height_filename = "photo.jpg";
    EXPECT_TRUE(image_read_of(image_import_request_of(colour))->decode_srgb);
    EXPECT_FALSE(image_read_of(image_import_request_of(heights))->decode_srgb);

    const auto d = [](f32 v) { return std::pow(v, 2.2f); };
    // Two 16-bit colour pixels, low byte first: (0.2, 32768/65535, 1, alpha 0.2) and (1, 0, 0x1234, alpha 1).
    // 32768 is no 8-bit level times 257: a decode at 8 bits gives another value.
    const std::vector<u8> colour16 = {0x33, 0x33, 0x00, 0x80, 0xff, 0xff, 0x33, 0x33,
                                      0xff, 0xff, 0x00, 0x00, 0x34, 0x12, 0xff, 0xff};
    const f32 half = 32768 / 65535.0f, fine = 0x1234 / 65535.0f;
    struct Case {
        const char* what;
        qam::Image_Format format;
        bool marked;  // the reader's `srgb_encoded`
        std::vector<u8> bytes;
        bool decode;
        std::vector<f32> shown;  // four a pixel
    };
    const std::vector<Case> cases = {
        {"sRGB colour", qam::Image_Format::SRGB, false, {51, 102, 255}, true, {d(0.2f), d(0.4f), 1, 1}},
        {"sRGB colour with alpha", qam::Image_Format::SRGBA, false, {0, 102, 51, 51}, true,
         {0, d(0.4f), d(0.2f), 0.2f}},
        {"sRGB colour read as heights", qam::Image_Format::SRGB, false, {51, 102, 255}, false, {0.2f, 0.4f, 1, 1}},
        {"8-bit grey stored linear (RAW)", qam::Image_Format::R_UNORM8, false, {51}, true, {0.2f, 0.2f, 0.2f, 1}},
        {"8-bit grey picture", qam::Image_Format::R_UNORM8, true, {51, 255}, true,
         {d(0.2f), d(0.2f), d(0.2f), 1, 1, 1, 1, 1}},
        {"8-bit grey and alpha picture", qam::Image_Format::RG_UNORM8, true, {102, 51}, true,
         {d(0.4f), d(0.4f), d(0.4f), 0.2f}},
        {"8-bit grey picture read as heights", qam::Image_Format::R_UNORM8, true, {51}, false, {0.2f, 0.2f, 0.2f, 1}},
        // Grey 32768 with alpha 0x1234, then grey 0x1234 with alpha 1.
        {"16-bit grey and alpha picture", qam::Image_Format::RG_UNORM16, true, {0x00, 0x80, 0x34, 0x12, 0x34, 0x12, 0xff, 0xff},
         true, {d(half), d(half), d(half), fine, d(fine), d(fine), d(fine), 1}},
        {"16-bit grey picture read as heights", qam::Image_Format::R_UNORM16, true, {0x00, 0x80}, false,
         {half, half, half, 1}},
        {"16-bit colour PNG", qam::Image_Format::RGBA_UNORM16, true, colour16, true,
         {d(0.2f), d(half), 1, 0.2f, 1, 0, d(fine), 1}},
        {"16-bit colour PNG read as heights", qam::Image_Format::RGBA_UNORM16, true, colour16, false,
         {0.2f, half, 1, 0.2f, 1, 0, fine, 1}},
        {"16-bit colour stored linear (QIM)", qam::Image_Format::RGBA_UNORM16, false, colour16, true,
         {0.2f, half, 1, 0.2f, 1, 0, fine, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = c.bytes;
        qam::Image_Layer layer;
        layer.name = "main";
        layer.format = c.format;
        layer.size = {u32(c.shown.size() / 4), 1};
        layer.data = bytes;
        layer.srgb_encoded = c.marked;
        std::vector<f32> out(c.shown.size());
        ASSERT_TRUE(relvyn::terrain::layer_to_rgba_f32(layer, out, c.decode));
        for (usize k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], c.shown[k], 1e-6f) << "value " << k;
    }
}

// An importer that records what the nodes ask of it.
struct Fake_Importer {
    std::vector<std::pair<Import*, Image_Read>> starts;
    std::vector<Import*> finis;
    i64 updates = 0;
    bool installed = false;  // the next update reports a newly installed texture
};
Fake_Importer* fake = nullptr;

class Node_Types_Filters_Import_Node : public Nodes_Test {
protected:
    void SetUp() override {
        Nodes_Test::SetUp();
        fake = &importer;
        previous = set_image_import_procedures(
            {[](Import* c, const Image_Read& read) { fake->starts.emplace_back(c, read); },
             [](Import*) {
                 ++fake->updates;
                 return std::exchange(fake->installed, false);
             },
             [](Import* c) { fake->finis.push_back(c); }});
    }
    void TearDown() override {
        Nodes_Test::TearDown();  // deletes the nodes, which release their imports
        set_image_import_procedures(previous);
        fake = nullptr;
    }

    // Both image import types behave alike; the checks run on each.
    template <class R>
    void each(auto&& check) {
        R* n = make<R>();
        ASSERT_NE(n, nullptr);
        check(n);
    }

    Fake_Importer importer;
    Image_Import_Procedures previous;
};

template <class R>
void update_node(R* n) {
    graph::Node* g = head(&n->node);
    g->vtable->update(g);
}

// Nothing starts before the engine has given the node an import; the first update after that starts
// one read of the node's file and marks the node; later updates start nothing more.
TEST_F(Node_Types_Filters_Import_Node, TheFirstUpdateWithAnImportStartsOneRead) {
    auto check = [&](auto* n) {
        importer = {};
        n->height_filename = "relief.raw";
        n->height_raw = true;
        n->height_dimensions = {257, 129};
        n->height_format = 3;
        n->height_raw_endianess = 1;
        update_node(n);
        EXPECT_TRUE(importer.starts.empty());
        EXPECT_FALSE(n->node.initialized);

        n->import_context = new Import{};
        update_node(n);
        ASSERT_EQ(importer.starts.size(), 1u);
        EXPECT_EQ(importer.starts[0].first, n->import_context);
        const Image_Read& read = importer.starts[0].second;
        EXPECT_EQ(read.file_name, "relief.raw");
        EXPECT_TRUE(read.raw);
        EXPECT_EQ(read.width, 257);
        EXPECT_EQ(read.height, 129);
        EXPECT_EQ(read.format, Raw_Sample_Format::R_F32);
        EXPECT_EQ(read.flags, RAW_FLAG_GPU_LAYER | RAW_FLAG_SWAP_BYTES);
        EXPECT_TRUE(n->node.initialized);

        n->height_filename = "other.png";
        update_node(n);
        update_node(n);
        EXPECT_EQ(importer.starts.size(), 1u) << "a new file reaches the import only through the panel";
        EXPECT_EQ(importer.updates, 3);
    };
    each<Node_Import_Height_Texture>(check);
    each<Node_Import_Texture>(check);
}

// A RAW file named in a project with dimensions no 16-bit size can hold is read with clamped sizes.
TEST_F(Node_Types_Filters_Import_Node, FileDimensionsOutsideSixteenBitsAreClamped) {
    auto check = [&](auto* n) {
        importer = {};
        n->height_filename = "huge.raw";
        n->height_raw = true;
        n->height_dimensions = {1e12, std::numeric_limits<f64>::quiet_NaN()};
        n->import_context = new Import{};
        update_node(n);
        ASSERT_EQ(importer.starts.size(), 1u);
        EXPECT_EQ(importer.starts[0].second.width, 65535);
        EXPECT_EQ(importer.starts[0].second.height, 0);
    };
    each<Node_Import_Height_Texture>(check);
    each<Node_Import_Texture>(check);
}

// An empty file name starts no read, yet the node counts as started.
TEST_F(Node_Types_Filters_Import_Node, AnEmptyFileNameReadsNothing) {
    auto check = [&](auto* n) {
        importer = {};
        n->import_context = new Import{};
        update_node(n);
        EXPECT_TRUE(importer.starts.empty());
        EXPECT_TRUE(n->node.initialized);
    };
    each<Node_Import_Height_Texture>(check);
    each<Node_Import_Texture>(check);
}

// A newly installed image requeues a node whose run had completed; no news leaves it as it is.
TEST_F(Node_Types_Filters_Import_Node, AnInstalledImageRequeuesTheNode) {
    auto check = [&](auto* n) {
        importer = {};
        n->import_context = new Import{};
        update_node(n);
        n->node.shaders_current_queue_index = 4;
        n->node.has_to_update = false;
        update_node(n);
        EXPECT_EQ(n->node.shaders_current_queue_index, 4);
        EXPECT_FALSE(n->node.has_to_update);
        importer.installed = true;
        update_node(n);
        EXPECT_EQ(n->node.shaders_current_queue_index, -1);
        EXPECT_TRUE(n->node.has_to_update);
    };
    each<Node_Import_Height_Texture>(check);
    each<Node_Import_Texture>(check);
}

// Deleting a node releases its import (the importer's fini, then the record); a node that never got one
// asks nothing of the importer.
TEST_F(Node_Types_Filters_Import_Node, DeleteReleasesTheImport) {
    auto check = [&](auto* n) {
        importer = {};
        auto* import = new Import{};
        n->import_context = import;
        graph::Node* g = head(&n->node);
        forget(g);
        graph::delete_node(g);
        ASSERT_EQ(importer.finis.size(), 1u);
        EXPECT_EQ(importer.finis[0], import);

        importer = {};
        auto* bare = make<std::remove_pointer_t<decltype(n)>>();
        ASSERT_NE(bare, nullptr);
        forget(head(&bare->node));
        graph::delete_node(head(&bare->node));
        EXPECT_TRUE(importer.finis.empty());
    };
    each<Node_Import_Height_Texture>(check);
    each<Node_Import_Texture>(check);
}

// Without an importer the nodes start nothing, report nothing and still free their imports.
TEST_F(Node_Types_Filters_Import_Node, WithoutAnImporterNothingIsRead) {
    set_image_import_procedures({});
    auto* n = make<Node_Import_Height_Texture>();
    ASSERT_NE(n, nullptr);
    n->height_filename = "relief.png";
    update_node(n);  // takes in the new file name's hash
    n->import_context = new Import{};
    n->node.shaders_current_queue_index = 2;
    n->node.has_to_update = false;
    update_node(n);
    EXPECT_TRUE(n->node.initialized);
    EXPECT_EQ(n->node.shaders_current_queue_index, 2);
    EXPECT_TRUE(importer.starts.empty());
    EXPECT_EQ(importer.updates, 0);
}

// ---- Type checks --------------------------------------------------------------------------------------

class Node_Types_Filters_Type_Check : public Nodes_Test {};

// The types' own procedures, handed a node of another type, report it and change nothing.
TEST_F(Node_Types_Filters_Type_Check, OwnProceduresRefuseNodesOfOtherTypes) {
    auto* other = make<Node_Test_Source>();
    ASSERT_NE(other, nullptr);
    graph::Node* g = head(&other->node);
    const i64 queue_index = other->node.shaders_current_queue_index;

    for (std::string_view name : {"Node_Filter_Sediment", "Node_Filter_Snow", "Node_Filter_Water", "Node_Filter_Crease",
                                  "Node_Filter_Blend", "Node_Import_Height_Texture", "Node_Import_Texture",
                                  "Node_Import_Model"}) {
        const Terrain_Node_Type* entry = find_terrain_node_type(name);
        ASSERT_NE(entry, nullptr);
        const Node_Info* info = terrain_node_info(*entry);
        ASSERT_NE(info, nullptr) << name;
        const graph::Node_Vtable& v = info->base.vtable;
        ASSERT_NE(v.get_parameters, nullptr) << name;

        assertions().clear();
        Rows rows;
        v.get_parameters(g, "Main", &rows);
        EXPECT_TRUE(rows.empty()) << name;
        // The slots registration filled from the shared table are not the type's own.
        const graph::Node_Vtable common = terrain_node_vtable();
        usize own = 1;
        const std::pair<graph::Node_Proc, graph::Node_Proc> slots[] = {
            {v.update, common.update}, {v.init, common.init}, {v.delete_, common.delete_}};
        for (const auto& [proc, shared] : slots) {
            if (!proc || proc == shared) continue;
            proc(g);
            ++own;
        }
        EXPECT_EQ(assertions().size(), own) << name;
        for (const std::string& message : assertions())
            EXPECT_EQ(message, "Type assertion failed: the node is not a " + std::string(name));
        EXPECT_EQ(other->node.shaders_current_queue_index, queue_index) << name;
        EXPECT_FALSE(other->node.render_mesh) << name;
    }
    assertions().clear();
}

}  // namespace
