// Writes the fuzz drivers' seeds that no committed fixture provides, with the program's own writers,
// the way the format tests make their files: small images of every format and layout the writers
// produce, a volume, an OBJ scene. Usage: fuzz_make_seeds <folder>; each driver's seeds go into
// <folder>/<driver>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/half.h"
#include "qam/format_vdb.h"
#include "qam/formats.h"
#include "qam/image.h"
#include "qio/qio.h"

namespace {

namespace fs = std::filesystem;
using F = qam::Image_Format;

std::string out_folder;
qio::Context files;
int failures = 0;

// Runs a writer into <folder>/<driver>/<name>; `prefix` goes in front of what it writes (RAW options).
void write(const std::string& driver, const std::string& name, qam::Write_Proc writer, void* data, u64 flags,
           const std::string& prefix = {}) {
    const fs::path folder = fs::path(out_folder) / driver;
    fs::create_directories(folder);
    const std::string path = (folder / name).string();
    auto [stream, ok] =
        qio::stream_open_file_on(&files, files.sys_mount, path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        failures++;
        return;
    }
    bool written = prefix.empty() || qio::stream_write_full(stream, prefix.data(), prefix.size());
    written = written && writer(nullptr, stream, data, flags);
    if (!qio::stream_close(stream) || !written) {
        std::fprintf(stderr, "the writer failed for %s\n", path.c_str());
        failures++;
    }
}

void write_text(const std::string& driver, const std::string& name, const std::string& text) {
    const fs::path folder = fs::path(out_folder) / driver;
    fs::create_directories(folder);
    std::FILE* f = std::fopen((folder / name).string().c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) failures++;
    if (f) std::fclose(f);
}

std::vector<u8> pattern(usize n, u32 seed) {
    std::vector<u8> out(n);
    u32 x = seed * 2654435761u + 12345u;
    for (usize i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<u8>(x >> 24);
    }
    return out;
}

qam::Image* image(F format, u32 w, u32 h, u32 seed) {
    qam::Image* image = qam::image_new("");
    const usize bytes = usize(w) * h * usize(qam::bytes_per_pixel(format));
    std::vector<u8> pixels = pattern(bytes, seed);
    if (qam::format_info(format).component == qam::Image_Component::F16) {
        for (usize i = 0; i + 1 < bytes; i += 2) {
            const u16 half = core::f32_to_f16(f32(pixels[i]) / 64.0f).bits;
            pixels[i] = u8(half), pixels[i + 1] = u8(half >> 8);
        }
    } else if (qam::format_info(format).component == qam::Image_Component::F32) {
        for (usize i = 0; i + 3 < bytes; i += 4) {
            const f32 v = f32(pixels[i]) / 32.0f;
            std::memcpy(&pixels[i], &v, 4);
        }
    }
    qam::image_add_layer(image, "main", format, {w, h}, pixels, qam::Layer_Data_Mode::COPY);
    return image;
}

void images() {
    struct Seed {
        const char* driver;
        const char* name;
        qam::Write_Proc writer;
        F format;
        u32 w, h;
        u64 flags;
    };
    const Seed seeds[] = {
        {"png", "grey8.png", qam::image_write_png, F::R_UNORM8, 5, 3, 0},
        {"png", "rgb8.png", qam::image_write_png, F::SRGB, 7, 4, 0},
        {"png", "rgba8.png", qam::image_write_png, F::SRGBA, 4, 4, 0},
        {"png", "grey16.png", qam::image_write_png, F::R_UNORM16, 5, 3, 0},
        {"png", "ga16.png", qam::image_write_png, F::RG_UNORM16, 3, 2, 0},
        {"png", "rgb16.png", qam::image_write_png, F::RGB_UNORM16, 4, 3, 0},
        {"png", "rgba16.png", qam::image_write_png, F::RGBA_UNORM16, 2, 5, 0},
        {"jpg", "grey.jpg", qam::image_write_jpg, F::R_UNORM8, 9, 8, 90},
        {"jpg", "rgb.jpg", qam::image_write_jpg, F::SRGB, 16, 9, 75},
        {"jpg", "rgba.jpg", qam::image_write_jpg, F::SRGBA, 8, 8, 100},
        {"hdr", "rgb.hdr", qam::image_write_hdr, F::RGB_F32, 9, 2, 0},
        {"hdr", "narrow.hdr", qam::image_write_hdr, F::RGB_F16, 3, 3, 0},
        {"bmp", "rgb.bmp", qam::image_write_bmp, F::SRGB, 3, 2, 0},
        {"bmp", "rgba.bmp", qam::image_write_bmp, F::SRGBA, 4, 3, 0},
        {"tga", "rgb.tga", qam::image_write_tga, F::SRGB, 200, 2, 0},
        {"tga", "rgba.tga", qam::image_write_tga, F::SRGBA, 5, 3, 0},
        {"tga", "grey.tga", qam::image_write_tga, F::R_UNORM8, 6, 2, 0},
        {"exr", "half.exr", qam::image_write_exr, F::RGBA_F16, 4, 3, 0},
        {"exr", "float.exr", qam::image_write_exr, F::R_F32, 5, 2, 0},
        {"exr", "uint.exr", qam::image_write_exr, F::RG_U32, 2, 2, 0},
        {"qim", "rg16.qim", qam::image_write_qim, F::RG_U16, 3, 2, 0},
        {"qim", "rgba8.qim", qam::image_write_qim, F::RGBA_UNORM8, 2, 2, 0},
    };
    for (const Seed& s : seeds) {
        qam::Image* i = image(s.format, s.w, s.h, s.w * 31 + s.h);
        write(s.driver, s.name, s.writer, i, s.flags);
        qam::image_free(i);
    }
    // RAW: the request's options as the first 8 bytes, then the pixels.
    const qam::RAW_Options options{6, 4, F::R_UNORM16, 0};
    const u64 flags = qam::raw_options_to_flags(options);
    std::string prefix(8, '\0');
    std::memcpy(prefix.data(), &flags, 8);
    qam::Image* i = image(F::R_UNORM16, 6, 4, 3);
    write("raw", "r16.raw", qam::image_write_raw, i, flags, prefix);
    qam::image_free(i);

    write_text("fga", "field.fga", "2, 1, 1,\n0, 0, 0,\n1, 1, 1,\n0.5, 0, 0,\n0, 0.5, 0,\n");
    write_text("fga", "cube.fga",
               "2, 2, 2,\n-1, -1, -1,\n1, 1, 1,\n1, 0, 0,\n0, 1, 0,\n0, 0, 1,\n1, 1, 0,\n0, 1, 1,\n1, 0, 1,\n"
               "1, 1, 1,\n0, 0, 0,\n");
}

// A volume of one float grid: a few voxels in two leaves of two upper nodes, and a vector grid.
void volumes() {
    qam::Volume volume{};
    qam::volume_init(&volume);
    const qam::Grid_Value_Type types[] = {qam::Grid_Value_Type::FLOAT, qam::Grid_Value_Type::VEC3S_HALF};
    for (qam::Grid_Value_Type type : types) {
        const char* name = type == qam::Grid_Value_Type::FLOAT ? "density" : "velocity";
        qam::Grid* grid = qam::grid_init(name, type, 0, nullptr);
        if (!grid || !qam::volume_append_grid(&volume, grid)) {
            failures++;
            return;
        }
        const i64 voxels[][3] = {{0, 0, 0}, {1, 2, 3}, {4100, 9, 17}};
        for (const auto& p : voxels) {
            qam::Upper_Node* upper = qam::grid_find_node(grid, p[0], p[1], p[2]);
            const u32 u = u32(((p[0] & 4095) >> 7) * 1024 + ((p[1] & 4095) >> 7) * 32 + ((p[2] & 4095) >> 7));
            qam::Lower_Node* lower = qam::node_find_child(grid, upper, u);
            const u32 l = u32(((p[0] & 127) >> 3) * 256 + ((p[1] & 127) >> 3) * 16 + ((p[2] & 127) >> 3));
            qam::Leaf_Node* leaf = qam::leaf_new(lower, l, grid);
            const u32 n = u32((p[0] & 7) * 64 + (p[1] & 7) * 8 + (p[2] & 7));
            leaf->value_mask[n / 64] |= u64{1} << (n % 64);
            std::memset(leaf->data + n * qam::grid_value_size(type), 0x3c, qam::grid_value_size(type));
            qam::leaf_update_bbox(leaf, grid, p[0] >> 3, p[1] >> 3, p[2] >> 3);
        }
    }
    write("vdb", "two_grids.vdb", qam::volume_write, &volume, 0);
    qam::volume_fini(&volume);
}

void meshes() {
    write_text("obj", "quad.obj",
               "# two triangles\no Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
    write_text("obj", "parts.obj",
               "o A\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\no B\nv 2 2 2\nv 3 2 2\nv 2 3 2\nv 2 2 3\n"
               "f -4 -3 -2 -1\ng x\nusemtl m\ns off\nf 4//1 5//1 6//1\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    out_folder = argv[1];
    auto [sys, mounted] =
        qio::mount(&files, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
    if (!mounted) return 1;
    files.sys_mount = sys;
    images();
    volumes();
    meshes();
    return failures == 0 ? 0 : 1;
}
