#pragma once
// The kit: the bridge's document layer. So far it holds the abstract stream through which documents
// are read and written and the registry of the document formats it reads and writes.
#include <cstdint>
#include <span>

namespace context::kit {

// An abstract byte stream a document is read from or written to. The operations are virtual, in this
// order (their slots in the table of virtual procedures), followed by the destructor and the
// deleting destructor.
class FbxStream {
public:
    enum class State : int { Closed = 0, Open = 1 };
    enum class Seek_Origin : int { Begin = 0, Current = 1, End = 2 };

    virtual State GetState() = 0;
    virtual bool Open(void* stream_data) = 0;
    virtual bool Close() = 0;
    virtual bool Flush() = 0;
    // Bytes moved (0 when nothing was asked for), or -1 on failure.
    virtual int Write(const void* data, int size) = 0;
    virtual int Read(void* data, int size) = 0;
    // Reads up to max_size - 1 bytes into `buffer` one at a time, through `Read`: up to and including
    // the first line feed, or with `stop_at_white_space` up to (not including) the first space, tab,
    // carriage return or line feed, which is consumed. The text is zero-terminated. Null when nothing
    // could be read or there is no room.
    virtual char* ReadString(char* buffer, int max_size, bool stop_at_white_space = false);
    virtual int GetReaderID() const = 0;
    virtual int GetWriterID() const = 0;
    virtual void Seek(std::int64_t offset, Seek_Origin origin) = 0;
    virtual std::int64_t GetPosition() const = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual int GetError() const = 0;
    virtual void ClearError() = 0;
    virtual ~FbxStream();
};

// A document format the kit can read or write, found by its file-name extension.
struct Io_Format {
    const char* extension;
    const char* description;
};

// The formats the kit reads and writes; a format's id is its index in its list.
class FbxIOPluginRegistry {
public:
    // The kit's own formats.
    FbxIOPluginRegistry();
    // Exactly these formats (the spans must outlive the registry).
    FbxIOPluginRegistry(std::span<const Io_Format> readers, std::span<const Io_Format> writers);

    // The id of the reader or writer for `extension`, compared ignoring ASCII case; -1 when none
    // matches or the extension is null.
    int FindReaderIDByExtension(const char* extension) const;
    int FindWriterIDByExtension(const char* extension) const;

private:
    std::span<const Io_Format> readers_;
    std::span<const Io_Format> writers_;
};

}  // namespace context::kit
