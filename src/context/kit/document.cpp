// The kit's document reader: binary records and the text form, both into one record tree.
#include "context/kit/document.h"

#include <zlib.h>

#include <bit>
#include <charconv>
#include <cstring>

namespace context::kit {

static_assert(std::endian::native == std::endian::little, "the binary reader takes fields as they lie in memory");

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Each format may hold up to two conversions, and each must be %llu, because both arguments are
// passed as unsigned long long whether or not the format uses them. A message longer than 255
// characters is cut off.
std::string format_error(const char* format, u64 a = 0, u64 b = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return buffer;
}

// ---- Binary ------------------------------------------------------------------------------------

constexpr u64 binary_header_size = 27;  // signature, 0x1A, 0x00, version
// Deflate cannot expand its input by more than about 1032 to 1; a declared size beyond that (and a
// small allowance for the stream's framing) cannot be what the compressed bytes hold.
constexpr u64 max_inflate_ratio = 1032;

// Fields lie at arbitrary byte offsets, so the value is copied out rather than read through a cast
// pointer, which could be misaligned. There is no bounds check: the caller must already know that
// sizeof(T) bytes remain at `at`.
template <class T>
T load(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Walks the records by absolute byte offset and appends them straight into the caller's tree, so a
// failed read leaves the records built so far in place. Each bound handed down (`limit`, `end`)
// has been checked against the one above it, which is what lets the code index `bytes_` directly.
class Binary_Reader {
public:
    Binary_Reader(std::span<const u8> bytes, bool wide, std::string* error) : bytes_(bytes), wide_(wide), error_(error) {}

    // The records of one list from `position` up to `limit`, ended by the null record (which the top
    // level must have; a nested list may also end exactly at its parent's end).
    bool read_list(u64 position, u64 limit, int depth, bool top, Record* parent) {
        // Three offset or count fields plus one byte for the name's length: 3 * 8 + 1 = 25 in the
        // wide form, 3 * 4 + 1 = 13 in the narrow one.
        const u64 header = wide_ ? 25 : 13;
        while (true) {
            if (position == limit && !top) return true;
            // The subtraction is unsigned and relies on `position` never passing `limit`. That
            // holds because the loop moves on only to an `end` that was checked to be within
            // `limit`.
            if (limit - position < header) return fail("The document ends inside a record header at byte %llu", position);
            const u8* at = bytes_.data() + position;
            u64 end, count, length;
            if (wide_) {
                end = load<u64>(at);
                count = load<u64>(at + 8);
                length = load<u64>(at + 16);
            } else {
                end = load<u32>(at);
                count = load<u32>(at + 4);
                length = load<u32>(at + 8);
            }
            // The name's length is the last byte of the header in both forms, so a name has at
            // most 255 bytes.
            const u64 name_length = at[header - 1];
            // All four fields must be zero. A nested list may stop here before its parent's end;
            // the caller then jumps to that end, so bytes after the null record are not read.
            if (end == 0 && count == 0 && length == 0 && name_length == 0) return true;  // the null record

            const u64 name_start = position + header;
            // The three tests run in this order so that `end - name_start` cannot wrap. They also
            // guarantee progress: `end` lies at least one header past `position`, so a record
            // pointing backwards or at itself cannot loop forever.
            if (end > limit || end < name_start || end - name_start < name_length)
                return fail("A record at byte %llu ends at %llu, outside its parent", position, end);
            const u64 properties_start = name_start + name_length;
            // The name was just shown to fit before `end`, so this subtraction cannot wrap either.
            // Testing `length` against the room left avoids an addition that could overflow with
            // 64-bit fields.
            if (length > end - properties_start)
                return fail("The properties of a record at byte %llu run past its end", position);
            if (count > length) return fail("A record at byte %llu declares more properties than bytes", position);

            Record& record = parent->children.emplace_back();
            record.name.assign(reinterpret_cast<const char*>(bytes_.data() + name_start), name_length);
            // Children start where the declared length says, not where reading the properties
            // stopped. A list cut short at an unknown type therefore does not shift the nested
            // records.
            const u64 properties_end = properties_start + length;
            if (!read_properties(properties_start, properties_end, count, &record)) return false;

            // Bytes left between the properties and the record's end are its nested list; a record
            // that ends with its properties has no children.
            if (properties_end < end) {
                if (depth + 1 > max_record_depth)
                    return fail("Records nest deeper than %llu levels", u64(max_record_depth));
                if (!read_list(properties_end, end, depth + 1, false, &record)) return false;
            }
            position = end;
        }
    }

    std::span<const u8> bytes_;

private:
    // Returns false so that a caller can report and leave in a single statement.
    bool fail(const char* format, u64 a = 0, u64 b = 0) {
        *error_ = format_error(format, a, b);
        return false;
    }

    // The bytes the value of a property takes after its type byte at `position` (below `end`): false,
    // with the reader's message, when it runs past the record; a size of 0 with `known` false for a type
    // this reader does not know. Arrays are only measured here; `read_array` checks their contents.
    bool measure_property(u64 position, u64 end, bool* known, u64* size) {
        // The caller has checked that `position` is below `end`, so the type byte itself can be
        // read.
        const char type = static_cast<char>(bytes_[position]);
        position++;
        const u8* at = bytes_.data() + position;
        const u64 left = end - position;
        *known = true;
        switch (type) {
        case 'C': *size = 1; break;
        case 'Y': *size = 2; break;
        case 'I':
        case 'F': *size = 4; break;
        case 'L':
        case 'D': *size = 8; break;
        // A 4-byte length comes before the contents. The sum is made in 64 bits: a length of
        // 0xFFFFFFFF gives 4294967299, which the check after the switch refuses, where 32 bits
        // would wrap to 3.
        case 'S':
        case 'R':
            if (left < 4) return fail("A property at byte %llu runs past its record", position);
            *size = 4 + u64(load<u32>(at));
            break;
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
            // The array header is three 4-byte fields: element count, encoding and stored byte
            // length. Only the stored length, at offset 8, decides how far the next property is;
            // for a compressed array it differs from the size of the elements.
            if (left < 12) return fail("An array header at byte %llu runs past its record", position);
            if (load<u32>(at + 8) > left - 12) return fail("An array at byte %llu runs past its record", position);
            *size = 12 + u64(load<u32>(at + 8));
            break;
        default:
            *known = false;
            *size = 0;
            return true;
        }
        if (*size > left) return fail("A property at byte %llu runs past its record", position);
        return true;
    }

    bool read_properties(u64 position, u64 end, u64 count, Record* record) {
        // The list is measured first, so that room is reserved only for the properties its bytes hold
        // (a record's count is bounded only by its byte length, and a property record is far larger than
        // the two bytes the smallest property takes). A type this reader does not know ends the list: the
        // rest of it has no known size and is skipped.
        u64 taken = 0;
        for (u64 at = position; taken < count; taken++) {
            // Measured sizes never pass `end`, so `at` can reach it exactly but not overshoot.
            // Reaching it with properties still to come means the count is wrong.
            if (at >= end) return fail("A property list at byte %llu is shorter than its count", at);
            bool known = false;
            u64 size = 0;
            if (!measure_property(at, end, &known, &size)) return false;
            if (!known) break;
            // The extra 1 is the type byte, which the measured size leaves out.
            at += 1 + size;
        }
        record->properties.reserve(taken);
        // The second pass visits just the properties measured above, so the scalar and text loads
        // need no bounds checks of their own. A type letter added to one of the two switches must
        // be added to the other with the same size.
        for (u64 i = 0; i < taken; i++) {
            const char type = static_cast<char>(bytes_[position]);
            position++;
            Property property;
            property.type = type;
            const u8* at = bytes_.data() + position;
            u64 size = 0;
            switch (type) {
            case 'Y': size = 2; property.integer = load<std::int16_t>(at); break;
            case 'C': size = 1; property.integer = at[0] != 0; break;
            case 'I': size = 4; property.integer = load<std::int32_t>(at); break;
            case 'L': size = 8; property.integer = load<i64>(at); break;
            case 'F': size = 4; property.real = load<float>(at); break;
            case 'D': size = 8; property.real = load<double>(at); break;
            case 'S':
            case 'R':
                size = 4 + u64(load<u32>(at));
                property.text.assign(reinterpret_cast<const char*>(at + 4), size - 4);
                break;
            // Unknown types ended the first pass, so what arrives here is one of the five array
            // types.
            default:
                if (!read_array(position, end, &property, &size)) return false;
                break;
            }
            record->properties.push_back(std::move(property));
            position += size;
        }
        return true;
    }

    // Decodes the array whose header starts at `position`, just after the type byte. The size
    // handed back is 12 plus the stored bytes, not the inflated ones, because the caller uses it
    // to step to the next property.
    bool read_array(u64 position, u64 end, Property* property, u64* size) {
        if (end - position < 12) return fail("An array header at byte %llu runs past its record", position);
        const u8* at = bytes_.data() + position;
        const u64 count = load<u32>(at);
        const u32 encoding = load<u32>(at + 4);
        const u64 stored = load<u32>(at + 8);
        if (stored > end - position - 12) return fail("An array at byte %llu runs past its record", position);
        // The element width follows from the type letter; 'l' and 'd' share the default of 8
        // bytes.
        u64 width = 0;
        switch (property->type) {
        case 'b': width = 1; break;
        case 'i':
        case 'f': width = 4; break;
        default: width = 8; break;
        }
        u64 bytes = 0;
        if (__builtin_mul_overflow(count, width, &bytes)) return fail("An array at byte %llu is too large", position);
        std::vector<u8> inflated;
        const u8* data = at + 12;
        if (encoding == 0) {
            // A plain array must match its count exactly: three 'd' elements need 24 stored bytes,
            // no more and no fewer. The copy loops below index by `count` and depend on this.
            if (stored != bytes) return fail("An array at byte %llu stores %llu bytes for its count", position, stored);
        } else if (encoding == 1) {
            // This comes before the resize, so a tiny array cannot demand a huge buffer. With 100
            // stored bytes the quotient may be at most 164, so a declared size of 170279 bytes
            // passes and 170280 is refused.
            if (bytes / max_inflate_ratio > stored + 64)
                return fail("An array at byte %llu declares more elements than its compressed data can hold", position);
            inflated.resize(bytes);
            if (!inflate_exactly(data, stored, inflated.data(), bytes))
                return fail("An array at byte %llu does not inflate to %llu bytes", position, bytes);
            // From here both encodings look alike: `data` holds exactly `bytes` bytes. It may
            // point into `inflated`, which must stay alive until the elements are copied.
            data = inflated.data();
        } else {
            return fail("An array at byte %llu has the unknown encoding %llu", position, encoding);
        }
        // Integer types widen into `integers` and floating types into `reals`, so one list is
        // filled and the other stays empty. Users of the property can ignore the stored width.
        switch (property->type) {
        case 'b':
            property->integers.resize(count);
            for (u64 k = 0; k < count; k++) property->integers[k] = data[k] != 0;
            break;
        case 'i':
            property->integers.resize(count);
            for (u64 k = 0; k < count; k++) property->integers[k] = load<std::int32_t>(data + 4 * k);
            break;
        case 'l':
            property->integers.resize(count);
            for (u64 k = 0; k < count; k++) property->integers[k] = load<i64>(data + 8 * k);
            break;
        case 'f':
            property->reals.resize(count);
            for (u64 k = 0; k < count; k++) property->reals[k] = load<float>(data + 4 * k);
            break;
        default:
            property->reals.resize(count);
            for (u64 k = 0; k < count; k++) property->reals[k] = load<double>(data + 8 * k);
            break;
        }
        *size = 12 + stored;
        return true;
    }

    // Inflates a zlib stream into exactly `size` bytes: a stream that ends early, runs on or is
    // damaged is refused.
    static bool inflate_exactly(const u8* source, u64 source_size, u8* target, u64 size) {
        // Zeroing the struct matters: null allocator fields make zlib use its default ones, and
        // inflateInit expects the input fields to be set.
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        // zlib counts in 32 bits: input and output are handed over in slices.
        constexpr u64 slice = 1u << 30;
        // These count bytes not yet handed to zlib; `avail_in` and `avail_out` count those handed
        // over but not yet used. The output is complete only when `out_left` and `avail_out` are
        // both 0.
        u64 in_left = source_size, out_left = size;
        z.next_in = const_cast<u8*>(source);
        z.next_out = target;
        int status = Z_OK;
        while (status == Z_OK) {
            // Slices are refilled only once used up. A 2.5 GiB output, for example, goes over as 1
            // GiB, 1 GiB and 0.5 GiB.
            if (z.avail_in == 0 && in_left > 0) {
                z.avail_in = static_cast<uInt>(std::min(slice, in_left));
                in_left -= z.avail_in;
            }
            if (z.avail_out == 0 && out_left > 0) {
                z.avail_out = static_cast<uInt>(std::min(slice, out_left));
                out_left -= z.avail_out;
            }
            if (z.avail_out == 0) break;  // every byte asked for is in
            // When the input has run out before the output is full, inflate can make no progress
            // and returns an error status instead of Z_OK. That ends the loop and leaves `exact`
            // false.
            status = inflate(&z, Z_NO_FLUSH);
        }
        bool exact = false;
        // The stream ended by itself inside the loop, so it is accepted only if it had filled the
        // whole target.
        if (status == Z_STREAM_END) {
            exact = out_left == 0 && z.avail_out == 0;
        } else if (status == Z_OK) {
            // The output is full: the stream must end here, giving nothing more.
            u8 extra = 0;
            // One spare byte tells a finished stream from one with more to give. The call also
            // lets zlib read the end of the stream and verify its checksum. A further output byte
            // would take `avail_out` to 0 and the array is refused. An expected size of 0 comes
            // straight here, with `target` never written.
            z.next_out = &extra;
            z.avail_out = 1;
            if (z.avail_in == 0 && in_left > 0) {
                z.avail_in = static_cast<uInt>(std::min(slice, in_left));
                in_left -= z.avail_in;
            }
            exact = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 1;
        }
        inflateEnd(&z);
        return exact;
    }

    // True when record headers use 8-byte fields instead of 4-byte ones.
    bool wide_;
    std::string* error_;
};

bool read_binary(std::span<const u8> bytes, Document* document, std::string* error) {
    if (bytes.size() < binary_header_size) {
        *error = "The document ends inside its header";
        return false;
    }
    document->binary = true;
    // The version is the last four of the 27 header bytes, which the size check above has made
    // readable.
    document->version = load<u32>(bytes.data() + 23);
    if (document->version < 7000) {
        *error = format_error("FBX version %llu is not supported (7000 or later is)", document->version);
        return false;
    }
    // From version 7500 on, record headers carry 64-bit fields. Choosing the wrong width would
    // misread every offset that follows.
    Binary_Reader reader(bytes, document->version >= 7500, error);
    return reader.read_list(binary_header_size, bytes.size(), 1, true, &document->root);
}

// ---- Text --------------------------------------------------------------------------------------

enum class Token : int { End, Key, String, Number, Word, Star, Comma, Open, Close, Bad };

// A recursive-descent parser with one token of lookahead: `token_` is always the next token not
// yet consumed, and the constructor loads the first. `word_` is a view into the text, so the text
// must outlive the reader, and names and strings are copied when stored in the tree.
class Text_Reader {
public:
    Text_Reader(std::string_view text, std::string* error) : text_(text), error_(error) {
        // Skips the three-byte UTF-8 byte order mark, which would otherwise be refused as an
        // unexpected character.
        if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
        advance();
    }

    // On entry `token_` is the first token inside the braces, or of the document at the top. A
    // nested call consumes its own closing brace before returning, so the caller continues with
    // the next sibling.
    bool read_children(Record* parent, int depth, bool top) {
        while (true) {
            if (token_ == Token::End) {
                if (top) return true;
                return fail("The document ends inside braces opened on an earlier line");
            }
            if (token_ == Token::Close) {
                if (top) return fail("A closing brace on line %llu has no opening one", line_);
                advance();
                return true;
            }
            // The tokenizer has already stored its message, so nothing is added here.
            if (token_ == Token::Bad) return false;
            if (token_ != Token::Key) return fail("A record name is expected on line %llu", line_);
            Record& record = parent->children.emplace_back();
            record.name = std::string(word_);
            advance();
            // "Content: ," opens a value list with an empty first value; the rest follows.
            if (token_ == Token::Comma) {
                advance();
                if (!is_value(token_)) return fail("A value is expected after the comma on line %llu", line_);
            }
            // Values are optional: "Objects: {" has none. Line ends are not tokens, so a value
            // list goes on only through commas and stops at whatever else comes next.
            if (is_value(token_)) {
                while (true) {
                    if (!read_value(&record)) return false;
                    if (token_ != Token::Comma) break;
                    advance();
                    if (!is_value(token_)) return fail("A value is expected after the comma on line %llu", line_);
                }
            }
            if (token_ == Token::Bad) return false;
            // A record without braces simply ends here, and the loop takes the next name as its
            // sibling.
            if (token_ == Token::Open) {
                if (depth + 1 > max_record_depth) return fail("Records nest deeper than %llu levels", u64(max_record_depth));
                advance();
                if (!read_children(&record, depth + 1, false)) return false;
            }
        }
    }

private:
    static bool is_value(Token t) { return t == Token::String || t == Token::Number || t == Token::Word || t == Token::Star; }

    // Keeps the first message, since later failures are consequences of it. The Bad token is
    // final: `advance` does nothing once it is set, so every level of the recursion unwinds.
    bool fail(const char* format, u64 a = 0, u64 b = 0) {
        if (error_->empty()) *error_ = format_error(format, a, b);
        token_ = Token::Bad;
        return false;
    }

    // Expects `token_` to be the value and leaves it on the token after it, which the caller tests
    // for a comma.
    bool read_value(Record* record) {
        Property& property = record->properties.emplace_back();
        switch (token_) {
        case Token::String:
            property.type = 'S';
            property.text = std::string(word_);
            break;
        // A bare word such as T or Y becomes text too, so the tree does not show whether it was
        // quoted.
        case Token::Word:
            property.type = 'S';
            property.text = std::string(word_);
            break;
        case Token::Number:
            // An integer fills both fields, so code reading `real` directly also finds the value.
            if (number_is_integer_) {
                property.type = 'L';
                property.integer = integer_;
                property.real = static_cast<double>(integer_);
            } else {
                property.type = 'D';
                property.real = real_;
            }
            break;
        // Returns without the `advance` below because the array reader has already stepped past
        // its closing brace.
        case Token::Star: return read_array(&property);
        default: return fail("A value is expected on line %llu", line_);
        }
        advance();
        return true;
    }

    // "*N { a: v, v, ... }": exactly N numbers.
    bool read_array(Property* property) {
        const u64 declared = star_count_;
        // Remembered now because `line_` moves on with each token; messages then name the line
        // where the array began.
        const u64 start_line = line_;
        advance();
        if (token_ != Token::Open) return fail("An array on line %llu has no opening brace", start_line);
        advance();
        std::vector<i64> integers;
        std::vector<double> reals;
        bool any_real = false;
        // An empty array may leave out the "a:" key, so "*0 { }" goes straight to the closing
        // brace.
        if (token_ == Token::Key) {
            if (word_ != "a") return fail("An array on line %llu holds a record instead of values", start_line);
            advance();
            while (token_ == Token::Number) {
                // Checked before storing, so the lists never grow past the declared count.
                if (reals.size() + integers.size() >= declared)
                    return fail("An array on line %llu holds more than its %llu values", start_line, declared);
                // Values stay integers until the first real one, then all move to doubles. For "1,
                // 2, 2.5, 3" the integers 1 and 2 become 1.0 and 2.0, then 2.5 and 3.0 follow, and
                // the type is 'd'. One list is always empty, so the sum of the sizes is the number
                // of values.
                if (number_is_integer_ && !any_real) {
                    integers.push_back(integer_);
                } else {
                    if (!any_real) {
                        any_real = true;
                        reals.assign(integers.begin(), integers.end());
                        integers.clear();
                    }
                    reals.push_back(number_is_integer_ ? static_cast<double>(integer_) : real_);
                }
                advance();
                if (token_ != Token::Comma) break;
                advance();
                if (token_ != Token::Number) return fail("A number is expected on line %llu", line_);
            }
        }
        if (token_ == Token::Bad) return false;
        if (token_ != Token::Close) return fail("An array opened on line %llu is not closed", start_line);
        // Too many values were refused in the loop, so a mismatch here can only mean too few.
        if (reals.size() + integers.size() != declared)
            return fail("An array on line %llu declares %llu values but holds fewer", start_line, declared);
        property->type = any_real ? 'd' : 'l';
        property->integers = std::move(integers);
        property->reals = std::move(reals);
        advance();
        return true;
    }

    // Covers names, bare words and numbers alike, so "1e-5" is read as one piece. The colon is
    // left out because it is what ends a record name.
    static bool word_char(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
               c == '-' || c == '+' || c == '.';
    }

    // Reads one token and leaves `position_` just past it. The token's content goes to `word_`, to
    // the number fields or to `star_count_`, and holds only until a later token replaces it.
    void advance() {
        if (token_ == Token::Bad) return;
        // White space and comments.
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c == '\n') {
                line_++;
                position_++;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                position_++;
            } else if (c == ';') {
                while (position_ < text_.size() && text_[position_] != '\n') position_++;
            } else {
                break;
            }
        }
        if (position_ >= text_.size()) {
            token_ = Token::End;
            return;
        }
        const char c = text_[position_];
        if (c == ',') { position_++; token_ = Token::Comma; return; }
        if (c == '{') { position_++; token_ = Token::Open; return; }
        if (c == '}') { position_++; token_ = Token::Close; return; }
        if (c == '"') {
            // A string runs to the next quote, with no escape sequences, and may span lines.
            const u64 close = text_.find('"', position_ + 1);
            if (close == std::string_view::npos) {
                fail("A string opened on line %llu is not closed", line_);
                return;
            }
            word_ = text_.substr(position_ + 1, close - position_ - 1);
            // The newlines inside a string bypass the white-space loop, so they are counted here
            // to keep later messages on the right line.
            for (char k : word_) line_ += k == '\n';
            position_ = close + 1;
            token_ = Token::String;
            return;
        }
        if (c == '*') {
            u64 end = position_ + 1;
            u64 count = 0;
            const char* first = text_.data() + end;
            const char* last = text_.data() + text_.size();
            // The count must follow the star directly: from_chars skips no spaces and accepts no
            // sign for an unsigned value, and a count beyond 64 bits fails as well.
            const auto [ptr, ec] = std::from_chars(first, last, count);
            if (ec != std::errc() || ptr == first) {
                fail("An array count on line %llu is not a number", line_);
                return;
            }
            // Every value takes at least one character and a separator: a count the rest of the text
            // cannot hold is refused before anything is read.
            const u64 rest = static_cast<u64>(last - ptr);
            if (count > rest / 2 + 1) {
                fail("An array on line %llu declares %llu values, more than the document holds", line_, count);
                return;
            }
            star_count_ = count;
            position_ = static_cast<u64>(ptr - text_.data());
            token_ = Token::Star;
            return;
        }
        if (!word_char(c)) {
            fail("An unexpected character on line %llu", line_);
            return;
        }
        u64 end = position_;
        while (end < text_.size() && word_char(text_[end])) end++;
        word_ = text_.substr(position_, end - position_);
        position_ = end;
        // The colon must touch the word for it to be a record name. This test precedes the number
        // test, so a name may begin with a digit.
        if (position_ < text_.size() && text_[position_] == ':') {
            position_++;
            token_ = Token::Key;
            return;
        }
        const char first = word_[0];
        if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
            token_ = Token::Number;
            // from_chars does not accept a leading plus sign, so it is stepped over.
            const char* begin = word_.data() + (first == '+' ? 1 : 0);
            const char* last = word_.data() + word_.size();
            number_is_integer_ = word_.find_first_of(".eE") == std::string_view::npos;
            // Digits that do not fit 64 bits fall through to the floating-point parse:
            // 99999999999999999999 is kept as a double instead of being refused.
            if (number_is_integer_) {
                const auto [ptr, ec] = std::from_chars(begin, last, integer_);
                if (ec == std::errc() && ptr == last) return;
                number_is_integer_ = false;
            }
            const auto [ptr, ec] = std::from_chars(begin, last, real_);
            if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
                fail("A malformed number on line %llu", line_);
                return;
            }
            return;
        }
        token_ = Token::Word;
    }

    std::string_view text_;
    std::string* error_;
    u64 position_ = 0;
    // Counted from 1, and the line of the lookahead token, not of the record being built.
    u64 line_ = 1;
    Token token_ = Token::End;
    std::string_view word_;
    bool number_is_integer_ = false;
    i64 integer_ = 0;
    double real_ = 0;
    u64 star_count_ = 0;
};

