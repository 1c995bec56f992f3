#pragma once
// Package qse: the tagged binary document format, its writer (with string interning), its streaming
// reader over memory or a lazily loaded file, and the typed mapping of records onto documents.
//
// A document is a plain sequence of tagged values: one tag byte, then a payload whose size is fixed
// by the tag or given by a u32 length. Arrays and objects are opened by their tag and closed by `End`;
// nothing records their size. Every multi-byte number is little-endian. A string written more than
// once is stored in full only the first time; later uses are 5-byte references to the first copy.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/types.h"

namespace core {
struct Type_Info;  // core/type_info.h
}

namespace qio {
struct Context;  // qio/qio.h
struct Stream;
enum class Refusal : u8;
}

namespace qse {

// ---- Bytes of the format ---------------------------------------------------------------------------

// The tag byte that starts every value of a document.
enum class Value_Tag : u8 {
    Error = 0,  // never written; what a reader yields when no value can be read
    Bool = 1,
    Bool2 = 2,
    Bool3 = 3,
    Bool4 = 4,
    Int = 5,
    Int2 = 6,
    Int3 = 7,
    Int4 = 8,
    Float = 9,
    Float2 = 10,
    Float3 = 11,
    Float4 = 12,
    Bytes = 13,       // u32 length N, then N bytes
    String = 14,      // u32 length N, then N bytes of UTF-8
    String_Ref = 15,  // u32 position of the length field of an earlier String
    Array = 16,
    Object = 17,
    End = 18,
};

// The largest length a String or Bytes payload can have, and the largest position a String_Ref
// can express.
inline constexpr u64 MAX_U32 = 0xFFFFFFFFull;

// ---- Values ----------------------------------------------------------------------------------------

// Which alternative a `Value` holds. The numbers are the alternatives' indexes; `None` is the state
// with no alternative (what a reader yields for a tag byte of 19 or more). Note that `Object` and
// `Array` are in the opposite order to their tags.
enum class Value_Kind : u8 {
    None = 0,
    Error = 1,
    Bool = 2,
    Bool2 = 3,
    Bool3 = 4,
    Bool4 = 5,
    Int = 6,
    Int2 = 7,
    Int3 = 8,
    Int4 = 9,
    Float = 10,
    Float2 = 11,
    Float3 = 12,
    Float4 = 13,
    Bytes = 14,
    String = 15,
    Object = 16,
    Array = 17,
    End = 18,
};

// The in-memory form of one value. It never owns memory: strings and byte slices point at the
// writer's caller's memory or into a reader's buffer. A `String_Ref` never appears: a reader resolves
// references into the string they name.
struct Value {
    Value_Kind kind = Value_Kind::None;
    union {
        bool b[4];  // Bool .. Bool4, element 0 first
        i64 i[4];   // Int .. Int4
        f64 f[4];   // Float .. Float4
        struct {
            const void* data;
            u64 len;
        } bytes;    // Bytes and String
        i64 level;  // Object and Array: the reader's level just after the opening tag
    };

    Value() : i{} {}

    static Value error() { return with_kind(Value_Kind::Error); }
    static Value end() { return with_kind(Value_Kind::End); }
    static Value object(i64 level);
    static Value array(i64 level);
    static Value of_bool(bool v);
    static Value of_int(i64 v);
    static Value of_float(f64 v);
    // Two to four elements give Bool2..Bool4 (Int2.., Float2..); other counts give no alternative.
    static Value of_bools(std::initializer_list<bool> v);
    static Value of_ints(std::initializer_list<i64> v);
    static Value of_floats(std::initializer_list<f64> v);
    static Value of_string(std::string_view s);
    static Value of_bytes(const void* data, u64 len);
    static Value of_bytes(std::span<const u8> s) { return of_bytes(s.data(), s.size()); }

