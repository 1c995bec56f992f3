#pragma once
// The "gl" UI back end: draws the whole draw list with OpenGL 4.5 in one indexed draw call of one GLSL
// program over one storage buffer (the primitive records) and one element buffer (the vertex words).
//
// It never binds a framebuffer: it draws into whatever framebuffer is bound when `begin` and `end` run
// (the window's, or an offscreen one a test bound before `begin`).
#include <array>
#include <bitset>

#include "core/types.h"
#include "qui/renderer/backend.h"
#include "qui/renderer/draw_list.h"

struct SDL_Window;

namespace qui::renderer {

inline constexpr i32 GL_TEXTURE_SLOTS = 128;
inline constexpr i32 MAX_BINDFUL_SAMPLERS = 16;  // the frame's texture list: ids 2 to 17

// The element buffer holds every vertex word the draw list can hold; the storage buffer its whole
// primitive buffer. A frame never uploads or draws more than these.
inline constexpr i64 GL_INDEX_BUFFER_BYTES = vertex_buffer_words * 4;
inline constexpr i64 GL_STORAGE_BUFFER_BYTES = primitive_buffer_bytes;

struct GL_Texture_Slot {
    u32 name = 0;        // GL texture name; 0 in a free slot
    bool owned = false;  // created here (deleted by texture_destroy); false when borrowed by texture_link
};

struct GL_Backend_Context {
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;  // SDL_GLContext
    u32 vertex_array = 0;
    u32 index_buffer = 0;
    u32 storage_buffer = 0;
    u32 program = 0;
    std::array<GL_Texture_Slot, GL_TEXTURE_SLOTS> slots{};
    std::bitset<GL_TEXTURE_SLOTS> slots_used;
    std::array<GL_Texture_Slot*, MAX_BINDFUL_SAMPLERS> frame_textures{};
    i32 frame_texture_count = 0;
    std::array<i32, 2> size{};
    i32 u_proj_location = -1;
};

extern const Backend gl_backend;

// The two GLSL stages of the UI program ("#version 450 core").
extern const char* const gl_vertex_shader_source;
extern const char* const gl_fragment_shader_source;

}  // namespace qui::renderer
