// The "gl" back end's texture slots, the frame's texture list, texture uploads and frame limits.
#include <algorithm>
#include <vector>

#include "font_fixture.h"
#include "qui/qprofiler/qprofiler.h"
#include "ui_gl_fixture.h"

namespace qui_test {
namespace {

using Gl_Textures = Ui_Gl_Test;

// Four RGBA texels (red, green, blue, white), 2 * 2 * 4 = 16 bytes. The refused uploads below are
// checked against all 16, so the size here and in make_texture must stay in step.
const u8 checker[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// The caller owns the result and must destroy it. A null result is passed on rather than asserted,
// because the slot exhaustion test expects one.
Texture make_texture() {
    Image image{2, 2, Channel_Kind::RGBA, checker};
    return ui_gl.renderer.backend->texture_create(ui_gl.renderer.ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP,
                                                  "t", image).texture;
}

// Reads the back end's own bookkeeping behind the opaque context. Tests compare it with an earlier
// count, so slots taken before the test starts do not matter.
i64 used_slots() { return i64(static_cast<GL_Backend_Context*>(ui_gl.renderer.ctx)->slots_used.count()); }

// Opens a frame on the offscreen framebuffer; `finish` draws the (empty) list and ends it.
void open_frame() {
    reset_draw_list(*ui_gl.renderer.draw_list);
    glBindFramebuffer(GL_FRAMEBUFFER, ui_gl.fbo);
    // ASSERT macros need a function that returns void, so a failed begin is reported here and not
    // through a return value.
    ASSERT_TRUE(ui_gl.renderer.backend->begin(ui_gl.renderer.ctx, {CANVAS, CANVAS}, {0, 0, 0, 1}));
}
void finish() {
    // Sorting has to come before `end`, even for an empty list. The framebuffer is unbound only
    // after `end`, so the whole frame lands offscreen.
    sort_draw_commands(*ui_gl.renderer.draw_list);
    EXPECT_TRUE(ui_gl.renderer.backend->end(ui_gl.renderer.ctx, ui_gl.renderer.draw_list));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(Gl_Textures, FrameListGivesOneIdPerTextureAndRefusesTheSeventeenth) {
    std::vector<Texture> textures;
    // One more than the 16 textures a frame can list.
    for (int i = 0; i < 17; ++i) textures.push_back(make_texture());
    for (Texture t : textures) ASSERT_NE(t, nullptr);
    open_frame();
    // Repeated references must not use up entries: if they did, textures[1] would get id 5 below
    // instead of 3.
    for (int k = 0; k < 3; ++k) {
        Texture_Id_Result first = b().texture_reference(r().ctx, textures[0]);
        EXPECT_EQ(first.id, 2u);
        EXPECT_TRUE(first.ok);
    }
    for (int i = 1; i < 16; ++i) {
        Texture_Id_Result res = b().texture_reference(r().ctx, textures[usize(i)]);
        // The ids run on from 2 in order of first reference: i = 1 gives 3 and i = 15 gives 17,
        // which fills the list.
        EXPECT_EQ(res.id, Texture_Id(2 + i));
        EXPECT_TRUE(res.ok);
    }
    Texture_Id_Result seventeenth = b().texture_reference(r().ctx, textures[16]);
    // A refusal is id 0 together with ok = false; ids handed out for listed textures start at 2.
    EXPECT_EQ(seventeenth.id, 0u);
    EXPECT_FALSE(seventeenth.ok);
    EXPECT_EQ(b().texture_reference(r().ctx, textures[15]).id, 17u) << "listed ones keep their id";
    finish();
    // Ids are reassigned every frame.
    open_frame();
    // The texture refused in the last frame is the first one referenced in this one, so it gets
    // the first id.
    EXPECT_EQ(b().texture_reference(r().ctx, textures[16]).id, 2u);
    finish();
    for (Texture t : textures) b().texture_destroy(r().ctx, t);
}

TEST_F(Gl_Textures, LinkingAnOwnedNameReusesItsSlot) {
    Texture t = make_texture();
    ASSERT_NE(t, nullptr);
    const i64 before = used_slots();
    open_frame();
    const Texture_Id id = b().texture_reference(r().ctx, t).id;
    // The handle is the texture's GL name. Linking has to find the slot that already holds this
    // name; a second slot for it would be a borrowed one with another id.
    Texture_Id_Result linked = b().texture_link(r().ctx, b().texture_handle(r().ctx, t));
    EXPECT_TRUE(linked.ok);
    EXPECT_EQ(linked.id, id);
    EXPECT_EQ(used_slots(), before);
    finish();
    EXPECT_EQ(used_slots(), before) << "an owned slot outlives the frame";
    EXPECT_TRUE(glIsTexture(GLuint(b().texture_handle(r().ctx, t))));
    b().texture_destroy(r().ctx, t);
    EXPECT_EQ(used_slots(), before - 1);
}

TEST_F(Gl_Textures, LinkedSlotIsGoneAfterTheFrameAndItsTextureStays) {
    GLuint foreign = 0;
    // Unlike glGenTextures, this creates the object at once, so glIsTexture holds without a bind
    // and turns false only on deletion.
    glCreateTextures(GL_TEXTURE_2D, 1, &foreign);
    glTextureStorage2D(foreign, 1, GL_RGBA8, 32, 32);
    const i64 before = used_slots();

    open_frame();
    Texture_Id_Result linked = b().texture_link(r().ctx, foreign);
    EXPECT_TRUE(linked.ok);
    EXPECT_EQ(linked.id, 2u);
    EXPECT_EQ(used_slots(), before + 1);
    EXPECT_EQ(b().texture_link(r().ctx, foreign).id, 2u) << "linked twice, one slot";
    EXPECT_EQ(used_slots(), before + 1);
    finish();
    // The end of the frame releases the borrowed slot but must not delete the GL name, which
    // belongs to the test.
    EXPECT_EQ(used_slots(), before);
    EXPECT_TRUE(glIsTexture(foreign));

    // Destroying a borrowed slot frees the slot and leaves the GL texture alive.
    open_frame();
    ASSERT_TRUE(b().texture_link(r().ctx, foreign).ok);
    GL_Backend_Context& c = gl();
    GL_Texture_Slot* slot = nullptr;
    // Linking returns only an id, while destroying takes a Texture, which is the address of a
    // slot. The slot is therefore looked up by its GL name.
    for (GL_Texture_Slot& s : c.slots)
        if (s.name == foreign) slot = &s;
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->owned);
    // Destroyed while the frame that lists it is still open: the slot is freed at once, and
    // `finish` must still succeed afterwards.
    b().texture_destroy(r().ctx, reinterpret_cast<Texture>(slot));
    EXPECT_EQ(used_slots(), before);
    EXPECT_TRUE(glIsTexture(foreign));
    finish();
    glDeleteTextures(1, &foreign);
}

TEST_F(Gl_Textures, LinkWithAFullListTakesNoSlot) {
    std::vector<Texture> textures;
    for (int i = 0; i < 16; ++i) textures.push_back(make_texture());
    GLuint foreign = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &foreign);
    glTextureStorage2D(foreign, 1, GL_RGBA8, 32, 32);
    open_frame();
    for (Texture t : textures) ASSERT_TRUE(b().texture_reference(r().ctx, t).ok);
    // Counted after the list is full and compared before `finish`, so a slot taken by the refused
    // link cannot be hidden by the release at the end of the frame.
    const i64 before = used_slots();
    Texture_Id_Result linked = b().texture_link(r().ctx, foreign);
    EXPECT_EQ(linked.id, 0u);
    EXPECT_FALSE(linked.ok);
    EXPECT_EQ(used_slots(), before);
    finish();
    for (Texture t : textures) b().texture_destroy(r().ctx, t);
    glDeleteTextures(1, &foreign);
}

TEST_F(Gl_Textures, AllSlotsInUseGiveNil) {
    std::vector<Texture> textures;
    while (used_slots() < GL_TEXTURE_SLOTS) {
        Texture t = make_texture();
        ASSERT_NE(t, nullptr);
        textures.push_back(t);
    }
    EXPECT_EQ(make_texture(), nullptr);
    // This leaves exactly one free slot. As a Texture is its slot's address, the next one created
    // must compare equal to the destroyed one.
    b().texture_destroy(r().ctx, textures[3]);
    Texture again = make_texture();
    EXPECT_EQ(again, textures[3]) << "the lowest free slot is taken";
    // `again` equals textures[3], so this loop destroys it too; a separate call would destroy it
    // twice.
    for (Texture t : textures) b().texture_destroy(r().ctx, t);
}

TEST_F(Gl_Textures, EmptyFrameClearsAndPresents) {
    test_support::Rgba_Image img = frame("empty_frame", [] {}, {0.25f, 0.5f, 1.0f, 1.0f});
    for (auto [x, y] : {std::pair{0, 0}, {63, 63}, {31, 40}}) {
        const std::array<int, 4> p = img.at(x, y);
        // 0.25 * 255 = 63.75 and 0.5 * 255 = 127.5, so rounding may differ by one level; 1.0 gives
        // exactly 255.
        EXPECT_NEAR(p[0], 64, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_EQ(p[2], 255);
    }
}

TEST_F(Gl_Textures, EmptyDataMakesAnUninitialisedTextureOfTheRightSizeAndFormat) {
    struct Case {
        Channel_Kind kind;
        GLint internal_format;
    };
    for (Case k : {Case{Channel_Kind::R, GL_R8}, Case{Channel_Kind::RG, GL_RG8}, Case{Channel_Kind::RGBA, GL_RGBA8},
                   Case{Channel_Kind::RF16, GL_R16F}, Case{Channel_Kind::RGF16, GL_RG16F},
                   Case{Channel_Kind::RGBAF16, GL_RGBA16F}}) {
        // No pixels are passed, only a size and a kind. Width and height differ so that swapping
        // them would show.
        Image image{48, 32, k.kind, {}};
        Texture t = b().texture_create(r().ctx, Texture_Filter::LINEAR, Texture_Wrap::REPEAT, "", image).texture;
        ASSERT_NE(t, nullptr);
        const GLuint name = GLuint(b().texture_handle(r().ctx, t));
        GLint w = 0, h = 0, f = 0, wrap = 0, filter = 0;
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        glGetTextureParameteriv(name, GL_TEXTURE_WRAP_S, &wrap);
        glGetTextureParameteriv(name, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(w, 48);
        EXPECT_EQ(h, 32);
        EXPECT_EQ(f, k.internal_format);
        EXPECT_EQ(wrap, GL_REPEAT);
        EXPECT_EQ(filter, GL_LINEAR);
        b().texture_destroy(r().ctx, t);
    }
}

// Pixels that would make GL read past the image are refused with an error, the texture unchanged.
TEST_F(Gl_Textures, UploadsThatWouldReadPastTheImageAreRefused) {
    Log_Capture log;
    const u8 few[8] = {};
    // 2 x 2 RGBA needs 16 bytes and only 8 are given.
    Image short_image{2, 2, Channel_Kind::RGBA, std::span<const u8>(few, 8)};
    EXPECT_EQ(b().texture_create(r().ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "", short_image).texture,
              nullptr);
    ASSERT_EQ(log.lines.size(), 1u);

    Texture t = make_texture();
    ASSERT_NE(t, nullptr);
    const GLuint name = GLuint(b().texture_handle(r().ctx, t));
    // Both images are complete for their own size and kind (64 and 4 bytes), so the first two
    // cases fail on the mismatch with the texture and not on missing data. The values 7 and 9 do
    // not occur in the checker, so a partial write would show.
    std::vector<u8> big(4 * 4 * 4, 7);
    std::vector<u8> grey(2 * 2, 9);
    struct Case {
        const char* what;
        Image image;
    };
    for (const Case& k : {Case{"larger", Image{4, 4, Channel_Kind::RGBA, big}},
                          Case{"other channels", Image{2, 2, Channel_Kind::R, grey}},
                          Case{"short data", Image{2, 2, Channel_Kind::RGBA, std::span<const u8>(big.data(), 8)}}}) {
        SCOPED_TRACE(k.what);
        // Cleared for each case, so that the single expected line belongs to this update.
        log.lines.clear();
        b().texture_update(r().ctx, t, k.image);
        EXPECT_EQ(log.lines.size(), 1u);
        u8 now[16] = {};
        glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, sizeof now, now);
        EXPECT_TRUE(std::equal(now, now + 16, checker));
    }
    // A matching image replaces the pixels.
    log.lines.clear();
    const u8 next[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    b().texture_update(r().ctx, t, Image{2, 2, Channel_Kind::RGBA, next});
    EXPECT_TRUE(log.lines.empty());
    u8 now[16] = {};
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, sizeof now, now);
    EXPECT_TRUE(std::equal(now, now + 16, next));
    b().texture_destroy(r().ctx, t);
}

// The draw list can hold more vertex words than 4 MiB of indices; every word it holds is drawn.
TEST_F(Gl_Textures, FrameWithMoreWordsThanFourMebibytesDrawsItsLastPrimitive) {
    const Color c{0, 255, 0, 255};
    test_support::Rgba_Image img = frame("many_words", [&] {
        Draw_List& dl = *r().draw_list;
        // Comes first because the filler below is added to the count of the last command, which
        // has to exist.
        add_draw_command_on_texture_change(dl, 0);
        // Degenerate words (kind Invalid) up to past the first 1,048,576, then a rect.
        const i64 filler = 1'200'000;
        // Four MiB of 4-byte indices is 1,048,576 words, which the filler passes. 1,200,000 is
        // also a multiple of 3, so the rect's words start on a triangle boundary. The words are
        // written straight into the buffer, without a bounds check, so vertex_len and the
        // command's vertex_count must both grow by the same amount.
        std::fill_n(dl.vertex_buffer.data() + dl.vertex_len, filler, make_vertex(4, 0, Prim_Kind::Invalid));
        dl.vertex_len += filler;
        dl.commands.back().vertex_count += u32(filler);
        add_rect(r(), c, {16, 16}, {32, 32});
    });
    // The rect covers 16 to 48 on both axes: (32, 32) lies inside it, and (8, 8) still shows the
    // background.
    EXPECT_EQ(img.at(32, 32), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(img.at(8, 8), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(Gl_Textures, EndIsAGpuProfilerBlockNamedRenderUi) {
    namespace qp = qui::qprofiler;
    // The profiler must be running before the frame is drawn, since the block is recorded during
    // the frame.
    qp::init_global_state(core::heap_allocator(), qp::Event_Recording | qp::GPU_Debug_Groups);
    frame("", [] { add_rect(r(), Color{255, 255, 255, 255}, {0, 0}, {8, 8}); });
    qp::end_frame();
    const qp::Profile_Frame& f = qp::global_state().frames[qp::global_state().head];
    ASSERT_NE(f.roots, nullptr);
    qp::Profile_Node* n = f.roots->node.first_child;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->event.name, "Render UI");
    EXPECT_TRUE(n->is_gpu);
    EXPECT_NE(n->timestamps[0], nullptr);
    EXPECT_NE(n->timestamps[1], nullptr);
    // No sibling: the frame records a single block under the root.
    EXPECT_EQ(n->next, nullptr);
    // Waits for the GPU, so that both timestamps are available when the duration is read. Zero is
    // accepted because the draw is tiny.
    glFinish();
    qp::update_node_gpu_time(*n);
    EXPECT_GE(n->gpu_duration, 0);
    qp::fini_global_state();
}

}  // namespace
}  // namespace qui_test
