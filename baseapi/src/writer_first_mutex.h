// WriterFirstMutex: a shared/exclusive lock whose waiting exclusive locker
// keeps every later shared locker out until it has had its turn, however many
// threads keep taking the lock shared.
//
// boost::shared_mutex means to do so, but clears its "exclusive waiting" mark
// whenever the shared count drops to zero and never sets it again for the
// writer it wakes: a shared locker that gets in first lets all later ones
// pass, and with a few threads calling back to back the exclusive locker waits
// for as long as they go on.  glibc's writer-preferring rwlock keeps the mark.
// Its lock calls are no cancellation points either, so a thread cancelled
// while it waits for the lock is not unwound through the lock's code.
//
// Meets the standard's SharedMutex requirements for std::shared_lock and
// std::unique_lock.  Not recursive: a thread must not take it twice.
#pragma once

#include <pthread.h>

class WriterFirstMutex {
public:
    WriterFirstMutex();
    ~WriterFirstMutex();
    WriterFirstMutex(const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;

    // The lock calls raise std::system_error when the lock reports a failure.
    void lock();
    void unlock() noexcept;
    void lock_shared();
    void unlock_shared() noexcept;

private:
    pthread_rwlock_t rwlock_;
};
