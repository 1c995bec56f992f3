#pragma once
// Procedures shared by the sources of package qam.
#include "qam/qam.h"
#include "qts/qts.h"

namespace qam {

// Queues one job with the context as its data, counting it so that `fini` can wait for it.
void queue_job(Context* ctx, qts::Work_Procedure procedure);
// The last thing every job of the context does.
void job_done(Context* ctx);

}  // namespace qam
