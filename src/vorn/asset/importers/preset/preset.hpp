// The preset importer: a .vnpreset file is a one-node prefab document holding the
// components the editor can apply to a node. It is checked for a node with at least one
// component, its referenced assets become dependencies, and it is stored in canonical
// text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::preset {

class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnpreset"}; }
  std::string ID() const override { return "preset"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
};

std::shared_ptr<Importer> New();

}  // namespace vorn::asset::importers::preset
