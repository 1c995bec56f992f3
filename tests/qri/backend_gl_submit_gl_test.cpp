// Command submission of the OpenGL backend on the machine's driver: uploads, downloads (whole levels
// through pixel-pack buffers, sub-regions at once), copies and clears of every texture format round
// trip byte for byte; heaps move, copy and clear their bytes; target clears and blits; a compute
// dispatch and a draw with textures, images, storage buffers and uniform registers write the expected
// pixels; recorder and replayer rings; timestamps around a dispatch.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl_context_fixture.h"
#include "qri/buffer.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "qri/timer.h"

namespace {

using gl_test::Gl_Backend;
using qri::Texture_Format;
using F = qri::Texture_Format;

// Used by texture_of_kind, where each texture made by hand is a static one.
constexpr qri::Texture_Usage STATIC = qri::Texture_Usage::STATIC;

// ---- Recording by hand --------------------------------------------------------------------------------
// The core records whole-level transfers of level 0 only; the other regions are recorded here the way
// any recorder would write them.

qri::Promise record_transfer(qri::Context* ctx, qri::Command_Kind kind, qri::Transfer* transfer, qri::Resource resource,
                             const qri::Resource_Region& region) {
    // The promise, the command and the link between them are set up under one hold of the
    // context's mutex, as both promise_create_unlocked and qri::reserve are called here with the
    // lock taken. The command is complete before another thread can get the lock.
    ctx->mutex.lock();
    qri::Promise promise = qri::promise_create_unlocked(ctx);
    auto* cmd = qri::reserve<qri::Command_Transfer>(ctx, kind, std::source_location::current());
    EXPECT_NE(cmd, nullptr);
    cmd->transfer = transfer;
    cmd->resource = resource;
    cmd->region = region;
    // The promise handed back is the one stored in the transfer, so polling it tells how this very
    // transfer ended.
    transfer->promise = promise;
    ctx->mutex.unlock();
    return promise;
}

// Reserves a command and leaves its payload to the caller. The mutex is released on return, so the
// fields have to be filled before the next qri::execute, which runs the commands.
template <class Payload>
Payload* record(qri::Context* ctx, qri::Command_Kind kind) {
    ctx->mutex.lock();
    auto* cmd = qri::reserve<Payload>(ctx, kind, std::source_location::current());
    ctx->mutex.unlock();
    EXPECT_NE(cmd, nullptr);
    return cmd;
}

// The kind of region also picks the route of a download: a whole level goes through a pixel-pack
// buffer and completes many frames later, while a sub-region is read at once, even when it spans
// the full level.
qri::Resource_Region whole_level(u64 level) { return qri::Resource_Region::of(qri::Texture_Region{level}); }

// Offsets and sizes are in texels, not bytes. The face matters for cube maps alone; other textures
// keep the default.
qri::Resource_Region subregion(u64 level, u32 x, u32 y, u32 z, u32 w, u32 h, u32 d,
                               qri::TextureCM_Face face = qri::TextureCM_Face::RIGHT) {
    qri::Texture_Subregion r;
    r.level = level;
    r.offset[0] = x, r.offset[1] = y, r.offset[2] = z;
    r.size[0] = w, r.size[1] = h, r.size[2] = d;
    r.face = face;
    return qri::Resource_Region::of(r);
}

// ---- Texel data -----------------------------------------------------------------------------------------

u32 texel_bytes(Texture_Format f) { return qri::bits_per_pixel[static_cast<u16>(f)] / 8; }

// Bytes that every format stores unchanged: floats are finite and normal, depth values lie in [0, 1].
std::vector<u8> texel_data(Texture_Format f, usize texels, u32 seed) {
    // The output of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
    // every run and platform, and a mismatch can be reproduced.
    std::mt19937 random(seed);
    std::vector<u8> out(texels * texel_bytes(f));
    for (u8& b : out) b = static_cast<u8>(random());
    // Steps through the buffer one channel at a time and lets fix rewrite that channel in place.
    // The channel size divides the texel size, so no tail is left over.
    auto each = [&](usize size, auto fix) {
        for (usize at = 0; at + size <= out.size(); at += size) fix(out.data() + at);
    };
    switch (f) {
    case F::RGBA_F16:
    case F::RG_F16:
    case F::R_F16:
        each(2, [](u8* p) {
            u16 h;
            std::memcpy(&h, p, 2);
            // Bits 10 to 14 of a half hold the exponent: 31 means infinity or NaN, 0 means zero or
            // a subnormal, and a driver may alter NaN or subnormal bits. Such values get exponent
            // 15 and keep sign and mantissa: 0x7E01, a NaN, becomes 0x3E01, about 1.5.
            u16 exponent = (h >> 10) & 0x1F;
            if (exponent == 0x1F || exponent == 0) h = static_cast<u16>((h & ~0x7C00) | (0x0F << 10));
            std::memcpy(p, &h, 2);
        });
        break;
    case F::RGBA_F32:
    case F::RG_F32:
    case F::R_F32:
        each(4, [](u8* p) {
            u32 v;
            std::memcpy(&v, p, 4);
            // The same repair for 32-bit floats: the exponent sits in bits 23 to 30, and 255 or 0
            // is replaced by the bias 127, which gives a magnitude from 1 up to but not including
            // 2.
            u32 exponent = (v >> 23) & 0xFF;
            if (exponent == 0xFF || exponent == 0) v = (v & ~0x7F800000u) | (0x7Fu << 23);
            std::memcpy(p, &v, 4);
        });
        break;
    case F::D32F:
        each(4, [&](u8* p) {
            // The remainder runs from 0 to 999, so dividing by 999 reaches both ends of the range,
            // 0.0 and 1.0 included. The random bytes written above are overwritten whole.
            f32 depth = static_cast<f32>(random() % 1000) / 999.0f;
            std::memcpy(p, &depth, 4);
        });
        break;
    // Integer and normalized formats, D24_S8 among them, have no special bit patterns, so their
    // random bytes stay as they are.
    default: break;
    }
    return out;
}

// Both format tests loop over this list. The assertion below compares its length with the enum's
// count, so a format added to the library stops the build until it is listed here too.
constexpr Texture_Format all_formats[] = {
    F::RGBA_UNORM8, F::RGBA_UNORM16, F::RGBA_U8, F::RGBA_U16, F::RGBA_U32, F::RGBA_F16, F::RGBA_F32, F::RG_UNORM8,
    F::RG_UNORM16,  F::RG_U8,        F::RG_U16,  F::RG_U32,   F::RG_F16,   F::RG_F32,   F::R_UNORM8,  F::R_UNORM16,
    F::R_U8,        F::R_U16,        F::R_U32,   F::R_F16,    F::R_F32,    F::D24_S8,   F::D32F,
};
static_assert(std::size(all_formats) == qri::TEXTURE_FORMAT_COUNT);

// A clear value in the texture's own layout, and the texel it leaves.
struct Clear_Case {
    qri::Clear_Value value;
    std::vector<u8> texel;
};

// Builds the value and the expected texel from the same bytes. Since the value is already in the
// format's layout, a clear has to leave exactly those bits, with no conversion or rounding.
Clear_Case clear_case(Texture_Format f) {
    using T = qri::Clear_Value_Tag;
    Clear_Case c;
    c.value = qri::Clear_Value{};
    auto fill = [&](T tag, const void* bytes, usize n) {
        c.value.tag = tag;
        std::memcpy(c.value.bytes, bytes, n);
        c.texel.assign(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + n);
    };
    // Formats with fewer channels take the leading entries: RGBA_UNORM8 uses the four bytes,
    // RG_UNORM8 the pair 0x11, 0xA2, and R_UNORM8 just 0x11. The wider arrays below are shared out
    // the same way.
    const u8 b4[4] = {0x11, 0xA2, 0x33, 0xF4};
    const u16 s4[4] = {0x1234, 0xBEEF, 0x0101, 0xFFFE};
    const u32 w4[4] = {0xDEADBEEF, 0x01020304, 0x7FFFFFFF, 0x80000001};
    const u16 h4[4] = {0x3C00, 0xC000, 0x3555, 0x7BFF};  // 1, -2, 0.333, 65504
    const f32 f4[4] = {0.5f, -1.25f, 1e6f, 3.0e-3f};
    switch (f) {
    case F::RGBA_UNORM8: fill(T::rgba_unorm8, b4, 4); break;
    case F::RGBA_UNORM16: fill(T::rgba_unorm16, s4, 8); break;
    case F::RGBA_U8: fill(T::u8x4, b4, 4); break;
    case F::RGBA_U16: fill(T::u16x4, s4, 8); break;
    case F::RGBA_U32: fill(T::u32x4, w4, 16); break;
    case F::RGBA_F16: fill(T::f16x4, h4, 8); break;
    case F::RGBA_F32: fill(T::f32x4, f4, 16); break;
    case F::RG_UNORM8: fill(T::rg_unorm8, b4, 2); break;
    case F::RG_UNORM16: fill(T::rg_unorm16, s4, 4); break;
    case F::RG_U8: fill(T::u8x2, b4, 2); break;
    case F::RG_U16: fill(T::u16x2, s4, 4); break;
    case F::RG_U32: fill(T::u32x2, w4, 8); break;
    case F::RG_F16: fill(T::f16x2, h4, 4); break;
    case F::RG_F32: fill(T::f32x2, f4, 8); break;
    case F::R_UNORM8: fill(T::r_unorm8, b4, 1); break;
    case F::R_UNORM16: fill(T::r_unorm16, s4, 2); break;
    case F::R_U8: fill(T::u8, b4, 1); break;
    case F::R_U16: fill(T::u16, s4, 2); break;
    case F::R_U32: fill(T::u32, w4, 4); break;
    case F::R_F16: fill(T::f16, h4, 2); break;
    case F::R_F32: fill(T::f32, f4, 4); break;
    case F::D24_S8: {
        // Depth and stencil travel as one packed word under the u32 tag, so a clear that reached
        // just one of the two would leave a different texel.
        const u32 depth_stencil = 0x80000042u;  // depth 0.5 in the top 24 bits, stencil 0x42
        fill(T::u32, &depth_stencil, 4);
        break;
    }
    case F::D32F: {
        const f32 depth = 0.75f;
        fill(T::f32, &depth, 4);
        break;
    }
    }
    return c;
}

// ---- Fixture --------------------------------------------------------------------------------------------

class Gl_Submit : public Gl_Backend {
protected:
    // Objects a failed test left behind are destroyed, so that the pools' leak check at shutdown
    // does not stop the whole test program.
    void TearDown() override {
        // A test that ended before it had a context has nothing to clean up, but the base class
        // still has to run its own TearDown.
        if (ctx) {
            qri::Context* c = ctx.get();
            // The live objects are first gathered into vectors and destroyed afterwards, so that
            // nothing is destroyed while pool_iterate is still walking a pool.
            std::vector<qri::Texture*> textures;
            for (qri::Pool& pool : c->texture_pools)
                qri::pool_iterate(&pool, [&](void* slot) { textures.push_back(static_cast<qri::Texture*>(slot)); });
            std::vector<qri::Target*> targets;
            qri::pool_iterate(&c->target_pool, [&](void* slot) { targets.push_back(static_cast<qri::Target*>(slot)); });
            std::vector<qri::Recorder*> recorders;
            qri::pool_iterate(&c->recorder_pool, [&](void* slot) { recorders.push_back(static_cast<qri::Recorder*>(slot)); });
            // Users go before what they use: a recorder refers to the resource it reads and a
            // target to its attachments, so the textures come last.
            for (qri::Recorder* r : recorders) qri::destroy_recorder(r);
            // The swapchain's target and texture belong to the context and not to a test, so this
            // loop and the next pass over them.
            for (qri::Target* t : targets)
                if (t != c->swapchain_target) qri::destroy_target(t);
            for (qri::Texture* t : textures)
                if (t != c->swapchain_texture) qri::destroy_texture(t);
            // Destruction is queued as a command, so one more frame has to run before the base
            // class shuts the context down; without it the slots would still count as leaked.
            qri::execute(c);
        }
        Gl_Backend::TearDown();
    }

