// The file-system context: start-up (mounts, environment, platform folders) and shutdown, and the
// fatal-error path the file system reports through.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/format.h"
#include "qio/driver.h"

namespace qio {

// ---- Fatal errors ----------------------------------------------------------------------------------

namespace {

void default_fatal_error(std::string_view prefix, std::string_view message, const std::source_location& location) {
    std::fprintf(stderr, "A fatal error occurred:\n%.*s: %.*s\nat %s:%u\n", static_cast<int>(prefix.size()),
                 prefix.data(), static_cast<int>(message.size()), message.data(), location.file_name(),
                 static_cast<unsigned>(location.line()));
    std::fflush(stderr);
    std::exit(1);
}

Fatal_Error_Proc fatal_error_proc = default_fatal_error;

}  // namespace

Fatal_Error_Proc set_fatal_error_proc(Fatal_Error_Proc proc) {
    Fatal_Error_Proc previous = fatal_error_proc;
    fatal_error_proc = proc ? proc : default_fatal_error;
    return previous;
}

void fatal_error(std::string_view prefix, std::string_view message, const std::source_location& location) {
    fatal_error_proc(prefix, message, location);
}

// ---- Context ---------------------------------------------------------------------------------------

Context& global_context() {
    static Context ctx;
    return ctx;
}

std::string_view platform_path_name(Platform_Path p) {
    switch (p) {
    case Platform_Path::EXE: return "EXE";
    case Platform_Path::CWD: return "CWD";
    case Platform_Path::HOME: return "HOME";
    }
    return "";
}

namespace {

i64 raw_monotonic_ns() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<i64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Splits the bytes of "/proc/self/environ" at zero bytes; a name ends at the first "=" and the value
// is everything after it. Entries without "=" carry no value and are skipped.
void parse_environment(Context* ctx, std::span<const u8> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
        usize end = text.find('\0');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        usize eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        ctx->environment[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
}

void read_environment(Context* ctx) {
    auto [stream, ok] = stream_open_file_on(ctx, ctx->sys_mount, "/proc/self/environ", File_Flag::READ);
    if (!ok) return;
    auto [bytes, read] = stream_read_all(stream, core::heap_allocator());
    if (read) parse_environment(ctx, bytes);
    core::mem_free(bytes.data(), core::heap_allocator());
    stream_cleanup(stream, false);
}

void read_exe_path(Context* ctx) {
    char buffer[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    std::string_view exe = n > 0 ? std::string_view(buffer, strnlen(buffer, sizeof buffer)) : std::string_view();
    usize slash = exe.rfind('/');
    // Without a readable link the executable's folder is unknown; the working folder stands in.
    ctx->platform_paths[int(Platform_Path::EXE)] = slash == std::string_view::npos ? "." : std::string(exe.substr(0, slash));
}

void read_cwd_path(Context* ctx) {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            ctx->platform_paths[int(Platform_Path::CWD)] = buffer.c_str();
            return;
        }
        if (errno != ERANGE) {
            ctx->platform_paths[int(Platform_Path::CWD)].clear();
            return;
        }
        buffer.resize(buffer.size() + 4096);
    }
}

bool read_home_path(Context* ctx) {
    auto xdg = ctx->environment.find("XDG_DATA_HOME");
    if (xdg != ctx->environment.end() && !xdg->second.empty()) {
        ctx->platform_paths[int(Platform_Path::HOME)] = xdg->second;
        return true;
    }
    auto home = ctx->environment.find("HOME");
    if (home != ctx->environment.end()) {
        ctx->platform_paths[int(Platform_Path::HOME)] = fmt::format("{}/.local/share", home->second);
        return true;
    }
    return false;
}

constexpr u8 READ_WRITE = Mount_Flag::READ | Mount_Flag::WRITE;

// Mounts one of the built-in mounts; a failure ends the start-up through the fatal-error path.
bool mount_builtin(Context* ctx, Mount** field, std::string_view label, const Mount_Operations* operations,
                   const Mount_Request& request, u8 mount_flags = READ_WRITE) {
    auto [m, ok] = mount_unlocked(ctx, label, mount_flags, operations, request);
    if (ok) {
        *field = m;
        return true;
    }
    fini(ctx);
    fatal_error("QIO", fmt::format("Could not mount '{}'", label));
    return false;
}

}  // namespace

bool init(Context* ctx, qts::Context* qts_ctx) {
    i64 start = raw_monotonic_ns();
    ctx->qts_ctx = qts_ctx;

    if (!mount_builtin(ctx, &ctx->sys_mount, "sys", &sys_operations, Mount_Request{})) return false;
    if (!mount_builtin(ctx, &ctx->dev_mount, "dev", &dev_operations, Mount_Request{})) return false;
    if (!mount_builtin(ctx, &ctx->mem_mount, "mem", &mem_operations, Mount_Request{})) return false;

    read_environment(ctx);
    read_exe_path(ctx);
    read_cwd_path(ctx);
    if (!read_home_path(ctx)) {
        core::log_at(core::Fatal, "No $HOME environment found");
        fini(ctx);
        fatal_error("QIO", "No $HOME environment found");
        return false;
    }
    for (Platform_Path p : {Platform_Path::EXE, Platform_Path::CWD, Platform_Path::HOME}) {
        core::log_info("Detected path {} = {}", platform_path_name(p), ctx->platform_paths[int(p)]);
    }

    constexpr u8 request_flags = File_Flag::READ | File_Flag::WRITE;
    std::string home_root = fmt::format("{}/Quorvex/{}", ctx->platform_paths[int(Platform_Path::HOME)], "relvyn");
    if (!mount_builtin(ctx, &ctx->exe_mount, "exe", &path_operations,
                       Mount_Request::from_string(request_flags, ctx->platform_paths[int(Platform_Path::EXE)])) ||
        !mount_builtin(ctx, &ctx->cwd_mount, "cwd", &path_operations,
                       Mount_Request::from_string(request_flags, ctx->platform_paths[int(Platform_Path::CWD)])) ||
        !mount_builtin(ctx, &ctx->home_mount, "home", &path_operations,
                       Mount_Request::from_string(request_flags, home_root))) {
        return false;
    }

    // The network mount with its aliases "http" and "https", the process provider and the file-dialog
    // providers are started here, in that order, by the code that provides them.
    if (!mount_builtin(ctx, &ctx->net_mount, "net", &net_operations, Mount_Request{}, Mount_Flag::READ)) return false;
    register_mount_alias(ctx, "http", "net");
    register_mount_alias(ctx, "https", "net");
    ctx->process_provider = &posix_process_provider;
    register_dialog_providers(ctx);

    core::log_debug("Initialized QIO in {}", core::Duration{raw_monotonic_ns() - start});
    return true;
}

void fini(Context* ctx) {
    {
        std::lock_guard guard(ctx->mount_mutex);
        // Last mounted first. A mount that still has open files refuses and stays in the list; it is
        // tried once only, so shutdown always ends.
        for (usize i = ctx->mounts.size(); i-- > 0;) {
            if (i < ctx->mounts.size()) unmount_unlocked(ctx, ctx->mounts[i]);
        }
        if (ctx->mounts.empty()) {
            ctx->mounts.shrink_to_fit();
        }
        ctx->mount_aliases.clear();
        // The start-up pointers of mounts that are gone are cleared, so a later use fails cleanly
        // instead of reading a freed mount; one that refused to go stays valid and keeps its pointer.
        for (Mount** m : {&ctx->mem_mount, &ctx->dev_mount, &ctx->net_mount, &ctx->sys_mount, &ctx->exe_mount,
                          &ctx->cwd_mount, &ctx->home_mount}) {
            if (*m && std::find(ctx->mounts.begin(), ctx->mounts.end(), *m) == ctx->mounts.end()) *m = nullptr;
        }
    }
    fini_dialog_providers(ctx);
    ctx->environment.clear();
    for (std::string& p : ctx->platform_paths) p.clear();
    ctx->qts_ctx = nullptr;
    ctx->process_provider = nullptr;
    ctx->dialog_provider = 0;
}

}  // namespace qio
