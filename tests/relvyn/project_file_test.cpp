// The project file: its exact first bytes and interning, round trips, the loader's answers to damaged
// documents, the migrations, the built-in default project and the thumbnail record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project_fixture.h"
#include "qui/thumbnail_fixture.h"

namespace {

using namespace project_test;
namespace tr = qse::transform;

// A JPEG that the tests expect to measure 16 x 8. The reload test compares these exact bytes after
// a save, and the clamping test patches the size behind the 0xFF 0xC0 pair, so a replacement needs
// that pair and the expected sizes changed with it.
const u8 SMALL_JPG[] = {
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
  0x00, 0x06, 0x04, 0x05, 0x06, 0x05, 0x04, 0x06, 0x06, 0x05, 0x06, 0x07,
  0x07, 0x06, 0x08, 0x0a, 0x10, 0x0a, 0x0a, 0x09, 0x09, 0x0a, 0x14, 0x0e,
  0x0f, 0x0c, 0x10, 0x17, 0x14, 0x18, 0x18, 0x17, 0x14, 0x16, 0x16, 0x1a,
  0x1d, 0x25, 0x1f, 0x1a, 0x1b, 0x23, 0x1c, 0x16, 0x16, 0x20, 0x2c, 0x20,
  0x23, 0x26, 0x27, 0x29, 0x2a, 0x29, 0x19, 0x1f, 0x2d, 0x30, 0x2d, 0x28,
  0x30, 0x25, 0x28, 0x29, 0x28, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x07, 0x07,
  0x07, 0x0a, 0x08, 0x0a, 0x13, 0x0a, 0x0a, 0x13, 0x28, 0x1a, 0x16, 0x1a,
  0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
  0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
  0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
  0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
  0x28, 0x28, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03,
  0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
  0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xff, 0xc4, 0x00, 0x16,
  0x10, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x62, 0xff, 0xc4, 0x00, 0x15,
  0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x07, 0xff, 0xc4, 0x00, 0x19, 0x11,
  0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x16, 0x53, 0x91, 0xf0, 0xff, 0xda,
  0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00,
  0x8d, 0xd9, 0xd1, 0x67, 0x40, 0xad, 0x33, 0x52, 0x63, 0xd4, 0x32, 0xec,
  0x53, 0x93, 0x59, 0xff, 0xd9
};

// Lowest byte first, each cast keeping only the low 8 bits: 0x0102 gives 02 01 00 00.
std::vector<u8> le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }

// Appends one String by hand: the tag 0x0E, the length in four bytes, then the characters with no
// terminator. "app_id" becomes 0E 06 00 00 00 and six letters. No qse::Writer takes part, so a
// mistake in the writer cannot hide in the expected bytes too.
void append_string(std::vector<u8>& out, std::string_view s) {
    out.push_back(0x0E);
    for (u8 b : le32(u32(s.size()))) out.push_back(b);
    out.insert(out.end(), s.begin(), s.end());
}

