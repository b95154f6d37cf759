// The art editing document: binding, edit checks, saving, drafts, recovery copies,
// previews, proposals and the history host over the editor's undo history.
#include "vorn/editor/core/artedit/artedit.hpp"

#include <nlohmann/json.hpp>

#include <typeinfo>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::artedit {

namespace docns = vorn::editor::core::document;

namespace {

// Both helpers reinterpret without copying, so the string or vector behind them must outlive the
// result.
std::span<const uint8_t> artBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string_view artText(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

errs::Error artEditError(std::string text) { return errs::Plain(std::move(text)); }
errs::Error errArtClosed() { return art::ErrClosed(); }
errs::Error errPendingRecovery() {
  return errs::Plain(i18n::Tr("editor.art.recovery_pending_edit",
                              "Recover or discard the previous recovery before editing this drawing."));
}

// Recovery copies may hold twice the file limit: base64 and the JSON around it.
int64_t recoveryLimit(const art::Limits& l) { return 2 * l.MaxFileBytes; }

}  // namespace

// ---- history ------------------------------------------------------------------------------

// One art change as an undo step of the editor history.
class artCommand final : public history::Command, public history::ByteCommand {
 public:
  explicit artCommand(std::unique_ptr<art::Change> c) : change_(std::move(c)) {}
  // The target is ignored because the change knows its own document; install() accordingly creates
  // the history with a null target.
  errs::Status Do(history::Target*) override { return change_->Apply(); }
  std::string Label() const override { return change_->Label(); }
  errs::Status Undo(history::Target*) override { return change_->Undo(); }
  int64_t HistoryBytes() const override { return change_->Bytes(); }

 private:
  std::unique_ptr<art::Change> change_;
};

// Lets the art session record its steps in an editor history. It borrows the history, which must
// live as long as the host is used.
class historyHost final : public art::HistoryHost {
 public:
  historyHost(history::History* h, int64_t maxBytes) : history_(h), maxBytes_(maxBytes) {}
  std::pair<int64_t, int64_t> Counts() const override {
    std::vector<std::string> steps;
    history_->Steps(steps);
    // The cursor counts the steps that are done and the rest can be redone: 5 steps with the
    // cursor at 3 give {3, 2}.
    const int64_t undo = history_->Cursor();
    return {undo, int64_t(steps.size()) - undo};
  }
  errs::Status Exec(std::unique_ptr<art::Change> change) override {
    // No change means there was nothing to do, which is a success and adds no undo step.
    if (!change) return {};
    // Tested before anything is applied, so a change that alone exceeds the budget leaves the
    // drawing as it was. One of exactly maxBytes_ still passes.
    if (change->Bytes() > maxBytes_) return std::unexpected(artEditError("art: operation exceeds undo budget"));
    if (auto st = history_->Exec(std::make_unique<artCommand>(std::move(change))); !st) return st;
    // Trimmed after the new step is in, so the budget covers it too.
    history_->TrimBytes(maxBytes_);
    return {};
  }
  errs::Status Redo() override { return history_->Redo(); }
  errs::Status Undo() override { return history_->Undo(); }

