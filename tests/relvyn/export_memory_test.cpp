// What an export keeps once its file is written: exports of each kind, repeated in one process, taken
// by the export driver from their finished download to their release, the resident memory read after
// each. As the program's workers take turns, every export runs on a worker thread that has not run one
// before (its own task system and asset system, kept alive to the end), so that memory a job leaves
// with the thread that ran it adds up export after export, as it did over a user's session. The same
// for the read of an Alembic archive, as a model import makes it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "qam/abc/import.h"
#include "qam/abc/particles.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qts/qts.h"
#include "relvyn/terrain/export.h"
#include "terrain_fixture.h"

namespace relvyn {
namespace {

constexpr f64 MiB = 1024.0 * 1024.0;

f64 resident_mib() {
    std::ifstream statm("/proc/self/statm");
    u64 pages = 0, resident = 0;
    statm >> pages >> resident;
    return f64(resident) * f64(sysconf(_SC_PAGESIZE)) / MiB;
}

// A long-running program's allocator: once a large block (such as a read-back copy) has been freed,
// the C library maps blocks of up to 32 MiB from its heap instead of from the system, and keeps up to
// twice that free in a heap before it gives any of it back. The tests start from that state, which
// the program reaches with its first large export.
void free_one_large_block() {
    const usize bytes = 32u << 20;
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    std::free(block);
}

// One worker thread with an asset system of its own.
struct Worker {
    qts::Context tasks;
    qam::Context assets;
    bool started = false;

    bool start(std::span<const qam::Writer> writers, std::span<const qam::Reader> readers = {}) {
        if (!qts::init(tasks, 1)) return false;
        started = qam::start_up(&assets, &tasks, &qio::global_context(), readers, writers);
        if (!started) return false;
        // The thread's first allocation makes its heap, before anything is measured.
        std::atomic<bool> ran{false};
        qts::queue(tasks, [](void* flag, i64) {
            void* volatile block = std::malloc(64);
            std::free(block);
            static_cast<std::atomic<bool>*>(flag)->store(true);
        }, &ran);
        while (!ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    ~Worker() {
        if (started) qam::fini(&assets);
        qts::fini(tasks);
    }
};

// One export as the driver receives it once the GPU download has finished.
struct Kind {
    const char* name;
    const char* file;  // its extension picks the writer
    bool mesh;
    // Mesh exports: read back with a colour input, with a water surface.
    bool color = false;
    bool water = false;
    // Image exports: the node's options.
    bool png16 = false;
    bool rgba = false;
};

// Heights with a shoreline through most cells: a mesh export's water surface refines to single cells
// there, which is what makes its quadtree and vertex map large.
f32 height_at(u32 x, u32 y) { return 0.5f + 0.3f * std::sin(f32(x) * 0.9f) * std::cos(f32(y) * 0.7f); }

// What the GPU download of a kind's export holds; made before anything is measured and kept.
struct Download {
    std::vector<u8> heights, colors;  // a mesh's two slices; an image's bytes in `heights`
};

Download download_for(const Kind& kind, u32 side) {
    Download d;
    if (kind.mesh) {
        d.heights.resize(usize(side) * side * 16);
        if (kind.color) d.colors.resize(d.heights.size());
        for (u32 y = 0; y < side; y++)
            for (u32 x = 0; x < side; x++) {
                const usize i = usize(y) * side + x;
                const f32 h = height_at(x, y);
                const f32 normal_height[4] = {0, 0, 1, h}, color[4] = {h, 0.5f, 1 - h, 1};
                std::memcpy(d.heights.data() + 16 * i, normal_height, 16);
                if (kind.color) std::memcpy(d.colors.data() + 16 * i, color, 16);
            }
        return d;
    }
    Export_Item_Image probe;
    probe.filename = kind.file;
    image_item_init_sized(&probe, {side, side}, nodes::Reduction_Mode::None, nodes::Heightmap_Snap_Mode::Power_of_2,
                          nodes::Heightmap_UE_Section_Size::_7x7, false, false, kind.png16, false, false, kind.rgba,
                          false, false);
    d.heights.resize(qam::image_layer_byte_size(probe.image_format, {probe.size[0], probe.size[1]}));
    // Bytes a compressor has work with: a smooth ramp with a little noise.
    u32 noise = 1;
    for (usize i = 0; i < d.heights.size(); i++) {
        noise = noise * 1664525u + 1013904223u;
        d.heights[i] = u8(f32(i % 4096) / 16 + f32(noise >> 29));
    }
    return d;
}

class Export_Memory : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // What is measured is the C library's allocator, which the program runs with; the address
        // sanitizer replaces it with its own (a quarantine of freed blocks, caches per thread), whose
        // resident size says nothing of it. The optimised build's run of the suite measures it.
        GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's";
#endif
        char pattern[] = "/tmp/relvyn-export-memory-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        writers.assign(qam::image_writer_rows().begin(), qam::image_writer_rows().end());
        writers.push_back(qam::obj_writer_row());
    }
    void TearDown() override {
        for (Export_Item* item : ctx.items) export_item_fini(item);
        ctx.items.clear();
        workers.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The kind's item in `Downloading` on a worker that has run no export before, as the driver has it
    // once the download finished.
    void start_item(const Kind& kind, u32 side, Download* d) {
        workers.push_back(std::make_unique<Worker>());
        Worker* w = workers.back().get();
        ASSERT_TRUE(w->start(writers));
        ctx.qts_ctx = &w->tasks;
        ctx.qam_ctx = &w->assets;
        const std::string filename = dir + "/" + kind.file;
        std::error_code ec;
        std::filesystem::remove(filename, ec);  // the last export's file
        if (kind.mesh) {
            auto* item = new Export_Item_Mesh;
            item->variant = Export_Variant::Mesh;
            export_item_init(item, &ctx, 1, filename);
            item->size = {side, side};
            item->meters_per_pixel = 1;
            item->scale = 1;
            item->length_units = nodes::Length_Units::Meters;
            item->terrain_size = {side, side, 100};
            item->water = kind.water;
            item->water_height = 0.5f;
            item->water_color = {0.1f, 0.3f, 0.5f};
            item->transfer_data = {std::span<u8>(d->heights), std::span<u8>(d->colors)};
            item->status.store(Export_Status::Downloading);
            return;
        }
        auto* item = new Export_Item_Image;
        item->variant = Export_Variant::Image;
        export_item_init(item, &ctx, 1, filename);
        image_item_init_sized(item, {side, side}, nodes::Reduction_Mode::None, nodes::Heightmap_Snap_Mode::Power_of_2,
                              nodes::Heightmap_UE_Section_Size::_7x7, false, false, kind.png16, false, false, kind.rgba,
                              false, false);
        ASSERT_FALSE(item->writer.empty()) << kind.file;
        item->transfer_data = std::span<u8>(d->heights);
        item->status.store(Export_Status::Downloading);
    }

    // Driver passes until the item has been released (bounded); the file it wrote must be there.
    void export_once(const Kind& kind, u32 side, Download* d) {
        start_item(kind, side, d);
        if (HasFatalFailure()) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!ctx.items.empty() && std::chrono::steady_clock::now() < end) {
            export_update(&ctx, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ctx.items.empty()) << "the export did not end";
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(dir + "/" + kind.file, ec), 0u) << kind.name;
    }

