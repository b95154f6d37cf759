#include <algorithm>
#include <cmath>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

namespace r2d = vorn::modules::render2d;

// A sprite's rectangle in its node's space. A zero size shows the texture at its pixel
// size under the view's zoom, which a bounds function cannot know: such a sprite gets no
// shape and counts as the unit box around its node.
std::pair<core::shape::Shape, bool> spriteBounds(schema::TypeID t, scene::Scene& s, scene::NodeHandle n) {
  const auto* sp = static_cast<const r2d::SpriteRenderer*>(s.GetByType(n, t));
  if (sp == nullptr || (sp->Size.X == 0 && sp->Size.Y == 0)) return {{}, false};
  core::shape::Shape sh;
  sh.Kind = core::shape::KindRect;
  // A negative size mirrors the image; the rectangle keeps a positive extent.
  const float x0 = -sp->Origin.X * sp->Size.X, y0 = -sp->Origin.Y * sp->Size.Y;
  const float x1 = x0 + sp->Size.X, y1 = y0 + sp->Size.Y;
  sh.Local = {std::min(x0, x1), std::min(y0, y1), std::abs(sp->Size.X), std::abs(sp->Size.Y)};
  sh.Order = sp->Order;
  return {sh, true};
}

}  // namespace

vorn::core::errs::Status RegisterDrawableBounds(core::shape::Registry& shapes, const scene::Types& types) {
  const schema::Registry* reg = types.Schema();
  const schema::TypeDescriptor* sprite = reg != nullptr ? reg->ByNativeType<r2d::SpriteRenderer>() : nullptr;
  if (sprite == nullptr || !types.Has(sprite->ID)) return {};
  const schema::TypeID t = sprite->ID;
  return shapes.Register(kDrawablesOwner, t, [t](scene::Scene& s, const asset::Resolver*, scene::NodeHandle n) {
    return spriteBounds(t, s, n);
  });
}

}  // namespace vorn::editor::panels::sceneview
