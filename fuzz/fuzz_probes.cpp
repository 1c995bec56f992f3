// Every probe of the reader rows that has one over the input, each from position 0 as the request
// worker runs them, on one stream (a probe that fails the stream leaves it failed for the next).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* names[] = {"PNG", "JPG", "HDR", "BMP", "EXR", "QIM", "FGA",
                                  "RAW", "TGA", "VDB", "ABC", "FBX", "OBJ"};
    qio::Stream* stream = fuzz::open_bytes({data, size});
    if (!stream) return 0;
    for (const char* name : names) {
        const qam::Reader* row = fuzz::reader_row(name);
        if (!row || !row->test) continue;
        stream->position = 0;
        row->test(nullptr, stream);
    }
    qio::stream_close(stream);
    return 0;
}
