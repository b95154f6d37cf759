// Zen mode over the dock.
#include "vorn/editor/panels/scripteditor/zen.hpp"

#include "vorn/editor/core/command/command.hpp"

namespace vorn::editor::panels::scripteditor {

void Zen::Register() {
  auto st = h_.d.Commands->Register(
      {.ID = "code.zen", .Name = "Zen Mode", .Category = "Scripts", .Order = 370,
       .Checked = [this] { return On(); },
       .Enabled = [this] { return On() || (h_.active != nullptr && h_.owns(h_.active)); },
       .Run = [this]() -> errs::Status {
         Toggle();
         return {};
       }});
  if (!st) h_.notify(2, st.error().Text());
}

bool Zen::On() {
  if (zen_.empty() || h_.dock == nullptr || !h_.dock->Tree) return false;
  // Maximized drops a maximised panel the tree no longer holds as a tab or a window.
  if (h_.dock->Tree->Maximized() == zen_) return true;
  // The layout came back by another road (the dock's own restore): zen mode is over.
  zen_.clear();
  return false;
}

void Zen::Toggle() {
  if (On()) {
    h_.dock->Tree->Restore();
    zen_.clear();
    return;
  }
  if (h_.active == nullptr || !h_.owns(h_.active) || h_.dock == nullptr) return;
  const std::string id = h_.active->ID();
  h_.dock->Show(id);
  if (!h_.dock->Tree || !h_.dock->Tree->Maximize(id)) return;
  zen_ = id;
  h_.active->wantFocus = true;
}

}  // namespace vorn::editor::panels::scripteditor
