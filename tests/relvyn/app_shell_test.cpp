// The application's own pieces that run without the services: the worker count, the asset rows, the
// version, the path helpers of the project shell on a file system of test folders, the recovery file's
// removal, the display layout hash, app_cleanup and the pending-exports answer.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/app/display_layout.h"
#include "relvyn/app/recovery.h"
#include "relvyn/relvyn.h"
#include "relvyn/app/shell_paths.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell_test::logged;
using relvyn::Last_Directories;
using relvyn::Last_Directory_Type;

// The count passes through unchanged from four upwards and is raised to four below that: 3 gives
// 4, 5 gives 5. The rows 0 and -1 stand for a query that yields no usable count; sysconf, for one,
// returns -1 on failure.
TEST(App_Start, WorkersFollowTheProcessorsButAreNeverFewerThanFour) {
    const struct {
        long online;
        i64 workers;
    } cases[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {6, 6}, {16, 16}, {0, 4}, {-1, 4}};
    for (const auto& c : cases) EXPECT_EQ(relvyn::worker_count(c.online), c.workers) << c.online;
}

TEST(App_Start, AssetRowsAndVersionAreInTheirFixedOrder) {
    // Each name is followed by a space, the last one too, so the expected strings end in a space.
    std::string readers, writers;
    for (const qam::Reader& r : relvyn::startup_reader_rows()) readers += std::string(r.name) + " ";
    for (const qam::Writer& w : relvyn::startup_writer_rows()) writers += std::string(w.name) + " ";
    // The order is the order in which content that names no format is tested.
    EXPECT_EQ(readers, "PNG JPG HDR BMP EXR QIM FGA RAW TGA VDB ABC FBX OBJ ");
    // The writers keep the readers' order but have no FGA row: that format can be read and not
    // written.
    EXPECT_EQ(writers, "PNG JPG HDR BMP EXR QIM RAW TGA VDB ABC FBX OBJ ");
    for (const qam::Reader& r : relvyn::startup_reader_rows()) {
        // A row needs all three procedures; one null pointer among them fails the check, and the
        // message names the format.
        EXPECT_TRUE(r.test && r.read && r.free) << r.name;
    }
    EXPECT_EQ(relvyn::version_string(), "0.1.3-alpha");

    // A line break, then six lines of 48 characters, each with its line break: 295 characters.
    std::string_view banner = relvyn::banner();
    // 1 + 6 * (48 + 1) = 295. The sizes are in bytes, as string_view counts them.
    EXPECT_EQ(banner.size(), 295u);
    ASSERT_EQ(banner.front(), '\n');
    banner.remove_prefix(1);
    for (int line = 0; line < 6; line++) {
        size_t end = banner.find('\n');
        // The assertion must stop the test here: if no line break were found, end would be npos
        // and end + 1 would wrap to 0, so nothing would be removed.
        ASSERT_EQ(end, 48u) << line;
        banner.remove_prefix(end + 1);
    }
    EXPECT_TRUE(banner.empty());
}

TEST(App_Shutdown, CleanupReleasesWhatTheGlobalsOwn) {
    relvyn::App app;
    // The 200 characters here and the padding of the version below are too long for a string's
    // inner buffer, so both own heap memory that the cleanup has to give back.
    app.arguments = {"relvyn", "--empty", std::string(200, 'x')};
    app.version = relvyn::version_string() + std::string(100, ' ');
    app.export_ctx.items.resize(3);
    relvyn::app_cleanup(app);
    EXPECT_TRUE(app.arguments.empty());
    // Emptiness alone would not show a release, since clear() keeps a vector's capacity. Zero
    // capacity shows that the storage itself is gone.
    EXPECT_EQ(app.arguments.capacity(), 0u);
    EXPECT_TRUE(app.version.empty());
    // An empty string may report a capacity above zero for its inner buffer, so the bound is that
    // of a fresh string and not 0.
    EXPECT_LE(app.version.capacity(), std::string().capacity());
    EXPECT_EQ(app.export_ctx.items.capacity(), 0u);
}

