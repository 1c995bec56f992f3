// The files a start or the home screen reads without anybody naming them, each of a kind no reader
// expects (a FIFO, a link to a FIFO, a socket, a sparse file of 10 GiB), in each place such a file is
// read from (the settings file, a recent project, a template, a preset): every reader of that place
// comes back without waiting, within a bound of memory, with the defaults or a card that cannot be read,
// and one log line naming the file and why; a project of that kind opened by name is refused at once.
// Then the real program: a FIFO settings file, then a FIFO and 10 GiB files among the home screen's
// projects (screenshots unasked_files_*.png in test_output/app_unasked_files).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "config_fixture.h"
#include "core/context.h"
#include "program_screen.h"
#include "qui/home_screen/meta_cache/meta_cache.h"
#include "qui/thumbnail_fixture.h"
#include "relvyn/app/app.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/config/file.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/allocation_peak.h"
#include "support/odd_files.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
namespace th = qui::thumbnail;
using namespace relvyn;
using test_support::Odd_Kind;

std::mutex log_mutex;
std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Workers log through the logger of the thread that started the task system: this one, from any thread.
void capture(void*, core::Logger_Level, std::string_view text, core::Logger_Options, const std::source_location&) {
    std::lock_guard lock(log_mutex);
    log_lines().emplace_back(text);
}

std::vector<std::string> logged_about(std::string_view name) {
    std::lock_guard lock(log_mutex);
    std::vector<std::string> out;
    for (const std::string& line : log_lines())
        if (line.find(name) != std::string::npos) out.push_back(line);
    return out;
}

using config_test::Process_State;

std::vector<std::string>& dialogs_shown() {
    static std::vector<std::string> shown;
    return shown;
}

// "exe" is a folder mount over the test's app folder (with "templates" and "presets"), as in the program;
// recent projects are host files of its work folder; the thumbnail cache runs on a real task system.
class Unasked_Files : public ::testing::Test {
protected:
    std::string tmp, app, work;
    graph::Registry registry;
    core::Logger saved_logger;
    thumbnail_test::Thumbnail_Services s;
    std::vector<qio::Mount*> made;

    void SetUp() override {
        // Short: a socket's path has room for 107 bytes.
        std::string pattern = (fs::temp_directory_path() / "unasked_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tmp = fs::canonical(pattern).string();
        app = tmp + "/app";
        work = tmp + "/work";
        for (const std::string& d : {app, app + "/templates", app + "/presets", work}) fs::create_directories(d);
        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture, nullptr, core::Debug, {}};
        log_lines().clear();
        dialogs_shown().clear();
        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->sys_mount, nullptr) << "a mount was left behind";
        ctx->sys_mount = mount("sys", &qio::sys_operations, {});
        ctx->exe_mount = mount("exe", &qio::path_operations, qio::Mount_Request::from_string(0, app));
        s.start(false);
        s.ctx.tasks = &s.tasks;
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project_environment().show_dialog = [](std::string_view title, std::string_view, std::string_view, std::string_view) {
            dialogs_shown().emplace_back(title);
        };
    }

    void TearDown() override {
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        th::fini(&s.ctx);
        s.stop();
        qio::Context* ctx = &qio::global_context();
        {
            std::lock_guard guard(ctx->mount_mutex);
            for (auto it = made.rbegin(); it != made.rend(); ++it) qio::unmount_unlocked(ctx, *it);
        }
        ctx->sys_mount = ctx->exe_mount = nullptr;
        core::context().logger = saved_logger;
        std::error_code ec;
        fs::remove_all(tmp, ec);
        core::free_all_temp();
    }

    qio::Mount* mount(std::string_view label, const qio::Mount_Operations* ops, const qio::Mount_Request& r) {
        auto [m, ok] = qio::mount(&qio::global_context(), label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops, r);
        EXPECT_TRUE(ok) << label;
        if (ok) made.push_back(m);
        return m;
    }

    // The home screen's card of a project path: its thumbnail entry ends failed (the placeholder every
    // card that cannot be read shows) and its tags cannot be read.
    void expect_unreadable_card(const std::string& path) {
        th::Thumbnail* t = th::project(&s.ctx, path);
        t->project->event.mutex.lock();
        while (t->project->pending.load()) qts::event_wait(t->project->event);
        t->project->event.mutex.unlock();
        th::update(&s.ctx);
        th::update(&s.ctx);
        EXPECT_TRUE(t->failed) << "the card shows a thumbnail";
        EXPECT_FALSE(t->uploaded);
        EXPECT_FALSE(qui::home_screen::meta_cache::read_project_tags(&qio::global_context(), path).second);
        th::clear(&s.ctx);
    }
};

