#pragma once
// The least of a thumbnail: its JPG bytes (kept as read or last encoded, so a save writes them
// unchanged), the image's size, the flipbook layout, the explicitly-created flag, and the record a
// project file stores. The thumbnail cache completes this with GPU textures and loading on workers.
#include <span>
#include <vector>

#include "core/types.h"
#include "qse/qse.h"

namespace qui::thumbnail {

// Largest side of a thumbnail image accepted from a file.
inline constexpr i64 MAX_THUMBNAIL_SIDE = 8192;

struct Thumbnail {
    std::vector<u8> jpg;  // encoded image
    i64 width = 0;
    i64 height = 0;
    bool image_loaded = false;
    i64 frame_count = 1;
    f64 frame_rate = 1;
    i64 columns = 1;
    i64 rows = 1;
    bool explicitly_created = false;
};

// The "thumbnail" Object of a project file as read; `data` points into the reader's bytes.
struct Thumbnail_Record {
    i64 frame_count = 1;
    f64 frame_rate = 1;
    i64 columns = 1;
    i64 rows = 1;
    std::span<const u8> data;
    bool explicitly_created = false;
};

// Clamps the flipbook values before anything divides by them: columns and rows 1..256, frame count
// 1..columns x rows, frame rate finite in 1..60 (not finite: 1).
void clamp_flipbook(i64* columns, i64* rows, i64* frame_count, f64* frame_rate);

// Writes the Object (Object tag .. End): "frame_count", "frame_rate" (truncated), "flipbook_col_row",
// "data", and "explicitly_created" only when set.
void serialize_thumbnail(qse::Writer* w, const Thumbnail& thumbnail);
// Reads the Object whose level is `level`; false when the data ended inside it.
bool read_thumbnail_record(qse::Reader* r, i64 level, Thumbnail_Record* out);
// Width and height of a baseline or progressive JPG from its frame header; false for other content.
bool jpg_dimensions(std::span<const u8> bytes, i64* width, i64* height);
// A new thumbnail from JPG bytes (copied), or none when they are not a JPG of an accepted size.
Thumbnail* thumbnail_from_jpg(std::span<const u8> bytes);
void dispose(Thumbnail* thumbnail);

}  // namespace qui::thumbnail
