#pragma once
// The clipboard: plain text travels unchanged; a typed value (a copied parameter, nodes and groups,
// timeline keys) travels as the 16-character magic followed by base64 of an 8-byte little-endian kind
// number and the value's bytes. The system clipboard is reached through the `Io` callbacks.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "core/types.h"

namespace qui {

struct Context;

inline constexpr std::string_view clipboard_magic = "IFW210V7CITSWSVF";

// A kind number: FNV-1a 64 of a fixed type name, so payloads written by one build are read by another.
constexpr u64 clipboard_kind(std::string_view type_name) { return core::fnv64a(type_name); }
inline constexpr u64 clipboard_text_kind = clipboard_kind("qui.text");

// Puts a value on the system clipboard: the text kind's bytes unchanged, any other kind as a payload.
void set_clipboard(Context& ctx, u64 kind, std::span<const u8> bytes);

struct Clipboard_Value {
    u64 kind = clipboard_text_kind;
    std::vector<u8> bytes;  // the caller's copy
};

// Reads the system clipboard. A text that begins with the exact magic and whose body is strict base64 of
// at least 8 bytes gives its kind and the bytes after the kind; every other text (an empty clipboard
// included) gives the text kind and the whole text.
Clipboard_Value get_clipboard(Context& ctx);

// The bytes of a value of the expected kind whose length is a whole number of records of `record_size`
// bytes (any length when it is 0 or 1); nothing for another kind or a broken length. Callers read the
// records field by field from these bytes.
std::optional<std::span<const u8>> clipboard_bytes_of_kind(const Clipboard_Value& value, u64 kind,
                                                           usize record_size);

}  // namespace qui
