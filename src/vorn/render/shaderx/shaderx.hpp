// The engine's shader language: `.vnshader` files are GLSL 3.30 function bodies plus
// engine metadata in `#pragma` lines and a material block that declares the parameters a
// material sets. Parse reads such a file, follows its includes, checks it against a
// portable profile that compiles both as GLSL 3.30 core and as GLSL ES 3.00, lays out its
// parameters, and yields a Unit; Stage of the Unit generates the GLSL of every stage,
// target and variant with a line map back to the sources.
//
// Parsing never stops at the first problem: it collects up to 64 coded diagnostics and
// always returns a Unit, which callers use only when the list is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::vfs {
class FS;
}

namespace vorn::render::shaderx {

// Limits of one parse.
inline constexpr size_t MaxSourceBytes = 1048576;
inline constexpr int MaxFiles = 128;
inline constexpr int MaxIncludeDepth = 8;
inline constexpr size_t MaxDeclaration = 256;
inline constexpr int MaxKeywords = 8;
inline constexpr int MaxCombos = 32;
inline constexpr int MaxDiags = 64;
inline constexpr int MaxParams = 32;
inline constexpr size_t MaxNameLen = 32;

// One source line kept for the GLSL stages: the raw text, comments included, and where it
// came from.
struct srcLine {
  std::string text;
  shader::Loc loc;
};

// A parsed shader: every Descriptor field under the same name, plus the body lines.
class Unit final : public shader::Source {
 public:
  shader::Features Features = 0;
  shader::Domain Domain = shader::Domain::Sprite;
  shader::Blend Blend = shader::Blend::Premultiplied;
  std::vector<std::string> Keywords;
  std::vector<uint32_t> Combos;
  std::vector<shader::Param> Params;
  int Size = 0;
  int Lanes = 0;
  bool Vertex = false;
  std::vector<std::string> Files;
  std::vector<shader::Dependency> Dependencies;

  std::vector<srcLine> body;

  shader::Descriptor Descriptor() const override;
  shader::StageSource Stage(bool fragment, bool es, uint32_t mask) const override;
  // The index of the mask in Combos, or -1.
  int Variant(uint32_t mask) const;
};

// What an include resolver hands back: the resolved path (the file's identity, recorded
// in Files and Dependencies) and the file's bytes.
struct Included {
  std::string Path;
  std::string Bytes;
};

// Resolves an include path as written.
using Includer = std::function<core::errs::Result<Included>(std::string_view path)>;
// Resolves an include path as written, given the including file's resolved path.
using Resolver = std::function<core::errs::Result<Included>(std::string_view from, std::string_view path)>;

struct Parsed {
  Unit unit;
  std::vector<shader::Diag> diags;
};

Parsed Parse(std::string_view source, std::string_view path, Includer includer = nullptr);
Parsed ParseWithIncludes(std::string_view source, std::string_view path, Resolver resolver = nullptr);

// Maps a compiler log through a stage's line map under the code "SHD001".
std::vector<shader::Diag> MapLog(std::string_view log, std::span<const shader::Loc> lineMap,
                                 std::span<const std::string> files);

// The include resolver of shader imports. "engine/<name>" resolves under engineRoot (the
// engine's include library), any other path under projectRoot. Paths stay inside their
// root: absolute paths, other schemes, backslashes and ".." elements are refused with
// the code "shader.include_outside"; a missing file fails with the file system's error.
Resolver RootResolver(vfs::FS& fs, std::string engineRoot, std::string projectRoot);

}  // namespace vorn::render::shaderx
