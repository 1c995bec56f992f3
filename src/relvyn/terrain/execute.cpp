// One compute step of a node: sampler and image binding by name and suffix, uniform values, and the
// dispatch sized from the bound images (or the extent the step's shader declares) and the program's
// local size.
#include <algorithm>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "qri/command.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/resource.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using qri::Value_Kind;

namespace {

bool filterable(qri::Texture_Format f) {
    using F = qri::Texture_Format;
    switch (f) {
        case F::RGBA_U8: case F::RGBA_U16: case F::RGBA_U32: case F::RG_U8: case F::RG_U16: case F::RG_U32:
        case F::R_U8: case F::R_U16: case F::R_U32: case F::D24_S8: return false;
        default: return true;
    }
}

qri::Sampler_State sampler_c(const qri::Texture* t) {
    qri::Sampler_State s{};
    const u64 filter = t && filterable(t->format) ? 1 : 0;
    s.min_filter = s.mag_filter = filter;
    s.mip_filter = filter ? 2 : 1;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}

// The node texture a binding names: the last slot whose name or buffer name matches.
struct Texture_Match {
    nodes::Texture_Data* slot = nullptr;
    enum { Base, First, Second } by = Base;
};
Texture_Match find_node_texture(nodes::Node* node, std::string_view name) {
    Texture_Match m;
    for (nodes::Texture_Data& t : node->textureData) {
        if (t.internal_name == name) m = {&t, Texture_Match::Base};
        else if (t.internal_name_idx1 == name) m = {&t, Texture_Match::First};
        else if (t.internal_name_idx2 == name) m = {&t, Texture_Match::Second};
    }
    return m;
}

// Linear filtering without mips, clamped to the edge on every axis: the engine's shared textures.
qri::Sampler_State sampler_a() {
    qri::Sampler_State s{};
    s.min_filter = s.mag_filter = 1;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.max_lod = 1000;
    return s;
}

// The same, repeating on every axis.
qri::Sampler_State sampler_b() {
    qri::Sampler_State s = sampler_a();
    s.wrap_s = s.wrap_t = s.wrap_r = 0;
    return s;
}

// What an image import node's "import" sampler reads: its import's texture, or the fallback while the
// import holds none. The import techniques sample four 32-bit float channels (the fallback's format);
// the render interface refuses a dispatch whose texture has another format, which would retry the
// step for ever, so such a texture is passed over for the fallback, with one log line.
qri::Texture* import_texture(nodes::Node* node, Terrain_Context* ctx) {
    Import_Context** import = node_import_context(&node->node);
    qri::Texture* t = import && *import ? (*import)->texture : nullptr;
    if (t && t->format != qri::Texture_Format::RGBA_F32) {
        core::log_warning("{}: the imported image's texture format {} is not RGBA_F32; the node reads the default "
                          "import texture",
                          node_type_label(&node->node), t->format);
        t = nullptr;
    }
    return t ? t : ctx->import_fallback_texture;
}

// The extent the step's dispatch covers: the largest image level it binds, unless its shader says that
// its invocations work on the step's own level (its texels, pairs of them, or a count of items in rows).
std::array<u32, 2> step_extent(const nodes::Node* node, const nodes::ShaderExecutionData& step, const Step_Values& v,
                               std::array<u32, 2> images) {
    using E = nodes::Dispatch_Extent;
    auto stage = node->all_shaders_data.find(step.stage);
    if (stage == node->all_shaders_data.end() || step.index >= stage->second.shaders.size()) return images;
    const nodes::ShaderData& shader = stage->second.shaders[(usize)step.index];
    const u32 w = (u32)v.domain_size[0] / v.mip_scale, h = (u32)v.domain_size[1] / v.mip_scale;
    switch (shader.shader_dispatch) {
    case E::Bound_Images: return images;
    case E::Level: return {w, h};
    case E::Level_Pairs: return {(w + 1) / 2, h};
    case E::Level_Items: {
        const u64 items = shader.shader_dispatch_items ? shader.shader_dispatch_items(*node) : u64(w) * h;
        const u64 rows = w ? items / w + (items % w ? 1 : 0) : 0;
        return {w, (u32)std::min<u64>(rows, h)};
    }
    }
    return images;
}

}  // namespace

