// The water surface of a mesh export: a quadtree whose leaves are the grid cells with a corner above
// the water, emitted as marching-triangle pieces at those cells and as fans over undivided open water.
// Grid and edge points are shared through a map keyed in doubled coordinates, and fan sides are split
// at the leaf boundaries of finer neighbours, so the surface has neither cracks nor T-junctions.
#include <algorithm>
#include <cmath>

#include "relvyn/terrain/export_mesh.h"

namespace relvyn {

namespace {

f32 height_at(const Water_Context* c, u32 x, u32 y) { return c->heights[usize(y) * c->size[0] + x].w; }

bool wet(const Water_Context* c, f32 h) { return h <= c->water_height; }

// A point in doubled coordinates and its key.
struct Key_Point {
    u32 X = 0, Y = 0;
};

u64 key_of(const QTree* t, Key_Point p) { return (2 * u64(t->side) + 1) * p.Y + p.X; }

u32 lookup(const QTree* t, Key_Point p) {
    auto it = t->vertex_ids.find(key_of(t, p));
    return it == t->vertex_ids.end() ? 0 : it->second;
}

void store(QTree* t, Key_Point p, u32 slot) { t->vertex_ids[key_of(t, p)] = slot; }

using Point = std::array<f32, 2>;

// The water-line point on the edge from p (height hp) towards q (height hq).
Point edge_point(const Water_Context* c, Point p, Point q, f32 hp, f32 hq) {
    f32 t = (hp - c->water_height) / (hp - hq);
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t};
}

void emit_cell(QTree* t, u32 x, u32 y) {
    Water_Context* c = t->context;
    const f32 ha = height_at(c, x, y), hb = height_at(c, x + 1, y), hc = height_at(c, x + 1, y + 1),
              hd = height_at(c, x, y + 1);
    const f32 fx = f32(x), fy = f32(y);
    const Point a{fx, fy}, b{fx + 1, fy}, cc{fx + 1, fy + 1}, d{fx, fy + 1};
    const Point e_ab = edge_point(c, a, b, ha, hb), e_bc = edge_point(c, b, cc, hb, hc),
                e_cd = edge_point(c, cc, d, hc, hd), e_da = edge_point(c, d, a, hd, ha),
                e_bd = edge_point(c, b, d, hb, hd);

    // The eight keyed points in the order they are stored back: a, b, c, d, e_ab, e_bc, e_cd, e_da.
    const Key_Point keys[8] = {{2 * x, 2 * y},         {2 * x + 2, 2 * y},     {2 * x + 2, 2 * y + 2},
                               {2 * x, 2 * y + 2},     {2 * x + 1, 2 * y},     {2 * x + 2, 2 * y + 1},
                               {2 * x + 1, 2 * y + 2}, {2 * x, 2 * y + 1}};
    u32 slots[8];
    for (int i = 0; i < 8; i++) slots[i] = lookup(t, keys[i]);
    u32 slot_bd = 0;
    enum { A, B, C, D, AB, BC, CD, DA, BD };
    const Point points[9] = {a, b, cc, d, e_ab, e_bc, e_cd, e_da, e_bd};
    auto corner = [&](int p) { emit_vertex(c, points[p], p == BD ? &slot_bd : &slots[p]); };
    auto tri = [&](int p, int q, int r) {
        corner(p);
        corner(q);
        corner(r);
    };

    const bool wa = wet(c, ha), wb = wet(c, hb), wc = wet(c, hc), wd = wet(c, hd);
    switch (4 * wa + 2 * wb + wd) {  // T1 = (a, b, d)
    case 1: tri(D, DA, BD); break;
    case 2: tri(B, BD, AB); break;
    case 3: tri(B, D, DA), tri(DA, AB, B); break;
    case 4: tri(A, AB, DA); break;
    case 5: tri(D, A, AB), tri(AB, BD, D); break;
    case 6: tri(A, B, BD), tri(BD, DA, A); break;
    case 7: tri(A, B, D); break;
    default: break;
    }
    switch (4 * wb + 2 * wc + wd) {  // T2 = (b, c, d)
    case 1: tri(D, BD, CD); break;
    case 2: tri(C, CD, BC); break;
    case 3: tri(C, D, BD), tri(BD, BC, C); break;
    case 4: tri(B, BC, BD); break;
    case 5: tri(D, B, BC), tri(BC, CD, D); break;
    case 6: tri(B, C, CD), tri(CD, BD, B); break;
    case 7: tri(B, C, D); break;
    default: break;
    }
    for (int i = 0; i < 8; i++) store(t, keys[i], slots[i]);
}

// One fan triangle whose two side points are keyed: the centre's slot is the region's own.
void fan_triangle(QTree* t, Point p, Point q, Point r, u32* centre_slot, int centre) {
    Water_Context* c = t->context;
    const Point pts[3] = {p, q, r};
    Key_Point keys[3];
    u32 slots[3];
    for (int i = 0; i < 3; i++) {
        if (i == centre) continue;
        keys[i] = {u32(2 * pts[i][0]), u32(2 * pts[i][1])};
        slots[i] = lookup(t, keys[i]);
    }
    for (int i = 0; i < 3; i++) emit_vertex(c, pts[i], i == centre ? centre_slot : &slots[i]);
    for (int i = 0; i < 3; i++)
        if (i != centre) store(t, keys[i], slots[i]);
}

void emit_fan(QTree* t, u32 parent, i32 qx, i32 qy, u32 x, u32 y, u32 s) {
    const f32 x0f = f32(x), y0f = f32(y), x1f = f32(x + s), y1f = f32(y + s);
    // The centre as a quarter of the sum of the four corners.
    const Point centre{(x0f + x1f + x1f + x0f) * 0.25f, (y0f + y0f + y1f + y1f) * 0.25f};
    u32 centre_slot = 0;
    const u32 right = qnode_child(t, parent, qx + 1, qy), left = qnode_child(t, parent, qx - 1, qy),
              down = qnode_child(t, parent, qx, qy + 1), up = qnode_child(t, parent, qx, qy - 1);
    std::vector<u32> segments;

    qnode_points_y(t, up, 1, s, &segments);  // top side
    u32 a = x;
    for (u32 L : segments) {
        const u32 b = a + L;
        fan_triangle(t, centre, {f32(a), y0f}, {f32(b), y0f}, &centre_slot, 0);
        a = b;
    }
    segments.clear();
    qnode_points_y(t, down, 0, s, &segments);  // bottom side
    a = x;
    for (u32 L : segments) {
        const u32 b = a + L;
        fan_triangle(t, centre, {f32(b), y1f}, {f32(a), y1f}, &centre_slot, 0);
        a = b;
    }
    segments.clear();
    qnode_points_x(t, left, 1, s, &segments);  // left side
    a = y;
    for (u32 L : segments) {
        const u32 b = a + L;
        fan_triangle(t, {x0f, f32(a)}, centre, {x0f, f32(b)}, &centre_slot, 1);
        a = b;
    }
    segments.clear();
    qnode_points_x(t, right, 0, s, &segments);  // right side
    a = y;
    for (u32 L : segments) {
        const u32 b = a + L;
        fan_triangle(t, {x1f, f32(b)}, centre, {x1f, f32(a)}, &centre_slot, 1);
        a = b;
    }
}

const QNode& node_at(const QTree* t, u32 i) { return t->nodes[i - 1]; }

}  // namespace

