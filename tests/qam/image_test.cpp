// The in-memory image: format table, layer sizes, the three ways a layer takes pixels, metadata,
// and the clone every image writer makes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qam/qam.h"

namespace {

using qam::Image_Format;
using qam::Layer_Data_Mode;

// Takes the expected shape from the format's own name and compares it with the table, so a row out
// of order or with a wrong number shows up. RGB_F16, for example, must have 3 channels of 16 bits,
// 48 in all.
TEST(Image_Format_Table, EveryFormatHasWholeBytesAndItsNamedShape) {
    // The loop relies on the values running from 0 without gaps. A new format has to change this
    // number too.
    ASSERT_EQ(qam::IMAGE_FORMAT_COUNT, 30);
    for (i64 v = 0; v < qam::IMAGE_FORMAT_COUNT; v++) {
        auto f = static_cast<Image_Format>(v);
        const qam::Image_Format_Info& info = qam::format_info(f);
        auto name = core::enum_to_name(f);
        ASSERT_TRUE(name.has_value()) << v;
        SCOPED_TRACE(std::string(*name));
        EXPECT_EQ(info.bits % 8, 0);
        // The name gives the channels ("R_", "RG_", "RGB_", "RGBA_"; SRGB and SRGBA have 3 and 4).
        std::string_view n = *name;
        // The place of the underscore is the number of letters before it: 2 in "RG_U8", 4 in
        // "RGBA_F32". The two SRGB names have no underscore and are set by hand.
        i64 channels = n == "SRGB" ? 3 : n == "SRGBA" ? 4 : static_cast<i64>(n.find('_'));
        EXPECT_EQ(info.channels, channels);
        // ...and the component, whose size times the channels is the pixel size.
        std::string_view comp = n.starts_with("SRGB") ? "UNORM8" : n.substr(n.find('_') + 1);
        auto component = core::enum_from_name<qam::Image_Component>(comp);
        ASSERT_TRUE(component.has_value());
        EXPECT_EQ(info.component, *component);
        // A component name that ends in neither 32 nor 16 counts as eight bits, which covers U8
        // and UNORM8 alike.
        i64 channel_bits = comp.ends_with("32") ? 32 : comp.ends_with("16") ? 16 : 8;
        EXPECT_EQ(info.bits, channel_bits * channels);
    }
}

// The size is width times height times bytes per pixel: RGB_F16 at 3 by 2 is 6 * 6 = 36, and SRGB
// at 5 by 3 is 15 * 3 = 45. A layer of size 0 by 0 is valid and has no bytes.
TEST(Image_Layer, ByteSizes) {
    struct Case {
        Image_Format format;
        qam::Image_Size size;
        u64 bytes;
    };
    const Case cases[] = {
        {Image_Format::RGB_F16, {3, 2}, 36},
        {Image_Format::R_U8, {4, 4}, 16},
        {Image_Format::RGBA_U32, {1, 1}, 16},
        {Image_Format::SRGB, {5, 3}, 45},
        {Image_Format::RGBA_F32, {0, 0}, 0},
        // Computed in 64 bits: 65535 × 65535 × 16 bytes does not fit in 32.
        {Image_Format::RGBA_F32, {65535, 65535}, u64{65535} * 65535 * 16},
    };
    for (const Case& c : cases) EXPECT_EQ(qam::image_layer_byte_size(c.format, c.size), c.bytes);
}

TEST(Image, LayerNamesMustBeNonEmptyAndUnique) {
    qam::Image* image = qam::image_new("picture");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->name, "picture");
    // An empty name is refused with null, and the image stays usable.
    EXPECT_EQ(qam::image_add_layer(image, "", Image_Format::R_U8, {1, 1}, {}, Layer_Data_Mode::COPY), nullptr);
    EXPECT_NE(qam::image_add_layer(image, "main", Image_Format::R_U8, {1, 1}, {}, Layer_Data_Mode::COPY), nullptr);
    // The name alone decides; another format and size do not make a second "main" acceptable.
    EXPECT_EQ(qam::image_add_layer(image, "main", Image_Format::R_F32, {2, 1}, {}, Layer_Data_Mode::COPY), nullptr);
    // Names are compared with case, so "Main" is a different layer.
    EXPECT_NE(qam::image_add_layer(image, "Main", Image_Format::R_U8, {1, 1}, {}, Layer_Data_Mode::COPY), nullptr);
    // The two refused layers left nothing behind in the list.
    EXPECT_EQ(image->layers.size(), 2u);
    EXPECT_EQ(qam::image_first_layer(image)->name, "main");
    qam::image_free(image);
    // Freeing null does nothing, and asking null for its first layer gives null.
    qam::image_free(nullptr);
    EXPECT_EQ(qam::image_first_layer(nullptr), nullptr);
}

