// The recovery offer, the command line's or automatic project, the read-only conversion and the
// recovery autosave.
#include "relvyn/app/recovery.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/context.h"
#include "core/log.h"
#include "qio/qio.h"
#include "qio/replace_file.h"
#include "qui/dialog_box.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/config/file.h"
#include "relvyn/project/project.h"

namespace relvyn {

std::string startup_project_path(std::span<const std::string> arguments, std::string_view autoload) {
    for (usize i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.starts_with('-')) continue;
        if (a.ends_with(PROJECT_EXTENSION)) return a;
    }
    return std::string(autoload);
}

namespace {

// "exe://<name>" of a slot's recovery file.
std::string slot_path(u32 slot) { return fmt::format("exe://{}", recovery_file_name(slot)); }

bool path_is_there(std::string_view path) {
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), path);
    return resolved.ok && qio::query_path(resolved.mount, resolved.rest).ok;
}

// Removes the file at `path` under its mount's lock; true when a file went.
bool remove_path(std::string_view path) {
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), path);
    if (!resolved.ok) return false;
    qio::Mount* mount = resolved.mount;
    std::lock_guard guard(mount->lock);
    return mount->operations->remove && mount->operations->remove(mount, resolved.rest);
}

void show_recovery_offer(App& app) {
    const std::string_view buttons[] = {"Load", "Discard"};
    const Recovery_State& r = app.recovery;
    std::string text = std::string(RECOVERY_OFFER_TEXT);
    // With more than one file the offers would look alike: each names the work it would load or throw away.
    if (r.offered_count > 1 && !r.offers.empty() && !r.without_locks()) {
        if (const std::string line = left_file_line(r.offers.front().facts); !line.empty()) text += "\n\n" + line;
    }
    show_dialog(app.dialog, "Recovery File", "Load recovery file?", text, "popup_warning", buttons,
                load_recovery_file);
}

// ---- The notice of a failed write of the own file ----

using Failure_Notice = Recovery_State::Failure_Notice;

void after_failure_notice(void*, i64);

// Whether the dialog box holds that notice, not answered yet.
bool failure_notice_pending(const App& app) {
    return qui::dialog_pending(app.dialog) && app.dialog.callback == after_failure_notice;
}

// The notice's answer: no other until a write succeeds (one that succeeded while it was up starts a new
// run of failures, which it does not answer); a chooser held back for it opens now.
void after_failure_notice(void*, i64) {
    Recovery_State& r = application().recovery;
    if (r.failure_notice == Failure_Notice::Shown) r.failure_notice = Failure_Notice::Answered;
    r.failure_reason.clear();
    r.dialog_held = false;
    if (void (*reopen)() = std::exchange(r.after_failure_notice, nullptr)) reopen();
}

// A write of the own file failed: the notice is owed, unless this run of failures was answered already.
void note_write_failure(App& app, const std::string& reason) {
    Recovery_State& r = app.recovery;
    if (r.failure_notice == Failure_Notice::Answered) return;
    r.failure_reason = reason;
    if (r.failure_notice == Failure_Notice::None) r.failure_notice = Failure_Notice::Owed;
    show_owed_failure_notice(app);
}

// A write of the own file succeeded: the next failure is worth a word again. A notice on screen stays (it
// was true); one not drawn yet goes, as it no longer is.
void note_write_success(App& app) {
    Recovery_State& r = app.recovery;
    r.failure_notice = Failure_Notice::None;
    r.failure_reason.clear();
    if (failure_notice_pending(app) && !app.dialog.showing) {
        qui::withdraw_dialog(app.dialog);
        r.dialog_held = false;
        r.after_failure_notice = nullptr;
    }
}

// The work is no longer unsaved (saved, or given up on purpose): nothing is owed, and a notice not
// answered yet would call work unprotected that needs no protection.
void take_back_failure_notice(App& app) {
    Recovery_State& r = app.recovery;
    if (failure_notice_pending(app)) qui::withdraw_dialog(app.dialog);
    r.failure_notice = Failure_Notice::None;
    r.failure_reason.clear();
    r.dialog_held = false;
    r.after_failure_notice = nullptr;
}

