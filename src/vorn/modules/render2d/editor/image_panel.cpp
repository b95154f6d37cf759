// The image viewer: its registration, the per-editor record with its tick, the document
// panel (toolbar, canvas, side column), the "Source frame" field, the asset inspector,
// the information sections and the scrolled columns.
#include <algorithm>
#include <bit>
#include <set>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;
using mrect = vorn::core::mathx::Rect;

namespace {

// This string is the document handler's ID, the prefix of the panel's ID, the ID scope pushed in
// Draw and the name tick matches open documents against, so all four uses have to keep the same
// value.
constexpr std::string_view kHandler = "render2d.image";

// "art/a.png" gives "a.png"; a path without a slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string lastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Advances the layout cursor by one row of height h.
void nextRow(ui::core::Context& c, float h) {
  auto& cur = c.Cursor();
  cur.Y += h + cur.Space;
}

// Three significant digits without trailing zeros: 0.5 stays "0.5" and 0.33333 becomes "0.333".
std::string pivotText(float v) { return fmt::format("{:.3g}", v); }

}  // namespace

// The flag belongs to the caller and is passed to the tree node by reference. It is returned after
// the node has been drawn, so the caller can decide in the same frame whether to draw the
// section's rows.
bool imageSection(ui::core::Context& c, std::string_view id, std::string_view label, bool& open) {
  wd::TreeNode(c, c.ID(id), label, open, false);
  return open;
}

// ---- registration ---------------------------------------------------------------------------

namespace {
// The image assets' content and source art, over the editor.
class imageSourceArt final : public vorn::editor::core::services::SourceArt {
 public:
  explicit imageSourceArt(EditorCtx* ed) : ed_(ed) {}
  errs::Result<std::pair<vorn::format::image::Image, std::string>> ImageContent(AssetID id,
                                                                               std::string_view repr) override {
    return contentPixels(*ed_, id, repr);
  }
  bool CanEditSourceArt(AssetID id) override { return canEditSourceArt(*ed_, id); }
  errs::Status EditSourceArt(AssetID id) override { return editSourceArt(*ed_, id); }

 private:
  // Not owned. The adapter keeps no state of its own, and the disable hook in imageHooks drops the
  // editor's reference to it.
  EditorCtx* ed_;
};
}  // namespace

// Hooks the viewer into the editor: the source art service, the document handler, the inspectors
// and the tick. Without an editor or a document manager it registers nothing and still reports
// success; otherwise the first registration that fails ends it and its error is returned.
errs::Status imageHooks(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  if (ed == nullptr || ed->Docs == nullptr) return {};
  ed->Art = std::make_shared<imageSourceArt>(ed);
  // A disabled part leaves no service behind that would call into it.
  r.OnDisable([ed] { ed->Art = nullptr; });
  // The panel factory, the inspectors and the tick each capture this shared pointer, which keeps
  // the one record alive while they stay registered. Panels get a bare pointer to it and so must
  // not outlive those callbacks.
  auto images = std::make_shared<imagesEditor>();
  images->ctx = ed;
  images->reg = &r;
  images->runner = ed->Background;
  docns::Handler h;
  h.ID = std::string(kHandler);
  h.Name = {"editor.image.document", "Image / Sprite"};
  h.Icon = "file.texture";
  h.Kinds = {"texture", "spriteregion", "atlaspage"};
  h.Extensions = {".png"};
  h.SourceExtensionsOnly = false;
  h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditMetadata.Bits | docns::CapPreview.Bits |
                    docns::CapRevealSource.Bits)};
  h.TextSource = false;
  // Asking for the state here creates the record and enters it in the states map before the
  // panel's first draw, so the tick can already poll it.
  h.Open = r.DocumentPanelFactory([images](AssetDocument& d) -> std::shared_ptr<vorn::editor::core::workspace::Panel> {
    if (imageState* st = images->state(d)) st->closed = false;
    return std::make_shared<imagePanel>(images.get(), &d);
  });
  if (auto st = r.DocumentHandler(std::move(h)); !st) return st;
  // These are the same kinds the handler above accepts; a kind added to one list needs the other
  // as well, or it would have a viewer without an inspector or the reverse.
  for (std::string_view kind : {"texture", "spriteregion", "atlaspage"})
    if (auto st = r.AssetInspector(kind, [images](EditorCtx& e, AssetID id) { images->inspect(e, id); }); !st)
      return st;
  r.Tick([images] { images->tick(); });
  return artHooks(r);
}

