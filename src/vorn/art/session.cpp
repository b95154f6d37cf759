/*
 * Drives interactive editing of one document. A pointer gesture draws into an uncommitted edit
 * held in draft_, and ending it prepares a change that is handed to the history host; Execute and
 * Paste do the same in a single call. The current layer, frame and channel supply the target for
 * these operations and are moved to existing items after history changes. While a draft is open,
 * calls that would change the target, the selection or the document are mostly refused, and Undo
 * cancels the gesture instead. Previews render the draft on the current frame and the committed
 * state on other frames.
 */
#include "vorn/art/session.hpp"

#include "vorn/art/internal.hpp"
#include "vorn/art/jsonmap.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
errs::Error sessionBusy() { return artError("art: a gesture is active"); }
errs::Error sessionFinishFirst() { return artError("art: finish or cancel the current gesture"); }
// Execute uses this to choose what to fill in: these kinds get their brush resolved, and the
// others get the active cel when none was named.
bool sessionDrawingKind(std::string_view k) {
  return k == "fill" || k == "line" || k == "curve" || k == "stroke" || k == "ellipse" || k == "polygon" ||
         k == "gradient" || k == "rectangle";
}
}  // namespace

// Brush sizes and isolation are written only when set, so a reader must treat a missing key as no
// custom brush or no isolated layer.
std::string SessionInfoJSON(const SessionInfo& i) {
  jsonmap::Writer w;
  w.BeginObject().Key("document");
  jsonmap::WriteInfo(w, i.Document);
  w.Field("layer", i.Layer).Field("frame", i.Frame).Field("channel", i.Channel).Field("undo", i.Undo);
  w.Field("redo", i.Redo).Field("dirty", i.Dirty).Field("gesture", i.Gesture).Rect("selection", i.Selection);
  w.Field("selectedPixels", i.SelectedPixels);
  if (i.BrushWidth != 0) w.Field("brushWidth", i.BrushWidth);
  if (i.BrushHeight != 0) w.Field("brushHeight", i.BrushHeight);
  if (!i.Isolation.empty()) w.Field("isolation", i.Isolation);
  w.EndObject();
  return w.Take();
}

Session::Session() : preview_(std::make_unique<previewCache>()) {}
// Defined here, where previewCache is a complete type, because the unique_ptr needs that to delete
// it.
Session::~Session() = default;

// Targets the first layer, first frame and albedo, and takes the present revision as the saved
// point. The history pointer is kept but not owned, so the host must outlive the session.
errs::Result<std::unique_ptr<Session>> NewSession(std::shared_ptr<Document> doc, HistoryHost* history) {
  if (!doc || !history) return std::unexpected(artError("art: document and history host are required"));
  const Info info = doc->GetInfo();
  auto cp = doc->TakeCheckpoint(info.Revision);
  if (!cp) return std::unexpected(cp.error());
  std::unique_ptr<Session> s(new Session());
  s->Document = std::move(doc);
  s->History = history;
  s->Layer = info.Layers.front().Id;
  s->Frame = info.Frames.front().Id;
  s->Channel = "albedo";
  s->saved_ = std::move(*cp);
  return s;
}

// Gathers a summary from the document, the history and the session's own fields. Dirty is worked
// out against saved_ on each call and is not kept as a flag, so it follows undo and redo too.
SessionInfo Session::GetInfo() const {
  SessionInfo i;
  i.Document = Document->GetInfo();
  i.Layer = Layer;
  i.Frame = Frame;
  i.Channel = Channel;
  std::tie(i.Undo, i.Redo) = History->Counts();
  i.Dirty = Document->DirtySince(saved_);
  i.Gesture = draft_ != nullptr;
  i.Selection = BoundsOf(Selection.get());
  i.SelectedPixels = CountOf(Selection.get());
  if (customBrush_) i.BrushWidth = customBrush_->Width, i.BrushHeight = customBrush_->Height;
  i.Isolation = IsolatedLayer;
  return i;
}

// On failure the earlier saved point is kept.
errs::Status Session::MarkSaved(uint64_t revision) {
  auto cp = Document->TakeCheckpoint(revision);
  if (!cp) return std::unexpected(cp.error());
  saved_ = std::move(*cp);
  return {};
}

