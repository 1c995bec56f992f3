// What an export writes, as a user gets there: frames of the whole engine (the graph's updates, the
// terrain update with the view on whatever the user looks at, the export driver, the replay) from the
// press of Export to the end of the item. The file holds what the export node's inputs compute now,
// whether the view ever showed them or not, and an imported colour leaves the program with the colours
// it came in with.
#include <cmath>

#include "export_gl_fixture.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/terrain/image_import.h"
#include "render_picture.h"

namespace {

using namespace export_gl_test;

constexpr u32 N = 32;

class Export_Inputs_Gl : public Export_Gl {
protected:
    // One application frame as far as the terrain and the exports go, the view on `viewed` (0: the
    // engine's own choice, here none).
    void frame(u64 viewed) {
        stdout_lines([&] {
            graph::update_graph(&graph, 0.0);
            terrain_update(&tc, ++frame_id, viewed, 0);
            relvyn::export_update(&exports, &tc);
        });
        qri::execute(&qri_ctx);
        std::this_thread::yield();
    }

    // Presses Export on the node and runs frames, the view on `viewed`, until the item is gone (bounded);
    // the file's bytes, empty when none was written.
    std::string export_viewing(graph::Node* exporter, u64 viewed, const std::string& file) {
        std::filesystem::remove(file);
        EXPECT_TRUE(nodes::start_export(exporter)) << file;
        for (int i = 0; i < 20000 && !exports.items.empty(); ++i) frame(viewed);
        EXPECT_TRUE(exports.items.empty()) << file << ": the export did not finish";
        EXPECT_FALSE(nodes::is_exporting(exporter)) << file;
        return std::filesystem::exists(file) ? file_bytes(file) : std::string();
    }

    // The image a file holds as the program's own reader decodes it.
    struct Decoded {
        qam::Image_Format format = qam::Image_Format::SRGB;
        u32 w = 0, h = 0;
        std::vector<u8> bytes;
    };
    Decoded decode(const std::string& path) {
        Decoded d;
        qam::Resource* r = qam::read_file(&assets, path, {}, 0);
        EXPECT_NE(r, nullptr) << path;
        if (!r) return d;
        if (auto* image = static_cast<qam::Image*>(qam::resource_wait(r))) {
            if (const qam::Image_Layer* layer = qam::image_first_layer(image)) {
                d.format = layer->format;
                d.w = layer->size.width;
                d.h = layer->size.height;
                d.bytes.assign(layer->data.begin(), layer->data.end());
            }
        }
        EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED) << path;
        qam::dispose(r);
        return d;
    }

    std::string write_image(const std::string& path, qam::Image_Format format, u32 w, u32 h, std::span<const u8> bytes,
                            std::string_view writer, u64 flags = 0) {
        qam::Image* image = qam::image_new(path);
        EXPECT_NE(qam::image_add_layer(image, "main", format, {w, h}, bytes, qam::Layer_Data_Mode::COPY), nullptr);
        qam::Resource* r = qam::write_file(&assets, path, writer, image, flags);
        EXPECT_NE(r, nullptr);
        qam::resource_wait(r);
        EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED) << path;
        qam::dispose(r);
        qam::image_free(image);
        return path;
    }
};

