// The terrain node's own "data" object inside each saved node: the node preset it last took, its
// curves, its colour gradients and its equalizer weights.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log.h"
#include "qse/qse.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

namespace {

using qse::Value;
using qse::Value_Kind;

// Saves and restores the part of a terrain node that lies outside its parameters, as keyed entries
// of a qse object. write_data emits the entries; read_data walks them in whatever order they come
// and passes each to its reader. Reading is tolerant: an entry of the wrong kind is logged by
// expect and skipped, and an unknown key is ignored. The readers only fill curves and gradients
// that the node already has, so these have to be set up before read_data runs.
void write_key(qse::Writer* w, std::string_view key) { qse::write_value(w, Value::of_string(key)); }

std::string_view kind_name(const Value& v) {
    switch (v.kind) {
    case Value_Kind::None: return "nothing";
    case Value_Kind::Error: return "damaged data";
    case Value_Kind::Bool:
    case Value_Kind::Bool2:
    case Value_Kind::Bool3:
    case Value_Kind::Bool4: return "a boolean";
    case Value_Kind::Int:
    case Value_Kind::Int2:
    case Value_Kind::Int3:
    case Value_Kind::Int4: return "an integer";
    case Value_Kind::Float:
    case Value_Kind::Float2:
    case Value_Kind::Float3:
    case Value_Kind::Float4: return "a number";
    case Value_Kind::Bytes: return "bytes";
    case Value_Kind::String: return "a string";
    case Value_Kind::Object: return "an object";
    case Value_Kind::Array: return "an array";
    case Value_Kind::End: return "the end of a container";
    }
    // Reached only when kind holds a value that no case names.
    return "an unknown value";
}

// True when the value has the kind the entry needs; otherwise logs that the entry is skipped.
bool expect(const Value& v, Value_Kind kind, std::string_view what, std::string_view expected) {
    if (v.kind == kind) return true;
    core::log_warning("Node data: skipping {}: expected {}, found {}", what, expected, kind_name(v));
    return false;
}

void read_preset(qse::Reader* r, const Value& object, Node* node) {
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, object.level);
        // Ends at the first failed read or non-string key; a field not met by then keeps its
        // value.
        if (!kv.ok || !kv.key.is_string()) return;
        const std::string_view key = kv.key.as_string();
        if (key == "name") {
            if (expect(kv.value, Value_Kind::String, "the preset's \"name\"", "a string"))
                node->node_preset.name.assign(kv.value.as_string());
        } else if (key == "hash") {
            // The hash is stored as a signed integer, and the cast restores its bits: a hash with
            // all 64 bits set is written as -1 and comes back unchanged.
            if (expect(kv.value, Value_Kind::Int, "the preset's \"hash\"", "an integer"))
                node->node_preset.hash = static_cast<u64>(kv.value.i[0]);
        }
    }
}

// Accepts two layouts: an array matched by position, or an object matched by curve label, which is
// the one write_data produces.
void read_curves(qse::Reader* r, const Value& value, std::string_view key, Node* node) {
    if (value.is(Value_Kind::Array)) {
        // By position: element i holds the keys of curve i.
        for (usize i = 0;; ++i) {
            qse::Read_Result element = qse::read_array_element(r, value.level);
            if (!element.ok || element.value.is(Value_Kind::Error)) return;
            // Surplus elements are read and dropped. With two curves, element 2 and later ones
            // change nothing.
            if (i >= node->curves.size()) continue;
            if (!expect(element.value, Value_Kind::Array, fmt::format("element {} of \"{}\"", i, key), "an array"))
                continue;
            curve::load_curve_keys(r, element.value.level, &node->curves[i].keys);
        }
    }
    // An array never gets here, since its loop leaves only by return.
    if (!expect(value, Value_Kind::Object, fmt::format("\"{}\"", key), "an object or an array")) return;
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, value.level);
        if (!kv.ok || !kv.key.is_string()) return;
        const std::string_view label = kv.key.as_string();
        Curve_Data* target = nullptr;
        for (Curve_Data& c : node->curves) {
            if (c.label != label) continue;
            target = &c;
            break;
        }
        // The keys of an unknown label stay unread; the next read, given the object's level, has
        // to move past them.
        if (!target) continue;
        if (!expect(kv.value, Value_Kind::Array, fmt::format("the curve \"{}\"", label), "an array")) continue;
        curve::load_curve_keys(r, kv.value.level, &target->keys);
    }
}

