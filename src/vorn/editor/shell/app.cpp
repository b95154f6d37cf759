// The application's start-up: the composition root of the editor.

#include "vorn/asset/loader/loader.hpp"
#include "vorn/editor/core/presets/presets.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/bars.hpp"
#include "vorn/editor/shell/captures.hpp"
#include "vorn/editor/shell/checks.hpp"
#include "vorn/editor/shell/commands.hpp"
#include "vorn/editor/shell/language.hpp"
#include "vorn/editor/shell/pacing.hpp"
#include "vorn/editor/shell/state.hpp"
#include "vorn/editor/shell/theme.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/shell/dataedit.hpp"
#include "vorn/editor/shell/documents.hpp"
#include "vorn/editor/shell/extdrops.hpp"
#include "vorn/editor/shell/help.hpp"
#include "vorn/editor/shell/updates.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/shell/inspector.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/native.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/editor/shell/recent.hpp"
#include "vorn/editor/shell/search.hpp"
#include "vorn/editor/core/favorites/favorites.hpp"
#include "vorn/editor/core/health/health.hpp"
#include "vorn/editor/panels/console/sink.hpp"
#include "vorn/editor/ext/animthumbs.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/batchrename/batchrename.hpp"
#include "vorn/editor/panels/favorites/favorites.hpp"
#include "vorn/editor/panels/datatable/datatable.hpp"
#include "vorn/editor/panels/references/references.hpp"
#include "vorn/editor/panels/search/search.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/shell/projects.hpp"
#include "vorn/editor/shell/slicer.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/dataedit/service.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/engine/module/changes.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/devhook.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/icons/icons.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/host/host.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::shell {

// The hub's crash sink over the host's callback.
class shellCrashSink final : public core::services::CrashSink {
 public:
  using Fn = std::function<void(std::string_view, std::string_view, std::string_view)>;
  // Crash() calls fn without testing it, and calling an empty std::function throws, so the sink
  // must be built from a set callback. Init keeps to this by making one only when opt_.Crash is
  // set.
  explicit shellCrashSink(Fn fn) : fn_(std::move(fn)) {}
  void Crash(std::string_view label, std::string_view fault, std::string_view stack) override {
    fn_(label, fault, stack);
  }

 private:
  // The sink's own copy of the callback: Init passes opt_.Crash as an lvalue, so the option stays
  // usable for the workspace's OnCrash.
  Fn fn_;
};

namespace logx = vorn::core::log;

// Stores the options and builds nothing; the parts are made by Init. That is why several accessors
// below test their member first and give a neutral answer when it is not there yet.
App::App(Options opt) : opt_(std::move(opt)) {}
// Unsubscribes before the members are destroyed, while the observed services and the objects
// captured in the callbacks still exist. Each handle is tested because it stays empty when Init
// did not run or stopped before the subscription was made.
App::~App() {
  if (dropChecks_) dropChecks_();
  if (dataSelWatch_) dataSelWatch_();
  if (animDocWatch_) animDocWatch_();
}

// Builds the extension registry, registers the shell's own handlers and thumbnails, then runs the
// modules' editor parts. An error in the shell's own registrations is returned and so ends Init,
// while a failing module part becomes a notice and start-up goes on.
errs::Status App::runEditorParts() {
  // Gizmos, bounds, overlays and drops land where the scene views read them.
  extTemplates_ = NewExtensionDrops(templates_.get());
  // The registry is handed raw pointers as they are at this moment, so the services named here
  // have to be made before the command groups run. Schema is null when the host gave no type
  // registry.
  ext_ = std::make_unique<ext::Registry>(ext::Deps{.Editor = ctx_.get(),
                                                   .Workspace = ws_.get(),
                                                   .Inspectors = inspectors_.get(),
                                                   .Gizmos = sceneGizmos_.get(),
                                                   .Templates = extTemplates_.get(),
                                                   .Shapes = ctx_->Shapes.get(),
                                                   .Commands = cmds_.get(),
                                                   .Schema = opt_.Types ? opt_.Types->Schema() : nullptr});
  // The shell's own handlers come first, under the owner "editor".
  DocumentDeps dd{.Ext = ext_.get(), .Workspace = ws_.get(), .Data = dataBridge_ ? dataBridge_->Documents() : nullptr};
  // Looked up by id in the workspace, so the panel must be registered by now. When there is no
  // panel with that id, dd.Inspector keeps its default value.
  if (auto [inspector, ok] = ws_->Panel("inspector"); ok) dd.Inspector = InspectorAssetViews(inspector);
  dd.Clips = animClipLink_.get();
  dd.Controllers = animCtrlLink_.get();
  // A table asset opens in the data table panel, brought forward.
  if (dataTable_)
    dd.OpenTable = [this](vorn::core::ids::AssetID id) -> errs::Status {
      // Opens before focusing: when the table cannot be opened, the error goes back to the caller
      // and the focus stays where it was.
      if (auto st = dataTable_->Open(id); !st) return st;
      ws_->Focus(dataTable_->ID());
      return {};
    };
  // dd is moved from here, so its fields have to be filled in above this line.
  handlers_ = std::make_unique<DocumentHandlers>(std::move(dd));
  if (auto st = handlers_->Register(); !st) return st;
  if (auto st = ext::RegisterThumbnails(*ext_); !st) return st;
  // A null list means that the host brought no module parts, which counts as success.
  if (opt_.EditorParts == nullptr) return {};
  // A part that fails has already been taken back by the registry; the next one runs.
  for (const auto& h : *opt_.EditorParts)
    if (auto st = ext_->Run(h.Owner, h.Fn); !st)
      ctx_->Notify(ctxns::LevelError,
                   i18n::Tr("editor.shell.extension_owner_failed_to_register", "extension {owner} failed to register: {error}",
                            {i18n::Str("owner", h.Owner), i18n::Str("error", st.error().Text())}));
  // Success even when some parts failed, since their errors were already shown as notices;
  // registerCommands then carries on with its later groups.
  return {};
}

