// The kdialog, zenity and yad file-dialog providers against stand-in tools of the test's own: probes,
// exact argument vectors, answers and cancels, error output that must neither block the tool nor reach
// the answer, and strings that must not change the command.
#include <unistd.h>

#include <atomic>

#include "qio/dialog.h"
#include "dialog_tool_fixture.h"

namespace {

using namespace qio_test;
using qio::Dialog_Kind;
using Args = std::vector<std::string>;

class Qio_Dialog_Tools : public Qio_Test {
protected:
    Fake_Tools tools;

    void SetUp() override {
        Qio_Test::SetUp();
        ctx->process_provider = &qio::posix_process_provider;
        tools.install(host("tools"));
        // Copied only after install() has put the scripts' folder in front of PATH; copied
        // earlier, the context would hold a search path without the scripts.
        ctx->environment["PATH"] = std::getenv("PATH");
        tools.add("zenity", 0);
        tools.add("kdialog", 0);
        // The yad provider takes 252 from "--version" as success, where the other two take 0; the
        // probe test below checks both ways.
        tools.add("yad", 252);
    }

    void TearDown() override {
        // PATH belongs to the whole process, so it has to be put back or later tests would inherit
        // this test's folder.
        tools.uninstall();
        Qio_Test::TearDown();
    }

    // The provider's user value from a successful probe.
    void* start(const qio::Dialog_Provider& provider) {
        // EXPECT and not ASSERT, which needs a function returning void. The caller has to hand the
        // user to the same provider's fini.
        auto [user, ok] = provider.init(ctx);
        EXPECT_TRUE(ok) << provider.name;
        return user;
    }

    // The scripts record "$@", which leaves out the program name, while the argument builders put
    // it first. This adds it, so {"--version"} for yad becomes {"yad", "--version"}.
    static Args with_program(std::string_view program, const Args& recorded) {
        Args out = {std::string(program)};
        out.insert(out.end(), recorded.begin(), recorded.end());
        return out;
    }
};

// Gives null for a name outside the three; the tests use the result unchecked, so they may pass
// only these names.
const qio::Dialog_Provider* provider_named(std::string_view name) {
    for (const qio::Dialog_Provider* p :
         {&qio::kdialog_dialog_provider, &qio::zenity_dialog_provider, &qio::yad_dialog_provider}) {
        if (p->name == name) return p;
    }
    return nullptr;
}

TEST_F(Qio_Dialog_Tools, ProbesAcceptOnlyTheExpectedVersionStatus) {
    struct Case {
        const char* tool;
        int version_status;  // -1: the tool is missing
        bool registered;
    };
    // For each tool: the status its probe expects, a wrong one, and no tool at all. 0 is right for
    // zenity and kdialog but wrong for yad, so the expected status belongs to the provider and not
    // to a common rule.
    const Case cases[] = {
        {"zenity", 0, true},   {"zenity", 1, false},   {"zenity", -1, false},
        {"kdialog", 0, true},  {"kdialog", 252, false}, {"kdialog", -1, false},
        {"yad", 252, true},    {"yad", 0, false},      {"yad", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.tool, c.version_status));
        // The scripts append to their record, so an older call would show up next to this probe.
        tools.clear_calls(c.tool);
        if (c.version_status < 0) {
            tools.remove(c.tool);
        } else {
            tools.add(c.tool, c.version_status);
        }
        const qio::Dialog_Provider* provider = provider_named(c.tool);
        auto [user, ok] = provider->init(ctx);
        EXPECT_EQ(ok, c.registered);
        if (ok) {
            EXPECT_EQ(static_cast<qio::Dialog_Tool_User*>(user)->ctx, ctx);
            provider->fini(user);
        } else {
            EXPECT_EQ(user, nullptr);
        }
        if (c.version_status >= 0) {
            EXPECT_EQ(tools.calls(c.tool), (std::vector<Args>{{"--version"}}));
        }
    }
    // Checked after accepted, refused and missing tools alike, so each of these ways out has to
    // remove its process mount.
    EXPECT_TRUE(ctx->mounts.size() == 3) << "a pid mount was left behind";
}

