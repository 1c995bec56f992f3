/*
 * Lets a test make an archive, mount it and look at it from both sides, through the mount and
 * through independent readers of the host file. build_zip returns the bytes together with the
 * offsets of the headers, so a test can patch a field with put16 or put32 before it writes the
 * archive to the host and mounts it. The flaky driver and the tests share one static Flaky state,
 * which SetUp resets. use_flaky_host swaps the context's host mount, and TearDown must undo that
 * before the base class tears the context down.
 */
#pragma once
// Fixtures of the ZIP mount tests: archives made by the standard `zip` tool and by Python's zipfile at
// test time, a byte-level archive builder for damaged and unusual archives, a host driver that can be
// told to fail writes, and helpers that mount, read and write entries through the file system.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qio/driver.h"
#include "qio/zip.h"
#include "qio_fixture.h"
#include "support/zip_check.h"

namespace zip_test {

using namespace qio_test;
using qio::File_Flag;

// ---- Outside tools ---------------------------------------------------------------------------------

struct Command_Result {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Inside single quotes a shell treats nothing as special but the closing quote, so a quote in the
// text ends the string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
inline std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

inline Command_Result run_command(const std::string& command) {
    Command_Result r;
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    // An exit code of 3 comes back as 3. A command ended by a signal has no exit code and gives
    // -1, the same as a shell that could not be started.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs a Python program with the given arguments; the program text goes into a file of `folder`.
inline Command_Result run_python(const std::string& folder, std::string_view program,
                                 const std::vector<std::string>& args = {}) {
    std::string script = folder + "/script.py";
    write_host_file(script, program);
    std::string command = "python3 " + shell_quote(script);
    for (const std::string& a : args) command += " " + shell_quote(a);
    return run_command(command);
}

// `unzip -t` over an archive: true when every entry tests good.
inline Command_Result unzip_test(const std::string& archive) {
    return run_command("unzip -t " + shell_quote(archive));
}

// Python's zipfile over an archive: testzip() must find nothing wrong; prints "name<TAB>hex of the
// content<TAB>date_time" per entry, in directory order.
inline Command_Result python_read(const std::string& folder, const std::string& archive) {
    // The raw string keeps \t unexpanded, so Python and not C++ turns it into a tab. testzip
    // returns the first entry that does not match its CRC, or None; a bad one ends the program
    // with status 1.
    return run_python(folder, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(1)
    for i in z.infolist():
        print(i.filename + "\t" + z.read(i).hex() + "\t" + "%d-%02d-%02d %02d:%02d:%02d" % i.date_time)
)",
                      {archive});
}

inline std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, since a negative char would shift to a negative index. 0xAF
    // gives "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- Archives byte by byte -------------------------------------------------------------------------

inline void put16(std::string& s, u64 at, u16 v) {
    // Archive fields are little-endian: 0x1234 is stored as 0x34, 0x12. The string must already
    // hold both bytes, as nothing is appended.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& s, u64 at, u32 v) {
    put16(s, at, static_cast<u16>(v));
    put16(s, at + 2, static_cast<u16>(v >> 16));
}
inline u16 get16(std::string_view s, u64 at) {
    // The casts to u8 come first because a char of 0x80 or more may be negative and would fill the
    // high bits.
    return static_cast<u16>(static_cast<u8>(s[at]) | (static_cast<u8>(s[at + 1]) << 8));
}
inline u32 get32(std::string_view s, u64 at) { return get16(s, at) | (static_cast<u32>(get16(s, at + 2)) << 16); }

inline std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer has room for the worst case, so the single Z_FINISH call can end the stream; it
    // is then cut to the bytes produced.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline u32 crc_of(std::string_view data) {
    return test_support::zip_crc32(std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

struct Build_Entry {
    std::string name;
    std::string data;  // the uncompressed bytes
    bool deflate = false;
    std::string extra;    // in both headers
    std::string comment;  // in the central header
    u16 time = 0;
    // Bits 0 to 4 hold the day, 5 to 8 the month and 9 to 15 the years since 1980, so 0x21 is year
    // 0, month 1, day 1.
    u16 date = 0x21;  // 1980-01-01

    Build_Entry(std::string n, std::string d, bool deflated = false)
        : name(std::move(n)), data(std::move(d)), deflate(deflated) {}
    Build_Entry& dos(u16 t, u16 d) {
        time = t;
        date = d;
        return *this;
    }
    Build_Entry& with(std::string extra_field, std::string file_comment) {
        extra = std::move(extra_field);
        comment = std::move(file_comment);
        return *this;
    }
};

// Element i of both vectors is the offset of that header for entry i, and end_at is the offset of
// the end record. Tests add a field's offset to these to patch bytes in place.
struct Built_Zip {
    std::string bytes;
    std::vector<u64> local_at;
    std::vector<u64> central_at;
    u64 end_at = 0;
};

// Local headers with their data come first, then the central directory, then the end record with
// the archive comment. Nothing is checked, so a test can ask for an empty or overlong name. One
// stored entry x holding x takes 30 + 1 + 1 = 32 bytes, its central header 47 and the end record
// 22, which makes 101.
inline Built_Zip build_zip(const std::vector<Build_Entry>& entries, std::string_view archive_comment = {}) {
    Built_Zip z;
    std::string& b = z.bytes;
    std::vector<std::string> stored;
    for (const Build_Entry& e : entries) {
        std::string data = e.deflate ? raw_deflate(e.data) : e.data;
        z.local_at.push_back(b.size());
        // Fields that are not set stay 0, among them the flags at offset 6, so no data descriptor
        // is announced and the CRC and sizes in this header count.
        std::string h(30, '\0');
        put32(h, 0, qio::ZIP_LOCAL_SIGNATURE);
        put16(h, 4, 20);
        put16(h, 8, e.deflate ? 8 : 0);
        put16(h, 10, e.time);
        put16(h, 12, e.date);
        // The CRC covers the uncompressed bytes even for a deflated entry. Offset 18 takes the
        // compressed size and 22 the original one; they are equal for a stored entry.
        put32(h, 14, crc_of(e.data));
        put32(h, 18, static_cast<u32>(data.size()));
        put32(h, 22, static_cast<u32>(e.data.size()));
        put16(h, 26, static_cast<u16>(e.name.size()));
        put16(h, 28, static_cast<u16>(e.extra.size()));
        b += h + e.name + e.extra + data;
        stored.push_back(std::move(data));
    }
    u64 directory_at = b.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const Build_Entry& e = entries[i];
        z.central_at.push_back(b.size());
        // From the needed version to the extra length, a field sits two bytes later than in the
        // local header: the CRC moves from 14 to 16. Tests that patch both copies depend on this.
        std::string h(46, '\0');
        put32(h, 0, qio::ZIP_CENTRAL_SIGNATURE);
        put16(h, 4, 20);
        put16(h, 6, 20);
        put16(h, 10, e.deflate ? 8 : 0);
        put16(h, 12, e.time);
        put16(h, 14, e.date);
        put32(h, 16, crc_of(e.data));
        put32(h, 20, static_cast<u32>(stored[i].size()));
        put32(h, 24, static_cast<u32>(e.data.size()));
        put16(h, 28, static_cast<u16>(e.name.size()));
        put16(h, 30, static_cast<u16>(e.extra.size()));
        put16(h, 32, static_cast<u16>(e.comment.size()));
        put32(h, 42, static_cast<u32>(z.local_at[i]));
        b += h + e.name + e.extra + e.comment;
    }
    z.end_at = b.size();
    std::string end(22, '\0');
    put32(end, 0, qio::ZIP_END_SIGNATURE);
    put16(end, 8, static_cast<u16>(entries.size()));
    put16(end, 10, static_cast<u16>(entries.size()));
    put32(end, 12, static_cast<u32>(z.end_at - directory_at));
    put32(end, 16, static_cast<u32>(directory_at));
    put16(end, 20, static_cast<u16>(archive_comment.size()));
    b += end;
    b += archive_comment;
    return z;
}

// ---- A host driver that fails writes on request ----------------------------------------------------

// The host driver with its write_at wrapped: the call numbered `fail_call` (counting from 1) fails,
// and every call fails once `budget` bytes have been written.
struct Flaky {
    u64 calls = 0;
    // The call counter is raised before it is compared, so 0 never matches and no single call
    // fails.
    u64 fail_call = 0;
    u64 budget = ~u64{0};
    u64 written = 0;

