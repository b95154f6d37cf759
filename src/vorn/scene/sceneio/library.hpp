// The prefab library: prefab trees by asset id, parsed on demand through the asset
// resolver and cached, with trees a caller puts in front of the files; and prefabs
// compiled into instantiation templates. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::schema {
class Registry;
}
namespace vorn::asset {
class Resolver;
}

namespace vorn::scene::sceneio {

// A prefab compiled for instantiation: the fully expanded prefab as one document.
struct Template {
  core::ids::AssetID Prefab{};
  std::string Doc;
};

class Library final : public prefab::Library {
 public:
  // res may be null: then no prefab file is available.
  Library(const schema::Registry* reg, asset::Resolver* res) : reg_(reg), res_(res) {}

  // The tree put in for the id, else the one parsed before, else parsed now (a failure
  // is remembered as an absent tree until Set or Unset). Null when not available.
  std::shared_ptr<const prefab::Node> Prefab(const core::ids::AssetID& id) override;
  // Puts a tree (null: hides the file) in front of the prefab file; forgets every tree
  // this library parsed.
  void Set(const core::ids::AssetID& id, std::shared_ptr<const prefab::Node> tree);
  void Unset(const core::ids::AssetID& id);
  // The prefab expanded and written as one prefab document, nodes labelled by the ids of
  // their keys.
  core::errs::Result<sceneio::Template> Template(const core::ids::AssetID& id);

  const schema::Registry* Registry() const { return reg_; }
  asset::Resolver* Resolver() const { return res_; }

 private:
  core::errs::Result<std::shared_ptr<const prefab::Node>> parse(const core::ids::AssetID& id);
  core::errs::Result<std::shared_ptr<const sceneio::Template>> compile(const core::ids::AssetID& id);

  const schema::Registry* reg_;
  asset::Resolver* res_;
  std::unordered_map<core::ids::AssetID, std::shared_ptr<const prefab::Node>> local_;
  std::unordered_map<core::ids::AssetID, std::shared_ptr<const prefab::Node>> set_;
};

std::unique_ptr<Library> NewLibrary(const schema::Registry* reg, asset::Resolver* res);

// The first top-level node object of a prefab (or scene) document, as a tree. Fails with
// the document errors of the scene reader, "prefab has no root node", or a bad prefab
// reference of an instance block.
core::errs::Result<prefab::Node> ParsePrefab(std::string_view bytes, std::string_view path,
                                            const schema::Registry& reg);

}  // namespace vorn::scene::sceneio