// The text form's version: FBXHeaderExtension's FBXVersion, else the opening comment
// "; FBX 7.5.0 project file".
u32 text_version(std::string_view text, const Record& root) {
    if (const Record* header = root.find("FBXHeaderExtension"))
        if (const Record* version = header->find("FBXVersion"))
            if (!version->properties.empty()) {
                const i64 v = version->properties[0].as_integer();
                // Returns 0, the value callers take as "no version", for anything outside the
                // range.
                return v < 0 || v > INT32_MAX ? 0 : static_cast<u32>(v);
            }
    const u64 at = text.find("; FBX ");
    // The comment must begin within the first 17 characters, so a similar phrase deeper in the
    // document is not taken for the version.
    if (at == std::string_view::npos || at > 16) return 0;
    unsigned major = 0, minor = 0, patch = 0;
    // sscanf needs a terminated string, which a view does not promise; 32 characters are enough
    // for the line's beginning.
    std::string head(text.substr(at, 32));
    // "; FBX 7.5.0" gives 7 * 1000 + 5 * 100 = 7500; the third number must be present but adds
    // nothing. A minor of 10 is refused because it would spill into the thousands and read as the
    // next major version.
    if (std::sscanf(head.c_str(), "; FBX %u.%u.%u", &major, &minor, &patch) != 3 || major > 100 || minor > 9) return 0;
    return major * 1000 + minor * 100;
}

