// Materials: runtime instances of a shader with a variant, a blend mode, the bytes of the
// parameter block, sixteen per-instance lane floats, eight texture bindings and the
// explicit values a document or an editor set. A reload re-targets a material to a new
// shader version through prepare, which carries every compatible explicit value over and
// refuses the swap with a coded message when it cannot. Values the current shader does
// not know, and texture references not loaded yet, are retained for a later version.
//
// Materials are shared objects with identity (the cache and reloads track them by
// address); create them with New.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::material {

class Cache;

// One texture binding.
struct Tex {
  gpu::Texture Texture{};  // zero when only a region is given
  gpu::Sampler Sampler{};  // zero: the cache's default sampler
  texture::Region Region;
  bool RegionOnly = false;  // a region of the drawn sprite's own texture
  bool NormalMap = false;
  texture::EmissionMode EmissionMode = texture::EmissionNone;
  friend bool operator==(const Tex&, const Tex&) = default;
};

// An explicit value kept on a material.
struct storedValue {
  shader::Kind kind = shader::Kind::Float;
  Words words{};
  Tex tex;
  std::shared_ptr<const Value> pending;  // retained: a document value waiting for its parameter
  bool resolved = false;
};

class Material;
using MaterialRef = std::shared_ptr<Material>;

struct RegionState {
  texture::Region Region;
  bool Ok = false;
  bool Ready = false;
};
struct EmissionState {
  texture::Emission Emission;
  bool Ok = false;
  bool Ready = false;
};

class Material : public std::enable_shared_from_this<Material> {
 public:
  // A material of the variant with this mask; nullptr when the shader or its schema is
  // missing, the blend is above 2 or no variant has the mask.
  static MaterialRef New(std::string name, ShaderRef shader, uint32_t mask, shader::Blend blend);

  std::string Name;
  core::ids::AssetID ID{};

  const ShaderRef& Shader() const { return shader_; }
  uint32_t Mask() const { return mask_; }
  int VariantIndex() const { return variant_; }
  shader::Blend Blend() const { return blend_; }
  bool Failed() const { return failed_; }
  uint64_t Generation() const { return generation_; }
  // The schema's lane count.
  int Lanes() const { return shader_->Schema->Lanes; }
  std::array<float, 16>& DefaultLanes() { return lanes_; }
  const std::array<float, 16>& DefaultLanes() const { return lanes_; }
  // Whether an explicit value is filed under exactly this name.
  bool Explicit(std::string_view name) const { return values_.contains(name); }
  const std::vector<uint8_t>& UniformData() const { return data_; }

  // Asks the cache to move this material to another shader at the end of the frame.
  void Reload(ShaderRef shader) { next_ = std::move(shader); }
  const ShaderRef& Next() const { return next_; }
  // An independent copy prepared against the material's own shader.
  core::errs::Result<MaterialRef> CloneDefinition() const { return prepare(shader_); }

  bool Set(std::string_view name, const std::array<float, 4>& v);
  bool SetInt(std::string_view name, int32_t v);
  std::optional<std::array<float, 4>> Get(std::string_view name) const;
  std::optional<int32_t> GetInt(std::string_view name) const;
  bool Reset(std::string_view name);
  bool SetTexture(std::string_view name, const Tex& t);
  // A reference to a texture not loaded yet, on the normal-map or emission parameter.
  bool SetUnresolvedTexture(std::string_view name, core::ids::AssetID id);
  std::optional<Tex> GetTexture(std::string_view name) const;
  // The eight texture slots, in slot order.
  const std::array<Tex, 8>& Textures() const { return tex_; }
  RegionState Normal() const;
  EmissionState Emission() const;
  bool UsesTexture(gpu::Texture t) const;
  // Keeps a document value for a parameter the current shader lacks.
  bool RetainUnknown(const Value& v, const Tex& t, bool resolved);
  std::optional<core::ids::AssetID> RetainedReference(std::string_view name) const;
  bool ResolveRetainedTexture(std::string_view name, const Tex& t);

  // Per-draw lane overrides written into a caller's sixteen-float lane array.
  static bool PutLane(std::array<float, 16>* lanes, const shader::Param* p, const std::array<float, 4>& v);
  static bool PutLaneInt(std::array<float, 16>* lanes, const shader::Param* p, int32_t v);

  // The re-targeted copy that a reload swaps in; the material itself is not changed.
  core::errs::Result<MaterialRef> prepare(const ShaderRef& next) const;

 private:
  friend class Cache;
  Material() = default;

  void putWords(const shader::Param& p, const Words& w);
  Words readWords(const shader::Param& p) const;
  const storedValue* find(const shader::Param& p, std::string* foundAs) const;

  ShaderRef shader_;
  ShaderRef next_;
  int variant_ = 0;
  uint32_t mask_ = 0;
  shader::Blend blend_ = shader::Blend::Premultiplied;
  std::vector<uint8_t> data_;
  std::array<float, 16> lanes_{};
  std::array<Tex, 8> tex_{};
  core::strs::StringMap<storedValue> values_;
  uint64_t generation_ = 1;
  gpu::Buffer ub_{};
  int64_t ubSize_ = 0;
  bool dirty_ = true;
  bool failed_ = false;
};

// The table entry of a texture slot: 1 → 6, 10 → 7, 2..7 → 0..5; -1 otherwise.
int textureIndex(int slot);
bool textureCompatible(const shader::Param& p, const Tex& t);

}  // namespace vorn::render::material
