// The Favorites panel: the project's starred assets, scene nodes and editor commands from
// the favourites store, read afresh every frame; a click opens one, its close button
// removes it. A favourite whose target is gone stays, dimmed, until removed. Main thread
// only.
#pragma once

#include <string>

#include "vorn/editor/core/favorites/favorites.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::panels::favorites {

namespace services = vorn::editor::core::services;
namespace fav = vorn::editor::core::favorites;
using vorn::core::mathx::Rect;

struct Deps {
  fav::Store* Store = nullptr;  // absent: the panel draws nothing
  fav::Env Env{};
  services::Notices* Notices = nullptr;
};

// The icon of an asset kind's favourite row.
std::string_view KindIcon(std::string_view kind);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d(std::move(d)) {}

  std::string ID() const override { return "favorites"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.favorites"; }
  void Draw(services::Frame& frame, Rect r) override;
  Deps& Dependencies() { return d; }

 private:
  Deps d;
  float scroll = 0;
};

}  // namespace vorn::editor::panels::favorites
