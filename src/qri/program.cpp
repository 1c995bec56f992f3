/*
 * Holds the constant table that gives each value kind its GLSL type name, its size in bits and its
 * property flags; the sizes of registers in a command's tail are computed from the bits.
 */
#include "qri/program.h"

namespace qri {

namespace {
constexpr u8 O = VALUE_KIND_OPAQUE, P = VALUE_KIND_PACKABLE, S = VALUE_KIND_SIGNED, C = VALUE_KIND_SCALAR,
             M = VALUE_KIND_MATRIX;
}

// Looked up by the kind's number, so inserting a row shifts the meaning of those after it. The
// bool row says 1 bit, yet register_copy_size rounds that up to one 4-byte word.
const Value_Kind_Info value_kind_info[VALUE_KIND_COUNT] = {
    {"sampler1D", 32, O | C},   {"sampler2D", 32, O | C}, {"sampler3D", 32, O | C}, {"samplerCube", 32, O | C},
    {"image1D", 32, O | C},     {"image2D", 32, O | C},   {"image3D", 32, O | C},   {"imageCube", 32, O | C},
    {"int", 32, P | S | C},     {"uint", 32, P | C},      {"float", 32, P | S | C}, {"ivec2", 64, P | S},
    {"ivec3", 96, P | S},       {"ivec4", 128, S},        {"uvec2", 64, P},         {"uvec3", 96, P},
    {"uvec4", 128, 0},          {"vec2", 64, P | S},      {"vec3", 96, P | S},      {"vec4", 128, S},
    {"mat2x2", 128, M},         {"mat3x3", 288, M},       {"mat4x4", 512, M},       {"mat2x3", 192, M},
    {"mat3x2", 192, M},         {"mat2x4", 256, M},       {"mat4x2", 256, M},       {"mat3x4", 384, M},
    {"mat4x3", 384, M},         {"bool", 1, P | C},
};

}  // namespace qri
