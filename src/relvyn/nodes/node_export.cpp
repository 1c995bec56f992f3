// What the export node types share: the request each makes of the export pipeline, the pipeline's
// procedure and the `exporting` flag, and the descriptor and rows of the four image export types.
#include "relvyn/nodes/node_export.h"

#include <unordered_map>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;

// Turns the press of an export node's button into a request for the pipeline and tracks the
// outcome. `start_export` finds the node's `exporting` flag, has `export_request` copy the
// settings into an `Export_Request`, and passes that to the procedure installed by
// `set_export_start_proc`; `finish_export` later lowers the flag and records any failure. The
// procedure and the failure texts live in function-local statics shared by all nodes, while the
// flag lives in the node's own record. The last two functions build the descriptor and the tab
// rows for the image export types.
struct Export_Start {
    Export_Start_Proc proc = nullptr;
    void* user = nullptr;
};

// The static is built on the first call, so a procedure can be installed at any point of start-up.
// Until then `proc` is null and `start_export` refuses.
Export_Start& export_start() {
    static Export_Start start;
    return start;
}

// The failures of the last exports, by node id (ids are random 64-bit numbers, unique across
// projects); a node is listed only while its last export failed.
std::unordered_map<u64, std::string>& export_failures() {
    static std::unordered_map<u64, std::string> failures;
    return failures;
}

// The settings every image export type has; `srgb` and `alpha` are set by the types that have them.
template <class R>
Export_Image_Settings image_settings(const R& r, bool planet) {
    Export_Image_Settings s;
    s.png16 = r.png16;
    s.planet = planet;
    // Copied whether or not they apply: `unwrap_mode` is filled for a terrain and `section_size`
    // under `Power_of_2` too. The reader of the request picks by `planet` and `snap_mode`.
    s.unwrap_mode = r.unwrap_mode;
    s.snap_mode = r.snap_mode;
    s.section_size = r.section_size;
    s.reduction_mode = r.reduction_mode;
    return s;
}

Export_Request request(Export_Kind kind, const graph::Node* node, const std::string& filename) {
    Export_Request r;
    r.kind = kind;
    r.node_id = node->id;
    r.filename = filename;
    return r;
}

// Doubles as the test for "is this an export node": null means no, and the functions below rely on
// that. An export type missing from this chain can neither start an export nor report a failure.
bool* exporting_flag(graph::Node* node) {
    if (auto* n = graph::node_as<Node_Export_Color>(node)) return &n->exporting;
    if (auto* n = graph::node_as<Node_Export_Heightmap>(node)) return &n->exporting;
    if (auto* n = graph::node_as<Node_Export_Mask>(node)) return &n->exporting;
    if (auto* n = graph::node_as<Node_Export_MultiMask>(node)) return &n->exporting;
    if (auto* n = graph::node_as<Node_Export_Mesh>(node)) return &n->exporting;
    return nullptr;
}

}  // namespace

// Copies the settings, so later edits to the node don't reach an export already requested. Each
// branch fills `image` or `mesh` and leaves the other at its defaults, so `kind` must be checked
// before either is read.
std::optional<Export_Request> export_request(graph::Node* node) {
    if (!node) return std::nullopt;
    const bool planet = is_planet(node);
    if (const auto* n = graph::node_as<Node_Export_Color>(node)) {
        Export_Request r = request(Export_Kind::Color, node, n->color_filename);
        r.image = image_settings(*n, planet);
        r.image.srgb = n->srgb;
        r.image.alpha = n->alpha;
        r.inputs = {"color_map"};
        return r;
    }
    if (const auto* n = graph::node_as<Node_Export_Heightmap>(node)) {
        Export_Request r = request(Export_Kind::Heightmap, node, n->height_filename);
        r.image = image_settings(*n, planet);
        // `srgb` and `alpha` keep the false of `Export_Image_Settings`, as this type has neither
        // setting. The name must equal that of the input pin in `build_image_export_info`.
        r.inputs = {"height_map"};
        return r;
    }
    if (const auto* n = graph::node_as<Node_Export_Mask>(node)) {
        Export_Request r = request(Export_Kind::Mask, node, n->mask_filename);
        r.image = image_settings(*n, planet);
        r.image.srgb = n->srgb;
        r.inputs = {"mask_map"};
        return r;
    }
    if (const auto* n = graph::node_as<Node_Export_MultiMask>(node)) {
        Export_Request r = request(Export_Kind::Multi_Mask, node, n->multimask_filename);
        r.image = image_settings(*n, planet);
        r.image.srgb = n->srgb;
        // The order carries the channel: index 0 is red and index 3 alpha. All four names are
        // listed whether or not a mask is plugged in.
        r.inputs = {"maskR", "maskG", "maskB", "maskA"};
        return r;
    }
    if (const auto* n = graph::node_as<Node_Export_Mesh>(node)) {
        Export_Request r = request(Export_Kind::Mesh, node, n->filename);
        r.mesh.planet = planet;
        r.mesh.srgb = n->srgb;
        r.mesh.length_units = n->length_units;
        r.mesh.scale = n->scale;
        r.mesh.planet_displacement = n->planet_displacement;
        r.mesh.planet_radius = n->planet_radius;
        r.mesh.water = n->water;
        r.mesh.water_height = n->water_height;
        r.mesh.water_color = n->water_color;
        r.inputs = {"height_map", "color_map"};
        return r;
    }
    return std::nullopt;
}

