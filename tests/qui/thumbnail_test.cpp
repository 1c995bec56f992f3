// Thumbnails: JPG bytes decoded by the asset system's JPG reader on the task system and uploaded through
// the renderer's back end, the size cap before decoding, image files, the JPG encoding of a decoded image
// and the release of textures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "thumbnail_fixture.h"

namespace {

using namespace thumbnail_test;
namespace th = qui::thumbnail;

class Thumbnail_Test : public ::testing::Test {
protected:
    Thumbnail_Services s;
    void SetUp() override { s.start(true); }
    void TearDown() override { s.stop(); }

    static std::vector<icons_test::Made_Texture> made() {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        return r.made;
    }
    static std::vector<qui::renderer::Texture> destroyed() {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        return r.destroyed;
    }
};

TEST_F(Thumbnail_Test, JpgIsDecodedOnTheTaskSystemAndUploaded) {
    const std::vector<u8> jpg = s.write_gradient_jpg(40, 24);
    th::Thumbnail* t = th::thumbnail_from_jpg(jpg, &s.ctx);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->jpg, jpg);
    EXPECT_EQ(t->width, 40);
    EXPECT_EQ(t->height, 24);
    EXPECT_TRUE(t->image_loaded) << "known from the frame header while the decode runs";
    ASSERT_NE(t->resource, nullptr);
    // The upload step without waiting settles once the worker has finished.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!th::update_thumbnail(t) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(t->uploaded);
    EXPECT_FALSE(t->failed);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->width, 40);
    EXPECT_EQ(t->height, 24);
    const std::vector<icons_test::Made_Texture> textures = made();
    ASSERT_EQ(textures.size(), 1u);
    const icons_test::Made_Texture& m = textures[0];
    EXPECT_EQ(m.label, "Thumbnail");
    EXPECT_EQ(m.width, 40);
    EXPECT_EQ(m.height, 24);
    ASSERT_EQ(m.channels, qui::renderer::Channel_Kind::RGBA) << "three channels widened to four";
    ASSERT_EQ(m.pixels.size(), 40u * 24u * 4u);
    save_picture("decoded_gradient", 40, 24, m.pixels);
    bool opaque = false;
    EXPECT_LE(gradient_error(m.pixels, 40, 24, &opaque), 24);
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(th::update_thumbnail(t, true));
    EXPECT_EQ(made().size(), 1u) << "a settled thumbnail is not uploaded again";
    th::dispose(t);
}

// Only JPG content of an accepted size is ever handed to a reader, and only to the JPG reader.
TEST_F(Thumbnail_Test, ContentThatIsNotAnAcceptableJpgIsDropped) {
    const std::vector<u8> png = icons_test::solid_png(8, 8);
    const std::vector<u8> wide = s.write_gradient_jpg(th::MAX_THUMBNAIL_SIDE + 1, 1);
    const std::vector<u8> tall = s.write_gradient_jpg(1, th::MAX_THUMBNAIL_SIDE + 1);
    const std::vector<u8> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const std::vector<u8> none;
    for (const std::vector<u8>* bytes : {&png, &wide, &tall, &text, &none}) {
        EXPECT_EQ(th::thumbnail_from_jpg(*bytes, &s.ctx), nullptr) << bytes->size();
    }
    // The largest accepted side decodes.
    th::Thumbnail* edge = th::thumbnail_from_jpg(s.write_gradient_jpg(th::MAX_THUMBNAIL_SIDE, 2), &s.ctx);
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(th::update_thumbnail(edge, true));
    EXPECT_TRUE(edge->uploaded);
    EXPECT_EQ(edge->width, th::MAX_THUMBNAIL_SIDE);
    th::dispose(edge);
    ASSERT_EQ(made().size(), 1u);
}

// A frame header the JPG reader cannot go on from: the thumbnail fails, is not uploaded and no longer
// counts as an image (a save drops it).
TEST_F(Thumbnail_Test, UndecodableJpgFails) {
    const std::vector<u8> jpg = s.write_gradient_jpg(16, 16);
    const std::vector<u8> cut = cut_before_scan(jpg);
    ASSERT_FALSE(cut.empty());
    std::vector<u8> garbage_scan = cut;  // a scan header that names no component
    garbage_scan.insert(garbage_scan.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x09, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9});
    const std::vector<u8>* contents[] = {&cut, &garbage_scan};
    for (const std::vector<u8>* bytes : contents) {
        th::Thumbnail* t = th::thumbnail_from_jpg(*bytes, &s.ctx);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->image_loaded);
        EXPECT_TRUE(th::update_thumbnail(t, true));
        EXPECT_TRUE(t->failed);
        EXPECT_FALSE(t->uploaded);
        EXPECT_FALSE(t->image_loaded);
        EXPECT_EQ(t->texture, nullptr);
        th::dispose(t);
    }
    EXPECT_TRUE(made().empty());
}

