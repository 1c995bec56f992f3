// The Project Settings window's CSV export of the parameters that differ from the default project.
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/windows/project_settings.h"

namespace relvyn {

namespace {

// The first tab of the node whose parameter list names the parameter (through the type's name map);
// empty when none does (a node without tabs has one unnamed tab).
std::string parameter_tab(graph::Node* node, i64 index) {
    const auto& names = node->info->parameter_name_map;
    for (const std::string& tab : graph::get_node_tabs(node)) {
        for (const std::string& name : graph::get_node_parameters(node, tab)) {
            const auto it = names.find(name);
            if (it != names.end() && it->second == index) return tab;
        }
    }
    return {};
}

}  // namespace

std::string csv_field(std::string_view text) {
    std::string field;
    // A leading formula character is neutralised first, so the apostrophe ends up inside any quotes.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                          text[0] == '\r'))
        field.push_back('\'');
    field.append(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string changed_parameters_csv(graph::Graph_Context* graph, graph::Graph_Context* reference) {
    std::string text;
    for (const graph::Node_Parameter& p : graph::get_all_changed_parameters(graph, reference)) {
        if (!p.node || !p.node->info) continue;
        const std::string_view label = graph::get_parameter_label(p.node, p.index);
        const std::string tab = parameter_tab(p.node, p.index);
        text += csv_field(p.node->info->label);
        text += ", ";
        text += csv_field(tab);
        text += ", ";
        text += csv_field(label);
        text += "\n";
    }
    return text;
}

void export_changed_parameters_csv() {
    Project* project = current_project();
    if (!project) return;
    Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
    if (!loaded.ok) {
        const std::string message = "Error when loading default project: " + loaded.error;
        if (const auto fatal = project_environment().fatal) fatal(message);
        core::log_at(core::Fatal, "{}", message);
        std::abort();
    }
    const std::string text = changed_parameters_csv(project->graph, loaded.project->graph);

    static const std::string_view extensions[] = {"csv"};
    static const qio::File_Filter filters[] = {{"CSV Files", extensions}};
    auto [path, picked] = qio::dialog_save_file(runtime_services().files, "Save CSV File", "", "", filters);
    if (picked) {
        // A failed write is not reported, as for every other export of this window.
        qio::write_entire_file(path, {reinterpret_cast<const u8*>(text.data()), text.size()});
    }
    delete_project(loaded.project);
}

}  // namespace relvyn
