#pragma once
// The public face of package qui: the UI toolkit and what draws it. The renderer side (draw list,
// renderer record, back ends, images, fonts, glyphs and text runs) lives in qui/renderer; the UTF-8
// decoder shared by the text code in qui/common.
#include "qui/common/utf8.h"
#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"
