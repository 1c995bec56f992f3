#pragma once
// Package qio: the virtual file system.
//
// Every file is named by a mount label, "://" and a path inside that mount ("home://logs/a.log");
// a path without "://" is a host path served by the mount "sys". A mount is one instance of a driver
// (a `Mount_Operations` record). Open files are `Stream`s; streams on host files read and write
// through a page cache of eight 2 MiB pages.
//
// Failures are results: a false `ok`, an empty value or a zero byte count. Drivers log nothing.
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core.h"
#include "qts/sync.h"

namespace qts {
struct Context;
}

namespace qio {

// A value together with whether it is valid: `auto [stream, ok] = stream_open_file_on(...)`.
template <class T>
struct Result {
    T value{};
    bool ok = false;
};

// Signed nanoseconds since 1970-01-01 00:00:00 UTC.
using Time = i64;

// ---- Flag sets -------------------------------------------------------------------------------------

// Bits of the set passed to a driver's `open`; they are also the low four bits of a stream's flags.
struct File_Flag {
    static constexpr u8 READ = 1u << 0;
    static constexpr u8 WRITE = 1u << 1;
    static constexpr u8 CREATE = 1u << 2;  // created if missing; starts empty
    static constexpr u8 APPEND = 1u << 3;  // writing starts at the current size (only with WRITE)
};
constexpr u8 FILE_FLAG_MASK = 0x0F;

// The stream-only bits above the four `File_Flag` bits.
struct Stream_Flag {
    static constexpr u8 TEMPORARY = 1u << 4;          // the file is removed from its mount at close
    static constexpr u8 REMOVE_ON_FAILURE = 1u << 5;  // removed at close when the stream is not good
    static constexpr u8 CACHED = 1u << 6;             // reads and writes go through the page cache
};

struct Mount_Flag {
    static constexpr u8 READ = 1u << 0;
    static constexpr u8 WRITE = 1u << 1;
    static constexpr u8 AUTO_UNMOUNT = 1u << 2;  // removed when the last file open on it is closed
};

enum class Ent_Kind : i64 { FILE = 0, DIRECTORY = 1 };

enum class Platform_Path : u8 { EXE = 0, CWD = 1, HOME = 2 };
constexpr int PLATFORM_PATH_COUNT = 3;
std::string_view platform_path_name(Platform_Path p);

// ---- Records passing through drivers ---------------------------------------------------------------

struct Context;
struct Mount;
struct Mount_Operations;
struct Stream;

// The opaque handle of a file open on a driver. Each driver decides what it points at.
struct File;

// The argument of a driver's `init`: a `File_Flag` set and a source that is nothing, a string (a
// folder or archive path) or an untyped pointer (for drivers mounted over data in memory).
struct Mount_Request {
    enum class Source : u8 { None, String, Pointer };
    u8 flags = 0;
    Source source = Source::None;
    std::string_view string;
    void* pointer = nullptr;

