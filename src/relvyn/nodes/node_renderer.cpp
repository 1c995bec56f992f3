// The Renderer node: descriptor, and the tabs and rows it shows, which depend on whether it renders
// a planet and, on a terrain, on the render mode.
#include "relvyn/nodes/node_renderer.h"

#include <array>
#include <initializer_list>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;

// Describes the final render node and works out which tabs and rows it offers for the node at
// hand. build_node_renderer_info fills one parameter table and one pin list that serve terrains
// and planets alike, then get_tabs and get_parameters, installed in the vtable, narrow that table
// down from is_planet and the render mode. Neither handler changes the node; they only append
// names to the caller's vector. Tab titles link the two handlers, and parameter names link
// get_parameters to the table, so both sets of strings have to be kept in step by hand.
void get_tabs(graph::Node* gnode, std::vector<std::string>* res) {
    if (!gnode || !res) return;
    // There are nine tabs in either case and only the seventh differs: "Background" for a planet,
    // "Details" for a terrain. Each title must equal a string tested in get_parameters, or its tab
    // opens with no rows.
    append_rows(res, {"Main", "Light", "Water", "DOF", "Fog", "Atmosphere", is_planet(gnode) ? "Background" : "Details",
                 "Tonemapping", "Post processing"});
}

// Appends the rows of one tab in display order, without clearing res. The "Main" tab shows the
// effect of the conditions: a planet gets 2 rows, a terrain gets 5 when raymarching and 7 in any
// other mode.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Renderer>(gnode);
    // Has to stay ahead of the two lines below, since render_mode is read through node.
    if (!node || !res) return;
    const bool planet = is_planet(gnode);
    // Matters only on a terrain: each use below sits in a branch already known not to be a planet.
    // Every mode other than Raymarching is treated alike.
    const bool raymarching = node->render_mode == Render_Mode::Raymarching;
    if (tab == "Main") {
        if (planet) {
            // A planet lists emissive whatever its render mode, while a terrain hides it when
            // raymarching. The two branches exclude each other, so the row cannot appear twice.
            append_rows(res, {"emissive", "planet_displacement"});
        } else {
            append_rows(res, {"checkerboard", "filtering"});
            // Kept between the two unconditional calls so that the emissive rows land after
            // filtering and before the checkerboard colors.
            if (!raymarching) append_rows(res, {"emissive", "emissive_indirect_boost"});
            append_rows(res, {"checkboard_color_a", "checkboard_color_b", "sharpening"});
        }
    } else if (tab == "Light") {
        append_rows(res, {"azimuth", "elevation", "sun_color", "sun_intensity"});
        if (!planet) {
            // The ambient rows are for raymarched terrain only. The tab therefore has 9 rows
            // there, 7 on a terrain in another mode and 5 on a planet.
            if (raymarching) append_rows(res, {"ambient_color", "ao_intensity"});
            append_rows(res, {"sky_intensity", "penumbra"});
        }
        // Added on its own after the condition, so that it closes the tab in every case.
        res->emplace_back("sun_size");
    } else if (tab == "Water") {
        // The list is fixed: the other rows stay visible while water_rendering is off. The DOF and
        // fog tabs treat their own switches the same way.
        append_rows(res, {"water_rendering", "water_height", "water_opacity", "water_surface_scale",
                     "water_surface_intensity", "water_color", "water_absorption", "water_IOR", "water_godrays",
                     "water_caustics", "water_emissive_indirect_boost", "water_fog"});
    } else if (tab == "DOF") {
        append_rows(res, {"dof_active", "dof_focus_distance", "dof_sensor_size"});
    } else if (tab == "Fog") {
        append_rows(res, {"fog_active", "fog_density", "clouds_scale", "fog_coverage", "fog_radius", "fog_offset",
                     "fog_distortion", "fog_height", "fog_transition", "fog_color", "fog_extinction",
                     "fog_phase_excentricity", "fog_emissive_indirect_boost", "fog_AO", "fog_terrain_constraint",
                     "fog_follow_terrain"});
    } else if (tab == "Atmosphere") {
        append_rows(res, {"background_atm_active", "planet_atmosphere", "atmosphere_distance_scale", "scatter_rayleigh",
                     "density_rayleigh", "scatter_mie", "asymmetry_mie", "absorb_mie", "density_mie", "absorb_ozone",
                     "ozone_center_height", "ozone_thickness"});
        // Brings the tab to 13 rows on a terrain; a planet has the 12 above.
        if (!planet) res->emplace_back("multiscattering");
    } else if (tab == "Background") {
        // Does not test for a planet here. get_tabs keeps the title away from terrains, but a
        // direct call with "Background" returns these five rows for either kind of node. "Details"
        // works the same way in the other direction.
        append_rows(res, {"star_seed", "star_mask", "star_bright_chance", "star_scale_distribution",
                     "star_luminosity_distribution"});
    } else if (tab == "Details") {
        append_rows(res, {"render_details", "albedo_details_intensity", "normal_details_intensity", "details_scale",
                     "shadow_distortion"});
    } else if (tab == "Tonemapping") {
        append_rows(res, {"hdr_tonemapping_mode", "exposure"});
    } else if (tab == "Post processing") {
        // There is no final else, so an unknown title leaves res as it was, with no error. That
        // also makes a misspelled title show up merely as an empty tab.
        append_rows(res, {"bloom_intensity_threshold", "bloom_radius", "bloom_intensity"});
    }
}

