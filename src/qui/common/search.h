#pragma once
// The two matchers behind every search field: `search_match`, a word filter (every word of the query
// somewhere in the item, in any order), and `fuzzy_match`, an ordered subsequence match with a score for
// ranking. Both return the byte ranges of the item to highlight.
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "qui/renderer/dynamic_array.h"

namespace qui::common {

// A byte range [start, end) of the item text.
struct Match_Range {
    i64 start = 0;
    i64 end = 0;
    friend constexpr bool operator==(const Match_Range&, const Match_Range&) = default;
};

// The ranges come from the allocator given to the matcher (they remember it); empty on a non-match.
struct Match_Result {
    bool matched = false;
    i64 score = 0;
    renderer::Dynamic_Array<Match_Range> ranges;
};

// Every word of the query (ASCII letters folded, anything but letters, digits and bytes of 127 or more
// separating words) occurs in the ASCII-folded text; ranges sorted by start, the longest words first
// claiming theirs. Score 0.
Match_Result search_match(std::string_view text, std::string_view query,
                          core::Allocator allocator = core::context().temp_allocator);

// The pattern's runes occur in the text in order (simple lower-case mapping, white space skipped on both
// sides); a run of k consecutive matches earns 5 k (k - 1), each compared mismatch costs 10, each case
// difference 1, each rune left after the one following the last match 1. Ranges in text order.
Match_Result fuzzy_match(std::string_view text, std::string_view pattern,
                         core::Allocator allocator = core::context().temp_allocator);

// The first rune of the view (strictly decoded; an invalid byte gives U+FFFD), removed from it; 0 for an
// empty view.
u32 consume_rune(std::string_view& view);

}  // namespace qui::common
