/*
 * Builds the static descriptions of types and uses them to read, write, address, construct, copy
 * and hash values whose C++ type the caller does not know. A description is made on the first
 * request for its handle and stays in place afterwards, so its address is the type's identity. It
 * refers to other types through getter functions that run on demand, which lets a record hold a
 * pointer to itself. Scalar, array and field access first resolves named types to their base and
 * then looks at the kind, while the life-cycle functions consult the handle's own operations
 * before doing so. The value pointer passed along must really address an object of the handle's
 * type, since nothing here can check that.
 */
#include "core/type_info.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/half.h"
#include "core/hash.h"

namespace core {

// ---- Builders ------------------------------------------------------------------------------------

namespace {

// Names that a declaration spells with a trailing "_" because the plain name is a C++ keyword or
// clashes with the standard library; the description keeps the plain name.
constexpr std::string_view kEscapedNames[] = {
    "alignas",  "alignof",   "and",      "asm",       "auto",      "bool",     "break",     "case",
    "catch",    "char",      "class",    "concept",   "const",     "continue", "default",   "delete",
    "do",       "double",    "else",     "enum",      "explicit",  "export",   "extern",    "false",
    "float",    "for",       "free",     "friend",    "goto",      "if",       "import",    "inline",
    "int",      "long",      "module",   "mutable",   "namespace", "new",      "not",       "nullptr",
    "operator", "or",        "private",  "protected", "public",    "register", "requires",  "return",
    "short",    "signed",    "sizeof",   "static",    "struct",    "switch",   "template",  "this",
    "throw",    "true",      "try",      "typedef",   "typeid",    "typename", "union",     "unsigned",
    "using",    "virtual",   "void",     "volatile",  "while",     "xor",
};

// src/relvyn/nodes/node_color.h -> file "src/relvyn/nodes/node_color.h", package "relvyn/nodes".
void set_place(Type_Info& info, const char* file, u32 line) {
    // The views stored below point into `file`, so it must outlive the description; `__FILE__`
    // does.
    std::string_view f = file ? file : "";
    // Searching from the right picks the innermost source folder, so a checkout that itself lies
    // under another "src" still gives a short path. Skipping `at + 1` characters drops the leading
    // slash: "/home/src/app/src/core/a.h" becomes "src/core/a.h".
    usize at = f.rfind("/src/");
    if (at != std::string_view::npos) {
        f.remove_prefix(at + 1);
    } else if (f.substr(0, 4) != "src/") {
        usize t = f.rfind("/tests/");
        if (t != std::string_view::npos) f.remove_prefix(t + 1);
    }
    info.file = f;
    info.line = line;
    std::string_view dir = f.substr(0, f.rfind('/') == std::string_view::npos ? 0 : f.rfind('/'));
    usize slash = dir.find('/');
    // The first folder is cut off, so "tests/core/a.cpp" has package "core". A file directly in
    // "src" has no slash in its folder, and its package is "src" itself.
    info.package = slash == std::string_view::npos ? dir : dir.substr(slash + 1);
}

// "const core::Type_Info* demo::core_type_info(Exposed*)" -> "demo::Exposed". The compiler spells
// the function with its namespaces and the parameter without them.
std::string_view type_from_signature(const char* signature) {
    std::string_view s = signature ? signature : "";
    constexpr std::string_view marker = "core_type_info(";
    usize open = s.find(marker);
    usize close = s.rfind("*)");
    // A signature without the expected shape is returned whole, so the description still gets a
    // non-empty name when the text is not empty.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return s;
    std::string_view param = s.substr(open + marker.size(), close - open - marker.size());
    // The namespaces lie between the last space before the marker and the marker itself: for the
    // example above, `ns` is "demo::" and `param` is "Exposed".
    usize space = s.rfind(' ', open);
    std::string_view ns = s.substr(space == std::string_view::npos ? 0 : space + 1,
                                   open - (space == std::string_view::npos ? 0 : space + 1));
    // A type in the global namespace, or a parameter already spelled with "::", needs no joining
    // and stays a view into the signature. The signature must therefore live as long as the
    // description.
    if (ns.empty() || param.find("::") != std::string_view::npos) return param;
    // Lives as long as the description: one small allocation per declared type, made once.
    char* text = new char[ns.size() + param.size()];
    std::memcpy(text, ns.data(), ns.size());
    std::memcpy(text + ns.size(), param.data(), param.size());
    return std::string_view(text, ns.size() + param.size());
}

// `qualified` keeps the spelling in the source, while `name` loses its namespaces and an escaping
// "_": "demo::float_" is printed as "float", but its id is still made from "demo::float_".
void set_names(Type_Info& info, const char* signature) {
    info.qualified = type_from_signature(signature);
    info.name = detail::declared_name(info.qualified);
}

// The name that ids are made from: declared types carry their namespaces, so equal names declared in
// two namespaces differ.
std::string qualified_name(Type t) {
    // Recursion ends at declared types, whose fields are not visited. A record with a pointer to
    // its own type therefore gets a finite name, such as "^demo::Node".
    if (!t) return "rawptr";
    switch (t->kind) {
    case Type_Kind::Named:
    case Type_Kind::Record:
    case Type_Kind::Enum: return std::string(t->qualified.empty() ? t->name : t->qualified);
    case Type_Kind::Fixed_Array: return fmt::format("[{}]{}", t->count, qualified_name(t->elem()));
    case Type_Kind::Dynamic_Array: return "[dynamic]" + qualified_name(t->elem());
    case Type_Kind::Pointer: return t->elem_getter ? "^" + qualified_name(t->elem()) : "rawptr";
    default: return std::string(t->name);
    }
}

// Alignment is taken to equal size, which suits the plain numbers; a caller describing anything
// else must correct `align` afterwards. The id comes from the bare name, so renaming a built-in
// changes its id and those of arrays and pointers over it.
Type_Info scalar(Type_Kind kind, std::string_view name, usize size, bool is_signed) {
    Type_Info i;
    i.kind = kind;
    i.name = name;
    i.size = size;
    i.align = size;
    i.is_signed = is_signed;
    i.id = fnv64a(name);
    return i;
}

}  // namespace

namespace detail {

// Also applied to field and enumerator names as the macros spell them, hence the trimming. The
// order matters: the namespaces must go before the keyword test, or "demo::float_" would be
// compared as "demo::float" and keep its underscore.
std::string_view declared_name(std::string_view spelled) {
    while (!spelled.empty() && (spelled.front() == ' ' || spelled.front() == '\t')) spelled.remove_prefix(1);
    while (!spelled.empty() && (spelled.back() == ' ' || spelled.back() == '\t')) spelled.remove_suffix(1);
    // Drop the namespaces, but not those inside template arguments ("ns::Box<ns::Item>" -> "Box<ns::Item>").
    usize colon = spelled.substr(0, spelled.find('<')).rfind("::");
    if (colon != std::string_view::npos) spelled.remove_prefix(colon + 2);
    if (spelled.size() > 1 && spelled.back() == '_') {
        std::string_view stem = spelled.substr(0, spelled.size() - 1);
        // Only listed stems lose the underscore: "class_" becomes "class", but "value_" stays as
        // declared.
        if (std::find(std::begin(kEscapedNames), std::end(kEscapedNames), stem) != std::end(kEscapedNames))
            return stem;
    }
    return spelled;
}

// Keeps the pointers to `fields` and `ops` without copying, so both must have static storage. The
// field getters are not called here, which keeps a self-referring record from entering its own
// initialisation again.
Type_Info record_info(const char* signature, const char* file, u32 line, usize size, usize align,
                      const Field* fields, usize field_count, const Type_Ops* ops) {
    Type_Info i;
    i.kind = Type_Kind::Record;
    set_names(i, signature);
    set_place(i, file, line);
    i.size = size;
    i.align = align;
    i.field_data = fields;
    i.field_count = field_count;
    i.ops = ops;
    // Must come after `set_names`, because the hash reads the qualified name just stored.
    i.id = fnv64a(qualified_name(&i));
    return i;
}

Type_Info enum_info(const char* signature, const char* file, u32 line, usize size, Type_Getter backing,
                    const Enum_Member* members, usize member_count) {
    Type_Info i;
    i.kind = Type_Kind::Enum;
    set_names(i, signature);
    set_place(i, file, line);
    i.size = size;
    // An enumeration has the alignment of its backing integer, for which size and alignment are
    // taken as equal. There are no `ops`, so values are constructed and copied as plain bytes.
    i.align = size;
    i.elem_getter = backing;
    i.member_data = members;
    i.member_count = member_count;
    i.id = fnv64a(qualified_name(&i));
    return i;
}

Type_Info named_info(const char* signature, const char* file, u32 line, usize size, usize align,
                     Type_Getter base, const Type_Ops* ops) {
    Type_Info i;
    i.kind = Type_Kind::Named;
    set_names(i, signature);
    set_place(i, file, line);
    i.size = size;
    i.align = align;
    i.elem_getter = base;
    // These are the operations of the named type itself, not of its base, so its own constructor
    // and assignment run.
    i.ops = ops;
    i.id = fnv64a(qualified_name(&i));
    return i;
}

Type_Info fixed_array_info(Type_Getter elem, usize count, usize size, usize align) {
    Type_Info i;
    i.kind = Type_Kind::Fixed_Array;
    i.elem_getter = elem;
    i.count = count;
    i.size = size;
    i.align = align;
    // Hashing the name calls the element getter, so the element's description is built first. For
    // three f32 the hashed text is "[3]f32".
    i.id = fnv64a(qualified_name(&i));
    return i;
}

Type_Info dynamic_array_info(Type_Getter elem, const Type_Ops* ops, const Array_Ops* array_ops) {
    Type_Info i;
    i.kind = Type_Kind::Dynamic_Array;
    i.elem_getter = elem;
    // The vector of bytes stands in for a vector of any element: the object has the same size and
    // alignment whatever it holds. Its contents are reached through `array_ops`, never through
    // this size.
    i.size = sizeof(std::vector<u8>);
    i.align = alignof(std::vector<u8>);
    i.ops = ops;
    i.array_ops = array_ops;
    i.id = fnv64a(qualified_name(&i));
    return i;
}

// A null `pointee` describes an untyped pointer, which is named "rawptr" and has no element type.
Type_Info pointer_info(Type_Getter pointee) {
    Type_Info i;
    i.kind = Type_Kind::Pointer;
    i.elem_getter = pointee;
    i.size = sizeof(void*);
    i.align = alignof(void*);
    i.id = fnv64a(qualified_name(&i));
    return i;
}

}  // namespace detail

// ---- Built-in types ------------------------------------------------------------------------------

#define CORE_BUILTIN(fn, kind, name, size, is_signed)                                \
    Type fn() {                                                                      \
        static const Type_Info info = scalar(Type_Kind::kind, name, size, is_signed); \
        return &info;                                                                \
    }
// The function-local static is initialised once, even when threads race to the first call, and its
// address is the handle. C++ types mapped to the same function, such as `long` and `long long`,
// therefore compare equal.
CORE_BUILTIN(type_bool, Bool, "bool", 1, false)
CORE_BUILTIN(type_i8, Integer, "i8", 1, true)
CORE_BUILTIN(type_i16, Integer, "i16", 2, true)
CORE_BUILTIN(type_i32, Integer, "i32", 4, true)
CORE_BUILTIN(type_i64, Integer, "i64", 8, true)
CORE_BUILTIN(type_u8, Integer, "u8", 1, false)
CORE_BUILTIN(type_u16, Integer, "u16", 2, false)
CORE_BUILTIN(type_u32, Integer, "u32", 4, false)
CORE_BUILTIN(type_u64, Integer, "u64", 8, false)
CORE_BUILTIN(type_f16, Float, "f16", 2, true)
CORE_BUILTIN(type_f32, Float, "f32", 4, true)
CORE_BUILTIN(type_f64, Float, "f64", 8, true)
#undef CORE_BUILTIN

Type type_string() {
    static const Type_Info info = [] {
        Type_Info i = scalar(Type_Kind::String, "string", sizeof(std::string), false);
        // `scalar` set the alignment to the full object size, which is wrong for a string object,
        // so it is replaced here. The operations are needed because a string cannot be created or
        // copied as raw bytes.
        i.align = alignof(std::string);
        i.ops = &detail::Ops_Of<std::string>::value;
        return i;
    }();
    return &info;
}

static_assert(sizeof(f16) == 2 && alignof(f16) == 2);

// ---- Walking types -------------------------------------------------------------------------------

Type base_type(Type t) {
    while (t && t->kind == Type_Kind::Named) t = t->elem();
    // Null stays null, so callers can resolve first and test the result once.
    return t;
}

bool is_enum(Type t) {
    Type b = base_type(t);
    return b && b->kind == Type_Kind::Enum;
}

bool is_record(Type t) {
    Type b = base_type(t);
    return b && b->kind == Type_Kind::Record;
}

std::span<const Field> fields(Type t) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Record) return {};
    return b->fields();
}

