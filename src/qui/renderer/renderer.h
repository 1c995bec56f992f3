#pragma once
// The UI renderer: the record the toolkit context embeds. It owns the frame's draw list and one back end
// chosen by name at `init`; callers reach the back end through `backend` and pass `ctx` first.
#include "qui/renderer/backend.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/renderer/image.h"

namespace qui::renderer {

struct Renderer {
    qts::Context* qts_ctx = nullptr;  // copied from the options
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    const Backend* backend = nullptr;  // the chosen back end
    Draw_List* draw_list = nullptr;    // the frame's draw list
    Font_Library font_library;         // every font, glyph and glyph atlas of the interface
    void* ctx = nullptr;               // what the back end's `init` returned
    void* options_user = nullptr;      // the options' `user` pointer
};

// Chooses the back end named in the options, creates the draw list, starts the back end and the font
// library (FreeType, atlases of 4096 x 4096). An unknown
// name logs "Unknown renderer backend: %s" at error level; every failure tears the renderer down and
// returns false.
bool init(Renderer& renderer, const Backend_Options& options);

// The renderer's teardown: destroys the draw list, releases the font library (glyph-atlas textures through
// the back end, FreeType closed), stops the back end when it was started and zeroes the record. Safe on a
// renderer that was never or only partly initialised, and more than once.
void font_library_fini(Renderer& renderer);
inline void fini(Renderer& renderer) { font_library_fini(renderer); }

}  // namespace qui::renderer
