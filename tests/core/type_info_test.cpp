/*
 * Exercises runtime type descriptions and the generic code built on them. The fixture types are
 * registered with CORE_ENUM, CORE_NAMED and CORE_RECORD, type_of yields a handle to the
 * description, and the tests then read, write, copy, resize, walk and hash values through a handle
 * and an untyped address. Names, sizes, offsets and ids are compared with what C++ itself reports
 * or with fixed strings. Node_Demo is the shared subject, so a change to its fields affects
 * several tests at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"

namespace fixture {

// The u8 backing makes an array of these one byte per element, which the path offsets below rely
// on: waveforms.2 lies 2 bytes after waveforms.
enum class Waveform : u8 { Sine, Square, Triangle, Sawtooth };
CORE_ENUM(Waveform, Sine, Square, Triangle, Sawtooth);

// Unscoped, backed by i64, with a negative member and names that begin with an underscore, to show
// that names are kept verbatim and values keep their sign.
enum Resolution : i64 { _1024m = 0, _512m = 1, max = 16, Negative = -5 };
CORE_ENUM(Resolution, _1024m, _512m, max, Negative);

// Two names share the value 3, which makes the lookup from value to name ambiguous. Last is
// nonzero so that a default of Last can be told apart from zeroed memory.
enum class Aliased : i16 { First = 3, Again = 3, Last = 9 };
CORE_ENUM(Aliased, First, Again, Last);

// Despite its name this wraps an f64, so integer access to it must be refused and float access
// must work.
struct Integer {
    f64 value;
};
CORE_NAMED(Integer, f64);

// A named type over a fixed array: indexing and array calls are expected to see through the name
// to the three f32 elements.
struct Color_Rgb {
    f32 rgb[3];
};
CORE_NAMED(Color_Rgb, f32[3]);

struct Label {
    std::string text;
};
CORE_NAMED(Label, std::string);

// The bool follows two f64 fields, so the members fill 17 bytes and the struct is padded to 24.
// The hashing test depends on that tail.
struct Camera_Exposed {
    f64 roll = 0;
    f64 pitch = 0;
    bool projection = false;
};
CORE_RECORD(Camera_Exposed, roll, pitch, projection);

struct Node_Demo;

// Holds a field for nearly every kind of description. Field order matters:
// RecordFieldsInDeclarationOrder lists the names in sequence and checks some by index, so adding
// or moving a field means updating the CORE_RECORD list, the count of 20 and those indexes
// together.
struct Node_Demo {
    u64 id = 0;
    f64 frequency = 0;
    Waveform waveforms[3] = {};
    Camera_Exposed exposed;
    Integer seed{};
    Color_Rgb tint{};
    std::array<f64, 2> range{};
    std::string name;
    std::vector<f64> values;
    std::vector<std::string> tags;
    std::vector<Node_Demo> children;  // a record that refers to itself
    Node_Demo* parent = nullptr;
    Resolution resolution = _1024m;
    core::f16 half{};
    i8 small = 0;
    u32 big = 0;
    i16 pad = 0;
    int default_ = 0;  // declared with a trailing "_": described as "default"
    Label label;
    Aliased aliased = Aliased::Last;
};
CORE_RECORD(Node_Demo, id, frequency, waveforms, exposed, seed, tint, range, name, values, tags, children, parent,
            resolution, half, small, big, pad, default_, label, aliased);

// Registered with no fields, to cover an empty field list; C++ still gives it a nonzero size.
struct Empty {};
CORE_RECORD(Empty);

}  // namespace fixture

namespace another {
// The same declared name in another namespace: the same printed name, another handle and id.
struct Camera_Exposed {
    f32 roll;
};
CORE_RECORD(Camera_Exposed, roll);
}  // namespace another

namespace {

using core::Type;
using core::Type_Kind;
using core::type_of;
using fixture::Node_Demo;

TEST(TypeInfo, HandlesAreUniqueAndDescribeTheirKind) {
    EXPECT_EQ(type_of<Node_Demo>(), type_of<Node_Demo>());
    // const is dropped, so a const and a mutable value share one handle.
    EXPECT_EQ(type_of<const Node_Demo>(), type_of<Node_Demo>());
    EXPECT_NE(type_of<Node_Demo>(), type_of<fixture::Camera_Exposed>());
    EXPECT_NE(type_of<fixture::Camera_Exposed>(), type_of<another::Camera_Exposed>());
    // A C array and a std::array with equal element and length are described as the same type.
    EXPECT_EQ(type_of<f64[2]>(), (type_of<std::array<f64, 2>>()));
    EXPECT_EQ(type_of<long long>(), type_of<i64>());

    struct Row {
        Type type;
        Type_Kind kind;
        usize size;
        std::string name;
    };
    // Integers are named by width and signedness, not by their C++ spelling, which is why usize
    // prints as u64. Array and pointer names are built from the element name with a prefix: [3],
    // [dynamic] or ^.
    const Row rows[] = {
        {type_of<bool>(), Type_Kind::Bool, 1, "bool"},
        {type_of<i8>(), Type_Kind::Integer, 1, "i8"},
        {type_of<u16>(), Type_Kind::Integer, 2, "u16"},
        {type_of<i32>(), Type_Kind::Integer, 4, "i32"},
        {type_of<u64>(), Type_Kind::Integer, 8, "u64"},
        {type_of<usize>(), Type_Kind::Integer, 8, "u64"},
        {type_of<core::f16>(), Type_Kind::Float, 2, "f16"},
        {type_of<f32>(), Type_Kind::Float, 4, "f32"},
        {type_of<f64>(), Type_Kind::Float, 8, "f64"},
        {type_of<std::string>(), Type_Kind::String, sizeof(std::string), "string"},
        {type_of<fixture::Waveform>(), Type_Kind::Enum, 1, "Waveform"},
        {type_of<fixture::Resolution>(), Type_Kind::Enum, 8, "Resolution"},
        {type_of<fixture::Integer>(), Type_Kind::Named, 8, "Integer"},
        {type_of<fixture::Color_Rgb>(), Type_Kind::Named, 12, "Color_Rgb"},
        {type_of<Node_Demo>(), Type_Kind::Record, sizeof(Node_Demo), "Node_Demo"},
        {type_of<fixture::Waveform[3]>(), Type_Kind::Fixed_Array, 3, "[3]Waveform"},
        {type_of<std::vector<std::string>>(), Type_Kind::Dynamic_Array, sizeof(std::vector<int>),
         "[dynamic]string"},
        {type_of<Node_Demo*>(), Type_Kind::Pointer, sizeof(void*), "^Node_Demo"},
        {type_of<void*>(), Type_Kind::Pointer, sizeof(void*), "rawptr"},
        {type_of<fixture::Empty>(), Type_Kind::Record, sizeof(fixture::Empty), "Empty"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Stops at a null handle before the lines below dereference it.
        ASSERT_NE(r.type, nullptr);
        EXPECT_EQ(r.type->kind, r.kind);
        EXPECT_EQ(r.type->size, r.size);
        EXPECT_EQ(core::type_name(r.type), r.name);
    }
    EXPECT_TRUE(type_of<i16>()->is_signed);
    EXPECT_FALSE(type_of<u8>()->is_signed);
    EXPECT_EQ(type_of<fixture::Waveform>()->elem(), type_of<u8>());  // backing width and signedness
    EXPECT_EQ(type_of<fixture::Aliased>()->elem(), type_of<i16>());
    // elem() means something different for each kind: the backing integer of an enum, the wrapped
    // type of a named type, the element of an array and the target of a pointer.
    EXPECT_EQ(type_of<fixture::Color_Rgb>()->elem(), type_of<f32[3]>());
    // base_type strips the name, so code that switches on kind can treat Integer as a plain f64.
    EXPECT_EQ(core::base_type(type_of<fixture::Integer>()), type_of<f64>());
    EXPECT_TRUE(fields(type_of<fixture::Empty>()).empty());
}

TEST(TypeInfo, DeclarationPlaceAndStableIds) {
    Type t = type_of<fixture::Camera_Exposed>();
    EXPECT_EQ(t->package, "core");
    EXPECT_EQ(t->file, "tests/core/type_info_test.cpp");
    // The line is only required to be nonzero, so moving the fixture within the file does not
    // break the test.
    EXPECT_GT(t->line, 0u);
    EXPECT_EQ(t->qualified, "fixture::Camera_Exposed");
    // Ids are a hash of the qualified name, so they are the same in every run and build.
    EXPECT_EQ(t->id, core::fnv64a("fixture::Camera_Exposed"));
    EXPECT_EQ(type_of<another::Camera_Exposed>()->id, core::fnv64a("another::Camera_Exposed"));
    EXPECT_EQ(core::type_name(type_of<another::Camera_Exposed>()), "Camera_Exposed");
    EXPECT_EQ(type_of<f64>()->id, core::fnv64a("f64"));
    // The id of a composed type hashes the prefix plus the qualified element name, unlike the
    // printed name, which leaves out the namespace.
    EXPECT_EQ(type_of<fixture::Waveform[3]>()->id, core::fnv64a("[3]fixture::Waveform"));
    EXPECT_EQ(type_of<std::vector<Node_Demo*>>()->id, core::fnv64a("[dynamic]^fixture::Node_Demo"));
    // Length and container are part of the hashed name, so types with the same element still get
    // separate ids.
    EXPECT_NE(type_of<f64[2]>()->id, type_of<f64[3]>()->id);
    EXPECT_NE(type_of<std::vector<f64>>()->id, type_of<f64*>()->id);
}

TEST(TypeInfo, RecordFieldsInDeclarationOrder) {
    auto fs = core::fields(type_of<Node_Demo>());
    ASSERT_EQ(fs.size(), 20u);
    const char* names[] = {"id",       "frequency", "waveforms", "exposed",    "seed", "tint",  "range",
                           "name",     "values",    "tags",      "children",   "parent", "resolution",
                           "half",     "small",     "big",       "pad",        "default", "label", "aliased"};
    for (usize i = 0; i < fs.size(); ++i) EXPECT_EQ(fs[i].name, names[i]) << i;
    EXPECT_EQ(fs[1].offset, offsetof(Node_Demo, frequency));
    EXPECT_EQ(fs[7].offset, offsetof(Node_Demo, name));
    EXPECT_EQ(fs[10].type(), type_of<std::vector<Node_Demo>>());
    // Following the element of children or parent leads back to Node_Demo's own handle, so code
    // that recurses through types must stop at such fields or it never ends.
    EXPECT_EQ(fs[10].type()->elem(), type_of<Node_Demo>());
    EXPECT_EQ(fs[11].type()->elem(), type_of<Node_Demo>());
    EXPECT_EQ(core::field_named(type_of<Node_Demo>(), "default")->offset, offsetof(Node_Demo, default_));
    // The description holds the name without the trailing underscore, so the C++ spelling finds
    // nothing.
    EXPECT_EQ(core::field_named(type_of<Node_Demo>(), "default_"), nullptr);
    // Asking a type that is not a record for a field gives null instead of failing.
    EXPECT_EQ(core::field_named(type_of<f64>(), "x"), nullptr);
}

TEST(TypeInfo, FieldPathsResolveTypeAndOffset) {
    struct Row {
        const char* path;
        Type type;
        usize offset;
    };
    // A segment that parses as an integer is an index, with an optional sign and a 0x or 0b
    // prefix; other segments are field names. Offsets add up along the path: tint.2 is the offset
    // of tint plus 2 times 4 bytes.
    const Row rows[] = {
        {"frequency", type_of<f64>(), offsetof(Node_Demo, frequency)},
        {"waveforms.0", type_of<fixture::Waveform>(), offsetof(Node_Demo, waveforms)},
        {"waveforms.2", type_of<fixture::Waveform>(), offsetof(Node_Demo, waveforms) + 2},
        {"waveforms.0x1", type_of<fixture::Waveform>(), offsetof(Node_Demo, waveforms) + 1},
        {"waveforms.+0b10", type_of<fixture::Waveform>(), offsetof(Node_Demo, waveforms) + 2},
        {"exposed.roll", type_of<f64>(), offsetof(Node_Demo, exposed) + offsetof(fixture::Camera_Exposed, roll)},
        {"exposed.projection", type_of<bool>(),
         offsetof(Node_Demo, exposed) + offsetof(fixture::Camera_Exposed, projection)},
        {"tint", type_of<fixture::Color_Rgb>(), offsetof(Node_Demo, tint)},
        {"tint.2", type_of<f32>(), offsetof(Node_Demo, tint) + 8},  // through the named type
        {"range.1", type_of<f64>(), offsetof(Node_Demo, range) + 8},
        {"seed", type_of<fixture::Integer>(), offsetof(Node_Demo, seed)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The last argument is a starting offset that is added to the result, so a lookup can
        // begin inside a larger object.
        core::Field_Lookup f = core::find_field_path(type_of<Node_Demo>(), r.path, 100);
        ASSERT_TRUE(f) << f.error;
        EXPECT_EQ(f.type, r.type);
        EXPECT_EQ(f.offset, 100 + r.offset);
    }
}

TEST(TypeInfo, FieldPathFailuresSayWhy) {
    struct Row {
        const char* path;
        const char* error;
    };
    // Paths are resolved from the type alone, so values.0 is refused: a vector's elements do not
    // sit at a fixed offset inside it. An index is valid from 0 to the length minus 1. 0x has no
    // digits and is therefore taken as a field name, and a number too large for i64 is clamped to
    // its maximum before the range check.
    const Row rows[] = {
        {"waveforms.3", "Array index (3) is greater than length (3) on '[3]Waveform'"},
        {"waveforms.-1", "Array index (-1) is greater than length (3) on '[3]Waveform'"},
        {"frequency.0", "Tried to access index 0 of non-array 'f64'"},
        {"values.0", "Tried to access index 0 of non-array '[dynamic]f64'"},
        {"exposed.yaw", "Couldn't find field 'yaw' on 'Camera_Exposed'"},
        {"nothing", "Couldn't find field 'nothing' on 'Node_Demo'"},
        {"", "Couldn't find field '' on 'Node_Demo'"},
        {"exposed.", "Couldn't find field '' on 'Camera_Exposed'"},
        {"frequency.x", "Couldn't find field 'x' on 'f64'"},
        {"waveforms.0x", "Couldn't find field '0x' on '[3]Waveform'"},
        {"waveforms.99999999999999999999999", "Array index (9223372036854775807) is greater than length (3) on "
                                              "'[3]Waveform'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        core::Field_Lookup f = core::find_field_path(type_of<Node_Demo>(), r.path);
        EXPECT_FALSE(f);
        EXPECT_EQ(f.error, r.error);
    }
}

TEST(TypeInfo, ScalarAccessThroughDescriptors) {
    Node_Demo n;
    core::Any rec = core::make_any(&n);
    // Resolves a path within n and returns the type and address together, so the calls below write
    // straight into the C++ object.
    auto at = [&](const char* path) { return core::field_path_value(rec, path); };

    // Integers store the low bits that fit, and read back with their signedness.
    core::Any small = at("small");
    EXPECT_TRUE(core::set_int(small.type, small.data, -1));
    EXPECT_EQ(n.small, -1);
    EXPECT_EQ(core::get_int(small.type, small.data), -1);
    core::Any id = at("id");
    EXPECT_TRUE(core::set_int(id.type, id.data, -1));
    // The 64 one bits of -1 read as the largest u64.
    EXPECT_EQ(n.id, std::numeric_limits<u64>::max());
    core::Any big = at("big");
    EXPECT_TRUE(core::set_int(big.type, big.data, 4'000'000'000));
    EXPECT_EQ(n.big, 4'000'000'000u);
    EXPECT_EQ(core::get_int(big.type, big.data), 4'000'000'000);
    // The value needs 33 bits; the low 32 are kept, leaving 5.
    EXPECT_TRUE(core::set_int(big.type, big.data, 0x1'0000'0005));
    EXPECT_EQ(n.big, 5u);
    // The type passed in decides how the byte is treated, not the field's declared type. The
    // stored bits remain 0xff, so n.small is still -1 afterwards.
    EXPECT_TRUE(core::set_int(core::type_of<u8>(), &n.small, -1));  // -1 into an 8-bit unsigned is 255
    EXPECT_EQ(core::get_int(core::type_of<u8>(), &n.small), 255);

    // Enumerations read and write their backing integer at its width.
    core::Any w = at("waveforms.1");
    EXPECT_TRUE(core::set_int(w.type, w.data, 2));
    EXPECT_EQ(n.waveforms[1], fixture::Waveform::Triangle);
    // The neighbours must stay at Sine: a write wider than the one-byte backing type would spill
    // into waveforms[2].
    EXPECT_EQ(n.waveforms[0], fixture::Waveform::Sine);
    EXPECT_EQ(n.waveforms[2], fixture::Waveform::Sine);
    core::Any res = at("resolution");
    EXPECT_TRUE(core::set_int(res.type, res.data, -5));
    EXPECT_EQ(n.resolution, fixture::Negative);

    // Floats of every width, through named types too; bools store 1 or 0.
    core::Any seed = at("seed");
    EXPECT_FALSE(core::get_int(seed.type, seed.data).has_value());
    EXPECT_TRUE(core::set_float(seed.type, seed.data, 12.5));
    EXPECT_EQ(n.seed.value, 12.5);
    core::Any tint = at("tint.1");
    EXPECT_TRUE(core::set_float(tint.type, tint.data, 0.1));
    EXPECT_EQ(n.tint.rgb[1], 0.1f);
    EXPECT_EQ(core::get_float(tint.type, tint.data), static_cast<f64>(0.1f));  // the f32 value, widened
    core::Any half = at("half");
    EXPECT_TRUE(core::set_float(half.type, half.data, 0.3));
    // The half nearest to 0.3, widened without further loss.
    EXPECT_EQ(core::get_float(half.type, half.data), 0.300048828125);
    core::Any proj = at("exposed.projection");
    EXPECT_TRUE(core::set_bool(proj.type, proj.data, true));
    EXPECT_TRUE(n.exposed.projection);
    EXPECT_EQ(core::get_bool(proj.type, proj.data), true);
    // An integer written to a bool is reduced to truth, since a bool object may hold only 0 or 1.
    // The byte is copied out below because comparing the bool itself would not show a stray 42.
    EXPECT_TRUE(core::set_int(proj.type, proj.data, 42));
    u8 raw;
    std::memcpy(&raw, &n.exposed.projection, 1);
    EXPECT_EQ(raw, 1);

    // Strings, plain and named, are assigned as strings.
    core::Any name = at("name");
    EXPECT_TRUE(core::set_string(name.type, name.data, "a fairly long text that is not stored inline"));
    EXPECT_EQ(n.name, "a fairly long text that is not stored inline");
    EXPECT_EQ(core::get_string(name.type, name.data), n.name);
    core::Any label = at("label");
    EXPECT_TRUE(core::set_string(label.type, label.data, "named"));
    EXPECT_EQ(n.label.text, "named");

    // A family mismatch changes nothing.
    const Node_Demo before = n;
    EXPECT_FALSE(core::set_float(name.type, name.data, 1.0));
    EXPECT_FALSE(core::set_string(seed.type, seed.data, "x"));
    EXPECT_FALSE(core::set_int(seed.type, seed.data, 3));
    // The conversion is one-way: set_int accepts a bool target, but set_bool refuses an integer
    // one.
    EXPECT_FALSE(core::set_bool(small.type, small.data, true));
    EXPECT_FALSE(core::get_string(small.type, small.data).has_value());
    EXPECT_FALSE(core::get_bool(name.type, name.data).has_value());
    EXPECT_EQ(n.name, before.name);
    EXPECT_EQ(n.seed.value, before.seed.value);
    EXPECT_EQ(n.small, before.small);
}

TEST(TypeInfo, EnumerationsByName) {
    Type wave = type_of<fixture::Waveform>();
    EXPECT_EQ(core::enum_name(wave, 1), "Square");
    EXPECT_EQ(core::enum_value(wave, "Triangle"), 2);
    EXPECT_FALSE(core::enum_value(wave, "triangle").has_value());  // byte for byte
    // An unknown number has no name, and enum_name says so with an empty result; enum_to_string
    // gives printable text for it instead.
    EXPECT_FALSE(core::enum_name(wave, 7).has_value());
    EXPECT_EQ(core::enum_to_string(wave, 7), "%!(BAD ENUM VALUE=7)");
    EXPECT_EQ(core::enum_to_string(wave, 3), "Sawtooth");

    Type res = type_of<fixture::Resolution>();
    EXPECT_EQ(core::enum_value(res, "_512m"), 1);
    EXPECT_EQ(core::enum_value(res, "max"), 16);
    EXPECT_EQ(core::enum_name(res, -5), "Negative");
    // Two members with one value: the first in declaration order names it.
    EXPECT_EQ(core::enum_name(type_of<fixture::Aliased>(), 3), "First");
    // The second name still resolves to the shared value, so text written with either name can be
    // read.
    EXPECT_EQ(core::enum_value(type_of<fixture::Aliased>(), "Again"), 3);
    // Not an enumeration.
    EXPECT_FALSE(core::enum_value(type_of<f64>(), "Sine").has_value());
    EXPECT_TRUE(core::is_enum(wave));
    EXPECT_FALSE(core::is_enum(type_of<u8>()));
}

// Copies a value generically, as the serializer and the undo store do, and checks that strings and
// vectors became independent copies.
TEST(TypeInfo, LifeCycleGoesThroughTheTypesOwnOperations) {
    Type t = type_of<Node_Demo>();
    // new_value both allocates and constructs. The matching delete_value has to get the same type
    // and allocator.
    void* a = core::new_value(t, core::heap_allocator());
    void* b = core::new_value(t, core::heap_allocator());
    ASSERT_NE(a, nullptr);
    auto* na = static_cast<Node_Demo*>(a);
    EXPECT_TRUE(na->name.empty());
    EXPECT_EQ(na->aliased, fixture::Aliased::Last);  // constructed, not just zeroed
    // A hundred characters do not fit in a string's inline buffer, so a shared heap pointer would
    // show up in the data() comparison below.
    na->name = std::string(100, 'x');
    na->values = {1, 2, 3};
    na->tags = {"one", std::string(50, 't')};
    na->children.resize(2);
    na->children[1].name = "child";
    // The destination comes before the source. Both hold constructed values, so b's strings and
    // vectors are live when they are overwritten.
    ASSERT_TRUE(core::copy_value(t, b, a));
    auto* nb = static_cast<Node_Demo*>(b);
    EXPECT_EQ(nb->name, na->name);
    EXPECT_NE(nb->name.data(), na->name.data());
    EXPECT_EQ(nb->tags, na->tags);
    EXPECT_EQ(nb->children[1].name, "child");
    // Clearing the source and finding the copy still 100 characters long shows that the two own
    // separate storage.
    na->name.clear();
    EXPECT_EQ(nb->name.size(), 100u);
    core::delete_value(t, a, core::heap_allocator());
    core::delete_value(t, b, core::heap_allocator());

    // Fixed arrays of strings are handled element by element.
    Type arr = type_of<std::string[2]>();
    // A raw byte array has no string alignment by itself and runs no constructors or destructors,
    // hence the alignas and the explicit construct_value and destroy_value calls around its use.
    alignas(std::string) unsigned char s1[sizeof(std::string[2])];
    alignas(std::string) unsigned char s2[sizeof(std::string[2])];
    core::construct_value(arr, s1);
    core::construct_value(arr, s2);
    auto* x = reinterpret_cast<std::string*>(s1);
    x[1] = std::string(40, 'q');
    ASSERT_TRUE(core::copy_value(arr, s2, s1));
    EXPECT_EQ(reinterpret_cast<std::string*>(s2)[1], x[1]);
    core::destroy_value(arr, s1);
    core::destroy_value(arr, s2);
}

// The unique_ptr member deletes the struct's copy operations.
struct Not_Copyable {  // NOLINT
    std::unique_ptr<int> p;
};
// No field is listed, so a refusal to copy must come from the type as a whole and not from
// inspecting its fields.
CORE_RECORD(Not_Copyable);

TEST(TypeInfo, UncopyableTypesRefuseToCopy) {
    Not_Copyable a, b;
    EXPECT_FALSE(core::copy_value(type_of<Not_Copyable>(), &b, &a));
    Not_Copyable arr[2];
    Not_Copyable arr2[2];
    // An array is copyable only if its element is, so the refusal carries over.
    EXPECT_FALSE(core::copy_value(type_of<Not_Copyable[2]>(), arr2, arr));
}

TEST(TypeInfo, ArraysThroughDescriptors) {
    Node_Demo n;
    Type vt = type_of<std::vector<f64>>();
    EXPECT_EQ(core::array_length(vt, &n.values), 0u);
    // An index at or past the length yields null, here with index 0 on an empty vector.
    EXPECT_EQ(core::array_element(vt, &n.values, 0), nullptr);
    // The resize goes through the vector itself, so n.values sees the new size directly.
    ASSERT_TRUE(core::array_resize(vt, &n.values, 3));
    EXPECT_EQ(n.values.size(), 3u);
    for (usize i = 0; i < 3; ++i)
        core::set_float(core::array_element_type(vt), core::array_element(vt, &n.values, i), 1.5 * i);
    EXPECT_EQ(n.values, (std::vector<f64>{0, 1.5, 3}));

    Type st = type_of<std::vector<std::string>>();
    ASSERT_TRUE(core::array_resize(st, &n.tags, 2));
    core::set_string(core::array_element_type(st), core::array_element(st, &n.tags, 1), "second");
    EXPECT_EQ(n.tags[1], "second");

    Type rt = type_of<std::vector<Node_Demo>>();
    ASSERT_TRUE(core::array_resize(rt, &n.children, 2));
    EXPECT_EQ(n.children[1].aliased, fixture::Aliased::Last);  // new elements are constructed

    Type ft = core::field_named(type_of<Node_Demo>(), "waveforms")->type();
    EXPECT_EQ(core::array_length(ft, n.waveforms), 3u);
    EXPECT_EQ(core::array_element(ft, n.waveforms, 2), &n.waveforms[2]);
    EXPECT_EQ(core::array_element(ft, n.waveforms, 3), nullptr);
    // The false result leaves the three elements as they are; callers that fill arrays generically
    // have to check it.
    EXPECT_FALSE(core::array_resize(ft, n.waveforms, 5));  // fixed arrays do not resize
    Type tint = type_of<fixture::Color_Rgb>();
    EXPECT_EQ(core::array_length(tint, &n.tint), 3u);  // through the named type
    EXPECT_EQ(core::array_element_type(tint), type_of<f32>());
    // A type that is not an array reports length 0, so a loop over its elements does nothing.
    EXPECT_EQ(core::array_length(type_of<f64>(), &n.frequency), 0u);
}

// Walks any described value the way the serializer does, without knowing its C++ type.
void dump(Type t, const void* p, std::string& out) {
    // Names are stripped first, so a named type prints like the type it wraps.
    Type b = core::base_type(t);
    switch (b->kind) {
    case Type_Kind::Record:
        out += "{";
        for (const core::Field& f : b->fields()) {
            // Pointers and vectors are left out before recursing, which is also what ends the walk
            // on a record that refers to itself.
            if (f.type()->kind == Type_Kind::Pointer || f.type()->kind == Type_Kind::Dynamic_Array) continue;
            out += std::string(f.name) + "=";
            // The field's address is the record's address plus its offset, counted in bytes, hence
            // the cast to u8.
            dump(f.type(), static_cast<const u8*>(p) + f.offset, out);
            out += " ";
        }
        out += "}";
        break;
    case Type_Kind::Fixed_Array:
        out += "[";
        // A comma follows the last element too, so the expected text ends in ",]".
        for (usize i = 0; i < b->count; ++i) {
            dump(b->elem(), core::array_element(b, p, i), out);
            out += ",";
        }
        out += "]";
        break;
    // The optional results are dereferenced unchecked in these cases because the kind already
    // guarantees that the matching getter applies.
    case Type_Kind::Enum: out += core::enum_to_string(b, *core::get_int(b, p)); break;
    case Type_Kind::Bool: out += *core::get_bool(b, p) ? "true" : "false"; break;
    case Type_Kind::Integer: out += std::to_string(*core::get_int(b, p)); break;
    // std::to_string writes six decimals, so 1.5 becomes 1.500000.
    case Type_Kind::Float: out += std::to_string(*core::get_float(b, p)); break;
    case Type_Kind::String: out += "'" + std::string(*core::get_string(b, p)) + "'"; break;
    default: out += "?"; break;
    }
}

TEST(TypeInfo, GenericWalkOfANestedRecord) {
    fixture::Camera_Exposed c{1.5, -2, true};
    std::string out;
    dump(type_of<fixture::Camera_Exposed>(), &c, out);
    EXPECT_EQ(out, "{roll=1.500000 pitch=-2.000000 projection=true }");

    Node_Demo n;
    n.waveforms[2] = fixture::Waveform::Square;
    n.name = "n";
    out.clear();
    dump(type_of<fixture::Waveform[3]>(), n.waveforms, out);
    // Only index 2 was set; the other two elements show the value-initialised Sine.
    EXPECT_EQ(out, "[Sine,Sine,Square,]");
}

}  // namespace

namespace {

TEST(TypeInfo, TypedEnumShortcuts) {
    EXPECT_EQ(core::enum_from_name<fixture::Waveform>("Square"), fixture::Waveform::Square);
    EXPECT_FALSE(core::enum_from_name<fixture::Waveform>("Circle").has_value());
    // The enum type is deduced from the argument, so no handle has to be passed; going from a name
    // to a value needs it spelled out.
    EXPECT_EQ(core::enum_to_name(fixture::_512m), "_512m");
    EXPECT_FALSE(core::enum_to_name(static_cast<fixture::Waveform>(9)).has_value());
}

// Hashing a value goes through strings' contents, not their object bytes, and skips padding.
TEST(TypeInfo, ValueBytesHashContentsNotObjects) {
    fixture::Node_Demo a, b;
    a.name = b.name = "same text that lives on the heap, long enough";
    // Makes sure the two equal texts live at different addresses, without which the equal hashes
    // would prove nothing.
    ASSERT_NE(a.name.data(), b.name.data());
    std::memset(static_cast<void*>(&a.exposed), 0xAA, sizeof a.exposed);  // padding after `projection` differs
    std::memset(static_cast<void*>(&b.exposed), 0x55, sizeof b.exposed);
    a.exposed = b.exposed = fixture::Camera_Exposed{1, 2, true};
    const Type t = core::type_of<fixture::Node_Demo>();
    EXPECT_EQ(core::fnv64a_value(t, &a), core::fnv64a_value(t, &b));
    // Same length, different last character, so the text itself must be hashed and not just its
    // size.
    b.name.back() = '!';
    EXPECT_NE(core::fnv64a_value(t, &a), core::fnv64a_value(t, &b));
    b.name = a.name;
    // One element against none: a vector's contents count towards the record's hash.
    b.values = {1.0};
    EXPECT_NE(core::fnv64a_value(t, &a), core::fnv64a_value(t, &b));

    // Strings are length-prefixed: ["ab", "c"] and ["a", "bc"] differ.
    std::string x[2] = {"ab", "c"}, y[2] = {"a", "bc"};
    // Without the lengths both arrays would feed the same three bytes, abc, and collide.
    EXPECT_NE(core::fnv64a_value(core::type_of<std::string[2]>(), x),
              core::fnv64a_value(core::type_of<std::string[2]>(), y));

    // A record of plain scalars without padding hashes exactly its bytes.
    fixture::Camera_Exposed c{0.25, -8, false};
    f64 raw[2] = {0.25, -8};
    // The inner call hashes the 16 bytes of the two f64 fields, and its result seeds the hash of
    // the single bool byte. The 7 padding bytes after it are left out.
    const u64 expected = core::fnv64a(&c.projection, 1, core::fnv64a(raw, sizeof raw));
    EXPECT_EQ(core::fnv64a_value(core::type_of<fixture::Camera_Exposed>(), &c), expected);
}

}  // namespace

namespace fixture {
template <class T>
struct Box {
    T item;
};
// A template is registered one instantiation at a time; this describes Box<Camera_Exposed> and no
// other Box.
CORE_RECORD(Box<Camera_Exposed>, item);
}  // namespace fixture

namespace {

TEST(TypeInfo, TemplateRecordsKeepTheirArguments) {
    Type t = core::type_of<fixture::Box<fixture::Camera_Exposed>>();
    EXPECT_EQ(t->name, "Box<Camera_Exposed>");  // the compiler spells the argument as seen from the namespace
    EXPECT_EQ(t->qualified, "fixture::Box<Camera_Exposed>");
    // item is the first member at offset 0, so the path's total offset equals that of pitch inside
    // Camera_Exposed, which is 8.
    EXPECT_EQ(core::find_field_path(t, "item.pitch").offset, offsetof(fixture::Camera_Exposed, pitch));
}

}  // namespace
