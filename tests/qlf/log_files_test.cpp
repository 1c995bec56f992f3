// The log thread and its daily files, over a file-system context whose "home" mount is a temporary
// folder, with an injected clock and standard output captured into a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qio/qio.h"
#include "qlf/qlf.h"

namespace {

namespace fs = std::filesystem;

constexpr i64 ns_per_s = 1'000'000'000;
constexpr i64 ns_per_day = 86'400 * ns_per_s;
constexpr i64 march_5_2024 = i64(19787) * ns_per_day;  // 2024-03-05 00:00:00 UTC
// The sum is in seconds and is widened to 64 bits by the multiplication, so at(7, 8, 9) is 25689
// seconds in nanoseconds.
constexpr i64 at(int hour, int minute, int second) { return (hour * 3600 + minute * 60 + second) * ns_per_s; }

constexpr std::string_view key = "K3yFromSettings9";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so tests that depend on existence
    // check that separately.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The text of each line: what follows the location bracket "...()] ".
std::vector<std::string> texts(std::string_view content) {
    std::vector<std::string> out;
    while (!content.empty()) {
        usize end = content.find('\n');
        // Without a newline `end` is npos and `substr` takes the rest, which is kept as a last
        // line before the loop stops. A final newline adds no empty line: "a\nb\n" gives two
        // texts. A line without the location bracket is kept whole.
        std::string_view line = content.substr(0, end);
        usize at = line.find("()] ");
        out.emplace_back(at == std::string_view::npos ? line : line.substr(at + 4));
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return out;
}

// A separate RC4 to check the log's enciphered files against. Enciphering and deciphering are the
// same operation, and the key stream starts from the first byte, so `bytes` must be a whole file
// from its beginning. The key must not be empty, since its length is used as a divisor.
std::string rc4(std::string_view key, std::string_view bytes) {
    u8 s[256];
    for (int k = 0; k < 256; k++) s[k] = u8(k);
    for (int k = 0, j = 0; k < 256; k++) {
        j = (j + s[k] + u8(key[k % key.size()])) % 256;
        std::swap(s[k], s[j]);
    }
    std::string out(bytes);
    // Both indices are bytes and wrap at 256 on their own, so the reduction that the key set-up
    // does by hand is not needed here.
    u8 i = 0, j = 0;
    for (char& ch : out) {
        i = u8(i + 1);
        j = u8(j + s[i]);
        std::swap(s[i], s[j]);
        ch = char(u8(ch) ^ s[u8(s[i] + s[j])]);
    }
    return out;
}

// Redirects standard output (the descriptor the log thread prints on) into a file.
struct Stdout_Capture {
    int saved = -1;
    std::string path;
    explicit Stdout_Capture(std::string file) : path(std::move(file)) {
        // Text still buffered by stdio belongs to the old target, so it is flushed before the
        // descriptor changes.
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 1 now refers to the file, so the extra descriptor can be closed. The old
        // target stays reachable through `saved`.
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    std::string stop() {
        // `saved` is set to -1 once the old output is back, so a second call only reads the file
        // again. The destructor relies on this, and it also restores the output when a failed
        // ASSERT leaves a test early.
        if (saved >= 0) {
            fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
        return read_file(path);
    }
    ~Stdout_Capture() { stop(); }
};

// Faults the "home" mount can be told to make; every other call goes to the folder driver.
struct Faults {
    // The flags are atomic because the test sets them while the log thread may be inside a driver
    // call.
    std::atomic<bool> write{false}, list{false}, mkdir{false};
} faults;

const qio::Mount_Operations& faulty_folder_operations() {
    static const qio::Mount_Operations ops = [] {
        // Starts as a copy of the folder driver, so operations not replaced here behave as usual.
        // The replacements capture nothing and can read `faults` because it is global. A failing
        // write reports 0 bytes written.
        qio::Mount_Operations o = qio::path_operations;
        o.name = "faulty";
        o.write_at = [](qio::Mount* m, qio::File* f, const void* src, u64 size, u64 offset) -> u64 {
            return faults.write ? 0 : qio::path_operations.write_at(m, f, src, size, offset);
        };
        o.list = [](qio::Mount* m, std::string_view path) -> qio::Result<std::vector<qio::Ent>> {
            if (faults.list) return {};
            return qio::path_operations.list(m, path);
        };
        o.mkdir = [](qio::Mount* m, std::string_view path) {
            return !faults.mkdir && qio::path_operations.mkdir(m, path);
        };
        return o;
    }();
    return ops;
}

// The clock callback gets the address of the fixture's atomic, so a test moves time for the log
// thread by assigning to `clock`.
i64 read_clock(void* data) { return static_cast<std::atomic<i64>*>(data)->load(); }

// Gives each test an own temporary folder, a file-system context and a clock it can set. The home
// mount is left to the test, because some tests need a faulty driver or no mount at all. The usual
// order is to mount, capture the output, make a context, call `init`, log, call `fini` and then
// read the files.
class Log_Files : public testing::Test {
protected:
    qio::Context io;
    fs::path tmp, home, logs;
    std::atomic<i64> clock{march_5_2024 + at(7, 8, 9)};

    void SetUp() override {
        // `mkdtemp` replaces the X characters in place, so it needs the writable buffer of `base`,
        // which holds the real folder name afterwards.
        std::string base = (fs::temp_directory_path() / "qlf_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        tmp = base;
        home = tmp / "home";
        logs = home / "logs";
        // The faults are global and would otherwise carry over from one test to the next in the
        // same process.
        faults.write = faults.list = faults.mkdir = false;
        auto sys = qio::mount_unlocked(&io, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                       &qio::sys_operations, {});
        ASSERT_TRUE(sys.ok);
        io.sys_mount = sys.value;
    }

    void TearDown() override {
        qio::fini(&io);
        // A file the log thread failed to close would keep its mount in the list, so an empty list
        // after `fini` shows that nothing was left open.
        EXPECT_TRUE(io.mounts.empty()) << "a log file was left open";
        std::error_code ec;
        // The overload with an error code does not throw, so trouble in cleaning up cannot end the
        // test run.
        fs::remove_all(tmp, ec);
        core::free_all_temp();
    }

    void mount_home(const qio::Mount_Operations* ops = &qio::path_operations) {
        using F = qio::File_Flag;
        auto r = qio::mount_unlocked(&io, "home", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops,
                                     qio::Mount_Request::from_string(F::READ | F::WRITE, home.string()));
        ASSERT_TRUE(r.ok);
        io.home_mount = r.value;
    }

    std::unique_ptr<qlf::Log_Context> context() {
        auto c = std::make_unique<qlf::Log_Context>();
        c->clock = qlf::Clock{read_clock, &clock};
        return c;
    }

    static void log(qlf::Log_Context& c, std::string_view text, core::Logger_Level level = core::Info) {
        // The location is taken inside this helper, so the lines it logs name the helper and not
        // the calling test. A test that checks the location has to call `qlf::write` itself.
        qlf::write(&c, level, text, {}, std::source_location::current());
    }

    // Returns once the log thread has finished with every message logged so far.
    static void wait_idle(qlf::Log_Context& c) {
        for (int k = 0; k < 30'000; k++) {
            c.message_event.mutex.lock();
            // An empty `pending` is not enough, as the thread may have taken messages and still be
            // writing them. The count of handled messages has to reach the number logged, and both
            // are compared under the mutex that guards the lists.
            bool idle = c.pending.empty() && c.handled.load() == i64(c.all_messages.size());
            c.message_event.mutex.unlock();
            if (idle) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop gives up after 30000 waits of at least 1 ms, about half a minute. `FAIL`
        // returns from this function only, and the calling test goes on.
        FAIL() << "the log thread did not catch up";
    }

    std::string capture_file(std::string_view name) const { return (tmp / name).string(); }
};

TEST_F(Log_Files, DailyFileIsNamedAfterTheUtcDayAndAppendedOnTheSameDay) {
    mount_home();
    Stdout_Capture out(capture_file("stdout-1"));
    auto c = context();
    // Logged before `init`, so it waits in the early list and has to come out ahead of the
    // start-up line.
    log(*c, "logged before the thread");
    ASSERT_TRUE(qlf::init(*c, &io));
    // The number must be that of the call on the next line, so nothing may be put between the two.
    const int line = __LINE__ + 1;
    qlf::write(c.get(), core::Warning, "first run", {}, std::source_location::current());
    qlf::fini(*c);
    std::string printed = out.stop();

    const fs::path file = logs / "2024-03-05.log";
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string first = read_file(file);
    auto lines = texts(first);
    ASSERT_EQ(lines.size(), 3u) << first;
    EXPECT_EQ(lines[0], "logged before the thread");
    EXPECT_TRUE(lines[1].starts_with("Initialized QLF in ")) << lines[1];
    EXPECT_NE(first.find("[DEBUG] --- [2024-03-05 07:08:09] ["), std::string::npos);
    EXPECT_NE(first.find("[WARN ] --- [2024-03-05 07:08:09] [" + std::string(__FILE__) + ":" + std::to_string(line) +
                         ":TestBody()] first run\n"),
              std::string::npos)
        << first;
    // Standard output is a file here: the same lines, without colour sequences.
    EXPECT_EQ(printed, first);
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);

    // The next start on the same day appends to the same file.
    clock = march_5_2024 + at(23, 0, 0);
    Stdout_Capture out2(capture_file("stdout-2"));
    auto c2 = context();
    ASSERT_TRUE(qlf::init(*c2, &io));
    log(*c2, "second run");
    qlf::fini(*c2);
    out2.stop();
    const std::string both = read_file(file);
    // The whole earlier content must be a prefix, which rules out truncating or rewriting the file
    // at the second start.
    ASSERT_TRUE(both.starts_with(first));
    lines = texts(both.substr(first.size()));
    ASSERT_EQ(lines.size(), 2u) << both;
    EXPECT_TRUE(lines[0].starts_with("Initialized QLF in "));
    EXPECT_EQ(lines[1], "second run");
    // A single file in the folder shows that neither start left another one behind.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(logs), {}), std::vector<fs::path>{file});
}

TEST_F(Log_Files, RotatesAtTheDayChangeAndRemovesWhatExpiredMeanwhile) {
    mount_home();
    fs::create_directories(logs);
    write_file(logs / "2023-09-20.log", "167 days old on March 5th, 187 on March 25th\n");
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    // The clock is set before `init`, which chooses the day's file, and one second before midnight
    // so that a small step changes the day.
    clock = march_5_2024 + at(23, 59, 59);
    ASSERT_TRUE(qlf::init(*c, &io));
    log(*c, "last of the day");
    // Each change of the clock comes after a wait, so the log thread has handled the earlier
    // messages under the old time. Without the wait, a slow thread could see the new day too soon
    // and the lines would land in other files.
    wait_idle(*c);
    EXPECT_TRUE(fs::exists(logs / "2023-09-20.log"));

    // The first message handled after midnight still goes into the old file; the new file opens right
    // after it and starts with the rotation line.
    clock = march_5_2024 + ns_per_day + at(0, 0, 1);
    log(*c, "handled after midnight");
    wait_idle(*c);
    log(*c, "on the new day");
    wait_idle(*c);

    // A later day change runs retention again.
    clock = march_5_2024 + 20 * ns_per_day + at(8, 0, 0);
    log(*c, "three weeks on");
    wait_idle(*c);
    log(*c, "on March 25th");
    qlf::fini(*c);
    std::string printed = out.stop();

    auto day1 = texts(read_file(logs / "2024-03-05.log"));
    // The start-up line comes first and is skipped in the comparison, because its text includes a
    // measured duration.
    ASSERT_EQ(day1.size(), 3u);
    EXPECT_EQ(std::vector(day1.begin() + 1, day1.end()),
              (std::vector<std::string>{"last of the day", "handled after midnight"}));
    EXPECT_NE(read_file(logs / "2024-03-05.log").find("[INFO ] --- [2024-03-06 00:00:01] "), std::string::npos)
        << "a message carries the time it was logged";
    // "three weeks on" stands here because it is the message that triggers the change to the next
    // file. Retention then runs for the new file, so the removal line follows the rotation line
    // there.
    EXPECT_EQ(texts(read_file(logs / "2024-03-06.log")),
              (std::vector<std::string>{"Rotating logs", "on the new day", "three weeks on"}));
    EXPECT_NE(read_file(logs / "2024-03-06.log").find("[INFO ] --- [2024-03-06 00:00:01] ["), std::string::npos);
    EXPECT_EQ(texts(read_file(logs / "2024-03-25.log")),
              (std::vector<std::string>{"Rotating logs", "Removing expired log home://logs/2023-09-20.log",
                                        "on March 25th"}));
    EXPECT_FALSE(fs::exists(logs / "2023-09-20.log"));
    // Each of the three files holds three lines, and standard output received all of them.
    EXPECT_EQ(texts(printed).size(), 9u);
}

TEST_F(Log_Files, RetentionRemovesOnlyFilesWhoseNamesAreDatesOlderThanHalfAYear) {
    mount_home();
    // These two names look like expired logs, but they are folders, and retention must leave them
    // and their contents in place.
    fs::create_directories(logs / "2020-01-01.d");
    fs::create_directories(logs / "2020-01-01.a");
    const std::vector<std::string> removed = {
        "2023-09-01.log",  // 186.5 days
        "2023-09-05.log",  // exactly 182.5 days
        "2020-01-01.old",  // the part after the day is not examined
        "0001-01-01.log",  // before the 64-bit nanosecond range
    };
    const std::vector<std::string> kept = {
        "2023-09-06.log",      // 181.5 days
        "2023-09-20.log",      // 167.5 days
        "2024-1-5.txt",        // reads as 2024-01-05
        "9999-12-31.log",      // beyond the 64-bit nanosecond range, in the future
        "notes.txt",           // not a date
        "2023-09-01.log.gz",   // five pieces
        "2023-13-01.log",      // no such month
        "2020-01-01.d/x.log",  // inside a sub-folder
        "2020-01-01.a/b",      // the file below would name this one if its backslash became "/"
        "2020-01-01.a\\b",
    };
    for (const auto& name : removed) write_file(logs / name, "old\n");
    for (const auto& name : kept) write_file(logs / name, "kept\n");

    // Noon puts the limit of 182.5 days exactly on the start of 2023-09-05: 182 whole days and
    // twelve hours. That file is removed, so the limit itself counts as expired, while the file of
    // the next day is kept at 181.5 days.
    clock = march_5_2024 + at(12, 0, 0);
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    ASSERT_TRUE(qlf::init(*c, &io));
    qlf::fini(*c);
    out.stop();

    for (const auto& name : removed) EXPECT_FALSE(fs::exists(logs / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(read_file(logs / name), "kept\n") << name;
    EXPECT_TRUE(fs::is_directory(logs / "2020-01-01.d"));

    // The lines are collected in a set because the order in which a folder is listed is not fixed.
    std::set<std::string> lines;
    for (auto& t : texts(read_file(logs / "2024-03-05.log")))
        if (t.starts_with("Removing")) lines.insert(t);
    std::set<std::string> expected;
    for (const auto& name : removed) expected.insert("Removing expired log home://logs/" + name);
    EXPECT_EQ(lines, expected);
}

TEST(Log_File_Names, DayFromTheName) {
    constexpr i64 lowest = std::numeric_limits<i64>::min(), highest = std::numeric_limits<i64>::max();
    struct Case {
        const char* name;
        bool ok;
        i64 time;
    };
    // A name needs four pieces divided by "-" or ".", the last of which may be empty, so
    // "2024-03-05." is accepted and "2024-03-05" is not. Month and day are checked against 1 to 12
    // and 1 to 31 only, and a day past the end of its month runs on into the next. Years outside
    // the range of 64-bit nanoseconds give the nearest limit, so very old files still count as old
    // and far future ones do not.
    const Case cases[] = {
        {"2024-03-05.log", true, march_5_2024},
        {"2024-3-5.txt", true, march_5_2024},
        {"2024-03-05.", true, march_5_2024},
        {"2024-03-05-anything", true, march_5_2024},
        {"1970-01-01.log", true, 0},
        {"1969-12-31.log", true, -ns_per_day},
        {"2023-02-31.log", true, i64(19419) * ns_per_day},  // runs on to 2023-03-03
        {"2024-02-30.log", true, i64(19783) * ns_per_day},  // 2024-03-01 in a leap year
        {"0001-01-01.log", true, lowest},
        {"300000-01-01.log", true, highest},
        {"9223372036854775807-12-31.log", true, highest},
        {"99999999999999999999-01-01.log", false, 0},  // not a 64-bit number
        {"0-01-01.log", false, 0},
        {"2024-00-05.log", false, 0},
        {"2024-13-05.log", false, 0},
        {"2024-03-00.log", false, 0},
        {"2024-03-32.log", false, 0},
        {"2024--03.log", false, 0},
        {"2024-03-05", false, 0},
        {"2024-03-05.log.gz", false, 0},
        {"2024-03-5x.log", false, 0},
        {"+2024-03-05.log", false, 0},
        {" 2024-03-05.log", false, 0},
        {"notes.txt", false, 0},
        {"", false, 0},
    };
    for (const Case& k : cases) {
        auto [time, ok] = qlf::filename_to_time(k.name);
        EXPECT_EQ(ok, k.ok) << k.name;
        // The time is compared only for names that are accepted; for the others the table makes no
        // promise about it.
        if (k.ok) {
            EXPECT_EQ(time, k.time) << k.name;
        }
    }
}

TEST_F(Log_Files, FiniReturnsOnceEveryMessageIsPrintedAndWritten) {
    mount_home();
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    ASSERT_TRUE(qlf::init(*c, &io));
    constexpr int threads = 4, per_thread = 250;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; t++)
        writers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++) log(*c, std::to_string(t) + ":" + std::to_string(i));
        });
    // The writers are joined before `fini`, because messages logged after it are dropped and the
    // count below would be short.
    for (auto& w : writers) w.join();
    qlf::fini(*c);
    std::string printed = out.stop();

    std::string file = read_file(logs / "2024-03-05.log");
    EXPECT_EQ(printed, file);
    auto lines = texts(file);
    ASSERT_EQ(lines.size(), size_t(1 + threads * per_thread));
    // `next[t]` is the number expected from thread `t`. Threads may mix in the file in whatever
    // way they ran, but the lines of one thread must keep their order: after "2:17" the next line
    // starting with "2:" must be "2:18".
    std::vector<int> next(threads, 0);
    for (usize k = 1; k < lines.size(); k++) {
        int t = std::stoi(lines[k].substr(0, lines[k].find(':')));
        int i = std::stoi(lines[k].substr(lines[k].find(':') + 1));
        EXPECT_EQ(i, next[t]) << lines[k];
        next[t] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
    EXPECT_TRUE(c->all_messages.empty() && c->pending.empty() && c->early.empty());
}

TEST_F(Log_Files, CipherKeyIsASettingAndEncipheringStartsOff) {
    auto c = context();
    EXPECT_FALSE(qlf::set_encipher(*c, true)) << "no key, no encipherment";
    // A key has exactly 16 ASCII letters or digits. The list has one character too few, one too
    // many, a hyphen, and a byte outside ASCII at the right length.
    for (std::string_view bad : {"", "short", "K3yFromSettings", "K3yFromSettings90", "K3y-FromSettings", "K3yFromSettings\xe9"})
        EXPECT_FALSE(qlf::set_cipher_key(*c, bad)) << bad;
    ASSERT_TRUE(qlf::set_cipher_key(*c, key));
    EXPECT_TRUE(qlf::set_encipher(*c, true));

    mount_home();
    Stdout_Capture out(capture_file("stdout"));
    ASSERT_TRUE(qlf::init(*c, &io));
    // A change of key during a run would leave a file that no single key deciphers, so the setting
    // is closed once `init` has run.
    EXPECT_FALSE(qlf::set_cipher_key(*c, "AnotherKey123456")) << "fixed once started";
    log(*c, "plain");
    qlf::fini(*c);
    std::string printed = out.stop();

    // Start-up switched encipherment off, so the file is plain text; the key appears nowhere.
    std::string file = read_file(logs / "2024-03-05.log");
    EXPECT_EQ(texts(file).back(), "plain");
    EXPECT_EQ(printed.find(key), std::string::npos);
    EXPECT_EQ(file.find(key), std::string::npos);
}

TEST_F(Log_Files, EncipheredFileDeciphersInOnePassAfterBeingReopened) {
    mount_home();
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    ASSERT_TRUE(qlf::set_cipher_key(*c, key));
    ASSERT_TRUE(qlf::init(*c, &io));
    // The wait makes sure the day's plain file is open before encipherment is switched on.
    // Otherwise the switch could already apply to this file.
    wait_idle(*c);  // the day's file is open
    ASSERT_TRUE(qlf::set_encipher(*c, true));  // from the next file on
    log(*c, "still plain");
    wait_idle(*c);

    const i64 day_b = march_5_2024 + ns_per_day, day_c = march_5_2024 + 2 * ns_per_day;
    clock = day_b;
    log(*c, "to B");  // handled into the plain file, then B is created
    wait_idle(*c);
    log(*c, "b1");
    wait_idle(*c);
    clock = day_c;
    log(*c, "to C");
    wait_idle(*c);
    // The clock goes back to a day whose file was already closed. Appending to it must continue
    // the key stream at the file's present length; starting the stream again would garble the
    // second half in the check below.
    clock = day_b + at(1, 0, 0);  // back to B: the file exists and is appended to
    log(*c, "back to B");
    wait_idle(*c);
    log(*c, "b2");
    qlf::fini(*c);
    out.stop();

    auto plain = texts(read_file(logs / "2024-03-05.log"));
    EXPECT_EQ(std::vector(plain.begin() + 1, plain.end()), (std::vector<std::string>{"still plain", "to B"}));

    std::string b = read_file(logs / "2024-03-06.log");
    EXPECT_EQ(b.find("b1"), std::string::npos) << "enciphered";
    // One pass over the whole file must give readable text on both sides of the reopening, which
    // lies between "to C" and the second rotation line.
    EXPECT_EQ(texts(rc4(key, b)),
              (std::vector<std::string>{"Rotating logs", "b1", "to C", "Rotating logs", "b2"}));
    EXPECT_EQ(texts(rc4(key, read_file(logs / "2024-03-07.log"))),
              (std::vector<std::string>{"Rotating logs", "back to B"}));

    // Every start leaves encipherment off, key or no key.
    auto c2 = context();
    ASSERT_TRUE(qlf::set_cipher_key(*c2, key));
    clock = march_5_2024 + 3 * ns_per_day;
    Stdout_Capture out2(capture_file("stdout-2"));
    ASSERT_TRUE(qlf::init(*c2, &io));
    log(*c2, "day four");
    qlf::fini(*c2);
    out2.stop();
    EXPECT_EQ(texts(read_file(logs / "2024-03-08.log")).back(), "day four");
}

TEST_F(Log_Files, WithoutALogFolderMessagesStillReachStandardOutput) {
    struct Case {
        const char* what;
        bool home;
        bool mkdir_fails;
    };
    // The case without a home mount has to run first, because the mount made for the second case
    // stays in the context until the test is torn down.
    for (Case k : {Case{"no home mount", false, false}, Case{"the folder cannot be made", true, true}}) {
        SCOPED_TRACE(k.what);
        faults.mkdir = k.mkdir_fails;
        if (k.home) mount_home(&faulty_folder_operations());
        Stdout_Capture out(capture_file(std::string("stdout-") + k.what));
        auto c = context();
        log(*c, "early");
        ASSERT_TRUE(qlf::init(*c, &io));
        for (int i = 0; i < 50; i++) log(*c, "message " + std::to_string(i));
        // Even without a file, messages logged after the start must not collect in the early list,
        // which would grow for as long as the program runs.
        EXPECT_TRUE(c->early.empty()) << "the early list stops growing";
        qlf::fini(*c);
        auto printed = texts(out.stop());
        // One early message, the start-up line and 50 numbered messages.
        ASSERT_EQ(printed.size(), 52u);
        EXPECT_EQ(printed.front(), "early");
        EXPECT_EQ(printed.back(), "message 49");
        EXPECT_FALSE(fs::exists(logs));
    }
}

TEST_F(Log_Files, FileFailuresLastUntilTheNextDay) {
    mount_home(&faulty_folder_operations());
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    ASSERT_TRUE(qlf::init(*c, &io));
    log(*c, "written");
    wait_idle(*c);
    faults.write = true;
    log(*c, "write fails");
    wait_idle(*c);
    // The fault is lifted at once, yet the next message must not reach the file: after a failed
    // write the file stays out of use until the day changes.
    faults.write = false;
    log(*c, "not written: the file has failed for today");
    wait_idle(*c);

    // A folder that cannot be listed keeps the next day without a file; the day after tries again.
    faults.list = true;
    // The listing still fails when the message triggers the change of day, so no file is opened
    // for day two. Making it work again afterwards does not help until the next change.
    clock = march_5_2024 + ns_per_day;
    log(*c, "to day two");
    wait_idle(*c);
    faults.list = false;
    log(*c, "day two has no file");
    wait_idle(*c);
    clock = march_5_2024 + 2 * ns_per_day;
    log(*c, "to day three");
    wait_idle(*c);
    log(*c, "day three");
    qlf::fini(*c);
    auto printed = texts(out.stop());

    auto day1 = texts(read_file(logs / "2024-03-05.log"));
    EXPECT_EQ(std::vector(day1.begin() + 1, day1.end()), std::vector<std::string>{"written"});
    EXPECT_FALSE(fs::exists(logs / "2024-03-06.log"));
    EXPECT_EQ(texts(read_file(logs / "2024-03-07.log")), (std::vector<std::string>{"Rotating logs", "day three"}));
    // Seven of the lines are messages of this test; the other three come from the log itself,
    // among them the start-up line and the rotation line of day three.
    EXPECT_EQ(printed.size(), 10u) << "standard output has every line";
}

TEST_F(Log_Files, FiniWithoutAStartFreesTheEarlyListAndLaterMessagesAreDropped) {
    auto c = context();
    log(*c, "never printed");
    log(*c, "nor this");
    // No thread was started here, so `fini` has nothing to print with; it must free the waiting
    // messages and return without hanging.
    qlf::fini(*c);
    EXPECT_TRUE(c->early.empty());
    log(*c, "after shutdown");
    EXPECT_TRUE(c->early.empty() && c->all_messages.empty() && c->pending.empty());
    qlf::fini(*c);  // a second call is harmless
}

TEST_F(Log_Files, LoggingAfterFiniKeepsNothing) {
    mount_home();
    Stdout_Capture out(capture_file("stdout"));
    auto c = context();
    ASSERT_TRUE(qlf::init(*c, &io));
    qlf::fini(*c);
    log(*c, "after shutdown");
    out.stop();
    EXPECT_TRUE(c->early.empty() && c->all_messages.empty() && c->pending.empty());
    // The one line is that of the start; the message logged after `fini` appears neither in the
    // file nor in the lists.
    EXPECT_EQ(texts(read_file(logs / "2024-03-05.log")).size(), 1u);
}

}  // namespace
