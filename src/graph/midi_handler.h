#pragma once
// MIDI input: one process-wide handler that the application polls once per frame. It opens the input
// port chosen in the preferences, takes the messages RtMidi queued on its own thread, and keeps per
// channel and per note or controller number the velocity of the last Note On, whether a Note Off
// arrived, and the last Control Change value, with a short log of recent distinct messages that MIDI
// learn reads. The MIDI modulator ("Mod: MIDI", graph/modulators.h) turns the table into a signal.
//
// Device access goes through RtMidi's C interface, reached through `Midi_Api`: the real library by
// default, a scripted stand-in in tests (`set_midi_api`). Everything here runs on the main thread.
#include <array>
#include <string>
#include <vector>

#include <rtmidi_c.h>

#include "core/types.h"

namespace graph {

// The RtMidi calls the handler makes, with the C interface's signatures. After every call the handler
// reads the handle's `ok` flag; it never reads the handle's message text.
struct Midi_Api {
    RtMidiInPtr (*in_create)(enum RtMidiApi api, const char* client_name, unsigned int queue_size_limit);
    unsigned int (*get_port_count)(RtMidiPtr device);
    // With a null buffer only `*length` is set: the bytes the name needs, its terminating zero included.
    int (*get_port_name)(RtMidiPtr device, unsigned int port, char* buffer, int* length);
    void (*close_port)(RtMidiPtr device);
    void (*open_port)(RtMidiPtr device, unsigned int port, const char* port_name);
    void (*in_ignore_types)(RtMidiInPtr device, bool sysex, bool timing, bool active_sensing);
    // On entry `*size` is the buffer's capacity; on return the length of the next queued message (0:
    // none), whose bytes are in the buffer when they fit.
    double (*in_get_message)(RtMidiInPtr device, unsigned char* message, size_t* size);
    void (*in_free)(RtMidiInPtr device);
};

// The real RtMidi library.
const Midi_Api* rtmidi_api();
// Installs the calls the handler makes (none: the real library). Only while the handler is idle.
void set_midi_api(const Midi_Api* api);

// Three bytes in this order.
struct Midi_Entry {
    u8 released = 0;  // 1 when a Note Off arrived since the last clear
    u8 velocity = 0;  // of the last Note On (0 after a Note On with velocity 0); cleared with `released`
    u8 value = 0;     // of the last Control Change; never cleared while the handler lives
};
static_assert(sizeof(Midi_Entry) == 3);

// Status, first data byte, second data byte; missing bytes are 0, bytes beyond the third are dropped.
using Midi_Message = std::array<u8, 3>;

inline constexpr i64 MIDI_CHANNELS = 16;
inline constexpr i64 MIDI_NUMBERS = 128;
inline constexpr usize MIDI_LOG_SIZE = 15;  // messages kept in the log

struct Midi_Handler {
    RtMidiInPtr input = nullptr;  // none while MIDI is not initialised
    Midi_Entry entries[MIDI_CHANNELS][MIDI_NUMBERS] = {};  // by channel, then note or controller number
    i64 open_port = -1;                   // the open input port; -1: none
    std::vector<std::string> port_names;  // the input ports, in port order, as found by `midi_init`
    std::vector<Midi_Message> messages;   // the latest distinct messages, oldest first
    // Messages the last `midi_poll` (or `midi_update`) took; the idle wait counts them as activity.
    i64 received = 0;
};

// The process-wide handler, idle at start.
Midi_Handler& midi_handler();

// Creates the RtMidi input (client name "Tollwick", queue of 1024 messages) and lists the ports; on
// any failure, and when there are no ports, the handler returns to idle through `midi_fini`.
void midi_init();
// The per-frame step with the setting `midi_port`: opens that port when it changed (a negative value
// stops here), clears released notes, then receives and dispatches every waiting message.
void midi_update(i64 midi_port);
// Frees the RtMidi input, the port names and the log, and returns the handler to idle.
void midi_fini();
// Takes one waiting message, if any, into the table and the log as the frame's poll does (for the
// idle wait, which sleeps until a message arrives). Only while an input with ports exists; true when a
// message was taken.
bool midi_receive_one();
// The application's frame step with the settings `enable_midi_support` and `midi_port`: while support
// is enabled, `midi_init` whenever no input exists, then `midi_update`. Disabled, nothing happens (the
// port stays open and the table as it was).
void midi_poll(bool enable_midi_support, i64 midi_port);

// The controller value of (channel, number) divided by 127 (never above 1); a channel outside 0 … 15 takes the largest
// over all channels; a number outside 0 … 127 gives 0.
f64 midi_get_value(i64 channel, i64 number);
// Whether the note is held (its velocity is not 0); a channel outside 0 … 15 asks every channel; a
// number outside 0 … 127 gives false.
bool midi_get_triggered(i64 channel, i64 number);

}  // namespace graph
