// "Filter Crumbling": descriptor, parameter rows and update. The particle physics are the node's
// techniques; its Main stage repeats the move and the collision-grid cleanup once per physics step.
#include "relvyn/nodes/node_filter_crumbling.h"

#include <algorithm>
#include <cmath>

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Min_Max_Float;
using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Describes the crumbling node to the engine and supplies the callbacks kept in that description.
// The builder stores the row selector and the update in the vtable, then declares parameters,
// pins, curves, textures and shader passes. The row selector refers to those parameters by id, so
// the two must agree. The update sets how often the Main stage repeats, and the particle counter
// sizes the four per-particle passes from the same record. Data runs from particle setup and hole
// digging in Pre, through the repeated move in Main, to the outputs and their coarser levels in
// Post.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Filter_Crumbling>(node);
    // If the type check gives null, the function returns with `rows` untouched; it never clears
    // the vector, so entries already there stay.
    if (!n) return;
    // Each name must match an entry of `base.tabs` character for character, because a tab that
    // matches no branch adds no rows and raises no error. Ids with a leading "#" are not in the
    // parameter list; the two curve rows follow the order of `curves`, dig first and fill second.
    if (tab == "Main")
        append_rows(rows, {"iterations", "seed", "amount", "spawn_angle", "debris_min_max"});
    else if (tab == "Shape")
        append_rows(rows, {"rock_style", "variation", "dig_intensity", "dig_offset", "fill_intensity", "fill_offset"});
    else if (tab == "Motion")
        append_rows(rows, {"inertia_range", "friction_range", "initial_impulse_range"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
    else if (tab == "Mask")
        append_rows(rows, {"#curveData0", "max_mask_dig", "#curveData1", "max_mask_fill"});
}

// The common update, then one Main run per physics step.
void own_update(graph::Node* node) {
    auto* n = checked_node<Node_Filter_Crumbling>(node);
    if (!n) return;
    // The qualified name selects the shared update of this namespace. It runs first so that the
    // count assigned below is the last value written in this callback.
    relvyn::nodes::update(node);
    n->node.iterations_count = iterations_from_parameter(n->iterations);
}

// The particles the per-particle steps work on: particle i acts while i < `amount` (compared in 32-bit
// float, as the shaders compare it), so the first ceil(amount) of them.
u64 acting_particles(const Node& node) {
    // The cast removes const just to satisfy the type check, which takes a mutable graph node; the
    // result goes back into a pointer to const, so nothing is modified here. A node of another
    // type counts as zero particles.
    const auto* n = checked_node<Node_Filter_Crumbling>(const_cast<graph::Node*>(&node.node));
    if (!n) return 0;
    // Narrowing has to come before the rounding up. An amount of 1500.00001 becomes exactly 1500
    // in 32-bit float and gives 1500 particles, while rounding up the 64-bit value would give
    // 1501, one more than the shaders' comparison accepts.
    const f32 amount = (f32)n->amount;
    // A fractional 1499.25 gives 1500, since particle 1499 still lies below the amount. Zero,
    // negative and NaN amounts fail the comparison and give 0. The cap of 1.0e9 keeps the
    // conversion to an integer in range even for an infinite amount.
    return amount > 0 ? (u64)std::ceil(std::min(amount, 1.0e9f)) : 0;
}

}  // namespace

