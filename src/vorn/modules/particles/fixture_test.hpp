// A play world for the particle tests: the engine's core module, 2D rendering, scripting
// and particles built into a manifest, a headless engine, a scene on a resolver that
// serves the built-in textures, and scripts compiled from source. Frames go through the
// engine's frame loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
#include "vorn/modules/render2d/resolver_test.hpp"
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

struct Play {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<script::bind::Registry> bindings = std::make_shared<script::bind::Registry>();
  std::shared_ptr<Module> particles = New();
  std::shared_ptr<engine::module::Manifest> manifest;
  render2d::r2dtest::Resolver assets;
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
