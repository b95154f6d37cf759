// Creating and applying prefabs. Create Prefab turns a scene node with its subtree into a
// new prefab file and replaces the node by an instance of it that keeps the node ids.
// Apply Prefab writes a chosen part of an instance's overrides into the prefab (or, with
// the nearest option, into the nested prefab that holds the node), keeps the rest on the
// instance and loads every other instance of the scene again against the changed prefab.
// Both change the scene through one named mutation ("Create Prefab", "Apply Prefab"), so
// each is one undoable step. Apply Prefab returns the prefab file edits for the caller to
// write; it writes no file itself.
//
// The prefab library belongs to one thread at a time; these operations change it in place
// and put it back when they fail.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refactor/pipeline.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::scene::sceneio {
class Library;
struct PrefabInstance;
}  // namespace vorn::scene::sceneio
namespace vorn::schema {
class Registry;
}
namespace vorn::asset {
class Resolver;
}

namespace vorn::project::refactor {

namespace mutate = vorn::scene::mutate;

using core::ids::NodeID;

// What to apply.
struct PrefabChange {
  NodeID Node{};  // a scene node inside the instance
  scene::prefab::Key Key;  // its key inside the prefab; looked up when empty
  scene::prefab::Level Level{};
  scene::prefab::PropKey Prop;  // for the property and component levels
  bool Nearest = false;         // write each override into the innermost prefab storing its node
};

struct ApplyPlan {
  NodeID Root{};       // the instance root in the scene
  AssetID Prefab{};    // the prefab the instance instantiates
  AssetID Target{};    // the prefab that receives the change
  std::map<AssetID, std::shared_ptr<scene::prefab::Node>> Models;  // the changed prefab models
  std::string Before;  // the instance root saved before the apply (a prefab document)
  std::string After;   // the instance block that replaces it: the overrides not applied

  // One edit per changed prefab file, sorted by path; models whose encoding equals their
  // file give none.
  core::errs::Result<std::vector<Edit>> Edits(const schema::Registry& reg, const refs::Source& src) const;
};

struct PrefabResult {
  std::vector<Edit> Edits;
  mutate::Result Result;
};

struct LibraryResult {
  std::unique_ptr<scene::sceneio::Library> Library;
  std::vector<core::errs::Error> Errors;  // prefabs that could not be read or parsed
};
// A prefab library holding every prefab asset of the source parsed from its file.
LibraryResult PrefabLibrary(const schema::Registry& reg, const refs::Source& src, asset::Resolver* res);

struct Located {
  scene::NodeHandle Root;
  scene::sceneio::PrefabInstance* Instance = nullptr;
  scene::prefab::Key Key;
};
// The instance root that owns the node, its record, and the node's prefab key.
core::errs::Result<Located> Locate(scene::Scene& s, NodeID node, std::string_view key);
// The key prefix of the nodes an added-node override adds under parentKey.
std::string addPrefix(const scene::prefab::Node& expanded, std::string_view parentKey);

// The apply computed without changing the scene or the library's models. A pick that
// selects nothing gives mutate::ErrNothingMatches().
core::errs::Result<ApplyPlan> PlanApply(scene::Scene& s, scene::sceneio::Library& lib, const PrefabChange& c);

struct InstanceBlocks {
  std::map<NodeID, std::string> Saved;
  std::vector<NodeID> Order;  // scene pre-order
};
// The saved text of every instance root of the scene outside the applied root's subtree.
InstanceBlocks instanceBlocks(scene::Scene& s, scene::sceneio::Library& lib, NodeID applied);

// PlanApply, then one "Apply Prefab" mutation of the document; the library keeps the
// changed models. A failed mutation leaves the library as it was.
core::errs::Result<PrefabResult> ApplyPrefab(mutate::Document& doc, scene::sceneio::Library& lib,
                                             const refs::Source& src, const PrefabChange& c);

// Why a node cannot become a prefab ("editor.command"), or nothing.
core::errs::Status CheckCreate(scene::Scene& s, scene::NodeHandle h);
// The scene node a key of a prefab saved from this scene stands for.
std::optional<NodeID> sceneIDOf(scene::Scene& s, std::string_view key);
// The instance block that links the node to a prefab the library holds.
core::errs::Result<std::string> LinkBlock(scene::Scene& s, scene::NodeHandle h, scene::sceneio::Library& lib,
                                          const AssetID& prefab);

struct Created {
  AssetID Prefab{};
  mutate::Result Result;
};
// Saves the addressed node's subtree as a new prefab file at a project-relative path,
// imports it and replaces the node by an instance of it, as one "Create Prefab" mutation.
// Every failure after the file was written removes it and its .meta file again.
core::errs::Result<Created> CreatePrefab(Pipeline& pipe, mutate::Document& doc, scene::sceneio::Library& lib,
                                         std::string_view address, std::string_view path);

}  // namespace vorn::project::refactor
