// The gradient and curve tables: row ids, the baked rows and their upload; and the equalizer rows of
// a node in display mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "color_gradient/color_gradient.h"
#include "curve/curve.h"
#include "qri/staging.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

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
            if (verbose) print_line(what, node_type_label(&n->node), e.uid);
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

namespace {

constexpr usize ROW_BYTES = 256 * 16;  // 256 texels of four 32-bit floats

using Row = std::pair<i64, const nodes::Sampled_Table*>;  // id and baked values

// Whether the table already holds exactly these rows (at their ids) and zero everywhere else.
bool holds(const Terrain_Context::Uploaded_Table& uploaded, std::span<const Row> rows) {
    if (!uploaded.valid || uploaded.ids.size() != rows.size()) return false;
    for (usize i = 0; i < rows.size(); ++i) {
        const auto [id, values] = rows[i];
        if (uploaded.ids[i] != id || std::memcmp(uploaded.rows.data() + i * ROW_BYTES, values->data(), ROW_BYTES) != 0)
            return false;
    }
    return true;
}

// The whole table: each row at its id (a row past the staging memory is not written anywhere), zero
// where nobody holds a row. Nothing is recorded when the table already holds these bytes: the rows are
// baked every frame a node has work, but change only when a gradient or curve is edited or a node
// takes or leaves a row.
void upload(Terrain_Context* ctx, qri::Texture* table, std::span<const Row> rows,
            Terrain_Context::Uploaded_Table& uploaded) {
    static_assert(sizeof(nodes::Sampled_Table) == ROW_BYTES);
    if (!table || holds(uploaded, rows)) return;
    const qri::Transfer_Memory m = qri::create_texture_transfer(table);
    if (!m.transfer) return;
    std::memset(m.bytes.data(), 0, m.bytes.size());
    Terrain_Context::Uploaded_Table sent{true, {}, {}};
    for (const auto& [id, values] : rows) {
        if ((usize)(id + 1) * ROW_BYTES > m.bytes.size()) continue;
        std::memcpy(m.bytes.data() + (usize)id * ROW_BYTES, values->data(), ROW_BYTES);
        sent.ids.push_back(id);
        const auto* bytes = reinterpret_cast<const u8*>(values->data());
        sent.rows.insert(sent.rows.end(), bytes, bytes + ROW_BYTES);
    }
    qri::Transfer_Result r = qri::upload_texture(table, m.transfer);
    if (r.ok) {
        qri::promise_group_add(&ctx->gradient_curve_uploads, r.promise);
        uploaded = std::move(sent);
    } else {
        qri::release_transfer(m.transfer);  // nothing was recorded: the bytes go back at once
    }
}

// The equalizer's 17-entry label tables end with "max": later levels repeat it (and its weight).
i64 label_index(i64 index) { return std::clamp<i64>(index, 0, 16); }

}  // namespace

void terrain_update_tables(Terrain_Context* ctx, std::span<nodes::Node* const> nodes) {
    assign_table_ids(nodes, ctx->verbose);

    std::vector<Row> rows;

    for (nodes::Node* n : nodes) {
        for (nodes::Gradient_Data& g : n->gradients) {
            if (g.uid < 0 || g.uid >= TABLE_ROWS) continue;  // no row: neither baked nor written
            std::vector<color_gradient::Key> sorted = g.gradient.keys;
            color_gradient::sort_keys(sorted);
            for (usize i = 0; i < 256; ++i) {
                const color_gradient::Color c =
                    color_gradient::sample_color_gradient(g.gradient, (f64)i / 255.0, std::span<const color_gradient::Key>(sorted));
                g.colors[i] = {(f32)c[0], (f32)c[1], (f32)c[2], (f32)c[3]};
            }
            rows.emplace_back(g.uid, &g.colors);
        }
    }
    upload(ctx, ctx->gradient_texture, rows, ctx->gradients_uploaded);

    rows.clear();
    for (nodes::Node* n : nodes) {
        for (nodes::Curve_Data& c : n->curves) {
            if (c.uid < 0 || c.uid >= TABLE_ROWS) continue;
            bake_curve_row(c.keys, c.values);
            rows.emplace_back(c.uid, &c.values);
        }
    }
    upload(ctx, ctx->curve_texture, rows, ctx->curves_uploaded);
}

void terrain_update_equalizer_display(Terrain_Context* ctx, nodes::Node* node) {
    nodes::Equalizer& eq = node->equalizer;
    const i64 b = eq.planet ? (i64)planet_max_mip(ctx) : (i64)terrain_mip_from_accuracy(ctx, node->mip_limit);
    eq.start_mip = b;
    eq.end_mip = 0;
    const i64 n = b + 1;
    const i64 c = eq.planet ? (i64)planet_max_mip(ctx) : (i64)terrain_mip_from_accuracy(ctx, eq.display_coarse);
    eq.value_labels.clear();
    eq.values.clear();
    const f64 centre = (f64)(b - c) + eq.display_fine;
    const f64 width = eq.display_width;
    auto falloff = [&](i64 x) {
        const f64 d = std::fabs(centre - (f64)x);
        if (!(d < width)) return 0.0;  // at or past the half-width (a width of 0 or less: everywhere)
        const f64 u = d / width;
        return 1.0 - (3.0 - 2.0 * u) * u * u;
    };
    f64 tail = 0;
    for (i64 k = n; k <= n + 9; ++k) tail = std::min(1.0, tail + falloff(k));
    for (i64 i = 0; i < n; ++i) {
        eq.value_labels.emplace_back(equalizer_label(eq.planet, label_index((i64)node->mip_limit + i)));
        f64 v = falloff(i);
        if (i == b && v <= tail) v = tail;
        eq.values.push_back(v);
    }
}

}  // namespace relvyn::terrain
