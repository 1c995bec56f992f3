/*
 * Turns an enumeration's member names into readable strings and offers them in a dropdown that
 * works on the position picked.
 */
#include "qui/dropdown_enum.h"

#include <string>
#include <vector>

#include "qui/common/text.h"
#include "qui/popup.h"

namespace qui {

Widget_Result dropdown_enum_index(Context& ctx, std::string_view label, i64* index, core::Type enum_type) {
    const std::span<const core::Enum_Member> members = core::enum_members(enum_type);
    std::vector<std::string> names;
    names.reserve(members.size());
    for (const core::Enum_Member& m : members) names.push_back(common::prettify_name(m.name));
    // These views point into `names`, which must stay unchanged until the dropdown returns.
    const std::vector<std::string_view> items(names.begin(), names.end());
    return dropdown(ctx, label, index, items, Widget_Opt::Hand_Cursor);
}

}  // namespace qui