// Reads the document into a tree, lets `edit` change it, and writes it back.
template <class F>
std::vector<u8> edit_document(std::span<const u8> bytes, F edit) {
    // The tree lives in the temporary arena (the fixture frees it), so edits may drop parts of it.
    const core::Allocator a = core::context().temp_allocator;
    qse::Reader r = qse::memory_reader(bytes);
    // The first value read is the outermost Object's opening; to_node takes the reader as well
    // because the contents are still to be read from it.
    tr::Node root = tr::to_node(&r, a, qse::read_value(&r));
    edit(root);
    // This writer uses the heap, not the temporary arena, so it needs its own destroy_writer
    // below.
    qse::Writer w = qse::make_writer(core::heap_allocator());
    tr::write_node(&w, root);
    // The bytes are copied before the writer that owns them is destroyed.
    std::vector<u8> out(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    return out;
}

// Linear search where the first of several equal keys wins. The result points into the tree, so an
// edit through it changes what is written back, and remove_pair can leave it pointing at a
// different pair. It is null for a missing key; callers that use it unchecked rely on the saved
// document holding that key.
tr::Pair* find_pair(tr::Node& object, std::string_view key) {
    for (tr::Pair& p : object.pairs)
        if (p.key.value.as_string() == key) return &p;
    return nullptr;
}

// Removes the first pair with this key by moving the later ones down, so their order stays. With
// pairs a, b, c, d, removing b leaves a, c, d and a count of 3, with b in the fourth slot. Raising
// the count by one then brings b back as the last pair, which the migration test uses. A missing
// key changes nothing.
void remove_pair(tr::Node& object, std::string_view key) {
    for (i64 k = 0; k < object.pairs.count; ++k) {
        if (object.pairs[k].key.value.as_string() == key) {
            // Copied first, because the shift overwrites this slot.
            const tr::Pair removed = object.pairs[k];
            for (i64 j = k; j + 1 < object.pairs.count; ++j) object.pairs[j] = object.pairs[j + 1];
            object.pairs[object.pairs.count - 1] = removed;  // kept just past the end
            object.pairs.count -= 1;
            return;
        }
    }
}

// Renames the target pin in the stored links of the whole graph, leaving links to other pins
// alone. It works on the document's text, so a test can store a pin name that the live graph would
// not write.
void set_all_to_pins(tr::Node& root, std::string_view from, std::string_view to) {
    for (tr::Node* n : tr::find_all_values(&root, "graph.nodes.*.links.*.to_pin", core::context().temp_allocator))
        if (n->value.as_string() == from) n->value = qse::Value::of_string(to);
}

// Every link as "<from type label>.<pin> -> <to type label>.<pin>", sorted.
std::vector<std::string> links_of(graph::Graph_Context* g) {
    // Walking from the output pins only lists each link once, though its input pin knows of it
    // too.
    std::vector<std::string> out;
    for (graph::Node* n : g->nodes)
        for (graph::Output_Pin* o : n->outputs)
            for (graph::Input_Pin* i : o->outputs())
                out.push_back(std::string(n->info->label) + "." + o->info->label + " -> " + i->parent->info->label +
                              "." + i->info->label);
    // Sorting makes two graphs comparable whatever order their nodes and links are held in. Labels
    // name types, so two nodes of one type cannot be told apart here.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the start of a saved file with bytes assembled by hand, which pins the key order, the
// tags and the text encoding. A change to any of these would break files already saved, even if a
// plain round trip still passed.
TEST_F(Project_Fixture, FileBeginsWithTheIdentificationAndInternsRepeatedTexts) {
    Project* p = new_project_with_graph();
    project_add_tag(p, "alpine");
    project_add_tag(p, "settings");  // also a key: the key is then a String_Ref
    const std::vector<u8> bytes = save_bytes(p);

    // 0x11 opens the Object that holds the whole project.
    std::vector<u8> expected = {0x11};
    append_string(expected, "app_id");
    append_string(expected, "relvyn");
    append_string(expected, "app_version");
    append_string(expected, "0.1.3-alpha");
    append_string(expected, "project_version");
    // The tag 0x05 is followed by an Int in eight bytes, lowest first, so a one and seven zeros
    // store project_version 1.
    expected.push_back(0x05);
    for (int k = 0; k < 8; ++k) expected.push_back(k == 0 ? 1 : 0);
    append_string(expected, "tags");
    // 0x10 opens the tag Array and the 0x12 below closes it; strings in between carry no count.
    expected.push_back(0x10);
    append_string(expected, "alpine");
    append_string(expected, "settings");
    expected.push_back(0x12);
    // Asserted rather than expected, since the comparison below takes this many bytes from the
    // file.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + i64(expected.size())), expected);
    EXPECT_EQ(bytes[expected.size()], 0x0F);  // "settings", the key, refers to the tag's copy
    // The outermost Object is closed by the same end tag as the Array.
    EXPECT_EQ(bytes.back(), 0x12);
    EXPECT_EQ(p->app_version, "0.1.3-alpha");

    Project_Load_Result loaded = load_project_from_bytes(bytes);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // Saving what was just loaded gives the same bytes, so neither key order nor the choice of
    // which text is a reference may depend on how the project came about.
    EXPECT_EQ(save_bytes(loaded.project), bytes);
    delete_project(loaded.project);
    delete_project(p);
}

// Sets values that differ from a new project's, saves, loads, and compares the two projects side
// by side. Both stay alive until the end because the expected links and camera ids are read from
// the first one.
TEST_F(Project_Fixture, ReloadKeepsTagsSettingsCamerasGraphAndThumbnail) {
    Project* p = new_project_with_graph();
    add_default_graph(p->graph);
    project_add_tag(p, "one");
    project_add_tag(p, "two");
    p->settings.loop = true;
    p->settings.loop_region[0] = 1;
    p->settings.loop_region[1] = 3;
    p->settings.notes_text = "notes";
    p->settings.export_quality.Heightmap_resolution = nodes::MIP_Accuracy_Extended::_2m;
    p->settings.export_quality.Preset_Level = Render_Quality_Preset_Type::Low;
    p->settings.terrain_size_in_meters = 4096;
    p->settings.meters_per_pixel = 2;
    p->default_camera->exposed.position = {1, 2, 3};
    p->default_camera->exposed.field_of_view = 30;
    // The current camera is stored as a node id, so it stays meaningful only if the default camera
    // gets the same id back on load; both are checked below.
    p->current_camera = i64(p->default_camera->node.node.id);
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(SMALL_JPG);
    ASSERT_NE(p->thumbnail, nullptr);
    // The file holds the frame rate as a whole number and the fraction is cut, not rounded: 24.9
    // comes back as 24.
    p->thumbnail->frame_rate = 24.9;
    p->thumbnail->frame_count = 3;
    p->thumbnail->columns = 2;
    p->thumbnail->rows = 2;
    p->thumbnail->explicitly_created = true;
    // Time, path and view mode are set to something other than zero or empty so that the checks
    // after the load can show they were left out of the file.
    p->time = 5;
    p->path = "somewhere";
    p->view_mode = 2;

    const std::vector<u8> bytes = save_bytes(p);
    Project_Load_Result loaded = load_project_from_bytes(bytes);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    Project* q = loaded.project;
    EXPECT_EQ(q->tags, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(q->settings.loop);
    EXPECT_EQ(q->settings.loop_region[1], 3);
    EXPECT_EQ(q->settings.notes_text, "notes");
    EXPECT_EQ(q->settings.export_quality.Heightmap_resolution, nodes::MIP_Accuracy_Extended::_2m);
    EXPECT_EQ(q->settings.export_quality.Preset_Level, Render_Quality_Preset_Type::Low);
    EXPECT_EQ(q->settings.terrain_size_in_meters, 4096);
    EXPECT_EQ(q->settings.meters_per_pixel, 2);
    EXPECT_EQ(q->default_camera->exposed.position, (nodes::Camera_Vector{1, 2, 3}));
    EXPECT_EQ(q->default_camera->exposed.field_of_view, 30);
    EXPECT_EQ(q->default_camera->node.node.id, p->default_camera->node.node.id);
    EXPECT_EQ(q->current_camera, p->current_camera);
    EXPECT_EQ(q->graph->nodes.size(), 5u);
    EXPECT_EQ(links_of(q->graph), links_of(p->graph));
    ASSERT_NE(q->thumbnail, nullptr);
    EXPECT_EQ(q->thumbnail->frame_rate, 24);
    EXPECT_EQ(q->thumbnail->frame_count, 3);
    EXPECT_EQ(q->thumbnail->columns, 2);
    EXPECT_TRUE(q->thumbnail->explicitly_created);
    EXPECT_EQ(q->thumbnail->jpg, std::vector<u8>(std::begin(SMALL_JPG), std::end(SMALL_JPG)));
    // The test never sets a size, so 16 x 8 has to come from the JPEG itself.
    EXPECT_EQ(q->thumbnail->width, 16);
    EXPECT_EQ(q->thumbnail->height, 8);
    EXPECT_EQ(q->time, 0);  // not stored: time, path, view mode
    EXPECT_TRUE(q->path.empty());
    EXPECT_EQ(q->view_mode, 0);
    // A loaded project starts with a single undo entry and counts as unchanged.
    EXPECT_EQ(q->undo.entries.size(), 1u);
    EXPECT_FALSE(project_is_dirty(q));
    delete_project(q);
    delete_project(p);
}

// Saves the same project in several states. Without a thumbnail, or with one whose image_loaded is
// false, the key is left out altogether, and only the flag changes between the second and third
// save.
TEST_F(Project_Fixture, ThumbnailKeyOnlyForALoadedImageAndExplicitFlagOnlyWhenSet) {
    Project* p = new_project_with_graph();
    EXPECT_FALSE(contains_text(save_bytes(p), "thumbnail"));
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(SMALL_JPG);
    p->thumbnail->image_loaded = false;
    EXPECT_FALSE(contains_text(save_bytes(p), "thumbnail"));
    p->thumbnail->image_loaded = true;
    const std::vector<u8> bytes = save_bytes(p);
    EXPECT_TRUE(contains_text(bytes, "thumbnail"));
    // A false flag is not written, so a reader has to take its absence as false.
    EXPECT_FALSE(contains_text(bytes, "explicitly_created"));
    p->thumbnail->explicitly_created = true;
    EXPECT_TRUE(contains_text(save_bytes(p), "explicitly_created"));
    delete_project(p);
}

// Has a separate program read the JPEG out of a saved file, so the check does not rest on the
// project's own decoder. The test is skipped, not failed, where the tool is not installed.
TEST_F(Project_Fixture, SavedThumbnailIsAJpegForImageMagick) {
    if (std::system("identify -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's identify is missing";
    Project* p = new_project_with_graph();
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(SMALL_JPG);
    ASSERT_TRUE(dump_project(p, "exe://thumb.relvyn"));
    delete_project(p);
    const std::vector<u8> file = read_bytes("exe://thumb.relvyn");
    std::vector<u8> data;
    // Used only to look into the tree: the rewritten document is thrown away and the lambda fills
    // data instead.
    edit_document(file, [&](tr::Node& root) {
        tr::Pair* t = find_pair(root, "thumbnail");
        if (!t) return;
        tr::Pair* d = find_pair(t->val, "data");
        if (!d) return;
        const std::span<const u8> b = d->val.value.as_bytes();
        // Copied out, since the tree lives in the temporary arena and the span does not own its
        // bytes.
        data.assign(b.begin(), b.end());
    });
    // The lambda returns quietly when a key is missing, and that case is reported here.
    ASSERT_FALSE(data.empty());
    // The process id in the name keeps test processes that run at the same time from sharing the
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("relvyn_thumb_" + std::to_string(getpid()) + ".jpg")).string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // identify opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    FILE* pipe = popen(("identify -format '%m %w %h' " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    // Removed before the result is judged, so a failed check on the output leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(got);
    // The format string has no line break, so the text can be compared whole.
    EXPECT_EQ(std::string(line), "JPEG 16 8");
}

// Puts images and flipbook numbers into a saved document that the program would not write itself.
// An unacceptable image costs only the thumbnail and never the project, while numbers out of range
// are pulled to the nearest allowed value.
TEST_F(Project_Fixture, ThumbnailFromFileIsCheckedAndClamped) {
    Project* p = new_project_with_graph();
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(SMALL_JPG);
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    const std::vector<u8> jpg(std::begin(SMALL_JPG), std::end(SMALL_JPG));
    // The PNG signature and two more bytes: enough to show that the content is not a JPEG.
    const std::vector<u8> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0};
    std::vector<u8> huge = jpg;  // frame header says 9000 x 9000
    // The bound of k + 8 keeps the four size bytes inside the data.
    for (usize k = 0; k + 8 < huge.size(); ++k)
        if (huge[k] == 0xFF && huge[k + 1] == 0xC0) {
            // In a JPEG frame header the marker is followed by two length bytes and one precision
            // byte, then the height and the width, high byte first. 0x23 0x28 is 35 * 256 + 40 =
            // 9000 for each.
            huge[k + 5] = 0x23, huge[k + 6] = 0x28, huge[k + 7] = 0x23, huge[k + 8] = 0x28;
            break;
        }
    // The first numbers are what the file says, the want_ ones what the loader should make of
    // them. Where kept is false no thumbnail exists and the want_ values are not looked at.
    struct Case {
        const char* what;
        const std::vector<u8>* data;
        i64 cols, rows, count, rate;
        bool kept;
        i64 want_cols, want_rows, want_count;
        f64 want_rate;
    };
    // Columns and rows are held to 1 to 256, the rate to 1 to 60, and the frame count to 1 up to
    // the number of cells. So 1000 x -3 becomes 256 x 1 and its 99999 frames become 256, while a 2
    // x 3 grid that claims 7 frames keeps 6.
    const Case cases[] = {
        {"png content", &png, 1, 1, 1, 10, false, 0, 0, 0, 0},
        {"too large", &huge, 1, 1, 1, 10, false, 0, 0, 0, 0},
        {"zero grid", &jpg, 0, 0, 0, 0, true, 1, 1, 1, 1},
        {"huge grid", &jpg, 1000, -3, 99999, 1000, true, 256, 1, 256, 60},
        {"count above grid", &jpg, 2, 3, 7, 30, true, 2, 3, 6, 30},
    };
    for (const Case& c : cases) {
        const std::vector<u8> doc = edit_document(bytes, [&](tr::Node& root) {
            tr::Node& t = find_pair(root, "thumbnail")->val;
            find_pair(t, "data")->val.value = qse::Value::of_bytes(c.data->data(), c.data->size());
            find_pair(t, "flipbook_col_row")->val.value = qse::Value::of_ints({c.cols, c.rows});
            find_pair(t, "frame_count")->val.value = qse::Value::of_int(c.count);
            find_pair(t, "frame_rate")->val.value = qse::Value::of_int(c.rate);
        });
        Project_Load_Result r = load_project_from_bytes(doc);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        // Asserted because the checks below dereference the thumbnail whenever it should be there.
        ASSERT_EQ(r.project->thumbnail != nullptr, c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(r.project->thumbnail->columns, c.want_cols) << c.what;
            EXPECT_EQ(r.project->thumbnail->rows, c.want_rows) << c.what;
            EXPECT_EQ(r.project->thumbnail->frame_count, c.want_count) << c.what;
            EXPECT_EQ(r.project->thumbnail->frame_rate, c.want_rate) << c.what;
        }
        delete_project(r.project);
    }
    // An Int in a file cannot hold NaN, so the clamp is called directly. NaN compares false with
    // every number, so plain range comparisons alone could let it through; the lowest rate, 1, is
    // expected instead.
    i64 cols = 2, rows = 2, count = 2;
    f64 rate = std::nan("");
    qui::thumbnail::clamp_flipbook(&cols, &rows, &count, &rate);
    EXPECT_EQ(rate, 1);
}

// Each document breaks one step of the opening check: an Object first, then the key `app_id`, then
// the exact text "relvyn". The messages are compared whole, so rewording one in the loader means
// changing it here too.
TEST_F(Project_Fixture, LoaderErrors) {
    std::vector<u8> not_relvyn = {0x11};
    append_string(not_relvyn, "app_id");
    // Differs from the accepted value only in its capital letter.
    append_string(not_relvyn, "Relvyn");
    not_relvyn.push_back(0x12);
    // Left without an end tag: the loader has to refuse the first key before it gets that far.
    std::vector<u8> version_first = {0x11};
    append_string(version_first, "app_version");
    append_string(version_first, "0.1.3-alpha");
    std::vector<u8> id_an_int = {0x11};
    append_string(id_an_int, "app_id");
    id_an_int.push_back(0x05);
    // The eight bytes complete the Int, so the answer is about its kind and not about data that
    // ends early.
    for (int k = 0; k < 8; ++k) id_an_int.push_back(0);
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "Bad project data (file doesn't start with Object)"},
        {"array", {0x10, 0x12}, "Bad project data (file doesn't start with Object)"},
        {"app_version first", version_first, "Bad project data (no `app_id` key at start of Object)"},
        {"object only", {0x11}, "Bad project data (no `app_id` key at start of Object)"},
        {"letter case", not_relvyn, "Bad project data (incorrect `app_id` value)"},
        {"app_id an Int", id_an_int, "Bad project data (incorrect `app_id` value)"},
    };
    for (const Case& c : cases) {
        Project_Load_Result r = load_project_from_bytes(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        // A failed load hands out no project, so there is nothing to delete here.
        EXPECT_EQ(r.project, nullptr) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
    Project_Load_Result missing = load_project("exe://no/such.relvyn");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.project, nullptr);
    // A file that cannot be read has its own message, without the "Bad project data" opening.
    EXPECT_EQ(missing.error, "Failed to load file");
}

// Every cut of a real file fails with a "Bad project data" message and leaves nothing behind.
TEST_F(Project_Fixture, EveryTruncationFailsCleanly) {
    Project* p = new_project_with_graph();
    add_default_graph(p->graph);
    project_add_tag(p, "x");
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(SMALL_JPG);
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    // Covers lengths from zero up to one byte short; the full length is left out because it loads.
    for (usize n = 0; n < bytes.size(); ++n) {
        Project_Load_Result r = load_project_from_bytes(std::span(bytes.data(), n));
        ASSERT_FALSE(r.ok) << n;
        ASSERT_EQ(r.project, nullptr) << n;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        ASSERT_EQ(r.error.rfind("Bad project data (", 0), 0u) << n << ": " << r.error;
        // Empties the temporary arena after each cut, so that its use does not grow with the
        // length of the file.
        core::free_all_temp();
    }
}

// Replaces one part of a good document at a time with a value of the wrong kind. Recognised keys
// are strict, unlike unknown ones, which are skipped with whatever they hold.
TEST_F(Project_Fixture, WrongKindsOfRecognisedKeysAndNonStringKeysFail) {
    Project* p = new_project_with_graph();
    add_default_graph(p->graph);
    project_add_tag(p, "a");
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    for (const char* key :
         {"app_version", "project_version", "tags", "settings", "current_camera", "default_camera", "graph"}) {
        for (const qse::Value& bad : {qse::Value::of_int(5), qse::Value::of_floats({1, 2})}) {
            // Int is the right kind for these two keys, so only the pair of floats is tried on
            // them.
            if ((std::string_view(key) == "project_version" || std::string_view(key) == "current_camera") &&
                bad.is(qse::Value_Kind::Int))
                continue;
            const std::vector<u8> doc = edit_document(bytes, [&](tr::Node& root) {
                tr::Node& v = find_pair(root, key)->val;
                // The node may have been an Array or an Object: its kind, both child counts and
                // its value are all changed so that nothing of the old contents is written.
                v.kind = tr::Node_Kind::Value;
                v.elements.count = 0;
                v.pairs.count = 0;
                v.value = bad;
            });
            Project_Load_Result r = load_project_from_bytes(doc);
            EXPECT_FALSE(r.ok) << key;
            EXPECT_EQ(r.project, nullptr) << key;
            EXPECT_EQ(r.error, "Bad project data (unexpected kind for `" + std::string(key) + "`)");
        }
    }
    const std::vector<u8> int_key = edit_document(bytes, [&](tr::Node& root) {
        find_pair(root, "current_camera")->key.value = qse::Value::of_int(7);
    });
    Project_Load_Result r = load_project_from_bytes(int_key);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.project, nullptr);
    EXPECT_EQ(r.error, "Bad project data (key is not a String)");
    const std::vector<u8> bad_tag = edit_document(bytes, [&](tr::Node& root) {
        // The Array itself is fine and only its element is wrong, yet the message names the key
        // that holds it.
        find_pair(root, "tags")->val.elements[0].value = qse::Value::of_int(3);
    });
    r = load_project_from_bytes(bad_tag);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Bad project data (unexpected kind for `tags`)");
}

// Covers a type that exists but is no camera, and a type name made up for the test. Either way the
// load succeeds and the project still has a usable default camera.
TEST_F(Project_Fixture, DefaultCameraOfAnotherTypeKeepsACamera) {
    Project* p = new_project_with_graph();
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    for (const char* type : {"Node_Renderer", "Node_Nothing_Such"}) {
        const std::vector<u8> doc = edit_document(bytes, [&](tr::Node& root) {
            find_pair(find_pair(root, "default_camera")->val, "type")->val.value = qse::Value::of_string(type);
        });
        Project_Load_Result r = load_project_from_bytes(doc);
        ASSERT_TRUE(r.ok) << type << ": " << r.error;
        ASSERT_NE(r.project->default_camera, nullptr);
        // node_as gives null for a node of another type, so this shows that the stored type was
        // not taken over.
        EXPECT_NE(graph::node_as<nodes::Node_Camera>(&r.project->default_camera->node.node), nullptr);
        delete_project(r.project);
    }
}

// The loaded default camera's live values follow its loaded parameters.
TEST_F(Project_Fixture, DefaultCameraIsUpdatedAfterALoad) {
    Project* p = new_project_with_graph();
    // Only the exposed parameters are set; the checks after the load read the separate live
    // members of the same names.
    p->default_camera->exposed.position = {7, 8, 9};
    p->default_camera->exposed.field_of_view = 33;
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    Project_Load_Result r = load_project_from_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.project->default_camera->position, (nodes::Camera_Vector{7, 8, 9}));
    EXPECT_EQ(r.project->default_camera->field_of_view, 33);
    delete_project(r.project);
}

