// The export and import rows of the parameter panel, through the tag procedure on real node records, with
// a stand-in file dialog, the real export item creation over a terrain context stand-in and a recording
// image importer: one export per pick, Return or click (and one only while it runs), the rows while the
// engine works, a cancelled dialog, the RAW options and the read they give, the model's status rows and
// the directories kept for later dialogs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qio/qio.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/parameters/parameters_param_tag.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::graph::parameters::Parameter_Panel_Context;

// What the stand-in dialog saw, and how it answers.
struct Dialog_Record {
    std::vector<std::string> calls;  // "open" or "save"
    std::string title, dir, filter;
    std::vector<std::string> exts;
    std::string answer = "/out/h.png";
    bool ok = true;
};
Dialog_Record dialog;

qio::Result<std::string_view> fake_dialog(const char* kind, std::string_view title, std::string_view dir,
                                          std::span<const qio::File_Filter> filters) {
    dialog.calls.emplace_back(kind);
    dialog.title = title;
    dialog.dir = dir;
    dialog.filter = filters.empty() ? "" : std::string(filters[0].name);
    dialog.exts.clear();
    if (!filters.empty())
        for (std::string_view e : filters[0].spec) dialog.exts.emplace_back(e);
    if (!dialog.ok) return {};
    return {dialog.answer, true};
}
const qio::Dialog_Provider fake_provider = {
    "fake",
    [](qio::Context*) -> qio::Result<void*> { return {nullptr, true}; },
    nullptr,
    [](void*, std::string_view t, std::string_view d, std::string_view, std::span<const qio::File_Filter> fl) {
        return fake_dialog("open", t, d, fl);
    },
    [](void*, std::string_view t, std::string_view d, std::string_view, std::span<const qio::File_Filter> fl) {
        return fake_dialog("save", t, d, fl);
    },
    nullptr,
};

std::vector<nodes::Image_Read> reads;

class Param_Tag_Io : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = Dialog_Record();
        reads.clear();
        ASSERT_TRUE(files->mounts.empty()) << "an earlier test left a mount behind";
        auto [sys, sys_ok] = qio::mount(files, "sys", qio::Mount_Flag::READ, &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        files->sys_mount = sys;
        // The installation folder, where the model dialog starts by default.
        ASSERT_TRUE(qio::mount(files, "exe", qio::Mount_Flag::READ, &qio::path_operations,
                               qio::Mount_Request::from_string(u8(qio::File_Flag::READ), "/tmp"))
                        .ok);
        qio::register_dialog_unlocked(files, fake_provider);
        qio::select_dialog_provider(files, "fake");
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        node_ui_registry = qui::graph::Node_UI_Registry{};
        init_ui_node_registry();
        pctx.graph_context = project->graph;
        pctx.node_ui_registry = &node_ui_registry;
        terrain_ctx = std::make_unique<terrain::Terrain_Context>();
        terrain_ctx->work_resolution = {64, 64, 1};
        terrain_ctx->meters_per_pixel = 2;
        terrain_ctx->terrain_size_in_meters = {1024, 300, 1024};
        terrain::terrain_ctx = terrain_ctx.get();
        previous_proc = nodes::set_export_start_proc(export_start_proc, &exports);
        nodes::Image_Import_Procedures p;
        p.start = [](terrain::Import_Context*, const nodes::Image_Read& read) { reads.push_back(read); };
        previous_import = nodes::set_image_import_procedures(p);
        application().settings.last_directories = {};
        ui.window_rect = {0, 0, 800, 600};
    }
    void TearDown() override {
        for (Export_Item* item : exports.items) export_item_fini(item);
        exports.items.clear();
        for (graph::Node* n : imports) {
            if (auto* h = graph::node_as<nodes::Node_Import_Height_Texture>(n)) h->import_context = nullptr;
        }
        nodes::set_image_import_procedures(previous_import);
        nodes::set_export_start_proc(previous_proc, nullptr);
        terrain::terrain_ctx = nullptr;
        current_project() = nullptr;
        delete_project(project);
        project_environment() = Project_Environment{};
        node_ui_registry = qui::graph::Node_UI_Registry{};
        graph::registry_fini(&registry);
        application().settings.last_directories = {};
        qio::fini_dialog_providers(files);
        qio::fini(files);
    }
    graph::Node* add(std::string_view type_name) {
        const auto it = registry.node_string_type_map.find(std::string(type_name));
        if (it == registry.node_string_type_map.end()) return nullptr;
        graph::Node* n = graph::new_node(&registry, it->second);
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }
    // One frame of the tag on a fresh row; the rows taken and the last widget (the browse button of a
    // file row, the button of a button row).
    struct Row {
        i32 taken = 0;
        qui::Rect last;
    };
    Row row(graph::Node* node, std::string_view tag) {
        Row r;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
            const i32 before = ctx.layout_stack.back().next_row;
            param_tag_widget(ctx, &pctx, node, tag);
            r.taken = ctx.layout_stack.back().next_row - before;
            r.last = ctx.last_rect;
        });
        ui.advance(0.5);
        return r;
    }
    void click(graph::Node* node, std::string_view tag, qui::Rect at) {
        ui.move(at.x + at.w / 2, at.y + at.h / 2);
        row(node, tag);
        row(node, tag);
        ui.press();
        row(node, tag);
        ui.release();
        row(node, tag);
    }
    // A click on the row's last widget as it stands now.
    void click_last(graph::Node* node, std::string_view tag) { click(node, tag, row(node, tag).last); }
    // Whether the last frame drew anything in the style's error colour (what a failure is written in).
    bool drew_in_error_colour() {
        const qui::Color e = ui.ctx().style.color(qui::Color_Id::Error);
        for (const auto& p : ui.decode().primitives)
            if (p.color == qui::renderer::Color{e.r, e.g, e.b, e.a}) return true;
        return false;
    }

    qio::Context* files = &qio::global_context();
    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
    Parameter_Panel_Context pctx;
    std::unique_ptr<terrain::Terrain_Context> terrain_ctx;
    Export_Context exports;
    nodes::Export_Start_Proc previous_proc = nullptr;
    nodes::Image_Import_Procedures previous_import;
    std::vector<graph::Node*> imports;
};

