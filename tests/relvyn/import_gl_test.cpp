// The import node types on the machine's GL driver through the real engine: a test importer, installed
// through the image import procedures, delivers known images the way the importer does (a read, an
// upload a frame later, then the texture installed), and Import Height Texture (placement, rotation about
// the pivot, flips, curve, the zero outside the image) and Import Texture (orientation, inversions) are
// compared texel by texel with their single-precision C++ versions; an installed image re-runs the
// node; an image in another texture format runs with the default import texture instead of stalling;
// Import Model turns a quad drawn by the tests' model technique into heights, a mask and colours; and
// Import Height Texture -> Fluvial Erosion -> Renderer runs with Import Texture as the Renderer's colour.
// Then the program's own importer: real files of every kind (PNG 8 and 16 bits, EXR halves, RAW in both
// byte orders) shown texel by texel, failures and replacements that keep the shown texture, and a node
// showing the file it names. Last, models read by the asset system: Blender FBX files and an Alembic
// archive written in the test, drawn where their files put them.
#include <stb/stb_image_write.h>

#include <cstring>
#include <fstream>
#include <map>

#include "mask_modifier_gl_fixture.h"
#include "nodes_fixture.h"
#include "qam/formats.h"
#include "qam/image.h"
#include "qam/qam.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/image_import.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/model_import.h"
#include "qam/abc/import.h"
#include "qam/mesh_formats.h"
#include "shader_reference_import.h"

namespace {

using namespace mask_test;
using mask_modifier_test::set_curve;
using nodes::Node_Import_Height_Texture;
using nodes::Node_Import_Model;
using nodes::Node_Import_Texture;
using relvyn::terrain::Import_Context;
using relvyn::terrain::Imported_Mesh;
using relvyn::terrain::Imported_Model;
using nodes_test::Log_Capture;

// Filtered reads of float textures agree to a few ulps (llvmpipe filters with full-precision
// fractions); the turned image coordinate's rounding, times the image's slope, the curve's slope (up to
// about 3 for the test curve) and amplitude x scale, carries that into the heights: measured up to 1e-6
// of their magnitude (both flips with a turn), 2-5e-7 otherwise.
constexpr f32 HEIGHT_AGREEMENT = 5e-6f;
constexpr f32 CHANNEL_AGREEMENT = 2e-6f;
// A colour map stores half floats: |v| x 2^-11 of rounding.
inline f32 half_step(f32 v) { return std::fabs(v) * 0x1p-10f + 1e-6f; }

// ---- The test importer ---------------------------------------------------------------------------

// An image the importer knows by file name: four channels per pixel as floats, uploaded in `format`
// (RGBA_F32 as the contract asks, or RGBA_UNORM8 as an importer that broke it would).
struct Known_Image {
    ref::Rgba_Image pixels;
    qri::Texture_Format format = qri::Texture_Format::RGBA_F32;
};

// Reads as the importer makes them: `start` only takes the request; the next `update` creates the
// texture and records its upload; a later `update` installs it once the upload has been replayed.
// While `hold` is set reads stay pending.
struct Test_Importer {
    struct Pending {
        std::string file;
        qri::Texture* texture = nullptr;
        qri::Promise promise = nullptr;
    };
    std::map<std::string, Known_Image> images;
    std::map<Import_Context*, Pending> pending;
    std::vector<std::string> reads;
    i64 installed = 0, live_textures = 0;
    bool hold = false;

    static Test_Importer* current;

    static void start(Import_Context* c, const nodes::Image_Read& read) {
        cancel(c);
        current->reads.push_back(read.file_name);
        current->pending[c] = {read.file_name};
    }

    static bool update(Import_Context* c) {
        auto it = current->pending.find(c);
        if (it == current->pending.end() || current->hold) return false;
        Pending& p = it->second;
        if (!p.texture) {
            auto image = current->images.find(p.file);
            if (image == current->images.end()) {  // an unreadable file: nothing is installed
                current->pending.erase(it);
                return false;
            }
            const ref::Rgba_Image& px = image->second.pixels;
            p.texture = qri::create_texture(c->qri_ctx, (u32)px.w, (u32)px.h, image->second.format, qri::Texture_Usage::STATIC,
                                            1, "main");
            EXPECT_NE(p.texture, nullptr);
            if (!p.texture) return false;
            ++current->live_textures;
            const qri::Transfer_Memory m = qri::create_texture_transfer(p.texture);
            EXPECT_NE(m.transfer, nullptr);
            if (image->second.format == qri::Texture_Format::RGBA_F32) {
                std::memcpy(m.bytes.data(), px.v.data(), std::min(m.bytes.size(), px.v.size() * 4));
            } else {
                for (usize i = 0; i < px.v.size() && i < m.bytes.size(); ++i)
                    m.bytes[i] = (u8)std::lround(std::clamp(px.v[i], 0.0f, 1.0f) * 255.0f);
            }
            p.promise = qri::upload_texture(p.texture, m.transfer).promise;
            EXPECT_NE(p.promise, nullptr);
            return false;
        }
        switch (qri::promise_poll(p.promise)) {
            case qri::Promise_Result::PENDING: return false;
            case qri::Promise_Result::FAILED:
                destroy(p.texture);
                current->pending.erase(it);
                return false;
            case qri::Promise_Result::READY: break;
        }
        if (c->texture) destroy(c->texture);
        c->texture = p.texture;
        current->pending.erase(it);
        ++current->installed;
        return true;
    }

    static void fini(Import_Context* c) {
        cancel(c);
        if (c->texture) destroy(c->texture);
        c->texture = nullptr;
    }

    static void cancel(Import_Context* c) {
        auto it = current->pending.find(c);
        if (it == current->pending.end()) return;
        if (it->second.texture) destroy(it->second.texture);
        current->pending.erase(it);
    }

    static void destroy(qri::Texture* t) {
        qri::destroy_texture(t);
        --current->live_textures;
    }
};
Test_Importer* Test_Importer::current = nullptr;

// A 12 x 9 image (not a power of two, not square) whose four channels differ everywhere: red a wave
// over 0 .. 1, green and blue ramps along the two axes, alpha a hashed pattern.
ref::Rgba_Image relief_image(int w = 12, int h = 9) {
    ref::Rgba_Image image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            image.v.push_back(0.5f + 0.5f * std::sin(0.9f * (f32)x + 0.4f * (f32)y));
            image.v.push_back((f32)x / (f32)(w - 1));
            image.v.push_back((f32)y / (f32)(h - 1));
            image.v.push_back((f32)((x * 7 + y * 3) % 11) / 10.0f);
        }
    return image;
}

class Import_Gl : public Mask_Gl {
protected:
    void SetUp() override {
        Mask_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Test_Importer::current = &importer;
        previous = nodes::set_image_import_procedures({Test_Importer::start, Test_Importer::update, Test_Importer::fini});
        importer.images["relief.exr"] = {relief_image(), qri::Texture_Format::RGBA_F32};
        importer.images["square.exr"] = {relief_image((int)RESOLUTION, (int)RESOLUTION), qri::Texture_Format::RGBA_F32};
        importer.images["relief.png"] = {relief_image(), qri::Texture_Format::RGBA_UNORM8};
        // The model renderer set up by the terrain start found the fixture's stand-in: it draws with the
        // program's model technique instead (magenta with the world height in alpha).
        qri::Technique* t = engine_test::install_technique(
            &qri_ctx, engine_test::program_technique_text("terrain/techniques/render/render_model.glsl"));
        ASSERT_NE(t, nullptr);
        tc.model_renderer.technique = t;
        tc.model_renderer.configuration = t->configurations.lookup("FOR_MAIN");
        ASSERT_NE(tc.model_renderer.configuration, nullptr);
    }

    void TearDown() override {
        tc.imported_models.clear();
        release_buffers();
        Mask_Gl::TearDown();  // deleting the nodes releases their imports through the importer
        if (Test_Importer::current) {
            EXPECT_EQ(importer.live_textures, 0) << "every texture the importer made was released";
            nodes::set_image_import_procedures(previous);
            Test_Importer::current = nullptr;
        }
    }

    // Frames until the node (and what it reads) has no work left and the importer nothing pending (or
    // holding its reads); the dispatches they took.
    i64 settle_import(nodes::Node* viewed) {
        i64 dispatches = 0;
        for (int i = 0; i < 50; ++i) {
            const Run run = run_until_settled(viewed);
            dispatches += run.dispatches;
            EXPECT_TRUE(run.settled) << "the graph did not settle";
            if (!run.settled) return dispatches;
            if (importer.pending.empty() || importer.hold) return dispatches;
        }
        ADD_FAILURE() << "the import never completed";
        return dispatches;
    }