const Field* field_named(Type t, std::string_view name) {
    for (const Field& f : fields(t))
        if (f.name == name) return &f;
    return nullptr;
}

std::string type_name(Type t) {
    if (!t) return "<none>";
    switch (t->kind) {
    case Type_Kind::Fixed_Array: return fmt::format("[{}]{}", t->count, type_name(t->elem()));
    case Type_Kind::Dynamic_Array: return "[dynamic]" + type_name(t->elem());
    case Type_Kind::Pointer: return t->elem_getter ? "^" + type_name(t->elem()) : "rawptr";
    default: return std::string(t->name);
    }
}

// ---- Field paths ---------------------------------------------------------------------------------

namespace {

// An optional sign, an optional base prefix (0b, 0o, 0d, 0z, 0x), then at least one digit of the base.
// Values beyond the 64-bit range saturate.
bool parse_index(std::string_view s, i64* out) {
    // The sign is taken off before the base prefix, so "-0x10" reads as -16, while "0x-10" fails
    // on the '-'.
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // Needs a character after the prefix: "0x" alone falls through to base 10 and fails on 'x'.
    // Leading zeros do not mean octal, so "007" is 7.
    if (s.size() > 2 && s[0] == '0') {
        switch (s[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        // Digits run from 0 to 9 and then a and b, so "0z1b" is 12 + 11 = 23.
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        default: base = 0; break;
        }
        if (base) s.remove_prefix(2);
        else base = 10;
    }
    if (s.empty()) return false;
    u64 v = 0;
    bool saturated = false;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A') + 10;
        else return false;
        if (d >= base) return false;
        // Tested before multiplying, so `v * base + d` cannot wrap around. Later characters are
        // still checked, so an overlong number with a bad digit is rejected rather than saturated.
        if (v > (u64{1} << 63) / base) saturated = true;
        else v = v * base + d;
    }
    // The negative side reaches one further than the positive. Negating in unsigned arithmetic
    // below lets the lowest i64 be formed without signed overflow.
    const u64 limit = negative ? (u64{1} << 63) : (u64{1} << 63) - 1;
    if (saturated || v > limit) v = limit;
    *out = negative ? static_cast<i64>(0 - v) : static_cast<i64>(v);
    return true;
}

}  // namespace

