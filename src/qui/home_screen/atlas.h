#pragma once
// The packing tree of the home screen's thumbnail atlas: one 4,096 x 4,096 texture into which every
// drawn flipbook frame is copied each frame, in cells claimed from a binary tree of free rectangles that
// is emptied at the start of every home-screen frame. Also the frame selection of a flipbook sheet.
#include <array>
#include <source_location>
#include <string_view>

#include "core/types.h"
#include "qui/renderer/image.h"

namespace qri {
struct Context;
struct Target;
struct Technique_Program;
}  // namespace qri
namespace qui {
struct Context;
}
namespace qui::thumbnail {
struct Thumbnail;
}

namespace qui::home_screen {

inline constexpr i32 ATLAS_SIZE = 4096;

// One rectangle of the packing tree. Without children it is free space; with children it is a claimed
// cell (its own rectangle) whose two children cover the rest of the rectangle it had. Children come in
// pairs and are owned by their parent.
struct Atlas_Node {
    Atlas_Node* left = nullptr;
    Atlas_Node* right = nullptr;
    i32 x = 0;
    i32 y = 0;
    i32 w = 0;
    i32 h = 0;
};

// The thumbnail atlas: a 4,096 x 4,096 RGBA texture of the UI renderer, a render target whose only
// colour attachment it is (made only on the render-interface back end), the blit program that copies a
// flipbook frame into a cell ("blit_subtarget", configuration "FOR_MAIN"; none when missing) and the
// packing tree of this frame's cells.
struct Atlas {
    Context* ui = nullptr;
    renderer::Texture texture = nullptr;
    qri::Context* qri_ctx = nullptr;
    qri::Technique_Program* program = nullptr;
    qri::Target* target = nullptr;
    i32 size[2] = {0, 0};
    Atlas_Node root;
};

// Creates the atlas's texture ("Thumbnail atlas", LINEAR, REPEAT, no initial pixels), looks up its blit
// program and makes the target over the texture. A texture the back end refuses leaves the atlas without
// texture and target; a missing technique or configuration is logged (level 40) and leaves no program.
void atlas_create(Atlas* atlas, Context* ui, i32 width = ATLAS_SIZE, i32 height = ATLAS_SIZE);
// Frees the packing tree, the texture (through the UI renderer) and the target (through the render
// interface), each only when it exists, and zeroes the record.
void atlas_destroy(Atlas* atlas);

// Copies frame `frame_index` of the thumbnail's sheet into a new cell of this frame's atlas (a draw of
// the blit program into the atlas target) and draws the cell at the destination (UI pixels) with white
// tinted by the opacity (0 to 1; alpha truncated). Draws nothing without a ready blit program, a target or
// the thumbnail's texture, when the frame is under one pixel or larger than the atlas, or when the atlas
// is full for this frame.
void atlas_insert(Atlas* atlas, std::array<i32, 2> position, std::array<i32, 2> size, const thumbnail::Thumbnail* thumbnail, i64 frame_index,
                  f64 opacity);

// The program of the technique's configuration (the first program; of a permutation, the one of no
// specialization flags), looked up under the render interface's hot-reload lock. A missing technique
// or configuration logs "Technique \"%v\" not found: %v" or "Configuration \"%v\" of technique \"%v\"
// not found: %v" with the caller's location at level 40 and gives none.
qri::Technique_Program* load_technique_config(qri::Context* qri_ctx, std::string_view technique,
                                              std::string_view configuration,
                                              const std::source_location& location = std::source_location::current());

// Finds and claims a free cell of exactly `w` x `h`, depth first, left before right; none when nothing
// fits (the tree is then unchanged). The free rectangle claimed gets two children: when its leftover
// width exceeds its leftover height, the space below the cell and the full-height strip to its right;
// otherwise (ties included) the space to the right of the cell and the full-width strip below. An exact
// fit still gets two children of zero width or height.
Atlas_Node* atlas_node_allocate(Atlas_Node* node, i32 w, i32 h);
// Frees the node's descendants, not the node; its links are left as they were.
void node_destroy(Atlas_Node* node);
// Frees the tree and makes the root one free rectangle of the given size at (0, 0).
void atlas_empty(Atlas_Node* root, i32 width, i32 height);

// Where one frame of a flipbook sheet lies: its size in pixels, its grid position and the offset of its
// top-left corner in the sheet's texture coordinates.
struct Flipbook_Frame {
    i32 w = 0;
    i32 h = 0;
    i32 column = 0;
    i32 row = 0;
    f32 offset[2] = {0, 0};
};

// The frame `index` of a sheet of `sheet_w` x `sheet_h` pixels holding `columns` x `rows` frames of
// which `frame_count` play. Columns and rows below 1 count as 1 (they are divided by); a sheet of fewer
// than two frames always gives frame 0; otherwise row = index / columns, column = index mod columns.
Flipbook_Frame flipbook_frame(i64 sheet_w, i64 sheet_h, i64 columns, i64 rows, i64 frame_count, i64 index);

// The tint alpha of an opacity in 0..1: opacity x 255 truncated (clamped to 0..255).
u8 tint_alpha(f64 opacity);

}  // namespace qui::home_screen
