// A picture of the multi-edit panel for review: three nodes of one type whose values differ ("Multi"
// markers), the "Set All To..." list of one of them open, and a row whose overrides differ. Saved under
// <build>/test_output/ui_harness and sampled with a tolerance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/graph.h"
#include "picture_fixture.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/window.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;

struct Node_Ridge {
    ::graph::Node node;
    f64 height = 0;
    f64 sharpness = 0;
    f64 offset[3] = {};
    ::graph::Color_Rgb tint{};
    bool on = false;
};
CORE_RECORD(Node_Ridge, node, height, sharpness, offset, tint, on);

class Multi_Edit_Picture : public picture_test::Widget_Picture {
protected:
    void SetUp() override {
        info.base.label = "Ridges";
        info.base.tabs = {"Main", "Look"};
        info.base.vtable.get_parameters = [](::graph::Node*, std::string_view tab, std::vector<std::string>* res) {
            if (tab == "Main") *res = {"height", "sharpness", "offset"};
            else *res = {"tint", "on"};
        };
        auto add = [&](const char* name, ::graph::Parameter_Default def, f64 max) {
            ::graph::Parameter_Info p;
            p.name = name;
            p.default_value = std::move(def);
            p.max = max;
            info.parameters.push_back(std::move(p));
        };
        add("height", ::graph::Parameter_Default::of(0.5), 1);
        add("sharpness", ::graph::Parameter_Default::of(2.0), 10);
        add("offset", ::graph::Parameter_Default::of(std::array<f64, 3>{}), 10);
        add("tint", ::graph::Parameter_Default::of(::graph::Color_Rgb{{0.8, 0.4, 0.1}}), 1);
        add("on", ::graph::Parameter_Default::of(true), 1);
        ASSERT_TRUE(::graph::registry_add_node<Node_Ridge>(&registry, &info));
        for (int i = 0; i < 3; ++i) {
            Node_Ridge* r = ::graph::new_node<Node_Ridge>(&registry);
            r->height = 0.25 * (i + 1);
            r->offset[1] = i == 2 ? 4 : 1;
            ridges.push_back(r);
            nodes.push_back(&r->node);
        }
        ::graph::add_parameter_pin(nodes[1], 4);  // "on" has differing overrides
        ui_registry.infos[core::type_of<Node_Ridge>()] = {"", Color_Id::Node_Primitive2};
        pctx.node_ui_registry = &ui_registry;
    }
    void TearDown() override {
        for (::graph::Node* n : nodes) ::graph::delete_node(n);
        ::graph::registry_fini(&registry);
        Widget_Picture::TearDown();
    }
    ::graph::Registry registry;
    ::graph::Node_Info info;
    std::vector<Node_Ridge*> ridges;
    std::vector<::graph::Node*> nodes;
    qui::graph::Node_UI_Registry ui_registry;
    Parameter_Panel_Context pctx;
};

TEST_F(Multi_Edit_Picture, ThreeNodesWithMultiMarkersAndAnOpenList) {
    if (!start({820, 420})) GTEST_SKIP() << ui->gl_skip_reason;
    bool open = false;
    Rect popup_rect;
    const auto body = [&](Context& c) {
        layout_row(c, {0}, {0}, true);
        if (open) {
            // The "Set All To..." list of the height row, as a click on its marker opens it.
            const i64 zero = 0;
            push_id_raw(c, get_id_bytes(c, &zero, sizeof zero));
            push_id(c, "#parameters");
            struct {
                const ::graph::Node* node;
                i64 index;
            } key{nodes[0], 0};
            push_id_raw(c, get_id_bytes(c, &key, sizeof key));
            open_popup(c, "#dropdown");
            pop_id(c);
            pop_id(c);
            pop_id(c);
            open = false;
        }
        parameters_multiedit(c, &pctx, nodes);
        for (auto& [id, w] : c.window_state)
            if (w->popup && w->open) popup_rect = w->rect;
    };
    frame(body);
    open = true;
    frame(body);
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_multiedit_nodes"));
    // The list is open under the marker, lighter than the panel's dark background.
    ASSERT_GT(popup_rect.w, 0);
    EXPECT_GT(differing(popup_rect, {24, 23, 23}, 30), popup_rect.w * popup_rect.h / 4);
    // Nothing was changed by showing the panel.
    EXPECT_EQ(ridges[2]->height, 0.75);
    EXPECT_EQ(ridges[2]->offset[1], 4);
}

}  // namespace