// Replaces the procedure and its `user` together, since one is called with the other. Only the old
// procedure is returned, so a caller that means to put it back must know its `user` as well.
Export_Start_Proc set_export_start_proc(Export_Start_Proc proc, void* user) {
    Export_Start& s = export_start();
    const Export_Start_Proc previous = s.proc;
    s.proc = proc;
    s.user = user;
    return previous;
}

// The flag is raised after the procedure has returned true. The procedure must therefore leave
// `finish_export` for later: a call made from inside it would clear the flag, only for this
// function to set it again.
bool start_export(graph::Node* node) {
    bool* exporting = exporting_flag(node);
    if (!exporting || *exporting) return false;
    const std::optional<Export_Request> r = export_request(node);
    const Export_Start& s = export_start();
    // Without a pipeline to take it nothing would ever clear the flag, so the node stays idle.
    if (!r || !s.proc || !s.proc(s.user, *r)) return false;
    *exporting = true;
    // Reached only once the request was taken, so a refused press keeps the text of the earlier
    // failure.
    export_failures().erase(node->id);
    return true;
}

void finish_export(graph::Node* node, std::string_view failure) {
    bool* exporting = exporting_flag(node);
    if (!exporting) return;
    *exporting = false;
    // An empty `failure` means success and removes the entry instead of storing an empty text.
    // Otherwise the text is copied, so the caller's view need only last for this call.
    if (failure.empty()) export_failures().erase(node->id);
    else export_failures()[node->id] = std::string(failure);
}

// The view points into the stored string. It holds until the node's next accepted export or next
// `finish_export`, so copy it to keep it longer; entries added for other nodes don't move it.
std::string_view export_failure(const graph::Node* node) {
    // The cast only serves the signature of `exporting_flag`; nothing is written through the
    // pointer.
    if (!node || !exporting_flag(const_cast<graph::Node*>(node))) return {};
    const auto it = export_failures().find(node->id);
    return it == export_failures().end() ? std::string_view() : std::string_view(it->second);
}

bool is_exporting(const graph::Node* node) {
    const bool* exporting = exporting_flag(const_cast<graph::Node*>(node));
    return exporting && *exporting;
}

