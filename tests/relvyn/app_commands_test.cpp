// The path "project-increment-and-save" saves to: extensions and digit runs of the last path element,
// candidates that already exist, digit runs longer than any integer type; and the existence test
// through the file system's mounts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "project_fixture.h"
#include "relvyn/app/steps.h"

namespace {

using relvyn::increment_filename;

std::set<std::string> existing;
bool in_existing(std::string_view path) { return existing.count(std::string(path)) > 0; }

TEST(Increment_Filename, CountsUpTheDigitsOfTheLastPathElementOrAddsASuffix) {
    const std::string nines(20, '9');
    const struct {
        const char* path;
        std::set<std::string> exists;
        std::string expected;
    } cases[] = {
        {"scene.relvyn", {}, "scene_2.relvyn"},
        {"scene.relvyn", {"scene_2.relvyn"}, "scene_3.relvyn"},
        {"scene.relvyn", {"scene_2.relvyn", "scene_3.relvyn", "scene_4.relvyn"}, "scene_5.relvyn"},
        {"scene_009.relvyn", {}, "scene_010.relvyn"},
        {"scene_009.relvyn", {"scene_010.relvyn"}, "scene_011.relvyn"},
        {"take9.relvyn", {}, "take10.relvyn"},
        {"/data/maps/island_99.relvyn", {}, "/data/maps/island_100.relvyn"},
        {"/data/maps/island.old.relvyn", {}, "/data/maps/island.old_2.relvyn"},  // the last "." only
        {"2024.relvyn", {}, "2025.relvyn"},
        {"scene", {}, "scene_2"},
        {"scene7", {"scene8"}, "scene9"},
        // A "." in a folder's name is not the file's extension, nor are a folder's digits the name's.
        {"a/b.c/scene", {}, "a/b.c/scene_2"},
        {"maps2/scene.relvyn", {}, "maps2/scene_2.relvyn"},
        {"exe://v1.0/shot.relvyn", {"exe://v1.0/shot_2.relvyn"}, "exe://v1.0/shot_3.relvyn"},
        // Too long for a 64-bit number: counted up as text.
        {"long_99999999999999999999.relvyn", {}, "long_100000000000000000000.relvyn"},
        {"x00000000000000000000000001.relvyn", {}, "x00000000000000000000000002.relvyn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        existing = c.exists;
        EXPECT_EQ(increment_filename(c.path, in_existing), c.expected);
    }
    existing = {};
    EXPECT_EQ(increment_filename(nines + ".relvyn", in_existing), "1" + std::string(20, '0') + ".relvyn");
}

class Increment_Filename_Files : public project_test::Project_Fixture {};

TEST_F(Increment_Filename_Files, CandidatesAreTestedAgainstTheFileSystem) {
    ASSERT_TRUE(qio::write_entire_file("exe://scene_2.relvyn", std::span<const u8>()));
    ASSERT_TRUE(qio::write_entire_file("exe://scene_3.relvyn", std::span<const u8>()));
    EXPECT_TRUE(relvyn::path_exists("exe://scene_2.relvyn"));
    EXPECT_FALSE(relvyn::path_exists("exe://scene_4.relvyn"));
    EXPECT_FALSE(relvyn::path_exists("nomount://scene.relvyn"));
    EXPECT_EQ(increment_filename("exe://scene.relvyn"), "exe://scene_4.relvyn");
    EXPECT_EQ(increment_filename("exe://scene_1.relvyn"), "exe://scene_4.relvyn");
}

}  // namespace
