// The importer of material documents (.vnmat): reads the document, encodes it into the
// binary material artifact, proves the artifact reads back, and lists the shader and
// textures it uses as dependencies.
#pragma once

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::material {

class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnmat"}; }
  std::string ID() const override { return "material"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 2; }
};

}  // namespace vorn::asset::importers::material
