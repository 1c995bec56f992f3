// The file-system context: path resolution, mounting rules, aliases, unmounting, shutdown and
// start-up. Start-up reads the process's own environment, so those cases run in a child process
// started with an environment of the test's choosing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include "qio_fixture.h"
#include "qts/qts.h"

// Context start-up is tested in child copies of this executable, everything else in the test
// process itself. A static initialiser checks CHILD_VARIABLE before any test runs; when it is set,
// the process prints tagged lines about what init and fini did, then exits. In the parent,
// run_child starts such a copy with a chosen environment and working folder, and the Qio_Startup
// tests compare the printed lines, so a tag changed in run_init_child has to change in the tests
// too. The Qio_Context tests use the fixture's context instead, and the last test covers library
// loading alone.
extern char** environ;

namespace {

using namespace qio_test;
using qio::File_Flag;

// ---- The child side of the start-up tests ----------------------------------------------------------

constexpr const char* CHILD_VARIABLE = "QIO_INIT_CHILD";

// Prints a message as one line, with the level as a number, which is the form the parent compares.
// A string_view need not end in a null character, so its length is passed as the precision of
// %.*s.
void child_log(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
               const std::source_location&) {
    std::printf("LOG %d %.*s\n", static_cast<int>(level), static_cast<int>(text.size()), text.data());
}

// Returns to its caller instead of ending the process, so a failed start-up still goes on to print
// INIT 0 and the lines that follow fini.
void child_fatal(std::string_view prefix, std::string_view message, const std::source_location&) {
    std::printf("FATAL %.*s: %.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(message.size()),
                message.data());
}

// Runs one init and fini cycle on the global context and reports it on standard output. It returns
// 0 even when init fails: the parent reads the outcome from the INIT line, and another exit code
// means that the child itself broke down.
int run_init_child(std::string_view mode) {
    // The network mount runs its transfers on the task system. Started before the logger is installed,
    // so its own start-up line stays out of the lines checked here.
    qts::Context tasks;
    qts::init(tasks, 1);
    core::context().logger = core::Logger{child_log, nullptr, core::Debug, {}};
    qio::set_fatal_error_proc(child_fatal);
    qio::Context* ctx = &qio::global_context();
    // Takes the label "home" before init wants it, so that init's own mount of that name is
    // refused.
    if (mode == "premount_home") qio::mount_unlocked(ctx, "home", 0, &qio::mem_operations, {});
    bool ok = qio::init(ctx, &tasks);
    std::printf("INIT %d\n", ok ? 1 : 0);
    // The details are printed only after a successful init, since they read home_mount and the
    // detected paths.
    if (ok) {
        for (qio::Platform_Path p : {qio::Platform_Path::EXE, qio::Platform_Path::CWD, qio::Platform_Path::HOME}) {
            std::printf("PATH %s %s\n", std::string(qio::platform_path_name(p)).c_str(),
                        ctx->platform_paths[int(p)].c_str());
        }
        std::printf("ROOT %s\n", qio::folder_mount_root(ctx->home_mount).c_str());
        auto a = ctx->environment.find("A");
        if (a != ctx->environment.end()) std::printf("ENV_A %s\n", a->second.c_str());
        std::vector<std::string> keys;
        for (const auto& [key, value] : ctx->environment) keys.push_back(key);
        // Sorting makes the line independent of the container's order, and the brackets keep an
        // empty name visible as "[]".
        std::sort(keys.begin(), keys.end());
        std::string joined;
        for (const std::string& k : keys) joined += "[" + k + "]";
        std::printf("ENV_KEYS %s\n", joined.c_str());
        std::string labels;
        for (const qio::Mount_Info& info : qio::mounts(ctx)) labels += " " + info.label;
        std::printf("MOUNTS%s\n", labels.c_str());
        for (const char* path : {"http://h/x", "https://h/x"}) {
            qio::Resolved_Path r = qio::resolve_path(ctx, path);
            // An unresolved path has no mount to take a label from, so it prints "-" instead.
            std::printf("RESOLVE %s %s %.*s\n", path, r.ok ? r.mount->label.c_str() : "-",
                        static_cast<int>(r.rest.size()), r.rest.data());
        }
    }
    // Runs after a failed init as well, which is how the failure tests see that no mount and no
    // mount pointer is left behind.
    qio::fini(ctx);
    std::printf("AFTER_FINI %zu\n", ctx->mounts.size());
    // Every start-up mount pointer is cleared with its mount.
    int left = 0;
    for (qio::Mount* m : {ctx->mem_mount, ctx->dev_mount, ctx->net_mount, ctx->sys_mount, ctx->exe_mount,
                          ctx->cwd_mount, ctx->home_mount})
        left += m != nullptr;
    std::printf("POINTERS_LEFT %d\n", left);
    // The task system outlives the context that was given it: init received &tasks, so fini(ctx)
    // has to come first.
    qts::fini(tasks);
    // The process ends through _Exit, which need not flush stdio buffers. Without this call, lines
    // still buffered for the output file could be lost.
    std::fflush(stdout);
    return 0;
}

// Runs before the test framework when this executable is started as such a child.
const int child_hook = [] {
    // _Exit skips static destructors and exit handlers, so the child never enters main or runs a
    // test. With the variable unset, as in the parent, the initialiser does nothing.
    if (const char* mode = std::getenv(CHILD_VARIABLE)) std::_Exit(run_init_child(mode));
    return 0;
}();

// ---- The parent side -------------------------------------------------------------------------------

struct Child_Output {
    // Stays -1 when the child could not be started, and is set to -1 when a signal ended it, so
    // neither case can pass for exit code 0.
    int exit_code = -1;
    std::vector<std::string> lines;

