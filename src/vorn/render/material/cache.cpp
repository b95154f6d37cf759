/*
 * Turns a material into GPU state on demand: a bind tracks the material, finds or builds its
 * pipeline and, beneath that, its checked program, uploads changed parameters and only then
 * touches the pass. Results and failures sit in maps keyed by raw shader pointers, so known_ holds
 * a reference to those shaders; otherwise a new shader at a reused address would inherit old
 * entries. Begin has to run before a frame's draws, because it advances the number written to
 * used_ and reacts to a restored device. While the context is lost nothing is built and no failure
 * is recorded.
 */
#include "vorn/render/material/cache.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace vorn::render::material {

namespace errs = core::errs;
using shader::Domain;
using shader::Features;

std::string DomainMismatch::Text() const {
  return fmt::format("MAT004: {} shader cannot draw {} geometry", shader::String(Actual), shader::String(Required));
}

// The casts find optional abilities of the device. A null result switches the matching feature
// off, such as layout checks without an inspector.
Cache::Cache(gpu::Device& dev, bool es, Template tmpl)
    : dev_(dev),
      es_(es),
      tmpl_(std::move(tmpl)),
      inspector_(dynamic_cast<gpu::UniformBlockInspector*>(&dev)),
      context_(dynamic_cast<gpu::ContextState*>(&dev)),
      restorer_(dynamic_cast<Restorer*>(&dev)),
      async_(dynamic_cast<gpu::AsyncShaderCompiler*>(&dev)) {
  // Starting from the current generation keeps the first Begin from taking an earlier restoration
  // for a new one.
  generation_ = deviceGeneration();
}

Cache::~Cache() { Close(); }

// ContextState wins over Restorer. With neither the value stays 0, so Begin never sees a change.
uint64_t Cache::deviceGeneration() const {
  if (context_ != nullptr) return context_->ContextGeneration();
  if (restorer_ != nullptr) return uint64_t(restorer_->Restores());
  return 0;
}

bool Cache::lost() const { return context_ != nullptr && context_->ContextLost(); }

// The material must already be owned by a shared_ptr, since shared_from_this supplies the
// reference kept here.
void Cache::Track(Material* m) {
  if (m == nullptr) return;
  if (!mats_.contains(m)) mats_.emplace(m, m->shared_from_this());
}

// Looks only at recorded failures, so a variant that has not been compiled yet also counts as
// ready.
bool Cache::Ready(const Material* m) const {
  if (m == nullptr || lost()) return false;
  return !failed_.contains(progKey{m->Shader().get(), m->VariantIndex()});
}

// Compiles ahead of the first draw. The result is ignored because program stores it, and fail
// records and reports an error.
void Cache::PrepareSpriteProgram(Material* m) {
  if (m == nullptr || lost() || m->Shader()->Domain != Domain::Sprite) return;
  program(m->Shader(), m->VariantIndex());
}

// A failure during context loss says nothing about the shader, so it is not remembered.
// Light-specialised copies (those with lightParent) are remembered but neither counted nor
// reported.
void Cache::fail(const ShaderRef& sh, int variant, const errs::Error& err) {
  if (lost()) return;
  failed_.insert(progKey{sh.get(), variant});
  keep(sh);
  if (sh->lightParent) return;
  ++stats_.CompileFailures;
  if (OnError) OnError(sh, variant, err);
}

// The variant must be in range; program checks that before calling.
gpu::ShaderDesc Cache::descriptor(const Shader& sh, int variant) const {
  const Variant& v = sh.Variants[size_t(variant)];
  gpu::ShaderDesc d;
  d.Sources = {{gpu::StageVertex, v.Sources[size_t(SourceIndex(es_, false))]},
               {gpu::StageFragment, v.Sources[size_t(SourceIndex(es_, true))]}};
  d.Label = sh.Name;
  return d;
}

// Built programs are looked up before failures, so one already linked stays usable even when a
// later pipeline refusal adds its key to failed_.
std::pair<gpu::Shader, bool> Cache::program(const ShaderRef& sh, int variant) {
  const progKey key{sh.get(), variant};
  if (auto it = progs_.find(key); it != progs_.end()) return {it->second, true};
  if (failed_.contains(key) || lost()) return {{}, false};
  if (variant < 0 || size_t(variant) >= sh->Variants.size()) {
    fail(sh, variant, errs::Plain("SHD006: shader has no variants"));
    return {{}, false};
  }
  auto prog = dev_.CreateShader(descriptor(*sh, variant));
  if (!prog) {
    fail(sh, variant, prog.error());
    return {{}, false};
  }
  // A rejected program is destroyed at once, as it never enters progs_ and drop could not find it.
  if (auto err = validateLayout(*sh, *prog)) {
    dev_.DestroyShader(*prog);
    fail(sh, variant, err);
    return {{}, false};
  }
  keep(sh);
  progs_[key] = *prog;
  return {*prog, true};
}

