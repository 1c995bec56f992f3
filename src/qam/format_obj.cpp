// Wavefront OBJ text into scene records: one mesh per group or object that has faces, one vertex per
// distinct corner (position, texture coordinate, normal) within a mesh, faces split into fans.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "qam/mesh_formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

// Turns text into an FBX_Scene in one pass over its lines. parse() keeps three attribute lists
// that grow for the whole text, while one Obj_Mesh builder collects the current mesh and, if it
// holds a triangle, is emptied into the result at a name line or the end of the text. Obj_Read
// owns the raw bytes and the finished meshes until the scene takes the meshes over, so a rejected
// line or a thrown std::bad_alloc releases them on the way out. The enumerators index both the
// lists and Corner_Key::index, so their values must follow the field order of a face corner.
enum Attribute_Kind { POSITION = 0, COORDINATE = 1, NORMAL = 2 };

// One attribute line of any kind. Positions use slots 0 to 2 for the point and 3 to 5 for its
// colour, normals the first three, texture coordinates the first two. Slots the line does not fill
// stay 0.
struct Entry {
    f32 slot[6];
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void skip_blanks(std::string_view& s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}
void skip_letters(std::string_view& s) {
    while (!s.empty() && is_letter(s.front())) s.remove_prefix(1);
}

// Only `s` is folded to lower case, so `word` must be given in lower case. It is a prefix test:
// "info" starts with "inf".
bool starts_with_word(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (usize i = 0; i < word.size(); i++)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

// Digits from s[at], with underscores between digits left out; returns the index after them.
usize take_digits(std::string_view s, usize at, bool hex, std::string* out) {
    auto digit = [&](char c) { return hex ? is_hex_digit(c) : is_digit(c); };
    if (at >= s.size() || !digit(s[at])) return at;
    while (at < s.size()) {
        if (digit(s[at])) {
            out->push_back(s[at++]);
        } else if (s[at] == '_') {
            // Underscores count only when a digit follows them. "1__2_" gives "12" and returns 4,
            // leaving the last underscore to the caller.
            usize next = at;
            while (next < s.size() && s[next] == '_') next++;
            if (next < s.size() && digit(s[next])) at = next;
            else break;
        } else {
            break;
        }
    }
    return at;
}

// The longest prefix of `s` that is a number: its value as the nearest double, and the characters
// used (0 when `s` does not start with a number).
usize parse_number(std::string_view s, double* value) {
    usize at = 0;
    bool negative = false;
    bool has_sign = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        negative = s[at] == '-';
        has_sign = true;
        at++;
    }
    const std::string_view rest = s.substr(at);
    if (starts_with_word(rest, "infinity") || starts_with_word(rest, "inf")) {
        *value = negative ? -HUGE_VAL : HUGE_VAL;
        // The longer word has to be tried first, because "infinity" also starts with "inf" and
        // would leave "inity" behind as unread text.
        return at + (starts_with_word(rest, "infinity") ? 8 : 3);
    }
    // NaN is taken only without a sign; "-nan" falls through to the decimal branch, finds no digit
    // and returns 0.
    if (!has_sign && starts_with_word(rest, "nan")) {
        *value = std::nan("");
        return 3;
    }
    std::string text;
    // The prefix counts only with a hex digit after it, directly or behind a point. Otherwise "0x"
    // is read as the decimal 0 with one character used, and the "x" is left over.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
        (is_hex_digit(rest[2]) || (rest[2] == '.' && rest.size() > 3 && is_hex_digit(rest[3])))) {
        usize i = take_digits(s, at + 2, true, &text);
        if (i < s.size() && s[i] == '.') {
            std::string fraction;
            const usize j = take_digits(s, i + 1, true, &fraction);
            text += '.';
            text += fraction;
            i = j;
        }
        if (i + 1 < s.size() && (s[i] == 'p' || s[i] == 'P')) {
            usize k = i + 1;
            std::string exponent = "p";
            if (k < s.size() && (s[k] == '+' || s[k] == '-')) exponent += s[k++];
            const usize end = take_digits(s, k, false, &exponent);
            // An exponent without digits is not part of the number: `i` stays before the "p", and
            // the caller sees it as remaining text.
            if (end > k) {
                text += exponent;
                i = end;
            }
        }
        double magnitude = 0;
        // from_chars in hex form expects no "0x", which is why `text` starts after it. "0x1.8p1"
        // is passed as "1.8p1" and gives 1.5 * 2 = 3.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument) return 0;
        if (r.ec == std::errc::result_out_of_range)  // too large is infinite; too small rounds to zero
            magnitude = text.find("p-") != std::string::npos ? 0.0 : HUGE_VAL;
        *value = negative ? -magnitude : magnitude;
        return i;
    }
    usize i = take_digits(s, at, false, &text);
    const bool integer_digits = i > at;
    bool fraction_digits = false;
    if (i < s.size() && s[i] == '.') {
        std::string fraction;
        const usize j = take_digits(s, i + 1, false, &fraction);
        fraction_digits = j > i + 1;
        // A point needs a digit on at least one side: "5." and ".5" are numbers, while "." alone
        // leaves both flags false and returns 0.
        if (integer_digits || fraction_digits) {
            text += '.';
            text += fraction;
            i = j;
        }
    }
    if (!integer_digits && !fraction_digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        usize k = i + 1;
        std::string exponent = "e";
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) exponent += s[k++];
        const usize end = take_digits(s, k, false, &exponent);
        // As with the hex exponent, "2e+" is the number 2 with one character used.
        if (end > k) {
            text += exponent;
            i = end;
        }
    }
    double magnitude = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large is infinite; too small rounds to zero.
        const usize e = text.find('e');
        magnitude = e != std::string::npos && text[e + 1] == '-' ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        return 0;
    }
    *value = negative ? -magnitude : magnitude;
    return i;
}

