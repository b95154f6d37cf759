// The Scenes panel: the project's scene assets as a grid of tiles with previews, filtered
// by path; a double click opens a scene, the context menu opens it, makes it the startup
// scene, renames, duplicates or deletes it, or shows it in the asset browser. The list
// follows the pipeline at most twice a second. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::assetfiles {
class Files;
}

namespace vorn::editor::panels::scenes {

namespace services = vorn::editor::core::services;
using vorn::asset::pipeline::AssetInfo;
using vorn::core::ids::AssetID;
using vorn::core::mathx::Rect;

// Scene previews as the panel asks for them: asking also requests the preview.
class Previews {
 public:
  virtual ~Previews() = default;
  virtual std::pair<render::texture::Region, bool> Get(const AssetInfo& a) = 0;
};

struct Deps {
  std::function<std::vector<AssetInfo>()> Assets{};  // every asset of the pipeline
  scenes::Previews* Previews = nullptr;
  core::assetfiles::Files* Files = nullptr;  // absent: the file actions are off
  services::DocumentAccess* Docs = nullptr;
  services::Notices* Notices = nullptr;
  project::Project* Project = nullptr;
  std::function<void(std::string_view path)> Reveal{};
};

// Whether a scene name can be a file name.
bool ValidName(std::string_view name);
// The path a scene gets when renamed: its folder, the name and its old extension.
std::string RenamedPath(std::string_view path, std::string_view name);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d(std::move(d)) {}

  std::string ID() const override { return "scenes"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.scenes"; }
  void Draw(services::Frame& frame, Rect r) override;
  void Refresh() { at = -10; }

  // ---- what tests read and the menu does ----
  const std::vector<AssetInfo>& All() const { return all; }
  const std::vector<size_t>& View() const { return view; }
  AssetID Selected() const { return sel; }
  void SetFilter(std::string s) { filter = std::move(s); }
  void open(const AssetInfo& a);
  void askRename(const AssetInfo& a);
  void askDelete(const AssetInfo& a);
  void duplicate(const AssetInfo& a);
  void setStartup(const AssetInfo& a);

 private:
  void refresh(double now);
  void build();
  void tile(const AssetInfo& a, Rect r);
  void menuPopup();
  bool startup(const AssetInfo& a) const;
  void report(const vorn::core::errs::Error& err);

  Deps d;
  services::Frame f{};
  std::vector<AssetInfo> all;
  std::vector<size_t> view;
  double at = -10;
  std::string filter;
  AssetID sel{};
  AssetInfo menuOn{};
  uint64_t menu = 0;
  float scroll = 0;
};

}  // namespace vorn::editor::panels::scenes