const std::vector<modal>& App::Modals() const {
  // The function returns a reference, so the answer for the time before modals_ exists has to
  // outlive the call; a static empty vector does.
  static const std::vector<modal> none;
  return modals_ ? modals_->Queue() : none;
}
// push, pop and answer use modals_ without a test, unlike Modals(), so they may be called only
// once Init has made the queue.
void App::push(modal m) { modals_->Push(std::move(m)); }
void App::pop() { modals_->Pop(); }
void App::answer(int button) { modals_->Answer(button); }

// Before Init makes play_, the state reads as 0, toggling reports success without doing anything,
// stopping is a no-op and canPlay() is false.
int App::playState() const { return play_ ? play_->State() : 0; }
errs::Status App::togglePlay() { return play_ ? play_->Toggle() : errs::Status{}; }
void App::stopPlay() {
  if (play_) play_->Stop();
}
bool App::canPlay() const { return play_ && play_->CanPlay(); }

// The three scene picker calls go straight to sceneDocs_ and so need Init to have got past the
// point where it is made.
scenePicker& App::Picker() { return sceneDocs_->Picker(); }
void App::filterScenes() { sceneDocs_->Filter(); }
void App::pickScene(int64_t pos) { sceneDocs_->Pick(pos); }

// Returns a reference into gettingStarted_ and therefore cannot answer without it; Welcome() below
// returns a pointer and gives null instead.
const pulseMark& App::Pulse() const { return gettingStarted_->Pulse(); }
panels::welcome::Panel* App::Welcome() const { return gettingStarted_ ? gettingStarted_->Panel().get() : nullptr; }

// The menu calls need native_, which Init makes well before it looks for the window's menu bar.
void App::UseNativeMenu(platform::MenuBar* bar) { native_->Use(bar); }
std::pair<std::vector<platform::Menu>, std::vector<std::function<void()>>> App::buildNativeMenu() {
  return native_->Build();
}
void App::syncNativeMenu(double now) { native_->Sync(now); }

std::string App::contextHint() const { return help_->ContextHint(); }
std::pair<std::string, bool> App::scriptStatus() { return bars_->ScriptStatus(); }
std::string App::bugURL() const { return help_->BugURL(); }

// These three hand out addresses of services that live behind follow_, so a caller may keep one no
// longer than follow_ lives. They are null until Init has made it.
core::follow::Service* App::Follow() const { return follow_ ? &follow_->Service() : nullptr; }
core::presence::Model* App::Presence() const { return follow_ ? &follow_->Presence() : nullptr; }
core::selection::Service* App::AgentSelection() const { return follow_ ? &follow_->Selection() : nullptr; }

// The clock given to the search, the projects and the pacer, and the start time of the periodic
// checks. It reads 0 while there is no engine or platform.
double App::now() const { return eng_ != nullptr && eng_->Platform() != nullptr ? eng_->Platform()->Now() : 0; }

uint8_t App::ThemeMode() const { return theme_ ? theme_->Mode() : 0; }
// Needs state_, whereas focusedAsset() below gives null until the editor commands exist.
Handoff App::handoff() const { return state_->Handoff(); }
docns::AssetDocument* App::focusedAsset() const { return commands_ ? commands_->FocusedAsset() : nullptr; }

