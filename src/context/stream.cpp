/*
 * Turns the kit's stream calls into calls on the host's I/O table, passing the current position
 * and moving it by the count the host reports. Setting a mode looks up a format id, and the state
 * and id queries answer from it, so a mode must be set before the stream reports itself open.
 */
#include "context/stream.h"

namespace context {

namespace {

// The kit may pass any offset; positions wrap rather than overflow.
i64 wrapping_add(i64 a, i64 b) { return static_cast<i64>(static_cast<u64>(a) + static_cast<u64>(b)); }

}  // namespace

void Stream::set_reader_mode(const kit::FbxIOPluginRegistry& registry) {
    mode_ = Reader;
    format_ = registry.FindReaderIDByExtension("FBX");
}

void Stream::set_writer_mode(const kit::FbxIOPluginRegistry& registry) {
    mode_ = Writer;
    format_ = registry.FindWriterIDByExtension("FBX");
}

// A lookup that yields -1 therefore leaves the stream closed.
kit::FbxStream::State Stream::GetState() { return format_ != -1 ? State::Open : State::Closed; }

bool Stream::Open(void*) {
    position_ = 0;
    return true;
}

bool Stream::Close() { return false; }

bool Stream::Flush() { return true; }

int Stream::Write(const void* data, int size) {
    if (size < 1) return 0;
    const i64 written = io_->write(user_, data, size, position_);
    if (written == 0) return -1;
    // A short write counts as success: at position 100, 40 of 64 bytes written gives position 140
    // and returns 40. On failure the position stays put.
    position_ += written;
    return static_cast<int>(written);
}

int Stream::Read(void* data, int size) {
    // Nothing asked, nothing to do: a host call would answer 0, which means failure.
    if (size < 1) return 0;
    const i64 read = io_->read(user_, data, size, position_);
    if (read == 0) return -1;
    position_ += read;
    return static_cast<int>(read);
}

int Stream::GetReaderID() const { return mode_ == Reader ? format_ : -1; }

int Stream::GetWriterID() const { return mode_ == Writer ? format_ : -1; }

void Stream::Seek(i64 offset, Seek_Origin origin) {
    switch (origin) {
    case Seek_Origin::Begin: position_ = offset; break;
    case Seek_Origin::Current: position_ = wrapping_add(position_, offset); break;
    // With a size of 500, an offset of -20 gives position 480.
    case Seek_Origin::End: position_ = wrapping_add(io_->size(user_), offset); break;  // the host answers 0 on failure
    default: break;
    }
}

i64 Stream::GetPosition() const { return position_; }

void Stream::SetPosition(i64 position) { position_ = position; }

int Stream::GetError() const { return 0; }

void Stream::ClearError() {}

Stream::~Stream() = default;

}  // namespace context
