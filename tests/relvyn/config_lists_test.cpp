// The list sections of the settings file, written and read back through the INI reader.
#include "relvyn/config/lists.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "qio/qio.h"
#include "relvyn/config/config.h"

namespace {

using namespace relvyn;
namespace fs = std::filesystem;

// Checks each list by having its writer append keys to a text, parsing that text with the INI
// reader and passing one section to the matching loader. Hand-written sections cover entries the
// writers do not produce, such as gaps and short entries. Sections are looked up in lower case,
// because the INI reader lowers their names. The recent projects refer to real files, so their
// fixture sets up a directory and a mount first.
ini::Ini_Section parse_section(const std::string& text, std::string_view name = "s") {
    ini::Ini_Sections s = ini::load_text(text);
    return s[std::string(name)];
}

TEST(Config_Lists, Colors_Round_Trip_And_Empty_Lists_Keep_Their_Header) {
    // Components are written with three decimals, and the read-back values show the loss: 1e-5
    // becomes 0.000 and reads 0, 1234.5678 returns as 1234.568.
    std::vector<graph::Color_Rgba> colors = {{{0.25, 0.5, 1.0, 1.0}}, {{-2.5, 1e-5, 1234.5678, 0.0}}};
    std::string text;
    save_colors(text, "Saved Colors", colors);
    save_colors(text, "Recent Colors", {});
    EXPECT_EQ(text,
              "[Saved Colors]\n"
              "color0 = 0.250 0.500 1.000 1.000\n"
              "color1 = -2.500 0.000 1234.568 0.000\n"
              "\n"
              "[Recent Colors]\n");
    ini::Ini_Sections s = ini::load_text(text);
    std::vector<graph::Color_Rgba> saved, recent;
    load_colors(saved, s["saved colors"]);
    load_colors(recent, s["recent colors"]);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].v[2], 1.0);
    EXPECT_EQ(saved[1].v[0], -2.5);
    EXPECT_EQ(saved[1].v[1], 0.0);
    EXPECT_EQ(saved[1].v[2], 1234.568);
    EXPECT_TRUE(recent.empty());
}

// An entry is split at each space and needs at least four parts; a fifth is ignored. A short entry
// is skipped without ending the list, but a missing number ends it, so only color1 and color2
// load.
TEST(Config_Lists, Color_Entries_Short_Gapped_Or_Not_Numbers) {
    std::vector<graph::Color_Rgba> list;
    load_colors(list, parse_section("[s]\n"
                                    "color0 = 1 2 3\n"          // three parts: skipped
                                    "color1 = 1 x 3 4 5\n"      // a part that is no number reads 0
                                    "color2 = 1  2 3\n"         // a double space makes an empty part
                                    "color4 = 9 9 9 9\n"));     // after the gap: not read
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].v[0], 1.0);
    EXPECT_EQ(list[0].v[1], 0.0);
    EXPECT_EQ(list[0].v[3], 4.0);
    EXPECT_EQ(list[1].v[1], 0.0);
    EXPECT_EQ(list[1].v[2], 2.0);
    EXPECT_EQ(list[1].v[3], 3.0);
}

TEST(Config_Lists, Image_Dimension_Presets) {
    // The comma separates the fields of an entry, so the writer drops it from the name and "A, B"
    // comes back as "A B".
    std::vector<Image_Dimension_Preset> presets = {{"Full HD", 1920, 1080}, {"A, B", 3840, 2160}};
    std::string text = "[s]\n";
    save_image_dimension_presets(text, presets);
    EXPECT_EQ(text, "[s]\npreset0 = Full HD, 1920, 1080\npreset1 = A B, 3840, 2160\n");
    std::vector<Image_Dimension_Preset> read;
    load_image_dimension_presets(read, parse_section(text));
    EXPECT_EQ(read, (std::vector<Image_Dimension_Preset>{{"Full HD", 1920, 1080}, {"A B", 3840, 2160}}));

    // Fields are trimmed, those after the third are ignored, and a number is read as far as it
    // goes: 12px gives 12, abc gives 0, 0x10 gives 16. The short preset1 is passed over, while the
    // missing preset4 ends the list.
    read.clear();
    load_image_dimension_presets(read, parse_section("[s]\n"
                                                     "preset0 = 4K, 3840, 2160, extra\n"
                                                     "preset1 = Short, 10\n"
                                                     "preset2 = Odd ,  12px , abc\n"
                                                     "preset3 = Hex, 0x10, -5x\n"
                                                     "preset5 = After gap, 1, 1\n"));
    EXPECT_EQ(read, (std::vector<Image_Dimension_Preset>{{"4K", 3840, 2160}, {"Odd", 12, 0}, {"Hex", 16, -5}}));
}

