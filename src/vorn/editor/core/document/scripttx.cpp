// Careful paths between script documents and their files: snapshots of clean tracked
// documents and dirty transactions written by other components, each step proving that
// neither the document nor the file changed in between.
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace digest = vorn::core::digest;

namespace {
// Stamps the errors raised through it with the domain "editor.document".
errs::Error txError(std::string msg) { return errs::New("editor.document", std::move(msg)); }
bool txVolatile(const ScriptDocument* d) { return d && d->Code && d->Code->VolatileDirty(); }
}  // namespace

// Returns the file's bytes as they stand on disk, line ends included, not the document's text. The
// state seen before the read is compared with the state after it, so an edit, a conflict or a
// replaced Code in between gives an error instead of a stale result.
errs::Result<std::string> Manager::TrackedScriptSnapshot(ScriptDocument* d) const {
  if (d == nullptr || !d->Code || Script(d->Path) != d || !d->OnDisk || !d->diskTracked_ || d->Conflict ||
      d->Dirty() || txVolatile(d) || d->Code->Len() > kScriptTxLimit)
    return std::unexpected(txError("source document has no current clean disk snapshot"));
  // The revision catches an edit. The address catches another Doc put in its place, whose revision
  // could happen to be equal.
  const code::Doc* code = d->Code.get();
  const uint64_t rev = code->Rev();
  const digest::Sum256 hash = d->diskHash_;
  auto bytes = readSource(d->Path, kScriptTxLimit);
  if (!bytes) return std::unexpected(bytes.error());
  // The digest covers the raw bytes, while the document is compared with the normalised text, so a
  // file "a\r\n" can match a document "a\n".
  const bool same = int64_t(bytes->size()) <= kScriptTxLimit && digest::Of(*bytes) == hash && Script(d->Path) == d &&
                    d->Code.get() == code && code->Rev() == rev && d->OnDisk && d->diskTracked_ &&
                    d->diskHash_ == hash && !d->Conflict && !d->Dirty() && !txVolatile(d) &&
                    d->Code->Bytes() == NormalizeScriptText(*bytes);
  if (!same) return std::unexpected(txError("source document changed while reading its disk snapshot"));
  return bytes;
}

// Compares exactly, without normalising, so a difference in line ends alone is a mismatch. The
// image's own size serves as the read limit.
errs::Status Manager::checkScriptTransactionImage(std::string_view path, std::string_view image) const {
  auto bytes = readSource(path, int64_t(image.size()));
  if (!bytes) return std::unexpected(bytes.error());
  if (*bytes != image) return std::unexpected(txError("source file no longer matches the transaction image"));
  return {};
}

// Does not read the file; checkScriptTransactionImage does that part. The digest of before_ must
// equal diskHash_, which ties the transaction to the disk state the manager tracks. Once accepted_
// is set the answer stays false.
bool DirtyScriptTransaction::current() const {
  const ScriptDocument* d = doc_;
  if (owner_ == nullptr || d == nullptr || !d->Code || accepted_) return false;
  return d->ID == id_ && d->Path == path_ && owner_->Script(path_) == d && d->Code.get() == journal_ &&
         !d->ReadOnly && !d->Conflict && !txVolatile(d) && d->OnDisk && d->diskTracked_ &&
         d->diskHash_ == digest::Of(before_) && d->SavedEdits == savedEdits_ && d->Code->Rev() == revision_ &&
         d->Dirty() && d->Code->Bytes() == after_;
}

// The state is checked on both sides of ValidateSave, because the hook's verdict on after_ means
// nothing if the document moved on while it ran.
errs::Status DirtyScriptTransaction::validate() const {
  if (!current()) return std::unexpected(txError("source document changed during the transaction"));
  if (doc_->ValidateSave)
    if (auto s = doc_->ValidateSave(after_); !s) return s;
  if (!current()) return std::unexpected(txError("source document changed during transaction validation"));
  return {};
}

