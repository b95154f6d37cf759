// The per-world camera service: one record per camera output (its candidate cameras,
// active camera, zone, override, blend, trauma and last poses), the follow and zone
// records, the per-frame update, the view adjustment of every Camera 2D, the script-facing
// operations and the rewind keyframes. Main thread only; no locks, no threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::contracts::signals {
class Hub;
}

namespace vorn::modules::camera {

using RenderView = render::view::View;

struct blendState {
  Blend key = 0;
  Pose from{};
  float t = 0;
  float dur = 0;
  bool on = false;
  bool stale = false;
  NodeHandle prev{}, prevZone{};
};

struct output {
  std::string name;
  uint32_t seed = 0;
  std::vector<NodeHandle> vcs;  // this frame's candidates; keeps its storage
  NodeHandle active{}, zone{}, forced{};
  float forcedDur = 0;
  bool forcedCut = false;
  blendState blend;
  float trauma = 0;
  float noiseT = 0;
  bool game = false;
  Pose logical{}, render{};
  RenderView view{};
  bool hasView = false;
  uint64_t frame = 0;
};

struct follow {
  NodeHandle node{}, target{};
  mathx::Vec2 pos{}, look{}, last{}, vel{};
  bool ready = false, snap = false;
};

struct zone {
  NodeHandle node{}, vc{};
  bool inside = false, seen = false;
  uint64_t seq = 0;
};

struct candidate {
  NodeHandle camera{}, zone{};
  int32_t priority = 0;
  uint8_t kind = 0;  // 0 own priority, 1 lifted by a zone, 2 forced
  uint64_t seq = 0;
};

// One output as the editor's tools see it.
struct OutputInfo {
  std::string_view Name;
  NodeHandle Active{}, Zone{};
  Pose Logical{};
  RenderView View{};
  bool HasView = false;
  float Blend = 0;
};

// One virtual camera as the editor's inspector line shows it.
struct Status {
  bool Active = false;
  bool Blending = false;
  std::string Output;
  int32_t Priority = 0;
  float Blend = 0;
  float Trauma = 0;
  camera::Pose Pose{};

