// The recovery files' slots and their locks.
#include "relvyn/app/recovery_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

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

Slot_Lock lock_recovery_slot(const std::string& folder, u32 slot, Recovery_Slot& out) {
    const std::string path = lock_path(folder, slot);
    // A few rounds at most: each new round means another copy removed the lock file in between.
    for (int round = 0; round < 16; ++round) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // A lock file the user may read but not write still takes a lock.
        if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Slot_Lock::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Slot_Lock::Busy : Slot_Lock::Unavailable;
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
    return Slot_Lock::Unavailable;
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
    for (const Found& f : found) {
        Recovery_Slot slot;
        if (lock_recovery_slot(folder, f.slot, slot) == Slot_Lock::Taken) claim.left.push_back(slot);
    }

    // 3. The own slot: free, and without a file once its lock is held (a copy that wrote its file and
    // ended after the first look left work there, which is offered with the rest).
    for (u32 n = 0; n < RECOVERY_SLOT_COUNT && !claim.own.held(); ++n) {
        if (recovery_file_time(folder, n)) continue;
        Recovery_Slot slot;
        if (lock_recovery_slot(folder, n, slot) != Slot_Lock::Taken) continue;
        if (recovery_file_time(folder, n)) {
            claim.left.push_back(slot);
            continue;
        }
        claim.own = slot;
    }
    return claim;
}

}  // namespace relvyn
