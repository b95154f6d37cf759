// The script editor host as the shell reads it: where the caret of a script panel stands
// (the status bar), and the view options and open tabs that the editor state keeps per
// project (autosave among them, which the status bar also flips). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::core::services {

struct Caret {
  int64_t Line = 0;  // 1-based
  int64_t Col = 0;   // 1-based
};

struct CodeOptions {
  bool Autosave = true;
  bool Hints = true;    // inlay hints
  bool Minimap = true;
  bool Rainbow = true;  // rainbow brackets
  bool Block = true;    // the current block highlighted
};

// The open script tabs, in tab order, and the one in front (empty when none is).
struct ScriptTabs {
  std::vector<std::string> Paths;
  std::string Active;
};

class CodeHost {
 public:
  virtual ~CodeHost() = default;
  // The caret of the script panel with that id; false when the panel has none.
  virtual bool CaretOf(std::string_view panel, Caret& out) = 0;
  virtual CodeOptions Options() const = 0;
  virtual void SetOptions(const CodeOptions& o) = 0;
  // Writes the pending autosaves of changed scripts now, when autosave is on; how many.
  virtual int64_t FlushAutosave() = 0;
  // The tabs the editor state keeps for the next session, and opening them again there:
  // scripts that no longer exist are left out; the one that was in front comes in front
  // again, otherwise the tabs stay behind what was in front.
  virtual ScriptTabs Tabs() const { return {}; }
  virtual void Reopen(const ScriptTabs&) {}
};

}  // namespace vorn::editor::core::services
