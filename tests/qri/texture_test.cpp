// Textures, targets and recorders: level tables, byte accounting, the target rules, deferred release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::live;
using qri_test::Log_Capture;
using qri_test::Objects;
using qri_test::Started_Context;

using F = Texture_Format;
using U = Texture_Usage;

// The context keeps texture pools and byte counters in arrays indexed by texture kind.
// create_texture makes 2D textures, so the tests read those arrays at this index.
constexpr int K2D = static_cast<int>(Texture_Kind::TEXTURE_2D);

struct Level_Case {
    // levels below is the count asked for, while the length of sizes is the count expected in the
    // level table. They differ once a chain outgrows the table, and total still covers every level
    // asked for.
    u32 width, height;
    F format;
    u32 levels;
    std::vector<u64> sizes;  // of the kept entries
    // Running sums of sizes: 0, 60 and 60 + 8 give {0, 60, 68} in the first case. When left empty,
    // the offsets of that case are not compared.
    std::vector<u64> offsets;
    u64 total;
};

// A level's size is its extent times the texel size, and each extent is half the previous one,
// rounded down and held at 1. 5 x 3 at 4 bytes gives 60, then 2 x 1 gives 8, then 1 x 1 gives 4,
// so 72 in all.
TEST(Texture, LevelTablesAndTotalBytes) {
    const Level_Case cases[] = {
        {5, 3, F::RGBA_UNORM8, 3, {60, 8, 4}, {0, 60, 68}, 72},
        {4, 4, F::R_U8, 1, {16}, {0}, 16},
        // A full chain of 20 levels: 15 entries are kept, all 20 are summed (16 + 4 + 18 x 1).
        {4, 4, F::R_U8, 20, {16, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, 38},
        // Width and height halve independently and stop at 1.
        {8, 2, F::RG_F32, 4, {128, 32, 16, 8}, {0, 128, 160, 176}, 184},
        {0, 7, F::RGBA_F32, 2, {0, 48}, {0, 0}, 48},  // zero is not refused; level 1 is 1 x 3
    };
    Started_Context c;
    ASSERT_TRUE(c.ok);
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " levels " << k.levels);
        Texture* t = create_texture(c.get(), k.width, k.height, k.format, U::STATIC, k.levels, "T");
        ASSERT_NE(t, nullptr);
        // Stops the test on a mismatch, because the loop below indexes levels by the expected
        // count and would run past the filled entries of a shorter table.
        ASSERT_EQ(t->level_count, (i64)k.sizes.size());
        for (usize i = 0; i < k.sizes.size(); ++i) {
            EXPECT_EQ(t->levels[i].size, k.sizes[i]) << "level " << i;
            if (!k.offsets.empty()) {
                EXPECT_EQ(t->levels[i].offset, k.offsets[i]) << "level " << i;
            }
        }
        EXPECT_EQ(t->total_bytes, k.total);
        // The estimate made before anything exists counts the same bytes.
        EXPECT_EQ(texture_storage_bytes(k.width, k.height, k.format, k.levels), k.total);
        EXPECT_EQ(t->extent[2], 1u);
        EXPECT_EQ(t->kind, Texture_Kind::TEXTURE_2D);
        destroy_texture(t);
    }
    // The third level of 8 x 2 is 2 x 1.
    Texture* t = create_texture(c.get(), 8, 2, F::RG_F32, U::STATIC, 3, "T");
    EXPECT_EQ(t->levels[2].extent[0], 2u);
    EXPECT_EQ(t->levels[2].extent[1], 1u);
    destroy_texture(t);
}

