// The "gtk3" file-dialog provider and the choice of providers at start-up.
//
// The provider loads GTK 3, GLib and GObject by name, so its tests run in a child run of this test
// program whose LD_LIBRARY_PATH holds stand-in libraries of the test's own (tests/qio/gtk3_stub); the
// stand-ins record each call and answer as scripted. The child runs the suites named Child_*, which
// skip themselves in an ordinary run. A last test uses the real GTK 3 when it is installed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dialog_tool_fixture.h"
#include "qio/dialog.h"

extern char** environ;

namespace {

using namespace qio_test;

constexpr const char* MODE_VARIABLE = "QIO_GTK3_CHILD";

std::string child_mode() {
    const char* mode = std::getenv(MODE_VARIABLE);
    return mode ? mode : "";
}

// ---- Running this program as a child ---------------------------------------------------------------

struct Child_Run {
    int exit_code = -1;
    std::string output;
};

// Runs the given test suites in a child with this environment, changed by `set` ("NAME=value") and
// without the names in `unset`.
Child_Run run_child(const std::string& filter, const std::vector<std::string>& set,
                    const std::vector<std::string>& unset, const std::string& output_file) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
        for (const std::string& s : set) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter_arg = "--gtest_filter=" + filter;
    char name[] = "qio_tests";
    char* argv[] = {name, filter_arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Child_Run run;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = read_host_file(output_file);
    return run;
}

class Qio_Gtk3 : public ::testing::Test {
protected:
    std::string tmp;
    void SetUp() override { tmp = make_temp_folder(); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    Child_Run run(const std::string& filter, const std::vector<std::string>& set,
                  const std::vector<std::string>& unset = {}) {
        return run_child(filter, set, unset, tmp + "/child.out");
    }
};

void expect_child_passed(const Child_Run& run) {
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

TEST_F(Qio_Gtk3, TheProviderWorksAgainstStandInLibraries) {
    std::string stub = QIO_GTK3_STUB_DIR;
    expect_child_passed(run("Child_Gtk3.*:Child_Dialog_Order.*",
                            {std::string(MODE_VARIABLE) + "=complete", "LD_LIBRARY_PATH=" + stub + "/complete"}));
}

TEST_F(Qio_Gtk3, AMissingEntryPointKeepsTheProviderOut) {
    std::string stub = QIO_GTK3_STUB_DIR;
    expect_child_passed(run("Child_Gtk3_Incomplete.*", {std::string(MODE_VARIABLE) + "=incomplete",
                                                        "LD_LIBRARY_PATH=" + stub + "/incomplete:" + stub +
                                                            "/complete"}));
}

// With the real GTK 3: no display means no provider; under an X server GTK initialises.
TEST_F(Qio_Gtk3, RealGtkInitialisesOnlyWithADisplay) {
    Child_Run headless = run("Child_Real_Gtk.*", {std::string(MODE_VARIABLE) + "=real-headless"},
                             {"DISPLAY", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH"});
    if (headless.output.find("GTK 3 is not installed") != std::string::npos) {
        GTEST_SKIP() << "GTK 3 is not installed";
    }
    expect_child_passed(headless);
    // Asked a second time in one process after GTK could not start (registration's second round).
    expect_child_passed(run("Child_Real_Gtk_Again.*", {std::string(MODE_VARIABLE) + "=real-again"},
                            {"DISPLAY", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH"}));

    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    pid_t server = 0;
    if (display.empty()) {
        int number = 90 + static_cast<int>(getpid() % 100);
        display = ":" + std::to_string(number);
        std::string arg_display = display;
        char xvfb[] = "Xvfb";
        char nolisten[] = "-nolisten";
        char tcp[] = "tcp";
        char* argv[] = {xvfb, arg_display.data(), nolisten, tcp, nullptr};
        if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, argv, environ) != 0) GTEST_SKIP() << "no X server";
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 400 && !std::filesystem::exists(socket); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    Child_Run shown = run("Child_Real_Gtk.*", {std::string(MODE_VARIABLE) + "=real-display", "DISPLAY=" + display},
                          {"WAYLAND_DISPLAY", "LD_LIBRARY_PATH"});
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    expect_child_passed(shown);
}

// ---- The child side: the stand-in libraries ---------------------------------------------------------

// The recorder library the stand-ins share, reached from the test.
struct Stub_Recorder {
    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*set)(int, int) = nullptr;
    void (*set_filename)(const char*) = nullptr;
    const char* (*log)() = nullptr;
    int (*fire_timeout)() = nullptr;

    bool open() {
        std::string path = std::string(QIO_GTK3_STUB_DIR "/record/libqio_stub_record.so");
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (!handle) return false;
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "stub_reset"));
        set = reinterpret_cast<void (*)(int, int)>(dlsym(handle, "stub_set"));
        set_filename = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "stub_set_filename"));
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "stub_log"));
        fire_timeout = reinterpret_cast<int (*)()>(dlsym(handle, "stub_fire_timeout"));
        return reset && set && set_filename && log && fire_timeout;
    }
    void close() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = log();
        for (usize start = 0; start < text.size();) {
            usize end = text.find('\n', start);
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
};

// The answers the recorder can be scripted with (gtk3_stub/stub_record.h).
enum Stub_Answer {
    INIT_CHECK,
    DIALOG_NEW,
    SET_FOLDER,
    RUN,
    ADD_BUTTON,
    FILTERS,
    PENDING,
    PENDING_ON_DESTROY,
    RUN_TICKS,
    QUESTION_AT,
    QUESTION,
    LOADING
};

class Child_Gtk3 : public Qio_Test {
protected:
    Stub_Recorder stub;
    void* user = nullptr;

