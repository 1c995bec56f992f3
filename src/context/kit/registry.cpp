/*
 * Finds a document format's id from its file-name extension. Both public lookups go through one
 * linear scan that returns the index of the first matching entry, so the order of a list fixes its
 * ids. A default registry views the two static lists below; the spans own nothing.
 */
#include "context/kit/kit.h"

namespace context::kit {

namespace {

// The kit reads binary and text documents (the format is detected from the content) and writes
// binary ones.
constexpr Io_Format kit_readers[] = {{"FBX", "FBX document (binary or text)"}};
constexpr Io_Format kit_writers[] = {{"FBX", "FBX binary document"}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    // Equal only when both texts ended together: "fb" against "FBX" stops at a terminator facing
    // 'X' and gives false.
    return *a == *b;
}

int find(std::span<const Io_Format> formats, const char* extension) {
    if (!extension) return -1;
    for (size_t i = 0; i < formats.size(); i++)
        if (same_ignoring_case(formats[i].extension, extension)) return static_cast<int>(i);
    return -1;
}

}  // namespace

FbxIOPluginRegistry::FbxIOPluginRegistry() : readers_(kit_readers), writers_(kit_writers) {}

FbxIOPluginRegistry::FbxIOPluginRegistry(std::span<const Io_Format> readers, std::span<const Io_Format> writers)
    : readers_(readers), writers_(writers) {}

int FbxIOPluginRegistry::FindReaderIDByExtension(const char* extension) const { return find(readers_, extension); }

int FbxIOPluginRegistry::FindWriterIDByExtension(const char* extension) const { return find(writers_, extension); }

}  // namespace context::kit
