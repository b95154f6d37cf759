// View frames: opening a view, declaring its lighting, submitting sprites, text, meshes,
// 3D sprites with culling, clipping and budgets, light-set selection, resolve-bound
// tracking, and ending the view (sort, lighting, passes, resolve).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "vorn/core/trace/trace.hpp"
#include "vorn/render/culling/culling.hpp"
#include "vorn/render/internal.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/text/text.hpp"

namespace vorn::render {

namespace errs = core::errs;
namespace mathx = core::mathx;

namespace {

// Steady time, so the differences taken below cannot go negative and wrap the unsigned counters
// when the system clock is set back.
uint64_t viewNow() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

bool viewLitMaterial(const material::Material* m) {
  return m != nullptr && m->Shader() != nullptr && (m->Shader()->Features & shader::FeatureLighting) != 0;
}

// A shader with its own vertex stage may move vertices anywhere, so a box computed on the CPU says
// nothing certain about where it draws. submit and submitMesh therefore skip their visibility test
// for it.
bool viewOwnVertexStage(const material::Material* m) { return m != nullptr && m->Shader() != nullptr && m->Shader()->Vertex; }

// The hash of a light set: its count and indices.
uint64_t viewSetHash(const lighting::Set& s) {
  // The result depends on the order of the indices, so lightSet sorts them first. The last step
  // folds high bits into the low ones, which are all that the table's mask keeps.
  uint64_t h = uint64_t(s.Count) * 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < s.Count; ++i) h = (h ^ uint64_t(uint32_t(s.Indices[size_t(i)]))) * 0x100000001B3ull;
  return h ^ h >> 29;
}

}  // namespace

// ---- opening a view ------------------------------------------------------------------------

ViewFrame& Renderer::View(const view::View& v) {
  // There is a single ViewFrame, reused for each view: opening the next one wipes the previous
  // one's state, and a reference kept from before then means the new view.
  vf_.reset(v);
  if (probing_) {
    probeView(vf_);
    return vf_;
  }
  if (inspection_->active) {
    ++stats_.Views;
    view::ID out = vf_.view_.OutputID;
    // Views without an output get one made from the running view count, so two of them are not
    // taken to share an output.
    if (out.IsZero()) out = {~uint64_t(0), {0, stats_.Views}};
    inspection_->output = out;
    return vf_;
  }
  ++stats_.Views;
  return vf_;
}

void ViewFrame::reset(const view::View& v) {
  view_ = v;
  // Everything below derives from the normalized view, so the defaults must be settled first.
  view_.Normalize(r_->fbW_, r_->fbH_, r_->fbScale_);
  bounds_ = view_.VisibleBounds();
  frustum_ = view_.Frustum();
  cam_ = view_.CameraPosition();
  // A view without area (a zero-sized or minimised output) or with a camera that is not
  // finite would hand infinities to the GPU: it culls everything and draws nothing.
  const mathx::Rect lb = view_.LetterboxViewport();
  // The comparisons with 0 already refuse NaN sizes; the finite checks are for infinite sizes and
  // for bad positions.
  drawable_ = lb.W > 0 && lb.H > 0 && std::isfinite(lb.X) && std::isfinite(lb.Y) && std::isfinite(lb.W) &&
              std::isfinite(lb.H);
  if (drawable_) {
    const mathx::Mat4 vp = view_.ViewProjection(r_->caps_);
    for (float m : vp.M) drawable_ = drawable_ && std::isfinite(m);
  }
  if (!drawable_) {
    bounds_ = {{0, 0}, {0, 0}};
    // One warning serves until the flag is cleared, as a minimised window would otherwise log in
    // each frame.
    if (!r_->warnedView_) {
      r_->warnedView_ = true;
      r_->log_.Warn("view cannot be drawn: its viewport has no area or its camera is not finite",
                    core::log::F("view", std::string(view_.Label)));
    }
  }
  depth_ = 0;
  submission_ = 0;
  ended_ = false;
  pass_ = nullptr;
  lighting_ = nullptr;
  lightingInvalid_ = false;
  droppedLights_.clear();
  // The table holds positions in sets_ plus one, with 0 for a free slot, so the two must be
  // emptied together. The table keeps its size for the next view.
  sets_.clear();
  std::fill(setTable_.begin(), setTable_.end(), 0u);
  litCount_ = 0;
  lightResources_ = nullptr;
  output_ = nullptr;
  postProcess_ = nullptr;
  hasAdditive_ = false;
  trackResolveBounds_ = false;
  hasResolveBounds_ = false;
  hasBrightBounds_ = false;
  brightThreshold_ = 0;
  sceneGroups_ = {};
  // The collectors belong to the renderer and are shared by all views, so whatever an earlier view
  // left in them is discarded here.
  r_->batcher_->Reset();
  r_->batcher_->SetView(view_.ZMin, view_.ZMax, view_.PixelsPerUnit);
  r_->sprites3d_->Reset();
  r_->meshes_->Reset();
  r_->dbg_.Reset();
  r_->viewOpen_ = r_->frame_ != nullptr;
}

