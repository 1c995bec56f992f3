// The render-interface UI back end over the render interface's "qri-null" back end, whose submissions a
// wrapper reads: texture slots and the frame's list, staging copies, the swapchain size, the draw that
// waits for its program, the projection uniform, and a start-up that finds no technique.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../qri/qri_fixtures.h"
#include "qui/renderer/backend_qri.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/renderer.h"

namespace {

using namespace qui::renderer;

struct Seen_Draw {
    u32 count = 0;
    u64 register_mask[2] = {};
    i64 texture_count = 0;
    qri::Program* program = nullptr;
    qri::Buffer* index_buffer = nullptr;
    qri::Sampler_State sampler0{};
};
struct Seen_Upload {
    qri::Resource resource;
    u64 length = 0;  // bytes of a buffer upload
    qri::Transfer* transfer = nullptr;
};

std::vector<Seen_Draw> draws;
std::vector<Seen_Upload> uploads;
int presents = 0;

bool capture_submit(void* state, qri::Command_Buffer* buffer) {
    qri::walk_commands(*buffer, [](qri::Command_Header* h) {
        u8* payload = reinterpret_cast<u8*>(h) + sizeof(qri::Command_Header);
        if (h->kind == qri::Command_Kind::DRAW) {
            auto* d = reinterpret_cast<qri::Command_Draw*>(payload);
            Seen_Draw s;
            s.count = d->count;
            s.register_mask[0] = d->register_mask[0];
            s.register_mask[1] = d->register_mask[1];
            s.texture_count = d->texture_count;
            s.program = d->program;
            s.index_buffer = d->vertex_input.index_buffer;
            if (d->texture_count > 0) s.sampler0 = d->textures[0].sampler;
            draws.push_back(s);
        } else if (h->kind == qri::Command_Kind::UPLOAD) {
            auto* t = reinterpret_cast<qri::Command_Transfer*>(payload);
            uploads.push_back({t->resource, t->region.heap_subregion.length, t->transfer});
        }
    });
    return qri::null_backend.submit(state, buffer);
}
bool capture_present(void* state) {
    ++presents;
    return qri::null_backend.present(state);
}

qri::Backend capture_table() {
    qri::Backend b = qri::null_backend;
    b.submit = capture_submit;
    b.present = capture_present;
    return b;
}

class Qri_Ui : public testing::Test {
protected:
    void SetUp() override {
        draws.clear();
        uploads.clear();
        presents = 0;
        dl = create_draw_list(core::context().allocator);
        ASSERT_NE(dl, nullptr);
    }
    void TearDown() override {
        if (c) qri_backend.fini(c);
        destroy_draw_list(dl);
    }
    bool start(void (*after_start)(qri::Context*) = nullptr) {
        Backend_Options o;
        o.backend = "qri-null";
        o.qio_ctx = &qio::global_context();
        o.user = &q;
        const qri::Backend table = capture_table();
        Backend_Init_Result r = qri_backend_init_with(o, table, after_start);
        c = static_cast<Qri_Backend_Context*>(r.ctx);
        return r.ok && c;
    }
    // One frame with a rect.
    bool frame(std::array<i32, 2> size = {64, 48}) {
        reset_draw_list(*dl);
        if (!qri_backend.begin(c, size, {0, 0, 0, 1})) return false;
        qui::renderer::Renderer r;
        r.draw_list = dl;
        add_rect(r, {255, 0, 0, 255}, {4, 4}, {10, 10});
        sort_draw_commands(*dl);
        return qri_backend.end(c, dl);
    }
    // Frames until the UI program is built and drawn.
    bool until_drawn() {
        for (int i = 0; i < 20; ++i) {
            draws.clear();
            if (!frame()) return false;
            if (!draws.empty()) return true;
        }
        return false;
    }
    Image rgba(i32 w, i32 h, std::vector<u8>& bytes) { return Image{w, h, Channel_Kind::RGBA, bytes}; }

