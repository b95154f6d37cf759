// The extension registry: the one object through which the editor parts of engine
// modules (and a few of the editor's own services) add panels, custom inspectors, gizmos,
// bounds, overlays, asset drops, commands, workspaces, an image generator, per-frame
// ticks, document handlers and asset document panels (documents.cpp), and settings pages,
// vector layers, profiler sections, asset views and players, create actions, outside-file
// importers and thumbnail handlers (extras.cpp) to the editor. Every contribution is recorded under an owner, the module whose
// editor hook made it ("editor" outside a hook). Every callback the editor later calls on
// a contribution's behalf runs behind a guard: an exception leaving it is reported through
// the editor's crash hook and queued as a request to disable the owner; the host applies
// the queue once per frame (Flush), and disabling takes all of the owner's contributions
// back in one step and tells the user. A disabled owner's callbacks never run again, and
// its faults are reported once, not once per frame. Main thread only, without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/authoring.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/engine/module/devhook.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::schema {
class Registry;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::editor::core::context {
class Editor;
struct VectorSink;
struct AssetPlayer;
struct ExternalFileImport;
}  // namespace vorn::editor::core::context
namespace vorn::editor::core::services {
class ImageGenerator;
struct CreateAction;
}  // namespace vorn::editor::core::services
namespace vorn::editor::core::document {
class AssetDocument;
struct Handler;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::preview {
struct Handler;
}

namespace vorn::editor::ext {

namespace workspace = vorn::editor::core::workspace;
namespace command = vorn::editor::core::command;
using EditorCtx = vorn::editor::core::context::Editor;

class Registry;

// A module's editor hook: registers the module's editor parts. Modules declare one with
// the module builder's Editor; a declared value of another type is refused by Run.
class Hook : public engine::module::EditorHook {
 public:
  virtual errs::Status Run(Registry& r) const = 0;
};
// A plain function as an editor hook.
class HookFunc final : public Hook {
 public:
  using Fn = std::function<errs::Status(Registry&)>;
  explicit HookFunc(Fn fn) : fn_(std::move(fn)) {}
  errs::Status Run(Registry& r) const override { return fn_ ? fn_(r) : errs::Status{}; }

 private:
  Fn fn_;
};
std::shared_ptr<const engine::module::EditorHook> MakeHook(HookFunc::Fn fn);

// The editor services the registry writes into; each may be absent.
struct Deps {
  EditorCtx* Editor = nullptr;
  workspace::Workspace* Workspace = nullptr;
  inspect::Registry* Inspectors = nullptr;
  ext::Gizmos* Gizmos = nullptr;
  ext::Templates* Templates = nullptr;
  ext::Shapes* Shapes = nullptr;
  command::Registry* Commands = nullptr;
  const schema::Registry* Schema = nullptr;
};

// A thumbnail handler as its owner registered it: the artifact kind and the component
// (empty for a plain thumbnail handler).
struct thumbnailRegistration {
  std::string kind, component;
  friend bool operator==(const thumbnailRegistration&, const thumbnailRegistration&) = default;
};

// What one owner registered, in registration order.
struct Owned {
  bool imageGenerator = false;
  std::vector<std::string> panels;
  std::vector<std::string> commands;
  std::vector<TypeID> gizmos;
  std::vector<TypeID> inspectors;
  std::vector<std::string> assets;   // artifact kinds of asset views
  std::vector<std::string> players;  // artifact kinds of asset players
  std::vector<std::string> documents;  // document handler ids
  std::vector<thumbnailRegistration> thumbs;
  std::vector<std::string> createActions;
  std::vector<std::string> externalImports;
  std::vector<std::string> vectors;  // vector layer ids: their toggles go off with the owner
  // What the owner set elsewhere (the hub's service functions) and takes back itself.
  std::vector<std::function<void()>> onDisable;
};

using AssetID = vorn::core::ids::AssetID;
using AssetDocument = core::document::AssetDocument;
// Shows an asset document: a document handler's open function.
using Opener = std::function<errs::Status(AssetDocument&)>;
// Draws the content of an asset document panel into a frame and a rectangle.
using DocumentDraw = std::function<void(core::services::Frame&, workspace::Rect)>;
// Makes the workspace panel of an asset document.
using PanelFactory = std::function<std::shared_ptr<workspace::Panel>(AssetDocument&)>;
// The content of an asset document's generic panel, or none for the read-only fallback.
using DocumentViewFunc = std::function<DocumentDraw(AssetDocument&)>;

class Registry {
 public:
  explicit Registry(Deps d) : deps(d) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Runs one module editor hook under its owner; a hook that fails, throws or is not a
  // Hook disables its owner at once and its error is returned.
  errs::Status Run(std::string_view owner, const std::shared_ptr<const engine::module::EditorHook>& hook);
  // Reports a fault and queues a request to disable the owner.
  void Disable(std::string_view owner, std::string_view reason);
  // Applies the queued requests in order; requests made meanwhile wait for the next call.
  void Flush();
  const std::map<std::string, std::string, std::less<>>& Disabled() const { return disabled; }
  bool IsDisabled(std::string_view owner) const { return disabled.contains(owner); }
  size_t Pending() const { return pending.size(); }

