// The tool preview: the current tool's example stroke painted with the real painting code
// into a throwaway 128 × 64 document, cached in the view and made again only when the
// tool, the brush, the channel, the mode, the indexed palette or the GPU context changed.
#include <array>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

namespace {

// A field by field comparison: a member of art::Brush that is not listed here can change without
// the preview being painted again, so a new member has to be added to the chain. The brushes
// compared are those from currentBrush, before PreviewBrush resolves them.
bool artSameBrush(const art::Brush& a, const art::Brush& b) {
  return a.Paint == b.Paint && a.Background == b.Background && a.Size == b.Size && a.Round == b.Round &&
         a.Erase == b.Erase && a.EraseStrength == b.EraseStrength && a.Smudge == b.Smudge &&
         a.PixelPerfect == b.PixelPerfect && a.MirrorX == b.MirrorX && a.MirrorY == b.MirrorY &&
         a.Dither == b.Dither && a.Source == b.Source && a.Stamp == b.Stamp && a.Pattern == b.Pattern;
}

// The points are pixel positions in the sample document, so x must stay within 0 to 127 and y
// within 0 to 63. A change of the sample size means placing them all again.
constexpr art::Point kSampleStroke[] = {{8, 43}, {28, 26}, {47, 34}, {70, 16}, {96, 29}, {119, 17}};
constexpr art::Point kSampleFill[] = {{64, 32}};
constexpr art::Point kSampleLine[] = {{9, 48}, {118, 15}};
constexpr art::Point kSampleBox[] = {{18, 12}, {109, 51}};
constexpr art::Point kSampleGradient[] = {{8, 32}, {119, 32}};
// Start, first control, second control, end: the operation's order, not the order of
// clicks on the canvas.
constexpr art::Point kSampleCurve[] = {{8, 44}, {119, 20}, {30, 4}, {91, 59}};
constexpr art::Point kSamplePolygon[] = {{12, 46}, {36, 13}, {73, 25}, {110, 11}, {117, 49}};

// The palette digest of the key: the swatches' bytes in order in an indexed albedo
// drawing, zero otherwise.
std::array<uint8_t, 32> artSamplePaletteDigest(const art::Info& info, const std::string& channel) {
  // Other channels are painted in an rgba sample, where the palette plays no part, so a palette
  // edit there must not force a new picture. Swatch order counts: swapping two different colours
  // changes the digest, because indexed pixels refer to positions.
  if (info.Canvas.Mode != "indexed" || channel != "albedo") return {};
  core::digest::Sha256 h;
  for (const art::Swatch& sw : info.Palette) {
    // Exactly four bytes per swatch go in, in a fixed order, so two swatches give eight bytes to
    // hash and no padding can disturb the result.
    const uint8_t b[4] = {sw.Color.R, sw.Color.G, sw.Color.B, sw.Color.A};
    h.Write(b, 4);
  }
  return h.Sum();
}

}  // namespace

// Sessions are compared by address and the brush comes last, so the longest comparison runs only
// when the rest agrees. The GPU generation is not part of the key; toolStrokePreview checks it
// separately.
bool operator==(const artToolSampleKey& a, const artToolSampleKey& b) {
  return a.session == b.session && a.brushRevision == b.brushRevision && a.tool == b.tool && a.filled == b.filled &&
         a.channel == b.channel && a.mode == b.mode && a.palette == b.palette && artSameBrush(a.brush, b.brush);
}

// Pencil and eraser share one stroke; artRenderToolSample makes the difference by preparing the
// canvas and setting Erase. A tool without a case gets ok = false, which the panel turns into a
// message and the renderer into an empty optional.
artSampleOperationResult artSampleOperation(int tool) {
  switch (tool) {
    case ToolPencil:
    case ToolEraser: return {"stroke", kSampleStroke, true};
    case ToolFill: return {"fill", kSampleFill, true};
    case ToolLine: return {"line", kSampleLine, true};
    case ToolRectangle: return {"rectangle", kSampleBox, true};
    case ToolEllipse: return {"ellipse", kSampleBox, true};
    case ToolGradient: return {"gradient", kSampleGradient, true};
    case ToolCurve: return {"curve", kSampleCurve, true};
    case ToolPolygon: return {"polygon", kSamplePolygon, true};
    default: return {};
  }
}

