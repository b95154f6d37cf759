// Typed asset references as component fields: in files only the asset id; in memory a
// texture or mesh reference also keeps what it last resolved to and the resolver
// generation of that answer, so a frame loop asks the resolver again only after the
// assets changed, and a draw can point at the mesh kept in its component.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::material {
class Material;
}

namespace vorn::asset {

class Resolver;

// A texture, atlas page or sprite region. The zero value is the empty reference.
struct TextureRef {
  core::ids::AssetID ID;
  render::texture::Region cached;  // meaningful while valid is set and gen matches
  uint32_t gen;
  bool valid;

  std::string_view AssetKind() const { return "texture"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  // Another id forgets the cached answer.
  void SetAssetRefID(core::ids::AssetID id);
  bool Empty() const { return ID.IsZero(); }
  // The region the asset resolves to, and whether it resolved; a zero region and false
  // without a resolver, with an empty id or when the texture does not resolve. Failed
  // lookups are cached like successful ones.
  bool Region(Resolver* r, render::texture::Region& out);
};

// A mesh. The zero value is the empty reference.
struct MeshRef {
  core::ids::AssetID ID;
  render::mesh::Mesh cached;  // meaningful while valid is set and gen matches
  uint32_t gen;
  bool valid;
  bool found;

  std::string_view AssetKind() const { return "mesh"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id);
  bool Empty() const { return ID.IsZero(); }
  // The GPU mesh, kept in the reference until the resolver's generation changes; null
  // without a resolver, with an empty id or when the mesh does not resolve.
  const render::mesh::Mesh* Mesh(Resolver* r);
};

// A material asset; nothing is cached (the material cache keeps the material alive).
struct MaterialRef {
  core::ids::AssetID ID;

  std::string_view AssetKind() const { return "material"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id) { ID = id; }
  bool Empty() const { return ID.IsZero(); }
  // The runtime material through the resolver's material lookup; null when there is no
  // resolver, it has no material lookup, the id is empty or the material is unknown.
  std::shared_ptr<render::material::Material> Material(Resolver* r) const;
};

}  // namespace vorn::asset
