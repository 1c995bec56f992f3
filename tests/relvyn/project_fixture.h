/*
 * Each test runs between a SetUp that points process-wide state (logger, project environment,
 * global io context) at this fixture and a TearDown that undoes it, so one test's mounts or
 * project don't reach the next. Graph helpers build on one another: add_node looks a type up by
 * name in the registry, link joins pins by label, and the two larger builders call them. The byte
 * helpers return plain vectors that own their data, so a test has nothing to free.
 */
#pragma once
// Shared by the project tests: the program's node registry, "exe" as a memory mount, a log capture,
// and helpers to build small graphs and to save a project to bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "qio/qio.h"
#include "qse/qse.h"
#include "qse/transform/transform.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"

namespace project_test {

using namespace relvyn;

class Project_Fixture : public ::testing::Test {
protected:
    graph::Registry registry;
    // Mounts that TearDown must unmount; a test that mounts more can push them here too.
    std::vector<qio::Mount*> made;
    core::Logger saved_logger;

    static void quiet(void*, core::Logger_Level, std::string_view, core::Logger_Options, const std::source_location&) {}

    void SetUp() override {
        saved_logger = core::context().logger;
        // From here on log messages go to quiet, which drops them, until TearDown puts the saved
        // logger back.
        core::context().logger = core::Logger{quiet, nullptr, core::Debug, {}};
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        qio::Context* ctx = &qio::global_context();
        // A fatal assertion leaves SetUp at once and gtest skips the test body, but TearDown still
        // runs, so its steps must cope with a half-finished setup.
        ASSERT_EQ(ctx->exe_mount, nullptr) << "a mount was left behind";
        auto [m, ok] = qio::mount(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(ok);
        made.push_back(m);
        ctx->exe_mount = m;
    }

    void TearDown() override {
        // The project goes first, while the environment, the mounts and the registry its nodes
        // came from still exist.
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        project_environment() = Project_Environment{};
        qio::Context* ctx = &qio::global_context();
        {
            // unmount_unlocked leaves locking to its caller, so the mutex is held across the whole
            // loop, which runs from the newest mount to the oldest.
            std::lock_guard guard(ctx->mount_mutex);
            for (auto it = made.rbegin(); it != made.rend(); ++it) qio::unmount_unlocked(ctx, *it);
        }
        // The next SetUp asserts that this pointer is null.
        ctx->exe_mount = nullptr;
        graph::registry_fini(&registry);
        core::context().logger = saved_logger;
        core::free_all_temp();
    }

    static std::vector<u8> save_bytes(Project* p) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        serialize_project(&w, p);
        // The bytes are copied out before destroy_writer releases the writer.
        std::vector<u8> out(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
        qse::destroy_writer(&w);
        return out;
    }

    static std::vector<u8> read_bytes(std::string_view path) {
        auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
        // A failed read gives an empty vector, so callers can't tell it from an empty file.
        if (!ok) return {};
        std::vector<u8> out(bytes.begin(), bytes.end());
        core::mem_free(bytes.data(), core::heap_allocator());
        return out;
    }

    static bool contains_text(const std::vector<u8>& bytes, std::string_view text) {
        // An empty text is found at begin(), so it counts as contained unless bytes is empty too.
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    }

    graph::Node* add_node(graph::Graph_Context* g, std::string_view type) {
        auto it = registry.node_string_type_map.find(std::string(type));
        EXPECT_NE(it, registry.node_string_type_map.end()) << type;
        // EXPECT_NE records a failure but carries on, so this check keeps the end iterator from
        // being dereferenced; callers get null for an unknown type.
        if (it == registry.node_string_type_map.end()) return nullptr;
        graph::Node* n = graph::new_node(&registry, it->second);
        graph::add_node_without_selecting(g, n);
        return n;
    }

    bool link(graph::Graph_Context*, graph::Node* from, std::string_view out, graph::Node* to, std::string_view in) {
        graph::Output_Pin* o = nullptr;
        graph::Input_Pin* i = nullptr;
        // Without a break, the last pin with a matching label wins. Both nodes must be non-null,
        // while a label that matches nothing leaves its pointer null and makes the result false.
        for (graph::Output_Pin* p : from->outputs)
            if (p->info && p->info->label == out) o = p;
        for (graph::Input_Pin* p : to->inputs)
            if (p->info && p->info->label == in) i = p;
        return o && i && graph::link_pin(&registry, o, i).ok;
    }

    // A Base node whose Rotation (bounds 0 to 360 degrees) is keyed Constant: 90 degrees at frame 150 and
    // 270 at frame 180, each key's time made as the frame box makes a typed frame (n / 60).
    nodes::Node_Heightmap_Base* add_keyed_rotation(graph::Graph_Context* g) {
        constexpr i64 rotation = 1;
        graph::Node* n = add_node(g, "Node_Heightmap_Base");
        if (!n) return nullptr;
        auto* base = reinterpret_cast<nodes::Node_Heightmap_Base*>(n);
        EXPECT_EQ(graph::get_parameter_label(n, rotation), "Rotation");
        // Set before the keys are made, because their values are read below in normalized form.
        n->bounds_overrides[rotation] = {0, 360};
        graph::add_parameter_automation(n, rotation);
        curve::Key_List& keys = n->parameter_automation[rotation].lanes[0].keys;
        for (const auto& [frame, degrees] : {std::pair{150.0, 90.0}, std::pair{180.0, 270.0}}) {
            // The key's value is read back from the node, so the field must hold the angle before
            // each call. Frame 150 gives time 150 / 60 = 2.5 and frame 180 gives 3.0.
            base->rotation = degrees;
            curve::add_key_to_array(&keys, true, frame / 60, graph::get_component_as_normalized_f64(n, rotation, 0));
        }
        // Clears the last keyed angle, 270, so the plain field differs from both keys.
        base->rotation = 0;
        return base;
    }

    // The default project's five nodes and five links.
    void add_default_graph(graph::Graph_Context* g) {
        graph::Node* renderer = add_node(g, "Node_Renderer");
        graph::Node* base = add_node(g, "Node_Heightmap_Base");
        graph::Node* warp = add_node(g, "Node_Warp_Noise");
        graph::Node* occlusion = add_node(g, "Node_Mask_Occlusion");
        graph::Node* colorize = add_node(g, "Node_Color_Colorize");
        // Links run from an output to an input: the warp feeds the base, whose one Heightmap
        // output feeds both occlusion and renderer, and the occlusion mask reaches the renderer's
        // Color through colorize.
        EXPECT_TRUE(link(g, warp, "Warp", base, "Warp"));
        EXPECT_TRUE(link(g, base, "Heightmap", occlusion, "Heightmap"));
        EXPECT_TRUE(link(g, base, "Heightmap", renderer, "Heightmap"));
        EXPECT_TRUE(link(g, occlusion, "Mask", colorize, "Gradient Mask"));
        EXPECT_TRUE(link(g, colorize, "Output", renderer, "Color"));
    }
};

}  // namespace project_test
