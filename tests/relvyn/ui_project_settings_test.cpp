// The Project Settings window driven frame by frame with synthetic input: tags, the read-only copy,
// the favourite buttons, Randomize, the notes, and the CSV export of changed parameters (read back by
// Python's csv module).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/shortcuts.h"
#include "project_settings_fixture.h"

namespace {

using namespace project_settings_test;

// The tags belong to the current project, but the text being typed sits in one string returned by
// project_settings_new_tag_text(), so these tests check the two separately.
class Project_Settings : public Project_Settings_Fixture {
protected:
    // The box's id is derived from the address of the string it edits, so it can be found without
    // a label and compared with the context's active_id.
    u64 new_tag_box() { return address_id(&project_settings_new_tag_text()); }

    // Types the text into the new-tag box (focusing it first when it is not) and presses Enter.
    void enter_tag(std::string_view text) {
        // Clicking only when the box lacks focus lets a second call prove that Enter left it
        // focused. A failed ASSERT here leaves just this helper, not the test that called it.
        if (ctx().active_id != new_tag_box()) {
            ASSERT_TRUE(click(new_tag_box()));
        }
        ASSERT_EQ(ctx().active_id, new_tag_box());
        if (!text.empty()) {
            ui->type(text);
            frame();
        }
        // Press and release are fed in separate frames, so the interface sees one complete
        // keystroke before the helper returns and the next call starts with the key up.
        ui->key_press(qui::Key::Return);
        frame();
        ui->key_release(qui::Key::Return);
        frame();
    }
};

TEST_F(Project_Settings, TypedTagsAreNormalisedMovedLastAndTheBoxStaysFocused) {
    Project* p = make_current(make_project());
    p->tags = {"alpine", "my--tag", "river"};
    frame();

    // Normalising must give exactly "my--tag": the leading space and the "#" go, and the two inner
    // spaces become two dashes. That equals the stored second tag, so it moves to the end instead
    // of appearing twice.
    enter_tag(" my  #tag");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"alpine", "river", "my--tag"}));
    EXPECT_TRUE(project_settings_new_tag_text().empty());
    EXPECT_EQ(ctx().active_id, new_tag_box());

    // Typed again at once (the box kept the focus): still one, and last.
    enter_tag("#alpine");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"river", "my--tag", "alpine"}));

    // Enter on an empty box adds an empty tag, whose button shows only the "#".
    enter_tag("");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"river", "my--tag", "alpine", ""}));
    EXPECT_TRUE(point_at(panel_id("#")));
    // The message indexes assertions[0] only when the check fails, and then the list has at least
    // one element.
    EXPECT_TRUE(ui->assertions.empty()) << ui->assertions[0];
}

TEST_F(Project_Settings, ClickingATagRemovesExactlyThatTag) {
    // The cases cover a middle, first, last and sole tag, so a removal that is off by one position
    // or mishandles the emptied list shows up.
    const struct {
        std::vector<std::string> tags;
        std::string clicked;
        std::vector<std::string> left;
    } cases[] = {
        {{"a", "b", "c"}, "b", {"a", "c"}},
        {{"a", "b", "c"}, "a", {"b", "c"}},
        {{"a", "b", "c"}, "c", {"a", "b"}},
        {{"only"}, "only", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        Project* p = make_current(make_project());
        p->tags = c.tags;
        // A draft is placed in the shared string before the click, so a removal that cleared or
        // submitted it would be noticed.
        project_settings_new_tag_text() = "draft";
        ASSERT_TRUE(click(panel_id("#" + c.clicked)));
        EXPECT_EQ(p->tags, c.left);
        // The text being typed is not touched by a removal.
        EXPECT_EQ(project_settings_new_tag_text(), "draft");
    }
}

}  // namespace

