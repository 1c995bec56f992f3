#pragma once
// Run-time type information: a description of records, enumerations, named types, arrays, strings and
// scalars that generic code (the serializer, parameter descriptors, settings, uniform binding) walks
// without knowing the C++ type.
//
// Describing a type takes one line next to its definition, in the same namespace:
//
//     struct Exposed { f64 roll; f64 pitch; };
//     CORE_RECORD(Exposed, roll, pitch);
//
//     enum class Waveform : u8 { Sine, Square, Triangle };
//     CORE_ENUM(Waveform, Sine, Square, Triangle);
//
//     struct Integer { f64 value; };          // a distinct type with the layout of f64
//     CORE_NAMED(Integer, f64);
//
// Built-in types (bool, every integer width, f16/f32/f64, std::string, T[N], std::array<T, N>,
// std::vector<T>, T*) need no description. `core::type_of<T>()` returns the handle of any described
// type; handles are unique per type, so they compare with ==.
//
// Walking a value: resolve named types with `base_type`, switch on `kind`, and use the access helpers
// below (`get_int`, `set_float`, `get_string`, `array_element`, `fields`, ...). Records that hold
// std::string or std::vector are never copied as bytes: `copy_value`, `construct_value` and
// `destroy_value` go through the type's own operations.
#include <array>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/context.h"
#include "core/types.h"

namespace core {

struct f16;  // core/half.h

enum class Type_Kind : u8 {
    Named,          // a distinct type standing for another (`Integer` over f64); `elem()` is the base
    Bool,           // `size` bytes, non-zero is true
    Integer,        // `size` bytes (1, 2, 4, 8), `is_signed`
    Float,          // `size` bytes: IEEE binary16, binary32, binary64
    String,         // std::string
    Record,         // `fields` in declaration order
    Enum,           // `members` in declaration order, stored as the backing integer `elem()`
    Fixed_Array,    // `count` elements of `elem()`: T[N] or std::array<T, N>
    Dynamic_Array,  // std::vector of `elem()`
    Pointer,        // pointer to `elem()` (none for void*)
};

struct Type_Info;
using Type = const Type_Info*;  // the handle of a type; nullptr is "no type"
using Type_Getter = Type (*)();

struct Field {
    std::string_view name;  // declared name (a trailing "_" that avoids a C++ keyword is dropped)
    usize offset;           // byte offset within the record
    Type_Getter type_getter;
    Type type() const { return type_getter(); }
};

struct Enum_Member {
    std::string_view name;
    i64 value;
};

// Object life-cycle for types that are more than plain bytes (records, named types, strings,
// dynamic arrays). Scalars and pointers leave `ops` empty: zero bytes and memcpy are right for them.
struct Type_Ops {
    void (*construct)(void* p);                    // value-initialises an object in raw storage
    void (*destroy)(void* p);                      // ends the object's life
    void (*copy)(void* dst, const void* src);      // assigns between two live objects; none if not copyable
};

// The operations of a dynamic array (std::vector<T>).
struct Array_Ops {
    usize (*length)(const void* array);
    void* (*data)(void* array);
    void (*resize)(void* array, usize length);  // new elements are value-initialised
};

struct Type_Info {
    Type_Kind kind = Type_Kind::Record;
    std::string_view name;     // declared name ("Waveform"), built-in name ("f64", "string"); empty otherwise
    std::string_view package;  // the folder under src/ that declares it ("relvyn/nodes"); empty for built-ins
    std::string_view file;     // declaration place: file and line of the describing macro
    u32 line = 0;
    std::string_view qualified;  // declared types: the C++ name with its namespaces ("relvyn::nodes::Node_Color")
    usize size = 0;
    usize align = 1;
    bool is_signed = false;      // Integer
    Type_Getter elem_getter = nullptr;  // Named: base; Enum: backing integer; arrays: element; Pointer: pointee
    usize count = 0;             // Fixed_Array
    const Field* field_data = nullptr;
    usize field_count = 0;
    const Enum_Member* member_data = nullptr;
    usize member_count = 0;
    const Type_Ops* ops = nullptr;
    const Array_Ops* array_ops = nullptr;  // Dynamic_Array
    u64 id = 0;  // stable id: FNV-1a 64 of the qualified name ("[3]relvyn::nodes::Waveform"), equal in every run

