// The process-wide gradient presets and the application's last-used-directory procedures for gradient files.
#include "qui/color_gradient/main.h"

namespace qui::color_gradient {

namespace {
std::vector<::color_gradient::Color_Gradient> g_presets;
Gradient_Directory_Hooks g_directory_hooks;
}  // namespace

std::vector<::color_gradient::Color_Gradient>& gradient_presets() { return g_presets; }

void set_gradient_directory_hooks(Gradient_Directory_Hooks hooks) { g_directory_hooks = hooks; }

std::string gradient_start_directory() {
    std::string dir = g_directory_hooks.get ? g_directory_hooks.get(g_directory_hooks.user) : std::string();
    return dir.empty() ? std::string("exe://") : dir;
}

// Stores the directory of a chosen path through the application's procedure (nothing when none is set).
void store_gradient_directory(std::string_view chosen_path) {
    if (g_directory_hooks.set) g_directory_hooks.set(g_directory_hooks.user, chosen_path);
}

}  // namespace qui::color_gradient