// A new work's identifier: 64 random bits in hexadecimal (the clock and the process id where the system
// gives no random bits).
std::string new_work_identifier() {
    u64 bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits))
        bits = u64(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (u64(::getpid()) << 40);
    return fmt::format("{:016x}", bits);
}

// What the own file records of `project` written into it: the project file's name (a loaded offer without
// one keeps the name its file had) and the work's identifier, made at the first write.
Recovery_Record own_record(App& app, const Project* project) {
    Recovery_State& r = app.recovery;
    if (r.work.empty()) r.work = new_work_identifier();
    std::string name = !project->path.empty() ? qio::path_basename(project->path)
                       : r.own_is_offered      ? r.offer_name
                                               : std::string();
    return {std::move(name), r.work};
}

// Writes `project` into this copy's own recovery file at `path`; after a write, which state the file holds.
Project_Dump_Result write_own_file_at(App& app, Project* project, const std::string& path) {
    const Recovery_Record record = own_record(app, project);
    const Project_Dump_Result saved = dump_project_file(project, path, &record);
    if (saved.ok) {
        Recovery_State& r = app.recovery;
        r.written_serial = project->serial;
        r.written_version = project->version;
        note_write_success(app);
    } else {
        // The user relies on the file: a failure is said on screen, whichever write it was.
        note_write_failure(app, saved.describe());
    }
    return saved;
}

// Writes the project into this copy's own recovery file; false when it has none, or (with the reason
// logged) when the file could not be written.
bool write_own_file(App& app, Project* project, std::string_view why) {
    const std::string path = own_recovery_path(app);
    if (path.empty()) return false;
    const Project_Dump_Result saved = write_own_file_at(app, project, path);
    if (!saved.ok) {
        core::log_error("Could not write {}: {}", path, saved.describe());
        return false;
    }
    core::log_info("Wrote {} {}", path, why);
    return true;
}

void open_command_line_project(App& app) {
    const std::string path = startup_project_path(app.arguments, app.settings.autoload);
    if (!path.empty()) open_project_internal(path);
}

// The start after the notice (when there was one): the offers, or the command line's project.
void start_offers_or_project(App& app) {
    if (!app.recovery.offers.empty()) {
        // The autosave is held until the question is answered.
        app.saved_recovery_autosave_interval = app.settings.recovery_autosave_interval;
        app.settings.recovery_autosave_interval = 0;
        app.recovery_offer_open = true;
        app.recovery.offered_count = app.recovery.offers.size();
        show_recovery_offer(app);
        return;
    }
    open_command_line_project(app);
}

void after_unprotected_notice(void*, i64) { start_offers_or_project(application()); }

// After an answer: the next left file, or the end of the offer.
void go_on_with_offers(App& app) {
    if (!app.recovery.offers.empty()) {
        show_recovery_offer(app);
        return;
    }
    app.settings.recovery_autosave_interval = app.saved_recovery_autosave_interval;
    app.recovery_offer_open = false;
    // Nothing was recovered: the start goes on as it would have without the files.
    if (!app.recovery.loaded_offer) open_command_line_project(app);
}

// The continuation of the "Project Error" popup of a left file that could not be loaded.
void after_failed_recovery_load(void*, i64) { go_on_with_offers(application()); }

// Whether this user's writes can replace the file at the host path `host`: a file of its own that it may
// write. Another user's file is never written, whatever its mode: it is its owner's.
bool user_may_replace(const std::string& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return true;
    return st.st_uid == ::geteuid() && ::faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0;
}

// Moves the left file `from` to `to` (host paths of "exe://" files `from_path` and `to_path`); true when
// its work is in `to`. A file this user's writes cannot replace (another user's) gets its bytes copied into
// a new file of this user's instead; the old one goes where this user may remove it, and otherwise (a
// folder where only a file's owner may remove it) it stays as it is, for its owner.
bool move_left_file(const std::string& from, const std::string& to, const std::string& from_path,
                    const std::string& to_path) {
    if (user_may_replace(from)) {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        core::log_warning("Could not move {} to {}: {}", from, to, std::strerror(errno));
        return false;
    }
    const core::Allocator allocator = core::context().allocator;
    auto [bytes, read] = qio::read_entire_file(from_path, allocator);
    const qio::Replace_Result copied = read ? qio::replace_file(to_path, bytes) : qio::Replace_Result{};
    if (bytes.data()) core::mem_free(bytes.data(), allocator);
    if (!copied.ok) {
        core::log_warning("Could not copy {} to {}: {}", from, to, read ? copied.describe() : "it cannot be read");
        return false;
    }
    if (::unlink(from.c_str()) == 0) {
        core::log_info("Copied {} to {} and removed it", from, to);
    } else {
        core::log_info("Copied {} to {}; the file stays as it is ({})", from, to, std::strerror(errno));
    }
    return true;
}

