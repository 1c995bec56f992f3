#pragma once
// What the image import node types (Import Height Texture, Import Texture) ask of the image import:
// start one asynchronous read of a file into the node's import (`terrain::Import_Context`, which the
// terrain engine gives each such node), learn when the read image has been installed as the import's
// texture, and release the import when the node goes.
//
// The reading itself (asset requests, GPU upload, the texture) belongs to the importer, which
// installs its procedures with `set_image_import_procedures`. Until one is installed nothing is read,
// no texture is ever installed, and the nodes run with the engine's default import texture.
//
// The importer installs every image as a one-level RGBA_F32 texture (what the import techniques
// sample): grey images as (v, v, v, 1), integer samples normalised to 0..1. The engine binds a texture
// of any other format as the default import texture instead (with a warning), so the node still runs.
//
// Main thread only.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "relvyn/nodes/node.h"

namespace relvyn::terrain {
struct Import_Context;
}

namespace relvyn::nodes {

// The single-channel sample format of a RAW read, numbered as the asset system's image formats
// (`qam::Image_Format`); `None` is that enumeration's first value, which the RAW reader does not take
// for a RAW file.
enum class Raw_Sample_Format : u16 { None = 0, R_UNORM8 = 2, R_UNORM16 = 6, R_F16 = 10, R_F32 = 14 };

// The RAW options flag values of the asset system's RAW reader.
inline constexpr u16 RAW_FLAG_GPU_LAYER = 2;   // convert the decoded layer into a GPU-ready layer
inline constexpr u16 RAW_FLAG_SWAP_BYTES = 8;  // big-endian samples

// What a node asks to import: a file, and the RAW width, height, format and byte order (zero when the
// node does not read the file as RAW).
struct Image_Import_Request {
    std::string file_name;
    u16 width = 0;
    u16 height = 0;
    Raw_Sample_Format format = Raw_Sample_Format::None;
    bool big_endian = false;
    bool colour = false;  // the node shows the image as a colour map (its sRGB-encoded colours decoded)
};

// The read the import queues for a request.
struct Image_Read {
    std::string file_name;
    bool raw = false;  // the reader "RAW" with the options below; else the reader the file's content picks
    u16 width = 0;
    u16 height = 0;
    Raw_Sample_Format format = Raw_Sample_Format::None;
    u16 flags = 0;  // RAW_FLAG_GPU_LAYER, plus RAW_FLAG_SWAP_BYTES for big-endian files
    // The image becomes a colour map: layers stored sRGB-encoded are decoded to linear colour.
    bool decode_srgb = false;
};

// Whether a file is read as RAW: its name ends with ".raw" (exact, so ".RAW" does not count).
bool is_raw_file_name(std::string_view file_name);

// The read a request starts: none for an empty file name; a RAW read for a ".raw" name; otherwise a
// read by content, the RAW options left out.
std::optional<Image_Read> image_read_of(const Image_Import_Request& request);

// A RAW width or height from a node's `height_dimensions`: the integer part, clamped to 0 .. 65535
// before the conversion (the values come from project files); NaN gives 0.
u16 raw_dimension(f64 value);

// The format of a node's `height_format`: 0 "INT8", 1 "INT16", 2 "HALF", 3 "FLOAT"; any other value
// gives `None`.
Raw_Sample_Format raw_sample_format(i64 height_format);

// The request of an image import node's fields, as its update and the panel's "Reimport" button build
// it: with `raw` set, the RAW dimensions, format and byte order (any non-zero endianness is
// big-endian); with it clear, zero width, height and format, little-endian.
Image_Import_Request image_import_request(std::string_view file_name, const std::array<f64, 2>& dimensions,
                                          i64 format, bool raw, i64 endianness);
// Whether an image import type shows its image as a colour map (Import Texture) rather than as
// heights; the colour type's header says so for its record.
template <class Record>
inline constexpr bool imports_colour = false;

template <class Record>
Image_Import_Request image_import_request_of(const Record& r) {
    Image_Import_Request request = image_import_request(r.height_filename, r.height_dimensions, r.height_format,
                                                        r.height_raw, r.height_raw_endianess);
    request.colour = imports_colour<Record>;
    return request;
}

// The importer's procedures.
struct Image_Import_Procedures {
    // Queues the read asynchronously, cancels the import's previous pending read and makes the new one
    // pending.
    void (*start)(terrain::Import_Context* import, const Image_Read& read) = nullptr;
    // Called every frame by the node's update; true exactly when a newly read image has just been
    // installed as the import's texture.
    bool (*update)(terrain::Import_Context* import) = nullptr;
    // Cancels the pending read and destroys the import's texture; the caller frees the import.
    void (*fini)(terrain::Import_Context* import) = nullptr;
};

// Installs the importer's procedures (an empty slot does nothing) and returns the previous ones.
Image_Import_Procedures set_image_import_procedures(const Image_Import_Procedures& procedures);

// `import_start`: nothing without an import or for an empty file name; otherwise the request's read
// goes to the importer.
void import_start(terrain::Import_Context* import, const Image_Import_Request& request);
// `import_update`: false without an import or importer.
bool import_update(terrain::Import_Context* import);
// `import_fini`, then the import is freed and the field cleared.
void release_import(terrain::Import_Context** import);

// The update of an image import node after its own type check: the common update; a newly installed
// image re-queues the node; then, once the node has an import and has not started it yet, starts the
// import of the node's file and marks the node `initialized`.
template <class Record>
void update_image_import_node(Record* record) {
    Node* node = &record->node;
    update(&node->node);
    if (record->import_context && import_update(record->import_context)) {
        node->shaders_current_queue_index = -1;
        node->has_to_update = true;
    }
    if (node->initialized || !record->import_context) return;
    import_start(record->import_context, image_import_request_of(*record));
    node->initialized = true;
}

// Which of the two image import types a descriptor is built for.
enum class Image_Import_Kind : u8 { Height_Texture, Texture };

// Fills the descriptor of either image import type: what they share, then what the kind has of its own
// (label, parameters, outputs, curve, technique). The types' own procedures are set by their builders.
void build_image_import_info(Node_Info* out, Image_Import_Kind kind);

}  // namespace relvyn::nodes
