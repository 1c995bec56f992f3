#pragma once
// Files that are not what a reader expects, made at a path: a FIFO, a symbolic link to a FIFO, a Unix
// socket, a sparse file of 10 GiB. And a time limit on a call that might wait on a FIFO: should the call
// still run when the limit has passed, the FIFOs are opened for writing, which lets an open for reading
// that waits there return, so a test that finds the fault fails instead of hanging.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

enum class Odd_Kind { Fifo, Link_To_Fifo, Socket, Sparse_10_GiB };
const char* odd_kind_name(Odd_Kind kind);
inline constexpr Odd_Kind ODD_KINDS[] = {Odd_Kind::Fifo, Odd_Kind::Link_To_Fifo, Odd_Kind::Socket,
                                         Odd_Kind::Sparse_10_GiB};

// Makes the file of that kind at `path` (a link points at `path` + ".target", a FIFO made there). The
// FIFO a call might wait on, or empty, goes to `fifo`. False, with errno, when it could not be made.
bool make_odd_file(Odd_Kind kind, const std::string& path, std::string* fifo = nullptr);

class Fifo_Release {
public:
    Fifo_Release(std::vector<std::string> fifos, double seconds);
    ~Fifo_Release();
    Fifo_Release(const Fifo_Release&) = delete;
    Fifo_Release& operator=(const Fifo_Release&) = delete;

    // Ends the watch; true when the limit passed before it ended (the call waited).
    bool stop();

private:
    void watch(double seconds);

    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace test_support
