// A play world for the camera tests: the engine's core module, 2D rendering (for Camera2D),
// scripting and the camera module built into a manifest; a headless engine; scripts
// compiled from source. Test sources include the script runtime's header before this one
// (the runtime lies outside the module's own layers). Frames go through the engine's frame loop; views are asked for
// as the 2D render path asks for them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::runtime {
class Runtime;
struct FaultReport;
}  // namespace vorn::script::runtime

namespace vorn::modules::camera::camtest {

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<Module> cam = New();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{});
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  core::rng::Source random{42};
  std::function<void()> detach;
  std::vector<rt::FaultReport> faults;
  uint64_t ids = 0;

  // play false attaches the world as an editor document, which gets no camera service.
  // A scene text is loaded strictly in place of the empty scene.
  void Open(bool play = true, std::string_view sceneText = {});
  ~World();

  void Link(const std::string& src, const std::string& pkg = "game");
  void Start();
  H Node(const std::string& name, std::vector<std::string> scripts = {}, H parent = {});
  // A node with a Virtual Camera 2D (new values, then the given priority and output).
  H Cam(const std::string& name, int32_t priority, mathx::Vec2 at = {}, std::string output = {});
  VirtualCamera2D& vc(H n) { return *scene::Get<VirtualCamera2D>(*s, n); }
  void Frame(double dt = 1.0 / 32) {
    eng->TickWorld(world, 1, dt);
    s->Flush();
    s->UpdateTransforms();
  }
  // A camera's view as the 2D render path builds it before adjusting: 320×180 pixels.
  RenderView BaseView(H camNode, float zoom = 16) const;
  // The view a Camera 2D on that node is drawn with this frame.
  RenderView Draw(H camNode, float zoom = 16) {
    RenderView v = BaseView(camNode, zoom);
    if (Service* c = svc()) c->Adjust(camNode, v);
    return v;
  }
  Service* svc() const { return Of(world); }
  std::optional<sc::vm::Value> Field(H n, std::string_view script, std::string_view field);
  core::rewind::Digest Hash();
};

// A 2D transform matrix of a translation and rotation.
mathx::Mat3 Placed(float x, float y, float rot = 0);

}  // namespace vorn::modules::camera::camtest
