// The default chords and scopes of the editor's built-in commands, and the menu row of a
// registered command.
#include <map>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::command {

// Builds a new map on each call, so a caller can change its copy without touching the defaults.
// The transparent std::less<> lets find take a string_view without building a std::string. Ids
// must stay unique: a repeated key leaves only one of its entries.
std::map<std::string, Shortcut, std::less<>> DefaultShortcuts() {
  return {
      {"file.save", {22, 1}},
      {"file.save_as", {22, 3}},
      {"file.save_all", {22, 5}},
      {"file.open", {18, 1}},
      {"file.new_scene", {17, 1}},
      {"edit.undo", {29, 1}},
      {"edit.redo", {29, 3}},
      {"edit.copy", {6, 1}},
      {"edit.cut", {27, 1}},
      {"edit.paste", {25, 1}},
      {"edit.duplicate", {7, 1}},
      {"edit.delete", {76, 0}},
      {"edit.rename", {59, 0}},
      {"edit.select_all", {4, 1}},
      {"scene.frame_selection", {9, 0}},
      {"scene.tool.select", {20, 0}},
      {"scene.tool.translate", {26, 0}},
      {"scene.tool.rotate", {8, 0}},
      {"scene.tool.scale", {21, 0}},
      {"scene.toggle_snap", {10, 1}},
      {"play.start", {19, 1}},
      {"play.pause", {63, 0}},
      {"play.step_fixed", {64, 0}},
      {"play.step", {65, 0}},
  };
}

// Compares whole ids, not prefixes: "scene.tool.rotate" gives "scene", while "scene.toggle_snap"
// gives an empty scope.
std::string ScopeOf(std::string_view id) {
  for (std::string_view s : {"scene.tool.select", "scene.tool.translate", "scene.tool.rotate", "scene.tool.scale",
                             "scene.frame_selection"})
    if (id == s) return "scene";
  return {};
}

// True means the row was chosen and the command was started; the result of Run is dropped. An
// unregistered id draws no row.
bool MenuItem(ui::core::Context& c, Registry& r, std::string_view id, std::string_view label) {
  auto [d, ok] = r.Get(id);
  if (!ok) return false;
  const std::string text = label.empty() ? d.Title() : std::string(label);
  // A command counts as a toggle when its Checked callback is set; the && below keeps an empty one
  // from being called.
  const bool toggle = static_cast<bool>(d.Checked);
  const bool checked = toggle && d.Checked();
  if (!ui::widgets::Entry(c, text, d.Shortcut.String(), d.Icon, d.TipText(), r.Enabled(id), checked, toggle))
    return false;
  (void)r.Run(id);
  return true;
}

}  // namespace vorn::editor::core::command
