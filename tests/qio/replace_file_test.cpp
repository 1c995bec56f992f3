// Replacing a file through a temporary file beside it: durability, the temporary file's name, the
// replaced file's permissions, files the user may not write, and the reason of each failure.
#include "qio/replace_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>

#include "qio_fixture.h"

// The host calls of a replacement, stood in for: synchronisations and renames are recorded with the
// paths they concern and passed on to the C library, unless the test told a call to fail with an error
// of the storage (or, in a child process, to end the process as a crash would).
namespace {

struct Host_Call {
    std::string name;  // "fsync", "fdatasync" or "renameat"
    std::string path;  // the file or folder synchronised; for a rename "<old> -> <new>"
};

enum class Fault { None, File_Sync, Folder_Sync, File_Write, Kill_At_File_Sync, Pause_At_File_Sync };

struct Host_Calls {
    std::mutex mutex;
    bool recording = false;
    std::vector<Host_Call> calls;
    std::string folder;  // the folder the fault concerns: its own files, or itself for Folder_Sync
    Fault fault = Fault::None;
    int error = 0;
    // Pause_At_File_Sync: a byte goes to `paused` when the synchronisation is reached, and it goes on once
    // `resume` has given one.
    int paused = -1;
    int resume = -1;
    // The permission bits of the first file in `folder` written to while recording.
    mode_t mode_at_first_write = 0;
    bool written = false;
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

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

template <typename Proc>
Proc next_definition(const char* name) {
    return reinterpret_cast<Proc>(::dlsym(RTLD_NEXT, name));
}

// -1 with errno set when the synchronisation of `fd` is to fail; 0 when it is to be passed on.
int record_sync(const char* name, int fd) {
    Host_Calls& h = host_calls();
    std::unique_lock guard(h.mutex);
    if (!h.recording) return 0;
    std::string path = path_of_descriptor(fd);
    h.calls.push_back({name, path});
    const bool in_folder = folder_of(path) == h.folder;
    if (in_folder && h.fault == Fault::Kill_At_File_Sync) ::raise(SIGKILL);
    if (in_folder && h.fault == Fault::Pause_At_File_Sync) {
        const int paused = h.paused, resume = h.resume;
        guard.unlock();  // the pipe's write passes through the recording too
        char byte = 0;
        if (::write(paused, &byte, 1) != 1 || ::read(resume, &byte, 1) != 1) ::_exit(101);
        return 0;
    }
    if ((in_folder && h.fault == Fault::File_Sync) || (path == h.folder && h.fault == Fault::Folder_Sync)) {
        errno = h.error;
        return -1;
    }
    return 0;
}

// True (errno set) when the write to `fd` is to fail.
bool write_fails(int fd) {
    Host_Calls& h = host_calls();
    std::lock_guard guard(h.mutex);
    if (!h.recording || h.folder.empty()) return false;
    if (folder_of(path_of_descriptor(fd)) != h.folder) return false;
    if (!h.written) {
        struct stat st {};
        ::fstat(fd, &st);
        h.mode_at_first_write = st.st_mode & 07777;
        h.written = true;
    }
    if (h.fault != Fault::File_Write) return false;
    errno = h.error;
    return true;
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

extern "C" ssize_t write(int fd, const void* bytes, size_t n) {
    static auto real = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    if (write_fails(fd)) return -1;
    return real(fd, bytes, n);
}

extern "C" int renameat(int old_folder, const char* old_name, int new_folder, const char* new_name) noexcept {
    {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        if (h.recording) {
            h.calls.push_back({"renameat", path_of_descriptor(old_folder) + "/" + old_name + " -> " +
                                               path_of_descriptor(new_folder) + "/" + new_name});
        }
    }
    static auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return real(old_folder, old_name, new_folder, new_name);
}

namespace {

using namespace qio_test;
namespace fs = std::filesystem;

// Records the host calls for the lifetime of the object, with `fault` injected into the calls on
// `folder` (its files, or itself).
struct Recording {
    explicit Recording(std::string folder = {}, Fault fault = Fault::None, int error = 0) {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        h.calls.clear();
        h.folder = std::move(folder);
        h.fault = fault;
        h.error = error;
        h.written = false;
        h.mode_at_first_write = 0;
        h.recording = true;
    }
    ~Recording() {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        h.recording = false;
        h.folder.clear();
        h.fault = Fault::None;
    }
    std::vector<Host_Call> calls() {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        return h.calls;
    }
    // The mode of the temporary file when its first bytes went in; nothing when none was written.
    std::optional<mode_t> mode_at_first_write() {
        Host_Calls& h = host_calls();
        std::lock_guard guard(h.mutex);
        return h.written ? std::optional<mode_t>(h.mode_at_first_write) : std::nullopt;
    }
};

std::string describe(const std::vector<Host_Call>& calls) {
    std::string text;
    for (const Host_Call& c : calls) text += c.name + "(" + c.path + ")\n";
    return text;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `body` in a child process whose permissions the system checks: as the user and group 65534 when
// the test runs as root, else as the test's own user. Returns what the body returned, or a note of how
// the child failed.
std::string in_unprivileged_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        const std::string answer = body();
        const bool sent = ::write(pipe_fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char chunk[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<usize>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(status);
    return answer;
}

class Replace_File : public Qio_Test {};

// A host file replaced through "sys" and through a folder mount leaves no other file in the folder,
// and the identity the replacement reports is the file's own afterwards.
TEST_F(Replace_File, Replaces_Host_Files_And_Reports_The_Written_File) {
    must_mount("box", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    const std::string path = tmp + "/config.ini";
    EXPECT_FALSE(qio::file_identity("sys://" + path).has_value());

    std::optional<qio::File_Identity> previous;
    for (const char* text : {"first\n", "second, longer\n", ""}) {
        SCOPED_TRACE(text);
        for (const std::string& name : {"sys://" + path, std::string("box://config.ini")}) {
            const qio::Replace_Result r = qio::replace_file(name, as_bytes(text));
            ASSERT_TRUE(r.ok) << r.describe();
            EXPECT_EQ(r.step, qio::Replace_Step::None);
            EXPECT_EQ(r.describe(), "");
            EXPECT_EQ(read_host_file(path), text);
            EXPECT_EQ(names_in(tmp), std::vector<std::string>{"config.ini"});

            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(r.written.inode, st.st_ino);
            EXPECT_EQ(r.written.size, static_cast<i64>(std::string_view(text).size()));
            EXPECT_EQ(qio::file_identity(name), r.written);
            EXPECT_EQ(qio::file_identity(path), r.written);
            if (previous) { EXPECT_NE(*previous, r.written) << "each replacement puts a new file in place"; }
            previous = r.written;
        }
    }
    EXPECT_TRUE(qio::replace_entire_file(path, as_bytes("bool form")));
    EXPECT_EQ(read_host_file(path), "bool form");

    // Files that are not host files have no identity.
    const qio::Replace_Result in_memory = qio::replace_file("mem://config.ini", as_bytes("x"));
    ASSERT_TRUE(in_memory.ok);
    EXPECT_EQ(in_memory.written, qio::File_Identity{});
    EXPECT_FALSE(qio::file_identity("mem://config.ini").has_value());
    EXPECT_FALSE(qio::file_identity("nomount://config.ini").has_value());
}

// Each way a replacement fails on the host comes back with its step and the system's reason, and the
// old file (or folder) stays as it was with no temporary file left beside it.
TEST_F(Replace_File, A_Failure_Names_Its_Step_And_Reason_And_Leaves_The_Old_File) {
    const std::string file = tmp + "/config.ini";
    const std::string folder = tmp + "/scenes";  // a non-empty folder where the file should be
    fs::create_directories(folder + "/inside");
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        int error;
        qio::Replace_Step step;
        int reported;
        std::string text;
    };
    const Case cases[] = {
        {"missing folder", "sys://" + tmp + "/missing/config.ini", Fault::None, 0, qio::Replace_Step::Resolve, ENOENT,
         "resolving the path failed: the folder no longer exists"},
        {"unknown mount", "nomount://config.ini", Fault::None, 0, qio::Replace_Step::Resolve, 0,
         "resolving the path failed"},
        {"name too long", "sys://" + tmp + "/" + std::string(NAME_MAX + 1, 'n'), Fault::None, 0,
         qio::Replace_Step::Resolve, ENAMETOOLONG, "resolving the path failed: name too long"},
        {"disk full while writing", "sys://" + file, Fault::File_Write, ENOSPC, qio::Replace_Step::Write, ENOSPC,
         "writing the temporary file failed: no space left on the device"},
        {"quota while writing", "sys://" + file, Fault::File_Write, EDQUOT, qio::Replace_Step::Write, EDQUOT,
         "writing the temporary file failed: no space left on the device"},
        {"a folder in the way", "sys://" + folder, Fault::None, 0, qio::Replace_Step::Rename, EISDIR,
         "renaming the temporary file over the file failed: " + std::string(std::strerror(EISDIR))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_host_file(file, "old bytes");
        Recording recording(tmp, c.fault, c.error);
        const qio::Replace_Result r = qio::replace_file(c.path, as_bytes("new bytes"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.error, c.reported);
        EXPECT_EQ(r.describe(), c.text);
        EXPECT_FALSE(qio::replace_entire_file(c.path, as_bytes("new bytes")));
        EXPECT_EQ(read_host_file(file), "old bytes");
        EXPECT_EQ(names_in(tmp), (std::vector<std::string>{"config.ini", "scenes"}));
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"inside"});
    }
}

// Through links: the file at the end of a chain is replaced and every link stays; what is not a regular
// file (a FIFO, a folder, behind a link or not) and a chain that does not end are not replaced at all.
TEST_F(Replace_File, Through_Links_The_File_They_Lead_To_Is_Replaced_And_Nothing_Else) {
    must_mount("box", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    const std::string name = tmp + "/config.ini", kept = tmp + "/kept", file = kept + "/file";
    // A chain of `count` links from the name, each to the next, the last to `end`.
    auto chain = [&](int count, const std::string& end) {
        for (int k = 0; k < count; ++k) {
            const std::string from = k == 0 ? name : fmt::format("{}/link{}", tmp, k);
            const std::string to = k + 1 == count ? end : fmt::format("link{}", k + 1);
            if (::symlink(to.c_str(), from.c_str()) != 0) return false;
        }
        return true;
    };
    const std::string loop = "resolving the path failed: " + std::string(std::strerror(ELOOP));
    const struct Case {
        const char* name;
        std::function<bool()> make;
        std::string failure;  // empty: the file gets the bytes
        std::string fifo;     // a FIFO that has to stay one
    } cases[] = {
        {"a chain of the most links followed", [&] { return chain(qio::MAX_FOLLOWED_LINKS, "kept/file"); }, "", ""},
        {"one link more", [&] { return chain(qio::MAX_FOLLOWED_LINKS + 1, "kept/file"); }, loop, ""},
        {"a loop", [&] { return chain(2, "config.ini"); }, loop, ""},
        {"a FIFO", [&] { return ::mkfifo(name.c_str(), 0644) == 0; }, "not a regular file", name},
        {"a link to a FIFO",
         [&] { return fs::remove(file) && ::mkfifo(file.c_str(), 0644) == 0 && chain(1, "kept/file"); },
         "not a regular file", file},
        {"a link to a folder", [&] { return chain(1, "kept"); }, "not a regular file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp);
        fs::create_directories(kept);
        write_host_file(file, "old bytes");
        ASSERT_TRUE(c.make()) << std::strerror(errno);
        std::vector<std::pair<std::string, std::string>> links;
        for (const std::string& entry : names_in(tmp))
            if (fs::is_symlink(tmp + "/" + entry)) links.emplace_back(entry, fs::read_symlink(tmp + "/" + entry).string());
        const std::vector<std::string> names = names_in(tmp), in_kept = names_in(kept);
        for (const std::string& path : {std::string("box://config.ini"), "sys://" + name}) {
            SCOPED_TRACE(path);
            const qio::Replace_Result r = qio::replace_file_through_links(path, as_bytes("new bytes"));
            EXPECT_EQ(r.ok, c.failure.empty());
            EXPECT_EQ(r.describe(), c.failure);
            EXPECT_EQ(names_in(tmp), names);
            EXPECT_EQ(names_in(kept), in_kept) << "a temporary file was left";
            for (const auto& [entry, target] : links) EXPECT_EQ(fs::read_symlink(tmp + "/" + entry).string(), target);
            // (A FIFO is never opened here: an open for writing would wait for a reader.)
            if (c.fifo == file) continue;
            EXPECT_EQ(read_host_file(file), c.failure.empty() ? "new bytes" : "old bytes");
            write_host_file(file, "old bytes");
        }
        struct stat st {};
        if (!c.fifo.empty()) {
            ASSERT_EQ(::lstat(c.fifo.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
    // Without a link the name is replaced as `replace_file` replaces it.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    EXPECT_TRUE(qio::replace_file_through_links("box://config.ini", as_bytes("new bytes")).ok);
    EXPECT_EQ(read_host_file(name), "new bytes");
    EXPECT_FALSE(fs::is_symlink(name));
}

TEST_F(Replace_File, A_Failed_Write_On_A_Driver_Reports_The_Step) {
    Fake_Disk disk;
    disk.write_budget = 3;
    mount_fake(&disk);
    const qio::Replace_Result r = qio::replace_file("fake://config.ini", as_bytes("more than three"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.step, qio::Replace_Step::Write);
    EXPECT_EQ(r.describe(), "writing the temporary file failed");  // the driver gives no reason
    EXPECT_EQ(disk.open_count, 0);
}

TEST_F(Replace_File, Drivers_That_Do_Not_Rename_Over_A_File) {
    ASSERT_TRUE(qio::write_entire_file("mem://config.ini", as_bytes("old")));
    EXPECT_TRUE(qio::replace_entire_file("mem://config.ini", as_bytes("new bytes")));
    EXPECT_EQ(read_text("mem://config.ini"), "new bytes");
    auto [ents, ok] = qio::list_directory("mem://");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 1u) << "the temporary file is gone";
    EXPECT_EQ(ents[0].name, "config.ini");
}

// A replaced file keeps its mode and its group; its bytes are private until the end, whatever the
// umask; a new file gets 0666 less the umask.
TEST_F(Replace_File, The_File_Keeps_Its_Permissions_And_A_New_One_Follows_The_Umask) {
    const std::string path = tmp + "/scene.relvyn";
    const bool root = ::geteuid() == 0;
    const mode_t saved_umask = ::umask(0);
    for (mode_t mode : {0600, 0640, 0604, 0751, 04750, 0444}) {
        // Only a superuser may write a file of mode 0444; anyone else is refused (tested below).
        if (mode == 0444 && !root) continue;
        SCOPED_TRACE(mode);
        write_host_file(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        Recording recording(tmp);
        const qio::Replace_Result r = qio::replace_file(path, as_bytes("new bytes"));
        ASSERT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(read_host_file(path), "new bytes");
        EXPECT_EQ(mode_of(path), mode);
        EXPECT_EQ(recording.mode_at_first_write(), std::optional<mode_t>(0600));
    }

    // The group, where the user may give it: a superuser may give any.
    if (root) {
        write_host_file(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(::chown(path.c_str(), 0, 65534), 0);
        ASSERT_TRUE(qio::replace_entire_file(path, as_bytes("new")));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    for (mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        fs::remove(path);
        ::umask(mask);
        ASSERT_TRUE(qio::replace_entire_file(path, as_bytes("new")));
        EXPECT_EQ(mode_of(path), 0666 & ~mask);
    }
    ::umask(saved_umask);
}

// As a user whose permissions count: a file the user may not write is not replaced even in a folder
// the user may write, a new file beside it is (Save As), and a folder the user may not write refuses
// the temporary file.
TEST_F(Replace_File, A_File_Its_User_May_Not_Write_Is_Not_Replaced) {
    ASSERT_EQ(::chmod(tmp.c_str(), 0755), 0);
    const std::string shared = tmp + "/shared";
    const std::string closed = tmp + "/closed";
    fs::create_directories(shared);
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    const std::string locked = shared + "/locked.relvyn";
    write_host_file(locked, "old bytes");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);

    const std::string answer = in_unprivileged_child([&] {
        std::string out;
        for (const std::string& path : {locked, shared + "/copy.relvyn", closed + "/new.relvyn"}) {
            const qio::Replace_Result r = qio::replace_file(path, as_bytes("new bytes"));
            out += fmt::format("{} {} {}\n", r.ok, static_cast<int>(r.step), r.describe());
        }
        return out;
    });
    EXPECT_EQ(answer, fmt::format("false {} the file is read-only\n"
                                  "true 0 \n"
                                  "false {} creating the temporary file failed: permission denied\n",
                                  static_cast<int>(qio::Replace_Step::Read_Only),
                                  static_cast<int>(qio::Replace_Step::Create)));
    EXPECT_EQ(read_host_file(locked), "old bytes");
    EXPECT_EQ(mode_of(locked), 0444u);
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"copy.relvyn", "locked.relvyn"}));
    EXPECT_EQ(read_host_file(shared + "/copy.relvyn"), "new bytes");
    EXPECT_TRUE(names_in(closed).empty());
}

// The temporary file's name fits wherever the file's own does: a name of the longest length a folder
// takes, and a path of the longest length the system takes.
TEST_F(Replace_File, The_Longest_Names_And_Paths_Are_Replaced) {
    const std::string long_name = tmp + "/" + std::string(NAME_MAX - 7, 'n') + ".relvyn";
    const std::string file_name = "/x.relvyn";
    const usize deep_size = PATH_MAX - 1 - file_name.size();
    std::string deep = tmp;
    // Folders of 200 bytes, the last one taking what is left (2 to 202 bytes with its "/").
    while (deep_size - deep.size() > 202) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(deep_size - deep.size() - 1, 'd');
    fs::create_directories(deep);
    const std::string long_path = deep + file_name;
    ASSERT_EQ(long_path.size(), usize{PATH_MAX - 1});

    for (const std::string& path : {long_name, long_path}) {
        SCOPED_TRACE(path.size());
        for (const char* text : {"first", "second"}) {
            const qio::Replace_Result r = qio::replace_file(path, as_bytes(text));
            ASSERT_TRUE(r.ok) << r.describe();
            EXPECT_EQ(read_host_file(path), text);
            // The long name's folder holds the deep path's first folder as well.
            EXPECT_EQ(names_in(folder_of(path)).size(), path == long_name ? 2u : 1u);
        }
    }
}

// Two processes replacing one file at the same moment: every replacement succeeds and the file holds the
// whole bytes of one of them, never a mixture; no temporary file is left.
TEST_F(Replace_File, Two_Processes_Replacing_One_File_At_Once_Leave_It_Whole) {
    const std::string path = tmp + "/scene.relvyn";
    write_host_file(path, "old");
    const std::string bytes[2] = {std::string(64 * 1024, 'a'), std::string(48 * 1024, 'b')};
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        if (children[k] == 0) {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) ::_exit(100);  // both start when the pipe closes
            int failures = 0;
            for (int round = 0; round < 40; ++round) failures += !qio::replace_entire_file(path, as_bytes(bytes[k]));
            ::_exit(std::min(failures, 99));
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "replacements that failed";
    }
    const std::string now = read_host_file(path);
    EXPECT_TRUE(now == bytes[0] || now == bytes[1]) << now.size() << " bytes";
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{"scene.relvyn"});
}

// Ends a child process's replacement of `path` at its synchronisation, as a crash would.
void kill_a_replacement(const std::string& folder, const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        Recording recording(folder, Fault::Kill_At_File_Sync);
        qio::replace_entire_file(path, as_bytes("lost"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// Replacements killed before their rename leave their temporary files and the old file; the next
// replacement of that file removes them, and leaves those of other files and the one of a replacement
// that another process is still writing.
TEST_F(Replace_File, The_Next_Replacement_Removes_The_Temporary_Files_Killed_Ones_Left) {
    const std::string path = tmp + "/a landscape of many hills.relvyn";
    // Its name starts as the file's does: its temporary files begin with the same bytes.
    const std::string other = tmp + "/a landscape of many hills.relvyn.bak";
    const std::string short_path = tmp + "/s.ini";
    for (const std::string* p : {&path, &other, &short_path}) write_host_file(*p, "old");
    kill_a_replacement(tmp, other);
    kill_a_replacement(tmp, short_path);
    const std::vector<std::string> others_left = names_in(tmp);
    ASSERT_EQ(others_left.size(), 5u);

    // Another process's replacement of the file, paused inside its synchronisation.
    int paused[2], resume[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        Recording recording(tmp, Fault::Pause_At_File_Sync);
        host_calls().paused = paused[1];
        host_calls().resume = resume[0];
        ::_exit(qio::replace_entire_file(path, as_bytes("written last")) ? 0 : 1);
    }
    struct Reaper {  // a failed assertion does not leave the paused child behind
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reaper{writer};
    char byte = 0;
    ASSERT_EQ(::read(paused[0], &byte, 1), 1);
    const std::vector<std::string> with_writer = names_in(tmp);
    ASSERT_EQ(with_writer.size(), 6u);

    // Two replacements of the file killed; the second removed the first one's temporary file.
    for (int k = 0; k < 2; ++k) kill_a_replacement(tmp, path);
    EXPECT_EQ(read_host_file(path), "old");
    const std::vector<std::string> left = names_in(tmp);
    ASSERT_EQ(left.size(), 7u);
    for (usize k = 0; k < 4; ++k) {
        const std::string& leftover = left[k];  // "." sorts first
        EXPECT_TRUE(leftover.ends_with(".tmp")) << leftover;
        EXPECT_LE(leftover.size(), 1 + 16 + 1 + 8 + 1 + 12 + 4u) << leftover;
    }
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.starts_with(".a landscape of "); }), 3);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.starts_with(".s.ini."); }), 1);

    for (const char* text : {"saved", "saved again"}) {
        ASSERT_TRUE(qio::replace_entire_file(path, as_bytes(text)));
        EXPECT_EQ(read_host_file(path), text);
    }
    EXPECT_EQ(names_in(tmp), with_writer);

    ASSERT_EQ(::write(resume[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_host_file(path), "written last");
    EXPECT_EQ(names_in(tmp), others_left);
    for (int fd : {paused[0], paused[1], resume[0], resume[1]}) ::close(fd);

    // Each of the other files' own replacement removes its leftover.
    ASSERT_TRUE(qio::replace_entire_file(other, as_bytes("new")));
    ASSERT_TRUE(qio::replace_entire_file("sys://" + short_path, as_bytes("new")));
    EXPECT_EQ(names_in(tmp), (std::vector<std::string>{"a landscape of many hills.relvyn",
                                                       "a landscape of many hills.relvyn.bak", "s.ini"}));
}

// A host file replaced through "sys" and through a folder mount: the temporary file reaches the storage
// before it is renamed over the file, and the folder after the rename, so that neither the new bytes nor
// the new name can be lost to a crash once the replacement has answered true. A synchronisation that
// the storage refuses makes the replacement fail with its reason, the old file whole and no temporary
// file left; a folder that cannot be synchronised is logged and the replacement stands.
TEST_F(Replace_File, Host_Files_Reach_The_Storage_Before_The_Rename_And_The_Folder_After_It) {
    const std::string folder = std::filesystem::canonical(tmp).string();
    must_mount("box", &qio::path_operations, qio::Mount_Request::from_string(0, folder));
    const std::string file = folder + "/scene.relvyn";
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        int error;
        std::string reason;  // of a failed file synchronisation
    };
    const Case cases[] = {
        {"host mount", "sys://" + file, Fault::None, 0, ""},
        {"folder mount", "box://scene.relvyn", Fault::None, 0, ""},
        {"input/output error", "sys://" + file, Fault::File_Sync, EIO, std::strerror(EIO)},
        {"disk full", "box://scene.relvyn", Fault::File_Sync, ENOSPC, "no space left on the device"},
        {"quota", "sys://" + file, Fault::File_Sync, EDQUOT, "no space left on the device"},
        {"folder refuses", "box://scene.relvyn", Fault::Folder_Sync, EINVAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_host_file(file, "old bytes");
        captured_logs().clear();
        Recording recording(folder, c.fault, c.error);
        const qio::Replace_Result r = qio::replace_file(c.path, as_bytes("new bytes, longer than the old"));
        const std::vector<Host_Call> calls = recording.calls();

        EXPECT_EQ(names_in(folder), std::vector<std::string>{"scene.relvyn"});
        ASSERT_FALSE(calls.empty());
        const std::string temp = calls[0].path;
        EXPECT_EQ(calls[0].name, "fsync");
        EXPECT_EQ(folder_of(temp), folder);
        EXPECT_NE(temp, file);
        if (c.fault == Fault::File_Sync) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.step, qio::Replace_Step::Sync);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(r.describe(), "synchronising the temporary file failed: " + c.reason);
            EXPECT_EQ(read_host_file(file), "old bytes");
            // Nothing was renamed once the bytes had not reached the storage.
            EXPECT_EQ(calls.size(), 1u) << describe(calls);
            continue;
        }
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(read_host_file(file), "new bytes, longer than the old");
        ASSERT_EQ(calls.size(), 3u) << describe(calls);
        EXPECT_EQ(calls[1].name, "renameat");
        EXPECT_EQ(calls[1].path, temp + " -> " + file);
        EXPECT_EQ(calls[2].name, "fsync");
        EXPECT_EQ(calls[2].path, folder);
        bool logged = false;
        for (const Log_Line& line : captured_logs()) logged |= line.text.find(folder) != std::string::npos;
        EXPECT_EQ(logged, c.fault == Fault::Folder_Sync);
    }
}

}  // namespace