// Fills the whole descriptor. The lists are assigned before anything is appended to them, so a
// second call on the same object replaces the contents instead of doubling them.
void build_node_filter_crumbling_info(Node_Info* out) {
    out->base.label = "Filter Crumbling";
    out->base.description = "This node simulates terrain crumbling.";
    out->base.tabs = {"Main", "Shape", "Motion", "Before-After Blending", "Mask"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = own_update;
    out->gpu_node = true;
    out->has_presets = true;

    // The ids are the field names of the record, and each default is given in the type of its
    // field: `graph::Integer` for the steps, `Min_Max_Float` for ranges, a plain f64 elsewhere,
    // the enum for the style. The record's own initialisers are mostly zero, so a bare record does
    // not carry these defaults.
    out->parameters = {
        parameter("iterations", "Physics steps", "", Parameter_Default::of(graph::Integer{90}), 1, 300, 2,
                  "Number of simulation steps done."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the noise."),
        parameter("amount", "Debris amount", "", Parameter_Default::of(1500.0), 0, 250000, 4,
                  "Amount of potential rocks that can detach from terrain."),
        parameter("spawn_angle", "Spawn angle limit", "°", Parameter_Default::of(Min_Max_Float{{25, 55}}), 0, 90, 2,
                  "Under the minimal angle, no rocks are moving is happening, above the maximal angle, rocks have 100% "
                  "chance of detaching from slope."),
        parameter("debris_min_max", "Debris size min max", "meters", Parameter_Default::of(Min_Max_Float{{4, 10}}), 1,
                  15, 1, "Debris size range."),
        parameter("rock_style", "Rock style", Parameter_Default::of(Rock_Style::Simple),
                  "Type of rocks you want to spawn."),
        parameter("variation", "Variation", "%", Parameter_Default::of(Min_Max_Float{{0, 20}}), 0, 100, 1,
                  "Range of variations of rocks in the current selected style."),
        parameter("dig_intensity", "Dig intensity", "%", Parameter_Default::of(80.0), 0, 100, 2,
                  "Depth of the hole left by the rock detached from the slope."),
        parameter("dig_offset", "Dig offset", "meters", Parameter_Default::of(0.0), -15, 15, 4,
                  "Bias added to the hole left by the rock detached from the slope. "),
        parameter("fill_intensity", "Fill intensity", "%", Parameter_Default::of(80.0), 0, 100, 2,
                  "Height of the rock on its final position."),
        parameter("fill_offset", "Fill offset", "meters", Parameter_Default::of(0.0), -15, 15, 4,
                  "Bias added to the height of the rock on its final position"),
        parameter("inertia_range", "Inertia", "%", Parameter_Default::of(Min_Max_Float{{85, 95}}), 0, 100, 1,
                  "Inertia of the rocks. Higher inertia allows rocks to roll past sunken area."),
        parameter("friction_range", "Friction", "%", Parameter_Default::of(Min_Max_Float{{5, 15}}), 0, 100, 1,
                  "Friction of the rocks. Lower values allows rocks to gain more speed."),
        parameter("initial_impulse_range", "Initial impulse", "%", Parameter_Default::of(Min_Max_Float{{50, 150}}), 0,
                  500, 1,
                  "Initial impulse pushing the rock out of its resting place. The impulse is in the direction of the "
                  "normal of the terrain."),
    };
    // A braced list cannot absorb a returned list, so the shared blending parameters are appended
    // one by one. The loop keeps the returned temporary alive until it ends, which makes moving
    // out of its elements valid.
    for (graph::Parameter_Info& p : blending_parameters("terrain")) out->parameters.push_back(std::move(p));
    // Both mask depths start at 0.01 rather than 0, so a depth of zero lies outside their range.
    out->parameters.push_back(parameter("max_mask_dig", "Dig max depth", "meters", Parameter_Default::of(25.0), 0.01,
                                        100, 3, "Maximal depth of the sunken area."));
    out->parameters.push_back(parameter("max_mask_fill", "Fill max depth", "meters", Parameter_Default::of(25.0), 0.01,
                                        100, 3, "Maximal height of the filled area."));

    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Emission Mask", "Area where the filter spawn creases", "emission_mask", texture_types({T::Mask})),
        // Part of the interface; no stage reads it.
        input_pin("Active Mask", "Area where the filter is applied", "active_mask", texture_types({T::Mask})),
    };
    // Each output has its own `height_mip_output_*` pass at the end of the shader list, matched by
    // the pin id. A further output would need such a pass too, or its coarser levels would not be
    // filled by this list.
    out->output_pins = {
        output_pin("Output", "Represents a heightmap including the snow.", "output_main",
                   texture_types({T::Heightmap})),
        output_pin("Dig Mask", "Represents a mask defined by removal of debris.", "output_mask",
                   texture_types({T::Mask})),
        output_pin("Fill Mask", "Represents a mask defined by accumulation of debris.", "output_mask2",
                   texture_types({T::Mask})),
    };
    out->curves = {{"Mask dig remap", Ramp_type::Ramp_up, true}, {"Mask fill remap", Ramp_type::Ramp_up, true}};
    // Kept by the node between runs, though every run rewrites them from its Pre stage.
    constexpr auto own = Texture_Allocation::Output;
    // At two texels per particle, the largest amount of 250000 takes 500000 texels of
    // `particles_data`; a 512 by 512 texture has 262144, one of 1024 by 1024 has 1048576.
    out->textures = {
        texture("normal", T::FourFloat, own),          // normal of the input terrain
        texture("tracking", T::UnsignedInt, own),      // lowest hole floor, then highest deposit top (fixed point)
        texture("particles_data", T::FourFloat, own),  // two texels per particle
        texture("occupancy", T::UnsignedInt, own, Texture_Scaling::Identical, true),  // collision grid
    };
    constexpr auto Items = Dispatch_Extent::Level_Items;
    // Order matters within a stage. The textures are initialised before the particles, and the
    // holes are baked per particle before a full-level pass merges them. With the default 90
    // steps, the Main pair makes 180 dispatches. The four per-particle passes share one counter,
    // so they agree on which particles exist. The simulation works at level 0 alone, and the last
    // three passes cover levels 1 and up once level 0 is finished.
    out->shaders = {
        shader(ShaderStage::Pre, "filter_crumbling_pre_init_textures", L::Zero, L::Zero),
        // The per-particle steps run one invocation per acting particle, laid out in rows of the level.
        dispatched(shader(ShaderStage::Pre, "filter_crumbling_pre_init_particles", L::Zero, L::Zero), Items, acting_particles),
        dispatched(shader(ShaderStage::Pre, "filter_crumbling_pre_bake_dig", L::Zero, L::Zero), Items, acting_particles),
        shader(ShaderStage::Pre, "filter_crumbling_pre_merge_dig", L::Zero, L::Zero),
        // The move reads the collision grid of the previous step: the cleanup swaps the buffers.
        dispatched(shader(ShaderStage::Main, "filter_crumbling_main", L::Zero, L::Zero, false, false, true), Items,
                   acting_particles),
        shader(ShaderStage::Main, "filter_crumbling_main_cleanup", L::Zero, L::Zero),
        dispatched(shader(ShaderStage::Post, "filter_crumbling_post_1", L::Zero, L::Zero), Items, acting_particles),
        shader(ShaderStage::Post, "filter_crumbling_post_2", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes
