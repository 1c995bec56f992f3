// The panel layouts: the default trees byte for byte, the presets' texts and names, the loaded form with
// malformed texts, the layout slots, and the live bytes at start-up and before the settings are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/context.h"
#include "relvyn/app/loop.h"
#include "relvyn/ui/main.h"

namespace {

using namespace relvyn;
namespace pt = qui::panel_tree;

constexpr std::string_view DEFAULT_WITHOUT_TIMELINE = "AQAAAAAAAwIAOAEFBAA4Asdp+vwDTeYORgN/LT38Aw==";

struct Captured_Log {
    std::vector<std::string> lines;
    core::Logger saved;
    Captured_Log() {
        saved = core::context().logger;
        core::context().logger = core::Logger{proc, this, core::Debug, {}};
    }
    ~Captured_Log() { core::context().logger = saved; }
    static void proc(void* data, core::Logger_Level, std::string_view text, core::Logger_Options,
                     const std::source_location&) {
        static_cast<Captured_Log*>(data)->lines.emplace_back(text);
    }
};

class Main_Layouts : public ::testing::Test {
protected:
    Application_Settings saved_settings;
    void SetUp() override {
        saved_settings = application().settings;
        application().settings = Application_Settings();
        application().panel_tree = Panel_Tree();
        application().live_layout = {};
    }
    void TearDown() override {
        application().settings = saved_settings;
        application().panel_tree = Panel_Tree();
        application().live_layout = {};
    }
};

Panel_Tree default_tree(bool show_timeline) {
    Panel_Tree t;
    build_default_panel_layout(t, show_timeline);
    return t;
}

TEST_F(Main_Layouts, DefaultTreesAndPresetsByteForByte) {
    const Panel_Tree off = default_tree(false);
    EXPECT_EQ(panel_layout_text(off), DEFAULT_WITHOUT_TIMELINE);
    const core::Base64_Decoded bytes = core::base64_decode(DEFAULT_WITHOUT_TIMELINE);
    const std::vector<u8> want{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x00, 0x38, 0x01,
                               0x05, 0x04, 0x00, 0x38, 0x02, 0xC7, 0x69, 0xFA, 0xFC, 0x03, 0x4D,
                               0xE6, 0x0E, 0x46, 0x03, 0x7F, 0x2D, 0x3D, 0xFC, 0x03};
    EXPECT_EQ(bytes.bytes, want);
    EXPECT_EQ(panel_layout_name(off), "Custom");
    EXPECT_EQ(pt::leaf_id(off.nodes[3]), pt::panel_id("viewport"));
    EXPECT_EQ(pt::leaf_id(off.nodes[3]), 0xFCFA69C7u);

    const Panel_Tree on = default_tree(true);
    EXPECT_EQ(panel_layout_text(on), PANEL_LAYOUT_PRESETS[0].text);
    EXPECT_EQ(panel_layout_name(on), "Default");
    EXPECT_TRUE(panel_tree_has_panel(on, "timeline"));
    EXPECT_FALSE(panel_tree_has_panel(off, "timeline"));

    // Each preset loads and re-encodes to its own text, unreachable slots included, and is named by it.
    const usize sizes[] = {41, 51, 86};
    for (usize i = 0; i < PANEL_LAYOUT_PRESETS.size(); ++i) {
        const Panel_Layout_Preset& p = PANEL_LAYOUT_PRESETS[i];
        Panel_Tree t = default_tree(false);
        Captured_Log log;
        EXPECT_TRUE(load_panel_layout_text(t, p.text, false)) << p.name;
        EXPECT_TRUE(log.lines.empty()) << p.name;
        EXPECT_EQ(panel_layout_text(t), p.text) << p.name;
        EXPECT_EQ(panel_layout_name(t), p.name);
        EXPECT_EQ(core::base64_decode(p.text).bytes.size(), sizes[i]) << p.name;
        EXPECT_TRUE(panel_tree_has_panel(t, "timeline")) << p.name;
    }
    // "Flipped": root 4, slots 1 to 3 and 6 to 9 kept though the root does not reach them.
    Panel_Tree flipped;
    ASSERT_TRUE(load_panel_layout_text(flipped, PANEL_LAYOUT_PRESETS[2].text, false));
    EXPECT_EQ(flipped.root, 4);
    for (int slot : {1, 2, 3, 6, 7, 8, 9}) EXPECT_NE(flipped.nodes[usize(slot)].tag, pt::Node_Tag::Empty) << slot;
    for (int slot : {11, 12}) EXPECT_EQ(flipped.nodes[usize(slot)].tag, pt::Node_Tag::Empty) << slot;
    // "Legacy": its split fractions as stored.
    Panel_Tree legacy;
    ASSERT_TRUE(load_panel_layout_text(legacy, PANEL_LAYOUT_PRESETS[1].text, false));
    EXPECT_EQ(pt::split_of(legacy.nodes[1]).split.bits, 0x397A);
    EXPECT_EQ(pt::split_of(legacy.nodes[8]).split.bits, 0x387A);
}

// Texts that are not strict base64 or not a sound tree give the default tree and a log line; the drag ends.
TEST_F(Main_Layouts, MalformedTextsGiveTheDefaultTree) {
    auto blob_text = [](auto change) {
        Panel_Tree t = default_tree(false);
        auto bytes = pt::panel_tree_to_bytes(t);
        change(bytes);
        return core::base64_encode(bytes.data(), bytes.size());
    };
    auto tag = [](usize slot) { return 1 + slot * 5 + 4; };
    auto pay = [](usize slot, usize k) { return 1 + slot * 5 + k; };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not base64", "not*base64!"},
        {"bad padding", "AQAAAAAAAwIAOAEFBAA4Asdp+vwDTeYORgN/LT38Aw="},
        {"bad padding bits", "AR=="},
        {"handle 64", blob_text([&](auto& b) { b[pay(1, 0)] = 64; })},
        {"handle 255", blob_text([&](auto& b) { b[pay(2, 1)] = 255; })},
        {"tag 4", blob_text([&](auto& b) { b[tag(4)] = 4; })},
        {"a split naming itself", blob_text([&](auto& b) { b[pay(2, 0)] = 2; })},
        {"a split naming an ancestor", blob_text([&](auto& b) { b[pay(2, 1)] = 1; })},
        {"no leaf", blob_text([&](auto& b) {
             for (usize s = 1; s < 64; ++s)
                 if (b[tag(s)] == 3) b[tag(s)] = 0;
         })},
        {"all zero", std::string(core::base64_encode(std::string(321, '\0')))},
        {"empty", ""},
        {"400 bytes", core::base64_encode(std::string(400, '\xff'))},
    };
    const std::string want = panel_layout_text(default_tree(true));
    for (const Case& c : cases) {
        Panel_Tree t = default_tree(false);
        t.dragging = 3;
        Captured_Log log;
        EXPECT_FALSE(load_panel_layout_text(t, c.text, true)) << c.what;
        EXPECT_EQ(panel_layout_text(t), want) << c.what;
        EXPECT_EQ(t.dragging, 0) << c.what;
        ASSERT_FALSE(log.lines.empty()) << c.what;
        EXPECT_NE(log.lines.back().find("panel layout refused"), std::string::npos) << c.what << ": " << log.lines.back();
    }
    // Longer texts are cut at 321 bytes: a sound tree followed by more bytes still loads.
    const Panel_Tree legacy = [] {
        Panel_Tree t;
        load_panel_layout_text(t, PANEL_LAYOUT_PRESETS[1].text, false);
        return t;
    }();
    auto bytes = pt::panel_tree_to_bytes(legacy);
    std::string longer(bytes.begin(), bytes.end());
    longer.append(79, '\x07');
    Panel_Tree t;
    EXPECT_TRUE(load_panel_layout_text(t, core::base64_encode(longer), false));
    EXPECT_EQ(panel_layout_text(t), PANEL_LAYOUT_PRESETS[1].text);
}

