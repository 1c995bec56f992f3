// Building GPU programs from technique programs: the register layout, and the evaluation state machine
// (first build, ready, failed, rebuild with carried-over values, exhausted command buffer) on a render
// context whose backend is the null backend; the tests play the backend's part by resolving promises.
#include <gtest/gtest.h>

#include <cstring>

#include "shader_test_util.h"

using namespace shader_test;
using qri::Value_Kind;

namespace {

// Looks only at the last command buffer, so records from before the latest execute are not meant
// to be found here. The headers keep their recording order and are pointers, not copies.
std::vector<qri::Command_Header*> records_of(qri::Context* ctx, qri::Command_Kind kind) {
    std::vector<qri::Command_Header*> out;
    for (auto* h : qri_test::records(ctx->command_buffers.back()))
        if (h->kind == kind) out.push_back(h);
    return out;
}

// Programs whose Destroy command was recorded are released by frame execution; these tests release
// them directly so that every pool is empty when the context finishes.
void release_destroyed_programs(qri::Context* ctx) {
    // Held over the whole pass, because the release function is the unlocked variant and the
    // destroyed list belongs to the context.
    ctx->mutex.lock();
    std::vector<qri::Resource> rest;
    for (const qri::Resource& r : ctx->destroyed) {
        if (r.tag == qri::Resource_Tag::PROGRAM) qri::release_program_unlocked(ctx, static_cast<qri::Program*>(r.handle));
        else rest.push_back(r);
    }
    // Assigned after the loop, since replacing the list inside it would invalidate the iteration.
    // Resources other than programs stay queued in their old order.
    ctx->destroyed = rest;
    ctx->mutex.unlock();
}

// Drives technique_program_evaluate by hand. A first call records an Initialize command and leaves
// a pending program with its promise; a later call looks at that promise and either makes the
// program current or drops it. Tests set the promise themselves with store, or let execute run the
// null backend.
class Evaluation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.ok);
        qri::execute(context.get());  // a fresh frame: init counted the upload belt heap's Initialize
    }
    void TearDown() override {
        // Destroying the techniques can queue their programs in the context's destroyed list, so
        // the release has to come second; the other way round those programs would stay in the
        // pool.
        techniques.clear();
        release_destroyed_programs(ctx());
    }

    qri::Context* ctx() { return context.get(); }

    // The first program of the first configuration of a compiled technique.
    qri::Technique_Program& program_of(std::string_view text) {
        // The vector owns the technique through a pointer, so a reference returned earlier stays
        // valid when a second call makes the vector grow.
        techniques.push_back(run_technique(text));
        qri::Technique& t = *techniques.back();
        EXPECT_TRUE(qri::technique_compile(t, {}));
        qri::Technique_Program* found = nullptr;
        t.configurations.visit([&](const std::string&, qri::Technique_Configuration& c) {
            // The visit goes on after a match, so the check of found keeps the first one. The text
            // must yield at least one program, because the result is dereferenced.
            if (!found && !c.programs.empty()) found = c.programs[0].get();
        });
        return *found;
    }

    qri_test::Started_Context context;
    // Declared after context and therefore destroyed before it, should any technique outlive
    // TearDown.
    std::vector<Technique_Ptr> techniques;
};

// The tests address these uniforms by declaration index: 0 u_output, 1 u_value, 2 u_count, 3
// u_hidden. The only configuration is FOR_MAIN, so u_hidden, which needs FOR_OTHER, becomes
// padding.
constexpr const char* compute_technique =
    "#pragma QVX name fill\n"
    "#pragma QVX configuration general FOR_MAIN\n"
    "#pragma QVX uniform image2D(r_f32:w) u_output\n"
    "#pragma QVX uniform float u_value\n"
    "#pragma QVX initial u_value 2.5\n"
    "#pragma QVX uniform int u_count\n"
    "#pragma QVX initial u_count -3\n"
    "#pragma QVX uniform float u_hidden when FOR_OTHER\n"
    "#pragma QVX initial u_hidden 7.0\n"
    "#pragma QVX buffer uvec4 b_counts\n"
    "#pragma QVX shader compute\n"
    "#pragma QVX local_size 16 16 1\n"
    "void main() {}\n";

