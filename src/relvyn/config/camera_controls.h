#pragma once
// The viewport camera's mouse mappings, as the preferences choose them, and the camera controller's
// run-time state. The controller's settings are the Camera section of `Application_Settings`.
#include "core/type_info.h"
#include "core/types.h"

namespace relvyn {

// Which mouse buttons and modifiers orbit, pan and zoom the viewport camera.
enum class Camera_Control_Kind : u8 { Default = 0, Blender = 1, Industry_Compatible = 2 };
CORE_ENUM(Camera_Control_Kind, Default, Blender, Industry_Compatible);

// The mouse axis that a zoom drag follows.
enum class Camera_Zoom_Axis : u8 { Vertical = 0, Horizontal = 1 };
CORE_ENUM(Camera_Zoom_Axis, Vertical, Horizontal);

// The camera controller's state beside its settings; neither field is saved.
struct Camera_Controls {
    f64 camera_speed = 0.1;  // per-frame speed of the pan and the fly movement; 0.02 in precision mode
    bool fly_mode = false;   // first-person fly mode of the 3D view; cleared whenever the settings are read
};
extern Camera_Controls camera_controls;

}  // namespace relvyn
