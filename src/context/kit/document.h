#pragma once
// The kit's document reader: an FBX document, binary (version 7.x, 32-bit record fields below 7500,
// 64-bit from 7500) or text, as a tree of records. Every count, offset and length the document gives
// is checked before it is used; a malformed document is refused with a text saying why.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context::kit {

// One property of a record. Scalars: 'Y' (16-bit), 'C' (bool), 'I' (32-bit), 'L' (64-bit) hold
// `integer`; 'F', 'D' hold `real`; 'S' and 'R' hold `text` (raw bytes). Arrays: 'b', 'i', 'l' hold
// `integers`; 'f', 'd' hold `reals`. The text form gives 'L' or 'D' for numbers, 'S' for quoted
// strings and bare words, and 'l' or 'd' for "*N" arrays.
struct Property {
    char type = 0;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;

    bool is_array() const { return type == 'b' || type == 'i' || type == 'l' || type == 'f' || type == 'd'; }
    bool is_text() const { return type == 'S' || type == 'R'; }
    // A scalar as a number (0 for texts and arrays).
    double as_real() const;
    std::int64_t as_integer() const;
    // An array's elements as numbers; empty for scalars.
    std::vector<double> as_reals() const;
    std::vector<std::int64_t> as_integers() const;
    std::size_t array_size() const { return integers.size() + reals.size(); }
};

struct Record {
    std::string name;
    std::vector<Property> properties;
    std::vector<Record> children;

    // The first child of that name, or null.
    const Record* find(std::string_view child_name) const;
};

struct Document {
    std::uint32_t version = 0;
    bool binary = false;
    Record root;  // unnamed; its children are the document's top-level records
};

// The 21 bytes that open a binary document ("Kaydara FBX Binary  " and a zero byte).
inline constexpr std::string_view binary_signature{"Kaydara FBX Binary  \0", 21};

// Records may nest this deep (the top level is 1); deeper nesting is refused.
inline constexpr int max_record_depth = 256;

// Reads a whole document: binary when `bytes` begins with the signature, else text. False, with
// `*error` set and `*document` unspecified, for a malformed document or a version below 7000.
bool read_document(std::span<const std::uint8_t> bytes, Document* document, std::string* error);

// The version a text document states, found without reading it whole: the number after the first
// "FBXVersion:", else the opening comment "; FBX 7.5.0 project file" (7500); 0 when neither is there.
std::uint32_t text_document_version(std::string_view text);

// An object name as both forms store it ("Name\0\1Class" in binary, "Class::Name" in text): the
// name and the class (empty when the text has neither separator).
void split_object_name(std::string_view stored, bool binary, std::string* name, std::string* class_name);

}  // namespace context::kit