// Switching slots stores the current tree and loads (or builds) the other; unreachable slots survive the
// round trip; the live bytes follow.
TEST_F(Main_Layouts, SlotSwitchesRoundTrip) {
    App& app = application();
    init_default_panel_layout();
    EXPECT_EQ(encode_panel_layout(app.live_layout), DEFAULT_WITHOUT_TIMELINE);
    ASSERT_TRUE(load_panel_layout_text(app.panel_tree, PANEL_LAYOUT_PRESETS[2].text, false));
    app.panel_tree.dragging = 5;

    ui_switch_layout(2);  // slot 2 is empty: the default tree
    EXPECT_EQ(app.settings.layout_index, 2);
    EXPECT_EQ(app.settings.layouts[0], PANEL_LAYOUT_PRESETS[2].text);
    EXPECT_EQ(panel_layout_text(app.panel_tree), DEFAULT_WITHOUT_TIMELINE);
    EXPECT_EQ(app.panel_tree.dragging, 0);
    EXPECT_EQ(encode_panel_layout(app.live_layout), DEFAULT_WITHOUT_TIMELINE);

    ui_switch_layout(0);  // back: the stored tree exactly
    EXPECT_EQ(app.settings.layouts[2], DEFAULT_WITHOUT_TIMELINE);
    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[2].text);
    EXPECT_EQ(encode_panel_layout(app.live_layout), PANEL_LAYOUT_PRESETS[2].text);

    ui_switch_layout(0);  // the slot in use: re-encoded and loaded back unchanged
    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[2].text);
    EXPECT_EQ(app.settings.layouts[0], PANEL_LAYOUT_PRESETS[2].text);

    // A damaged text in a slot gives the default tree (the settings' timeline choice) when switched to.
    app.settings.layouts[3] = "AAAA";
    app.settings.show_timeline = true;
    Captured_Log log;
    ui_switch_layout(3);
    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[0].text);
    EXPECT_FALSE(log.lines.empty());
    ui_switch_layout(9);  // outside 0..3: slot 0
    EXPECT_EQ(app.settings.layout_index, 0);
    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[2].text);
}

