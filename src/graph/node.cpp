// Nodes: the default procedure table, descriptors' helpers, creation and destruction, ids and labels.
#include <fcntl.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/node_id.h"

namespace graph {

// ---- Default procedures ------------------------------------------------------------------------------

namespace {

void nop(Node*) {}
void nop_time(Node*, f64) {}
void nop_read(Node*, qse::Reader*, const qse::Value&) {}
void nop_write(Node*, qse::Writer*) {}
void nop_metadata(Node*, Metadata_Handler*) {}

// Used when a type sets no procedure of its own. The tab argument is ignored, so each tab gets the
// full parameter list in descriptor order. Names are appended and existing rows stay, and indices
// without a descriptor are skipped.
void default_get_parameters(Node* node, std::string_view, std::vector<std::string>* res) {
    if (!node || !node->info || !res) return;
    for (i64 i = 0; i < node->info->parameter_count; ++i)
        if (const Parameter_Info* d = get_parameter_info(node, i)) res->push_back(d->name);
}

void default_get_tabs(Node* node, std::vector<std::string>* res) {
    if (!node || !node->info || !res) return;
    for (const std::string& tab : node->info->tabs) res->push_back(tab);
}

}  // namespace

// Each slot but one gets a callable procedure, so a type overrides only what it needs. The
// exception is modulator_output, which stays null because a null there is how a type shows that it
// produces no signal.
Node_Vtable default_node_vtable() {
    Node_Vtable v;
    v.init = nop;
    v.delete_ = nop;
    v.update = nop;
    v.update_from_time = nop_time;
    v.get_parameters = default_get_parameters;
    v.get_tabs = default_get_tabs;
    v.read_data = nop_read;
    v.write_data = nop_write;
    v.modulator_output = nullptr;
    v.read_metadata = nop_metadata;
    v.write_metadata = nop_metadata;
    return v;
}

// Appends without looking for an existing entry, so adding the same key twice leaves two entries,
// in call order. A null handler or a handler without an entry list is ignored.
void add_metadata_entry_for_slice(Metadata_Handler* handler, std::string_view key, std::span<const u8> bytes) {
    if (!handler || !handler->entries) return;
    handler->entries->push_back(Metadata_Entry{std::string(key), Metadata_Entry_Value(bytes)});
}

// ---- Descriptors -------------------------------------------------------------------------------------

Parameter_Default Parameter_Default::of(std::string_view value) {
    // Text defaults live in `text` and not in `payload`; data() uses the type to tell which of the
    // two holds the value. The characters are copied, so the view passed in may be temporary.
    Parameter_Default d;
    d.type = core::type_string();
    d.text.assign(value.data(), value.size());
    return d;
}

// The result points into this object, so it is valid only for this instance and differs for every
// copy. That is why Parameter_Info has to repoint its view after copying. Without a type there is
// no value, and the result is null.
void* Parameter_Default::data() {
    if (!type) return nullptr;
    if (type == core::type_string()) return &text;
    return payload.data();
}

// Must run after both default_ and default_value have been taken over, and while the source still
// holds its own default, because the test compares the source's view with the source's storage.
// The null check keeps two null pointers from counting as a match.
void Parameter_Info::repoint_default(const Parameter_Info& from) {
    // A view of the source's own stored default becomes a view of ours; any other view is kept.
    if (from.default_.data && from.default_.data == const_cast<Parameter_Default&>(from.default_value).data())
        default_.data = default_value.data();
}

Parameter_Info::Parameter_Info(const Parameter_Info& o)
    : name(o.name),
      label(o.label),
      description(o.description),
      unit(o.unit),
      offset(o.offset),
      no_overrides(o.no_overrides),
      default_(o.default_),
      min(o.min),
      max(o.max),
      limit_mode(o.limit_mode),
      power(o.power),
      enum_buttons(o.enum_buttons),
      enum_labels(o.enum_labels),
      component_labels(o.component_labels),
      default_value(o.default_value) {
    // The member-wise copy left default_.data aimed at the source's storage, which would dangle
    // once the source is destroyed.
    repoint_default(o);
}

// The texts and label lists are moved, but default_value is copied on purpose: the source's
// storage then stays where it was, and repoint_default can still recognise a view of it.
Parameter_Info::Parameter_Info(Parameter_Info&& o) noexcept
    : name(std::move(o.name)),
      label(std::move(o.label)),
      description(std::move(o.description)),
      unit(std::move(o.unit)),
      offset(o.offset),
      no_overrides(o.no_overrides),
      default_(o.default_),
      min(o.min),
      max(o.max),
      limit_mode(o.limit_mode),
      power(o.power),
      enum_buttons(o.enum_buttons),
      enum_labels(std::move(o.enum_labels)),
      component_labels(std::move(o.component_labels)),
      default_value(o.default_value) {
    repoint_default(o);
}

Parameter_Info& Parameter_Info::operator=(const Parameter_Info& o) {
    // Past this check the two objects are distinct, which the repointing at the end relies on.
    if (this == &o) return *this;
    name = o.name;
    label = o.label;
    description = o.description;
    unit = o.unit;
    offset = o.offset;
    no_overrides = o.no_overrides;
    default_ = o.default_;
    min = o.min;
    max = o.max;
    limit_mode = o.limit_mode;
    power = o.power;
    enum_buttons = o.enum_buttons;
    enum_labels = o.enum_labels;
    component_labels = o.component_labels;
    default_value = o.default_value;
    repoint_default(o);
    return *this;
}

Parameter_Info& Parameter_Info::operator=(Parameter_Info&& o) noexcept {
    if (this == &o) return *this;
    name = std::move(o.name);
    label = std::move(o.label);
    description = std::move(o.description);
    unit = std::move(o.unit);
    offset = o.offset;
    no_overrides = o.no_overrides;
    default_ = o.default_;
    min = o.min;
    max = o.max;
    limit_mode = o.limit_mode;
    power = o.power;
    enum_buttons = o.enum_buttons;
    enum_labels = std::move(o.enum_labels);
    component_labels = std::move(o.component_labels);
    default_value = o.default_value;  // copied, so `o` still views its own
    repoint_default(o);
    return *this;
}

// Downcasts from the base to Node_Info, so the base must be the one embedded at the very start of
// a Node_Info. The returned pointer aims into the parameters vector and is invalidated when that
// vector reallocates. A null base or an index outside 0 … size - 1 gives null.
Parameter_Info* node_info_get_parameter_info(Node_Info_Base* nib, i64 idx) {
    if (!nib) return nullptr;
    auto* info = reinterpret_cast<Node_Info*>(nib);
    if (idx < 0 || static_cast<u64>(idx) >= info->parameters.size()) return nullptr;
    return &info->parameters[static_cast<usize>(idx)];
}

std::vector<Pin_Info_Base*> node_info_get_input_pin_info_bases(Node_Info_Base* nib) {
    if (!nib) return {};
    auto* info = reinterpret_cast<Node_Info*>(nib);
    return get_pin_infos(std::span<Pin_Info>(info->input_pins.data(), info->input_pins.size()));
}

std::vector<Pin_Info_Base*> node_info_get_output_pin_info_bases(Node_Info_Base* nib) {
    if (!nib) return {};
    auto* info = reinterpret_cast<Node_Info*>(nib);
    return get_pin_infos(std::span<Pin_Info>(info->output_pins.data(), info->output_pins.size()));
}

// Frees the whole Node_Info around the base, so the descriptor must have been allocated with new
// as a Node_Info. Descriptors held by value, such as those in Modulator_Node_Infos, must not come
// here.
void delete_node_info(Node_Info_Base* info) {
    if (!info) return;
    delete reinterpret_cast<Node_Info*>(info);
}

// ---- Ids ---------------------------------------------------------------------------------------------

namespace {

// The mixing step alone, without the counter. Each operation is invertible, so distinct inputs
// give distinct outputs; zero maps to zero.
u64 splitmix64(u64 z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A process-wide generator for when the random device fails: split-mix over an atomic counter seeded
// from both clocks, the process id and an address.
u64 fallback_random() {
    // Initialised once, even when several threads arrive together, as the language guarantees for
    // local statics.
    static std::atomic<u64> state{[] {
        timespec rt{}, mono{};
        clock_gettime(CLOCK_REALTIME, &rt);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        u64 seed = static_cast<u64>(rt.tv_sec) * 1000000000ull + static_cast<u64>(rt.tv_nsec);
        seed ^= (static_cast<u64>(mono.tv_sec) * 1000000000ull + static_cast<u64>(mono.tv_nsec)) << 1;
        seed ^= static_cast<u64>(getpid()) << 40;
        seed ^= reinterpret_cast<uintptr_t>(&seed);
        return splitmix64(seed);
    }()};
    // Adding an odd constant modulo 2^64 visits every state before repeating, so concurrent
    // callers draw distinct values. Relaxed order is enough, since only the counter itself is
    // shared.
    return splitmix64(state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed));
}

bool read_device(const char* path, u64* out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    u8 bytes[8];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    // A short read counts as failure, so a partly filled buffer never becomes an id. `out` is
    // written only on success.
    if (n != static_cast<ssize_t>(sizeof bytes)) return false;
    u64 v = 0;
    // Assembles the bytes as little-endian whatever the machine: bytes[7] ends up in the top eight
    // bits and bytes[0] in the lowest.
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
    *out = v;
    return true;
}

}  // namespace

// The path is a parameter, and a null or unreadable one falls back to the process-wide generator.
// Redraws also use that generator and not the device, so a device that keeps delivering zeros
// cannot stall the loop.
u64 random_node_id(const char* device_path) {
    u64 id = 0;
    if (!device_path || !read_device(device_path, &id)) id = fallback_random();
    // 0 means "no node"; draw again until the id is usable.
    while (id == 0) id = fallback_random();
    return id;
}

void generate_node_id(Node* node) {
    if (node) node->id = random_node_id("/dev/urandom");
}

// ---- Labels ------------------------------------------------------------------------------------------

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point of UTF-8 text and its length; an invalid byte reads as U+FFFD of length 1.
char32_t decode_utf8(std::string_view s, usize at, usize* len) {
    // The caller must pass `at` below s.size(). The length is preset to 1, so every early return
    // below makes the caller advance a single byte and try again from the next one.
    const auto b0 = static_cast<u8>(s[at]);
    *len = 1;
    if (b0 < 0x80) return b0;
    usize need;
    char32_t cp;
    // Smallest code point that needs this sequence length; anything lower is an overlong encoding.
    // For example C0 80 decodes to 0, below 0x80, and is rejected.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return kReplacement;
    }
    // `at + need` is the index of the last continuation byte, so this catches a sequence cut off
    // by the end of the text.
    if (at + need >= s.size()) return kReplacement;
    for (usize k = 1; k <= need; ++k) {
        const auto b = static_cast<u8>(s[at + k]);
        if ((b & 0xC0) != 0x80) return kReplacement;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates are not characters in UTF-8, and values above 0x10FFFF lie outside Unicode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    *len = need + 1;
    return cp;
}

// Expects a code point up to 0x10FFFF, which decode_utf8 guarantees, and appends one to four
// bytes. For example 0xE9 is written as C3 A9.
void encode_utf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The simple upper-case mapping, from the C library's Unicode tables (the built-in "C.UTF-8" locale).
char32_t to_upper(char32_t c) {
    // Created on first use and kept for the life of the process. Using an explicit locale makes
    // the result independent of the one the application has set.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    // Without that locale only ASCII and Latin-1 are mapped. Most Latin-1 letters lie 0x20 above
    // their capitals; 0xF7 is the division sign and has no case, while the capitals of 0xFF and
    // 0xB5 lie outside Latin-1.
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    return c;
}

}  // namespace