  std::string Text() const;
};

// The visible world size of a view at a zoom (the view's own zoom when zoom is not
// positive); (0, 0) when the effective zoom is not positive.
mathx::Vec2 ViewSize(float zoom, const RenderView& v);
// One axis of the follow step: the camera coordinate after moving the desired one back
// into the dead-zone band [lo, hi] of a view of size s, with exponential catch-up.
float axisStep(float c, float t, float s, float a, float w, float d, float dt);
mathx::Vec2 followStep(mathx::Vec2 cam, mathx::Vec2 desired, float w, float h, const mathx::Rect& dz,
                       mathx::Vec2 damping, float dt);
// One-dimensional gradient noise in [-1, 1]; 0 at whole numbers.
float noise1(uint32_t seed, float x);
// The shake noise seed of an output name.
uint32_t outputSeed(std::string_view name);
// The corners of an area through a 2D transform, in order (X,Y), (X+W,Y), (X+W,Y+H), (X,Y+H).
std::array<mathx::Vec2, 4> ZoneCorners(const mathx::Rect& a, const mathx::Mat3& m);
// Whether a point lies in the axis-aligned box around the transformed area (edges in).
bool zoneContains(const mathx::Rect& a, mathx::Vec2 p, const mathx::Mat3& m);
// The position that keeps the visible area of the view at that zoom inside bounds.
mathx::Vec2 clampView(mathx::Vec2 pos, float zoom, const mathx::Rect& b, const RenderView& v);
float logLerp(float a, float b, float t);
Pose lerpPose(const Pose& f, const Pose& g, float k);

class Service final : public contracts::camera2d::Adjuster,
                      public contracts::camera2d::Viewer,
                      public core::rewind::Keyframer {
 public:
  using vorn_contracts =
      engine::Contracts<contracts::camera2d::Adjuster, contracts::camera2d::Viewer, core::rewind::Keyframer>;

  Service(scene::Scene* s, engine::World* w);
  ~Service() override;

  // ---- the brain --------------------------------------------------------------------------
  void Update(float game, float real);
  // Forces a camera on its output; the running blend into it, or 0.
  core::errs::Result<Blend> BlendTo(NodeHandle v, float seconds, bool cut);
  Blend Release(std::string_view name, float seconds);
  NodeHandle Active(std::string_view name) const;
  bool IsActive(NodeHandle n) const;
  bool BlendDone(Blend k) const;
  void StopBlend(Blend k);
  script::vm::Value OnBlendCompleted(Blend k, std::function<void(bool)> h);
  bool blendAlive(Blend k) const;

  // ---- views --------------------------------------------------------------------------------
  void Adjust(NodeHandle n, RenderView& v) override;
  std::pair<mathx::Vec2, bool> ViewCenter() override;
  Pose Logical(std::string_view name) const;
  Pose Render(std::string_view name) const;
  std::pair<RenderView, bool> View(std::string_view name) const;
  void Outputs(const std::function<void(const OutputInfo&)>& visit) const;
  std::pair<camera::Status, bool> Status(NodeHandle n) const;

  // ---- follow, shake ----------------------------------------------------------------------
  void Snap(NodeHandle n);
  void Shake(std::string_view name, float amount);
  void ShakeNode(NodeHandle n, float amount);
  float Trauma(std::string_view name) const;
  void SetAccessibility(float scale, bool reduced);

  // ---- keyframes ----------------------------------------------------------------------------
  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Hash(core::rewind::Hasher& h) override;
  void Restore(const core::rewind::Key& key) override;

  contracts::signals::Hub* Hub() const { return hub; }
  void SetAccess(std::shared_ptr<access> a) { acc = std::move(a); }
  const std::vector<std::shared_ptr<output>>& outputList() const { return outputs; }
  const std::vector<follow>& followList() const { return follows; }
  const std::vector<zone>& zoneList() const { return zones; }
  uint64_t Ticks() const { return ticks; }

  // The output of that name, made when missing.
  output& out(std::string_view name);
  const output* find(std::string_view name) const;

 private:
  std::shared_ptr<output> findShared(std::string_view name) const;
  bool usable(NodeHandle n, std::string_view name) const;
  candidate choose(output& o);
  void reselect(const std::shared_ptr<output>& o);
  void switchTo(const std::shared_ptr<output>& o, const candidate& c);
  void advance(output& o);
  void endBlend(output& o, bool finished);
  // Wakes the coroutines waiting on a blend and retires its connections, without the
  // Completed signal.
  void retire(Blend k);
  float blendK(const output& o) const;

  Pose vcPose(NodeHandle c, NodeHandle z, const RenderView& v);
  Pose snapped(const output& o, const Pose& p, const RenderView& v) const;

  void stepFollows(output& o, const RenderView& v);
  void stepFollow(follow& f, CameraFollow2D& c, float w, float h);
  void pruneFollows();
  const follow* followOf(NodeHandle n) const;

  CameraShake2D shakeOf(NodeHandle n) const;
  Pose shaken(const output& o, const Pose& p) const;
  void fade(output& o, float dt);

  void updateZones();
  NodeHandle zoneCamera(NodeHandle zn, CameraZone2D& z);
  std::pair<NodeHandle, bool> zoneTarget(CameraZone2D& z, NodeHandle cam);

  scene::Scene* scene;
  engine::World* world;
  contracts::signals::Hub* hub = nullptr;
  std::shared_ptr<access> acc;
  std::vector<std::shared_ptr<output>> outputs;
  std::vector<follow> follows;
  std::vector<zone> zones;
  std::vector<Blend> running;  // scratch of Restore
  uint64_t seq = 0;
  uint64_t nextKey = 0;
  uint64_t ticks = 0;
  float dtGame = 0, dtReal = 0;
  float shakeScale = 1;
  bool reduced = false;
  engine::ServiceKey wakerKey = 0;
};

}  // namespace vorn::modules::camera