// The hooks of the start-up and the shutdown: the default tree before the settings, the stored layout
// through the validating loader after them, and the tree into its slot before the settings are written.
TEST_F(Main_Layouts, StartUpAndSaveHooks) {
    App& app = application();
    App_Hooks hooks;
    install_main_window(hooks);
    ASSERT_TRUE(hooks.init_default_panel_layout && hooks.panel_layout_loaded && hooks.ui_switch_layout && hooks.ui_main);
    hooks.init_default_panel_layout(app.live_layout);
    EXPECT_EQ(encode_panel_layout(app.live_layout), DEFAULT_WITHOUT_TIMELINE);

    // A sound stored tree becomes the tree.
    decode_panel_layout(PANEL_LAYOUT_PRESETS[1].text, app.live_layout);
    hooks.panel_layout_loaded(app.live_layout);
    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[1].text);

    // An unsound one: the default tree, logged, and the live bytes follow.
    app.live_layout = {};
    app.live_layout[0] = 1;
    app.live_layout[5] = 1;  // slot 1: a split naming slot 0 twice
    Captured_Log log;
    hooks.panel_layout_loaded(app.live_layout);
    EXPECT_EQ(panel_layout_text(app.panel_tree), DEFAULT_WITHOUT_TIMELINE);
    EXPECT_EQ(encode_panel_layout(app.live_layout), DEFAULT_WITHOUT_TIMELINE);
    EXPECT_FALSE(log.lines.empty());

    // Before saving: the current tree goes into the slot in use, and the settings text holds it.
    load_panel_layout_text(app.panel_tree, PANEL_LAYOUT_PRESETS[2].text, false);
    app.settings.layout_index = 1;
    hooks.ui_switch_layout(app.settings.layout_index);
    EXPECT_EQ(app.settings.layouts[1], PANEL_LAYOUT_PRESETS[2].text);
    std::string text;
    write_layout_keys(text, app.settings, app.live_layout);
    EXPECT_NE(text.find("layout1 = " + std::string(PANEL_LAYOUT_PRESETS[2].text)), std::string::npos) << text;
}

}  // namespace
