/*
 * Moves the live panel layout to and from the base64 texts kept in the settings. Reading fills the
 * store from the section and then decodes the selected text into the live layout; writing first
 * encodes the live layout into the selected slot and then emits every slot. Both go through the
 * same index check, so the array access stays in range.
 */
#include "relvyn/config/layouts.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/log.h"
#include "relvyn/config/config.h"

namespace relvyn {

usize layout_slot(i64 layout_index) {
    return layout_index >= 0 && layout_index < static_cast<i64>(STORED_LAYOUT_COUNT) ? static_cast<usize>(layout_index)
                                                                                      : 0;
}

std::string encode_panel_layout(const Panel_Layout& layout) {
    usize end = layout.size();
    while (end > 0 && layout[end - 1] == 0) --end;
    // With bytes 5, 0, 7 and zeros after them, `end` is 3 and the text has four characters; zeros
    // between non-zero bytes are kept.
    return core::base64_encode(layout.data(), end);
}

bool decode_panel_layout(std::string_view text, Panel_Layout& layout) {
    core::Base64_Decoded decoded = core::base64_decode(text);
    if (!decoded) return false;
    // Runs only once decoding has succeeded, so a refused text changes nothing. The fill supplies
    // the trailing zeros that encoding left out.
    layout.fill(0);
    // A text that decodes to no bytes (an empty one) has no buffer to copy from.
    if (!decoded.bytes.empty())
        std::memcpy(layout.data(), decoded.bytes.data(), std::min(decoded.bytes.size(), layout.size()));
    return true;
}

void read_layout_keys(const ini::Ini_Section& section, Layout_Store& store, Panel_Layout& live) {
    store.layout_index = static_cast<i64>(layout_slot(config_get_int("layout_index", 0, section)));
    for (usize i = 0; i < STORED_LAYOUT_COUNT; ++i) {
        std::string text = config_get_string(fmt::format("layout{}", i), "", section);
        // An absent or empty key leaves the slot's present text in place.
        if (!text.empty()) store.layouts[i] = std::move(text);
    }
    const std::string& current = store.layouts[layout_slot(store.layout_index)];
    if (!current.empty() && !decode_panel_layout(current, live))
        core::log_error("panel layout refused: layout{} is not base64; the default layout is kept",
                        layout_slot(store.layout_index));
}

void write_layout_keys(std::string& builder, Layout_Store& store, const Panel_Layout& live) {
    usize slot = layout_slot(store.layout_index);
    store.layout_index = static_cast<i64>(slot);
    write_config_int(builder, "layout_index", store.layout_index);
    // Must come before the loop, which would otherwise write the slot's previous text instead of
    // the current layout.
    store.layouts[slot] = encode_panel_layout(live);
    for (usize i = 0; i < STORED_LAYOUT_COUNT; ++i) {
        write_config_entry(builder, fmt::format("layout{}", i), store.layouts[i]);
    }
}

}  // namespace relvyn
