// The procedures every terrain node type shares: building a node from its descriptor, change
// detection by hashing, and the release of its GPU objects.
#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "core/hash.h"
#include "core/log.h"
#include "qri/texture.h"
#include "qri/timer.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// ---- Texture types -------------------------------------------------------------------------------------

qri::Texture_Format texture_type_format(Texture_Type type) {
    using F = qri::Texture_Format;
    // There is no default label, so a value outside the enumerators leaves the switch and gets the
    // half-float format below, the same as Undefined.
    switch (type) {
    case Texture_Type::Undefined: return F::R_F16;
    case Texture_Type::Heightmap: return F::R_F32;
    case Texture_Type::Mask: return F::R_UNORM16;
    case Texture_Type::Normal: return F::RGBA_F16;
    case Texture_Type::Domain: return F::RG_F32;
    case Texture_Type::Color: return F::RGBA_F16;
    case Texture_Type::OneHalf: return F::R_F16;
    case Texture_Type::OneFloat: return F::R_F32;
    case Texture_Type::TwoHalf: return F::RG_F16;
    case Texture_Type::TwoFloat: return F::RG_F32;
    case Texture_Type::FourHalf: return F::RGBA_F16;
    case Texture_Type::FourFloat: return F::RGBA_F32;
    case Texture_Type::UnsignedInt: return F::R_U32;
    case Texture_Type::RenderHDR: return F::RGBA_F32;
    case Texture_Type::RenderLDR: return F::RGBA_F16;
    case Texture_Type::FourMask: return F::RGBA_UNORM16;
    case Texture_Type::Planet_Heightmap: return F::R_F32;
    case Texture_Type::Planet_Mask: return F::R_UNORM16;
    case Texture_Type::Planet_Color: return F::RGBA_F16;
    case Texture_Type::Planet_Domain: return F::RGBA_F32;
    }
    return F::R_F16;
}

// The texture name is the link between pin and slot: add_texture compares it with the slot's name
// to bind the two. The set may hold several types, of which init gives the slot the lowest-valued
// one. The scaling is stored as a plain integer that pin_required_scaling casts back.
Pin_Info texture_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                     Texture_Scaling scaling, bool double_buffer, bool mipmaps, bool external_texture) {
    Pin_Info p;
    p.base.label = std::move(label);
    p.base.description = std::move(description);
    p.matching_texture_name = std::move(texture);
    p.texture_data_type = types;
    p.required_scaling = static_cast<u64>(scaling);
    p.double_buffer = double_buffer;
    p.mipmaps = mipmaps;
    p.external_texture = external_texture;
    return p;
}

// ---- Which nodes and descriptors are terrain ones ----------------------------------------------------------

namespace {

// Descriptors completed as terrain descriptors; a descriptor leaves the set when it is destroyed.
// Kept for the whole run (never destroyed), so descriptors of static storage can leave it at exit.
std::unordered_set<const graph::Node_Info_Base*>& terrain_infos() {
    static auto* set = new std::unordered_set<const graph::Node_Info_Base*>();
    return *set;
}

// Whether a record type begins with the terrain record: it is the terrain record, or its field "node"
// at offset 0 is (directly or through further such heads).
bool begins_with_terrain_node(core::Type record) {
    // Each round tests the record, then steps into its head field. For Node_Heightmap_Dent the
    // first round finds "node" at offset 0 and the second matches Node. The depth limit ends the
    // walk after eight levels.
    for (int depth = 0; record && depth < 8; ++depth) {
        if (record == core::type_of<Node>()) return true;
        const core::Field* head = core::field_named(record, "node");
        // The offset must be 0 because terrain_node reinterprets the pointer without adjusting it;
        // a terrain record embedded further in would be read at the wrong address.
        if (!head || head->offset != 0) return false;
        record = core::base_type(head->type());
    }
    return false;
}

}  // namespace

// The set identifies descriptors by address. Without this erase, another descriptor later placed
// at the same address would pass for a terrain one, and terrain_info would cast it to the wrong
// type. Erasing an address that was not recorded does nothing.
Node_Info::~Node_Info() { terrain_infos().erase(&base); }