    // Starts the import of the node's file as the panel's "Reimport" button does.
    template <class R>
    void reimport(R* n, std::string file) {
        n->height_filename = std::move(file);
        ASSERT_NE(n->import_context, nullptr);
        nodes::import_start(n->import_context, nodes::image_import_request_of(*n));
    }

    static ref::Import_Height_Texture_Uniforms height_uniforms(const Node_Import_Height_Texture* n) {
        ref::Import_Height_Texture_Uniforms u;
        const f32 inv = 1.0f / (f32)RESOLUTION;
        u.terrain_inv_size = {inv, inv};
        u.position = {meters(n->position[0]), meters(n->position[1])};
        u.rotation = degrees(n->rotation);
        u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
        u.scale = meters(n->scale);
        u.amplitude = percent(n->amplitude);
        u.offset = meters(n->offset);
        u.flip_horizontal = n->flip_horizontal;
        u.flip_vertical = n->flip_vertical;
        return u;
    }

    // The five outputs of Import Height Texture against the C++ version with `image`; a texel whose
    // image coordinate lies on the image's border to within rounding may take either side's value.
    // Returns how many texels lie outside the placed image.
    i64 expect_height_texture(Node_Import_Height_Texture* n, const ref::Rgba_Image& image, const std::string& what) {
        take_curve_rows(&n->node);
        const ref::Import_Height_Texture_Uniforms u = height_uniforms(n);
        const float* curve = curve_rows[n->node.curves[0].uid];
        const std::vector<f32> h = read_level(texture_of(&n->node, "output_main"), 0);
        std::vector<f32> masks[4];
        const char* names[4] = {"output_R", "output_G", "output_B", "output_A"};
        for (int k = 0; k < 4; ++k) masks[k] = read_level(texture_of(&n->node, names[k]), 0);
        const f32 magnitude = std::fabs(u.offset) + u.amplitude * u.scale;
        i64 outside = 0, mismatches = 0;
        f32 worst = 0;
        for (int y = 0; y < (int)RESOLUTION; ++y) {
            for (int x = 0; x < (int)RESOLUTION; ++x) {
                const ref::vec2 p = ref::import_height_texture_uv(x, y, u);
                const bool inside = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
                const f32 edge = std::min({std::fabs(p.x), std::fabs(p.x - 1), std::fabs(p.y), std::fabs(p.y - 1)});
                if (!inside) ++outside;
                const usize i = (usize)(y * (int)RESOLUTION + x);
                auto differences = [&](bool side, f32& dh, f32& dc) {
                    const ref::Import_Height_Texel t = ref::import_height_texture(p, side, image, u, curve);
                    const f32 want[4] = {t.c.x, t.c.y, t.c.z, t.c.w};
                    dh = std::fabs(h[i] - t.height);
                    dc = 0;
                    for (int k = 0; k < 4; ++k) dc = std::max(dc, std::fabs(masks[k][i] - want[k]));
                    return t;
                };
                f32 dh, dc;
                ref::Import_Height_Texel t = differences(inside, dh, dc);
                const f32 th = HEIGHT_AGREEMENT * magnitude, tc_ = UNORM16_HALF_STEP + CHANNEL_AGREEMENT;
                if ((dh > th || dc > tc_) && edge < 1e-5f) t = differences(!inside, dh, dc);
                worst = std::max(worst, dh / magnitude);
                if ((dh > th || dc > tc_) && mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": height " << h[i] << " instead of " << t.height
                                  << ", channels " << masks[0][i] << " " << masks[1][i] << " " << masks[2][i] << " "
                                  << masks[3][i] << " instead of " << t.c.x << " " << t.c.y << " " << t.c.z << " " << t.c.w;
            }
        }
        EXPECT_EQ(mismatches, 0) << what << ", worst relative height difference " << worst;
        std::printf("[ import   ] %s: worst relative height difference %.3g\n", what.c_str(), (double)worst);
        save_grey(h, what + " height");
        save_grey(masks[0], what + " red");
        return outside;
    }

    // The colour of an Import Texture node against the C++ version with `image`.
    void expect_texture(Node_Import_Texture* n, const ref::Rgba_Image& image, const std::string& what) {
        ref::Import_Texture_Uniforms u;
        const f32 inv = 1.0f / (f32)RESOLUTION;
        u.terrain_inv_size = {inv, inv};
        u.flip_horizontal = n->flip_horizontal, u.flip_vertical = n->flip_vertical;
        u.invert_red = n->invert_red_channel, u.invert_green = n->invert_green_channel;
        u.invert_blue = n->invert_blue_channel;
        const std::vector<f32> c = read_level(texture_of(&n->node, "output_color"), 0, 4);
        i64 mismatches = 0;
        for (int y = 0; y < (int)RESOLUTION; ++y)
            for (int x = 0; x < (int)RESOLUTION; ++x) {
                const ref::vec4 w = ref::import_texture(x, y, image, u);
                const f32 want[4] = {w.x, w.y, w.z, w.w};
                for (int k = 0; k < 4; ++k) {
                    const f32 got = c[(usize)(4 * (y * (int)RESOLUTION + x) + k)];
                    if (std::fabs(got - want[k]) > half_step(want[k]) + CHANNEL_AGREEMENT && mismatches++ < 5)
                        ADD_FAILURE() << what << " at " << x << " " << y << " channel " << k << ": " << got
                                      << " instead of " << want[k];
                }
            }
        EXPECT_EQ(mismatches, 0) << what;
        save_colour(c, what);
    }

    static std::string picture_path(std::string name) {
        for (char& ch : name)
            if (!std::isalnum((unsigned char)ch)) ch = '_';
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/import");
        std::filesystem::create_directories(folder);
        return folder + "/" + name + ".png";
    }

    // A single-channel level as a grey picture, black at its lowest value and white at its highest.
    static void save_grey(const std::vector<f32>& v, const std::string& name) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        const f32 span = *hi > *lo ? *hi - *lo : 1.0f;
        std::vector<u8> grey(v.size());
        for (usize i = 0; i < v.size(); ++i) grey[i] = (u8)std::lround(255.0f * (v[i] - *lo) / span);
        EXPECT_NE(stbi_write_png(picture_path(name).c_str(), (int)RESOLUTION, (int)RESOLUTION, 1, grey.data(), (int)RESOLUTION), 0);
    }

    // A colour level (four channels per texel) as an RGB picture, channels clamped to 0 .. 1.
    static void save_colour(const std::vector<f32>& v, const std::string& name) {
        std::vector<u8> rgb;
        for (usize i = 0; i < v.size(); i += 4)
            for (usize k = 0; k < 3; ++k) rgb.push_back((u8)std::lround(255.0f * std::clamp(v[i + k], 0.0f, 1.0f)));
        EXPECT_NE(stbi_write_png(picture_path(name).c_str(), (int)RESOLUTION, (int)RESOLUTION, 3, rgb.data(), 3 * (int)RESOLUTION), 0);
    }

    Test_Importer importer;
    nodes::Image_Import_Procedures previous;
};

// ---- Import Height Texture ----------------------------------------------------------------------------

struct Height_Case {
    std::string what;
    std::function<void(Node_Import_Height_Texture*)> set;
};

TEST_F(Import_Gl, ImportHeightTextureMatchesTheReference) {
    auto* n = add<Node_Import_Height_Texture>();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->scale, 800.0);
    EXPECT_EQ(n->amplitude, 15.0);
    n->height_filename = "relief.exr";
    settle_import(&n->node);
    ASSERT_EQ(importer.reads, std::vector<std::string>{"relief.exr"});
    ASSERT_EQ(importer.installed, 1);
    const ref::Rgba_Image image = relief_image();

    const Height_Case cases[] = {
        {"defaults", [](Node_Import_Height_Texture*) {}},
        {"position and scale", [](Node_Import_Height_Texture* t) { t->position = {300, -200}, t->scale = 500; }},
        {"rotation about a pivot",
         [](Node_Import_Height_Texture* t) { t->rotation = 35, t->rotation_pivot = {200, -150}, t->scale = 600; }},
        {"horizontal flip", [](Node_Import_Height_Texture* t) { t->flip_horizontal = true; }},
        {"vertical flip", [](Node_Import_Height_Texture* t) { t->flip_vertical = true, t->position = {-100, 50}; }},
        {"both flips turned", [](Node_Import_Height_Texture* t) {
             t->flip_horizontal = t->flip_vertical = true, t->rotation = -120, t->rotation_pivot = {-60, 90};
         }},
        {"larger than the terrain", [](Node_Import_Height_Texture* t) { t->scale = 1500, t->amplitude = 40, t->rotation = 10; }},
        // A curve above 0 at 0 and an offset: outside the image the height is offset + curve(0) x
        // amplitude x scale.
        {"curve and offset", [](Node_Import_Height_Texture* t) {
             set_curve(&t->node, 0, {{0, 0.3}, {0.5, 0.9}, {1, 0.6}});
             t->offset = 100, t->scale = 450, t->rotation = 60;
         }},
    };
    for (const Height_Case& c : cases) {
        SCOPED_TRACE(c.what);
        n->position = {0, 0}, n->rotation = 0, n->rotation_pivot = {0, 0}, n->scale = 800, n->amplitude = 15;
        n->offset = 0, n->flip_horizontal = n->flip_vertical = false;
        mask_modifier_test::reset_curves(&n->node);
        c.set(n);
        if (c.what != "defaults") {
            ASSERT_TRUE(settle(&n->node));
        }
        const i64 outside = expect_height_texture(n, image, "height texture " + c.what);
        if (HasFailure()) return;
        if (c.what == "larger than the terrain") {
            EXPECT_EQ(outside, 0);
        } else {
            EXPECT_GT(outside, 0) << "part of the terrain lies outside the placed image";
        }

        if (c.what == "curve and offset") {
            // The corner texel lies outside: every mask 0, the height the offset plus the curve at 0.
            take_curve_rows(&n->node);
            const f32 expected = meters(100) + ref::get_curve_at(0.0f, curve_rows[n->node.curves[0].uid]) * 0.15f * meters(450);
            EXPECT_NEAR(ref::get_curve_at(0.0f, curve_rows[n->node.curves[0].uid]), 0.3f, 1e-3f);
            EXPECT_NEAR(read_level(texture_of(&n->node, "output_main"), 0)[0], expected, 1e-6f);
            for (const char* name : {"output_R", "output_G", "output_B", "output_A"})
                EXPECT_EQ(read_level(texture_of(&n->node, name), 0)[0], 0.0f) << name;
        }
    }
    EXPECT_EQ(importer.reads.size(), 1u) << "parameter changes start no new read";
}

