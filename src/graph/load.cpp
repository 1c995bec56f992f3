// Loading graph bodies: nodes through the registry with their parameters, drivers, data and curves, the
// links between them, groups and notes.
//
// Every loop reads one container with the reader's level: the reader skips whatever a loop leaves
// unread, and each read either moves forward or reports the end of the data, so damaged documents end
// the loops instead of stopping the program. A key that is not a String, or the end of the data, ends
// the container being read; values of an unexpected kind are ignored.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "core/log.h"
#include "graph/body_internal.h"
#include "graph/graph.h"

namespace graph {

namespace {

using qse::Value;
using qse::Value_Kind;

// Calls `member(key, value)` for each entry of the Object at `level` until its End, damage, or until
// `member` returns false.
template <class F>
void read_members(qse::Reader* r, i64 level, F&& member) {
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok || !kv.key.is_string() || kv.value.is(Value_Kind::Error)) return;
        if (!member(kv.key.as_string(), kv.value)) return;
    }
}

// Calls `element(value)` for each value of the Array at `level` until its End or damage.
template <class F>
void read_elements(qse::Reader* r, i64 level, F&& element) {
    for (;;) {
        const qse::Read_Result e = qse::read_array_element(r, level);
        if (!e.ok || e.value.is(Value_Kind::Error)) return;
        element(e.value);
    }
}

std::array<f64, 2> pair_of(const Value& v) { return {v.f[0], v.f[1]}; }

// A stored position, with a component that is not finite taken as 0: one damaged position would
// otherwise spread into every position computed from it (arranging, pasting, framing the graph).
std::array<f64, 2> position_of(const Value& v) {
    return {std::isfinite(v.f[0]) ? v.f[0] : 0.0, std::isfinite(v.f[1]) ? v.f[1] : 0.0};
}

// Whether the parameter may carry a driver (pin, automation, randomization) or modulation ranges: the
// descriptor allows overrides and the value has a normalised form (numbers, bool, enumerations).
// Drivers that a body gives any other parameter are dropped: they could never be evaluated.
bool accepts_driver(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d || d->no_overrides) return false;
    switch (stored_value_kind(d->default_.type)) {
    case Stored_Value_Kind::Float:
    case Stored_Value_Kind::Float2:
    case Stored_Value_Kind::Float3:
    case Stored_Value_Kind::Float4:
    case Stored_Value_Kind::Bool:
    case Stored_Value_Kind::Enum: return true;
    default: return false;
    }
}

void load_parameter_value(Node* node, i64 index, const Value& v) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return;
    const core::Type type = d->default_.type;
    u8* field = reinterpret_cast<u8*>(node) + d->offset;
    const Stored_Value_Kind kind = stored_value_kind(type);
    const int n = stored_value_components(kind);
    switch (kind) {
    case Stored_Value_Kind::Float:
    case Stored_Value_Kind::Float2:
    case Stored_Value_Kind::Float3:
    case Stored_Value_Kind::Float4:
        if (v.kind == static_cast<Value_Kind>(static_cast<int>(Value_Kind::Float) + n - 1))
            std::memcpy(field, v.f, static_cast<usize>(n) * sizeof(f64));
        return;
    case Stored_Value_Kind::Bool:
    case Stored_Value_Kind::Bool2:
    case Stored_Value_Kind::Bool3:
    case Stored_Value_Kind::Bool4:
        if (v.kind == static_cast<Value_Kind>(static_cast<int>(Value_Kind::Bool) + n - 1))
            for (int k = 0; k < n; ++k) field[k] = v.b[k] ? 1 : 0;
        return;
    case Stored_Value_Kind::String:
        if (v.is_string()) core::set_string(type, field, v.as_string());
        return;
    case Stored_Value_Kind::Enum: {
        if (!v.is_string()) return;
        const qse::Enum_Lookup found = qse::enum_value_from_string(type, v);
        if (found.found)
            set_parameter_integer_value(node, index, found.value);
        else
            core::log_error("serialization: missing enum: {} {}", core::type_name(type), v.as_string());
        return;
    }
    case Stored_Value_Kind::Unhandled:
        runtime_assertion(fmt::format("Unhandled data type for reader: {}", core::type_name(type)));
        return;
    }
}

