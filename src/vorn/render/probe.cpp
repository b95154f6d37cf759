// Probing: views recorded without drawing, each folding what it would draw into one
// fingerprint. Everything that reaches the GPU from a view is folded: its settings, every
// draw field but the counters a draw points at, what the draw's material and lanes hold
// (their contents change without their addresses), the debug lines, the clips, the
// lighting input and the clock. Textures are folded by handle: their texels are fixed when
// they are made (targets are written by the views of the frame, which are folded too).
#include <bit>
#include <cstring>

#include "vorn/render/material/material.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/renderer.hpp"

namespace vorn::render {

namespace {

// A 64-bit fold of words: one multiply and rotate per word. Values that compare equal
// but differ in their bits (0 and -0) fold apart, which only costs a frame drawn again.
struct probeFold {
  uint64_t h;
  void u(uint64_t v) { h = std::rotl((h ^ v) * 0x9E3779B97F4A7C15ull, 29); }
  void f(float v) { u(std::bit_cast<uint32_t>(v)); }
  void p(const void* ptr) { u(uint64_t(reinterpret_cast<uintptr_t>(ptr))); }
  void vec2(core::mathx::Vec2 v) { u(uint64_t(std::bit_cast<uint32_t>(v.X)) << 32 | std::bit_cast<uint32_t>(v.Y)); }
  void color(core::mathx::Color c) {
    f(c.R), f(c.G), f(c.B), f(c.A);
  }
  void rect(core::mathx::Rect r) { f(r.X), f(r.Y), f(r.W), f(r.H); }
  template <class Tag>
  void handle(core::handle::Handle<Tag> t) {
    u(uint64_t(t.Index) << 32 | t.Gen);
  }
  void bytes(const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    u(n);
    for (; n >= 8; n -= 8, b += 8) {
      uint64_t w;
      std::memcpy(&w, b, 8);
      u(w);
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, b, n);
      u(w);
    }
  }
  void region(const texture::Region& r) {
    u(uint64_t(r.SourceW) | uint64_t(r.SourceH) << 16 | uint64_t(r.TrimX) << 32 | uint64_t(r.TrimY) << 48);
    handle(r.Texture);
    vec2(r.UVMin), vec2(r.UVMax);
    u(uint64_t(r.W) | uint64_t(r.H) << 16);
  }
  void emission(const texture::Emission& e) {
    region(e.Region);
    u(uint64_t(e.Mode));
  }
  void lanes(const std::array<float, 16>* l) {
    if (l == nullptr) return u(0);
    bytes(l->data(), sizeof(float) * l->size());
  }
  void material(const material::Material* m) {
    p(m);
    if (m == nullptr) return;
    p(m->Shader().get());
    u(uint64_t(m->Mask()) | uint64_t(uint32_t(m->VariantIndex())) << 32);
    u(uint64_t(m->Blend()) | uint64_t(m->Failed()) << 8);
    u(m->Generation());
    bytes(m->UniformData().data(), m->UniformData().size());
    lanes(&m->DefaultLanes());
    for (const material::Tex& t : m->Textures()) {
      handle(t.Texture), handle(t.Sampler);
      region(t.Region);
      u(uint64_t(t.RegionOnly) | uint64_t(t.NormalMap) << 1 | uint64_t(t.EmissionMode) << 8);
    }
  }
  void mat4(const core::mathx::Mat4& m) { bytes(m.M, sizeof m.M); }
  void id(core::ids::NodeID n) { u(n.Hi), u(n.Lo); }
};

// The fold of a sprite draw is checked against its layout: a field added to the draw
// must be folded here too.
static_assert(sizeof(void*) != 8 || sizeof(sprite::Draw) == 176, "fold the new field of render::sprite::Draw in probeSprite");
static_assert(sizeof(void*) != 8 || sizeof(mesh::Draw) == 256, "fold the new field of render::mesh::Draw in probeMesh");
static_assert(sizeof(void*) != 8 || sizeof(view::View) == 312, "fold the new field of render::view::View in probeView");

}  // namespace

