/*
 * Outside sanitizer builds, this replaces every global operator new and delete so that each
 * allocation and release is counted, but only on a thread that is armed. ScopedAllocationCount
 * arms its thread, notes the counters on construction and reports the differences. Its destructor
 * restores the earlier armed state, so scopes can nest. The counters are thread-local, so other
 * threads' allocations never show up.
 */
#include "tests/support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        // Sanitizer runtimes replace operator new themselves, so the replacements below are
        // compiled only when no sanitizer is on.
        #define BEXIL_SANITIZED 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Compilers that lack __has_feature report sanitizers through these macros instead.
    #define BEXIL_SANITIZED 1
#endif

namespace
{

// Plain thread-locals of trivial types: reading them never allocates.
thread_local bool armed = false;
// These are never reset. Readers take differences from values noted earlier.
thread_local int64_t allocationCount = 0;
thread_local int64_t releaseCount = 0;

[[maybe_unused]] void* allocate (std::size_t size, std::size_t alignment)
{
    if (armed)
        ++allocationCount;
    // A zero-byte new must still return a distinct non-null pointer, while malloc (0) may return
    // null, which would throw.
    if (size == 0)
        size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 100 bytes at 64
    // rounds to (100 + 63) / 64 * 64 = 128. Plain new passes alignment 0 and takes the malloc
    // path.
    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);
    return p;
}

[[maybe_unused]] void release (void* p)
{
    // Deleting null does nothing and is not counted as a release.
    if (p == nullptr)
        return;
    if (armed)
        ++releaseCount;
    // Both malloc and aligned_alloc memory go back through free, so one release serves every
    // delete form.
    std::free (p);
}

[[maybe_unused]] void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    // The nothrow forms call allocate directly and return null on failure. The throwing forms come
    // here.
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

#if ! BEXIL_SANITIZED
void* operator new (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}

// <new> declares the sized forms only when sized deallocation is enabled (clang leaves it off by default);
// without it, declare them here so the replacements below still match a declaration.
    #if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
    #endif

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
#endif

namespace bexil::test
{

bool allocationCountingAvailable()
{
#if BEXIL_SANITIZED
    return false;
#else
    return true;
#endif
}

// This notes the counts at entry, so allocations() and releases() count only what happens during
// this scope.
ScopedAllocationCount::ScopedAllocationCount()
    : allocationsBefore (allocationCount), releasesBefore (releaseCount), wasArmed (armed)
{
    armed = true;
}

// This restores the earlier state rather than disarming, so an enclosing scope keeps counting.
ScopedAllocationCount::~ScopedAllocationCount() { armed = wasArmed; }

int64_t ScopedAllocationCount::allocations() const { return allocationCount - allocationsBefore; }
int64_t ScopedAllocationCount::releases() const { return releaseCount - releasesBefore; }

} // namespace bexil::test