void read_gradients(qse::Reader* r, const Value& value, std::string_view key, Node* node) {
    if (!expect(value, Value_Kind::Array, fmt::format("\"{}\"", key), "an array")) return;
    for (usize i = 0;; ++i) {
        qse::Read_Result element = qse::read_array_element(r, value.level);
        if (!element.ok || element.value.is(Value_Kind::Error)) return;
        if (i >= node->gradients.size()) continue;
        if (!expect(element.value, Value_Kind::Object, fmt::format("element {} of \"{}\"", i, key), "an object"))
            continue;
        color_gradient::load_color_gradient(r, element.value, &node->gradients[i].gradient);
    }
}

void read_equalizer(const Value& value, Node* node) {
    if (!expect(value, Value_Kind::Bytes, "\"equalizer\"", "bytes")) return;
    const std::span<const u8> bytes = value.as_bytes();
    // Whole 8-byte values only, at most EQUALIZER_LEVELS: 20 bytes hold two values and the last 4
    // bytes are ignored. Levels beyond n keep their weights.
    const usize n = std::min(bytes.size() / 8, EQUALIZER_LEVELS);
    for (usize i = 0; i < n; ++i) {
        u64 bits = 0;
        // Builds the value lowest byte first, whatever the machine's byte order, mirroring the
        // loop in write_data.
        for (usize b = 0; b < 8; ++b) bits |= static_cast<u64>(bytes[i * 8 + b]) << (8 * b);
        node->equalizer.ref_values[i] = std::bit_cast<f64>(bits);
    }
}

}  // namespace

// Writes bare key and value pairs, so the caller has to have opened the enclosing object and has
// to close it.
void write_data(graph::Node* gnode, qse::Writer* w) {
    Node* node = terrain_node(gnode);
    if (!node || !w) return;

    write_key(w, "preset");
    qse::write_tag(w, qse::Value_Tag::Object);
    write_key(w, "name");
    qse::write_value(w, Value::of_string(node->node_preset.name));
    write_key(w, "hash");
    qse::write_value(w, Value::of_int(static_cast<i64>(node->node_preset.hash)));
    qse::write_tag(w, qse::Value_Tag::End);

    write_key(w, "curves");
    qse::write_tag(w, qse::Value_Tag::Object);
    // Curves are keyed by label and so survive a change of order; gradients below are matched by
    // position and do not.
    for (const Curve_Data& c : node->curves) {
        write_key(w, c.label);
        curve::dump_curve_keys(w, c.keys);
    }
    qse::write_tag(w, qse::Value_Tag::End);

    write_key(w, "gradients");
    qse::write_tag(w, qse::Value_Tag::Array);
    for (const Gradient_Data& g : node->gradients) color_gradient::dump_color_gradient(w, g.gradient);
    qse::write_tag(w, qse::Value_Tag::End);

    // Without an active equalizer the key is left out, and a later read leaves the weights as they
    // are.
    if (node->equalizer.active) {
        u8 bytes[EQUALIZER_LEVELS * 8];
        for (usize i = 0; i < EQUALIZER_LEVELS; ++i) {
            const u64 bits = std::bit_cast<u64>(node->equalizer.ref_values[i]);
            for (usize b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<u8>(bits >> (8 * b));
        }
        write_key(w, "equalizer");
        qse::write_value(w, Value::of_bytes(bytes, sizeof bytes));
    }
}

void read_data(graph::Node* gnode, qse::Reader* r, const qse::Value& object) {
    Node* node = terrain_node(gnode);
    if (!node || !r || !object.is(Value_Kind::Object)) return;
    // The reader's state is copied here and put back at the end, so the caller finds it where it
    // was before the call.
    const qse::Reader saved = *r;
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, object.level);
        // Leaves by break, not return, so that the reader is still restored.
        if (!kv.ok || !kv.key.is_string()) break;
        const std::string_view key = kv.key.as_string();
        if (key == "preset") {
            if (expect(kv.value, Value_Kind::Object, "\"preset\"", "an object")) read_preset(r, kv.value, node);
        } else if (key == "curves" || key == "curve_data") {
            // Both spellings of the key lead to the same reader, which tells the layouts apart by
            // the value's kind, not by the key.
            read_curves(r, kv.value, key, node);
        } else if (key == "gradients" || key == "gradient_data") {
            read_gradients(r, kv.value, key, node);
        } else if (key == "equalizer") {
            read_equalizer(kv.value, node);
        }
    }
    *r = saved;
}

}  // namespace relvyn::nodes
