// The fatal-error message box.
#include <SDL.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qui/sdl/sdl.h"

namespace qui::sdl {

// Formats the prefix, message and source location into one text, shows it in a modal SDL box, then
// prints it and aborts. The box and standard error use the same formatter, so their texts match.
// The box blocks, so nothing is printed while it is open.
std::string fatal_error_text(std::string_view prefix, std::string_view message, const std::source_location& location) {
    return fmt::format("A fatal error occurred:\n{}: {}\nat {}({}:{})", prefix, message, location.file_name(),
                       location.line(), location.column());
}

void show_fatal_error_box(std::string_view prefix, std::string_view message, const std::source_location& location) {
    const std::string text = fatal_error_text(prefix, message, location);
    SDL_MessageBoxButtonData button{};
    button.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    button.buttonid = int(Message_Box_Button::Ok);
    button.text = "Ok";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    // No parent window, so the box does not depend on one having been created.
    box.window = nullptr;
    box.title = "Fatal Error";
    // Only a pointer is stored: `text` must outlive the SDL call below.
    box.message = text.c_str();
    box.numbuttons = 1;
    box.buttons = &button;
    int pressed = 0;
    // The result is ignored, so a failed box still lets `message_box` print and abort.
    SDL_ShowMessageBox(&box, &pressed);
}

void message_box(std::string_view prefix, std::string_view message, const std::source_location& location) {
    show_fatal_error_box(prefix, message, location);
    const std::string text = fatal_error_text(prefix, message, location);
    // Then the default handling: the text on standard error, and the process stops.
    std::fprintf(stderr, "%s\n", text.c_str());
    // `abort` need not flush stdio buffers, so a buffered stderr could lose the text.
    std::fflush(stderr);
    std::abort();
}

}  // namespace qui::sdl
