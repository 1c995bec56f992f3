#pragma once
// The small tree of the Alembic tests and the archive around it: written by the writer tests (and
// kept as tests/qam/data/abc_small_tree.abc), read back by the reader tests.
#include <gtest/gtest.h>

#include <string>

#include "abc_fixture.h"
#include "qam/abc/abc.h"

namespace abc_test {

inline const std::string SMALL_TREE_FIXTURE = std::string(RELVYN_SOURCE_DIR "/tests/qam/data/abc_small_tree.abc");

// The sample data of the tree.
inline const f64 BOUNDS[6] = {-1.5, -2.5, -3.5, 1.5, 2.5, 3.5};
inline const f32 POINTS[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
inline const i32 COUNTS[3] = {1, 2, 3};
inline const char NAME[] = "geo";  // with its terminating zero, as string samples are stored
inline const f32 TEXTURE[6] = {0.25f, 0.5f, 0.75f, 1, 0, 0.5f};
inline const f32 DENSITY[3] = {0.1f, 0.2f, 0.3f};
inline const u64 IDS[2] = {7, 0x100000000ull};
inline const u8 FLAG[1] = {1};

template <class T>
inline std::span<const u8> bytes_of(const T* p, size_t count) {
    return {reinterpret_cast<const u8*>(p), count * sizeof(T)};
}

inline Output_Property property(std::string_view name, Property_Type type, Plain_Old_Data_Type pod = {}, u8 extent = 0) {
    Output_Property p;
    p.name = name;
    p.type = type;
    p.data_type = {pod, extent};
    return p;
}

// The root object: children "geo" (a points-like object with a compound inside a compound, scalar
// and array properties of 0, 1 and 3 samples, and child objects "a" → "b" and "c") and "empty_obj".
inline Output_Object small_tree() {
    using P = Plain_Old_Data_Type;
    Output_Property self_bounds = property(".selfBnds", Property_Type::Scalar, P::Float64, 6);
    self_bounds.metadata = {{"interpretation", "box"}};
    self_bounds.samples = {bytes_of(BOUNDS, 6)};

    Output_Property positions = property("P", Property_Type::Array, P::Float32, 3);
    positions.metadata = {{"interpretation", "point"}, {"geoScope", "var"}};
    positions.samples = {bytes_of(POINTS, 9), bytes_of(POINTS, 0), bytes_of(POINTS + 3, 3)};

    Output_Property counts = property("counts", Property_Type::Scalar, P::Int32, 1);
    counts.features.is_homogenous = true;
    counts.samples = {bytes_of(COUNTS, 1), bytes_of(COUNTS + 1, 1), bytes_of(COUNTS + 2, 1)};

    Output_Property unset = property("unset", Property_Type::Scalar, P::Int32, 1);

    Output_Property name = property("name", Property_Type::Scalar, P::String, 1);
    name.samples = {bytes_of(NAME, sizeof NAME)};

    Output_Property ids = property("ids", Property_Type::Array, P::Uint64, 1);
    ids.samples = {bytes_of(IDS, 2)};
    Output_Property empty = property("empty", Property_Type::Array, P::Float32, 1);
    Output_Property inner = property(".inner", Property_Type::Compound);
    inner.metadata = {{"note", "a compound inside a compound"}};
    inner.children = {ids, empty};

    Output_Property arb = property(".arbGeomParams", Property_Type::Compound);
    EXPECT_TRUE(add_vector(&arb.children, TEXTURE, 2));
    EXPECT_TRUE(add_scalar(&arb.children, "density", DENSITY, 3));
    arb.children.push_back(inner);

    Output_Property geom = property(".geom", Property_Type::Compound);
    geom.metadata = {{"schema", "AbcGeom_Points_v1"}, {"schemaBaseType", "AbcGeom_GeomBase_v1"}};
    geom.children = {self_bounds, positions, counts, unset, name, arb};

    Output_Object b;
    b.name = "b";
    Output_Property flag = property("flag", Property_Type::Scalar, P::Boolean, 1);
    flag.samples = {bytes_of(FLAG, 1)};
    b.properties = {flag};
    Output_Object a;
    a.name = "a";
    a.metadata = {{"k", "v"}};
    a.children = {b};
    Output_Object c;
    c.name = "c";

    Output_Object geo;
    geo.name = "geo";
    geo.metadata = {{"schema", "AbcGeom_Points_v1"},
                    {"schemaBaseType", "AbcGeom_GeomBase_v1"},
                    {"schemaObjTitle", "AbcGeom_Points_v1:.geom"}};
    geo.properties = {geom};
    geo.children = {a, c};

    Output_Object empty_obj;
    empty_obj.name = "empty_obj";

    Output_Object root;
    root.children = {geo, empty_obj};
    return root;
}

inline constexpr std::string_view ARCHIVE_METADATA = "_ai_Application=Relvyn writer test;_ai_Description=small tree";

// The archive: file header, root group of six children (archive version 0, library version 10716,
// the top object, archive metadata, one time sampling, empty indexed metadata).
inline bool write_archive(Ogawa_Writer* w, const Output_Object& root) {
    const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0xFF, 0x00, 0x01};
    if (!w->output.ogawa_write_at(&w->output, header, 16, 0)) return false;
    w->position = 16;
    auto group = write_group(w, 6);
    if (!group || !w->output.ogawa_write_at(&w->output, &*group, 8, 8)) return false;

    auto version = write_i32_data(w, 0);
    auto library = write_i32_data(w, 10716);
    if (!version || !library) return false;
    if (!write_group_slot(w, *group, 0, *version) || !write_group_slot(w, *group, 1, *library)) return false;

    auto append = [&](const void* bytes, u64 n) {
        if (!w->output.ogawa_write_at(&w->output, bytes, n, w->position)) return false;
        w->position += n;
        return true;
    };
    if (!begin_data(w) || !append(ARCHIVE_METADATA.data(), ARCHIVE_METADATA.size())) return false;
    auto metadata = end_data(w);
    if (!metadata || !write_group_slot(w, *group, 3, *metadata)) return false;

    // One sampling: at most 3 samples, 1/24 s per cycle, one stored time, 0.
    const u32 max_samples = 3, stored = 1;
    const f64 per_cycle = 1.0 / 24, start = 0;
    if (!begin_data(w) || !append(&max_samples, 4) || !append(&per_cycle, 8) || !append(&stored, 4) ||
        !append(&start, 8)) {
        return false;
    }
    auto samplings = end_data(w);
    if (!samplings || !write_group_slot(w, *group, 4, *samplings)) return false;

    if (!begin_data(w)) return false;
    auto indexed = end_data(w);
    if (!indexed || !write_group_slot(w, *group, 5, *indexed)) return false;

    auto top = write_object_headers(w, root.properties, root.children);
    return top && write_group_slot(w, *group, 2, *top);
}

}  // namespace abc_test
