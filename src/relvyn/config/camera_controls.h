#pragma once
// The viewport camera's mouse mappings, as the preferences choose them.
#include "core/type_info.h"
#include "core/types.h"

namespace relvyn {

// Which mouse buttons and modifiers orbit, pan and zoom the viewport camera.
enum class Camera_Control_Kind : u8 { Default = 0, Blender = 1, Industry_Compatible = 2 };
CORE_ENUM(Camera_Control_Kind, Default, Blender, Industry_Compatible);

// The mouse axis that a zoom drag follows.
enum class Camera_Zoom_Axis : u8 { Vertical = 0, Horizontal = 1 };
CORE_ENUM(Camera_Zoom_Axis, Vertical, Horizontal);

}  // namespace relvyn
