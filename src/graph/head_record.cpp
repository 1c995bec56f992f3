/*
 * Builds the flat field list that `describe` keeps in a static.
 */
#include "graph/head_record.h"

namespace graph::head_record {

std::vector<core::Field> fields_after_head(core::Type_Getter head, core::Type fields, usize fields_offset) {
    std::vector<core::Field> out;
    out.push_back(core::Field{"node", 0, head});
    // With `fields_offset` 48, a field at offset 8 is listed at 56.
    for (const core::Field& f : core::fields(fields))
        out.push_back(core::Field{f.name, f.offset + fields_offset, f.type_getter});
    return out;
}

}  // namespace graph::head_record
