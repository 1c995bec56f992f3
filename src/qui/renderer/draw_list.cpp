/*
 * Builds the geometry of one frame in two fixed-size buffers: the primitive buffer takes records
 * of 32-bit words (shape fields, then a clip word), and the vertex buffer takes packed words that
 * each name a record, a corner and a primitive kind. Draw commands cut the vertex words into
 * consecutive ranges by z-index and texture, while the clip stack supplies the clip word that ends
 * each shape's record. A frame starts with `reset_draw_list`, goes through clip pushes and shape
 * writers in any mix, and ends with one `sort_draw_commands`, which copies the words into the
 * sorted buffer in final order. Writers check the room in both buffers before taking any, and
 * answer with an empty span when a shape does not fit.
 */
#include "qui/renderer/draw_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "qui/renderer/renderer.h"

namespace qui::renderer {

namespace {

constexpr usize buffer_alignment = 16;

// Stores the low byte first whatever the host's byte order, and needs no alignment of `dst`:
// 0x11223344 becomes the bytes 44 33 22 11. `get_word` is the exact inverse, so the two must
// change together.
void put_word(u8* dst, u32 w) {
    dst[0] = u8(w);
    dst[1] = u8(w >> 8);
    dst[2] = u8(w >> 16);
    dst[3] = u8(w >> 24);
}

u32 get_word(const u8* src) {
    return u32(src[0]) | (u32(src[1]) << 8) | (u32(src[2]) << 16) | (u32(src[3]) << 24);
}

// Keeps the float's bit pattern instead of converting its value, so 1.0f becomes 0x3F800000 and
// floats can sit beside integer fields in one array of words.
constexpr u32 fw(f32 v) { return std::bit_cast<u32>(v); }

// Both limits must hold, since a vertex word without its record, or the reverse, is useless. The
// sums are made in 64 bits, and a request that fills a buffer exactly still fits.
bool has_room(const Draw_List& dl, i64 words, i64 record_bytes) {
    return dl.vertex_len + words <= i64(dl.vertex_buffer.size()) &&
           dl.primitive_size + record_bytes <= i64(dl.primitive_buffer.size());
}

// Takes `bytes` (a multiple of 4) from the primitive buffer; returns the byte offset. The caller has
// checked the room.
i64 reserve_record(Draw_List& dl, i64 bytes) {
    i64 at = dl.primitive_size;
    dl.primitive_size += (bytes + 3) & ~i64(3);
    return at;
}

// Records are addressed in words, not bytes: byte 96 gives 24. The mask leaves the top eight bits
// clear for other data, so offsets stay unique only while the primitive buffer is at most 64 MiB
// (2^24 words).
u32 word_offset(i64 byte_offset) { return u32(byte_offset / 4) & 0xFFFFFFu; }

// Writes a record of `fields` followed by `clip` and the six words of its quad at `words`.
void write_quad(Draw_List& dl, Vertex* words, Prim_Kind kind, std::span<const u32> fields, u32 clip) {
    // The extra word is the clip word. A plain rect has five fields, so its record takes 24 bytes
    // and its clip word lies at byte 20.
    i64 bytes = i64(fields.size() + 1) * 4;
    i64 at = reserve_record(dl, bytes);
    u8* dst = dl.primitive_buffer.data() + at;
    for (usize i = 0; i < fields.size(); ++i) put_word(dst + 4 * i, fields[i]);
    put_word(dst + 4 * fields.size(), clip);
    u32 offset = word_offset(at);
    // All six words point at the same record and differ only in the corner, so the shape's data is
    // stored once for both triangles.
    for (int i = 0; i < 6; ++i) words[i] = make_vertex(offset, quad_corners[i], kind);
}

// `has` is needed because a zero-sized rect is a real clip that hides everything, while an empty
// stack, or an entry with no rect or offset 0, means no clip at all.
Clip_Rect top_rect_or_none(const Draw_List& dl, bool* has) {
    *has = false;
    if (dl.clip_rect_stack.empty()) return {};
    const Clip_Rect_Info& top = dl.clip_rect_stack.back();
    if (!top.rect || top.offset == 0) return {};
    *has = true;
    return read_clip_rect(top.rect);
}

// The rect of a push: pos and size, intersected with the stack top when asked and the top clips. There
// is no lower limit: a disjoint pair gives a negative width or height, which clips everything.
Clip_Rect push_rect(const Draw_List& dl, bool intersect, Vec2 pos, Vec2 size) {
    Clip_Rect r{pos[0], pos[1], size[0], size[1]};
    bool has = false;
    Clip_Rect top = intersect ? top_rect_or_none(dl, &has) : Clip_Rect{};
    if (has) {
        // The left and top edges come first because the width and height are measured from them.
        // With a top of {0, 0, 100, 100}, a push at x 80 of width 50 gives x 80 and width min(130,
        // 100) - 80 = 20; a push at x 120 gives width 100 - 120 = -20.
        r.x = std::max(pos[0], top.x);
        r.y = std::max(pos[1], top.y);
        r.w = std::min(pos[0] + size[0], top.x + top.w) - r.x;
        r.h = std::min(pos[1] + size[1], top.y + top.h) - r.y;
    }
    return r;
}

// A push that cannot write its record keeps the stack balanced with a copy of the top (or an entry
// that clips nothing when the stack is empty) and reports failure.
bool push_copy_of_top(Draw_List& dl) {
    // The top is copied to a local before the push, because growing the array may move the element
    // being copied.
    Clip_Rect_Info copy = dl.clip_rect_stack.empty() ? Clip_Rect_Info{} : dl.clip_rect_stack.back();
    array_push(dl.clip_rect_stack, copy);
    return false;
}

void* alloc_buffer(usize bytes, core::Allocator allocator) { return core::mem_alloc(bytes, buffer_alignment, allocator); }

}  // namespace

// ---- Lifetime ---------------------------------------------------------------------------------------

Draw_List* create_draw_list(core::Allocator allocator) {
    void* mem = core::mem_alloc(sizeof(Draw_List), alignof(Draw_List), allocator);
    if (!mem) return nullptr;
    Draw_List* dl = new (mem) Draw_List{};
    // Set before anything can fail, because `destroy_draw_list` takes the allocator from the list
    // itself.
    dl->allocator = allocator;
    void* vb = alloc_buffer(usize(vertex_buffer_words) * sizeof(Vertex), allocator);
    void* svb = alloc_buffer(usize(vertex_buffer_words) * sizeof(Vertex), allocator);
    void* pb = alloc_buffer(usize(primitive_buffer_bytes), allocator);
    // Each span is set only if its allocation worked. A failed one stays empty, so `has_room`
    // would see size 0 and the failure branch below can hand the half-built list to
    // `destroy_draw_list`.
    if (vb) dl->vertex_buffer = {static_cast<Vertex*>(vb), usize(vertex_buffer_words)};
    if (svb) dl->sorted_vertex_buffer = {static_cast<Vertex*>(svb), usize(vertex_buffer_words)};
    if (pb) dl->primitive_buffer = {static_cast<u8*>(pb), usize(primitive_buffer_bytes)};
    dl->commands.allocator = allocator;
    dl->clip_rect_stack.allocator = allocator;
    dl->temp_path.allocator = allocator;
    if (!vb || !svb || !pb || !array_reserve(dl->commands, 64) || !array_reserve(dl->clip_rect_stack, 1024) ||
        !array_reserve(dl->temp_path, 512)) {
        destroy_draw_list(dl);
        return nullptr;
    }
    return dl;
}

void destroy_draw_list(Draw_List* dl) {
    if (!dl) return;
    // Copied out first: the last free needs it after the destructor has ended the life of the list
    // that holds it.
    core::Allocator allocator = dl->allocator;
    core::mem_free(dl->vertex_buffer.data(), allocator);
    core::mem_free(dl->sorted_vertex_buffer.data(), allocator);
    core::mem_free(dl->primitive_buffer.data(), allocator);
    array_free(dl->commands);
    array_free(dl->clip_rect_stack);
    array_free(dl->temp_path);
    dl->~Draw_List();
    core::mem_free(dl, allocator);
}

// Starts a new frame in the same storage. Spans returned by writers and rect pointers held from
// clip entries then refer to space that the next draws overwrite.
void reset_draw_list(Draw_List& dl) {
    dl.vertex_len = 0;
    // Records start after the reserved bytes. Offset 0 is read as "no clip" by
    // `current_clip_word`, so a clip record must not land at the very start of the buffer.
    dl.primitive_size = reserved_primitive_bytes;
    array_clear(dl.commands);
    array_clear(dl.clip_rect_stack);
    // An empty command at z-index 0 with texture 0 is opened at once, because `add_vertex_quad`,
    // `add_polyline` and `add_vertex_records` write into the current command and draw nothing if
    // there is none.
    array_push(dl.commands, Draw_Command{0, 0, 0, 0});
}

// ---- Commands ---------------------------------------------------------------------------------------

void add_draw_command_on_change(Draw_List& dl, i32 z_index) {
    // Only the last command is compared, so going from z-index 0 to 5 and back to 0 makes three
    // commands; sorting brings the two at 0 together later.
    if (!dl.commands.empty() && dl.commands.back().z_index == z_index) return;
    // The new command starts where the words end now and resets the texture to 0. A textured quad
    // that follows opens another command at the same z-index and leaves this one empty, which the
    // sort skips.
    array_push(dl.commands, Draw_Command{z_index, u32(dl.vertex_len), 0, 0});
}

void add_draw_command_on_texture_change(Draw_List& dl, Texture_Id texture) {
    if (!dl.commands.empty() && dl.commands.back().texture == texture) return;
    // The z-index is carried over, so a change of texture does not move the following shapes to
    // another layer.
    i32 z = dl.commands.empty() ? 0 : dl.commands.back().z_index;
    array_push(dl.commands, Draw_Command{z, u32(dl.vertex_len), 0, texture});
}

// Orders the words by z-index and rewrites the commands so that their offsets refer to the sorted
// buffer. Run it once, after the last draw of the frame: a second call would apply the new offsets
// to the unsorted buffer, and later edits to a writer's span would not reach the sorted copy.
void sort_draw_commands(Draw_List& dl) {
    Dynamic_Array<Draw_Command>& cmds = dl.commands;
    if (!cmds.empty() && cmds.back().vertex_count == 0) array_pop(cmds);

    // The sorted list is scratch of the frame's temporary arena. Without it the commands are sorted in
    // place: the walk below writes output i only after reading input i or later, so it may share storage.
    Draw_Command* sorted = cmds.len > 0 ? static_cast<Draw_Command*>(core::mem_alloc(
                                              usize(cmds.len) * sizeof(Draw_Command), alignof(Draw_Command),
                                              core::context().temp_allocator))
                                        : nullptr;
    if (sorted) {
        std::memcpy(sorted, cmds.data, usize(cmds.len) * sizeof(Draw_Command));
    } else {
        sorted = cmds.data;
    }
    i64 n = cmds.len;
    // `std::sort` does not keep the order of equal elements, so the offset breaks ties and shapes
    // of one z-index stay in the order they were added. Two commands can share an offset only if
    // one of them is empty, and empty ones are skipped below.
    std::sort(sorted, sorted + n, [](const Draw_Command& a, const Draw_Command& b) {
        return a.z_index != b.z_index ? a.z_index < b.z_index : a.vertex_offset < b.vertex_offset;
    });

    i64 out = 0;
    i64 running = 0;
    const i64 dst_len = i64(dl.sorted_vertex_buffer.size());
    const i64 src_len = i64(dl.vertex_buffer.size());
    for (i64 i = 0; i < n; ++i) {
        // Taken by value: when the commands are sorted in place, `cmds[out++]` may overwrite this
        // very element.
        const Draw_Command c = sorted[i];
        if (c.vertex_count == 0) continue;
        // The signed limits keep the copy inside both buffers. A limit can come out negative, so
        // `copy` is tested before it is cast to an unsigned size, where it would become huge.
        i64 copy = std::min<i64>(c.vertex_count, dst_len - running);
        copy = std::min<i64>(copy, src_len - i64(c.vertex_offset));
        if (copy > 0) {
            std::memcpy(dl.sorted_vertex_buffer.data() + running, dl.vertex_buffer.data() + c.vertex_offset,
                        usize(copy) * sizeof(Vertex));
        }
        // Neighbours with the same texture merge even across z-indices, since their order is now
        // fixed by position. Six words each of (z 1, texture 0), (z 0, texture 0) and (z 0,
        // texture 3), added in that order, become three commands with textures 0, 3, 0 at offsets
        // 0, 6, 12; without the textured one, the other two would join into a single command of 12
        // words.
        if (out > 0 && cmds[out - 1].texture == c.texture) {
            cmds[out - 1].vertex_count += c.vertex_count;
        } else {
            cmds[out++] = Draw_Command{0, u32(running), c.vertex_count, c.texture};
        }
        running += c.vertex_count;
    }
    cmds.len = out;
}

// ---- Clip rects -------------------------------------------------------------------------------------

Clip_Rect read_clip_rect(const Clip_Rect* rect) {
    // The pointer leads to record bytes written by `put_word`, so the floats are put together from
    // bytes in the same order instead of being read through the struct.
    const u8* p = reinterpret_cast<const u8*>(rect);
    return Clip_Rect{std::bit_cast<f32>(get_word(p)), std::bit_cast<f32>(get_word(p + 4)),
                     std::bit_cast<f32>(get_word(p + 8)), std::bit_cast<f32>(get_word(p + 12))};
}

u8 rounding_byte(f32 rounding) {
    // NaN and both infinities count as no rounding, and are caught before the cast, which has no
    // defined result for them.
    if (!std::isfinite(rounding) || rounding <= 0) return 0;
    if (rounding >= 1) return 255;
    // The fraction is cut off, not rounded: 0.5 gives 127, and 0.003 gives 0, which callers treat
    // as square.
    return u8(rounding * 255.0f);
}

// Gives the word stored at the end of each shape's record. Only the top entry counts, because a
// push that intersects has already folded the outer rect into its own; 0 means unclipped.
u32 current_clip_word(const Draw_List& dl) {
    if (dl.clip_rect_stack.empty()) return 0;
    const Clip_Rect_Info& top = dl.clip_rect_stack.back();
    return top.rect && top.offset != 0 ? top.offset : 0;
}

bool _internal_add_clip_rect(Renderer& renderer, Clip_Rect rect) {
    Draw_List& dl = *renderer.draw_list;
    if (!has_room(dl, 0, sizeof(Clip_Rect))) return push_copy_of_top(dl);
    if (dl.clip_rect_stack.len == dl.clip_rect_stack.cap &&
        !array_reserve(dl.clip_rect_stack, dl.clip_rect_stack.cap * 2 + 8))
        return false;
    i64 at = reserve_record(dl, sizeof(Clip_Rect));
    u8* dst = dl.primitive_buffer.data() + at;
    put_word(dst, fw(rect.x));
    put_word(dst + 4, fw(rect.y));
    put_word(dst + 8, fw(rect.w));
    put_word(dst + 12, fw(rect.h));
    // The entry keeps a pointer into the primitive buffer, for later intersections, and the word
    // offset that shapes store. Both hold until the next reset, because the buffer does not move
    // while the list lives.
    return array_push(dl.clip_rect_stack,
                      Clip_Rect_Info{reinterpret_cast<Clip_Rect*>(dst), word_offset(at), 0, Rounded_Corners{}});
}

// Without `intersect` the new rect replaces the outer clip until it is popped, so shapes may then
// reach outside the enclosing rect.
bool push_draw_clip_rect(Renderer& renderer, bool intersect, Vec2 pos, Vec2 size) {
    return _internal_add_clip_rect(renderer, push_rect(*renderer.draw_list, intersect, pos, size));
}

bool _internal_add_clip_rect_rounded(Renderer& renderer, Rounded_Corners corners, bool intersect, Vec2 pos,
                                     Vec2 size, f32 rounding) {
    Draw_List& dl = *renderer.draw_list;
    Clip_Rect rect = push_rect(dl, intersect, pos, size);
    u8 byte = rounding_byte(rounding);
    // A rounding too small to give a nonzero byte also ends here, which saves the fifth word and
    // keeps `clip_rounded_bit` off the offset. Intersecting uses only the edges of the outer rect,
    // not its rounding.
    if (corners.empty() || byte == 0) return _internal_add_clip_rect(renderer, rect);

    constexpr i64 bytes = 20;  // x, y, w, h, rounding word
    if (!has_room(dl, 0, bytes)) return push_copy_of_top(dl);
    if (dl.clip_rect_stack.len == dl.clip_rect_stack.cap &&
        !array_reserve(dl.clip_rect_stack, dl.clip_rect_stack.cap * 2 + 8))
        return false;
    i64 at = reserve_record(dl, bytes);
    u8* dst = dl.primitive_buffer.data() + at;
    put_word(dst, fw(rect.x));
    put_word(dst + 4, fw(rect.y));
    put_word(dst + 8, fw(rect.w));
    put_word(dst + 12, fw(rect.h));
    // The rounding takes the low byte and the corner bits start at bit 8: rounding 0.5 with corner
    // bits 3 gives 127 + 768 = 895.
    put_word(dst + 16, u32(byte) | (u32(corners.bits) << 8));
    // The bit added to the offset marks a record that has the fifth word. Shapes copy the whole
    // value as their clip word, so the mark travels with it.
    return array_push(dl.clip_rect_stack, Clip_Rect_Info{reinterpret_cast<Clip_Rect*>(dst),
                                                         word_offset(at) | clip_rounded_bit, byte, corners});
}

// Only the stack entry goes. The clip record stays in the primitive buffer, because shapes already
// written refer to it by offset; its space comes back at the next reset.
void pop_draw_clip_rect(Renderer& renderer) { array_pop(renderer.draw_list->clip_rect_stack); }

// ---- Writers ----------------------------------------------------------------------------------------

std::span<Vertex> record_quad(Renderer& renderer, Prim_Kind kind, Texture_Id texture, std::span<const u32> fields) {
    Draw_List& dl = *renderer.draw_list;
    // This comes before the room check, so a quad that does not fit can leave an empty command
    // behind, which sorting drops.
    add_draw_command_on_texture_change(dl, texture);
    // No command of this texture (the command list could not grow): drawing would sample another one.
    if (dl.commands.empty() || dl.commands.back().texture != texture) return {};
    // Both buffers are checked before anything is reserved, so no word points at an unwritten record.
    if (!has_room(dl, 6, i64(fields.size() + 1) * 4)) return {};
    Vertex* words = dl.vertex_buffer.data() + dl.vertex_len;
    // The command's count and the buffer's length grow by the same amount, which keeps the
    // commands' ranges gapless and free of overlap. Every writer has to keep the two in step.
    dl.commands.back().vertex_count += 6;
    dl.vertex_len += 6;
    write_quad(dl, words, kind, fields, current_clip_word(dl));
    return {words, 6};
}

std::span<Vertex> add_rect(Renderer& renderer, Color color, Vec2 pos, Vec2 size) {
    const u32 f[] = {fw(pos[0]), fw(pos[1]), fw(size[0]), fw(size[1]), pack_color(color)};
    // Texture 0 is asked for by each untextured quad, so switching between plain and textured
    // rects opens a new command at every switch.
    return record_quad(renderer, Prim_Kind::Rect, 0, f);
}

std::span<Vertex> add_rect_textured(Renderer& renderer, Texture_Id texture, Color color, Vec2 pos, Vec2 size,
                                    Vec2 uv0, Vec2 uv1) {
    // The texture id goes into the record as well as the command, since a back end may choose
    // textures by reading the records, as `qri_draw_runs` does.
    const u32 f[] = {fw(pos[0]), fw(pos[1]), fw(size[0]), fw(size[1]), fw(uv0[0]),
                     fw(uv0[1]), fw(uv1[0]), fw(uv1[1]),  pack_color(color), texture};
    return record_quad(renderer, Prim_Kind::Rect_Textured, texture, f);
}

std::span<Vertex> add_rect_rounded(Renderer& renderer, Color color, Rounded_Corners corners, Vec2 pos, Vec2 size,
                                   f32 rounding) {
    // Written as a negated comparison so that NaN also falls back to the plain rect.
    if (!(rounding > 0) || corners.empty()) return add_rect(renderer, color, pos, size);
    const u32 f[] = {fw(pos[0]), fw(pos[1]), fw(size[0]), fw(size[1]), pack_color(color),
                     u32(rounding_byte(rounding)) | (u32(corners.bits) << 8)};
    return record_quad(renderer, Prim_Kind::Rect_Rounded, 0, f);
}

std::span<Vertex> add_rect_rounded_outline(Renderer& renderer, Color color, Rounded_Corners corners, Vec2 pos,
                                           Vec2 size, f32 rounding, f32 thickness) {
    if (thickness <= 0) return {};
    // The thickness is held between 0 and the longer side: an outline of 300 on a 200 by 50 rect
    // becomes 200.
    f32 longer = std::max(size[0], size[1]);
    f32 t = std::max(0.0f, std::min(thickness, longer));
    // Without rounding or corners the outline is square (rounding byte 0).
    u8 byte = (!(rounding > 0) || corners.empty()) ? 0 : rounding_byte(rounding);
    const u32 f[] = {fw(pos[0]), fw(pos[1]), fw(size[0]), fw(size[1]), pack_color(color), fw(t),
                     u32(byte) | (u32(corners.bits) << 8)};
    return record_quad(renderer, Prim_Kind::Rect_Rounded_Outline, 0, f);
}

std::span<Vertex> add_line(Renderer& renderer, Color color, Vec2 p0, Vec2 p1, f32 thickness) {
    if (thickness <= 0) return {};
    f32 dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    // The squared length is compared, so lines shorter than half a unit are dropped: a step of
    // (0.3, 0.3) gives 0.18 and is skipped, while (0.5, 0) gives exactly 0.25 and is drawn.
    if (dx * dx + dy * dy < 0.25f) return {};
    const u32 f[] = {fw(p0[0]), fw(p0[1]), fw(p1[0]), fw(p1[1]), fw(thickness), pack_color(color)};
    return record_quad(renderer, Prim_Kind::Line_AA, 0, f);
}

// Unlike `add_line`, passes thickness and length on unchecked, so a zero-length or zero-width line
// still takes a quad.
std::span<Vertex> add_dashed_line(Renderer& renderer, Color color, Vec2 p0, Vec2 p1, f32 thickness, f32 dash,
                                  f32 gap) {
    const u32 f[] = {fw(p0[0]),      fw(p0[1]), fw(p1[0]), fw(p1[1]), fw(thickness),
                     fw(dash),       fw(gap),   pack_color(color)};
    return record_quad(renderer, Prim_Kind::Dashed_Line, 0, f);
}

// Gives each corner its own record, because position and colour differ per corner, where the other
// quads share one. The words join the current command without a change of texture.
std::span<Vertex> add_vertex_quad(Renderer& renderer, const std::array<Vec2, 4>& positions,
                                  const std::array<Color, 4>& colors) {
    Draw_List& dl = *renderer.draw_list;
    if (dl.commands.empty()) return {};
    // Words and the four records are both checked before anything is reserved.
    if (!has_room(dl, 6, 4 * i64(sizeof(Prim_Vertex)))) return {};
    Vertex* words = dl.vertex_buffer.data() + dl.vertex_len;
    dl.commands.back().vertex_count += 6;
    dl.vertex_len += 6;
    const u32 clip = current_clip_word(dl);
    u32 offsets[4];
    for (usize i = 0; i < 4; ++i) {
        const i64 at = reserve_record(dl, sizeof(Prim_Vertex));
        u8* dst = dl.primitive_buffer.data() + at;
        put_word(dst, fw(positions[i][0]));
        put_word(dst + 4, fw(positions[i][1]));
        put_word(dst + 8, pack_color(colors[i]));
        put_word(dst + 12, clip);
        offsets[i] = word_offset(at);
    }
    // The corner number picks the record here, so the corner field of the word itself is 0.
    // Entries of `quad_corners` must stay below 4, the number of records just written.
    for (int i = 0; i < 6; ++i) words[i] = make_vertex(offsets[quad_corners[i]], 0, Prim_Kind::Vertex);
    return {words, 6};
}

std::span<Vertex> add_polyline(Renderer& renderer, std::span<const Vec2> points, Color color, f32 thickness) {
    Draw_List& dl = *renderer.draw_list;
    if (points.size() < 2 || dl.commands.empty()) return {};
    const i64 segments = i64(points.size()) - 1;
    // Limits the count before it is multiplied by 6, so the product cannot overflow and later fits
    // the 32-bit command count.
    if (segments > i64(dl.vertex_buffer.size()) / 6) return {};
    const i64 words_needed = 6 * segments;
    // All segments or none: words and records are both checked before anything is reserved.
    if (!has_room(dl, words_needed, segments * i64(sizeof(Prim_Line_AA)))) return {};
    Vertex* words = dl.vertex_buffer.data() + dl.vertex_len;
    dl.commands.back().vertex_count += u32(words_needed);
    dl.vertex_len += words_needed;
    const u32 clip = current_clip_word(dl);
    const u32 c = pack_color(color);
    for (i64 i = 0; i < segments; ++i) {
        const Vec2& a = points[usize(i)];
        const Vec2& b = points[usize(i) + 1];
        // The six fields and the clip word make 28 bytes in `write_quad`, while the room check
        // above counted `sizeof(Prim_Line_AA)`; the two must stay equal. Short segments are kept,
        // unlike in `add_line`, so the result has exactly 6 words per segment: 4 points give 18.
        const u32 f[] = {fw(a[0]), fw(a[1]), fw(b[0]), fw(b[1]), fw(thickness), c};
        write_quad(dl, words + 6 * i, Prim_Kind::Line_AA, f, clip);
    }
    return {words, usize(words_needed)};
}

// Samples the cubic at 33 evenly spaced values of t and draws the 32 segments between them, 192
// words, or none if they do not fit. The points go through the list's shared `temp_path`, which is
// overwritten by each call.
std::span<Vertex> add_bezier_curve(Renderer& renderer, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Color color,
                                   f32 thickness) {
    Draw_List& dl = *renderer.draw_list;
    array_clear(dl.temp_path);
    for (int i = 0; i <= 32; ++i) {
        const f32 t = f32(i) / 32.0f;
        const f32 u = 1.0f - t;
        // The Bernstein weights add up to 1: at t = 0.5 they are 0.125, 0.375, 0.375, 0.125. At t
        // = 0 and t = 1 a single weight is 1 and the others 0, so the curve meets its end points
        // exactly.
        const f32 w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
        const Vec2 p = {w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0],
                        w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1]};
        if (!array_push(dl.temp_path, p)) return {};
    }
    return add_polyline(renderer, std::span<const Vec2>(dl.temp_path.data, usize(dl.temp_path.len)), color,
                        thickness);
}