// An empty error means accepted. Without an inspector, or when the program has no block 2, there
// is nothing to compare. Otherwise each linked member must match a schema parameter in name, type
// and offset, because parameter bytes are uploaded at the schema's offsets.
errs::Error Cache::validateLayout(const Shader& sh, gpu::Shader prog) {
  if (inspector_ == nullptr) return {};
  if ((sh.Features & shader::FeatureLighting) != 0) {
    if (auto e = validateLightingLayout(*inspector_, prog)) return e;
    if (auto e = validateSurfaceLayout(*inspector_, prog)) return e;
  }
  auto l = inspector_->UniformBlockLayout(prog, 2);
  if (!l) return l.error();
  if (!l->has_value()) return {};
  const Schema& s = *sh.Schema;
  const gpu::UniformBlockLayout& b = **l;
  if (b.Size > s.Size)
    return errs::Plain(fmt::format("SHD009: linked material block needs {} bytes, ABI allocates {}", b.Size, s.Size));
  for (const auto& m : b.Members) {
    std::string_view name = m.Name;
    // Some names arrive qualified by the block: "ub2.Speed" is looked up as "Speed".
    if (name.starts_with("ub2.")) name.remove_prefix(4);
    const shader::Param* p = s.Param(name);
    // Per-instance parameters travel as vertex lanes and samplers as texture slots, so neither may
    // appear in the block.
    if (p == nullptr || p->Instance || p->Kind == shader::Kind::Sampler2D)
      return errs::Plain(fmt::format("SHD009: linked material block has unexpected member {}", m.Name));
    if (m.Offset != p->Offset || m.Type != shader::GLSL(p->Kind))
      return errs::Plain(fmt::format("SHD009: {} linked as {} at {}, ABI requires {} at {}", name, m.Type, m.Offset,
                                     shader::GLSL(p->Kind), p->Offset));
  }
  return {};
}

