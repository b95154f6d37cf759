// The lit live preview of an image: its albedo, normal and emission drawn with the
// engine's built-in Lit material under one movable point light, rendered offscreen into a
// target of its own and shown inside a rectangle of the panel.
#include <algorithm>
#include <cmath>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace mat = vorn::render::material;

namespace {

// ensure passes this id twice, to fetch the prepared shader bytes and again as the identity of the
// runtime shader made from them, so both uses must stay the same id.
constexpr AssetID kLitShader{asset::BuiltinHigh, 3206};

std::string noGPU() {
  return text::Tr("editor.image.no_gpu",
                  "Lit preview is unavailable: this session has no graphics device. Source pixels and metadata "
                  "remain available.");
}

}  // namespace

// A texture with generation 0 was not made, and candidateRegion records the device together with
// the texture, so the handle goes back to the device that created it.
imagePreview::~imagePreview() {
  // Without the editor at hand only what the preview's own device made goes here; the
  // owners close previews through close before they go.
  if (texture.Gen != 0 && texDev != nullptr) texDev->DestroyTexture(texture);
}

// Sets the default controls once. draw, fields, ensure and lighting all call it first, so
// whichever runs earliest does the work and later calls keep what the user has changed.
void imagePreview::init() {
  if (ready) return;
  controls = imagePreviewControls{};
  ready = true;
  (void)out.View();
}

// Builds the light input anew from the controls on each call. The returned pointer is to a member,
// so the next call overwrites what it points to.
render::lighting::Input* imagePreview::lighting() {
  init();
  input.Reset();
  input.Environment = render::lighting::Environment{};
  input.Environment.ColorMode = controls.Bloom ? render::lighting::ColorAuto : render::lighting::ColorLDR;
  input.Environment.AmbientIntensity = controls.Ambient;
  input.Environment.MaxShadowedLights = 0;
  input.HasEnvironment = true;
  input.Disabled = !controls.Lit;
  render::lighting::Light l;
  l.ID = {0, 1};
  l.Type = render::lighting::TypePoint;
  // The position is in the surface's own units with the origin at the picture's centre, because
  // render puts both the sprite and the camera at {0, 0}.
  l.Position = controls.Position;
  l.Direction = {1, 0};
  l.Color = controls.Color;
  l.Intensity = controls.Intensity;
  l.Range = 10;
  l.Height = controls.Height;
  l.Falloff = 1;
  l.Layers = ~uint64_t(0);
  input.Lights.push_back(l);
  return &input;
}

// Gets everything ready that render needs, with the size in pixels. draw calls it before it queues
// the render hook, so a failure here is shown as a reason in place of the picture.
errs::Status imagePreview::ensure(EditorCtx& ed, int64_t pw, int64_t ph) {
  init();
  // The renderer is dereferenced on the next line, so this check has to come first.
  if (!vorn::editor::core::offscreen::Drawing(ed.Renderer)) return std::unexpected(errs::Plain(noGPU()));
  render::Renderer& r = *ed.Renderer;
  // The material is built once and kept until close. Each failing step returns before mat is set,
  // so the next draw tries again.
  if (!mat) {
    auto bytes = asset::BuiltinShader(kLitShader);
    if (!bytes) return std::unexpected(errs::Plain("prepared Lit shader is unavailable"));
    auto art = asset::DecodeShader(*bytes);
    if (!art) return std::unexpected(art.error());
    mat::ShaderRef sh = art->Runtime(kLitShader, "image.preview.lit");
    auto m = mat::Material::New("image.preview", sh, 0, render::shader::Blend::Premultiplied);
    if (!m) return std::unexpected(errs::Plain("prepared Lit schema is invalid"));
    mat = m;
    r.Materials().Track(mat.get());
  }
  if (auto st = out.Ensure(r.Device(), gpu::FormatSRGBA8, "image.preview", pw, ph, true); !st) return st;
  render::rt::Target* t = out.Get();
  // The check runs on devices that implement the validator interface; on others the cast gives
  // null and the step is skipped.
  if (auto* v = dynamic_cast<gpu::RenderTargetValidator*>(&r.Device())) {
    gpu::PassDesc pd{};
    pd.Target = t->Texture;
    pd.DepthTarget = t->Depth;
    if (auto st = v->ValidateRenderTarget(pd); !st) return st;
  }
  // An empty pass list means the bloom chain has not been built. It is built on the first draw
  // with bloom on and kept when bloom is switched off again.
  if (controls.Bloom && bloom.Passes.empty()) {
    static const std::unique_ptr<render::postfx::Registry> reg = render::postfx::NewRegistry();
    auto in = reg->NewInstance("postfx.bloom", "art-preview-bloom");
    if (!in) return std::unexpected(in.error());
    std::vector<render::postfx::Instance> list{*in};
    if (auto err = reg->BuildWithMaterials(bloom, true, list, {false, false, false}, nullptr))
      return std::unexpected(err);
  }
  return {};
}

