// Shadow and cookie mask arrays of a lit view: ranking shadowed lights, assigning and
// caching mask layers, drawing shadow geometry and copying cookies.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render {

namespace errs = core::errs;

namespace {

// A steady clock does not jump with the system time, so the difference of two readings is a usable
// duration.
uint64_t auxNow() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// a ranks ahead of b for a shadow layer.
bool shadowBefore(const lighting::Light& a, const lighting::Light& b) {
  // Orders by priority, then by brightest colour channel times intensity times range, then by
  // lower ID. For example, 1 * 2 * 10 = 20 goes ahead of 1 * 1 * 15 = 15. A NaN weight is not
  // equal to itself, so such a pair falls through to the IDs instead of being compared.
  if (a.Priority != b.Priority) return a.Priority > b.Priority;
  const float wa = std::max({a.Color.R, a.Color.G, a.Color.B}) * a.Intensity * a.Range;
  const float wb = std::max({b.Color.R, b.Color.G, b.Color.B}) * b.Intensity * b.Range;
  if (wa != wb && wa == wa && wb == wb) return wa > wb;
  if (a.ID.Hi != b.ID.Hi) return a.ID.Hi < b.ID.Hi;
  return a.ID.Lo < b.ID.Lo;
}

}  // namespace

// Gives the selected lights of a view their shadow and cookie layers, redrawing only the layers
// whose content is out of date. The light sets and dropped flags of vf must be filled beforehand.
// Returns false only when a whole array cannot be prepared; a failure on one light leaves its
// entry at -1 and the others go on. A view with nothing to light returns true untouched.
bool Renderer::prepareLightingAux(ViewFrame& vf, const lighting::Environment& env) {
  const lighting::Input* in = vf.lighting_;
  if (in == nullptr || in->Disabled || vf.litCount_ == 0 || frame_ == nullptr) return true;
  const uint64_t start = auxNow();
  // The destructor adds the elapsed time on each way out below, including the early failures.
  struct timed {
    Renderer* r;
    uint64_t start;
    ~timed() { r->stats_.LightingAuxNS += auxNow() - start; }
  } timer{this, start};
  lightingState& L = *lightState_;
  lightingView* v = viewLighting(vf);
  vf.lightResources_ = v;
  v->dropped.clear();
  for (size_t i = 0; i < vf.droppedLights_.size(); ++i)
    if (vf.droppedLights_[i]) v->dropped.push_back(in->Lights[i].ID);
  // active applies to this call only, while valid stays set so that a mask drawn earlier can be
  // reused.
  for (shadowLayer& s : v->shadow) s.active = false;
  const size_t n = in->Lights.size();
  if (v->shadowFor.capacity() < 16) v->shadowFor.reserve(16);
  if (v->cookieFor.capacity() < 16) v->cookieFor.reserve(16);
  // -1 means no layer. Entries are indexed like in->Lights and change only once a layer is ready.
  v->shadowFor.assign(n, -1);
  v->cookieFor.assign(n, -1);
  // Marks the lights that some receiver selected; the others get neither a shadow layer nor a
  // cookie layer.
  L.used.assign(n, false);
  for (const lighting::Set& s : vf.sets_)
    for (int k = 0; k < s.Count; ++k) L.used[size_t(s.Indices[size_t(k)])] = true;

  // Shadow candidates, best first, at most MaxShadowedLights.
  const size_t limit = size_t(std::max<int64_t>(env.MaxShadowedLights, 0));
  std::vector<int>& ranked = L.ranked;
  ranked.clear();
  for (size_t i = 0; i < n; ++i) {
    const lighting::Light& l = in->Lights[i];
    if (!L.used[i] || !l.Shadows || l.Type == lighting::TypeDirectional || l.ShadowCasterMask == 0) continue;
    // Finds the light's rank by walking up from the weakest entry, so ranked stays sorted and
    // never keeps more than limit lights. With a limit of 2 and A, B ranked, a light C between
    // them gives A, C, B, and B is removed again. Each loser is counted once, either here or when
    // it is pushed out. A limit of 0 drops every candidate.
    size_t at = ranked.size();
    while (at > 0 && shadowBefore(l, in->Lights[size_t(ranked[at - 1])])) --at;
    if (at >= limit) {
      ++stats_.DroppedShadowLights;
      continue;
    }
    ranked.insert(ranked.begin() + std::ptrdiff_t(at), int(i));
    if (ranked.size() > limit) {
      ranked.pop_back();
      ++stats_.DroppedShadowLights;
    }
  }
  if (!ranked.empty()) {
    if (!prepareShadowArray(*v, env.ShadowResolution, env.MaxShadowedLights)) return false;
    // These fixed arrays are indexed by rank, so the environment's shadowed light budget must not
    // exceed 16, the limit that its validation enforces.
    std::array<int, 16> layerOf;
    layerOf.fill(-1);
    std::array<bool, 16> taken{};
    // Lights that already own a layer claim it first, whatever their rank now, and newcomers take
    // what is left in the second pass. With A in layer 0 and B in layer 1, ranking C, B keeps B in
    // 1 and puts C in 0. Handing out layers by rank alone would overwrite masks that could be
    // reused.
    for (size_t c = 0; c < ranked.size(); ++c) {
      const lighting::Light& l = in->Lights[size_t(ranked[c])];
      for (int64_t k = 0; k < v->shadowLayers && k < 16; ++k) {
        const shadowLayer& s = v->shadow[size_t(k)];
        if (s.valid && s.light == l.ID && !taken[size_t(k)]) {
          layerOf[c] = int(k);
          taken[size_t(k)] = true;
          break;
        }
      }
    }
    for (size_t c = 0; c < ranked.size(); ++c) {
      if (layerOf[c] >= 0) continue;
      for (int64_t k = 0; k < v->shadowLayers && k < 16; ++k) {
        if (!taken[size_t(k)]) {
          layerOf[c] = int(k);
          taken[size_t(k)] = true;
          break;
        }
      }
    }
    const uint64_t gen = contextGeneration();
    for (size_t c = 0; c < ranked.size(); ++c) {
      const int li = ranked[c];
      const int layer = layerOf[c];
      if (layer < 0) continue;
      const lighting::Light& l = in->Lights[size_t(li)];
      shadowLayer& s = v->shadow[size_t(layer)];
      const uint64_t key = lighting::ShadowKey(&l, in, env.ShadowResolution, gen);
      // The key covers the resolution and the context generation as well as the scene, so a match
      // means the stored mask can be sampled as it is.
      if (s.valid && s.key == key) {
        ++stats_.ShadowCacheHits;
      } else {
        const uint64_t t0 = auxNow();
        auto err = lighting::BuildShadow(&l, in, L.shadowVerts);
        stats_.ShadowGeometryNS += auxNow() - t0;
        if (err) {
          lightingFailure(err);
          // The light goes without a shadow for this call. The layer's record is left alone
          // because its texture has not been touched, so it still describes what is stored there.
          continue;
        }
        if (!drawShadow(*v, layer, L.shadowVerts)) continue;
        // Finds the smallest y that any shadow triangle reaches; an empty mask keeps 1.
        float y0 = 1;
        for (const core::mathx::Vec2& p : L.shadowVerts) y0 = std::min(y0, p.Y);
        // Moves that bound towards 0 by the softness, capped at 4, plus 2 texels. With y0 = 0.75,
        // softness 1 and resolution 256 it is 0.75 - 3 / 256, about 0.738. No triangle lies at a
        // smaller y.
        s.certifiedTop =
            std::max(0.0f, y0 - (std::min(l.ShadowSoftness, 4.0f) + 2) / float(env.ShadowResolution));
        // Recorded only after the draw succeeded; setting the key earlier would turn a failed draw
        // into a cache hit next time.
        s.key = key;
        s.light = l.ID;
        s.valid = true;
        ++stats_.DirtyShadowMasks;
      }
      // Reached by reused and freshly drawn masks alike, and skipped by every failure above.
      v->shadowFor[size_t(li)] = layer;
      s.active = true;
    }
  }

  // Cookies: one layer per sprite light with a cookie, in light order.
  int64_t next = 0;
  const uint64_t gen = contextGeneration();
  for (size_t i = 0; i < n; ++i) {
    const lighting::Light& l = in->Lights[i];
    if (!L.used[i] || l.Type != lighting::TypeSprite || l.Cookie.Texture.Gen == 0) continue;
    // The limit equals the number of layers that prepareCookieArray creates, so both must change
    // together.
    if (next >= 32) {
      ++stats_.DroppedCookieLights;
      continue;
    }
    // The array is created when the first cookie is needed, so views without cookies do not pay
    // for it.
    if (v->cookies.Gen == 0 && !prepareCookieArray(*v)) return false;
    const int64_t layer = next++;
    cookieLayer& c = v->cookie[size_t(layer)];
    // Layers are cached by position and not by light. If an earlier cookie light goes away, the
    // later ones move down a layer and are copied again.
    if (!c.valid || !(c.region == l.Cookie) || c.generation != gen) {
      if (!drawCookie(*v, layer, l.Cookie)) continue;
      c.region = l.Cookie;
      c.generation = gen;
      c.valid = true;
      ++stats_.CookieCopies;
    }
    v->cookieFor[i] = int(layer);
  }
  return true;
}

