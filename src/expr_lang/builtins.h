#pragma once
// Internal: the built-in procedure tables, the alias table and the shared random generator.
#include "core/types.h"
#include "expr_lang/expr_lang.h"

namespace expr_lang {

inline constexpr int MAX_CALL_ARGUMENTS = 8;  // arguments a call may take; procedures exist for 0 to 3

// The function to use instead of `f` when called with `count` arguments (0 to 7), or `f` itself.
Function alias_for(int count, Function f);

// Whether a procedure exists for `f` (after aliasing) with `count` arguments.
bool has_procedure(int count, Function f);

// Calls the procedure of `f` (already aliased) with `count` arguments. `has_procedure` must hold.
f64 call_procedure(Function f, int count, const f64* args);

// The process-wide generator: 64 random bits per draw. Safe to call from any number of threads at
// once; concurrent callers never receive the same draw.
u64 random_u64();
// Uniform in [0, 1): the low 53 bits of a draw times 2^-53.
f64 random_unit();
// A standard normal draw (mean 0, standard deviation 1).
f64 random_normal();

}  // namespace expr_lang
