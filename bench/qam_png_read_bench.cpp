// Reading a 16384 x 16384 16-bit grey PNG (512 MiB of samples) through the stb reader, as a heightmap
// comes back into the program: the check in front of stb, its inflater (with the stream's check value),
// the rows' filters and the layer. Two files of the same pixels: the program's own (one stored deflate
// block a row, as its PNG writer writes 16-bit layers) and one that zlib compressed at its default level.
// Both are written once into the temporary folder and kept there for later runs (the first run takes
// a minute to compress); each iteration reads the file from the disk's cache.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/image.h"
#include "qio/qio.h"

namespace {

constexpr u32 side = 16384;

qio::Context* vfs() {
    qio::Context* ctx = &qio::global_context();
    if (!ctx->sys_mount) {
        auto [m, ok] = qio::mount(ctx, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
        if (ok) ctx->sys_mount = m;
    }
    return ctx;
}

std::string cached(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// A terrain-like height field: long waves and a little noise, low byte first as layers hold it.
std::vector<u8> heights() {
    std::vector<u8> out(usize{side} * side * 2);
    u32 noise = 12345;
    for (u32 y = 0; y < side; y++) {
        const f64 wy = std::sin(y * 0.0011) * 9000 + std::cos(y * 0.013) * 700;
        for (u32 x = 0; x < side; x++) {
            noise = noise * 1664525u + 1013904223u;
            const f64 h = 32768 + wy + std::sin(x * 0.0017 + y * 0.0003) * 12000 + (noise >> 26);
            const u16 v = static_cast<u16>(h);
            out[(usize{y} * side + x) * 2] = static_cast<u8>(v);
            out[(usize{y} * side + x) * 2 + 1] = static_cast<u8>(v >> 8);
        }
    }
    return out;
}

bool write_host(const std::string& path, std::span<const u8> bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void put_chunk(std::vector<u8>* f, const char* type, std::span<const u8> data) {
    const u32 n = static_cast<u32>(data.size());
    for (int k = 3; k >= 0; k--) f->push_back(static_cast<u8>(n >> (8 * k)));
    const usize start = f->size();
    f->insert(f->end(), type, type + 4);
    f->insert(f->end(), data.begin(), data.end());
    const u32 crc = static_cast<u32>(crc32(0, f->data() + start, static_cast<uInt>(f->size() - start)));
    for (int k = 3; k >= 0; k--) f->push_back(static_cast<u8>(crc >> (8 * k)));
}

// The same pixels as a PNG whose rows (filter 0, samples high byte first) zlib compressed at level 6.
bool write_deflated(const std::string& path, const std::vector<u8>& samples) {
    std::vector<u8> rows;
    rows.reserve(usize{side} * (side * 2 + 1));
    for (u32 y = 0; y < side; y++) {
        rows.push_back(0);
        for (u32 x = 0; x < side; x++) {
            const usize at = (usize{y} * side + x) * 2;
            rows.push_back(samples[at + 1]);
            rows.push_back(samples[at]);
        }
    }
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) return false;
    std::vector<u8> deflated(deflateBound(&z, static_cast<uLong>(rows.size())));
    z.next_in = rows.data();
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = deflated.data();
    z.avail_out = static_cast<uInt>(deflated.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    deflated.resize(z.total_out);
    deflateEnd(&z);
    if (!done) return false;
    std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const u8 header[13] = {0, 0, side >> 8, 0, 0, 0, side >> 8, 0, 16, 0, 0, 0, 0};
    put_chunk(&f, "IHDR", header);
    for (usize at = 0; at < deflated.size(); at += 1 << 20)
        put_chunk(&f, "IDAT", std::span(deflated).subspan(at, std::min<usize>(1 << 20, deflated.size() - at)));
    put_chunk(&f, "IEND", {});
    return write_host(path, f);
}

// The path of the benchmark's file of that kind, written first when it is not there yet.
std::string png_file(bool deflated) {
    const std::string path = cached(deflated ? "relvyn_png_read_bench_deflated.png" : "relvyn_png_read_bench_stored.png");
    if (std::filesystem::exists(path)) return path;
    const std::vector<u8> samples = heights();
    const std::string part = path + ".part";
    bool ok = false;
    if (deflated) {
        ok = write_deflated(part, samples);
    } else {
        qam::Image* image = qam::image_new("");
        qam::image_add_layer(image, "main", qam::Image_Format::R_UNORM16, {side, side}, samples, qam::Layer_Data_Mode::COPY);
        auto [s, opened] = qio::stream_open_file_on(vfs(), vfs()->sys_mount, part, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        ok = opened && qam::image_write_png(nullptr, s, image, 0);
        if (opened) ok = qio::stream_close(s) && ok;
        qam::image_free(image);
    }
    if (ok) std::filesystem::rename(part, path);
    return ok ? path : std::string();
}

void BM_png_read_16bit(benchmark::State& state) {
    const std::string path = png_file(state.range(0) != 0);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) {
        auto [s, ok] = qio::stream_open_file_on(vfs(), vfs()->sys_mount, path, qio::File_Flag::READ);
        qam::Read_Result r = ok ? qam::image_read_stb(nullptr, s, 0) : qam::Read_Result{};
        if (ok) qio::stream_close(s);
        auto* image = static_cast<qam::Image*>(r.data);
        if (!r.ok || !image || image->layers[0]->size.width != side) {
            state.SkipWithError("the file was not read");
            qam::image_free(image);
            return;
        }
        qam::image_free(image);
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) * side * side * 2);
}
// 0: the program's own file of stored blocks; 1: zlib's compressed one.
BENCHMARK(BM_png_read_16bit)->ArgName("deflated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
