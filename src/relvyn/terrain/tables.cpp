// Row ids of the gradient and curve tables, and the baked rows of curves.
#include <algorithm>

#include "curve/curve.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"

namespace relvyn::terrain {

namespace {
template <class Entry, class Get>
void assign_ids(std::span<nodes::Node* const> nodes, Get get, const char* what, bool verbose) {
    std::array<bool, TABLE_ROWS> taken{};
    for (nodes::Node* n : nodes)
        for (const Entry& e : get(n))
            if (e.uid >= 0 && e.uid < TABLE_ROWS) taken[(usize)e.uid] = true;
    for (nodes::Node* n : nodes)
        for (Entry& e : get(n)) {
            if (e.uid >= 0) continue;
            auto free = std::find(taken.begin(), taken.end(), false);
            if (free == taken.end()) continue;  // all 128 rows in use: keeps -1
            e.uid = free - taken.begin();
            taken[(usize)e.uid] = true;
            if (verbose) print_line(what, n->node.info ? n->node.info->label : std::string_view{}, e.uid);
        }
}
}  // namespace

void assign_table_ids(std::span<nodes::Node* const> nodes, bool verbose) {
    assign_ids<nodes::Gradient_Data>(nodes, [](nodes::Node* n) -> auto& { return n->gradients; },
                                     "Assigning gradient id to Node :", verbose);
    assign_ids<nodes::Curve_Data>(nodes, [](nodes::Node* n) -> auto& { return n->curves; },
                                  "Assigning curve id to Node :", verbose);
}

void bake_curve_row(std::vector<curve::Key*>& keys, std::array<std::array<f32, 4>, 256>& out) {
    if (keys.empty()) {
        curve::add_key_to_array(&keys, false, 0.0, 0.0);
        curve::add_key_to_array(&keys, false, 1.0, 1.0);
    }
    std::array<f64, 256> v{};
    for (int i = 0; i < 256; ++i) {
        const f64 t = i / 255.0;
        if (keys.size() == 1) v[(usize)i] = keys[0]->value;
        else if (t <= keys.front()->position) v[(usize)i] = keys.front()->value;
        else if (t >= keys.back()->position) v[(usize)i] = keys.back()->value;
        else {
            usize k = 1;
            while (k < keys.size() && keys[k]->position < t) ++k;
            const f64 span = keys[k]->position - keys[k - 1]->position;
            const f64 frac = span > 0 ? (t - keys[k - 1]->position) / span : 0.0;
            v[(usize)i] = curve::get_interpolated_key_value(keys, (i64)k - 1, frac);
        }
    }
    for (int i = 0; i < 256; ++i)
        out[(usize)i] = {(f32)v[(usize)i], (f32)v[(usize)std::max(i - 1, 0)], (f32)v[(usize)std::min(i + 1, 255)],
                         (f32)v[(usize)std::min(i + 2, 255)]};
}

}  // namespace relvyn::terrain
