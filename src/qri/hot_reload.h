#pragma once
// Hot reload of shader files: once a second frame execution queues a pass on the task system that
// reads every module and technique file again (the built-in archive, then the host folders of
// `shader_host_schemes()`, later files taking the place of earlier ones of the same name, as at
// start-up), compares each file's name and content hash with the loaded record's, and brings the
// context's tables up to date: removed records leave, new ones enter, changed modules are replaced and
// the techniques importing them (through any chain of imports) are compiled again together with the
// changed techniques. A recompiled technique keeps its records, so the Technique_Program pointers its
// users hold stay valid; programs that were built get a new GPU program in the background, which
// technique_program_evaluate swaps in once it is ready, keeping the register values. Every change is
// reported on standard output.
#include "core/types.h"

namespace qri {

struct Context;
struct Technique;

// The task-system job: one pass over the shader files with the render context as `data`. Clears
// `hot_reload_pending` and signals `hot_reload_event` when it ends.
void hot_reload(void* data, i64 tid);

// Frame execution: queues a pass unless hot reload is disabled or a pass is queued or running.
// Takes only the mutex of `hot_reload_event`.
void hot_reload_schedule(Context* ctx);

// Frames queue no pass from now on; returns once a pass that is queued or running has ended (running
// queued jobs meanwhile). Takes only the mutex of `hot_reload_event`.
void hot_reload_stop(Context* ctx);

// Hands a freshly read and compiled technique's definitions and GPU programs in the making over to the
// loaded technique of the same name. False, with `loaded` untouched, when a configuration of `loaded`
// has no match in `fresh` (same name, kind and number of programs; equal program names, specialization
// names or flags by kind). The caller holds the mutex of `hot_reload_event`; `fresh` is left empty.
bool technique_recompile(Context* ctx, Technique& loaded, Technique& fresh);

}  // namespace qri
