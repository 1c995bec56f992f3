// The OpenGL backend's state mirrors, binding caches, barriers and command handlers, checked through the
// GL calls they make: the backend's entry-point table is filled with stand-ins that record each call
// (name and arguments), so no GL context is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/texture.h"

namespace {

using namespace qri;

// ---- The recording table -----------------------------------------------------------------------------

struct Call {
    // The entry point's name as the backend's table spells it, without the "gl" prefix.
    std::string name;
    // Holding every argument as a double lets one vector carry enums, names, floats and pointers.
    // 32-bit integers convert exactly; a 64-bit value such as GL_TIMEOUT_IGNORED may be rounded,
    // so an expectation has to convert it in the same way.
    std::vector<double> args;
    // Equality covers the name and the whole argument list, its length included, so vectors of
    // calls can be compared directly with EXPECT_EQ.
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this overload through the namespace of Call and uses it when an expectation
// fails, so a mismatch reads as a list of calls instead of raw bytes.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.name << "(";
    for (usize i = 0; i < c.args.size(); i++) *os << (i ? ", " : "") << c.args[i];
    *os << ")";
}

std::vector<Call> calls;

// Turns one argument into the form the log keeps. A pointer cannot be cast straight to double, so
// it goes through uintptr_t, and if constexpr keeps the branch that would not compile from being
// instantiated.
template <class T>
double number(T v) {
    if constexpr (std::is_pointer_v<T>) return static_cast<double>(reinterpret_cast<uintptr_t>(v));
    else return static_cast<double>(v);
}

template <usize N>
struct Name {
    // N counts the terminating null, so "DepthFunc" gives N = 10 and the text can be used as an
    // ordinary C string.
    char text[N];
    // Left implicit and constexpr so that install<"Enable"> can convert the literal and deduce N
    // by itself.
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Each pair of name and signature instantiates a function of its own, which is how a call made
// through a bare pointer still knows which entry point it stands for.
template <Name N, class R, class... A>
R stub(A... a) {
    // Inside braces the pack expands from left to right, so the arguments are logged in the order
    // they were passed; an entry point without parameters logs an empty list.
    calls.push_back(Call{N.text, {number(a)...}});
    // The caller gets a zero, GL_FALSE or null pointer. Entry points whose result matters to the
    // backend are replaced further down.
    if constexpr (!std::is_void_v<R>) return R{};
}

template <Name N, class R, class... A>
void install(R (*&slot)(A...)) {
    slot = &stub<N, R, A...>;
}

// One counter serves textures, samplers, vertex arrays, buffers and fences, so no two generated
// objects share a number. SetUp puts it back to 100, which lets a test predict names: the first
// object made is 100, the second 101, whatever their types.
u32 next_name = 100;
// What GetError answers, first to last; GL_NO_ERROR once they are used up.
std::deque<GLenum> errors;
// The storage call reports this message through the debug handler of `storage_context` (as a driver does
// from inside the call); none when empty.
std::string storage_message;
// Handed to the debug handler as its user pointer. SetUp points it at the running test's context.
GL_Context* storage_context = nullptr;
// What ClientWaitSync answers when no scripted result is left.
GLenum wait_result = GL_ALREADY_SIGNALED;
std::vector<GLenum> wait_results;  // taken from the front before wait_result
// Makes MapNamedBuffer return null, as GL does when a mapping fails.
bool map_fails = false;
// A single block stands for the memory of whichever buffer is mapped, so a test must keep its
// mapped sizes within 4096 bytes.
u8 mapped[4096];

// Every entry point records its call; those whose results the backend uses hand out names, a sync
// object, a wait result or mapped memory, and those that pass arrays record the array's values.
void install_recording_table(GL_Functions& gl) {
// The macro turns the function's name into the template argument with #name; the second parameter,
// the function's type, is not needed because install deduces it from the slot.
#define QRI_TEST_INSTALL(name, type) install<#name>(gl.name);
    // The plain recorders go in first, over both function lists, and the special versions below
    // then overwrite some slots. In the opposite order the plain recorders would replace the
    // special ones, and no names would be handed out.
    QRI_GL_REQUIRED_FUNCTIONS(QRI_TEST_INSTALL)
    QRI_GL_DEBUG_FUNCTIONS(QRI_TEST_INSTALL)
#undef QRI_TEST_INSTALL
    gl.GetError = []() -> GLenum {
        // Logged also when there is no error to report, so code that polls for errors leaves a
        // trace in the log.
        calls.push_back(Call{"GetError", {}});
        if (errors.empty()) return GL_NO_ERROR;
        // Each answer is used once. A loop that reads errors until GL_NO_ERROR therefore ends, at
        // the latest when the queue is empty.
        const GLenum e = errors.front();
        errors.pop_front();
        return e;
    };
    // The log receives the target followed by the names produced, not the count: a request for two
    // textures at the start of a test reads {target, 100, 101}.
    gl.CreateTextures = [](GLenum target, GLsizei n, GLuint* out) {
        std::vector<double> args{double(target)};
        // One expression takes the next name, stores it in the caller's array and logs it, so the
        // log and the caller cannot disagree.
        for (GLsizei i = 0; i < n; i++) args.push_back(out[i] = next_name++);
        calls.push_back(Call{"CreateTextures", args});
    };
    gl.TextureStorage2D = [](GLuint name, GLsizei levels, GLenum format, GLsizei w, GLsizei h) {
        // Recorded before the message goes out, so the storage call is in the log whatever the
        // debug handler does.
        calls.push_back(Call{"TextureStorage2D", {double(name), double(levels), double(format), double(w), double(h)}});
        // The handler runs inside the storage call, while the backend is still in the middle of
        // creating the texture. That is the moment at which it has to decide whether a message
        // concerns the storage alone.
        if (!storage_message.empty())
            debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1,
                                   storage_message.c_str(), storage_context);
    };
    gl.CreateSamplers = [](GLsizei n, GLuint* out) {
        std::vector<double> args;
        for (GLsizei i = 0; i < n; i++) args.push_back(out[i] = next_name++);
        calls.push_back(Call{"CreateSamplers", args});
    };
    gl.CreateVertexArrays = [](GLsizei n, GLuint* out) {
        std::vector<double> args;
        for (GLsizei i = 0; i < n; i++) args.push_back(out[i] = next_name++);
        calls.push_back(Call{"CreateVertexArrays", args});
    };
    gl.CreateBuffers = [](GLsizei n, GLuint* out) {
        std::vector<double> args;
        for (GLsizei i = 0; i < n; i++) args.push_back(out[i] = next_name++);
        calls.push_back(Call{"CreateBuffers", args});
    };
    gl.GenTextures = [](GLsizei n, GLuint* out) {
        std::vector<double> args;
        for (GLsizei i = 0; i < n; i++) args.push_back(out[i] = next_name++);
        calls.push_back(Call{"GenTextures", args});
    };
    gl.DeleteTextures = [](GLsizei n, const GLuint* names) {
        // One log entry per call with its names as arguments, so a test can tell one deletion of
        // two names from two deletions of one name each.
        calls.push_back(Call{"DeleteTextures", std::vector<double>(names, names + n)});
    };
    gl.DeleteSamplers = [](GLsizei n, const GLuint* names) {
        calls.push_back(Call{"DeleteSamplers", std::vector<double>(names, names + n)});
    };
    gl.DeleteVertexArrays = [](GLsizei n, const GLuint* names) {
        calls.push_back(Call{"DeleteVertexArrays", std::vector<double>(names, names + n)});
    };
    gl.DeleteBuffers = [](GLsizei n, const GLuint* names) {
        calls.push_back(Call{"DeleteBuffers", std::vector<double>(names, names + n)});
    };
    gl.ViewportArrayv = [](GLuint first, GLsizei n, const GLfloat* v) {
        std::vector<double> args{double(first), double(n)};
        // A viewport is four floats, so three viewports log 2 + 12 = 14 values: first index,
        // count, then x, y, width and height of each.
        args.insert(args.end(), v, v + 4 * n);
        calls.push_back(Call{"ViewportArrayv", args});
    };
    gl.BindTextures = [](GLuint first, GLsizei n, const GLuint* names) {
        std::vector<double> args{double(first), double(n)};
        // The names are copied out during the call, because the caller's array need not outlive
        // it.
        args.insert(args.end(), names, names + n);
        calls.push_back(Call{"BindTextures", args});
    };
    gl.BindSamplers = [](GLuint first, GLsizei n, const GLuint* names) {
        std::vector<double> args{double(first), double(n)};
        args.insert(args.end(), names, names + n);
        calls.push_back(Call{"BindSamplers", args});
    };
    gl.NamedFramebufferDrawBuffers = [](GLuint fb, GLsizei n, const GLenum* bufs) {
        std::vector<double> args{double(fb), double(n)};
        // The attachments follow in list order, since the position in the list is the draw
        // buffer's index.
        args.insert(args.end(), bufs, bufs + n);
        calls.push_back(Call{"NamedFramebufferDrawBuffers", args});
    };
    gl.SamplerParameterfv = [](GLuint s, GLenum p, const GLfloat* v) {
        // The four components are read here because logging the pointer would say nothing about
        // the colour.
        calls.push_back(Call{"SamplerParameterfv", {double(s), double(p), v[0], v[1], v[2], v[3]}});
    };
    gl.ProgramUniform1fv = [](GLuint p, GLint l, GLsizei n, const GLfloat* v) {
        // Just the first element's value is logged, next to the element count, which is enough for
        // the single-element uniforms that the tests set.
        calls.push_back(Call{"ProgramUniform1fv", {double(p), double(l), double(n), v[0]}});
    };
    gl.ProgramUniform2fv = [](GLuint p, GLint l, GLsizei n, const GLfloat* v) {
        calls.push_back(Call{"ProgramUniform2fv", {double(p), double(l), double(n), v[0], v[1]}});
    };
    gl.ProgramUniform1iv = [](GLuint p, GLint l, GLsizei n, const GLint* v) {
        calls.push_back(Call{"ProgramUniform1iv", {double(p), double(l), double(n), double(v[0])}});
    };
    gl.FenceSync = [](GLenum, GLbitfield) {
        // The fence's number is passed off as the opaque handle. No code in the table dereferences
        // it, and number() turns it back, so a fence made as 100 shows up as 100 in later wait and
        // delete calls.
        const u32 name = next_name++;
        calls.push_back(Call{"FenceSync", {double(name)}});
        return reinterpret_cast<GLsync>(static_cast<uintptr_t>(name));
    };
    gl.ClientWaitSync = [](GLsync sync, GLbitfield flags, GLuint64 timeout) {
        calls.push_back(Call{"ClientWaitSync", {number(sync), double(flags), double(timeout)}});
        // Scripted results go first, in order, so a test can make the first wait time out and the
        // next one succeed.
        if (!wait_results.empty()) {
            GLenum r = wait_results.front();
            wait_results.erase(wait_results.begin());
            return r;
        }
        return wait_result;
    };
    gl.MapNamedBuffer = [](GLuint buffer, GLenum access) -> void* {
        calls.push_back(Call{"MapNamedBuffer", {double(buffer), double(access)}});
        // The block's contents are left as they are, since the tests check whether a mapping is
        // used and not what it holds.
        return map_fails ? nullptr : mapped;
    };
}

// Picks the calls of one entry point in the order they were made. The result is a copy, so it
// stays valid after the log is cleared.
std::vector<Call> named(std::string_view name) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Names without arguments, for tests that care about which calls are made and in what order.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
}