// A file with additions this loader does not know must still load, with everything after the
// unknown part intact.
TEST_F(Project_Fixture, UnknownKeysWithContainersAreSkipped) {
    Project* p = new_project_with_graph();
    add_default_graph(p->graph);
    project_add_tag(p, "kept");
    p->current_camera = 42;
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    // An unknown key holding nested Objects and Arrays, and a second "app_id", right after "app_id".
    std::vector<u8> doc;
    // Borrows edit_document for its tree only: the lambda writes its own document into doc, and
    // the returned one is dropped.
    edit_document(bytes, [&](tr::Node& root) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        qse::write_tag(&w, qse::Value_Tag::Object);
        for (i64 k = 0; k < root.pairs.count; ++k) {
            tr::write_node(&w, root.pairs[k].key);
            tr::write_node(&w, root.pairs[k].val);
            // The additions go after the first pair, because the loader insists on `app_id` as the
            // very first key.
            if (k == 0) {
                // Four containers open and four close, some directly inside others. A skip that
                // stopped at the first 0x12 would take the remaining bytes for keys of the
                // project.
                const u8 nested[] = {0x11, 0x0E, 1, 0, 0, 0, 'a', 0x10, 0x11, 0x12, 0x10, 0x12, 0x12, 0x12};
                qse::write_tag_and_string(&w, "future_key");
                qse::write_raw_bytes(&w, nested, sizeof nested);
                // Its value would be refused in first place; here it must be passed over like any
                // other unknown key.
                qse::write_tag_and_string(&w, "app_id");
                qse::write_tag_and_string(&w, "other");
            }
        }
        qse::write_tag(&w, qse::Value_Tag::End);
        doc.assign(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
        qse::destroy_writer(&w);
    });
    Project_Load_Result loaded = load_project_from_bytes(doc);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.project->tags, std::vector<std::string>{"kept"});
    // The camera, tags and graph come after the inserted keys, so finding them shows that reading
    // resumed at the right byte.
    EXPECT_EQ(loaded.project->current_camera, 42);
    EXPECT_EQ(loaded.project->graph->nodes.size(), 5u);
    delete_project(loaded.project);
}

