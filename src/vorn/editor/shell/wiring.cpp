// How the shell joins the editor's services to each other and to the hub: the task queue
// on the engine's job pool, the hub's hooks that reach panels, the scene checks as a
// problems source, the traces of drag and drop and missing icons, and the stand-in panels
// that hold the dock's places of panels this build does not have.
#include <algorithm>
#include <chrono>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/presets/presets.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/shell/pacing.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/documents.hpp"
#include "vorn/project/project.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/favorites/favorites.hpp"
#include "vorn/editor/panels/datatable/datatable.hpp"
#include "vorn/editor/panels/references/references.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/scenes/scenes.hpp"
#include "vorn/editor/panels/console/console.hpp"
#include "vorn/editor/panels/problems/problems.hpp"
#include "vorn/editor/panels/taskcenter/taskcenter.hpp"
#include "vorn/editor/panels/crashes/crashes.hpp"
#include "vorn/editor/panels/health/health.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/editor/panels/vcsdiff/vcsdiff.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/editor/panels/export/export.hpp"
#include "vorn/editor/panels/help/keymap.hpp"
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"
#include "vorn/editor/panels/undohistory/undohistory.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/editor/panels/animator/animator.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/shell/bars.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/shell/dataedit.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/panels/inspector/context.hpp"
#include "vorn/editor/shell/inspector.hpp"
#include "vorn/editor/shell/links.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/editor/shell/clipboard.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/render/icons/icons.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;