TEST_F(Thumbnail_Test, DisposeReleasesTheTextureAndTheRead) {
    th::dispose(nullptr);
    const std::vector<u8> jpg = s.write_gradient_jpg(8, 8);
    th::Thumbnail* t = th::thumbnail_from_jpg(jpg, &s.ctx);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(th::update_thumbnail(t, true));
    ASSERT_NE(t->texture, nullptr);
    const qui::renderer::Texture texture = t->texture;
    EXPECT_TRUE(destroyed().empty());
    th::dispose(t);
    EXPECT_EQ(destroyed(), std::vector<qui::renderer::Texture>{texture});
    // Disposed while its read may still be running: the asset system takes the read back.
    th::dispose(th::thumbnail_from_jpg(jpg, &s.ctx));
    EXPECT_EQ(destroyed().size(), 1u);
}

TEST_F(Thumbnail_Test, ImageFilesAreReadByContentAndEncodedAsJpgOnce) {
    const std::vector<u8> png = icons_test::rgba_png(12, 10, [](i32 x, i32 y) {
        const Pixel p = gradient(x, y, 12, 10);
        return std::array<u8, 4>{p[0], p[1], p[2], 255};
    });
    ASSERT_TRUE(qio::write_entire_file("mem://picture.png", png));
    th::Thumbnail* t = th::load_thumbnail_file(&s.ctx, "mem://picture.png");
    EXPECT_EQ(t->path, "mem://picture.png");
    EXPECT_FALSE(t->image_loaded);
    ASSERT_TRUE(th::update_thumbnail(t, true));
    ASSERT_TRUE(t->uploaded);
    EXPECT_EQ(t->width, 12);
    EXPECT_EQ(t->height, 10);
    ASSERT_TRUE(th::encode_thumbnail_jpg(t));
    const std::vector<u8> jpg = t->jpg;
    i64 w = 0, h = 0;
    ASSERT_TRUE(th::jpg_dimensions(jpg, &w, &h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 10);
    ASSERT_TRUE(th::encode_thumbnail_jpg(t));
    EXPECT_EQ(t->jpg, jpg) << "kept, not encoded again";
    // The encoded bytes decode to the picture.
    th::Thumbnail* again = th::thumbnail_from_jpg(jpg, &s.ctx);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(th::update_thumbnail(again, true));
    ASSERT_TRUE(again->uploaded);
    const icons_test::Made_Texture decoded = made().back();
    save_picture("encoded_from_png", 12, 10, decoded.pixels);
    bool opaque = false;
    EXPECT_LE(gradient_error(decoded.pixels, 12, 10, &opaque), 40);
    th::dispose(again);
    th::dispose(t);

    th::Thumbnail* missing = th::load_thumbnail_file(&s.ctx, "mem://missing.png");
    th::Thumbnail* empty = th::load_thumbnail_file(&s.ctx, "");
    EXPECT_EQ(empty->resource, nullptr);
    for (th::Thumbnail* f : {missing, empty}) {
        EXPECT_TRUE(th::update_thumbnail(f, true));
        EXPECT_TRUE(f->failed);
        EXPECT_FALSE(th::encode_thumbnail_jpg(f));
        EXPECT_TRUE(f->jpg.empty());
        th::dispose(f);
    }
}

// Without an asset system the bytes are kept and nothing is read.
TEST_F(Thumbnail_Test, WithoutAssetSystemTheBytesAreKept) {
    const std::vector<u8> jpg = s.write_gradient_jpg(8, 4);
    th::Thumbnail_Context bare;
    th::Thumbnail* t = th::thumbnail_from_jpg(jpg, &bare);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->resource, nullptr);
    EXPECT_EQ(t->jpg, jpg);
    EXPECT_TRUE(t->image_loaded);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 4);
    th::dispose(t);
}

}  // namespace
