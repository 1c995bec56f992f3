// The project file: writing a project as one qse Object and reading it back, with the migrations of
// graphs written by earlier versions.
#include <algorithm>
#include <chrono>
#include <vector>
#include <string>

#include <fmt/format.h>

#include "core/context.h"
#include "core/log.h"
#include "core/type_info.h"
#include "qio/qio.h"
#include "qio/replace_file.h"
#include "qse/transform/transform.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

// The registry set in the project environment takes precedence; the application's own serves when
// none is set.
graph::Registry* file_registry() {
    graph::Registry* r = project_environment().registry;
    return r ? r : &application().registry;
}

// Version numbers 1, 4 and 2 with the tag "beta" would give "1.4.2-beta".
std::string current_version_text() {
    return std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR) + "." + std::to_string(VERSION_PATCH) +
           "-" + std::string(VERSION_TAG);
}

// A key is an ordinary tagged String, with nothing to mark it as a key. Inside an Object each call
// must therefore be followed by exactly one value, or the reader would pair later keys and values
// wrongly.
void write_key(qse::Writer* w, std::string_view key) { qse::write_tag_and_string(w, key); }

Project_Load_Result fail(std::string error) {
    Project_Load_Result result;
    result.error = std::move(error);
    return result;
}

// Serves the failures that come after the project was created: the half-loaded project is deleted
// here, so the caller receives only the error text.
Project_Load_Result fail_with(Project* p, std::string error) {
    delete_project(p);
    return fail(std::move(error));
}

std::string wrong_kind(std::string_view key) { return "Bad project data (unexpected kind for `" + std::string(key) + "`)"; }

// Renames the "to_pin" texts the pattern matches from `from` to `to`.
void rename_pins(qse::transform::Node* root, std::string_view pattern, std::string_view from, std::string_view to) {
    const core::Allocator temp = core::context().temp_allocator;
    std::span<qse::transform::Node*> found = qse::transform::find_all_values(root, pattern, temp);
    for (qse::transform::Node* n : found) {
        // The comparison is exact and looks at String values only; a pin text of another kind or
        // with another name stays as it is.
        if (n->kind == qse::transform::Node_Kind::Value && n->value.is_string() && n->value.as_string() == from) {
            n->value = qse::Value::of_string(to);
        }
    }
    // Only the array of pointers is freed; the nodes it points to still belong to the tree.
    if (found.data()) core::mem_free(found.data(), temp);
}

// Links into a Mask Propagation node's "Background Mask" go to its "Source Mask" (the input was renamed
// with format version 1). Links are stored in the Object of the node they leave, so the nodes they
// enter are found by id.
void move_propagation_background_links(qse::transform::Node* root) {
    const core::Allocator temp = core::context().temp_allocator;
    std::span<qse::transform::Node*> ids =
        qse::transform::find_all_values(root, "nodes.*{type=Node_Mask_Propagation}.id", temp);
    std::vector<i64> targets;
    // Ids that are not whole numbers are passed over, since a link's "to_node" is compared as an
    // Int below.
    for (qse::transform::Node* n : ids)
        if (n->kind == qse::transform::Node_Kind::Value && n->value.is(qse::Value_Kind::Int)) targets.push_back(n->value.i[0]);
    if (ids.data()) core::mem_free(ids.data(), temp);
    // Without a Mask Propagation node no link can match, so the search over all links is skipped.
    if (targets.empty()) return;
    std::span<qse::transform::Node*> links = qse::transform::find_all_values(root, "nodes.*.links.*", temp);
    for (qse::transform::Node* link : links) {
        if (link->kind != qse::transform::Node_Kind::Object) continue;
        qse::transform::Node* to_pin = nullptr;
        bool into_propagation = false;
        // The two keys may stand in either order, so the whole link is scanned before anything is
        // renamed. With targets {7}, a link with "to_node" 7 and "to_pin" "Background Mask" goes
        // to "Source Mask", while the same pin name on a link to node 8 stays.
        for (qse::transform::Pair& pair : link->pairs) {
            const std::string_view key = pair.key.value.as_string();
            if (key == "to_pin" && !to_pin) to_pin = &pair.val;
            if (key == "to_node" && pair.val.kind == qse::transform::Node_Kind::Value &&
                pair.val.value.is(qse::Value_Kind::Int)) {
                into_propagation = std::find(targets.begin(), targets.end(), pair.val.value.i[0]) != targets.end();
            }
        }
        if (into_propagation && to_pin && to_pin->kind == qse::transform::Node_Kind::Value &&
            to_pin->value.is_string() && to_pin->value.as_string() == "Background Mask") {
            to_pin->value = qse::Value::of_string("Source Mask");
        }
    }
    if (links.data()) core::mem_free(links.data(), temp);
}

