// The mesh export job with synthetic read-back data: the builder's arrays and mesh views, the terrain
// grid and planet sphere against their numbers, the water surface over a table of height fields
// (covered area, winding, shared edges, no T-junctions), and the job itself writing files through a
// writer row on a task system with a single worker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qts/qts.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/export_mesh.h"
#include "terrain_fixture.h"

namespace relvyn {
namespace {

using qam::float2;
using qam::float4;
using Units = nodes::Length_Units;

// ---- Helpers -------------------------------------------------------------------------------------

// An arena for one test, destroyed with it.
struct Test_Arena {
    core::Virtual_Arena arena;
    Test_Arena() { EXPECT_EQ(core::virtual_arena_init(&arena, 1u << 20), core::Virtual_Arena_Error::None); }
    ~Test_Arena() { core::virtual_arena_destroy(&arena); }
    // Everything made through this handle lives in the arena, so the tests never release a builder
    // or scene on its own and must not use one after the Test_Arena is gone.
    core::Allocator allocator() { return core::virtual_arena_allocator(&arena); }
};

// An allocator over the heap that refuses every request after `budget` of them. Memory is kept in a
// list and released with the allocator.
struct Failing_Allocator {
    // Requests still to be granted. Refused requests count down too, so the value goes below zero,
    // and the default of 0 refuses from the first request on.
    int budget = 0;
    // Holds each granted block once, including those a Resize has replaced. An old pointer
    // therefore stays readable until the allocator dies, and the destructor frees no block twice.
    std::vector<void*> blocks;
    ~Failing_Allocator() {
        for (void* p : blocks) std::free(p);
    }
    // `data` is the `this` that allocator() puts in the handle, so the object has to stay where it
    // is for as long as a handle to it is in use.
    static void* proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
        auto* self = static_cast<Failing_Allocator*>(data);
        // Freeing costs no budget and gives nothing back. The block is still listed in `blocks`,
        // and releasing it here would make the destructor free it a second time.
        if (mode == core::Allocator_Mode::Free || mode == core::Allocator_Mode::Free_All) return nullptr;
        // The test comes before the decrement: a budget of 2 grants two requests and refuses the
        // third. A Resize spends one like a fresh allocation does.
        if (self->budget-- <= 0) return nullptr;
        const usize align = alignment < 16 ? 16 : alignment;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 100 bytes at alignment 16 become (100 + 15) / 16 * 16 = 112.
        void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
        if (!p) return nullptr;
        std::memset(p, 0, size);
        // A Resize always moves to a new block. Copying the smaller of the two sizes keeps a
        // shrink from writing past the new block and a growth from reading past the old one.
        if (mode == core::Allocator_Mode::Resize && old) std::memcpy(p, old, old_size < size ? old_size : size);
        self->blocks.push_back(p);
        return p;
    }
    core::Allocator allocator() { return {proc, this}; }
};

// A terrain item over a w × h grid: data[0] from a height function (normal (0.1, 0.2, 0.97)), data[1]
// from a colour function when given.
std::unique_ptr<Export_Item_Mesh> terrain_item(u32 w, u32 h, const std::function<f32(u32, u32)>& height,
                                               const std::function<float4(u32, u32)>& color = {}) {
    // With one metre per texel, scale 1, metres and a terrain 10 high, the numbers stay easy to
    // follow: texel (x, y) lands at (w/2 - x, h/2 - y) and a height of 0.5 gives z = 5.
    auto item = std::make_unique<Export_Item_Mesh>();
    item->size = {w, h};
    item->meters_per_pixel = 1;
    item->scale = 1;
    item->length_units = Units::Meters;
    item->terrain_size = {0, 0, 10};
    std::vector<float4> s0(usize(w) * h), s1;
    // Texels are stored row after row, and the height travels in w behind the normal. Texel (1, 2)
    // of a grid 4 wide is element 9.
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) s0[usize(y) * w + x] = {0.1f, 0.2f, 0.97f, height(x, y)};
    // The item keeps raw bytes, as a read-back delivers them. They have to be copied because the
    // vector ends with this function.
    item->data[0].assign(reinterpret_cast<const char*>(s0.data()), s0.size() * sizeof(float4));
    // An empty std::function tests false. data[1] then stays empty, which is how a test asks for
    // an export without colours.
    if (color) {
        s1.resize(s0.size());
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) s1[usize(y) * w + x] = color(x, y);
        item->data[1].assign(reinterpret_cast<const char*>(s1.data()), s1.size() * sizeof(float4));
    }
    return item;
}

// Runs one of the mesh writers on a fresh builder. The result lives in the arena `a`, so it is
// valid only as long as that arena.
FBX_Mesh_Builder* built(Test_Arena& a, bool (*write)(const Export_Item_Mesh*, FBX_Mesh_Builder*),
                        const Export_Item_Mesh* item) {
    FBX_Mesh_Builder* b = fbx_mesh_builder_init(&a.arena);
    EXPECT_NE(b, nullptr);
    EXPECT_TRUE(write(item, b));
    return b;
}

// A tolerance of 0 demands equal values, and a NaN in `got` fails whatever the tolerance is, since
// no comparison with it holds.
void expect_near4(float4 got, float4 want, f32 tol, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_NEAR(got.w, want.w, tol) << what;
}

// ---- Builder -------------------------------------------------------------------------------------