// ---- Objects with their backend blocks -----------------------------------------------------------------

struct alignas(16) Slot {
    // Room for one render object together with the backend block that gl_block reaches from it.
    u8 bytes[4096];
};

// Gives each test a GL_Context driven through the recording table, plus hand-built objects that
// carry chosen GL names. A test usually applies some state, clears the log, applies a variation
// and compares the calls. Nothing here creates GL objects for the hand-built ones, so their names
// are simply numbers that are easy to recognise in an expectation.
class Calls : public testing::Test {
protected:
    void SetUp() override {
        // The recording state is global and outlives a test, so it is put back here; otherwise
        // names, scripted errors or wait results would leak from one test into the next.
        calls.clear();
        next_name = 100;
        errors.clear();
        storage_message.clear();
        wait_result = GL_ALREADY_SIGNALED;
        wait_results.clear();
        map_fails = false;
        gl = std::make_unique<GL_Context>();
        // The table must be filled before any backend function runs, since those functions call
        // through its pointers.
        install_recording_table(gl->gl);
        // The mirror starts out equal to the default draw state, so applying the defaults makes no
        // call and a test sees just the calls for the fields it changed.
        gl->render_state = default_draw_state;
        // Sixteen entries is the number the eviction test counts on. The evict functions delete
        // the GL object of an entry that has to make room.
        gl->sampler_cache.capacity = 16;
        gl->sampler_cache.evict = delete_sampler;
        gl->vertex_array_cache.capacity = 16;
        gl->vertex_array_cache.evict = delete_vertex_array;
        // The pixel store mirror gets definite starting values, under which the upload tests
        // expect the row length to be the one setting sent. Other values here could add
        // PixelStorei calls to their logs.
        for (i32& v : gl->pixel_store) v = 0;
        gl->pixel_store[0] = gl->pixel_store[3] = 1;
        // No target counts as the swapchain until a test names one, so targets take the path that
        // works on their own framebuffer.
        render.swapchain_target = nullptr;
        storage_context = gl.get();
    }
    void TearDown() override {
        // These objects were built with placement new inside raw slots, so nobody else runs their
        // destructors. The slots release their bytes later, when the fixture itself is destroyed.
        for (Texture* t : textures) t->~Texture();
        for (Target* t : targets) t->~Target();
        for (Heap* h : heaps) h->~Heap();
        for (Program* p : programs) p->~Program();
    }

    // Builds a T at the start of a fresh slot. The caller has to add the result to one of the
    // lists that TearDown walks, or destroy it itself.
    template <class T>
    T* place() {
        // Growing a deque at its end does not move the existing elements, so the pointers handed
        // out earlier stay valid. A vector would move the slots.
        Slot& s = slots.emplace_back();
        // T{} sets up the object alone; zeroing the whole slot makes the backend block start with
        // zero names, flags and counts.
        std::memset(s.bytes, 0, sizeof s.bytes);
        return new (s.bytes) T{};
    }

    // A texture with one level, described as the backend expects to find it but without any GL
    // storage. The name is what the calls should show, and view is the name used for sRGB access,
    // 0 meaning none.
    Texture* texture(Texture_Format format, u32 name, u32 w = 64, u32 h = 64,
                     Texture_Kind kind = Texture_Kind::TEXTURE_2D, u32 view = 0) {
        Texture* t = place<Texture>();
        t->ctx = &render;
        t->format = format;
        t->kind = kind;
        t->extent[0] = w, t->extent[1] = h, t->extent[2] = 1;
        // Tests that need more levels raise this afterwards. The sizes of the further levels stay
        // zero, so such tests must not depend on them.
        t->level_count = 1;
        t->levels[0].size = texture_level_bytes(w, h, 1, format);
        t->levels[0].extent[0] = w, t->levels[0].extent[1] = h, t->levels[0].extent[2] = 1;
        t->total_bytes = t->levels[0].size;
        gl_block<GL_Texture>(t)->name = name;
        gl_block<GL_Texture>(t)->view = view;
        textures.push_back(t);
        return t;
    }

    // A target over the given textures, attached in order from colour attachment 0. Framebuffer 0
    // is GL's default framebuffer, which the swapchain test uses.
    Target* target(std::vector<Texture*> colors, u32 framebuffer) {
        Target* t = place<Target>();
        t->ctx = &render;
        for (Texture* c : colors) t->colors[t->color_count++] = Target_Attachment{c, 0, std::nullopt};
        // Fixed at 64 by 64 regardless of the attachments; the target clear test relies on it when
        // it looks for a viewport 64 wide.
        t->size[0] = 64, t->size[1] = 64;
        gl_block<GL_Target>(t)->framebuffer = framebuffer;
        targets.push_back(t);
        return t;
    }

    // The default size is 1 MiB, far beyond the ranges that the tests address.
    Heap* heap(u32 buffer, u64 size = 1 << 20) {
        Heap* h = place<Heap>();
        h->ctx = &render;
        h->size = size;
        gl_block<GL_Heap>(h)->buffer = buffer;
        heaps.push_back(h);
        return h;
    }

    // A buffer is a range of its heap and has no GL name of its own. Calls therefore show the
    // heap's name and an offset that includes this one: a buffer at 4096 bound from byte 64
    // appears as 4160.
    Buffer* buffer(Heap* h, u64 offset, u64 size) {
        Buffer& b = buffers.emplace_back();
        b.ctx = &render;
        b.heap = h;
        b.offset = offset;
        b.size = b.requested_size = size;
        return &b;
    }

    // The position of a kind in the list is the register's index, which the uniform test expects
    // to see as the uniform location.
    Program* program(u32 name, std::vector<Value_Kind> registers = {}) {
        Program* p = place<Program>();
        p->ctx = &render;
        for (Value_Kind k : registers) {
            Register r;
            r.properties.kind = k;
            p->registers.push_back(r);
        }
        gl_block<GL_Program>(p)->name = name;
        programs.push_back(p);
        return p;
    }

    Image_Descriptor image(Texture* t, u8 access, u64 level = 0) {
        Image_Descriptor d{};
        d.texture = t;
        d.level = level;
        // A set of VALUE_ACCESS bits: reading, writing or both.
        d.access.access = access;
        return d;
    }

    // Offset and length are relative to the buffer, not to its heap.
    Buffer_Descriptor storage(Buffer* b, u8 access, u64 offset = 0, u64 length = 64) {
        Buffer_Descriptor d{};
        d.buffer = b;
        d.access.access = access;
        d.offset = offset;
        d.length = length;
        return d;
    }

    // A dispatch payload with its bindings; uniforms are not part of these checks.
    Command_Dispatch dispatch_of(Program* p, std::vector<Buffer_Descriptor> buffers, std::vector<Image_Descriptor> images,
                                 std::vector<Texture*> sampled = {}) {
        Command_Dispatch d;
        // Clearing the raw bytes leaves the unused bindings zero, so the counts set below decide
        // what is bound.
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.program = p;
        d.buffer_count = static_cast<i64>(buffers.size());
        // The command holds fixed arrays, so a test must not pass more bindings than they have
        // room for.
        std::copy(buffers.begin(), buffers.end(), d.buffers);
        d.image_count = static_cast<i64>(images.size());
        std::copy(images.begin(), images.end(), d.images);
        d.texture_count = static_cast<i64>(sampled.size());
        for (usize i = 0; i < sampled.size(); i++) d.textures[i].texture = sampled[i];
        // A single work group in each dimension, so the dispatch is not empty.
        d.groups[0] = d.groups[1] = d.groups[2] = 1;
        return d;
    }

    // A draw of three vertices into the target's first attachment, with the default state and no
    // vertex input. It comes back by pointer so that a test can edit its vertex input in place and
    // submit the same command again.
    std::unique_ptr<Command_Draw> draw_of(Target* t, Program* p, std::vector<Texture*> sampled = {}) {
        auto d = std::make_unique<Command_Draw>();
        std::memset(static_cast<void*>(d.get()), 0, sizeof *d);
        // Set after the bytes are cleared, because an all-zero state is not the default one and
        // would add calls of its own.
        d->state = default_draw_state;
        d->program = p;
        d->target = t;
        d->draw_buffers[0] = 0;
        d->draw_buffer_count = 1;
        d->texture_count = static_cast<i64>(sampled.size());
        for (usize i = 0; i < sampled.size(); i++) d->textures[i].texture = sampled[i];
        d->count = 3;
        return d;
    }

    // The bits of each MemoryBarrier in the order issued. One entry means a single barrier, so
    // comparing the vector checks the count as well as the bits.
    std::vector<double> barriers() {
        std::vector<double> out;
        for (const Call& c : named("MemoryBarrier")) out.push_back(c.args[0]);
        return out;
    }

    Context render;  // the render context the objects name; never started
    std::unique_ptr<GL_Context> gl;
    std::deque<Slot> slots;
    std::deque<Buffer> buffers;
    // The lists keep the concrete types, which the raw slots do not know, so that TearDown can
    // call the right destructors.
    std::vector<Texture*> textures;
    std::vector<Target*> targets;
    std::vector<Heap*> heaps;
    std::vector<Program*> programs;
};

// ---- Render state -------------------------------------------------------------------------------------

TEST_F(Calls, TheSameRenderStateTwiceMakesNoCallTheSecondTime) {
    Draw_State s = default_draw_state;
    s.scissor = Scissor_State{1, 2, 30, 40, true};
    s.blend[0].enabled = true;
    s.blend[0].color_src = 6;
    s.depth.test = true;
    s.depth.compare = 2;
    s.cull.enabled = true;
    s.viewports[0] = Viewport{0, 0, 64, 32};
    // The last argument is the number of draw buffers in use; blend entries from that index on are
    // not looked at.
    apply_render_state(gl.get(), s, 1);
    // The order is part of the check. The three plain Enable calls are scissor, depth test and
    // culling, each followed by the details that differ from the mirror; the depth and cull
    // settings left at their defaults send nothing.
    EXPECT_EQ(names(), (std::vector<std::string>{"Enable", "Scissor", "Enablei", "BlendFuncSeparatei", "Enable",
                                                 "DepthFunc", "Enable", "ViewportIndexedf"}));
    // The depth compare code 2 is GL_EQUAL; the stencil table orders its codes otherwise.
    EXPECT_EQ(named("DepthFunc")[0].args, std::vector<double>{GL_EQUAL});
    // Just the colour source was changed (code 6), yet the call carries the other three factors
    // too, because GL sets the four together.
    EXPECT_EQ(named("BlendFuncSeparatei")[0].args, (std::vector<double>{0, GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO}));
    calls.clear();
    apply_render_state(gl.get(), s, 1);
    EXPECT_TRUE(calls.empty());
    apply_render_state(gl.get(), gl->render_state, 8);  // the mirror itself
    EXPECT_TRUE(calls.empty());
}

