#pragma once
// The upload belt: one GPU-visible buffer of 192 MiB in a dedicated heap, mapped once by the backend
// for writing and split into three per-frame thirds, advanced by frame execution.
#include <source_location>

#include "core/types.h"
#include "qri/resource.h"

namespace qri {

struct Context;

constexpr u64 BELT_LENGTH = 201326592;  // 192 MiB

// Sets the belt to its first third, creates its heap (dedicated; the size rule makes it 256 MiB) and
// one buffer over its first `length` bytes. The heap's Initialize command carries `loc`. False when
// the heap, the buffer slot or the range cannot be made; what was made is left for `fini`.
bool belt_init(Context* ctx, const std::source_location& loc = std::source_location::current());

// Gives the belt's buffer back to its heap (the heap itself is destroyed with every other heap).
// Takes the context mutex.
void belt_fini(Context* ctx);

// The next frame's third: frame 0, 1, 2, 0, ... at offsets (length / 3) x frame.
void belt_advance(Belt* belt);

}  // namespace qri
