// A node's texture slots before a step, on the null backend: sizes by scaling (terrain, planet and
// viewport), outputs with their mip chain, labels and second buffer, inputs that follow the buffer
// their source wrote last or read a default texture, the Renderer's inputs without a pin, descriptors
// that do not fit their links, outputs and temporaries remade when their size changes (temporaries
// going back to the pool, never destroyed behind its back), and failed creations.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "qri/context.h"

namespace {

using namespace engine_test;
using relvyn::terrain::terrain_texture_size;
using relvyn::terrain::terrain_update_textures;
using T = nodes::Texture_Type;
using S = Texture_Scaling;

// Calls the texture step directly on one node at a time and runs no frame, so each test decides
// the order in which source and reader nodes get their textures.
class EngineTextures : public Engine_Test {
protected:
    // Returns the step's own result and swallows what it prints. A given vector is overwritten
    // rather than appended to, so a second call with the same vector shows that call's lines
    // alone.
    bool update(nodes::Node& n, std::vector<std::string>* lines = nullptr) {
        bool ok = false;
        std::vector<std::string> out = stdout_lines([&] { ok = terrain_update_textures(&n, &tc); });
        if (lines) *lines = out;
        return ok;
    }

    // The braces fill Texture_Info by position, and the last two fields are both bools: swapping
    // double_buffer and mipmaps would still compile and silently make a different texture.
    nodes::Texture_Info texture(T type, Texture_Allocation allocation, std::string name, S scaling = S::Identical,
                                bool double_buffer = false, bool mipmaps = false) {
        return {type, allocation, std::move(name), scaling, double_buffer, mipmaps};
    }
};

TEST_F(EngineTextures, SizesByScaling) {
    tc.work_resolution = {1024, 1024, 256};
    tc.viewport_size = {48, 32};
    tc.planet_resolution = 32;
    using Size = std::array<u32, 3>;
    // One scaling with the size expected for terrain data and for planet data, both as x, y, z.
    struct Case {
        S scaling;
        Size terrain, planet;
    };
    // Viewport scalings take x and y from the viewport but scale z from the work resolution:
    // ViewportHalf gives 48/2, 32/2 and 256/2, so {24, 16, 128}. Planet data is a cube of
    // planet_resolution; Half makes it 16, while the viewport scalings leave it at 32.
    const Case cases[] = {
        {S::Identical, {1024, 1024, 256}, {32, 32, 32}},    {S::Half, {512, 512, 128}, {16, 16, 16}},
        {S::Quarter, {256, 256, 64}, {8, 8, 8}},            {S::Double, {2048, 2048, 512}, {64, 64, 64}},
        {S::Quadruple, {4096, 4096, 1024}, {128, 128, 128}}, {S::Viewport, {48, 32, 256}, {32, 32, 32}},
        {S::ViewportHalf, {24, 16, 128}, {32, 32, 32}},     {S::ViewportQuarter, {12, 8, 64}, {32, 32, 32}},
        {S::ViewportHeighth, {6, 4, 32}, {32, 32, 32}},     {S::ViewportDouble, {96, 64, 512}, {32, 32, 32}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_texture_size(&tc, c.scaling, false), c.terrain) << (u64)c.scaling;
        EXPECT_EQ(terrain_texture_size(&tc, c.scaling, true), c.planet) << (u64)c.scaling;
    }
}

TEST_F(EngineTextures, OutputsAreMadeAtTheirSizeWithTheirMipChainAndSecondBuffer) {
    start(1024);
    nodes::Node_Info info;
    info.base.label = "Engine Filter";
    // The two slots keep the features apart: "half" has a mip chain and one buffer, "pair" has two
    // buffers and one level, so a mix-up of the two flags shows in either.
    info.textures = {texture(T::Heightmap, Texture_Allocation::Output, "half", S::Half, false, true),
                     texture(T::OneFloat, Texture_Allocation::Output, "pair", S::Quarter, true, false)};
    register_type<Node_Engine_Filter>(std::move(info));
    auto* f = add<Node_Engine_Filter>();
    tc.verbose = true;
    std::vector<std::string> lines;
    ASSERT_TRUE(update(f->node, &lines));
    tc.verbose = false;

    const Texture_Data* half = slot(&f->node, "half");
    ASSERT_TRUE(half->is_initialized);
    // An output belongs to its node; the flag is true for temporaries, which come from the shared
    // pool.
    EXPECT_FALSE(half->disposable);
    ASSERT_NE(half->texture[0], nullptr);
    EXPECT_EQ(half->texture[1], nullptr);
    EXPECT_EQ(half->texture[0]->extent[0], 512u);
    EXPECT_EQ(half->texture[0]->extent[1], 512u);
    // Half of 1024 is 512, or 2^9, and a chain from 512 down to 1 has 9 + 1 = 10 levels. The field
    // therefore holds the number of levels, not the index of the last one, which would be 9.
    EXPECT_EQ(half->max_mip_level, 10u);
    EXPECT_EQ(half->texture[0]->level_count, 10);
    EXPECT_EQ(label_of(half->texture[0]), "Terrain : node - 'Engine Filter' texture - 'half'");

    const Texture_Data* pair = slot(&f->node, "pair");
    ASSERT_NE(pair->texture[0], nullptr);
    ASSERT_NE(pair->texture[1], nullptr);
    EXPECT_EQ(pair->texture[0]->level_count, 1);
    EXPECT_EQ(pair->texture[1]->extent[0], 256u);
    EXPECT_EQ(label_of(pair->texture[1]), "Terrain : node - 'Engine Filter' texture - 'pair' (bis)");
    EXPECT_EQ(pair->texture[0]->format, qri::Texture_Format::R_F32);

    // One line per texture made, not per slot: one for "half" and two for the buffers of "pair".
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Creating texture  half resolution :  [512, 512, 512] name :  Terrain : node - 'Engine Filter' texture - 'half'");

    // Nothing changes when nothing changed.
    qri::Texture* kept = half->texture[0];
    ASSERT_TRUE(update(f->node, &lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(half->texture[0], kept);
}

TEST_F(EngineTextures, InputsFollowTheBufferTheirSourceWroteLast) {
    start();
    nodes::Node_Info source;
    // Two buffers are needed here so that the input has a second texture to switch to later in the
    // test.
    source.output_pins = {heightmap_pin("Heightmap", "output_main", false, true)};  // double-buffered
    register_type<Node_Engine_Source>(std::move(source));
    nodes::Node_Info filter;
    filter.input_pins = {heightmap_pin("Heightmap", "input_main"), heightmap_pin("Spare", "input_spare")};
    register_type<Node_Engine_Filter>(std::move(filter));
    nodes::Node_Info passive;
    passive.output_pins = {heightmap_pin("Heightmap", "output_main")};
    // The false argument sets this type apart from the other two: its nodes run no shader steps,
    // so a link from one supplies no texture.
    register_type<Node_Engine_Passive>(std::move(passive), false);

    Node_Engine_Source* s = nullptr;
    stdout_lines([&] { s = add<Node_Engine_Source>(); });  // a double-buffered output is reported
    auto* f = add<Node_Engine_Filter>();
    auto* p = add<Node_Engine_Passive>();
    link(s, 0, f, 0);
    link(p, 0, f, 1);
    // The source goes first because the filter's input takes over a texture the source must
    // already have. The passive node is never updated, and the filter still succeeds because that
    // link falls back to a default.
    ASSERT_TRUE(update(s->node));
    tc.verbose = true;
    std::vector<std::string> lines;
    ASSERT_TRUE(update(f->node, &lines));
    tc.verbose = false;

    const Texture_Data* out = slot(&s->node, "output_main");
    const Texture_Data* in = slot(&f->node, "input_main");
    ASSERT_NE(out->texture[0], nullptr);
    ASSERT_NE(out->texture[1], nullptr);
    // The input shares the source's texture by pointer instead of holding a copy, and it fills
    // only its first entry even though the source has two buffers.
    EXPECT_EQ(in->texture[0], out->texture[0]);
    EXPECT_EQ(in->texture[1], nullptr);
    EXPECT_TRUE(in->is_initialized);
    // A node that runs no shader steps gives nothing: the default of the slot's type.
    qri::Texture* black = tc.default_textures[(usize)T::Heightmap][(usize)nodes::Default_Texture::Black];
    EXPECT_EQ(slot(&f->node, "input_spare")->texture[0], black);
    // The single line is for "input_spare". Its pin is linked, yet it is reported as not connected
    // because the node behind the link gives nothing.
    EXPECT_EQ(lines, std::vector<std::string>{"Input not connected, assigning default texture Heightmap Black"});

    // The source wrote its other buffer: the input follows.
    Texture_Data* written = const_cast<Texture_Data*>(out);
    // Moves the source's indices by hand, with no dispatch, to stand for a completed write into
    // buffer 1. The input is not notified; it picks up the change the next time its own node is
    // updated.
    written->currentTexture = written->currentOutTexture = 1;
    ASSERT_TRUE(update(f->node));
    EXPECT_EQ(in->texture[0], out->texture[1]);

    // Unlinked, it reads the default again.
    graph::unlink_pin(s->node.node.outputs[0], f->node.node.inputs[0]);
    ASSERT_TRUE(update(f->node));
    EXPECT_EQ(in->texture[0], black);
}

TEST_F(EngineTextures, RendererInputsWithoutAPinReadTheRenderNotBeingWritten) {
    start();
    nodes::Node_Info renderer;
    renderer.textures = {texture(T::RenderHDR, Texture_Allocation::Input, "previous_render")};
    // The same descriptor is registered for both types, so the node type is the one difference
    // between the success here and the failure below. It is copied, not moved, because the next
    // line needs it again.
    register_type<Node_Renderer>(renderer);
    register_type<Node_Engine_Filter>(renderer);
    auto* r = add<Node_Renderer>();
    // The index names the render being written, and the slot reads the other of the pair: index 1
    // gives renderHDR[0], index 0 gives renderHDR[1].
    tc.renderHDR_index = 1;
    ASSERT_TRUE(update(r->node));
    EXPECT_EQ(slot(&r->node, "previous_render")->texture[0], tc.renderHDR[0]);
    tc.renderHDR_index = 0;
    ASSERT_TRUE(update(r->node));
    EXPECT_EQ(slot(&r->node, "previous_render")->texture[0], tc.renderHDR[1]);

    // Any other node with such a slot has a descriptor that does not fit.
    auto* f = add<Node_Engine_Filter>();
    EXPECT_FALSE(update(f->node));
    EXPECT_EQ(assertions(), std::vector<std::string>{"Texture not local nor matching pin: name previous_render"});
}

TEST_F(EngineTextures, ALinkToATextureItsSourceLacksIsADescriptorFault) {
    start();
    nodes::Node_Info source;
    source.base.label = "Engine Source";
    source.output_pins = {heightmap_pin("Heightmap", "output_main")};
    register_type<Node_Engine_Source>(std::move(source));
    nodes::Node_Info filter;
    filter.input_pins = {heightmap_pin("Heightmap", "input_main")};
    register_type<Node_Engine_Filter>(std::move(filter));
    auto* s = add<Node_Engine_Source>();
    auto* f = add<Node_Engine_Filter>();
    link(s, 0, f, 0);
    // Emptying the slots after linking leaves pin and link intact, so the lookup by the pin's
    // texture name is what fails. The message quotes that name and the label set above.
    s->node.textureData.clear();
    EXPECT_FALSE(update(f->node));
    EXPECT_EQ(assertions(),
              std::vector<std::string>{"Fatal error with texture link: could not find texture output_main in node Engine Source"});
}

TEST_F(EngineTextures, ViewportSizedOutputsAreRemadeWhenTheViewportChanges) {
    start();
    nodes::Node_Info info;
    // Both slots ask for the same scaling and differ in type, which alone decides whether the
    // viewport or the planet resolution sets the size.
    info.textures = {texture(T::Color, Texture_Allocation::Output, "view", S::Viewport),
                     texture(T::Planet_Color, Texture_Allocation::Output, "planet_view", S::Viewport)};
    register_type<Node_Engine_Filter>(std::move(info));
    auto* f = add<Node_Engine_Filter>();
    ASSERT_TRUE(update(f->node));
    const Texture_Data* view = slot(&f->node, "view");
    const Texture_Data* planet = slot(&f->node, "planet_view");
    // The pointers are saved because the slot is changed in place: after the resize,
    // view->texture[0] already names the new texture.
    qri::Texture* old_view = view->texture[0];
    qri::Texture* old_planet = planet->texture[0];
    EXPECT_EQ(old_view->extent[0], 48u);
    EXPECT_EQ(old_planet->extent[0], 32u);  // planet data: the planet resolution, whatever the viewport

    qri::execute(&qri_ctx);
    tc.viewport_size = {64, 40};
    std::vector<std::string> lines;
    ASSERT_TRUE(update(f->node, &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"TEXTURE SIZE NEED TO BE MODIFIED !!! From :  [48, 32]  To :  [64, 40]",
                                               "Deleting textures"}));
    // Just the viewport texture is replaced. The planet slot's size is still 32 after the change,
    // so it keeps its texture.
    EXPECT_EQ(destroyed(), std::vector<void*>{old_view});
    EXPECT_NE(view->texture[0], old_view);
    EXPECT_EQ(view->texture[0]->extent[0], 64u);
    EXPECT_EQ(view->texture[0]->extent[1], 40u);
    EXPECT_EQ(planet->texture[0], old_planet);
}

TEST_F(EngineTextures, ResizedTemporariesGoBackToThePool) {
    start();
    nodes::Node_Info info;
    // A double-buffered temporary takes two pool entries, so both must be handed back together on
    // a resize.
    info.textures = {texture(T::OneFloat, Texture_Allocation::Temporary, "scratch", S::Viewport, true)};
    register_type<Node_Engine_Filter>(std::move(info));
    auto* f = add<Node_Engine_Filter>();
    ASSERT_TRUE(update(f->node));
    const Texture_Data* scratch = slot(&f->node, "scratch");
    EXPECT_TRUE(scratch->disposable);
    ASSERT_EQ(tc.textures_pool.size(), 2u);
    EXPECT_EQ(scratch->texture[0], tc.textures_pool[0].texture);
    EXPECT_EQ(scratch->texture[1], tc.textures_pool[1].texture);
    // A copy of the array, not a reference, since the update below overwrites the slot's entries.
    const std::array<qri::Texture*, 2> small = scratch->texture;

    qri::execute(&qri_ctx);
    tc.viewport_size = {64, 40};
    ASSERT_TRUE(update(f->node));
    // The old pair is free in the pool and alive; the new pair has the new size.
    EXPECT_TRUE(destroyed().empty());
    // Neither 48 x 32 entry fits the 64 x 40 request, so the pool grows by two: 2 + 2 = 4.
    ASSERT_EQ(tc.textures_pool.size(), 4u);
    EXPECT_FALSE(tc.textures_pool[0].in_use);
    EXPECT_FALSE(tc.textures_pool[1].in_use);
    EXPECT_EQ(tc.textures_pool[0].texture, small[0]);
    EXPECT_EQ(scratch->texture[0], tc.textures_pool[2].texture);
    EXPECT_EQ(scratch->texture[0]->extent[0], 64u);
    EXPECT_EQ(scratch->texture[1]->extent[1], 40u);

    // Back to the first size: the first pair again, from the pool.
    tc.viewport_size = {48, 32};
    ASSERT_TRUE(update(f->node));
    // Comparing whole arrays also checks the order: each buffer gets back the entry it had before.
    // The pool staying at 4 shows that entries are matched by size and reused instead of made
    // anew.
    EXPECT_EQ(scratch->texture, small);
    EXPECT_EQ(tc.textures_pool.size(), 4u);
    EXPECT_FALSE(tc.textures_pool[2].in_use);
    EXPECT_FALSE(tc.textures_pool[3].in_use);
}

TEST_F(EngineTextures, AnOutputThatCannotBeMadeFailsTheNode) {
    start();
    nodes::Node_Info info;
    info.textures = {texture(T::OneFloat, Texture_Allocation::Output, "pair", S::Identical, true)};
    register_type<Node_Engine_Filter>(std::move(info));
    auto* f = add<Node_Engine_Filter>();
    const Texture_Data* pair = slot(&f->node, "pair");

    // Leaves no room for another texture, so even the first buffer cannot be made.
    fill_texture_pool(0);
    EXPECT_FALSE(update(f->node));
    EXPECT_FALSE(pair->is_initialized);

    // Room for one of the two buffers: the first is not kept half made.
    qri::destroy_texture(fillers.back());
    // Drops the handle just destroyed, so that the fixture's list holds only live textures.
    fillers.pop_back();
    qri::execute(&qri_ctx);
    qri::execute(&qri_ctx);
    EXPECT_FALSE(update(f->node));
    EXPECT_FALSE(pair->is_initialized);
    EXPECT_EQ(pair->texture[0], nullptr);
    // The first buffer was made in the freed room and destroyed again when the second failed, so
    // the slot is left as empty as before the attempt.
    EXPECT_EQ(destroyed().size(), 1u);
}

}  // namespace
