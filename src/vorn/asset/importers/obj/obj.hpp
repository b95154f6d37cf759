// The OBJ importer: a Wavefront OBJ text file becomes one mesh artifact. It reads
// positions, texture coordinates, normals and polygon faces (fanned into triangles);
// vertices are shared by their position/texture/normal index triple, and normals are
// generated when the file lacks some or the settings ask for it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::render::mesh {
struct Data;
}

namespace vorn::asset::importers::obj {

class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override;
  std::vector<std::string> Extensions() const override { return {".obj"}; }
  std::string ID() const override { return "obj"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
};

std::shared_ptr<Importer> New();

// The mesh of an OBJ text (bounds computed). Errors name the offending line in the field
// "line".
core::errs::Result<render::mesh::Data> Parse(std::span<const uint8_t> src, float scale, bool flipUV, bool genNormals);

}  // namespace vorn::asset::importers::obj