// Noise A feeds Export Heightmap and Export Mesh; the view is on Noise B all along, as after reopening a
// project whose Renderer is fed elsewhere. Every export written with the view elsewhere is the file the
// same export writes after its branch was viewed until it settled: on a fresh graph, after an edit of
// the branch made since it was last viewed, and after the engine restarted for another terrain size.
TEST_F(Export_Inputs_Gl, AnExportWritesWhatItsInputsComputeWhateverTheViewShows) {
    start_engine(N);
    if (HasFatalFailure()) return;
    auto* a = add_node<nodes::Node_Heightmap_Noise>();
    auto* b = add_node<nodes::Node_Heightmap_Noise>();
    auto* height = add_node<nodes::Node_Export_Heightmap>();
    auto* mesh = add_node<nodes::Node_Export_Mesh>();
    ASSERT_TRUE(a && b && height && mesh);
    // Cells of a quarter of the terrain, heights well inside 0..1.
    for (nodes::Node_Heightmap_Noise* n : {a, b}) {
        n->scale = N / 4;
        n->amplitude = 40;
    }
    b->seed = 0.7;
    link(&a->node.node, 0, &height->node.node, 0);
    link(&a->node.node, 0, &mesh->node.node, 0);
    height->png16 = true;
    mesh->water = false;
    const u64 elsewhere = b->node.node.id;
    Log_Lines log;

    struct Step {
        std::string what;
        std::function<void()> change;  // before the export with the view elsewhere
    };
    std::string previous;
    const std::vector<Step> steps = {
        {"a graph never viewed", [] {}},
        {"the branch edited after it was viewed", [&] { a->seed = 0.25; }},
        {"the engine restarted at another terrain size", [&] {
             stdout_lines([&] { terrain_fini(&tc); });
             start_engine(2 * N);
         }},
    };
    for (usize i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.what);
        step.change();
        if (HasFatalFailure()) return;
        const std::string name = out + "/step" + std::to_string(i);
        height->height_filename = name + "_unviewed.png";
        const std::string unviewed = export_viewing(&height->node.node, elsewhere, height->height_filename);
        ASSERT_FALSE(unviewed.empty()) << "no file written with the view elsewhere";
        EXPECT_TRUE(unviewed != previous) << "the file holds what the branch computed before the change";
        mesh->filename = name + "_unviewed.obj";
        const std::string unviewed_mesh = export_viewing(&mesh->node.node, elsewhere, mesh->filename);
        ASSERT_FALSE(unviewed_mesh.empty());

        // The same exports after the branch was viewed until it settled.
        settle({&height->node.node});
        height->height_filename = name + "_viewed.png";
        EXPECT_TRUE(export_viewing(&height->node.node, height->node.node.id, height->height_filename) == unviewed)
            << "the heightmap differs from the one written after the branch was viewed";
        mesh->filename = name + "_viewed.obj";
        EXPECT_TRUE(export_viewing(&mesh->node.node, mesh->node.node.id, mesh->filename) == unviewed_mesh)
            << "the mesh differs from the one written after the branch was viewed";
        previous = unviewed;

        const Decoded png = decode(name + "_unviewed.png");
        EXPECT_EQ(png.w, i == 2 ? 2 * N : N);
        EXPECT_EQ(png.format, qam::Image_Format::R_UNORM16);
        std::vector<u16> samples(png.bytes.size() / 2);
        std::memcpy(samples.data(), png.bytes.data(), samples.size() * 2);
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_LT(*low + 1000, *high) << "a flat image: the export copied a texture the branch never computed";
        EXPECT_LT(*high, 65535) << "heights clipped";
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];

    // An export whose input has no link still needs one, and says so at once.
    graph::unlink_pin(a->node.node.outputs[0], height->node.node.inputs[0]);
    height->height_filename = out + "/unlinked.png";
    EXPECT_EQ(export_viewing(&height->node.node, elsewhere, height->height_filename), "");
    EXPECT_EQ(nodes::export_failure(&height->node.node), "Nothing exported: the node needs an input");
}

