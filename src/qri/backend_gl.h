#pragma once
// The OpenGL 4.5 backend "qri-gl": its state record, the GL entry-point table through which every GL
// call goes, the backend's block inside each object slot, the records of work in flight (program
// builds, texture read-backs, timer queries), and the procedures of start-up, frame begin and program
// creation. Internal to the render interface; other packages reach the backend through
// `find_backend("qri-gl")`.
//
// Only the files of the backend and their tests include this header: it pulls in the GL declarations.
#include <epoxy/gl.h>

#include <array>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qri/backend.h"
#include "qri/command.h"
#include "qri/device.h"
#include "qri/file.h"
#include "qri/program.h"
#include "qri/resource.h"
#include "qts/sync.h"

struct SDL_Window;

namespace qio {
struct Context;
struct Mount;
struct Ent;
}  // namespace qio
namespace qse {
struct Reader;
}

namespace qri {

// ---- GL entry points -----------------------------------------------------------------------------

// Required entry points: init fails when one of them cannot be found.
#define QRI_GL_REQUIRED_FUNCTIONS(X)                                                                  \
    X(GetIntegerv, PFNGLGETINTEGERVPROC)                                                              \
    X(GetError, PFNGLGETERRORPROC)                                                                    \
    X(GetString, PFNGLGETSTRINGPROC)                                                                  \
    X(GetStringi, PFNGLGETSTRINGIPROC)                                                                \
    X(PixelStorei, PFNGLPIXELSTOREIPROC)                                                              \
    X(Hint, PFNGLHINTPROC)                                                                            \
    X(ViewportIndexedf, PFNGLVIEWPORTINDEXEDFPROC)                                                    \
    X(ViewportArrayv, PFNGLVIEWPORTARRAYVPROC)                                                        \
    X(Scissor, PFNGLSCISSORPROC)                                                                      \
    X(Enable, PFNGLENABLEPROC)                                                                        \
    X(Enablei, PFNGLENABLEIPROC)                                                                      \
    X(Disable, PFNGLDISABLEPROC)                                                                      \
    X(Disablei, PFNGLDISABLEIPROC)                                                                    \
    X(ColorMaski, PFNGLCOLORMASKIPROC)                                                                \
    X(BlendFuncSeparatei, PFNGLBLENDFUNCSEPARATEIPROC)                                                \
    X(BlendEquationSeparatei, PFNGLBLENDEQUATIONSEPARATEIPROC)                                        \
    X(DepthMask, PFNGLDEPTHMASKPROC)                                                                  \
    X(DepthFunc, PFNGLDEPTHFUNCPROC)                                                                  \
    X(DepthRangef, PFNGLDEPTHRANGEFPROC)                                                              \
    X(FrontFace, PFNGLFRONTFACEPROC)                                                                  \
    X(CullFace, PFNGLCULLFACEPROC)                                                                    \
    X(StencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC)                                              \
    X(StencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC)                                                  \
    X(StencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC)                                              \
    X(CreateTextures, PFNGLCREATETEXTURESPROC)                                                        \
    X(DeleteTextures, PFNGLDELETETEXTURESPROC)                                                        \
    X(GenTextures, PFNGLGENTEXTURESPROC)                                                              \
    X(TextureView, PFNGLTEXTUREVIEWPROC)                                                              \
    X(TextureStorage1D, PFNGLTEXTURESTORAGE1DPROC)                                                    \
    X(TextureStorage2D, PFNGLTEXTURESTORAGE2DPROC)                                                    \
    X(TextureStorage3D, PFNGLTEXTURESTORAGE3DPROC)                                                    \
    X(TextureSubImage1D, PFNGLTEXTURESUBIMAGE1DPROC)                                                  \
    X(TextureSubImage2D, PFNGLTEXTURESUBIMAGE2DPROC)                                                  \
    X(TextureSubImage3D, PFNGLTEXTURESUBIMAGE3DPROC)                                                  \
    X(TextureParameteri, PFNGLTEXTUREPARAMETERIPROC)                                                  \
    X(BindTextures, PFNGLBINDTEXTURESPROC)                                                            \
    X(BindTextureUnit, PFNGLBINDTEXTUREUNITPROC)                                                      \
    X(BindImageTexture, PFNGLBINDIMAGETEXTUREPROC)                                                    \
    X(ClearTexImage, PFNGLCLEARTEXIMAGEPROC)                                                          \
    X(ClearTexSubImage, PFNGLCLEARTEXSUBIMAGEPROC)                                                    \
    X(GetTextureImage, PFNGLGETTEXTUREIMAGEPROC)                                                      \
    X(GetTextureSubImage, PFNGLGETTEXTURESUBIMAGEPROC)                                                \
    X(GenerateTextureMipmap, PFNGLGENERATETEXTUREMIPMAPPROC)                                          \
    X(CopyImageSubData, PFNGLCOPYIMAGESUBDATAPROC)                                                    \
    X(CreateBuffers, PFNGLCREATEBUFFERSPROC)                                                          \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                          \
    X(NamedBufferStorage, PFNGLNAMEDBUFFERSTORAGEPROC)                                                \
    X(NamedBufferSubData, PFNGLNAMEDBUFFERSUBDATAPROC)                                                \
    X(BindBuffer, PFNGLBINDBUFFERPROC)                                                                \
    X(BindBufferRange, PFNGLBINDBUFFERRANGEPROC)                                                      \
    X(ClearNamedBufferData, PFNGLCLEARNAMEDBUFFERDATAPROC)                                            \
    X(ClearNamedBufferSubData, PFNGLCLEARNAMEDBUFFERSUBDATAPROC)                                      \
    X(GetNamedBufferSubData, PFNGLGETNAMEDBUFFERSUBDATAPROC)                                          \
    X(MapNamedBuffer, PFNGLMAPNAMEDBUFFERPROC)                                                        \
    X(MapNamedBufferRange, PFNGLMAPNAMEDBUFFERRANGEPROC)                                              \
    X(UnmapNamedBuffer, PFNGLUNMAPNAMEDBUFFERPROC)                                                    \
    X(CopyNamedBufferSubData, PFNGLCOPYNAMEDBUFFERSUBDATAPROC)                                        \
    X(CreateFramebuffers, PFNGLCREATEFRAMEBUFFERSPROC)                                                \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                                \
    X(NamedFramebufferTexture, PFNGLNAMEDFRAMEBUFFERTEXTUREPROC)                                      \
    X(NamedFramebufferTextureLayer, PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC)                            \
    X(NamedFramebufferDrawBuffer, PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC)                                \
    X(NamedFramebufferDrawBuffers, PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC)                              \
    X(NamedFramebufferReadBuffer, PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC)                                \
    X(ClearNamedFramebufferfv, PFNGLCLEARNAMEDFRAMEBUFFERFVPROC)                                      \
    X(ClearColor, PFNGLCLEARCOLORPROC)                                                                \
    X(Clear, PFNGLCLEARPROC)                                                                          \
    X(ClearNamedFramebufferiv, PFNGLCLEARNAMEDFRAMEBUFFERIVPROC)                                      \
    X(ClearNamedFramebufferfi, PFNGLCLEARNAMEDFRAMEBUFFERFIPROC)                                      \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                      \
    X(ReadPixels, PFNGLREADPIXELSPROC)                                                                \
    X(BlitNamedFramebuffer, PFNGLBLITNAMEDFRAMEBUFFERPROC)                                            \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                                            \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                                  \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                                          \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                                                          \
    X(LinkProgram, PFNGLLINKPROGRAMPROC)                                                              \
    X(AttachShader, PFNGLATTACHSHADERPROC)                                                            \
    X(DetachShader, PFNGLDETACHSHADERPROC)                                                            \
    X(UseProgram, PFNGLUSEPROGRAMPROC)                                                                \
    X(GetShaderiv, PFNGLGETSHADERIVPROC)                                                              \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                                    \
    X(CreateShader, PFNGLCREATESHADERPROC)                                                            \
    X(DeleteShader, PFNGLDELETESHADERPROC)                                                            \
    X(ShaderSource, PFNGLSHADERSOURCEPROC)                                                            \
    X(CompileShader, PFNGLCOMPILESHADERPROC)                                                          \
    X(ProgramUniform1fv, PFNGLPROGRAMUNIFORM1FVPROC)                                                  \
    X(ProgramUniform2fv, PFNGLPROGRAMUNIFORM2FVPROC)                                                  \
    X(ProgramUniform3fv, PFNGLPROGRAMUNIFORM3FVPROC)                                                  \
    X(ProgramUniform4fv, PFNGLPROGRAMUNIFORM4FVPROC)                                                  \
    X(ProgramUniform1iv, PFNGLPROGRAMUNIFORM1IVPROC)                                                  \
    X(ProgramUniform2iv, PFNGLPROGRAMUNIFORM2IVPROC)                                                  \
    X(ProgramUniform3iv, PFNGLPROGRAMUNIFORM3IVPROC)                                                  \
    X(ProgramUniform4iv, PFNGLPROGRAMUNIFORM4IVPROC)                                                  \
    X(ProgramUniform1uiv, PFNGLPROGRAMUNIFORM1UIVPROC)                                                \
    X(ProgramUniform2uiv, PFNGLPROGRAMUNIFORM2UIVPROC)                                                \
    X(ProgramUniform3uiv, PFNGLPROGRAMUNIFORM3UIVPROC)                                                \
    X(ProgramUniform4uiv, PFNGLPROGRAMUNIFORM4UIVPROC)                                                \
    X(ProgramUniformMatrix2fv, PFNGLPROGRAMUNIFORMMATRIX2FVPROC)                                      \
    X(ProgramUniformMatrix3fv, PFNGLPROGRAMUNIFORMMATRIX3FVPROC)                                      \
    X(ProgramUniformMatrix4fv, PFNGLPROGRAMUNIFORMMATRIX4FVPROC)                                      \
    X(ProgramUniformMatrix2x3fv, PFNGLPROGRAMUNIFORMMATRIX2X3FVPROC)                                  \
    X(ProgramUniformMatrix3x2fv, PFNGLPROGRAMUNIFORMMATRIX3X2FVPROC)                                  \
    X(ProgramUniformMatrix2x4fv, PFNGLPROGRAMUNIFORMMATRIX2X4FVPROC)                                  \
    X(ProgramUniformMatrix4x2fv, PFNGLPROGRAMUNIFORMMATRIX4X2FVPROC)                                  \
    X(ProgramUniformMatrix3x4fv, PFNGLPROGRAMUNIFORMMATRIX3X4FVPROC)                                  \
    X(ProgramUniformMatrix4x3fv, PFNGLPROGRAMUNIFORMMATRIX4X3FVPROC)                                  \
    X(ProgramParameteri, PFNGLPROGRAMPARAMETERIPROC)                                                  \
    X(GetProgramBinary, PFNGLGETPROGRAMBINARYPROC)                                                    \
    X(ProgramBinary, PFNGLPROGRAMBINARYPROC)                                                          \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                                \
    X(CreateVertexArrays, PFNGLCREATEVERTEXARRAYSPROC)                                                \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                                                \
    X(VertexArrayVertexBuffer, PFNGLVERTEXARRAYVERTEXBUFFERPROC)                                      \
    X(VertexArrayElementBuffer, PFNGLVERTEXARRAYELEMENTBUFFERPROC)                                    \
    X(EnableVertexArrayAttrib, PFNGLENABLEVERTEXARRAYATTRIBPROC)                                      \
    X(VertexArrayAttribFormat, PFNGLVERTEXARRAYATTRIBFORMATPROC)                                      \
    X(VertexArrayAttribBinding, PFNGLVERTEXARRAYATTRIBBINDINGPROC)                                    \
    X(VertexArrayBindingDivisor, PFNGLVERTEXARRAYBINDINGDIVISORPROC)                                  \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                      \
    X(DispatchCompute, PFNGLDISPATCHCOMPUTEPROC)                                                      \
    X(DispatchComputeIndirect, PFNGLDISPATCHCOMPUTEINDIRECTPROC)                                      \
    X(DrawArrays, PFNGLDRAWARRAYSPROC)                                                                \
    X(DrawElements, PFNGLDRAWELEMENTSPROC)                                                            \
    X(DrawElementsBaseVertex, PFNGLDRAWELEMENTSBASEVERTEXPROC)                                        \
    X(DrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC)                                              \
    X(DrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC)                                          \
    X(DrawElementsInstancedBaseVertex, PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC)                      \
    X(DrawArraysInstancedBaseInstance, PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC)                      \
    X(DrawElementsInstancedBaseInstance, PFNGLDRAWELEMENTSINSTANCEDBASEINSTANCEPROC)                  \
    X(DrawElementsInstancedBaseVertexBaseInstance, PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC) \
    X(DrawArraysIndirect, PFNGLDRAWARRAYSINDIRECTPROC)                                                \
    X(DrawElementsIndirect, PFNGLDRAWELEMENTSINDIRECTPROC)                                            \
    X(CreateQueries, PFNGLCREATEQUERIESPROC)                                                          \
    X(DeleteQueries, PFNGLDELETEQUERIESPROC)                                                          \
    X(GetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC)                                                  \
    X(GetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC)                                              \
    X(QueryCounter, PFNGLQUERYCOUNTERPROC)                                                            \
    X(MemoryBarrier, PFNGLMEMORYBARRIERPROC)                                                          \
    X(CreateSamplers, PFNGLCREATESAMPLERSPROC)                                                        \
    X(DeleteSamplers, PFNGLDELETESAMPLERSPROC)                                                        \
    X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)                                                  \
    X(SamplerParameterf, PFNGLSAMPLERPARAMETERFPROC)                                                  \
    X(SamplerParameterfv, PFNGLSAMPLERPARAMETERFVPROC)                                                \
    X(BindSampler, PFNGLBINDSAMPLERPROC)                                                              \
    X(BindSamplers, PFNGLBINDSAMPLERSPROC)                                                            \
    X(FenceSync, PFNGLFENCESYNCPROC)                                                                  \
    X(DeleteSync, PFNGLDELETESYNCPROC)                                                                \
    X(ClientWaitSync, PFNGLCLIENTWAITSYNCPROC)                                                        \
    X(WaitSync, PFNGLWAITSYNCPROC)                                                                    \
    X(ClipControl, PFNGLCLIPCONTROLPROC)