// Links are stored by pin name, so a renamed pin needs a translation on load. "Color & Roughness"
// becomes "Color" in every case, while "Background Mask" becomes "Source Mask" only if no
// project_version has been read by the time the graph is.
TEST_F(Project_Fixture, MigrationsOfPinNames) {
    Project* p = new_project_with_graph();
    graph::Node* colorize = add_node(p->graph, "Node_Color_Colorize");
    graph::Node* renderer = add_node(p->graph, "Node_Renderer");
    graph::Node* source = add_node(p->graph, "Node_Mask_Occlusion");
    graph::Node* propagation = add_node(p->graph, "Node_Mask_Propagation");
    ASSERT_TRUE(link(p->graph, colorize, "Output", renderer, "Color"));
    ASSERT_TRUE(link(p->graph, source, "Mask", propagation, "Background Mask"));
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    struct Case {
        const char* what;
        bool drop_version;
        bool version_after_graph;
        const char* propagation_pin;
    };
    // In the last case the document does have a version, but after the graph, which is too late:
    // the result matches the case with none.
    const Case cases[] = {
        {"version 1", false, false, ".Background Mask"},
        {"no version", true, false, ".Source Mask"},
        {"version after graph", false, true, ".Source Mask"},
    };
    for (const Case& c : cases) {
        const std::vector<u8> doc = edit_document(bytes, [&](tr::Node& root) {
            // Done for all cases, so that the rename which does not depend on the version is
            // tested with and without one.
            set_all_to_pins(root, "Color", "Color & Roughness");
            if (c.drop_version) remove_pair(root, "project_version");
            if (c.version_after_graph) {
                remove_pair(root, "project_version");
                root.pairs.count += 1;  // the removed pair sits just past the end: bring it back last
            }
        });
        Project_Load_Result r = load_project_from_bytes(doc);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        const std::vector<std::string> links = links_of(r.project->graph);
        ASSERT_EQ(links.size(), 2u) << c.what;
        // The sorted order depends on the type labels, so either link may be the one that ends in
        // this pin.
        EXPECT_TRUE(links[0].ends_with(".Color") || links[1].ends_with(".Color")) << c.what;
        EXPECT_TRUE(links[0].ends_with(c.propagation_pin) || links[1].ends_with(c.propagation_pin)) << c.what;
        delete_project(r.project);
    }
}

