#pragma once
// The record of a child started by the "posix" process provider, as the "process" mount driver sees it.
#include "qio/qio.h"

namespace qio {

struct Posix_Process : Process {
    i32 pid = 0;                // 0 until the child exists
    i32 fds[3] = {-1, -1, -1};  // write end of its input, read ends of its output and error pipes
    Stream* stdin_ = nullptr;   // file "0" of the "pid:%d" mount, opened WRITE
    Stream* stdout_ = nullptr;  // file "1", opened READ
    Stream* stderr_ = nullptr;  // file "2", opened READ; none with COMBINE_OUTPUT
};

}  // namespace qio
