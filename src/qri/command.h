#pragma once
// Command buffers and command records: the byte format shared by every recorder and every backend.
// A record is a 56-byte header {kind, size, caller location} followed by the payload of its kind;
// records lie back to back from byte 0 of a buffer up to its offset. All records live in one
// process, so pointers inside them are plain object handles.
#include <cstddef>
#include <source_location>
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "qri/promise.h"
#include "qri/resource.h"
#include "qri/types.h"

namespace qri {

enum class Command_Kind : u8 {
    INITIALIZE = 0,
    DESTROY = 1,
    UPLOAD = 2,
    DOWNLOAD = 3,
    DEBUG = 4,
    PROFILE = 5,
    CAPTURE = 6,
    DISPATCH = 7,
    DISPATCH_INDIRECT = 8,
    DRAW = 9,
    DRAW_INDIRECT = 10,
    BLIT = 11,
    CLEAR = 12,
    RECORD = 13,
    REPLAY = 14,
    BELT = 15,
    GENERATE_MIPMAPS = 16,
};
constexpr int COMMAND_KIND_COUNT = 17;

// Display names by kind, as the debug backend prints them ("Caputre" for CAPTURE).
extern const std::string_view command_kind_name[COMMAND_KIND_COUNT];

struct Command_Header {
    Command_Kind kind;
    u8 unused[7];
    i64 size;  // of the whole record, header included
    Source_Code_Location location;
};
static_assert(sizeof(Command_Header) == 56);
static_assert(offsetof(Command_Header, size) == 8);
static_assert(offsetof(Command_Header, location) == 16);

// ---- Shared payload pieces -------------------------------------------------------------------------

enum class Clear_Value_Tag : u8 {
    NONE = 0,
    r_unorm8,
    r_unorm16,
    f16,
    f32,
    i8,
    i16,
    i32,
    u8,
    u16,
    u32,
    rg_unorm8,
    rg_unorm16,
    f16x2,
    f32x2,
    i8x2,
    i16x2,
    i32x2,
    u8x2,
    u16x2,
    u32x2,
    rgb_unorm8,
    rgb_unorm16,
    f16x3,
    f32x3,
    i8x3,
    i16x3,
    i32x3,
    u8x3,
    u16x3,
    u32x3,
    rgba_unorm8,
    rgba_unorm16,
    f16x4,
    f32x4,
    i8x4,
    i16x4,
    i32x4,
    u8x4,
    u16x4,
    u32x4,
    srgba,
};

// A clear value in its own variant's layout: 16 bytes of value, the tag at byte 16.
struct Clear_Value {
    union {
        u8 bytes[16];
        u16 u16s[8];
        u32 u32s[4];
        i32 i32s[4];
        f32 f32s[4];
    };
    Clear_Value_Tag tag;
    u8 unused[3];
};
static_assert(sizeof(Clear_Value) == 20);
static_assert(offsetof(Clear_Value, tag) == 16);

struct Command_Clear_Target_Data {
    f32 colors[8][4];  // one RGBA colour per colour attachment
    f32 depth;
    i16 stencil;
    u8 unused[2];
    Target_Attachments clears;
};
static_assert(sizeof(Command_Clear_Target_Data) == 140);

enum class Clear_Data_Tag : u32 { NONE = 0, VALUE = 1, TARGET = 2 };

struct Command_Clear_Data {
    union {
        u8 raw[140];
        Clear_Value value;
        Command_Clear_Target_Data target;
    };
    Clear_Data_Tag tag;
};
static_assert(sizeof(Command_Clear_Data) == 144);
static_assert(offsetof(Command_Clear_Data, tag) == 140);

struct Command_Blit_Target_Data {
    Target_Attachments attachments;
};

struct Command_Blit_Data {
    Command_Blit_Target_Data target;
    u32 tag;  // 1 = target data, 0 = none
};
static_assert(sizeof(Command_Blit_Data) == 8);

// ---- Draw state, vertex input and binding descriptors ---------------------------------------------

struct Scissor_State {
    i32 x, y, width, height;
    bool enabled;
};

// Nine 8-bit fields per draw buffer.
struct Blend_State {
    u8 color_write_mask;  // bit 0 red, 1 green, 2 blue, 3 alpha
    u8 color_src;
    u8 color_dst;
    u8 color_equation;
    u8 alpha_src;
    u8 alpha_dst;
    u8 alpha_equation;
    bool enabled;
    bool srgb;  // values written to the draw buffer are converted to sRGB
};
static_assert(sizeof(Blend_State) == 9);

struct Depth_State {
    bool test;
    bool write;
    u8 compare;
    f32 range_near;
    f32 range_far;
};

enum class Cull_Face_Type : u8 { FRONT = 0, BACK = 1 };

struct Cull_State {
    u8 front_face;  // 0 clockwise, 1 counter-clockwise
    Cull_Face_Type cull_face;
    bool enabled;
};

struct Stencil_Face {
    u16 write_mask;
    u8 compare;
    u16 reference;
    u16 read_mask;
    u8 fail_op;
    u8 depth_fail_op;
    u8 pass_op;
};
static_assert(sizeof(Stencil_Face) == 12);

struct Stencil_State {
    Stencil_Face front;
    Stencil_Face back;
    bool enabled;
};

struct Viewport {
    f32 x, y, width, height;
};

struct Draw_State {
    Scissor_State scissor;
    Blend_State blend[8];
    Depth_State depth;
    Cull_State cull;
    Stencil_State stencil;
    Viewport viewports[8];
};
static_assert(sizeof(Draw_State) == 264);
static_assert(offsetof(Draw_State, blend) == 20);
static_assert(offsetof(Draw_State, viewports) == 136);

// OpenGL's initial values; callers start from it and change what they need.
extern const Draw_State default_draw_state;

enum class Vertex_Attribute_Kind : u8 { FLOAT = 0, VEC2 = 1, VEC3 = 2, VEC4 = 3 };

struct Vertex_Attribute {
    Vertex_Attribute_Kind kind;
    u8 unused[7];
    u64 offset;  // within the element
};
static_assert(sizeof(Vertex_Attribute) == 16);

struct Vertex_Binding {
    Buffer* buffer;  // nil: the binding is not used
    u64 offset;      // added to the buffer's own offset in its heap
    Vertex_Attribute attributes[8];
    i64 attribute_count;
    u32 stride;
    u8 unused[4];
};
static_assert(sizeof(Vertex_Binding) == 160);
static_assert(offsetof(Vertex_Binding, attribute_count) == 144);

enum class Index_Kind : u8 { U16 = 0, U32 = 1 };

struct Vertex_Input {
    Vertex_Binding per_vertex;
    Vertex_Binding per_instance;
    Buffer* index_buffer;  // nil for a non-indexed draw
    Index_Kind index_kind;
    u8 unused[7];
};
static_assert(sizeof(Vertex_Input) == 336);
static_assert(offsetof(Vertex_Input, index_buffer) == 320);

struct Buffer_Descriptor {
    Buffer* buffer;
    Value_Access access;
    u8 unused[6];
    u64 offset;  // the bound range relative to the buffer's start
    u64 length;
};
static_assert(sizeof(Buffer_Descriptor) == 32);

struct Image_Descriptor {
    Texture* texture;
    u64 level;
    Value_Access access;
    u8 unused[6];
};
static_assert(sizeof(Image_Descriptor) == 24);

// Keyed on all 88 bytes by the backend, so bytes that carry no field stay zero.
struct Sampler_State {
    u64 min_filter;  // 0 nearest, 1 linear
    u64 mag_filter;
    u64 mip_filter;  // 0 none, 1 nearest level, 2 linear between levels
    u64 wrap_s;      // 0 repeat, 1 mirrored repeat, 2 clamp to edge, 3 clamp to border
    u64 wrap_t;
    u64 wrap_r;
    // 0: the whole texture; L > 0: a 2D texture's level L alone, seen as the texture's only level (a
    // view of that level), so that gathers, which read a texture's base level, read level L. Not part
    // of the sampler: the backend binds the view and keys its sampler on the other fields.
    u8 level;
    u8 unused0[7];
    f32 min_lod;
    f32 max_lod;
    f32 border_color[4];
    bool linear;  // sample through an sRGB view
    u8 unused1[7];
};
static_assert(sizeof(Sampler_State) == 88);

struct Texture_Descriptor {
    Texture* texture;
    Sampler_State sampler;
};
static_assert(sizeof(Texture_Descriptor) == 96);
static_assert(offsetof(Texture_Descriptor, sampler) + offsetof(Sampler_State, linear) == 88);

constexpr i64 MAX_DESCRIPTORS = 16;
constexpr i64 MAX_DRAW_BUFFERS = 8;

// ---- Payloads (offsets from the start of the payload, record byte 56) -----------------------------

struct Command_Initialize {
    Resource resource;
    Promise promise;  // resolved by the backend when the object is ready; nil when none is wanted
    u8 reserved[8];
};
static_assert(sizeof(Command_Initialize) == 32);

struct Command_Destroy {
    Resource resource;
};
static_assert(sizeof(Command_Destroy) == 16);

// UPLOAD and DOWNLOAD.
struct Command_Transfer {
    Transfer* transfer;  // its first field is the transfer's promise
    Resource resource;
    Resource_Region region;
    u8 reserved[8];
};
static_assert(sizeof(Command_Transfer) == 80);
static_assert(offsetof(Command_Transfer, region) == 24);

struct Command_Debug {
    i32 id;  // non-zero opens a group, zero closes the innermost one
    u8 unused[4];
    Text_Ref name;
    u8 reserved[8];
};
static_assert(sizeof(Command_Debug) == 32);

struct Command_Profile {
    i32 op;  // 1 starts the timer, 0 stops it
    u8 unused[4];
    Timer* timer;
    u8 reserved[48];
};
static_assert(sizeof(Command_Profile) == 64);

struct Command_Capture {
    bool begin;
    u8 unused[7];
};

struct Command_Dispatch {
    Program* program;
    u64 register_mask[2];  // registers 0..63, then 64..127, whose values follow in the tail
    Buffer_Descriptor buffers[MAX_DESCRIPTORS];
    i64 buffer_count;
    Image_Descriptor images[MAX_DESCRIPTORS];
    i64 image_count;
    Texture_Descriptor textures[MAX_DESCRIPTORS];
    i64 texture_count;
    u32 groups[3];
    u8 unused[4];
};
static_assert(sizeof(Command_Dispatch) == 2496);
static_assert(offsetof(Command_Dispatch, buffer_count) == 536);
static_assert(offsetof(Command_Dispatch, images) == 544);
static_assert(offsetof(Command_Dispatch, image_count) == 928);
static_assert(offsetof(Command_Dispatch, textures) == 936);
static_assert(offsetof(Command_Dispatch, texture_count) == 2472);
static_assert(offsetof(Command_Dispatch, groups) == 2480);

struct Command_Dispatch_Indirect {
    Program* program;
    u64 register_mask[2];
    Buffer_Descriptor buffers[MAX_DESCRIPTORS];
    i64 buffer_count;
    Image_Descriptor images[MAX_DESCRIPTORS];
    i64 image_count;
    Texture_Descriptor textures[MAX_DESCRIPTORS];
    i64 texture_count;
    Buffer* indirect_buffer;
    u64 indirect_offset;
};
static_assert(sizeof(Command_Dispatch_Indirect) == 2496);
static_assert(offsetof(Command_Dispatch_Indirect, indirect_buffer) == 2480);

enum class Topology : u8 { TRIANGLES = 0, TRIANGLE_STRIP = 1, LINES = 2, POINTS = 3 };

struct Command_Draw {
    Draw_State state;
    Program* program;
    u64 register_mask[2];
    Target* target;
    Vertex_Input vertex_input;
    Topology topology;
    u8 unused0[7];
    u32 draw_buffers[MAX_DRAW_BUFFERS];
    i64 draw_buffer_count;
    Buffer_Descriptor buffers[MAX_DESCRIPTORS];
    i64 buffer_count;
    Image_Descriptor images[MAX_DESCRIPTORS];
    i64 image_count;
    Texture_Descriptor textures[MAX_DESCRIPTORS];
    i64 texture_count;
    u32 count;
    u32 first;
    u32 instances;
    u32 base_vertex;
    u32 base_instance;
    u8 unused1[12];
};
static_assert(sizeof(Command_Draw) == 3168);
static_assert(offsetof(Command_Draw, program) == 264);
static_assert(offsetof(Command_Draw, register_mask) == 272);
static_assert(offsetof(Command_Draw, target) == 288);
static_assert(offsetof(Command_Draw, vertex_input) == 296);
static_assert(offsetof(Command_Draw, topology) == 632);
static_assert(offsetof(Command_Draw, draw_buffers) == 640);
static_assert(offsetof(Command_Draw, draw_buffer_count) == 672);
static_assert(offsetof(Command_Draw, buffers) == 680);
static_assert(offsetof(Command_Draw, buffer_count) == 1192);
static_assert(offsetof(Command_Draw, images) == 1200);
static_assert(offsetof(Command_Draw, image_count) == 1584);
static_assert(offsetof(Command_Draw, textures) == 1592);
static_assert(offsetof(Command_Draw, texture_count) == 3128);
static_assert(offsetof(Command_Draw, count) == 3136);
static_assert(offsetof(Command_Draw, base_instance) == 3152);

struct Command_Draw_Indirect {
    Draw_State state;
    Program* program;
    u64 register_mask[2];
    Target* target;
    Vertex_Input vertex_input;
    Topology topology;
    u8 unused0[7];
    u32 draw_buffers[MAX_DRAW_BUFFERS];
    i64 draw_buffer_count;
    Buffer_Descriptor buffers[MAX_DESCRIPTORS];
    i64 buffer_count;
    Image_Descriptor images[MAX_DESCRIPTORS];
    i64 image_count;
    Texture_Descriptor textures[MAX_DESCRIPTORS];
    i64 texture_count;
    Buffer* indirect_buffer;
    u64 indirect_offset;
};
static_assert(sizeof(Command_Draw_Indirect) == 3152);
static_assert(offsetof(Command_Draw_Indirect, indirect_buffer) == 3136);

struct Command_Blit {
    Resource src;
    Resource dst;
    Resource_Region src_region;
    Resource_Region dst_region;
    Command_Blit_Data data;
    u8 reserved[8];
};
static_assert(sizeof(Command_Blit) == 144);
static_assert(offsetof(Command_Blit, data) == 128);

struct Command_Clear {
    Resource resource;
    Resource_Region region;
    Command_Clear_Data data;
};
static_assert(sizeof(Command_Clear) == 208);
static_assert(offsetof(Command_Clear, data) == 64);

struct Command_Record {
    Recorder* recorder;
};

struct Command_Replay {
    Replayer* replayer;
};

struct Command_Belt {
    bool wait;
    u8 unused[7];
    u64 offset;
    u64 length;
    u8 flags[8];
};
static_assert(sizeof(Command_Belt) == 32);

struct Command_Generate_Mipmaps {
    Texture* texture;
};

// Size of a record of the kind without a register tail; DISPATCH, DISPATCH_INDIRECT, DRAW and
// DRAW_INDIRECT records add a tail rounded up to a multiple of 16. The kinds nothing records
// (CAPTURE, RECORD, REPLAY, BELT, GENERATE_MIPMAPS) have a payload of their fields rounded to 8.
constexpr i64 record_size(Command_Kind kind) {
    constexpr i64 sizes[COMMAND_KIND_COUNT] = {
        sizeof(Command_Initialize), sizeof(Command_Destroy),  sizeof(Command_Transfer),
        sizeof(Command_Transfer),   sizeof(Command_Debug),    sizeof(Command_Profile),
        sizeof(Command_Capture),    sizeof(Command_Dispatch), sizeof(Command_Dispatch_Indirect),
        sizeof(Command_Draw),       sizeof(Command_Draw_Indirect), sizeof(Command_Blit),
        sizeof(Command_Clear),      sizeof(Command_Record),   sizeof(Command_Replay),
        sizeof(Command_Belt),       sizeof(Command_Generate_Mipmaps),
    };
    return (i64)sizeof(Command_Header) + sizes[static_cast<u8>(kind)];
}
static_assert(record_size(Command_Kind::INITIALIZE) == 88);
static_assert(record_size(Command_Kind::DESTROY) == 72);
static_assert(record_size(Command_Kind::UPLOAD) == 136);
static_assert(record_size(Command_Kind::DOWNLOAD) == 136);
static_assert(record_size(Command_Kind::DEBUG) == 88);
static_assert(record_size(Command_Kind::PROFILE) == 120);
static_assert(record_size(Command_Kind::DISPATCH) == 2552);
static_assert(record_size(Command_Kind::DISPATCH_INDIRECT) == 2552);
static_assert(record_size(Command_Kind::DRAW) == 3224);
static_assert(record_size(Command_Kind::DRAW_INDIRECT) == 3208);
static_assert(record_size(Command_Kind::BLIT) == 200);
static_assert(record_size(Command_Kind::CLEAR) == 264);

// ---- Command buffers -------------------------------------------------------------------------------

constexpr i64 COMMAND_BUFFER_SIZE = 33554432;  // 32 MiB

struct Command_Buffer {
    u8* data = nullptr;  // 16-byte aligned
    i64 data_len = 0;
    u64 offset = 0;  // bytes used; the next record starts here
    core::Allocator allocator;  // what the storage came from
};

// Gives the buffer 32 MiB from the calling context's allocator; false when that fails.
bool command_buffer_init(Command_Buffer* buffer);
void command_buffer_fini(Command_Buffer* buffer);

// Appends one buffer to the context's list. When its storage cannot be allocated the element stays in
// the list without storage (every later reservation then fails) and the result is false.
bool push_command_buffer(Context* ctx);

// Reserves a record of `kind` in the context's last command buffer, with `tail` bytes of register
// values after the fixed payload (rounded up to a multiple of 16). Writes the header and clears the
// fixed payload; returns the payload, or nil when the record does not fit. Caller holds the mutex.
void* reserve_command(Context* ctx, Command_Kind kind, i64 tail, const std::source_location& loc);

template <class T>
T* reserve(Context* ctx, Command_Kind kind, const std::source_location& loc, i64 tail = 0) {
    return static_cast<T*>(reserve_command(ctx, kind, tail, loc));
}

inline void* command_payload(Command_Header* header) { return reinterpret_cast<u8*>(header) + sizeof(Command_Header); }
template <class T>
T* payload_as(Command_Header* header) {
    return static_cast<T*>(command_payload(header));
}

// Visits the records of a buffer in recording order: the first at byte 0, each next one `size`
// bytes further, while its start lies before the buffer's offset.
template <class F>
void walk_commands(const Command_Buffer& buffer, F&& visit) {
    u64 at = 0;
    while (at < buffer.offset) {
        auto* header = reinterpret_cast<Command_Header*>(buffer.data + at);
        visit(header);
        if (header->size <= 0) break;  // a damaged record would otherwise loop for ever
        at += (u64)header->size;
    }
}

}  // namespace qri