    Type elem() const { return elem_getter ? elem_getter() : nullptr; }
    std::span<const Field> fields() const { return {field_data, field_count}; }
    std::span<const Enum_Member> members() const { return {member_data, member_count}; }
};

// A typed view of a value: its address and its type.
struct Any {
    void* data = nullptr;
    Type type = nullptr;
};

// ---- Handles of C++ types ------------------------------------------------------------------------

template <class T, class = void>
struct Type_Of;  // specialised below and by the CORE_RECORD / CORE_ENUM / CORE_NAMED macros

template <class T>
inline Type type_of() {
    return Type_Of<std::remove_cv_t<T>>::get();
}

template <class T>
inline Any make_any(T* value) {
    return Any{const_cast<std::remove_cv_t<T>*>(value), type_of<T>()};
}

// ---- Walking types and values --------------------------------------------------------------------

// Follows named types to the type they stand for.
Type base_type(Type t);
bool is_enum(Type t);     // the base is an enumeration
bool is_record(Type t);   // the base is a record

// The fields of the base record (empty for other types), and the first field of that name.
std::span<const Field> fields(Type t);
const Field* field_named(Type t, std::string_view name);

// Field-path lookup: field names joined by "."; a part that reads entirely as an integer (optional
// sign, optional base prefix 0b 0o 0d 0z 0x) indexes a fixed array. Named types are resolved at every
// step. The offset is counted from `base`. On failure `type` is null and `error` says why:
//   "Couldn't find field 'x' on 'T'", "Array index (3) is greater than length (3) on '[3]Waveform'",
//   "Tried to access index 2 of non-array 'f64'".
struct Field_Lookup {
    Type type = nullptr;
    usize offset = 0;
    std::string error;
    explicit operator bool() const { return type != nullptr; }
};
Field_Lookup find_field_path(Type t, std::string_view path, usize base = 0);
Field_Lookup find_field(Type t, std::string_view element, usize base = 0);  // one path element
Any field_path_value(Any record, std::string_view path);  // {} when the path does not resolve

// Scalars through a descriptor. Types are resolved through named types. `get_*` return nothing when
// the type is not of that family; `set_*` return false then and leave memory untouched.
//   int:   Integer, Enum (its backing integer) and Bool; stores the low bits that fit (two's complement)
//   float: Float of 16, 32 or 64 bits; stores rounded to nearest
//   bool:  Bool of any width; stores 1 or 0 in the type's width
std::optional<i64> get_int(Type t, const void* p);
bool set_int(Type t, void* p, i64 value);
std::optional<f64> get_float(Type t, const void* p);
bool set_float(Type t, void* p, f64 value);
std::optional<bool> get_bool(Type t, const void* p);
bool set_bool(Type t, void* p, bool value);
std::optional<std::string_view> get_string(Type t, const void* p);  // view into the std::string
bool set_string(Type t, void* p, std::string_view value);          // assigns a copy

// Enumerations (resolved through named types): the first member with the value or the name, in
// declaration order. Names compare byte for byte.
std::span<const Enum_Member> enum_members(Type t);
std::optional<std::string_view> enum_name(Type t, i64 value);
std::optional<i64> enum_value(Type t, std::string_view name);
// The member's name, or "%!(BAD ENUM VALUE=<value>)" for a value that names no member.
std::string enum_to_string(Type t, i64 value);

// Typed shortcuts for code that knows the enumeration: `core::enum_from_name<Anchor>("Top_Left")`.
template <class E>
inline std::optional<E> enum_from_name(std::string_view name) {
    if (auto v = enum_value(type_of<E>(), name)) return static_cast<E>(*v);
    return std::nullopt;
}
template <class E>
inline std::optional<std::string_view> enum_to_name(E value) {
    return enum_name(type_of<E>(), static_cast<i64>(value));
}

// Arrays, fixed and dynamic (resolved through named types). `array_length` is 0 and `array_element`
// null for other types or an index out of range. `array_resize` works on dynamic arrays only.
Type array_element_type(Type t);
usize array_length(Type t, const void* array);
void* array_element(Type t, void* array, usize index);
const void* array_element(Type t, const void* array, usize index);
bool array_resize(Type t, void* array, usize length);

// Object life-cycle through the descriptor, for every kind (fixed arrays element by element).
void construct_value(Type t, void* p);  // value-initialise raw storage of t's size and alignment
void destroy_value(Type t, void* p);
bool copy_value(Type t, void* dst, const void* src);  // false when the type cannot be copied
void* new_value(Type t, Allocator allocator);          // allocate (zeroed) and construct
void delete_value(Type t, void* p, Allocator allocator);

// The bytes that make up a value, for hashing: scalars, enumerations and pointers as stored; records
// field by field (never their padding); fixed arrays element by element; strings and dynamic arrays
// as their 8-byte length followed by their contents (never the std::string or std::vector object).
using Byte_Sink = void (*)(void* user, const void* bytes, usize size);
void value_bytes(Type t, const void* p, Byte_Sink sink, void* user);
// FNV-1a 64 over `value_bytes`, continuing from `seed` (the offset basis by default).
u64 fnv64a_value(Type t, const void* p, u64 seed = 0xcbf29ce484222325ull);

// The printed name: declared names as declared ("Node_Constant"), built-ins ("f64", "string", "bool"),
// and composites spelled "[3]f32", "[dynamic]Waveform", "^Node".
std::string type_name(Type t);

// ---- Built-in types ------------------------------------------------------------------------------

Type type_bool();
Type type_i8();
Type type_i16();
Type type_i32();
Type type_i64();
Type type_u8();
Type type_u16();
Type type_u32();
Type type_u64();
Type type_f16();
Type type_f32();
Type type_f64();
Type type_string();

namespace detail {

template <class T>
inline constexpr bool always_false = false;

// Builders of descriptions, out of line so that the macros stay small.
// `signature` is the describing function's __PRETTY_FUNCTION__, which spells the type with its namespaces.
std::string_view declared_name(std::string_view spelled);  // strips qualifiers and a keyword's "_"
Type_Info record_info(const char* signature, const char* file, u32 line, usize size, usize align,
                      const Field* fields, usize field_count, const Type_Ops* ops);
Type_Info enum_info(const char* signature, const char* file, u32 line, usize size, Type_Getter backing,
                    const Enum_Member* members, usize member_count);
Type_Info named_info(const char* signature, const char* file, u32 line, usize size, usize align,
                     Type_Getter base, const Type_Ops* ops);
Type_Info fixed_array_info(Type_Getter elem, usize count, usize size, usize align);
Type_Info dynamic_array_info(Type_Getter elem, const Type_Ops* ops, const Array_Ops* array_ops);
Type_Info pointer_info(Type_Getter pointee);

template <class T>
struct Ops_Of {
    static void construct(void* p) { ::new (p) T(); }
    static void destroy(void* p) { static_cast<T*>(p)->~T(); }
    static void copy(void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); }
    static constexpr Type_Ops make() {
        Type_Ops o{nullptr, &destroy, nullptr};
        if constexpr (std::is_default_constructible_v<T>) o.construct = &construct;
        if constexpr (std::is_copy_assignable_v<T>) o.copy = &copy;
        return o;
    }
    static constexpr Type_Ops value = make();
};

template <class T>
struct Vector_Ops {
    static usize length(const void* a) { return static_cast<const std::vector<T>*>(a)->size(); }
    static void* data(void* a) { return static_cast<std::vector<T>*>(a)->data(); }
    static void resize(void* a, usize n) { static_cast<std::vector<T>*>(a)->resize(n); }
    static constexpr Array_Ops value{&length, &data, &resize};
};

template <class T>
concept Described = requires { core_type_info(static_cast<T*>(nullptr)); };

}  // namespace detail