// Loads the project built into the program and compares it with known contents. Changing the
// embedded bytes means changing these numbers as well.
TEST_F(Project_Fixture, BuiltInDefaultProjectLoads) {
    const std::span<const u8> bytes = builtin_default_project_bytes();
    ASSERT_GT(bytes.size(), 1000u);
    // With no version in it, this project takes the same path through the pin migrations as the
    // "no version" case above.
    EXPECT_FALSE(contains_text(std::vector<u8>(bytes.begin(), bytes.end()), "project_version"));
    Project_Load_Result r = load_project_from_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    Project* p = r.project;
    // The loaded project keeps the version text of the file, not the one a save writes.
    EXPECT_EQ(p->app_version, "0.1.2-alpha");
    EXPECT_EQ(p->graph->nodes.size(), 5u);
    EXPECT_EQ(links_of(p->graph).size(), 5u);
    EXPECT_EQ(p->settings.export_quality.Heightmap_resolution, nodes::MIP_Accuracy_Extended::max);
    EXPECT_EQ(p->settings.export_quality.Preset_Level, Render_Quality_Preset_Type::Ultra);
    EXPECT_EQ(p->settings.terrain_size_in_meters, 1024);
    EXPECT_EQ(p->current_camera, 0);
    // Compared exactly: the number would not survive a detour through a 32-bit float.
    EXPECT_EQ(p->default_camera->exposed.position[0], -58.03681417977457);
    EXPECT_EQ(p->default_camera->exposed.field_of_view, 45);
    EXPECT_EQ(p->default_camera->distance, 122.17593750000079);
    EXPECT_EQ(p->thumbnail, nullptr);
    EXPECT_FALSE(project_is_dirty(p));
    delete_project(p);
}