// ---- Import Texture ---------------------------------------------------------------------------------

struct Texture_Case {
    std::string what;
    std::function<void(Node_Import_Texture*)> set;
};

TEST_F(Import_Gl, ImportTextureMatchesTheReference) {
    auto* n = add<Node_Import_Texture>();
    ASSERT_NE(n, nullptr);
    n->height_filename = "square.exr";
    settle_import(&n->node);
    ASSERT_EQ(importer.installed, 1);

    // An image of the terrain's size: each texel reads one pixel exactly. By default the first texel
    // column takes the image's last pixel column; flipped horizontally, the first; flipped vertically, the
    // first row takes the last.
    const ref::Rgba_Image square = relief_image((int)RESOLUTION, (int)RESOLUTION);
    const int last = (int)RESOLUTION - 1;
    auto expect_pixels = [&](const char* what, auto&& pixel_of) {
        const std::vector<f32> c = read_level(texture_of(&n->node, "output_color"), 0, 4);
        for (int y = 0; y < (int)RESOLUTION; y += 7)
            for (int x = 0; x < (int)RESOLUTION; x += 5) {
                const auto [px, py] = pixel_of(x, y);
                const ref::vec4 w = square.at(px, py);
                const f32 want[4] = {w.x, w.y, w.z, w.w};
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(c[(usize)(4 * (y * (int)RESOLUTION + x) + k)], want[k], half_step(want[k]))
                        << what << " at " << x << " " << y << " channel " << k;
            }
    };
    expect_pixels("defaults", [&](int x, int y) { return std::pair{last - x, y}; });
    n->flip_horizontal = true;
    ASSERT_TRUE(settle(&n->node));
    expect_pixels("horizontal flip", [&](int x, int y) { return std::pair{x, y}; });
    n->flip_horizontal = false, n->flip_vertical = true;
    ASSERT_TRUE(settle(&n->node));
    expect_pixels("vertical flip", [&](int x, int y) { return std::pair{last - x, last - y}; });

    // A smaller image is stretched over the terrain with filtering, its sampler repeating.
    reimport(n, "relief.exr");
    settle_import(&n->node);
    ASSERT_EQ(importer.installed, 2);
    const ref::Rgba_Image image = relief_image();
    const Texture_Case cases[] = {
        {"defaults", [](Node_Import_Texture*) {}},
        {"horizontal flip", [](Node_Import_Texture* t) { t->flip_horizontal = true; }},
        {"vertical flip", [](Node_Import_Texture* t) { t->flip_vertical = true; }},
        {"both flips", [](Node_Import_Texture* t) { t->flip_horizontal = t->flip_vertical = true; }},
        {"red inverted", [](Node_Import_Texture* t) { t->invert_red_channel = true; }},
        {"green and blue inverted", [](Node_Import_Texture* t) { t->invert_green_channel = t->invert_blue_channel = true; }},
        {"all inverted and flipped", [](Node_Import_Texture* t) {
             t->invert_red_channel = t->invert_green_channel = t->invert_blue_channel = true, t->flip_vertical = true;
         }},
    };
    for (const Texture_Case& c : cases) {
        SCOPED_TRACE(c.what);
        n->flip_horizontal = n->flip_vertical = false;
        n->invert_red_channel = n->invert_green_channel = n->invert_blue_channel = false;
        c.set(n);
        ASSERT_TRUE(settle(&n->node));
        expect_texture(n, image, "texture " + c.what);
        if (HasFailure()) return;
    }
}

// ---- Installing images ---------------------------------------------------------------------------------

// Until the image is installed the node runs with the default import texture (zero everywhere); the
// installation re-runs it with the image.
TEST_F(Import_Gl, AnInstalledImageRerunsTheNode) {
    importer.hold = true;
    auto* n = add<Node_Import_Height_Texture>();
    ASSERT_NE(n, nullptr);
    n->height_filename = "relief.exr";
    n->offset = 64;
    ASSERT_TRUE(settle(&n->node));
    ASSERT_EQ(importer.reads.size(), 1u);
    ASSERT_EQ(importer.installed, 0);
    take_curve_rows(&n->node);
    const f32 ground = meters(64) + ref::get_curve_at(0.0f, curve_rows[n->node.curves[0].uid]) * 0.15f * meters(800);
    for (f32 v : read_level(texture_of(&n->node, "output_main"), 0)) ASSERT_NEAR(v, ground, 1e-7f);
    for (f32 v : read_level(texture_of(&n->node, "output_R"), 0)) ASSERT_EQ(v, 0.0f);

    importer.hold = false;
    EXPECT_GT(settle_import(&n->node), 0) << "the installation ran the node again";
    EXPECT_EQ(importer.installed, 1);
    EXPECT_EQ(importer.reads.size(), 1u);
    expect_height_texture(n, relief_image(), "height texture after installation");
}

// An image in another format than the techniques sample (here 8-bit normalised) would be refused at
// every dispatch; the node runs with the default import texture instead, with one log line, and takes
// the image once one in the right format is installed.
TEST_F(Import_Gl, AnImageOfAnotherFormatRunsWithTheDefaultTexture) {
    auto* n = add<Node_Import_Texture>();
    ASSERT_NE(n, nullptr);
    n->height_filename = "relief.png";
    n->invert_green_channel = true;
    Log_Capture log;
    settle_import(&n->node);
    ASSERT_EQ(importer.installed, 1);
    EXPECT_EQ(n->node.shaders_current_queue_index, (i64)n->node.shaders_execution_queue.size()) << "the step ran";
    // The default texture reads 0 everywhere: only the inverted green channel is 1.
    const std::vector<f32> c = read_level(texture_of(&n->node, "output_color"), 0, 4);
    for (usize i = 0; i < c.size(); i += 4) {
        ASSERT_EQ(c[i], 0.0f) << i / 4;
        ASSERT_EQ(c[i + 1], 1.0f) << i / 4;
        ASSERT_EQ(c[i + 2], 0.0f) << i / 4;
        ASSERT_EQ(c[i + 3], 0.0f) << i / 4;
    }
    auto fallbacks = [&] {
        std::vector<std::string> lines;
        for (const std::string& w : log.warnings())
            if (w.find("default import texture") != std::string::npos) lines.push_back(w);
        return lines;
    };
    ASSERT_EQ(fallbacks().size(), 1u);
    EXPECT_NE(fallbacks()[0].find("RGBA_UNORM8"), std::string::npos) << fallbacks()[0];

    reimport(n, "relief.exr");
    settle_import(&n->node);
    ASSERT_EQ(importer.installed, 2);
    expect_texture(n, relief_image(), "texture after a float image");
    // The new file name re-ran the node once more while the old image was still shown.
    const usize lines = fallbacks().size();
    EXPECT_LE(lines, 2u);
    n->invert_red_channel = true;
    ASSERT_TRUE(settle(&n->node));
    expect_texture(n, relief_image(), "texture after a float image, red inverted");
    EXPECT_EQ(fallbacks().size(), lines) << "no further line once the format fits";
}

// ---- Import Model ------------------------------------------------------------------------------------

