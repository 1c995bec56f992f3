// The Thumbnail section of the Project Settings window: the preview cell's shape, the flipbook frame's
// texture coordinates, captures (completed, failed, dropped with their project), PNG import, the grid
// and frame count fields, Clear and Dismiss. Thumbnails are read by a real asset system and uploaded to
// a back end that records the textures it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "project_settings_fixture.h"
#include "qam/qam.h"
#include "qui/thumbnail_fixture.h"
#include "qui/widget_fixture.h"

namespace {

using namespace project_settings_test;
using qui::thumbnail::Thumbnail;

Thumbnail grid(i64 w, i64 h, i64 columns, i64 rows, i64 frames = 1, f64 rate = 60) {
    Thumbnail t;
    t.width = w;
    t.height = h;
    t.columns = columns;
    t.rows = rows;
    t.frame_count = frames;
    t.frame_rate = rate;
    return t;
}

TEST(Thumbnail_Preview, TheCellHasTheShapeOfOneFlipbookFrame) {
    const struct {
        const char* name;
        Thumbnail t;
        i32 w, h;
    } cases[] = {
        {"square frames of a 2 x 1 grid", grid(512, 256, 2, 1), 128, 128},
        {"wide frames of a 1 x 2 grid", grid(512, 256, 1, 2), 128, 32},
        {"tall image", grid(100, 400, 1, 1), 32, 128},
        {"very wide image", grid(4096, 1, 1, 1), 128, 1},
        {"very tall image", grid(1, 4096, 1, 1), 1, 128},
        {"not loaded yet", grid(0, 0, 1, 1), 128, 128},
        {"zero columns and rows count as one", grid(512, 256, 0, 0), 128, 64},
        {"negative columns count as one", grid(256, 256, -3, 1), 128, 128},
    };
    for (const auto& c : cases) {
        const relvyn::Preview_Size s = relvyn::thumbnail_preview_size(&c.t);
        EXPECT_EQ(s.w, c.w) << c.name;
        EXPECT_EQ(s.h, c.h) << c.name;
    }
    const relvyn::Preview_Size none = relvyn::thumbnail_preview_size(nullptr);
    EXPECT_EQ(none.w, 128);
    EXPECT_EQ(none.h, 128);
}

TEST(Thumbnail_Preview, FramesRunLeftToRightThenTopToBottomOnTheUiClock) {
    // 4 x 2 grid, 5 frames at 10 fps: frames 0 to 4 only, each for 0.1 s.
    const Thumbnail t = grid(512, 256, 4, 2, 5, 10);
    const struct {
        f64 time;
        i64 frame;
    } cases[] = {{0.0, 0}, {0.05, 0}, {0.1001, 1}, {0.25, 2}, {0.35, 3}, {0.45, 4}, {0.5001, 0}, {1000.3001, 3}};
    for (const auto& c : cases) {
        const relvyn::Frame_Coords f = relvyn::thumbnail_frame_coords(t, c.time);
        EXPECT_EQ(f.frame, c.frame) << c.time;
        EXPECT_DOUBLE_EQ(f.u0, f64(c.frame % 4) / 4) << c.time;
        EXPECT_DOUBLE_EQ(f.v0, f64(c.frame / 4) / 2) << c.time;
        EXPECT_DOUBLE_EQ(f.u1, f.u0 + 0.25) << c.time;
        EXPECT_DOUBLE_EQ(f.v1, f.v0 + 0.5) << c.time;
    }
    // Fewer than two frames: the whole image.
    for (const Thumbnail& one : {grid(64, 64, 1, 1, 1), grid(64, 64, 4, 2, 1), grid(64, 64, 2, 2, 0)}) {
        const relvyn::Frame_Coords f = relvyn::thumbnail_frame_coords(one, 12.34);
        EXPECT_EQ(f.frame, 0);
        EXPECT_EQ(f.u0, 0);
        EXPECT_EQ(f.v0, 0);
        EXPECT_EQ(f.u1, 1);
        EXPECT_EQ(f.v1, 1);
    }
    // Values no division may take: zero or negative grid, NaN or infinite frame rate, a negative clock.
    for (const Thumbnail& bad : {grid(64, 64, 0, 2, 2), grid(64, 64, 2, 0, 2), grid(64, 64, -1, -1, 3),
                                 grid(64, 64, 2, 2, 4, std::nan("")), grid(64, 64, 2, 2, 4, INFINITY)}) {
        for (f64 time : {0.0, 3.7, -5.0}) {
            const relvyn::Frame_Coords f = relvyn::thumbnail_frame_coords(bad, time);
            EXPECT_TRUE(std::isfinite(f.u0) && std::isfinite(f.v0) && std::isfinite(f.u1) && std::isfinite(f.v1));
            EXPECT_GE(f.frame, 0);
            EXPECT_LE(f.u1, 1.0);
            EXPECT_LE(f.v1, 1.0);
        }
    }
}

TEST(Thumbnail_Preview, RowsAreFlippedInPlace) {
    for (i64 h : {1, 2, 3, 4}) {
        std::vector<u8> pixels;
        for (i64 y = 0; y < h; ++y)
            for (int k = 0; k < 2 * 4; ++k) pixels.push_back(u8(y * 16 + k));
        std::vector<u8> flipped = pixels;
        relvyn::flip_rows_rgba8(flipped, 2, h);
        for (i64 y = 0; y < h; ++y)
            for (int k = 0; k < 8; ++k) EXPECT_EQ(flipped[usize(y * 8 + k)], pixels[usize((h - 1 - y) * 8 + k)]) << h;
    }
    // Too few bytes for the size: nothing is touched.
    std::vector<u8> short_rows(8, 7);
    relvyn::flip_rows_rgba8(short_rows, 2, 3);
    EXPECT_EQ(short_rows, std::vector<u8>(8, 7));
}

class Project_Settings_Thumbnail : public Project_Settings_Fixture {
protected:
    thumbnail_test::Thumbnail_Services services;
    qui::thumbnail::Thumbnail_Context saved_context;
    qri::Promise_Data promise_state;
    std::vector<u8> captured;

