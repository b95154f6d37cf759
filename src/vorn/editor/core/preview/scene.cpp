// Offscreen scene and prefab previews: the scene text read on a worker (or the stored
// thumbnail found), the scene loaded into a preview world of its own and drawn once into
// a pooled 128 × 128 target while the editor renders its frame, the pixels read back in
// a later frame and stored. The job holds its target and runner from the render step to
// the release after the read-back, and gives them back whenever its entry goes.
#include "vorn/editor/core/preview/scene.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/clock/clock.hpp"
#include "vorn/editor/core/preview/item.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::editor::core::preview {

namespace mathx = vorn::core::mathx;
using render::view::View;

namespace {

constexpr float kScenePreviewSide = float(kThumbSide);

// What every view of a preview shares: the whole target, one pixel a unit, all layers.
void scenePreviewCommon(View& v, const render::rt::Target& t, mathx::Color background) {
  v.Viewport = {0, 0, kScenePreviewSide, kScenePreviewSide};
  v.Target = t.Texture;
  v.TargetW = t.BucketW;
  v.TargetH = t.BucketH;
  v.PixelScale = 1;
  v.PixelsPerUnit = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  v.Clear = background;
  v.DoClear = true;
  v.Layers = ~render::view::LayerMask(0);
  v.Label = "preview";
}

// The first box replaces b outright. Merging it with the zeroed start value would pull the origin
// into every result.
void scenePreviewMerge2(bool& has, mathx::AABB2& b, mathx::AABB2 r) {
  if (!has) {
    b = r;
    has = true;
    return;
  }
  b.Min = {std::min(b.Min.X, r.Min.X), std::min(b.Min.Y, r.Min.Y)};
  b.Max = {std::max(b.Max.X, r.Max.X), std::max(b.Max.Y, r.Max.Y)};
}

void scenePreviewMerge3(bool& has, mathx::AABB3& b, mathx::AABB3 r) {
  if (!has) {
    b = r;
    has = true;
    return;
  }
  b.Min = {std::min(b.Min.X, r.Min.X), std::min(b.Min.Y, r.Min.Y), std::min(b.Min.Z, r.Min.Z)};
  b.Max = {std::max(b.Max.X, r.Max.X), std::max(b.Max.Y, r.Max.Y), std::max(b.Max.Z, r.Max.Z)};
}

}  // namespace

mathx::AABB2 rectBounds(scene::Scene& s, scene::NodeHandle n, mathx::Rect r) {
  const mathx::Mat3 m = s.World(n);
  // All four corners are transformed because a turned rectangle reaches further than two of them
  // tell: a 2 by 2 square centred on the origin and turned by 45 degrees spans about -1.41 to 1.41
  // on both axes.
  const mathx::Vec2 corners[4] = {m.Apply({r.X, r.Y}), m.Apply({r.X + r.W, r.Y}), m.Apply({r.X + r.W, r.Y + r.H}),
                                  m.Apply({r.X, r.Y + r.H})};
  mathx::AABB2 b{corners[0], corners[0]};
  for (const mathx::Vec2& c : corners) {
    b.Min = {std::min(b.Min.X, c.X), std::min(b.Min.Y, c.Y)};
    b.Max = {std::max(b.Max.X, c.X), std::max(b.Max.Y, c.Y)};
  }
  return b;
}

View fit2(bool bounds, const render::rt::Target& t, mathx::AABB2 r, mathx::Color background) {
  View v;
  v.Projection = render::view::Projection2D;
  if (bounds) {
    v.Camera.Position = {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2};
    // The floor of one unit avoids a division by zero when the bounds are a single point.
    const float w = std::max(r.Max.X - r.Min.X, 1.0f), h = std::max(r.Max.Y - r.Min.Y, 1.0f);
    // The tighter axis decides, and 1.15 leaves a margin: bounds of 256 by 128 give min(0.5, 1) /
    // 1.15, about 0.43.
    v.Camera.Zoom = std::min(kScenePreviewSide / w, kScenePreviewSide / h) / 1.15f;
  } else {
    v.Camera.Position = {0, 0};
    // Nothing to frame: 128 pixels at zoom 64 show two units a side around the origin.
    v.Camera.Zoom = 64;
  }
  v.Camera.Rotation = 0;
  scenePreviewCommon(v, t, background);
  return v;
}

