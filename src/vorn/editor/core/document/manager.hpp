// The document manager: the scene and prefab documents the editor has open, numbered
// from one counter, one of them active; opening, saving (atomically, through the
// pipeline's source-write guard), closing, the chain of prefabs opened from scenes and
// the way back along it, play copies that stand for a document while the game runs,
// outside changes of the files and moved files, and the recovery copies of unsaved
// documents.
//
// Rules:
// 1. Main thread only. Subscribers run synchronously inside the operation that sends the
//    event, and an event goes to the subscribers registered when sending starts.
// 2. Every document path is project-relative, cleaned, and stays inside the project: a
//    path that is absolute or leads out with ".." is refused before anything is read or
//    written ("path must stay inside the project").
// 3. Identities are never reused; a play copy carries the identity of its document.
// 4. A document with an open transaction (a drag over several frames) counts as dirty, so
//    an outside change never reloads the scene under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/document/recovery.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/engine/module/changes.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::asset {
class Resolver;
}
namespace vorn::engine {
class World;
}

namespace vorn::editor::core::code {
class Doc;
}
namespace vorn::render::material {
struct Shader;
}
namespace vorn::scene::mutate {
using ShaderResolver = std::function<std::shared_ptr<const render::material::Shader>(core::ids::AssetID)>;
}

namespace vorn::editor::core::document {

using selection::DocID;
using vorn::core::ids::NodeID;

enum EventKind : uint8_t {
  EventOpened = 0,
  EventClosed = 1,
  EventSaved = 2,
  EventReloaded = 3,
  EventActivated = 4,
  EventSourceSaved = 5,
  EventRenamed = 6,
  EventSourceReloaded = 7,
};

struct Event {
  EventKind Kind{};
  DocID Doc = 0;
  std::string Path;
  std::string OldPath;
};

struct Options {
  std::string Root;
  std::shared_ptr<scene::Types> Types;
  asset::Resolver* Resolver = nullptr;
  std::shared_ptr<vorn::core::log::Logger> Log;
  std::function<void(engine::module::ChangeSet*)> OnChange;
  // Runs a write of a source file; absent: the write runs directly.
  std::function<vorn::core::errs::Status(const std::function<vorn::core::errs::Status()>&)> SourceWrite;
};

struct LoadStats {
  std::chrono::nanoseconds Took{};
  int64_t Nodes = 0;
};

enum ViewMode : uint8_t { ViewFollow = 0, View2D = 1, View3D = 2 };

struct ViewState {
  struct {
    vorn::core::mathx::Vec2 Position{};
    float Zoom = 64;
    float Rotation = 0;
  } Camera;
  std::shared_ptr<std::unordered_map<NodeID, bool>> Expanded = std::make_shared<std::unordered_map<NodeID, bool>>();
  ViewMode Mode = ViewFollow;
  struct {
    vorn::core::mathx::Vec3 Target{};
    float Distance = 0, Yaw = 0, Pitch = 0, FOV = 0;
    bool Ortho = false;
  } Orbit;
  std::shared_ptr<std::unordered_map<NodeID, bool>> Isolated;
};

// One outside change that needs the user.
struct Conflict {
  DocID Doc = 0;
  std::string Path;
  bool Removed = false;
};

class Manager;
class ScriptDocument;

// A component that writes a document's unsaved text to its file by its own means: it
// prepares the transaction, takes the before and after images, writes the after image,
// then accepts the transaction, which marks the document saved. Every step proves that
// neither the document nor the file changed in between.
class DirtyScriptTransaction {
 public:
  struct ImageTexts {
    std::string Before, After;
  };
  // The before and after images, once the file is proven to still hold the before one.
  vorn::core::errs::Result<ImageTexts> Images() const;

 private:
  friend class Manager;
  bool current() const;
  vorn::core::errs::Status validate() const;

  const Manager* owner_ = nullptr;
  ScriptDocument* doc_ = nullptr;
  const code::Doc* journal_ = nullptr;
  uint32_t id_ = 0;
  std::string path_;
  uint64_t revision_ = 0;
  uint64_t savedEdits_ = 0;
  std::string before_, after_;
  bool accepted_ = false;
};

// The size limit of snapshots and dirty transactions, in the document and on disk.
inline constexpr int64_t kScriptTxLimit = int64_t(16) << 20;

// Project text the editor edits as text: scripts, shader sources, material files, the
// texts behind asset documents.
class ScriptDocument {
 public:
  friend class DirtyScriptTransaction;
  ScriptDocument();
  ~ScriptDocument();

