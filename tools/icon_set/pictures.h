#pragma once
// The pictures of the built-in icon set, drawn by name family onto a canvas. Pictures are white on
// transparent pixels (the toolkit tints them) except the few drawn in colour; outside services get neutral
// symbols.
#include <string>

#include "canvas.h"

namespace icon_set {

// Draws the picture of the icon `name` whose design size (pixels at UI scale 1) is dw x dh.
void draw_picture(Canvas& canvas, const std::string& name, double dw, double dh);

// The placeholder drawn where an icon is missing: a white 12 x 12 square with a cut-out question mark.
void draw_placeholder(Canvas& canvas);
// One corner of a blurred shadow: black, alpha rising from 0 at the top-left corner to about 200 at the
// bottom-right.
void draw_shadow(Canvas& canvas);

}  // namespace icon_set