// The default checkpoint carries no owner or state from this document, so the earlier saved point
// is forgotten.
void Session::MarkUnsaved() { saved_ = Checkpoint(); }

// Builds the saved point from the state the snapshot holds, not from the document's present one.
// Edits made after the snapshot was taken are therefore not counted as saved.
errs::Status Session::MarkSnapshotSaved(const Snapshot& snap) {
  if (!snap || snap.owner_ != Document) return std::unexpected(artError("art: saved snapshot belongs to another document"));
  Checkpoint cp;
  cp.owner_ = Document->Id();
  cp.state_ = snap.view_->current_;
  saved_ = std::move(cp);
  return {};
}

// Finds the cel for the current layer, frame and channel, and returns an empty ID when there is
// none. Callers pass that empty ID on and let the document answer for it.
ID Session::ActiveCel() const {
  auto sh = Document->take();  // the state itself, without copying its lists
  // The fallback list is filled only when the state cannot be taken. It is a const local so that
  // both sides of the choice below have the same type and the loop can refer to either without
  // copying.
  const std::vector<Cel> closed = sh ? std::vector<Cel>() : Document->GetInfo().Cels;
  for (const Cel& c : sh ? sh->current->Cels : closed)
    if (c.Layer == Layer && c.Frame == Frame && c.Channel == Channel) return c.Id;
  return {};
}

// An empty argument keeps the current value. All three are checked before any is stored, so a bad
// channel does not leave a new layer half selected.
errs::Status Session::Select(const ID& layer, const ID& frame, std::string_view channel) {
  if (draft_) return std::unexpected(sessionFinishFirst());
  const Info info = Document->GetInfo();
  if (!layer.empty() && std::none_of(info.Layers.begin(), info.Layers.end(), [&](const art::Layer& l) { return l.Id == layer; }))
    return std::unexpected(artError("art: missing layer"));
  if (!frame.empty() && std::none_of(info.Frames.begin(), info.Frames.end(), [&](const art::Frame& f) { return f.Id == frame; }))
    return std::unexpected(artError("art: missing frame"));
  if (!channel.empty() && !validChannel(channel)) return std::unexpected(artError("art: invalid channel"));
  if (!layer.empty()) Layer = layer;
  if (!frame.empty()) Frame = frame;
  if (!channel.empty()) Channel = std::string(channel);
  return {};
}

// An empty ID turns isolation off. There is no draft check, so this may be changed during a
// gesture, but the layer must already be in the committed document.
errs::Status Session::SetIsolation(const ID& layer) {
  if (layer.empty()) {
    IsolatedLayer.clear();
    return {};
  }
  const Info info = Document->GetInfo();
  if (std::none_of(info.Layers.begin(), info.Layers.end(), [&](const art::Layer& l) { return l.Id == layer; }))
    return std::unexpected(artError("art: missing isolated layer"));
  IsolatedLayer = layer;
  return {};
}

// Brushes of other sources pass through unchanged. Stamp and pattern brushes receive the captured
// pixels and fail if nothing was captured.
errs::Result<Brush> Session::resolveBrush(const Brush& brush) const {
  if (brush.Source != "stamp" && brush.Source != "pattern") return brush;
  if (!customBrush_) return std::unexpected(artError("art: capture a brush from a selection first"));
  Brush b = brush;
  b.Pattern = customBrush_;
  b.Stamp = brush.Source == "stamp";
  if (b.Stamp) {
    // A stamp takes its size from the captured pixels, using the longer side: a 5 by 9 capture
    // gives 9. Rounding and pixel-perfect drawing are switched off for it, while a pattern brush
    // keeps the caller's settings.
    b.Size = std::max(customBrush_->Width, customBrush_->Height);
    b.Round = false;
    b.PixelPerfect = false;
  }
  return b;
}

errs::Result<Brush> Session::PreviewBrush(const Brush& brush) const {
  auto b = resolveBrush(brush);
  if (!b) return std::unexpected(b.error());
  // Gives the caller a new Clipboard object in place of the one shared with the session.
  if (b->Pattern) b->Pattern = std::make_shared<const art::Clipboard>(*b->Pattern);
  return b;
}