// Makes v.shadows an array of the requested size that has been checked in the current context
// generation. If only the generation changed, the texture is kept and just validated again. On
// failure v keeps its previous array and records.
bool Renderer::prepareShadowArray(lightingView& v, int64_t resolution, int64_t layers) {
  const bool current = v.shadows.Gen != 0 && v.resolution == resolution && v.shadowLayers == layers;
  const uint64_t gen = contextGeneration();
  if (current && v.shadowFBOGeneration == gen) return true;
  gpu::Texture array = v.shadows;
  if (!current) {
    gpu::TextureDesc d;
    d.Width = d.Height = resolution;
    d.Dimension = gpu::Texture2DArray;
    d.Layers = layers;
    d.Format = gpu::FormatR8;
    d.Label = "lighting.shadow-array";
    auto t = dev_.CreateTexture(d);
    if (!t) {
      lightingFailure(t.error());
      return false;
    }
    array = *t;
  }
  if (validator_ != nullptr) {
    gpu::PassDesc pd;
    pd.Target = array;
    pd.ClearRect = {0, 0, float(resolution), float(resolution)};
    // Each layer is drawn to as a target of its own, so each one is validated.
    for (int64_t k = 0; k < layers; ++k) {
      pd.TargetSubresource = {k, 0};
      if (auto st = validator_->ValidateRenderTarget(pd); !st) {
        // Only an array created in this call may be destroyed here; otherwise array is the texture
        // that v still holds.
        if (!current) dev_.DestroyTexture(array);
        lightingFailure(st.error());
        return false;
      }
    }
  }
  if (!current) {
    // The old array goes only after its replacement has passed validation. The layer records are
    // reset with it, because the masks they describe were in the destroyed texture.
    if (v.shadows.Gen != 0) dev_.DestroyTexture(v.shadows);
    v.shadows = array;
    v.resolution = resolution;
    v.shadowLayers = layers;
    v.shadow = {};
  }
  v.shadowFBOGeneration = gen;
  return true;
}