// There are three outcomes: an error, an empty optional for a tool that has no sample, or the
// image. The brush is taken by value because the eraser branch changes it.
errs::Result<std::optional<art::Image>> artRenderToolSample(const art::Session& s, int tool, bool filled,
                                                            art::Brush brush) {
  const artSampleOperationResult op = artSampleOperation(tool);
  if (!op.ok) return std::optional<art::Image>{};
  const art::Info source = s.Document->GetInfo();
  // In an indexed drawing the pencil on albedo gives an indexed sample, while the eraser, or the
  // pencil on a channel such as normal, gives an rgba one.
  const std::string mode = s.Channel == "albedo" && tool != ToolEraser ? source.Canvas.Mode : "rgba";
  auto made = art::New(kArtSampleWidth, kArtSampleHeight, mode, {});
  if (!made) return std::unexpected(made.error());
  const std::shared_ptr<art::Document> doc = *made;
  // Closes the document on every return below. It is declared before cancelEdit, and destructors
  // run in reverse order, so the edit is cancelled while its document is still open.
  struct closer {
    art::Document& d;
    ~closer() { d.Close(); }
  } closeDoc{*doc};
  auto begun = doc->Begin(doc->Revision(), "Tool sample");
  if (!begun) return std::unexpected(begun.error());
  art::Edit& e = **begun;
  // The edit is never committed: the picture is rendered from inside it and the changes are then
  // dropped.
  struct canceller {
    art::Edit& e;
    ~canceller() { e.Cancel(); }
  } cancelEdit{e};
  auto info = e.GetInfo();
  if (!info) return std::unexpected(info.error());
  // Calling front() on an empty vector is undefined, so both lists are checked first.
  if (info->Cels.empty() || info->Frames.empty()) return std::unexpected(errs::Plain("art: sample has no cel"));
  const art::ID cel = info->Cels.front().Id, frame = info->Frames.front().Id;
  // The palette must be in place before the operation runs, so that the indexed sample uses the
  // colours of the source drawing.
  if (mode == "indexed")
    if (auto st = e.ReplacePalette(source.Palette, false); !st) return std::unexpected(st.error());
  // Erasing an empty canvas would show nothing, so an opaque colour is laid down first. Smudging
  // also needs two colours to mix: the rectangle covers x 0 to 63, and the stroke crosses its edge
  // between the points at x 47 and x 70.
  if (tool == ToolEraser) {
    art::Paint under;
    under.Color = {112, 146, 184, 255};
    if (auto st = e.Fill(art::Background(), cel, 0, 0, 0, nullptr, under, true); !st) return std::unexpected(st.error());
    if (brush.Smudge) {
      art::Brush second;
      second.Paint.Color = {232, 120, 78, 255};
      second.Size = 1;
      if (auto st = e.Shape(cel, "rectangle", {0, 0}, {63, 63}, second, nullptr, true); !st)
        return std::unexpected(st.error());
    }
    brush.Erase = true;
  }
  art::Operation o;
  o.Kind = std::string(op.kind);
  o.Cel = cel;
  o.Points.assign(op.points.begin(), op.points.end());
  o.Brush = std::move(brush);
  o.Filled = filled;
  if (auto r = e.Execute(art::Background(), nullptr, o); !r) return std::unexpected(r.error());
  art::RenderOptions ro;
  // The paint went into the sample's own first cel whatever channel the session is on, so
  // s.Channel must not be used here.
  ro.Channel = "albedo";
  auto img = e.Render(frame, ro);
  if (!img) return std::unexpected(img.error());
  return std::optional<art::Image>{std::move(*img)};
}

void artPanel::toolStrokePreview(ui::core::Context& c) {
  artView& v = *view;
  auto& cur = c.Cursor();
  if (!artSampleOperation(v.tool).ok) {
    wd::LabelWrapped(c, text::Tr("editor.art.tool_no_stroke", "This tool does not paint a stroke."), false);
    return;
  }
  wd::LabelDim(c, text::Tr("editor.art.stroke_preview", "Stroke preview"));
  if (!model || model->Closed()) return;
  const art::Session& s = *model->Session;
  artToolSample& t = v.toolSample;
  artToolSampleKey key;
  key.session = &s;
  key.brushRevision = s.BrushRevision();
  key.brush = currentBrush();
  key.tool = v.tool;
  key.filled = v.filled;
  key.channel = s.Channel;
  const art::Info& info = docInfo();
  key.mode = info.Canvas.Mode;
  key.palette = artSamplePaletteDigest(info, s.Channel);
  // With the device lost only the display is released. The key and the pixels stay, and the
  // generation check below decides later whether they can still be used.
  const auto [generation, lost] = imageDevice(*ctx);
  if (lost) {
    t.display.close(*ctx);
    return;
  }
  if (!t.valid || !(t.key == key) || t.device != generation) {
    t.display.close(*ctx);
    t.key = std::move(key);
    t.device = generation;
    // Set before the painting is tried, so a failure is cached like a picture: the error is shown
    // on each pass and nothing is retried until the key or the device changes.
    t.valid = true;
    t.pixels = nullptr;
    t.err = {};
    if (auto resolved = s.PreviewBrush(t.key.brush); !resolved) {
      t.err = resolved.error();
    } else if (auto img = artRenderToolSample(s, v.tool, v.filled, std::move(*resolved)); !img) {
      t.err = img.error();
    } else if (*img) {
      art::Image& im = **img;
      t.pixels = ownedPixels(im.Width, im.Height, gpu::FormatSRGBA8, std::move(im.Pix), false, false, 0);
    }
  }
  if (t.err) {
    wd::LabelWrapped(c, t.err.Text(), false);
    return;
  }
  // Half the width as height keeps the 2:1 shape of the sample: a panel 300 wide gives 256 × 128,
  // two units per sample pixel. The negated test also turns away a width that is not a number.
  const float w = std::clamp(cur.W, 0.0f, 256.0f);
  if (!(w > 0)) return;
  const float h = w / 2;
  const ui::core::Rect r{cur.X, cur.Y, w, h};
  cur.Y += h + cur.Space;
  drawImageBackground(c, BackgroundChecker, r.X, r.Y, r.W, r.H);
  if (t.pixels) {
    const render::texture::Region reg = t.display.region(*ctx, t.pixels, 0);
    // A region whose texture generation is 0 is not drawn; the checkerboard and the border still
    // appear.
    if (reg.Texture.Gen != 0) c.List().Texture(reg, {r.X, r.Y, r.W, r.H}, {1, 1, 1, 1});
  }
  c.List().RectOutline({r.X, r.Y, r.W, r.H}, c.Theme.Border, 1);
  const auto id = c.ID("stroke-preview");
  c.MouseOver(id, r);
  wd::TooltipAfter(c, id,
                   text::Tr("editor.art.stroke_preview_hint",
                            "Example on an empty layer; selection, layer blending and locks are not shown."),
                   0.5);
}

}  // namespace vorn::modules::render2d::editor
