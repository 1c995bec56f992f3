/*
 * Draws the UI with OpenGL 4.5 from two buffers: one of 32-bit index words and one of shape
 * records that the shaders read as plain floats, with no vertex attributes. Textures live in a
 * fixed array of slots, and the address of a slot is the handle callers hold. During a frame,
 * `gl_texture_reference` and `gl_texture_link` collect the textures in use and give each an id
 * that the draw records carry. `gl_end` then uploads the draw list, binds the collected textures
 * to the units those ids stand for, draws, swaps the window and empties the collection. Ids are
 * therefore good for one frame, while the slots of owned textures last until they are destroyed.
 */
#include "qui/renderer/backend_gl.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "core/log.h"
#include "qui/qprofiler/qprofiler.h"

namespace qui::renderer {

// ---- The UI program --------------------------------------------------------------------------------

const char* const gl_vertex_shader_source = R"(#version 450 core
layout(std430, binding = 0) readonly buffer Buffer_float { float buffer_float[]; };
uniform mat4 u_proj;

out vec2 v_pos;
out vec4 v_color;
out vec2 v_uv;
flat out uint v_kind;
flat out uint v_clip;
flat out uint v_texture;
flat out vec4 v_data0;
flat out vec4 v_data1;
flat out vec4 v_data2;

float f(uint i) { return buffer_float[i]; }
uint u(uint i) { return floatBitsToUint(buffer_float[i]); }
vec4 color_of(uint i) { return unpackUnorm4x8(u(i)); }

// Per-corner radii (top-left, top-right, bottom-right, bottom-left) of a rounding word.
vec4 corner_radii(uint word, vec2 size) {
    float r = float(word & 0xFFu);
    uint set = (word >> 8) & 0xFu;
    float radius = max(min(size.x, size.y) / 2.0 * r / 255.0 - 0.5, 0.0);
    return vec4((set & 1u) != 0u ? radius : 0.0, (set & 2u) != 0u ? radius : 0.0,
                (set & 4u) != 0u ? radius : 0.0, (set & 8u) != 0u ? radius : 0.0);
}

void main() {
    uint word = uint(gl_VertexID);
    uint kind = word & 0x3Fu;
    uint corner = (word >> 6) & 3u;
    uint r = word >> 8;

    vec2 pos = vec2(0.0);
    vec4 color = vec4(1.0);
    vec2 uv = vec2(0.0);
    uint clip = 0u;
    uint tex = 0u;
    v_data0 = vec4(0.0);
    v_data1 = vec4(0.0);
    v_data2 = vec4(0.0);

    vec2 c = corner == 0u ? vec2(0, 0) : corner == 1u ? vec2(1, 0) : corner == 2u ? vec2(1, 1) : vec2(0, 1);

    if (kind == 1u) {  // Rect
        pos = vec2(f(r), f(r + 1u)) + c * vec2(f(r + 2u), f(r + 3u));
        color = color_of(r + 4u);
        clip = u(r + 5u);
    } else if (kind == 2u) {  // Rect_Textured
        pos = vec2(f(r), f(r + 1u)) + c * vec2(f(r + 2u), f(r + 3u));
        vec2 uv0 = vec2(f(r + 4u), f(r + 5u));
        vec2 uv1 = vec2(f(r + 6u), f(r + 7u));
        uv = uv0 + c * (uv1 - uv0);
        color = color_of(r + 8u);
        tex = u(r + 9u);
        clip = u(r + 10u);
    } else if (kind == 3u || kind == 4u) {  // Rect_Rounded, Rect_Rounded_Outline
        vec2 p = vec2(f(r), f(r + 1u));
        vec2 size = vec2(f(r + 2u), f(r + 3u));
        pos = p + c * size;
        color = color_of(r + 4u);
        uint rounding = kind == 3u ? u(r + 5u) : u(r + 6u);
        v_data0 = vec4(p + size / 2.0, size);
        v_data1 = corner_radii(rounding, size);
        if (kind == 4u) v_data2.x = f(r + 5u);
        clip = kind == 3u ? u(r + 6u) : u(r + 7u);
    } else if (kind == 5u) {  // Circle
        vec2 centre = vec2(f(r), f(r + 1u));
        float inner = f(r + 2u);
        float outer = f(r + 3u);
        pos = centre + (2.0 * c - 1.0) * outer;
        color = color_of(r + 4u);
        v_data0 = vec4(centre, max(inner, 0.0) - 0.5, max(outer - 0.5, 0.0));
        clip = u(r + 5u);
    } else if (kind == 6u) {  // Vertex
        pos = vec2(f(r), f(r + 1u));
        color = color_of(r + 2u);
        clip = u(r + 3u);
    } else if (kind == 7u) {  // Vertex_Textured
        pos = vec2(f(r), f(r + 1u));
        uv = vec2(f(r + 2u), f(r + 3u));
        color = color_of(r + 4u);
        tex = u(r + 5u);
        clip = u(r + 6u);
    } else if (kind == 8u) {  // Vertex_HSV: hue, saturation, value, alpha interpolated as they are
        pos = vec2(f(r), f(r + 1u));
        color = vec4(f(r + 2u), f(r + 3u), f(r + 4u), f(r + 5u));
        clip = u(r + 6u);
    } else if (kind == 16u) {  // Color_Ring
        vec2 centre = vec2(f(r), f(r + 1u));
        float outer = f(r + 3u);
        pos = centre + (2.0 * c - 1.0) * outer;
        uv = c;
        color = vec4(0.0);
        v_data0 = vec4(f(r + 2u), outer, f(r + 4u), 0.0);
        clip = u(r + 5u);
    } else if (kind == 17u) {  // Dashed_Line
        vec2 p0 = vec2(f(r), f(r + 1u));
        vec2 p1 = vec2(f(r + 2u), f(r + 3u));
        float thickness = f(r + 4u);
        float dash = f(r + 5u);
        float gap = f(r + 6u);
        float len = length(p1 - p0);
        vec2 d = (p1 - p0) / len;
        vec2 e = vec2(-d.y, d.x);
        pos = p0 - 0.5 * d - 0.5 * thickness * e + c.x * len * d + c.y * thickness * e;
        float k = max(ceil(dash + gap), 1.0);
        uv = vec2(c.x * (ceil(len) + 0.5) / k, 0.0);
        v_data0.x = dash / k;
        color = color_of(r + 7u);
        clip = u(r + 8u);
    } else if (kind == 18u) {  // Line_AA
        vec2 p0 = vec2(f(r), f(r + 1u));
        vec2 p1 = vec2(f(r + 2u), f(r + 3u));
        float thickness = f(r + 4u);
        float len = length(p1 - p0);
        vec2 d = (p1 - p0) / len;
        vec2 e = vec2(-d.y, d.x);
        float W = thickness + 2.2;
        float R = W / 2.0;
        float n = len + W;
        pos = p0 - R * d - R * e + c.x * n * d + c.y * W * e;
        uv = vec2(c.x * n - W / 2.0, (2.0 * c.y - 1.0) * W);
        v_data0 = vec4(p0, p1 - p0);
        v_data1.x = thickness;
        color = color_of(r + 5u);
        clip = u(r + 6u);
    }

    gl_Position = u_proj * vec4(pos, 0.0, 1.0);
    v_pos = pos;
    v_color = color;
    v_uv = uv;
    v_kind = kind;
    v_clip = clip;
    v_texture = tex;
}
)";

