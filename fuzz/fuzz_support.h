#pragma once
// What the fuzz drivers share: a logger that formats every message and drops it, a stream over the
// input's bytes in a memory mount (as the program reads pasted and downloaded bytes), and the asset
// system's reader rows called directly on it, with what they return freed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "qam/qam.h"
#include "qio/qio.h"

namespace fuzz {

// Installs, on the calling thread, a logger that takes every level and drops each line once made.
void quiet();

// A stream over the bytes (not copied: they must outlive it) in the drivers' memory mount, opened for
// reading; null when it cannot be made. Closing it removes the file.
qio::Stream* open_bytes(std::span<const std::uint8_t> bytes);

// The reader row of that name among the image, volume and mesh rows the program registers.
const qam::Reader* reader_row(std::string_view name);

// Runs the row's probe and then its reader over the bytes, as a read request naming the row does, and
// frees what the reader returns.
void read_with(const qam::Reader& row, std::span<const std::uint8_t> bytes, std::uint64_t flags);

}  // namespace fuzz