void Renderer::BeginProbe() {
  probing_ = true;
  probeUnknown_ = false;
  probe_ = 0x6A09E667F3BCC909ull;
}

uint64_t Renderer::EndProbe() {
  probing_ = false;
  if (probeUnknown_) return 0;
  return probe_ == 0 ? 1 : probe_;
}

void Renderer::probeView(const ViewFrame& vf) {
  const view::View& v = vf.view_;
  probeFold k{probe_};
  k.u(0x5649455753ull);  // a view begins
  k.u(v.ID.Scope), k.id(v.ID.Node), k.u(v.OutputID.Scope), k.id(v.OutputID.Node);
  k.u(uint64_t(v.OutputPolicy) | uint64_t(v.DeferResolve) << 8 | uint64_t(v.Projection) << 16 |
      uint64_t(v.DoClear) << 24 | uint64_t(v.ClearWholeTarget) << 32 | uint64_t(v.Scale) << 40);
  k.vec2(v.Camera.Position), k.f(v.Camera.Rotation), k.f(v.Camera.Zoom);
  k.mat4(v.Eye);
  k.f(v.FOV), k.f(v.OrthoSize), k.f(v.Near), k.f(v.Far);
  k.rect(v.Viewport);
  k.handle(v.Target), k.handle(v.DepthTarget);
  k.u(uint64_t(v.TargetSubresource.Layer)), k.u(uint64_t(v.TargetSubresource.Mip));
  k.u(uint64_t(v.DepthSubresource.Layer)), k.u(uint64_t(v.DepthSubresource.Mip));
  k.u(uint64_t(v.TargetW)), k.u(uint64_t(v.TargetH));
  k.f(v.PixelScale), k.f(v.PixelsPerUnit), k.f(v.ZMin), k.f(v.ZMax);
  k.color(v.Clear);
  k.u(v.Layers);
  k.vec2(v.Virtual);
  k.bytes(v.Label.data(), v.Label.size());
  // The frame uniforms every pass reads.
  k.f(clock_.Time), k.f(clock_.Delta), k.f(clock_.Unscaled), k.u(clock_.Frame);
  k.u(uint64_t(fbW_)), k.u(uint64_t(fbH_)), k.f(fbScale_);
  probe_ = k.h;
}

void Renderer::probeSprite(const sprite::Draw& d) {
  probeFold k{probe_};
  k.region(d.Region);
  k.vec2(d.Position), k.vec2(d.Size), k.vec2(d.Scale);
  k.f(d.Rotation);
  k.vec2(d.Origin);
  k.f(d.Z);
  k.color(d.Tint);
  k.u(uint64_t(uint16_t(d.Layer)) | uint64_t(uint16_t(d.Order)) << 16 | uint64_t(d.Blend) << 32 |
      uint64_t(d.FlipX) << 40 | uint64_t(d.FlipY) << 41 | uint64_t(d.HasLinear) << 42 | uint64_t(d.Lighting) << 43 |
      uint64_t(d.PixelCoverage) << 44);
  k.u(d.LightSet);
  k.handle(d.Sampler);
  k.material(d.Material);
  k.lanes(d.Lanes);
  k.u(d.VisibilityLayers);
  if (d.Surface != nullptr) {
    k.region(d.Surface->Normal);
    k.emission(d.Surface->Emission);
  } else {
    k.u(0);
  }
  if (d.HasLinear) k.f(d.Linear[0]), k.f(d.Linear[1]), k.f(d.Linear[2]), k.f(d.Linear[3]);
  probe_ = k.h;
}

