// The timeline's key clipboard: copied keys as 96-byte little-endian records on the typed clipboard, their
// paste at a time (each key back into the lane it came from), the deletion of the selected keys, and the
// key selection of whole parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/context.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/selection.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

// Shifting instead of copying memory fixes the byte order whatever the host's is: 0x01020304 is
// written as 04 03 02 01.
void put_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}
void put_u64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = u8(v >> (8 * i));
}
// The exact bit pattern is stored, so a time or value comes back from the clipboard without any
// rounding.
void put_f64(u8* p, f64 v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_u64(p, bits);
}
u32 get_u32(const u8* p) {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= u32(p[i]) << (8 * i);
    return v;
}
// Each byte is widened to 64 bits before the shift; shifting the promoted int by 32 or more would
// be undefined.
u64 get_u64(const u8* p) {
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v |= u64(p[i]) << (8 * i);
    return v;
}
f64 get_f64(const u8* p) {
    const u64 bits = get_u64(p);
    f64 v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

graph::Graph_Context* project_graph() {
    Project* project = current_project();
    return project ? project->graph : nullptr;
}

// Every lane of the graph with its node, parameter index and lane index, in the copy's walk order.
template <class F>
void for_each_lane(graph::Graph_Context* graph, F&& f) {
    if (!graph) return;
    for (graph::Node* node : graph->nodes) {
        if (!node) continue;
        // The lane reaches the callback by reference, so it may change the lane's keys in place.
        // It must not add or remove nodes or automations, because these loops are still iterating
        // over them.
        for (auto& [index, automation] : node->parameter_automation)
            for (i64 l = 0; l < 4; ++l) f(node, index, l, automation.lanes[usize(l)]);
    }
}

// The const_cast only makes the pointer fit the map's key type; the key itself is not read. An
// entry that maps to false counts as unselected, so finding the key is not enough.
bool is_selected(const Timeline_State& state, const curve::Key* key) {
    const auto found = state.selection.selected.find(const_cast<curve::Key*>(key));
    return found != state.selection.selected.end() && found->second;
}

}  // namespace

std::vector<u8> encode_copied_keys(std::span<const Copied_Key> keys) {
    std::vector<u8> bytes(keys.size() * copied_key_size, 0);  // padding stays zero
    u8* p = bytes.data();
    for (const Copied_Key& c : keys) {
        put_u64(p + 0, c.node_id);
        // Signed indices travel as two's complement: -1 is written as eight 0xFF bytes and the
        // decoder's cast back to i64 restores it. Range checks are left to the paste.
        put_u64(p + 8, u64(c.param_idx));
        put_u64(p + 16, u64(c.component));
        // A mode fills four bytes while the next f64 starts at a multiple of eight, so bytes 28 to
        // 31, 52 to 55 and 76 to 79 are the padding. The decoder reads the same offsets, so both
        // must change together.
        put_u32(p + 24, u32(c.key.tangents[0].mode));
        put_f64(p + 32, c.key.tangents[0].delta_time);
        put_f64(p + 40, c.key.tangents[0].delta_value);
        put_u32(p + 48, u32(c.key.tangents[1].mode));
        put_f64(p + 56, c.key.tangents[1].delta_time);
        put_f64(p + 64, c.key.tangents[1].delta_value);
        put_u32(p + 72, u32(c.key.handle_type));
        put_f64(p + 80, c.key.value);
        put_f64(p + 88, c.key.position);
        p += copied_key_size;
    }
    return bytes;
}