// Draws one mask into one layer. Every failure returns before the pass begins, so the layer then
// still holds its former mask, which the caller relies on when it leaves the cache record
// unchanged.
bool Renderer::drawShadow(lightingView& v, int64_t layer, const std::vector<core::mathx::Vec2>& verts) {
  lightingState& L = *lightState_;
  // Created at the first mask and kept. Shader and pipeline are stored only once both exist, so a
  // failed attempt is retried by the next call.
  if (L.shadowPipe.Gen == 0) {
    auto sh = loadShader("lighting.shadow", "shadow.vert", "shadow.frag");
    if (!sh) {
      lightingFailure(sh.error());
      return false;
    }
    gpu::PipelineDesc d;
    d.Shader = *sh;
    d.Layout.Attrs = {{0, 0, gpu::VertexFloat32x2, 0}};
    d.Layout.Strides[0] = 8;
    d.Primitive = gpu::PrimitiveTriangles;
    d.Label = "lighting.shadow-union";
    auto p = dev_.CreatePipeline(d);
    if (!p) {
      dev_.DestroyShader(*sh);
      lightingFailure(p.error());
      return false;
    }
    L.shadowShader = *sh;
    L.shadowPipe = *p;
  }
  // Each vertex is two floats, 8 bytes, matching the stride of the pipeline layout.
  const size_t need = verts.size() * 8;
  if (L.shadowBytes.size() < need) L.shadowBytes.resize(std::max<size_t>({need, L.shadowBytes.size() * 2, 8192}));
  if (need > 0) std::memcpy(L.shadowBytes.data(), verts.data(), need);
  if (L.shadowCapacity < int64_t(need)) {
    gpu::BufferDesc b;
    b.Usage = gpu::BufferVertex;
    // Growing to at least double keeps reallocations rare: 1500 vertices need 12000 bytes, and a
    // buffer of 8192 grows to 16384.
    b.Size = std::max<int64_t>({int64_t(need), 2 * L.shadowCapacity, 8192});
    b.Dynamic = true;
    b.Label = "lighting.shadow-vertices";
    auto buf = dev_.CreateBuffer(b);
    if (!buf) {
      lightingFailure(buf.error());
      return false;
    }
    // The old buffer is released only when the new one exists, so a failed creation leaves the
    // state usable.
    if (L.shadowVB.Gen != 0) dev_.DestroyBuffer(L.shadowVB);
    L.shadowVB = *buf;
    L.shadowCapacity = b.Size;
  }
  if (need > 0) {
    dev_.UpdateBuffer(L.shadowVB, 0, gpu::Bytes(L.shadowBytes.data(), need));
    stats_.ShadowUploadBytes += need;
  }
  gpu::PassDesc& pd = L.scratchPass;
  resetPassDesc(pd, "lighting.shadow");
  pd.Target = v.shadows;
  pd.TargetSubresource = {layer, 0};
  pd.ClearRect = {0, 0, float(v.resolution), float(v.resolution)};
  // White means unshadowed. The pass runs even without triangles, because its clear is what
  // removes the layer's previous mask.
  pd.ClearColor = {1, 1, 1, 1};
  pd.Color = gpu::LoadClear;
  gpu::Pass& p = frame_->BeginPass(pd);
  p.SetViewport({0, 0, float(v.resolution), float(v.resolution)});
  if (!verts.empty()) {
    p.SetPipeline(L.shadowPipe);
    p.SetVertexBuffer(0, L.shadowVB);
    p.Draw(0, int64_t(verts.size()));
    ++stats_.ShadowDraws;
  }
  p.End();
  return true;
}

