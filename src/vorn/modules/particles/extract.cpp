// Extraction: every emitter's live particles become one sprite draw each in the 2D views
// that share a layer with the node, in the order of the emitter's sort mode, culled
// against each view's visible rectangle, appended to the view's bucket after the 2D
// render module's own sprites. The draw order list is the emitter's, sized for its
// capacity, so a frame allocates nothing once warm.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/render/culling/culling.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::particles {

namespace frame = vorn::scene::frame;

// Larger keys come first, so a sort mode only has to choose the key. NaN, the one value unequal to
// itself, goes last, because comparing with it would break the ordering std::sort relies on. Ties
// go to the lower ID: keys 3, NaN, 1 become 3, 1, NaN.
int compareParticles(const sortParticle& a, const sortParticle& b) {
  const bool an = a.key != a.key, bn = b.key != b.key;
  if (an != bn) return an ? 1 : -1;
  if (!an) {
    if (a.key > b.key) return -1;
    if (a.key < b.key) return 1;
  }
  return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}

// An unusable result hides the whole emitter, while a usable one with a null material still draws.
// A material set on the component has no fallback if it is missing, has no shader, is lit or is
// not of the sprite domain.
drawChoice drawMaterial(const ParticleSystem2D& c, asset::Resolver* res) {
  if (!c.Material.ID.IsZero()) {
    std::shared_ptr<render::material::Material> m = c.Material.Material(res);
    // The material cache keeps the material alive past the frame's submission.
    if (!m || !m->Shader()) return {nullptr, false};
    const auto& s = *m->Shader();
    if (s.Domain != render::shader::Domain::Sprite || (s.Features & render::shader::FeatureLighting) != 0)
      return {nullptr, false};
    return {m.get(), true};
  }
  // The built-in material needs a resolver that also serves materials and a shader with pixel
  // coverage; otherwise the null choice below applies, which is no failure.
  if (auto* src = dynamic_cast<asset::MaterialSource*>(res)) {
    std::shared_ptr<render::material::Material> m = src->Material(asset::BuiltinID(0xc00));
    if (m && m->Shader() && (m->Shader()->Features & render::shader::FeaturePixelCoverage) != 0) return {m.get(), true};
  }
  return {nullptr, true};
}

// Rebuilt for every view, as the distance key depends on that view's camera. The default key is
// the age, which puts the oldest first.
void emitter::sortFor(const render::view::View& v, const Mat3& pose) {
  order.clear();
  const render::view::Vec3 cam = v.CameraPosition();
  const std::vector<Particle>& ps = pool.Particles();
  const uint8_t mode = uint8_t(cfg.SortMode);
  for (size_t i = 0; i < ps.size(); ++i) {
    const Particle& p = ps[i];
    float key = p.Age;
    if (mode == uint8_t(SortMode::YoungestFirst)) {
      // Negation turns the order round: ages 0.2 and 1.5 give -0.2 and -1.5, and the larger key,
      // the younger particle, comes first.
      key = -p.Age;
    } else if (mode == uint8_t(SortMode::Distance)) {
      // Local particles need the node's pose before they can be measured against the camera. The
      // squared distance gives the same order as the true one.
      const Vec2 c = cfg.Space == Space::World ? p.Position : pose.Apply(p.Position);
      const float dx = c.X - cam.X, dy = c.Y - cam.Y;
      key = dx * dx + dy * dy;
    }
    order.push_back(sortParticle{int32_t(i), key, p.ID});
  }
  auto less = [](const sortParticle& a, const sortParticle& b) { return compareParticles(a, b) < 0; };
  if (!std::is_sorted(order.begin(), order.end(), less)) std::sort(order.begin(), order.end(), less);
}

