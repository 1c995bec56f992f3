// Terrain definitions on the null backend, with the program's default project: the estimate of the bytes
// the engine's textures take against what the render interface counted once the engine made them at two
// definitions; the fit against a device's memory; `terrain_update_all` refusing a definition that does not
// fit (nothing made, nothing released) and applying one that does; going back when textures of the running
// definition were refused their storage (to the definition before it, then to smaller ones); and the
// definition a project is started on when its own does not fit.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "graph/graph.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/engine.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
using relvyn::Project_Settings;

constexpr u64 MB = 1000000;

// The device memory the tests give the engine: none known until a test sets it.
std::optional<qri::Device_Memory> fake_memory;
qri::Device_Memory fake_device_memory(qri::Context*) { return fake_memory.value_or(qri::Device_Memory{}); }

class Terrain_Definition_Test : public Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        if (HasFatalFailure()) return;
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        relvyn::Project_Load_Result loaded = relvyn::load_project_from_bytes(relvyn::builtin_default_project_bytes());
        ASSERT_TRUE(loaded.ok) << loaded.error;
        project = loaded.project;
        fake_memory.reset();
        saved_memory_proc = terrain_device_memory_proc;
        terrain_device_memory_proc = fake_device_memory;
    }
    void TearDown() override {
        terrain_device_memory_proc = saved_memory_proc;
        release_engine();
        if (project) relvyn::delete_project(project);
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        Terrain_Test::TearDown();
        core::free_all_temp();
    }

    // The engine started on the default project at a definition, and every node's textures made.
    void start(const Terrain_Definition& d) {
        stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, nullptr, nullptr}, project->graph, d, VIEWPORT);
            for (graph::Node* g : project->graph->nodes)
                if (relvyn::nodes::Node* n = relvyn::nodes::terrain_node(g)) terrain_update_textures(n, &tc);
        });
        qri::execute(&qri_ctx);
    }
    Definition_Outcome update(const Terrain_Definition& d) {
        Project_Settings settings;
        store_definition(settings, d);
        Definition_Outcome outcome;
        stdout_lines([&] { outcome = terrain_update_all(&tc, settings, project->graph); });
        return outcome;
    }
    // Bytes of every live texture of the render context (all kinds, attachments included), as it counts them.
    u64 live_texture_bytes() {
        u64 bytes = qri_ctx.target_bytes[0];
        for (const auto& kind : qri_ctx.texture_bytes) bytes += kind[0];
        return bytes;
    }
    // Everything the engine made goes back to the render context, which releases it at the next execution.
    void release_engine() {
        stdout_lines([&] { terrain_fini(&tc); });
        for (graph::Node* g : project->graph->nodes)
            if (relvyn::nodes::Node* n = relvyn::nodes::terrain_node(g))
                for (relvyn::nodes::Texture_Data& slot : n->textureData) {
                    if (slot.allocation_type != relvyn::nodes::Texture_Allocation::Input && !slot.disposable)
                        for (qri::Texture* t : slot.texture)
                            if (t) qri::destroy_texture(t);
                    slot.texture = {};
                    slot.is_initialized = false;
                }
        qri::execute(&qri_ctx);
    }
    u64 estimate(const Terrain_Definition& d) {
        return terrain_definition_bytes(definition_sizes(d, VIEWPORT), project->graph);
    }

    static constexpr std::array<i32, 2> VIEWPORT{640, 360};
    graph::Registry registry;
    relvyn::Project* project = nullptr;
    Device_Memory_Proc saved_memory_proc = nullptr;
};