// Marking follows the address, not the contents: a copied or moved-to descriptor is not known
// until it is marked itself. Marking the same one twice has no further effect.
void mark_terrain_info(const Node_Info* info) {
    if (info) terrain_infos().insert(&info->base);
}

const Node_Info* terrain_info(const graph::Node_Info_Base* info) {
    // Membership is tested on the pointer value before any cast, since the downcast below is valid
    // only for an object that really is a terrain descriptor.
    if (!info || !terrain_infos().contains(info)) return nullptr;
    // The head is the first member of the graph descriptor, which is the base of the terrain one.
    return static_cast<const Node_Info*>(reinterpret_cast<const graph::Node_Info*>(info));
}

Node* terrain_node(graph::Node* node) {
    if (!node || !node->variant.type) return nullptr;
    // The answer depends on the record type alone, so it is worked out once per type and
    // remembered, negative answers included. The map has no lock and relies on calls coming from
    // the main thread.
    static std::unordered_map<core::Type, bool> known;
    const core::Type pointer = node->variant.type;
    auto found = known.find(pointer);
    if (found == known.end()) found = known.emplace(pointer, begins_with_terrain_node(pointer->elem())).first;
    return found->second ? reinterpret_cast<Node*>(node) : nullptr;
}

// Casting const away is harmless here because the other overload only reads the node, and the
// result becomes const again.
const Node* terrain_node(const graph::Node* node) { return terrain_node(const_cast<graph::Node*>(node)); }

// This asks the descriptor, not the record. A graph type registered over the terrain record passes
// terrain_node but has no terrain descriptor, so it gives false here.
bool is_gpu_node(const graph::Node* node) {
    const Node_Info* info = node ? terrain_info(node->info) : nullptr;
    return info && info->gpu_node;
}

// ---- Gradient presets ----------------------------------------------------------------------------------

std::vector<color_gradient::Key> gradient_preset_keys(Gradient_type type) {
    switch (type) {
    case Gradient_type::Black_to_white: return {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};
    case Gradient_type::White_to_black: return {{{1, 1, 1, 1}, 0}, {{0, 0, 0, 1}, 1}};
    case Gradient_type::Rainbow:
        // Seven keys spaced one sixth apart; red stands at both 0 and 1, so the ends of the
        // gradient meet in the same colour.
        return {{{1, 0, 0, 1}, 0},       {{1, 1, 0, 1}, 1.0 / 6}, {{0, 1, 0, 1}, 1.0 / 3}, {{0, 1, 1, 1}, 0.5},
                {{0, 0, 1, 1}, 2.0 / 3}, {{1, 0, 1, 1}, 5.0 / 6}, {{1, 0, 0, 1}, 1}};
    }
    return {};
}

void modify_gradient_preset(Gradient_Data* gradient) {
    if (!gradient) return;
    gradient->gradient.color_space = color_gradient::Color_Space::RGB;
    // The whole key list is replaced, so keys edited before the call are lost. A default outside
    // the enumerators leaves the list empty.
    gradient->gradient.keys = gradient_preset_keys(gradient->default_);
}

// ---- Textures --------------------------------------------------------------------------------------------

namespace {

const Pin_Info* pin_info(const graph::Pin* pin) {
    // Every pin descriptor the graph holds is a graph Pin_Info (the registry's pin record type).
    return pin && pin->info ? reinterpret_cast<const Pin_Info*>(pin->info) : nullptr;
}

// An unconnected mask reads as full coverage and an unconnected normal as a flat surface; the
// other types, heights and colours among them, read as black.
Default_Texture default_texture_of(Texture_Type type) {
    switch (type) {
    case Texture_Type::Mask:
    case Texture_Type::FourMask:
    case Texture_Type::Planet_Mask: return Default_Texture::White;
    case Texture_Type::Normal: return Default_Texture::FlatNormal;
    default: return Default_Texture::Black;
    }
}

// The first type, in declaration order, that the set holds; Undefined for an empty set.
Texture_Type first_texture_type(Texture_Type_Set set) {
    // The lowest bit wins, whatever order the types were listed in. A set of Mask and Heightmap
    // has bits 2 and 1, value 6, so t = 1 matches first and gives Heightmap.
    for (i64 t = 0; t < TEXTURE_TYPE_COUNT; ++t)
        if (set & texture_type_bit(static_cast<Texture_Type>(t))) return static_cast<Texture_Type>(t);
    return Texture_Type::Undefined;
}

std::string_view label_of(const Node* node) { return node->node.info ? std::string_view(node->node.info->label) : ""; }

}  // namespace

