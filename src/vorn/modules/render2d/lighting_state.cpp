/*
 * Gathers the scene's lights and occluders once per frame into a bounded input and copies from it
 * what each 2D view needs. prepare starts a new epoch and clears the frame's data; views and
 * surface maps may then add problems; finish has to come last, because it drops contours not seen
 * in this epoch and publishes the problem list. Contours are cached by node and part, so unchanged
 * geometry keeps its revision numbers from frame to frame. One state belongs to one scene, is
 * reached as a world service and is unusable for collection after close.
 */
#include "vorn/modules/render2d/lighting_state.hpp"

#include <bit>
#include <cmath>

#include "vorn/asset/resolver.hpp"
#include "vorn/asset/silhouette/silhouette.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/postprocess_state.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d {

namespace lighting = vorn::render::lighting;
namespace problems = vorn::engine::problems;
namespace shapes2d = vorn::contracts::shapes2d;
using core::ids::NodeID;
using core::mathx::Vec2;

namespace lightstate_detail {

bool finiteMat(const core::mathx::Mat3& m) {
  for (float v : m.M)
    if (!std::isfinite(v)) return false;
  return true;
}

// Compares bit patterns, not float values. A NaN then equals itself, so a broken contour is not
// taken as changed on each frame; 0 and -0 differ, which costs no more than one rebuild.
bool sameBits(std::span<const Vec2> a, std::span<const Vec2> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::bit_cast<uint32_t>(a[i].X) != std::bit_cast<uint32_t>(b[i].X) ||
        std::bit_cast<uint32_t>(a[i].Y) != std::bit_cast<uint32_t>(b[i].Y))
      return false;
  return true;
}

// Bitwise for the same reason as sameBits: a pose holding NaN must not look new every frame.
bool samePose(const core::mathx::Mat3& a, const core::mathx::Mat3& b) {
  for (size_t i = 0; i < 9; i++)
    if (std::bit_cast<uint32_t>(a.M[i]) != std::bit_cast<uint32_t>(b.M[i])) return false;
  return true;
}

// finish relies on this to decide whether the list has changed. A field left out of the comparison
// could change without the new value being published.
bool sameDiagnostic(const problems::Diagnostic& a, const problems::Diagnostic& b) {
  const problems::Subject &x = a.Subject, &y = b.Subject;
  return a.Owner == b.Owner && a.Code == b.Code && a.Severity == b.Severity && a.Message == b.Message &&
         a.Help == b.Help && a.BlocksPlay == b.BlocksPlay && x.Kind == y.Kind && x.Scene == y.Scene &&
         x.Node == y.Node && x.Field == y.Field && x.Asset == y.Asset && x.Setting == y.Setting && x.File == y.File &&
         x.Line == y.Line && x.Col == y.Col;
}

// A 2D node the runner draws: not in 3D space, not under a 3D node, not hidden.
bool drawn2D(scene::Scene& s, scene::frame::Runner& r, scene::NodeHandle n) {
  return s.Space(n) == scene::Space::TwoD && !s.Under3D(n) && !r.Hidden(n);
}

}  // namespace lightstate_detail

namespace lsd = lightstate_detail;

lightingState::lightingState(scene::Scene* s) : scene(s) {}
lightingState::~lightingState() { close(); }

// May run more than once, as on detach and again from the destructor: drop is cleared after its
// call and the other steps are harmless on empty data.
void lightingState::close() {
  // The problem source reads this object through a raw pointer, so it is withdrawn before the
  // lists are cleared or the object goes away.
  if (drop) {
    drop();
    drop = nullptr;
  }
  cache.clear();
  spareQuads.clear();
  // With no scene, prepare stops after clearing and prepareView skips the environment.
  scene = nullptr;
  // Swapping with an empty temporary destroys the old contents at the end of this statement.
  decltype(postProcess)().swap(postProcess);
  input.Reset();
  shapes.Reset();
  diagnostics.clear();
  pending.clear();
  pendingIndex_.fill(0);
}

