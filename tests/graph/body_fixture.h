#pragma once
// A small registry of node types that between them use every feature a graph body stores, a graph
// that uses all of them, and a reader that prints a document as compact text for assertions.
//
//   Mixer: a terrain-like node with a parameter of every stored kind, two inputs, one output, a curve
//          ("falloff") and its own data (the recorded preset and a seed).
//   Lfo:   a modulator (one "Signal" output) that may feed parameter pins.
//   Out:   one singleton input "In" and a gain.
//   Bare:  nothing at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graph/graph.h"
#include "qse/qse.h"
#include "qse/transform/transform.h"

namespace body_test {

enum class Blend : u8 { Add, Multiply, Screen };
CORE_ENUM(Blend, Add, Multiply, Screen);

struct Node_Mixer {
    graph::Node node;
    graph::Node_Preset_State node_preset;
    f64 amount = 0;
    graph::Integer count{};
    graph::Color_Rgba tint{};
    f64 offset[3] = {};
    bool flag = false;
    bool axes[2] = {};
    Blend blend = Blend::Add;
    std::string title;
    graph::Min_Max_Float range{};
    graph::Image_Dimensions size{};
    i64 seed = 0;      // the type's own data, not a parameter
    i64 updates = 0;   // how often `update` ran
};
CORE_RECORD(Node_Mixer, node, node_preset, amount, count, tint, offset, flag, axes, blend, title, range, size, seed,
            updates);

enum Mixer_Parameter : i64 { AMOUNT, COUNT, TINT, OFFSET, FLAG, AXES, BLEND, TITLE, RANGE, SIZE, MIXER_PARAMETERS };

struct Node_Lfo {
    graph::Node node;
    f64 rate = 0;
};
CORE_RECORD(Node_Lfo, node, rate);

struct Node_Out {
    graph::Node node;
    f64 gain = 0;
};
CORE_RECORD(Node_Out, node, gain);

// No parameters, pins or curves.
struct Node_Bare {
    graph::Node node;
};
CORE_RECORD(Node_Bare, node);

// ---- Procedures of the types --------------------------------------------------------------------------

inline void mixer_init(graph::Node* node) {
    curve::Curve_Data falloff;
    falloff.name = "falloff";
    falloff.default_preset = curve::Curve_Preset::Ramp_up;
    node->curve_datas.push_back(std::move(falloff));
}

inline void mixer_update(graph::Node* node) { graph::node_as<Node_Mixer>(node)->updates += 1; }

// The data a terrain node writes: its recorded preset, and a seed of its own.
inline void mixer_write_data(graph::Node* node, qse::Writer* w) {
    const Node_Mixer* m = graph::node_as<Node_Mixer>(node);
    qse::write_value(w, qse::Value::of_string("preset"));
    qse::write_tag(w, qse::Value_Tag::Object);
    qse::write_value(w, qse::Value::of_string("name"));
    qse::write_value(w, qse::Value::of_string(m->node_preset.name));
    qse::write_value(w, qse::Value::of_string("hash"));
    qse::write_value(w, qse::Value::of_int(static_cast<i64>(m->node_preset.hash)));
    qse::write_tag(w, qse::Value_Tag::End);
    qse::write_value(w, qse::Value::of_string("seed"));
    qse::write_value(w, qse::Value::of_int(m->seed));
}

inline void mixer_read_data(graph::Node* node, qse::Reader* r, const qse::Value& obj) {
    Node_Mixer* m = graph::node_as<Node_Mixer>(node);
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, obj.level);
        if (!kv.ok || !kv.key.is_string()) return;
        if (kv.key.as_string() == "seed" && kv.value.is(qse::Value_Kind::Int)) m->seed = kv.value.i[0];
        if (kv.key.as_string() == "preset" && kv.value.is(qse::Value_Kind::Object)) {
            for (;;) {
                const qse::Key_Value p = qse::read_key_value(r, kv.value.level);
                if (!p.ok || !p.key.is_string()) break;
                if (p.key.as_string() == "name" && p.value.is_string()) m->node_preset.name = p.value.as_string();
                if (p.key.as_string() == "hash" && p.value.is(qse::Value_Kind::Int))
                    m->node_preset.hash = static_cast<u64>(p.value.i[0]);
            }
        }
    }
}

inline graph::Modulator_Signal lfo_output(graph::Node*, f64 t) { return {t, 0, 0}; }

// ---- Descriptors ---------------------------------------------------------------------------------------

