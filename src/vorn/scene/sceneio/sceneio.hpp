// Scene and prefab documents: reading them into scenes, writing scenes back, prefab
// instances, the one-object prefab documents of editing code, component presets and
// version migration.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/report.hpp"

namespace vorn::scene::sceneio {

// ---- reading --------------------------------------------------------------------------------

struct Loaded {
  std::unique_ptr<scene::Scene> Scene;  // null on failure
  sceneio::Report Report;
  core::errs::Error Err;
};
// A new scene over types and res from a whole document (its root space applies).
// path only labels messages; lib may be null.
Loaded Load(std::string_view bytes, std::string_view path, std::shared_ptr<Types> types, asset::Resolver* res,
            LoadOptions opts, Library* lib);
// Load from bytes the caller gives up, for a document read only to be loaded: they are
// read once, front to back, and the pages the reader has passed are given back to the
// system while the scene grows, so a big document and its scene are not both held whole.
// Afterwards the bytes may read as zeros; their owner only frees them.
Loaded LoadSpending(std::span<char> bytes, std::string_view path, std::shared_ptr<Types> types,
                    asset::Resolver* res, LoadOptions opts, Library* lib);
// The same from a document already parsed, for callers that have the tree at hand.
Loaded LoadParsed(format::vntext::Node root, std::string_view path, std::shared_ptr<Types> types, asset::Resolver* res,
                  LoadOptions opts, Library* lib);

struct LoadedInto {
  std::vector<NodeHandle> Created;  // every node made, in creation order; empty on failure
  sceneio::Report Report;
  core::errs::Error Err;
};
// The document's nodes under parent (the root for the zero handle). A failure leaves
// the nodes made before it in the scene, unflushed.
LoadedInto LoadInto(Scene& s, NodeHandle parent, std::string_view bytes, std::string_view path, LoadOptions opts,
                    Library* lib);

// Brings a document root from version `from` up to `to` in place.
core::errs::Status Migrate(format::vntext::Node& root, int64_t from, int64_t to);

// The strict check of a preset component object: known fields, each once, with
// literals that fit exactly.
core::errs::Status ValidatePresetFields(const schema::Registry& reg, const schema::TypeDescriptor& d,
                                        const format::vntext::Node& obj);

// ---- writing -------------------------------------------------------------------------------

std::string Save(Scene& s);
std::string SaveWith(Scene& s, Library* lib);
std::string SavePrefab(Scene& s);
std::string SavePrefabWith(Scene& s, Library* lib);
// One node and its subtree as the only object of a document with that head.
std::string SaveSubtree(Scene& s, NodeHandle h, std::string_view head);
std::string SaveSubtreeWith(Scene& s, NodeHandle h, Library* lib);

// ---- prefab instances ------------------------------------------------------------------------

// The node's engine.PrefabInstance, or null.
PrefabInstance* InstanceOf(Scene& s, NodeHandle h);
// The nearest node, from h up, that carries engine.PrefabInstance (any flags).
std::optional<NodeHandle> PrefabRoot(Scene& s, NodeHandle h);
// The nearest node, from h up, that is an instance root (Owner) or a placeholder
// (Missing).
struct OwnerRootResult {
  NodeHandle Root;
  PrefabInstance* Instance;
};
std::optional<OwnerRootResult> OwnerRoot(Scene& s, NodeHandle h);
// The instance root's prefab with its current overrides.
core::errs::Result<prefab::Instance> Overrides(Scene& s, NodeHandle h, Library* lib);
// Creates a template's nodes under parent (the root for the zero handle), new ids.
core::errs::Result<NodeHandle> Instantiate(Scene& s, NodeHandle parent, const Template& t);

// ---- one-object prefab documents ----------------------------------------------------------------

std::string EncodePrefab(const schema::Registry& reg, const prefab::Node* root);
std::string EncodeInstance(const schema::Registry& reg, core::ids::NodeID id, const prefab::Instance& in);
// The node written in full; with flatten, every instance below it too.
std::string SaveFlat(Scene& s, NodeHandle h, bool flatten);

}  // namespace vorn::scene::sceneio