TEST_F(Qio_Dialog_Tools, TheWorkedSaveRequestGivesTheseExactCommandLines) {
    const std::string_view relvyn[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Project Files", relvyn}};
    struct Case {
        const char* tool;
        Args expected;
    };
    // The folder /home/u/p and the name a.relvyn are joined into one start path. kdialog takes it
    // as a bare argument followed by the filter text, while zenity and yad take options, with the
    // filter's label before the bar and its patterns after it.
    const Case cases[] = {
        {"kdialog", {"kdialog", "--title=Save Project File", "--getsavefilename", "/home/u/p/a.relvyn",
                     "Project Files (*.relvyn)"}},
        {"zenity", {"zenity", "--title=Save Project File", "--file-selection", "--filename=/home/u/p/a.relvyn",
                    "--file-filter=Project Files (*.relvyn)|*.relvyn", "--save", "--confirm-overwrite"}},
        {"yad", {"yad", "--on-top", "--no-escape", "--center", "--width=700", "--height=450",
                 "--title=Save Project File", "--file", "--filename=/home/u/p/a.relvyn",
                 "--file-filter=Project Files (*.relvyn)|*.relvyn", "--save", "--confirm-overwrite"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const qio::Dialog_Provider* provider = provider_named(c.tool);
        void* user = start(*provider);
        // The probe has already been recorded as a call; without clearing, calls[0] would be
        // "--version".
        tools.clear_calls(c.tool);
        tools.answer(c.tool, 0, "/home/u/p/a.relvyn\n");
        auto [path, ok] = provider->save_file(user, "Save Project File", "/home/u/p", "a.relvyn",
                                                  std::span<const qio::File_Filter>(filters));
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, "/home/u/p/a.relvyn");
        auto calls = tools.calls(c.tool);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(with_program(c.tool, calls[0]), c.expected);
        provider->fini(user);
    }
}

TEST_F(Qio_Dialog_Tools, ArgumentVectorsForEachKindStartPathAndFilter) {
    const std::string_view images_ext[] = {"png", "jpg"};
    const std::string_view raw_ext[] = {"raw"};
    const qio::File_Filter images[] = {{"Images", images_ext}};
    const qio::File_Filter two[] = {{"Images", images_ext}, {"Raw", raw_ext}};
    struct Case {
        const char* name;
        Dialog_Kind kind;
        const char* title;
        const char* dir;
        const char* file;
        std::span<const qio::File_Filter> filters;
        Args kdialog;
        Args zenity;  // yad: its six fixed arguments, then the same with "--file" for "--file-selection"
    };
    // An empty title leaves its option out. A given folder gets a slash appended, so "/d" gives
    // "/d/" and "/d/" gives "/d//". kdialog puts several filters into one argument, split by line
    // feeds, and passes an empty argument when there are none; zenity repeats "--file-filter" and
    // separates patterns by a comma and a space in the label but by a space alone after the bar.
    const Case cases[] = {
        {"open folder", Dialog_Kind::OPEN_FOLDER, "", "/d", "", {},
         {"kdialog", "--getexistingdirectory", "/d/", ""},
         {"zenity", "--file-selection", "--filename=/d/", "--directory"}},
        {"neither folder nor file", Dialog_Kind::OPEN_FILE, "T", "", "", {},
         {"kdialog", "--title=T", "--getopenfilename", ""},
         {"zenity", "--title=T", "--file-selection"}},
        {"folder already ending in a slash", Dialog_Kind::OPEN_FILE, "", "/d/", "", {},
         {"kdialog", "--getopenfilename", "/d//", ""},
         {"zenity", "--file-selection", "--filename=/d//"}},
        {"file without folder", Dialog_Kind::SAVE_FILE, "", "", "a.png", {},
         {"kdialog", "--getsavefilename", "a.png", ""},
         {"zenity", "--file-selection", "--filename=a.png", "--save", "--confirm-overwrite"}},
        {"two extensions", Dialog_Kind::OPEN_FILE, "", "", "", images,
         {"kdialog", "--getopenfilename", "Images (*.png *.jpg)"},
         {"zenity", "--file-selection", "--file-filter=Images (*.png, *.jpg)|*.png *.jpg"}},
        {"several filters", Dialog_Kind::OPEN_FILE, "", "/d", "f", two,
         {"kdialog", "--getopenfilename", "/d/f", "Images (*.png *.jpg)\nRaw (*.raw)"},
         {"zenity", "--file-selection", "--filename=/d/f", "--file-filter=Images (*.png, *.jpg)|*.png *.jpg",
          "--file-filter=Raw (*.raw)|*.raw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qio::kdialog_arguments(c.kind, c.title, c.dir, c.file, c.filters), c.kdialog);
        EXPECT_EQ(qio::zenity_arguments(c.kind, c.title, c.dir, c.file, c.filters), c.zenity);
        Args yad = {"yad", "--on-top", "--no-escape", "--center", "--width=700", "--height=450"};
        for (usize i = 1; i < c.zenity.size(); i++) yad.push_back(c.zenity[i] == "--file-selection" ? "--file" : c.zenity[i]);
        EXPECT_EQ(qio::yad_arguments(c.kind, c.title, c.dir, c.file, c.filters), yad);
    }
}

TEST_F(Qio_Dialog_Tools, OpenFolderAndOpenFileReachTheToolWithTheirKind) {
    void* user = start(qio::kdialog_dialog_provider);
    tools.answer("kdialog", 0, "/chosen/folder\n");
    tools.clear_calls("kdialog");
    auto [folder, ok] = qio::kdialog_dialog_provider.open_folder(user, "Pick", "/start");
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, "/chosen/folder");
    auto [file, file_ok] = qio::kdialog_dialog_provider.open_file(user, "", "/start", "x", {});
    EXPECT_TRUE(file_ok);
    auto calls = tools.calls("kdialog");
    ASSERT_EQ(calls.size(), 2u);
    // The folder request ends its start path with a slash, and the file request joins "/start" and
    // "x"; the empty title of the second leaves no "--title=" behind.
    EXPECT_EQ(calls[0], (Args{"--title=Pick", "--getexistingdirectory", "/start/", ""}));
    EXPECT_EQ(calls[1], (Args{"--getopenfilename", "/start/x", ""}));
    qio::kdialog_dialog_provider.fini(user);
}

TEST_F(Qio_Dialog_Tools, OnlyTheFinalLineBreakIsTakenFromTheAnswer) {
    struct Case {
        const char* name;
        int status;
        std::string output;
        bool ok;
        std::string path;
    };
    // Exactly one line feed is cut: an answer ending in a tab and two line feeds keeps the tab and
    // the first line feed. Other white space may belong to a file name, so a general trim would
    // return a different path. The status outranks the text, as in the row with status 5 and a
    // printed path.
    const Case cases[] = {
        {"line feed", 0, "/home/u/p/a.relvyn\n", true, "/home/u/p/a.relvyn"},
        {"no line feed", 0, "/home/u/p/a.relvyn", true, "/home/u/p/a.relvyn"},
        {"spaces at both ends are part of the name", 0, "/home/u/ lead and trail \n", true, "/home/u/ lead and trail "},
        {"a tab and a second line feed stay", 0, "/home/u/x\t\n\n", true, "/home/u/x\t\n"},
        {"non-breaking space at the end", 0, "/home/u/x\u00a0\n", true, "/home/u/x\u00a0"},
        {"cancelled", 1, "", false, ""},
        {"status not zero although a path was printed", 5, "/home/u/x\n", false, ""},
    };
    for (const char* tool : {"kdialog", "zenity", "yad"}) {
        const qio::Dialog_Provider* provider = provider_named(tool);
        void* user = start(*provider);
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", tool, c.name));
            tools.answer(tool, c.status, c.output);
            auto [path, ok] = provider->open_file(user, "t", "/home/u", "", {});
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(path, c.path);
        }
        provider->fini(user);
    }
}

TEST_F(Qio_Dialog_Tools, AToolKilledBySignalCountsAsCancel) {
    for (const char* tool : {"kdialog", "zenity", "yad"}) {
        SCOPED_TRACE(tool);
        const qio::Dialog_Provider* provider = provider_named(tool);
        void* user = start(*provider);
        // A path and status 0 are prepared, so a result of false can only come from the signal and
        // not from an unprepared script.
        tools.answer(tool, 0, "/x\n");
        // The script only tests that this file exists; it then kills itself before it prints the
        // path.
        tools.set_file(tool, "kill", "");
        auto [path, ok] = provider->save_file(user, "t", "/d", "f", {});
        EXPECT_FALSE(ok);
        EXPECT_EQ(path, "");
        std::filesystem::remove(tools.dir + "/" + tool + ".kill");
        provider->fini(user);
    }
}

// The context's hook, saying "cancel" from its third question on (it is asked from a watching thread).
std::atomic<int> cancel_questions{0};
// The increment returns the new count, so the answers are false, false and then true for good. The
// first two show that the question is repeated during the wait.
bool cancel_from_the_third_question() { return ++cancel_questions >= 3; }

// A tool nobody answers is ended once cancelling is wanted, and the request comes back as a Cancel; the
// same hook does not touch the probes, and an answer after the hook went is taken as before.
TEST_F(Qio_Dialog_Tools, AWantedCancelEndsAToolNobodyAnswers) {
    for (const char* tool : {"kdialog", "zenity", "yad"}) {
        SCOPED_TRACE(tool);
        const qio::Dialog_Provider* provider = provider_named(tool);
        // In place before the probe, so the count of 0 after it shows that probing does not ask.
        ctx->dialog_cancel_wanted = cancel_from_the_third_question;
        cancel_questions = 0;
        void* user = start(*provider);
        EXPECT_EQ(cancel_questions.load(), 0) << "the probe asked";
        tools.answer(tool, 0, "/x\n");
        // The script replaces itself with a sleep of 120 s, so the process to end is the one that
        // was started, with no child left to hold its output open.
        tools.set_file(tool, "wait", "120");
        auto [path, ok] = provider->open_file(user, "t", "/d", "f", {});
        EXPECT_FALSE(ok);
        EXPECT_EQ(path, "");
        EXPECT_GE(cancel_questions.load(), 3);
        // Has to go before the next request: the count has reached 3, so the hook would cancel at
        // once.
        ctx->dialog_cancel_wanted = nullptr;
        std::filesystem::remove(tools.dir + "/" + tool + ".wait");
        auto [answered, chosen] = provider->save_file(user, "t", "/d", "f", {});
        EXPECT_TRUE(chosen);
        EXPECT_EQ(answered, "/x");
        provider->fini(user);
    }
}

TEST_F(Qio_Dialog_Tools, ErrorOutputNeitherBlocksTheToolNorReachesTheAnswer) {
    // Far more than a pipe holds: a tool whose error output nobody reads would stop here.
    std::string flood(1 << 20, 'w');
    for (usize i = 0; i < flood.size(); i += 80) flood[i] = '\n';
    for (const char* tool : {"kdialog", "zenity", "yad"}) {
        SCOPED_TRACE(tool);
        const qio::Dialog_Provider* provider = provider_named(tool);
        void* user = start(*provider);
        // The script writes this before its answer, so with nobody reading it would block here
        // until its own 60 s limit, and the recorded status would not be 0.
        tools.set_file(tool, "stderr", "(yad:1): Gtk-WARNING **: cannot open display\n" + flood);
        tools.answer(tool, 0, "/home/u/chosen.png\n");
        auto [path, ok] = provider->open_file(user, "t", "/home/u", "", {});
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, "/home/u/chosen.png");
        EXPECT_EQ(tools.file(tool, "stderr_rc"), "0\n") << "the tool could not write its error output";
        std::filesystem::remove(tools.dir + "/" + tool + ".stderr");
        provider->fini(user);
    }
    EXPECT_EQ(ctx->mounts.size(), 3u);
}

TEST_F(Qio_Dialog_Tools, HostileStringsStaySingleArguments) {
    // Would be created if a shell ever ran the commands in the title, the file name or the filter
    // name.
    const std::string pwned = host("PWNED");
    const std::string title = "it's \"quoted\" $(touch " + pwned + ") `touch " + pwned + "`; touch " + pwned +
                              " | cat & \\ * ?\nsecond line";
    // An expanded $HOME or a split at the spaces would change this argument, so it is caught by
    // the comparison and not by the marker file.
    const std::string dir = host("a dir with 'quotes' and \"double\" $HOME");
    const std::string file = "; touch " + pwned + " #.relvyn";
    // The quote, the space and the bar are also marks that filter texts or shells use, yet they go
    // through unchanged: "x y|z" becomes *.x y|z in kdialog's text.
    const std::string_view ext[] = {"rel\"vyn", "x y|z"};
    const std::string filter_name = "$(touch " + pwned + ") 'F'|";
    const qio::File_Filter kept[] = {{filter_name, ext}};

    for (const char* tool : {"kdialog", "zenity", "yad"}) {
        SCOPED_TRACE(tool);
        const qio::Dialog_Provider* provider = provider_named(tool);
        void* user = start(*provider);
        tools.clear_calls(tool);
        tools.answer(tool, 0, dir + "/" + file + "\n");
        auto [path, ok] = provider->save_file(user, title, dir, file, std::span<const qio::File_Filter>(kept));
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, dir + "/" + file);

        // The builders' lists are compared with what the process really received, so nothing
        // between them may split, quote or expand an argument; the kdialog branch also pins the
        // built strings themselves.
        Args expected;
        if (std::string_view(tool) == "kdialog") {
            expected = qio::kdialog_arguments(Dialog_Kind::SAVE_FILE, title, dir, file, kept);
            EXPECT_EQ(expected[1], "--title=" + title);
            EXPECT_EQ(expected[3], dir + "/" + file);
            EXPECT_EQ(expected[4], filter_name + " (*.rel\"vyn *.x y|z)");
        } else if (std::string_view(tool) == "zenity") {
            expected = qio::zenity_arguments(Dialog_Kind::SAVE_FILE, title, dir, file, kept);
        } else {
            expected = qio::yad_arguments(Dialog_Kind::SAVE_FILE, title, dir, file, kept);
        }
        auto calls = tools.calls(tool);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(with_program(tool, calls[0]), expected);
        provider->fini(user);
    }
    EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST_F(Qio_Dialog_Tools, AKdialogStartPathCannotBeTakenForAnOption) {
    struct Case {
        const char* dir;
        const char* file;
        const char* start;
    };
    // A start path beginning with a dash gets "./" in front: folder "-d" and file "f" give
    // "./-d/f". The joined path is what counts, so "--x" under "/abs" needs no change.
    const Case cases[] = {
        {"", "--getexistingdirectory", "./--getexistingdirectory"},
        {"-d", "", "./-d/"},
        {"-d", "f", "./-d/f"},
        {"", "plain", "plain"},
        {"/abs", "--x", "/abs/--x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Args args = qio::kdialog_arguments(Dialog_Kind::OPEN_FILE, "", c.dir, c.file, {});
        EXPECT_EQ(args, (Args{"kdialog", "--getopenfilename", c.start, ""}));
    }
}

// The whole request: the start folder of a file-system path reaches the tool as a host folder, and
// the chosen path comes back with forward slashes.
TEST_F(Qio_Dialog_Tools, ARequestTranslatesTheStartFolderForTheTool) {
    std::string root = host("app");
    auto [exe, mounted] = qio::mount_unlocked(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                              &qio::path_operations, qio::Mount_Request::from_string(3, root));
    ASSERT_TRUE(mounted);
    qio::register_dialog_unlocked(ctx, qio::zenity_dialog_provider);
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
    // Registering ran the probe, so its "--version" call is removed before the request is counted.
    tools.clear_calls("zenity");
    tools.answer("zenity", 0, "C:\\odd\\name.relvyn\n");
    const std::string_view relvyn[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Project Files", relvyn}};
    auto [path, ok] = qio::dialog_open_file(ctx, "Open Project", "exe://presets/", "", filters);
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "C:/odd/name.relvyn");
    auto calls = tools.calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Args{"--title=Open Project", "--file-selection", "--filename=" + root + "/presets/",
                              "--file-filter=Project Files (*.relvyn)|*.relvyn"}));
}

}  // namespace
