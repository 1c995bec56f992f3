// The viewport renderer's spine on the null backend: the program tables resolved at engine start (fill
// order, early stop on a missing technique or configuration), what a frame shows and which passes it
// runs (their debug groups, timers and dispatches), the cache flags, the accumulation counters, the HDR
// ping-pong, the resize, and the 2D view's state; the program's node types make the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qrf/gizmos/gizmos.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render.h"
#include "render_test_techniques.h"
#include "terrain_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
using nodes::Texture_Type;
using namespace relvyn::terrain;
using terrain_test::stdout_lines;

// Compared whole with each printed line, so the text and the number of dashes must match exactly;
// otherwise the counts taken by the start test become 0.
constexpr const char* SUCCESS_LINE = "Terrain rendering initialized properly ---------------------------";

// Frame state of the render passes that a case checks.
struct Frame_Record {
    // Holds only the names of debug commands with a nonzero id, so the expected lists can be
    // compared with it entry by entry.
    std::vector<std::string> groups;  // debug groups opened, in order
    // Program pointers in the order they were recorded. Entry i belongs to entry i of `groups_of`,
    // since frame() appends to both for the same command.
    std::vector<const qri::Program*> dispatches;
    std::vector<std::array<u32, 3>> groups_of;  // work groups of each dispatch
    // One entry for each clear of a render target, holding the colour of its first attachment.
    // Other kinds of clear are left out, which is why a drawn frame is expected to have exactly
    // one entry.
    std::vector<std::array<f32, 4>> target_clears;
    // What terrain_render printed to stdout during the frame, such as the lines that appear only
    // with `tc.verbose` set.
    std::vector<std::string> lines;
};

// The fixture gives each test a registry with the program's node types, a graph, the techniques
// and an empty pass table, but does not start the engine. A test calls start(), which fills the
// program tables, then build_programs(), which builds what those tables point at, and then
// frame(), which returns what one frame recorded. Tests that damage a technique do so before
// start(), because the tables are resolved by name there.
class Terrain_Render : public terrain_test::Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        if (HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph = graph::new_context(&registry);
        // The techniques have to be in the context before start(), since a name that is not found
        // stops the resolution of the tables that follow it.
        terrain_test::add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
        render_test::install_stand_ins(&qri_ctx);
        // With an empty table the cache, shadow and 3D passes still open their debug groups and
        // set their timers but dispatch nothing. The dispatch counts the tests expect therefore
        // cover only bloom, tone mapping and the 2D preview. A test that needs a pass sets its
        // entry itself.
        terrain_render_passes = Render_Pass_Procs{};
    }

    // The pass table is a global, so it is put back for whatever runs next in the same process.
    // The graph may still be null here when SetUp returned early. It goes before the registry that
    // its nodes were created from.
    void TearDown() override {
        terrain_render_passes = program_render_passes();
        if (graph) graph::delete_context(graph);
        graph::registry_fini(&registry);
        terrain_fini(&tc);
        Terrain_Test::TearDown();
    }

    // Starts the engine at 48 x 32 unless told otherwise and returns the printed lines. This small
    // size leaves bloom a single level, so the frame tests can expect 3 bloom dispatches.
    std::vector<std::string> start(std::array<i32, 2> viewport = {48, 32}) {
        std::vector<std::string> lines = stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, nullptr, nullptr}, graph, {64, 64, 64}, viewport, 1.0f, 32);
        });
        // Runs the commands of the start now. frame() reads records() before its own execute, so
        // anything left pending here would be counted as part of the first frame.
        qri::execute(&qri_ctx);
        return lines;
    }

    // Creates a node of type T and adds it to the graph, swallowing what the creation prints.
    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // creation is reported here and the caller gets null. Callers check the result with ASSERT
        // before using it.
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(graph, &n->node.node);
        return n;
    }

    // Every program of the tables built, as the first frames after a start do it.
    void build_programs() {
        // Gathers the pointers from the tables rather than from the techniques, so it works on
        // exactly what the start resolved and must come after start().
        std::vector<qri::Technique_Program*> all;
        for (auto* p : tc.preview_2D_programs) all.push_back(p);
        for (auto* p : tc.preview_3D_programs) all.push_back(p);
        for (auto& row : tc.final_3D_programs) all.insert(all.end(), row.begin(), row.end());
        for (auto* p : {tc.final_planet_3D_programs[0], tc.final_planet_3D_programs[1], tc.tonemapping_program,
                        tc.bloom_blur_programs[0], tc.bloom_blur_programs[1], tc.bloom_select_program, tc.normal_program,
                        tc.water_normal_program, tc.shadow_program, tc.acceleration_programs[0],
                        tc.acceleration_programs[1], tc.lightmap_program})
            all.push_back(p);
        // Evaluating starts or advances a build, and execute runs what the round recorded. The
        // limit of ten rounds turns a program that never becomes ready into a failure instead of
        // an endless loop.
        for (int i = 0; i < 10; ++i) {
            bool all_ready = true;
            // `&=` does not short-circuit, so each program is evaluated in every round even after
            // one was not ready. Null entries, such as FourMask or those after a missing
            // technique, are passed over.
            for (qri::Technique_Program* p : all)
                if (p) all_ready &= qri::technique_program_evaluate(&qri_ctx, *p).ready;
            qri::execute(&qri_ctx);
            if (all_ready) return;
        }
        FAIL() << "programs not ready";
    }

    // Draws one frame with the default arguments and turns the pending commands into a
    // Frame_Record. The frame id goes up before the call, so the first frame of a test has id 1
    // and `frame_id` afterwards is the id of the frame just drawn.
    Frame_Record frame(const Viewport_View& view, nodes::MIP_Accuracy_Extended shadows = nodes::MIP_Accuracy_Extended::max) {
        Frame_Record r;
        r.lines = stdout_lines([&] {
            terrain_render(&tc, ++frame_id, shadows, nodes::MIP_Accuracy_Extended::max, 0, false, {}, {}, view, false);
        });
        // The commands are read while they are still pending; after the execute below they could
        // no longer be inspected. Command kinds not named here are ignored.
        for (qri::Command_Header* h : records()) {
            if (h->kind == qri::Command_Kind::DEBUG) {
                const auto* d = qri::payload_as<qri::Command_Debug>(h);
                if (d->id != 0) r.groups.emplace_back(d->name.view());
            } else if (h->kind == qri::Command_Kind::DISPATCH) {
                const auto* d = qri::payload_as<qri::Command_Dispatch>(h);
                r.dispatches.push_back(d->program);
                r.groups_of.push_back({d->groups[0], d->groups[1], d->groups[2]});
            } else if (h->kind == qri::Command_Kind::CLEAR) {
                const auto* c = qri::payload_as<qri::Command_Clear>(h);
                // A clear can also address a plain texture, which says nothing about the
                // background. Only the tag tells the two apart, and it also decides whether
                // `target` may be read.
                if (c->data.tag == qri::Clear_Data_Tag::TARGET) {
                    const f32* col = c->data.target.colors[0];
                    r.target_clears.push_back({col[0], col[1], col[2], col[3]});
                }
            }
        }
        qri::execute(&qri_ctx);
        return r;
    }

    // Leaves the other fields at their defaults, so tests that need `size_second` set it on the
    // returned value.
    static Viewport_View view_of(u32 w, u32 h, bool show_2d = false) {
        Viewport_View v;
        v.size = {w, h};
        v.show_2d = show_2d;
        return v;
    }

    // Sets all three cache flags together: true asks the next 3D frame to rebuild its caches,
    // false lets it reuse them.
    void set_flags(bool v) { tc.render_dirty = tc.heightmap_dirty = tc.lighting_dirty = v; }

    // Gives the first slot of this type and allocation a 64 x 64 texture, as if the node had
    // computed it. Both the texture and `is_initialized` are set, so the slot looks complete to
    // code that checks either. Returns null when the node has no such slot.
    qri::Texture* give_texture(nodes::Node* node, Texture_Type type, nodes::Texture_Allocation allocation) {
        for (nodes::Texture_Data& d : node->textureData) {
            if (d.texture_type != type || d.allocation_type != allocation) continue;
            d.texture[0] = qri::create_texture(&qri_ctx, 64, 64, nodes::texture_type_format(type), qri::Texture_Usage::STATIC,
                                               1, "node texture");
            d.is_initialized = true;
            return d.texture[0];
        }
        return nullptr;
    }

    graph::Registry registry;
    graph::Graph_Context* graph = nullptr;
    // Carried across frames and engine restarts within a test. A Renderer's `node_update_id` is
    // compared with it to tell that the node took part in the latest frame.
    u64 frame_id = 0;
};

// Looks a program up independently of the tables, to compare pointers with them. The technique
// must exist; a configuration that is not there or an index past its programs gives null, which
// the test of the tables uses to show that the 2D technique ends after index 8.
qri::Technique_Program* program_of(qri::Context* ctx, const char* technique, const char* configuration, usize index) {
    qri::Technique* t = ctx->techniques.at(technique);
    qri::Technique_Configuration* c = t->configurations.lookup(configuration);
    return c && index < c->programs.size() ? c->programs[index].get() : nullptr;
}

// ---- Program tables ------------------------------------------------------------------------------------