// A "v", "vt" or "vn" line's numbers into a new entry.
bool read_attribute(std::string_view line, std::vector<Entry>* list) {
    Entry& entry = list->emplace_back();
    std::memset(&entry, 0, sizeof entry);
    skip_letters(line);
    if (line.empty()) return false;
    skip_blanks(line);
    if (line.empty()) return false;
    // Numbers need no blank between them, since each one ends where parse_number stops: "1-2"
    // fills two slots with 1 and -2. Fewer than six numbers are accepted, but at least one is
    // required.
    for (int slot = 0;; slot++) {
        if (slot == 6) return false;  // text remains after six numbers
        double value = 0;
        const usize used = parse_number(line, &value);
        // A token that is not a number uses nothing and would fill every remaining slot with 0.
        if (used == 0) return false;
        entry.slot[slot] = static_cast<f32>(value);
        line.remove_prefix(used);
        skip_blanks(line);
        if (line.empty()) return true;
    }
}

// A "g" or "o" line's name, without its keyword and surrounding blanks.
bool read_string(std::string_view line, std::string* name) {
    skip_letters(line);
    skip_blanks(line);
    if (line.empty()) return false;
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    *name = std::string(line);
    return true;
}

// Identifies a distinct corner by its resolved, zero-based list positions, with -1 for an absent
// one. Because resolving comes first, "4" and "-1" share a vertex when the list holds four
// entries.
struct Corner_Key {
    i32 index[3];
    bool operator==(const Corner_Key& o) const {
        return index[0] == o.index[0] && index[1] == o.index[1] && index[2] == o.index[2];
    }
};
struct Corner_Hash {
    usize operator()(const Corner_Key& k) const {
        // The cast through u32 keeps -1 from being sign-extended over the upper half. Mixing in
        // the running hash makes the order of the three indices matter.
        u64 h = u64(u32(k.index[0])) * 0x9E3779B97F4A7C15ull;
        h ^= u64(u32(k.index[1])) * 0xC2B2AE3D27D4EB4Full + (h << 6);
        h ^= u64(u32(k.index[2])) * 0x165667B19E3779F9ull + (h >> 2);
        return usize(h);
    }
};

