/*
 * Creates promises in the context's pool, reclaims the consumed ones together with their transfer,
 * and keeps groups of promises that are waited for as a whole. A poll moves a finished promise to
 * CONSUMED, and the sweep frees slots in that state alone, so a handle must be dropped once its
 * result was seen.
 */
#include "qri/promise.h"

#include <new>

#include "qri/context.h"

namespace qri {

Promise promise_create_unlocked(Context* ctx) {
    void* slot = pool_allocate(&ctx->promise_pool);
    if (!slot) return nullptr;
    auto* promise = new (slot) Promise_Data{};
    promise->store(PENDING);
    return promise;
}

void sweep_promises(Context* ctx) {
    pool_iterate(&ctx->promise_pool, [ctx](void* slot) {
        auto* promise = static_cast<Promise>(slot);
        if (promise->load() != CONSUMED) return;
        Transfer* owner = nullptr;
        pool_iterate(&ctx->transfer_pool, [&](void* t) {
            auto* transfer = static_cast<Transfer*>(t);
            if (!owner && transfer->promise == promise) owner = transfer;
        });
        if (owner) {
            // A transfer released earlier has given its bytes back already; its size is then 0.
            if (owner->size.exchange(0) != 0 && owner->node) {
                // The staging bytes go back before the node and offset are cleared below, as both
                // are needed to find the allocation.
                Arena_Position at = arena_find(&owner->node->arena, owner->offset);
                if (at.found) arena_free(&owner->node->arena, at.index);
            }
            owner->promise = nullptr;
            owner->ctx = nullptr;
            owner->node = nullptr;
            owner->offset = 0;
            pool_free(&ctx->transfer_pool, owner);
        }
        pool_free(&ctx->promise_pool, promise);
    });
}

void promise_group_init(Promise_Group* group) {
    group->promises.clear();
    try {
        // Only saves later growth; when it fails, the group still works and promise_group_add
        // grows the array itself.
        group->promises.reserve(16);
    } catch (const std::bad_alloc&) {
    }
}

void promise_group_add(Promise_Group* group, Promise promise) {
    if (!promise) return;
    group->mutex.lock();
    try {
        group->promises.push_back(promise);
    } catch (const std::bad_alloc&) {
        // Not added: the group does not wait for this promise.
    }
    group->mutex.unlock();
}

bool promise_group_all_ready(Promise_Group* group) {
    group->mutex.lock();
    auto& promises = group->promises;
    usize i = 0;
    while (i < promises.size()) {
        if (promise_poll(promises[i]) == Promise_Result::PENDING) {
            ++i;
        } else {
            // The poll has just consumed this promise, so it must leave the group now. Erasing
            // moves the next one into slot i, hence no increment.
            promises.erase(promises.begin() + (isize)i);
        }
    }
    bool done = promises.empty();
    group->mutex.unlock();
    return done;
}

// Swapping with an empty vector gives the storage back, which clear() would not do.
void promise_group_fini(Promise_Group* group) { std::vector<Promise>().swap(group->promises); }

}  // namespace qri
