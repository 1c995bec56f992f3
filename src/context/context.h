#pragma once
// Package context: the FBX bridge. It is built apart from the program and meets it only through the
// plain procedures and records declared here: the layout table of the shared scene records, the
// release of a scene the bridge made, a log sink and an I/O callback table. Nothing here depends on
// another package of the program.
#include <cstdint>

namespace context {

struct FBX_Scene;

// ---- Scene record layouts ----------------------------------------------------------------------

// Size and alignment of a whole record (public part and private tail) as the bridge lays it out, and
// the tail's size counted from the end of the public part rounded up to the record's alignment.
struct FBX_Record_Layout {
    std::uint64_t size;
    std::uint64_t align;
    std::uint64_t padding;
};

// Rows of the layout table, in table order.
enum FBX_Layout_Row : int {
    Layout_Animation = 0,
    Layout_Keyframe_Animation = 1,
    Layout_Vertex_Animation = 2,
    Layout_Camera = 3,
    Layout_Light = 4,
    Layout_Mesh = 5,
    Layout_Model = 6,
    Layout_Scene = 7,
    Layout_Bone = 8,
    Layout_Skeleton = 9,
    Layout_Vertices = 10,
};
constexpr int FBX_LAYOUT_ROWS = 11;

// The constant table of FBX_LAYOUT_ROWS rows. Never fails.
const FBX_Record_Layout* fbx_layout_table();

// Releases a scene the bridge returned, with everything it holds; nothing for null. Scenes built by
// the host must not be passed here.
void fbx_free_scene(FBX_Scene* scene);

// ---- Log sink ----------------------------------------------------------------------------------

// Where a message comes from: the file is always "src/context", the procedure the bridge procedure
// that reports.
struct Log_Location {
    const char* file;
    const char* procedure;
    std::int32_t line;
};

// Severity 0 error, 1 warning, 2 information. The text is `length` bytes; the length is authoritative.
using Log_Proc = void (*)(void* user, std::int32_t severity, const Log_Location* location, const char* text,
                          std::int64_t length);

// The host's log procedure and a slot the bridge never reads.
struct Log_Table {
    Log_Proc procedure;
    const void* reserved;
};

// ---- I/O callbacks -----------------------------------------------------------------------------

// Reads up to `size` bytes at the absolute byte `position`; the count read, 0 on failure or at the end.
using Read_Proc = std::int64_t (*)(void* user, void* buffer, std::int64_t size, std::int64_t position);
// Writes `size` bytes at the absolute byte `position`; the count written, 0 on failure.
using Write_Proc = std::int64_t (*)(void* user, const void* data, std::int64_t size, std::int64_t position);
// The total size of the host's stream, 0 when it cannot be told.
using Size_Proc = std::int64_t (*)(void* user);

// The host's three I/O procedures in this order, and a slot the bridge never reads.
struct Io_Table {
    Read_Proc read;
    Write_Proc write;
    Size_Proc size;
    const void* reserved;
};

// The 21 bytes that open a binary FBX document: "Kaydara FBX Binary  " and a zero byte.
inline constexpr char kit_binary_signature[21] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X',
                                                  ' ', 'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', '\0'};

// ---- Import -------------------------------------------------------------------------------------

// Import options: the bits of the option word (bits 12 and above are ignored).
enum FBX_Import_Option : std::uint64_t {
    Import_Meshes = 0x1,
    Import_Vertex_Colors = 0x2,
    Import_Normals = 0x4,
    Import_Tangents = 0x8,
    Import_Uvs = 0x10,
    Import_Unused_5 = 0x20,
    Import_Spot_Lights = 0x40,
    Import_Point_Lights = 0x80,
    Import_Directional_Lights = 0x100,
    Import_Cameras = 0x200,
    Import_Animations = 0x400,
    Import_Strict = 0x800,
};

// Reads one FBX document (binary 7.x or text) through the I/O table into a new scene owned by the
// caller (released with fbx_free_scene): one model, brought to Z up, -Y front, right-handed and
// metres. Null on failure, whose reason went to the log (nothing is logged for an import abandoned
// through an exception). Imports are serialised by one process-wide lock.
FBX_Scene* fbx_import(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data,
                      std::uint64_t options);

// ---- Export -------------------------------------------------------------------------------------

// Writes the scene's meshes (every mesh of every model, its transform baked in, with normals, colours
// and UV channels) as one binary FBX document through the I/O table: Z up, -Y front, right-handed,
// in the scene's unit. Skeletons, skins, animations, cameras and lights are not written. The scene is
// only read. False on failure, whose reason went to the log. Exports take no lock and share nothing.
bool fbx_export(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data, const FBX_Scene* scene,
                std::uint64_t options);
// As fbx_export, with arrays of at least `compression_threshold` bytes zlib-compressed (0: none);
// fbx_export uses 128.
bool fbx_export_with(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data, const FBX_Scene* scene,
                     std::uint64_t options, std::uint64_t compression_threshold);

}  // namespace context
