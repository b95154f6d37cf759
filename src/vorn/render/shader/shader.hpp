// The vocabulary every producer and consumer of shaders shares: parameter kinds, shader
// domains, blend modes and feature bits, the descriptor of a compiled shader, the coded
// shader diagnostic, the mapping of GLSL compiler logs back to source lines, the layout
// hash that tells whether two versions of a shader are interchangeable for the materials
// that use them, and the writers of the engine's fixed uniform blocks.
//
// Everything here is a plain record or a pure function; nothing keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/mat.hpp"

namespace vorn::render::shader {

// The shader interface version: declared by sources with `#pragma vorn abi 1`, defined
// as VORN_ABI in generated GLSL and recorded in shader artifacts.
inline constexpr int ABI = 1;

// The type of a material parameter. Values outside 0..6 behave as Float.
enum class Kind : uint8_t { Float = 0, Int = 1, Bool = 2, Vec2 = 3, Vec3 = 4, Vec4 = 5, Sampler2D = 6 };

// The GLSL type name ("float" … "sampler2D"; "float" for unknown values).
std::string_view GLSL(Kind k);
// 32-bit components a value occupies (0 for a sampler, 1 for unknown values).
int Lanes(Kind k);
// std140 base alignment in bytes.
int align(Kind k);
// The kind whose GLSL name equals name exactly.
bool ParseKind(std::string_view name, Kind& out);

// What a shader draws.
enum class Domain : uint8_t { Sprite = 0, Mesh2D = 1, Postfx = 2 };
// "sprite", "mesh2d", "postfx"; "unknown" for any other value.
std::string_view String(Domain d);
bool ParseDomain(std::string_view name, Domain& out);

// The blend mode a shader asks for.
enum class Blend : uint8_t { Premultiplied = 0, Opaque = 1, Additive = 2 };
// "premultiplied", "opaque", "additive"; "unknown" for any other value.
std::string_view String(Blend b);
bool ParseBlend(std::string_view name, Blend& out);

using Features = uint32_t;
inline constexpr Features FeatureLighting = 1;
inline constexpr Features FeatureAffineStream = 2;
inline constexpr Features FeatureSurfaceChannels = 4;
inline constexpr Features FeatureSceneLinear = 8;
inline constexpr Features FeaturePixelCoverage = 16;

// One material parameter, in declaration order within its shader.
struct Param {
  std::string Name;
  shader::Kind Kind = shader::Kind::Float;
  std::array<float, 4> Default{};  // by lane; ints converted, bools 0 or 1
  int32_t IntDefault = 0;
  std::vector<std::string> Former;  // earlier names still accepted for stored values
  float Min = 0;
  float Max = 0;
  bool HasRange = false;
  bool Color = false;
  bool Hidden = false;
  bool Instance = false;  // carried in instance lanes instead of the uniform block
  bool Normal = false;    // the normal map sampler of a lit shader
  bool Emission = false;  // the emission map sampler of a lit shader
  std::string Doc;
  std::string Display;
  std::string Unit;
  std::vector<std::string> Enum;  // names of the int values 0, 1, 2, …
  int Offset = 0;  // byte offset in the parameter block (uniform parameters)
  int Lane = 0;    // instance lane 0..3 (instance parameters)
  int Comp = 0;    // first component within the lane (instance parameters)
  int Slot = 0;    // texture unit (samplers)
  int File = 0;    // index into the descriptor's Files
  int Line = 0;    // 1-based line of the declaration
};

// One file read while compiling a shader, with the SHA-256 of its content as read.
struct Dependency {
  std::string Path;
  std::array<uint8_t, 32> Hash{};
  friend bool operator==(const Dependency&, const Dependency&) = default;
};

// Where one generated GLSL line came from: File indexes the descriptor's Files (-1 for a
// line the generator wrote itself), Line is 1-based (0 for generated lines).
struct Loc {
  int32_t File = -1;
  int32_t Line = 0;
  friend bool operator==(const Loc&, const Loc&) = default;
};

// Describes one compiled shader.
struct Descriptor {
  shader::Features Features = 0;
  shader::Domain Domain = shader::Domain::Sprite;
  shader::Blend Blend = shader::Blend::Premultiplied;
  std::vector<std::string> Keywords;  // keyword i is bit i of a variant mask
  std::vector<uint32_t> Combos;       // the variant masks built; the first is 0
  std::vector<Param> Params;
  int Size = 0;   // parameter block bytes, a multiple of 16
  int Lanes = 0;  // four-component instance lanes used, 0..4
  bool Vertex = false;  // the source defines its own vertex entry point
  std::vector<std::string> Files;
  std::vector<Dependency> Dependencies;
};

// A coded shader diagnostic.
struct Diag {
  std::string Code;  // "SHD001" … "SHD009"
  std::string File;
  int Line = 0;
  std::string Msg;
  std::string Backend;  // "GLSL330" or "ESSL300" when a GLSL compiler produced it
  std::string Stage;    // "vertex" or "fragment"
  uint32_t Variant = 0;
  std::string AssetID;
  std::string RawLog;

