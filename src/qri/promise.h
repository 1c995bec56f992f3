#pragma once
// Promises: one atomic state byte in the context's promise pool, completed by the backend on the
// main thread and polled without locking from any thread. Polling a completed promise consumes it;
// frame execution then reclaims it.
#include <vector>

#include "core/types.h"
#include "qts/sync.h"

namespace qri {

struct Context;

enum Promise_State : u8 { PENDING = 0, READY = 1, FAILED = 2, CONSUMED = 3 };

using Promise_Data = qts::Atomic<u8>;
static_assert(sizeof(Promise_Data) == 1);

// A promise is the address of its state byte.
using Promise = Promise_Data*;

enum class Promise_Result : u8 { PENDING, READY, FAILED };

// READY -> CONSUMED gives READY, FAILED -> CONSUMED gives FAILED, anything else PENDING. Once a poll
// returned READY or FAILED the caller must not use the handle again.
inline Promise_Result promise_poll(Promise promise) {
    u8 expected = READY;
    if (promise->compare_exchange(expected, CONSUMED)) return Promise_Result::READY;
    expected = FAILED;
    if (promise->compare_exchange(expected, CONSUMED)) return Promise_Result::FAILED;
    return Promise_Result::PENDING;
}

// Takes a slot of the promise pool and stores PENDING; nil when the pool is full. The operation that
// records the work calls it with the context mutex held.
Promise promise_create_unlocked(Context* ctx);

// Frees every CONSUMED promise and the first transfer that points to it (giving back its staging
// bytes when it still holds them). The caller holds the context mutex.
void sweep_promises(Context* ctx);

// A set of promises a caller waits for as a whole; it may be filled on one thread and polled on another.
struct Promise_Group {
    std::vector<Promise> promises;  // insertion order
    qts::Mutex mutex;
};

void promise_group_init(Promise_Group* group);
// Appends the promise; nil is ignored. If the array cannot grow the promise is not added.
void promise_group_add(Promise_Group* group, Promise promise);
// Polls every promise, drops the ready and failed ones and returns true once none is left.
bool promise_group_all_ready(Promise_Group* group);
// Frees the array; promises still in it are not consumed.
void promise_group_fini(Promise_Group* group);

}  // namespace qri
