// An asset resolver of textures, meshes and materials held in maps, for the render
// modules' tests. It counts texture lookups so tests see what the references cache.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::modules::render2d::r2dtest {

// Looks in its maps first and falls back to the built-in assets only when builtins is set, so a
// test can override a built-in by adding an entry under its ID.
struct Resolver final : asset::Resolver, asset::MaterialSource {
  std::map<core::ids::AssetID, render::texture::Region> textures;
  std::map<core::ids::AssetID, render::mesh::Mesh> meshes;
  std::map<core::ids::AssetID, std::shared_ptr<render::material::Material>> materials;
  bool builtins = false;  // every built-in texture, mesh and material resolves too
  // Neither Add nor an edit of the maps changes this; a test that wants a new generation sets it
  // itself.
  uint32_t gen = 1;
  // Counts every Texture call, misses included; meshes and materials are not counted.
  int lookups = 0;

  uint32_t Generation() const override { return gen; }
  bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) override {
    if (auto it = meshes.find(id); it != meshes.end()) {
      out = it->second;
      return true;
    }
    if (!builtins || !asset::IsBuiltin(id)) return false;
    // The same record answers for every built-in mesh, so tests cannot tell them apart by it.
    out = render::mesh::Mesh{.VB = {1, 1}, .IB = {1, 1}, .Count = 6, .Vertices = 4, .Bounds = {}};
    return true;
  }
  asset::Blob Prefab(const core::ids::AssetID&) override { return nullptr; }
  asset::Blob Scene(const core::ids::AssetID&) override { return nullptr; }
  // Drops the callback and returns an unsubscribe that does nothing, so no reload is ever
  // announced.
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID& id, render::texture::Region& out) override {
    lookups++;
    if (auto it = textures.find(id); it != textures.end()) {
      out = it->second;
      return true;
    }
    if (!builtins || !asset::IsBuiltin(id)) return false;
    out = render::texture::Whole(gpu::Texture{9, 1}, 1, 1);
    return true;
  }
  std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) override {
    auto it = materials.find(id);
    if (it != materials.end()) return it->second;
    if (!builtins) return nullptr;
    // The built-in materials as stand-ins of their domain and lighting, made once.
    for (const auto& row : asset::BuiltinMaterialTable()) {
      if (asset::BuiltinID(row.Material) != id) continue;
      namespace sh = render::shader;
      const bool lit = row.Name.starts_with("Lit");
      // "LitMesh2D" becomes a lit Mesh2D material, "PostTint" an unlit Postfx one, and any other
      // name a Sprite one, lit if it starts with "Lit".
      const sh::Domain d = row.Name == "LitMesh2D" ? sh::Domain::Mesh2D
                           : row.Name == "PostTint" ? sh::Domain::Postfx
                                                    : sh::Domain::Sprite;
      // Storing the result makes later lookups of this ID return the same object, which code
      // comparing materials by address relies on.
      return materials[id] = render::testing::FakeMaterial(lit ? sh::FeatureLighting : 0, d);
    }
    return nullptr;
  }
  // A 32 × 16 texture region under id (1, n).
  core::ids::AssetID Add(uint64_t n) {
    // The handle keeps only the low 32 bits of n, and n = 9 gives the same handle as the built-in
    // textures.
    render::texture::Region r{};
    r.Texture = gpu::Texture{uint32_t(n), 1};
    r.W = 32;
    r.H = 16;
    r.UVMax = {1, 1};
    textures[core::ids::AssetID{1, n}] = r;
    return {1, n};
  }
};

}  // namespace vorn::modules::render2d::r2dtest