// Clip word 0 means no clipping; otherwise its low 31 bits are the float index of a rectangle, and
// bit 31 says a rounding word follows it. That word's low byte scales the radius and bits 8 to 11
// pick the corners: for a 100x40 clip, byte 255 gives radius 20. Edges fade over one pixel, so a
// distance of 0.25 leaves coverage 0.75. Texture id 0 is white, 1 red, and 2 to 17 are samplers 0
// to 15. The switch is needed because GLSL wants a dynamically uniform sampler index, which a
// per-primitive id is not.
const char* const gl_fragment_shader_source = R"(#version 450 core
layout(std430, binding = 0) readonly buffer Buffer_float { float buffer_float[]; };
uniform sampler2D u_samplers[16];

in vec2 v_pos;
in vec4 v_color;
in vec2 v_uv;
flat in uint v_kind;
flat in uint v_clip;
flat in uint v_texture;
flat in vec4 v_data0;
flat in vec4 v_data1;
flat in vec4 v_data2;

out vec4 out_color;

const float TAU = 6.28318530717958647692;

float f(uint i) { return buffer_float[i]; }
uint u(uint i) { return floatBitsToUint(buffer_float[i]); }

// The smooth step written out, so that a falling edge (edge0 > edge1) is defined.
float step_smooth(float e0, float e1, float x) {
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Signed distance of p (relative to the centre, y down) from a box of half size b whose corners have
// the radii (top-left, top-right, bottom-right, bottom-left).
float rounded_box(vec2 p, vec2 b, vec4 radii) {
    radii = max(radii, vec4(0.0));
    b = max(b - 0.5, vec2(0.0));
    float radius;
    if (p.x > 0.0 && p.y > 0.0) radius = radii.z;
    else if (p.x > 0.0) radius = radii.y;
    else if (p.y > 0.0) radius = radii.w;
    else radius = radii.x;
    vec2 q = radius + abs(p) - b;
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - radius;
}

vec3 hsv_to_rgb(vec3 c) {
    vec3 k = clamp(abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), k, c.y);
}