debug::Draw& ViewFrame::Debug() { return r_->dbg_; }

// ---- lighting --------------------------------------------------------------------------------

errs::Error ViewFrame::Lighting(const lighting::Input* in) {
  // Only the pointer is kept, and lightSet reads the lights through it at each lit draw. The input
  // must stay alive and in place until the view has ended.
  lighting_ = in;
  if (r_->probing_) {
    r_->probeLighting(in);
    return {};
  }
  // Tracking is meant for an opaquely cleared 2D view of the window. It must start before the
  // first accepted draw, because sprites submitted earlier would be missing from the union of
  // boxes.
  trackResolveBounds_ = submission_ == 0 && in != nullptr && !in->Disabled && r_->caps_.ESSL && !r_->customPasses_ &&
                        view_.Target.Gen == 0 && view_.Projection == view::Projection2D && view_.DoClear &&
                        view_.Clear.A == 1 && !view_.DeferResolve;
  lightingInvalid_ = false;
  droppedLights_.clear();
  if (in == nullptr) return {};
  errs::Error err;
  // The limits themselves are allowed: 1024 lights pass and 1025 fail.
  if (in->Lights.size() > 1024 || in->Occluders.size() > 4096 || in->Points.size() > 262144) {
    err = errs::Plain("LGT004: lighting descriptor budget exceeded: " + std::to_string(in->Lights.size()) +
                      " lights, " + std::to_string(in->Occluders.size()) + " occluders, " +
                      std::to_string(in->Points.size()) + " points");
  } else {
    for (const lighting::Light& l : in->Lights) {
      if (auto e = l.Validate()) {
        err = errs::Plain("light " + l.ID.String() + ": " + e.Text(), e);
        break;
      }
    }
  }
  if (err) {
    // One bad light rejects the whole input. Later lit draws still get a set from lightSet, but an
    // empty one.
    lightingInvalid_ = true;
    r_->lightingFailure(err);
    return err;
  }
  if (droppedLights_.capacity() < 16) droppedLights_.reserve(16);
  droppedLights_.assign(in->Lights.size(), false);
  candidates_.Prepare(in->Lights);
  return {};
}