// One lane Object into lane k of an automation of parameter `index`. The "value" entry sets the
// component's current value, only for a component the parameter has.
void load_lane(qse::Reader* r, i64 level, Lane* lane, Node* node, i64 index, i64 component, bool settable) {
    const i64 components = std::min<i64>(get_parameter_component_count(get_parameter_type(node, index)), 4);
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (key == "visible") {
            if (v.is(Value_Kind::Bool)) lane->visible = v.b[0];
        } else if (key == "loop_mode") {
            if (v.is_string())
                lane->loop_mode =
                    core::enum_from_name<curve::Key_Loop_Mode>(v.as_string()).value_or(curve::Key_Loop_Mode::None);
        } else if (key == "keys") {
            if (v.is(Value_Kind::Array)) curve::load_curve_keys(r, v.level, &lane->keys);
        } else if (key == "value") {
            if (v.is(Value_Kind::Float) && settable && component < components)
                set_component_from_normalized_f64(node, index, component, v.f[0]);
        }
        return true;
    });
}

// An "automation" Object, starting from four empty hidden lanes. Lanes after the fourth are ignored.
Automation load_automation(qse::Reader* r, i64 level, Node* node, i64 index, bool settable) {
    Automation automation{};
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (key == "disabled") {
            if (v.is(Value_Kind::Bool)) automation.disabled = v.b[0];
        } else if (key == "lanes" && v.is(Value_Kind::Array)) {
            i64 k = 0;
            read_elements(r, v.level, [&](const Value& element) {
                if (k < 4 && element.is(Value_Kind::Object))
                    load_lane(r, element.level, &automation.lanes[static_cast<usize>(k)], node, index, k, settable);
                ++k;
            });
        }
        return true;
    });
    return automation;
}

// One parameter Object. Entries before "name" are ignored; an unknown name skips the Object. A
// parameter keeps at most one driver: a driver that meets another one is dropped.
void load_parameter(qse::Reader* r, i64 level, Node* node) {
    i64 index = -1;
    bool drivable = false;
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (index < 0) {
            if (key != "name") return true;
            if (!v.is_string() || !node->info) return false;
            auto found = node->info->parameter_name_map.find(std::string(v.as_string()));
            if (found == node->info->parameter_name_map.end() || !get_parameter_info(node, found->second)) return false;
            index = found->second;
            drivable = accepts_driver(node, index);
            return true;
        }
        const Parameter_Override driver = get_parameter_override(node, index);
        if (key == "value") {
            load_parameter_value(node, index, v);
        } else if (key == "label") {
            if (v.is_string()) node->parameter_label_overrides[index] = std::string(v.as_string());
        } else if (key == "favorited") {
            if (v.is(Value_Kind::Bool)) node->parameter_favorites[index] = v.b[0];
        } else if (key == "bounds") {
            // A range needs two finite ends; anything else would turn every value into NaN.
            if (v.is(Value_Kind::Float2) && std::isfinite(v.f[0]) && std::isfinite(v.f[1]))
                node->bounds_overrides[index] = pair_of(v);
        } else if (key == "has_pin_override") {
            if (drivable && driver == Parameter_Override::None) add_parameter_pin(node, index);
        } else if (key == "automation") {
            if (!v.is(Value_Kind::Object)) return true;
            Automation automation = load_automation(r, v.level, node, index, drivable);
            const bool fits =
                drivable && (driver == Parameter_Override::None || driver == Parameter_Override::Automation);
            if (!fits) {
                delete_automation(&automation);
                return true;
            }
            auto existing = node->parameter_automation.find(index);
            if (existing != node->parameter_automation.end()) delete_automation(&existing->second);
            node->parameter_automation[index] = std::move(automation);
        } else if (key == "randomization") {
            if (!v.is(Value_Kind::Object)) return true;
            const Component_Ranges ranges = load_ranges(r, v.level);
            if (drivable && (driver == Parameter_Override::None || driver == Parameter_Override::Randomization))
                node->parameter_randomization[index] = ranges;
        } else if (key == "modulation_bounds") {
            if (!v.is(Value_Kind::Object)) return true;
            const Component_Ranges ranges = load_ranges(r, v.level);
            if (drivable) node->parameter_modulation_bounds[index] = ranges;
        }
        return true;
    });
}