// A left file that has to move before its work goes on (its lock cannot be used, or this user's writes
// cannot replace it) moves to a free slot whose lock this copy takes, so that from now on it is guarded
// like any other and takes the autosave's writes; true when it did (`offered` is then that slot, and the
// lock held on the old slot is given back). Without a free slot, or when it cannot move, it stays where
// it is.
bool adopt_left_file(App& app, Recovery_Slot& offered) {
    Recovery_State& r = app.recovery;
    Recovery_Slot fresh;
    std::string reason;
    if (r.own.held() && !r.own_is_offered && !path_is_there(slot_path(r.own.slot))) {
        // The own slot holds no work yet: the file moves there (and the slot counts as the offered one).
        fresh = r.own;
        r.own = Recovery_Slot{};
    } else if (take_free_recovery_slot(r.folder, fresh, &reason) != Slot_Lock::Taken) {
        core::log_warning("{} stays where it is: no free recovery file in {}", recovery_file_path(r.folder, offered.slot),
                          r.folder);
        return false;
    }
    if (!move_left_file(recovery_file_path(r.folder, offered.slot), recovery_file_path(r.folder, fresh.slot),
                        slot_path(offered.slot), slot_path(fresh.slot))) {
        if (!r.own.held() && !r.own_is_offered) r.own = fresh;
        else unlock_recovery_slot(r.folder, fresh);
        return false;
    }
    unlock_recovery_slot(r.folder, offered);
    offered = fresh;
    return true;
}

// The continuation of the notices about an offer (another copy took its work, its file could not be
// removed).
void after_offer_notice(void*, i64) { go_on_with_offers(application()); }

// Whether another copy took over the offered work that is no longer in its file: a recovery file in a slot
// this copy does not hold records that work. (Two copies offer one file when its lock cannot be used.)
bool taken_by_another_copy(const Recovery_State& r, const Recovery_State::Offer& offer) {
    if (r.without_locks()) return false;
    std::vector<u32> own_slots = {offer.slot.slot};
    if (r.own.held()) own_slots.push_back(r.own.slot);
    for (const Recovery_State::Offer& o : r.offers) own_slots.push_back(o.slot.slot);
    return work_recorded_elsewhere(r.folder, offer.facts.work, own_slots);
}

// Whether the offered file in `slot` may become this copy's own once its work is loaded: its lock is this
// copy's and this user's writes can replace it (it needed no move, or it moved into such a slot).
bool may_take_over(const Recovery_State& r, const Recovery_Slot& slot) {
    return slot.held() && user_may_replace(recovery_file_path(r.folder, slot.slot));
}

