#pragma once
// Uniform writes of the capture and inspector passes: a value stored into the program's register by
// the uniform's declared position, the register marked changed only when the value differs. Uniforms
// the program's permutation leaves out (no register) are skipped.
#include <bit>
#include <cstring>
#include <span>

#include "core/types.h"
#include "qri/program.h"

namespace qrf::detail {

inline bool uniform_fills_register(qri::Value_Kind k) {
    using K = qri::Value_Kind;
    return k == K::VEC4 || k == K::IVEC4 || k == K::MAT3X3 || k == K::MAT4X4;
}

inline void write_uniform(qri::Program* program, usize position, std::span<const u32> words, bool as_floats) {
    if (position >= program->uniforms.size()) return;
    const qri::Uniform& u = program->uniforms[position];
    if (u.register_ < 0 || u.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)u.register_].data;
    const usize first = uniform_fills_register(u.properties.kind) ? 0 : (usize)(u.offset / 32);
    if (first + words.size() > 16) return;  // never past the register's 64 bytes
    bool changed = false;
    for (usize i = 0; i < words.size() && !changed; ++i) {
        u32 old;
        std::memcpy(&old, data + 4 * (first + i), 4);
        changed = as_floats ? std::bit_cast<f32>(old) != std::bit_cast<f32>(words[i]) : old != words[i];
    }
    if (!changed) return;
    std::memcpy(data + 4 * first, words.data(), words.size() * 4);
    const u64 r = (u64)u.register_;
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

// Every sampler uniform of the program reads texture unit 0.
inline void samplers_to_unit_zero(qri::Program* program) {
    const u32 zero = 0;
    for (usize i = 0; i < program->uniforms.size(); ++i) {
        if (qri::is_sampler(program->uniforms[i].properties.kind)) write_uniform(program, i, {&zero, 1}, false);
    }
}

}  // namespace qrf::detail
