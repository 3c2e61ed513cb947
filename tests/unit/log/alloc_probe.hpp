// Replaces the global operator new of the test executable that includes this
// header (include it from exactly one file per executable) so that a test can
// count the allocations of the calling thread or make the next one fail.
#pragma once

#include <cstdlib>
#include <new>

namespace tessaframe::testing {

inline thread_local long g_allocations = 0;
inline thread_local bool g_fail_allocations = false;

// Counts the calling thread's allocations while alive.
class AllocationCounter {
 public:
  AllocationCounter() : start_(g_allocations) {}
  long count() const { return g_allocations - start_; }

 private:
  long start_;
};

// Every allocation of the calling thread throws std::bad_alloc while alive.
class FailAllocations {
 public:
  FailAllocations() { g_fail_allocations = true; }
  ~FailAllocations() { g_fail_allocations = false; }
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;
};

}  // namespace tessaframe::testing

void* operator new(std::size_t size) {
  if (tessaframe::testing::g_fail_allocations) throw std::bad_alloc();
  ++tessaframe::testing::g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