TEST(Export_Mesh_Builder, StartsEmptyAndConvertsToViewsOverItsOwnStorage) {
    Test_Arena a;
    FBX_Mesh_Builder* b = fbx_mesh_builder_init(&a.arena);
    ASSERT_NE(b, nullptr);
    // The starting capacity matters to the growth steps that the refused-memory test counts: 16,
    // then 32, then 64.
    EXPECT_EQ(b->positions.capacity, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->positions.data) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->normals.data) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->colors.data) % 16, 0u);

    // Empty: every view empty, but name and identity transform set.
    qam::FBX_Mesh empty = fbx_mesh_builder_to_mesh(b, "terrain", &a.arena);
    // The vertex data hangs off a pointer, so it has to be there even for an empty mesh before the
    // counts below can be read.
    ASSERT_NE(empty.vertices, nullptr);
    EXPECT_EQ(std::string_view(empty.name.data, empty.name.count), "terrain");
    EXPECT_EQ(empty.indices.count, 0);
    EXPECT_EQ(empty.vertices->positions.count, 0);
    EXPECT_EQ(empty.vertices->colors.count, 0);
    for (const auto& uv : empty.vertices->uvs) EXPECT_EQ(uv.count, 0);
    expect_near4({empty.transform.translation.x, empty.transform.translation.y, empty.transform.translation.z,
                  empty.transform.translation.w},
                 {0, 0, 0, 1}, 0, "translation");
    expect_near4({empty.transform.rotation.x, empty.transform.rotation.y, empty.transform.rotation.z,
                  empty.transform.rotation.w},
                 {0, 0, 0, 1}, 0, "rotation");
    expect_near4({empty.transform.scale.x, empty.transform.scale.y, empty.transform.scale.z, empty.transform.scale.w},
                 {1, 1, 1, 0}, 0, "scale");

    // Growth past the first 16 stays in the arena; the views share the storage; a second builder
    // in the same arena shares nothing with the first.
    FBX_Mesh_Builder* other = fbx_mesh_builder_init(&a.arena);
    // The two builders grow in turn, so their blocks mix within the arena. The opposite signs make
    // it visible if one array's growth ran over the other's elements.
    for (u32 i = 0; i < 100; i++) {
        b->positions.push({f32(i), 0, 0, 1});
        b->indices.push(i);
        other->positions.push({-f32(i), 0, 0, 1});
    }
    EXPECT_FALSE(fbx_mesh_builder_failed(b));
    qam::FBX_Mesh mesh = fbx_mesh_builder_to_mesh(b, "water", &a.arena);
    // Equal pointers show that no vertex was copied. A view should therefore be taken after the
    // last push, as this one is, to cover all 100 entries.
    EXPECT_EQ(mesh.vertices->positions.data, b->positions.data);
    EXPECT_EQ(mesh.vertices->positions.count, 100);
    EXPECT_EQ(mesh.indices.count, 100);
    for (u32 i = 0; i < 100; i++) EXPECT_EQ(mesh.vertices->positions.data[i].x, f32(i));
    for (u32 i = 0; i < 100; i++) EXPECT_EQ(other->positions.data[i].x, -f32(i));
}

TEST(Export_Mesh_Builder, RefusedMemoryIsReportedNotCrashed) {
    // Budgets 0 to 8 stop inside the builder's own set-up. With 9 the step from 16 to 32 is
    // refused, with 10 the step from 32 to 64. A budget of 11 would let all 40 pushes through, so
    // the loop ends before it.
    for (int budget = 0; budget < 11; budget++) {  // 9 allocations make the builder, 2 more grow positions to 64
        SCOPED_TRACE(budget);
        Failing_Allocator fa;
        fa.budget = budget;
        FBX_Mesh_Builder* b = fbx_mesh_builder_init(fa.allocator());
        if (!b) continue;  // the builder or one of its arrays could not be had
        // Pushing goes on after the refusal on purpose: the later pushes have to be harmless, and
        // the failure must still be reported once they are done.
        for (u32 i = 0; i < 40; i++) b->positions.push({f32(i), 0, 0, 1});
        EXPECT_TRUE(fbx_mesh_builder_failed(b));
        EXPECT_LE(b->positions.count, b->positions.capacity);
    }
}

// ---- Terrain -------------------------------------------------------------------------------------

TEST(Export_Mesh_Terrain, GridOfFourByFourAgainstItsNumbers) {
    Test_Arena a;
    // The steps differ per axis so that swapped coordinates show: (1, 2) has height 0.12, while
    // (2, 1) has 0.21.
    auto item = terrain_item(4, 4, [](u32 x, u32 y) { return 0.1f * f32(x) + 0.01f * f32(y); });
    FBX_Mesh_Builder* b = built(a, write_heightmap, item.get());
    ASSERT_EQ(b->positions.count, 16);
    // Three by three cells with two triangles of three indices each make 54.
    ASSERT_EQ(b->indices.count, 3 * 2 * 3 * 3);
    EXPECT_EQ(b->colors.count, 0);  // no colour data: no colours
    EXPECT_EQ(b->uvs[0].count, 16);
    for (int c = 1; c < 4; c++) EXPECT_EQ(b->uvs[c].count, 0);
    for (u32 y = 0; y < 4; y++) {
        for (u32 x = 0; x < 4; x++) {
            const usize i = y * 4 + x;
            const f32 h = 0.1f * f32(x) + 0.01f * f32(y);
            // The origin sits at grid point (2, 2), not in the middle of the four points: vertex
            // (0, 0) lies at (2, 2, 0) and vertex (3, 3) at (-1, -1, 3.3).
            expect_near4(b->positions.data[i], {-(f32(x) - 2), -(f32(y) - 2), h * 10, 1}, 1e-6f, "position");
            // Both horizontal axes turned: so is the normal's horizontal part.
            expect_near4(b->normals.data[i], {-0.1f, -0.2f, 0.97f, 0}, 0, "normal");
            // Coordinates are taken at texel centres and turned round with the positions, so u
            // runs from 0.875 at x = 0 down to 0.125 at x = 3 and never reaches 0 or 1.
            EXPECT_FLOAT_EQ(b->uvs[0].data[i].x, 1 - (f32(x) + 0.5f) / 4);
            EXPECT_FLOAT_EQ(b->uvs[0].data[i].y, 1 - (f32(y) + 0.5f) / 4);
        }
    }
    // Triangles (a, b, c) and (c, b, d) of cell (1, 2): a = 9.
    const u32 cell = 2 * 3 + 1;
    // Cells follow row by row with six indices each. Cell (1, 2) is number 2 * 3 + 1 = 7 and
    // starts at index 42; its corners are a = 9, b = 10, c = 13 and d = 14.
    const std::vector<u32> tris(b->indices.data + cell * 6, b->indices.data + cell * 6 + 6);
    EXPECT_EQ(tris, (std::vector<u32>{9, 10, 13, 13, 10, 14}));
    // Each triangle faces up (+z) after the half turn: counter-clockwise seen from above.
    const float4 p0 = b->positions.data[tris[0]], p1 = b->positions.data[tris[1]], p2 = b->positions.data[tris[2]];
    // This is the z part of the cross product of two edges. Vertices 9, 10 and 13 lie at (1, 0),
    // (0, 0) and (1, -1), which gives (-1)(-1) - 0 = 1. Turning only one horizontal axis would
    // flip the sign.
    EXPECT_GT((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x), 0);
}

