// The colour node types: their descriptors, the constant's and the selector's writes into the
// parameters they feed, and the gradient node's stored data and metadata.
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "graph/color_nodes.h"
#include "qse/qse.h"

namespace graph {

namespace {

using ::color_gradient::Color;

// Gives the registry's default handlers, or null when the node, its info or the registry is
// missing. A handler in the table may itself be null, so callers test the one they need as well.
const Node_Vtable* defaults_of(Node* node) {
    return node && node->info && node->info->registry ? &node->info->registry->node_default_vtable : nullptr;
}

void call_default_update(Node* node) {
    if (const Node_Vtable* d = defaults_of(node); d && d->update) d->update(node);
}

// The node's one output pin ("Color").
Output_Pin* color_output(Node* node) { return node->outputs.empty() ? nullptr : node->outputs.front(); }

// The selector's "Color gradient" input: its first pin that is not a parameter pin.
Input_Pin* gradient_input(Node* node) {
    // Null pins and pins without info are passed over. The result is null when no pin qualifies,
    // which color_selector_color treats like an unconnected input.
    for (Input_Pin* pin : node->inputs)
        if (pin && pin->info && pin->info->param_idx == 0) return pin;
    return nullptr;
}

// The little-endian f64 at `index` of bytes that may not be aligned.
f64 f64_at(std::span<const u8> bytes, usize index) {
    u64 bits = 0;
    // Assembling the value by shifts makes the result independent of the host's byte order and of
    // alignment. The caller must make sure that index * 8 + 8 does not exceed the size of the
    // span.
    for (usize b = 0; b < 8; ++b) bits |= static_cast<u64>(bytes[index * 8 + b]) << (8 * b);
    f64 v;
    // Copies the bit pattern; a cast from u64 to f64 would convert the number instead.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- Descriptors ------------------------------------------------------------------------------------

constexpr i64 NEITHER = 0;

Parameter_Info param(std::string name, std::string label, std::string unit, f64 min, f64 max, Parameter_Default def,
                     std::string description) {
    Parameter_Info p;
    p.name = std::move(name);
    p.label = std::move(label);
    p.unit = std::move(unit);
    p.min = min;
    p.max = max;
    p.default_value = std::move(def);
    // The limit mode and the power are the same for all parameters built here. Power 1 is also
    // what power_of in bounds.cpp falls back to.
    p.limit_mode = NEITHER;
    p.power = 1;
    p.description = std::move(description);
    return p;
}

Pin_Info pin(std::string label, std::string description, bool singleton = false) {
    Pin_Info p;
    p.base.label = std::move(label);
    p.base.description = std::move(description);
    p.base.singleton = singleton;
    return p;
}

// What the three descriptors share: not switchable, no tabs, one output pin "Color".
Node_Info color_info(std::string label, std::string description, std::string output_description) {
    // Leaves parameters and input pins empty; each descriptor function adds its own.
    Node_Info info;
    info.base.label = std::move(label);
    info.base.description = std::move(description);
    info.output_pins = {pin("Color", std::move(output_description))};
    return info;
}

}  // namespace

Node_Info color_constant_node_info_base() {
    Node_Info info = color_info("Color: Constant", "This node represents a constant color.",
                                "Represents a color that can be plugged into any exposed color pin. Useful for "
                                "generating random colors via oscillators.");
    // Opaque white is the default. color_constant_get_parameters lists its row under the same
    // name, so the two strings have to change together.
    info.parameters = {
        param("RGBA", "Color", "", 0, 1, Parameter_Default::of(Color_Rgba{{1, 1, 1, 1}}),
              "This is the color that this node will output. Click the colored rectangle to select a new color."),
    };
    return info;
}

Node_Info color_gradient_node_info_base() {
    Node_Info info = color_info("Color: Gradient",
                                "Represents a color gradient. This gradient can be used to color fire, smoke, "
                                "particles and more. Often mapped to temperature, density, or lifetime.",
                                "");
    // Only the colour space is an ordinary parameter. The gradient itself travels through
    // write_data and read_data, and its keys through the metadata functions.
    info.parameters = {
        param("color_gradient.color_space", "Interpolation color space", "", 0, 0,
              Parameter_Default::of(::color_gradient::Color_Space::RGB),
              "Selects the color space to be used for interpolation of each step in the color gradient."),
    };
    return info;
}

Node_Info color_selector_node_info_base() {
    Node_Info info = color_info("Color Selector",
                                "Using a color gradient as input, outputs a constant color from the gradient at a "
                                "specific position.",
                                "Outputs a constant color from the input gradient at a specific position.");
    // The position is a percentage, which color_selector_color divides by 100 before sampling. A
    // change of this range has to be matched there.
    info.parameters = {
        param("position", "Position", "%", 0, 100, Parameter_Default::of(0.0),
              "The position on the gradient of where to select the color from."),
    };
    // The only pin in these descriptors marked as singleton. color_selector_color relies on a
    // single source and reads just the first link.
    info.input_pins = {pin("Color gradient", "Input color gradient", true)};
    return info;
}

// ---- Color: Constant ----------------------------------------------------------------------------------

void color_constant_get_parameters(Node*, Color_Constant_Fields*, std::string_view, std::vector<std::string>* rows) {
    rows->emplace_back("RGBA");
}

// Pushes the colour into the parameters it feeds, rather than waiting for the receivers to fetch
// it. The default update runs first, and a node without an output pin stops after it.
void color_constant_update(Node* node, Color_Constant_Fields* f) {
    call_default_update(node);
    Output_Pin* out = color_output(node);
    if (!out) return;
    const f64* c = f->RGBA.v;
    const core::Type three = core::type_of<f64[3]>();
    const core::Type two = core::type_of<f64[2]>();
    const core::Type four = core::type_of<f64[4]>();
    for (Input_Pin* linked : out->outputs()) {
        Node* receiver = linked ? linked->parent : nullptr;
        if (!receiver) continue;
        // Searches all parameter pins of the receiver, so one that takes this colour in two places
        // is visited once per link and both fields are written each time. The repeat is harmless
        // because the values are the same. Pins whose first link is another output are skipped.
        for (const auto& [index, pin] : receiver->parameter_pins) {
            if (!pin || pin->links.empty() || pin->links.front() != out) continue;
            const core::Type generic = get_parameter_generic_type(get_parameter_type(receiver, index));
            // A receiver type that is none of the three arrays gets one component, the red
            // channel.
            i64 components = 1;
            if (generic == two)
                components = 2;
            else if (generic == three)
                components = 3;
            else if (generic == four)
                components = 4;
            // The channels are handed over as normalised values, whereas color_selector_update
            // copies its numbers unchanged. A three-component receiver gets red, green and blue
            // and never sees alpha.
            for (i64 k = 0; k < components; ++k) set_component_from_normalized_f64(receiver, index, k, c[k]);
        }
    }
}

// ---- Color: Gradient ----------------------------------------------------------------------------------

void color_gradient_node_get_parameters(Node*, Color_Gradient_Fields*, std::string_view,
                                        std::vector<std::string>* rows) {
    rows->emplace_back("color_gradient.color_space");
    // This row matches no parameter name in the node's descriptor; the leading # sets it apart
    // from the parameter row above.
    rows->emplace_back("#color_gradient");
}

// The gradient is released while the fields are certain to exist still. The default handler takes
// the whole node, so it comes last.
void color_gradient_node_delete(Node* node, Color_Gradient_Fields* f) {
    ::color_gradient::delete_color_gradient(&f->color_gradient);
    if (const Node_Vtable* d = defaults_of(node); d && d->delete_) d->delete_(node);
}

void color_gradient_node_write_data(Node* node, Color_Gradient_Fields* f, qse::Writer* w) {
    if (const Node_Vtable* d = defaults_of(node); d && d->write_data) d->write_data(node, w);
    // The key and the gradient's value are two successive writes that form one pair. Anything
    // written between them would become the key's value, and color_gradient_node_read_data looks
    // for exactly this string.
    qse::write_value(w, qse::Value::of_string("color_gradient"));
    ::color_gradient::dump_color_gradient(w, f->color_gradient);
}

// Mirrors the writer: the default handler goes first, then the remaining pairs are searched for
// the gradient. If the value is not an Object, the gradient keeps what it had.
void color_gradient_node_read_data(Node* node, Color_Gradient_Fields* f, qse::Reader* r, const qse::Value& object) {
    if (const Node_Vtable* d = defaults_of(node); d && d->read_data) d->read_data(node, r, object);
    if (!object.is(qse::Value_Kind::Object)) return;
    // The loop has no count to go by and ends only at a failed read or a key that is not a string.
    // Pairs with other keys are ignored, and so is a color_gradient entry whose value is not an
    // Object.
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, object.level);
        // The Object's End, or damage: a key that is not a string (the end of the data reads as Error).
        if (!kv.ok || !kv.key.is_string()) return;
        if (kv.key.as_string() == "color_gradient" && kv.value.is(qse::Value_Kind::Object))
            ::color_gradient::load_color_gradient(r, kv.value, &f->color_gradient);
    }
}

