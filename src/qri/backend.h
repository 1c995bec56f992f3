#pragma once
// The backend interface: a table of nine procedures chosen by name when the context starts. Every
// procedure but query_resource_sizes receives the backend's own state block (null when the backend
// asks for none). All of them are called on the thread that runs init, execute and fini.
#include <map>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qri/device.h"

struct SDL_Window;

namespace qts {
struct Context;
}
namespace qio {
struct Context;
}

namespace qri {

struct Command_Buffer;

struct Backend_Options {
    bool debug = false;  // the backend may add debug output and object names
    SDL_Window* window = nullptr;
    qts::Context* qts_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;
    std::map<std::string, std::string> dictionary;  // settings by name for the backend
};

// Byte counts the backend wants: its state block, then its block inside each object slot of a kind.
struct Backend_Resource_Sizes {
    u32 context_size = 0;
    u32 texture_size = 0;
    u32 timer_size = 0;
    u32 target_size = 0;
    u32 heap_size = 0;
    u32 program_size = 0;
    u32 recorder_size = 0;
    u32 replayer_size = 0;
};
static_assert(sizeof(Backend_Resource_Sizes) == 32);

using Init_Proc = bool (*)(void* state, const Backend_Options& options);
using Fini_Proc = void (*)(void* state);
using Begin_Proc = bool (*)(void* state);
using Submit_Proc = bool (*)(void* state, Command_Buffer* buffer);
using Present_Proc = bool (*)(void* state);
using Query_Resource_Sizes_Proc = Backend_Resource_Sizes (*)();
using Query_Device = Device (*)(void* state);
using Query_API = API (*)(void* state);
using Query_Belt = void* (*)(void* state);

// Slots in this order. An empty `begin` does no work and succeeds; an empty `query_belt` yields no
// address (the belt is then not written through memory of its own).
struct Backend {
    Init_Proc init = nullptr;
    Fini_Proc fini = nullptr;
    Begin_Proc begin = nullptr;
    Submit_Proc submit = nullptr;
    Present_Proc present = nullptr;
    Query_Resource_Sizes_Proc query_resource_sizes = nullptr;
    Query_Device query_device = nullptr;
    Query_API query_api = nullptr;
    Query_Belt query_belt = nullptr;
};

// "qri-null": no GPU work; every command buffer is accepted and the promises in it completed.
extern const Backend null_backend;
// "qri-debug": as "qri-null", and prints one line per record to standard output.
extern const Backend debug_backend;
// "qri-gl": the OpenGL 4.5 backend (backend_gl.h).
extern const Backend gl_backend;

// The table registered under `name` (exact, case-sensitive), or nil.
const Backend* find_backend(std::string_view name);

}  // namespace qri