// Returns the number of the light set for a world box, counted from 1. Draws with equal sets get
// the same number. Without usable lighting the empty set is numbered like any other, so a lit draw
// always has a valid number.
uint32_t ViewFrame::lightSet(uint64_t layers, float minX, float minY, float maxX, float maxY) {
  const uint64_t start = viewNow();
  lighting::Set set;
  if (lighting_ != nullptr && !lighting_->Disabled && !lightingInvalid_) {
    const mathx::AABB2 box{{minX, minY}, {maxX, maxY}};
    // The prepared lights serve while the input still has the lights it was declared with.
    const lighting::Selection sel = candidates_.Size() == lighting_->Lights.size()
                                        ? lighting::Select(lighting_->Lights, candidates_, layers, box)
                                        : lighting::Select(lighting_->Lights, layers, box);
    set = sel.Set;
    // Equal selections make equal sets: indices ordered by the light's identifier.
    for (int i = 1; i < set.Count; ++i) {
      // Insertion sort by identifier, high half first, then low half, then index to settle
      // duplicates. For lights 0, 1, 2 with high halves 7, 3, 5 the first round gives 1, 0, 2 and
      // the second 1, 2, 0.
      for (int j = i; j > 0; --j) {
        const auto& a = lighting_->Lights[size_t(set.Indices[size_t(j - 1)])].ID;
        const auto& b = lighting_->Lights[size_t(set.Indices[size_t(j)])].ID;
        const bool after = a.Hi != b.Hi ? a.Hi > b.Hi
                                        : (a.Lo != b.Lo ? a.Lo > b.Lo : set.Indices[size_t(j - 1)] > set.Indices[size_t(j)]);
        if (!after) break;
        std::swap(set.Indices[size_t(j - 1)], set.Indices[size_t(j)]);
      }
    }
    // Counts each loss per draw, whereas DroppedLights below counts a light once. If three sprites
    // each lose the same light, this grows by 3 and the other by 1.
    r_->stats_.DroppedLightAssignments += uint32_t(sel.Dropped);
    if (sel.Dropped > 0) {
      // Flags exist for the lights the input was declared with.
      const size_t flagged = std::min(lighting_->Lights.size(), droppedLights_.size());
      for (size_t i = 0; i < flagged; ++i) {
        if (droppedLights_[i]) continue;
        bool inSet = false;
        for (int k = 0; k < set.Count; ++k) inSet = inSet || set.Indices[size_t(k)] == int(i);
        // A light that reaches the box but is not in the set is one that the selection left out.
        if (!inSet && lighting::Affects(lighting_->Lights[i], layers, box)) {
          droppedLights_[i] = true;
          ++r_->stats_.DroppedLights;
        }
      }
    }
  }
  ++litCount_;
  // Find or number the set.
  if (sets_.size() * 2 >= setTable_.size()) {
    // Growing at half load keeps free slots, without which the probing loops would not end. An
    // empty table starts at 64 slots, and the 32nd set makes the next call double it to 128. Sizes
    // stay powers of two, as the mask needs.
    setTable_.assign(std::max<size_t>(64, setTable_.size() * 2), 0u);
    const size_t mask = setTable_.size() - 1;
    for (size_t n = 0; n < sets_.size(); ++n) {
      // Slots depend on the mask, so all sets are placed anew. They are known to differ, so a free
      // slot is enough and no comparison is needed.
      size_t at = size_t(viewSetHash(sets_[n])) & mask;
      while (setTable_[at] != 0) at = (at + 1) & mask;
      setTable_[at] = uint32_t(n + 1);
    }
  }
  const size_t mask = setTable_.size() - 1;
  size_t at = size_t(viewSetHash(set)) & mask;
  uint32_t number = 0;
  for (;;) {
    const uint32_t e = setTable_[at];
    // Reaching a free slot proves the set is new. It is appended first, so the third distinct set
    // is sets_[2] and gets number 3.
    if (e == 0) {
      sets_.push_back(set);
      number = uint32_t(sets_.size());
      setTable_[at] = number;
      ++r_->stats_.LightSets;
      r_->stats_.SelectedLights += uint32_t(set.Count);
      break;
    }
    // Different sets can meet in one slot, so the contents decide, not the hash.
    if (sets_[e - 1] == set) {
      number = e;
      break;
    }
    at = (at + 1) & mask;
  }
  r_->stats_.LightingSelectNS += viewNow() - start;
  return number;
}

// ---- submission -------------------------------------------------------------------------------

