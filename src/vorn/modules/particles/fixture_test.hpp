// A play world for the particle tests: the engine's core module, 2D rendering, scripting
// and particles built into a manifest, a headless engine, a scene on a resolver that
// serves the built-in textures, and scripts compiled from source. Frames go through the
// engine's frame loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::runtime {
class Runtime;
struct FaultReport;
}  // namespace vorn::script::runtime

namespace vorn::modules::particles::ptest {

using H = scene::NodeHandle;

// Every built-in texture resolves to one region; materials come from a map.
struct playAssets final : asset::Resolver, asset::MaterialSource {
  std::map<core::ids::AssetID, std::shared_ptr<render::material::Material>> materials;
  uint32_t Generation() const override { return 1; }
  bool Mesh(const core::ids::AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const core::ids::AssetID&) override { return nullptr; }
  asset::Blob Scene(const core::ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID& id, render::texture::Region& out) override {
    if (!asset::IsBuiltin(id)) return false;
    out = render::texture::Whole(gpu::Texture{9, 1}, 1, 1);
    return true;
  }
  std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) override {
    auto it = materials.find(id);
    return it == materials.end() ? nullptr : it->second;
  }
};

struct Play {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<script::bind::Registry> bindings = std::make_shared<script::bind::Registry>();
  std::shared_ptr<Module> particles = New();
  std::shared_ptr<engine::module::Manifest> manifest;
  playAssets assets;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<script::runtime::Runtime> r;
  std::shared_ptr<engine::settings::Store> settings;
  core::rng::Source random{42};
  std::function<void()> detach;
  std::vector<std::string> faults;
  uint64_t ids = 0;

  Play();
  ~Play();
  // The engine and an empty scene attached for play; with a store, the module reads its
  // settings from it.
  void Open(bool withSettings = false);
  void Link(const std::string& src);
  void Start();
  H Node(const std::string& name, std::vector<std::string> scripts = {});
  void Frame(double dt = 1.0 / 60);
  Service* svc() const { return Of(world); }
  std::optional<script::vm::Value> Field(H n, std::string_view script, std::string_view field);
};

}  // namespace vorn::modules::particles::ptest
