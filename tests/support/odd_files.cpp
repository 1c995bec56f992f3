/*
 * Makes unusual files with plain system calls, and frees a reader stuck on a FIFO from a watcher
 * thread. The watcher sleeps on a condition variable until its limit passes or `stop` sets the
 * shared flag; past the limit it goes round the FIFOs until stopped.
 */
#include "support/odd_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace test_support {

const char* odd_kind_name(Odd_Kind kind) {
    switch (kind) {
    case Odd_Kind::Fifo: return "FIFO";
    case Odd_Kind::Link_To_Fifo: return "link to a FIFO";
    case Odd_Kind::Socket: return "socket";
    case Odd_Kind::Sparse_10_GiB: return "10 GiB sparse file";
    }
    return "?";
}

bool make_odd_file(Odd_Kind kind, const std::string& path, std::string* fifo) {
    if (fifo) fifo->clear();
    switch (kind) {
    case Odd_Kind::Fifo:
        if (::mkfifo(path.c_str(), 0644) != 0) return false;
        if (fifo) *fifo = path;
        return true;
    case Odd_Kind::Link_To_Fifo: {
        const std::string target = path + ".target";
        if (::mkfifo(target.c_str(), 0644) != 0 || ::symlink(target.c_str(), path.c_str()) != 0) return false;
        if (fifo) *fifo = target;
        return true;
    }
    case Odd_Kind::Socket: {
        sockaddr_un address{};
        // The path needs a terminating zero, which the zeroed address already holds: with Linux's
        // 108 bytes, 107 characters fit and 108 are refused.
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        // Binding is what creates the file, and it stays after the descriptor is closed.
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    case Odd_Kind::Sparse_10_GiB: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        // Sets the size to 10,737,418,240 bytes without writing data. The shift is done in off_t
        // because it would overflow a 32-bit int.
        const bool sized = ::ftruncate(fd, off_t(10) << 30) == 0;
        ::close(fd);
        return sized;
    }
    }
    return false;
}

// The thread starts in the body, once the mutex, flags and condition variable it uses exist.
Fifo_Release::Fifo_Release(std::vector<std::string> fifos, double seconds) : fifos_(std::move(fifos)) {
    thread_ = std::thread([this, seconds] { watch(seconds); });
}

Fifo_Release::~Fifo_Release() { stop(); }

bool Fifo_Release::stop() {
    {
        // Set under the mutex, so the watcher cannot check the flag, miss the notification and
        // then sleep on.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    // A second call, such as the destructor's after an explicit `stop`, finds nothing to join and
    // gives the same answer.
    if (thread_.joinable()) thread_.join();
    return released_.load();
}

void Fifo_Release::watch(double seconds) {
    std::unique_lock lock(mutex_);
    // True means stopped within the limit, so `released_` stays false.
    if (wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopped_; })) return;
    // The call still runs: every tenth of a second each FIFO is opened for writing and closed again. An
    // open without waiting succeeds only while a reader waits there, whose open then returns (and whose
    // reads then end at once).
    released_ = true;
    while (!stopped_) {
        for (const std::string& fifo : fifos_) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; });
    }
}

}  // namespace test_support