    void SetUp() override {
        Qio_Test::SetUp();
        if (child_mode() != "complete") GTEST_SKIP() << "runs inside Qio_Gtk3.TheProviderWorksAgainstStandInLibraries";
        ASSERT_TRUE(stub.open());
        stub.reset();
    }
    void TearDown() override {
        if (user) qio::gtk3_dialog_provider.fini(user);
        stub.close();
        Qio_Test::TearDown();
    }
    void start() {
        auto [u, ok] = qio::gtk3_dialog_provider.init(ctx);
        ASSERT_TRUE(ok);
        user = u;
        stub.reset();
    }
};

bool library_loaded(const char* name) {
    void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST_F(Child_Gtk3, InitLoadsTheVersionedLibraryAndPutsSigpipeBack) {
    signal(SIGPIPE, SIG_DFL);
    auto [u, ok] = qio::gtk3_dialog_provider.init(ctx);
    ASSERT_TRUE(ok);
    user = u;
    auto* s = static_cast<qio::Gtk3_State*>(u);
    // Only libgtk-3.so.0 exists among the stand-ins; the entry point comes from it.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(s->gtk_init_check), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), std::string(QIO_GTK3_STUB_DIR "/complete/libgtk-3.so.0"));
    EXPECT_NE(s->glib, nullptr);
    EXPECT_NE(s->gobject, nullptr);
    EXPECT_NE(s->g_signal_connect_data, nullptr);
    EXPECT_EQ(stub.lines(), (std::vector<std::string>{"gtk_init_check null null"}));
    // The stand-in left SIGPIPE ignored, as GTK may.
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);

    qio::gtk3_dialog_provider.fini(user);
    user = nullptr;
    EXPECT_FALSE(library_loaded("libgtk-3.so.0"));
}

TEST_F(Child_Gtk3, NoDisplayMeansNoProvider) {
    stub.set(INIT_CHECK, 0);
    auto [u, ok] = qio::gtk3_dialog_provider.init(ctx);
    EXPECT_FALSE(ok);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(stub.lines(), (std::vector<std::string>{"gtk_init_check null null"}));
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    EXPECT_FALSE(library_loaded("libgtk-3.so.0"));
    EXPECT_FALSE(library_loaded("libgobject-2.0.so"));
}

TEST_F(Child_Gtk3, AnOpenDialogRunsWithFolderAndFiltersAndIsDestroyedBetweenEvents) {
    start();
    stub.set(PENDING, 2);
    stub.set(PENDING_ON_DESTROY, 1);
    const std::string_view images[] = {"png", "jpg"};
    const std::string_view project[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Images", images}, {"Project Files", project}};
    auto [path, ok] = qio::gtk3_dialog_provider.open_file(user, "Open Project", "/start dir", "ignored.relvyn",
                                                          std::span<const qio::File_Filter>(filters));
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "/chosen/file");
    EXPECT_EQ(stub.lines(), (std::vector<std::string>{
                                "dialog_new title=[Open Project] parent=null action=0 buttons=[ _Cancel:-6 _Open:-3 ]",
                                "set_current_folder [/start dir]",
                                "filter_new",
                                "filter_add_pattern 0 [*.png]",
                                "filter_add_pattern 0 [*.jpg]",
                                "filter_set_name 0 [Images (*.png, *.jpg)]",
                                "add_filter dialog 0",
                                "filter_new",
                                "filter_add_pattern 1 [*.relvyn]",
                                "filter_set_name 1 [Project Files (*.relvyn)]",
                                "add_filter dialog 1",
                                "run dialog",
                                "get_filename",
                                "g_free",
                                "main_iteration",
                                "main_iteration",
                                "destroy dialog",
                                "main_iteration",
                            }));
}

bool cancel_always() { return true; }

// A dialog closed for a wanted cancel is destroyed before GTK's pending events are processed, those of
// the destruction with the ones that were pending already: the chooser's own loading of a large folder
// (idle steps that keep events pending while it lives) is ended by the destruction instead of being run
// to its end first, with the window on screen while the program waits to act on its end. Closed by the
// user's answer, the events before the destruction are processed first, loading and all.
TEST_F(Child_Gtk3, ADialogClosedForAWantedCancelIsDestroyedBeforeItsEventsAreProcessed) {
    start();
    for (bool wanted : {true, false}) {
        SCOPED_TRACE(wanted);
        stub.reset();
        stub.set(RUN_TICKS, 1);
        stub.set(PENDING, 2);
        stub.set(PENDING_ON_DESTROY, 1);
        stub.set(LOADING, 1000);
        ctx->dialog_cancel_wanted = wanted ? cancel_always : nullptr;
        auto [path, ok] = qio::gtk3_dialog_provider.open_file(user, "Open Project", "/d", "", {});
        EXPECT_EQ(ok, !wanted);
        std::vector<std::string> lines = stub.lines();
        const auto destroyed = std::find(lines.begin(), lines.end(), "destroy dialog");
        ASSERT_NE(destroyed, lines.end());
        const std::vector<std::string> after(destroyed + 1, lines.end());
        EXPECT_EQ(std::count(lines.begin(), destroyed, "main_iteration"), wanted ? 0 : 2);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "load_step"), wanted ? 0 : 1000);
        EXPECT_EQ(after, (std::vector<std::string>(wanted ? 3 : 1, "main_iteration")));
    }
    ctx->dialog_cancel_wanted = nullptr;
}

