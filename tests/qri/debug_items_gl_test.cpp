// Debug items and hot reload on the GL driver. The checks of written float textures count NaN and
// infinite texels with the debug techniques of the built-in archive and print their warnings; paused
// checks, formats that are not examined and clean levels print nothing. Shader files edited in the
// installation folder are compiled again and their programs swapped in, keeping their values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_context_fixture.h"
#include "qri/buffer.h"
#include "qri/hot_reload.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/texture.h"

namespace {

using gl_test::Gl_Backend;

// Each invocation writes one texel, so a dispatch of 4 x 4 groups of 8 x 8 fills a 32 x 32 image.
// With u_poison at 0 the texels hold 1, 2, 3, 4; otherwise five of them are spoiled, each in fixed
// channels. The positions and the mix of NaN and infinity decide the counts the first test
// expects, so change them together.
constexpr const char* writer_technique =
    "#pragma QVX name writer\n"
    "#pragma QVX configuration general FOR_MAIN\n"
    "#pragma QVX uniform image2D(rgba_f32:w) u_out\n"
    "#pragma QVX uniform uint u_poison\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 8 8 1\n"
    "void main() {\n"
    "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
    "    vec4 v = vec4(1.0, 2.0, 3.0, 4.0);\n"
    "    if (u_poison != 0u) {\n"
    "        // Three texels with a NaN (one of them also infinite), two with an infinity alone.\n"
    "        if (p == ivec2(1, 1) || p == ivec2(2, 9)) v.y = uintBitsToFloat(0x7FC00000u);\n"
    "        if (p == ivec2(30, 31)) { v.x = uintBitsToFloat(0x7F800000u); v.w = uintBitsToFloat(0x7FC00000u); }\n"
    "        if (p == ivec2(4, 0) || p == ivec2(5, 0)) v.z = uintBitsToFloat(0xFF800000u);\n"
    "    }\n"
    "    imageStore(u_out, p, v);\n"
    "}\n";

class Debug_Items : public Gl_Backend {
protected:
    // Writes the value straight into the program's own copy of its registers. The uniform's offset
    // is in bits: offset / 32 gives the 32-bit word and 4 times that the byte, so bit offset 64
    // lands at byte 8. The value stays for later dispatches until it is set again. A program
    // without a uniform of this name is left unchanged, with no error.
    void set_poison(qri::Program* p, u32 value) {
        for (const qri::Uniform& u : p->uniforms) {
            if (u.name != "u_poison") continue;
            std::memcpy(p->registers[static_cast<usize>(u.register_)].data + 4 * (u.offset / 32), &value, 4);
            // One bit for each register, in words of 64: register 70 is bit 6 of word 1. The bit
            // marks the register as changed after the direct write above.
            p->dirty_registers[u.register_ / 64] |= u64(1) << (u.register_ % 64);
        }
    }

    // Runs frames until every queued check was reported; what the reports printed.
    std::string drain() {
        testing::internal::CaptureStdout();
        // The bound ends the loop even if a check never completes; callers then see the missing
        // text or a queue that is not empty.
        for (int i = 0; i < 50; i++) {
            // The mutex is held just for the look at the queue and is released before execute().
            ctx->mutex.lock();
            const bool empty = ctx->debug.queue.empty();
            ctx->mutex.unlock();
            if (empty) break;
            qri::execute(ctx.get());
        }
        // Runs even when the queue was empty from the start. In the paused case this is the one
        // frame drain() executes, so a warning printed by it would still be captured.
        qri::execute(ctx.get());
        return testing::internal::GetCapturedStdout();
    }