// Uploads the candidate when needed and returns the part of it that src names. On an error the
// last good region comes back with the error, so the caller can go on showing the previous normal.
std::pair<render::texture::Region, errs::Error> imagePreview::candidateRegion(EditorCtx& ed, const pixelsRef& c,
                                                                              pixelRect src) {
  if (!c) return {{}, {}};
  if (c != candidate || texture.Gen == 0) {
    // Normals are numbers rather than colours, so the data must be in the linear format; an sRGB
    // format would bend the values when they are sampled.
    if (c->data.Format != gpu::FormatRGBA8 || c->semantic != asset::SemanticNormal)
      return {normalRegion, errs::Plain("normal candidate must be a prepared linear normal texture")};
    gpu::Device& d = ed.Renderer->Device();
    auto t = d.CreateTexture({.Width = c->data.Width,
                              .Height = c->data.Height,
                              .Format = c->data.Format,
                              .Mips = false,
                              .Data = gpu::Bytes(c->data.Pixels.begin(), c->data.Pixels.end()),
                              .Label = "image.preview.normal"});
    if (!t) return {normalRegion, t.error()};
    // The old texture goes only after the new one exists, so a failed creation leaves the previous
    // texture and its region usable.
    if (texture.Gen != 0 && texDev != nullptr) texDev->DestroyTexture(texture);
    texture = *t;
    texDev = &d;
    // Recorded last, so a candidate whose upload failed still differs from the stored one and is
    // tried again on the next render.
    candidate = c;
  }
  render::texture::Region reg =
      render::texture::Whole(texture, std::min<int64_t>(c->data.Width, 65535), std::min<int64_t>(c->data.Height, 65535));
  const auto [x, y, w, h] = src;
  // The frame is cut out only if it lies wholly inside the candidate. With a 64 × 64 candidate,
  // {32, 0, 32, 32} fits since 32 + 32 = 64, while {48, 0, 32, 32} reaches 80 and the whole image
  // is used.
  if (w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= c->data.Width && y + h <= c->data.Height)
    reg = reg.Sub(x, y, w, h);
  normalRegion = reg;
  return {reg, {}};
}

// Puts the material back to neutral values first, so a map from the previous render does not
// linger after its channel is switched off or loses its texture.
void imagePreview::setSurface(const imageSurface& s) {
  if (!mat) return;
  mat->Set("NormalStrength", {1, 0, 0, 0});
  mat->Set("EmissionColor", {1, 1, 1, 1});
  mat->Set("EmissionIntensity", {0, 0, 0, 0});
  mat->Reset("NormalMap");
  mat->Reset("EmissionMap");
  if (controls.Normal && s.Normal.Texture.Gen != 0) {
    mat::Tex t;
    t.Texture = s.Normal.Texture;
    t.Region = s.Normal;
    t.RegionOnly = true;
    t.NormalMap = true;
    mat->SetTexture("NormalMap", t);
  }
  if (controls.Emission && s.Emission.Mode != render::texture::EmissionNone && s.Emission.Region.Texture.Gen != 0) {
    mat::Tex t;
    t.Texture = s.Emission.Region.Texture;
    t.Region = s.Emission.Region;
    t.RegionOnly = true;
    t.EmissionMode = s.Emission.Mode;
    mat->SetTexture("EmissionMap", t);
    mat->Set("EmissionIntensity", {controls.EmissionStrength, 0, 0, 0});
  }
}