Field_Lookup find_field(Type t, std::string_view element, usize base) {
    Field_Lookup r;
    Type b = base_type(t);
    i64 n = 0;
    // Numbers are tried first, so an element that parses is never looked up as a field name.
    if (parse_index(element, &n)) {
        if (b && b->kind == Type_Kind::Fixed_Array) {
            if (n >= 0 && static_cast<u64>(n) < b->count) {
                Type e = b->elem();
                r.type = e;
                // The element size is also the stride, since C++ sizes include tail padding. With
                // `base` 8, index 2 of an f64 array gives 8 + 2 * 8 = 24.
                r.offset = base + static_cast<usize>(n) * e->size;
            } else {
                r.error = fmt::format("Array index ({}) is greater than length ({}) on '{}'", n, b->count,
                                      type_name(t));
            }
        } else {
            r.error = fmt::format("Tried to access index {} of non-array '{}'", n, type_name(t));
        }
        return r;
    }
    // The field lookup resolves named types itself and finds nothing for non-records, so those end
    // in the same error. Messages print `t` rather than `b`, to show the name the user declared.
    if (const Field* f = field_named(t, element)) {
        r.type = f->type();
        r.offset = base + f->offset;
        return r;
    }
    r.error = fmt::format("Couldn't find field '{}' on '{}'", element, type_name(t));
    return r;
}

