// The atlas group importer: wraps the importer of PNG sources and packs the textures
// whose `atlas` setting names a group into one shared page (a shelf packer over
// power-of-two pages of 64 to 2048 pixels a side), with one sprite region per member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::atlas {

class Importer final : public pipeline::SourceDependencySalter,
                       public pipeline::MetadataResolver,
                       public pipeline::GroupImporter,
                       public pipeline::Importer {
 public:
  explicit Importer(std::shared_ptr<pipeline::Importer> inner) : inner_(std::move(inner)) {}

  ImportSettings Defaults() const override { return inner_->Defaults(); }
  std::vector<std::string> Extensions() const override { return inner_->Extensions(); }
  std::string ID() const override { return inner_->ID(); }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override {
    return inner_->Import(ctx);
  }
  int64_t Version() const override { return inner_->Version(); }

  core::errs::Result<pipeline::Bytes> CacheSalt(const pipeline::ImportContext& ctx) override;
  bool SourceDependencies() const override;
  core::errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const pipeline::ImportContext& ctx) override;

  int64_t GroupVersion() const override { return 4; }
  core::errs::Result<pipeline::GroupOutput> Finalize(const pipeline::GroupContext& ctx,
                                                     const std::vector<pipeline::GroupMember>& members) override;

  const std::shared_ptr<pipeline::Importer>& Inner() const { return inner_; }

 private:
  std::shared_ptr<pipeline::Importer> inner_;
};

std::shared_ptr<Importer> New(std::shared_ptr<pipeline::Importer> inner);

// One packed member as the packer places it.
struct Placement {
  core::ids::AssetID ID{};
  int64_t X = 0, Y = 0, W = 0, H = 0;  // on the page, padding excluded
};

// Shelf-packs boxes (sorted tallest first, then widest, then by id) at the narrowest
// power-of-two width from 64 up to 2048 that holds them within 2048 rows; returns the
// placements in packed order and the page size. Fails "atlas group does not fit into a
// single page".
struct Packed {
  std::vector<Placement> Places;
  int64_t W = 0, H = 0;
};
core::errs::Result<Packed> PackBoxes(std::vector<Placement> boxes, int64_t padding);

}  // namespace vorn::asset::importers::atlas