    qri_test::Shader_Archive_Fs fs;
    qri::Context q{};
    Qri_Backend_Context* c = nullptr;
    Draw_List* dl = nullptr;
};

TEST_F(Qri_Ui, TheNameSelectsThisBackEnd) {
    EXPECT_EQ(find_backend("qri-gl"), &qri_backend);
    EXPECT_EQ(find_backend("qri-null"), &qri_backend);
    EXPECT_EQ(find_backend("qri-"), &qri_backend);
    EXPECT_EQ(find_backend("qri"), nullptr);
}

TEST_F(Qri_Ui, AFrameWaitsForItsProgramThenDrawsTheUploadedWords) {
    ASSERT_TRUE(start());
    EXPECT_NE(c->program, nullptr);
    // The first frame starts the program's build: it is presented without the UI draw.
    ASSERT_TRUE(frame());
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(presents, 1);
    ASSERT_TRUE(until_drawn());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6u);  // one quad
    EXPECT_EQ(draws[0].index_buffer, c->index_buffer);
    // Both buffers were uploaded with what the frame used: 6 words and the primitive bytes.
    std::vector<u64> buffer_uploads;
    for (const Seen_Upload& u : uploads)
        if (u.resource.handle == qri::Resource::of(c->index_buffer->heap).handle) buffer_uploads.push_back(u.length);
    EXPECT_FALSE(buffer_uploads.empty());
    EXPECT_NE(std::find(buffer_uploads.begin(), buffer_uploads.end(), 24u), buffer_uploads.end());
}

TEST_F(Qri_Ui, ProjectionRegisterTravelsOnlyWhenItChanges) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(until_drawn());
    qri::Program* p = draws[0].program;
    i64 reg = -1;
    for (const qri::Uniform& u : p->uniforms)
        if (u.name == "u_proj") reg = u.register_;
    ASSERT_GE(reg, 0);
    auto carries = [&](const Seen_Draw& d) { return ((d.register_mask[reg / 64] >> (reg % 64)) & 1) != 0; };
    draws.clear();
    ASSERT_TRUE(frame());  // same size
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(carries(draws[0]));
    draws.clear();
    ASSERT_TRUE(frame({80, 48}));  // resized
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(carries(draws[0]));
    f32 m[16];
    std::memcpy(m, p->registers[usize(reg)].data, sizeof m);
    EXPECT_FLOAT_EQ(m[0], 2.0f / 80.0f);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 48.0f);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[13], 1.0f);
}

TEST_F(Qri_Ui, SwapchainTakesANewSizeAtTheNextBeginOnly) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(qri_backend.begin(c, {64, 48}, {0, 0, 0, 1}));
    EXPECT_EQ(q.swapchain_target->size[0], 64u);
    EXPECT_EQ(q.swapchain_texture->extent[1], 48u);
    ASSERT_TRUE(qri_backend.end(c, nullptr));
    // An unchanged size leaves the swapchain alone (a marker written into it survives).
    q.swapchain_target->size[0] = 7;
    ASSERT_TRUE(qri_backend.begin(c, {64, 48}, {0, 0, 0, 1}));
    EXPECT_EQ(q.swapchain_target->size[0], 7u);
    ASSERT_TRUE(qri_backend.end(c, nullptr));
    q.swapchain_target->size[0] = 64;
    ASSERT_TRUE(qri_backend.begin(c, {100, 30}, {0, 0, 0, 1}));
    EXPECT_EQ(q.swapchain_target->size[0], 100u);
    EXPECT_EQ(q.swapchain_target->size[1], 30u);
    EXPECT_EQ(q.swapchain_texture->extent[0], 100u);
    EXPECT_EQ(q.swapchain_texture->levels[0].extent[1], 30u);
    ASSERT_TRUE(qri_backend.end(c, nullptr));
    // Without a swapchain target the frame cannot start.
    qri::Target* saved = q.swapchain_target;
    q.swapchain_target = nullptr;
    EXPECT_FALSE(qri_backend.begin(c, {100, 30}, {0, 0, 0, 1}));
    q.swapchain_target = saved;
}

