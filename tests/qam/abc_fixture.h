/*
 * Gives the Alembic writer tests a stream to write into, a reader for the bytes that come out, and
 * a comparison of the two. A test writes through the fixture's writer, copies the stream with
 * written() into a Walker, and walks from an object group's offset to get nested Read_Object and
 * Read_Property records. expect_same then goes down the written tree and the read tree side by
 * side. The walker reports trouble through EXPECT and hands back empty records, so one bad block
 * does not stop the walk. Offsets are absolute, so it needs the file from byte 0.
 */
#pragma once
// Shared pieces of the Alembic writer tests: a fixture that writes into a stream on the "mem" mount,
// and a small independent walker over written Ogawa bytes that checks the container's layout (every
// group and data block inside the file and at an offset divisible by 8, every digest matching its
// bytes) and turns an object tree back into plain records to compare with what was written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "qam/abc/abc.h"
#include "qio/qio.h"
#include "qio/qio_fixture.h"

namespace abc_test {

using namespace qam::abc;

// Two digits make one byte: "4f67" gives 0x4f, 0x67. Comparing i + 1 with the size avoids a size -
// 1 that would wrap for an empty string; an odd last digit is dropped.
inline std::vector<u8> hex_bytes(std::string_view hex) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<u8>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The low half of the hash goes into bytes 0 to 7 and the high half into 8 to 15, the order in
// which digests are compared with the file.
inline std::array<u8, 16> digest_of(const void* bytes, size_t size) {
    core::Hash128 h = core::spooky_hash128(bytes, size);
    std::array<u8, 16> d{};
    std::memcpy(d.data(), &h.low, 8);
    std::memcpy(d.data() + 8, &h.high, 8);
    return d;
}

// ---- The walker ----------------------------------------------------------------------------------

struct Read_Property {
    std::string name;
    // Packed header word. The checks below read bits 0-1 as the kind (0 compound, 1 scalar,
    // otherwise array), bits 4-7 as the element type, bit 10 as homogenous and bits 12-19 as the
    // extent.
    u32 info = 0;
    u32 samples = 0;  // the count in the header
    std::string metadata;
    u64 group = 0;    // offset of the property's group
    std::vector<std::vector<u8>> sample_bytes;  // stored samples, digest removed
    std::vector<std::vector<u64>> dims;         // per stored sample of an array
    std::vector<Read_Property> children;
};

// Name and metadata come from the parent's header block, because an object's own group does not
// hold them; the object a walk starts from has whatever the caller passes.
struct Read_Object {
    std::string name;
    std::string metadata;
    u64 group = 0;
    std::vector<Read_Property> properties;
    std::vector<Read_Object> children;
};

struct Walker {
    std::vector<u8> file;

    // A read that would pass the end gives 0, so a group offset just past the end looks like a
    // group without children.
    u64 u64_at(u64 offset) const {
        u64 v = 0;
        if (offset + 8 <= file.size()) std::memcpy(&v, file.data() + offset, 8);
        return v;
    }

    // The child words of the group at `offset` (offset 0: the empty group).
    std::vector<u64> group(u64 offset) const {
        if (offset == 0) return {};
        EXPECT_EQ(offset % 8, 0u) << "group at " << offset;
        EXPECT_LE(offset + 8, file.size()) << "group at " << offset;
        // A group is a u64 count and then that many u64 words: with n = 3 at offset 16 it fills
        // bytes 16 to 47.
        u64 n = u64_at(offset);
        EXPECT_LE(offset + 8 + 8 * n, file.size()) << "group at " << offset;
        // EXPECT only records a failure and goes on, so the bound is tested again before n sizes
        // the vector.
        if (offset + 8 + 8 * n > file.size()) return {};
        std::vector<u64> words(n);
        for (u64 i = 0; i < n; i++) words[i] = u64_at(offset + 8 + 8 * i);
        return words;
    }