// Required only with debug output on.
#define QRI_GL_DEBUG_FUNCTIONS(X)                                                                     \
    X(DebugMessageCallback, PFNGLDEBUGMESSAGECALLBACKPROC)                                            \
    X(DebugMessageControl, PFNGLDEBUGMESSAGECONTROLPROC)                                              \
    X(PushDebugGroup, PFNGLPUSHDEBUGGROUPPROC)                                                        \
    X(PopDebugGroup, PFNGLPOPDEBUGGROUPPROC)                                                          \
    X(ObjectLabel, PFNGLOBJECTLABELPROC)

// Looked up only when their extension is listed; may stay null.
#define QRI_GL_OPTIONAL_FUNCTIONS(X)                                                                  \
    X(MaxShaderCompilerThreadsARB, PFNGLMAXSHADERCOMPILERTHREADSARBPROC)                              \
    X(FrameTerminatorGREMEDY, PFNGLFRAMETERMINATORGREMEDYPROC)

// One member per entry point, named after its GL function without the "gl" prefix.
struct GL_Functions {
#define QRI_GL_MEMBER(name, type) type name = nullptr;
    QRI_GL_REQUIRED_FUNCTIONS(QRI_GL_MEMBER)
    QRI_GL_DEBUG_FUNCTIONS(QRI_GL_MEMBER)
    QRI_GL_OPTIONAL_FUNCTIONS(QRI_GL_MEMBER)
#undef QRI_GL_MEMBER
};

