#pragma once
// Shared by the project shell's tests: the program's file-system context with the mounts "sys", "mem"
// and "exe" (over a test folder), the node registry, the posix process provider with a stand-in
// `zenity` first on the search path as the only working file-dialog provider, captured log lines, and
// the application globals the shell uses (settings, dialog state, pending action) reset around each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "qio/dialog_tool_fixture.h"
#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"

namespace shell_test {

namespace fs = std::filesystem;
using namespace relvyn;

struct Log_Line {
    core::Logger_Level level;
    std::string text;
};

inline std::vector<Log_Line>& logged() {
    static std::vector<Log_Line> lines;
    return lines;
}

// A test folder with "app" (the program's folder) and "maps" in it, the log lines captured into
// `logged()`, and the mounts "sys", "mem" and "exe" (over "app") on the program's file-system context,
// as the start-up would make them; every mount made here is unmounted again.
class Shell_Mounts : public ::testing::Test {
protected:
    std::string tmp, exe, maps;
    std::vector<qio::Mount*> made;
    core::Logger saved_logger;

    static void capture(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                        const std::source_location&) {
        logged().push_back({level, std::string(text)});
    }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "relvyn_shell_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tmp = fs::canonical(pattern).string();
        exe = tmp + "/app";
        maps = tmp + "/maps";
        fs::create_directories(exe);
        fs::create_directories(maps);

        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture, nullptr, core::Debug, {}};

        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->sys_mount, nullptr) << "a mount was left behind";
        ctx->sys_mount = mount("sys", &qio::sys_operations, {});
        ctx->mem_mount = mount("mem", &qio::mem_operations, {});
        ctx->exe_mount = mount("exe", &qio::path_operations,
                               qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, exe));
        logged().clear();
    }

    void TearDown() override {
        qio::Context* ctx = &qio::global_context();
        {
            std::lock_guard guard(ctx->mount_mutex);
            for (auto it = made.rbegin(); it != made.rend(); ++it) qio::unmount_unlocked(ctx, *it);
        }
        ctx->sys_mount = ctx->mem_mount = ctx->exe_mount = nullptr;
        core::context().logger = saved_logger;
        std::error_code ec;
        fs::remove_all(tmp, ec);
        core::free_all_temp();
    }

    qio::Mount* mount(std::string_view label, const qio::Mount_Operations* ops, const qio::Mount_Request& request) {
        auto [m, ok] = qio::mount(&qio::global_context(), label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops,
                                  request);
        EXPECT_TRUE(ok) << label;
        if (ok) made.push_back(m);
        return m;
    }
};

class Shell_Fixture : public Shell_Mounts {
protected:
    graph::Registry registry;
    qio_test::Fake_Tools tools;

    void SetUp() override {
        Shell_Mounts::SetUp();
        if (HasFatalFailure()) return;
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;

        qio::Context* ctx = &qio::global_context();
        ctx->platform_paths[usize(qio::Platform_Path::EXE)] = exe;

        ctx->process_provider = &qio::posix_process_provider;
        tools.install(tmp + "/tools");
        tools.add("zenity", 0);
        qio::register_dialog_unlocked(ctx, qio::zenity_dialog_provider);
        qio::register_dialog_unlocked(ctx, qio::null_dialog_provider);
        ctx->dialog_provider = 0;

        reset_application();
    }

    void TearDown() override {
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        reset_application();
        shell_ui_override() = nullptr;
        project_environment() = Project_Environment{};
        qio::Context* ctx = &qio::global_context();
        qio::fini_dialog_providers(ctx);
        ctx->dialog_provider = 0;
        tools.uninstall();
        ctx->platform_paths[usize(qio::Platform_Path::EXE)].clear();
        graph::registry_fini(&registry);
        Shell_Mounts::TearDown();
    }

    static void reset_application() {
        App& app = application();
        app.settings = Application_Settings();
        app.dialog = Dialog_State();
        app.pending_action = nullptr;
        app.pending_open_path.clear();
        app.pending_open_untitled = false;
        app.pending_save_path.clear();
        app.pending_save_then = nullptr;
        app.held_save_as = {};
        app.saved_recovery_autosave_interval = 0;
        // Locks this run's claim took go, the files stay for the test to look at.
        release_recovery_files(app, false);
        app.recovery_offer_open = false;
        app.keep_recovery_file = false;
        app.ended_by_signal = 0;
        app.show_home_screen = false;
        app.window_to_open.clear();
        app.cheat_effect_enabled = app.input_feedback_enabled = app.software_cursor_enabled = false;
    }

    // The stand-in dialog chooses `path` (empty: the dialog is cancelled).
    void dialog_answers(const std::string& path) {
        if (path.empty()) tools.answer("zenity", 1, "");
        else tools.answer("zenity", 0, path + "\n");
    }
    std::vector<std::vector<std::string>> dialog_calls() const { return tools.calls("zenity"); }

    // A graph with `nodes` Noise nodes.
    Project* make_project(int nodes = 1) {
        Project* p = new_project_with_graph();
        for (int i = 0; i < nodes; ++i) add_node(p->graph, "Node_Heightmap_Noise");
        return p;
    }
    // Makes `p` the current project, deleting the one before.
    Project* make_current(Project* p) {
        if (current_project()) delete_project(current_project());
        current_project() = p;
        return p;
    }
    graph::Node* add_node(graph::Graph_Context* g, std::string_view type) {
        auto it = registry.node_string_type_map.find(std::string(type));
        EXPECT_NE(it, registry.node_string_type_map.end()) << type;
        if (it == registry.node_string_type_map.end()) return nullptr;
        graph::Node* n = graph::new_node(&registry, it->second);
        graph::add_node_without_selecting(g, n);
        return n;
    }
    // An edit as the frame records it: a node added, then the snapshot once input has rested.
    void edit(Project* p) {
        add_node(p->graph, "Node_Heightmap_Noise");
        const f64 t = p->last_commit_time + 1.0;
        handle_project_undo_redo(p, t, t + 0.1, false, false);
    }

    // Writes a project with `nodes` nodes to `path` and returns its bytes.
    std::string write_project(const std::string& path, int nodes) {
        Project* p = make_project(nodes);
        EXPECT_TRUE(dump_project(p, path));
        delete_project(p);
        return read(path);
    }

    static std::string read(const std::string& host_path) {
        std::ifstream in(host_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& host_path, std::string_view bytes) {
        std::ofstream(host_path, std::ios::binary) << bytes;
    }

    // The saved project's graph node count and read-only setting; -1 nodes when it does not load.
    struct Loaded {
        i64 nodes = -1;
        bool read_only = false;
    };
    static Loaded load(const std::string& path) {
        Project_Load_Result r = load_project(path);
        if (!r.ok) return {};
        Loaded out{i64(r.project->graph->nodes.size()), r.project->settings.read_only};
        delete_project(r.project);
        return out;
    }

    static bool logged_starting_with(std::string_view start) {
        for (const Log_Line& l : logged()) {
            if (l.text.starts_with(start)) return true;
        }
        return false;
    }
    static bool was_logged(std::string_view line) {
        for (const Log_Line& l : logged()) {
            if (l.text == line) return true;
        }
        return false;
    }
};

}  // namespace shell_test