namespace {

// The world box of a sprite is small enough for the resolve bounds to be exact.
bool viewStableBounds(const sprite::Draw& d, float ppu, float zoom) {
  const sprite::Geometry g = d.Geometry(ppu);
  // With the origin inside the sprite, no corner is further from it than the diagonal, at most
  // 1.42 times the longer side. The factor 2 below covers any rotation; an origin outside would
  // break that estimate.
  if (g.Origin.X < 0 || g.Origin.X > 1 || g.Origin.Y < 0 || g.Origin.Y > 1) return false;
  float k = 2;
  if (d.HasLinear)
    k = std::max(std::fabs(d.Linear[0]) + std::fabs(d.Linear[2]), std::fabs(d.Linear[1]) + std::fabs(d.Linear[3]));
  // Size 64 at position 1000 with zoom 3 gives (2 × 64 + 1000) × 3 = 3384, well within the limit.
  // Zooms below 1 count as 1, so zooming out does not loosen the test.
  const float s = (k * std::max(std::fabs(g.Size.X), std::fabs(g.Size.Y)) +
                   std::max(std::fabs(d.Position.X), std::fabs(d.Position.Y))) *
                  std::max(zoom, 1.0f);
  return s <= 262144.0f;
}

}  // namespace

void ViewFrame::Sprite(const sprite::Draw& d) { submit(d); }

void ViewFrame::Sprites(std::span<const sprite::Draw> ds) {
  for (const sprite::Draw& d : ds) submit(d);
}

void ViewFrame::submit(const sprite::Draw& d) {
  if (r_->probing_) return r_->probeSprite(d);
  ++r_->stats_.Submitted;
  // A sprite without a texture is counted as submitted, but neither as culled nor as dropped.
  if (d.Region.Texture.Gen == 0) return;
  material::Material* mat = d.Material;
  // In a view that cannot be drawn the exemption is lifted, and the sprite takes the ordinary box
  // test.
  const bool own = viewOwnVertexStage(mat) && drawable_;
  culling::Box b{};
  bool haveBounds = false;
  if (!own) {
    b = culling::Bounds(d, view_.PixelsPerUnit);
    haveBounds = true;
    // Written as a negated conjunction so that a box with NaN edges fails and is culled. Edges
    // that merely touch do not overlap: with bounds ending at 100, a sprite starting at 100 is
    // culled.
    if (!(b.MaxX > bounds_.Min.X && b.MinX < bounds_.Max.X && b.MaxY > bounds_.Min.Y && b.MinY < bounds_.Max.Y)) {
      ++r_->stats_.Culled;
      return;
    }
  }
  const mathx::Rect clip = depth_ > 0 ? clips_[size_t(depth_ - 1)] : mathx::Rect{};
  // The flag is separate from the rectangle because an empty clip must hide everything, while no
  // clip hides nothing. The top entry alone is enough, since PushClip has already cut it to those
  // below.
  const bool scissor = depth_ > 0;
  if (d.Blend == sprite::BlendAdditive || (mat != nullptr && mat->Blend() == shader::Blend::Additive)) hasAdditive_ = true;
  const sprite::Draw* push = &d;
  sprite::Draw lit;
  sprite::Surface surface;
  if (viewLitMaterial(mat)) {
    lit = d;
    lit.Lighting = true;
    // The material's own maps win over the draw's; the draw's record is left as it is.
    const material::RegionState n = mat->Normal();
    const material::EmissionState e = mat->Emission();
    if (n.Ok || e.Ok) {
      // Starting from the draw's own surface keeps its normal map when the material supplies only
      // emission, and the other way round. The pointer set below leads to a local, so it is valid
      // only during this call.
      if (d.Surface != nullptr) surface = *d.Surface;
      if (n.Ok) surface.Normal = n.Region;
      if (e.Ok) surface.Emission = e.Emission;
      lit.Surface = &surface;
    }
    // Sprites with their own vertex stage skipped the box above, but light selection still needs
    // one; it is the box before the shader moves anything.
    if (!haveBounds) {
      b = culling::Bounds(d, view_.PixelsPerUnit);
      haveBounds = true;
    }
    lit.LightSet = lightSet(d.VisibilityLayers, b.MinX, b.MinY, b.MaxX, b.MaxY);
    push = &lit;
  }
  // Sprites and meshes draw their numbers from the same submission counter, which keeps their
  // relative order known. A refused sprite does not use up a number.
  if (!r_->batcher_->PushOrdered(*push, r_->defSampler_, clip, scissor, submission_)) {
    ++r_->stats_.Dropped;
    r_->warnBudget("sprite budget exceeded, extra sprites are dropped");
    return;
  }
  if (trackResolveBounds_) {
    // One sprite whose extent cannot be relied on makes the union useless, so tracking stops for
    // the draws that follow.
    if (own || !viewStableBounds(d, view_.PixelsPerUnit, view_.Camera.Zoom)) {
      trackResolveBounds_ = false;
    } else {
      if (brightThreshold_ > 0) {
        sceneGroups_.add(b.MinX, b.MinY, b.MaxX, b.MaxY);
        // Tests the pushed copy, so emission taken from the material counts towards brightness.
        if (!belowBloomThreshold(*push)) {
          const mathx::AABB2 box{{b.MinX, b.MinY}, {b.MaxX, b.MaxY}};
          brightBounds_ = hasBrightBounds_ ? brightBounds_.Union(box) : box;
          hasBrightBounds_ = true;
        }
      }
      const mathx::AABB2 box{{b.MinX, b.MinY}, {b.MaxX, b.MaxY}};
      resolveBounds_ = hasResolveBounds_ ? resolveBounds_.Union(box) : box;
      hasResolveBounds_ = true;
    }
  }
  ++r_->stats_.Visible;
  ++submission_;
}

