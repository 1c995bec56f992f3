/*
 * Matches recent key presses against registered sequences: registration fills the list, and each
 * press shifts a fixed-length buffer and compares its tail with every entry.
 */
#include "qui/cheatcode.h"

#include <algorithm>

#include "core/log.h"
#include "qui/context.h"

namespace qui {

bool register_cheat_code(Context& ctx, std::span<const Key> keys, std::function<void()> fn) {
    if (keys.empty() || keys.size() > cheat_code_buffer_length) {
        core::log_error("cheat code of {} keys refused: a sequence has 1 to {} keys", keys.size(),
                        cheat_code_buffer_length);
        return false;
    }
    ctx.io.cheat_code.sequences.push_back({std::vector<Key>(keys.begin(), keys.end()), std::move(fn)});
    return true;
}

void cheat_code_key_pressed(Context& ctx, Key key) {
    Cheat_Code& c = ctx.io.cheat_code;
    // Filled up front, so the push and erase below keep the length at 32 from the first press on.
    if (c.key_buffer.empty()) c.key_buffer.assign(cheat_code_buffer_length, Key::Invalid);
    c.key_buffer.push_back(key);
    c.key_buffer.erase(c.key_buffer.begin());
    // By index, with each procedure copied before it runs: a procedure may register further sequences.
    for (usize i = 0; i < c.sequences.size(); ++i) {
        const std::vector<Key>& keys = c.sequences[i].keys;
        if (keys.empty() || keys.size() > c.key_buffer.size()) continue;
        // For keys A B, a buffer ending in X A B matches; one ending in A B X does not.
        if (!std::equal(keys.begin(), keys.end(), c.key_buffer.end() - std::ptrdiff_t(keys.size()))) continue;
        std::function<void()> fn = c.sequences[i].fn;
        if (fn) fn();
    }
}

void fini_cheat_code(Context& ctx) { ctx.io.cheat_code = Cheat_Code{}; }

}  // namespace qui
