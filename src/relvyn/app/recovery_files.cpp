// The recovery files' slots and their locks.
#include "relvyn/app/recovery_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "qio/qio.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

constexpr std::string_view file_stem = "recovery";
constexpr std::string_view file_extension = ".relvyn-recover";

std::string lock_path(const std::string& folder, u32 slot) {
    return recovery_file_path(folder, slot) + std::string(RECOVERY_LOCK_SUFFIX);
}

// Whether the slot's recovery file is there, and when it was last written (nanoseconds since 1970).
std::optional<i64> recovery_file_time(const std::string& folder, u32 slot) {
    struct stat st {};
    if (::stat(recovery_file_path(folder, slot).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return i64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string recovery_file_name(u32 slot) {
    if (slot == 0) return fmt::format("{}{}", file_stem, file_extension);
    return fmt::format("{}-{}{}", file_stem, u64(slot) + 1, file_extension);
}

std::optional<u32> recovery_slot_of(std::string_view name) {
    if (!name.starts_with(file_stem) || !name.ends_with(file_extension)) return std::nullopt;
    std::string_view middle = name.substr(file_stem.size(), name.size() - file_stem.size() - file_extension.size());
    if (middle.empty()) return 0;
    if (!middle.starts_with('-')) return std::nullopt;
    middle.remove_prefix(1);
    // "recovery-2" is slot 1: slot 0 has no number, so "-1" and numbers with leading zeros name none.
    if (middle.empty() || middle.size() > 3 || middle.front() == '0') return std::nullopt;
    u32 number = 0;
    for (char c : middle) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + u32(c - '0');
    }
    if (number < 2 || number > RECOVERY_SLOT_COUNT) return std::nullopt;
    return number - 1;
}

std::string recovery_file_path(const std::string& folder, u32 slot) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + recovery_file_name(slot);
}

namespace {

// `lock_recovery_slot` with the system's reason alone (without the lock file's path) in `reason`.
Slot_Lock lock_slot(const std::string& path, u32 slot, Recovery_Slot& out, std::string* reason) {
    const auto unavailable = [&](std::string_view why) {
        if (reason) *reason = why;
        return Slot_Lock::Unavailable;
    };
    // A lock file has to be a regular file: a folder, a symbolic link, a FIFO, a device or a socket there
    // cannot be used whatever it is opened for, and opening some of them waits (a FIFO opened for reading
    // waits for a writer) or does something (a device), so such a file is not opened at all.
    const auto not_regular = [&](mode_t mode) {
        if (S_ISDIR(mode)) return unavailable(std::strerror(EISDIR));
        if (S_ISLNK(mode)) return unavailable(std::strerror(ELOOP));
        return unavailable("not a regular file");
    };
    // A few rounds at most: each new round means another copy removed the lock file in between.
    for (int round = 0; round < 16; ++round) {
        struct stat seen {};
        if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) return not_regular(seen.st_mode);
        // Non-blocking, for a file put there after the look: the open returns at once whatever the file
        // is, and the file is refused below.
        constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
        // A lock file the user may read but not write still takes a lock.
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            const int refused = errno;
            fd = ::open(path.c_str(), O_RDONLY | flags);
            // No lock file to read either: the reason is that none could be made.
            if (fd < 0 && errno == ENOENT) errno = refused;
        }
        // A symbolic link (O_NOFOLLOW) reads as "Too many levels of symbolic links".
        if (fd < 0) return unavailable(std::strerror(errno));
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return not_regular(opened.st_mode);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Slot_Lock::Busy : unavailable(std::strerror(error));
        }
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            out.slot = slot;
            out.lock_fd = fd;
            return Slot_Lock::Taken;
        }
        // The file this copy locked lost its name after it was opened: that lock guards nothing.
        ::close(fd);
    }
    return unavailable(std::strerror(ESTALE));
}

}  // namespace

Slot_Lock lock_recovery_slot(const std::string& folder, u32 slot, Recovery_Slot& out, std::string* reason) {
    const std::string path = lock_path(folder, slot);
    const Slot_Lock lock = lock_slot(path, slot, out, reason);
    if (reason && lock == Slot_Lock::Unavailable) *reason = fmt::format("{}: {}", path, *reason);
    return lock;
}

void unlock_recovery_slot(const std::string& folder, Recovery_Slot& slot, bool remove_lock_file) {
    if (!slot.held()) return;
    if (remove_lock_file) ::unlink(lock_path(folder, slot.slot).c_str());
    ::close(slot.lock_fd);
    slot.lock_fd = -1;
}

