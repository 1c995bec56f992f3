// The gradient and curve tables are uploaded when their bytes change, not every frame a node has work:
// on the null backend, a refresh with the same rows records no upload, an edited curve or gradient
// uploads its table again (whole), a row freed by a removed node is zeroed by the next upload, and new
// tables (the terrain started again) are uploaded whole.
#include <gtest/gtest.h>

#include <cstring>

#include "curve/curve.h"
#include "engine_fixture.h"
#include "qri/context.h"
#include "qri/staging.h"

namespace {

using namespace engine_test;
using relvyn::terrain::terrain_update_tables;

class EngineTableChanges : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        start();
        nodes::Node_Info info;
        info.base.label = "Engine Colors";
        info.gradients = {{"Low", nodes::Gradient_type::Black_to_white}};
        info.curves = {{"Falloff"}};
        register_type<Node_Engine_Filter>(std::move(info));
    }

    // The bytes of the uploads recorded for the table since the last execution (one entry per upload).
    std::vector<std::vector<u8>> uploads(const qri::Texture* table) {
        std::vector<std::vector<u8>> out;
        for (qri::Command_Header* h : records()) {
            if (h->kind != qri::Command_Kind::UPLOAD) continue;
            auto* t = qri::payload_as<qri::Command_Transfer>(h);
            if (t->resource.handle != table) continue;
            std::span<u8> bytes = qri::transfer_bytes(t->transfer);
            out.emplace_back(bytes.begin(), bytes.end());
        }
        return out;
    }

    // One refresh of the tables and the number of uploads it recorded for each; the frame then runs.
    std::pair<usize, usize> refresh(std::vector<nodes::Node*> list) {
        terrain_update_tables(&tc, list);
        const std::pair<usize, usize> n{uploads(tc.gradient_texture).size(), uploads(tc.curve_texture).size()};
        qri::execute(&qri_ctx);
        return n;
    }

    static f32 texel_red(const std::vector<u8>& table, usize row, usize column) {
        f32 v = 0;
        std::memcpy(&v, table.data() + (row * 256 + column) * 16, 4);
        return v;
    }
};

TEST_F(EngineTableChanges, UnchangedRowsAreNotUploadedAgain) {
    auto* a = add<Node_Engine_Filter>();
    auto* b = add<Node_Engine_Filter>();
    using Counts = std::pair<usize, usize>;
    EXPECT_EQ(refresh({&a->node, &b->node}), (Counts{1, 1}));
    EXPECT_EQ(refresh({&a->node, &b->node}), (Counts{0, 0}));
    EXPECT_EQ(refresh({&a->node, &b->node}), (Counts{0, 0}));

    // An edited curve: the curve table goes up again, whole, with the new row; the gradients stay.
    curve::Key_List& keys = b->node.curves[0].keys;
    curve::clear_keys_array(&keys);
    curve::add_key_to_array(&keys, false, 0.0, 0.25);
    curve::add_key_to_array(&keys, false, 1.0, 0.25);
    std::vector<nodes::Node*> both = {&a->node, &b->node};
    terrain_update_tables(&tc, both);
    std::vector<std::vector<u8>> curves = uploads(tc.curve_texture);
    EXPECT_TRUE(uploads(tc.gradient_texture).empty());
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_EQ(curves[0].size(), 256u * 4096);
    EXPECT_EQ(texel_red(curves[0], (usize)b->node.curves[0].uid, 100), 0.25f);
    EXPECT_EQ(texel_red(curves[0], (usize)a->node.curves[0].uid, 255), 1.0f);
    qri::execute(&qri_ctx);
    EXPECT_EQ(refresh({&a->node, &b->node}), (Counts{0, 0}));

    // An edited gradient uploads the gradient table alone.
    a->node.gradients[0].gradient.keys.pop_back();
    EXPECT_EQ(refresh({&a->node, &b->node}), (Counts{1, 0}));

    // A node gone: its rows are zero in the next upload of both tables.
    const usize b_curve = (usize)b->node.curves[0].uid;
    std::vector<nodes::Node*> only_a = {&a->node};
    terrain_update_tables(&tc, only_a);
    curves = uploads(tc.curve_texture);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(texel_red(curves[0], b_curve, 100), 0.0f);
    EXPECT_EQ(uploads(tc.gradient_texture).size(), 1u);
    qri::execute(&qri_ctx);
}

TEST_F(EngineTableChanges, NewTablesAreUploadedWhole) {
    auto* a = add<Node_Engine_Filter>();
    using Counts = std::pair<usize, usize>;
    EXPECT_EQ(refresh({&a->node}), (Counts{1, 1}));
    EXPECT_EQ(refresh({&a->node}), (Counts{0, 0}));
    // The terrain started again: new tables with undefined contents.
    relvyn::terrain::terrain_fini_common_textures(&tc);
    qri::execute(&qri_ctx);
    ASSERT_TRUE(relvyn::terrain::terrain_init_common_textures(&tc, tc.viewport_size));
    EXPECT_EQ(refresh({&a->node}), (Counts{1, 1}));
}

}  // namespace