// Each unit has to show up twice, as a factor on the coordinates and as the code in the scene. If
// only one of them changed, a reading program would place the mesh at the wrong size.
TEST(Export_Mesh_Terrain, UnitsScaleCoordinatesAndSetTheSceneCode) {
    struct Case {
        Units units;
        f32 factor;
        qam::FBX_Units code;
    };
    const Case cases[] = {
        {Units::Millimeters, 1000, qam::FBX_Units::Millimeters}, {Units::Centimeters, 100, qam::FBX_Units::Centimeters},
        {Units::Inches, 39.3701f, qam::FBX_Units::Inches},       {Units::Feet, 3.28084f, qam::FBX_Units::Feet},
        {Units::Meters, 1, qam::FBX_Units::Meters},              {Units::Kilometers, 0.001f, qam::FBX_Units::Kilometers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.units));
        Test_Arena a;
        // Width and height differ, so the half sizes 2 and 1 tell x from y in the expected
        // position.
        auto item = terrain_item(4, 2, [](u32, u32) { return 0.5f; });
        item->length_units = c.units;
        // Texel spacing stretches only the horizontal axes, while the scale stretches all three.
        // That is why z is 0.5 * 10 * 3 = 15 without the factor 2.
        item->meters_per_pixel = 2;
        item->scale = 3;
        std::string_view reason;
        qam::FBX_Scene* scene = mesh_job_build_scene(item.get(), a.allocator(), &reason);
        ASSERT_NE(scene, nullptr) << reason;
        EXPECT_EQ(scene->units, c.code);
        // Water was not switched on for this item, so the single model holds the terrain alone.
        ASSERT_EQ(scene->models.count, 1);
        ASSERT_EQ(scene->models.data[0].meshes.count, 1);
        const qam::FBX_Mesh& m = scene->models.data[0].meshes.data[0];
        EXPECT_EQ(std::string_view(m.name.data, m.name.count), "terrain");
        // Vertex (0, 0): x = -(0 - 2)·2·3·f, y = -(0 - 1)·2·3·f, z = 0.5·10·3·f.
        const float4 p = m.vertices->positions.data[0];
        // The tolerance grows with the expected value because the factors span six orders of
        // magnitude. In kilometres x is 0.012, and a fixed 1e-4 would hide an error of almost one
        // percent.
        EXPECT_NEAR(p.x, 12 * c.factor, 1e-4f * 12 * c.factor);
        EXPECT_NEAR(p.y, 6 * c.factor, 1e-4f * 6 * c.factor);
        EXPECT_NEAR(p.z, 15 * c.factor, 1e-4f * 15 * c.factor);
    }
}

TEST(Export_Mesh_Terrain, ColoursAreClampedAndGammaEncodedWithSrgb) {
    const f32 nan = std::nanf("");
    // The four texels mix ordinary values with ones above 1, below 0 and NaN. The fourth
    // components are never 1, so the expected alpha of 1 cannot come from the input.
    const float4 in[4] = {{0.5f, 2, -1, 7}, {nan, 0.25f, 1, 0}, {0, 1, 0.5f, 0}, {0.75f, nan, 3, 0}};
    for (bool srgb : {false, true}) {
        SCOPED_TRACE(srgb);
        Test_Arena a;
        auto item = terrain_item(2, 2, [](u32, u32) { return 0.f; }, [&](u32 x, u32 y) { return in[y * 2 + x]; });
        item->srgb = srgb;
        FBX_Mesh_Builder* b = built(a, write_heightmap, item.get());
        ASSERT_EQ(b->colors.count, 4);
        // The encoding raises to 1/2.2 and leaves 0 and 1 as they are, so the clamped channels are
        // expected to be the same with and without srgb.
        auto enc = [&](f32 v) { return srgb ? std::pow(v, 0.45454547f) : v; };
        expect_near4(b->colors.data[0], {enc(0.5f), 1, 0, 1}, 1e-6f, "clamped");
        expect_near4(b->colors.data[1], {0, enc(0.25f), 1, 1}, 1e-6f, "NaN is 0");
        expect_near4(b->colors.data[3], {enc(0.75f), 0, 1, 1}, 1e-6f, "NaN is 0, above 1 is 1");
        // A written-out number, 0.5 to the power 1/2.2, keeps this check independent of the helper
        // that computes the other expectations.
        if (srgb) { EXPECT_NEAR(b->colors.data[0].x, 0.7297f, 1e-4f); }
    }
}

// ---- Planet --------------------------------------------------------------------------------------

std::unique_ptr<Export_Item_Mesh> planet_item(u32 w, u32 h) {
    // Scale 5 and srgb are set for the same reason as the unit: if the planet writer applied any
    // of them, the expected values would no longer match.
    auto item = std::make_unique<Export_Item_Mesh>();
    item->planet = true;
    item->size = {w, h};
    item->srgb = true;
    item->length_units = Units::Millimeters;  // not applied to a planet
    item->scale = 5;
    std::vector<float4> s0(usize(w) * h), s1(s0.size());
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            // Radius depends on both row and column, so a wrong texel shows up: column 2 of row 3
            // gives 100 + 3 + 1 = 104.
            s0[y * w + x] = {0.5f, 0.25f, f32(y), 100 + f32(y) + 0.5f * f32(x)};
            // Red begins at 2, above the range that terrain colours are clamped to, so clamping
            // would be noticed here.
            s1[y * w + x] = {2 + f32(x), 0.5f, f32(y), 0};
        }
    }
    item->data[0].assign(reinterpret_cast<const char*>(s0.data()), s0.size() * sizeof(float4));
    item->data[1].assign(reinterpret_cast<const char*>(s1.data()), s1.size() * sizeof(float4));
    return item;
}