// Reads the graph Object just read as `value`, migrates it for the format version and loads it. None
// when the Object is cut short or too deep.
graph::Graph_Context* load_migrated_graph(qse::Reader* r, const qse::Value& value, i64 version) {
    const core::Allocator temp = core::context().temp_allocator;
    bool complete = true;
    // This consumes the graph Object from the project's reader, so the caller's loop goes on with
    // the key after it.
    qse::transform::Node tree = qse::transform::to_node(r, temp, value, &complete);
    if (!complete) {
        // A tree cut short still owns what was read up to then, so it is freed on this path too.
        qse::transform::free_node(&tree, temp);
        return nullptr;
    }
    // This rename runs for every format version and for links into any node type, unlike the next
    // one, which depends on the version and on the target node.
    rename_pins(&tree, "nodes.*.links.*.to_pin", "Color & Roughness", "Color");
    if (version < 1) move_propagation_background_links(&tree);
    // `load_graph` takes its input from a reader, not from a tree, so the migrated tree is written
    // out again and read back from memory.
    qse::Writer w = qse::make_writer(temp);
    qse::transform::write_node(&w, tree);
    qse::transform::free_node(&tree, temp);
    graph::Graph_Context* g = nullptr;
    // A failed writer leaves the result null, which the caller reports as an incomplete graph.
    if (!w.failed) {
        qse::Reader graph_reader = qse::memory_reader(qse::writer_bytes(&w));
        const qse::Value object = qse::read_value(&graph_reader);
        if (object.is(qse::Value_Kind::Object)) g = graph::load_graph(&graph_reader, object.level, file_registry());
    }
    // The second reader works on the writer's own bytes, so the writer must live until the graph
    // is loaded.
    qse::destroy_writer(&w);
    return g;
}

}  // namespace

// Either the key and its record are both written or neither is. Every early return comes before
// `write_key`, so a project without a usable thumbnail leaves no key without a value.
void dump_project_thumbnail(qse::Writer* w, Project* p) {
    qui::thumbnail::Thumbnail* t = p->thumbnail;
    if (!t || !t->image_loaded) return;
    // The thumbnail keeps the JPG bytes it was read from or last encoded to; they are written unchanged.
    // One read from an image file is encoded once here and keeps the bytes for later saves.
    if (t->jpg.empty() && !qui::thumbnail::encode_thumbnail_jpg(t)) return;
    write_key(w, "thumbnail");
    qui::thumbnail::serialize_thumbnail(w, *t);
}

// The order of the keys is part of the format. "app_id" must come first because both readers check
// it as the first pair, "recovery" must come second because `read_recovery_record` looks nowhere
// else, and "project_version" must precede "graph" because the migration needs the version by
// then.
void serialize_project(qse::Writer* w, Project* p, const Recovery_Record* recovery) {
    const std::string version = current_version_text();
    qse::write_tag(w, qse::Value_Tag::Object);
    write_key(w, "app_id");
    qse::write_tag_and_string(w, "relvyn");
    // Without a recovery record the key is left out altogether, and its absence is how
    // `read_recovery_record` tells an ordinary project file.
    if (recovery) {
        // Next to the start, so that an offer reads it without reading the whole file.
        write_key(w, "recovery");
        qse::write_tag(w, qse::Value_Tag::Object);
        write_key(w, "project_name");
        qse::write_tag_and_string(w, recovery->project_name);
        write_key(w, "work");
        qse::write_tag_and_string(w, recovery->work);
        qse::write_tag(w, qse::Value_Tag::End);
    }
    write_key(w, "app_version");
    qse::write_tag_and_string(w, version);
    write_key(w, "project_version");
    qse::write_value(w, qse::Value::of_int(PROJECT_FILE_VERSION));

    core::log_at(core::Info, "write tags");
    write_key(w, "tags");
    qse::write_tag(w, qse::Value_Tag::Array);
    for (const std::string& tag : p->tags) qse::write_tag_and_string(w, tag);
    qse::write_tag(w, qse::Value_Tag::End);

    core::log_at(core::Info, "write thumbnail");
    dump_project_thumbnail(w, p);

    core::log_at(core::Info, "write project settings");
    write_key(w, "settings");
    qse::write_any(w, &p->settings, core::type_of<Project_Settings>());

    core::log_at(core::Info, "write camera stuff");
    write_key(w, "current_camera");
    qse::write_value(w, qse::Value::of_int(p->current_camera));
    write_key(w, "default_camera");
    // The default camera is kept outside the graph's node list and is written as a node of its
    // own, so loading restores it separately as well.
    graph::dump_node(w, p->graph->registry, &p->default_camera->node.node);

    core::log_at(core::Info, "write graph context");
    write_key(w, "graph");
    graph::dump_graph(w, p->graph->registry, p->graph->nodes, p->graph->groups, p->graph->notes);

    // The project in memory takes the same version text that was just written.
    p->app_version = version;
    // Closes the Object opened by the first tag; the key loop in `load_project_from_bytes` stops
    // at this End.
    qse::write_tag(w, qse::Value_Tag::End);
}