// Reads 32-bit word w of a register's bytes. Uniform offsets are in bits, so callers pass offset /
// 32: offset 96 is word 3, which starts at byte 12. A padding uniform has register -1 and must not
// be passed.
u32 word(const qri::Program* p, i64 reg, int w) {
    u32 v;
    std::memcpy(&v, p->registers[(usize)reg].data + 4 * w, 4);
    return v;
}

TEST_F(Evaluation, FirstCallStartsOneBuild) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::Program_Evaluation first = qri::technique_program_evaluate(ctx(), tp);
    // With no current program to fall back on, the call that starts the build returns no program
    // at all.
    EXPECT_FALSE(first.ready);
    EXPECT_EQ(first.program, nullptr);
    ASSERT_TRUE(tp.pending_program);
    ASSERT_TRUE(tp.pending_promise);
    EXPECT_EQ(tp.pending_promise->load(), qri::PENDING);
    EXPECT_EQ(ctx()->stat_initializations[0], 1u);

    auto inits = records_of(ctx(), qri::Command_Kind::INITIALIZE);
    ASSERT_EQ(inits.size(), 1u);
    auto* init = qri::payload_as<qri::Command_Initialize>(inits[0]);
    EXPECT_EQ(init->resource.tag, qri::Resource_Tag::PROGRAM);
    EXPECT_EQ(init->resource.handle, tp.pending_program);
    // The command and the technique program share one promise; that is how the backend's result
    // reaches the next evaluation.
    EXPECT_EQ(init->promise, tp.pending_promise);

    // The program as built: shaders, label, description, kind and local size.
    const qri::Program* p = tp.pending_program;
    EXPECT_EQ(p->ctx, ctx());
    EXPECT_EQ(qri::label_text(p->label), "fill");
    EXPECT_EQ(p->description, "[FOR_MAIN]");
    EXPECT_EQ(p->kind, qri::Program_Kind::COMPUTE);
    EXPECT_EQ(p->local_size, (std::array<u32, 3>{16, 16, 1}));
    EXPECT_EQ(p->shaders[0].kind, qri::Shader_Kind::COMPUTE);
    EXPECT_EQ(p->shaders[0].source, tp.shaders[0].source);
    EXPECT_EQ(p->storage_buffers.size(), 1u);
    EXPECT_EQ(p->storage_buffers[0].name, "b_counts");
    ASSERT_EQ(p->uniforms.size(), 4u);
    // Padding keeps its place in the list, so the indices still match the declarations, but it
    // gets no register.
    EXPECT_EQ(p->uniforms[3].register_, -1);  // padding

    // Defaults are in the registers and marked dirty; the padding uniform's default is not applied.
    const qri::Uniform& value = p->uniforms[1];
    const qri::Uniform& count = p->uniforms[2];
    f32 f;
    u32 bits = word(p, value.register_, (int)value.offset / 32);
    std::memcpy(&f, &bits, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ((i32)word(p, count.register_, (int)count.offset / 32), -3);
    // One bit per register: register 1 is tested with mask 2. The first word covers registers 0 to
    // 63.
    EXPECT_TRUE(p->dirty_registers[0] & (u64(1) << value.register_));
    EXPECT_TRUE(p->dirty_registers[0] & (u64(1) << count.register_));
    // The image has no default value, so nothing was written to its register and it stays
    // unmarked.
    EXPECT_FALSE(p->dirty_registers[0] & (u64(1) << p->uniforms[0].register_));

    // A second call before the backend ran records nothing more.
    qri::Program_Evaluation second = qri::technique_program_evaluate(ctx(), tp);
    EXPECT_FALSE(second.ready);
    // Unlike the first call, this one returns the pending program, still with ready false. Callers
    // have to go by ready and not by a non-null program.
    EXPECT_EQ(second.program, tp.pending_program);
    EXPECT_EQ(records_of(ctx(), qri::Command_Kind::INITIALIZE).size(), 1u);
}

