/*
 * Replaces the C allocation functions with versions that forward to glibc and keep count.
 * Successful allocations go through counted, which raises the calling thread's tally and the
 * process-wide live and peak bytes; free and realloc take the old block's bytes off live. The
 * mvbench functions read these figures.
 */
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Plain thread_local integers: reading them allocates nothing.
thread_local uint64_t allocations = 0;
// Process-wide, because a block may be freed by another thread than the one that allocated it.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(void* pointer)
{
    if (pointer == nullptr)
        return nullptr;
    ++allocations;
    // The usable size can exceed the request, but forget can read it back from the pointer alone.
    const std::size_t size = malloc_usable_size(pointer);
    const std::size_t now = live.fetch_add(size) + size;
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once now is stored or another thread's peak
    // is at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return pointer;
}

void forget(void* pointer)
{
    if (pointer != nullptr)
        live.fetch_sub(malloc_usable_size(pointer));
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size)
{
    // Read first: a successful realloc may release the old block.
    const std::size_t before = pointer == nullptr ? 0 : malloc_usable_size(pointer);
    void* moved = __libc_realloc(pointer, size);
    // A failed realloc leaves the old block as it was.
    if (moved == nullptr && size != 0)
        return nullptr;
    // Taken off before the new size is added, so growing from 24 to 40 usable bytes raises live by
    // 16.
    live.fetch_sub(before);
    return counted(moved);
}

void free(void* pointer)
{
    // The size must be read while the block still exists.
    forget(pointer);
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* valloc(std::size_t size)
{
    return counted(__libc_valloc(size));
}

void* pvalloc(std::size_t size)
{
    return counted(__libc_pvalloc(size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    // With 8-byte pointers, 24 passes the first test, but 24 & 23 is 16, so it is refused.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = counted(__libc_memalign(alignment, size));
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

} // extern "C"

namespace mvbench {

uint64_t threadAllocations()
{
    return allocations;
}

std::size_t liveBytes()
{
    return live.load();
}

std::size_t peakBytes()
{
    return peak.load();
}

void resetPeak()
{
    peak.store(live.load());
}

} // namespace mvbench
