// The settings file on the disk, through the start's read and the quit's save: a file far larger than a
// few KiB reads and is written back whole; a file the start did not read (too large, unreadable, a loop
// of links, a link to a device) is left as it was; a text larger than a start reads is not written; and
// a settings file that is a symbolic link stays one while the file it leads to gets the settings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "config_fixture.h"
#include "other_user.h"
#include "shell_fixture.h"
#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/config/file.h"
#include "support/locked_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace relvyn;

using shell_test::logged;
using config_test::Process_State;

// The texts of the lines logged.
std::vector<std::string> logged_texts() {
    std::vector<std::string> out;
    for (const shell_test::Log_Line& line : logged()) out.push_back(line.text);
    return out;
}

// The lines logged that begin with `start`.
std::vector<std::string> logged_starting_with(std::string_view start) {
    std::vector<std::string> out;
    for (const std::string& line : logged_texts())
        if (line.starts_with(start)) out.push_back(line);
    return out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// What tells one version of a name from another: what it is, its inode, size and modification time, and
// where a link leads.
struct Name_State {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    std::string link;
    bool operator==(const Name_State& o) const {
        return exists == o.exists && mode == o.mode && inode == o.inode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && link == o.link;
    }
};

Name_State name_state(const std::string& path) {
    Name_State s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    if (S_ISLNK(st.st_mode)) s.link = fs::read_symlink(path).string();
    return s;
}

// A file of `size` bytes that begins with `head` and is a hole after it: cheap on the disk however large.
bool make_sparse_file(const std::string& path, std::string_view head, u64 size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, head.data(), head.size()) == ssize_t(head.size()) && ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

// Names in a folder, for the temporary files a replacement must not leave.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// "exe" a folder mount over the test's "app" folder, as in the program, and "sys" for the host files.
class Config_File_Disk : public shell_test::Shell_Mounts {
protected:
    std::string app, config;

    void SetUp() override {
        Shell_Mounts::SetUp();
        if (HasFatalFailure()) return;
        // Another user's run below has to reach the app folder.
        ASSERT_EQ(::chmod(tmp.c_str(), 0755), 0);
        app = exe;
        config = app + "/config.ini";
    }
};

// A settings file of 5 MiB, larger than a settings file was once thought to be: the window at x = 300,
// max_undo_history = 300, a recent project and tens of thousands of user variables. A start reads every
// one of them, and after its quit the file holds every one of them still.
TEST_F(Config_File_Disk, AFileOfMegabytesIsReadAndWrittenBackWhole) {
    const std::string recent = tmp + "/island.relvyn";
    write_text(recent, "x");
    std::string text = fmt::format("[General]\nmax_undo_history = 300\n\n[Window]\nx = 300\ny = 40\nwidth = 900\n"
                                   "height = 700\n\n[Recent Projects]\nproject0 = {}\n\n[User Variables]\n",
                                   recent);
    std::vector<User_Variable> variables;
    while (text.size() < (u64(5) << 20)) {
        const usize i = variables.size();
        variables.push_back({fmt::format("Erosion_Depth_{}", i), fmt::format("{} * 0.25 + height_of_the_ridge", i)});
        text += variables.back().name + " = " + variables.back().value + "\n";
    }
    write_text(config, text);

    Process_State first;
    load_config(first.targets());
    EXPECT_EQ(logged_starting_with("Skipped"), std::vector<std::string>{});
    EXPECT_EQ(first.settings.x, 300);
    EXPECT_EQ(first.settings.max_undo_history, 300);
    EXPECT_EQ(first.settings.recent_projects, std::vector<std::string>{recent});
    ASSERT_EQ(first.settings.user_variables.size(), variables.size());
    EXPECT_TRUE(first.settings.user_variables == variables);
    logged().clear();
    save_config(first.targets());
    EXPECT_EQ(logged_texts(), std::vector<std::string>{"Saving to config file: exe://config.ini"});

    Process_State second;
    load_config(second.targets());
    EXPECT_EQ(second.settings.x, 300);
    EXPECT_EQ(second.settings.y, 40);
    EXPECT_EQ(second.settings.width, 900);
    EXPECT_EQ(second.settings.max_undo_history, 300);
    EXPECT_EQ(second.settings.recent_projects, std::vector<std::string>{recent});
    EXPECT_TRUE(second.settings.user_variables == variables) << second.settings.user_variables.size() << " variables";
    EXPECT_EQ(read_text(config), config_text(second.targets()));
}

// A file that is there and that the start did not read holds settings the run never saw: the quit
// leaves it as it was (a link, and what it leads to, too), and the log says so once. A file of exactly
// the bound is read, and replaced by the quit.
TEST_F(Config_File_Disk, WhatTheStartDidNotReadTheQuitLeavesAsItWas) {
    const std::string head = "[General]\nmax_undo_history = 300\n";
    const std::string reason_too_large = "larger than " + qio::byte_size_text(MAX_CONFIG_FILE_SIZE);
    const struct Case {
        const char* name;
        std::function<bool()> make;
        std::string reason;  // empty: the file is read
        bool as_another_user = false;
    } cases[] = {
        {"a file of exactly the bound", [&] { return make_sparse_file(config, head, MAX_CONFIG_FILE_SIZE); }, ""},
        {"one byte more", [&] { return make_sparse_file(config, head, MAX_CONFIG_FILE_SIZE + 1); }, reason_too_large},
        {"a loop of links",
         [&] { return ::symlink("loop.ini", config.c_str()) == 0 && ::symlink("config.ini", (app + "/loop.ini").c_str()) == 0; },
         "Too many levels of symbolic links"},
        {"a link to a device", [&] { return ::symlink("/dev/null", config.c_str()) == 0; }, "not a regular file"},
        // Mode 0000: a run as another user when the test is root, whom no mode keeps from reading.
        {"a file this user may not read",
         [&] {
             write_text(config, head);
             return ::chmod(config.c_str(), 0000) == 0;
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names_in(app)) fs::remove(app + "/" + name);
        ASSERT_TRUE(c.make()) << std::strerror(errno);
        const Name_State before = name_state(config);
        const Name_State before_loop = name_state(app + "/loop.ini");

        // The start and the quit of one run: what it read, and the lines it logged about the file.
        auto run = [] {
            logged().clear();
            Process_State state;
            load_config(state.targets());
            save_config(state.targets());
            std::string said = std::to_string(state.settings.max_undo_history);
            for (const std::string& line : logged_texts())
                if (line.starts_with("Skipped") || line.starts_with("Left") || line.starts_with("Could not"))
                    said += "\n" + line;
            return said;
        };
        std::string said;
        if (c.as_another_user && other_user::available()) {
            const other_user::Run other = other_user::run_as_nobody(run);
            ASSERT_TRUE(other.finished) << other.said;
            said = other.said;
        } else {
            said = run();
        }

        if (c.reason.empty()) {
            EXPECT_EQ(said, "300");
            EXPECT_LT(name_state(config).size, 4096) << "the quit wrote the settings over it";
            continue;
        }
        EXPECT_EQ(said, "1024\nSkipped the config file exe://config.ini: " + c.reason +
                            "; every setting keeps its default\n"
                            "Left the config file exe://config.ini as it was: the start did not read it (" +
                            c.reason + "); the settings of this run are not saved");
        EXPECT_TRUE(name_state(config) == before);
        EXPECT_TRUE(name_state(app + "/loop.ini") == before_loop);
        EXPECT_EQ(names_in(app).size(), before_loop.exists ? 2u : 1u) << "a temporary file was left";
    }
    fs::remove(config);
}

// The writer makes only what a start reads back: settings whose text is larger than the bound are not
// written (the file that is there, which reads, stays), a text of exactly the bound is.
TEST_F(Config_File_Disk, SettingsLargerThanAStartReadsAreNotWrittenAndTheFileStays) {
    const std::string old_text = "[General]\nmax_undo_history = 300\n";
    for (const u64 extra : {u64(0), u64(1)}) {
        SCOPED_TRACE(extra);
        write_text(config, old_text);
        Process_State run;
        load_config(run.targets());
        // A value pasted into one of the Preferences' user variables, of the length that brings the file
        // to the bound (and one byte past it).
        run.settings.user_variables.push_back({"pasted", ""});
        const u64 without = config_text(run.targets()).size();
        run.settings.user_variables.back().value.assign(MAX_CONFIG_FILE_SIZE - without + extra, 'v');
        ASSERT_EQ(config_text(run.targets()).size(), MAX_CONFIG_FILE_SIZE + extra);
        logged().clear();
        save_config(run.targets());

        if (extra == 0) {
            EXPECT_EQ(logged_texts(), std::vector<std::string>{"Saving to config file: exe://config.ini"});
            Process_State next;
            load_config(next.targets());
            ASSERT_EQ(next.settings.user_variables.size(), 1u);
            EXPECT_EQ(next.settings.user_variables[0].value.size(), MAX_CONFIG_FILE_SIZE - without);
            continue;
        }
        EXPECT_EQ(logged_starting_with("Could not save"),
                  std::vector<std::string>{fmt::format(
                      "Could not save the config file exe://config.ini: the settings would take {} bytes, more than "
                      "the {} a start reads; the file stays as it was",
                      MAX_CONFIG_FILE_SIZE + 1, qio::byte_size_text(MAX_CONFIG_FILE_SIZE))});
        EXPECT_EQ(read_text(config), old_text);
        EXPECT_EQ(names_in(app), std::vector<std::string>{"config.ini"});
    }
}

// A settings file kept with the user's other settings elsewhere and linked beside the program: the start
// reads it through the link, and the quit writes the file the link leads to (beside that file, which
// keeps its mode) and leaves the link, whatever the chain. A link that leads nowhere yet gets its file;
// one whose file cannot be written says why in the log, and nothing the user wrote is lost.
TEST_F(Config_File_Disk, ALinkedSettingsFileStaysALinkAndTheFileItLeadsToGetsTheSettings) {
    const std::string dotfiles = tmp + "/home/dotfiles", own = dotfiles + "/relvyn.ini";
    const std::string old_text = "[General]\nmax_undo_history = 300\n";
    const struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        bool file_there;
        bool folder_there;
        bool lock_folder;
        std::string failure;  // empty: the save succeeds
    } cases[] = {
        {"an absolute link", {{config, own}}, true, true, false, ""},
        {"a relative link", {{config, "../home/dotfiles/relvyn.ini"}}, true, true, false, ""},
        // The second link's relative target is taken from its own folder, not from the first one's.
        {"a chain of links",
         {{config, "../home/current.ini"}, {tmp + "/home/current.ini", "dotfiles/relvyn.ini"}},
         true, true, false, ""},
        {"a link to a file not made yet", {{config, own}}, false, true, false, ""},
        {"a link into a folder that is not there", {{config, own}}, false, false, false,
         "resolving the path failed: the folder no longer exists"},
        {"a link into a folder nobody may write", {{config, own}}, true, true, true,
         "creating the temporary file failed: permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp + "/home");
        for (const std::string& name : names_in(app)) fs::remove(app + "/" + name);
        if (c.folder_there) fs::create_directories(dotfiles);
        if (c.file_there) {
            write_text(own, old_text);
            ASSERT_EQ(::chmod(own.c_str(), 0640), 0);
        }
        for (const auto& [name, target] : c.links) ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
        std::optional<test_support::Locked_Folder> locked;
        if (c.lock_folder) {
            locked.emplace(dotfiles);
            if (!locked->ready()) {
                std::printf("Skipped \"%s\": the folder cannot be locked here\n", c.name);
                continue;
            }
        }

        Process_State run;
        load_config(run.targets());
        EXPECT_EQ(run.settings.max_undo_history, c.file_there ? 300 : 1024);
        EXPECT_EQ(logged_starting_with("Skipped"), std::vector<std::string>{});
        run.settings.max_undo_history = 500;
        logged().clear();
        save_config(run.targets());
        if (locked) locked->unlock();

        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(name)) << name;
            EXPECT_EQ(fs::read_symlink(name).string(), target) << name;
        }
        EXPECT_EQ(names_in(app), std::vector<std::string>{"config.ini"});
        if (c.failure.empty()) {
            EXPECT_EQ(logged_texts(), std::vector<std::string>{"Saving to config file: exe://config.ini"});
            EXPECT_EQ(read_text(own), config_text(run.targets()));
            EXPECT_NE(read_text(own).find("\nmax_undo_history = 500\n"), std::string::npos);
            struct stat st {};
            ASSERT_EQ(::stat(own.c_str(), &st), 0);
            if (c.file_there) {
                EXPECT_EQ(st.st_mode & 07777, 0640u);
            }
            EXPECT_EQ(names_in(dotfiles), std::vector<std::string>{"relvyn.ini"}) << "a temporary file was left";
        } else {
            EXPECT_EQ(logged_starting_with("Could not save"),
                      std::vector<std::string>{"Could not save the config file exe://config.ini: " + c.failure});
            EXPECT_EQ(fs::exists(own), c.file_there);
            if (c.file_there) {
                EXPECT_EQ(read_text(own), old_text);
                EXPECT_EQ(names_in(dotfiles), std::vector<std::string>{"relvyn.ini"});
            }
        }
    }
}

}  // namespace
