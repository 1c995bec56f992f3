// Camera and light attributes: property reads with the kit's defaults, and the focal-length angle.
#include "context/kit/camera_light.h"

#include <cmath>
#include <cstring>

namespace context::kit {

namespace {

// A scalar property keeps its number in value[0] and zeros in the other two slots, so component 1
// or 2 of a scalar reads as 0, the same result an unknown name gives.
struct Default_Row {
    const char* name;
    double value[3];
};

// The kit's defaults: a 35 mm full-aperture film back (0.816 × 0.612 inches) seen through a
// 34.89 mm lens in vertical aperture mode, a 320 × 200 window, planes at 10 and 4000 units; a white
// point light of intensity 100 with a 45 degree cone.
constexpr Default_Row camera_defaults[] = {
    {"AspectRatioMode", {0, 0, 0}}, {"AspectWidth", {320, 0, 0}},      {"AspectHeight", {200, 0, 0}},
    {"PixelAspectRatio", {1, 0, 0}}, {"FilmWidth", {0.816, 0, 0}},      {"FilmHeight", {0.612, 0, 0}},
    {"FilmSqueezeRatio", {1, 0, 0}}, {"ApertureMode", {2, 0, 0}},       {"FieldOfView", {25.114999771118164, 0, 0}},
    {"FieldOfViewX", {40, 0, 0}},    {"FocalLength", {34.89327621672628, 0, 0}},
    {"NearPlane", {10, 0, 0}},       {"FarPlane", {4000, 0, 0}},
};
// Color is the row that fills all three components; LightType 0 is FbxLight::ePoint.
constexpr Default_Row light_defaults[] = {
    {"LightType", {0, 0, 0}}, {"Color", {1, 1, 1}}, {"Intensity", {100, 0, 0}},
    {"InnerAngle", {0, 0, 0}}, {"OuterAngle", {45, 0, 0}},
};

// The row count N is deduced from the array, so a row can be added to either table without
// touching this search. Names are matched exactly, case included, and the first match wins.
template <std::size_t N>
double find_default(const Default_Row (&rows)[N], const char* name, int component) {
    // Keeps the index inside the three-element value array; an out-of-range component gives 0
    // instead of reading past the row.
    if (component < 0 || component > 2) return 0;
    for (const Default_Row& row : rows)
        if (std::strcmp(row.name, name) == 0) return row.value[component];
    return 0;
}

}  // namespace

double attribute_default(FbxNodeAttribute::EType type, const char* name, int component) {
    if (type == FbxNodeAttribute::eCamera) return find_default(camera_defaults, name, component);
    if (type == FbxNodeAttribute::eLight) return find_default(light_defaults, name, component);
    return 0;
}

// The table default is looked up first because both ways of reading, through the evaluator and
// directly from the object, take it as their fallback.
double attribute_property(const FbxNodeAttribute& attribute, const char* name, int component,
                          const FbxAnimEvaluator* evaluator, FbxTime time) {
    const double fallback = attribute_default(attribute.GetAttributeType(), name, component);
    // Both conditions are needed: without an evaluator there is no take to sample, and the
    // infinite time asks for the value at rest even when an evaluator is passed.
    if (evaluator && time != FBXSDK_TIME_INFINITE) return evaluator->GetPropertyValue(attribute, name, component, time, fallback);
    const FbxProperty* property = attribute.FindProperty(name);
    return property ? property->number(static_cast<std::size_t>(component), fallback) : fallback;
}

double camera_focal_length_to_fov(const FbxNodeAttribute& camera, double focal_length, const FbxAnimEvaluator* evaluator,
                                  FbxTime time) {
    // Written as a negated comparison so that a NaN focal length also takes this branch, along
    // with zero and negative ones; the division below then has a positive divisor.
    if (!(focal_length > 0)) return attribute_property(camera, "FieldOfView", 0, evaluator, time);
    const double film_width_mm = attribute_property(camera, "FilmWidth", 0, evaluator, time) * 25.4;
    // With the defaults, 0.816 inches is 20.7264 mm, and a 34.893 mm lens gives 2 · atan(20.7264 /
    // 69.787), about 33.08 degrees. FilmHeight, ApertureMode and FilmSqueezeRatio play no part.
    return 2.0 * std::atan(film_width_mm / (2.0 * focal_length)) * 180.0 / 3.14159265358979323846;
}

}  // namespace context::kit
