#pragma once
// GL test fixture of the terrain shader library: compiles small compute techniques that import the
// modules, evaluates GLSL bodies over a grid of inputs into float images and reads them back, and
// binds textures as the engine does, so the module functions can be compared with their C++ versions.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qri/command.h"
#include "qri/file.h"
#include "qri/preprocessor.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "shader_reference.h"
#include "terrain_gl_fixture.h"

namespace shader_library_test {

namespace ref = shader_reference;
using qri::Texture_Format;

constexpr u32 GRID = 16;  // evaluations per side

class Shader_Library : public terrain_test::TerrainGl {
protected:
    void TearDown() override {
        for (qri::Technique* t : owned) {
            qri::technique_fini(*t);
            delete t;
        }
        owned.clear();
        for (qri::Texture* t : textures) qri::destroy_texture(t);
        textures.clear();
        if (started) run_frames();
        TerrainGl::TearDown();
    }

    // Runs frames until the program is built; null when its build failed.
    qri::Program* build(qri::Technique_Program& tp) {
        for (int frame = 0; frame < 4000; frame++) {
            qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_ctx, tp);
            if (e.ready) return e.program;
            if (tp.pending_failed) return nullptr;
            qri::execute(&qri_ctx);
            if (frame > 50) SDL_Delay(1);
        }
        ADD_FAILURE() << "the build did not finish";
        return nullptr;
    }

    // A technique read from text and compiled against the loaded modules; its program `index` of
    // FOR_MAIN, built on the driver.
    qri::Program* compile(const std::string& text, qri::u128 index = 0) {
        qri::Source_File f;
        f.contents = text;
        f.info = qri::file_info_init("shader_library_test.glsl", qri::file_hash(text));
        qri::Technique* t = nullptr;
        if (!qri::preprocessor_run(f, t) || !t) {
            ADD_FAILURE() << "the technique was rejected:\n" << text;
            return nullptr;
        }
        owned.push_back(t);
        if (!qri::technique_compile(*t, qri_ctx.modules)) {
            ADD_FAILURE() << "the technique did not compile:\n" << text;
            return nullptr;
        }
        return program_of(*t, index);
    }

    qri::Program* program_of(qri::Technique& t, qri::u128 index) {
        qri::Technique_Configuration* c = t.configurations.lookup("FOR_MAIN");
        if (!c) return nullptr;
        qri::Technique_Program* tp = qri::technique_configuration_get_program(*c, index);
        return tp ? build(*tp) : nullptr;
    }

    qri::Program* loaded(std::string_view name, qri::u128 index = 0) {
        qri::Technique* t = qri::find_technique(&qri_ctx, name);
        if (!t) {
            ADD_FAILURE() << "no technique " << name;
            return nullptr;
        }
        return program_of(*t, index);
    }

    static const qri::Uniform* uniform(qri::Program* p, std::string_view name) {
        for (const qri::Uniform& u : p->uniforms)
            if (u.name == name) return &u;
        return nullptr;
    }

    // Stores 32-bit words into a uniform's register as the engine does: vec4-wide kinds from the first
    // word of their register, the others at their bit offset.
    static void set_words(qri::Program* p, std::string_view name, const void* words, usize count) {
        const qri::Uniform* u = uniform(p, name);
        ASSERT_NE(u, nullptr) << name;
        ASSERT_GE(u->register_, 0) << name;
        using K = qri::Value_Kind;
        const K k = u->properties.kind;
        const bool wide = k == K::VEC4 || k == K::IVEC4 || k == K::MAT3X3 || k == K::MAT4X4;
        const usize first = wide ? 0 : (usize)(u->offset / 32);
        std::memcpy(p->registers[(usize)u->register_].data + 4 * first, words, count * 4);
        p->dirty_registers[u->register_ / 64] |= u64{1} << (u->register_ % 64);
    }
    static void set_int(qri::Program* p, std::string_view name, i32 v) { set_words(p, name, &v, 1); }
    static void set_float(qri::Program* p, std::string_view name, f32 v) { set_words(p, name, &v, 1); }
    static void set_ivec2(qri::Program* p, std::string_view name, i32 x, i32 y) {
        i32 v[2] = {x, y};
        set_words(p, name, v, 2);
    }
    static void set_vec3(qri::Program* p, std::string_view name, f32 x, f32 y, f32 z) {
        f32 v[3] = {x, y, z};
        set_words(p, name, v, 3);
    }

    qri::Texture* texture(u32 w, u32 h, Texture_Format format, u32 levels = 1) {
        qri::Texture* t = qri::create_texture(&qri_ctx, w, h, format, qri::Texture_Usage::STATIC, levels, "Shader test");
        EXPECT_NE(t, nullptr);
        textures.push_back(t);
        run_frames();
        return t;
    }

    // Writes a level from RGBA floats (GL converts to the texture's format).
    void upload(qri::Texture* t, u32 level, u32 w, u32 h, const std::vector<f32>& rgba) {
        glTextureSubImage2D(name_of(t), (GLint)level, 0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_FLOAT, rgba.data());
    }

