// The prefab service as panels reach it: the facts of a prefab instance in an open scene
// document, a node's status for the hierarchy, where an override can be applied, and the
// operations that change prefabs. The editor's prefab service implements it; the null
// implementation answers as if no node were part of an instance and refuses changes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/sceneio/components.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::prefabs {
class Service;
}
namespace vorn::project::refactor {
struct PrefabChange;
}

namespace vorn::editor::core::services {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;

// The facts of one prefab instance in one document.
struct PrefabInfo {
  ids::NodeID Root{};
  ids::AssetID Prefab{};
  std::string Path;  // the prefab's project path; empty when the pipeline does not know it
  bool Missing = false;
  std::shared_ptr<const scene::sceneio::KeyMap> Keys;  // the component's own map
  scene::prefab::Overrides Overrides;  // the live instance against its prefab; empty when unknown

  // The node's prefab key, else its id text.
  scene::prefab::Key KeyOf(ids::NodeID node) const {
    if (Keys)
      if (auto it = Keys->find(node); it != Keys->end()) return it->second;
    return node.String();
  }
  bool Overridden(ids::NodeID node, std::string_view owner, std::string_view field) const {
    return props.contains({KeyOf(node), std::string(owner), std::string(field)});
  }
  bool Added(ids::NodeID node) const { return added.contains(node); }
  bool ComponentAdded(ids::NodeID node, std::string_view owner) const {
    return addComps.contains({KeyOf(node), std::string(owner)});
  }
  bool ComponentTouched(ids::NodeID node, std::string_view owner) const {
    return comps.contains({KeyOf(node), std::string(owner)});
  }
  bool Touched(ids::NodeID node) const { return Added(node) || touched.contains(KeyOf(node)); }
  // The type names of the components overrides removed from the node, in override order.
  std::vector<std::string> Removed(ids::NodeID node) const {
    auto it = removed.find(KeyOf(node));
    return it == removed.end() ? std::vector<std::string>{} : it->second;
  }
  scene::prefab::Overrides Orphans() const { return Overrides.Orphans(); }

 private:
  friend class prefabs::Service;
  using propRef = std::tuple<scene::prefab::Key, std::string, std::string>;
  using compRef = std::pair<scene::prefab::Key, std::string>;
  std::set<propRef> props;
  std::set<compRef> comps;
  std::set<ids::NodeID> added;
  std::set<compRef> addComps;
  std::unordered_map<scene::prefab::Key, std::vector<std::string>> removed;
  std::set<scene::prefab::Key> touched;
  uint64_t stamp[3] = {0, 0, 0};
};

enum PrefabStatus : uint8_t {
  StatusNone = 0,     // not part of an instance
  StatusRoot = 1,     // the root of an instance the scene owns
  StatusNested = 2,   // the root of an instance nested in another
  StatusInside = 3,   // inside an owned instance, from its prefab
  StatusAdded = 4,    // inside an owned instance, added there
  StatusMissing = 5,  // the root of an instance whose prefab is missing
};

// A node's prefab status for the hierarchy.
struct PrefabRow {
  PrefabStatus Status = StatusNone;
  bool Orphans = false;
};

// One prefab to which overrides on a node can be applied.
struct PrefabTarget {
  std::string Name;
  bool Nearest = false;
};

class Prefabs {
 public:
  virtual ~Prefabs() = default;
  virtual errs::Status Apply(document::SceneDocument* doc, const project::refactor::PrefabChange& c) = 0;
  virtual errs::Result<ids::AssetID> CreateAt(document::SceneDocument* doc, ids::NodeID node, std::string_view path,
                                              std::string_view label) = 0;
  virtual errs::Status CreateFrom(document::SceneDocument* doc, std::span<const ids::NodeID> nodes,
                                  std::string_view folder) = 0;
  virtual errs::Status CreateVariant(ids::AssetID prefab) = 0;
  virtual void FindInstances(ids::AssetID prefab) = 0;
  // Null when the node is in no instance.
  virtual std::shared_ptr<const PrefabInfo> Info(document::SceneDocument* doc, ids::NodeID node) = 0;
  virtual bool Locked(document::SceneDocument* doc, ids::NodeID node) = 0;
  virtual errs::Status Open(ids::AssetID prefab) = 0;
  virtual errs::Status Revert(document::SceneDocument* doc, const project::refactor::PrefabChange& c) = 0;
  virtual PrefabRow Row(document::SceneDocument* doc, ids::NodeID node) = 0;
  virtual void SelectAsset(ids::AssetID prefab) = 0;
  virtual std::vector<PrefabTarget> Targets(document::SceneDocument* doc, ids::NodeID node) = 0;
  virtual errs::Status Unpack(document::SceneDocument* doc, ids::NodeID node, bool completely) = 0;
};

class NullPrefabs final : public Prefabs {
 public:
  errs::Status Apply(document::SceneDocument*, const project::refactor::PrefabChange&) override;
  errs::Result<ids::AssetID> CreateAt(document::SceneDocument*, ids::NodeID, std::string_view,
                                      std::string_view) override;
  errs::Status CreateFrom(document::SceneDocument*, std::span<const ids::NodeID>, std::string_view) override;
  errs::Status CreateVariant(ids::AssetID) override;
  void FindInstances(ids::AssetID) override {}
  std::shared_ptr<const PrefabInfo> Info(document::SceneDocument*, ids::NodeID) override { return nullptr; }
  bool Locked(document::SceneDocument*, ids::NodeID) override { return false; }
  errs::Status Open(ids::AssetID) override;
  errs::Status Revert(document::SceneDocument*, const project::refactor::PrefabChange&) override;
  PrefabRow Row(document::SceneDocument*, ids::NodeID) override { return {}; }
  void SelectAsset(ids::AssetID) override {}
  std::vector<PrefabTarget> Targets(document::SceneDocument*, ids::NodeID) override { return {}; }
  errs::Status Unpack(document::SceneDocument*, ids::NodeID, bool) override;
};

}  // namespace vorn::editor::core::services