// Body of the hook that draw queues. The sizes, surface and candidate are those of the draw, but
// the controls are read when the hook runs. The surface is taken by value because its channels are
// replaced below.
void imagePreview::render(EditorCtx& ed, const pixelsRef& cand, imageSurface s, pixelRect src, int64_t tw, int64_t th,
                          float fit) {
  if (!mat || ed.Renderer == nullptr) return;
  render::Renderer& r = *ed.Renderer;
  render::rt::Target* t = out.Get();
  err.clear();
  if (cand) {
    auto [reg, e] = candidateRegion(ed, cand, src);
    s.Normal = reg;
    if (e) err = e.Text();
  }
  setSurface(s);
  // setSurface has already applied these switches to the material; clearing the regions makes the
  // sprite's own surface follow them too.
  if (!controls.Normal) s.Normal = {};
  if (!controls.Emission) s.Emission = {};
  render::view::View v;
  v.ID = v.OutputID = out.View();
  v.Target = t->Texture;
  v.DepthTarget = t->Depth;
  // The target is described by its bucket size, while the viewport covers just the tw × th pixels
  // asked for, which may be a smaller part of it.
  v.TargetW = t->BucketW;
  v.TargetH = t->BucketH;
  v.Viewport = {0, 0, float(tw), float(th)};
  v.Camera = {{0, 0}, 0, fit};
  v.PixelScale = 1;
  v.DoClear = true;
  // Without bloom the clear is transparent, so the checker that draw puts behind the picture shows
  // through; with bloom it is opaque black.
  v.Clear = controls.Bloom ? vorn::core::mathx::Color{0, 0, 0, 1} : vorn::core::mathx::Color{0, 0, 0, 0};
  v.Label = "Image Lit preview";
  render::ViewFrame& vf = r.View(v);
  if (controls.Bloom) vf.PostProcess(&bloom);
  if (auto e = vf.Lighting(lighting())) err = e.Text();
  // The renderer reads the surface when it draws the frame: it lives in the preview.
  drawSurface = {s.Normal, s.Emission};
  render::sprite::Draw d;
  d.VisibilityLayers = ~uint64_t(0);
  d.Origin = {0.5f, 0.5f};
  d.Position = {0, 0};
  d.Region = s.Albedo;
  d.Size = s.Size;
  d.Tint = {1, 1, 1, 1};
  d.FlipX = controls.FlipX;
  d.FlipY = controls.FlipY;
  d.Material = mat.get();
  d.Lighting = true;
  if (s.Normal.Texture.Gen != 0 || s.Emission.Valid()) d.Surface = &drawSurface;
  vf.Sprite(d);
  vf.End();
  if (controls.Bloom)
    if (auto e = r.PostProcessError()) err = e.Text();
  if (!r.Materials().Ready(mat.get()))
    err = text::Tr("editor.image.lit_failed",
                   "The Lit preview program could not compile on this graphics device. See Problems.");
  if (auto e = r.LightingError()) err = e.Text();
}