void load_link(qse::Reader* r, i64 level, Node* node, std::vector<Pending_Link>* links) {
    Pending_Link link;
    link.from_node = node->id;
    link.from = node;
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (key == "from_pin") {
            if (v.is_string()) link.from_pin.assign(v.as_string());
        } else if (key == "to_pin") {
            if (v.is_string()) link.to_pin.assign(v.as_string());
        } else if (key == "to_node") {
            if (v.is(Value_Kind::Int)) link.to_node = static_cast<u64>(v.i[0]);
        }
        return true;
    });
    links->push_back(std::move(link));
}

void load_curve_datas(qse::Reader* r, i64 level, Node* node) {
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (!v.is(Value_Kind::Array)) return true;
        for (curve::Curve_Data& c : node->curve_datas) {
            if (c.name != key) continue;
            curve::load_curve_keys(r, v.level, &c.keys);
            break;
        }
        return true;
    });
}

template <class T, class F>
void load_items(qse::Reader* r, i64 level, std::vector<T*>* out, F&& member) {
    read_elements(r, level, [&](const Value& element) {
        if (!element.is(Value_Kind::Object)) return;
        auto* item = new T{};
        read_members(r, element.level, [&](std::string_view key, const Value& v) {
            member(item, key, v);
            return true;
        });
        out->push_back(item);
    });
}

void load_groups(qse::Reader* r, i64 level, std::vector<Group*>* out) {
    load_items(r, level, out, [](Group* g, std::string_view key, const Value& v) {
        if (key == "comment" && v.is_string()) g->comment.assign(v.as_string());
        if (key == "color_idx" && v.is(Value_Kind::Int)) g->color_idx = v.i[0];
        if (key == "pos" && v.is(Value_Kind::Float2)) g->pos = position_of(v);
        if (key == "size" && v.is(Value_Kind::Float2)) g->size = pair_of(v);
    });
}

void load_notes(qse::Reader* r, i64 level, std::vector<Note*>* out) {
    load_items(r, level, out, [](Note* n, std::string_view key, const Value& v) {
        if (key == "text" && v.is_string()) n->text.assign(v.as_string());
        if (key == "pos" && v.is(Value_Kind::Float2)) n->pos = position_of(v);
        if (key == "size" && v.is(Value_Kind::Float2)) n->size = pair_of(v);
    });
}

template <class P>
P* find_pin(const std::vector<P*>& pins, std::string_view label) {
    for (P* pin : pins)
        if (pin->info && pin->info->label == label) return pin;
    return nullptr;
}

// The "nodes" Array: every node, then every node's update, then the links between them.
void load_nodes(qse::Reader* r, i64 level, Registry* registry, std::unordered_map<u64, Node*>* ids,
                std::vector<Node*>* out) {
    std::unordered_map<u64, Node*>& by_id = *ids;
    std::vector<Node*> loaded;
    std::vector<Pending_Link> pending;
    read_elements(r, level, [&](const Value& element) {
        if (!element.is(Value_Kind::Object)) return;
        Node* node = load_node(r, registry, element.level, nullptr, &pending);
        if (!node) return;
        // An id names one node: a node whose stored id is 0 ("no node") or already taken by an earlier
        // node of the body gets a fresh one, and links addressed to the id reach the node holding it.
        while (node->id == 0 || by_id.contains(node->id)) generate_node_id(node);
        by_id.emplace(node->id, node);
        loaded.push_back(node);
    });

    for (Node* node : loaded)
        if (node->vtable && node->vtable->update) node->vtable->update(node);

    for (const Pending_Link& link : pending) {
        auto to = by_id.find(link.to_node);
        if (!link.from || to == by_id.end()) continue;
        Output_Pin* output = find_pin(link.from->outputs, link.from_pin);
        Input_Pin* input = find_pin(to->second->inputs, link.to_pin);
        // A pair the link rules refuse (a cycle, a type mismatch, a repeated link) is dropped like any
        // other link that cannot be made. Singleton limits are link_pin's: it replaces the old link.
        if (output && input && check_link(registry, output, input, true).ok) link_pin(registry, output, input);
    }
    out->insert(out->end(), loaded.begin(), loaded.end());
}

}  // namespace

