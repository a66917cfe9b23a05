// Counts every heap allocation of the process (operator new included) while `counting` is set;
// shared by the allocation test and the integrator benchmark.
// Include in exactly one source file of a program: it replaces malloc, calloc, realloc and free.
#pragma once

#include <cstddef>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace alloc_counter {
inline bool counting = false;
inline long allocations = 0;
}  // namespace alloc_counter

extern "C" void* malloc(std::size_t n) {
  if (alloc_counter::counting) ++alloc_counter::allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t k, std::size_t n) {
  if (alloc_counter::counting) ++alloc_counter::allocations;
  return __libc_calloc(k, n);
}
extern "C" void* realloc(void* p, std::size_t n) {
  if (alloc_counter::counting) ++alloc_counter::allocations;
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
