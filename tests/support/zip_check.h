#pragma once
// A strict reader of classic ZIP archives for tests: an independent check of archives the program
// writes or embeds. It walks the end record and the central directory, checks every local header
// against its central entry, inflates deflated entries with zlib and verifies sizes and CRC-32s.
// ZIP64, data descriptors, encryption, multi-disk archives and methods other than stored (0) and
// deflated (8) are reported as errors.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

struct Zip_File {
    std::string name;
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
    std::vector<unsigned char> contents;  // after inflating
};

struct Zip_Contents {
    bool ok = false;
    std::string error;            // what was wrong when !ok
    std::vector<Zip_File> files;  // in central-directory order
};

Zip_Contents read_zip(std::span<const unsigned char> bytes);

// CRC-32 (ISO-HDLC, as ZIP uses it) of some bytes, through zlib.
uint32_t zip_crc32(std::span<const unsigned char> bytes);

}  // namespace test_support