// The mesh under construction. The four vertex arrays are parallel: each new corner appends one
// element to every one of them, and `corners` and `triangles` hold indices into them.
// `second_name` keeps its default, as nothing here assigns it.
struct Obj_Mesh {
    std::string name = "Unnamed";
    std::string second_name = "Unnamed";
    std::unordered_map<Corner_Key, i32, Corner_Hash> corners;
    std::vector<float4> positions, normals, colors;
    std::vector<float2> coordinates;
    std::vector<i32> triangles;
    bool all_normals_given = true;
};

// A decimal index of a face corner (a sign only when two characters remain; underscores skipped; no
// digits give 0). Values beyond 32 bits are out of range.
usize read_index(std::string_view s, i64* value, bool* in_range) {
    usize at = 0;
    bool negative = false;
    if (s.size() >= 2 && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        at = 1;
    }
    i64 v = 0;
    *in_range = true;
    while (at < s.size() && (is_digit(s[at]) || s[at] == '_')) {
        if (s[at] != '_') {
            v = v * 10 + (s[at] - '0');
            // Clamping keeps `v` at or below INT32_MAX before each step, so v * 10 + 9 cannot
            // overflow 64 bits however many digits follow. `in_range` stays false once cleared.
            if (v > INT32_MAX) {
                *in_range = false;
                v = INT32_MAX;
            }
        }
        at++;
    }
    *value = negative ? -v : v;
    return at;
}

// Turns a one-based or relative index into a list position, or -1 when there is no such entry.
// With a length of 4, 1 gives 0, 4 gives 3, -1 gives 3 and -4 gives 0, while 0, 5 and -5 give -1.
i32 resolve(i64 n, bool in_range, usize length) {
    if (!in_range) return -1;
    i64 r;
    if (n < 0) r = i64(length) + n;
    else if (n > 0) r = n - 1;
    else return -1;
    return r < 0 || r >= i64(length) ? -1 : i32(r);
}

// Adds one face to the mesh. A face with fewer than three corners is accepted: its vertices are
// added but no triangle is. Corners without a usable index are not errors either and get zero
// values.
bool read_face(std::string_view line, const std::vector<Entry> (&lists)[3], Obj_Mesh* mesh) {
    skip_letters(line);
    int corner_number = 0;
    i32 first = -1, previous = -1;
    for (;;) {
        skip_blanks(line);
        if (line.empty()) return true;
        Corner_Key key{{-1, -1, -1}};
        usize used_total = 0;
        for (int kind = POSITION; kind <= NORMAL; kind++) {
            i64 n = 0;
            bool in_range = true;
            const usize used = read_index(line, &n, &in_range);
            line.remove_prefix(used);
            used_total += used;
            // The length is that of the list so far, so relative indices count back from this face
            // line, and an index to an entry defined further down resolves to -1.
            key.index[kind] = resolve(n, in_range, lists[kind].size());
            // Without a slash the remaining kinds keep -1. In "1//3" the coordinate step reads no
            // digits, stays at -1, and the second slash leads on to the normal.
            if (line.empty() || line.front() != '/') break;
            line.remove_prefix(1);
            used_total++;
        }
        // A corner that uses no character (a stray letter, a lone sign, "#", ".") cannot be passed.
        if (used_total == 0) return false;

        i32 vertex;
        const auto found = mesh->corners.find(key);
        if (found != mesh->corners.end()) {
            vertex = found->second;
        } else {
            // The new vertex's index is the array length before the pushes below. Every branch
            // must push exactly one element per array, or the arrays fall out of step.
            vertex = i32(mesh->positions.size());
            mesh->corners.emplace(key, vertex);
            if (key.index[POSITION] < 0) {
                mesh->positions.push_back({0, 0, 0, 0});
                mesh->colors.push_back({0, 0, 0, 0});
            } else {
                // A position line with only three numbers left slots 3 to 5 at zero, so its
                // vertices get black with a fourth component of 1.
                const f32* e = lists[POSITION][usize(key.index[POSITION])].slot;
                mesh->positions.push_back({e[0], e[1], e[2], 1});
                mesh->colors.push_back({e[3], e[4], e[5], 1});
            }
            if (key.index[COORDINATE] < 0) {
                mesh->coordinates.push_back({0, 0});
            } else {
                const f32* e = lists[COORDINATE][usize(key.index[COORDINATE])].slot;
                mesh->coordinates.push_back({e[0], e[1]});
            }
            if (key.index[NORMAL] < 0) {
                mesh->normals.push_back({0, 0, 0, 0});
                // One missing normal is enough to make mesh_convert() run generate_normals() over
                // the whole mesh.
                mesh->all_normals_given = false;
            } else {
                const f32* e = lists[NORMAL][usize(key.index[NORMAL])].slot;
                mesh->normals.push_back({e[0], e[1], e[2], 1});
            }
        }
        if (corner_number == 0) {
            first = vertex;
        } else if (corner_number >= 2) {
            // The fan always starts at the first corner: corners 0 1 2 3 give (0, 1, 2) and (0, 2,
            // 3), so n corners make n - 2 triangles with the winding kept.
            mesh->triangles.push_back(first);
            mesh->triangles.push_back(previous);
            mesh->triangles.push_back(vertex);
        }
        previous = vertex;
        corner_number++;
    }
}

