// The pixel-art editor's entry: the plug-in state shared by its handler, panel factory
// and tick, the drawing handler, the panel's identity, report, close and close request,
// and the subasset selection.
#include <algorithm>
#include <set>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;
namespace artedit = vorn::editor::core::artedit;

namespace {

constexpr std::string_view kArtHandler = "render2d.art";

bool artWorkspaceCurrent(const vorn::editor::core::workspace::Preset& p) {
  return p.ID == "art" || (p.User && p.Base == "art");
}

// The document a draft's panel was built for, by value: the panel that asked to save may be
// gone by the time the drawing has moved (the binding that held it is replaced then).
struct artDraftOrigin {
  vorn::editor::core::selection::DocID docID = 0;
  AssetID asset{};
  AssetDocument* doc = nullptr;
  std::string panelID;
  std::weak_ptr<artPanel> panel;
};

// The view and panel of a saved draft move to the saved drawing's document.
void artMoveDraftView(artPluginState& st, const artDraftOrigin& from, AssetDocument* saved) {
  if (auto it = st.views.find(from.docID); it != st.views.end()) {
    st.views[saved->ID] = it->second;
    st.views.erase(from.docID);
  }
  if (st.reg != nullptr) st.reg->ClosePanel(from.panelID);
  if (auto p = from.panel.lock()) p->doc = nullptr;
}

// After the untitled drawing was saved: its view and panel move to the new document, and
// the in-memory one closes.
errs::Status artBlankSaved(const std::weak_ptr<artPluginState>& weak, const artDraftOrigin& from,
                           AssetDocument* saved) {
  auto st = weak.lock();
  if (!st || saved == nullptr) return std::unexpected(errs::Plain("art: the project or blank drawing changed"));
  st->blank = nullptr;
  artMoveDraftView(*st, from, saved);
  if (auto c = st->editor->Docs->CloseAsset(from.asset, false); !c)
    st->editor->Notify(ctxns::LevelWarning, c.error().Text());
  return st->open(*saved);
}

// After a colour PNG's draft was saved: its view and panel move to the saved drawing; the
// PNG's document stays open, unbound, and opens in the image viewer again.
errs::Status artPNGSaved(const std::weak_ptr<artPluginState>& weak, const artDraftOrigin& from, AssetDocument* saved) {
  auto st = weak.lock();
  if (!st || saved == nullptr) return std::unexpected(errs::Plain("art: the project or image changed"));
  st->pngDrafts.erase(from.docID);
  if (st->editor->Docs->AssetDoc(from.asset) == from.doc) from.doc->HandlerAsked = false;
  artMoveDraftView(*st, from, saved);
  return st->open(*saved);
}

// A draft's save overrides on the document's binding: its check before a save, and its own
// dialog as the save, run also when nothing changed; saved runs once the drawing moved.
template <class Draft, class Saved>
void artBindDraftSave(AssetDocument& d, const std::shared_ptr<Draft>& draft, const std::shared_ptr<artPanel>& p,
                      Saved saved, const char* gone) {
  std::weak_ptr<Draft> wd = draft;
  d.Binding.BeforeSave = [wd, gone]() -> errs::Status {
    auto dr = wd.lock();
    if (!dr) return std::unexpected(errs::Plain(gone));
    return dr->verify();
  };
  d.Binding.SaveUnchanged = true;
  const artDraftOrigin from{d.ID, d.Asset, &d, p->ID(), p};
  d.Binding.Save = [wd, p, saved, gone, from]() -> errs::Status {
    auto dr = wd.lock();
    if (!dr) return std::unexpected(errs::Plain(gone));
    return dr->askSave(*p, [saved, from](AssetDocument* doc) { return saved(from, doc); });
  };
}

}  // namespace

// ---- the plug-in ----------------------------------------------------------------------------

errs::Status selectArtSubasset(ArtModel& m, std::string_view subasset) {
  if (!subasset.starts_with("frame_")) return {};
  const art::Info info = m.Session->Document->GetInfo();
  for (const art::Frame& f : info.Frames)
    for (std::string_view ch : {"albedo", "normal", "height", "emission"}) {
      if (subasset != "frame_" + f.Id + "_" + std::string(ch)) continue;
      if (m.Session->Frame == f.Id && m.Session->Channel == ch) return {};
      return m.Session->Select("", f.Id, ch);
    }
  return std::unexpected(
      errs::Plain(i18n::Tr("editor.art.frame_unavailable", "The selected art frame is no longer available.")));
}

