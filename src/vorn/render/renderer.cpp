// Construction and release of the renderer: options, the built-in shaders, pipelines and
// uniform buffers, samplers, the white texture, the debug font, the GPU timer and the
// built-in passes.
#include "vorn/render/renderer.hpp"

#include <algorithm>

#include "vorn/core/trace/trace.hpp"
#include "vorn/render/internal.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render {

namespace errs = core::errs;
namespace vlog = core::log;

namespace {

// The built-in passes: empty records that call back into the renderer.
struct builtinPassRecord final : Pass {
  // The number is the record's whole state and the sole thing that tells the five built-in passes
  // apart, so one record type serves them all.
  explicit builtinPassRecord(int w) : which(w) {}
  int which;
  void Execute(PassContext& ctx) override;
};

// The values run from 0 to 4 in the order of the ids in build(), whose loop index becomes the
// record's number. A change to one order has to be made in both.
enum builtinPassKind { passMeshOpaque, passMeshBlend, passSprites3D, passSprites, passDebug };

// Fills what the built-in pipelines share. Depth and culling keep the defaults of PipelineDesc, so
// callers that need them set them on the returned description.
gpu::PipelineDesc rendererPipeline(gpu::Shader sh, const char* label, gpu::Primitive prim, gpu::VertexLayout layout,
                                   gpu::BlendState blend) {
  gpu::PipelineDesc d;
  d.Shader = sh;
  d.Label = label;
  d.Primitive = prim;
  d.Layout = std::move(layout);
  d.Blend = blend;
  return d;
}

}  // namespace

// Goes through rendererInternals because runBuiltin is private to Renderer and that struct is its
// friend, while this record is not.
void builtinPassRecord::Execute(PassContext& ctx) { rendererInternals::runBuiltin(*ctx.Renderer, which, ctx); }

// Creates nothing on the device: work that can fail waits for build(), which can return an error.
// A null logger is replaced by one that discards its messages.
Renderer::Renderer(gpu::Device& dev, vfs::FS* files, std::shared_ptr<vlog::Logger> logger,
                   const gpu::Capabilities& caps, const Options& opt)
    : dev_(dev),
      caps_(caps),
      log_(logger ? std::move(logger) : vlog::Nop(), "render"),
      files_(files),
      opt_(opt) {
  // opt_ is corrected in place, so build() and Opts() see the effective sizes: a MaxSprites of 0
  // or -5 reads back as 8192.
  if (opt_.MaxSprites < 1) opt_.MaxSprites = 8192;
  if (opt_.MaxSprites3D < 1) opt_.MaxSprites3D = 4096;
  if (opt_.MaxMeshes < 1) opt_.MaxMeshes = 4096;
  if (opt_.MaxDebugVerts < 1) opt_.MaxDebugVerts = 8192;
  if (opt_.UploadBudget < 1) opt_.UploadBudget = 4194304;
  // Zero is a meaning of its own here, no limit, and not a request for a default. build() calls
  // SetLimit just for values above 0.
  if (opt_.SpriteLimit < 0) opt_.SpriteLimit = 0;
  // These interfaces are optional for a device. The cast gives null where one is not implemented,
  // so the pointers need a check before use, as in contextLost().
  describer_ = dynamic_cast<gpu::TextureDescriber*>(&dev);
  validator_ = dynamic_cast<gpu::RenderTargetValidator*>(&dev);
  context_ = dynamic_cast<gpu::ContextState*>(&dev);
  opaqueQuery_ = dynamic_cast<sprite::OpaqueRegionQuery*>(&dev);
}

Renderer::~Renderer() { Close(); }

// When build() fails halfway, Close() releases what was already made. It can tell by null pointers
// and by handles whose Gen is still 0.
errs::Result<std::unique_ptr<Renderer>> Renderer::New(gpu::Device& dev, vfs::FS* files,
                                                      std::shared_ptr<vlog::Logger> logger,
                                                      const gpu::Capabilities& caps, const Options& opt) {
  std::unique_ptr<Renderer> r(new Renderer(dev, files, std::move(logger), caps, opt));
  if (auto e = r->build()) {
    r->Close();
    return std::unexpected(e);
  }
  return r;
}