 private:
  history::History* history_;
  int64_t maxBytes_;
};

int64_t Proposal::Bytes() const { return change ? change->Bytes() : 0; }

// ---- binding --------------------------------------------------------------------------------

Document::~Document() { Close(); }

bool Document::Gesture() const { return Session && Session->GestureActive(); }

std::shared_ptr<Document> FromBinding(const AssetDocument& a) {
  // The model is stored without its type, so this test is what makes the static cast below valid.
  // Other editors' models and empty bindings give null.
  if (a.Binding.ModelType == nullptr || *a.Binding.ModelType != typeid(Document)) return nullptr;
  return std::static_pointer_cast<Document>(a.Binding.Model);
}

// Builds the new history, host and session before touching the current ones, so a failure leaves
// the open drawing usable. The pixels are not closed on failure; that is the caller's part.
errs::Status Document::install(std::shared_ptr<art::Document> pixels, bool fromRecovery) {
  // A limit of zero or less becomes 1000, and larger ones are capped at 2^30 so the value fits an
  // int.
  const int steps = limits_.MaxHistorySteps > 0 ? int(std::min<int64_t>(limits_.MaxHistorySteps, 1 << 30)) : 1000;
  auto hist = std::make_unique<history::History>(nullptr, steps);
  auto host = std::make_unique<historyHost>(hist.get(), limits_.MaxHistoryBytes);
  auto s = art::NewSession(pixels, host.get());
  if (!s) return std::unexpected(s.error());
  // Only a restore gets here with a session already open. Layer, frame and channel are selected in
  // separate calls, so one that no longer exists does not stop the others.
  if (Session) {
    // The restored drawing opens where the user was, as far as it still has those.
    (void)(*s)->Select(Session->Layer, "", "");
    (void)(*s)->Select("", Session->Frame, "");
    (void)(*s)->Select("", "", Session->Channel);
    Session->CancelGesture();
    Session->Document->Close();
    History->Clear();
  }
  // The old session is replaced first, while the host and history it was built on still exist.
  Session = std::move(*s);
  History = std::move(hist);
  host_ = std::move(host);
  // Restored pixels are not what the source holds, so they start as unsaved; freshly bound ones
  // start at a saved point.
  if (fromRecovery) Session->MarkUnsaved();
  else History->MarkSaved();
  return {};
}

// Model is the binding's only strong reference. The callbacks hold weak ones, so a copied callback
// does not keep the drawing alive and copes with it being gone.
void Document::attachBinding() {
  std::weak_ptr<Document> weak = weak_from_this();
  docns::AssetBinding b;
  b.Model = shared_from_this();
  b.ModelType = &typeid(Document);
  auto self = [weak]() { return weak.lock(); };
  // Treats a destroyed and a closed drawing alike. The locked pointer also keeps the document
  // alive until fn returns.
  auto closedOr = [self](auto&& fn) -> errs::Status {
    auto d = self();
    if (!d || d->closed_) return std::unexpected(errArtClosed());
    return fn(*d);
  };
  // Copying changes nothing, so it skips checkEdit and still works on a read-only source or with a
  // recovery pending.
  b.Actions[docns::EditCopy] = [closedOr] { return closedOr([](Document& d) { return d.Session->Copy(); }); };
  b.Actions[docns::EditCut] = [closedOr] {
    return closedOr([](Document& d) -> errs::Status {
      // Checked before copying, so a refused cut does not replace the clipboard. The clear comes
      // last, so a failed copy removes nothing.
      if (auto st = d.checkEdit(); !st) return st;
      if (auto st = d.Session->Copy(); !st) return st;
      art::Operation op;
      op.Kind = "clear";
      auto r = d.Execute(art::Background(), op);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  };
  b.Actions[docns::EditPaste] = [closedOr] {
    return closedOr([](Document& d) -> errs::Status {
      // Paste goes straight to the session and not through Execute, so it has to run the edit
      // checks itself.
      if (auto st = d.checkEdit(); !st) return st;
      // Pastes at the selection's minimum corner, or at a default Point when nothing is selected.
      const art::Point at = d.Session->Selection ? d.Session->Selection->Bounds().Min : art::Point{};
      return d.Session->Paste(at);
    });
  };
  b.Actions[docns::EditDelete] = [closedOr] {
    return closedOr([](Document& d) -> errs::Status {
      art::Operation op;
      op.Kind = "clear";
      // Execute runs checkEdit, so no separate check is needed here.
      auto r = d.Execute(art::Background(), op);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  };
  b.Actions[docns::EditSelectAll] = [closedOr] {
    return closedOr([](Document& d) { return d.Session->SetSelection("all", {}, 0); });
  };
  b.CanUndo = [self] {
    auto d = self();
    if (!d || d->closed_) return false;
    if (d->History->CanUndo()) return true;
    return d->Gesture();  // undo then cancels the gesture
  };
  b.CanRedo = [self] {
    auto d = self();
    return d && !d->closed_ && d->History->CanRedo();
  };
  b.Close = [self] {
    if (auto d = self()) d->Close();
  };
  b.Recovery = [self]() -> errs::Result<std::string> {
    auto d = self();
    if (!d) return std::unexpected(errArtClosed());
    return d->Recovery();
  };
  b.PendingRecovery = [self] {
    auto d = self();
    return d && d->PendingRecovery;
  };
  // Drafts get no preview hooks. RebindSaved clears Draft and attaches again, which is when a
  // saved draft receives them.
  if (!Draft) {
    b.PreviewRevision = [self] {
      auto d = self();
      return d ? d->PreviewRevision() : uint64_t(0);
    };
    b.PreviewCurrent = [self](uint64_t r) {
      auto d = self();
      return d && d->PreviewCurrent(r);
    };
    b.PreviewSnapshot = [self]() -> errs::Result<docns::AssetBinding::Snapshot> {
      auto d = self();
      if (!d) return std::unexpected(errArtClosed());
      auto p = d->PreviewSnapshot();
      if (!p) return std::unexpected(p.error());
      return docns::AssetBinding::Snapshot{std::move(p->Bytes), p->Revision};
    };
    b.PreviewSource = [self]() -> std::string {
      auto d = self();
      if (!d) return {};
      auto p = d->PreviewSnapshot();
      // This hook has no way to return an error, so a failed snapshot becomes an empty string.
      return p ? std::move(p->Bytes) : std::string();
    };
  }
  b.Dirty = [self] {
    auto d = self();
    return d && !d->closed_ && d->Session->Dirty();
  };
  b.Save = [self]() -> errs::Status {
    auto d = self();
    if (!d) return std::unexpected(errArtClosed());
    return d->Save();
  };
  // Undo and redo go through the document and not straight to the history, so the edit checks hold
  // for them as well.
  b.Undo = [self]() -> errs::Status {
    auto d = self();
    if (!d) return std::unexpected(errArtClosed());
    return d->SessionUndo();
  };
  b.Redo = [self]() -> errs::Status {
    auto d = self();
    if (!d) return std::unexpected(errArtClosed());
    return d->SessionRedo();
  };
  Asset->Binding = std::move(b);
}

// Shared end of the three ways in. A non-empty identity makes the document a draft. It takes over
// the pixels and closes them on failure: directly if install fails, through Close() once the
// session owns them.
errs::Result<std::shared_ptr<Document>> bindPixels(Manager* m, AssetDocument* a,
                                                   std::optional<docns::BinarySource> src,
                                                   std::shared_ptr<art::Document> pixels, std::string identity,
                                                   DraftCheck check) {
  // The constructor is private, so make_shared cannot be used; this function is a friend.
  std::shared_ptr<Document> d(new Document());
  d->Asset = a;
  d->manager_ = m;
  d->source_ = std::move(src);
  d->limits_ = art::limitsOrDefault({});
  d->Draft = !identity.empty();
  d->recoveryHash_ = std::move(identity);
  d->recoveryCheck_ = std::move(check);
  if (auto st = d->install(pixels, false); !st) {
    pixels->Close();
    return std::unexpected(st.error());
  }
  // Only asks whether a copy exists; Recover() reads it again and parses it. An error other than
  // "not found" fails the bind, so a copy that cannot be read is not mistaken for none.
  auto rec = m->ReadAssetRecovery(a, recoveryLimit(d->limits_));
  if (rec) d->PendingRecovery = true;
  else if (!vfs::IsNotExist(rec.error())) {
    d->Close();
    return std::unexpected(rec.error());
  }
  // Attached last, so a failed bind leaves the asset's binding as it was.
  d->attachBinding();
  return d;
}

errs::Result<std::shared_ptr<Document>> Bind(Manager* m, AssetDocument* a) {
  if (m == nullptr || a == nullptr) return std::unexpected(artEditError("art: document manager and asset are required"));
  // Binding twice returns the same open document. A closed one cannot be reopened, so a new one is
  // built and replaces its binding.
  if (auto d = FromBinding(*a); d && !d->Closed()) return d;
  const art::Limits limits = art::limitsOrDefault({});
  auto src = m->OpenBinarySource(a, limits.MaxFileBytes);
  if (!src) return std::unexpected(src.error());
  auto pixels = art::Decode(artBytes(src->second), limits);
  if (!pixels) return std::unexpected(pixels.error());
  // An empty identity means no draft: the recovery copy is then tied to the source's own hash.
  return bindPixels(m, a, std::move(src->first), std::move(*pixels), "", nullptr);
}

// Takes over the pixels at once: each refusal closes them, so the caller must not use them after
// an error.
errs::Result<std::shared_ptr<Document>> BindImported(Manager* m, AssetDocument* a,
                                                     std::shared_ptr<art::Document> pixels,
                                                     std::string_view sourceBytes, std::string identity,
                                                     DraftCheck check) {
  if (!pixels) return std::unexpected(artEditError("art: imported pixels are required"));
  auto refuse = [&](errs::Error e) -> errs::Result<std::shared_ptr<Document>> {
    pixels->Close();
    return std::unexpected(std::move(e));
  };
  if (m == nullptr || a == nullptr || identity.empty() || !check || a->Binding.Model != nullptr)
    return refuse(artEditError("art: invalid imported document binding"));
  // At most 64 MiB (67,108,864 bytes), since this source is not a drawing and limits_ does not
  // describe it.
  auto src = m->OpenBinarySource(a, int64_t(64) << 20);
  if (!src) return refuse(src.error());
  // Compares the full contents with the bytes the caller passed in, so pixels made from an older
  // state of the file are not bound.
  if (src->second != sourceBytes) return refuse(artEditError("art: source changed during import"));
  if (auto st = check(); !st) return refuse(st.error());
  return bindPixels(m, a, std::move(src->first), std::move(pixels), std::move(identity), std::move(check));
}

// For an in-memory asset document that the manager still lists under its handle. It passes no
// binary source, so identity and check stand in for a file. Pixels are closed on refusal, as in
// BindImported.
errs::Result<std::shared_ptr<Document>> BindNew(Manager* m, AssetDocument* a, std::shared_ptr<art::Document> pixels,
                                                std::string identity, DraftCheck check) {
  if (!pixels) return std::unexpected(artEditError("art: new pixels are required"));
  auto refuse = [&](errs::Error e) -> errs::Result<std::shared_ptr<Document>> {
    pixels->Close();
    return std::unexpected(std::move(e));
  };
  if (m == nullptr || a == nullptr || !a->Transient || m->AssetDoc(a->Asset) != a || a->Binding.Model != nullptr ||
      identity.empty() || !check)
    return refuse(artEditError("art: invalid new document binding"));
  if (auto st = check(); !st) return refuse(st.error());
  return bindPixels(m, a, std::nullopt, std::move(pixels), std::move(identity), std::move(check));
}

// ---- checks and edits -----------------------------------------------------------------------

errs::Status Document::checkWritable() const {
  if (closed_) return std::unexpected(errArtClosed());
  if (Asset == nullptr || !Asset->Caps.Has(docns::CapEditSource))
    return std::unexpected(artEditError("art: source is read-only"));
  return {};
}

// Adds the pending recovery to checkWritable. They are separate because Recover() must run while a
// recovery is pending.
errs::Status Document::checkEdit() const {
  if (auto st = checkWritable(); !st) return st;
  if (PendingRecovery) return std::unexpected(errPendingRecovery());
  return {};
}

errs::Result<art::ID> Document::Execute(const art::Context& ctx, const art::Operation& op) {
  if (auto st = checkEdit(); !st) return std::unexpected(st.error());
  return Session->Execute(ctx, op);
}

errs::Status Document::SessionUndo() {
  if (auto st = checkEdit(); !st) return st;
  return Session->Undo();
}

errs::Status Document::SessionRedo() {
  if (auto st = checkEdit(); !st) return st;
  return Session->Redo();
}

// Builds the paste as one edit, so it becomes a single undo step. Until Exec the edit is only
// prepared, and both failures before that cancel it.
errs::Status Document::PasteAnimation(const art::Context& ctx, const art::AnimationClipboard& clip) {
  if (auto st = checkEdit(); !st) return st;
  if (Gesture()) return std::unexpected(artEditError("art: finish or cancel the current gesture"));
  auto edit = Session->Document->Begin(Session->Document->Revision(), "Paste animation");
  if (!edit) return std::unexpected(edit.error());
  auto frames = (*edit)->PasteAnimation(ctx, clip, Session->Frame);
  if (!frames) {
    (*edit)->Cancel();
    return std::unexpected(frames.error());
  }
  auto change = (*edit)->Prepare();
  if (!change) {
    (*edit)->Cancel();
    return std::unexpected(change.error());
  }
  // Run through the session's history and not applied directly, so the paste can be undone and
  // counts against the byte budget.
  if (auto st = Session->History->Exec(std::move(*change)); !st) return st;
  if (!frames->empty()) return Session->Select("", frames->front(), "");
  return {};
}

// Prepares the batch without applying it. The proposal holds the document weakly, so an unused one
// does not keep a drawing alive.
errs::Result<Proposal> Document::Propose(const art::Context& ctx, uint64_t revision, std::string label,
                                         const std::vector<art::Operation>& ops) {
  if (auto st = checkEdit(); !st) return std::unexpected(st.error());
  if (Gesture()) return std::unexpected(artEditError("art: a user gesture is in progress"));
  auto p = Session->Document->Propose(ctx, revision, std::move(label), ops);
  if (!p) return std::unexpected(p.error());
  Proposal out;
  out.owner = weak_from_this();
  out.change = std::move(p->Change);
  out.Revision = revision;
  out.Results = std::move(p->Results);
  return out;
}

errs::Status Document::Accept(Proposal& p) {
  if (auto st = checkEdit(); !st) return st;
  // A change prepared at revision 7 does not fit a drawing now at 8, so it is refused and must be
  // proposed again. A proposal of another document is refused the same way.
  if (p.owner.lock().get() != this || p.Revision != Session->Document->Revision())
    return std::unexpected(art::ErrRevisionChanged());
  if (Gesture()) return std::unexpected(artEditError("art: a user gesture is in progress"));
  // The change is moved out, so the proposal is used up. For a batch that changes nothing it is
  // null, which the host accepts as a success.
  return Session->History->Exec(std::move(p.change));
}

errs::Result<Capture> Document::TakeCapture(const art::ID& frame, std::string_view channel) {
  // Only closing matters here: a capture reads, so it works on read-only sources and while a
  // recovery is pending.
  if (closed_) return std::unexpected(errArtClosed());
  auto snap = Session->Document->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  art::RenderOptions opt;
  opt.Channel = channel.empty() ? "albedo" : std::string(channel);
  auto img = snap->Render(frame, opt);
  if (!img) return std::unexpected(img.error());
  // The revision comes from the snapshot, so it belongs to the rendered pixels even if the drawing
  // has moved on.
  return Capture{std::move(*img), snap->Revision()};
}

// ---- saving and drafts -------------------------------------------------------------------------

errs::Status Document::Save() {
  // Every refusal comes before the snapshot, so a refused save has touched neither the file nor
  // the saved marks.
  if (auto st = checkEdit(); !st) return st;
  if (Draft) return std::unexpected(artEditError("art: an imported image needs an explicit destination before saving"));
  if (Gesture()) return std::unexpected(artEditError("art: finish or cancel the current gesture before saving"));
  if (!source_) return std::unexpected(artEditError("art: recovery source is unavailable"));
  auto snap = Session->Document->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  auto bytes = snap->Encode();
  if (!bytes) return std::unexpected(bytes.error());
  // Encoding is done by now, so an encoding error cannot leave a half-finished save. The commit
  // runs inside Publish, and if it fails the drawing stays dirty and its recovery copy is kept.
  if (auto st = Session->Document->Publish(*snap, [&] { return source_->Commit(artText(*bytes)); }); !st) return st;
  if (auto st = Session->MarkSnapshotSaved(*snap); !st) return st;
  History->MarkSaved();
  source_->NotifySaved();
  PendingRecovery = false;
  // Comes last, once the file holds the drawing and the copy is no longer needed. An error here is
  // returned although the file has been written.
  return manager_->ClearOwnedAssetRecovery(Asset);
}

// Moves a draft onto the file it was saved to. All checks come before the first member changes, so
// a refusal leaves the draft bound where it was.
errs::Status Document::RebindSaved(AssetDocument* dest, const art::Snapshot& snap) {
  const errs::Error refused = artEditError("art: cannot transfer the imported drawing to this source");
  if (closed_ || !Draft || PendingRecovery || Gesture() || dest == nullptr ||
      manager_->AssetDoc(dest->Asset) != dest || dest->Binding.Model != nullptr ||
      !dest->Caps.Has(docns::CapEditSource))
    return std::unexpected(refused);
  // "Not found" is the wanted answer here. An existing copy would belong to other work on the
  // destination, and any other error leaves that open.
  auto rec = manager_->ReadAssetRecovery(dest, recoveryLimit(limits_));
  if (rec) return std::unexpected(artEditError("art: the destination has a pending recovery"));
  if (!vfs::IsNotExist(rec.error())) return std::unexpected(rec.error());
  auto bytes = snap.Encode();
  if (!bytes) return std::unexpected(bytes.error());
  auto src = manager_->OpenBinarySource(dest, limits_.MaxFileBytes);
  if (!src) return std::unexpected(src.error());
  // The file must hold exactly this snapshot's encoding, or the draft would be marked saved
  // against different contents.
  if (src->second != artText(*bytes))
    return std::unexpected(artEditError("art: the new source changed before the drawing was transferred"));
  // Nothing is written, as the file is already there; Publish runs only the source's check around
  // the snapshot.
  if (auto st = Session->Document->Publish(snap, [&] { return src->first.Check(); }); !st) return st;
  if (auto st = Session->MarkSnapshotSaved(snap); !st) return st;
  // Drops the reference the old binding holds on this document, so the caller must hold a
  // shared_ptr of its own during the call.
  Asset->Binding = {};
  Asset = dest;
  source_ = std::move(src->first);
  // Cleared before attachBinding, which reads Draft to decide on the preview hooks. With the hash
  // emptied, later recovery copies carry the new source's SHA-256.
  Draft = false;
  recoveryHash_.clear();
  recoveryCheck_ = nullptr;
  attachBinding();
  History->MarkSaved();
  return {};
}

// ---- recovery -----------------------------------------------------------------------------------

errs::Result<std::string> Document::sourceIdentity() const {
  // A draft's identity comes first, even when it also has a source; a document bound to its own
  // file has none and uses the file's hash.
  if (!recoveryHash_.empty()) return recoveryHash_;
  if (source_) return source_->SHA256();
  return std::unexpected(artEditError("art: recovery has no source identity"));
}

errs::Result<std::string> Document::Recovery() {
  if (closed_) return std::unexpected(errArtClosed());
  // Refused while an older copy waits, so a new one cannot take its place before the user has
  // decided.
  if (PendingRecovery) return std::unexpected(errPendingRecovery());
  auto snap = Session->Document->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  auto bytes = snap->Encode();
  if (!bytes) return std::unexpected(bytes.error());
  auto id = sourceIdentity();
  if (!id) return std::unexpected(id.error());
  // The ordered type writes the keys in the order they are set here. Base64 turns 3 bytes into 4,
  // so a file at the size limit still fits the doubled recoveryLimit.
  nlohmann::ordered_json j;
  j["version"] = 1;
  j["sourceSHA256"] = *id;
  j["data"] = vorn::core::base64::Encode(*bytes);
  return j.dump();
}

errs::Status Document::Recover() {
  // Not checkEdit, which would refuse because of the very recovery this call resolves.
  if (auto st = checkWritable(); !st) return st;
  auto raw = manager_->ReadAssetRecovery(Asset, recoveryLimit(limits_));
  if (!raw) return std::unexpected(raw.error());
  const errs::Error conflict = artEditError("art: recovery conflicts with source on disk");
  // Parsing without exceptions: malformed text gives a discarded value, tested on the next line.
  nlohmann::json j = nlohmann::json::parse(*raw, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(artEditError("art: invalid recovery copy"));
  auto id = sourceIdentity();
  if (!id) return std::unexpected(id.error());
  const auto ver = j.find("version");
  const auto sha = j.find("sourceSHA256");
  const auto data = j.find("data");
  // The copy must be version 1 and made from the same source as this document; otherwise restoring
  // it would put old work over different contents.
  if (ver == j.end() || !ver->is_number_integer() || ver->get<int64_t>() != 1 || sha == j.end() ||
      !sha->is_string() || sha->get<std::string>() != *id)
    return std::unexpected(conflict);
  // The hash above is the one known to this document, so the source itself is checked too. Without
  // a source only an in-memory draft may go on.
  if (source_) {
    if (auto st = source_->Check(); !st) return st;
  } else if (!(Draft && Asset->Transient)) {
    return std::unexpected(artEditError("art: recovery source is unavailable"));
  }
  if (recoveryCheck_)
    if (auto st = recoveryCheck_(); !st) return st;
  if (data == j.end() || !data->is_string()) return std::unexpected(artEditError("art: invalid recovery copy"));
  auto decoded = vorn::core::base64::Decode(data->get<std::string>());
  if (!decoded) return std::unexpected(artEditError("art: invalid recovery copy"));
  // Held to the same limits as a file opened normally.
  auto pixels = art::Decode(*decoded, limits_);
  if (!pixels) return std::unexpected(pixels.error());
  // If this fails the previous session stays open, so only the newly decoded pixels are closed.
  if (auto st = install(*pixels, true); !st) {
    (*pixels)->Close();
    return st;
  }
  manager_->TrackRestoredAssetRecovery(Asset, *raw);
  // Cleared only after the restore succeeded; each failure above leaves the copy pending, to be
  // tried again or discarded.
  PendingRecovery = false;
  return {};
}

errs::Status Document::DiscardRecovery() {
  if (closed_) return std::unexpected(errArtClosed());
  // If the copy cannot be removed the flag stays set, and editing stays refused.
  if (auto st = manager_->ClearAssetRecovery(Asset); !st) return st;
  PendingRecovery = false;
  return {};
}

// Lets a caller test a draft's inputs without saving or recovering; a document that is no draft
// passes.
errs::Status Document::CheckDraftInputs() {
  if (closed_) return std::unexpected(errArtClosed());
  if (Draft && recoveryCheck_) return recoveryCheck_();
  return {};
}

// ---- previews ------------------------------------------------------------------------------------

uint64_t Document::PreviewRevision() {
  // 0 means no preview; the first count returned for an open document is 1.
  if (closed_ || !Session) return 0;
  const std::shared_ptr<art::Document>& cur = Session->Document;
  // Neither pointer ordering before the other means both share one control block. The expired()
  // test covers a document that is already gone.
  const bool same = !previewDocument_.owner_before(cur) && !cur.owner_before(previewDocument_) &&
                    !previewDocument_.expired();
  const uint64_t rev = cur->Revision();
  // Counts changes of the document as well as of its revision: a restored drawing that also stands
  // at art revision 3 still gets a new number.
  if (!same || rev != previewArtRevision_) {
    previewDocument_ = cur;
    previewArtRevision_ = rev;
    ++previewRevision_;
  }
  return previewRevision_;
}

bool Document::PreviewCurrent(uint64_t revision) {
  // The asset must still be bound to this very document, so a number from a replaced binding is
  // not taken as current.
  if (revision == 0 || closed_ || Asset == nullptr || FromBinding(*Asset).get() != this) return false;
  return revision == PreviewRevision();
}

errs::Result<PreviewBytes> Document::PreviewSnapshot() {
  if (closed_) return std::unexpected(errArtClosed());
  // Taken before the snapshot and compared again after encoding, so bytes and number are returned
  // together only if nothing changed in between.
  const uint64_t r = PreviewRevision();
  // A shared copy keeps this art document alive and lets the test below notice that the session
  // has switched to another.
  const std::shared_ptr<art::Document> doc = Session->Document;
  auto snap = doc->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  auto bytes = snap->Encode();
  if (!bytes) return std::unexpected(bytes.error());
  if (Session->Document != doc || doc->Revision() != snap->Revision() || !PreviewCurrent(r))
    return std::unexpected(art::ErrRevisionChanged());
  return PreviewBytes{std::string(artText(*bytes)), r};
}

void Document::Close() {
  if (closed_) return;
  // Set first, so a call that arrives during the steps below already finds the document closed.
  closed_ = true;
  if (Session) {
    Session->ClearPreview();
    Session->CancelGesture();
    // The session object itself stays, so pointers to it remain valid until the document is
    // destroyed.
    Session->Document->Close();
  }
  if (History) History->Clear();
}

}  // namespace vorn::editor::core::artedit
