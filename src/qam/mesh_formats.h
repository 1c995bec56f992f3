#pragma once
// The mesh formats of the asset system: OBJ text (reading into scene records, writing one mesh's
// lines) and the host's side of the FBX bridge (the log and I/O callbacks it is handed).
#include <string_view>

#include "context/context.h"
#include "qam/qam.h"
#include "qam/scene.h"

namespace qam {

// ---- FBX bridge host callbacks -----------------------------------------------------------------

// What one bridge call carries back to the host, as the user data of both tables: the calling
// thread's execution context as it was when the row was entered, and the request's stream.
struct FBX_Host_Data {
    core::Context context;
    qio::Stream* stream = nullptr;
};

using FBX_Log_Callback = context::Log_Table;
using FBX_IO_Callbacks = context::Io_Table;

// {fbx_log_callback, null} and {fbx_read_callback, fbx_write_callback, fbx_size_callback, null}.
extern const FBX_Log_Callback fbx_log_callback_table;
extern const FBX_IO_Callbacks fbx_io_callback_table;

// Every callback installs the host data's execution context first (the caller's is back afterwards).
// Severity 0, 1, 2 log at Error, Warning, Info with the bridge's file, procedure and line (empty for
// null, column 0); other severities are dropped.
void fbx_log_callback(void* host, i32 severity, const context::Log_Location* location, const char* message,
                      i64 length);
// The count moved at `position` (0 marks the stream failed). A negative size or position moves nothing,
// returns 0 and marks the stream failed; a size of 0 returns 0 and leaves the stream as it is.
i64 fbx_read_callback(void* host, void* buffer, i64 size, i64 position);
i64 fbx_write_callback(void* host, const void* data, i64 size, i64 position);
// The stream's size: 0 when it is failed or the size cannot be had (which marks it failed).
i64 fbx_size_callback(void* host);

// ---- FBX reader row ----------------------------------------------------------------------------

// Binary FBX by content: true exactly when the stream begins with the 21-byte signature. Text
// documents are read only by a request that names "FBX".
bool fbx_test(Context* ctx, qio::Stream* stream);
// The bridge's import of the stream with the request's flags unchanged (the option bits of
// context::FBX_Import_Option); the scene (a bridge-made FBX_Scene) or failure, whose reason the
// bridge logged.
Read_Result fbx_read(Context* ctx, qio::Stream* stream, u64 flags);
// Releases a scene fbx_read returned, through the bridge.
void fbx_free(Context* ctx, void* scene);
Reader fbx_reader_row();

// ---- Writer rows over a producer's scene ---------------------------------------------------------

// The writer rows "FBX" and "OBJ" share the producer's scene instead of copying it. The clone (copy
// flag, bit 0, set) adds 1 to `ref_count` and returns the same scene; without the flag it returns
// null and leaves the count alone. The free subtracts 1 and requires the count to be 0 afterwards
// (anything else fails the runtime assertion "ref_count = <count>"); nothing is freed. The free runs
// when the request lets go of its clone (the asset system does so right after the write, before the
// request completes; a request never written, at disposal) and writes the count, so the scene must
// outlive it: the producer keeps the scene until the request has completed.
void* fbx_scene_share(void* scene, u64 copy);
void fbx_scene_unshare(void* scene);
void* fbx_writer_clone(Context* ctx, void* scene, u64 copy);
void fbx_writer_free(Context* ctx, void* scene);
// The bridge's export of the scene to the stream; false for no scene (a clone made without the copy
// flag). The bridge logs the reason of a failure.
bool fbx_write(Context* ctx, qio::Stream* stream, void* scene, u64 options);
Writer fbx_writer_row();

// ---- OBJ ---------------------------------------------------------------------------------------

// The reader row "OBJ": chosen by name only.
bool obj_test(Context* ctx, qio::Stream* stream);  // never
// One FBX_Scene with one model and a mesh per group or object that has faces; false (and nothing
// kept) for malformed text. Nothing is logged.
Read_Result obj_read(Context* ctx, qio::Stream* stream, u64 flags);
void obj_free(Context* ctx, void* scene);
// The reader row.
Reader obj_reader_row();

// The writer row "OBJ": every mesh of every model of the scene as one OBJ text, formatted in a
// virtual arena (first block 1 MiB) released at the end of the call, then written at the stream's
// position. False for no scene, a failed stream (nothing written) or a text that could not grow
// (nothing written); a scene without meshes writes nothing and succeeds.
bool obj_write(Context* ctx, qio::Stream* stream, void* scene, u64 options);
void* obj_writer_clone(Context* ctx, void* scene, u64 copy);  // as fbx_writer_clone
void obj_writer_free(Context* ctx, void* scene);              // as fbx_writer_free
Writer obj_writer_row();

// A growing text from an allocator; `failed` stays set once an append could not get memory.
struct Obj_Text {
    core::Allocator allocator;
    char* data = nullptr;
    u64 size = 0;
    u64 capacity = 0;
    bool failed = false;
    std::string_view view() const { return {data, size}; }
};
void obj_text_free(Obj_Text* text);

// Lines written so far to one file, one count per kind of line, so that each part of a face corner
// refers to its own kind's lines. Start at zero for each file.
struct Obj_Offsets {
    u32 v = 0;
    u32 vt = 0;
    u32 vn = 0;
};

// Appends one mesh's vertex, texture-coordinate, normal and face lines (warnings go to the log) and
// advances the offsets. False when the text could not grow (the text is then not to be written).
bool obj_write_mesh(Obj_Text* text, Obj_Offsets* offsets, const FBX_Mesh& mesh);

// A float as the OBJ text writes it: "NaN", "+Inf", "-Inf", or a sign and the shortest round-trip
// digits in fixed notation ("+1.5", "-0", "+0.0000001"). `out` holds at least 386 bytes; returns the
// length.
usize obj_format_float(char* out, f32 value);

}  // namespace qam
