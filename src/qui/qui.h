#pragma once
// The public face of package qui: the UI toolkit and what draws it. The renderer side (draw list,
// renderer record, back ends, images, fonts, glyphs and text runs) lives in qui/renderer; the UTF-8
// decoder shared by the text code in qui/common. The toolkit core: the context with its frame steps, ids,
// retained state and interaction (qui/context), input and key strokes (qui/io), the style (qui/style),
// the layout and clip stacks (qui/layout), widget options and results (qui/options), commands and
// shortcuts (qui/shortcuts), hidden key sequences (qui/cheatcode), clipboard payloads (qui/clipboard);
// text utilities and search matching in qui/common; label drawing (qui/label); floating windows, panels
// and scrollbars (qui/window); buttons, checkboxes, section titles and labels (qui/button); popups, menus
// and dropdowns (qui/popup); tooltips (qui/tooltip); menu rows, toggle buttons, leader labels, tree rows
// and line graphs (qui/widgets); the searchable list window of the palettes (qui/searchable_list); the
// value-curve sampling and label column of parameter rows (qui/value_curve); the modal dialog
// (qui/dialog_box); command tooltips (qui/command_tooltip); formatted, markup and markdown text
// (qui/formatted_text); tab bars, tabs and section lists (qui/tabs); dropdowns over enumerations
// (qui/dropdown_enum); drag fields, path fields and statistic rows (qui/fields); the panel header,
// loading dots, range handles and time-ruler ticks (qui/widget_pieces); curve tangent handles, link
// control points and plot axes (qui/curve_handles); drag bars, number fields and range sliders
// (qui/number_drag); colour conversions, the colour picker window, its hue ring, channel sliders and
// recent and saved colours, and the colour buttons (qui/colorpicker).
#include "qui/button.h"
#include "qui/cheatcode.h"
#include "qui/clipboard.h"
#include "qui/colorpicker.h"
#include "qui/command_tooltip.h"
#include "qui/common/search.h"
#include "qui/common/text.h"
#include "qui/common/utf8.h"
#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/dialog_box.h"
#include "qui/dropdown_enum.h"
#include "qui/fields.h"
#include "qui/formatted_text.h"
#include "qui/io.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/options.h"
#include "qui/popup.h"
#include "qui/searchable_list.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/tooltip.h"
#include "qui/value_curve/main.h"
#include "qui/widget_pieces.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"