// While the test is off the mirror keeps the rectangle that GL still holds. Switching back on with
// the same rectangle thus needs the Enable alone, and a second Scissor call here would mean that
// the mirror had lost it.
TEST_F(Calls, AScissorSwitchedOffAndOnAgainKeepsItsRectangle) {
    Draw_State s = default_draw_state;
    s.scissor = Scissor_State{4, 5, 6, 7, true};
    apply_render_state(gl.get(), s, 0);
    s.scissor.enabled = false;
    apply_render_state(gl.get(), s, 0);
    s.scissor.enabled = true;
    calls.clear();
    apply_render_state(gl.get(), s, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"Enable", {GL_SCISSOR_TEST}}}));
}

// Factors and equations have no effect while an entry is disabled, so they are held back. The
// mirror must not record them as sent in the meantime, or enabling the entry later would leave GL
// with the old ones.
TEST_F(Calls, BlendFactorsOfADisabledEntryWaitUntilBlendingIsOn) {
    Draw_State s = default_draw_state;
    s.blend[1].color_src = 7;
    s.blend[1].color_equation = 4;
    apply_render_state(gl.get(), s, 2);
    EXPECT_TRUE(calls.empty());
    s.blend[1].enabled = true;
    apply_render_state(gl.get(), s, 2);
    EXPECT_EQ(calls, (std::vector<Call>{{"Enablei", {GL_BLEND, 1}},
                                        {"BlendFuncSeparatei", {1, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO}},
                                        {"BlendEquationSeparatei", {1, GL_MAX, GL_FUNC_ADD}}}));
    // Entries past the draw-buffer count are left alone.
    calls.clear();
    s.blend[5].enabled = true;
    apply_render_state(gl.get(), s, 2);
    EXPECT_TRUE(calls.empty());
}

// Each face has three separate calls (write mask, compare, operations) and sends just those whose
// fields changed. The front face changes its mask alone; the back face keeps its mask and sends
// the compare with reference 3 and the operations with code 2, GL_REPLACE.
TEST_F(Calls, StencilFacesUseTheStencilCodeTables) {
    Draw_State s = default_draw_state;
    s.stencil.enabled = true;
    s.stencil.front.write_mask = 0x0F;
    s.stencil.back.compare = 5;  // GL_EQUAL in the stencil table (GL_NOTEQUAL in the depth table)
    s.stencil.back.reference = 3;
    s.stencil.back.pass_op = 2;
    apply_render_state(gl.get(), s, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"Enable", {GL_STENCIL_TEST}},
                                        {"StencilMaskSeparate", {GL_FRONT, 0x0F}},
                                        {"StencilFuncSeparate", {GL_BACK, GL_EQUAL, 3, 0xFFFF}},
                                        {"StencilOpSeparate", {GL_BACK, GL_KEEP, GL_KEEP, GL_REPLACE}}}));
}

// The backend walks the viewports in order, gathers the changed ones into one range and stops at a
// changed viewport without area. The steps below follow what that does to the mirror, which may
// record just what was really sent.
TEST_F(Calls, ViewportsGoOutAsOneCallAndOnlyWhatWasSentIsCached) {
    Draw_State s = default_draw_state;
    s.viewports[0] = Viewport{0, 0, 64, 64};
    apply_render_state(gl.get(), s, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"ViewportIndexedf", {0, 0, 0, 64, 64}}}));

    // Viewports 0 and 2 change around an unchanged, non-empty viewport 1: one array call for 0 to 2.
    s.viewports[1] = Viewport{1, 1, 8, 8};
    apply_render_state(gl.get(), s, 0);
    calls.clear();
    s.viewports[0].width = 32;
    s.viewports[2] = Viewport{2, 2, 4, 4};
    apply_render_state(gl.get(), s, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"ViewportArrayv", {0, 3, 0, 0, 32, 64, 1, 1, 8, 8, 2, 2, 4, 4}}}));

    // A changed viewport without area ends the walk; what lies after it is not sent, so it is not
    // cached either, and goes out once the walk reaches it.
    calls.clear();
    s.viewports[1].width = 0;
    // Five more viewports change behind the empty one, so they are out of the walk's reach for
    // now.
    for (int i = 3; i < 8; i++) s.viewports[i] = Viewport{float(i), 0, 16, 16};
    apply_render_state(gl.get(), s, 0);
    EXPECT_TRUE(calls.empty());
    // Applied a second time to show that the empty viewport and those behind it still count as
    // unsent without causing calls.
    apply_render_state(gl.get(), s, 0);
    EXPECT_TRUE(calls.empty());
    s.viewports[1].width = 8;
    apply_render_state(gl.get(), s, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "ViewportArrayv");
    EXPECT_EQ(calls[0].args[0], 3);  // viewports 3 to 7: viewport 1 is back to its cached value
    EXPECT_EQ(calls[0].args[1], 5);
    // After a walk that reaches the end, the mirror agrees with the requested state in all eight
    // places.
    for (int i = 0; i < 8; i++) EXPECT_EQ(gl->render_state.viewports[i].width, s.viewports[i].width) << i;
}

// Forgetting the state makes the mirror match nothing, so even features that are off get an
// explicit Disable. Details of a feature that is off, such as the scissor rectangle, still wait
// until it is switched on.
TEST_F(Calls, ForgottenStateIsSentAgainInFull) {
    Draw_State s = default_draw_state;
    s.viewports[0] = Viewport{0, 0, 64, 64};
    apply_render_state(gl.get(), s, 1);
    calls.clear();
    invalidate_state_caches(gl.get());
    // With one draw buffer in use, the indexed blend and colour mask calls appear once, for entry
    // 0.
    apply_render_state(gl.get(), s, 1);
    // Everything GL may hold otherwise, also values equal to the mirror's zeroes.
    EXPECT_EQ(names(), (std::vector<std::string>{"Disable", "Disablei", "ColorMaski", "Disable", "Disable", "Disable",
                                                 "ViewportIndexedf"}));
    // Once sent, the state is known again and the same request is free.
    calls.clear();
    apply_render_state(gl.get(), s, 1);
    EXPECT_TRUE(calls.empty());
}

// ---- sRGB draw buffers ----------------------------------------------------------------------------------

TEST_F(Calls, TheSwapchainSwitchesFramebufferSrgbByItsFirstDrawBuffer) {
    // The swapchain is recognised by the pointer in the render context, so the target has to be
    // registered there before the calls.
    Target* swapchain = target({texture(Texture_Format::RGBA_UNORM8, 1)}, 0);
    render.swapchain_target = swapchain;
    const u32 buffers[] = {0};
    // Asked for sRGB twice and then for linear: the repeated request makes no call, so one Enable
    // and one Disable remain.
    apply_srgb_draw_buffers(gl.get(), swapchain, buffers, 1, 1);
    apply_srgb_draw_buffers(gl.get(), swapchain, buffers, 1, 1);
    apply_srgb_draw_buffers(gl.get(), swapchain, buffers, 1, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"Enable", {GL_FRAMEBUFFER_SRGB}}, {"Disable", {GL_FRAMEBUFFER_SRGB}}}));
}

// Outside the swapchain, sRGB writing is chosen by what is attached: the texture's sRGB view (21
// or 22) or the texture itself (11 or 12). GL_FRAMEBUFFER_SRGB can then stay enabled, since it has
// no effect on a linear attachment, which is why no Disable appears in the later steps.
TEST_F(Calls, ATargetAttachesItsSrgbViewsPerAttachment) {
    Texture* a = texture(Texture_Format::RGBA_UNORM8, 11, 64, 64, Texture_Kind::TEXTURE_2D, 21);
    Texture* b = texture(Texture_Format::RGBA_UNORM8, 12, 64, 64, Texture_Kind::TEXTURE_2D, 22);
    Target* t = target({a, b}, 7);
    const u32 first[] = {0}, second[] = {1};
    apply_srgb_draw_buffers(gl.get(), t, first, 1, 1);
    EXPECT_EQ(calls, (std::vector<Call>{{"Enable", {GL_FRAMEBUFFER_SRGB}},
                                        {"NamedFramebufferTexture", {7, GL_COLOR_ATTACHMENT0, 21, 0}},
                                        {"NamedFramebufferDrawBuffer", {7, GL_COLOR_ATTACHMENT0}}}));
    calls.clear();
    // Attachment 0 keeps its sRGB view here because it is not among the draw buffers; it goes back
    // to the linear texture in the next step, when it is drawn to again.
    apply_srgb_draw_buffers(gl.get(), t, second, 1, 0);  // attachment 1 is linear already
    EXPECT_EQ(calls, (std::vector<Call>{{"NamedFramebufferDrawBuffer", {7, GL_COLOR_ATTACHMENT1}}}));
    calls.clear();
    apply_srgb_draw_buffers(gl.get(), t, first, 1, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"NamedFramebufferTexture", {7, GL_COLOR_ATTACHMENT0, 11, 0}},
                                        {"NamedFramebufferDrawBuffer", {7, GL_COLOR_ATTACHMENT0}}}));
    calls.clear();
    const u32 both[] = {1, 0};
    // Two draw buffers need the array call, and their order is kept: draw buffer 0 writes
    // attachment 1, draw buffer 1 writes attachment 0.
    apply_srgb_draw_buffers(gl.get(), t, both, 2, 0);
    EXPECT_EQ(calls, (std::vector<Call>{{"NamedFramebufferDrawBuffers", {7, 2, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0}}}));
    // The target's block remembers the list in effect, so the next call can tell whether the draw
    // buffers changed.
    EXPECT_EQ(gl_block<GL_Target>(t)->draw_buffer_count, 2);
}

// ---- Images, storage buffers, textures and samplers ---------------------------------------------------

TEST_F(Calls, ImagesBindWithTheirAccessAndLayering) {
    struct Case {
        u8 access;
        Texture_Kind kind;
        GLenum gl_access;
        // A layered binding exposes the faces of a cube map or the slices of a 3D texture
        // together, while 1D and 2D textures have the single layer 0.
        GLboolean layered;
    } cases[] = {
        {VALUE_ACCESS_WRITE, Texture_Kind::TEXTURE_2D, GL_WRITE_ONLY, GL_FALSE},
        {VALUE_ACCESS_READ, Texture_Kind::TEXTURE_2D, GL_READ_ONLY, GL_FALSE},
        {VALUE_ACCESS_READ | VALUE_ACCESS_WRITE, Texture_Kind::TEXTURE_1D, GL_READ_WRITE, GL_FALSE},
        {VALUE_ACCESS_READ, Texture_Kind::TEXTURE_CM, GL_READ_ONLY, GL_TRUE},
        {VALUE_ACCESS_WRITE, Texture_Kind::TEXTURE_3D, GL_WRITE_ONLY, GL_TRUE},
    };
    for (const Case& c : cases) {
        calls.clear();
        Texture* t = texture(Texture_Format::R_F16, 40, 64, 64, c.kind);
        Image_Descriptor d = image(t, c.access, 2);
        bind_images(gl.get(), &d, 1);
        bind_images(gl.get(), &d, 1);  // cached
        // The arguments are unit, texture, level, layered, layer, access and format. One call for
        // two binds shows that the second found the unit already set.
        EXPECT_EQ(calls, (std::vector<Call>{{"BindImageTexture", {0, 40, 2, double(c.layered), 0, double(c.gl_access), GL_R16F}}}));
        // Forgetting the unit lets each case start from nothing bound, although the cases share
        // the name 40.
        gl->bound_images[0] = GL_Bound_Image{};
    }
}