// Types described with the macros are found through the argument-dependent lookup of
// `core_type_info(T*)`, which the macros define beside the type.
template <class T>
struct Type_Of<T, std::enable_if_t<detail::Described<T>>> {
    static Type get() { return core_type_info(static_cast<T*>(nullptr)); }
};

template <class T, class E>
struct Type_Of {
    static_assert(detail::always_false<T>,
                  "type has no run-time description: add CORE_RECORD, CORE_ENUM or CORE_NAMED beside it");
};

#define CORE_DETAIL_BUILTIN(T, fn)              \
    template <>                                 \
    struct Type_Of<T, void> {                   \
        static Type get() { return fn(); }      \
    };
CORE_DETAIL_BUILTIN(bool, type_bool)
CORE_DETAIL_BUILTIN(signed char, type_i8)
CORE_DETAIL_BUILTIN(short, type_i16)
CORE_DETAIL_BUILTIN(int, type_i32)
CORE_DETAIL_BUILTIN(long, type_i64)
CORE_DETAIL_BUILTIN(long long, type_i64)
CORE_DETAIL_BUILTIN(unsigned char, type_u8)
CORE_DETAIL_BUILTIN(unsigned short, type_u16)
CORE_DETAIL_BUILTIN(unsigned int, type_u32)
CORE_DETAIL_BUILTIN(unsigned long, type_u64)
CORE_DETAIL_BUILTIN(unsigned long long, type_u64)
CORE_DETAIL_BUILTIN(f16, type_f16)
CORE_DETAIL_BUILTIN(float, type_f32)
CORE_DETAIL_BUILTIN(double, type_f64)
CORE_DETAIL_BUILTIN(std::string, type_string)
#undef CORE_DETAIL_BUILTIN

