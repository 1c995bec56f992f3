/*
 * Drives the FBX import through whole documents held in memory and checks the scene, the log and
 * the leftover state. A test fills a Memory_File from a fixture or from nodes built here, passes
 * it as the user pointer beside memory_io, and gathers log lines through keep_log into a vector of
 * Line. Tests that check the final result call fbx_import, which returns a scene or null. Tests
 * that need the kit's own tree and settings build a Context and call rd with options 0, then read
 * them from ctx.scene. The document and the log vector must outlive the import that points at
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/import.h"
#include "fbx_builder.h"
#include "fbx_files.h"
#include "probe.h"

using fbx_test::Node;

namespace {

using fbx_files::fixture_path;
using fbx_files::read_file;
using fbx_files::read_reference;

// ---- A document in memory behind the bridge's I/O table, and a log that keeps every line --------

struct Memory_File {
    // Reads leave these bytes unchanged and keep no position, so one Memory_File can serve several
    // imports in a row.
    std::vector<std::uint8_t> bytes;
    std::atomic<int>* most_live = nullptr;  // the most kit managers seen alive during a read
};

// Serves a read at an absolute position and returns the bytes copied, cut short at the end of the
// document: with 100 bytes, a read of 64 at position 90 copies 10, and one at position 100 returns
// 0.
std::int64_t memory_read(void* user, void* buffer, std::int64_t size, std::int64_t position) {
    auto* file = static_cast<Memory_File*>(user);
    // The count is sampled before the range check, so reads that return nothing are counted too.
    if (file->most_live) {
        const int live = context::kit::FbxManager::live_count();
        int seen = file->most_live->load();
        // Raises the shared maximum without a lock. A failed exchange reloads seen with the
        // current value, so the loop ends as soon as another thread has stored a count at least as
        // high, and a lower count cannot overwrite a higher one.
        while (live > seen && !file->most_live->compare_exchange_weak(seen, live)) {}
    }
    // The sign is tested first because a negative position cast to unsigned would become a huge
    // number. Past this line, size() - position is at least 1.
    if (position < 0 || std::uint64_t(position) >= file->bytes.size()) return 0;
    const std::int64_t count = std::min<std::int64_t>(size, std::int64_t(file->bytes.size()) - position);
    std::memcpy(buffer, file->bytes.data() + position, std::size_t(count));
    return count;
}
std::int64_t memory_write(void*, const void*, std::int64_t, std::int64_t) { return 0; }
std::int64_t memory_size(void* user) { return std::int64_t(static_cast<Memory_File*>(user)->bytes.size()); }
// The table holds functions without state; the user pointer passed with it chooses the document,
// so tests and threads can share it.
const context::Io_Table memory_io{memory_read, memory_write, memory_size, nullptr};

// Owns copies of the file, procedure and text strings, so a test can examine them after the import
// has returned.
struct Line {
    int severity;
    std::string file, procedure, text;
    int line;
};
// The text is built from its pointer and length, so it does not depend on a terminating zero. The
// user pointer must be a std::vector<Line>.
void keep_line(void* user, std::int32_t severity, const context::Log_Location* at, const char* text, std::int64_t length) {
    static_cast<std::vector<Line>*>(user)->push_back(
        {severity, at->file, at->procedure, std::string(text, std::size_t(length)), at->line});
}
const context::Log_Table keep_log{keep_line, nullptr};


// ---- unique_name -------------------------------------------------------------------------------

TEST(Fbx_Unique_Name, FileNamesNeverTakeTheShapeOfGeneratedOnes) {
    // One context serves the whole table, so the cases depend on their order: the second "Body"
    // becomes "Body (1)" because the first one is already taken.
    context::Context ctx(nullptr, nullptr, nullptr, nullptr);
    // A name from the document that ends in a bracketed group gets square brackets, which leaves
    // the " (n)" ending to generated names. "Body (1)" becomes "Body [1]", so the third "Body" can
    // still be "Body (2)". In "f(x)(y)" the last group alone changes, and "tail)" stays as it is
    // because it has no opening bracket. The "%s%n" case shows that a name is not treated as a
    // format string.
    struct Case {
        context::Name_Kind kind;
        const char* text;
        const char* expected;
    } cases[] = {
        {context::Name_Mesh_Instance, "Body", "Body"},
        {context::Name_Mesh_Instance, "Body", "Body (1)"},
        {context::Name_Mesh_Instance, "Body (1)", "Body [1]"},
        {context::Name_Mesh_Instance, "Body", "Body (2)"},
        {context::Name_Mesh_Instance, "Wheel (2)", "Wheel [2]"},
        {context::Name_Mesh_Instance, "", "Unnamed"},
        {context::Name_Mesh_Instance, nullptr, "Unnamed (1)"},
        {context::Name_Mesh_Instance, "f(x)(y)", "f(x)[y]"},
        {context::Name_Mesh_Instance, "tail)", "tail)"},
        {context::Name_Mesh_Instance, "()", "[]"},
        {context::Name_Mesh_Instance, "%s%n", "%s%n"},
        // Kinds are independent.
        {context::Name_Light, "Body", "Body"},
        {context::Name_Camera, "Body", "Body"},
        {context::Name_Camera, "Body", "Body (1)"},
        {context::Name_Bone, "Body (1)", "Body [1]"},
    };
    for (const Case& c : cases) {
        context::Text name = ctx.unique_name(c.kind, c.text);
        ASSERT_TRUE(name.ok);
        // The name is compared by its data and size, and the null case needs a substitute because
        // streaming a null char pointer is not allowed.
        EXPECT_EQ(std::string(name.data, name.size), c.expected) << (c.text ? c.text : "(null)");
    }
}

// ---- Fixtures from other programs ------------------------------------------------------------


// Opens a document through a context with options 0 (the kit scene stays with the context).
bool open_document(context::Context* ctx, context::FBX_Scene** scene) {
    *scene = context::new_scene();
    // The new scene is already stored through the pointer when rd runs, so the caller has it to
    // free whatever rd returns.
    return ctx->rd(0, *scene);
}

// The flag converted says whether the document's axes differ from the bridge's, which shows as a
// conversion matrix other than the identity. The unit is tested apart from that: blender_zup_cm
// has scale 0.01 and yet an identity conversion.
TEST(Fbx_Import, FixturesGiveTheirWritersNodeTreeAndTransformsInMetres) {
    struct Fixture {
        const char* name;
        double unit_scale;
        bool converted;
    } fixtures[] = {
        {"blender_yup_m", 1, true},        {"blender_zup_m", 1, false},   {"blender_zup_negy_m", 1, true},
        {"blender_yup_cm", 0.01, true},    {"blender_zup_cm", 0.01, false}, {"blender_zup_negy_cm", 0.01, true},
        {"assimp_binary", 1, false},       {"assimp_text", 1, false},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const auto reference = read_reference(fixture_path(std::string(f.name) + ".txt"));
        ASSERT_EQ(reference.size(), 5u);
        Memory_File file{read_file(fixture_path(std::string(f.name) + ".fbx"))};
        ASSERT_FALSE(file.bytes.empty());
        std::vector<Line> log;
        context::Context ctx(&keep_log, &log, &memory_io, &file);
        context::FBX_Scene* scene = nullptr;
        // On failure the first log line is shown as the reason, with a guard for an empty log.
        ASSERT_TRUE(open_document(&ctx, &scene)) << (log.empty() ? "" : log[0].text);
        // This scene can go at once, because the checks below read ctx.scene, which stays with the
        // context under options 0.
        context::fbx_free_scene(scene);
        EXPECT_TRUE(log.empty());
        EXPECT_FLOAT_EQ(ctx.unit_scale, float(f.unit_scale));

        const context::kit::FbxAMatrix& conversion = ctx.scene->axis_conversion();
        // A default matrix is the identity. The comparison over 16 values is exact, so even a
        // rounding error in the conversion would count as converted.
        const context::kit::FbxAMatrix unit_matrix;
        const bool identity = std::equal(&conversion.m[0][0], &conversion.m[0][0] + 16, &unit_matrix.m[0][0]);
        EXPECT_EQ(identity, !f.converted);
        const context::kit::FbxAxisSystem& axes = ctx.scene->GetGlobalSettings().GetAxisSystem();
        EXPECT_EQ(axes, context::kit::FbxAxisSystem(context::kit::FbxAxisSystem::eZAxis,
                                                    -context::kit::FbxAxisSystem::eParityOdd,
                                                    context::kit::FbxAxisSystem::eRightHanded));

        std::size_t seen = 0;
        // Node 0 is the root, which the reference does not list, so the walk starts at 1.
        for (int i = 1; i < ctx.scene->GetNodeCount(); i++) {
            const context::kit::FbxNode* node = ctx.scene->GetNode(i);
            const auto found = reference.find(node->GetName());
            if (found == reference.end()) {
                ADD_FAILURE() << "node " << node->GetName() << " is not in the reference";
                continue;
            }
            // Counting the matches catches reference nodes that the import left out; the branch
            // above catches nodes the reference does not know.
            seen++;
            const context::kit::FbxNode* parent = node->GetParent();
            // The reference writes "-" as the parent of a node directly under the root.
            EXPECT_EQ(parent == ctx.scene->GetRootNode() ? std::string("-") : std::string(parent->GetName()),
                      found->second.parent)
                << node->GetName();
            const context::kit::FbxAMatrix& global = node->EvaluateGlobalTransform();
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    // The kit's matrices stay in document units, so the upper three rows are
                    // scaled to metres: an offset of 250 in a document with scale 0.01 becomes
                    // 2.5. The bottom row is the constant homogeneous row and must not be scaled.
                    const double ours = global.m[r][c] * (r < 3 ? ctx.unit_scale : 1.0);
                    EXPECT_NEAR(ours, found->second.m[r * 4 + c], 1e-5) << node->GetName() << " [" << r << "][" << c << "]";
                }
        }
        EXPECT_EQ(seen, reference.size());
    }
}

TEST(Fbx_Import, OptionsGiveOneModelAndTheSceneRecordsCarryMetres) {
    Memory_File file{read_file(fixture_path("blender_yup_cm.fbx"))};
    // Every option but strict (which asks for a skeleton this document has not).
    for (std::uint64_t options : {std::uint64_t(0), std::uint64_t(0x627), ~std::uint64_t(0x800)}) {
        // A fresh log for each option set keeps the severity and emptiness checks below from
        // seeing lines of an earlier pass.
        std::vector<Line> log;
        context::FBX_Scene* scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
        ASSERT_NE(scene, nullptr) << options;
        EXPECT_EQ(scene->models.count, 1);
        // The meshes option places Body, Wheel and Ground.
        EXPECT_EQ(scene->models.data[0].meshes.count, options & 1 ? 3 : 0);
        EXPECT_EQ(scene->models.data[0].skeleton, nullptr);
        EXPECT_EQ(scene->animations.count, 0);
        EXPECT_EQ(scene->lights.count, 0);
        EXPECT_EQ(scene->cameras.count, 0);
        EXPECT_EQ(scene->units, context::Meters);
        EXPECT_EQ(scene->ref_count, 0);
        for (const Line& line : log) EXPECT_EQ(line.severity, 2) << line.text;
        // Bit 0 is the meshes option. It is set in 0x627 and in ~0x800 but not in 0, so log lines,
        // all of severity 2, are expected for the first two and none for the last.
        EXPECT_EQ(log.empty(), !(options & 1));
        context::fbx_free_scene(scene);
    }
    std::vector<Line> log;
    // 0x801 joins the strict bit, 0x800, with the meshes bit, so the missing skin that the passes
    // above tolerated now ends the import with null.
    EXPECT_EQ(context::fbx_import(&keep_log, &log, &memory_io, &file, 0x801), nullptr);
    ASSERT_FALSE(log.empty());
    // Strict asks every mesh for a skin: the first mesh without one ends the import.
    EXPECT_EQ(log.back().text, "No skinning data found for mesh \"Body\"");
}

// A document holding only global settings with the given numbers.
fbx_test::Bytes settings_document(const std::vector<std::pair<std::string, double>>& values) {
    Node properties("Properties70");
    // Each value is written as a double, the axis numbers included. Settings not named are left
    // out of the document, so a case gives just the numbers it wants to break.
    for (const auto& [name, value] : values) properties.child(Node("P").s(name).s("double").s("Number").s("").d(value));
    return fbx_test::document(7400, {Node("GlobalSettings").child(properties)});
}

// The message prefix tells the two stages apart: input refused at its header or version fails to
// initialize, while damage in the body or unusable global settings fails to import.
TEST(Fbx_Import, FailuresAreLoggedFromRdAndGiveNoScene) {
    const std::vector<std::uint8_t> good = read_file(fixture_path("blender_zup_m.fbx"));
    const std::vector<std::uint8_t> text = read_file(fixture_path("assimp_text.fbx"));
    const std::string old_text = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n";
    // The truncated cases expect the prefix alone, since the detail depends on where the cut
    // falls. In "bad axis" up and front both name axis 1, which cannot span a basis. The value
    // 1e300 is a valid double but lies beyond the float range of about 3.4e38.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {"empty", {}, "Failed to initialize FBX importer: The document is empty or could not be read"},
        {"old binary", fbx_test::document(6100, {Node("Objects")}),
         "Failed to initialize FBX importer: FBX version 6100 is not supported (7000 or later is)"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 24),
         "Failed to initialize FBX importer: The document ends inside its header"},
        {"truncated binary", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
         "Failed to import FBX: "},
        {"truncated text", std::vector<std::uint8_t>(text.begin(), text.begin() + std::ptrdiff_t(text.size() / 2)),
         "Failed to import FBX: "},
        {"text without a version", {'O', ':', ' ', '1'},
         "Failed to initialize FBX importer: The text document gives no FBX version"},
        {"old text", std::vector<std::uint8_t>(old_text.begin(), old_text.end()),
         "Failed to initialize FBX importer: FBX version 6100 is not supported (7000 or later is)"},
        {"bad axis", settings_document({{"UpAxis", 1}, {"FrontAxis", 1}}),
         "Failed to import FBX: The global settings give no valid axis system"},
        {"negative unit", settings_document({{"UnitScaleFactor", -1}}),
         "Failed to import FBX: The global settings give no valid unit scale"},
        {"unit past a float", settings_document({{"UnitScaleFactor", 1e300}}),
         "Failed to import FBX: The global settings give no valid unit scale"},
    };
    for (const Case& c : cases) {
        Memory_File file{c.bytes};
        std::vector<Line> log;
        EXPECT_EQ(context::fbx_import(&keep_log, &log, &memory_io, &file, 0x627), nullptr) << c.what;
        // One line per failure means the error is reported once and not again by the callers above
        // rd.
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].severity, 0);
        EXPECT_EQ(log[0].file, "src/context");
        EXPECT_EQ(log[0].procedure, "rd");
        EXPECT_GT(log[0].line, 0);
        EXPECT_TRUE(log[0].text.starts_with(c.expected)) << c.what << ": " << log[0].text;
    }
    // No I/O table at all: refused the same way, nothing read.
    std::vector<Line> log;
    EXPECT_EQ(context::fbx_import(&keep_log, &log, nullptr, nullptr, 1), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Failed to initialize FBX importer: No stream to read the document from");
}

TEST(Fbx_Import, EveryCutOfRealDocumentsFailsWithOneErrorLine) {
    // Every cut before the top-level null record is refused; only the footer after it may go.
    for (const char* name : {"blender_yup_cm.fbx", "assimp_binary.fbx", "assimp_text.fbx"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> whole = read_file(fixture_path(name));
        const bool text = std::string(name).find("text") != std::string::npos;
        // The last 200 bytes of a binary document are left out of the cuts, because losing part of
        // the footer is no error. A text document has no such footer.
        const std::size_t footer = text ? 0 : 200;
        int failed = 0;
        // A step of 17 bytes keeps the test quick while the cuts fall at changing alignments
        // inside the records. The first cut is the empty document.
        for (std::size_t cut = 0; cut + footer < whole.size(); cut += 17) {
            Memory_File file{std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut))};
            std::vector<Line> log;
            context::FBX_Scene* scene = context::fbx_import(&keep_log, &log, &memory_io, &file, 0x627);
            if (scene) {
                // A text cut at a line between top-level records is still a whole document.
                EXPECT_TRUE(text) << cut;
                for (const Line& line : log) EXPECT_EQ(line.severity, 2) << cut << ": " << line.text;
                context::fbx_free_scene(scene);
                continue;
            }
            failed++;
            ASSERT_EQ(log.size(), 1u) << cut;
            // "Failed to i" is the part shared by "Failed to initialize" and "Failed to import",
            // as a cut may fail in either stage.
            EXPECT_TRUE(log[0].text.starts_with("Failed to i")) << cut << ": " << log[0].text;
        }
        // The loop makes at least this many cuts: with 1000 bytes before the footer it tries 59
        // and this gives 58. A binary document must fail at all of them; for text nine tenths is
        // enough, here 52, because some cuts leave a whole document.
        const int cuts = int((whole.size() - footer) / 17);
        EXPECT_GE(failed, text ? cuts * 9 / 10 : cuts);
    }
}

// Moves the failure point k one step further each round until an import gets through. Every
// earlier round must return null, and each round, the successful one included, must end with
// nothing live.
TEST(Fbx_Import, AllocationFailuresAnywhereGiveNoSceneAndLeaveNothing) {
    Memory_File file{read_file(fixture_path("blender_zup_m.fbx"))};
    bool succeeded = false;
    for (std::int64_t k = 0; k < 512 && !succeeded; k++) {
        // A new probe in each round starts the count afresh, so live() speaks of this import
        // alone.
        Scoped_Probe probe;
        probe.fail_after(k);
        std::vector<Line> log;
        context::FBX_Scene* scene = context::fbx_import(&keep_log, &log, &memory_io, &file, 0x627);
        succeeded = scene != nullptr;
        // Runs before the live count is read, so that a finished scene does not count as a leak.
        // In the failed rounds it is called with null.
        context::fbx_free_scene(scene);
        EXPECT_EQ(probe.live(), 0) << k;
        // Lines of severity 2 may have been logged before the allocation failed; any other line
        // must name the lack of memory and not blame the document.
        for (const Line& line : log)
            if (line.severity != 2) { EXPECT_EQ(line.text, "Out of memory") << k; }
    }
    // If no round below 512 succeeds, the sweep did not reach the end of the import and its result
    // would prove too little.
    EXPECT_TRUE(succeeded);
}

// Each read samples how many kit managers are alive. If two imports ran at once, a read in one
// could see the other's manager and push the maximum to 2.
TEST(Fbx_Import, ImportsOnTwoThreadsNeverOverlap) {
    const std::vector<std::uint8_t> bytes = read_file(fixture_path("blender_yup_m.fbx"));
    std::atomic<int> most_live{0};
    std::atomic<int> imported{0};
    auto work = [&] {
        // Each thread has its own document and copy of the bytes; the two threads share the atomic
        // counters and the constant bytes they copy from.
        Memory_File file{bytes, &most_live};
        for (int k = 0; k < 8; k++) {
            context::FBX_Scene* scene = context::fbx_import(nullptr, nullptr, &memory_io, &file, 0x627);
            if (scene) imported++;
            context::fbx_free_scene(scene);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads with 8 imports each give 16, so waiting for the other thread must not turn into
    // a failure.
    EXPECT_EQ(imported.load(), 16);
    // Exactly 1 also shows that the sampling worked: had no read happened while a manager was
    // alive, the maximum would still be 0.
    EXPECT_EQ(most_live.load(), 1);
    EXPECT_EQ(context::kit::FbxManager::live_count(), 0);
}

// ---- The kit's node tree and settings from made documents ---------------------------------

Node model(std::int64_t id, const std::string& name, std::vector<double> translation = {}) {
    Node m("Model");
    // The name and its class are joined by the bytes 0 and 1. The length 7 (two bytes plus the
    // five of "Model") is needed because the string would otherwise end at the zero.
    m.l(id).s(name + std::string("\0\1Model", 7)).s("Null");
    Node properties("Properties70");
    // An empty translation writes no property at all, which leaves the value to the template;
    // writing zeros would override it. A translation that is given must have three numbers.
    if (!translation.empty())
        properties.child(Node("P").s("Lcl Translation").s("Lcl Translation").s("").s("A").d(translation[0]).d(
            translation[1]).d(translation[2]));
    m.child(properties);
    return m;
}
// The child id comes first, then the parent id; parent 0 is the root.
Node oo(std::int64_t child, std::int64_t parent) { return Node("C").s("OO").l(child).l(parent); }

// The tree starts with A under the root, C and then B under A, and D under C. The other
// connections are there to be refused, and the order and transforms below show that they changed
// nothing.
TEST(Fbx_Kit, ConnectionsMakeATreeInConnectionOrderWithTemplateDefaults) {
    Node settings("GlobalSettings");
    settings.child(Node("Properties70")
                       .child(Node("P").s("UpAxis").s("int").s("Integer").s("").i(2))
                       .child(Node("P").s("FrontAxis").s("int").s("Integer").s("").i(1))
                       .child(Node("P").s("FrontAxisSign").s("int").s("Integer").s("").i(-1))
                       .child(Node("P").s("UnitScaleFactor").s("double").s("Number").s("").d(2.54))
                       .child(Node("P").s("TimeMode").s("enum").s("").s("").i(14))
                       .child(Node("P").s("CustomFrameRate").s("double").s("Number").s("").d(12.5))
                       .child(Node("P").s("TimeSpanStart").s("KTime").s("Time").s("").l(0))
                       .child(Node("P").s("TimeSpanStop").s("KTime").s("Time").s("").l(2 * context::kit::ticks_per_second)));
    Node definitions("Definitions");
    definitions.child(Node("ObjectType").s("Model").child(Node("PropertyTemplate").s("FbxNode").child(
        Node("Properties70").child(Node("P").s("Lcl Translation").s("Lcl Translation").s("").s("A").d(0).d(0).d(5)))));
    Node attribute("NodeAttribute");
    attribute.l(50).s(std::string("A\0\1NodeAttribute", 16)).s("Null");
    Node objects("Objects");
    objects.child(model(1, "A", {1, 0, 0}))
        .child(model(2, "B", {0, 1, 0}))
        .child(model(3, "C"))  // the template's translation
        .child(model(4, "D", {0, 0, 1}))
        .child(model(5, "Loose"))
        .child(model(1, "Duplicate"))
        .child(attribute);
    Node connections("Connections");
    connections.child(oo(1, 0))
        .child(oo(3, 1))
        .child(oo(2, 1))
        .child(oo(1, 2))   // would close a cycle: ignored
        .child(oo(2, 3))   // a second parent: ignored
        .child(oo(4, 4))   // itself: ignored
        .child(oo(4, 3))
        .child(oo(50, 2))
        .child(oo(50, 2))  // again: ignored
        .child(Node("C").s("OP").l(50).l(3).s("Some Property"))
        .child(oo(99, 1));  // no such object
    Memory_File file{fbx_test::document(7500, {settings, definitions, objects, connections})};
    // No log is attached here; the ignored connections must still let rd succeed.
    context::Context ctx(nullptr, nullptr, &memory_io, &file);
    context::FBX_Scene* scene = context::new_scene();
    ASSERT_TRUE(ctx.rd(0, scene));
    context::fbx_free_scene(scene);

    std::vector<std::string> order;
    for (int i = 0; i < ctx.scene->GetNodeCount(); i++) {
        const context::kit::FbxNode* node = ctx.scene->GetNode(i);
        order.push_back(std::string(node->GetName()) + "<" + (node->GetParent() ? node->GetParent()->GetName() : ""));
    }
    // The list runs depth first, with children in connection order: C comes before B since its
    // connection is earlier, although B is the earlier object. Loose has no connection and lands
    // under the root at the end. "Duplicate" reuses id 1 and is dropped, so the first object with
    // an id wins. The index lookups below rely on this order.
    EXPECT_EQ(order, (std::vector<std::string>{"RootNode<", "A<RootNode", "C<A", "D<C", "B<A", "Loose<RootNode"}));
    const context::kit::FbxNode* b = ctx.scene->GetNode(4);
    // Object 50 is connected to B twice but counts once.
    ASSERT_EQ(b->GetNodeAttributeCount(), 1);
    EXPECT_EQ(b->GetNodeAttribute()->GetAttributeType(), context::kit::FbxNodeAttribute::eNull);
    // The raw list keeps all 11 connections, including those the tree ignored.
    EXPECT_EQ(ctx.scene->connections().size(), 11u);

    // Z up, -Y front, X right is the bridge's own system: nothing converted.
    const context::kit::FbxNode* d = ctx.scene->GetNode(3);
    // The translations add up along the chain: A gives (1, 0, 0), C takes (0, 0, 5) from the
    // template and D adds (0, 0, 1), which makes (1, 0, 6) in document units.
    EXPECT_EQ(d->EvaluateGlobalTransform().m[0][3], 1);
    EXPECT_EQ(d->EvaluateGlobalTransform().m[1][3], 0);
    EXPECT_EQ(d->EvaluateGlobalTransform().m[2][3], 6);  // C from the template, D its own
    // The unit factor is in centimetres, so 2.54 becomes 2.54 / 100 = 0.0254 metres.
    EXPECT_FLOAT_EQ(ctx.unit_scale, 0.0254f);
    const context::kit::FbxGlobalSettings& g = ctx.scene->GetGlobalSettings();
    // Mode 14 in the document is the custom mode, for which frame_rate returns the rate passed to
    // it, 12.5, in place of a fixed one.
    EXPECT_EQ(g.GetTimeMode(), context::kit::FbxGlobalSettings::eCustom);
    EXPECT_EQ(context::kit::FbxGlobalSettings::frame_rate(g.GetTimeMode(), g.GetCustomFrameRate()), 12.5);
    EXPECT_EQ(g.GetTimelineDefaultTimeSpan().stop, 2 * context::kit::ticks_per_second);
}

TEST(Fbx_Kit, AxisSystemsConvertByTheirChangeOfBasis) {
    using context::kit::FbxAxisSystem;
    // Parity picks the front from the two axes that are not up. With Z up, odd means Y, and the
    // minus sign turns it round, giving {1, -1}. An Axis holds the axis index and its sign.
    const FbxAxisSystem target(FbxAxisSystem::eZAxis, -FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded);
    EXPECT_EQ(target.up(), (FbxAxisSystem::Axis{2, 1}));
    EXPECT_EQ(target.front(), (FbxAxisSystem::Axis{1, -1}));
    EXPECT_EQ(target.coord(), (FbxAxisSystem::Axis{0, 1}));
    // Y up, +Z front: a quarter turn about X, Y going to Z.
    const FbxAxisSystem y_up(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded);
    EXPECT_EQ(y_up, FbxAxisSystem());
    const auto c = target.conversion_from(y_up);
    // Read by columns: source Y, (0, 1, 0), goes to (0, 0, 1), and source Z, (0, 0, 1), goes to
    // (0, -1, 0), so up lands on up and front on front. The entries are whole numbers, so they are
    // compared exactly.
    const double expected[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(c.m[r][k], expected[r][k]);
    // Left-handed Y up mirrors front.
    const FbxAxisSystem left(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eLeftHanded);
    // The arguments differ from y_up in handedness alone, and the third axis carries the
    // difference: coord points along -X.
    EXPECT_EQ(left.GetCoorSystem(), FbxAxisSystem::eLeftHanded);
    EXPECT_EQ(left.coord(), (FbxAxisSystem::Axis{0, -1}));
}

}  // namespace
