// The two preview docks of the pixel-art editor: the composited frame on a zoomable image
// canvas that follows playback, or the frame as the game loads it (the imported texture
// with its normal map and emission) under the lit-surface preview's light. A preview keeps
// one texture for one drawing and graphics context and rebuilds it when either changes.
#include <algorithm>
#include <cmath>

#include "vorn/art/session.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

namespace {

// Milliseconds of playback from seconds, saturated so that any clock value converts.
int64_t artPlaybackMS(double seconds) {
  const double ms = seconds * 1000;
  // Written as a negated comparison so that NaN, which fails every ordering test, also gives 0
  // along with zero and negative times.
  if (!(ms > 0)) return 0;
  // Converting a double outside the int64_t range is undefined. 9.0e18 lies below the limit of
  // about 9.22e18, and infinity is caught here too; an ordinary 1.5 seconds gives 1500.
  if (ms >= 9.0e18) return int64_t(9000000000000000000LL);
  return int64_t(ms);
}

// A drag-number cell over a float control.
bool artPreviewNumber(ui::core::Context& c, std::string_view id, float& value, double speed, double max,
                      std::string_view tip, ui::core::Rect r) {
  // The lower bound is fixed at 0 and the caller sets the upper one. The float is widened for the
  // widget and written back only after an edit.
  wd::NumberOpts o;
  o.Speed = speed;
  o.Min = 0;
  o.Max = max;
  o.HasMin = o.HasMax = true;
  double v = value;
  const auto key = c.ID(id);
  const wd::Edit e = wd::DragNumber(c, key, v, r.X, r.Y, r.W, r.H, o);
  wd::TooltipAfter(c, key, tip, 0.5);
  if (e.Changed) value = float(v);
  return e.Changed;
}

}  // namespace