// Finds one entry point by its full GL name ("glCreateShader"); null when the library lacks it.
using GL_Lookup = void* (*)(const char* name);

// Fills the required (or, with `debug_group`, the debug) entry points through `lookup`; false as soon
// as one is missing.
bool load_gl_functions(GL_Functions& gl, GL_Lookup lookup);
bool load_gl_debug_functions(GL_Functions& gl, GL_Lookup lookup);

// ---- Texture formats in GL -------------------------------------------------------------------------

struct GL_Format_Info {
    GLenum internal_format;
    GLenum format;  // pixel format of transfers
    GLenum type;    // pixel type of transfers
    u32 bits;
    const char* image_qualifier;  // GLSL image format layout qualifier; empty for depth formats
    bool unsigned_integer;        // read through usampler / uimage types
};

// Indexed by Texture_Format.
extern const GL_Format_Info gl_format_info[TEXTURE_FORMAT_COUNT];

// ---- The backend's blocks inside object slots ------------------------------------------------------
// Each follows its object's record in the same pool slot, at the record's size rounded up to 16. They
// are plain data: slots are zeroed by the creating code, and the backend resets what it uses.

template <class Block, class Record>
Block* gl_block(Record* record) {
    constexpr usize offset = (sizeof(Record) + 15) / 16 * 16;
    return reinterpret_cast<Block*>(reinterpret_cast<u8*>(record) + offset);
}

