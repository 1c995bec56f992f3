// Writes the built-in default project (assets/projects/default_project.relvyn): five nodes, five links
// and a default camera, in the document layout of "0.1.2-alpha" (no "project_version", no
// "thumbnail", an "export_quality" without "Heightmap_resolution"). Every other parameter keeps its
// node type's default. Node ids are fixed so the output is the same on every run.
//
//   default_project <output path>
#include <cstdio>
#include <string_view>

#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_mask_occlusion.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/registration.h"

using namespace relvyn::nodes;

namespace {

// Returns the first pin whose label matches, or null after printing the missing label. Pins
// without an info record are skipped instead of dereferenced. The input lookup below works the
// same way on the other pin list.
graph::Output_Pin* output(graph::Node* n, std::string_view label) {
    for (graph::Output_Pin* p : n->outputs)
        if (p->info && p->info->label == label) return p;
    // A string_view need not end in a zero byte, so its length goes in through %.*s, which expects
    // an int.
    std::fprintf(stderr, "no output pin %.*s\n", int(label.size()), label.data());
    return nullptr;
}

graph::Input_Pin* input(graph::Node* n, std::string_view label) {
    for (graph::Input_Pin* p : n->inputs)
        if (p->info && p->info->label == label) return p;
    std::fprintf(stderr, "no input pin %.*s\n", int(label.size()), label.data());
    return nullptr;
}

// Both lookups run before the test, so two wrong labels are both reported. link_pin is reached
// with two non-null pins, and its ok flag becomes the result.
bool link(graph::Registry* r, graph::Node* from, std::string_view out, graph::Node* to, std::string_view in) {
    graph::Output_Pin* o = output(from, out);
    graph::Input_Pin* i = input(to, in);
    return o && i && graph::link_pin(r, o, i).ok;
}

void key(qse::Writer* w, std::string_view k) { qse::write_tag_and_string(w, k); }

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2; a refused link, a failed writer or a failed file write exits with
    // 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: default_project <output path>\n");
        return 2;
    }
    graph::Registry registry;
    register_node_types(&registry);
    graph::Graph_Context* g = graph::new_context(&registry);

    auto* renderer = graph::new_node<Node_Renderer>(&registry);
    renderer->azimuth = 119;
    renderer->elevation = 11;
    renderer->sun_intensity = 850;
    renderer->sky_intensity = 250;
    renderer->water_rendering = false;
    renderer->node.node.pos = {600, 0};

    auto* base = graph::new_node<Node_Heightmap_Base>(&registry);
    base->preset = Heightmap_Preset::Mountain_ridge;
    base->scale = 843.2;
    base->amplitude = 25;
    base->warp_amplitude = 200;
    base->offset = 50;
    base->node.node.pos = {0, 0};

    auto* warp = graph::new_node<Node_Warp_Noise>(&registry);
    warp->scale = 1024;
    warp->amplitude_meters = 128;
    warp->warp_amplitude = 35;
    warp->octaves = graph::Min_Max_Float{{0, 13}};
    warp->noise_type_1 = Noise_type_primary::Perlin;
    warp->node.node.pos = {-300, 0};

    auto* occlusion = graph::new_node<Node_Mask_Occlusion>(&registry);
    occlusion->reference_coarse_size = MIP_Accuracy::_2m;
    occlusion->contrast = 100;
    occlusion->input_mask_operation = Mask_Blending::Multiply;
    occlusion->node.node.pos = {200, 200};

    auto* colorize = graph::new_node<Node_Color_Colorize>(&registry);
    colorize->colorize_mode = Colorize_Mode::Color_gradient;
    colorize->roughness_max = 0.85;
    colorize->node.node.pos = {400, 200};

    // The order here fixes the ids: renderer 0x1001, base 0x1002, warp 0x1003, occlusion 0x1004,
    // colorize 0x1005. Reordering the list changes the written file. The camera is absent because
    // it is written under its own key, not as a node of the graph.
    graph::Node* all[] = {&renderer->node.node, &base->node.node, &warp->node.node, &occlusion->node.node,
                          &colorize->node.node};
    u64 id = 0x1000;
    for (graph::Node* n : all) {
        n->id = ++id;
        graph::add_node_without_selecting(g, n);
    }
    // The chain stops at the first refused link. The base node's heightmap output feeds two
    // inputs, the occlusion and the renderer, so it appears twice as a source.
    bool ok = link(&registry, &warp->node.node, "Warp", &base->node.node, "Warp") &&
              link(&registry, &base->node.node, "Heightmap", &occlusion->node.node, "Heightmap") &&
              link(&registry, &base->node.node, "Heightmap", &renderer->node.node, "Heightmap") &&
              link(&registry, &occlusion->node.node, "Mask", &colorize->node.node, "Gradient Mask") &&
              link(&registry, &colorize->node.node, "Output", &renderer->node.node, "Color");
    if (!ok) {
        std::fprintf(stderr, "a link of the default project was refused\n");
        return 1;
    }

    auto* camera = graph::new_node<Node_Camera>(&registry);
    // Lies outside the run 0x1001 to 0x1005 given out above, so the camera shares no id with a
    // graph node.
    camera->node.node.id = 0x2000;
    camera->locked = false;
    const Camera_Vector position = {-58.03681417977457, 91.67103786222579, 62.006135116386886};
    // Each chained assignment stores one value in the camera's own field and in its exposed
    // counterpart. Keep the pairs together when editing, or the two would disagree in the written
    // camera.
    camera->exposed.projection = camera->projection = Camera_Projection::Perspective;
    camera->exposed.position = camera->position = position;
    camera->distance = 122.17593750000079;
    camera->exposed.yaw = camera->yaw = -503.99999999999966;
    camera->exposed.pitch = camera->pitch = -35.000000000000384;
    camera->exposed.roll = camera->roll = 0;
    camera->exposed.field_of_view = camera->field_of_view = 45;
    camera->exposed.orthographic_width = camera->orthographic_width = 100;
    camera->display_resolution = graph::Image_Dimensions{{graph::Integer{256}, graph::Integer{256}}};
    camera->scale_to_fit = true;
    camera->display_scale_multiplier = 100;
    camera->render_pre_tonemap = false;

    qse::Writer w = qse::make_writer();
    // From here the order of calls is the file layout: an Object tag, then keys and values in
    // turn, then End. A value belongs to the key written just before it, so the two have to move
    // together.
    qse::write_tag(&w, qse::Value_Tag::Object);
    key(&w, "app_id");
    qse::write_tag_and_string(&w, "relvyn");
    key(&w, "app_version");
    qse::write_tag_and_string(&w, "0.1.2-alpha");
    key(&w, "tags");
    // An empty array: End follows the Array tag directly.
    qse::write_tag(&w, qse::Value_Tag::Array);
    qse::write_tag(&w, qse::Value_Tag::End);
    key(&w, "settings");
    qse::write_tag(&w, qse::Value_Tag::Object);
    key(&w, "loop_region");
    qse::write_tag(&w, qse::Value_Tag::Array);
    qse::write_value(&w, qse::Value::of_float(0));
    // 128 / 60 makes the region end at about 2.133.
    qse::write_value(&w, qse::Value::of_float(128.0 / 60.0));
    qse::write_tag(&w, qse::Value_Tag::End);
    key(&w, "loop");
    qse::write_value(&w, qse::Value::of_bool(false));
    key(&w, "frames_per_second");
    qse::write_value(&w, qse::Value::of_float(60));
    key(&w, "notes_text");
    qse::write_tag_and_string(&w, "");
    key(&w, "show_notes_on_open");
    qse::write_value(&w, qse::Value::of_bool(false));
    key(&w, "read_only");
    qse::write_value(&w, qse::Value::of_bool(false));
    key(&w, "export_quality");
    qse::write_tag(&w, qse::Value_Tag::Object);
    key(&w, "Shadows_resolution");
    qse::write_tag_and_string(&w, "max");
    key(&w, "Preset_Level");
    qse::write_tag_and_string(&w, "Ultra");
    qse::write_tag(&w, qse::Value_Tag::End);
    key(&w, "terrain_size_in_meters");
    qse::write_value(&w, qse::Value::of_int(1024));
    key(&w, "planet_resolution");
    qse::write_value(&w, qse::Value::of_int(1024));
    key(&w, "meters_per_pixel");
    qse::write_value(&w, qse::Value::of_float(1.0));
    // Closes settings; the End after Preset_Level closed the nested export_quality.
    qse::write_tag(&w, qse::Value_Tag::End);
    key(&w, "current_camera");
    qse::write_value(&w, qse::Value::of_int(0));
    key(&w, "default_camera");
    graph::dump_node(&w, &registry, &camera->node.node);
    key(&w, "graph");
    graph::dump_graph(&w, &registry, g->nodes, g->groups, g->notes);
    qse::write_tag(&w, qse::Value_Tag::End);
    // One check covers the whole run of writes. It comes before fopen, whose "wb" mode would
    // truncate an existing file, so a failed document leaves the old file alone.
    if (w.failed) return 1;

    std::FILE* f = std::fopen(argv[1], "wb");
    const std::span<const u8> bytes = qse::writer_bytes(&w);
    // A file that did not open and a short write both end up as false; fwrite is not reached with
    // a null file.
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    qse::destroy_writer(&w);
    // The camera was not added to g, so it is deleted separately, before the context and the
    // registry go.
    graph::delete_node(&camera->node.node);
    graph::delete_context(g);
    graph::registry_fini(&registry);
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // The span holds its own length, so size() can still be read after the writer is destroyed;
    // data() is not used past that point.
    std::printf("%zu bytes\n", bytes.size());
    return 0;
}
