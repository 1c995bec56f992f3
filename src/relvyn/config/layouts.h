#pragma once
// The panel-layout keys of the settings file's UI section: `layout_index` and the four stored layout
// texts layout0 to layout3, each the standard base64 text of a panel layout. The live layout is 321
// bytes; all bytes after its meaningful part are zero, and the stored text leaves those out.
#include <array>
#include <string>
#include <string_view>

#include "core/types.h"
#include "ini/ini.h"

namespace relvyn {

inline constexpr usize PANEL_LAYOUT_SIZE = 321;
inline constexpr usize STORED_LAYOUT_COUNT = 4;
using Panel_Layout = std::array<u8, PANEL_LAYOUT_SIZE>;

struct Layout_Store {
    i64 layout_index = 0;
    std::array<std::string, STORED_LAYOUT_COUNT> layouts;
};

// The stored layout an index selects: one outside 0..3 is taken as 0.
usize layout_slot(i64 layout_index);
// Base64 of the layout's bytes up to its last non-zero byte (empty for an all-zero layout).
std::string encode_panel_layout(const Panel_Layout& layout);
// Zero-fills the layout and copies at most 321 decoded bytes into it; a text that is not valid base64
// leaves the layout as it was and gives false.
bool decode_panel_layout(std::string_view text, Panel_Layout& layout);

// Reads layout_index (outside 0..3 it becomes 0) and every non-empty layoutN; then, when the text at
// the index is not empty and decodes, it replaces the live layout, which otherwise keeps what the
// start-up built (a text that is not base64 is logged).
void read_layout_keys(const ini::Ini_Section& section, Layout_Store& store, Panel_Layout& live);
// Writes layout_index, stores the live layout as the text of that index, then writes all four
// layoutN lines, empty ones included.
void write_layout_keys(std::string& builder, Layout_Store& store, const Panel_Layout& live);

}  // namespace relvyn
