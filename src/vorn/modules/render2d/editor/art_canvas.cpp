// The pixel-art panel's drawing canvas: the shown frame (playback included), the
// graphics context's generation, Space-drag panning, the pointer pixel, presses turned
// into gestures, fills, selections, wand picks and eyedropper samples, the lazily
// rebuilt canvas image, the pivot marker and the tiled preview.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "vorn/art/session.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {

namespace {

// A pointer coordinate in image pixels, floored so that points left of or above the
// image stay outside it; NaN and huge values saturate.
int64_t artPixelCoord(double v) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // The bound of 4e18 lies below the int64 maximum of about 9.2e18, so the conversion cannot
  // overflow. Flooring turns -0.25 into -1, where truncation would give 0, a pixel inside the
  // image.
  return int64_t(std::clamp(std::floor(v), -4e18, 4e18));
}

// The part of region in which two images of w × h pixels differ: rows compared from the
// top and the bottom, then each differing row from both ends, so unchanged stretches cost
// one comparison each.
art::Rect artChangedRect(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t w, int64_t h,
                         art::Rect region) {
  region = region.Intersect({{0, 0}, {w, h}});
  // Buffers too short for w × h pixels of four bytes are not compared; the whole clipped region
  // then counts as changed.
  if (region.Empty() || a.size() < size_t(4 * w * h) || b.size() < size_t(4 * w * h)) return region;
  const size_t rowBytes = size_t(4 * region.Dx());
  auto at = [&](std::span<const uint8_t> img, int64_t x, int64_t y) { return img.data() + 4 * (y * w + x); };
  art::Rect out;
  bool any = false;
  for (int64_t y = region.Min.Y; y < region.Max.Y; ++y) {
    const uint8_t *ra = at(a, region.Min.X, y), *rb = at(b, region.Min.X, y);
    if (std::memcmp(ra, rb, rowBytes) == 0) continue;
    // Offsets are relative to the region. With a region starting at x = 10 and pixels 12 and 14
    // differing, x0 stops at 2 and x1 at 5, giving columns 12 up to but not including 15. The row
    // is known to differ, so the result is never empty.
    int64_t x0 = 0, x1 = region.Dx();
    while (x0 < x1 && std::memcmp(ra + 4 * x0, rb + 4 * x0, 4) == 0) ++x0;
    while (x1 > x0 && std::memcmp(ra + 4 * (x1 - 1), rb + 4 * (x1 - 1), 4) == 0) --x1;
    const art::Rect row{{region.Min.X + x0, y}, {region.Min.X + x1, y + 1}};
    // The first differing row is taken as it is, so the default rectangle plays no part in the
    // union.
    out = any ? out.Union(row) : row;
    any = true;
  }
  return out;
}

// An empty name marks a tool that is not a plain drag gesture; the press handling in canvas then
// does nothing with it.
std::string_view artGestureTool(int tool) {
  switch (tool) {
    case ToolPencil: return "pencil";
    case ToolEraser: return "eraser";
    case ToolLine: return "line";
    case ToolRectangle: return "rectangle";
    case ToolEllipse: return "ellipse";
    case ToolGradient: return "gradient";
    default: return {};
  }
}

}  // namespace

