// Recording: debug groups, timer spans, clears, draws and dispatches, their checks and the capture of
// changed uniform registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qri_fixtures.h"

namespace {

using namespace qri;
using qri_test::Log_Capture;
using qri_test::Objects;
using qri_test::records;
using qri_test::Started_Context;
using Strings = std::vector<std::string>;

// One context for the whole suite (starting one allocates every pool); each test begins with an
// empty command buffer and fresh statistics.
class Recording : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built. The member c binds to *shared during
    // construction, so the context has to exist by then.
    static void SetUpTestSuite() { shared = new Started_Context(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    // A failed start is caught here, so a test body doesn't run against a context that isn't
    // usable.
    void SetUp() override {
        ASSERT_TRUE(c.ok);
        // execute consumes what is recorded and moves the running counts from index 0 of each
        // statistic to index 1, leaving zero at index 0. The first call deals with what the
        // previous test left behind, the second moves zeros over its counts at index 1. With one
        // call a test could still find old numbers at index 1.
        execute(ctx());
        execute(ctx());
    }

    Context* ctx() { return c.get(); }
    // The vector is a snapshot of the records at the time of the call. A test that records more
    // has to call this again to see the new ones.
    std::vector<Command_Header*> recorded() { return records(c.buffer()); }

    static inline Started_Context* shared = nullptr;
    // Declared ahead of objects on purpose: members are initialised in declaration order, and
    // objects takes its context from c.
    Started_Context& c = *shared;
    Objects objects{c.get()};
    Vertex_Input no_vertices{};
};

// ---- Debug groups and timer spans ---------------------------------------------------------------------

TEST_F(Recording, DebugGroupsCopyTheirNameAndCloseWithAnEmptyRecord) {
    {
        // The record must hold its own copy of the characters. The string is overwritten in place
        // and then destroyed before the record is read, so a record that only pointed at it would
        // show x's or freed memory.
        std::string name = "Atmosphere LUT";
        ASSERT_TRUE(debug_begin(ctx(), 1, name));
        name.assign(name.size(), 'x');  // the caller's text changes and goes away
    }
    debug_end(ctx(), true);
    // The flag is the result of the matching debug_begin. Passing false keeps begin and end
    // balanced when the begin was refused, so the count below stays at two records.
    debug_end(ctx(), false);  // after a begin that failed: nothing
    auto rs = recorded();
    ASSERT_EQ(rs.size(), 2u);
    auto* open = payload_as<Command_Debug>(rs[0]);
    EXPECT_EQ(rs[0]->kind, Command_Kind::DEBUG);
    EXPECT_EQ(open->id, 1);
    EXPECT_EQ(open->name.view(), "Atmosphere LUT");
    // A closing record is told from an opening one by id 0 together with an empty name whose
    // pointer is null.
    auto* close = payload_as<Command_Debug>(rs[1]);
    EXPECT_EQ(close->id, 0);
    EXPECT_EQ(close->name.len, 0);
    EXPECT_EQ(close->name.data, nullptr);
}

TEST_F(Recording, DebugNamesRecordedAfterAnExecutionStayValidUntilTheNextOne) {
    ASSERT_TRUE(debug_begin(ctx(), -1, "Debug Texture"));
    // Starts a new round of recording. The name from before the execution must not show up in, or
    // disturb, the one recorded after it, and only one record is expected below.
    execute(ctx());
    // The temporary string dies at the end of this statement, so the name read further down can
    // only come from storage that the recording side owns.
    ASSERT_TRUE(debug_begin(ctx(), 1, std::string("Final render 3D")));
    auto rs = recorded();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(payload_as<Command_Debug>(rs[0])->name.view(), "Final render 3D");
    EXPECT_EQ(payload_as<Command_Debug>(rs[0])->id, 1);
}

TEST_F(Recording, ProfileSpansMarkTheTimerStartedUntilTheirEnd) {
    Timer* timer = objects.timer();
    // The result is kept and handed to profile_end, which needs to know whether a span was really
    // opened.
    bool begun = profile_begin(ctx(), timer);
    ASSERT_TRUE(begun);
    EXPECT_EQ(timer->started, 1);
    profile_end(ctx(), timer, begun);
    EXPECT_EQ(timer->started, 0);
    auto rs = recorded();
    ASSERT_EQ(rs.size(), 2u);
    // Both ends of a span use the same payload type: op 1 opens it and op 0 closes it.
    EXPECT_EQ(payload_as<Command_Profile>(rs[0])->op, 1);
    EXPECT_EQ(payload_as<Command_Profile>(rs[0])->timer, timer);
    EXPECT_EQ(payload_as<Command_Profile>(rs[1])->op, 0);
    // Pins the size of the whole record. A change to the command's layout shows up here first.
    EXPECT_EQ(rs[1]->size, 120);
}

TEST_F(Recording, AFullBufferRefusesEveryRecorderWithoutAMessage) {
    Log_Capture log;
    Timer* timer = objects.timer();
    Texture* tex = objects.texture(Texture_Format::RGBA_F32);
    Target* target = objects.target({objects.texture(Texture_Format::RGBA_UNORM8)});
    Program* compute = objects.program(Program_Kind::COMPUTE);
    Program* raster = objects.program(Program_Kind::RASTER);
    // Gives the compute program one dirty register, so the refused dispatch below has something it
    // could wrongly mark as captured.
    objects.add_register(compute, Value_Kind::FLOAT, 1.0f);
    u32 db[] = {0};
    // Leaves 80 bytes, which is less than even the 120 bytes of a profile record. Each recorder
    // below therefore runs out of room although its arguments are valid.
    c.buffer().offset = (u64)COMMAND_BUFFER_SIZE - 80;

    EXPECT_FALSE(debug_begin(ctx(), 1, "full"));
    EXPECT_FALSE(profile_begin(ctx(), timer));
    // The flag may be set only once the opening record is in the buffer. Otherwise the timer would
    // count as running with no span to close it.
    EXPECT_EQ(timer->started, 0);
    timer->started = 1;  // a span begun before the buffer filled up
    // The closing record doesn't fit either, but the started flag still has to drop. If it stayed
    // at 1 the timer would look busy after its span is over.
    profile_end(ctx(), timer, true);
    EXPECT_EQ(timer->started, 0);
    // This call returns nothing, so its refusal is seen only through the unchanged offset and
    // clear count below.
    clear_texture(tex, 0, Clear_Value{});
    EXPECT_FALSE(clear_target(target, db, attachment_bit(Target_Attachment_Kind::COLOR0), {}));
    EXPECT_FALSE(draw(target, raster, db, 3, 0, default_draw_state, no_vertices, {}, {}));
    EXPECT_FALSE(dispatch(compute, {}, {}, {}, {1, 1, 1}));
    // Dirty bits may be cleared only when the values have reached a record. Clearing them on a
    // refused dispatch would lose the change for later commands.
    EXPECT_EQ(compute->dirty_registers[0], 1u);  // not captured: still dirty
    EXPECT_EQ(c.buffer().offset, (u64)COMMAND_BUFFER_SIZE - 80);
    EXPECT_EQ(ctx()->stat_clears[0], 0u);
    EXPECT_EQ(ctx()->stat_draws[0], 0u);
    EXPECT_EQ(ctx()->stat_dispatches[0], 0u);
    EXPECT_TRUE(log.lines.empty());
    // The offset was forced and no records lie below it. It goes back to 0 so that the next SetUp
    // executes an empty buffer and not one that claims to be nearly full.
    c.buffer().offset = 0;
}

// ---- Clears -------------------------------------------------------------------------------------------

TEST_F(Recording, ClearTextureRecordsOnlyLevelsTheTextureKeeps) {
    // Two levels means that levels 0 and 1 exist. The clear of level 2 is dropped without a
    // record, the one of level 1 is kept.
    Texture* tex = objects.texture(Texture_Format::RGBA_F16, 2);
    Clear_Value v{};
    v.f32s[0] = 0.25f;
    v.f32s[3] = 1.0f;
    v.tag = Clear_Value_Tag::f32x4;
    clear_texture(tex, 2, v);
    EXPECT_TRUE(recorded().empty());
    clear_texture(tex, 1, v);
    auto rs = recorded();
    ASSERT_EQ(rs.size(), 1u);
    auto* clear = payload_as<Command_Clear>(rs[0]);
    EXPECT_EQ(clear->resource.handle, tex);
    EXPECT_EQ(clear->resource.tag, Resource_Tag::TEXTURE);
    EXPECT_EQ(clear->region.tag, Region_Tag::TEXTURE_REGION);
    EXPECT_EQ(clear->region.texture_region.level, 1u);
    EXPECT_EQ(clear->data.tag, Clear_Data_Tag::VALUE);
    // Compares the value byte by byte, so the tag and the components left at zero have to arrive
    // as well as the two that were set.
    EXPECT_EQ(std::memcmp(&clear->data.value, &v, sizeof v), 0);
    // One, not two: the clear of the missing level isn't counted.
    EXPECT_EQ(ctx()->stat_clears[0], 1u);
}

TEST_F(Recording, ClearTargetKeepsTheFirstEightDrawBuffersAndColours) {
    Target* target = objects.target({objects.texture(Texture_Format::RGBA_UNORM8)});
    // Ten entries against a region that holds eight. Entries 8 and 9 are cut off without making
    // the call fail, and the last one kept is index 7 with value 7.
    std::vector<u32> db = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<Color_RGBA> colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Target_Attachments which = attachment_bit(Target_Attachment_Kind::DEPTH) | attachment_bit(Target_Attachment_Kind::COLOR0);
    ASSERT_TRUE(clear_target(target, db, which, colors));
    auto* clear = payload_as<Command_Clear>(recorded().at(0));
    EXPECT_EQ(clear->resource.tag, Resource_Tag::TARGET);
    EXPECT_EQ(clear->region.tag, Region_Tag::TARGET_REGION);
    EXPECT_EQ(clear->region.target_region.count, 8);
    EXPECT_EQ(clear->region.target_region.buffers[7], 7u);
    EXPECT_EQ(clear->data.tag, Clear_Data_Tag::TARGET);
    EXPECT_EQ(clear->data.target.colors[2][2], 1.0f);
    // Three colours were passed, so the slots from index 3 on stay zero, alpha included.
    EXPECT_EQ(clear->data.target.colors[3][3], 0.0f);
    // The two requested attachment bits arrive unchanged as a mask with bits 0 and 2 set.
    EXPECT_EQ(clear->data.target.clears, 0b101u);
    EXPECT_EQ(clear->data.target.depth, 0.0f);
    EXPECT_EQ(ctx()->stat_clears[0], 1u);
}

// ---- Checks of draws and dispatches -------------------------------------------------------------------

TEST_F(Recording, DrawReportsEveryFailedCheckAndRecordsNothing) {
    Texture* color = objects.texture(Texture_Format::RGBA_UNORM8);
    Texture* half = objects.texture(Texture_Format::R_F16);
    // The order matters for the cases below: attachment 0 is the RGBA_UNORM8 texture, which
    // accepts sRGB, and attachment 1 is the R_F16 one, which does not.
    Target* two = objects.target({color, half});
    Program* raster = objects.program(Program_Kind::RASTER);
    Program* compute = objects.program(Program_Kind::COMPUTE);
    Buffer* buffer = objects.buffer(256);
    Draw_State srgb1 = default_draw_state;
    // The blend index is that of the draw buffer, so this asks for sRGB on whatever draw buffer 1
    // selects.
    srgb1.blend[1].srgb = true;
    Draw_State srgb0 = default_draw_state;
    srgb0.blend[0].srgb = true;

    struct Case {
        const char* name;
        Target* target;
        Program* program;
        std::vector<u32> draw_buffers;
        Draw_State state;
        std::vector<Buffer_Descriptor> buffers;
        Strings errors;
    };
    // The checks go on after a failure, so the expected lists hold each message in the order in
    // which it is raised: program, target, draw buffers, then descriptors. A nil target leaves the
    // draw buffers unchecked, since there is nothing to count them against. The last case raises
    // three messages from one call.
    const Case cases[] = {
        {"nothing given", nullptr, nullptr, {0}, default_draw_state, {}, {"nil program", "nil target"}},
        {"compute program", two, compute, {0}, default_draw_state, {},
         {"expected 'RASTER' program, got COMPUTE instead"}},
        {"no draw buffers", two, raster, {}, default_draw_state, {}, {"missing draw buffers"}},
        {"draw buffer past the attachments", two, raster, {0, 2}, default_draw_state, {},
         {"out of bounds draw buffer 1 (attachment 2), target only has 2 attachments"}},
        {"srgb on a half-float attachment", two, raster, {0, 1}, srgb1, {},
         {"srgb in draw buffer 1 (attachment 1) blend state can only be applied to a RGBA_UNORM8 attachment, got "
          "R_F16 attachment instead"}},
        {"all at once", two, compute, {}, default_draw_state, {{buffer, {}, {}, 0, 0}},
         {"expected 'RASTER' program, got COMPUTE instead", "missing draw buffers",
          "buffer descriptor '0' contains nil access"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh capture for each case keeps messages of earlier cases out of the comparison.
        Log_Capture log;
        EXPECT_FALSE(draw(k.target, k.program, k.draw_buffers, 3, 0, k.state, no_vertices, k.buffers, {}));
        EXPECT_EQ(log.errors(), k.errors);
        // The buffer is not emptied between cases, so a record left by one of them would fail the
        // later ones too.
        EXPECT_TRUE(recorded().empty());
    }
    // Passing cases: sRGB on the RGBA_UNORM8 attachment, draw buffers within the target.
    Log_Capture log;
    // sRGB is on only for draw buffer 0, the RGBA_UNORM8 one. The R_F16 attachment beside it is no
    // obstacle as long as its own blend state has sRGB off.
    EXPECT_TRUE(draw(two, raster, std::vector<u32>{0, 1}, 3, 0, srgb0, no_vertices, {}, {}));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Recording, MessagesCarryTheCallersLocation) {
    Log_Capture log;
    // Has to stay directly above the dispatch call. Any line put between the two, even a comment,
    // makes the expected number wrong.
    int line = __LINE__ + 1;
    EXPECT_FALSE(dispatch(objects.program(Program_Kind::RASTER), {}, {}, {}, {1, 1, 1}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "expected 'COMPUTE' program, got RASTER instead");
    EXPECT_EQ(log.lines[0].level, core::Error);
    // The reported line is that of the call in this test, not one inside the function that does
    // the check.
    EXPECT_EQ(log.lines[0].line, (unsigned)line);
}

TEST_F(Recording, NothingIsLoggedWhenTheLoggerAdmitsOnlyHigherLevels) {
    Log_Capture log;
    // Raises the threshold above Error. The message is dropped, but the dispatch must still be
    // refused: whether a check passes doesn't depend on whether its message is logged.
    core::context().logger.lowest_level = core::Fatal;
    EXPECT_FALSE(dispatch(nullptr, {}, {}, {}, {1, 1, 1}));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Recording, BufferDescriptorChecks) {
    Buffer* b256 = objects.buffer(256);
    const Value_Access rw{VALUE_ACCESS_READ | VALUE_ACCESS_WRITE, 0};
    struct Case {
        std::vector<Buffer_Descriptor> descriptors;
        Strings errors;
    };
    // The boundary cases are 156 + 100 = 256, which just fits in the 256-byte buffer, and 200 +
    // 100 = 300, which doesn't. A memory flag without read or write counts as no access. In the
    // last case 8 + (2^64 - 1) wraps around to 7, so comparing the plain sum with the size would
    // let it through. A length of 0 is accepted.
    const Case cases[] = {
        {{{b256, rw, {}, 0, 256}}, {}},
        {{{b256, rw, {}, 156, 100}}, {}},
        {{{b256, rw, {}, 200, 100}}, {"buffer descriptor '0' contains out of bounds subregion (offset = 200, length = 100)"}},
        {{{b256, rw, {}, 0, 0}, {nullptr, rw, {}, 0, 0}}, {"buffer descriptor '1' contains nil buffer"}},
        {{{b256, {0, VALUE_MEMORY_COHERENT}, {}, 0, 8}}, {"buffer descriptor '0' contains nil access"}},
        {{{b256, rw, {}, 8, ~u64(0)}},
         {"buffer descriptor '0' contains out of bounds subregion (offset = 8, length = 18446744073709551615)"}},
    };
    for (usize i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Log_Capture log;
        // The return value and the messages have to agree: true exactly when nothing was reported.
        EXPECT_EQ(validate_buffer_descriptors(cases[i].descriptors), cases[i].errors.empty());
        EXPECT_EQ(log.errors(), cases[i].errors);
    }
}

TEST_F(Recording, ImageDescriptorChecks) {
    const Value_Access w{VALUE_ACCESS_WRITE, 0};
    Texture* f16 = objects.texture(Texture_Format::RGBA_F16, 2);
    Texture* unorm = objects.texture(Texture_Format::RGBA_UNORM8);
    Texture* u8 = objects.texture(Texture_Format::RGBA_U8);
    Texture* f32 = objects.texture(Texture_Format::R_F32);

    Program* p = objects.program(Program_Kind::COMPUTE);
    // The number after the kind is the index into the descriptor list, so u_out is matched with
    // descriptor 0 and u_volume with descriptor 1.
    objects.add_binding(p, "u_out", Value_Kind::IMAGE2D, 0, Texture_Format::R_F32);
    objects.add_binding(p, "u_volume", Value_Kind::IMAGE3D, 1, Texture_Format::RGBA_UNORM8);
    objects.add_binding(p, "u_far", Value_Kind::IMAGE2D, 5, Texture_Format::R_F32);  // beyond the list: not checked
    Program* unformatted = objects.program(Program_Kind::COMPUTE);
    // An image uniform whose format isn't declared. No texture can match it, which the case using
    // this program relies on.
    objects.add_binding(unformatted, "u_any", Value_Kind::IMAGE2D, 0, std::nullopt);

    struct Case {
        const char* name;
        const Program* program;
        std::vector<Image_Descriptor> descriptors;
        // Kept apart from the message list because a uniform with no declared format makes the
        // check fail without a message, so an empty list doesn't prove success.
        bool ok;
        Strings errors;
    };
    // Here one message at most is expected per call. Textures are checked for nil across the whole
    // list before any access is looked at, so the nil texture at index 1 wins over the nil access
    // at index 0. In the format case descriptor 1 would fail too but isn't reported. The kind case
    // uses RGBA_U8 so that the format check against RGBA_UNORM8 passes and the kind check is
    // reached.
    const Case cases[] = {
        {"nil texture found before nil access", nullptr, {{f32, 0, {}, {}}, {nullptr, 0, w, {}}}, false,
         {"image descriptor '1' contains nil image"}},
        {"nil access", nullptr, {{f32, 0, w, {}}, {f32, 0, {}, {}}}, false, {"image descriptor '1' contains nil access"}},
        {"level beyond the texture", nullptr, {{f16, 2, w, {}}}, false,
         {"image descriptor '0' contains out of bounds texture level '2', texture only has '2' level(s)"}},
        {"format differs from the declared one", p, {{f16, 1, w, {}}, {f16, 0, w, {}}}, false,
         {"image descriptor '0' contains texture with format 'RGBA_F16', expected format 'R_F32' (or compatible) for "
          "image 'u_out'"}},
        {"kind differs from the declared one", p, {{f32, 0, w, {}}, {u8, 0, w, {}}}, false,
         {"image descriptor '1' is a ^Texture2D, expected ^Texture3D for image 'u_volume'"}},
        {"compatible format of the other kind", p, {{f32, 0, w, {}}}, true, {}},
        {"undeclared format", unformatted, {{f32, 0, w, {}}}, false, {}},
        {"nil program skips the uniform checks", nullptr, {{unorm, 0, w, {}}}, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Log_Capture log;
        EXPECT_EQ(validate_image_descriptors(k.descriptors, k.program), k.ok);
        EXPECT_EQ(log.errors(), k.errors);
    }
    // RGBA_U8 bound where RGBA_UNORM8 is declared passes the format check.
    Program* q = objects.program(Program_Kind::COMPUTE);
    // Compatible formats need not be equal. This case has a matching 2D kind, so only the format
    // decides the result.
    objects.add_binding(q, "u_color", Value_Kind::IMAGE2D, 0, Texture_Format::RGBA_UNORM8);
    EXPECT_TRUE(validate_image_descriptors(std::vector<Image_Descriptor>{{u8, 0, w, {}}}, q));
}

TEST_F(Recording, TextureDescriptorChecks) {
    Texture* unorm = objects.texture(Texture_Format::RGBA_UNORM8);
    Texture* f32 = objects.texture(Texture_Format::R_F32);
    // Has the format that u_env declares but another kind, so the kind check alone can reject it.
    Texture* cube = objects.texture(Texture_Format::RGBA_F16, 1, Texture_Kind::TEXTURE_CM);
    Program* p = objects.program(Program_Kind::RASTER);
    objects.add_binding(p, "u_height", Value_Kind::SAMPLER2D, 0, Texture_Format::R_F32);
    objects.add_binding(p, "u_env", Value_Kind::SAMPLER2D, 1, Texture_Format::RGBA_F16);

    // Builds a descriptor that is zero except for the texture and the sampler's linear flag.
    auto desc = [](Texture* t, bool linear = false) {
        Texture_Descriptor d{};
        d.texture = t;
        d.sampler.linear = linear;
        return d;
    };
    struct Case {
        const char* name;
        std::vector<Texture_Descriptor> descriptors;
        Strings errors;
    };
    // The nil entry also asks for linear conversion, which shows that the nil check comes before
    // the texture's format is read. In the format case the cube map at index 1 is wrong as well,
    // but only the first mismatch is reported. The last case has a third descriptor with no
    // sampler declared for it, so only the general checks apply to it.
    const Case cases[] = {
        {"nil texture", {desc(f32), desc(nullptr, true)}, {"texture descriptor '1' contains nil texture"}},
        {"linear on a float texture", {desc(f32, true)},
         {"texture descriptor '0' contains linear conversion in sampler with texture format 'R_F32' (this is only "
          "allowed with texture format RGBA_UNROM8)"}},
        {"sampler format", {desc(unorm), desc(cube)},
         {"texture descriptor '0' contains texture with format 'RGBA_UNORM8', expected format 'R_F32' (or compatible) "
          "for sampler 'u_height'"}},
        {"sampler kind", {desc(f32), desc(cube)},
         {"texture descriptor '1' is a ^TextureCM, expected ^Texture2D for sampler 'u_env'"}},
        {"linear on RGBA_UNORM8 is fine", {desc(f32), desc(objects.texture(Texture_Format::RGBA_F16)), desc(unorm, true)},
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Log_Capture log;
        EXPECT_EQ(validate_texture_descriptors(k.descriptors, p), k.errors.empty());
        EXPECT_EQ(log.errors(), k.errors);
    }
}

TEST_F(Recording, ANegativeDescriptorIndexInAUniformIsNotLookedUp) {
    Program* p = objects.program(Program_Kind::COMPUTE);
    // Index -1 stands for no descriptor. Converted to an unsigned index it would point far outside
    // the list, so it has to be skipped before any lookup.
    objects.add_binding(p, "u_out", Value_Kind::IMAGE2D, -1, Texture_Format::R_F32);
    const Value_Access w{VALUE_ACCESS_WRITE, 0};
    // The format differs from the declared one on purpose: had the uniform been matched with this
    // descriptor, the check would have failed.
    EXPECT_TRUE(validate_image_descriptors(std::vector<Image_Descriptor>{{objects.texture(Texture_Format::RGBA_F16), 0, w, {}}}, p));
}

// ---- Recorded draws and dispatches ---------------------------------------------------------------------

TEST_F(Recording, DrawCopiesItsArgumentsAndCountsStatistics) {
    Texture* color = objects.texture(Texture_Format::RGBA_UNORM8);
    Target* target = objects.target({color});
    Program* p = objects.program(Program_Kind::RASTER);
    Buffer* vb = objects.buffer(1024);
    Vertex_Input vi{};
    vi.per_vertex.buffer = vb;
    vi.per_vertex.stride = 12;
    vi.per_vertex.attribute_count = 1;
    vi.per_vertex.attributes[0].kind = Vertex_Attribute_Kind::VEC3;
    Draw_State state = default_draw_state;
    // Makes the state differ from the default, so the comparison below proves that the state
    // passed in was recorded.
    state.scissor.enabled = true;
    // Ten entries, all 0, because the target has a single attachment and any other index would be
    // refused. The record keeps eight of them.
    std::vector<u32> db(10, 0);
    Texture_Descriptor td{};
    td.texture = color;
    std::vector<Texture_Descriptor> textures(3, td);
    std::vector<Buffer_Descriptor> buffers = {{vb, {VALUE_ACCESS_READ, 0}, {}, 0, 1024}};

    ASSERT_TRUE(draw(target, p, db, 7, 2, state, vi, buffers, textures));
    auto rs = recorded();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0]->kind, Command_Kind::DRAW);
    EXPECT_EQ(rs[0]->size, 3224);  // no register changed: no tail
    auto* d = payload_as<Command_Draw>(rs[0]);
    // These are byte comparisons of whole structs. A field that the recorder forgets to copy fails
    // here even if nothing else in this test looks at it.
    EXPECT_EQ(std::memcmp(&d->state, &state, sizeof state), 0);
    EXPECT_EQ(std::memcmp(&d->vertex_input, &vi, sizeof vi), 0);
    EXPECT_EQ(d->program, p);
    EXPECT_EQ(d->target, target);
    EXPECT_EQ(d->topology, Topology::TRIANGLES);
    EXPECT_EQ(d->draw_buffer_count, 8);
    EXPECT_EQ(d->buffer_count, 1);
    EXPECT_EQ(d->buffers[0].length, 1024u);
    EXPECT_EQ(d->image_count, 0);
    EXPECT_EQ(d->texture_count, 3);
    EXPECT_EQ(d->count, 7u);
    EXPECT_EQ(d->first, 2u);
    // A plain draw records 0 instances, not 1.
    EXPECT_EQ(d->instances, 0u);
    EXPECT_EQ(ctx()->stat_vertices[0], 7u);
    // Whole triangles only: 7 vertices give 7 / 3 = 2, and the vertex left over counts only in the
    // vertex statistic.
    EXPECT_EQ(ctx()->stat_triangles[0], 2u);
    EXPECT_EQ(ctx()->stat_draws[0], 1u);
    // Execution closes the round of counting: the numbers move to index 1, where the finished
    // round can be read, and index 0 starts again at zero.
    execute(ctx());
    EXPECT_EQ(ctx()->stat_draws[0], 0u);
    EXPECT_EQ(ctx()->stat_draws[1], 1u);
    EXPECT_EQ(ctx()->stat_triangles[1], 2u);
}

TEST_F(Recording, DispatchValidatesEveryDescriptorButRecordsTheFirstSixteen) {
    Program* p = objects.program(Program_Kind::COMPUTE);
    Texture* tex = objects.texture(Texture_Format::R_F32);
    Texture_Descriptor td{};
    td.texture = tex;
    std::vector<Texture_Descriptor> textures(20, td);
    std::vector<Image_Descriptor> images = {{tex, 0, {VALUE_ACCESS_WRITE, 0}, {}}};

    // Index 18 lies past the sixteen descriptors that a record can hold. The dispatch must still
    // be refused, so validation has to run on the full list before it is cut.
    textures[18].texture = nullptr;
    Log_Capture log;
    EXPECT_FALSE(dispatch(p, {}, images, textures, {8, 4, 2}));
    EXPECT_EQ(log.errors(), Strings{"texture descriptor '18' contains nil texture"});

    textures[18].texture = tex;
    ASSERT_TRUE(dispatch(p, {}, images, textures, {8, 4, 2}));
    // The refused dispatch left nothing behind, so the first record is the one from the second
    // call.
    auto* d = payload_as<Command_Dispatch>(recorded().at(0));
    EXPECT_EQ(d->program, p);
    // Twenty valid descriptors are cut to sixteen without a message.
    EXPECT_EQ(d->texture_count, 16);
    EXPECT_EQ(d->image_count, 1);
    EXPECT_EQ(d->images[0].texture, tex);
    EXPECT_EQ(d->buffer_count, 0);
    EXPECT_EQ(d->groups[0], 8u);
    EXPECT_EQ(d->groups[2], 2u);
    EXPECT_EQ(ctx()->stat_dispatches[0], 1u);
}

TEST_F(Recording, ChangedRegistersAreCapturedAtRecordTime) {
    Program* p = objects.program(Program_Kind::COMPUTE);
    i64 f = objects.add_register(p, Value_Kind::FLOAT, 2.5f);
    struct V4 {
        f32 v[4];
    };
    i64 v4 = objects.add_register(p, Value_Kind::VEC4, V4{{1, 2, 3, 4}});
    i64 b = objects.add_register(p, Value_Kind::BOOL, u32(1));
    // Registers get their dirty bits in the order they are added: FLOAT is bit 0, VEC4 bit 1 and
    // BOOL bit 2.
    ASSERT_EQ(p->dirty_registers[0], 0b111u);

    ASSERT_TRUE(dispatch(p, {}, {}, {}, {1, 1, 1}));
    // The writer changes a value after recording: the command keeps what it captured.
    f32 later = 9.0f;
    std::memcpy(p->registers[(usize)f].data, &later, 4);
    // Writing the bytes alone isn't enough. The bit tells the next command to capture the register
    // again, and bit 0 belongs to the FLOAT because it was added first.
    p->dirty_registers[0] |= 1;

    auto rs = recorded();
    ASSERT_EQ(rs.size(), 1u);
    // The tail sizes in these tests go up to multiples of 16: 30 becomes 32 here, and the single
    // 7-byte slot further down becomes 16.
    EXPECT_EQ(rs[0]->size, 2552 + 32);  // slots 7 + 19 + 4 = 30 bytes, rounded to 32
    auto* d = payload_as<Command_Dispatch>(rs[0]);
    // The mask tells which registers the tail holds. Their slots follow each other in bit order
    // without an index of their own, so mask and tail have to be read together.
    EXPECT_EQ(d->register_mask[0], 0b111u);
    EXPECT_EQ(d->register_mask[1], 0u);
    // The captured values start right behind the fixed part of the payload.
    const u8* tail = reinterpret_cast<const u8*>(d) + sizeof(Command_Dispatch);
    f32 captured;
    std::memcpy(&captured, tail, 4);
    EXPECT_EQ(captured, 2.5f);
    V4 vec;
    // The VEC4 starts after the 7 bytes of the FLOAT slot, at an offset that isn't a multiple of
    // 4. That is why the values are copied out and not read through a typed pointer.
    std::memcpy(&vec, tail + 7, 16);
    EXPECT_EQ(vec.v[3], 4.0f);
    u32 flag;
    // The third slot starts at 7 + 19 = 26, and the four bytes read here end exactly at the 30
    // bytes measured.
    std::memcpy(&flag, tail + 26, 4);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(p->dirty_registers[0], 1u);  // only the register written after the capture
    (void)v4;
    (void)b;

    // The next command carries only that register; one after it carries nothing.
    ASSERT_TRUE(dispatch(p, {}, {}, {}, {1, 1, 1}));
    // The dispatch before this one captured the FLOAT and cleared its bit, so this one finds
    // nothing dirty.
    ASSERT_TRUE(dispatch(p, {}, {}, {}, {1, 1, 1}));
    rs = recorded();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[1]->size, 2552 + 16);
    // With a single register in the mask its value sits at the very start of the tail.
    std::memcpy(&captured, reinterpret_cast<const u8*>(command_payload(rs[1])) + sizeof(Command_Dispatch), 4);
    EXPECT_EQ(captured, 9.0f);
    EXPECT_EQ(rs[2]->size, 2552);
    EXPECT_EQ(payload_as<Command_Dispatch>(rs[2])->register_mask[0], 0u);
}

TEST_F(Recording, ASamplerRegisterIsCapturedOnlyOnceItsDescriptorIsBound) {
    Target* target = objects.target({objects.texture(Texture_Format::RGBA_UNORM8)});
    Program* p = objects.program(Program_Kind::RASTER);
    Texture* tex = objects.texture(Texture_Format::R_F32);
    // Unit 3 needs at least four texture descriptors in a draw. Adding the binding also creates a
    // dirty register, here at bit 0.
    objects.add_binding(p, "u_tex", Value_Kind::SAMPLER2D, 3, Texture_Format::R_F32);
    i64 u = objects.add_register(p, Value_Kind::UINT, u32(77));
    Texture_Descriptor td{};
    td.texture = tex;
    std::vector<u32> db = {0};

    ASSERT_TRUE(draw(target, p, db, 3, 0, default_draw_state, no_vertices, {}, std::vector<Texture_Descriptor>(2, td)));
    auto rs = recorded();
    // Two textures cover units 0 and 1 only, so the sampler is passed over: 3224 bytes for the
    // fixed record plus 16 for the tail.
    EXPECT_EQ(rs[0]->size, 3240);  // only the UINT register: 7 bytes, rounded to 16
    EXPECT_EQ(payload_as<Command_Draw>(rs[0])->register_mask[0], u64(1) << u);
    // Leaving the bit set is what makes the next draw try again. If it were cleared here, the
    // sampler's unit would not reach a later command.
    EXPECT_EQ(p->dirty_registers[0], 1u);  // the sampler stays dirty

    // Four textures cover units 0 to 3. The sampler is captured now, and the UINT isn't sent again
    // because the first draw already took it.
    ASSERT_TRUE(draw(target, p, db, 3, 0, default_draw_state, no_vertices, {}, std::vector<Texture_Descriptor>(4, td)));
    rs = recorded();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1]->size, 3240);
    EXPECT_EQ(payload_as<Command_Draw>(rs[1])->register_mask[0], 1u);
    i32 slot;
    std::memcpy(&slot, reinterpret_cast<const u8*>(command_payload(rs[1])) + sizeof(Command_Draw), 4);
    // The value captured for a sampler is its unit number, not anything taken from the texture.
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(p->dirty_registers[0], 0u);
}

TEST_F(Recording, AnImageRegisterCountsTheImageDescriptorsOfTheDispatch) {
    Program* p = objects.program(Program_Kind::COMPUTE);
    Texture* tex = objects.texture(Texture_Format::R_F32);
    // The unit is 1, so at least two image descriptors are needed. The first dispatch has two
    // textures but one image, and counting textures by mistake would capture the register too
    // early.
    objects.add_binding(p, "u_out", Value_Kind::IMAGE2D, 1, Texture_Format::R_F32);
    Texture_Descriptor td{};
    td.texture = tex;
    const Value_Access w{VALUE_ACCESS_WRITE, 0};
    // Two texture descriptors do not bind image unit 1.
    ASSERT_TRUE(dispatch(p, {}, std::vector<Image_Descriptor>{{tex, 0, w, {}}}, std::vector<Texture_Descriptor>(2, td),
                         {1, 1, 1}));
    EXPECT_EQ(p->dirty_registers[0], 1u);
    // With two images unit 1 is covered and the register is taken, although no texture is passed
    // this time.
    ASSERT_TRUE(dispatch(p, {}, std::vector<Image_Descriptor>(2, {tex, 0, w, {}}), {}, {1, 1, 1}));
    EXPECT_EQ(p->dirty_registers[0], 0u);
}

TEST_F(Recording, AMatrixRegisterCopiesOnlyItsSixtyFourStoredBytes) {
    Program* p = objects.program(Program_Kind::COMPUTE);
    f32 m[16];
    for (int i = 0; i < 16; ++i) m[i] = (f32)i;
    objects.add_register(p, Value_Kind::MAT4X4, m);
    Dirty_Registers measured = measure_dirty_registers(p, 0, 0);
    // The slot is 64 bytes of matrix plus 3, so the measured size is larger than what may be read
    // from the register. Copying 67 bytes would read past the stored value.
    EXPECT_EQ(measured.tail_size, 67);
    // Longer than the slot and filled with a marker byte, so a write beyond offset 66 becomes
    // visible.
    std::vector<u8> tail(80, 0xEE);
    // The capture is called directly here, so the test takes the context's lock around it, and
    // gives it up again before the dispatch below.
    ctx()->mutex.lock();
    capture_dirty_registers(p, measured, tail.data());
    ctx()->mutex.unlock();
    EXPECT_EQ(std::memcmp(tail.data(), m, 64), 0);
    EXPECT_EQ(tail[67], 0xEE);  // nothing written past the slot
    // The direct capture cleared the dirty bit just as a recorded command would, so this record
    // has no tail.
    ASSERT_TRUE(dispatch(p, {}, {}, {}, {1, 1, 1}));  // nothing dirty any more
    EXPECT_EQ(recorded().at(0)->size, 2552);
}

// ---- Write serials ----------------------------------------------------------------------------------

// A copy of texel rows records one blit of those rows, the whole width, at the same place in both
// textures; rows outside either texture, no rows or a narrower destination record nothing.
TEST_F(Recording, TextureRowCopiesRecordTheirRowsAndRefuseRowsOutsideEitherTexture) {
    const auto sized = [&](u32 w, u32 h) {
        Texture* t = objects.texture(Texture_Format::RGBA_F32);
        // The size is kept both on the texture and on its level 0. The two are set together so
        // that a check finds the same extent whichever it reads.
        t->extent[0] = t->levels[0].extent[0] = w;
        t->extent[1] = t->levels[0].extent[1] = h;
        return t;
    };
    Texture* from = sized(8, 6);
    Texture* to = sized(8, 6);
    Texture* narrow = sized(4, 6);
    // Taken before the copy, so that the source can be shown to keep its serial while the
    // destination gets a new one.
    const u64 from_serial = texture_write_serial(from), to_serial = texture_write_serial(to);
    // Rows 2, 3 and 4 of six. Both regions should therefore start at (0, 2, 0) and measure 8 by 3
    // by 1.
    ASSERT_TRUE(copy_texture_rows(from, to, 2, 3));
    std::vector<Command_Header*> r = recorded();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]->kind, Command_Kind::BLIT);
    const auto* blit = payload_as<Command_Blit>(r[0]);
    for (const Resource_Region* region : {&blit->src_region, &blit->dst_region}) {
        ASSERT_EQ(region->tag, Region_Tag::TEXTURE_SUBREGION);
        const Texture_Subregion& s = region->texture_subregion;
        EXPECT_EQ(s.level, 0u);
        EXPECT_EQ((std::array<u32, 3>{s.offset[0], s.offset[1], s.offset[2]}), (std::array<u32, 3>{0, 2, 0}));
        EXPECT_EQ((std::array<u32, 3>{s.size[0], s.size[1], s.size[2]}), (std::array<u32, 3>{8, 3, 1}));
    }
    EXPECT_EQ(texture_write_serial(from), from_serial);
    EXPECT_NE(texture_write_serial(to), to_serial);
    // The last rows, then what is refused.
    EXPECT_TRUE(copy_texture_rows(from, to, 5, 1));
    // The copy above ends exactly at the last row, 5 + 1 = 6. This one needs 4 + 3 = 7 rows and is
    // refused.
    EXPECT_FALSE(copy_texture_rows(from, to, 4, 3));
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a valid end row, so the range
    // check can't rely on that sum.
    EXPECT_FALSE(copy_texture_rows(from, to, 0xFFFFFFFFu, 2));
    EXPECT_FALSE(copy_texture_rows(from, to, 0, 0));
    EXPECT_FALSE(copy_texture_rows(from, narrow, 0, 1));
    EXPECT_FALSE(copy_texture_rows(nullptr, to, 0, 1));
    // Only the two accepted copies left a record.
    EXPECT_EQ(recorded().size(), 2u);
}

