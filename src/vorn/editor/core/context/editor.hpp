// The editor's service hub: the one record every panel, editor service and module editor
// part receives. It carries the references the shell fills (engine, project, documents,
// selection, commands, UI) and the hooks other parts install, and offers plain services:
// the active scene document and its history, the selection of the active document,
// notices, a queue of questions, one-shot render hooks, hot reload of import batches,
// named view overlays, navigation to a location with merged problem rows, asset document
// requests and the scene checks source. Main thread only, without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/addcomponent.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/services/pages.hpp"
#include "vorn/editor/core/services/profiler.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::engine {
class Engine;
class World;
}
namespace vorn::render::view {
struct View;
}
namespace vorn::render {
class Renderer;
struct Stats;
}
namespace vorn::format::image {
class Image;
}
namespace vorn::editor::core::shape {
class Registry;
}
namespace vorn::editor::core::animedit {
class Registry;
class Files;
}  // namespace vorn::editor::core::animedit
namespace vorn::vfs {
class FS;
}
namespace vorn::asset::pipeline {
class Pipeline;
struct SourceEdit;
}  // namespace vorn::asset::pipeline
namespace vorn::asset::loader {
class Loader;
}
namespace vorn::engine::module {
class Hooks;
class Sections;
}  // namespace vorn::engine::module
namespace vorn::project {
struct Project;
}
namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::schema {
struct TypeDescriptor;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::editor::core::history {
class History;
}
namespace vorn::editor::core::props {
class Access;
}
namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::core::context {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;

// An import batch of the asset pipeline as the hub applies it.
struct Batch {
  std::vector<ids::AssetID> Imported;  // the imported index entries, by id
  std::vector<std::pair<ids::AssetID, errs::Error>> Failed;
  std::vector<ids::AssetID> Removed;
  std::vector<ids::AssetID> Retry;
  // The index entries of Imported when the hub has them (a working preview's batch).
  std::vector<asset::Entry> Entries;
};

// Unsaved files by project path, standing in for the files on disk.
using Overlay = std::function<std::optional<std::string>(std::string_view path)>;

// The asset pipeline as the hub needs it (the project's asset database).
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // The asset whose source is at exactly that path.
  virtual std::pair<ids::AssetID, bool> Lookup(std::string_view path) = 0;
  // The source path of an asset; a sub-asset's is the container's, "#" and its name.
  virtual std::pair<std::string, bool> PathOf(ids::AssetID id) = 0;
  struct EntryInfo {
    std::string Kind;
    std::string Name;
    std::vector<asset::Artifact> Artifacts{};
  };
  virtual std::pair<EntryInfo, bool> Entry(ids::AssetID id) = 0;
  virtual uint64_t Revision() = 0;
  // A copy of the source's metadata.
  virtual std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID id) = 0;

  // The operations below have defaults for pipelines that cannot offer them.
  // What the project would import with candidate .meta bytes for the asset: the batch and
  // the artifacts it wrote, held in memory over the saved ones. read supplies unsaved files.
  struct Candidate {
    std::vector<asset::Entry> Imported;
    std::vector<std::pair<ids::AssetID, errs::Error>> Failed;
    std::vector<ids::AssetID> Removed;
    std::shared_ptr<vfs::FS> Files;
  };
  virtual errs::Result<Candidate> PreviewMetadata(ids::AssetID id, std::string_view metadata, const Overlay& read);
  // Adopts .meta bytes just read from disk as the asset's metadata snapshot.
  virtual errs::Status RefreshMetadataSnapshot(ids::AssetID id, const std::string& snapshot);
  virtual std::optional<asset::TextureSourceInfo> TextureSourceInfo(ids::AssetID id, const Overlay& overlay);
  // The saved index in its order, and the artifact files it names.
  virtual std::vector<asset::Entry> IndexEntries();
  virtual std::shared_ptr<vfs::FS> Artifacts();
  // Runs a write of a source file under the pipeline's guard (refused while a source
  // transaction waits for recovery).
  virtual errs::Status GuardSourceWrite(const std::function<errs::Status()>& fn);
  // Imports a saved source again (with the assets that depend on it when asked), or reads
  // its saved .meta file anew; the batch as the hub applies it, or the error. Pipelines
  // that cannot offer them answer with neither.
  virtual std::pair<std::optional<Batch>, errs::Error> Reimport(ids::AssetID id, bool dependents);
  virtual std::pair<std::optional<Batch>, errs::Error> ReloadMetadata(ids::AssetID id);
};

