// The material cache turns materials into draw state on one GPU device: one program per
// shader variant, one pipeline per variant, blend and sprite streams, checks that linked
// programs match the uniform layouts the engine writes, uploads of changed parameter
// blocks, the binding of parameters and textures on passes, and the memory of failures,
// so that a broken program is compiled and reported once. It follows loss and
// restoration of the device context through a generation number, swaps reloaded shaders
// and materials in between frames (keeping the old version on failure), specialises lit
// sprite shaders per light set on GLSL ES devices, and drops the GPU objects of shader
// versions nothing uses any more.
//
// Rules:
//  1. Main thread only, inside the renderer's frame: Begin, any binding, End.
//  2. A shader's identity is its object; the cache keeps every shader it holds GPU
//     objects for alive until it drops them.
//  3. Tracked materials are kept alive until Release or Close.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/material/material.hpp"

namespace vorn::render::material {

// The error given to OnError when a material is bound for geometry of another domain.
class DomainMismatch final : public core::errs::Node {
 public:
  DomainMismatch(shader::Domain actual, shader::Domain required) : Actual(actual), Required(required) {}
  std::string Text() const override;
  shader::Domain Actual;
  shader::Domain Required;
};

struct Stats {
  int64_t Materials = 0;
  int64_t Programs = 0;
  int64_t Pipelines = 0;
  int64_t Pending = 0;
  uint64_t Uploads = 0;
  uint64_t UploadBytes = 0;
  uint64_t LaneBytes = 0;
  uint64_t CompileFailures = 0;
  uint64_t ReloadGenerations = 0;
};

// The lights applied to one draw: per light its type (bits 0-1) plus 4 when it casts a
// shadow this frame; bytes from Count on are 0.
struct LightSignature {
  int Count = 0;
  std::array<uint8_t, 8> Lights{};
  bool valid() const;
  friend bool operator==(const LightSignature&, const LightSignature&) = default;
  // Spelled out: libc++ 14 has no three-way comparison of arrays to default it from.
  friend std::strong_ordering operator<=>(const LightSignature& a, const LightSignature& b) {
    if (a.Count != b.Count) return a.Count <=> b.Count;
    for (size_t i = 0; i < a.Lights.size(); ++i)
      if (a.Lights[i] != b.Lights[i]) return a.Lights[i] <=> b.Lights[i];
    return std::strong_ordering::equal;
  }
};

// A device that counts its own restorations, for devices without ContextState.
class Restorer {
 public:
  virtual ~Restorer() = default;
  virtual int Restores() const = 0;
};

class Cache {
 public:
  // The base pipeline of a domain for a lane count and a blend.
  using Template = std::function<gpu::PipelineDesc(shader::Domain, int lanes, shader::Blend)>;
  using ReloadCheck = std::function<core::errs::Error(const Shader& old, const Shader& next)>;
  using MaterialCheck = std::function<core::errs::Error(const Material& m, const Shader& next)>;

  Cache(gpu::Device& dev, bool es, Template tmpl);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  std::function<void(const ShaderRef& sh, int variant, const core::errs::Error& err)> OnError;
  std::function<void(const ShaderRef& sh)> OnReload;

  void SetWhite(const Tex& t) { white_ = t; }
  void Track(Material* m);
  bool Ready(const Material* m) const;
  void PrepareSpriteProgram(Material* m);
  void Begin();
  void End();

  bool Bind(gpu::Pass& p, Material* m);
  bool BindDomain(gpu::Pass& p, Material* m, shader::Domain d);
  bool BindSprite(gpu::Pass& p, Material* m, bool trim) { return BindSpriteAux(p, m, trim, false); }
  bool BindSpriteAux(gpu::Pass& p, Material* m, bool trim, bool aux);
  bool BindSpriteCoverage(gpu::Pass& p, Material* m, bool trim, bool aux, bool coverage);
  bool BindSpriteLightSet(gpu::Pass& p, Material* m, bool trim, bool aux, bool coverage, const LightSignature& sig);
  // Uploads the lanes of one mesh draw (the material's own when lanes is null) and binds
  // them to vertex slot 1.
  bool BindLanes(gpu::Pass& p, Material* m, const std::array<float, 16>* lanes);
  std::pair<gpu::Pipeline, bool> PreparePost(Material* m, bool blended);
  void BindPostParameters(gpu::Pass& p, Material* m);
  void Release(Material* m);
  void Retire(const ShaderRef& sh);
  material::Stats Stats() const;
  void Close();

  // ---- reloads ----
  uint64_t QueueReload(const ShaderRef& old, const ShaderRef& next, const std::vector<MaterialRef>& mats,
                       std::function<void()> commit);
  uint64_t QueueReloadDefinitions(const ShaderRef& old, const ShaderRef& next,
                                  const std::map<MaterialRef, MaterialRef>& defs, std::function<void()> commit);
  uint64_t QueueMaterial(const MaterialRef& m, const MaterialRef& def, std::function<void()> commit);
  void CancelReload(const ShaderRef& old);
  void CancelMaterial(const Material* m);
  void SetReloadCheck(const std::string& name, ReloadCheck check);
  void SetMaterialReloadCheck(const std::string& name, MaterialCheck check);
  // How many shader and material reload checks are registered.
  size_t ReloadChecks() const { return checks_.size() + materialChecks_.size(); }
  bool Pending(const Material* m) const;
  core::errs::Result<MaterialRef> ClonePendingDefinition(const Material* m) const;

