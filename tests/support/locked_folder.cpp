/*
 * Makes a folder refuse new entries for the lifetime of an object, then makes it writable again.
 * Permission bits suffice for ordinary users; root ignores them, so the immutable attribute is
 * added. When that fails, the folder is reopened and stays unlocked.
 */
#include "support/locked_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace test_support {

namespace {

// Sets or clears the immutable attribute of a folder; false when the file system refuses.
bool set_immutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, preserving the folder's other attributes.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

Locked_Folder::Locked_Folder(std::string path) : path_(std::move(path)) {
    // The mode is changed first because an immutable folder rejects chmod; unlock clears the
    // attribute first for the same reason.
    if (::chmod(path_.c_str(), 0555) != 0) return;
    if (::geteuid() == 0) {
        immutable_ = set_immutable(path_, true);
        if (!immutable_) {
            ::chmod(path_.c_str(), 0755);
            return;
        }
    }
    locked_ = true;
}

Locked_Folder::~Locked_Folder() { unlock(); }

void Locked_Folder::unlock() {
    if (!locked_) return;
    if (immutable_) set_immutable(path_, false);
    ::chmod(path_.c_str(), 0755);
    locked_ = immutable_ = false;
}

}  // namespace test_support
