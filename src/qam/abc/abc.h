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
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/std_allocator.h"
#include "core/virtual_arena.h"
#include "core/types.h"
#include "qam/scene.h"

namespace qio {
struct Stream;
}

namespace qam::abc {

// ---- Lists ---------------------------------------------------------------------------------------

// The lists' allocator over a `core::Allocator`: by default the calling thread's current allocator at
// the moment the list is made, so that a caller decides where a write's memory comes from by
// installing its allocator in the context. Failure throws std::bad_alloc, which the procedures of this
// package catch and return as false.
template <class T>
using List_Allocator = core::Std_Allocator<T>;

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
// Appends `count` bytes at the writer's position and advances it.
bool write_bytes(Ogawa_Writer* writer, const void* bytes, u64 count);
// Appends metadata text: the entries' key=value pairs joined by ";" (nothing for no entries).
bool write_metadata_text(Ogawa_Writer* writer, std::span<const Output_Metadata_Entry> metadata);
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

// ---- Reading -------------------------------------------------------------------------------------
//
// An archive is read from its whole file held in memory. Names, metadata texts, group child lists,
// sample bytes and sample dimensions are views into those bytes, which must outlive the `Archive`;
// every other record comes from the archive's arena and dies with `archive_destroy`. Every offset
// taken from the file is bounds-checked; a failed check prints "<where>: Corrupted_Data" on standard
// error and ends the load.

enum class Error : u64 {
    None = 0,
    Invalid_File = 1,
    Unsupported_Format = 2,
    Invalid_Version = 3,
    Corrupted_Data = 4,
    Invalid_Metadata = 5,
};
std::string_view error_name(Error error);

// Objects and compound properties nested deeper than this end the load with Corrupted_Data; walks
// over a loaded tree may rely on it.
inline constexpr u32 ABC_MAX_DEPTH = 256;

// A run of unsigned 64-bit little-endian values inside the file bytes (or the arena), read byte-wise
// since nothing guarantees their alignment.
struct U64_View {
    const u8* bytes = nullptr;
    u64 count = 0;

    u64 size() const { return count; }
    bool empty() const { return count == 0; }
    u64 operator[](u64 i) const {
        u64 v;
        std::memcpy(&v, bytes + 8 * i, 8);
        return v;
    }
};

// The child words of one group.
struct Group {
    U64_View children;
};

// A map from text to text; keys and values are views. The first entry of a key wins.
struct Metadata_Slot {
    std::string_view key;
    std::string_view value;
    bool used = false;
};
struct Archive_Metadata {
    Metadata_Slot* slots = nullptr;
    u64 capacity = 0;  // a power of two, or 0
    u64 count = 0;
};
// The value of `key`, or nothing.
std::optional<std::string_view> metadata_find(const Archive_Metadata* metadata, std::string_view key);

// A map from name to index; a later insertion of a name replaces the earlier one.
struct Name_Slot {
    std::string_view name;
    u64 index = 0;
    bool used = false;
};
struct Name_Map {
    Name_Slot* slots = nullptr;
    u64 capacity = 0;
};
std::optional<u64> name_map_find(const Name_Map& map, std::string_view name);

struct Object_Header {
    std::string_view name;
    Archive_Metadata* metadata = nullptr;
};

struct Property_Header {
    std::string_view name;
    Property_Type type = Property_Type::Compound;
    Data_Type data_type;
    Archive_Metadata* metadata = nullptr;
    Time_Sampling* time_sampling = nullptr;  // null when the header's index has no sampling
};

struct Sample_Key {
    u64 num_bytes = 0;
    u8 digest[16] = {};
};

struct Scalar_Sample {
    Sample_Key key;
    std::span<const u8> data;
};

struct Array_Sample {
    Sample_Key key;
    std::span<const u8> data;
    U64_View dims;
};

struct Property;
struct Object_Data;

struct Compound_Property_Data {
    Group group;
    Name_Map property_map;
    std::span<Property> properties;
};

struct Scalar_Property_Data {
    Group group;  // left empty by the reader
    std::span<Scalar_Sample> samples;
    Property* header = nullptr;
    u64 num_samples = 0;
    bool is_constant = false;
};

struct Array_Property_Data {
    Group group;  // left empty by the reader
    std::span<Array_Sample> samples;
    Property* header = nullptr;
    u64 num_samples = 0;
    bool is_constant = false;
};

struct Property {
    Property_Header header;
    Property_Features features;
    // Nothing when the property's group could not be read.
    std::variant<std::monostate, Scalar_Property_Data*, Array_Property_Data*, Compound_Property_Data*> data;
};

struct Object_Child {
    std::string_view name;
    Archive_Metadata* metadata = nullptr;
    Object_Data* data = nullptr;
};

struct Object_Data {
    Object_Data* parent = nullptr;
    Group group;
    Name_Map child_map;
    std::span<Object_Child> children;
    Compound_Property_Data properties;
};

struct Archive {
    i32 archive_version = -1;
    i32 library_version = 0;
    std::span<Archive_Metadata*> indexed_metadata;  // entry 0: the empty map
    Archive_Metadata* archive_metadata = nullptr;   // null when the block is empty
    std::span<Time_Sampling> time_samplings;
    std::span<u64> max_samples;
    Object_Data* top = nullptr;
    core::Virtual_Arena archive_arena;
    std::span<const u8> data;