    // The state is static because the write_at lambda captures nothing and reaches it through this
    // function.
    static Flaky& state() {
        static Flaky f;
        return f;
    }
};

inline const qio::Mount_Operations& flaky_operations() {
    static const qio::Mount_Operations ops = [] {
        qio::Mount_Operations o = qio::sys_operations;
        o.name = "flaky";
        o.write_at = [](qio::Mount* m, qio::File* f, const void* src, u64 size, u64 offset) -> u64 {
            Flaky& s = Flaky::state();
            s.calls++;
            if (s.calls == s.fail_call) return 0;
            // A write can be cut short at the budget: with 10 allowed and 8 written, a call for 5
            // bytes writes 2 and the next one returns 0. A test must not set the budget below
            // written, or the unsigned difference wraps.
            u64 allowed = std::min(size, s.budget - s.written);
            if (allowed == 0) return 0;
            u64 n = qio::sys_operations.write_at(m, f, src, allowed, offset);
            s.written += n;
            return n;
        };
        return o;
    }();
    return ops;
}

// ---- The fixture -----------------------------------------------------------------------------------

constexpr u8 RW = File_Flag::READ | File_Flag::WRITE;
constexpr u8 RWC = File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE;

class Zip_Test : public Qio_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        Flaky::state() = Flaky{};
    }