TEST(Export_Mesh_Planet, SphereOfFourByFourAgainstItsNumbers) {
    const u32 w = 4, h = 4;
    Test_Arena a;
    auto item = planet_item(w, h);
    FBX_Mesh_Builder* b = built(a, write_planet_mesh, item.get());
    // Vertices come as rings, then north pole copies, then south pole copies. For 4 by 4 a ring
    // has R = 5 vertices, the north copies start at N = 15, the south ones at S = 19, and the
    // total is 23.
    const u32 R = w + 1, N = R * (h - 1), S = N + w;
    ASSERT_EQ(b->positions.count, (w + 1) * (h - 1) + 2 * w);
    // The two bands between the three rings hold 2 * 4 triangles each and the two caps 4 each: 24
    // triangles, 72 indices.
    ASSERT_EQ(b->indices.count, 3 * (2 * w * (h - 2) + 2 * w));
    ASSERT_EQ(b->colors.count, b->positions.count);
    const f32 pi = 3.14159265358979323846f;
    // Row 0 gives no ring, because its angle would be the pole itself. Rings use rows 1 to h - 1,
    // and the poles are built from the outermost two of those.
    for (u32 k = 1; k < h; k++) {
        for (u32 j = 0; j <= w; j++) {
            const usize i = (k - 1) * R + j;
            // Theta is measured from the north pole, so row 2 of 4 gives a quarter turn and lies
            // on the equator.
            const f32 theta = (f32(k) / f32(h)) * pi, phi = (f32(j) / f32(w)) * 2 * pi;
            // The modulo brings the extra vertex at j = w back to column 0, since the data has no
            // column w.
            const f32 r = 100 + f32(k) + 0.5f * f32(j % w);
            expect_near4(b->positions.data[i],
                         {std::cos(phi) * std::sin(theta) * r, std::sin(phi) * std::sin(theta) * r, std::cos(theta) * r, 1},
                         1e-3f, "ring position");
            expect_near4(b->normals.data[i], {0.5f, 0.25f, f32(k), 1}, 0, "ring normal");
            // Colours as read: above 1 and not gamma-encoded even with srgb.
            expect_near4(b->colors.data[i], {2 + f32(j % w), 0.5f, f32(k), 1}, 0, "ring colour");
            EXPECT_FLOAT_EQ(b->uvs[0].data[i].x, f32(j) / f32(w));
            EXPECT_FLOAT_EQ(b->uvs[0].data[i].y, 1 - f32(k) / f32(h));
        }
        // The ring's last vertex repeats column 0 with u = 1.
        expect_near4(b->positions.data[(k - 1) * R + w], b->positions.data[(k - 1) * R], 1e-3f, "seam");
        // The seam needs its own vertex although the place is the same. The last column runs u
        // from 0.75 to 1; sharing the vertex of column 0 would make it run back from 0.75 to 0.
        EXPECT_EQ(b->uvs[0].data[(k - 1) * R + w].x, 1);
    }
    // Poles: mean radius and colour of rows 1 and h − 1; UV (j + 0.5)/w.
    for (u32 j = 0; j < w; j++) {
        // Row 1 holds radii 101, 101.5, 102 and 102.5 with mean 101.75. Row 3 is 2 higher
        // throughout, hence 103.75 at the south pole.
        expect_near4(b->positions.data[N + j], {0, 0, 101.75f, 1}, 1e-4f, "north pole");
        expect_near4(b->normals.data[N + j], {0, 0, 1, 1}, 0, "north normal");
        expect_near4(b->colors.data[N + j], {3.5f, 0.5f, 1, 1}, 1e-6f, "north colour");
        // A pole has one copy per cap triangle, with u in the middle of that triangle's edge:
        // 0.125, 0.375, 0.625 and 0.875. One shared pole vertex could hold only one of them.
        EXPECT_FLOAT_EQ(b->uvs[0].data[N + j].x, (f32(j) + 0.5f) / f32(w));
        EXPECT_EQ(b->uvs[0].data[N + j].y, 1);
        expect_near4(b->positions.data[S + j], {0, 0, -103.75f, 1}, 1e-4f, "south pole");
        expect_near4(b->normals.data[S + j], {0, 0, -1, 1}, 0, "south normal");
        EXPECT_EQ(b->uvs[0].data[S + j].y, 0);
    }
    // The first band's two triangles, then the caps.
    const std::vector<u32> first(b->indices.data, b->indices.data + 6);
    EXPECT_EQ(first, (std::vector<u32>{R, 1, 0, R + 1, 1, R}));
    // The bands fill the first 16 triangles, so the caps begin at index 48 and the southern one,
    // four triangles later, at index 60.
    const u32 caps = 3 * 2 * w * (h - 2);
    EXPECT_EQ(std::vector<u32>(b->indices.data + caps, b->indices.data + caps + 3), (std::vector<u32>{0, 1, N}));
    // First vertex of the last ring, 2 * 5 = 10. The southern cap walks its ring backwards
    // compared with the northern one, because it is seen from the other side.
    const u32 L = (h - 2) * R;
    EXPECT_EQ(std::vector<u32>(b->indices.data + caps + 3 * w, b->indices.data + caps + 3 * w + 3),
              (std::vector<u32>{S, L + 1, L}));
    // Every triangle faces outwards: its normal points away from the centre.
    for (i64 t = 0; t < b->indices.count; t += 3) {
        const float4 p0 = b->positions.data[b->indices.data[t]], p1 = b->positions.data[b->indices.data[t + 1]],
                     p2 = b->positions.data[b->indices.data[t + 2]];
        const f32 ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
        const f32 vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
        const f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const f32 cx = p0.x + p1.x + p2.x, cy = p0.y + p1.y + p2.y, cz = p0.z + p1.z + p2.z;
        // The sum of the corners points from the centre towards the triangle, at three times its
        // centroid. Only the sign of the product counts, so neither vector is normalised.
        EXPECT_GT(nx * cx + ny * cy + nz * cz, 0) << "triangle " << t / 3;
    }
}

TEST(Export_Mesh_Planet, SceneKeepsCoordinatesAsReadAndRefusesTooFewRows) {
    Test_Arena a;
    // Two rows are the smallest planet that works: a single ring of 4 vertices, no band, and two
    // caps of 3 triangles each.
    auto item = planet_item(3, 2);
    std::string_view reason;
    qam::FBX_Scene* scene = mesh_job_build_scene(item.get(), a.allocator(), &reason);
    ASSERT_NE(scene, nullptr);
    // The scene still carries the item's unit code although the planet's coordinates are not
    // converted to it.
    EXPECT_EQ(scene->units, qam::FBX_Units::Millimeters);
    const qam::FBX_Mesh& m = scene->models.data[0].meshes.data[0];
    EXPECT_EQ(std::string_view(m.name.data, m.name.count), "planet");
    EXPECT_EQ(m.vertices->positions.count, 4 * 1 + 6);
    EXPECT_EQ(m.indices.count, 3 * 6);
    // The single ring fills vertices 0 to 3, so vertex 4 is the first north pole copy. Its radius
    // is the mean of 101, 101.5 and 102; scale 5 would have made it 507.5.
    EXPECT_NEAR(m.vertices->positions.data[4].z, 101.5f, 1e-4f);  // north pole, unscaled

    for (auto size : {std::array<u32, 2>{4, 1}, std::array<u32, 2>{0, 4}, std::array<u32, 2>{4, 0}}) {
        auto bad = planet_item(size[0], size[1]);
        EXPECT_EQ(mesh_job_build_scene(bad.get(), a.allocator(), &reason), nullptr);
        EXPECT_FALSE(reason.empty());
    }
}

// ---- Water ---------------------------------------------------------------------------------------

struct Tri {
    f64 p[3][2];
};

// The water mesh's triangles in grid coordinates (the scale is 1, so grid x = w/2 − position x).
std::vector<Tri> water_triangles(const FBX_Mesh_Builder* b, u32 w, u32 h) {
    std::vector<Tri> out;
    for (i64 t = 0; t + 2 < b->indices.count; t += 3) {
        Tri tri;
        for (int k = 0; k < 3; k++) {
            const float4 p = b->positions.data[b->indices.data[t + k]];
            // Undoes the half turn of the writer: in a grid 4 wide, point 3 sits at x = -1, and 2
            // - (-1) gives 3 again. Both axes are mirrored, so the winding of the triangles is
            // kept.
            tri.p[k][0] = f64(w) * 0.5 - p.x;
            tri.p[k][1] = f64(h) * 0.5 - p.y;
        }
        out.push_back(tri);
    }
    return out;
}