// An empty source gives null without allocating. A failed allocation is thrown, so callers need no
// check, and obj_read() turns it into a failed result.
template <class T>
T* copy_array(const std::vector<T>& source, core::Allocator allocator) {
    if (source.empty()) return nullptr;
    auto* data = static_cast<T*>(core::mem_alloc(source.size() * sizeof(T), alignof(T), allocator));
    if (!data) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(data), source.data(), source.size() * sizeof(T));
    return data;
}

// The count is the length in bytes, and no terminating zero is stored.
FBX_View<char> copy_name(const std::string& name, core::Allocator allocator) {
    std::vector<char> bytes(name.begin(), name.end());
    return {copy_array(bytes, allocator), i64(name.size())};
}

// Adds each triangle's unit normal to its three vertices, then normalises the sums, so large and
// small triangles weigh the same. Vertices that already have a normal start from that value.
// Smoothing happens only across shared vertices: corners at one position with different texture
// coordinates are separate vertices and get separate sums.
void generate_normals(Obj_Mesh* mesh) {
    auto& P = mesh->positions;
    auto& Nm = mesh->normals;
    for (usize t = 0; t + 2 < mesh->triangles.size(); t += 3) {
        const i32 i0 = mesh->triangles[t], i1 = mesh->triangles[t + 1], i2 = mesh->triangles[t + 2];
        const float4 a{P[i1].x - P[i0].x, P[i1].y - P[i0].y, P[i1].z - P[i0].z, 0};
        const float4 b{P[i2].x - P[i0].x, P[i2].y - P[i0].y, P[i2].z - P[i0].z, 0};
        // The cross product follows the winding: for (0,0,0), (1,0,0), (0,1,0) the edges are
        // (1,0,0) and (0,1,0), giving (0,0,1).
        float4 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
        const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as a negated comparison so that a NaN length is skipped too, instead of
        // spreading to the vertex sums.
        if (!(length > 0)) continue;  // a degenerate triangle has no direction to add
        n = {n.x / length, n.y / length, n.z / length, 0};
        for (i32 i : {i0, i1, i2}) {
            Nm[usize(i)].x += n.x;
            Nm[usize(i)].y += n.y;
            Nm[usize(i)].z += n.z;
        }
    }
    for (float4& n : Nm) {
        const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(length > 0)) continue;  // nothing was added: stays the zero vector
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
}

