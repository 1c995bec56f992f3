#pragma once
// Alembic archives in the Ogawa container: the types shared by reading and writing, and the writer.
//
// An Ogawa file is made of groups (a 64-bit child count, then one 64-bit child word per child) and
// data blocks (a 64-bit byte count, then the bytes) that point at each other by absolute file
// offset; a child word with bit 63 set names a data block. An Alembic archive lays a tree of objects
// and properties out in them: each object is a group {its compound property, its child objects, the
// header block of those children}, each compound property a group {its child properties, their
// header block}, each scalar or array property a group of sample blocks. Every integer is
// little-endian.
//
// The writer goes forward through the file: a group is written with zeroed child slots, which are
// filled by positioned writes once the children exist, and a data block's size is patched in when
// the block ends. Every group and data block starts at an offset divisible by 8.
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/types.h"

namespace qio {
struct Stream;
}

namespace qam::abc {

// ---- Lists ---------------------------------------------------------------------------------------

// An allocator for the standard containers over a `core::Allocator`: by default the calling
// thread's current allocator at the moment the list is made, so that a caller decides where a
// write's memory comes from by installing its allocator in the context. Failure throws
// std::bad_alloc, which the procedures of this package catch and return as false.
template <class T>
struct List_Allocator {
    using value_type = T;
    core::Allocator allocator = core::context().allocator;

    List_Allocator() = default;
    explicit List_Allocator(core::Allocator a) : allocator(a) {}
    template <class U>
    List_Allocator(const List_Allocator<U>& other) : allocator(other.allocator) {}

    T* allocate(usize n) {
        if (n > static_cast<usize>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = core::mem_alloc(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T), allocator);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, usize) { core::mem_free(p, allocator); }