// Writes records of a caller-chosen layout and any number of words, each given as a pair of record
// index and corner. The clip word is added here, so `fields` must not contain it, and the current
// command's texture is left as it is.
std::span<Vertex> add_vertex_records(Renderer& renderer, Prim_Kind kind, std::span<const u32> fields,
                                     usize fields_per_record, std::span<const std::array<u32, 2>> words) {
    Draw_List& dl = *renderer.draw_list;
    if (dl.commands.empty() || fields_per_record == 0 || fields.size() % fields_per_record != 0) return {};
    const usize records = fields.size() / fields_per_record;
    // Every index is checked before space is taken, so a bad one rejects the whole call and leaves
    // the list unchanged.
    for (const auto& w : words)
        if (w[0] >= records) return {};
    const i64 record_bytes = i64(fields_per_record + 1) * 4;
    if (!has_room(dl, i64(words.size()), i64(records) * record_bytes)) return {};
    const u32 clip = current_clip_word(dl);
    // One block for all records keeps them evenly spaced, so an index turns into an offset by
    // multiplication. With three fields a record takes 16 bytes; if the block starts at byte 64,
    // the pair {2, 1} points at byte 96, word offset 24.
    const i64 first = reserve_record(dl, i64(records) * record_bytes);
    u8* dst = dl.primitive_buffer.data() + first;
    for (usize r = 0; r < records; ++r) {
        for (usize i = 0; i < fields_per_record; ++i) put_word(dst, fields[r * fields_per_record + i]), dst += 4;
        put_word(dst, clip);
        dst += 4;
    }
    Vertex* out = dl.vertex_buffer.data() + dl.vertex_len;
    for (usize i = 0; i < words.size(); ++i)
        out[i] = make_vertex(word_offset(first + i64(words[i][0]) * record_bytes), words[i][1], kind);
    dl.vertex_len += i64(words.size());
    dl.commands.back().vertex_count += u32(words.size());
    return {out, words.size()};
}

