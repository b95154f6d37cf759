// The material generator: prepares the engine's built-in material and shader artifacts
// at build time. It compiles the stock material shaders embedded in the render resources,
// has the reference GLSL front end (glslangValidator) check every generated stage, and
// writes a C++ source that carries the artifacts, sorted by path, for the asset library:
//
//   vorn_matgen <output.cpp> <glslangValidator>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/vfs/vfs.hpp"


namespace asset = vorn::asset;
namespace shx = vorn::render::shaderx;
namespace vfs = vorn::vfs;

namespace {

constexpr std::string_view kManifest =
    "Made by the engine's material generator from the engine's material shader\n"
    "sources: portable prepared source and definition artifacts, not GPU binaries.\n";
static_assert(kManifest.size() == 152);

// Whether glslangValidator accepts the stage text.
bool validates(const std::string& glslang, const std::filesystem::path& file, const std::string& text) {
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  vorn::core::proc::Spec spec;
  spec.Program = glslang;
  spec.Args = {file.string()};
  spec.Stdout = vorn::core::proc::Stream::Null;
  auto c = vorn::core::proc::Child::Start(std::move(spec));
  if (!c) return false;
  const bool ok = (*c)->Wait().OK();
  std::filesystem::remove(file);
  return ok;
}

void appendLiteral(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += "std::string_view(\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 32 == 0) out += "\"\n\"";
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out += "\", " + std::to_string(bytes.size()) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vorn_matgen <output.cpp> <glslangValidator>\n";
    return 2;
  }
  const std::filesystem::path output = argv[1];
  const std::string glslang = argv[2];
  const std::filesystem::path scratch = output.parent_path() / "matgen-stages";
  std::filesystem::create_directories(scratch);

  auto fs = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "embedded", .ReadOnly = true,
                                 .Source = vorn::render::res::NewSource()}});
  if (!fs) {
    std::cerr << "vorn_matgen: " << fs.error().Text() << "\n";
    return 1;
  }
  std::map<std::string, std::string> files;
  files["res/materials/manifest.txt"] = std::string(kManifest);
  for (const auto& row : asset::BuiltinMaterialTable()) {
    const std::string name = vorn::core::strs::LowerASCII(row.Name);
    const std::string path = "engine://shaders/materials/" + name + ".vnshader";
    auto src = vorn::render::res::FindText("shaders/materials/" + name + ".vnshader");
    if (!src) {
      std::cerr << "vorn_matgen: " << path << " is not embedded\n";
      return 1;
    }
    auto parsed = shx::ParseWithIncludes(*src, path,
                                         shx::RootResolver(**fs, "engine://shaders/include", "res://assets/shaders/include"));
    for (const auto& d : parsed.diags) std::cerr << d.Error() << "\n";
    if (!parsed.diags.empty()) return 1;
    asset::ShaderArtifact art = asset::BuildShader(parsed.unit);
    bool accepted = true;
    for (const auto& v : art.Variants)
      for (size_t j = 0; j < 4; ++j)
        accepted = accepted && validates(glslang, scratch / (name + std::to_string(j) + (j % 2 ? ".frag" : ".vert")),
                                         v.Sources[j]);
    if (!accepted) {
      std::cerr << "vorn_matgen: glslangValidator refuses the GLSL generated from " << path << "\n";
      return 1;
    }
    art.Validation |= asset::ValidationReference;
    auto shaderBytes = asset::EncodeShader(art);
    files["res/materials/" + name + ".vnsh"] = std::string(shaderBytes.begin(), shaderBytes.end());

    std::string doc = "material version=1 shader=asset(\"" + asset::BuiltinID(row.Shader).String() + "\") {";
    if (row.Name == "Dissolve") {
      doc += "\n  params {\n    Noise=asset(\"" + asset::BuiltinID(0xc40).String() + "\")\n  }\n";
    }
    doc += "}\n";
    auto mat = asset::ParseMaterial(doc, "res/materials/" + name + ".vnmt");
    if (!mat) {
      std::cerr << "vorn_matgen: " << mat.error().Text() << "\n";
      return 1;
    }
    auto matBytes = asset::EncodeMaterial(*mat);
    files["res/materials/" + name + ".vnmt"] = std::string(matBytes.begin(), matBytes.end());
  }
  std::filesystem::remove_all(scratch);

  std::string out =
      "// Generated by the material generator (tools/matgen); do not edit.\n"
      "#include \"vorn/asset/builtin_material.hpp\"\n\n"
      "namespace vorn::asset::detail {\n\n"
      "std::span<const std::pair<std::string_view, std::string_view>> embeddedMaterialFiles() {\n"
      "  static const std::pair<std::string_view, std::string_view> files[] = {\n";
  for (const auto& [path, bytes] : files) {
    out += "      {\"" + path + "\", ";
    appendLiteral(out, bytes);
    out += "},\n";
  }
  out += "  };\n  return files;\n}\n\n}  // namespace vorn::asset::detail\n";
  const std::filesystem::path tmp = output.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << out;
    if (!f) {
      std::cerr << "vorn_matgen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(tmp, output);
  return 0;
}
