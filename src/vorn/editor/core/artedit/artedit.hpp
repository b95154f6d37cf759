// The art editing document: an editing session of a layered pixel-art document bound to
// one asset document of the document manager. The binding gives the asset document its
// save, undo, redo, dirty test, edit actions (copy, cut, paste, delete, select all),
// recovery copy and preview hooks; the session's undo steps live in an editor history
// with a step limit and a byte budget. Three ways in: a project's own ".vnart" source
// (Bind), pixels imported from another source that stay a draft until saved elsewhere
// (BindImported) and a new drawing of an in-memory asset document (BindNew); a draft
// moves onto the file it was saved to with RebindSaved. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/art/art.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/document/assets.hpp"

namespace vorn::art {
class Session;
struct Operation;
}  // namespace vorn::art
namespace vorn::editor::core::history {
class History;
}
namespace vorn::editor::core::document {
class Manager;
}

namespace vorn::editor::core::artedit {

namespace errs = vorn::core::errs;
using AssetDocument = vorn::editor::core::document::AssetDocument;
using Manager = vorn::editor::core::document::Manager;

// The draft's check: an error once the inputs the draft was made from changed.
using DraftCheck = std::function<errs::Status()>;

class Document;
class historyHost;

// A batch prepared at a revision and applied later, if nothing changed in between.
struct Proposal {
  std::weak_ptr<Document> owner;
  std::unique_ptr<art::Change> change;  // none: the batch changes nothing
  uint64_t Revision = 0;
  std::vector<art::ID> Results;
  // The byte cost of the change; 0 without one.
  int64_t Bytes() const;
};

// A captured frame and the revision it shows.
struct Capture {
  art::Image Image;
  uint64_t Revision = 0;
};

// A snapshot's encoding for previews and the preview revision it belongs to.
struct PreviewBytes {
  std::string Bytes;
  uint64_t Revision = 0;
};

class Document : public std::enable_shared_from_this<Document> {
 public:
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  AssetDocument* Asset = nullptr;
  std::unique_ptr<art::Session> Session;
  std::unique_ptr<history::History> History;
  // Bound with a recovery identity: no file of its own to save to.
  bool Draft = false;
  // A recovery copy of this asset waits to be restored or discarded.
  bool PendingRecovery = false;

  bool Closed() const { return closed_; }
  // Whether a pointer gesture's edit is open.
  bool Gesture() const;

  errs::Result<art::ID> Execute(const art::Context& ctx, const art::Operation& op);
  errs::Status SessionUndo();
  errs::Status SessionRedo();
  errs::Status PasteAnimation(const art::Context& ctx, const art::AnimationClipboard& clip);
  errs::Result<Proposal> Propose(const art::Context& ctx, uint64_t revision, std::string label,
                                 const std::vector<art::Operation>& ops);
  // Consumes the proposal's change.
  errs::Status Accept(Proposal& p);
  errs::Result<artedit::Capture> TakeCapture(const art::ID& frame, std::string_view channel);

  errs::Status Save();
  errs::Status RebindSaved(AssetDocument* dest, const art::Snapshot& snap);
  // The recovery copy's bytes for the manager's periodic pass.
  errs::Result<std::string> Recovery();
  errs::Status Recover();
  errs::Status DiscardRecovery();
  errs::Status CheckDraftInputs();

  uint64_t PreviewRevision();
  bool PreviewCurrent(uint64_t revision);
  errs::Result<PreviewBytes> PreviewSnapshot();

  // Final; harmless twice. The binding stays on the asset document and answers that
  // the document is closed.
  void Close();

  // The edit checks every change starts with.
  errs::Status checkWritable() const;
  errs::Status checkEdit() const;

 private:
  friend errs::Result<std::shared_ptr<Document>> bindPixels(Manager* m, AssetDocument* a,
                                                            std::optional<document::BinarySource> src,
                                                            std::shared_ptr<art::Document> pixels,
                                                            std::string identity, DraftCheck check);
  Document() = default;
  errs::Status install(std::shared_ptr<art::Document> pixels, bool fromRecovery);
  void attachBinding();
  errs::Result<std::string> sourceIdentity() const;

  Manager* manager_ = nullptr;
  std::optional<document::BinarySource> source_;
  art::Limits limits_{};
  bool closed_ = false;
  std::string recoveryHash_;
  DraftCheck recoveryCheck_;
  std::unique_ptr<historyHost> host_;
  // The art document last counted; held weakly and compared by its control block, which
  // outlives it, so a new document at a freed address still counts as another.
  std::weak_ptr<art::Document> previewDocument_;
  uint64_t previewArtRevision_ = 0, previewRevision_ = 0;
};

// The art document bound to the asset document, if its binding's model is one.
std::shared_ptr<Document> FromBinding(const AssetDocument& a);

errs::Result<std::shared_ptr<Document>> Bind(Manager* m, AssetDocument* a);
errs::Result<std::shared_ptr<Document>> BindImported(Manager* m, AssetDocument* a,
                                                     std::shared_ptr<art::Document> pixels,
                                                     std::string_view sourceBytes, std::string identity,
                                                     DraftCheck check);
errs::Result<std::shared_ptr<Document>> BindNew(Manager* m, AssetDocument* a, std::shared_ptr<art::Document> pixels,
                                                std::string identity, DraftCheck check);

}  // namespace vorn::editor::core::artedit