  // "file:line: code: msg", or "file: code: msg" without a line.
  std::string Error() const;
  friend bool operator==(const Diag&, const Diag&) = default;
};

// The GLSL text of one stage with its line map: one Loc per line of the text.
struct StageSource {
  std::string Text;
  std::vector<Loc> Map;
};

// A compiled shader that hands out its GLSL. (C++ cannot name a member after its class,
// so the operation that gives a stage's text is Stage.)
class Source {
 public:
  virtual ~Source() = default;
  virtual shader::Descriptor Descriptor() const = 0;
  // The GLSL of the vertex or fragment stage, for GLSL ES 3.00 or GLSL 3.30, of the
  // variant with this keyword mask.
  virtual StageSource Stage(bool fragment, bool es, uint32_t mask) const = 0;
};

struct Std140Layout {
  std::vector<int> Offsets;
  int Size = 0;
};
// Offsets of kinds held in order by a std140 block, and the block's size (a multiple
// of 16).
Std140Layout Std140(std::span<const Kind> kinds);

using Hash = std::array<uint8_t, 32>;
// The hash of a shader's material layout: what materials rely on (names, kinds and
// places), not defaults, ranges or documentation.
Hash LayoutHash(Domain d, std::span<const Param> params, int size, int lanes);
// LayoutHash extended by the feature bits; equal to LayoutHash when features is 0.
Hash FeatureLayoutHash(Domain d, std::span<const Param> params, int size, int lanes, Features features);

// SHA-256 of bytes.
Hash Sha256(std::span<const uint8_t> data);
inline Hash Sha256(std::string_view s) {
  return Sha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// One 32-bit little-endian float at a byte offset.
void put(std::span<uint8_t> dst, size_t offset, float v);
// The frame block: scaled time, scaled delta, unscaled time, frame index (16 bytes).
void PutFrame(std::span<uint8_t> dst, float scaled, float delta, float unscaled, uint64_t frame);
// The view block (112 bytes).
void PutView(std::span<uint8_t> dst, const core::mathx::Mat4& viewProj, core::mathx::Vec4 viewport,
             float pixelScale, float pixelsPerUnit, float zoom, core::mathx::Vec3 camera);
void PutLightingVec4(std::span<uint8_t> dst, size_t offset, core::mathx::Vec4 v);

// Diagnostics on source lines from a GLSL compiler log, through the line map of the
// compiled stage. code is "SHD001" when an importer validates, "SHD009" when the driver
// rejects a program at run time. Each log line yields at most one diagnostic.
std::vector<Diag> MapLog(std::string_view log, std::span<const Loc> lineMap, std::span<const std::string> files,
                         std::string_view code);

}  // namespace vorn::render::shader
