// "reset-camera", apart from the dispatcher: the gizmo header brings the gizmo library's matrix type.
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/ui/dispatcher.h"

namespace relvyn {

void reset_current_camera(Project* project) {
    nodes::Node_Camera* camera = project ? gizmo_current_camera(project) : nullptr;
    if (!camera) return;
    camera->exposed.position = {-42.02497493898532, -115.46266969800858, 101.03646545265693};
    camera->exposed.pitch = -35;
    camera->exposed.roll = 0;
    camera->exposed.yaw = -20;
    camera->distance = 150;
}

}  // namespace relvyn