TEST(Texture, SizeAndAttachmentFormatRules) {
    struct Case {
        u32 width, height;
        F format;
        U usage;
        bool ok;
    };
    // 16384 is the largest width or height accepted, and one texel more is refused on either axis.
    // The format matters by usage: R_U8 fails as an attachment but passes as STATIC.
    const Case cases[] = {
        {16384, 16384, F::R_F32, U::STATIC, true},  {16385, 1, F::R_F32, U::STATIC, false},
        {1, 16385, F::R_F32, U::STATIC, false},     {8, 8, F::R_U8, U::ATTACHMENT, false},
        {8, 8, F::R_U8, U::STATIC, true},           {8, 8, F::D32F, U::ATTACHMENT, true},
        {8, 8, F::D24_S8, U::ATTACHMENT, true},     {8, 8, F::RGBA_U32, U::ATTACHMENT, false},
        {8, 8, F::RGBA_F16, U::ATTACHMENT, true},   {8, 8, F::RG_U16, U::DYNAMIC, true},
    };
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " format " << (int)k.format);
        i64 slots = live(ctx->texture_pools[K2D]);
        u64 offset = c.buffer().offset;
        // Fifteen levels make the full chain for this width: 16384 is 2^14, so 14 halvings lead
        // from it down to 1.
        Texture* t = create_texture(ctx, k.width, k.height, k.format, k.usage, k.width == 16384 ? 15 : 1, "Rule");
        EXPECT_EQ(t != nullptr, k.ok);
        if (t) {
            destroy_texture(t);
            // Destroying only queues the texture. Running the frame carries out the release and
            // starts the next case on a fresh command buffer.
            execute(ctx);
        } else {
            EXPECT_EQ(live(ctx->texture_pools[K2D]), slots);  // the slot went back
            EXPECT_EQ(c.buffer().offset, offset);             // and nothing was recorded
        }
    }
    // No label may stay behind, neither from the creations that were refused nor from the textures
    // that were made and released.
    EXPECT_TRUE(ctx->labels.find(Label_Key_View{"Rule", Handle_Type::TEXTURE_2D}) == ctx->labels.end());
}

TEST(Texture, CreationRecordsAnInitializeAndCountsBytesUntilTheFrameAfterItsDestroy) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    // Runs the startup commands first. The buffer is then empty and the per-frame counters are
    // back at zero, so the two Initializes found below belong to this test alone.
    execute(ctx);
    // Index 0 is the running figure and index 1 the one kept for the frame last executed. Later
    // checks compare against this baseline rather than against fixed totals.
    const u64 textures_before = ctx->texture_bytes[K2D][0];
    const u64 targets_before = ctx->target_bytes[0];  // the swapchain's

    // The texture stores the source line of its create_texture call, so the call for map must stay
    // directly below this line.
    const int line = __LINE__ + 1;
    Texture* map = create_texture(ctx, 4, 4, F::R_F32, U::STATIC, 1, "Height");
    Texture* color = create_texture(ctx, 4, 2, F::RGBA_UNORM8, U::ATTACHMENT, 1, "Color");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(color, nullptr);
    // Only map counts here, with 4 x 4 x 4 = 64 bytes. The 4 x 2 x 4 = 32 bytes of color go to
    // target_bytes and must not show up in this total.
    EXPECT_EQ(ctx->texture_bytes[K2D][0], textures_before + 64);  // raised at once
    EXPECT_EQ(ctx->target_bytes[0], targets_before + 32);         // attachments count as target memory
    EXPECT_EQ(ctx->stat_initializations[0], 2u);
    auto recs = qri_test::records(c.buffer());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->kind, Command_Kind::INITIALIZE);
    auto* init = payload_as<Command_Initialize>(recs[0]);
    EXPECT_EQ(init->resource.handle, map);
    EXPECT_EQ(init->resource.tag, Resource_Tag::TEXTURE);
    EXPECT_EQ(init->promise, nullptr);
    EXPECT_EQ(map->ctx, ctx);
    EXPECT_EQ(label_text(map->label), "Height");
    EXPECT_EQ(map->location.line, line);
    execute(ctx);
    EXPECT_EQ(ctx->texture_bytes[K2D][1], textures_before + 64);

    // A destroy takes effect in two steps: the destruction counter and the destroyed queue change
    // at once, while bytes and pool slots wait for the next execute.
    destroy_texture(map);
    destroy_texture(color);
    EXPECT_EQ(ctx->stat_destructions[0], 2u);
    EXPECT_EQ(ctx->destroyed.size(), 2u);
    EXPECT_EQ(ctx->texture_bytes[K2D][0], textures_before + 64);  // still alive until the frame runs
    EXPECT_EQ(live(ctx->texture_pools[K2D]), 3);                  // with the swapchain
    execute(ctx);
    EXPECT_EQ(ctx->texture_bytes[K2D][0], textures_before);
    // The release happens before the figures are copied to index 1, so the frame that ran the
    // Destroys already reports the lower total.
    EXPECT_EQ(ctx->texture_bytes[K2D][1], textures_before);
    EXPECT_EQ(ctx->target_bytes[1], targets_before);
    EXPECT_EQ(live(ctx->texture_pools[K2D]), 1);
    EXPECT_TRUE(ctx->destroyed.empty());
    EXPECT_TRUE(ctx->labels.find(Label_Key_View{"Height", Handle_Type::TEXTURE_2D}) == ctx->labels.end());
}