bool read_text(std::span<const u8> bytes, Document* document, std::string* error) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    document->binary = false;
    Text_Reader reader(text, error);
    if (!reader.read_children(&document->root, 1, true)) {
        if (error->empty()) *error = "The text document is malformed";
        return false;
    }
    // The version is looked up in the finished tree, so an unsupported text document is parsed in
    // full before it is refused.
    document->version = text_version(text, document->root);
    if (document->version < 7000) {
        *error = document->version == 0 ? std::string("The text document gives no FBX version")
                                        : format_error("FBX version %llu is not supported (7000 or later is)",
                                                       document->version);
        return false;
    }
    return true;
}

}  // namespace

// Finds the version by searching the raw text, without building a tree, so it also answers for a
// text that does not parse. If the key is there but no number follows, the result is 0 and the
// opening comment is not tried.
std::uint32_t text_document_version(std::string_view text) {
    const u64 at = text.find("FBXVersion:");
    if (at != std::string_view::npos) {
        u64 p = at + 11;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) p++;
        u32 version = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + p, text.data() + text.size(), version);
        if (ec == std::errc() && ptr != text.data() + p) return version;
        return 0;
    }
    // With an empty tree there is no header to find, so only the opening comment can answer.
    Record empty;
    return text_version(text, empty);
}