void color_gradient_node_write_metadata(Node*, Color_Gradient_Fields* f, Metadata_Handler* handler) {
    // Both arrays come from the temporary allocator, so nothing is freed here and the slices must
    // not be relied on once that memory is reused.
    const core::Allocator temp = core::context().temp_allocator;
    const std::span<f64> positions = ::color_gradient::get_positions(f->color_gradient, temp);
    const std::span<Color> colors = ::color_gradient::get_colors(f->color_gradient, temp);
    // color_gradient_node_read_metadata recognises the two entries by these names, so a rename
    // must be made on both sides.
    add_metadata_entry_for_slice(handler, "key_positions", std::span<const f64>(positions));
    add_metadata_entry_for_slice(handler, "key_colors", std::span<const Color>(colors));
}

void color_gradient_node_read_metadata(Node*, Color_Gradient_Fields* f, Metadata_Handler* handler) {
    ::color_gradient::Color_Gradient& g = f->color_gradient;
    // Clearing comes before the check of the handler, so missing metadata leaves an empty gradient
    // rather than the previous keys.
    g.keys.clear();
    if (!handler || !handler->entries) return;
    for (const Metadata_Entry& entry : *handler->entries) {
        // Entries that hold something other than a span of bytes are skipped, even under a
        // matching name.
        const auto* bytes = std::get_if<std::span<const u8>>(&entry.value);
        if (!bytes) continue;
        if (entry.key == "key_positions") {
            // Eight bytes make one position, and an incomplete tail is dropped: 20 bytes give two
            // positions. Rounding down keeps f64_at inside the span.
            std::vector<f64> positions(bytes->size() / 8);
            for (usize i = 0; i < positions.size(); ++i) positions[i] = f64_at(*bytes, i);
            ::color_gradient::set_positions(&g, positions);
        } else if (entry.key == "key_colors") {
            // A colour is four f64 channels, hence 32 bytes; 70 bytes give two colours and the
            // last 6 are ignored. Channel 2 of colour 1 is f64 number 1 * 4 + 2 = 6, which starts
            // at byte 48.
            std::vector<Color> colors(bytes->size() / 32);
            for (usize i = 0; i < colors.size(); ++i)
                for (usize c = 0; c < 4; ++c) colors[i][c] = f64_at(*bytes, i * 4 + c);
            ::color_gradient::set_colors(&g, colors);
        }
    }
}

