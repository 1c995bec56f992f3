// Node presets: a node's settings without its place in a graph, written as a reduced node Object and
// applied with the node loader; and where preset files live.
#include <fmt/format.h>

#include "graph/body_internal.h"
#include "graph/graph.h"

namespace graph {

std::span<const u8> dump_node_preset(Node* node, Node_Preset_State* state) {
    // The node type's data holds the recorded preset; it reads as none while the preset is written.
    Node_Preset_State saved;
    if (state) {
        saved = std::move(*state);
        *state = Node_Preset_State{};
    }

    qse::Writer w = qse::make_writer(core::context().temp_allocator);
    qse::write_tag(&w, qse::Value_Tag::Object);
    write_key(&w, "type");
    qse::write_value(&w, qse::Value::of_string(
                             registered_node_type_name(node->info ? node->info->registry : nullptr, node)));

    write_key(&w, "parameters");
    qse::write_tag(&w, qse::Value_Tag::Array);
    const i64 count = node->info ? node->info->parameter_count : 0;
    for (i64 i = 0; i < count; ++i) {
        qse::write_tag(&w, qse::Value_Tag::Object);
        dump_parameter_head(&w, node, i, true);
        if (get_parameter_override(node, i) == Parameter_Override::None) {
            write_key(&w, "value");
            dump_parameter_value(&w, node, i);
        }
        qse::write_tag(&w, qse::Value_Tag::End);
    }
    qse::write_tag(&w, qse::Value_Tag::End);

    dump_node_data(&w, node);
    dump_curve_datas(&w, node);
    qse::write_tag(&w, qse::Value_Tag::End);

    if (state) *state = std::move(saved);
    // A document the writer could not complete is no preset.
    if (w.failed) return {};
    return qse::writer_bytes(&w);
}

bool apply_node_preset(Node* node, std::span<const u8> bytes) {
    if (!node || !node->info || !node->info->registry) return false;
    // The node takes the values as they are read: a document cut short is refused before any of it.
    if (!qse::value_is_whole(bytes)) return false;
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value first = qse::read_value(&r);
    if (!first.is(qse::Value_Kind::Object)) return false;
    const u64 id = node->id;
    const std::array<f64, 2> pos = node->pos;
    Node* loaded = load_node(&r, node->info->registry, first.level, node, nullptr);
    node->id = id;
    node->pos = pos;
    return loaded != nullptr;
}

std::string node_preset_folder(core::Type type) { return fmt::format("exe://node_presets/{}", core::type_name(type)); }

std::optional<std::string> node_preset_path(core::Type type, std::string_view name) {
    // The name becomes one file name inside the folder: nothing in it may name another folder. The
    // file system reads a backslash as "/", and a NUL byte would end the host path early.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
    return fmt::format("{}/{}.node_preset", node_preset_folder(type), name);
}

}  // namespace graph