TEST_F(Terrain_Definition_Test, TheEstimateIsWhatTheEngineMadeAtTwoDefinitions) {
    // 1024 m at 1 and at 1/8 m per texel: 1024 and 8192 texels a side. On the null backend nothing is
    // allocated; the render interface counts what each texture takes.
    for (const f64 meters_per_pixel : {1.0, 0.125}) {
        SCOPED_TRACE(meters_per_pixel);
        const u64 before = live_texture_bytes();
        const Terrain_Definition d{1024, meters_per_pixel, 1024};
        start(d);
        const u64 made = live_texture_bytes() - before;
        // Counted but not textures, or not made yet: the capture's read-back buffers (GPU buffers of the
        // backend) and the heightmap quads (made when the 3D preview first draws). Made but not counted: the
        // atmosphere's small tables. What is left agrees within 1% of what was made.
        const u64 textures = estimate(d) - capture_readback_bytes(tc.work_resolution) - heightmap_quads_bytes(tc.work_resolution);
        EXPECT_NEAR(f64(textures), f64(made), f64(made) / 100);
        release_engine();
        EXPECT_EQ(live_texture_bytes(), before);
    }
    // The read-back ring: three images of the capture texture, four floats a texel.
    EXPECT_EQ(capture_readback_bytes({8192, 8192, 8192}), 3ull * 8192 * 8192 * 16);
}

TEST_F(Terrain_Definition_Test, ADefinitionFitsWhenItsBytesWithTheMarginAreNoMoreThanTheDeviceHasAndGetsBack) {
    const u64 reserve = DEFINITION_RESERVE;
    struct Case {
        const char* what;
        u64 estimate, running, awaiting;
        qri::Device_Memory memory;
        bool fits;
    };
    const Case cases[] = {
        {"nothing known", 1ull << 40, 0, 0, {}, true},
        {"exactly enough", 1000 * MB, 0, 0, {qri::Memory_Source::SYSTEM, 1150 * MB + reserve}, true},
        {"one byte short", 1000 * MB, 0, 0, {qri::Memory_Source::SYSTEM, 1150 * MB + reserve - 1}, false},
        {"the running definition gives back", 1000 * MB, 200 * MB, 0,
         {qri::Memory_Source::ADDRESS_SPACE, 920 * MB + reserve}, true},
        {"queued textures give back", 1000 * MB, 0, 100 * MB, {qri::Memory_Source::DEVICE, 1050 * MB + reserve}, true},
        {"nothing left", 1, 0, 0, {qri::Memory_Source::SYSTEM, 0}, false},
    };
    for (const Case& c : cases) {
        const Definition_Fit fit = definition_fit(c.estimate, c.running, c.awaiting, c.memory);
        EXPECT_EQ(fit.fits, c.fits) << c.what << ": needed " << fit.needed << " available " << fit.available;
        EXPECT_EQ(fit.known, c.memory.source != qri::Memory_Source::UNKNOWN) << c.what;
        EXPECT_EQ(fit.estimate, c.estimate) << c.what;
    }
}

TEST_F(Terrain_Definition_Test, ADefinitionThatDoesNotFitChangesNothingAndOneThatFitsIsMade) {
    const Terrain_Definition running{1024, 1, 1024}, asked{1024, 0.125, 1024};
    start(running);
    const u64 shortfall = definition_fit(estimate(asked), estimate(running), 0, {qri::Memory_Source::SYSTEM, 0}).needed -
                          definition_fit(0, estimate(running), 0, {qri::Memory_Source::SYSTEM, 0}).available;

    // One byte short: refused. No object is made or released, the engine keeps its sizes and textures.
    fake_memory = qri::Device_Memory{qri::Memory_Source::SYSTEM, shortfall - 1};
    qri::Texture* shadow = tc.shadow_texture;
    Definition_Outcome outcome = update(asked);
    EXPECT_EQ(outcome.change, Definition_Change::refused);
    EXPECT_EQ(outcome.asked, asked);
    EXPECT_EQ(outcome.running, running);
    EXPECT_FALSE(outcome.fit.fits);
    EXPECT_EQ(outcome.fit.estimate, estimate(asked));
    EXPECT_GT(outcome.fit.needed, outcome.fit.available);
    EXPECT_TRUE(records().empty()) << records().size() << " records";
    EXPECT_EQ(tc.work_resolution[0], 1024u);
    EXPECT_EQ(tc.shadow_texture, shadow);
    EXPECT_EQ(tc.definition, running);
    EXPECT_FALSE(tc.previous_definition.has_value());

    // Enough: made, and the running definition is kept to go back to.
    fake_memory = qri::Device_Memory{qri::Memory_Source::SYSTEM, shortfall};
    outcome = update(asked);
    EXPECT_EQ(outcome.change, Definition_Change::applied);
    EXPECT_EQ(outcome.running, asked);
    EXPECT_TRUE(outcome.fit.fits);
    EXPECT_EQ(tc.work_resolution[0], 8192u);
    EXPECT_EQ(tc.definition, asked);
    EXPECT_EQ(tc.previous_definition, running);
    EXPECT_EQ(update(asked).change, Definition_Change::none);
}

