// The contracts in which editor panels are wired. The hub implements Navigation, Notices,
// Problems, Documents and Selection; the others are implemented by later editor parts
// (play, lighting view, clipboard, image generation, scripts, asset and scene operations,
// prefabs, export). Each of those comes with a null implementation so the editor starts
// without the part behind it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/contracts/scriptstats/scriptstats.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/engine/problems/problems.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::ui::dnd {
class State;
}
namespace vorn::editor::core::document {
class Manager;
class SceneDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::templates {
struct Template;
struct Place;
}  // namespace vorn::editor::core::templates
namespace vorn::format::image {
class Image;
}
namespace vorn::editor::core::preview {
class Thumbnails;
}

namespace vorn::render::texture {
struct Region;
}
namespace vorn::editor::core::services {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
using vorn::core::mathx::Vec2;
using vorn::core::mathx::Vec3;

// What every panel's draw receives.
struct Frame {
  ui::core::Context* UI = nullptr;
  ui::dnd::State* DnD = nullptr;
  double Now = 0;
  bool Focused = false;
};

// ---- contracts the hub implements ----

class Navigation {
 public:
  virtual ~Navigation() = default;
  virtual void Open(const context::Location& loc) = 0;
};

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void Ask(context::Question q) = 0;
  virtual void Notify(context::Level level, std::string text) = 0;
};

class Problems {
 public:
  virtual ~Problems() = default;
  struct First {
    context::ScriptProblem Row;
    int64_t Count = 0;
    bool Found = false;
  };
  virtual First FirstError(std::string_view package) = 0;
  virtual std::pair<std::vector<context::ScriptProblem>, uint64_t> ScriptProblems(
      std::vector<context::ScriptProblem> dst) = 0;
};

class DocumentAccess {
 public:
  virtual ~DocumentAccess() = default;
  virtual document::SceneDocument* Doc() = 0;
  virtual document::Manager* Documents() = 0;
};

class Selection {
 public:
  virtual ~Selection() = default;
  virtual void AddToSelection(std::span<const ids::NodeID> nodes) = 0;
  virtual bool IsSelected(ids::NodeID node) = 0;
  virtual void Select(std::span<const ids::NodeID> nodes) = 0;
  virtual std::span<const ids::NodeID> Selected() = 0;
  virtual selection::Service* SelectionState() = 0;
  virtual void ToggleSelection(ids::NodeID node) = 0;
  // The user made the selection by a click in the named panel (Service::Pick).
  void Picked(std::string_view panel);
};

// ---- contracts of later editor parts, each with a null implementation ----

// An opaque handle of a running world or view; the parts that implement the contracts
// give it meaning.
using WorldRef = void*;
using ViewID = uint64_t;

class PlayBridge {
 public:
  virtual ~PlayBridge() = default;
  virtual bool CanCopyToEdit(std::span<const ids::NodeID> nodes, uint64_t type) = 0;
  virtual errs::Status CopyToEdit(std::span<const ids::NodeID> nodes, uint64_t type) = 0;
  virtual WorldRef World() = 0;
};

class LightingViewBridge {
 public:
  virtual ~LightingViewBridge() = default;
  virtual ids::NodeID LightingEnvironmentPreview() = 0;
  virtual ViewID LightingOutput() = 0;
  virtual std::pair<bool, uint8_t> LightingView() = 0;
  virtual WorldRef LightingWorld() = 0;
  virtual void SetLightingEnvironmentPreview(ids::NodeID node) = 0;
  virtual void SetLightingView(bool on, uint8_t mode) = 0;
};

// The game view's post-processed output of a scene document; Preview is the post-processing
// preview the render editors show, opaque like the world.
struct PostOutput {
  WorldRef World = nullptr;
  ViewID View = 0;
  void* Preview = nullptr;
};

class DataClipboard {
 public:
  virtual ~DataClipboard() = default;
  virtual std::pair<std::vector<uint8_t>, bool> Data(std::string_view type) = 0;
  virtual bool SetData(std::string_view type, std::span<const uint8_t> bytes, std::string_view text) = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual std::string Text() = 0;
};

struct ImageGeneration {
  std::string Prompt;
  int64_t Count = 0;
  int64_t MaxCents = 0;
  std::vector<std::vector<uint8_t>> References;
};

class ImageGenerator {
 public:
  virtual ~ImageGenerator() = default;
  virtual errs::Result<std::vector<std::vector<uint8_t>>> Generate(const std::function<bool()>& canceled,
                                                                   const ImageGeneration& g) = 0;
  virtual std::string Name() = 0;
};

struct SearchItem {
  std::string Label, Detail, Kind;
  context::Location Loc;
};

// The script runtime's counts (the record is the run host's and the profiler's both).
using ScriptCoroutineStats = contracts::scriptstats::CoroutineStats;
using ScriptSignalStats = contracts::scriptstats::SignalStats;
using ScriptTypeStats = contracts::scriptstats::TypeStats;
using ScriptStats = contracts::scriptstats::Stats;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual errs::Result<std::function<void()>> Attach(WorldRef world, void* scene) = 0;
  virtual int64_t Errors() = 0;
  virtual std::pair<std::vector<context::ScriptProblem>, uint64_t> Problems() = 0;
  // The revision Problems() would give, without copying the list: callers that
  // poll every frame read the list only when this changed.
  virtual uint64_t ProblemRevision() = 0;
  virtual std::pair<ScriptStats, bool> Stats() = 0;
  virtual std::pair<uint64_t, bool> Status() = 0;
  struct Watched {
    std::string Text;
    double Value = 0;
    bool Numeric = false, Found = false;
  };
  virtual Watched Watch(WorldRef world, uint64_t node, std::string_view a, std::string_view b, int64_t n) = 0;
};

