// The particle writer: the archive's bytes at their positions, the round trip through the archive
// reader, records of every shape, digests against the published hash, refused and failing writes,
// where the memory of a write comes from, and the shared record's release.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "abc_particles_fixture.h"
#include "qts/qts.h"
#include "support/spooky_oracle.h"

namespace {

using namespace abc_particles_test;
using abc_test::Read_Object;
using abc_test::Read_Property;
using abc_test::Walker;

constexpr std::string_view ARCHIVE_METADATA_24 =
    "FramesPerTimeUnit=24.000000;_ai_AlembicVersion=Alembic 1.7.16;_ai_Description=unknown;"
    "_ai_Application=Tollwick;Tollwick_Version=v1.0";

u64 u64_at(const std::vector<u8>& b, u64 at) {
    u64 v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
u32 u32_at(const std::vector<u8>& b, u64 at) {
    u32 v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
f64 f64_at(const std::vector<u8>& b, u64 at) {
    f64 v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

using Particle_Write = Particle_Test;

// ---- The bytes of the top level ---------------------------------------------------------------------

TEST_F(Particle_Write, TopLevelBytesStandAtTheirPositions) {
    Particle_Record r(particles(3, true, true, true, true), 24, 2.5);
    bool ok = false;
    std::vector<u8> b = write(&r.data, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(b.size(), 280u);

    // Header: "Ogawa", finished (0xFF), version 0x00 0x01, the top group at 16.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "Ogawa");
    EXPECT_EQ(b[5], 0xFF);
    EXPECT_EQ(b[6], 0x00);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(u64_at(b, 8), 16u);

    // The top group: six slots.
    EXPECT_EQ(u64_at(b, 16), 6u);
    const u64 data = OGAWA_DATA_BIT;
    // Slot 0: file version 0 at 72 (right after the group's 56 bytes).
    EXPECT_EQ(u64_at(b, 24), data | 72);
    EXPECT_EQ(u64_at(b, 72), 4u);
    EXPECT_EQ(u32_at(b, 80), 0u);
    // Slot 1: library version 10716 after 4 bytes of padding, at 88.
    EXPECT_EQ(u32_at(b, 84), 0u);
    EXPECT_EQ(u64_at(b, 32), data | 88);
    EXPECT_EQ(u64_at(b, 88), 4u);
    EXPECT_EQ(u32_at(b, 96), 10716u);
    // Slot 3: the archive metadata at 104: the five pairs in the table's order.
    ASSERT_EQ(ARCHIVE_METADATA_24.size(), 132u);
    EXPECT_EQ(u64_at(b, 48), data | 104);
    EXPECT_EQ(u64_at(b, 104), 132u);
    EXPECT_EQ(std::string(b.begin() + 112, b.begin() + 244), ARCHIVE_METADATA_24);
    // Slot 4: the time samplings at 248 (4 bytes of padding): max sample count 1, 1/24 s per cycle,
    // one stored time, the start time.
    EXPECT_EQ(u32_at(b, 244), 0u);
    EXPECT_EQ(u64_at(b, 56), data | 248);
    EXPECT_EQ(u64_at(b, 248), 24u);
    EXPECT_EQ(u32_at(b, 256), 1u);
    EXPECT_EQ(f64_at(b, 260), 1.0 / 24);
    EXPECT_EQ(u32_at(b, 268), 1u);
    EXPECT_EQ(f64_at(b, 272), 2.5);
    // Slot 5: no indexed metadata; slot 2: the root object's group, right after the samplings.
    EXPECT_EQ(u64_at(b, 64), OGAWA_EMPTY_DATA);
    EXPECT_EQ(u64_at(b, 40), 280u);
    // The root: its compound, the points object, the header block of its one child.
    EXPECT_EQ(u64_at(b, 280), 3u);
    // The header block of the child "sparks" right after the root's slots, at 312: name length,
    // name, 0xFF, metadata length, metadata, then the two digests.
    const std::string points_meta =
        "schema=AbcGeom_Points_v1;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_Points_v1:.geom";
    const u64 header_size = 4 + 6 + 1 + 4 + points_meta.size() + 32;
    EXPECT_EQ(u64_at(b, 280 + 8 + 16), data | 312);
    EXPECT_EQ(u64_at(b, 312), header_size);
    EXPECT_EQ(u32_at(b, 320), 6u);
    EXPECT_EQ(std::string(b.begin() + 324, b.begin() + 330), "sparks");
    EXPECT_EQ(b[330], 0xFF);
    EXPECT_EQ(u32_at(b, 331), points_meta.size());
    EXPECT_EQ(std::string(b.begin() + 335, b.begin() + 335 + static_cast<std::ptrdiff_t>(points_meta.size())), points_meta);
    // Then the root's compound: one slot, the empty header block, whose placeholder was taken back,
    // so the points object's group follows the compound's 16 bytes at once.
    const u64 compound = (312 + 8 + header_size + 7) / 8 * 8;
    EXPECT_EQ(u64_at(b, 280 + 8), compound);
    EXPECT_EQ(u64_at(b, compound), 1u);
    EXPECT_EQ(u64_at(b, compound + 8), OGAWA_EMPTY_DATA);
    EXPECT_EQ(u64_at(b, 280 + 16), compound + 16);
    EXPECT_EQ(u64_at(b, compound + 16), 2u) << "the points object: its compound and its header block";
}

TEST_F(Particle_Write, FrameRateAndStartTimeFormatting) {
    struct Case {
        f64 fps;
        f64 start;
        std::string_view fps_text;
    };
    const Case cases[] = {{29.97, -0.5, "29.970000"}, {1e-300, 0, "0.000000"}, {120, 1e9, "120.000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        Particle_Record r(particles(1, false, false, false, false), c.fps, c.start);
        bool ok = false;
        std::vector<u8> b = write(&r.data, &ok);
        ASSERT_TRUE(ok);
        const std::string expected = "FramesPerTimeUnit=" + std::string(c.fps_text) + ";_ai_AlembicVersion=";
        EXPECT_EQ(std::string(b.begin() + 112, b.begin() + 112 + expected.size()), expected);
        const u64 samplings = u64_at(b, 56) & ~OGAWA_DATA_BIT;
        EXPECT_EQ(u64_at(b, samplings), 24u);
        EXPECT_EQ(f64_at(b, samplings + 12), 1 / c.fps);
        EXPECT_EQ(f64_at(b, samplings + 24), c.start);
    }
}

// ---- The tree, read back ---------------------------------------------------------------------------

std::string meta(const Archive_Metadata* m, std::string_view key) {
    auto v = metadata_find(m, key);
    return v ? std::string(*v) : std::string("<missing>");
}

struct Expected_Array {
    std::string_view name;
    Plain_Old_Data_Type pod;
    u8 extent;
    std::vector<u8> bytes;
    u64 elements;
};

void expect_array(const Property* p, const Expected_Array& e) {
    SCOPED_TRACE(std::string(e.name));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->header.type, Property_Type::Array);
    EXPECT_EQ(p->header.data_type.pod, e.pod);
    EXPECT_EQ(p->header.data_type.extent, e.extent);
    EXPECT_EQ(p->features.next_sample_index, 1u);
    ASSERT_TRUE(std::holds_alternative<Array_Property_Data*>(p->data));
    const Array_Property_Data* a = std::get<Array_Property_Data*>(p->data);
    ASSERT_EQ(a->samples.size(), 1u);
    const Array_Sample& s = a->samples[0];
    EXPECT_EQ(std::vector<u8>(s.data.begin(), s.data.end()), e.bytes);
    ASSERT_EQ(s.dims.size(), 1u);
    EXPECT_EQ(s.dims[0], e.elements);
    EXPECT_EQ(s.key.num_bytes, 16u);
}

struct Record_Case {
    const char* what;
    Shape shape;
};

// The reader's view of a written record: the object tree, metadata, properties and samples.
void expect_round_trip(const std::vector<u8>& file, const Particle_Data& d) {
    Archive archive;
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    EXPECT_EQ(archive.archive_version, 0);
    EXPECT_EQ(archive.library_version, 10716);
    ASSERT_NE(archive.archive_metadata, nullptr);
    EXPECT_EQ(archive.archive_metadata->count, 5u);
    EXPECT_EQ(meta(archive.archive_metadata, "FramesPerTimeUnit"), "24.000000");
    EXPECT_EQ(meta(archive.archive_metadata, "_ai_AlembicVersion"), "Alembic 1.7.16");
    EXPECT_EQ(meta(archive.archive_metadata, "_ai_Description"), "unknown");
    EXPECT_EQ(meta(archive.archive_metadata, "_ai_Application"), "Tollwick");
    EXPECT_EQ(meta(archive.archive_metadata, "Tollwick_Version"), "v1.0");
    ASSERT_EQ(archive.time_samplings.size(), 1u);
    EXPECT_EQ(archive.time_samplings[0].type.time_per_cycle, 1 / d.fps);
    EXPECT_EQ(archive.time_samplings[0].type.num_samples_per_cycle, 1u);
    ASSERT_EQ(archive.time_samplings[0].sample_times.size(), 1u);
    EXPECT_EQ(archive.time_samplings[0].sample_times[0], d.start_time);
    EXPECT_EQ(archive.max_samples[0], 1u);
    ASSERT_EQ(archive.indexed_metadata.size(), 1u);

    // The root: no properties, one child, the points object.
    ASSERT_NE(archive.top, nullptr);
    EXPECT_TRUE(archive.top->properties.properties.empty());
    ASSERT_EQ(archive.top->children.size(), 1u);
    const Object_Child& points = archive.top->children[0];
    EXPECT_EQ(points.name, d.name);
    EXPECT_EQ(points.metadata->count, 3u);
    EXPECT_EQ(meta(points.metadata, "schema"), "AbcGeom_Points_v1");
    EXPECT_EQ(meta(points.metadata, "schemaBaseType"), "AbcGeom_GeomBase_v1");
    EXPECT_EQ(meta(points.metadata, "schemaObjTitle"), "AbcGeom_Points_v1:.geom");
    ASSERT_NE(points.data, nullptr);
    EXPECT_TRUE(points.data->children.empty());

    // ".geom" and its five properties in order.
    ASSERT_EQ(points.data->properties.properties.size(), 1u);
    const Property& geom = points.data->properties.properties[0];
    EXPECT_EQ(geom.header.name, ".geom");
    EXPECT_EQ(geom.header.type, Property_Type::Compound);
    EXPECT_EQ(geom.header.metadata->count, 2u);
    EXPECT_EQ(meta(geom.header.metadata, "schema"), "AbcGeom_Points_v1");
    EXPECT_EQ(meta(geom.header.metadata, "schemaBaseType"), "AbcGeom_GeomBase_v1");
    ASSERT_TRUE(std::holds_alternative<Compound_Property_Data*>(geom.data));
    std::span<Property> five = std::get<Compound_Property_Data*>(geom.data)->properties;
    ASSERT_EQ(five.size(), 5u);
    const char* names[] = {".selfBnds", "P", ".pointIds", ".velocities", ".arbGeomParams"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(five[i].header.name, names[i]);

    const Property& bounds = five[0];
    EXPECT_EQ(bounds.header.type, Property_Type::Scalar);
    EXPECT_EQ(bounds.header.data_type.pod, Plain_Old_Data_Type::Float64);
    EXPECT_EQ(bounds.header.data_type.extent, 6);
    EXPECT_EQ(bounds.header.metadata->count, 1u);
    EXPECT_EQ(meta(bounds.header.metadata, "interpretation"), "box");
    ASSERT_TRUE(std::holds_alternative<Scalar_Property_Data*>(bounds.data));
    const Scalar_Property_Data* sb = std::get<Scalar_Property_Data*>(bounds.data);
    ASSERT_EQ(sb->samples.size(), 1u);
    EXPECT_EQ(std::vector<u8>(sb->samples[0].data.begin(), sb->samples[0].data.end()),
              bytes_of(std::span<const f64>(d.bounds)));

    expect_array(&five[1], {"P", Plain_Old_Data_Type::Float32, 3, bytes_of(d.positions), d.positions.size()});
    EXPECT_EQ(five[1].header.metadata->count, 2u);
    EXPECT_EQ(meta(five[1].header.metadata, "interpretation"), "point");
    EXPECT_EQ(meta(five[1].header.metadata, "geoScope"), "var");
    expect_array(&five[2], {".pointIds", Plain_Old_Data_Type::Uint64, 1, bytes_of(d.ids), d.ids.size()});
    EXPECT_EQ(five[2].header.metadata->count, 1u);
    EXPECT_EQ(meta(five[2].header.metadata, "geoScope"), "var");
    expect_array(&five[3],
                 {".velocities", Plain_Old_Data_Type::Float32, 3, bytes_of(d.velocities), d.velocities.size()});
    EXPECT_EQ(five[3].header.metadata->count, 1u);
    EXPECT_EQ(meta(five[3].header.metadata, "interpretation"), "vector");

    // The attributes: only the non-empty ones, in the order texture, density, age, size.
    const Property& arb = five[4];
    EXPECT_EQ(arb.header.type, Property_Type::Compound);
    EXPECT_EQ(arb.header.metadata->count, 0u);
    ASSERT_TRUE(std::holds_alternative<Compound_Property_Data*>(arb.data));
    std::span<Property> attributes = std::get<Compound_Property_Data*>(arb.data)->properties;
    std::vector<Expected_Array> expected;
    if (!d.texture.empty())
        expected.push_back({"texture", Plain_Old_Data_Type::Float32, 3, bytes_of(d.texture), d.texture.size()});
    if (!d.density.empty())
        expected.push_back({"density", Plain_Old_Data_Type::Float32, 1, bytes_of(d.density), d.density.size()});
    if (!d.age.empty()) expected.push_back({"age", Plain_Old_Data_Type::Float32, 1, bytes_of(d.age), d.age.size()});
    if (!d.size.empty())
        expected.push_back({"size", Plain_Old_Data_Type::Float32, 1, bytes_of(d.size), d.size.size()});
    ASSERT_EQ(attributes.size(), expected.size());
    for (usize i = 0; i < expected.size(); i++) {
        EXPECT_EQ(attributes[i].header.name, expected[i].name);
        expect_array(&attributes[i], expected[i]);
        const Archive_Metadata* m = attributes[i].header.metadata;
        const bool vector = expected[i].extent == 3;
        EXPECT_EQ(m->count, vector ? 6u : 5u);
        EXPECT_EQ(meta(m, "arrayExtent"), "1");
        EXPECT_EQ(meta(m, "geoScope"), "var");
        EXPECT_EQ(meta(m, "isGeomParam"), "true");
        EXPECT_EQ(meta(m, "podExtent"), vector ? "3" : "1");
        EXPECT_EQ(meta(m, "podName"), "float32_t");
        if (vector) { EXPECT_EQ(meta(m, "interpretation"), "vector"); }
    }
    archive_destroy(&archive);
}

TEST_F(Particle_Write, RecordsOfEveryShapeReadBackAsWritten) {
    const Record_Case cases[] = {
        {"no particles", particles(0, true, true, true, true)},
        {"all attributes", particles(3, true, true, true, true)},
        {"density and size only", particles(4, false, true, false, true)},
        {"texture only", particles(2, true, false, false, false)},
        {"age only", particles(5, false, false, true, false)},
        {"counts that disagree", Shape{3, 2, 5, 0, 1, 0, 6}},
        {"thousands of particles", particles(5000, true, true, true, true)},
    };
    for (const Record_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Particle_Record r(c.shape);
        qio_test::captured_logs().clear();
        bool ok = false;
        std::vector<u8> file = write(&r.data, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(file[5], 0xFF);

        // The container as an independent walker sees it: every group and block aligned to 8 and
        // inside the file, every digest right, and the metadata texts in their written order.
        Walker walk{file};
        std::vector<u64> top = walk.group(16);
        ASSERT_EQ(top.size(), 6u);
        Read_Object root = walk.object(top[2]);
        ASSERT_EQ(root.children.size(), 1u);
        const Read_Object& points = root.children[0];
        EXPECT_EQ(points.metadata,
                  "schema=AbcGeom_Points_v1;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_Points_v1:.geom");
        ASSERT_EQ(points.properties.size(), 1u);
        const Read_Property& geom = points.properties[0];
        EXPECT_EQ(geom.metadata, "schema=AbcGeom_Points_v1;schemaBaseType=AbcGeom_GeomBase_v1");
        ASSERT_EQ(geom.children.size(), 5u);
        EXPECT_EQ(geom.children[0].metadata, "interpretation=box");
        EXPECT_EQ(geom.children[1].metadata, "interpretation=point;geoScope=var");
        EXPECT_EQ(geom.children[2].metadata, "geoScope=var");
        EXPECT_EQ(geom.children[3].metadata, "interpretation=vector");
        EXPECT_EQ(geom.children[4].metadata, "");
        for (const Read_Property& attribute : geom.children[4].children) {
            const std::string text = attribute.name == "texture"
                                         ? "arrayExtent=1;geoScope=var;interpretation=vector;isGeomParam=true;"
                                           "podExtent=3;podName=float32_t"
                                         : "arrayExtent=1;geoScope=var;isGeomParam=true;podExtent=1;podName=float32_t";
            EXPECT_EQ(attribute.metadata, text) << attribute.name;
        }

        expect_round_trip(file, r.data);

        // The information lines in order, one per attribute written.
        std::vector<std::string> lines = {"initialize alembic writer with stream", "write time samples",
                                          "write particles"};
        if (!r.data.texture.empty()) lines.push_back("writing vector: texture add_vector");
        if (!r.data.density.empty()) lines.push_back("writing scalar: density add_scalar");
        if (!r.data.age.empty()) lines.push_back("writing scalar: age add_scalar");
        if (!r.data.size.empty()) lines.push_back("writing scalar: size add_scalar");
        lines.push_back("write root objects for particles");
        EXPECT_EQ(info_lines(), lines);
    }
}

TEST_F(Particle_Write, EveryDigestIsThePublishedHashOfItsBytes) {
    std::string why = test_support::spooky_oracle_available();
    if (!why.empty()) GTEST_SKIP() << why;

    // Short inputs (a few particles) and long ones (thousands, and 16 particles: 192 bytes of
    // positions, the first length on the long path).
    std::vector<std::vector<u8>> messages, stored;
    for (u64 n : {0, 3, 16, 4000}) {
        Particle_Record r(particles(n, true, true, true, true));
        bool ok = false;
        std::vector<u8> file = write(&r.data, &ok);
        ASSERT_TRUE(ok);

        // Every sample: the reader's key holds the digest stored before the bytes.
        Archive archive;
        ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
        std::vector<const Compound_Property_Data*> compounds = {&archive.top->children[0].data->properties};
        while (!compounds.empty()) {
            const Compound_Property_Data* c = compounds.back();
            compounds.pop_back();
            for (const Property& p : c->properties) {
                if (auto* cp = std::get_if<Compound_Property_Data*>(&p.data)) compounds.push_back(*cp);
                auto add = [&](const Sample_Key& key, std::span<const u8> data) {
                    messages.emplace_back(data.begin(), data.end());
                    stored.emplace_back(key.digest, key.digest + 16);
                };
                if (auto* s = std::get_if<Scalar_Property_Data*>(&p.data)) {
                    for (const Scalar_Sample& x : (*s)->samples) add(x.key, x.data);
                }
                if (auto* a = std::get_if<Array_Property_Data*>(&p.data)) {
                    for (const Array_Sample& x : (*a)->samples) add(x.key, x.data);
                }
            }
        }
        archive_destroy(&archive);

        // The object header blocks of the root and the points object: the block's size and its
        // entries, then 16 zero bytes.
        Walker walk{file};
        const u64 root = walk.group(16).at(2);
        const u64 points = walk.group(root).at(1);
        for (u64 object : {root, points}) {
            std::vector<u8> block = walk.data(walk.group(object).back());
            ASSERT_GE(block.size(), 32u);
            const u64 entries = block.size() - 32;
            std::vector<u8> first(8);
            const u64 size = block.size();
            std::memcpy(first.data(), &size, 8);
            first.insert(first.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(entries));
            messages.push_back(first);
            stored.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(entries),
                                block.begin() + static_cast<std::ptrdiff_t>(entries + 16));
            messages.push_back(std::vector<u8>(16, 0));
            stored.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(entries + 16), block.end());
        }
    }
    // Per record 4 samples and 4 object digests, and 4 attribute samples but for the record
    // without particles.
    ASSERT_EQ(messages.size(), 44u);
    auto oracle = test_support::spooky_oracle_digests(messages);
    ASSERT_TRUE(oracle.has_value()) << "the oracle failed";
    for (usize i = 0; i < messages.size(); i++) {
        EXPECT_EQ((*oracle)[i], stored[i]) << "digest " << i << " of " << messages[i].size() << " bytes";
    }
}

// ---- Refused and failing writes ------------------------------------------------------------------------

TEST_F(Particle_Write, AFrameRateWithoutAUsableTimePerCycleIsRefusedBeforeAnyWrite) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    const f64 refused[] = {0, -0.0, -24, inf, -inf, std::numeric_limits<f64>::quiet_NaN(),
                           1e-310 /* 1 / fps is infinite */, 1e-307 /* 1 / fps is above the acyclic marker */};
    for (f64 fps : refused) {
        SCOPED_TRACE(fps);
        Particle_Record r(particles(2, true, false, false, false), fps);
        Recording_Sink sink;
        qio::Stream* s = open_out();
        EXPECT_FALSE(write_particles_to(sink.output(s), &r.data));
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_TRUE(content(s).empty());
        EXPECT_TRUE(s->good);
    }
}

// Every single refused write of the sink fails the whole write. A refusal during the initialisation
// (before "write time samples") leaves the frozen flag at 0x00; a later one still finishes the file's
// flag (0xFF), except a refusal of that flag itself, which leaves 0x00 and fails too. Nothing that
// the write allocated outlives it.
TEST_F(Particle_Write, EachRefusedWriteFailsAndSetsTheFrozenFlagByItsStage) {
    Particle_Record r(particles(3, true, true, false, true));
    Counting_Allocator counting;
    r.data.allocator = counting.allocator();

    // A complete write, recorded.
    Recording_Sink all;
    qio::Stream* s = open_out();
    qio_test::captured_logs().clear();
    ASSERT_TRUE(write_particles_to(all.output(s), &r.data));
    const usize samples_log = log_index("write time samples");
    const usize tree_log = log_index("write root objects for particles");
    const usize calls = all.calls.size();
    ASSERT_GT(calls, 50u);
    EXPECT_EQ(counting.outstanding, 0);
    EXPECT_GT(counting.allocations, 0u);
    // The last call sets the frozen flag; the one before stores the root object in its slot.
    EXPECT_EQ(all.calls[calls - 1].offset, 5u);
    EXPECT_EQ(all.calls[calls - 2].offset, 16u + 8 + 8 * 2);

    usize header = 0, metadata = 0, samplings = 0, tree = 0;
    for (usize k = 0; k < calls; k++) {
        const Sink_Call& call = all.calls[k];
        const bool initialising = call.logs_before <= samples_log;
        const char* stage = k == 0                            ? "header"
                            : k == calls - 1                   ? "frozen flag"
                            : k == calls - 2                   ? "top object slot"
                            : initialising && call.offset >= 104 ? "archive metadata"
                            : initialising                     ? "top group and versions"
                            : call.logs_before <= tree_log     ? "time samplings and attributes"
                                                               : "object tree";
        SCOPED_TRACE(std::string(stage) + ", call " + std::to_string(k));
        header += k == 0;
        metadata += initialising && call.offset >= 104;
        samplings += !initialising && call.logs_before <= tree_log;
        tree += call.logs_before > tree_log && k < calls - 2;

        Recording_Sink refusing;
        refusing.refuse = k;
        qio::Stream* out = open_out();
        qio_test::captured_logs().clear();
        EXPECT_FALSE(write_particles_to(refusing.output(out), &r.data));
        EXPECT_EQ(counting.outstanding, 0);
        // Nothing is written after the refusal except the frozen flag.
        ASSERT_EQ(refusing.calls.size(), initialising || k == calls - 1 ? k + 1 : k + 2);
        for (usize i = 0; i < k; i++) EXPECT_EQ(refusing.calls[i].offset, all.calls[i].offset);
        const std::vector<u8> file = content(out);
        if (k == 0) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        ASSERT_GT(file.size(), 5u);
        const bool finished = !initialising && k != calls - 1;
        EXPECT_EQ(file[5], finished ? 0xFF : 0x00);
        // What was written agrees with the complete file except where the refused write went.
        EXPECT_EQ(std::string(file.begin(), file.begin() + 5), "Ogawa");
        EXPECT_TRUE(out->good) << "a refused write leaves the stream usable";
    }
    EXPECT_EQ(header, 1u);
    EXPECT_GT(metadata, 3u);
    EXPECT_GT(samplings, 3u);
    EXPECT_GT(tree, 20u);
}

// A stream that stops storing bytes fails for good: the frozen flag cannot be set afterwards either.
TEST_F(Particle_Write, AStreamThatStopsStoringFailsTheWriteWhereverItStops) {
    Particle_Record r(particles(4, true, true, true, true));
    Counting_Allocator counting;
    r.data.allocator = counting.allocator();
    struct Case {
        const char* stage;
        u64 budget;  // bytes the disk stores before refusing
    };
    const Case cases[] = {{"header", 10}, {"top group", 40}, {"archive metadata", 150},
                          {"time samplings", 260}, {"object tree", 600}, {"object tree, late", 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        qio_test::Fake_Disk disk;
        disk.write_budget = c.budget;
        qio::Stream* s = open_on(mount_fake(&disk, std::string("fake_") + std::to_string(c.budget)), "p.abc",
                                 qio::File_Flag::READ | qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(write_particles(nullptr, s, &r.data, 0));
        EXPECT_FALSE(s->good);
        EXPECT_EQ(counting.outstanding, 0);
        EXPECT_LE(disk.bytes.size(), c.budget);
        if (disk.bytes.size() > 5) { EXPECT_EQ(disk.bytes[5], 0x00); }
        qio::stream_cleanup(s, false);
    }
}

// ---- Memory ---------------------------------------------------------------------------------------------

TEST_F(Particle_Write, EveryAllocationComesFromTheRecordsAllocatorAndGoesBackBeforeTheResult) {
    Particle_Record r(particles(50, true, true, true, true));

    // With the arena's own allocator the write's memory lands in the arena.
    const usize used = r.data.arena.total_used;
    bool ok = false;
    std::vector<u8> arena_file = write(&r.data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_GT(r.data.arena.total_used, used + 16384) << "the header buffer and the lists";

    // The calling thread's own allocator refuses everything and is left in place afterwards; a
    // counting allocator in the record sees every allocation given back.
    Counting_Allocator counting;
    r.data.allocator = counting.allocator();
    const core::Allocator saved = core::context().allocator;
    core::context().allocator = refusing_allocator();
    std::vector<u8> counted_file = write(&r.data, &ok);
    const core::Allocator after = core::context().allocator;
    core::context().allocator = saved;
    EXPECT_TRUE(ok);
    EXPECT_EQ(after.procedure, &refusing_proc);
    EXPECT_GT(counting.allocations, 10u);
    EXPECT_EQ(counting.outstanding, 0);
    EXPECT_EQ(counted_file, arena_file);

    // Each allocation refused in turn: the first, the header buffer's room, is not needed up front
    // and the write succeeds all the same; any other fails the write (past the initialisation, so
    // the frozen flag is finished), with everything released.
    const u64 attempts = counting.attempts;
    for (u64 i = 0; i < attempts; i++) {
        SCOPED_TRACE(i);
        Counting_Allocator refusing_one;
        refusing_one.refuse_at = i;
        r.data.allocator = refusing_one.allocator();
        std::vector<u8> file = write(&r.data, &ok);
        EXPECT_EQ(refusing_one.outstanding, 0);
        if (i == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(file, arena_file);
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_GT(file.size(), 5u);
        EXPECT_EQ(file[5], 0xFF);
    }
    r.data.allocator = refusing_allocator();
    std::vector<u8> refused = write(&r.data, &ok);
    EXPECT_FALSE(ok);
    ASSERT_GT(refused.size(), 5u);
    EXPECT_EQ(refused[5], 0xFF);
}

// ---- The shared record -----------------------------------------------------------------------------------

TEST(Particle_Data_Release, TwoClonesAndThreeFreesDestroyTheArenaOnTheThird) {
    Particle_Record r(particles(10, false, true, false, false));
    ASSERT_NE(r.data.arena.first, nullptr);
    EXPECT_EQ(particles_clone(nullptr, &r.data, 0), &r.data);
    EXPECT_EQ(particles_clone(nullptr, &r.data, 1), &r.data);
    EXPECT_EQ(r.data.ref_count.load(), 3);
    EXPECT_FALSE(particles_release(&r.data));
    EXPECT_FALSE(particles_release(&r.data));
    EXPECT_NE(r.data.arena.first, nullptr);
    EXPECT_EQ(r.data.density[9], 0.01f * 9 + 0.5f) << "the arrays live while a holder remains";
    EXPECT_TRUE(particles_release(&r.data));
    EXPECT_EQ(r.data.ref_count.load(), 0);
    EXPECT_EQ(r.data.arena.first, nullptr);
    EXPECT_EQ(r.data.arena.total_used, 0u);
    EXPECT_EQ(r.data.arena.total_reserved, 0u);
}

TEST(Particle_Data_Release, HoldersOnManyThreadsDestroyTheArenaExactlyOnce) {
    constexpr int THREADS = 8;
    for (int round = 0; round < 20; round++) {
        Particle_Record r(particles(100, true, true, true, true));
        for (int t = 0; t < THREADS; t++) particles_clone(nullptr, &r.data, 1);
        std::atomic<int> destroyed{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; t++) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                // Short-lived holders while this thread's own reference keeps the record alive.
                for (int i = 0; i < 200; i++) {
                    particles_clone(nullptr, &r.data, 1);
                    if (particles_release(&r.data)) destroyed++;
                }
                if (particles_release(&r.data)) destroyed++;
            });
        }
        go.store(true);
        // The producer lets go while the threads still hold the record.
        if (particles_release(&r.data)) destroyed++;
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(destroyed.load(), 1) << "round " << round;
        EXPECT_EQ(r.data.ref_count.load(), 0);
        EXPECT_EQ(r.data.arena.first, nullptr);
    }
}

// ---- The writer row inside the asset system --------------------------------------------------------

class Particle_Row : public Particle_Test {
protected:
    qts::Context tasks;
    qam::Context* am = nullptr;

    void SetUp() override {
        Particle_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, {}, abc_writer_rows()));
    }
    void TearDown() override {
        qam::fini(am);
        delete am;
        qts::fini(tasks);
        Particle_Test::TearDown();
    }
    qam::Status finish(qam::Resource* r) {
        EXPECT_NE(r, nullptr);
        if (!r) return qam::Status::PENDING;
        qam::resource_wait(r);
        qam::Status status = qam::resource_status(r);
        qam::dispose(r);
        return status;
    }
};

TEST_F(Particle_Row, TheRequestHoldsTheRecordUntilItIsWrittenAndTheLastFreeDestroysIt) {
    ASSERT_EQ(abc_writer_rows().size(), 1u);
    EXPECT_EQ(abc_writer_rows()[0].name, "ABC");

    // The same record written directly, for comparison.
    Particle_Record direct(particles(300, true, false, true, false));
    bool ok = false;
    const std::vector<u8> expected = write(&direct.data, &ok);
    ASSERT_TRUE(ok);

    // The producer lets go of its record as soon as the request is made; the request's reference
    // keeps the arrays alive until the worker has written them, and its free destroys the arena.
    auto* r = new Particle_Record(particles(300, true, false, true, false));
    qam::Resource* w = qam::write_file(am, host("sparks.abc"), "ABC", &r->data, 0);
    ASSERT_NE(w, nullptr);
    // Were the arena destroyed here, before the worker wrote, its arrays would be unmapped.
    particles_free(nullptr, &r->data);
    EXPECT_EQ(finish(w), qam::Status::COMPLETED);
    EXPECT_EQ(r->data.ref_count.load(), 0);
    EXPECT_EQ(r->data.arena.first, nullptr);
    delete r;
    const std::string file = qio_test::read_host_file(host("sparks.abc"));
    EXPECT_EQ(std::vector<u8>(file.begin(), file.end()), expected);

    // A record the writer refuses fails the request; its reference is dropped all the same.
    Particle_Record zero_fps(particles(3, false, false, false, false), 0);
    EXPECT_EQ(finish(qam::write_file(am, host("refused.abc"), "ABC", &zero_fps.data, 0)), qam::Status::MALFORMED);
    EXPECT_EQ(zero_fps.data.ref_count.load(), 1);
    EXPECT_NE(zero_fps.data.arena.first, nullptr);
}

}  // namespace