    // Guards of one load: the bytes of records still allowed, and the groups the walk may still read.
    u64 budget = 0;
    u64 groups_left = 0;
};

// A time per cycle equal to this marks an acyclic sampling.
inline constexpr Chrono ACYCLIC_TIME_PER_CYCLE = 5.6177910464447366e306;
inline constexpr u32 ACYCLIC_NUM_SAMPLES = 4294967295u;

std::pair<Group, Error> get_group_from_offset(std::span<const u8> data, u64 offset);
std::pair<std::span<const u8>, Error> get_data_from_offset(std::span<const u8> data, U64_View children, u64 index);

// Loads the archive held in `data` into `archive` (a fresh record). On an error everything the load
// made is released again and `archive` holds nothing.
Error load_ogawa_archive_from_data(Archive* archive, std::span<const u8> data);
void archive_destroy(Archive* archive);

// The block parsers, for an archive being loaded.
Archive_Metadata* create_metadata(Archive* archive, i64 n);
Archive_Metadata* deserialize_metadata(Archive* archive, std::string_view text);
Error read_indexed_metadata(Archive* archive, std::span<const u8> block);
Error read_time_samples_and_max(Archive* archive, std::span<const u8> block);
std::pair<std::span<Object_Header>, Error> read_object_headers(Archive* archive, std::span<const u8> block);
std::pair<std::span<Property>, Error> read_property_headers(Archive* archive, std::span<const u8> block);

// The tree. `depth` counts the nesting of objects (or of compounds inside an object's compound).
std::pair<Object_Data*, Error> read_object_data(Archive* archive, Group group, Object_Data* parent, u32 depth = 0);
std::pair<Compound_Property_Data, Error> read_compound_property_data(Archive* archive, Group group, u32 depth = 0);
Error read_property_data(Archive* archive, Compound_Property_Data* compound, u32 depth = 0);
std::pair<Scalar_Property_Data*, Error> read_scalar_property_data(Archive* archive, Group group, Property* property);
std::pair<Array_Property_Data*, Error> read_array_property_data(Archive* archive, Group group, Property* property);

// The stored index of sample j of a property with these changed indices.
u64 stored_sample_index(u64 j, u32 first_changed_index, u32 last_changed_index);

// ---- Searching a loaded tree ---------------------------------------------------------------------

// What an object search looks for: only `schema` is compared; the rest travels with the query.
struct Schema_Query {
    std::string_view schema;
    std::string_view base_schema;
    std::string_view property_name;
    bool flag = false;
};

// Adds to `counter` the children of `object`, at every depth (each child, then its own subtree),
// whose "schema" metadata value equals `query.schema` (a child without the key has the empty text).
void collect_objects_by_schema(const Object_Data* object, u64* counter, const Schema_Query& query);

// ---- Sample conversion ---------------------------------------------------------------------------

// Vectors read from an array property of three components: the list's memory comes from the
// allocator given to the reader and is the caller's to release (`core::mem_free`).
struct F32_Vectors {
    qam::float4* data = nullptr;
    u64 count = 0;
};

// The vectors of one sample of a Float32 or Float64 array of extent 3, narrowed to f32, with w = 0.
// A sample index at or past the stored samples reads sample 0. The count is the sample's first
// dimension, but never more than the triples its bytes hold. False (and an empty list) for an extent
// other than 3 (no message), for another element type ("unknown array type" at warning level), and
// when the list cannot be allocated. A property without stored samples gives an empty list and true.
std::pair<F32_Vectors, bool> read_f32_vectors_from_array_to_fbx_vector(const Array_Property_Data* array,
                                                                         u64 sample_index,
                                                                         core::Allocator allocator);

// ---- Transforms ----------------------------------------------------------------------------------
//
// Matrices are 4×4 of f64, column-major: element 4·c + r is row r, column c; points are column
// vectors (p' = M·p), the translation sits in elements 12, 13, 14.

struct Matrix4 {
    f64 e[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
// A·B: B acts on a point first.
Matrix4 matrix_multiply(const Matrix4& a, const Matrix4& b);

// Lookups of a named child of a compound (which may be null): its data when the property holds that
// kind, else null.
Compound_Property_Data* find_compound_property(const Compound_Property_Data* compound, std::string_view name);
Scalar_Property_Data* find_scalar_property(const Compound_Property_Data* compound, std::string_view name);
Array_Property_Data* find_array_property(const Compound_Property_Data* compound, std::string_view name);

// The lists below use the allocator given; they throw std::bad_alloc when it refuses.
//
// The object's own ".xform" operations evaluated into one matrix per stored sample of ".vals";
// empty without ".xform", ".ops" or ".vals" (or for a null object).
List<Matrix4> read_local_xform(const Object_Data* object, core::Allocator allocator);
// The object's local matrices composed with those of all its ancestors.
List<Matrix4> read_global_xform(const Object_Data* object, core::Allocator allocator);
// One matrix as translation, rotation quaternion and scale, turned from the archive's Y-up axes to
// Z-up and narrowed to f32; with `camera` the rotation is followed by the camera's fixed turn.
FBX_Transform matrix_to_fbx_transform(const Matrix4& m, bool camera);

// ---- Scene conversion ----------------------------------------------------------------------------

// From a time sampling of the archive (by the address of its record; null for "none") to the index
// of the scene animation that plays it. Entries are kept sorted by address.
struct Animation_Map {
    List<std::pair<const Time_Sampling*, u64>> entries;
};
void add_animation(Animation_Map* map, const Time_Sampling* sampling, u64 animation);
std::optional<u64> animation_map_find(const Animation_Map& map, const Time_Sampling* sampling);
// The map's value for the sampling, or 0.
u64 animation_index(const Animation_Map& map, const Time_Sampling* sampling);

// Appends to `result` every descendant of `object` whose "schema" equals the query's, depth first,
// parents before their descendants (the object itself is never tested). At depth 0 the list is
// first grown by the number of matches.
void find_all_objects_by_schema(const Object_Data* object, List<const Object_Child*>* result, u32 depth,
                                const Schema_Query& query);

// Fills a zeroed mesh from a polygon mesh object: name, transform and keys from the parent's global
// transforms, one vertex animation of triangle-corner frames. False (the mesh to be released with
// `delete_mesh`) when the mesh cannot be read; the reasons are logged as warnings.
bool read_mesh(FBX_Mesh* mesh, const Object_Child* header, const Animation_Map& map, core::Allocator allocator);
// Sets the scene's models to one model holding the polygon meshes of the archive, in search order,
// up to the first that fails.
void find_all_meshes(FBX_Scene* scene, const Archive* archive, const Animation_Map& map);
// Releases everything the import allocated for the mesh (with the allocator given) and zeroes it.
void delete_mesh(FBX_Mesh* mesh, core::Allocator allocator);

}  // namespace qam::abc