    // Matches a whole line, not a part of one: "INIT 1" does not match "INIT 10".
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> starting_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines) if (l.starts_with(prefix)) out.push_back(l);
        return out;
    }
};

// Starts this executable again with env as its whole environment, cwd as its working folder and
// standard output sent to the file output, waits for it and returns its lines. env is taken by
// value because entries are added to it.
Child_Output run_child(const std::string& mode, std::vector<std::string> env, const std::string& cwd,
                       const std::string& output) {
    env.push_back(std::string(CHILD_VARIABLE) + "=" + mode);
    // The child inherits nothing from the parent's environment, so sanitizer settings have to be
    // handed over by name.
    for (const char* pass : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* v = std::getenv(pass)) env.push_back(std::string(pass) + "=" + v);
    }
    // The pointers refer to the strings inside env, so env must not grow or change from here until
    // the spawn. The list ends with a null pointer, as the call requires.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "qio_tests";
    char* argv[] = {name, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 alone is redirected. Standard error stays the parent's, so a sanitizer report
    // still shows up in the test output.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added, so the output file is opened before the folder changes.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    Child_Output result;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    int status = 0;
    // The file is read after the child has ended, when its output is complete.
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(read_host_file(output));
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

// Gives each start-up test a temporary folder with an empty "work" folder in it for the child to
// run in.
class Qio_Startup : public ::testing::Test {
protected:
    std::string tmp;
    std::string work;
    void SetUp() override {
        // The path is made canonical because the tests compare it as text with the working folder
        // the child reports, which would differ if a symbolic link were part of it.
        tmp = std::filesystem::canonical(make_temp_folder()).string();
        work = tmp + "/work";
        std::filesystem::create_directory(work);
    }
    void TearDown() override {
        // With an error_code the removal reports failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    Child_Output run(const std::string& mode, const std::vector<std::string>& env) {
        // The output file lies beside "work", not in it, so the folder used as the child's PATH
        // stays empty.
        Child_Output out = run_child(mode, env, work, tmp + "/child.out");
        EXPECT_EQ(out.exit_code, 0);
        return out;
    }
};

// The folder holding the running executable. The child runs the same file, so this is also the EXE
// path it should report; "/a/b/qio_tests" gives "/a/b".
std::string exe_folder() {
    std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    return exe.substr(0, exe.rfind('/'));
}

TEST_F(Qio_Startup, MountsDetectsFoldersAndLogsInOrder) {
    // The search path names an empty folder, so the file-dialog probes start nothing on any machine.
    Child_Output out = run("normal", {"XDG_DATA_HOME=" + tmp + "/data", "HOME=" + tmp + "/h", "A=first", "A=b=c",
                                      "PATH=" + work});
    ASSERT_TRUE(out.has("INIT 1")) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(out.has("PATH EXE " + exe_folder()));
    EXPECT_TRUE(out.has("PATH CWD " + work));
    // Both variables are set, and XDG_DATA_HOME wins over HOME.
    EXPECT_TRUE(out.has("PATH HOME " + tmp + "/data"));
    EXPECT_TRUE(out.has("ROOT " + tmp + "/data/Quorvex/relvyn"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp + "/data/Quorvex/relvyn"));
    // The environment holds "A=first" and then "A=b=c": the later entry wins, and its name ends at
    // the first '=', which leaves "b=c" as the value.
    EXPECT_TRUE(out.has("ENV_A b=c"));
    // The network mount makes its cache archive's mount first.
    EXPECT_TRUE(out.has("MOUNTS sys dev mem exe cwd home net-cache net"));
    EXPECT_TRUE(out.has("RESOLVE http://h/x net h/x"));
    EXPECT_TRUE(out.has("RESOLVE https://h/x net h/x"));
    // The archive is still on disk after the child's fini.
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp + "/data/Quorvex/relvyn/net-cache.zip"));
    EXPECT_TRUE(out.has("AFTER_FINI 0"));
    EXPECT_TRUE(out.has("POINTERS_LEFT 0"));

    std::vector<std::string> logs = out.starting_with("LOG ");
    const std::vector<std::string> expected = {
        "LOG 10 Mounted 'sys'",
        "LOG 10 Mounted 'dev'",
        "LOG 10 Mounted 'mem'",
        "LOG 10 Detected path EXE = " + exe_folder(),
        "LOG 10 Detected path CWD = " + work,
        "LOG 10 Detected path HOME = " + tmp + "/data",
        "LOG 10 Mounted 'exe'",
        "LOG 10 Mounted 'cwd'",
        "LOG 10 Mounted 'home'",
        "LOG 10 Mounted 'net-cache'",
        "LOG 10 Mounted 'net'",
        "LOG 10 Spawning: [\"zenity\", \"--version\"]",
        "LOG 10 Spawning: [\"yad\", \"--version\"]",
        "LOG 10 Spawning: [\"kdialog\", \"--version\"]",
    };
    // The one extra line is the closing message. It contains a measured time, so it is matched by
    // pattern below instead of by text.
    ASSERT_EQ(logs.size(), expected.size() + 1) << ::testing::PrintToString(logs);
    for (usize i = 0; i < expected.size(); i++) EXPECT_EQ(logs[i], expected[i]);
    // The units are alternatives, not a character class, because the micro sign takes more than
    // one byte in UTF-8.
    EXPECT_TRUE(std::regex_match(logs.back(), std::regex("LOG 0 Initialized QIO in [0-9.]+(ns|\u00b5s|ms|s)")))
        << logs.back();
}

