// Files read unasked: every kind of file a name may stand for, on the host mount and through a folder
// mount, is looked at without waiting; only a regular file is read, within the reader's bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "qio_fixture.h"
#include "support/allocation_peak.h"
#include "support/odd_files.h"

namespace {

using namespace qio_test;

class Qio_Regular_File : public Qio_Test {};

// Each kind by its host path and by its path on a folder mount over the same folder: what the bounded
// read gives (refusal, reason, bytes), what the open gives (a stream of the file's size or none), never
// waiting on a FIFO, and no memory taken for a file it does not read.
TEST_F(Qio_Regular_File, EveryKindIsLookedAtFirstAndOnlyARegularFileIsReadWithinTheBound) {
    qio::Mount* folder = must_mount("app", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    ASSERT_NE(folder, nullptr);
    constexpr u64 BOUND = u64(4) << 20;
    using test_support::Odd_Kind;
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, std::string* fifo)> make;
        qio::Refusal refusal;
        std::string reason;
        std::string bytes;
    };
    auto odd = [](Odd_Kind kind) {
        return [kind](const std::string& p, std::string* fifo) { return test_support::make_odd_file(kind, p, fifo); };
    };
    auto text = [](std::string content) {
        return [content](const std::string& p, std::string*) {
            write_host_file(p, content);
            return true;
        };
    };
    const std::string missing_reason = std::strerror(ENOENT);
    const std::vector<Case> cases = {
        {"regular file", text("abc"), qio::Refusal::None, "", "abc"},
        {"empty file", text(""), qio::Refusal::None, "", ""},
        {"link to a regular file",
         [&](const std::string& p, std::string*) {
             write_host_file(p + ".target", "linked");
             return symlink((p + ".target").c_str(), p.c_str()) == 0;
         },
         qio::Refusal::None, "", "linked"},
        {"FIFO", odd(Odd_Kind::Fifo), qio::Refusal::Not_Regular, "not a regular file", ""},
        {"link to a FIFO", odd(Odd_Kind::Link_To_Fifo), qio::Refusal::Not_Regular, "not a regular file", ""},
        {"socket", odd(Odd_Kind::Socket), qio::Refusal::Not_Regular, "not a regular file", ""},
        {"folder", [](const std::string& p, std::string*) { return mkdir(p.c_str(), 0755) == 0; },
         qio::Refusal::Not_Regular, "not a regular file", ""},
        {"10 GiB sparse file", odd(Odd_Kind::Sparse_10_GiB), qio::Refusal::Too_Large, "larger than 4 MiB", ""},
        {"missing file", [](const std::string&, std::string*) { return true; }, qio::Refusal::Missing, missing_reason, ""},
        {"dangling link", [&](const std::string& p, std::string*) { return symlink((p + ".gone").c_str(), p.c_str()) == 0; },
         qio::Refusal::Missing, missing_reason, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        const std::string host = tmp + "/" + name;
        std::string fifo;
        ASSERT_TRUE(c.make(host, &fifo)) << c.name << ": " << std::strerror(errno);
        for (const std::string& path : {host, "app://" + name}) {
            SCOPED_TRACE(std::string(c.name) + " as " + path);
            test_support::Fifo_Release release({fifo}, 20);
            u64 peak = 0;
            qio::Regular_Read read;
            {
                test_support::Allocation_Peak measure;
                read = qio::read_regular_file(ctx, path, BOUND, core::heap_allocator());
                peak = measure.peak();
            }
            qio::Regular_File open = qio::open_regular_file(ctx, path);
            EXPECT_FALSE(release.stop()) << "the look waited on the file";
            EXPECT_EQ(read.ok, c.refusal == qio::Refusal::None);
            EXPECT_EQ(read.refusal, c.refusal);
            EXPECT_EQ(read.reason, c.reason);
            EXPECT_EQ(as_string(read.bytes), c.bytes);
            core::mem_free(read.bytes.data(), core::heap_allocator());
            // Nothing of a file that is refused is held; a read file costs its size and little more.
            EXPECT_LT(peak, u64(1) << 20);
            // The open refuses by kind only: the large file opens, with its size.
            const bool opens = c.refusal == qio::Refusal::None || c.refusal == qio::Refusal::Too_Large;
            EXPECT_EQ(open.stream != nullptr, opens);
            if (opens) {
                EXPECT_EQ(open.size, c.refusal == qio::Refusal::Too_Large ? u64(10) << 30 : c.bytes.size());
                EXPECT_TRUE(open.reason.empty());
                qio::stream_close(open.stream);
            } else {
                EXPECT_EQ(open.refusal, c.refusal);
                EXPECT_EQ(open.reason, c.reason);
            }
        }
    }

    // Mounts of other kinds: the memory mount's files are read, its folders are not files; a device, and
    // a path that names no mount.
    qio::make_directory("mem://folder");
    ASSERT_TRUE(qio::write_entire_file("mem://notes", as_bytes("in memory")));
    const struct {
        const char* path;
        qio::Refusal refusal;
        std::string bytes;
    } others[] = {
        {"mem://notes", qio::Refusal::None, "in memory"},
        {"mem://folder", qio::Refusal::Not_Regular, ""},
        {"mem://nothing", qio::Refusal::Missing, ""},
        {"dev://null", qio::Refusal::Not_Regular, ""},
        {"nomount://file", qio::Refusal::Missing, ""},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.path);
        qio::Regular_Read read = qio::read_regular_file(ctx, o.path, BOUND, core::heap_allocator());
        EXPECT_EQ(read.refusal, o.refusal);
        EXPECT_EQ(as_string(read.bytes), o.bytes);
        core::mem_free(read.bytes.data(), core::heap_allocator());
    }
    // A bound below the file's size refuses it before anything is read.
    qio::Regular_Read small = qio::read_regular_file(ctx, "mem://notes", 4, core::heap_allocator());
    EXPECT_EQ(small.refusal, qio::Refusal::Too_Large);
    EXPECT_EQ(small.reason, "larger than 4 bytes");
}

}  // namespace
