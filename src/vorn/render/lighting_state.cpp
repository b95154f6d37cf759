// The renderer's 2D lighting state: built-in lighting resources, the lighting frame, the
// per-view preparation of light-set blocks, binding lit draws, failure reporting, the
// per-view records and their inspection and release.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render {

namespace errs = core::errs;

namespace {

// Turns a view's lights and environment into the uniform blocks and textures that its lit draws
// bind. beginLightingFrame runs first, clearing last frame's errors and dropping stale records;
// prepareLighting then obtains the output, the shared resources and the shadow and cookie layers
// before it fills one block per light set. bindLighting and bindSurface attach the results during
// drawing. Everything lives in lightState_, where view and output records are found by ID and age
// by frame number. Code that frees a record while vf_ may point at it must clear that pointer as
// well.
void lightingPut(std::array<uint8_t, kLightSetBytes>& d, size_t off, float a, float b, float c, float e) {
  shader::put(d, off, a);
  shader::put(d, off + 4, b);
  shader::put(d, off + 8, c);
  shader::put(d, off + 12, e);
}

}  // namespace

// Creates the shared resources when first needed. The flat normal doubles as the sign that this is
// done, which works because a failure at any later step clears it again.
bool Renderer::initLighting() {
  lightingState& L = *lightState_;
  if (L.flatNormal.Gen != 0) return true;
  // Undoes a partial start: it destroys what exists and zeroes the handles. Without that, the next
  // call would see the flat normal and return true with the rest missing.
  auto fail = [&](const errs::Error& e) {
    for (gpu::Texture* t : {&L.flatNormal, &L.emptyShadow, &L.emptyCookie}) {
      if (t->Gen != 0) dev_.DestroyTexture(*t);
      *t = {};
    }
    if (L.surfaceUB.Gen != 0) dev_.DestroyBuffer(L.surfaceUB);
    L.surfaceUB = {};
    lightingFailure(e);
    return false;
  };
  // With the usual decoding 2c - 1 this is about (0, 0, 1), a surface that faces the viewer.
  const uint8_t normal[4] = {128, 128, 255, 255};
  gpu::TextureDesc t;
  t.Width = t.Height = 1;
  t.Format = gpu::FormatRGBA8;
  t.Data = gpu::Bytes(normal, 4);
  t.Label = "lighting.flat-normal";
  auto tex = dev_.CreateTexture(t);
  if (!tex) return fail(tex.error());
  L.flatNormal = *tex;
  const uint8_t lit = 255, dark = 0;
  gpu::TextureDesc a;
  a.Width = a.Height = 1;
  a.Dimension = gpu::Texture2DArray;
  a.Layers = 1;
  a.Format = gpu::FormatR8;
  a.Data = gpu::Bytes(&lit, 1);
  a.Label = "lighting.unshadowed";
  tex = dev_.CreateTexture(a);
  if (!tex) return fail(tex.error());
  L.emptyShadow = *tex;
  // The description is reused; just the texel and the label differ from the unshadowed texture.
  a.Data = gpu::Bytes(&dark, 1);
  a.Label = "lighting.no-cookie";
  tex = dev_.CreateTexture(a);
  if (!tex) return fail(tex.error());
  L.emptyCookie = *tex;
  auto buf = createUniform(int64_t(kSurfaceBytes), "lighting.surface");
  if (!buf) return fail(buf.error());
  L.surfaceUB = *buf;
  L.sampler = Sampler(gpu::FilterLinear, gpu::FilterLinear, gpu::WrapClamp, gpu::WrapClamp, false);
  return true;
}

