#include "qui/style.h"

#include <cmath>
#include <string>

#include "core/log.h"
#include "qui/context.h"
#include "qui/renderer/font_files.h"

namespace qui {

Style default_style() {
    Style s;
    for (int i = 0; i < size_id_count; ++i) s.sizes[usize(i)] = default_sizes[i];
    for (int i = 0; i < color_id_count; ++i) s.colors[usize(i)] = default_colors[i];
    for (int i = 0; i < font_id_count; ++i) s.font_sizes[usize(i)] = default_font_sizes[i];
    s.scale = 1.0;
    s.line_height = 1.4;
    return s;
}

i64 round_half_away(f64 x) { return x >= 0 ? i64(std::floor(x + 0.5)) : i64(std::ceil(x - 0.5)); }

i32 resolve_unit(const Context& ctx, Unit unit) {
    switch (unit.kind) {
    case Unit::Kind::None: return 0;
    case Unit::Kind::Size: return ctx.style.size(unit.size_id);
    case Unit::Kind::Pixels:
        if (unit.pixels < 0) return -unit.pixels;
        if (unit.pixels == 0) return 0;
        {
            const i64 r = round_half_away(f64(unit.pixels) * ctx.style.scale);
            return r == 0 ? 1 : i32(r);
        }
    }
    return 0;
}

void push_size(Context& ctx, Size_Id id, Unit unit) {
    ctx.size_stack.push_back({id, ctx.style.size(id)});
    ctx.style.size(id) = resolve_unit(ctx, unit);
}

void pop_size(Context& ctx) {
    if (ctx.size_stack.empty()) return runtime_assertion("pop_size on an empty size stack");
    const Size_Stack_Item item = ctx.size_stack.back();
    ctx.size_stack.pop_back();
    ctx.style.size(item.id) = item.size;
}

void push_color(Context& ctx, Color_Id id, Color color) {
    ctx.color_stack.push_back({id, ctx.style.color(id)});
    ctx.style.color(id) = color;
}

void pop_color(Context& ctx) {
    if (ctx.color_stack.empty()) return runtime_assertion("pop_color on an empty colour stack");
    const Color_Stack_Item item = ctx.color_stack.back();
    ctx.color_stack.pop_back();
    ctx.style.color(item.id) = item.color;
}

void push_font(Context& ctx, Font_Id id, Font* font) {
    ctx.font_stack.push_back({id, ctx.style.font(id)});
    ctx.style.font(id) = font;
}

void pop_font(Context& ctx) {
    if (ctx.font_stack.empty()) return runtime_assertion("pop_font on an empty font stack");
    const Font_Stack_Item item = ctx.font_stack.back();
    ctx.font_stack.pop_back();
    ctx.style.font(item.id) = item.font;
}

namespace {
bool usable_factor(f64 factor) {
    if (std::isfinite(factor) && factor > 0) return true;
    core::log_error("UI scale factor {} is not a finite number above 0; the style is kept", factor);
    return false;
}
}  // namespace

void scale_style(Style& style, f64 factor) {
    if (!usable_factor(factor)) return;
    style.scale *= factor;
    for (i32& size : style.sizes) {
        const i64 r = round_half_away(f64(size) * factor);
        size = r < 1 ? 1 : i32(r);
    }
    for (i64& size : style.font_sizes) size = round_half_away(f64(size) * factor);
}

void set_ui_scale(Context& ctx, f64 scale) {
    if (!usable_factor(scale)) return;
    ctx.style.sizes = ctx.default_style.sizes;
    ctx.style.font_sizes = ctx.default_style.font_sizes;
    ctx.style.scale = 1.0;
    scale_style(ctx.style, scale);
}

std::string_view font_face_name(Font_Id id) {
    const usize i = usize(id);
    return i < usize(font_id_count) ? renderer::style_font_files[i] : std::string_view{};
}

namespace {
void fail_font(std::string_view face) { fatal_error("failed to load font: " + std::string(face)); }
}  // namespace

void load_fonts(Context& ctx) {
    for (int i = 0; i < font_id_count; ++i) {
        const std::string_view face = font_face_name(Font_Id(i));
        Font* f = renderer::font_init(ctx.renderer, font_path, face, ctx.style.font_sizes[usize(i)],
                                      renderer::embedded_font_file(face));
        if (!f) fail_font(face);
        ctx.style.fonts[usize(i)] = f;
    }
}

void update_fonts(Context& ctx) {
    for (int i = 0; i < font_id_count; ++i) {
        Font* f = ctx.style.fonts[usize(i)];
        if (!f) continue;
        const i64 wanted = ctx.style.font_sizes[usize(i)];
        if (wanted == i64(f->character_height)) continue;
        Font* g = renderer::font_init(ctx.renderer, f->path, f->name, wanted, f->file_memory);
        if (!g) {
            fail_font(f->name);
            continue;  // the fatal path returned (tests): the old font stays
        }
        ctx.style.fonts[usize(i)] = g;
    }
}

}  // namespace qui