inline graph::Parameter_Info param(std::string name, graph::Parameter_Default def, f64 min = 0, f64 max = 0) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    return p;
}

inline graph::Pin_Info pin(std::string label, bool singleton = false) {
    graph::Pin_Info p;
    p.base.label = std::move(label);
    p.base.singleton = singleton;
    return p;
}

inline graph::Node_Info mixer_info() {
    using graph::Parameter_Default;
    graph::Node_Info info;
    info.base.label = "Mixer";
    info.base.vtable.init = mixer_init;
    info.base.vtable.update = mixer_update;
    info.base.vtable.write_data = mixer_write_data;
    info.base.vtable.read_data = mixer_read_data;
    info.parameters = {
        param("amount", Parameter_Default::of(0.5), 0, 1),
        param("count", Parameter_Default::of(graph::Integer{4}), 0, 16),
        param("tint", Parameter_Default::of(graph::Color_Rgba{{1, 1, 1, 1}})),
        param("offset", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -1, 1),
        param("flag", Parameter_Default::of(false)),
        param("axes", Parameter_Default::of(std::array<bool, 2>{true, false})),
        param("blend", Parameter_Default::of(Blend::Multiply)),
        param("title", Parameter_Default::of("mix")),
        param("range", Parameter_Default::of(graph::Min_Max_Float{{0.25, 0.75}}), 0, 1),
        param("size", Parameter_Default::of(graph::Image_Dimensions{{{256}, {256}}}), 1, 4096),
    };
    info.input_pins = {pin("Base"), pin("Detail")};
    info.output_pins = {pin("Out")};
    return info;
}

inline graph::Node_Info lfo_info() {
    graph::Node_Info info;
    info.base.label = "Lfo";
    info.base.vtable.modulator_output = lfo_output;
    info.parameters = {param("rate", graph::Parameter_Default::of(1.0), 0, 10)};
    info.output_pins = {pin("Signal")};
    return info;
}

inline graph::Node_Info bare_info() {
    graph::Node_Info info;
    info.base.label = "Bare";
    return info;
}

inline graph::Node_Info out_info() {
    graph::Node_Info info;
    info.base.label = "Out";
    info.parameters = {param("gain", graph::Parameter_Default::of(1.0), 0, 4)};
    info.input_pins = {pin("In", true)};
    return info;
}

inline graph::Node* as_node(void* record) { return static_cast<graph::Node*>(record); }
template <class T>
T* as(graph::Node* node) {
    return graph::node_as<T>(node);
}

// Messages reported to the assertion path while a `Body_Test` runs.
inline std::vector<std::string>& assertions() {
    static std::vector<std::string> list;
    return list;
}

inline void record_assertion(std::string_view message, const std::source_location&) {
    assertions().emplace_back(message);
}

// The three types registered on a fresh registry; the assertion path records instead of stopping.
class Body_Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A node of type T added to `g`, which owns it.
    template <class T>
    T* add(graph::Graph_Context* g) {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(g, as_node(n));
        return n;
    }

    // A graph that uses every feature of the body: links (one output to two inputs, a parameter pin
    // fed by a modulator), every parameter kind, label and bounds overrides, favourites, a pin with
    // modulation ranges, an unconnected pin, automation with and without keys, randomization, node
    // flags, labels and positions, curve keys, type data, groups and notes. Owned by the caller.
    graph::Graph_Context* full_graph();

    // The body of the whole graph.
    static std::vector<u8> dump(graph::Graph_Context* g);
    // A new graph loaded from a body (the first value of the bytes).
    graph::Graph_Context* load(std::span<const u8> body);

    graph::Registry registry;
    std::unique_ptr<graph::Node_Info> mixer, lfo, out, bare;

private:
    graph::Assertion_Proc previous_ = nullptr;
};

// A document read whole, printed as compact text: Objects {k:v,...}, Arrays [v,...], strings quoted,
// floats in their shortest exact form, tuples (a,b), booleans true/false.
class Doc {
public:
    explicit Doc(std::span<const u8> bytes);
    ~Doc();
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    // The text of the value at a dotted path ("nodes.1.parameters.3", "groups"); "" is the whole
    // document; "<missing>" when the path leads nowhere.
    std::string text(std::string_view path = {}) const;
    // The keys of the Object at the path, in stored order, joined by ",".
    std::string keys(std::string_view path = {}) const;
    // Number of elements of the Array (or entries of the Object) at the path; -1 when it is neither.
    i64 count(std::string_view path = {}) const;

private:
    const qse::transform::Node* find(std::string_view path) const;
    std::vector<u8> bytes_;
    qse::transform::Node root_;
};