TEST_F(Qri_Ui, TextureSlotsAndTheFrameList) {
    ASSERT_TRUE(start());
    std::vector<u8> px(4 * 4 * 4, 200);
    std::vector<Texture> made;
    for (int i = 0; i < 9; ++i) {
        Texture_Create_Result r = qri_backend.texture_create(c, Texture_Filter::NEAREST, Texture_Wrap::REPEAT, "t",
                                                             rgba(4, 4, px));
        ASSERT_NE(r.texture, nullptr);
        made.push_back(r.texture);
    }
    const auto* slot = reinterpret_cast<Qri_Texture_Slot*>(made[0]);
    EXPECT_TRUE(slot->owned);
    EXPECT_EQ(slot->sampler.min_filter, 0u);
    EXPECT_EQ(slot->sampler.wrap_s, 0u);  // repeat
    EXPECT_EQ(slot->sampler.max_lod, 1000.0f);
    EXPECT_EQ(slot->texture->format, qri::Texture_Format::RGBA_UNORM8);
    ASSERT_TRUE(qri_backend.begin(c, {64, 48}, {0, 0, 0, 1}));
    for (int i = 0; i < 8; ++i) {
        const Texture_Id_Result r = qri_backend.texture_reference(c, made[usize(i)]);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.id, Texture_Id(2 + i));
    }
    const Texture_Id_Result ninth = qri_backend.texture_reference(c, made[8]);
    EXPECT_EQ(ninth.id, 0u);
    EXPECT_FALSE(ninth.ok);
    EXPECT_EQ(qri_backend.texture_reference(c, made[3]).id, 5u);  // already listed
    ASSERT_TRUE(qri_backend.end(c, nullptr));

    // A borrowed texture: the same id however often it is linked, the default sampling, gone after end.
    ASSERT_TRUE(qri_backend.begin(c, {64, 48}, {0, 0, 0, 1}));
    const uintptr_t handle = qri_backend.texture_handle(c, made[8]);
    EXPECT_EQ(handle, reinterpret_cast<uintptr_t>(reinterpret_cast<Qri_Texture_Slot*>(made[8])->texture));
    EXPECT_EQ(qri_backend.texture_link(c, handle).id, 2u);  // the owned slot itself
    qri::Texture* outside = qri::create_texture(&q, 2, 2, qri::Texture_Format::RGBA_UNORM8,
                                                qri::Texture_Usage::STATIC, 1, "outside");
    ASSERT_NE(outside, nullptr);
    const size_t used_before = c->slots_used.count();
    const Texture_Id_Result a = qri_backend.texture_link(c, reinterpret_cast<uintptr_t>(outside));
    const Texture_Id_Result b = qri_backend.texture_link(c, reinterpret_cast<uintptr_t>(outside));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.id, 3u);
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(c->slots_used.count(), used_before + 1);
    const qri::Sampler_State d = c->frame_textures[1]->sampler;
    EXPECT_EQ(d.min_filter, 0u);
    EXPECT_EQ(d.mag_filter, 0u);
    EXPECT_EQ(d.wrap_t, 2u);  // clamp to edge
    EXPECT_EQ(d.max_lod, 1000.0f);
    ASSERT_TRUE(qri_backend.end(c, nullptr));
    EXPECT_EQ(c->slots_used.count(), used_before);  // the borrowed slot is released
    EXPECT_EQ(c->frame_texture_count, 0);
    qri::destroy_texture(outside);
    for (Texture t : made) qri_backend.texture_destroy(c, t);
    EXPECT_EQ(c->slots_used.count(), 0u);
}

