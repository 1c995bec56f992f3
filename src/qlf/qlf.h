#pragma once
// Package qlf: the log facility. `write` is the program's logger procedure: it turns each call into a
// `Log_Message` and queues it on the log context; `format` turns a message into one line of text.
//
// Until the log thread is running the context is in early mode: messages wait in the early list, and
// leaving early mode (`_early_log_disabled`) moves them, in order, ahead of everything logged later.
#include <pthread.h>

#include <deque>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qts/sync.h"

namespace qio {
struct Context;
struct Stream;
}  // namespace qio

namespace qlf {

using core::Logger_Level;
using core::Logger_Option;
using core::Logger_Options;

struct Source_Location {
    std::string_view file_path;  // the path the file was compiled under (static storage)
    i32 line = 0;
    i32 column = 0;
    std::string_view procedure;  // the bare procedure name, such as "run" (static storage)
};

// One logged call. The record and its text come from the calling thread's allocator and are kept until
// the log facility shuts down.
struct Log_Message {
    Logger_Level level = core::Debug;
    std::string_view text;  // owned copy of the caller's text
    Source_Location location;
    i64 time = 0;       // nanoseconds since 1970-01-01 00:00 UTC, taken in `write`
    i64 thread_id = 0;  // kernel thread id of the calling thread
    core::Allocator allocator;  // where the record and its text came from
};

enum class Status : i64 { UNSTARTED = 0, RUNNING = 1, QUITTING = 2, FINISHED = 3 };

struct Date {
    i64 year = 0;
    i64 month = 0;
    i64 day = 0;
};

// The real-time clock the facility reads (nanoseconds since 1970-01-01 UTC). Empty means the system's
// clock; tests install their own.
struct Clock {
    i64 (*now)(void* data) = nullptr;
    void* data = nullptr;
};

// The one log context. Zero is early mode, ready for `write`.
struct Log_Context {
    qts::Atomic<bool> early_log_disabled;
    qts::Mutex early_mutex;            // guards `early`
    std::vector<Log_Message*> early;   // messages logged in early mode, in order

    qio::Context* io = nullptr;  // file-system context used for every file operation

    u8 rc4_s[256] = {};  // cipher state, carried from line to line within one file
    u8 rc4_i = 0;
    u8 rc4_j = 0;

    qts::Event message_event;   // its mutex guards `all_messages` and `pending`; `write` signals it
    qts::Event finished_event;  // signalled by the log thread when it ends

    std::vector<Log_Message*> all_messages;  // every message since start-up, freed at shutdown
    std::deque<Log_Message*> pending;        // not yet printed, oldest first

    qio::Stream* stream = nullptr;  // the open log file
    qts::Atomic<Status> status;
    pthread_t thread{};
    bool thread_started = false;
    Date date;        // the UTC day whose file is open (or was last opened)
    i64 max_age = 0;  // nanoseconds

    qts::Mutex settings_mutex;  // guards the three settings below
    Logger_Options file_options;
    bool encipher = false;
    std::optional<Logger_Options> terminal_options;  // absent: no terminal output

    char cipher_key[16] = {};  // fixed before the facility starts
    Clock clock;
};

// The logger procedure (core::Logger_Proc). `data` is the Log_Context; `options` are ignored.
void write(void* data, Logger_Level level, std::string_view text, Logger_Options options,
           const std::source_location& location);

// The logger to install on the main thread: `write` on `c`, lowest level Debug, no options.
core::Logger make_logger(Log_Context& c);

// One complete line for `message`, ending in a line feed, in the calling thread's temporary allocator.
std::string_view format(const Log_Message& message, Logger_Options options);

// The option set of file lines, and of terminal lines (with colours only when standard output is a
// terminal, which the caller finds out).
Logger_Options default_file_options();
Logger_Options default_terminal_options(bool stdout_is_terminal);

// Leaves early mode: from now on `write` queues on the message lists, and the early messages are moved
// there first, in the order they were logged. Only the first call does anything.
void _early_log_disabled(Log_Context& c);

// Reads the context's clock (the system's real-time clock unless one is installed).
i64 now(const Log_Context& c);

// Frees one message (its text, then the record).
void message_free(Log_Message* message);

// Frees every message of the early and all-messages lists and empties the lists. Only when nothing
// writes any more.
void free_messages(Log_Context& c);

// The bare procedure name within a compiler's function signature:
// "int relvyn::run(int, char**)" gives "run"; a lambda gives the procedure it is written in.
std::string_view procedure_name(std::string_view signature);

}  // namespace qlf
