#pragma once
// Shader files as read from the shader folders: their identity (path and content hash), the text
// fragments made from them, and the fixed-capacity hash table the shader records keep their names in.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qri {

using u128 = unsigned __int128;

// Identity of one read file: its full virtual path ("<mount>://<folder>/<entry>...") and the XXH3
// 128-bit hash of its bytes. Two infos are equal when both the names and all 16 hash bytes are.
struct File_Info {
    std::string name;
    u128 hash = 0;
};

bool operator==(const File_Info& a, const File_Info& b);

File_Info file_info_init(std::string_view name, u128 hash);
File_Info file_info_clone(const File_Info& info);
void file_info_fini(File_Info& info);

// XXH3 128-bit (seed 0, default secret) of the bytes; high half in the high 64 bits.
u128 file_hash(std::string_view bytes);

// One file read from a shader folder, with its whole contents.
struct Source_File {
    File_Info info;
    std::string contents;
};

void file_fini(Source_File& file);

// The files of one load or reload pass, in reading order; each record is allocated on its own.
using Source_Files = std::vector<Source_File*>;

// Appends one Source_File per regular file found below the folder `path` (a virtual path), at any
// depth, in the order the file system lists them. A folder that cannot be listed adds nothing and is
// no error; a file that cannot be read stops the walk with false (files read so far stay in `files`).
// Goes through the program's file system.
bool file_read(std::string_view path, Source_Files& files);
// file_read on "<scheme>://<path>" for every path in order; stops at the first false.
bool files_read(std::string_view scheme, const std::vector<std::string>& paths, Source_Files& files);
// Releases every record of the list and empties it.
void files_clear(Source_Files& files);
void files_fini(Source_Files& files);

// A text with its number of line feeds. A text without a final line feed has one line more than the
// count; an empty text has 0.
struct Source_Fragment {
    std::string contents;
    i64 lines = 0;
};

Source_Fragment source_fragment_init(std::string_view text);
void source_fragment_fini(Source_Fragment& fragment);

// ---- Fixed_Map ---------------------------------------------------------------------------------------

// A hash table of N slots (a power of two) that lives inside its owner and never allocates. Keys are
// owned strings; `compare` and `hash` are set by the owner before the first insertion, and a table
// without them is empty. An insertion into a full table is dropped without a message.
struct Fixed_Map_Empty {};

using Fixed_Map_Compare = bool (*)(std::string_view a, std::string_view b);
using Fixed_Map_Hash = u32 (*)(std::string_view key);

template <class V, usize N>
struct Fixed_Map {
    static_assert(N >= 1 && (N & (N - 1)) == 0, "Fixed_Map capacity must be a power of two");
    static constexpr usize capacity = N;
    static constexpr usize words = (N + 31) / 32;

    std::string keys[N];
    V values[N];
    u32 occupied[words] = {};
    i64 size = 0;
    Fixed_Map_Compare compare = nullptr;
    Fixed_Map_Hash hash = nullptr;

    bool is_occupied(usize slot) const { return (occupied[slot / 32] >> (slot % 32)) & 1u; }

    // The slot holding `key`, or -1. Probes all N slots from the key's home slot, passing over free
    // ones, so a search for an absent key looks at every slot.
    i64 find(std::string_view key) const {
        if (!hash || !compare) return -1;
        usize start = hash(key) & (N - 1);
        for (usize i = 0; i < N; i++) {
            usize slot = (start + i) & (N - 1);
            if (is_occupied(slot) && compare(keys[slot], key)) return static_cast<i64>(slot);
        }
        return -1;
    }

    V* lookup(std::string_view key) {
        i64 slot = find(key);
        return slot < 0 ? nullptr : &values[slot];
    }
    const V* lookup(std::string_view key) const {
        i64 slot = find(key);
        return slot < 0 ? nullptr : &values[slot];
    }

    // Stores the entry in the first free slot from the key's home slot; returns the slot, or -1 when
    // every slot is taken (nothing is stored). Does not look for an equal key.
    i64 insert(std::string key, V value) {
        if (!hash) return -1;
        usize start = hash(key) & (N - 1);
        for (usize i = 0; i < N; i++) {
            usize slot = (start + i) & (N - 1);
            if (is_occupied(slot)) continue;
            occupied[slot / 32] |= 1u << (slot % 32);
            keys[slot] = std::move(key);
            values[slot] = std::move(value);
            size++;
            return static_cast<i64>(slot);
        }
        return -1;
    }

