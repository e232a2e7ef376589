/*
 * Builds the shared/exclusive lock on a glibc rwlock. The constructor prepares attributes that ask
 * for writer preference and creates the lock from them. The lock calls pass their pthread result
 * through check, which throws on a nonzero code; the unlock calls drop theirs, being noexcept.
 */
#include "writer_first_mutex.h"

#include <system_error>

namespace {

void check(int result, const char* what)
{
    // pthread calls return the error code instead of setting errno.
    if (result != 0)
        throw std::system_error(result, std::generic_category(), what);
}

// The attribute object only lives while the lock is made.
class WriterFirstAttributes {
public:
    WriterFirstAttributes()
    {
        check(pthread_rwlockattr_init(&attributes_), "pthread_rwlockattr_init");
        // Under the plain PTHREAD_RWLOCK_PREFER_WRITER_NP kind glibc still lets readers pass a
        // waiting writer.
        pthread_rwlockattr_setkind_np(&attributes_, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    }
    ~WriterFirstAttributes() { pthread_rwlockattr_destroy(&attributes_); }
    WriterFirstAttributes(const WriterFirstAttributes&) = delete;
    WriterFirstAttributes& operator=(const WriterFirstAttributes&) = delete;

    const pthread_rwlockattr_t* get() const { return &attributes_; }

private:
    pthread_rwlockattr_t attributes_{};
};

} // namespace

WriterFirstMutex::WriterFirstMutex()
{
    const WriterFirstAttributes attributes;
    check(pthread_rwlock_init(&rwlock_, attributes.get()), "pthread_rwlock_init");
}

WriterFirstMutex::~WriterFirstMutex()
{
    pthread_rwlock_destroy(&rwlock_);
}

void WriterFirstMutex::lock()
{
    check(pthread_rwlock_wrlock(&rwlock_), "pthread_rwlock_wrlock");
}

// Unlocking a lock this thread holds cannot fail.
void WriterFirstMutex::unlock() noexcept
{
    pthread_rwlock_unlock(&rwlock_);
}

void WriterFirstMutex::lock_shared()
{
    check(pthread_rwlock_rdlock(&rwlock_), "pthread_rwlock_rdlock");
}

void WriterFirstMutex::unlock_shared() noexcept
{
    pthread_rwlock_unlock(&rwlock_);
}