// A quad drawn by the model technique in the node's mesh step, twice: once 200 m below the terrain's zero
// level, once moved to another quarter 450 m below. Where the model covers the terrain the height is
// clamp(-z x 0.0005 x 2048 / 1024, 0, 1), the mask 1 and the colour as drawn (1, 0, 1, z); elsewhere the
// target's clear colour (0.1, 0.1, 0.1, 1) gives height 0 and mask 0.
TEST_F(Import_Gl, ImportModelTurnsTheDrawnModelIntoHeightsMaskAndColour) {
    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->node.render_mesh);

    // From (-128, -64) to (256, 192) metres: texel edges every 16 m, so no texel centre lies on an edge.
    const f32 x0 = -128, y0 = -64, x1 = 256, y1 = 192;
    const f32 positions[6][4] = {{x0, y0, -200, 1}, {x1, y0, -200, 1}, {x1, y1, -200, 1},
                                 {x0, y0, -200, 1}, {x1, y1, -200, 1}, {x0, y1, -200, 1}};
    f32 normals[6][4];
    for (auto& v : normals) v[0] = 0, v[1] = 0, v[2] = 1, v[3] = 0;
    Imported_Model model;
    Imported_Mesh mesh;
    mesh.vertex_count = 6;
    mesh.positions = upload_buffer(positions, sizeof positions);
    mesh.normals = upload_buffer(normals, sizeof normals);
    model.meshes.push_back(mesh);
    model.instance_count = 2;
    model.instances[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    model.instances[1] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -320, -400, -250, 1};
    tc.imported_models[n->node.node.id] = &model;
    ASSERT_TRUE(settle(&n->node));

    // What the renderer drew at texel (x, y): the instance covering the texel centre, else the clear.
    auto drawn = [&](int x, int y) {
        const f32 wx = ((f32)x + 0.5f) * 16.0f - 512.0f, wy = ((f32)y + 0.5f) * 16.0f - 512.0f;
        if (wx > x0 && wx < x1 && wy > y0 && wy < y1) return ref::vec4{1, 0, 1, -200};
        if (wx > x0 - 320 && wx < x1 - 320 && wy > y0 - 400 && wy < y1 - 400) return ref::vec4{1, 0, 1, -450};
        return ref::vec4{0.1f, 0.1f, 0.1f, 1.0f};
    };
    const std::vector<f32> h = read_level(texture_of(&n->node, "output_main"), 0);
    const std::vector<f32> mask = read_level(texture_of(&n->node, "output_mask"), 0);
    const std::vector<f32> colour = read_level(texture_of(&n->node, "output_color"), 0, 4);
    const std::vector<f32> target = read_level(tc.dummy_color, 0, 4);
    i64 covered = 0;
    for (int y = 0; y < (int)RESOLUTION; ++y) {
        for (int x = 0; x < (int)RESOLUTION; ++x) {
            const usize i = (usize)(y * (int)RESOLUTION + x);
            const ref::vec4 c = drawn(x, y);
            ASSERT_EQ(target[4 * i + 3], c.w) << "drawn at " << x << " " << y;
            const ref::Import_Mesh_Texel t = ref::import_mesh(c, (f32)TERRAIN_METERS);
            if (t.mask > 0) ++covered;
            ASSERT_NEAR(h[i], t.height, 1e-7f) << x << " " << y;
            ASSERT_EQ(mask[i], t.mask) << x << " " << y;
            const f32 want[4] = {t.color.x, t.color.y, t.color.z, t.color.w};
            for (int k = 0; k < 4; ++k) ASSERT_NEAR(colour[4 * i + (usize)k], want[k], half_step(want[k])) << x << " " << y;
        }
    }
    // 24 x 16 texels per instance, the formula's two heights (texels 24 .. 47 x 28 .. 43, and 4 .. 27
    // x 3 .. 18).
    EXPECT_EQ(covered, 2 * 24 * 16);
    EXPECT_NEAR(h[(usize)(35 * (int)RESOLUTION + 30)], 0.2f, 1e-6f);
    EXPECT_NEAR(h[(usize)(10 * (int)RESOLUTION + 10)], 0.45f, 1e-6f);
    save_grey(h, "model height");
    save_colour(colour, "model colour");
}

// ---- A graph ------------------------------------------------------------------------------------------

TEST_F(Import_Gl, ImportedHeightsErodedAndRenderedWithAnImportedColour) {
    auto* height = add<Node_Import_Height_Texture>();
    auto* colour = add<Node_Import_Texture>();
    auto* fluvial = add<nodes::Node_Filter_Fluvial_Erosion>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(height && colour && fluvial && renderer);
    height->height_filename = "relief.exr";
    height->scale = 1500;
    colour->height_filename = "relief.exr";
    ASSERT_TRUE(link(&height->node, &fluvial->node, "Heightmap"));
    ASSERT_TRUE(link(&fluvial->node, &renderer->node, "Heightmap"));
    ASSERT_TRUE(link(&colour->node, &renderer->node, "Color"));
    settle_import(&renderer->node);
    ASSERT_EQ(importer.installed, 2);

    const std::vector<f32> in = read_level(texture_of(&height->node, "output_main"), 0);
    const std::vector<f32> out = read_level(texture_of(&fluvial->node, "output_main"), 0);
    f64 change = 0;
    for (usize i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        change += std::fabs(in[i] - out[i]);
    }
    EXPECT_GT(change, 0.0) << "the erosion changed the imported relief";
    // The Renderer reads the imported colour map.
    const nodes::Texture_Data* colour_in = slot(&renderer->node, "color_map");
    ASSERT_NE(colour_in, nullptr);
    EXPECT_EQ(colour_in->texture[0], texture_of(&colour->node, "output_color"));
    expect_texture(colour, relief_image(), "graph colour");
    save_grey(out, "graph eroded height");
}

}  // namespace

// ---- The program's image importer ------------------------------------------------------------------

namespace {

// Pixels of a small file and the four floats per pixel the importer must show for them.
struct File_Image {
    qam::Image_Format format = qam::Image_Format::SRGB;
    u32 w = 0, h = 0;
    std::vector<u8> bytes;     // as the layer holds them
    std::vector<f32> shown;    // RGBA per pixel
};

template <class T>
void put(std::vector<u8>& out, T v) {
    u8 b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// A w x h image of `channels` 8-bit samples that differ everywhere.
File_Image unorm8_image(qam::Image_Format format, int channels, u32 w = 5, u32 h = 3) {
    File_Image f{format, w, h, {}, {}};
    for (u32 i = 0; i < w * h; ++i) {
        f32 v[4] = {0, 0, 0, 1};
        for (int k = 0; k < channels; ++k) {
            const u8 b = (u8)((i * 37 + (u32)k * 91 + 11) % 256);
            f.bytes.push_back(b);
            v[k] = (f32)b / 255.0f;
        }
        if (channels == 1) v[1] = v[2] = v[0];
        f.shown.insert(f.shown.end(), v, v + 4);
    }
    return f;
}

// A grey image of 16-bit samples (little-endian in the layer).
File_Image grey16_image(u32 w = 5, u32 h = 3) {
    File_Image f{qam::Image_Format::R_UNORM16, w, h, {}, {}};
    for (u32 i = 0; i < w * h; ++i) {
        const u16 v = (u16)(i * 4099 + 7);  // uses the low byte too: 8 bits would lose it
        put(f.bytes, v);
        const f32 s = (f32)v / 65535.0f;
        f.shown.insert(f.shown.end(), {s, s, s, 1});
    }
    return f;
}

class Real_Import_Gl : public Import_Gl {
protected:
    void SetUp() override {
        Import_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows()));
        assets_started = true;
        tc.qam_ctx = &assets;
        relvyn::terrain::install_image_importer();
        files = folder + "/home";
    }

    void TearDown() override {
        if (started) {
            // The nodes' imports go first, while the asset system still serves them.
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            relvyn::terrain::import_fini(&import);
            run_frames();
        }
        if (assets_started) qam::fini(&assets);
        Import_Gl::TearDown();
    }