u32 qtree_side(std::array<u32, 2> size) {
    const u32 m = std::max(size[0], size[1]);
    u32 s = 1;
    while (s < m) s *= 2;
    return s;
}

void qtree_insert(QTree* t, u32 x, u32 y) {
    const Water_Context* c = t->context;
    if (wet(c, height_at(c, x, y)) && wet(c, height_at(c, x + 1, y)) && wet(c, height_at(c, x + 1, y + 1)) &&
        wet(c, height_at(c, x, y + 1)))
        return;
    if (t->nodes.empty()) t->nodes.push_back(QNode{});
    u32 cur = 1, s = t->side, px = x, py = y;
    while (s >= 2) {
        s /= 2;
        const u32 qx = px / s, qy = py / s;
        i32 child = t->nodes[cur - 1].children[qy][qx];
        if (child == 0) {
            QNode n;
            n.parent = i32(cur);
            n.quadrant = {qx, qy};
            t->nodes.push_back(n);
            child = i32(t->nodes.size());
            t->nodes[cur - 1].children[qy][qx] = child;
        }
        cur = u32(child);
        px %= s;
        py %= s;
    }
}

void qnode_emit(QTree* t, u32 node, u32 parent, i32 qx, i32 qy, u32 x, u32 y, u32 size) {
    const Water_Context* c = t->context;
    // A region that holds no grid cell emits nothing (the tree may reach past the grid).
    if (u64(x) + 1 >= c->size[0] || u64(y) + 1 >= c->size[1]) return;
    if (size == 1) {
        emit_cell(t, x, y);
    } else if (node != 0) {
        const u32 s = size / 2;
        const QNode n = node_at(t, node);
        qnode_emit(t, u32(n.children[0][0]), node, 0, 0, x, y, s);
        qnode_emit(t, u32(n.children[0][1]), node, 1, 0, x + s, y, s);
        qnode_emit(t, u32(n.children[1][0]), node, 0, 1, x, y + s, s);
        qnode_emit(t, u32(n.children[1][1]), node, 1, 1, x + s, y + s, s);
    } else if (parent != 0) {
        emit_fan(t, parent, qx, qy, x, y, size);
    } else {
        // The whole grid under water: two triangles, corners private to this call.
        Water_Context* wc = t->context;
        const f32 x0 = f32(x), y0 = f32(y), x1 = f32(x + size), y1 = f32(y + size);
        u32 s00 = 0, s10 = 0, s11 = 0, s01 = 0;
        emit_vertex(wc, {x0, y0}, &s00);
        emit_vertex(wc, {x1, y0}, &s10);
        emit_vertex(wc, {x1, y1}, &s11);
        emit_vertex(wc, {x1, y1}, &s11);
        emit_vertex(wc, {x0, y1}, &s01);
        emit_vertex(wc, {x0, y0}, &s00);
    }
}

