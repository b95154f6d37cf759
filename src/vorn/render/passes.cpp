// The built-in passes of a view: opaque and blended meshes, 3D sprites, sprites with the
// 2D meshes interleaved by sort key, and debug lines; with what each binds.
#include <algorithm>
#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"

namespace vorn::render {

namespace mathx = core::mathx;

void Renderer::runBuiltin(int which, PassContext& ctx) {
  switch (which) {
    case 0:
      drawMeshes(ctx, meshes_->Opaque());
      break;
    case 1:
      drawMeshes(ctx, meshes_->Transparent());
      break;
    case 2:
      sprite3DPass(ctx);
      break;
    case 3:
      spritePass(ctx);
      break;
    default:
      debugPass(ctx);
      break;
  }
}

// ---- sprites ---------------------------------------------------------------------------------

gpu::Pipeline Renderer::spriteAuxPipeline(sprite::BlendMode m) {
  const size_t i = size_t(m) < 3 ? size_t(m) : 0;
  if (spriteAuxPipes_[i].Gen != 0) return spriteAuxPipes_[i];
  gpu::PipelineDesc d;
  d.Shader = spriteShader_;
  d.Layout = sprite::AuxLayout();  // the affine part of the auxiliary record at location 9
  d.Blend = sprite::BlendState(sprite::BlendMode(i));
  d.Primitive = gpu::PrimitiveTriangleStrip;
  d.Label = "sprite.affine";
  auto p = dev_.CreatePipeline(d);
  if (!p) return {};
  spriteAuxPipes_[i] = *p;
  return *p;
}

bool Renderer::bindSpriteMaterial(gpu::Pass& p, const sprite::Batch& b) {
  const bool trim = b.TrimFirst >= 0, aux = b.AuxFirst >= 0;
  if (caps_.ESSL && b.LightSet != 0 && vf_.lighting_ != nullptr && b.LightSet <= vf_.sets_.size()) {
    const lighting::Set& set = vf_.sets_[b.LightSet - 1];
    material::LightSignature sig;
    sig.Count = std::min(set.Count, 8);
    for (int i = 0; i < sig.Count; ++i) {
      const int li = set.Indices[size_t(i)];
      uint8_t t = uint8_t(vf_.lighting_->Lights[size_t(li)].Type);
      if (vf_.lightResources_ != nullptr && size_t(li) < vf_.lightResources_->shadowFor.size() &&
          vf_.lightResources_->shadowFor[size_t(li)] >= 0)
        t |= 4;
      sig.Lights[size_t(i)] = t;
    }
    return mats_->BindSpriteLightSet(p, b.Material, trim, aux, b.Opaque, sig);
  }
  return mats_->BindSpriteCoverage(p, b.Material, trim, aux, b.Opaque);
}

bool Renderer::bindSprite(gpu::Pass& p, const sprite::Batch& b, bool lanesUploaded) {
  if (b.Material == nullptr) {
    if (b.AuxFirst < 0) {
      p.SetPipeline(spritePipes_[size_t(b.Blend) < 3 ? size_t(b.Blend) : 0]);
      return true;
    }
    const gpu::Pipeline aux = spriteAuxPipeline(b.Blend);
    if (aux.Gen == 0) return false;
    p.SetPipeline(aux);
    p.SetVertexBufferAt(3, batcher_->AuxBuffer(), b.AuxFirst * 80);
    return true;
  }
  if (b.LaneFirst >= 0 && !lanesUploaded) return false;
  if (!bindSpriteMaterial(p, b)) return false;
  if (b.LaneFirst >= 0) p.SetVertexBufferAt(1, batcher_->LaneBuffer(), b.LaneFirst * 64);
  if (b.TrimFirst >= 0) p.SetVertexBufferAt(2, batcher_->TrimBuffer(), b.TrimFirst * 16);
  if (b.AuxFirst >= 0) p.SetVertexBufferAt(3, batcher_->AuxBuffer(), b.AuxFirst * 80);
  const shader::Features f = b.Material->Shader()->Features;
  if (f & shader::FeatureLighting) {
    if (!bindLighting(p, b.LightSet, b.Normal, b.Emission, (f & shader::FeatureSurfaceChannels) != 0)) return false;
    if (f & shader::FeatureSurfaceChannels) bindSurface(p, b.EmissionMode, {}, {});
  }
  return true;
}

void Renderer::spritePass(PassContext& ctx) {
  const std::vector<sprite::Batch>& batches = batcher_->Build();
  const std::vector<mesh::Item>& twoD = meshes_->TwoD();
  if (batches.empty() && twoD.empty()) return;
  gpu::Pass& p = *ctx.Pass;
  batcher_->Upload();
  const bool lanesUploaded = batcher_->UploadLanes();
  const bool trimUploaded = batcher_->UploadTrim();
  const bool auxUploaded = batcher_->UploadAux();
  batcher_->ProfileUploads(batches, lanesUploaded, trimUploaded, auxUploaded);
  if (auxUploaded) stats_.InstanceBytes += uint32_t(80 * batcher_->AuxOut().size());
  if (trimUploaded) stats_.InstanceBytes += uint32_t(16 * batcher_->TrimOut().size());
  if (lanesUploaded) stats_.MaterialLaneBytes += 64 * uint64_t(batcher_->LaneOut().size());
  const sprite::BatchBreaks br = batcher_->Breaks();
  stats_.MaterialBreaks += br.Material;
  stats_.TextureBreaks += br.Texture;
  stats_.PipelineBreaks += br.Pipeline;
  stats_.ClipBreaks += br.Clip;
  stats_.LightingBreaks += br.Lighting;
  const mathx::Rect vp = ctx.View->LetterboxViewport();
  size_t cursor = 0;
  auto drawMesh = [&](size_t i) {
    p.SetScissor(vp, false);
    drawMeshes(ctx, std::span<const mesh::Item>(&twoD[i], 1));
  };
  for (const sprite::Batch& b : batches) {
    if (b.Texture.Gen == 0) continue;
    int64_t k = b.First;
    const int64_t end = b.First + b.Count;
    while (k < end) {
      const uint64_t key = batcher_->Key(k);
      while (cursor < twoD.size() && twoD[cursor].Key < key) drawMesh(cursor++);
      int64_t runEnd = end;
      if (cursor < twoD.size()) {
        const uint64_t next = twoD[cursor].Key;
        runEnd = k + 1;
        while (runEnd < end && batcher_->Key(runEnd) < next) ++runEnd;
      }
      sprite::Batch run = b;
      run.First = k;
      run.Count = runEnd - k;
      const int64_t shift = k - b.First;
      if (run.LaneFirst >= 0) run.LaneFirst += shift;
      if (run.TrimFirst >= 0) run.TrimFirst += shift;
      if (run.AuxFirst >= 0) run.AuxFirst += shift;
      if (k > b.First) ++stats_.MeshBreaks;
      if ((run.TrimFirst < 0 || trimUploaded) && (run.AuxFirst < 0 || auxUploaded) && bindSprite(p, run, lanesUploaded)) {
        p.SetVertexBufferAt(0, batcher_->Buffer(), k * 52);
        p.SetTexture(0, run.Texture, run.Sampler);
        if (run.Scissor) {
          p.SetScissor(run.Clip, true);
        } else {
          p.SetScissor(vp, false);
        }
        p.DrawInstanced(4, run.Count);
        batcher_->ProfileDraw(k, runEnd);
        ++stats_.Batches;
        stats_.Instances += uint32_t(run.Count);
      }
      k = runEnd;
    }
  }
  if (cursor < twoD.size()) {
    p.SetScissor(vp, false);
    drawMeshes(ctx, std::span<const mesh::Item>(twoD).subspan(cursor));
  }
  stats_.InstanceBytes += uint32_t(52 * batcher_->Len());
}

// ---- 3D sprites ------------------------------------------------------------------------------

void Renderer::sprite3DPass(PassContext& ctx) {
  const std::vector<sprite::Batch>& batches = sprites3d_->Build();
  if (batches.empty()) return;
  sprites3d_->Upload();
  gpu::Pass& p = *ctx.Pass;
  for (const sprite::Batch& b : batches) {
    if (b.Texture.Gen == 0) continue;
    p.SetPipeline(sprite3dPipes_[size_t(b.Blend) < 3 ? size_t(b.Blend) : 0]);
    p.SetVertexBufferAt(0, sprites3d_->Buffer(), b.First * 56);
    p.SetTexture(0, b.Texture, b.Sampler);
    p.DrawInstanced(4, b.Count);
    ++stats_.Batches;
    stats_.Instances += uint32_t(b.Count);
  }
}

// ---- meshes ----------------------------------------------------------------------------------

void Renderer::setDrawUniform(gpu::Pass& p, const mesh::Item& it) {
  const mesh::Draw& d = it.Draw;
  std::memcpy(drawBuf_.data(), d.World.M, 64);
  mathx::Color c = d.Color;
  if (c.R == 0 && c.G == 0 && c.B == 0 && c.A == 0) c = {1, 1, 1, 1};
  const float tint[4] = {c.R * c.A, c.G * c.A, c.B * c.A, c.A};
  std::memcpy(drawBuf_.data() + 64, tint, 16);
  const float uv[4] = {d.Texture.UVMin.X, d.Texture.UVMin.Y, d.Texture.UVMax.X, d.Texture.UVMax.Y};
  std::memcpy(drawBuf_.data() + 80, uv, 16);
  dev_.UpdateBuffer(ubDraw_, 0, drawBuf_);
  p.SetUniformBuffer(3, ubDraw_);
}

void Renderer::drawMeshes(PassContext& ctx, std::span<const mesh::Item> items) {
  gpu::Pass& p = *ctx.Pass;
  for (const mesh::Item& it : items) {
    const mesh::Draw& d = it.Draw;
    if (d.Material != nullptr) {
      if (!mats_->BindDomain(p, d.Material, shader::Domain::Mesh2D) || !mats_->BindLanes(p, d.Material, d.Lanes))
        continue;
      const shader::Features f = d.Material->Shader()->Features;
      if (f & shader::FeatureLighting) {
        if (!bindLighting(p, d.LightSet, d.Normal.Texture, d.Emission.Region.Texture,
                          (f & shader::FeatureSurfaceChannels) != 0))
          continue;
      }
      const uint8_t mode = (d.Emission.Region.Texture.Gen != 0 &&
                            (d.Emission.Mode == texture::EmissionRGB || d.Emission.Mode == texture::EmissionMask))
                               ? uint8_t(d.Emission.Mode)
                               : 0;
      bindSurface(p, mode, d.Normal, d.Emission);
    } else {
      const size_t blend = size_t(d.Blend) < 3 ? size_t(d.Blend) : 0;
      p.SetPipeline(meshPipes_[blend][d.DoubleSided ? 1 : 0]);
    }
    setDrawUniform(p, it);
    p.SetVertexBuffer(0, d.Mesh->VB);
    p.SetIndexBuffer(d.Mesh->IB);
    p.SetTexture(0, d.Texture.Texture, d.Sampler);
    p.DrawIndexed(d.Mesh->Count, 0);
    ++stats_.MeshDraws;
  }
}

// ---- debug lines -----------------------------------------------------------------------------

void Renderer::drawLines(gpu::Pass& p, gpu::Pipeline pipe, debug::Range r) {
  p.SetPipeline(pipe);
  p.SetVertexBuffer(0, dbg_.Buffer());
  p.Draw(r.First, r.Count);
  stats_.DebugVerts += uint32_t(r.Count);
}

void Renderer::debugPass(PassContext& ctx) {
  const debug::Ranges r = dbg_.Upload();
  if (r.World.Count == 0 && r.Overlay.Count == 0 && r.Screen.Count == 0) return;
  gpu::Pass& p = *ctx.Pass;
  const view::View& v = *ctx.View;
  if (r.World.Count > 0) drawLines(p, v.UsesDepth() ? debugDepthPipe_ : debugPipe_, r.World);
  if (r.Overlay.Count > 0) drawLines(p, debugPipe_, r.Overlay);
  if (r.Screen.Count > 0) {
    view::View& s = screenView_;
    s = view::View{};
    const float scale = v.PixelScale > 0 ? v.PixelScale : 1;
    s.Projection = view::Projection2D;
    s.PixelScale = scale;
    s.Camera = {{float(v.TargetW) / scale / 2, float(v.TargetH) / scale / 2}, 0, scale};
    s.Viewport = {0, 0, float(v.TargetW), float(v.TargetH)};
    s.Target = v.Target;
    s.TargetW = v.TargetW;
    s.TargetH = v.TargetH;
    s.PixelsPerUnit = 1;
    s.ZMin = 0;
    s.ZMax = 1;
    s.Layers = ~uint64_t(0);
    s.Label = "screen";
    putScreen(s.ViewProjection(caps_));
    p.SetUniformBuffer(1, ub_);
    drawLines(p, debugPipe_, r.Screen);
    p.SetUniformBuffer(1, ubView_);
  }
}

}  // namespace vorn::render