inline std::string to_text(const qse::transform::Node& node);

// ---- Fixture ---------------------------------------------------------------------------------------------

inline void Body_Test::SetUp() {
    assertions().clear();
    previous_ = graph::set_assertion_proc(record_assertion);
    mixer = std::make_unique<graph::Node_Info>(mixer_info());
    lfo = std::make_unique<graph::Node_Info>(lfo_info());
    out = std::make_unique<graph::Node_Info>(out_info());
    bare = std::make_unique<graph::Node_Info>(bare_info());
    registry.compatible_types_modulator = {core::type_of<Node_Lfo>()};
    registry.compatible_types_color = {core::type_of<Node_Lfo>()};
    ASSERT_TRUE(graph::registry_add_node<Node_Mixer>(&registry, mixer.get()));
    ASSERT_TRUE(graph::registry_add_node<Node_Lfo>(&registry, lfo.get()));
    ASSERT_TRUE(graph::registry_add_node<Node_Out>(&registry, out.get()));
    ASSERT_TRUE(graph::registry_add_node<Node_Bare>(&registry, bare.get()));
    ASSERT_TRUE(assertions().empty());
}

inline void Body_Test::TearDown() {
    graph::registry_fini(&registry);
    graph::set_assertion_proc(previous_);
}

inline graph::Graph_Context* Body_Test::full_graph() {
    graph::Graph_Context* g = graph::new_context(&registry);
    Node_Lfo* l = add<Node_Lfo>(g);
    Node_Mixer* a = add<Node_Mixer>(g);
    Node_Mixer* b = add<Node_Mixer>(g);
    Node_Out* o = add<Node_Out>(g);
    graph::Node* na = as_node(a);
    graph::Node* nb = as_node(b);

    l->node.label = "wobble";
    l->node.pos = {-200, 10};
    l->rate = 2.5;

    na->label = "first";
    na->pos = {0, 0.5};
    na->disabled = true;
    graph::Input_Pin* amount_pin = graph::add_parameter_pin(na, AMOUNT);
    EXPECT_TRUE(graph::link_pin(&registry, l->node.outputs[0], amount_pin).ok);
    na->parameter_modulation_bounds[AMOUNT] = {{{0.25, 0.75}, {0, 1}, {0, 1}, {0, 1}}};
    a->count = graph::Integer{7};
    na->parameter_label_overrides[COUNT] = "Cells";
    na->bounds_overrides[COUNT] = {0, 32};
    na->parameter_favorites[COUNT] = true;
    na->parameter_favorites[FLAG] = false;
    a->tint = graph::Color_Rgba{{0.25, 0.5, 0.75, 1}};
    graph::Automation& tint = na->parameter_automation[TINT];
    curve::add_key_to_array(&tint.lanes[0].keys, false, 0, 0.125);
    curve::add_key_to_array(&tint.lanes[0].keys, false, 2, 0.875);
    tint.lanes[0].visible = true;
    tint.lanes[0].loop_mode = curve::Key_Loop_Mode::Loop;
    tint.lanes[2].loop_mode = curve::Key_Loop_Mode::Ping_Pong;
    na->parameter_randomization[OFFSET] = {{{0, 1}, {0.25, 0.5}, {0, 0.125}, {0, 0}}};
    a->flag = true;
    a->axes[0] = false;
    a->axes[1] = true;
    a->blend = Blend::Screen;
    a->title = "rock";
    a->range = graph::Min_Max_Float{{0.125, 0.5}};
    a->size = graph::Image_Dimensions{{{512}, {128}}};
    a->seed = 42;
    a->node_preset = {"cliffs", 77};
    curve::clear_keys_array(&na->curve_datas[0].keys);
    curve::add_key_to_array(&na->curve_datas[0].keys, true, 0.5, 0.25);

    nb->label = "second";
    nb->pos = {300, -40};
    nb->on = false;
    graph::add_parameter_pin(nb, TINT);
    b->amount = 0.25;
    graph::Automation& amount = nb->parameter_automation[AMOUNT];
    amount.disabled = true;
    b->seed = -5;

    o->node.pos = {600, 0};
    o->gain = 2;

    EXPECT_TRUE(graph::link_pin(&registry, na->outputs[0], nb->inputs[0]).ok);
    EXPECT_TRUE(graph::link_pin(&registry, na->outputs[0], o->node.inputs[0]).ok);

    graph::Group* g1 = graph::add_group(g);
    g1->color_idx = 3;
    g1->pos = {-10, -20};
    graph::Group* g2 = graph::add_group(g);
    g2->comment = "Detail";
    g2->size = {50, 60};
    graph::Note* note = graph::add_note(g, "remember");
    note->pos = {5, 6};
    return g;
}