vec4 texture_color(uint id, vec2 uv) {
    switch (id) {
    case 0u: return vec4(1.0);
    case 1u: return vec4(1.0, 0.0, 0.0, 1.0);
    case 2u: return texture(u_samplers[0], uv);
    case 3u: return texture(u_samplers[1], uv);
    case 4u: return texture(u_samplers[2], uv);
    case 5u: return texture(u_samplers[3], uv);
    case 6u: return texture(u_samplers[4], uv);
    case 7u: return texture(u_samplers[5], uv);
    case 8u: return texture(u_samplers[6], uv);
    case 9u: return texture(u_samplers[7], uv);
    case 10u: return texture(u_samplers[8], uv);
    case 11u: return texture(u_samplers[9], uv);
    case 12u: return texture(u_samplers[10], uv);
    case 13u: return texture(u_samplers[11], uv);
    case 14u: return texture(u_samplers[12], uv);
    case 15u: return texture(u_samplers[13], uv);
    case 16u: return texture(u_samplers[14], uv);
    case 17u: return texture(u_samplers[15], uv);
    }
    return vec4(0.0);
}

void main() {
    vec4 color = v_color;
    vec2 p = v_pos;

    if (v_clip != 0u) {
        uint base = v_clip & 0x7FFFFFFFu;
        vec4 rect = vec4(f(base), f(base + 1u), f(base + 2u), f(base + 3u));
        if (p.x < rect.x || p.y < rect.y || p.x >= rect.x + rect.z || p.y >= rect.y + rect.w) {
            color.a = 0.0;
        } else if ((v_clip & 0x80000000u) != 0u) {
            uint word = u(base + 4u);
            float radius = min(rect.z, rect.w) / 2.0 * clamp(float(word & 0xFFu) / 255.0, 0.0, 1.0);
            uint set = (word >> 8) & 0xFu;
            vec4 radii = vec4((set & 1u) != 0u ? radius : 0.0, (set & 2u) != 0u ? radius : 0.0,
                              (set & 4u) != 0u ? radius : 0.0, (set & 8u) != 0u ? radius : 0.0);
            vec2 half_size = rect.zw / 2.0;
            float d = rounded_box(p - (rect.xy + half_size), half_size, radii);
            color.a *= clamp(1.0 - d, 0.0, 1.0);
        }
    }

    if (v_kind == 3u) {
        float d = rounded_box(p - v_data0.xy, v_data0.zw / 2.0, v_data1);
        color.a *= clamp(1.0 - d, 0.0, 1.0);
    } else if (v_kind == 4u) {
        float t = v_data2.x;
        float d_outer = rounded_box(p - v_data0.xy, v_data0.zw / 2.0, v_data1);
        float d_inner = rounded_box(p - v_data0.xy, v_data0.zw / 2.0 - t, v_data1 - t);
        color.a *= clamp(1.0 - d_outer, 0.0, 1.0) - clamp(1.0 - d_inner, 0.0, 1.0);
    } else if (v_kind == 5u) {
        float d = distance(p, v_data0.xy);
        color.a *= clamp(d - v_data0.z, 0.0, 1.0) * (1.0 - clamp(d - v_data0.w, 0.0, 1.0));
    } else if (v_kind == 8u) {
        color = vec4(hsv_to_rgb(color.xyz), color.w);
    } else if (v_kind == 16u) {
        vec2 q = vec2(v_uv.x, 1.0 - v_uv.y) * 2.0 - 1.0;
        float hue = (TAU + atan(q.y, q.x) - mod(v_data0.z, TAU)) / TAU;
        float r = length(q);
        float inner = v_data0.x / v_data0.y;
        float fw = 1.5 * fwidth(r);
        float a = min(step_smooth(inner, inner + fw, r), step_smooth(1.0, 1.0 - fw, r));
        vec4 ring = vec4(hsv_to_rgb(vec3(hue, 1.0, 1.0)), a);
        color = color * (1.0 - a) + ring * a;
    } else if (v_kind == 17u) {
        color.a *= fract(v_uv.x) <= v_data0.x ? 1.0 : 0.0;
    } else if (v_kind == 18u) {
        float r = v_data1.x / 2.0;
        float g = max(abs(v_uv.y) - r, 0.0);
        float k = g == 0.0 ? 1.0 : clamp(step_smooth(1.0, 0.0, 0.707 * g), 0.0, 1.0);
        float len = length(v_data0.zw);
        if (v_uv.x < 0.0 || v_uv.x > len) {
            float m = min(distance(p, v_data0.xy), distance(p, v_data0.xy + v_data0.zw));
            k *= step_smooth(1.0, 0.0, m - r);
        }
        color.a *= k;
    }

    out_color = color * texture_color(v_texture, v_uv);
}
)";

