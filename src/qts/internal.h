#pragma once
// Helpers shared by the worker loop and event_wait; not part of the package's interface.
#include "qts/qts.h"

namespace qts {

// Takes the oldest job out of a non-empty queue; the rest move up by one. The caller holds ctx.mutex.
Work take_first_job(Context& ctx);

// Runs the job's procedure with `tid`, then its clean-up procedure when it has one.
void run_job(const Work& job, i64 tid);

}  // namespace qts