// Drops the gesture's edit and begins a fresh one at the gesture's revision with its cel.
errs::Status Session::restartDraft() {
  if (draft_) draft_->Cancel();
  gesture_.reset();
  // Uses the revision recorded when the gesture began, so each redraw starts from the same base.
  // If the document has moved on, Begin can refuse instead of mixing two states.
  auto e = Document->Begin(gestureRevision_, tool_);
  if (!e) {
    // Clears the cancelled edit so the session does not look as if a gesture were still active.
    draft_.reset();
    return std::unexpected(e.error());
  }
  draft_ = std::move(*e);
  // A failure here leaves the new draft open; the gesture methods that lead here cancel it when
  // they see the error.
  auto cel = draft_->EnsureCel(Layer, Frame, Channel);
  if (!cel) return std::unexpected(cel.error());
  return {};
}

// Redraws the whole shape from the start point on each move. Beginning from a fresh draft removes
// the previous outline, which would otherwise pile up as the pointer is dragged.
errs::Status Session::previewShape(Point to) {
  if (auto ok = restartDraft(); !ok) return ok;
  auto cel = draft_->EnsureCel(Layer, Frame, Channel);
  if (!cel) return std::unexpected(cel.error());
  if (tool_ == "gradient")
    return draft_->Gradient(Background(), *cel, start_, to, brush_.Paint, brush_.Background, Selection.get(),
                            brush_.Dither > 0);
  return draft_->Shape(*cel, tool_, start_, to, brush_, Selection.get(), filled_);
}

// Opens the draft and records everything later moves need: start point, resolved brush, tool and
// base revision. The brush is resolved before the edit begins, so a missing capture leaves nothing
// to clean up.
errs::Status Session::BeginGesture(std::string_view tool, Point at, bool filled, const Brush& brush) {
  if (draft_) return std::unexpected(artError("art: a gesture is already active"));
  static constexpr std::string_view kTools[] = {"pencil", "eraser", "line", "rectangle", "ellipse", "gradient", "curve", "polygon"};
  if (std::find(std::begin(kTools), std::end(kTools), tool) == std::end(kTools))
    return std::unexpected(artError("art: unsupported pointer tool"));
  auto b = resolveBrush(brush);
  if (!b) return std::unexpected(b.error());
  auto e = Document->Begin(Document->Revision(), std::string(tool));
  if (!e) return std::unexpected(e.error());
  draft_ = std::move(*e);
  gestureRevision_ = draft_->GetInfo()->Revision;
  start_ = at;
  brush_ = *b;
  filled_ = filled;
  tool_ = std::string(tool);
  // Zero means that no multi-point shape has been drawn yet, which EndGesture checks.
  shapePoints_ = 0;
  // From here on the draft is open, so each error must also cancel it or later calls would find a
  // gesture still active.
  auto fail = [&](errs::Error err) {
    CancelGesture();
    return std::unexpected(std::move(err));
  };
  auto cel = draft_->EnsureCel(Layer, Frame, Channel);
  if (!cel) return fail(cel.error());
  // Freehand tools keep one stroke alive for the whole gesture and add to it, unlike the shape
  // tools, which are redrawn on each move.
  if (tool_ == "pencil" || tool_ == "eraser") {
    Brush stroke = brush_;
    stroke.Erase = tool_ == "eraser";
    auto g = draft_->Stroke(*cel, Selection.get(), stroke);
    if (!g) return fail(g.error());
    gesture_ = std::move(*g);
    if (auto ok = gesture_->Point(at); !ok) return fail(ok.error());
  } else if (!multiPoint()) {
    // Draws the shape with both ends at the starting point, so a click without a drag still
    // produces something. Curve and polygon skip this and wait for their points.
    if (auto ok = previewShape(at); !ok) return fail(ok.error());
  }
  return {};
}

// Freehand strokes consume the points in order, while two-point shapes need only the last one. An
// empty list changes nothing.
errs::Status Session::MoveGesture(std::span<const Point> points) {
  if (!draft_) return std::unexpected(artError("art: no active gesture"));
  if (points.size() > size_t(kMaxPoints)) return std::unexpected(ErrLimit());
  if (points.empty()) return {};
  if (multiPoint()) return PreviewGesturePoints(points);
  errs::Status r;
  if (gesture_) {
    for (const Point& p : points) {
      r = gesture_->Point(p);
      if (!r) break;
    }
  } else {
    r = previewShape(points.back());
  }
  // A drawing error abandons the whole gesture, including the parts already drawn.
  if (!r) CancelGesture();
  return r;
}