// ---- The back end ----------------------------------------------------------------------------------

namespace {

// `internal_format` is the sized format the texture is stored in; `format` and `type` describe the
// pixels handed over in an `Image`.
struct GL_Format {
    GLenum internal_format;
    GLenum format;
    GLenum type;
};

// The GL formats of a channel layout; internal format 0 for NONE and values outside the enumeration.
GL_Format gl_format(Channel_Kind kind) {
    // There is no default label, so a compiler that checks enumeration switches can report a newly
    // added kind that is not handled here.
    switch (kind) {
    case Channel_Kind::R: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Channel_Kind::RG: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Channel_Kind::RGBA: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Channel_Kind::RF16: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Channel_Kind::RGF16: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Channel_Kind::RGBAF16: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Channel_Kind::NONE: break;
    }
    return {0, 0, 0};
}

// A `Texture` is the address of an element of `slots`, not a GL name, so the context must not move
// while handles are held. After a slot is released, the same address can come to stand for a
// different texture.
GL_Backend_Context* as_ctx(void* ctx) { return static_cast<GL_Backend_Context*>(ctx); }
GL_Texture_Slot* as_slot(Texture t) { return reinterpret_cast<GL_Texture_Slot*>(t); }
Texture as_texture(GL_Texture_Slot* s) { return reinterpret_cast<Texture>(s); }

// Recovers the position from the address: a handle to `slots[3]` gives 3. The -1 for a handle
// outside the array is what makes destroy and update do nothing.
i32 slot_index(GL_Backend_Context& c, GL_Texture_Slot* s) {
    const std::ptrdiff_t i = s - c.slots.data();
    return i >= 0 && i < GL_TEXTURE_SLOTS ? i32(i) : -1;
}

// Owned and borrowed textures draw on the same slots, so linked textures can use up the room for
// new ones until the frame ends. -1 means that every slot is taken.
i32 lowest_free_slot(const GL_Backend_Context& c) {
    for (i32 i = 0; i < GL_TEXTURE_SLOTS; ++i)
        if (!c.slots_used.test(usize(i))) return i;
    return -1;
}

// Only the bookkeeping goes. The GL name is lost with it, so the caller must delete an owned
// texture first. The name falls back to its default, which `gl_texture_update` tests before it
// touches GL.
void release_slot(GL_Backend_Context& c, i32 i) {
    c.slots_used.reset(usize(i));
    c.slots[usize(i)] = GL_Texture_Slot{};
}

// Forgets the frame's texture list and gives every borrowed slot back (its GL texture stays).
void release_borrowed(GL_Backend_Context& c) {
    // A borrowed slot belongs to the frame that linked it. The list is cleared along with the
    // slots because its entries point into them.
    for (i32 i = 0; i < GL_TEXTURE_SLOTS; ++i)
        if (c.slots_used.test(usize(i)) && !c.slots[usize(i)].owned) release_slot(c, i);
    c.frame_textures = {};
    c.frame_texture_count = 0;
}

// Returns 0 on failure, a value GL does not use for a shader, after printing the compiler's log to
// stderr. `what` only names the stage in that message.
GLuint compile_stage(GLenum stage, const char* source, const char* what) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero and may be 0 when there is no log; at least
    // one byte keeps the buffer a valid string.
    std::string log(usize(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    std::fprintf(stderr, "Error in %s:\n%s", what, log.c_str());
    glDeleteShader(shader);
    return 0;
}

// Returns the linked program, or 0 after printing the log. The caller keeps ownership of both
// shaders.
GLuint link_program(GLuint vs, GLuint fs) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL puts off deleting a shader while it is attached, so detaching on both outcomes lets the
    // `glDeleteShader` calls in `gl_init` take effect at once.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(usize(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    std::fprintf(stderr, "Error in %s:\n%s", "program", log.c_str());
    glDeleteProgram(program);
    return 0;
}

// Declared ahead because `gl_init` undoes a half-finished start with it.
void gl_fini(void* ctx);

// Builds the context, buffers and program in order of dependence. Once the record exists, each
// failure goes through `gl_fini`, which skips whatever was not made. The allocator current here
// must also be current when `gl_fini` runs, since that is the one it frees with.
Backend_Init_Result gl_init(const Backend_Options& options) {
    const core::Allocator allocator = core::context().allocator;
    void* mem = core::mem_alloc(sizeof(GL_Backend_Context), alignof(GL_Backend_Context), allocator);
    if (!mem) return {nullptr, false};
    // The braces give the members their initial values before any GL call; `gl_fini` relies on
    // empty names and pointers to tell what was created.
    auto* c = new (mem) GL_Backend_Context{};
    c->window = options.window;

    // Without a window there is no GL context, and the start fails in the branch below.
    c->gl_context = c->window ? SDL_GL_CreateContext(c->window) : nullptr;
    if (!c->gl_context) {
        gl_fini(c);
        return {nullptr, false};
    }
    // Entry points: libepoxy resolves each one from the GL library of the context now current.
    SDL_GL_MakeCurrent(c->window, static_cast<SDL_GLContext>(c->gl_context));

    // A core profile refuses to draw without a bound vertex array, even though this one has no
    // attributes.
    glCreateVertexArrays(1, &c->vertex_array);
    glBindVertexArray(c->vertex_array);
    glCreateBuffers(1, &c->index_buffer);
    // The storage is immutable, with its size fixed here. `GL_DYNAMIC_STORAGE_BIT` is what permits
    // the `glNamedBufferSubData` calls in `gl_end`; without it they would fail.
    glNamedBufferStorage(c->index_buffer, GL_INDEX_BUFFER_BYTES, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateBuffers(1, &c->storage_buffer);
    // An index word has 24 bits for a record's position, counted in floats, so the shaders can
    // reach records starting in the first 16,777,216 floats, or 64 MiB, of this buffer.
    glNamedBufferStorage(c->storage_buffer, GL_STORAGE_BUFFER_BYTES, nullptr, GL_DYNAMIC_STORAGE_BIT);

    GLuint vs = compile_stage(GL_VERTEX_SHADER, gl_vertex_shader_source, "vertex shader");
    // If the vertex stage fails, the fragment stage is not tried. Either failure leaves `program`
    // unset, so the one test below covers compiling and linking alike.
    GLuint fs = vs ? compile_stage(GL_FRAGMENT_SHADER, gl_fragment_shader_source, "fragment shader") : 0;
    if (vs && fs) c->program = link_program(vs, fs);
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!c->program) {
        gl_fini(c);
        return {nullptr, false};
    }

    // `glUniform1i` writes to the program in use, so this has to come before the loop.
    glUseProgram(c->program);
    for (int i = 0; i < GL_TEXTURE_SLOTS; ++i) {
        char name[32];
        // Ties `u_samplers[i]` to texture unit i, the unit on which `gl_end` binds entry i of the
        // frame list. A name the shader does not have, such as `u_samplers[16]`, gives location -1
        // and is skipped.
        std::snprintf(name, sizeof name, "u_samplers[%d]", i);
        const GLint location = glGetUniformLocation(c->program, name);
        if (location >= 0) glUniform1i(location, i);
    }
    c->u_proj_location = glGetUniformLocation(c->program, "u_proj");

    // Image rows are tightly packed. With GL's default alignment of 4, a one-byte-per-pixel image
    // of 5x2 would be read as rows 8 bytes apart, reaching byte 13 of a 10-byte buffer. This is
    // context state set once, so code that changes it on this context must put it back before
    // textures are uploaded.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return {c, true};
}

// Also serves a context that `gl_init` left half made, and ignores null. The GL objects are
// deleted before the GL context because the delete calls need it to be current. Textures in owned
// slots are not deleted one by one; they go with the context unless it shares them with another.
void gl_fini(void* ctx) {
    GL_Backend_Context* c = as_ctx(ctx);
    if (!c) return;
    release_borrowed(*c);
    if (c->gl_context) {
        if (c->vertex_array) glDeleteVertexArrays(1, &c->vertex_array);
        if (c->index_buffer) glDeleteBuffers(1, &c->index_buffer);
        if (c->storage_buffer) glDeleteBuffers(1, &c->storage_buffer);
        if (c->program) glDeleteProgram(c->program);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(c->gl_context));
    }
    // The record was built by placement new in allocator memory, so its destructor has to be
    // called by hand before the memory is given back.
    c->~GL_Backend_Context();
    core::mem_free(c, core::context().allocator);
}