void lightingState::record(std::string_view code, problems::Severity sev, std::string_view msg, NodeID node,
                           std::string_view field) {
  // Beyond the limit new problems are dropped silently, which bounds the list and the index below.
  if (pending.size() >= kMaxPending) return;
  // Code, node and field identify a problem; severity and message do not. A second problem with
  // the same three is ignored, so the first message of the frame stays.
  size_t h = std::hash<std::string_view>{}(code);
  h = h * 1000003u ^ std::hash<NodeID>{}(node);
  h = h * 1000003u ^ std::hash<std::string_view>{}(field);
  size_t slot = h % kPendingSlots;
  // Linear probing that ends at a free slot or a match. It needs more slots than kMaxPending, or a
  // full table without a match would loop forever.
  for (; pendingIndex_[slot] != 0; slot = (slot + 1) % kPendingSlots) {
    const problems::Diagnostic& d = pending[pendingIndex_[slot] - 1u];
    if (d.Code == code && d.Subject.Node == node && d.Subject.Field == field) return;
  }
  // Stores the position plus one because 0 marks a free slot: the first problem is stored as 1 and
  // read back as pending[0].
  pendingIndex_[slot] = uint16_t(pending.size() + 1);
  problems::Diagnostic& d = pending.emplace_back();
  d.Owner = "render2d";
  d.Code = std::string(code);
  d.Severity = sev;
  d.Message = std::string(msg);
  d.Subject.Kind = problems::SubjectComponent;
  d.Subject.Scene = scene;
  d.Subject.Node = node;
  d.Subject.Field = std::string(field);
}

// ---- collection ----------------------------------------------------------------------------

void lightingState::prepare(scene::frame::Runner& r, engine::World* w) {
  // Contours touched from here on are stamped with the new number, and finish treats an older
  // stamp as unused.
  epoch++;
  input.Reset();
  // The list and its index are cleared together, since the slots hold positions in the list. This
  // happens ahead of the scene test, so a closed state ends up with empty data.
  pending.clear();
  pendingIndex_.fill(0);
  if (!scene) return;
  collectLights(r);
  collectEnvironments();
  collectOccluders(r, w);
}

// Turns each drawn light into a renderer record with a world position and direction. Errors leave
// the light out; the warnings for a degenerate direction or a missing cookie keep it with a
// fallback.
void lightingState::collectLights(scene::frame::Runner& r) {
  scene::Scene& s = *scene;
  auto* store = scene::storeOf<Light2D>(s);
  if (!store) return;
  asset::Resolver* res = r.Resolver();
  store->Each([&](scene::NodeHandle n, Light2D* l) {
    if (!lsd::drawn2D(s, r, n)) return;
    const NodeID id = s.ID(n);
    lighting::Light rec = lightRecord(*l);
    rec.ID = id;
    const core::mathx::Mat3 m = s.RenderWorld(n);
    if (!lsd::finiteMat(m)) {
      record("LGT007", problems::Error, "Light presentation transform contains NaN or infinity.", id, "engine.Light2D");
      return;
    }
    // The matrix is stored by columns: elements 6 and 7 are the translation, 0 and 1 the image of
    // local +X.
    rec.Position = {m.M[6], m.M[7]};
    // Dividing by the length removes the node's scale. A quarter turn with scale 3 has (0, 3)
    // here, so h is 3 and the direction (0, 1).
    const double h = std::hypot(double(m.M[0]), double(m.M[1]));
    // Too short to divide by; the record keeps the +X direction set by lightRecord.
    if (h <= 1e-20)
      record("LGT007", problems::Warning, "Light direction has a degenerate presentation transform; local +X is used.",
             id, "engine.Light2D");
    else
      rec.Direction = {float(double(m.M[0]) / h), float(double(m.M[1]) / h)};
    // Checked again here because a component can change after validation, and the position and
    // direction are known only now.
    if (core::errs::Error err = rec.Validate()) {
      record(lightDiagnosticCode(err), problems::Error, err.Text(), id, "engine.Light2D");
      return;
    }
    if (!l->Cookie.Empty() && !l->Cookie.Region(res, rec.Cookie)) {
      // Clears whatever the failed lookup may have left in the record, so that the light goes on
      // without a cookie.
      rec.Cookie = {};
      record("LGT006", problems::Warning,
             "Light cookie texture is unresolved; its AssetID is preserved and a white mask is used.", id,
             "engine.Light2D.cookie");
    }
    if (input.Lights.size() >= kMaxLights) {
      // Reported with an empty node, so all lights over the limit fall together into one problem
      // in record.
      record("LGT008", problems::Error, "Scene exceeds the bounded lighting input budget.", NodeID{}, "engine.Light2D");
      return;
    }
    input.Lights.push_back(rec);
  });
}