// The image holds pointers to its layers, so when the list grows only the pointers move. Callers
// may therefore keep the pointer image_add_layer returns until the image is freed; forty layers
// are enough to make the list grow several times.
TEST(Image, LayerPointersStayValidAsLayersAreAdded) {
    qam::Image* image = qam::image_new("");
    qam::Image_Layer* first = qam::image_add_layer(image, "l0", Image_Format::R_U8, {1, 1}, {}, Layer_Data_Mode::COPY);
    for (int i = 1; i < 40; i++) {
        ASSERT_NE(qam::image_add_layer(image, "l" + std::to_string(i), Image_Format::R_U8, {1, 1}, {},
                                       Layer_Data_Mode::COPY),
                  nullptr);
    }
    EXPECT_EQ(image->layers[0], first);
    EXPECT_EQ(first->name, "l0");
    qam::image_free(image);
}

TEST(Image_Layer, DataModes) {
    std::vector<u8> six = {1, 2, 3, 4, 5, 6};
    // One layer goes through all the modes. Each image_layer_init first finalises what the layer
    // held, so no image_layer_fini is needed in between, and owned records whether that step frees
    // the bytes.
    qam::Image_Layer layer;

    // COPY without bytes: zero-filled; COPY with bytes: a copy.
    ASSERT_TRUE(qam::image_layer_init(&layer, "a", Image_Format::RGB_U8, {2, 1}, {}, Layer_Data_Mode::COPY));
    EXPECT_TRUE(layer.owned);
    // Two pixels of three bytes each make the six zeros.
    EXPECT_EQ(std::vector<u8>(layer.data.begin(), layer.data.end()), std::vector<u8>(6, 0));
    ASSERT_TRUE(qam::image_layer_init(&layer, "a", Image_Format::RGB_U8, {2, 1}, six, Layer_Data_Mode::COPY));
    // The address differs, so the caller's bytes may change or go away after the call.
    EXPECT_NE(layer.data.data(), six.data());
    EXPECT_EQ(std::vector<u8>(layer.data.begin(), layer.data.end()), six);

    // BORROW refers to the caller's bytes; re-initialising leaves them alone.
    ASSERT_TRUE(qam::image_layer_init(&layer, "b", Image_Format::RGB_U8, {2, 1}, six, Layer_Data_Mode::BORROW));
    EXPECT_EQ(layer.data.data(), six.data());
    // A borrowed layer does not free its bytes, so the caller has to keep them alive as long as
    // the layer uses them.
    EXPECT_FALSE(layer.owned);
    ASSERT_TRUE(qam::image_layer_init(&layer, "c", Image_Format::R_U8, {0, 0}, {}, Layer_Data_Mode::COPY));
    EXPECT_EQ(six[0], 1);  // still the caller's
    EXPECT_TRUE(layer.data.empty());
    EXPECT_EQ(layer.name, "c");

    // ADOPT takes an allocated buffer, which the layer frees (the sanitizer checks that it does).
    auto* buffer = static_cast<u8*>(core::mem_alloc(6, 16, core::context().allocator));
    ASSERT_TRUE(qam::image_layer_init(&layer, "d", Image_Format::RG_U8, {3, 1}, {buffer, 6}, Layer_Data_Mode::ADOPT));
    EXPECT_EQ(layer.data.data(), buffer);
    EXPECT_TRUE(layer.owned);

    // A length that is not the layer's size fails and leaves the layer finalised.
    for (Layer_Data_Mode mode : {Layer_Data_Mode::BORROW, Layer_Data_Mode::ADOPT, Layer_Data_Mode::COPY}) {
        // Added so that there is metadata to clear; from the second round on it goes onto a layer
        // that is already finalised.
        image_layer_add_metadata(&layer, "k", "v");
        // Five bytes are offered where two RGB pixels need six. A failed ADOPT must not free them
        // either: they are part of the vector and still belong to the caller.
        EXPECT_FALSE(qam::image_layer_init(&layer, "e", Image_Format::RGB_U8, {2, 1},
                                           std::span<const u8>(six).first(5), mode));
        EXPECT_TRUE(layer.name.empty());
        EXPECT_TRUE(layer.data.empty());
        EXPECT_FALSE(layer.owned);
        EXPECT_TRUE(layer.metadata.empty());
    }
    // The layer is already empty here, and finalising it again must do no harm.
    qam::image_layer_fini(&layer);
}