Field_Lookup find_field_path(Type t, std::string_view path, usize base) {
    for (;;) {
        usize dot = path.find('.');
        if (dot == std::string_view::npos) return find_field(t, path, base);
        Field_Lookup head = find_field(t, path.substr(0, dot), base);
        // The failing step's error goes back unchanged, so it names the part that failed and not
        // the whole path.
        if (!head) return head;
        t = head.type;
        base = head.offset;
        // An empty part is looked up like any other and matches no declared field, so "a." and an
        // empty path both fail.
        path.remove_prefix(dot + 1);
    }
}

Any field_path_value(Any record, std::string_view path) {
    if (!record.data || !record.type) return {};
    Field_Lookup r = find_field_path(record.type, path, 0);
    if (!r) return {};
    // The result points into the record and shares its lifetime; nothing is copied.
    return Any{static_cast<u8*>(record.data) + r.offset, r.type};
}

// ---- Scalars -------------------------------------------------------------------------------------

namespace {

// `memcpy` keeps the reads valid for any address and stored type. In the narrow cases both
// branches promote to int, so the byte 0xFF gives -1 when signed and 255 when not.
i64 load_int(const void* p, usize size, bool is_signed) {
    switch (size) {
    case 1: { u8 v; std::memcpy(&v, p, 1); return is_signed ? static_cast<i8>(v) : v; }
    case 2: { u16 v; std::memcpy(&v, p, 2); return is_signed ? static_cast<i16>(v) : v; }
    // The cast on the unsigned branch is needed: with i32 and u32 as the two branches the common
    // type would be u32, and -1 would come back as 4294967295.
    case 4: { u32 v; std::memcpy(&v, p, 4); return is_signed ? static_cast<i32>(v) : static_cast<i64>(v); }
    // Signedness is not consulted: a u64 above the i64 range comes back negative, and storing that
    // result again restores the same bits.
    case 8: { i64 v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
    }
}

// Narrowing to the exact width before copying makes the result independent of byte order: 300
// stored in one byte becomes 300 - 256 = 44.
void store_int(void* p, usize size, i64 value) {
    const u64 v = static_cast<u64>(value);
    switch (size) {
    case 1: { u8 x = static_cast<u8>(v); std::memcpy(p, &x, 1); break; }
    case 2: { u16 x = static_cast<u16>(v); std::memcpy(p, &x, 2); break; }
    case 4: { u32 x = static_cast<u32>(v); std::memcpy(p, &x, 4); break; }
    case 8: std::memcpy(p, &v, 8); break;
    default: break;
    }
}

// The integer type an Integer, Enum or Bool is stored as.
Type storage_int(Type t) {
    Type b = base_type(t);
    // The backing type is reached through the enumeration's own getter and resolved once more, so
    // callers see only an integer or bool.
    if (b && b->kind == Type_Kind::Enum) b = base_type(b->elem());
    if (b && (b->kind == Type_Kind::Integer || b->kind == Type_Kind::Bool)) return b;
    return nullptr;
}

}  // namespace

std::optional<i64> get_int(Type t, const void* p) {
    Type s = storage_int(t);
    if (!s || !p) return std::nullopt;
    // A non-zero byte such as 2 is reported as 1, so the result compares cleanly with true.
    if (s->kind == Type_Kind::Bool) return load_int(p, s->size, false) != 0 ? 1 : 0;
    return load_int(p, s->size, s->is_signed);
}

bool set_int(Type t, void* p, i64 value) {
    Type s = storage_int(t);
    if (!s || !p) return false;
    // Reduced to 0 or 1 before narrowing; otherwise 256 would keep only its low byte and be stored
    // as false.
    store_int(p, s->size, s->kind == Type_Kind::Bool ? (value != 0) : value);
    return true;
}

std::optional<f64> get_float(Type t, const void* p) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Float || !p) return std::nullopt;
    switch (b->size) {
    case 2: { f16 h; std::memcpy(&h.bits, p, 2); return f16_to_f64(h); }
    case 4: { f32 v; std::memcpy(&v, p, 4); return v; }
    case 8: { f64 v; std::memcpy(&v, p, 8); return v; }
    default: return std::nullopt;
    }
}

