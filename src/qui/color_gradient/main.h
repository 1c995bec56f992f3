#pragma once
// The colour-gradient editor: a bar showing the gradient, one draggable handle per key, context menus,
// colour editing of the selected key in the colour picker, an eyedropper, a row of saved gradient presets
// and the import and export of gradient preset files ("tollwcg": the gradient's text form as the whole
// file) and of a 512 x 16 PNG picture.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "core/types.h"

namespace qui {
struct Context;
struct Color_Presets;
}  // namespace qui

#include "qui/io.h"

namespace qui::color_gradient {

// At most this many presets are offered; the add button is hidden from then on.
inline constexpr usize GRADIENT_PRESETS_MAX = 16;

// The saved gradient presets, one list for the process. The application fills it from its settings after
// reading them and writes it back before saving them. UI thread only.
std::vector<::color_gradient::Color_Gradient>& gradient_presets();

// The last-used directory for gradient files belongs to the application, which sits above this toolkit;
// it installs these two procedures. `get` returns the stored directory ("" for none: dialogs then start
// in "exe://"); `set` stores the directory of a path the user chose in a dialog. Unset procedures store
// nothing and read as "".
struct Gradient_Directory_Hooks {
    std::string (*get)(void* user) = nullptr;
    void (*set)(void* user, std::string_view chosen_path) = nullptr;
    void* user = nullptr;
};
void set_gradient_directory_hooks(Gradient_Directory_Hooks hooks);
// The directory the gradient dialogs start in: the stored one, or "exe://" when none is stored.
std::string gradient_start_directory();
// Stores the directory of a path chosen in a gradient dialog through the application's procedure.
void store_gradient_directory(std::string_view chosen_path);

// The file actions of the editor's "Import" button and "Export" menu, at most one per frame.
enum class Gradient_File_Action : u8 { None, Import, Export_Tollwcg, Export_Png };

// Runs one file action on the edited gradient through the platform's file dialogs: a cancelled dialog or
// a failed read changes nothing; text that the model refuses leaves the gradient as it was. Called by the
// editor after its widgets are done for the frame.
void run_gradient_file_action(Context& ctx, Gradient_File_Action action, ::color_gradient::Color_Gradient* gradient);

// The bar and its key handles, in the current layout: the bar shows the gradient (black to white is
// stored into a gradient without keys), a click on it adds a key of the colour there, handles are dragged
// along it, right clicks open the bar's and the handle's menus, Delete removes the selected key and the
// selected key's colour is edited in the colour picker window. Afterwards `last_rect` is the bar and
// handle strip (the bar is its upper half) and `last_id` the id of the retained selection.
void color_gradient(Context& ctx, std::string_view label, ::color_gradient::Color_Gradient* gradient,
                    Color_Presets* presets);

// The eyedropper samples this many screen pixels evenly from the press to the release position.
inline constexpr usize EYEDROPPER_SAMPLES = 32;

// Reads the screen pixels at EYEDROPPER_SAMPLES points evenly spaced from `from` to `to` (both included;
// each point read at the nearest whole pixel) through `Io::sample_screen`, as colours of 8-bit channels
// divided by 255. False when the platform reads no screen or any pixel could not be read.
bool sample_screen_line(Context& ctx, Int2 from, Int2 to,
                        std::array<::color_gradient::Color, EYEDROPPER_SAMPLES>* colors);

// Collapses runs of nearly equal colours (every channel within 0.02) to their end keys, walking the keys
// from the last to the first; the first and last keys of colours in 0..1 always remain.
void collapse_similar_keys(::color_gradient::Color_Gradient* gradient);

// The editor into the next cell of the current layout, editing the gradient (and `gradient_presets`) in
// place. `presets` (recent and saved colours) is passed through to the colour picker window. Between the
// toolkit's frame begin and end, inside a window.
void color_gradient_with_presets(Context& ctx, std::string_view label, ::color_gradient::Color_Gradient* gradient,
                                 Color_Presets* presets);

}  // namespace qui::color_gradient