// Positive for counter-clockwise corners with y up: (0, 0), (1, 0), (0, 1) gives 0.5. Corners on
// one line give 0.
f64 signed_area(const Tri& t) {
    return 0.5 * ((t.p[1][0] - t.p[0][0]) * (t.p[2][1] - t.p[0][1]) - (t.p[1][1] - t.p[0][1]) * (t.p[2][0] - t.p[0][0]));
}

// Area of the part of triangle (p, values v) where the linear interpolation is ≤ level.
f64 wet_area(std::array<std::array<f64, 2>, 3> p, std::array<f64, 3> v, f64 level) {
    // Walks round the triangle and keeps the wet corners, adding a point wherever an edge crosses
    // the level. The result has up to four corners, or none when the triangle is dry.
    std::vector<std::array<f64, 3>> poly;
    for (int i = 0; i < 3; i++) poly.push_back({p[i][0], p[i][1], v[i]});
    std::vector<std::array<f64, 3>> clipped;
    for (usize i = 0; i < poly.size(); i++) {
        const auto& A = poly[i];
        const auto& B = poly[(i + 1) % poly.size()];
        // A corner exactly at the level counts as wet, in line with the table's case where the
        // whole field is at the water height and is fully covered.
        const bool ina = A[2] <= level, inb = B[2] <= level;
        if (ina) clipped.push_back(A);
        if (ina != inb) {
            // Reached only when one end is wet and the other is not, so the two values differ and
            // the divisor is not zero. From 0 to 1 with level 0.25, t is 0.25.
            const f64 t = (A[2] - level) / (A[2] - B[2]);
            clipped.push_back({A[0] + (B[0] - A[0]) * t, A[1] + (B[1] - A[1]) * t, level});
        }
    }
    // Shoelace sum over the clipped polygon. An empty polygon skips the loop and yields 0.
    f64 area = 0;
    for (usize i = 0; i < clipped.size(); i++) {
        const auto& A = clipped[i];
        const auto& B = clipped[(i + 1) % clipped.size()];
        area += A[0] * B[1] - B[0] * A[1];
    }
    return std::abs(area) * 0.5;
}

struct Water_Case {
    const char* name;
    u32 w, h;
    // In the same unit as the heights, before the terrain's height of 10 is applied: 0.3 gives a
    // surface at z = 3.
    f32 water;
    std::function<f32(u32, u32)> height;
    i64 triangles = -1;  // -1 where the count is not fixed
};

// Each case is checked in two ways. The covered area is compared with an independent clipping of
// the height field, and the edges are then examined, because an overlap and a gap of equal size
// would cancel out in the area.
TEST(Export_Mesh_Water, SurfacesCoverTheWetAreaWithoutCracksOrTJunctions) {
    // A cone that is 1 at its centre and falls by 1 over r cells. The island with r = 5 and water
    // at 0.3 has its shoreline 3.5 cells from the centre.
    auto hill = [](f32 cx, f32 cy, f32 r) {
        return [=](u32 x, u32 y) { return 1 - std::hypot(f32(x) - cx, f32(y) - cy) / r; };
    };
    // Fixed counts follow from the layout. A fully wet field collapses into two triangles whatever
    // its size. In a single cell, a belongs to one of the two split triangles, while b and d lie
    // on the shared diagonal and so touch both.
    const std::vector<Water_Case> cases = {
        {"all wet", 4, 4, 0.5f, [](u32, u32) { return 0.f; }, 2},
        {"all dry", 4, 4, 0.5f, [](u32, u32) { return 1.f; }, 0},
        {"all exactly at the water height", 5, 5, 0.25f, [](u32, u32) { return 0.25f; }, 2},
        {"one dry point", 8, 8, 0.5f, [](u32 x, u32 y) { return x == 3 && y == 4 ? 1.f : 0.f; }, -1},
        {"fan sides split 2, 1, 1, 4", 16, 16, 0.5f, [](u32 x, u32 y) { return x == 6 && y == 3 ? 1.f : 0.f; }, -1},
        {"one dry point at a corner", 8, 8, 0.5f, [](u32 x, u32 y) { return x == 0 && y == 0 ? 1.f : 0.f; }, -1},
        {"shoreline ramp through cells", 8, 8, 0.37f, [](u32 x, u32 y) { return f32(x + y) / 14; }, -1},
        {"ramp with points exactly at the water", 8, 8, 0.5f, [](u32 x, u32) { return f32(x) / 4; }, -1},
        {"island", 16, 16, 0.3f, hill(9.3f, 6.1f, 5), -1},
        {"wide, not square", 12, 5, 0.3f, hill(8.2f, 2.1f, 3), -1},
        {"tall, not square", 5, 11, 0.3f, hill(2.2f, 7.6f, 3), -1},
        {"not a power of two", 13, 9, 0.3f, hill(4.4f, 4.2f, 3.5f), -1},
        {"not a power of two, all wet", 7, 6, 0.5f, [](u32, u32) { return 0.f; }, 2},
        {"one cell, only a wet", 2, 2, 0.5f, [](u32 x, u32 y) { return x == 0 && y == 0 ? 0.f : 1.f; }, 1},
        {"one cell, only b wet", 2, 2, 0.5f, [](u32 x, u32 y) { return x == 1 && y == 0 ? 0.f : 1.f; }, 2},
        {"one cell, only d wet", 2, 2, 0.5f, [](u32 x, u32 y) { return x == 0 && y == 1 ? 0.f : 1.f; }, 2},
        {"a single row", 6, 1, 0.5f, [](u32, u32) { return 0.f; }, 0},
    };
    for (const Water_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Test_Arena a;
        auto item = terrain_item(c.w, c.h, c.height);
        item->water = true;
        item->water_height = c.water;
        item->water_color = {0.1f, 0.2f, 0.3f};
        FBX_Mesh_Builder* b = built(a, write_water, item.get());
        ASSERT_EQ(b->indices.count % 3, 0);
        if (c.triangles >= 0) { EXPECT_EQ(b->indices.count / 3, c.triangles); }
        // This has to stop the test, since the indices are used below to look up positions.
        for (i64 i = 0; i < b->indices.count; i++) ASSERT_LT(i64(b->indices.data[i]), b->positions.count);
        ASSERT_EQ(b->normals.count, b->positions.count);
        ASSERT_EQ(b->uvs[0].count, b->positions.count);
        EXPECT_EQ(b->colors.count, 0);  // no colour data in the export
        for (i64 i = 0; i < b->normals.count; i++) expect_near4(b->normals.data[i], {0, 0, 1, 0}, 0, "water normal");
        for (i64 i = 0; i < b->positions.count; i++) ASSERT_NEAR(b->positions.data[i].z, c.water * 10, 1e-5f);

        // Covered area equals the wet area of the cells' split triangles (a, b, d) and (b, c, d).
        f64 wet = 0;
        // Written with + 1 on the left so that nothing wraps below zero. A single row has no
        // cells, and the expected area stays 0.
        for (u32 y = 0; y + 1 < c.h; y++) {
            for (u32 x = 0; x + 1 < c.w; x++) {
                const f64 ha = c.height(x, y), hb = c.height(x + 1, y), hc = c.height(x + 1, y + 1),
                          hd = c.height(x, y + 1);
                const f64 fx = x, fy = y;
                // The diagonal has to be the one the water writer uses, from b to d. Splitting
                // along a and c would interpolate the heights differently and move the shoreline
                // within the cell.
                wet += wet_area({{{fx, fy}, {fx + 1, fy}, {fx, fy + 1}}}, {ha, hb, hd}, c.water);
                wet += wet_area({{{fx + 1, fy}, {fx + 1, fy + 1}, {fx, fy + 1}}}, {hb, hc, hd}, c.water);
            }
        }
        const auto tris = water_triangles(b, c.w, c.h);
        f64 covered = 0;
        std::vector<Tri> solid;
        for (const Tri& t : tris) {
            const f64 s = signed_area(t);
            EXPECT_GE(s, -1e-9) << "one winding: counter-clockwise with y up";
            covered += s;
            // Where a grid point lies exactly at the water height, a triangle can shrink to a line
            // or point. It adds no area, and its collapsed edges would upset the edge checks, so
            // only triangles with area go on.
            if (s > 1e-9) solid.push_back(t);
        }
        EXPECT_NEAR(covered, wet, 1e-4);

        // No edge in more than two triangles, and a shared edge runs in opposite directions.
        auto key = [](const f64* p) { return std::make_pair(std::llround(p[0] * 1e5), std::llround(p[1] * 1e5)); };
        // Points are keyed by coordinates rounded to 1e-5 of a cell, so a corner reached from two
        // cells counts as one. Neighbours run along their common edge in opposite directions and
        // give two entries of 1; a 2 means an overlap or a flipped triangle.
        std::map<std::pair<std::pair<i64, i64>, std::pair<i64, i64>>, int> directed;
        std::set<std::pair<i64, i64>> points;
        for (const Tri& t : solid) {
            for (int k = 0; k < 3; k++) {
                directed[{key(t.p[k]), key(t.p[(k + 1) % 3])}]++;
                points.insert(key(t.p[k]));
            }
        }
        for (const auto& [e, n] : directed) {
            EXPECT_EQ(n, 1) << "directed edge used twice";
        }
        // No vertex lies inside another triangle's edge.
        for (const Tri& t : solid) {
            for (int k = 0; k < 3; k++) {
                const f64 *p = t.p[k], *q = t.p[(k + 1) % 3];
                for (const auto& v : points) {
                    const f64 vx = f64(v.first) * 1e-5, vy = f64(v.second) * 1e-5;
                    // The cross product divided by the edge's length is the point's distance from
                    // the edge's line, which is what the comparison below tests.
                    const f64 cross = (q[0] - p[0]) * (vy - p[1]) - (q[1] - p[1]) * (vx - p[0]);
                    const f64 len2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
                    const f64 dot = (vx - p[0]) * (q[0] - p[0]) + (vy - p[1]) * (q[1] - p[1]);
                    if (std::abs(cross) > 1e-7 * std::sqrt(len2)) continue;
                    // The edge's own ends also lie on its line and have to be left out.
                    if (std::hypot(vx - p[0], vy - p[1]) < 1e-4 || std::hypot(vx - q[0], vy - q[1]) < 1e-4) continue;
                    // Along the edge, `dot` grows from 0 at p to len2 at q, so a value in between
                    // puts the point between the two ends.
                    EXPECT_FALSE(dot > 0 && dot < len2)
                        << "T-junction at (" << vx << ", " << vy << ") on (" << p[0] << ", " << p[1] << ")-(" << q[0]
                        << ", " << q[1] << ")";
                }
            }
        }
    }
}

