// The gradient and curve tables on the null backend (row ids, baked rows with their neighbours, the
// uploaded bytes, rows without an id written nowhere) and the equalizer rows: from the stored weights
// and in display mode, labels never read past their 17-entry tables.
#include <gtest/gtest.h>

#include <cstring>

#include "curve/curve.h"
#include "engine_fixture.h"
#include "qri/context.h"
#include "qri/staging.h"

namespace {

using namespace engine_test;
using relvyn::terrain::terrain_update_equalizer;
using relvyn::terrain::terrain_update_equalizer_display;
using relvyn::terrain::terrain_update_tables;
using Texel = std::array<f32, 4>;

class EngineTableUpload : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        start();
        nodes::Node_Info info;
        info.base.label = "Engine Colors";
        info.gradients = {{"Low", nodes::Gradient_type::Black_to_white}, {"High", nodes::Gradient_type::White_to_black}};
        info.curves = {{"Falloff"}};
        register_type<Node_Engine_Filter>(std::move(info));
    }

    // The bytes of the upload recorded for the table, since the last execution.
    std::vector<u8> uploaded(const qri::Texture* table) {
        for (qri::Command_Header* h : records()) {
            if (h->kind != qri::Command_Kind::UPLOAD) continue;
            auto* t = qri::payload_as<qri::Command_Transfer>(h);
            if (t->resource.handle != table) continue;
            std::span<u8> bytes = qri::transfer_bytes(t->transfer);
            return {bytes.begin(), bytes.end()};
        }
        return {};
    }

    static Texel texel(const std::vector<u8>& table, usize row, usize column) {
        Texel t{};
        std::memcpy(t.data(), table.data() + (row * 256 + column) * 16, 16);
        return t;
    }

    static bool row_is_zero(const std::vector<u8>& table, usize row) {
        for (usize i = row * 4096; i < (row + 1) * 4096; ++i)
            if (table[i]) return false;
        return true;
    }

    void refresh(std::vector<nodes::Node*> list) { terrain_update_tables(&tc, list); }
};

TEST_F(EngineTableUpload, RowsAreBakedAtTheirIdsAndUploadedWhole) {
    auto* a = add<Node_Engine_Filter>();
    auto* b = add<Node_Engine_Filter>();
    // b's curve: keys (0.2, 0.5) and (0.8, 1.0).
    curve::Key_List& keys = b->node.curves[0].keys;
    curve::clear_keys_array(&keys);
    curve::add_key_to_array(&keys, false, 0.2, 0.5);
    curve::add_key_to_array(&keys, false, 0.8, 1.0);
    // a's curve without keys: the diagonal.
    curve::clear_keys_array(&a->node.curves[0].keys);

    refresh({&a->node, &b->node});
    EXPECT_EQ(a->node.gradients[0].uid, 0);
    EXPECT_EQ(a->node.gradients[1].uid, 1);
    EXPECT_EQ(b->node.gradients[0].uid, 2);
    EXPECT_EQ(b->node.gradients[1].uid, 3);
    EXPECT_EQ(a->node.curves[0].uid, 0);
    EXPECT_EQ(b->node.curves[0].uid, 1);

    const std::vector<u8> gradients = uploaded(tc.gradient_texture);
    const std::vector<u8> curves = uploaded(tc.curve_texture);
    ASSERT_EQ(gradients.size(), 256u * 4096);
    ASSERT_EQ(curves.size(), 256u * 4096);
    // Black to white and white to black, opaque.
    EXPECT_EQ(texel(gradients, 0, 0), (Texel{0, 0, 0, 1}));
    EXPECT_EQ(texel(gradients, 0, 255), (Texel{1, 1, 1, 1}));
    EXPECT_EQ(texel(gradients, 3, 0), (Texel{1, 1, 1, 1}));
    EXPECT_EQ(texel(gradients, 3, 255), (Texel{0, 0, 0, 1}));
    EXPECT_EQ(texel(gradients, 2, 17), a->node.gradients[0].colors[17]);
    EXPECT_TRUE(row_is_zero(gradients, 4));

    // From 0 to 1, each texel with its neighbours (v[i], v[i-1], v[i+1], v[i+2]), clamped at both ends.
    EXPECT_EQ(a->node.curves[0].keys.size(), 2u);
    const Texel first = texel(curves, 0, 0), second = texel(curves, 0, 1), third = texel(curves, 0, 2);
    EXPECT_EQ(first, (Texel{0.0f, 0.0f, second[0], third[0]}));
    EXPECT_EQ(second, (Texel{second[0], 0.0f, third[0], texel(curves, 0, 3)[0]}));
    EXPECT_GT(second[0], 0.0f);
    const Texel last = texel(curves, 0, 255);
    EXPECT_EQ(last, (Texel{1.0f, texel(curves, 0, 254)[0], 1.0f, 1.0f}));
    // Flat below the first key and above the last.
    for (usize i : {0, 20, 51}) EXPECT_EQ(texel(curves, 1, i)[0], 0.5f) << i;
    for (usize i : {205, 230, 255}) EXPECT_EQ(texel(curves, 1, i)[0], 1.0f) << i;
    EXPECT_TRUE(row_is_zero(curves, 2));

    // The uploads complete with the frame and leave the group.
    EXPECT_EQ(tc.gradient_curve_uploads.promises.size(), 2u);
    qri::execute(&qri_ctx);
    EXPECT_TRUE(qri::promise_group_all_ready(&tc.gradient_curve_uploads));
}

