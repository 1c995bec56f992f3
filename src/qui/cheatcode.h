#pragma once
// Hidden key sequences: the last 32 keys pressed are kept, and a registered sequence whose keys are the
// buffer's tail runs its procedure, whatever has the focus. Registry: `Cheat_Code`, field `cheat_code`
// of `Io`.
#include <functional>
#include <span>

#include "qui/io.h"

namespace qui {

struct Context;

inline constexpr usize cheat_code_buffer_length = 32;

// Registers a sequence (a copy of the keys) and its procedure. Refused (false, logged) when the sequence
// is empty, which would fire on every key press, or longer than the 32 keys the buffer keeps.
bool register_cheat_code(Context& ctx, std::span<const Key> keys, std::function<void()> fn);
// One key press (modifier keys and auto-repeats included): the buffer takes the key and drops its oldest,
// then every sequence that equals the buffer's tail runs, in registration order.
void cheat_code_key_pressed(Context& ctx, Key key);
// Frees the buffer and the sequences.
void fini_cheat_code(Context& ctx);

}  // namespace qui
