// Counts the heap bytes in use, and their peak, across the process: every
// allocation of operator new (the plugin's, JsonCpp's, the standard
// library's) and of pugixml once Install has run. It replaces the global
// operator new and delete of the program that links it.
#pragma once

#include <cstddef>

namespace bench {

class AllocationCounter {
 public:
  // Sends pugixml's allocations through the counter; call before any
  // pugixml document exists.
  static void Install();
  static std::size_t InUse();
  // Starts a new peak at the bytes now in use.
  static void ResetPeak();
  static std::size_t Peak();
};

// The heap bytes by which `operation` raised the peak above what was in
// use when it started.
template <class Operation>
std::size_t PeakBytesOf(Operation&& operation) {
  AllocationCounter::ResetPeak();
  const std::size_t before = AllocationCounter::InUse();
  operation();
  return AllocationCounter::Peak() - before;
}

}  // namespace bench