    // Runs frames until the promise leaves PENDING; true when it became READY. The transfer of a
    // consumed promise is reclaimed by the next frame, so callers read its bytes before running one.
    bool wait(qri::Promise promise, int max_frames = 400) {
        // The limit must stay well above the 120 frames for which a whole-level download is held
        // back, or such a wait would give up too early.
        for (int i = 0; i < max_frames; i++) {
            // Polling comes before running a frame, so no frame follows the one that completed the
            // promise and the transfer's bytes can still be read when this returns.
            qri::Promise_Result r = qri::promise_poll(promise);
            // A transfer that was refused ends here with false and no test failure, which lets
            // tests expect a refusal with EXPECT_FALSE. Running out of frames, below, is reported
            // as a failure in its own right.
            if (r != qri::Promise_Result::PENDING) return r == qri::Promise_Result::READY;
            qri::execute(ctx.get());
        }
        ADD_FAILURE() << "the promise stayed pending";
        return false;
    }

    // The GL object is made when a frame runs the texture's Initialize command, not here, so
    // handle and storage_failed tell nothing until after the next qri::execute.
    qri::Texture* texture(u32 w, u32 h, Texture_Format f, u32 levels = 1,
                          qri::Texture_Usage usage = qri::Texture_Usage::STATIC) {
        qri::Texture* t = qri::create_texture(ctx.get(), w, h, f, usage, levels, "T");
        EXPECT_NE(t, nullptr);
        return t;
    }

    // A texture of another kind: made like a 2D one, then given its kind and depth before its
    // Initialize is recorded (the core creates 2D textures only).
    qri::Texture* texture_of_kind(qri::Texture_Kind kind, u32 w, u32 h, u32 d, Texture_Format f) {
        qri::Context* c = ctx.get();
        // One hold of the lock covers the slot, the texture and its Initialize command, so no
        // frame can see a texture whose kind is not yet set.
        c->mutex.lock();
        // Textures live in one pool per kind, indexed by the kind's value, so the slot has to come
        // from the pool that matches the kind assigned below.
        qri::Pool* pool = &c->texture_pools[static_cast<u8>(kind)];
        void* slot = qri::pool_allocate(pool);
        EXPECT_NE(slot, nullptr);
        // Clears the full slot, by the pool's own element size, so that nothing of an earlier
        // occupant remains before the object is constructed in place.
        std::memset(slot, 0, static_cast<usize>(pool->size));
        auto* t = new (slot) qri::Texture{};
        // The depth counts towards the size of the levels: a cube map passes 6 here, and
        // read_region later divides the level's size by six to find a face.
        EXPECT_TRUE(qri::create_texture_unlocked(t, c, w, h, d, f, STATIC, 1, "K", std::source_location::current()));
        // Set after create_texture_unlocked, which lays the texture out like a 2D one, and before
        // the Initialize command is recorded, so that the GL object is created with the right
        // kind.
        t->kind = kind;
        auto* cmd = qri::reserve<qri::Command_Initialize>(c, qri::Command_Kind::INITIALIZE, std::source_location::current());
        cmd->resource = qri::Resource::of(t);
        c->mutex.unlock();
        return t;
    }

    // Uploads bytes into a whole level; true once the upload is done.
    bool upload(qri::Texture* t, u64 level, const std::vector<u8>& bytes) {
        // The transfer's memory mirrors the layout of the whole texture, so a level's bytes go to
        // that level's offset rather than to the start.
        qri::Transfer_Memory m = qri::create_texture_transfer(t);
        if (!m.transfer) return false;
        std::memcpy(m.bytes.data() + t->levels[level].offset, bytes.data(), bytes.size());
        // Just this level is recorded, so the bytes of other levels in the transfer, which are
        // never filled in here, do not reach the texture.
        qri::Promise p = record_transfer(ctx.get(), qri::Command_Kind::UPLOAD, m.transfer, qri::Resource::of(t),
                                         whole_level(level));
        return wait(p);
    }