TEST(Image_Layer, FirstMetadataValueWins) {
    qam::Image_Layer layer;
    ASSERT_TRUE(qam::image_layer_init(&layer, "main", Image_Format::R_U8, {1, 1}, {}, Layer_Data_Mode::COPY));
    EXPECT_EQ(*qam::image_layer_add_metadata(&layer, "PROJECTION", "OCTAHEDRAL"), "OCTAHEDRAL");
    // Returns the value that is stored, not the one passed in, so a caller can see that an earlier
    // entry was kept. The list does not grow.
    EXPECT_EQ(*qam::image_layer_add_metadata(&layer, "PROJECTION", "EQUIRECT"), "OCTAHEDRAL");
    EXPECT_EQ(layer.metadata.size(), 1u);
    qam::image_layer_fini(&layer);
}

// Bit 0 of the flags chooses between sharing the pixels and copying them, so flags 0 and 2 copy
// while 1 and 3 share. Bit 1 makes no difference to what is checked here.
TEST(Image, CloneCopiesOrBorrowsAndDropsMetadata) {
    std::vector<u8> pixels = {10, 20, 30, 40};
    qam::Image* source = qam::image_new("src");
    qam::Image_Layer* a = qam::image_add_layer(source, "main", Image_Format::RG_U8, {2, 1}, pixels, Layer_Data_Mode::COPY);
    ASSERT_NE(a, nullptr);
    qam::image_layer_add_metadata(a, "PROJECTION", "OCTAHEDRAL");
    a->srgb_encoded = true;  // what its values mean goes with them
    ASSERT_NE(qam::image_add_layer(source, "depth", Image_Format::R_F32, {1, 1}, {}, Layer_Data_Mode::COPY), nullptr);

    for (u64 flags : {u64{0}, u64{1}, u64{2}, u64{3}}) {
        SCOPED_TRACE(flags);
        auto* clone = static_cast<qam::Image*>(qam::image_clone(nullptr, source, flags));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->name, "src");
        ASSERT_EQ(clone->layers.size(), 2u);
        for (usize i = 0; i < 2; i++) {
            const qam::Image_Layer* s = source->layers[i];
            const qam::Image_Layer* c = clone->layers[i];
            EXPECT_EQ(c->name, s->name);
            EXPECT_EQ(c->format, s->format);
            EXPECT_EQ(c->size, s->size);
            EXPECT_TRUE(c->metadata.empty());
            EXPECT_EQ(c->srgb_encoded, s->srgb_encoded);
            // The pixels are equal in both modes; only the address and the owned flag tell a
            // shared layer from a copied one.
            EXPECT_EQ(std::memcmp(c->data.data(), s->data.data(), s->data.size()), 0);
            bool shared = (flags & 1) != 0;
            EXPECT_EQ(c->data.data() == s->data.data(), shared);
            EXPECT_EQ(c->owned, !shared);
        }
        // A clone that shares must leave the pixels to the source, and it has to be freed before
        // the source is.
        qam::image_free_untyped(nullptr, clone);
        // The source is intact after its clone is gone.
        EXPECT_EQ(a->data[3], 40);
        // The metadata was left out of the clone, not moved from the source.
        EXPECT_EQ(a->metadata.size(), 1u);
    }
    // Cloning null gives null.
    EXPECT_EQ(qam::image_clone(nullptr, nullptr, 0), nullptr);
    qam::image_free(source);
}

}  // namespace
