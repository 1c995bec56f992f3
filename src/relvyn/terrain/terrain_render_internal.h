#pragma once
// Helpers shared by the viewport renderer's sources: uniform writes by declared position (stored and
// marked changed only when the value differs), texture units and image indices in declaration order,
// the samplers of the passes, and a pass's debug group with its timer.
#include <bit>
#include <string_view>

#include "qri/command.h"
#include "qri/program.h"
#include "qri/record.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain::render_detail {

inline void set_float(qri::Program* program, usize position, f32 value) {
    if (position >= program->uniforms.size()) return;
    const u32 words[] = {std::bit_cast<u32>(value)};
    write_uniform_words(program, program->uniforms[position], words, true);
}

inline void set_vec2(qri::Program* program, usize position, f32 x, f32 y) {
    if (position >= program->uniforms.size()) return;
    const u32 words[] = {std::bit_cast<u32>(x), std::bit_cast<u32>(y)};
    write_uniform_words(program, program->uniforms[position], words, true);
}

inline void set_int(qri::Program* program, usize position, i32 value) {
    if (position >= program->uniforms.size()) return;
    write_uniform_int(program, program->uniforms[position], value);
}

inline void set_bool(qri::Program* program, usize position, bool value) {
    if (position >= program->uniforms.size()) return;
    write_uniform_bool(program, program->uniforms[position], value);
}

// Each sampler uniform takes the unit of its declaration position among the sampler uniforms, whether
// or not the compiled variant keeps it (the driver may drop those a variant does not read; they keep
// their place), the image uniforms theirs among the images. The bindings are passed in the same order.
inline void assign_declared_units(qri::Program* program) {
    i32 sampler = 0, image = 0;
    for (const qri::Uniform& u : program->uniforms) {
        if (qri::is_sampler(u.properties.kind)) {
            if (u.register_ >= 0) write_uniform_int(program, u, sampler);
            ++sampler;
        } else if (qri::is_image(u.properties.kind)) {
            if (u.register_ >= 0) write_uniform_int(program, u, image);
            ++image;
        }
    }
}

inline qri::Texture* default_of(const Terrain_Context* ctx, nodes::Texture_Type type, nodes::Default_Texture kind) {
    return ctx->default_textures[static_cast<usize>(type)][static_cast<usize>(kind)];
}

// Sampler uniforms take texture units and image uniforms image indices in declaration order; uniforms
// the program's variant leaves out take none.
inline void assign_units(qri::Program* program) {
    i32 sampler = 0, image = 0;
    for (const qri::Uniform& u : program->uniforms) {
        if (u.register_ < 0) continue;
        if (qri::is_sampler(u.properties.kind)) write_uniform_int(program, u, sampler++);
        else if (qri::is_image(u.properties.kind)) write_uniform_int(program, u, image++);
    }
}

// Nearest filtering, no mipmapping, clamped to the edge on every axis, levels of detail 0 to 1000.
inline qri::Sampler_State nearest_sampler() {
    qri::Sampler_State s{};
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}

// As above, with every level of the texture reachable (texel fetches of the bloom levels).
inline qri::Sampler_State level_sampler() {
    qri::Sampler_State s = nearest_sampler();
    s.mip_filter = 1;
    return s;
}

inline u32 groups_for(u32 extent, u32 local) { return (extent - 1 + local) / local; }

inline qri::Image_Descriptor write_image(qri::Texture* texture, u64 level) {
    return {texture, level, qri::Value_Access{qri::VALUE_ACCESS_WRITE, 0}, {}};
}

// A pass's debug group and timer, opened in that order and closed in reverse, each only when it was
// opened; starting the timer marks the pass in `render_timers_used`.
class Pass_Scope {
public:
    Pass_Scope(Terrain_Context* ctx, std::string_view group, qri::Timer* timer, const Timed_Pass* flag)
        : ctx_(ctx), timer_(timer) {
        group_begun_ = qri::debug_begin(ctx->qri_ctx, -1, group);
        if (timer) {
            timer_begun_ = qri::profile_begin(ctx->qri_ctx, timer);
            if (flag) ctx->render_timers_used[static_cast<usize>(*flag)] = true;
        }
    }
    ~Pass_Scope() {
        if (timer_) qri::profile_end(ctx_->qri_ctx, timer_, timer_begun_);
        qri::debug_end(ctx_->qri_ctx, group_begun_);
    }
    Pass_Scope(const Pass_Scope&) = delete;
    Pass_Scope& operator=(const Pass_Scope&) = delete;

private:
    Terrain_Context* ctx_;
    qri::Timer* timer_;
    bool group_begun_ = false;
    bool timer_begun_ = false;
};

}  // namespace relvyn::terrain::render_detail