void build_image_export_info(Node_Info* out, Export_Kind kind) {
    const bool has_srgb = kind != Export_Kind::Heightmap;
    // Starts as the name for Color; the other image types overwrite it in their case. It has to
    // match the file-name field that `export_request` reads, such as `height_filename`.
    const char* filename = "color_filename";
    switch (kind) {
    case Export_Kind::Color:
        out->base.label = "Export Color";
        out->base.description = "This node exports color.";
        out->input_pins = {
            input_pin("Color", "Color to export", "color_map", texture_types({T::Color, T::Planet_Color}))};
        break;
    case Export_Kind::Heightmap:
        out->base.label = "Export Heightmap";
        out->base.description = "This node exports heightmaps.";
        filename = "height_filename";
        out->input_pins = {input_pin("Heightmap", "Heightmap to export", "height_map",
                                     texture_types({T::Heightmap, T::Planet_Heightmap}))};
        break;
    case Export_Kind::Mask:
        out->base.label = "Export Mask";
        out->base.description = "This node exports mask.";
        filename = "mask_filename";
        out->input_pins = {input_pin("Mask", "Mask to export", "mask_map", texture_types({T::Mask, T::Planet_Mask}))};
        break;
    case Export_Kind::Multi_Mask: {
        out->base.label = "Export Multi Masks";
        out->base.description = "This node exports multiple masks.";
        filename = "multimask_filename";
        const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
        out->input_pins = {input_pin("Mask R", "Mask to export to red channel", "maskR", masks),
                           input_pin("Mask G", "", "maskG", masks), input_pin("Mask B", "", "maskB", masks),
                           input_pin("Mask A", "", "maskA", masks)};
        break;
    }
    // Returns before anything is written to `out`, so a call with this kind leaves the descriptor
    // as it was.
    case Export_Kind::Mesh: return;  // not an image export type
    }
    out->base.tabs = {"Main"};
    out->base.exporter = true;
    out->gpu_node = true;

    // The list depends on the kind: Color gets eight parameters, the two mask types seven without
    // `alpha`, and Heightmap six without `srgb` as well. `unwrap_mode`, `snap_mode` and
    // `section_size` are all declared here, and `append_image_export_rows` decides which of them
    // is shown.
    std::vector<graph::Parameter_Info>& p = out->parameters;
    if (has_srgb)
        // Export Mask alone starts in linear space.
        p.push_back(parameter("srgb", "sRGB texture", Parameter_Default::of(kind != Export_Kind::Mask),
                              "When checked, the texture will be exported in sRGB gamma space, otherwise, the file is "
                              "exported in linear space."));
    if (kind == Export_Kind::Color)
        p.push_back(parameter("alpha", "Export alpha/roughness", Parameter_Default::of(false),
                              "Defines if the alpha channel needs to be exported or not."));
    p.push_back(parameter("png16", "16bits PNG", Parameter_Default::of(false),
                          "When checked, PNG files will be exported in 16bits format, otherwise they will be exported "
                          "in 8bits format."));
    p.push_back(parameter("unwrap_mode", "Unwrap mode", Parameter_Default::of(Unwrap_Mode::Mercator),
                          "Defines the UV format of the planet, either Mercator (longitude-latitude) or Octahedral."));
    p.push_back(parameter("snap_mode", "Snap to terrain resolution",
                          Parameter_Default::of(Heightmap_Snap_Mode::Power_of_2),
                          "Force the exported texture to snap its resolution to a given format."));
    p.push_back(parameter("section_size", "Partition landscape section size",
                          Parameter_Default::of(Heightmap_UE_Section_Size::_255x255),
                          "Size of the sections in partition landscape mode."));
    p.push_back(parameter("reduction_mode", "Reduction mode", Parameter_Default::of(Reduction_Mode::None),
                          "Reduces the exported texture and filter it. This is supersampling."));
    // No label or description: the panel shows the file name through the "#filename" row.
    p.push_back(parameter(filename, "", Parameter_Default::of(""), ""));
}

// Rows are appended, so what `res` already holds stays in front. A Color node on terrain with
// `Power_of_2` gets `srgb`, `alpha`, `png16`, `snap_mode`, `reduction_mode`, "#filename" and
// "#export"; on a planet `unwrap_mode` takes the place of `snap_mode`.
void append_image_export_rows(Export_Kind kind, bool planet, Heightmap_Snap_Mode snap_mode, std::string_view tab,
                              std::vector<std::string>* res) {
    if (!res || tab != "Main" || kind == Export_Kind::Mesh) return;
    if (kind != Export_Kind::Heightmap) res->emplace_back("srgb");
    if (kind == Export_Kind::Color) res->emplace_back("alpha");
    res->emplace_back("png16");
    if (planet) {
        res->emplace_back("unwrap_mode");
    } else {
        res->emplace_back("snap_mode");
        if (snap_mode == Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape)
            res->emplace_back("section_size");
    }
    for (const char* row : {"reduction_mode", "#filename", "#export"}) res->emplace_back(row);
}

}  // namespace relvyn::nodes