    void TearDown() override {
        // A test that swapped the host mount for the flaky one gives it back first.
        if (real_sys) ctx->sys_mount = real_sys;
        Qio_Test::TearDown();
    }

    qio::Mount* real_sys = nullptr;

    // Makes temporary host files (backing files, rewritten archives) go through the flaky driver.
    void use_flaky_host() {
        qio::Mount* flaky = must_mount("flaky", &flaky_operations(), {});
        // The host mount is saved before the swap. A second call in one test would save the flaky
        // mount here instead, and TearDown would not bring the real one back.
        real_sys = ctx->sys_mount;
        ctx->sys_mount = flaky;
    }

    qio::Result<qio::Mount*> mount_zip(std::string_view source, u8 flags, std::string_view label = "zip") {
        return qio::mount(ctx, label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::zip_operations,
                          qio::Mount_Request::from_string(flags, source));
    }

    // The mount takes the stream over, also when mounting fails, so the caller does not close it.
    qio::Result<qio::Mount*> mount_zip_stream(qio::Stream* s, u8 flags, std::string_view label = "zip") {
        return qio::mount(ctx, label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::zip_operations,
                          qio::Mount_Request::from_pointer(flags, s));
    }

    // A failure is recorded but does not stop the test, so callers assert the returned pointer
    // before using it.
    qio::Mount* must_mount_zip(std::string_view source, u8 flags = RW, std::string_view label = "zip") {
        auto [m, ok] = mount_zip(source, flags, label);
        EXPECT_TRUE(ok) << source;
        return m;
    }

    void unmount(qio::Mount* m) {
        std::lock_guard guard(ctx->mount_mutex);
        EXPECT_TRUE(qio::unmount_unlocked(ctx, m));
    }

    qio::Zip_Mount* zip_of(qio::Mount* m) { return static_cast<qio::Zip_Mount*>(m->instance); }

    // Writes an entry through a stream on the mount; the result is the close's.
    bool write_entry(qio::Mount* m, std::string_view path, std::string_view bytes,
                     u8 flags = File_Flag::WRITE | File_Flag::CREATE) {
        auto [s, ok] = qio::stream_open_file_on(ctx, m, path, flags);
        if (!ok) return false;
        bool written = qio::stream_write_full(s, bytes.data(), bytes.size());
        bool closed = qio::stream_close(s);
        return written && closed;
    }

    // Nothing is returned when the entry does not open or its read fails; an empty entry gives an
    // empty string, so the two stay apart.
    std::optional<std::string> read_entry(qio::Mount* m, std::string_view path) {
        auto [s, ok] = qio::stream_open_file_on(ctx, m, path, File_Flag::READ);
        if (!ok) return std::nullopt;
        auto [bytes, read] = qio::stream_read_all(s, core::heap_allocator());
        std::optional<std::string> out;
        if (read) out = as_string(bytes);
        core::mem_free(bytes.data(), core::heap_allocator());
        qio::stream_close(s);
        return out;
    }

    // Names of a folder's listing, sorted, folders with a trailing "/".
    std::vector<std::string> listing(qio::Mount* m, std::string_view path) {
        // The driver's operation is called directly and not through a stream, so the mount's lock
        // is held around it.
        std::lock_guard guard(m->lock);
        auto [ents, ok] = m->operations->list(m, path);
        std::vector<std::string> names;
        // The marker name sets a failed listing apart from an empty folder, which gives an empty
        // vector.
        if (!ok) return {"<failed>"};
        for (auto& e : ents) names.push_back(e.name + (e.kind == qio::Ent_Kind::DIRECTORY ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The host archive checked by the strict reader: every entry's name and content.
    std::vector<std::pair<std::string, std::string>> strict_read(const std::string& host_path) {
        std::string bytes = read_host_file(host_path);
        auto contents =
            test_support::read_zip(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(contents.ok) << contents.error;
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& f : contents.files) out.emplace_back(f.name, std::string(f.contents.begin(), f.contents.end()));
        return out;
    }

    // Files named qam_*.tmp in a host folder.
    static std::vector<std::string> temp_files(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(folder)) {
            std::string n = e.path().filename().string();
            if (n.starts_with("qam_") && n.ends_with(".tmp")) out.push_back(n);
        }
        return out;
    }
};

}  // namespace zip_test