TEST_F(Child_Gtk3, ASaveDialogNamesTheFileMayCreateFoldersAndAsksBeforeReplacing) {
    start();
    stub.set_filename("/d/new.relvyn");
    const std::string_view project[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Project Files", project}};
    auto [path, ok] = qio::gtk3_dialog_provider.save_file(user, "Save Project File", "/d", "a.relvyn",
                                                          std::span<const qio::File_Filter>(filters));
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "/d/new.relvyn");
    EXPECT_EQ(stub.lines(), (std::vector<std::string>{
                                "dialog_new title=[Save Project File] parent=null action=1 buttons=[ _Cancel:-6 ]",
                                "set_current_folder [/d]",
                                "set_current_name [a.relvyn]",
                                "filter_new",
                                "filter_add_pattern 0 [*.relvyn]",
                                "filter_set_name 0 [Project Files (*.relvyn)]",
                                "add_filter dialog 0",
                                "set_create_folders 1",
                                "add_button _Save:-3",
                                "set_do_overwrite_confirmation 1",
                                "run dialog",
                                "get_filename",
                                "g_free",
                                "destroy dialog",
                            }));
}

TEST_F(Child_Gtk3, AFolderDialogSelectsAFolder) {
    start();
    stub.set_filename("/picked");
    auto [path, ok] = qio::gtk3_dialog_provider.open_folder(user, "Pick", "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "/picked");
    EXPECT_EQ(stub.lines(), (std::vector<std::string>{
                                "dialog_new title=[Pick] parent=null action=2 buttons=[ _Cancel:-6 _Select:-3 ]",
                                "run dialog",
                                "get_filename",
                                "g_free",
                                "destroy dialog",
                            }));
}

TEST_F(Child_Gtk3, FailuresAndCancelsShowNothingOrReturnNothing) {
    start();
    const std::string_view ext[] = {"a"};
    const qio::File_Filter two[] = {{"A", ext}, {"B", ext}};
    struct Case {
        const char* name;
        int answer;
        int value;
        bool save;
        bool shown;      // the dialog was run
        bool destroyed;  // a dialog was made and destroyed
    };
    const Case cases[] = {
        {"no dialog", DIALOG_NEW, 0, false, false, false},
        {"folder refused", SET_FOLDER, 0, false, false, true},
        {"folder refused on save", SET_FOLDER, 0, true, false, true},
        {"second filter not made", FILTERS, 1, false, false, true},
        {"no save button", ADD_BUTTON, 0, true, false, true},
        {"cancelled", RUN, -6, false, true, true},
        {"window closed", RUN, -4, true, true, true},
        {"ok is not accept", RUN, -5, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reset();
        stub.set(c.answer, c.value);
        auto slot = c.save ? qio::gtk3_dialog_provider.save_file : qio::gtk3_dialog_provider.open_file;
        auto [path, ok] = slot(user, "t", "/d", "f", std::span<const qio::File_Filter>(two));
        EXPECT_FALSE(ok);
        EXPECT_EQ(path, "");
        std::vector<std::string> lines = stub.lines();
        auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_EQ(has("run dialog"), c.shown);
        EXPECT_EQ(has("destroy dialog"), c.destroyed);
        EXPECT_FALSE(has("get_filename"));
    }
}

// The context's hook, saying "cancel" from its third question on.
int cancel_questions = 0;
bool cancel_from_the_third_question() { return ++cancel_questions >= 3; }

// While a dialog runs, its main loop asks the hook through a timeout source: once it says so the dialog
// answers Cancel (the user's Accept never comes); without it the dialog runs to the user's answer. The
// source goes with the run. With Save pressed on a name that exists, the chooser has asked before
// replacing it, in a dialog of its own whose main loop is nested in the chooser's run and ends only with a
// response to that dialog: the wanted cancel answers Cancel there too, at the first firing that sees it,
// and the Replace the user would have clicked later never comes. Windows of the chooser that are not
// dialogs, and dialogs that are not the chooser's, are left alone.
TEST_F(Child_Gtk3, AWantedCancelAnswersTheChooserAndEveryDialogItOpenedWithCancel) {
    start();
    for (bool question : {false, true}) {
        for (bool wanted : {true, false}) {
            SCOPED_TRACE(testing::Message() << "question " << question << ", wanted " << wanted);
            stub.reset();
            stub.set(RUN_TICKS, 10);
            stub.set(QUESTION_AT, question ? 1 : -1);
            stub.set(QUESTION, -3);
            cancel_questions = 0;
            ctx->dialog_cancel_wanted = wanted ? cancel_from_the_third_question : nullptr;
            auto [path, ok] = qio::gtk3_dialog_provider.save_file(user, "t", "/d", "f", {});
            std::vector<std::string> lines = stub.lines();
            const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
            const auto has = [&](const std::string& l) { return at(l) < std::ssize(lines); };
            EXPECT_EQ(ok, !wanted);
            EXPECT_EQ(path, wanted ? "" : "/chosen/file");
            EXPECT_EQ(has("response dialog -6"), wanted);
            EXPECT_EQ(has("get_filename"), !wanted);
            EXPECT_EQ(cancel_questions, wanted ? 3 : 0) << "the dialogs outlived the firing that wanted them closed";
            EXPECT_EQ(has("run question"), question);
            EXPECT_EQ(has("response question -6"), question && wanted);
            if (question && wanted) {
                EXPECT_LT(at("response question -6"), at("destroy question"));
            }
            for (const std::string& l : lines) {
                EXPECT_FALSE(l.starts_with("response popup") || l.starts_with("response other")) << l;
            }
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "g_object_ref"),
                      std::count(lines.begin(), lines.end(), "g_object_unref"));
            EXPECT_TRUE(has("destroy dialog"));
            EXPECT_EQ(stub.fire_timeout(), 0) << "the timeout source outlived the dialog";
        }
    }
    ctx->dialog_cancel_wanted = nullptr;
}