inline std::vector<u8> Body_Test::dump(graph::Graph_Context* g) {
    qse::Writer w = qse::make_writer(core::heap_allocator());
    graph::dump_graph(&w, g->registry, g->nodes, g->groups, g->notes);
    EXPECT_FALSE(w.failed);
    std::vector<u8> bytes(w.data.data, w.data.data + w.data.len);
    qse::destroy_writer(&w);
    return bytes;
}

inline graph::Graph_Context* Body_Test::load(std::span<const u8> body) {
    qse::Reader r = qse::memory_reader(body);
    const qse::Value top = qse::read_value(&r);
    return graph::load_graph(&r, top.is(qse::Value_Kind::Object) ? top.level : 1, &registry);
}

// ---- Documents as text -----------------------------------------------------------------------------------

inline std::string to_text(const qse::transform::Node& node) {
    using qse::Value_Kind;
    std::string s;
    switch (node.kind) {
    case qse::transform::Node_Kind::Array:
        s = "[";
        for (i64 k = 0; k < node.elements.count; ++k) s += (k ? "," : "") + to_text(node.elements[k]);
        return s + "]";
    case qse::transform::Node_Kind::Object:
        s = "{";
        for (i64 k = 0; k < node.pairs.count; ++k)
            s += (k ? "," : "") + std::string(node.pairs[k].key.value.as_string()) + ":" + to_text(node.pairs[k].val);
        return s + "}";
    case qse::transform::Node_Kind::None: return "<none>";
    case qse::transform::Node_Kind::Value: break;
    }
    const qse::Value& v = node.value;
    const int kind = static_cast<int>(v.kind);
    auto tuple = [&](int first, auto element) {
        const int n = kind - first + 1;
        if (n == 1) return element(0);
        std::string t = "(";
        for (int k = 0; k < n; ++k) t += (k ? "," : "") + element(k);
        return t + ")";
    };
    if (kind >= int(Value_Kind::Bool) && kind <= int(Value_Kind::Bool4))
        return tuple(int(Value_Kind::Bool), [&](int k) { return std::string(v.b[k] ? "true" : "false"); });
    if (kind >= int(Value_Kind::Int) && kind <= int(Value_Kind::Int4))
        return tuple(int(Value_Kind::Int), [&](int k) { return fmt::format("{}", v.i[k]); });
    if (kind >= int(Value_Kind::Float) && kind <= int(Value_Kind::Float4))
        return tuple(int(Value_Kind::Float), [&](int k) { return fmt::format("{}", v.f[k]); });
    if (v.is_string()) return "\"" + std::string(v.as_string()) + "\"";
    if (v.is(Value_Kind::Bytes)) return fmt::format("<{} bytes>", v.as_bytes().size());
    return "<error>";
}

inline Doc::Doc(std::span<const u8> bytes) : bytes_(bytes.begin(), bytes.end()) {
    qse::Reader r = qse::memory_reader(bytes_);
    const qse::Value first = qse::read_value(&r);
    root_ = qse::transform::to_node(&r, core::heap_allocator(), first);
}

inline Doc::~Doc() { qse::transform::free_node(&root_, core::heap_allocator()); }

inline const qse::transform::Node* Doc::find(std::string_view path) const {
    const qse::transform::Node* at = &root_;
    while (!path.empty()) {
        const usize dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        const qse::transform::Node* next = nullptr;
        if (at->kind == qse::transform::Node_Kind::Array) {
            const i64 k = std::stoll(std::string(part));
            if (k >= 0 && k < at->elements.count) next = &at->elements[k];
        } else if (at->kind == qse::transform::Node_Kind::Object) {
            for (const qse::transform::Pair& p : at->pairs)
                if (p.key.value.as_string() == part) {
                    next = &p.val;
                    break;
                }
        }
        if (!next) return nullptr;
        at = next;
    }
    return at;
}

inline std::string Doc::text(std::string_view path) const {
    const qse::transform::Node* n = find(path);
    return n ? to_text(*n) : "<missing>";
}

