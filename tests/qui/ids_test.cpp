// Ids over the id stack, label text, retained windows, panels, values and state objects, the state
// arena and its overflow, and the checked misuse of the stacks.
#include <gtest/gtest.h>

#include <string>

#include "core/hash.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

constexpr u64 prime = 0x100000001b3ull;
u64 fnv(std::string_view s, u64 h = fnv_offset_basis) {
    for (char c : s) h = (h ^ u8(c)) * prime;
    return h;
}

struct Id_Case {
    const char* what;
    std::vector<std::string> scopes;  // pushed with push_id, outermost first
    std::string label;
    u64 expected;
};

TEST(Ids, LabelsAndScopesHashAsFnv1a64) {
    const u64 scope_a = fnv("Panel");
    const u64 scope_ab = fnv("Row 2", scope_a);
    const std::vector<Id_Case> cases = {
        {"empty label at top level is the offset basis", {}, "", 0xcbf29ce484222325ull},
        {"published vector \"a\"", {}, "a", 0xaf63dc4c8601ec8cull},
        {"published vector \"foobar\"", {}, "foobar", 0x85944171f73967e8ull},
        {"## keeps the whole label", {}, "Enable##vsync", fnv("Enable##vsync")},
        {"### keeps only what follows", {}, "Save As###dialog", fnv("dialog")},
        {"text before ### does not count", {}, "Open###dialog", fnv("dialog")},
        {"a label ending in ### is hashed whole", {}, "abc###", fnv("abc###")},
        {"#### restarts before the letter", {}, "####x", fnv("x")},
        {"##### restarts twice", {}, "#####x", fnv("x")},
        {"two runs: only the last counts", {}, "a###b###c", fnv("c")},
        {"empty label in a scope is the scope", {"Panel"}, "", scope_a},
        {"label in a scope", {"Panel"}, "OK", fnv("OK", scope_a)},
        {"nested scopes", {"Panel", "Row 2"}, "OK", fnv("OK", scope_ab)},
        {"### in a scope restarts from the scope", {"Panel"}, "Title###id", fnv("id", scope_a)},
    };
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    for (const Id_Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& s : c.scopes) push_id(ctx, s);
        EXPECT_EQ(get_id(ctx, c.label), c.expected);
        EXPECT_EQ(ctx.last_id, c.expected);
        for (usize i = 0; i < c.scopes.size(); ++i) pop_id(ctx);
        EXPECT_TRUE(ctx.id_stack.empty());
    }
    // Labels that differ after "##" differ; labels that differ before "###" do not.
    EXPECT_NE(get_id(ctx, "Enable##vsync"), get_id(ctx, "Enable##taa"));
    EXPECT_EQ(get_id(ctx, "Open###dlg"), get_id(ctx, "Close###dlg"));
    // Without "###" a top-level id is the plain hash, the same as the core helper's.
    EXPECT_EQ(get_id(ctx, "Enable##vsync"), core::fnv64a(std::string_view("Enable##vsync")));
}

TEST(Ids, BytesScopesAndTheOffsetBasisScope) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    const u64 object = 0x0000'7f12'3456'7890ull;
    // Raw bytes have no "#" rule.
    const u8 hashes[4] = {'#', '#', '#', 'x'};
    EXPECT_EQ(get_id_bytes(ctx, hashes, 4), fnv("###x"));
    EXPECT_EQ(ctx.last_id, fnv("###x"));
    EXPECT_EQ(get_id_bytes(ctx, &object, 8), core::fnv64a(&object, 8));
    const u64 scope = push_id(ctx, "Editor");
    EXPECT_EQ(get_id_bytes(ctx, &object, 8), core::fnv64a(&object, 8, scope));
    // A scope that pushes the offset basis gives top-level ids.
    push_id_raw(ctx, fnv_offset_basis);
    EXPECT_EQ(get_id(ctx, "#color_gradient_tex_cache"), fnv("#color_gradient_tex_cache"));
    pop_id(ctx);
    pop_id(ctx);
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Ids, LabelTextStopsAtTheLastDoubleHash) {
    const std::pair<const char*, const char*> cases[] = {
        {"Enable##vsync", "Enable"}, {"Save As###dialog", "Save As"}, {"##eyedropper", ""},
        {"plain", "plain"},          {"a##b##c", "a##b"},            {"a###b###c", "a###b"},
        {"###", ""},                 {"#", "#"},                      {"", ""},
    };
    for (auto [label, shown] : cases) EXPECT_EQ(label_text(label), shown) << label;
}

