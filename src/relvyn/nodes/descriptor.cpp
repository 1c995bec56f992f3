/*
 * Builds the rows of node descriptors: parameters, pins, shader steps and textures. Each helper
 * fills a fresh value from its arguments and returns it, so builders can nest the calls inside
 * braced lists; strings arrive by value and are moved into the row. Input and output pins both
 * come from `texture_pin`. `find_parameter` works on a finished table instead and hands back a row
 * to change in place.
 */
#include "relvyn/nodes/descriptor.h"

#include <fmt/format.h>

#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

graph::Parameter_Info parameter(std::string name, std::string label, std::string unit, graph::Parameter_Default def,
                                f64 min, f64 max, f64 power, std::string description) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.label = std::move(label);
    p.unit = std::move(unit);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    p.power = power;
    p.description = std::move(description);
    return p;
}

// Forwards to the long form with an empty unit and 0 for minimum, maximum and exponent, so such a
// row carries no usable range.
graph::Parameter_Info parameter(std::string name, std::string label, graph::Parameter_Default def,
                                std::string description) {
    return parameter(std::move(name), std::move(label), "", std::move(def), 0, 0, 0, std::move(description));
}

Pin_Info input_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                   Texture_Scaling scaling, bool double_buffer, bool mipmaps) {
    Pin_Info p = texture_pin(std::move(label), std::move(description), std::move(texture), types, scaling,
                             double_buffer, mipmaps, false);
    // Set afterwards because `texture_pin` takes no argument for it; without this line the pin
    // would not be marked as single-link.
    p.base.singleton = true;
    return p;
}

Pin_Info output_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                    bool mipmaps, Texture_Scaling scaling, bool double_buffer, bool external_texture) {
    // `mipmaps` comes before `scaling` and `double_buffer` in this signature but after them in
    // `texture_pin`. Both flags are bool, so the compiler would accept them swapped.
    return texture_pin(std::move(label), std::move(description), std::move(texture), types, scaling, double_buffer,
                       mipmaps, external_texture);
}

Shader_Info shader(ShaderStage stage, std::string technique, Shader_execution_mip_level start_mip,
                   Shader_execution_mip_level end_mip, bool specialized, bool iterate, bool forbid_swap) {
    Shader_Info s;
    s.stage = stage;
    s.technique = std::move(technique);
    s.start_mip = start_mip;
    s.end_mip = end_mip;
    s.specialized = specialized;
    s.iterate = iterate;
    s.forbid_swap = forbid_swap;
    return s;
}

// Works on its own copy, so it can wrap a `shader(...)` call or reuse a stored step without
// altering it.
Shader_Info dispatched(Shader_Info shader, Dispatch_Extent extent, u64 (*items)(const Node& node)) {
    shader.dispatch = extent;
    shader.dispatch_items = items;
    return shader;
}

Texture_Info texture(std::string name, Texture_Type type, Texture_Allocation allocation, Texture_Scaling scaling,
                     bool double_buffer, bool generate_mipmaps) {
    Texture_Info t;
    t.texture_type = type;
    t.allocation = allocation;
    t.name = std::move(name);
    t.scaling = scaling;
    t.double_buffer = double_buffer;
    t.generate_mipmaps = generate_mipmaps;
    return t;
}

// Each call builds a new vector, so a caller can adjust its rows without affecting other node
// types.
std::vector<graph::Parameter_Info> blending_parameters(std::string_view subject) {
    return {
        parameter("blending", "Blending", "%", graph::Parameter_Default::of(100.0), 0, 100, 1,
                  fmt::format("Percentage of blending between the {} before and after the node processing.", subject)),
        parameter("blending_mode", "Blending mode", graph::Parameter_Default::of(Self_Blend_mode::Alpha),
                  fmt::format("Blending operator used to mix the {} before and after being processed.", subject)),
        parameter("soft_radius", "Soft radius", "meters", graph::Parameter_Default::of(50.0), 0.01, 100, 3,
                  "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother "
                  "transition."),
    };
}

// The pointer leads into `info->parameters`, so adding or removing rows can leave it dangling.
// With duplicate names the first row wins.
graph::Parameter_Info* find_parameter(Node_Info* info, std::string_view name) {
    if (!info) return nullptr;
    for (graph::Parameter_Info& p : info->parameters)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace relvyn::nodes