    void SetUp() override {
        Project_Settings_Fixture::SetUp();
        services.start(false);
        ctx().qam_ctx = services.assets;
        ui->renderer().backend = &icons_test::recording_backend();
        services.ctx.ui = &ctx();
        services.ctx.renderer = &ui->renderer();
        saved_context = qui::thumbnail::thumbnail_context();
        qui::thumbnail::thumbnail_context() = services.ctx;
    }
    void TearDown() override {
        // Thumbnails go before the asset system and the renderer.
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        qui::thumbnail::thumbnail_context() = saved_context;
        stop_ui();
        services.stop();
        Shell_Fixture::TearDown();
    }

    // A capture in flight for the current project: an image of w x h whose row y is filled with y + 1.
    void pending(i64 w, i64 h, u8 state) {
        captured.assign(usize(w * h * 4), 0);
        for (i64 y = 0; y < h; ++y)
            std::fill(captured.begin() + y * w * 4, captured.begin() + (y + 1) * w * 4, u8(y + 1));
        promise_state.store(state);
        pending_capture() = {&promise_state, w, h, captured, nullptr, current_project()->serial};
    }

    // The project's thumbnail once its read and upload have finished, with the texture's pixels.
    const icons_test::Made_Texture* settle(Thumbnail* t) {
        qui::thumbnail::update_thumbnail(t, true);
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        return r.made.empty() ? nullptr : &r.made.back();
    }
    Thumbnail* with_thumbnail(Project* p, i32 w, i32 h) {
        const std::string path = maps + "/thumb.png";
        const std::vector<u8> png = icons_test::solid_png(w, h, {10, 200, 30, 255});
        write(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        p->thumbnail = qui::thumbnail::load_thumbnail_file(&qui::thumbnail::thumbnail_context(), path);
        settle(p->thumbnail);
        return p->thumbnail;
    }
};

TEST_F(Project_Settings_Thumbnail, ACompletedCaptureBecomesTheThumbnailWithItsRowsFlipped) {
    Project* p = make_current(make_project());
    select_section("Thumbnail");
    pending(6, 4, qri::PENDING);
    // While the download runs the button reads "Working..." and takes no clicks.
    EXPECT_FALSE(point_at(thumbnail_id("Capture")));
    EXPECT_EQ(p->thumbnail, nullptr);

    promise_state.store(qri::READY);
    frame();
    EXPECT_EQ(pending_capture().promise, nullptr);
    ASSERT_NE(p->thumbnail, nullptr);
    EXPECT_EQ(promise_state.load(), qri::CONSUMED);
    const icons_test::Made_Texture* made = settle(p->thumbnail);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 6);
    EXPECT_EQ(made->height, 4);
    ASSERT_EQ(made->pixels.size(), 6u * 4u * 4u);
    // The first row is the downloaded image's last row.
    for (i32 y = 0; y < 4; ++y) EXPECT_EQ(made->pixels[usize(y * 6 * 4)], u8(4 - y)) << y;
    EXPECT_EQ(p->thumbnail->columns, 1);
    EXPECT_EQ(p->thumbnail->rows, 1);
    EXPECT_EQ(p->thumbnail->frame_count, 1);
    EXPECT_EQ(p->thumbnail->frame_rate, 60);
    EXPECT_TRUE(point_at(thumbnail_id("Capture")));
}

TEST_F(Project_Settings_Thumbnail, AFailedCaptureIsDroppedAndCaptureIsOfferedAgain) {
    Project* p = make_current(make_project());
    Thumbnail* kept = with_thumbnail(p, 8, 8);
    select_section("Thumbnail");
    pending(4, 4, qri::FAILED);
    frame();
    EXPECT_EQ(pending_capture().promise, nullptr);
    EXPECT_EQ(p->thumbnail, kept);
    EXPECT_TRUE(was_logged("The viewport capture for the thumbnail failed"));
    EXPECT_TRUE(point_at(thumbnail_id("Capture")));
}

TEST_F(Project_Settings_Thumbnail, ACaptureForAReplacedProjectIsDropped) {
    make_current(make_project());
    select_section("Thumbnail");
    pending(4, 4, qri::PENDING);
    frame();
    Project* next = make_current(make_project());
    promise_state.store(qri::READY);
    frame();
    EXPECT_EQ(pending_capture().promise, nullptr);
    EXPECT_EQ(next->thumbnail, nullptr);
    // The promise was not taken: its transfer's owner reclaims it.
    EXPECT_EQ(promise_state.load(), qri::READY);
}

TEST_F(Project_Settings_Thumbnail, ImportReplacesTheThumbnailAndResetsTheFlipbook) {
    Project* p = make_current(make_project());
    Thumbnail* old = with_thumbnail(p, 8, 8);
    old->columns = 2;
    old->rows = 2;
    old->frame_count = 3;
    old->frame_rate = 12;
    const qui::renderer::Texture old_texture = old->texture;
    ASSERT_NE(old_texture, nullptr);

    const std::string path = maps + "/picked.png";
    const std::vector<u8> png = icons_test::solid_png(512, 256, {1, 2, 3, 255});
    write(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    select_section("Thumbnail");
    dialog_answers(path);
    tools.clear_calls("zenity");
    ASSERT_TRUE(click(thumbnail_id("Import")));
    ASSERT_EQ(dialog_calls().size(), 1u);
    ASSERT_NE(p->thumbnail, nullptr);
    ASSERT_NE(p->thumbnail, old);
    {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        EXPECT_EQ(std::count(r.destroyed.begin(), r.destroyed.end(), old_texture), 1);
    }
    const icons_test::Made_Texture* made = settle(p->thumbnail);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(p->thumbnail->width, 512);
    EXPECT_EQ(p->thumbnail->height, 256);
    EXPECT_EQ(p->thumbnail->columns, 1);
    EXPECT_EQ(p->thumbnail->rows, 1);
    EXPECT_EQ(p->thumbnail->frame_count, 1);
    EXPECT_EQ(p->thumbnail->frame_rate, 60);

    // A cancelled dialog changes nothing.
    Thumbnail* current = p->thumbnail;
    dialog_answers("");
    ASSERT_TRUE(click(thumbnail_id("Import")));
    EXPECT_EQ(p->thumbnail, current);
}

// Types a value into a number field of the section and confirms it.
class Project_Settings_Flipbook : public Project_Settings_Thumbnail {
protected:
    void type_into(std::string_view label, std::string_view text) {
        ASSERT_TRUE(click(thumbnail_id(label))) << label;
        frame();
        ui->type(text);  // the opened field holds its value selected
        frame();
        ui->key_press(qui::Key::Return);
        frame();
        ui->key_release(qui::Key::Return);
        frame();
    }
};

TEST_F(Project_Settings_Flipbook, ColumnsAndRowsSetTheFrameCountAndShowTheFrameFields) {
    Project* p = make_current(make_project());
    Thumbnail* t = with_thumbnail(p, 512, 256);
    select_section("Thumbnail");
    // A 1 x 1 grid hides Frame Count and Frame Rate.
    EXPECT_FALSE(point_at(thumbnail_id("Frame Count")));
    EXPECT_FALSE(point_at(thumbnail_id("Frame Rate")));

    type_into("Columns", "4");
    EXPECT_EQ(t->columns, 4);
    EXPECT_EQ(t->frame_count, 4);
    type_into("Rows", "2");
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->frame_count, 8);
    EXPECT_TRUE(point_at(thumbnail_id("Frame Count")));
    EXPECT_TRUE(point_at(thumbnail_id("Frame Rate")));

    // The preview: frames of 128 x 128 in the 512 x 256 image give a square cell, drawn with the current
    // frame's texture coordinates.
    const relvyn::Frame_Coords f = relvyn::thumbnail_frame_coords(*t, ui->time);
    frame();
    bool drawn = false;
    for (const auto& prim : widget_test::prims(*ui, qui::renderer::Prim_Kind::Rect_Textured)) {
        if (prim.texture == u32(qui::Texture_Id::Icons) || prim.w != 128 || prim.h != 128) continue;
        drawn = true;
        EXPECT_FLOAT_EQ(prim.uv0_x, f32(f.u0));
        EXPECT_FLOAT_EQ(prim.uv0_y, f32(f.v0));
        EXPECT_FLOAT_EQ(prim.uv1_x, f32(f.u1));
        EXPECT_FLOAT_EQ(prim.uv1_y, f32(f.v1));
    }
    EXPECT_TRUE(drawn);

    // The frame count keeps within the grid.
    type_into("Frame Count", "20");
    EXPECT_EQ(t->frame_count, 8);
    type_into("Frame Count", "5");
    EXPECT_EQ(t->frame_count, 5);
}

TEST_F(Project_Settings_Thumbnail, ClearAsksFirstAndOnlyClearRemovesTheThumbnail) {
    Project* p = make_current(make_project());
    Thumbnail* t = with_thumbnail(p, 16, 16);
    const qui::renderer::Texture texture = t->texture;
    select_section("Thumbnail");
    ASSERT_TRUE(click(thumbnail_id("###delete")));
    const Dialog_State& d = application().dialog;
    EXPECT_TRUE(d.open);
    EXPECT_EQ(d.title, "Clear Thumbnail");
    EXPECT_EQ(d.header, "Clear Thumbnail");
    EXPECT_EQ(d.text, "Are you sure you want to clear the thumbnail?");
    EXPECT_EQ(d.icon, "popup_warning");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Clear", "Dismiss"}));
    EXPECT_EQ(d.callback, &on_clear_thumbnail_dialog);

    d.callback(d.user_data, 1);  // Dismiss
    EXPECT_EQ(p->thumbnail, t);
    d.callback(d.user_data, -1);  // closed
    EXPECT_EQ(p->thumbnail, t);
    d.callback(d.user_data, 0);  // Clear
    EXPECT_EQ(p->thumbnail, nullptr);
    {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        EXPECT_EQ(std::count(r.destroyed.begin(), r.destroyed.end(), texture), 1);
    }
    // The placeholder is back and the delete icon is gone.
    EXPECT_FALSE(point_at(thumbnail_id("###delete")));
}

}  // namespace