// Builds the editor in a fixed order, because parts receive raw pointers to parts made before
// them. Where a part needs something made later, it gets a lambda that reads the member when
// called. An error return leaves what was built so far in place. The engine is kept by address, so
// it must outlive the App's use of it.
errs::Status App::Init(engine::Engine& e) {
  // 1. Engine and log.
  eng_ = &e;
  // The host's logger wins, then the engine's, then one that does nothing, so the code below can
  // use logger without testing it.
  auto logger = opt_.Log ? opt_.Log : e.Log();
  if (!logger) logger = logx::Nop();
  // The Console's sink: every record that passes the logger's level from here on.
  consoleSink_ = std::make_shared<panels::console::Sink>(4000);
  // Added before Init writes its first message, so the folder messages just below reach the
  // Console as well.
  logger->AddSink(consoleSink_);
  log_ = logx::ChannelLogger(logger, "editor");
  // 2. Project folders created at start.
  if (opt_.DirsErr) log_.Warn("cannot create the project folders", logx::F("err", opt_.DirsErr.Text()));
  if (!opt_.CreatedDirs.empty()) {
    std::string names;
    // The separator goes in front of each name but the first: with "assets" and "scenes", the
    // first pass adds "assets" to the empty string and the second adds ", scenes", giving "assets,
    // scenes".
    for (const auto& d : opt_.CreatedDirs) names += (names.empty() ? "" : ", ") + d;
    log_.Info("created missing project folders: " + names);
  }
  // 3. UI context over the renderer's font.
  const render::text::Font* font = opt_.Renderer != nullptr ? opt_.Renderer->UIFont() : nullptr;
  // Without a renderer the font is null and the context is still made. It has to come first,
  // because the host below takes a reference to it and the theme a pointer.
  ui_ = ui::core::Context::New(font);
  host_ = std::make_unique<ui::host::Host>(*ui_);
  dnd_ = std::make_unique<ui::dnd::State>();
  // 4. Preferences: unreadable ones leave the defaults.
  {
    // One load serves the theme, the language, the agent services and the follow settings. prefs
    // ends with this block, so the lambdas below capture this and do not refer to it.
    const auto prefs = core::prefs::Load(opt_.PrefsDir).Value;
    // 6. Theme: the environment's choice for this run replaces the saved one.
    theme_ = std::make_unique<Theme>(Theme::Deps{.UI = ui_.get(),
                                                 .Commands = [this] { return cmds_.get(); },
                                                 .PrefsDir = opt_.PrefsDir,
                                                 .Platform = e.Platform()},
                                     uint8_t(prefs.Theme));
    // Made before the commands, the hub and the workspace, hence the callbacks in place of
    // pointers. A headless run passes a null window.
    lang_ = std::make_unique<Language>(
        Language::Deps{.UI = ui_.get(),
                       .Window = e.Config().Headless ? nullptr : e.Window(),
                       .PrefsDir = opt_.PrefsDir,
                       .Commands = [this] { return cmds_.get(); },
                       .Notices = [this]() -> core::services::Notices* { return ctx_.get(); },
                       .Changed =
                           [this] {
                             // Both tests are needed because gettingStarted_ and ws_ are set later
                             // in Init, and a language change may come before that.
                             if (gettingStarted_) gettingStarted_->RefreshLanguage();
                             if (ws_) ws_->Retranslate();
                           }},
        prefs.Language);
    // Made before follow_ and linked to it afterwards: agent_->Follow can be set only when the
    // service exists, and it is a plain pointer into follow_.
    agent_ = std::make_unique<AgentServices>(this);
    agent_->SetProxyConfirm(prefs.ProxyConfirm);
    // 5. Agent presence: following starts as the preferences say.
    follow_ = std::make_unique<AgentFollow>(*this, prefs.AgentFollow, prefs.AgentResume);
    agent_->Follow = &follow_->Service();
  }
  // Runs while cmds_ is still unset, so a Commands callback called from either Apply gets null
  // here.
  lang_->Apply();
  theme_->Apply();
  // Shapes, fonts and icons need both a renderer and a GPU device. Each one that fails to load is
  // logged as a warning and leaves the others alone, so the editor still starts with plainer
  // drawing.
  if (opt_.Renderer != nullptr && e.GPU() != nullptr) {
    // 7. Rounded shapes.
    if (auto sh = ui::draw::NewShapes(*e.GPU(), opt_.Renderer->Textures()); sh) {
      // shapes_ is the owner and ui_ gets a bare pointer, so shapes_ must not be reset while the
      // context still draws with it. The same split holds for both font sets and the icons.
      shapes_ = std::make_unique<ui::draw::Shapes>(std::move(*sh));
      ui_->SetShapes(shapes_.get());
    } else {
      log_.Warn("ui shapes are unavailable, corners stay square", logx::F("err", sh.error().Text()));
    }
    // 8. Fonts.
    static constexpr int sizes[] = {12, 14, 16, 20};
    // The same sizes and scales are used for the ui font and the code font, so a change here
    // affects both sets.
    static constexpr int scales[] = {1, 2};
    // Fonts and icons are read through the virtual file system and are skipped without one; the
    // shapes above do not depend on it.
    if (e.VFS() != nullptr) {
      if (auto set = render::text::LoadSet(*e.VFS(), opt_.Renderer->Textures(), "engine://fonts", "ui", sizes, scales);
          set) {
        fonts_ = std::make_unique<render::text::FontSet>(std::move(*set));
        // Each size is read when it is first drawn with.
        fonts_->OnError = [this](const errs::Error& err) { log_.Warn("a ui font cannot be read", logx::F("err", err.Text())); };
        ui_->SetFonts(fonts_.get());
      } else {
        log_.Warn("ui fonts are missing, using the debug font", logx::F("err", set.error().Text()));
      }
      // Loaded apart from the ui font, so either set can fail while the other is used.
      if (auto set =
              render::text::LoadSet(*e.VFS(), opt_.Renderer->Textures(), "engine://fonts", "ui-mono", sizes, scales);
          set) {
        mono_ = std::make_unique<render::text::FontSet>(std::move(*set));
        mono_->OnError = [this](const errs::Error& err) { log_.Warn("a code font cannot be read", logx::F("err", err.Text())); };
        ui_->SetMonoFonts(mono_.get());
      } else {
        log_.Warn("code fonts are missing, the script editor uses the ui font", logx::F("err", set.error().Text()));
      }
      // 10. Icons.
      if (auto icons = render::icons::Load(*e.VFS(), opt_.Renderer->Textures(), "engine://icons"); icons) {
        // Moved into the member before ui_->Icons is set, because the context keeps the bare
        // pointer and the local result ends with this block.
        icons_ = std::move(*icons);
        icons_->OnError = [this](const errs::Error& err) { log_.Warn("an icon atlas cannot be read", logx::F("err", err.Text())); };
        ui_->Icons = icons_.get();
      } else {
        log_.Warn("icon atlas is missing, run make genicons", logx::F("err", icons.error().Text()));
      }
    }
  }
  // 12. Documents.
  docns::Options dopt;
  // Empty when the editor runs without a project.
  dopt.Root = opt_.Project != nullptr ? opt_.Project->Root : std::string();
  dopt.Types = opt_.Types;
  // Scenes load through the runtime loader, so their prefab instances expand.
  dopt.Resolver = opt_.Assets;
  dopt.Log = logger;
  // Every edit's component changes reach the component types' change hooks.
  if (opt_.Hooks != nullptr)
    dopt.OnChange = [h = opt_.Hooks](engine::module::ChangeSet* cs) { engine::module::RunChanged(*h, cs); };
  // Saves of sources wait for the pipeline's guard, so an import never reads a half-written file.
  if (opt_.Pipeline != nullptr)
    dopt.SourceWrite = [p = opt_.Pipeline](const std::function<errs::Status()>& fn) { return p->GuardSourceWrite(fn); };
  // The change and source-write callbacks capture the Hooks and Pipeline pointers themselves, so
  // those objects must live as long as the manager can call them. When one is null, its callback
  // keeps the default from Options.
  docs_ = std::make_unique<docns::Manager>(std::move(dopt));
  // 13. The hub.
  sel_ = std::make_unique<core::selection::Service>();
  cmds_ = core::command::Registry::New();
  ctx_ = std::make_unique<ctxns::Editor>();
  // Takes plain pointers to the documents, selection, commands and hub, so those come first.
  // Saving goes through this because sceneDocs_ is made much later. Quit here goes straight to
  // endNow(), while the quit command passes through requestQuit().
  modals_ = std::make_unique<ModalQueue>(ModalQueue::Deps{
      .UI = ui_.get(),
      .Docs = docs_.get(),
      .Selection = sel_.get(),
      .Commands = cmds_.get(),
      .Notices = ctx_.get(),
      .SaveDoc = [this](docns::SceneDocument* d) { return sceneDocs_->Save(d); },
      .PruneSelection = [this](uint32_t doc) { ctx_->PruneSelectionOf(doc); },
      .Quit = [this] { endNow(); }});
  // The hub is first made empty and filled from here on, because the modal queue already needed
  // its address. A part that reads one of these fields must run after its assignment.
  ctx_->Engine = &e;
  ctx_->Renderer = opt_.Renderer;
  // Created here for the hub to own; the extension registry later gets a bare pointer to it.
  ctx_->Shapes = editor::core::shape::NewRegistry();
  ctx_->Project = opt_.Project;
  ctx_->Pipeline = opt_.Pipeline;
  ctx_->Loader = opt_.Loader;
  // Null when the host's resolver is not the runtime loader, or when there is none, so users of
  // ctx_->Runtime have to expect that. ctx_->Loader comes from a separate option.
  ctx_->Runtime = dynamic_cast<asset::loader::Loader*>(opt_.Assets);
  ctx_->Docs = docs_.get();
  ctx_->Selection = sel_.get();
  ctx_->Commands = cmds_.get();
  ctx_->UI = ui_.get();
  ctx_->DnD = dnd_.get();
  // The hub keeps the address of the member, so log_ has to have its channel by now, and assigning
  // it anew would change the hub's log too.
  ctx_->Log = &log_;
  ctx_->Sections = opt_.Sections;
  // The host's crash bundles, behind the hub's sink.
  if (opt_.Crash) {
    // The hub takes a bare pointer, so hostCrashes_ must stay alive as long as ctx_->Crashes is
    // used. Without a host callback ctx_->Crashes is left as it was.
    hostCrashes_ = std::make_unique<shellCrashSink>(opt_.Crash);
    ctx_->Crashes = hostCrashes_.get();
  }
  // 15. Problems.
  if (opt_.Problems != nullptr) {
    ctx_->Problems = opt_.Problems;
  } else {
    // The fallback is owned by the App, while a service from the host is borrowed. Either way
    // ctx_->Problems is set after this block.
    ownProblems_ = std::make_unique<engine::problems::Service>();
    ctx_->Problems = ownProblems_.get();
  }
  // 16. Command errors become notices.
  cmds_->OnError = [this](std::string_view id, const errs::Error& err) {
    // The log gets the command's id with the error, the notice just the error's text.
    log_.Warn("command failed", logx::F("id", std::string(id)), logx::F("err", err.Text()));
    ctx_->Notify(ctxns::LevelError, err.Text());
  };
  // 20-21. The workspace and its panels: the host's first, then the stand-ins for the
  // panels this build does not have.
  ws_ = wsns::Workspace::New(dopt.Root.empty() && opt_.Project != nullptr ? opt_.Project->Root : docs_->Abs(""), &log_);
  ws_->Notices = ctx_.get();
  // Made before the play host, which takes the addresses of its diff settings below. Play is a
  // callback for the same reason: playHost_ is not there yet, and it stays null when the host
  // brought a play session.
  state_ = std::make_unique<EditorState>(EditorState::Deps{.Project = opt_.Project,
                                                           .Engine = &e,
                                                           .Hub = ctx_.get(),
                                                           .Docs = docs_.get(),
                                                           .Selection = sel_.get(),
                                                           .Workspace = ws_.get(),
                                                           .Log = &log_,
                                                           .Agent = agent_.get(),
                                                           .Code = opt_.Code,
                                                           .Play = [this] { return playHost_.get(); },
                                                           .Supervised = opt_.Supervised,
                                                           .TakeHandoff = opt_.TakeHandoff});
  // The shell's own play runtime, unless the host brought a play session: made before
  // the feature classes that drive play through opt_.Play.
  if (opt_.Play == nullptr) {
    // Mode and ShowAll point at values held by state_, so the play host reads the live settings
    // and state_ must outlive its use of them.
    playHost_ = std::make_unique<PlayHost>(PlayHost::Deps{
        .Editor = ctx_.get(),
        .Workspace = ws_.get(),
        .Renderer = opt_.Renderer,
        .Root = opt_.Project != nullptr ? opt_.Project->Root : std::string(),
        .Mode = &state_->DiffMode(),
        .ShowAll = &state_->DiffAll(),
        .AfterPlay = [this] {
          // play_ is made further down in Init and itself takes opt_.Play, so this callback has to
          // cope with it not being there yet.
          if (play_) play_->Returned();
        },
        .ReleaseKey = [this] { return cmds_->Shortcut("play.release_input"); }});
    // Written back into the options so that the code below reads opt_.Play without caring who
    // supplied it. The search, play mode, bars and pacer copy this pointer when they are made and
    // would keep null if they were made before this line.
    opt_.Play = playHost_->Controller();
  }
  // Has to follow the play host, since it acts on that controller and returns at once when there
  // is none.
  blockRewind();
  // The data editing service: data assets open in the inspector's data view, tables as
  // documents; a selection change leaves the inspected data asset, and live tuning cuts
  // the rewind history of the running Play.
  data_ = std::make_unique<core::dataedit::Service>(ctx_.get());
  dataBridge_ = std::make_unique<DataBridge>(*data_);
  // The callback holds a bare pointer to data_. The returned handle is run in the destructor, so a
  // selection change during teardown cannot reach a destroyed service.
  dataSelWatch_ = sel_->Subscribe([d = data_.get()] { d->Clear(); });
  // Null when the host brought its own play session; then neither live tuning nor the end of Play
  // is linked to the data service here.
  if (core::play::Controller* ctl = PlayController()) {
    data_->OnLive = [ctl] { ctl->Invalidate("a data asset was tuned during Play"); };
    // The controller goes before the service (the play host is the last member).
    (void)ctl->Subscribe([d = data_.get()](core::play::State s) {
      // Just the change to stopped is passed on; other states leave the data service alone.
      if (s == core::play::StateStopped) d->PlayStopped();
    });
  }
  help_ = std::make_unique<Help>(Help::Deps{.Commands = cmds_.get(),
                                            .Workspace = ws_.get(),
                                            .Hub = ctx_.get(),
                                            .Modals = modals_.get(),
                                            .UI = ui_.get(),
                                            .LogsDir = opt_.LogsDir,
                                            .NativeNote = opt_.NativeNote,
                                            .Device = [this] { return eng_ != nullptr ? eng_->GPU() : nullptr; }});
  // Its OpenURL callback goes through help_, which was made just above.
  native_ = std::make_unique<NativeMenu>(
      NativeMenu::Deps{.Commands = cmds_.get(),
                       .Workspace = ws_.get(),
                       .Docs = docs_.get(),
                       .OpenURL = [this](std::string_view url) { help_->OpenSupportURL(url); }});
  search_ = std::make_unique<Search>(Search::Deps{.Search = opt_.Search,
                                                  .Play = opt_.Play,
                                                  .Modals = modals_.get(),
                                                  .Commands = cmds_.get(),
                                                  .UI = ui_.get(),
                                                  .Now = [this] { return now(); }});
  // Made whether or not the host has an updater, because its commands are registered in either
  // case. Tasks is a callback since tasks_ is read when needed and not at this point.
  updates_ = std::make_unique<UpdateFlow>(UpdateFlow::Deps{
      .Host = opt_.Updates,
      .Commands = cmds_.get(),
      .Hub = ctx_.get(),
      .Tasks = [this] { return tasks_.get(); },
      .Dirty = [this] { return docs_->Dirty(); },
      .SaveAll = [this] { return cmds_->Run("file.save_all"); },
      .Relaunch =
          [this] {
            // The host starts the new editor after this one has written its state, layout
            // and recovery copies and released its lock.
            if (opt_.Leave) opt_.Leave(opt_.Project != nullptr ? opt_.Project->Root : std::string(), "");
            // The host is told about the relaunch first and the editor is ended second. Ending
            // does not depend on opt_.Leave being set. Without a project the root passed to it is
            // empty.
            endNow();
          },
      .Quit = [this] { endNow(); },
      .Open = [](std::string_view url) { return core::sysopen::Open(url); }});
  // A member and not a local because Projects keeps its address, and it has to be set before
  // Projects is made.
  projectScriptLog_ = logx::ChannelLogger(log_.Logger(), "script");
  projects_ = std::make_unique<Projects>(Projects::Deps{
      .Commands = cmds_.get(),
      .Hub = ctx_.get(),
      .Dirty = [this] { return docs_->Dirty(); },
      .Root = opt_.Project != nullptr ? opt_.Project->Root : std::string(),
      .Recent = opt_.Recent,
      .Leave = opt_.Leave,
      .Quit = [this] { endNow(); },
      .SaveAll = [this] { return cmds_->Run("file.save_all"); },
      .Now = [this] { return now(); },
      .PickFolder = [this]() -> Projects::Picker {
        // An empty result means that there is no system folder dialog, and it is passed on as an
        // empty Picker so the caller can tell.
        auto pick = core::sysopen::Picker(eng_ != nullptr ? eng_->Window() : nullptr, platform::DialogKind::OpenFolder, "", "");
        if (!pick) return {};
        // pick is captured by value because the local ends when PickFolder returns. The wrapper
        // exists to fit two callback types together: the system one gives a string_view, and done
        // receives a string of its own that it can keep.
        return [pick](const std::string& start, std::function<void(std::string)> done) {
          pick(start, [done = std::move(done)](std::string_view folder) { done(std::string(folder)); });
        };
      },
      .NewProject = opt_.NewProject,
      .RunTests = opt_.RunTests,
      .OpenExampleLink = opt_.OpenExampleLink,
      .ShowConsole = [this] { ws_->Show("console"); },
      .ShowCrashes = [this] { ws_->Show("crashes"); },
      .ScriptLog = &projectScriptLog_});
  // flows() is read once, here. It depends on projects_, so making this any earlier would hand
  // over null whenever the host has no flows of its own.
  recent_ = std::make_unique<Recent>(
      Recent::Deps{.Flows = flows(), .Commands = cmds_.get(), .Notices = ctx_.get(), .UI = ui_.get()});
  play_ = std::make_unique<PlayMode>(PlayMode::Deps{.Play = opt_.Play,
                                                    .Code = opt_.Code,
                                                    .Scripts = opt_.Scripts,
                                                    .Docs = docs_.get(),
                                                    .Workspace = ws_.get(),
                                                    .Commands = cmds_.get(),
                                                    .Notices = ctx_.get(),
                                                    .UI = ui_.get()});
  // Takes plain pointers to the play mode, recent menu, help and updates, which is why it follows
  // them. The update flow is passed just when the host has an updater. The tasks, palette and
  // workspace settings are fetched through callbacks when the bars need them.
  bars_ = std::make_unique<Bars>(Bars::Deps{.UI = ui_.get(),
                                            .Commands = cmds_.get(),
                                            .Workspace = ws_.get(),
                                            .Hub = ctx_.get(),
                                            .Docs = docs_.get(),
                                            .Play = play_.get(),
                                            .RecentMenu = recent_.get(),
                                            .HelpMenu = help_.get(),
                                            .Session = opt_.Play,
                                            .Scripts = opt_.Scripts,
                                            .Code = opt_.Code,
                                            .Updates = opt_.Updates != nullptr ? updates_.get() : nullptr,
                                            .Tasks = [this] { return tasks_.get(); },
                                            .Palette = [this] { return palette_.get(); },
                                            .WorkspaceDeps = [this] { return workspaceDeps(); }});
  ws_->Tracer = e.Trace();
  // Prefixes the label so that a panel's crash can be told from others: a fault in the panel
  // "console" is reported as "panel console". The option is tested on each call because the host
  // may not have set it.
  ws_->OnCrash = [this](std::string_view panel, std::string_view fault, std::string_view stack) {
    if (opt_.Crash) opt_.Crash("panel " + std::string(panel), fault, stack);
  };
  // 18. The custom inspectors that component types declare, ranked by module order.
  inspectors_ = std::make_shared<ext::inspect::Registry>();
  {
    const schema::Registry* schema = opt_.Types ? opt_.Types->Schema() : nullptr;
    auto types = opt_.Types;
    // Gives the registry each type's index from the type registry, or 0 without one. types is a
    // local copy, so the lambda does not hold on to this.
    ext::inspect::Declared declared{opt_.Hooks, [types](ext::TypeID id) { return types ? types->IndexOf(id) : 0u; }};
    // A bad inspector declaration is shown as a notice and does not stop the start; the registry
    // stays in use.
    if (auto st = inspectors_->Load(schema, declared); !st) ctx_->Notify(ctxns::LevelError, st.error().Text());
  }
  inspectors_->SetEditor(ctx_.get());
  // An empty order is not passed on, so the ranking from Load stands.
  if (!opt_.ModuleOrder.empty()) inspectors_->SetModules(opt_.ModuleOrder);
  // The authoring services and the panels that use them.
  authoring();
  animation();
  makeAgentPanel();
  // Takes the template, file and prefab services as they are now; one set after this line would
  // reach it as null. The hub is passed four times, once for each role that it fills.
  sceneDocs_ = std::make_unique<SceneDocs>(SceneDocs::Deps{.Docs = docs_.get(),
                                                           .Selection = ctx_.get(),
                                                           .Notices = ctx_.get(),
                                                           .Workspace = ws_.get(),
                                                           .UI = ui_.get(),
                                                           .Modals = modals_.get(),
                                                           .Project = opt_.Project,
                                                           .Types = opt_.Types,
                                                           .Assets = opt_.Assets,
                                                           .Sources = opt_.Sources,
                                                           .Templates = templates_.get(),
                                                           .Files = files_.get(),
                                                           .Prefabs = prefabs_.get(),
                                                           .Hub = ctx_.get()});
  assetMenu_ = std::make_unique<AssetMenu>(AssetMenu::Deps{.Browser = opt_.AssetsPanel,
                                                           .Files = files_.get(),
                                                           .Workspace = ws_.get(),
                                                           .Commands = cmds_.get(),
                                                           .Hub = ctx_.get(),
                                                           .Log = &log_,
                                                           .MetaIssues = opt_.MetaIssues,
                                                           .RepairMeta = opt_.RepairMeta,
                                                           .SharedIndex = opt_.SharedIndex,
                                                           .Inspected = [d = data_.get()](vorn::core::ids::AssetID id) {
                                                             // Captures data_ itself, so the data service must
                                                             // outlive the asset menu's use of the callback.
                                                             d->Inspect(id);
                                                           }});
  // The scene view is made after this, so the request looks it up when called. Without a scene
  // view it returns success and no capture is requested.
  captures_ = std::make_unique<Captures>(Captures::Deps{
      .Commands = cmds_.get(),
      .Docs = ctx_.get(),
      .Notices = ctx_.get(),
      .Project = opt_.Project,
      .Device = [this] { return eng_ != nullptr ? eng_->GPU() : nullptr; },
      .Request = [this]() -> errs::Status { return sceneView_ ? sceneView_->RequestCapture() : errs::Status{}; }});
  makeProjectPanels();
  // The first step in Init whose failure ends it; the problems before this point become warnings
  // or notices.
  if (auto st = makeSceneView(); !st) return st;
  // 21. The host's panels first, then the catalogue's.
  if (auto st = catalog::RegisterPanels(*ws_, opt_.Panels, catalog::PanelCatalog(standIns())); !st) return st;
  // Services, hooks and callbacks between the parts.
  wire();
  // The script editor, before the editor's own commands so its commands come first.
  attachCode();
  // The project's favourites, unless the host brings its own.
  if (opt_.Favorites == nullptr && opt_.Project != nullptr) {
    // An unreadable file is logged and the store is still used, so the favourites features keep a
    // store to work with.
    favorites_ = std::make_unique<core::favorites::Store>(core::favorites::Store::Load(opt_.Project->Root));
    if (favorites_->Err()) log_.Warn("favorites are unreadable", logx::F("err", favorites_->Err().Text()));
    opt_.Favorites = favorites_.get();
  }
  // The panels were made before the store, so their dependencies are patched here, each behind a
  // test because a panel may not have been made.
  if (assets_) assets_->Dependencies().Favorites = opt_.Favorites;
  // This panel and the search overlay need the concrete Store. When the host brings another
  // implementation the cast gives null, while the asset panel above still gets it through the
  // interface.
  if (favoritesPanel_) favoritesPanel_->Dependencies().Store = dynamic_cast<core::favorites::Store*>(opt_.Favorites);
  if (searchOverlay_) searchOverlay_->Dependencies().Favorites = dynamic_cast<core::favorites::Store*>(opt_.Favorites);
  // New scene and prefab files from the panels' create menus.
  ctx_->NewFiles = sceneDocs_.get();
  // 24-30. Commands.
  commands_ = std::make_unique<EditorCommands>(EditorCommands::Deps{.Hub = ctx_.get(),
                                                                    .Docs = docs_.get(),
                                                                    .Selection = sel_.get(),
                                                                    .Commands = cmds_.get(),
                                                                    .Workspace = ws_.get(),
                                                                    .Scenes = sceneDocs_.get(),
                                                                    .Modals = modals_.get(),
                                                                    .Look = theme_.get(),
                                                                    .Lang = lang_.get(),
                                                                    .SceneView = sceneView_.get(),
                                                                    .Hierarchy = hierarchy_.get(),
                                                                    .Templates = templates_.get(),
                                                                    .Favorites = opt_.Favorites,
                                                                    .Inspector = opt_.Inspector,
                                                                    .Isolation = opt_.SceneView,
                                                                    .Settings = opt_.Settings,
                                                                    .Quit = [this] { requestQuit(); }});
  // A failure here leaves Init before the layout, the lock and the last session are touched.
  if (auto st = registerCommands(); !st) return st;
  // 31. The platform's menu bar, where the window offers one.
  if (!e.Config().Headless)
    if (auto* bar = dynamic_cast<platform::MenuBar*>(e.Window())) UseNativeMenu(bar);
  // 32. Icons and tips of the editor's commands, then icons of those still without one.
  decorateCommands(*cmds_);
  // 33. The saved layout.
  ws_->LoadLayout();
  // 34. The editor lock: never blocks; another live holder is reported in a dialog.
  if (opt_.Project != nullptr) {
    // Three outcomes are handled: a write error is logged, another holder is reported in a dialog,
    // and the start goes on in each case. The release function is kept in unlock_ whatever the
    // outcome.
    docns::Acquired got = docns::AcquireLock(opt_.Project->Root);
    unlock_ = got.Release;
    if (got.Err) log_.Warn("cannot write the editor lock", logx::F("err", got.Err.Text()));
    if (got.Other) modals_->Push(modal{.kind = modalLock, .lock = *got.Other});
    // Outside agents (the command line, the MCP relay) reach this editor's documents
    // through the proxy whose address the lock names, instead of writing files behind it.
    if (!got.Err && !got.Other && opt_.StartProxy) {
      // Reached just when the lock was taken without an error and no other holder was found, so a
      // second editor does not put its address over the first one's. A proxy that fails to start,
      // or an address that cannot be written, is logged and the editor runs on.
      if (auto proxy = opt_.StartProxy(); !proxy)
        log_.Warn("cannot start the proxy for the CLI and outside agents", logx::F("err", proxy.error().Text()));
      else if (auto ok = docns::SetLockProxy(opt_.Project->Root, proxy->first, proxy->second); !ok)
        log_.Warn("cannot write the proxy address in the editor lock", logx::F("err", ok.error().Text()));
    }
  }
  // 35. The editor state of the last session.
  state_->Restore();
  // 37. The main scene when nothing is active.
  if (docs_->Active() == nullptr && opt_.Project != nullptr && opt_.Pipeline != nullptr &&
      !opt_.Project->MainScene.IsZero()) {
    // A main scene id that the pipeline cannot turn into a path is passed over silently; a path
    // that fails to open gives a notice.
    if (auto [path, ok] = opt_.Pipeline->PathOf(opt_.Project->MainScene); ok)
      if (auto d = docs_->Open(path); !d) ctx_->Notify(ctxns::LevelError, d.error().Text());
  }
  // 38. One recovery prompt per recovery copy.
  for (auto& r : docs_->FindRecovery()) modals_->Push(modal{.kind = modalRecovery, .rec = r});
  // 39. The document asked for, and the note about native code. A scene or prefab opens
  // as a document; any other asset goes through its document handler.
  if (!opt_.OpenPath.empty()) {
    const std::string& p = opt_.OpenPath;
    // "levels/a.vnscene" opens as a document and "art/a.png" goes to its asset handler. Without a
    // pipeline each path is tried as a document. The comparison is case-sensitive, so ".VNSCENE"
    // counts as another asset.
    if (p.ends_with(".vnscene") || p.ends_with(".vnprefab") || opt_.Pipeline == nullptr) {
      if (auto d = docs_->Open(p); !d) ctx_->Notify(ctxns::LevelError, d.error().Text());
    } else if (auto d = ctx_->OpenAssetPath(p); !d) {
      ctx_->Notify(ctxns::LevelError, d.error().Text());
    }
  }
  if (!opt_.NativeNote.empty()) ctx_->Notify(ctxns::LevelWarning, opt_.NativeNote);
  // 40. The first run of the project in the editor.
  gettingStarted_->FirstRun();
  // 41. Pacing and the periodic checks, timed from now.
  const double t = now();
  pacer_ = std::make_unique<Pacer>(Pacer::Deps{.Paced = opt_.Paced,
                                               .Engine = &e,
                                               .Renderer = opt_.Renderer,
                                               .Hub = ctx_.get(),
                                               .Play = opt_.Play,
                                               .UI = ui_.get(),
                                               .DnD = dnd_.get(),
                                               .Workspace = ws_.get(),
                                               .Modals = modals_.get(),
                                               .Tasks = [this] { return tasks_.get(); },
                                               .Now = [this] { return now(); },
                                               .PlayState = [this] { return playState(); },
                                               .Draw = [this] { drawInterface(); }},
                                   t);
  // RecoveryCopy is an empty function when the host brought its own play session, so it has to be
  // tested before a call. Both branches name the std::function type because a lambda and an empty
  // function have no common type otherwise.
  checks_ = std::make_unique<Checks>(
      Checks::Deps{.Project = opt_.Project,
                   .Supervised = opt_.Supervised,
                   .Hub = ctx_.get(),
                   .Docs = docs_.get(),
                   .Modals = modals_.get(),
                   .Welcome = gettingStarted_.get(),
                   .Scripts = opt_.Scripts,
                   .Log = &log_,
                   .ScriptLog = logx::ChannelLogger(log_.Logger(), "script"),
                   .RecoveryCopy = playHost_ ? std::function<void()>([p = playHost_.get()] { p->AskRecoveryCopy(); })
                                             : std::function<void()>(),
                   .Handoff = [this] { return state_->Handoff(); },
                   .StopPlay = [this] { stopPlay(); },
                   .Restart =
                       [this] {
                         // Set before endNow(), so the flag is already true while the editor is
                         // ending.
                         restart_ = true;
                         endNow();
                       }},
      t);
  return {};
}

