/*
 * Matches item texts against what was typed, in two ways. search_match folds both strings into
 * temporary buffers, splits the query into words and looks each one up, while fuzzy_match walks
 * text and pattern rune by rune and keeps a score. Both build highlight ranges as byte offsets
 * into the original text, in memory from the caller's allocator.
 */
#include "qui/common/search.h"

#include <algorithm>
#include <cstring>

#include "qui/common/text.h"
#include "qui/common/utf8.h"

namespace qui::common {

namespace {

char* temp_bytes(usize n) {
    // Asks for at least one byte, so that an empty string is not mistaken for a failed allocation.
    return static_cast<char*>(core::mem_alloc(n ? n : 1, 1, core::context().temp_allocator));
}

}  // namespace

// A query without any letters, digits or high bytes matches everything, with no ranges. If a
// temporary buffer cannot be allocated, the result is a non-match.
Match_Result search_match(std::string_view text, std::string_view query, core::Allocator allocator) {
    Match_Result result;
    result.ranges.allocator = allocator;

    // 1. The text, ASCII letters folded byte by byte.
    char* folded_bytes = temp_bytes(text.size());
    if (!folded_bytes) return result;
    // Folding changes no lengths, so offsets found in `folded` are valid in `text`.
    for (usize i = 0; i < text.size(); ++i) {
        const u8 c = u8(text[i]);
        folded_bytes[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    const std::string_view folded(folded_bytes, text.size());

    // 2. The query: letters folded, letters, digits and bytes from 127 kept, everything else a space.
    char* clean = temp_bytes(query.size());
    if (!clean) return result;
    for (usize i = 0; i < query.size(); ++i) {
        const u8 c = u8(query[i]);
        if (c >= 'A' && c <= 'Z') clean[i] = char(c + 32);
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 127) clean[i] = char(c);
        else clean[i] = ' ';
    }

    // 3. Words, split at every space (empty words included), longest first.
    renderer::Dynamic_Array<std::string_view> words;
    words.allocator = core::context().temp_allocator;
    usize start = 0;
    for (usize i = 0; i <= query.size(); ++i) {
        if (i == query.size() || clean[i] == ' ') {
            renderer::array_push(words, std::string_view(clean + start, i - start));
            start = i + 1;
        }
    }
    // Longer words claim their ranges first. For the query "in string" on "string in", "string"
    // takes 0..6; the "in" at 3 overlaps it and is skipped, and the search goes on from 6 to find
    // 7..9.
    std::sort(words.begin(), words.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

    // 4. Each word's occurrences that no range of a longer word already covers.
    for (std::string_view word : words) {
        if (word.empty()) break;  // the rest are empty too
        // Being found anywhere is enough to match, even if each occurrence is already covered by a
        // longer word.
        usize from = folded.find(word);
        if (from == std::string_view::npos) {
            renderer::array_free(result.ranges);
            return result;
        }
        while (from != std::string_view::npos) {
            const i64 p = i64(from), e = i64(from + word.size());
            usize next = usize(e);
            bool overlaps = false;
            for (const Match_Range& r : result.ranges) {
                if (r.start < e && p < r.end) {
                    next = usize(r.end);
                    overlaps = true;
                    break;
                }
            }
            if (!overlaps) renderer::array_push(result.ranges, Match_Range{p, e});
            from = next <= folded.size() ? folded.find(word, next) : std::string_view::npos;
        }
    }
    std::sort(result.ranges.begin(), result.ranges.end(),
              [](const Match_Range& a, const Match_Range& b) { return a.start < b.start; });
    result.matched = true;
    return result;
}

u32 consume_rune(std::string_view& view) {
    if (view.empty()) return 0;
    const Decoded_Rune d = decode_rune(view);
    view.remove_prefix(usize(d.size));
    return d.rune;
}

// Greedy: each pattern rune takes the first text rune that fits. For "abc" and "ac", the a gives
// range 0..1, the b costs 10 and moves the run start to 2, and the c gives 2..3, for a score of
// -10.
Match_Result fuzzy_match(std::string_view text, std::string_view pattern, core::Allocator allocator) {
    Match_Result result;
    result.ranges.allocator = allocator;
    if (pattern.empty()) {
        result.matched = true;
        return result;
    }
    renderer::array_reserve(result.ranges, 16);
    i64 score = 0, run = 0, run_start = 0;
    std::string_view tv = text, pv = pattern;
    // `tv` has already moved past the current rune `t`, so this is the byte offset just after it.
    auto offset_after_t = [&] { return i64(text.size() - tv.size()); };
    u32 t = consume_rune(tv);
    u32 p = consume_rune(pv);
    while (t != 0 && p != 0) {
        while (is_white_space(t)) t = consume_rune(tv);
        while (is_white_space(p)) p = consume_rune(pv);
        if (to_lower(t) == to_lower(p)) {
            // Kept because `p` moves on before the case difference is checked.
            const u32 p_before = p;
            p = consume_rune(pv);
            score += 10 * run;
            run += 1;
            if (run == 1) renderer::array_push(result.ranges, Match_Range{run_start, 0});
            if (t != p_before) score -= 1;
            if (!result.ranges.empty()) result.ranges.back().end = offset_after_t();
        } else {
            score -= 10;
            run_start = offset_after_t();
            run = 0;
        }
        t = consume_rune(tv);
    }
    // Pattern runes are left over, so the ranges collected so far are dropped.
    if (p != 0) {
        result.ranges.len = 0;
        return result;
    }
    while (!tv.empty()) {
        consume_rune(tv);
        score -= 1;
    }
    result.matched = true;
    result.score = score;
    return result;
}

}  // namespace qui::common