// Shortens the scalar rows of the table. Taking def as f64 also fixes the type of the default: the
// table can write 1, and it is converted before Parameter_Default::of sees it, where a direct
// of(1) would be handed an int. Four numbers of the same type follow the unit, in the order
// default, minimum, maximum, power, so a swapped pair still compiles. For fog_height, -50, -1024,
// 2048, 1 means a default of -50 within -1024 to 2048.
graph::Parameter_Info number(const char* name, const char* label, const char* unit, f64 def, f64 min, f64 max,
                             f64 power, const char* description) {
    return parameter(name, label, unit, Parameter_Default::of(def), min, max, power, description);
}

// Uses the form of parameter that takes no unit or range, as a switch has neither. The default
// stays a bool instead of becoming a number.
graph::Parameter_Info flag(const char* name, const char* label, bool def, const char* description) {
    return parameter(name, label, Parameter_Default::of(def), description);
}

// Channels run from 0 to 1, so 8-bit values are divided by 255 in the table. Those divisions need
// the decimal point: 229.0 / 255.0 is about 0.898, while 229 / 255 in integers would be 0.
graph::Parameter_Info color(const char* name, const char* label, f64 r, f64 g, f64 b, const char* description) {
    return parameter(name, label, "", Parameter_Default::of(graph::Color_Rgb{{r, g, b}}), 0, 1, 1, description);
}

// One minimum and maximum serve all three components, so the range has to hold the largest of
// them: scatter_rayleigh reaches 33.1 in its third component and uses 0 to 50. The unit is empty
// and the power is fixed at 1. A two-component value such as fog_offset does not fit this
// signature and calls parameter directly.
graph::Parameter_Info vector3(const char* name, const char* label, std::array<f64, 3> def, f64 min, f64 max,
                              const char* description) {
    return parameter(name, label, "", Parameter_Default::of(def), min, max, 1, description);
}

}  // namespace