// What moves a texture's write serial: every recording call that can change the texture's content, and
// only those; reading it (sampled by a draw or dispatch, bound as a read-only image, downloaded) does not.
TEST_F(Recording, TheWriteSerialMovesForEveryCommandThatCanWriteTheTextureAndForNoneThatOnlyReadsIt) {
    auto make = [&](Texture_Format f) {
        // These textures come from the library's own create call, not from the fixture's objects,
        // so the test has to destroy them itself at the end.
        return create_texture(ctx(), 4, 4, f, Texture_Usage::ATTACHMENT, 1, "serial");
    };
    Texture* color = make(Texture_Format::RGBA_UNORM8);
    Texture* image = make(Texture_Format::R_F32);
    Texture* read_image = make(Texture_Format::R_F32);
    Texture* sampled = make(Texture_Format::RGBA_UNORM8);
    ASSERT_TRUE(color && image && read_image && sampled);
    const Target_Attachment attachments[] = {{color, 0, std::nullopt}};
    Target* target = create_target(ctx(), attachments, "serial");
    ASSERT_NE(target, nullptr);
    Program* raster = objects.program(Program_Kind::RASTER);
    Program* compute = objects.program(Program_Kind::COMPUTE);
    Texture_Descriptor read{};
    read.texture = sampled;
    const Texture_Descriptor reads[] = {read};
    const u32 draw_buffers[] = {0};
    const Color_RGBA black[] = {Color_RGBA{0, 0, 0, 1}};

    struct Case {
        const char* what;
        // The closures hold references to the locals above. That works because they run only
        // inside this test, while those locals are alive.
        std::function<bool()> record;
        std::vector<Texture*> written;
    };
    const Case cases[] = {
        {"clear of the texture", [&] { clear_texture(color, 0, Clear_Value{}); return true; }, {color}},
        {"clear of a target it is attached to",
         [&] { return clear_target(target, draw_buffers, attachment_bit(Target_Attachment_Kind::COLOR0), black); }, {color}},
        {"draw into that target, sampling another texture",
         [&] { return draw(target, raster, draw_buffers, 3, 0, default_draw_state, no_vertices, {}, reads); }, {color}},
        {"dispatch writing one image, reading another image and a sampled texture",
         [&] {
             // The array may be local to the closure, since the dispatch puts the descriptors it
             // needs into its record before it returns.
             const Image_Descriptor images[] = {{image, 0, {VALUE_ACCESS_WRITE, 0}, {}},
                                                {read_image, 0, {VALUE_ACCESS_READ, 0}, {}}};
             return dispatch(compute, {}, images, reads, {1, 1, 1});
         },
         {image}},
        {"dispatch reading and writing one image",
         [&] {
             // The same texture that the case before only read. The access flags of the descriptor
             // decide whether the serial moves, not the texture or its use as an image.
             const Image_Descriptor images[] = {{read_image, 0, {VALUE_ACCESS_READ | VALUE_ACCESS_WRITE, 0}, {}}};
             return dispatch(compute, {}, images, {}, {1, 1, 1});
         },
         {read_image}},
        {"upload", [&] { return upload_texture(sampled, create_texture_transfer(sampled).transfer).ok; }, {sampled}},
        {"download", [&] { return download_texture(sampled, create_texture_transfer(sampled).transfer).ok; }, {}},
    };
    std::vector<u64> seen;
    // Begins with the serials from creation, so a later number may not repeat one of those either.
    for (Texture* t : {color, image, read_image, sampled}) seen.push_back(texture_write_serial(t));
    // Inside this loop c is the current case and hides the fixture's context member of the same
    // name. The closures are not affected, as they go through ctx().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Texture* all[] = {color, image, read_image, sampled};
        std::vector<u64> before;
        for (const Texture* t : all) before.push_back(texture_write_serial(t));
        ASSERT_TRUE(c.record());
        for (usize i = 0; i < 4; ++i) {
            const bool written = std::find(c.written.begin(), c.written.end(), all[i]) != c.written.end();
            const u64 now = texture_write_serial(all[i]);
            // Works in both directions: a written texture has to change its number, and one that
            // was only read has to keep it.
            EXPECT_EQ(now != before[i], written) << "texture " << i;
            // A new number is one never seen before, on this texture or any other.
            if (written) {
                EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end());
                seen.push_back(now);
            }
        }
    }
    // A texture made where one was released does not take over its number.
    const u64 old = texture_write_serial(sampled);
    destroy_texture(sampled);
    // Carries the release through before the next texture is made, which gives it the chance to
    // take the same place. Only serials are compared, so the test holds whether the place is
    // reused or not.
    execute(ctx());
    Texture* again = make(Texture_Format::RGBA_UNORM8);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(texture_write_serial(again), old);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), texture_write_serial(again)), seen.end());
    // The target goes first because color is still attached to it.
    destroy_target(target);
    // The list has again in place of sampled, which was already destroyed above.
    for (Texture* t : {color, image, read_image, again}) destroy_texture(t);
    execute(ctx());
}

}  // namespace