std::vector<Copied_Key> decode_copied_keys(std::span<const u8> bytes) {
    std::vector<Copied_Key> out;
    // This also guarantees that each pass of the loop has 96 bytes to read. A payload of 200 bytes
    // leaves a remainder of 8 and yields no records at all, not the two whole ones.
    if (bytes.size() % copied_key_size != 0) return out;  // a broken payload pastes nothing
    for (usize at = 0; at < bytes.size(); at += copied_key_size) {
        const u8* p = bytes.data() + at;
        Copied_Key c;
        c.node_id = get_u64(p + 0);
        c.param_idx = i64(get_u64(p + 8));
        c.component = i64(get_u64(p + 16));
        // The raw unsigned numbers are tested before any cast to an enumeration, so one upper
        // bound each is enough. An enumerator added after Constant or Auto_Vectored would be
        // rejected until the bounds follow.
        const u32 mode0 = get_u32(p + 24), mode1 = get_u32(p + 48), handle = get_u32(p + 72);
        // Enumerations outside their members and numbers that are not finite are skipped, record by record.
        if (mode0 > u32(curve::Tangent_Mode::Constant) || mode1 > u32(curve::Tangent_Mode::Constant) ||
            handle > u32(curve::Tangent_Handle_Type::Auto_Vectored))
            continue;
        c.key.tangents[0] = {curve::Tangent_Mode(mode0), get_f64(p + 32), get_f64(p + 40)};
        c.key.tangents[1] = {curve::Tangent_Mode(mode1), get_f64(p + 56), get_f64(p + 64)};
        c.key.handle_type = curve::Tangent_Handle_Type(handle);
        c.key.value = get_f64(p + 80);
        c.key.position = get_f64(p + 88);
        const f64 numbers[] = {c.key.tangents[0].delta_time, c.key.tangents[0].delta_value,
                               c.key.tangents[1].delta_time, c.key.tangents[1].delta_value, c.key.value,
                               c.key.position};
        if (!std::all_of(std::begin(numbers), std::end(numbers), [](f64 v) { return std::isfinite(v); })) continue;
        // Clamping comes after the finite test because std::clamp would let a NaN through. Only
        // the value is limited, so 1.2 becomes 1; position and tangents stay as read.
        c.key.value = std::clamp(c.key.value, 0.0, 1.0);
        out.push_back(c);
    }
    return out;
}

// Erases from `state.keys`, so it must not be called from a loop that iterates over that vector.
void forget_timeline_key(Timeline_State& state, curve::Key* key) {
    qui::deselect(state.selection, key);
    state.last_selection.erase(key);
    std::erase(state.keys, key);
}

void forget_timeline_lane(Timeline_State& state, const graph::Lane* lane) {
    std::erase_if(state.curves, [&](const Timeline_Curve& c) { return c.lane == lane; });
    // The lane's key list is read here, so the lane must still exist; it is not modified, which
    // keeps this loop valid.
    for (curve::Key* k : lane->keys) forget_timeline_key(state, k);
}

namespace {

// The serial of every node of the graph and of every key of its lanes, by address.
void take_timeline_census(core::Record_Census& census, const graph::Graph_Context* graph) {
    census.clear();
    if (!graph) return;
    for (const graph::Node* node : graph->nodes) {
        if (!node) continue;
        census.add(node, node->serial);
        for (const auto& [index, automation] : node->parameter_automation)
            for (const graph::Lane& lane : automation.lanes)
                for (const curve::Key* k : lane.keys) census.add(k, k->serial);
    }
}

}  // namespace

void purge_freed_timeline_keys(Timeline_State& state, const graph::Graph_Context* graph) {
    core::Record_Census live;
    take_timeline_census(live, graph);
    // The selection noted each key's serial when it was selected; the other sets were filled by the body's
    // last pass, whose census tells their records.
    qui::drop_replaced_items(state.selection, live);
    // An address counts as the same record only if both censuses agree on it, so a new key
    // allocated where a freed one lay does not inherit its place in the sets.
    const auto gone = [&](const void* p) { return !core::same_record(state.kept_records, live, p); };
    std::erase_if(state.last_selection, [&](const auto& kv) { return gone(kv.first); });
    std::erase_if(state.keys, [&](const curve::Key* k) { return gone(k); });
    // The census holds nodes and keys but no lanes, so a curve is judged by the node it belongs
    // to.
    std::erase_if(state.curves, [&](const Timeline_Curve& c) { return gone(c.node); });
    for (std::map<Timeline_Lane_Id, bool>* lanes : {&state.selected_lanes, &state.selected_lanes_previous})
        std::erase_if(*lanes, [&](const auto& kv) { return gone(kv.first.node); });
}

void note_timeline_records(Timeline_State& state, const graph::Graph_Context* graph) {
    take_timeline_census(state.kept_records, graph);
}