// Only reports references to missing cameras. Which environment applies is decided for each view
// in chooseEnvironment.
void lightingState::collectEnvironments() {
  scene::Scene& s = *scene;
  auto* store = scene::storeOf<LightingEnvironment2D>(s);
  if (!store) return;
  store->Each([&](scene::NodeHandle n, LightingEnvironment2D* e) {
    if (e->Camera.IsZero()) return;
    auto res = e->Camera.Resolve(&s);
    if (res.Ok && s.IsAlive(res.Handle) && scene::Has<Camera2D>(s, res.Handle)) return;
    record("LGT003", problems::Error, "Lighting environment refers to a missing Camera2D; its NodeID is preserved.",
           s.ID(n), "engine.LightingEnvironment2D.camera");
  });
}

void lightingState::collectOccluders(scene::frame::Runner& r, engine::World* w) {
  scene::Scene& s = *scene;
  auto* store = scene::storeOf<LightOccluder2D>(s);
  if (!store) return;
  shapes2d::Provider* provider = nullptr;
  if (w) {
    static const engine::ServiceKey key = engine::KeyOf(shapes2d::ServiceID);
    // Stays null when no provider is registered or there is no world; only occluders with the
    // provider source are affected.
    provider = w->Get<shapes2d::Provider>(key);
  }
  auto* shadows = dynamic_cast<asset::SpriteShadowSource*>(s.Resolver());
  store->Each([&](scene::NodeHandle n, LightOccluder2D* o) {
    // A mask of 0 takes part in no layer, so its geometry is not built or cached.
    if (!lsd::drawn2D(s, r, n) || o->Layers == 0) return;
    const NodeID id = s.ID(n);
    if (o->Source > SourceSpriteAlpha || o->CullMode > lighting::CullCounterClockwise) {
      record("LGT004", problems::Error, "Unknown occluder source or culling mode.", id, "engine.LightOccluder2D");
      return;
    }
    const uint64_t layers = uint64_t(o->Layers);
    switch (o->Source) {
      case SourcePolygon:
        // The manual polygon has no revision of its own and passes 0; appendContour notices edits
        // by comparing the points.
        appendContour(id, 0, id, 0, o->Closed, o->CullMode, o->Polygon, layers, s.RenderWorld(n));
        return;
      case SourceShapeProvider: {
        if (!provider) {
          record("LGT005", problems::Warning,
                 "ShapeProvider is unavailable in this world. Load a geometry provider or use a manual Polygon.", id,
                 "engine.LightOccluder2D.source");
          return;
        }
        const NodeID src = o->ShapeNode.IsZero() ? id : o->ShapeNode.ID;
        // One scratch buffer serves all occluders. It is emptied first so that contours of the
        // previous occluder are not added again under this one.
        shapes.Reset();
        if (auto ok = provider->Append(src, o->Shape, &shapes); !ok) {
          record("LGT005", problems::Warning, ok.error().Text(), id, "engine.LightOccluder2D.shape");
          return;
        }
        for (const shapes2d::Contour& c : shapes.Contours) {
          // A contour follows the node that owns the shape, which may differ from the occluder's
          // node. If that owner is gone, only this contour is skipped.
          const scene::NodeHandle owner = s.Handle(c.Owner);
          if (!s.IsAlive(owner)) {
            record("LGT005", problems::Warning, "ShapeProvider returned a missing presentation owner.", id,
                   "engine.LightOccluder2D.shape");
            continue;
          }
          // The cache key is the occluder's node with the provider's part number, while the pose
          // is the owner's. A new provider revision marks the geometry as changed even if the
          // points are equal.
          appendContour(id, c.ID.Part, c.Owner, c.Revision, c.Closed, o->CullMode, shapes.Vertices(c), layers,
                        s.RenderWorld(owner));
        }
        return;
      }
      case SourceSpriteAlpha: {
        const SpriteRenderer* sr = scene::Get<SpriteRenderer>(s, n);
        // Nothing is cast without a sprite or a shadow source; validateLightOccluder2D reports the
        // missing sprite.
        if (!sr || !shadows) return;
        // The shared pointer keeps the parts alive while the loop reads them.
        std::shared_ptr<const asset::silhouette::Shape> shape = shadows->SpriteShadow(sr->Sprite.ID);
        if (!shape) {
          record("LGT004", problems::Warning, "Missing or unsupported alpha shadow geometry for this sprite frame.", id,
                 "engine.LightOccluder2D.source");
          return;
        }
        // A size with either axis set is used as it stands; otherwise the shape's own width and
        // height apply.
        const bool sized = sr->Size.X != 0 || sr->Size.Y != 0;
        const float width = sized ? sr->Size.X : float(shape->W);
        const float height = sized ? sr->Size.Y : float(shape->H);
        const float W = float(shape->W), H = float(shape->H);
        const core::mathx::Mat3 pose = s.RenderWorld(n);
        for (size_t i = 0; i < shape->Parts.size(); i++) {
          const auto& p = shape->Parts[i];
          // Places a part's rectangle on the sprite as fractions. With W 100, X 20 and width 30, u
          // runs from 0.2 to 0.5; FlipX turns that into 0.5 to 0.8. An origin of 0.5 and a sprite
          // width of 2 then give x from 0 to 0.6.
          float u0 = float(p.X) / W, u1 = float(p.X + p.W) / W;
          float v0 = float(p.Y) / H, v1 = float(p.Y + p.H) / H;
          // The ends are mirrored and also exchanged, so u0 stays the smaller one and the quad
          // keeps its winding, on which edge culling depends. The pair is built from the old
          // values before either is overwritten.
          if (sr->FlipX) std::tie(u0, u1) = std::pair{1 - u1, 1 - u0};
          if (sr->FlipY) std::tie(v0, v1) = std::pair{1 - v1, 1 - v0};
          const float x0 = (u0 - sr->Origin.X) * width, x1 = (u1 - sr->Origin.X) * width;
          const float y0 = (v0 - sr->Origin.Y) * height, y1 = (v1 - sr->Origin.Y) * height;
          const Vec2 quad[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
          // Parts are numbered from 1, which keeps them apart from the manual polygon's part 0 in
          // the cache.
          appendContour(id, uint32_t(i + 1), id, 0, true, o->CullMode, quad, layers, pose);
        }
        return;
      }
    }
  });
}

// ---- contours ------------------------------------------------------------------------------

void lightingState::appendContour(NodeID node, uint32_t part, NodeID owner, uint64_t sourceRevision, bool closed,
                                  lighting::CullMode cull, std::span<const Vec2> local, uint64_t layers,
                                  const core::mathx::Mat3& pose) {
  // All limits are tested before the cache is touched. The point test subtracts, which cannot wrap
  // because this same check keeps the stored points within kMaxContourPoints.
  if (local.size() > kMaxPointsPerContour || input.Occluders.size() >= kMaxOccluders ||
      kMaxContourPoints - input.Points.size() < local.size()) {
    record("LGT008", problems::Error, "Occluder geometry exceeds the bounded contour or point budget.", node,
           "engine.LightOccluder2D");
    return;
  }
  const occluderKey key{node, part};
  auto it = cache.find(key);
  if (it == cache.end()) {
    // A full cache refuses only new contours; those already in it are still found above.
    if (cache.size() >= kMaxCacheEntries) {
      record("LGT008", problems::Error, "Occluder cache exceeds its bounded entry budget.", node,
             "engine.LightOccluder2D");
      return;
    }
    std::unique_ptr<contourCache> e;
    // Four-point contours reuse entries retired by finish, whose buffers already have room, so
    // sprite parts that come and go need no new allocation.
    if (local.size() == 4 && !spareQuads.empty()) {
      e = std::move(spareQuads.back());
      spareQuads.pop_back();
    } else {
      e = std::make_unique<contourCache>();
    }
    it = cache.emplace(key, std::move(e)).first;
  }
  contourCache& e = *it->second;
  // Stamped before the early returns, so a rejected contour keeps its entry and its remembered
  // error.
  e.seen = epoch;

  // Revision 0 marks a fresh or recycled entry. The point comparison stands last because it is the
  // costliest.
  const bool geometryChanged = e.geometryRevision == 0 || e.owner != owner || e.sourceRevision != sourceRevision ||
                               e.closed != closed || !lsd::sameBits(e.local, local);
  if (geometryChanged) {
    e.owner = owner;
    e.sourceRevision = sourceRevision;
    e.closed = closed;
    e.local.assign(local.begin(), local.end());
    // Geometry and transform draw from one counter, raised before use. Numbers are therefore not 0
    // and not repeated between entries, even when a contour is dropped and later cached anew.
    e.geometryRevision = ++next;
    // The contour is validated only when it changes, and the text is kept because the problem has
    // to be recorded again in each frame.
    auto ok = shapes2d::ValidateContour(e.local, closed);
    e.geometryError = ok ? std::string() : ok.error().Text();
  }
  if (!e.geometryError.empty()) {
    record("LGT004", problems::Error, e.geometryError, node, "engine.LightOccluder2D.polygon");
    return;
  }
  const bool transformChanged = e.transformRevision == 0 || !lsd::samePose(e.pose, pose);
  if (transformChanged) {
    e.transformRevision = ++next;
    e.pose = pose;
  }
  // World points and bounds depend on both the local points and the pose, so a change in either
  // rebuilds them.
  if (geometryChanged || transformChanged) {
    e.world.clear();
    e.transformError.clear();
    const float* m = pose.M;
    if (!lsd::finiteMat(pose)) {
      e.transformError = "Occluder presentation transform contains NaN or infinity.";
    } else if (double(m[0]) * double(m[4]) - double(m[1]) * double(m[3]) == 0) {
      // A zero determinant means the pose flattens the contour to a line or a point: scale (2, 0)
      // gives 2 * 0 - 0 * 0 = 0.
      e.transformError = "Occluder presentation transform is degenerate; no shadow geometry is emitted.";
    } else {
      for (const Vec2& p : e.local) {
        const float x = m[0] * p.X + m[3] * p.Y + m[6];
        const float y = m[1] * p.X + m[4] * p.Y + m[7];
        // A finite pose and a finite point can still overflow: 1e30 times 1e30 is infinite as a
        // float.
        if (!std::isfinite(x) || !std::isfinite(y)) {
          e.transformError = "Transformed occluder coordinates exceed the finite world range.";
          // The world points are incomplete now, but the error set above keeps them from being
          // emitted.
          break;
        }
        // The first point starts the box, so bounds left from an earlier pose do not leak in.
        if (e.world.empty()) {
          e.bounds = {{x, y}, {x, y}};
        } else {
          e.bounds.Min = {std::min(e.bounds.Min.X, x), std::min(e.bounds.Min.Y, y)};
          e.bounds.Max = {std::max(e.bounds.Max.X, x), std::max(e.bounds.Max.Y, y)};
        }
        e.world.push_back({x, y});
      }
    }
  }
  if (!e.transformError.empty()) {
    record("LGT007", problems::Error, e.transformError, node, "engine.LightOccluder2D");
    return;
  }
  // First is read before the points are added below, so the order matters. With 8 points already
  // stored, a square gets First 8 and Count 4 and owns the points 8 to 11.
  input.Occluders.push_back(lighting::Occluder{.Bounds = e.bounds,
                                               .ID = node,
                                               .Part = part,
                                               .GeometryRevision = e.geometryRevision,
                                               .TransformRevision = e.transformRevision,
                                               .First = int64_t(input.Points.size()),
                                               .Count = int64_t(e.world.size()),
                                               .Closed = closed,
                                               .Cull = cull,
                                               .Layers = layers});
  input.Points.insert(input.Points.end(), e.world.begin(), e.world.end());
}

// ---- views -----------------------------------------------------------------------------------

void lightingState::prepareView(scene::frame::Runner& r, lighting::Input& in, render::view::View v) {
  in.Reset();
  const scene::frame::LightingView lv = r.LightingView();
  in.Disabled = !lv.Enabled;
  in.Debug = lighting::DebugMode(lv.Debug);
  const scene::frame::TargetSize size = r.Target();
  // The view is a copy, so it can be adjusted to the target size and pixel scale here without
  // changing the caller's. The visible bounds are taken from the adjusted view.
  v.Normalize(size.W, size.H, r.PixelScale());
  const core::mathx::AABB2 vis = v.VisibleBounds();
  for (const lighting::Light& l : input.Lights) {
    // Skips lights that share no layer with the view or add no energy.
    if ((l.Layers & v.Layers) == 0 || !(l.Intensity > 0)) continue;
    // A directional light has no place or radius to test against the view, so it is kept.
    if (l.Type != lighting::TypeDirectional) {
      const float x = l.Position.X, y = l.Position.Y, rr = l.Range;
      // Tests the square around the light's range against the visible box. With a right edge at
      // 10, a light at x 12 with range 3 reaches 9 and stays; with range 2 it only touches 10 and
      // is culled.
      if (!(x + rr > vis.Min.X && x - rr < vis.Max.X && y + rr > vis.Min.Y && y - rr < vis.Max.Y)) continue;
    }
    in.Lights.push_back(l);
  }
  // Occluders are not culled, since one outside the view can still throw a shadow into it. Both
  // lists are copied whole into an empty input, which keeps each First index valid.
  in.Occluders.insert(in.Occluders.end(), input.Occluders.begin(), input.Occluders.end());
  in.Points.insert(in.Points.end(), input.Points.begin(), input.Points.end());
  if (scene) chooseEnvironment(r, in, v);
}

// An invalid environment is reported and leaves the input as it was.
bool lightingState::applyEnvironment(lighting::Input& in, NodeID node, const lighting::Environment& e) {
  if (core::errs::Error err = e.Validate()) {
    record("LGT003", problems::Error, err.Text(), node, "engine.LightingEnvironment2D");
    return false;
  }
  in.Environment = e;
  in.HasEnvironment = true;
  return true;
}

// A previewed environment wins and ignores its camera reference. Otherwise exactly one environment
// may match the view; with none or several the defaults stay.
void lightingState::chooseEnvironment(scene::frame::Runner& r, lighting::Input& in, const render::view::View& v) {
  scene::Scene& s = *scene;
  const NodeID selected = r.LightingEnvironmentPreview();
  if (!selected.IsZero()) {
    const scene::NodeHandle n = s.Handle(selected);
    LightingEnvironment2D* e = s.IsAlive(n) ? scene::Get<LightingEnvironment2D>(s, n) : nullptr;
    if (!e || !s.EffectiveEnabled(n) || s.Space(n) != scene::Space::TwoD || s.Under3D(n)) {
      record("LGT003", problems::Warning,
             "The selected Scene View environment is missing, disabled or outside 2D. Compatible defaults are used; "
             "reset the preview selection or restore the node.",
             selected, "engine.LightingEnvironment2D");
      return;
    }
    applyEnvironment(in, selected, environmentRecord(*e));
    return;
  }
  auto* store = scene::storeOf<LightingEnvironment2D>(s);
  if (!store) return;
  int counted = 0;
  NodeID last{};
  store->Each([&](scene::NodeHandle n, LightingEnvironment2D* e) {
    if (s.Space(n) != scene::Space::TwoD || s.Under3D(n)) return;
    // An empty camera matches every view, a set one only the view of that node.
    if (!e->Camera.IsZero() && e->Camera.ID != v.ID.Node) return;
    // Counted before it is validated, so an invalid environment still makes a conflict with a
    // second one.
    counted++;
    last = s.ID(n);
    applyEnvironment(in, last, environmentRecord(*e));
  });
  if (counted >= 2) {
    // Undoes what the walk has already applied; otherwise the order of the store would decide
    // which environment is used.
    in.Environment = lighting::Environment{};
    in.HasEnvironment = false;
    record("LGT003", problems::Error,
           "Several environments apply to this camera output; compatible defaults are used until the conflict is "
           "resolved.",
           last, "engine.LightingEnvironment2D");
  }
}

// ---- surface maps ------------------------------------------------------------------------------

scene::frame::Region lightingState::Normal(scene::frame::Material* m, core::ids::AssetID texture,
                                           asset::Resolver* res, NodeID node, std::string_view field) {
  // A normal set on the material takes precedence. Even when it is unresolved the result is the
  // flat normal, not the sprite's own map, so a missing texture does not quietly bring in another.
  if (m) {
    const render::material::RegionState st = m->Normal();
    if (st.Ok) {
      if (!st.Ready)
        record("LGT006", problems::Warning,
               "Explicit material normal texture is unresolved; its AssetID is preserved and a flat normal is used.",
               node, field);
      return st.Ready ? st.Region : scene::frame::Region{};
    }
  }
  auto* src = dynamic_cast<asset::NormalSource*>(res);
  if (!src || texture.IsZero()) return {};
  core::ids::AssetID id{};
  scene::frame::Region out{};
  if (src->NormalFor(texture, id, out)) return out;
  // A failed lookup has two meanings, told apart by the id. Zero means that the texture names no
  // normal map, which is fine; a set id means that the named map could not be found.
  if (!id.IsZero())
    record("LGT006", problems::Warning,
           "Sprite frame's normal texture is unresolved; its AssetID is preserved and a flat normal is used.", node,
           field);
  return {};
}

render::texture::Emission lightingState::Emission(scene::frame::Material* m, core::ids::AssetID texture,
                                                  asset::Resolver* res, NodeID node, std::string_view field) {
  // Follows the same order as Normal: the material's explicit emission first, then the one linked
  // to the sprite texture, and an empty record if neither is usable.
  if (m) {
    const render::material::EmissionState st = m->Emission();
    if (st.Ok) {
      if (!st.Ready)
        record("LGT006", problems::Warning,
               "Explicit material emission texture is unresolved; its AssetID is preserved and uniform emission is "
               "used.",
               node, field);
      return st.Ready ? st.Emission : render::texture::Emission{};
    }
  }
  auto* src = dynamic_cast<asset::EmissionSource*>(res);
  if (!src || texture.IsZero()) return {};
  core::ids::AssetID id{};
  render::texture::Emission out{};
  if (src->EmissionFor(texture, id, out)) return out;
  // As with normals, only an emission texture that is named but not found is worth a warning.
  if (!id.IsZero())
    record("LGT006", problems::Warning,
           "Sprite frame's emission texture is unresolved; its AssetID is preserved and uniform emission is used.",
           node, field);
  return {};
}

void lightingState::PreparePostProcess(scene::frame::Runner& r, const render::postfx::Registry* effects) {
  preparePostProcess(*this, r, effects);
}

// ---- end of frame ------------------------------------------------------------------------------

void lightingState::finish() {
  // An older stamp means that no occluder produced the contour in this frame, for instance because
  // its node was hidden or removed.
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second->seen == epoch) {
      ++it;
      continue;
    }
    // Taken out before the erase, which would otherwise destroy the entry that may be recycled.
    std::unique_ptr<contourCache> e = std::move(it->second);
    it = cache.erase(it);
    // Only entries with buffers of at most four points are kept, so the pool cannot hold on to
    // large contours.
    if (spareQuads.size() < kMaxSpareQuads && e->local.size() == 4 && e->local.capacity() == 4 &&
        e->world.capacity() <= 4) {
      // The buffers are set aside while the entry is reset, then put back empty. The entry keeps
      // its storage but otherwise counts as new, so its next user rebuilds everything.
      std::vector<Vec2> local = std::move(e->local), world = std::move(e->world);
      local.clear();
      world.clear();
      *e = contourCache{};
      e->local = std::move(local);
      e->world = std::move(world);
      spareQuads.push_back(std::move(e));
    }
  }
  // The revision moves only when the list differs in content or order, so readers can take an
  // equal revision as an unchanged list. After the swap, pending holds the old list until the next
  // prepare clears it.
  const bool same = pending.size() == diagnostics.size() &&
                    std::equal(pending.begin(), pending.end(), diagnostics.begin(), lsd::sameDiagnostic);
  if (!same) {
    std::swap(pending, diagnostics);
    diagnosticRevision++;
  }
}