// ---- the record -----------------------------------------------------------------------------

imageState* imagesEditor::state(AssetDocument& d) {
  // View is an untyped pointer and the cast checks nothing, so a document passed in here must have
  // either an empty View or one that holds an imageState.
  auto st = std::static_pointer_cast<imageState>(d.View);
  if (!st || st->closed) {
    st = std::make_shared<imageState>(runner);
    d.View = st;
  }
  // The map keeps a bare pointer while the document's View owns the state. The tick therefore
  // compares the two before it reads through this pointer.
  states[d.ID] = st.get();
  // Every call refreshes the state against the document, so callers get a current record and need
  // no refresh of their own, unless they change the document afterwards as frameField does.
  st->refresh(*ctx, d);
  return st.get();
}

// Runs once per frame after drawing. It drops map entries whose document or state has gone, polls
// the rest, closes display resources that the frame did not use, and clears the "seen" flags for
// the next frame.
void imagesEditor::tick() {
  if (ctx == nullptr || ctx->Docs == nullptr) return;
  // The open documents of the viewer, found without building a map every frame.
  auto openDoc = [this](uint32_t id) -> AssetDocument* {
    // Two handler names count as open, so the record of a document opened as render2d.art.png is
    // kept too.
    for (const auto& a : ctx->Docs->AssetDocuments())
      if (a->ID == id && (a->Handler == kHandler || a->Handler == "render2d.art.png")) return a.get();
    return nullptr;
  };
  for (auto it = states.begin(); it != states.end();) {
    AssetDocument* found = openDoc(it->first);
    imageState* st = it->second;
    if (found == nullptr) {
      // The document is gone, and its View slot with the state: nothing here reads it.
      it = states.erase(it);
      continue;
    }
    AssetDocument& d = *found;
    // The View now holds another state or none, so the mapped pointer may be dangling. It is
    // compared as an address and not dereferenced before this test has passed.
    if (d.View.get() != st) {
      it = states.erase(it);
      continue;
    }
    st->poll(*ctx, d);
    if (st->closeAfterSave && !st->pendingSave && !d.Dirty()) {
      imagePanel(this, &d).close(false);
      it = states.erase(it);
      continue;
    }
    // viewSeen is set by the panel's Draw. A hidden panel gives up both its preview and its canvas
    // display; a visible one with the lit surface switched off gives up the preview alone.
    if (!st->viewSeen || !st->showPreview) st->preview.close(*ctx);
    if (!st->viewSeen) st->display.close(*ctx);
    // A channel palette whose field was not drawn is closed: it must not stay the UI's
    // modal, undrawn, holding the mouse.
    for (auto& [_, p] : st->pickers) {
      // Works as a handshake: whoever draws the picker's field sets drawn, and the tick reads it
      // and clears it again. A field that is folded away or scrolled out of the drawing for one
      // frame is enough to hide its palette.
      if (!p->drawn && p->palette && p->palette->Active() && ctx->UI != nullptr) p->palette->Hide(*ctx->UI);
      p->drawn = false;
    }
    // Cleared after the checks above, which need this frame's values; a panel that is not drawn
    // next frame is then noticed by the next tick.
    st->seen = st->viewSeen = false;
    ++it;
  }
}

// ---- the panel ------------------------------------------------------------------------------

std::string imagePanel::ID() const { return std::string(kHandler) + "/" + doc->Asset.String(); }
std::string imagePanel::Title() const { return vorn::editor::ext::DocumentTitle(doc->Path); }
bool imagePanel::Dirty() const { return doc->Dirty(); }

