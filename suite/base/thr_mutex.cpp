/*
 * Wraps a non-recursive standard mutex in an opaque type; lock and unlock need a live one, and it
 * must be unlocked when destroyed.
 */
#include <mutex>

#include "suite/base/thr.h"

namespace suite {
struct THR_MUTEX {
    std::mutex mutex;
};
}  // namespace suite

suite::THR_MUTEX* thr_mutex_create() { return new suite::THR_MUTEX; }

void thr_mutex_lock(suite::THR_MUTEX* mutex) { mutex->mutex.lock(); }

void thr_mutex_unlock(suite::THR_MUTEX* mutex) { mutex->mutex.unlock(); }

void thr_mutex_destroy(suite::THR_MUTEX* mutex) { delete mutex; }