// Frames the sphere around the box rather than the box, so the distance does not depend on the
// angle it is seen from.
View fit3(const render::rt::Target& t, mathx::AABB3 box, mathx::Color background) {
  View v;
  v.Projection = render::view::ProjectionPerspective;
  v.Camera.Zoom = 1;
  const mathx::Vec3 c = box.Min.Add(box.Max).Scale(0.5f);
  // Half the diagonal, at least 0.25, so that a box shrunk to a point still gets a distance above
  // zero.
  const float r = std::max(box.Max.Sub(box.Min).Len() / 2, 0.25f);
  // The half field of view in single precision, its sine in double.
  constexpr float kHalfFOV = 0.5235987901687622f;
  // At a half angle of 30 degrees the sine is 0.5, so d is 2.2 times the radius. A cube of side 2
  // has a radius of about 1.73 and is seen from about 3.81 units away.
  const float d = r / float(std::sin(double(kHalfFOV))) * 1.1f;
  const mathx::Quat q = mathx::QuatYawPitch(0.6f, -0.45f);
  // The eye is moved from the centre along the camera's own turned Z axis, which keeps the centre
  // in the middle of the picture.
  const mathx::Vec3 eye = c.Add(q.Rotate({0, 0, d}));
  v.Eye = mathx::Mat4TRS(eye, q, {1, 1, 1});
  // The clip planes grow with the distance but stay within limits: at d = 3.81 near is raised to
  // 0.01 and far to 1000.
  v.Near = std::clamp(0.002f * d, 0.01f, 1.0f);
  v.Far = std::max(50 * d, 1000.0f);
  // Sixty degrees in radians. It must stay twice kHalfFOV, or the distance above no longer fits
  // the picture.
  v.FOV = 1.0471976f;
  scenePreviewCommon(v, t, background);
  v.DepthTarget = t.Depth;
  return v;
}

// Collects 2D and 3D bounds separately in one pass over the nodes and then picks one of the two
// fits, as a view shows either a flat or a perspective picture.
View Fit(scene::Scene& s, const shape::Set& shapes, const render::rt::Target& t, mathx::Color background) {
  // Comes first because the loop reads world transforms of the nodes.
  s.UpdateTransforms();
  bool has2 = false, has3 = false;
  mathx::AABB2 r2{};
  mathx::AABB3 b3{};
  // A copy: a bounds function may read the scene in ways that rebuild its order.
  const std::vector<scene::NodeHandle> order = s.PreOrder();
  for (const scene::NodeHandle n : order) {
    // The copied order does not follow later changes, so each handle is tested when its turn
    // comes. Disabled nodes would widen the frame around things that are not shown.
    if (n == s.Root() || !s.IsAlive(n) || !s.EffectiveEnabled(n)) continue;
    const auto [sh, ok] = shapes.Of(&s, n);
    // A box is merged as it stands, while a rectangle is local to its node and has to go through
    // rectBounds.
    if (ok && sh.Kind == shape::KindBox) {
      scenePreviewMerge3(has3, b3, sh.Box);
    } else if (ok && sh.Kind == shape::KindRect) {
      scenePreviewMerge2(has2, r2, rectBounds(s, n, sh.Local));
    } else if (s.Space(n) == scene::Space::ThreeD) {
      const mathx::Mat4 m = s.World4(n);
      // A node without a usable shape still counts, as the point at its origin: elements 12 to 14
      // hold the translation.
      const mathx::Vec3 p{m.M[12], m.M[13], m.M[14]};
      scenePreviewMerge3(has3, b3, {p, p});
    } else {
      const mathx::Mat3 m = s.World(n);
      const mathx::Vec2 p{m.M[6], m.M[7]};
      scenePreviewMerge2(has2, r2, {p, p});
    }
  }
  // With both kinds of bounds the scene's default space decides. With only one kind, that kind is
  // framed whatever the default is, and with none fit2 uses its fixed view of the origin.
  if (!has3 || (s.DefaultSpace() != scene::Space::ThreeD && has2)) return fit2(has2, t, r2, background);
  return fit3(t, b3, background);
}

std::pair<View, bool> cameraView(std::span<const View> views, const render::rt::Target& t, mathx::Vec2 reference) {
  // Only the first view is considered; when it is missing or 3D the false flag tells draw to
  // choose another way.
  if (views.empty() || views.front().Is3D()) return {View{}, false};
  View v = views.front();
  // Scales the zoom from the reference height to the thumbnail's, so the same height stays
  // visible: at 720 the factor is 128 / 720, about 0.18. A view with a virtual size keeps its
  // zoom.
  if (v.Virtual.X == 0 && v.Virtual.Y == 0 && reference.Y > 0) v.Camera.Zoom *= kScenePreviewSide / reference.Y;
  v.Viewport = {0, 0, kScenePreviewSide, kScenePreviewSide};
  v.Target = t.Texture;
  v.TargetW = t.BucketW;
  v.TargetH = t.BucketH;
  v.PixelScale = 1;
  v.Label = "preview";
  return {v, true};
}

// ---- the service's scene jobs ------------------------------------------------------------------

