// The importers of data records (.vndata) and data tables (.vntable): each checks the
// document's root head and its type attribute, collects the assets it references
// (leaving out its own id) and stores the document in canonical text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::asset::importers::datafile {

class Importer final : public pipeline::Importer {
 public:
  Importer(ArtifactKind kind, std::string id, std::string ext, std::string head)
      : kind_(std::move(kind)), id_(std::move(id)), ext_(std::move(ext)), head_(std::move(head)) {}

  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {ext_}; }
  std::string ID() const override { return id_; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }

 private:
  ArtifactKind kind_;
  std::string id_;
  std::string ext_;
  std::string head_;
};

// The data record importer ("data", ".vndata") and the data table importer ("table",
// ".vntable").
std::shared_ptr<Importer> NewData();
std::shared_ptr<Importer> NewTable();

// What the document importers store: the canonical text of doc as one unnamed artifact
// of the kind, the referenced assets but self as dependencies, in id order.
std::shared_ptr<pipeline::Result> StoredDocument(const format::vntext::Node& doc, const core::ids::AssetID& self,
                                                 const ArtifactKind& kind);

}  // namespace vorn::asset::importers::datafile
