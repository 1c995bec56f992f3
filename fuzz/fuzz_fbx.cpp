// The FBX reader row (the bridge's import through the host callbacks) with every import option but
// strict, over binary documents (FUZZ_FBX_BINARY) or text documents; an input of the other form is
// left to the other driver.
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr char signature[] = "Kaydara FBX Binary";
    const bool binary = size >= sizeof signature - 1 && std::memcmp(data, signature, sizeof signature - 1) == 0;
#ifdef FUZZ_FBX_BINARY
    if (!binary) return 0;
#else
    if (binary) return 0;
#endif
    static const qam::Reader* row = fuzz::reader_row("FBX");
    fuzz::quiet();
    fuzz::read_with(*row, {data, size}, 0x7FF);
    return 0;
}
