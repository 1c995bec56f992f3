// The thumbnail cache's hooks: the program's one cache takes the file system and the UI context at
// start-up, steps once per frame before the user interface is built, and is cleared and freed at
// shutdown (after the open project, which disposes its own thumbnail).
#include "relvyn/app/thumbnails.h"

#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/loop.h"

namespace relvyn {

void install_thumbnail_hooks(App_Hooks& hooks) {
    namespace th = qui::thumbnail;
    hooks.thumbnail_loader_init = [](qio::Context* files, qui::Context& ui) { th::init(&th::thumbnail_context(), files, &ui); };
    hooks.thumbnail_update = [](qui::sdl::Platform*) { th::update(&th::thumbnail_context()); };
    hooks.thumbnail_cache_fini = [] { th::fini(&th::thumbnail_context()); };
}

}  // namespace relvyn
