// The renderer record: back-end choice by name, the "null" back end, and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "qui/renderer/renderer.h"

namespace qui_test {
namespace {

using namespace qui::renderer;

// One log call, copied out by `capture` into the fixture's `lines`, so a test can check the level
// and text after the code that logged has returned.
struct Captured {
    core::Logger_Level level;
    std::string text;
};

void capture(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
             const std::source_location&) {
    // `data` is the address of the fixture's `lines`, handed over in `SetUp`. The text is copied
    // because a `string_view` does not own its characters.
    static_cast<std::vector<Captured>*>(data)->push_back({level, std::string(text)});
}

class Renderer_Test : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = core::context().logger;
        core::context().logger = core::Logger{capture, &lines, core::Debug, {}};
    }
    // The installed logger points into this fixture, so the saved one has to be back before
    // `lines` is destroyed.
    void TearDown() override { core::context().logger = saved_; }
    std::vector<Captured> lines;

private:
    core::Logger saved_;
};

bool is_zero(const Renderer& r) {
    return !r.qts_ctx && !r.qio_ctx && !r.qam_ctx && !r.backend && !r.draw_list && !r.ctx && !r.options_user;
}

TEST_F(Renderer_Test, NullBackendInitialisesAndTeardownZeroesTheRecord) {
    int services[3];
    int user;
    Backend_Options options;
    options.qts_ctx = reinterpret_cast<qts::Context*>(&services[0]);
    options.qio_ctx = reinterpret_cast<qio::Context*>(&services[1]);
    options.qam_ctx = reinterpret_cast<qam::Context*>(&services[2]);
    options.backend = "null";
    options.user = &user;

    Renderer r;
    ASSERT_TRUE(init(r, options));
    EXPECT_EQ(r.backend, &null_backend);
    EXPECT_EQ(r.qts_ctx, options.qts_ctx);
    EXPECT_EQ(r.qio_ctx, options.qio_ctx);
    EXPECT_EQ(r.qam_ctx, options.qam_ctx);
    EXPECT_EQ(r.options_user, &user);
    EXPECT_NE(r.ctx, nullptr);
    ASSERT_NE(r.draw_list, nullptr);
    EXPECT_EQ(r.draw_list->vertex_buffer.size(), 4194304u);
    EXPECT_TRUE(lines.empty());

    fini(r);
    EXPECT_TRUE(is_zero(r));
    fini(r);  // twice is harmless
    EXPECT_TRUE(is_zero(r));
}

TEST_F(Renderer_Test, UnknownBackendNamesLogAnErrorAndFail) {
    // Near misses of "null" in case, length and a trailing space: a name has to match whole and
    // exactly.
    for (const char* name : {"vulkan", "", "NULL", "nul", "null ", "nulls", "qri"}) {
        SCOPED_TRACE(name);
        // Without this, lines from earlier names would add to the count of one expected below.
        lines.clear();
        int user;
        Backend_Options options;
        options.backend = name;
        options.user = &user;
        Renderer r;
        EXPECT_FALSE(init(r, options));
        // `options.user` was set, so this also shows that a failed `init` leaves none of the
        // options in the record.
        EXPECT_TRUE(is_zero(r));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, core::Error);
        EXPECT_EQ(lines[0].text, std::string("Unknown renderer backend: ") + name);
        EXPECT_EQ(find_backend(name), nullptr);
    }
}

TEST_F(Renderer_Test, NullBackendSucceedsAndDoesNothing) {
    const Backend& b = null_backend;
    auto [ctx, ok] = b.init(Backend_Options{});
    ASSERT_TRUE(ok);
    ASSERT_NE(ctx, nullptr);
    // A second `init` gives the same pointer, so the context cannot tell two renderers apart.
    EXPECT_EQ(b.init(Backend_Options{}).ctx, ctx);  // one static dummy context
    EXPECT_TRUE(b.begin(ctx, {64, 32}, {0.1f, 0.2f, 0.3f, 1}));
    EXPECT_TRUE(b.end(ctx, nullptr));

    // One RGBA pixel takes 4 bytes, the whole array.
    const u8 pixels[4] = {1, 2, 3, 4};
    Image image{1, 1, Channel_Kind::RGBA, pixels};
    Texture_Create_Result t = b.texture_create(ctx, Texture_Filter::NEAREST, Texture_Wrap::REPEAT, "label", image);
    EXPECT_TRUE(t.ok);
    EXPECT_NE(t.texture, nullptr);
    b.texture_update(ctx, t.texture, image);
    Texture_Id_Result ref = b.texture_reference(ctx, t.texture);
    EXPECT_TRUE(ref.ok);
    // Id 0 comes with `ok` true here, so success has to be read from `ok` and not from the id.
    EXPECT_EQ(ref.id, 0u);
    EXPECT_EQ(b.texture_handle(ctx, t.texture), 0u);
    Texture_Id_Result link = b.texture_link(ctx, 1234);
    EXPECT_TRUE(link.ok);
    EXPECT_EQ(link.id, 0u);
    b.texture_destroy(ctx, t.texture);
    b.fini(ctx);
}

TEST(Renderer_Image, ChannelKindsHaveTheirSizes) {
    // Rows stand in enumerator order, since the loop compares each kind with a running count:
    // RGF16 is row 5, with two channels of 2 bytes giving 4. A kind inserted midway shifts the
    // later values and fails.
    const std::pair<Channel_Kind, i32> table[] = {
        {Channel_Kind::NONE, 0}, {Channel_Kind::R, 1},     {Channel_Kind::RG, 2},      {Channel_Kind::RGBA, 4},
        {Channel_Kind::RF16, 2}, {Channel_Kind::RGF16, 4}, {Channel_Kind::RGBAF16, 8},
    };
    i32 value = 0;
    for (auto [kind, bytes] : table) {
        EXPECT_EQ(u32(kind), u32(value++));
        EXPECT_EQ(channel_kind_bytes(kind), bytes);
    }
    // The numeric values are pinned too, so reordering these enumerators fails here.
    EXPECT_EQ(u32(Texture_Filter::LINEAR), 0u);
    EXPECT_EQ(u32(Texture_Filter::NEAREST), 1u);
    EXPECT_EQ(u32(Texture_Wrap::CLAMP), 0u);
    EXPECT_EQ(u32(Texture_Wrap::REPEAT), 1u);
}

}  // namespace
}  // namespace qui_test
