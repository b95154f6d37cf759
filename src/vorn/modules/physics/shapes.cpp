// The collider outlines of a node, in its local space, for other modules (2D lighting's
// occluders, the lighting editor): the world service "shapes2d.geometry". Outlines are
// cached per node and collider kind and rebuilt only when the collider's geometry changes.
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>

#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::physics {

namespace errs = vorn::core::errs;
namespace sh = vorn::contracts::shapes2d;
using components::Collider;
using components::Kind;
using core::mathx::Vec2;

namespace {

const errs::Error kPhysicsShapesClosed = errs::Plain("shape provider is closed");
const errs::Error kPhysicsShapesNoNode = errs::Plain("shape source node does not exist");
const errs::Error kPhysicsShapesNoShape = errs::Plain("selected shape does not exist on the source node");
const errs::Error kPhysicsShapes2D = errs::Plain("shape source must be in 2D space");
// This limits entries over all nodes and kinds. Once it is reached, a new node and kind pair fails
// with ErrBudget, while pairs already cached are still served; nothing is evicted to make room.
constexpr size_t kPhysicsShapesCache = 4096;

// Names one cache entry. The part is the collider kind's index plus one, the same number that
// Append puts in the contour's ID, so one node can hold an entry for each kind.
struct physicsShapeKey {
  core::ids::NodeID node;
  uint32_t part;
  friend bool operator==(const physicsShapeKey&, const physicsShapeKey&) = default;
};
struct physicsShapeKeyHash {
  size_t operator()(const physicsShapeKey& k) const {
    return std::hash<uint64_t>()(k.node.Hi * 31 + k.node.Lo * 7 + k.part);
  }
};

// One cached outline with the input it was built from: source and signature decide whether it is
// still current, and points, closed and err are the result. A revision of 0 marks an entry that
// was never built. Keeping err means a bad collider is not rebuilt on every call.
struct physicsShapeGeometry {
  Collider source{};
  std::vector<Vec2> signature, points;
  uint64_t revision = 0;
  bool closed = false;
  errs::Error err;

  // Compares only what shapes the outline, so a change of friction keeps the revision. Floats are
  // compared by bit pattern: a NaN equals the same NaN, which lets a cached failure match, whereas
  // 0 and -0 differ and cause a harmless rebuild.
  bool matches(const Collider& c) const {
    auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    const Collider& s = source;
    if (c.Kind != s.Kind || !same(c.Common.Offset.X, s.Common.Offset.X) || !same(c.Common.Offset.Y, s.Common.Offset.Y) ||
        !same(c.Size.X, s.Size.X) || !same(c.Size.Y, s.Size.Y) || !same(c.Radius, s.Radius) ||
        !same(c.Length, s.Length) || c.Loop != s.Loop)
      return false;
    auto pts = c.Pts();
    if (pts.size() != signature.size()) return false;
    for (size_t i = 0; i < pts.size(); ++i)
      if (!same(pts[i].X, signature[i].X) || !same(pts[i].Y, signature[i].Y)) return false;
    return true;
  }
};

Vec2 physicsOnCircle(double a, float r, float cx) {
  return {cx + float(std::cos(a)) * r, float(std::sin(a)) * r};
}

}  // namespace