    terrain_test::Program_Mounts mounts;
    Export_Context ctx;
    std::string dir;
    std::vector<qam::Writer> writers;
    std::vector<std::unique_ptr<Worker>> workers;
};

TEST_F(Export_Memory, AnExportKeepsNothingOnceItsFileIsWritten) {
    free_one_large_block();
    struct Case {
        Kind kind;
        u32 side;
    };
    // The largest main-thread copies first: what the heap keeps of them would serve every later case.
    const Case cases[] = {
        {{"colour, 16-bit RAW", "color.raw", false, false, false, false, true}, 1024},
        {{"terrain with water, OBJ", "terrain.obj", true, true, true}, 256},
        {{"heightmap, 16-bit PNG", "height.png", false, false, false, true, false}, 512},
        {{"colour, 8-bit PNG", "color.png", false, false, false, false, true}, 512},
        {{"heightmap, EXR", "height.exr", false}, 512},
    };
    // What the first export of a kind in the process sets up once (the writer's tables, the request
    // records, the code's first run) is not what an export keeps.
    for (const Case& c : cases) {
        Download small = download_for(c.kind, 32);
        export_once(c.kind, 32, &small);
    }
    constexpr int EXPORTS = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        Download d = download_for(c.kind, c.side);
        const f64 before = resident_mib();
        std::string table = fmt::format("{}: {:.1f} MiB before, after each export", c.kind.name, before);
        f64 most = before;
        for (int i = 0; i < EXPORTS; i++) {
            export_once(c.kind, c.side, &d);
            const f64 now = resident_mib();
            table += fmt::format(" {:.1f}", now);
            most = std::max(most, now);
        }
        std::printf("%s\n", table.c_str());
        EXPECT_LE(most - before, 4.0) << table;
    }
}

// A model import reads the whole file on a worker; what it read is gone when the read is handed back.
TEST_F(Export_Memory, AnAlembicReadKeepsNothingOnceItIsDone) {
    free_one_large_block();
    // An archive of a million points with their velocities: 24 MiB.
    std::vector<qam::abc::Particle_Vector> points(1u << 20);
    for (usize i = 0; i < points.size(); i++) points[i] = {f32(i % 1024), f32(i / 1024), f32(i % 7)};
    const std::string path = dir + "/points.abc";
    {
        auto* particles = new qam::abc::Particle_Data;
        ASSERT_EQ(core::virtual_arena_init(&particles->arena, 1u << 20), core::Virtual_Arena_Error::None);
        particles->allocator = core::virtual_arena_allocator(&particles->arena);
        particles->fps = 24;
        particles->name = "points";
        particles->positions = points;
        particles->velocities = points;
        Worker w;
        ASSERT_TRUE(w.start(qam::abc::abc_writer_rows()));
        EXPECT_EQ(qam::write_file_sync(&w.assets, path, "ABC", particles, 0), qam::Status::COMPLETED);
        qam::abc::particles_free(nullptr, particles);  // the producer's reference
        delete particles;
    }
    points = {};
    const qam::Reader readers[] = {qam::abc::abc_reader_row()};
    auto read_once = [&] {
        workers.push_back(std::make_unique<Worker>());
        ASSERT_TRUE(workers.back()->start({}, readers));
        qam::Resource* read = qam::read_file(&workers.back()->assets, path, "ABC", 0);
        EXPECT_NE(qam::resource_wait(read), nullptr);
        qam::dispose(read);
    };
    read_once();  // the reader's first run
    const f64 before = resident_mib();
    std::string table = fmt::format("{:.1f} MiB before, after each read", before);
    f64 most = before;
    for (int i = 0; i < 5; i++) {
        read_once();
        const f64 now = resident_mib();
        table += fmt::format(" {:.1f}", now);
        most = std::max(most, now);
    }
    std::printf("%s\n", table.c_str());
    EXPECT_LE(most - before, 4.0) << table;
}

}  // namespace
}  // namespace relvyn