// Redraws a curve from exactly four points or a polygon from at least three. A wrong count is
// refused before anything is touched, so the gesture stays active; an error while drawing cancels
// it.
errs::Status Session::PreviewGesturePoints(std::span<const Point> points) {
  if (!draft_ || !multiPoint()) return std::unexpected(artError("art: no active multi-point shape"));
  if ((tool_ == "curve" && points.size() != 4) || (tool_ == "polygon" && points.size() < 3))
    return std::unexpected(artError("art: incomplete shape points"));
  if (points.size() > size_t(kMaxPoints)) return std::unexpected(ErrLimit());
  auto run = [&]() -> errs::Status {
    if (auto ok = restartDraft(); !ok) return ok;
    auto cel = draft_->EnsureCel(Layer, Frame, Channel);
    if (!cel) return std::unexpected(cel.error());
    if (tool_ == "curve") return draft_->Curve(*cel, {points[0], points[1], points[2], points[3]}, brush_, Selection.get());
    return draft_->Polygon(*cel, points, Selection.get(), filled_, brush_);
  };
  if (auto ok = run(); !ok) {
    CancelGesture();
    return ok;
  }
  // Recorded only after a successful draw, so EndGesture can tell a finished shape from one that
  // was merely begun.
  shapePoints_ = int64_t(points.size());
  return {};
}

// Ending with no active gesture succeeds and does nothing.
errs::Status Session::EndGesture() {
  if (!draft_) return {};
  if (multiPoint() && shapePoints_ == 0) {
    CancelGesture();
    return std::unexpected(artError("art: incomplete shape points"));
  }
  // The draft is moved out before the history runs, so the session is already idle during Exec and
  // stays so if Prepare or Exec fails.
  std::unique_ptr<Edit> e = std::move(draft_);
  gesture_.reset();
  shapePoints_ = 0;
  // The change must be taken before the edit is cancelled. The result is checked afterwards so
  // that both outcomes release the edit.
  auto ch = e->Prepare();
  e->Cancel();
  if (!ch) return std::unexpected(ch.error());
  return History->Exec(std::move(*ch));
}

void Session::CancelGesture() {
  // The stroke was obtained from the draft, so it is released first. With no gesture active, the
  // whole method does nothing.
  gesture_.reset();
  if (draft_) draft_->Cancel();
  draft_.reset();
  shapePoints_ = 0;
}

errs::Result<Paint> Session::SamplePaint(Point at) const {
  if (draft_) return std::unexpected(sessionFinishFirst());
  return Document->SamplePaint(ActiveCel(), Channel, at.X, at.Y);
}

// Undo, redo and operations can remove the layer or frame in use. A lost layer or frame falls back
// to the first one, while a lost isolation is cleared, since moving it would hide the rest of the
// picture.
void Session::repairSelection() {
  const Info info = Document->GetInfo();
  auto hasLayer = [&](const ID& id) {
    return std::any_of(info.Layers.begin(), info.Layers.end(), [&](const art::Layer& l) { return l.Id == id; });
  };
  if (!IsolatedLayer.empty() && !hasLayer(IsolatedLayer)) IsolatedLayer.clear();
  if (!hasLayer(Layer)) Layer = info.Layers.front().Id;
  if (std::none_of(info.Frames.begin(), info.Frames.end(), [&](const art::Frame& f) { return f.Id == Frame; }))
    Frame = info.Frames.front().Id;
}