void ViewFrame::Text(const text::BitmapFont* f, std::string_view s, int16_t layer, int16_t order, float x, float y,
                     float scale, mathx::Color c) {
  if (f == nullptr || s.empty()) return;
  r_->textBuf_.clear();
  f->Layout(s, {x, y}, scale, c, layer, order, r_->textBuf_);
  // Each glyph is submitted as a sprite of its own, so a long string is culled glyph by glyph and
  // takes one submission number per visible glyph.
  for (const sprite::Draw& d : r_->textBuf_) submit(d);
}

void ViewFrame::TextFont(const text::Font* f, std::string_view s, int16_t layer, int16_t order, float x, float y,
                         float scale, mathx::Color c) {
  if (f == nullptr || s.empty()) return;
  r_->textBuf_.clear();
  f->Layout(s, {x, y}, scale, c, layer, order, r_->textBuf_);
  for (const sprite::Draw& d : r_->textBuf_) submit(d);
}

void ViewFrame::Mesh(const mesh::Draw& d) { submitMesh(d); }

void ViewFrame::Meshes(std::span<const mesh::Draw> ds) {
  for (const mesh::Draw& d : ds) submitMesh(d);
}

void ViewFrame::submitMesh(const mesh::Draw& d) {
  if (r_->probing_) return r_->probeMesh(d);
  // Mesh extents are not added to the resolve bounds, so any mesh ends the tracking, even one that
  // is then culled.
  trackResolveBounds_ = false;
  if (d.Mesh == nullptr) return;
  material::Material* mat = d.Material;
  mathx::AABB3 box = d.Mesh->Bounds.Transformed(d.World);
  // A mesh with its own vertex stage skips only the frustum test; a view that cannot be drawn
  // rejects it too.
  if (!drawable_ || (!viewOwnVertexStage(mat) && !frustum_.ContainsAABB(box))) {
    ++r_->stats_.MeshCulled;
    return;
  }
  const mesh::Draw* push = &d;
  mesh::Draw lit;
  if (d.Is2D && viewLitMaterial(mat)) {
    lit = d;
    // Lights are chosen by the x and y extent of the world box alone; depth plays no part for a 2D
    // mesh.
    lit.LightSet = lightSet(d.VisibilityLayers, box.Min.X, box.Min.Y, box.Max.X, box.Max.Y);
    const material::RegionState n = mat->Normal();
    if (n.Ok) lit.Normal = n.Region;
    const material::EmissionState e = mat->Emission();
    if (e.Ok) lit.Emission = e.Emission;
    push = &lit;
  }
  if (d.Blend == sprite::BlendAdditive || (mat != nullptr && mat->Blend() == shader::Blend::Additive)) hasAdditive_ = true;
  if (r_->meshes_->PushOrdered(*push, cam_, r_->White(), r_->defSampler_, submission_, view_.ZMin, view_.ZMax)) {
    ++submission_;
  } else {
    ++r_->stats_.Dropped;
    r_->warnBudget("render budget exceeded, extra draws are dropped");
  }
}

