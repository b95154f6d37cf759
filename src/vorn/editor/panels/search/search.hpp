// Search Everywhere: a modal box over the window in which a fuzzy query finds project
// files, script symbols, nodes of the active scene, editor actions, project settings and
// favourites; six tabs narrow the results, Enter or a click opens or runs one, Ctrl+D
// stars or unstars it. Everything is collected when it opens and ranked again as the
// query or tab changes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vorn/editor/core/favorites/favorites.hpp"
#include "vorn/editor/core/services/search.hpp"
#include "vorn/editor/core/services/services.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::panels::search {

namespace services = vorn::editor::core::services;
namespace fav = vorn::editor::core::favorites;

enum Tab : uint8_t { TabAll = 0, TabFiles = 1, TabSymbols = 2, TabNodes = 3, TabActions = 4, TabSettings = 5 };

struct Item {
  std::string Label, Detail, Kind;
  Tab In = TabAll;
  std::string Icon;
  std::function<void()> Run{};
  fav::Item Fav{};
  bool HasFav = false;
  int64_t score = 0;
  std::vector<int> pos;
};

struct Deps {
  services::ThumbSource* Thumbs = nullptr;  // the assets' thumbnails; absent: file rows show icons
  asset::pipeline::Pipeline* Pipeline = nullptr;
  std::function<std::vector<asset::pipeline::AssetInfo>()> SourceFiles{};  // project files that are not assets
  std::function<std::vector<services::SearchItem>()> Symbols{};
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  core::command::Registry* Commands = nullptr;
  services::Notices* Notices = nullptr;
  services::Navigation* Nav = nullptr;
  std::function<std::vector<Item>()> Settings{};
  fav::Store* Favorites = nullptr;
  fav::Env Env{};  // how favourites are described and opened
};

class Overlay final : public services::SearchOverlay {
 public:
  explicit Overlay(Deps d) : d(std::move(d)) {}

  std::function<void()> ShowHierarchy{};
  Deps& Dependencies() { return d; }

  // The shell's contract: the context is the one Draw is given.
  bool IsOpen() const override { return open; }
  void Open(int tab) override;
  void Close() override;
  void Draw(ui::core::Context& c) override;
  void SetContext(ui::core::Context* c) { ui = c; }

  // ---- the steps, for tests ----
  void SetQuery(std::string q) { query = std::move(q); }
  void SetTab(Tab t) { tab = t; }
  void rank();
  const std::vector<Item>& Items() const { return items; }
  const std::vector<int64_t>& Hits() const { return hits; }
  // Opens or runs the shown result; closes the overlay first.
  void choose(int64_t hit);
  // Adds or removes the shown result's favourite.
  void star(int64_t hit);

 private:
  void collect();
  void runCommand(const std::string& id);
  // One result row; whether it was pressed.
  bool drawItem(ui::core::Context& c, int64_t i, vorn::core::mathx::Rect r);

  Deps d;
  ui::core::Context* ui = nullptr;
  uint64_t id = 0;
  bool open = false, focus = false, follow = false, dirty = true;
  std::string query, last;
  Tab tab = TabAll, lastTab = TabAll;
  int64_t sel = 0;
  float scroll = 0;
  std::vector<Item> items;
  std::vector<int64_t> hits;
};

}  // namespace vorn::editor::panels::search