TEST_F(Terrain_Definition_Test, TexturesTheDeviceRefusedTakeTheEngineBackThenToSmallerDefinitions) {
    // The textures a backend marked as refused (as the GL backend does on GL_OUT_OF_MEMORY) in the frame
    // after the change: first a node's output, then a common texture, then the capture's.
    const auto refuse_a_node_output = [&] {
        for (graph::Node* g : project->graph->nodes)
            if (relvyn::nodes::Node* n = relvyn::nodes::terrain_node(g))
                for (relvyn::nodes::Texture_Data& slot : n->textureData)
                    if (slot.allocation_type == relvyn::nodes::Texture_Allocation::Output && slot.texture[0]) {
                        slot.texture[0]->storage_failed = true;
                        return;
                    }
        FAIL() << "no node output";
    };
    start({1024, 1, 1024});
    ASSERT_EQ(update({1024, 0.25, 1024}).change, Definition_Change::applied);
    qri::execute(&qri_ctx);
    EXPECT_EQ(update({1024, 0.25, 1024}).change, Definition_Change::none);
    refuse_a_node_output();

    struct Step {
        std::function<void()> refuse;
        Terrain_Definition failed, back;
    };
    const Step steps[] = {
        // Back to the definition that ran before the change.
        {[] {}, {1024, 0.25, 1024}, {1024, 1, 1024}},
        // Nothing ran before that one: the working textures halved, then the planet's.
        {[&] { tc.shadow_texture->storage_failed = true; }, {1024, 1, 1024}, {1024, 2, 1024}},
        {[&] { tc.capture.targets[0]->texture->storage_failed = true; }, {1024, 2, 1024}, {1024, 2, 512}},
    };
    for (const Step& step : steps) {
        step.refuse();
        // The project still asks for what failed; the frame puts the definition that runs into its settings.
        const Definition_Outcome outcome = update(step.failed);
        EXPECT_EQ(outcome.change, Definition_Change::taken_back);
        EXPECT_EQ(outcome.asked, step.failed);
        EXPECT_EQ(outcome.running, step.back);
        EXPECT_EQ(tc.definition, step.back);
        EXPECT_EQ(tc.work_resolution, definition_sizes(step.back, VIEWPORT).work_resolution);
        EXPECT_FALSE(tc.previous_definition.has_value());
        EXPECT_FALSE(terrain_textures_failed(&tc));
        qri::execute(&qri_ctx);
    }
    // At the smallest definition there is nothing to go back to: reported once, then left alone.
    tc.normal_texture->storage_failed = true;
    const Definition_Outcome last = update({1024, 2, 512});
    EXPECT_EQ(last.change, Definition_Change::taken_back);
    EXPECT_EQ(last.running, last.asked);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(update({1024, 2, 512}).change, Definition_Change::none);
}