void artView::close(EditorCtx& ed) {
  display.close(ed);
  toolSample.display.close(ed);
  for (auto& [_, t] : thumbnails) t->display.close(ed);
  thumbnails.clear();
  pixels = nullptr;
  patchFrom.reset();
  refresh = true;
}

void artPluginState::tick() {
  if (editor == nullptr || editor->Docs == nullptr) return;
  // Views of documents no longer open are dropped; reopening then starts afresh.
  for (auto it = views.begin(); it != views.end();) {
    bool open = false;
    for (const auto& a : editor->Docs->AssetDocuments()) open = open || a->ID == it->first;
    if (open) {
      ++it;
      continue;
    }
    it->second->close(*editor);
    it = views.erase(it);
  }
  std::erase_if(pngDrafts, [&](const auto& kv) {
    for (const auto& a : editor->Docs->AssetDocuments())
      if (a->ID == kv.first) return false;
    return true;
  });
  if (blank && (editor->Docs->AssetDoc(kArtBlankID) != blank->doc || blank->doc == nullptr)) blank = nullptr;
  pollArtSourcePreviews(*editor, previewStamps, editor->Now());
  if (reg == nullptr) return;
  const bool now = artWorkspaceCurrent(reg->CurrentWorkspace());
  if (!now) {
    returnTo.clear();
  } else if (!returnTo.empty() &&
             std::none_of(editor->Docs->AssetDocuments().begin(), editor->Docs->AssetDocuments().end(),
                          [](const auto& a) { return artedit::FromBinding(*a) != nullptr; })) {
    // The drawing that brought the editor here is closed: back to where the user was.
    reg->SelectWorkspace(std::exchange(returnTo, {}));
    artWorkspaceActive = artWorkspaceCurrent(reg->CurrentWorkspace());
    return;
  }
  const bool entered = now && !artWorkspaceActive;
  artWorkspaceActive = now;
  if (!entered || editor->Project == nullptr || editor->Pipeline == nullptr) return;
  // Entering the workspace shows the drawing the docks followed, else the first open one,
  // else an untitled drawing.
  AssetDocument* target = nullptr;
  if (auto p = docks ? docks->active : nullptr; p && p->model)
    if (AssetDocument* d = editor->Docs->AssetDoc(p->asset); d != nullptr && d->ID == p->docID) target = d;
  for (const auto& a : editor->Docs->AssetDocuments())
    if (target == nullptr && artedit::FromBinding(*a)) target = a.get();
  if (!open) return;
  if (target == nullptr) {
    auto b = newWorkspaceBlank(editor);
    if (!b) {
      editor->Notify(ctxns::LevelError, b.error().Text());
      return;
    }
    blank = *b;
    target = blank->doc;
  }
  if (auto st = open(*target); !st) editor->Notify(ctxns::LevelError, st.error().Text());
}

errs::Status artHooks(vorn::editor::ext::Registry& r) {
  auto st = artPlugin(r);
  if (!st) return std::unexpected(st.error());
  return {};
}