  DocID ID = 0;
  std::string Path;
  std::unique_ptr<code::Doc> Code;
  bool ReadOnly = false;
  bool ExplicitSave = false;
  std::function<vorn::core::errs::Status(std::string_view text)> ValidateSave;
  uint64_t SavedEdits = 0;
  std::string Note;
  int64_t DiskAt = 0;
  int64_t DiskSize = 0;
  bool OnDisk = false;
  // The file changed or vanished while the text had unsaved changes: saving is refused
  // until the user reloads or keeps the document.
  bool Conflict = false;

  // Adds a view holding the document; the result releases it (once).
  std::function<void()> RetainView();
  bool Dirty() const;
  std::string Name() const;
  int Views() const { return *views_; }

 private:
  friend class Manager;
  bool removedAck_ = false;
  vorn::core::digest::Sum256 diskHash_{};
  bool diskTracked_ = false;
  std::shared_ptr<int> views_ = std::make_shared<int>(0);
};

// Named edits of a material or texture metadata text, applied as one undoable
// replacement of the document's text; the text changes only when parsing and applying
// succeeded.
struct TextureEnv {
  int64_t Width = 0, Height = 0;  // the image source's pixels (0: unknown)
  asset::TextureSourceLookup Resolve;  // the facts of linked textures; absent: not checked
};
vorn::core::errs::Result<scene::mutate::Result> ApplyMaterialMutation(ScriptDocument* d,
                                                                    scene::mutate::ShaderResolver resolve,
                                                                    std::string_view label,
                                                                    std::span<const scene::mutate::Op> ops,
                                                                    bool coalesce);
vorn::core::errs::Result<scene::mutate::Result> ApplyTextureMutation(ScriptDocument* d, TextureEnv env,
                                                                   std::string_view label,
                                                                   std::span<const scene::mutate::Op> ops,
                                                                   bool coalesce);

// Carriage return and line feed pairs, then lone carriage returns, become line feeds.
std::string NormalizeScriptText(std::string_view bytes);
// Whether a path names shader source (".frag", ".glsl", ".vert", ".vnshader", any case).
bool ShaderText(std::string_view path);

class SceneDocument final : public history::Target {
 public:
  ~SceneDocument() override;

  LoadStats Load;
  DocID ID = 0;
  std::string Path;
  history::History History;
  std::unique_ptr<props::Access> Props;
  ViewState View;
  int64_t DiskAt = 0;  // modification time, nanoseconds since 1970
  int64_t DiskSize = 0;
  bool OnDisk = false;

  scene::Scene* Scene() override { return scene_.get(); }
  bool Dirty() const { return forced_ || History.Dirty(); }
  void MarkDirty() { forced_ = true; }
  bool IsPrefab() const;
  bool IsPlay() const { return play_; }
  // The copy that stands for this document around the scene running in Play.
  std::unique_ptr<SceneDocument> PlayCopy(std::shared_ptr<scene::Scene> running) const;
  std::string Name() const;
  std::string Label() const;
  std::string Caption() const;
  std::string PreviewBytes() const;

 private:
  friend class Manager;
  SceneDocument();

  std::shared_ptr<scene::Scene> scene_;
  bool forced_ = false;
  bool removedAck_ = false;
  bool play_ = false;
};

// The document serialised as its file holds it ("prefab" head for prefab paths).
std::string Encode(const SceneDocument& d);
// The document serialised for its recovery copy (always a "scene" head).
std::string RecoveryBytes(const SceneDocument& d);
// Lexical clean-up of a document path.
std::string CleanPath(std::string_view p);
// Whether a path may name a project file: relative, not above the root, no scheme.
bool ValidProjectPath(std::string_view p);

class Manager {
 public:
  explicit Manager(Options opt);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  using SaveGuard = std::function<std::function<void()>(SceneDocument&)>;
  void SetSaveGuard(SaveGuard g) { guard_ = std::move(g); }
  std::string Abs(std::string_view path) const;
  std::function<void()> Subscribe(std::function<void(const Event&)> fn);

  const std::vector<std::unique_ptr<SceneDocument>>& Docs() const { return docs_; }
  SceneDocument* Get(DocID id) const;
  SceneDocument* Find(std::string_view path) const;
  SceneDocument* Active() const;
  SceneDocument* Edit() const { return Get(active_); }
  scene::Scene* ActiveScene() const;
  // The component types and asset resolver every document is read with.
  const std::shared_ptr<scene::Types>& Types() const { return opt_.Types; }
  asset::Resolver* Resolver() const { return opt_.Resolver; }
  engine::World* ActiveWorld() const;
  void SetActive(DocID id);
  bool Dirty() const;
  int DirtyCount() const;

