#pragma once
// Pictures of widgets for review: the headless harness on the "gl" back end with the built-in icon set
// and the window shadow baked for real (which needs the task system, the file system's memory mount and
// the asset system). Pictures go to <build>/test_output/ui_harness; tests sample a few pixels with a
// tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/icons.h"
#include "support/ui_harness.h"

namespace picture_test {

class Widget_Picture : public ::testing::Test {
protected:
    qts::Context tasks;
    bool tasks_started = false;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    std::unique_ptr<test_support::Ui_Harness> ui;
    qui::Icon_Textures textures;
    // Seconds the harness clock advances before each frame (0: the clock stands still).
    f64 seconds_per_frame = 0;

    // A harness of the size on the GL back end with the built-in icons and the shadow baked; false (the
    // caller skips) when no GL frames can be drawn.
    bool start(qui::Int2 size) {
        ui = std::make_unique<test_support::Ui_Harness>(size, true, test_support::Harness_Backend::Gl);
        if (!ui->gl_skip_reason.empty()) return false;
        ui->window_rect = {0, 0, size[0], size[1]};
        tasks_started = qts::init(tasks, 2);
        files = &qio::global_context();
        files->mem_mount =
            qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        assets = new qam::Context();
        EXPECT_TRUE(tasks_started && files->mem_mount &&
                    qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows()));
        ui->ctx().qam_ctx = assets;
        ui->renderer().qam_ctx = assets;
        qui::register_builtin_icons(ui->ctx());
        textures = qui::bake_icons(ui->ctx());
        EXPECT_TRUE(textures.icons && textures.shadow);
        return textures.icons && textures.shadow;
    }

    void TearDown() override {
        if (ui) {
            qui::renderer::Renderer& r = ui->renderer();
            if (r.backend && textures.shadow) r.backend->texture_destroy(r.ctx, textures.shadow);
            if (r.backend && textures.icons) r.backend->texture_destroy(r.ctx, textures.icons);
            ui.reset();
        }
        if (assets) {
            if (tasks_started) qam::fini(assets);
            delete assets;
        }
        if (files) {
            qio::fini(files);
            files->mem_mount = nullptr;
        }
        if (tasks_started) qts::fini(tasks);
        core::free_all_temp();
    }

    // One frame (in the harness's root window unless `raw`): the icon atlas and the shadow are
    // referenced first, so they get their fixed ids.
    void frame(const std::function<void(qui::Context&)>& body, bool raw = false) {
        auto run = [&](qui::Context& c) {
            qui::renderer::Renderer& r = c.renderer;
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.icons).id, u32(qui::Texture_Id::Icons));
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.shadow).id, u32(qui::Texture_Id::Shadow));
            body(c);
        };
        if (seconds_per_frame > 0) ui->advance(seconds_per_frame);
        if (raw) ui->raw_frame(run);
        else ui->frame(run);
        core::free_all_temp();
    }

    std::array<int, 3> rgb(int x, int y) const {
        const auto p = ui->picture().at(x, y);
        return {p[0], p[1], p[2]};
    }
    static int distance(std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }
    // Pixels of the region whose colour differs from `from` by more than the tolerance.
    int differing(qui::Rect r, std::array<int, 3> from, int tolerance = 24) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += distance(rgb(x, y), from) > tolerance;
        return n;
    }
};

}  // namespace picture_test
