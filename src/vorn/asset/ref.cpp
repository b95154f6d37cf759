/*
 * Resolves stored asset ids to texture regions, meshes and materials through a Resolver. Textures
 * and meshes keep their answer together with the resolver's generation, while a material is looked
 * up on each call.
 */
#include "vorn/asset/ref.hpp"

#include "vorn/asset/resolver.hpp"
#include "vorn/render/material/material.hpp"

namespace vorn::asset {

void TextureRef::SetAssetRefID(core::ids::AssetID id) {
  // Setting the same id again keeps the cached answer.
  if (id == ID) return;
  ID = id;
  cached = {};
  valid = false;
}

bool TextureRef::Region(Resolver* r, render::texture::Region& out) {
  if (!r || ID.IsZero()) {
    out = {};
    return false;
  }
  const uint32_t g = r->Generation();
  if (!valid || gen != g) {
    render::texture::Region got{};
    if (!r->Texture(ID, got)) got = {};
    cached = got;
    gen = g;
    valid = true;
  }
  out = cached;
  return !cached.IsZero();
}

void MeshRef::SetAssetRefID(core::ids::AssetID id) {
  if (id == ID) return;
  ID = id;
  cached = {};
  valid = false;
  found = false;
}

const render::mesh::Mesh* MeshRef::Mesh(Resolver* r) {
  if (!r || ID.IsZero()) return nullptr;
  // Read before the lookup, so a change during it leaves an older number here and the next call
  // asks again.
  const uint32_t g = r->Generation();
  if (!valid || gen != g) {
    render::mesh::Mesh got{};
    found = r->Mesh(ID, got);
    cached = found ? got : render::mesh::Mesh{};
    gen = g;
    valid = true;
  }
  // The pointer leads into this reference, so a later lookup or SetAssetRefID overwrites what it
  // points to.
  return found ? &cached : nullptr;
}

std::shared_ptr<render::material::Material> MaterialRef::Material(Resolver* r) const {
  if (!r || ID.IsZero()) return nullptr;
  auto* src = dynamic_cast<MaterialSource*>(r);
  return src ? src->Material(ID) : nullptr;
}

}  // namespace vorn::asset
