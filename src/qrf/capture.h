#pragma once
// Viewport capture: GPU images turned into image files. The state owns the programs of the technique
// "capture" (one per tone-mapping operator), a GPU timer and one or more capture targets, each a
// four-channel float render target with a recorder that reads it back. A request draws a source
// texture through an operator's program into the current target, then waits for the pixels (a
// recorder frame, or a download of the target's texture) and queues an asynchronous write through
// the asset system's writer of the request. The terrain engine makes the state with its render
// textures and releases it with them; the viewport frame calls `capture_update` as its last step.
// Main thread only (the recorder callback runs while the render interface replays commands).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qri/promise.h"
#include "qri/types.h"

namespace qri {
struct Context;
struct Texture;
struct Target;
struct Timer;
struct Recorder;
struct Transfer;
struct Technique_Program;
}  // namespace qri

namespace qam {
struct Context;
struct Resource;
enum class Image_Format : u16;
}  // namespace qam

namespace qrf {

// Tone-mapping operators: the index of `Capture::programs` and the position of the operator's
// program ("USE_SRGB" ... "USE_UNCHARTED2") in the configuration "FOR_MAIN" of the technique "capture".
enum class Capture_TMO : i64 { SRGB = 0, ACES = 1, FILMIC = 2, REINHARD = 3, REINHARD2 = 4, UCHIMURA = 5, UNCHARTED2 = 6 };
inline constexpr usize CAPTURE_TMO_COUNT = 7;

// The format of every capture target's texture: four float channels, so that every writer (PNG and
// JPG convert to 8 bits, EXR keeps floats, RAW the bytes) gets the whole colour.
inline constexpr qri::Texture_Format CAPTURE_TEXTURE_FORMAT = qri::Texture_Format::RGBA_F32;

// A capture waiting for its pixels or its write. Stored by value in its target, oldest first.
struct Capture_Request {
    qam::Resource* resource = nullptr;  // the queued write; none until it was queued
    qri::Promise promise = nullptr;     // the download of the pixels; none for recorder frames
    qri::Transfer* transfer = nullptr;  // the staging memory of that download
    void* data = nullptr;               // the image to write (a `qam::Image`), owned by the request
    std::string handler;                // the asset writer: "PNG", "JPG", "RAW" or "EXR" (any other: no file)
    std::string path;                   // the destination
    i64 frames_pending = 0;             // recorder frames the request still waits for
};

struct Capture;

struct Capture_Target {
    Capture* capture = nullptr;          // gives the asset context to the recorder callback
    qri::Target* target = nullptr;       // "Capture", its single colour attachment `texture`
    qri::Texture* texture = nullptr;     // "Capture", CAPTURE_TEXTURE_FORMAT, attachment, 1 level
    std::vector<Capture_Request> requests;
    qri::Recorder* recorder = nullptr;   // reads `texture` back into `capture_frame_callback`
};

// All zero holds nothing; `capture_fini` brings it back to all zero.
struct Capture {
    qri::Context* ctx = nullptr;
    qam::Context* assets = nullptr;
    std::vector<Capture_Target*> targets;  // each allocated on its own; the last one is current
    std::array<qri::Technique_Program*, CAPTURE_TMO_COUNT> programs{};  // owned by the technique
    qri::Timer* timer = nullptr;
};

// For every texture format, the image format of the same name; the depth formats give 0.
extern const std::array<qam::Image_Format, qri::TEXTURE_FORMAT_COUNT> capture_texture_image_formats;

// Fills an all-zero state: the technique "capture" (a missing one prints "Could not find technique:
// 'capture'") and its configuration "FOR_MAIN", the timer "Capture", one target of `size` and the seven
// programs. On any failure the state is released with `capture_fini` and false returned.
bool capture_init(Capture* capture, qri::Context* ctx, qam::Context* assets, std::array<u32, 2> size);

// The target's texture, its render target and its recorder. On failure what was made is released
// (`capture_target_fini`) and false returned.
bool capture_target_init(Capture_Target* target, Capture* capture, std::array<u32, 2> size);

// Once per viewport frame: lets pending program builds finish, serves every target's requests and
// retires targets older than the current one once their requests are gone (keeping the order).
void capture_update(Capture* capture);

// Serves the target's requests in order: a completed download queues its write, a failed one drops
// the request, a request whose frames arrived and whose write is no longer pending is removed.
void capture_target_update(Capture_Target* target);

// The recorder's callback: one read-back frame of the target's texture (bytes valid during the call)
// goes to the first request with neither a transfer nor a resource and is queued for writing; a
// frame without such a request, or whose byte size is not the target's image size, is dropped.
void capture_frame_callback(Capture_Target* target, const void* pixels, u64 byte_size);

// Gives back what the requests hold (staging memory, write requests, images), queues the recorder,
// texture and target for destruction and zeroes the record.
void capture_target_fini(Capture_Target* target);

// For every target: recorder frames delivered from now on go nowhere; the target is released and
// freed. Then the timer is queued for destruction and the state zeroed. The programs belong to the
// technique. An all-zero state stays all zero.
void capture_fini(Capture* capture);

// How a request receives its pixels.
enum class Capture_Read : u8 {
    RECORDER,  // a read-back recorded with the target's recorder (one frame)
    DOWNLOAD,  // a download of the target's texture into staging memory
};

enum class Capture_Request_Result : u8 {
    QUEUED,     // the draw and the read are recorded and the request appended
    NOT_READY,  // the operator's program is still being built: try again next frame
    REFUSED,    // nothing recorded; the reason was logged
};

// Issues a capture: draws `source` through the operator's program into the current target (a new
// current target of the source's size is made first when the sizes differ), then records the read
// chosen by `read` and appends the request with its own copy of `path` and the writer `handler`
// ("PNG", "JPG", "RAW" or "EXR"). A source whose format the program's sampler does not take is
// refused with a logged message and never bound.
Capture_Request_Result capture_request(Capture* capture, qri::Texture* source, Capture_TMO tmo, std::string_view path,
                                       std::string_view handler, Capture_Read read);

}  // namespace qrf