// The outline of a collider in its node's space; the points and the closed flag come back
// with the error too.
errs::Status localContour(const Collider& c, std::vector<Vec2>& out, bool& closed) {
  out.clear();
  closed = true;
  const Vec2 o = c.Common.Offset;
  if (!std::isfinite(o.X) || !std::isfinite(o.Y)) return std::unexpected(errs::Plain("local shape offset must be finite"));
  const double step = 2 * M_PI / 32;
  switch (c.Kind) {
    case components::KindBox: {
      if (!(std::isfinite(c.Size.X) && std::isfinite(c.Size.Y) && c.Size.X > 0 && c.Size.Y > 0))
        return std::unexpected(errs::Plain("box dimensions must be positive and finite"));
      // Size {2, 4} gives half extents 1 and 2, so the first corner is (-1, -2); an offset of {1,
      // 0} then moves it to (0, -2).
      const float hx = c.Size.X * 0.5f, hy = c.Size.Y * 0.5f;
      out = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
      break;
    }
    case components::KindCircle:
      if (!(std::isfinite(c.Radius) && c.Radius > 0))
        return std::unexpected(errs::Plain("circle radius must be positive and finite"));
      // The angle stops one step short of a full turn, because the closed flag already joins the
      // last point to the first.
      for (int i = 0; i < 32; ++i) out.push_back(physicsOnCircle(step * i, c.Radius, 0));
      break;
    case components::KindCapsule: {
      const float r = c.Radius, len = c.Length;
      if (!(std::isfinite(r) && r > 0 && std::isfinite(len) && len >= 2 * r))
        return std::unexpected(errs::Plain("capsule needs a finite positive radius and length at least its diameter"));
      // This is the distance from the middle to each cap's centre along X: length 4 with radius 1
      // gives 1. A length of exactly two radii gives 0, and a plain circle is then used, since two
      // arcs about one centre would repeat their end points.
      const float d = len / 2 - r;
      if (d == 0) {
        for (int i = 0; i < 32; ++i) out.push_back(physicsOnCircle(step * i, r, 0));
      } else {
        // Both ends of the half turn are included, so each arc has 17 points and the capsule 34.
        // The straight sides need no points of their own: they are the edges from one arc's end to
        // the other's start.
        for (int j = 0; j <= 16; ++j) out.push_back(physicsOnCircle(-M_PI / 2 + step * j, r, d));
        for (int j = 0; j <= 16; ++j) out.push_back(physicsOnCircle(M_PI / 2 + step * j, r, -d));
      }
      break;
    }
    case components::KindPolygon: out.assign(c.Pts().begin(), c.Pts().end()); break;
    case components::KindEdge:
      out.assign(c.Pts().begin(), c.Pts().end());
      // Only an edge collider can give an open outline; the other kinds keep the true set at the
      // top.
      closed = c.Loop;
      break;
    default: return std::unexpected(errs::Plain("unknown local shape kind"));
  }
  // The offset is added before validation, so the check sees the points in the form callers
  // receive.
  for (Vec2& p : out) p = {p.X + o.X, p.Y + o.Y};
  return sh::ValidateContour(out, closed);
}

class shapeProvider final : public sh::Provider {
 public:
  // The subscription captures this, so it must end before the object does; the destructor sees to
  // that through Close.
  explicit shapeProvider(scene::Scene* s) : scene(s) {
    drop = s->Events()->Subscribe([this](const scene::Event& e) { invalidate(e); });
  }
  ~shapeProvider() override { Close(); }

  // May be called repeatedly: drop is emptied before it is run, so a second call skips it.
  // Clearing scene makes later Append calls on a provider someone still holds fail with the closed
  // error.
  void Close() {
    if (drop) {
      auto f = std::move(drop);
      drop = nullptr;
      f();
    }
    cache.clear();
    scene = nullptr;
  }