// A write that fails must be reported as false and leave the project in memory usable. The tag
// added before the failure is still there for the next write, which replaces the existing file.
TEST_F(Project_Fixture, FailedWriteKeepsTheOldFile) {
    Project* p = new_project_with_graph();
    project_add_tag(p, "first");
    ASSERT_TRUE(dump_project(p, "exe://saved.relvyn"));
    const std::vector<u8> first = read_bytes("exe://saved.relvyn");
    project_add_tag(p, "second");
    EXPECT_FALSE(dump_project(p, "nomount://saved.relvyn"));
    EXPECT_EQ(read_bytes("exe://saved.relvyn"), first);
    ASSERT_TRUE(dump_project(p, "exe://saved.relvyn"));
    Project_Load_Result r = load_project("exe://saved.relvyn");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.project->tags, (std::vector<std::string>{"first", "second"}));
    delete_project(r.project);
    delete_project(p);
}

// Projects over a real asset system and a UI context on the recording back end, which the program's
// thumbnail context points at.
class Project_Thumbnail_Test : public Project_Fixture {
protected:
    // Started after the base fixture and stopped before it.
    thumbnail_test::Thumbnail_Services s;
    void SetUp() override {
        Project_Fixture::SetUp();
        s.start(true);
        // The program-wide context now points at this fixture's files and UI context, so it may
        // not be used past their end.
        qui::thumbnail::init(&qui::thumbnail::thumbnail_context(), s.files, &s.ui->ctx());
    }
    void TearDown() override {
        // The project holding a thumbnail goes before the renderer and the asset system.
        if (current_project()) delete_project(current_project());
        // current_project() gives a reference to the program's own pointer, cleared so that the
        // next test does not find a deleted project.
        current_project() = nullptr;
        // Reset before the services stop, so that the global context never refers to services
        // already gone.
        qui::thumbnail::thumbnail_context() = {};
        s.stop();
        Project_Fixture::TearDown();
    }