// Turns an identifier into a label: "_custom_waveform" becomes "Custom Waveform". Leading
// underscores vanish, later ones each become a space, so a double underscore inside the name gives
// two spaces. Letters that do not start a word keep their case.
std::string prettify_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool capitalise_next = true;
    usize at = 0;
    while (at < name.size()) {
        usize len = 1;
        char32_t c = decode_utf8(name, at, &len);
        at += len;
        if (c == U'_') {
            // Skipping here leaves capitalise_next set, so the first real character is still
            // capitalised.
            if (out.empty()) continue;
            c = U' ';
        } else if (capitalise_next) {
            c = to_upper(c);
        }
        encode_utf8(c, &out);
        // Tests the converted character, so an underscore that has just become a space starts a
        // new word as well.
        capitalise_next = is_white_space(c);
    }
    return out;
}

std::vector<std::string> prettify_names(std::span<const std::string> names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& n : names) out.push_back(prettify_name(n));
    return out;
}

// ---- Creation and destruction ------------------------------------------------------------------------

void* alloc_from_typeid(core::Type type, core::Allocator allocator) { return core::new_value(type, allocator); }

// Releases the keys of the lanes but not the Automation object itself, which belongs to the
// caller; in delete_node it is a map entry.
void delete_automation(Automation* automation) {
    if (!automation) return;
    for (Lane& lane : automation->lanes) curve::clear_keys_array(&lane.keys);
}