// The runtime asset loader as batch application needs it.
class Loader {
 public:
  virtual ~Loader() = default;
  virtual void RejectSource(ids::AssetID id) = 0;
  // Installs the imported entries; on failure the previous assets stay.
  virtual errs::Status Swap(const std::vector<ids::AssetID>& imported) = 0;
  virtual void Drop(ids::AssetID id) = 0;
  // Installs imported assets whose artifacts come from files (a working preview over the
  // saved artifacts); entries are their index entries when the hub has them. By default
  // the plain swap.
  virtual errs::Status SwapFrom(const std::vector<ids::AssetID>& imported, const std::vector<asset::Entry>& entries,
                                std::shared_ptr<vfs::FS> files);
  // The loader's own index entry of an asset (it holds the published preview).
  virtual std::optional<asset::Entry> IndexEntry(ids::AssetID id);
};

// What texture authoring needs of an image source: its size, and the same answer for
// any asset, unsaved .meta edits included.
struct TextureAuthoring {
  int64_t Width = 0, Height = 0;
  std::function<std::optional<asset::TextureSourceInfo>(ids::AssetID)> Resolve;
};

using AssetRequest = document::AssetRequest;

struct SceneSettings {
  uint8_t Tool = 0;
  bool Grid = true;
  bool Snap = false;
  float SnapMove = 0.5f;
  float SnapRotate = 15;
  float SnapScale = 0.1f;
};

class Overlays {
 public:
  bool On(std::string_view name) const;
  void Set(std::string_view name, bool on);
  void Toggle(std::string_view name);
  float VectorScale() const { return Scale > 0 ? Scale : 0.1f; }

  float Scale = 0;
  bool Fixed = false;

 private:
  std::map<std::string, bool, std::less<>> on;
};

// The sink that debug vector layers draw into: strokes become lines of the view's debug
// list at z 0.
struct VectorSink {
  using Vec2 = vorn::core::mathx::Vec2;
  struct Colour {
    float R = 1, G = 1, B = 1, A = 1;
  };
  std::function<void(Vec2 from, Vec2 to, Colour c)> Line;
  scene::Scene* Scene = nullptr;  // the scene the view draws; null outside a draw
  engine::World* World = nullptr;  // the world of that view, when it has one
  const render::view::View* View = nullptr;  // the view drawn; null outside a draw
  float Px = 1;
  float Scale = 1;
  bool Fixed = false;

  void Arrow(Vec2 origin, Vec2 v, Colour c) const;
  void Arc(Vec2 centre, float amount, Colour c) const;
  void Circle(Vec2 centre, float radius, Colour c) const;

 private:
  Vec2 display(Vec2 v) const;
  void head(Vec2 tip, Vec2 dir, float size, Colour c) const;
};

// An outside-file import handler a module editor part registers: it takes files of its
// extensions (each beginning with ".") before the pipeline sees them. A pending result
// means it asked the user and creates the asset later.
struct ExternalFileImport {
  struct Result {
    ids::AssetID ID{};
    bool Pending = false;
    errs::Error Err{};
  };
  std::string Key{};
  std::vector<std::string> Extensions{};
  std::function<Result(std::string_view outside, std::string_view folder)> Import{};
};

struct VectorLayer {
  std::string ID{};
  i18n::Text Title{};
  std::function<void(VectorSink&)> Draw{};
};

class Editor;

// The records module editor parts add; their registrations belong to the panels that show
// them (services/pages.hpp, profiler.hpp and assetbrowser.hpp).
using ProfilerSection = services::ProfilerSection;
using SettingsPage = services::SettingsPage;
using CreateAction = services::CreateAction;

// Draws an asset's own view with the hub's UI context.
using AssetView = std::function<void(Editor&, ids::AssetID)>;