    // A synchronous read-back of a sub-region; the texels in the level's layout order.
    std::vector<u8> read_region(qri::Texture* t, u64 level, u32 x, u32 y, u32 w, u32 h, u32 z = 0,
                                qri::TextureCM_Face face = qri::TextureCM_Face::RIGHT) {
        qri::Transfer_Memory m = qri::create_texture_transfer(t);
        // A marker pattern: texels that the read-back failed to write show up as 0xEE instead of
        // as leftovers that might happen to match.
        std::fill(m.bytes.begin(), m.bytes.end(), u8(0xEE));
        qri::Promise p = record_transfer(ctx.get(), qri::Command_Kind::DOWNLOAD, m.transfer, qri::Resource::of(t),
                                         subregion(level, x, y, z, w, h, 1, face));
        std::vector<u8> out;
        // A failed read gives an empty vector, which then fails the caller's comparison with the
        // expected texels.
        if (!wait(p)) return out;
        const qri::Texture_Level& l = t->levels[level];
        const u32 tb = texel_bytes(t->format);
        // The six faces of a cube level lie one after another in equal parts. For 32 x 32
        // RGBA_UNORM8 the level has 24576 bytes, a face 4096, so face 3 begins at 12288.
        const u64 face_offset = t->kind == qri::Texture_Kind::TEXTURE_CM ? static_cast<u64>(face) * (l.size / 6) : 0;
        for (u32 row = 0; row < h; row++) {
            // Rows and slices are packed without padding and use the level's extent, not the
            // region's. In a 2D level 32 texels wide with 4-byte texels, x = 3 and y = 2 give (2 *
            // 32 + 3) * 4 = 268 bytes past the level's offset.
            const u64 at = l.offset + face_offset + (static_cast<u64>(z) * l.extent[1] * l.extent[0] +
                                                     static_cast<u64>(y + row) * l.extent[0] + x) * tb;
            out.insert(out.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       m.bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<u64>(w) * tb));
        }
        return out;
    }

    // Reads slice 0 of the default face, so it covers a complete level for 2D textures but not for
    // cube maps or volumes.
    std::vector<u8> read_level(qri::Texture* t, u64 level = 0) {
        const qri::Texture_Level& l = t->levels[level];
        return read_region(t, level, 0, 0, l.extent[0], l.extent[1]);
    }
};

// The texels of a rectangle of a row-major image.
std::vector<u8> crop(const std::vector<u8>& image, u32 width, u32 tb, u32 x, u32 y, u32 w, u32 h) {
    // Gives the rows packed one after another, in the same form as read_region returns them, so
    // the two compare directly. The width is that of the source image in texels, and the rectangle
    // must lie inside it, as nothing is checked here.
    std::vector<u8> out;
    for (u32 row = 0; row < h; row++) {
        auto from = image.begin() + static_cast<std::ptrdiff_t>((static_cast<usize>(y + row) * width + x) * tb);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(w * tb));
    }
    return out;
}

// The reverse of crop: part holds w texels per row with no gaps and is spread over rows of width
// texels. With 4-byte texels and a width of 32, a part placed at (20, 9) starts at byte (9 * 32 +
// 20) * 4 = 1232.
void paste(std::vector<u8>& image, u32 width, u32 tb, u32 x, u32 y, u32 w, u32 h, const std::vector<u8>& part) {
    for (u32 row = 0; row < h; row++)
        std::memcpy(image.data() + (static_cast<usize>(y + row) * width + x) * tb, part.data() + static_cast<usize>(row) * w * tb,
                    static_cast<usize>(w) * tb);
}

// ---- Textures: every format ------------------------------------------------------------------------------

TEST_F(Gl_Submit, EveryFormatRoundTripsThroughWholeLevelTransfers) {
    ASSERT_TRUE(start());
    constexpr u32 W = 32, H = 16;
    struct Item {
        Texture_Format format;
        qri::Texture* texture;
        std::vector<u8> data;
        qri::Transfer_Memory down;
        qri::Promise promise;
    };
    std::vector<Item> items;
    for (Texture_Format f : all_formats) {
        // The seed differs per format, so a read-back that ended up in the wrong transfer would
        // not match. The transfer and the promise stay empty until the downloads are recorded
        // below.
        Item item{f, texture(W, H, f), texel_data(f, W * H, static_cast<u32>(f) + 1), {}, nullptr};
        ASSERT_TRUE(upload(item.texture, 0, item.data)) << qri::gl_format_info[static_cast<u16>(f)].image_qualifier;
        items.push_back(std::move(item));
    }
    // Every read-back goes out in one frame and comes back through frame begin 120 frames later.
    for (Item& item : items) {
        // The uploads have finished by now, so the next frame carries the 23 downloads and nothing
        // from the uploads. The transfers must stay untouched until their promises complete.
        item.down = qri::create_texture_transfer(item.texture);
        item.promise = record_transfer(ctx.get(), qri::Command_Kind::DOWNLOAD, item.down.transfer,
                                       qri::Resource::of(item.texture), whole_level(0));
    }
    qri::execute(ctx.get());
    // The frame has only started the copies into pixel-pack buffers; the bytes are handed over
    // later, so each download must still be on the pending list.
    EXPECT_EQ(gl()->pending_downloads.size(), items.size());
    for (int frame = 0; frame < 120; frame++) qri::execute(ctx.get());
    // Reads the promise's state directly instead of polling it. After the frame that issued the
    // downloads and 120 more, they must still be pending; the next execute is the one that
    // completes them.
    for (Item& item : items) EXPECT_EQ(item.promise->load(), qri::PENDING) << "completed before its 121st frame begin";
    qri::execute(ctx.get());
    for (Item& item : items) {
        SCOPED_TRACE(static_cast<int>(item.format));
        ASSERT_EQ(qri::promise_poll(item.promise), qri::Promise_Result::READY);
        // Compares as many bytes as were uploaded and needs no equal sizes. No frame may run
        // between the poll above and this line, because the next one reclaims the transfer.
        EXPECT_TRUE(std::equal(item.data.begin(), item.data.end(), item.down.bytes.begin()));
    }
    EXPECT_TRUE(gl()->pending_downloads.empty());
}

