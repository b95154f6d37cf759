// The script editor host as the status bar reads it: where the caret of a script panel
// stands and whether scripts save themselves. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::editor::core::services {

struct Caret {
  int64_t Line = 0;  // 1-based
  int64_t Col = 0;   // 1-based
};

class CodeHost {
 public:
  virtual ~CodeHost() = default;
  // The caret of the script panel with that id; false when the panel has none.
  virtual bool CaretOf(std::string_view panel, Caret& out) = 0;
  virtual bool Autosave() const = 0;
  virtual void SetAutosave(bool on) = 0;
};

}  // namespace vorn::editor::core::services
