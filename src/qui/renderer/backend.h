#pragma once
// The UI renderer back-end contract: a table of ten procedures that create textures, start a frame and,
// at its end, turn the draw list into pixels. Every back end is one constant instance of `Backend`,
// found by name in the back-end table.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.h"
#include "qui/renderer/image.h"

struct SDL_Window;
namespace qts {
struct Context;
}
namespace qio {
struct Context;
}
namespace qam {
struct Context;
}

namespace qui::renderer {

struct Draw_List;

struct Backend_Options {
    SDL_Window* window = nullptr;     // the window to draw into
    qts::Context* qts_ctx = nullptr;  // service contexts handed through
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    std::string_view backend;  // the back-end name ("qri-gl", "gl", "null")
    void* user = nullptr;      // the caller's pointer (the render-interface back end expects its context here)
};

struct Backend_Init_Result {
    void* ctx = nullptr;
    bool ok = false;
};

// `texture` is nil when none could be made; callers test it, not `ok`.
struct Texture_Create_Result {
    Texture texture = nullptr;
    bool ok = false;
};

// A failed reference returns id 0 (untextured), which callers use as it is.
struct Texture_Id_Result {
    Texture_Id id = 0;
    bool ok = false;
};

// The ten slots, in this order. Every procedure but `init` receives the context `init` returned first.
struct Backend {
    Backend_Init_Result (*init)(const Backend_Options& options) = nullptr;
    void (*fini)(void* ctx) = nullptr;
    // Starts a frame: stores the drawable size and clears it to the colour. False stops the application.
    bool (*begin)(void* ctx, std::array<i32, 2> size, std::array<f32, 4> clear_color) = nullptr;
    // Draws the sorted draw list, presents, then forgets the frame's textures. False stops the application.
    bool (*end)(void* ctx, Draw_List* draw_list) = nullptr;
    Texture_Create_Result (*texture_create)(void* ctx, Texture_Filter filter, Texture_Wrap wrap,
                                            std::string_view label, const Image& image) = nullptr;
    void (*texture_destroy)(void* ctx, Texture texture) = nullptr;
    void (*texture_update)(void* ctx, Texture texture, const Image& image) = nullptr;
    Texture_Id_Result (*texture_reference)(void* ctx, Texture texture) = nullptr;
    uintptr_t (*texture_handle)(void* ctx, Texture texture) = nullptr;
    Texture_Id_Result (*texture_link)(void* ctx, uintptr_t handle) = nullptr;
};

// "null": every procedure succeeds and does nothing.
extern const Backend null_backend;

// The back end a renderer name selects, or nil for a name no back end answers to.
const Backend* find_backend(std::string_view name);

}  // namespace qui::renderer