TEST_F(Gl_Submit, EveryFormatRoundTripsThroughSubregionsCopiesAndClears) {
    ASSERT_TRUE(start());
    constexpr u32 W = 32, H = 16;
    for (Texture_Format f : all_formats) {
        SCOPED_TRACE(static_cast<int>(f));
        const u32 tb = texel_bytes(f);
        // The first texture has a second level, which is used at the end of the loop to show that
        // writes to one level leave the other alone.
        qri::Texture* a = texture(W, H, f, 2);
        qri::Texture* b = texture(W, H, f);
        std::vector<u8> image = texel_data(f, W * H, 7 + static_cast<u32>(f));
        ASSERT_TRUE(upload(a, 0, image));

        // A sub-region read lands at the texels' own places in the level's layout.
        EXPECT_EQ(read_region(a, 0, 3, 2, 5, 4), crop(image, W, tb, 3, 2, 5, 4));

        // A sub-region written from the level's layout replaces exactly those texels.
        const std::vector<u8> patch = texel_data(f, 6 * 3, 99);
        {
            qri::Transfer_Memory m = qri::create_texture_transfer(a);
            // Filled for the full level, with zeros around the patch. If the upload took more than
            // the 6 x 3 texels asked for, those zeros would overwrite the image and the comparison
            // below would catch it.
            std::vector<u8> staged(W * H * tb, 0);
            paste(staged, W, tb, 20, 9, 6, 3, patch);
            // Copied to the start of the transfer, without the level offset that upload adds,
            // since level 0 comes first in the layout.
            std::memcpy(m.bytes.data(), staged.data(), staged.size());
            ASSERT_TRUE(wait(record_transfer(ctx.get(), qri::Command_Kind::UPLOAD, m.transfer, qri::Resource::of(a),
                                             subregion(0, 20, 9, 0, 6, 3, 1))));
        }
        paste(image, W, tb, 20, 9, 6, 3, patch);
        EXPECT_EQ(read_level(a), image);

        // A copy between textures.
        {
            // Nothing runs the copy here. It goes out with the frames that read_region runs below,
            // and commands take effect in the order of recording, so the read-back sees its
            // result.
            auto* blit = record<qri::Command_Blit>(ctx.get(), qri::Command_Kind::BLIT);
            blit->src = qri::Resource::of(a);
            blit->dst = qri::Resource::of(b);
            blit->src_region = subregion(0, 16, 8, 0, 16, 8, 1);
            // The destination gives just a place. Its size is left at zero and the source region
            // decides the extent: 16 x 8 texels land at (2, 4) and reach to (18, 12), inside the
            // 32 x 16 level.
            blit->dst_region = subregion(0, 2, 4, 0, 0, 0, 0);
        }
        EXPECT_EQ(read_region(b, 0, 2, 4, 16, 8), crop(image, W, tb, 16, 8, 16, 8));

        // Clears of a whole level and of a sub-region with a value in the format's own layout.
        const Clear_Case c = clear_case(f);
        // Also wipes the texels copied just before, so the expected level is one value repeated W
        // * H times.
        qri::clear_texture(b, 0, c.value);
        std::vector<u8> cleared;
        for (u32 i = 0; i < W * H; i++) cleared.insert(cleared.end(), c.texel.begin(), c.texel.end());
        EXPECT_EQ(read_level(b), cleared);
        {
            auto* clear = record<qri::Command_Clear>(ctx.get(), qri::Command_Kind::CLEAR);
            clear->resource = qri::Resource::of(a);
            clear->region = subregion(0, 1, 1, 0, 2, 2, 1);
            clear->data.value = c.value;
            clear->data.tag = qri::Clear_Data_Tag::VALUE;
        }
        std::vector<u8> square;
        for (u32 i = 0; i < 4; i++) square.insert(square.end(), c.texel.begin(), c.texel.end());
        // The four cleared texels are pasted as a packed 2 x 2 block at (1, 1). Comparing the full
        // level then shows that neither their neighbours nor the earlier patch changed.
        paste(image, W, tb, 1, 1, 2, 2, square);
        EXPECT_EQ(read_level(a), image);

        // The second level is a level of its own.
        std::vector<u8> small = texel_data(f, (W / 2) * (H / 2), 5);
        ASSERT_TRUE(upload(a, 1, small));
        EXPECT_EQ(read_level(a, 1), small);
        EXPECT_EQ(read_level(a, 0), image);

        qri::destroy_texture(a);
        qri::destroy_texture(b);
        // Runs the queued destruction now, so that the textures of one format are gone before
        // those of the next are created.
        qri::execute(ctx.get());
    }
    EXPECT_FALSE(gl()->device_lost.load());
}

TEST_F(Gl_Submit, AClearValueOfAnotherLayoutIsConverted) {
    ASSERT_TRUE(start());
    qri::Texture* t = texture(32, 32, F::RGBA_F16);
    qri::Clear_Value v{};
    // The tag names the layout of the value's own bytes, not that of the texture, so here four
    // 32-bit floats have to be turned into four halves.
    v.tag = qri::Clear_Value_Tag::f32x4;
    const f32 rgba[4] = {1.0f, -2.0f, 0.5f, 0.0f};
    std::memcpy(v.bytes, rgba, sizeof rgba);
    qri::clear_texture(t, 0, v);
    const std::vector<u8> texels = read_region(t, 0, 7, 7, 1, 1);
    u16 halves[4];
    ASSERT_EQ(texels.size(), sizeof halves);
    std::memcpy(halves, texels.data(), sizeof halves);
    // The inputs are exact as halves, so rounding plays no part: 0.5 has the biased exponent 14,
    // and 14 << 10 is 0x3800.
    EXPECT_EQ(std::vector<u16>(halves, halves + 4), (std::vector<u16>{0x3C00, 0xC000, 0x3800, 0x0000}));
}

TEST_F(Gl_Submit, CubeMapsAnd3DTexturesTransferTheirFacesAndSlices) {
    ASSERT_TRUE(start());
    // A cube level's bytes are six faces in face order; a whole-level upload fills each from its sixth.
    qri::Texture* cube = texture_of_kind(qri::Texture_Kind::TEXTURE_CM, 32, 32, 6, F::RGBA_UNORM8);
    std::vector<u8> faces = texel_data(F::RGBA_UNORM8, 32 * 32 * 6, 3);
    ASSERT_TRUE(upload(cube, 0, faces));
    // 32 x 32 texels of 4 bytes make 4096 bytes per face, the same step that read_region gets by
    // dividing the level's size by six.
    const u32 face_bytes = 32 * 32 * 4;
    for (int face = 0; face < 6; face++) {
        SCOPED_TRACE(face);
        std::vector<u8> own(faces.begin() + face * face_bytes, faces.begin() + (face + 1) * face_bytes);
        // The same rectangle is read from each face in turn, so faces that were swapped or all
        // filled from the first would differ from their own slice of random data.
        EXPECT_EQ(read_region(cube, 0, 4, 5, 3, 2, 0, static_cast<qri::TextureCM_Face>(face)),
                  crop(own, 32, 4, 4, 5, 3, 2));
    }
    // A face cleared alone changes nothing else.
    {
        auto* clear = record<qri::Command_Clear>(ctx.get(), qri::Command_Kind::CLEAR);
        clear->resource = qri::Resource::of(cube);
        clear->region = subregion(0, 0, 0, 0, 32, 32, 1, qri::TextureCM_Face::BOTTOM);
        clear->data.value = clear_case(F::RGBA_UNORM8).value;
        clear->data.tag = qri::Clear_Data_Tag::VALUE;
    }
    EXPECT_EQ(read_region(cube, 0, 0, 0, 1, 1, 0, qri::TextureCM_Face::BOTTOM), clear_case(F::RGBA_UNORM8).texel);
    // TOP is the third face in the order, so its first texel is found at byte 2 * 4096 = 8192 of
    // the uploaded data.
    EXPECT_EQ(read_region(cube, 0, 0, 0, 1, 1, 0, qri::TextureCM_Face::TOP),
              std::vector<u8>(faces.begin() + 2 * face_bytes, faces.begin() + 2 * face_bytes + 4));

    // A 3D sub-region: whole rows and whole images of the level between its texels.
    qri::Texture* volume = texture_of_kind(qri::Texture_Kind::TEXTURE_3D, 32, 32, 4, F::R_F32);
    std::vector<u8> slices = texel_data(F::R_F32, 32 * 32 * 4, 4);
    ASSERT_TRUE(upload(volume, 0, slices));
    std::vector<u8> slice2(slices.begin() + 2 * 32 * 32 * 4, slices.begin() + 3 * 32 * 32 * 4);
    // With z = 2 the first texel is at (2 * 1024 + 3 * 32 + 6) * 4 = 8600 in the level. Slice 2
    // starts at 8192, and crop looks 408 bytes into it, which is the same place.
    EXPECT_EQ(read_region(volume, 0, 6, 3, 4, 5, 2), crop(slice2, 32, 4, 6, 3, 4, 5));
    // And a 1D texture.
    qri::Texture* line = texture_of_kind(qri::Texture_Kind::TEXTURE_1D, 64, 1, 1, F::RG_U16);
    std::vector<u8> row = texel_data(F::RG_U16, 64, 6);
    ASSERT_TRUE(upload(line, 0, row));
    // A 1D texture is a single row to the helpers, so y stays 0 and the height 1.
    EXPECT_EQ(read_region(line, 0, 10, 0, 20, 1), crop(row, 64, 4, 10, 0, 20, 1));
    EXPECT_FALSE(gl()->device_lost.load());
}