Recovery_Claim claim_recovery_slots(const std::string& folder) {
    Recovery_Claim claim;
    if (folder.empty()) return claim;

    // 1. The recovery files there, the most recently written first.
    struct Found {
        u32 slot;
        i64 time;
    };
    std::vector<Found> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::optional<u32> slot = recovery_slot_of(entry->d_name);
            if (!slot) continue;
            if (const std::optional<i64> time = recovery_file_time(folder, *slot)) found.push_back({*slot, *time});
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.time != b.time ? a.time > b.time : a.slot < b.slot; });

    // 2. Those whose lock is free were left by copies that have ended; a held lock is a running copy's.
    // A lock that cannot be made or taken at all guards nothing: no copy can be holding it, so the file is
    // work left behind all the same.
    for (const Found& f : found) {
        Recovery_Slot slot;
        std::string reason;
        const Slot_Lock lock = lock_recovery_slot(folder, f.slot, slot, &reason);
        if (lock == Slot_Lock::Taken) {
            claim.left.push_back(slot);
        } else if (lock == Slot_Lock::Unavailable) {
            core::log_warning("The lock of {} cannot be used ({}); the file is offered without it",
                              recovery_file_path(folder, f.slot), reason);
            claim.left.push_back(Recovery_Slot{f.slot, -1});
        }
    }

    // 3. The own slot (a copy that wrote its file and ended after the first look left work there, which is
    // offered with the rest).
    std::string reason;
    for (;;) {
        Recovery_Slot slot;
        const Slot_Lock lock = take_free_recovery_slot(folder, slot, &reason);
        if (lock != Slot_Lock::Taken) {
            claim.own_missing = lock == Slot_Lock::Busy
                                    ? fmt::format("every recovery file in {} is taken by another running copy", folder)
                                    : fmt::format("no lock can be made in {} ({})", folder, reason);
            break;
        }
        if (!recovery_file_time(folder, slot.slot)) {
            claim.own = slot;
            break;
        }
        claim.left.push_back(slot);
    }
    return claim;
}

Slot_Lock take_free_recovery_slot(const std::string& folder, Recovery_Slot& out, std::string* reason) {
    Slot_Lock result = Slot_Lock::Busy;
    for (u32 n = 0; n < RECOVERY_SLOT_COUNT; ++n) {
        if (recovery_file_time(folder, n)) continue;
        Recovery_Slot slot;
        std::string why;
        const Slot_Lock lock = lock_slot(lock_path(folder, n), n, slot, &why);
        if (lock == Slot_Lock::Unavailable && result != Slot_Lock::Unavailable) {
            // The first slot's reason: in a folder that allows no lock files it is every slot's.
            result = Slot_Lock::Unavailable;
            if (reason) *reason = why;
        }
        if (lock != Slot_Lock::Taken) continue;
        out = slot;
        return Slot_Lock::Taken;
    }
    return result;
}

Left_File_Facts left_file_facts(const std::string& folder, u32 slot) {
    Left_File_Facts facts;
    // Only a regular file, opened without waiting, as with the locks: whatever is there, the look never
    // waits; and only the record's bytes at the start are read, whatever the file's size.
    const qio::Regular_Host_File file = qio::open_regular_host_file(recovery_file_path(folder, slot));
    if (file.fd < 0) return facts;
    facts.written = file.mtime;
    std::vector<u8> start(RECOVERY_RECORD_READ);
    const ssize_t n = ::pread(file.fd, start.data(), start.size(), 0);
    if (n > 0) {
        if (std::optional<Recovery_Record> record = read_recovery_record({start.data(), usize(n)})) {
            facts.named = true;
            facts.project_name = std::move(record->project_name);
            facts.work = std::move(record->work);
        }
    }
    ::close(file.fd);
    return facts;
}

bool work_recorded_elsewhere(const std::string& folder, std::string_view work, std::span<const u32> passed_over) {
    if (work.empty()) return false;
    for (u32 n = 0; n < RECOVERY_SLOT_COUNT; ++n) {
        if (std::find(passed_over.begin(), passed_over.end(), n) != passed_over.end()) continue;
        if (recovery_file_time(folder, n) && left_file_facts(folder, n).work == work) return true;
    }
    return false;
}

}  // namespace relvyn