  // A per-frame callback under the current owner word.
  void Tick(std::function<void()> fn);
  // Runs once when the current owner is disabled, after its registrations were taken
  // back: it clears what the owner set outside the registry (the hub's service
  // functions). A throw is contained.
  void OnDisable(std::function<void()> fn);
  // Calls the ticks of owners that are not disabled, each under Safe.
  void RunTicks();

  EditorCtx* Editor() const { return deps.Editor; }
  const schema::Registry* Schema() const { return deps.Schema; }
  inspect::Registry* Inspectors() const { return deps.Inspectors; }
  bool CommandsAvailable() const { return deps.Commands != nullptr; }

  bool PanelVisible(std::string_view id) const;
  std::string MaximizedPanel();
  workspace::Preset CurrentWorkspace() const;
  bool SelectWorkspace(std::string_view id);

  // ---- contributions ----
  errs::Status Panel(workspace::Desc d);
  errs::Status Inspector(std::string_view typeName, std::shared_ptr<const inspect::Custom> c);
  errs::Status Gizmo(std::string_view typeName, std::shared_ptr<ext::Gizmo> g);
  errs::Status Bounds(std::string_view typeName, BoundsFunc fn);
  void Overlay(OverlayFunc fn);
  void GameOverlay(OverlayFunc fn);
  errs::Status AssetDrop(std::string_view kind, schema::SpaceKind space, DropSetup setup);
  errs::Status Command(command::Desc d);
  errs::Status ImageGenerator(std::shared_ptr<core::services::ImageGenerator> g);
  errs::Status Workspace(workspace::Preset p);

  // ---- document handlers and asset document panels (documents.cpp) ----
  // Registers a handler with the document manager; its open function runs guarded.
  errs::Status DocumentHandler(core::document::Handler h);
  // Openers that show an asset document in a panel of the workspace, under the owner word
  // at the time the opener is made; opening an open document again focuses its panel.
  Opener DocumentPanelFactory(PanelFactory factory);
  Opener DocumentView(DocumentViewFunc view);
  // The generic panel without a view: the read-only fallback for unclaimed kinds.
  Opener DocumentInspector();
  void ShowPanel(std::string_view id);
  // Unregisters the panel and forgets it in every owner's record.
  void ClosePanel(std::string_view id);

  // ---- extras and thumbnails (extras.cpp) ----
  errs::Status SettingsPage(std::string_view section,
                            std::function<bool(EditorCtx&, engine::module::SectionValue&)> draw,
                            std::vector<i18n::Text> keywords);
  errs::Status Vectors(std::string_view id, i18n::Text title, std::function<void(core::context::VectorSink&)> draw);
  void Profiler(i18n::Text title, bool play, std::function<void(EditorCtx&)> draw);
  errs::Status AssetInspector(std::string_view kind, std::function<void(EditorCtx&, AssetID)> draw);
  errs::Status AssetPlayer(std::string_view kind, core::context::AssetPlayer p);
  errs::Status CreateAction(core::services::CreateAction a);
  errs::Status ExternalFileImport(core::context::ExternalFileImport imp);
  errs::Status Thumbnail(std::string_view kind, core::preview::Handler h);

  // The owner word: the owner whose hook runs, else "editor".
  std::string ext() const { return current.empty() ? std::string("editor") : current; }
  // The owner's record, made on first use.
  Owned& own(std::string_view owner);
  const Owned* owned(std::string_view owner) const;
  errs::Result<const schema::TypeDescriptor*> typeOf(std::string_view name) const;
  void disableNow(std::string_view owner, std::string_view reason);
  // The guard around a registered panel, carrying its owner: drawing is reported, a close
  // request runs under Safe, and the optional parts are probed once here.
  std::shared_ptr<workspace::Panel> wrapPanel(std::shared_ptr<workspace::Panel> p, std::string owner);
  // The opener of a factory under an owner.
  Opener opener(std::string owner, PanelFactory factory);

 private:
  void addOverlay(OverlayFunc fn, bool game);
  // Removes what the editor context holds for an owner's record.
  void takeBackFromEditor(const Owned& o);

  Deps deps;
  std::string current;
  std::map<std::string, Owned, std::less<>> owners;
  std::map<std::string, std::string, std::less<>> disabled;
  // Owners whose fault was reported to the crash hook: one report each.
  std::map<std::string, bool, std::less<>> reported;
  struct pendingReq {
    std::string id, reason;
  };
  std::vector<pendingReq> pending;
  struct tick {
    std::string ext;
    std::function<void()> fn;
  };
  std::vector<tick> ticks;
};

// The title of an asset document's panel: the last element of its path (trailing "/"
// ignored), "." for an empty path, "/" for slashes only.
std::string DocumentTitle(std::string_view path);
// "asset.document/" and the asset's 32 hexadecimal digits.
std::string DocumentPanelID(AssetID asset);

// Calls fn; an exception leaving it is passed to Disable of the registry under the owner.
// Nothing runs for an owner that is already disabled.
void Safe(std::string_view owner, Registry& r, const std::function<void()>& fn);
// Calls fn and turns an exception into the error "extension panicked".
errs::Status safeCall(const std::function<errs::Status()>& fn);

}  // namespace vorn::editor::ext
