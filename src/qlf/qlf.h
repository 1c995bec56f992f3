#pragma once
// Package qlf: the log facility. `write` is the program's logger procedure: it turns each call into a
// `Log_Message` and queues it on the log context; `format` turns a message into one line of text.
//
// Until the log thread is running the context is in early mode: messages wait in the early list, and
// leaving early mode (`_early_log_disabled`) moves them, in order, ahead of everything logged later.
//
// `init` starts the log thread, which prints every message on standard output and appends it to the
// day's file "home://logs/YYYY-MM-DD.log" (UTC days), moving to a new file when the day changes and
// removing dated files older than `max_age`. `fini` returns once every message has been written.
#include <pthread.h>

#include <deque>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/log.h"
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
    friend bool operator==(const Date&, const Date&) = default;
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
    bool stream_enciphered = false;  // `encipher` as it was when `stream` was opened, for the whole file
    qts::Atomic<Status> status;
    pthread_t thread{};
    bool thread_started = false;
    qts::Atomic<i64> handled;  // messages the log thread has finished with (printed, written, day checked)
    Date date;        // the UTC day whose file is open (or was last opened)
    i64 max_age = 0;  // nanoseconds

    qts::Mutex settings_mutex;  // guards the three settings below
    Logger_Options file_options;
    bool encipher = false;
    std::optional<Logger_Options> terminal_options;  // absent: no terminal output

    // The cipher key, a setting: 16 ASCII letters and digits, set with `set_cipher_key` before `init` and
    // never logged. The program has no key of its own; without one, files cannot be enciphered.
    char cipher_key[16] = {};
    Clock clock;
};

// Where the log files live, and how long a dated file is kept (182.5 days).
inline constexpr std::string_view LOG_FOLDER = "home://logs/";
inline constexpr i64 DEFAULT_MAX_AGE = 15'768'000'000'000'000;

// Starts the facility on the file-system context `io` (which must have its "home" mount): creates the
// log folder, leaves early mode and starts the log thread. When the folder cannot be created the thread
// still runs and prints every message, but writes no file. False only when the thread cannot start.
bool init(Log_Context& c, qio::Context* io);

// Stops the log thread once every pending message is printed and written, frees every message (the
// early list included) and closes the file. Messages logged afterwards are dropped at once.
void fini(Log_Context& c);

// The cipher key setting. False, changing nothing, for a key that is not exactly 16 ASCII letters and
// digits, or once the facility has started.
bool set_cipher_key(Log_Context& c, std::string_view key);

// Switches encipherment of the log files. It applies from the next file the log thread opens (the next
// day's), so that a file is either plain or enciphered throughout. False when switching on without a
// cipher key.
bool set_encipher(Log_Context& c, bool on);

// The retention pass, run by the log thread: removes every file of the log folder whose name reads as a
// date older than `max_age`, logging "Removing expired log <path>" for each. False when the folder
// cannot be listed or a file cannot be removed.
bool remove(Log_Context& c);

struct File_Time {
    i64 time = 0;  // nanoseconds since 1970-01-01 UTC of 00:00 on the named day
    bool ok = false;
};

// The day a log file's name gives: "YYYY-MM-DD.ext" split at every "-" and "." into exactly four pieces,
// the first three decimal numbers (year > 0, month 1..12, day 1..31; a day past the end of its month runs
// on into the next). Days beyond the 64-bit nanosecond range clamp to its ends.
File_Time filename_to_time(std::string_view name);

// The UTC calendar day of a time.
Date date_of(i64 time);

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

// The bare procedure name within a compiler's function signature (core's, shared with the console logger).
using core::procedure_name;

}  // namespace qlf