struct AssetPlayer {
  std::function<errs::Status(Editor&, ids::AssetID)> Play;
  std::function<void(Editor&)> Stop;
  std::function<ids::AssetID(Editor&)> Playing;
};

class Editor final : public services::Navigation,
                     public services::Notices,
                     public services::Problems,
                     public services::DocumentAccess,
                     public services::Selection {
 public:
  // ---- filled by the shell ----
  engine::Engine* Engine = nullptr;
  render::Renderer* Renderer = nullptr;
  project::Project* Project = nullptr;
  context::Pipeline* Pipeline = nullptr;
  context::Loader* Loader = nullptr;
  // The runtime asset loader itself, with the committed assets the game reads (textures,
  // materials, shaders, the index and its artifact files); absent in tools without one.
  asset::loader::Loader* Runtime = nullptr;
  document::Manager* Docs = nullptr;
  selection::Service* Selection = nullptr;
  command::Registry* Commands = nullptr;
  ui::core::Context* UI = nullptr;
  ui::dnd::State* DnD = nullptr;
  std::shared_ptr<services::DataClipboard> Clipboard = std::make_shared<services::MemoryClipboard>();
  vorn::core::log::ChannelLogger* Log = nullptr;
  SceneSettings Settings;
  std::shared_ptr<services::ThumbSource> Thumbs = std::make_shared<services::NullThumbs>();
  // The add-component palette the shell installs; absent: Add Component opens nothing.
  services::AddComponent* Palette = nullptr;
  services::ScriptHost* Scripts = nullptr;
  services::ScriptNav* Code = nullptr;
  engine::problems::Service* Problems = nullptr;
  engine::module::Sections* Sections = nullptr;
  const engine::module::Hooks* Hooks = nullptr;
  std::shared_ptr<services::PlayBridge> Play = std::make_shared<services::NullPlay>();
  std::shared_ptr<services::LightingViewBridge> SceneLighting = std::make_shared<services::NullLighting>();
  std::shared_ptr<services::ImageGenerator> ImageGenerator;
  // The background tasks of editor parts (candidate imports, analyses): stopped and waited
  // for when the editor closes its previews at shutdown.
  std::shared_ptr<jobs::Runner> Background = std::make_shared<jobs::Runner>();
  // Installed by the 2D render editors: what the views preview of post-processing, and the
  // image assets' content and source art editing; absent: no previews, no source art.
  std::shared_ptr<services::PostPreview> PostPreviews;
  // The game view's last post-processed frame of a scene document (world, view and preview
  // choice), for the effect stack's status lines; absent without a game view: no status.
  std::function<services::PostOutput(document::SceneDocument*)> GamePostOutput;
  std::shared_ptr<services::SourceArt> Art;
  // The animation editing registry and its files, one each per editor.
  animedit::Registry* Anim = nullptr;
  std::shared_ptr<animedit::Files> AnimFiles;
  // The texture import form and slicer the image inspector draws; absent: none.
  services::SpriteSlicer* Slicer = nullptr;
  // Told of outside asset changes before each swap (the prefab service); absent: nobody.
  services::SwapWatcher* Swaps = nullptr;
  // The panels navigation leads to (the shell's); the default leads nowhere.
  std::shared_ptr<services::PanelLinks> Links = std::make_shared<services::PanelLinks>();
  // Where caught faults are written down; absent: nowhere.
  services::CrashSink* Crashes = nullptr;
  // New scene and prefab files (the shell's scene documents); absent: none can be made.
  services::SceneFiles* NewFiles = nullptr;
  // What OpenAsset does with an asset only the read-only handler can show; absent: the
  // asset is inspected.
  services::AssetFallback* Fallback = nullptr;
  // Node bounds for picking, framing and add hooks; the scene views share it.
  std::shared_ptr<shape::Registry> Shapes;
  std::string FocusedPanel;
  uint64_t AssetRev = 0;
  std::map<std::string, bool, std::less<>> Collapsed;
  std::vector<VectorLayer> Vectors;
  // Preview steps the scene view runs with its frame runner, in order.
  std::vector<std::function<void(scene::frame::Runner&)>> ScenePreviews;
  // The project settings pages, profiler sections and create actions of module editor
  // parts, kept in memory until the panels that show them replace these.
  std::shared_ptr<services::SettingsPages> Pages = std::make_shared<services::MemoryPages>();
  std::shared_ptr<services::ProfilerSections> Profiler = std::make_shared<services::MemorySections>();
  std::shared_ptr<services::CreateMenu> CreateActions = std::make_shared<services::MemoryCreateMenu>();
  std::map<std::string, AssetView, std::less<>> AssetViews;
  std::map<std::string, AssetPlayer, std::less<>> AssetPlayers;
  context::Overlays Overlay;
  // The project's asset pipeline for file operations (create, move, delete, import);
  // absent without a project.
  asset::pipeline::Pipeline* Sources = nullptr;
  std::vector<ExternalFileImport> ExternalFileImports;
  // Asset creation: the shell installs its asset files service, so files that module
  // editor parts create land in the one asset undo log; absent: parts cannot create files.
  services::AssetCreation* Creation = nullptr;
  // The scene type table with its schema registry (script types of the current build
  // included); absent in tools that load no modules.
  std::shared_ptr<scene::Types> Types;

  // ---- operations ----
  double Now() const;
  document::SceneDocument* Doc() override;
  document::Manager* Documents() override { return Docs; }
  scene::Scene* Scene();
  history::History* History();
  props::Access* Props();
  selection::Service* SelectionState() override { return Selection; }
  services::WorldRef PlayWorld() { return Play ? Play->World() : nullptr; }

  std::span<const ids::NodeID> Selected() override;
  void Select(std::span<const ids::NodeID> nodes) override;
  void AddToSelection(std::span<const ids::NodeID> nodes) override;
  void ToggleSelection(ids::NodeID node) override;
  bool IsSelected(ids::NodeID node) override;
  void PruneSelectionOf(uint32_t doc);
  errs::Status Undo();
  errs::Status Redo();

  void Notify(Level level, std::string text) override;
  std::pair<Notice, bool> LastNotice() const;
  const std::vector<Notice>& Notices() const { return notices; }
  void Ask(Question q) override { questions.push_back(std::move(q)); }
  std::vector<Question> TakeQuestions();

  bool CommandItem(std::string_view id, std::string_view label);
  std::string AssetCreateDirectory(std::string_view folder);

  void OnRender(std::function<void()> fn) { hooks.push_back(std::move(fn)); }
  void OnRenderAfterViews(std::function<void()> fn) { afterViewHooks.push_back(std::move(fn)); }
  void RunRenderHooks();
  // Runs the queued hooks and keeps them queued for RunRenderHooks, reporting nothing: a
  // frame probed before it is drawn (or not) runs them twice. False when one threw.
  bool ProbeRenderHooks();
  // The frame is not drawn after all: its queued hooks go.
  void DropRenderHooks() {
    hooks.clear();
    afterViewHooks.clear();
  }

  void ApplyBatch(const Batch* b);

  // ---- navigation and problems ----
  void Open(const Location& loc) override;
  std::pair<std::vector<ScriptProblem>, uint64_t> ScriptProblems(std::vector<ScriptProblem> dst) override;
  // The merged rows into dst, merged again only when a source's revision moved: for
  // panels that poll every frame.
  void CachedProblems(std::vector<ScriptProblem>& dst);
  First FirstError(std::string_view package) override;
  // FirstError(package).Count without copying a row: what the frame asks every frame.
  int64_t ScriptErrorCount(std::string_view package);
  int64_t Errors(std::string_view category);

  // ---- asset documents ----
  errs::Result<AssetRequest> RequestFor(ids::AssetID id);
  errs::Result<document::AssetDocument*> DocumentForAsset(ids::AssetID id);
  errs::Result<document::AssetDocument*> OpenAsset(ids::AssetID id);
  errs::Result<document::AssetDocument*> OpenAssetPath(std::string_view path);
  errs::Status SaveAsset(document::AssetDocument* d);
  errs::Status UndoAsset(document::AssetDocument* d) { return stepAsset(d, true); }
  errs::Status RedoAsset(document::AssetDocument* d) { return stepAsset(d, false); }
  errs::Result<TextureAuthoring> TextureAuthoringEnv(ids::AssetID id);

  // ---- working metadata previews ----
  // Queues a working preview of the open asset document of the asset.
  errs::Status ApplyMetadataPreview(ids::AssetID id);
  // Reloads the document's metadata from disk and previews it again when it was previewed.
  errs::Status ReloadMetadata(document::AssetDocument* d);
  // Once per frame, before the update: retries and owed restores.
  void PollAssetPreviews();
  // At shutdown: drops every request and published preview.
  void CloseAssetPreviews();
  // The source path of an asset (a sub-asset answers its container's), also for assets
  // that exist only in the published preview.
  std::pair<std::string, bool> SourcePathForAsset(ids::AssetID id);
  // Whether the published preview shows the document's unsaved content at that revision.
  bool WorkingSourceCurrent(document::AssetDocument* d, uint64_t revision);
  // The job pool and main-thread queue of previews, and the graphics context's
  // generation and loss; absent: the engine's.
  services::PreviewRunner* PreviewHost = nullptr;

  // ---- component add hooks ----
  engine::module::AddContext AddContext(scene::Scene* s, scene::NodeHandle n);
  // Runs the module add hooks of every component of the node, in the scene's order.
  void RunOnAdd(scene::Scene* s, scene::NodeHandle n);
  // A callback running the type's add hook on a node; empty when the type has none.
  std::function<void(scene::Scene&, scene::NodeHandle)> OnAdd(const schema::TypeDescriptor& t, scene::Scene& s);

  // ---- scene checks ----
  engine::problems::Source SceneChecks();

 private:
  bool runHooks(std::vector<std::function<void()>>& list, bool keep);
  errs::Status stepAsset(document::AssetDocument* d, bool undo);
  // files: where the artifacts come from (by default the published preview's, else the
  // loader's own); saved: exactly files, the saved artifacts.
  errs::Status applyBatch(const Batch& b, std::shared_ptr<vfs::FS> files = nullptr, bool saved = false);
  std::pair<AssetRequest, bool> previewOnlyRequest(ids::AssetID id);
  // The merged problem rows; scenes (when given) gets, per row, the live scene its path
  // was looked up for, or null.
  std::vector<ScriptProblem> mergeProblems(std::vector<ScriptProblem> dst, uint64_t& rev,
                                           std::vector<scene::Scene*>* scenes);
  std::string scenePath(scene::Scene* s);
  // The merged rows as of the sources' current revisions: merged again only when one of
  // them moved, so polling every frame copies and allocates nothing.
  const std::vector<ScriptProblem>& cachedProblems();
  struct problemCache {
    const void* host = nullptr;
    const void* live = nullptr;
    const void* hub = nullptr;
    uint64_t hostRev = 0, liveRev = 0, hubRev = 0;
    bool valid = false;
    std::vector<ScriptProblem> rows;
    std::vector<scene::Scene*> scenes;  // parallel to rows
  } problemCache_;

  // The working metadata preview coordinator (previews.cpp); made on first use.
  struct previewCoordinator;
  struct previewRequest;
  struct previewTarget;
  std::shared_ptr<previewCoordinator> previews_;
  previewCoordinator* coordinator();
  std::shared_ptr<vfs::FS> publishedFiles() const;
  errs::Status queuePreview(const previewTarget& t, bool restore);
  errs::Status captureSources(previewRequest& r);
  bool sourcesCurrent(const previewRequest& r);
  bool previewCurrent(const previewRequest& r);
  void pumpPreviews();
  void completePreview(const std::shared_ptr<previewRequest>& r, errs::Result<context::Pipeline::Candidate> built);
  errs::Error restoreSaved(errs::Error failure);
  std::pair<uint64_t, bool> deviceState() const;
  void previewDocEvent(uint32_t doc);

  std::vector<std::function<void()>> hooks;
  std::vector<std::function<void()>> afterViewHooks;
  std::vector<std::function<void()>> running;
  std::vector<Question> questions;
  std::vector<Notice> notices;
  std::vector<ids::NodeID> scratch;
};

// Whether an asset of an artifact kind fits an asset field filter.
bool AssetMatches(std::string_view filter, std::string_view kind);

}  // namespace vorn::editor::core::context