bool terrain_execute_program_MIP(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
                                 std::string_view name) {
    const nodes::ShaderExecutionData step = node->shaders_execution_queue[(usize)node->shaders_current_queue_index];
    if (step.render_mesh) return model_renderer_draw(node, ctx);
    const std::string_view label = node_type_label(&node->node);
    if (!program) {
        print_line("Is not ready");
        return false;
    }

    const Step_Values values = compute_step_values(node, ctx, step);
    std::vector<qri::Texture_Descriptor> textures;
    std::vector<qri::Image_Descriptor> images;
    i64 sampler_count = 0, image_count = 0;
    bool ready = true;
    u32 width = 0, height = 0;

    for (const qri::Uniform& uniform : program->uniforms) {
        std::string_view uname = normalize_uniform_name(uniform.name);
        const Value_Kind kind = uniform.properties.kind;
        if (!resolve_uniform_value(node, ctx, program, uniform, step, values, name)) {
            ready = false;
            continue;
        }
        if (kind == Value_Kind::SAMPLER2D) {
            ++sampler_count;
            qri::Texture* bound = nullptr;
            qri::Sampler_State state = sampler_a();
            bool bind = true;
            if (uname == "current_heightmap") bound = ctx->render_heightmap;
            else if (uname == "gradients") bound = ctx->gradient_texture;
            else if (uname == "curves") bound = ctx->curve_texture;
            else if (uname == "rt_color") bound = ctx->dummy_color;
            else if (uname == "rt_depth") bound = ctx->dummy_depth;
            else if (uname == "import") {
                const std::string_view type = node_type_name(&node->node);
                if (type == "Node_Import_Height_Texture") bound = import_texture(node, ctx);
                else if (type == "Node_Import_Texture") bound = import_texture(node, ctx), state = sampler_b();
                else bind = false;  // no import on other node types
            } else {
                // A sampler named after a texture with "_LCUR" reads the step's level alone, as that
                // level's own texture: a gather (which reads a texture's base level) then reads the step's
                // level.
                std::string_view tname = uname;
                u8 level = 0;
                if (tname.ends_with("_LCUR")) tname.remove_suffix(5), level = (u8)std::min<u64>(step.mip, 255);
                Texture_Match m = find_node_texture(node, tname);
                if (!m.slot) {
                    descriptor_error(fmt::format(
                        "Fatal node/shader error: texture '{}' cannot be found in shader '{}' in node '{}'", uname, name,
                        label));
                    ready = false;
                    continue;
                }
                nodes::Texture_Data& t = *m.slot;
                bind = t.is_initialized && t.texture[0] && !(t.is_double_buffer && !t.texture[1]);
                if (bind) {
                    // By its first buffer's name (or its base name) the buffer being read, by its second
                    // buffer's name the other one.
                    const i64 sel = m.by == Texture_Match::Second ? 1 : 0;
                    bound = t.texture[t.is_double_buffer ? (usize)((sel + t.currentTexture) % 2) : 0];
                    state = sampler_c(bound);
                    state.level = level;
                    if (level > 0 && (level > t.max_mip_level || !bound || level >= bound->level_count)) {
                        print_line("Trying to access non existing mip level", (u32)level, "on texture", tname);
                        ready = false;  // the step is not counted as run
                    }
                }
            }
            if (!bind) continue;
            textures.push_back({bound, state});
            write_uniform_int(program, uniform, (i32)(textures.size() - 1));
        } else if (kind == Value_Kind::IMAGE2D) {
            ++image_count;
            std::string_view n = uname;
            u64 level = 0;
            for (int l = 0; l <= 11; ++l) {
                const std::string suffix = fmt::format("_L{:02}", l);
                if (n.ends_with(suffix)) level = (u64)l, n.remove_suffix(suffix.size());
            }
            if (n.ends_with("_LCUR")) level = step.mip, n.remove_suffix(5);
            if (n.ends_with("_LP1")) level = step.mip + 1, n.remove_suffix(4);
            if (n.ends_with("_LM1")) level = (u32)(step.mip - 1), n.remove_suffix(4);
            Texture_Match m = find_node_texture(node, n);
            if (!m.slot) {
                print_line("Can't find out texture", n);
                descriptor_error(fmt::format("Fatal node/shader error: image '{}' cannot be found in shader {} in node '{}'",
                                             n, name, label));
                ready = false;
                continue;
            }
            nodes::Texture_Data& t = *m.slot;
            // The base name writes the buffer that is not being read this step.
            const i64 buffer = t.is_double_buffer ? (m.by == Texture_Match::First ? t.currentTexture : 1 - t.currentTexture)
                                                  : 0;
            const bool missing_level = level > t.max_mip_level;
            if (missing_level) {
                print_line("Trying to access non existing mip level", level, "on texture", n);
                ready = false;  // the render interface would refuse it; the step is not counted as run
            }
            if (!t.is_initialized) {
                print_line("Texture", n, "is not initialized in shader", name, "in node", label);
                ready = false;
                continue;
            }
            t.need_to_swap = step.swap_textures;
            write_uniform_int(program, uniform, (i32)images.size());
            if (!t.texture[0] || (t.is_double_buffer && !t.texture[1])) {
                print_line("Image IS NIL");
                ready = false;
            }
            qri::Texture* tex = t.texture[(usize)(buffer & 1)];
            // Bound with the access its declaration gives (loads and atomics need read access); a
            // declaration without one is written.
            images.push_back({tex, level, uniform.properties.access.value_or(qri::Value_Access{qri::VALUE_ACCESS_WRITE, 0}),
                              {}});
            if (tex && (i64)level < tex->level_count) {
                width = std::max(width, tex->levels[level].extent[0]);
                height = std::max(height, tex->levels[level].extent[1]);
            } else if (tex) {
                // A level the texture does not keep (one past its chain): refused by validation.
                if (!missing_level) print_line("Trying to access non existing mip level", level, "on texture", n);
                ready = false;
            }
        }
    }

    const std::array<u32, 3> local = program->local_size.value_or(std::array<u32, 3>{0, 0, 0});
    const std::array<u32, 2> extent = step_extent(node, step, values, {width, height});
    std::array<u32, 3> groups{0, 0, 1};
    if (local[0] && local[1]) groups = {(extent[0] + local[0] - 1) / local[0], (extent[1] + local[1] - 1) / local[1], 1};
    else ready = false;  // a compute program always carries a local size
    if ((i64)images.size() != image_count) {
        print_line("Images array :", images.size(), " , image_count : ", image_count);
        ready = false;
    }
    if ((i64)textures.size() != sampler_count) {
        print_line("Textures array :", textures.size(), " , sampler_count : ", sampler_count);
        ready = false;
    }
    for (usize i = 0; i < textures.size(); ++i)
        if (!textures[i].texture) {
            print_line("NIL Texture", i, ":", (const void*)textures[i].texture);
            ready = false;
        }
    if (!ready) {
        // Not run: the position stays, so the step is tried again rather than skipped.
        print_line("Is not ready");
        for (nodes::Texture_Data& t : node->textureData) t.need_to_swap = false;
        return false;
    }
    if (!qri::dispatch(program, {}, images, textures, groups)) {
        // Refused by the render interface's validation (it logged why): nothing was recorded, so the
        // step is neither counted nor passed over.
        for (nodes::Texture_Data& t : node->textureData) t.need_to_swap = false;
        return false;
    }
    ctx->dispatch_count += 1;
    ctx->invocation_count += (i64)(u32)(groups[0] * groups[1] * local[0] * local[1]);
    node->shaders_current_queue_index += 1;
    return true;
}

}  // namespace relvyn::terrain
