// Search everywhere in the shell: its command, the double Shift and the command's own
// shortcut that open it, and the overlay's place among the dialogs (a shell dialog takes
// the window from it). Nothing without a search overlay. Main thread only.
//
// search.cpp implements all of it.
#pragma once

#include <functional>

#include "vorn/core/errs/errs.hpp"

namespace vorn::platform {
struct Event;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class PlaySession;
class SearchOverlay;
}  // namespace vorn::editor::core::services

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class ModalQueue;

class Search {
 public:
  struct Deps {
    editor::core::services::SearchOverlay* Search = nullptr;  // null: no search everywhere
    editor::core::services::PlaySession* Play = nullptr;      // a game holding the input refuses it
    const ModalQueue* Modals = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    ui::core::Context* UI = nullptr;
    std::function<double()> Now{};  // the platform clock, for the double Shift
  };
  explicit Search(Deps d) : d_(std::move(d)) {}
  // The overlay the shell made itself, when the host brought none.
  void SetOverlay(editor::core::services::SearchOverlay* s) { d_.Search = s; }

  errs::Status Register();
  // Opens search everywhere on a tab unless a shell dialog is open, play holds the input
  // or it is already open.
  void Open(int tab);
  bool IsOpen() const;
  // The key-down checks: a double Shift and the search command's shortcut.
  void KeyDown(const platform::Event& ev);
  void Draw();

 private:
  void shiftTap(const platform::Event& ev);
  void paletteKey(const platform::Event& ev);

  Deps d_;
  bool shiftArmed_ = false;
  double shiftAt_ = 0;
};

}  // namespace vorn::editor::shell