constexpr u16 input_flags = SRGB | ALPHA | INPUT_RGBA | OUTPUT_RGBA | INPUT_UNORM16 | INPUT_SPLIT | MERCATOR;

// ---- Exports --------------------------------------------------------------------------------------------

TEST_F(Param_Tag_Io, PickedPathStartsOneExportPerTypeWithItsItem) {
    struct Case {
        std::string_view type;
        std::string_view title;
        std::string_view filter;
        std::string answer;
        u16 flags;  // the input flags of an image item
    };
    const Case cases[] = {
        {"Node_Export_Heightmap", "Save heightmap", "Image Files", "/out/h.png", 0},
        {"Node_Export_Mask", "Save mask", "Image Files", "/out/m.png", INPUT_UNORM16},
        {"Node_Export_Color", "Save color", "Image Files", "/out/c.png", SRGB | ALPHA | INPUT_RGBA | OUTPUT_RGBA},
        {"Node_Export_MultiMask", "Save multimask", "Image Files", "/out/mm.png",
         ALPHA | INPUT_RGBA | OUTPUT_RGBA | INPUT_UNORM16 | INPUT_SPLIT},
        {"Node_Export_Mesh", "Save mesh", "Mesh Files", "/out/t.obj", 0},
    };
    for (const Case& c : cases) {
        graph::Node* node = add(c.type);
        ASSERT_NE(node, nullptr) << c.type;
        // Every type's sRGB (and alpha) switched on: only the colour export passes them.
        if (auto* n = graph::node_as<nodes::Node_Export_Color>(node)) n->srgb = n->alpha = true;
        if (auto* n = graph::node_as<nodes::Node_Export_Mask>(node)) n->srgb = true;
        if (auto* n = graph::node_as<nodes::Node_Export_Mesh>(node)) {
            n->scale = 2;
            n->planet_displacement = 50;
            n->planet_radius = 10;
            n->water_height = 256;
            n->water_color = {{0.25, 0.5, 1}};
        }
        dialog = Dialog_Record();
        dialog.answer = c.answer;
        const usize before = exports.items.size();
        click_last(node, "#filename");
        ASSERT_EQ(dialog.calls, (std::vector<std::string>{"save"})) << c.type;
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.filter, c.filter);
        ASSERT_EQ(exports.items.size(), before + 1) << c.type;
        Export_Item* item = exports.items.back();
        EXPECT_EQ(item->filename, c.answer);
        EXPECT_EQ(item->node_id, node->id);
        EXPECT_TRUE(nodes::is_exporting(node));
        if (c.type == "Node_Export_Mesh") {
            ASSERT_EQ(item->variant, Export_Variant::Mesh);
            auto* m = static_cast<Export_Item_Mesh*>(item);
            EXPECT_EQ(m->scale, 2.f);
            EXPECT_EQ(m->displacement, 0.5f);
            EXPECT_EQ(m->radius, 20.f);
            EXPECT_EQ(m->water_height, 0.25f);  // 256 on a terrain 1024 wide
            EXPECT_EQ(m->water_color[0], 0.25f);
            EXPECT_EQ(m->meters_per_pixel, 2.f);
            EXPECT_EQ(m->terrain_size[1], 300u);
        } else {
            ASSERT_EQ(item->variant, Export_Variant::Image);
            EXPECT_EQ(static_cast<Export_Item_Image*>(item)->flags & input_flags, c.flags) << c.type;
        }
        nodes::finish_export(node);
    }
}