// Runs one operation as a single history entry. Blank layer, frame and channel are filled in on a
// copy, so the caller's operation is not altered.
errs::Result<ID> Session::Execute(const Context& ctx, const Operation& op) {
  if (draft_) return std::unexpected(sessionBusy());
  Operation o = op;
  if (o.Layer.empty()) o.Layer = Layer;
  if (o.Frame.empty()) o.Frame = Frame;
  if (o.Channel.empty()) o.Channel = Channel;
  if (sessionDrawingKind(o.Kind)) {
    auto b = resolveBrush(o.Brush);
    if (!b) return std::unexpected(b.error());
    o.Brush = std::move(*b);
  } else if (o.Cel.empty()) {
    o.Cel = ActiveCel();
  }
  auto e = Document->Begin(Document->Revision(), o.Kind);
  if (!e) return std::unexpected(e.error());
  // Errors up to this point leave the history untouched, because the change reaches it only
  // through Exec below.
  auto id = (*e)->Execute(ctx, Selection.get(), o);
  if (!id) {
    (*e)->Cancel();
    return std::unexpected(id.error());
  }
  auto ch = (*e)->Prepare();
  (*e)->Cancel();
  if (!ch) return std::unexpected(ch.error());
  if (auto ok = History->Exec(std::move(*ch)); !ok) return std::unexpected(ok.error());
  // These kinds return the ID of the item they made, and the session moves to it so that the next
  // drawing goes there. Other kinds keep the current target.
  if (o.Kind == "add-frame" || o.Kind == "duplicate-frame") Frame = *id;
  if (o.Kind == "add-layer" || o.Kind == "duplicate-layer" || o.Kind == "merge-down") Layer = *id;
  // Needed after operations that delete, which may have removed the current layer or frame.
  repairSelection();
  return *id;
}

// During a gesture this only discards the draft and takes no step back in the history. Redo has no
// such meaning and is refused instead.
errs::Status Session::Undo() {
  if (draft_) {
    CancelGesture();
    return {};
  }
  if (auto ok = History->Undo(); !ok) return ok;
  repairSelection();
  return {};
}

errs::Status Session::Redo() {
  if (draft_) return std::unexpected(sessionBusy());
  if (auto ok = History->Redo(); !ok) return ok;
  repairSelection();
  return {};
}

// Replaces the selection only once the new one was made, so an error keeps the old one. Lasso
// points and the wand's tolerance are checked by the functions that build the mask.
errs::Status Session::SetSelection(std::string_view mode, std::span<const Point> points, int64_t tolerance) {
  if (draft_) return std::unexpected(sessionBusy());
  const Info info = Document->GetInfo();
  const int64_t W = info.Canvas.Width, H = info.Canvas.Height;
  errs::Result<SelectionRef> made;
  if (mode == "all") {
    made = RectSelection(W, H, Point{0, 0}, Point{W, H}, false);
  } else if (mode == "none") {
    // A null selection is stored here, which differs from an empty mask: CaptureBrush tests for
    // both.
    made = SelectionRef();
  } else if (mode == "wand") {
    if (points.size() != 1) return std::unexpected(artError("art: wand needs one point"));
    made = Document->Wand(ActiveCel(), points[0].X, points[0].Y, tolerance, true);
  } else if (mode == "lasso") {
    made = LassoSelection(W, H, points);
  } else if (mode == "rectangle" || mode == "ellipse") {
    if (points.size() != 2) return std::unexpected(artError("art: selection needs two points"));
    const Point a{std::min(points[0].X, points[1].X), std::min(points[0].Y, points[1].Y)};
    // The two points name pixels and both are included, while RectSelection excludes its far edge.
    // Points at x = 2 and x = 5 become 2 to 6 and cover four pixels; the same point twice selects
    // one.
    const Point b{std::max(points[0].X, points[1].X) + 1, std::max(points[0].Y, points[1].Y) + 1};
    made = RectSelection(W, H, a, b, mode == "ellipse");
  } else {
    return std::unexpected(artError("art: unsupported selection"));
  }
  if (!made) return std::unexpected(made.error());
  Selection = std::move(*made);
  return {};
}

// Reads from the document and not the draft, so copying during a gesture leaves out the unfinished
// drawing. A failed copy keeps the earlier clipboard.
errs::Status Session::Copy() {
  auto c = Document->Copy(ActiveCel(), Selection.get());
  if (!c) return std::unexpected(c.error());
  Clipboard = std::make_shared<const art::Clipboard>(std::move(*c));
  return {};
}

errs::Status Session::Paste(Point at) {
  if (draft_) return std::unexpected(sessionBusy());
  if (!Clipboard) return std::unexpected(artError("art: clipboard is empty"));
  auto e = Document->Begin(Document->Revision(), "Paste");
  if (!e) return std::unexpected(e.error());
  Edit& ed = **e;
  // Creating the cel and pasting into it share one edit, so a single undo removes both.
  auto cel = ed.EnsureCel(Layer, Frame, Channel);
  errs::Status ok = cel ? ed.Paste(*cel, *Clipboard, at, Selection.get()) : errs::Status(std::unexpected(cel.error()));
  if (!ok) {
    ed.Cancel();
    return ok;
  }
  auto ch = ed.Prepare();
  ed.Cancel();
  if (!ch) return std::unexpected(ch.error());
  return History->Exec(std::move(*ch));
}

