// Starting child processes through the context's process provider, and the "null" provider.
#include <fmt/ranges.h>

#include "qio/qio.h"

namespace qio {

// Forwards a launch to the provider held by the context; a missing provider and the null one both
// give a false `ok`, which callers must test because a detached posix child succeeds with a null
// handle.
Result<Process*> process_spawn(Context* ctx, std::span<const std::string_view> command, u8 flags,
                               const Environment& environment) {
    core::log_info("Spawning: {}", command);
    const Process_Provider* provider = ctx->process_provider;
    if (!provider || !provider->spawn) return {};
    // The provider takes the environment before the flags, the reverse of this function's
    // parameters.
    return provider->spawn(ctx, command, environment, flags);
}

namespace {

Result<Process*> null_spawn(Context*, std::span<const std::string_view>, const Environment&, u8) { return {}; }
i64 null_join(Process*) { return 1; }
Stream* null_stream(Process*) { return nullptr; }

}  // namespace

// `terminate` and `running` are null here, so check those slots before calling through them.
const Process_Provider null_process_provider = {
    .name = "null",
    .spawn = null_spawn,
    .join = null_join,
    .terminate = nullptr,
    .stdin_ = null_stream,
    .stdout_ = null_stream,
    .stderr_ = null_stream,
    .running = nullptr,
};

}  // namespace qio
