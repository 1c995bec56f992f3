// Replacing a file through a temporary file beside it.
#include "qio/replace_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "qio_fixture.h"

// The host calls that make a replacement durable, stood in for: each call is recorded with the path it
// concerns and passed on to the C library, unless the test told it to fail with an error of the storage.
namespace {

struct Host_Call {
    std::string name;  // "fsync", "fdatasync" or "rename"
    std::string path;  // the file or folder synchronised; for a rename "<old> -> <new>"
};

struct Host_Calls {
    std::mutex mutex;
    bool recording = false;
    std::vector<Host_Call> calls;
    std::string fail_sync_of;  // a path whose synchronisation fails
    int fail_errno = 0;
};

Host_Calls& host_calls() {
    static Host_Calls calls;
    return calls;
}

std::string path_of_descriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<usize>(n)) : std::string();
}

template <typename Proc>
Proc next_definition(const char* name) {
    return reinterpret_cast<Proc>(::dlsym(RTLD_NEXT, name));
}

// -1 with errno set when the synchronisation of `fd` is to fail; 0 when it is to be passed on.
int record_sync(const char* name, int fd) {
    Host_Calls& h = host_calls();
    std::lock_guard guard(h.mutex);
    if (!h.recording) return 0;
    std::string path = path_of_descriptor(fd);
    h.calls.push_back({name, path});
    if (!h.fail_sync_of.empty() && path == h.fail_sync_of) {
        errno = h.fail_errno;
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int fsync(int fd) {
    if (record_sync("fsync", fd) != 0) return -1;
    static auto real = next_definition<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    if (record_sync("fdatasync", fd) != 0) return -1;
    static auto real = next_definition<int (*)(int)>("fdatasync");
    return real(fd);
}

extern "C" int rename(const char* old_path, const char* new_path) noexcept {
    {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        if (h.recording) h.calls.push_back({"rename", std::string(old_path) + " -> " + new_path});
    }
    static auto real = next_definition<int (*)(const char*, const char*)>("rename");
    return real(old_path, new_path);
}

namespace {

using namespace qio_test;

class Replace_File : public Qio_Test {};

TEST_F(Replace_File, Replaces_Host_Files_And_Leaves_No_Temporary_File) {
    const std::string path = tmp + "/config.ini";
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("first\n")));
    EXPECT_EQ(read_host_file(path), "first\n");
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("second, longer\n")));
    EXPECT_EQ(read_host_file(path), "second, longer\n");
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("")));
    EXPECT_EQ(read_host_file(path), "");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(Replace_File, The_Old_File_Stays_When_The_Temporary_File_Cannot_Be_Written) {
    const std::string path = tmp + "/config.ini";
    write_host_file(path, "old\n");
    std::filesystem::create_directory(path + ".tmp");  // blocks the temporary file
    EXPECT_FALSE(qio::replace_entire_file("sys://" + path, as_bytes("new\n")));
    EXPECT_EQ(read_host_file(path), "old\n");

    EXPECT_FALSE(qio::replace_entire_file("sys://" + tmp + "/missing/config.ini", as_bytes("x")));
    EXPECT_FALSE(qio::replace_entire_file("nomount://config.ini", as_bytes("x")));
}

TEST_F(Replace_File, A_Failed_Write_Reports_False) {
    Fake_Disk disk;
    disk.write_budget = 3;
    mount_fake(&disk);
    EXPECT_FALSE(qio::replace_entire_file("fake://config.ini", as_bytes("more than three")));
    EXPECT_EQ(disk.open_count, 0);
}

TEST_F(Replace_File, Drivers_That_Do_Not_Rename_Over_A_File) {
    ASSERT_TRUE(qio::write_entire_file("mem://config.ini", as_bytes("old")));
    EXPECT_TRUE(qio::replace_entire_file("mem://config.ini", as_bytes("new bytes")));
    auto [bytes, ok] = qio::read_entire_file("mem://config.ini", core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "new bytes");
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_FALSE(qio::read_entire_file("mem://config.ini.tmp", core::heap_allocator()).ok);
}