    static std::vector<f32> download(qri::Texture* t, u32 level) {
        GLint w = level_parameter(t, (GLint)level, GL_TEXTURE_WIDTH), h = level_parameter(t, (GLint)level, GL_TEXTURE_HEIGHT);
        std::vector<f32> texels(4u * (usize)w * (usize)h);
        glGetTextureImage(name_of(t), (GLint)level, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    static qri::Image_Descriptor image(qri::Texture* t, u64 level, u8 access) {
        qri::Image_Descriptor d{};
        d.texture = t;
        d.level = level;
        d.access.access = access;
        return d;
    }
    static qri::Texture_Descriptor sampled(qri::Texture* t, bool linear = false) {
        qri::Texture_Descriptor d{};
        d.texture = t;
        d.sampler.min_filter = d.sampler.mag_filter = linear ? 1 : 0;
        d.sampler.mip_filter = 1;
        d.sampler.wrap_s = d.sampler.wrap_t = d.sampler.wrap_r = 2;
        d.sampler.max_lod = 1000;
        return d;
    }

    void dispatch(qri::Program* p, std::span<const qri::Image_Descriptor> images, std::span<const qri::Texture_Descriptor> samplers,
                  u32 w, u32 h) {
        ASSERT_TRUE(qri::dispatch(p, {}, images, samplers, {(w + 7) / 8, (h + 7) / 8, 1}));
        run_frames();
        glFinish();
    }

    // A texture the body reads through a sampler uniform of the given name.
    struct Sampled {
        std::string name;
        qri::Texture* texture = nullptr;
        bool linear = false;
    };

    // A sampler uniform of the technique: its declared type (e.g. "sampler2D(rgba_f32)"), its name and
    // what is bound to it.
    struct Bind {
        std::string declaration;
        std::string name;
        qri::Texture_Descriptor descriptor;
    };

    // Evaluates `body` (GLSL statements reading the vec4 `a` of the texel and setting the vec4 `r`)
    // over a GRID x GRID input image; `imports` are module names. With curves, the technique declares
    // u_curves and the rows are bound as the common curve texture.
    std::vector<f32> evaluate(const std::vector<std::string>& imports, const std::string& body,
                              const std::vector<f32>& inputs, const std::vector<std::vector<f32>>* curve_rows = nullptr,
                              const std::vector<Sampled>& extra = {}) {
        std::vector<Bind> binds;
        for (const Sampled& e : extra) binds.push_back({"sampler2D(rgba_f32)", e.name, sampled(e.texture, e.linear)});
        return evaluate_bound(imports, body, inputs, curve_rows, binds);
    }

    // `evaluate` with samplers of any declared type and binding.
    std::vector<f32> evaluate_bound(const std::vector<std::string>& imports, const std::string& body,
                                    const std::vector<f32>& inputs, const std::vector<std::vector<f32>>* curve_rows,
                                    const std::vector<Bind>& binds) {
        std::string text = "#pragma QVX name shader_library_test\n#pragma QVX configuration general FOR_MAIN\n"
                           "#pragma QVX uniform image2D(rgba_f32:r) u_in\n#pragma QVX uniform image2D(rgba_f32:w) u_out\n";
        if (curve_rows) text += "#pragma QVX uniform sampler2D(rgba_f32) u_curves\n";
        for (const Bind& b : binds) text += "#pragma QVX uniform " + b.declaration + " " + b.name + "\n";
        text += "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\n";
        for (const std::string& m : imports) text += "#pragma QVX import " + m + "\n";
        text += "void main() {\n    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
                "    if (any(greaterThanEqual(i, imageSize(u_out)))) return;\n"
                "    vec4 a = imageLoad(u_in, i);\n    vec4 r = vec4(0.0);\n" +
                body + "\n    imageStore(u_out, i, r);\n}\n";
        qri::Program* p = compile(text);
        if (!p) return {};
        qri::Texture* in = texture(GRID, GRID, Texture_Format::RGBA_F32);
        qri::Texture* out = texture(GRID, GRID, Texture_Format::RGBA_F32);
        upload(in, 0, GRID, GRID, inputs);
        std::vector<qri::Image_Descriptor> images = {image(in, 0, qri::VALUE_ACCESS_READ), image(out, 0, qri::VALUE_ACCESS_WRITE)};
        // A body whose result does not depend on the input leaves u_in unused.
        if (const qri::Uniform* u = uniform(p, "u_in"); u && u->register_ >= 0) set_int(p, "u_in", 0);
        set_int(p, "u_out", 1);
        std::vector<qri::Texture_Descriptor> samplers;
        if (curve_rows) {
            const u32 rows = (u32)curve_rows->size();
            qri::Texture* curves = texture(256, rows, Texture_Format::RGBA_F32);
            std::vector<f32> texels;
            for (const std::vector<f32>& row : *curve_rows) {
                for (int i = 0; i < 256; i++) {
                    auto at = [&](int k) { return row[(usize)std::clamp(k, 0, 255)]; };
                    texels.insert(texels.end(), {at(i), at(i - 1), at(i + 1), at(i + 2)});
                }
            }
            upload(curves, 0, 256, rows, texels);
            samplers.push_back(sampled(curves));
            set_int(p, "u_curves", 0);
        }
        for (const Bind& b : binds) {
            if (const qri::Uniform* u = uniform(p, b.name); u && u->register_ >= 0) set_int(p, b.name, (i32)samplers.size());
            samplers.push_back(b.descriptor);
        }
        dispatch(p, images, samplers, GRID, GRID);
        return download(out, 0);
    }

    std::vector<qri::Technique*> owned;
    std::vector<qri::Texture*> textures;
};

// Inputs of a grid: texel (x, y) holds f(x, y).
inline std::vector<f32> grid_inputs(const std::function<std::array<f32, 4>(u32, u32)>& f) {
    std::vector<f32> v;
    for (u32 y = 0; y < GRID; y++)
        for (u32 x = 0; x < GRID; x++) {
            auto t = f(x, y);
            v.insert(v.end(), t.begin(), t.end());
        }
    return v;
}

// Positions spread over several lattice cells, negative ones included, away from cell borders.
inline std::array<f32, 4> position(u32 x, u32 y) {
    return {-7.31f + 0.913f * (f32)x + 0.017f * (f32)y, -5.77f + 0.871f * (f32)y + 0.023f * (f32)x, 0.37f + 0.29f * (f32)((x + y) % 7), 0};
}

}  // namespace shader_library_test
