#pragma once
// The bridge's stream: the kit's abstract stream over the host's I/O callbacks. It buffers nothing:
// every read and write is one host call at the stream's own position, which the kit moves freely.
#include "context/context.h"
#include "context/kit/kit.h"
#include "context/vector.h"

namespace context {

class Stream final : public kit::FbxStream {
public:
    enum Mode : i32 { Reader = 0, Writer = 1 };

    // Position 0, reader mode with no format (closed) until a mode is set.
    Stream(const Io_Table* io, void* user) : io_(io), user_(user) {}

    // Mode 0 and the registry's reader id for "FBX"; mode 1 and its writer id for "FBX".
    void set_reader_mode(const kit::FbxIOPluginRegistry& registry);
    void set_writer_mode(const kit::FbxIOPluginRegistry& registry);

    Mode mode() const { return mode_; }
    i32 format_id() const { return format_; }

    State GetState() override;
    bool Open(void* stream_data) override;
    bool Close() override;
    bool Flush() override;
    int Write(const void* data, int size) override;
    int Read(void* data, int size) override;
    int GetReaderID() const override;
    int GetWriterID() const override;
    void Seek(i64 offset, Seek_Origin origin) override;
    i64 GetPosition() const override;
    void SetPosition(i64 position) override;
    int GetError() const override;
    void ClearError() override;
    ~Stream() override;

private:
    const Io_Table* io_;
    void* user_;
    Mode mode_ = Reader;
    i32 format_ = -1;
    i64 position_ = 0;
};

}  // namespace context