TEST_F(Qri_Ui, TextureUpdateCopiesAtMostTheStagingSize) {
    ASSERT_TRUE(start());
    std::vector<u8> small(4 * 4 * 4);
    Texture t = qri_backend.texture_create(c, Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "small", rgba(4, 4, small))
                    .texture;
    ASSERT_NE(t, nullptr);
    std::vector<u8> big(4 * 4 * 4 * 3);
    for (usize i = 0; i < big.size(); ++i) big[i] = u8(i * 7 + 1);
    uploads.clear();
    qri_backend.texture_update(c, t, rgba(4, 4, big));  // three times the texture's bytes
    // The upload recorded last reads 64 bytes: the first 64 of the image.
    ASSERT_FALSE(q.command_buffers.empty());
    qri::Transfer* transfer = nullptr;
    qri::walk_commands(q.command_buffers.back(), [&](qri::Command_Header* h) {
        if (h->kind == qri::Command_Kind::UPLOAD)
            transfer = reinterpret_cast<qri::Command_Transfer*>(reinterpret_cast<u8*>(h) + sizeof(qri::Command_Header))
                           ->transfer;
    });
    ASSERT_NE(transfer, nullptr);
    const std::span<u8> bytes = qri::transfer_bytes(transfer);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), big.begin()));
    // Less data than the texture holds: the rest is zero.
    std::vector<u8> part(10, 0xAB);
    qri_backend.texture_update(c, t, rgba(4, 4, part));
    qri::walk_commands(q.command_buffers.back(), [&](qri::Command_Header* h) {
        if (h->kind == qri::Command_Kind::UPLOAD)
            transfer = reinterpret_cast<qri::Command_Transfer*>(reinterpret_cast<u8*>(h) + sizeof(qri::Command_Header))
                           ->transfer;
    });
    const std::span<u8> bytes2 = qri::transfer_bytes(transfer);
    ASSERT_EQ(bytes2.size(), 64u);
    EXPECT_EQ(bytes2[9], 0xAB);
    EXPECT_EQ(bytes2[10], 0);
    EXPECT_EQ(bytes2[63], 0);
    // The promises are retired by the next frames' end.
    EXPECT_FALSE(c->promises.promises.empty());
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    EXPECT_LE(c->promises.promises.size(), 2u);  // at most the two buffer uploads of the last frame
    qri_backend.texture_destroy(c, t);
}

TEST_F(Qri_Ui, AFrameLargerThanTheBuffersDrawsOnlyWhatWasUploaded) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(until_drawn());
    // More words claimed than the index buffer holds: the draw counts the uploaded words only.
    reset_draw_list(*dl);
    ASSERT_TRUE(qri_backend.begin(c, {64, 48}, {0, 0, 0, 1}));
    dl->vertex_len = i64(dl->sorted_vertex_buffer.size());
    draws.clear();
    ASSERT_TRUE(qri_backend.end(c, dl));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(u64(draws[0].count) * 4, c->index_buffer->requested_size);
    EXPECT_LE(u64(draws[0].count) * 4, QRI_INDEX_BUFFER_BYTES);
}

TEST_F(Qri_Ui, WithoutAFreeSlotTheNewTextureIsDestroyedAgain) {
    ASSERT_TRUE(start());
    std::vector<u8> px(2 * 2 * 4, 9);
    std::vector<Texture> made;
    for (int i = 0; i < QRI_TEXTURE_SLOTS; ++i) {
        Texture t = qri_backend.texture_create(c, Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "fill", rgba(2, 2, px))
                        .texture;
        ASSERT_NE(t, nullptr) << i;
        made.push_back(t);
    }
    ASSERT_TRUE(frame());
    const usize live = qri::collect_textures(&q).size();
    const Texture_Create_Result extra =
        qri_backend.texture_create(c, Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "extra", rgba(2, 2, px));
    EXPECT_EQ(extra.texture, nullptr);
    ASSERT_TRUE(frame());  // the destruction recorded by the failed call is carried out
    EXPECT_EQ(qri::collect_textures(&q).size(), live);
    for (Texture t : made) qri_backend.texture_destroy(c, t);
}

void forget_the_ui_technique(qri::Context* q) {
    q->hot_reload_event.mutex.lock();
    auto it = q->techniques.find(std::string_view("qui"));
    if (it != q->techniques.end()) {
        q->retired_techniques.push_back(it->second);
        q->techniques.erase(it);
    }
    q->hot_reload_event.mutex.unlock();
}

TEST_F(Qri_Ui, AMissingTechniqueStopsStartUpAndLeavesNothingBehind) {
    testing::internal::CaptureStdout();
    const bool ok = start(forget_the_ui_technique);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(out.find("Could not find technique: 'qui'\n"), std::string::npos) << out;
    // The render interface was shut down (its pools' leak checks passed) and is all zero again.
    EXPECT_EQ(q.backend_ctx, nullptr);
    EXPECT_EQ(q.swapchain_target, nullptr);
    EXPECT_TRUE(q.command_buffers.empty());
    EXPECT_TRUE(q.techniques.empty());
    // And it can start again.
    EXPECT_TRUE(start());
}