namespace {

using namespace project_settings_test;

// The stored bytes of every parameter value of every node, by (node id, index).
std::map<std::pair<u64, i64>, std::vector<u8>> parameter_values(graph::Graph_Context* g) {
    std::map<std::pair<u64, i64>, std::vector<u8>> out;
    for (graph::Node* n : g->nodes) {
        // Walks indices 0 to size - 1, which relies on the name map having one entry for each
        // parameter index, without gaps.
        for (i64 i = 0; i < i64(n->info->parameter_name_map.size()); ++i) {
            qse::Writer w = qse::make_writer(core::heap_allocator());
            graph::dump_parameter_value(&w, n, i);
            // The bytes are copied out before the writer is destroyed. Comparing serialised bytes
            // lets parameters of different types be checked in the same way.
            out[{n->id, i}] = std::vector<u8>(w.data.data, w.data.data + w.data.len);
            qse::destroy_writer(&w);
        }
    }
    return out;
}

// An entry in parameter_favorites is not enough to count: its flag must be on, so a parameter that
// was switched off is left out.
std::set<std::pair<u64, i64>> favourites(graph::Graph_Context* g) {
    std::set<std::pair<u64, i64>> out;
    for (graph::Node* n : g->nodes)
        for (const auto& [index, on] : n->parameter_favorites)
            if (on) out.insert({n->id, index});
    return out;
}

class Project_Settings_General : public Project_Settings_Fixture {
protected:
    // The current project: the built-in default project with one parameter of a Noise node changed.
    Project* changed_default_project() {
        Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
        // EXPECT is used because ASSERT can't be used in a function that returns a value; a failed
        // load is recorded and execution continues.
        EXPECT_TRUE(loaded.ok) << loaded.error;
        Project* p = make_current(loaded.project);
        change_a_parameter(p);
        return p;
    }
    // Moves the first parameter a node's tabs list that takes a new normalised value.
    static void change_a_parameter(Project* p) {
        // Searches node by node, tab by tab, and stops at the first parameter whose value really
        // moves, so at most one parameter ends up different.
        for (graph::Node* n : p->graph->nodes)
            for (const std::string& tab : graph::get_node_tabs(n))
                for (const std::string& name : graph::get_node_parameters(n, tab)) {
                    const auto it = n->info->parameter_name_map.find(name);
                    // A tab may list a name that has no entry in the parameter map; such a name
                    // has no index to set and is skipped.
                    if (it == n->info->parameter_name_map.end()) continue;
                    const f64 before = graph::get_component_as_normalized_f64(n, it->second, 0);
                    // The target is always at least 0.4 from the old value: 0.3 goes to 0.9, while
                    // 0.5 goes to 0.1. A fixed target could match the value already there.
                    graph::set_component_from_normalized_f64(n, it->second, 0, before < 0.5 ? 0.9 : 0.1);
                    // The value is read back because a parameter may not take the new value; the
                    // search then continues with the next name.
                    if (graph::get_component_as_normalized_f64(n, it->second, 0) != before) return;
                }
        ADD_FAILURE() << "no parameter could be changed";
    }
    // The changed parameters of the current graph against a reference, as (node id, index).
    static std::set<std::pair<u64, i64>> changes(graph::Graph_Context* g, graph::Graph_Context* reference) {
        // Keys hold ids and indices rather than node pointers, so the set stays usable after the
        // reference project is deleted and can be compared directly with favourites().
        std::set<std::pair<u64, i64>> out;
        for (const graph::Node_Parameter& c : graph::get_all_changed_parameters(g, reference))
            out.insert({c.node->id, c.index});
        return out;
    }
    bool switched_to_favourites() { return qui::was_command_performed(ctx(), "switch-tab-to-favorites"); }
};

TEST_F(Project_Settings_General, ReadOnlyCopyIsWrittenProtectedWhileTheProjectKeepsItsOwnProtection) {
    const struct {
        const char* name;
        bool opened_read_only;
        bool dirty;
        bool chosen;
    } cases[] = {
        {"writable, clean, saved", false, false, true},
        {"writable, dirty, saved", false, true, true},
        {"opened read-only, saved", true, false, true},
        {"cancelled", false, true, false},
        {"opened read-only, cancelled", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two nodes are the baseline for the count below: a clean project's copy has 2, and one
        // changed by edit() has 3, which proves that unsaved work reaches the copy.
        Project* p = make_current(make_project(2));
        p->path = maps + "/own.relvyn";
        p->settings.read_only = c.opened_read_only;
        if (c.dirty) edit(p);
        // The recent list starts with just the project's own path, so adding the copy's path to it
        // would fail the last check.
        application().settings.recent_projects = {p->path};
        // Each case gets its own file name, so a copy written by an earlier case can't satisfy or
        // spoil the existence check.
        const std::string target = maps + "/copy " + c.name + ".relvyn";
        // An empty answer stands for a cancelled dialog.
        dialog_answers(c.chosen ? target : "");
        tools.clear_calls("zenity");

        ASSERT_TRUE(click(panel_id("Save Read-Only Copy")));
        ASSERT_EQ(dialog_calls().size(), 1u);
        EXPECT_EQ(fs::exists(target), c.chosen);
        if (c.chosen) {
            const Loaded copy = load(target);
            EXPECT_EQ(copy.nodes, c.dirty ? 3 : 2);
            EXPECT_TRUE(copy.read_only);
        }
        // From here on the project itself must be untouched: writing a protected copy may not
        // leave the flag set, change the path, or mark unsaved edits as saved.
        EXPECT_EQ(p->settings.read_only, c.opened_read_only);
        EXPECT_EQ(p->path, maps + "/own.relvyn");
        EXPECT_EQ(project_is_dirty(p), c.dirty);
        EXPECT_EQ(application().settings.recent_projects, std::vector<std::string>{p->path});
    }
}

TEST_F(Project_Settings_General, DefaultFavoritesTheChangesFromTheBuiltInDefaultProject) {
    Project* p = changed_default_project();
    Project_Load_Result reference = load_project_from_bytes(builtin_default_project_bytes());
    ASSERT_TRUE(reference.ok);
    // The expected set is computed before the reference project is deleted, since the comparison
    // reads both graphs.
    const auto expected = changes(p->graph, reference.project->graph);
    delete_project(reference.project);
    // Without a real change, and without an empty starting set, the comparison after the click
    // could pass with a button that does nothing.
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(favourites(p->graph).empty());

    ASSERT_TRUE(click(panel_id("Default")));
    EXPECT_EQ(favourites(p->graph), expected);
    EXPECT_TRUE(switched_to_favourites());
}

TEST_F(Project_Settings_General, LastSaveAndLoadFavoriteTheChangesAgainstAFile) {
    const std::string saved = maps + "/saved.relvyn";
    const std::string broken = maps + "/broken.relvyn";
    write(broken, "not a project");
    const struct {
        const char* name;
        const char* button;
        std::string path;    // the project's path ("Last Save") or the dialog's answer ("Load")
        bool favourites;     // the changes against the saved file become favourites
        bool switched;       // "switch-tab-to-favorites" performed
    } cases[] = {
        {"last save", "Last Save", saved, true, true},
        {"last save of a file that does not load", "Last Save", broken, false, true},
        {"load", "Load", saved, true, true},
        {"load of a file that does not load", "Load", broken, false, true},
        {"load cancelled", "Load", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
        ASSERT_TRUE(loaded.ok);
        Project* p = make_current(loaded.project);
        // The file is written before the parameter is changed, so it holds the old value and the
        // project differs from it. Each case writes it afresh, from a newly loaded project.
        ASSERT_TRUE(dump_project(p, saved));
        change_a_parameter(p);
        // The expected changes are taken against the file as it loads, not the built-in bytes, so
        // they have the same basis as the button.
        Project_Load_Result file = load_project(saved);
        ASSERT_TRUE(file.ok);
        const auto expected = changes(p->graph, file.project->graph);
        delete_project(file.project);
        ASSERT_FALSE(expected.empty());

        // "Last Save" takes its reference from the project's own path, while "Load" asks through
        // the dialog, so only the source under test is set.
        if (std::string_view(c.button) == "Last Save") p->path = c.path;
        else dialog_answers(c.path);
        switched_to_favourites();  // forget earlier cases
        ASSERT_TRUE(click(panel_id(c.button)));
        // A file that does not load gives no favourites but still switches the tab; only
        // cancelling leaves the tab alone.
        EXPECT_EQ(favourites(p->graph), (c.favourites ? expected : std::set<std::pair<u64, i64>>()));
        EXPECT_EQ(switched_to_favourites(), c.switched);
    }
}

TEST_F(Project_Settings_General, LastSaveIsDisabledForAProjectWithoutAPath) {
    Project* p = changed_default_project();
    ASSERT_TRUE(p->path.empty());
    // The disabled button takes no pointer: it is never hovered, and a click on its place does nothing.
    EXPECT_FALSE(point_at(panel_id("Last Save")));
    ASSERT_TRUE(point_at(panel_id("Load")));
    const qui::Int2 load = last_point;
    ASSERT_TRUE(point_at(panel_id("Default")));
    // point_at can't locate the disabled button, so its place is worked out as the point midway
    // between Default and Load, at Load's height. With centres at x = 100 and x = 300, the pointer
    // goes to 200.
    ui->move((load[0] + last_point[0]) / 2, load[1]);
    // The press and release are sent by hand, each followed by its own frame, because there is no
    // hovered widget for click() to aim at.
    ui->press();
    frame();
    ui->release();
    frame();
    EXPECT_TRUE(favourites(p->graph).empty());
    EXPECT_FALSE(switched_to_favourites());
}

TEST_F(Project_Settings_General, RandomizeTouchesExactlyTheParametersWithARandomizationRange) {
    Project* p = make_current(make_project(3));
    // Collects the parameters given a range, which the final loop uses as the full list of values
    // that may differ.
    std::set<std::pair<u64, i64>> randomized;
    for (usize k = 0; k < p->graph->nodes.size(); ++k) {
        graph::Node* n = p->graph->nodes[k];
        // Node 0: its seed; node 1: its seed and one other parameter; node 2: nothing.
        if (k == 2) continue;
        const i64 seed = n->info->parameter_name_map.at("seed");
        graph::add_parameter_randomization(n, seed);
        randomized.insert({n->id, seed});
        if (k == 1) {
            graph::add_parameter_randomization(n, n->info->parameter_name_map.at("rotation"));
            randomized.insert({n->id, n->info->parameter_name_map.at("rotation")});
        }
    }
    const auto before = parameter_values(p->graph);
    ASSERT_TRUE(click(panel_id("Randomize")));
    const auto after = parameter_values(p->graph);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [key, bytes] : before) {
        SCOPED_TRACE(testing::Message() << key.first << " " << key.second);
        // Works in both directions: a listed parameter must change, and an unlisted one must keep
        // its exact bytes. Node 2 has no ranges, so it must stay as it was.
        EXPECT_EQ(after.at(key) != bytes, randomized.count(key) == 1);
    }
}

TEST_F(Project_Settings_General, NotesAndShowOnOpenAreStoredInTheProject) {
    Project* p = make_current(make_project());
    select_section("Notes");
    ASSERT_TRUE(click(address_id(&p->settings.notes_text)));
    ui->type("Ridge");
    frame();
    // In this box Return inserts a line break and keeps the focus, unlike the tag box, where it
    // submits; that is why the next typed word lands on a second line.
    ui->key_press(qui::Key::Return);
    frame();
    ui->key_release(qui::Key::Return);
    ui->type("glacier");
    frame();
    EXPECT_EQ(p->settings.notes_text, "Ridge\nglacier");

    ASSERT_FALSE(p->settings.show_notes_on_open);
    ASSERT_TRUE(click(panel_id("Show on open")));
    EXPECT_TRUE(p->settings.show_notes_on_open);
    // Neither editing the notes nor switching the option counts as an unsaved change.
    EXPECT_FALSE(project_is_dirty(p));

    ASSERT_TRUE(application().window_to_open.empty());
    ASSERT_TRUE(click(panel_id("Show Window")));
    EXPECT_EQ(application().window_to_open, "Project Notes");

    // Another project's notes are another box: nothing typed before reaches them.
    Project* q = make_current(make_project());
    frame();
    EXPECT_NE(ctx().active_id, address_id(&q->settings.notes_text));
    EXPECT_TRUE(q->settings.notes_text.empty());
}

TEST_F(Project_Settings_General, TheCommandOpensTheWindowByName) {
    ui->raw_frame([](qui::Context& c) {
        // The command is performed first, then handled in the same frame, so the handler finds it
        // pending.
        qui::perform_shortcut(c, OPEN_PROJECT_SETTINGS_COMMAND);
        handle_project_settings_command(c);
    });
    EXPECT_EQ(application().window_to_open, PROJECT_SETTINGS_WINDOW);
}

}  // namespace

namespace {

using namespace project_settings_test;

TEST(Project_Settings_Csv, FieldsThatCouldShiftColumnsOrRunAsFormulasAreGuarded) {
    // Two guards combine here. A leading formula character, tab or carriage return gets an
    // apostrophe; a comma, quote, line feed or carriage return gets the field quoted, with inner
    // quotes doubled. So "=A1,B1" has its apostrophe inside the quotes, a leading tab needs no
    // quotes, and "a=b" stays as it is because its "=" is not first.
    const struct {
        std::string_view text, field;
    } cases[] = {
        {"Amplitude", "Amplitude"},
        {"", ""},
        {"Blur, Soft", "\"Blur, Soft\""},
        {"The \"Edge\"", "\"The \"\"Edge\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+2", "'=1+2"},
        {"+x", "'+x"},
        {"-3", "'-3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=A1,B1", "\"'=A1,B1\""},
        {"a=b", "a=b"},
    };
    for (const auto& c : cases) EXPECT_EQ(relvyn::csv_field(c.text), c.field) << c.text;
}

// Rows of a CSV file as Python's csv module reads them (the separator is a comma and one space).
std::vector<std::vector<std::string>> python_csv_rows(const std::string& path) {
    // Fields are joined with character 31 and rows with character 30, so commas, quotes and line
    // breaks inside a field survive the trip; skipinitialspace drops the space after each comma.
    // The path is put between single quotes for the shell and must not contain one itself.
    const std::string command =
        "python3 -c \"import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=''), skipinitialspace=True))\n"
        "sys.stdout.write(chr(30).join(chr(31).join(r) for r in rows))\" '" + path + "'";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    std::string out;
    char buffer[4096];
    for (usize n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) out.append(buffer, n);
    // pclose waits for Python and returns its exit status, so a script that fails is reported here
    // instead of passing as a short or empty result.
    EXPECT_EQ(pclose(pipe), 0) << out;
    // Without this exit, an empty file would come out as one row holding one empty field rather
    // than as no rows.
    if (out.empty()) return rows;
    std::vector<std::string> row(1);
    for (char c : out) {
        if (c == 30) {
            rows.push_back(row);
            row.assign(1, "");
        } else if (c == 31) {
            row.emplace_back();
        } else {
            row.back().push_back(c);
        }
    }
    // The separators stand only between rows, so the last row has none after it and is added here.
    // For example, a, 31, b, 30, c gives the rows {a, b} and {c}.
    rows.push_back(row);
    return rows;
}

class Project_Settings_Export : public Project_Settings_Fixture {
protected:
    // Kept in the fixture because a node is made to point at it; a local in the test body would be
    // gone before TearDown runs.
    graph::Node_Vtable no_tabs_vtable;

