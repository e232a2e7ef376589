// SharedMutex: the reader/writer lock of the call frame and of the keyed
// tables, with writer preference: once a writer waits, new readers wait
// behind it, however many threads keep taking the lock shared.  It is glibc's
// rwlock in its writer-preferring kind, whose uncontended lock and unlock are
// one atomic operation each, and whose lock calls are no cancellation points
// (a thread cancelled while it waits is not unwound through the lock's code).
// boost's shared_mutex did not serve: it takes and releases an inner mutex
// and signals condition variables on every lock and unlock, which made
// threads on different boards queue behind each other; and it clears its
// "exclusive waiting" mark whenever the shared count drops to zero, so with
// a few threads calling back to back an exclusive call waited as long as
// they went on.  Meets the Lockable and SharedLockable concepts
// (boost::unique_lock, boost::shared_lock).  Readers must not take it twice.
// Header-only, as object_manager.h, which the unit tests compile on its own.
#pragma once

#include <pthread.h>

#include <system_error>

namespace mv {

class SharedMutex {
public:
    SharedMutex()
    {
        pthread_rwlockattr_t attributes;
        check(pthread_rwlockattr_init(&attributes), "pthread_rwlockattr_init");
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        const int result = pthread_rwlock_init(&rwlock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
        check(result, "pthread_rwlock_init");
    }
    ~SharedMutex() { pthread_rwlock_destroy(&rwlock); }
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    // Raise std::system_error when the lock cannot be taken.
    void lock() { check(pthread_rwlock_wrlock(&rwlock), "pthread_rwlock_wrlock"); }
    void unlock() { pthread_rwlock_unlock(&rwlock); }
    void lock_shared() { check(pthread_rwlock_rdlock(&rwlock), "pthread_rwlock_rdlock"); }
    void unlock_shared() { pthread_rwlock_unlock(&rwlock); }

private:
    static void check(int result, const char* what)
    {
        if (result != 0)
            throw std::system_error(result, std::generic_category(), what);
    }

    pthread_rwlock_t rwlock;
};

} // namespace mv
