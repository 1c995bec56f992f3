#pragma once
// The viewport's cache and 3D preview passes on the machine's GL driver: the terrain engine started
// at a chosen work size with the stand-ins of the renderer's later techniques and the real cache and
// preview techniques of shaders/render/techniques/viewport, height fields uploaded as R_F32 textures,
// and the cache textures read back.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qri/context.h"
#include "qri/technique.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_passes.h"
#include "render_test_techniques.h"
#include "shader_reference_raymarch.h"
#include "terrain_gl_fixture.h"

namespace render_passes_test {

namespace rm = shader_reference::raymarch;

// The techniques these passes bring; the stand-ins of the same names are replaced by them.
inline const char* const REAL_TECHNIQUES[] = {"compute_render_acceleration_0", "compute_render_acceleration_1",
                                              "compute_normal",                "compute_water_normal",
                                              "compute_shadow",                "render_preview_3D"};

inline std::string viewport_technique_text(const std::string& name) {
    std::ifstream f(std::filesystem::path(RELVYN_SOURCE_DIR "/shaders/render/techniques/viewport") / (std::string(name) + ".glsl"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The water texture's pass reads nothing but its own size, so the frame driver writes it once after it is
// made (the null backend's frame tests check that). A harness pass table made with this draws it in the
// first frame whose program is ready and never again for the same texture, whatever the table's caller
// asks of the frame driver.
inline const qri::Texture* water_texture_drawn = nullptr;
inline void draw_water_texture_once(relvyn::terrain::Render_Pass_Procs& passes) {
    water_texture_drawn = nullptr;
    passes.water_normals = [](relvyn::terrain::Terrain_Context* ctx, const relvyn::terrain::Render_Frame&) {
        if (!ctx->water_texture || !ctx->water_normal_program) return false;
        if (ctx->water_texture == water_texture_drawn) return true;
        if (!qri::technique_program_evaluate(ctx->qri_ctx, *ctx->water_normal_program).ready) return false;
        if (!relvyn::terrain::render_water_normals(ctx)) return false;
        water_texture_drawn = ctx->water_texture;
        return true;
    };
}

class Passes_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        terrain_test::stdout_lines([&] { relvyn::nodes::register_node_types(&registry); });
        graph.registry = &registry;
        render_test::install_stand_ins(&qri_ctx);
        for (const char* name : REAL_TECHNIQUES) {
            const std::string text = viewport_technique_text(name);
            ASSERT_FALSE(text.empty()) << name;
            engine_test::install_technique(&qri_ctx, text);
        }
    }

    void TearDown() override {
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            for (qri::Texture* t : made) qri::destroy_texture(t);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    // The engine at an N x N work size (`meters` per texel) and the viewport size.
    void start(u32 n, std::array<i32, 2> viewport = {64, 48}, u32 meters = 1) {
        water_texture_drawn = nullptr;  // a new engine's water texture is drawn again
        init(n * meters, (f32)meters, viewport);
        ASSERT_TRUE(tc.initialized);
        ASSERT_NE(tc.acceleration_texture, nullptr);
        run_frames();
        for (qri::Technique_Program* p : {tc.acceleration_programs[0], tc.acceleration_programs[1], tc.normal_program,
                                          tc.water_normal_program, tc.shadow_program})
            ASSERT_NE(ready(p), nullptr);
    }

    // The ready GPU program of a table entry (builds run in the background).
    qri::Program* ready(qri::Technique_Program* tp) {
        if (!tp) return nullptr;
        for (int i = 0; i < 20000; ++i) {
            const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_ctx, *tp);
            if (e.ready && e.program) return e.program;
            if (tp->pending_failed) break;
            qri::execute(&qri_ctx);
            SDL_Delay(1);
        }
        ADD_FAILURE() << "program not ready";
        return nullptr;
    }

    qri::Texture* make(u32 w, u32 h, qri::Texture_Format format, u32 levels = 1) {
        qri::Texture* t = qri::create_texture(&qri_ctx, w, h, format, qri::Texture_Usage::STATIC, levels, "Passes test");
        EXPECT_NE(t, nullptr);
        if (t) made.push_back(t);
        run_frames();
        return t;
    }

    // A heightmap texture holding the level.
    qri::Texture* heightmap(const rm::Level& l) {
        qri::Texture* t = make((u32)l.w, (u32)l.h, qri::Texture_Format::R_F32);
        if (!t) return nullptr;
        std::vector<f32> rgba;
        for (float v : l.v) rgba.insert(rgba.end(), {v, 0, 0, 1});
        glTextureSubImage2D(name_of(t), 0, 0, 0, l.w, l.h, GL_RGBA, GL_FLOAT, rgba.data());
        return t;
    }

    // Runs what was recorded to completion.
    void finish() {
        run_frames();
        glFinish();
    }

    // Level k of a texture as four floats per texel.
    static std::vector<f32> read_level(const qri::Texture* t, int k, int& w, int& h) {
        w = level_parameter(t, k, GL_TEXTURE_WIDTH);
        h = level_parameter(t, k, GL_TEXTURE_HEIGHT);
        std::vector<f32> texels(4u * (size_t)w * (size_t)h);
        glGetTextureImage(name_of(t), k, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    // Level k's red channel.
    static rm::Level read_red(const qri::Texture* t, int k) {
        int w = 0, h = 0;
        const std::vector<f32> texels = read_level(t, k, w, h);
        rm::Level l(w, h);
        for (size_t i = 0; i < l.v.size(); ++i) l.v[i] = texels[4 * i];
        return l;
    }

    std::vector<qri::Texture*> made;
    graph::Registry registry;
};

}  // namespace render_passes_test
