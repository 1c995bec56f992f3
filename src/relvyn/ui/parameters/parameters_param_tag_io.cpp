// The import and export types' tag rows: the file fields and buttons of the image, model and export nodes.
// A picked or confirmed file name, or the Export button, hands the node's request to the export
// pipeline (`nodes::start_export`), and the export row says why the node's last export wrote no file;
// image imports start the node's read at once and show how it went, model imports set the node's
// status back so that the frame loads the model again.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "qio/qio.h"
#include "qui/button.h"
#include "qui/fields.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/value_curve/main.h"
#include "qui/widget_pieces.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell_paths.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/parameters/parameters_param_tag.h"
#include "relvyn/ui/parameters/parameters_param_tag_internal.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;
namespace vc = qui::value_curve;

const Widget_Opts button_opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor};

constexpr std::string_view image_exts[] = {"png", "jpg", "tga", "exr", "hdr", "raw", "r16", "r8"};
constexpr std::string_view mesh_exts[] = {"obj", "fbx"};
constexpr std::string_view import_image_exts[] = {"exr", "hdr", "png", "jpg"};
constexpr std::string_view raw_exts[] = {"raw"};
constexpr std::string_view fbx_exts[] = {"fbx"};
const qio::File_Filter image_filter[] = {{"Image Files", image_exts}};
const qio::File_Filter mesh_filter[] = {{"Mesh Files", mesh_exts}};
const qio::File_Filter import_image_filter[] = {{"Image Files", import_image_exts}};
const qio::File_Filter raw_filter[] = {{"RAW Files", raw_exts}};
const qio::File_Filter fbx_filter[] = {{"FBX", fbx_exts}};

// The terrain engine dispatched GPU work in this frame.
bool engine_working() { return terrain::terrain_ctx && terrain::terrain_ctx->dispatch_count > 0; }

// A failure in the next cell: the warning icon and the text in the error colour, whole (a reason too long
// for one line goes on below it and the row grows); under the pointer it is a tooltip too.
void failure_cell(qui::Context& ctx, std::string_view text) {
    const qui::Rect cell = qui::notice_label(ctx, 0, text, "attention_color", ctx.style.color(Color_Id::Error));
    if (qui::mouse_over(ctx, cell)) {
        ctx.last_rect = cell;
        qui::tooltip(ctx, text, {}, true);
    }
}

// ---- Image imports ------------------------------------------------------------------------------------------

// How the node's import goes: "Loading..." while its file is read and uploaded, why it ended without its
// image when it did; no row otherwise.
void image_import_status_row(qui::Context& ctx, const terrain::Import_Context* import) {
    if (!import) return;
    const bool loading = import->pending.resource || import->pending.promise;
    if (!loading && import->failure.empty()) return;
    vc::value_curve_label(ctx, "Status");
    if (loading) qui::loading_indicator(ctx, "Loading...");
    else failure_cell(ctx, fmt::format("Failed: {}", import->failure));
}

template <class Record>
void start_image_import(Record* r) {
    nodes::import_start(r->import_context, nodes::image_import_request_of(*r));
}

template <class Record>
void image_import_rows(qui::Context& ctx, Record* r, std::string_view tag) {
    if (tag == "#import_heightmap_file") {
        vc::value_curve_label(ctx, "Options");
        qui::checkbox(ctx, "RAW", &r->height_raw, Widget_Opt::Hand_Cursor);
        if (r->height_raw) {
            vc::value_curve_label(ctx, "Width");
            qui::number_drag(ctx, "#width", &r->height_dimensions[0], "px", 0, 65535, 1, "%.0f");
            vc::value_curve_label(ctx, "Height");
            qui::number_drag(ctx, "#height", &r->height_dimensions[1], "px", 0, 65535, 1, "%.0f");
            // Indices read from a file outside the lists show no entry (the dropdown never indexes them).
            static constexpr std::string_view formats[] = {"INT8", "INT16", "HALF", "FLOAT"};
            vc::value_curve_label(ctx, "Format");
            qui::dropdown(ctx, "#format", &r->height_format, formats, Widget_Opt::Hand_Cursor);
            static constexpr std::string_view orders[] = {"Little Endian", "Big Endian"};
            vc::value_curve_label(ctx, "Endianess");
            qui::dropdown(ctx, "#endianess", &r->height_raw_endianess, orders, Widget_Opt::Hand_Cursor);
        }
        vc::value_curve_label(ctx, "Filename");
        qui::layout_row(ctx, {Unit(448)}, {}, false);
        qui::push_id(ctx, "button1");
        const std::span<const qio::File_Filter> filters =
            r->height_raw ? std::span<const qio::File_Filter>(raw_filter) : std::span<const qio::File_Filter>(import_image_filter);
        if (qui::path_field(ctx, &r->height_filename, "Open heightmap", filters, "", false).has(Widget_Result::Submit)) {
            set_last_directory(application().settings.last_directories, Last_Directory_Type::Import_Image,
                               r->height_filename);
            start_image_import(r);
        }
        qui::pop_id(ctx);
        image_import_status_row(ctx, r->import_context);
    } else if (tag == "#force_reimport") {
        vc::value_curve_label(ctx, "Reimport");
        if (qui::button(ctx, "Redo import", {}, button_opts).has(Widget_Result::Submit)) start_image_import(r);
    }
}

// ---- Model imports ------------------------------------------------------------------------------------------