TEST_F(Unasked_Files, EachOddKindInEachPlaceIsSkippedWithoutWaitingWithinBoundedMemory) {
    // The settings text a start without any settings file gives: what an unreadable one must give too.
    std::string defaults;
    {
        Process_State none;
        load_config(none.targets());
        defaults = config_text(none.targets());
    }
    enum class Place { Settings, Recent_Project, Template, Preset };
    const struct {
        Place place;
        const char* name;
    } places[] = {{Place::Settings, "settings"}, {Place::Recent_Project, "recent project"},
                  {Place::Template, "template"}, {Place::Preset, "preset"}};

    for (const Odd_Kind kind : test_support::ODD_KINDS) {
        const bool huge = kind == Odd_Kind::Sparse_10_GiB;
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(test_support::odd_kind_name(kind)) + " as the " + place.name);
            log_lines().clear();
            dialogs_shown().clear();
            std::string host, path;
            switch (place.place) {
            case Place::Settings: host = app + "/config.ini", path = std::string(CONFIG_FILE_PATH); break;
            case Place::Recent_Project: host = path = work + "/recent.relvyn"; break;
            case Place::Template: host = app + "/templates/start.relvyn", path = "exe://templates/start.relvyn"; break;
            case Place::Preset: host = app + "/presets/ridge.relvyn", path = "exe://presets/ridge.relvyn"; break;
            }
            std::string fifo;
            ASSERT_TRUE(test_support::make_odd_file(kind, host, &fifo)) << std::strerror(errno);

            test_support::Fifo_Release release({fifo}, 30);
            u64 peak = 0;
            {
                test_support::Allocation_Peak measure;
                if (place.place == Place::Settings) {
                    struct stat before {};
                    ASSERT_EQ(lstat(host.c_str(), &before), 0);
                    Process_State state;
                    load_config(state.targets());
                    EXPECT_EQ(config_text(state.targets()), defaults);
                    // The shutdown's save leaves what the start did not read as it was (a link, and the
                    // FIFO it leads to, too).
                    save_config(state.targets());
                    struct stat after {};
                    ASSERT_EQ(lstat(host.c_str(), &after), 0);
                    EXPECT_EQ(after.st_ino, before.st_ino);
                    EXPECT_EQ(after.st_mode, before.st_mode);
                    EXPECT_EQ(after.st_size, before.st_size);
                    if (kind == Odd_Kind::Link_To_Fifo) {
                        ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
                        EXPECT_TRUE(S_ISFIFO(after.st_mode));
                    }
                } else {
                    expect_unreadable_card(path);
                    // Opened by name (a click on the card, the command line, Open): refused with the reason.
                    const Project_Load_Result loaded = load_project(path);
                    EXPECT_FALSE(loaded.ok);
                    EXPECT_EQ(loaded.error, huge ? "larger than 256 MiB" : "not a regular file");
                    if (place.place == Place::Template) {
                        // The template the settings name: the built-in default project instead, and the popup.
                        project_environment().template_project = path;
                        new_default_project(true);
                        ASSERT_NE(current_project(), nullptr);
                        EXPECT_EQ(current_project()->graph->nodes.size(), 5u);
                        EXPECT_EQ(dialogs_shown(), std::vector<std::string>{"Template Project"});
                        project_environment().template_project.clear();
                    }
                }
                peak = measure.peak();
            }
            EXPECT_FALSE(release.stop()) << "a reader waited on the FIFO";
            EXPECT_LT(peak, u64(64) << 20) << "bytes held at once";

            // One line for each reader that met the file, naming it and why. A sparse project's head is
            // read (it holds no project): its card is unreadable as any damaged file's, without a line.
            const std::string reason = huge ? "larger than" : "not a regular file";
            std::vector<std::string> expected;
            switch (place.place) {
            case Place::Settings: {
                const std::string settings_reason = huge ? qio::too_large_reason(MAX_CONFIG_FILE_SIZE) : reason;
                expected = {"Skipped the config file exe://config.ini: " + settings_reason +
                            "; every setting keeps its default"};
                std::vector<std::string> left;
                for (const std::string& line : logged_about(path))
                    if (line.starts_with("Left")) left.push_back(line);
                EXPECT_EQ(left, std::vector<std::string>{"Left the config file exe://config.ini as it was: the start "
                                                         "did not read it (" + settings_reason +
                                                         "); the settings of this run are not saved"});
                break;
            }
            case Place::Template:
                if (!huge) expected.push_back("Skipped the thumbnail of " + path + ": " + reason);
                expected.push_back("Skipped the template project " + path + ": " +
                                   (huge ? "larger than 256 MiB" : reason));
                break;
            default:
                if (!huge) expected.push_back("Skipped the thumbnail of " + path + ": " + reason);
            }
            std::vector<std::string> skipped;
            for (const std::string& line : logged_about(path))
                if (line.starts_with("Skipped")) skipped.push_back(line);
            EXPECT_EQ(skipped, expected);

            if (current_project()) delete_project(current_project());
            current_project() = nullptr;
            fs::remove(host);
            if (!fifo.empty() && fifo != host) fs::remove(fifo);
        }
    }
}

