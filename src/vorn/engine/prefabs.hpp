// The prefab library a world's scene shares: script instancing and every spawn compile a
// prefab once and reuse the template, instead of parsing the prefab file per copy. The
// library and its templates are dropped when the scene, its schema registry or the
// asset generation changes (an asset reload or a hot swap), and on Invalidate.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::scene::sceneio {
class Library;
struct Template;
}  // namespace vorn::scene::sceneio

namespace vorn::engine {

class World;

class Prefabs {
 public:
  Prefabs();
  ~Prefabs();
  // The library for the scene, made again when what it was made for has changed.
  scene::sceneio::Library& For(scene::Scene& s);
  // The prefab's template, compiled once per library; failures are not kept.
  core::errs::Result<std::shared_ptr<const scene::sceneio::Template>> Template(scene::Scene& s,
                                                                               const core::ids::AssetID& id);
  // Drops the library: the next use parses every prefab again.
  void Invalidate();

 private:
  std::unique_ptr<scene::sceneio::Library> lib_;
  std::unordered_map<core::ids::AssetID, std::shared_ptr<const scene::sceneio::Template>> tmpl_;
  const scene::Scene* scene_ = nullptr;
  const void* registry_ = nullptr;
  const void* resolver_ = nullptr;
  uint32_t gen_ = 0;
};

// The world's shared prefab library (the service "scene.prefabs"), made on first use;
// null without a world.
Prefabs* PrefabsOf(World* w);

}  // namespace vorn::engine