TEST_F(Gl_Submit, ATransferTooSmallForItsRegionFailsWithoutTouchingMemory) {
    ASSERT_TRUE(start());
    qri::Texture* t = texture(32, 32, F::RGBA_F32);
    qri::Texture* small = texture(4, 4, F::RGBA_F32);
    qri::Transfer_Memory m = qri::create_texture_transfer(small);  // 256 bytes for a 16 KiB level
    EXPECT_FALSE(wait(record_transfer(ctx.get(), qri::Command_Kind::UPLOAD, m.transfer, qri::Resource::of(t),
                                      whole_level(0))));
    // Here the region starts at row 16, at byte 16 * 32 * 16 = 8192, far beyond the 256 bytes of
    // the transfer, so even its first row has no room.
    qri::Transfer_Memory n = qri::create_texture_transfer(small);
    EXPECT_FALSE(wait(record_transfer(ctx.get(), qri::Command_Kind::DOWNLOAD, n.transfer, qri::Resource::of(t),
                                      subregion(0, 0, 16, 0, 32, 16, 1))));
    // A region outside the level is refused as well, instead of being handed to GL.
    qri::Transfer_Memory o = qri::create_texture_transfer(t);
    // This transfer is large enough, so the refusal can come from the bounds alone: x = 30 plus 4
    // texels ends at 34 in a level 32 wide.
    EXPECT_FALSE(wait(record_transfer(ctx.get(), qri::Command_Kind::DOWNLOAD, o.transfer, qri::Resource::of(t),
                                      subregion(0, 30, 0, 0, 4, 4, 1))));
    EXPECT_FALSE(gl()->device_lost.load());
}

// ---- Heaps -------------------------------------------------------------------------------------------------

TEST_F(Gl_Submit, ATextureTheDriverHasNoMemoryForFailsAloneAndTheFramesGoOn) {
    ASSERT_TRUE(start());
    // Mesa's renderer on the CPU refuses a texture of more than 2 GiB at once, before allocating anything.
    if (!ctx->device.system_memory) GTEST_SKIP() << "a GPU might make the 4 GiB texture";
    // 16384 * 16384 texels of 16 bytes make 4 GiB, which is above the renderer's limit of 2 GiB.
    qri::Texture* refused = texture(16384, 16384, F::RGBA_F32);
    qri::Clear_Value ones{};
    for (f32& c : ones.f32s) c = 1;
    ones.tag = qri::Clear_Value_Tag::f32x4;
    // Recorded before a frame has tried to create the storage, so the clear later meets a texture
    // without a GL object, and the frame has to get past it.
    qri::clear_texture(refused, 0, ones);
    // Created after the refused texture and in the same frame, to show that the commands behind
    // the failure are still carried out.
    qri::Texture* kept = texture(8, 8, F::R_F32);
    qri::execute(ctx.get());
    EXPECT_TRUE(refused->storage_failed);
    EXPECT_EQ(refused->handle, 0u);
    EXPECT_FALSE(kept->storage_failed);
    EXPECT_FALSE(gl()->device_lost.load());
    // The device goes on: later textures are made and hold what they are given, and frames are presented.
    const std::vector<u8> data = texel_data(F::R_F32, 64, 7);
    ASSERT_TRUE(upload(kept, 0, data));
    EXPECT_EQ(read_level(kept), data);
    qri::Texture* later = texture(16, 16, F::RGBA_F16);
    qri::execute(ctx.get());
    EXPECT_FALSE(later->storage_failed);
    EXPECT_NE(later->handle, 0u);
    EXPECT_FALSE(gl()->device_lost.load());
}

TEST_F(Gl_Submit, HeapRangesUploadDownloadCopyAndClear) {
    ASSERT_TRUE(start());
    qri::Context* c = ctx.get();
    qri::Buffer* a = qri::create_buffer(c, 0, 1024);
    qri::Buffer* b = qri::create_buffer(c, 0, 1024);
    ASSERT_TRUE(a && b);
    // The copy below names one heap as both source and destination, which is right only if the two
    // buffers were placed in the same heap.
    ASSERT_EQ(a->heap, b->heap);
    qri::Resource heap = qri::Resource::of(a->heap);

    std::vector<u8> data = texel_data(F::R_U8, 1024, 11);
    qri::Transfer_Memory up = qri::create_buffer_transfer(a);
    std::memcpy(up.bytes.data(), data.data(), data.size());
    ASSERT_TRUE(wait(record_transfer(c, qri::Command_Kind::UPLOAD, up.transfer, heap,
                                     qri::Resource_Region::of(qri::Heap_Subregion{a->offset, 0, 1024}))));
    // Copy 512 bytes from the middle of a to the start of b, then clear 64 bytes of b with a word.
    auto* blit = record<qri::Command_Blit>(c, qri::Command_Kind::BLIT);
    blit->src = heap;
    blit->dst = heap;
    // The second field is added to the buffer's offset in the heap, so this is bytes 256 to 768 of
    // buffer a, and the destination below is bytes 0 to 512 of b.
    blit->src_region = qri::Resource_Region::of(qri::Heap_Subregion{a->offset, 256, 512});
    blit->dst_region = qri::Resource_Region::of(qri::Heap_Subregion{b->offset, 0, 512});
    auto* clear = record<qri::Command_Clear>(c, qri::Command_Kind::CLEAR);
    clear->resource = heap;
    // Bytes 128 to 192 of b: 64 bytes, or sixteen repeats of the 4-byte word. The clear is
    // recorded after the copy and therefore overwrites part of it.
    clear->region = qri::Resource_Region::of(qri::Heap_Subregion{b->offset, 128, 64});
    clear->data.value.tag = qri::Clear_Value_Tag::u32;
    clear->data.value.u32s[0] = 0xA1B2C3D4u;
    clear->data.tag = qri::Clear_Data_Tag::VALUE;

    qri::Transfer_Memory down = qri::create_buffer_transfer(b);
    std::fill(down.bytes.begin(), down.bytes.end(), u8(0xEE));
    // Reads bytes 64 to 576 of b. Bytes from 512 on were never written by the test, so the
    // comparison below stops at 512.
    ASSERT_TRUE(wait(record_transfer(c, qri::Command_Kind::DOWNLOAD, down.transfer, heap,
                                     qri::Resource_Region::of(qri::Heap_Subregion{b->offset, 64, 512}))));
    // Rebuilds the first 512 bytes of b on the CPU: the copied middle of a, with the sixteen clear
    // words laid over bytes 128 to 192.
    std::vector<u8> want(data.begin() + 256, data.begin() + 768);
    for (int i = 0; i < 16; i++) std::memcpy(want.data() + 128 + i * 4, &clear->data.value.u32s[0], 4);
    // The bytes land at their own place in the transfer; the rest is left alone.
    EXPECT_EQ(std::vector<u8>(down.bytes.begin() + 64, down.bytes.begin() + 512),
              std::vector<u8>(want.begin() + 64, want.end()));
    // Byte 0 lies before the downloaded range of 64 to 576 and byte 600 after it, so both must
    // still hold the marker.
    EXPECT_EQ(down.bytes[0], 0xEE);
    EXPECT_EQ(down.bytes[600], 0xEE);
    qri::destroy_buffer(a);
    qri::destroy_buffer(b);
}

// ---- Targets -----------------------------------------------------------------------------------------------

