/*
 * Keeps one animation service per open scene document and carries clip and controller edits to
 * disk as undoable steps. A FileEdit reads the file, applies its operations to a parsed document,
 * writes the result through a Files object and hands the new state to its owner. Afterwards it
 * undoes and redoes by swapping whole file contents. PipelineFiles writes and re-imports, and
 * DocumentFiles wraps another Files to keep an open text in step. Both mark a failure that comes
 * after the write with one error code, which lets callers tell it from a write that never
 * happened.
 */
#include "vorn/editor/core/animedit/registry.hpp"

#include <sys/stat.h>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::editor::core::animedit {

namespace animedit_registry_detail {

constexpr errs::Code kStale = "editor.anim_stale";

errs::Error stale(std::string what, errs::Error cause) { return errs::Wrap(kStale, std::move(what), std::move(cause)); }

// The zero bytes keep neighbouring parts from running together, so "ab" with "c" differs from "a"
// with "bc". It reads the first operation unchecked; Merge calls singleKeySet beforehand.
std::string keyString(const FileEdit& e) {
  const mutate::Op& op = e.Tx.Ops[0];
  return e.Rel + '\0' + op.Node + '\0' + op.Path + '\0' + op.Key;
}

bool singleKeySet(const mutate::Tx& tx) { return tx.Ops.size() == 1 && tx.Ops[0].Kind == mutate::OpCode::AnimKeySet; }

}  // namespace animedit_registry_detail

namespace ard = animedit_registry_detail;

bool WrittenButStale(const errs::Error& e) { return errs::Has(e, ard::kStale); }

// ---- the registry ----

Registry::~Registry() {
  for (auto& [id, s] : by_) s->SetMode(ModeOff);
}

Service& Registry::For(document::SceneDocument& doc) {
  auto& slot = by_[doc.ID];
  if (!slot || slot->Document() != &doc) {
    // A stale service belongs to a document object that is gone: nothing of it is touched.
    if (slot) slot->forget();
    // Every service gets a pointer to the same board, which is how copied keys pass between
    // documents. The registry cannot be copied, so that address stays put.
    slot = std::make_unique<Service>(&doc, files_, &board_, notify_);
  }
  return *slot;
}

Service* Registry::Find(const document::SceneDocument& doc) const {
  auto it = by_.find(doc.ID);
  return it != by_.end() && it->second->Document() == &doc ? it->second.get() : nullptr;
}

void Registry::Drop(uint32_t id) {
  auto it = by_.find(id);
  if (it == by_.end()) return;
  // Switched off while the service still exists, since erasing the entry destroys it.
  it->second->SetMode(ModeOff);
  by_.erase(it);
}

void Registry::StopAll() {
  for (auto& [id, s] : by_) s->SetMode(ModeOff);
}

void Registry::Tick(float dt) {
  for (auto& [id, s] : by_) s->Tick(dt);
}

std::function<void()> Registry::SaveGuard(document::SceneDocument& doc) {
  Service* s = Find(doc);
  // With no pose on the scene there is nothing to take off, and the empty function tells the
  // caller so.
  if (s == nullptr || s->Mode() == ModeOff || !s->Applied()) return {};
  s->restore();
  return [s] { s->apply(); };
}

void Registry::Loaded(std::string_view rel, std::string_view data) {
  for (auto& [id, s] : by_) s->Loaded(rel, data);
}

// ---- file edits ----

errs::Status FileEdit::write(const std::string& expected, const std::string& data,
                             std::unique_ptr<mutate::AnimDocument>* doc) {
  // Undo and redo compare the file with the side they expect. The first run skips this, having
  // just read the bytes it edits.
  if (done_) {
    // Only over the side this step left: another writer's change is never overwritten.
    auto now = Files->Read(Rel);
    if (!now) return std::unexpected(now.error());
    if (*now != expected)
      return std::unexpected(errs::New("editor.conflict", Rel + " changed outside this step; reload it before undoing or redoing"));
  }
  if (auto w = Files->Write(Rel, data); !w) {
    // A stale error means the bytes did reach the file, so it becomes a warning and the step
    // counts as done.
    if (!WrittenButStale(w.error())) return w;
    if (Warn) Warn(w.error().Text());
  }
  if (doc != nullptr && *doc && Adopt)
    Adopt(Rel, data, std::move(*doc));
  else if (Loaded)
    Loaded(Rel, data);
  return {};
}

