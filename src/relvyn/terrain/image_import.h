#pragma once
// The image importer of the Import Texture and Import Height Texture nodes: a file is read and decoded
// by the asset system on a worker, its first layer uploaded into a new texture during a frame's replay,
// and that texture replaces the shown one only once the upload has completed. The node keeps its
// previous image while a new one loads, and for good when a file cannot be read.
//
// Every image is shown as a one-level RGBA_F32 texture, the only format the import techniques sample:
// integer samples normalised to 0..1, half floats widened, grey as (v, v, v, 1), grey with alpha as
// (v, v, v, a), three channels with alpha 1. An import that shows a colour map (Import Texture) decodes
// the layers the readers mark sRGB-encoded (8-bit colour: PNG, JPG, BMP, TGA; 16-bit colour PNG; grey
// of 8 bits from PNG, JPG and TGA and of 16 bits from PNG) to linear colour with x^2.2, the inverse of
// the export's and the 2D preview's encoding, so that a colour or a grey leaves the program as it came
// in, whatever depth and channels it was saved with; heights and masks (Import Height Texture), float
// and RAW images are shown as stored.
//
// Main thread only.
#include <array>
#include <span>
#include <string_view>

#include "core/types.h"
#include "qam/image.h"
#include "qam/qam.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/terrain/imports.h"

namespace relvyn::terrain {

// Starts importing `path`. A path ending in ".raw" (exactly: ".RAW" does not count) is read by the
// "RAW" reader with `dimensions`, `format` and `byte_swap`; any other by the reader its content picks.
// When no request results (an empty path, no memory) the import in flight, if any, goes on untouched;
// otherwise the import in flight is cancelled, the new read becomes it and the last failure is
// forgotten. `decode_srgb`: the image becomes a colour map, its sRGB-encoded layers decoded to linear.
void import_start(Import_Context* c, std::string_view path, std::array<i32, 2> dimensions, qam::Image_Format format,
                  bool byte_swap, bool decode_srgb = false);
// Advances the import: a finished read becomes a new texture whose upload is recorded; a completed
// upload replaces the shown texture, a failed one is dropped. An import that ends without its image
// (the read failed or held no usable image, the texture could not be made or uploaded) keeps why in the
// context's `failure` and logs "Import of '<file>' failed: <reason>" at Error. True exactly when a new
// texture has just become the shown one, which is never on the call that recorded the upload.
bool import_update(Import_Context* c);
// Drops the import in flight; the shown texture stays.
void import_cancel(Import_Context* c);
// Drops everything and clears the record, contexts included.
void import_fini(Import_Context* c);

// The pixels of a layer as four floats per pixel, as described above, into `out` (4 x width x height
// floats); with `decode_srgb` the colour channels of an sRGB-encoded layer (`qam::image_layer_srgb_encoded`:
// `SRGB`, `SRGBA`, 16-bit colour and grey of either depth as the readers mark them) are raised to the
// power 2.2 (alpha is not). False for a format that has no such conversion.
bool layer_to_rgba_f32(const qam::Image_Layer& layer, std::span<f32> out, bool decode_srgb = false);

// Why a read that ended with `status` (any but COMPLETED) gave no image, as the user is told it; a RAW
// read that found the file malformed names the size the options ask for.
std::string_view import_read_failure(qam::Status status, bool raw);

// The procedures the image import nodes forward to, and their installation (at start-up).
nodes::Image_Import_Procedures image_import_procedures();
void install_image_importer();

}  // namespace relvyn::terrain