TEST_F(Terrain_Definition_Test, AProjectWhoseDefinitionDoesNotFitStartsAtTheLargestSmallerOneThatDoes) {
    const Terrain_Definition wanted{1024, 0.125, 2048};
    const auto needed = [&](const Terrain_Definition& d) {
        return definition_fit(estimate(d), 0, 0, {qri::Memory_Source::SYSTEM, 0}).needed;
    };
    struct Case {
        const char* what;
        std::optional<u64> memory;
        Terrain_Definition started;
        bool lowered;
    };
    const Case cases[] = {
        {"nothing known", std::nullopt, wanted, false},
        {"it fits", needed(wanted), wanted, false},
        {"room for 2048 texels", needed({1024, 0.5, 2048}), {1024, 0.5, 2048}, true},
        // Below 512 texels the planet is halved; nothing smaller is left after that.
        {"room for nothing", 0, {1024, 2, 512}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.memory) fake_memory = qri::Device_Memory{qri::Memory_Source::SYSTEM, *c.memory};
        else fake_memory.reset();
        const Definition_Start s = definition_for_start(&qri_ctx, wanted, VIEWPORT, project->graph);
        EXPECT_EQ(s.definition, c.started);
        EXPECT_EQ(s.lowered, c.lowered);
        EXPECT_EQ(s.fit.fits, !c.lowered);
        EXPECT_EQ(s.fit.estimate, estimate(wanted));
    }
}

TEST_F(Terrain_Definition_Test, TheApplicationPutsTheDefinitionThatRunsIntoTheProjectAndSaysWhy) {
    relvyn::App& app = relvyn::application();
    app.qri_ctx = &qri_ctx;
    terrain_ctx = &tc;
    // A project asking for 8192 texels with room for 2048 opens at 2048, and its settings say so.
    store_definition(project->settings, {1024, 0.125, 1024});
    fake_memory = qri::Device_Memory{qri::Memory_Source::SYSTEM,
                                     definition_fit(estimate({1024, 0.5, 1024}), 0, 0, {}).needed};
    stdout_lines([&] { relvyn::restart_terrain(project); });
    EXPECT_EQ(definition_of(project->settings), (Terrain_Definition{1024, 0.5, 1024}));
    EXPECT_EQ(tc.work_resolution[0], 2048u);
    EXPECT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.header, "The project was opened at a smaller definition");
    EXPECT_EQ(app.dialog.icon, "popup_error");
    EXPECT_EQ(app.dialog.buttons, std::vector<std::string>{"Okay"});
    EXPECT_EQ(app.dialog.text.rfind("The project asks for 8192 x 8192 texels (0.125 m/pixel over 1024 m)", 0), 0u)
        << app.dialog.text;
    app.dialog = {};
    qri::execute(&qri_ctx);

    // The frame: a definition the device cannot hold is refused and the project's settings go back.
    store_definition(project->settings, {1024, 0.0625, 1024});
    relvyn::report_definition_outcome(project, update(definition_of(project->settings)));
    EXPECT_EQ(definition_of(project->settings), (Terrain_Definition{1024, 0.5, 1024}));
    EXPECT_EQ(app.dialog.header, "Not enough memory for this definition");
    EXPECT_NE(app.dialog.text.find("The terrain stays at 2048 x 2048 texels."), std::string::npos) << app.dialog.text;
    app.dialog = {};
    // One that fits is applied and says nothing.
    store_definition(project->settings, {1024, 1, 1024});
    relvyn::report_definition_outcome(project, update(definition_of(project->settings)));
    EXPECT_EQ(tc.work_resolution[0], 1024u);
    EXPECT_FALSE(app.dialog.open);

    app.qri_ctx = nullptr;
    terrain_ctx = nullptr;
}

TEST_F(Terrain_Definition_Test, SmallerDefinitionsHalveTheWorkingTexturesThenThePlanet) {
    struct Case {
        Terrain_Definition from, to;
    };
    const Case cases[] = {
        {{1024, 0.0625, 1024}, {1024, 0.125, 1024}},
        {{4096, 4, 16384}, {4096, 8, 16384}},  // 1024 texels: halved first
        {{1024, 2, 1024}, {1024, 2, 512}},     // 512 texels: the planet next
        {{4096, 8, 700}, {4096, 8, 350}},
        {{4096, 8, 512}, {4096, 8, 512}},      // nothing smaller
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smaller_definition(c.from), c.to) << c.from.terrain_size_in_meters << " " << c.from.meters_per_pixel;
    }
}

}  // namespace