    // Binds one mip level for writing, which matches the ":w" access the techniques declare for
    // u_out. The remaining fields stay zero.
    qri::Image_Descriptor written(qri::Texture* t, u64 level = 0) {
        qri::Image_Descriptor d{};
        d.texture = t;
        d.level = level;
        d.access.access = qri::VALUE_ACCESS_WRITE;
        return d;
    }
};

TEST_F(Debug_Items, WrittenFloatImagesAreCheckedForNanAndInfinity) {
    ASSERT_TRUE(start());
    qri::Program* writer = build(program_of(writer_technique));
    ASSERT_NE(writer, nullptr);
    qri::Texture* field = qri::create_texture(ctx.get(), 32, 32, qri::Texture_Format::RGBA_F32,
                                              qri::Texture_Usage::STATIC, 1, "Field");
    qri::Image_Descriptor image = written(field);

    // Paused, as after start-up: nothing is queued.
    set_poison(writer, 1);
    // 4 groups of 8 texels in each direction cover the 32 x 32 level exactly, so the poisoned
    // texel at (30, 31) in the last group is written too.
    ASSERT_TRUE(qri::dispatch(writer, {}, {&image, 1}, {}, {4, 4, 1}));
    EXPECT_TRUE(ctx->debug.queue.empty());
    EXPECT_EQ(drain(), "");

    // The poison set above is still in the program's registers, so the next dispatch writes the
    // same spoiled texels with checking switched on.
    ctx->debug.paused = false;
    // Taken before the dispatch, because drain() runs further frames while the warning names the
    // frame of the write.
    const u64 frame = ctx->frame_timer.frame_number;
    // Passed to dispatch() explicitly, so the reported line is the one of this declaration and the
    // expected text can be built from at.line() instead of a fixed number.
    const std::source_location at = std::source_location::current();
    ASSERT_TRUE(qri::dispatch(writer, {}, {&image, 1}, {}, {4, 4, 1}, at));
    ASSERT_EQ(ctx->debug.queue.size(), 1u);
    const std::string where = "debug_items_gl_test.cpp:" + std::to_string(at.line());
    const std::string head =
        "WARNING: 2D texture \"Field\" level 0 written by Dispatch at " + where + " (writer) on frame " + std::to_string(frame);
    // NaN texels are (1, 1), (2, 9) and (30, 31), infinite ones (4, 0) and (5, 0). Texel (30, 31)
    // holds both kinds and counts as NaN alone; counted twice it would make 3 Inf(s). The NaN line
    // comes first.
    EXPECT_EQ(drain(), head + " contains 3 NaN(s)\n" + head + " contains 2 Inf(s)\n");
    EXPECT_TRUE(ctx->debug.queue.empty());
    // A reported check must also give its item back to the pool, not just leave the queue.
    EXPECT_EQ(qri::pool_count(&ctx->debug.items), 0);

    // The slot was cleared after the report: a clean write prints nothing.
    set_poison(writer, 0);
    ASSERT_TRUE(qri::dispatch(writer, {}, {&image, 1}, {}, {4, 4, 1}));
    // A clean write is still queued, since its content is known only after the check has run; it
    // is the report that stays silent.
    ASSERT_EQ(ctx->debug.queue.size(), 1u);
    EXPECT_EQ(drain(), "");
    qri::destroy_texture(field);
    // Destruction is queued, so one more frame is run to carry it out before the fixture ends.
    qri::execute(ctx.get());
}

TEST_F(Debug_Items, OnlyFloatFormatsAreExaminedAndAnUnlabelledTexturePrintsAnEmptyName) {
    ASSERT_TRUE(start());
    ctx->debug.paused = false;
    // An integer image, written with uvec4. Its texels cannot hold a NaN or an infinity, so there
    // is nothing to count.
    qri::Program* writer = build(program_of("#pragma QVX name bytes\n"
                                            "#pragma QVX configuration general FOR_MAIN\n"
                                            "#pragma QVX uniform image2D(rgba_u8:w) u_out\n"
                                            "#pragma QVX shader compute\n"
                                            "#pragma QVX local_size 8 8 1\n"
                                            "void main() { imageStore(u_out, ivec2(gl_GlobalInvocationID.xy), uvec4(7u)); }\n"));
    ASSERT_NE(writer, nullptr);
    qri::Texture* bytes = qri::create_texture(ctx.get(), 32, 32, qri::Texture_Format::RGBA_U8,
                                              qri::Texture_Usage::STATIC, 1, "Bytes");
    qri::Image_Descriptor image = written(bytes);
    ASSERT_TRUE(qri::dispatch(writer, {}, {&image, 1}, {}, {4, 4, 1}));
    // Checking is not paused here, so the empty queue comes from the format alone.
    EXPECT_TRUE(ctx->debug.queue.empty());

    qri::Program* poison = build(program_of(writer_technique));
    ASSERT_NE(poison, nullptr);
    set_poison(poison, 1);
    qri::Texture* unnamed = qri::create_texture(ctx.get(), 32, 32, qri::Texture_Format::RGBA_F32,
                                                qri::Texture_Usage::STATIC, 1, "");
    qri::Image_Descriptor target = written(unnamed);
    ASSERT_TRUE(qri::dispatch(poison, {}, {&target, 1}, {}, {4, 4, 1}));
    const std::string out = drain();
    // Just the start of the warning is compared, so the source line, frame number and counts that
    // follow do not matter. The empty label must leave the quotes in place.
    EXPECT_NE(out.find("WARNING: 2D texture \"\" level 0 written by Dispatch at "), std::string::npos) << out;
    for (qri::Texture* t : {bytes, unnamed}) qri::destroy_texture(t);
    qri::execute(ctx.get());
}

TEST_F(Debug_Items, ALevelIsCheckedWithWorkGroupsOfItsOwnSize) {
    ASSERT_TRUE(start());
    ctx->debug.paused = false;
    qri::Program* writer = build(program_of("#pragma QVX name halves\n"
                                            "#pragma QVX configuration general FOR_MAIN\n"
                                            "#pragma QVX uniform image2D(r_f16:w) u_out\n"
                                            "#pragma QVX shader compute\n"
                                            "#pragma QVX local_size 8 8 1\n"
                                            "void main() { imageStore(u_out, ivec2(gl_GlobalInvocationID.xy), vec4(0.5)); }\n"));
    ASSERT_NE(writer, nullptr);
    // Three levels of 256, 128 and 64 texels a side. Writing level 2 tells a check sized by the
    // level from one sized by the whole texture.
    qri::Texture* t = qri::create_texture(ctx.get(), 256, 256, qri::Texture_Format::R_F16, qri::Texture_Usage::STATIC,
                                          3, "Mips");
    qri::Image_Descriptor image = written(t, 2);
    // 8 groups of 8 texels cover the 64 x 64 level.
    ASSERT_TRUE(qri::dispatch(writer, {}, {&image, 1}, {}, {8, 8, 1}));
    // The check of level 2 (64 x 64) runs the R_F16 program of "debug_texture_2d" in 16 x 16 groups.
    qri::Program* check = ctx->debug.programs[1][static_cast<int>(qri::Debug_Program::R_F16)]->current_program;
    ASSERT_NE(check, nullptr);
    std::vector<const qri::Command_Dispatch*> checks;
    // The commands are inspected before drain() executes the frame. The buffer also holds the
    // writer's own dispatch, so the walk keeps the dispatches whose program is the check.
    qri::walk_commands(ctx->command_buffers.back(), [&](qri::Command_Header* h) {
        if (h->kind != qri::Command_Kind::DISPATCH) return;
        const auto* d = qri::payload_as<qri::Command_Dispatch>(h);
        if (d->program == check) checks.push_back(d);
    });
    ASSERT_EQ(checks.size(), 1u);
    // 64 / 16 = 4 groups a side. Sized from level 0 it would be 256 / 16 = 16.
    EXPECT_EQ(std::vector<u32>(checks[0]->groups, checks[0]->groups + 3), (std::vector<u32>{4, 4, 1}));
    EXPECT_EQ(checks[0]->images[0].level, 2u);
    // The value 0.5 is finite in every texel, so the check finds nothing to print.
    EXPECT_EQ(drain(), "");
    qri::destroy_texture(t);
    qri::execute(ctx.get());
}

}  // namespace

