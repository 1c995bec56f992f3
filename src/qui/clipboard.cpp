/*
 * Packs a kind number and raw bytes into clipboard text and unpacks them again. Both directions
 * move the kind by shifts, lowest byte first, so the text does not depend on the host's byte
 * order. Reading never reports an error, and the last function checks kind and length before the
 * bytes serve as records.
 */
#include "qui/clipboard.h"

#include <cstring>
#include <string>

#include "core/base64.h"
#include "qui/context.h"

namespace qui {

void set_clipboard(Context& ctx, u64 kind, std::span<const u8> bytes) {
    Io& io = ctx.io;
    if (!io.set_clipboard) return;
    if (kind == clipboard_text_kind) {
        io.set_clipboard(io.udata, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return;
    }
    std::vector<u8> block(8 + bytes.size());
    // Kind 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) block[usize(i)] = u8(kind >> (8 * i));
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(block.data() + 8, bytes.data(), bytes.size());
    std::string text(clipboard_magic);
    text += core::base64_encode(block.data(), block.size());
    io.set_clipboard(io.udata, text);
}

Clipboard_Value get_clipboard(Context& ctx) {
    Io& io = ctx.io;
    const std::string text = io.get_clipboard ? io.get_clipboard(io.udata) : std::string();
    Clipboard_Value value;
    if (text.size() >= clipboard_magic.size() && std::string_view(text).substr(0, clipboard_magic.size()) == clipboard_magic) {
        core::Base64_Decoded decoded = core::base64_decode(std::string_view(text).substr(clipboard_magic.size()));
        // Exactly 8 bytes make a typed value with no content; a failed decode or fewer bytes falls
        // through to plain text, prefix included.
        if (decoded && decoded.bytes.size() >= 8) {
            u64 kind = 0;
            for (int i = 0; i < 8; ++i) kind |= u64(decoded.bytes[usize(i)]) << (8 * i);
            value.kind = kind;
            value.bytes.assign(decoded.bytes.begin() + 8, decoded.bytes.end());
            return value;
        }
    }
    value.kind = clipboard_text_kind;
    value.bytes.assign(text.begin(), text.end());
    return value;
}

std::optional<std::span<const u8>> clipboard_bytes_of_kind(const Clipboard_Value& value, u64 kind,
                                                           usize record_size) {
    if (value.kind != kind) return std::nullopt;
    // Testing the size first also keeps a zero out of the modulo.
    if (record_size > 1 && value.bytes.size() % record_size != 0) return std::nullopt;
    // A view into `value`, valid only while its vector lives unchanged.
    return std::span<const u8>(value.bytes.data(), value.bytes.size());
}

}  // namespace qui