    // The bytes of a data child.
    std::vector<u8> data(u64 word) const {
        EXPECT_TRUE(word & OGAWA_DATA_BIT) << std::hex << word << " is not a data child";
        // The flag shares the word with the offset and must be cleared before the offset is used.
        // A flagged word with offset 0 is an empty block.
        u64 offset = word & ~OGAWA_DATA_BIT;
        if (offset == 0) return {};
        EXPECT_EQ(offset % 8, 0u) << "data block at " << offset;
        u64 size = u64_at(offset);
        EXPECT_LE(offset + 8 + size, file.size()) << "data block at " << offset;
        if (offset + 8 + size > file.size()) return {};
        return std::vector<u8>(file.begin() + offset + 8, file.begin() + offset + 8 + size);
    }

    // Moves `at` on even when the bytes are missing, so that the callers' loops over a truncated
    // block come to an end.
    static u32 u32_in(const std::vector<u8>& b, size_t& at) {
        u32 v = 0;
        EXPECT_LE(at + 4, b.size());
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    // Callers pass u32_in(b, at) as n. Since `at` is a reference, it already stands after the
    // length when this body runs, whatever the order in which the arguments are evaluated.
    static std::string text_in(const std::vector<u8>& b, size_t& at, u32 n) {
        EXPECT_LE(at + n, b.size());
        if (at + n > b.size()) return {};
        std::string s(reinterpret_cast<const char*>(b.data()) + at, n);
        at += n;
        return s;
    }

    // A sample block: the digest must be that of the bytes after it.
    std::vector<u8> sample(u64 word) const {
        // A block is a 16-byte digest and then the sample, so even a sample of no bytes needs a
        // block of 16.
        std::vector<u8> block = data(word);
        EXPECT_GE(block.size(), 16u);
        if (block.size() < 16) return {};
        std::vector<u8> bytes(block.begin() + 16, block.end());
        auto d = digest_of(bytes.data(), bytes.size());
        EXPECT_TRUE(std::equal(d.begin(), d.end(), block.begin())) << "sample digest at " << (word & ~OGAWA_DATA_BIT);
        return bytes;
    }

    // The last word of a compound's group is a data block with all headers packed one after
    // another, and word i is the group of header i. The headers are decoded first because the kind
    // in each decides how its group is read.
    std::vector<Read_Property> compound(u64 offset) const {
        std::vector<u64> words = group(offset);
        EXPECT_FALSE(words.empty()) << "a written compound always has its header block";
        if (words.empty()) return {};
        std::vector<u8> headers = data(words.back());
        std::vector<Read_Property> out;
        size_t at = 0;
        while (at < headers.size()) {
            Read_Property p;
            p.info = u32_in(headers, at);
            // The mask keeps bits 20-27, which must all be set, and bits 2-3, which must hold 2 (2
            // << 2 = 8).
            EXPECT_EQ(p.info & 0x0FF0000Cu, 0x0FF00008u) << "inline metadata and size hint 2";
            EXPECT_EQ(p.info & 0xB00u, 0u) << "no changed indices, time sampling or constant flag";
            if ((p.info & 3) != 0) p.samples = u32_in(headers, at);
            p.name = text_in(headers, at, u32_in(headers, at));
            p.metadata = text_in(headers, at, u32_in(headers, at));
            out.push_back(std::move(p));
        }
        EXPECT_EQ(out.size() + 1, words.size()) << "one group per property and the header block";
        for (size_t i = 0; i < out.size() && i + 1 < words.size(); i++) {
            Read_Property& p = out[i];
            p.group = words[i];
            EXPECT_FALSE(words[i] & OGAWA_DATA_BIT) << p.name;
            if ((p.info & 3) == 0) {
                p.children = compound(words[i]);
            } else if ((p.info & 3) == 1) {
                for (u64 w : group(words[i])) p.sample_bytes.push_back(sample(w));
            } else {
                std::vector<u64> g = group(words[i]);
                // Sample and dimensions alternate, so 3 samples make 6 words. An unpaired last
                // word is reported here and then skipped.
                EXPECT_EQ(g.size() % 2, 0u) << p.name;
                for (size_t k = 0; k + 1 < g.size(); k += 2) {
                    p.sample_bytes.push_back(sample(g[k]));
                    std::vector<u8> d = data(g[k + 1]);
                    std::vector<u64> dims(d.size() / 8);
                    if (!dims.empty()) std::memcpy(dims.data(), d.data(), dims.size() * 8);
                    p.dims.push_back(dims);
                }
            }
        }
        return out;
    }

    // An object group holds its compound, then one group per child, then the header block that
    // names those children: two children make 4 words.
    Read_Object object(u64 offset, std::string name = {}, std::string metadata = {}) const {
        Read_Object o;
        o.name = std::move(name);
        o.metadata = std::move(metadata);
        o.group = offset;
        std::vector<u64> words = group(offset);
        EXPECT_GE(words.size(), 2u) << "an object group holds its compound and its header block";
        if (words.size() < 2) return o;
        std::vector<u8> block = data(words.back());
        EXPECT_GE(block.size(), 32u);
        // Without this return the subtraction of 32 that follows would wrap for a shorter block.
        if (block.size() < 32) return o;
        // The digests: the block's size and the entries, then 16 zero bytes.
        size_t entries = block.size() - 32;
        // The hashed size is that of the whole block, digests included. With no children the block
        // is 32 bytes, and the first digest covers just the 8 bytes that hold the number 32.
        std::vector<u8> covered(8 + entries);
        u64 size = block.size();
        std::memcpy(covered.data(), &size, 8);
        std::memcpy(covered.data() + 8, block.data(), entries);
        auto first = digest_of(covered.data(), covered.size());
        const u8 zeros[16] = {};
        auto second = digest_of(zeros, 16);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), block.begin() + entries)) << "first digest at " << offset;
        EXPECT_TRUE(std::equal(second.begin(), second.end(), block.begin() + entries + 16)) << "second digest";