inline std::string Doc::keys(std::string_view path) const {
    const qse::transform::Node* n = find(path);
    if (!n || n->kind != qse::transform::Node_Kind::Object) return "<not an object>";
    std::string s;
    for (const qse::transform::Pair& p : n->pairs) s += (s.empty() ? "" : ",") + std::string(p.key.value.as_string());
    return s;
}

inline i64 Doc::count(std::string_view path) const {
    const qse::transform::Node* n = find(path);
    if (!n) return -1;
    if (n->kind == qse::transform::Node_Kind::Array) return n->elements.count;
    if (n->kind == qse::transform::Node_Kind::Object) return n->pairs.count;
    return -1;
}

// ---- Building and editing documents ------------------------------------------------------------------

// Writes a document by hand through the serializer: `B().obj().key("type").str("Node_Out").end()`.
class B {
public:
    B() : w_(qse::make_writer(core::heap_allocator())) {}
    ~B() { qse::destroy_writer(&w_); }
    B(const B&) = delete;
    B& operator=(const B&) = delete;
    B& obj() { return tag(qse::Value_Tag::Object); }
    B& arr() { return tag(qse::Value_Tag::Array); }
    B& end() { return tag(qse::Value_Tag::End); }
    B& key(std::string_view k) { return str(k); }
    B& str(std::string_view s) { return value(qse::Value::of_string(s)); }
    B& boolean(bool b) { return value(qse::Value::of_bool(b)); }
    B& integer(i64 v) { return value(qse::Value::of_int(v)); }
    B& num(f64 v) { return value(qse::Value::of_float(v)); }
    B& num2(f64 a, f64 b) { return value(qse::Value::of_floats({a, b})); }
    B& value(const qse::Value& v) {
        qse::write_value(&w_, v);
        return *this;
    }
    std::vector<u8> bytes() const { return {w_.data.data, w_.data.data + w_.data.len}; }

private:
    B& tag(qse::Value_Tag t) {
        qse::write_tag(&w_, t);
        return *this;
    }
    qse::Writer w_;
};

// The body with values replaced: each change names a value by a dotted path (array indexes, object
// keys; "@k" names the key of the entry "k" itself) and gives its new value.
inline std::vector<u8> edited(std::span<const u8> body,
                              std::initializer_list<std::pair<std::string_view, qse::Value>> changes) {
    qse::Reader r = qse::memory_reader(body);
    qse::transform::Node root = qse::transform::to_node(&r, core::heap_allocator(), qse::read_value(&r));
    for (const auto& [path_in, value] : changes) {
        qse::transform::Node* at = &root;
        std::string_view path = path_in;
        while (at && !path.empty()) {
            const usize dot = path.find('.');
            const std::string_view part = path.substr(0, dot);
            path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
            qse::transform::Node* next = nullptr;
            if (at->kind == qse::transform::Node_Kind::Array) {
                const i64 k = std::stoll(std::string(part));
                if (k >= 0 && k < at->elements.count) next = &at->elements[k];
            } else if (at->kind == qse::transform::Node_Kind::Object) {
                const bool whole_key = !part.empty() && part[0] == '@';
                const std::string_view name = whole_key ? part.substr(1) : part;
                for (qse::transform::Pair& pair : at->pairs)
                    if (pair.key.value.as_string() == name) {
                        next = whole_key ? &pair.key : &pair.val;
                        break;
                    }
            }
            at = next;
        }
        EXPECT_NE(at, nullptr) << path_in;
        if (!at) continue;
        at->kind = qse::transform::Node_Kind::Value;
        at->value = value;
    }
    qse::Writer w = qse::make_writer(core::heap_allocator());
    qse::transform::write_node(&w, root);
    std::vector<u8> out(w.data.data, w.data.data + w.data.len);
    qse::destroy_writer(&w);
    qse::transform::free_node(&root, core::heap_allocator());
    return out;
}

// Collects the log lines of the calling thread while it lives; the previous logger is restored after.
class Log_Capture {
public:
    Log_Capture() : previous_(core::context().logger) {
        core::Logger logger;
        logger.procedure = [](void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
                              const std::source_location&) {
            static_cast<Log_Capture*>(data)->lines.push_back({level, std::string(text)});
        };
        logger.data = this;
        core::context().logger = logger;
    }
    ~Log_Capture() { core::context().logger = previous_; }
    Log_Capture(const Log_Capture&) = delete;
    Log_Capture& operator=(const Log_Capture&) = delete;

    struct Line {
        core::Logger_Level level;
        std::string text;
    };
    std::vector<Line> lines;

private:
    core::Logger previous_;
};

}  // namespace body_test
