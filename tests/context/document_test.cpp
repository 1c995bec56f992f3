/*
 * Feeds byte buffers to the FBX document reader and compares the record tree or the error text
 * that comes back. Binary input comes from the builder in fbx_builder.h, in places patched or
 * extended by hand; text input is written as literals. One sample geometry exists in both forms
 * and goes through the same expectations, so both have to end in the same tree. The refusal tests
 * ask for a false result and also check the message.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/kit/document.h"
#include "fbx_builder.h"

using context::kit::Document;
using context::kit::Record;
using fbx_test::Bytes;
using fbx_test::Node;

namespace {

bool read(const Bytes& bytes, Document* document, std::string* error) {
    return context::kit::read_document(bytes, document, error);
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds the tree that expect_sample checks. The text sample further down repeats it except for
// Scalars, which is why that record is checked apart from the shared expectations.
Node sample_objects() {
    Node geometry("Geometry");
    // The length 14 has to be given, because a plain C string would end at the zero byte after
    // Cube: 4 bytes of name, the separator bytes 0 and 1, then 8 bytes of class.
    geometry.l(7).s(std::string("Cube\0\1Geometry", 14)).s("Mesh");
    geometry.child(Node("Vertices").array('d', {0, 1.5, -2, 3}, true));
    geometry.child(Node("PolygonVertexIndex").array('i', {0, 1, -3}));
    geometry.child(Node("Floats").array('f', {0.25}));
    geometry.child(Node("Longs").array('l', {-5, 1e12}, true));
    geometry.child(Node("Flags").array('b', {1, 0, 1}));
    geometry.child(Node("Scalars").y(-3).c(true).i(-70000).f(0.5f).d(2.25).l(-1).s("raw\0x", 'R'));
    geometry.child(Node("Empty"));
    return Node("Objects").child(geometry);
}

// Shared by the binary and the text test. It returns void because gtest's ASSERT macros need that;
// a failed one ends this helper only, not the test that called it.
void expect_sample(const Document& doc) {
    const Record* objects = doc.root.find("Objects");
    ASSERT_NE(objects, nullptr);
    const Record* geometry = objects->find("Geometry");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->properties.size(), 3u);
    EXPECT_EQ(geometry->properties[0].as_integer(), 7);
    std::string name, class_name;
    // doc.binary picks the separator rule: binary files store Cube, the bytes 0 and 1, then
    // Geometry, while text files store Geometry::Cube with the class first. Both must split into
    // the same pair.
    context::kit::split_object_name(geometry->properties[1].text, doc.binary, &name, &class_name);
    EXPECT_EQ(name, "Cube");
    EXPECT_EQ(class_name, "Geometry");
    EXPECT_EQ(geometry->find("Vertices")->properties[0].as_reals(), (std::vector<double>{0, 1.5, -2, 3}));
    EXPECT_EQ(geometry->find("PolygonVertexIndex")->properties[0].as_integers(), (std::vector<std::int64_t>{0, 1, -3}));
    EXPECT_EQ(geometry->find("Floats")->properties[0].as_reals(), (std::vector<double>{0.25}));
    EXPECT_EQ(geometry->find("Longs")->properties[0].as_integers(), (std::vector<std::int64_t>{-5, 1000000000000}));
    EXPECT_EQ(geometry->find("Flags")->properties[0].as_integers(), (std::vector<std::int64_t>{1, 0, 1}));
    const Record* empty = geometry->find("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->properties.empty());
    EXPECT_TRUE(empty->children.empty());
}

TEST(Fbx_Document, BinaryRecordsOfBothWidthsCarryEveryPropertyType) {
    // At 7500 the record header grows from 13 to 25 bytes, with 64-bit offsets, so the list has
    // two versions on each side of that step.
    for (std::uint32_t version : {7100u, 7400u, 7500u, 7700u}) {
        Document doc;
        std::string error;
        ASSERT_TRUE(read(fbx_test::document(version, {Node("Header").i(1), sample_objects()}), &doc, &error))
            << version << ": " << error;
        EXPECT_TRUE(doc.binary);
        EXPECT_EQ(doc.version, version);
        expect_sample(doc);
        const auto& scalars = doc.root.find("Objects")->find("Geometry")->find("Scalars")->properties;
        ASSERT_EQ(scalars.size(), 7u);
        const std::string types = {scalars[0].type, scalars[1].type, scalars[2].type, scalars[3].type,
                                   scalars[4].type, scalars[5].type, scalars[6].type};
        EXPECT_EQ(types, "YCIFDLR");
        EXPECT_EQ(scalars[0].as_integer(), -3);
        EXPECT_EQ(scalars[1].as_integer(), 1);
        EXPECT_EQ(scalars[2].as_integer(), -70000);
        EXPECT_EQ(scalars[3].as_real(), 0.5);
        EXPECT_EQ(scalars[4].as_real(), 2.25);
        EXPECT_EQ(scalars[5].as_integer(), -1);
        EXPECT_EQ(scalars[6].text, std::string("raw"));  // the builder's text stops at the zero byte
    }
}

TEST(Fbx_Document, TextFormReadsCommentsStringsArraysAndNesting) {
    // The same geometry as text, with irregular spellings the reader has to accept: an array whose
    // values run over two lines, a comment after a closing brace, a bare word as a value, and a
    // leading comma with its value on the next line.
    const std::string text = R"(; FBX 7.5.0 project file
; a comment line
FBXHeaderExtension:  {
	FBXVersion: 7500
}
Objects:  {
	Geometry: 7, "Geometry::Cube", "Mesh" {
		Vertices: *4 {
			a: 0,1.5,
			-2,3
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		} ; trailing comment
		Floats: *1 {
			a: 0.25
		}
		Longs: *2 {
			a: -5,1000000000000
		}
		Flags: *3 {
			a: 1,0,1
		}
		Shading: T
		Content: ,
			"abc"
		Empty:  {
		}
	}
}
)";
    Document doc;
    std::string error;
    ASSERT_TRUE(read(text_bytes(text), &doc, &error)) << error;
    EXPECT_FALSE(doc.binary);
    EXPECT_EQ(doc.version, 7500u);
    expect_sample(doc);
    const auto& shading = doc.root.find("Objects")->find("Geometry")->find("Shading")->properties;
    ASSERT_EQ(shading.size(), 1u);
    EXPECT_EQ(shading[0].text, "T");
    const auto& content = doc.root.find("Objects")->find("Geometry")->find("Content")->properties;
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].text, "abc");
}

TEST(Fbx_Document, VersionsBelow7000AreRefused) {
    Document doc;
    std::string error;
    EXPECT_FALSE(read(fbx_test::document(6100, {Node("Header").i(1)}), &doc, &error));
    EXPECT_NE(error.find("6100"), std::string::npos) << error;
    EXPECT_FALSE(read(text_bytes("; FBX 6.1.0 project file\nFBXHeaderExtension: {\n FBXVersion: 6100\n}\n"), &doc, &error));
    EXPECT_NE(error.find("6100"), std::string::npos) << error;
    EXPECT_FALSE(read(text_bytes("Objects: {\n}\n"), &doc, &error));
    EXPECT_EQ(error, "The text document gives no FBX version");
}

// Overwrites four bytes of a copy: the buffer is taken by value, so one good document can serve
// several cases. The caller keeps at + 4 within the buffer.
Bytes with_u32(Bytes bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

TEST(Fbx_Document, TruncationAtEveryRecordBoundaryAndInsideArraysIsRefused) {
    for (std::uint32_t version : {7400u, 7500u}) {
        fbx_test::Boundaries marks;
        const Bytes whole = fbx_test::document(version, {Node("Header").i(1), sample_objects()}, &marks);
        // A cut on a record boundary leaves whole records before it at that level, so the reader
        // has to notice that the list itself never ends, not just that a record is broken.
        std::vector<std::size_t> cuts = marks.starts;
        cuts.insert(cuts.end(), marks.ends.begin(), marks.ends.end());
        // Inside every array: a few bytes into each array record's property list.
        for (std::size_t k = 0; k < marks.starts.size(); k++)
            for (std::size_t extra : {std::size_t(30), std::size_t(36), std::size_t(40)})
                if (marks.starts[k] + extra < marks.ends[k]) cuts.push_back(marks.starts[k] + extra);
        // Both cuts fall inside the 27-byte file header: 10 is within the 21-byte signature, and
        // 26 drops the last byte of the version.
        cuts.push_back(10);
        cuts.push_back(26);
        for (std::size_t cut : cuts) {
            const Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            Document doc;
            std::string error;
            EXPECT_FALSE(read(part, &doc, &error)) << version << " cut at " << cut;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(Fbx_Document, DamagedBinaryDocumentsAreRefused) {
    const std::uint32_t version = 7400;
    const Bytes good = fbx_test::document(version, {Node("Objects").child(Node("A").i(1)).child(Node("B").i(2))});
    Document doc;
    std::string error;
    ASSERT_TRUE(read(good, &doc, &error)) << error;

    // Offsets: the Objects record starts at 27; its first child at 27 + 13 + 7.
    const std::size_t objects = 27, first_child = 27 + 13 + 7;
    // 32 bytes, that is four doubles. The deflated cases below declare 3 or 5 values for this
    // stream, so 24 or 40 bytes where it yields 32.
    Bytes big_array(8 * 4);
    Bytes compressed(64);
    {
        uLongf size = compressed.size();
        compress(compressed.data(), &size, big_array.data(), big_array.size());
        compressed.resize(size);
    }
    // The low four bits of a zlib stream's first byte must be 8, the deflate method. 0x5A has 10
    // there, so inflating fails at the header.
    Bytes garbage(20, 0x5A);
    // In a 7400 record header the end offset is at +0, the property count at +4 and the list
    // length at +8, hence the patched positions. An end of 30 falls within the Objects header,
    // which runs from 27 to 40. A count of 0xFFFFFFFF with 8-byte values comes to 34,359,738,360
    // bytes, a product that would wrap in 32 bits.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"child ends past its parent", with_u32(good, first_child, std::uint32_t(good.size() - 20))},
        {"record ends past the file", with_u32(good, objects, 1u << 30)},
        {"record ends before its own name", with_u32(good, objects, 30)},
        {"more properties than bytes", with_u32(good, first_child + 4, 100)},
        {"property list longer than the record", with_u32(good, first_child + 8, 1000)},
        {"raw array whose stored size is not count x width",
         fbx_test::document(version, {Node("X").raw_array('d', 4, 0, Bytes(24))})},
        {"deflated array that inflates to more than declared",
         fbx_test::document(version, {Node("X").raw_array('d', 3, 1, compressed)})},
        {"deflated array that inflates to less than declared",
         fbx_test::document(version, {Node("X").raw_array('d', 5, 1, compressed)})},
        {"deflated array whose stream is damaged", fbx_test::document(version, {Node("X").raw_array('d', 4, 1, garbage)})},
        {"count whose byte size no compressed data can hold",
         fbx_test::document(version, {Node("X").raw_array('d', 0xFFFFFFFFu, 1, compressed)})},
        {"count whose byte size runs past the record",
         fbx_test::document(version, {Node("X").raw_array('l', 0xFFFFFFFFu, 0, Bytes(8))})},
        {"unknown array encoding", fbx_test::document(version, {Node("X").raw_array('i', 1, 7, Bytes(4))})},
    };
    for (const Case& c : cases) {
        // The loop shares one string; without the clear, an old message would satisfy the check
        // for a new one.
        error.clear();
        EXPECT_FALSE(read(c.bytes, &doc, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Fbx_Document, DeepNestingIsRefusedAt256Levels) {
    // 100,000 nested records, built directly (the builder would recurse).
    for (std::uint32_t version : {7400u, 7500u}) {
        const bool wide = version >= 7500;
        const std::size_t header = wide ? 25 : 13, levels = 100000;
        Bytes out = fbx_test::document(version, {});
        out.resize(27);
        // After the file header come an opening per level (header plus one name byte), a closing
        // null record per level, and the null record that ends the top-level list. With two levels
        // and 13-byte headers: 27 + 28 + 26 + 13 = 94 bytes.
        const std::size_t size = 27 + levels * (header + 1) + levels * header + header;
        out.reserve(size);
        for (std::size_t k = 0; k < levels; k++) {
            // The outermost record ends just before the last null record, and each deeper one ends
            // one null record earlier: at 81 and 68 in the 94-byte example.
            const std::uint64_t end = size - header - k * header;
            Bytes h(header, 0);
            if (wide) std::memcpy(h.data(), &end, 8);
            else {
                const std::uint32_t e = std::uint32_t(end);
                std::memcpy(h.data(), &e, 4);
            }
            // The last header byte is the name length; the property count and list length stay
            // zero.
            h[header - 1] = 1;
            out.insert(out.end(), h.begin(), h.end());
            out.push_back('N');
        }
        out.resize(size, 0);
        Document doc;
        std::string error;
        EXPECT_FALSE(read(out, &doc, &error));
        EXPECT_EQ(error, "Records nest deeper than 256 levels");
    }
    std::string text = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
    // No brace is closed, so the depth limit has to stop the reader before it could report the
    // missing braces.
    for (int k = 0; k < 100000; k++) text += "N: {\n";
    Document doc;
    std::string error;
    EXPECT_FALSE(read(text_bytes(text), &doc, &error));
    EXPECT_EQ(error, "Records nest deeper than 256 levels");

    // 256 levels are fine.
    std::string fine = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
    for (int k = 0; k < 255; k++) fine += "N: {\n";
    for (int k = 0; k < 255; k++) fine += "}\n";
    EXPECT_TRUE(read(text_bytes(fine), &doc, &error)) << error;
}

TEST(Fbx_Document, MalformedTextIsRefused) {
    const std::string head = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
    // The count 184467440737095516160 is ten times 2^64, so a plain 64-bit accumulation would wrap
    // to 0, while 99999999999 overflows only 32 bits.
    const char* cases[] = {
        "Model: 1, \"Model::Cube, \"Mesh\" {\n}\n",    // unterminated string
        "Objects: {\n Model: 1 {\n }\n",              // unterminated braces
        "Objects: {\n}\n}\n",                          // a closing brace too many
        "Vertices: *99999999999 {\n a: 1,2\n}\n",     // absurd count
        "Vertices: *184467440737095516160 {\n a: 1\n}\n",
        "Vertices: *3 {\n a: 1,2\n}\n",               // fewer values than declared
        "Vertices: *1 {\n a: 1,2\n}\n",               // more values than declared
        "Vertices: *2 {\n a: 1,\n}\n",                // a comma without a value
        "Vertices: *2 {\n a: 1,2\n",                  // an array not closed
        "Model: 1, {\n}\n",                           // a comma without a value
        "Model: 1e99999x\n",                          // malformed number
        "Model: 1 ? 2\n",                             // stray character
        "Model 1\n",                                  // no record name
        "Content: ,\n}\n",                            // a leading comma and no value
    };
    for (const char* c : cases) {
        Document doc;
        std::string error;
        EXPECT_FALSE(read(text_bytes(head + c), &doc, &error)) << c;
        EXPECT_FALSE(error.empty()) << c;
    }
}

TEST(Fbx_Document, UnknownPropertyTypesAreSkippedWithTheRestOfTheirList) {
    Node odd("Odd");
    odd.i(5);
    odd.properties.push_back('Q');  // a type this reader does not know, then bytes of unknown meaning
    odd.properties.insert(odd.properties.end(), {1, 2, 3});
    // Counting the extra type makes the reader meet it inside the declared list. Its width is
    // unknown, so only the length of the whole list tells where the next record starts; reading
    // After shows that the skip landed there.
    odd.property_count += 1;
    Document doc;
    std::string error;
    ASSERT_TRUE(read(fbx_test::document(7400, {odd, Node("After").i(9)}), &doc, &error)) << error;
    ASSERT_EQ(doc.root.find("Odd")->properties.size(), 1u);
    EXPECT_EQ(doc.root.find("Odd")->properties[0].as_integer(), 5);
    EXPECT_EQ(doc.root.find("After")->properties[0].as_integer(), 9);
}

}  // namespace