TEST_F(EngineTableUpload, IdsStayAndFreedOnesAreReused) {
    auto* a = add<Node_Engine_Filter>();
    refresh({&a->node});
    qri::execute(&qri_ctx);
    a->node.gradients.erase(a->node.gradients.begin());  // id 0 goes
    a->node.gradients.emplace_back();
    refresh({&a->node});
    EXPECT_EQ(a->node.gradients[0].uid, 1);
    EXPECT_EQ(a->node.gradients[1].uid, 0);
}

TEST_F(EngineTableUpload, CurvesBeyondTheTableKeepNoIdAndAreWrittenNowhere) {
    auto* a = add<Node_Engine_Filter>();
    a->node.curves.resize(129);  // the descriptor's one and 128 more, without keys
    tc.verbose = true;
    std::vector<std::string> lines = stdout_lines([&] { refresh({&a->node}); });
    tc.verbose = false;
    EXPECT_EQ(a->node.curves[127].uid, 127);
    EXPECT_EQ(a->node.curves[128].uid, -1);
    EXPECT_TRUE(a->node.curves[128].keys.empty());  // not baked
    const std::vector<u8> curves = uploaded(tc.curve_texture);
    ASSERT_EQ(curves.size(), 256u * 4096);
    for (usize row = 128; row < 256; ++row) ASSERT_TRUE(row_is_zero(curves, row)) << row;
    EXPECT_FALSE(row_is_zero(curves, 127));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Assigning gradient id to Node : Engine Colors 0");
    EXPECT_EQ(lines.back(), "Assigning curve id to Node : Engine Colors 127");
}

// ---- Equalizer -----------------------------------------------------------------------------------

class EngineEqualizer : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        start();  // 64 m at 1 m per texel: levels 0 to 5; planet resolution 32: levels 0 to 4
        node.equalizer.active = true;
        node.equalizer.display = true;
    }
    nodes::Node node;
};

TEST_F(EngineEqualizer, DisplayModeShowsABumpAroundTheDisplayedLevel) {
    struct Case {
        nodes::MIP_Accuracy coarse;
        f64 fine, width;
        std::vector<f64> values;
    };
    const Case cases[] = {
        // Centre (4 - 5) + 2 = 1, half-width 2.
        {nodes::MIP_Accuracy::_64m, 2.0, 2.0, {0.5, 1.0, 0.5, 0.0, 0.0}},
        // Width 0: nothing anywhere, the last row included.
        {nodes::MIP_Accuracy::_64m, 2.0, 0.0, {0, 0, 0, 0, 0}},
        // Centre 6, past the last row: the last row takes the weight beyond it (at most 1).
        {nodes::MIP_Accuracy::_64m, 7.0, 3.0, {0, 0, 0, 0, 1.0}},
    };
    node.mip_limit = nodes::MIP_Accuracy::_16m;  // level 4
    for (const Case& c : cases) {
        node.equalizer.display_coarse = c.coarse;
        node.equalizer.display_fine = c.fine;
        node.equalizer.display_width = c.width;
        terrain_update_equalizer_display(&tc, &node);
        EXPECT_EQ(node.equalizer.start_mip, 4);
        EXPECT_EQ(node.equalizer.end_mip, 0);
        ASSERT_EQ(node.equalizer.values.size(), c.values.size());
        for (usize i = 0; i < c.values.size(); ++i) EXPECT_NEAR(node.equalizer.values[i], c.values[i], 1e-12) << i;
        EXPECT_EQ(node.equalizer.value_labels, (std::vector<std::string>{"16m", "8m", "4m", "2m", "1m"}));
    }
}

TEST_F(EngineEqualizer, LabelsAndWeightsNeverReadPastTheirTables) {
    // A planet equalizer of five rows starting at the last but one label.
    node.equalizer.planet = true;
    node.mip_limit = nodes::MIP_Accuracy::_003125m;
    terrain_update_equalizer_display(&tc, &node);
    EXPECT_EQ(node.equalizer.value_labels, (std::vector<std::string>{"1", "max", "max", "max", "max"}));

    node.equalizer.display = false;
    for (usize i = 0; i < node.equalizer.ref_values.size(); ++i) node.equalizer.ref_values[i] = (f64)i;
    terrain_update_equalizer(&tc, &node);
    EXPECT_EQ(node.equalizer.value_labels, (std::vector<std::string>{"1", "max", "max", "max", "max"}));
    EXPECT_EQ(node.equalizer.values, (std::vector<f64>{15, 16, 16, 16, 16}));

    // A terrain equalizer from 1024 m: levels 5 down to 0 of the 64 m terrain, labelled from the top.
    node.equalizer.planet = false;
    node.mip_limit = nodes::MIP_Accuracy::_1024m;
    terrain_update_equalizer(&tc, &node);
    EXPECT_EQ(node.equalizer.start_mip, 5);
    EXPECT_EQ(node.equalizer.value_labels, (std::vector<std::string>{"1024m", "512m", "256m", "128m", "64m", "32m"}));
    EXPECT_EQ(node.equalizer.values, (std::vector<f64>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