// Handles the light drag, places the target's picture in the panel and queues the render that
// fills the target. A surface with a reason shows that text and returns before any graphics work.
void imagePreview::draw(EditorCtx& ed, const pixelsRef& cand, float x, float y, float w, float h,
                        const imageSurface& s, pixelRect src) {
  init();
  if (w < 8 || h < 8 || ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  if (!s.Reason.empty()) {
    imagePreviewReason(c, s.Reason, x, y, w, h);
    return;
  }
  const float scale = c.Scale() > 0 ? c.Scale() : 1;
  // The target follows the panel in device pixels: a width of 96 at scale 2 gives 192, and 900 at
  // scale 2 gives 1800, which is cut to 1024.
  const int64_t tw = std::clamp<int64_t>(int64_t(w * scale), 8, 1024);
  const int64_t th = std::clamp<int64_t>(int64_t(h * scale), 8, 1024);
  if (auto st = ensure(ed, tw, th); !st) {
    imagePreviewReason(c, st.error().Text(), x, y, w, h);
    return;
  }
  imageSurface fixed = s;
  if (fixed.Albedo.Texture.Gen == 0) fixed.Albedo = ed.Renderer->White();
  // Written as a negated comparison so that a NaN size also falls back to 2 × 2, as zero and
  // negative sizes do.
  if (!(fixed.Size.X > 0) || !(fixed.Size.Y > 0)) fixed.Size = {2, 2};
  // Pixels per surface unit, with the surface filling 78% of the tighter side. For a 96 × 96
  // target and a 2 × 2 surface this is 0.78 × 48 = 37.44, so the sprite is about 75 pixels wide.
  const float fit = 0.78f * std::min(float(tw) / fixed.Size.X, float(th) / fixed.Size.Y);
  const ui::core::ID drag = c.ID("image.preview.light");
  if (c.MouseOver(drag, {x, y, w, h}) && c.MousePressed(0)) c.CaptureMouse(drag);
  if (c.Captured() == drag) {
    const Vec2 m = c.Mouse();
    // Turns the mouse into surface units from the panel's centre. With a 96 wide panel and target
    // at x = 0 and fit 37.44, a mouse at 85.44 gives (85.44 - 48) / 37.44 = 1. The cross below
    // uses the inverse, so change both together.
    controls.Position = {(m.X - x - w / 2) * float(tw) / w / fit, (m.Y - y - h / 2) * float(th) / h / fit};
    // Testing the button's state as well as its release ends the drag even if the release itself
    // was not seen.
    if (c.Input() == nullptr || c.MouseReleased(0) || !c.MouseDown(0)) c.ReleaseMouse();
  }
  drawImageBackground(c, BackgroundChecker, x, y, w, h);
  c.List().Texture(out.Get()->Region(), {x, y, w, h}, {1, 1, 1, 1});
  // Everything but the editor and the preview is captured by value, since s is the caller's and
  // may be gone when the hook runs. The guard turns the hook into a no-op if the preview closes
  // first.
  ed.OnRender(out.Guard([this, &ed, cand, fixed, src, tw, th, fit] { render(ed, cand, fixed, src, tw, th, fit); }));
  // The hook queued above has not run yet, so this is the message left by an earlier render.
  if (!err.empty()) c.List().Text(err, x + 6, y + 6, c.Theme.Error);
  const float dx = x + w / 2 + controls.Position.X * fit * w / float(tw);
  const float dy = y + h / 2 + controls.Position.Y * fit * h / float(th);
  if (dx >= x && dx < x + w && dy >= y && dy < y + h) {
    c.List().Line(dx - 5, dy, dx + 5, dy, 1, c.Theme.Accent);
    c.List().Line(dx, dy - 5, dx, dy + 5, 1, c.Theme.Accent);
  }
}

// Edits the preview's controls in place; nothing here reaches the document or its metadata.
void imagePreview::fields(EditorCtx& ed) {
  init();
  if (ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  wd::LabelWrapped(c, text::Tr("editor.image.preview_controls", "Preview only · drag in the surface to move the light"),
                   false);
  wd::Checkbox(c, text::Tr("editor.image.lit", "Lit"), controls.Lit);
  wd::Checkbox(c, text::Tr("editor.image.normal_enabled", "Normal enabled"), controls.Normal);
  wd::Checkbox(c, text::Tr("editor.image.emission_enabled", "Emission enabled"), controls.Emission);
  wd::Checkbox(c, text::Tr("editor.image.flip_x", "Flip X"), controls.FlipX);
  wd::Checkbox(c, text::Tr("editor.image.flip_y", "Flip Y"), controls.FlipY);
  {
    auto [label, field] = wd::FieldRects(c, text::Tr("editor.image.light_color", "Light color"));
    (void)label;
    wd::ColorField(c, c.ID("light.color"), field, controls.Color, false);
  }
  // The widget id is separate from the translated label, so changing the language does not change
  // which field is being dragged.
  auto drag = [&](std::string_view key, std::string_view en, std::string_view id, float& v, double max) {
    auto [label, field] = wd::FieldRects(c, text::Tr(key, en));
    (void)label;
    wd::NumberOpts o;
    o.Speed = 0.01;
    o.HasMin = o.HasMax = true;
    o.Min = 0;
    o.Max = max;
    o.Decimals = 2;
    wd::DragFloat32(c, c.ID(id), v, field.X, field.Y, field.W, field.H, o);
  };
  drag("editor.image.height", "Light height", "height", controls.Height, 10);
  drag("editor.image.intensity", "Light intensity", "intensity", controls.Intensity, 16);
  drag("editor.image.ambient", "Ambient intensity", "ambient", controls.Ambient, 4);
}

// Gives back the graphics resources but leaves ready set, so the controls keep their values if the
// preview is drawn again; ensure then rebuilds the material.
void imagePreview::close(EditorCtx& ed) {
  render::Renderer* r = ed.Renderer;
  if (r != nullptr) {
    if (mat) {
      // The shader is read from the material, so it has to be retired before mat is reset.
      r->Materials().Release(mat.get());
      r->Materials().Retire(mat->Shader());
      mat.reset();
    }
    if (texture.Gen != 0) (texDev != nullptr ? *texDev : r->Device()).DestroyTexture(texture);
    texture = {};
    texDev = nullptr;
  }
  // Forgetting the candidate makes the next render upload it again, as its texture is gone.
  candidate.reset();
  normalRegion = {};
  out.Close(r);
}

// Shows text in place of the picture. The clip keeps long wrapped text inside the rectangle, and
// the pops run in the reverse order of the pushes.
void imagePreviewReason(ui::core::Context& c, std::string_view text, float x, float y, float w, float h) {
  const float p = c.Theme.Padding;
  c.PushClip({x, y, w, h});
  c.PushCursor({x + p, y + p, w - 2 * p, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
  wd::LabelWrapped(c, text, true);
  c.PopCursor();
  c.PopClip();
}

}  // namespace vorn::modules::render2d::editor
