#pragma once
// Replacing a file's contents so that a crash or a full disk never leaves a cut-off file behind, and a
// replaced file keeps its permissions.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace qio {
struct Mount;
}

namespace qio {

// What identifies one version of a host file: a file replaced since has another inode (a rename puts a
// new one in place), and one written in place another size or modification time.
struct File_Identity {
    u64 device = 0;
    u64 inode = 0;
    i64 size = 0;
    i64 mtime_ns = 0;  // nanoseconds since 1970
    bool operator==(const File_Identity&) const = default;
};

// The identity of the host file a path names (through "sys" or a folder mount), following links;
// nothing when it does not exist or is not a host file.
std::optional<File_Identity> file_identity(std::string_view path);

// The steps of a replacement, in the order they run, as a failure names them.
enum class Replace_Step : u8 {
    None = 0,     // nothing failed
    Resolve,      // finding the file: its mount, its folder, its name
    Read_Only,    // the file exists and its user may not write it
    Create,       // creating the temporary file
    Write,        // writing the bytes to it
    Permissions,  // giving it the replaced file's group and mode
    Sync,         // synchronising it with the storage
    Rename,       // renaming it over the file
    Not_Regular,  // the name (or the end of its links) is a FIFO, a socket, a device or a folder
};

struct Replace_Result {
    bool ok = false;
    Replace_Step step = Replace_Step::None;  // the step that failed
    i32 error = 0;                           // the system's error number of that step; 0 when none is known
    // The host file as it was renamed into place (a rename keeps the inode, so this is the file's
    // identity afterwards); zero when the file is not a host file.
    File_Identity written;

    // Why it failed, for a message or a log line: "writing the temporary file failed: no space left on
    // the device", "the file is read-only". Empty when it succeeded.
    std::string describe() const;
};

// A replacement under way: the temporary file beside the file that will take its place. Made by
// `replacement_begin`, ended by `replacement_commit` or `replacement_abandon`.
struct Replacement {
    Mount* mount = nullptr;
    std::string target;     // the file's path within the mount
    std::string temporary;  // the temporary file's path within the mount; empty: written in place
    // On the host: the folder, the temporary file (open, with the lock that shows it is being written)
    // and the replaced file's group and mode.
    int folder = -1;
    int fd = -1;
    std::string folder_path;
    std::string name;            // the file's name in the folder
    std::string temporary_name;  // the temporary file's name in the folder
    bool exists = false;
    u32 old_mode = 0;
    u32 old_group = 0;
};

// Starts replacing the file `target` on `mount` with a temporary file beside it, which the caller fills
// (through the mount, at `temporary`) before committing. On the host the temporary file is created
// exclusively under a short name of its own (".<start of the name>.<key>.<random>.tmp", the key a hash
// of the whole name) and locked (flock) until the replacement ends; temporary files of the same file
// that nobody holds locked any more (left by replacements that were killed) are removed first. A file
// its user may not write is not replaced. On a mount that cannot rename at all `temporary` stays empty
// and the caller writes the file in place. A failure names its step and reason and leaves nothing.
Replace_Result replacement_begin(Mount* mount, std::string_view target, Replacement* r);

// Ends a filled replacement: on the host the temporary file gets the replaced file's group and mode and
// reaches the storage, is renamed over the file, and the folder is synchronised. A mount whose rename
// does not replace a file has the file removed first. When a step fails the temporary file goes and the
// file keeps its bytes.
Replace_Result replacement_commit(Replacement* r);

// Ends a replacement without renaming: the temporary file goes, the file stays as it was.
void replacement_abandon(Replacement* r);

// Replaces the file at `path` with the bytes: they are written to a new temporary file beside it, which
// is then renamed over the file.
//
// A host file (through "sys" or a folder mount) is replaced on the host. Its temporary file is created
// exclusively in the file's folder under a short name of its own (see `replacement_begin`), so two
// replacements of one file never share one, and the next replacement removes those that killed ones
// left; the names of the later steps are taken relative to the folder, so the replacement works
// wherever the file's own path does. A file that exists keeps its group (where the user may set it) and
// its mode; a file that is new gets 0666 less the umask. A file its user may not write (as access()
// judges it) is not replaced. The temporary file is synchronised with the storage before the rename and
// the folder after it, so that a crash of the machine leaves either the old file or the new one; a
// folder that refuses synchronisation is logged, not a failure. When any step fails, the old file keeps
// its bytes and the temporary file is removed.
//
// On other mounts the temporary file is written through the driver. A driver whose rename does not
// replace an existing file gets the old file removed first; one that cannot rename gets the bytes
// written in place.
Replace_Result replace_file(std::string_view path, std::span<const u8> bytes);

// Where a host path's symbolic links lead: the name's own links followed one after another (a relative
// target taken from the folder of the link that holds it) up to a name that is no link, or one that does
// not exist (a dangling link leads to the file it names, which a replacement creates). The folders along
// the way are the kernel's to resolve. Not ok, with the system's error, for a chain of more than
// MAX_FOLLOWED_LINKS links (ELOOP: a loop) or a name that cannot be looked at.
inline constexpr int MAX_FOLLOWED_LINKS = 40;
struct Link_End {
    bool ok = false;
    i32 error = 0;
    std::string path;    // the name the links end at
    int links = 0;       // how many were followed
    bool exists = false; // something is there
    bool regular = false;
};
Link_End follow_links(std::string_view host_path);

// `replace_file` for a file that may be a symbolic link to the user's own file kept elsewhere: a host
// file's links are followed (`follow_links`) and the file they end at is replaced beside itself, so the
// links stay links and the file they lead to gets the bytes. Only a regular file, or nothing yet, is
// replaced: a FIFO, a socket, a device or a folder there (at the name or where its links end) fails with
// `Not_Regular` and is left as it is. Files of other mounts are replaced as `replace_file` does.
Replace_Result replace_file_through_links(std::string_view path, std::span<const u8> bytes);

// `replace_file` for callers that need only whether every byte is in place.
bool replace_entire_file(std::string_view path, std::span<const u8> bytes);

// The text of a failure's reason: "no space left on the device" (ENOSPC, EDQUOT), "read-only file
// system" (EROFS), "permission denied" (EACCES, EPERM), "name too long" (ENAMETOOLONG), "the folder no
// longer exists" (ENOENT, ENOTDIR), otherwise the system's own text for the number.
std::string error_reason(i32 error);

}  // namespace qio