// Creation takes a slot, a label and bytes, and also needs room for its Initialize record. If the
// record does not fit, all of these must be given back, so they are counted before the attempt and
// compared after it.
TEST(Texture, AFullCommandBufferUndoesTheCreation) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    execute(ctx);
    // Shares its label with the creation that fails below. A second live "Same" would have turned
    // this one into "Same (0)".
    Texture* keep = create_texture(ctx, 2, 2, F::R_F32, U::STATIC, 1, "Same");
    const u64 bytes = ctx->texture_bytes[K2D][0];
    const i64 slots = live(ctx->texture_pools[K2D]);
    const i64 labels = live(ctx->label_pool);
    // Leave room for less than one Initialize (88 bytes) or Destroy (72 bytes) record.
    c.buffer().offset = (u64)c.buffer().data_len - 64;
    EXPECT_EQ(create_texture(ctx, 2, 2, F::R_F32, U::STATIC, 1, "Same"), nullptr);
    EXPECT_EQ(ctx->texture_bytes[K2D][0], bytes);
    EXPECT_EQ(live(ctx->texture_pools[K2D]), slots);
    EXPECT_EQ(live(ctx->label_pool), labels);
    EXPECT_EQ(label_text(keep->label), "Same");  // the survivor is not renumbered
    // The one counted is the Initialize of keep; the failed attempt adds nothing.
    EXPECT_EQ(ctx->stat_initializations[0], 1u);
    // The Destroy does not fit either: the texture stays alive and unqueued.
    destroy_texture(keep);
    EXPECT_TRUE(ctx->destroyed.empty());
    // Rewinding gives up the records already in the buffer and makes room, so the second destroy
    // can record its command and queue the texture.
    c.buffer().offset = 0;
    destroy_texture(keep);
}

// A label used once stays bare. The second use also renames the first holder to "(0)", so the
// names are read only after everything is created. Numbers follow creation order, and usage makes
// no difference: the attachment counts along with the static textures.
TEST(Texture, EqualLabelsAreNumberedPerHandleType) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* a = create_texture(ctx, 1, 1, F::R_F32, U::STATIC, 1, "Height");
    Texture* b = create_texture(ctx, 1, 1, F::R_F32, U::STATIC, 1, "Height");
    Texture* d = create_texture(ctx, 1, 1, F::RGBA_UNORM8, U::ATTACHMENT, 1, "Height");
    Target_Attachment at{d, 0, std::nullopt};
    Target* t = create_target(ctx, {&at, 1}, "Height");
    EXPECT_EQ(label_text(a->label), "Height (0)");
    EXPECT_EQ(label_text(b->label), "Height (1)");
    EXPECT_EQ(label_text(d->label), "Height (2)");
    EXPECT_EQ(label_text(t->label), "Height");  // a target is labelled under its own type
    // The target refers to d, so it is destroyed ahead of the textures.
    destroy_target(t);
    for (Texture* x : {a, b, d}) destroy_texture(x);
}

// ---- Targets ------------------------------------------------------------------------------------------