errs::Error Renderer::build() {
  up_ = std::make_unique<texture::Uploader>(dev_);
  // The cache calls back through this pointer to get pipeline settings. That holds because the
  // cache is a member of the renderer and the renderer cannot be copied.
  mats_ = std::make_unique<material::Cache>(
      dev_, caps_.ESSL, [this](shader::Domain d, int lanes, shader::Blend b) { return materialPipe(d, lanes, b); });
  textBuf_.reserve(256);
  meshes_ = std::make_unique<mesh::Batcher>(std::max<int64_t>(opt_.MaxMeshes, 1));
  inspection_ = std::make_unique<passInspection>();
  fx_ = std::make_unique<postProcessState>();
  initPostProcess(*fx_);
  lightState_ = std::make_unique<lightingState>();
  if (auto e = initPipelines()) return e;
  auto b = sprite::Batcher::New(dev_, opt_.MaxSprites);
  if (!b) return b.error();
  batcher_ = std::move(*b);
  if (opt_.SpriteLimit > 0) batcher_->SetLimit(opt_.SpriteLimit);
  auto b3 = sprite::Batcher3D::New(dev_, opt_.MaxSprites3D);
  if (!b3) return b3.error();
  sprites3d_ = std::move(*b3);
  auto dl = debug::Draw::New(dev_, opt_.MaxDebugVerts);
  if (!dl) return dl.error();
  dbg_ = std::move(*dl);
  // A refused sampler does not fail the build: Sampler() logs the error and the default stays a
  // zero handle.
  defSampler_ = Sampler(gpu::FilterNearest, gpu::FilterNearest, gpu::WrapClamp, gpu::WrapClamp, false);
  texture::Data white = texture::Solid(2, 2, {1, 1, 1, 1});
  auto wt = up_->Upload(white, {false, "render.white"});
  if (!wt) return wt.error();
  whiteTex_ = *wt;
  // The region covers one texel of the 2x2 texture. The material cache is given this region, even
  // if White() later answers with the debug font's texel.
  white_ = texture::Whole(whiteTex_, 2, 2).Sub(0, 0, 1, 1);
  material::Tex wtex;
  wtex.Texture = whiteTex_;
  wtex.Sampler = defSampler_;
  wtex.Region = white_;
  mats_->SetWhite(wtex);
  if (files_ != nullptr) {
    // The font is optional. On failure font_ stays null, so UIFont() returns null and White()
    // falls back to white_.
    auto f = text::LoadBitmap(*files_, *up_, "engine://fonts/debug.png", "engine://fonts/debug.json");
    if (f) {
      font_ = std::make_unique<text::BitmapFont>(std::move(*f));
    } else {
      log_.Warn("debug font is unavailable, text rendering disabled", vlog::F("err", f.error().Text()));
    }
  } else {
    log_.Warn("debug font is unavailable, text rendering disabled", vlog::F("err", "no file system"));
  }
  prof_ = gpuprof::Profiler::New(dev_, caps_);
  const char* ids[] = {"mesh_opaque", "mesh_blend", "sprites3d", "sprites", "debug"};
  for (int i = 0; i < 5; ++i) {
    PassDesc p;
    p.ID = ids[i];
    // Each pass names its predecessor, which chains the five: sprites3d (i = 2) runs after
    // mesh_blend. Custom passes may sort in between but cannot reorder the built-in ones.
    if (i > 0) p.After = {ids[i - 1]};
    p.Pass = std::make_shared<builtinPassRecord>(i);
    passes_.push_back(std::move(p));
  }
  // The frame is default-constructed with a null renderer, so this link must be set before a view
  // is recorded.
  vf_.r_ = this;
  return {};
}