// The first run edits and writes; later runs are redos that only put after_ back. State is
// committed last, so a first run that fails can be repeated from the start.
errs::Status FileEdit::Do(history::Target*) {
  if (done_) return write(before_, after_);
  auto bytes = Files->Read(Rel);
  if (!bytes) return std::unexpected(bytes.error());
  std::unique_ptr<mutate::TextDocument> doc;
  std::unique_ptr<mutate::AnimDocument> clip;
  bool lent = false;
  errs::Result<mutate::Result> r;
  if (Ctrl) {
    auto d = mutate::CtrlDocument::Load(*bytes, Rel);
    if (!d) return std::unexpected(d.error());
    (*d)->WarnUnresolved(WarnUnresolved);
    r = (*d)->Apply(Tx.Label, Tx.Ops);
    doc = std::move(*d);
  } else {
    if (Start) clip = Start(*bytes);
    lent = clip != nullptr;
    if (!clip) {
      auto d = mutate::AnimDocument::Load(*bytes, Rel);
      if (!d) return std::unexpected(d.error());
      clip = std::move(*d);
    }
    // The step undoes by the file's bytes: the run builds no inverse of its own.
    r = clip->Edit(Tx.Label, Tx.Ops);
  }
  // A lent document goes back to its owner as it was whenever the step fails (a failed
  // run has put it back itself).
  auto giveBack = [&](bool revert) {
    if (!lent || !clip) return;
    if (revert) clip->RevertEdit();
    if (Return) Return(std::move(clip));
  };
  if (!r) {
    giveBack(false);
    return std::unexpected(r.error());
  }
  // The operations may have run and still report an error-level problem. Nothing is written then,
  // and a lent document is reverted before it is returned.
  for (const auto& p : r->Problems)
    if (p.Error) {
      giveBack(true);
      return std::unexpected(errs::New("editor.command", p.Message));
    }
  Result = std::move(*r);
  // Taken before the write, because a successful write may move the clip document to its owner.
  after_ = clip ? clip->Bytes() : doc->Bytes();
  if (auto st = write(*bytes, after_, &clip); !st) {
    giveBack(true);
    return st;
  }
  before_ = std::move(*bytes);
  done_ = true;
  return {};
}

// done_ stays set, so the next Do is a redo from the stored bytes.
errs::Status FileEdit::Undo(history::Target*) { return write(after_, before_); }

// Folds repeated keys at the same file, node, property and time into one step. before_ is left
// alone: if the first step went from A to B and the next from B to C, a single undo returns to A.
bool FileEdit::Merge(history::Command& next) {
  auto* o = dynamic_cast<FileEdit*>(&next);
  if (o == nullptr || !ard::singleKeySet(Tx) || !ard::singleKeySet(o->Tx)) return false;
  if (ard::keyString(*this) != ard::keyString(*o)) return false;
  Tx = o->Tx;
  after_ = o->after_;
  return true;
}

// ---- files ----

errs::Result<std::string> PipelineFiles::Read(std::string_view rel) {
  if (p_ == nullptr) return std::unexpected(errs::New("editor.document", "the asset pipeline is not available"));
  const std::string abs = p_->Abs(rel);
  struct stat st{};
  // Checked before reading so that an oversized file is never loaded; exactly 16777216 bytes still
  // passes. If stat fails, the read below reports the error.
  if (::stat(abs.c_str(), &st) == 0 && uint64_t(st.st_size) > kMaxAnimFileBytes)
    return std::unexpected(errs::New("editor.document", std::string(rel) + " is larger than " +
                                                            std::to_string(kMaxAnimFileBytes) + " bytes"));
  return project::ReadFile(abs);
}

errs::Status PipelineFiles::Write(std::string_view rel, std::string_view data) {
  if (p_ == nullptr) return std::unexpected(errs::New("editor.document", "the asset pipeline is not available"));
  if (auto w = project::WriteAtomic(p_->Abs(rel), data); !w) return w;
  auto [id, known] = p_->Lookup(rel);
  // A file the pipeline does not know has nothing to re-import, so the write alone is success.
  if (!known) return {};
  auto [batch, err] = p_->Reimport({id});
  // The batch is handed on before the error is looked at, so it is delivered even when the
  // re-import failed.
  if (apply_) apply_(batch);
  if (err) return std::unexpected(ard::stale(std::string(rel) + " was written, but its re-import failed", err));
  return {};
}

errs::Status DocumentFiles::Write(std::string_view rel, std::string_view data) {
  document::ScriptDocument* open = docs_ ? docs_->Script(rel) : nullptr;
  // Refused before anything is written, so unsaved text is not lost to the reload that follows a
  // write.
  if (open != nullptr && (open->Dirty() || open->Conflict))
    return std::unexpected(errs::Plain("animation source has unsaved or conflicting edits: " + std::string(rel) +
                                       "; save or reload it before editing the timeline"));
  errs::Status w = inner_->Write(rel, data);
  // Only a real write failure stops here. After a stale one the file has new bytes, so the open
  // text must still be reloaded, and the stale error is returned at the end.
  if (!w && !WrittenButStale(w.error())) return w;
  if (open != nullptr)
    if (auto r = docs_->ReloadScript(open); !r) return std::unexpected(ard::stale(std::string(rel) + " was written, but its open text did not reload", r.error()));
  return w;
}

}  // namespace vorn::editor::core::animedit