    template <class U>
    friend bool operator==(const List_Allocator& a, const List_Allocator<U>& b) {
        return a.allocator.procedure == b.allocator.procedure && a.allocator.data == b.allocator.data;
    }
};

template <class T>
using List = std::vector<T, List_Allocator<T>>;

// ---- Shared types --------------------------------------------------------------------------------

// Seconds.
using Chrono = f64;

enum class Property_Type : u16 { Compound = 0, Scalar = 1, Array = 2 };

enum class Plain_Old_Data_Type : u8 {
    Boolean = 0,
    Uint8 = 1,
    Int8 = 2,
    Uint16 = 3,
    Int16 = 4,
    Uint32 = 5,
    Int32 = 6,
    Uint64 = 7,
    Int64 = 8,
    Float16 = 9,
    Float32 = 10,
    Float64 = 11,
    String = 12,
    Wstring = 13,
    Num_Types = 14,
    Unknown = 127,
};

// The element type of a scalar or array property: `extent` components of type `pod`.
struct Data_Type {
    Plain_Old_Data_Type pod = Plain_Old_Data_Type::Boolean;
    u8 extent = 0;
};

// Bytes of one component of `pod`: 1, 2, 4 or 8 for Boolean to Float64, 0 for the types without a
// fixed size (String, Wstring) and the markers.
u32 pod_element_size(Plain_Old_Data_Type pod);
// Bytes per element: the component size × `extent` (0 for the types without a fixed size).
u64 get_num_bytes(Data_Type data_type);

// What a property header says about its samples.
struct Property_Features {
    bool is_scalar_like = false;
    bool is_homogenous = false;
    u32 next_sample_index = 0;  // the number of samples
    u32 first_changed_index = 0;
    u32 last_changed_index = 0;
    u32 time_sampling_index = 0;
};

struct Time_Sampling_Type {
    u32 num_samples_per_cycle = 0;
    Chrono time_per_cycle = 0;
};

struct Time_Sampling {
    Time_Sampling_Type type;
    std::span<const Chrono> sample_times;  // a view: the owner of the times keeps them alive
};

// One metadata entry as the writer takes it; both texts are views the caller keeps alive until the
// archive is written. A list of entries is written as key=value pairs joined by ";".
struct Output_Metadata_Entry {
    std::string_view key;
    std::string_view value;
};

// ---- Writer records ------------------------------------------------------------------------------

// One property to write. `samples` are views of the packed elements, one per sample; `children`
// are used when `type` is Compound. Of `features` only `is_homogenous` and `next_sample_index` are
// written. Names and metadata texts are views the caller keeps alive until the archive is written.
struct Output_Property {
    std::string_view name;
    Property_Type type = Property_Type::Compound;
    Data_Type data_type;
    Property_Features features;
    List<Output_Metadata_Entry> metadata;
    List<std::span<const u8>> samples;
    List<Output_Property> children;
};

// One object to write: `properties` are the children of its compound property.
struct Output_Object {
    std::string_view name;
    List<Output_Metadata_Entry> metadata;
    List<Output_Property> properties;
    List<Output_Object> children;
};

// The output record: the two procedures through which every byte reaches `stream`.
struct Ogawa_Output;
using Ogawa_Write_At_Proc = bool (*)(Ogawa_Output* output, const void* bytes, u64 count, u64 offset);
using Ogawa_Write_Zeros_Proc = bool (*)(Ogawa_Output* output, u64 count, u64 offset);

// Positioned write of all `count` bytes at `offset` of the output stream. A count of 0 succeeds
// without touching the stream, whatever its state. Fails when the stream is already failed, when its
// size cannot be taken (which marks it failed), or when `offset` lies past its size (a write never
// leaves a gap; the stream is not marked failed then). Partial transfers are repeated; one that
// moves nothing marks the stream failed. The stream's position ends after the bytes.
bool ogawa_write_at(Ogawa_Output* output, const void* bytes, u64 count, u64 offset);
// The same checks, then `count` zero bytes in pieces of 8 while at least 8 remain, then at most one
// piece each of 4, 2 and 1.
bool ogawa_write_zeros(Ogawa_Output* output, u64 count, u64 offset);

struct Ogawa_Output {
    Ogawa_Write_At_Proc ogawa_write_at = &abc::ogawa_write_at;
    Ogawa_Write_Zeros_Proc ogawa_write_zeros = &abc::ogawa_write_zeros;
    qio::Stream* stream = nullptr;
};

// The state of one file being written. At most one data block is pending at a time.
struct Ogawa_Writer {
    Ogawa_Output output;
    List<u8> scratch;  // object header blocks are assembled here; keeps its capacity between objects
    u64 position = 0;  // where the next byte goes
    u64 pending_size_offset = 0;  // the open data block's size field (0 when none is open)
    u64 pending_data_start = 0;   // its first byte
};

// Child word of the empty data block.
inline constexpr u64 OGAWA_EMPTY_DATA = 0x8000000000000000ull;
// Bit 63 of a child word: the child is a data block.
inline constexpr u64 OGAWA_DATA_BIT = 0x8000000000000000ull;

// Sets a writer up over an output stream, writing at offset 0, with room for 16384 bytes in
// `scratch` (when that memory cannot be had the buffer starts empty and grows when needed).
void ogawa_writer_init(Ogawa_Writer* writer, qio::Stream* stream);

// Writing. Each procedure returns nothing (std::nullopt) or false at the first failed write; the
// file is then abandoned as it stands, and nothing is retried.

// A group of k zeroed child slots; its offset. For k = 0 nothing is written and the offset is 0,
// the empty group.
std::optional<u64> write_group(Ogawa_Writer* writer, u64 k);
// Writes child word `word` into slot `index` of the group at `group`: offset + 8 + 8·index.
bool write_group_slot(Ogawa_Writer* writer, u64 group, u64 index, u64 word);
// Starts a data block: a size placeholder to be patched by `end_data`.
bool begin_data(Ogawa_Writer* writer);
// Ends the data block begun last and returns its child word. A block to which nothing was added is
// taken back (the next write overwrites its placeholder) and is the empty data block.
std::optional<u64> end_data(Ogawa_Writer* writer);
// A 4-byte data block holding `value`; its child word.
std::optional<u64> write_i32_data(Ogawa_Writer* writer, i32 value);
// The 16-byte SpookyHash V2 digest of `bytes` (both seeds 0; hash1 then hash2) at the writer's
// position.
bool write_sample_digest(Ogawa_Writer* writer, std::span<const u8> bytes);

// A compound property with the given child properties: its group, the header block of the children,
// then each child's group (samples with their digests; an array sample's dimensions as the element
// count). Refuses (nullopt, before writing anything) an array property whose element size is
// unknown (String, Wstring) or whose extent is 0, since its element count cannot be written.
std::optional<u64> write_compound_property(Ogawa_Writer* writer, std::span<const Output_Property> properties);
// An object's group: its compound property (`properties`), one group per child object, and the
// header block of the children with its two digests. Returns the group's offset.
std::optional<u64> write_object_headers(Ogawa_Writer* writer, std::span<const Output_Property> properties,
                                        std::span<const Output_Object> children);

// ---- Particle attributes -------------------------------------------------------------------------

// Appends the array property "texture" (Float32 × 3, one sample viewing the n vectors at `xyz`,
// 3n floats) to `properties`. Returns whether the list holds what was asked: n = 0 adds nothing and
// succeeds; false when memory for the property could not be had (nothing is appended then).
bool add_vector(List<Output_Property>* properties, const f32* xyz, u64 n);
// Appends the array property `name` (Float32 × 1, one sample viewing the n values) the same way.
bool add_scalar(List<Output_Property>* properties, std::string_view name, const f32* values, u64 n);

}  // namespace qam::abc