bool gl_begin(void* ctx, std::array<i32, 2> size, std::array<f32, 4> clear) {
    GL_Backend_Context* c = as_ctx(ctx);
    // Kept for `gl_end`, which derives both its viewport and its projection from it.
    c->size = size;
    glEnable(GL_BLEND);
    glViewport(0, 0, size[0], size[1]);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    // `gl_end` does not clear again, so whatever is drawn between the two calls stays visible
    // beneath the UI.
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// Sets the GL state it depends on afresh, since other drawing may have changed it after
// `gl_begin`. A null draw list draws nothing, but the window is still swapped and the frame's
// textures are still forgotten.
bool gl_end(void* ctx, Draw_List* dl) {
    GL_Backend_Context* c = as_ctx(ctx);
    qprofiler::profile_opengl_block(qprofiler::Event_Kind::Begin_OpenGL_Block, "Render UI");
    // Read once into a local so that the push and the pop agree even if the flag changes in
    // between.
    const bool debug_group = qprofiler::global_state().flags.load(std::memory_order_relaxed) &
                             qprofiler::GPU_Debug_Groups;
    if (debug_group) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, "Render UI");

    glViewport(0, 0, c->size[0], c->size[1]);
    glBlendEquation(GL_FUNC_ADD);
    // Colours are not premultiplied: the fragment shader puts edge coverage into alpha alone, and
    // this blend applies it to the colour.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With culling off, the winding of a triangle does not matter; with the depth test off, the
    // order of the index words decides what lies on top.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    // Never more than the buffers hold: the draw count is the words actually uploaded.
    i64 words = 0;
    if (dl) {
        // `vertex_len` counts words, and the smallest limit wins: a length of 1,000 with 900 words
        // in the vector uploads and draws 900. Words beyond the GPU buffer are dropped without a
        // message, and GL ignores an incomplete last triangle.
        words = std::min<i64>(dl->vertex_len, i64(dl->sorted_vertex_buffer.size()));
        words = std::min<i64>(words, GL_INDEX_BUFFER_BYTES / 4);
        words = std::max<i64>(words, 0);
        // Unlike the index count, `primitive_size` is in bytes, the unit in which the storage
        // buffer's capacity is given.
        i64 bytes = std::min<i64>(dl->primitive_size, i64(dl->primitive_buffer.size()));
        bytes = std::clamp<i64>(bytes, 0, GL_STORAGE_BUFFER_BYTES);
        if (words > 0) glNamedBufferSubData(c->index_buffer, 0, words * 4, dl->sorted_vertex_buffer.data());
        if (bytes > 0) glNamedBufferSubData(c->storage_buffer, 0, bytes, dl->primitive_buffer.data());
    }

    const f32 w = f32(c->size[0]), h = f32(c->size[1]);
    // Column by column, this maps pixels with y pointing down to clip space: x becomes 2x/w - 1
    // and y becomes 1 - 2y/h. In an 800x600 window, (200, 150) lands on (-0.5, 0.5).
    const f32 proj[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};

    glUseProgram(c->program);
    glUniformMatrix4fv(c->u_proj_location, 1, GL_FALSE, proj);
    glBindVertexArray(c->vertex_array);
    // The index buffer is part of the vertex array's state; the null pointer given to
    // `glDrawElements` then means offset 0 in this buffer.
    glVertexArrayElementBuffer(c->vertex_array, c->index_buffer);
    // Binding point 0 has to match `binding = 0` in both shaders.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, c->storage_buffer);
    // Entry i goes to unit i, which is where the fragment shader looks for texture id 2 + i.
    for (i32 i = 0; i < c->frame_texture_count; ++i) glBindTextureUnit(GLuint(i), c->frame_textures[usize(i)]->name);
    // No base vertex is used, so `gl_VertexID` is the index word itself: bits 0 to 5 hold the
    // shape kind, bits 6 and 7 the corner, and the rest the record's float position. The word 5249
    // is 20 * 256 + 2 * 64 + 1: a plain rectangle (kind 1), its bottom-right corner (2), with its
    // record at float 20.
    if (words > 0) glDrawElements(GL_TRIANGLES, GLsizei(words), GL_UNSIGNED_INT, nullptr);

    // The swap lies inside the profiled block, so time spent waiting in it counts towards "Render
    // UI".
    SDL_GL_SwapWindow(c->window);
    // Has to follow the draw, which takes the GL names from these slots. The next frame's ids
    // start at 2 again.
    release_borrowed(*c);

    if (debug_group) glPopDebugGroup();
    qprofiler::profile_opengl_block(qprofiler::Event_Kind::End_OpenGL_Block, "Render UI");
    return true;
}

