#pragma once
// Which recovery file belongs to which running copy of the program. The installation's folder holds one
// recovery file per slot: "recovery.relvyn-recover" for slot 0, "recovery-<n>.relvyn-recover" for slot
// n - 1 after it. Beside each is its lock, "<file>.lock", which the copy that owns the slot keeps locked
// (flock) from its start to its end. The kernel drops a lock with its process however the process ends,
// so a recovery file whose lock nobody holds was left by a copy that has ended (work for the next start
// to offer), and one whose lock is held belongs to a copy still running, which no other copy reads,
// writes or removes.
//
// A lock file is removed only by the copy that holds it; whoever takes a lock checks afterwards that the
// name still leads to the file it locked (another copy may have removed it in between), and otherwise
// tries again on the new one. Lock files are opened close-on-exec, so no child process keeps a lock alive.
// A lock file records nothing: what a recovery file's work is, the file records itself.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace relvyn {

// The slots a folder can hold: copies that find every one taken run without a recovery file.
inline constexpr u32 RECOVERY_SLOT_COUNT = 64;
inline constexpr std::string_view RECOVERY_LOCK_SUFFIX = ".lock";

// "recovery.relvyn-recover" for slot 0, "recovery-<slot + 1>.relvyn-recover" after it.
std::string recovery_file_name(u32 slot);
// The slot whose recovery file has this name; none for any other name (no leading zeros, no slot past
// the count).
std::optional<u32> recovery_slot_of(std::string_view file_name);

// A slot's lock as this copy holds it.
struct Recovery_Slot {
    u32 slot = 0;
    int lock_fd = -1;  // the locked lock file; -1 when the slot's lock is not held
    bool held() const { return lock_fd >= 0; }
};

// What a left file records of the work it holds (written in the file with each write, so it is always
// that work's): the name of the project (empty for a project without a file) and the work's identifier;
// and when the file was written (nanoseconds since 1970).
struct Left_File_Facts {
    bool named = false;  // the file records them (one written by an earlier version does not)
    std::string project_name;
    std::string work;
    i64 written = 0;
};

enum class Slot_Lock : u8 {
    Taken,        // this copy holds it now
    Busy,         // another running copy holds it (or this one, through another descriptor)
    Unavailable,  // the lock file cannot be made or locked (a folder the user may not write)
};

// Takes the lock of `slot` in the host folder `folder` without waiting: no open of a lock file waits, and
// one that is not a regular file (a folder, a symbolic link, a FIFO, a device, a socket) is Unavailable.
// When the lock is Unavailable, `reason` (when given) says why: the lock file's path and the system's reason.
Slot_Lock lock_recovery_slot(const std::string& folder, u32 slot, Recovery_Slot& out, std::string* reason = nullptr);
// The lowest slot whose lock this copy can take and whose recovery file is not there, its lock taken: Taken;
// Busy when every slot is taken by running copies or holds a file; Unavailable when no lock could be made
// for a slot that is free, with the system's reason for the first such slot in `reason`.
Slot_Lock take_free_recovery_slot(const std::string& folder, Recovery_Slot& out, std::string* reason = nullptr);

// What a slot's recovery file records of its work, read from the file (never from its lock file): nothing
// but the time for a file written by an earlier version, nothing at all when the file is not there.
Left_File_Facts left_file_facts(const std::string& folder, u32 slot);
// Whether a recovery file in a slot other than `passed_over` records the work `work` (not empty): another
// copy that took over a left file keeps its work's identifier in the file it writes.
bool work_recorded_elsewhere(const std::string& folder, std::string_view work, std::span<const u32> passed_over);
// Gives a held lock back; with `remove_lock_file` its lock file goes too (while it is still held, so no
// other copy holds a lock on a file that has no name). Nothing for a slot that is not held.
void unlock_recovery_slot(const std::string& folder, Recovery_Slot& slot, bool remove_lock_file = true);

// A folder's recovery files as one starting copy finds them.
struct Recovery_Claim {
    // The slot this copy takes for its own recovery file: the lowest whose lock it could take and whose
    // file is not there. Not held when every slot is taken or the folder allows no locks.
    Recovery_Slot own;
    // The files left by copies that have ended, each with its lock now held by this copy (so no other
    // starting copy offers it too), the most recently written first. A file whose lock cannot be made or
    // taken for any reason but a running owner is there too, not held (no copy can be holding it): the
    // log says why its lock is not usable.
    std::vector<Recovery_Slot> left;
    // Why `own` is not held, for the user: the folder and the system's reason, or that every slot is
    // taken. Empty when it is held.
    std::string own_missing;
};
Recovery_Claim claim_recovery_slots(const std::string& folder);

// The host path of a slot's recovery file in `folder`.
std::string recovery_file_path(const std::string& folder, u32 slot);

}  // namespace relvyn