TEST(App_Shutdown, PendingExportsAreTheItemsOfTheExportContext) {
    // This is the shared application object and not a local one: the call gets only a null
    // pointer, yet its answer has to follow this object's list.
    relvyn::App& app = relvyn::application();
    ASSERT_TRUE(app.export_ctx.items.empty());
    EXPECT_FALSE(relvyn::app_has_pending_exports(nullptr));
    // A null item counts as pending too, because the answer depends on whether the list has
    // entries and not on what they hold.
    app.export_ctx.items.push_back(nullptr);
    EXPECT_TRUE(relvyn::app_has_pending_exports(nullptr));
    app.export_ctx.items.push_back(nullptr);
    EXPECT_TRUE(relvyn::app_has_pending_exports(nullptr));
    // The shared list is left empty again, as the assertion at the top of this test requires of
    // whatever ran before.
    app.export_ctx.items.clear();
    EXPECT_FALSE(relvyn::app_has_pending_exports(nullptr));
}

TEST(App_Frame, DisplayLayoutHashIsAdler32OfTheModeSizes) {
    using relvyn::Display_Size;
    // Adler-32 keeps a running byte sum that starts at 1 (low half) and the sum of its successive
    // values (high half). Each display adds width, then height, as four bytes each. For 1920 x
    // 1080 the bytes are 80 07 00 00 38 04 00 00: they add up to 195, so the low half is 196 =
    // 0x00c4, and the high half is 1317 = 0x0525. Swapping two displays changes only the high
    // half.
    const struct {
        std::vector<Display_Size> displays;
        u32 hash;
    } cases[] = {
        {{}, 1u},
        {{{1920, 1080}}, 0x052500c4u},
        {{{1920, 1080}, {2560, 1440}}, 0x0e1a0173u},
        {{{2560, 1440}, {1920, 1080}}, 0x0d7a0173u},  // the order of the displays counts
        {{{0, 0}}, 0x00080001u},
        {{{-1, 1}}, 0x19f203feu},  // little-endian two's complement
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relvyn::display_layout_hash(c.displays), c.hash) << c.displays.size();
    }
}

TEST(App_Frame, WithoutVideoThereIsNoDisplayAndTheHashIsOne) {
    // Once video runs, the result depends on the displays of the machine, so no fixed value could
    // be expected.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "video was started by another test";
    // The value 1 is the hash of an empty display list, the first row of the table in the test
    // above.
    EXPECT_EQ(relvyn::display_layout_hash(), 1u);
}

// ---- The path helpers over test folders ------------------------------------------------------------

// The path helpers run over the shared test folders and mounts.
class Shell_Paths : public shell_test::Shell_Mounts {
protected:
    // The files have to exist on disk, because a path that cannot be made absolute is refused by
    // the recent list. The folder must exist beforehand: the stream does not create it and reports
    // no error here.
    std::string touch(const std::string& path) {
        std::ofstream(path) << "x";
        return path;
    }
};