TEST_F(Gl_Submit, TargetClearsReachTheListedAttachmentsDepthAndStencil) {
    ASSERT_TRUE(start());
    qri::Texture* c0 = texture(32, 32, F::RGBA_UNORM8, 1, qri::Texture_Usage::ATTACHMENT);
    qri::Texture* c1 = texture(32, 32, F::RGBA_UNORM8, 1, qri::Texture_Usage::ATTACHMENT);
    qri::Texture* ds = texture(32, 32, F::D24_S8, 1, qri::Texture_Usage::ATTACHMENT);
    const std::vector<u8> before0 = texel_data(F::RGBA_UNORM8, 32 * 32, 1);
    ASSERT_TRUE(upload(c0, 0, before0));
    // Fills depth and stencil with a pattern other than zero, so that the zeros read back later
    // can have come from nothing but the clear.
    ASSERT_TRUE(upload(ds, 0, std::vector<u8>(32 * 32 * 4, 0x77)));
    // The position in the list decides the slot: the first two become colour attachments 0 and 1,
    // and the D24_S8 texture serves for both depth and stencil.
    qri::Target_Attachment at[] = {{c0, 0, std::nullopt}, {c1, 0, std::nullopt}, {ds, 0, std::nullopt}};
    qri::Target* target = qri::create_target(ctx.get(), at, "T");
    ASSERT_NE(target, nullptr);

    // Colour 0 of the clear goes to the first listed draw buffer: attachment 1 here.
    const u32 buffers[] = {1};
    const qri::Color_RGBA colors[] = {{1.0f, 0.0f, 0.0f, 1.0f}};
    using K = qri::Target_Attachment_Kind;
    ASSERT_TRUE(qri::clear_target(target, buffers,
                                  qri::attachment_bit(K::COLOR0) | qri::attachment_bit(K::DEPTH) |
                                      qri::attachment_bit(K::STENCIL),
                                  colors));
    EXPECT_EQ(read_region(c1, 0, 31, 31, 1, 1), (std::vector<u8>{255, 0, 0, 255}));
    // Attachment 0 is not among the draw buffers, so it must keep its texels although the COLOR0
    // bit was given.
    EXPECT_EQ(read_level(c0), before0);
    EXPECT_EQ(read_region(ds, 0, 5, 5, 1, 1), (std::vector<u8>{0, 0, 0, 0}));  // depth 0, stencil 0
    EXPECT_FALSE(gl()->device_lost.load());
}

TEST_F(Gl_Submit, ABlitBetweenTargetsScalesWithNearestFilteringUnclippedByAScissor) {
    ASSERT_TRUE(start());
    qri::Texture* small = texture(32, 32, F::RGBA_UNORM8, 1, qri::Texture_Usage::ATTACHMENT);
    qri::Texture* large = texture(64, 64, F::RGBA_UNORM8, 1, qri::Texture_Usage::ATTACHMENT);
    const std::vector<u8> image = texel_data(F::RGBA_UNORM8, 32 * 32, 2);
    ASSERT_TRUE(upload(small, 0, image));
    qri::Target_Attachment a{small, 0, std::nullopt}, b{large, 0, std::nullopt};
    qri::Target* from = qri::create_target(ctx.get(), {&a, 1}, "From");
    qri::Target* to = qri::create_target(ctx.get(), {&b, 1}, "To");
    // Runs the creation of both targets before the scissor is applied by hand, so that just the
    // blit and the read-back are recorded after it.
    qri::execute(ctx.get());

    // A draw before left a small scissor rectangle in effect.
    qri::Draw_State scissored = gl()->render_state;
    scissored.scissor = qri::Scissor_State{0, 0, 2, 2, true};
    qri::apply_render_state(gl(), scissored, 0);

    auto* blit = record<qri::Command_Blit>(ctx.get(), qri::Command_Kind::BLIT);
    blit->src = qri::Resource::of(from);
    blit->dst = qri::Resource::of(to);
    // One region serves both sides: it selects colour buffer 0 of the source target and of the
    // destination.
    qri::Target_Region one;
    one.buffers[0] = 0;
    one.count = 1;
    blit->src_region = qri::Resource_Region::of(one);
    blit->dst_region = qri::Resource_Region::of(one);
    // The mask and the tag belong together: the tag of 1 goes with the target member of the blit's
    // data, which is filled in here.
    blit->data.target.attachments = qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0);
    blit->data.tag = 1;
    const std::vector<u8> out = read_level(large);
    // A failed read returns an empty vector, and crop does no bounds checks, so the test has to
    // stop here rather than read past the end.
    ASSERT_EQ(out.size(), 64u * 64u * 4u);
    for (u32 y = 0; y < 64; y += 7) {
        for (u32 x = 0; x < 64; x += 5) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Doubling the size turns one source texel into a 2 x 2 block, so halving the
            // coordinates finds it: pixel (35, 21) must equal texel (17, 10), with no blending.
            EXPECT_EQ(crop(out, 64, 4, x, y, 1, 1), crop(image, 32, 4, x / 2, y / 2, 1, 1));
        }
    }
}

// ---- Programs ------------------------------------------------------------------------------------------------

const qri::Uniform& uniform(const qri::Program* p, std::string_view name) {
    // The result refers to an element of the program's own list, so it stays valid only as long as
    // the program does.
    for (const qri::Uniform& u : p->uniforms)
        if (u.name == name) return u;
    // A mistyped name ends the test with an exception that GoogleTest reports, instead of writing
    // to some other uniform's register.
    throw std::runtime_error("no uniform " + std::string(name));
}

// Writes a uniform's value into its register and marks the register changed, as callers do.
void set_uniform(qri::Program* p, std::string_view name, const void* value, usize bytes) {
    const qri::Uniform& u = uniform(p, name);
    // The offset is counted in bits and turned into bytes by way of 32-bit words: an offset of 64
    // bits is word 2, or byte 8.
    std::memcpy(p->registers[static_cast<usize>(u.register_)].data + 4 * (u.offset / 32), value, bytes);
    // The changed marks are packed 64 to a word: register 70 is bit 6 of word 1. Writing the data
    // alone would leave the backend without a sign that the register has changed.
    p->dirty_registers[u.register_ / 64] |= u64(1) << (u.register_ % 64);
}