// Parts of the mirrored render state, as bits of GL_Context::state_unknown: each switch apart from the
// values it guards, since values are sent only while their switch is on.
enum GL_State_Part : u64 {
    GL_STATE_SCISSOR = u64(1) << 0,
    GL_STATE_SCISSOR_RECT = u64(1) << 1,
    GL_STATE_BLEND0 = u64(1) << 2,            // blend entry i: enable and write mask, bit 2 + i
    GL_STATE_BLEND_FUNCTION0 = u64(1) << 10,  // blend entry i: factors and equations, bit 10 + i
    GL_STATE_DEPTH = u64(1) << 18,
    GL_STATE_DEPTH_VALUES = u64(1) << 19,
    GL_STATE_CULL = u64(1) << 20,
    GL_STATE_CULL_VALUES = u64(1) << 21,
    GL_STATE_STENCIL = u64(1) << 22,
    GL_STATE_STENCIL_FACES = u64(1) << 23,
    GL_STATE_VIEWPORT0 = u64(1) << 24,  // viewport i is bit 24 + i
    GL_STATE_FRAMEBUFFER_SRGB = u64(1) << 32,
    GL_STATE_ALL = (u64(1) << 33) - 1,
};

// Barrier state of a texture (GL_Texture::barrier_bits).
enum GL_Barrier_Bit : u32 {
    GL_BARRIER_READ = 1,     // read by a program since the last image-access barrier
    GL_BARRIER_WRITTEN = 2,  // written as an image since the last barrier that covers program reads
    GL_BARRIER_UPDATE = 4,   // written as an image since the last texture-update barrier
};

struct GL_Texture {
    u32 name;
    u32 view;  // sRGB view of RGBA_UNORM8 textures, else 0
    u32 barrier_bits;  // set of GL_Barrier_Bit
    u32 unused;
};

struct Timer_Query_Slot {
    u32 begin_query;
    u32 end_query;
    u64 available;  // bit 0: begin result seen available; bit 1: end result
    u64 issue;      // the timer's `issues` count when these queries were issued
};

struct GL_Timer {
    Timer* timer;  // the record this block belongs to
    u64 pending;   // bit s: slot s holds queries whose results were not read yet
    Timer_Query_Slot slots[4];
    u64 issue_start;  // performance counter at the replay of the newest begin
};

struct GL_Target {
    u32 framebuffer;
    u32 srgb_mask;        // sRGB state last applied to the colour attachments, bit i for attachment i
    u32 draw_buffers[8];  // draw-buffer list as last set
    i64 draw_buffer_count;
    u32 read_buffer;
    u32 unused;
};

