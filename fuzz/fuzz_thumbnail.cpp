// Thumbnails: the record stored in project files (read as an Object's members, as the project's
// thumbnail reader does) and the frame header of the JPG picture it carries.
#include "fuzz_support.h"
#include "qse/qse.h"
#include "qui/thumbnail/thumbnail.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    qse::Reader r = qse::memory_reader({data, size});
    const qse::Value first = qse::read_value(&r);
    if (first.is(qse::Value_Kind::Object)) {
        qui::thumbnail::Thumbnail_Record record;
        if (qui::thumbnail::read_thumbnail_record(&r, first.level, &record)) {
            i64 w = 0, h = 0;
            qui::thumbnail::jpg_dimensions(record.data, &w, &h);
            qui::thumbnail::clamp_flipbook(&record.columns, &record.rows, &record.frame_count, &record.frame_rate);
        }
    }
    i64 w = 0, h = 0;
    qui::thumbnail::jpg_dimensions({data, size}, &w, &h);
    core::free_all_temp();
    return 0;
}