// ---- Color Selector -----------------------------------------------------------------------------------

void color_selector_get_parameters(Node* node, Color_Selector_Fields*, std::string_view tab,
                                   std::vector<std::string>* rows) {
    // The two preview rows enclose whatever the default handler lists, so the order of these calls
    // is the order of the rows. They are added for every tab; only the default handler looks at
    // the tab.
    rows->emplace_back("#gradient_preview");
    if (const Node_Vtable* d = defaults_of(node); d && d->get_parameters) d->get_parameters(node, tab, rows);
    rows->emplace_back("#color_preview");
}

// Samples the linked gradient at the node's position; 25 percent is sampled at 0.25. Transparent
// black stands for every case without a gradient: no input pin, no link, no source node, no lookup
// function or a lookup that returns null.
Color color_selector_color(Node* node, const Color_Selector_Fields* f, Gradient_Lookup lookup) {
    Input_Pin* input = gradient_input(node);
    if (!input || input->links.empty()) return {0, 0, 0, 0};
    Node* source = input->links.front()->parent;
    // The link rules let only a Color: Gradient node reach this pin; any other node is read as no
    // gradient rather than as a record it is not.
    const ::color_gradient::Color_Gradient* gradient = source && lookup ? lookup(source) : nullptr;
    if (!gradient) return {0, 0, 0, 0};
    return ::color_gradient::sample_color_gradient(*gradient, f->position / 100);
}

void color_selector_update(Node* node, Color_Selector_Fields* f, Gradient_Lookup lookup) {
    call_default_update(node);
    // Sampled after the default update, so changes that update makes to the position or the links
    // count already. The colour is computed once and shared by all receivers.
    const Color c = color_selector_color(node, f, lookup);
    Output_Pin* out = color_output(node);
    if (!out) return;
    const core::Type three = core::type_of<f64[3]>();
    const core::Type four = core::type_of<f64[4]>();
    for (Input_Pin* linked : out->outputs()) {
        Node* receiver = linked ? linked->parent : nullptr;
        if (!receiver) continue;
        // The parameter index is the key under which the receiver stores this very pin, so the map
        // is searched by pointer. -1 remains when the link ends at an ordinary input.
        i64 index = -1;
        for (const auto& [k, pin] : receiver->parameter_pins)
            if (pin == linked) index = k;
        if (index < 0) continue;  // not a parameter pin
        const core::Type generic = get_parameter_generic_type(get_parameter_type(receiver, index));
        usize channels = 0;
        if (generic == three)
            channels = 3;
        else if (generic == four)
            channels = 4;
        // The copy below writes 24 or 32 bytes into the receiver's field, so a parameter of any
        // other type must not reach it.
        if (channels == 0) {
            runtime_assertion(fmt::format("bad generic type for parameter {}:{}",
                                          receiver->info ? std::string_view(receiver->info->label) : "", index));
            return;
        }
        // Writes the f64 channels as they are, with no mapping through the receiver's bounds.
        // Three channels copy 24 bytes and leave out alpha.
        std::memcpy(get_parameter_address(receiver, index), c.data(), channels * sizeof(f64));
    }
}

}  // namespace graph
