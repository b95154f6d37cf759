// Bounds shapes and view overlays: module editor parts register, per component type, a
// function telling how big a node carrying that component is, and drawers that add
// lines to the scene view (and, when asked, the game view). Views pick, frame, box-select
// and snap through a Set without knowing any component type.
//
// Rules:
// 1. Main thread only; no locks.
// 2. Both lists keep registration order; lookups take the first match in that order.
// 3. Entries live until Remove of their owner (a module's name, "editor" for the editor).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::engine {
class World;
}
namespace vorn::render::debug {
class Draw;
}
namespace vorn::render::view {
struct View;
}

namespace vorn::editor::core::shape {

enum Kind : uint8_t {
  KindNone = 0,
  KindRect = 1,  // a 2D rectangle in the node's local space
  KindBox = 2,   // a 3D box in world space
};

struct Shape {
  shape::Kind Kind = KindNone;
  vorn::core::mathx::Rect Local{};
  vorn::core::mathx::AABB3 Box{};
  // Priority among the shapes of one node: the larger wins.
  int64_t Order = 0;
};

// A node's bounds from one component type; false: none for that node.
using Func = std::function<std::pair<Shape, bool>(scene::Scene& s, const asset::Resolver* res, scene::NodeHandle n)>;

struct OverlayCtx {
  scene::Scene* Scene = nullptr;
  engine::World* World = nullptr;
  engine::World* PresentationWorld = nullptr;  // the world presented, when another one
  render::debug::Draw* Debug = nullptr;
  const render::view::View* View = nullptr;
  bool Mode3D = false;
  bool Game = false;  // drawing for the game view
  vorn::core::mathx::Vec2 Window{};
  float Px = 1;      // world units per screen pixel
  float Aspect = 1;  // the 3D view's width over its height
  vorn::core::mathx::Color Color{};
};

using Overlay = std::function<void(const OverlayCtx&)>;

class Registry {
 public:
  struct Bounds {
    std::string Owner;
    schema::TypeID Type = 0;
    Func Fn;
  };
  struct OverlayEntry {
    std::string Owner;
    Overlay Fn;
    bool Game = false;
  };

  // Refuses a missing function and a second function for a type; the owner of a type's
  // function may replace it with another.
  vorn::core::errs::Status Register(std::string_view owner, schema::TypeID t, Func fn);
  void AddOverlay(std::string_view owner, Overlay fn) { AddOverlayIn(owner, std::move(fn), false); }
  // A missing drawer is ignored.
  void AddOverlayIn(std::string_view owner, Overlay fn, bool game);
  // Removes every bounds function and overlay of the owner.
  void Remove(std::string_view owner);
  // The bounds function of a type; null when none.
  const Func* For(schema::TypeID t) const;
  const std::vector<Bounds>& AllBounds() const { return entries_; }
  const std::vector<OverlayEntry>& Overlays() const { return overlays_; }

 private:
  friend struct Set;
  std::vector<Bounds> entries_;
  std::vector<OverlayEntry> overlays_;
};

std::unique_ptr<Registry> NewRegistry();

// A view's question to the registry, made on the fly.
struct Set {
  const Registry* Reg = nullptr;
  const asset::Resolver* Res = nullptr;
  // The view's rule for nodes that must not be picked (such as hidden ones).
  std::function<bool(scene::Scene&, scene::NodeHandle)> Hide{};

  bool Hidden(scene::Scene& s, scene::NodeHandle n) const { return Hide && Hide(s, n); }
  std::pair<Shape, bool> Of(scene::Scene* s, scene::NodeHandle n) const;
  void Overlays(const OverlayCtx& ctx) const;
};

}  // namespace vorn::editor::core::shape