struct GL_Heap {
    u32 buffer;
    bool dirty;       // a program with write access to a storage binding of the heap ran since its last barrier
    bool update_due;  // such a program ran since the last buffer-update barrier
    u8 unused[2];
};

struct GL_Program {
    u32 name;
    u32 unused;
};

constexpr i64 GL_MAX_PBOS = 8;

// Recorders and replayers: the ring of pixel buffers and the positions in it.
struct GL_Stream_Ring {
    u32 buffers[GL_MAX_PBOS];
    i64 count;
    i64 read_index;
    i64 write_index;
};

// ---- Work in flight --------------------------------------------------------------------------------

struct Pending_Shader {
    GLenum type = 0;     // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER; 0 for an unused slot
    std::string source;  // the whole text given to the compiler
    u32 shader = 0;      // the GL shader, 0 when none was made (binary from the cache)
};

struct Pending_Program {
    Program* program = nullptr;
    Pending_Shader shaders[2];
    u8 state = 0;  // 0 compiling, 1 linking (or loaded from the cache)
    u128 hash = 0;
    Promise promise = nullptr;
    bool from_cache = false;
    bool stale_entry = false;  // the cached binary was refused: its entry is replaced by the new binary
};

struct Pending_Download {
    Resource resource;
    Resource_Region region;
    Transfer* transfer = nullptr;
    u32 buffer = 0;  // pixel-pack buffer holding the read-back bytes
    i64 frames_left = 0;
};

struct Belt_Fence {
    u64 offset = 0;
    u64 length = 0;
    u8 flags[8] = {};
    GLsync sync = nullptr;
};

// ---- The backend state ------------------------------------------------------------------------------

enum class GL_Debugger : u8 { NONE = 0, APITRACE = 1, RENDERDOC = 2, NSIGHT = 3 };
std::string_view gl_debugger_name(GL_Debugger debugger);

// Which subgroup extensions the driver's GLSL compiler accepts.
struct GL_Subgroup_Caps {
    bool khr_subgroup = false;
    bool khr_subgroup_basic = false;
    bool khr_subgroup_vote = false;
    bool khr_subgroup_arithmetic = false;
    bool khr_subgroup_ballot = false;
    bool nv_shader_thread_group = false;
    bool nv_shader_thread_shuffle = false;
    bool nv_gpu_shader5 = false;
    bool amd_shader_ballot = false;
    bool arb_shader_ballot = false;
    bool arb_shader_group_vote = false;
};

struct GL_Bound_Image {
    u32 texture = 0;
    u32 level = 0;
    u32 access = 0;
    u32 format = 0;
};

struct GL_Bound_Storage_Buffer {
    u32 buffer = 0;
    i64 offset = 0;
    i64 size = 0;
};

struct GL_Context;

// The vertex input of a draw as the vertex-array cache keys it: a zeroed record holding copies of the
// buffers' records, the streams' offsets, attributes and strides, and the index buffer and its kind.
// Equal keys share one GL vertex array.
struct Vertex_Stream_Key {
    Buffer buffer;  // zero when the stream is unused
    u64 offset;
    Vertex_Attribute attributes[8];
    i64 attribute_count;
    u64 stride;
};

struct Vertex_Array_Key {
    Vertex_Stream_Key streams[2];  // per vertex, per instance
    Buffer index_buffer;           // zero for a draw without indices
    u64 index_kind;
};

Vertex_Array_Key make_vertex_array_key(const Vertex_Input& input);
// The sampler description with every byte that carries no field zeroed, as the sampler cache keys it.
Sampler_State make_sampler_key(const Sampler_State& sampler);

// A least-recently-used cache from a key, compared as raw bytes, to one GL object name. Entries are
// kept most recently used first; a lookup moves its entry to the front, an insertion into a full cache
// first evicts the least recently used entry through `evict`, and clearing evicts every entry.
template <class Key>
struct GL_Object_Cache {
    struct Entry {
        Key key;
        u32 object;
    };
    using Evict = void (*)(const Key& key, u32 object, GL_Context* ctx);

    i64 capacity = 16;
    Evict evict = nullptr;
    std::vector<Entry> entries;

