// The process-wide counter of record serials.
#include "core/record_serial.h"

#include <atomic>

namespace core {

namespace {

std::atomic<u64> last_record_serial{0};

}  // namespace

u64 next_record_serial() { return last_record_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace core
