// The material preview: one material drawn offscreen on a 2 × 2 sprite (a quad for 2D-mesh
// materials, the sixteen tiles of the post-processing sample scene for post-processing
// materials) under a warm key light and a cool fill light, shown over a checkerboard with
// a status line that says which generation of the material is visible. A new definition is compiled beside the
// one on screen by the material cache; the preview switches only once it compiled.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/editor/postfx.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace mat = vorn::render::material;
namespace offscreen = vorn::editor::core::offscreen;

namespace {

// Side of the offscreen picture in pixels, and also the height it takes in the panel.
constexpr int kMaterialPreviewSize = 192;

std::string materialNoGPU() {
  return i18n::Tr("editor.material.preview_no_gpu", "Preview unavailable: this session has no graphics device.");
}

}  // namespace

// The first material received becomes the one on screen and stays the same object until close().
// Later definitions are queued against it, so the cache can swap its content while the pointer
// held here remains valid.
void materialPreview::update(EditorCtx& ed, const mat::MaterialRef& m, uint64_t stamp, uint64_t revision) {
  // The stamps only count while a material is held. Without one, each call goes on and looks for a
  // graphics device again.
  if (mat_ && stamp == stamp_ && revision == revision_) return;
  stamp_ = stamp;
  revision_ = revision;
  if (!offscreen::Drawing(ed.Renderer)) {
    reason_ = materialNoGPU();
    return;
  }
  reason_.clear();
  // A null material clears the reason but leaves the one on screen in place.
  if (!m) return;
  if (mat_) {
    // The material on screen keeps its definition until the candidate compiled.
    ed.Renderer->Materials().QueueMaterial(mat_, m, nullptr);
    return;
  }
  mat_ = m;
  // Paired with Release in close().
  ed.Renderer->Materials().Track(mat_.get());
}

// Rebuilds the lighting member on each call and returns a pointer to it, so the result is good
// only until the next call and no longer than this object.
render::lighting::Input* materialPreview::lightingInput() {
  (void)out_.View();
  // Has to come first, because the same member is reused and both lights are appended to it below.
  lighting_.Reset();
  lighting_.Environment = render::lighting::Environment{};
  lighting_.Environment.AmbientIntensity = 0.18f;
  lighting_.Environment.ColorMode = render::lighting::ColorLDR;
  // Shadows are off here and again on each light, as the preview has nothing to cast them.
  lighting_.Environment.MaxShadowedLights = 0;
  lighting_.HasEnvironment = true;
  render::lighting::Light key;
  key.ID = {0, 1};
  key.Type = render::lighting::TypePoint;
  // The key light stands outside the sprite, which spans -1 to 1. Its farthest corner (1, 1) is
  // about 3.6 units away in the plane, within the range of 6.
  key.Position = {-2, -1};
  key.Direction = {1, 0};
  key.Color = {1, 0.8f, 0.65f, 1};
  key.Intensity = 1.5f;
  key.Range = 6;
  key.Height = 2;
  key.Falloff = 1;
  render::lighting::Light fill;
  fill.ID = {0, 2};
  fill.Type = render::lighting::TypeDirectional;
  fill.Position = {0, 0};
  fill.Direction = {-1, 0};
  fill.Color = {0.5f, 0.65f, 1, 1};
  fill.Intensity = 0.35f;
  fill.Elevation = 0.7f;
  // Goes through pointers so the shared settings reach both lights before each is copied into the
  // list.
  for (render::lighting::Light* l : {&key, &fill}) {
    l->Layers = ~uint64_t(0);
    l->ShadowCasterMask = 0;
    l->Shadows = false;
    l->ShadowSoftness = 0;
    l->Priority = 0;
    lighting_.Lights.push_back(*l);
  }
  return &lighting_;
}

