#pragma once
// Stand-ins of the viewport renderer's techniques that later parts of the renderer bring (the 3D
// previews and final renders and the cache passes): compute techniques with the configurations and
// specialisations the program tables expect and an empty body, compiled into the render context's
// table so that every program table entry resolves.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace render_test {

struct Stand_In {
    std::string name;
    std::vector<std::string> configurations;  // variant configurations; empty: one general FOR_MAIN
    std::vector<std::string> specializations;
};

inline const std::vector<Stand_In>& stand_ins() {
    static const std::vector<std::string> preview = {"USE_UNDEFINED", "USE_HEIGHTMAP", "USE_MASK", "USE_NORMAL",
                                                     "USE_DOMAIN", "USE_COLOR", "USE_PLANET_DOMAIN"};
    static const std::vector<std::string> final_rows = {"USE_REGULAR", "USE_PATHTRACING", "USE_REGULAR_LIGHTMAP",
                                                        "USE_REGULAR_DETAILS", "USE_PATHTRACING_DETAILS",
                                                        "USE_REGULAR_LIGHTMAP_DETAILS"};
    static const std::vector<Stand_In> list = {
        {"render_preview_3D", {"FOR_MAIN"}, preview},
        {"render_preview_planet_3D", {"FOR_MAIN"}, preview},
        {"render_final_3D", {"FOR_MAIN", "FOR_MAIN_WATER"}, final_rows},
        {"render_final_planet_3D", {"FOR_MAIN", "FOR_MAIN_WATER"}, {"USE_REGULAR"}},
        {"compute_normal", {}, {}},
        {"compute_water_normal", {}, {}},
        {"compute_shadow", {}, {}},
        {"compute_render_acceleration_0", {}, {}},
        {"compute_render_acceleration_1", {}, {}},
        {"compute_lightmap", {}, {}},
    };
    return list;
}

inline std::string stand_in_text(const Stand_In& s) {
    std::string t = "#pragma QVX name " + s.name + "\n";
    if (s.configurations.empty()) t += "#pragma QVX configuration general FOR_MAIN\n";
    for (const std::string& c : s.configurations) {
        t += "#pragma QVX configuration variant " + c + "\n";
        for (const std::string& v : s.specializations) t += "#pragma QVX specialize " + c + " " + v + "\n";
    }
    t += "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\nvoid main() {}\n";
    return t;
}

inline void install_stand_ins(qri::Context* ctx) {
    for (const Stand_In& s : stand_ins()) engine_test::install_technique(ctx, stand_in_text(s));
}

}  // namespace render_test