void App::authoring() {
  ctx_->Sources = opt_.Sources;
  ctx_->Types = opt_.Types;
  // One asset undo log for the editor: files that module editor parts create land in it
  // through the hub's creation hooks.
  files_ = std::make_unique<core::assetfiles::Files>(ctx_.get());
  auto* files = files_.get();
  ctx_->Creation = files;
  // Prefab files changed outside the editor reach their open instances after the swap.
  prefabs_ = std::make_unique<core::prefabs::Service>(*ctx_, core::prefabs::Deps{.Assets = opt_.Assets, .Types = opt_.Types});
  auto* prefabs = prefabs_.get();
  ctx_->Swaps = prefabs;
  refs_ = std::make_unique<core::refs::Service>(*ctx_, prefabs);
  presets_ = std::make_unique<core::presets::Service>(*ctx_);
  // A template description that does not load is reported and the others stay.
  templates_ = std::make_unique<core::templates::Registry>();
  if (opt_.Templates != nullptr)
    if (auto st = templates_->Load(*opt_.Templates); !st) ctx_->Notify(ctxns::LevelError, st.error().Text());
  templates_->SetPrefabs(prefabs);
  sceneOps_ = std::make_unique<core::sceneops::Ops>(*ctx_, &files->History());

  // The panels built on them.
  makeAssetsPanel();
  auto* ctx = ctx_.get();
  panels::hierarchy::Deps hd;
  hd.Templates = templates_.get();
  hd.Docs = ctx;
  hd.Selection = ctx;
  hd.Commands = cmds_.get();
  hd.Scenes = sceneOps_.get();
  hd.Notices = ctx;
  hd.Prefabs = prefabs;
  hd.Tools = &ctx->Settings;
  if (follow_) {
    hd.Presence = follow_->ForHierarchy();
    hd.AgentSel = &follow_->Selection();
  }
  hierarchy_ = std::make_shared<panels::hierarchy::Panel>(std::move(hd));
  panels::scenes::Deps sd;
  sd.Files = files;
  sd.Docs = ctx;
  sd.Notices = ctx;
  sd.Project = opt_.Project;
  if (auto* src = opt_.Sources) sd.Assets = [src] { return src->Assets(); };
  if (opt_.AssetsPanel != nullptr)
    sd.Reveal = [ctx](std::string_view path) {
      ctx->Links->RevealPath(path);
    };
  scenes_ = std::make_shared<panels::scenes::Panel>(std::move(sd));
  panels::undohistory::Deps ud;
  ud.History = [ctx] { return ctx->History(); };
  ud.Notices = ctx;
  undoHistory_ = std::make_shared<panels::undohistory::Panel>(std::move(ud));
  gettingStarted_ = std::make_unique<GettingStarted>(GettingStarted::Deps{.Project = opt_.Project,
                                                                         .Docs = docs_.get(),
                                                                         .Workspace = ws_.get(),
                                                                         .UI = ui_.get(),
                                                                         .Hub = ctx_.get(),
                                                                         .Mode = play_.get(),
                                                                         .Play = opt_.Play,
                                                                         .Scripts = opt_.Scripts,
                                                                         .PlayButton = bars_->PlayButton(),
                                                                         .Log = &log_,
                                                                         .Help = opt_.Help});
  // The diagnostics panels; the Tasks panel gets the queue once wire() has made it.
  console_ = std::make_shared<panels::console::Panel>(consoleSink_.get());
  console_->OnOpen = [ctx](std::string_view path, int64_t line) {
    ctx->Open(ctxns::Location{.Path = std::string(path), .Line = line, .Col = 1, .Offset = -1});
  };
  problems_ = std::make_shared<panels::problems::Panel>(ctx, ctx);
  problems_->Fetch = [ctx](std::vector<ctxns::ScriptProblem>& dst) { ctx->CachedProblems(dst); };
  problems_->Scene = [docs = docs_.get()](std::string_view path) -> vorn::scene::Scene* {
    auto* d = docs != nullptr ? docs->Find(path) : nullptr;
    return d != nullptr ? d->Scene() : nullptr;
  };
  taskCenter_ = std::make_shared<panels::taskcenter::Panel>(nullptr);
  const std::string root = opt_.Project != nullptr ? opt_.Project->Root : std::string();
  crashes_ = std::make_shared<panels::crashes::Panel>(root, ctx);
  health_ = std::make_shared<panels::health::Panel>(healthDeps());
  // The Profiler over the engine's tracer and phase counts; it records every frame.
  panels::profiler::Deps pdeps;
  pdeps.Tracer = eng_ != nullptr ? eng_->Trace() : nullptr;
  pdeps.Root = root;
  pdeps.Notices = ctx;
  pdeps.Nav = ctx;
  pdeps.Sections = [ctx]() -> const std::vector<core::services::ProfilerSection>& { return ctx->Profiler->All(); };
  if (eng_ != nullptr) {
    pdeps.PhaseAllocs = [e = eng_](std::vector<uint64_t>& out) { e->PhaseAllocs(out); };
    pdeps.SetProbe = [e = eng_](bool on) { e->SetPhaseAllocs(on); };
  }
  pdeps.Throttled = [this] { return opt_.Paced && Idle(); };
  // Loading: background work runs, or the editor is still opening and nobody has touched
  // it yet (a running game needs its frames fast all the same).
  pdeps.Loading = [this] {
    return (tasks_ && tasks_->Busy()) || (pacer_ && !pacer_->Touched() && playState() == 0);
  };
  profiler_ = std::make_shared<panels::profiler::Panel>(std::move(pdeps));
  // The Diff panel over git, when the project is inside a work tree.
  panels::vcsdiff::Deps ddeps;
  if (!root.empty()) ddeps.VCS = core::vcs::OpenGit(root);
  if (opt_.Sources != nullptr) ddeps.Abs = [p = opt_.Sources](std::string_view rel) { return p->Abs(rel); };
  ddeps.Docs = ctx;
  ddeps.Selection = ctx;
  ddeps.Notices = ctx;
  ddeps.Tasks = [this] { return tasks_.get(); };
  ddeps.ShowHierarchy = [this] { ws_->Show("hierarchy"); };
  diff_ = std::make_shared<panels::vcsdiff::Panel>(std::move(ddeps));
}