// Creates what the render needs and keeps it for later calls. The target is made once, so a
// different size passed later has no effect while it exists.
errs::Status materialPreview::prepare(EditorCtx& ed, int size) {
  if (ed.Renderer == nullptr) return std::unexpected(errs::Plain(materialNoGPU()));
  if (out_.Get() == nullptr) {
    if (auto st = out_.Ensure(ed.Renderer->Device(), gpu::TextureFormat(1), "material.preview", size, size, true);
        !st) {
      // Once a reason is stored, draw() shows only that text until update() gets past its early
      // return and clears it.
      reason_ = st.error().Text();
      return st;
    }
  }
  const mat::ShaderRef& sh = mat_ ? mat_->Shader() : mat::ShaderRef();
  // The quad is uploaded the first time a 2D-mesh material is shown, and a zero count means that
  // has not happened yet.
  if (sh && sh->Domain == render::shader::Domain::Mesh2D && quad_.Count == 0) {
    render::mesh::Data d;
    const std::array<vorn::core::mathx::Vec2, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    const std::array<vorn::core::mathx::Vec2, 4> uvs{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    for (size_t i = 0; i < 4; ++i) d.Vertices.push_back({{corners[i].X, corners[i].Y, 0}, {0, 0, 1}, uvs[i], ~0u});
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    d.Indices = {0, 1, 2, 0, 2, 3};
    d.ComputeBounds();
    auto up = render::mesh::Upload(ed.Renderer->Device(), d, "material.preview.quad");
    if (!up) {
      reason_ = up.error().Text();
      return std::unexpected(up.error());
    }
    quad_ = *up;
  }
  return {};
}

// Runs from the render callback that draw() registers, so it checks its preconditions again.
// draw() prints the error text before registering the callback, so a failure here shows at the
// next draw.
void materialPreview::renderSurface(EditorCtx& ed, int size) {
  if (!mat_ || ed.Renderer == nullptr || out_.Get() == nullptr) return;
  render::Renderer& r = *ed.Renderer;
  render::rt::Target* t = out_.Get();
  renderError_.clear();
  const mat::ShaderRef& sh = mat_->Shader();
  if (sh && sh->Domain == render::shader::Domain::Postfx) {
    // The one-pass plan is built once and kept. Only its material pointer is refreshed for each
    // render, since close() can drop the material it pointed to.
    if (customPlan_.Passes.empty()) {
      if (!postReg_) postReg_ = pfx::NewRegistry();
      render::postfx::Pass pass;
      pass.Descriptor = postReg_->Lookup("postfx.custom");
      pass.InstanceID = "preview";
      customPlan_.Passes.push_back(pass);
    }
    customPlan_.Passes[0].Material = mat_.get();
    if (auto st = drawPostScene(r, out_.View(), *t, size, &customPlan_, "material.postfx-preview"); !st)
      renderError_ = st.error().Text();
    return;
  }
  render::view::View v;
  v.ID = v.OutputID = out_.View();
  v.Target = t->Texture;
  v.DepthTarget = t->Depth;
  // The target's own bucket size is passed here, while the viewport below keeps the picture to the
  // requested square.
  v.TargetW = t->BucketW;
  v.TargetH = t->BucketH;
  v.Viewport = {0, 0, float(size), float(size)};
  // 192 / 3 gives 64 pixels to a unit, so the 2-unit sprite covers 128 pixels and leaves a margin
  // of 32 on each side.
  v.Camera = {{0, 0}, 0, float(size) / 3};
  v.PixelScale = 1;
  v.DoClear = true;
  // Additive colour needs something to add to, so it gets an opaque grey. Other blends start from
  // transparent, which lets the checkerboard show through.
  v.Clear = mat_->Blend() == render::shader::Blend::Additive ? vorn::core::mathx::Color{0.12f, 0.12f, 0.12f, 1}
                                                              : vorn::core::mathx::Color{0, 0, 0, 0};
  // The view keeps a view of its label until it ends: the catalogue's text outlives it.
  v.Label = i18n::Lookup("editor.material.preview_name", "Material preview");
  render::ViewFrame& vf = r.View(v);
  // The lighting is handed over before the draw that uses it, and only for shaders that declare
  // the feature.
  if (sh && (sh->Features & render::shader::FeatureLighting) != 0)
    if (auto e = vf.Lighting(lightingInput())) renderError_ = e.Text();
  if (sh && sh->Domain == render::shader::Domain::Sprite) {
    render::sprite::Draw d;
    d.VisibilityLayers = ~uint64_t(0);
    d.Origin = {0.5f, 0.5f};
    d.Position = {0, 0};
    d.Region = r.White();
    d.Size = {2, 2};
    d.Tint = {1, 1, 1, 1};
    d.Material = mat_.get();
    d.Lighting = (sh->Features & render::shader::FeatureLighting) != 0;
    vf.Sprite(d);
  } else if (sh && sh->Domain == render::shader::Domain::Mesh2D && quad_.Count != 0) {
    // Without an uploaded quad this branch is skipped and the view is only cleared.
    render::mesh::Draw d;
    d.VisibilityLayers = ~uint64_t(0);
    d.Mesh = &quad_;
    d.Texture = r.White();
    if (const auto n = mat_->Normal(); n.Ok) d.Normal = n.Region;
    d.Color = {1, 1, 1, 1};
    d.Blend = render::sprite::BlendPremultiplied;
    d.DoubleSided = true;
    d.Is2D = true;
    d.Material = mat_.get();
    vf.Mesh(d);
  }
  vf.End();
  // An error already recorded for this render is kept in preference to this one.
  if (auto e = r.LightingError(); e && renderError_.empty()) renderError_ = e.Text();
}

void materialPreview::draw(EditorCtx& ed) {
  if (ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  if (!reason_.empty()) {
    wd::LabelWrapped(c, reason_, true);
    return;
  }
  if (!mat_ || ed.Renderer == nullptr) return;
  (void)out_.View();
  if (!renderError_.empty()) wd::LabelWrapped(c, renderError_, true);
  mat::Cache& cache = ed.Renderer->Materials();
  const i18n::Arg gen = i18n::Int("generation", int64_t(mat_->Generation()));
  bool dim = false;
  // Pending is tested before failure, so while a new candidate compiles the status does not show
  // an earlier rejection.
  if (cache.Pending(mat_.get())) {
    status_ = i18n::Tr("editor.material.preview_pending",
                       "Preview: separate session, compiling candidate; generation {generation} remains visible.",
                       {gen});
  } else if (mat_->Failed()) {
    status_ = i18n::Tr("editor.material.preview_rejected",
                       "Preview: candidate rejected; previous generation {generation} is retained. See Problems.",
                       {gen});
    dim = true;
  } else {
    status_ = i18n::Tr("editor.material.preview_committed", "Preview: separate material session, generation {generation}.",
                       {gen});
  }
  wd::LabelWrapped(c, status_, dim);
  // Has to succeed before the picture is placed below, which dereferences the target without a
  // check.
  if (auto st = prepare(ed, kMaterialPreviewSize); !st) {
    wd::LabelWrapped(c, st.error().Text(), true);
    return;
  }
  // The captured pointer is only compared, never dereferenced: if the material was closed or
  // replaced before the callback runs, nothing is rendered.
  ed.OnRender(out_.Guard([this, &ed, m = mat_.get()] {
    if (mat_.get() == m) renderSurface(ed, kMaterialPreviewSize);
  }));
  auto& cur = c.Cursor();
  const float x = cur.X, y = cur.Y;
  const float w = std::min(cur.W, float(kMaterialPreviewSize));
  const float h = float(kMaterialPreviewSize);
  // Space is reserved at full height first, so later labels land below the picture.
  cur.Y += h + cur.Space;
  constexpr float cell = 12;
  // Cells at the right and bottom edges are cut to fit. At a width of 100 the ninth column starts
  // at 96 and is 4 wide.
  for (int row = 0; float(row) * cell < h; ++row)
    for (int col = 0; float(col) * cell < w; ++col) {
      const float g = (row + col) % 2 == 1 ? 0.3f : 0.12f;
      const float cx = x + float(col) * cell, cy = y + float(row) * cell;
      c.List().Rect({cx, cy, std::min(cell, x + w - cx), std::min(cell, y + h - cy)}, {g, g, g, 1});
    }
  // Drawn after the checkerboard, so the pattern stays visible wherever the picture is
  // transparent.
  c.List().Texture(out_.Get()->Region(), {x, y, w, h}, {1, 1, 1, 1});
  if (!cache.Ready(mat_.get()))
    wd::LabelWrapped(c, i18n::Tr("editor.material.preview_failed", "GPU compilation failed; see Problems for the compiler log."),
                     true);
}

// For a source that gives no valid material: the one already held is drawn under a notice, or a
// single line says there is none.
void materialPreview::drawLast(EditorCtx& ed) {
  if (ed.UI == nullptr) return;
  if (mat_) {
    wd::LabelWrapped(*ed.UI,
                     i18n::Tr("editor.material.preview_last_good",
                              "Preview keeps its previous definition while the current source is invalid."),
                     false);
    draw(ed);
    return;
  }
  wd::LabelWrapped(*ed.UI, i18n::Tr("editor.material.preview_none", "No successfully compiled preview is available."),
                   false);
}

void materialPreview::close(EditorCtx& ed) {
  render::Renderer* r = ed.Renderer;
  // Release and Retire both need the material, so they come before the reset. Without a renderer
  // only the reference is dropped.
  if (r != nullptr && mat_) {
    r->Materials().Release(mat_.get());
    r->Materials().Retire(mat_->Shader());
  }
  mat_.reset();
  if (r != nullptr) quad_.Destroy(r->Device());
  out_.Close(r, out_.HasView());
}

}  // namespace vorn::modules::render2d::editor