// The order matters: the graphics context and the owning drawing are checked first, so that stale
// textures are dropped before either preview mode draws.
void artDocks::drawPreview(vorn::editor::core::services::Frame& f, float x, float y, float w, float h) {
  EditorCtx* ed = editor();
  if (f.UI == nullptr || ed == nullptr || !active || !active->model || active->model->Closed() || !active->doc) return;
  ui::core::Context& c = *f.UI;
  artPanel& p = *active;
  artView& v = *p.view;
  art::Session& s = *p.model->Session;
  // Outside playback the session's current frame is shown, and it also remains the choice when no
  // frame can be found for the playback time.
  art::ID shown = s.Frame;
  if (v.playing)
    if (auto at = s.Document->FrameAt(v.tag, artPlaybackMS(f.Now - v.playStart)); at) shown = *at;

  const auto [generation, lost] = imageDevice(*ed);
  if (lost) {
    releasePreview();
    imagePreviewReason(c,
                       text::Tr("editor.art.preview_context_lost",
                                "The graphics context was lost. Preview will resume when it is restored."),
                       x, y, w, h);
    return;
  }
  // Textures belong to the context that made them, so a new generation releases them before
  // anything is drawn.
  if (generation != device) {
    releasePreview();
    device = generation;
  }
  // Another document must not inherit the previous one's image or zoom. Clearing Ready makes the
  // view fit the new canvas further down.
  if (owner != p.docID) {
    releasePreview();
    viewport.Ready = false;
    pixels = nullptr;
    owner = p.docID;
  }
  ui::core::RegionScope region(c, {x, y, w, h});
  auto& cur = c.Cursor();
  const float P = c.Theme.Padding;
  {
    const std::string_view modes[2] = {text::Tr("editor.art.pixel_preview", "Pixel preview"),
                                       text::Tr("editor.image.surface", "Lit surface")};
    // Clamped first because the value selects one of the two labels.
    mode = std::clamp(mode, 0, 1);
    wd::Combo(c, c.ID("preview-mode"), &mode, modes, false, cur.Next(cur.RowH));
  }
  if (mode == 1) {
    drawSurface(f, shown, x, y, w, h);
    return;
  }
  // The lit surface's resources are released while the pixel preview is shown.
  if (surface.mat || surface.out.Get() != nullptr || surface.texture.Gen != 0) surface.close(*ed);
  const float ax = cur.X, ay = cur.Y, aw = cur.W, ah = std::max(y + h - cur.Y - P, 0.0f);
  const uint64_t rev = s.Document->Revision();
  const bool gesture = s.GestureActive();
  const art::Info& info = p.docInfo();
  // The image is rebuilt when its revision, frame, channel or isolation differs, and on each draw
  // during a gesture. The draft flag remembers that the image came from a gesture, so one more
  // rebuild follows after it ends.
  if (!pixels || revision != rev || frame != shown || channel != s.Channel || isolation != s.IsolatedLayer ||
      gesture || draft) {
    // The canvas's image is this one when it is the session's latest preview of the same
    // frame without onion skin and the drawing has no reference layers to leave out:
    // taking it spares a second composite and keeps the canvas's own partial updates,
    // which another preview in between would defeat.
    bool references = false;
    for (const art::Layer& l : info.Layers) references = references || l.Kind == "reference";
    if (v.pixels && !v.refresh && !references && !v.onion && v.previewSerial == s.PreviewDamage().second && v.revision == rev &&
        v.shownFrame == shown && v.shownChannel == s.Channel && v.shownIsolation == s.IsolatedLayer) {
      // A patch holds only the changed rectangle, so it fits only a texture that still shows the
      // image the patch started from. The weak pointer tells whether that image still exists.
      if (const pixelsRef from = v.patchFrom.lock(); v.pixels != pixels && from && preview.pixels == from)
        (void)preview.patch(*ed, v.pixels, v.patchRect);
      pixels = v.pixels;
    } else {
      // A failed composite returns before the remembered revision and frame are updated, so the
      // next draw tries again.
      auto img = s.Preview(shown, false, false);
      if (!img) {
        p.report(img.error());
        return;
      }
      const int64_t iw = img->Width, ih = img->Height;
      pixels = ownedPixels(iw, ih, gpu::FormatSRGBA8, std::move(img->Pix), false, false, 0);
    }
    // Recorded only once the new image is in hand, so these values always describe what pixels
    // holds.
    revision = rev;
    frame = shown;
    channel = s.Channel;
    isolation = s.IsolatedLayer;
    draft = gesture;
  }
  const float W = float(info.Canvas.Width), H = float(info.Canvas.Height);
  // Runs once per drawing, so the user's own zoom survives later draws. A 32 by 32 canvas in a 320
  // by 200 area takes the smaller ratio, 6.25, times 0.94, which is 5.875 and leaves a margin.
  if (!viewport.Ready && W > 0 && H > 0 && aw > 0 && ah > 0) {
    viewport.Center = {W / 2, H / 2};
    viewport.Zoom = std::max(0.94f * std::min(aw / W, ah / H), 1.0f / 1024);
    viewport.Ready = true;
  }
  (void)drawImageCanvas(*ed, pixels, preview, viewport, ChannelRGBA, v.canvasBackground, false, nullptr, ax, ay, aw,
                        ah, {0, 0, 0, 0}, caption);
}

