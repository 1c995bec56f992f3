/*
 * Links an input's bytes as a file in one process-wide memory mount, opens a stream on it and runs
 * a reader row over that stream. The mount and the row table are each built once, on first use,
 * and shared by later calls. In read_with the probe, read, free and close all work on the one
 * stream.
 */
#include "fuzz_support.h"

#include <mutex>
#include <vector>

#include "core/context.h"
#include "qam/abc/import.h"
#include "qam/format_vdb.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"

namespace fuzz {

namespace {

void drop(void*, core::Logger_Level, std::string_view, core::Logger_Options, const std::source_location&) {}

qio::Context& files() {
    static qio::Context ctx;
    static std::once_flag mounted;
    // The mount is tried once; if it fails, mem_mount is not set here and later calls do not
    // retry.
    std::call_once(mounted, [] {
        auto [mount, ok] =
            qio::mount(&ctx, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        if (ok) ctx.mem_mount = mount;
    });
    return ctx;
}

std::vector<qam::Reader> all_rows() {
    std::vector<qam::Reader> rows;
    for (const qam::Reader& r : qam::image_reader_rows()) rows.push_back(r);
    for (const qam::Reader& r : qam::vdb_reader_rows()) rows.push_back(r);
    rows.push_back({"ABC", qam::abc::abc_test, qam::abc::abc_read, qam::abc::abc_free});
    rows.push_back({"FBX", qam::fbx_test, qam::fbx_read, qam::fbx_free});
    rows.push_back({"OBJ", qam::obj_test, qam::obj_read, qam::obj_free});
    return rows;
}

}  // namespace

void quiet() { core::context().logger = core::Logger{drop, nullptr, core::Debug, {}}; }

qio::Stream* open_bytes(std::span<const std::uint8_t> bytes) {
    qio::Context& ctx = files();
    if (!ctx.mem_mount) return nullptr;
    auto* mem = static_cast<qio::Mem_FS*>(ctx.mem_mount->instance);
    // mem_fs_link_unlocked leaves locking to its caller, so the lock is held just around the link.
    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, bytes, false);
    mem->lock.unlock();
    if (!linked) return nullptr;
    auto [stream, opened] = qio::stream_open_file_on(&ctx, ctx.mem_mount, path, qio::File_Flag::READ);
    if (!opened) {
        // With no stream there is no close to remove the linked file, so it is removed here, under
        // the mount's lock.
        std::lock_guard guard(ctx.mem_mount->lock);
        ctx.mem_mount->operations->remove(ctx.mem_mount, path);
        return nullptr;
    }
    return stream;
}

const qam::Reader* reader_row(std::string_view name) {
    // The table is never changed after this, so returned row pointers stay valid.
    static const std::vector<qam::Reader> rows = all_rows();
    for (const qam::Reader& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

void read_with(const qam::Reader& row, std::span<const std::uint8_t> bytes, std::uint64_t flags) {
    qio::Stream* stream = open_bytes(bytes);
    if (!stream) return;
    // As the request worker does: the probe from position 0, and a reader chosen by it goes on where it
    // left the stream; otherwise the row as a request naming it gets it, from position 0.
    bool chosen = row.test && row.test(nullptr, stream);
    if (!chosen) stream->position = 0;
    if (stream->good) {
        qam::Read_Result r = row.read(nullptr, stream, flags);
        if (r.ok && row.free) row.free(nullptr, r.data);
    }
    qio::stream_close(stream);
    // Drops temporary allocations so they do not pile up from input to input.
    core::free_all_temp();
}

}  // namespace fuzz
