// Memory running out, made to order: a test program that includes this
// header (once, in one file) replaces every form of operator new and delete
// with malloc and free, except that an allocation fails whenever the
// program's own AllocationFails(size) says so. Every form the sanitizers
// would otherwise pair differently is replaced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

// Defined by the test program that includes this header.
bool AllocationFails(size_t size);

namespace failing_new {
// Out of line, so that the compiler, seeing the pairs of new and delete
// inlined, does not take free for a mismatch.
[[gnu::noinline]] inline void Free(void* p) noexcept { std::free(p); }
}  // namespace failing_new

void* operator new(size_t size) {
  void* p = AllocationFails(size) ? nullptr : std::malloc(std::max<size_t>(size, 1));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocationFails(size) ? nullptr : std::malloc(std::max<size_t>(size, 1));
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* p) noexcept { failing_new::Free(p); }
void operator delete[](void* p) noexcept { failing_new::Free(p); }
void operator delete(void* p, size_t) noexcept { failing_new::Free(p); }
void operator delete[](void* p, size_t) noexcept { failing_new::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { failing_new::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { failing_new::Free(p); }