    bool is(Value_Kind k) const { return kind == k; }
    bool is_string() const { return kind == Value_Kind::String; }
    // The text of a String, or an empty view for any other kind.
    std::string_view as_string() const;
    // The bytes of a Bytes or String, or an empty span for any other kind.
    std::span<const u8> as_bytes() const;

private:
    static Value with_kind(Value_Kind k) {
        Value v;
        v.kind = k;
        return v;
    }
};

// ---- Writer ----------------------------------------------------------------------------------------

// Interned strings of a writer: the writer's own copy of each string written in full, with the
// position of that copy's length field. Open addressing over a power-of-two table.
struct String_Table {
    struct Slot {
        u64 hash;
        const char* text;  // null: empty slot
        u32 len;
        u32 position;
    };
    Slot* slots = nullptr;
    u64 capacity = 0;  // 0 or a power of two
    u64 count = 0;
};

// The document under construction.
struct Byte_Buffer {
    u8* data = nullptr;
    u64 len = 0;
    u64 capacity = 0;
};

// Builds one document in memory. Containers are opened with `write_raw_bytes` of the single byte
// `Object` (17) or `Array` (16) (or `write_tag`) and closed with `End` (18); the writer does not track
// nesting or pairing.
//
// `failed` is set when the document cannot be completed: the buffer could not grow, or a String or
// Bytes payload of 2^32 bytes or more was refused (its length cannot be expressed). Once set, the
// writer appends nothing more, so the caller must check it before using `data`.
struct Writer {
    core::Allocator allocator;
    String_Table strings;
    Byte_Buffer data;
    bool failed = false;
};

// An empty writer over the allocator (the calling thread's allocator when none is given); nothing is
// allocated until the first write.
Writer make_writer(core::Allocator allocator);
Writer make_writer();
// Appends the value's tag and payload. `Error`, `Object`, `Array`, `End` and no alternative append
// nothing.
void write_value(Writer* w, const Value& v);
// Appends bytes as they are.
void write_raw_bytes(Writer* w, const void* bytes, u64 len);
// Appends one tag byte; `write_tag(w, Value_Tag::Object)` opens an object.
void write_tag(Writer* w, Value_Tag tag);
// Writes a string as a reference to its first copy, or in full (recording it) the first time.
void write_tag_and_string(Writer* w, std::string_view s);
// Frees the interned copies, the table and the buffer. The document does not survive this.
void destroy_writer(Writer* w);

// The document written so far.
inline std::span<const u8> writer_bytes(const Writer* w) { return {w->data.data, w->data.len}; }

// ---- Reader ----------------------------------------------------------------------------------------

struct Reader;

// Called before every read with the end position E the read needs; on return the first E bytes of
// the reader's `data` hold the document's bytes. It cannot fail: a source that cannot deliver leaves
// the bytes as they are.
using Read_Hook = void (*)(Reader* reader, i64 end);

// The hook of a reader over bytes already in memory.
void nop_read_hook(Reader* reader, i64 end);

// Walks one document value by value. `data` spans the whole document (for a lazy file reader only a
// prefix may be loaded yet); `level` is the nesting level: +1 at each Array or Object, -1 at each End.
// `failed` latches the first read that ran past the end of the data (a document cut inside a value):
// from then on every read gives `Error` without touching the position, so the bytes after the cut are
// never taken for values, and a caller asks at the end whether the document was read whole.
struct Reader {
    Read_Hook read_hook = nop_read_hook;
    void* udata = nullptr;
    std::span<const u8> data;
    i64 offset = 0;
    i64 level = 0;
    bool failed = false;
};

// A reader over bytes in memory; the bytes must outlive every value read from them.
inline Reader memory_reader(std::span<const u8> bytes) { return Reader{nop_read_hook, nullptr, bytes, 0, 0}; }

struct Read_Result {
    Value value;
    bool ok = false;
};

struct Key_Value {
    Value key;
    Value value;
    bool ok = false;
};

// The next value; never a String_Ref. `Error` when nothing can be read.
Value read_value(Reader* r);
// A u32 length and that many bytes, as a String (as_string) or as Bytes; not ok when either cannot
// be taken.
Read_Result read_length_prefixed(Reader* r, bool as_string);
// The next pair of the object whose level is `level`, after skipping whatever the caller left unread
// of nested containers. Not ok at the object's End. At the end of the data both key and value are
// `Error` and the result is still ok: callers treat a key that is not a string as the end or as damage.
Key_Value read_key_value(Reader* r, i64 level);
// The next element of the array whose level is `level`, skipping as `read_key_value` does. Not ok at
// the array's End; `Error` (with ok) at the end of the data.
Read_Result read_array_element(Reader* r, i64 level);

// Whether `bytes` begin with one value that reads whole: its payload and, for an Array or an Object,
// everything up to its End lie within the data. A loader that applies a document as it reads asks
// this first, so that a cut document changes nothing.
bool value_is_whole(std::span<const u8> bytes);

// True when every further read is `Error`: the reader has consumed every byte of its document, or a
// read ran past its end (`failed`).
inline bool reader_at_end(const Reader* r) { return r->failed || r->offset >= static_cast<i64>(r->data.size()); }

// ---- Lazy file reader ------------------------------------------------------------------------------
// A reader whose buffer has the file's full size but is loaded from a file-system stream only as far
// as reading has got, in chunks of at least `chunk` bytes, strictly forwards and never twice.

// The state a lazy file reader keeps in its `udata`.
struct Lazy_File_State {
    core::Allocator allocator;   // of the buffer and of this state
    qio::Stream* stream = nullptr;
    i64 chunk = 0;               // bytes loaded at least per load
    i64 loaded = 0;              // bytes of the file's start already in the buffer
};

struct Lazy_File_Reader {
    Reader reader;
    bool ok = false;
};

// Opens `path` ("mount://path within it", or a host path) for reading. Not ok, with nothing left open,
// when the path does not resolve, the file cannot be opened, its size cannot be had, or the buffer
// cannot be allocated. Callers pass a chunk size of 4096 or 1024.
Lazy_File_Reader make_lazy_file_reader(qio::Context* ctx, std::string_view path, i64 chunk, core::Allocator allocator);

// What `make_lazy_regular_file_reader` found.
struct Lazy_File_Facts {
    u64 file_size = 0;  // the whole file's, of which the reader holds at most the limit
    // Why the reader was not made: the file system's refusal and its reason (`qio::open_regular_file`),
    // or `Failed` with an empty reason when the buffer could not be had.
    qio::Refusal refusal{};
    std::string reason;
};

// The lazy reader of a file read unasked (a project file the home screen shows, say): opened as
// `qio::open_regular_file` opens it (a host file is looked at first and opened without waiting, only a
// regular file), and holding the file's first `limit` bytes at most, so that a longer file reads as if
// it were cut there and costs no more memory than the limit. Not ok, with nothing left open, when the
// file is not there, is not a regular file, cannot be opened, or the buffer cannot be had.
Lazy_File_Reader make_lazy_regular_file_reader(qio::Context* ctx, std::string_view path, i64 chunk,
                                               core::Allocator allocator, u64 limit, Lazy_File_Facts* facts);
// A read of such a reader ran past the end of its data while the file goes on beyond them: what was looked
// for lies past the limit. Ask before `destroy_lazy_file_reader`.
inline bool cut_at_limit(const Reader& r, const Lazy_File_Facts& facts) {
    return r.failed && facts.file_size > r.data.size();
}
// Closes the stream and frees the buffer and the state; every value read from the reader dies with it.
void destroy_lazy_file_reader(Reader* r);
// The hook: loads the file up to `end`. Bytes the file fails to deliver stay zero (and read as Error),
// and the stream is then marked failed so nothing more is read from it.
void lazy_file_read_hook(Reader* r, i64 end);

// ---- Typed values ----------------------------------------------------------------------------------
// Any described record (core/type_info.h) written as an Object keyed by field names, fixed arrays as
// Arrays, enumerations by member name, and booleans, integers, floats and strings as scalars. Pass
// handles from `core::type_of<T>()`.

// Appends the value at `address` of type `type`. Every field of a record is written. Unsupported types
// stop the program with "Unsupported type: <name>": 16-bit integer scalars (16-bit enumerations are
// fine), dynamic arrays, pointers, and named types over scalars, which only the loader accepts.
void write_any(Writer* w, const void* address, const core::Type_Info* type);

// Fills the destination at `address` from `value`, the value already read for it; for a container
// the contents are read from the reader. Keys that name no field are skipped, fields whose key is
// missing keep what they held, a repeated key is loaded again (the later wins), enumerations are
// matched by name (an unknown name leaves the field as it was). Strings are assigned to their
// std::string field, which owns its bytes; `allocator` is kept for callers of string kinds that do
// not. Returns false when some value did not fit its destination (a kind mismatch, a non-string key)
// or the data ended inside the value; the destinations concerned are left unchanged and the reader
// stays in step with the document. Unsupported target types stop the program as for `write_any`.
bool _load_any(Reader* r, void* address, const core::Type_Info* type, core::Allocator allocator, const Value& value);
bool _load_any(Reader* r, void* address, const core::Type_Info* type, const Value& value);

struct Enum_Lookup {
    i64 value = 0;
    bool found = false;
};

// The value of the first member of the enumeration `type` whose name equals the string `value`;
// not found when none matches, `value` is not a string or `type` is not an enumeration.
Enum_Lookup enum_value_from_string(const core::Type_Info* type, const Value& value);

}  // namespace qse
