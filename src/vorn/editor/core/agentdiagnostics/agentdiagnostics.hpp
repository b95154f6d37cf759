// The diagnostics snapshot handed to a coding agent: the editor's problems as one small
// JSON text, what blocks Play first, at most eight rows, every text bounded. Main thread;
// no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::core::agentdiagnostics {

struct Row {
  std::string Code{}, File{};
  int64_t Line = 0, Column = 0;
  std::string Message{};
  std::string Node{};  // 32 hexadecimal digits, empty for none
  bool BlocksPlay = false;
};

// {"total":n,"diagnostics":[…]} (null without rows); the caller's list is not changed.
std::string Snapshot(const std::vector<Row>& rows);
// The text with invalid UTF-8 replaced, cut before the first character that begins at or
// after limit bytes, followed by "…".
std::string cut(std::string_view text, size_t limit);

// The identifier under which the agent panel opens its image viewer.
uint64_t ImageViewerID();

}  // namespace vorn::editor::core::agentdiagnostics
