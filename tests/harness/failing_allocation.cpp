// Linked into a program built for the tests: replaces the global operator new so that, with
// FAIL_ALLOCATION=k in the environment, the k-th allocation of the run finds no memory, as when
// the heap is exhausted (the new handler is called, or std::bad_alloc thrown when there is none).
// Every other allocation is an ordinary one. Deletes are replaced to match, so that a sanitizer
// sees every block freed by the allocator that gave it.
#include <cstdlib>
#include <new>

namespace {

long g_calls = 0;

// The allocation to fail, read at the first one; 0 fails none. getenv allocates nothing.
long fail_at() {
  static const long k = [] {
    const char* s = std::getenv("FAIL_ALLOCATION");
    return s == nullptr ? 0L : std::strtol(s, nullptr, 10);
  }();
  return k;
}

void* allocate(std::size_t n) {
  if (n == 0) n = 1;
  bool fail = ++g_calls == fail_at();
  for (;;) {
    void* p = fail ? nullptr : std::malloc(n);
    if (p != nullptr) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    fail = false;
  }
}

void* allocate_nothrow(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
