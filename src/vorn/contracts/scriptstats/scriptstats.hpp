// What a script runtime counts, per script type and in all: the record the run host's
// runtime fills and the editor's profiler shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::contracts::scriptstats {

struct CoroutineStats {
  int64_t Active = 0, Sleeping = 0;
  uint64_t ResumesPerFrame = 0, Canceled = 0;
};
struct SignalStats {
  int64_t Connections = 0;
  uint64_t EmitsPerFrame = 0, HandlersPerFrame = 0;
};
struct TypeStats {
  std::string Name;
  int64_t Instances = 0;
  uint64_t Calls = 0;
  int64_t TimeNs = 0;
  int64_t Faults = 0;
};
struct Stats {
  int64_t Instances = 0, Update = 0, Fixed = 0;
  uint64_t Instructions = 0, HostCalls = 0;
  int64_t HeapObjects = 0, HeapBytes = 0;
  uint64_t GCRuns = 0;
  int64_t GCTimeNs = 0;
  int64_t Faults = 0;
  uint64_t BudgetAborts = 0;
  CoroutineStats Coroutines;
  SignalStats Signals;
  std::vector<TypeStats> Types;
};

}  // namespace vorn::contracts::scriptstats
