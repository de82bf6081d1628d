// malloc_count.so: counts a program's heap allocations and prints the count at exit.
//
// LD_PRELOAD=malloc_count.so PROGRAM ... replaces malloc, calloc, realloc and the aligned
// allocators by counting wrappers around glibc's own (__libc_malloc and friends), so operator
// new is counted too. At exit one line goes to standard error:
//   malloc_count: N allocations, B bytes
// A run whose count does not grow with the size of its input allocates nothing per record.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

unsigned long long allocations = 0;
unsigned long long bytes = 0;

void note(std::size_t size) {
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&bytes, size, __ATOMIC_RELAXED);
}

__attribute__((destructor)) void report() {
    char line[96];
    int n = std::snprintf(line, sizeof line, "malloc_count: %llu allocations, %llu bytes\n",
                          allocations, bytes);
    if (n > 0) (void)!::write(2, line, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    note(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    note(size);
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    note(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