// The INI reader lowers keys but not values. An entry with an empty name is not written, and the
// spaces in " x " survive because the writer quotes them.
TEST(Config_Lists, User_Variables_Come_Back_In_Lower_Case) {
    std::string text = "[User Variables]\n";
    save_user_variables(text, {{"MyPath", "C:\\maps"}, {"", "dropped"}, {"pad", " x "}});
    EXPECT_EQ(text, "[User Variables]\nMyPath = C:\\maps\npad = \" x \"\n");
    std::vector<User_Variable> read;
    load_user_variables(read, parse_section(text, "user variables"));
    // Sorted so that the comparison does not depend on the order in which the section yields its
    // keys.
    std::sort(read.begin(), read.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(read, (std::vector<User_Variable>{{"mypath", "C:\\maps"}, {"pad", " x "}}));
}

TEST(Config_Lists, Last_Directory_Names_Are_Rebuilt_From_Lower_Case) {
    Last_Directories dirs;
    dirs[static_cast<usize>(Last_Directory_Type::Import_Image)] = "/data/images";
    dirs[static_cast<usize>(Last_Directory_Type::Export_Vdb)] = "exe://vdb";
    std::string text = "[Last Directories]\n";
    save_last_directories(text, dirs);
    EXPECT_EQ(text, "[Last Directories]\nImport_Image = /data/images\nExport_Vdb = exe://vdb\n");
    Last_Directories read;
    load_last_directories(read, parse_section(text, "last directories"));
    EXPECT_EQ(read, dirs);

    // Letter case is free, but the underscore belongs to the name: dropped, replaced by a space or
    // doubled up in front, it leaves the directory empty.
    const std::pair<const char*, bool> spellings[] = {
        {"import_image", true}, {"IMPORT_IMAGE", true}, {"Import_Image", true},
        {"importimage", false}, {"import image", false}, {"_import_image", false},
    };
    for (auto [key, found] : spellings) {
        Last_Directories one;
        load_last_directories(one, parse_section(std::string("[s]\n") + key + " = /x\n"));
        EXPECT_EQ(one[static_cast<usize>(Last_Directory_Type::Import_Image)], found ? "/x" : "") << key;
    }
}

// Gives each test its own directory and a sys mount in the global qio context. That context
// outlives the test, so SetUp requires an empty sys_mount and TearDown must reset it for the next
// one.
class Config_Recent_Projects : public ::testing::Test {
protected:
    std::string tmp;
    qio::Mount* sys = nullptr;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "relvyn_config_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tmp = fs::canonical(pattern).string();
        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->sys_mount, nullptr) << "a mount was left behind";
        std::lock_guard guard(ctx->mount_mutex);
        auto [m, ok] = qio::mount_unlocked(ctx, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                           &qio::sys_operations, {});
        ASSERT_TRUE(ok);
        sys = ctx->sys_mount = m;
    }

    void TearDown() override {
        qio::Context* ctx = &qio::global_context();
        {
            std::lock_guard guard(ctx->mount_mutex);
            // GoogleTest runs TearDown even after a fatal failure in SetUp, so sys may still be
            // null here.
            if (sys) qio::unmount_unlocked(ctx, sys);
        }
        ctx->sys_mount = nullptr;
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    std::string touch(const std::string& name) {
        std::string path = tmp + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
};

TEST_F(Config_Recent_Projects, A_Gap_Ends_The_List_And_Writing_Renumbers) {
    std::string a = touch("a.relvyn"), b = touch("b.relvyn"), c = touch("c.relvyn");
    std::vector<std::string> list;
    load_recent_projects(list, parse_section("[s]\nproject0 = " + a + "\nproject2 = " + b + "\n"));
    EXPECT_EQ(list, std::vector<std::string>{a});

    list.clear();
    // b is listed twice but kept once, behind a. A missing file is left out without ending the
    // list, so c still loads.
    load_recent_projects(list, parse_section("[s]\nproject0 = " + b + "\nproject1 = " + a + "\nproject2 = " + b +
                                             "\nproject3 = " + tmp + "/missing.relvyn\nproject4 = " + c + "\n"));
    EXPECT_EQ(list, (std::vector<std::string>{a, b, c}));

    std::string text = "[s]\n";
    // Numbers restart from 0 without gaps, so c moves from project4 to project2 and stays
    // reachable at the next load.
    save_recent_projects(text, list);
    EXPECT_EQ(text, "[s]\nproject0 = " + a + "\nproject1 = " + b + "\nproject2 = " + c + "\n");
}

}  // namespace