TEST(Retained, WindowsPanelsAndValues) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    EXPECT_EQ(get_window(ctx, "Never seen", Widget_Opt::Closed), nullptr);
    EXPECT_TRUE(ctx.window_state.empty());
    EXPECT_EQ(ctx.top_z_index, 0);
    Window* a = get_window(ctx, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->open);
    EXPECT_EQ(a->z_index, 1);
    Window* b = get_window(ctx, "B");
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(ctx.top_z_index, 2);
    EXPECT_EQ(get_window(ctx, "A", Widget_Opt::Closed), a);  // known windows come back whatever the options
    EXPECT_EQ(ctx.last_id, get_id(ctx, "A"));
    Panel* p = get_panel_by_id(ctx, 42);
    EXPECT_EQ(get_panel_by_id(ctx, 42), p);
    EXPECT_NE(get_panel_by_id(ctx, 43), p);
    // Retained objects sit in the state arena.
    const u8* lo = ctx.arena.data.data();
    EXPECT_TRUE(reinterpret_cast<const u8*>(a) >= lo && reinterpret_cast<const u8*>(p) < lo + ctx.arena.data.size());

    EXPECT_EQ(get_state<i64>(ctx, 7, -1), -1);
    set_state(ctx, 7, Basic(i64(12)));
    EXPECT_EQ(get_state<i64>(ctx, 7, -1), 12);
    set_state(ctx, 7, Basic(2.5));
    EXPECT_EQ(get_state<f64>(ctx, 7, 0.0), 2.5);
    EXPECT_TRUE(ui.assertions.empty());
    EXPECT_EQ(get_state<bool>(ctx, 7, true), true);  // another kind: a reported programming error
    EXPECT_EQ(ui.assertions.size(), 1u);
}

struct Finalized {
    std::vector<std::string>* log = nullptr;
    int value = 0;
};

std::vector<std::string> fini_log;

TEST(Retained, StateObjectsFinalizersAndOwningMembers) {
    fini_log.clear();
    {
        Ui_Harness ui({800, 600}, false);
        Context& ctx = ui.ctx();
        auto fin = [](Context* c, void* udata) {
            // The arena (holding the object) is still alive, and so is the context's file-system pointer.
            fini_log.push_back("fin " + std::to_string(static_cast<Finalized*>(udata)->value) +
                               (c->arena.data.empty() ? " no arena" : ""));
        };
        auto [o1, found1] = get_state_object_by_id<Finalized>(ctx, 100, fin);
        ASSERT_NE(o1, nullptr);
        EXPECT_FALSE(found1);
        o1->value = 1;
        auto [again, found_again] = get_state_object_by_id<Finalized>(ctx, 100, fin);
        EXPECT_EQ(again, o1);
        EXPECT_TRUE(found_again);
        auto [o2, found2] = get_state_object_by_id<Finalized>(ctx, 200, fin);
        EXPECT_FALSE(found2);
        o2->value = 2;
        EXPECT_EQ(ctx.finalizers.size(), 2u);  // registered only on creation
        // An object with owning members is constructed in place and destroyed at teardown.
        auto [s, sf] = get_state_object_by_id<std::vector<std::string>>(ctx, 300);
        EXPECT_FALSE(sf);
        s->assign(20, std::string(100, 'x'));  // heap blocks LeakSanitizer would report if never destroyed
        // A plain value under a state object's id is a programming error; a fresh object replaces it.
        set_state(ctx, 400, Basic(true));
        auto [o4, f4] = get_state_object_by_id<Finalized>(ctx, 400);
        EXPECT_NE(o4, nullptr);
        EXPECT_FALSE(f4);
        EXPECT_EQ(ui.assertions.size(), 1u);
    }
    EXPECT_EQ(fini_log, (std::vector<std::string>{"fin 1", "fin 2"}));
}

TEST(Retained, FullArenaFallsBackToTheHeap) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    ctx.arena.offset = i64(ctx.arena.data.size()) - 8;  // nearly full
    Window* w = get_window(ctx, "Overflow");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->open);
    EXPECT_EQ(w->rect, Rect{});
    Panel* p = get_panel_by_id(ctx, 9);
    ASSERT_NE(p, nullptr);
    auto [s, found] = get_state_object_by_id<std::string>(ctx, 10);
    ASSERT_NE(s, nullptr);
    *s = std::string(200, 'y');
    EXPECT_EQ(ctx.overflow_objects.size(), 3u);
    EXPECT_TRUE(ctx.arena_full_logged);
    EXPECT_EQ(ctx.arena.offset, i64(ctx.arena.data.size()) - 8);
}

TEST(Retained, MissingArenaStillCreates) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    std::free(ctx.arena.data.data());
    ctx.arena = {};  // as when the buffer could not be allocated at start-up
    Window* w = get_window(ctx, "W");
    ASSERT_NE(w, nullptr);
    auto [o, found] = get_state_object_by_id<Finalized>(ctx, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(ctx.overflow_objects.size(), 2u);
}

TEST(Stacks, PopsOfEmptyStacksAreCheckedErrors) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    pop_id(ctx);
    pop_size(ctx);
    pop_color(ctx);
    pop_font(ctx);
    pop_layout(ctx);
    pop_clip_rect(ctx);
    end_sub_layout(ctx);
    EXPECT_EQ(layout_next(ctx), Rect{});
    EXPECT_EQ(ui.assertions.size(), 8u);
    for (const std::string& a : ui.assertions) EXPECT_EQ(a.rfind("Runtime assertion: ", 0), 0u) << a;
    // Widgets outside a window.
    ui.assertions.clear();
    ui.raw_frame([](Context& c) {
        EXPECT_TRUE(update_control(c, 1, {0, 0, 10, 10}).empty());
        EXPECT_TRUE(update_control_circle(c, 2, {5, 5}, 5).empty());
        EXPECT_FALSE(mouse_over(c, {0, 0, 10, 10}));
    });
    EXPECT_EQ(ui.assertions.size(), 3u);
    EXPECT_EQ(ctx.widget_counter, -1);
}

}  // namespace