TEST_F(Gl_Submit, ADispatchReadsATextureAndUniformsAndWritesAnImageAndAStorageBuffer) {
    ASSERT_TRUE(start());
    qri::Program* p = build(program_of("#pragma QVX name fill\n"
                                       "#pragma QVX configuration general FOR_MAIN\n"
                                       "#pragma QVX uniform sampler2D(rgba_f32) u_in\n"
                                       "#pragma QVX uniform image2D(rgba_f32:w) u_out\n"
                                       "#pragma QVX uniform vec4 u_scale\n"
                                       "#pragma QVX uniform uint u_add\n"
                                       "#pragma QVX buffer uint[] b_out\n"
                                       "#pragma QVX shader compute\n"
                                       "#pragma QVX local_size 8 8 1\n"
                                       "void main() {\n"
                                       "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                                       "    vec4 t = texelFetch(u_in, p, 0);\n"
                                       "    imageStore(u_out, p, t * u_scale + vec4(float(u_add)));\n"
                                       "    if (p.x == 3 && p.y == 5) b_out(1) = u_add * 2u + floatBitsToUint(t.x) * 0u;\n"
                                       "    if (p == ivec2(0)) b_out(0) = 7u;\n"
                                       "}\n"));
    ASSERT_NE(p, nullptr);
    qri::Texture* in = texture(32, 32, F::RGBA_F32);
    qri::Texture* out = texture(32, 32, F::RGBA_F32);
    std::vector<f32> pixels(32 * 32 * 4);
    // Multiples of 0.25 up to 24 stay exact in 32-bit floats when scaled by 2, -1, 0.5 or 1 and
    // raised by 3, so the results can be compared for equality without a tolerance.
    for (usize i = 0; i < pixels.size(); i++) pixels[i] = static_cast<f32>(i % 97) * 0.25f;
    std::vector<u8> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    ASSERT_TRUE(upload(in, 0, bytes));
    // Room for four words, of which the shader writes the first two, each from a single
    // invocation.
    qri::Buffer* storage = qri::create_buffer(ctx.get(), 0, 16);

    const f32 scale[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    const u32 add = 3;
    set_uniform(p, "u_scale", scale, sizeof scale);
    set_uniform(p, "u_add", &add, sizeof add);
    qri::Buffer_Descriptor b{};
    b.buffer = storage;
    b.access.access = qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE;
    b.length = 16;
    qri::Image_Descriptor i{};
    i.texture = out;
    i.access.access = qri::VALUE_ACCESS_WRITE;
    qri::Texture_Descriptor t{};
    t.texture = in;
    // Four by four groups of the shader's 8 x 8 invocations make 32 x 32, one for each texel of
    // the output image.
    ASSERT_TRUE(qri::dispatch(p, {&b, 1}, {&i, 1}, {&t, 1}, {4, 4, 1}));

    std::vector<u8> result = read_level(out);
    ASSERT_EQ(result.size(), bytes.size());
    std::vector<f32> got(pixels.size());
    std::memcpy(got.data(), result.data(), result.size());
    // The index modulo 4 picks the channel's scale. For k = 5, a green channel, the input is 1.25
    // and the result 1.25 * -1 + 3 = 1.75.
    for (usize k = 0; k < pixels.size(); k++) ASSERT_EQ(got[k], pixels[k] * scale[k % 4] + 3.0f) << k;

    qri::Transfer_Memory m = qri::create_buffer_transfer(storage);
    ASSERT_TRUE(wait(record_transfer(ctx.get(), qri::Command_Kind::DOWNLOAD, m.transfer, qri::Resource::of(storage->heap),
                                     qri::Resource_Region::of(qri::Heap_Subregion{storage->offset, 0, 8}))));
    u32 words[2];
    std::memcpy(words, m.bytes.data(), sizeof words);
    EXPECT_EQ(words[0], 7u);
    // Written by the invocation at (3, 5) as twice u_add, so 2 * 3 = 6. The term times 0u in the
    // shader adds nothing to it.
    EXPECT_EQ(words[1], 6u);
    qri::destroy_buffer(storage);
}

TEST_F(Gl_Submit, AnIndexedDrawSamplesATextureWithUniformsAndAStorageBuffer) {
    ASSERT_TRUE(start());
    qri::Program* p = build(program_of("#pragma QVX name paint\n"
                                       "#pragma QVX configuration general FOR_MAIN\n"
                                       "#pragma QVX uniform sampler2D(rgba_unorm8) u_tex\n"
                                       "#pragma QVX uniform vec4 u_tint\n"
                                       "#pragma QVX buffer float[] b_gain\n"
                                       "#pragma QVX shader vertex\n"
                                       "#pragma QVX input vec2 a_position\n"
                                       "#pragma QVX input vec2 a_uv\n"
                                       "#pragma QVX output vec2 vs_uv\n"
                                       "void main() { vs_uv = a_uv; gl_Position = vec4(a_position, 0.0, 1.0); }\n"
                                       "#pragma QVX shader fragment\n"
                                       "#pragma QVX input vec2 vs_uv\n"
                                       "#pragma QVX output vec4 fs_color\n"
                                       "void main() { fs_color = texture(u_tex, vs_uv) * u_tint * b_gain(1); }\n"));
    ASSERT_NE(p, nullptr);
    qri::Context* c = ctx.get();
    // A 2 x 2 texture: one colour per quadrant of the target.
    qri::Texture* tex = texture(2, 2, F::RGBA_UNORM8);
    // Two rows of two texels: red and green in the row at v = 0, blue and white in the row at v =
    // 1.
    const std::vector<u8> quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(upload(tex, 0, quad));
    qri::Texture* colour = texture(32, 32, F::RGBA_UNORM8, 1, qri::Texture_Usage::ATTACHMENT);
    qri::Target_Attachment a{colour, 0, std::nullopt};
    qri::Target* target = qri::create_target(c, {&a, 1}, "Paint");

    // Vertices (position, uv) of a quad, its six 16-bit indices after two unused ones, and the gain.
    const f32 vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    // The draw below starts at index 2, so the two nines are skipped; vertex 9 does not exist, as
    // there are four. What remains is the triangles 0, 1, 2 and 0, 2, 3.
    const u16 indices[] = {9, 9, 0, 1, 2, 0, 2, 3};
    // The shader multiplies by element 1. Reading element 0 by mistake would give a black image,
    // not one that is slightly off.
    const f32 gain[] = {0.0f, 0.5f};
    // Uploads to the buffer's place in its heap and waits for the end of the transfer, so the
    // geometry and the gain are in place before the draw is recorded.
    auto put = [&](qri::Buffer* buffer, const void* data, usize n) {
        qri::Transfer_Memory m = qri::create_buffer_transfer(buffer);
        std::memcpy(m.bytes.data(), data, n);
        EXPECT_TRUE(wait(record_transfer(c, qri::Command_Kind::UPLOAD, m.transfer, qri::Resource::of(buffer->heap),
                                         qri::Resource_Region::of(qri::Heap_Subregion{buffer->offset, 0, n}))));
    };
    qri::Buffer* vb = qri::create_buffer(c, qri::HEAP_GEOMETRY, sizeof vertices);
    qri::Buffer* ib = qri::create_buffer(c, qri::HEAP_GEOMETRY, sizeof indices);
    qri::Buffer* sb = qri::create_buffer(c, 0, sizeof gain);
    put(vb, vertices, sizeof vertices);
    put(ib, indices, sizeof indices);
    put(sb, gain, sizeof gain);

    const f32 tint[4] = {1.0f, 1.0f, 0.5f, 1.0f};
    set_uniform(p, "u_tint", tint, sizeof tint);
    qri::Draw_State state = qri::default_draw_state;
    // The viewport has to match the 32 x 32 target, since the quad spans the full clip space and
    // the pixel checks below rely on where its quadrants fall.
    state.viewports[0] = qri::Viewport{0, 0, 32, 32};
    qri::Vertex_Input input{};
    input.per_vertex.buffer = vb;
    // A vertex is four floats: the position at byte 0, the texture coordinates at byte 8, and 16
    // bytes from one vertex to the next.
    input.per_vertex.attributes[0] = {qri::Vertex_Attribute_Kind::VEC2, {}, 0};
    input.per_vertex.attributes[1] = {qri::Vertex_Attribute_Kind::VEC2, {}, 8};
    input.per_vertex.attribute_count = 2;
    input.per_vertex.stride = 16;
    input.index_buffer = ib;
    input.index_kind = qri::Index_Kind::U16;
    qri::Buffer_Descriptor gains{};
    gains.buffer = sb;
    gains.access.access = qri::VALUE_ACCESS_READ;
    gains.length = sizeof gain;
    qri::Texture_Descriptor sampled{};
    sampled.texture = tex;
    const u32 draw_buffers[] = {0};
    // Six indices are drawn, starting from the third. The single entry in the draw buffer list
    // sends fs_color to colour attachment 0.
    ASSERT_TRUE(qri::draw(target, p, draw_buffers, 6, 2, state, input, {&gains, 1}, {&sampled, 1}));

    // The four points sit well inside their quadrants, which meet at 16. A full channel becomes
    // 255 * 0.5 = 127.5 and is stored as 128; blue is halved twice to 63.75 and stored as 64.
    auto pixel = [&](u32 x, u32 y) { return read_region(colour, 0, x, y, 1, 1); };
    // Red, green, blue and white, times the tint (blue halved) and the gain of 0.5.
    EXPECT_EQ(pixel(4, 4), (std::vector<u8>{128, 0, 0, 128}));
    EXPECT_EQ(pixel(27, 4), (std::vector<u8>{0, 128, 0, 128}));
    EXPECT_EQ(pixel(4, 27), (std::vector<u8>{0, 0, 64, 128}));
    EXPECT_EQ(pixel(27, 27), (std::vector<u8>{128, 128, 64, 128}));
    for (qri::Buffer* buffer : {vb, ib, sb}) qri::destroy_buffer(buffer);
    EXPECT_FALSE(gl()->device_lost.load());
}

// ---- Frame streams ---------------------------------------------------------------------------------------

struct Frames_Seen {
    std::vector<std::vector<u8>> frames;
    // The recorder's callback. It copies the bytes, so the later comparison does not depend on the
    // memory it was lent; user is the Frames_Seen given to create_recorder.
    static void record(void* user, void* memory, u64 size) {
        auto* self = static_cast<Frames_Seen*>(user);
        const u8* bytes = static_cast<const u8*>(memory);
        self->frames.emplace_back(bytes, bytes + size);
    }
};

TEST_F(Gl_Submit, ARecorderHandsEachFrameOverAfterItsRingFilledAndDrainsAtDestruction) {
    ASSERT_TRUE(start());
    // The frame counts expected below hold for a ring of three buffers, so another size should
    // stop the test here.
    ASSERT_EQ(gl()->recorder_pbo_count, 3);
    qri::Texture* t = texture(32, 32, F::R_U8);
    Frames_Seen seen;
    qri::Recorder* recorder = qri::create_recorder(ctx.get(), qri::Resource::of(t), Frames_Seen::record, &seen);
    ASSERT_NE(recorder, nullptr);
    std::vector<std::vector<u8>> images;
    for (u32 frame = 0; frame < 5; frame++) {
        // One solid value per frame, 10 to 14, so a frame that was lost, repeated or out of order
        // is visible in the final comparison.
        images.push_back(std::vector<u8>(32 * 32, static_cast<u8>(10 + frame)));
        ASSERT_TRUE(upload(t, 0, images.back()));
        // The upload above may run several frames of its own, but only a Record command moves the
        // ring on. Hence the counts after the five rounds are 0, 0, 1, 2 and 3.
        record<qri::Command_Record>(ctx.get(), qri::Command_Kind::RECORD)->recorder = recorder;
        qri::execute(ctx.get());
        // The first frame comes out during the third Record command.
        EXPECT_EQ(seen.frames.size(), frame < 2 ? 0u : frame - 1) << frame;
    }
    // Two frames are still in the ring at this point. The frame that carries out the destruction
    // must hand them over, which brings the total from 3 to 5, and seen has to be alive until
    // then.
    qri::destroy_recorder(recorder);
    qri::execute(ctx.get());
    ASSERT_EQ(seen.frames.size(), 5u);
    EXPECT_EQ(seen.frames, images);
}

struct Frames_Made {
    int written = 0;
    std::vector<bool> filled_once;
    static bool write(void* user, void* memory, u64 size, bool filled) {
        auto* self = static_cast<Frames_Made*>(user);
        // Fills the frame with the number of the call, starting from 100, so a texel read back
        // later tells which call produced it.
        std::memset(memory, 100 + self->written, size);
        self->written++;
        self->filled_once.push_back(filled);
        return true;
    }
};

TEST_F(Gl_Submit, AReplayerFeedsItsTextureOnceItsRingFilled) {
    ASSERT_TRUE(start());
    qri::Context* c = ctx.get();
    qri::Texture* t = texture(32, 32, F::R_U8);
    // A known value beforehand shows that the texture is left alone while the ring is still
    // filling.
    ASSERT_TRUE(upload(t, 0, std::vector<u8>(32 * 32, 1)));
    Frames_Made made;
    // Builds the replayer by hand in the way texture_of_kind builds a texture: slot, fields and
    // Initialize command under one hold of the lock, so that no frame meets it half filled.
    c->mutex.lock();
    void* slot = qri::pool_allocate(&c->replayer_pool);
    ASSERT_NE(slot, nullptr);
    std::memset(slot, 0, static_cast<usize>(c->replayer_pool.size));
    auto* replayer = new (slot) qri::Replayer{};
    // The bytes of one frame: 32 x 32 texels of one byte each.
    replayer->size = 32 * 32;
    replayer->ctx = c;
    replayer->resource = qri::Resource::of(t);
    replayer->callback = Frames_Made::write;
    replayer->user_data = &made;
    qri::reserve<qri::Command_Initialize>(c, qri::Command_Kind::INITIALIZE, std::source_location::current())->resource =
        qri::Resource::of(replayer);
    c->mutex.unlock();
    // The texture runs two frames behind the callback: it keeps the uploaded 1 for two rounds and
    // shows the first written frame, 100, in the third.
    const u8 expected[] = {1, 1, 100, 101, 102};
    for (int frame = 0; frame < 5; frame++) {
        // The command is recorded before the read-back of the same round, so each read sees what
        // this replay did to the texture.
        record<qri::Command_Replay>(c, qri::Command_Kind::REPLAY)->replayer = replayer;
        EXPECT_EQ(read_region(t, 0, 16, 16, 1, 1), std::vector<u8>{expected[frame]}) << frame;
    }
    // The callback is asked for a frame in every round, also while the ring fills. The last two
    // frames, 103 and 104, were written but had not reached the texture.
    EXPECT_EQ(made.written, 5);
    EXPECT_EQ(made.filled_once, (std::vector<bool>{false, false, false, false, true}));
    c->mutex.lock();
    qri::queue_destruction_unlocked(c, qri::Resource::of(replayer), std::source_location::current());
    c->mutex.unlock();
    // Queued destruction takes effect when a frame runs, so the pool can be expected to be empty
    // only after this call.
    qri::execute(c);
    EXPECT_EQ(qri::pool_count(&c->replayer_pool), 0);
}

// ---- Timestamps and the belt -------------------------------------------------------------------------------

TEST_F(Gl_Submit, TimestampsAroundADispatchBecomeTimerSamples) {
    ASSERT_TRUE(start());
    qri::Program* p = build(program_of("#pragma QVX name spin\n"
                                       "#pragma QVX configuration general FOR_MAIN\n"
                                       "#pragma QVX buffer uint[] b_out\n"
                                       "#pragma QVX shader compute\n"
                                       "#pragma QVX local_size 64 1 1\n"
                                       "void main() { b_out(gl_GlobalInvocationID.x) = gl_GlobalInvocationID.x; }\n"));
    ASSERT_NE(p, nullptr);
    qri::Timer* timer = qri::create_timer(ctx.get(), "Spin");
    // 64 groups of 64 invocations write one 4-byte word each, 16384 bytes in all.
    qri::Buffer* out = qri::create_buffer(ctx.get(), 0, 64 * 64 * 4);
    qri::Buffer_Descriptor b{};
    b.buffer = out;
    b.access.access = qri::VALUE_ACCESS_WRITE;
    b.length = 64 * 64 * 4;
    // Timestamps come back from the GPU some frames after they were issued, so eight rounds are
    // run and just four samples are asked for below.
    for (int frame = 0; frame < 8; frame++) {
        const bool begun = qri::profile_begin(ctx.get(), timer);
        ASSERT_TRUE(qri::dispatch(p, {&b, 1}, {}, {}, {64, 1, 1}));
        // Takes the result of profile_begin, so the end knows whether a measurement was in fact
        // begun.
        qri::profile_end(ctx.get(), timer, begun);
        qri::execute(ctx.get());
    }
    ASSERT_GE(timer->history.size(), 4u);
    // Zero is accepted, since a short dispatch can fall within one step of the GPU's clock.
    for (const qri::Timer_Sample& s : timer->history) EXPECT_GE(s.duration, 0.0);
    qri::destroy_timer(timer);
    qri::destroy_buffer(out);
    // The GL side of the timer is released by the frame that runs the destruction, so the check
    // for an empty list has to come after it.
    qri::execute(ctx.get());
    EXPECT_TRUE(gl()->gl_timers.empty());
}

TEST_F(Gl_Submit, BeltRangesAreFencedAndWaitedFor) {
    ASSERT_TRUE(start());
    qri::Context* c = ctx.get();
    // Without the wait flag, a belt command puts a fence behind its range. The two ranges, 0 to
    // 4096 and 8192 to 12288, do not touch and get a fence each.
    auto* lock = record<qri::Command_Belt>(c, qri::Command_Kind::BELT);
    lock->offset = 0;
    lock->length = 4096;
    auto* other = record<qri::Command_Belt>(c, qri::Command_Kind::BELT);
    other->offset = 8192;
    other->length = 4096;
    qri::execute(c);
    EXPECT_EQ(gl()->belt_fences.size(), 2u);
    // A CPU wait over the first range: its fence goes, the other stays.
    auto* wait_cmd = record<qri::Command_Belt>(c, qri::Command_Kind::BELT);
    wait_cmd->wait = true;
    // Bytes 1024 to 1040 lie inside the first range and outside the second. An overlap is enough
    // for the wait; the range need not equal the one that was fenced.
    wait_cmd->offset = 1024;
    wait_cmd->length = 16;
    wait_cmd->flags[0] = 1;
    qri::execute(c);
    ASSERT_EQ(gl()->belt_fences.size(), 1u);
    EXPECT_EQ(gl()->belt_fences[0].offset, 8192u);
    EXPECT_FALSE(gl()->device_lost.load());
}

}  // namespace