// A binding that starts at the same place and is at least as long already covers the request, so
// it stays. A different start needs a new call. On Intel devices the range runs to the end of the
// buffer whatever length was asked for.
TEST_F(Calls, StorageBuffersKeepALargerBindingAndIntelBindsTheRestOfTheBuffer) {
    Heap* h = heap(5);
    Buffer* b = buffer(h, 4096, 1024);
    Buffer_Descriptor wide = storage(b, VALUE_ACCESS_READ, 0, 512), narrow = storage(b, VALUE_ACCESS_READ, 0, 64);
    bind_storage_buffers(gl.get(), &wide, 1);
    // 64 bytes from the same start lie within the 512 bound just before.
    bind_storage_buffers(gl.get(), &narrow, 1);
    EXPECT_EQ(calls, (std::vector<Call>{{"BindBufferRange", {GL_SHADER_STORAGE_BUFFER, 0, 5, 4096, 512}}}));
    calls.clear();
    // The start moves to 4096 + 64 = 4160, so the existing range no longer fits, even though it
    // contains these bytes.
    Buffer_Descriptor moved = storage(b, VALUE_ACCESS_READ, 64, 64);
    bind_storage_buffers(gl.get(), &moved, 1);
    EXPECT_EQ(calls, (std::vector<Call>{{"BindBufferRange", {GL_SHADER_STORAGE_BUFFER, 0, 5, 4160, 64}}}));

    calls.clear();
    gl->device.vendor = Device_Vendor::INTEL;
    // The offset is 4096 + 256 = 4352 and the length 1024 - 256 = 768, in place of the 64
    // requested.
    Buffer_Descriptor intel = storage(b, VALUE_ACCESS_READ, 256, 64);
    bind_storage_buffers(gl.get(), &intel, 1);
    EXPECT_EQ(calls, (std::vector<Call>{{"BindBufferRange", {GL_SHADER_STORAGE_BUFFER, 0, 5, 4352, 768}}}));
}

// Units are compared one by one with what was bound last. Several changes go out as one array call
// over the range, a lone change as a single-unit call, and samplers are shared through a cache
// keyed by their description.
TEST_F(Calls, TexturesAndSamplersBindOnlyWhatChanged) {
    std::vector<Texture_Descriptor> d(4);
    for (u32 i = 0; i < 4; i++) d[i].texture = texture(Texture_Format::RGBA_UNORM8, 50 + i, 64, 64,
                                                       Texture_Kind::TEXTURE_2D, 60 + i);
    d[3].sampler.linear = true;  // through its sRGB view, and a description of its own
    bind_textures(gl.get(), d.data(), 4);
    EXPECT_EQ(named("CreateSamplers").size(), 2u);  // equal descriptions share a sampler
    EXPECT_EQ(named("BindTextures"), (std::vector<Call>{{"BindTextures", {0, 4, 50, 51, 52, 63}}}));
    EXPECT_EQ(named("BindSamplers"), (std::vector<Call>{{"BindSamplers", {0, 4, 100, 100, 100, 101}}}));
    EXPECT_TRUE(named("SamplerParameterfv").empty());  // no border: nothing clamps to it
    calls.clear();
    bind_textures(gl.get(), d.data(), 4);
    EXPECT_TRUE(calls.empty());
    // A different texture with an unchanged sampler description: the texture unit is set and the
    // sampler stays.
    d[2].texture = texture(Texture_Format::RGBA_UNORM8, 77);
    bind_textures(gl.get(), d.data(), 4);
    EXPECT_EQ(calls, (std::vector<Call>{{"BindTextureUnit", {2, 77}}}));

    // A clamp to border on R alone sets the border colour; the filters follow the table.
    calls.clear();
    // The changed description makes a third sampler, 102. Minification code 1 together with mip
    // code 2 becomes GL_LINEAR_MIPMAP_LINEAR, since GL keeps both choices in one parameter.
    d[0].sampler.wrap_r = 3;
    d[0].sampler.min_filter = 1;
    d[0].sampler.mip_filter = 2;
    d[0].sampler.border_color[0] = 0.5f;
    d[0].sampler.unused0[3] = 0xAB;  // bytes without a field take no part in the key
    bind_textures(gl.get(), d.data(), 1);
    EXPECT_EQ(named("SamplerParameterfv"), (std::vector<Call>{{"SamplerParameterfv", {102, GL_TEXTURE_BORDER_COLOR, 0.5, 0, 0, 0}}}));
    EXPECT_EQ(named("SamplerParameteri")[0].args, (std::vector<double>{102, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR}));
    EXPECT_EQ(named("BindSampler"), (std::vector<Call>{{"BindSampler", {0, 102}}}));
    // The same description with different filler bytes must find sampler 102 again. If those bytes
    // were part of the key, a further sampler would be created here.
    d[0].sampler.unused0[3] = 0;
    calls.clear();
    bind_textures(gl.get(), d.data(), 1);
    EXPECT_TRUE(named("CreateSamplers").empty());
}

// A binding of one level alone binds a view of that level, made once per texture and level and
// deleted with the texture; the sampler is the one the same binding of the whole texture takes.
TEST_F(Calls, ALevelBoundAloneIsAViewMadeOnceAndDeletedWithItsTexture) {
    Texture* t = texture(Texture_Format::R_F32, 40, 64, 64);
    // Levels 0 to 3 exist, so level 4 in the table below is the first one out of range.
    t->level_count = 4;
    Texture_Descriptor d{};
    d.texture = t;
    // Bound whole once beforehand, so the sampler already exists and the cases can check that
    // choosing a level creates no other.
    bind_textures(gl.get(), &d, 1);
    ASSERT_EQ(named("BindTextureUnit"), (std::vector<Call>{{"BindTextureUnit", {0, 40}}}));

    struct Case {
        u8 level;
        double bound;  // the name bound to unit 0
        bool made;     // a view is made by this binding
    };
    // Read after the sampler was made, so this is the name that the next generated object, the
    // first view, will get.
    const double first_view = double(next_name);
    const Case cases[] = {
        {2, first_view, true},       // level 2 alone: a view
        {0, 40, false},              // the whole texture again
        {2, first_view, false},      // the same view, not made again
        {3, first_view + 1, true},   // another level, another view
        {4, 40, false},              // a level the texture does not keep: the whole texture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        calls.clear();
        // Level 0 stands for the whole texture and not for a view of the first level; a view
        // starts at level 1.
        d.sampler.level = c.level;
        bind_textures(gl.get(), &d, 1);
        EXPECT_EQ(gl->bound_textures[0], u32(c.bound));
        const std::vector<Call> views = named("TextureView");
        if (c.made) {
            // The arguments are the new name, target, source texture, format, first level, number
            // of levels, first layer and number of layers: one level and one layer starting at the
            // chosen level.
            EXPECT_EQ(views, (std::vector<Call>{{"TextureView", {c.bound, GL_TEXTURE_2D, 40, GL_R32F, double(c.level), 1, 0, 1}}}));
        } else {
            EXPECT_TRUE(views.empty());
        }
        EXPECT_TRUE(named("CreateSamplers").empty());  // the level takes no part in the sampler
    }

    calls.clear();
    // The views go before the texture they were made from, and the unit's entry is forgotten. GL
    // may hand out a deleted name again, and a stale entry would make a new texture with that name
    // look bound already.
    Command_Destroy destroy{Resource::of(t)};
    do_destroy(gl.get(), destroy);
    EXPECT_EQ(named("DeleteTextures"),
              (std::vector<Call>{{"DeleteTextures", {first_view}}, {"DeleteTextures", {first_view + 1}}, {"DeleteTextures", {40}}}));
    EXPECT_TRUE(gl->level_views.empty());
    EXPECT_EQ(gl->bound_textures[0], 0u);
}

// Sixteen descriptions that differ in max_lod fill the cache with samplers 100 to 115. Using the
// first again moves it to the recent end, so the seventeenth description pushes out 101 and not
// 100.
TEST_F(Calls, TheSamplerCacheEvictsTheLeastRecentlyUsedSampler) {
    Texture_Descriptor d{};
    d.texture = texture(Texture_Format::R_F32, 1);
    for (int i = 0; i < 16; i++) {
        d.sampler.max_lod = float(i);
        bind_textures(gl.get(), &d, 1);
    }
    d.sampler.max_lod = 0;
    bind_textures(gl.get(), &d, 1);  // the first one again: now the most recent
    calls.clear();
    d.sampler.max_lod = 99;
    bind_textures(gl.get(), &d, 1);
    // The least recently used one (max_lod 1, made second) goes; the unit that held none is untouched.
    EXPECT_EQ(named("DeleteSamplers"), (std::vector<Call>{{"DeleteSamplers", {101}}}));
    EXPECT_EQ(gl->sampler_cache.entries.size(), 16u);
}

// ---- Vertex arrays ------------------------------------------------------------------------------------

TEST_F(Calls, EqualVertexInputsShareAVertexArrayAndTheLeastRecentOneIsEvicted) {
    // Room for two entries, so that the third distinct input forces an eviction.
    gl->vertex_array_cache.capacity = 2;
    Heap* h = heap(9);
    Target* t = target({texture(Texture_Format::RGBA_UNORM8, 1)}, 3);
    Program* p = program(4);
    auto d = draw_of(t, p);
    Vertex_Input& in = d->vertex_input;
    // The stream begins at the buffer's offset plus its own, 512 + 16 = 528, which is the address
    // expected in the vertex buffer call.
    in.per_vertex.buffer = buffer(h, 512, 1024);
    in.per_vertex.offset = 16;
    in.per_vertex.attributes[0] = {Vertex_Attribute_Kind::VEC3, {}, 0};
    // The second attribute follows the three floats of the first, 12 bytes in; with its own 8
    // bytes the vertex takes the stride of 20.
    in.per_vertex.attributes[1] = {Vertex_Attribute_Kind::VEC2, {}, 12};
    in.per_vertex.attribute_count = 2;
    in.per_vertex.stride = 20;
    in.per_instance.buffer = buffer(h, 2048, 256);
    in.per_instance.attributes[0] = {Vertex_Attribute_Kind::VEC4, {}, 0};
    in.per_instance.attribute_count = 1;
    in.per_instance.stride = 16;
    bind_draw_state(gl.get(), *d, nullptr);
    // Stream 1 is per instance, at locations after stream 0's.
    const std::vector<Call> format = named("VertexArrayAttribFormat");
    ASSERT_EQ(format.size(), 3u);
    // The arguments are vertex array, location, component count, type, normalised flag and offset
    // within the vertex.
    EXPECT_EQ(format[0].args, (std::vector<double>{100, 0, 3, GL_FLOAT, GL_TRUE, 0}));
    EXPECT_EQ(format[2].args, (std::vector<double>{100, 2, 4, GL_FLOAT, GL_TRUE, 0}));
    EXPECT_EQ(named("VertexArrayAttribBinding")[2].args, (std::vector<double>{100, 2, 1}));
    EXPECT_EQ(named("VertexArrayBindingDivisor"), (std::vector<Call>{{"VertexArrayBindingDivisor", {100, 1, 1}}}));
    EXPECT_EQ(named("VertexArrayVertexBuffer"), (std::vector<Call>{{"VertexArrayVertexBuffer", {100, 0, 9, 528, 20}},
                                                                  {"VertexArrayVertexBuffer", {100, 1, 9, 2048, 16}}}));
    // The same input again finds its vertex array in the cache and already bound, so it is neither
    // created nor bound a second time.
    calls.clear();
    bind_draw_state(gl.get(), *d, nullptr);
    EXPECT_TRUE(named("CreateVertexArrays").empty());
    EXPECT_TRUE(named("BindVertexArray").empty());

    // The stride is part of the key, so the same buffers and attributes with 24 bytes per vertex
    // need a vertex array of their own.
    in.per_vertex.stride = 24;  // another key
    bind_draw_state(gl.get(), *d, nullptr);
    EXPECT_EQ(named("CreateVertexArrays").size(), 1u);
    in.per_vertex.stride = 28;  // a third: the least recently used (stride 20) goes
    calls.clear();
    bind_draw_state(gl.get(), *d, nullptr);
    EXPECT_EQ(named("DeleteVertexArrays"), (std::vector<Call>{{"DeleteVertexArrays", {100}}}));
}