// A clean document closes at once. A dirty one stays open while the question is shown, and the
// answer's callback does the rest.
void imagePanel::RequestClose() {
  EditorCtx& ed = *owner->ctx;
  if (!doc->Dirty()) {
    close(false);
    return;
  }
  ctxns::Question q;
  q.Title = text::Tr("editor.image.close_title", "Unsaved import settings");
  q.Message = i18n::Tr("editor.image.close_message", "Save the metadata changes to {path} before closing?",
                       {i18n::Str("path", doc->Path)});
  q.Buttons = {text::Tr("editor.image.save", "Save settings"), text::Tr("editor.image.discard", "Discard changes"),
               text::Tr("editor.image.cancel", "Cancel")};
  // The callback runs later, when this panel and its document may be gone, so it captures the
  // asset's ID and looks the document up again. The record is captured as a bare pointer and has
  // to live until the answer comes.
  const AssetID asset = doc->Asset;
  imagesEditor* images = owner;
  q.Then = [images, asset](int answer) {
    EditorCtx& e = *images->ctx;
    AssetDocument* d = e.Docs != nullptr ? e.Docs->AssetDoc(asset) : nullptr;
    if (d == nullptr) return;
    // A panel object holds no more than the record and the document here, so a temporary one is
    // enough to reach close.
    imagePanel p(images, d);
    // The answer is the index in Buttons: 0 saves, 1 discards, and anything else leaves the
    // document open and unchanged. Reordering the buttons means changing these numbers.
    if (answer == 0) {
      imageState* st = images->state(*d);
      // Set before save is called, so the wish to close is on record however long the save takes.
      // If the document is already clean when save returns, it is closed right here.
      st->closeAfterSave = true;
      st->save(e, *d);
      if (!d->Dirty()) p.close(false);
    } else if (answer == 1) {
      p.close(true);
    }
  };
  ed.Ask(std::move(q));
}

// With force the document manager is told to close in spite of unsaved changes. If it refuses, the
// error is shown and the panel, the state and the map entry all stay as they were.
void imagePanel::close(bool force) {
  EditorCtx& ed = *owner->ctx;
  // The ID, the document's number and the View are copied before CloseAsset, since the document
  // may not exist afterwards. The copied View also keeps the state alive until its own close has
  // run.
  const std::string id = ID();
  const uint32_t docID = doc->ID;
  std::shared_ptr<void> view = doc->View;
  if (auto st = ed.Docs->CloseAsset(doc->Asset, force); !st) {
    ed.Notify(ctxns::LevelError, st.error().Text());
    return;
  }
  if (auto state = std::static_pointer_cast<imageState>(view)) state->close(ed);
  owner->states.erase(docID);
  // Comes last because it may destroy this panel; the ID is passed from the local copy and no
  // member is read after it.
  owner->reg->ClosePanel(id);
}