    // Returns the JPEG bytes stored in a saved project, or nothing when it has no thumbnail. The
    // document that edit_document writes is not needed.
    static std::vector<u8> thumbnail_data(const std::vector<u8>& file) {
        std::vector<u8> data;
        edit_document(file, [&](tr::Node& root) {
            tr::Pair* t = find_pair(root, "thumbnail");
            tr::Pair* d = t ? find_pair(t->val, "data") : nullptr;
            if (!d) return;
            const std::span<const u8> b = d->val.value.as_bytes();
            data.assign(b.begin(), b.end());
        });
        return data;
    }
};

// Follows a thumbnail from the file through decoding and upload to its release. The stored JPEG
// has to come back byte for byte on the next save, as encoding it again would lose quality each
// time.
TEST_F(Project_Thumbnail_Test, LoadedProjectsThumbnailIsDecodedAndItsBytesWrittenUnchanged) {
    const std::vector<u8> jpg = s.write_gradient_jpg(32, 16);
    Project* p = new_project_with_graph();
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(jpg);
    ASSERT_NE(p->thumbnail, nullptr);
    p->thumbnail->columns = 2;
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);

    Project_Load_Result r = load_project_from_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    qui::thumbnail::Thumbnail* t = r.project->thumbnail;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->columns, 2);
    ASSERT_NE(t->resource, nullptr) << "the decode starts with the load";
    // True means that the thumbnail is finished, not that it worked: an undecodable one gets true
    // as well. The upload is therefore checked separately.
    ASSERT_TRUE(qui::thumbnail::update_thumbnail(t, true));
    ASSERT_TRUE(t->uploaded);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 16);
    icons_test::Made_Texture made;
    {
        icons_test::Texture_Record& rec = icons_test::texture_record();
        // The inner scope ends this lock before the picture is saved and before the record is
        // locked again further down.
        std::lock_guard g(rec.mutex);
        ASSERT_EQ(rec.made.size(), 1u);  // the first project's thumbnail was never uploaded
        made = rec.made.back();
    }
    EXPECT_EQ(made.label, "Thumbnail");
    EXPECT_EQ(made.width, 32);
    EXPECT_EQ(made.height, 16);
    thumbnail_test::save_picture("project_thumbnail", 32, 16, made.pixels);
    bool opaque = false;
    // An exact match is not to be expected after JPEG compression, hence the allowance of 24.
    EXPECT_LE(thumbnail_test::gradient_error(made.pixels, 32, 16, &opaque), 24);
    EXPECT_EQ(thumbnail_data(save_bytes(r.project)), jpg) << "no re-encoding on save";
    // The handle is copied because the thumbnail goes with its project, and the record is searched
    // for it afterwards.
    const qui::renderer::Texture texture = t->texture;
    delete_project(r.project);
    icons_test::Texture_Record& rec = icons_test::texture_record();
    std::lock_guard g(rec.mutex);
    EXPECT_NE(std::find(rec.destroyed.begin(), rec.destroyed.end(), texture), rec.destroyed.end());
}

// A thumbnail whose bytes pass the frame-header check but do not decode: the project loads, the
// thumbnail fails at its upload and the next save leaves it out.
TEST_F(Project_Thumbnail_Test, UndecodableThumbnailIsDroppedAndTheProjectLoads) {
    const std::vector<u8> jpg = s.write_gradient_jpg(16, 16);
    const std::vector<u8> cut = thumbnail_test::cut_before_scan(jpg);
    Project* p = new_project_with_graph();
    p->thumbnail = qui::thumbnail::thumbnail_from_jpg(cut);
    // The cut data is accepted at this point, since the frame header is still there; the failure
    // comes only with the decode.
    ASSERT_NE(p->thumbnail, nullptr);
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    Project_Load_Result r = load_project_from_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.project->thumbnail, nullptr);
    EXPECT_TRUE(qui::thumbnail::update_thumbnail(r.project->thumbnail, true));
    EXPECT_TRUE(r.project->thumbnail->failed);
    // Dropping the key keeps the broken bytes from being carried into the next file.
    EXPECT_FALSE(contains_text(save_bytes(r.project), "thumbnail"));
    delete_project(r.project);
}