// Text and array properties give 0, which cannot be told from a stored zero; check `type` where
// that matters.
double Property::as_real() const {
    switch (type) {
    case 'F':
    case 'D': return real;
    case 'Y':
    case 'C':
    case 'I':
    case 'L': return static_cast<double>(integer);
    default: return 0;
    }
}

std::int64_t Property::as_integer() const {
    switch (type) {
    case 'F':
    case 'D':
        // Converting a double outside the 64-bit range is undefined, and the limit sits just below
        // 2^63, about 9.22e18. Written as a negation, the test also catches NaN. Values inside it
        // are cut toward zero: -2.7 gives -2.
        if (!(real > -9.2e18 && real < 9.2e18)) return 0;
        return static_cast<i64>(real);
    case 'Y':
    case 'C':
    case 'I':
    case 'L': return integer;
    default: return 0;
    }
}

// Returns a copy of whichever list is filled, converting integers to doubles. A scalar property
// has neither and gives an empty list.
std::vector<double> Property::as_reals() const {
    if (!reals.empty()) return reals;
    return std::vector<double>(integers.begin(), integers.end());
}

std::vector<std::int64_t> Property::as_integers() const {
    if (!integers.empty()) return integers;
    std::vector<i64> out;
    out.reserve(reals.size());
    // Applies the scalar's limits to each element, so {1.9, -0.5, 1e30} becomes {1, 0, 0}.
    // Positions are kept: a value out of range turns into 0 and is not dropped.
    for (double r : reals) out.push_back(r > -9.2e18 && r < 9.2e18 ? static_cast<i64>(r) : 0);
    return out;
}