  vorn::core::errs::Result<SceneDocument*> Open(std::string_view path);
  vorn::core::errs::Result<SceneDocument*> OpenFrom(std::string_view path, DocID from);
  vorn::core::errs::Result<SceneDocument*> OpenData(std::string_view path, std::string_view bytes, bool dirty) {
    return openData(path, bytes, dirty, true);
  }
  vorn::core::errs::Result<SceneDocument*> New(std::string_view path, std::shared_ptr<scene::Scene> s);
  std::string UniquePath(std::string_view path) const;
  vorn::core::errs::Status Save(DocID id);
  vorn::core::errs::Status SaveAs(DocID id, std::string_view path);
  vorn::core::errs::Status SaveAll();
  std::string Snapshot(SceneDocument& d);
  vorn::core::errs::Status Close(DocID id, bool force);

  // Outside changes and moved files.
  vorn::core::errs::Status Reload(DocID id);
  void KeepMine(DocID id);
  std::pair<std::vector<DocID>, std::vector<Conflict>> CheckExternal();
  void Renamed(std::string_view oldPath, std::string_view newPath);

  // Play copies.
  void SetPlay(std::unique_ptr<SceneDocument> copy, engine::World* world);
  std::unique_ptr<SceneDocument> ClearPlay();
  bool InPlay() const { return playDoc_ != nullptr; }
  SceneDocument* PlayDoc() const { return playDoc_.get(); }
  std::pair<SceneDocument*, bool> PlaySource(DocID id) const;

  // The chain of prefabs opened from scenes.
  std::pair<DocID, bool> Origin(DocID id) const;
  std::pair<DocID, bool> BackTarget(DocID id) const;
  bool Back(DocID id);
  std::vector<SceneDocument*> Chain(DocID id) const;
  std::vector<SceneDocument*> Pending(DocID id) const;

  // Script documents.
  const std::vector<std::unique_ptr<ScriptDocument>>& Scripts() const { return scripts_; }
  ScriptDocument* Script(std::string_view path) const;
  vorn::core::errs::Result<ScriptDocument*> OpenScript(std::string_view path);
  vorn::core::errs::Status SaveScript(ScriptDocument* d);
  vorn::core::errs::Status CheckVolatileSave() const;
  void CloseScript(ScriptDocument* d);
  vorn::core::errs::Status DiscardScript(ScriptDocument* d);
  vorn::core::errs::Status ReloadScript(ScriptDocument* d) { return reloadScript(d, false); }
  void KeepScript(ScriptDocument* d);
  std::pair<std::vector<ScriptDocument*>, std::vector<ScriptDocument*>> CheckExternalScripts();
  vorn::core::errs::Status AcceptSavedScript(ScriptDocument* d, std::string_view before, std::string_view after);

  // Asset documents and binary sources.
  const std::vector<std::unique_ptr<AssetDocument>>& AssetDocuments() const { return assets_; }
  // The first open asset document of the asset.
  AssetDocument* AssetDoc(AssetID id) const;
  HandlerRegistry& Handlers() { return handlers_; }
  vorn::core::errs::Result<AssetDocument*> AcquireAsset(const AssetRequest& req);
  // AcquireAsset, then the handler's Open; a failing Open still hands back the document.
  vorn::core::errs::WithPartial<AssetDocument*> OpenAsset(const AssetRequest& req);
  vorn::core::errs::Result<AssetDocument*> NewTransientAsset(AssetID id, std::string_view path,
                                                             std::string_view handler, std::string_view kind,
                                                             Capabilities caps);
  vorn::core::errs::Status SaveAsset(AssetDocument* d);
  vorn::core::errs::Status CloseAsset(AssetID id, bool force);
  vorn::core::errs::Result<std::pair<BinarySource, std::string>> OpenBinarySource(AssetDocument* d, int64_t limit);

  // Project sources, read without leaving the project folder (no "..", no links).
  vorn::core::errs::Result<std::string> ReadSource(std::string_view path) const;
  // The same for a regular file of at most limit bytes: Over is set (and nothing more
  // read) when the file reports a larger size or grows beyond limit while it is read.
  struct Bounded {
    std::string Bytes;
    bool Over = false;
  };
  vorn::core::errs::Result<Bounded> ReadSourceAtMost(std::string_view path, int64_t limit) const;
  // The disk text of a clean, tracked document, proven to be its current text.
  vorn::core::errs::Result<std::string> TrackedScriptSnapshot(ScriptDocument* d) const;
  vorn::core::errs::Result<DirtyScriptTransaction> PrepareDirtyScriptTransaction(ScriptDocument* d,
                                                                                 const std::string* before);
  vorn::core::errs::Status AcceptDirtyScriptTransaction(DirtyScriptTransaction* tx);
  vorn::core::errs::Status checkScriptTransactionImage(std::string_view path, std::string_view image) const;

