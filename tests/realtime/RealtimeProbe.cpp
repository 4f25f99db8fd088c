/*
 * Counts the heap and lock calls made by a thread while it is inside a RealtimeSection. It does
 * this by hooking or replacing the allocator and by replacing the pthread lock entry points for
 * the whole test program. A thread-local flag that RealtimeSection sets and clears gates every
 * hook, so calls on other threads cost only that test. The counts go into two relaxed atomics,
 * which realtimeViolations reads.
 */
#include "RealtimeProbe.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Set only by RealtimeSection. The destructor clears it whatever its state, so an inner section
// ending early unmarks the outer one.
thread_local bool insideRealtime = false;
// Relaxed is enough because only the totals matter, and the tests read them after joining the
// audio thread.
std::atomic<std::size_t> heapCalls { 0 };
std::atomic<std::size_t> lockCalls { 0 };

void noteHeap()
{
    if (insideRealtime)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

void noteLock()
{
    if (insideRealtime)
        lockCalls.fetch_add(1, std::memory_order_relaxed);
}

// The next definition of a symbol after this program's own (the sanitizer's or the C
// library's), looked up once.
template <typename Function>
Function realFunction(Function& cached, const char* name)
{
    // Each wrapper keeps its own static pointer, so dlsym runs only on the first call. A missing
    // symbol aborts, because it cannot be called.
    if (cached == nullptr)
        cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (cached == nullptr)
        std::abort();
    return cached;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc; it tells us about every allocation and free through hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                        void (*freeHook)(const volatile void*));
namespace
{
void onMalloc(const volatile void*, std::size_t) { noteHeap(); }
void onFree(const volatile void* p)
{
    // free(nullptr) does nothing and is not counted.
    if (p != nullptr)
        noteHeap();
}
// Runs during static initialisation; the bool is kept only so that the call is made.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
} // namespace
#else
// Without the sanitizer, malloc and friends are replaced here and forward to the C library.
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Forwards straight to glibc's __libc_ functions, so the allocator needs no symbol lookup of its
// own.
void* malloc(std::size_t size)
{
    noteHeap();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    noteHeap();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    noteHeap();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    if (p != nullptr)
        noteHeap();
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    noteHeap();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteHeap();
    // aligned_alloc and posix_memalign are also served by __libc_memalign.
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    noteHeap();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

extern "C"
{
// Only acquiring or trying counts; unlocking is not wrapped.
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static int (*real)(pthread_mutex_t*) = nullptr;
    noteLock();
    return realFunction(real, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    static int (*real)(pthread_mutex_t*) = nullptr;
    noteLock();
    return realFunction(real, "pthread_mutex_trylock")(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    static int (*real)(pthread_rwlock_t*) = nullptr;
    noteLock();
    return realFunction(real, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    static int (*real)(pthread_rwlock_t*) = nullptr;
    noteLock();
    return realFunction(real, "pthread_rwlock_wrlock")(lock);
}
}

namespace wendloft::test
{
RealtimeSection::RealtimeSection() { insideRealtime = true; }
RealtimeSection::~RealtimeSection() { insideRealtime = false; }

RealtimeViolations realtimeViolations()
{
    // Two separate loads, so the pair is not one snapshot if another thread is still counting.
    return { heapCalls.load(), lockCalls.load() };
}
} // namespace wendloft::test
