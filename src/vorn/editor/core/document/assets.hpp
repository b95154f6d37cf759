// Asset documents: the editor's open editing of one asset outside the scene tabs, with
// its handler, the text documents of its source and ".meta" files when those are edited
// as text, an optional scene document, and a binding of callbacks through which the
// handler's own editing model answers for dirtiness, undo, saving and recovery. Binary
// sources: guarded access to an asset document's binary source file that refuses to
// overwrite a file changed by another program since it was read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::document {

class Manager;
class ScriptDocument;
class SceneDocument;
using vorn::core::ids::AssetID;

struct AssetRequest {
  AssetID Asset{};
  AssetID Selected{};  // zero: Asset
  std::string Path{};
  std::string Subasset{};
  std::string Role{};
  std::string Kind{};
  bool ReadOnly = false;  // no source or metadata editing, no path check
  // The handler to open with instead of the resolved one (a second editor of the same
  // files, such as drawing on an image); it stays the document's while it is open.
  std::string Handler{};
};

struct MetadataPreviewState {
  bool Pending = false;
  uint64_t Revision = 0, Applied = 0;
  std::string Error;
};

// The generic edit actions an asset document may offer; the shell's edit commands run
// them while the document's panel has the focus.
using EditAction = uint8_t;
inline constexpr EditAction EditCopy = 0, EditCut = 1, EditPaste = 2, EditDelete = 3, EditSelectAll = 4,
                            EditDuplicate = 5, EditSaveAs = 6;
using Status = vorn::core::errs::Status;

// The handler's editing model answers through these; every member may be absent.
struct AssetBinding {
  std::shared_ptr<void> Model;
  // The exact type of Model, so that a handler finds its own models again; none without.
  const std::type_info* ModelType = nullptr;
  std::map<EditAction, std::function<Status()>> Actions;
  std::function<bool()> CanUndo, CanRedo;
  std::function<void()> Close;
  std::function<vorn::core::errs::Result<std::string>()> Recovery;
  std::function<bool()> PendingRecovery;
  std::function<uint64_t()> PreviewRevision;
  std::function<std::string()> PreviewSource;
  struct Snapshot {
    std::string Bytes;
    uint64_t Revision = 0;
  };
  std::function<vorn::core::errs::Result<Snapshot>()> PreviewSnapshot;
  std::function<bool(uint64_t)> PreviewCurrent;
  std::function<bool()> Dirty;
  std::function<Status()> BeforeSave;
  bool SaveUnchanged = false;
  std::function<Status()> Save;
  std::function<Status()> Undo, Redo;
  std::function<void()> Discard;
};

class AssetDocument {
 public:
  selection::DocID ID = 0;
  AssetID Asset;
  AssetID Selected;
  std::string Path;
  std::string Subasset;
  std::string Role;
  std::string Kind;
  std::string Handler;
  i18n::Text Name;
  std::string Icon;
  Capabilities Caps;
  ScriptDocument* Source = nullptr;
  ScriptDocument* Metadata = nullptr;
  SceneDocument* Scene = nullptr;
  std::shared_ptr<void> View;
  std::string Note;
  bool Transient = false;
  // The handler was asked for by name: later requests without one keep it.
  bool HandlerAsked = false;
  MetadataPreviewState WorkingPreview;
  AssetBinding Binding;

  bool Dirty() const;
  std::string Caption() const;
  bool CanUndo() const;
  bool CanRedo() const;
  // The source or metadata text carries in-memory structured changes.
  bool volatileHistory() const;
};

// The "save is waiting for a user decision" answer of an asset document's Save.
const vorn::core::errs::Error& ErrSaveWaiting();

class BinarySource {
 public:
  // The recorded digest as 64 lowercase hexadecimal digits.
  std::string SHA256() const;
  Status Check() const;
  Status Commit(std::string_view bytes);
  void NotifySaved();

 private:
  friend class Manager;
  Manager* manager_ = nullptr;
  AssetDocument* doc_ = nullptr;
  vorn::core::digest::Sum256 hash_{};
  int64_t limit_ = 0;
};

}  // namespace vorn::editor::core::document
