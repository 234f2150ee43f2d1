/*
 * Replaces the global operator new and delete, and on request pugixml's allocator, to keep two
 * process-wide atomics: the heap bytes in use and their highest value. Blocks enter through
 * Counted and leave through Release. Both ask malloc for the block's usable size, so the sums
 * balance without a header on the block, and the figures include malloc's rounding up.
 */
#include "support/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <pugixml.hpp>

namespace {

std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void* Counted(void* block) {
  if (block == nullptr) return nullptr;
  const std::size_t now = g_inUse.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  // A failed exchange reloads peak, so the loop ends as soon as another thread has stored a value
  // at least as high.
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  g_inUse.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would read as exhausted memory, so an empty request takes one
  // byte.
  void* block = Counted(std::malloc(size == 0 ? 1 : size));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* PugiAllocate(size_t size) { return Counted(std::malloc(size)); }

}  // namespace

namespace bench {

void AllocationCounter::Install() { pugi::set_memory_management_functions(PugiAllocate, Release); }
std::size_t AllocationCounter::InUse() { return g_inUse.load(); }
void AllocationCounter::ResetPeak() { g_peak.store(g_inUse.load()); }
std::size_t AllocationCounter::Peak() { return g_peak.load(); }

}  // namespace bench

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