// Runs the capability checks before program, so a combination the device cannot take costs no
// compile. A program failure returns without an entry in pipeFailed_, since failed_ already
// remembers it.
std::pair<gpu::Pipeline, bool> Cache::pipelineLayout(const ShaderRef& sh, int variant, shader::Blend blend, bool trim,
                                                      bool aux) {
  const pipeKey key{sh.get(), variant, blend, trim, aux};
  if (auto it = pipes_.find(key); it != pipes_.end()) return {it->second, true};
  // A pipeline this device could not build is reported once, not at every draw; it is
  // tried again after the device context changes or with a new shader version.
  if (pipeFailed_.contains(key)) return {{}, false};
  const gpu::Capabilities caps = dev_.Caps();
  const bool lit = (sh->Features & shader::FeatureLighting) != 0;
  const bool surface = (sh->Features & shader::FeatureSurfaceChannels) != 0;
  // Records the refusal for this exact key and also marks the shader variant as failed, which
  // makes Ready return false.
  auto refuse = [&](errs::Error e) {
    if (!lost()) pipeFailed_.insert(key);
    fail(sh, variant, e);
    return std::pair<gpu::Pipeline, bool>{{}, false};
  };
  // A limit of 0 means the device did not report one, so only 1 to 655 is refused; the light block
  // takes 656 bytes.
  if (lit && caps.MaxUniformBlockSize >= 1 && caps.MaxUniformBlockSize <= 655)
    return refuse(errs::Plain("SHD004: forward2d light block exceeds device uniform block size"));
  if (lit) {
    // The fragment limit takes precedence over the total: with 8 fragment units and 15 in total, a
    // shader needing 11 is refused.
    const int64_t units = caps.MaxFragmentTextureUnits != 0 ? caps.MaxFragmentTextureUnits : caps.MaxTextureUnits;
    const int64_t need = surface ? 11 : 10;
    if ((units >= 1 && units < need) || !caps.TextureArrays)
      return refuse(errs::Plain(fmt::format(
          "SHD004: forward2d needs texture arrays and {} fragment texture units (including six material textures)",
          need)));
  }
  if (aux && (sh->Features & shader::FeatureAffineStream) == 0)
    return refuse(errs::Plain("SHD009: this legacy prepared shader lacks the affine stream; reimport its source"));
  const Schema& s = *sh->Schema;
  // Four lanes of four floats fill the 64 bytes that BindLanes uploads.
  if (s.Lanes > 4 || (caps.MaxUniformBlockSize > 0 && s.Size > caps.MaxUniformBlockSize))
    return refuse(errs::Plain("SHD004: material layout exceeds device resources"));

  gpu::PipelineDesc d = tmpl_(sh->Domain, s.Lanes, blend);
  if (sh->Domain == Domain::Sprite) {
    auto& attrs = d.Layout.Attrs;
    // The stream in slot 3 has a fixed record of five vec4, 5 * 16 = 80 bytes. The stride stays 80
    // when a shader reads only some of them, so all shaders can step through the same data.
    if (aux) {
      attrs.push_back({9, 3, gpu::VertexFloat32x4, 0});
      if (lit) {
        attrs.push_back({10, 3, gpu::VertexFloat32x4, 16});
        attrs.push_back({11, 3, gpu::VertexFloat32x4, 32});
      }
      if (surface) {
        attrs.push_back({12, 3, gpu::VertexFloat32x4, 48});
        attrs.push_back({13, 3, gpu::VertexFloat32x4, 64});
      }
      d.Layout.Strides[3] = 80;
      d.Layout.PerInstance[3] = true;
    }
    if (trim) {
      attrs.push_back({8, 2, gpu::VertexFloat32x4, 0});
      d.Layout.Strides[2] = 16;
      d.Layout.PerInstance[2] = true;
    }
    // Location 8 needs at least nine attributes. The test applies to sprites drawn without trim
    // too; 0 means unreported and passes.
    if (caps.MaxVertexAttributes >= 1 && caps.MaxVertexAttributes <= 8)
      return refuse(errs::Plain("SHD004: sprite ABI trim attribute exceeds device capabilities"));
  }
  if (auto ok = gpu::ValidateVertexLayout(d.Layout, caps); !ok) return refuse(ok.error());
  auto [prog, ok] = program(sh, variant);
  if (!ok) return {{}, false};
  d.Shader = prog;
  d.Label = sh->Name;
  auto pipe = dev_.CreatePipeline(d);
  if (!pipe) return refuse(pipe.error());
  keep(sh);
  pipes_[key] = *pipe;
  return {*pipe, true};
}

// True means the buffer is current or not needed. On failure dirty_ stays set, so the next bind
// tries again.
bool Cache::upload(Material* m) {
  if (m->data_.empty() || !m->dirty_) return true;
  const int64_t n = int64_t(m->data_.size());
  if (n != m->ubSize_) {
    gpu::BufferDesc d;
    d.Usage = gpu::BufferUniform;
    d.Size = n;
    d.Dynamic = true;
    d.Label = "material." + m->Name;
    // The new buffer is created before the old one goes, so a failed creation leaves the material
    // with its previous buffer.
    auto b = dev_.CreateBuffer(d);
    if (!b) return false;
    if (m->ub_.Gen != 0) dev_.DestroyBuffer(m->ub_);
    m->ub_ = *b;
    m->ubSize_ = n;
  }
  dev_.UpdateBuffer(m->ub_, 0, gpu::Bytes(m->data_));
  ++stats_.Uploads;
  stats_.UploadBytes += uint64_t(n);
  m->dirty_ = false;
  return true;
}

// Needs a non-null material; the callers check. The pass is touched last, so a false return leaves
// its state as it was.
bool Cache::bindBlend(gpu::Pass& p, Material* m, bool trim, bool aux, shader::Blend blend) {
  if (lost()) return false;
  Track(m);
  auto [pipe, ok] = pipelineLayout(m->shader_, m->variant_, blend, trim, aux);
  if (!ok) return false;
  if (!upload(m)) return false;
  used_[m->shader_.get()] = frame_;
  p.SetPipeline(pipe);
  BindPostParameters(p, m);
  return true;
}

bool Cache::bindDomain(gpu::Pass& p, Material* m, Domain d, bool trim, bool aux) {
  if (m == nullptr) return false;
  if (m->shader_->Domain == d) return bindBlend(p, m, trim, aux, m->blend_);
  // The insert succeeds once per shader and domain, which limits the report to the first mismatch.
  // The shader's own domain still binds, as failed_ is untouched.
  if (domainFailed_.emplace(m->shader_.get(), d).second) {
    keep(m->shader_);
    if (OnError)
      OnError(m->shader_, m->variant_, errs::Error(std::make_shared<DomainMismatch>(m->shader_->Domain, d)));
  }
  return false;
}