template <class T, usize N>
struct Type_Of<T[N], void> {
    static Type get() {
        static const Type_Info info = detail::fixed_array_info(&Type_Of<std::remove_cv_t<T>>::get, N,
                                                               sizeof(T[N]), alignof(T[N]));
        return &info;
    }
};

template <class T, usize N>
struct Type_Of<std::array<T, N>, void> {
    static_assert(sizeof(std::array<T, N>) == sizeof(T[N]));
    static Type get() { return Type_Of<T[N]>::get(); }
};

template <class T>
struct Type_Of<std::vector<T>, void> {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no element storage; use std::vector<u8>");
    static Type get() {
        static const Type_Info info = detail::dynamic_array_info(
            &Type_Of<std::remove_cv_t<T>>::get, &detail::Ops_Of<std::vector<T>>::value, &detail::Vector_Ops<T>::value);
        return &info;
    }
};

template <class T>
struct Type_Of<T*, void> {
    static Type get() {
        if constexpr (std::is_void_v<T>) {
            static const Type_Info info = detail::pointer_info(nullptr);
            return &info;
        } else {
            static const Type_Info info = detail::pointer_info(&Type_Of<std::remove_cv_t<T>>::get);
            return &info;
        }
    }
};

}  // namespace core

// ---- Description macros --------------------------------------------------------------------------
// Each goes at namespace scope in the namespace of the type it describes. A list may hold up to 342
// names; a longer one fails to compile rather than losing names.

