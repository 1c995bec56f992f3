// The home screen's thumbnail costs per frame: the atlas packing of 200 card frames and its emptying;
// 200 card inserts recorded through the render interface on its "qri-null" back end (packing, uniforms,
// the blit draws and the cells' rectangles, then the frame's execution, which submits to nothing); and the
// cache's per-frame work for a page of 95 project cards (each card's lookup by path, then `update`, with
// the registered entries at the eviction limit).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qio/qio.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qui/context.h"
#include "qui/home_screen/atlas.h"
#include "qui/renderer/renderer.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"

namespace {

namespace hs = qui::home_screen;
namespace th = qui::thumbnail;

void BM_AtlasPack200Cards(benchmark::State& state) {
    hs::Atlas_Node root;
    i64 placed = 0;
    for (auto _ : state) {
        hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
        for (int k = 0; k < 200; ++k) {
            // Cards of two sizes, as a page of project and video cards gives.
            const i32 w = k % 3 ? 256 : 320, h = k % 3 ? 144 : 180;
            placed += hs::atlas_node_allocate(&root, w, h) != nullptr;
        }
        benchmark::DoNotOptimize(root.left);
    }
    hs::atlas_empty(&root, 0, 0);
    state.counters["cells_per_frame"] = benchmark::Counter(f64(placed) / f64(state.iterations()));
}
BENCHMARK(BM_AtlasPack200Cards);

// The UI context on the render interface, made once for the process (the benchmark library calls the
// procedure more than once) and left to the process's end.
struct Insert_Setup {
    qri::Context q{};
    qui::Context* ui = nullptr;
    qui::Window window;
    hs::Atlas atlas;
    th::Thumbnail sheet;
    std::vector<u8> px = std::vector<u8>(usize(1024) * 288 * 4, 200);
    bool ok = false;

    Insert_Setup() {
        qio::Context* vfs = &qio::global_context();
        vfs->sys_mount = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {}).value;
        vfs->mem_mount = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        ui = qui::create_context(nullptr, vfs, nullptr, qui::default_style());
        qui::renderer::Backend_Options o;
        o.backend = "qri-null";
        o.qio_ctx = vfs;
        o.user = &q;
        if (!qui::renderer::init(ui->renderer, o)) return;
        qui::renderer::Renderer& r = ui->renderer;
        ui->window_stack.push_back(&window);
        hs::atlas_create(&atlas, ui);
        // A flipbook of 4 x 2 frames of 256 x 144.
        sheet.texture = r.backend->texture_create(r.ctx, qui::renderer::Texture_Filter::LINEAR,
                                                  qui::renderer::Texture_Wrap::CLAMP, "sheet",
                                                  {1024, 288, qui::renderer::Channel_Kind::RGBA, px})
                            .texture;
        sheet.width = 1024;
        sheet.height = 288;
        sheet.columns = 4;
        sheet.rows = 2;
        sheet.frame_count = 8;
        // Frames until the blit program is built.
        for (int i = 0; i < 50 && !ready(); ++i) frame(0);
        ok = ready();
    }
    bool ready() { return atlas.program && qri::technique_program_evaluate(&q, *atlas.program).ready; }
    void frame(int cards) {
        qui::renderer::Renderer& r = ui->renderer;
        qui::renderer::reset_draw_list(*r.draw_list);
        r.backend->begin(r.ctx, {1280, 720}, {0, 0, 0, 1});
        hs::atlas_empty(&atlas.root, atlas.size[0], atlas.size[1]);
        for (int k = 0; k < cards; ++k)
            hs::atlas_insert(&atlas, {(k % 10) * 128, (k / 10) * 72}, {128, 72}, &sheet, k % 8, 1.0);
        qui::renderer::sort_draw_commands(*r.draw_list);
        r.backend->end(r.ctx, r.draw_list);
    }
};

void BM_AtlasInsert200Cards(benchmark::State& state) {
    static Insert_Setup* setup = new Insert_Setup();
    if (!setup->ok) {
        state.SkipWithError("the render interface or its blit program did not start");
        return;
    }
    for (auto _ : state) setup->frame(200);
}
BENCHMARK(BM_AtlasInsert200Cards)->Unit(benchmark::kMillisecond);

void BM_CacheFrame95Cards(benchmark::State& state) {
    // No asset system: the entries settle at their first update, so the frames measured are the steady
    // state of a shown page: 95 lookups that hit and an update that walks nothing and evicts nothing.
    th::Thumbnail_Context ctx;
    std::vector<std::string> paths;
    for (int k = 0; k < 95; ++k) paths.push_back("/home/user/projects/landscape_" + std::to_string(k) + ".relvyn");
    for (const std::string& p : paths) th::project(&ctx, p);
    th::update(&ctx);
    usize found = 0;
    for (auto _ : state) {
        for (const std::string& p : paths) found += th::project(&ctx, p) != nullptr;
        th::update(&ctx);
    }
    benchmark::DoNotOptimize(found);
    state.counters["registered"] = f64(ctx.cache.size());
    th::fini(&ctx);
}
BENCHMARK(BM_CacheFrame95Cards);

}  // namespace

BENCHMARK_MAIN();
