#pragma once
// The viewport capture state: the programs of the technique "capture" (one per tone-mapping
// operator), a GPU timer and the capture targets, each a one-channel 16-bit render target whose frames
// a recorder reads back for the capture requests. The terrain engine makes the state with its render
// textures and releases it with them; the viewport renderer serves the requests. Main thread only.
#include <array>
#include <string>
#include <vector>

#include "core/types.h"

namespace qri {
struct Context;
struct Texture;
struct Target;
struct Timer;
struct Recorder;
struct Technique_Program;
}  // namespace qri

namespace qam {
struct Context;
}

namespace relvyn::terrain {

// Tone-mapping operators; the index of `Capture::programs` and the position of the operator's program
// in the configuration "FOR_MAIN" of the technique "capture".
enum class Capture_TMO : u8 { SRGB = 0, ACES = 1, FILMIC = 2, REINHARD = 3, REINHARD2 = 4, UCHIMURA = 5, UNCHARTED2 = 6 };
inline constexpr usize CAPTURE_TMO_COUNT = 7;

// A pending capture. The viewport renderer creates and serves requests; a new target has none.
struct Capture_Request {
    std::string path;  // where the image goes
};

struct Capture;

struct Capture_Target {
    Capture* capture = nullptr;
    qri::Target* target = nullptr;
    qri::Texture* texture = nullptr;
    std::vector<Capture_Request> requests;
    qri::Recorder* recorder = nullptr;
};

// All zero holds nothing; `capture_fini` brings it back to all zero.
struct Capture {
    qri::Context* qri_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    std::vector<Capture_Target*> targets;  // each allocated on its own; the state owns them
    std::array<qri::Technique_Program*, CAPTURE_TMO_COUNT> programs{};  // owned by the technique
    qri::Timer* timer = nullptr;
};

// Fills an all-zero state: the technique "capture" and its configuration "FOR_MAIN" (a missing
// technique prints "Could not find technique: 'capture'"), the timer "Capture", one target of the
// size and the seven programs. False at the first step that fails; what exists by then stays in the
// state for `capture_fini` (a failed target has released its own objects already).
bool capture_init(Capture* capture, qri::Context* qri_ctx, qam::Context* qam_ctx, std::array<u32, 2> size);

// The target's texture "Capture" (R_UNORM16, attachment, 1 level), a target "Capture" over it and a
// recorder of the target that hands its frames to the capture requests. False at the first failure.
bool capture_target_init(Capture_Target* target, Capture* capture, std::array<u32, 2> size);

// Drops the requests, queues the recorder, texture and target for destruction and zeroes the record.
void capture_target_fini(Capture_Target* target);

// For every target: a recorder frame delivered from now on goes nowhere; the target is released and
// freed. Then the timer is queued for destruction and the whole state set to zero. The programs
// belong to the technique. An all-zero state stays all zero.
void capture_fini(Capture* capture);

}  // namespace relvyn::terrain
