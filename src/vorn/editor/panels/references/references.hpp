// The References panel: who uses an asset. For one target it lists every document that
// refers to it and every place inside each (node, component, field); a click opens the
// place, "Replace with…" points every reference at another asset of the same kind,
// "Clear References" makes them None, and when the Assets panel's delete flow shows it
// for assets still in use it offers to delete them anyway. Open documents change live as
// one undo step each; closed files are rewritten on a background task with their
// originals kept under .vorn/recovery. Main thread only.
//
// references.cpp: the References panel and the shared steps; missing.cpp: Missing References.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::editor::core::tasks {
class Queue;
}
namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::panels::references {

namespace errs = vorn::core::errs;
namespace services = vorn::editor::core::services;
namespace prefs = vorn::project::refs;
using vorn::core::ids::AssetID;
using vorn::core::mathx::Rect;

struct Deps {
  core::refs::Service* Refs = nullptr;
  asset::pipeline::Pipeline* Pipeline = nullptr;
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  services::Navigation* Nav = nullptr;
  services::Notices* Notices = nullptr;
  core::tasks::Queue* Tasks = nullptr;  // absent: closed files are rewritten at once
  std::function<void(const std::vector<AssetID>&)> Delete{};
  std::function<void(AssetID)> Show{};
  std::function<void()> ShowHierarchy{};
};

// Opens a referring document at a place (an empty place: the document itself).
void openPlace(const prefs::Ref& ref, const prefs::Place& place, const Deps& d);
// The asset picker popup: assets of the kind (every kind when empty) whose path holds the
// search text, the excluded one left out, at most 200; the chosen asset, once clicked.
std::pair<AssetID, bool> pickAsset(ui::core::Context& c, uint64_t popup, const asset::pipeline::Pipeline* pipe,
                                   std::string_view kind, std::string& search, AssetID exclude);
// Replaces every reference to from by to (zero: clears them) and reports how it went;
// done runs last unless the replacement was refused.
void runReplace(AssetID from, AssetID to, const std::string& label, std::function<void()> done, const Deps& d);
// The text and tooltip of a place row: the node's name, owner and field; the node path.
std::pair<std::string, std::string> PlaceLabel(const prefs::Place& p);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d(std::move(d)) {}

  std::string ID() const override { return "references"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.references"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Shows the asset's referrers; deleting lists the assets about to be deleted.
  void Show(AssetID target, std::vector<AssetID> deleting);
  void refresh();
  // The target's path, "{path} (deleted)" from the graveyard, or its hexadecimal id.
  std::string name() const;

  Deps& Dependencies() { return d; }
  AssetID Target() const { return target; }
  const std::string& Kind() const { return kind; }
  const std::vector<core::refs::Hit>& Hits() const { return hits; }
  const std::vector<AssetID>& Deleting() const { return deleting; }
  // The delete button's action.
  void deleteNow();

 private:
  struct row {
    int64_t hit = 0, place = -1;
  };
  void drawRow(const row& rw, Rect r, uint64_t id);
  void footer();
  void askReplace(AssetID with);

  Deps d;
  services::Frame f{};
  AssetID target{};
  std::string kind;
  std::vector<core::refs::Hit> hits;
  std::vector<row> rows;
  std::vector<AssetID> deleting;
  std::string pick;
  float scroll = 0;
  uint64_t pickerID = 0;
};

// The Missing References panel: every reference to an asset that no longer exists (with
// the documents using it) and every node reference naming no node of its scene, each with
// its fixes: use the suggested asset, show it in References, replace it with a picked
// asset or clear it; select the referring node or clear the node reference. It scans on
// its first draw and then at most once a second while the pipeline's revision moves.
class Missing final : public core::workspace::Panel {
 public:
  explicit Missing(Deps d) : d(std::move(d)) {}

  std::string ID() const override { return "missing_references"; }
  std::string Title() const override;
  std::string Icon() const override { return "status.warning"; }
  void Draw(services::Frame& frame, Rect r) override;

  void Refresh();
  int64_t Count() const { return int64_t(assets.size() + nodes.size()); }
  Deps& Dependencies() { return d; }
  const std::vector<prefs::Missing>& Assets() const { return assets; }
  const std::vector<core::refs::MissingNode>& Nodes() const { return nodes; }
  // The row actions, as the buttons run them.
  void use(size_t i);
  void clearAsset(size_t i);
  void clearNode(size_t i);
  void selectNode(size_t i);

 private:
  int buttons(uint64_t base, std::span<const std::string> labels, Rect r);
  void assetRow(size_t i, Rect r, uint64_t id);
  void nodeRow(size_t i, Rect r, uint64_t id);

  Deps d;
  services::Frame f{};
  std::vector<prefs::Missing> assets;
  std::vector<core::refs::MissingNode> nodes;
  uint64_t rev = 0;
  double at = 0;
  bool scanned = false;
  float scroll = 0;
  std::string pick;
  int64_t picking = -1;
  std::function<void()> deferred;  // the fix a row's button asked for this frame
};

}  // namespace vorn::editor::panels::references
