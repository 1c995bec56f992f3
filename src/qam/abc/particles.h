#pragma once
// One frame of a particle cache written as an Alembic archive: the "ABC" writer row of the asset
// system. The archive holds one points object (positions, velocities, ids, bounds and up to four
// per-particle attributes, one sample each) under an unnamed root, with metadata naming the
// application and one time sampling for the frame.
//
// A `Particle_Data` owns its memory through its arena and is shared by reference counting: a write
// request takes a reference with `particles_clone` and drops it with `particles_free`; the free that
// brings the count to 0 destroys the arena, and with it the arrays and every allocation of past
// writes. The record's own storage stays its producer's (it must not lie inside the arena, whose
// lock the last free still holds while releasing the blocks).
#include <atomic>
#include <span>
#include <string_view>

#include "core/virtual_arena.h"
#include "qam/abc/abc.h"
#include "qam/qam.h"

namespace qam::abc {

// Three 32-bit floats per particle, as the file stores them.
struct Particle_Vector {
    f32 x = 0, y = 0, z = 0;
};
static_assert(sizeof(Particle_Vector) == 12);

struct Particle_Data {
    core::Virtual_Arena arena;  // owns every allocation of the record and of its writes
    // The allocator of every allocation `write_particles` makes; the producer normally sets the
    // allocator over `arena`, so that a write's memory stays inside the record.
    core::Allocator allocator;
    std::atomic<i64> ref_count{1};  // the number of holders; a new record has its producer
    f64 fps = 0;                    // frames per second of the cache
    f64 start_time = 0;             // time of the frame, in seconds
    std::string_view name;          // of the points object
    f64 bounds[6] = {};             // minimum x, y, z, then maximum x, y, z; written unchanged
    // One entry per particle; the counts are independent of each other and nothing checks that they
    // agree. An empty attribute array is left out of the archive.
    std::span<const Particle_Vector> positions;
    std::span<const Particle_Vector> velocities;
    std::span<const u64> ids;
    std::span<const Particle_Vector> texture;
    std::span<const f32> density;
    std::span<const f32> age;
    std::span<const f32> size;
};

// Archive-wide constants of a written particle archive.
inline constexpr char OGAWA_MAGIC[5] = {'O', 'g', 'a', 'w', 'a'};
inline constexpr u64 OGAWA_FROZEN_OFFSET = 5;
inline constexpr u8 OGAWA_FROZEN_WRITING = 0x00;
inline constexpr u8 OGAWA_FROZEN_DONE = 0xFF;
inline constexpr i32 ABC_FILE_VERSION = 0;
inline constexpr i32 ABC_LIBRARY_VERSION = 10716;  // 1.7.16

// The state of one particle write: the Ogawa writer (its output record is the sink, its scratch the
// header buffer, its pending fields the open data block) and the archive's top level.
struct Archive_Writer {
    Ogawa_Writer ogawa;
    u64 top_group = 0;  // position of the archive's top group
    f64 fps = 0;
    f64 inverse_fps = 0;
};

// The writer row's write procedure: the whole archive into `stream`, true when all of it was
// written. The context and the flags word are not consulted. A record whose `fps` is not a finite
// positive number with a finite 1 / fps below the acyclic marker is refused before anything is
// written. Every allocation comes from the record's `allocator`, installed as the calling thread's
// allocator for the duration.
bool write_particles(Context* ctx, qio::Stream* stream, void* data, u64 flags);
// The same through a given sink: its two procedures receive every write (the tests' way to refuse
// chosen writes). `sink.stream` is the output stream.
bool write_particles_to(const Ogawa_Output& sink, Particle_Data* data);

// The writer row's clone: one more holder; returns the same record. Neither context nor flags are
// consulted.
void* particles_clone(Context* ctx, void* data, u64 flags);
// The writer row's free: one holder fewer; the call that brings the count to 0 destroys the arena.
void particles_free(Context* ctx, void* data);
// `particles_free` itself: true for the one call that destroyed the arena.
bool particles_release(Particle_Data* data);

// The "ABC" writer row.
std::span<const Writer> abc_writer_rows();

}  // namespace qam::abc
