// The image import nodes' side of the image import: requests, reads, the importer's procedures, and
// the descriptor both image import types share.
#include "relvyn/nodes/image_import.h"

#include <cmath>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/terrain/imports.h"

namespace relvyn::nodes {

namespace {

// The one set of procedures that all imports share. It is created on first use with every slot
// null, which is why each caller tests its slot before calling it.
Image_Import_Procedures& procedures() {
    static Image_Import_Procedures p;
    return p;
}

}  // namespace

bool is_raw_file_name(std::string_view file_name) { return file_name.ends_with(".raw"); }

// Turns a request into a read, with the file name alone deciding whether the RAW options count.
// For "a.raw" with `big_endian` set, `flags` becomes 2 | 8 = 10, and without it 2. For "a.png" the
// width, height, format and byte order of the request are dropped.
std::optional<Image_Read> image_read_of(const Image_Import_Request& request) {
    if (request.file_name.empty()) return std::nullopt;
    Image_Read read;
    read.file_name = request.file_name;
    // Set before the early return below, so that both kinds of read carry it.
    read.decode_srgb = request.colour;
    if (!is_raw_file_name(request.file_name)) return read;
    read.raw = true;
    read.width = request.width;
    read.height = request.height;
    read.format = request.format;
    read.flags = RAW_FLAG_GPU_LAYER;
    if (request.big_endian) read.flags |= RAW_FLAG_SWAP_BYTES;
    return read;
}

// For example, 512.9 gives 512, -3 gives 0 and 70000 gives 65535.
u16 raw_dimension(f64 value) {
    // Converting a float outside the integer's range is undefined, and project files may hold any
    // value: clamp first (NaN fails both comparisons and gives 0).
    if (!(value > 0)) return 0;
    // Also catches positive infinity, so the cast below only sees values above 0 and under 65535.
    if (value >= 65535) return 65535;
    return static_cast<u16>(value);
}

// The field's value is a position in a list, not the enumeration's number: 1 means `R_UNORM16`,
// whose value is 6. A plain cast would therefore pick the wrong format.
Raw_Sample_Format raw_sample_format(i64 height_format) {
    switch (height_format) {
    case 0: return Raw_Sample_Format::R_UNORM8;
    case 1: return Raw_Sample_Format::R_UNORM16;
    case 2: return Raw_Sample_Format::R_F16;
    case 3: return Raw_Sample_Format::R_F32;
    default: return Raw_Sample_Format::None;
    }
}

// `colour` keeps its default of false here; `image_import_request_of` sets it afterwards from the
// record type.
Image_Import_Request image_import_request(std::string_view file_name, const std::array<f64, 2>& dimensions,
                                          i64 format, bool raw, i64 endianness) {
    Image_Import_Request r;
    r.file_name = std::string(file_name);
    // Returning here leaves the RAW fields at the defaults of the struct, whatever the node's own
    // fields hold.
    if (!raw) return r;
    r.width = raw_dimension(dimensions[0]);
    r.height = raw_dimension(dimensions[1]);
    r.format = raw_sample_format(format);
    r.big_endian = endianness != 0;
    return r;
}

// The old set is copied before it is overwritten, so a caller can put it back later by passing the
// returned value in again.
Image_Import_Procedures set_image_import_procedures(const Image_Import_Procedures& p) {
    const Image_Import_Procedures previous = procedures();
    procedures() = p;
    return previous;
}

void import_start(terrain::Import_Context* import, const Image_Import_Request& request) {
    if (!import) return;
    const std::optional<Image_Read> read = image_read_of(request);
    // An empty file name yields no read, so the importer is not called and a pending read is not
    // cancelled either.
    if (read && procedures().start) procedures().start(import, *read);
}

// Short-circuits to false when the import or the slot is missing, and `update_image_import_node`
// then does not re-queue the node.
bool import_update(terrain::Import_Context* import) {
    return import && procedures().update && procedures().update(import);
}

// Takes the address of the node's field so that it can clear it; a second call then finds null and
// returns.
void release_import(terrain::Import_Context** import) {
    if (!import || !*import) return;
    // Has to run before the delete, because the importer still works on the import here. With no
    // importer installed the import is just freed.
    if (procedures().fini) procedures().fini(*import);
    // The terrain engine makes each import with `new`.
    delete *import;
    *import = nullptr;
}

// Assigns whole tables, so parameters, pins and shaders already in `out` are replaced. `curves` is
// written for the height kind only.
void build_image_import_info(Node_Info* out, Image_Import_Kind kind) {
    using graph::Parameter_Default;
    using T = Texture_Type;
    using L = Shader_execution_mip_level;
    const bool height = kind == Image_Import_Kind::Height_Texture;

    out->base.label = height ? "Import Height Texture" : "Import Texture";
    out->base.description = "This node represents an imported texture.";
    out->base.tabs = {"Main"};
    out->gpu_node = true;
    out->has_presets = false;

    // The rows both kinds share are made once here and copied into whichever table is built, since
    // their place in the order differs between the two.
    const graph::Parameter_Info flip_horizontal = parameter(
        "flip_horizontal", "Flip horizontal", Parameter_Default::of(false), "Flip the imported texture on the horizontal axis.");
    const graph::Parameter_Info flip_vertical = parameter("flip_vertical", "Flip vertical", Parameter_Default::of(false),
                                                          "Flip the imported texture on the vertical axis.");
    // The row is named `height_filename` for the colour kind too, as `image_import_request_of`
    // reads that field from either record type.
    const graph::Parameter_Info filename =
        parameter("height_filename", "Filename", Parameter_Default::of(""), "Filename of the texture file.");

    if (height) {
        out->parameters = {
            parameter("position", "Position", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}), -1024, 1024, 1,
                      "Center position of the shape."),
            parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the shape."),
            parameter("rotation_pivot", "Rotation pivot", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}),
                      -1024, 1024, 1, "Pivot used for the orientation of the shape."),
            parameter("scale", "Scale", "meters", Parameter_Default::of(800.0), 1, 4096, 1, "Scale of the shape."),
            parameter("amplitude", "Relative vertical scale", "%", Parameter_Default::of(15.0), 1, 100, 1,
                      "Relative height of the imported heightmap."),
            parameter("offset", "Offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                      "Height offset applied on the imported heightmap."),
            flip_horizontal,
            flip_vertical,
            filename,
        };
        // One type set serves the four mask outputs, while each output is bound to a texture of
        // its own.
        const Texture_Type_Set mask = texture_types({T::Mask});
        // The final false turns off mipmaps, which `output_pin` would otherwise enable by default.
        out->output_pins = {
            output_pin("Heightmap", "Represents a base heightmap.", "output_main", texture_types({T::Heightmap}), false),
            output_pin("Mask R", "Represents a mask.", "output_R", mask, false),
            output_pin("Mask G", "Represents a mask.", "output_G", mask, false),
            output_pin("Mask B", "Represents a mask.", "output_B", mask, false),
            output_pin("Mask A", "Represents a mask.", "output_A", mask, false),
        };
        out->curves = {{"Final remap", Ramp_type::Ramp_up, false}};
        // Start and end level are both `Zero`, so the step covers that single level.
        out->shaders = {shader(ShaderStage::Main, "import_height_texture", L::Zero, L::Zero)};
    } else {
        out->parameters = {
            flip_horizontal,
            flip_vertical,
            parameter("invert_red_channel", "Invert red", Parameter_Default::of(false), "Invert the red channel."),
            parameter("invert_green_channel", "Invert green", Parameter_Default::of(false), "Invert the green channel."),
            parameter("invert_blue_channel", "Invert blue", Parameter_Default::of(false), "Invert the blue channel."),
            filename,
        };
        out->output_pins = {
            output_pin("Color", "Represents a base heightmap.", "output_color", texture_types({T::Color}), false),
        };
        // Same level range as the height kind; only the technique differs.
        out->shaders = {shader(ShaderStage::Main, "import_texture", L::Zero, L::Zero)};
    }
}

}  // namespace relvyn::nodes