// The frame's words split into draws that each sample at most one frame texture: a table of triangle
// lists (each triangle the texture id its last vertex's record names, or an untextured kind) and the
// runs they give.
TEST(Qri_Draw_Runs, ARunEndsBeforeTheFirstTriangleOfAnotherTexture) {
    // Records: a textured rect naming texture 3, one naming 5, an untextured rect, and three textured
    // vertices naming 4, 4 and 6 (a triangle takes its last vertex's).
    std::vector<u32> record_words(64, 0);
    constexpr u32 RECT_3 = 0, RECT_5 = 11, RECT = 22, VERT_4 = 30, VERT_4B = 37, VERT_6 = 44;
    record_words[RECT_3 + 9] = 3;
    record_words[RECT_5 + 9] = 5;
    record_words[VERT_4 + 5] = 4;
    record_words[VERT_4B + 5] = 4;
    record_words[VERT_6 + 5] = 6;
    std::vector<u8> records(record_words.size() * 4);
    std::memcpy(records.data(), record_words.data(), records.size());
    const auto rect = [](u32 record, Prim_Kind kind) {
        std::vector<Vertex> w;
        for (u32 c : quad_corners) w.push_back(make_vertex(record, c, kind));
        return w;
    };
    const std::vector<Vertex> tex3 = rect(RECT_3, Prim_Kind::Rect_Textured);
    const std::vector<Vertex> tex5 = rect(RECT_5, Prim_Kind::Rect_Textured);
    const std::vector<Vertex> white = rect(RECT, Prim_Kind::Rect);
    const std::vector<Vertex> vertex_6 = {make_vertex(VERT_4, 0, Prim_Kind::Vertex_Textured),
                                          make_vertex(VERT_4B, 0, Prim_Kind::Vertex_Textured),
                                          make_vertex(VERT_6, 0, Prim_Kind::Vertex_Textured)};
    const std::vector<Vertex> vertex_4 = {make_vertex(VERT_6, 0, Prim_Kind::Vertex_Textured),
                                          make_vertex(VERT_4, 0, Prim_Kind::Vertex_Textured),
                                          make_vertex(VERT_4B, 0, Prim_Kind::Vertex_Textured)};
    const std::vector<Vertex> outside = rect(200, Prim_Kind::Rect_Textured);  // its record lies past the bytes
    const auto cat = [](std::initializer_list<const std::vector<Vertex>*> parts) {
        std::vector<Vertex> w;
        for (const auto* p : parts) w.insert(w.end(), p->begin(), p->end());
        return w;
    };
    struct Case {
        const char* name;
        std::vector<Vertex> words;
        std::vector<std::array<u32, 3>> runs;  // first, count, texture
    };
    const Case cases[] = {
        {"no words", {}, {}},
        {"untextured only", cat({&white, &white}), {{0, 12, 0}}},
        {"one texture around white", cat({&white, &tex3, &white, &tex3}), {{0, 24, 3}}},
        {"two textures", cat({&tex3, &tex5}), {{0, 6, 3}, {6, 6, 5}}},
        {"white stays with the run before", cat({&tex3, &white, &tex5, &white, &tex3}),
         {{0, 12, 3}, {12, 12, 5}, {24, 6, 3}}},
        {"the last vertex names the triangle's", cat({&vertex_6, &vertex_4, &tex5}), {{0, 3, 6}, {3, 3, 4}, {6, 6, 5}}},
        {"a record outside the bytes samples nothing", cat({&tex3, &outside, &tex3}), {{0, 18, 3}}},
    };
    std::vector<Qri_Draw_Run> runs;
    for (const Case& c : cases) {
        qri_draw_runs(c.words, records, runs);
        std::vector<std::array<u32, 3>> got;
        for (const Qri_Draw_Run& r : runs) got.push_back({r.first, r.count, r.texture});
        EXPECT_EQ(got, c.runs) << c.name;
    }
    // A partial last triangle draws nothing and stays with the last run; every word is in one run.
    std::vector<Vertex> partial = cat({&tex3, &tex5});
    partial.push_back(tex3[0]);
    qri_draw_runs(partial, records, runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].first, 6u);
    EXPECT_EQ(runs[1].count, 7u);
    EXPECT_EQ(runs[1].texture, 5u);
}

TEST_F(Qri_Ui, NoRenderInterfaceContextIsRefused) {
    Backend_Options o;
    o.backend = "qri-null";
    Backend_Init_Result r = qri_backend.init(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.ctx, nullptr);
}

}  // namespace
