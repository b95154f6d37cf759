/*
 * Resolves built-in materials and shaders between three forms: a name, an id and the embedded
 * artifact bytes. Names and ids are matched against BuiltinMaterialTable, and the row's
 * lower-cased name gives the path that is then searched among the embedded files. The byte spans
 * returned point into that embedded data and own nothing. Apart from this lookup, the code
 * generates the shared noise texture and picks the component out of a parsed preset document.
 */
#include "vorn/asset/builtin_material.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;
namespace vt = vorn::format::vntext;

namespace builtin_material_detail {

// Case-insensitive equality under simple case folding.
bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const strs::Rune ra = strs::DecodeRune(a);
    const strs::Rune rb = strs::DecodeRune(b);
    if (ra.r != rb.r && strs::ToLower(strs::ToUpper(ra.r)) != strs::ToLower(strs::ToUpper(rb.r))) return false;
    a.remove_prefix(size_t(ra.size));
    b.remove_prefix(size_t(rb.size));
  }
  // The loop stops when either side runs out, so a mere prefix such as "Lit" against "LitMesh2D"
  // is rejected here.
  return a.empty() && b.empty();
}

std::optional<std::span<const uint8_t>> embedded(std::string_view path) {
  auto files = detail::embeddedMaterialFiles();
  // Binary search, valid only while the files are sorted by path. It lands on the first path not
  // less than the one wanted, hence the equality test that follows.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const std::pair<std::string_view, std::string_view>& f, std::string_view p) {
                               return f.first < p;
                             });
  if (it == files.end() || it->first != path) return std::nullopt;
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
}

// The embedded shader or material artifact of a built-in id.
std::optional<std::span<const uint8_t>> artifact(const ids::AssetID& id, bool shader) {
  if (!IsBuiltin(id)) return std::nullopt;
  // Only the column chosen by shader is compared, so a material id asked for as a shader finds
  // nothing. Low word 0xc83 as a shader leads to "res/materials/dissolve.vnsh".
  for (const auto& r : BuiltinMaterialTable())
    if ((shader ? r.Shader : r.Material) == id.Lo)
      return embedded("res/materials/" + strs::LowerASCII(r.Name) + (shader ? ".vnsh" : ".vnmt"));
  return std::nullopt;
}

std::optional<ids::AssetID> named(std::string_view name, bool shader) {
  const auto rows = BuiltinMaterialTable();
  // "Default" isn't a table name; it means the first row, so reordering the table would change it.
  if (equalFold(name, "Default")) return BuiltinID(shader ? rows[0].Shader : rows[0].Material);
  for (const auto& r : rows)
    if (equalFold(name, r.Name)) return BuiltinID(shader ? r.Shader : r.Material);
  return std::nullopt;
}

}  // namespace builtin_material_detail

std::optional<std::span<const uint8_t>> BuiltinShader(const ids::AssetID& id) {
  return builtin_material_detail::artifact(id, true);
}

std::optional<std::span<const uint8_t>> BuiltinMaterial(const ids::AssetID& id) {
  return builtin_material_detail::artifact(id, false);
}

std::optional<ids::AssetID> BuiltinMaterialNamed(std::string_view name) {
  return builtin_material_detail::named(name, false);
}
std::optional<ids::AssetID> BuiltinShaderNamed(std::string_view name) {
  return builtin_material_detail::named(name, true);
}

std::vector<Builtin> builtinMaterialEntries() {
  using namespace builtin_material_detail;
  std::vector<Builtin> t;
  for (const auto& r : BuiltinMaterialTable()) {
    t.push_back(Builtin{BuiltinID(r.Material), "engine/materials/" + strs::LowerASCII(r.Name), "material"});
    t.push_back(Builtin{BuiltinID(r.Shader), "engine/shaders/" + strs::LowerASCII(r.Name), "shader"});
  }
  t.push_back(Builtin{BuiltinID(0xc40), "engine/textures/material-noise", "texture"});
  return t;
}

const std::shared_ptr<const render::texture::Data>& builtinNoiseTexture() {
  static const std::shared_ptr<const render::texture::Data> noise = [] {
    auto d = std::make_shared<render::texture::Data>(render::texture::New(64, 64, gpu::FormatRGBA8));
    d->NonColor = true;
    // A fixed seed gives the same 4096 pixels in each run; the top byte of each new state becomes
    // one grey value.
    uint32_t state = 0x9e3779b9u;
    for (size_t i = 0; i < 4096; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const auto v = uint8_t(state >> 24);
      d->Pixels[i * 4 + 0] = v;
      d->Pixels[i * 4 + 1] = v;
      d->Pixels[i * 4 + 2] = v;
      d->Pixels[i * 4 + 3] = 255;
    }
    return d;
  }();
  return noise;
}

errs::Result<const vt::Node*> PresetComponent(const vt::Node& doc, std::string_view typeName) {
  const auto mismatch = [] { return std::unexpected(errs::Plain("preset does not match the requested component")); };
  if (doc.Head != "prefab" || doc.Blocks.size() != 1 || doc.Blocks[0].Head != "node") return mismatch();
  const vt::Node* candidate = nullptr;
  for (const vt::Node& b : doc.Blocks[0].Blocks) {
    // Blocks are judged in document order, so the first offending one decides the message. Blocks
    // that are neither node nor component are ignored.
    if (b.Head == "node") return std::unexpected(errs::Plain("component preset contains a child node"));
    if (b.Head != "component") continue;
    if (candidate) return std::unexpected(errs::Plain("expected a single preset component"));
    candidate = &b;
  }
  if (!candidate || candidate->Label != typeName) return mismatch();
  // The pointer leads into doc, which must outlive it.
  return candidate;
}

std::optional<std::pair<std::string, bool>> PresetType(const vt::Node& doc) {
  const vt::Node* node = nullptr;
  for (const vt::Node& b : doc.Blocks)
    if (b.Head == "node") {
      node = &b;
      break;
    }
  if (node == nullptr) return std::nullopt;
  for (const vt::Node& c : node->Blocks) {
    if (c.Head != "component") continue;
    // Whichever comes first in the document wins. A script holder without a script block is passed
    // over, and the search moves on to the next component.
    if (c.Label != "engine.Script") return std::pair{std::string(c.Label), false};
    for (const vt::Node& s : c.Blocks)
      if (s.Head == "script") return std::pair{std::string(s.Label), true};
  }
  return std::nullopt;
}

}  // namespace vorn::asset