    static Mount_Request from_string(u8 flags, std::string_view s) {
        Mount_Request r;
        r.flags = flags;
        r.source = Source::String;
        r.string = s;
        return r;
    }
    static Mount_Request from_pointer(u8 flags, void* p) {
        Mount_Request r;
        r.flags = flags;
        r.source = Source::Pointer;
        r.pointer = p;
        return r;
    }
};

// Byte and file counters of one mount, changed with atomic additions.
struct Mount_Statistics {
    qts::Atomic<u64> wr_bytes;      // bytes returned by every write_at of the stream layer and cache
    qts::Atomic<u64> rd_bytes;      // bytes returned by every such read_at
    qts::Atomic<u64> total_files;   // files ever opened through the stream layer
    qts::Atomic<u64> opened_files;  // files open now
};

// A plain copy of the four counters, in the same order.
struct Mount_Counters {
    u64 wr_bytes = 0;
    u64 rd_bytes = 0;
    u64 total_files = 0;
    u64 opened_files = 0;
};

// One mount: an instance of a driver under a label. Callers hold `Mount*`.
struct Mount {
    Context* ctx = nullptr;
    const Mount_Operations* operations = nullptr;
    u8 flags = 0;  // Mount_Flag set
    void* instance = nullptr;
    std::string label;
    qts::Recursive_Mutex lock;  // held around each driver call made by the context and stream layers
    Mount_Statistics statistics;
};
using Mount_Private = Mount;

struct Mount_Info {
    std::string label;
    Mount_Counters statistics;
};

// One directory entry.
struct Ent {
    std::string name;  // the last path element
    Ent_Kind kind = Ent_Kind::FILE;
    Time mtime = 0;
    Time atime = 0;
};

// A driver: its name and eighteen procedures, in this order. Every path is a path inside the mount.
// An empty slot behaves as a failing call (false, an empty result, or nothing for `reset`).
//
// `close` always releases the handle; its result tells whether everything written to the file was
// stored (a driver that writes buffered data back at close answers false when that failed).
struct Mount_Operations {
    std::string_view name;
    Result<void*> (*init)(Context* ctx, const Mount_Request& request) = nullptr;
    void (*fini)(Context* ctx, void* instance) = nullptr;
    Result<File*> (*open)(Mount* mount, std::string_view path, u8 flags) = nullptr;
    bool (*close)(Mount* mount, File* file) = nullptr;
    u64 (*read_at)(Mount* mount, File* file, void* destination, u64 size, u64 offset) = nullptr;
    u64 (*write_at)(Mount* mount, File* file, const void* source, u64 size, u64 offset) = nullptr;
    Result<u64> (*stat)(Mount* mount, File* file) = nullptr;
    bool (*truncate)(Mount* mount, File* file, u64 size) = nullptr;
    bool (*flush)(Mount* mount, File* file) = nullptr;
    bool (*ready)(Mount* mount, File* file) = nullptr;
    void (*reset)(Mount* mount, File* file) = nullptr;
    bool (*remove)(Mount* mount, std::string_view path) = nullptr;
    bool (*rename)(Mount* mount, std::string_view old_path, std::string_view new_path) = nullptr;
    Result<std::vector<Ent>> (*list)(Mount* mount, std::string_view path) = nullptr;
    bool (*mkdir)(Mount* mount, std::string_view path) = nullptr;
    bool (*rmdir)(Mount* mount, std::string_view path) = nullptr;
    Result<Ent_Kind> (*query)(Mount* mount, std::string_view path) = nullptr;
    Result<std::string> (*abspath)(Mount* mount, std::string_view path) = nullptr;
};

// The drivers of this package.
extern const Mount_Operations sys_operations;   // host files
extern const Mount_Operations dev_operations;   // "null" and "random"
extern const Mount_Operations mem_operations;   // files in memory
extern const Mount_Operations path_operations;  // a host folder as root
extern const Mount_Operations zip_operations;   // a ZIP archive (from a path, or a Stream* as pointer)
extern const Mount_Operations net_operations;   // web resources over HTTPS, cached in "home://net-cache.zip"

// The root folder of a mount made with `path_operations` (its instance).
const std::string& folder_mount_root(Mount* mount);

// ---- Streams and the page cache --------------------------------------------------------------------

constexpr i64 CACHE_PAGE_SIZE = 2 * 1024 * 1024;
constexpr i64 CACHE_MAX_PAGES = 8;

struct Cache_Page {
    u32 index = 0;  // page number in the file: bytes [index × page_size, (index + 1) × page_size)
    u32 slot = 0;   // its slot in `data`
    u32 hits = 0;   // lookups that found it since it was taken into use
    u32 dirty = 0;  // 1 when it holds bytes not yet written to the file
};

// The page cache of a `CACHED` stream. The memory of a slot is taken when the slot is first used,
// so a small file costs one page, not the whole cache.
struct Page_Cache {
    Stream* stream = nullptr;
    i64 page_size = CACHE_PAGE_SIZE;
    i64 max_pages = CACHE_MAX_PAGES;
    i64 page_count = 0;                             // pages in use: the first `page_count` of `pages`
    alignas(64) Cache_Page pages[CACHE_MAX_PAGES];  // in the order they were taken into use
    u8* data[CACHE_MAX_PAGES] = {};                 // slot s's bytes; none until slot s is first used
    alignas(64) u64 slot_bits = 0;                  // bit s set when slot s holds a page
    i64 disk_size = 0;  // bytes known to exist in the file; pages starting at or beyond it are not read
    i64 size = 0;       // logical size: reads stop here, the file is cut to it at close
};

// One open file.
struct Stream {
    File* file = nullptr;
    Mount* mount = nullptr;
    u8 flags = 0;  // File_Flag bits and Stream_Flag bits
    std::string path;
    bool good = false;  // false for good once a transfer moved no bytes or a size query failed
    i64 position = 0;   // offset of the next sequential read or write
    Page_Cache cache;   // used only when CACHED is set
    // The system's error number (errno) of the first write, write-back, truncation or flush of this
    // stream's file that failed, so that a caller can say why; 0 while none failed or when the driver
    // gave no reason.
    i32 error = 0;
};

enum class Seek_From : u8 { Start, Current };

// Opens `path` on `mount`. On the context's sys mount, paths outside "/proc" get READ and CACHED.
Result<Stream*> stream_open_file_on(Context* ctx, Mount* mount, std::string_view path, u8 flags);
// Writes the cache back and cuts the file (CACHED), closes the file and frees the stream; removes the
// file when TEMPORARY, or REMOVE_ON_FAILURE and not good. False when written data could not be stored.
bool stream_close(Stream* stream);
// Closes the file, removes it when `remove`, and frees the stream. A cache is dropped, not written back.
bool stream_cleanup(Stream* stream, bool remove);

// The whole content from offset 0, in memory from `allocator` (free with core::mem_free).
Result<std::span<u8>> stream_read_all(Stream* stream, core::Allocator allocator);
// Rewinds to offset 0 and writes every byte.
bool stream_write_all(Stream* stream, std::span<const u8> bytes);
inline bool stream_write(Stream* stream, std::span<const u8> bytes) { return stream_write_all(stream, bytes); }
// Exactly n bytes at the stream's position; the position advances on success.
bool stream_read_full(Stream* stream, void* destination, u64 n);
bool stream_write_full(Stream* stream, const void* source, u64 n);
inline bool stream_read_exact(Stream* stream, std::span<u8> bytes) {
    return stream_read_full(stream, bytes.data(), bytes.size());
}
inline bool stream_write_exact(Stream* stream, std::span<const u8> bytes) {
    return stream_write_full(stream, bytes.data(), bytes.size());
}
bool stream_seek(Stream* stream, i64 offset, Seek_From from);
// Copies n bytes from the source's position to the destination's position.
bool stream_copy(Stream* destination, Stream* source, u64 n);

// Operations at an offset; they do not look at `good` except where noted.
u64 stream_read_at(Stream* stream, void* destination, u64 size, u64 offset);
u64 stream_write_at(Stream* stream, const void* source, u64 size, u64 offset);
Result<u64> stream_size(Stream* stream);         // fails when not good
bool stream_truncate(Stream* stream, u64 size);  // fails when not good
// Fails when not good. A cached stream writes its dirty pages back and cuts the file to the stream's
// size: the bytes reach the kernel, not necessarily the storage (the driver's flush is not called, so
// that the log's flush after every line costs no disk synchronisation). An uncached stream calls the
// driver's flush, which on the host is fsync. Callers that need the storage (replace_entire_file) call
// the host driver's flush themselves after this.
bool stream_flush(Stream* stream);
void stream_reset(Stream* stream);

// A new, empty, private host file (mode 0600, created exclusively under $TMPDIR or "/tmp"), open for
// reading and writing, removed when its stream closes.
Result<Stream*> cache_create_temp_file(Context* ctx);

// The page procedures, for code that works on a cached stream's pages directly.
void cache_init(Page_Cache* cache, Stream* stream);
bool cache_fini(Page_Cache* cache);
Cache_Page* cache_get_page(Page_Cache* cache, u32 index);
u64 cache_read(Page_Cache* cache, void* destination, u64 n, u64 offset);
u64 cache_write(Page_Cache* cache, const void* source, u64 n, u64 offset);

// ---- Path tree -------------------------------------------------------------------------------------

struct Path_Node {
    std::string path;  // the full path inside the mount, as it was added
    Path_Node* hash_next = nullptr;
    Path_Node* first_child = nullptr;   // the most recently added child
    Path_Node* next_sibling = nullptr;  // the child added before this one under the same parent
    bool is_directory = false;
};

constexpr int PATH_TREE_BUCKETS = 64;

struct Path_Tree {
    Path_Node* root = nullptr;
    Path_Node* buckets[PATH_TREE_BUCKETS] = {};
};

Path_Tree path_tree_init();
Path_Node* path_tree_add(Path_Tree* tree, std::string_view path, bool is_directory);
Path_Node* path_tree_lookup(Path_Tree* tree, std::string_view path);
bool path_tree_remove(Path_Tree* tree, std::string_view path);
void path_tree_fini(Path_Tree* tree);
u64 path_tree_hash(std::string_view path);  // 64-bit FNV-1

// ---- Path helpers ----------------------------------------------------------------------------------

// A copy from `allocator` (zero-terminated) with every backslash replaced by "/".
std::string_view path_to_forward_slashes(std::string_view path, core::Allocator allocator);
// The path cleaned lexically, in the temporary allocator: runs of "/" become one, "." elements go,
// ".." removes the element before it (kept at the start of a relative path, dropped after a leading
// "/"), no trailing "/" except for "/" itself, and "." for an empty result.
std::string_view zip_normalize_path(std::string_view path);
std::string_view mem_fs_normalize_path(std::string_view path);

// ---- The memory mount's instance -------------------------------------------------------------------

struct Mem_FS_File {
    qts::Atomic<bool> open;  // changed only by exchange
    std::string path;
    u8* data = nullptr;
    u64 capacity = 0;
    bool owned = true;
    u64 size = 0;
    bool has_slot = false;
    u64 slot = 0;
    Time mtime = 0;
    Time atime = 0;
};

struct Mem_FS {
    qts::Mutex lock;  // guards files, tree and slots
    std::unordered_map<std::string, Mem_FS_File*> files;
    Path_Tree tree;
    std::vector<u64> slots;  // bit N mod 64 of word N div 64 set when link number N is taken
};

// Places `bytes` into the memory mount as a new file "/tmp/N" (N the lowest free number) and returns
// that path. The caller holds `mem->lock`. Without `clone` the caller keeps the bytes alive until the
// file has been closed; the file is deleted when its one handle is closed.
Result<std::string> mem_fs_link_unlocked(Mem_FS* mem, std::span<const u8> bytes, bool clone);
bool mem_fs_file_resize(Mem_FS_File* file, u64 new_size);

// ---- Child processes -------------------------------------------------------------------------------

struct Process_Flag {
    static constexpr u8 COMBINE_OUTPUT = 1u << 0;       // the child's standard error goes into its output pipe
    static constexpr u8 INHERIT_ENVIRONMENT = 1u << 1;  // the child starts with the context's environment
    static constexpr u8 DETACHED = 1u << 2;             // no pipes and no handle; the child is never waited for
};

using Environment = std::unordered_map<std::string, std::string>;

// A started child. Every process record begins with the context it was spawned with; the procedures
// that work on it are that context's `process_provider`'s.
struct Process {
    Context* ctx = nullptr;
};

// A way of starting programs. `join` must be called exactly once for every process `spawn` returned;
// it waits for the child, releases the process and its streams, and returns the exit status (or the
// number of the signal that ended the child). Read the output you need before `join`.
struct Process_Provider {
    std::string_view name;
    Result<Process*> (*spawn)(Context* ctx, std::span<const std::string_view> command, const Environment& environment,
                              u8 flags) = nullptr;
    i64 (*join)(Process* process) = nullptr;
    bool (*terminate)(Process* process) = nullptr;
    Stream* (*stdin_)(Process* process) = nullptr;   // writes to the child's standard input
    Stream* (*stdout_)(Process* process) = nullptr;  // reads the child's standard output
    Stream* (*stderr_)(Process* process) = nullptr;  // reads its standard error; none with COMBINE_OUTPUT
    bool (*running)(Process* process) = nullptr;
};

extern const Process_Provider posix_process_provider;  // posix_spawnp with pipes; `init` installs it
extern const Process_Provider null_process_provider;   // starts nothing
// The pipes of one posix child as the files "0" (its input), "1" (its output) and "2" (its errors).
extern const Mount_Operations process_operations;

// Logs "Spawning: [...]" and starts `command` (program first, found along the program's own search
// path; then its arguments) through the context's process provider.
Result<Process*> process_spawn(Context* ctx, std::span<const std::string_view> command, u8 flags,
                               const Environment& environment = {});

// ---- File dialogs ----------------------------------------------------------------------------------

// One file type of a dialog: its display name and extensions without the dot ("relvyn").
struct File_Filter {
    std::string_view name;
    std::span<const std::string_view> spec;
};

// A file-dialog provider. `dir` is a host folder (empty: the provider's default), `file` a file name
// to start with (empty: none); a result is a host path, valid at least until the end of the frame,
// and false when nothing was chosen.
struct Dialog_Provider {
    std::string_view name;
    Result<void*> (*init)(Context* ctx) = nullptr;  // false: cannot work here
    void (*fini)(void* user) = nullptr;
    Result<std::string_view> (*open_file)(void* user, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) = nullptr;
    Result<std::string_view> (*save_file)(void* user, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) = nullptr;
    Result<std::string_view> (*open_folder)(void* user, std::string_view title, std::string_view dir) = nullptr;
};

// A registered provider with the value its `init` returned.
struct Dialog_Entry : Dialog_Provider {
    void* user = nullptr;
};

extern const Dialog_Provider null_dialog_provider;  // shows nothing; always registered last
extern const Dialog_Provider kdialog_dialog_provider;
extern const Dialog_Provider zenity_dialog_provider;
extern const Dialog_Provider yad_dialog_provider;
extern const Dialog_Provider gtk3_dialog_provider;

// Registration runs while start-up is single-threaded. A provider whose name is registered already is
// skipped without calling its `init`; one whose `init` fails is not registered.
void register_dialog_unlocked(Context* ctx, const Dialog_Provider& provider);
// "zenity", "gtk3", "yad", "kdialog", in this order.
void register_default_dialog_providers(Context* ctx);
// The start-up step: an order chosen from the desktop session, then "null".
void register_dialog_providers(Context* ctx);
// Calls every registered provider's `fini` in registration order, empties the list and forgets the
// `dialog_unavailable` listener and the `before_dialog` and `dialog_cancel_wanted` hooks.
void fini_dialog_providers(Context* ctx);

struct Dialog_Provider_Names {
    std::vector<std::string_view> names;  // registration order, without "null"
    i64 current = 0;                      // the context's `dialog_provider`
};
Dialog_Provider_Names dialog_providers(Context* ctx);
// Makes the provider of that name the active one; an unknown name changes nothing.
void select_dialog_provider(Context* ctx, std::string_view name);
// The name of the active provider, "null" included; empty while none is registered.
std::string_view active_dialog_provider(Context* ctx);

// Synchronous requests on the active provider. `dir` is a file-system path (mount scheme or host),
// `file` a bare name; the result is a host path with forward slashes in the temporary allocator.
// The context's `mount_mutex` and the sys mount's lock are held while the dialog is open. When the
// active provider cannot show a dialog (it is "null", or none is registered) the request comes back
// empty and, after releasing the locks, calls the context's `dialog_unavailable` with its title.
// Otherwise `before_dialog` is called first (false: the request comes back empty without a dialog), and
// `dialog_cancel_wanted` can close the open dialog.
Result<std::string_view> dialog_open_file(Context* ctx, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters);
Result<std::string_view> dialog_save_file(Context* ctx, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters);

// The host folder a dialog starts in for a file-system path: a folder mount's root joined with the rest,
// a host path unchanged, "." for any other mount. `mount` is always the sys mount.
struct Dialog_Host_Path {
    Mount* mount = nullptr;
    std::string_view host;  // in the temporary allocator
    bool ok = false;
};
Dialog_Host_Path dialog_host_path(Context* ctx, std::string_view path);

// ---- The file-system context -----------------------------------------------------------------------

struct Context {
    qts::Context* qts_ctx = nullptr;
    std::unordered_map<std::string, std::string> environment;
    std::string platform_paths[PLATFORM_PATH_COUNT];
    qts::Recursive_Mutex mount_mutex;  // guards mounts and mount_aliases
    std::vector<Mount*> mounts;  // in mounting order
    std::unordered_map<std::string, std::string> mount_aliases;  // alias -> label
    Mount* mem_mount = nullptr;
    Mount* dev_mount = nullptr;
    Mount* net_mount = nullptr;
    Mount* sys_mount = nullptr;
    Mount* exe_mount = nullptr;
    Mount* cwd_mount = nullptr;
    Mount* home_mount = nullptr;
    std::vector<Dialog_Entry> dialog_providers;  // in registration order
    i64 dialog_provider = 0;
    // Told of every request that no provider could show, with the request's title, so that the caller's
    // user learns why nothing opened; none: such a request just comes back empty.
    void (*dialog_unavailable)(std::string_view title) = nullptr;
    // Called on the requesting thread, outside the locks, just before a provider that shows dialogs is
    // asked: the caller's chance to put away what an end of the program during the dialog would lose.
    // False holds the request back: no provider is asked and the request comes back empty, as cancelled.
    bool (*before_dialog)() = nullptr;
    // Asked about every 100 ms while a dialog is open, from the requesting thread (the "gtk3" chooser's
    // own main loop) or from a thread that watches a dialog tool: true closes the dialog as its Cancel
    // would (the tool is ended). Must be safe to call from any thread.
    bool (*dialog_cancel_wanted)() = nullptr;
    const Process_Provider* process_provider = nullptr;
};

// The program's one file-system context.
Context& global_context();

// Start-up: the mounts "sys", "dev" and "mem", the environment, the folders EXE, CWD and HOME, the
// folder mounts "exe", "cwd" and "home", and the network mount "net" (aliases "http" and "https"; it
// needs `qts_ctx`). A failure goes through the fatal-error path.
bool init(Context* ctx, qts::Context* qts_ctx);
// Unmounts every mount in reverse order; a mount with files still open stays mounted.
void fini(Context* ctx);

Result<Mount*> mount_unlocked(Context* ctx, std::string_view label, u8 mount_flags,
                             const Mount_Operations* operations, const Mount_Request& request);
Result<Mount*> mount(Context* ctx, std::string_view label, u8 mount_flags, const Mount_Operations* operations,
                    const Mount_Request& request);
bool unmount_unlocked(Context* ctx, Mount* mount);
void register_mount_alias(Context* ctx, std::string_view alias, std::string_view label);

struct Resolved_Path {
    Mount* mount = nullptr;
    std::string_view rest;  // in the temporary allocator
    bool ok = false;
};
Resolved_Path resolve_path_unlocked(Context* ctx, std::string_view path);
Resolved_Path resolve_path(Context* ctx, std::string_view path);

std::vector<Mount_Info> mounts(Context* ctx);

// ---- File operations on the global context ---------------------------------------------------------

Result<std::vector<Ent>> list_directory(std::string_view path);
void make_directory(std::string_view path);
Result<Ent_Kind> query_path(Mount* mount, std::string_view path);
Result<std::string> absolute_path(Mount* mount, std::string_view path);
Result<std::span<u8>> read_entire_file(std::string_view path, core::Allocator allocator);
// True only when every byte reached the file.
bool write_entire_file(std::string_view path, std::span<const u8> bytes);
// The driver's close under the mount's lock, then the open-file counter, then an automatic unmount.
bool close_file(Mount* mount, File* file);
std::string path_basename(std::string_view path);
Result<std::string> path_absname(std::string_view path);
// The host file system's path of `path` when its mount shows host files ("sys" and folder mounts), for
// what only the host can do (file locks); not ok on other mounts and for paths that do not resolve.
Result<std::string> host_path(std::string_view path);
// How a message names a file to the user: its host path where its mount shows host files, else the path
// as given (a file no other program can see has no other name).
std::string path_on_disk(std::string_view path);
void ents_free(std::vector<Ent>& ents);

// Creates every missing folder along `rest` on `mount`.
void make_directory_on(Mount* mount, std::string_view rest);

// ---- Files read unasked ----------------------------------------------------------------------------
// The settings file, the home screen's project files, the template project, the recovery files: files
// the program reads without anybody naming them at that moment, so their names may stand for anything
// at all: a FIFO (whose open for reading waits for a writer), a socket, a device, a link to one of
// these, a file of many gigabytes. These procedures never wait on what a file is: a host file is looked
// at first (`stat`, following links), opened only when it is a regular file, without waiting and never
// as a controlling terminal (`O_NONBLOCK | O_NOCTTY`), and what was opened is looked at again (`fstat`),
// since the name may stand for another file by then. Whoever reads such a file bounds how much.

// Why such a file was not read.
enum class Refusal : u8 {
    None = 0,
    Missing,      // nothing of that name, or a path that names no mount
    Not_Regular,  // a folder, a FIFO, a socket or a device (behind a link too), or a file of a mount that
                  // holds no plain files ("dev", "net", a process's pipes)
    Too_Large,    // more bytes than the reader takes
    Failed,       // there, but it could not be opened or read (permissions, an I/O error)
};

// The reason given for `Refusal::Not_Regular`.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";
// A size as the reasons word it: "4 MiB", "1 GiB", "512 KiB" (the largest unit that divides it), else bytes.
std::string byte_size_text(u64 bytes);
// The reason given for `Refusal::Too_Large`: "larger than 4 MiB".
std::string too_large_reason(u64 max_size);

// A host file opened for reading as above.
struct Regular_Host_File {
    int fd = -1;  // read-only and close-on-exec; -1 when refused. The caller closes it.
    u64 size = 0;
    Time mtime = 0;
    Refusal refusal = Refusal::None;
    std::string reason;  // why it was refused ("not a regular file", the system's text); empty when opened
};
Regular_Host_File open_regular_host_file(std::string_view host_path);

// A file of any mount opened for reading as above: on "sys" and the folder mounts through
// `open_regular_host_file`; the memory and ZIP mounts hold plain files only; every other mount is refused
// as `Not_Regular`.
struct Regular_File {
    Stream* stream = nullptr;  // none when refused; the caller closes it
    u64 size = 0;              // the file's size when it was opened
    Refusal refusal = Refusal::None;
    std::string reason;
};
Regular_File open_regular_file(Context* ctx, std::string_view path);

// The whole of such a file when it holds at most `max_size` bytes, in memory from `allocator` (free
// with core::mem_free); a larger one is refused before anything is read.
struct Regular_Read {
    std::span<u8> bytes;
    Refusal refusal = Refusal::None;
    std::string reason;
    bool ok = false;
};
Regular_Read read_regular_file(Context* ctx, std::string_view path, u64 max_size, core::Allocator allocator);

// ---- Shared libraries ------------------------------------------------------------------------------

// Loads a shared library with symbols bound at once; tries "<name>.0" when `name` does not load.
Result<void*> load_library_with_version(std::string_view name);

// ---- Fatal errors ----------------------------------------------------------------------------------

// The fatal-error path as the file system reaches it. The default procedure prints the message on
// standard error and ends the process; the application installs its own, and tests install one that
// records the call and returns (the caller then gives up with a failure result).
using Fatal_Error_Proc = void (*)(std::string_view prefix, std::string_view message,
                                  const std::source_location& location);
Fatal_Error_Proc set_fatal_error_proc(Fatal_Error_Proc proc);
void fatal_error(std::string_view prefix, std::string_view message,
                 const std::source_location& location = std::source_location::current());

}  // namespace qio
