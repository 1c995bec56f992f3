// write: one message record per logging call, queued on the early list until the log thread runs and on
// the message lists afterwards. It only copies and queues; formatting and output happen on the log thread.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "qlf/qlf.h"

namespace qlf {

i64 now(const Log_Context& c) {
    if (c.clock.now) return c.clock.now(c.clock.data);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return i64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void message_free(Log_Message* m) {
    if (!m) return;
    core::Allocator a = m->allocator;
    core::mem_free(const_cast<char*>(m->text.data()), a);
    m->~Log_Message();
    core::mem_free(m, a);
}

void write(void* data, Logger_Level level, std::string_view text, Logger_Options,
           const std::source_location& location) {
    auto* c = static_cast<Log_Context*>(data);
    core::Allocator a = core::context().allocator;

    char* copy = static_cast<char*>(core::mem_alloc(text.size() + 1, 1, a));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    i64 time = now(*c);
    i64 thread_id = i64(gettid());
    void* memory = core::mem_alloc(sizeof(Log_Message), alignof(Log_Message), a);
    if (!memory) {
        core::mem_free(copy, a);
        return;
    }
    auto* m = new (memory) Log_Message{};
    m->level = level;
    m->text = std::string_view(copy, text.size());
    m->location.file_path = location.file_name();
    m->location.line = i32(location.line());
    m->location.column = i32(location.column());
    m->location.procedure = procedure_name(location.function_name());
    m->time = time;
    m->thread_id = thread_id;
    m->allocator = a;

    try {
        // After `fini` (which sets FINISHED before it frees the lists under these locks) nothing would
        // ever print a message, so it is dropped rather than kept until the process ends.
        if (!c->early_log_disabled.load()) {
            std::unique_lock<qts::Mutex> lock(c->early_mutex);
            // Checked again under the lock: early mode may have ended meanwhile, and a message added to
            // the early list after the list was moved would never be printed.
            if (!c->early_log_disabled.load()) {
                if (c->status.load() == Status::FINISHED) {
                    lock.unlock();
                    message_free(m);
                    return;
                }
                c->early.push_back(m);
                return;
            }
        }
        std::lock_guard<qts::Mutex> lock(c->message_event.mutex);
        if (c->status.load() == Status::FINISHED) {
            message_free(m);
            return;
        }
        c->all_messages.push_back(m);
        try {
            c->pending.push_back(m);  // already in all_messages, so it is still freed at shutdown
        } catch (...) {
        }
        c->message_event.cond.signal();
    } catch (...) {
        // No memory for the lists: the message is dropped, as logging never fails visibly.
        message_free(m);
    }
}

core::Logger make_logger(Log_Context& c) { return core::Logger{write, &c, core::Debug, {}}; }

void _early_log_disabled(Log_Context& c) {
    // Both locks are held across the switch: a writer that sees early mode ended must find the early
    // messages already queued ahead of its own.
    c.early_mutex.lock();
    c.message_event.mutex.lock();
    if (!c.early_log_disabled.exchange(true)) {
        try {
            c.all_messages.insert(c.all_messages.end(), c.early.begin(), c.early.end());
            c.pending.insert(c.pending.end(), c.early.begin(), c.early.end());
        } catch (...) {
            // Out of memory: what made it into all_messages is freed at shutdown; the rest now.
            for (Log_Message* m : c.early)
                if (std::find(c.all_messages.begin(), c.all_messages.end(), m) == c.all_messages.end())
                    message_free(m);
        }
        std::vector<Log_Message*>().swap(c.early);
        c.message_event.cond.signal();
    }
    c.message_event.mutex.unlock();
    c.early_mutex.unlock();
}

void free_messages(Log_Context& c) {
    c.early_mutex.lock();
    for (Log_Message* m : c.early) message_free(m);
    std::vector<Log_Message*>().swap(c.early);
    c.early_mutex.unlock();

    c.message_event.mutex.lock();
    for (Log_Message* m : c.all_messages) message_free(m);
    std::vector<Log_Message*>().swap(c.all_messages);
    std::deque<Log_Message*>().swap(c.pending);
    c.message_event.mutex.unlock();
}

}  // namespace qlf