struct Service::sceneJob {
  // The stages of one preview pass their results on through this shared state: the worker fills
  // Data or Out, draw turns Data into a scene and a target, and readStep turns the target into
  // Out.
  std::string Kind, Name;
  std::string Data;
  // Belongs to the pool; release gives it back and clears the pointer.
  render::rt::Target* Target = nullptr;
  std::shared_ptr<scene::frame::Runner> Runner;
  std::shared_ptr<scene::Scene> Scene;
  std::unique_ptr<engine::World> World;
  Pixels Out;
  // Out came from the store, so there is nothing to draw or to save again.
  bool Stored = false;
};

// The later steps use the renderer and RunPhase without testing them again, so scene jobs depend
// on this check.
bool Service::scenesOK() const { return d_.GPU && d_.Renderer != nullptr && d_.RunPhase && d_.Types != nullptr; }

// A missing function or a height that is not positive falls back to 1280 by 720, so cameraView can
// divide by the height.
mathx::Vec2 Service::reference() const {
  if (d_.Reference)
    if (const mathx::Vec2 r = d_.Reference(); r.Y > 0) return r;
  return {1280, 720};
}

// Chains four stages: a worker loads, a render step draws, a main-thread step reads back, and a
// last worker saves. Between stages the entry may be replaced or forgotten, so each continuation
// looks it up again and none keeps the Item pointer.
void Service::startScene(Item* it, const asset::Entry& e, int64_t priority) {
  auto job = std::make_shared<sceneJob>();
  job->Kind = e.Kind;
  job->Name = e.Name;
  const asset::Artifact* primary = e.Artifact(e.Kind);
  const std::string path = primary != nullptr ? primary->Path : std::string();
  // Unsaved edits of an open document show: its text as it would be saved, encoded here.
  std::optional<std::string> draft;
  if (d_.Key.Documents && d_.Key.SceneDraft) draft = d_.Key.SceneDraft(e.Source);
  Store store = store_;
  const std::string key = it->Key;
  const AssetID id = it->ID;
  const uint64_t gen = it->Gen;
  const tasks::Spec spec = previewJobSpec(e, priority);
  auto artifact = d_.Artifact;
  std::weak_ptr<bool> alive = alive_;
  // Tests alive before touching the service, then matches identifier, generation and key; null
  // means this job's entry is gone.
  auto current = [this, alive, id, gen, key]() -> Item* { return alive.expired() ? nullptr : this->current(id, gen, key); };
  it->Task = d_.Tasks->Work(spec, [job, store, key, draft, path, artifact](tasks::Task&) -> errs::Status {
    // The store is asked even when there is a draft, because the key already covers the draft's
    // text.
    if (auto px = store.Load(key)) {
      job->Out = std::move(*px);
      job->Stored = true;
      return {};
    }
    if (draft) {
      job->Data = *draft;
      return {};
    }
    if (!artifact) return std::unexpected(errs::Plain("no artifact store"));
    auto bytes = artifact(path);
    if (!bytes) return std::unexpected(bytes.error());
    job->Data.assign(bytes->begin(), bytes->end());
    return {};
  });
  it->Task->Then([=, this](tasks::Task& loaded) {
    Item* item = current();
    if (item == nullptr) return;
    // A stored picture and a failed load both end here; after a failure Out is still empty.
    if (job->Stored || loaded.State() != tasks::StateDone) {
      finish(item, key, std::move(job->Out), loaded);
      return;
    }
    // Set before the render step is queued, so an entry that goes at any later point still gives
    // back the target and runner.
    item->Dispose = [this, alive, job] {
      if (!alive.expired()) release(*job);
    };
    item->Task = d_.Tasks->Step(spec, tasks::LaneRender, renderStep(job));
    item->Task->Then([=, this](tasks::Task& drawn) {
      Item* live = current();
      if (live == nullptr) return;  // replaced or forgotten: its release gave everything back
      if (drawn.State() != tasks::StateDone) {
        release(*live);
        finish(live, key, {}, drawn);
        return;
      }
      live->Task = d_.Tasks->Step(spec, tasks::LaneMain, readStep(job));
      live->Task->Then([=, this](tasks::Task& read) {
        Item* again = current();
        if (again == nullptr) return;
        if (again->Dispose) {
          // Taken out of the entry before it is called, so releasing the entry later does not run
          // it a second time. The pixels are already in Out, so the target can serve the next job.
          auto dispose = std::move(again->Dispose);
          again->Dispose = nullptr;
          dispose();
        }
        // Decided before finish, which moves Out away; saved is a copy for the same reason.
        const bool done = read.State() == tasks::StateDone && !job->Out.Buf.empty();
        Pixels saved = done ? job->Out : Pixels{};
        finish(again, key, std::move(job->Out), read);
        if (done)
          d_.Tasks->Work({.Title = spec.Title, .Kind = "preview"},
                         [store, key, saved](tasks::Task&) { return store.Save(key, saved); });
      });
    });
  });
}

