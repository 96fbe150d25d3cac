// Counting replacements of the global allocation functions. operator new and
// delete (plain and aligned; the array, nothrow and sized forms of the
// standard library forward to these) always; on glibc also malloc, calloc,
// realloc and the aligned allocators, forwarding to glibc's own entry points,
// except under AddressSanitizer, which must keep the malloc family to itself.
#include "allocation/counting_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
bool g_counting = false;
long g_count = 0;

void Count() {
  if (g_counting) ++g_count;
}
}  // namespace

namespace tarnex::testing {
void StartCounting() {
  g_count = 0;
  g_counting = true;
}
long StopCounting() {
  g_counting = false;
  return g_count;
}
}  // namespace tarnex::testing

#if TARNEX_COUNTS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  Count();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return 12;
  *result = pointer;
  return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}  // extern "C"
#endif

void* operator new(std::size_t size) {
  Count();
  if (void* pointer = std::malloc(size == 0 ? 1 : size)) return pointer;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  Count();
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* pointer = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return pointer;
  throw std::bad_alloc();
}

void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