TEST_F(Terrain_Render, EveryStartFillsAllTableEntriesButFourMaskInTheirPositions) {
    const std::vector<std::string> lines = start();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SUCCESS_LINE), 1);
    // The three helpers differ only in the technique, so an expected table reads as a list of
    // program indices. Several texture types share one program: index 5 alone serves positions 5
    // to 12 in both tables.
    const auto p2 = [&](usize i) { return program_of(&qri_ctx, "render_preview_2D", "FOR_MAIN", i); };
    const auto p3 = [&](usize i) { return program_of(&qri_ctx, "render_preview_3D", "FOR_MAIN", i); };
    const auto pp = [&](usize i) { return program_of(&qri_ctx, "render_preview_planet_3D", "FOR_MAIN", i); };
    // By Texture_Type: Undefined .. UnsignedInt, RenderHDR, RenderLDR, FourMask, the four planet types.
    const std::array<qri::Technique_Program*, 20> want_2d = {p2(0), p2(1), p2(2), p2(3), p2(4), p2(5), p2(5),
                                                             p2(5), p2(5), p2(5), p2(5), p2(5), p2(5), p2(6),
                                                             p2(7), nullptr, p2(1), p2(2), p2(5), p2(8)};
    // The 3D table differs from the 2D one in where its programs come from. Positions 13 and 14,
    // the two rendered images, keep programs 6 and 7 of the 2D technique, and the last four come
    // from the planet technique. Position 15 is null in both tables.
    const std::array<qri::Technique_Program*, 20> want_3d = {p3(0), p3(1), p3(2), p3(3), p3(4), p3(5), p3(5),
                                                             p3(5), p3(5), p3(5), p3(5), p3(5), p3(5), p2(6),
                                                             p2(7), nullptr, pp(1), pp(2), pp(5), pp(6)};
    EXPECT_EQ(tc.preview_2D_programs, want_2d);
    EXPECT_EQ(tc.preview_3D_programs, want_3d);
    // The row is the program's index within its configuration, and the column chooses the
    // configuration: 0 without water, 1 with it.
    for (usize row = 0; row < 6; ++row) {
        EXPECT_EQ(tc.final_3D_programs[row][0], program_of(&qri_ctx, "render_final_3D", "FOR_MAIN", row));
        EXPECT_EQ(tc.final_3D_programs[row][1], program_of(&qri_ctx, "render_final_3D", "FOR_MAIN_WATER", row));
    }
    EXPECT_EQ(tc.final_planet_3D_programs[0], program_of(&qri_ctx, "render_final_planet_3D", "FOR_MAIN", 0));
    EXPECT_EQ(tc.final_planet_3D_programs[1], program_of(&qri_ctx, "render_final_planet_3D", "FOR_MAIN_WATER", 0));
    EXPECT_EQ(tc.tonemapping_program, program_of(&qri_ctx, "render_preview_tonemapping", "FOR_MAIN", 0));
    EXPECT_EQ(tc.bloom_blur_programs[0], program_of(&qri_ctx, "render_bloom_blur", "FOR_MAIN", 0));
    EXPECT_EQ(tc.bloom_blur_programs[1], program_of(&qri_ctx, "render_bloom_blur", "FOR_MAIN", 1));
    EXPECT_EQ(tc.bloom_select_program, program_of(&qri_ctx, "render_bloom_select", "FOR_MAIN", 0));
    EXPECT_EQ(tc.normal_program, program_of(&qri_ctx, "compute_normal", "FOR_MAIN", 0));
    EXPECT_EQ(tc.water_normal_program, program_of(&qri_ctx, "compute_water_normal", "FOR_MAIN", 0));
    EXPECT_EQ(tc.shadow_program, program_of(&qri_ctx, "compute_shadow", "FOR_MAIN", 0));
    EXPECT_EQ(tc.acceleration_programs[0], program_of(&qri_ctx, "compute_render_acceleration_0", "FOR_MAIN", 0));
    EXPECT_EQ(tc.acceleration_programs[1], program_of(&qri_ctx, "compute_render_acceleration_1", "FOR_MAIN", 0));
    EXPECT_EQ(tc.lightmap_program, program_of(&qri_ctx, "compute_lightmap", "FOR_MAIN", 0));

    // 62 entries in all; the variants of the built-in 2D technique are its own programs.
    usize filled = 0;
    for (auto* p : tc.preview_2D_programs) filled += p != nullptr;
    for (auto* p : tc.preview_3D_programs) filled += p != nullptr;
    for (auto& row : tc.final_3D_programs) filled += (row[0] != nullptr) + (row[1] != nullptr);
    filled += (tc.final_planet_3D_programs[0] != nullptr) + (tc.final_planet_3D_programs[1] != nullptr);
    // The single fields whose pointers were compared above, in their order: tone mapping, two
    // blurs, the bloom selection, normal, water normal, shadow, two acceleration phases and the
    // light map, 10 in all.
    filled += 1 + 2 + 1 + 1 + 1 + 1 + 2 + 1;
    // 19 of 20 entries in each preview table give 38, the six rows of two make 50, the planet pair
    // 52, and the 10 single fields bring it to 62.
    EXPECT_EQ(filled, 62u);
    EXPECT_NE(p2(8), nullptr);
    EXPECT_EQ(p2(9), nullptr);

    // The next start resolves them again and prints the line again.
    terrain_fini(&tc);
    // The commands of the shutdown are run before the engine starts again on the same context.
    qri::execute(&qri_ctx);
    const std::vector<std::string> again = start();
    EXPECT_EQ(std::count(again.begin(), again.end(), SUCCESS_LINE), 1);
}