    // The object cached under the key, or 0.
    u32 lookup(const Key& key) {
        for (usize i = 0; i < entries.size(); i++) {
            if (std::memcmp(&entries[i].key, &key, sizeof(Key)) != 0) continue;
            if (i != 0) std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                                    entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return entries.front().object;
        }
        return 0;
    }
    // False when the entry could not be stored; the object then stays the caller's.
    bool insert(const Key& key, u32 object, GL_Context* ctx) {
        if (capacity <= 0) return false;
        while (static_cast<i64>(entries.size()) >= capacity) {
            Entry last = entries.back();
            entries.pop_back();
            if (evict) evict(last.key, last.object, ctx);
        }
        try {
            entries.insert(entries.begin(), Entry{key, object});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void clear(GL_Context* ctx) {
        std::vector<Entry> gone;
        gone.swap(entries);
        for (const Entry& e : gone)
            if (evict) evict(e.key, e.object, ctx);
    }
};

// Backend options with their clamped values.
struct GL_Options {
    bool parallel_shader_compile = true;
    bool use_binary_programs = true;
    bool use_state_cache = true;
    i64 sampler_cache_size = 16;
    i64 vertex_array_cache_size = 16;
    i64 replayer_pbos = 3;
    i64 recorder_pbos = 3;
};

constexpr u32 GL_CONTEXT_ALIVE = 0x474C3435;  // "GL45": the record has been constructed

struct GL_Context {
    u32 alive = GL_CONTEXT_ALIVE;  // first: fini tells a constructed record from a zeroed block
    core::Context caller_context;  // the execution context init was called with
    void* gl_context = nullptr;    // SDL_GLContext; null: no usable context
    SDL_Window* window = nullptr;
    GL_Functions gl;
    Draw_State render_state;
    i32 pixel_store[6] = {};
    u32 bound_program = 0;
    u32 bound_buffers[4] = {};  // dispatch-indirect, draw-indirect, pixel-pack, pixel-unpack
    GL_Bound_Storage_Buffer bound_storage_buffers[16];
    u32 bound_vertex_array = 0;
    u32 draw_framebuffer = 0;
    u32 read_framebuffer = 0;
    u32 default_framebuffer = 0;
    u32 bound_samplers[16] = {};
    u32 bound_textures[16] = {};
    u32 texture_units[16][TEXTURE_KIND_COUNT] = {};
    GL_Bound_Image bound_images[16];
    bool framebuffer_srgb = false;
    bool use_state_cache = true;
    bool parallel_shader_compile = false;
    std::vector<i32> program_binary_formats;
    GL_Subgroup_Caps caps;
    std::vector<Pending_Program> pending_programs;
    Device device;
    API api;
    i64 sampler_cache_size = 16;
    i64 vertex_array_cache_size = 16;
    bool debug = false;
    std::atomic<bool> device_lost = false;
    // While a texture's storage is being made: the debug output handler notes an error message here
    // instead of marking the device lost, so that the creation can tell an out-of-memory refusal (the
    // texture fails, the device goes on) from any other error (the device is lost).
    std::atomic<bool> making_texture_storage = false;
    std::atomic<bool> texture_storage_error = false;
    qts::Mutex command_history_mutex;
    std::vector<Command_Header> command_history;
    GL_Debugger debugger = GL_Debugger::NONE;
    i64 subgroup_size = 0;
    i64 warps_per_multiprocessor = 0;
    i64 multiprocessor_count = 0;
    u64 frame_slot = 0;
    std::vector<GL_Timer*> gl_timers;
    std::vector<Pending_Download> pending_downloads;
    i64 recorder_pbo_count = 3;
    i64 replayer_pbo_count = 3;
    qio::Context* io = nullptr;
    qio::Mount* cache_mount = nullptr;
    void* belt_memory = nullptr;
    std::vector<Belt_Fence> belt_fences;
    void* renderdoc = nullptr;

    // Samplers by description and vertex arrays by vertex input, with capacities from the options.
    GL_Object_Cache<Sampler_State> sampler_cache;
    GL_Object_Cache<Vertex_Array_Key> vertex_array_cache;
    // The barrier bookkeeping: textures read by a program since the last image-access barrier, and
    // textures written as images since the last barrier that covers them.
    std::vector<Texture*> read_textures;
    std::vector<Texture*> written_textures;
    // Views of one level of a 2D texture, made the first time a binding asks for that level alone
    // (Sampler_State::level) and deleted with the texture.
    struct Level_View {
        Texture* texture;
        u8 level;
        u32 name;
    };
    std::vector<Level_View> level_views;
    // Parts of `render_state` (and GL_FRAMEBUFFER_SRGB) whose GL value is not known since the state
    // caches were invalidated: the next call that sets one sends it whatever the mirror holds.
    u64 state_unknown = 0;  // set of GL_State_Part

    // The "#version" number of every shader: 460 only when the context is 4.6 or newer, else 450.
    int glsl_version = 450;
    // The driver's GL_RENDERER and GL_VERSION texts; both go into every program-binary cache key.
    std::string renderer;
    std::string version;
};

// The table registered as "qri-gl".
extern const Backend gl_backend;

// ---- Start-up helpers (no GL needed) ---------------------------------------------------------------

// Reads an option value: optional "+", optional base prefix ("0b", "0o", "0d", "0z" for base 12,
// "0x"), then digits, the whole text consumed. Nothing for anything else.
std::optional<u64> parse_option_value(std::string_view text);
GL_Options read_gl_options(const std::map<std::string, std::string>& dictionary);

// The vendor named in a GL_VENDOR text (as a whole word), UNKNOWN when none.
Device_Vendor gl_vendor_from_string(std::string_view vendor);
// The model from a GL_RENDERER text: vendor and filler words removed, parenthesised parts dropped.
std::string gl_model_from_renderer(std::string_view renderer, Device_Vendor vendor);
// True for the GL_RENDERER texts of Mesa's renderers on the CPU ("llvmpipe (LLVM 15.0.6, 256 bits)",
// "softpipe", and Zink running on either), whose textures take system memory.
bool gl_renderer_on_cpu(std::string_view renderer);
// The driver version read from a GL_VERSION text; nothing when it has none.
std::optional<Driver> gl_driver_from_version(std::string_view version);

// The first entry of a listing that is a file whose name begins with "libGL.so".
std::optional<std::string> choose_zink_library(std::span<const qio::Ent> entries);

// Looks for the Zink GL library in the folder `folder` (a file-system path whose host folder is
// `host_folder`). When one is there, the GL library is replaced by it with the two environment entries
// Mesa reads; when loading fails, the entries are removed again and the default library is loaded.
// Returns whether a Zink library is in use. SDL's video subsystem must be running.
bool try_load_zink(std::string_view folder, std::string_view host_folder);

// ---- Programs (no GL needed) -----------------------------------------------------------------------

// "#version 460 core\n" or "#version 450 core\n".
std::string glsl_version_line(int glsl_version);

// Appends the prelude every shader of the program shares; false when a requested subgroup feature has
// no path on this driver (nothing is appended then).
bool generate_shader_prelude(const GL_Subgroup_Caps& caps, const Program& program, std::string& out);
// The six ballot macros of the first available path; false when none exists.
bool write_subgroup_defines(const GL_Subgroup_Caps& caps, std::string& out);

enum class Subgroup_Variant : u8 { REGULAR = 0, INCLUSIVE = 1, EXCLUSIVE = 2 };

struct Subgroup_Operation {
    std::string_view name;
    std::string_view op;  // a compound assignment or a function name
    bool is_function;
    u8 types;  // bit 0 the integer families, bit 1 the float family
};

extern const Subgroup_Operation subgroup_operations[7];

// One GLSL function emulating the operation over the active lanes with the lane-read expression `read`.
void write_subgroup_emulation(std::string_view type, std::string_view read, Subgroup_Variant variant,
                              const Subgroup_Operation& operation, std::string_view scalar, std::string& out);

void write_inout(std::string& out, std::string_view name, const Shader_InOut& entry, bool is_input);
// The table's entries in the order of their locations.
void write_inouts(std::string& out, const Shader_InOut_Table& table, bool is_input);

// The complete text given to the compiler for one shader of a program.
std::string pending_shader_text(int glsl_version, std::string_view prelude, const Shader& shader);

// The program-binary cache key: XXH3-128 over the driver's renderer and version texts, the prelude and
// both shader texts, each piece preceded by its length.
u128 program_cache_key(std::string_view renderer, std::string_view version, std::string_view prelude,
                       std::string_view text0, std::string_view text1);
// "gl://<key in lowercase hexadecimal without leading zeros>".
std::string cache_entry_path(std::string_view mount_name, u128 key);
std::string hex_u128(u128 value);

// A cache entry: an object with "format" (Int), "binary" (Bytes) and "hash" (Bytes, the 16 bytes of the
// key, little-endian).
std::vector<u8> encode_cache_entry(i64 format, std::span<const u8> binary, u128 key);
struct Cache_Entry {
    i64 format = 0;
    std::span<const u8> binary;  // views the reader's buffer
};
// Reads one cache entry from the start of a document; nothing unless its root is an object with exactly
// the three fields, of the right kinds, and a hash equal to `key`.
std::optional<Cache_Entry> read_cache_entry(qse::Reader* reader, u128 key);

// The numbered listing of a failed compile: the error line read out of the log by vendor (NVIDIA
// "(L)", AMD ":L("; -1 for others), five lines either side of it or the whole text when there is none.
i64 shader_error_line(std::string_view log, Device_Vendor vendor);
std::string shader_failure_message(std::string_view label, std::string_view name, std::string_view log,
                                   std::string_view source, Device_Vendor vendor);

// The kind names of the error listing, 17 characters each ("INITIALIZE       ").
extern const std::string_view gl_command_kind_names[COMMAND_KIND_COUNT];

// ---- Procedures on a live backend (main thread, GL context current) ---------------------------------

bool gl_init(void* state, const Backend_Options& options);
void gl_fini(void* state);
bool gl_begin(void* state);
bool gl_submit(void* state, Command_Buffer* buffer);
bool gl_present(void* state);

// The GL debug message handler; `user` is the GL_Context. An error message that comes while a texture's
// storage is being made only marks `texture_storage_error` (the creation decides); any other error, and
// undefined behaviour, lists the frame's commands and marks the device lost.
void GLAPIENTRY debug_message_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                       const GLchar* message, const void* user);
// Logs the commands replayed since the frame began, newest first, and marks the device lost.
void mark_device_lost(GL_Context* ctx);

// Compiles and links a one-line compute shader that requires `extension` ("GL_..."); true when both succeed.
bool has_glsl_extension(GL_Context* ctx, std::string_view extension);

// A program's Initialize: the GL program, then the cached binary or the compiles of its shaders, and
// its entry in the pending list (the promise becomes FAILED at once when the prelude cannot be made).
void initialize_program(GL_Context* ctx, Program* program, Promise promise);
// Compiles the kept sources of a pending program again (after its cached binary was rejected).
void recompile_pending_program(GL_Context* ctx, Pending_Program& pending);

// Creates the GL side of a new object from its Initialize payload.
void do_initialize(GL_Context* ctx, const Command_Initialize& payload);
// Deletes the GL side of an object from its Destroy payload.
void do_destroy(GL_Context* ctx, const Command_Destroy& payload);

// Frame begin's completion of program builds and of texture read-backs.
void update_pending_programs(GL_Context* ctx);
void update_pending_downloads(GL_Context* ctx);

// ---- State and binding helpers (main thread, inside submit) ----------------------------------------
// Each keeps what it last set in the GL_Context and makes a GL call only where the wanted state
// differs from that copy.

// Applies a draw's render state; blend entries from `draw_buffer_count` on are left alone. Only
// viewports actually sent to GL enter the viewport cache.
void apply_render_state(GL_Context* ctx, const Draw_State& state, i64 draw_buffer_count);
void apply_stencil_mask(GL_Context* ctx, Stencil_Face& cached, const Stencil_Face& wanted, GLenum face);
// Makes the listed colour attachments the target's draw buffers, each written through sRGB conversion
// when its bit (by attachment index) is set in `srgb_mask`.
void apply_srgb_draw_buffers(GL_Context* ctx, Target* target, const u32* draw_buffers, i64 count, u32 srgb_mask);
void bind_images(GL_Context* ctx, const Image_Descriptor* images, i64 count);
void bind_storage_buffers(GL_Context* ctx, const Buffer_Descriptor* buffers, i64 count);
void bind_textures(GL_Context* ctx, const Texture_Descriptor* textures, i64 count);
// The GL name of a view of `level` alone of a 2D texture, made on first use.
u32 level_view(GL_Context* ctx, Texture* texture, u8 level);
// Binding points: 0 dispatch-indirect, 1 draw-indirect, 2 pixel-pack, 3 pixel-unpack.
void bind_buffer(GL_Context* ctx, u32 buffer, int point);
// Updates the textures' barrier state and returns the barrier bits the caller must issue.
GLbitfield apply_texture_barriers(GL_Context* ctx, const Texture_Descriptor* textures, i64 texture_count,
                                  const Image_Descriptor* images, i64 image_count);
void bind_draw_state(GL_Context* ctx, const Command_Draw& draw, Buffer* indirect);
void bind_draw_state(GL_Context* ctx, const Command_Draw_Indirect& draw, Buffer* indirect);
void bind_dispatch_state(GL_Context* ctx, const Command_Dispatch& dispatch, Buffer* indirect);
void bind_dispatch_state(GL_Context* ctx, const Command_Dispatch_Indirect& dispatch, Buffer* indirect);
// Uploads the registers whose bits are set in `mask`, reading their values one after the other from
// `data`, each (bits + 31) / 8 bytes long.
void apply_uniforms(GL_Context* ctx, const Program* program, const u64 mask[2], const u8* data);
void delete_sampler(const Sampler_State& key, u32 sampler, GL_Context* ctx);
void delete_vertex_array(const Vertex_Array_Key& key, u32 vertex_array, GL_Context* ctx);
// Forgets every cached GL state: the next calls issue all of it anew.
void invalidate_state_caches(GL_Context* ctx);
// Sets the unpack (0) or pack (1) pixel store through the cache.
void set_pixel_store(GL_Context* ctx, int pack, i32 alignment, i32 row_length, i32 image_height);
// Issues one glMemoryBarrier when any bit is set.
void memory_barrier(GL_Context* ctx, GLbitfield bits);
// The texture-update barrier an operation outside programs needs before it touches the texture
// (a read-back, copy, clear or upload after image writes); 0 when none is due. Clears the due state.
GLbitfield texture_update_barrier(Texture* texture);

// ---- Transfers, copies, clears and frame streams --------------------------------------------------

// The GL internal format, pixel format and type a clear value is given in; nothing for NONE.
struct GL_Clear_Format {
    GLenum internal_format = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool integer = false;
};
GL_Clear_Format clear_value_format(Clear_Value_Tag tag);

// Byte offset of texel (x, y, z) inside a level of width w and height h with `bits` per texel.
u64 texel_offset(u64 x, u64 y, u64 z, u64 w, u64 h, u64 bits);

void gl_upload(GL_Context* ctx, const Command_Transfer& payload);
void gl_download(GL_Context* ctx, const Command_Transfer& payload);
void gl_blit(GL_Context* ctx, const Command_Blit& payload);
void gl_clear(GL_Context* ctx, const Command_Clear& payload);
void gl_record(GL_Context* ctx, const Command_Record& payload);
void gl_replay(GL_Context* ctx, const Command_Replay& payload);
void gl_belt(GL_Context* ctx, const Command_Belt& payload);

}  // namespace qri