// Creates the array once, and stores it only after validation, so a zero Gen in v.cookies still
// means that it has to be made. The size of 256 is repeated in the pass that drawCookie sets up.
bool Renderer::prepareCookieArray(lightingView& v) {
  gpu::TextureDesc d;
  d.Width = d.Height = 256;
  d.Dimension = gpu::Texture2DArray;
  d.Layers = 32;
  d.Format = gpu::FormatR8;
  d.Label = "lighting.cookies";
  auto t = dev_.CreateTexture(d);
  if (!t) {
    lightingFailure(t.error());
    return false;
  }
  if (validator_ != nullptr) {
    gpu::PassDesc pd;
    pd.Target = *t;
    pd.ClearRect = {0, 0, 256, 256};
    if (auto st = validator_->ValidateRenderTarget(pd); !st) {
      dev_.DestroyTexture(*t);
      lightingFailure(st.error());
      return false;
    }
  }
  v.cookies = *t;
  return true;
}

// Copies one texture region into a cookie layer. As in drawShadow, every failure comes before the
// pass, so the layer keeps its old content.
bool Renderer::drawCookie(lightingView& v, int64_t layer, const texture::Region& region) {
  lightingState& L = *lightState_;
  if (L.cookiePipe.Gen == 0) {
    auto sh = loadShader("lighting.cookie", "cookie.vert", "cookie.frag");
    if (!sh) {
      lightingFailure(sh.error());
      return false;
    }
    gpu::PipelineDesc d;
    d.Shader = *sh;
    d.Primitive = gpu::PrimitiveTriangleStrip;
    d.Label = "lighting.cookie";
    auto p = dev_.CreatePipeline(d);
    if (!p) {
      dev_.DestroyShader(*sh);
      lightingFailure(p.error());
      return false;
    }
    auto buf = createUniform(48, "lighting.cookie-map");
    if (!buf) {
      // Releases what was already created; the three handles are stored together further down, so
      // cookiePipe being set implies that the shader and the uniform buffer exist too.
      dev_.DestroyPipeline(*p);
      dev_.DestroyShader(*sh);
      lightingFailure(buf.error());
      return false;
    }
    L.cookieShader = *sh;
    L.cookiePipe = *p;
    L.cookieUB = *buf;
  }
  float w = region.SourceW, h = region.SourceH;
  // Without a complete source size the region's own size is used. If that is empty too, the copy
  // is refused, which also keeps the divisions by m valid.
  if (region.SourceW == 0 || region.SourceH == 0) {
    w = region.W;
    h = region.H;
  }
  if (w == 0 || h == 0) {
    lightingFailure(errs::Plain("LGT006: empty cookie mapping"));
    return false;
  }
  // Dividing by the longer side gives it the value 1 and keeps the aspect ratio: 128 by 64 becomes
  // 1 and 0.5.
  const float m = std::max(w, h);
  const auto local = region.LocalRect();
  const float rows[12] = {region.UVMin.X, region.UVMin.Y, region.UVMax.X, region.UVMax.Y, local[0], local[1],
                          local[2],       local[3],       w / m,          h / m,          0,        0};
  // Twelve floats are exactly the 48 bytes of the uniform buffer; the two trailing zeros are
  // padding, so the array and both sizes must change together.
  std::memcpy(L.copyData.data(), rows, 48);
  dev_.UpdateBuffer(L.cookieUB, 0, L.copyData);
  gpu::PassDesc& pd = L.scratchPass;
  resetPassDesc(pd, "lighting.cookie-copy");
  pd.Target = v.cookies;
  pd.TargetSubresource = {layer, 0};
  pd.ClearRect = {0, 0, 256, 256};
  pd.Color = gpu::LoadClear;
  gpu::Pass& p = frame_->BeginPass(pd);
  p.SetViewport({0, 0, 256, 256});
  p.SetPipeline(L.cookiePipe);
  p.SetUniformBuffer(0, L.cookieUB);
  p.SetTexture(0, region.Texture, L.sampler);
  // Four strip vertices make one quad. No vertex buffer is bound, so the vertex shader has to
  // produce the corners itself.
  p.Draw(0, 4);
  p.End();
  return true;
}

}  // namespace vorn::render
