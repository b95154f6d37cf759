// The authoring registries that engine modules contribute to through the extension
// registry: gizmos by component type, bounds functions and overlays (the scene view's own
// registries), and asset drops. Each keeps its entries in registration order with their
// owner so a disabled owner's entries can be taken back. Main thread only.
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
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::schema {
enum class SpaceKind : uint8_t;
}
namespace vorn::asset {
class Resolver;
}

namespace vorn::editor::ext {

namespace errs = vorn::core::errs;
using TypeID = uint64_t;

// ---- gizmos, bounds and overlays ------------------------------------------------------
//
// They are the scene view's own: a gizmo is a scene view gizmo (core/gizmo) and lands in
// the gizmo registry the scene views read; bounds functions and overlays land in the
// hub's bounds registry (core/shape) the scene views share.

using Gizmo = core::gizmo::Gizmo;
using Hit = core::gizmo::Hit;
using Gizmos = core::gizmo::Registry;
using Shape = core::shape::Shape;
using AssetResolver = asset::Resolver;
using BoundsFunc = core::shape::Func;
using OverlayCtx = core::shape::OverlayCtx;
using OverlayFunc = core::shape::Overlay;
using Shapes = core::shape::Registry;

// ---- asset drops ---------------------------------------------------------------------

using DropSetup = std::function<void(scene::Scene&, scene::NodeHandle, vorn::core::ids::AssetID)>;

struct Drop {
  std::string Owner;
  std::string Kind;
  schema::SpaceKind Space{};
  DropSetup Setup;
};

// The drops of the extensions. The shell's variant also hands each drop to the node
// template registry through which the scene views turn dropped assets into nodes.
class Templates {
 public:
  virtual ~Templates() = default;
  virtual errs::Status AddDrop(std::string_view owner, std::string_view kind, schema::SpaceKind space, DropSetup setup);
  virtual void RemoveDrops(std::string_view owner);
  // The first drop for the kind (and, when anySpace is false, the space).
  const Drop* DropFor(std::string_view kind, schema::SpaceKind space, bool anySpace) const;
  const std::vector<Drop>& Drops() const { return drops; }

 private:
  std::vector<Drop> drops;
};

}  // namespace vorn::editor::ext
