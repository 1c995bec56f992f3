#pragma once
// A dropdown over a described enumeration (`CORE_ENUM`): the members' names made readable with
// `prettify_name`, in declaration order. The members must be numbered 0, 1, 2, ... in that order, since
// the position picked is written as the value.
#include <string_view>
#include <type_traits>

#include "core/type_info.h"
#include "core/types.h"
#include "qui/options.h"

namespace qui {

struct Context;

// The dropdown over the members of the enumeration type; `index` is read and written.
Widget_Result dropdown_enum_index(Context& ctx, std::string_view label, i64* index, core::Type enum_type);

// Shows the variable's member and writes the variable back every frame (unchanged when nothing was
// picked), narrowed to its width.
template <class E>
Widget_Result dropdown_enum(Context& ctx, std::string_view label, E* value) {
    static_assert(std::is_enum_v<E>);
    using Raw = std::underlying_type_t<E>;
    i64 index = i64(static_cast<Raw>(*value));
    const Widget_Result result = dropdown_enum_index(ctx, label, &index, core::type_of<E>());
    *value = static_cast<E>(static_cast<Raw>(index));
    return result;
}

}  // namespace qui
