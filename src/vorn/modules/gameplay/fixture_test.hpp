// A play world for the gameplay tests: the engine's core module, input, scripting,
// physics and gameplay built into a manifest; a headless engine; a scene attached for
// play; scripts compiled from source. Frames go through the engine's frame loop at the
// physics' fixed step, so every frame is one fixed step. Level geometry is static
// physics boxes laid as tiles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::runtime {
class Runtime;
struct FaultReport;
}  // namespace vorn::script::runtime

namespace vorn::modules::gameplay::gptest {

namespace sc = vorn::script;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

struct Lines {
  std::vector<std::string> all;
  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : all) n += l.find(needle) != std::string::npos;
    return n;
  }
};

inline constexpr double kStep = 1.0 / 60;

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<Module> gameplay = New();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<Lines> logs = std::make_shared<Lines>();
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = logs](const core::log::Record& r) { core::log::FormatLine(l->all.emplace_back(), r); })});
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<sc::runtime::Runtime> r;
  platform::input::State input;
  core::rng::Source random{42};
  std::function<void()> detach;
  uint64_t ids = 0;

  // A scene text is loaded strictly in place of the empty scene.
  void Open(std::string_view sceneText = {});
  ~World();
  // Compiles the package and links a runtime; Start instantiates it on the scene.
  void Link(const std::string& src, const std::string& pkg = "game");
  void Start();

  // Identities come from a counter, so two worlds built alike hash alike.
  H Node(const std::string& name, Vec2 pos = {0, 0}, std::vector<std::string> scripts = {}, H parent = {});
  // A static box of the size centred on pos: one tile of level geometry.
  H Tile(Vec2 pos, Vec2 size = {1, 1});
  // A kinematic body with a box collider and a Motion2D of the defaults.
  H Character(Vec2 pos, Vec2 size = {0.6f, 1});
  // Runs the registered template's setup on a new node.
  H FromTemplate(std::string_view id, const std::string& name, Vec2 pos);

  void Frame(double dt = kStep);
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  Service* svc() const { return Of(world); }
  std::optional<sc::vm::Value> Field(H n, std::string_view script, std::string_view field);
  core::rewind::Digest Hash();
  template <class T>
  T* Get(H n) {
    return scene::Get<T>(*s, n);
  }
};

}  // namespace vorn::modules::gameplay::gptest
