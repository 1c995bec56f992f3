// File-dialog requests and the provider list: registration rules, the active provider and its choice
// by name, the host folder a dialog starts in, the locks a request holds, and shutdown. The providers
// here are recording stand-ins; the tool and GTK providers have tests of their own.
#include <thread>

#include "qio_fixture.h"

namespace {

using namespace qio_test;

// What the stand-in providers saw, and how they answer.
struct Recorder {
    // One line per provider call, in call order: "init alpha", "fini alpha 10" or "save beta 11",
    // where the number is read through the user pointer the call received.
    std::vector<std::string> events;
    bool init_ok[3] = {true, true, true};
    std::string title, dir, file;
    std::vector<std::string> filters;
    // The providers hand out a view of this string, not a copy, so it has to stay unchanged for as
    // long as the request runs.
    std::string answer = "/chosen";
    bool ok = true;
    // Both lock flags start as true and are rewritten inside each open or save call, so a false
    // one proves that a provider ran and found the lock taken.
    bool mount_mutex_free = true;
    bool sys_lock_free = true;
    qio::Context* ctx = nullptr;
};
Recorder recorder;
// Each value is 10 plus the provider's number, so an event such as "save beta 11" shows that the
// pointer from beta's own init came back.
int users[3] = {10, 11, 12};

// True when another thread can take the lock right now.
template <class Lock>
bool free_elsewhere(Lock& lock) {
    // The attempt needs a thread of its own: on the holder's thread a recursive mutex would let
    // try_lock succeed, and for a plain std::mutex that call is undefined. Joining before the
    // return makes `taken` readable without a race.
    bool taken = false;
    std::thread([&] {
        taken = lock.try_lock();
        if (taken) lock.unlock();
    }).join();
    return taken;
}

// The provider table holds plain functions without captures, so the number N is compiled into each
// set and picks its name, its init answer and its user value.
template <int N>
struct Stand_In {
    static constexpr const char* names[3] = {"alpha", "beta", "gamma"};
    static qio::Result<void*> init(qio::Context*) {
        recorder.events.push_back(std::string("init ") + names[N]);
        if (!recorder.init_ok[N]) return {};
        return {&users[N], true};
    }
    static void fini(void* user) {
        recorder.events.push_back(std::string("fini ") + names[N] + " " + std::to_string(*static_cast<int*>(user)));
    }
    // Common body of open and save. It copies the arguments out of their views, because tests read
    // them after the request has returned.
    static qio::Result<std::string_view> file(const char* kind, void* user, std::string_view title,
                                              std::string_view dir, std::string_view file,
                                              std::span<const qio::File_Filter> filters) {
        recorder.events.push_back(fmt::format("{} {} {}", kind, names[N], *static_cast<int*>(user)));
        recorder.title = title;
        recorder.dir = dir;
        recorder.file = file;
        recorder.filters.clear();
        for (const qio::File_Filter& f : filters) recorder.filters.push_back(std::string(f.name));
        // Probed from inside the provider call, which is when a dialog would be on screen; after
        // the request has returned the locks are free again.
        recorder.mount_mutex_free = free_elsewhere(recorder.ctx->mount_mutex);
        recorder.sys_lock_free = free_elsewhere(recorder.ctx->sys_mount->lock);
        if (!recorder.ok) return {};
        return {recorder.answer, true};
    }
    static qio::Result<std::string_view> open(void* u, std::string_view t, std::string_view d, std::string_view f,
                                              std::span<const qio::File_Filter> fl) {
        return file("open", u, t, d, f, fl);
    }
    static qio::Result<std::string_view> save(void* u, std::string_view t, std::string_view d, std::string_view f,
                                              std::span<const qio::File_Filter> fl) {
        return file("save", u, t, d, f, fl);
    }
    // Neither recorded nor answered with a path: the tests of this file send these providers no
    // folder request.
    static qio::Result<std::string_view> folder(void*, std::string_view, std::string_view) { return {}; }
    static constexpr qio::Dialog_Provider provider = {names[N], init, fini, open, save, folder};
};

const qio::Dialog_Provider& alpha = Stand_In<0>::provider;
const qio::Dialog_Provider& beta = Stand_In<1>::provider;
const qio::Dialog_Provider& gamma_ = Stand_In<2>::provider;

class Qio_Dialog : public Qio_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        // The recorder outlives a single test, so it is replaced here; otherwise events and
        // answers of the previous test would leak into the next.
        recorder = Recorder();
        recorder.ctx = ctx;
    }

    std::vector<std::string> registered() const {
        std::vector<std::string> out;
        for (const qio::Dialog_Entry& e : ctx->dialog_providers) out.emplace_back(e.name);
        return out;
    }
};

