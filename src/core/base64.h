#pragma once
// Standard base64 (RFC 4648 alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of four, no line
// breaks). Decoding is strict: anything an encoder would not have produced is reported.
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace core {

std::string base64_encode(const void* data, usize size);
inline std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

enum class Base64_Error : u8 {
    None,
    Bad_Length,     // the text's length is not a multiple of four
    Bad_Character,  // a character outside the alphabet, or "=" before the padding
    Bad_Padding,    // more than two "=", or padding bits that are not zero
};

struct Base64_Decoded {
    std::vector<u8> bytes;
    Base64_Error error = Base64_Error::None;
    usize error_offset = 0;  // offset of the offending character in the text
    explicit operator bool() const { return error == Base64_Error::None; }
};

Base64_Decoded base64_decode(std::string_view text);

}  // namespace core