// One colour picture as an 8-bit PNG, a JPEG, and 16-bit RGB and RGBA PNGs (each 8-bit level v stored
// as 257 v), and one grey picture as an 8-bit RGB PNG and as grey and grey + alpha PNGs of 8 and 16 bits,
// through Import Texture -> Export Color with its defaults (sRGB on, 8-bit): every sample within one level
// of the picture's levels (the JPEG's as the program's reader decodes them), whatever depth and channels it
// was saved with, and with the export's alpha on, the alpha as stored; to EXR, the linear colours. Import
// Height Texture reads colour files as stored: the red mask of the 8-bit PNG exported as a mask is the
// file's red channel, and that of a 16-bit RGB PNG exported as a 16-bit mask keeps its 16 bits.
TEST_F(Export_Inputs_Gl, AnImportedColourLeavesWithTheColoursItCameWith) {
    start_engine(N);
    if (HasFatalFailure()) return;
    const auto previous_importer = nodes::set_image_import_procedures(relvyn::terrain::image_import_procedures());

    // A smooth colour image the size of the terrain (the export's 25 samples per pixel then move no
    // level), a JPEG of it, and its 16-bit twins (the RGBA one with an alpha that varies).
    std::vector<u8> rgb;
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x) rgb.insert(rgb.end(), {u8(40 + 4 * x), u8(220 - 3 * y), u8(60 + 2 * (x + y))});
    std::vector<u16> rgb16, rgba16;
    for (usize p = 0; p < N * N; ++p) {
        for (usize k = 0; k < 3; ++k) {
            rgb16.push_back(u16(257 * rgb[3 * p + k]));
            rgba16.push_back(u16(257 * rgb[3 * p + k]));
        }
        rgba16.push_back(u16(65535 - 1500 * (p / N)));
    }
    const auto shorts = [](const std::vector<u16>& v) {
        return std::span<const u8>(reinterpret_cast<const u8*>(v.data()), v.size() * 2);
    };
    const std::string png_file = write_image(out + "/colour.png", qam::Image_Format::RGB_UNORM8, N, N, rgb, "PNG");
    const std::string jpg_file = write_image(out + "/colour.jpg", qam::Image_Format::RGB_UNORM8, N, N, rgb, "JPG", 95);
    const std::string png16_file =
        write_image(out + "/colour16.png", qam::Image_Format::RGB_UNORM16, N, N, shorts(rgb16), "PNG");
    const std::string png16a_file =
        write_image(out + "/colour16a.png", qam::Image_Format::RGBA_UNORM16, N, N, shorts(rgba16), "PNG");
    ASSERT_EQ(decode(png16_file).format, qam::Image_Format::RGB_UNORM16) << "the file is no 16-bit PNG";
    ASSERT_EQ(decode(png16a_file).format, qam::Image_Format::RGBA_UNORM16) << "the file is no 16-bit PNG";
    // The JPEG's levels as the program decodes them: its compression moves some.
    std::vector<u8> jpg_levels = decode(jpg_file).bytes;
    ASSERT_EQ(jpg_levels.size(), N * N * 3);

    // A smooth grey picture, its RGB twin (the levels every grey file is held to), an alpha that varies,
    // and the grey files: 8-bit grey, grey + alpha, and their 16-bit twins.
    std::vector<u8> grey, grey_rgb, grey_alpha, alpha;
    std::vector<u16> grey16, grey_alpha16;
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x) {
            const u8 g = u8(30 + 5 * x + 2 * y), a = u8(255 - 6 * y);
            grey.push_back(g);
            grey_rgb.insert(grey_rgb.end(), {g, g, g});
            alpha.push_back(a);
            grey_alpha.insert(grey_alpha.end(), {g, a});
            grey16.push_back(u16(257 * g));
            grey_alpha16.insert(grey_alpha16.end(), {u16(257 * g), u16(257 * a)});
        }
    const std::string grey_rgb_file =
        write_image(out + "/grey_rgb.png", qam::Image_Format::RGB_UNORM8, N, N, grey_rgb, "PNG");
    const std::string grey_file = write_image(out + "/grey.png", qam::Image_Format::R_UNORM8, N, N, grey, "PNG");
    const std::string grey_alpha_file =
        write_image(out + "/grey_alpha.png", qam::Image_Format::RG_UNORM8, N, N, grey_alpha, "PNG");
    const std::string grey16_file =
        write_image(out + "/grey16.png", qam::Image_Format::R_UNORM16, N, N, shorts(grey16), "PNG");
    const std::string grey_alpha16_file =
        write_image(out + "/grey_alpha16.png", qam::Image_Format::RG_UNORM16, N, N, shorts(grey_alpha16), "PNG");
    for (const auto& [file, format] : {std::pair{grey_file, qam::Image_Format::R_UNORM8},
                                       std::pair{grey_alpha_file, qam::Image_Format::RG_UNORM8},
                                       std::pair{grey16_file, qam::Image_Format::R_UNORM16},
                                       std::pair{grey_alpha16_file, qam::Image_Format::RG_UNORM16}})
        ASSERT_EQ(decode(file).format, format) << file << " is not the grey file it should be";

    auto* import = add_node<nodes::Node_Import_Texture>();
    auto* color = add_node<nodes::Node_Export_Color>();
    auto* heights = add_node<nodes::Node_Import_Height_Texture>();
    auto* mask = add_node<nodes::Node_Export_Mask>();
    ASSERT_TRUE(import && color && heights && mask);
    link(&import->node.node, 0, &color->node.node, 0);
    link(&heights->node.node, 1, &mask->node.node, 0);  // the red channel's mask
    heights->height_filename = png_file;
    heights->scale = N;  // the image spans the terrain

    struct Case {
        const char* what;
        std::string file;
        const std::vector<u8>& levels;           // three a pixel
        const std::vector<u8>* alpha = nullptr;  // one a pixel, for a file with alpha that varies
    };
    for (const Case& c : {Case{"png", png_file, rgb}, Case{"jpg", jpg_file, jpg_levels},
                          Case{"png16", png16_file, rgb}, Case{"png16_rgba", png16a_file, rgb},
                          Case{"grey_rgb", grey_rgb_file, grey_rgb}, Case{"grey", grey_file, grey_rgb},
                          Case{"grey_alpha", grey_alpha_file, grey_rgb, &alpha}, Case{"grey16", grey16_file, grey_rgb},
                          Case{"grey16_alpha", grey_alpha16_file, grey_rgb, &alpha}}) {
        SCOPED_TRACE(c.what);
        import->height_filename = c.file;
        import->node.initialized = false;  // the node reads its file again, as after picking it
        color->color_filename = c.file + ".out.png";
        color->alpha = c.alpha != nullptr;
        export_viewing(&color->node.node, 0, color->color_filename);
        color->alpha = false;
        const Decoded exported = decode(color->color_filename);
        ASSERT_EQ(exported.w, N);
        ASSERT_EQ(exported.bytes.size(), N * N * 4);
        render_picture::Picture picture{(int)N, (int)N, exported.bytes};
        render_picture::write_png(render_picture::output_folder() + "/import_export_colour_" + c.what + ".png",
                                  picture);
        int worst = 0, worst_alpha = 0;
        for (usize p = 0; p < N * N; ++p) {
            for (usize k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(exported.bytes[4 * p + k]) - int(c.levels[3 * p + k])));
            if (c.alpha) worst_alpha = std::max(worst_alpha, std::abs(int(exported.bytes[4 * p + 3]) - int((*c.alpha)[p])));
        }
        EXPECT_LE(worst, 1) << "top-left " << int(exported.bytes[0]) << "," << int(exported.bytes[1]) << ","
                            << int(exported.bytes[2]) << " for " << int(c.levels[0]) << "," << int(c.levels[1])
                            << "," << int(c.levels[2]);
        EXPECT_LE(worst_alpha, 1) << "the alpha is not as stored";

        // In linear space (sRGB off), as a float file.
        color->srgb = false;
        color->color_filename = c.file + ".out.exr";
        export_viewing(&color->node.node, 0, color->color_filename);
        const Decoded linear = decode(color->color_filename);
        ASSERT_EQ(linear.format, qam::Image_Format::RGBA_F16);
        ASSERT_EQ(linear.bytes.size(), N * N * 8);
        // Compared a level at a time: the linear value encoded again lies within one level of the file's.
        f32 worst_linear = 0;
        for (usize p = 0; p < N * N; ++p)
            for (usize k = 0; k < 3; ++k) {
                core::f16 h;
                std::memcpy(&h, &linear.bytes[8 * p + 2 * k], 2);
                const f32 level = std::pow(std::max(core::f16_to_f32(h), 0.0f), 1 / 2.2f) * 255;
                worst_linear = std::max(worst_linear, std::fabs(level - f32(c.levels[3 * p + k])));
            }
        EXPECT_LE(worst_linear, 1.0f);
        color->srgb = true;
    }

    mask->mask_filename = out + "/red.png";
    export_viewing(&mask->node.node, 0, mask->mask_filename);
    const Decoded red = decode(mask->mask_filename);
    ASSERT_EQ(red.format, qam::Image_Format::R_UNORM8);
    ASSERT_EQ(red.bytes.size(), N * N);
    int worst = 0;
    for (usize p = 0; p < N * N; ++p) worst = std::max(worst, std::abs(int(red.bytes[p]) - int(rgb[3 * p])));
    EXPECT_LE(worst, 1) << "a height or mask image is read as stored";

    // A 16-bit RGB PNG whose red steps through levels no 8-bit file holds, read as heights and exported
    // as a 16-bit mask: the red channel as stored, at 16 bits.
    std::vector<u16> fine;
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x) fine.insert(fine.end(), {u16(1000 + 1900 * x + 37 * y), u16(30000), u16(100 * y)});
    heights->height_filename =
        write_image(out + "/heights16.png", qam::Image_Format::RGB_UNORM16, N, N, shorts(fine), "PNG");
    heights->node.initialized = false;
    mask->png16 = true;
    mask->mask_filename = out + "/red16.png";
    export_viewing(&mask->node.node, 0, mask->mask_filename);
    const Decoded red16 = decode(mask->mask_filename);
    ASSERT_EQ(red16.format, qam::Image_Format::R_UNORM16);
    ASSERT_EQ(red16.bytes.size(), N * N * 2);
    // Inside the border: the filtered samples of the outer pixels reach past the image's edge.
    int worst16 = 0;
    for (u32 y = 1; y + 1 < N; ++y)
        for (u32 x = 1; x + 1 < N; ++x) {
            const usize p = y * N + x;
            const int got = red16.bytes[2 * p] | red16.bytes[2 * p + 1] << 8;
            worst16 = std::max(worst16, std::abs(got - int(fine[3 * p])));
        }
    EXPECT_LE(worst16, 32) << "a 16-bit height image is read as stored, at 16 bits";

    while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
    run_frames();
    nodes::set_image_import_procedures(previous_importer);
}

}  // namespace