TEST_F(Evaluation, ReadyPromiseSwapsTheProgramIn) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), tp);
    qri::Program* built = tp.pending_program;
    // Kept aside because the evaluation that takes the program in clears both pending fields.
    qri::Promise promise = tp.pending_promise;
    // The null backend completes the Initialize command's promise.
    qri::execute(ctx());
    EXPECT_EQ(promise->load(), qri::READY);

    qri::Program_Evaluation e = qri::technique_program_evaluate(ctx(), tp);
    EXPECT_TRUE(e.ready);
    EXPECT_EQ(e.program, built);
    // Evaluation is the consumer of the promise. Marking it CONSUMED tells the context that nobody
    // waits for it any more.
    EXPECT_EQ(promise->load(), qri::CONSUMED);
    EXPECT_EQ(tp.current_program, built);
    EXPECT_FALSE(tp.pending_program);
    EXPECT_FALSE(tp.pending_promise);
    u64 offset = ctx()->command_buffers.back().offset;
    EXPECT_EQ(qri::technique_program_evaluate(ctx(), tp).program, built);
    // Once a program is current and nothing is pending, evaluating is free of commands: the write
    // position has not moved.
    EXPECT_EQ(ctx()->command_buffers.back().offset, offset);
}

TEST_F(Evaluation, FailedBuildIsNotRetried) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), tp);
    qri::Program* built = tp.pending_program;
    // Stands for a backend that could not build the program.
    tp.pending_promise->store(qri::FAILED);

    qri::Program_Evaluation e = qri::technique_program_evaluate(ctx(), tp);
    EXPECT_FALSE(e.ready);
    EXPECT_EQ(e.program, nullptr);
    // This flag stops later calls from starting again. Without it, each evaluation would see
    // neither a current nor a pending program and record another build.
    EXPECT_TRUE(tp.pending_failed);
    EXPECT_FALSE(tp.pending_program);
    // A program whose build failed is still disposed of like any other: one Destroy record, one
    // entry in the destroyed list and one count in the statistics.
    auto destroys = records_of(ctx(), qri::Command_Kind::DESTROY);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(qri::payload_as<qri::Command_Destroy>(destroys[0])->resource.handle, built);
    ASSERT_EQ(ctx()->destroyed.size(), 1u);
    EXPECT_EQ(ctx()->stat_destructions[0], 1u);

    for (int i = 0; i < 3; i++) EXPECT_FALSE(qri::technique_program_evaluate(ctx(), tp).ready);
    // Still the single record of the first call, after four more evaluations.
    EXPECT_EQ(records_of(ctx(), qri::Command_Kind::INITIALIZE).size(), 1u);
}

TEST_F(Evaluation, RebuildKeepsTheOldProgramUntilTheNewOneIsReady) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), tp);
    // Resolved directly, without execute, so the test stays within one frame and nothing queued is
    // released along the way.
    tp.pending_promise->store(qri::READY);
    qri::Program* old = qri::technique_program_evaluate(ctx(), tp).program;
    ASSERT_TRUE(old);
    // A caller changed a value of the old program.
    const qri::Uniform& value = old->uniforms[1];
    f32 written = 9.0f;
    // Written straight into the register bytes. The old dirty bits are then cleared, so the marks
    // checked on the new program at the end cannot come from them.
    std::memcpy(old->registers[(usize)value.register_].data + 4 * (value.offset / 32), &written, 4);
    old->dirty_registers[0] = 0;

    // A rebuild as the hot reload installs it: a new pending program with its promise.
    qri::Technique_Program& other = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), other);
    tp.mutex.lock();
    tp.pending_program = other.pending_program;
    tp.pending_promise = other.pending_promise;
    tp.pending_failed = false;
    tp.mutex.unlock();
    // Ownership has moved to tp. Left in place, the pointers would make both technique programs
    // dispose of the same program.
    other.pending_program = nullptr;
    other.pending_promise = nullptr;
    qri::Program* rebuilt = tp.pending_program;

    // While the rebuild is pending, callers keep getting the old program, and it counts as ready.
    EXPECT_EQ(qri::technique_program_evaluate(ctx(), tp).program, old);
    EXPECT_TRUE(qri::technique_program_evaluate(ctx(), tp).ready);

    tp.pending_promise->store(qri::READY);
    qri::Program_Evaluation e = qri::technique_program_evaluate(ctx(), tp);
    EXPECT_TRUE(e.ready);
    EXPECT_EQ(e.program, rebuilt);
    f32 carried;
    // The reference value points into the old program. That still works because the old one is
    // only queued for release at this stage, and the equal layout makes its register and offset
    // valid for the new one.
    std::memcpy(&carried, rebuilt->registers[(usize)value.register_].data + 4 * (value.offset / 32), 4);
    EXPECT_EQ(carried, 9.0f);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. Two registers, for
    // example, give (1 << 2) - 1 = 3. All of them must be marked, because the new program has none
    // of the carried values on the GPU yet.
    u64 all = (rebuilt->registers.size() >= 64) ? ~u64(0) : (u64(1) << rebuilt->registers.size()) - 1;
    EXPECT_EQ(rebuilt->dirty_registers[0], all);
    ASSERT_EQ(ctx()->destroyed.size(), 1u);
    EXPECT_EQ(ctx()->destroyed[0].handle, old);
}