Component_Ranges load_ranges(qse::Reader* r, i64 level) {
    Component_Ranges ranges{};
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (key != "ranges" || !v.is(Value_Kind::Array)) return true;
        usize k = 0;
        read_elements(r, v.level, [&](const Value& element) {
            if (k < ranges.size() && element.is(Value_Kind::Float2)) ranges[k] = pair_of(element);
            ++k;
        });
        return true;
    });
    return ranges;
}

Node* load_node(qse::Reader* r, Registry* registry, i64 level, Node* node, std::vector<Pending_Link>* links) {
    if (!registry) return nullptr;
    Node* target = nullptr;
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (!target) {
            // Everything depends on the type: entries before it are ignored, an unknown one ends the
            // Object.
            if (key != "type") return true;
            if (!v.is_string()) return false;
            auto found = registry->node_string_type_map.find(std::string(v.as_string()));
            if (found == registry->node_string_type_map.end() || !registry->node_traits.contains(found->second))
                return false;
            target = node ? node : new_node(registry, found->second);
            return target != nullptr;
        }
        if (key == "id") {
            if (v.is(Value_Kind::Int)) target->id = static_cast<u64>(v.i[0]);
        } else if (key == "disabled") {
            if (v.is(Value_Kind::Bool)) target->disabled = v.b[0];
        } else if (key == "on") {
            if (v.is(Value_Kind::Bool)) target->on = v.b[0];
        } else if (key == "pos") {
            if (v.is(Value_Kind::Float2)) target->pos = position_of(v);
        } else if (key == "label") {
            if (v.is_string()) target->label.assign(v.as_string());
        } else if (key == "data") {
            if (v.is(Value_Kind::Object) && target->vtable && target->vtable->read_data)
                target->vtable->read_data(target, r, v);
        } else if (key == "parameters") {
            if (v.is(Value_Kind::Array))
                read_elements(r, v.level, [&](const Value& element) {
                    if (element.is(Value_Kind::Object)) load_parameter(r, element.level, target);
                });
        } else if (key == "links") {
            if (links && v.is(Value_Kind::Array))
                read_elements(r, v.level, [&](const Value& element) {
                    if (element.is(Value_Kind::Object)) load_link(r, element.level, target, links);
                });
        } else if (key == "curve_datas") {
            if (v.is(Value_Kind::Object)) load_curve_datas(r, v.level, target);
        }
        return true;
    });
    return target;
}

Loaded_Entities load_entities(qse::Reader* r, i64 level, Registry* registry) {
    Loaded_Entities out;
    std::unordered_map<u64, Node*> ids;  // every node of the body by its id
    read_members(r, level, [&](std::string_view key, const Value& v) {
        if (!v.is(Value_Kind::Array)) return true;
        if (key == "nodes")
            load_nodes(r, v.level, registry, &ids, &out.nodes);
        else if (key == "groups")
            load_groups(r, v.level, &out.groups);
        else if (key == "notes")
            load_notes(r, v.level, &out.notes);
        return true;
    });
    return out;
}

Graph_Context* load_graph(qse::Reader* r, i64 level, Registry* registry) {
    Loaded_Entities loaded = load_entities(r, level, registry);
    Graph_Context* ctx = new_context(registry);
    ctx->nodes = std::move(loaded.nodes);
    ctx->groups = std::move(loaded.groups);
    ctx->notes = std::move(loaded.notes);
    return ctx;
}

}  // namespace graph