bool set_float(Type t, void* p, f64 value) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Float || !p) return false;
    switch (b->size) {
    case 2: { f16 h = f64_to_f16(value); std::memcpy(p, &h.bits, 2); return true; }
    case 4: { f32 v = static_cast<f32>(value); std::memcpy(p, &v, 4); return true; }
    case 8: std::memcpy(p, &value, 8); return true;
    default: return false;
    }
}

std::optional<bool> get_bool(Type t, const void* p) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Bool || !p) return std::nullopt;
    return load_int(p, b->size, false) != 0;
}

bool set_bool(Type t, void* p, bool value) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Bool || !p) return false;
    store_int(p, b->size, value ? 1 : 0);
    return true;
}

std::optional<std::string_view> get_string(Type t, const void* p) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::String || !p) return std::nullopt;
    // The view stays valid only until the string is next changed or destroyed.
    return std::string_view(*static_cast<const std::string*>(p));
}

bool set_string(Type t, void* p, std::string_view value) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::String || !p) return false;
    // Assignment needs a live string at `p`; raw storage must go through `construct_value` first.
    static_cast<std::string*>(p)->assign(value.data(), value.size());
    return true;
}

// ---- Enumerations --------------------------------------------------------------------------------

std::span<const Enum_Member> enum_members(Type t) {
    Type b = base_type(t);
    if (!b || b->kind != Type_Kind::Enum) return {};
    return b->members();
}

