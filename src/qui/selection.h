#pragma once
// The retained selection of an editor whose items are immediate-mode controls (curve keys, timeline keys,
// graph nodes, groups and notes). Each frame the editor announces its visible items; the set applies the
// click rules (plain click, Ctrl toggle, right click), the rubber-band box with an optional Ctrl base set,
// forgets items that were not announced and tells the editor when the pressed selection is dragged.
//
//     begin_items(ctx, sel);
//     for (item : items) { update_control(ctx, id, rect); update_item(ctx, sel, item); }
//     end_items(ctx, sel);
//
// Keys are compared by value and hashed over the address they refer to. An address does not tell a record
// from a later one made where it was once it is freed, so the set notes the serial of a key's record
// (`core::Record_Serial`) when the key is selected, and `drop_replaced_items` drops a key whose address now
// holds another record or none.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/record_serial.h"
#include "core/types.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/split.h"

namespace qui {

// The address a selection key refers to: the pointer itself, or the pointer held by a variant of
// pointers (a graph entity).
template <class T>
std::uintptr_t selection_key_address(T* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
template <class... Ts>
std::uintptr_t selection_key_address(const std::variant<Ts...>& v) {
    return std::visit([](auto* p) { return reinterpret_cast<std::uintptr_t>(p); }, v);
}

// The serial of the record a selection key refers to; 0 for records without one.
template <class T>
u64 selection_key_serial(T* p) {
    if constexpr (requires { p->serial.value; })
        return p ? p->serial.value : 0;
    else
        return 0;
}
template <class... Ts>
u64 selection_key_serial(const std::variant<Ts...>& v) {
    return std::visit([](auto* p) { return selection_key_serial(p); }, v);
}

template <class K>
struct Selection_Key_Hash {
    usize operator()(const K& k) const { return std::hash<std::uintptr_t>{}(selection_key_address(k)); }
};

template <class K>
using Selection_Map = std::unordered_map<K, bool, Selection_Key_Hash<K>>;

template <class K>
struct Selection {
    Selection_Map<K> box_base;  // selected items when a box began with exactly Ctrl held
    Selection_Map<K> selected;  // every value true
    Selection_Map<K> touched;   // items announced this frame
    bool was_box_selecting = false;
    bool box_selecting = false;
    bool item_pressed = false;  // an item was pressed (left or right) since the left button went down
    bool dragging = false;      // the pressed selection moved past the drag threshold
    Rect box_rect{};
    Modifier_Set press_modifiers;  // modifiers held at the last left press
    // The serial of each selected key's record when it was selected, by address.
    core::Record_Census serials;
};

// Enters the item into `selected` and notes its record's serial.
template <class K>
void mark_selected(Selection<K>& s, const K& item) {
    s.selected[item] = true;
    s.serials.add(reinterpret_cast<const void*>(selection_key_address(item)), selection_key_serial(item));
}

template <class K>
void begin_items(Context& ctx, Selection<K>& s) {
    if (ctx.io.mouse_pressed.has(Mouse_Button::Left)) s.press_modifiers = ctx.io.modifiers;
    if (s.box_selecting) {
        if (!s.was_box_selecting) {
            s.box_base.clear();
            if (ctx.io.modifiers == Modifier_Set{Modifier_Key::Ctrl})
                for (const auto& [k, v] : s.selected) s.box_base[k] = true;
        }
        s.selected.clear();  // rebuilt from the box by this frame's items
    }
    s.was_box_selecting = s.box_selecting;
    s.touched.clear();
}

// Call directly after the item's own control was updated (the context's last id and rect are the item's).
template <class K>
void update_item(Context& ctx, Selection<K>& s, const K& item) {
    s.touched[item] = true;
    const bool ctrl_only = ctx.io.modifiers == Modifier_Set{Modifier_Key::Ctrl};
    if (ctx.active_id == ctx.last_id &&
        (ctx.io.mouse_pressed.has(Mouse_Button::Left) || ctx.io.mouse_pressed.has(Mouse_Button::Right))) {
        if (s.selected.contains(item)) {
            if (ctrl_only) s.selected.erase(item);
        } else {
            if (!ctrl_only) s.selected.clear();
            mark_selected(s, item);
        }
        s.item_pressed = true;
    }
    if (s.box_selecting) {
        const Rect o = intersect_rects(s.box_rect, ctx.last_rect);
        const bool overlaps = o.w > 0 && o.h > 0;
        if (overlaps != s.box_base.contains(item))
            mark_selected(s, item);
        else
            s.selected.erase(item);
    }
}

// Removes every selected item that was not announced in this frame.
template <class K>
void purge_untouched_items(Selection<K>& s) {
    std::vector<K> gone;
    for (const auto& [k, v] : s.selected)
        if (!s.touched.contains(k)) gone.push_back(k);
    for (const K& k : gone) s.selected.erase(k);
}

template <class K>
void end_items(Context& ctx, Selection<K>& s) {
    selection_rect(ctx, &s.box_rect, &s.box_selecting);
    purge_untouched_items(s);
    if (s.item_pressed && !ctx.io.mouse_drag_protection) s.dragging = true;
    if (ctx.io.mouse_down != Mouse_Buttons{Mouse_Button::Left}) {
        s.item_pressed = false;
        s.dragging = false;
    }
}

template <class K>
void select(Selection<K>& s, const K& item) {
    mark_selected(s, item);
}

// Forgets one item everywhere in the set; an editor calls it when it frees the item, so that no later
// step of the same frame reaches the freed record through the selection.
template <class K>
void deselect(Selection<K>& s, const K& item) {
    s.selected.erase(item);
    s.box_base.erase(item);
    s.touched.erase(item);
}

template <class K>
void delete_selection(Selection<K>& s) {
    Selection_Map<K>().swap(s.selected);
    Selection_Map<K>().swap(s.box_base);
    Selection_Map<K>().swap(s.touched);
    s.serials.release();
}

// Drops from the three sets every key whose record is gone or is another record than the one that was
// selected (one made since at a freed record's address). `live` gives the serial of every live record by
// address; a key whose serial was not noted (entered into a set directly) counts while its address holds
// a live record. The editor calls it before it reads the set in a frame: records may have been freed and
// made between frames (undo, project load).
template <class K>
void drop_replaced_items(Selection<K>& s, const core::Record_Census& live) {
    const auto gone = [&](const K& k) {
        const void* address = reinterpret_cast<const void*>(selection_key_address(k));
        const u64 now = live.serial_at(address);
        const u64 noted = s.serials.serial_at(address);
        return now == 0 || (noted != 0 && noted != now);
    };
    for (Selection_Map<K>* m : {&s.selected, &s.box_base, &s.touched})
        std::erase_if(*m, [&](const auto& kv) { return gone(kv.first); });
    // Only the serials of keys still in a set are kept.
    core::Record_Census kept;
    for (const Selection_Map<K>* m : {&s.selected, &s.box_base})
        for (const auto& [k, on] : *m) {
            const void* address = reinterpret_cast<const void*>(selection_key_address(k));
            if (const u64 noted = s.serials.serial_at(address)) kept.add(address, noted);
        }
    s.serials = std::move(kept);
}

// Selects the keys of one parameter's automation: the lane `lane` (0 to 3), or all four lanes when it is
// negative. Nothing happens when the parameter has no automation.
inline void select_automation_keys(Selection<curve::Key*>& s, ::graph::Node* node, i64 parameter, i64 lane) {
    auto it = node->parameter_automation.find(parameter);
    if (it == node->parameter_automation.end()) return;
    for (i64 l = 0; l < 4; ++l) {
        if (lane >= 0 && l != lane) continue;
        for (curve::Key* k : it->second.lanes[usize(l)].keys) select(s, k);
    }
}

}  // namespace qui