TEST_F(Param_Tag_Io, ReturnExportsWithTheUnchangedNameAndCancelChangesNothing) {
    auto* h = graph::node_as<nodes::Node_Export_Heightmap>(add("Node_Export_Heightmap"));
    graph::Node* node = &h->node.node;
    h->height_filename = "/out/kept.png";
    // A cancelled dialog: no name, no export.
    dialog.ok = false;
    click_last(node, "#filename");
    EXPECT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(h->height_filename, "/out/kept.png");
    EXPECT_TRUE(exports.items.empty());
    EXPECT_FALSE(nodes::is_exporting(node));
    // The text field left of the browse button takes the keyboard; Return confirms the name as it is.
    const Row r = row(node, "#filename");
    click(node, "#filename", {r.last.x - 60, r.last.y, 20, r.last.h});
    ui.tap(qui::Key::Return);
    row(node, "#filename");
    ASSERT_EQ(exports.items.size(), 1u);
    EXPECT_EQ(exports.items[0]->filename, "/out/kept.png");
}

TEST_F(Param_Tag_Io, TwoClicksMakeOneItemAndTheButtonWaitsForTheEnd) {
    graph::Node* node = add("Node_Export_Heightmap");
    graph::node_as<nodes::Node_Export_Heightmap>(node)->height_filename = "/out/h.png";
    const Row idle = row(node, "#export");
    click(node, "#export", idle.last);
    click(node, "#export", idle.last);
    EXPECT_EQ(exports.items.size(), 1u);
    EXPECT_TRUE(nodes::is_exporting(node));
    // While exporting the row shows the indicator: no button to hover.
    u64 button = 0;
    ui.frame([&](qui::Context& ctx) { button = qui::get_id(ctx, "Export"); });
    ui.move(idle.last.x + idle.last.w / 2, idle.last.y + idle.last.h / 2);
    row(node, "#export");
    row(node, "#export");
    EXPECT_NE(ui.ctx().hover_id, button);
    nodes::finish_export(node);
    row(node, "#export");
    row(node, "#export");
    EXPECT_EQ(ui.ctx().hover_id, button);
    click(node, "#export", idle.last);
    EXPECT_EQ(exports.items.size(), 2u);
}

// An export that wrote no file is told under the Export button, in the error colour, whichever row
// started it, until the node's next export starts.
TEST_F(Param_Tag_Io, AFailedExportIsToldUnderTheButtonUntilTheNextExport) {
    graph::Node* node = add("Node_Export_Heightmap");
    graph::node_as<nodes::Node_Export_Heightmap>(node)->height_filename = "/out/h.png";
    const Row idle = row(node, "#export");
    EXPECT_FALSE(drew_in_error_colour());
    nodes::finish_export(node, "Nothing exported: the node needs an input");
    const Row failed = row(node, "#export");
    EXPECT_TRUE(drew_in_error_colour());
    EXPECT_GT(failed.taken, idle.taken) << "no row for the failure";
    // The file row stays as it was.
    row(node, "#filename");
    EXPECT_FALSE(drew_in_error_colour());
    // The button is where it was: a click exports again, and the row no longer tells of the failure.
    click(node, "#export", idle.last);
    ASSERT_EQ(exports.items.size(), 1u);
    EXPECT_EQ(nodes::export_failure(node), "");
    nodes::finish_export(node);
    EXPECT_EQ(row(node, "#export").taken, idle.taken);
    EXPECT_FALSE(drew_in_error_colour());
}

