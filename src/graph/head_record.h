#pragma once
// Run-time description of the node records built as `Head node; Fields fields;` over any node head:
// the head appears as the field "node", then every field of the fields record, shifted by where that
// record sits, so field paths such as "waveforms.0" resolve on the whole record.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/type_info.h"
#include "graph/graph.h"

namespace graph::head_record {

std::vector<core::Field> fields_after_head(core::Type_Getter head, core::Type fields, usize fields_offset);

template <class R, class F>
core::Type describe(const char* signature) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static const std::vector<core::Field> fields =
        fields_after_head(&core::Type_Of<decltype(R::node)>::get, core::type_of<F>(), offsetof(R, fields));
#pragma GCC diagnostic pop
    static const core::Type_Info info =
        core::detail::record_info(signature, __FILE__, __LINE__, sizeof(R), alignof(R), fields.data(), fields.size(),
                                  &core::detail::Ops_Of<R>::value);
    return &info;
}

// The fields record of a node of record type `R`, or null when the node is of another type.
template <class R>
auto* fields_of(Node* node) {
    R* record = node_as<R>(node);
    return record ? &record->fields : nullptr;
}

// Node table slots that hand `Proc` the node and its fields record; a node of another type is left alone.
template <class R, auto Proc>
void slot_node(Node* node) {
    if (auto* f = fields_of<R>(node)) Proc(node, f);
}
template <class R, auto Proc>
void slot_rows(Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (auto* f = fields_of<R>(node)) Proc(node, f, tab, rows);
}
template <class R, auto Proc>
void slot_read(Node* node, qse::Reader* r, const qse::Value& object) {
    if (auto* f = fields_of<R>(node)) Proc(node, f, r, object);
}
template <class R, auto Proc>
void slot_write(Node* node, qse::Writer* w) {
    if (auto* f = fields_of<R>(node)) Proc(node, f, w);
}
template <class R, auto Proc>
void slot_metadata(Node* node, Metadata_Handler* handler) {
    if (auto* f = fields_of<R>(node)) Proc(node, f, handler);
}

}  // namespace graph::head_record