// All checks come before a slot or a GL texture is taken, so a refused image leaves nothing to
// undo. The label is not used.
Texture_Create_Result gl_texture_create(void* ctx, Texture_Filter filter, Texture_Wrap wrap, std::string_view,
                                        const Image& image) {
    GL_Backend_Context* c = as_ctx(ctx);
    const GL_Format fmt = gl_format(image.channels);
    if (fmt.internal_format == 0 || image.width <= 0 || image.height <= 0) {
        core::log_error("Cannot create a texture of {}x{} pixels with channel kind {}", image.width, image.height,
                        u32(image.channels));
        return {nullptr, false};
    }
    // Widening the first factor makes the whole product 64-bit: 65,536x65,536 pixels of 4 bytes
    // need 17,179,869,184 bytes, far beyond 32 bits.
    const i64 needed = i64(image.width) * image.height * channel_kind_bytes(image.channels);
    // Empty data is accepted and reserves storage whose pixels are undefined until an update fills
    // them.
    if (!image.data.empty() && i64(image.data.size()) < needed) {
        core::log_error("Texture data of {} bytes is smaller than its {}x{} pixels need ({} bytes)",
                        image.data.size(), image.width, image.height, needed);
        return {nullptr, false};
    }
    const i32 i = lowest_free_slot(*c);
    if (i < 0) return {nullptr, false};
    GL_Texture_Slot& s = c->slots[usize(i)];
    c->slots_used.set(usize(i));
    // Marks the slot as this back end's own: the end of a frame leaves it alone, and destroying it
    // also deletes the GL texture.
    s.owned = true;
    glCreateTextures(GL_TEXTURE_2D, 1, &s.name);
    // The texture has a single level, so one filter without mipmaps serves both shrinking and
    // enlarging. Values other than `NEAREST` and `REPEAT` fall to linear and clamp.
    const GLint f = filter == Texture_Filter::NEAREST ? GL_NEAREST : GL_LINEAR;
    const GLint wr = wrap == Texture_Wrap::REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTextureParameteri(s.name, GL_TEXTURE_MIN_FILTER, f);
    glTextureParameteri(s.name, GL_TEXTURE_MAG_FILTER, f);
    glTextureParameteri(s.name, GL_TEXTURE_WRAP_S, wr);
    glTextureParameteri(s.name, GL_TEXTURE_WRAP_T, wr);
    // Immutable storage fixes size and format for good, so an image of another size or format
    // needs a new texture; `gl_texture_update` refuses it.
    glTextureStorage2D(s.name, 1, fmt.internal_format, image.width, image.height);
    if (!image.data.empty())
        glTextureSubImage2D(s.name, 0, 0, 0, image.width, image.height, fmt.format, fmt.type, image.data.data());
    return {as_texture(&s), true};
}

