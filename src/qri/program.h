#pragma once
// GPU programs as recording sees them: their kind, their uniforms and the registers that hold the
// uniform values, with the set of registers changed since they were last captured into a command.
// Building a program (register layout, shaders) belongs to the technique layer.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "qri/file.h"
#include "qri/label.h"
#include "qri/types.h"

namespace qri {

struct Program;

enum Value_Kind_Flag : u8 {
    VALUE_KIND_OPAQUE = 1,
    VALUE_KIND_PACKABLE = 2,
    VALUE_KIND_SIGNED = 4,
    VALUE_KIND_SCALAR = 8,
    VALUE_KIND_MATRIX = 16,
};

struct Value_Kind_Info {
    const char* glsl_type;
    u32 bits;
    u8 flags;
};

// One row per Value_Kind, in enum order.
extern const Value_Kind_Info value_kind_info[VALUE_KIND_COUNT];

inline u32 value_kind_bits(Value_Kind kind) { return value_kind_info[static_cast<u8>(kind)].bits; }

// Bytes a register of this kind takes in a command's register tail: (bits + 31) / 8.
inline i64 register_slot_size(Value_Kind kind) { return ((i64)value_kind_bits(kind) + 31) / 8; }

// Bytes of a register's value copied as a whole: the kind's size in whole 32-bit words, at most the
// 64 stored bytes.
inline i64 register_copy_size(Value_Kind kind) {
    i64 bytes = ((i64)value_kind_bits(kind) + 31) / 32 * 4;
    return bytes < 64 ? bytes : 64;
}

struct Value_Properties {
    Value_Kind kind = Value_Kind::SAMPLER1D;
    std::optional<Texture_Format> format;  // samplers and images
    std::optional<Value_Access> access;    // images
    bool nopack = false;
};

enum class Storage_Buffer_Kind : u8 {
    IVEC2,
    IVEC3,
    IVEC4,
    UVEC2,
    UVEC3,
    UVEC4,
    VEC2,
    VEC3,
    VEC4,
    INT,
    UINT,
    FLOAT,
    COMPUTE_INDIRECT,
    DRAW_INDIRECT,
};

struct Uniform {
    Program* program = nullptr;
    std::string name;
    i64 register_ = -1;  // -1 for a padding uniform
    i64 offset = 0;      // first bit of the value inside its register
    Value_Properties properties;
};

struct Storage_Buffer {
    std::string name;
    Storage_Buffer_Kind kind = Storage_Buffer_Kind::IVEC2;
    i64 extent = 0;
    i64 index = 0;
};

struct Register {
    Value_Properties properties;
    u8* data = nullptr;  // 64 bytes, 16-byte aligned
};

constexpr i64 MAX_REGISTERS = 128;

struct Program {
    Label_Private* label = nullptr;
    std::string description;
    u64 handle = 0;
    Context* ctx = nullptr;
    std::vector<Uniform> uniforms;
    std::vector<Storage_Buffer> storage_buffers;
    u8 features = 0;  // set of Shader_Feature
    Shader shaders[2];  // slot 0 the vertex or compute shader, slot 1 the fragment shader
    u64 dirty_registers[2] = {};  // bit r of word r / 64: register r changed since its last capture
    std::vector<Register> registers;
    Program_Kind kind = Program_Kind::RASTER;
    std::optional<std::array<u32, 3>> local_size;
};

// The signed 32-bit word that holds the value of a uniform inside its register storage.
inline i32 uniform_word(const Program* program, const Uniform& uniform) {
    const u8* data = program->registers[(usize)uniform.register_].data;
    i32 v;
    std::memcpy(&v, data + 4 * (uniform.offset / 32), sizeof v);
    return v;
}

}  // namespace qri