void apply_curve_preset(Node* node, i64 curve_index, curve::Curve_Preset preset) {
    if (!node || curve_index < 0 || static_cast<u64>(curve_index) >= node->curve_datas.size()) return;
    curve::apply_curve_preset_to_keys(&node->curve_datas[static_cast<usize>(curve_index)].keys, preset);
}

// Returns a node that is ready for use, or null when the type is not registered (reported by an
// assertion) or the allocation fails. The caller owns the node and releases it with delete_node.
Node* new_node(Registry* registry, core::Type type) {
    auto found = registry->node_traits.find(type);
    if (found == registry->node_traits.end()) {
        runtime_assertion(fmt::format("No mapping for type {}", core::type_name(type)));
        return nullptr;
    }
    const Node_Traits& traits = found->second;

    const core::Allocator allocator = core::context().allocator;
    auto* node = static_cast<Node*>(alloc_from_typeid(type, allocator));
    if (!node) return nullptr;
    // Remembered in the node because delete_node must hand the record back to the same allocator,
    // even if the context has changed by then.
    node->allocator = allocator;

    generate_node_id(node);
    node->info = traits.info;
    // The table is shared with the descriptor and not copied, so the descriptor must outlive the
    // node.
    node->vtable = &traits.info->vtable;
    node->on = true;
    node->self = node;
    // The variant holds the address of the node's own `self` pointer, typed as a pointer to the
    // concrete record. The record must therefore stay at its address; a bytewise copy would still
    // refer to the original.
    node->variant = core::Any{&node->self, traits.pointer_type};

    // Defaults and pins come before `init`, so a type's own procedure finds them in place and may
    // change them.
    for (i64 i = 0; i < node->info->parameter_count; ++i) set_parameter_to_default(node, i);
    for (Pin_Info_Base* pin : registry->get_input_pin_info_bases(node->info)) add_input_pin(node, pin);
    for (Pin_Info_Base* pin : registry->get_output_pin_info_bases(node->info)) add_output_pin(node, pin);

    if (node->vtable->init) node->vtable->init(node);
    // Runs after `init`, so curves that it adds also receive their preset keys, and before the
    // first `update`, which can then read them.
    for (usize i = 0; i < node->curve_datas.size(); ++i)
        apply_curve_preset(node, static_cast<i64>(i), node->curve_datas[i].default_preset);
    if (node->vtable->update) node->vtable->update(node);
    return node;
}