// The order of the tests follows `dump_project_file`: an incomplete document or an excessive size
// means that no file was attempted, so `file` is consulted last. A nonzero `too_large` is the size
// the document would have had.
std::string Project_Dump_Result::describe() const {
    if (ok) return {};
    if (incomplete_document) return "the project's document could not be completed";
    if (too_large != 0) {
        return fmt::format("the project would take {} bytes, more than the {} a project file may hold",
                           too_large, qio::byte_size_text(MAX_PROJECT_FILE_SIZE));
    }
    return file.describe();
}

Project_Dump_Result dump_project_file(Project* p, std::string_view path, const Recovery_Record* recovery) {
    core::log_at(core::Info, "dump project");
    // The time logged at the end runs from here, so it includes replacing the file as well as
    // serializing.
    const auto start = std::chrono::steady_clock::now();
    qse::Writer w = qse::make_writer(core::context().allocator);
    serialize_project(&w, p, recovery);
    // A document the writer could not complete is never written, nor one that no load would read back;
    // the file goes through a temporary file beside it and a rename, so a failed write leaves the old file
    // as it was.
    Project_Dump_Result result;
    if (w.failed) {
        // `ok` is not set on this path or on the size path, and the existing file is not touched.
        result.incomplete_document = true;
    } else if (const std::span<const u8> bytes = qse::writer_bytes(&w); bytes.size() > MAX_PROJECT_FILE_SIZE) {
        // Exactly `MAX_PROJECT_FILE_SIZE` bytes still pass. `load_project` reads with the same
        // limit, so the two must change together.
        result.too_large = bytes.size();
    } else {
        result.file = qio::replace_file(path, qse::writer_bytes(&w));
        result.ok = result.file.ok;
    }
    // The bytes passed to `replace_file` belong to the writer, so it is destroyed only after the
    // file has been written.
    qse::destroy_writer(&w);
    const f64 ms = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
    core::log_at(core::Info, "time to save project: serialization {:.3f} ms", ms);
    return result;
}

bool dump_project(Project* p, std::string_view path) { return dump_project_file(p, path).ok; }

// The bytes may be just the beginning of a project file. Only the first two pairs of the outer
// Object are read, so the document may be cut off anywhere after the recovery record.
std::optional<Recovery_Record> read_recovery_record(std::span<const u8> file_start) {
    qse::Reader r = qse::memory_reader(file_start);
    const qse::Value top = qse::read_value(&r);
    if (!top.is(qse::Value_Kind::Object)) return std::nullopt;
    const qse::Key_Value id = qse::read_key_value(&r, top.level);
    if (!id.ok || !id.key.is_string() || id.key.as_string() != "app_id" || !id.value.is_string() ||
        id.value.as_string() != "relvyn") {
        return std::nullopt;
    }
    // The record counts only as the second pair. An ordinary save has "app_version" here and gives
    // none without any further reading.
    const qse::Key_Value kv = qse::read_key_value(&r, top.level);
    if (!kv.ok || !kv.key.is_string() || kv.key.as_string() != "recovery" || !kv.value.is(qse::Value_Kind::Object))
        return std::nullopt;
    Recovery_Record record;
    bool named = false;
    for (;;) {
        const qse::Key_Value field = qse::read_key_value(&r, kv.value.level);
        if (!field.ok) break;  // the record's End
        // Cut short within the bytes read, or damaged: the record is not whole.
        if (!field.key.is_string() || field.value.is(qse::Value_Kind::Error)) return std::nullopt;
        const std::string_view key = field.key.as_string();
        if (key != "project_name" && key != "work") continue;  // a later version's field
        if (!field.value.is_string()) return std::nullopt;
        if (key == "project_name") {
            record.project_name = field.value.as_string();
            // A flag and not a test for an empty text, so a record whose project name is empty
            // still counts as named.
            named = true;
        } else {
            record.work = field.value.as_string();
        }
    }
    // The name is required but "work" is not: a record without it is returned with that field at
    // its default.
    if (!named) return std::nullopt;
    return record;
}