TEST(Export_Mesh_Water, SingleCellCasesFollowTheTableAndShareEdgePoints) {
    // Only b wet: (b, e_bd, e_ab) from T1 and (b, e_bc, e_bd) from T2; b and e_bd are shared.
    Test_Arena a;
    // Only b, at (1, 0), is wet with height 0. With the water at 0.25, the shoreline crosses each
    // edge a quarter of the way from b.
    auto item = terrain_item(2, 2, [](u32 x, u32 y) { return x == 1 && y == 0 ? 0.f : 1.f; });
    item->water = true;
    item->water_height = 0.25f;
    FBX_Mesh_Builder* b = built(a, write_water, item.get());
    ASSERT_EQ(b->indices.count, 6);
    // Two triangles without sharing would need six positions. Reusing b and the point on the
    // diagonal leaves four.
    EXPECT_EQ(b->positions.count, 4);  // b, e_bd, e_ab, e_bc
    const auto tris = water_triangles(b, 2, 2);
    // From b = (1, 0) a quarter of the way to d = (0, 1) is (0.75, 0.25), towards a it is (0.75,
    // 0), and towards c it is (1, 0.25).
    const f64 want[2][3][2] = {{{1, 0}, {0.75, 0.25}, {0.75, 0}}, {{1, 0}, {1, 0.25}, {0.75, 0.25}}};
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++)
            for (int d = 0; d < 2; d++) EXPECT_NEAR(tris[t].p[k][d], want[t][k][d], 1e-6) << t << " " << k;
    EXPECT_EQ(b->indices.data[0], b->indices.data[3]);  // b
    EXPECT_EQ(b->indices.data[1], b->indices.data[5]);  // e_bd
    // UVs follow the terrain's convention at the vertex's grid point: b = (1, 0) on a 2 × 2 grid.
    EXPECT_FLOAT_EQ(b->uvs[0].data[b->indices.data[0]].x, 1 - 1.5f / 2);
    EXPECT_FLOAT_EQ(b->uvs[0].data[b->indices.data[0]].y, 1 - 0.5f / 2);

    // With colour data every water vertex carries the water colour.
    auto colored = terrain_item(2, 2, [](u32 x, u32 y) { return x == 1 && y == 0 ? 0.f : 1.f; },
                                [](u32, u32) { return float4{1, 1, 1, 1}; });
    colored->water = true;
    colored->water_height = 0.25f;
    colored->water_color = {0.1f, 0.2f, 0.3f};
    FBX_Mesh_Builder* cb = built(a, write_water, colored.get());
    ASSERT_EQ(cb->colors.count, cb->positions.count);
    // The terrain's colours are all white here, so a vertex that took its colour from them instead
    // of from water_color would stand out.
    for (i64 i = 0; i < cb->colors.count; i++) expect_near4(cb->colors.data[i], {0.1f, 0.2f, 0.3f, 1}, 0, "water colour");
}

