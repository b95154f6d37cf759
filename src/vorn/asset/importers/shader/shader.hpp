// The shader importer and the shader include importer. A .vnshader source is parsed with
// its includes by the engine's shader compiler, the GLSL of every variant is checked by
// the outside reference validator (glslangValidator) when it is installed, and the
// result is stored as a shader artifact; the diagnostics of every shader path are kept
// for the problems views. .glsl include files are stored as they are, so that shaders
// can depend on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::render::shader {
struct Diag;
}

namespace vorn::asset::importers::shader {

class Importer final : public pipeline::Importer, public importers::ShaderImporter {
 public:
  Importer();

  // The validator program and whether validation is required (VORN_REQUIRE_GLSLANG=1
  // when the importer was made).
  std::string Validator = "glslangValidator";
  bool Require = false;
  // Time limits of the version query and of one validation run, and how many bytes of
  // output each may print before it is stopped.
  std::chrono::milliseconds VersionLimit{std::chrono::seconds(10)};
  std::chrono::milliseconds RunLimit{std::chrono::seconds(30)};
  int64_t MaxOutput = int64_t(1) << 20;

  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnshader"}; }
  std::string ID() const override { return "shader"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 3; }
  pipeline::Capabilities Offers() const override { return {.CacheSalt = true}; }
  core::errs::Result<pipeline::Bytes> CacheSalt(const pipeline::ImportContext& ctx) override;

  // The recorded diagnostics, paths in ascending byte order, and the revision.
  std::pair<std::vector<render::shader::Diag>, uint64_t> Diags() const;
  std::vector<ShaderDiagnostic> Diagnostics() const override;
  uint64_t Revision() const override;
  // Outside programs must not run (set before the first import).
  void DisableExternal() override { disableExternal_ = true; }

 private:
  struct validated;
  validated validate(const pipeline::ImportContext& ctx, const void* unit);
  void record(const std::string& path, std::vector<render::shader::Diag> list);

  bool disableExternal_ = false;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<render::shader::Diag>, std::less<>> diags_;
  uint64_t rev_ = 0;
};

class Include final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".glsl"}; }
  std::string ID() const override { return "shaderinclude"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
};

std::shared_ptr<Importer> New();
std::shared_ptr<Include> NewInclude();

// The resolved asset path of an include written in the file owner.
core::errs::Result<std::string> IncludePath(std::string_view owner, std::string_view include);

}  // namespace vorn::asset::importers::shader