namespace {

// Keeps the low 16 bits, so values out of range wrap instead of clamping: 40000 becomes -25536.
int16_t particlesNarrow16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int64_t particlesSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

void emitter::extract(frame::Runner& r, asset::Resolver* res, uint64_t layers, render::sprite::SubmissionStats* profile,
                      Stats& st, const Mat3& pose) {
  if (!valid || pool.Particles().empty() || !r.Renderer()) return;
  frame::Stats& rs = r.Counters();
  render::sprite::Draw base{};
  base.Region = r.Renderer()->White();
  base.Profile = profile;
  base.VisibilityLayers = layers;
  base.Size = {1, 1};
  base.Origin = {0.5f, 0.5f};
  base.Layer = particlesNarrow16(cfg.Layer);
  base.Order = particlesNarrow16(cfg.Order);
  // The single sprite matters only when there are no frames; with neither, the white region stays.
  // One that fails to resolve hides the emitter in all views.
  if (cfg.Frames.empty() && !cfg.Sprite.ID.IsZero()) {
    if (!cfg.Sprite.Region(res, base.Region)) {
      rs.MissingAssets++;
      return;
    }
  }
  const drawChoice mat = drawMaterial(cfg, res);
  if (!mat.usable) {
    rs.MissingAssets++;
    return;
  }
  base.Material = mat.material;
  base.PixelCoverage = true;
  // A vertex stage in the material may move the quad away from its transform, so the bounds test
  // could drop something visible.
  const bool cull = !(mat.material && mat.material->Shader()->Vertex);
  const std::vector<Particle>& ps = pool.Particles();
  const std::vector<render::view::View>& views = r.Views();
  for (size_t vi = 0; vi < views.size(); ++vi) {
    const render::view::View& v = views[vi];
    if (v.Is3D() || (v.Layers & layers) == 0) continue;
    frame::Bucket& b = r.Bucket(vi);
    const core::mathx::AABB2 box = v.VisibleBounds();
    const float ppu = v.PixelsPerUnit;
    const auto t0 = std::chrono::steady_clock::now();
    sortFor(v, pose);
    st.SortNS += particlesSince(t0);
    const size_t before = b.Sprites.size();
    for (const sortParticle& o : order) {
      const Particle& p = ps[size_t(o.index)];
      // The draw is built in place at the end of the bucket, so whatever rejects it must pop it
      // again.
      render::sprite::Draw& d = b.Sprites.emplace_back(base);
      const int64_t fi = FrameIndex(cfg, p.Age);
      // A negative index keeps the base region. A missing frame drops this particle alone and is
      // counted per particle and view.
      if (fi >= 0 && !cfg.Frames[size_t(fi)].Region(res, d.Region)) {
        rs.MissingAssets++;
        b.Sprites.pop_back();
        continue;
      }
      const Quad q = Surface(p, cfg.Space, pose);
      d.Tint = q.Tint;
      d.SetTransform(Mat3{{q.AxisX.X, q.AxisX.Y, 0, q.AxisY.X, q.AxisY.Y, 0, q.Centre.X, q.Centre.Y, 1}});
      if (cull && !render::culling::Visible(d, box, ppu)) b.Sprites.pop_back();
    }
    const int64_t n = int64_t(b.Sprites.size() - before);
    if (n > 0) {
      st.VisibleEmitters++;
    } else {
      st.CulledEmitters++;
    }
    st.Submitted += n;
    rs.Sprites += n;
  }
}

// ---- the service's passes ------------------------------------------------------------------

void Service::appendTo(frame::Runner& r, render::sprite::SubmissionStats* profile, particles::Stats& st) {
  scene::ComponentStore<ParticleSystem2D>* store = scene::storeOf<ParticleSystem2D>(*scene);
  if (!store) return;
  asset::Resolver* res = scene->Resolver();
  store->Each([&](scene::NodeHandle n, ParticleSystem2D*) {
    auto it = systems.find(nodeKey(n));
    if (it == systems.end()) return;
    emitter& e = *it->second;
    if (!e.valid || e.pool.Particles().empty()) return;
    if (scene->Under3D(n) || r.Hidden(n)) return;
    e.extract(r, res, scene->Layers(n), profile, st, scene->RenderWorld(n));
  });
}

void Service::extract(frame::Runner& r) {
  submitted = 0;
  usage = {};
  // The counters are cleared before the early returns, so a frame that is disabled or replaying
  // reports zeros, not the figures of the last frame drawn.
  metrics.Submitted = metrics.VisibleEmitters = metrics.CulledEmitters = metrics.ExtractNS = metrics.SortNS = 0;
  if (!enabled || engine::Replaying(world)) return;
  if (systems.empty() || !r.Renderer()) return;
  const auto t0 = std::chrono::steady_clock::now();
  appendTo(r, &usage, metrics);
  submitted = metrics.Submitted;
  // Sorting ran inside the timed span, so it is subtracted to keep the two times from overlapping.
  metrics.ExtractNS = particlesSince(t0) - metrics.SortNS;
}

// Shares the walk over the emitters with extract, but counts into a scratch value and passes no
// profile, so the metrics of the frame's own extraction stay as they are.
void Service::AppendToView(frame::Runner& r) {
  if (r.Scene() != scene || !r.Renderer() || !enabled || engine::Replaying(world) || systems.empty()) return;
  particles::Stats scratch{};
  appendTo(r, nullptr, scratch);
}

// Goes by the components, not the live emitters, so a program can be prepared before the first
// particle exists. It asks drawMaterial, as extraction does, so both follow the same rules; a
// usable null material needs no preparation.
void Service::prepareMaterials(frame::Runner* r) {
  if (!enabled || engine::Replaying(world) || !r || r->Scene() != scene || !r->Renderer()) return;
  scene::ComponentStore<ParticleSystem2D>* store = scene::storeOf<ParticleSystem2D>(*scene);
  if (!store) return;
  asset::Resolver* res = scene->Resolver();
  store->Each([&](scene::NodeHandle n, ParticleSystem2D* c) {
    if (scene->Under3D(n) || r->Hidden(n)) return;
    if (reduced && c->ReducedMotion == ReducedMotionMode::Hide) return;
    if (!Validate(*c)) return;
    const drawChoice m = drawMaterial(*c, res);
    if (m.usable && m.material) r->Renderer()->Materials().PrepareSpriteProgram(m.material);
  });
}

}  // namespace vorn::modules::particles