TEST(Export_Mesh_Water, FanSideSplitsAtTheNeighboursLeafBoundaries) {
    // A 16 × 16 grid whose only dry point is (6, 3): the cells around it are leaves, so the open-water
    // region of side 8 at (8, 0) faces, along its left side, leaves of sizes 2, 1, 1 and 4.
    std::vector<float4> grid(16 * 16, float4{0, 0, 1, 0});
    // Row 3, column 6, element 54. The point is a corner of the cells (5, 2), (6, 2), (5, 3) and
    // (6, 3).
    grid[3 * 16 + 6].w = 1;
    Water_Context wc;
    wc.heights = grid;
    wc.size = {16, 16};
    wc.scale = {1, 1, 1};
    wc.half_size = {8, 8};
    QTree tree;
    tree.context = &wc;
    // Sixteen points make only 15 cells per row, but the tree spans 16 so that it can be halved
    // down to single cells.
    tree.side = qtree_side(wc.size);
    ASSERT_EQ(tree.side, 16u);
    // Offers each cell to the tree in turn. The open-water cells leave no node behind, which is
    // why a missing child below stands for open water.
    for (u32 y = 0; y + 1 < 16; y++)
        for (u32 x = 0; x + 1 < 16; x++) qtree_insert(&tree, x, y);
    // Node numbers start at 1, hence the n - 1, and 0 means there is no node. Children are indexed
    // by row first, unlike qnode_child, which takes x before y.
    auto child = [&](u32 n, int y, int x) { return u32(tree.nodes[n - 1].children[y][x]); };
    // Follows the dry point down: A covers (0, 0) with side 8, B (4, 0) with side 4, C (6, 2) with
    // side 2, and D its left neighbour at (4, 2).
    const u32 A = child(1, 0, 0), B = child(A, 0, 1), C = child(B, 1, 1), D = child(B, 1, 0);
    ASSERT_NE(A * B * C * D, 0u);
    EXPECT_EQ(child(1, 0, 1), 0u);  // the region at (8, 0) is open water
    EXPECT_EQ(qnode_child(&tree, 1, 0, 0), A);  // the fan's left neighbour at its own size
    std::vector<u32> segments;
    qnode_points_x(&tree, A, 1, 8, &segments);
    // From top to bottom along x = 8: the open region (6, 0) of side 2, the two single cells (7,
    // 2) and (7, 3), and the open region (4, 4) of side 4. The pieces add up to the side of 8.
    EXPECT_EQ(segments, (std::vector<u32>{2, 1, 1, 4}));
    segments.clear();
    qnode_points_y(&tree, 0, 1, 8, &segments);  // no neighbour: one segment
    EXPECT_EQ(segments, (std::vector<u32>{8}));
    // Neighbours outside a node: left of C at cell size is cell (5, 2) inside D; right of C lies in
    // the open-water region, and left of A is the tree's border.
    EXPECT_EQ(qnode_child(&tree, C, -1, 0), child(D, 0, 1));
    // Without this, the comparison above would also hold if both sides were 0.
    EXPECT_NE(child(D, 0, 1), 0u);
    // Offsets count in steps of a child's size from the node's corner, so 2 is just past the right
    // side: cell (8, 2).
    EXPECT_EQ(qnode_child(&tree, C, 2, 0), 0u);
    EXPECT_EQ(qnode_child(&tree, A, -1, 0), 0u);
    EXPECT_EQ(qnode_child(&tree, C, 0, -1), 0u);  // above C: region (6, 0) holds no leaf
    EXPECT_EQ(qnode_child(&tree, D, 1, 2), 0u);  // below D: region (4, 4) is open water

    // The emitted surface shares the five points of that side with the leaves.
    Test_Arena a;
    FBX_Mesh_Builder* b = fbx_mesh_builder_init(&a.arena);
    wc.builder = b;
    qnode_emit(&tree, 1, 0, 0, 0, 0, 0, 16);
    std::set<std::pair<i64, i64>> left_side;
    for (i64 i = 0; i < b->positions.count; i++) {
        // With scale 1 and half size 8 this turns positions back into grid points.
        const f64 gx = 8 - b->positions.data[i].x, gy = 8 - b->positions.data[i].y;
        // Picks the vertices on the line x = 8 along the upper half. The dry point at x = 6
        // affects nothing beyond x = 7, so no shoreline point can fall on this line, and the set
        // merges vertices that share a place.
        if (std::abs(gx - 8) < 1e-6 && gy < 8 + 1e-6) left_side.insert({std::llround(gx), std::llround(gy)});
    }
    // The running sums of 2, 1, 1 and 4. If the large region used a plain side from (8, 0) to (8,
    // 8), the leaves' corners in between would be T-junctions.
    EXPECT_EQ(left_side, (std::set<std::pair<i64, i64>>{{8, 0}, {8, 2}, {8, 3}, {8, 4}, {8, 8}}));
}

// ---- The job -------------------------------------------------------------------------------------

TEST(Export_Mesh_Job, WriterIsChosenByTheLastExtension) {
    struct Case {
        const char* name;
        const char* writer;
    };
    // Only what follows the last dot of the last path component counts, in either case of letters.
    // A dot in a folder name does not, and .objx shows that the extension must match as a whole.
    const Case cases[] = {
        {"out/t.fbx", "FBX"}, {"out/t.FBX", "FBX"}, {"t.OBJ", "OBJ"},   {"t.obj", "OBJ"}, {"t.obj.bak", ""},
        {"dir.obj/t", ""},    {"dir.fbx/", ""},     {"noext", ""},      {"t.objx", ""},  {"a.fbx.obj", "OBJ"},
    };
    for (const Case& c : cases) EXPECT_EQ(mesh_writer_for(c.name), c.writer) << c.name;
}

TEST(Export_Mesh_Job, RefusedMemoryFailsTheBuildCleanly) {
    // Heights cycle through 0, 0.25, 0.5, 0.75 and 1 around a water height of 0.4, so the surface
    // has many shoreline cells and the water part needs memory of its own.
    auto item = terrain_item(9, 7, [](u32 x, u32 y) { return f32((x * 7 + y * 3) % 5) / 4; },
                             [](u32, u32) { return float4{0.5f, 0.5f, 0.5f, 1}; });
    item->water = true;
    item->water_height = 0.4f;
    int succeeded_at = -1;
    // Each round grants one more request, so the refusal moves step by step through the build
    // until a round gets all it needs. That round ends the loop.
    for (int budget = 0; budget < 200 && succeeded_at < 0; budget++) {
        Failing_Allocator fa;
        fa.budget = budget;
        std::string_view reason;
        qam::FBX_Scene* scene = mesh_job_build_scene(item.get(), fa.allocator(), &reason);
        if (scene) {
            succeeded_at = budget;
            // The scene lives in this round's allocator and may only be read inside the loop body.
            EXPECT_EQ(scene->models.data[0].meshes.count, 2);
        } else {
            EXPECT_EQ(reason, "out of memory");
        }
    }
    // Fails if no budget below 200 was enough, as the value is then still -1, and also if so few
    // requests were made that hardly a refusal was tried.
    EXPECT_GT(succeeded_at, 5);
}