errs::Result<std::shared_ptr<artPluginState>> artPlugin(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  auto docks = newArtDocks(r);
  if (!docks) return std::unexpected(docks.error());
  auto state = std::make_shared<artPluginState>();
  state->editor = ed;
  state->reg = &r;
  state->docks = *docks;
  std::weak_ptr<artPluginState> weak = state;
  state->open = r.DocumentPanelFactory([weak](AssetDocument& d) -> std::shared_ptr<vorn::editor::core::workspace::Panel> {
    auto st = weak.lock();
    if (!st) return nullptr;
    auto p = std::make_shared<artPanel>();
    p->ctx = st->editor;
    p->reg = st->reg;
    p->doc = &d;
    p->asset = d.Asset;
    p->docID = d.ID;
    p->plugin = st;
    p->model = artedit::FromBinding(d);
    if (!p->model || p->model->Closed()) {
      auto bound = artedit::Bind(st->editor->Docs, &d);
      if (bound) p->model = *bound;
      else {
        p->model = nullptr;
        p->err = bound.error();
      }
    }
    // A source of white space only cannot be bound; the panel offers to initialise it.
    if (!p->model && st->editor->Sources != nullptr && d.Caps.Has(docns::CapEditSource))
      if (auto bytes = st->editor->Sources->SourceBytes(d.Path); bytes && bytes->has_value() && artBlankSource(**bytes)) {
        p->empty = true;
        p->blankBefore = **bytes;
      }
    // The editor's Save As on this drawing opens the dialog of this panel, which the
    // action keeps alive: a panel built for a document already shown is not registered,
    // yet it is the one the document's actions refer to. The binding, and with it the
    // action, goes when the document closes.
    if (p->model)
      d.Binding.Actions[docns::EditSaveAs] = [p]() -> errs::Status {
        p->askSaveAs();
        return {};
      };
    // The untitled drawing saves through its own dialog, Save As too.
    if (auto b = st->blank; b && b->doc == &d && b->model == p->model && p->model && p->model->Draft) {
      artBindDraftSave(
          d, b, p, [weak](const artDraftOrigin& from, AssetDocument* saved) { return artBlankSaved(weak, from, saved); },
          "art: the project or blank drawing changed");
      d.Binding.Actions[docns::EditSaveAs] = [&d]() -> errs::Status {
        auto st = d.Binding.Save();
        if (!st && st.error().Text() == docns::ErrSaveWaiting().Text()) return {};
        return st;
      };
    }
    // A colour PNG's draft checks its inputs before a save and saves through its own
    // dialog, also when nothing was drawn yet.
    if (auto it = st->pngDrafts.find(d.ID); it != st->pngDrafts.end() && p->model && p->model->Draft)
      artBindDraftSave(
          d, it->second, p,
          [weak](const artDraftOrigin& from, AssetDocument* saved) { return artPNGSaved(weak, from, saved); },
          "art: the project or image changed");
    auto& v = st->views[d.ID];
    if (!v) v = std::make_shared<artView>();
    p->view = v;
    st->docks->active = p;
    const auto preset = st->reg->CurrentWorkspace();
    if (!preset.User && (preset.ID == "design" || preset.ID == "default")) {
      st->returnTo = preset.ID;
      st->reg->SelectWorkspace("art");
    }
    return p;
  });
  docns::Handler h;
  h.ID = std::string(kArtHandler);
  h.Name = {"editor.art.document", "Pixel Art / Frame Animation"};
  h.Icon = "file.art";
  h.Kinds = {"texture", "spriteregion", "anim"};
  h.Extensions = {".vnart"};
  h.SourceExtensionsOnly = true;
  h.Caps = {31};
  h.TextSource = false;
  h.Open = [weak](AssetDocument& d) -> errs::Status {
    auto st = weak.lock();
    if (!st) return std::unexpected(errs::Plain("document extension is disabled: render2d.art"));
    if (auto m = artedit::FromBinding(d); m && !m->Closed())
      if (auto sel = selectArtSubasset(*m, d.Subasset); !sel) return sel;
    if (auto op = st->open(d); !op) return op;
    if (auto m = artedit::FromBinding(d); m && !m->Closed()) return selectArtSubasset(*m, d.Subasset);
    return {};
  };
  if (auto st = r.DocumentHandler(std::move(h)); !st) return std::unexpected(st.error());
  // Colour PNGs are drawn on as drafts; the image viewer stays their default opener, so
  // this handler is asked for by name (Edit Source Art).
  docns::Handler png;
  png.ID = std::string(kArtPNGHandler);
  png.Name = {"editor.art.document", "Pixel Art / Frame Animation"};
  png.Icon = "file.art";
  png.Kinds = {"texture", "spriteregion"};
  png.Extensions = {".png"};
  png.Roles = {"color"};
  png.SourceExtensionsOnly = true;
  png.Caps = {31};
  png.TextSource = false;
  png.NamedOnly = true;
  png.Open = [weak](AssetDocument& d) -> errs::Status {
    auto st = weak.lock();
    if (!st) return std::unexpected(errs::Plain("document extension is disabled: render2d.art.png"));
    auto it = st->pngDrafts.find(d.ID);
    if (it == st->pngDrafts.end()) {
      auto opened = openPNGArtDraft(st->editor, &d);
      if (!opened) return std::unexpected(opened.error());
      if (opened->link) {
        // A linked PNG is drawn on in its drawing; the PNG itself views in the image viewer.
        d.HandlerAsked = false;
        return openLinkedArtFrame(*st->editor, *opened->link, d.Selected);
      }
      it = st->pngDrafts.emplace(d.ID, opened->draft).first;
    }
    if (auto sel = it->second->selectFrame(d.Selected); !sel) return sel;
    if (st->reg != nullptr) st->reg->ClosePanel("render2d.image/" + d.Asset.String());
    return st->open(d);
  };
  if (auto st = r.DocumentHandler(std::move(png)); !st) return std::unexpected(st.error());
  if (auto st = registerArtCreate(r); !st) return std::unexpected(st.error());
  if (auto st = registerAsepriteImport(r); !st) return std::unexpected(st.error());
  r.Tick([state] { state->tick(); });
  return state;
}

