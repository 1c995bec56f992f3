#pragma once
// The records behind the object handles (each a slot of one of the context's pools, followed in the
// slot by the backend's block for that object) and the tagged unions that name objects and parts of
// them inside command records.
#include <atomic>
#include <optional>
#include <vector>

#include "core/types.h"
#include "qri/arena.h"
#include "qri/label.h"
#include "qri/promise.h"
#include "qri/types.h"

namespace qri {

struct Texture;
struct Target;
struct Heap;
struct Buffer;
struct Timer;
struct Program;
struct Recorder;
struct Replayer;

// ---- Resource: an object handle and its variant tag (16 bytes) -----------------------------------

enum class Resource_Tag : u64 {
    NONE = 0,
    TEXTURE = 1,
    TIMER = 2,
    TARGET = 3,
    HEAP = 4,
    PROGRAM = 5,
    RECORDER = 6,
    REPLAYER = 7,
};

struct Resource {
    void* handle = nullptr;
    Resource_Tag tag = Resource_Tag::NONE;

    static Resource of(Texture* t) { return {t, Resource_Tag::TEXTURE}; }
    static Resource of(Timer* t) { return {t, Resource_Tag::TIMER}; }
    static Resource of(Target* t) { return {t, Resource_Tag::TARGET}; }
    static Resource of(Heap* h) { return {h, Resource_Tag::HEAP}; }
    static Resource of(Program* p) { return {p, Resource_Tag::PROGRAM}; }
    static Resource of(Recorder* r) { return {r, Resource_Tag::RECORDER}; }
    static Resource of(Replayer* r) { return {r, Resource_Tag::REPLAYER}; }
};
static_assert(sizeof(Resource) == 16);

// ---- Resource_Region: part of one object (48 bytes: 40 bytes of variant data, tag at 40) ---------

enum class Region_Tag : u64 {
    NONE = 0,
    HEAP_REGION = 1,
    TEXTURE_REGION = 2,
    TEXTURE_SUBREGION = 3,
    HEAP_SUBREGION = 4,
    TARGET_REGION = 5,
};

struct Heap_Region {};  // the whole heap

struct Texture_Region {
    u64 level = 0;
};

struct Texture_Subregion {
    u64 level = 0;
    u32 offset[3] = {};
    u32 size[3] = {};
    TextureCM_Face face = TextureCM_Face::RIGHT;
};
static_assert(sizeof(Texture_Subregion) == 40);

struct Heap_Subregion {
    u64 offset = 0;
    u64 suboffset = 0;
    u64 length = 0;
};

struct Target_Region {
    u32 buffers[8] = {};  // draw-buffer indices
    i64 count = 0;
};
static_assert(sizeof(Target_Region) == 40);

struct Resource_Region {
    union {
        u8 raw[40];
        Texture_Region texture_region;
        Texture_Subregion texture_subregion;
        Heap_Subregion heap_subregion;
        Target_Region target_region;
    };
    Region_Tag tag;

