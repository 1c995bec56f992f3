// One `export_viewport_to_png` of the viewport image at 1280 x 720 and at 1920 x 1080 on the machine's GL
// driver: the download (replay driven by the export), the row flip and the PNG written through the asset
// system's writer into a temporary folder. Reported in milliseconds per written frame. Needs a display
// (DISPLAY) with an OpenGL 4.5 driver.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qri/texture.h"
#include "relvyn/ui/viewport/viewport_export.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Export_Session : public Terrain_Session {
public:
    bool start_assets() {
        assets_started_ = qam::start_up(&assets_, &tasks_, vfs_, qam::image_reader_rows(), qam::image_writer_rows());
        return assets_started_;
    }
    ~Export_Session() {
        if (assets_started_) qam::fini(&assets_);
    }
    qri::Context* qri() { return &qri_; }
    qam::Context* assets() { return &assets_; }
    const std::string& folder() const { return folder_; }

private:
    qam::Context assets_;
    bool assets_started_ = false;
};

void export_frame(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    Export_Session s;
    if (!s.start(64, {64, 48}, 64) || !s.start_assets()) {
        state.SkipWithError("no GL session");
        return;
    }
    qri::Texture* image = qri::create_texture(s.qri(), w, h, qri::Texture_Format::RGBA_UNORM8,
                                              qri::Texture_Usage::ATTACHMENT, 1, "Viewport image");
    for (int i = 0; i < 3; ++i) qri::execute(s.qri());
    // A picture with some structure, so the PNG encoder has real work.
    std::vector<u8> texels(usize(w) * h * 4);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u8* p = &texels[(usize(y) * w + x) * 4];
            p[0] = u8(x * 255 / w);
            p[1] = u8(y * 255 / h);
            p[2] = u8((x ^ y) & 255);
            p[3] = 255;
        }
    glTextureSubImage2D(GLuint(image->handle), 0, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const std::string file = s.folder() + "/frame.png";
    for (auto _ : state) {
        const relvyn::Viewport_Export_Outcome r = relvyn::export_viewport_to_png(s.qri(), s.assets(), image, file);
        if (r.result != relvyn::Viewport_Export_Result::Written) {
            state.SkipWithError(r.message.c_str());
            break;
        }
        qri::execute(s.qri());
    }
    qri::destroy_texture(image);
    for (int i = 0; i < 3; ++i) qri::execute(s.qri());
}
BENCHMARK(export_frame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