// Each handle goes into its member as soon as it exists. An early return therefore loses nothing,
// since Close() finds the handles there.
errs::Error Renderer::initPipelines() {
  auto sh = loadShader("sprite", "sprite.vert", "sprite.frag");
  if (!sh) return sh.error();
  spriteShader_ = *sh;
  sh = loadShader("sprite3d", "sprite3d.vert", "sprite.frag");
  if (!sh) return sh.error();
  sprite3dShader_ = *sh;
  sh = loadShader("mesh", "mesh.vert", "mesh.frag");
  if (!sh) return sh.error();
  meshShader_ = *sh;
  sh = loadShader("debug", "debug.vert", "debug.frag");
  if (!sh) return sh.error();
  debugShader_ = *sh;
  // m is both the blend mode and the array index. Each round makes four pipelines: one for
  // sprites, one for 3D sprites and two for meshes, twelve in total.
  for (int m = 0; m < 3; ++m) {
    const gpu::BlendState blend = sprite::BlendState(sprite::BlendMode(m));
    auto p = dev_.CreatePipeline(
        rendererPipeline(spriteShader_, "sprite", gpu::PrimitiveTriangleStrip, sprite::Layout(), blend));
    if (!p) return p.error();
    spritePipes_[size_t(m)] = *p;
    gpu::PipelineDesc d3 = rendererPipeline(sprite3dShader_, "sprite3d", gpu::PrimitiveTriangleStrip, sprite::Layout3D(), blend);
    // 3D sprites are tested against depth but do not write it, so they are hidden by opaque meshes
    // without hiding each other.
    d3.Depth = {true, false, gpu::CompareLessEqual};
    p = dev_.CreatePipeline(d3);
    if (!p) return p.error();
    sprite3dPipes_[size_t(m)] = *p;
    for (int s = 0; s < 2; ++s) {
      gpu::PipelineDesc md = rendererPipeline(meshShader_, "mesh", gpu::PrimitiveTriangles, mesh::Layout(), blend);
      // Opaque meshes alone write depth. A blended mesh that did so would block surfaces behind it
      // that are drawn later.
      md.Depth = {true, m == sprite::BlendOpaque, gpu::CompareLess};
      // The second index selects culling: 0 drops back faces, 1 draws both sides.
      md.Cull = s == 0 ? gpu::CullBack : gpu::CullNone;
      p = dev_.CreatePipeline(md);
      if (!p) return p.error();
      meshPipes_[size_t(m)][size_t(s)] = *p;
    }
  }
  const gpu::BlendState pre = sprite::BlendState(sprite::BlendPremultiplied);
  auto p = dev_.CreatePipeline(rendererPipeline(debugShader_, "debug", gpu::PrimitiveLines, debug::Layout(), pre));
  if (!p) return p.error();
  debugPipe_ = *p;
  gpu::PipelineDesc dd = rendererPipeline(debugShader_, "debug.depth", gpu::PrimitiveLines, debug::Layout(), pre);
  dd.Depth = {true, false, gpu::CompareLessEqual};
  p = dev_.CreatePipeline(dd);
  if (!p) return p.error();
  debugDepthPipe_ = *p;
  // The four sizes equal those of the staging arrays ubBuf_, frameBuf_, viewBuf_ and drawBuf_ (64,
  // 16, 112 and 96 bytes). Change a buffer and its array together.
  auto b = createUniform(64, "render.screen");
  if (!b) return b.error();
  ub_ = *b;
  b = createUniform(16, "render.frame");
  if (!b) return b.error();
  ubFrame_ = *b;
  b = createUniform(112, "render.view");
  if (!b) return b.error();
  ubView_ = *b;
  b = createUniform(96, "render.draw");
  if (!b) return b.error();
  ubDraw_ = *b;
  return {};
}

errs::Result<gpu::Buffer> Renderer::createUniform(int64_t size, std::string_view label) {
  gpu::BufferDesc d;
  d.Usage = gpu::BufferUniform;
  d.Size = size;
  d.Dynamic = true;
  d.Label = std::string(label);
  return dev_.CreateBuffer(d);
}

// Both sources are read before the device is called, so a missing file creates no shader. The ES
// and desktop folders must hold the same file names.
errs::Result<gpu::Shader> Renderer::loadShader(const std::string& label, std::string_view vertex,
                                               std::string_view fragment) {
  if (files_ == nullptr) return std::unexpected(errs::New("vfs.not_found", "no file system for the built-in shaders"));
  const std::string dir = caps_.ESSL ? "engine://shaders/es/" : "engine://shaders/";
  auto vs = files_->ReadFile(dir + std::string(vertex));
  if (!vs) return std::unexpected(vs.error());
  auto fs = files_->ReadFile(dir + std::string(fragment));
  if (!fs) return std::unexpected(fs.error());
  gpu::ShaderDesc d;
  d.Label = label;
  d.Sources.push_back({gpu::StageVertex, std::string(vs->begin(), vs->end())});
  d.Sources.push_back({gpu::StageFragment, std::string(fs->begin(), fs->end())});
  return dev_.CreateShader(d);
}