// Records the host calls for the lifetime of the object; `fail` makes the synchronisation of one path
// fail with `error`.
struct Recording {
    explicit Recording(std::string fail = {}, int error = 0) {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        h.calls.clear();
        h.fail_sync_of = std::move(fail);
        h.fail_errno = error;
        h.recording = true;
    }
    ~Recording() {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        h.recording = false;
        h.fail_sync_of.clear();
    }
    std::vector<Host_Call> calls() {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        return h.calls;
    }
};

std::string describe(const std::vector<Host_Call>& calls) {
    std::string text;
    for (const Host_Call& c : calls) text += c.name + "(" + c.path + ")\n";
    return text;
}

// A host file replaced through "sys" and through a folder mount: the temporary file reaches the storage
// before it is renamed over the file, and the folder after the rename, so that neither the new bytes nor
// the new name can be lost to a crash once the replacement has answered true. A synchronisation that
// the storage refuses makes the replacement fail with the old file whole and no temporary file left; a
// folder that cannot be synchronised is logged and the replacement stands.
TEST_F(Replace_File, Host_Files_Reach_The_Storage_Before_The_Rename_And_The_Folder_After_It) {
    const std::string folder = std::filesystem::canonical(tmp).string();
    must_mount("box", &qio::path_operations, qio::Mount_Request::from_string(0, folder));
    const std::string file = folder + "/scene.relvyn";
    const std::string temp = file + ".tmp";
    enum class Fails { Nothing, File, Folder };
    struct Case {
        const char* name;
        std::string path;
        Fails fails;
        int error;
    };
    const Case cases[] = {
        {"host mount", "sys://" + file, Fails::Nothing, 0},
        {"folder mount", "box://scene.relvyn", Fails::Nothing, 0},
        {"input/output error", "sys://" + file, Fails::File, EIO},
        {"disk full", "box://scene.relvyn", Fails::File, ENOSPC},
        {"quota", "sys://" + file, Fails::File, EDQUOT},
        {"folder refuses", "box://scene.relvyn", Fails::Folder, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_host_file(file, "old bytes");
        captured_logs().clear();
        const std::string fail = c.fails == Fails::File ? temp : c.fails == Fails::Folder ? folder : std::string();
        Recording recording(fail, c.error);
        const bool replaced = qio::replace_entire_file(c.path, as_bytes("new bytes, longer than the old"));
        const std::vector<Host_Call> calls = recording.calls();

        EXPECT_FALSE(std::filesystem::exists(temp));
        if (c.fails == Fails::File) {
            EXPECT_FALSE(replaced);
            EXPECT_EQ(read_host_file(file), "old bytes");
            // Nothing was renamed once the bytes had not reached the storage.
            ASSERT_EQ(calls.size(), 1u) << describe(calls);
            EXPECT_EQ(calls[0].name, "fsync");
            EXPECT_EQ(calls[0].path, temp);
            continue;
        }
        EXPECT_TRUE(replaced);
        EXPECT_EQ(read_host_file(file), "new bytes, longer than the old");
        ASSERT_EQ(calls.size(), 3u) << describe(calls);
        EXPECT_EQ(calls[0].name, "fsync");
        EXPECT_EQ(calls[0].path, temp);
        EXPECT_EQ(calls[1].name, "rename");
        EXPECT_EQ(calls[1].path, temp + " -> " + file);
        EXPECT_EQ(calls[2].name, "fsync");
        EXPECT_EQ(calls[2].path, folder);
        bool logged = false;
        for (const Log_Line& line : captured_logs()) logged |= line.text.find(folder) != std::string::npos;
        EXPECT_EQ(logged, c.fails == Fails::Folder);
    }
}

}  // namespace