void imagePanel::Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) {
  if (f.UI == nullptr) return;
  EditorCtx& ed = *owner->ctx;
  ui::core::Context& c = *f.UI;
  imageState* st = owner->state(*doc);
  // Tells the next tick that the panel was drawn, which keeps the canvas display open.
  st->viewSeen = true;
  const float pad = c.Theme.Padding;
  // The panel's identity scope, as ID() names it, without building the text each frame.
  c.PushID(kHandler);
  c.PushIDInt(int64_t(doc->Asset.Hi));
  c.PushIDInt(int64_t(doc->Asset.Lo));
  c.PushClip(r);
  c.PushCursor({r.X + pad, r.Y + pad, std::max(0.0f, r.W - 2 * pad), c.Theme.RowHeight, c.Theme.Padding,
                c.Theme.Spacing});
  // Undoes the pushes above in reverse order on leaving Draw: cursor, clip, then the three ID
  // scopes. A push added above needs its pop here, or everything drawn after this panel gets the
  // wrong scope.
  struct pops {
    ui::core::Context& c;
    ~pops() {
      c.PopCursor();
      c.PopClip();
      c.PopID();
      c.PopID();
      c.PopID();
    }
  } undo{c};
  // Refers to the panel's own cursor. The canvas message and the side column push cursors of their
  // own and ask c.Cursor() again instead of using this reference.
  auto& cur = c.Cursor();
  const float rowH = cur.RowH;
  // Toolbar: what the canvas shows, its channel and background.
  {
    const std::string_view modes[] = {text::Tr("editor.image.source", "Source pixels"),
                                      text::Tr("editor.image.imported", "Imported pixels"),
                                      text::Tr("editor.image.generated", "Generated normal candidate")};
    // The generated candidate is offered for the "height" role alone. If the role changes while
    // mode is 2, shown becomes 2 and the next line puts the mode back to 0, so the combo never
    // gets an index past its entries.
    const size_t shown = st->role == "height" ? 3 : 2;
    if (st->mode >= int(shown)) st->mode = 0;
    const std::span<const std::string_view> mv(modes, shown);
    // Three equal boxes with a gap of 4: a width of 300 gives boxes 96 wide at offsets 0, 100 and
    // 200.
    const float w3 = cur.W / 3 - 4;
    int mode = st->mode;
    if (wd::Combo(c, c.ID("mode"), &mode, mv, false, {cur.X, cur.Y, w3, rowH})) {
      st->mode = mode;
      // The other picture may have a different size, so the zoom and pan are marked as not set up
      // and the old picture's display is closed.
      st->viewport.Ready = false;
      st->display.close(ed);
    }
    int ch = st->channel;
    if (wd::Combo(c, c.ID("channel"), &ch, channelLabels(), false, {cur.X + cur.W / 3, cur.Y, w3, rowH}))
      st->channel = imageChannel(ch);
    const std::string_view bv[] = {text::Tr("editor.image.checker", "Checkerboard"),
                                   text::Tr("editor.image.light_background", "Light background"),
                                   text::Tr("editor.image.dark_background", "Dark background")};
    int bg = st->background;
    if (wd::Combo(c, c.ID("background"), &bg, bv, false, {cur.X + 2 * cur.W / 3, cur.Y, w3, rowH})) st->background = bg;
    nextRow(c, rowH);
  }
  bool fitNow = false, oneNow = false;
  {
    // The button results are kept until the pixels and the canvas rectangle are known further
    // down; fitting needs both.
    fitNow = wd::ButtonRect(c, c.ID("fit"), text::Tr("editor.image.fit", "Fit"), {cur.X, cur.Y, 52, rowH});
    oneNow = wd::ButtonRect(c, c.ID("one"), "1:1", {cur.X + 58, cur.Y, 52, rowH});
    wd::ToggleButton(c, c.ID("grid"), text::Tr("editor.image.grid", "Pixel grid"), &st->grid,
                     {cur.X + 116, cur.Y, 80, rowH});
    // Takes what is left after the three buttons before it, within limits: a row of 300 leaves 98,
    // one of 220 is held at 60, and from 327 on it stays at 125.
    const float tw = std::clamp(cur.W - 202, 60.0f, 125.0f);
    wd::ToggleButton(c, c.ID("surface"), text::Tr("editor.image.surface", "Lit surface"), &st->showPreview,
                     {cur.X + 202, cur.Y, tw, rowH});
    nextRow(c, rowH);
  }
  if (!st->content.Frames.empty()) owner->frameField(*doc, *st);
  if (canCopyPNGToArt(ed, *doc)) {
    if (wd::Button(c, text::Tr("editor.art.png_edit_copy", "Edit as .vnart copy\u2026")))
      if (auto e = askPNGArtCopy(ed, *doc); !e) ed.Notify(ctxns::LevelError, e.error().Text());
    // An animation needs more than one frame, so an unsliced image or one with a single slice does
    // not offer this.
    if (st->meta && st->meta->Subs.size() > 1 &&
        wd::Button(c, text::Tr("editor.art.png_frames_copy", "Create animation from PNG slices\u2026")))
      if (auto e = askPNGFramesArtCopy(ed, *doc); !e) ed.Notify(ctxns::LevelError, e.error().Text());
  }
  // A zero selection means the whole image, so the asset itself stands in for it.
  const AssetID sel = doc->Selected.IsZero() ? doc->Asset : doc->Selected;
  if (ed.Art && ed.Art->CanEditSourceArt(sel))
    if (wd::Button(c, text::Tr("editor.art.edit_source", "Edit Source Art")))
      if (auto e = ed.Art->EditSourceArt(sel); !e) ed.Notify(ctxns::LevelError, e.error().Text());
  wd::LabelDim(c, text::Tr("editor.image.navigation",
                           "Wheel: zoom under cursor \u00b7 middle/right drag: pan \u00b7 pixel values are original bytes"));
  // The canvas and the side column, side by side from 500 units wide, else stacked.
  const float top = cur.Y, footer = r.Y + r.H - 28;
  const float h0 = std::max(32.0f, footer - top);
  // About a third of the panel, held between 210 and 300: a width of 500 gives 170 and is raised
  // to 210, 800 gives 272, and 900 gives 306 and is cut to 300.
  const float side = std::min(300.0f, std::max(210.0f, 0.34f * r.W));
  mrect canvas, column;
  if (r.W >= 500) {
    // With a cursor width of 884 and a side of 300 the canvas gets 574, and after the gap of 10
    // the column gets 300 again. The minimum of 64 matters for very narrow rows.
    const float cw = std::max(64.0f, cur.W - side - 10);
    canvas = {cur.X, top, cw, h0};
    column = {cur.X + cw + 10, top, std::max(80.0f, cur.W - cw - 10), h0};
  } else {
    // Stacked, the canvas takes the upper half and the column begins 8 below it and ends at the
    // footer, unless its minimum height of 30 pushes it further.
    canvas = {cur.X, top, cur.W, h0 / 2};
    column = {cur.X, top + h0 / 2 + 8, cur.W, std::max(30.0f, footer - top - h0 / 2 - 8)};
  }
  pixelsRef px = st->pixels();
  if (px) {
    const Vec2 isz{float(px->data.Width), float(px->data.Height)};
    if (fitNow) st->viewport.fit(isz, {canvas.W, canvas.H});
    if (oneNow) st->viewport.oneToOne(isz, {canvas.W, canvas.H}, c.Scale());
  }
  std::optional<Vec2> pivot;
  // The image's own pivot is the default, and a selected frame replaces it. Without metadata no
  // pivot is passed to the canvas at all.
  if (st->meta) {
    std::array<float, 2> p = st->meta->EffectivePivot();
    if (const asset::SourceFrame* fr = st->meta->Frame(doc->Selected)) p = fr->EffectivePivot();
    pivot = Vec2{p[0], p[1]};
  }
  const std::string_view caption = drawImageCanvas(ed, px, st->display, st->viewport, st->channel, st->background,
                                                   st->grid, pivot ? &*pivot : nullptr, canvas.X, canvas.Y, canvas.W,
                                                   canvas.H, st->highlight, st->caption);
  // With nothing to show, the reason depends on the mode: the import's error, a hint to prepare
  // the candidate, or the source's error. It is wrapped and clipped to the canvas so that a long
  // message cannot run into the side column.
  if (!px) {
    const std::string_view why =
        st->mode == 1   ? std::string_view(st->content.ImportedError)
        : st->mode == 2 ? std::string_view(text::Tr("editor.image.no_candidate",
                                                    "Prepare a generated normal candidate from the height settings."))
                        : std::string_view(st->content.SourceError);
    c.PushClip(canvas);
    c.PushCursor({canvas.X + pad, canvas.Y + pad, canvas.W - 2 * pad, rowH, pad, c.Theme.Spacing});
    wd::walkWrapped(c, why, canvas.W - 2 * pad, [&](std::string_view line) {
      c.List().Text(line, c.Cursor().X, wd::textY(c, c.Cursor().X, c.Cursor().Y, c.Cursor().W, rowH), c.Theme.Warn);
      nextRow(c, rowH);
    });
    c.PopCursor();
    c.PopClip();
  }
  c.List().Text(caption, r.X + pad, footer + 5, c.Theme.TextDim);
  // The side column: the lit preview, the metadata controls and the information.
  c.PushClip(column);
  c.PushCursor({column.X + pad, column.Y + pad, std::max(0.0f, column.W - 2 * pad), rowH, pad, c.Theme.Spacing});
  wd::ScrollRegion scroll = st->beginScroll(ed, 0);
  if (st->showPreview) {
    const float pw = c.Cursor().W;
    // Follows the column's width but stays between 100 and 240: a column of 180 gives 164, one of
    // 300 gives 284 and is cut to 240.
    float ph = std::min(240.0f, std::max(100.0f, column.W - 16));
    if (!(ph > 0)) ph = rowH;
    const imageSurface s = st->surface(ed, *doc);
    // The generated candidate is handed over for the "height" role alone; other roles pass an
    // empty reference.
    st->preview.draw(ed, st->role == "height" ? st->candidate.good : pixelsRef{}, c.Cursor().X, c.Cursor().Y, pw, ph, s,
                     st->content.SourceRect);
    nextRow(c, ph);
    st->preview.fields(ed);
  }
  // Section set 0 belongs to the panel and set 1 to the inspector, so folding a section in one
  // leaves the other as it is.
  owner->metadataControls(*doc, *st, st->sections[0]);
  owner->info(*doc, *st, st->sections[0]);
  scroll.End();
  c.PopCursor();
  c.PopClip();
}

