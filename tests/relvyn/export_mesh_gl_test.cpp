// Mesh exports through the real engine on the machine's GL driver: the readback passes compared with
// their single-precision C++ versions on small textures put in place of the upstream nodes' outputs,
// the download's layout, the GPU objects of the item (and their release when one cannot be made), the
// programs a flat and a planet item wait for, and the hand-off to the mesh export job, whose file is
// read back.
#include <regex>

#include "export_gl_fixture.h"
#include "qri/context.h"
#include "qri/pool.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "render_picture.h"
#include "shader_reference_export.h"

namespace {

using namespace export_gl_test;
namespace ref = shader_reference::export_passes;
using shader_reference::vec4;

// Level 0 of a texture as four floats per texel (GL converts every format). The render interface
// caches the pack state (a region download leaves the row length at its level's width): set it for this
// read and put it back.
std::vector<f32> texture_rgba(const qri::Texture* t) {
    const GLenum names[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_ROWS,
                            GL_PACK_SKIP_PIXELS, GL_PIXEL_PACK_BUFFER_BINDING};
    GLint saved[6];
    for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &saved[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int i = 1; i < 5; ++i) glPixelStorei(names[i], 0);
    std::vector<f32> texels(4u * t->extent[0] * t->extent[1]);
    glGetTextureImage((GLuint)t->handle, 0, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
    for (int i = 0; i < 5; ++i) glPixelStorei(names[i], saved[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)saved[5]);
    return texels;
}

// What the mesh branch's download step saw: the staging bytes and the item's GPU textures (read back
// whole), before the real step takes the bytes and queues the job.
struct Capture {
    static inline bool called = false;
    static inline std::array<u32, 2> size{};
    static inline std::array<std::string, 2> bytes;
    static inline std::array<std::vector<f32>, 2> heights, colors;  // the textures' level 0, RGBA
    static inline std::array<bool, 2> has_color{};

    static void reset() {
        called = false;
        size = {};
        bytes = {};
        heights = {};
        colors = {};
        has_color = {};
    }
    static void download(Export_Item_Mesh* item) {
        called = true;
        size = item->size;
        for (usize i = 0; i < 2; ++i) {
            bytes[i].assign(reinterpret_cast<const char*>(item->transfer_data[i].data()), item->transfer_data[i].size());
            if (item->height_textures[i]) heights[i] = texture_rgba(item->height_textures[i]);
            has_color[i] = item->color_textures[i] != nullptr;
            if (item->color_textures[i]) colors[i] = texture_rgba(item->color_textures[i]);
        }
        relvyn::mesh_export_download(item);
    }
};

ref::Grid4 grid_of(const std::vector<f32>& rgba, int w, int h) {
    ref::Grid4 g(w, h);
    for (usize i = 0; i < g.v.size() && 4 * i + 3 < rgba.size(); ++i)
        g.v[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
    return g;
}

ref::Grid4 grid_of_bytes(const std::string& bytes, int w, int h) {
    std::vector<f32> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return grid_of(f, w, h);
}

// The largest difference of the channels selected by `mask` (x, y, z, w), rows from `first_row` on.
struct Difference {
    f32 worst = 0;
    int x = -1, y = -1;
};
Difference compare(const ref::Grid4& got, const ref::Grid4& want, std::array<bool, 4> mask, int first_row = 0) {
    Difference d;
    for (int y = first_row; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) {
            const vec4 a = got.at(x, y), b = want.at(x, y);
            const f32 ga[4] = {a.x, a.y, a.z, a.w}, gb[4] = {b.x, b.y, b.z, b.w};
            for (int k = 0; k < 4; ++k) {
                const f32 e = std::fabs(ga[k] - gb[k]);
                if (mask[(usize)k] && !(e <= d.worst)) d = {e, x, y};
            }
        }
    return d;
}

// Vertex and face lines of an OBJ file.
std::pair<usize, usize> obj_counts(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    usize v = 0, faces = 0;
    while (std::getline(f, line)) {
        if (line.starts_with("v ")) ++v;
        if (line.starts_with("f ")) ++faces;
    }
    return {v, faces};
}

// Marks every free slot of a pool but the lowest `leave` as taken, so that the next creations fail after
// `leave` of them; `restore` gives the slots back.
struct Pool_Squeeze {
    qri::Context* ctx = nullptr;
    qri::Pool* pool = nullptr;
    std::vector<std::pair<i64, qri::Pool_Bit_Word>> taken;

    Pool_Squeeze(qri::Context* c, qri::Pool* p, i64 leave) : ctx(c), pool(p) {
        std::lock_guard lock(ctx->mutex);
        const i64 capacity = pool->data_len / pool->size;
        for (i64 slot = 0; slot < capacity; ++slot) {
            const qri::Pool_Bit_Word bit = qri::Pool_Bit_Word(1) << (slot % 64);
            if (pool->allocated[slot / 64] & bit) continue;
            if (leave > 0) {
                --leave;
                continue;
            }
            pool->allocated[slot / 64] |= bit;
            taken.emplace_back(slot / 64, bit);
        }
    }
    ~Pool_Squeeze() { restore(); }
    void restore() {
        std::lock_guard lock(ctx->mutex);
        for (const auto& [word, bit] : taken) pool->allocated[word] &= ~bit;
        taken.clear();
    }
    static i64 live(qri::Context* ctx, qri::Pool* pool) {
        std::lock_guard lock(ctx->mutex);
        i64 n = 0;
        for (i64 w = 0; w < pool->allocated_len; ++w) n += std::popcount(pool->allocated[w]);
        return n;
    }
};

constexpr u32 N = 16;

class Export_Mesh_Gl : public Export_Gl {
protected:
    void SetUp() override {
        Export_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_branch = relvyn::set_export_mesh_branch({relvyn::mesh_export_process, Capture::download});
        Capture::reset();
    }
    void TearDown() override {
        restore_outputs();
        relvyn::set_export_mesh_branch(previous_branch);
        Export_Gl::TearDown();
    }

    // A graph of one heightmap source (a planet one with `planet`), a colour source and the Export Mesh
    // node, settled; the sources' outputs are then replaced by the test's textures.
    void build(bool planet) {
        start_engine(N, planet ? N : 0);
        if (HasFatalFailure()) return;
        graph::Node* source = planet ? &add_node<nodes::Node_Planet_Heightmap_Noise>()->node.node
                                     : &add_node<nodes::Node_Heightmap_Noise>()->node.node;
        auto* colorize = add_node<nodes::Node_Color_Colorize>();
        mesh = add_node<nodes::Node_Export_Mesh>();
        ASSERT_TRUE(source && colorize && mesh);
        height_source = source;
        color_source = &colorize->node.node;
        link(height_source, 0, &mesh->node.node, 0);
        link(color_source, 0, &mesh->node.node, 1);
        settle({&mesh->node.node});
        mesh->scale = 1;
        mesh->length_units = nodes::Length_Units::Meters;
        mesh->planet_displacement = 10;  // %
        mesh->planet_radius = 50;
        mesh->water = false;
    }

    // Points the source's output at a new texture of the given size and content; returns the content
    // as the texture holds it (a half-float texture rounds what it is given).
    ref::Grid4 feed(graph::Node* source, u32 w, u32 h, qri::Texture_Format format,
                    const std::function<std::array<f32, 4>(u32, u32)>& value) {
        qri::Texture** slot = output_slot(source, 0);
        qri::Texture* t = make(w, h, format);
        if (!slot || !t) {
            ADD_FAILURE() << "no texture to feed";
            return {};
        }
        upload(t, value);
        replaced.emplace_back(slot, *slot);
        *slot = t;
        return grid_of(texture_rgba(t), (int)w, (int)h);
    }
    void restore_outputs() {
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) *it->first = it->second;
        replaced.clear();
    }

    // The export of the node to `name`, run to its end.
    void export_to(const std::string& name) {
        Capture::reset();
        mesh->filename = out + "/" + name;
        ASSERT_TRUE(nodes::start_export(&mesh->node.node));
        run_exports();
        EXPECT_FALSE(mesh->exporting);
    }

    nodes::Node_Export_Mesh* mesh = nullptr;
    graph::Node* height_source = nullptr;
    graph::Node* color_source = nullptr;
    std::vector<std::pair<qri::Texture**, qri::Texture*>> replaced;
    relvyn::Export_Mesh_Branch previous_branch;
};

using Value = std::function<std::array<f32, 4>(u32, u32)>;

TEST_F(Export_Mesh_Gl, FlatReadbackMatchesThePassAndItsDownloadLayout) {
    build(false);
    if (HasFatalFailure()) return;
    const f32 pi = 3.14159265f;
    struct Case {
        const char* name;
        u32 w, h;
        Value height;
        u32 cw, ch;  // colour input size; 0 x 0: no colour link
        Value color;
    };
    const Value ramp_color = [](u32 x, u32 y) { return std::array<f32, 4>{x / 9.0f, y / 7.0f, 0.5f, 0.75f}; };
    const Case cases[] = {
        {"constant", N, N, [](u32, u32) { return std::array<f32, 4>{0.25f, 0, 0, 1}; }, 0, 0, nullptr},
        {"ramp", N, N, [](u32 x, u32 y) { return std::array<f32, 4>{x / 15.0f * 0.5f + y / 15.0f * 0.25f, 0, 0, 1}; },
         N, N, ramp_color},
        {"bump", N, N,
         [](u32 x, u32 y) {
             const f32 dx = x - 7.5f, dy = y - 6.0f;
             return std::array<f32, 4>{0.2f + 0.6f * std::exp(-(dx * dx + dy * dy) / 8.0f), 0, 0, 1};
         },
         N, N, [](u32 x, u32) { return std::array<f32, 4>{x % 2 ? 1.5f : -0.25f, 0.3f, 0.6f, 1}; }},
        // Heights outside [0, 1] at the border are clamped before any use, the normals' neighbours too.
        {"clamped_border", N, N,
         [](u32 x, u32 y) {
             const bool border = x == 0 || y == 0 || x == N - 1 || y == N - 1;
             return std::array<f32, 4>{border ? (x + y) % 2 ? 1.75f : -0.5f : 0.5f, 0, 0, 1};
         },
         0, 0, nullptr},
        // 13 x 8 groups of 8 x 8 cover it; the colour input of another size is sampled by uv.
        {"wide_100x60", 100, 60, [&](u32 x, u32 y) { return std::array<f32, 4>{0.5f + 0.4f * std::sin(x * pi / 17) * std::cos(y * pi / 11), 0, 0, 1}; },
         9, 7, ramp_color},
    };
    Log_Lines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ref::Grid4 heightmap = feed(height_source, c.w, c.h, qri::Texture_Format::R_F32, c.height);
        const ref::Grid4 color = c.cw ? feed(color_source, c.cw, c.ch, qri::Texture_Format::RGBA_F16, c.color) : ref::Grid4();
        if (HasFatalFailure()) return;
        if (!c.cw) graph::unlink_pin(color_source->outputs[0], mesh->node.node.inputs[1]);
        export_to(std::string(c.name) + ".obj");
        restore_outputs();
        if (!c.cw) link(color_source, 0, &mesh->node.node, 1);
        ASSERT_TRUE(Capture::called);
        EXPECT_EQ(Capture::size, (std::array<u32, 2>{c.w, c.h}));
        const usize bytes = 16u * c.w * c.h;
        ASSERT_EQ(Capture::bytes[0].size(), bytes);
        ASSERT_EQ(Capture::bytes[1].size(), c.cw ? bytes : 0u) << "one download without colour";
        EXPECT_EQ(Capture::has_color[0], c.cw != 0);
        EXPECT_EQ(Capture::has_color[1], c.cw != 0);

        // The download holds the output texture texel (x, y) at 16 (y w + x), bit for bit.
        ASSERT_EQ(Capture::heights[0].size() * 4, bytes);
        EXPECT_EQ(std::memcmp(Capture::bytes[0].data(), Capture::heights[0].data(), bytes), 0);
        if (c.cw) { EXPECT_EQ(std::memcmp(Capture::bytes[1].data(), Capture::colors[0].data(), bytes), 0); }

        ref::Grid4 want, want_color;
        ref::capture_mesh_heightmap(heightmap, color, (int)c.w, (int)c.h, want, want_color);
        const ref::Grid4 got = grid_of_bytes(Capture::bytes[0], (int)c.w, (int)c.h);
        const Difference dn = compare(got, want, {true, true, true, false});
        const Difference dh = compare(got, want, {false, false, false, true});
        EXPECT_LE(dn.worst, 2e-6f) << "normal at " << dn.x << "," << dn.y;
        EXPECT_LE(dh.worst, 2e-6f) << "height at " << dh.x << "," << dh.y;
        if (c.cw) {
            const Difference dc = compare(grid_of_bytes(Capture::bytes[1], (int)c.w, (int)c.h), want_color, {true, true, true, true});
            EXPECT_LE(dc.worst, 2e-6f) << "colour at " << dc.x << "," << dc.y;
        }
        if (std::string(c.name) == "constant") {
            for (const vec4& t : got.v) {
                ASSERT_EQ(t.x, 0.0f);
                ASSERT_EQ(t.y, 0.0f);
                ASSERT_EQ(t.z, 1.0f);
                ASSERT_NEAR(t.w, 0.25f, 1e-7f);
            }
        }
        // The job built the grid from these bytes: w h vertices, 2 (w - 1)(h - 1) triangles.
        EXPECT_EQ(obj_counts(out + "/" + c.name + ".obj"),
                  (std::pair<usize, usize>{c.w * c.h, 2u * (c.w - 1) * (c.h - 1)}));

        // A picture of the heights and the normals' x.
        render_picture::Picture picture{(int)c.w * 2, (int)c.h, std::vector<uint8_t>(8u * c.w * c.h)};
        for (u32 y = 0; y < c.h; ++y)
            for (u32 x = 0; x < c.w; ++x) {
                const vec4 t = got.at((int)x, (int)y);
                uint8_t* a = &picture.rgba[4 * (y * 2 * c.w + x)];
                uint8_t* b = &picture.rgba[4 * (y * 2 * c.w + c.w + x)];
                a[0] = a[1] = a[2] = (uint8_t)(std::clamp(t.w, 0.0f, 1.0f) * 255 + 0.5f);
                b[0] = b[1] = b[2] = (uint8_t)((t.x * 0.5f + 0.5f) * 255 + 0.5f);
                a[3] = b[3] = 255;
            }
        render_picture::write_png(render_picture::output_folder() + "/export_mesh_" + c.name + ".png", picture);
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];
}

TEST_F(Export_Mesh_Gl, PlanetPassesMatchTheirFormulasAtPolesAndSeam) {
    build(true);
    if (HasFatalFailure()) return;
    const f32 pi = 3.14159265f;
    struct Case {
        const char* name;
        Value height;
        Value color;  // null: no colour link
        bool srgb;
    };
    const Value constant = [](u32, u32) { return std::array<f32, 4>{0.25f, 0, 0, 1}; };
    const Value bumpy = [&](u32 x, u32 y) {
        return std::array<f32, 4>{0.5f + 0.45f * std::sin(x * pi / 3) * std::cos(y * pi / 5) + (x == 3 && y == 12 ? 0.8f : 0),
                                  0, 0, 1};
    };
    const Value tint = [](u32 x, u32 y) { return std::array<f32, 4>{x / 15.0f, 1 - y / 15.0f, 0.25f, (x + y) % 3 / 2.0f}; };
    const Case cases[] = {
        {"planet_constant", constant, nullptr, false},
        {"planet_bumpy_srgb", bumpy, tint, true},
        {"planet_bumpy_linear", bumpy, tint, false},
    };
    const f32 radius = 50, displacement = 0.1f;
    Log_Lines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ref::Grid4 heightmap = feed(height_source, N, N, qri::Texture_Format::R_F32, c.height);
        const ref::Grid4 color = c.color ? feed(color_source, N, N, qri::Texture_Format::RGBA_F16, c.color) : ref::Grid4();
        if (HasFatalFailure()) return;
        if (!c.color) graph::unlink_pin(color_source->outputs[0], mesh->node.node.inputs[1]);
        mesh->srgb = c.srgb;
        export_to(std::string(c.name) + ".obj");
        restore_outputs();
        if (!c.color) link(color_source, 0, &mesh->node.node, 1);
        ASSERT_TRUE(Capture::called);
        const int w = (int)N, h = (int)N;
        ASSERT_EQ(Capture::bytes[0].size(), 16u * N * N);
        ASSERT_EQ(Capture::bytes[1].size(), c.color ? 16u * N * N : 0u);

        // Pass A: the heights (kept by pass B in its fourth channel) and the colours.
        ref::Grid4 want_a, want_a_color;
        ref::capture_mesh_planet(heightmap, color, w, h, want_a, want_a_color);
        const ref::Grid4 pass_b = grid_of(Capture::heights[1], w, h);
        const Difference da = compare(pass_b, want_a, {false, false, false, true});
        EXPECT_LE(da.worst, 2e-5f) << "pass A height at " << da.x << "," << da.y;
        ref::Grid4 pass_a_color;
        if (c.color) {
            pass_a_color = grid_of(Capture::colors[0], w, h);
            const Difference dc = compare(pass_a_color, want_a_color, {true, true, true, true});
            EXPECT_LE(dc.worst, 2e-5f) << "pass A colour at " << dc.x << "," << dc.y;
        }

        // Pass B from pass A's heights as the GPU left them.
        const ref::Grid4 want_b = ref::capture_planet_normal(pass_b, displacement);
        const Difference db = compare(pass_b, want_b, {true, true, true, false});
        EXPECT_LE(db.worst, 1e-5f) << "pass B normal at " << db.x << "," << db.y;

        // Pass C from pass B's output: rows 1 to h - 1 of the download; row 0 keeps pass A's
        // (0, 0, 0, height).
        ref::Grid4 want_c = grid_of_bytes(Capture::bytes[0], w, h), want_c_color = c.color ? ref::Grid4(w, h) : ref::Grid4();
        ref::capture_planet_resample(pass_b, pass_a_color, c.color != nullptr, radius, displacement, c.srgb, want_c,
                                     want_c_color);
        const ref::Grid4 got = grid_of_bytes(Capture::bytes[0], w, h);
        const Difference dcn = compare(got, want_c, {true, true, true, false}, 1);
        const Difference dcr = compare(got, want_c, {false, false, false, true}, 1);
        EXPECT_LE(dcn.worst, 1e-6f) << "pass C normal at " << dcn.x << "," << dcn.y;
        EXPECT_LE(dcr.worst, 1e-5f) << "pass C radius at " << dcr.x << "," << dcr.y;
        for (int x = 0; x < w; ++x) {
            const vec4 t = got.at(x, 0);
            EXPECT_EQ(t.x, 0.0f);
            EXPECT_EQ(t.y, 0.0f);
            EXPECT_EQ(t.z, 0.0f);
            EXPECT_EQ(t.w, pass_b.at(x, 0).w);
        }
        if (c.color) {
            const ref::Grid4 got_color = grid_of_bytes(Capture::bytes[1], w, h);
            const Difference dcc = compare(got_color, want_c_color, {true, true, true, true}, 1);
            EXPECT_LE(dcc.worst, 2e-6f) << "pass C colour at " << dcc.x << "," << dcc.y;
            // Alpha is the plain mean of the four corners' alphas, with or without sRGB.
            const vec4 seam = got_color.at(0, 5);
            const f32 alpha = (pass_a_color.at(w - 1, 4).w + pass_a_color.at(0, 4).w + pass_a_color.at(w - 1, 5).w +
                               pass_a_color.at(0, 5).w) / 4;
            EXPECT_NEAR(seam.w, alpha, 1e-6f);
        }

        if (std::string(c.name) == "planet_constant") {
            // Every corner sits at the same radius; its normal points away from the centre, on the seam
            // (column 0, averaged with column w - 1) and next to the poles as well.
            for (int y = 1; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const vec4 t = got.at(x, y);
                    ASSERT_NEAR(t.w, radius * (1 + 0.25f * displacement), 1e-4f) << x << "," << y;
                    const f32 phi = 2 * pi * x / w, theta = pi * y / h;
                    const f32 dir[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
                    EXPECT_GT(t.x * dir[0] + t.y * dir[1] + t.z * dir[2], 0.995f) << x << "," << y;
                }
        }
        // The job built the sphere: (w + 1)(h - 1) + 2w vertices, 2w(h - 2) + 2w triangles.
        EXPECT_EQ(obj_counts(out + "/" + c.name + ".obj"),
                  (std::pair<usize, usize>{(N + 1) * (N - 1) + 2 * N, 2 * N * (N - 2) + 2 * N}));
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];
}

TEST_F(Export_Mesh_Gl, ItemsWithoutAHeightmapOrGpuObjectsEndWithTheirReasonAndLeaveNothingBehind) {
    build(false);
    if (HasFatalFailure()) return;
    feed(height_source, 12, 10, qri::Texture_Format::R_F32, [](u32 x, u32) { return std::array<f32, 4>{x / 11.0f, 0, 0, 1}; });
    if (HasFatalFailure()) return;
    auto* lonely = add_node<nodes::Node_Export_Mesh>();
    ASSERT_NE(lonely, nullptr);
    lonely->filename = out + "/lonely.obj";
    Log_Lines log;

    // No heightmap link: no GPU object, Done in the first pass once the program is usable.
    ASSERT_TRUE(nodes::start_export(&lonely->node.node));
    wait_for_programs();
    auto* item = static_cast<Export_Item_Mesh*>(exports.items[0]);
    relvyn::export_update(&exports, &tc);
    EXPECT_EQ(item->status.load(), Export_Status::Done);
    EXPECT_EQ(item->height_textures, (std::array<qri::Texture*, 2>{}));
    EXPECT_EQ(item->transfers, (std::array<qri::Transfer*, 2>{}));
    run_exports();
    EXPECT_FALSE(lonely->exporting);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Export of '" + out + "/lonely.obj' failed: no input texture"});
    EXPECT_FALSE(std::filesystem::exists(out + "/lonely.obj"));

    // A texture or transfer that cannot be made, at each creation in turn (with and without colour):
    // whatever was made goes back, the item keeps no GPU object and ends with the failure line.
    qri::Pool* textures = &qri_ctx.texture_pools[(usize)qri::Texture_Kind::TEXTURE_2D];
    qri::Pool* transfers = &qri_ctx.transfer_pool;
    struct Case {
        const char* name;
        bool color;
        qri::Pool* pool;
        i64 leave;  // creations of that kind that still succeed
    };
    const Case cases[] = {
        {"first_height_texture", false, textures, 0}, {"second_height_texture", false, textures, 1},
        {"height_transfer", false, transfers, 0},     {"first_color_texture", true, textures, 2},
        {"second_color_texture", true, textures, 3},  {"color_transfer", true, transfers, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.color) graph::unlink_pin(color_source->outputs[0], mesh->node.node.inputs[1]);
        log.lines.clear();
        run_frames();
        const i64 live_textures = Pool_Squeeze::live(&qri_ctx, textures);
        const i64 live_transfers = Pool_Squeeze::live(&qri_ctx, transfers);
        mesh->filename = out + "/" + c.name + ".obj";
        ASSERT_TRUE(nodes::start_export(&mesh->node.node));
        wait_for_programs();
        item = static_cast<Export_Item_Mesh*>(exports.items[0]);
        {
            Pool_Squeeze squeeze(&qri_ctx, c.pool, c.leave);
            relvyn::export_update(&exports, &tc);
        }
        EXPECT_EQ(item->status.load(), Export_Status::Done);
        EXPECT_EQ(item->height_textures, (std::array<qri::Texture*, 2>{}));
        EXPECT_EQ(item->color_textures, (std::array<qri::Texture*, 2>{}));
        EXPECT_EQ(item->transfers, (std::array<qri::Transfer*, 2>{}));
        EXPECT_TRUE(item->transfer_data[0].empty() && item->transfer_data[1].empty());
        EXPECT_EQ(item->size, (std::array<u32, 2>{}));
        EXPECT_TRUE(item->promises.promises.empty());
        run_exports();
        EXPECT_FALSE(mesh->exporting);
        EXPECT_EQ(log.errors(), std::vector<std::string>{"Export of '" + mesh->filename + "' failed: GPU objects unavailable"});
        EXPECT_EQ(log.count(core::Debug, "Download: "), 0u);
        run_frames();
        EXPECT_EQ(Pool_Squeeze::live(&qri_ctx, textures), live_textures);
        EXPECT_EQ(Pool_Squeeze::live(&qri_ctx, transfers), live_transfers);
        EXPECT_FALSE(std::filesystem::exists(mesh->filename));
        if (!c.color) link(color_source, 0, &mesh->node.node, 1);
    }

    // With every object available the same export writes its file; a file name the job has no writer
    // for ends with the job's reason, logged by the driver.
    log.lines.clear();
    export_to("fine.obj");
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(obj_counts(out + "/fine.obj"), (std::pair<usize, usize>{120, 2 * 11 * 9}));
    export_to("terrain.obj.bak");
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Export of '" + out + "/terrain.obj.bak' failed: unsupported extension"});
    EXPECT_TRUE(Capture::called) << "downloaded before the job found no writer";
    EXPECT_FALSE(std::filesystem::exists(out + "/terrain.obj.bak"));
}

TEST_F(Export_Mesh_Gl, APlanetWaitsForAllThreeProgramsAndAFlatTerrainForItsOwnOnly) {
    build(true);
    if (HasFatalFailure()) return;
    // Without the resample program the planet item waits, with nothing made.
    qri::Technique_Configuration* resample = exports.resample_config;
    exports.resample_config = nullptr;
    mesh->filename = out + "/planet.fbx";
    ASSERT_TRUE(nodes::start_export(&mesh->node.node));
    auto* item = static_cast<Export_Item_Mesh*>(exports.items[0]);
    EXPECT_TRUE(item->planet);
    for (int i = 0; i < 50; ++i) {
        relvyn::export_update(&exports, &tc);
        qri::execute(&qri_ctx);
    }
    EXPECT_EQ(item->status.load(), Export_Status::Processing);
    EXPECT_EQ(item->height_textures[0], nullptr);
    EXPECT_TRUE(relvyn::mesh_item_programs_ready(item) == false);
    exports.resample_config = resample;
    run_exports();
    EXPECT_TRUE(Capture::called);
    EXPECT_TRUE(std::filesystem::exists(out + "/planet.fbx"));

    // A flat terrain needs neither planet program.
    auto* flat_source = add_node<nodes::Node_Heightmap_Noise>();
    auto* flat = add_node<nodes::Node_Export_Mesh>();
    ASSERT_TRUE(flat_source && flat);
    link(&flat_source->node.node, 0, &flat->node.node, 0);
    settle({&flat->node.node});
    exports.normal_config = exports.resample_config = nullptr;
    flat->filename = out + "/flat.obj";
    flat->scale = 1;
    flat->water = false;
    ASSERT_TRUE(nodes::start_export(&flat->node.node));
    EXPECT_FALSE(static_cast<Export_Item_Mesh*>(exports.items[0])->planet);
    Capture::reset();
    run_exports();
    EXPECT_TRUE(Capture::called);
    EXPECT_EQ(obj_counts(out + "/flat.obj").first, N * N);
}

TEST_F(Export_Mesh_Gl, DownloadsOfAnImageAndAMeshAreThereTheFrameAfterTheirCopy) {
    build(false);
    if (HasFatalFailure()) return;
    auto* image = add_node<nodes::Node_Export_Heightmap>();
    ASSERT_TRUE(image);
    link(height_source, 0, &image->node.node, 0);
    settle({&image->node.node});
    image->height_filename = out + "/soon.r16";
    mesh->filename = out + "/soon.obj";
    Capture::reset();
    ASSERT_TRUE(nodes::start_export(&image->node.node));
    ASSERT_TRUE(nodes::start_export(&mesh->node.node));
    ASSERT_EQ(exports.items.size(), 2u);
    wait_for_programs();
    // The copies and the downloads are recorded, the frame carries them out, and the next pass finds
    // the bytes there (a read-back buffer would keep them for 120 frames).
    relvyn::export_update(&exports, &tc);
    for (Export_Item* item : exports.items) EXPECT_EQ(item->status.load(), Export_Status::Downloading);
    qri::execute(&qri_ctx);
    relvyn::export_update(&exports, &tc);
    for (Export_Item* item : exports.items) {
        SCOPED_TRACE(item->filename);
        EXPECT_NE(item->status.load(), Export_Status::Downloading);
        EXPECT_NE(item->status.load(), Export_Status::Processing);
    }
    run_exports();
    EXPECT_EQ(file_bytes(out + "/soon.r16").size(), 2 * N * N);
    EXPECT_TRUE(Capture::called);
    EXPECT_EQ(obj_counts(out + "/soon.obj").first, N * N);
}

TEST_F(Export_Mesh_Gl, ReleasingAnItemWhileItsJobRunsWaitsForTheJob) {
    build(false);
    if (HasFatalFailure()) return;
    mesh->filename = out + "/held.fbx";
    mesh->water = true;
    ASSERT_TRUE(nodes::start_export(&mesh->node.node));
    hold_worker();
    for (int i = 0; i < 20000 && exports.items[0]->status.load() != Export_Status::Writing; ++i) {
        relvyn::export_update(&exports, &tc);
        qri::execute(&qri_ctx);
    }
    ASSERT_EQ(exports.items[0]->status.load(), Export_Status::Writing);
    EXPECT_FALSE(std::filesystem::exists(out + "/held.fbx"));
    // The shutdown's release: the job, queued behind the held worker, runs once it is let go, and the
    // release returns only after it stored Done, its file written.
    release_worker();
    for (Export_Item* item : exports.items) relvyn::export_item_fini(item);
    exports.items.clear();
    EXPECT_TRUE(std::filesystem::exists(out + "/held.fbx"));
    EXPECT_GT(std::filesystem::file_size(out + "/held.fbx"), 0u);
}

}  // namespace