TEST_F(Child_Gtk3, AcceptingWithoutAFileNameGivesAnEmptyPath) {
    start();
    stub.set_filename(nullptr);
    auto [path, ok] = qio::gtk3_dialog_provider.open_file(user, "t", "", "", {});
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "");
    std::vector<std::string> lines = stub.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "g_free"), 0);
}

class Child_Gtk3_Incomplete : public Qio_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        if (child_mode() != "incomplete") GTEST_SKIP() << "runs inside Qio_Gtk3.AMissingEntryPointKeepsTheProviderOut";
    }
};

TEST_F(Child_Gtk3_Incomplete, InitFailsBeforeTouchingGtkAndUnloadsEverything) {
    auto [user, ok] = qio::gtk3_dialog_provider.init(ctx);
    EXPECT_FALSE(ok);
    EXPECT_EQ(user, nullptr);
    EXPECT_FALSE(library_loaded("libgtk-3.so.0"));
    EXPECT_FALSE(library_loaded("libglib-2.0.so"));
    EXPECT_FALSE(library_loaded("libgobject-2.0.so"));
}

// ---- The child side: registration order by desktop ---------------------------------------------------

class Child_Dialog_Order : public Qio_Test {
protected:
    Stub_Recorder stub;
    Fake_Tools tools;