    Project* default_project() {
        Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
        EXPECT_TRUE(loaded.ok) << loaded.error;
        return make_current(loaded.project);
    }
    static void move_parameter(graph::Node* n, i64 index) {
        const f64 before = graph::get_component_as_normalized_f64(n, index, 0);
        graph::set_component_from_normalized_f64(n, index, 0, before < 0.5 ? 0.9 : 0.1);
    }
};

TEST_F(Project_Settings_Export, ChangedParametersAreWrittenAsCsvThatPythonReadsBack) {
    Project* p = default_project();
    // Two Noise nodes, one of them without tabs, with their seeds changed; the type's label would shift
    // columns and start a formula.
    graph::Node* tabbed = add_node(p->graph, "Node_Heightmap_Noise");
    graph::Node* untabbed = add_node(p->graph, "Node_Heightmap_Noise");
    ASSERT_TRUE(tabbed && untabbed);
    // The label is set through one node but expected for both, since info is shared by nodes of
    // the type.
    tabbed->info->label = "=Noise, Heightmap";
    const i64 seed = tabbed->info->parameter_name_map.at("seed");
    move_parameter(tabbed, seed);
    // The table is copied and only the copy loses get_tabs, so the other Noise node keeps its
    // tabs.
    no_tabs_vtable = *untabbed->vtable;
    no_tabs_vtable.get_tabs = nullptr;
    untabbed->vtable = &no_tabs_vtable;
    move_parameter(untabbed, seed);

    Project_Load_Result reference = load_project_from_bytes(builtin_default_project_bytes());
    ASSERT_TRUE(reference.ok);
    // The order of this list matters, because row i of the file is compared with entry i. Its
    // nodes belong to the current graph, so they remain valid once the reference is deleted.
    const std::vector<graph::Node_Parameter> changed = graph::get_all_changed_parameters(p->graph, reference.project->graph);
    delete_project(reference.project);
    ASSERT_FALSE(changed.empty());

    const std::string target = maps + "/changes.csv";
    dialog_answers(target);
    tools.clear_calls("zenity");
    ASSERT_TRUE(click(panel_id("Export")));
    ASSERT_EQ(dialog_calls().size(), 1u);
    const std::vector<std::vector<std::string>> rows = python_csv_rows(target);
    // One row for each changed parameter, with no header row.
    ASSERT_EQ(rows.size(), changed.size());
    bool saw_untabbed = false;
    for (usize i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 3u);
        graph::Node* n = changed[i].node;
        const std::string type = n->info->label;
        // Reading the CSV strips the quotes but keeps the apostrophe, so "=Noise, Heightmap" comes
        // back as "'=Noise, Heightmap" in a single field.
        EXPECT_EQ(rows[i][0], type[0] == '=' ? "'" + type : type);
        EXPECT_EQ(rows[i][2], graph::get_parameter_label(n, changed[i].index));
        if (n == untabbed) {
            saw_untabbed = true;
            EXPECT_EQ(rows[i][1], "");
        } else {
            // The tab that lists the parameter.
            bool listed = false;
            // The tab written in column two is checked by looking it up: one of the names it lists
            // must map to the changed index.
            for (const std::string& name : graph::get_node_parameters(n, rows[i][1])) {
                const auto it = n->info->parameter_name_map.find(name);
                listed = listed || (it != n->info->parameter_name_map.end() && it->second == changed[i].index);
            }
            EXPECT_TRUE(listed) << rows[i][1];
        }
    }
    EXPECT_TRUE(saw_untabbed);
    // A node without tabs: two commas with one space between them.
    EXPECT_NE(read(target).find("Heightmap\", , "), std::string::npos);
}

TEST_F(Project_Settings_Export, NoChangesWriteAnEmptyFileAndACancelledDialogWritesNothing) {
    default_project();
    const std::string target = maps + "/none.csv";
    dialog_answers(target);
    ASSERT_TRUE(click(panel_id("Export")));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(python_csv_rows(target).empty());

    // The first export's file is removed so that the directory starts empty and the last check
    // catches a file written under any name.
    fs::remove(target);
    dialog_answers("");
    tools.clear_calls("zenity");
    ASSERT_TRUE(click(panel_id("Export")));
    ASSERT_EQ(dialog_calls().size(), 1u);
    EXPECT_TRUE(fs::is_empty(maps));
}

}  // namespace