TEST_F(Qio_Startup, MalformedEnvironmentEntriesAreSkipped) {
    Child_Output out = run("normal", {"NOEQUALS", "", "=nameless", "XDG_DATA_HOME=" + tmp + "/data", "E="});
    ASSERT_TRUE(out.has("INIT 1")) << ::testing::PrintToString(out.lines);
    std::vector<std::string> keys = out.starting_with("ENV_KEYS ");
    ASSERT_EQ(keys.size(), 1u);
    // Names are looked up one by one because run_child adds its own variable, and perhaps
    // sanitizer settings, so the full list is not fixed.
    EXPECT_EQ(keys[0].find("[NOEQUALS]"), std::string::npos);
    EXPECT_NE(keys[0].find("[]"), std::string::npos);   // "=nameless": an empty name is still a name
    EXPECT_NE(keys[0].find("[E]"), std::string::npos);  // an empty value is kept
    EXPECT_NE(keys[0].find("[XDG_DATA_HOME]"), std::string::npos);
}

// An XDG_DATA_HOME that is set but empty counts as not set, and the data folder becomes
// .local/share under HOME.
TEST_F(Qio_Startup, AnEmptyDataHomeFallsBackToHome) {
    Child_Output out = run("normal", {"XDG_DATA_HOME=", "HOME=" + tmp + "/u"});
    ASSERT_TRUE(out.has("INIT 1")) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(out.has("PATH HOME " + tmp + "/u/.local/share"));
    EXPECT_TRUE(out.has("ROOT " + tmp + "/u/.local/share/Quorvex/relvyn"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp + "/u/.local/share/Quorvex/relvyn"));
}