class ScriptNav {
 public:
  virtual ~ScriptNav() = default;
  virtual std::pair<context::Location, bool> Declaration(std::string_view a, std::string_view b) = 0;
  virtual void FindUsages(std::string_view a, std::string_view b) = 0;
  virtual void Goto(const context::Location& loc) = 0;
  // Live problems; nullopt when the script editor has none to offer.
  virtual std::pair<std::optional<std::vector<context::ScriptProblem>>, uint64_t> LiveProblems() = 0;
  // The revision LiveProblems() would give, without copying the list. It moves whenever
  // the answer would differ, including between having rows and having none.
  virtual uint64_t LiveProblemRevision() = 0;
  virtual void Renamed(std::string_view from, std::string_view to) = 0;
  virtual std::vector<SearchItem> Symbols() = 0;
};

// Optional capability of a ScriptNav: going straight to a symbol of a file.
class SymbolNav {
 public:
  virtual ~SymbolNav() = default;
  virtual void GotoSymbol(std::string_view path, std::string_view symbol) = 0;
};

// A thumbnail: a texture and the region of it to show.
struct TextureRegion {
  uint64_t Texture = 0;
  float U0 = 0, V0 = 0, U1 = 0, V1 = 0;
  int64_t W = 0, H = 0;  // the picture's pixel size, for fitting it; 0 when unknown
};
// The region as the draw list takes it.
render::texture::Region RegionOf(const TextureRegion& t);

class ThumbSource {
 public:
  virtual ~ThumbSource() = default;
  virtual std::pair<TextureRegion, bool> ByID(ids::AssetID id) = 0;
  // The source file of an asset the thumbnails know although the asset index does not,
  // and the asset of a source path; sources that offer neither answer not found.
  struct SourceInfo {
    std::string Path, Kind;
  };
  virtual std::pair<SourceInfo, bool> SourceFile(ids::AssetID) { return {SourceInfo{}, false}; }
  virtual std::pair<ids::AssetID, bool> SourceID(std::string_view) { return {ids::AssetID{}, false}; }
  // The preview service's handler registration when this source is the preview service;
  // null for any other source, which module thumbnail handlers then do not reach.
  virtual preview::Thumbnails* Previews() { return nullptr; }
};

class AssetOps {
 public:
  virtual ~AssetOps() = default;
  virtual errs::Status AttachScriptType(std::span<const ids::NodeID> nodes, std::string_view type) = 0;
  virtual bool CopyAssets(std::span<const ids::AssetID> assets) = 0;
  // The new image asset and its path; the path also when creating it failed.
  struct Imported {
    ids::AssetID ID;
    std::string Path;
    errs::Error Err;
  };
  virtual Imported ImportImage(std::string_view folder, std::string_view base, const format::image::Image& img) = 0;
  virtual std::string ScriptDir(std::string_view type) = 0;
};

class SceneOps {
 public:
  virtual ~SceneOps() = default;
  virtual void AttachScript(std::span<const ids::NodeID> nodes, ids::AssetID script) = 0;
  virtual void Create(ids::NodeID parent, const templates::Place& place, std::optional<Vec2> screen,
                      std::function<void(std::span<const ids::NodeID>)> done) = 0;
  virtual errs::Status Instantiate(const templates::Template& t, ids::NodeID parent, int64_t index) = 0;
  virtual errs::Status InstantiateAt(const templates::Template& t, std::optional<Vec2> at) = 0;
  virtual errs::Status InstantiateAt3(const templates::Template& t, Vec3 at) = 0;
  virtual void RenameScene(document::SceneDocument* doc) = 0;
  virtual void SaveSceneAs(document::SceneDocument* doc) = 0;
};