    Resource_Region() : raw{}, tag(Region_Tag::NONE) {}
    static Resource_Region heap() {
        Resource_Region r;
        r.tag = Region_Tag::HEAP_REGION;
        return r;
    }
    static Resource_Region of(const Texture_Region& v) {
        Resource_Region r;
        r.texture_region = v;
        r.tag = Region_Tag::TEXTURE_REGION;
        return r;
    }
    static Resource_Region of(const Texture_Subregion& v) {
        Resource_Region r;
        r.texture_subregion = v;
        r.tag = Region_Tag::TEXTURE_SUBREGION;
        return r;
    }
    static Resource_Region of(const Heap_Subregion& v) {
        Resource_Region r;
        r.heap_subregion = v;
        r.tag = Region_Tag::HEAP_SUBREGION;
        return r;
    }
    static Resource_Region of(const Target_Region& v) {
        Resource_Region r;
        r.target_region = v;
        r.tag = Region_Tag::TARGET_REGION;
        return r;
    }
};
static_assert(sizeof(Resource_Region) == 48);
static_assert(offsetof(Resource_Region, tag) == 40);

// ---- Object records --------------------------------------------------------------------------------
// Creation, destruction and the operations on these objects belong to the textures, heaps, timers
// and staging modules; recording and frame execution read the fields below.

struct Texture_Level {
    u64 offset = 0;  // byte offset of the level inside the texture's packed image
    u64 size = 0;    // bytes of the level
    u32 extent[3] = {};
};

constexpr i64 MAX_TEXTURE_LEVELS = 15;

struct Texture {
    Label_Private* label = nullptr;
    u64 handle = 0;  // the backend's name for the GPU object, written by the backend
    Source_Code_Location location;
    Context* ctx = nullptr;
    // Set by the backend when the GPU refused the texture's storage (out of memory): the texture holds
    // nothing, its `handle` stays 0, and the backend passes over every command that reads or writes it.
    bool storage_failed = false;
    u32 extent[3] = {};
    Texture_Format format = Texture_Format::RGBA_UNORM8;
    Texture_Usage usage = Texture_Usage::ATTACHMENT;
    Texture_Kind kind = Texture_Kind::TEXTURE_2D;
    Texture_Level levels[MAX_TEXTURE_LEVELS];
    i64 level_count = 0;
    u64 total_bytes = 0;
    // Changes whenever the texture is made and whenever a command that can change its content is
    // recorded (texture_write_serial, qri/texture.h); read and written through atomic references.
    u64 write_serial = 0;
};

struct Target_Attachment {
    Texture* texture = nullptr;
    i64 level = 0;
    std::optional<i64> layer;
};

struct Target {
    Label_Private* label = nullptr;
    u64 handle = 0;
    Source_Code_Location location;
    Context* ctx = nullptr;
    u32 size[2] = {};
    Target_Attachment colors[8];  // entry i bound as COLORi
    i64 color_count = 0;
    Texture* depth = nullptr;
    Texture* stencil = nullptr;
};

struct Heap {
    Label_Private* label = nullptr;
    u64 handle = 0;
    Source_Code_Location location;
    Context* ctx = nullptr;
    u8 flags = 0;  // 1 long-lived geometry, 2 dedicated, 4 host-resident
    u64 size = 0;
    Arena arena;
    Heap* successor = nullptr;  // the larger heap that took over after a growth
    // Storage of the command buffer that ends with the copies into `successor`. Buffers placed in this
    // heap move on to the successor once that command buffer has been submitted (then null again).
    const u8* replaced_in = nullptr;
};

struct Buffer {
    Context* ctx = nullptr;
    Heap* heap = nullptr;
    u64 offset = 0;          // in the heap
    u64 size = 0;            // requested size rounded up to a multiple of 256
    u64 requested_size = 0;  // what transfers of the buffer move
};

struct Timer_Sample {
    f64 time = 0;      // seconds of the performance counter
    f64 duration = 0;  // milliseconds
    u64 issue = 0;     // the timer's `issues` count of the frame whose queries gave this sample (0: unknown)
};

struct Timer {
    Label_Private* label = nullptr;
    u64 handle = 0;
    Source_Code_Location location;
    Context* ctx = nullptr;
    std::vector<Timer_Sample> history;
    std::vector<Timer_Sample> sorted_history;
    u8 started = 0;  // 1 from a profile begin until the matching profile end
    f64 average = 0;
    f64 smoothing = 0;
    // What the replay of the timer's begin and end took on the CPU, in the newest frame that issued them
    // (milliseconds), and how many such frames there were. A driver that runs work on the CPU as it is
    // issued spends the work's whole time between the two; a GPU's driver only queues it there, and its
    // time comes from the queries, four frames later, as a sample whose `issue` names the frame.
    f64 issue_ms = 0;
    u64 issues = 0;
};

// One chunk of CPU staging memory.
struct Staging_Node {
    Arena arena;
    Staging_Node* next = nullptr;
    Staging_Node* prev = nullptr;
    u8* data = nullptr;
    i64 data_len = 0;
};

struct Staging_Heap {
    Staging_Node* head = nullptr;
    Staging_Node* tail = nullptr;
    f64 avg = 0;
    f64 ema = 0;
};

struct Transfer {
    Promise promise = nullptr;  // of the last upload or download recorded with it
    Context* ctx = nullptr;
    Staging_Node* node = nullptr;
    u64 offset = 0;              // of its bytes in the chunk
    std::atomic<u64> size = 0;  // 0 once the staging bytes were released
};

using Recorder_Callback = void (*)(void* user_data, void* memory, u64 size);
using Replayer_Callback = bool (*)(void* user_data, void* memory, u64 size, bool filled_once);

struct Recorder {
    u64 size = 0;  // bytes of one captured image
    Context* ctx = nullptr;
    Resource resource;
    u64 unused = 0;
    Recorder_Callback callback = nullptr;
    void* user_data = nullptr;
};

struct Replayer {
    u64 size = 0;
    Context* ctx = nullptr;
    Resource resource;
    u64 unused = 0;
    Replayer_Callback callback = nullptr;
    void* user_data = nullptr;
};

// The upload belt: a GPU-visible ring split into three per-frame thirds.
struct Belt {
    u64 length = 0;
    u64 frame = 0;
    u64 offset = 0;
    Heap* heap = nullptr;
    Buffer* buffer = nullptr;
    void* memory = nullptr;  // where the backend maps the belt for writing
};

}  // namespace qri
