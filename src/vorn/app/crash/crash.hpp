// Crash bundles: a folder per failure under the project's ".vorn/crash" holding what is
// needed to understand it afterwards (what failed and where, the stacks, the last traced
// frames, the recent world events, the recent log lines and optionally the scene), and
// the log ring that keeps those recent lines while a game runs.
//
// Rules:
//  1. Ring is written by whichever thread logs and read by whichever thread captures;
//     both go through its own lock.
//  2. Write reads the tracer and the recorder it is given without locks: a caller on
//     another thread than their owner leaves them out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"

namespace vorn::core::trace {
class Tracer;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::app::crash {

// A log sink keeping the most recent lines, one per record: the seconds since the
// logger started with three decimals, the level, the channel in square brackets, the
// message, and " key=value" per field.
class Ring final : public core::log::Sink {
 public:
  explicit Ring(size_t size);
  void Write(const core::log::Record& r) override;
  // The kept lines, oldest first.
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  size_t size_;
  std::deque<std::string> lines_;
};

struct Details {
  std::string Root;    // the project root
  std::string Folder;  // empty: ".vorn/crash" under Root
  std::string Kind;    // "panic" or "fault"
  std::string Where;
  std::string Value;  // the failure's text; empty when there is none
  bool HasValue = false;
  std::string HostStack;
  std::string ScriptStack;
  const core::trace::Tracer* Tracer = nullptr;
  const engine::recorder::Recorder* Recorder = nullptr;
  std::function<std::string(core::ids::NodeID)> NodeName;  // may be empty
  std::string Scene;  // the scene document; empty writes none
  const crash::Ring* Ring = nullptr;
  std::vector<std::pair<std::string, std::string>> Extra;
};

// The node names of the event lines: a node alive in the scene by its path, any other by
// the first eight hexadecimal digits of its identifier. The scene must outlive the
// function.
std::function<std::string(core::ids::NodeID)> NodeNames(const scene::Scene& s);

// Makes the bundle folder (the crash folder, then the local time to the millisecond,
// "20240102-150405.123"; a second bundle in the same millisecond gets "-2", "-3" …) and
// writes its files. The user's home folder shows as "~" in every text. A file that
// cannot be written is left out; only failing to make the folder is an error.
core::errs::Result<std::string> Write(const Details& d);

}  // namespace vorn::app::crash