#define CORE_PP_PARENS ()
#define CORE_PP_EXPAND(...) CORE_PP_EXPAND4(CORE_PP_EXPAND4(CORE_PP_EXPAND4(CORE_PP_EXPAND4(__VA_ARGS__))))
#define CORE_PP_EXPAND4(...) CORE_PP_EXPAND3(CORE_PP_EXPAND3(CORE_PP_EXPAND3(CORE_PP_EXPAND3(__VA_ARGS__))))
#define CORE_PP_EXPAND3(...) CORE_PP_EXPAND2(CORE_PP_EXPAND2(CORE_PP_EXPAND2(CORE_PP_EXPAND2(__VA_ARGS__))))
#define CORE_PP_EXPAND2(...) CORE_PP_EXPAND1(CORE_PP_EXPAND1(CORE_PP_EXPAND1(CORE_PP_EXPAND1(__VA_ARGS__))))
#define CORE_PP_EXPAND1(...) __VA_ARGS__
#define CORE_PP_FOR_EACH(macro, ctx, ...) \
    __VA_OPT__(CORE_PP_EXPAND(CORE_PP_FOR_EACH_HELPER(macro, ctx, __VA_ARGS__)))
#define CORE_PP_FOR_EACH_HELPER(macro, ctx, a1, ...) \
    macro(ctx, a1) __VA_OPT__(CORE_PP_FOR_EACH_AGAIN CORE_PP_PARENS(macro, ctx, __VA_ARGS__))
#define CORE_PP_FOR_EACH_AGAIN() CORE_PP_FOR_EACH_HELPER

#define CORE_DETAIL_FIELD(T, f)                                                   \
    ::core::Field{::core::detail::declared_name(#f), offsetof(T, f),              \
                  &::core::Type_Of<std::remove_cv_t<decltype(T::f)>>::get},
#define CORE_DETAIL_MEMBER(T, m) ::core::Enum_Member{::core::detail::declared_name(#m), static_cast<::i64>(T::m)},

// A record and the fields to describe, in declaration order.
#define CORE_RECORD(T, ...)                                                                              \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")              \
    [[maybe_unused]] inline ::core::Type core_type_info(T*) {                                            \
        static const ::core::Field fields[] = {CORE_PP_FOR_EACH(CORE_DETAIL_FIELD, T, __VA_ARGS__)       \
                                                   ::core::Field{{}, 0, nullptr}};                       \
        static const ::core::Type_Info info = ::core::detail::record_info(                               \
            __PRETTY_FUNCTION__, __FILE__, __LINE__, sizeof(T), alignof(T), fields, sizeof(fields) / sizeof(fields[0]) - 1, \
            &::core::detail::Ops_Of<T>::value);                                                          \
        return &info;                                                                                    \
    }                                                                                                    \
    _Pragma("GCC diagnostic pop") static_assert(true)

// An enumeration (scoped or not) and its members, in declaration order.
#define CORE_ENUM(T, ...)                                                                                 \
    [[maybe_unused]] inline ::core::Type core_type_info(T*) {                                             \
        static_assert(std::is_enum_v<T>);                                                                 \
        static const ::core::Enum_Member members[] = {CORE_PP_FOR_EACH(CORE_DETAIL_MEMBER, T, __VA_ARGS__) \
                                                          ::core::Enum_Member{{}, 0}};                    \
        static const ::core::Type_Info info = ::core::detail::enum_info(                                  \
            __PRETTY_FUNCTION__, __FILE__, __LINE__, sizeof(T), &::core::Type_Of<std::underlying_type_t<T>>::get, members,  \
            sizeof(members) / sizeof(members[0]) - 1);                                                    \
        return &info;                                                                                     \
    }                                                                                                     \
    static_assert(true)

// A distinct type `T` with exactly the layout of `Base` (for instance a struct holding one f64).
#define CORE_NAMED(T, ...)                                                                                   \
    [[maybe_unused]] inline ::core::Type core_type_info(T*) {                                                \
        static_assert(sizeof(T) == sizeof(__VA_ARGS__) && alignof(T) == alignof(__VA_ARGS__),                \
                      "a named type must have the layout of its base");                                      \
        static const ::core::Type_Info info =                                                                \
            ::core::detail::named_info(__PRETTY_FUNCTION__, __FILE__, __LINE__, sizeof(T), alignof(T),                        \
                                       &::core::Type_Of<__VA_ARGS__>::get, &::core::detail::Ops_Of<T>::value); \
        return &info;                                                                                        \
    }                                                                                                        \
    static_assert(true)