void delete_node(Node* node) {
    if (!node) return;
    // The type's own procedure runs first, while pins, curves and automation are still intact.
    if (node->vtable && node->vtable->delete_) node->vtable->delete_(node);

    for (curve::Curve_Data& c : node->curve_datas) curve::clear_keys_array(&c.keys);
    node->curve_datas.clear();

    for (Input_Pin* pin : node->inputs) delete_pin(pin);
    for (Output_Pin* pin : node->outputs) delete_pin(pin);
    node->inputs.clear();
    node->outputs.clear();
    // Only emptied; the pins that get deleted are those listed in inputs and outputs.
    node->parameter_pins.clear();

    for (auto& entry : node->parameter_automation) delete_automation(&entry.second);
    node->parameter_automation.clear();

    // The type and allocator are copied out before anything is freed: the type is read from a
    // descriptor that may be deleted next, and the allocator sits inside the record being
    // released.
    Node_Info_Base* info = node->info;
    const core::Type type = info ? info->type : nullptr;
    const core::Allocator allocator = node->allocator;
    // A unique descriptor belongs to this one node and goes with it; others are shared and stay.
    // It also holds the procedure table, so no procedure of the node may be called after this.
    if (info && info->unique) delete_node_info(info);
    // The record's destructor releases the label and the maps.
    core::delete_value(type, node, allocator);
}

}  // namespace graph
