// The render module: the engine module that owns an engine's one renderer. It builds the
// renderer on the engine's device when the engine is built, begins and ends a renderer
// frame in every drawn frame through the systems "render.begin" (phase Render, before
// "app.render") and "render.end" (phase RenderUI), keeps the last finished frame's
// statistics, and turns the shader and material failures the material cache reports
// into coded project problems.
//
// Main thread only; modules that draw order their systems after "render.begin" and
// before "render.end".
#pragma once

#include <memory>
#include <vector>

#include "vorn/engine/engine.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/render/renderer.hpp"

namespace vorn::render::material {
struct Shader;
}

namespace vorn::render::host {

class Module final : public engine::Module, public engine::ModuleIniter {
 public:
  explicit Module(const render::Options& opt) : opt_(opt) {}
  ~Module() override;

  engine::ModuleInfo Info() const override { return {"vorn.render", "0.2.0"}; }
  // Registers "render.begin", then "render.end"; the first error is returned as it is.
  core::errs::Status Register(engine::Registry& reg) override;
  // Builds the renderer on the engine's device, files, logger and capabilities.
  core::errs::Status Init(engine::Engine& e) override;

  render::Renderer* Renderer() const { return r_.get(); }
  render::Stats Stats() const { return stats_; }
  // Releases the renderer; later calls do nothing.
  void Close();
  // The shader and material problems, as a source for the problems service.
  engine::problems::Source ShaderProblems();

  // The material cache's hooks.
  void shaderError(const std::shared_ptr<material::Shader>& sh, int variant, const core::errs::Error& err);
  void shaderReady(const std::shared_ptr<material::Shader>& sh);
  // The systems' work, with the engine's context.
  void beginFrame(engine::Context& ctx);
  void endFrame();

 private:
  bool removeEntries(const material::Shader& sh);

  render::Options opt_;
  std::unique_ptr<render::Renderer> r_;
  engine::Engine* eng_ = nullptr;
  render::Stats stats_{};
  struct shaderErrors {
    std::vector<engine::problems::Diagnostic> diags;
    uint64_t rev = 0;
  };
  std::shared_ptr<shaderErrors> shaders_ = std::make_shared<shaderErrors>();
};

std::shared_ptr<Module> New(const render::Options& opt);

}  // namespace vorn::render::host
