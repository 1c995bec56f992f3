#pragma once
// The "ABC" reader row: Alembic archives in the Ogawa container read into scene records (takes from
// the time samplings, cameras, polygon meshes).
#include "qam/abc/abc.h"
#include "qam/qam.h"

namespace qam::abc {

// True when the stream begins with "Ogawa" (read from position 0).
bool abc_test(Context* ctx, qio::Stream* stream);
// The whole stream loaded as an archive and converted into a new `FBX_Scene` from the calling
// context's allocator; false when the stream cannot be read or the archive does not load ("Failed to
// load Ogawa archive <error>" at error level).
Read_Result abc_read(Context* ctx, qio::Stream* stream, u64 flags);
// Releases a scene made by `abc_read` (nothing for null).
void abc_free(Context* ctx, void* scene);
// {"ABC", abc_test, abc_read, abc_free}.
Reader abc_reader_row();

// The parts of a read, for the tests and the row.
//
// The scene's animations, one per time sampling after the first, and the map from every time
// sampling to its animation (the first two share animation 0; an archive without time samplings maps
// "none" to 0). Throws std::bad_alloc when memory cannot be had.
void find_all_animations(FBX_Scene* scene, const Archive* archive, Animation_Map* map, core::Allocator allocator);
// The cameras of the archive, depth first; a camera without ".geom" is left out.
void find_all_cameras(FBX_Scene* scene, const Archive* archive, const Animation_Map& map, core::Allocator allocator);

}  // namespace qam::abc