    // Writes an image file through the asset system's writer `handler`.
    std::string write_image(const std::string& name, const File_Image& f, std::string_view handler) {
        qam::Image* image = qam::image_new(name);
        EXPECT_NE(qam::image_add_layer(image, "main", f.format, {f.w, f.h}, f.bytes, qam::Layer_Data_Mode::COPY), nullptr);
        const std::string path = files + "/" + name;
        qam::Resource* r = qam::write_file(&assets, path, handler, image, 0);
        EXPECT_NE(r, nullptr);
        qam::resource_wait(r);
        EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED) << name;
        qam::dispose(r);
        qam::image_free(image);
        return path;
    }

    // An import over the test's asset system and render interface, nothing in flight.
    Import_Context fresh_import() {
        Import_Context c;
        c.qam_ctx = &assets;
        c.qri_ctx = &qri_ctx;
        return c;
    }

    std::string write_bytes(const std::string& name, std::string_view bytes) {
        const std::string path = files + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Waits for the read in flight (the asset worker's end, not a clock), then runs the importer's two
    // stages: the frame that handles the read records the upload and answers false, the replay
    // completes it, and the next update installs it. Returns whether a texture was installed.
    bool finish_import(Import_Context* c) {
        if (c->pending.resource) qam::resource_wait(c->pending.resource);
        EXPECT_FALSE(relvyn::terrain::import_update(c)) << "the frame that handles the read installs nothing";
        if (!c->pending.promise) return false;
        qri::execute(&qri_ctx);
        return relvyn::terrain::import_update(c);
    }

    void start(Import_Context* c, const std::string& path, std::array<i32, 2> dimensions = {0, 0},
               qam::Image_Format format = qam::Image_Format::SRGB, bool swap = false) {
        relvyn::terrain::import_start(c, path, dimensions, format, swap);
    }

    // The shown texture, texel by texel, against the expected floats.
    void expect_shown(const Import_Context& c, const File_Image& f, const std::string& what) {
        ASSERT_NE(c.texture, nullptr) << what;
        EXPECT_EQ(c.texture->format, qri::Texture_Format::RGBA_F32) << what;
        ASSERT_EQ(c.texture->extent[0], f.w) << what;
        ASSERT_EQ(c.texture->extent[1], f.h) << what;
        const std::vector<f32> got = read_level(c.texture, 0, 4);
        ASSERT_EQ(got.size(), f.shown.size());
        i64 wrong = 0;
        for (usize i = 0; i < got.size(); ++i)
            if (std::fabs(got[i] - f.shown[i]) > 1e-6f && wrong++ < 4)
                ADD_FAILURE() << what << ": texel " << i / 4 << " channel " << i % 4 << " is " << got[i] << ", not "
                              << f.shown[i];
    }

    qam::Context assets;
    bool assets_started = false;
    std::string files;
    Import_Context import;
};

TEST_F(Real_Import_Gl, EveryFileKindIsShownAsFourFloatsPerTexel) {
    struct Case {
        std::string what;
        std::string file;
        File_Image image;
        std::array<i32, 2> dimensions{0, 0};
        qam::Image_Format raw_format = qam::Image_Format::SRGB;
        bool swap = false;
    };
    std::vector<Case> cases;
    cases.push_back({"PNG grey", "grey.png", unorm8_image(qam::Image_Format::R_UNORM8, 1)});
    cases.push_back({"PNG RGB", "rgb.png", unorm8_image(qam::Image_Format::RGB_UNORM8, 3)});
    cases.push_back({"PNG RGBA", "rgba.png", unorm8_image(qam::Image_Format::RGBA_UNORM8, 4)});
    {
        // A 16-bit PNG the program wrote comes back with all 16 bits of every sample: 1 is shown as
        // 1/65535 and 1000 as 1000/65535 (8 bits would give 0 and 3/255).
        File_Image f = grey16_image();
        const u16 exact[] = {1, 1000, 0, 65535, 255, 256};
        for (usize i = 0; i < std::size(exact); ++i) {
            f.bytes[2 * i] = (u8)exact[i];
            f.bytes[2 * i + 1] = (u8)(exact[i] >> 8);
            const f32 s = (f32)exact[i] / 65535.0f;
            std::fill_n(f.shown.begin() + 4 * (std::ptrdiff_t)i, 3, s);
        }
        EXPECT_EQ(f.shown[0], 1.0f / 65535.0f);
        write_image("grey16.png", f, "PNG");
        cases.push_back({"PNG 16-bit grey", "grey16.png", f});
    }
    {
        // EXR with half floats, values a half holds exactly (outside 0..1 too).
        File_Image f{qam::Image_Format::RGBA_F16, 4, 2, {}, {}};
        const f32 values[] = {0.25f, -1.5f, 1000.0f, 0.0009765625f, 2.0f, 0.5f, -0.125f, 1.0f};
        for (u32 i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) {
                const f32 v = values[(i + (u32)k * 3) % 8];
                put(f.bytes, core::f32_to_f16(v));
                f.shown.push_back(v);
            }
        cases.push_back({"EXR half", "half.exr", f});
    }
    for (Case& c : cases) {
        if (c.file == "grey16.png") continue;
        const char* handler = c.file.ends_with(".exr") ? "EXR" : "PNG";
        write_image(c.file, c.image, handler);
    }
    {
        // RAW 16-bit big-endian: the node's "INT16" with "Big Endian".
        File_Image f = grey16_image(6, 2);
        std::string bytes;
        for (usize i = 0; i < f.bytes.size(); i += 2) bytes += {(char)f.bytes[i + 1], (char)f.bytes[i]};
        write_bytes("height16.raw", bytes);
        cases.push_back({"RAW INT16 big-endian", "height16.raw", f, {6, 2}, qam::Image_Format::R_UNORM16, true});
    }
    {
        // RAW float little-endian: "FLOAT", "Little Endian".
        File_Image f{qam::Image_Format::R_F32, 3, 4, {}, {}};
        for (u32 i = 0; i < 12; ++i) {
            const f32 v = (f32)i * 0.37f - 1.25f;
            put(f.bytes, v);
            f.shown.insert(f.shown.end(), {v, v, v, 1});
        }
        write_bytes("height32.raw", std::string_view((const char*)f.bytes.data(), f.bytes.size()));
        cases.push_back({"RAW FLOAT little-endian", "height32.raw", f, {3, 4}, qam::Image_Format::R_F32, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import_Context ctx = fresh_import();
        start(&ctx, files + "/" + c.file, c.dimensions, c.raw_format, c.swap);
        ASSERT_NE(ctx.pending.resource, nullptr);
        EXPECT_TRUE(finish_import(&ctx));
        expect_shown(ctx, c.image, c.what);
        EXPECT_EQ(ctx.pending.resource, nullptr);
        EXPECT_EQ(ctx.pending.texture, nullptr);
        relvyn::terrain::import_fini(&ctx);
        EXPECT_EQ(ctx.qam_ctx, nullptr);
        EXPECT_EQ(ctx.texture, nullptr);
    }
    run_frames();
}

// What a failed or replaced import leaves: the shown texture stays until a new one is in place.
TEST_F(Real_Import_Gl, TheShownTextureSurvivesFailuresAndReplacements) {
    // A fresh context only gets cleared.
    Import_Context fresh = fresh_import();
    relvyn::terrain::import_fini(&fresh);
    EXPECT_EQ(fresh.qam_ctx, nullptr);
    EXPECT_EQ(fresh.qri_ctx, nullptr);

    import = fresh_import();
    const File_Image a = unorm8_image(qam::Image_Format::RGBA_UNORM8, 4);
    const File_Image b = unorm8_image(qam::Image_Format::R_UNORM8, 1, 4, 4);
    const std::string a_png = write_image("a.png", a, "PNG");
    const std::string b_png = write_image("b.png", b, "PNG");
    start(&import, a_png);
    ASSERT_TRUE(finish_import(&import));
    qri::Texture* shown = import.texture;
    expect_shown(import, a, "a");

    // An empty path changes nothing, in flight or not.
    start(&import, "");
    EXPECT_EQ(import.pending.resource, nullptr);
    start(&import, b_png);
    qam::Resource* in_flight = import.pending.resource;
    start(&import, "");
    EXPECT_EQ(import.pending.resource, in_flight);
    relvyn::terrain::import_cancel(&import);
    EXPECT_EQ(import.pending.resource, nullptr);
    EXPECT_EQ(import.texture, shown);

    // Files that fail: the shown texture stays, nothing is pending afterwards, and the import keeps why
    // (for the node's file row) and says which file and why in one error line.
    std::string raw_bytes(5 * 3 * 2, '\x40');
    std::ifstream png_file(a_png, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(png_file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty());
    const std::string not_read = "not an image file this program reads";
    const std::string raw_size = "the file's size does not match the RAW width, height and format";
    // A BMP of 2 x 1 compressed with run lengths (RLE8: a run of two, the end of the bitmap): well
    // formed, of a kind the image reader does not read.
    std::string rle = "BM";
    auto le = [&](u32 v, int bytes) {
        for (int k = 0; k < bytes; k++) rle += char(v >> (8 * k));
    };
    le(62 + 4, 4), le(0, 4), le(62, 4);
    le(40, 4), le(2, 4), le(1, 4), le(1, 2), le(8, 2), le(1, 4), le(4, 4), le(0, 4), le(0, 4), le(2, 4), le(0, 4);
    le(0x00FF0000, 4), le(0x000000FF, 4);  // red, blue
    rle += std::string("\2\1\0\1", 4);
    struct Failing {
        std::string what, path;
        std::array<i32, 2> dimensions;
        qam::Image_Format format;
        std::string reason;
    } failing[] = {
        // ".RAW" is not RAW: the content readers find nothing for headerless bytes.
        {"upper-case RAW", write_bytes("h.RAW", raw_bytes), {5, 3}, qam::Image_Format::R_UNORM16, not_read},
        // The node's RAW option off: 0 x 0 pixels expected, so any non-empty file is the wrong size.
        {"RAW with the option off", write_bytes("h.raw", raw_bytes), {0, 0}, qam::Image_Format::SRGB, raw_size},
        {"RAW of the wrong size", write_bytes("short.raw", raw_bytes.substr(1)), {5, 3}, qam::Image_Format::R_UNORM16,
         raw_size},
        {"truncated PNG", write_bytes("cut.png", png.substr(0, png.size() / 2)), {0, 0}, qam::Image_Format::SRGB,
         "the file is damaged or cut short"},
        {"run-length BMP", write_bytes("rle.bmp", rle), {0, 0}, qam::Image_Format::SRGB, not_read},
        {"a text file", write_bytes("notes.png", "these are not pixels\n"), {0, 0}, qam::Image_Format::SRGB, not_read},
        {"a missing file", files + "/missing.png", {0, 0}, qam::Image_Format::SRGB, "the file was not found"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        Log_Capture log;
        start(&import, f.path, f.dimensions, f.format);
        ASSERT_NE(import.pending.resource, nullptr);
        EXPECT_EQ(import.failure, "") << "a new import forgets the last failure";
        EXPECT_FALSE(finish_import(&import));
        EXPECT_EQ(import.texture, shown);
        EXPECT_EQ(import.pending.resource, nullptr);
        EXPECT_EQ(import.pending.texture, nullptr);
        EXPECT_EQ(import.pending.promise, nullptr);
        EXPECT_EQ(import.failure, f.reason);
        std::vector<std::string> errors;
        for (const Log_Capture::Line& l : log.lines)
            if (l.level >= core::Warning) errors.push_back(l.text);
        EXPECT_EQ(errors, std::vector<std::string>{"Import of '" + f.path + "' failed: " + f.reason});
    }
    expect_shown(import, a, "a after the failures");

    // RAW dimensions keep their low 16 bits: 65541 x 65539 asks for 5 x 3.
    start(&import, write_bytes("wide.raw", raw_bytes), {65536 + 5, 65536 + 3}, qam::Image_Format::R_UNORM16);
    ASSERT_NE(import.pending.resource, nullptr);
    const qam::RAW_Options asked =
        qam::raw_options_from_flags(static_cast<qam::Resource_Private*>(import.pending.resource)->flags);
    EXPECT_EQ(asked.w, 5);
    EXPECT_EQ(asked.h, 3);
    EXPECT_EQ(asked.format, qam::Image_Format::R_UNORM16);
    EXPECT_EQ(asked.flags, qam::RAW_Flag::GPU);
    ASSERT_TRUE(finish_import(&import));
    EXPECT_NE(import.texture, shown);
    EXPECT_EQ(import.failure, "") << "an image in place leaves no failure";
    shown = import.texture;

    // A second import while the first is reading: the first request is given back, the shown texture
    // stays until the second one is in place.
    start(&import, a_png);
    in_flight = import.pending.resource;
    start(&import, b_png);
    EXPECT_NE(import.pending.resource, in_flight);
    EXPECT_EQ(import.texture, shown);
    ASSERT_TRUE(finish_import(&import));
    expect_shown(import, b, "b");
    shown = import.texture;

    // A second import while an upload is in flight: that upload's texture goes, the shown one stays.
    start(&import, a_png);
    qam::resource_wait(import.pending.resource);
    EXPECT_FALSE(relvyn::terrain::import_update(&import));
    ASSERT_NE(import.pending.texture, nullptr);
    start(&import, a_png);
    EXPECT_EQ(import.pending.texture, nullptr);
    EXPECT_EQ(import.pending.transfer, nullptr);
    EXPECT_EQ(import.texture, shown);
    qri::execute(&qri_ctx);
    EXPECT_EQ(import.texture, shown);

    // Re-importing the same file is no special case: a new texture replaces the old once uploaded.
    ASSERT_TRUE(finish_import(&import));
    EXPECT_NE(import.texture, shown);
    expect_shown(import, a, "a again");
    start(&import, a_png);
    shown = import.texture;
    ASSERT_TRUE(finish_import(&import));
    EXPECT_NE(import.texture, shown);
    expect_shown(import, a, "a a third time");
}

// Import Height Texture through the engine with the program's importer: the node re-runs once the
// file's image is in place and matches its C++ version over the decoded pixels.
TEST_F(Real_Import_Gl, ANodeShowsTheFileItNames) {
    // The relief image as a 16-bit RGBA PNG would lose nothing the comparison sees; an 8-bit one is
    // what most files are.
    const ref::Rgba_Image relief = relief_image();
    File_Image f{qam::Image_Format::RGBA_UNORM8, (u32)relief.w, (u32)relief.h, {}, {}};
    ref::Rgba_Image decoded{relief.w, relief.h, {}};
    for (f32 v : relief.v) {
        const u8 b = (u8)std::lround(v * 255.0f);
        f.bytes.push_back(b);
        decoded.v.push_back((f32)b / 255.0f);
    }
    auto* n = add<Node_Import_Height_Texture>();
    ASSERT_NE(n, nullptr);
    n->height_filename = write_image("relief.png", f, "PNG");
    // Frames until the node has an import, its read and upload are done and the graph has settled.
    bool installed = false;
    for (int i = 0; i < 20 && !installed; ++i) {
        ASSERT_TRUE(run_until_settled(&n->node).settled);
        Import_Context* c = n->import_context;
        ASSERT_NE(c, nullptr);
        if (c->pending.resource) qam::resource_wait(c->pending.resource);
        installed = c->texture && !c->pending.resource && !c->pending.promise && !n->node.has_to_update;
    }
    ASSERT_TRUE(installed);
    expect_height_texture(n, decoded, "real importer png");
}

// ---- The program's model importer ---------------------------------------------------------------------

// Import Model nodes naming Blender-written FBX files, loaded by the program's importer through the real
// asset system and drawn by the program's model technique. What the target must hold is computed here:
// for every texel centre, the smallest world z of the triangles covering it (each vertex through the
// instance matrix and the mesh transform, the latter from the scene's quaternion arithmetic), else the
// clear colour. Texel centres within a hair of a triangle's edge are not compared.
class Model_Gl : public Import_Gl {
protected:
    void SetUp() override {
        Import_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<qam::Reader> rows(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        rows.push_back(qam::abc::abc_reader_row());
        rows.push_back(qam::fbx_reader_row());
        rows.push_back(qam::obj_reader_row());
        ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, rows, {}));
        assets_started = true;
        tc.qam_ctx = &assets;
        buffer_bytes_before = qri_ctx.buffer_bytes[0];
    }
    void TearDown() override {
        if (started) {
            terrain_test::stdout_lines([&] { relvyn::terrain::imported_models_destroy_all(&tc); });
            EXPECT_EQ(qri_ctx.buffer_bytes[0], buffer_bytes_before) << "every model buffer was released";
            for (qam::Resource* r : reads) qam::dispose(r);
            run_frames();
        }
        if (assets_started) qam::fini(&assets);
        Import_Gl::TearDown();
    }

    static std::string fixture(const std::string& name) {
        return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx") / name).string();
    }

    // The node's model update until its read has been loaded (or failed).
    void load(Node_Import_Model* n) {
        for (int i = 0; i < 100; ++i) {
            terrain_test::stdout_lines([&] { relvyn::terrain::update_imported_models(&tc); });
            if (n->import_status != nodes::Node_Import_Model_Status::Pending) return;
            auto it = tc.imported_models.find(n->node.node.id);
            if (it != tc.imported_models.end() && it->second->request) qam::resource_wait(it->second->request);
        }
    }

    // An Alembic archive written with the asset system's Ogawa writer: the file header, the root group
    // (archive version, library version, the top object, no metadata, one time sampling of one sample
    // at 0 s, empty indexed metadata).
    bool write_abc(const std::string& path, const qam::abc::Output_Object& root) {
        using namespace qam::abc;
        auto [stream, opened] = qio::stream_open_file_on(vfs, vfs->sys_mount, path,
                                                         qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        if (!opened) return false;
        Ogawa_Writer w;
        ogawa_writer_init(&w, stream);
        auto append = [&](const void* bytes, u64 n) {
            if (!w.output.ogawa_write_at(&w.output, bytes, n, w.position)) return false;
            w.position += n;
            return true;
        };
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0xFF, 0x00, 0x01};
        bool ok = w.output.ogawa_write_at(&w.output, header, 16, 0);
        w.position = 16;
        const auto group = ok ? write_group(&w, 6) : std::nullopt;
        ok = group && w.output.ogawa_write_at(&w.output, &*group, 8, 8);
        const auto version = ok ? write_i32_data(&w, 0) : std::nullopt;
        const auto library = ok ? write_i32_data(&w, 10716) : std::nullopt;
        ok = version && library && write_group_slot(&w, *group, 0, *version) && write_group_slot(&w, *group, 1, *library);
        const u32 max_samples = 1, stored = 1;
        const f64 per_cycle = 1.0 / 24, start = 0;
        ok = ok && begin_data(&w) && append(&max_samples, 4) && append(&per_cycle, 8) && append(&stored, 4) &&
             append(&start, 8);
        const auto samplings = ok ? end_data(&w) : std::nullopt;
        ok = samplings && write_group_slot(&w, *group, 4, *samplings) &&
             write_group_slot(&w, *group, 3, OGAWA_EMPTY_DATA) && write_group_slot(&w, *group, 5, OGAWA_EMPTY_DATA);
        const auto top = ok ? write_object_headers(&w, root.properties, root.children) : std::nullopt;
        ok = top && write_group_slot(&w, *group, 2, *top);
        return qio::stream_close(stream) && ok;
    }

    // The scene of the file, read again for the test's own arithmetic.
    const qam::FBX_Scene* scene(const std::string& path) {
        qam::Resource* r = qam::read_file(&assets, path, {}, relvyn::terrain::MODEL_READ_FLAGS);
        reads.push_back(r);
        return relvyn::terrain::completed_scene(r);
    }

    struct Triangle {
        std::array<std::array<f64, 3>, 3> p;
    };

    // rotate(q, p x s) + t.
    static std::array<f64, 3> place(const qam::FBX_Transform& t, std::array<f64, 3> p) {
        for (usize i = 0; i < 3; ++i) p[i] *= (f64)(&t.scale.x)[i];
        const std::array<f64, 3> q{t.rotation.x, t.rotation.y, t.rotation.z};
        const f64 w = t.rotation.w;
        auto cross = [](const std::array<f64, 3>& a, const std::array<f64, 3>& b) {
            return std::array<f64, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        const auto c1 = cross(q, p), c2 = cross(q, c1);
        std::array<f64, 3> r;
        for (usize i = 0; i < 3; ++i) r[i] = p[i] + 2 * w * c1[i] + 2 * c2[i] + (f64)(&t.translation.x)[i];
        return r;
    }

    // The triangles of every instance of the model, in world metres. `posed` gives a mesh's vertex as
    // drawn (before the mesh transform).
    template <class Posed>
    static std::vector<Triangle> world_triangles(const relvyn::terrain::Imported_Model& model, const qam::FBX_Scene& s,
                                                 Posed posed) {
        std::vector<Triangle> out;
        const qam::FBX_Model& m = s.models.data[0];
        for (i64 k = 0; k < model.instance_count; ++k) {
            const relvyn::terrain::Matrix4& inst = model.instances[(usize)k];
            for (i64 i = 0; i < m.meshes.count; ++i) {
                const qam::FBX_Mesh& mesh = m.meshes.data[i];
                // A mesh without indices is drawn as consecutive triples of its vertices.
                const bool indexed = mesh.indices.count > 0;
                const i64 corners = indexed ? mesh.indices.count : mesh.vertices->positions.count;
                for (i64 t = 0; t + 2 < corners; t += 3) {
                    Triangle tri;
                    for (usize c = 0; c < 3; ++c) {
                        const u32 v = indexed ? mesh.indices.data[t + (i64)c] : (u32)(t + (i64)c);
                        const std::array<f64, 3> p = place(mesh.transform, posed(mesh, v));
                        for (usize r = 0; r < 3; ++r)
                            tri.p[c][r] = inst[r] * p[0] + inst[4 + r] * p[1] + inst[8 + r] * p[2] + inst[12 + r];
                    }
                    out.push_back(tri);
                }
            }
        }
        return out;
    }

    static std::array<f64, 3> stored(const qam::FBX_Mesh& mesh, u32 v) {
        const qam::float4& p = mesh.vertices->positions.data[v];
        return {p.x, p.y, p.z};
    }

    // The world z the target must hold at every texel (NaN where the texel is not compared; the clear
    // colour's 1 where nothing covers it).
    static std::vector<f64> expected_alpha(const std::vector<Triangle>& triangles) {
        std::vector<f64> out(RESOLUTION * RESOLUTION, 1.0);
        const f64 texel = (f64)TERRAIN_METERS / RESOLUTION, h = TERRAIN_METERS * 0.5;
        for (u32 y = 0; y < RESOLUTION; ++y)
            for (u32 x = 0; x < RESOLUTION; ++x) {
                const f64 px = (x + 0.5) * texel - h, py = (y + 0.5) * texel - h;
                f64 best = 1e30;
                bool unsure = false;
                for (const Triangle& t : triangles) {
                    const auto& a = t.p[0];
                    const auto& b = t.p[1];
                    const auto& c = t.p[2];
                    const f64 area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
                    if (std::fabs(area) < 1e-6) continue;
                    const f64 l1 = ((px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1])) / area;
                    const f64 l2 = ((b[0] - a[0]) * (py - a[1]) - (px - a[0]) * (b[1] - a[1])) / area;
                    const f64 l0 = 1 - l1 - l2;
                    const f64 edge = 1e-3;
                    if (l0 < -edge || l1 < -edge || l2 < -edge) continue;
                    if (l0 < edge || l1 < edge || l2 < edge) unsure = true;
                    const f64 z = l0 * a[2] + l1 * b[2] + l2 * c[2];
                    if (z > -h && z < h) best = std::min(best, z);
                }
                out[y * RESOLUTION + x] = unsure ? std::nan("") : best < 1e29 ? best : 1.0;
            }
        return out;
    }

    // Compares the node's outputs and the target with the expected alphas; the count of covered texels.
    i64 expect_drawn(Node_Import_Model* n, const std::vector<f64>& alpha, const std::string& what) {
        const std::vector<f32> height = read_level(texture_of(&n->node, "output_main"), 0);
        const std::vector<f32> mask = read_level(texture_of(&n->node, "output_mask"), 0);
        const std::vector<f32> target = read_level(tc.dummy_color, 0, 4);
        i64 covered = 0, compared = 0;
        for (usize i = 0; i < alpha.size(); ++i) {
            if (std::isnan(alpha[i])) continue;
            ++compared;
            const bool model = alpha[i] != 1.0;
            const ref::vec4 c = model ? ref::vec4{1, 0, 1, (f32)alpha[i]} : ref::vec4{0.1f, 0.1f, 0.1f, 1.0f};
            const ref::Import_Mesh_Texel t = ref::import_mesh(c, (f32)TERRAIN_METERS);
            EXPECT_NEAR(target[4 * i + 3], c.w, 1e-3f * std::max(1.0f, std::fabs(c.w))) << what << " texel " << i;
            EXPECT_NEAR(target[4 * i], c.x, 1e-6f) << what << " texel " << i;
            EXPECT_NEAR(height[i], t.height, 2e-6f) << what << " texel " << i;
            EXPECT_EQ(mask[i], t.mask) << what << " texel " << i;
            if (model) ++covered;
        }
        EXPECT_GT(compared, (i64)(alpha.size() * 3 / 4)) << what;
        save_grey(height, what + " height");
        save_colour(read_level(texture_of(&n->node, "output_color"), 0, 4), what + " colour");
        return covered;
    }

    qam::Context assets;
    bool assets_started = false;
    std::vector<qam::Resource*> reads;
    u64 buffer_bytes_before = 0;
};

TEST_F(Model_Gl, TwoPartsInCentimetresLandAtTheirPlacesAndHeights) {
    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    n->filename = fixture("blender_parts_cm.fbx");
    n->scale = 100;
    load(n);
    ASSERT_EQ(n->import_status, nodes::Node_Import_Model_Status::Loaded);
    const relvyn::terrain::Imported_Model* model = tc.imported_models.at(n->node.node.id);
    ASSERT_EQ(model->instance_count, 1);
    ASSERT_TRUE(settle(&n->node));

    const qam::FBX_Scene* s = scene(fixture("blender_parts_cm.fbx"));
    ASSERT_NE(s, nullptr);
    const std::vector<f64> alpha = expected_alpha(world_triangles(*model, *s, stored));
    const i64 covered = expect_drawn(n, alpha, "two parts");
    // North: 256 m square (16 x 16 texels) 200 m down; South: 128 m (8 x 8 texels) 450 m down. The
    // diagonal between each square's two triangles runs through 16 and 8 texel centres, not compared.
    EXPECT_EQ(covered, 16 * 16 + 8 * 8 - 16 - 8);
    const std::vector<f32> height = read_level(texture_of(&n->node, "output_main"), 0);
    const f32 north = ref::import_mesh({1, 0, 1, -200}, (f32)TERRAIN_METERS).height;
    const f32 south = ref::import_mesh({1, 0, 1, -450}, (f32)TERRAIN_METERS).height;
    // Texel (x, y) has its centre at ((x + 0.5) x 16 - 512, (y + 0.5) x 16 - 512) metres.
    EXPECT_NEAR(height[(usize)(20 * RESOLUTION + 20)], north, 1e-6f);  // (-184, -184)
    EXPECT_NEAR(height[(usize)(40 * RESOLUTION + 44)], south, 1e-6f);  // (192, 128)
    EXPECT_EQ(height[(usize)(40 * RESOLUTION + 20)], 0.0f);
    EXPECT_NEAR(north, 0.2f, 1e-6f);
    EXPECT_NEAR(south, 0.45f, 1e-6f);
}

TEST_F(Model_Gl, AThreeByThreeAtlasDrawsNineInstances) {
    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    n->filename = fixture("blender_parts_cm.fbx");
    n->scale = 100;
    n->atlas_size = nodes::Splatter_Atlas_Size::_3_by_3;
    load(n);
    ASSERT_EQ(n->import_status, nodes::Node_Import_Model_Status::Loaded);
    const relvyn::terrain::Imported_Model* model = tc.imported_models.at(n->node.node.id);
    ASSERT_EQ(model->instance_count, 9);
    ASSERT_TRUE(settle(&n->node));
    const qam::FBX_Scene* s = scene(fixture("blender_parts_cm.fbx"));
    ASSERT_NE(s, nullptr);
    const std::vector<Triangle> triangles = world_triangles(*model, *s, stored);
    EXPECT_EQ(triangles.size(), 9u * 4u);
    EXPECT_GT(expect_drawn(n, expected_alpha(triangles), "nine instances"), 0);
}

TEST_F(Model_Gl, ASkinnedTubeIsDrawnInItsFrameZeroPose) {
    const qam::FBX_Scene* s = scene(fixture("blender_skinned.fbx"));
    ASSERT_NE(s, nullptr);
    const qam::FBX_Model& fm = s->models.data[0];
    ASSERT_NE(fm.skeleton, nullptr);
    const qam::FBX_Bone* bones = fm.skeleton->bones.data;
    const u32 bone_count = (u32)fm.skeleton->bones.count;
    const qam::FBX_Transform* keys = fm.skeleton->animations.data[0].keyframes.data;
    // Frame 0: sum(w x K(0, b) x B(b) x v).
    auto posed = [&](const qam::FBX_Mesh& mesh, u32 v) {
        std::array<f64, 3> p{};
        const qam::float4& w = mesh.vertices->bone_weights.data[v];
        const qam::uint4& b = mesh.vertices->bone_indices.data[v];
        for (usize k = 0; k < 4; ++k) {
            const f64 weight = (&w.x)[k];
            const u32 bone = (&b.x)[k];
            if (weight == 0 || bone >= bone_count) continue;
            const auto q = place(keys[bone], place(bones[bone].inverse_bind_pose, stored(mesh, v)));
            for (usize c = 0; c < 3; ++c) p[c] += weight * q[c];
        }
        return p;
    };

    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    n->filename = fixture("blender_skinned.fbx");
    n->scale = 4000;  // 40 times: a tube of a few metres covers many 16 m texels
    n->position = {30, -20, -300};
    load(n);
    ASSERT_EQ(n->import_status, nodes::Node_Import_Model_Status::Loaded);
    const relvyn::terrain::Imported_Model* model = tc.imported_models.at(n->node.node.id);
    ASSERT_EQ(model->meshes[0].animation_kind, relvyn::terrain::IMPORTED_MESH_SKINNED);
    ASSERT_TRUE(settle(&n->node));
    EXPECT_GT(expect_drawn(n, expected_alpha(world_triangles(*model, *s, posed)), "skinned tube"), 4);
}

// An Alembic archive: one four-cornered face (Y up, read as two triangles without indices) below a
// transform that moves it. The node reads it by its content, like an FBX file.
TEST_F(Model_Gl, AnAlembicMeshWithoutIndicesLandsWhereItsTransformPutsIt) {
    using qam::abc::Output_Object;
    using qam::abc::Output_Property;
    using qam::abc::Plain_Old_Data_Type;
    using qam::abc::Property_Type;
    // Sample bytes stay alive until the archive is written.
    const std::vector<i32> counts{4}, indices{0, 1, 2, 3};
    const std::vector<f32> corners{-128, 0, -128, 128, 0, -128, 128, 0, 128, -128, 0, 128};
    const std::vector<u8> ops{0x10};                  // one translation
    const std::vector<f64> moved{-256, -300, -192};  // Y up: 300 m down, 192 m towards -Z
    auto array = [](std::string_view name, Plain_Old_Data_Type pod, u8 extent, const void* bytes, usize size) {
        Output_Property p;
        p.name = name;
        p.type = Property_Type::Array;
        p.data_type = {pod, extent};
        p.samples.push_back(std::span<const u8>(static_cast<const u8*>(bytes), size));
        return p;
    };
    Output_Property geom;
    geom.name = ".geom";
    geom.children.push_back(array(".faceCounts", Plain_Old_Data_Type::Int32, 1, counts.data(), 4 * counts.size()));
    geom.children.push_back(array(".faceIndices", Plain_Old_Data_Type::Int32, 1, indices.data(), 4 * indices.size()));
    geom.children.push_back(array("P", Plain_Old_Data_Type::Float32, 3, corners.data(), 4 * corners.size()));
    Output_Object mesh;
    mesh.name = "square";
    mesh.metadata.push_back({"schema", "AbcGeom_PolyMesh_v1"});
    mesh.properties.push_back(geom);
    Output_Property xform;
    xform.name = ".xform";
    Output_Property xform_ops = array(".ops", Plain_Old_Data_Type::Uint8, 1, ops.data(), ops.size());
    Output_Property xform_vals = array(".vals", Plain_Old_Data_Type::Float64, 3, moved.data(), 8 * moved.size());
    xform_ops.type = xform_vals.type = Property_Type::Scalar;
    xform.children.push_back(xform_ops);
    xform.children.push_back(xform_vals);
    Output_Object placed;
    placed.name = "placed";
    placed.metadata.push_back({"schema", "AbcGeom_Xform_v3"});
    placed.properties.push_back(xform);
    placed.children.push_back(mesh);
    Output_Object root;
    root.children.push_back(placed);
    const std::string path = test_output_folder() + "/model_square.abc";
    ASSERT_TRUE(write_abc(path, root));

    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    n->filename = path;
    n->scale = 100;
    load(n);
    ASSERT_EQ(n->import_status, nodes::Node_Import_Model_Status::Loaded);
    const relvyn::terrain::Imported_Model* model = tc.imported_models.at(n->node.node.id);
    ASSERT_EQ(model->instance_count, 1);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].elements, nullptr) << "drawn with its vertex count";
    EXPECT_EQ(model->meshes[0].vertex_count, 6u);
    ASSERT_TRUE(settle(&n->node));

    const qam::FBX_Scene* s = scene(path);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->models.data[0].meshes.count, 1);
    ASSERT_EQ(s->models.data[0].meshes.data[0].indices.count, 0);
    const std::vector<Triangle> triangles = world_triangles(*model, *s, stored);
    ASSERT_EQ(triangles.size(), 2u);
    const i64 covered = expect_drawn(n, expected_alpha(triangles), "alembic square");
    // Z up: x in [-384, -128], y in [64, 320], 300 m down: 16 x 16 texels less the diagonal's 16.
    EXPECT_EQ(covered, 16 * 16 - 16);
    const std::vector<f32> height = read_level(texture_of(&n->node, "output_main"), 0);
    const f32 square = ref::import_mesh({1, 0, 1, -300}, (f32)TERRAIN_METERS).height;
    EXPECT_NEAR(height[(usize)(40 * RESOLUTION + 10)], square, 1e-6f);  // (-344, 136)
    EXPECT_EQ(height[(usize)(20 * RESOLUTION + 10)], 0.0f);             // (-344, -184): the square is not there
    EXPECT_NEAR(square, 0.3f, 1e-6f);
}

TEST_F(Model_Gl, NoModelClearsTheTargetAndCompletes) {
    auto* n = add<Node_Import_Model>();
    ASSERT_NE(n, nullptr);
    n->filename = fixture("not_there.fbx");
    load(n);
    EXPECT_EQ(n->import_status, nodes::Node_Import_Model_Status::Error);
    ASSERT_TRUE(settle(&n->node));
    const std::vector<f64> alpha(RESOLUTION * RESOLUTION, 1.0);
    EXPECT_EQ(expect_drawn(n, alpha, "no model"), 0);
}

}  // namespace
