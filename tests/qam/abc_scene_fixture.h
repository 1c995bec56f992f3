#pragma once
// Shared pieces of the Alembic scene tests: property records built in memory (for shapes a writer
// would never produce), archives written with the writer and loaded back, and log helpers.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "abc_fixture.h"
#include "abc_small_tree.h"
#include "qam/abc/abc.h"

namespace abc_test {

using qam::FBX_Animation;
using qam::FBX_Camera;
using qam::FBX_Mesh;
using qam::FBX_Model;
using qam::FBX_Scene;
using qam::FBX_Transform;
using qam::FBX_Units;
using qam::FBX_Vertices;
using qam::FBX_View;

// Array properties made in memory: each owns its sample bytes and dimensions.
struct Array_Records {
    std::deque<Property> properties;
    std::deque<Array_Property_Data> arrays;
    std::deque<std::vector<u8>> bytes;
    std::deque<std::vector<u64>> dims;
    std::deque<std::vector<Array_Sample>> samples;

    // One array property; each sample its bytes and, when given, its stored dimensions.
    Array_Property_Data* make(Plain_Old_Data_Type pod, u8 extent, const std::vector<std::vector<u8>>& sample_bytes,
                              const std::vector<std::vector<u64>>& sample_dims = {}) {
        Property& p = properties.emplace_back();
        p.header.type = Property_Type::Array;
        p.header.data_type = {pod, extent};
        std::vector<Array_Sample>& list = samples.emplace_back();
        for (size_t i = 0; i < sample_bytes.size(); i++) {
            std::vector<u8>& b = bytes.emplace_back(sample_bytes[i]);
            std::vector<u64>& d = dims.emplace_back();
            if (i < sample_dims.size()) {
                d = sample_dims[i];
            } else {
                const u64 element = get_num_bytes({pod, extent});
                d = {element ? b.size() / element : 0};
            }
            Array_Sample s;
            s.data = b;
            s.dims = U64_View{reinterpret_cast<const u8*>(d.data()), d.size()};
            list.push_back(s);
        }
        Array_Property_Data& a = arrays.emplace_back();
        a.header = &p;
        a.samples = list;
        a.num_samples = list.size();
        p.data = &a;
        return &a;
    }
};

template <class T>
inline std::vector<u8> raw(const std::vector<T>& values) {
    std::vector<u8> out(values.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

inline bool logged(core::Logger_Level level, std::string_view text) {
    for (const auto& l : qio_test::captured_logs())
        if (l.level == level && l.text == text) return true;
    return false;
}
inline std::string log_text() {
    std::string out;
    for (const auto& l : qio_test::captured_logs()) out += std::to_string(l.level) + " " + l.text + "\n";
    return out;
}

}  // namespace abc_test

namespace abc_test {

// Output records over sample data that the builder keeps alive until the archive is written.
struct Scene_Builder {
    std::deque<std::vector<u8>> data;

    template <class T>
    std::span<const u8> keep(const std::vector<T>& values) {
        return data.emplace_back(raw(values));
    }

    // A scalar or array property with one sample per entry of `samples`.
    template <class T>
    Output_Property prop(std::string_view name, Property_Type type, Plain_Old_Data_Type pod, u8 extent,
                         const std::vector<std::vector<T>>& samples) {
        Output_Property p = property(name, type, pod, extent);
        for (const auto& s : samples) p.samples.push_back(keep(s));
        return p;
    }

    static Output_Property compound(std::string_view name, std::vector<Output_Property> children) {
        Output_Property p = property(name, Property_Type::Compound);
        for (auto& c : children) p.children.push_back(std::move(c));
        return p;
    }

    // ".xform" with one ".ops" sample per entry of `ops` and one ".vals" sample per entry of `vals`.
    Output_Property xform(const std::vector<std::vector<u8>>& ops, const std::vector<std::vector<f64>>& vals) {
        const u8 op_extent = ops.empty() ? 0 : static_cast<u8>(ops[0].size());
        const u8 val_extent = vals.empty() ? 0 : static_cast<u8>(vals[0].size());
        return compound(".xform", {prop(".ops", Property_Type::Scalar, Plain_Old_Data_Type::Uint8, op_extent, ops),
                                   prop(".vals", Property_Type::Scalar, Plain_Old_Data_Type::Float64, val_extent, vals)});
    }

    static Output_Object object(std::string_view name, std::string_view schema = {}) {
        Output_Object o;
        o.name = name;
        if (!schema.empty()) o.metadata = {{"schema", schema}};
        return o;
    }
};

// The child named `name` of an object, at any depth (first in depth-first order).
inline const Object_Child* child_named(const Object_Data* object, std::string_view name) {
    if (!object) return nullptr;
    for (const Object_Child& c : object->children) {
        if (c.name == name) return &c;
        if (const Object_Child* found = child_named(c.data, name)) return found;
    }
    return nullptr;
}

// Archives written with the writer and loaded back.
class Abc_Scene : public Abc_Test {
protected:
    Scene_Builder b;
    Archive archive;
    std::vector<u8> file;
    bool loaded = false;

    void TearDown() override {
        if (loaded) archive_destroy(&archive);
        Abc_Test::TearDown();
    }

    void load(const Output_Object& root) {
        ASSERT_TRUE(write_archive(&writer, root));
        file = written();
        ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
        loaded = true;
    }

    const Object_Data* object(std::string_view name) {
        const Object_Child* c = child_named(archive.top, name);
        EXPECT_NE(c, nullptr) << name;
        return c ? c->data : nullptr;
    }
};

}  // namespace abc_test
