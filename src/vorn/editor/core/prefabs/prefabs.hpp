// The prefab service: the editor's one owner of prefab knowledge and prefab changes.
// Panels ask it about the instances in open scene documents (the facts of an instance,
// a node's status for the hierarchy, whether a node is locked, where an override can be
// applied) and change prefabs through it: creating prefabs from nodes, variants,
// applying, reverting and unpacking instances, and saving prefab documents.
//
// A prefab change the editor makes is a change group: the prefab files with their bytes
// before and after, written, reimported and pushed into every open instance as one step
// recorded in the history of every document it rewrites, so undo in any of them reverts
// it everywhere. Undo and redo write a file only while it still holds the bytes the group
// left there; a prefab changed since is never overwritten. Changes made outside the
// editor reach the open instances through External, the hub's swap watcher.
//
// Main thread only; no locks of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/sceneio/components.hpp"

namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::scene::sceneio {
class Library;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::history {
class Transaction;
}

namespace vorn::editor::core::prefabs {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace prefab = vorn::scene::prefab;
namespace refactor = vorn::project::refactor;
using ids::AssetID;
using ids::NodeID;

// The facts of an instance, a node's row status and an apply target, as the contract
// panels use names them.
using Info = services::PrefabInfo;
using Status = services::PrefabStatus;
using enum services::PrefabStatus;
using Row = services::PrefabRow;
using Target = services::PrefabTarget;

// What the service needs besides the editor.
struct Deps {
  asset::Resolver* Assets = nullptr;    // the runtime loader, the prefab library's source
  std::shared_ptr<scene::Types> Types;  // the editor's scene type table
};

class Service;

// One prefab file of a change group.
struct fileChange {
  AssetID id{};
  std::string rel;
  std::string before;
  std::string after;
};

// The instance an apply started from, with its texts before and after the apply.
struct source {
  uint32_t doc = 0;
  NodeID node{};
  std::string before;
  std::string after;
};

// One instance to rebuild.
struct target {
  document::SceneDocument* doc = nullptr;
  NodeID node{};
  NodeID parent{};
  int64_t index = -1;
  std::string block;
};

// A prefab change shared by the history entries of every document it rewrites.
struct group {
  Service* svc = nullptr;
  std::string label;
  std::vector<fileChange> files;
  std::optional<source> src;
  bool applied = false;

  std::set<AssetID> changed() const;
  std::vector<AssetID> ids() const;
  errs::Status run(bool forward);
  errs::Status write(bool forward);
};

class Service final : public templates::PrefabSource, public services::Prefabs, public services::SwapWatcher {
 public:
  Service(context::Editor& ed, Deps deps);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- facts ----
  std::shared_ptr<const prefabs::Info> Info(document::SceneDocument* doc, NodeID node) override;
  prefabs::Row Row(document::SceneDocument* doc, NodeID node) override;
  bool Locked(document::SceneDocument* doc, NodeID node) override;
  std::vector<prefabs::Target> Targets(document::SceneDocument* doc, NodeID node) override;
  void SetLibrary(std::shared_ptr<scene::sceneio::Library> lib);

  // ---- creating, opening, saving ----
  errs::Status CreateFrom(document::SceneDocument* doc, std::span<const NodeID> nodes, std::string_view folder) override;
  errs::Result<AssetID> CreateAt(document::SceneDocument* doc, NodeID node, std::string_view path,
                                 std::string_view label) override;
  errs::Status CreateVariant(AssetID prefab) override;
  errs::Status Open(AssetID prefab) override;
  void SelectAsset(AssetID prefab) override;
  void FindInstances(AssetID prefab) override;
  errs::Result<scene::NodeHandle> Build(scene::Scene& s, scene::NodeHandle parent, AssetID prefab) override;
  std::pair<scene::Space, bool> Space(AssetID prefab) override;
  errs::Status SaveDocument(document::SceneDocument* doc);

  // ---- applying, reverting, unpacking ----
  errs::Status Apply(document::SceneDocument* doc, const refactor::PrefabChange& c) override;
  errs::Status Revert(document::SceneDocument* doc, const refactor::PrefabChange& c) override;
  errs::Status Unpack(document::SceneDocument* doc, NodeID node, bool completely) override;

  // ---- outside changes ----
  // The refresh to run after the loader swapped the batch (the hub's swap watcher).
  std::function<void()> External(const context::Batch& b);
  std::function<void()> BeforeSwap(const context::Batch& b) override { return External(b); }

  // ---- shared pieces ----
  std::shared_ptr<scene::sceneio::Library> lib();
  std::pair<std::string, bool> pathOf(AssetID id);
  std::string stem(AssetID id);
  errs::Status editable();
  struct located {
    scene::NodeHandle root;
    scene::sceneio::PrefabInstance* instance = nullptr;
    prefab::Key key;
  };
  errs::Result<located> locate(document::SceneDocument* doc, NodeID node, std::string_view key);
  scene::mutate::Env env(scene::Scene& s);
  std::pair<AssetID, bool> nearestOf(document::SceneDocument* doc, NodeID node);

  // ---- change groups ----
  errs::Status commit(std::string label, std::vector<fileChange> files, std::optional<source> src);
  errs::Result<std::vector<fileChange>> files(const refactor::ApplyPlan& plan);
  errs::Status reimport(const std::vector<AssetID>& list);
  bool dependsOn(scene::sceneio::Library& lib, AssetID id, const std::set<AssetID>& changed);
  std::vector<target> affected(scene::sceneio::Library& lib, const std::set<AssetID>& changed, bool texts);

  // ---- creating ----
  errs::Result<AssetID> create(document::SceneDocument* doc, history::Transaction& tx, scene::NodeHandle h,
                               std::string_view path, std::string_view label);

  context::Editor& Editor() { return ctx; }
  const Deps& Dependencies() const { return deps; }
  size_t cached() const { return infos.size(); }

 private:
  std::shared_ptr<const prefabs::Info> compute(document::SceneDocument* doc, scene::NodeHandle root,
                                               scene::sceneio::PrefabInstance& pi);

  context::Editor& ctx;
  Deps deps;
  std::map<std::pair<uint32_t, NodeID>, std::shared_ptr<const prefabs::Info>> infos;
  bool writing = false;
  std::shared_ptr<scene::sceneio::Library> fixed;

  friend struct group;
};

// A file name from a node name: control characters and / \ : * ? " < > | become "-",
// leading full stops go; the word "Prefab" when nothing is left.
std::string fileSafe(std::string_view name);
// Reads a whole file; "editor.document" "cannot read the prefab" on failure.
errs::Result<std::string> readFile(const std::string& abs);
// Whether one of the listed nodes lies above the node.
bool covered(scene::Scene& s, scene::NodeHandle h, std::span<const scene::NodeHandle> list);

}  // namespace vorn::editor::core::prefabs