// Project Health over the services this editor has: the pipeline, the project, the
// documents, the task queue, the problems and reference services, the component types,
// the art palette and the exporter's release check.
panels::health::Deps App::healthDeps() {
  auto* ctx = ctx_.get();
  if (opt_.Sources != nullptr && !healthSource_) healthSource_ = core::health::Of(*opt_.Sources);
  panels::health::Deps d;
  d.Pipeline = healthSource_.get();
  d.Index = ctx->Pipeline;
  d.Project = opt_.Project;
  d.Active = [docs = docs_.get()] { return docs != nullptr ? docs->Active() : nullptr; };
  d.Tasks = [this] { return tasks_.get(); };
  if (ctx->Problems != nullptr)
    d.Problems = [svc = ctx->Problems] {
      const auto c = svc->Collect();
      return std::vector<engine::problems::Diagnostic>(c.List.begin(), c.List.end());
    };
  // The Missing References panel's count, rescanned by each quick run (which only the
  // health panel's first frame and its button start), so the two panels agree even when
  // Missing References was never drawn. Looked up at call time: the panel is made later.
  if (refs_)
    d.Missing = [this] {
      if (missingRefs_) {
        missingRefs_->Refresh();
        return missingRefs_->Count();
      }
      return int64_t(refs_->MissingAssets().size() + refs_->MissingNodes().size());
    };
  if (opt_.Types != nullptr)
    d.Cameras = [types = opt_.Types] { return cameraTypes(*types->Schema()); };
  d.Palette = opt_.ArtPalette;
  d.Export = [this]() -> std::function<std::vector<core::health::Item>()> {
    auto work = exportWork();
    if (!work) return {};
    return [work = std::move(work)] {
      std::vector<core::health::Item> out;
      for (ReleaseCheck& c : work())
        out.push_back({.Code = std::move(c.Code),
                       .Severity = core::health::Severity(c.Severity),
                       .Title = std::move(c.Title),
                       .Paths = {},
                       .Action = {}});
      return out;
    };
  };
  d.ShowProblems = [this] { ws_->Show("problems"); };
  d.ShowMissing = [this] { ws_->Show("missing_references"); };
  d.Reveal = [ctx](std::string_view path) {
    ctx->Links->RevealPath(path);
  };
  return d;
}

std::vector<std::string> cameraTypes(const schema::Registry& reg) {
  std::vector<std::string> out;
  for (const schema::TypeDescriptor* t : reg.Components())
    if (t->FullName.ends_with("Camera2D") || t->FullName.ends_with("Camera3D")) out.push_back(t->FullName);
  return out;
}

// One profiler sample of this frame, before the play world ticks.
void App::recordProfile(double t) {
  if (!profiler_ || eng_ == nullptr) return;
  const render::Stats rs = opt_.Renderer != nullptr ? opt_.Renderer->Stats() : render::Stats{};
  core::play::Controller* play = PlayController();
  const core::play::Stats game = play != nullptr ? play->Stats() : core::play::Stats{};
  static const core::services::ScriptStats none;
  std::pair<core::services::ScriptStats, bool> scripts{};
  if (ctx_->Scripts != nullptr) scripts = ctx_->Scripts->Stats();
  profiler_->Record(eng_->Stats(), t, game, rs, ctx_->Scripts != nullptr ? scripts.first : none, scripts.second,
                    playState() != 0);
}

