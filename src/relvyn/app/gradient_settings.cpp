// The settings' values the toolkit's gradient editor works on: the saved gradient presets and the
// last-used directory of gradient files. The toolkit sits below the application, so the application
// copies the presets across and installs the procedures that reach its directory slot.
#include "qui/color_gradient/main.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell_paths.h"

namespace relvyn {

namespace {

std::string stored_gradient_directory(void* user) {
    const App& app = *static_cast<const App*>(user);
    return app.settings.last_directories[usize(Last_Directory_Type::Color_Gradient)];
}

void store_gradient_directory(void* user, std::string_view chosen_path) {
    App& app = *static_cast<App*>(user);
    set_last_directory(app.settings.last_directories, Last_Directory_Type::Color_Gradient, chosen_path);
}

}  // namespace

void connect_gradient_settings(App& app) {
    qui::color_gradient::gradient_presets() = app.settings.color_gradients;
    qui::color_gradient::set_gradient_directory_hooks({stored_gradient_directory, store_gradient_directory, &app});
}

void gradient_presets_to_settings(App& app) { app.settings.color_gradients = qui::color_gradient::gradient_presets(); }

void disconnect_gradient_settings() { qui::color_gradient::set_gradient_directory_hooks({}); }

}  // namespace relvyn
