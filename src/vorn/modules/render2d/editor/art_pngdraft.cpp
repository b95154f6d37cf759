// Drawing on a project's colour PNG: the PNG and its saved slices become a layered drawing
// held as an unsaved draft; its first save writes a new (or replaced) .vnart and links it
// in the PNG's .meta, so the importer builds the texture from the drawing from then on.
// The PNG itself is never rewritten. The draft pins the bytes of every file it read and
// checks them against the disk and the open documents before every save and restore.
#include "vorn/art/session.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace artedit = vorn::editor::core::artedit;
namespace artsrc = asset::importers::artsource;

namespace {

errs::Error pngDraftResolveSettings(std::string_view path) {
  return errs::Plain(i18n::Tr("editor.art.resolve_source_settings",
                              "Save or resolve unsaved source settings before linking: {path}",
                              {i18n::Str("path", std::string(path))}));
}
// Used when the bytes no longer agree: a pinned file against the disk, the .meta against its open
// document, or the PNG against the hash in its link.
errs::Error pngDraftExternalConflict() {
  return errs::Plain(i18n::Tr("editor.art.external_source_conflict",
                              "The image source or its metadata changed outside the editor. Resolve the conflict "
                              "before linking."));
}
// Covers a changed editor state rather than changed bytes: another project, document or metadata
// revision, or a draft that no longer exists.
errs::Error pngDraftTargetChanged() {
  return errs::Plain(i18n::Tr("editor.art.link_target_changed",
                              "The project, image or import settings changed before linking. Open Edit Source Art "
                              "again."));
}

// A text document open for the path with unsaved changes or a disk conflict.
bool pngDraftUnsettled(const docns::Manager& docs, std::string_view path) {
  // A path with no open text document counts as settled, since the disk then holds the current
  // content.
  const docns::ScriptDocument* s = docs.Script(path);
  return s != nullptr && (s->Dirty() || s->Conflict);
}

// The same hex form serves the recovery key and the comparison with the hash stored in a texture
// link.
std::string pngDraftHex(const vorn::core::digest::Sum256& sum) { return core::strs::HexEncode(sum.data(), sum.size()); }

}  // namespace

// Every CR LF pair, then every remaining CR, as LF.
std::string artNormalizedLineEnds(std::string_view s) {
  // "a\r\nb\rc" becomes "a\nb\nc". The result is never longer than the input, so the one
  // reservation is enough.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
      continue;
    }
    out.push_back('\n');
    // The LF of a pair was already written for its CR, so it is stepped over; otherwise one line
    // break would become two.
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

// Tells whether a question asked earlier still speaks about the same draft: the same model bound
// to the document, the same session and the same preview revision. Revision 0 is refused outright,
// so an unset one cannot match. An unfinished gesture or a pending recovery also makes it false.
bool artDraftStillCurrent(const AssetDocument* doc, const std::shared_ptr<ArtModel>& m, const art::Session* session,
                          uint64_t revision) {
  return doc != nullptr && m && artedit::FromBinding(*doc) == m && m->Draft && !m->PendingRecovery &&
         m->Session.get() == session && !m->Gesture() && !m->Closed() && revision != 0 &&
         m->PreviewRevision() == revision;
}

errs::Result<art::Snapshot> artDraftSaveSnapshot(const std::shared_ptr<ArtModel>& m) {
  if (!m || m->Closed() || m->PendingRecovery || m->Gesture())
    return std::unexpected(errs::Plain("art: resolve recovery and finish the current gesture before saving"));
  auto snap = m->Session->Document->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  // The encoded bytes are thrown away. This shows that the snapshot can be encoded before the user
  // is asked where to save it.
  if (auto bytes = snap->Encode(); !bytes) return std::unexpected(bytes.error());
  return snap;
}

