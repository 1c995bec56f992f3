// One reader row of the asset system over the input, chosen at build time (FUZZ_ROW, with the request
// flags FUZZ_FLAGS): its probe, then its reader as a request would run them.
#include "fuzz_support.h"

#ifndef FUZZ_ROW
#error "FUZZ_ROW names the reader row"
#endif
#ifndef FUZZ_FLAGS
#define FUZZ_FLAGS 0
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qam::Reader* row = fuzz::reader_row(FUZZ_ROW);
    if (!row) __builtin_trap();
    fuzz::quiet();
    fuzz::read_with(*row, {data, size}, FUZZ_FLAGS);
    return 0;
}