void model_import_rows(qui::Context& ctx, nodes::Node_Import_Model* m, std::string_view tag) {
    using Status = nodes::Node_Import_Model_Status;
    if (tag == "#import_model_file") {
        vc::value_curve_label(ctx, "Filename");
        Last_Directories& last = application().settings.last_directories;
        const std::string& stored = last[usize(Last_Directory_Type::Animation)];
        const std::string start = stored.empty() ? std::string("exe://") : stored;
        if (qui::path_field(ctx, &m->filename, "Open Animated Mesh", fbx_filter, start, false).has(Widget_Result::Submit)) {
            set_last_directory(last, Last_Directory_Type::Animation, m->filename);
            m->import_status = Status::None;
        }
        if (m->import_status != Status::None) {
            vc::value_curve_label(ctx, "Status");
            switch (m->import_status) {
            case Status::Loaded:
                qui::draw_label(ctx, qui::layout_next(ctx), "Loaded", ctx.style.color(Color_Id::Text), qui::Font_Id::Font);
                break;
            case Status::Error:
                qui::draw_label(ctx, qui::layout_next(ctx), "An error occured when loading",
                                ctx.style.color(Color_Id::Text), qui::Font_Id::Font);
                break;
            case Status::Pending: qui::loading_indicator(ctx, "Loading..."); break;
            default: break;
            }
        }
    } else if (tag == "#force_reimport") {
        vc::value_curve_label(ctx, "Reimport");
        if (qui::button(ctx, "Redo import", {}, button_opts).has(Widget_Result::Submit)) m->import_status = Status::None;
    }
}

// ---- Exports --------------------------------------------------------------------------------------------

struct Export_Fields {
    std::string* filename = nullptr;
    std::string_view title;
    std::span<const qio::File_Filter> filters;
};

Export_Fields export_fields(graph::Node* node) {
    if (auto* n = graph::node_as<nodes::Node_Export_Heightmap>(node)) return {&n->height_filename, "Save heightmap", image_filter};
    if (auto* n = graph::node_as<nodes::Node_Export_Mask>(node)) return {&n->mask_filename, "Save mask", image_filter};
    if (auto* n = graph::node_as<nodes::Node_Export_Color>(node)) return {&n->color_filename, "Save color", image_filter};
    if (auto* n = graph::node_as<nodes::Node_Export_MultiMask>(node))
        return {&n->multimask_filename, "Save multimask", image_filter};
    if (auto* n = graph::node_as<nodes::Node_Export_Mesh>(node)) return {&n->filename, "Save mesh", mesh_filter};
    return {};
}

}  // namespace

bool export_filename_field(qui::Context& ctx, std::string* filename, std::string_view title,
                           std::span<const qio::File_Filter> filters, bool updating, core::Allocator) {
    if (updating) {
        vc::value_curve_label(ctx, "");
        qui::loading_indicator(ctx, "Updating graph");
        return false;
    }
    vc::value_curve_label(ctx, "Export filename");
    qui::layout_row(ctx, {Unit(448)}, {}, false);
    return qui::path_field(ctx, filename, title, filters, "", true).has(Widget_Result::Submit);
}

bool export_button(qui::Context& ctx, bool exporting, bool updating, core::Allocator) {
    if (updating) return false;
    vc::value_curve_label_row(ctx);
    if (exporting) {
        qui::loading_indicator(ctx, "Exporting");
        return false;
    }
    return qui::button(ctx, "Export", {}, button_opts).has(Widget_Result::Submit);
}

bool is_import_node(graph::Node* node) {
    return graph::node_as<nodes::Node_Import_Height_Texture>(node) || graph::node_as<nodes::Node_Import_Texture>(node) ||
           graph::node_as<nodes::Node_Import_Model>(node);
}

bool is_export_node(graph::Node* node) { return export_fields(node).filename != nullptr; }

void import_rows(qui::Context& ctx, graph::Node* node, std::string_view tag, core::Allocator) {
    if (auto* h = graph::node_as<nodes::Node_Import_Height_Texture>(node)) image_import_rows(ctx, h, tag);
    else if (auto* t = graph::node_as<nodes::Node_Import_Texture>(node)) image_import_rows(ctx, t, tag);
    else if (auto* m = graph::node_as<nodes::Node_Import_Model>(node)) model_import_rows(ctx, m, tag);
}

void export_rows(qui::Context& ctx, graph::Node* node, std::string_view tag, core::Allocator allocator) {
    const Export_Fields f = export_fields(node);
    if (!f.filename) return;
    // "Updating graph" while the engine works, and while the node's export waits for what its inputs
    // compute (the engine brings them up to date first).
    const std::vector<u64>* waiting = terrain::terrain_ctx ? &terrain::terrain_ctx->export_waiting_nodes : nullptr;
    const bool updating = engine_working() || (nodes::is_exporting(node) && waiting &&
                                               std::find(waiting->begin(), waiting->end(), node->id) != waiting->end());
    bool start = false;
    if (tag == "#filename") start = export_filename_field(ctx, f.filename, f.title, f.filters, updating, allocator);
    else if (tag == "#export") start = export_button(ctx, nodes::is_exporting(node), updating, allocator);
    // One export per node at a time: a second request while the first runs is dropped.
    if (start && !nodes::is_exporting(node)) nodes::start_export(node);
    // Under the button, whichever row started it: why the node's last export wrote no file.
    if (tag == "#export" && !updating && !nodes::is_exporting(node)) {
        const std::string_view failure = nodes::export_failure(node);
        if (!failure.empty()) {
            vc::value_curve_label_row(ctx);
            failure_cell(ctx, failure);
        }
    }
}

}  // namespace relvyn