// ---- the world service ---------------------------------------------------------------------------

lightingState* lightingOf(const engine::World* w) {
  if (!w) return nullptr;
  static const engine::ServiceKey key = engine::KeyOf(LightingService);
  return w->Get<lightingState>(key);
}

// Binds a world to the lighting state of one scene. Attaching the same scene again returns the
// existing state with its cache; for another scene the old state is closed first, which withdraws
// its problem source before a new one is added.
lightingState* attachLighting(lightingModule* mod, engine::World* w, scene::Scene* s) {
  if (!w || !s) return nullptr;
  if (lightingState* old = lightingOf(w)) {
    if (old->scene == s) return old;
    old->close();
  }
  auto st = std::make_shared<lightingState>(s);
  // The module is optional; without it the state has no settings and its problems are not fed to
  // the problem list.
  if (mod && mod->settings) {
    st->settings = mod->settings;
    st->reducedKey = mod->settings->Key("accessibility.reducedMotion");
    st->postProcessingKey = mod->settings->Key("render2d.postProcessing");
  }
  if (mod && mod->problems) {
    // The source holds a plain pointer and does not keep the state alive. That works because the
    // state stores the matching drop and calls it in close, at the latest from its destructor.
    lightingState* raw = st.get();
    problems::Source src;
    src.Revision = [raw] { return raw->diagnosticRevision; };
    src.Append = [raw](std::vector<problems::Diagnostic> list) {
      list.insert(list.end(), raw->diagnostics.begin(), raw->diagnostics.end());
      return list;
    };
    st->drop = mod->problems->Add(std::move(src));
  }
  // Taken before the move, after which the world's service holds the state and st is empty.
  lightingState* raw = st.get();
  w->SetView(LightingService, engine::ServiceValue::Of<LightingState>(std::move(st)));
  return raw;
}

void detachLighting(engine::World* w, scene::Scene* s) {
  lightingState* st = lightingOf(w);
  // A detach for a scene that has since been replaced does nothing, so it cannot tear down the
  // newer scene's state.
  if (!st || st->scene != s) return;
  // Closed explicitly before removal, so the state lets go of the scene even if something else
  // still holds the service.
  st->close();
  w->RemoveService(LightingService);
}

LightingProblems LightingDiagnostics(const engine::World* w) {
  const lightingState* st = lightingOf(w);
  if (!st) return {};
  // This is the list published by the last finish, not the one being gathered, so it does not
  // change in the middle of a frame.
  return {st->diagnostics, st->diagnosticRevision};
}

}  // namespace vorn::modules::render2d