    // Visits the occupied slots 0 to N-1 in order: f(key, value).
    template <class F>
    void visit(F&& f) {
        for (usize slot = 0; slot < N; slot++)
            if (is_occupied(slot)) f(keys[slot], values[slot]);
    }
    template <class F>
    void visit(F&& f) const {
        for (usize slot = 0; slot < N; slot++)
            if (is_occupied(slot)) f(keys[slot], values[slot]);
    }

    // Empties the table (keys and values reset), keeping the key procedures.
    void clear() {
        for (usize slot = 0; slot < N; slot++) {
            keys[slot] = std::string();
            values[slot] = V{};
        }
        for (auto& w : occupied) w = 0;
        size = 0;
    }
};

// Key procedures of the tables.
u32 fnv1a32(std::string_view bytes);
u64 fnv1a64(std::string_view bytes);
// Whole-key equality and 32-bit FNV-1a over the whole key: module imports, configurations.
bool fixed_map_compare_whole(std::string_view a, std::string_view b);
u32 fixed_map_hash_whole(std::string_view key);
// Uniform and storage-buffer names: the two-character prefix takes no part in equality or hashing.
bool fixed_map_compare_unprefixed(std::string_view a, std::string_view b);
u32 fixed_map_hash_unprefixed(std::string_view key);
// Shader inputs and outputs: 64-bit FNV-1a reduced to 32 bits, bit 0 set when the 64-bit value with its
// top bit cleared is zero.
u32 fixed_map_hash_inout(std::string_view key);

// ---- Shaders as the backend compiles them --------------------------------------------------------

enum class Shader_Kind : u8 { NONE, VERTEX, FRAGMENT, COMPUTE };
enum class Shader_InOut_Kind : u8 { INT, UINT, FLOAT, IVEC2, IVEC3, IVEC4, UVEC2, UVEC3, UVEC4, VEC2, VEC3, VEC4 };
enum class Shader_InOut_Interpolant_Kind : u8 { FLAT, SMOOTH, NOPERSPECTIVE };
enum class Shader_Feature : u8 { SUBGROUP_BASIC, SUBGROUP_VOTE, SUBGROUP_BALLOT, SUBGROUP_ARITHMETIC, MULTIPLE_VIEWPORTS };

// Sets of Shader_Feature are 8-bit sets, bit n for value n.
constexpr u8 feature_bit(Shader_Feature f) { return static_cast<u8>(1u << static_cast<u8>(f)); }
constexpr bool has_feature(u8 set, Shader_Feature f) { return (set & feature_bit(f)) != 0; }

std::string_view shader_kind_name(Shader_Kind kind);  // "NONE", "VERTEX", "FRAGMENT", "COMPUTE"

// An input or output of a shader; its name is its key in the shader's table.
struct Shader_InOut {
    Shader_InOut_Kind kind = Shader_InOut_Kind::INT;
    std::optional<Shader_InOut_Interpolant_Kind> interpolant;
    i64 index = 0;  // the location
};

using Shader_InOut_Table = Fixed_Map<Shader_InOut, 16>;

// Sets the key procedures of a shader's input or output table.
void shader_inout_table_init(Shader_InOut_Table& table);

// One shader of a program: its complete GLSL source (without the generated prelude), its inputs and
// outputs by location, the compute work-group size and the features the prelude must enable.
struct Shader {
    Shader_Kind kind = Shader_Kind::NONE;
    std::string source;
    Shader_InOut_Table inputs;
    Shader_InOut_Table outputs;
    std::optional<std::array<u32, 3>> local_size;
    u8 features = 0;  // set of Shader_Feature
};

// Copies the source and every input and output (names included) into `shader`.
void shader_init(Shader& shader, Shader_Kind kind, std::string_view source, const Shader_InOut_Table& inputs,
                 const Shader_InOut_Table& outputs, const std::optional<std::array<u32, 3>>& local_size,
                 u8 features);
void shader_fini(Shader& shader);

}  // namespace qri