void ViewFrame::Sprite3D(const sprite::Draw3D& d) { submit3D(d); }

void ViewFrame::Sprites3D(std::span<const sprite::Draw3D> ds) {
  for (const sprite::Draw3D& d : ds) submit3D(d);
}

void ViewFrame::submit3D(const sprite::Draw3D& d) {
  if (r_->probing_) return r_->probeSprite3D(d);
  trackResolveBounds_ = false;
  if (d.Region.Texture.Gen == 0) return;
  // Built before culling because the instance supplies the box for the frustum test. 3D sprites
  // take no submission number.
  const sprite::Instance3D inst = d.Instance();
  if (!drawable_ || !frustum_.ContainsAABB(inst.Bounds())) {
    ++r_->stats_.Sprite3DCulled;
    return;
  }
  if (r_->sprites3d_->Push(inst, d, r_->defSampler_, cam_)) {
    ++r_->stats_.Sprites3D;
  } else {
    ++r_->stats_.Dropped;
    r_->warnBudget("render budget exceeded, extra draws are dropped");
  }
}

// ---- clips --------------------------------------------------------------------------------

void ViewFrame::PushClip(float x, float y, float w, float h) {
  if (r_->probing_) r_->probeClip(x, y, w, h, true);
  if (depth_ >= 16) return;
  // Clips arrive in logical pixels and are stored in device pixels: at scale 2 an x of 10 becomes
  // 20.
  const float s = view_.PixelScale;
  x *= s;
  y *= s;
  w *= s;
  h *= s;
  // Each entry is cut to the one below it. Inside {0, 0, 100, 100}, the clip {80, 80, 50, 50}
  // becomes {80, 80, 20, 20}; one starting at x 150 gets width 0 instead of a negative one.
  if (depth_ > 0) {
    const mathx::Rect t = clips_[size_t(depth_ - 1)];
    const float nx = std::max(x, t.X), ny = std::max(y, t.Y);
    const float nw = std::max(0.0f, std::min(x + w, t.X + t.W) - nx);
    const float nh = std::max(0.0f, std::min(y + h, t.Y + t.H) - ny);
    x = nx;
    y = ny;
    w = nw;
    h = nh;
  }
  clips_[size_t(depth_)] = {x, y, w, h};
  clipOn_[size_t(depth_)] = true;
  ++depth_;
}

void ViewFrame::PopClip() {
  if (r_->probing_) r_->probeClip(0, 0, 0, 0, false);
  // A pop on an empty stack is ignored, so the depth cannot go below 0.
  if (depth_ == 0) return;
  --depth_;
  clipOn_[size_t(depth_)] = false;
}

// ---- post-processing plan --------------------------------------------------------------------

void ViewFrame::PostProcess(const postfx::Plan* plan) {
  // Cleared first, so each early return below leaves the view without a plan instead of with the
  // previous one.
  postProcess_ = nullptr;
  brightThreshold_ = 0;
  if (plan == nullptr || plan->Passes.empty()) return;
  // A plan's passes keep state of their own from frame to frame.
  if (r_->probing_) r_->ProbeUnknown();
  // A linear output takes a plan only if all its passes work on scene-linear colour; a single
  // other pass rejects the whole plan.
  if (view_.OutputPolicy == view::OutputLinear) {
    for (const postfx::Pass& p : plan->Passes)
      if (p.Descriptor == nullptr || p.Phase() != postfx::PhaseSceneLinear) return;
  }
  postProcess_ = plan;
  const postfx::Pass& first = plan->Passes.front();
  // Only the first pass is asked, and only before any accepted draw, because bright bounds started
  // later would miss the earlier sprites.
  if (submission_ == 0 && first.Descriptor != nullptr && first.Descriptor->LumaThreshold != nullptr)
    brightThreshold_ = first.Descriptor->LumaThreshold(first.Params);
}

// ---- drawing the view ------------------------------------------------------------------------