Project_Load_Result load_project(std::string_view path) {
    const core::Allocator allocator = core::context().allocator;
    const qio::Regular_Read file =
        qio::read_regular_file(&qio::global_context(), path, MAX_PROJECT_FILE_SIZE, allocator);
    if (!file.ok) {
        // A file that is there and is not one to read says why, as the reader words it; one that is there
        // and cannot be read (another user's, an I/O error) adds the system's reason.
        if (file.refusal == qio::Refusal::Not_Regular || file.refusal == qio::Refusal::Too_Large)
            return fail(file.reason);
        if (file.refusal == qio::Refusal::Failed && !file.reason.empty())
            return fail("Failed to load file: " + file.reason);
        return fail("Failed to load file");
    }
    // The file's bytes are freed right after parsing, so whatever the project keeps must be its
    // own copy, as `app_version` is.
    Project_Load_Result result = load_project_from_bytes(file.bytes);
    if (file.bytes.data()) core::mem_free(file.bytes.data(), allocator);
    return result;
}

Project_Load_Result load_project_from_bytes(std::span<const u8> bytes) {
    core::log_at(core::Info, "load project");
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value top = qse::read_value(&r);
    if (!top.is(qse::Value_Kind::Object)) return fail("Bad project data (file doesn't start with Object)");
    const i64 level = top.level;
    // The identity is checked before a project exists, so these failures use `fail` and have
    // nothing to delete. From the creation of the project on, each error must go through
    // `fail_with`, or the project would leak.
    const qse::Value id_key = qse::read_value(&r);
    if (!id_key.is_string() || id_key.as_string() != "app_id") {
        return fail("Bad project data (no `app_id` key at start of Object)");
    }
    const qse::Value id_value = qse::read_value(&r);
    if (!id_value.is_string() || id_value.as_string() != "relvyn") {
        return fail("Bad project data (incorrect `app_id` value)");
    }

    Project* p = new_project_with_graph();
    p->has_baseline = false;
    graph::Registry* registry = file_registry();
    // Stays 0 until "project_version" is met, so a file without that key gets the migration for
    // versions below 1.
    i64 version = 0;
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(&r, level);
        if (!kv.ok) break;  // the End of the document's Object
        // Running out of data is told apart from a damaged key, so that a truncated file gets its
        // own message. This test must precede the String test, which an Error key would fail as
        // well.
        if (kv.key.is(qse::Value_Kind::Error) && qse::reader_at_end(&r)) {
            return fail_with(p, "Bad project data (unexpected end of data)");
        }
        if (!kv.key.is_string()) return fail_with(p, "Bad project data (key is not a String)");
        const std::string_view key = kv.key.as_string();
        const qse::Value& v = kv.value;
        if (v.is(qse::Value_Kind::Error)) return fail_with(p, "Bad project data (unreadable value)");

        if (key == "app_version") {
            if (!v.is_string()) return fail_with(p, wrong_kind(key));
            p->app_version = std::string(v.as_string());
        } else if (key == "project_version") {
            if (!v.is(qse::Value_Kind::Int)) return fail_with(p, wrong_kind(key));
            version = v.i[0];
        } else if (key == "settings") {
            if (!v.is(qse::Value_Kind::Object)) return fail_with(p, wrong_kind(key));
            // The values are read into a copy of the fresh project's settings, so a field that the
            // load does not write keeps its fresh value.
            Project_Settings settings = p->settings;
            qse::_load_any(&r, &settings, core::type_of<Project_Settings>(), v);
            p->settings = std::move(settings);
        } else if (key == "current_camera") {
            if (!v.is(qse::Value_Kind::Int)) return fail_with(p, wrong_kind(key));
            p->current_camera = v.i[0];
        } else if (key == "default_camera") {
            if (!v.is(qse::Value_Kind::Object)) return fail_with(p, wrong_kind(key));
            graph::Node* node = graph::load_node(&r, registry, v.level, nullptr, nullptr);
            // A node of any other type gives null here, and so does a failed load; the branches
            // below tell the two apart by `node`.
            auto* camera = graph::node_as<nodes::Node_Camera>(node);
            if (camera) {
                // The project owns its default camera, so the one it was created with is deleted
                // before the loaded one takes its place.
                graph::delete_node(&p->default_camera->node.node);
                p->default_camera = camera;
            } else if (node) {
                // Another node type: the fresh camera of the project stays.
                graph::delete_node(node);
            }
        } else if (key == "graph") {
            if (!v.is(qse::Value_Kind::Object)) return fail_with(p, wrong_kind(key));
            graph::Graph_Context* g = load_migrated_graph(&r, v, version);
            // The old graph is still in place at this point, so `fail_with` deletes a project that
            // is whole.
            if (!g) return fail_with(p, "Bad project data (incomplete `graph`)");
            graph::delete_context(p->graph);
            p->graph = g;
        } else if (key == "thumbnail") {
            if (!v.is(qse::Value_Kind::Object)) return fail_with(p, wrong_kind(key));
            qui::thumbnail::Thumbnail_Record record;
            if (!qui::thumbnail::read_thumbnail_record(&r, v.level, &record)) {
                return fail_with(p, "Bad project data (incomplete `thumbnail`)");
            }
            // Content that is not an acceptable JPG drops the thumbnail; the project still loads.
            qui::thumbnail::Thumbnail* t = qui::thumbnail::thumbnail_from_jpg(record.data);
            if (t) {
                // The numbers come from the file, so they are limited before they are copied into
                // the thumbnail.
                qui::thumbnail::clamp_flipbook(&record.columns, &record.rows, &record.frame_count,
                                               &record.frame_rate);
                t->frame_count = record.frame_count;
                t->frame_rate = record.frame_rate;
                t->columns = record.columns;
                t->rows = record.rows;
                t->explicitly_created = record.explicitly_created;
                // Frees the thumbnail already held, for example from an earlier "thumbnail" key in
                // the same document.
                if (p->thumbnail) qui::thumbnail::dispose(p->thumbnail);
                p->thumbnail = t;
            }
        } else if (key == "tags") {
            if (!v.is(qse::Value_Kind::Array)) return fail_with(p, wrong_kind(key));
            for (;;) {
                const qse::Read_Result e = qse::read_array_element(&r, v.level);
                if (!e.ok) break;
                if (e.value.is(qse::Value_Kind::Error)) return fail_with(p, "Bad project data (incomplete `tags`)");
                if (!e.value.is_string()) return fail_with(p, wrong_kind(key));
                // Tags are appended as they come: duplicates stay, and a second "tags" key adds to
                // the first.
                p->tags.emplace_back(e.value.as_string());
            }
        }
        // Any other key, a second "app_id" included, is skipped with its contents.
    }

    // Fetched after the loop because "default_camera" may have replaced the camera. Its update
    // runs once, whether the camera was loaded or is the fresh one.
    nodes::Node_Camera* camera = p->default_camera;
    if (camera->node.node.vtable && camera->node.node.vtable->update) camera->node.node.vtable->update(&camera->node.node);

    // The history is emptied and the loaded graph committed as its first state, so undo cannot
    // lead back to the graph the project was created with. This must follow the key loop, since
    // "graph" replaces `p->graph`.
    for (undo::Undo_Entry& entry : p->undo.entries) undo::entry_delete(&p->undo, &entry);
    p->undo.entries.clear();
    p->undo.index = -1;
    undo::commit(&p->undo, p->graph);
    p->version += 1;
    // Equal counters mark the state just loaded as the saved one.
    p->saved_version = p->version;
    return {p, true, {}};
}

}  // namespace relvyn