// The first read of a file pins its bytes in guards, and later reads return the pinned copy, so
// the whole draft is built from one state of each file. verify() compares these pins with the
// disk.
errs::Result<std::string> pngArtDraft::read(std::string_view file) {
  // Tested before the pinned copy is looked up, so a file with unsaved edits is refused even if it
  // was read earlier.
  if (pngDraftUnsettled(*docs, file)) return std::unexpected(pngDraftResolveSettings(file));
  if (auto it = guards.find(file); it != guards.end()) return it->second;
  auto bytes = pipe->SourceBytes(file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(errs::Plain("art: source no longer exists: " + std::string(file)));
  guards.emplace(std::string(file), **bytes);
  return std::move(**bytes);
}

// Hashes the pinned files and the frame list, so the same sources and frames give the same key,
// and a change in any of them gives another.
std::string pngArtDraft::recoveryKey() const {
  vorn::core::digest::Sha256 h;
  h.Write(std::string_view("vorn art png draft recovery v1\n"));
  // The map iterates its paths in ascending byte order.
  for (const auto& [p, bytes] : guards) {
    // Lengths come before the contents so that neighbouring fields cannot run together: a 3-byte
    // file named "a.png" starts with "5:a.png:3:". Changing this layout changes the key for
    // existing drafts.
    h.Write(std::to_string(p.size()) + ":" + p + ":" + std::to_string(bytes.size()) + ":");
    h.Write(bytes);
  }
  for (const auto& f : frames) h.Write("\n" + f.Asset.String() + ":" + f.Frame);
  return pngDraftHex(h.Sum());
}

// Run before the save question, on its submission and again on confirmation, as well as through
// the bound model. It checks the editor's state first, then the asset's path, then each pinned
// file, and stops at the first mismatch.
errs::Status pngArtDraft::verify() const {
  if (auto st = pipe->CheckSourceRecovery(); !st) return st;
  if (ed == nullptr || ed->Docs != docs || ed->Sources != pipe || ed->Project != project ||
      docs->AssetDoc(doc->Asset) != doc || doc->Path != path || doc->Metadata != metadata || metadata == nullptr ||
      metadata->Code == nullptr || metadata->Code->Rev() != metaRev || metadata->ReadOnly || metadata->Dirty() ||
      metadata->Conflict)
    return std::unexpected(pngDraftTargetChanged());
  // The path is asked for by asset ID, so a PNG that was moved in the index is noticed even if the
  // open document still has the old path.
  if (auto [now, ok] = pipe->PathOf(doc->Asset); !ok || now != path)
    return std::unexpected(errs::Plain("art: image identity or path changed"));
  // A file that is missing or cannot be read counts as a conflict, just like one with other bytes.
  for (const auto& [file, pinned] : guards) {
    if (pngDraftUnsettled(*docs, file)) return std::unexpected(pngDraftResolveSettings(file));
    auto bytes = pipe->SourceBytes(file);
    if (!bytes || !*bytes || **bytes != pinned) return std::unexpected(pngDraftExternalConflict());
  }
  // Asked again at the end, since reading the pinned files came after the first check.
  return pipe->CheckSourceRecovery();
}

// Maps the asset the user picked, a slice or the image itself, to a frame of the drawing and
// selects its albedo channel.
errs::Status pngArtDraft::selectFrame(AssetID selected) {
  if (!model || model->Closed() || frames.empty())
    return std::unexpected(errs::Plain("art: image has no editable frame"));
  art::ID target;
  bool found = false;
  for (const auto& f : frames)
    if (f.Asset == selected) {
      target = f.Frame;
      found = true;
      break;
    }
  // The image asset may have no frame entry of its own, as when the frames belong to slices; the
  // first frame then stands for it. The empty list was refused above, so front() is valid.
  if (!found && selected == doc->Asset) {
    target = frames.front().Frame;
    found = true;
  }
  if (!found)
    return std::unexpected(
        errs::Plain(i18n::Tr("editor.art.frame_unavailable", "The selected art frame is no longer available.")));
  // Selecting what is already selected is skipped, which leaves the session as it is.
  if (model->Session->Frame == target && model->Session->Channel == "albedo") return {};
  return model->Session->Select("", target, "albedo");
}

// Ends in one of two ways: a PNG already linked to a drawing yields the link and no draft, and an
// unlinked one yields a new draft bound to the document. Until the binding step it works on its
// own draft object, so an early error leaves the document unbound.
errs::Result<pngArtOpening> openPNGArtDraft(EditorCtx* ed, AssetDocument* doc) {
  if (ed == nullptr || doc == nullptr || ed->Sources == nullptr || ed->Docs == nullptr ||
      !doc->Caps.Has(docns::CapEditSource))
    return std::unexpected(errs::Plain("art: this PNG source is not writable"));
  if (auto st = ed->Sources->CheckSourceRecovery(); !st) return std::unexpected(st.error());
  // One document holds one structured model, so an existing binding must not be replaced.
  if (doc->Binding.Model != nullptr)
    return std::unexpected(errs::Plain("art: this image already has another open structured editor"));
  docns::ScriptDocument* metaDoc = doc->Metadata;
  if (metaDoc == nullptr || metaDoc->Code == nullptr)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.art.metadata_required", "Repair the image metadata before creating an editable source.")));
  if (metaDoc->ReadOnly || metaDoc->Dirty() || metaDoc->Conflict)
    return std::unexpected(errs::Plain(i18n::Tr("editor.art.save_image_settings",
                                                "Save or resolve the image import settings before creating a linked "
                                                "art source.")));
  auto d = std::make_shared<pngArtDraft>();
  d->ed = ed;
  d->doc = doc;
  d->docs = ed->Docs;
  d->pipe = ed->Sources;
  d->project = ed->Project;
  d->path = doc->Path;
  d->metadata = metaDoc;
  // verify() compares this revision later, so any edit to the metadata text after this point ends
  // the draft, even one that was saved.
  d->metaRev = metaDoc->Code->Rev();
  // Reading through the draft rather than the pipeline pins the .meta, which askSave later needs
  // as the text to replace.
  auto metaBytes = d->read(d->path + ".meta");
  if (!metaBytes) return std::unexpected(metaBytes.error());
  // The open document holds LF line ends, so the file is brought to the same form before
  // comparing. A difference means that the disk changed behind the document.
  if (artNormalizedLineEnds(*metaBytes) != metaDoc->Code->Bytes()) return std::unexpected(pngDraftExternalConflict());
  auto meta = asset::ParseSourceMeta(*metaBytes, d->path + ".meta");
  if (!meta) return std::unexpected(meta.error());
  d->meta = std::move(*meta);
  auto link = artsrc::TextureLinkOf(&d->meta);
  if (!link) return std::unexpected(link.error());
  auto png = d->read(d->path);
  if (!png) return std::unexpected(png.error());
  if (*link) {
    // The link records the hash of the PNG it was made with; a PNG changed since then no longer
    // belongs to the linked drawing.
    if (pngDraftHex(vorn::core::digest::Of(std::string_view(*png))) != (*link)->SHA256)
      return std::unexpected(pngDraftExternalConflict());
    if (auto st = d->verify(); !st) return std::unexpected(st.error());
    // The local draft is dropped on return, since it served just to read and check the files.
    return pngArtOpening{nullptr, std::move(*link)};
  }
  asset::pipeline::ImportContext ctx;
  ctx.ID = doc->Asset;
  ctx.Path = d->path;
  ctx.Source.assign(png->begin(), png->end());
  ctx.Meta = &d->meta;
  asset::pipeline::Pipeline* pipe = d->pipe;
  // The callbacks below hold the draft weakly, so they do not keep it alive; once it is gone they
  // return an error.
  std::weak_ptr<pngArtDraft> weak = d;
  // Sending the importer's reads through the draft pins any further file it uses, so verify() and
  // the recovery key cover those too.
  ctx.Read = [weak](std::string_view file) -> errs::Result<asset::pipeline::Bytes> {
    auto self = weak.lock();
    if (!self) return std::unexpected(errs::Plain("art: the image draft is gone"));
    auto bytes = self->read(file);
    if (!bytes) return std::unexpected(bytes.error());
    return asset::pipeline::Bytes(bytes->begin(), bytes->end());
  };
  ctx.Lookup = [pipe](std::string_view p) { return pipe->Lookup(p); };
  ctx.SourcePath = [pipe](const AssetID& id) { return pipe->PathOf(id); };
  auto made = artsrc::ImportTextureDocument(ctx);
  if (!made) return std::unexpected(made.error());
  d->frames = std::move(made->Frames);
  // The recovery key has to be computed after the import, because the import may add pinned files
  // and supplies the frames, and both go into the key.
  auto model = artedit::BindImported(d->docs, doc, std::move(made->Document), *png, d->recoveryKey(),
                                     [weak]() -> errs::Status {
                                       auto self = weak.lock();
                                       if (!self) return std::unexpected(pngDraftTargetChanged());
                                       return self->verify();
                                     });
  if (!model) return std::unexpected(model.error());
  d->model = *model;
  return pngArtOpening{std::move(d), std::nullopt};
}

// Saving takes three steps: take a snapshot and ask for a path, prepare the target on submission,
// and publish after confirmation. Draft, model and files are checked again at each step, because
// the user may change anything while a question is open.
errs::Status pngArtDraft::askSave(artPanel& panel, std::function<errs::Status(AssetDocument*)> after) {
  if (auto st = verify(); !st) return st;
  auto snap = artDraftSaveSnapshot(model);
  if (!snap) return std::unexpected(snap.error());
  struct flow {
    // The question holds the draft, panel and model weakly, so leaving it open does not keep a
    // closed drawing alive.
    std::weak_ptr<pngArtDraft> draft;
    std::weak_ptr<artPanel> panel;
    std::weak_ptr<ArtModel> model;
    const art::Session* session = nullptr;
    uint64_t revision = 0;
    // The drawing as it was when the save was asked for; this is what gets published and what the
    // model is rebound to.
    art::Snapshot snap;
    std::function<errs::Status(AssetDocument*)> after;
    EditorCtx* ed = nullptr;

    // Returns the draft while its model, session and revision are those the question was asked
    // for, and null otherwise. A stroke drawn in the meantime therefore ends this save instead of
    // being left out of it.
    std::shared_ptr<pngArtDraft> current() const {
      auto d = draft.lock();
      if (!d || !artDraftStillCurrent(d->doc, model.lock(), session, revision)) return nullptr;
      return d;
    }
    // In the panel that asked, or as a notice once it is gone.
    void report(const errs::Error& e) const {
      if (auto p = panel.lock()) p->report(e);
      else if (ed != nullptr) ed->Notify(ctxns::LevelError, e.Text());
    }
  };
  auto f = std::make_shared<flow>();
  f->draft = weak_from_this();
  f->panel = panel.weak_from_this();
  f->model = model;
  f->session = model->Session.get();
  f->revision = model->PreviewRevision();
  f->snap = std::move(*snap);
  f->after = std::move(after);
  f->ed = ed;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.save_png_draft", "Save editable image source");
  q.Message = i18n::Tr("editor.art.save_png_draft_notice",
                       "Save the drawing as an .vnart source and link it in the PNG import metadata. Replacing an "
                       "existing drawing requires confirmation. The PNG itself is not overwritten; changes affect all "
                       "users of this shared image.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path")};
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ed, folder, name.substr(0, name.size() - artPathExtension(name).size()),
                                                       ".vnart")};
  q.Buttons = {i18n::Tr("editor.art.save", "Save"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.DestructiveLabel = i18n::Tr("editor.art.replace", "Replace");
  // Switches the dialog to its Replace label while the typed path would replace an existing
  // drawing.
  q.DestructiveWhen = [e = ed](const std::vector<std::string>& v) { return artSaveReplaces(e, v); };
  q.Submit = [f](const std::vector<std::string>& v) {
    auto d = v.size() == 1 ? f->current() : nullptr;
    if (!d) return f->report(art::ErrRevisionChanged());
    if (auto st = d->verify(); !st) return f->report(st.error());
    // Gets the snapshot as well as the path, so the target is prepared for the drawing that will
    // be written.
    auto target = prepareArtSaveTarget(d->ed, d->doc, core::strs::TrimSpace(v[0]), &f->snap);
    if (!target) return f->report(target.error());
    auto t = std::make_shared<artSaveTarget>(std::move(*target));
    // A new drawing keeps how the PNG was filtered and which colour space it is in.
    if (!t->replacement)
      for (std::string_view key : {"filter", "colorspace", "srgb"})
        if (const auto* value = d->meta.Settings.Get(key)) t->meta.Settings.Set(key, *value);
    // The target is shared with the closure because confirmation may come after this function has
    // returned.
    t->confirm([f, t] {
      auto d = f->current();
      if (!d) return f->report(art::ErrRevisionChanged());
      if (auto st = d->verify(); !st) return f->report(st.error());
      if (auto st = t->verify(); !st) return f->report(st.error());
      const std::string metaPath = d->path + ".meta";
      // at() finds both entries, since opening the draft read the .meta and the PNG through
      // read(), which pins them.
      const std::string& pinnedMeta = d->guards.at(metaPath);
      const std::string& png = d->guards.at(d->path);
      // The link is added to a fresh parse of the pinned .meta, so the draft's own copy stays
      // unchanged if a later step fails.
      auto linked = asset::ParseSourceMeta(pinnedMeta, metaPath);
      if (!linked) return f->report(linked.error());
      if (auto st = artsrc::SetTextureLink(&*linked, t->meta.ID,
                                           {reinterpret_cast<const uint8_t*>(png.data()), png.size()}, d->frames);
          !st)
        return f->report(st.error());
      const std::string linkedText = asset::MarshalSourceMeta(*linked);
      // The .meta is the one source file of the draft that gets new text. Its Before is the pinned
      // text, which ties the change to the version the draft was made from.
      std::vector<asset::pipeline::SourceEdit> extra{{.Path = metaPath, .Before = pinnedMeta, .After = linkedText}};
      // The PNG and any other file read go along as guards with equal Before and After, so the
      // link is published together with the sources it was made from. The .meta is left out
      // because it already has its edit above.
      for (const auto& [file, bytes] : d->guards)
        if (file != metaPath) extra.push_back({.Path = file, .Before = bytes, .After = bytes, .ReadOnlyGuard = true});
      auto m = f->model.lock();
      if (auto st = publishArtSave(*m->Session->Document, f->snap, *t, std::move(extra)); !st)
        return f->report(st.error());
      EditorCtx& ed = *d->ed;
      // The files are published by now, so the open metadata document is told of its new text. A
      // failure from here on cannot mean that nothing was saved, which is why the messages say
      // that the source was published.
      if (auto st = d->docs->AcceptSavedScript(d->metadata, pinnedMeta, linkedText); !st)
        return f->report(errs::Plain("art: source was published, but the open image settings could not be "
                                     "synchronized; the drawing is still open: " + st.error().Text(),
                                     st.error()));
      auto dest = ed.DocumentForAsset(t->meta.ID);
      // Moves the live drawing from the PNG's document to that of the new .vnart, with the
      // published snapshot as its saved state. Without a destination document its error is passed
      // on and the draft stays open.
      errs::Status moved = dest ? m->RebindSaved(*dest, f->snap) : errs::Status(std::unexpected(dest.error()));
      if (!moved)
        return f->report(errs::Plain(
            "art: source was published, but the drawing remains open as an unsaved draft: " + moved.error().Text(),
            moved.error()));
      // The draft's recovery data is cleared only after the drawing has its new home; before that
      // it may still be needed. A failure is just a warning, as the save itself is done.
      if (auto st = d->docs->ClearOwnedAssetRecovery(d->doc); !st) ed.Notify(ctxns::LevelWarning, st.error().Text());
      // The caller's follow-up gets the new document, and the saved notice appears only if it
      // succeeds.
      if (auto st = f->after(*dest); !st) return f->report(st.error());
      ed.Notify(ctxns::LevelInfo,
                i18n::Tr("editor.art.png_draft_saved", "Saved linked drawing: {path}", {i18n::Str("path", t->path)}));
    });
  };
  ed->Ask(std::move(q));
  // Nothing is saved yet when this returns. The waiting error tells the caller that the result
  // depends on the user's answer, so it must not treat the document as saved.
  return std::unexpected(docns::ErrSaveWaiting());
}

}  // namespace vorn::modules::render2d::editor
