// The editing session of one open art document: the active layer, frame and channel, the
// pointer gesture in progress, the selection, the clipboard, a captured brush, isolation,
// the save checkpoint and a cache of composed previews. Every change it makes is built in
// an Edit and handed to the caller's history host; it never applies a change itself.
// A session is used from one thread (the editor's main thread) and holds no lock.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/art/art.hpp"
#include "vorn/art/batch.hpp"

namespace vorn::art {

// The undo history a session hands its changes to (the editor's art editing service
// implements it).
class HistoryHost {
 public:
  virtual ~HistoryHost() = default;
  // The entries Undo and Redo can still take.
  virtual std::pair<int64_t, int64_t> Counts() const = 0;
  // Applies the change and records it; a null change succeeds and records nothing. On
  // failure the document stays as it was.
  virtual core::errs::Status Exec(std::unique_ptr<Change> change) = 0;
  virtual core::errs::Status Redo() = 0;
  virtual core::errs::Status Undo() = 0;
};

struct SessionInfo {
  art::Info Document;
  ID Layer, Frame;
  std::string Channel;
  int64_t Undo = 0, Redo = 0;
  bool Dirty = false, Gesture = false;
  Rect Selection;
  int64_t SelectedPixels = 0;
  int64_t BrushWidth = 0, BrushHeight = 0;
  ID Isolation;
};
// The summary as the agents' bridge hands it on (compact JSON).
std::string SessionInfoJSON(const SessionInfo& info);

// The composed frame images of a session, recomposited only where the document changed.
class previewCache;

class Session {
 public:
  ~Session();
  std::shared_ptr<art::Document> Document;
  HistoryHost* History = nullptr;
  ID Layer, Frame, IsolatedLayer;
  std::string Channel;
  SelectionRef Selection;
  std::shared_ptr<const art::Clipboard> Clipboard;

  SessionInfo GetInfo() const;
  // The two flags of GetInfo without copying the summary (per-frame callers).
  bool Dirty() const { return Document->DirtySince(saved_); }
  bool GestureActive() const { return draft_ != nullptr; }
  core::errs::Status MarkSaved(uint64_t revision);
  void MarkUnsaved();
  core::errs::Status MarkSnapshotSaved(const Snapshot& snap);
  ID ActiveCel() const;
  core::errs::Status Select(const ID& layer, const ID& frame, std::string_view channel);
  core::errs::Status SetIsolation(const ID& layer);

  // Pointer tools: "pencil", "eraser", "line", "rectangle", "ellipse", "gradient",
  // "curve", "polygon".
  core::errs::Status BeginGesture(std::string_view tool, Point at, bool filled, const Brush& brush);
  core::errs::Status MoveGesture(std::span<const Point> points);
  core::errs::Status PreviewGesturePoints(std::span<const Point> points);
  core::errs::Status EndGesture();
  void CancelGesture();

  core::errs::Result<Paint> SamplePaint(Point at) const;
  core::errs::Result<ID> Execute(const Context& ctx, const Operation& op);
  core::errs::Status Undo();
  core::errs::Status Redo();
  // "all", "none", "wand", "lasso", "rectangle" or "ellipse".
  core::errs::Status SetSelection(std::string_view mode, std::span<const Point> points, int64_t tolerance);
  core::errs::Status Copy();
  core::errs::Status Paste(Point at);
  core::errs::Status CaptureBrush();
  void ClearBrush();
  uint64_t BrushRevision() const { return brushRevision_; }
  Point BrushSize() const;
  core::errs::Result<Brush> PreviewBrush(const Brush& brush) const;
  // The composed frame (empty: the active frame) in the active channel; with onion the
  // neighbouring frames' ghosts lie under it.
  core::errs::Result<Image> Preview(const ID& frame, bool onion, bool references);
  void ClearPreview();
  // The region the latest preview recomposed (of the frame image it returned) and the
  // number of previews made so far: a caller that kept the image of preview n may take
  // the image of preview n + 1 as equal to it outside the region.
  std::pair<Rect, uint64_t> PreviewDamage() const;

 private:
  friend core::errs::Result<std::unique_ptr<Session>> NewSession(std::shared_ptr<art::Document> doc,
                                                                 HistoryHost* history);
  friend struct sessionInternals;  // the package's tests look into the preview cache
  Session();
  core::errs::Status previewShape(Point to);
  core::errs::Status restartDraft();
  void repairSelection();
  core::errs::Result<Brush> resolveBrush(const Brush& brush) const;
  core::errs::Result<Image> previewImage(const ID& frame, std::string_view channel, bool references,
                                         const ID& isolated);
  bool multiPoint() const { return tool_ == "curve" || tool_ == "polygon"; }

  std::shared_ptr<const art::Clipboard> customBrush_;
  uint64_t brushRevision_ = 0;
  Checkpoint saved_;
  std::unique_ptr<Edit> draft_;
  std::unique_ptr<art::Gesture> gesture_;
  std::string tool_;
  Point start_;
  Brush brush_;
  bool filled_ = false;
  uint64_t gestureRevision_ = 0;
  int64_t shapePoints_ = 0;
  std::unique_ptr<previewCache> preview_;
};

// A session over the document and history host, at the document's first layer and frame.
core::errs::Result<std::unique_ptr<Session>> NewSession(std::shared_ptr<Document> doc, HistoryHost* history);

}  // namespace vorn::art
