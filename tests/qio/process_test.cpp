// Child processes: the "posix" provider with its pipes, exit codes and signals, environments, detached
// children and descriptor hygiene; the "process" mount the pipes are shown through; the "null" provider.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "qio/process_backend.h"
#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;
using qio::Process_Flag;

class Qio_Process : public Qio_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        ctx->process_provider = &qio::posix_process_provider;
    }

    qio::Process* spawn(std::initializer_list<std::string_view> command, u8 flags = 0,
                        const qio::Environment& environment = {}) {
        std::vector<std::string_view> list(command);
        auto [process, ok] = qio::process_spawn(ctx, list, flags, environment);
        EXPECT_TRUE(ok);
        EXPECT_NE(process, nullptr);
        return process;
    }

    static const qio::Process_Provider* provider(qio::Process* p) { return p->ctx->process_provider; }

    static std::string read_all(qio::Stream* s) {
        auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
        EXPECT_TRUE(ok);
        std::string text = as_string(bytes);
        core::mem_free(bytes.data(), core::heap_allocator());
        return text;
    }

    // Output and exit code of a shell command.
    std::pair<std::string, i64> run_shell(std::string_view script, u8 flags = 0) {
        qio::Process* p = spawn({"sh", "-c", script}, flags);
        if (!p) return {"", -2};
        std::string out = read_all(provider(p)->stdout_(p));
        return {out, provider(p)->join(p)};
    }

    qio::Mount* mount_labelled(const std::string& label) {
        for (qio::Mount* m : ctx->mounts) {
            if (m->label == label) return m;
        }
        return nullptr;
    }

    static std::string pid_label(qio::Process* p) {
        return fmt::format("pid:{}", static_cast<qio::Posix_Process*>(p)->pid);
    }
};

std::set<std::string> open_descriptors(const std::string& folder = "/proc/self/fd") {
    std::set<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (folder == "/proc/self/fd" && name == std::to_string(own))) continue;
        out.insert(name);
    }
    closedir(d);
    return out;
}

std::string link_target(const std::string& path) {
    char buffer[256] = {};
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<usize>(n)) : std::string();
}