// With XDG_DATA_HOME empty and HOME absent there is nothing to derive a data folder from. The
// error arrives twice, once through the logger and once through the fatal error procedure.
TEST_F(Qio_Startup, NoDataFolderIsFatal) {
    Child_Output out = run("normal", {"XDG_DATA_HOME=", "OTHER=1"});
    EXPECT_TRUE(out.has("LOG 40 No $HOME environment found")) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(out.has("FATAL QIO: No $HOME environment found"));
    EXPECT_TRUE(out.has("INIT 0"));
    EXPECT_TRUE(out.has("AFTER_FINI 0"));
    EXPECT_TRUE(out.has("POINTERS_LEFT 0"));
    // None of the three paths is announced, not even EXE or CWD, which do not depend on the
    // missing variables.
    EXPECT_TRUE(out.starting_with("LOG 10 Detected").empty());
}

TEST_F(Qio_Startup, AMountThatCannotBeMadeIsFatal) {
    Child_Output out = run("premount_home", {"XDG_DATA_HOME=" + tmp + "/data"});
    EXPECT_TRUE(out.has("FATAL QIO: Could not mount 'home'")) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(out.has("INIT 0"));
    EXPECT_TRUE(out.has("AFTER_FINI 0"));  // everything made before the failure is gone again
    EXPECT_TRUE(out.starting_with("LOG 0 Initialized").empty());
    // The refusal comes before the home mount's folder is created, so a failed start-up leaves
    // nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(tmp + "/data"));
}

// ---- In-process context tests ----------------------------------------------------------------------

using Qio_Context = Qio_Test;

TEST_F(Qio_Context, PathsResolveAfterBackslashesAndAliases) {
    qio::Mount* home = must_mount("home", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    Fake_Disk disk;
    qio::Mount* net = mount_fake(&disk, "net");
    qio::register_mount_alias(ctx, "http", "net");
    qio::register_mount_alias(ctx, "https", "net");

    struct Case {
        const char* path;
        qio::Mount* mount;
        const char* rest;
    };
    const Case cases[] = {
        {"home:\\\\logs\\a.log", home, "logs/a.log"},
        {"http://example.com/x", net, "example.com/x"},
        {"https://a/b?c", net, "a/b?c"},
        {"net://a", net, "a"},
        {"/tmp/x", ctx->sys_mount, "/tmp/x"},
        {"C:/x", ctx->sys_mount, "C:/x"},
        {"C:\\x", ctx->sys_mount, "C:/x"},
        {"relative/x", ctx->sys_mount, "relative/x"},
        {"sys:///tmp/x", ctx->sys_mount, "/tmp/x"},
        {"mem://a/../b/", ctx->mem_mount, "a/../b/"},  // not normalised here
        {"mem://", ctx->mem_mount, ""},
        {"nothing://x", nullptr, ""},
        {"HOME://x", nullptr, ""},  // labels compare case-sensitively
        {"://x", nullptr, ""},
    };
    for (const Case& c : cases) {
        qio::Resolved_Path r = qio::resolve_path(ctx, c.path);
        EXPECT_EQ(r.ok, c.mount != nullptr) << c.path;
        EXPECT_EQ(r.mount, c.mount) << c.path;
        EXPECT_EQ(r.rest, c.rest) << c.path;
    }

    // An empty label makes "://" paths resolve.
    qio::Mount* empty = must_mount("", &qio::mem_operations, {});
    qio::Resolved_Path r = qio::resolve_path(ctx, "://x");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mount, empty);
    EXPECT_EQ(r.rest, "x");
    (void)net;
}