// Looks at direct children only and returns the first match, so later records with the same name
// must be reached by walking `children`. The pointer refers into this record and must not outlive
// it.
const Record* Record::find(std::string_view child_name) const {
    for (const Record& child : children)
        if (child.name == child_name) return &child;
    return nullptr;
}

bool read_document(std::span<const std::uint8_t> bytes, Document* document, std::string* error) {
    // Both outputs are reset first, so nothing from an earlier read survives, and the text reader
    // stores a message only while the string is empty.
    error->clear();
    *document = Document{};
    // Anything without the full binary signature, including an empty input, is treated as text.
    const bool binary = bytes.size() >= binary_signature.size() &&
                        std::memcmp(bytes.data(), binary_signature.data(), binary_signature.size()) == 0;
    return binary ? read_binary(bytes, document, error) : read_text(bytes, document, error);
}

// The two forms store the parts in opposite order: binary has name, separator, class, while text
// has class, "::", name. `stored` must not view either output string, since it is read again after
// the first one is assigned.
void split_object_name(std::string_view stored, bool binary, std::string* name, std::string* class_name) {
    if (binary) {
        // The length is given explicitly because the separator starts with a zero byte, which
        // would otherwise end the literal at once.
        const u64 at = stored.find(std::string_view("\0\1", 2));
        if (at != std::string_view::npos) {
            *name = std::string(stored.substr(0, at));
            *class_name = std::string(stored.substr(at + 2));
            return;
        }
    } else {
        // The first "::" splits, so "Model::a::b" gives the class "Model" and the name "a::b".
        const u64 at = stored.find("::");
        if (at != std::string_view::npos) {
            *class_name = std::string(stored.substr(0, at));
            *name = std::string(stored.substr(at + 2));
            return;
        }
    }
    *name = std::string(stored);
    // Without a separator the whole string is the name, and the class is emptied so that no
    // earlier value remains.
    class_name->clear();
}

}  // namespace context::kit
