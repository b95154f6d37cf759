// The plug-in entry: the feature registrations in order, then the sprite renderer's
// inspector and bounds, the 2D camera frames and the texture drop.
#include <cmath>
#include <limits>

#include "vorn/asset/resolver.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/modules/render2d/editor/editor.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render2d::editor {

namespace mathx = vorn::core::mathx;
namespace shape = vorn::editor::core::shape;

std::shared_ptr<const engine::module::EditorHook> Hook() { return vorn::editor::ext::MakeHook(RunHook); }

errs::Status RunHook(vorn::editor::ext::Registry& r) {
  if (auto st = postHooks(r); !st) return st;
  if (auto st = materialHooks(r); !st) return st;
  if (auto st = lightingHooks(r); !st) return st;
  if (auto st = imageHooks(r); !st) return st;
  if (auto st = r.Inspector("engine.SpriteRenderer", spriteInspector()); !st) return st;
  if (auto st = r.Bounds("engine.SpriteRenderer", SpriteShape); !st) return st;
  r.Overlay(cameraFrames);
  // The pixels per unit are read at each drop, so a changed project setting applies to
  // the next one.
  return r.AssetDrop("texture", schema::SpaceKind::TwoD, [&r](scene::Scene& s, scene::NodeHandle n, AssetID id) {
    dropTexture(s, n, id, ProjectPPU(r));
  });
}

float ProjectPPU(const vorn::editor::ext::Registry& r) {
  const EditorCtx* ed = r.Editor();
  if (ed == nullptr || ed->Sections == nullptr) return 64;
  auto v = ed->Sections->Get("render2d");
  if (!v) return 64;
  auto st = engine::module::SectionAs<Settings>(*v);
  if (!st || st->PixelsPerUnit <= 0) return 64;
  return float(st->PixelsPerUnit);
}

std::pair<mathx::Rect, bool> Rect(SpriteRenderer& s, asset::Resolver* res) {
  float w = s.Size.X, h = s.Size.Y;
  if (w == 0 && h == 0) {
    if (res == nullptr) return {{}, false};
    render::texture::Region reg;
    if (!s.Sprite.Region(res, reg)) return {{}, false};
    if (reg.SourceW != 0 && reg.SourceH != 0) {
      w = float(reg.SourceW);
      h = float(reg.SourceH);
    } else {
      w = float(reg.W);
      h = float(reg.H);
    }
  }
  return {{-s.Origin.X * w, -s.Origin.Y * h, w, h}, true};
}

int64_t SpriteOrderKey(int32_t layer, int32_t order) {
  // The layer owns the high 32 bits and the order, moved into 0..2^32-1, the low ones, so
  // neither spills into the other; layers from -32768 up stay positive. Only the few
  // topmost layers could pass the largest key, and stop at it.
  const __int128 k = (__int128(layer) + 32768) * (__int128(1) << 32) + (__int128(order) + (__int128(1) << 31));
  const __int128 top = std::numeric_limits<int64_t>::max();
  return int64_t(k > top ? top : k);
}

std::pair<shape::Shape, bool> SpriteShape(scene::Scene& s, const asset::Resolver* res, scene::NodeHandle n) {
  SpriteRenderer* sp = scene::Get<SpriteRenderer>(s, n);
  if (sp == nullptr) return {{}, false};
  auto [rect, ok] = Rect(*sp, const_cast<asset::Resolver*>(res));
  if (!ok) return {{}, false};
  shape::Shape out;
  out.Kind = shape::KindRect;
  out.Local = rect;
  out.Order = SpriteOrderKey(sp->Layer, sp->Order);
  return {out, true};
}

void dropTexture(scene::Scene& s, scene::NodeHandle n, AssetID texture, float ppu) {
  SpriteRenderer* sp = scene::Add<SpriteRenderer>(s, n);
  if (sp == nullptr) return;
  *sp = SpriteRenderer{};
  sp->Tint = {1, 1, 1, 1};
  sp->Origin = {0.5f, 0.5f};
  if (!texture.IsZero()) sp->Sprite.SetAssetRefID(texture);
  sp->Size = {1, 1};
  if (s.Resolver() == nullptr || texture.IsZero()) return;
  render::texture::Region reg;
  if (!s.Resolver()->Texture(texture, reg) || reg.W == 0 || reg.H == 0) return;
  sp->Size = {float(reg.W) / ppu, float(reg.H) / ppu};
}

void cameraFrames(const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Scene == nullptr || c.Debug == nullptr) return;
  auto* store = scene::storeOf<Camera2D>(*c.Scene);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle h, Camera2D* cam) {
    if (!(cam->Zoom > 0)) return;
    const mathx::Mat3 w = c.Scene->World(h);
    const mathx::Vec2 centre{w.M[6], w.M[7]};
    const float angle = float(std::atan2(double(w.M[1]), double(w.M[0])));
    c.Debug->RectRot(centre, {c.Window.X / cam->Zoom, c.Window.Y / cam->Zoom}, angle, c.Color);
    c.Debug->Cross(centre, 10 * c.Px, c.Color);
  });
}

}  // namespace vorn::modules::render2d::editor