// "Load" of the offered file, whose lock this copy holds (or which has no usable lock).
void load_offered_file(App& app, const Recovery_State::Offer& offer) {
    Recovery_State& r = app.recovery;
    Recovery_Slot offered = offer.slot;
    // A file whose lock cannot be used, or that this user's writes cannot replace, moves first: the work
    // goes on only where a lock of this copy's guards it and the autosave can write it.
    if (!r.without_locks() && path_is_there(slot_path(offered.slot)) && !may_take_over(r, offered))
        adopt_left_file(app, offered);
    const std::string path = r.without_locks() ? std::string(RECOVERY_FILE_PATH) : slot_path(offered.slot);
    if (!path_is_there(path)) {
        // Gone meanwhile: the current project stays, as a project without a path.
        if (current_project()) current_project()->path.clear();
        if (!r.without_locks()) unlock_recovery_slot(r.folder, offered);
        if (taken_by_another_copy(r, offer)) {
            // The user asked for that work and should know where it went; then the start goes on.
            const std::string_view okay[] = {"Ok"};
            show_dialog(app.dialog, "Recovery File", TAKEN_BY_ANOTHER_COPY_HEADER, "", "popup_warning", okay,
                        after_offer_notice);
            return;
        }
        go_on_with_offers(app);
        return;
    }
    // The project on screen may be an earlier offer's work, loaded in this start. It goes back into its
    // own file (as the user has changed it since) and stays there for a later start.
    Recovery_Slot previous = r.own;
    const bool previous_offered = r.own_is_offered;
    if (Project* current = current_project(); previous_offered && current && current->version != r.own_version) {
        const Project_Dump_Result saved = write_own_file_at(app, current, slot_path(previous.slot));
        if (!saved.ok) core::log_error("Could not write {} back: {}", slot_path(previous.slot), saved.describe());
    }
    // Replacing the project must not remove this copy's recovery file meanwhile: that file is handed over
    // below, once the opening has succeeded.
    r.opening_offer = true;
    const bool opened = open_project_internal(path);
    r.opening_offer = false;
    if (!opened) {
        // A file that cannot be read: "Project Error" says why, then the offer goes on. The file is not
        // this copy's: it stays as it is, with its work, whatever this run does, and the next start offers
        // it again (only "Discard" removes it). This copy's own file stays the one it had.
        if (r.without_locks()) r.left_file_kept = true;
        else unlock_recovery_slot(r.folder, offered);
        app.dialog.callback = after_failed_recovery_load;
        return;
    }
    // The recovered work exists nowhere else: it counts as unsaved until it is saved, under a new name.
    Project* project = current_project();
    project_mark_unsaved(project);
    project->path.clear();
    r.loaded_offer = true;
    // A file in a slot of this copy's that it may replace becomes its own from now on: its autosave
    // replaces it, a save or a quit removes it; the slot it held before goes back (a file there, the work
    // recovered before, stays for a later start). A file that could not move there (its lock unusable,
    // another user's that could not be copied) stays as it is for a later start, and the work goes into
    // the file this copy had.
    const bool taken_over = r.without_locks() || may_take_over(r, offered);
    if (!r.without_locks()) {
        if (taken_over) {
            unlock_recovery_slot(r.folder, previous);
            r.own = offered;
        } else {
            unlock_recovery_slot(r.folder, offered);
            if (previous_offered) {
                // The file this copy had holds the work recovered before, which stays there: this work
                // goes into a free slot (none: this copy goes on without a recovery file).
                Recovery_Slot fresh;
                take_free_recovery_slot(r.folder, fresh);
                unlock_recovery_slot(r.folder, previous);
                r.own = fresh;
            }
        }
    }
    r.own_is_offered = true;
    r.own_version = project->version;
    // The work keeps what its file recorded: the project's name and its identifier (an earlier version's
    // file recorded neither: no name, and a new identifier at the next write).
    r.offer_name = offer.facts.project_name;
    r.work = offer.facts.work;
    // The own file holds this state already when it is the loaded file; another is written at the next
    // autosave.
    r.written_serial = taken_over ? project->serial : 0;
    r.written_version = project->version;
    go_on_with_offers(app);
}

}  // namespace

void claim_recovery_files(App& app) {
    Recovery_State& r = app.recovery;
    if (r.claimed) return;
    r.claimed = true;
    auto [exe_folder, on_host] = qio::host_path("exe://");
    if (!on_host) {
        // Files no other process can see: the one recovery file of slot 0, offered when it is there.
        r.folder.clear();
        if (path_is_there(RECOVERY_FILE_PATH)) r.offers.push_back({});
        return;
    }
    r.folder = exe_folder.empty() ? std::string("/") : exe_folder;
    Recovery_Claim claim = claim_recovery_slots(r.folder);
    r.own = claim.own;
    // What each file records, read now: a file another copy takes over meanwhile is gone from its slot.
    for (const Recovery_Slot& left : claim.left) r.offers.push_back({left, left_file_facts(r.folder, left.slot)});
    if (!r.own.held()) {
        r.own_missing = claim.own_missing;
        core::log_warning("No recovery file for this run: {}", r.own_missing);
    }
}

