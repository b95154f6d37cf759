// The untitled drawing of the "art" workspace: an in-memory asset document with a fixed
// identity (so its recovery copy is found again after a crash), saved the first time
// through a checked save target into a new or replaced project drawing, onto which the
// open drawing then moves with its history.
#include "vorn/art/session.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace artedit = vorn::editor::core::artedit;

// The key is the lower-case hex form of a SHA-256 digest, 64 characters for 32 bytes, computed
// once and then returned as a copy. It depends on nothing but the fixed text, so each run of the
// editor arrives at the same key; editing that text would leave copies stored under the old key
// unreachable.
std::string artBlankRecoveryKey() {
  static const std::string key = [] {
    const auto sum = vorn::core::digest::Of(std::string_view("vorn art blank workspace recovery v1"));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : sum) {
      // The high half of the byte comes first: 0x4f adds "4" and then "f".
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
    return out;
  }();
  return key;
}

// Builds the draft in stages: check the editor and the identity, open the transient document, make
// the pixels, bind the model. A failure after the document is open closes it before the error is
// returned.
errs::Result<std::shared_ptr<blankArtDraft>> newWorkspaceBlank(EditorCtx* ed) {
  if (ed == nullptr || ed->Docs == nullptr || ed->Sources == nullptr || ed->Project == nullptr)
    return std::unexpected(errs::Plain("art: an open project is required for the blank canvas"));
  auto d = std::make_shared<blankArtDraft>();
  d->ed = ed;
  d->docs = ed->Docs;
  d->pipe = ed->Sources;
  d->project = ed->Project;
  // The identity is fixed, so a project may already hold it. The asset entry and the source path
  // are both looked up before a document is opened, so these two returns have nothing to undo.
  if (d->pipe->Entry(kArtBlankID))
    return std::unexpected(errs::Plain("art: the blank canvas identity is already used by a project asset"));
  if (d->pipe->PathOf(kArtBlankID).second)
    return std::unexpected(errs::Plain("art: the blank canvas identity is already used by a project source"));
  auto doc = d->docs->NewTransientAsset(kArtBlankID, i18n::Tr("editor.art.blank_title", "Untitled drawing"),
                                        "render2d.art", "texture", docns::Capabilities{11});
  if (!doc) return std::unexpected(doc.error());
  d->doc = *doc;
  auto pixels = art::New(32, 32, "rgba", {});
  if (!pixels) {
    (void)d->docs->CloseAsset(kArtBlankID, false);
    return std::unexpected(pixels.error());
  }
  // The draft holds the model and the callback is handed to the model's binding, so a strong
  // capture could keep the draft alive through its own model. With the weak pointer, a call that
  // comes after the draft is gone returns an error.
  std::weak_ptr<blankArtDraft> weak = d;
  auto model = artedit::BindNew(d->docs, d->doc, *pixels, artBlankRecoveryKey(), [weak]() -> errs::Status {
    auto self = weak.lock();
    if (!self) return std::unexpected(errs::Plain("art: the project or blank drawing changed"));
    return self->verify();
  });
  if (!model) {
    (void)d->docs->CloseAsset(kArtBlankID, false);
    return std::unexpected(model.error());
  }
  d->model = *model;
  return d;
}

// Compares the pointers recorded at creation with the editor's present ones, so a changed project
// or a replaced document fails here. The null tests come before the members they guard are read.
errs::Status blankArtDraft::verify() const {
  if (ed == nullptr || ed->Docs != docs || ed->Sources != pipe || ed->Project != project || doc == nullptr ||
      docs == nullptr || !doc->Transient || docs->AssetDoc(kArtBlankID) != doc || doc->Asset != kArtBlankID)
    return std::unexpected(errs::Plain("art: the project or blank drawing changed"));
  if (auto st = pipe->CheckSourceRecovery(); !st) return st;
  if (pipe->Entry(kArtBlankID))
    return std::unexpected(errs::Plain("art: the blank canvas identity is now used by a project asset"));
  if (pipe->PathOf(kArtBlankID).second)
    return std::unexpected(errs::Plain("art: the blank canvas identity is now used by a project source"));
  return {};
}

