// Writes the seeds of the document, clipboard, settings and home-screen drivers with the program's own
// writers: the built-in default project's nodes as presets and as a pasted selection, a copied
// parameter and copied keys, a thumbnail record, the default panel layout, the default settings file,
// and a channel feed and a JSON list of the shapes the home screen reads. Usage:
// fuzz_make_document_seeds <folder>; each driver's seeds go into <folder>/<driver>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/panel_tree/panel_tree.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/app.h"
#include "relvyn/config/file.h"
#include "relvyn/config/layouts.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/timeline/timeline.h"

namespace {

namespace fs = std::filesystem;

std::string out_folder;
// Failed writes so far; one failure does not stop the run, but makes the exit status 1.
int failures = 0;

// Creates the driver's folder if needed and replaces a file of the same name. A prefix of 0 or
// more goes in front as a single byte, a negative one adds nothing. The clipboard seeds use it to
// tell their kinds apart: 0 for nodes, 1 for a parameter, 2 for keys.
void write(const std::string& driver, const std::string& name, std::span<const u8> bytes, int prefix = -1) {
    const fs::path folder = fs::path(out_folder) / driver;
    fs::create_directories(folder);
    std::FILE* f = std::fopen((folder / name).string().c_str(), "wb");
    bool ok = f != nullptr;
    if (ok && prefix >= 0) ok = std::fputc(prefix, f) != EOF;
    // An empty span skips fwrite, so the file then holds the prefix alone or nothing, and that
    // counts as success.
    if (ok && !bytes.empty()) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s/%s\n", driver.c_str(), name.c_str());
        failures++;
    }
}

void write_text(const std::string& driver, const std::string& name, std::string_view text) {
    write(driver, name, {reinterpret_cast<const u8*>(text.data()), text.size()});
}

}  // namespace

// Returns 2 for wrong usage, 1 when the default project does not load or a seed could not be
// written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    out_folder = argv[1];
    core::context().logger = core::nil_logger();
    graph::Registry registry;
    relvyn::nodes::register_node_types(&registry);
    // The load below is handed only the project's bytes, so the filled registry is put in the
    // environment first.
    relvyn::project_environment().registry = &registry;

    // The default project: presets of its nodes, its nodes as the graph editor copies them.
    const relvyn::Project_Load_Result loaded = relvyn::load_project_from_bytes(relvyn::builtin_default_project_bytes());
    if (!loaded.ok) {
        std::fprintf(stderr, "the built-in default project does not load: %s\n", loaded.error.c_str());
        return 1;
    }
    graph::Graph_Context* g = loaded.project->graph;
    // At most the first 12 nodes, node0 to node11; a smaller project gives one preset per node.
    for (usize i = 0; i < g->nodes.size() && i < 12; i++) {
        const std::span<const u8> preset = graph::dump_node_preset(g->nodes[i], nullptr);
        write("preset", "node" + std::to_string(i) + ".node_preset", preset);
    }
    qse::Writer w = qse::make_writer();
    graph::dump_graph(&w, &registry, g->nodes, g->groups, g->notes);
    // The bytes are written out before the writer that made them is destroyed.
    write("clipboard", "nodes.bin", qse::writer_bytes(&w), 0);
    qse::destroy_writer(&w);

    qui::graph::parameters::Copied_Parameter parameter;
    parameter.type = 1;
    parameter.bounds = {-2, 5};
    parameter.value = {0.25, 0.5, 0.75, 1};
    const auto parameter_bytes = qui::graph::parameters::copied_parameter_bytes(parameter);
    write("clipboard", "parameter.bin", parameter_bytes, 1);
    std::vector<relvyn::Copied_Key> keys(3);
    for (usize i = 0; i < keys.size(); i++) {
        // The three keys share the first node's id, or 1 if the project has no nodes, and differ
        // in parameter index and position: 0, 1 and 2.
        keys[i].node_id = g->nodes.empty() ? 1 : g->nodes[0]->id;
        keys[i].param_idx = i64(i);
        keys[i].key.position = f64(i);
        keys[i].key.value = 0.5;
    }
    write("clipboard", "keys.bin", relvyn::encode_copied_keys(keys), 2);

    // A thumbnail record as project files store it.
    qui::thumbnail::Thumbnail thumbnail;
    // The counts agree with each other: 2 columns by 2 rows hold the 4 frames.
    thumbnail.frame_count = 4;
    thumbnail.frame_rate = 12;
    thumbnail.columns = 2;
    thumbnail.rows = 2;
    w = qse::make_writer();
    qui::thumbnail::serialize_thumbnail(&w, thumbnail);
    write("thumbnail", "record.bin", qse::writer_bytes(&w));
    qse::destroy_writer(&w);
    // The graph pointer g belongs to this project, so the deletion waits until the presets, the
    // selection and the keys are made.
    relvyn::delete_project(loaded.project);

    // Panel layouts and the settings file.
    relvyn::Panel_Layout layout{};
    // Gives neighbouring bytes different values; the product wraps at 256, so index 36 gives 252
    // and index 37 gives 3.
    for (usize i = 0; i < layout.size(); i++) layout[i] = u8(i * 7);
    write_text("layout", "stored.txt", relvyn::encode_panel_layout(layout));
    qui::panel_tree::Panel_Tree tree;
    // A second layout seed, taken from a built panel tree instead of the byte pattern above.
    relvyn::build_default_panel_layout(tree, true);
    write_text("layout", "tree.txt", relvyn::panel_layout_text(tree));

    qui::Context* ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    relvyn::Application_Settings settings;
    f64 sleep = 0;
    std::string window;
    relvyn::Config_Targets targets;
    // The targets hold pointers to these locals and to the interface context, so all of them must
    // live until config_text returns; the context is destroyed only after that.
    targets.settings = &settings;
    targets.ui = ui;
    targets.live_layout = &layout;
    targets.debug_sleep = &sleep;
    targets.window_to_open = &window;
    write_text("config", "config.ini", relvyn::config_text(targets));
    qui::destroy_context(ui);

    // The home screen's lists.
    std::string feed = "<?xml version=\"1.0\"?><feed>\n";
    // Three entries that differ only in their number, as in "Video 0" with id_0 up to "Video 2"
    // with id_2; the closing feed tag is added when the text is written.
    for (int i = 0; i < 3; i++)
        feed += "<entry><media:group><media:title>Video " + std::to_string(i) +
                "</media:title><media:content url=\"https://videos.example/v/id_" + std::to_string(i) +
                "?version=3\" type=\"application/x-shockwave-flash\"/><media:description>About " + std::to_string(i) +
                "</media:description></media:group></entry>\n";
    write_text("feeds", "channel.xml", feed + "</feed>\n");
    // The first item has every member, with an empty tag list; the second has an empty description
    // and leaves out tags and thumbnail, so the seed holds both full and partial items.
    write_text("feeds", "list.json",
               R"([{"name":"Stream 1","desc":"First","url":"https://v.example/watch?v=1","tags":[],"thumbnail":"t"},
{"name":"Stream 2","desc":"","url":"https://v.example/watch?v=2"}])");
    // The registry goes last, after the project whose graph was loaded with it.
    graph::registry_fini(&registry);
    return failures == 0 ? 0 : 1;
}