TEST_F(Param_Tag_Io, NothingStartsWhileTheEngineDispatches) {
    graph::Node* node = add("Node_Export_Heightmap");
    const Row file_row = row(node, "#filename");
    const Row button_row = row(node, "#export");
    terrain_ctx->dispatch_count = 1;
    click(node, "#export", button_row.last);
    click(node, "#filename", file_row.last);
    EXPECT_TRUE(dialog.calls.empty());
    EXPECT_TRUE(exports.items.empty());
    terrain_ctx->dispatch_count = 0;
    click(node, "#filename", file_row.last);
    EXPECT_EQ(exports.items.size(), 1u);
}

TEST_F(Param_Tag_Io, PlanetWithMercatorAndATerrainWithoutWidth) {
    graph::Node* planet = add("Node_Planet_Heightmap_Noise");
    graph::Node* node = add("Node_Export_Heightmap");
    ASSERT_TRUE(planet && node);
    ASSERT_TRUE(graph::link_pin(&registry, planet->outputs[0], node->inputs[0]).ok);
    graph::node_as<nodes::Node_Export_Heightmap>(node)->unwrap_mode = nodes::Unwrap_Mode::Mercator;
    click_last(node, "#filename");
    ASSERT_EQ(exports.items.size(), 1u);
    EXPECT_TRUE(static_cast<Export_Item_Image*>(exports.items[0])->flags & MERCATOR);

    graph::Node* mesh = add("Node_Export_Mesh");
    graph::node_as<nodes::Node_Export_Mesh>(mesh)->water_height = 100;
    terrain_ctx->terrain_size_in_meters = {0, 0, 0};
    dialog.answer = "/out/t.obj";
    click_last(mesh, "#filename");
    ASSERT_EQ(exports.items.size(), 2u);
    EXPECT_EQ(static_cast<Export_Item_Mesh*>(exports.items[1])->water_height, 0.f);
}

// ---- Image imports ------------------------------------------------------------------------------------------

TEST_F(Param_Tag_Io, RawRowsFilterAndTheReadTheyGive) {
    auto* h = graph::node_as<nodes::Node_Import_Height_Texture>(add("Node_Import_Height_Texture"));
    graph::Node* node = &h->node.node;
    imports.push_back(node);
    // An import with nothing in flight: the recording importer never touches it.
    static terrain::Import_Context stand_in;
    h->import_context = &stand_in;
    h->height_raw = false;
    const Row plain = row(node, "#import_heightmap_file");
    h->height_raw = true;
    const Row raw = row(node, "#import_heightmap_file");
    const i32 height = ui.ctx().style.size(qui::Size_Id::Height);
    EXPECT_GE(raw.taken - plain.taken, 4 * height);  // four option rows

    // RAW on: the RAW filter; the picked file's read carries the options.
    h->height_dimensions = {1024.9, 512};
    h->height_format = 1;
    h->height_raw_endianess = 1;
    dialog.answer = "/maps/height.raw";
    click(node, "#import_heightmap_file", raw.last);
    ASSERT_EQ(dialog.calls, (std::vector<std::string>{"open"}));
    EXPECT_EQ(dialog.title, "Open heightmap");
    EXPECT_EQ(dialog.filter, "RAW Files");
    EXPECT_EQ(dialog.exts, (std::vector<std::string>{"raw"}));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].file_name, "/maps/height.raw");
    EXPECT_TRUE(reads[0].raw);
    EXPECT_EQ(reads[0].width, 1024);
    EXPECT_EQ(reads[0].height, 512);
    EXPECT_EQ(reads[0].format, nodes::Raw_Sample_Format::R_UNORM16);
    EXPECT_TRUE(reads[0].flags & nodes::RAW_FLAG_SWAP_BYTES);
    EXPECT_EQ(application().settings.last_directories[usize(Last_Directory_Type::Import_Image)], "/maps");

    // Each format index and both byte orders through "Redo import"; indices from a file outside the list
    // carry no format.
    const Row redo = row(node, "#force_reimport");
    struct Case {
        i64 format, endianness;
        nodes::Raw_Sample_Format expected;
    };
    for (Case c : {Case{0, 0, nodes::Raw_Sample_Format::R_UNORM8}, {1, 1, nodes::Raw_Sample_Format::R_UNORM16},
                   {2, 0, nodes::Raw_Sample_Format::R_F16}, {3, 1, nodes::Raw_Sample_Format::R_F32},
                   {7, 0, nodes::Raw_Sample_Format::None}, {-1, 0, nodes::Raw_Sample_Format::None}}) {
        h->height_format = c.format;
        h->height_raw_endianess = c.endianness;
        reads.clear();
        click(node, "#force_reimport", redo.last);
        ASSERT_EQ(reads.size(), 1u) << c.format;
        EXPECT_EQ(reads[0].format, c.expected) << c.format;
        EXPECT_EQ((reads[0].flags & nodes::RAW_FLAG_SWAP_BYTES) != 0, c.endianness != 0) << c.format;
        row(node, "#import_heightmap_file");  // the dropdown shows an outside index without harm
    }

    // RAW off: the image filter, and a reimport of an image with 0, 0 and no format.
    h->height_raw = false;
    dialog = Dialog_Record();
    dialog.answer = "/maps/height.png";
    click(node, "#import_heightmap_file", plain.last);
    EXPECT_EQ(dialog.filter, "Image Files");
    EXPECT_EQ(dialog.exts, (std::vector<std::string>{"exr", "hdr", "png", "jpg"}));
    reads.clear();
    click(node, "#force_reimport", redo.last);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0].raw);
    EXPECT_EQ(reads[0].width, 0);
    EXPECT_EQ(reads[0].height, 0);
    EXPECT_EQ(reads[0].format, nodes::Raw_Sample_Format::None);

    // A cancelled dialog starts nothing.
    dialog.ok = false;
    reads.clear();
    click(node, "#import_heightmap_file", plain.last);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(h->height_filename, "/maps/height.png");
}

