// The viewport image-sequence export without a GPU: file names and the window's texts as tables; the
// per-frame state machine in the headless harness with the frame writer replaced (defaults, Start and
// Stop, the wait with lateness carried over, the hidden time, the end, retries and failed writes, each
// file's time on its frame); and `export_viewport_to_png` on a render context whose backend fills,
// withholds or fails the download.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "curve/curve.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qri/backend.h"
#include "qri/command.h"
#include "qri/pool.h"
#include "qri/texture.h"
#include "qri/qri_fixtures.h"
#include "qts/qts.h"
#include "qui/draw.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/viewport/viewport_export.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

TEST(Viewport_Export_Names, RunsOfHashesBecomeTheFrameNumber) {
    struct Case {
        std::string_view pattern;
        i64 frame;
        std::string_view name;
    };
    const Case cases[] = {
        {"out_####.png", 1, "out_0001.png"},   {"out_####.png", 7, "out_0007.png"},
        {"out_####.png", 12345, "out_12345.png"}, {"######", 3, "000033"},
        {"a_#_b_##", 1, "a_1_b_01"},            {"frame.png", 9, "frame.png"},
        {"#####", 42, "00042"},                 {"dir/#/x_###.png", 5, "dir/5/x_005.png"},
        {"#########", 1, "000010001"},          {"", 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(viewport_export_file_name(c.pattern, c.frame), c.name) << c.pattern << " " << c.frame;
}

TEST(Viewport_Export_Texts, StatusAndTimeRemaining) {
    struct Case {
        bool exporting;
        i64 frame, end_frame;
        f64 step, wait;
        std::string_view error;
        std::string_view status, time;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {false, 1, 100, 3, 3, "", "---", "---"},
        {false, 1, 100, 3, 3, "Failed: disk full", "Failed: disk full", "---"},
        {true, 1, 100, 3, 3, "", "Exporting frame 1 of 100 (1%)...", "5 minutes"},
        {true, 1, 0, 3, 3, "", "Exporting frame 1...", "Unknown"},
        {true, 50, 100, 3, 1.5, "", "Exporting frame 50 of 100 (50%)...", "2 minutes 31 seconds"},
        {true, 5, -1, 1, 0.5, "", "Exporting frame 5 of -1 (-500%)...", "5 seconds"},  // |-6 + 0.5|
        {true, 1, 3, 0, -0.75, "", "Exporting frame 1 of 3 (33%)...", "0 seconds"},
        {true, 1, 100, nan, 3, "", "Exporting frame 1 of 100 (1%)...", "Unknown"},
        // Beyond the 64-bit range of seconds: saturated, not undefined.
        {true, 1, std::numeric_limits<i64>::min(), 1e10, 0, "", "Exporting frame 1 of -9223372036854775808 (0%)...",
         "106751991167300 days 15 hours"},
        {true, 1, std::numeric_limits<i64>::max(), 1, 0, "", "Exporting frame 1 of 9223372036854775807 (0%)...",
         "106751991167300 days 15 hours"},
    };
    for (const Case& c : cases) {
        Viewport_Export_State s;
        s.exporting = c.exporting;
        s.frame = c.frame;
        s.end_frame = c.end_frame;
        s.step_time = c.step;
        s.time_until_capture = c.wait;
        s.error = std::string(c.error);
        EXPECT_EQ(viewport_export_status_text(s), c.status);
        EXPECT_EQ(viewport_export_time_text(s), c.time) << c.frame << " " << c.end_frame << " " << c.step;
    }
}

TEST(Viewport_Export_Texts, IntegerExpressions) {
    struct Case {
        std::string_view text;
        bool ok;
        i64 value;
    };
    const Case cases[] = {
        {"12", true, 12},          {"2*60", true, 120},      {"7.9", true, 7},   {"-7.9", true, -7},
        {"1e30", true, std::numeric_limits<i64>::max()}, {"-1e30", true, std::numeric_limits<i64>::min()},
        {"1/0", false, 0},         {"abc(", false, 0},
    };
    for (const Case& c : cases) {
        const qui::Integer_Parse_Result r = parse_integer_expression(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(i64(r.value), c.value) << c.text;
        }
    }
}

// ---- The state machine --------------------------------------------------------------------------------------

struct Written {
    std::string name;
    f64 time;
};

class Viewport_Export_Tick : public ::testing::Test {
protected:
    static inline std::vector<Written> written;
    static inline Viewport_Export_Result answer = Viewport_Export_Result::Written;
    Ui_Harness ui{{800, 600}};
    Project project;
    Project* saved_project = nullptr;
    Viewport_Export_Proc saved_proc = nullptr;

    void SetUp() override {
        viewport_export_state() = Viewport_Export_State{};
        written.clear();
        answer = Viewport_Export_Result::Written;
        saved_proc = viewport_export_proc();
        viewport_export_proc() = [](std::string_view name) {
            written.push_back({std::string(name), current_project() ? current_project()->time : -1});
            return Viewport_Export_Outcome{answer, answer == Viewport_Export_Result::Failed ? "disk full" : ""};
        };
        saved_project = current_project();
        current_project() = &project;
        application().keep_awake = false;
    }
    void TearDown() override {
        viewport_export_proc() = saved_proc;
        current_project() = saved_project;
        viewport_export_state() = Viewport_Export_State{};
        application().keep_awake = false;
        core::free_all_temp();
    }

    Viewport_Export_State& state() { return viewport_export_state(); }

    // One UI frame; `toggle` performs the command first.
    void frame(bool toggle = false) {
        application().keep_awake = false;
        ui.raw_frame([&](qui::Context& c) {
            if (toggle) qui::perform_shortcut(c, TOGGLE_VIEWPORT_EXPORT);
            ui_temporary_viewport_export(c);
        });
    }

    u64 button_id(std::string_view label) {
        qui::Context& c = ui.ctx();
        const u64 window = qui::push_id(c, VIEWPORT_EXPORT_WINDOW);
        qui::push_id_raw(c, window);
        const u64 id = qui::get_id(c, label);
        qui::pop_id(c);
        qui::pop_id(c);
        return id;
    }

    // Clicks the Start/Stop button: the pointer moves over the window's lower part until the button
    // reports the hover. The clock does not move meanwhile, so no time passes for the export.
    void click(std::string_view label) {
        const u64 id = button_id(label);
        qui::Window* w = qui::get_window(ui.ctx(), VIEWPORT_EXPORT_WINDOW);
        ASSERT_GT(w->rect.h, 0);
        bool found = false;
        for (i32 y = w->rect.y + w->rect.h - 2; y > w->rect.y && !found; y -= 3) {
            for (i32 x = w->rect.x + w->rect.w / 2; x < w->rect.x + w->rect.w && !found; x += 10) {
                ui.move(x, y);
                frame();
                frame();
                found = ui.ctx().hover_id == id;
            }
        }
        ASSERT_TRUE(found) << label << " " << w->rect.x << "," << w->rect.y << "," << w->rect.w << "," << w->rect.h << " last hover " << ui.ctx().hover_id << " want " << id;
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

TEST_F(Viewport_Export_Tick, HiddenUntilToggledAndDefaultsOnce) {
    frame();
    EXPECT_FALSE(state().visible);
    EXPECT_TRUE(state().path.empty());
    EXPECT_EQ(qui::get_window(ui.ctx(), VIEWPORT_EXPORT_WINDOW)->rect.w, 0);

    frame(true);
    EXPECT_TRUE(state().visible);
    EXPECT_EQ(state().path, "out_####.png");
    EXPECT_EQ(state().step_time, 3.0);
    EXPECT_EQ(state().end_frame, 0);
    frame();
    EXPECT_GT(qui::get_window(ui.ctx(), VIEWPORT_EXPORT_WINDOW)->rect.w, 0);

    // The user's values stay across a hide and a show.
    state().path = "shots/#.png";
    state().step_time = 0.5;
    state().end_frame = 12;
    frame(true);
    EXPECT_FALSE(state().visible);
    frame(true);
    EXPECT_TRUE(state().visible);
    EXPECT_EQ(state().path, "shots/#.png");
    EXPECT_EQ(state().step_time, 0.5);
    EXPECT_EQ(state().end_frame, 12);
    EXPECT_TRUE(written.empty());
}

// Length 3 with Step Time 0: one frame per UI frame, each 1/60 s later, then the export ends by itself.
TEST_F(Viewport_Export_Tick, LengthThreeWithoutWait) {
    frame(true);
    frame();
    state().step_time = 0;
    state().end_frame = 3;
    project.time = 1.0;
    click("Start");
    // The tick runs before the button: the next three UI frames write, the fourth nothing.
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(written.size(), 3u);
    const f64 step = 1.0 / 60.0;
    for (usize i = 0; i < 3; ++i) {
        EXPECT_EQ(written[i].name, viewport_export_file_name("out_####.png", i64(i) + 1));
        EXPECT_DOUBLE_EQ(written[i].time, 1.0 + f64(i + 1) * step);
    }
    EXPECT_FALSE(state().exporting);
    EXPECT_EQ(viewport_export_status_text(state()), "---");
    EXPECT_EQ(viewport_export_time_text(state()), "---");
    EXPECT_EQ(state().frame, 1);
    EXPECT_DOUBLE_EQ(project.time, 1.0 + 3 * step);
    // The button reads "Start" again.
    click("Start");
    EXPECT_TRUE(state().exporting);
}

// The sequence's clock: 13 frames from frame 174 over a Constant key at frame 180 (90, then 270). File n
// shows the time the previous write left (file 1 the time at Start): frame 173 + n at its own time, so
// the key turns at file 7. From a time between two frames the files go on from the frame shown then.
TEST_F(Viewport_Export_Tick, FramesLandOnTheirOwnTimes) {
    curve::Key_List keys;
    curve::add_key_to_array(&keys, true, 150 / 60.0, 90);
    curve::add_key_to_array(&keys, true, 180 / 60.0, 270);
    frame(true);
    frame();
    state().step_time = 0;
    state().end_frame = 13;
    project.time = 174 / 60.0;
    click("Start");
    for (int i = 0; i < 14; ++i) frame();
    ASSERT_EQ(written.size(), 13u);
    for (usize n = 1; n <= 13; ++n) {
        const f64 shown = n == 1 ? 174 / 60.0 : written[n - 2].time;
        EXPECT_EQ(shown, f64(173 + n) / 60) << "file " << n;
        EXPECT_EQ(curve::get_lane_value_at_time(keys, curve::Key_Loop_Mode::None, shown, 0), n >= 7 ? 270 : 90)
            << "file " << n;
    }
    curve::clear_keys_array(&keys);

    written.clear();
    state().end_frame = 2;
    project.time = 1.2345;  // shown as frame 74
    click("Start");
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].time, 75 / 60.0);
    EXPECT_EQ(written[1].time, 76 / 60.0);
}

// The wall-clock wait: lateness is carried into the next wait, the hidden time counts once shown again,
// at most one frame per UI frame, and every tick of a running export keeps the program awake.
TEST_F(Viewport_Export_Tick, WaitCarriesLatenessAndHiddenTime) {
    frame(true);
    frame();
    state().end_frame = 100;
    click("Start");
    frame();  // the first tick takes the clock
    EXPECT_TRUE(state().exporting);
    EXPECT_EQ(viewport_export_status_text(state()), "Exporting frame 1 of 100 (1%)...");
    EXPECT_EQ(viewport_export_time_text(state()), "5 minutes");
    EXPECT_TRUE(application().keep_awake);
    EXPECT_TRUE(written.empty());

    ui.advance(2.5);
    frame();
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(application().keep_awake);
    ui.advance(1.0);  // 0.5 s late
    frame();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(state().time_until_capture, 2.5);
    ui.advance(2.5);  // the carried lateness makes this the moment of the second frame
    frame();
    EXPECT_EQ(written.size(), 2u);

    // Hidden: nothing counts and nothing is written; the export keeps running.
    frame(true);
    EXPECT_FALSE(application().keep_awake);
    ui.advance(10);
    frame();
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(state().exporting);
    // Shown again: the 10 hidden seconds count, one frame now and, still late, one in the next UI frame.
    frame(true);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(state().time_until_capture, -4.0);
    frame();
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(written.back().name, "out_0004.png");
}

TEST_F(Viewport_Export_Tick, StopAndStartBeginAgainAtFrameOne) {
    frame(true);
    frame();
    state().step_time = 0;
    click("Start");
    frame();
    frame();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(viewport_export_status_text(state()).rfind("Exporting frame ", 0), 0u);
    EXPECT_EQ(viewport_export_time_text(state()), "Unknown");
    const usize before = written.size();
    click("Stop");
    EXPECT_FALSE(state().exporting);
    EXPECT_EQ(state().frame, 1);
    EXPECT_EQ(state().last_time, 0);
    EXPECT_EQ(state().time_until_capture, 0);
    EXPECT_GT(written.size(), before);  // the frames while the pointer looked for the button
    frame();
    const usize after_stop = written.size();
    click("Start");
    frame();
    ASSERT_GT(written.size(), after_stop);
    EXPECT_EQ(written[after_stop].name, "out_0001.png");
}

// A writer without a free transfer leaves the frame for the next tick at the same time; a failed write
// stops the export and the status says so until the next Start.
TEST_F(Viewport_Export_Tick, RetryAndFailedWrite) {
    frame(true);
    frame();
    state().step_time = 0;
    state().end_frame = 5;
    answer = Viewport_Export_Result::Not_Ready;
    click("Start");
    frame();
    frame();
    ASSERT_GE(written.size(), 2u);
    for (const Written& w : written) {
        EXPECT_EQ(w.name, "out_0001.png");
        EXPECT_DOUBLE_EQ(w.time, 1.0 / 60.0);
    }
    EXPECT_EQ(project.time, 0.0);
    EXPECT_EQ(state().frame, 1);
    EXPECT_TRUE(state().exporting);

    answer = Viewport_Export_Result::Failed;
    frame();
    EXPECT_FALSE(state().exporting);
    EXPECT_EQ(viewport_export_status_text(state()), "Failed: disk full");
    const usize n = written.size();
    frame();
    EXPECT_EQ(written.size(), n);

    answer = Viewport_Export_Result::Written;
    click("Start");
    EXPECT_TRUE(state().exporting);
    EXPECT_EQ(viewport_export_status_text(state()).rfind("Exporting frame", 0), 0u);
}

// Why a run stopped names its file, which can be far wider than the window's column: the status shows it
// whole, over lines inside the window, and the window grows to hold them.
TEST_F(Viewport_Export_Tick, AStopNamingALongFileIsShownWhole) {
    frame(true);
    frame();
    const qui::Rect before = qui::get_window(ui.ctx(), VIEWPORT_EXPORT_WINDOW)->rect;
    ASSERT_GT(before.h, 0);
    const std::string status = "Failed: could not write shots/" + std::string(250, 'n') + "_0001.png (MALFORMED)";
    state().error = status;
    ASSERT_EQ(viewport_export_status_text(state()), status);
    const qui::Color text = ui.ctx().style.color(qui::Color_Id::Text);
    const auto letters = [&] {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.w > 0 &&
                p.color == qui::renderer::Color{text.r, text.g, text.b, text.a})
                out.push_back(p);
        return out;
    };
    ui.frame([&](qui::Context& c) { qui::draw_text(c, {0, 20}, status, text, qui::Font_Id::Font); });
    const auto whole = letters();
    for (int i = 0; i < 3; ++i) frame();
    const qui::Rect r = qui::get_window(ui.ctx(), VIEWPORT_EXPORT_WINDOW)->rect;
    const auto shown = letters();
    // The whole status is a run of the frame's letters, every one of them inside the window.
    usize at = 0;
    for (; at + whole.size() <= shown.size(); ++at) {
        bool same = true;
        for (usize i = 0; i < whole.size() && same; ++i)
            same = shown[at + i].uv0_x == whole[i].uv0_x && shown[at + i].uv0_y == whole[i].uv0_y;
        if (same) break;
    }
    ASSERT_LE(at + whole.size(), shown.size()) << "the status is cut";
    f32 top = 1e9f, bottom = 0;
    for (usize i = at; i < at + whole.size(); ++i) {
        const auto& g = shown[i];
        EXPECT_TRUE(g.x >= f32(r.x) && g.x + g.w <= f32(r.x + r.w) && g.y >= f32(r.y) && g.y + g.h <= f32(r.y + r.h))
            << "a letter at " << g.x << ", " << g.y << " is outside the window";
        top = std::min(top, g.y);
        bottom = std::max(bottom, g.y + g.h);
    }
    EXPECT_GT(bottom - top, 3 * f32(ui.ctx().style.size(qui::Size_Id::Height)));
    EXPECT_GE(r.h - before.h, i32(bottom - top) - ui.ctx().style.size(qui::Size_Id::Height));
    EXPECT_EQ(r.w, before.w);
}

// ---- export_viewport_to_png on a backend the test controls ------------------------------------------------

enum class Download_Mode { Fill, Withhold, Fail };
Download_Mode download_mode = Download_Mode::Fill;

// Completes every initialisation; a download fills row y of the staging bytes (bottom row first) with
// the value 10 + y in every byte, or is never completed, or fails.
bool submit(void*, qri::Command_Buffer* buffer) {
    qri::walk_commands(*buffer, [](qri::Command_Header* header) {
        if (header->kind == qri::Command_Kind::INITIALIZE) {
            auto* init = qri::payload_as<qri::Command_Initialize>(header);
            if (init->promise) init->promise->exchange(qri::READY);
        } else if (header->kind == qri::Command_Kind::DOWNLOAD) {
            qri::Transfer* t = qri::payload_as<qri::Command_Transfer>(header)->transfer;
            if (!t || !t->promise) return;
            if (download_mode == Download_Mode::Fail) t->promise->exchange(qri::FAILED);
            if (download_mode != Download_Mode::Fill) return;
            std::span<u8> bytes = qri::transfer_bytes(t);
            const usize row = bytes.size() / 6;
            for (usize i = 0; i < bytes.size(); ++i) bytes[i] = u8(10 + i / row);
            t->promise->exchange(qri::READY);
        }
    });
    return true;
}

class Viewport_Export_Write : public ::testing::Test {
protected:
    qri::Backend backend = [] {
        qri::Backend b = qri::null_backend;
        b.submit = submit;
        return b;
    }();
    qri_test::Shader_Archive_Fs fs;
    qri::Context qri_ctx{};
    qts::Context tasks;
    qam::Context assets;
    std::string folder;

    void SetUp() override {
        download_mode = Download_Mode::Fill;
        ASSERT_TRUE(qri_test::start_context(&qri_ctx, backend));
        qri_test::settle(&qri_ctx);
        ASSERT_TRUE(qts::init(tasks, 1));
        ASSERT_TRUE(qam::start_up(&assets, &tasks, &qio::global_context(), qam::image_reader_rows(),
                                  qam::image_writer_rows()));
        folder = (std::filesystem::temp_directory_path() / ("relvyn-viewport-export-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        qam::fini(&assets);
        qts::fini(tasks);
        for (int i = 0; i < 3; ++i) qri::execute(&qri_ctx);
        qri::fini(&qri_ctx);
        std::filesystem::remove_all(folder);
        core::free_all_temp();
    }

    qri::Texture* texture(qri::Texture_Format format) {
        qri::Texture* t = qri::create_texture(&qri_ctx, 4, 6, format, qri::Texture_Usage::ATTACHMENT, 1, "view");
        qri::execute(&qri_ctx);
        return t;
    }

    // The transfer and promise pools hold nothing of the export once the next replays ran.
    void expect_pools_back() {
        for (int i = 0; i < 3; ++i) qri::execute(&qri_ctx);
        i64 promises = 0, transfers = 0;
        qri::pool_iterate(&qri_ctx.promise_pool, [&](void*) { ++promises; });
        qri::pool_iterate(&qri_ctx.transfer_pool, [&](void*) { ++transfers; });
        EXPECT_EQ(transfers, 0);
        EXPECT_EQ(promises, 0);
    }
};

TEST_F(Viewport_Export_Write, RowsFlippedIntoAPng) {
    qri::Texture* t = texture(qri::Texture_Format::RGBA_UNORM8);
    const std::string path = folder + "/frame.png";
    const Viewport_Export_Outcome r = export_viewport_to_png(&qri_ctx, &assets, t, path);
    ASSERT_EQ(r.result, Viewport_Export_Result::Written) << r.message;
    qam::Resource* read = qam::read_file(&assets, "sys://" + path, "PNG", 0);
    auto* image = static_cast<qam::Image*>(qam::resource_wait(read));
    ASSERT_NE(image, nullptr);
    const qam::Image_Layer* layer = image->layers.at(0);
    EXPECT_EQ(layer->size.width, 4u);
    EXPECT_EQ(layer->size.height, 6u);
    // The file's top row is the download's last row.
    for (u32 y = 0; y < 6; ++y) EXPECT_EQ(layer->data[y * 16 + 5], 10 + (5 - y)) << y;
    qam::dispose(read);
    qri::destroy_texture(t);
    expect_pools_back();
}

TEST_F(Viewport_Export_Write, FailuresWriteNothing) {
    struct Case {
        const char* what;
        Download_Mode mode;
        qri::Texture_Format format;
        std::string file;
        Viewport_Export_Result result;
    };
    const Case cases[] = {
        {"a missing folder", Download_Mode::Fill, qri::Texture_Format::RGBA_UNORM8, "no/such/folder/f.png",
         Viewport_Export_Result::Failed},
        {"a download that never completes", Download_Mode::Withhold, qri::Texture_Format::RGBA_UNORM8, "f.png",
         Viewport_Export_Result::Failed},
        {"a failed download", Download_Mode::Fail, qri::Texture_Format::RGBA_UNORM8, "f.png",
         Viewport_Export_Result::Failed},
        {"a float texture", Download_Mode::Fill, qri::Texture_Format::RGBA_F16, "f.png", Viewport_Export_Result::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        download_mode = c.mode;
        qri::Texture* t = texture(c.format);
        const std::string path = folder + "/" + c.file;
        const Viewport_Export_Outcome r = export_viewport_to_png(&qri_ctx, &assets, t, path);
        EXPECT_EQ(r.result, c.result);
        EXPECT_FALSE(r.message.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        // A withheld download completes late, as a slow driver's would; then it is reclaimed.
        qri::pool_iterate(&qri_ctx.promise_pool, [](void* p) {
            u8 pending = qri::PENDING;
            static_cast<qri::Promise>(p)->compare_exchange(pending, qri::READY);
        });
        download_mode = Download_Mode::Fill;
        qri::destroy_texture(t);
        expect_pools_back();
    }
    EXPECT_EQ(export_viewport_to_png(&qri_ctx, &assets, nullptr, folder + "/x.png").result,
              Viewport_Export_Result::Failed);
}

// With the transfer pool used up, nothing is waited for and the caller is told to try again.
TEST_F(Viewport_Export_Write, NoTransferIsNotReady) {
    qri::Texture* t = texture(qri::Texture_Format::RGBA_UNORM8);
    std::vector<qri::Transfer*> held;
    for (;;) {
        const qri::Transfer_Memory m = qri::create_texture_transfer(t);
        if (!m.transfer) break;
        held.push_back(m.transfer);
        ASSERT_LT(held.size(), 100000u);
    }
    EXPECT_EQ(export_viewport_to_png(&qri_ctx, &assets, t, folder + "/f.png").result,
              Viewport_Export_Result::Not_Ready);
    for (qri::Transfer* h : held) qri::release_transfer(h);
    qri::execute(&qri_ctx);
    EXPECT_EQ(export_viewport_to_png(&qri_ctx, &assets, t, folder + "/f.png").result, Viewport_Export_Result::Written);
    qri::destroy_texture(t);
    expect_pools_back();
}

}  // namespace
