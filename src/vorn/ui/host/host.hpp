// Hosting one UI context in a window, as the editor's shell and the launcher do: a frame
// begins with the window's input and size, the caller draws, the frame ends and the
// platform follows the interface (the cursor shape, the mouse captured during drags, text
// input and its candidate area); the frame's draw list is then drawn as one view over the
// whole window.
#pragma once

#include <string_view>

#include "vorn/platform/platform.hpp"

namespace vorn::render {
class Renderer;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::ui::draw {
class List;
}

namespace vorn::ui::host {

class Host {
 public:
  explicit Host(core::Context& ui) : ui_(ui) {}

  // Begins a frame of width by height layout units at scale pixels a unit.
  void Begin(const platform::input::State* in, float width, float height, float scale);
  // Ends the frame and has the window (may be null) follow the interface.
  void End(platform::Window* win);
  // The last frame's list, none before the first frame ends.
  const draw::List* List() const { return list_; }
  bool Empty() const;
  // Draws the last frame's list as one view over the window's drawable, cleared to the
  // theme's background; pixelScale pixels a layout unit. The label must outlive the frame.
  void Render(render::Renderer& r, const platform::WindowMetrics& m, float pixelScale, std::string_view label);

 private:
  core::Context& ui_;
  draw::List* list_ = nullptr;
  bool captured_ = false;
  bool textOn_ = false;
};

}  // namespace vorn::ui::host