tasks::StepFn Service::renderStep(std::shared_ptr<sceneJob> job) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, job](tasks::Task&) -> std::pair<bool, errs::Status> {
    // The step can run after the service is gone, and this may be used only once the flag proves
    // otherwise.
    if (alive.expired()) return {true, std::unexpected(errs::Plain("preview service closed"))};
    return {true, draw(*job)};
  };
}

tasks::StepFn Service::readStep(std::shared_ptr<sceneJob> job) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, job](tasks::Task&) -> std::pair<bool, errs::Status> {
    if (alive.expired()) return {true, std::unexpected(errs::Plain("preview service closed"))};
    // The target is null when draw never got one or when release has already run.
    if (job->Target == nullptr) return {true, std::unexpected(errs::Plain("scene preview has no target"))};
    // Four bytes a pixel: 4 * 128 * 128 makes 65536.
    Pixels px{std::vector<uint8_t>(size_t(4 * kThumbSide * kThumbSide)), kThumbSide, kThumbSide};
    if (auto st = d_.Renderer->Device().ReadPixels(job->Target->Texture, 0, 0, kThumbSide, kThumbSide, px.Buf); !st)
      return {true, st};
    Straight(px.Buf, true);
    job->Out = std::move(px);
    return {true, {}};
  };
}

errs::Status Service::draw(sceneJob& job) {
  // Loading comes before the target is acquired, so a text that cannot be loaded takes nothing
  // from the pool.
  scene::sceneio::Loaded loaded = scene::sceneio::Load(job.Data, job.Name, d_.Types, d_.Resolver, {}, nullptr);
  if (loaded.Err) return std::unexpected(loaded.Err);
  // The pool is made by the first drawing and kept for the jobs that follow.
  if (!pool_)
    pool_ = std::make_unique<render::rt::Pool>(d_.Renderer->Device(), gpu::FormatSRGBA8, "editor.preview");
  auto target = pool_->Acquire(kThumbSide, kThumbSide, true);
  if (!target) return std::unexpected(target.error());
  // Recorded in the job at once, so that release finds it however the rest of the drawing ends.
  job.Target = *target;
  job.Scene = std::move(loaded.Scene);
  job.Runner = std::make_shared<scene::frame::Runner>();
  job.Runner->Bind(job.Scene.get(), d_.Renderer, d_.Resolver);
  job.World = engine::base::NewWorld("preview", job.Runner);
  engine::base::SetScene(*job.World, job.Scene);
  job.Runner->SetPooledTarget(job.Target);
  // Prefabs are drawn over full transparency, scenes over the configured background.
  const mathx::Color background = job.Kind == "prefab" ? mathx::Color{0, 0, 0, 0} : d_.Background;
  bool placed = false;
  if (job.Kind == "scene") {
    // The scene's own views are read right after this pass, so it has to run before cameraView is
    // asked.
    d_.RunPhase(*job.World, engine::phase::Phase::RenderPrepare);
    const auto [v, ok] = cameraView(job.Runner->Views(), *job.Target, reference());
    if (ok) {
      job.Runner->SetFixedView(v);
      placed = true;
    } else if (!job.Runner->Views().empty()) {
      // A 3D camera: the scene's own views draw into the pooled target.
      d_.RunPhase(*job.World, engine::phase::Phase::Render);
      return {};
    }
  }
  if (!placed) {
    // Reached by prefabs and by scenes that produced no view of their own; the frame is then
    // computed from the content.
    const shape::Set shapes{d_.Shapes ? d_.Shapes() : nullptr, d_.Resolver, {}};
    job.Runner->SetFixedView(Fit(*job.Scene, shapes, *job.Target, background));
  }
  // For a scene this is a second prepare pass: the first one ran before the fixed view was set.
  d_.RunPhase(*job.World, engine::phase::Phase::RenderPrepare);
  d_.RunPhase(*job.World, engine::phase::Phase::Render);
  return {};
}

// Copes with a job that got only part of the way and with a second call, since each member is
// tested or reset. The order matters: the lighting views are released while the runner can still
// list them, and the target goes back after the runner is closed.
void Service::release(sceneJob& job) {
  if (job.Runner) {
    // A preview's views have identities of their own: their lighting resources go with it.
    if (render::Renderer* r = job.Runner->Renderer())
      for (const auto& v : job.Runner->Views()) (void)r->ReleaseLightingView(v.ID, v.OutputID);
    job.Runner->Close();
  }
  job.World.reset();
  job.Runner.reset();
  job.Scene.reset();
  if (pool_) {
    if (job.Target != nullptr) pool_->Release(job.Target);
    // Cleared so that another call cannot hand the same target back twice, by which time a
    // different job may be using it.
    job.Target = nullptr;
  }
}

}  // namespace vorn::editor::core::preview
