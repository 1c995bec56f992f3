// The log thread: prints each queued message on standard output and appends it to the day's log file,
// moving to a new file when the UTC day changes. `init` starts it, `fini` drains and stops it.
#include <errno.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "core/format.h"
#include "qio/qio.h"
#include "qlf/qlf.h"

namespace qlf {

namespace {

i64 monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return i64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool is_key_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool valid_key(std::string_view key) {
    if (key.size() != 16) return false;
    for (char ch : key)
        if (!is_key_char(ch)) return false;
    return true;
}

// The cipher's key schedule over the context's key; the keystream starts afresh.
void rc4_schedule(Log_Context& c) {
    for (int k = 0; k < 256; k++) c.rc4_s[k] = u8(k);
    u8 j = 0;
    for (int k = 0; k < 256; k++) {
        j = u8(j + c.rc4_s[k] + u8(c.cipher_key[k % 16]));
        std::swap(c.rc4_s[k], c.rc4_s[j]);
    }
    c.rc4_i = 0;
    c.rc4_j = 0;
}

u8 rc4_next(Log_Context& c) {
    c.rc4_i = u8(c.rc4_i + 1);
    c.rc4_j = u8(c.rc4_j + c.rc4_s[c.rc4_i]);
    std::swap(c.rc4_s[c.rc4_i], c.rc4_s[c.rc4_j]);
    return c.rc4_s[u8(c.rc4_s[c.rc4_i] + c.rc4_s[c.rc4_j])];
}

void write_to_stdout(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        line.remove_prefix(usize(n));
    }
}

std::string day_path(const Date& d) {
    return fmt::format("{}{:04}-{:02}-{:02}.log", LOG_FOLDER, d.year, d.month, d.day);
}

// Runs retention, then opens the day's file: appended to when it exists (with the keystream stepped over
// its bytes when enciphering), created otherwise. Without a file, lines still reach standard output.
void open_log_file(Log_Context& c) {
    if (!remove(c)) return;
    std::string path = day_path(c.date);
    {
        std::lock_guard guard(c.settings_mutex);
        c.stream_enciphered = c.encipher;
    }

    qio::Resolved_Path r = qio::resolve_path(c.io, path);
    if (r.ok) {
        using F = qio::File_Flag;
        auto [stream, ok] = qio::stream_open_file_on(c.io, r.mount, r.rest, F::READ | F::WRITE | F::APPEND);
        if (ok) {
            if (c.stream_enciphered) {
                u8 chunk[4096];
                u64 offset = 0;
                while (u64 n = qio::stream_read_at(stream, chunk, sizeof chunk, offset)) {
                    for (u64 k = 0; k < n; k++) rc4_next(c);
                    offset += n;
                }
                qio::stream_reset(stream);  // the read that found the end left the stream not good
            }
            c.stream = stream;
            return;
        }
    }
    r = qio::resolve_path(c.io, path);
    if (!r.ok) return;
    auto [stream, ok] = qio::stream_open_file_on(c.io, r.mount, r.rest, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (ok) c.stream = stream;
}

void write_line_to_file(Log_Context& c, std::string_view line) {
    qio::Stream* s = c.stream;
    const u8* bytes = reinterpret_cast<const u8*>(line.data());
    if (c.stream_enciphered) {
        auto* copy = static_cast<u8*>(core::mem_alloc(line.size(), 1, core::context().temp_allocator));
        if (!copy) return;
        for (usize k = 0; k < line.size(); k++) copy[k] = u8(bytes[k] ^ rc4_next(c));
        bytes = copy;
    }
    if (!s->good) return;
    u64 written = 0;
    while (written < line.size()) {
        u64 n = qio::stream_write_at(s, bytes + written, line.size() - written, u64(s->position) + written);
        if (n == 0) break;
        written += n;
    }
    s->position += i64(written);
    if (s->good) qio::stream_flush(s);
}

void handle(Log_Context& c, const Log_Message& m) {
    Logger_Options file_options;
    std::optional<Logger_Options> terminal_options;
    {
        std::lock_guard guard(c.settings_mutex);
        file_options = c.file_options;
        terminal_options = c.terminal_options;
    }
    if (terminal_options) write_to_stdout(format(m, *terminal_options));
    if (c.stream) write_line_to_file(c, format(m, file_options));

    Date today = date_of(now(c));
    if (today != c.date) {
        write(&c, core::Info, "Rotating logs", {}, std::source_location::current());
        if (c.stream) qio::stream_close(c.stream);
        c.stream = nullptr;
        c.date = today;
        rc4_schedule(c);
        open_log_file(c);
    }
}

void* log_thread(void* data) {
    auto& c = *static_cast<Log_Context*>(data);
    // Jobs that run here while the thread waits log to the same context.
    core::context().logger = make_logger(c);
    open_log_file(c);
    for (;;) {
        core::free_all_temp();
        c.message_event.mutex.lock();
        while (c.pending.empty() && c.status.load() == Status::RUNNING) qts::event_wait(c.message_event);
        Log_Message* m = nullptr;
        if (!c.pending.empty()) {
            m = c.pending.front();
            c.pending.pop_front();
        }
        Status status = c.status.load();
        c.message_event.mutex.unlock();

        if (!m) {
            if (status != Status::RUNNING) break;
            continue;
        }
        handle(c, *m);
        c.handled.add(1);
    }
    core::free_all_temp();
    c.finished_event.mutex.lock();
    c.status.store(Status::FINISHED);
    c.finished_event.cond.signal();
    c.finished_event.mutex.unlock();
    return nullptr;
}

}  // namespace

bool set_cipher_key(Log_Context& c, std::string_view key) {
    if (!valid_key(key) || c.status.load() != Status::UNSTARTED) return false;
    std::lock_guard guard(c.settings_mutex);
    std::copy(key.begin(), key.end(), c.cipher_key);
    return true;
}

bool set_encipher(Log_Context& c, bool on) {
    std::lock_guard guard(c.settings_mutex);
    if (on && !valid_key(std::string_view(c.cipher_key, sizeof c.cipher_key))) return false;
    c.encipher = on;
    return true;
}

bool init(Log_Context& c, qio::Context* io) {
    const i64 start = monotonic_ns();
    rc4_schedule(c);
    c.io = io;
    c.message_event.ctx = io ? io->qts_ctx : nullptr;
    c.finished_event.ctx = c.message_event.ctx;
    c.stream = nullptr;
    c.max_age = DEFAULT_MAX_AGE;
    {
        std::lock_guard guard(c.settings_mutex);
        c.file_options = default_file_options();
        c.encipher = false;
    }
    {
        std::lock_guard guard(c.settings_mutex);
        c.terminal_options = default_terminal_options(isatty(STDOUT_FILENO) == 1);
    }

    // A folder that cannot be made costs the files only: the thread still starts and prints every
    // message, rather than leaving every later message to pile up unseen in the early list.
    if (io) {
        qio::Resolved_Path folder = qio::resolve_path(io, LOG_FOLDER);
        if (folder.ok) {
            std::lock_guard guard(folder.mount->lock);
            if (folder.mount->operations->mkdir) folder.mount->operations->mkdir(folder.mount, folder.rest);
        }
    }

    c.status.store(Status::RUNNING);
    c.date = date_of(now(c));
    _early_log_disabled(c);
    if (pthread_create(&c.thread, nullptr, log_thread, &c) != 0) {
        fini(c);
        return false;
    }
    c.thread_started = true;
    write(&c, core::Debug, fmt::format("Initialized QLF in {}", core::Duration{monotonic_ns() - start}), {},
          std::source_location::current());
    return true;
}

void fini(Log_Context& c) {
    if (c.thread_started) {
        c.message_event.mutex.lock();
        c.status.store(Status::QUITTING);
        c.message_event.cond.signal();
        c.message_event.mutex.unlock();

        c.finished_event.mutex.lock();
        while (c.status.load() != Status::FINISHED) qts::event_wait(c.finished_event);
        c.finished_event.mutex.unlock();

        pthread_join(c.thread, nullptr);
        c.thread = {};
        c.thread_started = false;
    }
    c.message_event.ctx = nullptr;
    c.finished_event.ctx = nullptr;

    // Nothing prints messages any more: from here on `write` drops them instead of keeping them.
    c.status.store(Status::FINISHED);
    free_messages(c);
    if (c.stream) qio::stream_close(c.stream);
    c.stream = nullptr;
}

}  // namespace qlf