std::optional<std::string_view> enum_name(Type t, i64 value) {
    for (const Enum_Member& m : enum_members(t))
        if (m.value == value) return m.name;
    return std::nullopt;
}

std::optional<i64> enum_value(Type t, std::string_view name) {
    for (const Enum_Member& m : enum_members(t))
        if (m.name == name) return m.value;
    return std::nullopt;
}

std::string enum_to_string(Type t, i64 value) {
    if (auto name = enum_name(t, value)) return std::string(*name);
    return fmt::format("%!(BAD ENUM VALUE={})", value);
}

// ---- Arrays --------------------------------------------------------------------------------------

Type array_element_type(Type t) {
    Type b = base_type(t);
    if (b && (b->kind == Type_Kind::Fixed_Array || b->kind == Type_Kind::Dynamic_Array)) return b->elem();
    return nullptr;
}

usize array_length(Type t, const void* array) {
    Type b = base_type(t);
    if (!b || !array) return 0;
    if (b->kind == Type_Kind::Fixed_Array) return b->count;
    if (b->kind == Type_Kind::Dynamic_Array) return b->array_ops->length(array);
    return 0;
}

void* array_element(Type t, void* array, usize index) {
    Type b = base_type(t);
    // The length is 0 for types that are not arrays, so this test rejects them too, and the lines
    // below can rely on an element type. An empty vector also stops here.
    if (!b || !array || index >= array_length(t, array)) return nullptr;
    const usize stride = b->elem()->size;
    u8* data = b->kind == Type_Kind::Fixed_Array ? static_cast<u8*>(array)
                                                  : static_cast<u8*>(b->array_ops->data(array));
    return data + index * stride;
}

const void* array_element(Type t, const void* array, usize index) {
    // Casting away const is harmless here, as the other overload only computes an address.
    return array_element(t, const_cast<void*>(array), index);
}

bool array_resize(Type t, void* array, usize length) {
    Type b = base_type(t);
    if (!b || !array || b->kind != Type_Kind::Dynamic_Array) return false;
    // Growing may move the elements, so pointers obtained earlier from `array_element` must be
    // fetched again.
    b->array_ops->resize(array, length);
    return true;
}

// ---- Object life-cycle ---------------------------------------------------------------------------

void construct_value(Type t, void* p) {
    if (!t || !p) return;
    // Looks at `t` before resolving it, so a named type runs its own constructor, including
    // default member values its base knows nothing about.
    if (t->ops && t->ops->construct) {
        t->ops->construct(p);
        return;
    }
    Type b = base_type(t);
    // Fixed arrays carry no operations of their own, so they are handled per element; nested
    // arrays recurse until they reach an element with operations or plain bytes.
    if (b && b->kind == Type_Kind::Fixed_Array) {
        Type e = b->elem();
        for (usize i = 0; i < b->count; ++i) construct_value(e, static_cast<u8*>(p) + i * e->size);
        return;
    }
    std::memset(p, 0, t->size);
}

void destroy_value(Type t, void* p) {
    if (!t || !p) return;
    // The destructor already ends the lives of members and elements, so the walk stops here.
    if (t->ops) {
        t->ops->destroy(p);
        return;
    }
    Type b = base_type(t);
    if (b && b->kind == Type_Kind::Fixed_Array) {
        Type e = b->elem();
        // Runs from last to first, as C++ destroys arrays. The test before the decrement keeps the
        // unsigned index from wrapping, also when the count is 0.
        for (usize i = b->count; i-- > 0;) destroy_value(e, static_cast<u8*>(p) + i * e->size);
    }
}