// Copies the selected pixels of the active cel into a brush of the session's own, so later edits
// to the cel do not alter it.
errs::Status Session::CaptureBrush() {
  if (draft_) return std::unexpected(sessionFinishFirst());
  if (!Selection || Selection->Count() == 0) return std::unexpected(artError("art: select a brush region first"));
  const Rect b = Selection->Bounds();
  // The limit is on the bounding box, so two selected pixels far apart can be refused even though
  // few pixels are selected.
  if (b.Dx() > 128 || b.Dy() > 128) return std::unexpected(artError("art: custom brushes are limited to 128 by 128 pixels"));
  auto c = Document->Copy(ActiveCel(), Selection.get());
  if (!c) return std::unexpected(c.error());
  customBrush_ = std::make_shared<const art::Clipboard>(std::move(*c));
  // Both capturing and clearing raise this number, so a new brush of the same size still counts as
  // a change.
  ++brushRevision_;
  return {};
}

void Session::ClearBrush() {
  customBrush_.reset();
  ++brushRevision_;
}

Point Session::BrushSize() const {
  return customBrush_ ? Point{customBrush_->Width, customBrush_->Height} : Point{};
}

// Chooses between draft and committed state and renders it through the preview cache.
errs::Result<Image> Session::previewImage(const ID& frame, std::string_view channel, bool references,
                                          const ID& isolated) {
  std::shared_ptr<const state> current;
  {
    auto sh = Document->take();
    if (!sh) {
      if (sh.error() == ErrClosed()) preview_->clear();
      return std::unexpected(sh.error());
    }
    // Keeps a reference to the state so that sh can go out of scope before the slower rendering
    // starts.
    current = sh->current;
  }
  const RenderOptions opt{.Channel = std::string(channel), .References = references, .Isolate = isolated};
  // Only the frame being edited shows the draft. Other frames use the committed state and an empty
  // gesture region.
  if (draft_ && frame == Frame) {
    Edit::impl& e = draft_->internal();
    if (auto ok = e.open(); !ok) return std::unexpected(ok.error());
    // A structural change can affect pixels anywhere, so the whole canvas counts as touched.
    // Otherwise the edit's dirty rectangle is enough.
    const Rect gesture = e.structural ? Rect{{0, 0}, {e.work->Canvas.Width, e.work->Canvas.Height}} : e.dirty;
    return preview_->render(*e.work, frame, opt, gesture);
  }
  return preview_->render(*current, frame, opt, Rect{});
}

// An empty frame means the current one. Onion skins add one neighbouring frame on each side, with
// the same channel, reference and isolation settings.
errs::Result<Image> Session::Preview(const ID& frame, bool onion, bool references) {
  const ID f = frame.empty() ? Frame : frame;
  auto img = previewImage(f, Channel, references, IsolatedLayer);
  if (!img || !onion) return img;
  auto ghosts = Document->Onion(f, 1, 1, RenderOptions{.Channel = Channel, .References = references, .Isolate = IsolatedLayer});
  if (!ghosts) return std::unexpected(ghosts.error());
  // Steps through whole RGBA pixels, using one offset for both buffers, so the two images must
  // have the same size.
  for (size_t i = 0; i + 3 < img->Pix.size(); i += 4) {
    uint8_t* p = img->Pix.data() + i;
    const uint8_t* g = ghosts->Pix.data() + i;
    const Color c = blendFast(Color{g[0], g[1], g[2], g[3]}, Color{p[0], p[1], p[2], p[3]}, 255, BlendKind::Normal);
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
  }
  return img;
}

void Session::ClearPreview() { preview_->clear(); }

// Both values come from the cache that previewImage renders through, so they describe its
// rendering and not the session's selection or draft.
std::pair<Rect, uint64_t> Session::PreviewDamage() const { return {preview_->lastRegion(), preview_->serial()}; }

}  // namespace vorn::art
