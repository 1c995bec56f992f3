// Which recovery file belongs to which running copy: the slots' names, and the locks as other processes
// hold them, alive, killed, left behind stale, writing their file while another copy starts, and two
// copies starting at the same moment; lock files that are not regular files, as another user meets them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "other_user.h"
#include "relvyn/app/recovery_files.h"

namespace {

namespace fs = std::filesystem;
using namespace relvyn;

TEST(Recovery_Files, EachSlotHasOneNameAndOtherNamesNameNone) {
    EXPECT_EQ(recovery_file_name(0), "recovery.relvyn-recover");
    EXPECT_EQ(recovery_file_name(1), "recovery-2.relvyn-recover");
    EXPECT_EQ(recovery_file_name(RECOVERY_SLOT_COUNT - 1), "recovery-64.relvyn-recover");
    for (u32 slot = 0; slot < RECOVERY_SLOT_COUNT; ++slot) EXPECT_EQ(recovery_slot_of(recovery_file_name(slot)), slot);
    for (const char* other : {"recovery-1.relvyn-recover", "recovery-02.relvyn-recover", "recovery-65.relvyn-recover",
                              "recovery-.relvyn-recover", "recovery-2x.relvyn-recover", "recovery.relvyn-recover.lock",
                              "recovery-2.relvyn-recover.tmp", "xrecovery.relvyn-recover", "recovery.relvyn",
                              ".recovery.relvyn-recover", "recovery-1000.relvyn-recover"})
        EXPECT_FALSE(recovery_slot_of(other)) << other;
}

class Recovery_Folder : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "relvyn_recovery_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::string file(u32 slot) const { return recovery_file_path(folder, slot); }
    static void write(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

    static void release(const std::string& folder, Recovery_Claim& claim) {
        unlock_recovery_slot(folder, claim.own);
        for (Recovery_Slot& s : claim.left) unlock_recovery_slot(folder, s);
    }
};

// Another running copy of the program, in a process of its own: it takes a slot's lock and, when asked,
// writes its recovery file (once, or again and again through a temporary file and a rename, as saves
// do), then runs until it is told to end or is killed.
class Other_Copy {
public:
    enum class Writes { Nothing, Once, Again_And_Again };

    Other_Copy(const std::string& folder, u32 slot, Writes writes) {
        int ready[2], control[2];
        if (pipe(ready) != 0 || pipe(control) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(control[1]);
            Recovery_Slot held;
            const char taken = lock_recovery_slot(folder, slot, held) == Slot_Lock::Taken ? 'y' : 'n';
            const std::string path = recovery_file_path(folder, slot);
            if (writes != Writes::Nothing) std::ofstream(path, std::ios::binary) << "the other copy's work";
            [[maybe_unused]] ssize_t n = ::write(ready[1], &taken, 1);
            if (writes == Writes::Again_And_Again) {
                // Until the test ends it: a new temporary file renamed over the file, as fast as it goes.
                const std::string temporary = folder + "/.recovery.relvyn-recover.aBc123";
                for (int i = 0;; ++i) {
                    std::ofstream(temporary, std::ios::binary) << "the other copy's work " << i;
                    ::rename(temporary.c_str(), path.c_str());
                }
            }
            char c;
            n = ::read(control[0], &c, 1);  // until the test closes its end
            _exit(0);
        }
        close(ready[1]);
        close(control[0]);
        control_ = control[1];
        char taken = 'n';
        took_lock_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
        close(ready[0]);
    }
    ~Other_Copy() { kill(); }

    bool took_lock() const { return took_lock_; }
    // Ends as a killed process does: nothing of its own is cleaned up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(control_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool took_lock_ = false;
};

TEST_F(Recovery_Folder, ARunningCopysFileIsNeverLeftWorkAndAnEndedCopysAlwaysIs) {
    // A copy that runs holds slot 0 with its file: a start neither offers nor takes it.
    Other_Copy a(folder, 0, Other_Copy::Writes::Once);
    ASSERT_TRUE(a.took_lock());
    {
        Recovery_Claim claim = claim_recovery_slots(folder);
        EXPECT_TRUE(claim.left.empty());
        ASSERT_TRUE(claim.own.held());
        EXPECT_EQ(claim.own.slot, 1u);
        release(folder, claim);
    }
    // Killed: its file is left work, offered once, while the start that offers it holds its lock.
    a.kill();
    Recovery_Claim first = claim_recovery_slots(folder);
    ASSERT_EQ(first.left.size(), 1u);
    EXPECT_EQ(first.left[0].slot, 0u);
    EXPECT_EQ(first.own.slot, 1u);
    {
        Recovery_Claim second = claim_recovery_slots(folder);
        EXPECT_TRUE(second.left.empty());
        EXPECT_EQ(second.own.slot, 2u);
        release(folder, second);
    }
    release(folder, first);
    EXPECT_TRUE(fs::exists(file(0)));
    // The lock files went with the locks; the work stays for the next start.
    EXPECT_FALSE(fs::exists(file(0) + ".lock"));
    Recovery_Claim again = claim_recovery_slots(folder);
    ASSERT_EQ(again.left.size(), 1u);
    EXPECT_EQ(again.left[0].slot, 0u);
    release(folder, again);
}

TEST_F(Recovery_Folder, AStaleLockIsFreeAndSeveralLeftFilesComeNewestFirst) {
    // Lock files a killed copy left: nobody holds them.
    for (u32 slot : {0u, 1u, 2u}) write(file(slot) + ".lock", "");
    write(file(2), "older work");
    write(file(1), "newer work");
    fs::last_write_time(file(2), fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(file(1), fs::file_time_type::clock::now() - std::chrono::hours(1));
    // A running copy's file, newest of all, is not among them.
    Other_Copy running(folder, 3, Other_Copy::Writes::Once);
    ASSERT_TRUE(running.took_lock());

    Recovery_Claim claim = claim_recovery_slots(folder);
    ASSERT_EQ(claim.left.size(), 2u);
    EXPECT_EQ(claim.left[0].slot, 1u);
    EXPECT_EQ(claim.left[1].slot, 2u);
    // Slot 0's stale lock without a file is this start's own.
    EXPECT_TRUE(claim.own.held());
    EXPECT_EQ(claim.own.slot, 0u);
    release(folder, claim);
}

TEST_F(Recovery_Folder, AStartWhileAnotherCopyWritesItsFileNeverTakesOrOffersIt) {
    Other_Copy writer(folder, 0, Other_Copy::Writes::Again_And_Again);
    ASSERT_TRUE(writer.took_lock());
    for (int i = 0; i < 200; ++i) {
        Recovery_Claim claim = claim_recovery_slots(folder);
        EXPECT_TRUE(claim.left.empty()) << "start " << i;
        EXPECT_EQ(claim.own.slot, 1u) << "start " << i;
        release(folder, claim);
    }
}

// Reads `size` bytes from `fd`, waiting at most `seconds` in all; fewer when the time ran out or the
// writers went.
std::string read_for(int fd, usize size, int seconds) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.size() < size) {
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
        if (n <= 0) break;
        got.append(buffer, usize(n));
    }
    return got;
}