// Runs once per drawn frame. Input is handled before the image is rebuilt, so a stroke shows in
// the same frame, and overlays follow the image. The early returns for a lost device or a failed
// preview skip all later steps.
void artPanel::canvas(vorn::editor::core::services::Frame& f, float x, float y, float w, float h) {
  if (w < 1 || h < 1 || f.UI == nullptr) return;
  ui::core::Context& c = *f.UI;
  artView& v = *view;
  art::Session& s = *model->Session;
  v.canvasRect = {x, y, w, h};
  // A construction belongs to the tool that began it. After a tool change its points would be read
  // by the wrong tool, so the gesture, the points and the mouse capture are given up together.
  if (!v.construction.empty() && v.tool != v.constructionTool) {
    s.CancelGesture();
    v.construction.clear();
    v.refresh = true;
    c.ReleaseMouse();
  }

  // The frame to show.
  art::ID shown = s.Frame;
  if (v.playing) {
    // Seconds become milliseconds, so 0.25 s asks for the frame at 250. Non-finite times count as
    // 0, and the clamp keeps the value within int64 before the cast.
    const double ms = (c.Time - v.playStart) * 1000;
    auto at = s.Document->FrameAt(v.tag, std::isfinite(ms) ? int64_t(std::clamp(ms, 0.0, 9e15)) : 0);
    if (at) shown = *at;
    else {
      // Stopping playback keeps the same error from being reported again on each frame; the
      // session's own frame is shown instead.
      v.playing = false;
      report(at.error());
    }
  }

  // The graphics context.
  const auto [generation, lost] = imageDevice(*ctx);
  // Nothing can be drawn without a device. The refresh flag stays set, so the image is rebuilt
  // once one is back.
  if (lost) {
    v.display.close(*ctx);
    v.refresh = true;
    return;
  }
  // Textures made under the earlier generation do not carry over, so the display is closed and
  // filled anew.
  if (generation != v.device) {
    v.display.close(*ctx);
    v.device = generation;
    v.refresh = true;
  }

  const art::Info& info = docInfo();
  const float cw = float(info.Canvas.Width), ch = float(info.Canvas.Height);
  // Fits the drawing once and then leaves the view to the user. A 32 × 32 canvas in a 640 × 480
  // panel gets min(20, 15) × 0.94 = 14.1, which leaves a small margin.
  if (!v.viewport.Ready && cw > 0 && ch > 0) {
    v.viewport.Center = {cw / 2, ch / 2};
    v.viewport.Zoom = std::max(1.0f / 1024, 0.94f * std::min(w / cw, h / ch));
    v.viewport.Ready = true;
  }
  // The lower bound keeps the divisions by zoom below from dividing by zero.
  const float zoom = std::max(v.viewport.Zoom, 1.0f / 1024);

  // Space panning.
  const auto panID = c.ID("art.pan");
  const platform::input::State* in = c.Input();
  const bool spaceHeld = in != nullptr && in->KeyDown({kArtKeySpace});
  // Panning also requires that no widget wants the keyboard, so typing a space does not start it.
  // The press handling tests spaceHeld instead, so a held Space blocks painting either way.
  const bool spaceActive = spaceHeld && !c.WantsKeyboard();
  const bool gesture = s.GestureActive();
  // Losing focus ends the pan, but the mouse is released only if the pan owns it, so another
  // widget's capture is left alone.
  if (!f.Focused && v.panDragging) {
    if (c.Captured() == panID || c.Active() == panID) c.ReleaseMouse();
    v.panDragging = false;
  }
  const ui::core::Rect box{x, y, w, h};
  // A pan cannot start during a gesture, selection or construction, as it would take over the
  // mouse they rely on.
  if (spaceActive && !v.panDragging && !gesture && !v.selecting && v.construction.empty() && c.MouseOver(panID, box) &&
      c.MousePressed(0)) {
    v.panDragging = true;
    c.CaptureMouse(panID);
  }
  if (v.panDragging) {
    if (c.Captured() == panID && c.MouseDown(0)) {
      const Vec2 d = c.MouseDelta();
      // The centre moves against the pointer so that the image follows it: at zoom 4, dragging 8
      // units right moves the centre 2 pixels left.
      v.viewport.Center.X -= d.X / zoom;
      v.viewport.Center.Y -= d.Y / zoom;
    } else if (c.Captured() == panID) {
      c.ReleaseMouse();
      v.panDragging = false;
    } else {
      // The capture has gone elsewhere, so only the flag is cleared.
      v.panDragging = false;
    }
  }

  // The pointer pixel.
  const Vec2 m = c.Mouse();
  // The viewport centre is the image point shown in the middle of the panel. With x = 100, w =
  // 200, zoom 4 and centre 16, a pointer at 212 gives (212 - 200) / 4 + 16 = 19.
  const art::Point p{artPixelCoord(double(m.X - (x + w / 2)) / zoom + v.viewport.Center.X),
                     artPixelCoord(double(m.Y - (y + h / 2)) / zoom + v.viewport.Center.Y)};
  const art::Brush brush = currentBrush();

  // Presses.
  const auto paintID = c.ID("art.paint");
  const bool canEdit = editable();
  // The eyedropper only reads, so it also works on a drawing that cannot be edited.
  if (!v.playing && !spaceHeld && !v.panDragging && c.MouseOver(paintID, box) &&
      (canEdit || v.tool == ToolEyedropper) && c.MousePressed(0)) {
    switch (v.tool) {
      case ToolFill: {
        art::Operation op;
        op.Kind = "fill";
        op.Points = {p};
        op.Brush = brush;
        execute(op);
        break;
      }
      case ToolSelection:
      case ToolEllipseSelection:
      case ToolLasso:
        // Nothing is selected until the button is released. The revision, layer, frame and channel
        // are kept so that the release can tell whether the drag still refers to the same pixels.
        v.selecting = true;
        v.selectionStart = p;
        v.selectionTool = v.tool;
        v.selectionRevision = s.Document->Revision();
        v.selectionLayer = s.Layer;
        v.selectionFrame = s.Frame;
        v.selectionChannel = s.Channel;
        v.selectionPoints.assign(1, p);
        c.CaptureMouse(paintID);
        break;
      case ToolWand:
        report(s.SetSelection("wand", std::span(&p, 1), 0));
        v.refresh = true;
        break;
      case ToolEyedropper:
        if (p.X >= 0 && p.Y >= 0 && p.X < info.Canvas.Width && p.Y < info.Canvas.Height) {
          auto sample = s.SamplePaint(p);
          if (sample) {
            v.color = artColorOf(sample->Color);
            rememberColor(v, sample->Color);
            if (sample->UseIndex) {
              // The index is limited to 2^30 so that it fits an int. Pages hold eight entries, so
              // index 19 opens page 2.
              v.palette = int(std::clamp<int64_t>(sample->Index, 0, 1 << 30));
              v.palettePage = v.palette / 8;
            }
            // The earlier tool comes back only after a successful sample; a press outside the
            // image or a failed one leaves the eyedropper active for another try.
            if (v.pickOnce) {
              v.tool = v.pickReturnTool;
              v.pickOnce = false;
            }
          }
          report(sample ? errs::Error{} : sample.error());
        }
        break;
      case ToolCurve:
      case ToolPolygon:
        constructionClick(c, p, brush);
        break;
      default:
        if (std::string_view tool = artGestureTool(v.tool); !tool.empty()) {
          auto st = s.BeginGesture(tool, p, v.filled, brush);
          report(st);
          // The mouse is captured only for a gesture that really began, so a refused one leaves
          // nothing to release.
          if (st) {
            c.CaptureMouse(paintID);
            v.refresh = true;
          }
        }
        break;
    }
  }

  // Continuing a construction or a gesture.
  if (!v.construction.empty()) {
    const Vec2 d = c.MouseDelta();
    // If the session's gesture ended some other way, the collected points no longer belong to
    // anything and are dropped as well.
    if (c.MousePressed(1) || !s.GestureActive()) {
      s.CancelGesture();
      v.construction.clear();
      v.refresh = true;
      c.ReleaseMouse();
    } else if (f.Focused && !c.WantsKeyboard() && c.KeyPressed(kArtKeyReturn) && v.tool == ToolPolygon &&
               v.construction.size() >= 3) {
      finishConstruction(c);
    } else if (d.X != 0 || d.Y != 0) {
      previewConstruction(p);
    }
  } else if (s.GestureActive()) {
    if (c.MouseDown(0)) {
      const Vec2 d = c.MouseDelta();
      if (d.X != 0 || d.Y != 0) {
        report(s.MoveGesture(std::span(&p, 1)));
        v.refresh = true;
      }
    } else {
      report(s.EndGesture());
      c.ReleaseMouse();
      v.refresh = true;
    }
  }

  // A selection drag.
  if (v.selecting) {
    bool ended = false;
    // A lasso point is added only when the pointer reaches another pixel, so resting the mouse
    // does not use up the point limit. Reaching the limit ends the drag without setting a
    // selection.
    if (v.selectionTool == ToolLasso && (v.selectionPoints.empty() || v.selectionPoints.back() != p)) {
      if (v.selectionPoints.size() >= kLassoPointLimit) {
        report(art::ErrLimit());
        ended = true;
      } else {
        v.selectionPoints.push_back(p);
      }
    }
    if (!ended && !c.MouseDown(0)) {
      ended = true;
      // A change to the document or to the active layer, frame or channel makes the dragged points
      // stale, so they are reported and discarded rather than applied.
      if (s.Document->Revision() != v.selectionRevision || s.Layer != v.selectionLayer ||
          s.Frame != v.selectionFrame || s.Channel != v.selectionChannel) {
        report(errs::Plain(
            i18n::Tr("editor.art.selection_stale", "The drawing changed during selection; select again.")));
      } else if (v.selectionTool == ToolLasso) {
        report(s.SetSelection("lasso", v.selectionPoints, 0));
      } else {
        const art::Point corners[2] = {v.selectionStart, p};
        report(s.SetSelection(v.selectionTool == ToolEllipseSelection ? "ellipse" : "rectangle", corners, 0));
      }
    }
    // Every way of ending comes through here, so the capture and the points are let go after
    // errors too.
    if (ended) {
      v.selecting = false;
      v.selectionPoints.clear();
      v.refresh = true;
      c.ReleaseMouse();
    }
  }

  // The canvas image, rebuilt only when what it shows changed.
  const uint64_t rev = s.Document->Revision();
  if (v.refresh || rev != v.revision || shown != v.shownFrame || s.Channel != v.shownChannel ||
      v.onion != v.shownOnion || s.IsolatedLayer != v.shownIsolation) {
    // Onion skin is left out during playback, even when it is switched on.
    const bool onion = v.onion && !v.playing;
    auto img = s.Preview(shown, onion, true);
    // The shown state below has not been updated yet, so a failed preview is tried again on the
    // next frame.
    if (!img) {
      report(img.error());
      return;
    }
    const int64_t iw = img->Width, ih = img->Height;
    // The texture is updated only where the preview changed while it still holds the
    // previous preview of the same image: same frame, channel, isolation, no onion skin,
    // and no other preview of the session in between.
    const auto [damage, serial] = s.PreviewDamage();
    // The damage covers only the step from the preview just before. If previewSerial is 7 and the
    // serial is now 9, another preview came between and the whole image is needed.
    const bool sameImage = v.pixels && v.display.pixels == v.pixels && !onion && !v.shownOnion && shown == v.shownFrame &&
                           s.Channel == v.shownChannel && s.IsolatedLayer == v.shownIsolation &&
                           serial == v.previewSerial + 1;
    v.previewSerial = serial;
    // Keeps the old pixels alive past the assignment below, as the comparison needs both images.
    const pixelsRef before = v.pixels;
    v.pixels = ownedPixels(iw, ih, gpu::FormatSRGBA8, std::move(img->Pix), false, false, 0);
    v.patchFrom.reset();
    if (sameImage) {
      const art::Rect changed = artChangedRect(before->data.Pixels, v.pixels->data.Pixels, iw, ih, damage);
      v.patchRect = {changed.Min.X, changed.Min.Y, changed.Dx(), changed.Dy()};
      v.display.patch(*ctx, v.pixels, v.patchRect);
      v.patchFrom = before;
    }
    v.revision = rev;
    v.shownFrame = shown;
    v.shownIsolation = s.IsolatedLayer;
    v.shownChannel = s.Channel;
    v.shownOnion = v.onion;
    v.refresh = false;
  }

  // The pivot: the shown frame's own "pivot" slice before a global one, the last of each.
  Vec2 pivot{};
  bool hasPivot = false, framePivot = false;
  for (const art::Slice& sl : info.Slices) {
    if (sl.Name != "pivot" || cw <= 0 || ch <= 0) continue;
    const bool own = sl.Frame == shown;
    if (!own && !sl.Frame.empty()) continue;
    // Once a slice of the shown frame is found, later global ones no longer replace it, while a
    // later one of the same frame still does.
    if (framePivot && !own) continue;
    // Stored as a fraction of the canvas: (16, 32) on 32 × 32 becomes (0.5, 1).
    pivot = {float(sl.Pivot.X) / cw, float(sl.Pivot.Y) / ch};
    hasPivot = true;
    framePivot = framePivot || own;
  }

  v.canvasStatus = std::string(drawImageCanvas(*ctx, v.pixels, v.display, v.viewport, 0, v.canvasBackground, v.grid,
                                               hasPivot ? &pivot : nullptr, x, y, w, h, {}, v.caption));

  if (v.tiled && v.pixels) {
    const render::texture::Region reg = v.display.region(*ctx, v.pixels, 0);
    if (reg.Texture.Gen != 0) {
      // The neighbouring copies reach beyond the panel and must be cut off at its edge.
      c.PushClip(box);
      const auto r = v.viewport.rect(cw, ch, x, y, w, h);
      // Draws the eight neighbours, each shifted by whole image sizes. The middle one is skipped
      // because the canvas call above drew it; the outline then marks it among the copies.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx != 0 || dy != 0)
            c.List().Texture(reg, {r[0] + float(dx) * r[2], r[1] + float(dy) * r[3], r[2], r[3]}, {1, 1, 1, 1});
      c.List().RectOutline({r[0], r[1], r[2], r[3]}, c.Theme.Accent, 1);
      c.PopClip();
    }
  }
  // Comes after the canvas was drawn because that call also sets the status, which the hint
  // replaces.
  if (!v.construction.empty())
    v.canvasStatus = v.constructionTool == ToolCurve
                         ? text::Tr("editor.art.curve_hint",
                                    "Curve: click start, end, then two control points. Esc cancels.")
                         : text::Tr("editor.art.polygon_hint",
                                    "Polygon: click vertices, then Enter or the first vertex to finish. Esc cancels.");
  drawSelection(c, p, x, y, w, h);
}

}  // namespace vorn::modules::render2d::editor
