// The thumbnail record of project files and the least of a thumbnail's lifetime.
#include "qui/thumbnail/thumbnail.h"

#include <algorithm>
#include <cmath>

namespace qui::thumbnail {

void clamp_flipbook(i64* columns, i64* rows, i64* frame_count, f64* frame_rate) {
    *columns = std::clamp<i64>(*columns, 1, 256);
    *rows = std::clamp<i64>(*rows, 1, 256);
    *frame_count = std::clamp<i64>(*frame_count, 1, *columns * *rows);
    *frame_rate = std::isfinite(*frame_rate) ? std::clamp(*frame_rate, 1.0, 60.0) : 1.0;
}

void serialize_thumbnail(qse::Writer* w, const Thumbnail& t) {
    qse::write_tag(w, qse::Value_Tag::Object);
    qse::write_tag_and_string(w, "frame_count");
    qse::write_value(w, qse::Value::of_int(t.frame_count));
    qse::write_tag_and_string(w, "frame_rate");
    qse::write_value(w, qse::Value::of_int(static_cast<i64>(std::trunc(t.frame_rate))));
    qse::write_tag_and_string(w, "flipbook_col_row");
    qse::write_value(w, qse::Value::of_ints({t.columns, t.rows}));
    qse::write_tag_and_string(w, "data");
    qse::write_value(w, qse::Value::of_bytes(t.jpg.data(), t.jpg.size()));
    if (t.explicitly_created) {
        qse::write_tag_and_string(w, "explicitly_created");
        qse::write_value(w, qse::Value::of_bool(true));
    }
    qse::write_tag(w, qse::Value_Tag::End);
}

bool read_thumbnail_record(qse::Reader* r, i64 level, Thumbnail_Record* out) {
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok) return true;
        if (!kv.key.is_string()) return false;
        const std::string_view key = kv.key.as_string();
        const qse::Value& v = kv.value;
        if (key == "frame_count" && v.is(qse::Value_Kind::Int)) out->frame_count = v.i[0];
        else if (key == "frame_rate" && v.is(qse::Value_Kind::Int)) out->frame_rate = static_cast<f64>(v.i[0]);
        else if (key == "frame_rate" && v.is(qse::Value_Kind::Float)) out->frame_rate = v.f[0];
        else if (key == "flipbook_col_row" && v.is(qse::Value_Kind::Int2)) {
            out->columns = v.i[0];
            out->rows = v.i[1];
        } else if (key == "data" && v.is(qse::Value_Kind::Bytes)) out->data = v.as_bytes();
        else if (key == "explicitly_created" && v.is(qse::Value_Kind::Bool)) out->explicitly_created = v.b[0];
    }
}

bool jpg_dimensions(std::span<const u8> b, i64* width, i64* height) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return false;
    usize p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) return false;
        const u8 marker = b[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the scan
        const usize len = (static_cast<usize>(b[p + 2]) << 8) | b[p + 3];
        if (len < 2 || p + 2 + len > b.size()) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (len < 8) return false;
            *height = (static_cast<i64>(b[p + 5]) << 8) | b[p + 6];
            *width = (static_cast<i64>(b[p + 7]) << 8) | b[p + 8];
            return *width > 0 && *height > 0;
        }
        p += 2 + len;
    }
    return false;
}

Thumbnail* thumbnail_from_jpg(std::span<const u8> bytes) {
    i64 w = 0, h = 0;
    if (!jpg_dimensions(bytes, &w, &h)) return nullptr;
    if (w > MAX_THUMBNAIL_SIDE || h > MAX_THUMBNAIL_SIDE) return nullptr;
    auto* t = new Thumbnail;
    t->jpg.assign(bytes.begin(), bytes.end());
    t->width = w;
    t->height = h;
    t->image_loaded = true;
    return t;
}

void dispose(Thumbnail* thumbnail) { delete thumbnail; }

}  // namespace qui::thumbnail