// Releases what mesh_convert() allocated, so it must get the same allocator. Only the first UV
// channel is freed because only that one is filled. The record is reset afterwards and keeps no
// pointer to released memory.
void mesh_delete(FBX_Mesh* mesh, core::Allocator allocator) {
    core::mem_free(mesh->name.data, allocator);
    core::mem_free(mesh->secondary_name.data, allocator);
    core::mem_free(mesh->indices.data, allocator);
    if (FBX_Vertices* v = mesh->vertices) {
        core::mem_free(v->positions.data, allocator);
        core::mem_free(v->normals.data, allocator);
        core::mem_free(v->colors.data, allocator);
        core::mem_free(v->uvs[0].data, allocator);
        core::mem_free(v, allocator);
    }
    *mesh = FBX_Mesh{};
}

// The finished record; the builder is left empty for the next mesh.
void mesh_convert(Obj_Mesh* builder, FBX_Mesh* mesh, core::Allocator allocator) {
    *mesh = FBX_Mesh{};
    mesh->transform.translation = {0, 0, 0, 0};
    // An all-zero quaternion acts as no rotation in the OBJ writer's rotate(): both cross products
    // and the w term vanish, and the point comes back unchanged.
    mesh->transform.rotation = {0, 0, 0, 0};
    mesh->transform.scale = {1, 1, 1, 0};
    mesh->name = copy_name(builder->name, allocator);
    mesh->secondary_name = copy_name(builder->second_name, allocator);
    // Has to run before the normals are copied below and while the builder still holds its
    // triangles.
    if (!builder->all_normals_given) generate_normals(builder);
    std::vector<u32> indices(builder->triangles.begin(), builder->triangles.end());
    mesh->indices = {copy_array(indices, allocator), i64(indices.size())};
    auto* v = static_cast<FBX_Vertices*>(core::mem_alloc(sizeof(FBX_Vertices), alignof(FBX_Vertices), allocator));
    if (!v) throw std::bad_alloc();
    new (v) FBX_Vertices();
    // Attached before the arrays are copied, so that if one of the copies throws, mesh_delete()
    // can still reach this block and the arrays already stored in it.
    mesh->vertices = v;
    const i64 count = i64(builder->positions.size());
    v->positions = {copy_array(builder->positions, allocator), count};
    v->normals = {copy_array(builder->normals, allocator), count};
    v->colors = {copy_array(builder->colors, allocator), count};
    v->uvs[0] = {copy_array(builder->coordinates, allocator), count};
    builder->positions.clear();
    builder->normals.clear();
    builder->colors.clear();
    builder->coordinates.clear();
    builder->triangles.clear();
    // The map must be emptied together with the arrays, as its values would otherwise name
    // vertices of the mesh just finished.
    builder->corners.clear();
    builder->all_normals_given = true;
}

// Finishes the mesh under construction into the list when it has a triangle.
void close_mesh(Obj_Mesh* builder, std::vector<FBX_Mesh>* meshes, core::Allocator allocator) {
    if (builder->triangles.empty()) return;
    meshes->reserve(meshes->size() + 1);
    // The empty record joins the list before mesh_convert() allocates anything, so ~Obj_Read finds
    // a half-built mesh when a copy throws.
    FBX_Mesh& mesh = meshes->emplace_back();
    mesh_convert(builder, &mesh, allocator);
}

// What a read builds; released whole unless it is handed over.
struct Obj_Read {
    core::Allocator allocator;
    u8* bytes = nullptr;
    std::vector<FBX_Mesh> meshes;
    // Runs on every way out of obj_read(). After success the list has been cleared, so only the
    // raw bytes are released.
    ~Obj_Read() {
        for (FBX_Mesh& mesh : meshes) mesh_delete(&mesh, allocator);
        if (bytes) core::mem_free(bytes, allocator);
    }
};

