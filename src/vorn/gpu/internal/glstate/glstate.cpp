/*
 * Each Cache setter compares the request with its record and returns false on a match; otherwise
 * it records the value, forwards it to the API and returns true. Names are marked unknown by a
 * sentinel, fixed-function values by a flag beside each one. VertexBinding works the same way with
 * handle keys, but its result says whether the request was accepted, not whether GL was called.
 */
#include "vorn/gpu/internal/glstate/glstate.hpp"

namespace vorn::gpu::internal::glstate {

void Cache::Invalidate() {
  // The value structs have no spare value to mean unknown, so they keep their old contents here
  // and the cleared flags make the setters ignore them.
  program_ = vao_ = fbo_ = kForgotten;
  ubo_.fill(kForgotten);
  tex_.fill(kForgotten);
  texTarget_.fill(kForgotten);
  smp_.fill(kForgotten);
  blendOK_ = depthOK_ = cullOK_ = frontOK_ = viewOK_ = scissOK_ = false;
}

bool Cache::UseProgram(uint32_t name) {
  if (program_ == name) return false;
  program_ = name;
  api_->UseProgram(name);
  return true;
}

bool Cache::BindVertexArray(uint32_t name) {
  if (vao_ == name) return false;
  vao_ = name;
  api_->BindVertexArray(name);
  return true;
}

bool Cache::BindFramebuffer(uint32_t name) {
  if (fbo_ == name) return false;
  fbo_ = name;
  api_->BindFramebuffer(name);
  return true;
}

bool Cache::BindUniformBuffer(int point, uint32_t name) {
  // The range test runs first because the point indexes the array. An out-of-range point returns
  // false, just like an unchanged one.
  if (point < 0 || point >= kUnits || ubo_[size_t(point)] == name) return false;
  ubo_[size_t(point)] = name;
  api_->BindUniformBuffer(point, name);
  return true;
}

bool Cache::BindSampler(int unit, uint32_t name) {
  if (unit < 0 || unit >= kUnits || smp_[size_t(unit)] == name) return false;
  smp_[size_t(unit)] = name;
  api_->BindSampler(unit, name);
  return true;
}

bool Cache::BindTextureTarget(int unit, uint32_t target, uint32_t name) {
  if (unit < 0 || unit >= kUnits) return false;
  const size_t u = size_t(unit);
  // Name and target must both match: name 7 bound as 2D and then as an array texture takes two
  // calls.
  if (tex_[u] == name && texTarget_[u] == target) return false;
  tex_[u] = name;
  texTarget_[u] = target;
  if (target == kTexture2D) {
    api_->BindTexture(unit, name);
  } else {
    api_->BindTextureTarget(unit, target, name);
  }
  return true;
}

bool Cache::UnbindTextures(int unit) {
  if (unit < 0 || unit >= kUnits) return false;
  const size_t u = size_t(unit);
  // Target 0 marks a unit cleared on both targets. Binding name 0 as 2D records kTexture2D
  // instead, so a later unbind still goes out.
  if (tex_[u] == 0 && texTarget_[u] == 0) return false;
  // GL keeps one binding per target on a unit, so clearing the 2D one would leave an array texture
  // bound.
  api_->BindTexture(unit, 0);
  api_->BindTextureTarget(unit, kTexture2DArray, 0);
  tex_[u] = 0;
  texTarget_[u] = 0;
  return true;
}

bool Cache::SetBlend(Blend b) {
  if (!b.Enabled) b = Blend{};  // every disabled state compares equal
  if (blendOK_ && blend_ == b) return false;
  blend_ = b;
  blendOK_ = true;
  api_->SetBlend(b);
  return true;
}

bool Cache::SetDepth(Depth d) {
  if (depthOK_ && depth_ == d) return false;
  depth_ = d;
  depthOK_ = true;
  api_->SetDepth(d);
  return true;
}

bool Cache::SetCull(Cull c) {
  // The face has no effect while culling is off, so it is zeroed and disabled states compare
  // equal.
  if (!c.Enabled) c.Face = 0;
  if (cullOK_ && cull_ == c) return false;
  cull_ = c;
  cullOK_ = true;
  api_->SetCull(c);
  return true;
}

bool Cache::SetFrontFace(bool clockwise) {
  if (frontOK_ && frontCW_ == clockwise) return false;
  frontCW_ = clockwise;
  frontOK_ = true;
  api_->FrontFace(clockwise);
  return true;
}

bool Cache::SetViewport(Rect r) {
  if (viewOK_ && viewport_ == r) return false;
  viewport_ = r;
  viewOK_ = true;
  api_->Viewport(r);
  return true;
}

bool Cache::SetScissor(bool enabled, Rect r) {
  if (!enabled) r = Rect{};
  if (scissOK_ && scissOn_ == enabled && scissor_ == r) return false;
  scissOn_ = enabled;
  scissor_ = r;
  scissOK_ = true;
  api_->Scissor(enabled, r);
  return true;
}

void Cache::ForgetProgram(uint32_t name) {
  // GL may reuse a deleted name; a stale record would then suppress the new object's bind.
  if (program_ == name) program_ = kForgotten;
}

void Cache::ForgetVertexArray(uint32_t name) {
  if (vao_ == name) vao_ = kForgotten;
}

void Cache::ForgetFramebuffer(uint32_t name) {
  if (fbo_ == name) fbo_ = kForgotten;
}

void Cache::ForgetUniformBuffer(uint32_t name) {
  // The loop runs to the end because one buffer can sit at several points.
  for (uint32_t& s : ubo_) {
    if (s == name) s = kForgotten;
  }
}

void Cache::ForgetTexture(uint32_t name) {
  for (uint32_t& s : tex_) {
    if (s == name) s = kForgotten;
  }
}

void Cache::ForgetSampler(uint32_t name) {
  for (uint32_t& s : smp_) {
    if (s == name) s = kForgotten;
  }
}

bool VertexBinding::BindSlot(VertexAPI& api, int slot, Key key, uint32_t buffer, int64_t offset,
                             std::span<const Attrib> attribs) {
  if (slot < 0 || slot > 3 || key.IsZero() || buffer == 0) return false;
  // Only the key is compared, so it must change whenever the buffer or offset does. A different
  // attribute list under the same key is not noticed.
  if (slots_[size_t(slot)] == key) return true;
  // Must precede AttribPointer: GL ties each attribute to the array buffer bound at that moment.
  api.BindArrayBuffer(buffer);
  for (const Attrib& a : attribs) {
    if (a.Slot != slot) continue;
    Attrib moved = a;
    moved.Offset += offset;
    api.AttribPointer(moved);
  }
  slots_[size_t(slot)] = key;
  return true;
}

bool VertexBinding::BindIndex(VertexAPI& api, Key key, uint32_t buffer) {
  if (key.IsZero() || buffer == 0) return false;
  if (!(key == index_)) {
    api.BindElementBuffer(buffer);
    index_ = key;
  }
  return true;
}

void VertexBinding::Invalidate() {
  // BindSlot and BindIndex refuse zero keys, so no accepted key matches a cleared entry.
  slots_.fill(Key{});
  index_ = Key{};
}

}  // namespace vorn::gpu::internal::glstate