void App::wire() {
  // The task queue: background work on the engine's job pool, completions on the main
  // thread; the queue fills in two workers and a 4 ms step budget.
  core::tasks::Deps td;
  if (auto* jobs = eng_ != nullptr ? eng_->Jobs() : nullptr) {
    td.Submit = [jobs](std::function<void()> fn) { jobs->Submit(std::move(fn)); };
    td.OnMain = [jobs](std::function<void()> fn) { jobs->OnMain(std::move(fn)); };
  }
  td.Workers = 0;
  td.Budget = std::chrono::milliseconds(4);
  td.Now = [] { return core::tasks::Clock::now(); };
  tasks_ = core::tasks::Queue::New(std::move(td));
  if (taskCenter_) taskCenter_->SetQueue(tasks_.get());
  // Reference replacements rewrite closed files on the queue.
  if (references_) references_->Dependencies().Tasks = tasks_.get();
  if (missingRefs_) missingRefs_->Dependencies().Tasks = tasks_.get();
  makePreviews();

  // The window's clipboard for the interface and the typed clipboard alike.
  if (auto* win = eng_ != nullptr ? eng_->Window() : nullptr) {
    clip_ = std::make_shared<clipboard>(win, [this] { return now(); });
    ui_->Clipboard = clip_.get();
    ctx_->Clipboard = clip_;
  }
  ctx_->Hooks = opt_.Hooks;
  // The palette remembers its picks per project under the project's editor folder.
  palette_ = std::make_unique<addpalette::Service>(
      addpalette::Deps{.Ctx = ctx_.get(),
                       .Meta = inspectors_.get(),
                       .Templates = templates_.get(),
                       .Root = opt_.Project != nullptr ? opt_.Project->Root : std::string(),
                       // The create actions editor parts registered (new shaders, materials …).
                       .Actions = [this, ctx = ctx_.get()] {
                         std::vector<addpalette::Action> out = AnimationActions();
                         if (ctx->CreateActions != nullptr)
                           for (const auto& a : ctx->CreateActions->All())
                             out.push_back({a.Key, a.Name, a.Category, a.Icon, a.Doc, a.Run});
                         // The Assets panel's new files, for the folder it shows.
                         if (assets_)
                           for (auto& a : assets_->FileCreateActions())
                             out.push_back({a.Key, a.Name, a.Category, a.Icon, a.Doc, a.Run});
                         return out;
                       }});
  ctx_->Palette = palette_.get();
  // "Create…" of the scene operations opens the palette in its create mode.
  if (sceneOps_)
    sceneOps_->SetCreate([p = palette_.get()](vorn::core::ids::NodeID parent, const core::templates::Place& place,
                                              std::optional<vorn::core::mathx::Vec2> at,
                                              std::function<void(std::span<const vorn::core::ids::NodeID>)> done) {
      p->CreateNode(parent, place, at, std::move(done));
    });
  ctx_->Scripts = opt_.Scripts;
  ShellLinks::Deps ld{.Workspace = ws_.get(),
                      .Browser = opt_.AssetsPanel,
                      .Settings = opt_.Settings,
                      .Code = opt_.Editor,
                      .Inspect = [this](vorn::core::ids::AssetID id) { assetMenu_->Inspect(id, true); },
                      .Play = [this] { return playHost_.get(); }};
  if (docsP_) ld.Docs = [d = docsP_.get()](std::string_view ref, std::string_view text) { d->Show(ref, text); };
  links_ = std::make_shared<ShellLinks>(std::move(ld));
  // An asset's uses go to the References panel (made with the Assets panel).
  links_->FindUses = [this](vorn::core::ids::AssetID id) { showReferences(id, {}); };
  ctx_->Links = links_;
  // Open scenes are checked whenever one of them changes, and the UI's stacks after every
  // panel. The removals are kept: the problems service may be the host's and outlive this
  // application.
  dropChecks_ = [scenes = ctx_->Problems->Add(ctx_->SceneChecks()),
                 stacks = ctx_->Problems->Add(wsns::StackProblems(*ui_)),
                 animator = animatorP_ ? ctx_->Problems->Add(AnimatorProblems(animatorP_)) : std::function<void()>()] {
    scenes();
    stacks();
    if (animator) animator();
  };
  if (icons_)
    icons_->OnMissing = [this](std::string_view id) {
      log_.Warn("icon is missing from the atlas", logx::F("id", std::string(id)));
    };
  dnd_->Trace = [this](std::string_view event, const ui::dnd::Payload& p) {
    log_.Debug("dnd " + std::string(event), logx::F("kind", p.Kind), logx::F("label", p.Label));
  };
}

// A panel this build does not have yet: it keeps its place in the dock and says so.
class shellStandIn final : public wsns::Panel {
 public:
  shellStandIn(std::string id, std::string title) : id_(std::move(id)), title_(std::move(title)) {}
  void Draw(core::services::Frame& f, vorn::core::mathx::Rect r) override {
    auto& c = *f.UI;
    const std::string text = i18n::Tr("editor.shell.panel_not_in_build", "{panel} is not part of this build",
                                      {i18n::Str("panel", title_)});
    c.TextIn(ui::widgets::Elide(c, text, std::max(0.0f, r.W - 8)), ui::core::AlignCenter, r, c.Theme.TextDim);
  }
  std::string ID() const override { return id_; }
  std::string Title() const override { return title_; }

 private:
  std::string id_, title_;
};