void ViewFrame::End() {
  // A second call must not draw again or end a pass that is already closed.
  if (ended_) return;
  ended_ = true;
  if (r_->probing_) {
    r_->probeEnd();
    r_->viewOpen_ = false;
    return;
  }
  r_->batcher_->Sort();
  r_->sprites3d_->Sort();
  r_->meshes_->Sort();
  r_->stats_.ZClamped += r_->batcher_->Clamped();
  // Both checks come before beginView, so a view that fails them opens no pass and leaves the
  // target untouched, without even its clear.
  if (!drawable_ || !r_->prepareLighting(*this)) {
    r_->viewOpen_ = false;
    return;
  }
  // The clock is read only if some draw asked for a light set.
  const bool timing = litCount_ > 0;
  const uint64_t start = timing ? viewNow() : 0;
  beginView();
  // beginView leaves the pass null when there is no frame to draw into.
  if (pass_ == nullptr) {
    r_->viewOpen_ = false;
    return;
  }
  PassContext& ctx = r_->passCtx_;
  // The context points at this view and its pass, so it must not be used after the pass ends
  // below.
  ctx = {r_, &view_, pass_, this};
  for (size_t i = 0; i < r_->order_.size(); ++i) {
    core::trace::Scope zone = core::trace::Begin(r_->tracer_, r_->passZone_[i]);
    r_->order_[i].Pass->Execute(ctx);
    zone.End();
  }
  // Only the first view is profiled, matching the condition in beginView. It must come before the
  // pass ends, since the profiler is handed the open pass.
  if (r_->stats_.Views == 1 && !r_->inspection_->active && r_->prof_.Enabled() && r_->prof_.Active())
    r_->prof_.End(*pass_);
  pass_->End();
  pass_ = nullptr;
  if (timing) r_->stats_.LightingSceneNS += viewNow() - start;
  r_->viewOpen_ = false;
  // Runs only after the scene pass has ended, and so stays outside the scene time measured above.
  r_->resolveLighting(*this);
}

void ViewFrame::beginView() {
  if (r_->frame_ == nullptr) return;
  bool clearDepth = false;
  if (view_.UsesDepth()) {
    const gpu::Texture depth = view_.DepthTarget;  // zero: the window's depth buffer
    // The first view to use a depth buffer clears it. A second 3D view on the same buffer without
    // DoClear keeps it, so both are tested against the same depths.
    if (std::find(r_->depthSeen_.begin(), r_->depthSeen_.end(), depth) == r_->depthSeen_.end()) {
      r_->depthSeen_.push_back(depth);
      clearDepth = true;
    }
    if (view_.DoClear) clearDepth = true;
  }
  gpu::PassDesc& pd = r_->viewPassDesc_;
  // The clear covers the full viewport while drawing is limited to the letterbox, so the bars are
  // cleared too. A 1000x1000 viewport with a 960x540 letterbox is cleared in full.
  pd.ClearRect = view_.ClearWholeTarget ? mathx::Rect{0, 0, float(view_.TargetW), float(view_.TargetH)} : view_.Viewport;
  pd.Target = view_.Target;
  pd.DepthTarget = view_.DepthTarget;
  pd.TargetSubresource = view_.TargetSubresource;
  pd.DepthSubresource = view_.DepthSubresource;
  pd.ClearColor = view_.Clear;
  pd.ClearDepth = 1;
  pd.Color = view_.DoClear ? gpu::LoadClear : gpu::LoadKeep;
  pd.Depth = clearDepth ? gpu::LoadClear : gpu::LoadKeep;
  // Mirroring y in the projection reverses the triangles' winding, so front and back faces must be
  // swapped to match.
  pd.FlipWinding = view_.Flipped(r_->caps_);
  pd.Label.assign(view_.Label);
  gpu::Pass& p = r_->frame_->BeginPass(pd);
  pass_ = &p;
  p.SetViewport(view_.LetterboxViewport());
  r_->putView(view_);
  p.SetUniformBuffer(0, r_->ubFrame_);
  p.SetUniformBuffer(1, r_->ubView_);
  if (r_->stats_.Views == 1 && !r_->inspection_->active) r_->prof_.Begin(p);
}

}  // namespace vorn::render