struct ExportRequest {
  std::string Target, Profile, Out;
};
struct ExportReport {
  std::string Out;
  std::vector<std::pair<std::string, std::string>> Lines;
  std::vector<engine::problems::Diagnostic> Issues;
  bool Blocked = false;
};
// The project as the exporter prepared it; opaque to everyone else.
using PreparedSnapshot = std::shared_ptr<const void>;

class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual std::vector<engine::problems::Diagnostic> Check(const PreparedSnapshot& s, std::string_view profile) = 0;
  virtual errs::Result<ExportReport> Export(const PreparedSnapshot& s, const ExportRequest& r,
                                            const std::function<void(float, std::string_view)>& progress) = 0;
  virtual std::string Out(std::string_view target, std::string_view profile) = 0;
  virtual PreparedSnapshot Prepare() = 0;
  virtual errs::Status Reveal(std::string_view path) = 0;
  virtual std::vector<std::string> Targets() = 0;
};

// One console row as exchanged with the console's detail view and the agent bridge.
struct ConsoleMessage {
  double Time = 0;
  std::string Level, Channel, Text, Code, Cause, Path, Asset;
  int64_t Line = 0;
  int64_t Count = 0;

  // The row as JSON: keys time, level, channel, text, code, causeCode, path, asset, line,
  // count; the four texts that may be empty are left out when they are.
  std::string JSON() const;
};

// ---- null implementations ----

class NullPlay final : public PlayBridge {
 public:
  bool CanCopyToEdit(std::span<const ids::NodeID>, uint64_t) override { return false; }
  errs::Status CopyToEdit(std::span<const ids::NodeID>, uint64_t) override;
  WorldRef World() override { return nullptr; }
};

class NullLighting final : public LightingViewBridge {
 public:
  ids::NodeID LightingEnvironmentPreview() override { return {}; }
  ViewID LightingOutput() override { return 0; }
  std::pair<bool, uint8_t> LightingView() override { return {false, 0}; }
  WorldRef LightingWorld() override { return nullptr; }
  void SetLightingEnvironmentPreview(ids::NodeID) override {}
  void SetLightingView(bool, uint8_t) override {}
};

// Keeps typed data and text in memory for the editor process.
class MemoryClipboard final : public DataClipboard {
 public:
  std::pair<std::vector<uint8_t>, bool> Data(std::string_view type) override;
  bool SetData(std::string_view type, std::span<const uint8_t> bytes, std::string_view text) override;
  void SetText(std::string_view text) override;
  std::string Text() override { return text; }

 private:
  std::string type;
  std::vector<uint8_t> bytes;
  std::string text;
};

class NullThumbs final : public ThumbSource {
 public:
  std::pair<TextureRegion, bool> ByID(ids::AssetID) override { return {{}, false}; }
};

class NullAssetOps final : public AssetOps {
 public:
  errs::Status AttachScriptType(std::span<const ids::NodeID>, std::string_view) override;
  bool CopyAssets(std::span<const ids::AssetID>) override { return false; }
  Imported ImportImage(std::string_view, std::string_view, const format::image::Image&) override;
  std::string ScriptDir(std::string_view) override { return "scripts"; }
};

class NullSceneOps final : public SceneOps {
 public:
  void AttachScript(std::span<const ids::NodeID>, ids::AssetID) override {}
  void Create(ids::NodeID, const templates::Place&, std::optional<Vec2>,
              std::function<void(std::span<const ids::NodeID>)>) override {}
  errs::Status Instantiate(const templates::Template&, ids::NodeID, int64_t) override;
  errs::Status InstantiateAt(const templates::Template&, std::optional<Vec2>) override;
  errs::Status InstantiateAt3(const templates::Template&, Vec3) override;
  void RenameScene(document::SceneDocument*) override {}
  void SaveSceneAs(document::SceneDocument*) override {}
};

class NullExporter final : public Exporter {
 public:
  std::vector<engine::problems::Diagnostic> Check(const PreparedSnapshot&, std::string_view) override { return {}; }
  errs::Result<ExportReport> Export(const PreparedSnapshot&, const ExportRequest&,
                                    const std::function<void(float, std::string_view)>&) override;
  std::string Out(std::string_view, std::string_view) override { return {}; }
  PreparedSnapshot Prepare() override { return nullptr; }
  errs::Status Reveal(std::string_view) override;
  std::vector<std::string> Targets() override { return {"host", "linux", "windows", "darwin", "web"}; }
};

}  // namespace vorn::editor::core::services
