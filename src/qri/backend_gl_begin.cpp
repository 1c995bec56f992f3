// Frame begin of the OpenGL backend: GPU timer results of four frames ago become samples, program
// builds are polled, validated, stored in the program-binary cache and resolved, texture read-backs
// that have waited long enough are copied into their transfers, and the command history is emptied.
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/timer.h"

namespace qri {

// ---- Messages of failed builds (no GL) ---------------------------------------------------------------

namespace {

// The leading decimal digits of `text`, 0 when there are none.
i64 leading_number(std::string_view text) {
    i64 n = 0;
    for (char c : text) {
        // Text that opens with anything but a digit, even a space or a sign, gives 0 here.
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Stops once the value passes one billion, so a long run of digits cannot overflow: the
        // largest result is 10000000009.
        if (n > 1000000000) break;
    }
    return n;
}

// Returns views into `text`, so the text must outlive them. There is at least one line even for
// empty input, and a closing newline adds an empty last one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    usize start = 0;
    for (;;) {
        usize end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Takes the number between the first `open` and the next `close`, since each vendor writes the
// position its own way: "0(12) : error" gives 12 for NVIDIA, "0:12(5): error" gives 12 for AMD.
// The result is -1 for other vendors or missing marks, and 0 when the marks enclose no leading
// digits.
i64 shader_error_line(std::string_view log, Device_Vendor vendor) {
    char open, close;
    if (vendor == Device_Vendor::NVIDIA) {
        open = '(';
        close = ')';
    } else if (vendor == Device_Vendor::AMD) {
        open = ':';
        close = '(';
    } else {
        return -1;
    }
    usize a = log.find(open);
    if (a == std::string_view::npos) return -1;
    usize b = log.find(close, a + 1);
    if (b == std::string_view::npos) return -1;
    return leading_number(log.substr(a + 1, b - a - 1));
}

std::string shader_failure_message(std::string_view label, std::string_view name, std::string_view log,
                                   std::string_view source, Device_Vendor vendor) {
    const i64 error_line = shader_error_line(log, vendor);
    const std::vector<std::string_view> lines = split_lines(source);
    const i64 count = static_cast<i64>(lines.size());
    i64 first = 0, last = count;
    if (error_line != -1) {
        first = std::max<i64>(error_line - 5, 0);
        last = std::min<i64>(error_line + 5, count);
    }
    static constexpr std::string_view separator = " \u2502 ";
    std::string message = fmt::format("\nShader validation failed for: {} {}", label, name);
    fmt::format_to(std::back_inserter(message), "\n{}", log);
    for (i64 n = first + 1; n <= last; n++) {
        std::string_view text = lines[static_cast<usize>(n - 1)];
        // A source that ends in a newline splits into one extra empty line, which is not worth
        // printing.
        if (n == count && text.empty()) continue;
        message += '\n';
        // Terminal escape codes print the number of the failing line in red and its text in bold.
        if (n == error_line)
            fmt::format_to(std::back_inserter(message), "\x1b[31m{: 4d} \x1b[0m{}\x1b[1m{}\x1b[0m", n, separator, text);
        else
            fmt::format_to(std::back_inserter(message), "{: 4d} {}{}", n, separator, text);
    }
    return message;
}

// ---- Program builds ----------------------------------------------------------------------------------

namespace {

std::string_view program_label(const Program* program) { return label_text(program->label); }

// Reading the compile status makes the driver finish the compile, so `advance` first polls for
// completion where it can. A failure is logged with the kept source, which is why `s.source` must
// live until the build ends.
bool shader_validate(GL_Context* ctx, const Pending_Program& pending, const Pending_Shader& s) {
    const GL_Functions& gl = ctx->gl;
    GLint status = GL_FALSE;
    gl.GetShaderiv(s.shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return true;
    GLint length = 0;
    gl.GetShaderiv(s.shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return false;
    std::string log(static_cast<usize>(length), '\0');
    GLsizei written = 0;
    gl.GetShaderInfoLog(s.shader, length, &written, log.data());
    // The length GL reports counts the terminating zero while `written` does not, so the string is
    // cut to what was really written.
    log.resize(static_cast<usize>(std::clamp<GLsizei>(written, 0, length)));
    core::log_error("{}", shader_failure_message(program_label(pending.program), pending.program->description, log,
                                                 s.source, ctx->device.vendor));
    return false;
}

// Besides checking the link, this edits the program: uniforms whose register did not survive
// linking lose it. It also runs for programs loaded from the cache, so a refused binary logs an
// error before it is rebuilt.
bool validate_program(GL_Context* ctx, const Pending_Program& pending) {
    const GL_Functions& gl = ctx->gl;
    Program* program = pending.program;
    const GLuint name = gl_block<GL_Program>(program)->name;
    GLint status = GL_FALSE;
    gl.GetProgramiv(name, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        core::log_error("\nProgram validation failed for: {} {}", program_label(program), program->description);
        GLint length = 0;
        gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            std::string log(static_cast<usize>(length), '\0');
            GLsizei written = 0;
            gl.GetProgramInfoLog(name, length, &written, log.data());
            log.resize(static_cast<usize>(std::clamp<GLsizei>(written, 0, length)));
            core::log_error("\n{}", log);
        }
        return false;
    }
    // Register r is the GLSL uniform named u_reg followed by r. The linker drops uniforms that do
    // not affect the output, and their location is then -1.
    for (usize r = 0; r < program->registers.size(); r++) {
        std::string uniform = fmt::format("u_reg{}", r);
        if (gl.GetUniformLocation(name, uniform.c_str()) != -1) continue;
        for (Uniform& u : program->uniforms) {
            if (u.register_ != static_cast<i64>(r)) continue;
            // Several uniforms may share a register, so the loop goes on after a match. If u_reg2
            // is gone, each uniform with register 2 gets -1.
            u.register_ = -1;
            core::log_warning("Inactive uniform found in {}: {} ({})", program_label(program), u.name, r);
        }
    }
    return true;
}

// Storing is best effort: each early return leaves the linked program usable and only means that
// no entry is written.
void cache_program(GL_Context* ctx, const Pending_Program& pending) {
    if (ctx->program_binary_formats.empty() || !ctx->cache_mount) return;
    const GL_Functions& gl = ctx->gl;
    const GLuint name = gl_block<GL_Program>(pending.program)->name;
    GLint length = 0;
    gl.GetProgramiv(name, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::vector<u8> binary(static_cast<usize>(length));
    GLsizei written = 0;
    GLenum format = 0;
    gl.GetProgramBinary(name, length, &written, &format, binary.data());
    if (written <= 0) return;
    // The driver may write fewer bytes than it announced, and only the written ones belong in the
    // entry.
    binary.resize(static_cast<usize>(std::min<GLsizei>(written, length)));
    std::vector<u8> entry = encode_cache_entry(static_cast<i64>(format), binary, pending.hash);
    if (entry.empty()) return;
    // Set when this build replaces a cached binary that failed validation. Mounts without a
    // `remove` operation skip straight to the write.
    if (pending.stale_entry && ctx->cache_mount->operations->remove) {
        // The archive keeps the first entry of a name, so the refused one goes before the new one is added.
        qio::Mount* mount = ctx->cache_mount;
        mount->lock.lock();
        mount->operations->remove(mount, hex_u128(pending.hash));
        mount->lock.unlock();
    }
    qio::write_entire_file(cache_entry_path(ctx->cache_mount->label, pending.hash), entry);
}

// Can be called twice, as the name is zeroed. Swapping with an empty string also frees the memory
// of the source, which clearing would keep.
void shader_destroy(GL_Context* ctx, Pending_Shader& s) {
    if (s.shader != 0) ctx->gl.DeleteShader(s.shader);
    s.shader = 0;
    std::string().swap(s.source);
}

bool compiling(const GL_Functions& gl, GLuint shader) {
    // Starts as true so that a query that writes nothing reads as finished instead of keeping the
    // build waiting forever. The enum belongs to the parallel compile extension, hence the check
    // of `parallel_shader_compile` before each call.
    GLint done = GL_TRUE;
    gl.GetShaderiv(shader, GL_COMPLETION_STATUS_ARB, &done);
    return done == GL_FALSE;
}

bool linking(const GL_Functions& gl, GLuint program) {
    GLint done = GL_TRUE;
    gl.GetProgramiv(program, GL_COMPLETION_STATUS_ARB, &done);
    return done == GL_FALSE;
}

// WAIT and REBUILD keep the build in the list for a later frame; SUCCESS and FAILURE remove it.
// REBUILD arises only for programs that came from the cache.
enum class Outcome { WAIT, SUCCESS, FAILURE, REBUILD };

// Moves one build on as far as it can go this frame.
Outcome advance(GL_Context* ctx, Pending_Program& p) {
    const GL_Functions& gl = ctx->gl;
    const GLuint name = gl_block<GL_Program>(p.program)->name;
    // State 0 means the shaders are still to be checked and linked, state 1 that the link has been
    // issued and only its result is awaited.
    if (p.state == 0) {
        // All shaders must be done before the first status is read, or that read would stall the
        // frame. Without the extension the stall is accepted.
        if (ctx->parallel_shader_compile) {
            for (const Pending_Shader& s : p.shaders)
                if (s.shader != 0 && compiling(gl, s.shader)) return Outcome::WAIT;
        }
        for (Pending_Shader& s : p.shaders) {
            if (s.shader == 0) continue;
            if (!shader_validate(ctx, p, s)) return Outcome::FAILURE;
        }
        // Attaching starts only after every shader has passed, so state 1 implies that all of them
        // are attached. The clean-up of failed builds relies on this.
        for (const Pending_Shader& s : p.shaders)
            if (s.shader != 0) gl.AttachShader(name, s.shader);
        gl.LinkProgram(name);
        p.state = 1;
        if (ctx->parallel_shader_compile && linking(gl, name)) return Outcome::WAIT;
    }
    if (ctx->parallel_shader_compile && linking(gl, name)) return Outcome::WAIT;
    if (validate_program(ctx, p)) {
        if (p.from_cache) core::log_info("Loaded cached program: {}", hex_u128(p.hash));
        else cache_program(ctx, p);
        return Outcome::SUCCESS;
    }
    // A cached binary can fail after a driver change although its sources are fine, so it gets a
    // second try. Since `from_cache` is then cleared, the next failure is final.
    return p.from_cache ? Outcome::REBUILD : Outcome::FAILURE;
}

}  // namespace

void update_pending_programs(GL_Context* ctx) {
    const GL_Functions& gl = ctx->gl;
    // The index moves only when an entry stays; erasing shifts the next entry into the same
    // position.
    for (usize i = 0; i < ctx->pending_programs.size();) {
        Pending_Program& p = ctx->pending_programs[i];
        const GLuint name = gl_block<GL_Program>(p.program)->name;
        const Outcome outcome = advance(ctx, p);
        if (outcome == Outcome::WAIT) {
            i++;
            continue;
        }
        if (outcome == Outcome::REBUILD) {
            // The driver refused the cached binary: compile the kept sources and link them later.
            p.from_cache = false;
            // Tells `cache_program` to remove the refused entry once the rebuilt program links.
            p.stale_entry = true;
            p.state = 0;
            recompile_pending_program(ctx, p);
            i++;
            continue;
        }
        if (outcome == Outcome::SUCCESS) {
            std::string_view label = program_label(p.program);
            if (ctx->debug && gl.ObjectLabel && !label.empty())
                gl.ObjectLabel(GL_PROGRAM, name, static_cast<GLsizei>(label.size()), label.data());
            // The promise is settled after validation has adjusted the registers and the label is
            // set.
            if (p.promise) p.promise->exchange(READY);
            for (Pending_Shader& s : p.shaders) {
                if (s.shader != 0) gl.DetachShader(name, s.shader);
                // The linked program keeps its own executable, so the shaders and their sources
                // are no longer needed.
                shader_destroy(ctx, s);
            }
        } else {
            // A shader that failed compiling was never attached; a failed link detaches what it had.
            for (Pending_Shader& s : p.shaders) {
                if (s.shader != 0 && p.state == 1) gl.DetachShader(name, s.shader);
                shader_destroy(ctx, s);
            }
            if (p.promise) p.promise->exchange(FAILED);
        }
        ctx->pending_programs.erase(ctx->pending_programs.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// ---- Texture read-backs ------------------------------------------------------------------------------

void update_pending_downloads(GL_Context* ctx) {
    const GL_Functions& gl = ctx->gl;
    for (usize i = 0; i < ctx->pending_downloads.size();) {
        Pending_Download& d = ctx->pending_downloads[i];
        Transfer* transfer = d.transfer;
        u8 outcome = PENDING;
        // A read-back without a transfer, or with one of size zero, fails at once without waiting
        // out its frames.
        if (!transfer || transfer->size.load() == 0) {
            outcome = FAILED;
        } else if (--d.frames_left >= 0) {
            // Mapping too early would block until the GPU has finished the copy. With
            // `frames_left` at 2, two visits lower it to 1 and 0 and wait; the third reaches -1
            // and maps the buffer.
            i++;
            continue;
        } else if (void* memory = gl.MapNamedBuffer(d.buffer, GL_READ_ONLY)) {
            auto* texture = static_cast<Texture*>(d.resource.handle);
            const u64 level = d.region.texture_region.level;
            if (texture && transfer->node && transfer->node->data && level < static_cast<u64>(texture->level_count)) {
                const Texture_Level& l = texture->levels[level];
                const u64 at = transfer->offset + l.offset;
                const u64 capacity = static_cast<u64>(transfer->node->data_len);
                // Comparing with the remaining space avoids a sum that could wrap, and the first
                // test keeps the subtraction from going below zero. With capacity 1000 and `at`
                // 900, a level of 200 bytes is refused because only 100 remain.
                if (at <= capacity && l.size <= capacity - at) {
                    std::memcpy(transfer->node->data + at, memory, l.size);
                    outcome = READY;
                } else {
                    outcome = FAILED;
                }
            } else {
                outcome = FAILED;
            }
        } else {
            outcome = FAILED;
        }
        // Deleting a mapped buffer also unmaps it, so no separate unmap is needed on any path.
        gl.DeleteBuffers(1, &d.buffer);
        // GL may hand out the deleted name again. A stale entry in this record of bindings would
        // then make a new buffer look already bound.
        for (u32& b : ctx->bound_buffers)
            if (b == d.buffer) b = 0;
        // Comes after the copy, so whoever sees READY finds the data in place.
        if (transfer && transfer->promise) transfer->promise->exchange(outcome);
        ctx->pending_downloads.erase(ctx->pending_downloads.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// ---- Frame begin -------------------------------------------------------------------------------------

namespace {

void harvest_timers(GL_Context* ctx) {
    const GL_Functions& gl = ctx->gl;
    const u64 slot_index = ctx->frame_slot;
    for (GL_Timer* t : ctx->gl_timers) {
        // Each bit of `pending` stands for one of the four slots; a clear bit means the timer has
        // no queries to collect there.
        if (!(t->pending & (u64(1) << slot_index))) continue;
        Timer_Query_Slot& q = t->slots[slot_index];
        // Bit 0 marks the begin query as ready and bit 1 the end query, so 3 means both. The loop
        // holds the thread until then, asking only for the one still missing.
        while ((q.available & 3) != 3) {
            const GLuint queries[2] = {q.begin_query, q.end_query};
            for (int k = 0; k < 2; k++) {
                if (q.available & (u64(1) << k)) continue;
                GLuint ready = 0;
                gl.GetQueryObjectuiv(queries[k], GL_QUERY_RESULT_AVAILABLE, &ready);
                if (ready == 1) q.available |= u64(1) << k;
            }
        }
        GLuint64 begin = 0, end = 0;
        gl.GetQueryObjectui64v(q.begin_query, GL_QUERY_RESULT, &begin);
        gl.GetQueryObjectui64v(q.end_query, GL_QUERY_RESULT, &end);
        // GL counts in nanoseconds and samples are in milliseconds: 1000000 to 3500000 gives 2.5.
        // An end not after the begin yields 0, as the unsigned difference would wrap.
        const f64 duration = end > begin ? static_cast<f64>(end - begin) * 1e-6 : 0.0;
        t->pending &= ~(u64(1) << slot_index);
        // Seconds on the CPU clock at the time of collection, not when the GPU did the work.
        const f64 now = static_cast<f64>(SDL_GetPerformanceCounter()) *
                        (1.0 / static_cast<f64>(SDL_GetPerformanceFrequency()));
        // The timer's own procedure keeps its lists and its smoothed average.
        if (t->timer) timer_add_sample(t->timer, Timer_Sample{now, duration, q.issue});
        // Cleared even when no timer is attached, so the next queries in this slot are polled
        // afresh.
        q.available = 0;
    }
}

}  // namespace

bool gl_begin(void* state) {
    auto* ctx = static_cast<GL_Context*>(state);
    if (!ctx || !ctx->gl_context) return false;
    // Must precede `harvest_timers`: the slot entered now holds the oldest results, which have to
    // be read before this frame reuses it. After 3 the index returns to 0.
    ctx->frame_slot = (ctx->frame_slot + 1) & 3;
    harvest_timers(ctx);
    update_pending_programs(ctx);
    update_pending_downloads(ctx);
    if (ctx->debug) {
        ctx->command_history_mutex.lock();
        ctx->command_history.clear();
        ctx->command_history_mutex.unlock();
    }
    // A lost device is reported only after the updates above have run, so builds and read-backs
    // are still processed in that frame.
    return !ctx->device_lost.load();
}

}  // namespace qri