TEST_F(Evaluation, FailedRebuildLeavesTheOldProgramCurrent) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), tp);
    tp.pending_promise->store(qri::READY);
    qri::Program* old = qri::technique_program_evaluate(ctx(), tp).program;

    qri::Technique_Program& other = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), other);
    // Hands the second build over as in the test above, then fails it.
    tp.pending_program = other.pending_program;
    tp.pending_promise = other.pending_promise;
    other.pending_program = nullptr;
    other.pending_promise = nullptr;

    tp.pending_promise->store(qri::FAILED);
    qri::Program_Evaluation e = qri::technique_program_evaluate(ctx(), tp);
    // The result stays ready, unlike after a failed first build, because a current program exists.
    // Only the pending one is dropped, and the failure flag is set all the same.
    EXPECT_TRUE(e.ready);
    EXPECT_EQ(e.program, old);
    EXPECT_TRUE(tp.pending_failed);
    EXPECT_FALSE(tp.pending_program);
}

TEST_F(Evaluation, FullCommandBufferLeavesNothingTaken) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::Command_Buffer& buffer = ctx()->command_buffers.back();
    u64 saved = buffer.offset;
    // Leaves 8 bytes, too few for the Initialize record, so the evaluation has to give back
    // whatever it took before recording.
    buffer.offset = (u64)buffer.data_len - 8;
    // The context may hold labels of its own, so the count is compared with this starting value
    // and not with zero.
    i64 labels = qri::pool_count(&ctx()->label_pool);
    const i64 programs = qri::pool_count(&ctx()->program_pool);  // the debug items' programs

    qri::Program_Evaluation e = qri::technique_program_evaluate(ctx(), tp);
    EXPECT_FALSE(e.ready);
    EXPECT_FALSE(tp.pending_program);
    // A full buffer is not a failed build: with the flag unset, a later call may try again, as the
    // end of this test does.
    EXPECT_FALSE(tp.pending_failed);
    EXPECT_EQ(qri::pool_count(&ctx()->program_pool), programs);
    EXPECT_EQ(qri::pool_count(&ctx()->promise_pool), 0);
    EXPECT_EQ(qri::pool_count(&ctx()->label_pool), labels);
    EXPECT_EQ(ctx()->stat_initializations[0], 0u);

    buffer.offset = saved;
    qri::technique_program_evaluate(ctx(), tp);
    EXPECT_TRUE(tp.pending_program);
    EXPECT_EQ(qri::pool_count(&ctx()->program_pool), programs + 1);
}