std::map<std::string, std::shared_ptr<wsns::Panel>, std::less<>> App::standIns() {
  static constexpr std::pair<const char*, const char*> rows[] = {
      {"hierarchy", "Hierarchy"}, {"assets", "Assets"},       {"scene", "Scene"},
      {"game", "Game"},           {"inspector", "Inspector"}, {"console", "Console"},
  };
  std::map<std::string, std::shared_ptr<wsns::Panel>, std::less<>> out;
  for (auto [id, title] : rows)
    out[id] = std::make_shared<shellStandIn>(id, i18n::Tr(std::string("editor.panel.") + id, title));
  if (sceneView_) out["scene"] = sceneView_;
  out["inspector"] = NewInspector(*ctx_, opt_.Inspector == nullptr, [ws = ws_.get()] { ws->Show("inspector"); },
                                  {.Assets = sceneOps_.get(),
                                   .Scenes = sceneOps_.get(),
                                   .Prefabs = prefabs_.get(),
                                   .Presets = presets_.get(),
                                   .Inspectors = inspectors_,
                                   .Data = dataBridge_ ? dataBridge_->Inspector() : nullptr,
                                   .Watch = playHost_ ? std::function<void(std::string_view)>(
                                                        [p = playHost_.get()](std::string_view e) { p->AddWatch(e); })
                                                  : std::function<void(std::string_view)>(),
                                   .Presence = follow_ ? follow_->ForInspector() : nullptr,
                                   .AgentSel = follow_ ? &follow_->Selection() : nullptr,
                                   .Defer =
                                       [this](const panels::inspector::Spot& s, std::function<void()> fn) {
                                         if (follow_)
                                           follow_->Service().Defer(
                                               {.Doc = s.Path, .Node = s.Node, .Type = s.Type, .Field = s.Field},
                                               std::move(fn));
                                       },
                                   .StopFollowing =
                                       [this] {
                                         if (follow_) follow_->UserActive(now());
                                       },
                                   // The document handlers come with the extensions, after
                                   // the panels: looked up when the inspector asks.
                                   .AssetView = [this](vorn::core::ids::AssetID a) { return handlers_ && handlers_->AssetView(a); },
                                   .AddComponent =
                                       [this](std::span<const vorn::core::ids::NodeID> nodes, vorn::core::mathx::Vec2 at,
                                              std::string_view query) { openAdd(nodes, at, query); }});
  if (hierarchy_) out["hierarchy"] = std::static_pointer_cast<wsns::Panel>(hierarchy_);
  if (scenes_) out["scenes"] = scenes_;
  if (assets_) out["assets"] = assets_;
  if (references_) out["references"] = references_;
  if (missingRefs_) out["missing_references"] = missingRefs_;
  if (favoritesPanel_) out["favorites"] = favoritesPanel_;
  if (data_) {
    dataTable_ = std::make_shared<panels::datatable::Panel>(panels::datatable::Deps{.Data = data_.get(), .Notices = ctx_.get()});
    out["datatable"] = dataTable_;
  }
  if (undoHistory_) out["undo_history"] = undoHistory_;
  if (gettingStarted_) out["welcome"] = gettingStarted_->Panel();
  if (console_) out["console"] = console_;
  if (problems_) out["problems"] = problems_;
  if (taskCenter_) out["task_center"] = taskCenter_;
  if (crashes_) out["crashes"] = crashes_;
  if (health_) out["project_health"] = health_;
  if (agentPanel_) out["agent"] = agentPanel_;
  if (profiler_) out["profiler"] = profiler_;
  if (animationP_) out["animation"] = std::static_pointer_cast<wsns::Panel>(animationP_);
  if (animatorP_) out["animator"] = std::static_pointer_cast<wsns::Panel>(animatorP_);
  if (diff_) out["structural_diff"] = diff_;
  if (settingsP_) out["project_settings"] = settingsP_;
  if (keymap_) out["keymap"] = keymap_;
  if (exportP_) out["export"] = exportP_;
  if (docsP_) out["reference"] = docsP_;
  if (playHost_) playHost_->Panels(out);
  return out;
}

catalog::WorkspaceDeps App::workspaceDeps() {
  catalog::WorkspaceDeps d;
  d.Workspace = ws_.get();
  d.Commands = cmds_.get();
  d.Editor = ctx_.get();
  return d;
}

}  // namespace vorn::editor::shell