void add_texture(Node* node, Texture_Type type, std::string_view name, Texture_Allocation allocation,
                 Texture_Scaling scaling, bool double_buffer, bool generate_mipmaps) {
    if (!node) return;
    // This is only a notice: the slot is still added as double-buffered.
    if (allocation == Texture_Allocation::Output && double_buffer)
        fmt::print("{} {} {} {}\n", "Output texture ", name, "is double buffered in node", label_of(node));
    for (const Texture_Data& t : node->textureData) {
        if (t.internal_name != name) continue;
        graph::runtime_assertion(
            fmt::format("Fatal node error: texture '{}' duplicated in node '{}'", name, label_of(node)));
        return;
    }

    Texture_Data t;
    // The slot keeps a view, not a copy, so the characters must outlive the node. The names init
    // passes are strings held by the node and pin descriptors, whereas a temporary string would
    // leave the view dangling.
    t.internal_name = name;
    t.internal_name_idx1 = fmt::format("{}_1", name);
    t.internal_name_idx2 = fmt::format("{}_2", name);
    t.texture_type = type;
    t.allocation_type = allocation;
    t.scaling = scaling;
    t.is_double_buffer = double_buffer;
    t.generate_mipmaps = generate_mipmaps;
    t.default_ = default_texture_of(type);
    // Neither loop stops at a match, so the last pin naming this texture is kept, and an output
    // pin takes precedence over an input pin. The pins must exist before this runs.
    for (graph::Input_Pin* pin : node->node.inputs)
        if (const Pin_Info* p = pin_info(pin); p && p->matching_texture_name == name) t.pin = graph::Any_Pin_Ptr(pin);
    for (graph::Output_Pin* pin : node->node.outputs)
        if (const Pin_Info* p = pin_info(pin); p && p->matching_texture_name == name) t.pin = graph::Any_Pin_Ptr(pin);
    // Growing the vector can move the slots, so pointers or references to earlier slots must not
    // be held across a call.
    node->textureData.push_back(std::move(t));
}

// ---- Initialisation --------------------------------------------------------------------------------------