// Unlike the planet mask builders, this one sets no output pins, curves or shaders; whatever out
// already holds for them is left as it is.
void build_node_renderer_info(Node_Info* out) {
    out->base.label = "Renderer";
    out->base.description = "This node is the final render.";
    // A handler is installed in place of a fixed base.tabs list, because one title depends on the
    // node and a list stored in the shared description could not vary.
    out->base.vtable.get_tabs = get_tabs;
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // Holds the rows for terrains and planets together; being in the table does not put a row on
    // screen, only get_parameters does. A new parameter therefore needs an entry here and its name
    // in one of the tabs. Names must be unique, since the tabs refer to rows by name alone:
    // "star_seed" has the label "Seed", but the tab asks for "star_seed". The elevation range ends
    // at -89 and 89, just short of the vertical, where an azimuth has no meaning.
    out->parameters = {
        number("emissive", "Emissive", "", 1, 0.1, 10, 1, "Overall intensity of emissive channel."),
        number("planet_displacement", "Planet displacement", "%", 2, 0, 100, 1,
               "Amount of displacement on the planet."),
        flag("checkerboard", "Checkerboard", false, "Display a checkerboard with cell of 1m x 1m."),
        flag("filtering", "Texture filtering", true, "Activate the bilinear filtering of textures."),
        number("emissive_indirect_boost", "Emissive indirect boost", "", 1, 1, 50, 1,
               "Intensity boost of the indirect lighting due to emissive texture.."),
        color("checkboard_color_a", "Checkerboard color a", 0.075, 0.075, 0.075, "Primary color of the checkerboard."),
        color("checkboard_color_b", "Checkerboard color b", 0.11, 0.11, 0.11, "Secondary color of the checkerboard."),
        number("sharpening", "Sharpening", "%", 75, 0, 500, 1,
               "Amount of sharpening done on textures. Higher values can lead to unwanted visible edges."),
        number("azimuth", "Azimuth", "°", 45, -360, 360, 1, "Azimuth of the sun."),
        number("elevation", "Elevation", "°", 30, -89, 89, 1, "Elevation of the sun."),
        color("sun_color", "Sun color", 229.0 / 255.0, 0.8, 187.0 / 255.0, "Base color of the sun."),
        number("sun_intensity", "Sun Intensity", "%", 850, 100, 2000, 1, "Intensity of the sun."),
        color("ambient_color", "Ambient color", 0.0585, 0.074, 0.148, "Base color of the atmosphere."),
        number("ao_intensity", "Ambient occlusion", "%", 150, 0, 250, 1, "Intensity of the ambient occlusion."),
        number("sky_intensity", "Sky Intensity", "%", 250, 0, 500, 1, "Intensity of the sky."),
        number("penumbra", "Penumbra", "°", 3, 0.5, 20, 1, "Angle of penumbra on shadows."),
        number("sun_size", "Sun size", "%", 10, 0, 200, 1,
               "Extra size of the sun, leading to smoother lighting in pathtracing mode."),
        flag("water_rendering", "Water active", false, "Activate the water rendering."),
        number("water_height", "Water level", "meters", 150, 0, 512, 1, "Altitude level of the water."),
        number("water_opacity", "Water opacity", "%", 7.5, 0, 100, 3, "Opacity of the water."),
        number("water_surface_scale", "Waves scale", "meters", 5, 0.1, 50, 1,
               "Scales of the waves on the surface of the water in terrain mode."),
        number("water_surface_intensity", "Waves amplitude", "meters", 1, 0, 5, 1,
               "Amplitude of the waves on the surface of the water in terrain mode."),
        color("water_color", "Water color", 38.0 / 255.0, 160.0 / 255.0, 166.0 / 255.0, "Base color of the water."),
        color("water_absorption", "Water absorption", 1, 1, 1, "Absorption color of the water."),
        number("water_IOR", "Refractive index", "", 1.33, 1.01, 2.5, 1,
               "Refractive index on the water. A value of 1 means no refraction."),
        number("water_godrays", "Underwater godrays", "%", 80, 0, 150, 1, "Amount of godrays underwater."),
        number("water_caustics", "Underwater caustics", "%", 40, 0, 100, 1, "Amount of caustics underwater."),
        number("water_emissive_indirect_boost", "Water emissive indirect boost", "", 25, 1, 50, 1,
               "Boost of the underwater indirect lighting due to emissive texture."),
        number("water_fog", "Troubled water intensity", "%", 40, 0, 200, 1, "Defines how troubled the water is."),
        flag("dof_active", "DOF active", false, "Activation of the depth of field."),
        number("dof_focus_distance", "Focus distance", "", 110, 0, 200, 1, "Distance to the focus plane."),
        number("dof_sensor_size", "Sensor size", "", 0.25, 0, 5, 2,
               "Sensor size. Higher values will give blurrier images."),
        flag("fog_active", "Fog active", false, "Activation of the fog/clouds."),
        number("fog_density", "Fog density", "%", 30, 0, 150, 1, "Density of the fog/clouds."),
        number("clouds_scale", "Clouds scale", "%", 100, 10, 700, 1,
               "Scale of the clouds. Higher values leads to higher frequencies and more details."),
        number("fog_coverage", "Fog coverage", "", 50, 0, 100, 1,
               "Amount of coverage of the fog. A value of 100% means a uniform high density fog/clouds."),
        number("fog_radius", "Fog radius", "meters", 2048, 10, 50000, 3, "Distance of rendering of the clouds/fog."),
        parameter("fog_offset", "Position", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}), -1024, 1024, 1,
                  "Position of the center of the clouds/fog."),
        number("fog_distortion", "Fog distortion", "%", 0, 0, 100, 1,
               "Amount of spiral distortion applied to the fog."),
        number("fog_height", "Fog height", "meters", -50, -1024, 2048, 1, "Base height of the fog/clouds."),
        number("fog_transition", "Fog transition", "meters", 650, 1, 2048, 1, "Thickness of the fog/clouds."),
        color("fog_color", "Fog color", 1, 0.8, 0.6, "Base color of the fog."),
        color("fog_extinction", "Fog extinction color", 1, 0.8, 0.6, "Extinction color of the fog."),
        number("fog_phase_excentricity", "Fog excentricity", "%", 50, 0, 100, 1,
               "Excentricity of the fog/clouds. Higher values will increase the luminosity when the camer is aligned "
               "to the sun direction."),
        number("fog_emissive_indirect_boost", "Fog emissive indirect boost", "", 25, 1, 50, 1,
               "Boost of the indirect lighting due to emissive texture in the fog/clouds."),
        number("fog_AO", "Fog occlusion", "%", 60, 0, 400, 1, "Ambient occlusion amount in the fog."),
        flag("fog_terrain_constraint", "Constraint to terrain", false,
             "Force the fog/clouds to be only above the terrain area."),
        flag("fog_follow_terrain", "Follow terrain", false, "Force the clouds/fog to follow the terrain relief."),
        flag("background_atm_active", "Atmosphere active", false,
             "Activates the volumetric atmospher. When off, the atmosphere is only used as a skybox/background."),
        number("planet_atmosphere", "Planet atmosphere", "%", 4, 0, 100, 1, "Thickness of the planet atmosphere."),
        number("atmosphere_distance_scale", "Atmosphere distance scale", "%", 150, 50, 5000, 1,
               "Overall scale of the terrain/planet relative to the atmosphere. Higher values will make eveything "
               "feels bigger."),
        vector3("scatter_rayleigh", "Scatter Rayleigh", {5.802, 13.558, 33.1}, 0, 50,
                "Scattering amount of small particles."),
        number("density_rayleigh", "Density Rayleigh", "", 8, 0, 25, 1, "Density of the Rayleigh scattering."),
        number("scatter_mie", "Scater Mie", "", 3.996, 0, 10, 1,
               "Scattering amount of water droplets and bigger particles."),
        number("asymmetry_mie", "Asymmetry Mie", "", 0.8, 0, 1, 1,
               "Asymmetry of the Mie scattering. Lower values are more uniformly diffuse."),
        number("absorb_mie", "Absorb Mie", "", 4.4, 0, 10, 1, "Amount of absorption by the particles."),
        number("density_mie", "Density Mie", "", 1.2, 0, 10, 1, "Density of the Mie scattering."),
        vector3("absorb_ozone", "Absorb ozone", {0.65, 1.881, 0.085}, 0, 2.5,
                "Amount of absorption by the ozone layer."),
        number("ozone_center_height", "Ozone center height", "", 25, 0, 100, 1, "Central position of the ozone layer."),
        number("ozone_thickness", "Ozone Thickness", "", 30, 0, 100, 1, "Thickness of the ozone layer."),
        flag("multiscattering", "Multiscattering", true,
             "Activate the multiscattering of the light in the atmosphere."),
        parameter("render_mode", "Render mode", Parameter_Default::of(Render_Mode::Raymarching), "."),
        number("star_seed", "Seed", "", 0, 0, 1, 1, "Random seed used for the background stars generation."),
        number("star_mask", "Stars mask", "%", 50, 0, 100, 1,
               "Amount of masking on the stars. Higher values hides more stars."),
        number("star_bright_chance", "Bright star chances", "%", 2, 0, 100, 4,
               "Chance for a star to be super bright and be bigger."),
        number("star_scale_distribution", "Scale distribution", "", 5, 1, 10, 1,
               "Distribution of the size of stars. Lower values forces the stars to be more similar, higher values "
               "will increase the chances of having stronger difference in size."),
        number("star_luminosity_distribution", "Brightness distribution", "", 1, 1, 10, 1,
               "Distribution of the intensity of the stars. Lower values forces the stars to be more similar in "
               "intensity, higher values will increase the chances of having stronger difference in intensities."),
        flag("render_details", "Render details", false,
             "Activates the rendering of albedo and normal details textures (experimental)."),
        number("albedo_details_intensity", "Albedo details", "%", 100, 0, 200, 1,
               "Intensity of the albedo detail maps."),
        number("normal_details_intensity", "Normal details", "%", 100, 0, 200, 1,
               "Intensity of the normal detail maps."),
        number("details_scale", "Details scale", "", 12, 1, 50, 1, "Scale of the detail textures."),
        number("shadow_distortion", "Shadow distortion", "%", 0, -100, 100, 1,
               "Distortion of the shadows using the normal map."),
        parameter("hdr_tonemapping_mode", "Tonemapping mode", Parameter_Default::of(HDR_tonemapping_mode::Aces_fitted),
                  "Tonemapping operator."),
        number("exposure", "Exposure", "", 5, 0, 10, 1, "Exposure of the scene."),
        parameter("bloom_intensity_threshold", "Bloom intensity threshold", "%",
                  Parameter_Default::of(graph::Min_Max_Float{{100, 150}}), 0, 500, 1,
                  "All color having a luminosity under the minimum will not be part of the bloom, luminosity above the "
                  "maximum will be included at 100%."),
        number("bloom_radius", "Bloom radius", "%", 50, 0, 100, 1, "Bloom radius."),
        number("bloom_intensity", "Bloom intensity", "%", 50, 0, 1000, 1, "Bloom intensity."),
    };

    // Builds a pin that accepts two texture types, the terrain one and its planet counterpart, so
    // a single list serves both kinds of render. The last two arguments have the same type, so a
    // mismatched pair such as Mask with Planet_Color would still compile.
    const auto pin = [](const char* label, const char* description, const char* texture, Texture_Type terrain,
                        Texture_Type planet) {
        // Both types go into one set with no record of which is which. The order of the last two
        // arguments is therefore only a reading aid for the table below.
        return input_pin(label, description, texture, texture_types({terrain, planet}));
    };
    // Each row pairs like with like: "Roughness" and "Fog Mask" take Mask or Planet_Mask, while
    // "Emissive" and the detail maps take Color or Planet_Color. Labels are display text, and the
    // third string is a separate texture name, so "Water color" can be relabelled without touching
    // "water_filter".
    out->input_pins = {
        pin("Heightmap", "Heightmap of the terrain", "height_map", T::Heightmap, T::Planet_Heightmap),
        pin("Color", "Albedo and roughness of the terrain", "color_map", T::Color, T::Planet_Color),
        pin("Roughness", "Roughness of the terrain/planet", "roughness_map", T::Mask, T::Planet_Mask),
        pin("Emissive", "Emissive of the terrain", "emissive_map", T::Color, T::Planet_Color),
        pin("Fog Mask", "", "mask_map", T::Mask, T::Planet_Mask),
        pin("Normal Details", "Normal details", "normal_detail_map", T::Color, T::Planet_Color),
        pin("Albedo Details", "Albedo details", "albedo_detail_map", T::Color, T::Planet_Color),
        pin("Water color", "Water color filter", "water_filter", T::Color, T::Planet_Color),
    };
}

}  // namespace relvyn::nodes
