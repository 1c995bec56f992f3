// The Ogawa container writer and the Alembic object and property tree on top of it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/hash.h"
#include "core/log.h"
#include "qam/abc/abc.h"
#include "qio/qio.h"

namespace qam::abc {

// Writes a tree of objects and properties to a stream as Ogawa groups and data blocks, appending
// at the writer's shared position. A group goes out first as a count and zeroed slots; its
// children follow, and each child's returned word is patched into its slot afterwards. A data
// block is opened with begin_data, filled and closed with end_data; the writer remembers one open
// block, so blocks cannot nest. Object and compound writers recurse, and a failure returns false
// or nullopt with the earlier bytes left in the stream. The particle helpers build properties in
// memory that this tree can take.
static_assert(std::endian::native == std::endian::little, "the file's integers are written from memory as they stand");

namespace {

// Info words of property headers: metadata index 255 (inline metadata) in bits 20..27, size hint 2
// (4-byte fields) in bits 2..3, the property type in bits 0..1.
constexpr u32 INFO_COMPOUND = 0x0FF00008u;
constexpr u32 INFO_SCALAR = 0x0FF00009u;
constexpr u32 INFO_ARRAY = 0x0FF0000Au;
// Bit 10, between the component type that starts at bit 4 and the extent that starts at bit 12.
constexpr u32 INFO_HOMOGENOUS = 0x400u;

// The same index the info words above carry in bits 20..27, here as the single byte that an object
// header entry uses.
constexpr u8 INLINE_METADATA = 255;

// The positioned checks shared by both output procedures: true when a write of a nonzero count may
// go to `offset`.
bool may_write_at(qio::Stream* stream, u64 offset) {
    if (!stream || !stream->good) return false;
    auto size = qio::stream_size(stream);  // a failing query marks the stream failed
    if (!size.ok) {
        stream->good = false;
        return false;
    }
    // An offset equal to the size is an append. A larger one would leave a gap and is refused:
    // with 24 bytes in the stream, offsets 0 to 24 pass.
    return offset <= size.value;
}

// Appends bytes at the writer's position.
bool put(Ogawa_Writer* w, const void* bytes, u64 count) {
    // The position moves on only after the write succeeded, so it keeps pointing behind the last
    // complete piece.
    if (!w->output.ogawa_write_at(&w->output, bytes, count, w->position)) return false;
    w->position += count;
    return true;
}

bool put_u32(Ogawa_Writer* w, u32 value) { return put(w, &value, 4); }
bool put_u64(Ogawa_Writer* w, u64 value) { return put(w, &value, 8); }

// Zero bytes up to the next offset divisible by 8.
bool pad(Ogawa_Writer* w) {
    // The outer modulo handles a position that is already aligned: 13 gives (8 - 5) % 8 = 3, while
    // 16 gives 8 % 8 = 0 instead of a needless 8.
    u64 missing = (8 - w->position % 8) % 8;
    if (!missing) return true;
    if (!w->output.ogawa_write_zeros(&w->output, missing, w->position)) return false;
    w->position += missing;
    return true;
}

// The size is stored in front of the text, so it is computed without writing. It has to match what
// put_metadata and the loop in write_object_headers produce: the entries a=1 and b=2 give 1
// separator + 3 + 3 = 7 bytes.
u32 metadata_size(std::span<const Output_Metadata_Entry> metadata) {
    if (metadata.empty()) return 0;
    u64 size = metadata.size() - 1;
    for (const auto& e : metadata) size += e.key.size() + e.value.size() + 1;
    return static_cast<u32>(size);
}

// The metadata text: key=value entries joined by ";".
bool put_metadata(Ogawa_Writer* w, std::span<const Output_Metadata_Entry> metadata) {
    for (usize i = 0; i < metadata.size(); i++) {
        if (i && !put(w, ";", 1)) return false;
        if (!put(w, metadata[i].key.data(), metadata[i].key.size())) return false;
        if (!put(w, "=", 1)) return false;
        if (!put(w, metadata[i].value.data(), metadata[i].value.size())) return false;
    }
    return true;
}

// Growing the buffer can throw std::bad_alloc; write_object_headers catches it around its calls.
void append(List<u8>& buffer, const void* bytes, usize count) {
    const u8* p = static_cast<const u8*>(bytes);
    buffer.insert(buffer.end(), p, p + count);
}

// One property's entry in its compound's header block: always size hint 2 and inline metadata, never
// changed indices, a time sampling index or the constant flag.
bool put_property_header(Ogawa_Writer* w, const Output_Property& p) {
    u32 info = 0;
    switch (p.type) {
        case Property_Type::Compound: info = INFO_COMPOUND; break;
        case Property_Type::Scalar: info = INFO_SCALAR; break;
        case Property_Type::Array: info = INFO_ARRAY; break;
    }
    if (p.features.is_homogenous) info |= INFO_HOMOGENOUS;
    if (p.type != Property_Type::Compound) {
        // The extent starts at bit 12, and values up to 255 stay below the metadata index at bit
        // 20. An array of extent 3 has 0x0FF0000A | 0x3000 = 0x0FF0300A before its component type
        // is added.
        info |= static_cast<u32>(p.data_type.extent) << 12;
        info |= static_cast<u32>(p.data_type.pod) << 4;
    }
    if (!put_u32(w, info)) return false;
    if (p.type != Property_Type::Compound) {
        // The larger of the two counts is stored: a next_sample_index of 0 with one sample held
        // gives 1. Compounds have no such field.
        u32 samples = std::max<u32>(p.features.next_sample_index, static_cast<u32>(p.samples.size()));
        if (!put_u32(w, samples)) return false;
    }
    if (!put_u32(w, static_cast<u32>(p.name.size()))) return false;
    if (!put(w, p.name.data(), p.name.size())) return false;
    if (!put_u32(w, metadata_size(p.metadata))) return false;
    return put_metadata(w, p.metadata);
}

// A sample block: the digest of the sample's bytes, then the bytes.
std::optional<u64> write_sample(Ogawa_Writer* w, std::span<const u8> bytes) {
    if (!begin_data(w)) return std::nullopt;
    // These 16 bytes make the block nonempty even for a sample without bytes, so end_data returns
    // a real offset here and not OGAWA_EMPTY_DATA.
    if (!write_sample_digest(w, bytes)) return std::nullopt;
    if (!put(w, bytes.data(), bytes.size())) return std::nullopt;
    return end_data(w);
}

// The group of a scalar or array property; 0 when it has no samples.
std::optional<u64> write_samples(Ogawa_Writer* w, const Output_Property& p) {
    const bool array = p.type == Property_Type::Array;
    const u64 s = p.samples.size();
    // An array takes two slots per sample, the data at 2 * i and the dimensions at 2 * i + 1, so 3
    // samples need 6 slots and sample 1 uses slots 2 and 3. A scalar takes one slot per sample.
    auto group = write_group(w, array ? 2 * s : s);
    if (!group) return std::nullopt;
    for (u64 i = 0; i < s; i++) {
        auto sample = write_sample(w, p.samples[i]);
        if (!sample || !write_group_slot(w, *group, array ? 2 * i : i, *sample)) return std::nullopt;
        if (!array) continue;
        // The dimensions: one extent, the number of elements.
        u64 elements = p.samples[i].size() / get_num_bytes(p.data_type);
        // For example, 36 bytes of Float32 with extent 3 are 36 / 12 = 3 elements, stored as one
        // u64.
        if (!begin_data(w) || !put_u64(w, elements)) return std::nullopt;
        auto dims = end_data(w);
        if (!dims || !write_group_slot(w, *group, 2 * i + 1, *dims)) return std::nullopt;
    }
    return group;
}

// The element size is the divisor in write_samples, so an array whose type has size 0 must be
// refused beforehand. The children of a compound are checked when write_compound_property recurses
// into them.
bool writable(const Output_Property& p) {
    switch (p.type) {
        case Property_Type::Compound:
        case Property_Type::Scalar: return true;
        case Property_Type::Array: return get_num_bytes(p.data_type) != 0;
    }
    return false;
}

}  // namespace

// ---- Types ---------------------------------------------------------------------------------------

u32 pod_element_size(Plain_Old_Data_Type pod) {
    switch (pod) {
        case Plain_Old_Data_Type::Boolean:
        case Plain_Old_Data_Type::Uint8:
        case Plain_Old_Data_Type::Int8: return 1;
        case Plain_Old_Data_Type::Uint16:
        case Plain_Old_Data_Type::Int16:
        case Plain_Old_Data_Type::Float16: return 2;
        case Plain_Old_Data_Type::Uint32:
        case Plain_Old_Data_Type::Int32:
        case Plain_Old_Data_Type::Float32: return 4;
        case Plain_Old_Data_Type::Uint64:
        case Plain_Old_Data_Type::Int64:
        case Plain_Old_Data_Type::Float64: return 8;
        // Size 0 carries through get_num_bytes, which is how writable recognises an array it has
        // to refuse.
        default: return 0;
    }
}

// The bytes of one element, all its components together: Float32 with extent 3 gives 4 * 3 = 12.
u64 get_num_bytes(Data_Type data_type) { return u64{pod_element_size(data_type.pod)} * data_type.extent; }

// ---- Output --------------------------------------------------------------------------------------

bool ogawa_write_at(Ogawa_Output* output, const void* bytes, u64 count, u64 offset) {
    // An empty write succeeds before the stream is looked at, so empty names and metadata values
    // need no special case in the callers.
    if (count == 0) return true;
    qio::Stream* s = output->stream;
    if (!may_write_at(s, offset)) return false;
    // The stream is positioned for each write, so a patch of an earlier slot or size does not
    // disturb the next append.
    s->position = static_cast<i64>(offset);
    return qio::stream_write_full(s, bytes, count);
}

bool ogawa_write_zeros(Ogawa_Output* output, u64 count, u64 offset) {
    static constexpr u8 ZEROS[8] = {};
    if (count == 0) return true;
    qio::Stream* s = output->stream;
    if (!may_write_at(s, offset)) return false;
    s->position = static_cast<i64>(offset);
    for (; count >= 8; count -= 8) {
        if (!qio::stream_write_full(s, ZEROS, 8)) return false;
    }
    // Fewer than 8 bytes are left here, so taking 4, 2 and 1 at most once each covers every
    // remainder: a count of 13 is written as 8 + 4 + 1.
    for (u64 piece : {4u, 2u, 1u}) {
        if (count >= piece) {
            if (!qio::stream_write_full(s, ZEROS, piece)) return false;
            count -= piece;
        }
    }
    return true;
}

// ---- Container primitives ------------------------------------------------------------------------

void ogawa_writer_init(Ogawa_Writer* writer, qio::Stream* stream) {
    writer->output = Ogawa_Output{};
    writer->output.stream = stream;
    // Offsets count from the start of the stream, whatever position the stream has at this moment.
    writer->position = 0;
    writer->pending_size_offset = 0;
    writer->pending_data_start = 0;
    writer->scratch.clear();
    try {
        writer->scratch.reserve(16384);
    } catch (const std::bad_alloc&) {
        // Not an error: the buffer grows when the first header block needs it.
    }
}

std::optional<u64> write_group(Ogawa_Writer* writer, u64 k) {
    // A group without slots is not written at all; the word 0 stands for it in the parent's slot.
    if (k < 1) return u64{0};
    // Keeps 8 + 8 * k, the size of the count and the slots, from wrapping around in 64 bits.
    if (k > (static_cast<u64>(-1) - 8) / 8) return std::nullopt;
    if (!pad(writer)) return std::nullopt;
    u64 offset = writer->position;
    if (!put_u64(writer, k)) return std::nullopt;
    // The slots are reserved as zeros so that children can be appended behind them and patched in
    // later. With k = 3 and the position at 20, padding moves to 24, the slots lie at 32, 40 and
    // 48, and the position ends at 56.
    if (!writer->output.ogawa_write_zeros(&writer->output, 8 * k, writer->position)) return std::nullopt;
    writer->position += 8 * k;
    return offset;
}

bool write_bytes(Ogawa_Writer* writer, const void* bytes, u64 count) { return put(writer, bytes, count); }

bool write_metadata_text(Ogawa_Writer* writer, std::span<const Output_Metadata_Entry> metadata) {
    return put_metadata(writer, metadata);
}

bool write_group_slot(Ogawa_Writer* writer, u64 group, u64 index, u64 word) {
    // The first 8 bytes of the group are its count, so slot 2 of a group at 24 lies at 24 + 8 + 16
    // = 48. The index is not checked and must be below the k given to write_group. The append
    // position stays where it is.
    return writer->output.ogawa_write_at(&writer->output, &word, 8, group + 8 + 8 * index);
}

bool begin_data(Ogawa_Writer* writer) {
    if (!pad(writer)) return false;
    u64 offset = writer->position;
    // A placeholder for the size, which is unknown until end_data.
    if (!put_u64(writer, 0)) return false;
    writer->pending_size_offset = offset;
    writer->pending_data_start = offset + 8;
    return true;
}

std::optional<u64> end_data(Ogawa_Writer* writer) {
    const u64 size_offset = writer->pending_size_offset;
    const u64 start = writer->pending_data_start;
    writer->pending_size_offset = 0;
    writer->pending_data_start = 0;
    if (writer->position == start) {
        // Nothing was added: take the placeholder back.
        writer->position = size_offset;
        // The 8 placeholder bytes are still in the stream, but the next append starts at the same
        // offset and overwrites them.
        return OGAWA_EMPTY_DATA;
    }
    u64 size = writer->position - start;
    if (!writer->output.ogawa_write_at(&writer->output, &size, 8, size_offset)) return std::nullopt;
    // The size leaves out its own 8 bytes: a placeholder at 64 with content from 72 to 92 receives
    // 20. The bit tells a data block from a group, whose offset is returned without it.
    return size_offset | OGAWA_DATA_BIT;
}

// The size is known up front, so the block is written in one go and the pending fields of
// begin_data stay untouched.
std::optional<u64> write_i32_data(Ogawa_Writer* writer, i32 value) {
    if (!pad(writer)) return std::nullopt;
    u64 offset = writer->position;
    if (!put_u64(writer, 4) || !put(writer, &value, 4)) return std::nullopt;
    return offset | OGAWA_DATA_BIT;
}

bool write_sample_digest(Ogawa_Writer* writer, std::span<const u8> bytes) {
    core::Hash128 h = core::spooky_hash128(bytes.data(), bytes.size());
    return put_u64(writer, h.low) && put_u64(writer, h.high);
}

// ---- Objects and properties ----------------------------------------------------------------------

std::optional<u64> write_compound_property(Ogawa_Writer* writer, std::span<const Output_Property> properties) {
    // All properties of this level are checked before its group is written, so a refusal at this
    // level adds nothing to the stream.
    for (const Output_Property& p : properties) {
        if (!writable(p)) return std::nullopt;
    }
    const u64 n = properties.size();
    // The extra slot, the last one, is for the block of property headers. With no properties that
    // block stays empty and its slot receives OGAWA_EMPTY_DATA.
    auto group = write_group(writer, n + 1);
    if (!group) return std::nullopt;

    if (!begin_data(writer)) return std::nullopt;
    for (const Output_Property& p : properties) {
        if (!put_property_header(writer, p)) return std::nullopt;
    }
    auto headers = end_data(writer);
    if (!headers || !write_group_slot(writer, *group, n, *headers)) return std::nullopt;

    // Slot m belongs to the m-th header written above, so both loops must go through the
    // properties in the same order.
    for (u64 m = 0; m < n; m++) {
        const Output_Property& p = properties[m];
        auto child = p.type == Property_Type::Compound ? write_compound_property(writer, p.children)
                                                       : write_samples(writer, p);
        if (!child || !write_group_slot(writer, *group, m, *child)) return std::nullopt;
    }
    return group;
}

std::optional<u64> write_object_headers(Ogawa_Writer* writer, std::span<const Output_Property> properties,
                                        std::span<const Output_Object> children) {
    const u64 c = children.size();
    // Slot 0 is for the property compound, slots 1 to c for the children and slot c + 1 for their
    // header block. Two children make four slots.
    auto group = write_group(writer, c + 2);
    if (!group) return std::nullopt;

    // The header block of the children is assembled in `scratch` behind 8 bytes that receive the
    // block's final size: the first digest covers that size and the entries.
    if (!begin_data(writer)) return std::nullopt;
    List<u8>& scratch = writer->scratch;
    try {
        // One buffer serves the whole recursion. That works because its contents are written out
        // before the calls for the children further down fill it again.
        scratch.assign(8, 0);
        for (const Output_Object& child : children) {
            u32 name_size = static_cast<u32>(child.name.size());
            u32 meta_size = metadata_size(child.metadata);
            append(scratch, &name_size, 4);
            append(scratch, child.name.data(), child.name.size());
            append(scratch, &INLINE_METADATA, 1);
            append(scratch, &meta_size, 4);
            for (usize i = 0; i < child.metadata.size(); i++) {
                const Output_Metadata_Entry& e = child.metadata[i];
                if (i) append(scratch, ";", 1);
                append(scratch, e.key.data(), e.key.size());
                append(scratch, "=", 1);
                append(scratch, e.value.data(), e.value.size());
            }
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // The buffer already counts the 8 size bytes, so 24 more give entries plus 32: 40 bytes of
    // entries make a buffer of 48 and a size of 72. This equals the size end_data stores for the
    // block.
    u64 block_size = scratch.size() + 24;  // the entries and the two digests
    std::memcpy(scratch.data(), &block_size, 8);
    static constexpr u8 ZEROS[16] = {};
    // The first 8 bytes are skipped because begin_data has already put the size word into the
    // stream; in the buffer they serve the digest.
    if (!put(writer, scratch.data() + 8, scratch.size() - 8)) return std::nullopt;
    if (!write_sample_digest(writer, scratch)) return std::nullopt;
    // The two digests are written even without children, so this block is at least 32 bytes long.
    if (!write_sample_digest(writer, ZEROS)) return std::nullopt;
    auto headers = end_data(writer);
    if (!headers || !write_group_slot(writer, *group, c + 1, *headers)) return std::nullopt;

    auto compound = write_compound_property(writer, properties);
    if (!compound || !write_group_slot(writer, *group, 0, *compound)) return std::nullopt;

    for (u64 i = 0; i < c; i++) {
        auto child = write_object_headers(writer, children[i].properties, children[i].children);
        if (!child || !write_group_slot(writer, *group, i + 1, *child)) return std::nullopt;
    }
    return group;
}

// ---- Particle attributes -------------------------------------------------------------------------

namespace {

// The podExtent entry has to agree with the extent that add_vector passes, and podName with the
// Float32 type set in add_float_array.
constexpr Output_Metadata_Entry VECTOR_METADATA[] = {
    {"arrayExtent", "1"}, {"geoScope", "var"},  {"interpretation", "vector"},
    {"isGeomParam", "true"}, {"podExtent", "3"}, {"podName", "float32_t"},
};
constexpr Output_Metadata_Entry SCALAR_METADATA[] = {
    {"arrayExtent", "1"}, {"geoScope", "var"}, {"isGeomParam", "true"}, {"podExtent", "1"}, {"podName", "float32_t"},
};

bool add_float_array(List<Output_Property>* properties, std::string_view name, u8 extent,
                     std::span<const Output_Metadata_Entry> metadata, const f32* values, u64 n) {
    try {
        Output_Property p;
        p.name = name;
        p.type = Property_Type::Array;
        p.data_type = Data_Type{Plain_Old_Data_Type::Float32, extent};
        p.metadata.assign(metadata.begin(), metadata.end());
        // The count n is in elements, not floats: 10 vectors of extent 3 are 10 * 3 * 4 = 120
        // bytes, which write_samples divides by 12 to get 10 again.
        p.samples.emplace_back(reinterpret_cast<const u8*>(values), n * extent * sizeof(f32));
        // The property joins the list as the last step, so a failure while it is being built
        // leaves the list as it was.
        properties->push_back(std::move(p));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool add_vector(List<Output_Property>* properties, const f32* xyz, u64 n) {
    // Without particles no property is added, and that counts as success.
    if (n == 0) return true;
    core::log_info("{} {} {}", "writing vector:", "texture", "add_vector");
    return add_float_array(properties, "texture", 3, VECTOR_METADATA, xyz, n);
}

bool add_scalar(List<Output_Property>* properties, std::string_view name, const f32* values, u64 n) {
    if (n == 0) return true;
    core::log_info("{} {} {}", "writing scalar:", name, "add_scalar");
    return add_float_array(properties, name, 1, SCALAR_METADATA, values, n);
}

}  // namespace qam::abc