TEST_F(Qio_Dialog, RegistrationKeepsOrderSkipsKnownNamesAndFailedInits) {
    recorder.init_ok[1] = false;
    qio::register_dialog_unlocked(ctx, alpha);
    qio::register_dialog_unlocked(ctx, beta);
    qio::register_dialog_unlocked(ctx, gamma_);
    qio::register_dialog_unlocked(ctx, alpha);  // known: its init is not called again
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"init alpha", "init beta", "init gamma"}));
    EXPECT_EQ(registered(), (std::vector<std::string>{"alpha", "gamma", "null"}));
    EXPECT_EQ(ctx->dialog_providers[0].user, &users[0]);
    // Entries are numbered by their place in the list, not by provider: beta left no entry when
    // its init failed, so gamma with user 12 sits at index 1.
    EXPECT_EQ(ctx->dialog_providers[1].user, &users[2]);
    EXPECT_EQ(ctx->dialog_provider, 0);

    // A provider whose init failed once may still come in later.
    recorder.init_ok[1] = true;
    // The failed attempt left no name behind, so init runs again, and the new entry goes to the
    // end, even behind "null".
    qio::register_dialog_unlocked(ctx, beta);
    EXPECT_EQ(registered(), (std::vector<std::string>{"alpha", "gamma", "null", "beta"}));
}

TEST_F(Qio_Dialog, TheActiveProviderIsChosenByName) {
    qio::register_dialog_unlocked(ctx, alpha);
    qio::register_dialog_unlocked(ctx, beta);
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);

    qio::Dialog_Provider_Names list = qio::dialog_providers(ctx);
    EXPECT_EQ(list.names, (std::vector<std::string_view>{"alpha", "beta"}));
    EXPECT_EQ(list.current, 0);
    // The names are the providers' own strings.
    EXPECT_EQ(list.names[0].data(), alpha.name.data());

    struct Step {
        const char* select;
        i64 current;
    };
    // The steps build on each other. "beta" moves the choice to 1; an unknown name, an empty one
    // and one in the wrong case leave it there; "alpha" brings it back to 0.
    const Step steps[] = {{"beta", 1}, {"gtk3", 1}, {"", 1}, {"Beta", 1}, {"alpha", 0}, {"null", 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.select);
        qio::select_dialog_provider(ctx, s.select);
        EXPECT_EQ(ctx->dialog_provider, s.current);
        EXPECT_EQ(qio::dialog_providers(ctx).current, s.current);
    }
    // "null" is active although the list never shows it: `current` is past the names.
    EXPECT_EQ(qio::dialog_providers(ctx).names.size(), 2u);
    EXPECT_FALSE(qio::dialog_open_file(ctx, "t", "/", "", {}).ok);
    EXPECT_TRUE(recorder.events.size() == 2) << "the null provider called a stand-in";
}

