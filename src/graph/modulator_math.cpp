// "Mod: Math": three user expressions over the input vectors a, b, c and the time t, one per output
// component. An input whose parameter pin carries links reads the raw sum of the linked signals; the
// expressions are parsed on every evaluation.
#include <fmt/format.h>

#include "expr_lang/expr_lang.h"
#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

namespace {

// 0, 1, 2 for a/A, b/B, c/C; -1 otherwise.
int input_of(char letter) {
    switch (letter) {
    case 'a':
    case 'A': return 0;
    case 'b':
    case 'B': return 1;
    case 'c':
    case 'C': return 2;
    default: return -1;
    }
}

// The component a name selects after its letter: ".x", ".y", ".z", "[0]", "[1]", "[2]"; -1 otherwise.
int component_of(std::string_view rest) {
    if (rest.size() == 2 && rest[0] == '.') {
        if (rest[1] == 'x') return 0;
        if (rest[1] == 'y') return 1;
        if (rest[1] == 'z') return 2;
    } else if (rest.size() == 3 && rest[0] == '[' && rest[2] == ']' && rest[1] >= '0' && rest[1] <= '2') {
        return rest[1] - '0';
    }
    return -1;
}

expr_lang::Value resolve(std::string_view name, void* user_data) {
    const Math_Variable v = math_resolve_variable(name, static_cast<const Math_Variable_Context*>(user_data));
    return v.found ? expr_lang::Value::of(v.value) : expr_lang::Value::none();
}

}  // namespace

Modulator_Signal math_input_value(Node* node, const Math_Fields* f, i64 k, f64 t) {
    if (node) {
        auto pin = node->parameter_pins.find(k);
        if (pin != node->parameter_pins.end() && pin->second && !pin->second->links.empty())
            return sum_linked_signals(pin->second, t);
    }
    if (k < 0 || k > 2) return {0, 0, 0};
    const f64* in = f->ins[k];
    return {in[0], in[1], in[2]};
}

Math_Variable math_resolve_variable(std::string_view name, const Math_Variable_Context* ctx) {
    if (!ctx || name.empty()) return {};
    if (name == "t" || name == "T") return {ctx->time, true};
    const int input = input_of(name[0]);
    if (input < 0) return {};
    int component = -1;
    if (name.size() == 1) {
        if (ctx->component < 0 || ctx->component > 2) return {};
        component = static_cast<int>(ctx->component);
    } else {
        component = component_of(name.substr(1));
        if (component < 0) return {};
    }
    const Modulator_Signal v = math_input_value(ctx->node, ctx->fields, input, ctx->time);
    return {v[static_cast<usize>(component)], true};
}

Math_Evaluation math_evaluate(Node* node, const Math_Fields* f, i64 component, f64 t) {
    Math_Evaluation out;
    if (component < 0 || component > 2) return out;
    Math_Variable_Context ctx{node, f, component, t};
    const expr_lang::Expression_Result r =
        expr_lang::evaluate_expression(f->expressions[component], resolve, &ctx);
    if (r.valid && r.value.is_number()) {
        out.value = r.value.number;
        out.ok = true;
    } else {
        out.message.assign(r.error.empty() ? std::string_view("invalid expression") : r.error);
    }
    return out;
}

void math_get_parameters(Node* node, Math_Fields* f, std::string_view tab, std::vector<std::string>* rows) {
    if (modulator_internal::output_tab_rows(tab, rows)) return;
    if (tab != "Main") return;
    rows->emplace_back("ins.0");
    rows->emplace_back("ins.1");
    rows->emplace_back("ins.2");
    for (int i = 0; i < 3; ++i) {
        const Math_Evaluation e = math_evaluate(node, f, i, 0);
        if (e.ok)
            rows->push_back(fmt::format("expressions.{}", i));
        else
            rows->push_back(fmt::format("#attention expressions.{} {}", i, e.message));
    }
}

Modulator_Signal math_modulator_output(Node* node, Math_Fields* f, f64 t) {
    Modulator_Signal out{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Math_Evaluation e = math_evaluate(node, f, i, t);
        out[static_cast<usize>(i)] = e.ok ? e.value : 0;
    }
    return out;
}

}  // namespace graph