// The index picks both the widget ID and the stored scroll position: 0 is the panel's side column,
// 1 the inspector's import view and 2 its slicing view. Sharing an index would make two views
// scroll together.
wd::ScrollRegion imageState::beginScroll(EditorCtx& ed, int i) {
  if (ed.UI == nullptr) return {};
  ui::core::Context& c = *ed.UI;
  return wd::BeginScrolled(c, c.IDInt(100 + i), scroll[size_t(i)]);
}

// ---- the frame field ------------------------------------------------------------------------

void imagesEditor::frameField(AssetDocument& d, imageState& st) {
  ui::core::Context& c = *ctx->UI;
  // Entry 0 is the whole image, so frame i sits at entry i + 1: with Frames[2] selected, current
  // is 3. A selection that matches no frame shows as entry 0.
  std::vector<std::string> names = {text::Tr("editor.image.whole_sheet", "Whole image")};
  int current = 0;
  for (size_t i = 0; i < st.content.Frames.size(); ++i) {
    names.push_back(st.content.Frames[i].Name);
    if (st.content.Frames[i].ID == d.Selected) current = int(i + 1);
  }
  // These views point into names, which must not change from here until the combo has been drawn.
  std::vector<std::string_view> nv(names.begin(), names.end());
  auto [label, field] = wd::FieldRects(c, text::Tr("editor.image.frame", "Source frame"));
  (void)label;
  int pick = current;
  if (wd::Combo(c, c.ID("frame"), &pick, nv, false, field) && pick != current) {
    // Falls back to the whole image first, and a valid frame entry then overrides it. This way the
    // ID and the name of the selection change together.
    d.Selected = d.Asset;
    d.Subasset.clear();
    if (pick > 0 && size_t(pick) <= st.content.Frames.size()) {
      d.Selected = st.content.Frames[size_t(pick - 1)].ID;
      d.Subasset = st.content.Frames[size_t(pick - 1)].Name;
    }
    // The state was refreshed for the old selection when this frame began, so it is refreshed
    // again to let the rest of the frame show the new one.
    st.refresh(*ctx, d);
  }
}

