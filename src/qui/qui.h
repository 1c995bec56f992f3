#pragma once
// The public face of package qui: the UI toolkit and what draws it. The renderer side (draw list,
// renderer record, back ends and images) lives in qui/renderer.
#include "qui/renderer/renderer.h"