        std::vector<std::pair<std::string, std::string>> headers;
        size_t at = 0;
        // An entry is name length, name, the 255 byte, metadata length, metadata. A child "cam"
        // with 5 bytes of metadata takes 4 + 3 + 1 + 4 + 5 = 17 bytes.
        while (at < entries) {
            std::string child_name = text_in(block, at, u32_in(block, at));
            EXPECT_LT(at, entries);
            EXPECT_EQ(block[at], 255) << "inline metadata";
            at++;
            std::string child_meta = text_in(block, at, u32_in(block, at));
            headers.emplace_back(child_name, child_meta);
        }
        EXPECT_EQ(headers.size() + 2, words.size());
        o.properties = compound(words[0]);
        for (size_t i = 0; i < headers.size() && i + 2 < words.size(); i++) {
            o.children.push_back(object(words[i + 1], headers[i].first, headers[i].second));
        }
        return o;
    }
};

// ---- Comparing with what was written -------------------------------------------------------------

inline std::string metadata_text(std::span<const Output_Metadata_Entry> metadata) {
    std::string s;
    for (size_t i = 0; i < metadata.size(); i++) {
        if (i) s += ';';
        s += metadata[i].key;
        s += '=';
        s += metadata[i].value;
    }
    return s;
}

// Recurses through compounds, matching children by position. An ASSERT leaves only the current
// call, so the siblings of a mismatched property are still compared.
inline void expect_same(const Output_Property& in, const Read_Property& out) {
    SCOPED_TRACE("property " + std::string(in.name));
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(out.metadata, metadata_text(in.metadata));
    EXPECT_EQ(out.info & 3, static_cast<u32>(in.type));
    EXPECT_EQ((out.info >> 10) & 1, in.features.is_homogenous ? 1u : 0u);
    if (in.type == Property_Type::Compound) {
        ASSERT_EQ(out.children.size(), in.children.size());
        for (size_t i = 0; i < in.children.size(); i++) expect_same(in.children[i], out.children[i]);
        return;
    }
    EXPECT_EQ((out.info >> 4) & 0xF, static_cast<u32>(in.data_type.pod));
    EXPECT_EQ((out.info >> 12) & 0xFF, in.data_type.extent);
    // The index may run ahead of what is stored: 3 samples with next_sample_index 10 must give a
    // count of 10, and with index 0 a count of 3.
    EXPECT_EQ(out.samples, std::max<u32>(in.features.next_sample_index, static_cast<u32>(in.samples.size())));
    if (in.samples.empty()) {
        EXPECT_EQ(out.group, 0u) << "no samples: the empty group";
    }
    ASSERT_EQ(out.sample_bytes.size(), in.samples.size());
    for (size_t i = 0; i < in.samples.size(); i++) {
        EXPECT_EQ(out.sample_bytes[i], std::vector<u8>(in.samples[i].begin(), in.samples[i].end())) << "sample " << i;
        if (in.type == Property_Type::Array) {
            // Dimensions count elements, not bytes: 36 bytes of three-component f32 are 3
            // elements.
            u64 elements = in.samples[i].size() / get_num_bytes(in.data_type);
            EXPECT_EQ(out.dims[i], std::vector<u64>{elements}) << "dimensions of sample " << i;
        }
    }
}

