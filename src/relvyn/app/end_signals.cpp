// The signals that end a run: noted by their handlers, acted on by the main thread.
#include "relvyn/app/end_signals.h"

#include <signal.h>

#include <atomic>

#include <SDL.h>

#include "core/log.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/recovery.h"

namespace relvyn {

namespace {

// Lock-free, so the handlers may store into it.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void end_signal_handler(int number) { note_end_signal(number); }

const char* signal_name(int number) {
    switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

}  // namespace

void note_end_signal(int number) {
    // A hangup outranks the others: with the terminal gone nobody may be there to answer a question.
    if (noted_signal.load() != SIGHUP) noted_signal.store(number);
}

int pending_end_signal() { return noted_signal.load(); }

bool end_signal_noted() { return noted_signal.load() != 0; }

void install_end_signal_handlers() {
    // SDL would turn SIGINT and SIGTERM into a close request of its own, which writes nothing first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = end_signal_handler;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

void handle_end_signal(App& app, qui::sdl::Platform* platform) {
    const int number = noted_signal.exchange(0);
    if (number == 0) return;
    if (number == SIGHUP) {
        // Whatever read the program's output may have gone with the terminal: a write to it must fail,
        // not end the process before the work is written.
        signal(SIGPIPE, SIG_IGN);
    }
    core::log_info("Received {}", signal_name(number));
    save_work_for_recovery(app);
    if (number == SIGHUP) {
        // The run ends; the recovery file stays for the next start.
        app.keep_recovery_file = true;
        app.ended_by_signal = number;
        if (platform) platform->quit = true;
        return;
    }
    // As the window's close button: the quit command asks about unsaved work, and the file is written.
    if (platform) qui::sdl::request_close(platform);
}

bool end_signal_wants_frame(qui::sdl::Platform*) { return pending_end_signal() != 0; }

}  // namespace relvyn