TEST_F(Qio_Process, JoinGivesTheExitStatusOrTheSignalNumber) {
    struct Case {
        const char* script;
        const char* output;
        i64 code;
    };
    const Case cases[] = {
        {"printf hello", "hello", 0},
        {"printf 'a b\\n'; exit 3", "a b\n", 3},
        {"exit 255", "", 255},
        {"printf partial; kill -9 $$", "partial", 9},
        {"kill -15 $$", "", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto [out, code] = run_shell(c.script);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(Qio_Process, OutputAndErrorsArriveOnSeparateStreamsUnlessCombined) {
    const char* script = "echo out; echo err >&2";
    qio::Process* p = spawn({"sh", "-c", script});
    ASSERT_NE(p, nullptr);
    ASSERT_NE(provider(p)->stderr_(p), nullptr);
    EXPECT_EQ(read_all(provider(p)->stdout_(p)), "out\n");
    EXPECT_EQ(read_all(provider(p)->stderr_(p)), "err\n");
    EXPECT_EQ(provider(p)->join(p), 0);

    qio::Process* c = spawn({"sh", "-c", script}, Process_Flag::COMBINE_OUTPUT);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(provider(c)->stderr_(c), nullptr);
    qio::Mount* m = mount_labelled(pid_label(c));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->statistics.opened_files.load(), 2u);
    EXPECT_FALSE(qio::stream_open_file_on(ctx, m, "2", File_Flag::READ).ok);
    EXPECT_EQ(read_all(provider(c)->stdout_(c)), "out\nerr\n");
    EXPECT_EQ(provider(c)->join(c), 0);
}

TEST_F(Qio_Process, TheChildSeesOnlyTheEnvironmentItIsGiven) {
    ctx->environment = {{"A", "context"}, {"B", "kept"}};
    struct Case {
        const char* name;
        u8 flags;
        qio::Environment environment;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"nothing", 0, {}, {}},
        {"argument only", 0, {{"X", "1"}}, {"X=1"}},
        {"inherited", Process_Flag::INHERIT_ENVIRONMENT, {}, {"A=context", "B=kept"}},
        {"argument wins", Process_Flag::INHERIT_ENVIRONMENT, {{"A", "argument"}, {"C", "x y"}},
         {"A=argument", "B=kept", "C=x y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio::Process* p = spawn({"env"}, c.flags, c.environment);
        ASSERT_NE(p, nullptr);
        std::string out = read_all(provider(p)->stdout_(p));
        EXPECT_EQ(provider(p)->join(p), 0);
        std::set<std::string> lines;
        for (usize start = 0; start < out.size();) {
            usize end = out.find('\n', start);
            lines.insert(out.substr(start, end - start));
            start = end == std::string::npos ? out.size() : end + 1;
        }
        EXPECT_EQ(lines, c.expected);
    }
}

TEST_F(Qio_Process, InputReachesTheChildAndJoinEndsAChildWaitingForItsEnd) {
    qio::Process* p = spawn({"sh", "-c", "read line; echo \"got $line\""});
    ASSERT_NE(p, nullptr);
    const char text[] = "hi there\n";
    ASSERT_TRUE(qio::stream_write_full(provider(p)->stdin_(p), text, sizeof text - 1));
    EXPECT_EQ(read_all(provider(p)->stdout_(p)), "got hi there\n");
    EXPECT_EQ(provider(p)->join(p), 0);

    // cat only ends when its input ends; join closes the input before it waits.
    qio::Process* waiting = spawn({"sh", "-c", "cat >/dev/null; exit 4"});
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(provider(waiting)->join(waiting), 4);
}

TEST_F(Qio_Process, ThePidMountHoldsThePipesUntilJoin) {
    qio::Process* p = spawn({"sh", "-c", "printf abc"});
    ASSERT_NE(p, nullptr);
    std::string label = pid_label(p);
    qio::Mount* m = mount_labelled(label);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->operations, &qio::process_operations);
    EXPECT_EQ(m->flags, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE | qio::Mount_Flag::AUTO_UNMOUNT);
    EXPECT_EQ(m->statistics.opened_files.load(), 3u);

    // The mount resolves like any other.
    qio::Resolved_Path r = qio::resolve_path(ctx, label + "://1");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mount, m);

    qio::Stream* out = provider(p)->stdout_(p);
    EXPECT_EQ(read_all(out), "abc");
    // Everything has been read and the child has closed its end: further reads give nothing.
    char byte = 0;
    EXPECT_EQ(qio::stream_read_at(out, &byte, 1, 0), 0u);
    EXPECT_EQ(provider(p)->join(p), 0);
    EXPECT_EQ(mount_labelled(label), nullptr);
}

TEST_F(Qio_Process, TheProcessDriverSlotByslot) {
    qio::Process* p = spawn({"sh", "-c", "cat >/dev/null"});
    ASSERT_NE(p, nullptr);
    qio::Mount* m = mount_labelled(pid_label(p));
    ASSERT_NE(m, nullptr);
    const qio::Mount_Operations& ops = qio::process_operations;
    auto* posix = static_cast<qio::Posix_Process*>(p);

    // Only the first character of a path counts; the handle is the descriptor.
    struct Case {
        const char* path;
        bool ok;
        int fd;
    };
    const Case cases[] = {
        {"0", true, posix->fds[0]}, {"1", true, posix->fds[1]},      {"2", true, posix->fds[2]},
        {"1abc", true, posix->fds[1]}, {"2/x", true, posix->fds[2]}, {"", false, 0},
        {"3", false, 0},            {"/1", false, 0},                {"a", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto [file, ok] = ops.open(m, c.path, File_Flag::READ);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(reinterpret_cast<intptr_t>(file), c.fd);
        }
    }
    qio::File* out = provider(p)->stdout_(p)->file;
    EXPECT_EQ(ops.stat(m, out).ok, false);
    EXPECT_EQ(ops.stat(m, out).value, 0u);
    EXPECT_FALSE(ops.truncate(m, out, 0));
    EXPECT_FALSE(ops.flush(m, out));
    EXPECT_TRUE(ops.ready(m, out));
    EXPECT_FALSE(ops.ready(m, nullptr));  // descriptor number 0
    EXPECT_FALSE(ops.remove(m, "1"));
    EXPECT_FALSE(ops.rename(m, "1", "2"));
    EXPECT_FALSE(ops.mkdir(m, "x"));
    EXPECT_FALSE(ops.rmdir(m, "x"));
    auto listed = ops.list(m, "/");
    EXPECT_FALSE(listed.ok);
    EXPECT_TRUE(listed.value.empty());
    EXPECT_EQ(ops.query, nullptr);
    EXPECT_EQ(ops.abspath, nullptr);
    EXPECT_FALSE(ops.close(m, reinterpret_cast<qio::File*>(intptr_t{-1})));
    EXPECT_EQ(provider(p)->join(p), 0);
}

TEST_F(Qio_Process, AProgramThatCannotStartFailsCleanly) {
    std::set<std::string> before = open_descriptors();
    usize mounts_before = ctx->mounts.size();
    for (u8 flags : {u8{0}, Process_Flag::COMBINE_OUTPUT, Process_Flag::DETACHED}) {
        SCOPED_TRACE(flags);
        const std::string_view missing[] = {"qio-test-no-such-program"};
        auto [process, ok] = qio::process_spawn(ctx, missing, flags);
        EXPECT_FALSE(ok);
        EXPECT_EQ(process, nullptr);
        const std::string_view not_a_program[] = {"/"};
        EXPECT_FALSE(qio::process_spawn(ctx, not_a_program, flags).ok);
    }
    EXPECT_FALSE(qio::process_spawn(ctx, std::span<const std::string_view>(), 0).ok);
    EXPECT_EQ(ctx->mounts.size(), mounts_before);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Qio_Process, NoDescriptorOutlivesJoin) {
    std::set<std::string> before = open_descriptors();
    for (u8 flags : {u8{0}, Process_Flag::COMBINE_OUTPUT}) {
        auto [out, code] = run_shell("echo x; echo y >&2; exit 2", flags);
        EXPECT_EQ(code, 2);
        // Joined without reading anything.
        qio::Process* p = spawn({"sh", "-c", "echo unread"}, flags);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(provider(p)->join(p), 0);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Qio_Process, AChildDoesNotInheritThePipesOfAnother) {
    qio::Process* first = spawn({"cat"});
    ASSERT_NE(first, nullptr);
    std::set<std::string> first_pipes;
    for (int fd : static_cast<qio::Posix_Process*>(first)->fds) {
        first_pipes.insert(link_target("/proc/self/fd/" + std::to_string(fd)));
    }
    ASSERT_EQ(first_pipes.size(), 3u);

    qio::Process* second = spawn({"cat"});
    ASSERT_NE(second, nullptr);
    std::string folder = fmt::format("/proc/{}/fd", static_cast<qio::Posix_Process*>(second)->pid);
    std::set<std::string> fds = open_descriptors(folder);
    EXPECT_TRUE(fds.count("0") && fds.count("1") && fds.count("2"));
    for (const std::string& fd : fds) {
        EXPECT_EQ(first_pipes.count(link_target(folder + "/" + fd)), 0u) << "descriptor " << fd;
    }
    EXPECT_EQ(provider(second)->join(second), 0);
    EXPECT_EQ(provider(first)->join(first), 0);
}

TEST_F(Qio_Process, ADetachedChildHasNoHandleAndNoMount) {
    usize mounts_before = ctx->mounts.size();
    std::set<std::string> before = open_descriptors();
    std::string marker = host("detached");
    std::string script = "echo done > '" + marker + "'";
    const std::string_view command[] = {"sh", "-c", script};
    auto [process, ok] = qio::process_spawn(ctx, command, Process_Flag::DETACHED);
    EXPECT_TRUE(ok);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(ctx->mounts.size(), mounts_before);
    EXPECT_EQ(open_descriptors(), before);
    // The child runs on by itself; wait (generously) for its work.
    for (int i = 0; i < 600 && read_host_file(marker) != "done\n"; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_host_file(marker), "done\n");
}

TEST_F(Qio_Process, TheProgramIsFoundAlongThisProgramsSearchPathNotTheChilds) {
    std::string bin = host("bin");
    ASSERT_TRUE(std::filesystem::create_directory(bin));
    write_host_file(bin + "/qio-test-tool", "#!/bin/sh\nprintf found\n");
    ASSERT_EQ(chmod((bin + "/qio-test-tool").c_str(), 0755), 0);
    const char* old = getenv("PATH");
    std::string saved = old ? old : "";
    const std::string_view command[] = {"qio-test-tool"};

    // Only the child's PATH names the folder: not found.
    EXPECT_FALSE(qio::process_spawn(ctx, command, 0, {{"PATH", bin}}).ok);

    // Only this program's PATH names it: found, and started without arguments.
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    auto [p, ok] = qio::process_spawn(ctx, command, 0, {{"PATH", "/nonexistent"}});
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(read_all(provider(p)->stdout_(p)), "found");
    EXPECT_EQ(provider(p)->join(p), 0);
}

TEST_F(Qio_Process, SpawningIsLoggedAtInfo) {
    captured_logs().clear();
    auto [out, code] = run_shell("exit 0");
    ASSERT_FALSE(captured_logs().empty());
    EXPECT_EQ(captured_logs().front().level, core::Info);
    EXPECT_EQ(captured_logs().front().text, "Spawning: [\"sh\", \"-c\", \"exit 0\"]");

    captured_logs().clear();
    core::context().logger.lowest_level = core::Warning;
    run_shell("exit 0");
    EXPECT_TRUE(captured_logs().empty());
}

TEST_F(Qio_Process, TheNullProviderStartsNothing) {
    ctx->process_provider = &qio::null_process_provider;
    const std::string_view command[] = {"true"};
    auto [process, ok] = qio::process_spawn(ctx, command, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(process, nullptr);
    const qio::Process_Provider& null = qio::null_process_provider;
    EXPECT_EQ(null.name, "null");
    qio::Process record{ctx};
    EXPECT_EQ(null.join(&record), 1);
    EXPECT_EQ(null.stdin_(&record), nullptr);
    EXPECT_EQ(null.stdout_(&record), nullptr);
    EXPECT_EQ(null.stderr_(&record), nullptr);
    EXPECT_EQ(null.terminate, nullptr);
    EXPECT_EQ(null.running, nullptr);
}

}  // namespace