TEST_F(Qio_Context, LabelsAndAliasesStayUnique) {
    Fake_Disk disk;
    mount_fake(&disk, "net");
    qio::register_mount_alias(ctx, "http", "net");
    qio::register_mount_alias(ctx, "web", "http");     // an alias of an alias: nothing
    qio::register_mount_alias(ctx, "ghost", "nobody");  // a label not mounted: nothing
    qio::register_mount_alias(ctx, "http", "mem");      // taken: unchanged
    // Of the four registrations just the first took effect, and the repeated "http" did not
    // redirect it to "mem".
    EXPECT_EQ(ctx->mount_aliases.size(), 1u);
    EXPECT_EQ(ctx->mount_aliases.at("http"), "net");

    // Drops the messages of the mounts made so far, so the checks below see what the next calls
    // log: nothing for a refusal, one line for a success.
    captured_logs().clear();
    EXPECT_FALSE(qio::mount(ctx, "http", 0, &qio::mem_operations, {}).ok);  // an alias key
    EXPECT_FALSE(qio::mount(ctx, "mem", 0, &qio::mem_operations, {}).ok);   // a mounted label
    EXPECT_FALSE(qio::mount(ctx, "box", 0, &qio::path_operations, {}).ok);  // the driver refuses
    EXPECT_TRUE(captured_logs().empty());

    auto [m, ok] = qio::mount(ctx, "extra", qio::Mount_Flag::READ, &qio::mem_operations, {});
    ASSERT_TRUE(ok);
    ASSERT_EQ(captured_logs().size(), 1u);
    EXPECT_EQ(captured_logs()[0].level, core::Info);
    EXPECT_EQ(captured_logs()[0].text, "Mounted 'extra'");
    EXPECT_EQ(m->flags, qio::Mount_Flag::READ);
    EXPECT_EQ(m->ctx, ctx);

    // Unmounting the label takes its aliases along.
    qio::Mount* net = qio::resolve_path(ctx, "net://").mount;
    {
        // The guard's scope ends before resolve_path is called again below.
        std::lock_guard guard(ctx->mount_mutex);
        EXPECT_TRUE(qio::unmount_unlocked(ctx, net));
    }
    EXPECT_TRUE(ctx->mount_aliases.empty());
    EXPECT_FALSE(qio::resolve_path(ctx, "http://x").ok);
}

TEST_F(Qio_Context, ClosingTheLastFileUnmountsAnAutoUnmountMount) {
    auto [m, ok] = qio::mount(ctx, "pid:1", qio::Mount_Flag::READ | qio::Mount_Flag::AUTO_UNMOUNT,
                              &qio::mem_operations, {});
    ASSERT_TRUE(ok);
    qio::Stream* a = open_on(m, "a", File_Flag::WRITE | File_Flag::CREATE);
    qio::Stream* b = open_on(m, "b", File_Flag::WRITE | File_Flag::CREATE);
    EXPECT_EQ(m->statistics.opened_files.load(), 2u);
    EXPECT_TRUE(qio::stream_close(a));
    EXPECT_TRUE(qio::resolve_path(ctx, "pid:1://a").ok);
    EXPECT_TRUE(qio::stream_close(b));
    // The check goes through the label, as m must not be used once the mount is gone.
    EXPECT_FALSE(qio::resolve_path(ctx, "pid:1://a").ok);

    // One that never had a file open stays until shutdown.
    ASSERT_TRUE(qio::mount(ctx, "pid:2", qio::Mount_Flag::AUTO_UNMOUNT, &qio::mem_operations, {}).ok);
    EXPECT_TRUE(qio::resolve_path(ctx, "pid:2://").ok);
}

// The fake driver leaves these operations empty. Each call then fails or does nothing by itself,
// and the empty call list at the end proves that the driver was not reached.
TEST_F(Qio_Context, EmptySlotsFailWithoutACall) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    EXPECT_FALSE(qio::query_path(m, "x").ok);
    EXPECT_FALSE(qio::absolute_path(m, "x").ok);
    EXPECT_FALSE(qio::list_directory("fake://").ok);
    // Gives no result to check, so its effect is covered by the check on disk.calls.
    qio::make_directory("fake://a/b");
    qio::Stream* s = open_on(m, "f", File_Flag::READ);
    qio::stream_reset(s);
    EXPECT_TRUE(s->good);
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_TRUE(disk.calls.empty());
}

// A mount with an open file refuses to go, but shutdown still removes the others and returns.
TEST_F(Qio_Context, ShutdownEndsEvenWhenAMountRefuses) {
    qio::Stream* s = open_on(ctx->mem_mount, "held", File_Flag::WRITE | File_Flag::CREATE);
    std::vector<qio::Mount_Info> before = qio::mounts(ctx);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[2].label, "mem");
    EXPECT_EQ(before[2].statistics.opened_files, 1u);
    EXPECT_EQ(before[2].statistics.total_files, 1u);

    // The refusal is printed to standard output and not logged, so it has to be captured there.
    testing::internal::CaptureStdout();
    qio::fini(ctx);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Could not unmount 'mem' as 1 files are still opened on it\n");
    ASSERT_EQ(ctx->mounts.size(), 1u);
    EXPECT_EQ(ctx->mounts[0]->label, "mem");
    EXPECT_EQ(ctx->sys_mount, nullptr);
    // Only pointers to removed mounts are cleared; mem_mount stays valid because its mount is
    // still in the list.
    EXPECT_EQ(ctx->mem_mount, ctx->mounts[0]);

    // The refused mount still serves its open file, and goes at the next shutdown.
    ASSERT_TRUE(qio::stream_write_full(s, "x", 1));
    EXPECT_TRUE(qio::stream_close(s));
    qio::fini(ctx);
    EXPECT_TRUE(ctx->mounts.empty());
}