// ---- Hot reload on the GL driver --------------------------------------------------------------------------

namespace {

class Hot_Reload_Gl : public Gl_Backend {
protected:
    // Starts the context with the frames' own passes off: the test runs every pass itself, so a pass
    // queued by a frame can neither overlap one of the test's nor take in an edit before it.
    bool start() {
        if (!Gl_Backend::start()) return false;
        qri::hot_reload_stop(ctx.get());
        return true;
    }

    // Creates or replaces a shader file under the installation folder. The stream is a temporary,
    // closed at the end of the statement, so the whole text is written out before a following
    // pass() looks at the file.
    void write(const std::string& relative, std::string_view text) {
        std::filesystem::path p = folder + "/exe/" + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // Runs one reload pass on the calling thread and returns what it printed. The pending flag is
    // set first, under the event's mutex, as for a queued pass; finding it already set would mean
    // that another pass is under way.
    std::string pass() {
        ctx->hot_reload_event.mutex.lock();
        EXPECT_FALSE(ctx->hot_reload_pending);
        ctx->hot_reload_pending = true;
        ctx->hot_reload_event.mutex.unlock();
        testing::internal::CaptureStdout();
        qri::hot_reload(ctx.get(), 0);
        return testing::internal::GetCapturedStdout();
    }

    // Runs the program once and reads the word it wrote.
    u32 run(qri::Program* p, qri::Buffer* out) {
        qri::Buffer_Descriptor b{};
        b.buffer = out;
        b.access.access = qri::VALUE_ACCESS_WRITE;
        // One u32, the single word the technique writes at index 0.
        b.length = 4;
        EXPECT_TRUE(qri::dispatch(p, {&b, 1}, {}, {}, {1, 1, 1}));
        qri::Transfer_Memory m = qri::create_buffer_transfer(out);
        // One hold of the mutex covers creating the promise, reserving the command and filling in
        // its fields, so the command is complete before the lock is released.
        ctx->mutex.lock();
        qri::Promise promise = qri::promise_create_unlocked(ctx.get());
        // Recorded after the dispatch, so the download copies the word that dispatch wrote.
        auto* cmd = qri::reserve<qri::Command_Transfer>(ctx.get(), qri::Command_Kind::DOWNLOAD, std::source_location::current());
        cmd->transfer = m.transfer;
        cmd->resource = qri::Resource::of(out->heap);
        // The buffer is a part of a heap, so the copied region starts at the buffer's offset
        // within that heap.
        cmd->region = qri::Resource_Region::of(qri::Heap_Subregion{out->offset, 0, 4});
        m.transfer->promise = promise;
        ctx->mutex.unlock();
        qri::execute(ctx.get());
        // The bytes are valid once the promise is ready, which has to be the case after a single
        // frame.
        EXPECT_EQ(qri::promise_poll(promise), qri::Promise_Result::READY);
        u32 word = 0;
        std::memcpy(&word, m.bytes.data(), 4);
        return word;
    }

    // Frames until evaluation gives a ready program other than `old`.
    qri::Program* swapped(qri::Technique_Program& tp, qri::Program* old) {
        // At most 2000 frames. The first 51 run without a pause; later ones sleep 1 ms each, which
        // gives a slow compilation about two more seconds before the loop gives up.
        for (int frame = 0; frame < 2000; frame++) {
            qri::Program_Evaluation e = qri::technique_program_evaluate(ctx.get(), tp);
            if (e.ready && e.program != old) return e.program;
            // A failed build will not produce a new program by waiting, so the caller gets null at
            // once.
            if (tp.pending_failed) return nullptr;
            qri::execute(ctx.get());
            if (frame > 50) SDL_Delay(1);
        }
        return nullptr;
    }
};

// The module's constant is the part that is edited: 1 at first, 10 later, so the sum shows which
// version of the module a program was built from.
constexpr const char* offset_module = "#pragma QVX name offsets\nuint offset_value() { return 1u; }\n";
constexpr const char* sum_technique =
    "#pragma QVX name sum\n"
    "#pragma QVX configuration general FOR_MAIN\n"
    "#pragma QVX uniform uint u_value\n"
    "#pragma QVX buffer uint[] b_out\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 1 1 1\n"
    "#pragma QVX import offsets\n"
    "void main() { b_out(0) = u_value + offset_value(); }\n";

TEST_F(Hot_Reload_Gl, AnEditedModuleRebuildsItsTechniqueKeepingTheRegisterValues) {
    // Both files are written before start(), so that the technique can be found by name as soon as
    // the context runs.
    write("render/modules/offsets.glsl", offset_module);
    write("render/techniques/sum.glsl", sum_technique);
    ASSERT_TRUE(start());
    qri::Technique* sum = qri::find_technique(ctx.get(), "sum");
    ASSERT_NE(sum, nullptr);
    qri::Technique_Program& tp = *qri::technique_configuration_get_program(*sum->configurations.lookup("FOR_MAIN"), 0);
    qri::Program* p = build(tp);
    ASSERT_NE(p, nullptr);
    const u32 value = 5;
    // The technique declares a single uniform, so the value is written at the start of its
    // register, and the dirty bit below goes into word 0. A register number of 64 or more would
    // need the split used in set_poison().
    std::memcpy(p->registers[static_cast<usize>(p->uniforms[0].register_)].data, &value, 4);
    p->dirty_registers[0] |= u64(1) << p->uniforms[0].register_;
    qri::Buffer* out = qri::create_buffer(ctx.get(), 0, 4);
    // 5 + 1, the uniform plus the module's first constant.
    EXPECT_EQ(run(p, out), 6u);

    write("render/modules/offsets.glsl", "#pragma QVX name offsets\nuint offset_value() { return 10u; }\n");
    // The technique's own file was not touched; it is reported because it imports the edited
    // module.
    EXPECT_EQ(pass(), "Module \"offsets\" changed\nTechnique \"sum\" changed\n");
    // The old program runs until the new one is ready, and the new one starts with the same values.
    EXPECT_EQ(qri::technique_program_evaluate(ctx.get(), tp).program, p);
    qri::Program* rebuilt = swapped(tp, p);
    ASSERT_NE(rebuilt, nullptr);
    // 5 + 10. The uniform is not set again on the rebuilt program, so a lost register value would
    // give 10 instead.
    EXPECT_EQ(run(rebuilt, out), 15u);
    qri::destroy_buffer(out);
}

TEST_F(Hot_Reload_Gl, AShaderThatFailedToCompileIsBuiltAgainOnceFixed) {
    write("render/modules/offsets.glsl", offset_module);
    std::string broken = sum_technique;
    // The 15 characters of "offset_value();" are replaced, which adds an undeclared name to the
    // sum and makes the compilation fail.
    broken.replace(broken.find("offset_value();"), 15, "offset_value() + missing;");
    write("render/techniques/sum.glsl", broken);
    ASSERT_TRUE(start());
    qri::Technique* sum = qri::find_technique(ctx.get(), "sum");
    ASSERT_NE(sum, nullptr);
    qri::Technique_Program& tp = *qri::technique_configuration_get_program(*sum->configurations.lookup("FOR_MAIN"), 0);
    {
        qri_test::Log_Capture log;  // the compiler's listing
        EXPECT_EQ(build(tp), nullptr);
    }
    // The failure is remembered on the technique's program. The edit below has to get past it, or
    // build() would go on returning null.
    EXPECT_TRUE(tp.pending_failed);

    write("render/techniques/sum.glsl", sum_technique);
    // The module was not edited this time, so the technique alone is reported.
    EXPECT_EQ(pass(), "Technique \"sum\" changed\n");
    qri::Program* p = build(tp);
    ASSERT_NE(p, nullptr);
    qri::Buffer* out = qri::create_buffer(ctx.get(), 0, 4);
    // 0 + 1: no value was given to the uniform in this test.
    EXPECT_EQ(run(p, out), 1u);
    qri::destroy_buffer(out);
}

}  // namespace