// Must run before the frame's views are prepared, since the new frame number is what marks a
// record as used.
void Renderer::beginLightingFrame() {
  lightingState& L = *lightState_;
  ++L.frame;
  L.error = {};
  // Errors last for one frame. The last logged text is kept, so a failure that repeats does not
  // fill the log.
  fx_->err = {};
  // After a change of context generation the old buffer contents no longer count. Clearing
  // validSets forces each block to be uploaded again even if its bytes are the same.
  if (context_ != nullptr && context_->ContextGeneration() != L.generation) {
    closePostProcess();
    std::fill(L.validSets.begin(), L.validSets.end(), false);
    for (auto& [id, o] : L.outputs) {
      if (o->fxPool != nullptr) o->fxPool->Close();
      o->fxPool.reset();
    }
    L.generation = context_->ContextGeneration();
    L.error = {};
  }
  for (auto it = L.views.begin(); it != L.views.end();) {
    // A record last used in frame 10 survives the start of frame 12 and goes at the start of frame
    // 13, where 13 - 10 = 3. A view may therefore miss two frames and keep its cached masks.
    if (L.frame - it->second->lastFrame > 2) {
      // The textures are released first, because erasing the entry also loses their handles.
      dropLightingView(it->second.get());
      it = L.views.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = L.outputs.begin(); it != L.outputs.end();) {
    if (L.frame - it->second->lastFrame > 2) {
      dropLightingOutput(it->second.get());
      it = L.outputs.erase(it);
    } else {
      ++it;
    }
  }
}

// Counts each failure but logs a text just when it differs from the last one logged, so A, A, B, A
// gives three lines. Nothing is recorded for a lost context or an empty error.
void Renderer::lightingFailure(const errs::Error& err) {
  if (!err || contextLost()) return;
  lightingState& L = *lightState_;
  const std::string text = err.Text();
  if (!L.error || L.error.Text() != text) L.error = err;
  if (text != L.lastError) {
    L.lastError = text;
    log_.Warn("lighting resource unavailable", core::log::F("reason", text));
  }
  ++stats_.LightingFailures;
}

errs::Error Renderer::LightingError() const { return lightState_->error; }

// Finds or creates the view's record and marks it as used in this frame. The pointer stays good
// until the record is evicted, aged out or released.
lightingView* Renderer::viewLighting(ViewFrame& vf) {
  lightingState& L = *lightState_;
  view::ID key = vf.view_.ID;
  // A view without an ID is known by its number in the frame, so it finds its old record as long
  // as the views come in the same order.
  if (key.IsZero()) key = {~uint64_t(0), {0, stats_.Views}};
  auto it = L.views.find(key);
  if (it != L.views.end()) {
    it->second->lastFrame = L.frame;
    return it->second.get();
  }
  // At sixteen records the one with the oldest frame number makes room. On a tie the first in map
  // order goes, which can be a record already used in this frame.
  if (L.views.size() >= 16) {
    auto oldest = L.views.begin();
    for (auto j = L.views.begin(); j != L.views.end(); ++j)
      if (j->second->lastFrame < oldest->second->lastFrame) oldest = j;
    dropLightingView(oldest->second.get());
    L.views.erase(oldest);
  }
  auto v = std::make_unique<lightingView>();
  v->lastFrame = L.frame;
  // Taken before the move; the object stays at the same address when the map becomes its owner.
  lightingView* at = v.get();
  L.views.emplace(key, std::move(v));
  return at;
}

// Frees the textures and zeroes the handles, so a second call does nothing. The record itself is
// left for the caller to erase.
void Renderer::dropLightingView(lightingView* v) {
  if (v == nullptr) return;
  if (v->shadows.Gen != 0) dev_.DestroyTexture(v->shadows);
  if (v->cookies.Gen != 0) dev_.DestroyTexture(v->cookies);
  v->shadows = v->cookies = {};
}

// Returns true when drawing can go on, which includes unlit views and the fallback without
// effects. False means the view cannot be drawn as asked.
bool Renderer::prepareLighting(ViewFrame& vf) {
  lightingState& L = *lightState_;
  if (contextLost() || vf.lightingInvalid_) return false;
  const lighting::Input* in = vf.lighting_;
  lighting::Environment env = (in != nullptr && in->HasEnvironment) ? in->Environment : lighting::Environment{};
  // Done before Validate, so an environment with exposure 0 is accepted while lighting is disabled
  // or a debug view is shown.
  if (in != nullptr && (in->Disabled || in->Debug != lighting::DebugLighting)) {
    env.ColorMode = lighting::ColorLDR;
    env.Exposure = 1;
  }
  // An output is needed for lit draws, for HDR, or when the input asks for one, even if no sprite
  // is lit.
  const bool wantsLit =
      vf.litCount_ > 0 || env.ColorMode == lighting::ColorHDR || (in != nullptr && in->OutputLit);
  if (!wantsLit) {
    if (vf.postProcess_ == nullptr) return true;
    env.ColorMode = lighting::ColorLDR;
    env.Exposure = 1;
  }
  if (auto e = env.Validate()) {
    lightingFailure(e);
    return false;
  }
  if (!prepareLightingOutput(vf, env)) {
    // There is no fallback for a lit view or a linear output, since drawing straight into the
    // target would give a different result.
    if (contextLost() || wantsLit || vf.view_.OutputPolicy == view::OutputLinear) return false;
    // An unlit view that only wanted post-processing draws straight into its target.
    if (vf.output_ != nullptr) vf.view_ = vf.outputOriginal_;
    vf.output_ = nullptr;
    vf.postProcess_ = nullptr;
    postProcessFailure(L.error ? L.error : errs::Plain("lighting output unavailable"));
    return true;
  }
  // The output is ready, but without lit draws no blocks or shared resources are needed.
  if (vf.litCount_ == 0) return true;
  if (!initLighting()) return false;
  // Rounds up to a multiple of eight: 1 gives 8, 8 gives 8 and 9 gives 16. The buffers are then
  // kept and reused by later views.
  const size_t want = (vf.sets_.size() + 7) / 8 * 8;
  while (L.sets.size() < want) {
    auto buf = createUniform(int64_t(kLightSetBytes), "lighting.set");
    if (!buf) {
      lightingFailure(buf.error());
      return false;
    }
    L.sets.push_back(*buf);
    // The three lists grow together, because index i has to mean the same buffer in each of them.
    L.uploadedSets.push_back({});
    L.validSets.push_back(false);
  }
  // Comes before the blocks are filled, since they store the shadow and cookie layers found in the
  // view's resources.
  if (!prepareLightingAux(vf, env)) return false;
  for (size_t i = 0; i < vf.sets_.size(); ++i) {
    const lighting::Set& set = vf.sets_[i];
    auto& d = L.data;
    // Slots without a light must be zero, and leftovers from the previous set would also upset the
    // comparison below.
    d.fill(0);
    const lighting::Environment& e = env;
    const bool disabled = in != nullptr && in->Disabled;
    if (disabled) {
      lightingPut(d, 0, 1, 1, 1, float(set.Count));
    } else {
      lightingPut(d, 0, e.Ambient.R * e.AmbientIntensity, e.Ambient.G * e.AmbientIntensity,
                  e.Ambient.B * e.AmbientIntensity, float(set.Count));
    }
    for (int j = 0; j < set.Count && in != nullptr; ++j) {
      const int li = set.Indices[size_t(j)];
      const lighting::Light& l = in->Lights[size_t(li)];
      // Each light has 16 bytes in each of five arrays that start 128 bytes apart. Light 2 has its
      // position at byte 16 + 32 = 48 and its colour at 144 + 32 = 176.
      const size_t r = size_t(j) * 16;
      lightingPut(d, 16 + r, l.Position.X, l.Position.Y, l.Height, float(l.Type));
      lightingPut(d, 144 + r, l.Intensity * l.Color.R, l.Intensity * l.Color.G, l.Intensity * l.Color.B, l.Range);
      float dx = l.Direction.X, dy = l.Direction.Y;
      const float len = std::sqrt(dx * dx + dy * dy);
      // A direction too short to normalise becomes (1, 0), which avoids dividing by zero. A
      // direction of (0, 2) becomes (0, 1).
      if (len <= 1e-8f) {
        dx = 1;
        dy = 0;
      } else {
        dx /= len;
        dy /= len;
      }
      // The angles are full openings, so half of each is used: an opening of 90 degrees stores
      // cos(45°), about 0.707.
      lightingPut(d, 272 + r, dx, dy, float(std::cos(double(l.InnerAngle) / 2)), float(std::cos(double(l.OuterAngle) / 2)));
      // A layer of -1 means none. The size checks below cover lists that are shorter than the list
      // of lights.
      float shadowLayerOf = -1, cookieLayerOf = -1, bound = 0;
      if (vf.lightResources_ != nullptr) {
        const lightingView& lv = *vf.lightResources_;
        if (size_t(li) < lv.shadowFor.size() && lv.shadowFor[size_t(li)] >= 0) {
          shadowLayerOf = float(lv.shadowFor[size_t(li)]);
          bound = lv.shadow[size_t(lv.shadowFor[size_t(li)])].certifiedTop;
        }
        if (size_t(li) < lv.cookieFor.size() && lv.cookieFor[size_t(li)] >= 0) cookieLayerOf = float(lv.cookieFor[size_t(li)]);
      }
      lightingPut(d, 400 + r, l.Falloff, l.Elevation, shadowLayerOf,
                  std::min(l.ShadowSoftness, 4.0f) / float(env.ShadowResolution));
      lightingPut(d, 528 + r, cookieLayerOf, bound, 0, 0);
    }
    if (in != nullptr) {
      // Byte 540 is the fourth value of light 0's last slot (528 + 12). The loop writes a zero
      // there, so the mode must be stored after it.
      float debugValue = float(in->Debug);
      if (in->Disabled && in->Debug == lighting::DebugLighting) debugValue = 3;
      shader::put(d, 540, debugValue);
    }
    // An unchanged scene uploads nothing. The flag is checked first, because equal bytes mean
    // nothing if the buffer has not been filled in this context.
    if (!L.validSets[i] || std::memcmp(d.data(), L.uploadedSets[i].data(), kLightSetBytes) != 0) {
      dev_.UpdateBuffer(L.sets[i], 0, d);
      L.uploadedSets[i] = d;
      L.validSets[i] = true;
      stats_.LightingUBOBytes += kLightSetBytes;
    }
  }
  // The 4 stands for the three built-in textures and the surface buffer. It is assigned and not
  // added, since these are shared and would otherwise be counted again for each view.
  stats_.LightingResources = int64_t(L.sets.size()) + 4;
  return true;
}

// Set numbers start at 1, and 0 means that the draw has no set. Missing textures are replaced by
// the built-in ones, so each slot bound here gets a real texture.
bool Renderer::bindLighting(gpu::Pass& p, uint32_t set, gpu::Texture normal, gpu::Texture emission, bool emissionWanted) {
  lightingState& L = *lightState_;
  if (set == 0 || set > L.sets.size()) return false;
  p.SetUniformBuffer(4, L.sets[set - 1]);
  p.SetTexture(1, normal.Gen != 0 ? normal : L.flatNormal, L.sampler);
  const lightingView* v = vf_.lightResources_;
  p.SetTexture(8, v != nullptr && v->shadows.Gen != 0 ? v->shadows : L.emptyShadow, L.sampler);
  p.SetTexture(9, v != nullptr && v->cookies.Gen != 0 ? v->cookies : L.emptyCookie, L.sampler);
  if (emissionWanted) p.SetTexture(10, emission.Gen != 0 ? emission : whiteTex_, L.sampler);
  return true;
}

// Fills the one surface buffer anew on each call and uploads it without comparing, so the values
// belong to the draw that follows.
void Renderer::bindSurface(gpu::Pass& p, uint8_t mode, const texture::Region& normal, const texture::Emission& emission) {
  lightingState& L = *lightState_;
  auto& s = L.surface;
  // A draw without a normal or emission map leaves zeros here, not the rectangles of the draw
  // before it.
  s.fill(0);
  auto put4 = [&](size_t off, const std::array<float, 4>& v) {
    for (size_t i = 0; i < 4; ++i) shader::put(s, off + 4 * i, v[i]);
  };
  if (normal.Texture.Gen != 0) {
    put4(0, {normal.UVMin.X, normal.UVMin.Y, normal.UVMax.X, normal.UVMax.Y});
    put4(16, normal.LocalRect());
  }
  const texture::Region& er = emission.Region;
  if (er.Texture.Gen != 0 && (emission.Mode == texture::EmissionRGB || emission.Mode == texture::EmissionMask)) {
    put4(32, {er.UVMin.X, er.UVMin.Y, er.UVMax.X, er.UVMax.Y});
    put4(48, er.LocalRect());
  }
  shader::put(s, 64, float(mode));
  dev_.UpdateBuffer(L.surfaceUB, 0, s);
  p.SetUniformBuffer(5, L.surfaceUB);
  stats_.LightingUBOBytes += kSurfaceBytes;
}

// Adds up the records that are still held, including those of views not drawn in this frame.
void Renderer::lightingResourceStats() {
  lightingState& L = *lightState_;
  for (const auto& [id, v] : L.views) {
    if (v->shadows.Gen != 0) {
      // One byte per texel: 256 * 256 * 8 layers gives 524288.
      stats_.ShadowBytes += uint64_t(v->resolution * v->resolution * v->shadowLayers);
      ++stats_.LightingResources;
    }
    if (v->cookies.Gen != 0) {
      stats_.CookieBytes += 2097152;
      ++stats_.LightingResources;
    }
  }
  for (const auto& [id, o] : L.outputs) {
    stats_.LightingTargetBytes += o->info.Bytes;
    ++stats_.LightingResources;
  }
}

// Answers just for a view prepared in the current frame. A record kept from an earlier frame
// counts as missing, because its masks may be out of date.
Renderer::LightingResourceInfo Renderer::LightingResources(view::ID id) const {
  const lightingState& L = *lightState_;
  auto it = L.views.find(id);
  if (it == L.views.end() || it->second->lastFrame != L.frame || it->second->shadows.Gen == 0) return {{}, 0, 0, false};
  const lightingView& v = *it->second;
  return {v.shadows, v.resolution, v.shadowLayers, true};
}

// Appends to the list passed in and returns it. Layers that are cached but have no light in this
// frame are left out.
std::vector<ShadowInfo> Renderer::LightingShadowLayers(view::ID id, std::vector<ShadowInfo> out) const {
  const lightingState& L = *lightState_;
  auto it = L.views.find(id);
  if (it == L.views.end() || it->second->lastFrame != L.frame || it->second->shadows.Gen == 0) return out;
  const lightingView& v = *it->second;
  for (int64_t i = 0; i < v.shadowLayers && i < 16; ++i) {
    const shadowLayer& s = v.shadow[size_t(i)];
    if (s.valid && s.active) out.push_back({i, s.light, v.resolution, v.shadows});
  }
  return out;
}

std::vector<core::ids::NodeID> Renderer::LightingDropped(view::ID id) const {
  const lightingState& L = *lightState_;
  auto it = L.views.find(id);
  if (it == L.views.end() || it->second->lastFrame != L.frame) return {};
  return it->second->dropped;
}

// Both refusals come before anything is freed, so a failed call leaves both records whole. An ID
// that matches nothing is ignored.
errs::Error Renderer::ReleaseLightingView(view::ID viewID, view::ID outputID) {
  lightingState& L = *lightState_;
  if (viewOpen_ && !vf_.ended_) return errs::Plain("lighting resources cannot be released while a view is being prepared");
  auto out = L.outputs.find(outputID);
  if (out != L.outputs.end() && out->second->pending)
    return errs::Plain("lighting output must finish compositing before release");
  if (auto v = L.views.find(viewID); v != L.views.end()) {
    // The last view stays in vf_ after it has ended, so its pointer is cleared before the record
    // goes away.
    if (vf_.lightResources_ == v->second.get()) vf_.lightResources_ = nullptr;
    dropLightingView(v->second.get());
    L.views.erase(v);
  }
  if (out != L.outputs.end()) {
    if (vf_.output_ == out->second.get()) vf_.output_ = nullptr;
    dropLightingOutput(out->second.get());
    L.outputs.erase(out);
  }
  return {};
}

// Frees all lighting resources through their handles before the state that holds them is reset.
void Renderer::closeLighting() {
  lightingState& L = *lightState_;
  for (gpu::Buffer b : L.sets)
    if (b.Gen != 0) dev_.DestroyBuffer(b);
  for (gpu::Buffer* b : {&L.surfaceUB, &L.shadowVB, &L.cookieUB, &L.resolveUB})
    if (b->Gen != 0) dev_.DestroyBuffer(*b);
  for (gpu::Texture* t : {&L.flatNormal, &L.emptyShadow, &L.emptyCookie})
    if (t->Gen != 0) dev_.DestroyTexture(*t);
  for (auto& [id, v] : L.views) dropLightingView(v.get());
  for (auto& [id, o] : L.outputs) dropLightingOutput(o.get());
  for (gpu::Pipeline* p : {&L.shadowPipe, &L.cookiePipe, &L.resolvePipe, &L.resolveReplace})
    if (p->Gen != 0) dev_.DestroyPipeline(*p);
  for (gpu::Shader* s : {&L.shadowShader, &L.cookieShader, &L.resolveShader})
    if (s->Gen != 0) dev_.DestroyShader(*s);
  // The reset empties every handle and record, so a second close finds nothing to free and
  // initLighting can start again.
  L = lightingState{};
  // The records these pointers referred to were deleted by the reset above.
  vf_.lightResources_ = nullptr;
  vf_.output_ = nullptr;
}

}  // namespace vorn::render