// Runs the groups in list order and stops at the first error, so the groups after it stay
// unregistered and Init ends with that error. The order carries meaning: some groups depend on
// what earlier ones registered, and a new row should be placed with that in mind.
errs::Status App::registerCommands() {
  // One row per feature's group; a feature's new command goes into its own list.
  const std::function<errs::Status()> groups[] = {
      [this] { return commands_->RegisterDocuments(); },
      [this] { return commands_->RegisterSceneEdits(); },
      [this] { return play_->RegisterCommands(); },
      [this] { return registerAnimCommands(); },
      [this] { return assetMenu_->Register(); },
      [this] { return commands_->RegisterTools(); },
      [this] { return registerSceneViewCommands(); },
      [this] { return registerAgentCommands(); },
      [this] { return captures_->Register(); },
      [this] { return assetMenu_->RegisterRepair(); },
      [this] { return registerAssetPanels(); },
      [this] { return play_->RegisterTime(); },
      [this] { return registerPalette(); },
      [this] { return playHost_ ? playHost_->Register(*cmds_) : errs::Status{}; },
      [this] { return search_->Register(); },
      [this] { return help_->Register(); },
      [this] {
        // WatchPlay() gives no status, so the row returns a success of its own to fit the list's
        // type.
        gettingStarted_->WatchPlay();
        return errs::Status{};
      },
      [this] { return help_->RegisterSupport(); },
      [this] { return updates_->Register(); },
      [this] { return projects_->Register(); },
      [this] { return recent_->Register(); },
      [this] {
        return catalog::RegisterWorkspaces(workspaceDeps(), catalog::BuiltinWorkspaces(authoringWorkspaces()));
      },
      [this] { return commands_->RegisterEditExtras(); },
      [this] { return initExport(); },
      // 26. The modules' editor parts, after every built-in command, so a colliding id or
      // shortcut is theirs to fail.
      [this] { return runEditorParts(); },
      // The texture view and the sprite slicer, unless a module brought its own view.
      [this] {
        // slicer_ is made here and not with the other parts, because its Install() has to come
        // after the modules' parts have run.
        slicer_ = std::make_unique<Slicer>(ctx_.get());
        slicer_->Install();
        return errs::Status{};
      },
      [this] { return commands_->RegisterProjectSettings(); },
      // 30. Window commands, after every panel.
      [this] { return commands_->RegisterWindow(); },
  };
  for (const auto& g : groups)
    if (auto st = g(); !st) return st;
  return {};
}