    void SetUp() override {
        Qio_Test::SetUp();
        if (child_mode() != "complete") GTEST_SKIP() << "runs inside Qio_Gtk3.TheProviderWorksAgainstStandInLibraries";
        ASSERT_TRUE(stub.open());
        stub.reset();
        ctx->process_provider = &qio::posix_process_provider;
        tools.install(host("tools"));
        available(true, true, true, true);
    }
    void TearDown() override {
        qio::fini_dialog_providers(ctx);
        tools.uninstall();
        stub.close();
        Qio_Test::TearDown();
    }

    void available(bool zenity, bool gtk3, bool yad, bool kdialog) {
        tools.add("zenity", zenity ? 0 : 1);
        tools.add("yad", yad ? 252 : 0);
        tools.add("kdialog", kdialog ? 0 : 255);
        stub.set(INIT_CHECK, gtk3 ? 1 : 0);
    }

    std::vector<std::string> register_with(const std::vector<std::pair<std::string, std::string>>& desktop) {
        qio::fini_dialog_providers(ctx);
        ctx->environment = {{"PATH", std::getenv("PATH")}, {"HOME", "/nonexistent"}};
        for (const auto& [key, value] : desktop) ctx->environment[key] = value;
        for (const char* tool : {"zenity", "yad", "kdialog"}) tools.clear_calls(tool);
        qio::register_dialog_providers(ctx);
        std::vector<std::string> names;
        for (const qio::Dialog_Entry& e : ctx->dialog_providers) names.emplace_back(e.name);
        return names;
    }

    usize probes(const char* tool) const { return tools.calls(tool).size(); }
};

using Names = std::vector<std::string>;
const Names GTK_FAMILY = {"zenity", "gtk3", "yad", "kdialog", "null"};
const Names KDE_FAMILY = {"kdialog", "gtk3", "zenity", "yad", "null"};

