// The editor application: the engine application that the editor host hands to the engine
// loop while a project is open. Init assembles the editor (UI context, hub, documents,
// commands, workspace and its panels, editor lock, restored documents, start-up prompts);
// every frame it draws the menu bar, toolbar, workspace, status bar and the first queued
// modal dialog, runs the frame's shortcuts, paces itself (about 60 frames a second, about
// 15 while idle: pacing.hpp), checks open documents for outside changes every second and
// writes recovery copies every 30 seconds (checks.hpp); Shutdown saves the layout, the
// editor state (state.hpp) and the recovery copies and releases the lock. Main thread only.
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
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/lock.hpp"
#include "vorn/editor/core/document/recovery.hpp"
#include "vorn/editor/core/session/session.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/assets.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/scenes.hpp"
#include "vorn/editor/shell/welcome.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::render {
class Renderer;
}
namespace vorn::render::text {
class FontSet;
}
namespace vorn::render::icons {
class Set;
}
namespace vorn::scene {
class Types;
}
namespace vorn::engine::module {
class Sections;
}
namespace vorn::engine::problems {
class Service;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::ui::dnd {
struct State;
}
namespace vorn::ui::host {
class Host;
}
namespace vorn::ui::draw {
class List;
class Shapes;
}  // namespace vorn::ui::draw
namespace vorn::editor::core::context {
class Editor;
class Loader;
class Pipeline;
struct Batch;
}  // namespace vorn::editor::core::context
namespace vorn::editor::core::document {
class Manager;
class AssetDocument;
}
namespace vorn::editor::core::prefs {
struct Prefs;
}
namespace vorn::editor::core::follow {
class Service;
}
namespace vorn::editor::core::presence {
class Model;
}
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::dataedit {
class Service;
}
namespace vorn::editor::core::animedit {
class Registry;
class PipelineFiles;
}  // namespace vorn::editor::core::animedit
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::shell::catalog {
struct WorkspaceDeps;
}
namespace vorn::editor::core::updateui {
class Host;
}
namespace vorn::editor::core::services {
struct RecentProject;
class AssetBrowser;
class CodeHost;
class PlaySession;
class PlayListener;
class ProjectFlows;
class SearchOverlay;
class Exporter;
class Favorites;
class InspectorLock;
class SceneIsolation;
class ScriptHost;
class SettingsPanel;
class Updates;
struct Favorite;
}  // namespace vorn::editor::core::services
namespace vorn::editor::core::preview {
class Service;
}
namespace vorn::editor::core::tasks {
class Queue;
}
namespace vorn::editor::core::agentui {
class Host;
}
namespace vorn::editor::panels::agent {
class Panel;
}
namespace vorn::editor::core::play {
class Controller;
}
namespace vorn::engine::module {
struct Info;
class Hooks;
class EditorHook;
struct TemplateDesc;
struct AttachContext;
template <class H>
struct Hook;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::editor::core::assetfiles {
class Files;
}
namespace vorn::editor::core::prefabs {
class Service;
}
namespace vorn::editor::core::refs {
class Service;
}
namespace vorn::editor::core::presets {
class Service;
}
namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::editor::core::sceneops {
class Ops;
}
namespace vorn::editor::panels::hierarchy {
class Panel;
}
namespace vorn::editor::panels::assets {
class Panel;
class Thumbs;
}
namespace vorn::editor::panels::batchrename {
class Dialog;
}
namespace vorn::editor::panels::references {
class Panel;
class Missing;
}
namespace vorn::editor::panels::favorites {
class Panel;
}
namespace vorn::editor::panels::datatable {
class Panel;
}
namespace vorn::editor::panels::search {
class Overlay;
}
namespace vorn::editor::panels::sceneview {
class Panel;
}
namespace vorn::editor::panels::welcome {
class Panel;
struct Check;
}
namespace vorn::editor::panels::projectsettings {
class Panel;
}
namespace vorn::editor::panels::help {
class Keymap;
}
namespace vorn::editor::panels::exportpanel {
class Panel;
}
namespace vorn::engine::settings {
class Store;
}
namespace vorn::engine::docs {
class Registry;
}
namespace vorn::editor::panels::docs {
class Panel;
}
namespace vorn::editor::core::favorites {
class Store;
}
namespace vorn::editor::panels::console {
class Sink;
class Panel;
}
namespace vorn::editor::panels::problems {
class Panel;
}
namespace vorn::editor::panels::scripteditor {
class Host;
}
namespace vorn::editor::panels::taskcenter {
class Panel;
}
namespace vorn::editor::panels::crashes {
class Panel;
}
namespace vorn::editor::panels::health {
class Panel;
struct Deps;
}
namespace vorn::editor::panels::profiler {
class Panel;
}
namespace vorn::editor::panels::animation {
class Panel;
}
namespace vorn::editor::panels::animator {
class Panel;
struct Clip;
}  // namespace vorn::editor::panels::animator
namespace vorn::editor::panels::vcsdiff {
class Panel;
}
namespace vorn::editor::core::health {
class Source;
}

namespace vorn::editor::shell::addpalette {
class Service;
struct Action;
}  // namespace vorn::editor::shell::addpalette
namespace vorn::editor::ext {
class Registry;
class Templates;
}  // namespace vorn::editor::ext
namespace vorn::editor::core::gizmo {
class Registry;
}
namespace vorn::editor::ext::inspect {
class Registry;
}
namespace vorn::editor::panels::sceneview {
class Panel;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace wsns = vorn::editor::core::workspace;

// What a supervised editor hands to the next editor process when native code is rebuilt:
// the editor state (unsaved scenes included) and the text of every scene with unsaved
// changes, by path.
using Handoff = core::session::Handoff;

// What the editor host hands the application. Absent parts are null or empty.
struct Options {
  project::Project* Project = nullptr;          // required: its Root is the project folder
  std::shared_ptr<scene::Types> Types{};          // the scene type table
  render::Renderer* Renderer = nullptr;         // null: nothing is drawn (headless)
  std::shared_ptr<vorn::core::log::Logger> Log{}; // null: the engine's logger
  ctxns::Pipeline* Pipeline = nullptr;          // the asset database; null: no main scene is opened
  ctxns::Loader* Loader = nullptr;              // the runtime loader that hot reload swaps into
  asset::pipeline::Pipeline* Sources = nullptr;  // the pipeline for file operations; null: none
  asset::Resolver* Assets = nullptr;             // the runtime loader that prefabs are read through
  const std::vector<engine::module::TemplateDesc>* Templates = nullptr;  // the modules' node templates
  std::vector<wsns::Desc> Panels{};               // registered before the built-in panels
  engine::module::Sections* Sections = nullptr;
  engine::problems::Service* Problems = nullptr;  // null: a new one
  bool Supervised = false;  // runs under the native-code supervisor
  bool Paced = false;       // frame pacing on (not for headless runs)
  // Reports a caught fault (a panel that threw): title, fault text, stack.
  std::function<void(std::string_view title, std::string_view value, std::string_view stack)> Crash{};
  std::vector<std::string> CreatedDirs{};  // project folders created at start-up
  errs::Error DirsErr{};                   // why creating them failed
  // The asset pipeline's metadata problems and their repair; absent: no repair command.
  std::function<std::vector<MetaIssue>()> MetaIssues{};
  std::function<errs::Result<int64_t>(const std::vector<MetaIssue>&)> RepairMeta{};
  bool SharedIndex = false;  // another process holds the asset index
  std::string OpenPath{};    // a project-relative document opened at start
  std::string NativeNote{};  // shown as a warning notice at start
  std::string LogsDir{};     // the editor logs' folder
  std::string PrefsDir{};    // the user preferences' folder
  const engine::module::Hooks* Hooks = nullptr;       // the modules' component hooks
  // The modules' editor parts, run in this order once the built-in commands exist.
  const std::vector<engine::module::Hook<engine::module::EditorHook>>* EditorParts = nullptr;
  std::vector<std::string> ModuleOrder{};  // module ids in manifest order (inspector ranking)
  // The loaded modules in manifest order; the first that declares itself nondeterministic
  // turns the play controller's rewind off. Null: no module manifest.
  const std::vector<engine::module::Info>* Modules = nullptr;
  core::services::ScriptHost* Scripts = nullptr;      // null: no script indicator
  core::services::CodeHost* Code = nullptr;           // null: no caret or autosave items
  // The script editor host (usually the same object as Code); null: no code panels.
  panels::scripteditor::Host* Editor = nullptr;
  std::shared_ptr<core::services::Exporter> Exporter{};  // null: no export command
  // The update manager; null: no update item, commands or checks.
  core::updateui::Host* Updates = nullptr;
  // Starts the editor again on a project folder (empty: the launcher) once this one has
  // shut down; null: the editor cannot relaunch itself.
  std::function<void(std::string project, std::string tab)> Leave{};
  std::string Recent{};  // the recent-projects file; empty: no recent list
  // Starts a new editor on a checked example deep link; absent: dropped links are refused.
  std::function<errs::Status(const std::string&)> OpenExampleLink{};
  // Creates a project from (folder, template); absent: no Create a project prompt.
  std::function<errs::Result<std::string>(const std::string&, const std::string&)> NewProject{};
  // Runs the script tests in the background and hands the output and whether they
  // failed to done on the main thread; absent: no Run Script Tests command.
  std::function<errs::Status(std::function<void(std::string, bool)> done)> RunTests{};
  core::services::AssetBrowser* AssetsPanel = nullptr;  // the asset browser among Panels
  core::services::Favorites* Favorites = nullptr;        // null: no node favourite command
  core::services::InspectorLock* Inspector = nullptr;    // null: no inspector lock command
  core::services::SceneIsolation* SceneView = nullptr;   // null: no isolate command
  core::services::SettingsPanel* Settings = nullptr;     // the "project_settings" panel's; null: no commands
  core::services::PlaySession* Play = nullptr;          // null: no play commands, the editor stays in Edit
  core::services::ProjectFlows* Flows = nullptr;        // null: no Open Recent
  core::services::SearchOverlay* Search = nullptr;      // null: no search everywhere
  // A supervised editor's pending hand-off, taken (and removed) once at start-up.
  std::function<std::optional<Handoff>()> TakeHandoff{};
  // The agent panel's host (the panel comes later), and the start of the agent bridge's
  // proxy for outside agents: its address and token, which go into the editor lock.
  core::agentui::Host* AgentHost = nullptr;
  std::function<errs::Result<std::pair<std::string, std::string>>()> StartProxy{};
  // A documentation entry's title and plain text in the current language; absent, or an
  // empty title: the identifier is the title and the text is empty.
  std::function<std::pair<std::string, std::string>(std::string_view id)> Help{};
  // The palette of the project's "art" section as it is now; absent: no palette.
  std::function<std::vector<format::image::RGBA>()> ArtPalette{};
  // The host's settings store, the Project Settings panel's defaults and registry; null: none.
  engine::settings::Store* SettingsStore = nullptr;
  // Asks the modules to apply changed settings on a world; absent: no module catalogue.
  std::function<errs::Status(const engine::module::AttachContext&)> Reconfigure{};
  // The assembled documentation; null: the Documentation panel says it is not loaded.
  std::shared_ptr<const engine::docs::Registry> Docs{};
  // Runs a script example and returns its output lines; absent: pages have no run buttons.
  std::function<std::vector<std::string>(std::string_view script)> RunSnippet{};
};

// One item of the release check that the project health scan shows.
struct ReleaseCheck {
  std::string Code;
  int Severity = 0;  // 1 warning, 2 error
  std::string Title;
};

class clipboard;
class DocumentHandlers;
class DataBridge;
class ClipPanel;
class ControllerPanel;
class AgentServices;
class AgentFollow;
// The feature classes App wires (their own headers).
class Bars;
class Captures;
class Help;
class UpdateFlow;
class NativeMenu;
class PlayMode;
class Recent;
class Projects;
class Slicer;
class Search;
class PlayHost;
class Theme;
class Language;
class EditorState;
class EditorCommands;
class Pacer;
class Checks;
class ShellLinks;

class App : public engine::App,
            public engine::FramePacer,
            public engine::FrameFinisher,
            public engine::FramePresenter {
 public:
  explicit App(Options opt);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- the engine's application ----
  errs::Status Init(engine::Engine& e) override;
  void Event(const platform::Event& ev) override;
  void FixedUpdate(double) override {}
  void Update(double dt) override;
  void Render(double alpha) override;
  void PaceFrame() override;
  // Writes the scene view captures queued during this frame, now that the GPU has it whole.
  void FrameFinished() override;
  // False when this frame's Render drew nothing: it would have drawn what is on screen.
  bool Drew() const override { return drew_; }
  void Shutdown() override;

  // ---- accessors ----
  ctxns::Editor* Context() const { return ctx_.get(); }
  wsns::Workspace* Workspace() const { return ws_.get(); }
  docns::Manager* Documents() const { return docs_.get(); }
  core::command::Registry* Commands() const { return cmds_.get(); }
  ui::core::Context* UI() const { return ui_.get(); }
  const ui::draw::List* UIList() const;
  const Options& Opts() const { return opt_; }
  bool Restarting() const { return restart_; }
  bool Quitting() const { return quitting_; }
  // The idle rule: nothing moves and no input came for more than a second.
  bool Idle() const;
  void SetDensity(float v) { density_ = v; }
  // The dialogs waiting, the first one shown.
  const std::vector<modal>& Modals() const;
  // The theme mode in effect (0 System, 1 Dark, 2 Light).
  uint8_t ThemeMode() const;

  // ---- updates ----
  // The status bar's update text (empty for none), the update question, and the restart
  // that installs (true) or restores (false) a version.
  std::string updateStatus();
  void askUpdate();
  void restartForUpdate(bool install);

  // ---- quitting and the modal queue ----
  // The quit command: asks first when documents have unsaved changes.
  void requestQuit();
  // Ends the editor without asking (a termination signal): unsaved work stays in its
  // recovery copies, written by Shutdown.
  void endNow();
  // The project flows the shell uses: the host's when it gives them, else its own while
  // the host can relaunch; null otherwise.
  core::services::ProjectFlows* flows() const;
  // The modal queue's Push, Pop and Answer.
  void push(modal m);
  void pop();
  void answer(int button);

  // Mirrors the menus on a platform menu bar (start-up picks the window's when it has one).
  void UseNativeMenu(platform::MenuBar* bar);
  std::pair<std::vector<platform::Menu>, std::vector<std::function<void()>>> buildNativeMenu();
  void syncNativeMenu(double now);

  // ---- the editor state (EditorState's) ----
  Handoff handoff() const;

  // ---- the frame's parts, also called by tests ----
  // The periodic checks (Checks'), then the workspace's tick and the window title.
  void periodic(double now);
  // A single dropped project (its "project.vorn" or its folder) switches the editor to it;
  // the open project itself is taken and ignored. False when the drop is no project.
  bool dropProject();
  // The release check of the project health scan: the exporter's snapshot is taken now,
  // the returned function checks it off the main thread; empty without an exporter.
  std::function<std::vector<ReleaseCheck>()> exportWork();
  // The Project Health panel's dependencies over the services this editor has.
  panels::health::Deps healthDeps();
  // The status bar's script text; empty without a script host.
  std::pair<std::string, bool> scriptStatus();
  core::tasks::Queue* Tasks() const { return tasks_.get(); }
  core::preview::Service* Previews() const { return previews_.get(); }
  panels::assets::Panel* AssetsPanel() const { return assets_.get(); }
  panels::batchrename::Dialog* BatchRename() const { return batchRename_.get(); }
  panels::references::Missing* MissingReferences() const { return missingRefs_.get(); }
  // The data table panel; null without the data editing service.
  panels::datatable::Panel* DataTablePanel() const { return dataTable_.get(); }
  // The add-component and create-node palette, drawn every frame.
  addpalette::Service* Palette() const { return palette_.get(); }
  // The authoring services the shell makes once at start-up.
  core::assetfiles::Files* Files() const { return files_.get(); }
  core::prefabs::Service* Prefabs() const { return prefabs_.get(); }
  // The reference service over the hub and the prefab service.
  core::refs::Service* References() const { return refs_.get(); }
  core::presets::Service* Presets() const { return presets_.get(); }
  // The Profiler panel, which records every frame whether shown or not.
  panels::profiler::Panel* ProfilerPanel() const { return profiler_.get(); }
  panels::animation::Panel* AnimationPanel() const { return animationP_.get(); }
  panels::animator::Panel* AnimatorPanel() const { return animatorP_.get(); }
  // The add palette's animation creators while a scene is active (animcreate.cpp).
  std::vector<addpalette::Action> AnimationActions();
  // The Diff panel; the compare command of the asset browser calls its Show.
  panels::vcsdiff::Panel* DiffPanel() const { return diff_.get(); }
  core::templates::Registry* Templates() const { return templates_.get(); }
  core::sceneops::Ops* SceneOps() const { return sceneOps_.get(); }
  panels::hierarchy::Panel* Hierarchy() const { return hierarchy_.get(); }
  // The extension registry the modules' editor parts registered through, and the custom
  // inspector registry shared by the inspector and the add palette.
  ext::Registry* Extensions() const { return ext_.get(); }
  // The shell's own asset document handlers (documents.hpp).
  DocumentHandlers* Handlers() const { return handlers_.get(); }
  ext::inspect::Registry* Inspectors() const { return inspectors_.get(); }
  // The agent side's services (agent.hpp).
  AgentServices* Agent() const { return agent_.get(); }
  // The Agent panel; null without an agent host (agentpanel.cpp).
  panels::agent::Panel* AgentPanel() const { return agentPanel_.get(); }
  // The project panels (projectpanels.cpp): null when the host brought its own.
  panels::projectsettings::Panel* ProjectSettings() const { return settingsP_.get(); }
  panels::help::Keymap* KeymapPanel() const { return keymap_.get(); }
  panels::exportpanel::Panel* ExportPanel() const { return exportP_.get(); }
  panels::docs::Panel* DocsPanel() const { return docsP_.get(); }
  // The project file changed outside the Project Settings panel (an agent's section edit,
  // a driver's notice): the panel takes it in, then the running game gets the settings.
  void ProjectChanged();
  // Applies the live settings to the game in Play: the note for the panel's notice, empty
  // while nothing plays or without a module catalogue.
  std::string liveSettings();
  // The presence model, the agent's own selection and the follow service (follow.hpp).
  AgentFollow* Following() const { return follow_.get(); }
  core::follow::Service* Follow() const;
  core::presence::Model* Presence() const;
  core::selection::Service* AgentSelection() const;
  // The exporter service the agent side exports and launches through (the host's
  // option; null without one). Its AgentLauncher, when it offers one, runs sealed copies.
  const std::shared_ptr<core::services::Exporter>& AgentExporter() const { return opt_.Exporter; }
  panels::console::Panel* ConsolePanel() const { return console_.get(); }
  // Following switched on or off: kept as the preference; and a change of the shared
  // preferences file (only the changed keys), a failure told as a warning.
  void followChanged(bool on);
  // Opens a link of an agent message (agentLinkPlace); other links do nothing.
  void openAgentLink(std::string_view link);
  void savePrefs(const std::function<void(core::prefs::Prefs&)>& change);
  panels::problems::Panel* ProblemsPanel() const { return problems_.get(); }

  // ---- play (PlayMode's) ----
  int playState() const;
  errs::Status togglePlay();
  void stopPlay();
  bool canPlay() const;
  // The shell's play mode and its controller; null when the host brought a play session.
  PlayHost* LocalPlay() const { return playHost_.get(); }
  core::play::Controller* PlayController() const;
  shell::Slicer* TextureSlicer() const { return slicer_.get(); }
  // The Assets panel's Instantiate action: one instance of the prefab in the active scene.
  void InstantiatePrefab(vorn::core::ids::AssetID prefab, std::string_view name);
  // A coding agent asked for another project: leave for it (a failure is a warning).
  void OpenAgentProject(const std::string& folder);

  // ---- help (Help's) and the asset document in focus ----
  std::string contextHint() const;
  panels::console::Sink* ConsoleSink() const { return consoleSink_.get(); }
  std::string bugURL() const;
  // Getting Started (GettingStarted's).
  const pulseMark& Pulse() const;
  panels::welcome::Panel* Welcome() const;
  // The asset document the focused panel edits, if any (EditorCommands').
  docns::AssetDocument* focusedAsset() const;

  // ---- the scene picker (SceneDocs') ----
  scenePicker& Picker();
  void filterScenes();
  void pickScene(int64_t pos);
  panels::sceneview::Panel* SceneView() const { return sceneView_.get(); }
  void updateTitle();
  // A selection the user picked in a panel this frame brings the Inspector forward.
  void revealInspectorOnPick();
  const std::string& title() const { return title_; }

 private:
  friend struct appInternals;
  // Every feature's commands, in the order that breaks ties of menu positions.
  errs::Status registerCommands();
  // Makes the extension registry, registers the shell's document handlers through it (a
  // refusal stops start-up) and runs the modules' editor parts.
  errs::Status runEditorParts();
  // Panels that keep the places of those this build does not have, by catalogue id.
  std::map<std::string, std::shared_ptr<wsns::Panel>, std::less<>> standIns();
  catalog::WorkspaceDeps workspaceDeps();
  void wire();
  // The script editor joined to the editor, saved sources re-imported, and the banner
  // that warns while a game runs an older script build.
  void attachCode();
  void reportSavedImport(const std::optional<ctxns::Batch>& b, const errs::Error& err);
  void drawScriptsBanner(float x, float y, float w, float h);
  // The preview service over the pipeline, the renderer and the documents (previews.cpp).
  void makePreviews();
  void makeAssetsPanel();
  void makeProjectPanels();
  errs::Status registerAssetPanels();
  void showReferences(vorn::core::ids::AssetID id, const std::vector<vorn::core::ids::AssetID>& deleting);
  // The Assets panel's "Import File…": an outside file picked (or typed) into the folder.
  void importAssetFile(const std::string& folder);
  void recordProfile(double t);
  // The authoring services and the panels built on them, before the panels register.
  void authoring();
  void animation();
  // The add palette's "Add Component…" and "Create…", the guarded opening for components
  // and its draw (palette.cpp).
  errs::Status registerPalette();
  void openAdd(std::span<const vorn::core::ids::NodeID> nodes, std::optional<vorn::core::mathx::Vec2> at,
               std::string_view query);
  void drawPalette();
  // The play controller's rewind refusal for a module that cannot be rewound.
  void blockRewind();
  // The eight commands over the Animation panel (animation.cpp).
  errs::Status registerAnimCommands();
  std::vector<std::string> animEvents() const;
  std::vector<panels::animator::Clip> animClips() const;
  // The three animation creators of the add palette (animcreate.cpp).
  errs::Status createClip(vorn::core::ids::NodeID node);
  errs::Status createController(vorn::core::ids::NodeID node);
  // The sprites a flipbook is made of (animcreate.cpp).
  std::vector<vorn::core::ids::AssetID> flipFrames() const;
  errs::Status createFlipbook(vorn::core::ids::NodeID node);
  // The motion-path gizmo and the scene view's drag notice (animgizmo.cpp).
  errs::Status registerPathGizmo();
  void animDragging(bool on);
  void makeAgentPanel();
  errs::Status registerAgentCommands();
  // The scene view and its "scene.paste_image" command (sceneview.cpp); a refused
  // registration stops start-up.
  errs::Status makeSceneView();
  errs::Status registerSceneViewCommands();
  errs::Status initExport();
  double now() const;
  // The interface's draw list into a view of the window.
  void drawInterface();

  Options opt_;
  engine::Engine* eng_ = nullptr;
  vorn::core::log::ChannelLogger log_;
  vorn::core::log::ChannelLogger projectScriptLog_;  // script test output
  std::unique_ptr<ui::core::Context> ui_;
  std::unique_ptr<ui::dnd::State> dnd_;
  std::unique_ptr<ui::draw::Shapes> shapes_;
  std::unique_ptr<render::text::FontSet> fonts_, mono_;
  std::unique_ptr<render::icons::Set> icons_;
  std::unique_ptr<ui::host::Host> host_;  // the window's frames of ui_
  std::unique_ptr<docns::Manager> docs_;
  std::unique_ptr<core::selection::Service> sel_;
  std::unique_ptr<core::command::Registry> cmds_;
  std::unique_ptr<ctxns::Editor> ctx_;
  std::unique_ptr<wsns::Workspace> ws_;
  std::unique_ptr<engine::problems::Service> ownProblems_;
  std::unique_ptr<core::tasks::Queue> tasks_;
  std::shared_ptr<clipboard> clip_;
  std::function<void()> dropChecks_;
  std::function<void()> unlock_;
  std::unique_ptr<NativeMenu> native_;
  std::unique_ptr<ModalQueue> modals_;
  std::unique_ptr<PlayMode> play_;
  std::unique_ptr<SceneDocs> sceneDocs_;
  std::unique_ptr<GettingStarted> gettingStarted_;
  std::unique_ptr<Captures> captures_;
  std::unique_ptr<Help> help_;
  std::unique_ptr<UpdateFlow> updates_;
  std::unique_ptr<Search> search_;
  std::unique_ptr<Projects> projects_;
  std::unique_ptr<core::services::CrashSink> hostCrashes_;  // the host's crash callback
  std::unique_ptr<shell::Slicer> slicer_;  // the texture import form and sprite-sheet slicer
  std::unique_ptr<Recent> recent_;
  std::unique_ptr<AssetMenu> assetMenu_;
  std::unique_ptr<Bars> bars_;
  std::unique_ptr<Theme> theme_;
  std::unique_ptr<Language> lang_;
  std::unique_ptr<EditorState> state_;
  std::unique_ptr<EditorCommands> commands_;
  std::unique_ptr<Pacer> pacer_;
  uint64_t picks_ = 0;  // the selection's picks seen
  std::unique_ptr<Checks> checks_;
  std::shared_ptr<ShellLinks> links_;  // the hub's panel links
  std::vector<std::string> drops_;
  std::string title_;
  float density_ = 0;
  bool quitting_ = false;
  bool restart_ = false;
  bool shutdown_ = false;
  bool drew_ = true;
  std::unique_ptr<addpalette::Service> palette_;
  // After the hub, so they go before it.
  std::unique_ptr<core::assetfiles::Files> files_;
  std::unique_ptr<core::prefabs::Service> prefabs_;
  std::unique_ptr<core::refs::Service> refs_;
  std::unique_ptr<core::presets::Service> presets_;
  std::unique_ptr<core::templates::Registry> templates_;
  std::unique_ptr<core::sceneops::Ops> sceneOps_;
  std::shared_ptr<panels::hierarchy::Panel> hierarchy_;
  std::shared_ptr<wsns::Panel> scenes_, undoHistory_;
  std::shared_ptr<panels::sceneview::Panel> sceneView_;
  std::shared_ptr<ext::inspect::Registry> inspectors_;
  // The scene view's gizmo registry, which the extensions' gizmos join.
  std::shared_ptr<core::gizmo::Registry> sceneGizmos_;
  std::unique_ptr<ext::Templates> extTemplates_;
  std::unique_ptr<ext::Registry> ext_;
  std::unique_ptr<DocumentHandlers> handlers_;
  // The data editing service and its adapters for the document handlers and the inspector.
  std::unique_ptr<core::dataedit::Service> data_;
  std::unique_ptr<DataBridge> dataBridge_;
  std::function<void()> dataSelWatch_;
  // The animation editing registry over the project's animation files (animation.cpp).
  std::unique_ptr<core::animedit::PipelineFiles> animPipe_;
  std::unique_ptr<core::animedit::Registry> anim_;
  std::function<void()> animDocWatch_;
  std::shared_ptr<panels::animation::Panel> animationP_;
  std::shared_ptr<panels::animator::Panel> animatorP_;
  // The two panels as the document handlers reach them when a clip or controller opens.
  std::shared_ptr<ClipPanel> animClipLink_;
  std::shared_ptr<ControllerPanel> animCtrlLink_;
  std::unique_ptr<AgentServices> agent_;
  std::unique_ptr<AgentFollow> follow_;
  std::shared_ptr<panels::agent::Panel> agentPanel_;
  // The diagnostics panels: the console's sink takes the editor's log from Init on.
  std::shared_ptr<panels::console::Sink> consoleSink_;
  std::shared_ptr<panels::console::Panel> console_;
  std::shared_ptr<panels::problems::Panel> problems_;
  std::unique_ptr<panels::assets::Thumbs> assetThumbs_;
  std::shared_ptr<panels::assets::Panel> assets_;
  std::unique_ptr<panels::batchrename::Dialog> batchRename_;
  std::shared_ptr<panels::references::Panel> references_;
  std::shared_ptr<panels::references::Missing> missingRefs_;
  std::shared_ptr<panels::favorites::Panel> favoritesPanel_;
  std::shared_ptr<panels::datatable::Panel> dataTable_;
  std::unique_ptr<panels::search::Overlay> searchOverlay_;
  std::shared_ptr<panels::projectsettings::Panel> settingsP_;
  std::shared_ptr<panels::help::Keymap> keymap_;
  std::shared_ptr<panels::exportpanel::Panel> exportP_;
  std::shared_ptr<panels::docs::Panel> docsP_;
  std::shared_ptr<panels::taskcenter::Panel> taskCenter_;
  std::unique_ptr<core::favorites::Store> favorites_;  // when the host brings none
  // The preview service, the hub's thumbnail source (previews.cpp).
  std::shared_ptr<core::preview::Service> previews_;
  std::shared_ptr<panels::crashes::Panel> crashes_;
  std::unique_ptr<core::health::Source> healthSource_;  // the checks' view of Sources
  std::shared_ptr<panels::health::Panel> health_;
  std::shared_ptr<panels::profiler::Panel> profiler_;
  std::shared_ptr<panels::vcsdiff::Panel> diff_;
  // Last: it goes first, while the hub and the workspace it uses still stand.
  std::unique_ptr<PlayHost> playHost_;
};

}  // namespace vorn::editor::shell
