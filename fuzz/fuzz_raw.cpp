// The RAW reader: its request flags are the RAW options (width, height, format, option bits), taken
// from the input's first 8 bytes; the rest is the file. Sizes are kept small so that an input's
// pixels can match its options.
#include <cstring>

#include "fuzz_support.h"
#include "qam/formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t flags = 0;
    std::memcpy(&flags, data, 8);
    flags &= ~std::uint64_t{0xFF00FF00};  // width and height below 256
    static const qam::Reader* row = fuzz::reader_row("RAW");
    fuzz::quiet();
    fuzz::read_with(*row, {data + 8, size - 8}, flags);
    return 0;
}
