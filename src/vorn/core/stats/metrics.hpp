// Run-time metric readings: cumulative heap allocations (objects and bytes) and
// completed collection cycles, named the way the engine's statistics name them.
//
// Heap figures count the allocations made through the global operator new (every
// variant, counted with relaxed atomics by replacements defined next to the reader, so
// they are linked whenever anything reads a metric). Allocations made directly with
// malloc by C libraries are not seen. There is no collector, so collection cycles are a
// count that stays 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::core::stats {

inline constexpr std::string_view kHeapAllocsObjects = "/gc/heap/allocs:objects";
inline constexpr std::string_view kHeapAllocsBytes = "/gc/heap/allocs:bytes";
inline constexpr std::string_view kGCCycles = "/gc/cycles/total:gc-cycles";

// One named metric, resolved once so that reading it is a plain load.
class Metric {
 public:
  explicit Metric(std::string_view name);
  std::string_view Name() const { return name_; }
  // The current value, or nullopt when the run time has no such count.
  std::optional<uint64_t> Read() const;

 private:
  enum class Kind : uint8_t { Unknown, Objects, Bytes, Cycles };
  std::string_view name_;
  Kind kind_;
};

// Heap allocations through operator new since the process started.
uint64_t HeapAllocObjects();
uint64_t HeapAllocBytes();

}  // namespace vorn::core::stats
