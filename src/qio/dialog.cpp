// File dialogs: the registered providers, the choice of the active one, the requests, and the running
// of the outside dialog tools that three providers share.
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "qio/dialog.h"

namespace qio {

// ---- The "null" provider ---------------------------------------------------------------------------

namespace {

// Succeeds with a null user pointer, so registration accepts this provider on any system and
// null_fini has nothing to free.
Result<void*> null_init(Context*) { return {nullptr, true}; }
void null_fini(void*) {}
// Serves both the open and the save slot, which share one signature. The empty result is the same
// one a failed request gives.
Result<std::string_view> null_file(void*, std::string_view, std::string_view, std::string_view,
                                   std::span<const File_Filter>) {
    return {};
}
Result<std::string_view> null_folder(void*, std::string_view, std::string_view) { return {}; }

}  // namespace

const Dialog_Provider null_dialog_provider = {
    .name = "null",
    .init = null_init,
    .fini = null_fini,
    .open_file = null_file,
    .save_file = null_file,
    .open_folder = null_folder,
};

// ---- Registration ----------------------------------------------------------------------------------

void register_dialog_unlocked(Context* ctx, const Dialog_Provider& provider) {
    // The first registration of a name wins. The check comes before init, so a provider that is
    // already listed is not started twice when a second set of providers is tried.
    for (const Dialog_Entry& e : ctx->dialog_providers) {
        if (e.name == provider.name) return;
    }
    if (!provider.init) return;
    auto [user, ok] = provider.init(ctx);
    if (!ok) return;
    Dialog_Entry entry;
    // Copies the name and the function slots into the base part of the entry; the user pointer
    // from init is added beside them and goes back to the same provider's fini later.
    static_cast<Dialog_Provider&>(entry) = provider;
    entry.user = user;
    ctx->dialog_providers.push_back(entry);
}

// The order is the order of preference. Entries are appended, and index 0, which
// fini_dialog_providers leaves as the selection, is then the first provider whose init succeeded.
void register_default_dialog_providers(Context* ctx) {
    for (const Dialog_Provider* p :
         {&zenity_dialog_provider, &gtk3_dialog_provider, &yad_dialog_provider, &kdialog_dialog_provider}) {
        register_dialog_unlocked(ctx, *p);
    }
}

namespace {

// Compares whole pieces and minds case, so the caller raises the text to upper case first.
bool any_of(std::string_view piece, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (piece == n) return true;
    }
    return false;
}

}  // namespace