// Returns an error even when all goes well: ErrSaveWaiting once the question is posed. The real
// outcome arrives later through report or a notice. Submit prepares the target and its confirm
// step publishes, and both check the draft again first.
errs::Status blankArtDraft::askSave(artPanel& panel, std::function<errs::Status(AssetDocument*)> after) {
  if (auto st = verify(); !st) return st;
  auto snap = artDraftSaveSnapshot(model);
  if (!snap) return std::unexpected(snap.error());
  // Recorded together with the snapshot, so a stroke made while the question is open is detected
  // and the older pixels are not published.
  const uint64_t rev = model->PreviewRevision();
  struct flow {
    std::weak_ptr<blankArtDraft> draft;
    std::weak_ptr<artPanel> panel;
    std::weak_ptr<artedit::Document> model;
    const art::Session* session = nullptr;
    uint64_t revision = 0;
    art::Snapshot snap;
    std::function<errs::Status(AssetDocument*)> after;

    // The draft, its model and the panel while nothing changed since the question.
    bool current() const {
      // Once this returns true the draft existed, which is why the callbacks below lock it without
      // a null test.
      auto d = draft.lock();
      return d && artDraftStillCurrent(d->doc, model.lock(), session, revision);
    }
  };
  auto f = std::make_shared<flow>();
  f->draft = weak_from_this();
  f->panel = panel.weak_from_this();
  f->model = model;
  f->session = model->Session.get();
  f->revision = rev;
  f->snap = std::move(*snap);
  f->after = std::move(after);
  // In the panel that asked, or as a notice once it is gone.
  auto report = [ed = ed](const flow& fl, const errs::Error& e) {
    if (auto p = fl.panel.lock()) p->report(e);
    else ed->Notify(ctxns::LevelError, e.Text());
  };
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.save_blank", "Save drawing as an asset");
  q.Message = i18n::Tr("editor.art.save_blank_notice",
                       "Choose a project source. Replacing an existing drawing requires confirmation.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path")};
  // Proposes a free name: with assets/drawing.vnart present, the field starts as "assets/drawing
  // 2.vnart".
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ed, "assets", "drawing", ".vnart")};
  q.Buttons = {i18n::Tr("editor.art.save", "Save"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.DestructiveLabel = i18n::Tr("editor.art.replace", "Replace");
  q.DestructiveWhen = [e = ed](const std::vector<std::string>& v) { return artSaveReplaces(e, v); };
  q.Submit = [f, report](const std::vector<std::string>& v) {
    if (v.size() != 1 || !f->current()) return report(*f, art::ErrRevisionChanged());
    auto d = f->draft.lock();
    if (auto st = d->verify(); !st) return report(*f, st.error());
    auto target = prepareArtSaveTarget(d->ed, d->doc, vorn::core::strs::TrimSpace(v[0]), &f->snap);
    if (!target) return report(*f, target.error());
    // Shared because the confirm callback may run after Submit has returned, when a replacement
    // poses its own question.
    auto t = std::make_shared<artSaveTarget>(std::move(*target));
    t->confirm([f, t, report] {
      // Time may have passed while a replacement was being confirmed, so the draft, the project
      // and the target are all checked again before anything is written.
      if (!f->current()) return report(*f, art::ErrRevisionChanged());
      auto d = f->draft.lock();
      if (auto st = d->verify(); !st) return report(*f, st.error());
      if (auto st = t->verify(); !st) return report(*f, st.error());
      auto m = f->model.lock();
      if (auto st = publishArtSave(*m->Session->Document, f->snap, *t); !st) return report(*f, st.error());
      EditorCtx& ed = *d->ed;
      auto dest = ed.DocumentForAsset(t->meta.ID);
      // A missing destination document becomes a failed status, so both failures share the message
      // below. By now the source is already published, and the message has to say so.
      errs::Status moved = dest ? m->RebindSaved(*dest, f->snap) : errs::Status(std::unexpected(dest.error()));
      if (!moved)
        return report(*f, errs::Plain("art: the source was published, but the drawing remains open as an unsaved "
                                      "draft: " + moved.error().Text(),
                                      moved.error()));
      // The recovery copy is dropped only after the move succeeded. A failure here is a mere
      // warning, since the drawing is already saved.
      if (auto st = d->docs->ClearOwnedAssetRecovery(d->doc); !st) ed.Notify(ctxns::LevelWarning, st.error().Text());
      if (auto st = f->after(*dest); !st) return report(*f, st.error());
      ed.Notify(ctxns::LevelInfo,
                i18n::Tr("editor.art.blank_saved", "Saved drawing: {path}", {i18n::Str("path", t->path)}));
    });
  };
  ed->Ask(std::move(q));
  return std::unexpected(docns::ErrSaveWaiting());
}

}  // namespace vorn::modules::render2d::editor