std::span<Vertex> add_color_swatch(Renderer& renderer, Color color, std::array<Color, 2> checker, Vec2 pos,
                                   Vec2 size, f32 cell, Vec2 offset) {
    Draw_List& dl = *renderer.draw_list;
    if (color.a == 255) return add_rect(renderer, color, pos, size);

    // Remembering the start is enough to return all quads as one span, because each `add_rect`
    // appends directly after the one before.
    const i64 start = dl.vertex_len;
    // The first checker colour fills the whole area, so only every second cell has to be drawn on
    // top of it.
    if (add_rect(renderer, checker[0], pos, size).empty()) return {};
    const f32 right = pos[0] + size[0], bottom = pos[1] + size[1];
    // A cell that is not a positive size (or too small to move a coordinate) would never reach the far
    // edge: only the first colour is drawn then.
    if (cell > 0) {
        int row = 0;
        for (f32 y = pos[1] + offset[1]; y < bottom; ++row) {
            const f32 y0 = std::max(y, pos[1]), y1 = std::min(y + cell, bottom);
            // Odd rows start one cell further right, which makes the checker pattern: with cell 8
            // and no offset, row 0 has cells at 0, 16, 32 and row 1 at 8, 24.
            for (f32 x = pos[0] + offset[0] + f32(row % 2) * cell; x < right;) {
                // Cells are cut to the swatch: in a width of 20, the cell at 16 is 4 wide, and
                // with offset -4 the first cell of size 8 shows only its right half. A cell wholly
                // outside ends up with no width or height and is skipped, while a full buffer ends
                // the loops with the quads drawn so far.
                const f32 x0 = std::max(x, pos[0]), x1 = std::min(x + cell, right);
                if (x1 > x0 && y1 > y0 && add_rect(renderer, checker[1], {x0, y0}, {x1 - x0, y1 - y0}).empty())
                    return {dl.vertex_buffer.data() + start, usize(dl.vertex_len - start)};
                const f32 next = x + 2 * cell;
                // Stops when the step is lost in float precision: at x = 1e8 neighbouring floats
                // are 8 apart, so adding 2 leaves x unchanged and the loop would not end.
                if (!(next > x)) break;
                x = next;
            }
            const f32 next = y + cell;
            if (!(next > y)) break;
            y = next;
        }
    }
    return {dl.vertex_buffer.data() + start, usize(dl.vertex_len - start)};
}

}  // namespace qui::renderer
