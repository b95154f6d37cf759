// The importer of animation controller documents (.vnctrl): decodes and checks the
// graph, lays it out so the artifact always carries editor positions, and writes the
// controller artifact with the states' clips as dependencies.
#pragma once

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::animctrl {

class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnctrl"}; }
  std::string ID() const override { return "animctrl"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 2; }
};

}  // namespace vorn::asset::importers::animctrl