TEST_F(Child_Dialog_Order, TheDesktopChoosesTheOrder) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> desktop;
        Names expected;
    };
    const Case cases[] = {
        {{}, GTK_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, GTK_FAMILY},
        {{{"XDG_SESSION_DESKTOP", "ubuntu"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, GTK_FAMILY},
        {{{"XDG_SESSION_DESKTOP", "ubuntu"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, GTK_FAMILY},
        {{{"XDG_SESSION_DESKTOP", ""}, {"XDG_CURRENT_DESKTOP", "KDE"}}, GTK_FAMILY},
        {{{"XDG_SESSION_DESKTOP", "kde"}}, KDE_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, KDE_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "x-cinnamon:Cinnamon"}}, GTK_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "Deepin:DDE"}}, KDE_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "unknown:LXQt:GNOME"}}, KDE_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "GNOME:KDE"}}, GTK_FAMILY},
        {{{"DESKTOP_SESSION", "lxqt"}}, KDE_FAMILY},
        {{{"DESKTOP_SESSION", "plasma"}}, GTK_FAMILY},
        {{{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DESKTOP_SESSION", "kde"}}, GTK_FAMILY},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& [k, v] : c.desktop) label += k + "=" + v + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(register_with(c.desktop), c.expected);
        EXPECT_EQ(ctx->dialog_provider, 0);
        // Every provider of the order is probed once, even after an earlier one succeeded.
        for (const char* tool : {"zenity", "yad", "kdialog"}) {
            EXPECT_EQ(tools.calls(tool), (std::vector<Names>{{"--version"}})) << tool;
        }
    }
}

TEST_F(Child_Dialog_Order, WhenNothingWorksEveryProviderIsTriedTwiceAndNullIsActive) {
    available(false, false, false, false);
    stub.reset();
    stub.set(INIT_CHECK, 0);
    EXPECT_EQ(register_with({{"XDG_SESSION_DESKTOP", "KDE"}}), (Names{"null"}));
    for (const char* tool : {"zenity", "yad", "kdialog"}) EXPECT_EQ(probes(tool), 2u) << tool;
    std::vector<std::string> lines = stub.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gtk_init_check null null"), 2);
    EXPECT_TRUE(qio::dialog_providers(ctx).names.empty());
    EXPECT_FALSE(qio::dialog_open_file(ctx, "t", "/", "", {}).ok);

    // Without a desktop the default order is tried once only.
    stub.reset();
    stub.set(INIT_CHECK, 0);
    EXPECT_EQ(register_with({}), (Names{"null"}));
    for (const char* tool : {"zenity", "yad", "kdialog"}) EXPECT_EQ(probes(tool), 1u) << tool;
}

TEST_F(Child_Dialog_Order, OnlyWorkingProvidersAreListedAndTheSettingPicksOne) {
    // GTK family with zenity and gtk3: zenity is active until the setting's default "gtk3" is applied.
    available(true, true, false, false);
    EXPECT_EQ(register_with({{"XDG_CURRENT_DESKTOP", "GNOME"}}), (Names{"zenity", "gtk3", "null"}));
    EXPECT_EQ(qio::dialog_providers(ctx).current, 0);
    qio::select_dialog_provider(ctx, "gtk3");
    EXPECT_EQ(qio::dialog_providers(ctx).current, 1);

    // KDE family without GTK: the default setting leaves kdialog active.
    available(true, false, true, true);
    EXPECT_EQ(register_with({{"XDG_CURRENT_DESKTOP", "KDE"}}), (Names{"kdialog", "zenity", "yad", "null"}));
    qio::select_dialog_provider(ctx, "gtk3");
    EXPECT_EQ(qio::dialog_providers(ctx).current, 0);
    qio::Dialog_Provider_Names list = qio::dialog_providers(ctx);
    EXPECT_EQ(list.names, (std::vector<std::string_view>{"kdialog", "zenity", "yad"}));
}

// ---- The child side: the real GTK 3 ------------------------------------------------------------------

TEST(Child_Real_Gtk, InitialisesExactlyWhenADisplayIsThere) {
    std::string mode = child_mode();
    if (!mode.starts_with("real")) GTEST_SKIP() << "runs inside Qio_Gtk3.RealGtkInitialisesOnlyWithADisplay";
    auto probe = qio::load_library_with_version("libgtk-3.so");
    if (!probe.ok) {
        std::printf("GTK 3 is not installed\n");
        GTEST_SKIP() << "GTK 3 is not installed";
    }
    // The probe's handle stays open for the child's life. Closing it would unload GTK with what its
    // loading allocated into its own global data, and the leak check at the child's end would report
    // that memory as lost (the provider's own loading is exempt from the check in sanitized builds).
    qio::Context ctx;
    auto [user, ok] = qio::gtk3_dialog_provider.init(&ctx);
    EXPECT_EQ(ok, mode == "real-display");
    if (ok) qio::gtk3_dialog_provider.fini(user);
}

// Without a display the real GTK is loaded, started, refused and unloaded; GLib stays and still holds
// what GTK registered. Asking again must not start GTK a second time (that crashed in GLib's tables of
// interned names); it fails at once.
TEST(Child_Real_Gtk_Again, AGtkThatCouldNotStartIsNotStartedAgain) {
    if (child_mode() != "real-again") GTEST_SKIP() << "runs inside Qio_Gtk3.RealGtkInitialisesOnlyWithADisplay";
    qio::Context ctx;
    for (int round = 0; round < 2; ++round) {
        auto [user, ok] = qio::gtk3_dialog_provider.init(&ctx);
        EXPECT_FALSE(ok) << "round " << round;
        if (ok) qio::gtk3_dialog_provider.fini(user);
    }
}

}  // namespace
