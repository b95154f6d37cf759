// The search-everywhere overlay as the shell opens, closes and draws it. The overlay
// itself (files, symbols, nodes, commands and settings in one list) belongs to the asset
// panels; the shell owns when it may show. Main thread only.
#pragma once

#include <cstdint>

namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::core::services {

class SearchOverlay {
 public:
  virtual ~SearchOverlay() = default;
  virtual bool IsOpen() const = 0;
  // Opens on a tab (0 everything) and takes the keyboard.
  virtual void Open(int tab) = 0;
  // Hides and gives the keyboard back.
  virtual void Close() = 0;
  // Draws the overlay over the window; nothing while it is closed.
  virtual void Draw(ui::core::Context& c) = 0;
};

}  // namespace vorn::editor::core::services