namespace {

// An array can be copied exactly when its element can. Asking this up front means a refused copy
// leaves the destination untouched instead of half assigned.
bool copyable(Type t) {
    if (t->ops) return t->ops->copy != nullptr;
    Type b = base_type(t);
    if (b && b->kind == Type_Kind::Fixed_Array) return copyable(b->elem());
    return true;
}

// Calls `copy` without testing it, so `copyable` must have returned true for the same type.
void copy_unchecked(Type t, void* dst, const void* src) {
    if (t->ops) {
        t->ops->copy(dst, src);
        return;
    }
    Type b = base_type(t);
    if (b && b->kind == Type_Kind::Fixed_Array) {
        Type e = b->elem();
        for (usize i = 0; i < b->count; ++i)
            copy_unchecked(e, static_cast<u8*>(dst) + i * e->size, static_cast<const u8*>(src) + i * e->size);
        return;
    }
    std::memmove(dst, src, t->size);
}

}  // namespace

bool copy_value(Type t, void* dst, const void* src) {
    if (!t || !dst || !src || !copyable(t)) return false;
    // Copying onto itself counts as success without running an assignment. For types with
    // operations, `dst` must already hold a live object, because the copy assigns and does not
    // construct.
    if (dst != src) copy_unchecked(t, dst, src);
    return true;
}

void* new_value(Type t, Allocator allocator) {
    if (!t) return nullptr;
    void* p = mem_alloc(t->size, t->align, allocator);
    // A failed allocation returns null and nothing is constructed. The result must be released
    // with `delete_value`, using the same type and allocator.
    if (p) construct_value(t, p);
    return p;
}

void delete_value(Type t, void* p, Allocator allocator) {
    if (!t || !p) return;
    // The order is fixed: the destructor still reads the object, so the memory may be freed only
    // afterwards.
    destroy_value(t, p);
    mem_free(p, allocator);
}

// ---- Value bytes ---------------------------------------------------------------------------------

void value_bytes(Type t, const void* p, Byte_Sink sink, void* user) {
    Type b = base_type(t);
    if (!b || !p || !sink) return;
    switch (b->kind) {
    case Type_Kind::Bool:
    case Type_Kind::Integer:
    case Type_Kind::Float:
    case Type_Kind::Enum:
    // A pointer contributes its address, not what it points to, so hashes over records with
    // pointers can differ between runs. Floats go by their bits, so 0.0 and -0.0 differ.
    case Type_Kind::Pointer: sink(user, p, b->size); return;
    case Type_Kind::String: {
        const auto* s = static_cast<const std::string*>(p);
        const u64 n = s->size();
        // The length marks where the text ends: "ab","c" and "a","bc" would otherwise yield the
        // same bytes.
        sink(user, &n, sizeof n);
        if (n) sink(user, s->data(), s->size());
        return;
    }
    case Type_Kind::Record:
        for (const Field& f : b->fields()) value_bytes(f.type(), static_cast<const u8*>(p) + f.offset, sink, user);
        return;
    case Type_Kind::Dynamic_Array: {
        // Widened to 64 bits so that the prefix has the same width whatever the size type, then
        // the elements follow through the shared case below.
        const u64 n = array_length(b, p);
        sink(user, &n, sizeof n);
        [[fallthrough]];
    }
    case Type_Kind::Fixed_Array: {
        // A fixed array sends no length, since its count belongs to the type and is equal for all
        // its values.
        const usize n = array_length(b, p);
        for (usize i = 0; i < n; ++i) value_bytes(b->elem(), array_element(b, p, i), sink, user);
        return;
    }
    case Type_Kind::Named: return;  // resolved above
    }
}

// A null type or value sends no bytes, so the seed comes back unchanged. Passing one result as the
// next seed chains several values into one hash.
u64 fnv64a_value(Type t, const void* p, u64 seed) {
    u64 h = seed;
    value_bytes(
        t, p, [](void* user, const void* bytes, usize size) {
            // The lambda captures nothing, so that it converts to a plain function pointer; the
            // running hash travels through `user` instead. FNV-1a works byte by byte, so how the
            // value is split into pieces does not affect the result.
            auto* hp = static_cast<u64*>(user);
            *hp = fnv64a(bytes, size, *hp);
        },
        &h);
    return h;
}

}  // namespace core