  // Recovery copies of unsaved scene documents.
  vorn::core::errs::WithPartial<int> WriteRecovery();
  // Every copy, those of open documents and those older than their file marked; the
  // editor lists them before it reopens documents.
  std::vector<Recovery> FindRecovery() const;
  vorn::core::errs::Result<SceneDocument*> RestoreRecovery(const Recovery& r);
  void DiscardRecovery(const Recovery& r) { recovery_.Discard(r); }
  void ClearRecovery(std::string_view docPath);
  vorn::core::errs::Status DiscardOpenRecovery();
  std::vector<Recovery> FindScriptRecovery() const;
  vorn::core::errs::Result<ScriptDocument*> RestoreScriptRecovery(const Recovery& r);
  vorn::core::errs::Result<bool> HasScriptRecovery(std::string_view docPath) const;
  vorn::core::errs::Result<bool> HasAssetRecovery(AssetID id) const;
  vorn::core::errs::Status WriteAssetRecovery(AssetDocument* d);
  vorn::core::errs::Result<std::string> ReadAssetRecovery(AssetDocument* d, int64_t limit) const;
  void TrackRestoredAssetRecovery(AssetDocument* d, std::string_view bytes);
  vorn::core::errs::Status ClearOwnedAssetRecovery(AssetDocument* d);
  vorn::core::errs::Status ClearAssetRecovery(AssetDocument* d);
  // Exports every unsaved document into a new private folder under the absolute
  // directory dest.
  CopyResult WriteRecoveryCopy(std::string_view dest);
  RecoveryFiles& RecoveryStore() { return recovery_; }

 private:
  // The document calls behind the public ones (and the outside-change and recovery paths):
  // opening scene bytes, optionally without activating; adding and re-reading script
  // documents; their disk stamps.
  vorn::core::errs::Result<SceneDocument*> openData(std::string_view path, std::string_view bytes, bool dirty,
                                                    bool activate);
  ScriptDocument* addScript(std::string_view path, std::string_view text);
  void statScript(ScriptDocument& d) const;
  ScriptDocument* volatileRecoveryScript() const;
  vorn::core::errs::Status reloadScript(ScriptDocument* d, bool force);
  bool scriptMatchesDisk(ScriptDocument& d) const;
  vorn::core::errs::Result<std::shared_ptr<scene::Scene>> load(std::string_view path, std::string_view bytes);
  std::unique_ptr<SceneDocument> build(std::string path, std::shared_ptr<scene::Scene> s);
  void stat(SceneDocument& d) const;
  SceneDocument* add(std::unique_ptr<SceneDocument> d, bool activate);
  void send(const Event& e);
  std::string guarded(SceneDocument& d, const std::function<std::string(SceneDocument&)>& fn);
  vorn::core::errs::Status writeSource(const std::function<vorn::core::errs::Status()>& fn);
  void backRule(SceneDocument& d, DocID prev);
  void remember(SceneDocument& d, DocID from);
  void forget(DocID id);
  vorn::core::errs::Result<std::string> checkedPath(std::string_view path) const;

  Options opt_;
  vorn::core::log::ChannelLogger log_;
  // Reads at most limit bytes of a project source (more: the result is longer than limit).
  vorn::core::errs::Result<std::string> readSource(std::string_view path, int64_t limit) const;
  void clearScriptRecovery(std::string_view docPath);
  bool ownedByAsset(const ScriptDocument* d) const;
  // The first text document (the manager's, then those of asset documents) with
  // in-memory structured changes.
  const ScriptDocument* volatileText() const;
  vorn::core::errs::WithPartial<int> writeScriptRecovery();
  friend class BinarySource;
  friend class DirtyScriptTransaction;

  std::vector<std::unique_ptr<SceneDocument>> docs_;
  std::vector<std::unique_ptr<ScriptDocument>> scripts_;
  std::vector<std::unique_ptr<AssetDocument>> assets_;
  HandlerRegistry handlers_;
  DocID active_ = 0;
  DocID next_ = 0;
  using subList = std::vector<std::pair<uint64_t, std::function<void(const Event&)>>>;
  // Shared with the unsubscribe functions, which may outlive the manager.
  std::shared_ptr<subList> subs_ = std::make_shared<subList>();
  uint64_t nextSub_ = 0;
  std::unique_ptr<SceneDocument> playDoc_;
  engine::World* playWorld_ = nullptr;
  std::map<DocID, DocID> origin_;
  std::map<DocID, DocID> back_;
  SaveGuard guard_;
  RecoveryFiles recovery_;
};

}  // namespace vorn::editor::core::document
