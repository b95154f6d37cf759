// The per-world lighting state: the frame's lights, occluders and contour points, the
// contour cache that keeps validated, transformed outlines between frames, the
// post-processing plans of the camera outputs and the problems found while a frame is
// prepared. One per world, served as "render2d.lighting"; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <unordered_map>
#include <vector>

#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/modules/render2d/lighting.hpp"
#include "vorn/render/lighting/lighting.hpp"

namespace vorn::engine {
class World;
}

namespace vorn::modules::render2d {

struct lightingModule;
struct postProcessPlan;

// The budgets of one frame and world.
inline constexpr size_t kMaxLights = 1024;
inline constexpr size_t kMaxOccluders = 4096;
inline constexpr size_t kMaxContourPoints = 262144;
inline constexpr size_t kMaxPointsPerContour = 256;
inline constexpr size_t kMaxCacheEntries = 4096;
inline constexpr size_t kMaxSpareQuads = 4096;
inline constexpr size_t kMaxPending = 1024;

struct occluderKey {
  core::ids::NodeID node;
  uint32_t part;
  friend bool operator==(const occluderKey&, const occluderKey&) = default;
};
struct occluderKeyHash {
  size_t operator()(const occluderKey& k) const noexcept {
    return std::hash<core::ids::NodeID>{}(k.node) * 31 + k.part;
  }
};

struct contourCache {
  core::ids::NodeID owner;
  uint64_t sourceRevision = 0;
  std::vector<core::mathx::Vec2> local;
  std::vector<core::mathx::Vec2> world;
  core::mathx::Mat3 pose{};
  core::mathx::AABB2 bounds{};
  bool closed = false;
  uint64_t geometryRevision = 0;
  uint64_t transformRevision = 0;
  uint64_t seen = 0;
  std::string geometryError;
  std::string transformError;
};

class lightingState final : public LightingState {
 public:
  explicit lightingState(scene::Scene* s);
  ~lightingState() override;

  const scene::Scene* Scene() const override { return scene; }
  void Prepare(scene::frame::Runner& r, engine::World* w) override { prepare(r, w); }
  void PrepareView(scene::frame::Runner& r, scene::frame::LightingInput& in, const scene::frame::View& v) override {
    prepareView(r, in, v);
  }
  scene::frame::Region Normal(scene::frame::Material* m, core::ids::AssetID texture, asset::Resolver* res,
                              core::ids::NodeID node, std::string_view field) override;
  render::texture::Emission Emission(scene::frame::Material* m, core::ids::AssetID texture, asset::Resolver* res,
                                     core::ids::NodeID node, std::string_view field) override;
  void PreparePostProcess(scene::frame::Runner& r, const render::postfx::Registry* effects) override;
  void Finish() override { finish(); }

  void prepare(scene::frame::Runner& r, engine::World* w);
  void prepareView(scene::frame::Runner& r, render::lighting::Input& in, render::view::View v);
  void finish();
  void appendContour(core::ids::NodeID node, uint32_t part, core::ids::NodeID owner, uint64_t sourceRevision,
                     bool closed, render::lighting::CullMode cull, std::span<const core::mathx::Vec2> local,
                     uint64_t layers, const core::mathx::Mat3& pose);
  // Records one problem of this frame, unless one of the same code, node and field is
  // pending or the list is full.
  void record(std::string_view code, engine::problems::Severity sev, std::string_view msg, core::ids::NodeID node,
              std::string_view field);
  // Releases what the state holds; a closed state is never used again.
  void close();

  engine::settings::Store* settings = nullptr;
  engine::settings::Key reducedKey = 0;
  engine::settings::Key postProcessingKey = 0;
  scene::Scene* scene = nullptr;
  std::map<render::view::ID, std::unique_ptr<postProcessPlan>> postProcess;
  std::shared_ptr<render::postfx::Registry> fallbackEffects;
  std::unordered_map<occluderKey, std::unique_ptr<contourCache>, occluderKeyHash> cache;
  std::vector<std::unique_ptr<contourCache>> spareQuads;
  contracts::shapes2d::Buffer shapes{};
  render::lighting::Input input;
  uint64_t next = 0;
  uint64_t epoch = 0;
  std::vector<engine::problems::Diagnostic> diagnostics;
  std::vector<engine::problems::Diagnostic> pending;
  uint64_t diagnosticRevision = 0;
  std::function<void()> drop;

 private:
  // pending by code, node and field: open addressing over twice the pending bound, each
  // slot the entry's index plus one, so a record costs a few probes, not a scan.
  static constexpr size_t kPendingSlots = 2 * kMaxPending;
  std::array<uint16_t, kPendingSlots> pendingIndex_{};

  void collectLights(scene::frame::Runner& r);
  void collectEnvironments();
  void collectOccluders(scene::frame::Runner& r, engine::World* w);
  void chooseEnvironment(scene::frame::Runner& r, render::lighting::Input& in, const render::view::View& v);
  bool applyEnvironment(render::lighting::Input& in, core::ids::NodeID node, const render::lighting::Environment& e);
};

// The world's lighting state, made or replaced for the scene when the world has none or
// one of another scene. mod may be absent (then the state has no settings and no problem
// source).
lightingState* attachLighting(lightingModule* mod, engine::World* w, scene::Scene* s);
// Removes the world's state when it serves s.
void detachLighting(engine::World* w, scene::Scene* s);
// The world's lighting state, or null.
lightingState* lightingOf(const engine::World* w);

// The published problems of the world's lighting state and their revision; empty and 0
// without a world or a state. The list is the state's own storage.
struct LightingProblems {
  std::span<const engine::problems::Diagnostic> List;
  uint64_t Revision = 0;
};
LightingProblems LightingDiagnostics(const engine::World* w);

}  // namespace vorn::modules::render2d
