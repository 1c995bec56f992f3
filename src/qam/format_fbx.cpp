// The host's side of the FBX bridge: the log and I/O procedures it calls back through, the "FBX"
// reader row that imports through the bridge and the "FBX" writer row that exports through it.
#include <cstring>

#include "core/log.h"
#include "qam/mesh_formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

// Installs the host data's execution context for the callback's duration.
class Host_Context {
public:
    explicit Host_Context(const FBX_Host_Data* host) : saved_(core::context()) { core::context() = host->context; }
    ~Host_Context() { core::context() = saved_; }
    Host_Context(const Host_Context&) = delete;
    Host_Context& operator=(const Host_Context&) = delete;

private:
    core::Context saved_;
};

}  // namespace

const FBX_Log_Callback fbx_log_callback_table{fbx_log_callback, nullptr};
const FBX_IO_Callbacks fbx_io_callback_table{fbx_read_callback, fbx_write_callback, fbx_size_callback, nullptr};

void fbx_log_callback(void* user, i32 severity, const context::Log_Location* location, const char* message,
                      i64 length) {
    const auto* host = static_cast<const FBX_Host_Data*>(user);
    Host_Context installed(host);
    core::Logger_Level level;
    switch (severity) {
    case 0: level = core::Error; break;
    case 1: level = core::Warning; break;
    case 2: level = core::Info; break;
    default: return;
    }
    const core::Source_Location_Fields fields{
        location && location->file ? location->file : "",
        location && location->procedure ? location->procedure : "",
        location ? static_cast<u32>(location->line) : 0,
        0,
    };
    const std::string_view text(length > 0 && message ? message : "", length > 0 && message ? usize(length) : 0);
    core::log(level, text, core::source_location_from(&fields));
}

i64 fbx_read_callback(void* user, void* buffer, i64 size, i64 position) {
    const auto* host = static_cast<const FBX_Host_Data*>(user);
    Host_Context installed(host);
    if (size == 0) return 0;
    if (size < 0 || position < 0) {
        host->stream->good = false;
        return 0;
    }
    return static_cast<i64>(qio::stream_read_at(host->stream, buffer, u64(size), u64(position)));
}

i64 fbx_write_callback(void* user, const void* data, i64 size, i64 position) {
    const auto* host = static_cast<const FBX_Host_Data*>(user);
    Host_Context installed(host);
    if (size == 0) return 0;
    if (size < 0 || position < 0) {
        host->stream->good = false;
        return 0;
    }
    return static_cast<i64>(qio::stream_write_at(host->stream, data, u64(size), u64(position)));
}

i64 fbx_size_callback(void* user) {
    const auto* host = static_cast<const FBX_Host_Data*>(user);
    Host_Context installed(host);
    const qio::Result<u64> size = qio::stream_size(host->stream);
    return size.ok ? static_cast<i64>(size.value) : 0;
}

// ---- Reader row ----------------------------------------------------------------------------------

bool fbx_test(Context*, qio::Stream* stream) {
    if (!stream->good) return false;
    if (!qio::stream_seek(stream, 0, qio::Seek_From::Start)) return false;
    char signature[21];
    // stream_read_full repeats short reads and marks the stream failed on a read of nothing.
    if (!qio::stream_read_full(stream, signature, sizeof signature)) return false;
    return std::memcmp(signature, context::kit_binary_signature, sizeof signature) == 0;
}

Read_Result fbx_read(Context*, qio::Stream* stream, u64 flags) {
    check_fbx_layout();
    FBX_Host_Data host{core::context(), stream};
    context::FBX_Scene* scene =
        context::fbx_import(&fbx_log_callback_table, &host, &fbx_io_callback_table, &host, flags);
    if (!scene) return {};
    return {scene, true};
}

void fbx_free(Context*, void* data) { context::fbx_free_scene(static_cast<context::FBX_Scene*>(data)); }

Reader fbx_reader_row() { return Reader{"FBX", fbx_test, fbx_read, fbx_free}; }

// ---- Writer row ----------------------------------------------------------------------------------

void* fbx_writer_clone(Context*, void* data, u64 copy) { return fbx_scene_share(data, copy); }

void fbx_writer_free(Context*, void* data) { fbx_scene_unshare(data); }

bool fbx_write(Context*, qio::Stream* stream, void* data, u64 options) {
    // A clone made without the copy flag leaves the request without a scene.
    if (!data) return false;
    check_fbx_layout();
    FBX_Host_Data host{core::context(), stream};
    // The host's scene records have the bridge's layout (checked above).
    return context::fbx_export(&fbx_log_callback_table, &host, &fbx_io_callback_table, &host,
                               reinterpret_cast<const context::FBX_Scene*>(data), options);
}

Writer fbx_writer_row() { return Writer{"FBX", fbx_write, fbx_writer_clone, fbx_writer_free}; }

}  // namespace qam
