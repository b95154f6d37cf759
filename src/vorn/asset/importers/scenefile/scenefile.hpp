// The importer of scene (.vnscene) and prefab (.vnprefab) files: checks the document's
// root, collects the assets it references as dependencies and stores the document in
// the text format's canonical form. Scene semantics are left to the scene loader.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::asset::importers::scenefile {

class Importer final : public pipeline::Importer {
 public:
  Importer(ArtifactKind kind, std::string id, std::string ext, std::vector<std::string> heads)
      : kind(std::move(kind)), id(std::move(id)), ext(std::move(ext)), heads(std::move(heads)) {}

  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {ext}; }
  std::string ID() const override { return id; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 3; }

 private:
  ArtifactKind kind;
  std::string id;
  std::string ext;
  std::vector<std::string> heads;
};

// The scene importer ("scene", ".vnscene") and the prefab importer ("prefab",
// ".vnprefab", which also accepts a scene root).
std::shared_ptr<Importer> NewScene();
std::shared_ptr<Importer> NewPrefab();

// Every well-formed, non-zero asset reference in the object, its children, lists and
// structures.
std::set<core::ids::AssetID> CollectAssetRefs(const format::vntext::Node& root);

}  // namespace vorn::asset::importers::scenefile
