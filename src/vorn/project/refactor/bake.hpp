// Baking prefab overrides: the picked part of a prefab instance's overrides is written into
// working copies of the prefab models that hold the nodes the entries are about. A key that
// reaches through a nested instance X of prefab P (X/Y) goes by default into P, as an
// override on X; with the nearest option it goes into the innermost prefab that stores
// node Y, changing every use of that prefab. Node references in moved values are
// translated from the ids the nodes have in the outer expansion to their ids inside the
// nested prefab. Nested instances whose overrides were extended are normalised at the end.
//
// Working copies are deep copies: the library's stored models never change here.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::project::refactor {

namespace prefab = vorn::scene::prefab;
using core::ids::AssetID;
using core::ids::NodeID;

// Where one override entry goes. Exactly one of node and inst is set. Pointers reach into
// the baker's working copies and are used before anything changes them.
struct dest {
  prefab::Node* node = nullptr;    // the node that receives the entry
  prefab::Node* parent = nullptr;  // its parent; null for a model root or an added subtree's top
  prefab::Node* inst = nullptr;    // the nested instance whose overrides receive the entry
  prefab::Node* owner = nullptr;   // for the top of a subtree added through X's overrides: X
  AssetID prefab{};                // the prefab whose working copy holds node or inst
  prefab::Key key;                 // with inst: the entry's key relative to the nested prefab
  std::vector<prefab::IDMap> maps;  // outermost first

  prefab::Comp comp(const prefab::Comp& c) const;
  prefab::Node tree(const prefab::Node& n) const;
  vorn::schema::Value value(const vorn::schema::Value& v) const;
};

class baker {
 public:
  explicit baker(prefab::Library& lib) : lib_(lib) {}

  // Writes the picked overrides of an instance of prefab p into the working copies.
  // After an error the copies may be partly changed; the caller drops the baker.
  core::errs::Status bake(const AssetID& p, bool nearest, const prefab::Overrides& picked);
  // The prefab the nearest option would change for a key inside p; none when the key
  // cannot be routed.
  std::optional<AssetID> Nearest(const AssetID& p, std::string_view key);

  core::errs::Result<dest> route(const AssetID& p, std::string_view key, bool nearest, bool removal);
  // The working copy of a prefab, made on first use.
  core::errs::Result<prefab::Node*> model(const AssetID& id);
  // Outer to inner ids for the nested prefab q placed as the instance node with id text x.
  core::errs::Result<prefab::IDMap> remap(const prefab::Node& q, std::string_view x);

  // The changed working copies by prefab id.
  std::map<AssetID, std::shared_ptr<prefab::Node>> models;
  // The nested instances whose overrides this bake appended to (kept alive even when
  // their node was removed later in the same bake).
  std::vector<std::shared_ptr<prefab::Instance>> changed;

 private:
  void record(prefab::Node* inst);

  prefab::Library& lib_;
  std::set<const prefab::Instance*> recorded_;
};

// The node of a tree whose Local is id (first in pre-order), with its parent.
struct Found {
  prefab::Node* node = nullptr;
  prefab::Node* parent = nullptr;
};
Found findLocal(prefab::Node& root, const NodeID& id);
// The node added through an instance's overrides whose local id is the key's last element.
std::optional<Found> addedIn(prefab::Node& inst, std::string_view key);

// Which prefab the nearest option changes for a key inside prefab p.
std::optional<AssetID> Nearest(prefab::Library& lib, const AssetID& p, std::string_view key);

}  // namespace vorn::project::refactor