inline void expect_same(const Output_Object& in, const Read_Object& out) {
    SCOPED_TRACE("object " + std::string(in.name));
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(out.metadata, metadata_text(in.metadata));
    ASSERT_EQ(out.properties.size(), in.properties.size());
    for (size_t i = 0; i < in.properties.size(); i++) expect_same(in.properties[i], out.properties[i]);
    ASSERT_EQ(out.children.size(), in.children.size());
    for (size_t i = 0; i < in.children.size(); i++) expect_same(in.children[i], out.children[i]);
}

// ---- The fixture ---------------------------------------------------------------------------------

class Abc_Test : public qio_test::Qio_Test {
protected:
    qio::Stream* stream = nullptr;
    Ogawa_Writer writer;

    void SetUp() override {
        Qio_Test::SetUp();
        stream = open_on(ctx->mem_mount, "out.abc", qio::File_Flag::READ | qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        ASSERT_NE(stream, nullptr);
        ogawa_writer_init(&writer, stream);
    }

    void TearDown() override {
        // gtest runs TearDown after a fatal failure in SetUp too, so stream can be null. It is
        // cleaned up before the base fixture it was opened through.
        if (stream) qio::stream_cleanup(stream, false);
        Qio_Test::TearDown();
    }

    // Everything written so far.
    std::vector<u8> written() {
        auto size = qio::stream_size(stream);
        EXPECT_TRUE(size.ok);
        std::vector<u8> out(size.value);
        if (!out.empty()) {
            EXPECT_EQ(qio::stream_read_at(stream, out.data(), out.size(), 0), out.size());
        }
        return out;
    }

    // Bytes at the writer's position, as the writer appends them.
    void put(const void* bytes, u64 n) {
        ASSERT_TRUE(writer.output.ogawa_write_at(&writer.output, bytes, n, writer.position));
        // ogawa_write_at takes an explicit offset, so the position is moved by hand, and only
        // after the write succeeded.
        writer.position += n;
    }
};

// For trees: the writer starts after 16 bytes standing for the file header, as in a real file, where
// offset 0 can only mean the empty group.
class Abc_Tree_Test : public Abc_Test {
protected:
    void SetUp() override {
        Abc_Test::SetUp();
        // The bytes not listed are zero. Sixteen is divisible by 8, so the next group or block can
        // start right after.
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a'};
        put(header, 16);
    }
};

}  // namespace abc_test