// Sets just blend, layout and primitive; the shader and label are left empty. The cast requires
// shader::Blend and sprite::BlendMode to number their modes alike.
gpu::PipelineDesc Renderer::materialPipe(shader::Domain d, int lanes, shader::Blend b) const {
  gpu::PipelineDesc p;
  p.Blend = sprite::BlendState(sprite::BlendMode(b));
  // Post effects get no vertex layout, and their lane count is ignored.
  if (d == shader::Domain::Postfx) {
    p.Primitive = gpu::PrimitiveTriangleStrip;
  } else if (d == shader::Domain::Mesh2D) {
    p.Layout = mesh::LaneLayout(lanes);
    p.Primitive = gpu::PrimitiveTriangles;
  } else {
    p.Layout = sprite::LaneLayout(lanes);
    p.Primitive = gpu::PrimitiveTriangleStrip;
  }
  return p;
}

gpu::Sampler Renderer::Sampler(gpu::FilterMode min, gpu::FilterMode mag, gpu::WrapMode u, gpu::WrapMode v, bool mips) {
  const std::array<uint8_t, 5> key{uint8_t(min), uint8_t(mag), uint8_t(u), uint8_t(v), uint8_t(mips)};
  if (auto it = samplers_.find(key); it != samplers_.end()) return it->second;
  auto s = dev_.CreateSampler({min, mag, u, v, mips});
  // A failure is not stored in the map, so the next request for the same description asks the
  // device again.
  if (!s) {
    log_.Error("sampler creation failed", vlog::F("err", s.error().Text()));
    return {};
  }
  samplers_.emplace(key, *s);
  return *s;
}

texture::Region Renderer::White() const {
  // A Gen of 0 marks an empty handle, here a font that brings no white texel.
  if (font_ != nullptr && font_->White.Texture.Gen != 0) return font_->White;
  return white_;
}

const text::Font* Renderer::UIFont() {
  if (uiFont_ == nullptr && font_ != nullptr) uiFont_ = std::make_unique<text::Font>(font_->Font());
  return uiFont_.get();
}

// Also runs on a half-built renderer, hence the null and Gen checks. Handles are zeroed once
// released, so the destructor does not destroy them again after an explicit call. The device must
// still be alive.
void Renderer::Close() {
  if (inspection_ != nullptr) inspection_->closeTimers();
  closeShadowPreview();
  if (fx_ != nullptr) closePostProcess();
  if (lightState_ != nullptr) closeLighting();
  prof_.Close();
  dbg_.Close();
  if (batcher_ != nullptr) batcher_->Close();
  if (sprites3d_ != nullptr) sprites3d_->Close();
  if (mats_ != nullptr) mats_->Close();
  for (gpu::Buffer* b : {&ubFrame_, &ubView_, &ub_, &ubDraw_}) {
    if (b->Gen != 0) dev_.DestroyBuffer(*b);
    *b = {};
  }
  for (int m = 0; m < 3; ++m) {
    for (gpu::Pipeline* p : {&spritePipes_[size_t(m)], &spriteAuxPipes_[size_t(m)], &sprite3dPipes_[size_t(m)],
                             &meshPipes_[size_t(m)][0], &meshPipes_[size_t(m)][1]}) {
      if (p->Gen != 0) dev_.DestroyPipeline(*p);
      *p = {};
    }
  }
  for (gpu::Pipeline* p : {&debugPipe_, &debugDepthPipe_}) {
    if (p->Gen != 0) dev_.DestroyPipeline(*p);
    *p = {};
  }
  for (gpu::Shader* s : {&spriteShader_, &sprite3dShader_, &meshShader_, &debugShader_}) {
    if (s->Gen != 0) dev_.DestroyShader(*s);
    *s = {};
  }
  // The texture handle lives inside the font, so it has to be destroyed before the font is reset.
  if (font_ != nullptr && font_->Texture.Gen != 0) dev_.DestroyTexture(font_->Texture);
  font_.reset();
  uiFont_.reset();
  if (whiteTex_.Gen != 0) dev_.DestroyTexture(whiteTex_);
  whiteTex_ = {};
  white_ = {};
  // The map owns every sampler made by Sampler(). defSampler_ is a copy of one of them, so it is
  // cleared below and not destroyed a second time.
  for (auto& [k, s] : samplers_) dev_.DestroySampler(s);
  samplers_.clear();
  defSampler_ = {};
}

// A device without ContextState counts as never lost, and its generation stays 0.
bool Renderer::contextLost() const { return context_ != nullptr && context_->ContextLost(); }

uint64_t Renderer::contextGeneration() const { return context_ != nullptr ? context_->ContextGeneration() : 0; }

void Renderer::warnBudget(const char* msg) {
  if (warned_) return;
  warned_ = true;
  log_.Warn(msg);
}

}  // namespace vorn::render
