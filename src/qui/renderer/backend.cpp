#include "qui/renderer/backend.h"
#include "qui/renderer/backend_gl.h"
#include "qui/renderer/backend_qri.h"

#include <cstddef>

namespace qui::renderer {

// The slot order is part of the contract.
static_assert(offsetof(Backend, init) == 0 * sizeof(void*) && offsetof(Backend, fini) == 1 * sizeof(void*) &&
              offsetof(Backend, begin) == 2 * sizeof(void*) && offsetof(Backend, end) == 3 * sizeof(void*) &&
              offsetof(Backend, texture_create) == 4 * sizeof(void*) &&
              offsetof(Backend, texture_destroy) == 5 * sizeof(void*) &&
              offsetof(Backend, texture_update) == 6 * sizeof(void*) &&
              offsetof(Backend, texture_reference) == 7 * sizeof(void*) &&
              offsetof(Backend, texture_handle) == 8 * sizeof(void*) &&
              offsetof(Backend, texture_link) == 9 * sizeof(void*) && sizeof(Backend) == 10 * sizeof(void*));

namespace {

// ---- "null" ------------------------------------------------------------------------------------------

struct Null_Context {
    u8 unused = 0;
};
Null_Context null_context;

// Never dereferenced: callers only test a texture for nil and hand it back.
u8 null_texture_storage;

Backend_Init_Result null_init(const Backend_Options&) { return {&null_context, true}; }
void null_fini(void*) {}
bool null_begin(void*, std::array<i32, 2>, std::array<f32, 4>) { return true; }
bool null_end(void*, Draw_List*) { return true; }
Texture_Create_Result null_texture_create(void*, Texture_Filter, Texture_Wrap, std::string_view, const Image&) {
    return {reinterpret_cast<Texture>(&null_texture_storage), true};
}
void null_texture_destroy(void*, Texture) {}
void null_texture_update(void*, Texture, const Image&) {}
Texture_Id_Result null_texture_reference(void*, Texture) { return {0, true}; }
uintptr_t null_texture_handle(void*, Texture) { return 0; }
Texture_Id_Result null_texture_link(void*, uintptr_t) { return {0, true}; }

// ---- The back-end table ----------------------------------------------------------------------------

// A name selects an entry when it equals the entry's name, or, for a prefix entry, when it is longer
// than three characters and begins with it ("qri-gl" and every other "qri-" name).
struct Backend_Entry {
    std::string_view name;
    bool prefix;
    const Backend* backend;
};

const Backend_Entry backend_table[] = {
    {"null", false, &null_backend},
    {"gl", false, &gl_backend},
    {"qri-", true, &qri_backend},
};

}  // namespace

const Backend null_backend = {
    null_init,
    null_fini,
    null_begin,
    null_end,
    null_texture_create,
    null_texture_destroy,
    null_texture_update,
    null_texture_reference,
    null_texture_handle,
    null_texture_link,
};

const Backend* find_backend(std::string_view name) {
    for (const Backend_Entry& e : backend_table) {
        if (e.prefix ? (name.size() > 3 && name.starts_with(e.name)) : name == e.name) return e.backend;
    }
    return nullptr;
}

}  // namespace qui::renderer