void init(graph::Node* gnode) {
    // Textures, gradients and curves are appended without clearing what is there, so a second run
    // on the same record would report duplicate textures and double the curves and gradients.
    Node* node = terrain_node(gnode);
    if (!node) return;
    const Node_Info* info = terrain_info(gnode->info);

    node->mip_limit = MIP_Accuracy::max;
    node->initialized = false;
    node->iterations_count = 1;
    node->render_mesh = false;
    node->shaders_initialized = false;
    node->shaders_specialization = 0;
    node->shaders_specialization_target = 0;
    node->previz_pin = 0;
    node->has_to_update = true;
    node->node_update_id = 0;
    node->shaders_current_queue_index = -1;
    node->update_request_frame_id = 0;

    node->all_shaders_data.clear();
    // Every stage gets an entry, even one without shaders, so the lookups below find each valid
    // stage.
    for (ShaderStage stage : SHADER_STAGES) node->all_shaders_data.emplace(stage, ShaderDataStage{});

    Equalizer& eq = node->equalizer;
    eq.change = false;
    eq.planet = false;
    eq.active = false;
    eq.display = false;
    eq.start_mip = 0;
    eq.end_mip = 0;
    eq.ref_values.fill(1.0);

    if (info) {
        for (const Stage_Execution_Info& e : info->stage_execution) {
            auto stage = node->all_shaders_data.find(e.stage);
            if (stage != node->all_shaders_data.end()) stage->second.execution_type = e.execution_type;
        }
        for (const Shader_Info& s : info->shaders) {
            auto stage = node->all_shaders_data.find(s.stage);
            if (stage == node->all_shaders_data.end()) continue;
            ShaderData d;
            // The name is a view into the descriptor's string. The loop variable has to stay a
            // reference: a view into a per-iteration copy would dangle.
            d.shader_name = s.technique;
            d.shader_start_mip = s.start_mip;
            d.shader_end_mip = s.end_mip;
            d.shader_specialized = s.specialized;
            d.shader_iterate = s.iterate;
            d.shader_forbid_swap = s.forbid_swap;
            d.shader_dispatch = s.dispatch;
            d.shader_dispatch_items = s.dispatch_items;
            stage->second.shaders.push_back(d);
        }
        for (const Texture_Info& t : info->textures)
            add_texture(node, t.texture_type, t.name, t.allocation, t.scaling, t.double_buffer, t.generate_mipmaps);
    }

    // Pins come after the descriptor's own textures, so a pin that names one of those is reported
    // as a duplicate and the earlier slot stays. Pins without a texture name carry no slot.
    for (graph::Input_Pin* pin : gnode->inputs) {
        const Pin_Info* p = pin_info(pin);
        if (!p || p->matching_texture_name.empty()) continue;
        add_texture(node, first_texture_type(p->texture_data_type), p->matching_texture_name, Texture_Allocation::Input,
                    pin_required_scaling(*p), p->double_buffer, p->mipmaps);
    }
    for (graph::Output_Pin* pin : gnode->outputs) {
        const Pin_Info* p = pin_info(pin);
        if (!p || p->matching_texture_name.empty()) continue;
        // An external texture is entered as Input although it sits on an output pin, which makes
        // delete_ leave its GPU textures alone.
        add_texture(node, first_texture_type(p->texture_data_type), p->matching_texture_name,
                    p->external_texture ? Texture_Allocation::Input : Texture_Allocation::Output,
                    pin_required_scaling(*p), p->double_buffer, p->mipmaps);
    }

    if (info) {
        for (const Gradient_Info& g : info->gradients) {
            Gradient_Data d;
            d.label = g.label;
            d.default_ = g.default_;
            d.is_post_only = g.post_only;
            node->gradients.push_back(std::move(d));
        }
        for (Gradient_Data& g : node->gradients) modify_gradient_preset(&g);
        for (const Curve_Info& c : info->curves) {
            Curve_Data d;
            d.label = c.label;
            d.default_ = c.default_;
            d.post_only = c.post_only;
            node->curves.push_back(std::move(d));
        }
        for (Curve_Data& c : node->curves) curve::apply_ramp_preset_to_keys(&c.keys, c.default_);
    }

    // This comes last because the hash covers the gradient and curve keys, which must already hold
    // their presets; hashing earlier would make the next update see a change.
    hash_node_inputs(gnode);
}

void update(graph::Node* node) { hash_node_inputs(node); }

// ---- Change detection ------------------------------------------------------------------------------------

namespace {

template <class T>
u64 feed(u64 h, const T& value) {
    // The raw bytes of the value are hashed, so pass scalars: padding in a struct could alter the
    // hash while its value stays the same.
    static_assert(std::is_trivially_copyable_v<T>);
    return core::fnv64a(&value, sizeof value, h);
}

u64 feed_text(u64 h, std::string_view text) { return core::fnv64a(text.data(), text.size(), h); }

// Steps 3 and 4 of the input hash: the gradients' colour spaces and keys, then the curves' keys.
u64 hash_curves_and_gradients(const Node* node, u64 h) {
    // Labels, defaults and the sampled tables are not fed, so a change to those alone leaves the
    // hash as it was.
    for (const Gradient_Data& g : node->gradients) {
        h = feed(h, static_cast<u8>(g.gradient.color_space));
        for (const color_gradient::Key& k : g.gradient.keys) {
            for (f64 c : k.color) h = feed(h, c);
            h = feed(h, k.position);
        }
    }
    for (const Curve_Data& c : node->curves) {
        for (const curve::Key* k : c.keys) {
            if (!k) continue;
            for (const curve::Tangent& t : k->tangents) {
                h = feed(h, static_cast<u32>(t.mode));
                h = feed(h, t.delta_time);
                h = feed(h, t.delta_value);
            }
            h = feed(h, static_cast<u32>(k->handle_type));
            h = feed(h, k->value);
            h = feed(h, k->position);
        }
    }
    return h;
}

// Carries the running hash through the callback's untyped user pointer, so successive pieces of
// bytes continue one hash instead of starting anew.
struct Hash_Sink {
    u64 h;
};

void sink_bytes(void* user, const void* bytes, usize size) {
    auto* s = static_cast<Hash_Sink*>(user);
    s->h = core::fnv64a(bytes, size, s->h);
}

}  // namespace

