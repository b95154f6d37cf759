// Document handlers and asset document panels: a module teaches the document manager to
// open more asset kinds, and shows an open asset document as a panel of the workspace,
// either its own panel or the generic one drawing the module's view. The generic panel
// without a view is the editor's fallback for asset kinds no module handles. Everything
// is recorded under its owner and goes when the owner is disabled.
#include <algorithm>
#include <memory>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::ext {

namespace docns = vorn::editor::core::document;
namespace wd = vorn::ui::widgets;

// Trailing slashes are cut before the last segment is taken, so "assets/lamps/" gives "lamps" and
// not an empty title.
std::string DocumentTitle(std::string_view path) {
  if (path.empty()) return ".";
  const size_t end = path.find_last_not_of('/');
  // The path is nothing but slashes, so one stands for it.
  if (end == std::string_view::npos) return "/";
  path = path.substr(0, end + 1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Derived from the asset alone, so opening the asset again leads to the panel that is already
// registered.
std::string DocumentPanelID(AssetID asset) { return "asset.document/" + asset.String(); }

namespace {

// Walks the chain of causes, so a waiting save is recognised even when wrapped in other errors.
// Callers use it to keep quiet about a save that is pending and has not failed.
bool docSaveWaits(const errs::Error& e) {
  for (errs::Error c = e; c; c = c.Unwrap())
    if (c == docns::ErrSaveWaiting()) return true;
  return false;
}

// The generic panel of one open asset document. It keeps the asset's identity rather than
// the document, which the document manager owns and may close under it.
class assetDocumentPanel final : public workspace::Panel, public std::enable_shared_from_this<assetDocumentPanel> {
 public:
  // Path, handler and icon are copied as a fallback for the time after the document has closed,
  // when doc() returns null.
  assetDocumentPanel(Registry* reg, AssetDocument& d, DocumentDraw draw)
      : reg_(reg), asset_(d.Asset), id_(DocumentPanelID(d.Asset)), path_(d.Path), handler_(d.Handler),
        icon_(d.Icon), draw_(std::move(draw)) {}

  std::string ID() const override { return id_; }
  std::string Title() const override {
    const AssetDocument* d = doc();
    return DocumentTitle(d ? d->Path : path_);
  }
  std::string Icon() const override {
    const AssetDocument* d = doc();
    return d ? d->Icon : icon_;
  }
  std::string Scope() const override {
    const AssetDocument* d = doc();
    return d ? d->Handler : handler_;
  }
  bool Dirty() const override {
    const AssetDocument* d = doc();
    return d && d->Dirty();
  }
  AssetDocument* EditedDocument() override { return doc(); }

  void Draw(core::services::Frame& f, workspace::Rect r) override;
  // Closing asks about unsaved changes first.
  bool ClosesItself() const override { return true; }
  void RequestClose() override;

 private:
  EditorCtx* editor() const { return reg_->Editor(); }
  // Looked up anew on each call because the document can go at any time. It is null without an
  // editor, a document manager or the open document, so check the result and don't hold it across
  // calls that may close it.
  AssetDocument* doc() const {
    EditorCtx* ed = editor();
    return ed && ed->Docs ? ed->Docs->AssetDoc(asset_) : nullptr;
  }
  void report(const errs::Status& st) const {
    if (!st && editor()) editor()->Notify(core::context::LevelError, st.error().Text());
  }
  void close(bool discard);
  void drawBody(ui::core::Context& c, AssetDocument& d, core::services::Frame& f, workspace::Rect body);

  // Not owned; the registry has to outlive the panel.
  Registry* reg_;
  AssetID asset_;
  std::string id_, path_, handler_, icon_;
  DocumentDraw draw_;
};

void assetDocumentPanel::Draw(core::services::Frame& f, workspace::Rect r) {
  if (f.UI == nullptr) return;
  auto& c = *f.UI;
  AssetDocument* d = doc();
  const float p = c.Theme.Padding;
  // Scopes the widget ids by panel, so that "undo" in two document panels doesn't collide.
  c.PushID(id_);
  c.PushClip(r);
  c.PushCursor({r.X + p, r.Y + p, std::max(r.W - 2 * p, 0.0f), c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
  // Popped on every way out, in the reverse order, even when the content throws.
  struct pops {
    ui::core::Context& c;
    bool content = false;
    ~pops() {
      if (content) c.PopClip();
      c.PopCursor();
      c.PopClip();
      c.PopID();
    }
  } undo{c};
  // Checked after the pushes; undo takes them back on this return too.
  if (d == nullptr) return;
  wd::LabelDim(c, d->Path);
  if (!d->Note.empty()) wd::LabelWrapped(c, d->Note, true);
  if (d->Caps.Has(docns::CapEditSource) || d->Caps.Has(docns::CapEditMetadata)) {
    auto& cur = c.Cursor();
    // Three buttons and two gaps of 4 share the row. A cursor width of 308 or more gives the full
    // 100 each; a width of 188 gives 60.
    const float w = std::min(100.0f, (cur.W - 8) / 3);
    const float x = cur.X, y = cur.Y;
    if (wd::ButtonRect(c, c.ID("document-save"), i18n::Tr("editor.common.save", "Save"), {x, y, w, cur.RowH}))
      if (auto st = editor()->SaveAsset(d); !st && !docSaveWaits(st.error())) report(st);
    if (wd::ButtonRect(c, c.ID("undo"), i18n::Tr("editor.inspector.undo", "Undo"), {x + w + 4, y, w, cur.RowH}))
      report(editor()->UndoAsset(d));
    if (wd::ButtonRect(c, c.ID("redo"), i18n::Tr("editor.inspector.redo", "Redo"), {x + 2 * w + 8, y, w, cur.RowH}))
      report(editor()->RedoAsset(d));
    // The buttons were placed by explicit rectangles, so the cursor is moved below them by hand.
    cur.Y += cur.RowH + cur.Space;
    // A button may have closed or replaced the document.
    d = doc();
    if (d == nullptr) return;
  }
  const auto& cur = c.Cursor();
  // The rest of the panel below the rows drawn so far, with height zero when they already reach
  // past the bottom.
  const workspace::Rect body{cur.X, cur.Y, cur.W, std::max(0.0f, r.Y + r.H - cur.Y)};
  c.PushClip(body);
  // Set only once the body's clip is pushed; set earlier, a return in between would pop one clip
  // too many.
  undo.content = true;
  drawBody(c, *d, f, body);
}

// The module's own drawing comes first, then the view the editor has for the kind, then the plain
// information with an optional reveal button.
void assetDocumentPanel::drawBody(ui::core::Context& c, AssetDocument& d, core::services::Frame& f,
                                  workspace::Rect body) {
  if (draw_) {
    draw_(f, body);
    return;
  }
  EditorCtx* ed = editor();
  if (auto it = ed->AssetViews.find(d.Kind); it != ed->AssetViews.end() && it->second) {
    // A zero Selected means no selection, so the document's own asset is shown.
    it->second(*ed, d.Selected.IsZero() ? d.Asset : d.Selected);
    return;
  }
  std::string caps;
  for (const auto& n : d.Caps.Names()) caps += (caps.empty() ? "" : " · ") + n;
  wd::LabelDim(c, d.Kind + " · " + d.Asset.String());
  wd::LabelDim(c, caps);
  wd::LabelWrapped(c,
                   i18n::Tr("editor.document.readonly_fallback",
                            "Read-only asset information. This format has no specialized viewer in the enabled modules."),
                   true);
  if (d.Caps.Has(docns::CapRevealSource) && wd::Button(c, i18n::Tr("editor.document.reveal_source", "Reveal Source")))
    ed->Links->RevealPath(d.Path);
}

// Closes at once when there is nothing to lose. Otherwise it only asks, and the closing happens
// later in the answer callback.
void assetDocumentPanel::RequestClose() {
  AssetDocument* d = doc();
  if (d == nullptr || !d->Dirty()) {
    close(false);
    return;
  }
  core::context::Question q;
  q.Title = i18n::Tr("editor.document.unsaved_title", "Unsaved asset changes");
  q.Message = i18n::Tr("editor.document.unsaved_message", "Save changes to {path} before closing?",
                       {i18n::Str("path", d->Path)});
  q.Buttons = {i18n::Tr("editor.common.save", "Save"), i18n::Tr("editor.image.discard", "Discard changes"),
               i18n::Tr("editor.image.cancel", "Cancel")};
  // The answer may come after the panel went (its owner disabled, the document closed).
  q.Then = [self = weak_from_this()](int answer) {
    auto p = self.lock();
    if (!p) return;
    if (answer == 1) {
      p->close(true);
      return;
    }
    // Answers are indexes into Buttons: 0 saves, 1 discards, and everything else leaves the panel
    // open.
    if (answer != 0) return;
    // Looked up again, since the document may have closed while the question was open.
    AssetDocument* d = p->doc();
    if (d == nullptr) return;
    if (auto st = p->editor()->SaveAsset(d); !st) {
      // Whether the save failed or is still waiting, the panel stays open; only a failure is
      // reported.
      if (!docSaveWaits(st.error())) p->report(st);
      return;
    }
    p->close(false);
  };
  editor()->Ask(std::move(q));
}

// Closes the document first and the panel last, so a refusal by the manager leaves both in place.
// With the document already gone, just the panel is removed.
void assetDocumentPanel::close(bool discard) {
  EditorCtx* ed = editor();
  if (AssetDocument* d = doc()) {
    // Copied because d must not be used after CloseAsset.
    const std::string kind = d->Kind;
    if (auto st = ed->Docs->CloseAsset(asset_, discard); !st) {
      report(st);
      return;
    }
    // The kind's player is stopped only if it is playing this very asset; another asset of the
    // same kind plays on.
    if (auto it = ed->AssetPlayers.find(kind); it != ed->AssetPlayers.end() && it->second.Playing &&
                                                 it->second.Stop && it->second.Playing(*ed) == asset_)
      it->second.Stop(*ed);
  }
  // Keeps this panel alive while the workspace lets go of it.
  auto keep = shared_from_this();
  reg_->ClosePanel(id_);
}

}  // namespace

// Wraps the module's open function so that a disabled owner is refused and an exception disables
// the owner instead of reaching the document manager.
errs::Status Registry::DocumentHandler(docns::Handler h) {
  // Taken now, during registration; the open function runs later, when another owner may be
  // current.
  const std::string owner = ext();
  if (!deps.Editor || !deps.Editor->Docs)
    return std::unexpected(
        errs::New("editor.panel", "document handler needs a document manager", errs::F("module", owner)));
  if (!h.Open)
    return std::unexpected(errs::New("editor.panel", "document handler " + h.ID + " needs an open function",
                                     errs::F("module", owner)));
  // Kept apart because h is moved into the manager before the id is recorded.
  const std::string id = h.ID;
  h.Open = [this, owner, id, open = std::move(h.Open)](AssetDocument& d) -> errs::Status {
    // A resolved handler can outlive its place in the manager's list by one call.
    if (auto it = disabled.find(owner); it != disabled.end())
      return std::unexpected(errs::Plain("document extension is disabled: " + it->second));
    try {
      return open(d);
    } catch (...) {
      const std::string text = errs::DescribeCurrentException();
      Disable(owner, text);
      return std::unexpected(errs::Plain("document handler " + id + " panicked: " + text));
    }
  };
  // Recorded under the owner only after the manager accepted it, so a refused handler leaves no
  // entry.
  if (auto st = deps.Editor->Docs->Handlers().Register(std::move(h)); !st) return st;
  own(owner).documents.push_back(id);
  return {};
}

// Makes the open function for handlers that show a panel. The panel's id is known only from the
// panel itself, so the factory runs on each opening.
Opener Registry::opener(std::string owner, PanelFactory factory) {
  return [this, owner = std::move(owner), factory = std::move(factory)](AssetDocument& d) -> errs::Status {
    if (auto it = disabled.find(owner); it != disabled.end())
      return std::unexpected(errs::Plain("document extension is disabled: " + it->second));
    if (!factory || !deps.Workspace)
      return std::unexpected(errs::Plain("document panel requires a workspace and factory"));
    std::shared_ptr<workspace::Panel> panel = factory(d);
    if (!panel) return std::unexpected(errs::Plain("document panel factory returned no panel"));
    const std::string id = panel->ID();
    // If the id is already registered, the new panel is dropped and the existing one focused.
    if (!deps.Workspace->Has(id)) {
      workspace::Desc desc;
      // The id was read above because the panel is moved away here.
      desc.Panel = wrapPanel(std::move(panel), owner);
      desc.Slot = workspace::SlotCenter;
      desc.Order = 500;
      desc.Hidden = true;
      desc.Icon = d.Icon;
      if (auto st = deps.Workspace->Register(std::move(desc)); !st) return st;
      own(owner).panels.push_back(id);
    }
    deps.Workspace->Focus(id);
    return {};
  };
}

Opener Registry::DocumentPanelFactory(PanelFactory factory) { return opener(ext(), std::move(factory)); }

Opener Registry::DocumentView(DocumentViewFunc view) {
  // The view function is asked again on each opening, but while a panel is registered the new
  // drawing goes away with its unused panel. An empty DocumentDraw makes drawBody choose the
  // kind's view or the fallback.
  return opener(ext(), [this, view = std::move(view)](AssetDocument& d) -> std::shared_ptr<workspace::Panel> {
    return std::make_shared<assetDocumentPanel>(this, d, view ? view(d) : DocumentDraw{});
  });
}

Opener Registry::DocumentInspector() { return DocumentView({}); }

void Registry::ShowPanel(std::string_view id) {
  if (deps.Workspace) deps.Workspace->Show(id);
}

// The id may be a view of the panel's own string, as in assetDocumentPanel::close. It is still
// read after Unregister, so the caller has to keep such a panel alive until this returns.
void Registry::ClosePanel(std::string_view id) {
  if (deps.Workspace) deps.Workspace->Unregister(id);
  // The caller doesn't say who owns the panel, so each owner's list is searched; an id that nobody
  // recorded is ignored.
  for (auto& [_, o] : owners)
    if (auto it = std::find(o.panels.begin(), o.panels.end(), id); it != o.panels.end()) o.panels.erase(it);
}

}  // namespace vorn::editor::ext