// ---- Barriers -----------------------------------------------------------------------------------------

TEST_F(Calls, AnImageWrittenThenSampledTakesOneFetchBarrier) {
    Texture* img = texture(Texture_Format::RGBA_F32, 30);
    Program* compute = program(1);
    Target* t = target({texture(Texture_Format::RGBA_UNORM8, 31)}, 3);
    // Binding an image for writing is what marks the texture as written; no dispatch call has to
    // be made for the tracking to work.
    Command_Dispatch write = dispatch_of(compute, {}, {image(img, VALUE_ACCESS_WRITE)});
    bind_dispatch_state(gl.get(), write, nullptr);
    EXPECT_TRUE(barriers().empty());
    auto draw = draw_of(t, program(2), {img});
    bind_draw_state(gl.get(), *draw, nullptr);
    EXPECT_EQ(barriers(), std::vector<double>{GL_TEXTURE_FETCH_BARRIER_BIT});
    calls.clear();
    // The first draw's barrier already covers the write, so sampling again takes none.
    bind_draw_state(gl.get(), *draw, nullptr);
    EXPECT_TRUE(barriers().empty());
}

// The first dispatch has nothing to wait for. The second writes the same image again, and GL does
// not order image writes of separate commands by itself, so the two binds together give one
// barrier.
TEST_F(Calls, TwoDispatchesWritingOneImageTakeAnImageAccessBarrier) {
    Texture* img = texture(Texture_Format::R_F32, 30);
    Command_Dispatch write = dispatch_of(program(1), {}, {image(img, VALUE_ACCESS_WRITE)});
    bind_dispatch_state(gl.get(), write, nullptr);
    bind_dispatch_state(gl.get(), write, nullptr);
    EXPECT_EQ(barriers(), std::vector<double>{GL_SHADER_IMAGE_ACCESS_BARRIER_BIT});
}

// The barrier is chosen by how the data is read next and not by how it was written: a storage
// write followed by vertex fetching takes the vertex attribute bit.
TEST_F(Calls, AStorageWriteIsSeenByVertexInputWithoutAStorageBarrierAfterwards) {
    Heap* h = heap(9);
    Buffer* b = buffer(h, 0, 1024);
    Command_Dispatch write = dispatch_of(program(1), {storage(b, VALUE_ACCESS_WRITE)}, {});
    bind_dispatch_state(gl.get(), write, nullptr);
    auto draw = draw_of(target({texture(Texture_Format::RGBA_UNORM8, 31)}, 3), program(2));
    draw->vertex_input.per_vertex.buffer = b;
    draw->vertex_input.per_vertex.attribute_count = 1;
    draw->vertex_input.per_vertex.stride = 4;
    bind_draw_state(gl.get(), *draw, nullptr);
    EXPECT_EQ(barriers(), std::vector<double>{GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT});
    calls.clear();
    Command_Dispatch read = dispatch_of(program(1), {storage(b, VALUE_ACCESS_READ)}, {});
    bind_dispatch_state(gl.get(), read, nullptr);
    EXPECT_TRUE(barriers().empty());
}

// After program writes, GL makes them visible to read-backs, copies, clears and uploads only behind an
// update barrier: one before the first such operation, none before later ones.
// Commands of the transfer, copy and clear operations, zeroed but for what each names.
Command_Transfer transfer_command(Transfer* transfer, Resource r, Resource_Region region) {
    Command_Transfer c;
    // Cleared as raw bytes so that fields a test does not name read as zero.
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.transfer = transfer;
    c.resource = r;
    c.region = region;
    return c;
}
Command_Clear value_clear_command(Resource r, Resource_Region region) {
    Command_Clear c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.resource = r;
    c.region = region;
    // A clear to four zero floats, which suits the floating-point textures of the tests; the heap
    // case changes the tag to a single integer.
    c.data.value.tag = Clear_Value_Tag::f32x4;
    c.data.tag = Clear_Data_Tag::VALUE;
    return c;
}
Command_Blit blit_command(Resource from, Resource to, Resource_Region a, Resource_Region z) {
    Command_Blit c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.src = from, c.dst = to, c.src_region = a, c.dst_region = z;
    return c;
}
// A clear of a target's first colour attachment.
Command_Clear colour_clear_command(Target* target) {
    Command_Clear c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.resource = Resource::of(target);
    // The region lists one draw buffer and the mask below names one colour, so exactly one
    // attachment is cleared.
    Target_Region r;
    r.count = 1;
    c.region = Resource_Region::of(r);
    c.data.target.clears = attachment_bit(Target_Attachment_Kind::COLOR0);
    c.data.tag = Clear_Data_Tag::TARGET;
    return c;
}

// Each case binds a dispatch that writes the texture or the buffer, runs one operation and expects
// one barrier before its first call. Running it again checks that the write is not waited for
// twice. Image writes need the texture update bit and storage writes the buffer update bit, except
// that clearing through a framebuffer needs the framebuffer bit.
TEST_F(Calls, OperationsOutsideProgramsWaitForImageAndStorageWrites) {
    alignas(16) static u8 staging[1 << 16];
    Staging_Node node;
    node.data = staging;
    node.data_len = sizeof staging;
    Promise_Data state;
    Transfer transfer;
    transfer.promise = &state;
    transfer.node = &node;
    // The whole staging block belongs to this one transfer. A size of zero would mean that no
    // staging memory was obtained, and the uploads would fail before making a call.
    transfer.size.store(sizeof staging);

    Texture* t = texture(Texture_Format::RGBA_F32, 30, 32, 32);
    Texture* other = texture(Texture_Format::RGBA_F32, 31, 32, 32);
    Heap* h = heap(9);
    Buffer* b = buffer(h, 0, 1024);
    // The target draws into the same texture that the dispatch writes as an image, so its clear
    // depends on that write.
    Target* target_of_t = target({t}, 3);
    auto subregion = [](u32 w) {
        // A square of w by w texels at the origin of level 0.
        return Resource_Region::of(Texture_Subregion{0, {0, 0, 0}, {w, w, 1}, TextureCM_Face::RIGHT});
    };
    auto transfer_of = [&](Resource r, Resource_Region region) { return transfer_command(&transfer, r, region); };
    const auto clear_of = value_clear_command;
    const auto blit_of = blit_command;
    const Resource_Region heap_range = Resource_Region::of(Heap_Subregion{0, 0, 256});
    // Both ranges lie in one heap, and GL refuses a copy between overlapping parts of the same
    // buffer, so this one starts at 512, behind the first range's 256 bytes.
    const Resource_Region other_range = Resource_Region::of(Heap_Subregion{512, 0, 256});
    GL_Context* g = gl.get();
    struct Case {
        const char* what;
        bool image;  // written as an image, else as a storage buffer
        std::function<void()> run;
        GLbitfield barrier;
    };
    const Case cases[] = {
        {"texture read-back", true, [&] { gl_download(g, transfer_of(Resource::of(t), subregion(4))); },
         GL_TEXTURE_UPDATE_BARRIER_BIT},
        {"whole-level read-back", true, [&] { gl_download(g, transfer_of(Resource::of(t), Resource_Region::of(Texture_Region{0}))); },
         GL_TEXTURE_UPDATE_BARRIER_BIT},
        {"texture upload", true, [&] { gl_upload(g, transfer_of(Resource::of(t), subregion(4))); },
         GL_TEXTURE_UPDATE_BARRIER_BIT},
        {"texture clear", true, [&] { gl_clear(g, clear_of(Resource::of(t), Resource_Region::of(Texture_Region{0}))); },
         GL_TEXTURE_UPDATE_BARRIER_BIT},
        {"texture copy", true,
         [&] { gl_blit(g, blit_of(Resource::of(t), Resource::of(other), subregion(8), subregion(0))); },
         GL_TEXTURE_UPDATE_BARRIER_BIT},
        {"target clear", true, [&] { gl_clear(g, colour_clear_command(target_of_t)); }, GL_FRAMEBUFFER_BARRIER_BIT},
        {"heap read-back", false, [&] { gl_download(g, transfer_of(Resource::of(h), heap_range)); },
         GL_BUFFER_UPDATE_BARRIER_BIT},
        {"heap upload", false, [&] { gl_upload(g, transfer_of(Resource::of(h), heap_range)); },
         GL_BUFFER_UPDATE_BARRIER_BIT},
        {"heap clear", false,
         [&] {
             Command_Clear c = clear_of(Resource::of(h), heap_range);
             // The heap is cleared with one 32-bit value in place of the helper's four floats.
             c.data.value.tag = Clear_Value_Tag::u32;
             gl_clear(g, c);
         },
         GL_BUFFER_UPDATE_BARRIER_BIT},
        {"heap copy", false, [&] { gl_blit(g, blit_of(Resource::of(h), Resource::of(h), heap_range, other_range)); },
         GL_BUFFER_UPDATE_BARRIER_BIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image write marks texture t; the storage write marks the heap that holds b.
        Command_Dispatch write = c.image ? dispatch_of(program(1), {}, {image(t, VALUE_ACCESS_WRITE)})
                                         : dispatch_of(program(1), {storage(b, VALUE_ACCESS_WRITE)}, {});
        bind_dispatch_state(g, write, nullptr);
        // Drops the calls made by the binding itself, so the first call left in the log belongs to
        // the operation.
        calls.clear();
        c.run();
        EXPECT_EQ(barriers(), std::vector<double>{double(c.barrier)});
        // The barrier comes before the operation's own calls.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, "MemoryBarrier");
        calls.clear();
        c.run();
        // The repeat is checked for the update barriers alone; for the target clear, the expected
        // barrier of the first run is the whole check.
        if (c.barrier != GL_FRAMEBUFFER_BARRIER_BIT) {
            EXPECT_TRUE(barriers().empty());
        }
        // What the next program needs is still barred as before: it reads after a fetch barrier.
        g->written_textures.clear();
        // Clears the written and read sets, the texture's barrier bits, the heap's dirty flag and
        // the pending read-backs, so each case starts without outstanding writes and its single
        // barrier can be traced to its own dispatch.
        g->read_textures.clear();
        gl_block<GL_Texture>(t)->barrier_bits = 0;
        gl_block<GL_Heap>(h)->dirty = false;
        g->pending_downloads.clear();
    }
}

}  // namespace