// Tests call start() first, then run() for each item and wait_done() before reading results. Items
// have to outlive their jobs, and the context they point to lives in the fixture.
class Export_Mesh_Job_Files : public ::testing::Test {
protected:
    terrain_test::Program_Mounts mounts;
    qts::Context tasks;
    qam::Context assets;
    Export_Context ctx;
    std::string dir;
    bool obj_row = true;

    void start(bool with_obj_row) {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/export_mesh_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // One worker makes the queued jobs run after one another, so a job that held the worker
        // while waiting for a later one would hang here.
        ASSERT_TRUE(qts::init(tasks, 1));
        std::vector<qam::Writer> rows;
        if (with_obj_row) rows.push_back(qam::obj_writer_row());
        // The row registers the OBJ format with the asset system. Without it an .obj name still
        // selects the OBJ writer, but the write itself is refused.
        ASSERT_TRUE(qam::start_up(&assets, &tasks, &qio::global_context(), {}, rows));
        ctx.qam_ctx = &assets;
        ctx.qts_ctx = &tasks;
    }
    // The asset system was started on the task system and goes first. The folder is removed last,
    // when no job can still write into it, and the error code keeps a failed removal from
    // throwing.
    void TearDown() override {
        qam::fini(&assets);
        qts::fini(tasks);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Runs the item's job on the task system and waits for `Done` under its mutex.
    void run(Export_Item_Mesh* item) {
        item->ctx = &ctx;
        // Set before queueing, since the worker may finish at once. Storing it afterwards could
        // overwrite `Done` and leave wait_done() waiting for good.
        item->status.store(Export_Status::Writing);
        // The same job function serves terrain and planet items in spite of its name. It gets a
        // bare pointer, so the caller keeps ownership.
        qts::queue(tasks, write_planet, item);
    }
    static void wait_done(Export_Item_Mesh* item) {
        std::unique_lock lock(item->mutex);
        // The condition is checked under the mutex before sleeping, so a job that ended earlier is
        // noticed without a further signal.
        item->cond.wait(lock, [&] { return item->status.load() == Export_Status::Done; });
    }
    std::vector<std::string> folder() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to make the result
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Counts the lines of an OBJ file by their first word.
std::map<std::string, int> obj_line_counts(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, int> counts;
    std::string line;
    while (std::getline(in, line)) counts[line.substr(0, line.find(' '))]++;
    // A line without a space is counted under its whole text, because find() then returns npos and
    // substr() takes everything.
    return counts;
}

TEST_F(Export_Mesh_Job_Files, SeveralJobsOnOneWorkerWriteTheirFiles) {
    start(true);
    std::vector<std::unique_ptr<Export_Item_Mesh>> items;
    for (int i = 0; i < 4; i++) {
        // Twenty vertices and 4 * 3 cells. Columns 0 and 1 have heights 0 and 0.25, below the
        // water at 0.3 used for odd items, so those get a surface with a shoreline.
        auto item = terrain_item(5, 4, [](u32 x, u32) { return f32(x) / 4; });
        item->water = i % 2 == 1;
        item->water_height = 0.3f;
        item->filename = dir + "/t" + std::to_string(i) + (i == 3 ? ".OBJ" : ".obj");
        items.push_back(std::move(item));
    }
    // All jobs are queued before the first wait, so that several are pending on the single worker
    // together.
    for (auto& item : items) run(item.get());
    for (auto& item : items) wait_done(item.get());
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->mesh_failure, "");
        const auto counts = obj_line_counts(items[i]->filename);
        // The number of water vertices is not fixed in advance, so it is taken as what exceeds the
        // terrain's 20. Items without water must have exactly 20.
        const int water_v = i % 2 ? counts.at("v") - 20 : 0;
        EXPECT_EQ(counts.at("v"), 20 + water_v);
        EXPECT_EQ(counts.at("vt"), counts.at("v"));
        EXPECT_EQ(counts.at("vn"), counts.at("v"));
        if (i % 2 == 0) EXPECT_EQ(counts.at("f"), 2 * 4 * 3);
        else EXPECT_GT(counts.at("f"), 2 * 4 * 3);
    }
    // The first vertex in the file's axes (x, z, −y): (2.5, 0, 2) → "v +2.5 +0 -2".
    std::ifstream in(items[0]->filename);
    std::string first;
    // Five columns put the origin at 2.5, so half the width must not be cut down to a whole
    // number.
    std::getline(in, first);
    EXPECT_EQ(first, "v +2.5 +0 -2");
    EXPECT_EQ(folder().size(), 4u);  // no staging files left
}

TEST_F(Export_Mesh_Job_Files, FailuresEndDoneWithTheirReasonAndNoFile) {
    start(false);  // no "OBJ" row registered
    auto terrain = terrain_item(3, 3, [](u32, u32) { return 0.f; });
    terrain->filename = dir + "/t.obj";
    auto bak = terrain_item(3, 3, [](u32, u32) { return 0.f; });
    bak->filename = dir + "/t.obj.bak";
    auto folder_dot = terrain_item(3, 3, [](u32, u32) { return 0.f; });
    folder_dot->filename = dir + "/d.obj/t";
    auto planet = planet_item(4, 1);
    planet->filename = dir + "/p.fbx";
    // The data covers 9 texels of 16 bytes, 144 in all, while the size set next claims 16 texels
    // and 256 bytes. The job has to notice this before it reads past the end.
    auto short_data = terrain_item(3, 3, [](u32, u32) { return 0.f; });
    short_data->size = {4, 4};
    short_data->filename = dir + "/s.obj";
    Export_Item_Mesh* items[] = {terrain.get(), bak.get(), folder_dot.get(), planet.get(), short_data.get()};
    for (auto* item : items) run(item);
    // Failed jobs have to reach `Done` like successful ones; otherwise this wait would never
    // return.
    for (auto* item : items) wait_done(item);
    // This name passes the extension check, so the reason comes from the write and differs from
    // that of the next two items, whose names select no writer.
    EXPECT_EQ(terrain->mesh_failure, "write failed (UNSUPPORTED)");
    EXPECT_EQ(bak->mesh_failure, "unsupported extension");
    EXPECT_EQ(folder_dot->mesh_failure, "unsupported extension");
    // The one-row planet is turned down while its mesh is being built, so the reason names the
    // grid although no FBX row is registered either.
    EXPECT_EQ(planet->mesh_failure, "planet grid needs two rows and a column");
    EXPECT_EQ(short_data->mesh_failure, "read-back data shorter than the grid");
    EXPECT_TRUE(folder().empty());
}

}  // namespace
}  // namespace relvyn
