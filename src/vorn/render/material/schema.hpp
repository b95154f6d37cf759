// The runtime form of a compiled shader and its parameter schema: the layout materials
// are addressed by (uniform offsets, instance lanes, texture slots, a name index that also
// answers to former names, default lanes and a layout hash), the shared table of schemas
// by shader asset, and the check of a material document's values against a shader.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render::material {

using Words = std::array<uint32_t, 4>;

// A parameter value as four 32-bit words: float components as their bits, int as two's
// complement, bool as 0 or 1. False for values the kind cannot hold (NaN or infinite
// components, a non-integral or out-of-range int, a bool other than 0 or 1, a texture).
bool words(const shader::Param& p, const std::array<float, 4>& v, Words& out);
// The declared default as words.
Words defaultWords(const shader::Param& p);
float wordFloat(uint32_t w);
uint32_t floatWord(float f);

class Schema {
 public:
  Schema(std::vector<shader::Param> params, int size, int lanes);

  std::vector<shader::Param> Params;
  int Size = 0;
  int Lanes = 0;
  std::vector<int> Textures;  // indices of the sampler parameters

  // The parameter under a current or former name.
  const shader::Param* Param(std::string_view name) const;
  // Its index in Params, or -1.
  int Index(std::string_view name) const;
  uint64_t Hash() const { return hash_; }
  const std::array<float, 16>& DefaultLanes() const { return lanes_; }

 private:
  core::strs::StringMap<int> index_;
  std::array<float, 16> lanes_{};
  uint64_t hash_ = 0;
};

inline std::shared_ptr<const Schema> NewSchema(std::vector<shader::Param> params, int size, int lanes) {
  return std::make_shared<const Schema>(std::move(params), size, lanes);
}

// The compiled keyword combination of a shader: its four stage sources, indexed by
// SourceIndex (GLSL 3.30 vertex, fragment, GLSL ES 3.00 vertex, fragment).
struct Variant {
  uint32_t Mask = 0;
  std::array<std::string, 4> Sources;
};
constexpr int SourceIndex(bool es, bool fragment) { return (es ? 2 : 0) + (fragment ? 1 : 0); }

// The runtime form of a compiled shader, built by the asset layer from a shader artifact.
// Shaders are shared: materials, the cache and reloads hold them by shared pointer, and a
// shader's identity is its address.
struct Shader {
  // Set only on a light-specialised copy: the shader it was made from.
  std::shared_ptr<Shader> lightParent;
  bool OpaqueWithOpaqueAlbedo = false;
  bool StockLit = false;
  shader::Features Features = 0;
  core::ids::AssetID ID{};
  std::string Name;
  shader::Domain Domain = shader::Domain::Sprite;
  bool Vertex = false;
  shader::Blend Blend = shader::Blend::Premultiplied;
  std::vector<std::string> Keywords;
  std::vector<material::Variant> Variants;
  std::shared_ptr<const material::Schema> Schema;
  std::vector<std::string> Files;
  std::array<std::vector<shader::Loc>, 4> Maps;

  // The index of the first variant with exactly this mask, or -1.
  int Variant(uint32_t mask) const;
};
using ShaderRef = std::shared_ptr<Shader>;

// Builds the runtime shader of a compiled source: every variant's four stage texts and
// the first variant's line maps.
ShaderRef FromSource(const shader::Source& src, core::ids::AssetID id, std::string name);

// One value as written in a material document.
struct Value {
  std::string Name;
  std::array<float, 4> Lanes{};  // the numbers as written
  int32_t Int = 0;               // the integer, or an enumeration index
  shader::Kind Kind = shader::Kind(255);  // the kind the literal implies; 255 unknown
  bool Typed = false;  // Kind is known and must match
  bool Color = false;  // written as an sRGB colour
  std::string Symbol;  // an enumeration name
  core::ids::AssetID Reference{};
  int N = 0;  // numbers held; -1 when not usable as numbers
  bool Asset = false;
  int Line = 0;
};

// One finding of Validate.
struct Problem {
  std::string Code;  // "MAT001" … "MAT003"
  int Line = 0;
  std::string Msg;
  bool Warn = false;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// Checks a material document's keywords and values against a shader. Empty: it fits.
std::vector<Problem> Validate(const Shader& sh, std::span<const std::string> keywords, std::span<const Value> values);
bool validNumber(const shader::Param& p, const Value& v);

// The schemas of the loaded shaders by shader asset. The zero value is ready.
class Schemas {
 public:
  void Set(core::ids::AssetID id, std::shared_ptr<const Schema> s);
  std::shared_ptr<const Schema> Get(core::ids::AssetID id) const;
  void Delete(core::ids::AssetID id);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<core::ids::AssetID, std::shared_ptr<const Schema>> byID_;
};

}  // namespace vorn::render::material