TEST_F(Recovery_Folder, TwoCopiesStartingAtOnceOfferALeftFileOnce) {
    for (int round = 0; round < 20; ++round) {
        write(file(0), "left work");
        // Two starts released at the same moment; each says whether it offers the file and which slot it
        // took, and holds what it took until the test has both answers.
        int go[2], answers[2], release[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(answers), 0);
        ASSERT_EQ(pipe(release), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 2; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                close(answers[0]);
                close(release[1]);
                if (read_for(go[0], 1, 60).size() != 1) _exit(1);
                Recovery_Claim claim = claim_recovery_slots(folder);
                const char answer[2] = {char('0' + claim.left.size()), char('0' + claim.own.slot)};
                [[maybe_unused]] ssize_t n = ::write(answers[1], answer, 2);
                read_for(release[0], 1, 60);  // until the test closes its end
                _exit(0);
            }
            if (child > 0) children.push_back(child);
        }
        close(go[0]);
        close(answers[1]);
        close(release[0]);
        const char start[2] = {'s', 's'};
        EXPECT_EQ(::write(go[1], start, 2), 2);
        const std::string got = read_for(answers[0], 4, 60);
        close(go[1]);
        close(answers[0]);
        close(release[1]);
        for (pid_t child : children) waitpid(child, nullptr, 0);
        ASSERT_EQ(children.size(), 2u);
        ASSERT_EQ(got.size(), 4u);
        // One offers the file; the two never share a slot.
        EXPECT_EQ((got[0] == '1') + (got[2] == '1'), 1) << got;
        EXPECT_NE(got[1], got[3]) << got;
    }
}

// Another user's lock file that is not a regular file, which this user may read and not write (so it is
// opened for reading): a FIFO (whose open for reading would wait for a writer), a device, a socket. The
// start never waits on it: it takes the next slot for its own file, and a file left beside such a lock is
// offered without it.
TEST_F(Recovery_Folder, ALockFileThatIsNotARegularFileNeverHoldsUpAStart) {
    if (!other_user::available()) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const std::string lock = file(0) + ".lock";
    const struct {
        const char* kind;
        bool (*make)(const std::string& path);
        bool may_be_refused;  // by a container that allows no devices
    } kinds[] = {
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, false},
        // What /dev/null is, made here.
        {"device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }, true},
        {"socket",
         [](const std::string& p) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (fd < 0 || p.size() >= sizeof address.sun_path) return false;
             p.copy(address.sun_path, p.size());
             const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound && chmod(p.c_str(), 0644) == 0;
         },
         false},
    };
    for (const auto& kind : kinds) {
        for (bool left_file : {true, false}) {
            SCOPED_TRACE(std::string(kind.kind) + (left_file ? ", a file beside it" : ", no file"));
            if (!kind.make(lock)) {
                if (kind.may_be_refused && errno == EPERM) {
                    std::printf("No %s lock file: this system refuses to make one\n", kind.kind);
                } else {
                    ADD_FAILURE() << "a " << kind.kind << " cannot be made here: " << std::strerror(errno);
                }
                continue;
            }
            if (left_file) write(file(0), "left work");
            const other_user::Run run = other_user::run_as_nobody(
                [&] {
                    std::string reason;
                    Recovery_Slot probe;
                    const Slot_Lock lock_state = lock_recovery_slot(folder, 0, probe, &reason);
                    Recovery_Claim claim = claim_recovery_slots(folder);
                    std::string said = fmt::format("lock {} ({}); own {}", int(lock_state), reason,
                                                   claim.own.held() ? int(claim.own.slot) : -1);
                    for (const Recovery_Slot& s : claim.left) said += fmt::format("; left {} held {}", s.slot, s.held());
                    release(folder, claim);
                    return said;
                },
                30);
            EXPECT_FALSE(run.timed_out) << "the start waited on the lock file";
            EXPECT_TRUE(run.finished);
            const std::string expected = fmt::format("lock {} ({}: not a regular file); own 1{}",
                                                     int(Slot_Lock::Unavailable), lock,
                                                     left_file ? "; left 0 held false" : "");
            EXPECT_EQ(run.said, expected);
            // Nothing of the other user's was touched.
            struct stat st {};
            EXPECT_EQ(lstat(lock.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
            fs::remove(lock);
            fs::remove(file(0));
            fs::remove(file(1) + ".lock");
        }
    }
}

}  // namespace