TEST(Target, AttachmentRulesFailWithTheirMessagesAndFreeTheSlot) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Objects objects(ctx);
    auto made = [&](F format, U usage) { return create_texture(ctx, 8, 8, format, usage, 1, "A"); };
    Texture* color = made(F::RGBA_UNORM8, U::ATTACHMENT);
    Texture* still = made(F::RGBA_UNORM8, U::STATIC);
    Texture* d32 = made(F::D32F, U::ATTACHMENT);
    Texture* d32b = made(F::D32F, U::ATTACHMENT);
    Texture* d24 = made(F::D24_S8, U::ATTACHMENT);
    Texture* d24b = made(F::D24_S8, U::ATTACHMENT);
    // A depth format on a kind other than 2D is taken as a colour attachment.
    Texture* cube_depth = objects.texture(F::D32F, 1, Texture_Kind::TEXTURE_CM);

    struct Case {
        std::vector<Texture*> attachments;
        std::string message;
    };
    // Attachments are examined in list order, and that order picks the message: d32 then d24
    // reports multiple depth textures, d24 then d32 reports separate depth and stencil textures.
    const Case cases[] = {
        {{color, still}, "Texture is not an attachment"},
        {{d32, d24}, "Cannot have multiple depth textures"},
        {{d24, d24b}, "Cannot have multiple depth textures"},
        {{d24, d32}, "Cannot have separate depth and stencil textures"},
        {{d32, d32b}, "Cannot have two depth textures"},
        {{cube_depth}, "Texture format D32F is not renderable"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        std::vector<Target_Attachment> list;
        for (Texture* t : k.attachments) list.push_back({t, 0, std::nullopt});
        Log_Capture log;
        i64 targets = live(ctx->target_pool);
        i64 labels = live(ctx->label_pool);
        EXPECT_EQ(create_target(ctx, list, "Broken"), nullptr);
        // The whole list is compared, so a case must log exactly one error. The capture is made
        // anew for each case, which keeps their messages apart.
        EXPECT_EQ(log.errors(), std::vector<std::string>{k.message});
        EXPECT_EQ(live(ctx->target_pool), targets);
        EXPECT_EQ(live(ctx->label_pool), labels);
    }
    // cube_depth is not in this list because it came from the objects fixture and not from
    // create_texture.
    for (Texture* t : {color, still, d32, d32b, d24, d24b}) destroy_texture(t);
}

TEST(Target, SizeColoursAndDepthFromTheAttachments) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    execute(ctx);
    std::vector<Texture*> made;
    std::vector<Target_Attachment> list;
    for (int i = 0; i < 9; ++i) {
        // Texture 3 is 512 x 256 and texture 5 is 256 x 512. The target takes the largest value on
        // each axis, so its 512 x 512 matches no single attachment. Smaller ones, such as the 16 x
        // 16 depth texture, are accepted and do not shrink it.
        u32 w = i == 3 ? 512 : 256, h = i == 5 ? 512 : 256;
        made.push_back(create_texture(ctx, w, h, F::RGBA_F16, U::ATTACHMENT, 2, "C"));
        list.push_back({made.back(), i == 1 ? 1 : 0, std::nullopt});
    }
    made.push_back(create_texture(ctx, 16, 16, F::D24_S8, U::ATTACHMENT, 1, "DS"));
    // Tenth in the list, after more colours than a target holds: passing the colour limit must not
    // end the search for depth.
    list.push_back({made.back(), 0, std::nullopt});

    Target* t = create_target(ctx, list, "Nine");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size[0], 512u);
    EXPECT_EQ(t->size[1], 512u);
    ASSERT_EQ(t->color_count, 8);  // COLOR0..COLOR7 are the first eight; the ninth is ignored
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t->colors[i].texture, made[(usize)i]);
    EXPECT_EQ(t->colors[1].level, 1);
    // D24_S8 carries both aspects, so one attachment fills both depth and stencil.
    EXPECT_EQ(t->depth, made.back());
    EXPECT_EQ(t->stencil, made.back());
    // Targets are initialized by command as well: ten textures and one target make 11.
    EXPECT_EQ(ctx->stat_initializations[0], made.size() + 1);

    // An empty list is valid and gives a 0 x 0 target, not a failure.
    Target* empty = create_target(ctx, {}, "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size[0], 0u);
    EXPECT_EQ(empty->color_count, 0);
    EXPECT_EQ(empty->depth, nullptr);

    destroy_target(t);
    destroy_target(empty);
    for (Texture* x : made) destroy_texture(x);
    // Both destroyed targets still hold their slots here, so the count drops by two only once the
    // frame has run.
    i64 before = live(ctx->target_pool);
    execute(ctx);
    EXPECT_EQ(live(ctx->target_pool), before - 2);
}