// ---- the asset inspector --------------------------------------------------------------------

void imagesEditor::inspect(EditorCtx& ed, AssetID id) {
  if (ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  auto got = ed.DocumentForAsset(id);
  if (!got) {
    wd::LabelWrapped(c, got.error().Text(), true);
    return;
  }
  AssetDocument& d = **got;
  imageState* st = state(d);
  c.PushID("image.inspector:" + d.Asset.String());
  struct pop {
    ui::core::Context& c;
    ~pop() { c.PopID(); }
  } undo{c};
  // Slicing needs the slicer, the whole image rather than one of its frames, metadata that can be
  // edited and has no error or conflict, and decoded source pixels. The code below relies on this
  // when it reads meta and Source without further checks.
  const bool slicing = ed.Slicer != nullptr && id == d.Asset && d.Caps.Has(docns::CapEditMetadata) &&
                       d.Metadata != nullptr && !d.Metadata->Conflict && !d.Metadata->ReadOnly && st->meta &&
                       !st->metaError && st->content.Source;
  // Mode 0 means the user has not chosen yet: an image that already has slices opens in the
  // slicing view, others in the import view. Modes 1 and 2 fix the import and the slicing view.
  bool sliceView = slicing && (st->inspectorMode == 2 || (st->inspectorMode == 0 && !st->meta->Subs.empty()));
  auto& cur = c.Cursor();
  const std::string file = lastElement(d.Path);
  if (slicing) {
    // The label names the view the button leads to, not the one being shown.
    std::string label = sliceView ? text::Tr("editor.image.channels", "Surface channels and import settings")
                                  : text::Tr("editor.shell.slicing", "Slicing");
    const float maxW = 0.55f * cur.W;
    // The button may take 55 percent of the row, with 24 units around its text. In a row of 300
    // that is 165, so a label wider than 141 gives way to the short one.
    if (sliceView && c.Font() != nullptr && c.Font()->Measure(label).X + 24 > maxW)
      label = text::Tr("editor.shell.import", "Import");
    float bw = maxW;
    if (c.Font() != nullptr) bw = std::min(maxW, c.Font()->Measure(label).X + 24);
    const float rowH = cur.RowH;
    const bool pressed = wd::ButtonRect(c, c.ID("inspector.mode"), label, {cur.X + cur.W - bw, cur.Y, bw, rowH});
    std::string head = file;
    if (sliceView)
      head = fmt::format("{}  {}\u00d7{}", file, st->content.Source->data.Width, st->content.Source->data.Height);
    // Clips the file name short of the button, so a long name is cut off instead of running
    // beneath it.
    c.PushClip({cur.X, cur.Y, std::max(0.0f, cur.W - bw - 4), rowH});
    c.List().Text(head, cur.X, wd::textY(c, cur.X, cur.Y, cur.W, rowH), c.Theme.Text);
    c.PopClip();
    nextRow(c, rowH);
    if (pressed) {
      // Stores an explicit mode, so the choice no longer depends on whether slices exist. Flipping
      // sliceView as well lets the body below change in this same frame.
      st->inspectorMode = sliceView ? 1 : 2;
      sliceView = !sliceView;
    }
  } else {
    wd::Label(c, file);
  }
  if (sliceView) {
    wd::ScrollRegion s = st->beginScroll(ed, 2);
    ed.Slicer->Draw(id, *st->meta);
    metadataActions(d, *st);
    if (!st->message.empty()) wd::LabelWrapped(c, st->message, true);
    s.End();
    return;
  }
  wd::ScrollRegion s = st->beginScroll(ed, 1);
  if (wd::Button(c, text::Tr("editor.image.open", "Open Image / Sprite")))
    if (auto o = ed.OpenAsset(id); !o) st->message = o.error().Text();
  if (!st->content.Frames.empty()) frameField(d, *st);
  metadataControls(d, *st, st->sections[1]);
  info(d, *st, st->sections[1]);
  s.End();
}

// ---- information ----------------------------------------------------------------------------

void imagesEditor::info(AssetDocument& d, imageState& st, imageSections& sec) {
  EditorCtx& ed = *ctx;
  ui::core::Context& c = *ed.UI;
  imageTexts& tx = st.texts;
  if (st.content.Source) {
    const int64_t sw = st.content.Source->data.Width, sh = st.content.Source->data.Height;
    // The cache is given a slot, a key and a function that builds the text. The key has to cover
    // every value the text shows, here the role, width and height; one left out would leave an old
    // label on screen.
    wd::LabelDim(c, tx.get(imageSlot("size"), imageMix(imageMix(imageSlot(st.role), uint64_t(sw)), uint64_t(sh)), [&] {
      return fmt::format("{} \u00d7 {} \u00b7 {}", sw, sh, st.role);
    }));
  }
  if (!d.Note.empty()) wd::LabelWrapped(c, d.Note, true);
  if (!st.content.ImportedError.empty()) wd::LabelWrapped(c, st.content.ImportedError, true);
  std::string_view importError;
  // The error is looked up when the pipeline knows the asset and the runtime has an index. In any
  // other case it stays empty, which the code below treats as no failure.
  if (ed.Pipeline != nullptr)
    if (auto [e, ok] = ed.Pipeline->Entry(d.Asset); ok && ed.Runtime != nullptr)
      if (auto ie = ed.Runtime->Index() ? ed.Runtime->Index()->Lookup(d.Asset) : nullptr; ie) importError = ie->Error;
  if (!importError.empty())
    wd::LabelWrapped(c, tx.get(imageSlot("import_failed"), imageSlot(importError), [&] {
      return i18n::Tr("editor.image.import_failed",
                      "Current import failed; any imported image shown is last-good: {error}",
                      {i18n::Str("error", importError)});
    }),
                     true);
  if (imageSection(c, "image.section.details", text::Tr("editor.image.section_details", "Details"), sec.details)) {
    wd::LabelDim(c, d.Path);
    const AssetID shown = d.Selected.IsZero() ? d.Asset : d.Selected;
    wd::LabelDim(c, tx.get(imageSlot("asset_id"), imageMix(shown.Hi, shown.Lo),
                           [&] { return "AssetID: " + shown.String(); }));
    if (st.meta) {
      if (auto srgb = asset::TextureSRGB(st.role, st.meta->Settings))
        wd::LabelDim(c, tx.get(imageSlot("colorspace_info"), uint64_t(*srgb), [&] {
          return i18n::Tr("editor.image.colorspace_info", "Imported RGB: {space} \u00b7 alpha remains linear",
                          {i18n::Str("space", *srgb ? "sRGB" : "linear")});
        }));
      std::array<float, 2> p = st.meta->EffectivePivot();
      if (const asset::SourceFrame* fr = st.meta->Frame(d.Selected)) p = fr->EffectivePivot();
      // The key uses the exact bits of both floats. A change too small to show in three digits
      // rebuilds the same text, but no visible change is missed.
      wd::LabelWrapped(c, tx.get(imageSlot("pivot_info"), imageMix(std::bit_cast<uint32_t>(p[0]), std::bit_cast<uint32_t>(p[1])), [&] {
        return i18n::Tr("editor.image.pivot_info",
                        "Source/frame pivot: {x}, {y}. The surface preview uses a local center origin; node "
                        "origins are unchanged.",
                        {i18n::Str("x", pivotText(p[0])), i18n::Str("y", pivotText(p[1]))});
      }),
                       false);
    }
    const asset::RegionArtifact& reg = st.content.Region;
    if (!st.content.Page.IsZero()) {
      // The logical size is the size before trimming if both source dimensions are set, otherwise
      // the packed size. A 30×20 region with source 32×24 reports 32×24; with a source height of 0
      // it reports 30×20.
      const int64_t lw = (reg.SourceW != 0 && reg.SourceH != 0) ? reg.SourceW : reg.W;
      const int64_t lh = (reg.SourceW != 0 && reg.SourceH != 0) ? reg.SourceH : reg.H;
      uint64_t regionKey = imageSlot("region");
      for (int64_t v : {reg.X, reg.Y, reg.W, reg.H, lw, lh, int64_t(reg.TrimX), int64_t(reg.TrimY)})
        regionKey = imageMix(regionKey, uint64_t(v));
      wd::LabelWrapped(c, tx.get(imageSlot("region_info"), regionKey, [&] {
        return i18n::Tr("editor.image.region_info", "Atlas pixels: {rect} \u00b7 logical {size} \u00b7 trim {trim}",
                        {i18n::Str("rect", fmt::format("{},{} {}\u00d7{}", reg.X, reg.Y, reg.W, reg.H)),
                         i18n::Str("size", fmt::format("{}\u00d7{}", lw, lh)),
                         i18n::Str("trim", fmt::format("{},{}", reg.TrimX, reg.TrimY))});
      }),
                       true);
      // Left out when the document is itself the page, since the button would only open what is
      // already shown.
      if (st.content.Page != d.Asset &&
          wd::Button(c, text::Tr("editor.image.open_atlas", "Open Atlas \u00b7 highlight region"))) {
        auto o = ed.OpenAsset(st.content.Page);
        if (!o) {
          st.message = o.error().Text();
        } else if (*o != nullptr) {
          // This is the atlas document's state, not the current one. It is switched to imported
          // pixels, because the region's coordinates refer to the packed page, and its view is set
          // up afresh around the highlight.
          imageState* ps = state(**o);
          ps->mode = 1;
          ps->highlight = {reg.X, reg.Y, reg.W, reg.H};
          ps->viewport.Ready = false;
        }
      }
    }
    if (importError.empty() && st.content.Imported)
      wd::LabelDim(c, text::Tr("editor.image.import_committed", "Imported view: committed runtime artifact"));
    if (ed.Links->CanReveal() && d.Caps.Has(docns::CapRevealSource) &&
        wd::Button(c, text::Tr("editor.document.reveal_source", "Reveal Source")))
      ed.Links->RevealPath(d.Path);
  }
  if (!st.content.Dependencies.empty() || !st.content.Consumers.empty()) {
    if (imageSection(c, "image.section.references", text::Tr("editor.image.section_references", "References"),
                     sec.references)) {
      auto list = [&](std::string_view title, const std::vector<AssetID>& ids, std::string_view key) {
        if (ids.empty()) return;
        wd::Label(c, title);
        // Both lists number their buttons from 0, so the key keeps the first dependency and the
        // first consumer from sharing a widget ID.
        c.PushID(key);
        for (size_t i = 0; i < ids.size(); ++i) {
          std::string_view name;
          if (ed.Runtime != nullptr && ed.Runtime->Index() != nullptr)
            if (auto e = ed.Runtime->Index()->Lookup(ids[i]); e && !e->Name.empty()) name = e->Name;
          // An asset without a name in the index is shown by its short ID. The cache slot includes
          // the position, so the entries of a list do not overwrite one another's text.
          if (name.empty())
            name = tx.get(imageSlot(key, i), imageMix(ids[i].Hi, ids[i].Lo), [&] { return ids[i].Short(); });
          c.PushIDInt(int64_t(i));
          if (wd::Button(c, name))
            if (auto o = ed.OpenAsset(ids[i]); !o) st.message = o.error().Text();
          c.PopID();
        }
        c.PopID();
      };
      list(text::Tr("editor.image.dependencies", "Dependencies"), st.content.Dependencies, "deps");
      list(text::Tr("editor.image.consumers", "Consumers and materials"), st.content.Consumers, "consumers");
    }
  }
}

}  // namespace vorn::modules::render2d::editor