  // ---- light specialisation ----
  // A copy of the shader whose GLSL ES fragment source of one variant calls
  // vorn_apply_light once per light with its type and shadow flag written in; none when
  // the source lacks the hook.
  static ShaderRef specializeLightShader(const ShaderRef& sh, int variant, const LightSignature& sig);
  int64_t Specializations() const { return int64_t(spec_.size()); }

 private:
  struct progKey {
    Shader* sh;
    int variant;
    friend auto operator<=>(const progKey&, const progKey&) = default;
  };
  struct pipeKey {
    Shader* sh;
    int variant;
    shader::Blend blend;
    bool trim;
    bool aux;
    friend auto operator<=>(const pipeKey&, const pipeKey&) = default;
  };
  struct specKey {
    Shader* sh;
    int v;
    LightSignature lights;
    friend auto operator<=>(const specKey&, const specKey&) = default;
  };
  enum class reloadState { pending, committed, failed, cancelled };
  struct reload {
    ShaderRef old;
    ShaderRef next;
    std::vector<MaterialRef> mats;
    std::function<void()> commit;
    uint64_t token = 0;
    uint64_t device = 0;
    std::map<int, std::unique_ptr<gpu::ShaderCompilation>> jobs;
    std::map<Material*, MaterialRef> definitions;
    bool only = false;
    reloadState state = reloadState::pending;
    std::shared_ptr<reload> dependency;
  };
  struct replacement {
    MaterialRef old;
    MaterialRef next;
  };

  uint64_t deviceGeneration() const;
  bool lost() const;
  void keep(const ShaderRef& sh) { known_[sh.get()] = sh; }
  void fail(const ShaderRef& sh, int variant, const core::errs::Error& err);
  gpu::ShaderDesc descriptor(const Shader& sh, int variant) const;
  std::pair<gpu::Shader, bool> program(const ShaderRef& sh, int variant);
  core::errs::Error validateLayout(const Shader& sh, gpu::Shader prog);
  core::errs::Error validateLightingLayout(gpu::UniformBlockInspector& in, gpu::Shader prog);
  core::errs::Error validateSurfaceLayout(gpu::UniformBlockInspector& in, gpu::Shader prog);
  std::pair<gpu::Pipeline, bool> pipelineLayout(const ShaderRef& sh, int variant, shader::Blend blend, bool trim,
                                                bool aux);
  bool upload(Material* m);
  bool bindBlend(gpu::Pass& p, Material* m, bool trim, bool aux, shader::Blend blend);
  bool bindDomain(gpu::Pass& p, Material* m, shader::Domain d, bool trim, bool aux);
  void drop(Shader* sh);
  void dropUnreferenced(Shader* sh);
  bool usedByTracked(const Shader* sh) const;

  // reloads
  bool finishReload(reload& r);
  void failReload(reload& r, std::vector<replacement>& cands, const core::errs::Error& err);
  std::pair<bool, bool> candidateProgram(reload& r, int variant);
  void cancelJobs(reload& r);
  void destroyCandidates(std::vector<replacement>& cands);
  void commitMaterial(Material& m, Material& cand);
  void cancel(reload& r);

  gpu::Device& dev_;
  bool es_;
  Template tmpl_;
  Tex white_;
  gpu::UniformBlockInspector* inspector_ = nullptr;
  gpu::ContextState* context_ = nullptr;
  Restorer* restorer_ = nullptr;
  gpu::AsyncShaderCompiler* async_ = nullptr;

  std::map<specKey, ShaderRef> spec_;
  std::unordered_map<Shader*, uint64_t> lightFirstUse_;
  gpu::Buffer laneBuffer_{};
  std::array<uint8_t, 64> laneBytes_{};
  std::set<std::pair<Shader*, shader::Domain>> domainFailed_;
  std::map<progKey, gpu::Shader> progs_;
  std::map<pipeKey, gpu::Pipeline> pipes_;
  std::set<progKey> failed_;
  std::set<pipeKey> pipeFailed_;
  std::unordered_map<Shader*, uint64_t> used_;
  std::unordered_map<Material*, MaterialRef> mats_;
  std::vector<ShaderRef> retired_;
  std::unordered_map<Shader*, ShaderRef> known_;
  std::map<Shader*, std::shared_ptr<reload>> reloads_;
  std::map<Material*, std::shared_ptr<reload>> isolated_;
  std::map<std::string, MaterialCheck> materialChecks_;
  std::map<std::string, ReloadCheck> checks_;
  uint64_t frame_ = 0;
  uint64_t generation_ = 0;
  uint64_t serial_ = 0;
  material::Stats stats_;
};

}  // namespace vorn::render::material
