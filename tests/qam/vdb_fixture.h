#pragma once
// Shared fixture of the VDB tests: volumes read from bytes and written to bytes (through the
// recording fake driver or a host file), little-endian byte builders, and the outside oracle: the
// OpenVDB Python module of Debian's system Python, run as a separate program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/random.h"
#include "qam/format_vdb.h"
#include "qam/format_fixture.h"

namespace qam_vdb_test {

using qam_format_test::quote;
using qam_format_test::run_command;

// Little-endian bytes appended one value at a time.
struct Bytes {
    std::vector<u8> v;
    template <class T>
    Bytes& put(T value) {
        u8 b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        v.insert(v.end(), b, b + sizeof(T));
        return *this;
    }
    Bytes& raw(std::string_view s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<u8>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& str(std::string_view s) {
        put<u32>(static_cast<u32>(s.size()));
        return raw(s);
    }
};

// The header of a file up to the identifier (57 bytes), with the fields given.
inline Bytes vdb_header(u32 version = 224, u32 major = 8, u32 minor = 1, u8 offsets = 0) {
    Bytes b;
    b.put<u64>(0x56444220).put<u32>(version).put<u32>(major).put<u32>(minor).put<u8>(offsets);
    b.raw("00010203-0405-4607-8809-0a0b0c0d0e0f");
    return b;
}

// The OpenVDB module runs only under Debian's own Python; a Python found first on PATH may be another.
inline const char* ORACLE_PYTHON = "/usr/bin/python3";

inline bool oracle_available(std::string* reason) {
    auto r = run_command(std::string(ORACLE_PYTHON) + " -c 'import pyopenvdb' 2>&1");
    if (r.status == 0) return true;
    *reason = "python3-openvdb cannot be imported by " + std::string(ORACLE_PYTHON) + ": " + r.output;
    return false;
}

#define VDB_REQUIRE_ORACLE()                                   \
    do {                                                       \
        std::string reason_;                                   \
        if (!qam_vdb_test::oracle_available(&reason_)) GTEST_SKIP() << reason_; \
    } while (0)

// Runs a Python script (with `pyopenvdb` imported as `vdb`) and returns its output.
inline qam_format_test::Command_Result run_oracle(const std::string& folder, const std::string& script) {
    std::string path = folder + "/oracle.py";
    qio_test::write_host_file(path, "import pyopenvdb as vdb\nimport sys, json\n" + script);
    return run_command(std::string(ORACLE_PYTHON) + " " + quote(path) + " 2>&1");
}

// Fixed draws for the identifier, restored when the scope ends.
struct Fixed_Draws {
    std::vector<u32> draws;
    usize next = 0;
    core::Random_Source previous;
    explicit Fixed_Draws(std::vector<u32> d) : draws(std::move(d)) {
        previous = core::set_random_source({[](void* data) -> u32 {
                                                auto* self = static_cast<Fixed_Draws*>(data);
                                                return self->draws[self->next++ % self->draws.size()];
                                            },
                                            this});
    }
    ~Fixed_Draws() { core::set_random_source(previous); }
};

class Vdb_Test : public qam_format_test::Format_Test {
protected:
    // Reads a volume from bytes in a host file (a cached stream).
    qam::Volume* read_host(std::span<const u8> bytes, bool* ok = nullptr) {
        qam::Read_Result r = read_bytes(qam::volume_read, bytes, 0, "in.vdb");
        if (ok) *ok = r.ok;
        if (!r.ok) { EXPECT_EQ(r.data, nullptr); }
        return static_cast<qam::Volume*>(r.data);
    }

    // Reads a volume through the fake driver (an uncached stream), optionally a byte per request.
    qam::Volume* read_fake(std::span<const u8> bytes, bool* ok = nullptr, u64 max_read = ~u64{0}) {
        qio_test::Fake_Disk disk;
        disk.bytes.assign(bytes.begin(), bytes.end());
        disk.max_read = max_read;
        qio::Mount* m = mount_fake(&disk, "vdbin");
        qio::Stream* s = open_on(m, "f", qio::File_Flag::READ);
        qam::Read_Result r = qam::volume_read(nullptr, s, 0);
        qio::stream_close(s);
        qio::unmount_unlocked(ctx, m);
        if (ok) *ok = r.ok;
        if (!r.ok) { EXPECT_EQ(r.data, nullptr); }
        return static_cast<qam::Volume*>(r.data);
    }

    // Writes a volume into a host file and returns its bytes.
    std::vector<u8> write_host(qam::Volume* v, bool* ok, const std::string& name = "out.vdb") {
        std::string path = host(name);
        qio::Stream* s = open_on(ctx->sys_mount, path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        if (!s) return {};
        *ok = qam::volume_write(nullptr, s, v, 0);
        EXPECT_TRUE(qio::stream_close(s));
        std::string bytes = qio_test::read_host_file(path);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }

    bool logged(core::Logger_Level level, std::string_view text) const {
        for (const auto& l : qio_test::captured_logs())
            if (l.level == level && l.text == text) return true;
        return false;
    }
    static std::string log_text() {
        std::string out;
        for (const auto& l : qio_test::captured_logs()) out += std::to_string(l.level) + " " + l.text + "\n";
        return out;
    }
    usize errors_logged() const {
        usize n = 0;
        for (const auto& l : qio_test::captured_logs()) n += l.level >= core::Error;
        return n;
    }
};

// A volume built in the test the way a producer builds one: zero-filled, `volume_init`, not owned.
struct Producer_Volume {
    qam::Volume volume;
    Producer_Volume() { qam::volume_init(&volume); }
    ~Producer_Volume() { qam::volume_fini(&volume); }
};

}  // namespace qam_vdb_test