TEST_F(Evaluation, BoolDefaultSetsOnlyItsBit) {
    // vec3 fills bits 0-95 of a packed register; the bools follow at 96 and 97.
    qri::Technique_Program& tp = program_of(
        "#pragma QVX name flags\n"
        "#pragma QVX configuration general FOR_MAIN\n"
        "#pragma QVX uniform bool u_first\n"
        "#pragma QVX uniform bool u_second\n"
        "#pragma QVX initial u_second true\n"
        "#pragma QVX uniform vec3 u_v\n"
        "#pragma QVX shader compute\n");
    qri::technique_program_evaluate(ctx(), tp);
    const qri::Program* p = tp.pending_program;
    ASSERT_TRUE(p);
    // Uniforms are listed as declared although registers are filled largest first, so u_second is
    // index 1 while u_v, declared last, takes the low bits.
    const qri::Uniform& second = p->uniforms[1];
    EXPECT_EQ(second.offset, 97);
    // Bit 97 is bit 1 of word 3, which gives 2. Bit 96, u_first, has no default and must stay
    // clear.
    EXPECT_EQ(word(p, second.register_, 3), 2u);
    EXPECT_EQ(word(p, second.register_, 0), 0u);
}

TEST_F(Evaluation, ReleasingATechniqueProgramQueuesItsPrograms) {
    qri::Technique_Program& tp = program_of(compute_technique);
    qri::technique_program_evaluate(ctx(), tp);
    qri::Program* pending = tp.pending_program;
    // The build is still pending here, so it is the pending program, not a current one, that has
    // to be queued.
    qri::technique_program_fini(tp);
    ASSERT_EQ(ctx()->destroyed.size(), 1u);
    EXPECT_EQ(ctx()->destroyed[0].handle, pending);

    // A program that never reached the GPU queues nothing.
    qri::Technique_Program& never = program_of(compute_technique);
    qri::technique_program_fini(never);
    EXPECT_EQ(ctx()->destroyed.size(), 1u);
}

// ---- Register layout -------------------------------------------------------------------------------

struct Layout_Uniform {
    const char* name;
    Value_Kind kind;
    // Gives the uniform a register to itself, which keeps the uniform's own kind.
    bool nopack = false;
    // Marks the uniform as inactive: it gets register -1 and takes up no space.
    bool padding = false;
};

// A program record laid out from the uniforms, outside any context.
struct Laid_Out {
    qri::Program program;
    ~Laid_Out() { qri::program_fini(&program); }
};

std::unique_ptr<Laid_Out> lay_out(std::vector<Layout_Uniform> uniforms) {
    qri::Technique_Program tp;
    tp.name = "layout";
    for (usize i = 0; i < uniforms.size(); i++) {
        qri::Technique_Program_Uniform u;
        u.definition.name = uniforms[i].name;
        u.definition.properties.kind = uniforms[i].kind;
        u.definition.properties.nopack = uniforms[i].nopack;
        // The position in the declaration, by which the tests look the uniform up after the
        // layout.
        u.definition.index = (i64)i;
        u.padding = uniforms[i].padding;
        tp.uniforms.push_back(u);
    }
    // On the heap because each uniform points back to its program; the program must keep its
    // address when the result is returned.
    auto out = std::make_unique<Laid_Out>();
    qri::program_init(&out->program, tp);
    qri::program_finalize(&out->program);
    return out;
}

// The 4 x 4 matrix comes first in a register of its own. The vec3 leaves 32 bits of a 128-bit
// register, which the float fills exactly. The nopack int stands alone, and the two bools share a
// last register that needs only 2 bits and shrinks to UINT.
TEST(RegisterLayout, PacksLargestFirstAndShrinksPartlyUsedRegisters) {
    auto l = lay_out({{"a", Value_Kind::FLOAT},
                      {"b", Value_Kind::VEC3},
                      {"c", Value_Kind::BOOL},
                      {"d", Value_Kind::MAT4X4},
                      {"e", Value_Kind::BOOL},
                      {"f", Value_Kind::INT, true}});
    const qri::Program& p = l->program;
    ASSERT_EQ(p.registers.size(), 4u);
    // Gives register and bit offset of a uniform by its declaration index.
    auto at = [&](usize i) { return std::pair<i64, i64>{p.uniforms[i].register_, p.uniforms[i].offset}; };
    EXPECT_EQ(at(3), (std::pair<i64, i64>{0, 0}));   // d
    EXPECT_EQ(at(1), (std::pair<i64, i64>{1, 0}));   // b
    EXPECT_EQ(at(0), (std::pair<i64, i64>{1, 96}));  // a
    EXPECT_EQ(at(5), (std::pair<i64, i64>{2, 0}));   // f, nopack
    EXPECT_EQ(at(2), (std::pair<i64, i64>{3, 0}));   // c
    EXPECT_EQ(at(4), (std::pair<i64, i64>{3, 1}));   // e
    EXPECT_EQ(p.registers[0].properties.kind, Value_Kind::MAT4X4);
    EXPECT_EQ(p.registers[1].properties.kind, Value_Kind::UVEC4);
    EXPECT_EQ(p.registers[2].properties.kind, Value_Kind::INT);
    EXPECT_EQ(p.registers[3].properties.kind, Value_Kind::UINT);
    for (const qri::Uniform& u : p.uniforms) EXPECT_EQ(u.program, &p);
    // No shader was added to the technique program, so the kind is not COMPUTE and there is no
    // local size.
    EXPECT_EQ(p.kind, qri::Program_Kind::RASTER);
    EXPECT_FALSE(p.local_size);
}

