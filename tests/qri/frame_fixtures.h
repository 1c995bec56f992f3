#pragma once
// Fixtures of the resource and frame tests: a backend that traces how frame execution calls it and
// what each submitted command buffer held, and a frame clock the test drives by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qri/qri.h"
#include "qri_fixtures.h"

namespace qri_test {

// The kinds of the records of one command buffer, in order.
inline std::vector<qri::Command_Kind> kinds(const qri::Command_Buffer& buffer) {
    std::vector<qri::Command_Kind> out;
    qri::walk_commands(buffer, [&](qri::Command_Header* h) { out.push_back(h->kind); });
    return out;
}

// A backend that completes promises as the null backend does (unless told not to), logs every call
// and keeps the record kinds of each submitted buffer. Hooks run inside the calls.
struct Trace_Backend {
    static inline std::vector<std::string> calls;
    static inline std::vector<std::vector<qri::Command_Kind>> submitted;
    static inline bool complete = true;
    static inline qri::Device device_reported;
    static inline std::function<void()> on_begin;
    static inline std::function<void(qri::Command_Buffer*)> on_submit;

    static void reset() {
        calls.clear();
        submitted.clear();
        complete = true;
        device_reported = qri::Device{};
        on_begin = nullptr;
        on_submit = nullptr;
    }
    static bool init(void*, const qri::Backend_Options&) { return true; }
    static void fini(void*) { calls.push_back("fini"); }
    static bool begin(void*) {
        calls.push_back("begin");
        if (on_begin) on_begin();
        return true;
    }
    static bool submit(void* state, qri::Command_Buffer* buffer) {
        calls.push_back("submit");
        submitted.push_back(kinds(*buffer));
        if (on_submit) on_submit(buffer);
        if (complete) qri::null_backend.submit(state, buffer);
        return true;
    }
    static bool present(void*) {
        calls.push_back("present");
        return true;
    }
    static qri::Backend_Resource_Sizes sizes() { return {}; }
    static qri::Device query_device(void*) { return device_reported; }
    static qri::API query_api(void*) { return qri::API{"Trace", {1, 2}}; }
    static constexpr qri::Backend table = {init, fini, begin, submit, present, sizes, query_device, query_api, nullptr};
};

// A performance counter that moves only when the test (or a sleep) moves it.
struct Manual_Clock {
    u64 ticks = 0;
    u64 frequency = 1000000000;
    std::vector<u32> delays;        // every sleep asked for, in milliseconds
    bool sleeping_advances = true;  // a sleep moves the counter by its length
    std::vector<std::string>* trace = nullptr;  // receives "delay" when set

    static u64 counter_proc(void* d) { return static_cast<Manual_Clock*>(d)->ticks; }
    static u64 frequency_proc(void* d) { return static_cast<Manual_Clock*>(d)->frequency; }
    static void delay_proc(void* d, u32 ms) {
        auto* c = static_cast<Manual_Clock*>(d);
        c->delays.push_back(ms);
        if (c->trace) c->trace->push_back("delay");
        if (c->sleeping_advances) c->ticks += (u64)ms * c->frequency / 1000;
    }
    qri::Frame_Clock clock() { return qri::Frame_Clock{counter_proc, frequency_proc, delay_proc, this}; }
};

// A context on the trace backend whose frame timer reads `clock`.
class Traced_Context {
public:
    Traced_Context() : ctx(new qri::Context{}) {
        Trace_Backend::reset();
        frame_clock = clock.clock();
        ctx->frame_timer.clock = &frame_clock;
        ok = start_context(ctx.get(), Trace_Backend::table);
        if (ok) settle(ctx.get());
        Trace_Backend::calls.clear();
        Trace_Backend::submitted.clear();
    }
    ~Traced_Context() {
        qri::fini(ctx.get());
        Trace_Backend::reset();
    }
    qri::Context* get() { return ctx.get(); }

    Shader_Archive_Fs fs;
    Manual_Clock clock;
    qri::Frame_Clock frame_clock;
    std::unique_ptr<qri::Context> ctx;
    bool ok = false;
};

inline i64 live(const qri::Pool& pool) { return qri::pool_count(&pool); }

}  // namespace qri_test
