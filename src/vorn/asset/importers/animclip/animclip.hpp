// The importer of animation clip documents (.vnanim): decodes the clip, turns its first
// problem into one coded message, and writes the clip artifact with the sprites its
// asset-reference tracks name as dependencies.
#pragma once

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::animclip {

class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnanim"}; }
  std::string ID() const override { return "animclip"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  // 2: a key or event time that is not a number (inf, say) is refused; it read as 0
  // before, so clips imported then are imported again.
  int64_t Version() const override { return 2; }
};

}  // namespace vorn::asset::importers::animclip
