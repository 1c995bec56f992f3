// The export end to end: a probe made of the program's own start-up, frames and shutdown opens a
// project with Noise -> Export Heightmap "h.png" and Colorize -> Export Color "c.exr" on a private X
// display, presses both Export buttons once the graph has settled and runs frames until no export is
// pending; ImageMagick reads the PNG and OpenEXR's header tool the EXR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/core.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/x_display.h"

namespace {

using test_support::Private_Display;
using test_support::Program_Sandbox;

std::string report(const std::string& err, const std::string& name) {
    std::string found = "<none>";
    for (const std::string& line : test_support::split_lines(err))
        if (line.starts_with(name + " ")) found = line.substr(name.size() + 1);
    return found;
}

std::string identify(const Private_Display& display, const std::string& path) {
    const auto r = display.tool({"identify", "-format", "%m %w %h", path});
    return r.out;
}

// The project: the smallest terrain, Noise -> Export Heightmap "h.png" and Colorize -> Export Color
// "c.exr" with absolute file names in the sandbox's work folder; its path.
std::string write_export_project(graph::Registry& registry, const Program_Sandbox& box) {
    const std::string project = box.work_dir + "/scene.relvyn";
    relvyn::Project* p = relvyn::new_project_with_graph();
    p->settings.terrain_size_in_meters = 128;
    p->settings.planet_resolution = 128;
    auto add = [&](const char* type) {
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at(type));
        graph::add_node_without_selecting(p->graph, n);
        return n;
    };
    graph::Node* noise = add("Node_Heightmap_Noise");
    graph::Node* height = add("Node_Export_Heightmap");
    graph::Node* colorize = add("Node_Color_Colorize");
    graph::Node* color = add("Node_Export_Color");
    EXPECT_TRUE(graph::link_pin(&registry, noise->outputs[0], height->inputs[0]).ok);
    EXPECT_TRUE(graph::link_pin(&registry, colorize->outputs[0], color->inputs[0]).ok);
    graph::node_as<relvyn::nodes::Node_Export_Heightmap>(height)->height_filename = box.work_dir + "/h.png";
    graph::node_as<relvyn::nodes::Node_Export_Color>(color)->color_filename = box.work_dir + "/c.exr";
    qse::Writer w = qse::make_writer(core::heap_allocator());
    relvyn::serialize_project(&w, p);
    const std::span<const u8> bytes = qse::writer_bytes(&w);
    std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    qse::destroy_writer(&w);
    relvyn::delete_project(p);
    return project;
}

void write_export_settings(const Program_Sandbox& box) {
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n"
                                                  "[Viewport Render Quality]\nShadows_resolution = _1024m\n"
                                                  "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
}

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The node types for writing projects and a private X display for the program.
class Export_Program : public ::testing::Test {
protected:
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }
    graph::Registry registry;
    Private_Display display{640, 480};
};

TEST_F(Export_Program, BothExportNodesWriteTheirFilesBeforeTheFramesStop) {
    Program_Sandbox box(RELVYN_EXPORT_PROBE);
    ASSERT_TRUE(box.ready());
    box.set_env("DISPLAY", display.name());
    write_export_settings(box);
    const std::string project = write_export_project(registry, box);

    const test_support::Program_Result r = box.run({project}, 600);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r.err, "SETTLED"), "1");
    EXPECT_EQ(report(r.err, "STARTED"), "2");
    EXPECT_EQ(report(r.err, "PENDING_AFTER_START"), "1");
    EXPECT_EQ(report(r.err, "PENDING"), "0");
    EXPECT_EQ(report(r.err, "EXPORTING"), "0");
    EXPECT_EQ(r.out.find("Could not find technique: 'capture_copy'"), std::string::npos);
    EXPECT_EQ(r.out.find("failed:"), std::string::npos) << r.out;
    EXPECT_EQ(identify(display, box.work_dir + "/h.png"), "PNG 128 128");
    // This ImageMagick has no EXR reader: OpenEXR's header tool reads the colour file.
    const auto header = display.tool({"exrheader", box.work_dir + "/c.exr"});
    EXPECT_EQ(header.exit_code, 0);
    EXPECT_NE(header.out.find("(0 0) - (127 127)"), std::string::npos) << header.out;
}

// A user who reopens the project and presses Export at once, neither export node nor its upstream ever
// viewed, gets the files the exports write after each branch was viewed until it settled, byte for byte.
TEST_F(Export_Program, ExportsPressedBeforeAnythingWasViewedWriteWhatTheirInputsCompute) {
    std::map<std::string, std::string> files[2];
    for (int at_once = 0; at_once < 2; ++at_once) {
        SCOPED_TRACE(at_once ? "pressed at once" : "pressed after viewing");
        Program_Sandbox box(RELVYN_EXPORT_PROBE);
        ASSERT_TRUE(box.ready());
        box.set_env("DISPLAY", display.name());
        if (at_once) box.set_env("RELVYN_PROBE_PRESS_AT_ONCE", "1");
        write_export_settings(box);
        const std::string project = write_export_project(registry, box);
        const test_support::Program_Result r = box.run({project}, 600);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(report(r.err, "STARTED"), "2");
        EXPECT_EQ(report(r.err, "PENDING"), "0");
        EXPECT_EQ(r.out.find("failed:"), std::string::npos) << r.out;
        for (const char* name : {"h.png", "c.exr"}) {
            files[at_once][name] = bytes_of(box.work_dir + "/" + name);
            EXPECT_FALSE(files[at_once][name].empty()) << name << " was not written";
        }
    }
    for (const char* name : {"h.png", "c.exr"})
        EXPECT_TRUE(files[0][name] == files[1][name]) << name << " differs from the one written after viewing";

}

}  // namespace
