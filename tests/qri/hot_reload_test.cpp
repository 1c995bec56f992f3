// Hot reload of shader files from the installation folder on the null backend: what a pass reports and
// changes in the module and technique tables, how recompiled techniques keep their records and get new
// GPU programs, and how frame execution and shutdown deal with the pass as a task-system job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frame_fixtures.h"
#include "qio/qio.h"
#include "qri/hot_reload.h"
#include "qri/module.h"
#include "qri/technique.h"
#include "qts/qts.h"

namespace {

namespace fs = std::filesystem;
using qri_test::Shader_Archive_Fs;

constexpr const char* base_module = "#pragma QVX name base\nfloat base_value() { return 1.0; }\n";
constexpr const char* color_module =
    "#pragma QVX name color\n#pragma QVX import base\nfloat color_value() { return base_value(); }\n";
constexpr const char* paint_technique =
    "#pragma QVX name paint\n"
    "#pragma QVX configuration general FOR_MAIN\n"
    "#pragma QVX uniform float u_gain\n"
    "#pragma QVX buffer float[] b_out\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 1 1 1\n"
    "#pragma QVX import color\n"
    "void main() { b_out(0) = color_value() * u_gain; }\n";
constexpr const char* solo_technique =
    "#pragma QVX name solo\n"
    "#pragma QVX configuration variant FOR_STEPS\n"
    "#pragma QVX specialize FOR_STEPS USE_A\n"
    "#pragma QVX specialize FOR_STEPS USE_B\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 1 1 1\n"
    "void main() {}\n";

std::string make_temp_folder() {
    std::string base = fs::temp_directory_path().string() + "/qri_hot_reload_XXXXXX";
    char* made = mkdtemp(base.data());
    return made ? std::string(made) : std::string();
}

class Hot_Reload : public testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder();
        ASSERT_FALSE(tmp.empty());
        write("render/modules/base.glsl", base_module);
        write("render/modules/color.glsl", color_module);
        write("render/techniques/paint.glsl", paint_technique);
        write("render/techniques/solo.glsl", solo_technique);
        qio::Context* vfs = &qio::global_context();
        auto [exe, ok] = qio::mount(vfs, qri::shader_install_scheme, qio::Mount_Flag::READ, &qio::path_operations,
                                    qio::Mount_Request::from_string(qio::File_Flag::READ, tmp));
        ASSERT_TRUE(ok);
        exe_mount = exe;
        ASSERT_TRUE(qts::init(tasks, 1));
        // Without a task system frames queue no passes of their own: the tests run each pass.
        ctx = std::make_unique<qri::Context>();
        ASSERT_TRUE(qri_test::start_context(ctx.get(), "qri-null"));
        qri_test::settle(ctx.get());
    }

    void TearDown() override {
        if (ctx) qri::fini(ctx.get());
        ctx.reset();
        qts::fini(tasks);
        if (exe_mount) {
            qio::Context* vfs = &qio::global_context();
            vfs->mount_mutex.lock();
            qio::unmount_unlocked(vfs, exe_mount);
            vfs->mount_mutex.unlock();
        }
        std::error_code ec;
        fs::remove_all(tmp, ec);
        core::free_all_temp();
    }

    void write(const std::string& relative, std::string_view text) {
        fs::path p = tmp + "/" + relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void remove(const std::string& relative) { fs::remove(tmp + "/" + relative); }

    // One pass, as the task system would run it (one at a time); what it printed.
    std::string pass() {
        ctx->hot_reload_event.mutex.lock();
        EXPECT_FALSE(ctx->hot_reload_pending);
        ctx->hot_reload_pending = true;
        ctx->hot_reload_event.mutex.unlock();
        testing::internal::CaptureStdout();
        qri::hot_reload(ctx.get(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ctx->hot_reload_pending);
        return out;
    }

    qri::Technique* technique(std::string_view name) {
        auto it = ctx->techniques.find(name);
        return it == ctx->techniques.end() ? nullptr : it->second;
    }
    qri::Technique_Program& program(std::string_view technique_name, std::string_view configuration, u32 i = 0) {
        qri::Technique* t = technique(technique_name);
        EXPECT_NE(t, nullptr);
        qri::Technique_Configuration* c = t->configurations.lookup(configuration);
        EXPECT_NE(c, nullptr);
        return *qri::technique_configuration_get_program(*c, i);
    }

    // Evaluates until the program is ready (the null backend completes builds in the next frame).
    qri::Program* ready(qri::Technique_Program& tp) {
        for (int i = 0; i < 5; i++) {
            qri::Program_Evaluation e = qri::technique_program_evaluate(ctx.get(), tp);
            if (e.ready) return e.program;
            qri::execute(ctx.get());
        }
        return nullptr;
    }

    std::string tmp;
    qio::Mount* exe_mount = nullptr;
    Shader_Archive_Fs fs_mounts;
    qts::Context tasks;
    std::unique_ptr<qri::Context> ctx;
};

// What a pass reports once the host's "base" is edited: the host's "color" that imports it, then "base",
// then every technique reaching them, the host's "paint" and the archive's own importers of "color"
// (the host's "color" takes their module's place), here in name order.
// A report with its technique lines in name order (a pass reports techniques in no set order).
std::string techniques_sorted(const std::string& report) {
    std::istringstream lines(report);
    std::string line, others;
    std::set<std::string> techniques;
    while (std::getline(lines, line)) {
        if (line.rfind("Technique ", 0) == 0) techniques.insert(line + "\n");
        else others += line + "\n";
    }
    for (const std::string& t : techniques) others += t;
    return others;
}

std::string edited_base_report() {
    std::set<std::string> techniques = qri_test::archive_techniques_importing("color");
    techniques.insert("paint");
    std::string report = "Module \"color\" changed\nModule \"base\" changed\n";
    for (const std::string& t : techniques) report += "Technique \"" + t + "\" changed\n";
    return report;
}

TEST_F(Hot_Reload, HostFilesAreLoadedAndAPassWithoutChangesWritesNothing) {
    ASSERT_NE(technique("paint"), nullptr);
    EXPECT_EQ(technique("paint")->file.name, "exe://render/techniques/paint.glsl");
    // The host's modules "base" and "color" join the archive's (a "color" of the host takes the
    // place of the archive's own).
    std::set<std::string> modules = qri_test::archive_shader_names("modules");
    modules.insert({"base", "color"});
    EXPECT_EQ(ctx->modules.size(), modules.size());
    qri::Technique* before = technique("paint");
    qri::Module* base = ctx->modules.at("base");
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(technique("paint"), before);
    EXPECT_EQ(ctx->modules.at("base"), base);
    std::set<std::string> techniques = qri_test::archive_shader_names("techniques");  // and two of the host
    techniques.insert({"paint", "solo"});
    EXPECT_EQ(ctx->techniques.size(), techniques.size());
}

TEST_F(Hot_Reload, AnEditedModuleRecompilesEveryTechniqueThatReachesIt) {
    qri::Technique_Program& paint = program("paint", "FOR_MAIN");
    qri::Program* old = ready(paint);
    ASSERT_NE(old, nullptr);
    const f32 gain = 2.5f;
    const qri::Uniform& u = old->uniforms[0];
    std::memcpy(old->registers[static_cast<usize>(u.register_)].data, &gain, 4);
    qri::Technique* record = technique("paint");

    write("render/modules/base.glsl", "#pragma QVX name base\nfloat base_value() { return 2.0; }\n");
    // The module that imports it changes with it, and so does the technique importing that one,
    // though its own file is the same.
    EXPECT_EQ(techniques_sorted(pass()), edited_base_report());
    EXPECT_EQ(technique("paint"), record);
    EXPECT_EQ(&program("paint", "FOR_MAIN"), &paint);
    EXPECT_NE(paint.shaders[0].source.find("return 2.0;"), std::string::npos);
    // The built program keeps drawing until its successor is ready, which then takes its values.
    ASSERT_NE(paint.pending_program, nullptr);
    EXPECT_EQ(qri::technique_program_evaluate(ctx.get(), paint).program, old);
    qri::Program* fresh = nullptr;
    for (int i = 0; i < 5 && (!fresh || fresh == old); i++) {
        qri::execute(ctx.get());
        fresh = qri::technique_program_evaluate(ctx.get(), paint).program;
    }
    ASSERT_NE(fresh, old);
    f32 kept = 0;
    std::memcpy(&kept, fresh->registers[static_cast<usize>(fresh->uniforms[0].register_)].data, 4);
    EXPECT_EQ(kept, gain);
    EXPECT_EQ(pass(), "");
}

TEST_F(Hot_Reload, AChangedTechniqueTakesItsNewDefinitions) {
    qri::Technique_Program& paint = program("paint", "FOR_MAIN");
    ASSERT_NE(ready(paint), nullptr);
    std::string edited = paint_technique;
    edited.insert(edited.find("#pragma QVX buffer"), "#pragma QVX uniform uint u_offset\n");
    write("render/techniques/paint.glsl", edited);
    EXPECT_EQ(pass(), "Technique \"paint\" changed\n");
    EXPECT_GE(technique("paint")->uniform_definitions.find("u_offset"), 0);
    EXPECT_EQ(paint.uniforms.size(), 2u);
    EXPECT_NE(paint.pending_program, nullptr);
}

TEST_F(Hot_Reload, ConfigurationsMustStillMatch) {
    qri::Technique* solo = technique("solo");
    ASSERT_NE(solo, nullptr);
    // A configuration more: updated, but the new configuration waits for a restart.
    std::string more = solo_technique;
    more.insert(more.find("#pragma QVX shader"), "#pragma QVX configuration general FOR_EXTRA\n");
    write("render/techniques/solo.glsl", more);
    EXPECT_EQ(pass(), "Technique \"solo\" changed\n");
    EXPECT_EQ(solo->file.hash, qri::file_hash(more));
    EXPECT_EQ(solo->configurations.lookup("FOR_EXTRA"), nullptr);
    EXPECT_EQ(pass(), "");

    // Other specializations: reported, left as it was, and reported again by the next pass.
    std::string other = solo_technique;
    other.replace(other.find("USE_B"), 5, "USE_C");
    write("render/techniques/solo.glsl", other);
    EXPECT_EQ(pass(), "Technique \"solo\" changed\n");
    EXPECT_EQ(solo->file.hash, qri::file_hash(more));
    EXPECT_EQ(solo->configurations.lookup("FOR_STEPS")->specialization_names[1], "USE_B");
    EXPECT_EQ(pass(), "Technique \"solo\" changed\n");
}

TEST_F(Hot_Reload, RemovedAndRestoredFilesAreReported) {
    remove("render/modules/base.glsl");
    EXPECT_EQ(pass(), "Module \"base\" removed\n");
    EXPECT_EQ(ctx->modules.count("base"), 0u);
    write("render/modules/base.glsl", base_module);
    EXPECT_EQ(pass(), "Module \"base\" added\n");  // marking no technique

    // A technique file the preprocessor refuses is dropped from the table, but its record stays valid
    // for those holding its programs.
    qri::Technique_Program& step = program("solo", "FOR_STEPS", 1);
    qri::Technique* solo = technique("solo");
    write("render/techniques/solo.glsl", "#pragma QVX name solo\n#pragma QVX bogus\n");
    {
        qri_test::Log_Capture log;  // the preprocessor's message goes to the log, the report to the output
        EXPECT_EQ(pass(), "Technique \"solo\" removed\n");
        EXPECT_EQ(log.errors().size(), 1u);
    }
    EXPECT_EQ(technique("solo"), nullptr);
    EXPECT_EQ(ctx->retired_techniques, std::vector<qri::Technique*>{solo});
    EXPECT_EQ(step.name, "solo");
    write("render/techniques/solo.glsl", solo_technique);
    EXPECT_EQ(pass(), "Technique \"solo\" added\n");
    ASSERT_NE(technique("solo"), nullptr);
    EXPECT_EQ(technique("solo")->configurations.lookup("FOR_STEPS")->programs.size(), 2u);  // compiled
}

TEST_F(Hot_Reload, AProgramNeverBuiltTakesTheNewTextAndAFailedOneIsBuiltAgain) {
    qri::Technique_Program& first = program("solo", "FOR_STEPS", 0);
    qri::Technique_Program& second = program("solo", "FOR_STEPS", 1);
    second.pending_failed = true;  // its last build failed
    std::string edited = solo_technique;
    edited.replace(edited.find("void main() {}"), 14, "void main() { int edited_value = 1; }");
    write("render/techniques/solo.glsl", edited);
    EXPECT_EQ(pass(), "Technique \"solo\" changed\n");
    for (qri::Technique_Program* tp : {&first, &second}) {
        EXPECT_NE(tp->shaders[0].source.find("edited_value"), std::string::npos);
        EXPECT_EQ(tp->pending_program, nullptr);
        EXPECT_FALSE(tp->pending_failed);
    }
    EXPECT_NE(ready(second), nullptr);
}

TEST_F(Hot_Reload, AQueuedPassRunsOnTheTaskSystemAndShutdownWaitsForIt) {
    ctx->qts_ctx = &tasks;
    ctx->hot_reload_event.ctx = &tasks;
    // Disabled: nothing is queued.
    ctx->hot_reload_enabled = false;
    qri::hot_reload_schedule(ctx.get());
    EXPECT_FALSE(ctx->hot_reload_pending);
    ctx->hot_reload_enabled = true;

    write("render/modules/base.glsl", "#pragma QVX name base\nfloat base_value() { return 3.0; }\n");
    testing::internal::CaptureStdout();
    qri::hot_reload_schedule(ctx.get());
    qri::hot_reload_schedule(ctx.get());  // one pass at a time
    // Shutdown waits until the pass has ended, running queued jobs meanwhile.
    qri::fini(ctx.get());
    const std::string out = testing::internal::GetCapturedStdout();
    ctx.reset();
    EXPECT_EQ(techniques_sorted(out), edited_base_report());
}

// A backend that presents whenever frame execution asks it to.
struct Presenting {
    static bool submit(void* s, qri::Command_Buffer* b) { return qri::null_backend.submit(s, b); }
    static bool present(void*) { return true; }
    static qri::Backend_Resource_Sizes sizes() { return {}; }
    static constexpr qri::Backend table = {nullptr, nullptr, nullptr, submit, present, sizes, nullptr, nullptr, nullptr};
};

TEST(Hot_Reload_Schedule, APresentedFrameThatStartsASecondQueuesThePass) {
    Shader_Archive_Fs fs;
    qts::Context tasks;
    ASSERT_TRUE(qts::init(tasks, 1));
    qri_test::Manual_Clock clock;
    qri::Frame_Clock frame_clock = clock.clock();
    qri::Backend table = Presenting::table;
    table.init = [](void*, const qri::Backend_Options&) { return true; };
    qri::Backend_Options options;
    options.qts_ctx = &tasks;
    auto ctx = std::make_unique<qri::Context>();
    ctx->frame_timer.clock = &frame_clock;
    ASSERT_TRUE(qri_test::start_context(ctx.get(), table, options));
    qri_test::settle(ctx.get());
    auto pending_promise = [&] {
        ctx->mutex.lock();
        qri::Promise p = qri::promise_create_unlocked(ctx.get());
        ctx->mutex.unlock();
        return p;
    };
    // A pass reads every file of the watched folders on a worker; on a loaded machine that can take
    // seconds, so the wait is bounded generously.
    auto wait_idle = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ctx->hot_reload_event.mutex.lock();
            const bool pending = ctx->hot_reload_pending;
            ctx->hot_reload_event.mutex.unlock();
            if (!pending) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the pass did not end";
    };
    wait_idle();
    int passes_seen = 0;
    for (int second = 0; second < 2; second++) {
        clock.ticks += clock.frequency + 1;  // the next frame starts a new second
        qri::Promise p = pending_promise();  // something pending: the frame is presented
        EXPECT_TRUE(qri::execute(ctx.get()));
        if (ctx->hot_reload_pending) passes_seen++;
        p->store(qri::CONSUMED);
        wait_idle();
        // Within the same second nothing more is queued.
        qri::Promise q = pending_promise();
        EXPECT_TRUE(qri::execute(ctx.get()));
        EXPECT_FALSE(ctx->hot_reload_pending);
        q->store(qri::CONSUMED);
    }
    EXPECT_EQ(passes_seen, 2);
    qri::fini(ctx.get());
    qts::fini(tasks);
}

}  // namespace