// ---- The real program --------------------------------------------------------------------------------

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/app_unasked_files");

// The most memory the process has held (kB of VmHWM), or -1 once it is gone.
long peak_resident_kb(pid_t pid) {
    const std::string status = test_support::read_whole_file("/proc/" + std::to_string(pid) + "/status");
    const usize at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// A running program's end by SIGHUP, waited for within 20 s while its memory is watched: the exit code
// (-1 when it did not end in time and was killed).
int hang_up(test_support::Running_Program& program, long* peak_kb) {
    program.signal(SIGHUP);
    const bool ended = program_screen::wait_for(
        [&] {
            *peak_kb = std::max(*peak_kb, peak_resident_kb(program.pid()));
            return program.ended();
        },
        20);
    if (!ended) program.signal(SIGKILL);
    const test_support::Program_Result& r = program.wait();
    return ended ? r.exit_code : -1;
}

class Program_Unasked_Files : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    test_support::Program_Sandbox box{RELVYN_PROGRAM};

    void SetUp() override {
        ASSERT_TRUE(display.ready()) << display.failure();
        ASSERT_TRUE(box.ready());
        box.set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
    }
    void TearDown() override {
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A small project with a flipbook thumbnail of one bright colour.
    void write_project(const std::string& path) {
        Project* p = new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        std::vector<u8> rgb(64 * 32 * 3, 230);
        std::vector<u8> jpg;
        stbi_write_jpg_to_func([](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<u8>*>(ctx);
            out->insert(out->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
        }, &jpg, 64, 32, 3, rgb.data(), 90);
        p->thumbnail = th::thumbnail_from_jpg(jpg);
        ASSERT_NE(p->thumbnail, nullptr);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        delete_project(p);
    }

    program_screen::Picture shot(unsigned long window, const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? program_screen::read_png(path) : program_screen::Picture{};
    }
};

// A FIFO settings file: the window is drawn with the default settings; a hang-up ends the run with 129,
// and the shutdown's save left the FIFO as it was. Then, with real settings, recent
// projects that are a FIFO and a 10 GiB sparse file and a 10 GiB template beside a readable one: the home
// screen shows them as cards that cannot be read (the placeholder) while the readable template shows its
// thumbnail, the log names the FIFO, the memory stays that of a start, and a hang-up ends the run.
TEST_F(Program_Unasked_Files, AFifoSettingsFileAndFifoAndHugeProjectsNeitherHoldUpNorSwampARun) {
    const std::string config = box.app_dir + "/config.ini";
    ASSERT_TRUE(test_support::make_odd_file(Odd_Kind::Fifo, config));
    long peak_kb = 0;
    {
        std::unique_ptr<test_support::Running_Program> program = box.start({}, 300);
        const unsigned long window = test_support::wait_for_program_window(display, *program, 240);
        ASSERT_NE(window, 0u) << "the window never appeared: " << program->stop().err;
        test_support::Frame_Pointer pointer(display, window, program->end_fd());
        // The home page's "New Project" button in the accent colour: the interface is drawn.
        const qui::Color accent = qui::default_style().color(qui::Color_Id::Accent);
        program_screen::Picture pic;
        EXPECT_TRUE(pointer.until(
            [&] {
                pic = shot(window, "unasked_files_fifo_settings");
                if (!pic.ok()) return false;
                for (int y = pic.height / 2; y < pic.height; ++y)
                    if (program_screen::near_colour(pic.at(60, y), accent, 3)) return true;
                return false;
            },
            120))
            << "the home page was not drawn";
        EXPECT_EQ(hang_up(*program, &peak_kb), relvyn::HANGUP_EXIT_CODE) << program->wait().err;
        const std::string logs = test_support::sandbox_logs(box);
        EXPECT_NE(logs.find("] Skipped the config file exe://config.ini: not a regular file; every setting keeps its default\n"),
                  std::string::npos)
            << logs;
        EXPECT_NE(logs.find("] Left the config file exe://config.ini as it was: the start did not read it (not a "
                            "regular file); the settings of this run are not saved\n"),
                  std::string::npos)
            << logs;
        struct stat st {};
        ASSERT_EQ(lstat(config.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        fs::remove(config);
    }

    const std::string fifo = box.work_dir + "/pipe.relvyn", huge = box.work_dir + "/huge.relvyn";
    ASSERT_TRUE(test_support::make_odd_file(Odd_Kind::Fifo, fifo));
    ASSERT_TRUE(test_support::make_odd_file(Odd_Kind::Sparse_10_GiB, huge));
    fs::create_directories(box.app_dir + "/templates");
    ASSERT_TRUE(test_support::make_odd_file(Odd_Kind::Sparse_10_GiB, box.app_dir + "/templates/huge_template.relvyn"));
    write_project(box.app_dir + "/templates/canyon.relvyn");
    // The newest recent project comes first: the FIFO, then the huge file, one row of two cards.
    std::ofstream(config) << "[General]\nversion = " << version_string() << "\n"
                          << "[Recent Projects]\nproject0 = " << huge << "\nproject1 = " << fifo << "\n";
    std::unique_ptr<test_support::Running_Program> program = box.start({}, 300);
    const unsigned long window = test_support::wait_for_program_window(display, *program, 240);
    ASSERT_NE(window, 0u) << "the window never appeared: " << program->stop().err;
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    const qui::Style style = qui::default_style();
    // The placeholder: the half-transparent Background4 over the page's Background2.
    const qui::Color page = style.color(qui::Color_Id::Background2), fill = style.color(qui::Color_Id::Background4);
    auto over = [&](u8 under, u8 top) { return u8((top * fill.a + under * (255 - fill.a) + 127) / 255); };
    const qui::Color placeholder{over(page.r, fill.r), over(page.g, fill.g), over(page.b, fill.b), 255};
    // The Home tab's grid (as the home screen's own run measures it): the panel's content 305 pixels from
    // the left below the 38-pixel menu bar; the recent row 40 below the content's top, the templates' row
    // after it and its header. A point 30 pixels into a card's thumbnail.
    const int content_top = 38 + 24, panel_x = 305;
    program_screen::Picture pic;
    auto card_point = [&](int column, int row_top) {
        const int content_w = pic.width - panel_x - 17 - 24;
        const int columns = std::max(1, std::min(content_w / 340, 16));
        const int cell_w = (content_w - (columns - 1) * 40) / columns;
        return std::array<int, 2>{panel_x + column * (cell_w + 40) + 30, row_top + 30};
    };
    const int recent_top = content_top + 40, template_top = content_top + 40 + 254 + 40 + 10 + 40;
    auto bright = [&](std::array<int, 2> p) {
        const auto c = pic.at(p[0], p[1]);
        return c[0] + c[1] + c[2] > 500;
    };
    auto is_placeholder = [&](std::array<int, 2> p) { return program_screen::near_colour(pic.at(p[0], p[1]), placeholder, 3); };
    const std::string fifo_line = "] Skipped the thumbnail of " + fifo + ": not a regular file\n";
    // Once the readable template shows its thumbnail and the FIFO's line is there, every card has been read.
    const bool settled = pointer.until(
        [&] {
            pic = shot(window, "unasked_files_home");
            peak_kb = std::max(peak_kb, peak_resident_kb(program->pid()));
            return pic.ok() && (bright(card_point(0, template_top)) || bright(card_point(1, template_top))) &&
                   test_support::sandbox_logs(box).find(fifo_line) != std::string::npos;
        },
        180);
    EXPECT_TRUE(settled) << "the readable template's thumbnail or the FIFO's log line never came";
    // The two recent cards and the huge template's card show the placeholder.
    EXPECT_TRUE(is_placeholder(card_point(0, recent_top)));
    EXPECT_TRUE(is_placeholder(card_point(1, recent_top)));
    EXPECT_NE(bright(card_point(0, template_top)), bright(card_point(1, template_top)));
    EXPECT_TRUE(is_placeholder(card_point(bright(card_point(0, template_top)) ? 1 : 0, template_top)));
    long end_peak_kb = peak_kb;
    EXPECT_EQ(hang_up(*program, &end_peak_kb), relvyn::HANGUP_EXIT_CODE) << program->wait().err;
    // A 10 GiB file read into memory shows as gigabytes more than the run holds otherwise (a start of this
    // build takes 1.6-3 GB, the sanitizers' memory included).
    EXPECT_LT(end_peak_kb, 5l << 20) << "kB resident at the most";
    std::printf("Resident at the most: %ld MB\n", end_peak_kb >> 10);
    EXPECT_EQ(test_support::sandbox_logs(box).find("Skipped the thumbnail of " + huge), std::string::npos);
}

}  // namespace