TEST(Target, TheSwapchainIsMadeByInitWithoutAnInitializeCommand) {
    qri_test::Shader_Archive_Fs fs;
    Context context;
    ASSERT_TRUE(qri_test::start_context(&context, "qri-null"));
    Context* ctx = &context;
    ASSERT_NE(ctx->swapchain_texture, nullptr);
    ASSERT_NE(ctx->swapchain_target, nullptr);
    // Texture and target can both carry the bare label, since equal labels are numbered only
    // within one handle type.
    EXPECT_EQ(label_text(ctx->swapchain_texture->label), "Swapchain");
    EXPECT_EQ(label_text(ctx->swapchain_target->label), "Swapchain");
    EXPECT_EQ(ctx->swapchain_texture->format, F::RGBA_UNORM8);
    EXPECT_EQ(ctx->swapchain_texture->usage, U::ATTACHMENT);
    EXPECT_EQ(ctx->swapchain_texture->extent[0], 0u);  // no window: 0 x 0
    EXPECT_EQ(ctx->swapchain_target->color_count, 1);
    EXPECT_EQ(ctx->swapchain_target->colors[0].texture, ctx->swapchain_texture);
    // Only heaps: the belt's and the debug items'.
    EXPECT_EQ(ctx->stat_initializations[0], 2u);
    std::vector<Command_Kind> kinds;
    // The walk covers only the last command buffer, which is why it meets one INITIALIZE although
    // the counter above stands at two.
    walk_commands(ctx->command_buffers.back(), [&](Command_Header* h) {
        kinds.push_back(h->kind);
        if (h->kind == Command_Kind::INITIALIZE) {
            EXPECT_EQ(payload_as<Command_Initialize>(h)->resource.tag, Resource_Tag::HEAP);
        }
    });
    EXPECT_EQ(kinds, (std::vector<Command_Kind>{Command_Kind::INITIALIZE, Command_Kind::CLEAR}));
    // This context was started by hand, so the test has to shut it down itself.
    fini(ctx);
}

// ---- Recorders and collection ----------------------------------------------------------------------------

void on_image(void*, void*, u64) {}

// The size is that of a single level, not of the chain. A texture is recorded at level 0, 16 x 8 x
// 4 = 512 bytes, and a target at the level its first colour is attached with, here 8 x 4 x 4 = 128
// bytes.
TEST(Recorder, ImageSizeComesFromTheTextureOrTheTargetsFirstColour) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 16, 8, F::RGBA_UNORM8, U::ATTACHMENT, 3, "R");
    Target_Attachment at{tex, 1, std::nullopt};
    Target* target = create_target(ctx, {&at, 1}, "R");
    Target* empty = create_target(ctx, {}, "Empty");
    int user = 0;

    Recorder* by_texture = create_recorder(ctx, Resource::of(tex), on_image, &user);
    ASSERT_NE(by_texture, nullptr);
    EXPECT_EQ(by_texture->size, 16u * 8 * 4);
    EXPECT_EQ(by_texture->callback, &on_image);
    EXPECT_EQ(by_texture->user_data, &user);
    EXPECT_EQ(by_texture->resource.handle, tex);
    Recorder* by_target = create_recorder(ctx, Resource::of(target), on_image, nullptr);
    ASSERT_NE(by_target, nullptr);
    EXPECT_EQ(by_target->size, 8u * 4 * 4);  // level 1 of the attachment

    i64 before = live(ctx->recorder_pool);
    // A heap has no image extent and the empty target has no first colour, so neither yields a
    // size. Both calls return null and must leave no recorder slot taken.
    EXPECT_EQ(create_recorder(ctx, Resource::of(ctx->belt.heap), on_image, nullptr), nullptr);
    EXPECT_EQ(create_recorder(ctx, Resource::of(empty), on_image, nullptr), nullptr);
    EXPECT_EQ(live(ctx->recorder_pool), before);

    destroy_recorder(by_texture);
    destroy_recorder(by_target);
    destroy_target(target);
    destroy_target(empty);
    destroy_texture(tex);
    execute(ctx);
    // An absolute zero works here because the context holds no recorders of its own, unlike
    // textures and targets, where the swapchain keeps a slot.
    EXPECT_EQ(live(ctx->recorder_pool), 0);
}

TEST(Texture, CollectTexturesListsTheLiveTexturesInSlotOrder) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* a = create_texture(ctx, 1, 1, F::R_F32, U::STATIC, 1, "a");
    Texture* b = create_texture(ctx, 1, 1, F::R_F32, U::STATIC, 1, "b");
    // The swapchain comes first because init made it before a and b took their slots.
    EXPECT_EQ(collect_textures(ctx), (std::vector<Texture*>{ctx->swapchain_texture, a, b}));
    destroy_texture(a);
    // Needed before the next check, as a destroyed texture keeps its slot until the frame runs.
    // Afterwards the freed slot is skipped and b still follows the swapchain.
    execute(ctx);
    EXPECT_EQ(collect_textures(ctx), (std::vector<Texture*>{ctx->swapchain_texture, b}));
    destroy_texture(b);
}

}  // namespace
