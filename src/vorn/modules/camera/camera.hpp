// The camera module: virtual 2D cameras grouped in named outputs. Every frame of a play
// world the world's camera service (service.hpp) picks each output's camera by priority,
// zone or script override, blends between cameras, follows targets, shakes by trauma and
// keeps views inside bounds, and hands every Camera 2D its pose through "camera2d.adjust".
// Scripts reach it through "vorn/camera" and three component methods.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/noderef.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::scene {
class Scene;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::problems {
struct Diagnostic;
}
namespace vorn::engine::settings {
class Store;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::camera {

namespace mathx = vorn::core::mathx;
using scene::NodeHandle;

// ---- component records ----------------------------------------------------------------

enum class TimeDomain : uint8_t { Unscaled = 0, Game = 1 };

struct VirtualCamera2D {
  int32_t Priority;
  std::string Output;
  float Zoom;
  float BlendTime;
  core::curve::Curve BlendCurve;
  camera::TimeDomain TimeDomain;
  bool UseBounds;
  mathx::Rect Bounds;
  bool SnapToPixels;
  static void vorn_fields(schema::FieldList<VirtualCamera2D>& f);
};

struct CameraFollow2D {
  scene::NodeRef Target;
  mathx::Rect Deadzone;
  mathx::Vec2 Damping;
  mathx::Vec2 Lookahead;
  mathx::Vec2 MaxLookahead;
  float LookaheadSmoothing;
  float SnapDistance;
  static void vorn_fields(schema::FieldList<CameraFollow2D>& f);
};

struct CameraShake2D {
  float Decay;
  mathx::Vec2 MaxOffset;
  float MaxAngle;
  float Frequency;
  float Exponent;
  static void vorn_fields(schema::FieldList<CameraShake2D>& f);
};

struct CameraZone2D {
  scene::NodeRef Target;
  scene::NodeRef Camera;
  int32_t Priority;
  float Zoom;
  bool UseBounds;
  mathx::Rect Bounds;
  mathx::Rect Area;
  static void vorn_fields(schema::FieldList<CameraZone2D>& f);
};

struct CameraBrain2D {
  std::string Output;
  static void vorn_fields(schema::FieldList<CameraBrain2D>& f);
};

VirtualCamera2D DefaultVirtual();
CameraFollow2D DefaultFollow();
CameraShake2D DefaultShake();
CameraZone2D DefaultZone();

// The editor's checks of the records (codes CAM001 to CAM004, all warnings).
std::vector<engine::problems::Diagnostic> validateVirtual(scene::Scene& s, NodeHandle n, const VirtualCamera2D& c);
std::vector<engine::problems::Diagnostic> validateFollow(scene::Scene& s, NodeHandle n, const CameraFollow2D& c);
std::vector<engine::problems::Diagnostic> validateShake(scene::Scene& s, NodeHandle n, const CameraShake2D& c);
std::vector<engine::problems::Diagnostic> validateZone(scene::Scene& s, NodeHandle n, const CameraZone2D& c);

// The setup of the "Follow Camera" template: a Camera 2D, a Virtual Camera 2D and a
// Camera Follow 2D, each added only when missing.
void followCamera(scene::Scene& s, NodeHandle n);

// ---- poses and blends ------------------------------------------------------------------

// A 2D camera pose; Zoom is in pixels per world unit.
struct Pose {
  mathx::Vec2 Position;
  float Rotation;
  float Zoom;
  friend bool operator==(const Pose&, const Pose&) = default;
  static void vorn_fields(schema::FieldList<Pose>& f);
};

// The key of a running blend; 0 is none, which counts as done.
using Blend = uint64_t;

// The kind number of the script handle type "vorn/camera.Blend", also the signal hub's
// handle type key of blends.
uint64_t BlendTypeKey();

// ---- accessibility ----------------------------------------------------------------------

// The reader of the player's screen-shake scale and reduced-motion settings, shared by the
// services of all worlds of one engine.
struct access {
  engine::settings::Store* store = nullptr;
  std::string shakeID, reducedID;
  uint32_t shake = 0, reduced = 0;  // resolved settings keys; 0 until found

  // The reduced-motion flag and the shake scale.
  std::pair<bool, float> read();
};

// ---- the module -------------------------------------------------------------------------

class Service;

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/camera"; }
  std::string IconDir() const override { return "modules/camera/res/icons/src"; }

  // Shared with every world's service.
  std::shared_ptr<access> acc = std::make_shared<access>();
};

std::shared_ptr<Module> New();

// The world's camera service; null without a world or when "camera.service" holds no
// camera service.
Service* Of(const engine::World* w);

// Declares the five components, the enumeration and the "Follow Camera" template.
core::errs::Status registerTypes(engine::module::Registry& r);
// Fills the script module "vorn/camera".
void installScript(script::bind::Module& b);

// The module's files built in (res/docs, res/i18n), as (path, bytes).
std::span<const std::pair<std::string_view, std::string_view>> embedded();
void registerDocs(engine::module::Registry& r);

}  // namespace vorn::modules::camera
