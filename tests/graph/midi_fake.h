#pragma once
// A scripted stand-in for the RtMidi calls of the MIDI handler: ports with names, a queue of waiting
// messages, failures on demand, and a record of the calls. Like the library, a failed call clears the
// handle's `ok` flag and nothing sets it again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "graph/midi_handler.h"

namespace midi_test {

struct Fake_Midi {
    // Script
    std::vector<std::string> ports;
    std::deque<std::vector<u8>> queue;  // messages waiting, oldest first
    bool create_returns_null = false;
    bool create_fails = false;
    bool count_fails = false;
    i64 name_fails_at = -1;     // port whose name query fails
    bool open_fails = false;
    i64 receive_fails_after = -1;  // receive calls that succeed before one fails; -1: never

    // Record
    std::string client_name;
    int api = -1;
    unsigned int queue_limit = 0;
    std::vector<std::string> calls;
    std::vector<size_t> capacities;  // the size given to each receive call
    i64 live_handles = 0;
    i64 creates = 0;
    i64 receives = 0;

    void send(std::vector<u8> message) { queue.push_back(std::move(message)); }
};

inline Fake_Midi& fake() {
    static Fake_Midi f;
    return f;
}

namespace detail {

inline RtMidiInPtr create(enum RtMidiApi api, const char* client_name, unsigned int queue_limit) {
    Fake_Midi& f = fake();
    f.creates += 1;
    f.api = static_cast<int>(api);
    f.client_name = client_name ? client_name : "";
    f.queue_limit = queue_limit;
    f.calls.push_back("create");
    if (f.create_returns_null) return nullptr;
    auto* h = new RtMidiWrapper{};
    h->ok = !f.create_fails;
    h->msg = "";
    f.live_handles += 1;
    return h;
}

inline unsigned int port_count(RtMidiPtr h) {
    fake().calls.push_back("count");
    if (fake().count_fails) {
        h->ok = false;
        return 0;
    }
    return static_cast<unsigned int>(fake().ports.size());
}

inline int port_name(RtMidiPtr h, unsigned int port, char* buffer, int* length) {
    Fake_Midi& f = fake();
    f.calls.push_back(buffer ? "name " + std::to_string(port) : "name length " + std::to_string(port));
    if (static_cast<i64>(port) == f.name_fails_at || port >= f.ports.size()) {
        h->ok = false;
        return -1;
    }
    const std::string& name = f.ports[port];
    if (!buffer) {
        *length = static_cast<int>(name.size()) + 1;
        return 0;
    }
    return std::snprintf(buffer, static_cast<size_t>(*length), "%s", name.c_str());
}

inline void close_port(RtMidiPtr) { fake().calls.push_back("close"); }

inline void open_port(RtMidiPtr h, unsigned int port, const char* name) {
    fake().calls.push_back("open " + std::to_string(port) + " " + (name ? name : "<null>"));
    if (fake().open_fails) h->ok = false;
}

inline void ignore_types(RtMidiInPtr, bool sysex, bool timing, bool sensing) {
    fake().calls.push_back(std::string("ignore ") + (sysex ? "1" : "0") + (timing ? "1" : "0") + (sensing ? "1" : "0"));
}

inline double get_message(RtMidiInPtr h, unsigned char* message, size_t* size) {
    Fake_Midi& f = fake();
    f.capacities.push_back(*size);
    if (f.receive_fails_after >= 0 && f.receives >= f.receive_fails_after) {
        h->ok = false;
        *size = 0;
        return 0;
    }
    f.receives += 1;
    if (f.queue.empty()) {
        *size = 0;
        return 0;
    }
    std::vector<u8> m = std::move(f.queue.front());
    f.queue.pop_front();
    if (m.size() <= *size) std::memcpy(message, m.data(), m.size());
    *size = m.size();
    return 0.5;
}

inline void free_input(RtMidiInPtr h) {
    fake().calls.push_back("free");
    fake().live_handles -= 1;
    delete h;
}

}  // namespace detail

inline const graph::Midi_Api* fake_api() {
    static const graph::Midi_Api api = {detail::create,       detail::port_count,   detail::port_name,
                                        detail::close_port,   detail::open_port,    detail::ignore_types,
                                        detail::get_message,  detail::free_input};
    return &api;
}

// Installs the stand-in with a fresh script, and the real library again afterwards.
class Midi_Handler_Test : public ::testing::Test {
protected:
    void SetUp() override {
        graph::set_midi_api(nullptr);
        graph::midi_fini();
        fake() = Fake_Midi{};
        graph::set_midi_api(fake_api());
    }
    void TearDown() override {
        graph::midi_fini();
        EXPECT_EQ(fake().live_handles, 0) << "an RtMidi input was not freed";
        graph::set_midi_api(nullptr);
    }

    // Initialises the handler over ports named "Port <i>" and opens port `open`.
    void start(int port_count = 2, i64 open = 0) {
        for (int i = 0; i < port_count; ++i) fake().ports.push_back("Port " + std::to_string(i));
        graph::midi_init();
        ASSERT_NE(graph::midi_handler().input, nullptr);
        graph::midi_update(open);
    }

    static const graph::Midi_Entry& entry(int channel, int number) {
        return graph::midi_handler().entries[channel][number];
    }
};

}  // namespace midi_test
