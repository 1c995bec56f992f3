/*
 * Builds a null-terminated line or token byte by byte through Read, returning nullptr for unusable
 * arguments or when no byte could be read.
 */
#include "context/kit/kit.h"

namespace context::kit {

FbxStream::~FbxStream() = default;

char* FbxStream::ReadString(char* buffer, int max_size, bool stop_at_white_space) {
    if (!buffer || max_size < 1) return nullptr;
    int length = 0;
    bool read_any = false;
    while (length < max_size - 1) {
        char c = 0;
        if (Read(&c, 1) != 1) break;
        read_any = true;
        // The delimiter is consumed but not stored.
        if (stop_at_white_space && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) break;
        buffer[length++] = c;
        if (c == '\n') break;
    }
    buffer[length] = 0;
    return read_any ? buffer : nullptr;
}

}  // namespace context::kit
