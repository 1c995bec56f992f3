/*
 * Appends tagged values to one growing byte buffer, with multi-byte numbers stored low byte first.
 * Writes reach the buffer through `reserve`, and the first failure sets `failed`, after which
 * nothing more is appended; callers can therefore write a whole document and look at the flag
 * once. Strings also pass through a hash table of earlier strings and their positions, so a repeat
 * becomes a short reference. The buffer, the table and its string copies share the writer's
 * allocator and are released together by `destroy_writer`.
 */
#include <xxhash.h>

#include <cstring>

#include "qse/qse.h"

namespace qse {

namespace {

// ---- Growing the document --------------------------------------------------------------------------

core::Allocator allocator_of(Writer* w) {
    // The choice is stored, so memory is later resized and freed with the same allocator even if
    // the context has changed by then.
    if (!w->allocator.procedure) w->allocator = core::context().allocator;
    return w->allocator;
}

// Makes room for `extra` more bytes; on failure marks the writer failed.
bool reserve(Writer* w, u64 extra) {
    if (w->failed) return false;
    Byte_Buffer& b = w->data;
    // Comparing with the free space cannot overflow, since `len` never exceeds `capacity`; `len +
    // extra` could wrap.
    if (extra <= b.capacity - b.len) return true;
    u64 need = b.len + extra;
    if (need < b.len) {  // overflow
        w->failed = true;
        return false;
    }
    // Doubles until the need fits: with capacity 256, 250 bytes used and 350 more wanted, `need`
    // is 600 and the capacity goes 256, 512, 1024. When doubling would overflow, the exact need is
    // taken.
    u64 cap = b.capacity ? b.capacity : 256;
    while (cap < need) {
        if (cap > (~0ull) / 2) {
            cap = need;
            break;
        }
        cap *= 2;
    }
    void* p = core::mem_resize(b.data, b.len, cap, 1, allocator_of(w));
    if (!p) {
        w->failed = true;
        return false;
    }
    b.data = static_cast<u8*>(p);
    b.capacity = cap;
    return true;
}

void append(Writer* w, const void* bytes, u64 len) {
    // A zero length returns before the copy, so `bytes` may be null for an empty payload.
    if (len == 0 || !reserve(w, len)) return;
    std::memcpy(w->data.data + w->data.len, bytes, len);
    w->data.len += len;
}

void append_u8(Writer* w, u8 x) { append(w, &x, 1); }

void append_u32(Writer* w, u32 x) {
    u8 b[4];
    // 0x01020304 is stored as 04 03 02 01, the order in which `load_u32` puts it together again.
    for (int k = 0; k < 4; ++k) b[k] = static_cast<u8>(x >> (8 * k));
    append(w, b, 4);
}

void append_u64(Writer* w, u64 x) {
    u8 b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<u8>(x >> (8 * k));
    append(w, b, 8);
}

void append_f64(Writer* w, f64 x) {
    u64 bits;
    std::memcpy(&bits, &x, 8);
    append_u64(w, bits);
}

// ---- Interning table -------------------------------------------------------------------------------

u64 hash_of(std::string_view s) { return XXH3_64bits(s.data(), s.size()); }

// Linear probing from the hash's home slot. The search has no step limit: it ends because the
// table is kept at most half full, so an empty slot is always met.
const String_Table::Slot* table_find(const String_Table& t, std::string_view s, u64 h) {
    if (t.capacity == 0) return nullptr;
    // Capacities start at 64 and double, so they are powers of two and the mask works as a
    // remainder.
    u64 mask = t.capacity - 1;
    for (u64 k = h & mask;; k = (k + 1) & mask) {
        const String_Table::Slot& slot = t.slots[k];
        if (!slot.text) return nullptr;
        // An empty view may have no data pointer at all, which memcmp must not be given.
        if (slot.hash == h && slot.len == s.size() && (s.empty() || std::memcmp(slot.text, s.data(), s.size()) == 0))
            return &slot;
    }
}

// Does not look for an equal string and does not check for room; the caller has made sure of both.
void table_place(String_Table& t, const String_Table::Slot& entry) {
    u64 mask = t.capacity - 1;
    u64 k = entry.hash & mask;
    while (t.slots[k].text) k = (k + 1) & mask;
    t.slots[k] = entry;
    t.count += 1;
}

// Keeps the table at most half full. Returns false when it cannot grow.
bool table_grow(String_Table& t, core::Allocator a) {
    // Counts the entry about to be added: 64 slots take 32 strings, and the 33rd first grows the
    // table to 128.
    if ((t.count + 1) * 2 <= t.capacity) return true;
    u64 cap = t.capacity ? t.capacity * 2 : 64;
    auto* slots = static_cast<String_Table::Slot*>(
        core::mem_alloc(cap * sizeof(String_Table::Slot), alignof(String_Table::Slot), a));
    if (!slots) return false;
    // A null `text` marks a free slot, so the new slots must be zeroed before anything is placed.
    std::memset(slots, 0, cap * sizeof(String_Table::Slot));
    String_Table old = t;
    t.slots = slots;
    t.capacity = cap;
    t.count = 0;
    // Entries are placed anew because the wider mask can change their home slot. The text copies
    // move over by pointer, so only the old slot array is freed.
    for (u64 k = 0; k < old.capacity; ++k)
        if (old.slots[k].text) table_place(t, old.slots[k]);
    core::mem_free(old.slots, a);
    return true;
}

// Records `s` at `position`. A string that cannot be recorded (out of memory) is simply written in
// full again next time, which still gives a valid document.
void intern(Writer* w, std::string_view s, u64 h, u32 position) {
    core::Allocator a = allocator_of(w);
    // Room is made before the string is copied, so a failed growth leaves no copy behind to
    // release.
    if (!table_grow(w->strings, a)) return;
    // Every slot needs a non-null text pointer, the empty string included.
    char* copy = static_cast<char*>(core::mem_alloc(s.size() + 1, 1, a));
    if (!copy) return;
    if (!s.empty()) std::memcpy(copy, s.data(), s.size());
    table_place(w->strings, String_Table::Slot{h, copy, static_cast<u32>(s.size()), position});
}

// The tag and u32 length of a String or Bytes payload; a payload the length field cannot express is
// refused and fails the document rather than being written with a cut length.
bool begin_length_prefixed(Writer* w, Value_Tag tag, u64 len) {
    if (w->failed) return false;
    if (len > MAX_U32) {
        w->failed = true;
        return false;
    }
    // Reserves the tag, the 4-byte length and the payload together, 15 bytes for a payload of 10.
    // The appends that follow cannot then run out of memory halfway and leave a length without its
    // bytes.
    if (!reserve(w, 5 + len)) return false;
    append_u8(w, static_cast<u8>(tag));
    append_u32(w, static_cast<u32>(len));
    return true;
}

}  // namespace

Writer make_writer(core::Allocator allocator) {
    Writer w;
    w.allocator = allocator;
    return w;
}

Writer make_writer() { return make_writer(core::context().allocator); }

void write_raw_bytes(Writer* w, const void* bytes, u64 len) { append(w, bytes, len); }

void write_tag(Writer* w, Value_Tag tag) { append_u8(w, static_cast<u8>(tag)); }

void write_tag_and_string(Writer* w, std::string_view s) {
    if (w->failed) return;
    if (s.size() > MAX_U32) {
        w->failed = true;
        return;
    }
    u64 h = hash_of(s);
    // If "ab" is the first thing written, its tag is at 0, its length at 1 and its text at 5.
    // Writing "ab" again adds a reference holding 1, and the reader takes the length from there.
    if (const String_Table::Slot* found = table_find(w->strings, s, h)) {
        append_u8(w, static_cast<u8>(Value_Tag::String_Ref));
        append_u32(w, found->position);
        return;
    }
    u64 position = w->data.len + 1;  // where the length field will start, after the tag byte
    if (!begin_length_prefixed(w, Value_Tag::String, s.size())) return;
    append(w, s.data(), s.size());
    // References hold 32-bit positions, so a string starting beyond that range is not recorded and
    // is written in full each time.
    if (position <= MAX_U32) intern(w, s, h, static_cast<u32>(position));
}

void write_value(Writer* w, const Value& v) {
    switch (v.kind) {
    case Value_Kind::None:
    case Value_Kind::Error:
    case Value_Kind::Object:
    case Value_Kind::Array:
    // These kinds write nothing. Containers are opened and closed by the caller with `write_tag`.
    case Value_Kind::End: return;
    case Value_Kind::Bool:
    case Value_Kind::Bool2:
    case Value_Kind::Bool3:
    case Value_Kind::Bool4: {
        int n = static_cast<int>(v.kind) - static_cast<int>(Value_Kind::Bool) + 1;
        u8 bytes[5] = {static_cast<u8>(n)};  // tags Bool..Bool4 are 1..4
        for (int k = 0; k < n; ++k) bytes[1 + k] = v.b[k] ? 1 : 0;
        append(w, bytes, 1 + n);
        return;
    }
    case Value_Kind::Int:
    case Value_Kind::Int2:
    case Value_Kind::Int3:
    case Value_Kind::Int4: {
        int n = static_cast<int>(v.kind) - static_cast<int>(Value_Kind::Int) + 1;
        // Reserved as one piece, so a tag never ends up in the document without its numbers. For
        // Int3, n is 3: 25 bytes are reserved and the tag is the one for Int plus 2.
        if (!reserve(w, 1 + 8 * n)) return;
        append_u8(w, static_cast<u8>(static_cast<int>(Value_Tag::Int) + n - 1));
        for (int k = 0; k < n; ++k) append_u64(w, static_cast<u64>(v.i[k]));
        return;
    }
    case Value_Kind::Float:
    case Value_Kind::Float2:
    case Value_Kind::Float3:
    case Value_Kind::Float4: {
        int n = static_cast<int>(v.kind) - static_cast<int>(Value_Kind::Float) + 1;
        if (!reserve(w, 1 + 8 * n)) return;
        append_u8(w, static_cast<u8>(static_cast<int>(Value_Tag::Float) + n - 1));
        for (int k = 0; k < n; ++k) append_f64(w, v.f[k]);
        return;
    }
    case Value_Kind::Bytes:
        if (!begin_length_prefixed(w, Value_Tag::Bytes, v.bytes.len)) return;
        append(w, v.bytes.data, v.bytes.len);
        return;
    case Value_Kind::String: write_tag_and_string(w, v.as_string()); return;
    }
}

void destroy_writer(Writer* w) {
    core::Allocator a = allocator_of(w);
    String_Table& t = w->strings;
    // The string copies are reachable only through the slots, so they are freed before the slot
    // array.
    for (u64 k = 0; k < t.capacity; ++k)
        if (t.slots[k].text) core::mem_free(const_cast<char*>(t.slots[k].text), a);
    core::mem_free(t.slots, a);
    core::mem_free(w->data.data, a);
    w->strings = String_Table{};
    w->data = Byte_Buffer{};
}

}  // namespace qse
