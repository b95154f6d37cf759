// Zen mode (Zen, owned by the host): the active code panel maximised over the dock without
// its file bar, breadcrumbs and minimap, through the "code.zen" command; it is over once
// the dock shows the layout again, by the command or by the dock's own restore. On the
// main thread.
//
// zen.cpp implements all of it.
#pragma once

#include <string>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class Zen {
 public:
  explicit Zen(Host::impl& host) : h_(host) {}

  // Registers the "code.zen" command.
  void Register();
  // Whether zen mode is on: the dock still shows its panel maximised (else it is over).
  bool On();
  // Maximises the active panel over the dock without its bars, or brings the layout back.
  void Toggle();
  // The id of the panel zen mode shows (empty: off).
  const std::string& Shown() const { return zen_; }

 private:
  Host::impl& h_;
  std::string zen_;
};

}  // namespace vorn::editor::panels::scripteditor
