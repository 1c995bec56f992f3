// Loading shared libraries at run time.
#include <dlfcn.h>

#include "qio/qio.h"

namespace qio {

Result<void*> load_library_with_version(std::string_view name) {
    std::string_view plain = core::temp_string(name);
    if (void* handle = dlopen(plain.data(), RTLD_NOW)) return {handle, true};
    // Without a development package only the versioned name exists ("libgtk-3.so.0").
    std::string_view versioned = core::temp_string(fmt::format("{}.0", name));
    if (void* handle = dlopen(versioned.data(), RTLD_NOW)) return {handle, true};
    return {};
}

}  // namespace qio