// Counts of equal uniforms to lay out, and the register kinds expected from them in register
// order.
struct Shrink_Case {
    int bools;
    int floats;
    std::vector<Value_Kind> kinds;
};

class RegisterShrink : public testing::TestWithParam<Shrink_Case> {};

TEST_P(RegisterShrink, SmallestUnsignedKindThatHoldsTheBits) {
    const Shrink_Case& c = GetParam();
    std::vector<Layout_Uniform> uniforms;
    std::vector<std::string> names;
    // All floats share one name, and so do all bools; the index tells them apart.
    for (int i = 0; i < c.floats; i++) uniforms.push_back({"f", Value_Kind::FLOAT});
    for (int i = 0; i < c.bools; i++) uniforms.push_back({"b", Value_Kind::BOOL});
    auto l = lay_out(uniforms);
    std::vector<Value_Kind> kinds;
    for (const auto& r : l->program.registers) kinds.push_back(r.properties.kind);
    EXPECT_EQ(kinds, c.kinds);
}

// A lone bool keeps its own kind. 33 bools need one bit more than a UINT holds and take a UVEC2.
// Five floats are 160 bits: one full UVEC4, then 32 bits left over in a UINT. Without uniforms
// there are no registers.
INSTANTIATE_TEST_SUITE_P(All, RegisterShrink,
                         testing::Values(Shrink_Case{1, 0, {Value_Kind::BOOL}}, Shrink_Case{2, 0, {Value_Kind::UINT}},
                                         Shrink_Case{33, 0, {Value_Kind::UVEC2}},
                                         Shrink_Case{0, 4, {Value_Kind::UVEC4}},
                                         Shrink_Case{0, 5, {Value_Kind::UVEC4, Value_Kind::UINT}},
                                         Shrink_Case{0, 3, {Value_Kind::UVEC3}},
                                         Shrink_Case{0, 0, {}}));

TEST(RegisterLayout, OwnRegistersAndPadding) {
    auto l = lay_out({{"v", Value_Kind::VEC4},
                      {"i", Value_Kind::IVEC4},
                      {"s", Value_Kind::SAMPLER2D},
                      {"m", Value_Kind::MAT2X2},
                      {"p", Value_Kind::FLOAT, false, true},
                      {"u", Value_Kind::UVEC4}});
    const qri::Program& p = l->program;
    // Although declared between the matrix and the uvec4, the padding float leaves no gap in the
    // register order.
    EXPECT_EQ(p.uniforms[4].register_, -1);
    std::vector<Value_Kind> kinds;
    for (const auto& r : p.registers) kinds.push_back(r.properties.kind);
    // Equal sizes keep declaration order: v, i, m, u (128 bits), then the sampler (32).
    EXPECT_EQ(kinds, (std::vector<Value_Kind>{Value_Kind::VEC4, Value_Kind::IVEC4, Value_Kind::MAT2X2,
                                              Value_Kind::UVEC4, Value_Kind::SAMPLER2D}));

    auto all_padding = lay_out({{"x", Value_Kind::FLOAT, false, true}, {"y", Value_Kind::BOOL, false, true}});
    // Padding alone must not open a register, so the program ends up with none.
    EXPECT_TRUE(all_padding->program.registers.empty());
}

}  // namespace
