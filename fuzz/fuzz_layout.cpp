// Panel layouts as the settings file stores them: the base64 text of the stored slots, and the text of
// the main window's tree loaded into a panel tree.
#include <string_view>

#include "fuzz_support.h"
#include "qui/panel_tree/panel_tree.h"
#include "relvyn/config/layouts.h"
#include "relvyn/ui/main.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    relvyn::Panel_Layout layout{};
    relvyn::decode_panel_layout(text, layout);
    qui::panel_tree::Panel_Tree tree;
    relvyn::load_panel_layout_text(tree, text, size % 2 == 0);
    core::free_all_temp();
    return 0;
}
