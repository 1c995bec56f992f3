#pragma once
// Helpers the node types' descriptor builders use to write their parameter, stage and texture
// tables as one line per entry.
#include <string>
#include <string_view>
#include <vector>

#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// A numeric parameter: field path, label, unit ("" for none), default, range and slider exponent.
// The editor does not clamp typed values to the range (`limit_mode` 0): the range is the sliders'.
graph::Parameter_Info parameter(std::string name, std::string label, std::string unit, graph::Parameter_Default def,
                                f64 min, f64 max, f64 power, std::string description);

// A parameter without a range or unit: enumerations, booleans, strings, colours.
graph::Parameter_Info parameter(std::string name, std::string label, graph::Parameter_Default def,
                                std::string description);

// An input pin carrying a texture: single-link, of the working size unless told otherwise.
Pin_Info input_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                   Texture_Scaling scaling = Texture_Scaling::Identical, bool double_buffer = false,
                   bool mipmaps = false);

// An output pin carrying a texture; outputs feed any number of links.
Pin_Info output_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                    bool mipmaps = true, Texture_Scaling scaling = Texture_Scaling::Identical,
                    bool double_buffer = false, bool external_texture = false);

// One shader step of a stage.
Shader_Info shader(ShaderStage stage, std::string technique, Shader_execution_mip_level start_mip,
                   Shader_execution_mip_level end_mip, bool specialized = false, bool iterate = false,
                   bool forbid_swap = false);

// The same shader step dispatched over `extent` (Dispatch_Extent); `items` counts them for Level_Items.
Shader_Info dispatched(Shader_Info shader, Dispatch_Extent extent, u64 (*items)(const Node& node) = nullptr);

// A texture of the node that no pin names.
Texture_Info texture(std::string name, Texture_Type type, Texture_Allocation allocation = Texture_Allocation::Temporary,
                     Texture_Scaling scaling = Texture_Scaling::Identical, bool double_buffer = false,
                     bool generate_mipmaps = false);

// The three blending parameters many node types carry, with their usual table: `blending` (100 %),
// `blending_mode` (Alpha) and `soft_radius` (50 m, 0.01 .. 100, power 3). `subject` is the word the
// first two descriptions use: "terrain", or "mask" for mask nodes. A node with other bounds adjusts
// the returned rows.
std::vector<graph::Parameter_Info> blending_parameters(std::string_view subject = "terrain");

// The parameter named `name` of a descriptor, or none (for builders that adjust a twin's table).
graph::Parameter_Info* find_parameter(Node_Info* info, std::string_view name);

}  // namespace relvyn::nodes