void App::InstantiatePrefab(vorn::core::ids::AssetID prefab, std::string_view name) {
  sceneDocs_->InstantiatePrefab(prefab, name);
}

// Needs projects_, which Init makes regardless of whether a project is open.
void App::OpenAgentProject(const std::string& folder) { projects_->OpenAgentProject(folder); }

// The host's flows win. Otherwise the shell's own are offered just when they can relaunch the
// editor, and null tells the caller that switching projects is not available.
core::services::ProjectFlows* App::flows() const {
  if (opt_.Flows != nullptr) return opt_.Flows;
  return projects_ && projects_->CanRelaunch() ? projects_.get() : nullptr;
}

// The controller of the shell's own play host, which is not the same as opt_.Play: it is null when
// the host supplied the play session, though opt_.Play is set then.
core::play::Controller* App::PlayController() const { return playHost_ ? playHost_->Controller() : nullptr; }

// Turns rewind off when a module declares itself non-deterministic. It does nothing without the
// shell's own controller or a module list, and leaves the controller unblocked when no module has
// such a text.
void App::blockRewind() {
  core::play::Controller* ctl = PlayController();
  if (ctl == nullptr || opt_.Modules == nullptr) return;
  // The first module that cannot be rewound speaks for all of them.
  for (const engine::module::Info& m : *opt_.Modules)
    if (!m.NonDeterministic.empty()) {
      // The module's text is the end of the sentence, so it must read on from the id: module
      // "weather" with "reads the clock" gives "Rewind is off: module weather reads the clock".
      ctl->SetBlocked(i18n::Tr("editor.shell.rewind_is_off_module_id", "Rewind is off: module {id} {nondeterministic}",
                               {i18n::Str("id", m.ID), i18n::Str("nondeterministic", m.NonDeterministic)}));
      return;
    }
}

}  // namespace vorn::editor::shell