void copy_selected_keys(qui::Context& ctx, Timeline_State& state, core::Allocator) {
    std::vector<Copied_Key> copied;
    for_each_lane(project_graph(), [&](graph::Node* node, i64 index, i64 l, graph::Lane& lane) {
        for (curve::Key* k : lane.keys)
            if (is_selected(state, k)) copied.push_back(Copied_Key{node->id, index, l, *k});
    });
    const std::vector<u8> bytes = encode_copied_keys(copied);
    qui::set_clipboard(ctx, copied_keys_kind, bytes);
}

void delete_selected_keys(Timeline_State& state, core::Allocator) {
    bool any = false;
    for_each_lane(project_graph(), [&](graph::Node*, i64, i64, graph::Lane& lane) {
        bool removed = false;
        // Walking backwards keeps the indices still to be visited valid after a removal. With
        // three keys i takes 2, 1, 0; an empty lane never enters the loop.
        for (usize i = lane.keys.size(); i-- > 0;) {
            curve::Key* k = lane.keys[i];
            if (!is_selected(state, k)) continue;
            // The state lets go of the key before the next call frees it, so no set is left
            // holding a dangling pointer.
            forget_timeline_key(state, k);
            curve::remove_key_from_array(&lane.keys, k, true);
            removed = true;
        }
        // Testing `removed` leaves a lane that was already empty as visible as it was.
        if (removed && lane.keys.empty()) {
            lane.visible = false;  // it leaves the curve editor
            forget_timeline_lane(state, &lane);
        }
        any = any || removed;
    });
    qui::delete_selection(state.selection);
    // The neighbours of a removed key shape their handles without it.
    if (any) timeline_keys_changed(project_graph());
}

void paste_keys(qui::Context& ctx, Timeline_State& state, f64 time) {
    const qui::Clipboard_Value value = qui::get_clipboard(ctx);
    if (value.kind != copied_keys_kind) return;
    const std::vector<Copied_Key> records = decode_copied_keys(value.bytes);
    if (value.bytes.size() % copied_key_size != 0 || records.empty()) return;
    graph::Graph_Context* graph = project_graph();
    if (!graph) return;
    // The minimum covers all decoded records, including those skipped below, so the remaining keys
    // keep their offset from the earliest copied one. Keys at 2.0 and 3.5 pasted at 10 get a shift
    // of 8 and land at 10 and 11.5.
    f64 t_min = records[0].key.position;
    for (const Copied_Key& c : records) t_min = std::min(t_min, c.key.position);
    const f64 shift = std::max(time, 0.0) - t_min;
    // A NaN or infinite time, or a difference that overflows, ends here, before the old selection
    // is cleared.
    if (!std::isfinite(shift)) return;

    state.selection.selected.clear();
    for (const Copied_Key& c : records) {
        const auto node_it = std::find_if(graph->nodes.begin(), graph->nodes.end(),
                                          [&](const graph::Node* n) { return n && n->id == c.node_id; });
        if (node_it == graph->nodes.end()) continue;
        graph::Node* node = *node_it;
        // This check must precede the lane lookup, since it keeps the index within the four lanes.
        // A missing parameter counts as one component, so component 0 passes and is stopped by the
        // automation search instead.
        if (c.component < 0 || c.component >= parameter_component_count(node, c.param_idx)) continue;
        const auto automation = node->parameter_automation.find(c.param_idx);
        if (automation == node->parameter_automation.end()) continue;
        graph::Lane& lane = automation->second.lanes[usize(c.component)];
        void* memory = core::mem_alloc(sizeof(curve::Key), alignof(curve::Key), core::context().allocator);
        // A failed allocation drops only this record; the others are still pasted.
        if (!memory) continue;
        curve::Key* key = new (memory) curve::Key(c.key);
        key->position += shift;
        lane.keys.push_back(key);
        // The new key was appended last and the sort is stable, so it ends up behind existing keys
        // at the same time.
        if (lane.keys.size() > 1)
            std::stable_sort(lane.keys.begin(), lane.keys.end(),
                             [](const curve::Key* a, const curve::Key* b) { return a->position < b->position; });
        qui::select(state.selection, key);
    }
    // Runs once after all records, because automatic handles depend on the final neighbours.
    timeline_keys_changed(graph);
}

void select_parameter_keys(Timeline_State& state, graph::Node* node, i64 param_idx) {
    // The -1 names no single component, so the keys of all the parameter's lanes are added.
    qui::select_automation_keys(state.selection, node, param_idx, -1);
}

}  // namespace relvyn
