// The resource inspector's texture viewer: the view's maths, the state's reset, the view and its
// controls.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/format.h"
#include "qri/resource.h"
#include "qri/texture.h"
#include "qui/button.h"
#include "qui/debug_panel.h"
#include "qui/draw.h"
#include "qui/dropdown_enum.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/renderer/backend.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/renderer.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/ui/windows/resource_inspector.h"

namespace relvyn {

// An unknown value is treated as Med.
std::array<qui::Color, 2> background_colors(Background background) {
    switch (background) {
    case Background::Low: return {{{20, 20, 20, 255}, {0, 0, 0, 255}}};
    case Background::Hi: return {{{255, 255, 255, 255}, {230, 230, 230, 255}}};
    case Background::Med:
    default: return {{{204, 204, 204, 255}, {128, 128, 128, 255}}};
    }
}

// Passed to get_state_object_by_id as the finalizer, which hands the state over as an untyped
// pointer; a null object is ignored.
void inspector_release_proc(qui::Context*, void* object) {
    if (auto* state = static_cast<Texture_Viewer_State*>(object)) qrf::inspector_fini(&state->inspector);
}

f64 texture_viewer_slice_max(const qri::Texture& texture, Axis axis) {
    // The axis doubles as the index into the extents, capped at 2 so that an odd value cannot read
    // past the third one.
    const u32 extent = texture.extent[std::min<usize>(usize(axis), 2)];
    // An extent of 64 allows slices 0 to 63. The test also keeps an extent of 0 from wrapping
    // around in the unsigned subtraction.
    return extent > 1 ? f64(extent - 1) : 0.0;
}

// Must run before the first zoom or transform of a new state, whose zoom starts at 0 and would
// scale the image to nothing.
void texture_viewer_reset(Texture_Viewer_State& s, const qri::Texture& texture) {
    s.flip = {false, texture.usage == qri::Texture_Usage::ATTACHMENT};
    s.ranges = {{{0, 1}, {0, 1}, {0, 1}}};
    s.channels = {0, 1, 2, 3};
    s.zoom = 1;
    s.pan = {0, 0, 0};
    s.level = 0;
    // The kept index must lie within the new texture: one from a deeper texture would sample outside.
    s.slice_index = std::clamp(s.slice_index, 0.0, texture_viewer_slice_max(texture, s.slice_axis));
}

// Returns scale factors of at most 1. A 200 by 100 texture in a square view has aspect 2 against
// 1, so the result is {1, 0.5}: full width and half height, with the rest of the view left to the
// checkerboard.
std::array<f32, 2> texture_viewer_fit(f64 texture_w, f64 texture_h, f64 view_w, f64 view_h) {
    const f64 ta = std::max(texture_w, 1.0) / std::max(texture_h, 1.0);
    const f64 va = std::max(view_w, 1.0) / std::max(view_h, 1.0);
    std::array<f32, 2> fit{1, 1};
    if (va > ta) fit[0] = f32(ta / va);
    else fit[1] = f32(va / ta);
    return fit;
}

std::array<f32, 2> texture_viewer_mouse_clip(std::array<i32, 2> mouse, qui::Rect view) {
    const f64 w = std::max(view.w, 1), h = std::max(view.h, 1);
    // The added 0.5 aims at the pixel's centre. In a view 100 wide, the pixels 0 and 99 map to
    // -0.99 and 0.99, symmetric about the middle.
    return {f32((f64(mouse[0] - view.x) + 0.5) / w * 2 - 1), f32((f64(mouse[1] - view.y) + 0.5) / h * 2 - 1)};
}

void texture_viewer_zoom(Texture_Viewer_State& s, std::array<f32, 2> fit, std::array<f32, 2> m, f64 scroll_y) {
    const f32 fx = s.flip[0] ? -1.0f : 1.0f, fy = s.flip[1] ? -1.0f : 1.0f;
    // The same signed scale that texture_viewer_transform uses. The two have to agree, or the
    // point under the pointer would drift while zooming.
    const std::array<f32, 2> old{s.zoom * fit[0] * fx, s.zoom * fit[1] * fy};
    // Each 300 units of scroll change the zoom by its present value: from zoom 1, a scroll of 300
    // gives 2 and one of -150 gives 0.5.
    f32 zoom = f32(f64(s.zoom) * (1 + scroll_y / 300));
    // A fast wheel gave 0 or a negative zoom, and the next zoom divided by it: kept finite and positive.
    if (!std::isfinite(zoom)) zoom = s.zoom;
    // The pan below is computed from the clamped zoom. At the upper limit a further zoom in gives
    // a ratio of 1 and leaves the pan unchanged.
    s.zoom = std::clamp(zoom, TEXTURE_VIEWER_MIN_ZOOM, TEXTURE_VIEWER_MAX_ZOOM);
    const std::array<f32, 2> next{s.zoom * fit[0] * fx, s.zoom * fit[1] * fy};
    // Solves scale * p + pan = m for the new scale with the same p. Going from zoom 1 to 2 with
    // pan 0 and the pointer at 0.5 gives (0 - 0.5) * 2 + 0.5 = -0.5, and the point 0.5 still lands
    // on 0.5. The flip signs cancel in the ratio, and a scale of 0 is skipped as it cannot be
    // divided by.
    for (usize i = 0; i < 2; ++i)
        if (old[i] != 0) s.pan[i] = (s.pan[i] - m[i]) * (next[i] / old[i]) + m[i];
}

// A flip is a negative scale, which mirrors the image about its own centre. The pan is added after
// the scale, so dragging moves the image the same way whether it is flipped or not.
std::array<f32, 16> texture_viewer_transform(const Texture_Viewer_State& s, std::array<f32, 2> fit) {
    const f32 fx = s.flip[0] ? -1.0f : 1.0f, fy = s.flip[1] ? -1.0f : 1.0f;
    return {s.zoom * fit[0] * fx, 0, 0, 0,  //
            0, s.zoom * fit[1] * fy, 0, 0,  //
            0, 0, 1, 0,                     //
            s.pan[0], s.pan[1], s.pan[2], 1};
}

// Level and slice index are f64 because the number drags edit them; the fraction is dropped here,
// so 2.9 still shows level 2.
std::array<i32, 3> texture_viewer_slice(const Texture_Viewer_State& s, const qri::Texture& texture) {
    const i32 level = i32(std::trunc(s.level));
    switch (texture.kind) {
    case qri::Texture_Kind::TEXTURE_3D: return {i32(std::trunc(s.slice_index)), i32(s.slice_axis), level};
    case qri::Texture_Kind::TEXTURE_CM: return {i32(s.cube_face), 0, level};
    default: return {0, 0, level};
    }
}

// A view 800 pixels high gets cells of 25 pixels.
f32 texture_viewer_cell(i32 view_h) { return std::max(f32(view_h) / 32.0f, 1.0f); }

// Relies on the order of the enum: values up to 6 have four channels, 7 to 13 two and 14 to 20
// one. A format inserted among them shifts these limits, so both places have to change together.
i64 texture_format_channels(qri::Texture_Format format) {
    const i64 f = i64(format);
    if (f <= 6) return 4;
    if (f <= 13) return 2;
    if (f <= 20) return 1;
    return format == qri::Texture_Format::D24_S8 ? 2 : 1;
}

namespace {

// The index is the channel number that Texture_Viewer_State::channels stores, so the order must
// stay R, G, B, A.
constexpr std::string_view CHANNEL_NAMES[] = {"R", "G", "B", "A"};

const qui::Widget_Opts OPTION_BUTTON{qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::No_Round_Corners,
                                     qui::Widget_Opt::Hand_Cursor};

// An option button; the selected one in the bold font on Accent.
bool option_button(qui::Context& ctx, std::string_view label, bool selected) {
    // `selected` is a copy taken by the caller before the click, so the push here and the pop
    // below agree even if the click changes the choice.
    if (selected) {
        qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
        qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Accent));
    }
    const bool clicked = qui::button(ctx, label, {}, OPTION_BUTTON).has(qui::Widget_Result::Click);
    if (selected) {
        qui::pop_color(ctx);
        qui::pop_font(ctx);
    }
    return clicked;
}