// The caller reads the file first and passes its raw bytes as before; their digest must equal
// diskHash_. The result is a record of the document's state that the later steps compare against.
errs::Result<DirtyScriptTransaction> Manager::PrepareDirtyScriptTransaction(ScriptDocument* d,
                                                                            const std::string* before) {
  if (d == nullptr || !d->Code || txVolatile(d) || d->ReadOnly || d->Conflict || !d->OnDisk || !d->diskTracked_ ||
      Script(d->Path) != d || before == nullptr || int64_t(before->size()) > kScriptTxLimit ||
      d->Code->Len() > kScriptTxLimit || !d->Dirty() || digest::Of(*before) != d->diskHash_)
    return std::unexpected(txError("source document cannot prepare a dirty transaction"));
  DirtyScriptTransaction tx;
  tx.owner_ = this;
  tx.doc_ = d;
  tx.journal_ = d->Code.get();
  tx.id_ = d->ID;
  tx.path_ = d->Path;
  tx.revision_ = d->Code->Rev();
  tx.savedEdits_ = d->SavedEdits;
  tx.before_ = *before;
  tx.after_ = d->Code->Bytes();
  // The before image is normalised for this comparison, so a document "b\n" over a file "b\r\n"
  // counts as unchanged although the raw bytes differ.
  if (!vorn::core::strs::ValidUTF8(tx.after_) || tx.after_.find('\0') != std::string::npos ||
      tx.after_ == NormalizeScriptText(tx.before_))
    return std::unexpected(txError("dirty transaction needs a changed UTF-8 text postimage"));
  if (auto s = tx.validate(); !s) return std::unexpected(s.error());
  if (auto s = checkScriptTransactionImage(tx.path_, tx.before_); !s) return std::unexpected(s.error());
  // The document is compared once more because reading the file came after validate.
  if (!tx.current()) return std::unexpected(txError("source document changed while preparing the transaction"));
  return tx;
}

// Repeats the whole check on each call, and the file must still hold before_. Fetch the images
// before writing the file; afterwards this call fails.
errs::Result<DirtyScriptTransaction::ImageTexts> DirtyScriptTransaction::Images() const {
  if (auto s = validate(); !s) return std::unexpected(s.error());
  if (auto s = owner_->checkScriptTransactionImage(path_, before_); !s) return std::unexpected(s.error());
  if (!current()) return std::unexpected(txError("source document changed before publishing the transaction"));
  return ImageTexts{before_, after_};
}

// Records a write that the caller has already made: the file must now hold after_, where the
// earlier steps wanted before_.
errs::Status Manager::AcceptDirtyScriptTransaction(DirtyScriptTransaction* tx) {
  if (tx == nullptr || tx->owner_ != this)
    return std::unexpected(txError("dirty source transaction belongs to another document manager"));
  if (auto s = tx->validate(); !s) return s;
  if (auto s = checkScriptTransactionImage(tx->path_, tx->after_); !s) return s;
  if (!tx->current()) return std::unexpected(txError("source document changed before accepting the transaction"));
  ScriptDocument* d = tx->doc_;
  // The checks lie above this point, so a refused transaction leaves the saved mark, the counter
  // and the hash as they were.
  d->Code->MarkSaved();
  d->SavedEdits++;
  // Another transaction prepared from the old state now fails current(), as both the hash and
  // SavedEdits have moved on.
  d->diskHash_ = digest::Of(tx->after_);
  d->diskTracked_ = true;
  d->removedAck_ = false;
  statScript(*d);
  tx->accepted_ = true;
  return {};
}

// The operations run on a separate document parsed from the current text. A failed Load or Apply
// returns before ReplaceSnapshot, so the editor never receives a partly applied result.
errs::Result<scene::mutate::Result> ApplyMaterialMutation(ScriptDocument* d, scene::mutate::ShaderResolver resolve,
                                                         std::string_view label,
                                                         std::span<const scene::mutate::Op> ops, bool coalesce) {
  if (d == nullptr || !d->Code) return std::unexpected(txError("no such document"));
  auto doc = scene::mutate::MaterialDocument::Load(d->Code->Bytes(), d->Path, std::move(resolve));
  if (!doc) return std::unexpected(doc.error());
  auto r = (*doc)->Apply(label, ops);
  if (!r) return r;
  d->Code->ReplaceSnapshot((*doc)->Bytes(), coalesce);
  return r;
}

errs::Result<scene::mutate::Result> ApplyTextureMutation(ScriptDocument* d, TextureEnv env, std::string_view label,
                                                        std::span<const scene::mutate::Op> ops, bool coalesce) {
  if (d == nullptr || d->ReadOnly) return std::unexpected(errs::New("editor.props", "texture metadata is read-only"));
  if (d->Conflict)
    return std::unexpected(
        errs::New("editor.props", "texture metadata changed on disk; resolve the document conflict first"));
  auto doc = scene::mutate::TextureDocument::Load(
      d->Code->Bytes(), d->Path,
      scene::mutate::TextureEnv{.Width = env.Width, .Height = env.Height, .Resolve = std::move(env.Resolve)});
  if (!doc) return std::unexpected(doc.error());
  auto r = (*doc)->Apply(label, ops);
  if (!r) return r;
  d->Code->ReplaceSnapshot((*doc)->Bytes(), coalesce);
  return r;
}

}  // namespace vorn::editor::core::document
