/*
 * Compiles prefabs into templates and shares them through one service per world. Each template
 * request first goes through For, which replaces the library and empties the template cache when
 * the scene, registry, resolver or asset generation differs from last time.
 */
#include "vorn/engine/prefabs.hpp"

#include "vorn/asset/resolver.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"

namespace vorn::engine {

Prefabs::Prefabs() = default;
Prefabs::~Prefabs() = default;

scene::sceneio::Library& Prefabs::For(scene::Scene& s) {
  const uint32_t gen = s.Resolver() ? s.Resolver()->Generation() : 0;
  if (!lib_ || scene_ != &s || registry_ != s.Registry() || resolver_ != s.Resolver() || gen_ != gen) {
    lib_ = scene::sceneio::NewLibrary(s.Registry(), s.Resolver());
    tmpl_.clear();
    scene_ = &s;
    registry_ = s.Registry();
    resolver_ = s.Resolver();
    gen_ = gen;
  }
  return *lib_;
}

core::errs::Result<std::shared_ptr<const scene::sceneio::Template>> Prefabs::Template(scene::Scene& s,
                                                                                      const core::ids::AssetID& id) {
  scene::sceneio::Library& lib = For(s);
  // The search must come after For, which may just have emptied the cache.
  if (auto it = tmpl_.find(id); it != tmpl_.end()) return it->second;
  auto t = lib.Template(id);
  if (!t) return std::unexpected(t.error());
  auto p = std::make_shared<const scene::sceneio::Template>(std::move(*t));
  tmpl_.emplace(id, p);
  return p;
}

void Prefabs::Invalidate() {
  // A null library alone makes For build a new one, so the remembered scene and generation can
  // stay.
  lib_.reset();
  tmpl_.clear();
}

Prefabs* PrefabsOf(World* w) {
  if (!w) return nullptr;
  static const ServiceKey key = KeyOf("scene.prefabs");
  if (Prefabs* p = w->Get<Prefabs>(key)) return p;
  auto p = std::make_shared<Prefabs>();
  // Storing the service keeps the object alive after the local pointer goes.
  w->SetService("scene.prefabs", ServiceValue(p));
  return p.get();
}

}  // namespace vorn::engine
