#pragma once
// Shared test fixtures: a global file-system context with the mounts "sys", "dev" and "mem", a private
// temporary folder, captured log lines and fatal errors, and "fake", a driver over one in-memory file
// that records every call and can be told to fail.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qio/qio.h"

namespace qio_test {

struct Log_Line {
    core::Logger_Level level;
    std::string text;
};

inline std::vector<Log_Line>& captured_logs() {
    static std::vector<Log_Line> lines;
    return lines;
}

inline void capture_log(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                        const std::source_location&) {
    captured_logs().push_back({level, std::string(text)});
}

inline std::vector<std::string>& captured_fatal_errors() {
    static std::vector<std::string> messages;
    return messages;
}

inline void capture_fatal(std::string_view prefix, std::string_view message, const std::source_location&) {
    captured_fatal_errors().push_back(std::string(prefix) + ": " + std::string(message));
}

inline std::string make_temp_folder() {
    std::string base = std::filesystem::temp_directory_path().string() + "/qio_test_XXXXXX";
    char* made = mkdtemp(base.data());
    return made ? std::string(made) : std::string();
}

inline std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::span<const u8> as_bytes(std::string_view s) {
    return std::span<const u8>(reinterpret_cast<const u8*>(s.data()), s.size());
}

inline std::string as_string(std::span<const u8> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The whole content of a file by its path, or nothing.
inline std::optional<std::string> read_text(std::string_view path) {
    auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
    std::optional<std::string> out;
    if (ok) out = as_string(bytes);
    core::mem_free(bytes.data(), core::heap_allocator());
    return out;
}

// ---- The recording driver --------------------------------------------------------------------------

struct Call {
    char kind;  // 'r' read_at, 'w' write_at, 't' truncate
    u64 offset;
    u64 size;
    u64 result;
};

// One file in memory. Writes succeed until `write_budget` bytes have been written; after that every
// write_at returns 0. `max_write` and `max_read` cut each write_at and read_at short.
struct Fake_Disk {
    std::vector<u8> bytes;
    std::vector<Call> calls;
    u64 write_budget = ~u64{0};
    u64 max_write = ~u64{0};
    u64 max_read = ~u64{0};
    bool fail_truncate = false;
    int open_count = 0;

    u64 count(char kind) const {
        u64 n = 0;
        for (const Call& c : calls) n += c.kind == kind;
        return n;
    }
};

inline Fake_Disk* disk_of(qio::Mount* m) { return static_cast<Fake_Disk*>(m->instance); }

inline const qio::Mount_Operations& fake_operations() {
    static const qio::Mount_Operations ops = {
        .name = "fake",
        .init = [](qio::Context*, const qio::Mount_Request& r) -> qio::Result<void*> { return {r.pointer, true}; },
        .fini = [](qio::Context*, void*) {},
        .open = [](qio::Mount* m, std::string_view, u8 flags) -> qio::Result<qio::File*> {
            Fake_Disk* d = disk_of(m);
            if (flags & qio::File_Flag::CREATE) d->bytes.clear();
            d->open_count++;
            return {reinterpret_cast<qio::File*>(d), true};
        },
        .close = [](qio::Mount* m, qio::File*) {
            disk_of(m)->open_count--;
            return true;
        },
        .read_at = [](qio::Mount* m, qio::File*, void* dst, u64 size, u64 offset) -> u64 {
            Fake_Disk* d = disk_of(m);
            u64 n = offset >= d->bytes.size() ? 0 : std::min<u64>({size, d->bytes.size() - offset, d->max_read});
            if (n) std::memcpy(dst, d->bytes.data() + offset, n);
            d->calls.push_back({'r', offset, size, n});
            return n;
        },
        .write_at = [](qio::Mount* m, qio::File*, const void* src, u64 size, u64 offset) -> u64 {
            Fake_Disk* d = disk_of(m);
            u64 n = std::min({size, d->write_budget, d->max_write});
            if (n) {
                if (d->bytes.size() < offset + n) d->bytes.resize(offset + n);
                std::memcpy(d->bytes.data() + offset, src, n);
                d->write_budget -= n;
            }
            d->calls.push_back({'w', offset, size, n});
            return n;
        },
        .stat = [](qio::Mount* m, qio::File*) -> qio::Result<u64> { return {disk_of(m)->bytes.size(), true}; },
        .truncate = [](qio::Mount* m, qio::File*, u64 size) {
            Fake_Disk* d = disk_of(m);
            d->calls.push_back({'t', size, 0, !d->fail_truncate});
            if (d->fail_truncate) return false;
            d->bytes.resize(size);
            return true;
        },
        .flush = [](qio::Mount*, qio::File*) { return true; },
        .ready = [](qio::Mount*, qio::File*) { return true; },
    };
    return ops;
}

// ---- The fixture -----------------------------------------------------------------------------------

class Qio_Test : public ::testing::Test {
protected:
    qio::Context* ctx = nullptr;
    std::string tmp;
    core::Logger saved_logger;
    qio::Fatal_Error_Proc saved_fatal = nullptr;

    void SetUp() override {
        tmp = make_temp_folder();
        ASSERT_FALSE(tmp.empty());
        captured_logs().clear();
        captured_fatal_errors().clear();
        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture_log, nullptr, core::Debug, {}};
        saved_fatal = qio::set_fatal_error_proc(capture_fatal);

        ctx = &qio::global_context();
        ASSERT_TRUE(ctx->mounts.empty()) << "an earlier test left a mount behind";
        ctx->sys_mount = must_mount("sys", &qio::sys_operations, {});
        ctx->dev_mount = must_mount("dev", &qio::dev_operations, {});
        ctx->mem_mount = must_mount("mem", &qio::mem_operations, {});
        ctx->environment["TMPDIR"] = tmp;
    }

    void TearDown() override {
        qio::fini(ctx);
        EXPECT_TRUE(ctx->mounts.empty()) << "a stream was left open";
        core::context().logger = saved_logger;
        qio::set_fatal_error_proc(saved_fatal);
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        core::free_all_temp();
    }

    qio::Mount* must_mount(std::string_view label, const qio::Mount_Operations* ops, const qio::Mount_Request& r) {
        auto [m, ok] = qio::mount_unlocked(ctx, label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops, r);
        EXPECT_TRUE(ok) << label;
        return m;
    }

    qio::Mount* mount_fake(Fake_Disk* disk, std::string_view label = "fake") {
        return must_mount(label, &fake_operations(), qio::Mount_Request::from_pointer(0, disk));
    }

    qio::Stream* open_on(qio::Mount* m, std::string_view path, u8 flags) {
        auto [s, ok] = qio::stream_open_file_on(ctx, m, path, flags);
        EXPECT_TRUE(ok) << path;
        return s;
    }

    std::string host(std::string_view name) const { return tmp + "/" + std::string(name); }
};

}  // namespace qio_test