FBX_Scene* parse(Obj_Read* read, std::string_view text) {
    // Indexed by Attribute_Kind and not cleared between meshes, because OBJ indices count from the
    // start of the file, not from the current group.
    std::vector<Entry> lists[3];
    Obj_Mesh builder;
    while (!text.empty()) {
        const usize end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        skip_blanks(line);
        if (line.empty()) continue;
        // Only the first character selects the kind of line. Comments, material lines and
        // smoothing groups reach the default and are ignored.
        switch (line[0]) {
        case 'f':
            if (!read_face(line, lists, &builder)) return nullptr;
            break;
        case 'g':
        case 'o': {
            std::string name;
            if (!read_string(line, &name)) return nullptr;
            // The old mesh is closed before the name changes, so it keeps its own. When there is
            // no triangle yet, only the name is replaced: of several name lines in a row the last
            // one counts.
            close_mesh(&builder, &read->meshes, read->allocator);
            builder.name = std::move(name);
            break;
        }
        case 'v':
            if (line.size() == 1) return nullptr;
            if (line[1] == 't') {
                if (!read_attribute(line, &lists[COORDINATE])) return nullptr;
            } else if (line[1] == 'n') {
                if (!read_attribute(line, &lists[NORMAL])) return nullptr;
            } else if (line[1] == ' ') {
                if (!read_attribute(line, &lists[POSITION])) return nullptr;
            }
            break;
        default: break;
        }
    }
    // The last mesh has no name line after it to close it. Text that yields no triangle at all
    // counts as a failed read.
    close_mesh(&builder, &read->meshes, read->allocator);
    if (read->meshes.empty()) return nullptr;

    const core::Allocator a = read->allocator;
    auto* scene = static_cast<FBX_Scene*>(core::mem_alloc(sizeof(FBX_Scene), alignof(FBX_Scene), a));
    auto* model = static_cast<FBX_Model*>(core::mem_alloc(sizeof(FBX_Model), alignof(FBX_Model), a));
    auto* meshes = static_cast<FBX_Mesh*>(core::mem_alloc(read->meshes.size() * sizeof(FBX_Mesh), alignof(FBX_Mesh), a));
    // Nothing is constructed until all three blocks exist, so a failure here only has to give back
    // raw memory. The finished meshes still belong to `read` and go with it.
    if (!scene || !model || !meshes) {
        core::mem_free(scene, a);
        core::mem_free(model, a);
        core::mem_free(meshes, a);
        return nullptr;
    }
    new (scene) FBX_Scene();
    new (model) FBX_Model();
    for (usize i = 0; i < read->meshes.size(); i++) new (&meshes[i]) FBX_Mesh(read->meshes[i]);
    model->meshes = {meshes, i64(read->meshes.size())};
    scene->models = {model, 1};
    // Without this, ~Obj_Read would free the arrays the scene's meshes now point to.
    read->meshes.clear();  // handed over
    return scene;
}

}  // namespace

// OBJ text has no signature to look for, so no stream is claimed and none is read from.
bool obj_test(Context*, qio::Stream*) { return false; }

Read_Result obj_read(Context*, qio::Stream* stream, u64) {
    Obj_Read read;
    read.allocator = core::context().allocator;
    const auto all = qio::stream_read_all(stream, read.allocator);
    if (!all.ok) return {};
    // Handing the bytes to `read` first gets them released on each return below. The line views in
    // parse() point into them, while names and numbers are copied out, so the scene does not
    // depend on them.
    read.bytes = all.value.data();
    try {
        FBX_Scene* scene = parse(&read, std::string_view(reinterpret_cast<const char*>(all.value.data()), all.value.size()));
        if (!scene) return {};
        return {scene, true};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Frees from the inside out, since each level is reached through the one above it. The allocator
// comes from the current context, so the one in place during obj_read() must be in place here as
// well.
void obj_free(Context*, void* data) {
    auto* scene = static_cast<FBX_Scene*>(data);
    if (!scene) return;
    const core::Allocator allocator = core::context().allocator;
    for (i64 m = 0; m < scene->models.count; m++) {
        FBX_Model& model = scene->models.data[m];
        for (i64 i = 0; i < model.meshes.count; i++) mesh_delete(&model.meshes.data[i], allocator);
        core::mem_free(model.meshes.data, allocator);
    }
    core::mem_free(scene->models.data, allocator);
    core::mem_free(scene, allocator);
}

Reader obj_reader_row() { return Reader{"OBJ", obj_test, obj_read, obj_free}; }

}  // namespace qam
