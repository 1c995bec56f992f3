#include "support/leak_check.h"

#include <dlfcn.h>
#include <link.h>

namespace test_support {

void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] == '/') {
                // RTLD_NOLOAD finds the library already loaded; RTLD_NODELETE keeps it from then on.
                if (void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
            }
            return 0;
        },
        nullptr);
}

}  // namespace test_support