bool Cache::Bind(gpu::Pass& p, Material* m) {
  if (m == nullptr) return false;
  return bindBlend(p, m, false, false, m->blend_);
}

bool Cache::BindDomain(gpu::Pass& p, Material* m, Domain d) { return bindDomain(p, m, d, false, false); }

bool Cache::BindSpriteAux(gpu::Pass& p, Material* m, bool trim, bool aux) {
  return bindDomain(p, m, Domain::Sprite, trim, aux);
}

// A premultiplied sprite whose shader is opaque for opaque albedo can skip blending when the
// caller vouches for coverage. Other cases keep the material's blend.
bool Cache::BindSpriteCoverage(gpu::Pass& p, Material* m, bool trim, bool aux, bool coverage) {
  if (coverage && m != nullptr && m->shader_->Domain == Domain::Sprite && m->shader_->OpaqueWithOpaqueAlbedo &&
      m->blend_ == shader::Blend::Premultiplied)
    return bindBlend(p, m, trim, aux, shader::Blend::Opaque);
  return BindSpriteAux(p, m, trim, aux);
}

// Expects upload to have run. A material without parameters has no buffer, and slot 2 is then left
// alone.
void Cache::BindPostParameters(gpu::Pass& p, Material* m) {
  if (m->ub_.Gen != 0) p.SetUniformBuffer(2, m->ub_);
  const Schema& s = *m->shader_->Schema;
  for (int i : s.Textures) {
    const int slot = s.Params[size_t(i)].Slot;
    // Material textures occupy slots 2 to 9 and tex_ starts at slot 2, so slot 3 reads tex_[1].
    if (slot < 2 || slot > 9) continue;
    const Tex& e = m->tex_[size_t(slot - 2)];
    gpu::Texture t = e.Texture;
    gpu::Sampler smp = e.Sampler;
    // Generation 0 marks an empty handle. A missing texture takes the white one with its sampler;
    // a texture without a sampler borrows only the white sampler.
    if (t.Gen == 0) {
      t = white_.Texture;
      smp = white_.Sampler;
    } else if (smp.Gen == 0) {
      smp = white_.Sampler;
    }
    p.SetTexture(slot, t, smp);
  }
}

// One buffer is shared by all mesh draws and overwritten on each call, so call this right before
// the draw that uses it. A material without lanes succeeds and binds nothing.
bool Cache::BindLanes(gpu::Pass& p, Material* m, const std::array<float, 16>* lanes) {
  if (m == nullptr) return false;
  if (m->Lanes() == 0) return true;
  if (laneBuffer_.Gen == 0) {
    gpu::BufferDesc d;
    d.Usage = gpu::BufferVertex;
    d.Size = 64;
    d.Dynamic = true;
    d.Label = "material.mesh-lanes";
    auto b = dev_.CreateBuffer(d);
    if (!b) return false;
    laneBuffer_ = *b;
  }
  std::memcpy(laneBytes_.data(), lanes != nullptr ? lanes->data() : m->lanes_.data(), 64);
  dev_.UpdateBuffer(laneBuffer_, 0, gpu::Bytes(laneBytes_));
  stats_.LaneBytes += 64;
  p.SetVertexBuffer(1, laneBuffer_);
  return true;
}

// Returns the pipeline without setting it; the caller sets it and then calls BindPostParameters.
std::pair<gpu::Pipeline, bool> Cache::PreparePost(Material* m, bool blended) {
  if (m == nullptr || m->shader_->Domain != Domain::Postfx || lost()) return {{}, false};
  Track(m);
  auto r = pipelineLayout(m->shader_, m->variant_, blended ? shader::Blend::Premultiplied : shader::Blend::Opaque,
                          false, false);
  if (!r.second || !upload(m)) return {{}, false};
  used_[m->shader_.get()] = frame_;
  return r;
}

bool Cache::usedByTracked(const Shader* sh) const {
  for (const auto& [m, ref] : mats_)
    if (m->shader_.get() == sh) return true;
  return false;
}

