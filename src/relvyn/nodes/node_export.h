#pragma once
// What the five export node types share: the settings enumerations of their records, the request an
// export node hands to the export pipeline when the user presses its Export button, and the
// replaceable procedure through which the pipeline takes requests. The pipeline itself lives
// elsewhere; it installs its procedure at start-up and clears a node's `exporting` flag
// (`finish_export`) when the node's item is done. Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// How a planet image is unwrapped into a rectangle.
enum class Unwrap_Mode : u8 { None = 0, Octahedral = 1, Mercator = 2 };
CORE_ENUM(Unwrap_Mode, None, Octahedral, Mercator);

// The resolution an exported terrain image snaps to.
enum class Heightmap_Snap_Mode : u8 {
    Power_of_2 = 0,
    Snap_to_unreal_terrain = 1,
    Snap_to_unreal_world_partition_landscape = 2,
    Snap_to_unity = 3,
};
CORE_ENUM(Heightmap_Snap_Mode, Power_of_2, Snap_to_unreal_terrain, Snap_to_unreal_world_partition_landscape,
          Snap_to_unity);

// Supersampling of an exported image: written at full, half or quarter size.
enum class Reduction_Mode : u8 { None = 0, Smaller_2X = 1, Smaller_4X = 2 };
CORE_ENUM(Reduction_Mode, None, Smaller_2X, Smaller_4X);

// Section size of the world-partition snap mode.
enum class Heightmap_UE_Section_Size : u8 { _7x7 = 0, _15x15 = 1, _31x31 = 2, _63x63 = 3, _127x127 = 4, _255x255 = 5 };
CORE_ENUM(Heightmap_UE_Section_Size, _7x7, _15x15, _31x31, _63x63, _127x127, _255x255);

// Length unit of an exported mesh file.
enum class Length_Units : u8 { Millimeters = 0, Centimeters = 1, Inches = 2, Feet = 3, Meters = 4, Kilometers = 5 };
CORE_ENUM(Length_Units, Millimeters, Centimeters, Inches, Feet, Meters, Kilometers);

// Which export node type a request comes from.
enum class Export_Kind : u8 { Color = 0, Heightmap = 1, Mask = 2, Multi_Mask = 3, Mesh = 4 };
CORE_ENUM(Export_Kind, Color, Heightmap, Mask, Multi_Mask, Mesh);

// The image settings of the four image export types; a type without `srgb` or `alpha` passes false.
struct Export_Image_Settings {
    bool srgb = false;
    bool alpha = false;
    bool png16 = false;
    bool planet = false;  // the node works on planet data: `unwrap_mode` applies, not the snapping
    Unwrap_Mode unwrap_mode = Unwrap_Mode::None;
    Heightmap_Snap_Mode snap_mode = Heightmap_Snap_Mode::Power_of_2;
    Heightmap_UE_Section_Size section_size = Heightmap_UE_Section_Size::_7x7;
    Reduction_Mode reduction_mode = Reduction_Mode::None;
};

// The settings of Export Mesh.
struct Export_Mesh_Settings {
    bool planet = false;
    bool srgb = false;
    Length_Units length_units = Length_Units::Millimeters;
    f64 scale = 0;
    f64 planet_displacement = 0;  // %
    f64 planet_radius = 0;
    bool water = false;
    f64 water_height = 0;  // meters
    graph::Color_Rgb water_color{};
};

// One export as a node asks for it: the node, its file name, its settings and the node textures the
// export reads.
struct Export_Request {
    Export_Kind kind = Export_Kind::Color;
    u64 node_id = 0;
    std::string filename;
    Export_Image_Settings image;  // Color, Heightmap, Mask and Multi_Mask
    Export_Mesh_Settings mesh;    // Mesh
    // The input textures read, by name: one image input; the four masks of Multi_Mask for the red,
    // green, blue and alpha channels; the heightmap and the colour map of Mesh.
    std::vector<std::string> inputs;
};

// The request an export node would make now, from its current settings and whether it works on a
// planet; none for a node of another type.
std::optional<Export_Request> export_request(graph::Node* node);

// The pipeline's procedure taking a request; true when it created an export item for the node.
using Export_Start_Proc = bool (*)(void* user, const Export_Request& request);
// Installs the procedure (none: exports cannot start) and returns the one it replaces.
Export_Start_Proc set_export_start_proc(Export_Start_Proc proc, void* user);

// The Export button: when the node is an export node that is not already exporting, hands its request
// to the pipeline and, when the pipeline takes it, sets the node's `exporting` and forgets the failure
// of its previous export. True when an export started; a node runs at most one export at a time.
bool start_export(graph::Node* node);
// The pipeline's end of an item: clears the node's `exporting` and keeps what the user is told of an
// export that wrote no file (`failure`, empty when the file was written) until the node's next export.
void finish_export(graph::Node* node, std::string_view failure = {});
// The node's `exporting` flag; false for a node of another type.
bool is_exporting(const graph::Node* node);
// Why the node's last export wrote no file, as the user is told it; empty when it wrote its file, when
// none has ended yet and while one runs.
std::string_view export_failure(const graph::Node* node);

// ---- Shared by the descriptors of the four image export types --------------------------------------

// The descriptor of one image export type: label, description, its one tab, its parameters (its
// settings, then the file-name parameter) and input pins. `get_parameters` is the type's own.
void build_image_export_info(Node_Info* out, Export_Kind kind);

// The rows of an image export type's tab "Main": its own settings (`srgb`, `alpha`, `png16` as the
// type has them), `unwrap_mode` on a planet or else `snap_mode` and, in the world-partition mode,
// `section_size`; then `reduction_mode`, "#filename" and "#export". Any other tab: nothing.
void append_image_export_rows(Export_Kind kind, bool planet, Heightmap_Snap_Mode snap_mode, std::string_view tab,
                              std::vector<std::string>* res);

}  // namespace relvyn::nodes