TEST_F(Shell_Paths, RecentProjectsMoveToTheEndWithoutDuplicates) {
    const std::string a = touch(maps + "/a.relvyn");
    const std::string b = touch(maps + "/b.relvyn");
    const std::string c = touch(maps + "/c.relvyn");
    const std::string p = touch(exe + "/p.relvyn");
    using List = std::vector<std::string>;
    // An update makes the path absolute, removes the first equal entry and appends the path. With
    // {a, b, a} and a, the first a goes, leaving {b, a}, and the append gives {b, a, a}: older
    // duplicates are not tidied up.
    const struct {
        const char* name;
        List before;
        std::string path;
        List after;
    } cases[] = {
        {"new path appended", {a, b}, c, {a, b, c}},
        {"equal entry moved to the end", {a, b, c}, a, {b, c, a}},
        {"only the first equal entry goes", {a, b, a}, a, {b, a, a}},
        {"a path that is not absolute is made so", {a}, maps + "/./../maps//b.relvyn", {a, b}},
        {"a mount path is recorded as its host path", {p, a}, "exe://p.relvyn", {a, p}},
        {"byte-for-byte: a trailing slash is another entry", {a + "/"}, a, {a + "/", a}},
        {"a path that cannot be made absolute changes nothing", {a}, maps + "/missing.relvyn", {a}},
        {"an empty path changes nothing", {a}, "", {a}},
    };
    for (const auto& c : cases) {
        // The update changes the list in place, so it works on a copy of the constant row.
        List list = c.before;
        relvyn::update_recent_projects(list, c.path);
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST_F(Shell_Paths, TheRecoveryFileNeverEntersTheRecentList) {
    const std::string recovery = touch(exe + "/recovery.relvyn-recover");
    const std::string another_copys = touch(exe + "/recovery-7.relvyn-recover");
    const std::string a = touch(maps + "/a.relvyn");
    // The same exclusion is tried through the constant, the host path, a path with ".." in it, and
    // a numbered file given both as host path and as mount path. Comparing the raw text with one
    // constant would not catch them all.
    for (const std::string& path : {std::string(relvyn::RECOVERY_FILE_PATH), recovery,
                                    exe + "/../app/recovery.relvyn-recover", another_copys,
                                    std::string("exe://recovery-7.relvyn-recover")}) {
        std::vector<std::string> list = {a};
        relvyn::update_recent_projects(list, path);
        // Starting from one entry shows both kinds of mistake: the recovery path being added and
        // the existing project being lost.
        EXPECT_EQ(list, std::vector<std::string>{a}) << path;
    }
    // A file of the same name elsewhere is an ordinary project.
    fs::create_directories(maps + "/app");
    // Its folder is called "app" as well, so neither the file name nor the last folder name is
    // enough to keep a path out of the list.
    const std::string other = touch(maps + "/app/recovery.relvyn-recover");
    std::vector<std::string> list;
    relvyn::update_recent_projects(list, other);
    EXPECT_EQ(list, std::vector<std::string>{other});
}

TEST_F(Shell_Paths, TheRecentListKeepsAtMostAHundredEntries) {
    const std::string a = touch(maps + "/a.relvyn");
    std::vector<std::string> list;
    // These entries name files that the test never creates; entries already in the list stay even
    // so. Only the new path has to resolve.
    for (int i = 0; i < 100; i++) list.push_back("/old/" + std::to_string(i) + ".relvyn");
    relvyn::update_recent_projects(list, a);
    ASSERT_EQ(list.size(), 100u);
    // The append makes 101 entries, and the oldest, /old/0.relvyn at the front, is dropped.
    EXPECT_EQ(list.front(), "/old/1.relvyn");
    EXPECT_EQ(list.back(), a);

    // A path already in the full list only moves: nothing else is dropped.
    relvyn::update_recent_projects(list, a);
    // The equal entry has to go before the length is checked. Trimming first would drop
    // /old/1.relvyn, although the list does not grow.
    relvyn::update_recent_projects(list, maps + "/a.relvyn");
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front(), "/old/1.relvyn");

    // With 99 entries the append reaches exactly 100, which is still allowed, so nothing is
    // dropped.
    std::vector<std::string> short_list(99, "/old/x.relvyn");
    relvyn::update_recent_projects(short_list, a);
    EXPECT_EQ(short_list.size(), 100u);
    EXPECT_EQ(short_list.front(), "/old/x.relvyn");
}

TEST(Shell_Dialog_Start, PathsSplitAfterTheirLastSlash) {
    Last_Directories none;
    Last_Directories project_known;
    project_known[usize(Last_Directory_Type::Project)] = "/data/maps";
    Last_Directories other_known;
    other_known[usize(Last_Directory_Type::Import_Image)] = "/data/images";
    const struct {
        std::string path;
        const Last_Directories* slots;
        std::string directory, file_name;
    } cases[] = {
        {"/data/maps/island.relvyn", &none, "/data/maps/", "island.relvyn"},
        {"island.relvyn", &none, "", "island.relvyn"},
        {"", &none, "exe://", ""},
        {"", &project_known, "/data/maps", ""},
        {"", &other_known, "exe://", ""},  // only the Project slot counts
        {"exe://maps/island.relvyn", &none, "exe://maps/", "island.relvyn"},
        {"/data/maps/", &project_known, "/data/maps/", ""},
        {"/island.relvyn", &none, "/", "island.relvyn"},
    };
    for (const auto& c : cases) {
        relvyn::Dialog_Start_Path start = relvyn::dialog_start_path(c.path, *c.slots);
        EXPECT_EQ(start.directory, c.directory) << c.path;
        EXPECT_EQ(start.file_name, c.file_name) << c.path;
    }
}

TEST_F(Shell_Paths, LastDirectoriesKeepTheFolderWithItsMount) {
    const struct {
        Last_Directory_Type type;
        std::string path;
        std::string slot;
    } cases[] = {
        {Last_Directory_Type::Project, "/data/maps/island.relvyn", "/data/maps"},
        {Last_Directory_Type::Project, "exe://maps/island.relvyn", "exe://maps"},
        {Last_Directory_Type::Export_Image, "exe://maps/deep/a.png", "exe://maps/deep"},
        {Last_Directory_Type::Project, "exe://island.relvyn", "exe://."},
        {Last_Directory_Type::Animation, "mem://clips//take/./../walk.fbx", "mem://clips"},
        {Last_Directory_Type::Project, "/data//maps/./x/../island.relvyn", "/data/maps"},
        {Last_Directory_Type::Project, "/data/maps/", "/data"},  // one final "/" is dropped first
        {Last_Directory_Type::Backplate, "island.relvyn", "."},
        {Last_Directory_Type::Color_Gradient, "/island.relvyn", "/"},
        {Last_Directory_Type::Export_Particles, "sys:///data/maps/a.abc", "/data/maps"},  // "sys" is the host
    };
    for (const auto& c : cases) {
        Last_Directories slots;
        // A different text in each slot reveals a write to the wrong slot as well as a swap
        // between slots.
        for (usize i = 0; i < slots.size(); i++) slots[i] = "old " + std::to_string(i);
        relvyn::set_last_directory(slots, c.type, c.path);
        for (usize i = 0; i < slots.size(); i++) {
            if (i == usize(c.type)) {
                EXPECT_EQ(slots[i], c.slot) << c.path;
            } else {
                EXPECT_EQ(slots[i], "old " + std::to_string(i)) << c.path;
            }
        }
    }
}

TEST_F(Shell_Paths, TheRecoveryFileIsRemovedAndReportedOnlyWhenThere) {
    const std::string recovery = exe + "/recovery.relvyn-recover";

    // Before this copy has looked at the folder it owns no file.
    touch(recovery);
    // At this point the file exists but has not been claimed, so the removal must leave it alone.
    relvyn::remove_recovery_file();
    EXPECT_TRUE(fs::exists(recovery));
    // The file is taken away before the claim, so that the claim finds none left over from an
    // earlier run.
    fs::remove(recovery);
    relvyn::claim_recovery_files(relvyn::application());
    // Whatever the claim logged is discarded, because the checks below count lines from zero.
    logged().clear();

    relvyn::remove_recovery_file();
    EXPECT_TRUE(logged().empty());

    touch(recovery);
    relvyn::remove_recovery_file();
    EXPECT_FALSE(fs::exists(recovery));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].level, core::Info);
    // The message names the mount path, not the host path of the test folder.
    EXPECT_EQ(logged()[0].text, "Removed exe://recovery.relvyn-recover");

    // A folder of that name that cannot be removed is passed over silently.
    logged().clear();
    // The entry inside matters: an empty folder could be removed like a file, while one with
    // contents makes a plain removal fail.
    fs::create_directories(recovery + "/inside");
    relvyn::remove_recovery_file();
    EXPECT_TRUE(fs::exists(recovery + "/inside"));
    EXPECT_TRUE(logged().empty());

    // Without the mount "exe" the path does not resolve: nothing happens.
    qio::Context* ctx = &qio::global_context();
    {
        // The unlocked variant leaves the locking to its caller. The block ends the lock right
        // after the unmount, so it is not held while the removal below resolves its path.
        std::lock_guard guard(ctx->mount_mutex);
        qio::unmount_unlocked(ctx, ctx->exe_mount);
    }
    // The fixture's list and the context's pointer must both forget the mount, or they would go on
    // referring to one that is gone.
    std::erase(made, ctx->exe_mount);
    ctx->exe_mount = nullptr;
    fs::remove_all(recovery);
    // This is an ordinary file that the removal would delete with the mount in place, as shown
    // above, so its survival comes from the unresolved path alone.
    touch(recovery);
    relvyn::remove_recovery_file();
    EXPECT_TRUE(fs::exists(recovery));
    EXPECT_TRUE(logged().empty());
    // This ends the claim made above; the application object is shared, and the claim would
    // otherwise carry over into later tests.
    relvyn::release_recovery_files(relvyn::application(), false);
}

}  // namespace