void row_label(qui::Context& ctx, std::string_view text) {
    const qui::Rect r = qui::layout_next(ctx);
    qui::draw_label(ctx, r, text, ctx.style.color(qui::Color_Id::Text), qui::Font_Id::Font);
}

// Called after the texture has been rendered, so a change made here shows in the next frame.
// `value` and `memory` are for the details panel alone.
void controls(qui::Context& ctx, Texture_Viewer_State& s, const qri::Texture& texture, std::array<f32, 4> value,
              u64 memory) {
    using qui::Unit;
    // Background.
    qui::layout_row(ctx, {Unit(80), Unit(0)}, {}, true);
    row_label(ctx, "Background");
    // Each layout_split in this function is closed by a pop_clip_rect after its widgets.
    qui::layout_split(ctx, 3);
    for (Background b : {Background::Low, Background::Med, Background::Hi})
        if (option_button(ctx, core::enum_to_string(core::type_of<Background>(), i64(b)), s.background == b))
            s.background = b;
    qui::pop_clip_rect(ctx);

    // The channel matrix: per source channel the output channel it shows in.
    qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Background3));
    qui::push_size(ctx, qui::Size_Id::Spacing_X, Unit(1));
    const i64 present = texture_format_channels(texture.format);
    for (i64 source = 0; source < 4; ++source) {
        // The first three rows get a narrow gap below them and the last keeps the normal spacing.
        // The same condition guards the pop at the end of the row.
        if (source < 3) qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(1));
        // The four rows repeat the labels R, G, B and A, so each row needs its own id scope to
        // keep its buttons apart.
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &source, sizeof source));
        qui::layout_row(ctx, {Unit(80), Unit(25), Unit(25), Unit(25), Unit(25)}, {}, true);
        row_label(ctx, CHANNEL_NAMES[source]);
        for (i64 out = 0; out < 4; ++out) {
            const bool selected = s.channels[usize(source)] == out;
            // Clicking the selected output stores -1, which hides the source channel. Nothing
            // keeps two source channels from naming the same output.
            if (option_button(ctx, CHANNEL_NAMES[out], selected)) s.channels[usize(source)] = selected ? -1 : out;
            // Rows for channels the format lacks are dimmed by drawing the background colour over
            // each button: with a one-channel format, the rows G, B and A. The buttons beneath are
            // drawn first and still take clicks.
            if (source >= present) {
                qui::Color veil = ctx.style.color(qui::Color_Id::Background);
                veil.a = u8(f64(veil.a) * 0.9);
                qui::draw_rect(ctx, ctx.last_rect, veil);
            }
        }
        qui::pop_id(ctx);
        if (source < 3) qui::pop_size(ctx);
    }
    qui::pop_size(ctx);
    qui::pop_color(ctx);

    // Flip.
    qui::layout_row(ctx, {Unit(80), Unit(50)}, {}, true);
    row_label(ctx, "Flip");
    qui::layout_split(ctx, 2);
    if (option_button(ctx, "X", s.flip[0])) s.flip[0] = !s.flip[0];
    if (option_button(ctx, "Y", s.flip[1])) s.flip[1] = !s.flip[1];
    qui::pop_clip_rect(ctx);

    // Level, slice or face.
    if (texture.level_count >= 2) {
        qui::layout_row(ctx, {Unit(80), Unit(0)}, {}, true);
        row_label(ctx, "Mip Level");
        // The last index is one less than the count, so 10 levels give 0 to 9. With a single level
        // the control is left out and the level keeps the 0 set by the reset.
        qui::number_drag(ctx, "level", &s.level, "", 0, f64(texture.level_count - 1), 1, "%.0f",
                         qui::Widget_Opt::No_Round_Corners);
    }
    if (texture.kind == qri::Texture_Kind::TEXTURE_3D) {
        qui::layout_row(ctx, {Unit(80), Unit(0)}, {}, true);
        row_label(ctx, "Slice");
        qui::layout_split(ctx, 2);
        qui::push_id(ctx, "slice");
        qui::dropdown_enum(ctx, "slice_axis", &s.slice_axis);
        qui::pop_id(ctx);
        // The upper bound is taken from the axis as the dropdown above has just left it, so a new
        // axis brings its own limit in the same frame.
        qui::number_drag(ctx, "slice_index", &s.slice_index, "", 0, texture_viewer_slice_max(texture, s.slice_axis), 1,
                         "%.0f", qui::Widget_Opt::No_Round_Corners);
        qui::pop_clip_rect(ctx);
    }
    if (texture.kind == qri::Texture_Kind::TEXTURE_CM) {
        qui::layout_row(ctx, {Unit(80), Unit(90)}, {}, true);
        row_label(ctx, "Cube Face");
        qui::dropdown_enum(ctx, "cube_face", &s.cube_face);
    }

    // Value ranges of R, G and B, then their reset.
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(1));
    for (usize c = 0; c < 3; ++c) {
        // The labels "#min" and "#max" occur once per channel; the channel name as id scope tells
        // them apart.
        qui::push_id(ctx, CHANNEL_NAMES[c]);
        qui::layout_row(ctx, {Unit(80), Unit(0)}, {}, true);
        row_label(ctx, fmt::format("{} Range", CHANNEL_NAMES[c]));
        qui::layout_split(ctx, 2);
        qui::number_drag(ctx, "#min", &s.ranges[c][0], "", 0, 1, 1, "%v", qui::Widget_Opt::No_Round_Corners);
        qui::number_drag(ctx, "#max", &s.ranges[c][1], "", 0, 1, 1, "%v", qui::Widget_Opt::No_Round_Corners);
        qui::pop_clip_rect(ctx);
        qui::pop_id(ctx);
    }
    qui::pop_size(ctx);
    qui::layout_row(ctx, {Unit(0), Unit(qui::Size_Id::Height)}, {}, true);
    // Consumes the stretching first cell, which puts the reset button at the right edge.
    qui::layout_next(ctx);
    if (qui::button(ctx, "##Reset", "reset",
                    {qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::No_Frame, qui::Widget_Opt::Hand_Cursor})
            .has(qui::Widget_Result::Click))
        s.ranges = {{{0, 1}, {0, 1}, {0, 1}}};

    // The details panel over the rest of the column.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    // Takes what is left of the column's height, so this row has to come after all the controls.
    const qui::Rect rest = qui::layout_next(ctx);
    const u64 panel_id = qui::get_id(ctx, "texture_details");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, rest, qui::Widget_Opt::No_Round_Corners);
    qui::draw_rect(ctx, rest, ctx.style.color(qui::Color_Id::Background2));
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(0));
    // Adds one line to the panel, a label cell 80 wide and the text beside it.
    const auto detail = [&](std::string_view label, const std::string& text) {
        qui::layout_row(ctx, {Unit(80), Unit(0)}, {}, true);
        row_label(ctx, label);
        qui::draw_label(ctx, qui::layout_next(ctx), text, ctx.style.color(qui::Color_Id::Text), qui::Font_Id::Font);
    };
    const u32* e = texture.extent;
    std::string dims;
    switch (texture.kind) {
    case qri::Texture_Kind::TEXTURE_1D: dims = fmt::format("{}", e[0]); break;
    case qri::Texture_Kind::TEXTURE_3D: dims = fmt::format("{} x {} x {}", e[0], e[1], e[2]); break;
    // Covers cube maps too, which are given by the width and height of a face.
    default: dims = fmt::format("{} x {}", e[0], e[1]); break;
    }
    detail("Dimensions", dims);
    detail("Format", fmt::format("{}", texture.format));
    detail("Usage", fmt::format("{}", texture.usage));
    detail("Memory", std::string(qui::human_size_bytes(memory)));
    detail("Levels", fmt::format("{}", texture.level_count));
    // Four values are listed whatever the format. They are all 0 while the pointer is outside the
    // view.
    for (usize c = 0; c < 4; ++c) detail(CHANNEL_NAMES[c], fmt::format("{:f}", value[c]));
    qui::pop_size(ctx);
    qui::end_panel(ctx);
}

}  // namespace