namespace {

// ---- Command buffers made by hand ---------------------------------------------------------------------

class Buffer_Builder {
public:
    // Appends a command and returns its zeroed payload for the caller to fill in. The bytes sit in
    // a fixed array, so the pointer stays valid when more commands follow, but the commands of one
    // builder must fit into 64 KiB together.
    template <class P>
    P* add(Command_Kind kind, i64 tail = 0) {
        // The tail is rounded up to a multiple of 16: a tail of 1 takes 16 bytes, 16 stay 16 and 0
        // adds nothing.
        const i64 size = static_cast<i64>(sizeof(Command_Header) + sizeof(P)) + (tail + 15) / 16 * 16;
        auto* header = reinterpret_cast<Command_Header*>(data_ + offset_);
        std::memset(static_cast<void*>(header), 0, static_cast<usize>(size));
        header->kind = kind;
        // The size counts header, payload and tail together, which makes it the distance to the
        // next command.
        header->size = size;
        offset_ += static_cast<u64>(size);
        // The payload starts directly behind its header.
        return reinterpret_cast<P*>(header + 1);
    }
    Command_Buffer buffer() {
        // Only describes the builder's bytes and does not copy them, so the builder has to stay
        // alive while its commands are read.
        Command_Buffer b;
        b.data = data_;
        b.data_len = sizeof data_;
        b.offset = offset_;
        return b;
    }

private:
    alignas(16) u8 data_[1 << 16];
    u64 offset_ = 0;
};

// The data holds values for just those registers whose mask bit is set, packed in index order
// without gaps for the others. The next value is found by adding the slot size of the kind before
// it, so a wrong size would shift all later values.
TEST_F(Calls, RegistersAreReadBackToBackInTheirSlotSizes) {
    // With 71 registers the mask needs two 64-bit words, so the test also crosses from the first
    // word into the second.
    std::vector<Value_Kind> kinds(71, Value_Kind::INT);
    kinds[3] = Value_Kind::FLOAT;
    kinds[70] = Value_Kind::VEC2;
    Program* p = program(8, kinds);
    u8 data[18] = {};
    const f32 scalar = 1.5f, pair[2] = {-2.0f, 0.25f};
    std::memcpy(data, &scalar, 4);      // a 32-bit value takes 7 bytes
    std::memcpy(data + 7, pair, 8);     // a two-component one 11
    // Register 3 is bit 3 of the first word; register 70 is bit 70 - 64 = 6 of the second. Their
    // slots of 7 and 11 bytes fill the 18 bytes of data.
    const u64 mask[2] = {u64(1) << 3, u64(1) << 6};
    apply_uniforms(gl.get(), p, mask, data);
    EXPECT_EQ(calls, (std::vector<Call>{{"ProgramUniform1fv", {8, 3, 1, 1.5}}, {"ProgramUniform2fv", {8, 70, 1, -2.0, 0.25}}}));
}

// The entry point follows from four things: whether there is an index buffer, and whether the
// instance count, the base instance and the base vertex are non-zero. Zero instances means a draw
// that is not instanced, not one that draws nothing.
TEST_F(Calls, TheDrawCallFollowsIndicesInstancesAndBases) {
    struct Case {
        bool indexed;
        u32 instances, base_instance, base_vertex;
        Call call;  // none when the draw has no call
    };
    const double index_offset = 256 + 10 * 2;  // the index buffer's offset and `first` 16-bit indices
    const Case cases[] = {
        {false, 0, 0, 0, {"DrawArrays", {GL_TRIANGLE_STRIP, 10, 6}}},
        {false, 3, 0, 0, {"DrawArraysInstanced", {GL_TRIANGLE_STRIP, 10, 6, 3}}},
        {false, 3, 5, 0, {"DrawArraysInstancedBaseInstance", {GL_TRIANGLE_STRIP, 10, 6, 3, 5}}},
        {true, 0, 0, 0, {"DrawElements", {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset}}},
        {true, 0, 0, 7, {"DrawElementsBaseVertex", {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset, 7}}},
        {true, 3, 0, 0, {"DrawElementsInstanced", {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset, 3}}},
        {true, 3, 0, 7, {"DrawElementsInstancedBaseVertex", {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset, 3, 7}}},
        {true, 3, 5, 0,
         {"DrawElementsInstancedBaseInstance", {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset, 3, 5}}},
        {true, 3, 5, 7,
         {"DrawElementsInstancedBaseVertexBaseInstance",
          {GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, index_offset, 3, 7, 5}}},
        {false, 0, 0, 7, {}},  // a base vertex needs indices
        {true, 0, 5, 0, {}},   // a base instance needs instances
    };
    Heap* h = heap(9);
    Buffer* indices = buffer(h, 256, 64);
    Target* t = target({texture(Texture_Format::RGBA_UNORM8, 1)}, 3);
    Program* p = program(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.name.empty() ? "no call" : c.call.name);
        // A fresh builder for each case, so a submit runs one draw.
        Buffer_Builder b;
        auto* d = b.add<Command_Draw>(Command_Kind::DRAW);
        *d = *draw_of(t, p);
        d->topology = Topology::TRIANGLE_STRIP;
        d->count = 6;
        d->first = 10;
        d->instances = c.instances;
        d->base_instance = c.base_instance;
        d->base_vertex = c.base_vertex;
        // The presence of an index buffer is what makes the draw indexed; there is no separate
        // flag.
        if (c.indexed) d->vertex_input.index_buffer = indices;
        Command_Buffer buffer = b.buffer();
        calls.clear();
        // A draw that makes no call because its fields do not fit together still counts as a
        // successful submit.
        EXPECT_TRUE(gl_submit(gl.get(), &buffer));
        std::vector<Call> draws;
        // Keeps the calls whose names begin with "Draw". State calls are left out, also
        // NamedFramebufferDrawBuffer, where the word comes later in the name.
        for (const Call& call : calls)
            if (call.name.rfind("Draw", 0) == 0) draws.push_back(call);
        if (c.call.name.empty()) EXPECT_TRUE(draws.empty());
        else EXPECT_EQ(draws, std::vector<Call>{c.call});
    }
}

struct Staged {
    alignas(16) u8 bytes[1 << 16] = {};
    Staging_Node node;
    Promise_Data promise;
    Transfer transfer;
    // The node and the transfer point into this same object, so it must not be copied or moved;
    // tests hold it through a unique_ptr.
    Staged() {
        node.data = bytes;
        node.data_len = sizeof bytes;
        transfer.promise = &promise;
        transfer.node = &node;
        // The transfer starts 64 bytes into the node, leaving 65536 - 64 = 65472 bytes. An upload
        // that ignored this offset would show a wrong address in the log.
        transfer.offset = 64;
        transfer.size.store(sizeof bytes - 64);
    }
    // The address of a byte of the transfer's memory in the form in which the log keeps pointers.
    double address(u64 at) const { return static_cast<double>(reinterpret_cast<uintptr_t>(bytes + 64 + at)); }
};

// The staging memory holds rows as wide as the level, and a subregion is read from the place its
// texels have in there. GL needs the row length to step from one row to the next, as the region is
// narrower than the level.
TEST_F(Calls, SubregionUploadsSetRowLengthsAndReadFromTheTexelsPlace) {
    auto staged = std::make_unique<Staged>();
    Texture* t = texture(Texture_Format::RGBA_F16, 33, 64, 32);
    Command_Transfer c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.transfer = &staged->transfer;
    c.resource = Resource::of(t);
    c.region = Resource_Region::of(Texture_Subregion{0, {8, 2, 0}, {4, 4, 1}, TextureCM_Face::RIGHT});
    gl_upload(gl.get(), c);
    gl_upload(gl.get(), c);  // the pixel store is already in effect
    EXPECT_EQ(named("PixelStorei"), (std::vector<Call>{{"PixelStorei", {GL_UNPACK_ROW_LENGTH, 64}}}));
    // The region starts at column 8 of row 2. With 64 texels a row and 8 bytes a texel that is (2
    // * 64 + 8) * 8 = 1088 bytes into the transfer.
    const Call upload{"TextureSubImage2D", {33, 0, 8, 2, 4, 4, GL_RGBA, GL_HALF_FLOAT, staged->address((2 * 64 + 8) * 8)}};
    EXPECT_EQ(named("TextureSubImage2D"), (std::vector<Call>{upload, upload}));
    EXPECT_EQ(staged->promise.load(), READY);

    // A whole level goes back to rows of the level's own width.
    calls.clear();
    // Row length 0 tells GL to take the width of the upload itself, which fits when the whole
    // level is sent.
    c.region = Resource_Region::of(Texture_Region{0});
    gl_upload(gl.get(), c);
    EXPECT_EQ(named("PixelStorei"), (std::vector<Call>{{"PixelStorei", {GL_UNPACK_ROW_LENGTH, 0}}}));
}

TEST_F(Calls, UploadsDropAPixelUnpackBufferFirstAndFailWithoutStagingMemory) {
    auto staged = std::make_unique<Staged>();
    Heap* h = heap(9);
    // Entry 3 mirrors GL_PIXEL_UNPACK_BUFFER. While such a buffer is bound, GL reads the pointer
    // of a pixel upload as an offset into it, so uploads from staging memory unbind it first.
    gl->bound_buffers[3] = 44;  // left by a replay
    Command_Transfer c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.transfer = &staged->transfer;
    c.resource = Resource::of(h);
    // The second number counts on both sides: the bytes are read 16 into the staging memory and
    // written at 1024 + 16 = 1040 in the heap.
    c.region = Resource_Region::of(Heap_Subregion{1024, 16, 32});
    gl_upload(gl.get(), c);
    EXPECT_EQ(calls, (std::vector<Call>{{"BindBuffer", {GL_PIXEL_UNPACK_BUFFER, 0}},
                                        {"NamedBufferSubData", {9, 1040, 32, staged->address(16)}}}));
    // Without staging memory there is nothing to read from. The upload makes no call and settles
    // its promise as FAILED, so a waiter is not left pending.
    staged->transfer.size.store(0);
    calls.clear();
    gl_upload(gl.get(), c);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(staged->promise.load(), FAILED);
}