// ---- the panel's identity and lifecycle -----------------------------------------------------

std::string artPanel::ID() const { return std::string(kArtHandler) + "/" + asset.String(); }
std::string artPanel::Title() const { return doc != nullptr ? vorn::editor::ext::DocumentTitle(doc->Path) : ""; }
bool artPanel::Dirty() const { return doc != nullptr && doc->Dirty(); }

std::shared_ptr<artDocks> artPanel::docks() const {
  auto st = plugin.lock();
  return st ? st->docks : nullptr;
}

bool artPanel::editable() const {
  return model != nullptr && !model->Closed() && doc != nullptr && doc->Caps.Has(docns::CapEditSource) &&
         !model->PendingRecovery;
}

const art::Info& artPanel::docInfo() {
  artView& v = *view;
  const std::shared_ptr<art::Document>& d = model->Session->Document;
  const uint64_t rev = d->Revision();
  const bool same = !v.infoDoc.owner_before(d) && !d.owner_before(v.infoDoc) && !v.infoDoc.expired();
  if (!same || rev != v.infoRevision) {
    v.info = d->GetInfo();
    v.infoDoc = d;
    v.infoRevision = rev;
  }
  return v.info;
}

void artPanel::report(const errs::Error& e) {
  if (e && e.Text() == docns::ErrSaveWaiting().Text()) return;
  err = e;
  if (e && ctx != nullptr) ctx->Notify(ctxns::LevelError, e.Text());
}

void artPanel::execute(const art::Operation& op) {
  if (!model) return;
  auto r = model->Execute(art::Background(), op);
  report(r ? errs::Error{} : r.error());
  view->refresh = true;
}

void artPanel::close(bool discard) {
  // Closing frees the document: nothing of it is read after.
  if (auto st = ctx->Docs->CloseAsset(asset, discard); !st) {
    report(st.error());
    return;
  }
  doc = nullptr;
  view->close(*ctx);
  if (reg != nullptr) reg->ClosePanel(ID());
}

void artPanel::RequestClose() {
  if (model && !model->Closed()) model->Session->CancelGesture();
  if (!doc->Dirty()) {
    close(false);
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.unsaved", "Unsaved drawing");
  q.Message = i18n::Tr("editor.art.close_message", "Save changes to {path}?", {i18n::Str("path", doc->Path)});
  q.Buttons = {i18n::Tr("editor.art.save", "Save"), i18n::Tr("editor.art.discard", "Discard"),
               i18n::Tr("editor.art.cancel", "Cancel")};
  // The answer finds the panel again through weak references: a panel, document or
  // editor gone in the meantime makes it do nothing.
  std::weak_ptr<artPanel> self = weak_from_this();
  const AssetID asset = doc->Asset;
  q.Then = [self, asset](int answer) {
    auto p = self.lock();
    if (!p || p->ctx->Docs == nullptr) return;
    // The document asked about, by its serial: one opened again since is another.
    const AssetDocument* open = p->ctx->Docs->AssetDoc(asset);
    if (open == nullptr || open->ID != p->docID || open != p->doc) return;
    if (answer == 0) {
      auto st = p->ctx->SaveAsset(p->doc);
      p->report(st);
      if (st && !p->doc->Dirty()) p->close(false);
    } else if (answer == 1) {
      p->close(true);
    }
  };
  ctx->Ask(std::move(q));
}

}  // namespace vorn::modules::render2d::editor