// Ignores null and handles outside the slot array. A texture referenced in the current frame must
// stay until `gl_end`, because the frame list keeps a pointer to its slot and binds whatever name
// the slot holds by then.
void gl_texture_destroy(void* ctx, Texture t) {
    GL_Backend_Context* c = as_ctx(ctx);
    GL_Texture_Slot* s = as_slot(t);
    const i32 i = s ? slot_index(*c, s) : -1;
    if (i < 0) return;
    // A borrowed name belongs to whoever linked it, so only its slot is given back.
    if (s->owned && s->name) glDeleteTextures(1, &s->name);
    release_slot(*c, i);
}

// Replaces the whole image, not a part of it. The size and format are asked from GL because a
// linked slot is made from just a name and the ownership flag.
void gl_texture_update(void* ctx, Texture t, const Image& image) {
    GL_Backend_Context* c = as_ctx(ctx);
    GL_Texture_Slot* s = as_slot(t);
    if (!s || slot_index(*c, s) < 0 || !s->name) return;
    GLint width = 0, height = 0, internal_format = 0;
    glGetTextureLevelParameteriv(s->name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(s->name, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(s->name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    const GL_Format fmt = gl_format(image.channels);
    const i64 needed = i64(image.width) * image.height * channel_kind_bytes(image.channels);
    // The match must be exact: an `R` image is refused by a texture stored as `GL_RGBA8` even at
    // equal size. Data that is too short is refused as well, since GL would read past its end.
    if (image.width != width || image.height != height || fmt.internal_format == 0 ||
        GLint(fmt.internal_format) != internal_format || i64(image.data.size()) < needed) {
        core::log_error("Texture update with an image of {}x{} pixels, channel kind {} and {} bytes does not match "
                        "the texture ({}x{})",
                        image.width, image.height, u32(image.channels), image.data.size(), width, height);
        return;
    }
    glTextureSubImage2D(s->name, 0, 0, 0, image.width, image.height, fmt.format, fmt.type, image.data.data());
}

// Gives the texture its id for this frame. With an empty list, the first texture gets 2, a second
// one 3, and the first again 2, because ids 0 and 1 are the shader's plain white and red.
Texture_Id_Result gl_texture_reference(void* ctx, Texture t) {
    GL_Backend_Context* c = as_ctx(ctx);
    GL_Texture_Slot* s = as_slot(t);
    if (!s) return {0, false};
    for (i32 i = 0; i < c->frame_texture_count; ++i)
        if (c->frame_textures[usize(i)] == s) return {Texture_Id(2 + i), true};
    // When the list is full, the result is id 0, so the shape is drawn in its plain colour instead
    // of failing.
    if (c->frame_texture_count >= MAX_BINDFUL_SAMPLERS) return {0, false};
    c->frame_textures[usize(c->frame_texture_count)] = s;
    // The post-increment returns the id of the entry just stored and then counts it: with one
    // entry before, the id is 3 and the count becomes 2.
    return {Texture_Id(2 + c->frame_texture_count++), true};
}

// Exposes the GL name itself, the same kind of value that `gl_texture_link` accepts; null gives 0.
uintptr_t gl_texture_handle(void*, Texture t) {
    GL_Texture_Slot* s = as_slot(t);
    return s ? uintptr_t(s->name) : 0;
}

// Makes a GL texture known by its name usable in this frame. A name that already sits in a slot,
// owned or linked earlier in the frame, goes through that slot, so it keeps one id and takes up
// one sampler.
Texture_Id_Result gl_texture_link(void* ctx, uintptr_t handle) {
    GL_Backend_Context* c = as_ctx(ctx);
    for (i32 i = 0; i < GL_TEXTURE_SLOTS; ++i)
        if (c->slots_used.test(usize(i)) && uintptr_t(c->slots[usize(i)].name) == handle)
            return gl_texture_reference(c, as_texture(&c->slots[usize(i)]));
    const i32 i = lowest_free_slot(*c);
    if (i < 0) return {0, false};
    c->slots_used.set(usize(i));
    // Not owned, so `release_borrowed` frees the slot at the end of the frame and leaves the GL
    // texture alive. It has to be linked again in each frame that draws it.
    c->slots[usize(i)] = GL_Texture_Slot{u32(handle), false};
    Texture_Id_Result r = gl_texture_reference(c, as_texture(&c->slots[usize(i)]));
    if (!r.ok) {
        // With the frame list full, the slot would serve no purpose, so it is given back now
        // instead of staying taken until `gl_end`.
        release_slot(*c, i);
        return {0, false};
    }
    return r;
}

}  // namespace

// The entries are positional and must keep the slot order of `Backend`. The procedures are local
// to this file, so callers reach them through this table, which `find_backend` returns for the
// exact name "gl".
const Backend gl_backend = {
    gl_init,
    gl_fini,
    gl_begin,
    gl_end,
    gl_texture_create,
    gl_texture_destroy,
    gl_texture_update,
    gl_texture_reference,
    gl_texture_handle,
    gl_texture_link,
};

}  // namespace qui::renderer