TEST_F(Terrain_Render, AMissingTechniqueOrConfigurationStopsTheResolutionAndLaterFieldsKeepTheirValues) {
    // Two marker objects used only for their addresses. A field that still holds a marker after
    // the resolution was not written by it, which a null could not show as clearly.
    qri::Technique_Program earlier, later;
    struct Case {
        const char* what;
        std::function<void()> damage;
        // The complete expected output. A technique that is not found prints one line, while a
        // configuration or a program that is not there stops the resolution silently. None of the
        // cases prints the success line.
        std::vector<std::string> lines;
        bool select_resolved;  // the fields up to the bloom selection are filled
    };
    // The damage is not repaired between the cases, so their order matters. Each one breaks
    // something that is resolved earlier than what the case before broke: compute_normal, then the
    // bloom selection, then the 2D previews. The resolution then stops at the newest damage. In
    // another order an older one would stop it first.
    const Case cases[] = {
        {"compute_normal without FOR_MAIN",
         [&] { terrain_test::add_technique(&qri_ctx, "compute_normal", 1, {"FOR_OTHER"}); }, {}, true},
        {"render_bloom_select missing",
         [&] {
             // The map holds plain pointers, so the technique is fetched before its entry is
             // erased and is then finished and deleted by hand.
             qri::Technique* t = qri_ctx.techniques.at("render_bloom_select");
             qri_ctx.techniques.erase("render_bloom_select");
             qri::technique_fini(*t);
             delete t;
         },
         {"Could not find technique: 'render_bloom_select'"}, false},
        {"the 2D technique without its RenderLDR variant",
         [&] {
             // Programs 0 to 6 only: the entries up to RenderHDR are filled, RenderLDR's and everything
             // after it keep their values.
             terrain_test::add_technique(&qri_ctx, "render_preview_2D", 7);
         },
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        // terrain_init is not called in this test, so the context it would have stored is set here
        // for the direct call to terrain_render_init.
        tc.qri_ctx = &qri_ctx;
        // All 20 entries of the 2D table get the marker, since the resolution may stop in the
        // middle of that table. Of the 3D table, position 13 alone is marked, because it is the
        // entry that shows whether the resolution got past the 2D table.
        tc.preview_2D_programs.fill(&earlier);
        tc.preview_3D_programs[13] = &later;
        tc.bloom_select_program = &later;
        tc.normal_program = tc.water_normal_program = tc.shadow_program = tc.lightmap_program = &later;
        tc.acceleration_programs = {&later, &later};
        tc.bloom_blur_programs = {&later, &later};
        const std::vector<std::string> lines = stdout_lines([&] { terrain_render_init(&tc); });
        // The whole output is compared, so an extra message or the success line would also fail
        // the case.
        EXPECT_EQ(lines, c.lines);
        // Earlier techniques are resolved (FourMask stays as it was).
        EXPECT_EQ(tc.preview_2D_programs[0], program_of(&qri_ctx, "render_preview_2D", "FOR_MAIN", 0));
        // Holds in the third case as well: with programs 0 to 6 present, index 6 for position 13
        // is still found, and index 7 for position 14 is the first that is not.
        EXPECT_EQ(tc.preview_2D_programs[13], program_of(&qri_ctx, "render_preview_2D", "FOR_MAIN", 6));
        // FourMask has no program, and the resolution leaves its entry untouched rather than
        // clearing it. On a fresh start that entry is null only because it was null before.
        EXPECT_EQ(tc.preview_2D_programs[15], &earlier);
        // The third case stops inside the 2D table, so whatever comes later keeps its marker. The
        // other two get past the tables and the blur programs before they stop.
        if (std::string_view(c.what).starts_with("the 2D technique")) {
            EXPECT_EQ(tc.preview_2D_programs[14], &earlier);
            EXPECT_EQ(tc.preview_2D_programs[16], &earlier);
            EXPECT_EQ(tc.preview_3D_programs[13], &later);  // filled after the 2D table's RenderLDR
            EXPECT_EQ(tc.bloom_blur_programs[1], &later);
        } else {
            EXPECT_EQ(tc.preview_2D_programs[14], program_of(&qri_ctx, "render_preview_2D", "FOR_MAIN", 7));
            EXPECT_EQ(tc.preview_3D_programs[13], program_of(&qri_ctx, "render_preview_2D", "FOR_MAIN", 6));
            EXPECT_EQ(tc.bloom_blur_programs[1], program_of(&qri_ctx, "render_bloom_blur", "FOR_MAIN", 1));
        }
        if (c.select_resolved) EXPECT_EQ(tc.bloom_select_program, program_of(&qri_ctx, "render_bloom_select", "FOR_MAIN", 0));
        else EXPECT_EQ(tc.bloom_select_program, &later);
        // These fields are resolved after the bloom selection, and all three cases stop at or
        // before the first of them, so none may have been written.
        for (qri::Technique_Program* p : {tc.normal_program, tc.water_normal_program, tc.shadow_program,
                                          tc.acceleration_programs[0], tc.acceleration_programs[1], tc.lightmap_program})
            EXPECT_EQ(p, &later);
    }
}

// ---- The frame -----------------------------------------------------------------------------------------

const std::vector<std::string> CACHES = {"Preview : compute acceleration phase 0", "Preview : compute acceleration phase 1",
                                         "Preview : compute normal"};

// Lets an expected group list be put together from the shared CACHES list and the passes that
// follow it, in the order they run.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Terrain_Render, FramesRunThePassesOfEachCaseWithTheirFlagsTimersAndCounters) {
    start();
    build_programs();
    // The graph starts without a Renderer on purpose; the fourth case adds one. The first cases
    // therefore check what a frame does when no node supplies render settings.
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* camera = add<nodes::Node_Camera>();
    ASSERT_TRUE(noise && camera);
    // Gives the noise node a finished heightmap, so the cases can tell from `tc.render_heightmap`
    // whether the node's texture or the default one was used.
    qri::Texture* noise_heightmap = give_texture(&noise->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    ASSERT_NE(noise_heightmap, nullptr);
    qri::execute(&qri_ctx);
    // Null until the fourth case creates the node. The lambdas hold it by reference, so later
    // cases see the node made there.
    nodes::Node_Renderer* renderer = nullptr;
    // The black heightmap the engine draws when the view leads to no heightmap of a node.
    qri::Texture* default_heightmap =
        tc.default_textures[(usize)Texture_Type::Heightmap][(usize)nodes::Default_Texture::Black];

    using TP = Timed_Pass;
    const std::string WATER = "Preview : compute water normal", SHADOW = "Preview : compute shadow",
                      PREVIEW = "Preview : render 3D", FINAL = "Final render 3D", BLOOM = "Preview : bloom",
                      TONE = "Preview : tonemapping", LIGHTMAP = "Preview : compute lightmap", TWO_D = "Preview : render 2D";
    // The cache flags as the frame leaves them. A flag that stays set means the work was put off
    // to a later frame.
    struct Flags {
        bool render, heightmap, lighting;
    };
    struct Case {
        const char* what;
        std::function<void()> setup;
        bool show_2d;
        std::vector<std::string> groups;
        std::vector<TP> timers;  // flags of render_timers_used set by the frame
        Flags after;
        i64 accumulation;  // both counters
        usize dispatches;  // bloom 3 (its textures have one level at 48 x 32), tone mapping 1, 2D preview 1
        const qri::Texture* heightmap;
    };
    // The cases run on one engine and each starts from what the last one left. The Camera case
    // leaves the heightmap and lighting flags set, so the Renderer case after it runs the caches
    // and the shadow. The accumulation goes 0, 0, 0, then 1 (from the 7 set there, restarted by
    // the new light), 2, 1 after the colour change, 1, 1 while no final render runs, then 2 and 3.
    const Case cases[] = {
        {"nothing viewed, no Renderer, stale caches", [&] { tc.viewed_node_id = 0, set_flags(true); }, false,
         join({CACHES, {WATER, SHADOW, PREVIEW, TONE}}),
         {TP::acceleration_0, TP::acceleration_1, TP::normal, TP::shadow, TP::preview_3D, TP::tonemapping},
         {false, false, false}, 0, 1, default_heightmap},
        {"nothing viewed, caches clean, the camera turned", [&] { tc.camera.forward[2] -= 0.25f; }, false,
         {PREVIEW, TONE}, {TP::preview_3D, TP::tonemapping}, {false, false, false}, 0, 1, default_heightmap},
        {"Camera viewed: no caches, no water normal",
         [&] { tc.viewed_node_id = camera->node.node.id, tc.update_blocked = true, set_flags(true); }, false,
         {PREVIEW, TONE}, {TP::preview_3D, TP::tonemapping}, {false, true, true}, 0, 1, default_heightmap},
        {"Renderer viewed: final render, bloom, light change",
         [&] {
             // Created inside the setup so that the earlier cases have no Renderer. A failing
             // ASSERT leaves only this lambda, and the loop checks for it afterwards.
             renderer = add<nodes::Node_Renderer>();
             ASSERT_NE(renderer, nullptr);
             ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
             tc.viewed_node_id = renderer->node.node.id, tc.update_blocked = false;
             tc.accumulation_index = tc.accumulation_count = 7;
         },
         false, join({CACHES, {SHADOW, FINAL, BLOOM, TONE}}),
         {TP::acceleration_0, TP::acceleration_1, TP::normal, TP::shadow, TP::preview_3D, TP::tonemapping},
         {false, false, false}, 1, 4, noise_heightmap},
        {"Renderer again: the light is unchanged", [] {}, false, {FINAL, BLOOM, TONE},
         {TP::preview_3D, TP::tonemapping}, {false, false, false}, 2, 4, noise_heightmap},
        {"only the sun colour changes", [&] { renderer->sun_color.v[1] = 0.25; }, false,
         {SHADOW, FINAL, BLOOM, TONE}, {TP::shadow, TP::preview_3D, TP::tonemapping}, {false, false, false}, 1,
         4, noise_heightmap},
        {"a node upstream of the Renderer", [&] { tc.viewed_node_id = noise->node.node.id; }, false,
         {PREVIEW, TONE}, {TP::preview_3D, TP::tonemapping}, {false, false, false}, 1, 1, noise_heightmap},
        {"2D View tab: only the 2D preview; flags wait", [&] { set_flags(true); }, true, {TWO_D}, {TP::preview_2D},
         {true, true, true}, 1, 1, noise_heightmap},
        {"Lightmap mode with details",
         [&] {
             // The 2D case before this one left all three flags set. They are cleared here, or the
             // caches and the shadow would appear in the expected groups.
             set_flags(false);
             tc.viewed_node_id = renderer->node.node.id;
             renderer->render_mode = nodes::Render_Mode::Lightmap, renderer->render_details = true;
         },
         false, {LIGHTMAP, FINAL, BLOOM, TONE}, {TP::lightmap, TP::preview_3D, TP::tonemapping},
         {false, false, false}, 2, 4, noise_heightmap},
        {"Lightmap mode without details", [&] { renderer->render_details = false; }, false,
         {LIGHTMAP, FINAL, BLOOM, TONE}, {TP::lightmap, TP::preview_3D, TP::tonemapping}, {false, false, false},
         3, 4, noise_heightmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        // Stops the test when a setup failed, since the later cases use the Renderer that it
        // should have made.
        if (HasFatalFailure()) return;
        // Taken before the frame because the index alternates between 0 and 1. The check below
        // expects the other value after each frame, also after a 2D one.
        const i32 index = tc.renderHDR_index;
        const Frame_Record r = frame(view_of(48, 32, c.show_2d));
        EXPECT_EQ(r.groups, c.groups);
        // Each flag is checked both ways, so a timer left set from the previous frame fails the
        // case just as a missing one does.
        for (usize t = 0; t < TIMED_PASS_COUNT; ++t) {
            const bool want = std::find(c.timers.begin(), c.timers.end(), static_cast<TP>(t)) != c.timers.end();
            EXPECT_EQ(tc.render_timers_used[t], want) << "timer flag " << t;
        }
        EXPECT_FALSE(tc.render_timers_used[static_cast<usize>(TP::ao)]);
        EXPECT_EQ(tc.render_dirty, c.after.render);
        EXPECT_EQ(tc.heightmap_dirty, c.after.heightmap);
        EXPECT_EQ(tc.lighting_dirty, c.after.lighting);
        EXPECT_EQ(tc.accumulation_index, c.accumulation);
        EXPECT_EQ(tc.accumulation_count, c.accumulation);
        EXPECT_EQ(r.dispatches.size(), c.dispatches);
        EXPECT_EQ(tc.render_heightmap, c.heightmap);
        EXPECT_EQ(tc.renderHDR_index, 1 - index);
        ASSERT_EQ(r.target_clears.size(), 1u);
        // The 2D view clears to the darker colour, everything else to the grey one. Exactly one
        // clear is expected in both.
        const std::array<f32, 4> dark{0.025f, 0.025f, 0.025f, 1.0f}, grey{0.12941f, 0.12549f, 0.12549f, 1.0f};
        EXPECT_EQ(r.target_clears[0], c.show_2d ? dark : grey);
    }
    // The Renderer of the last frames: its frame id, water level and light.
    EXPECT_EQ(renderer->node.node_update_id, frame_id);
    // The node holds a height and the engine a fraction: the value is divided by 64, the size
    // given to the engine in start().
    EXPECT_DOUBLE_EQ(tc.water_level, renderer->water_height / 64.0);
    // 0.25 was set three cases after the Renderer cache was first filled at the latest, so finding
    // it here shows that the cache follows the node's current light settings.
    EXPECT_EQ(tc.light_cache.sun_color[1], 0.25);
    EXPECT_EQ(tc.light_cache.penumbra, renderer->penumbra);
}

// A run that keeps the water texture draws it in the first frame that runs the passes, then in none until
// the engine starts again (a frame whose programs are not all ready ends before its passes); any other
// run draws it in every frame.
TEST_F(Terrain_Render, TheWaterTextureIsDrawnOncePerStartOnceItsProgramIsReady) {
    // Static, because the pass below is a lambda without captures and can reach only variables of
    // static storage.
    static int water_passes = 0;
    const std::string WATER = "Preview : compute water normal";
    // With `pending_failed` set and no program in it, this object is reported as not ready in
    // every frame, so a frame that depends on it ends before its passes.
    qri::Technique_Program never_ready;
    never_ready.pending_failed = true;
    struct Case {
        const char* what;
        bool program_ready_from_frame_3;  // frames 1 and 2 see a water program that is not ready
        std::vector<int> drawn;           // the water pass in frames 1 to 5
    };
    const Case cases[] = {
        {"the first frame only", false, {1, 0, 0, 0, 0}},
        {"the first frame whose programs are ready", true, {0, 0, 1, 0, 0}},
        {"a second start: the first frame again", false, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs in the first case too, before the engine was ever started. From the second case on
        // it gives the restart that makes the water texture due again.
        terrain_fini(&tc);
        start();
        build_programs();
        terrain_render_passes.water_normals = [](Terrain_Context*, const Render_Frame&) {
            ++water_passes;
            return true;
        };
        // The resolved program is kept, since the loop replaces the field in the first two frames
        // of the second case.
        qri::Technique_Program* water_program = tc.water_normal_program;
        ASSERT_NE(water_program, nullptr);
        std::vector<int> drawn;
        for (int i = 1; i <= 5; ++i) {
            // For the second case frames 1 and 2 see the program that is never ready and frame 3
            // the real one, so the drawing is expected in frame 3. The other cases use the real
            // program throughout.
            tc.water_normal_program = c.program_ready_from_frame_3 && i < 3 ? &never_ready : water_program;
            water_passes = 0;
            const Frame_Record r = frame(view_of(48, 32));
            const int groups = (int)std::count(r.groups.begin(), r.groups.end(), WATER);
            // The debug group must be opened exactly when the pass is called, so neither can
            // appear without the other.
            EXPECT_EQ(groups, water_passes) << "frame " << i;
            drawn.push_back(water_passes);
        }
        tc.water_normal_program = water_program;
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(Terrain_Render, BloomAndToneMappingUseTheRendererSettingsOrTheDefaults) {
    // A larger view than the default, because 160 x 96 gives bloom six levels where 48 x 32 gives
    // one.
    start({160, 96});
    build_programs();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_NE(renderer, nullptr);
    // The node's settings are percentages for radius and intensity: 40 and 25 reach the tone
    // mapping as 0.4 and 0.25, while the exposure of 2.5 arrives unchanged.
    renderer->bloom_intensity_threshold.v[0] = 10, renderer->bloom_intensity_threshold.v[1] = 70;
    renderer->bloom_radius = 40, renderer->bloom_intensity = 25, renderer->exposure = 2.5;
    renderer->hdr_tonemapping_mode = nodes::HDR_tonemapping_mode::Hable;
    tc.viewed_node_id = renderer->node.node.id;
    const Frame_Record r = frame(view_of(160, 96));
    // Six bloom levels with three dispatches each make 18, and the tone mapping is the 19th.
    ASSERT_EQ(r.dispatches.size(), 19u);
    // Evaluating a program that is already built returns the one in use, so its pointer can be
    // compared with the recorded dispatches.
    qri::Program* select = qri::technique_program_evaluate(&qri_ctx, *tc.bloom_select_program).program;
    qri::Program* horizontal = qri::technique_program_evaluate(&qri_ctx, *tc.bloom_blur_programs[0]).program;
    qri::Program* vertical = qri::technique_program_evaluate(&qri_ctx, *tc.bloom_blur_programs[1]).program;
    // Each level runs selection, horizontal blur and vertical blur before the next level begins,
    // so level i takes the dispatches 3i to 3i + 2.
    for (usize i = 0; i < 6; ++i) {
        EXPECT_EQ(r.dispatches[3 * i], select);
        EXPECT_EQ(r.dispatches[3 * i + 1], horizontal);
        EXPECT_EQ(r.dispatches[3 * i + 2], vertical);
    }
    // The values the programs hold after the frame: the last level's selection and the tone mapping's.
    auto f32_at = [](const qri::Program* p, usize position, usize component = 0) {
        const qri::Uniform& u = p->uniforms[position];
        f32 v;
        // The uniform's offset is in bits. Component 1 of a uniform at bit 64 is word 64 / 32 + 1
        // = 3, at byte 12. The bytes are copied rather than cast, which avoids alignment and
        // aliasing trouble.
        std::memcpy(&v, p->registers[(usize)u.register_].data + 4 * (u.offset / 32 + component), 4);
        return v;
    };
    auto i32_at = [](const qri::Program* p, usize position) { return qri::uniform_word(p, p->uniforms[position]); };
    // A program keeps only the values set last. What is read here belongs to the sixth level, not
    // to the first, where the node's thresholds could be expected.
    EXPECT_EQ(f32_at(select, 0, 0), -1.0f);
    EXPECT_EQ(f32_at(select, 0, 1), -0.5f);
    // With the levels counted from 0 the last is 5. Its selection holds 4, the level before it,
    // while the blur below holds 5.
    EXPECT_EQ(i32_at(select, 1), 4);
    EXPECT_EQ(i32_at(vertical, 0), 5);
    qri::Program* tone = qri::technique_program_evaluate(&qri_ctx, *tc.tonemapping_program).program;
    EXPECT_EQ(r.dispatches.back(), tone);
    EXPECT_EQ(f32_at(tone, 0, 0), 160.0f);
    // The second uniform holds the reciprocal of the size; component 1 is that of the height, 96.
    EXPECT_EQ(f32_at(tone, 1, 1), 1.0f / 96.0f);
    EXPECT_EQ(f32_at(tone, 4), 2.5f);
    // The tone mapping mode is handed over as the number of its enumerator: 2 for Hable here, and
    // 9 for the default further down.
    EXPECT_EQ(i32_at(tone, 5), 2);
    EXPECT_EQ(f32_at(tone, 6), 0.4f);
    EXPECT_EQ(f32_at(tone, 7), 0.25f);
    // Groups of 8 x 8 over the levels 80 x 48, 40 x 24, 20 x 12, 10 x 6, 5 x 3, 2 x 1.
    const std::array<u32, 3> level_groups[] = {{10, 6, 1}, {5, 3, 1}, {3, 2, 1}, {2, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // Three dispatches share a level, hence i / 3. Sizes that are not a multiple of 8 are rounded
    // up: 20 x 12 needs 3 x 2 groups, and 5 x 3 needs one.
    for (usize i = 0; i < 18; ++i) EXPECT_EQ(r.groups_of[i], level_groups[i / 3]) << "dispatch " << i;
    EXPECT_EQ(r.groups_of[18], (std::array<u32, 3>{20, 12, 1}));
    // Without a Renderer: Aces_fitted at exposure 5, no glow.
    tc.viewed_node_id = 0;
    // The view is cleared and the node removed as well, so no Renderer is left in the graph to
    // supply settings.
    graph::remove_node(graph, &renderer->node.node);
    const Frame_Record plain = frame(view_of(160, 96));
    ASSERT_EQ(plain.dispatches.size(), 1u);
    // Read from the same program as before. The new frame overwrote its uniforms, so the old 2.5
    // and the glow values must be gone.
    EXPECT_EQ(f32_at(tone, 4), 5.0f);
    EXPECT_EQ(i32_at(tone, 5), 9);
    EXPECT_EQ(f32_at(tone, 6), 0.0f);
    EXPECT_EQ(f32_at(tone, 7), 0.0f);
}

TEST_F(Terrain_Render, ResizeRemakesTheRenderTexturesDropsOwnedRenderNodeTexturesAndRestartsTheAccumulation) {
    start();
    build_programs();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    // Render textures of a node: one it owns, one it reads from another node.
    nodes::Texture_Data owned, input;
    owned.texture_type = Texture_Type::RenderHDR, owned.allocation_type = nodes::Texture_Allocation::Output;
    input.texture_type = Texture_Type::RenderLDR, input.allocation_type = nodes::Texture_Allocation::Input;
    for (nodes::Texture_Data* d : {&owned, &input}) {
        d->texture[0] = qri::create_texture(&qri_ctx, 8, 8, qri::Texture_Format::RGBA_F32, qri::Texture_Usage::STATIC, 1, "render");
        d->is_initialized = true;
        // The slot data is copied into the node. The references to the slots are taken only after
        // both were added, since adding to the vector may move its elements.
        noise->node.textureData.push_back(*d);
    }
    nodes::Texture_Data& owned_slot = noise->node.textureData[noise->node.textureData.size() - 2];
    nodes::Texture_Data& input_slot = noise->node.textureData.back();
    qri::Texture* owned_texture = owned_slot.texture[0];
    qri::Texture* input_texture = input_slot.texture[0];
    // The line about the resize is printed only in verbose mode.
    tc.verbose = true;
    // This first frame already changes the size, from 48 x 32 to 1280 x 720, so it drops the owned
    // texture. A new one is put in its place afterwards, and the frame under test starts with both
    // slots filled.
    frame(view_of(1280, 720));
    ASSERT_NE(tc.main_render, nullptr);
    EXPECT_EQ(tc.main_render->extent[0], 1280u);
    owned_slot.texture[0] = owned_texture = qri::create_texture(&qri_ctx, 8, 8, qri::Texture_Format::RGBA_F32,
                                                                qri::Texture_Usage::STATIC, 1, "render");
    owned_slot.is_initialized = true;
    // Nonzero values, so that a restart can be told from counters that never moved.
    tc.accumulation_index = tc.accumulation_count = 5;
    qri::execute(&qri_ctx);

    Viewport_View wider = view_of(1281, 720);
    // The second size appears in the printed line; the textures follow the first.
    wider.size_second = {3, 4};
    const Frame_Record r = frame(wider);
    // The resize comes first in the frame, so its line has to be the first one printed.
    EXPECT_EQ(r.lines.front(), "resize to [1281, 720] [3, 4]");
    EXPECT_EQ(tc.main_render->extent[0], 1281u);
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{1281, 720}));
    // The first bloom level is half the view, rounded down: 1281 / 2 gives 640.
    EXPECT_EQ(tc.bloom[0]->extent[0], 640u);
    // Both the pointer and the flag have to be reset, or the slot would claim a texture that has
    // been released. The input slot keeps both, because its texture belongs to another node.
    EXPECT_EQ(owned_slot.texture[0], nullptr);
    EXPECT_FALSE(owned_slot.is_initialized);
    EXPECT_EQ(input_slot.texture[0], input_texture);
    EXPECT_TRUE(input_slot.is_initialized);
    EXPECT_EQ(tc.accumulation_index, 0);
    EXPECT_EQ(tc.accumulation_count, 0);

    // The same size again: nothing is made again and nothing printed about it.
    tc.accumulation_index = tc.accumulation_count = 5;
    qri::Texture* kept = tc.main_render;
    const Frame_Record same = frame(wider);
    // Comparing the pointer shows that the texture was kept and not replaced by one of the same
    // size.
    EXPECT_EQ(tc.main_render, kept);
    EXPECT_TRUE(std::find(same.lines.begin(), same.lines.end(), "resize to [1281, 720] [3, 4]") == same.lines.end());
    // Nothing is viewed in this test, so no final render adds a sample and the counter stays at 5
    // unless something resets it.
    EXPECT_EQ(tc.accumulation_index, 5);
    tc.verbose = false;
    input_slot.texture[0] = nullptr;  // the node would otherwise release a texture it does not own
    qri::destroy_texture(input_texture);
}

TEST_F(Terrain_Render, FramesThatEndEarlyStillFlipTheHdrIndex) {
    start();
    const i32 first = tc.renderHDR_index;
    // Programs still building: the clear only. The first program of the readiness order (the final
    // render's, row 0 without water) started its build and ended the frame; the next was not evaluated.
    const Frame_Record building = frame(view_of(48, 32));
    // The background is cleared before the programs are checked, so a frame that ends on a program
    // still building has a clear but no passes.
    EXPECT_EQ(building.target_clears.size(), 1u);
    EXPECT_TRUE(building.groups.empty());
    EXPECT_EQ(tc.renderHDR_index, 1 - first);
    const qri::Technique_Program* first_in_order = tc.final_3D_programs[0][0];
    const qri::Technique_Program* second_in_order = tc.final_planet_3D_programs[0];
    // A pending or a current program means that the entry was evaluated at least once. Neither in
    // the second entry shows that the readiness check stops at the first program that is not
    // ready.
    EXPECT_TRUE(first_in_order->pending_program || first_in_order->current_program);
    EXPECT_FALSE(second_in_order->pending_program || second_in_order->current_program);
    build_programs();

    // A minimised viewport: nothing at all, the textures stay.
    qri::Texture* main_render = tc.main_render;
    // A width of zero is enough to count as minimised, whatever the height.
    const Frame_Record minimised = frame(view_of(0, 720));
    EXPECT_TRUE(minimised.target_clears.empty());
    EXPECT_TRUE(minimised.groups.empty());
    EXPECT_EQ(tc.main_render, main_render);
    // The second flip of the test brings the index back to where it began. build_programs() draws
    // no frame and does not count.
    EXPECT_EQ(tc.renderHDR_index, first);

    // No target to draw into: the frame ends before the clear.
    release(tc.main_render_target);
    // The view has the size the textures were made for, so the frame has no reason to make them
    // again and finds the target gone.
    const Frame_Record no_target = frame(view_of(48, 32));
    EXPECT_TRUE(no_target.target_clears.empty());
    EXPECT_TRUE(no_target.groups.empty());
    EXPECT_EQ(tc.renderHDR_index, 1 - first);
}

TEST_F(Terrain_Render, AtmosphereAndCaptureStepsRunWhenPresent) {
    start();
    build_programs();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_NE(renderer, nullptr);
    tc.viewed_node_id = renderer->node.node.id;
    // Static for the lambdas below, which have no captures. They are set to zero again further
    // down because they keep their values when the test is repeated in one process.
    static int captures = 0, atmospheres = 0;
    static bool atmosphere_result = true;
    captures = atmospheres = 0;
    terrain_render_passes.capture_update = [](Terrain_Context*) { ++captures; };
    // The result decides whether the frame goes on, so it is read from a variable that the test
    // can change between frames.
    terrain_render_passes.atmosphere_frame_update = [](Terrain_Context*, const Render_Frame&) {
        ++atmospheres;
        return atmosphere_result;
    };
    Frame_Record r = frame(view_of(48, 32));
    EXPECT_EQ(atmospheres, 1);
    EXPECT_EQ(captures, 1);
    EXPECT_NE(std::find(r.groups.begin(), r.groups.end(), "Preview : tonemapping"), r.groups.end());
    // A failed atmosphere update ends the frame before the 3D render (and the capture).
    atmosphere_result = false;
    r = frame(view_of(48, 32));
    EXPECT_EQ(atmospheres, 2);
    // Still 1: the frame ended at the atmosphere and did not reach the capture, which runs after
    // the drawing.
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(std::find(r.groups.begin(), r.groups.end(), "Final render 3D"), r.groups.end());
    // Without the atmosphere the frame goes on; the 2D view also reaches the capture.
    terrain_render_passes.atmosphere_frame_update = nullptr;
    r = frame(view_of(48, 32));
    EXPECT_NE(std::find(r.groups.begin(), r.groups.end(), "Final render 3D"), r.groups.end());
    frame(view_of(48, 32, true));
    // The first, the third and the 2D frame reached the capture, the second did not, which makes
    // 3.
    EXPECT_EQ(captures, 3);
}

TEST_F(Terrain_Render, EmptyTableEntriesAreNeverEvaluatedOrDispatched) {
    // Without the 3D preview technique the resolution stops after the 2D preview's entries.
    qri::Technique* t = qri_ctx.techniques.at("render_preview_3D");
    // Removed before the start, so the tables are resolved without it. The entries after the 2D
    // previews then stay null, as the check of the tone mapping program shows.
    qri_ctx.techniques.erase("render_preview_3D");
    qri::technique_fini(*t);
    delete t;
    const std::vector<std::string> lines = start();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Could not find technique: 'render_preview_3D'"), lines.end());
    EXPECT_EQ(tc.tonemapping_program, nullptr);
    // Null entries are skipped there, so it finishes as soon as the 2D programs are built.
    build_programs();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    tc.viewed_node_id = noise->node.node.id;
    // The 3D path has no programs: the frame passes over them instead of stalling.
    const Frame_Record three_d = frame(view_of(48, 32));
    // A frame waits for programs that are building, but a null entry would never become ready. It
    // is treated as a pass to leave out, and no debug group is opened for it either.
    EXPECT_TRUE(three_d.dispatches.empty());
    EXPECT_EQ(three_d.groups, std::vector<std::string>{});
    // The 2D view still draws; a FourMask output previews with the Undefined program.
    for (nodes::Texture_Data& d : noise->node.textureData)
        if (d.pin.output()) d.texture_type = Texture_Type::FourMask;
    const Frame_Record two_d = frame(view_of(48, 32, true));
    ASSERT_EQ(two_d.dispatches.size(), 1u);
    // FourMask's own entry is null, so the preview uses entry 0 in its place. Comparing with that
    // entry's program shows which one was chosen.
    EXPECT_EQ(two_d.dispatches[0], qri::technique_program_evaluate(&qri_ctx, *tc.preview_2D_programs[0]).program);
    EXPECT_EQ(two_d.groups, std::vector<std::string>{"Preview : render 2D"});
}

// ---- Still views ----------------------------------------------------------------------------------------

// What a frame recorded beside its capture step: its background clear and the passes' debug groups.
bool drew(const Frame_Record& r) { return !r.target_clears.empty() || !r.groups.empty() || !r.dispatches.empty(); }

// The tests store this in `tc.progress_picture_ns` as the moment of the last picture, so it has to
// count on the same clock that the engine compares that field with.
i64 monotonic_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_F(Terrain_Render, AStillViewDrawsNothingAndAChangeOfAnythingItsPassesReadDrawsItAgain) {
    start();
    build_programs();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    // A second heightmap node, so that one case can change the viewed node without changing
    // anything else.
    auto* other = add<nodes::Node_Heightmap_Noise>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && other && renderer);
    qri::Texture* heightmap = give_texture(&noise->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    give_texture(&other->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    // The Renderer is in the graph but not viewed at first. Changing one of its settings must
    // still redraw the preview, because the preview takes settings from it.
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    // The manipulator overlay the tone mapping lays over the picture.
    qrf::gizmos::Gizmo_Render_State gizmos;
    gizmos.accum_texture = qri::create_texture(&qri_ctx, 48, 32, qri::Texture_Format::RGBA_F16,
                                               qri::Texture_Usage::ATTACHMENT, 1, "overlay");
    // Points at a local variable, so it is cleared again at the end of the test, before the engine
    // is shut down.
    tc.gizmo_ctx = &gizmos;
    qri::execute(&qri_ctx);

    // The frame's arguments, as the application hands them over.
    struct Arguments {
        // Each argument starts at a fixed value and stays there, so two frames in a row get the
        // same input unless a case changes one.
        Viewport_View view = view_of(48, 32);
        nodes::MIP_Accuracy_Extended shadows = nodes::MIP_Accuracy_Extended::max;
        nodes::MIP_Accuracy_Extended heightmap = nodes::MIP_Accuracy_Extended::max;
        u8 mode = 0;
        bool water = false;
        std::array<f32, 3> primary{0.5f, 0.5f, 0.5f}, secondary{0.25f, 0.25f, 0.25f};
        bool temporal_aa = false;
    } a;
    // Does what frame() does, but with all arguments taken from `a`, which it holds by reference.
    // A case changes a field of `a` and the next run sees it.
    auto run = [&] {
        Frame_Record r;
        r.lines = stdout_lines([&] {
            terrain_render(&tc, ++frame_id, a.shadows, a.heightmap, a.mode, a.water, a.primary, a.secondary, a.view,
                           a.temporal_aa);
        });
        for (qri::Command_Header* h : records()) {
            if (h->kind == qri::Command_Kind::DEBUG) {
                const auto* d = qri::payload_as<qri::Command_Debug>(h);
                if (d->id != 0) r.groups.emplace_back(d->name.view());
            } else if (h->kind == qri::Command_Kind::DISPATCH) {
                r.dispatches.push_back(qri::payload_as<qri::Command_Dispatch>(h)->program);
            } else if (h->kind == qri::Command_Kind::CLEAR &&
                       qri::payload_as<qri::Command_Clear>(h)->data.tag == qri::Clear_Data_Tag::TARGET) {
                // Only the number of clears matters here, so the colour is left at zero.
                r.target_clears.push_back({});
            }
        }
        qri::execute(&qri_ctx);
        return r;
    };
    // A clear counts as a write to the texture even when the contents stay the same, which is all
    // these cases need: the frame has to notice the write, not a different picture.
    auto write = [&](qri::Texture* t) { qri::clear_texture(t, 0, qri::Clear_Value{}); };
    // Exchanges the built programs of the two blurs, so both entries hold another program as after
    // a rebuild, without building anything. Doing it a second time restores the first state, so it
    // serves as its own undo.
    auto swap_blur_programs = [&] {
        std::swap(tc.bloom_blur_programs[0]->current_program, tc.bloom_blur_programs[1]->current_program);
    };

    // The 3D preview of the noise node.
    tc.viewed_node_id = noise->node.node.id;
    set_flags(true);
    const Frame_Record first = run();
    EXPECT_TRUE(drew(first));
    EXPECT_TRUE(tc.render_drawn);
    // Read after the first frame. A still frame must leave it alone, whereas drawn frames and
    // those that end early flip it.
    const i32 index = tc.renderHDR_index;
    // The serial goes up with each write, so an equal value after the next frame proves that the
    // image was not touched.
    const u64 image = qri::texture_write_serial(tc.main_render);
    const Frame_Record still = run();
    EXPECT_FALSE(drew(still)) << "nothing changed";
    EXPECT_FALSE(tc.render_drawn);
    EXPECT_FALSE(tc.render_work_pending);
    EXPECT_EQ(tc.renderHDR_index, index) << "the HDR renders keep their roles";
    EXPECT_EQ(qri::texture_write_serial(tc.main_render), image) << "the image is the last frame's";
    EXPECT_EQ(tc.render_heightmap, heightmap);

    struct Case {
        const char* what;
        std::function<void()> change;
        // Null where the change is an event and not a state, such as a texture written or a flag
        // set. The frame uses it up, and there is nothing to bring back.
        std::function<void()> undo;  // brings the earlier state back (drawn again, then still again)
    };
    // Each case changes one input. What the frame compares has to include things that do not seem
    // to touch the preview, such as the blur programs or a Renderer that is not viewed.
    const Case cases[] = {
        {"the camera moved", [&] { tc.camera.position[0] += 1; }, [&] { tc.camera.position[0] -= 1; }},
        {"the field of view", [&] { tc.camera.field_of_view += 0.1f; }, [&] { tc.camera.field_of_view -= 0.1f; }},
        {"the viewport's size", [&] { a.view.size = {40, 32}; }, [&] { a.view.size = {48, 32}; }},
        {"the 2D tab", [&] { a.view.show_2d = true; }, [&] { a.view.show_2d = false; }},
        {"another node viewed", [&] { tc.viewed_node_id = other->node.node.id; },
         [&] { tc.viewed_node_id = noise->node.node.id; }},
        {"another output viewed", [&] { tc.viewed_output = -1; }, [&] { tc.viewed_output = 0; }},
        {"the viewed heightmap was written", [&] { write(heightmap); }, nullptr},
        {"a Renderer setting", [&] { renderer->sky_intensity += 5; }, [&] { renderer->sky_intensity -= 5; }},
        {"the shadows' resolution", [&] { a.shadows = nodes::MIP_Accuracy_Extended::_512m; },
         [&] { a.shadows = nodes::MIP_Accuracy_Extended::max; }},
        {"the heightmap's resolution", [&] { a.heightmap = nodes::MIP_Accuracy_Extended::_4m; },
         [&] { a.heightmap = nodes::MIP_Accuracy_Extended::max; }},
        {"the heightmap preview mode", [&] { a.mode = 2; }, [&] { a.mode = 0; }},
        {"its primary colour", [&] { a.primary[1] = 1; }, [&] { a.primary[1] = 0.5f; }},
        {"its secondary colour", [&] { a.secondary[2] = 1; }, [&] { a.secondary[2] = 0.25f; }},
        {"the water preview", [&] { a.water = true; }, [&] { a.water = false; }},
        {"temporal anti-aliasing", [&] { a.temporal_aa = true; }, [&] { a.temporal_aa = false; }},
        {"a cache to rebuild", [&] { tc.heightmap_dirty = true; }, nullptr},
        {"the shadow to rebuild", [&] { tc.lighting_dirty = true; }, nullptr},
        {"a new water texture", [&] { tc.water_texture_pending = true; }, nullptr},
        {"the manipulator overlay was drawn", [&] { write(gizmos.accum_texture); }, nullptr},
        {"the image was written by another", [&] { write(tc.main_render); }, nullptr},
        {"the atmosphere's sky table", [&] { write(const_cast<qri::Texture*>(atmosphere_tables(&tc).sky_view)); }, nullptr},
        {"the shadow cache", [&] { write(tc.shadow_texture); }, nullptr},
        {"a program built again", swap_blur_programs, swap_blur_programs},
        {"the render textures made again", [&] { terrain_fini_textures(&tc); terrain_init_textures(&tc, {48, 32}); }, nullptr},
    };
    // Every case ends on a still frame, so the next one starts from a view that draws nothing and
    // its redraw can come only from its own change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(drew(run())) << "changed";
        EXPECT_FALSE(drew(run())) << "then still";
        if (c.undo) {
            c.undo();
            EXPECT_TRUE(drew(run())) << "changed back";
            EXPECT_FALSE(drew(run())) << "then still again";
        }
    }

    // The 2D view: a pan asked for draws; without one it is still.
    a.view.show_2d = true;
    EXPECT_TRUE(drew(run()));
    // The frame that draws uses up the pan or the reset, so the one after it has nothing left to
    // do.
    EXPECT_FALSE(drew(run()));
    tc.preview_view_delta = {3, 0, 0};
    EXPECT_TRUE(drew(run())) << "a pan";
    EXPECT_FALSE(drew(run()));
    tc.preview_view_reset = true;
    EXPECT_TRUE(drew(run())) << "a reset";
    a.view.show_2d = false;
    run();

    // The final render refines unchanged inputs until its picture settles, then the view is still. This
    // back end reads back no picture (each is black), so the pictures of a run never change and it
    // settles at its first comparison, taken in by the frame after.
    tc.viewed_node_id = renderer->node.node.id;
    // The loop runs a little past the sample cap. A render that never settles then fails on the
    // count below instead of hanging the test.
    i64 drawn = 0;
    for (i64 i = 0; i < FINAL_SAMPLE_CAP + 10; ++i) {
        const bool d = drew(run());
        drawn += d;
        // Work stays pending as long as frames draw and ends with the first that does not, so the
        // application knows when it may fall idle.
        EXPECT_EQ(tc.render_work_pending, d) << "frame " << i;
        if (!d) break;
    }
    EXPECT_EQ(drawn, FINAL_FIRST_CHECK);
    EXPECT_EQ(tc.accumulation_index, FINAL_FIRST_CHECK);
    EXPECT_TRUE(tc.final_convergence.settled);
    const Frame_Record converged = run();
    EXPECT_FALSE(drew(converged));
    // The view is not drawn, yet the node carries the id of this frame.
    EXPECT_EQ(renderer->node.node_update_id, frame_id) << "the Renderer is rendered all the same for the engine";
    // An input that does not restart the accumulation (the Renderer's heightmap written) starts a new run
    // at the samples the accumulation holds: the render refines it until that run settles.
    write(heightmap);
    // Counted anew, while the accumulation index goes on from its old value. Hence the check of
    // one run for the first and of two runs for the second.
    drawn = 0;
    while (drew(run()) && drawn < 2 * FINAL_SAMPLE_CAP) ++drawn;
    EXPECT_EQ(drawn, FINAL_FIRST_CHECK);
    EXPECT_EQ(tc.accumulation_index, 2 * FINAL_FIRST_CHECK);
    // With a fixed count (tests and benchmarks) a run takes that many samples and no picture.
    tc.final_convergence.fixed_samples = 9;
    write(heightmap);
    drawn = 0;
    while (drew(run()) && drawn < 2 * FINAL_SAMPLE_CAP) ++drawn;
    EXPECT_EQ(drawn, 9);
    // With a fixed count no picture is compared, so none may be waiting to be read back.
    EXPECT_TRUE(tc.final_convergence.downloads.empty());
    // Zero returns to stopping by comparison of the pictures.
    tc.final_convergence.fixed_samples = 0;

    // A program whose build failed: the background alone, new only in the first such frame, and no
    // work left to wait for.
    qri::Technique_Program* tone = tc.tonemapping_program;
    qri::Program* built = tone->current_program;
    // No current program and a failed pending one is the state a failed build leaves. The built
    // program is kept aside and put back afterwards.
    tone->current_program = nullptr;
    tone->pending_failed = true;
    const Frame_Record failed = run();
    EXPECT_EQ(failed.target_clears.size(), 1u);
    // This first background replaces the earlier picture, so it counts as drawn even though no
    // pass ran.
    EXPECT_TRUE(tc.render_drawn);
    EXPECT_FALSE(tc.render_work_pending);
    run();
    EXPECT_FALSE(tc.render_drawn) << "the same background again";
    EXPECT_FALSE(tc.render_work_pending);
    tone->current_program = built;
    tone->pending_failed = false;
    EXPECT_TRUE(drew(run()));
    EXPECT_TRUE(tc.render_drawn);

    // The overlay's state is a local variable and its texture belongs to this test, so the engine
    // lets go of it before the texture is destroyed.
    tc.gizmo_ctx = nullptr;
    qri::destroy_texture(gizmos.accum_texture);
}

// The schedule of the passes while the terrain changes, frame by frame: the engine's steps write the
// Renderer's heightmap in every such frame; the view draws a picture of the progress when the last one
// is FINAL_PROGRESS_INTERVAL_S old, as the first sample of a new accumulation, and keeps its picture in
// the frames between, unless something else the view reads changed, a cache is to be rebuilt or frames
// are short. Once the terrain has settled the caches are rebuilt and the render refines as before.
TEST_F(Terrain_Render, WhileTheTerrainChangesTheViewDrawsItsProgressAtIntervalsAndStartsEachPictureAnew) {
    start();
    build_programs();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && renderer);
    qri::Texture* heightmap = give_texture(&noise->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    qri::execute(&qri_ctx);
    tc.viewed_node_id = renderer->node.node.id;
    set_flags(true);
    // The first frame builds the caches and draws a sample, the other two refine it, so the steps
    // begin with clean caches and at least three samples.
    for (int i = 0; i < 3; ++i) frame(view_of(48, 32));  // caches built, refining
    ASSERT_GE(tc.accumulation_index, 3);

    const auto has = [](const Frame_Record& r, std::string_view group) {
        return std::find(r.groups.begin(), r.groups.end(), group) != r.groups.end();
    };
    // Markers for `last_picture_ns`, not times: NOW stores the current time, LONG_AGO a time near
    // the start of the clock, and 0 leaves what the engine stored itself.
    constexpr i64 NOW = -1, LONG_AGO = 1;
    bool unchanged_terrain = false;  // the frame's steps did not write the view's heightmap
    struct Step {
        const char* what;
        bool changing;   // the engine ran steps of the view's terrain and has more
        f64 frame_ms;    // the last frame's time
        i64 last_picture_ns;  // NOW: a picture was drawn this moment; LONG_AGO: seconds ago; 0: as it stands
        std::function<void()> also;
        bool drawn, caches;
        i64 accumulation;  // after the frame (-1: one more than before)
    };
    // The steps form one sequence. The sixth sets an old time and is still not drawn, because it
    // follows directly on a slow frame that drew a picture and the interval counts from that
    // frame's end. The step after it has the same input and draws. An accumulation of 1 in a kept
    // frame is the sample of the last picture, not a new one.
    const Step steps[] = {
        {"refining", false, 300, 0, nullptr, true, false, -1},
        {"the terrain changes: a picture of it", true, 300, LONG_AGO, nullptr, true, false, 1},
        {"a slow frame just after it: kept", true, 300, 0, nullptr, false, false, 1},
        {"and the next: kept", true, 300, NOW, nullptr, false, false, 1},
        {"the interval has passed", true, 300, LONG_AGO, nullptr, true, false, 1},
        {"that picture's frame took longer than the interval: the next counts from its end", true, 300, LONG_AGO,
         nullptr, false, false, 1},
        {"the interval has passed again", true, 300, LONG_AGO, nullptr, true, false, 1},
        {"steps that left the terrain as it was drawn: kept", true, 300, 0, [&] { unchanged_terrain = true; }, false,
         false, 1},
        {"the interval passed, but the terrain is still the one drawn: kept", true, 300, LONG_AGO,
         [&] { unchanged_terrain = true; }, false, false, 1},
        {"the camera moved: drawn at once", true, 300, NOW, [&] { tc.camera.position[0] += 1; }, true, false, 1},
        {"a Renderer setting: drawn at once", true, 300, NOW, [&] { renderer->ao_intensity += 1; }, true, false, 1},
        {"short frames draw every time", true, 10, NOW, nullptr, true, false, 1},
        {"a cache to rebuild: drawn at once", true, 300, NOW, [&] { tc.heightmap_dirty = true; }, true, true, 1},
        {"settled: the caches, then a new accumulation", false, 300, NOW, [&] { set_flags(true); }, true, true, -1},
        {"refining again", false, 300, NOW, nullptr, true, false, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared for each step, because a step's function may set it and the next must not
        // inherit it.
        unchanged_terrain = false;
        if (s.also) s.also();
        // The engine does not run in this test. The two fields it would set are written by hand,
        // and the clear of the heightmap below takes the place of its step.
        tc.terrain_changing = s.changing;
        tc.frame_ms = s.frame_ms;
        if (s.changing && !unchanged_terrain) qri::clear_texture(heightmap, 0, qri::Clear_Value{});
        // Set right before the frame, so the time that passes in between is far shorter than the
        // interval.
        if (s.last_picture_ns == NOW) tc.progress_picture_ns = monotonic_now_ns();
        else if (s.last_picture_ns == LONG_AGO) tc.progress_picture_ns = 1;
        const i64 before = tc.accumulation_index;
        const Frame_Record r = frame(view_of(48, 32));
        // A kept picture must record nothing at all, not even the background, so it is checked
        // apart from the final render's group.
        EXPECT_EQ(drew(r), s.drawn);
        EXPECT_EQ(has(r, "Final render 3D"), s.drawn);
        EXPECT_EQ(has(r, "Preview : compute acceleration phase 0"), s.caches);
        EXPECT_EQ(has(r, "Preview : compute shadow"), s.caches);
        EXPECT_EQ(tc.accumulation_index, s.accumulation < 0 ? before + 1 : s.accumulation);
        // A kept picture leaves the frame's work to later frames: the program does not fall idle.
        if (!s.drawn) { EXPECT_TRUE(tc.render_work_pending); }
    }
}

// While the frame answers input (it or one of the two frames before received some, or input waits), the
// final render's refinement of an unchanged view waits and the frame draws nothing, leaving the work for
// later frames; a change the input made (the camera moved) draws at once, as the first sample of a new
// accumulation; once the input is answered the refinement goes on where it stood.
TEST_F(Terrain_Render, WhileTheFrameAnswersInputTheRefinementWaitsAndAChangeDrawsAtOnce) {
    start();
    build_programs();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && renderer);
    give_texture(&noise->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    qri::execute(&qri_ctx);
    tc.viewed_node_id = renderer->node.node.id;
    set_flags(true);
    frame(view_of(48, 32));
    frame(view_of(48, 32));
    // Two frames, two samples: the value from which the first step must not move.
    ASSERT_EQ(tc.accumulation_index, 2);
    struct Step {
        const char* what;
        bool answering;
        std::function<void()> change;
        bool drawn;
        i64 accumulation;
    };
    // While input is answered, the counter stands still and the work stays pending. The camera
    // step restarts it and draws the first sample at once. The next step waits at 1, and after the
    // answer the render goes on with 2 and 3 without starting over.
    const Step steps[] = {
        {"answering input: the refinement waits", true, nullptr, false, 2},
        {"still answering", true, nullptr, false, 2},
        {"the camera moved by the input: drawn at once", true, [&] { tc.camera.position[0] += 1; }, true, 1},
        {"answering, the view unchanged since: waits", true, nullptr, false, 1},
        {"answered: refining", false, nullptr, true, 2},
        {"and on", false, nullptr, true, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Set by hand in place of the engine's own schedule, and set back at the end of the test.
        tc.step_schedule.answering = s.answering;
        if (s.change) {
            s.change();
            tc.accumulation_index = tc.accumulation_count = 0;  // as the application restarts it
        }
        const Frame_Record r = frame(view_of(48, 32));
        // The render's group and the frame as a whole are checked, so a frame that waits may not
        // clear the background either.
        EXPECT_EQ(std::count(r.groups.begin(), r.groups.end(), "Final render 3D") > 0, s.drawn);
        EXPECT_EQ(drew(r), s.drawn);
        EXPECT_EQ(tc.accumulation_index, s.accumulation);
        EXPECT_TRUE(tc.render_work_pending) << "the refinement is still to come";
    }
    tc.step_schedule.answering = false;
}

TEST_F(Terrain_Render, TheWaterTextureIsWrittenOnceAfterEveryEngineStartAndNotInLaterFrames) {
    start();
    build_programs();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_NE(renderer, nullptr);
    tc.viewed_node_id = renderer->node.node.id;
    // The line belonging to the pass is printed only in verbose mode.
    tc.verbose = true;
    const std::string WATER = "Preview : compute water normal", LINE = "Compute water normal";
    // Draws the given number of frames and returns 1 for each that ran the water pass, else 0.
    // Within a frame exactly one group and one line count, so a pass run twice would show as 0.
    auto frames_with_water = [&](int frames) {
        std::vector<int> out;
        for (int i = 0; i < frames; ++i) {
            const Frame_Record r = frame(view_of(48, 32));
            const bool group = std::count(r.groups.begin(), r.groups.end(), WATER) == 1;
            const bool line = std::count(r.lines.begin(), r.lines.end(), LINE) == 1;
            EXPECT_EQ(group, line) << "the verbose line with its pass, frame " << i;
            out.push_back(group);
        }
        return out;
    };
    EXPECT_EQ(frames_with_water(3), (std::vector<int>{1, 0, 0}));
    // A restart of the engine makes the water texture again.
    terrain_fini(&tc);
    qri::execute(&qri_ctx);
    start();
    build_programs();
    // Set again after the restart, together with the verbose flag, so the result does not depend
    // on what a restart leaves in them.
    tc.viewed_node_id = renderer->node.node.id;
    tc.verbose = true;
    EXPECT_EQ(frames_with_water(2), (std::vector<int>{1, 0}));
    // Frames that show no terrain (a camera's view) leave it for the first that does.
    auto* camera = add<nodes::Node_Camera>();
    ASSERT_NE(camera, nullptr);
    terrain_fini(&tc);
    qri::execute(&qri_ctx);
    start();
    build_programs();
    tc.verbose = true;
    tc.viewed_node_id = camera->node.node.id, tc.update_blocked = true;
    // The camera's view needs no water, so the pass does not run, but the request stays open. The
    // frames after the switch to the Renderer show it being met once.
    EXPECT_EQ(frames_with_water(2), (std::vector<int>{0, 0}));
    tc.viewed_node_id = renderer->node.node.id, tc.update_blocked = false;
    EXPECT_EQ(frames_with_water(2), (std::vector<int>{1, 0}));
    // A water pass that could not be recorded is tried again by the next frame.
    terrain_render_passes.water_normals = [](Terrain_Context*, const Render_Frame&) { return false; };
    // Asks for the texture again, since the frames above already met the request. As the pass
    // returns false, the request stays set and both frames try it.
    tc.water_texture_pending = true;
    EXPECT_EQ(frames_with_water(2), (std::vector<int>{1, 1}));
    tc.verbose = false;
}

// ---- What the frame shows ------------------------------------------------------------------------------

TEST_F(Terrain_Render, SelectionByViewedNodeOutputAndKind) {
    // No programs are built here, because the selection is called directly and draws nothing.
    start();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* planet = add<nodes::Node_Planet_Heightmap_Noise>();
    auto* exporter = add<nodes::Node_Export_Heightmap>();
    auto* camera = add<nodes::Node_Camera>();
    ASSERT_TRUE(noise && planet && exporter && camera);
    // Only the noise node gets a texture. The planet and the export node have none and must fall
    // back to the default heightmap.
    qri::Texture* noise_heightmap = give_texture(&noise->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    qri::Texture* default_heightmap =
        tc.default_textures[(usize)Texture_Type::Heightmap][(usize)nodes::Default_Texture::Black];
    struct Case {
        const char* what;
        u64 viewed;
        i64 output;
        Texture_Type type;
        const qri::Texture* heightmap;
        bool planet;
    };
    // The type comes from the viewed output, the heightmap from the node. An output index of 9 or
    // -1 therefore gives Undefined but still finds the noise node's heightmap, while an id that no
    // node has gives the default one.
    const Case cases[] = {
        {"nothing", 0, 0, Texture_Type::Undefined, default_heightmap, false},
        {"an id no node has", 12345, 0, Texture_Type::Undefined, default_heightmap, false},
        {"a heightmap output", noise->node.node.id, 0, Texture_Type::Heightmap, noise_heightmap, false},
        {"an output beyond the pins counts as none", noise->node.node.id, 9, Texture_Type::Undefined, noise_heightmap,
         false},
        {"a negative output", noise->node.node.id, -1, Texture_Type::Undefined, noise_heightmap, false},
        {"a planet heightmap without texture yet", planet->node.node.id, 0, Texture_Type::Planet_Heightmap,
         default_heightmap, true},
        {"an export node by its kind", exporter->node.node.id, -1, Texture_Type::Heightmap, default_heightmap, false},
        {"a camera", camera->node.node.id, 0, Texture_Type::Undefined, default_heightmap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tc.viewed_node_id = c.viewed;
        tc.viewed_output = c.output;
        const Render_Frame f = select_render_view(&tc);
        EXPECT_EQ(f.preview_type, c.type);
        EXPECT_EQ(f.render_heightmap, c.heightmap);
        EXPECT_EQ(f.planet, c.planet);
        // Null in each case here, also for the noise node, whose output is a heightmap and is
        // returned as such.
        EXPECT_EQ(f.preview_texture, nullptr);
        EXPECT_EQ(f.graph_renderer, nullptr);
        // Without a Renderer in the graph there is no water height to take over.
        EXPECT_EQ(tc.water_level, 0.0);
        EXPECT_TRUE(f.filtering);
    }
}

TEST_F(Terrain_Render, HeightmapSearchFollowsTheFirstLinkedInputAndEndsOnACycle) {
    // The walk starts at b. It takes a heightmap of the node itself if there is one, and otherwise
    // follows the first linked input to the node before it.
    start();
    auto* a = add<nodes::Node_Heightmap_Noise>();
    auto* b = add<nodes::Node_Heightmap_Noise>();
    ASSERT_TRUE(a && b);
    qri::Texture* a_heightmap = give_texture(&a->node, Texture_Type::Heightmap, nodes::Texture_Allocation::Output);
    // b's heightmap comes from its own output while it has one, else from a through its first linked input.
    for (nodes::Texture_Data& d : b->node.textureData)
        if (d.pin.output()) d.texture_type = Texture_Type::Mask;
    // Both nodes are of the same type, so this check also covers the input of a that is used
    // further down.
    ASSERT_FALSE(b->node.node.inputs.empty());
    graph::Input_Pin* b_in = b->node.node.inputs[0];
    graph::Output_Pin* a_out = a->node.node.outputs[0];
    // The input slot is not a heightmap slot: the walk continues at a.
    for (nodes::Texture_Data& d : b->node.textureData)
        if (d.pin.pin == b_in) d.texture_type = Texture_Type::Domain;
    // The links are written straight into both pins instead of through link_pin. Both directions
    // are needed, as a link is stored at each end.
    b_in->links.push_back(a_out);
    a_out->links.push_back(b_in);
    EXPECT_EQ(find_heightmap_texture(&tc, &b->node.node), a_heightmap);

    // A cycle without heightmaps (a damaged file): the walk ends.
    for (nodes::Texture_Data& d : a->node.textureData)
        if (d.pin.output()) d.texture_type = Texture_Type::Mask;
    graph::Input_Pin* a_in = a->node.node.inputs[0];
    for (nodes::Texture_Data& d : a->node.textureData)
        if (d.pin.pin == a_in) d.texture_type = Texture_Type::Domain;
    graph::Output_Pin* b_out = b->node.node.outputs[0];
    // b now feeds a and a feeds b, and neither has a heightmap any more. A walk that did not
    // notice this would go round forever.
    a_in->links.push_back(b_out);
    b_out->links.push_back(a_in);
    EXPECT_EQ(find_heightmap_texture(&tc, &b->node.node), nullptr);
    // The links were made by hand and form a cycle, so they are removed before the graph is
    // deleted. The casts give the list one element type for input and output pins.
    for (graph::Pin* p : {(graph::Pin*)a_in, (graph::Pin*)a_out, (graph::Pin*)b_in, (graph::Pin*)b_out}) p->links.clear();
}

// Each case sets the view, the pending change and the reset flag, and then runs a single update.
TEST_F(Terrain_Render, TwoDimensionalViewUpdateKeepsTheZoomFinite) {
    struct Case {
        const char* what;
        std::array<f32, 3> view, pending;
        bool reset;
        std::array<f32, 3> want_view, want_pending;
    };
    const f32 inf = INFINITY;
    // The zoom is a logarithm, so the offset is scaled by its exponential: a change of ln 2 turns
    // (3, -1) into (6, -2), and the zoom becomes about 0.5 + 0.693. The reset takes precedence and
    // leaves the pending change for the next update. An infinite change is dropped, but it is
    // still used up.
    const Case cases[] = {
        {"pan only", {1, 2, 0}, {3, -4, 0}, false, {4, -2, 0}, {0, 0, 0}},
        {"zoom by ln 2 doubles the offset", {3, -1, 0.5f}, {0, 0, std::log(2.0f)}, false, {6, -2, 0.5f + std::log(2.0f)}, {0, 0, 0}},
        {"reset leaves the deltas", {3, 3, 2}, {1, 1, 1}, true, {0, 0, 0}, {1, 1, 1}},
        {"a huge zoom is capped", {1, 1, 0}, {0, 0, 1e30f}, false, {0, 0, 40}, {0, 0, 0}},
        {"an infinite zoom change is ignored", {1, 1, 2}, {0, 0, -inf}, false, {1, 1, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tc.preview_view = c.view, tc.preview_view_delta = c.pending, tc.preview_view_reset = c.reset;
        update_preview_2d_view(&tc);
        EXPECT_NEAR(tc.preview_view[2], c.want_view[2], 1e-5f);
        // The capped case gives only the zoom it wants; its offsets of 0 are not compared. At a
        // zoom of 40 an offset of 1 grows to about e^40, or 2.4e17, so it is checked to be finite
        // and above 1e16.
        if (c.want_view[2] == 40) {
            EXPECT_TRUE(std::isfinite(tc.preview_view[0]) && std::isfinite(tc.preview_view[1]));
            EXPECT_GT(tc.preview_view[0], 1e16f);
        } else {
            EXPECT_NEAR(tc.preview_view[0], c.want_view[0], 1e-5f);
            EXPECT_NEAR(tc.preview_view[1], c.want_view[1], 1e-5f);
        }
        EXPECT_EQ(tc.preview_view_delta, c.want_pending);
        // Holds in every case: the reset is used up by the update that carries it out, or was not
        // set.
        EXPECT_FALSE(tc.preview_view_reset);
    }
}

}  // namespace