TEST_F(Qio_Dialog, StartFoldersBecomeHostFolders) {
    std::string root = host("app");
    auto [exe, ok] = qio::mount_unlocked(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                         &qio::path_operations, qio::Mount_Request::from_string(3, root));
    ASSERT_TRUE(ok);
    qio::register_mount_alias(ctx, "app", "exe");
    struct Case {
        std::string path;
        bool ok;
        std::string host;
    };
    const Case cases[] = {
        {"exe://presets/", true, root + "/presets"},
        {"exe://presets", true, root + "/presets"},
        {"exe://", true, root},
        {"app://a/b/", true, root + "/a/b"},
        {"mem://x/", true, "."},
        {"dev://null", true, "."},
        {"/home/user/projects/", true, "/home/user/projects/"},
        {"relative/folder", true, "relative/folder"},
        {"", true, ""},
        {"C:\\work\\p\\", true, "C:/work/p/"},
        {"exe:\\\\sub\\dir", true, root + "/sub/dir"},
        {"nope://x/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        qio::Dialog_Host_Path r = qio::dialog_host_path(ctx, c.path);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.host, c.host);
        // The mount is the system one even for an exe path, since the result is already a host
        // folder; a refused path gives a null mount.
        EXPECT_EQ(r.mount, c.ok ? ctx->sys_mount : nullptr);
    }
}

TEST_F(Qio_Dialog, ARequestHandsItsArgumentsToTheActiveProvider) {
    std::string root = host("app");
    qio::mount_unlocked(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                        qio::Mount_Request::from_string(3, root));
    qio::register_dialog_unlocked(ctx, alpha);
    qio::register_dialog_unlocked(ctx, beta);
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
    // The second provider is made active, so that "beta 11" below cannot come from simply taking
    // the first entry.
    qio::select_dialog_provider(ctx, "beta");

    const std::string_view ext[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Project Files", ext}, {"All", ext}};
    recorder.answer = "\\home\\u\\saved.relvyn";
    auto [saved, ok] = qio::dialog_save_file(ctx, "Save Project File", "exe://projects/", "a.relvyn", filters);
    EXPECT_TRUE(ok);
    EXPECT_EQ(saved, "/home/u/saved.relvyn");
    EXPECT_EQ(recorder.events.back(), "save beta 11");
    EXPECT_EQ(recorder.title, "Save Project File");
    EXPECT_EQ(recorder.dir, root + "/projects");
    EXPECT_EQ(recorder.file, "a.relvyn");
    EXPECT_EQ(recorder.filters, (std::vector<std::string>{"Project Files", "All"}));
    // While the dialog was open no other thread could resolve paths or use host files.
    EXPECT_FALSE(recorder.mount_mutex_free);
    EXPECT_FALSE(recorder.sys_lock_free);
    // The locks last no longer than the request: both can be taken again as soon as it has
    // returned.
    EXPECT_TRUE(free_elsewhere(ctx->mount_mutex));
    EXPECT_TRUE(free_elsewhere(ctx->sys_mount->lock));

    recorder.answer = "/opened";
    auto [opened, open_ok] = qio::dialog_open_file(ctx, "Open", "/home/u/", "ignored", {});
    EXPECT_TRUE(open_ok);
    EXPECT_EQ(opened, "/opened");
    EXPECT_EQ(recorder.events.back(), "open beta 11");
    EXPECT_EQ(recorder.dir, "/home/u/");

    // Cancelled: nothing comes back, whatever the provider left in its result.
    recorder.ok = false;
    auto [cancelled, cancel_ok] = qio::dialog_open_file(ctx, "Open", "/home/u/", "", {});
    EXPECT_FALSE(cancel_ok);
    EXPECT_EQ(cancelled, "");
    EXPECT_TRUE(free_elsewhere(ctx->mount_mutex));

    // A start folder that names no mount shows no dialog.
    usize calls = recorder.events.size();
    // The provider would answer again, so the failure below can only come from the start folder.
    recorder.ok = true;
    EXPECT_FALSE(qio::dialog_save_file(ctx, "Save", "nope://x/", "a", {}).ok);
    EXPECT_EQ(recorder.events.size(), calls);
    EXPECT_TRUE(free_elsewhere(ctx->mount_mutex));
}

TEST_F(Qio_Dialog, WithoutRealProvidersRequestsComeBackEmpty) {
    // Nothing registered yet.
    EXPECT_FALSE(qio::dialog_open_file(ctx, "t", "/", "", {}).ok);
    // Only "null".
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
    EXPECT_TRUE(qio::dialog_providers(ctx).names.empty());
    auto [path, ok] = qio::dialog_save_file(ctx, "t", "/tmp", "f", {});
    EXPECT_FALSE(ok);
    EXPECT_EQ(path, "");
    const qio::Dialog_Provider& null = qio::null_dialog_provider;
    // The null provider's init succeeds with a null user, so callers have to judge an init by `ok`
    // and not by the pointer.
    auto [user, init_ok] = null.init(ctx);
    EXPECT_TRUE(init_ok);
    EXPECT_EQ(user, nullptr);
    EXPECT_FALSE(null.open_folder(nullptr, "t", "/").ok);
    EXPECT_FALSE(null.open_file(nullptr, "t", "/", "", {}).ok);
}

// What the context's `dialog_unavailable` was told, and whether the locks were free while it was.
struct Unavailable_Record {
    std::vector<std::string> titles;
    // Shared by both hooks and only ever turned from true to false, so a single late check covers
    // every call since the reset.
    bool locks_free = true;
    qio::Context* ctx = nullptr;
};
Unavailable_Record unavailable;
void record_unavailable(std::string_view title) {
    unavailable.titles.emplace_back(title);
    unavailable.locks_free = unavailable.locks_free && free_elsewhere(unavailable.ctx->mount_mutex) &&
                             free_elsewhere(unavailable.ctx->sys_mount->lock);
}

// How often the context's `before_dialog` was called, and whether the locks were free each time.
// Its answer: false holds the request back.
int before_dialog_calls = 0;
bool before_dialog_answer = true;
bool record_before_dialog() {
    ++before_dialog_calls;
    unavailable.locks_free = unavailable.locks_free && free_elsewhere(unavailable.ctx->mount_mutex) &&
                             free_elsewhere(unavailable.ctx->sys_mount->lock);
    return before_dialog_answer;
}

// A request no provider can show is reported; one that a provider shows is announced first (before_dialog),
// outside the locks, and only then; held back there, it asks no provider and comes back empty.
TEST_F(Qio_Dialog, ARequestNoProviderCanShowIsReportedWithItsTitleAndOnlyThen) {
    struct Case {
        const char* name;
        std::vector<const qio::Dialog_Provider*> providers;
        const char* select;  // nullptr: the first registered stays active
        bool answers;        // the stand-in's answer: a path, or cancel
        const char* active;  // what `active_dialog_provider` names
        bool reported;
        bool held = false;  // before_dialog holds the requests back
    };
    const Case cases[] = {
        {"nothing registered", {}, nullptr, true, "", true},
        {"only null", {&qio::null_dialog_provider}, nullptr, true, "null", true},
        {"a real provider", {&alpha, &qio::null_dialog_provider}, nullptr, true, "alpha", false},
        {"a real provider cancelled", {&alpha, &qio::null_dialog_provider}, nullptr, false, "alpha", false},
        {"null chosen by name", {&alpha, &qio::null_dialog_provider}, "null", true, "null", true},
        {"an unknown name keeps the first", {&alpha, &qio::null_dialog_provider}, "gtk3", true, "alpha", false},
        {"held back", {&alpha, &qio::null_dialog_provider}, nullptr, true, "alpha", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty list: a leftover "null" of the second row would otherwise
        // stay first and active when the third row adds alpha.
        qio::fini_dialog_providers(ctx);
        for (const qio::Dialog_Provider* p : c.providers) qio::register_dialog_unlocked(ctx, *p);
        if (c.select) qio::select_dialog_provider(ctx, c.select);
        EXPECT_EQ(qio::active_dialog_provider(ctx), c.active);
        // The context is set after the reset, because the reset makes it null and both hooks reach
        // the locks through it.
        unavailable = Unavailable_Record();
        unavailable.ctx = ctx;
        ctx->dialog_unavailable = record_unavailable;
        ctx->before_dialog = record_before_dialog;
        before_dialog_calls = 0;
        before_dialog_answer = !c.held;
        // Drops the init and fini events of the set-up above, so that what follows counts requests
        // alone.
        recorder.events.clear();
        recorder.ok = c.answers;

        const bool saved = qio::dialog_save_file(ctx, "Save Project File", "/tmp/", "a.relvyn", {}).ok;
        const bool opened = qio::dialog_open_file(ctx, "Open Relvyn Project", "/tmp/", "", {}).ok;
        EXPECT_EQ(saved, c.answers && !c.reported && !c.held);
        EXPECT_EQ(opened, c.answers && !c.reported && !c.held);
        if (c.reported || c.held) {
            const std::vector<std::string> told = {"Save Project File", "Open Relvyn Project"};
            // Both titles arrive in request order when no provider can show the dialog; a request
            // held back by the hook is not reported.
            EXPECT_EQ(unavailable.titles, c.reported ? told : std::vector<std::string>{});
            EXPECT_TRUE(recorder.events.empty()) << "a provider was asked: " << recorder.events.front();
        } else {
            EXPECT_TRUE(unavailable.titles.empty());
            EXPECT_EQ(recorder.events.size(), 2u);
        }
        // The hook runs once per request that a provider could show, held back or not; with two
        // requests that makes 2, and 0 when they are reported as unavailable.
        EXPECT_EQ(before_dialog_calls, c.reported ? 0 : 2);
        EXPECT_TRUE(unavailable.locks_free) << "told while holding the file system's locks";
    }
    // Without a listener the request simply comes back empty.
    ctx->dialog_unavailable = nullptr;
    ctx->before_dialog = nullptr;
    qio::select_dialog_provider(ctx, "null");
    EXPECT_FALSE(qio::dialog_open_file(ctx, "t", "/", "", {}).ok);
}

TEST_F(Qio_Dialog, ShutdownFinishesEveryProviderInOrder) {
    // Registered out of number order, so the result tells registration order apart from the
    // providers' own numbering.
    qio::register_dialog_unlocked(ctx, gamma_);
    qio::register_dialog_unlocked(ctx, alpha);
    qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
    qio::select_dialog_provider(ctx, "alpha");
    ctx->dialog_unavailable = record_unavailable;
    ctx->before_dialog = record_before_dialog;
    recorder.events.clear();
    qio::fini(ctx);
    // gamma came in first and finishes first, although alpha is the active one; each gets its own
    // user value back, and the null provider records nothing.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"fini gamma 12", "fini alpha 10"}));
    EXPECT_TRUE(ctx->dialog_providers.empty());
    // alpha was active at index 1, so this shows the choice going back to its start value.
    EXPECT_EQ(ctx->dialog_provider, 0);
    EXPECT_EQ(ctx->dialog_unavailable, nullptr) << "the listener outlives the providers it reports on";
    EXPECT_EQ(ctx->before_dialog, nullptr);
}

}  // namespace
