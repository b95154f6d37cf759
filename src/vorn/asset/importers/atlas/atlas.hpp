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

// Everything but the group is the inner importer's, passed on.
class Importer final : public pipeline::Forwarding {
 public:
  explicit Importer(std::shared_ptr<pipeline::Importer> inner) : Forwarding(std::move(inner)) {}

  // The inner importer's, and the group.
  pipeline::Capabilities Offers() const override {
    pipeline::Capabilities o = inner_->Offers();
    o.Group = true;
    o.GroupVersion = 4;
    return o;
  }
  core::errs::Result<pipeline::GroupOutput> Finalize(const pipeline::GroupContext& ctx,
                                                     const std::vector<pipeline::GroupMember>& members) override;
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