  // Adds the node's outlines to whatever buf already holds. An empty key takes every kind the node
  // has, another key just the kind of that name. On an error, contours added earlier in the same
  // call are taken out again.
  errs::Status Append(core::ids::NodeID id, std::string_view key, sh::Buffer* buf) override {
    if (!scene) return std::unexpected(kPhysicsShapesClosed);
    if (!buf) return std::unexpected(sh::ErrNoBuffer);
    const scene::NodeHandle n = scene->Handle(id);
    if (n.IsZero() || !scene->IsAlive(n)) return std::unexpected(kPhysicsShapesNoNode);
    (void)scene->World(n);
    if (scene->Space(n) != scene::Space::TwoD || scene->Under3D(n)) return std::unexpected(kPhysicsShapes2D);
    // A disabled node succeeds with no outlines, even when key names a kind it lacks.
    if (!scene->EffectiveEnabled(n)) return {};
    const size_t contours = buf->Contours.size(), points = buf->Points.size();
    auto fail = [&](errs::Error e) -> errs::Status {
      buf->Contours.resize(contours);
      buf->Points.resize(points);
      return std::unexpected(std::move(e));
    };
    bool any = false;
    for (int k = 0; k < components::kKinds; ++k) {
      const std::string_view name = components::ColliderTypeNames[size_t(k)];
      if (!key.empty() && key != name) continue;
      Collider c{};
      if (!components::Read(*scene, n, Kind(k), c)) continue;
      // Checked before the cache lookup, so an oversized collider takes up no entry.
      if (c.Pts().size() > 256) return fail(sh::ErrBudget);
      const physicsShapeKey sk{id, uint32_t(k + 1)};
      auto it = cache.find(sk);
      if (it == cache.end()) {
        if (cache.size() >= kPhysicsShapesCache) return fail(sh::ErrBudget);
        it = cache.emplace(sk, std::make_unique<physicsShapeGeometry>()).first;
      }
      physicsShapeGeometry& g = *it->second;
      // The test for 0 forces the first build even if the collider happens to equal a default one.
      // The counter is shared by all entries, so a removed and rebuilt outline gets a number this
      // provider has not used before.
      if (g.revision == 0 || !g.matches(c)) {
        g.revision = ++next;
        g.source = c;
        // The cached copy must not hold on to the collider's point list; signature has its own
        // copy for matches to compare.
        g.source.Points = nullptr;
        g.signature.assign(c.Pts().begin(), c.Pts().end());
        auto ok = localContour(c, g.points, g.closed);
        g.err = ok ? errs::Error() : errs::Plain(std::string(name) + ": " + ok.error().Text(), ok.error());
      }
      // A cached failure is returned from here until the collider's geometry changes.
      if (g.err) return fail(g.err);
      sh::Contour ct{.ID = sh::ID{id, uint32_t(k + 1)},
                     .Owner = id,
                     .Key = std::string(name),
                     .Revision = g.revision,
                     .First = 0,
                     .Count = 0,
                     .Closed = g.closed};
      if (auto ok = buf->Append(ct, g.points); !ok) return fail(ok.error());
      any = true;
    }
    // A node without colliders is an error only if a certain kind was asked for.
    if (!any && !key.empty()) return fail(kPhysicsShapesNoShape);
    return {};
  }

  // Null once closed. attachShapes and detachShapes read it to tell whether the provider serves
  // their scene.
  scene::Scene* scene;

 private:
  // Handles removal only; edits are noticed by matches on the next Append. Erasing a key that has
  // no entry does nothing, so the node's parts need not be looked up first.
  void invalidate(const scene::Event& e) {
    if (e.Kind == scene::EventKind::NodeDestroyed) {
      for (uint32_t p = 1; p <= 5; ++p) cache.erase(physicsShapeKey{e.ID, p});
    } else if (e.Kind == scene::EventKind::ComponentRemoved) {
      for (int k = 0; k < components::kKinds; ++k)
        if (components::ColliderTypeIDs[size_t(k)] == e.Type) cache.erase(physicsShapeKey{e.ID, uint32_t(k + 1)});
    }
  }

  std::unordered_map<physicsShapeKey, std::unique_ptr<physicsShapeGeometry>, physicsShapeKeyHash> cache;
  uint64_t next = 0;
  std::function<void()> drop;
};

// Attaching again for the same scene keeps the provider and its cache. For another scene the old
// provider is closed first, so its holders get errors instead of outlines of the former scene. A
// provider of a different type is left in place and reported.
errs::Status attachShapes(const engine::module::AttachContext& ctx) {
  if (!ctx.World || !ctx.Scene) return {};
  if (auto v = ctx.World->ServiceAny(sh::ServiceID)) {
    auto mine = v->As<shapeProvider>();
    if (!mine) return std::unexpected(errs::Plain("a shape geometry provider is already registered for this world"));
    if (mine->scene == ctx.Scene) return {};
    mine->Close();
  }
  auto p = std::make_shared<shapeProvider>(ctx.Scene);
  ctx.World->SetView(sh::ServiceID, engine::ServiceValue::Of<sh::Provider>(p));
  return {};
}

void detachShapes(const engine::module::AttachContext& ctx) {
  if (!ctx.World) return;
  auto v = ctx.World->ServiceAny(sh::ServiceID);
  if (!v) return;
  if (auto mine = v->As<shapeProvider>()) {
    // A detach for a scene the provider does not serve must not remove it; without a scene in the
    // context the check is skipped.
    if (ctx.Scene && mine->scene != ctx.Scene) return;
    mine->Close();
    ctx.World->RemoveService(sh::ServiceID);
  }
}

}  // namespace vorn::modules::physics