// The file row tells how the import goes: a "Status" row while the file is read or uploaded, and, in the
// error colour, why the last import ended without its image; no such row otherwise.
TEST_F(Param_Tag_Io, TheFileRowShowsAFailedImportAndItsReason) {
    auto* h = graph::node_as<nodes::Node_Import_Height_Texture>(add("Node_Import_Height_Texture"));
    graph::Node* node = &h->node.node;
    imports.push_back(node);
    terrain::Import_Context import;
    h->import_context = &import;
    const Row quiet = row(node, "#import_heightmap_file");
    EXPECT_FALSE(drew_in_error_colour());

    import.failure = "the file is damaged or cut short";
    const Row failed = row(node, "#import_heightmap_file");
    EXPECT_GT(failed.taken, quiet.taken) << "no status row";
    EXPECT_TRUE(drew_in_error_colour());

    // While a read is in flight the row shows it loading, not the earlier failure.
    int in_flight = 0;
    import.pending.resource = reinterpret_cast<qam::Resource*>(&in_flight);
    import.failure.clear();
    EXPECT_EQ(row(node, "#import_heightmap_file").taken, failed.taken);
    EXPECT_FALSE(drew_in_error_colour());
    import.pending.resource = nullptr;
    EXPECT_EQ(row(node, "#import_heightmap_file").taken, quiet.taken);
}

// ---- Model imports ------------------------------------------------------------------------------------------

TEST_F(Param_Tag_Io, ModelStatusRowsAndReimport) {
    using Status = nodes::Node_Import_Model_Status;
    auto* m = graph::node_as<nodes::Node_Import_Model>(add("Node_Import_Model"));
    graph::Node* node = &m->node.node;
    m->import_status = Status::None;
    const Row none = row(node, "#import_model_file");
    for (Status s : {Status::Pending, Status::Loaded, Status::Error}) {
        m->import_status = s;
        EXPECT_GT(row(node, "#import_model_file").taken, none.taken) << int(s);
    }
    // The dialog starts in "exe://" before any model was chosen, then in the folder kept for models.
    m->import_status = Status::Loaded;
    dialog.answer = "/anim/walk.fbx";
    click(node, "#import_model_file", none.last);
    EXPECT_EQ(dialog.dir.substr(0, 4), "/tmp");  // "exe://" on the host
    EXPECT_EQ(dialog.title, "Open Animated Mesh");
    EXPECT_EQ(dialog.filter, "FBX");
    EXPECT_EQ(m->filename, "/anim/walk.fbx");
    EXPECT_EQ(m->import_status, Status::None);
    EXPECT_EQ(application().settings.last_directories[usize(Last_Directory_Type::Animation)], "/anim");
    // The same file again loads it again.
    m->import_status = Status::Loaded;
    click(node, "#import_model_file", none.last);
    EXPECT_EQ(dialog.dir, "/anim/");
    EXPECT_EQ(m->import_status, Status::None);
    // "Redo import" sets the status back.
    m->import_status = Status::Error;
    click_last(node, "#force_reimport");
    EXPECT_EQ(m->import_status, Status::None);
}

}  // namespace