// Relies on drawPreview having checked the UI, the active panel, its model and its document; none
// of them is tested again here.
void artDocks::drawSurface(vorn::editor::core::services::Frame& f, const art::ID& shown, float x, float y, float w,
                           float h) {
  EditorCtx* ed = editor();
  ui::core::Context& c = *f.UI;
  artPanel& p = *active;
  auto& cur = c.Cursor();
  const float P = c.Theme.Padding;
  // Measures what is left below the rows placed so far, so it must be called after those rows have
  // advanced the cursor.
  auto area = [&] { return ui::core::Rect{cur.X, cur.Y, cur.W, std::max(y + h - cur.Y - P, 0.0f)}; };
  // Handled before surface.init, so an unsaved draft shows only the reason and sets up no surface.
  if (p.model->Draft) {
    const auto a = area();
    imagePreviewReason(c,
                       text::Tr("editor.art.png_draft_preview", "Save the drawing before previewing it as a game asset."),
                       a.X, a.Y, a.W, a.H);
    return;
  }
  surface.init();
  imagePreviewControls& k = surface.controls;
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    // Four cells with three gaps of 4 between them: a row 212 wide gives cells of 50 that start at
    // 0, 54, 108 and 162.
    const float cw = (row.W - 12) / 4;
    struct toggle {
      const std::string* label;
      bool* field;
    };
    // The toggle table stores pointers to its labels, so this untranslated one needs storage that
    // outlasts the table.
    static const std::string bloom = "Bloom";
    const toggle toggles[4] = {{&text::Tr("editor.image.lit", "Lit"), &k.Lit},
                               {&text::Tr("editor.art.normal", "Normals"), &k.Normal},
                               {&text::Tr("editor.art.emission", "Emission"), &k.Emission},
                               {&bloom, &k.Bloom}};
    std::string id;
    for (int i = 0; i < 4; ++i) {
      id.assign("preview-").append(*toggles[i].label);
      artToggle(c, id, *toggles[i].label, toggles[i].field,
                       {row.X + float(i) * (cw + 4), row.Y, cw, row.H});
    }
  }
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    // Three cells have two gaps of 4, hence the 8.
    const float cw = (row.W - 8) / 3;
    auto cell = [&](int i) { return ui::core::Rect{row.X + float(i) * (cw + 4), row.Y, cw, row.H}; };
    artToggle(c, "preview-flip-x", text::Tr("editor.image.flip_x", "Flip X"), &k.FlipX, cell(0));
    artToggle(c, "preview-flip-y", text::Tr("editor.image.flip_y", "Flip Y"), &k.FlipY, cell(1));
    artPreviewNumber(c, "preview-emission", k.EmissionStrength, 0.05, 16,
                     text::Tr("editor.art.preview_emission_strength",
                              "Preview emission intensity; source materials remain unchanged"),
                     cell(2));
  }
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    const float cw = (row.W - 8) / 3;
    auto cell = [&](int i) { return ui::core::Rect{row.X + float(i) * (cw + 4), row.Y, cw, row.H}; };
    artPreviewNumber(c, "light-height", k.Height, 0.01, 10, text::Tr("editor.image.height", "Light height"), cell(0));
    artPreviewNumber(c, "light-intensity", k.Intensity, 0.01, 16,
                     text::Tr("editor.image.intensity", "Light intensity"), cell(1));
    artPreviewNumber(c, "light-ambient", k.Ambient, 0.01, 4, text::Tr("editor.image.ambient", "Ambient intensity"),
                     cell(2));
  }
  const AssetDocument& d = *p.doc;
  // The preview is behind while work is pending, or while unsaved edits are newer than the working
  // source. That only adds a label; the texture already loaded is still drawn below it.
  const bool stale = d.WorkingPreview.Pending ||
                     (p.model->Session->Dirty() && !ed->WorkingSourceCurrent(p.doc, p.model->PreviewRevision()));
  const std::string& preparing = text::Tr("editor.art.preparing_preview", "Preparing the latest authored frame…");
  if (stale) wd::LabelWrapped(c, preparing, true);
  // Taken after the optional label, so the image starts beneath it.
  const auto a = area();
  if (!d.WorkingPreview.Error.empty()) {
    imagePreviewReason(c, d.WorkingPreview.Error, a.X, a.Y, a.W, a.H);
    return;
  }
  const art::Info& info = p.docInfo();
  const int64_t W = info.Canvas.Width, H = info.Canvas.Height;
  imageSurface desc;
  if (W > 0 && H > 0) {
    // The longer side becomes 2 units and the other keeps the proportion: 64 by 32 pixels gives 2
    // by 1.
    const float m = float(std::max(W, H));
    desc.Size = {2 * float(W) / m, 2 * float(H) / m};
  }
  asset::loader::Loader* loader = ed->Runtime;
  if (loader == nullptr || ed->Renderer == nullptr) {
    desc.Reason = text::Tr("editor.image.preview_no_loader",
                           "The surface preview needs a runtime asset loader and a graphics device.");
  } else {
    // The frame's texture is found by a name built from its id. StableID supplies the asset id by
    // default, and a pipeline entry for the path with that name replaces it when one exists.
    std::string name = "frame_";
    name.append(shown).append("_albedo");
    AssetID id = asset::importers::artsource::StableID(d.Asset, name);
    if (ed->Pipeline != nullptr)
      if (auto [found, ok] = ed->Pipeline->Lookup(d.Path + "#" + name); ok) id = found;
    // Only the albedo is required. The results for the normal map and the emission are ignored, so
    // a drawing without them still shows, while a missing albedo shows the preparing text instead.
    if (loader->Texture(id, desc.Albedo)) {
      AssetID other{};
      (void)loader->NormalFor(id, other, desc.Normal);
      (void)loader->EmissionFor(id, other, desc.Emission);
    } else {
      desc.Reason = preparing;
    }
  }
  surface.draw(*ed, nullptr, a.X, a.Y, a.W, a.H, desc, {0, 0, W, H});
}

}  // namespace vorn::modules::render2d::editor