void hash_node_inputs(graph::Node* gnode) {
    Node* node = terrain_node(gnode);
    if (!node) return;

    Hash_Sink input{core::FNV64_OFFSET_BASIS};
    if (gnode->info) {
        for (i64 i = 0; i < gnode->info->parameter_count; ++i) {
            const graph::Parameter_Info* p = graph::get_parameter_info(gnode, i);
            if (!p || !p->default_.type) continue;
            // The offset counts from the start of the whole record, which begins with the graph
            // node, so it also reaches parameters declared after the terrain fields.
            core::value_bytes(p->default_.type, reinterpret_cast<const u8*>(gnode) + p->offset, sink_bytes, &input);
        }
    }
    u64 h = input.h;
    for (const graph::Input_Pin* pin : gnode->inputs) {
        if (pin->info) h = feed_text(h, pin->info->label);
        // A link contributes the upstream pin's label and its node's id, so rewiring changes the
        // hash. The upstream node's parameters are not fed and do not alter this hash.
        for (const graph::Output_Pin* upstream : pin->inputs()) {
            if (upstream->info) h = feed_text(h, upstream->info->label);
            const u64 id = upstream->parent ? upstream->parent->id : 0;
            h = feed(h, id);
        }
    }
    h = hash_curves_and_gradients(node, h);

    // Equalizer weights are not part of the hash, so the flag is how a changed weight gets
    // through. It is cleared here so that one change causes one reset.
    if (h != node->hash_update || node->equalizer.change) {
        node->hash_update = h;
        node->equalizer.change = false;
        node->shaders_current_queue_index = -1;
        node->has_to_update = true;
    }
    // This second hash starts afresh from the offset basis and covers only gradients and curves.
    // As the first hash includes them too, an edited key changes both, while a changed parameter
    // or link changes only the first.
    const u64 post = hash_curves_and_gradients(node, core::FNV64_OFFSET_BASIS);
    if (post != node->hash_update_post) {
        node->hash_update_post = post;
        node->shaders_current_queue_index = -1;
        node->has_to_update = true;
    }

    f64 progress;
    // With a queue of 12 steps, index 3 gives 0.25. An index of -1 gives a negative value, which
    // the range test below turns into 0. The test for an empty queue also prevents a division by
    // zero.
    if (!node->shaders_execution_queue.empty())
        progress = static_cast<f64>(node->shaders_current_queue_index) / static_cast<f64>(node->shaders_execution_queue.size());
    else
        progress = node->has_to_update ? 0.0 : 1.0;
    gnode->export_progress = (progress > 0 && progress <= 1) ? progress : 0.0;
}

// ---- Deletion --------------------------------------------------------------------------------------------

void delete_(graph::Node* gnode) {
    Node* node = terrain_node(gnode);
    if (!node) return;
    for (Texture_Data& t : node->textureData) {
        // Input slots refer to textures released elsewhere, and disposable slots do not own
        // theirs; destroying either here would release a texture its owner still holds.
        if (t.allocation_type == Texture_Allocation::Input || t.disposable) continue;
        // Iterating by reference lets the null be written back into the slot, so no destroyed
        // texture stays reachable. The second entry is null unless the texture is double-buffered.
        for (qri::Texture*& texture : t.texture) {
            if (texture) qri::destroy_texture(texture);
            texture = nullptr;
        }
    }
    for (auto& [stage, data] : node->all_shaders_data) {
        if (data.timer) qri::destroy_timer(data.timer);
        data.timer = nullptr;
    }
    // Swapping with an empty temporary frees the table's storage, which clear() would keep. It
    // must follow the loop above, as the table holds the texture pointers to release.
    std::vector<Texture_Data>().swap(node->textureData);
    // The keys are separate allocations the node owns; the rest goes with the record.
    for (Curve_Data& c : node->curves) curve::clear_keys_array(&c.keys);
}

}  // namespace relvyn::nodes
