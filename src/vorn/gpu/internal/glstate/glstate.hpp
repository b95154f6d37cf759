// A shadow copy of the OpenGL binding and fixed-function state that the GL device
// changes: each setter issues its GL call only when the requested value differs from
// the recorded one, and reports whether it did (the device counts texture and pipeline
// switches by it). The cache knows no GL entry points; it calls through API and
// VertexAPI, which the device implements with real GL calls.
//
// Rules:
//  1. A forgotten name slot holds all bits set, a value GL never hands out and unlike 0,
//     so the next bind of anything, 0 included, reaches GL.
//  2. Whoever changes GL state behind the cache's back forgets the affected slots or
//     invalidates the whole cache. The value flags (blendOK, …) clear only through
//     Invalidate.
//  3. The cache does not track the active texture unit: texture binds that reach GL
//     select their unit themselves.
//  4. GL thread only; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorn::gpu::internal::glstate {

inline constexpr uint32_t kForgotten = 0xFFFFFFFFu;
inline constexpr int kUnits = 16;
inline constexpr uint32_t kTexture2D = 0x0DE1;       // GL_TEXTURE_2D
inline constexpr uint32_t kTexture2DArray = 0x8C1A;  // GL_TEXTURE_2D_ARRAY

struct Blend {
  bool Enabled;
  uint32_t SrcRGB, DstRGB, SrcA, DstA;
  friend bool operator==(const Blend&, const Blend&) = default;
};

struct Depth {
  bool Test;
  bool Write;
  uint32_t Func;
  friend bool operator==(const Depth&, const Depth&) = default;
};

struct Cull {
  bool Enabled;
  uint32_t Face;  // GL_BACK or GL_FRONT
  friend bool operator==(const Cull&, const Cull&) = default;
};

struct Rect {
  int32_t X, Y, W, H;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One vertex attribute as GL needs it.
struct Attrib {
  uint32_t Location;
  int Slot;  // vertex buffer slot 0..3 (not passed to GL)
  int32_t Size;
  uint32_t Type;
  bool Normalized;
  bool Integer;  // read without conversion
  int32_t Stride;
  int64_t Offset;
};

// A buffer handle's index and generation plus the byte offset a slot was bound at.
struct Key {
  uint32_t Index, Gen, Offset;
  bool IsZero() const { return Gen == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

class API {
 public:
  virtual ~API() = default;
  virtual void BindFramebuffer(uint32_t name) = 0;
  virtual void BindSampler(int unit, uint32_t name) = 0;
  virtual void BindTexture(int unit, uint32_t name) = 0;
  virtual void BindTextureTarget(int unit, uint32_t target, uint32_t name) = 0;
  virtual void BindUniformBuffer(int point, uint32_t name) = 0;
  virtual void BindVertexArray(uint32_t name) = 0;
  virtual void FrontFace(bool clockwise) = 0;
  virtual void Scissor(bool enabled, Rect r) = 0;
  virtual void SetBlend(Blend b) = 0;
  virtual void SetCull(Cull c) = 0;
  virtual void SetDepth(Depth d) = 0;
  virtual void UseProgram(uint32_t name) = 0;
  virtual void Viewport(Rect r) = 0;
};

class VertexAPI {
 public:
  virtual ~VertexAPI() = default;
  virtual void AttribPointer(const Attrib& a) = 0;
  virtual void BindArrayBuffer(uint32_t name) = 0;
  virtual void BindElementBuffer(uint32_t name) = 0;
};

class Cache {
 public:
  // Starts invalidated.
  explicit Cache(API* api) : api_(api) { Invalidate(); }

  void Invalidate();

  bool UseProgram(uint32_t name);
  bool BindVertexArray(uint32_t name);
  bool BindFramebuffer(uint32_t name);
  uint32_t Program() const { return program_; }
  uint32_t VertexArray() const { return vao_; }
  uint32_t Framebuffer() const { return fbo_; }

  bool BindUniformBuffer(int point, uint32_t name);
  bool BindSampler(int unit, uint32_t name);
  bool BindTexture(int unit, uint32_t name) { return BindTextureTarget(unit, kTexture2D, name); }
  bool BindTextureTarget(int unit, uint32_t target, uint32_t name);
  // Leaves neither a 2D nor an array texture bound on the unit.
  bool UnbindTextures(int unit);

  bool SetBlend(Blend b);
  bool SetDepth(Depth d);
  bool SetCull(Cull c);
  bool SetFrontFace(bool clockwise);
  bool SetViewport(Rect r);
  bool SetScissor(bool enabled, Rect r);

  // Called before a name is deleted.
  void ForgetProgram(uint32_t name);
  void ForgetVertexArray(uint32_t name);
  void ForgetFramebuffer(uint32_t name);
  void ForgetUniformBuffer(uint32_t name);
  void ForgetTexture(uint32_t name);  // texture targets stay recorded
  void ForgetSampler(uint32_t name);

 private:
  API* api_;
  uint32_t program_, vao_, fbo_;
  std::array<uint32_t, kUnits> ubo_, tex_, texTarget_, smp_;
  Blend blend_{};
  bool blendOK_ = false;
  Depth depth_{};
  bool depthOK_ = false;
  Cull cull_{};
  bool cullOK_ = false;
  bool frontCW_ = false;
  bool frontOK_ = false;
  Rect viewport_{};
  bool viewOK_ = false;
  Rect scissor_{};
  bool scissOn_ = false;
  bool scissOK_ = false;
};

// Which buffer and offset each of the four vertex-buffer slots, and the element buffer,
// of one vertex array was last pointed at: attribute pointers are re-specified only when
// they change. Keys are handles, not GL names, so a new buffer in a reused arena slot
// (a new generation) is noticed.
class VertexBinding {
 public:
  // False (and nothing done) for a slot outside 0..3, a zero key or buffer name 0.
  bool BindSlot(VertexAPI& api, int slot, Key key, uint32_t buffer, int64_t offset, std::span<const Attrib> attribs);
  bool BindIndex(VertexAPI& api, Key key, uint32_t buffer);
  void Invalidate();

 private:
  std::array<Key, 4> slots_{};
  Key index_{};
};

}  // namespace vorn::gpu::internal::glstate