// A lock puts a fence over a byte range of the belt; a wait deals with the fences whose ranges
// overlap its own and deletes them, leaving the others in place.
TEST_F(Calls, BeltWaitsCoverOverlappingFencesOnly) {
    auto lock = [&](u64 offset, u64 length) {
        Command_Belt b{};
        b.offset = offset;
        b.length = length;
        gl_belt(gl.get(), b);
    };
    auto wait = [&](u64 offset, u64 length, bool cpu) {
        Command_Belt b{};
        b.wait = true;
        b.offset = offset;
        b.length = length;
        // The first flag chooses who waits: the calling thread through ClientWaitSync, or the GPU
        // through WaitSync.
        b.flags[0] = cpu ? 1 : 0;
        gl_belt(gl.get(), b);
    };
    lock(0, 4096);     // sync 100
    lock(8192, 4096);  // sync 101
    calls.clear();
    // The range 4096 to 8192 begins where the first fence ends and ends where the second begins.
    // Ends are exclusive, so neither overlaps.
    wait(4096, 4096, true);  // touches neither
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gl->belt_fences.size(), 2u);

    // Signalled already: the first look, without flushing or waiting, is enough.
    wait(4000, 200, true);
    EXPECT_EQ(calls, (std::vector<Call>{{"ClientWaitSync", {100, 0, 0}}, {"DeleteSync", {100}}}));
    ASSERT_EQ(gl->belt_fences.size(), 1u);

    // A wait that times out tries again with a flush and a second of time.
    lock(0, 64);  // sync 102
    calls.clear();
    wait_results = {GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED};
    wait(0, 1, true);
    EXPECT_EQ(calls, (std::vector<Call>{{"ClientWaitSync", {102, 0, 0}},
                                        {"ClientWaitSync", {102, GL_SYNC_FLUSH_COMMANDS_BIT, 1e9}},
                                        {"DeleteSync", {102}}}));
    // Without the CPU flag the GPU waits.
    calls.clear();
    // One byte at 8192 is enough to overlap the fence made second.
    wait(8192, 1, false);
    EXPECT_EQ(calls, (std::vector<Call>{{"WaitSync", {101, 0, double(GL_TIMEOUT_IGNORED)}}, {"DeleteSync", {101}}}));
    EXPECT_TRUE(gl->belt_fences.empty());

    // A failed wait loses the device, and the other overlapping fences are still dealt with.
    lock(0, 16);
    lock(8, 16);
    calls.clear();
    wait_results = {GL_WAIT_FAILED};
    wait(0, 32, true);
    EXPECT_TRUE(gl->device_lost.load());
    EXPECT_EQ(named("DeleteSync").size(), 2u);
    EXPECT_TRUE(gl->belt_fences.empty());
}

// A read-back goes through a pixel pack buffer and settles later, so the texture can be destroyed
// in between. The buffer, its pending entry and its place in the binding mirror must then go
// together, or a later check would touch a deleted buffer.
TEST_F(Calls, DestroyingATextureWithAReadBackInFlightDeletesItsBuffer) {
    auto staged = std::make_unique<Staged>();
    Texture* t = texture(Texture_Format::R_U8, 33, 64, 32);
    Command_Transfer c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.transfer = &staged->transfer;
    c.resource = Resource::of(t);
    c.region = Resource_Region::of(Texture_Region{0});
    gl_download(gl.get(), c);
    ASSERT_EQ(gl->pending_downloads.size(), 1u);
    const u32 pack = gl->pending_downloads[0].buffer;
    // Entry 2 mirrors the pixel pack binding, which the read-back leaves in place.
    EXPECT_EQ(gl->bound_buffers[2], pack);
    calls.clear();
    Command_Destroy destroy{Resource::of(t)};
    do_destroy(gl.get(), destroy);
    // The buffer's deletion is the first call, ahead of the texture's own.
    EXPECT_EQ(calls.front(), (Call{"DeleteBuffers", {double(pack)}}));
    EXPECT_EQ(gl->bound_buffers[2], 0u);
    EXPECT_TRUE(gl->pending_downloads.empty());
    EXPECT_EQ(staged->promise.load(), PENDING);  // the transfer's promise is left as it was
}

TEST_F(Calls, DestroyingTheBeltHeapUnmapsItAndDeletesItsFencesFirst) {
    Heap* h = heap(9);
    // The belt's heap is the one that stays mapped, and the destroy recognises it by this pointer.
    render.belt.heap = h;
    Command_Belt lock{};
    lock.length = 16;
    // Two locks over the same bytes make two fences, 100 and 101; the vertex array made later is
    // 102.
    gl_belt(gl.get(), lock);
    gl_belt(gl.get(), lock);
    // A cached vertex array may name the heap's buffer.
    auto d = draw_of(target({texture(Texture_Format::RGBA_UNORM8, 1)}, 3), program(4));
    d->vertex_input.per_vertex.buffer = buffer(h, 0, 64);
    d->vertex_input.per_vertex.attribute_count = 1;
    bind_draw_state(gl.get(), *d, nullptr);
    calls.clear();
    do_destroy(gl.get(), Command_Destroy{Resource::of(h)});
    // The order is checked as a whole: unmap, delete the fences, delete the buffer, and finally
    // drop the vertex arrays that refer to it. A cached vertex array left behind could match a
    // later buffer that gets the same name.
    EXPECT_EQ(calls, (std::vector<Call>{{"UnmapNamedBuffer", {9}},
                                        {"DeleteSync", {100}},
                                        {"DeleteSync", {101}},
                                        {"DeleteBuffers", {9}},
                                        {"DeleteVertexArrays", {102}}}));
    EXPECT_TRUE(gl->belt_fences.empty());
    EXPECT_EQ(gl->bound_vertex_array, 0u);
}

// While debugging, submit records each command it passes, also one of a kind it cannot run, and
// turns the debug commands into GL debug groups. Without debugging neither happens.
TEST_F(Calls, SubmitKeepsTheHistoryOfEveryCommandWhileDebugging) {
    Buffer_Builder b;
    auto* open = b.add<Command_Debug>(Command_Kind::DEBUG);
    open->id = 3;
    // A named debug command opens a group; the zeroed one further down has no name and closes it.
    open->name = Text_Ref{"Pass", 4};
    b.add<Command_Debug>(static_cast<Command_Kind>(17));  // a kind this backend does not know
    b.add<Command_Debug>(Command_Kind::DEBUG);            // closes the group
    Command_Buffer buffer = b.buffer();

    gl->debug = true;
    EXPECT_TRUE(gl_submit(gl.get(), &buffer));
    EXPECT_EQ(gl->command_history.size(), 3u);
    // The unknown kind is recorded and stepped over, and the closing command behind it still takes
    // effect.
    EXPECT_EQ(static_cast<int>(gl->command_history[1].kind), 17);
    EXPECT_EQ(names(), (std::vector<std::string>{"PushDebugGroup", "PopDebugGroup"}));

    gl->debug = false;
    gl->command_history.clear();
    calls.clear();
    EXPECT_TRUE(gl_submit(gl.get(), &buffer));
    EXPECT_TRUE(gl->command_history.empty());
    EXPECT_TRUE(calls.empty());

    Command_Buffer empty = Buffer_Builder().buffer();
    // Once the device is lost, submit reports failure even for a buffer without commands.
    gl->device_lost.store(true);
    EXPECT_FALSE(gl_submit(gl.get(), &empty));
}

// With the state cache off, a submit begins by emptying the object caches and forgetting the
// mirrors, so whatever was bound before has to be made and sent again.
TEST_F(Calls, WithoutTheStateCacheEveryBufferStartsFromUnknownState) {
    gl->use_state_cache = false;
    Texture_Descriptor d{};
    d.texture = texture(Texture_Format::R_F32, 1);
    bind_textures(gl.get(), &d, 1);
    Command_Buffer empty = Buffer_Builder().buffer();
    calls.clear();
    gl_submit(gl.get(), &empty);
    EXPECT_EQ(calls, (std::vector<Call>{{"DeleteSamplers", {100}}}));  // the caches are emptied
    calls.clear();
    bind_textures(gl.get(), &d, 1);
    // The sampler is built from scratch, five integer and two float parameters, and both bindings
    // are sent, although the same texture was bound before the submit.
    EXPECT_EQ(names(), (std::vector<std::string>{"CreateSamplers", "SamplerParameteri", "SamplerParameteri",
                                                 "SamplerParameteri", "SamplerParameteri", "SamplerParameteri",
                                                 "SamplerParameterf", "SamplerParameterf", "BindTextureUnit",
                                                 "BindSampler"}));
    calls.clear();
    bind_buffer(gl.get(), 0, 3);  // an unbinding is sent too: GL may hold anything
    EXPECT_EQ(calls, (std::vector<Call>{{"BindBuffer", {GL_PIXEL_UNPACK_BUFFER, 0}}}));
}

// The region's list decides which attachment each draw buffer writes, the clear mask decides which
// values are used, and the two are matched by index.
TEST_F(Calls, TargetClearsTakeTheirDrawBuffersInListOrderAndOneDepthStencilCall) {
    Texture* c0 = texture(Texture_Format::RGBA_UNORM8, 1);
    Texture* c1 = texture(Texture_Format::RGBA_UNORM8, 2);
    Texture* c2 = texture(Texture_Format::RGBA_UNORM8, 3);
    Texture* ds = texture(Texture_Format::D24_S8, 4);
    Target* t = target({c0, c1, c2}, 7);
    // Depth and stencil share one texture, so both can be cleared by a single combined call.
    t->depth = t->stencil = ds;
    Command_Clear clear;
    std::memset(static_cast<void*>(&clear), 0, sizeof clear);
    clear.resource = Resource::of(t);
    Target_Region r;
    // Draw buffer 0 writes attachment 2 and draw buffer 1 writes attachment 0. Two draw buffers
    // are in use, so the third colour in the mask below has nowhere to go.
    r.buffers[0] = 2;
    r.buffers[1] = 0;
    r.count = 2;
    clear.region = Resource_Region::of(r);
    using K = Target_Attachment_Kind;
    clear.data.target.clears = attachment_bit(K::COLOR0) | attachment_bit(K::COLOR1) | attachment_bit(K::COLOR2) |
                               attachment_bit(K::DEPTH) | attachment_bit(K::STENCIL);
    clear.data.target.colors[1][0] = 1.0f;
    clear.data.target.depth = 0.5f;
    clear.data.target.stencil = 9;
    clear.data.tag = Clear_Data_Tag::TARGET;
    gl_clear(gl.get(), clear);
    std::vector<Call> clears;
    // Cut down to framebuffer, buffer kind and draw buffer, because the next argument of the fv
    // form is the address of the values, which a test cannot predict.
    for (const Call& c : calls)
        if (c.name.rfind("ClearNamedFramebuffer", 0) == 0) clears.push_back(Call{c.name, {c.args[0], c.args[1], c.args[2]}});
    // Colour i goes to draw buffer i; a third colour without a third draw buffer is passed over.
    EXPECT_EQ(clears, (std::vector<Call>{{"ClearNamedFramebufferfv", {7, GL_COLOR, 0}},
                                         {"ClearNamedFramebufferfv", {7, GL_COLOR, 1}},
                                         {"ClearNamedFramebufferfi", {7, GL_DEPTH_STENCIL, 0}}}));
    EXPECT_EQ(named("ClearNamedFramebufferfi")[0].args, (std::vector<double>{7, GL_DEPTH_STENCIL, 0, 0.5, 9}));
    EXPECT_EQ(named("NamedFramebufferDrawBuffers")[0].args,
              (std::vector<double>{7, 2, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT0}));
    // Depth writes and the front stencil mask are on for the clear, the test passing always.
    EXPECT_TRUE(gl->render_state.depth.test && gl->render_state.depth.write);
    EXPECT_EQ(gl->render_state.depth.compare, 7);
    EXPECT_EQ(gl->render_state.stencil.front.write_mask, 0xFFFF);
    // The clear also sets the viewport to the target's size.
    EXPECT_EQ(gl->render_state.viewports[0].width, 64.0f);
}