// A thumbnail read from an image file is saved as a JPG of its picture, which a reload decodes.
TEST_F(Project_Thumbnail_Test, ThumbnailFromAnImageFileIsSavedAsJpg) {
    const std::vector<u8> png = icons_test::rgba_png(20, 12, [](i32 x, i32 y) {
        const thumbnail_test::Pixel c = thumbnail_test::gradient(x, y, 20, 12);
        return std::array<u8, 4>{c[0], c[1], c[2], 255};
    });
    ASSERT_TRUE(qio::write_entire_file("mem://import.png", png));
    Project* p = new_project_with_graph();
    p->thumbnail = qui::thumbnail::load_thumbnail_file(&qui::thumbnail::thumbnail_context(), "mem://import.png");
    // Until the image is loaded there is no picture to encode, so a save at this moment simply has
    // no thumbnail.
    EXPECT_FALSE(contains_text(save_bytes(p), "thumbnail")) << "not written before its image is known";
    ASSERT_TRUE(qui::thumbnail::update_thumbnail(p->thumbnail, true));
    const std::vector<u8> first = save_bytes(p);
    const std::vector<u8> data = thumbnail_data(first);
    i64 w = 0, h = 0;
    // Passing this check shows that the stored data is a JPEG although the source was a PNG.
    ASSERT_TRUE(qui::thumbnail::jpg_dimensions(data, &w, &h));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 12);
    // Encoding anew on each save could make an unchanged project produce different files.
    EXPECT_EQ(save_bytes(p), first) << "encoded once, then written unchanged";
    delete_project(p);
    Project_Load_Result r = load_project_from_bytes(first);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.project->thumbnail, nullptr);
    ASSERT_TRUE(qui::thumbnail::update_thumbnail(r.project->thumbnail, true));
    EXPECT_TRUE(r.project->thumbnail->uploaded);
    EXPECT_EQ(r.project->thumbnail->width, 20);
    delete_project(r.project);
}

// The home screen's card reads a saved project's flipbook thumbnail from the head of the file on a
// worker, without loading the project; a project reopened from that file writes the same bytes again,
// even while its thumbnail is still being decoded.
TEST_F(Project_Thumbnail_Test, StoredFlipbookIsReadFromTheFileAndKeptOnResave) {
    namespace th = qui::thumbnail;
    const std::vector<u8> jpg = s.write_gradient_jpg(32, 16);
    Project* p = new_project_with_graph();
    p->thumbnail = th::thumbnail_from_jpg(jpg);
    ASSERT_NE(p->thumbnail, nullptr);
    // A 4 x 2 grid has 8 cells, so 6 frames are within the limit and no number is altered by the
    // clamp. The rate of 12.5 still loses its fraction and comes back as 12.
    p->thumbnail->columns = 4;
    p->thumbnail->rows = 2;
    p->thumbnail->frame_count = 6;
    p->thumbnail->frame_rate = 12.5;
    p->thumbnail->explicitly_created = true;
    const std::vector<u8> bytes = save_bytes(p);
    delete_project(p);
    ASSERT_TRUE(qio::write_entire_file("mem://card.relvyn", bytes));

    th::Thumbnail_Context& ctx = th::thumbnail_context();
    // Returns before the file is read: the worker clears pending when the data is there.
    th::Thumbnail* t = th::project(&ctx, "mem://card.relvyn");
    ASSERT_NE(t, nullptr);
    // The lock is taken before pending is tested, so that the worker's signal cannot slip in
    // between test and wait. The loop tests again after each wake-up.
    t->project->event.mutex.lock();
    while (t->project->pending.load()) qts::event_wait(t->project->event);
    t->project->event.mutex.unlock();
    EXPECT_EQ(t->project->data, jpg);
    // This update starts the decode from the bytes the worker read; the second one, after the
    // wait, uploads the finished image.
    th::update(&ctx);
    ASSERT_NE(t->resource, nullptr);
    qam::resource_wait(t->resource);
    th::update(&ctx);
    ASSERT_TRUE(t->uploaded);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 16);
    EXPECT_EQ(t->columns, 4);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->frame_count, 6);
    EXPECT_EQ(t->frame_rate, 12.0);
    EXPECT_TRUE(t->explicitly_created);
    // Empties the cache, so t is not used beyond this point.
    th::clear(&ctx);
    EXPECT_TRUE(ctx.cache.empty());

    Project_Load_Result r = load_project_from_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.project->thumbnail, nullptr);
    // Has to come before update_thumbnail, which would finish the decode and leave this case
    // untested.
    EXPECT_EQ(save_bytes(r.project), bytes) << "the same bytes before the thumbnail's decode finished";
    ASSERT_TRUE(th::update_thumbnail(r.project->thumbnail, true));
    EXPECT_EQ(save_bytes(r.project), bytes);
    delete_project(r.project);
}

}  // namespace
