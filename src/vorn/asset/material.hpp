// Material documents (".vnmat", head "material"): a shader asset, an optional blend, the
// variant keywords and one field per parameter in a "params" block. A MaterialDoc keeps
// the parsed node for rewriting and its projection of the parameters into the render
// layer's value records; it is made from text (ParseMaterial) or from a checksummed
// binary artifact ("VNMT", DecodeMaterial), and builds runtime materials (Build).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/render/material/material.hpp"

namespace vorn::asset {

// Limits of a material document.
inline constexpr size_t MaterialMaxBytes = 2097152;
inline constexpr int MaterialMaxDepth = 32;
inline constexpr int64_t MaterialItemBudget = 8192;
inline constexpr size_t MaterialArtifactMax = 4194304;

// Resolves a texture asset for a material: the binding and whether the asset was found.
using MaterialTextureResolver = std::function<bool(const core::ids::AssetID&, render::material::Tex&)>;

class MaterialDoc {
 public:
  core::ids::AssetID Shader{};
  render::shader::Blend Blend = render::shader::Blend::Premultiplied;
  bool HasBlend = false;
  std::vector<std::string> Variants{};
  // One projected value per field of the params block, in field order.
  std::vector<render::material::Value> Values{};
  // The asset references among the parameters, by the name written in the document.
  std::map<std::string, core::ids::AssetID, std::less<>> Textures{};

  // A copy of the first params field of that name.
  std::optional<format::vntext::Value> Value(std::string_view name) const;
  // Sets or adds one parameter; a failure leaves the record as it was.
  core::errs::Status SetValue(std::string_view name, const format::vntext::Value& v);
  // Removes the first params field of that name; false when there is none.
  bool Unset(std::string_view name);
  // The node to write: the kept node with version, shader, blend and sorted variants
  // written from the record.
  format::vntext::Node documentNode() const;
  // The shader first, then the referenced textures in ascending id order, each once.
  std::vector<core::ids::AssetID> Deps() const;

  // The values adapted to the shader's current parameters.
  std::vector<render::material::Value> preparedValues(const render::material::Shader& sh) const;
  // The problems of the document against the shader (which may be absent).
  std::vector<render::material::Problem> Validate(const render::material::Shader* sh) const;
  // A runtime material, or none when a problem is not a warning.
  std::pair<render::material::MaterialRef, std::vector<render::material::Problem>> Build(
      std::string name, const render::material::ShaderRef& sh, const MaterialTextureResolver& resolve) const;

  const std::optional<format::vntext::Node>& node() const { return node_; }
  const std::string& name() const { return name_; }

 private:
  friend core::errs::Result<MaterialDoc> materialFromNode(format::vntext::Node n, std::string_view path);
  // Rebuilds Values, Textures, enums and colours from the params block.
  core::errs::Status refresh();
  core::errs::Error err(std::string_view reason) const;

  std::optional<format::vntext::Node> node_{};
  std::string name_{};
  std::map<std::string, std::string, std::less<>> enums_{};
  std::set<std::string, std::less<>> colors_{};
};

// Parses and checks a material document text.
core::errs::Result<MaterialDoc> ParseMaterial(std::string_view src, std::string_view path);
core::errs::Result<MaterialDoc> materialFromNode(format::vntext::Node n, std::string_view path);
std::string MarshalMaterial(const MaterialDoc& d);

// The artifact: "VNMT", two version words, the document node in binary form and the
// SHA-256 of everything before it.
std::vector<uint8_t> EncodeMaterial(const MaterialDoc& d);
core::errs::Result<MaterialDoc> DecodeMaterial(std::span<const uint8_t> b, std::string_view path);

// The limits of a material document over a tree, sharing one item budget.
bool checkMaterialNode(const format::vntext::Node& n, int depth, int64_t& budget);
bool checkMaterialFields(const format::vntext::FieldList& fs, int depth, int64_t& budget);
bool checkMaterialValue(int depth, int64_t& budget, const format::vntext::Value& v);

}  // namespace vorn::asset
