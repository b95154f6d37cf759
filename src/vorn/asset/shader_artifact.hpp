// Shader artifacts ("VNSH"): everything the runtime needs to draw with a shader without
// compiling it again, checked on reading as if it came from an untrusted file, and the
// little-endian cursor reader shared with material artifacts.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::asset {

// Validation bits: the engine's compiler accepted the source (always set); the outside
// reference validator accepted the generated GLSL.
inline constexpr uint8_t ValidationSchema = 1;
inline constexpr uint8_t ValidationReference = 2;

struct ShaderArtifact {
  render::shader::Features Features = 0;
  render::shader::Domain Domain = render::shader::Domain::Sprite;
  render::shader::Blend Blend = render::shader::Blend::Premultiplied;
  std::vector<std::string> Keywords{};  // at most 8; keyword i is bit i of a mask
  std::vector<render::material::Variant> Variants{};
  std::vector<render::shader::Param> Params{};
  int Size = 0;   // uniform block bytes
  int Lanes = 0;  // instance lanes
  std::vector<std::string> Files{};
  // One line map per source of the first variant: 330 vertex, 330 fragment, ES vertex,
  // ES fragment.
  std::array<std::vector<render::shader::Loc>, 4> Maps{};
  bool Vertex = false;
  uint8_t Validation = 0;
  std::vector<render::shader::Dependency> Dependencies{};
  render::shader::Hash LayoutHash{};
  render::shader::Hash ContentHash{};

  // The runtime shader; the lists are copied into it.
  render::material::ShaderRef Runtime(const core::ids::AssetID& id, std::string name) const;
};

// The bytes in format version 4; stores the recomputed layout and content hashes in a.
std::vector<uint8_t> EncodeShader(ShaderArtifact& a);
// A checked artifact, or "asset.bad_artifact" "shader artifact: …".
core::errs::Result<ShaderArtifact> DecodeShader(std::span<const uint8_t> b);
// An artifact of a compiled shader, without its content hash; validation bit 1 set.
ShaderArtifact BuildShader(const render::shader::Source& src);
// The full consistency check that every decoded artifact passes.
core::errs::Status validateShaderArtifact(const ShaderArtifact& a);

// A little-endian cursor over bytes with a sticky failure: once a read fails, every
// later read yields zero or empty and consumes nothing.
class vnshR {
 public:
  explicit vnshR(std::span<const uint8_t> b) : b_(b) {}

  bool failed() const { return failed_; }
  size_t left() const { return b_.size(); }
  void fail() { failed_ = true; }

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() { return std::bit_cast<double>(u64()); }
  // n bytes, or an empty span on failure.
  std::span<const uint8_t> bytes(size_t n);
  // A count, failing above the limit or above the bytes left after it.
  uint32_t count(uint32_t limit);
  // A length-prefixed string.
  std::string str();
  std::vector<std::string> strs(uint32_t limit);

 private:
  bool take(size_t n);
  std::span<const uint8_t> b_;
  bool failed_ = false;
};

}  // namespace vorn::asset
