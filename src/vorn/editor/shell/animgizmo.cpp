// The motion-path gizmo: while the active scene's clip is previewed or recorded, the path
// the clip gives a node is drawn in the scene view with its keys, which can be dragged;
// and the scene view's drag notice, which holds the authored pose during a recorded drag.
#include <cmath>
#include <numbers>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/shell/animgizmo.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::shell {

namespace {

namespace gz = vorn::editor::core::gizmo;
namespace ae = vorn::editor::core::animedit;
using vorn::core::mathx::Vec2;

// One object serves both animation component types. The point lists are scratch buffers refilled
// by load, while hit_ carries the key found by HitTest to Begin and Draw, and drag_, track_ and
// node_ hold the drag until End.
class pathGizmo final : public gz::Gizmo {
 public:
  explicit pathGizmo(ctxns::Editor* ed) : ed_(ed) {}

  void Draw(gz::DrawCtx* c) override {
    auto [s, track, ok] = load(c->Node);
    if (!ok) return;
    auto line = c->Colors.Rotate;
    line.A *= 0.6f;
    for (size_t i = 1; i < pts_.size(); ++i) c->Line(pts_[i - 1], pts_[i], line);
    // Dividing by the zoom keeps the circles the same size on screen: at zoom 2 the radius is 2
    // scene units. A zoom of zero or less uses 4 and avoids the division.
    const float r = c->Space.Zoom > 0 ? 4 / c->Space.Zoom : 4;
    for (size_t i = 0; i < keys_.size(); ++i) {
      // During a drag just the dragged key is highlighted, even if the pointer is over another
      // one.
      const bool hot = int(i) == drag_ || (drag_ < 0 && c->Hot != 0 && int(i) == hit_);
      circle(*c, keys_[i], r, 10, hot ? c->Colors.Hot : c->Colors.Rotate);
    }
    s->Flashes(c->Node, track, fl_, fade_);
    for (size_t i = 0; i < fl_.size(); ++i) {
      // As the fade goes from 1 to 0 the ring grows from 6 to 12 while its alpha falls to zero.
      const float px = 6 + 6 * (1 - fade_[i]);
      auto col = c->Colors.Center;
      col.A *= fade_[i];
      circle(*c, fl_[i], c->Space.Zoom > 0 ? px / c->Space.Zoom : px, 16, col);
    }
  }

  std::pair<gz::Hit, bool> HitTest(gz::HitCtx* c) override {
    // Cleared before any early return, so Begin cannot pick up a key from an earlier test.
    hit_ = -1;
    auto [s, track, ok] = load(c->Node);
    if (!ok) return {gz::Hit{}, false};
    px_.clear();
    // Distances are compared in pixels, so the reach for grabbing a key does not shrink or grow
    // with the zoom.
    for (const Vec2& k : keys_) px_.push_back(c->Space.ToPixels(k));
    auto [i, d] = NearestPathKey(px_, c->MousePx, c->Space.Px(8));
    hit_ = i;
    if (i < 0) return {gz::Hit{}, false};
    return {gz::Hit{.Part = 3, .Dist = d}, true};
  }

  // Relies on a HitTest just before it, as the key comes from hit_ and not from the Hit argument.
  void Begin(gz::EditCtx* e, gz::Hit) override {
    auto [s, track, ok] = load(e->Node);
    if (!ok || hit_ < 0) return;
    drag_ = hit_;
    track_ = track;
    node_ = e->Node;
  }

  void Update(gz::EditCtx* e) override {
    ae::Service* s = svc();
    if (drag_ < 0 || s == nullptr) return;
    if (auto st = s->MovePathKey(node_, track_, drag_, e->Mouse.X, e->Mouse.Y); !st) e->Err = st.error();
  }

  void End(gz::EditCtx*) override { drag_ = -1; }

 private:
  // Looked up on each use and not stored, because the registry drops services when their document
  // closes or reloads.
  ae::Service* svc() const {
    docns::SceneDocument* doc = ed_->Doc();
    if (doc == nullptr || ed_->Anim == nullptr) return nullptr;
    return &ed_->Anim->For(*doc);
  }
  // On failure the buffers keep their old contents, so callers must check the bool before using
  // them.
  std::tuple<ae::Service*, int, bool> load(vorn::core::ids::NodeID node) {
    ae::Service* s = svc();
    if (s == nullptr || s->Mode() == ae::ModeOff) return {nullptr, -1, false};
    auto [track, ok] = s->PathTrack(node);
    if (!ok) return {nullptr, -1, false};
    s->Path(node, track, pts_, keys_);
    return {s, track, true};
  }
  static void circle(const gz::DrawCtx& c, Vec2 at, float r, int n, vorn::core::mathx::Color col) {
    Vec2 prev{at.X + r, at.Y};
    for (int k = 1; k <= n; ++k) {
      const double a = 2 * std::numbers::pi * k / n;
      const Vec2 p{at.X + r * float(std::cos(a)), at.Y + r * float(std::sin(a))};
      c.Line(prev, p, col);
      prev = p;
    }
  }

  ctxns::Editor* ed_;
  std::vector<Vec2> pts_, keys_, fl_, px_;
  std::vector<float> fade_;
  int hit_ = -1, drag_ = -1, track_ = -1;
  vorn::core::ids::NodeID node_{};
};

}  // namespace

// The limit is inclusive. For distances 9, 5 and 6 within 8 the result is {1, 5}; when nothing is
// in reach, or there are no keys, it is {-1, 0}.
std::pair<int, float> NearestPathKey(std::span<const Vec2> keys, Vec2 at, float within) {
  int hit = -1;
  float best = within;
  for (size_t i = 0; i < keys.size(); ++i) {
    const float d = std::hypot(keys[i].X - at.X, keys[i].Y - at.Y);
    if (d <= best) {  // a later key wins a tie
      best = d;
      hit = int(i);
    }
  }
  return {hit, hit < 0 ? 0 : best};
}

// A component type that already has a gizmo keeps it, and an unknown type is passed over without
// an error.
errs::Status App::registerPathGizmo() {
  const schema::Registry* reg = opt_.Types != nullptr ? opt_.Types->Schema() : nullptr;
  if (reg == nullptr || !sceneGizmos_) return {};
  auto g = std::make_shared<pathGizmo>(ctx_.get());
  for (const char* name : {"animation.AnimationPlayer", "animation.Animator"})
    if (const schema::TypeDescriptor* t = reg->ByName(name); t != nullptr && !sceneGizmos_->Has(t->ID))
      if (auto st = sceneGizmos_->Register(t->ID, g); !st) return st;
  return {};
}

// Takes effect in record mode alone; in other modes a drag leaves the pose handling untouched.
void App::animDragging(bool on) {
  docns::SceneDocument* doc = ctx_->Doc();
  if (doc == nullptr || !anim_) return;
  ae::Service& s = anim_->For(*doc);
  if (s.Mode() == ae::ModeRecord) s.HoldPose(on);
}

}  // namespace vorn::editor::shell
