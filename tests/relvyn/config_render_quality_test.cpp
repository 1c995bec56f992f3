// The Viewport Render Quality section: enumeration names, case-sensitive, with the zero defaults.
#include "relvyn/config/render_quality.h"

#include <gtest/gtest.h>

#include "relvyn/nodes/node.h"

namespace {

using namespace relvyn;
using nodes::MIP_Accuracy_Extended;

// Writes the three enumeration settings as names, reads them from hand-made sections and compares
// each result with the expected enumerators. A last pass writes a changed record and reads it back
// through the INI reader.
TEST(Config_Render_Quality, Defaults_Names_And_Round_Trip) {
    std::string text;
    write_render_quality_section(text, Render_Quality_Settings{});
    EXPECT_EQ(text, "Shadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n");

    struct Case {
        const char* lines;
        MIP_Accuracy_Extended shadows, heightmap;
        Render_Quality_Preset_Type preset;
    };
    // Keys match in any letter case, values do not: MAX, high and 1024m without its underscore
    // each leave the default in place. The last case omits the heightmap key, which keeps its
    // default while the other two are read.
    const Case cases[] = {
        {"", MIP_Accuracy_Extended::_1024m, MIP_Accuracy_Extended::_1024m, Render_Quality_Preset_Type::Low},
        {"shadows_resolution = max\nHEIGHTMAP_RESOLUTION = _16384pixels\npreset_level = Ultra\n",
         MIP_Accuracy_Extended::max, MIP_Accuracy_Extended::_16384pixels, Render_Quality_Preset_Type::Ultra},
        {"Shadows_resolution = MAX\nHeightmap_resolution = 1024m\nPreset_Level = high\n",
         MIP_Accuracy_Extended::_1024m, MIP_Accuracy_Extended::_1024m, Render_Quality_Preset_Type::Low},
        {"Shadows_resolution = _05m\nPreset_Level = Medium\n", MIP_Accuracy_Extended::_05m,
         MIP_Accuracy_Extended::_1024m, Render_Quality_Preset_Type::Medium},
    };
    for (const Case& c : cases) {
        ini::Ini_Sections s = ini::load_text(std::string("[Viewport Render Quality]\n") + c.lines);
        // A fresh record for each case, so a value from the case before cannot pass for a default.
        Render_Quality_Settings q;
        read_render_quality_section(s["viewport render quality"], q);
        EXPECT_EQ(q.Shadows_resolution, c.shadows) << c.lines;
        EXPECT_EQ(q.Heightmap_resolution, c.heightmap) << c.lines;
        EXPECT_EQ(q.Preset_Level, c.preset) << c.lines;
    }

    // None of the three values is a default, so a key lost in writing or reading would show as a
    // difference.
    Render_Quality_Settings q{MIP_Accuracy_Extended::_003125m, MIP_Accuracy_Extended::_128pixels,
                              Render_Quality_Preset_Type::High};
    std::string out = "[Viewport Render Quality]\n";
    write_render_quality_section(out, q);
    ini::Ini_Sections s = ini::load_text(out);
    Render_Quality_Settings back;
    read_render_quality_section(s["viewport render quality"], back);
    EXPECT_EQ(back.Shadows_resolution, q.Shadows_resolution);
    EXPECT_EQ(back.Heightmap_resolution, q.Heightmap_resolution);
    EXPECT_EQ(back.Preset_Level, q.Preset_Level);
}

}  // namespace
