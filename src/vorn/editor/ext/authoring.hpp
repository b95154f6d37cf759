// The authoring registries that engine modules contribute to through the extension
// registry: gizmos by component type, bounds functions and overlays, and asset drops.
// Only what the extension registry and its callers need of them is here: each keeps its
// entries in registration order with their owner so a disabled owner's entries can be
// taken back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::schema {
enum class SpaceKind : uint8_t;
}

namespace vorn::editor::ext {

namespace errs = vorn::core::errs;
using TypeID = uint64_t;

// ---- gizmos -------------------------------------------------------------------------

// The views' own contexts, opaque here.
struct GizmoEdit;
struct GizmoDraw;
struct GizmoHitCtx;

struct Hit {
  uint8_t Part = 0;
  float Dist = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};

class Gizmo {
 public:
  virtual ~Gizmo() = default;
  virtual void Begin(GizmoEdit& c, Hit h) = 0;
  virtual void Draw(GizmoDraw& c) = 0;
  virtual void End(GizmoEdit& c) = 0;
  virtual std::pair<Hit, bool> HitTest(GizmoHitCtx& c) = 0;
  virtual void Update(GizmoEdit& c) = 0;
};

class Gizmos {
 public:
  // Refuses a missing gizmo and a second one for a type.
  errs::Status Register(TypeID type, std::shared_ptr<Gizmo> g);
  void Remove(TypeID type);
  Gizmo* For(TypeID type) const;
  bool Has(TypeID type) const { return byType.contains(type); }
  const std::vector<TypeID>& Order() const { return order; }

 private:
  std::unordered_map<TypeID, std::shared_ptr<Gizmo>> byType;
  std::vector<TypeID> order;
};

// ---- bounds and overlays ----------------------------------------------------------------

struct AssetResolver;

struct Shape {
  uint8_t Kind = 0;
  vorn::core::mathx::Rect Local{};
  vorn::core::mathx::Vec3 BoxMin{}, BoxMax{};
  int64_t Order = 0;
};
using BoundsFunc = std::function<std::pair<Shape, bool>(scene::Scene&, const AssetResolver*, scene::NodeHandle)>;

// What an overlay draws into; Game marks a game view.
struct OverlayCtx {
  bool Game = false;
};
using OverlayFunc = std::function<void(OverlayCtx&)>;

class Shapes {
 public:
  struct Bounds {
    std::string Owner;
    TypeID Type = 0;
    BoundsFunc Fn;
  };
  struct Overlay {
    std::string Owner;
    OverlayFunc Fn;
    bool Game = false;
  };

  // Refuses a missing function and a second one for a type.
  errs::Status Register(std::string_view owner, TypeID type, BoundsFunc fn);
  // A missing function is ignored.
  void AddOverlay(std::string_view owner, OverlayFunc fn, bool game);
  // Drops every bounds entry and overlay of the owner; the rest keep their order.
  void Remove(std::string_view owner);
  const BoundsFunc* For(TypeID type) const;
  // Calls the overlays for a context: all of them outside a game view, only game
  // overlays in one.
  void DrawOverlays(OverlayCtx& c) const;
  const std::vector<Bounds>& AllBounds() const { return bounds; }
  const std::vector<Overlay>& Overlays() const { return overlays; }

 private:
  std::vector<Bounds> bounds;
  std::vector<Overlay> overlays;
};

// ---- asset drops ---------------------------------------------------------------------

using DropSetup = std::function<void(scene::Scene&, scene::NodeHandle, vorn::core::ids::AssetID)>;

struct Drop {
  std::string Owner;
  std::string Kind;
  schema::SpaceKind Space{};
  DropSetup Setup;
};

class Templates {
 public:
  errs::Status AddDrop(std::string_view owner, std::string_view kind, schema::SpaceKind space, DropSetup setup);
  void RemoveDrops(std::string_view owner);
  // The first drop for the kind (and, when anySpace is false, the space).
  const Drop* DropFor(std::string_view kind, schema::SpaceKind space, bool anySpace) const;
  const std::vector<Drop>& Drops() const { return drops; }

 private:
  std::vector<Drop> drops;
};

}  // namespace vorn::editor::ext