u32 qnode_child(const QTree* t, u32 n, i32 x, i32 y) {
    if (n == 0) return 0;
    if (x >= 0 && x <= 1 && y >= 0 && y <= 1) return u32(node_at(t, n).children[y][x]);
    // Outside the node: climb while the node lies on the side facing the wanted square, take the
    // sibling across, then descend mirrored.
    const bool horizontal = x < 0 || x > 1;
    const u32 facing = horizontal ? (x > 1 ? 1u : 0u) : (y > 1 ? 1u : 0u);
    std::vector<u32> stack;
    u32 cur = n;
    for (;;) {
        const QNode& cn = node_at(t, cur);
        const u32 q = horizontal ? cn.quadrant[0] : cn.quadrant[1];
        if (q != facing) break;
        if (cn.parent == 0) return 0;
        stack.push_back(horizontal ? cn.quadrant[1] : cn.quadrant[0]);
        cur = u32(cn.parent);
    }
    const QNode& cn = node_at(t, cur);
    if (cn.parent == 0) return 0;
    const QNode& p = node_at(t, u32(cn.parent));
    const u32 other = 1 - facing;
    i32 sibling = horizontal ? p.children[cn.quadrant[1]][facing] : p.children[facing][cn.quadrant[0]];
    // facing = 1 means the square lies right of (below) n: the sibling is column (row) 1 of the parent.
    if (sibling == 0) return 0;
    cur = u32(sibling);
    while (!stack.empty()) {
        const u32 v = stack.back();
        stack.pop_back();
        const QNode& m = node_at(t, cur);
        const i32 next = horizontal ? m.children[v][other] : m.children[other][v];
        if (next == 0) return 0;
        cur = u32(next);
    }
    const QNode& m = node_at(t, cur);
    return u32(horizontal ? m.children[y][other] : m.children[other][x]);
}

void qnode_points_y(const QTree* t, u32 a, u32 r, u32 size, std::vector<u32>* out) {
    if (a == 0) {
        out->push_back(size);
        return;
    }
    const u32 half = size / 2;
    const i32 first = node_at(t, a).children[r][0], second = node_at(t, a).children[r][1];
    if (size != 2 && first != 0) qnode_points_y(t, u32(first), r, half, out);
    else out->push_back(half);
    if (size != 2 && second != 0) qnode_points_y(t, u32(second), r, half, out);
    else out->push_back(half);
}

void qnode_points_x(const QTree* t, u32 a, u32 r, u32 size, std::vector<u32>* out) {
    if (a == 0) {
        out->push_back(size);
        return;
    }
    const u32 half = size / 2;
    const i32 first = node_at(t, a).children[0][r], second = node_at(t, a).children[1][r];
    if (size != 2 && first != 0) qnode_points_x(t, u32(first), r, half, out);
    else out->push_back(half);
    if (size != 2 && second != 0) qnode_points_x(t, u32(second), r, half, out);
    else out->push_back(half);
}

void emit_vertex(Water_Context* c, std::array<f32, 2> point, u32* slot) {
    const f32 w = f32(c->size[0]), h = f32(c->size[1]);
    const f32 px = std::clamp(point[0], 0.0f, w - 1), py = std::clamp(point[1], 0.0f, h - 1);
    FBX_Mesh_Builder* b = c->builder;
    if (*slot == 0) {
        *slot = u32(b->positions.count) + 1;
        b->positions.push({-(px - c->half_size[0]) * c->scale[0], -(py - c->half_size[1]) * c->scale[1],
                           c->water_height * c->scale[2], 1});
        b->normals.push({0, 0, 1, 0});
        if (c->has_colors) b->colors.push({c->water_color[0], c->water_color[1], c->water_color[2], 1});
        b->uvs[0].push({1 - (px + 0.5f) / w, 1 - (py + 0.5f) / h});
    }
    b->indices.push(*slot - 1);
}

}  // namespace relvyn
