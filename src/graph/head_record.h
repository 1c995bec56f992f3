#pragma once
// Run-time description of the node records built as `Head node; Fields fields;` over any node head:
// the head appears as the field "node", then every field of the fields record, shifted by where that
// record sits, so field paths such as "waveforms.0" resolve on the whole record.
#include <cstddef>
#include <vector>

#include "core/type_info.h"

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

}  // namespace graph::head_record