void ui_resource_inspector_texture_viewer(qui::Context& ctx, qri::Resource resource) {
    // 1. Only textures are shown.
    if (!resource.handle || resource.tag != qri::Resource_Tag::TEXTURE) return;
    const qri::Texture& texture = *static_cast<const qri::Texture*>(resource.handle);

    // 2. and 3.
    qui::push_id_raw(ctx, qui::get_id(ctx, "#texture_viewer"));
    auto [state, found] = qui::get_state_object_by_id<Texture_Viewer_State>(
        ctx, qui::get_id(ctx, "#texture_viewer_state_object"), inspector_release_proc);
    Texture_Viewer_State& s = *state;

    // 4. and 5. The view left of the 260-unit control column, both in the caller's cell.
    const qui::Rect cell = qui::layout_next(ctx);
    qui::push_layout(ctx, cell, {0, 0});
    // Divides the cell in two. The first layout_next after it yields the view and the second,
    // further down, the control column.
    qui::draggable(ctx, "#texture_viewer_split", true, nullptr, false, 260);
    const qui::Rect left = qui::layout_next(ctx);
    qui::push_layout(ctx, left, {0, 0});
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
    const qui::Begin_Widget_Result view = qui::begin_widget(ctx, "#ui_resource_inspector");
    // Returns to the split's layout; without it the layout_next for the control column would ask
    // the view's own layout.
    qui::pop_layout(ctx);
    const qui::Rect r = view.rect;
    // At least 1 by 1 even for a collapsed cell, as the sizes go to the inspector's textures and
    // serve as divisors for the pan.
    const std::array<u32, 2> size{u32(std::max(r.w, 1)), u32(std::max(r.h, 1))};

    // 6. to 10.
    bool changed = s.resource.handle != resource.handle || s.resource.tag != resource.tag;
    if (!found) {
        // A new state has to be initialised before the resize and render calls below. The
        // background is set here because texture_viewer_reset leaves it alone and the struct
        // starts with Low.
        qrf::inspector_init(&s.inspector, texture.ctx, size);
        s.background = Background::Med;
        changed = true;
    }
    qrf::inspector_resize(&s.inspector, size);
    u64 memory = 0;
    // Sums the bytes of the levels for the Memory line; the second limit keeps the index inside
    // the levels array.
    for (i64 i = 0; i < texture.level_count && i < qri::MAX_TEXTURE_LEVELS; ++i) memory += texture.levels[i].size;
    if (changed) {
        texture_viewer_reset(s, texture);
        s.resource = resource;
    }

    // 11. The view's transform: fit, zoom about the pointer, drag pan.
    const std::array<f32, 2> fit = texture_viewer_fit(texture.extent[0], texture.extent[1], size[0], size[1]);
    // The wheel needs the pointer over the view, whereas the drag follows the active widget and so
    // goes on when the pointer leaves the view.
    const bool hovered = ctx.hover_id == view.id;
    if (hovered && ctx.io.scroll_delta[1] != 0)
        texture_viewer_zoom(s, fit, texture_viewer_mouse_clip(ctx.io.mouse_pos, {r.x, r.y, i32(size[0]), i32(size[1])}),
                            f64(ctx.io.scroll_delta[1]));
    if (ctx.active_id == view.id) {
        // Clip space is 2 wide, hence the factor: a drag of 50 pixels in a view 400 wide moves the
        // pan by 0.25, and the image keeps up with the pointer.
        s.pan[0] += f32(ctx.io.mouse_delta[0]) / f32(size[0]) * 2;
        s.pan[1] += f32(ctx.io.mouse_delta[1]) / f32(size[1]) * 2;
    }
    qrf::Inspector_View v;
    // Built after zoom and drag, so this frame already shows the new position.
    v.transform = texture_viewer_transform(s, fit);
    v.slice = texture_viewer_slice(s, texture);
    for (usize c = 0; c < 4; ++c) v.channel_indices[c] = i32(s.channels[c]);
    v.range_r = {f32(s.ranges[0][0]), f32(s.ranges[0][1])};
    v.range_g = {f32(s.ranges[1][0]), f32(s.ranges[1][1])};
    v.range_b = {f32(s.ranges[2][0]), f32(s.ranges[2][1])};
    qrf::inspector_render(&s.inspector, const_cast<qri::Texture*>(&texture), v);

    // 12. The value under the pointer, a frame or more late.
    std::array<f32, 4> value{};
    if (hovered) {
        // The render texture has one level: the pixel is read from it whatever level is shown.
        qrf::inspector_read(&s.inspector, {ctx.io.mouse_pos[0] - r.x, ctx.io.mouse_pos[1] - r.y}, 0);
        value = s.inspector.read_value;
    }

    // 13. The checkerboard, then the display texture over it.
    qui::push_clip_rect(ctx, r, true, qui::Widget_Opt::No_Round_Corners);
    if (ctx.renderer.draw_list) {
        const std::array<qui::Color, 2> checker = background_colors(s.background);
        qui::renderer::add_color_swatch(ctx.renderer, {0, 0, 0, 0}, checker, {f32(r.x), f32(r.y)},
                                        {f32(r.w), f32(r.h)}, texture_viewer_cell(r.h), {0, 0});
    }
    // Without a display texture or a texture_link in the back end, the checkerboard alone is
    // shown.
    if (s.inspector.display_texture && ctx.renderer.backend && ctx.renderer.backend->texture_link) {
        // The render-interface handle (what the back end's `texture_handle` gives) is the texture record.
        const qui::renderer::Texture_Id_Result id =
            ctx.renderer.backend->texture_link(ctx.renderer.ctx, reinterpret_cast<uintptr_t>(s.inspector.display_texture));
        if (id.ok) qui::draw_image(ctx, r, id.id, {255, 255, 255, 255}, {0, 0}, {1, 1});
    }
    qui::pop_clip_rect(ctx);

    // 14. and 15. The control column and the details.
    const qui::Rect column = qui::layout_next(ctx);
    const i32 px = ctx.style.size(qui::Size_Id::Content_Padding_X), py = ctx.style.size(qui::Size_Id::Content_Padding_Y);
    qui::push_layout(ctx, column, {0, 0});
    // Insets the column by the style's padding on each side; a column narrower than twice the
    // padding gets a width of 0 instead of a negative one.
    qui::push_layout(ctx, {column.x + px, column.y + py, std::max(column.w - 2 * px, 0), std::max(column.h - 2 * py, 0)},
                     {0, 0});
    controls(ctx, s, texture, value, memory);
    // Pops the padded area and then the column; the caller's cell and the id scope follow in the
    // reverse order of their pushes.
    qui::pop_layout(ctx);
    qui::pop_layout(ctx);
    qui::pop_layout(ctx);  // the caller's cell
    qui::pop_id(ctx);
}

}  // namespace relvyn
