#pragma once
// The kit's camera and light attributes: their published properties ("FilmWidth", "FocalLength",
// "LightType", ...) read at rest or, through the evaluator, at a time of the current take, with the
// kit's defaults where neither the object nor its class template has a value; and the camera's
// conversion of a focal length into a field of view.
#include <cstdint>
#include <limits>

#include "context/kit/animation.h"

namespace context::kit {

// A time that no take reaches: properties read at it give their value at rest.
inline constexpr FbxTime FBXSDK_TIME_INFINITE{std::numeric_limits<std::int64_t>::max()};

struct FbxCamera {
    enum EApertureMode : int { eHorizAndVert = 0, eHorizontal = 1, eVertical = 2, eFocalLength = 3 };
    enum EAspectRatioMode : int { eWindowSize = 0, eFixedRatio = 1, eFixedResolution = 2, eFixedWidth = 3, eFixedHeight = 4 };
};

struct FbxLight {
    enum EType : int { ePoint = 0, eDirectional = 1, eSpot = 2, eArea = 3, eVolume = 4 };
};

// The kit's default of a camera or light property (component `component`; 0 for an unknown name).
double attribute_default(FbxNodeAttribute::EType type, const char* name, int component = 0);

// Component `component` of a camera or light property: driven by the evaluator's current take at
// `time` (with an evaluator and a finite time), else the object's own value or its template's, else
// the kit's default.
double attribute_property(const FbxNodeAttribute& attribute, const char* name, int component = 0,
                          const FbxAnimEvaluator* evaluator = nullptr, FbxTime time = FBXSDK_TIME_INFINITE);

// The camera's horizontal field of view in degrees for a focal length in millimetres over its film
// width ("FilmWidth", inches): 2 · atan(film width in mm / (2 · focal length)). A focal length that
// is not positive has no such angle: the camera's "FieldOfView" is given instead.
double camera_focal_length_to_fov(const FbxNodeAttribute& camera, double focal_length,
                                  const FbxAnimEvaluator* evaluator = nullptr, FbxTime time = FBXSDK_TIME_INFINITE);

}  // namespace context::kit