void Cache::drop(Shader* sh) {
  // Holds the shader until the function returns, since erasing its known_ entry may release the
  // last other reference.
  const auto keepAlive = known_.contains(sh) ? known_[sh] : nullptr;
  lightFirstUse_.erase(sh);
  for (auto it = spec_.begin(); it != spec_.end();) {
    if (it->first.sh != sh) {
      ++it;
      continue;
    }
    // The entry leaves the map before the recursive call, which walks spec_ itself, and the local
    // reference keeps the copy alive meanwhile.
    ShaderRef spec = it->second;
    it = spec_.erase(it);
    if (spec) drop(spec.get());
  }
  for (auto it = pipes_.begin(); it != pipes_.end();) {
    if (it->first.sh == sh) {
      dev_.DestroyPipeline(it->second);
      it = pipes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = progs_.begin(); it != progs_.end();) {
    if (it->first.sh == sh) {
      dev_.DestroyShader(it->second);
      it = progs_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(failed_, [&](const progKey& k) { return k.sh == sh; });
  std::erase_if(pipeFailed_, [&](const pipeKey& k) { return k.sh == sh; });
  std::erase_if(domainFailed_, [&](const auto& k) { return k.first == sh; });
  used_.erase(sh);
  known_.erase(sh);
}

void Cache::dropUnreferenced(Shader* sh) {
  if (!usedByTracked(sh)) drop(sh);
}

void Cache::Release(Material* m) {
  if (m == nullptr) return;
  // Erasing from mats_ may drop the last reference while m is still in use below.
  auto self = m->shared_from_this();
  if (m->ub_.Gen != 0) dev_.DestroyBuffer(m->ub_);
  m->ub_ = {};
  m->ubSize_ = 0;
  m->dirty_ = true;
  mats_.erase(m);
  CancelMaterial(m);
  // Pending shader reloads must forget the material too, or a commit would still change it.
  for (auto& [sh, r] : reloads_) {
    std::erase_if(r->mats, [&](const MaterialRef& x) { return x.get() == m; });
    r->definitions.erase(m);
  }
}

// Destroys nothing yet, because the shader may be bound in the current frame.
void Cache::Retire(const ShaderRef& sh) {
  if (!sh) return;
  for (const auto& r : retired_)
    if (r == sh) return;
  retired_.push_back(sh);
  keep(sh);
}

material::Stats Cache::Stats() const {
  material::Stats s = stats_;
  s.Materials = int64_t(mats_.size());
  s.Programs = int64_t(progs_.size());
  s.Pipelines = int64_t(pipes_.size());
  s.Pending = int64_t(reloads_.size() + isolated_.size());
  return s;
}

// Clearing the maps and handles makes a second call harmless, as happens when the destructor
// follows an explicit Close.
void Cache::Close() {
  if (laneBuffer_.Gen != 0) dev_.DestroyBuffer(laneBuffer_);
  laneBuffer_ = {};
  while (!reloads_.empty()) CancelReload(reloads_.begin()->second->old);
  while (!isolated_.empty()) CancelMaterial(isolated_.begin()->first);
  for (auto& [k, p] : pipes_) dev_.DestroyPipeline(p);
  for (auto& [k, p] : progs_) dev_.DestroyShader(p);
  // Materials may outlive the cache, so they are left without a buffer and dirty, ready for a
  // fresh upload.
  for (auto& [m, ref] : mats_) {
    if (m->ub_.Gen != 0) dev_.DestroyBuffer(m->ub_);
    m->ub_ = {};
    m->ubSize_ = 0;
    m->dirty_ = true;
  }
  pipes_.clear();
  progs_.clear();
  spec_.clear();
  lightFirstUse_.clear();
  mats_.clear();
  failed_.clear();
  pipeFailed_.clear();
  used_.clear();
  retired_.clear();
  known_.clear();
  // The checks point into the scenes of the worlds drawn; a closed cache reloads nothing.
  checks_.clear();
  materialChecks_.clear();
}

void Cache::Begin() {
  ++frame_;
  const uint64_t g = deviceGeneration();
  if (g == generation_) return;
  generation_ = g;
  // What failed on the old context may work on the new one, so each program and pipeline gets
  // another attempt.
  failed_.clear();
  pipeFailed_.clear();
  for (auto& [m, ref] : mats_) m->dirty_ = true;
  // Compile jobs belong to the old context. The candidate's GPU objects go as well, unless the
  // reload targets the same shader or a tracked material uses it.
  auto restart = [&](reload& r) {
    cancelJobs(r);
    if (r.next != r.old) dropUnreferenced(r.next.get());
    r.device = g;
  };
  for (auto& [sh, r] : reloads_) restart(*r);
  for (auto& [m, r] : isolated_) restart(*r);
}

}  // namespace vorn::render::material