std::string own_recovery_path(App& app) {
    claim_recovery_files(app);
    const Recovery_State& r = app.recovery;
    if (r.without_locks()) return r.has_own() ? std::string(RECOVERY_FILE_PATH) : std::string();
    return r.own.held() ? slot_path(r.own.slot) : std::string();
}

void remove_recovery_file() {
    App& app = application();
    if (!app.recovery.claimed) return;
    const std::string path = own_recovery_path(app);
    if (!path.empty() && remove_path(path)) core::log_info("Removed {}", path);
    app.recovery.written_serial = 0;
    // The next work written is another one.
    app.recovery.work.clear();
}

void forget_recovery_work(App& app) {
    if (!app.recovery.claimed || app.recovery.opening_offer) return;
    take_back_failure_notice(app);
    if (!app.recovery.has_own()) return;
    remove_recovery_file();
    app.recovery.own_is_offered = false;
}

void release_recovery_files(App& app, bool remove_own) {
    Recovery_State& r = app.recovery;
    if (remove_own) forget_recovery_work(app);
    for (Recovery_State::Offer& offer : r.offers) unlock_recovery_slot(r.folder, offer.slot);
    unlock_recovery_slot(r.folder, r.own);
    r = Recovery_State{};
}

void open_startup_project(App& app) {
    app.show_home_screen = true;
    claim_recovery_files(app);
    if (!app.recovery.has_own()) {
        // Once, before anything else: the user should know that nothing guards unsaved work in this run.
        const std::string_view buttons[] = {"Ok"};
        show_dialog(app.dialog, "Recovery File", UNPROTECTED_WORK_HEADER,
                    fmt::format("No recovery file for this run: {}. Save your work to keep it.",
                                app.recovery.own_missing),
                    "popup_warning", buttons, after_unprotected_notice);
        return;
    }
    start_offers_or_project(app);
}

void load_recovery_file(void*, i64 button) {
    App& app = application();
    Recovery_State& r = app.recovery;
    if (r.offers.empty()) {
        go_on_with_offers(app);
        return;
    }
    Recovery_State::Offer offer = r.offers.front();
    r.offers.erase(r.offers.begin());
    if (button == 0) {
        load_offered_file(app, offer);
        return;
    }
    // "Discard": the file goes, as if it had never been there.
    if (r.without_locks()) {
        if (remove_path(RECOVERY_FILE_PATH)) core::log_info("Removed {}", RECOVERY_FILE_PATH);
        go_on_with_offers(app);
        return;
    }
    const std::string host = recovery_file_path(r.folder, offer.slot.slot);
    const bool removed = ::unlink(host.c_str()) == 0;
    const int error = errno;
    unlock_recovery_slot(r.folder, offer.slot);
    if (removed) core::log_info("Removed {}", slot_path(offer.slot.slot));
    if (removed || error == ENOENT) {
        go_on_with_offers(app);
        return;
    }
    // One this user may not remove (another user's, in a folder where only a file's owner may remove it)
    // stays: the user should know why it is offered again.
    core::log_warning("Could not remove {}: {}", host, std::strerror(error));
    const std::string_view okay[] = {"Ok"};
    show_dialog(app.dialog, "Recovery File", UNREMOVED_FILE_HEADER,
                fmt::format("{}: {}. {}", host, std::strerror(error), UNREMOVED_FILE_TEXT), "popup_warning", okay,
                after_offer_notice);
}

bool conversion_requested(std::span<const std::string> arguments) {
    return arguments.size() >= 2 && arguments[1] == CONVERT_TO_READ_ONLY_ARGUMENT;
}

i64 convert_projects_to_read_only(std::span<const std::string> arguments) {
    i64 failed = 0;
    for (usize i = 2; i < arguments.size(); ++i) {
        const std::string& path = arguments[i];
        core::log_info("Converting {}..", path);
        Project_Load_Result loaded = load_project(path);
        if (!loaded.ok) {
            core::log_info("Failed to load project ({}): {}", path, loaded.error);
            ++failed;
            continue;
        }
        loaded.project->settings.read_only = true;
        const Project_Dump_Result saved = dump_project_file(loaded.project, path);
        if (saved.ok) {
            core::log_info("Sucessfully converted project ({})", path);
        } else {
            core::log_info("Failed to dump project ({})", path);
            core::log_error("Could not save the project to '{}': {}", path, saved.describe());
            ++failed;
        }
        delete_project(loaded.project);
        if (app_hooks().imported_models_destroy_all) app_hooks().imported_models_destroy_all();
    }
    return failed;
}

