// The MIDI handler: RtMidi input through the C interface, the per-frame poll, the note and controller
// table and the message log.
#include "graph/midi_handler.h"

#include <algorithm>
#include <cstring>

namespace graph {

namespace {

constexpr unsigned int QUEUE_SIZE_LIMIT = 1024;
constexpr usize RECEIVE_BUFFER_SIZE = 1024;
constexpr const char* CLIENT_NAME = "Tollwick";

const Midi_Api real_api = {
    rtmidi_in_create, rtmidi_get_port_count,  rtmidi_get_port_name,  rtmidi_close_port,
    rtmidi_open_port, rtmidi_in_ignore_types, rtmidi_in_get_message, rtmidi_in_free,
};

const Midi_Api* api = &real_api;

Midi_Handler handler;

bool input_ok() { return handler.input && handler.input->ok; }

// The name of port i, or false when the library reported a failure.
bool fetch_port_name(unsigned int port, std::string* name) {
    int length = 0;
    api->get_port_name(handler.input, port, nullptr, &length);
    if (!input_ok()) return false;
    if (length < 1) length = 1;
    std::vector<char> buffer(static_cast<usize>(length) + 1, '\0');
    int capacity = length;
    api->get_port_name(handler.input, port, buffer.data(), &capacity);
    if (!input_ok()) return false;
    name->assign(buffer.data(), strnlen(buffer.data(), static_cast<usize>(length)));
    return true;
}

void log_message(const Midi_Message& m) {
    std::vector<Midi_Message>& log = handler.messages;
    if (!log.empty() && log.back() == m) return;
    log.push_back(m);
    if (log.size() > MIDI_LOG_SIZE) log.erase(log.begin());
}

void dispatch(const Midi_Message& m) {
    const u8 kind = m[0] & 0xF0;
    const usize channel = m[0] & 0x0F;
    const usize number = m[1];
    // Data bytes have their top bit clear; a number byte with it set would index past the table, and a
    // value byte with it set would give controller values above 1.
    if (number >= static_cast<usize>(MIDI_NUMBERS) || m[2] >= 0x80) return;
    Midi_Entry& entry = handler.entries[channel][number];
    switch (kind) {
    case 0xB0: entry.value = m[2]; break;     // Control Change
    case 0x90: entry.velocity = m[2]; break;  // Note On
    case 0x80: entry.released = 1; break;     // Note Off
    default: break;
    }
}

// Takes the next waiting message into the log and the table; false when none is waiting or the
// input reports an error.
bool receive() {
    unsigned char buffer[RECEIVE_BUFFER_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    size_t size = RECEIVE_BUFFER_SIZE;
    api->in_get_message(handler.input, buffer, &size);
    if (!handler.input->ok || size == 0) return false;
    Midi_Message m{};
    for (usize k = 0; k < std::min<usize>(size, 3); ++k) m[k] = buffer[k];
    log_message(m);
    dispatch(m);
    return true;
}

bool valid_number(i64 number) { return number >= 0 && number < MIDI_NUMBERS; }
bool valid_channel(i64 channel) { return channel >= 0 && channel < MIDI_CHANNELS; }

}  // namespace

const Midi_Api* rtmidi_api() { return &real_api; }

void set_midi_api(const Midi_Api* replacement) {
    if (handler.input) midi_fini();  // the input belongs to the calls that made it
    api = replacement ? replacement : &real_api;
}

Midi_Handler& midi_handler() { return handler; }

void midi_init() {
    if (handler.input) midi_fini();  // never lose an input made earlier
    handler.input = api->in_create(RTMIDI_API_UNSPECIFIED, CLIENT_NAME, QUEUE_SIZE_LIMIT);
    handler.open_port = -1;
    if (!input_ok()) {
        midi_fini();
        return;
    }
    const unsigned int count = api->get_port_count(handler.input);
    if (!input_ok() || count == 0) {
        midi_fini();
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        std::string name;
        if (!fetch_port_name(i, &name)) {
            midi_fini();
            return;
        }
        handler.port_names.push_back(std::move(name));
    }
}

void midi_update(i64 midi_port) {
    handler.received = 0;
    if (midi_port < 0 || handler.port_names.empty() || !handler.input) return;

    if (midi_port < static_cast<i64>(handler.port_names.size()) && midi_port != handler.open_port) {
        api->close_port(handler.input);
        api->open_port(handler.input, static_cast<unsigned int>(midi_port),
                       handler.port_names[static_cast<usize>(midi_port)].c_str());
        api->in_ignore_types(handler.input, false, false, false);
        handler.open_port = handler.input->ok ? midi_port : -1;
    }

    for (auto& channel : handler.entries)
        for (Midi_Entry& e : channel)
            if (e.released != 0) e = Midi_Entry{0, 0, e.value};

    while (receive()) handler.received += 1;
}

bool midi_receive_one() {
    if (!handler.input || handler.port_names.empty()) return false;
    return receive();
}

void midi_fini() {
    if (handler.input) api->in_free(handler.input);
    handler = Midi_Handler{};
}

void midi_poll(bool enable_midi_support, i64 midi_port) {
    handler.received = 0;
    if (!enable_midi_support) return;
    if (!handler.input) midi_init();
    midi_update(midi_port);
}

f64 midi_get_value(i64 channel, i64 number) {
    if (!valid_number(number)) return 0;
    if (valid_channel(channel)) return handler.entries[channel][number].value / 127.0;
    f64 best = 0;
    for (i64 c = 0; c < MIDI_CHANNELS; ++c) best = std::max(best, midi_get_value(c, number));
    return best;
}

bool midi_get_triggered(i64 channel, i64 number) {
    if (!valid_number(number)) return false;
    if (valid_channel(channel)) return handler.entries[channel][number].velocity != 0;
    for (i64 c = 0; c < MIDI_CHANNELS; ++c)
        if (midi_get_triggered(c, number)) return true;
    return false;
}

}  // namespace graph