// The value's type has to fit the format: floats for floating-point colour and depth, one packed
// integer for depth with stencil. A value of another type makes no call, since GL would read its
// bits wrongly.
TEST_F(Calls, ADepthTextureClearsThroughItsDepthLayoutAndAMismatchedValueIsRefused) {
    struct Case {
        Texture_Format format;
        Clear_Value_Tag tag;
        GLenum format_sent, type_sent;  // 0: no call
    } cases[] = {
        {Texture_Format::D32F, Clear_Value_Tag::f32, GL_DEPTH_COMPONENT, GL_FLOAT},
        {Texture_Format::D24_S8, Clear_Value_Tag::u32, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
        {Texture_Format::D24_S8, Clear_Value_Tag::f32, 0, 0},
        {Texture_Format::RGBA_U8, Clear_Value_Tag::f32x4, 0, 0},
        {Texture_Format::RGBA_F16, Clear_Value_Tag::u32x4, 0, 0},
        {Texture_Format::RGBA_F16, Clear_Value_Tag::f32x4, GL_RGBA, GL_FLOAT},
    };
    for (const Case& c : cases) {
        calls.clear();
        Command_Clear clear;
        std::memset(static_cast<void*>(&clear), 0, sizeof clear);
        clear.resource = Resource::of(texture(c.format, 5));
        clear.region = Resource_Region::of(Texture_Region{0});
        clear.data.value.tag = c.tag;
        clear.data.tag = Clear_Data_Tag::VALUE;
        gl_clear(gl.get(), clear);
        // The arguments are texture, level, format, type and data, so the layout sits at positions
        // 2 and 3.
        const std::vector<Call> sent = named("ClearTexImage");
        if (c.format_sent == 0) {
            EXPECT_TRUE(sent.empty()) << static_cast<int>(c.format);
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].args[2], c.format_sent);
            EXPECT_EQ(sent[0].args[3], c.type_sent);
        }
    }
}

// A recorder reads frames back through a ring of buffers and a replayer feeds them the other way.
// When a mapping fails, neither may call its callback or move its index, so the same buffer is
// tried again the next time.
TEST_F(Calls, RingBuffersThatCannotBeMappedKeepTheirFrames) {
    int frames = 0;
    Recorder recorder;
    // 4 by 4 texels of one byte each.
    recorder.size = 16;
    recorder.resource = Resource::of(texture(Texture_Format::R_U8, 5, 4, 4));
    recorder.callback = [](void* user, void*, u64) { ++*static_cast<int*>(user); };
    recorder.user_data = &frames;
    Slot& slot = slots.emplace_back();
    // Placed in a slot so that gl_block finds a zeroed backend block with it.
    auto* record = new (slot.bytes) Recorder(recorder);
    GL_Stream_Ring* ring = gl_block<GL_Stream_Ring>(record);
    ring->count = 3;
    for (u32 i = 0; i < 3; i++) ring->buffers[i] = 200 + i;
    map_fails = true;
    // Three rounds put a frame into each of the ring's three buffers, while no frame can be mapped
    // and delivered.
    for (int i = 0; i < 3; i++) gl_record(gl.get(), Command_Record{record});
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ring->read_index, 0);  // tried again next time
    map_fails = false;
    // The next round maps successfully, so the oldest frame is delivered and the read index moves
    // on by one.
    gl_record(gl.get(), Command_Record{record});
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(ring->read_index, 1);

    bool wrote = false;
    Replayer replayer;
    replayer.size = 16;
    replayer.resource = recorder.resource;
    // Marks that it was called and returns true, so the flag alone tells whether the callback ran.
    replayer.callback = [](void* user, void*, u64, bool) { return *static_cast<bool*>(user) = true; };
    replayer.user_data = &wrote;
    Slot& other = slots.emplace_back();
    auto* replay = new (other.bytes) Replayer(replayer);
    GL_Stream_Ring* feed = gl_block<GL_Stream_Ring>(replay);
    feed->count = 2;
    map_fails = true;
    gl_replay(gl.get(), Command_Replay{replay});
    EXPECT_FALSE(wrote);
    EXPECT_EQ(feed->write_index, 0);
    // Neither object is in the fixture's lists, so TearDown does not destroy them.
    record->~Recorder();
    replay->~Replayer();
}

// ---- Texture storage the device refuses ----------------------------------------------------------------

TEST_F(Calls, AnOutOfMemoryStorageFailsTheTextureAloneAndAnyOtherErrorThereLosesTheDevice) {
    struct Case {
        const char* what;
        std::vector<GLenum> errors;  // GetError's answers: the flags left before, then the storage's
        std::string message;         // what the driver reports during the storage
        bool failed, lost;
    };
    // The backend empties GL's error flags before the storage call and reads them again after it,
    // so the queue holds both sets of answers. In the second case the first GL_NO_ERROR ends the
    // emptying and GL_OUT_OF_MEMORY belongs to the storage itself.
    const Case cases[] = {
        {"made", {}, "", false, false},
        {"out of memory", {GL_NO_ERROR, GL_OUT_OF_MEMORY}, "GL_OUT_OF_MEMORY in glTexStorage2D", true, false},
        // An out-of-memory flag an earlier call left is read before the storage and not taken for its own.
        {"an older flag", {GL_OUT_OF_MEMORY, GL_NO_ERROR, GL_NO_ERROR}, "", false, false},
        {"another error", {GL_NO_ERROR, GL_NO_ERROR}, "GL_INVALID_VALUE in glTexStorage2D", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        errors.assign(c.errors.begin(), c.errors.end());
        storage_message = c.message;
        // One case loses the device, and that must not carry over into another.
        gl->device_lost.store(false);
        // Name 0: the texture object is created by the initialize command, so its name is read
        // from the log afterwards.
        Texture* t = texture(Texture_Format::RGBA_F32, 0, 64, 64);
        do_initialize(gl.get(), Command_Initialize{Resource::of(t), nullptr, {}});
        const std::vector<Call> storage = named("TextureStorage2D");
        ASSERT_EQ(storage.size(), 1u);
        EXPECT_EQ(t->storage_failed, c.failed);
        EXPECT_EQ(gl->device_lost.load(), c.lost);
        // The flag marks that a storage call is under way and has to be down again after success
        // and failure alike.
        EXPECT_FALSE(gl->making_texture_storage.load());
        const double name = storage[0].args[0];
        // A refused texture keeps no GL object: the created name is deleted, and handle and name
        // go back to 0. In the other cases the handle is the new name.
        if (c.failed) {
            EXPECT_EQ(named("DeleteTextures"), (std::vector<Call>{{"DeleteTextures", {name}}}));
            EXPECT_EQ(t->handle, 0u);
            EXPECT_EQ(gl_block<GL_Texture>(t)->name, 0u);
        } else {
            EXPECT_TRUE(named("DeleteTextures").empty());
            EXPECT_EQ(double(t->handle), name);
        }
    }
}

// A texture without storage has no GL object to work on, so commands that name it, directly or
// through a target, must reach no GL call at all. Commands with a promise still have to settle it.
TEST_F(Calls, EveryCommandOnATextureWhoseStorageWasRefusedIsPassedOver) {
    auto staged = std::make_unique<Staged>();
    Texture* refused = texture(Texture_Format::RGBA_F32, 0, 32, 32);
    refused->storage_failed = true;
    Texture* other = texture(Texture_Format::RGBA_F32, 41, 32, 32);
    // The refused texture is the target's sole attachment, so clears and draws into it have
    // nothing to write to.
    Target* over_refused = target({refused}, 7);
    const auto transfer_of = [&](Resource r, Resource_Region region) {
        return transfer_command(&staged->transfer, r, region);
    };
    const Resource_Region level0 = Resource_Region::of(Texture_Region{0});
    const Resource_Region part = Resource_Region::of(Texture_Subregion{0, {0, 0, 0}, {4, 4, 1}, TextureCM_Face::RIGHT});
    GL_Context* g = gl.get();
    struct Case {
        const char* what;
        std::function<void()> run;
        bool settles;  // the transfer's promise becomes FAILED
    };
    const Case cases[] = {
        {"upload", [&] { gl_upload(g, transfer_of(Resource::of(refused), part)); }, true},
        {"whole-level read-back", [&] { gl_download(g, transfer_of(Resource::of(refused), level0)); }, true},
        {"read-back", [&] { gl_download(g, transfer_of(Resource::of(refused), part)); }, true},
        {"clear", [&] { gl_clear(g, value_clear_command(Resource::of(refused), level0)); }, false},
        {"copy into it", [&] { gl_blit(g, blit_command(Resource::of(other), Resource::of(refused), part, part)); }, false},
        {"target clear", [&] { gl_clear(g, colour_clear_command(over_refused)); }, false},
        {"mipmaps and a draw into its target",
         [&] {
             Buffer_Builder b;
             b.add<Command_Generate_Mipmaps>(Command_Kind::GENERATE_MIPMAPS)->texture = refused;
             *b.add<Command_Draw>(Command_Kind::DRAW) = *draw_of(over_refused, program(3));
             Command_Buffer buffer = b.buffer();
             // Passing over both commands is not an error: the submit succeeds and the device
             // stays usable.
             EXPECT_TRUE(gl_submit(g, &buffer));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Earlier cases settle the shared promise, so it is put back to pending before each run.
        staged->promise.store(PENDING);
        c.run();
        EXPECT_TRUE(calls.empty()) << calls.front().name;
        // Uploads and read-backs end as FAILED, which keeps a waiter from hanging; the other
        // commands have no promise and leave this one pending.
        EXPECT_EQ(staged->promise.load(), c.settles ? FAILED : PENDING);
    }
    EXPECT_TRUE(g->pending_downloads.empty());

    // Sampled in place of a texture bound before, it is bound as no texture, also when one level alone is
    // asked for (no view is made of it); the other one beside it as itself.
    bind_dispatch_state(g, dispatch_of(program(4), {}, {}, {other}), nullptr);
    calls.clear();
    // With two levels, level 1 is within range, so the missing view comes from the refused storage
    // and not from the level check.
    refused->level_count = 2;
    Command_Dispatch sampling = dispatch_of(program(4), {}, {}, {refused, other});
    sampling.textures[0].sampler.level = 1;
    bind_dispatch_state(g, sampling, nullptr);
    EXPECT_TRUE(named("TextureView").empty());
    const std::vector<Call> bound = named("BindTextures");
    ASSERT_EQ(bound.size(), 1u);
    // Units 0 and 1 in one call: unit 0 changes from texture 41 to none, and unit 1 receives 41.
    EXPECT_EQ(bound[0].args, (std::vector<double>{0, 2, 0, 41}));
    EXPECT_FALSE(g->device_lost.load());
}

}  // namespace