void register_dialog_providers(Context* ctx) {
    // Only the first of the three variables that is present counts, whatever its value.
    const std::string* desktop = nullptr;
    for (const char* key : {"XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
        auto it = ctx->environment.find(key);
        if (it != ctx->environment.end()) {
            desktop = &it->second;
            break;
        }
    }
    if (desktop) {
        std::string upper(*desktop);
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which bytes above 127 would be where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string_view rest = upper;
        // Tries the colon-separated pieces from left to right until one is known. "ubuntu:GNOME"
        // becomes "UBUNTU:GNOME": "UBUNTU" matches neither list, then "GNOME" does and picks the
        // default order.
        for (;;) {
            usize colon = rest.find(':');
            std::string_view piece = rest.substr(0, colon);
            if (any_of(piece, {"GNOME", "MATE", "UNITY", "CINNAMON", "XFCE", "OPENBOX", "LXDE"})) {
                register_default_dialog_providers(ctx);
                break;
            }
            if (any_of(piece, {"KDE", "LXQT", "DDE"})) {
                for (const Dialog_Provider* p : {&kdialog_dialog_provider, &gtk3_dialog_provider,
                                                 &zenity_dialog_provider, &yad_dialog_provider}) {
                    register_dialog_unlocked(ctx, *p);
                }
                break;
            }
            // Must come before the next step: npos + 1 wraps to 0, so the last piece would be
            // looked at again without end.
            if (colon == std::string_view::npos) break;
            rest = rest.substr(colon + 1);
        }
    }
    // Reached with an empty list when no variable was present, when no piece was known, or when no
    // provider of the chosen set could start. In the last case the same providers are tried a
    // second time, as failed ones leave no entry.
    if (ctx->dialog_providers.empty()) register_default_dialog_providers(ctx);
    // Goes in last so that it takes index 0 only when no other provider could be registered.
    register_dialog_unlocked(ctx, null_dialog_provider);
}

// Hands each user pointer back to the provider that made it, then drops the entries. The three
// callbacks are cleared as well, so they have to be set again after a new start-up.
void fini_dialog_providers(Context* ctx) {
    for (const Dialog_Entry& e : ctx->dialog_providers) {
        if (e.fini) e.fini(e.user);
    }
    ctx->dialog_providers.clear();
    ctx->dialog_providers.shrink_to_fit();
    ctx->dialog_provider = 0;
    ctx->dialog_unavailable = nullptr;
    ctx->before_dialog = nullptr;
    ctx->dialog_cancel_wanted = nullptr;
}

// ---- The active provider ---------------------------------------------------------------------------

Dialog_Provider_Names dialog_providers(Context* ctx) {
    std::lock_guard guard(ctx->mount_mutex);
    Dialog_Provider_Names out;
    out.names.reserve(ctx->dialog_providers.size());
    for (const Dialog_Entry& e : ctx->dialog_providers) {
        // "null" is left out of the names, while `current` still counts in the full list. With two
        // tools followed by "null", and "null" active, there are two names and `current` is 2, one
        // past the last.
        if (e.name != "null") out.names.push_back(e.name);
    }
    out.current = ctx->dialog_provider;
    return out;
}

// A name that is not registered leaves the selection as it was, without a report. Choosing "null"
// is allowed and makes later requests end as unavailable.
void select_dialog_provider(Context* ctx, std::string_view name) {
    std::lock_guard guard(ctx->mount_mutex);
    for (usize i = 0; i < ctx->dialog_providers.size(); i++) {
        if (ctx->dialog_providers[i].name == name) {
            ctx->dialog_provider = static_cast<i64>(i);
            return;
        }
    }
}

std::string_view active_dialog_provider(Context* ctx) {
    std::lock_guard guard(ctx->mount_mutex);
    // An index outside the list, as with index 0 before any provider is registered, gives an empty
    // name.
    if (ctx->dialog_provider < 0 || static_cast<usize>(ctx->dialog_provider) >= ctx->dialog_providers.size()) return {};
    return ctx->dialog_providers[static_cast<usize>(ctx->dialog_provider)].name;
}

// ---- Requests --------------------------------------------------------------------------------------

Dialog_Host_Path dialog_host_path(Context* ctx, std::string_view path) {
    Resolved_Path resolved = resolve_path_unlocked(ctx, path);
    // The system mount is returned with the path and its lock is taken for the dialog, so a
    // request cannot go on without it, for instance after shutdown has cleared the pointer.
    if (!resolved.ok || !ctx->sys_mount) return {};
    std::string host;
    if (resolved.mount->operations == &path_operations) {
        host = folder_mount_root(resolved.mount);
        // With the root "/home/u", the rest "a/b" gives "/home/u/a/b". An empty rest gives
        // "/home/u/", which loses its final slash below.
        host.append("/").append(resolved.rest);
        if (host.ends_with('/')) host.pop_back();
    } else if (resolved.mount == ctx->sys_mount) {
        host.assign(resolved.rest);
    } else {
        // A mount without host files behind it ("mem", "zip", "net"): start in the working folder.
        host = ".";
    }
    return {ctx->sys_mount, path_to_forward_slashes(host, core::context().temp_allocator), true};
}

namespace {

// Whether the active provider is one that shows dialogs: "null" never does, and before start-up has
// registered any provider there is none to ask.
bool active_provider_shows_dialogs_unlocked(const Context* ctx) {
    if (ctx->dialog_provider < 0 || static_cast<usize>(ctx->dialog_provider) >= ctx->dialog_providers.size()) return false;
    return ctx->dialog_providers[static_cast<usize>(ctx->dialog_provider)].name != null_dialog_provider.name;
}

// Needs mount_mutex held and the active index already checked under that same hold, because the
// entry is indexed here without a range test. The lock also keeps the entry reference valid while
// the slot runs.
Result<std::string_view> dialog_request_locked(Context* ctx, Dialog_Kind kind, std::string_view title,
                                               std::string_view dir, std::string_view file,
                                               std::span<const File_Filter> filters) {
    Dialog_Host_Path start = dialog_host_path(ctx, dir);
    if (!start.ok) return {};
    const Dialog_Entry& entry = ctx->dialog_providers[static_cast<usize>(ctx->dialog_provider)];
    // Held until the slot returns, so for as long as the dialog is open.
    std::lock_guard host_guard(start.mount->lock);
    auto slot = kind == Dialog_Kind::SAVE_FILE ? entry.save_file : entry.open_file;
    // A provider may leave a slot empty; the request then ends like one that failed, and the
    // caller cannot tell the two apart.
    if (!slot) return {};
    auto [chosen, ok] = slot(entry.user, title, start.host, file, filters);
    if (!ok) return {};
    return {path_to_forward_slashes(chosen, core::context().temp_allocator), true};
}

Result<std::string_view> dialog_request(Context* ctx, Dialog_Kind kind, std::string_view title, std::string_view dir,
                                        std::string_view file, std::span<const File_Filter> filters) {
    bool shows = false;
    {
        std::lock_guard guard(ctx->mount_mutex);
        // This first answer only decides whether before_dialog is worth calling. It can be out of
        // date once the lock is released.
        shows = active_provider_shows_dialogs_unlocked(ctx);
    }
    // Outside the locks: the caller may well write files before the thread blocks in the dialog.
    if (shows && ctx->before_dialog && !ctx->before_dialog()) return {};
    {
        std::lock_guard guard(ctx->mount_mutex);
        // Asked again because the selection may have changed while the lock was free. From here
        // the lock stays held until the dialog has closed, so select_dialog_provider and the other
        // functions that take it wait. A dialog that fails or is cancelled returns here too,
        // without reaching dialog_unavailable.
        if (active_provider_shows_dialogs_unlocked(ctx)) return dialog_request_locked(ctx, kind, title, dir, file, filters);
    }
    // Told outside the locks: whoever learns of it may well show a message or log a line.
    if (ctx->dialog_unavailable) ctx->dialog_unavailable(title);
    return {};
}

}  // namespace

Result<std::string_view> dialog_open_file(Context* ctx, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) {
    return dialog_request(ctx, Dialog_Kind::OPEN_FILE, title, dir, file, filters);
}

Result<std::string_view> dialog_save_file(Context* ctx, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) {
    return dialog_request(ctx, Dialog_Kind::SAVE_FILE, title, dir, file, filters);
}

// ---- Outside dialog tools --------------------------------------------------------------------------

namespace {

// Reads a stream until its writer has closed it, dropping the bytes.
void drain(Stream* stream) {
    u8 buffer[4096];
    // A pipe has no position, so the offset stays 0 while each read takes the next bytes; a count
    // of 0 ends the loop.
    while (stream_read_at(stream, buffer, sizeof buffer, 0) > 0) {
    }
}

// While a dialog tool runs: asks the context's `dialog_cancel_wanted` every 100 ms and, once it says so,
// ends the child (which closes its output, so the waiting read ends and the run counts as cancelled).
class Cancel_Watch {
public:
    Cancel_Watch(Process* process, bool (*wanted)()) {
        const Process_Provider* provider = process->ctx->process_provider;
        // With nobody to ask or no way to end the child, no thread is started and stop() returns
        // at once.
        if (!wanted || !provider || !provider->terminate) return;
        try {
            thread_ = std::thread([this, process, wanted, provider] { watch(process, wanted, provider); });
        } catch (...) {
            thread_ = std::thread();
        }
    }
    // Before the process is joined: the watcher never touches a released process.
    void stop() {
        if (!thread_.joinable()) return;
        {
            // The flag is set under the mutex so that the watcher cannot miss the wake-up between
            // testing `done_` and going to sleep.
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Covers leaving by an exception: destroying a thread that is still joinable would end the
    // program. After an explicit stop() this does nothing.
    ~Cancel_Watch() { stop(); }

private:
    void watch(Process* process, bool (*wanted)(), const Process_Provider* provider) {
        std::unique_lock guard(mutex_);
        while (!done_) {
            // Returns true as soon as `done_` is set and false after 100 ms without it. `wanted`
            // is then called on this thread with the mutex held, so stop() waits for it to return.
            if (wake_.wait_for(guard, std::chrono::milliseconds(100), [this] { return done_; })) return;
            if (wanted()) {
                provider->terminate(process);
                return;
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

// Starts the tool, reads its output to the end and then collects its exit status. `started` tells
// a tool that could not be spawned from one that ran and gave no answer.
Tool_Run run_dialog_tool(Context* ctx, std::span<const std::string_view> command, u8 flags, bool cancellable) {
    Tool_Run run;
    auto [process, ok] = process_spawn(ctx, command, flags);
    if (!ok || !process) return run;
    run.started = true;
    const Process_Provider* provider = process->ctx->process_provider;
    Cancel_Watch cancel(process, cancellable ? ctx->dialog_cancel_wanted : nullptr);

    // The error output is read on its own thread while this one waits for the answer: a tool that fills
    // the error pipe with warnings would otherwise stop before it closes its output.
    Stream* errors = provider->stderr_ ? provider->stderr_(process) : nullptr;
    std::thread drainer;
    if (errors) {
        try {
            drainer = std::thread(drain, errors);
        } catch (...) {
            drainer = std::thread();
        }
    }
    Stream* output = provider->stdout_ ? provider->stdout_(process) : nullptr;
    if (output) {
        auto [bytes, read] = stream_read_all(output, core::context().temp_allocator);
        // The output is a view of bytes in the temp allocator, so it has to be used or copied
        // before that memory is reused.
        if (read) run.output = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (drainer.joinable()) {
        drainer.join();
    } else if (errors) {
        drain(errors);
    }
    cancel.stop();
    run.status = provider->join(process);
    return run;
}

// A tool counts as present when its "--version" run ends with the status the provider expects,
// which need not be 0. The returned object belongs to the provider and is to be released with
// free_dialog_tool_user.
Result<void*> probe_dialog_tool(Context* ctx, std::string_view program, i64 expected_status) {
    const std::string_view command[] = {program, "--version"};
    Tool_Run run = run_dialog_tool(ctx, command, Process_Flag::INHERIT_ENVIRONMENT);
    if (!run.started || run.status != expected_status) return {};
    auto* user = new (std::nothrow) Dialog_Tool_User();
    if (!user) return {};
    user->ctx = ctx;
    return {user, true};
}

void free_dialog_tool_user(void* user) { delete static_cast<Dialog_Tool_User*>(user); }

// Removes a single newline, the one ending the answer, so a file name that itself ends in a
// newline keeps it: "a\n\n" becomes "a\n".
std::string_view tool_answer(std::string_view output) {
    if (output.ends_with('\n')) output.remove_suffix(1);
    return output;
}

// Builds the label and the patterns in one string, divided by "|". The name "Images" with "png"
// and "jpg" gives "Images (*.png, *.jpg)|*.png *.jpg"; the commas are for the reader, the spaces
// separate the patterns.
std::string tool_filter_text(const File_Filter& filter) {
    std::string text(filter.name);
    text.append(" (");
    for (usize i = 0; i < filter.spec.size(); i++) {
        if (i) text.append(", ");
        text.append("*.").append(filter.spec[i]);
    }
    text.append(")|");
    for (usize i = 0; i < filter.spec.size(); i++) {
        if (i) text.append(" ");
        text.append("*.").append(filter.spec[i]);
    }
    return text;
}

}  // namespace qio