void recovery_autosave(App& app, Project* project, f64 now) {
    Application_Settings& settings = app.settings;
    const f64 interval = settings.recovery_autosave_interval;
    if (!(interval > 0)) return;
    if (now - settings.last_autosave_time < interval) return;
    settings.last_autosave_time = now;
    if (!project) return;
    // Only unsaved work: a project whose changes are all in its file leaves nothing to recover.
    if (!project_is_dirty(project)) {
        forget_recovery_work(app);
        return;
    }
    const std::string path = own_recovery_path(app);
    // A recovery file that cannot be written keeps its last good bytes (the notice says so); the next
    // interval tries again.
    if (path.empty()) return;
    const Project_Dump_Result saved = write_own_file_at(app, project, path);
    if (!saved.ok) core::log_error("Could not write the recovery file {}: {}", path, saved.describe());
}

bool save_work_for_recovery(App& app) {
    Project* project = current_project();
    if (!project) return false;
    // An edit made in the last moments has no undo snapshot yet: it counts too.
    project_commit_pending_change(project);
    if (!project_is_dirty(project)) return false;
    return write_own_file(app, project, "for the next start");
}

bool save_work_before_dialog() {
    App& app = application();
    Project* project = current_project();
    if (!project) return true;
    project_commit_pending_change(project);
    if (!project_is_dirty(project)) return true;
    Recovery_State& r = app.recovery;
    if (r.claimed && r.written_serial == project->serial && r.written_version == project->version) return true;
    if (write_own_file(app, project, "before the file dialog") || !failure_notice_pending(app)) return true;
    // The user is about to rely on the file: the notice of its failure has to be seen before a chooser
    // blocks the window, and a blocked window draws nothing. The chooser waits for the notice's answer.
    r.dialog_held = true;
    core::log_info("The file dialog waits for the notice that the recovery file could not be written");
    return false;
}

void show_owed_failure_notice(App& app) {
    Recovery_State& r = app.recovery;
    if (failure_notice_pending(app)) {
        // On screen already: a failure owed since a success that came while it was up is answered by it.
        if (r.failure_notice == Failure_Notice::Owed) r.failure_notice = Failure_Notice::Shown;
        return;
    }
    if (r.failure_notice == Failure_Notice::Shown) {
        // Replaced by another dialog before it was answered: owed again, and a chooser held for it is
        // the other dialog's business now.
        r.failure_notice = Failure_Notice::Owed;
        r.dialog_held = false;
        r.after_failure_notice = nullptr;
    }
    if (r.failure_notice != Failure_Notice::Owed || qui::dialog_pending(app.dialog)) return;
    const std::string_view okay[] = {"Ok"};
    show_dialog(app.dialog, "Recovery File", UNWRITTEN_WORK_HEADER,
                fmt::format("{}{}", UNWRITTEN_WORK_TEXT, r.failure_reason), "popup_warning", okay,
                after_failure_notice);
    r.failure_notice = Failure_Notice::Shown;
}

bool hold_file_dialog(App& app, void (*reopen)()) {
    Recovery_State& r = app.recovery;
    if (!std::exchange(r.dialog_held, false) || !failure_notice_pending(app)) return false;
    r.after_failure_notice = reopen;
    return true;
}

std::string left_file_line(const Left_File_Facts& facts) {
    const std::time_t seconds = std::time_t(facts.written / 1'000'000'000);
    std::tm local{};
    char when[64] = "";
    if (facts.written > 0 && localtime_r(&seconds, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    // A file that records no name (an earlier version's) names no project.
    if (!facts.named) return when[0] ? fmt::format("Written {}", when) : std::string();
    const std::string name = facts.project_name.empty() ? std::string("Untitled") : facts.project_name;
    return when[0] ? fmt::format("{}, written {}", name, when) : name;
}

void recovery_autosave_step(qui::sdl::Platform*) {
    recovery_autosave(application(), current_project(), wall_clock_seconds());
}

}  // namespace relvyn
