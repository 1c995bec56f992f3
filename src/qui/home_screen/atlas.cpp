// The thumbnail atlas's packing tree and flipbook frame selection.
#include "qui/home_screen/atlas.h"

#include <algorithm>
#include <cmath>

namespace qui::home_screen {

Atlas_Node* atlas_node_allocate(Atlas_Node* node, i32 w, i32 h) {
    if (node->left || node->right) {
        if (node->left)
            if (Atlas_Node* found = atlas_node_allocate(node->left, w, h)) return found;
        return node->right ? atlas_node_allocate(node->right, w, h) : nullptr;
    }
    if (w > node->w || h > node->h) return nullptr;
    const i32 dw = node->w - w;
    const i32 dh = node->h - h;
    auto* left = new Atlas_Node;
    auto* right = new Atlas_Node;
    if (dw > dh) {
        *left = {nullptr, nullptr, node->x, node->y + h, w, dh};
        *right = {nullptr, nullptr, node->x + w, node->y, dw, node->h};
    } else {
        *left = {nullptr, nullptr, node->x + w, node->y, dw, h};
        *right = {nullptr, nullptr, node->x, node->y + h, node->w, dh};
    }
    node->left = left;
    node->right = right;
    node->w = w;
    node->h = h;
    return node;
}

void node_destroy(Atlas_Node* node) {
    for (Atlas_Node* child : {node->left, node->right}) {
        if (!child) continue;
        node_destroy(child);
        delete child;
    }
}

void atlas_empty(Atlas_Node* root, i32 width, i32 height) {
    node_destroy(root);
    *root = {nullptr, nullptr, 0, 0, width, height};
}

Flipbook_Frame flipbook_frame(i64 sheet_w, i64 sheet_h, i64 columns, i64 rows, i64 frame_count, i64 index) {
    columns = std::max<i64>(columns, 1);
    rows = std::max<i64>(rows, 1);
    Flipbook_Frame f;
    f.w = i32(sheet_w / columns);
    f.h = i32(sheet_h / rows);
    const i64 frames = std::min(columns * rows, frame_count);
    if (frames >= 2) {
        f.row = i32(index) / i32(columns);
        f.column = i32(index) % i32(columns);
    }
    f.offset[0] = f32(f.column) * f32(f.w) / f32(std::max<i64>(sheet_w, 1));
    f.offset[1] = f32(f.row) * f32(f.h) / f32(std::max<i64>(sheet_h, 1));
    return f;
}

u8 tint_alpha(f64 opacity) {
    if (!(opacity > 0)) return 0;
    return u8(std::min(255.0, std::trunc(opacity * 255.0)));
}

}  // namespace qui::home_screen