TEST_F(Qio_Context, StartUpOverAnOccupiedContextFailsThroughTheFatalPath) {
    // The fixture has mounted "sys" already, so start-up cannot make it.
    EXPECT_FALSE(qio::init(ctx, nullptr));
    ASSERT_EQ(captured_fatal_errors().size(), 1u);
    EXPECT_EQ(captured_fatal_errors()[0], "QIO: Could not mount 'sys'");
    // A failed init empties the whole context, including the mounts the fixture had made
    // beforehand.
    EXPECT_TRUE(ctx->mounts.empty());
    EXPECT_TRUE(ctx->environment.empty());
    EXPECT_EQ(ctx->sys_mount, nullptr);
}

// Four threads write and read ten files each on two mounts. The names contain the thread number,
// so no two threads share a file and any mismatch comes from the shared context.
TEST_F(Qio_Context, ThreadsResolveOpenAndCountTogether) {
    must_mount("box", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    constexpr int THREADS = 4;
    constexpr int FILES = 10;
    std::vector<std::thread> threads;
    // Workers count failures in an atomic, and the main thread checks the total once after joining
    // them.
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < FILES; i++) {
                std::string name = std::to_string(t) + "_" + std::to_string(i);
                std::string text = "thread " + name;
                for (std::string path : {"mem://" + name, "box://" + name}) {
                    if (!qio::write_entire_file(path, as_bytes(text))) failures++;
                    if (read_text(path) != text) failures++;
                }
            }
            // Temporary storage is released by the thread that used it, before that thread ends.
            core::free_all_temp();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const qio::Mount_Info& info : qio::mounts(ctx)) {
        if (info.label == "mem" || info.label == "box") {
            // Each file is opened twice, to write and to read: 2 * 4 * 10 = 80 on each mount.
            EXPECT_EQ(info.statistics.total_files, 2u * THREADS * FILES) << info.label;
            EXPECT_EQ(info.statistics.opened_files, 0u) << info.label;
        }
    }
    // Each host file was written once (its one page) and read once.
    EXPECT_EQ(ctx->sys_mount->statistics.total_files.load(), 1u + 2u * THREADS * FILES);
    // Short as the texts are, each of the 40 host files is written back as one whole 2 MiB page,
    // 80 MiB in all.
    EXPECT_EQ(ctx->sys_mount->statistics.wr_bytes.load(), u64(THREADS * FILES) * 2 * 1024 * 1024);
}

TEST(Qio_Library, LoadsTheVersionedNameWhenThePlainOneIsMissing) {
    // This name exists exactly as given, so no fallback is needed.
    EXPECT_TRUE(qio::load_library_with_version("libc.so.6").ok);
    auto [handle, ok] = qio::load_library_with_version("libdefinitely-missing-qio.so");
    EXPECT_FALSE(ok);
    EXPECT_EQ(handle, nullptr);

    // A library installed without its development link exists only under the ".0" name.
    const std::string folder = "/usr/lib/x86_64-linux-gnu/";
    for (const char* name : {"libbsd.so", "libasyncns.so", "libcap-ng.so", "libatspi.so"}) {
        // A candidate is of use only if the plain name is missing and the ".0" name exists;
        // otherwise loading it would not show the fallback at work.
        if (std::filesystem::exists(folder + name) || !std::filesystem::exists(folder + name + ".0")) continue;
        EXPECT_TRUE(qio::load_library_with_version(name).ok) << name;
        core::free_all_temp();
        // One suitable library is enough.
        return;
    }
    core::free_all_temp();
    // GTEST_SKIP returns from the test, so the temporary storage is released before it.
    GTEST_SKIP() << "no library without its development link found";
}

}  // namespace