void Renderer::probeMesh(const mesh::Draw& d) {
  probeFold k{probe_};
  k.u(d.VisibilityLayers);
  k.u(d.LightSet);
  k.region(d.Normal);
  k.emission(d.Emission);
  k.p(d.Mesh);
  k.mat4(d.World);
  k.region(d.Texture);
  k.handle(d.Sampler);
  k.color(d.Color);
  k.u(uint64_t(d.Blend) | uint64_t(d.DoubleSided) << 8 | uint64_t(d.Is2D) << 9 | uint64_t(uint16_t(d.Layer)) << 16 |
      uint64_t(uint16_t(d.Order)) << 32);
  k.f(d.Z);
  k.material(d.Material);
  k.lanes(d.Lanes);
  probe_ = k.h;
}

void Renderer::probeSprite3D(const sprite::Draw3D& d) {
  probeFold k{probe_};
  k.region(d.Region);
  k.mat4(d.World);
  k.vec2(d.Size), k.vec2(d.Origin);
  k.color(d.Tint);
  k.u(uint64_t(uint16_t(d.Layer)) | uint64_t(uint16_t(d.Order)) << 16 | uint64_t(d.Blend) << 32 |
      uint64_t(d.FlipX) << 40 | uint64_t(d.FlipY) << 41);
  k.handle(d.Sampler);
  probe_ = k.h;
}

void Renderer::probeLighting(const lighting::Input* in) {
  probeFold k{probe_};
  k.p(in);
  if (in != nullptr) {
    k.u(uint64_t(in->Debug) | uint64_t(in->OutputLit) << 8 | uint64_t(in->HasEnvironment) << 9 |
        uint64_t(in->Disabled) << 10);
    for (const lighting::Light& l : in->Lights) {
      k.id(l.ID);
      k.u(uint64_t(l.Type) | uint64_t(l.Shadows) << 8);
      k.vec2(l.Position), k.vec2(l.Direction);
      k.color(l.Color);
      k.f(l.Intensity), k.f(l.Range), k.f(l.Height), k.f(l.InnerAngle), k.f(l.OuterAngle), k.f(l.Falloff);
      k.f(l.Elevation), k.f(l.ShadowSoftness);
      k.region(l.Cookie);
      k.u(l.Layers), k.u(l.ShadowCasterMask), k.u(uint64_t(uint32_t(l.Priority)));
    }
    k.u(in->Lights.size());
    for (const lighting::Occluder& o : in->Occluders) {
      k.vec2(o.Bounds.Min), k.vec2(o.Bounds.Max);
      k.id(o.ID);
      k.u(o.Part), k.u(o.GeometryRevision), k.u(o.TransformRevision);
      k.u(uint64_t(o.First)), k.u(uint64_t(o.Count));
      k.u(uint64_t(o.Closed) | uint64_t(o.Cull) << 8);
      k.u(o.Layers);
    }
    k.u(in->Occluders.size());
    for (core::mathx::Vec2 pt : in->Points) k.vec2(pt);
    k.u(in->Points.size());
    const lighting::Environment& e = in->Environment;
    k.color(e.Ambient);
    k.f(e.AmbientIntensity), k.f(e.Exposure);
    k.u(uint64_t(e.ColorMode));
    k.u(uint64_t(e.ShadowResolution)), k.u(uint64_t(e.MaxShadowedLights));
  }
  probe_ = k.h;
}

void Renderer::probeClip(float x, float y, float w, float h, bool push) {
  probeFold k{probe_};
  k.u(push ? 0x50555348ull : 0x504F50ull);
  if (push) k.f(x), k.f(y), k.f(w), k.f(h);
  probe_ = k.h;
}

void Renderer::probeEnd() {
  probeFold k{probe_};
  for (debug::Space s : {debug::SpaceWorld, debug::SpaceOverlay, debug::SpaceScreen}) {
    const std::vector<debug::Vertex>& v = dbg_.Vertices(s);
    k.bytes(v.data(), v.size() * sizeof(debug::Vertex));
  }
  k.u(0x454E44ull);  // the view ends
  probe_ = k.h;
}

}  // namespace vorn::render
