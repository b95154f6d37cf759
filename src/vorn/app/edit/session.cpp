// Starting the editor: the command's request, the project, the session and its loop.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unistd.h>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/brand/brand.hpp"
#include "vorn/app/assembly/editors/editors.hpp"
#include "vorn/app/crash/crash.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/app/edit/exporter.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentrun.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/edit/launch.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/run/tools/tools.hpp"
#include "vorn/app/edit/remote.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/project/remoteexample/remoteexample.hpp"
#include "vorn/app/edit/updatemgr.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/editor/core/session/session.hpp"
#include "vorn/editor/core/agentui/trust.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/sdk/sdk.hpp"
#include "vorn/app/edit/scripthost.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/importers/script/script.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/art/art.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::app::edit {

namespace logx = vorn::core::log;
using logx::F;

// The asset database as the editor hub asks it: source paths by asset and back, and,
// over the real pipeline, working metadata previews and guarded source writes.
// A pipeline batch as the hub applies it, its index entries carried along.
// The language service's background work on the engine's job pool.
struct codeJobs final : script::langsvc::Jobs {
  explicit codeJobs(engine::Jobs* j) : jobs(j) {}
  void OnMain(script::langsvc::Action fn) override { jobs->OnMain(std::move(fn)); }
  void Submit(script::langsvc::Action fn) override { jobs->Submit(std::move(fn)); }
  engine::Jobs* jobs;
};

static std::optional<editor::core::context::Batch> sessionHubBatch(const std::optional<asset::pipeline::Batch>& b) {
  if (!b) return std::nullopt;
  editor::core::context::Batch hb;
  for (const auto& e : b->Imported) hb.Imported.push_back(e.ID);
  for (const auto& [id, err] : b->Failed) hb.Failed.emplace_back(id, err);
  hb.Removed = b->Removed;
  hb.Retry = b->Retry;
  hb.Entries = b->Imported;
  return hb;
}

class editPipeline final : public editor::core::context::Pipeline {
 public:
  explicit editPipeline(std::shared_ptr<app::Pipeline> p) : p_(std::move(p)), src_(p_->Sources()) {}
  std::pair<core::ids::AssetID, bool> Lookup(std::string_view path) override {
    if (src_ != nullptr) return src_->Lookup(path);
    for (const auto& a : p_->Assets())
      if (a.Path == path) return {a.ID, true};
    return {{}, false};
  }
  std::pair<std::string, bool> PathOf(core::ids::AssetID id) override {
    if (src_ != nullptr) return src_->PathOf(id);
    for (const auto& a : p_->Assets())
      if (a.ID == id) return {a.Path, true};
    return {{}, false};
  }
  std::pair<EntryInfo, bool> Entry(core::ids::AssetID id) override {
    if (src_ != nullptr) {
      auto e = src_->Entry(id);
      if (!e) return {{}, false};
      return {EntryInfo{.Kind = e->Kind, .Name = e->Name, .Artifacts = e->Artifacts}, true};
    }
    for (const auto& a : p_->Assets())
      if (a.ID == id) return {EntryInfo{.Kind = a.Kind, .Name = a.Name}, true};
    return {{}, false};
  }
  uint64_t Revision() override { return src_ != nullptr ? src_->Revision() : 0; }
  std::pair<asset::SourceMeta, bool> MetaOf(core::ids::AssetID id) override {
    if (src_ == nullptr) return {{}, false};
    auto m = src_->MetaOf(id);
    if (!m) return {{}, false};
    return {std::move(*m), true};
  }
  errs::Result<Candidate> PreviewMetadata(core::ids::AssetID id, std::string_view metadata,
                                          const editor::core::context::Overlay& read) override {
    if (src_ == nullptr) return editor::core::context::Pipeline::PreviewMetadata(id, metadata, read);
    auto c = src_->PreviewMetadata(id, metadata, read);
    if (!c) return std::unexpected(c.error());
    Candidate out;
    out.Imported = std::move(c->Batch.Imported);
    for (auto& [fid, err] : c->Batch.Failed) out.Failed.emplace_back(fid, err);
    out.Removed = std::move(c->Batch.Removed);
    out.Files = std::move(c->Files);
    return out;
  }
  errs::Status RefreshMetadataSnapshot(core::ids::AssetID id, const std::string& snapshot) override {
    if (src_ == nullptr) return {};
    return src_->RefreshMetadataSnapshot(id, snapshot);
  }
  std::optional<asset::TextureSourceInfo> TextureSourceInfo(core::ids::AssetID id,
                                                            const editor::core::context::Overlay& overlay) override {
    if (src_ == nullptr) return std::nullopt;
    return src_->TextureSourceInfo(id, overlay);
  }
  std::vector<asset::Entry> IndexEntries() override {
    std::vector<asset::Entry> out;
    if (src_ == nullptr) return out;
    src_->ReadSnapshot([&](const asset::Index& idx, vfs::FS&) { idx.Each([&](asset::Entry& e) { out.push_back(e); }); });
    return out;
  }
  std::shared_ptr<vfs::FS> Artifacts() override { return p_->Artifacts(); }
  errs::Status GuardSourceWrite(const std::function<errs::Status()>& fn) override {
    return src_ != nullptr ? src_->GuardSourceWrite(fn) : fn();
  }
  std::pair<std::optional<editor::core::context::Batch>, errs::Error> Reimport(core::ids::AssetID id,
                                                                               bool dependents) override {
    if (src_ == nullptr) return {std::nullopt, {}};
    auto [b, err] = dependents ? src_->ReimportWithDependents(id) : src_->Reimport({id});
    return {sessionHubBatch(b), err};
  }
  std::pair<std::optional<editor::core::context::Batch>, errs::Error> ReloadMetadata(core::ids::AssetID id) override {
    if (src_ == nullptr) return {std::nullopt, {}};
    auto [b, err] = src_->ReloadMetadata(id);
    return {sessionHubBatch(b), err};
  }

 private:
  std::shared_ptr<app::Pipeline> p_;
  asset::pipeline::Pipeline* src_ = nullptr;
};

// The runtime loader as the editor hub swaps assets in: the hub names the imported
// assets by id, the loader takes their index entries from the batch being applied.
struct Session::editLoaderSlot final : public editor::core::context::Loader {
  asset::loader::Loader* loader = nullptr;
  std::shared_ptr<app::Pipeline> pipe;
  // The entries of the batch being applied by id, made once per batch: a reimport of
  // every asset swaps them all, and a scan of the batch per asset would be quadratic.
  // A later entry of one id wins, as the batch's last word on it.
  std::unordered_map<core::ids::AssetID, const asset::Entry*> batch;

  void setBatch(const app::Batch* b) {
    batch.clear();
    if (b == nullptr) return;
    batch.reserve(b->Imported.size());
    for (const auto& e : b->Imported) batch.insert_or_assign(e.ID, &e);
  }

  void RejectSource(core::ids::AssetID id) override { loader->RejectSource(id); }
  errs::Status Swap(const std::vector<core::ids::AssetID>& ids) override {
    return loader->Swap(entriesOf(ids), pipe ? pipe->Artifacts() : nullptr);
  }
  // The index entries of the assets: from the batch being applied, else (a batch the
  // editor's own file operations imported) from the pipeline's index.
  std::vector<asset::Entry> entriesOf(const std::vector<core::ids::AssetID>& ids) const {
    std::vector<asset::Entry> entries;
    entries.reserve(ids.size());
    for (const auto& id : ids) {
      if (auto it = batch.find(id); it != batch.end()) {
        entries.push_back(*it->second);
      } else if (auto* src = pipe ? pipe->Sources() : nullptr) {
        if (auto e = src->Entry(id)) entries.push_back(std::move(*e));
      }
    }
    return entries;
  }
  void Drop(core::ids::AssetID id) override { loader->Drop(id); }
  // A working preview's batch names its entries and reads the candidate's artifacts.
  errs::Status SwapFrom(const std::vector<core::ids::AssetID>& ids, const std::vector<asset::Entry>& entries,
                        std::shared_ptr<vfs::FS> files) override {
    if (!files) files = pipe ? pipe->Artifacts() : nullptr;
    if (!entries.empty()) return loader->Swap(entries, std::move(files));
    return loader->Swap(entriesOf(ids), std::move(files));
  }
  std::optional<asset::Entry> IndexEntry(core::ids::AssetID id) override {
    const asset::Index* idx = loader->Index();
    if (idx == nullptr) return std::nullopt;
    auto e = idx->Lookup(id);
    if (!e) return std::nullopt;
    return *e;
  }
};

void Session::applyBatch(const app::Batch& b) {
  // A reloaded script asset means a new committed generation: publish or hot-reload it.
  if (Scripts && std::any_of(b.Imported.begin(), b.Imported.end(), [](const asset::Entry& e) { return e.Kind == "script"; }))
    if (auto st = Scripts->Reload(); !st) log_.Error("cannot publish script types", F("err", st.error().Text()));
  if (App && App->Context() != nullptr) {
    editor::core::context::Batch hb;
    for (const auto& e : b.Imported) hb.Imported.push_back(e.ID);
    for (const auto& [id, err] : b.Failed) hb.Failed.emplace_back(id, err);
    hb.Removed = b.Removed;
    if (loader_) loader_->setBatch(&b);
    App->Context()->ApplyBatch(&hb);
    if (loader_) loader_->setBatch(nullptr);
    return;
  }
  // Before the editor is up the loader takes the batch itself.
  auto* loader = Host ? Host->Loader.get() : nullptr;
  if (loader == nullptr) return;
  for (const auto& [id, err] : b.Failed) loader->RejectSource(id);
  if (!b.Imported.empty())
    if (auto ok = loader->Swap(b.Imported, Host->Pipeline ? Host->Pipeline->Artifacts() : nullptr); !ok) {
      log_.Error("hot reload failed, keeping the previous assets", F("err", ok.error().Text()));
      return;
    }
  for (const auto& id : b.Removed) loader->Drop(id);
}

void Session::syncDocs() {
  if (!App || App->Context() == nullptr || !Host || !Host->Modules) return;
  const auto& open = App->Documents()->Docs();
  auto attached = [&](uint32_t id, const scene::Scene* sc) {
    return std::any_of(docs_.begin(), docs_.end(), [&](const docAttach& a) { return a.id == id && a.scene == sc; });
  };
  // Every frame: nothing to do while each open document is attached with its scene.
  if (open.size() == docs_.size() &&
      std::all_of(open.begin(), open.end(), [&](const auto& d) { return attached(d->ID, d->Scene()); }))
    return;
  std::vector<docAttach> kept;
  for (auto& a : docs_) {
    const bool live = std::any_of(open.begin(), open.end(),
                                  [&](const auto& d) { return d->ID == a.id && d->Scene() == a.scene; });
    if (live) kept.push_back(std::move(a));
    else if (a.detach) a.detach();
  }
  docs_ = std::move(kept);
  for (const auto& d : open) {
    scene::Scene* sc = d->Scene();
    if (sc == nullptr || attached(d->ID, sc)) continue;
    engine::module::AttachContext ac;
    ac.World = Engine() != nullptr ? Engine()->MainWorld() : nullptr;
    ac.Scene = sc;
    ac.Log = Host->Log;
    ac.Editor = true;
    ac.Play = false;
    docAttach at{d->ID, sc, {}};
    if (auto det = Host->Modules->Attach(ac); det) {
      at.detach = std::move(*det);
    } else {
      // Remembered with nothing to undo, so the same document and scene are not tried again.
      log_.Error("modules could not attach to the scene", F("path", d->Path), F("err", det.error().Text()));
      at.detach = [] {};
    }
    docs_.push_back(std::move(at));
  }
}

// ---- interrupts ----------------------------------------------------------------------------

// An interrupt (Ctrl+C in the terminal), a termination request (SIGTERM, as a desktop
// session or a service manager sends at logout) and a hang-up (SIGHUP, the terminal went
// away) end the editor the clean way: the handler only raises this flag; the driver asks
// the engine to quit at the start of the next frame, so shutdown (state, layout, recovery
// copies of unsaved work, the lock) runs on the main thread as for a window close. Nothing
// asks the user: no one may be there to answer.
std::atomic<bool> editInterrupted{false};

extern "C" void editOnInterrupt(int) { editInterrupted.store(true); }

// Routes the signals to the flag while it lives; the previous handlers come back afterwards.
class editInterruptRoute {
 public:
  editInterruptRoute() {
    editInterrupted.store(false);
    struct sigaction sa {};
    sa.sa_handler = editOnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) installed_[i] = ::sigaction(kSignals[i], &sa, &old_[i]) == 0;
  }
  ~editInterruptRoute() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  editInterruptRoute(const editInterruptRoute&) = delete;
  editInterruptRoute& operator=(const editInterruptRoute&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)] {};
  bool installed_[std::size(kSignals)] = {};
};

// ---- the driver ------------------------------------------------------------------------

errs::Status driver::Init(engine::Engine& e) { return app_->Init(e); }
void driver::Event(const platform::Event& ev) { app_->Event(ev); }
void driver::FixedUpdate(double dt) { app_->FixedUpdate(dt); }
void driver::Update(double dt) {
  if (editInterrupted.exchange(false)) app_->endNow();
  s_->syncDocs();
  s_->spike();
  app_->Update(dt);
}
void driver::Render(double alpha) { app_->Render(alpha); }
void driver::Shutdown() { app_->Shutdown(); }
void driver::PaceFrame() { app_->PaceFrame(); }
void driver::FrameFinished() { app_->FrameFinished(); }
bool driver::Drew() const { return app_->Drew(); }

// ---- the session -----------------------------------------------------------------------

Session::~Session() { Close(); }

engine::Engine* Session::Engine() const { return Host ? Host->Engine.get() : nullptr; }

bool Session::Step() {
  auto* e = Engine();
  return e != nullptr && e->Step(driver_);
}

errs::Status Session::Watch() {
  auto* e = Engine();
  if (stop_ || e == nullptr || !Host->Pipeline || e->Jobs() == nullptr) return {};
  // The watcher's thread only hands each batch to the main thread.
  auto* jobs = e->Jobs();
  auto stop = Host->Pipeline->Watch(0.150, [this, jobs](app::Batch b) {
    jobs->OnMain([this, b = std::move(b)] { applyBatch(b); });
  });
  if (!stop) return std::unexpected(stop.error());
  stop_ = std::move(*stop);
  return {};
}

errs::Error Session::Run() {
  errs::Error err;
  if (!cfg_.NoWatch && cfg_.Frames == 0)
    if (auto st = Watch(); !st) {
      Close();
      return st.error();
    }
  if (auto* e = Engine()) {
    // The interrupt route ends before the session closes.
    const editInterruptRoute interrupts;
    if (cfg_.Frames > 0) {
      for (int64_t i = 0; i < cfg_.Frames; ++i)
        if (!e->Step(driver_)) break;
      err = e->Err();
    } else {
      err = e->Run(driver_);
    }
  }
  Close();
  return err;
}

errs::Result<agentbridge::Bridge*> Session::agentBridge() {
  if (bridge_) return bridge_.get();
  if (!App || App->Context() == nullptr || Engine() == nullptr || Engine()->Jobs() == nullptr)
    return std::unexpected(errs::Plain("the editor is not running"));
  agentbridge::Config c;
  auto* shellAgent = App->Agent();
  c.Console = [shellAgent] { return shellAgent->ConsoleMessages(); };
  c.ConfirmPlay = !cfg_.Headless && !cfg_.AgentBackend;
  c.PlaytestTrust = editor::core::agentui::NewPlaytestTrust(cfg_.PrefsDir, Host->Project.Root, Host->Project.Native);
  c.Capture = [shellAgent](std::string_view view) { return shellAgent->CaptureAgentView(view); };
  c.Exporter = App->AgentExporter();
  c.NewEmptyProject = [checks = cfg_.Systems != nullptr ? cfg_.Systems->Checks : nullptr](std::string_view folder) {
    static const app::projects::Services none;
    return CreateProjectWith(editor::shell::launcher::CreateRequest{.Dir = std::string(folder), .Template = "empty"},
                             checks ? *checks : none);
  };
  c.SwitchProject = [app = App.get()](std::string_view folder) { app->OpenAgentProject(std::string(folder)); };
  if (cfg_.AgentRunProgram.empty()) {
    c.Run = agentRun;
  } else {
    c.Run = [program = cfg_.AgentRunProgram](const project::Project& p, const agent::RunRequest& r) {
      agentChild child;
      child.Program = program;
      return agentRunWith(child, p, r);
    };
  }
  c.ProjectChanged = [app = App.get()] { app->ProjectChanged(); };
  c.Ctx = App->Context();
  c.Modules = Host->Modules;
  auto* jobs = Engine()->Jobs();
  c.OnMain = [jobs](std::function<void()> fn) { jobs->OnMain(std::move(fn)); };
  c.Command = shellAgent->AgentSettings("").Command;
  c.Bindings = Host->Bindings;
  c.Timeout = cfg_.AgentTimeout;
  c.MainTimeout = cfg_.AgentMainTimeout;
  c.ProxyConfirm = [shellAgent] { return shellAgent->ProxyConfirm(); };
  c.OnExternal = [shellAgent](std::string_view tool, std::string_view args) { shellAgent->ExternalCall(tool, args); };
  c.Prefabs = static_cast<editor::core::services::Prefabs*>(App->Prefabs());
  if (Host->Pipeline && Host->Pipeline->Sources() != nullptr)
    c.Pipeline = std::shared_ptr<asset::pipeline::Pipeline>(Host->Pipeline, Host->Pipeline->Sources());
  c.Version = std::string(engine::Version);
  auto b = agentbridge::Bridge::Start(std::move(c));
  if (!b) return std::unexpected(b.error());
  bridge_ = std::move(*b);
  return bridge_.get();
}

errs::Result<std::pair<std::string, std::string>> Session::startProxy() {
  auto b = agentBridge();
  if (!b) return std::unexpected(b.error());
  return (*b)->StartProxy();
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  // The agent side goes first: the conversation, then the bridge's endpoints.
  if (agent_) agent_->Close();
  if (bridge_) bridge_->Close();
  // Texts that missed their translation or their placeholders (collected in debug runs).
  for (const auto& p : i18n::Default().TakeProblems())
    log_.Warn(p.Message, F("code", p.Code), F("key", p.Key));
  if (stop_) stop_();
  stop_ = nullptr;
  for (auto it = docs_.rbegin(); it != docs_.rend(); ++it)
    if (it->detach) it->detach();
  docs_.clear();
  if (Host) Host->Close();
}

// The script host over the session's workspace, bindings and pipeline; its faults and
// panics are the session's crash bundles.
std::shared_ptr<ScriptHost> newScriptHost(Session& s, Session* raw) {
  ScriptHostDeps d;
  d.Workspace = s.Host->Workspace;
  d.Bindings = s.Host->Bindings.get();
  d.Schema = s.Host->Types ? s.Host->Types->Schema() : nullptr;
  if (auto hp = s.Host->Pipeline) {
    d.ImportErrors = [hp] { return app::ScriptErrors(*hp); };
    if (auto* src = hp->Sources()) d.Revision = [src] { return src->Revision(); };
  }
  if (s.Host->Importers) d.Importer = std::dynamic_pointer_cast<asset::importers::script::Importer>(s.Host->Importers->Script());
  d.Modules = s.Host->Modules.get();
  d.Log = s.Host->Log;
  const app::Subsystems& sys = app::SubsystemsOf(s.Cfg().Systems);
  d.NewRuntime = sys.NewRuntime;
  d.Publish = sys.PublishScripts;
  d.Fault = [raw](const app::FaultReport& r) { raw->fault(r); };
  d.Panicked = [raw](std::string_view where, std::string_view value, std::string_view stack) {
    raw->scriptPanic(where, value, stack);
  };
  return std::make_shared<ScriptHost>(std::move(d));
}

BuildOptions sessionOptions(const project::Project& p, const Config& cfg) {
  BuildOptions o;
  o.Engine.Title = p.Name + " \u2014 Vorn Editor";
  o.Engine.Width = cfg.Width;
  o.Engine.Height = cfg.Height;
  o.Engine.Hidden = cfg.Hidden;
  o.Engine.Headless = cfg.Headless;
  o.Engine.Debug = cfg.Debug;
  o.Engine.AppID = p.Module + ".editor";
  o.Engine.Trace = true;
  o.Logger = cfg.Logger;
  o.Debug = cfg.Debug;
  o.Editor = true;
  // The built-in modules, those with an editor part carrying it.
  o.Catalog = assembly::editors::With(assembly::builtin::Default());
  o.LocateBindings = true;
  o.Docs = true;  // the documentation registry, its keyword pages in the script hovers
  o.Profile = cfg.Profile;
  o.Systems = cfg.Systems;
  // A copy of a remote example is data only: its imports start no outside programs.
  o.RemoteProject = cfg.RemoteProject;
  return o;
}

// The Documentation panel's example runner: an in-process playground made on first use,
// running the text as main.vns for 120 frames; its diagnostics, printed lines and faults
// come back as lines. A playground that cannot start answers every call with why.
static std::function<std::vector<std::string>(std::string_view)> snippetRunner() {
  struct runner {
    std::unique_ptr<app::playground::Playground> pg;
    errs::Error err;
    bool tried = false;
  };
  auto r = std::make_shared<runner>();
  return [r](std::string_view text) -> std::vector<std::string> {
    if (!r->tried) {
      r->tried = true;
      if (auto pg = app::playground::New())
        r->pg = std::move(*pg);
      else
        r->err = pg.error();
    }
    if (!r->pg) return {"cannot start the snippet runtime: " + r->err.Text()};
    const app::playground::Result res = r->pg->Run({{"main.vns", std::string(text)}}, 120);
    std::vector<std::string> out;
    for (const auto& d : res.Diagnostics) {
      std::string l = d.File.empty() ? std::string() : d.File + ":" + std::to_string(d.Line) + ":" + std::to_string(d.Col) + ": ";
      out.push_back(l + d.Severity + ": " + d.Message + (d.Code.empty() ? "" : " [" + d.Code + "]"));
    }
    for (const auto& l : res.Log) out.push_back(l.Text);
    for (const auto& f : res.Faults) out.push_back("fault: " + f.Code + ": " + f.Message);
    return out;
  };
}

errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Config cfg) {
  if (cfg.Width < 1) cfg.Width = 1600;
  if (cfg.Height < 1) cfg.Height = 900;
  // How the editor names itself to the window system (set before the window is made).
  platform::sdl::Metadata = {"Vorn Editor", std::string(engine::Version), "dev.vorn.editor"};
  // The project's standard folders; a failure is the shell's to report.
  const project::EnsureResult dirs = p.EnsureDirs();

  BuildOptions o = sessionOptions(p, cfg);
  auto h = app::Build(p, sdk::AdaptAll(cfg.Native), std::move(o));
  if (!h) return std::unexpected(h.error());
  // Without a display the window system falls back to a window nobody can see, and an
  // editor there would run unseen until it is killed.
  if (!cfg.Headless && !cfg.Hidden) {
    engine::Engine* e = (*h)->Engine.get();
    const std::string driver = e != nullptr && e->Platform() != nullptr ? e->Platform()->Info().VideoDriver : "";
    if (driver == "offscreen" || driver == "dummy") {
      (*h)->Close();
      const char* display = std::getenv("DISPLAY");
      return std::unexpected(errs::New(
          "platform.no_display",
          i18n::Tr("editor.no_display",
                   "the editor needs a display and none could be opened; set DISPLAY to a display that accepts "
                   "windows, or play the game without one with vorn run --headless"),
          errs::F("DISPLAY", display ? display : ""), errs::F("video_driver", driver)));
    }
  }

  std::unique_ptr<Session> s(new Session());
  s->Host = std::move(*h);
  s->cfg_ = cfg;
  s->log_ = s->Host->Log->With("editor");
  // The modules' own texts, before anything shows them.
  loadMessages(s->Host->Modules.get(), &s->log_);
  s->ring_ = std::make_shared<crash::Ring>(500);
  s->Host->Log->AddSink(s->ring_);
  // Translation problems are collected exactly in debug runs and logged at Close.
  i18n::Default().SetDev(cfg.Debug);
  if (s->Host->Sections)
    if (auto v = s->Host->Sections->Get("engine"))
      if (auto st = engine::module::SectionAs<engine::base::Settings>(*v)) {
        s->crashScene_ = st->CrashScene;
        s->spikeMs_ = st->SpikeMs;
      }
  s->shared_ = std::make_shared<sessionShared>();
  {
    std::lock_guard lk(s->shared_->mu);
    s->shared_->root = p.Root;
    s->shared_->name = p.Name;
    if (auto* e = s->Engine()) s->shared_->gpu = e->Caps().Renderer;
    s->shared_->modules = s->moduleIDs();
  }
  Session* raw = s.get();
  if (auto* e = s->Engine(); e != nullptr && e->Jobs() != nullptr)
    e->Jobs()->SetPanicHandler([raw](const engine::JobFailure& f) { raw->workerPanic(f.Message, f.Stack); });

  s->Scripts = newScriptHost(*s, raw);
  if (auto st = s->Scripts->Reload(); !st) s->log_.Error("cannot publish script types", F("err", st.error().Text()));

  // The script editor over the language service of the project's script workspace (the
  // one the script importer builds); without that workspace its panels show plain text.
  {
    std::shared_ptr<script::langsvc::Service> lang;
    engine::Engine* e = s->Engine();
    if (auto under = app::scripts::Underlying(s->Host->Workspace); under && e != nullptr && e->Jobs() != nullptr) {
      s->CodeJobs = std::make_shared<codeJobs>(e->Jobs());
      lang = script::langsvc::Service::New(std::move(under), s->CodeJobs.get());
      if (p.Native) lang->SetNativeRoot(p.NativeDir());
    }
    s->Code = editor::panels::scripteditor::NewHost(std::move(lang));
    if (p.Native) s->Code->SetNativeRoot(p.NativeDir());
  }

  editor::shell::Options so;
  so.Project = &s->Host->Project;
  so.Scripts = s->Scripts.get();
  so.Code = s->Code.get();
  so.Editor = s->Code.get();
  so.Types = s->Host->Types;
  so.Renderer = s->Host->Renderer;
  so.Log = s->Host->Log;
  so.Sections = s->Host->Sections.get();
  // The art palette that the health scan checks sprites against, as the section is now.
  so.ArtPalette = [secs = s->Host->Sections.get()] {
    std::vector<format::image::RGBA> out;
    for (const modules::art::RGBA& c : modules::art::PaletteOf(secs)) out.push_back({c.R, c.G, c.B, c.A});
    return out;
  };
  so.Problems = s->Host->Problems.get();
  so.SettingsStore = s->Host->Settings.get();
  {
    ExporterDeps ed{.Project = &s->Host->Project};
    ed.Unsaved = [raw] {
      std::vector<std::string> out;
      if (raw->App && raw->App->Documents() != nullptr)
        for (const auto& d : raw->App->Documents()->AssetDocuments())
          if (d && d->Dirty()) out.push_back(d->Path);
      return out;
    };
    if (auto hp = s->Host->Pipeline; hp && hp->Sources() != nullptr)
      ed.Pipeline = std::shared_ptr<asset::pipeline::Pipeline>(hp, hp->Sources());
    so.Exporter = std::make_shared<EditorExporter>(std::move(ed));
  }
  if (auto mods = s->Host->Modules)
    so.Reconfigure = [mods](const engine::module::AttachContext& ac) { return mods->Reconfigure(ac); };
  // Under the native-code supervisor the session survives its restarts.
  if (const char* sup = std::getenv("VORN_SUPERVISED"); sup != nullptr && std::string_view(sup) == "1") {
    so.Supervised = true;
    so.TakeHandoff = [root = s->Host->Project.Root]() { return editor::core::session::Take(root); };
  }
  so.Paced = !cfg.Headless;
  so.Crash = [raw](std::string_view where, std::string_view value, std::string_view stack) {
    raw->scriptPanic(where, value, stack);
  };
  so.CreatedDirs = dirs.Created;
  so.DirsErr = dirs.Err;
  so.OpenPath = cfg.OpenPath;
  so.NativeNote = cfg.NativeNote;
  so.LogsDir = LogsDir();
  so.PrefsDir = cfg.PrefsDir;
  // A headless editor has no update manager; every other one shares the process's.
  if (!cfg.Headless) so.Updates = updatesFor(cfg.PrefsDir).get();
  so.Leave = [](std::string project, std::string tab) { requestRelaunch(std::move(project), std::move(tab)); };
  so.Recent = cfg.Recent;
  // The link goes to a new editor, which shows the launcher's confirmation of its origin.
  so.OpenExampleLink = [](const std::string& link) { return Relaunch(link, ""); };
  so.NewProject = [checks = cfg.Systems != nullptr ? cfg.Systems->Checks : nullptr](const std::string& dir,
                                                                                   const std::string& tmpl) {
    static const app::projects::Services none;
    return CreateProjectWith(editor::shell::launcher::CreateRequest{.Dir = dir, .Template = tmpl},
                             checks ? *checks : none);
  };
  so.RunTests = [raw](std::function<void(std::string, bool)> done) { return raw->runTests(std::move(done)); };
  // The Getting Started titles and hints from the documentation, in the editor's language.
  so.Docs = s->Host->DocRegistry;
  so.RunSnippet = snippetRunner();
  if (auto reg = s->Host->DocRegistry)
    so.Help = [reg](std::string_view id) -> std::pair<std::string, std::string> {
      const engine::docs::Entry* e = reg->Find(id);
      if (e == nullptr) return {};
      std::string title = e->Title, body = e->Body;
      if (auto t = e->Translations.find(i18n::Default().Language()); t != e->Translations.end()) {
        // A field entry keeps its title, which is the field's name.
        if (!t->second.Title.empty() && !e->Field) title = t->second.Title;
        if (!t->second.Body.empty()) body = t->second.Body;
      }
      return {std::move(title), std::string(core::strs::TrimSpace(engine::docs::Plain(body)))};
    };
  std::shared_ptr<editPipeline> pipe;
  if (auto hp = s->Host->Pipeline) {
    so.MetaIssues = [hp] {
      std::vector<editor::shell::MetaIssue> out;
      for (const auto& i : hp->MetaIssues().first) out.push_back({i.Kind, i.Path});
      return out;
    };
    so.SharedIndex = hp->Shared();
    if (cfg.Systems != nullptr && cfg.Systems->Audit && s->Host->Importers)
      so.RepairMeta = [raw, audit = cfg.Systems->Audit](const std::vector<editor::shell::MetaIssue>&)
          -> errs::Result<int64_t> {
        // The audit repairs what it finds now, which is the list the user confirmed
        // unless the sources changed in between.
        auto fixed = audit(raw->Host->Project, *raw->Host->Importers, false);
        if (!fixed) return std::unexpected(fixed.error());
        return int64_t(fixed->size());
      };
  }
  if (s->Host->Pipeline) {
    pipe = std::make_shared<editPipeline>(s->Host->Pipeline);
    so.Pipeline = pipe.get();
    so.Sources = s->Host->Pipeline->Sources();
  }
  if (s->Host->Loader) {
    s->loader_ = std::make_shared<Session::editLoaderSlot>();
    s->loader_->loader = s->Host->Loader.get();
    s->loader_->pipe = s->Host->Pipeline;
    so.Loader = s->loader_.get();
    so.Assets = s->Host->Loader.get();
  }
  if (s->Host->Modules) {
    so.Hooks = &s->Host->Modules->Hooks();
    so.Templates = &s->Host->Modules->Templates;
    so.EditorParts = &s->Host->Modules->Editor();
    for (const auto& m : s->Host->Modules->Modules) so.ModuleOrder.push_back(m.ID);
    so.Modules = &s->Host->Modules->Modules;
  }
  // The agent host, unless the editor runs headless without a back end handed in.
  if (!cfg.Headless || cfg.AgentBackend) {
    s->agent_ = std::make_unique<agentHost>();
    s->agent_->backend = cfg.AgentBackend;
    s->agent_->dir = p.Root;
    s->agent_->bridgeOf = [raw] { return raw->agentBridge(); };
    s->agent_->bridgeOpen = [raw] { return raw->bridgeOpen(); };
    s->agent_->settings = [raw](std::string_view provider) { return raw->App->Agent()->AgentSettings(provider); };
    s->agent_->save = [raw](const editor::core::agentui::ProviderSettings& st) {
      raw->App->Agent()->SetAgentSettings(st.Provider, st.Command, st.Model, st.Effort);
    };
    s->agent_->playtestTrust = editor::core::agentui::NewPlaytestTrust(cfg.PrefsDir, p.Root, p.Native);
    so.AgentHost = s->agent_.get();
  }
  so.StartProxy = [raw] { return raw->startProxy(); };
  s->App = std::make_shared<editor::shell::App>(std::move(so));
  s->driver_ = std::make_shared<driver>(s->App, raw);
  // The adapter lives as long as the engine that the shell runs in.
  if (pipe)
    if (auto* e = s->Engine()) e->OnClose([pipe] {});
  return s;
}

errs::Status Session::runTests(std::function<void(std::string, bool)> done) {
  auto* e = Engine();
  if (e == nullptr || e->Jobs() == nullptr) return std::unexpected(errs::Plain("the editor has no job pool"));
  // The tests build their own workspace from the project's files; nothing of the editor
  // is touched until the result is handed back on the main thread.
  e->Jobs()->Submit([jobs = e->Jobs(), project = Host->Project, native = cfg_.Native, systems = cfg_.Systems,
                     done = std::move(done)] {
    std::ostringstream out;
    static const std::vector<std::string> args = {"test", "-v"};
    const int code = app::run::tools::Tool(project, args, out, out, native, systems);
    jobs->OnMain([done, text = out.str(), failed = code != 0] { done(text, failed); });
  });
  return {};
}

errs::Error Run(const project::Project& p, Config cfg) {
  auto s = Open(p, std::move(cfg));
  if (!s) return s.error();
  Session& sess = **s;
  try {
    if (const char* shots = std::getenv("VORN_SHOTS"); shots != nullptr && *shots != 0)
      return sess.shots(shots);
    if (auto err = sess.Run()) return err;
  } catch (const std::exception& ex) {
    sess.crash("panic", "editor", ex.what(), "", errs::CurrentStack());
    throw;
  }
  if (sess.App && sess.App->Restarting()) return errs::New("editor.restart", "editor restart requested");
  return {};
}

std::pair<std::string, std::string> resolveArg(std::string_view arg) {
  namespace fs = std::filesystem;
  if (arg.empty()) return {};
  std::error_code ec;
  const fs::path p(arg);
  if (fs::exists(p, ec) && !fs::is_directory(p, ec)) {
    const fs::path abs = fs::absolute(p, ec);
    if (ec) {
      std::string dir = p.parent_path().string();
      return {dir.empty() ? std::string(".") : dir, {}};
    }
    if (abs.filename() == "project.vorn") return {abs.parent_path().string(), {}};
    return {abs.parent_path().string(), abs.string()};
  }
  return {std::string(arg), {}};
}

std::pair<std::string, bool> relInside(std::string_view base, std::string_view target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both sides resolved, so a project reached through a symbolic link still holds its files.
  const fs::path b = fs::weakly_canonical(fs::absolute(base, ec), ec);
  const fs::path t = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return {{}, false};
  const std::string rel = t.lexically_relative(b).generic_string();
  if (rel.empty() || rel == ".." || rel.starts_with("../")) return {rel, false};
  return {rel, true};
}

std::string compilerPath() { return core::proc::LookPath("c++").value_or(""); }

std::vector<std::string> bootLines(std::string_view verb) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string exe = core::proc::Self().value_or("");
  std::string args;
  {
    // The arguments after the program's name, as the process was started.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t i = all.find('\0');
    while (i != std::string::npos && i + 1 < all.size()) {
      const size_t j = all.find('\0', i + 1);
      if (!args.empty()) args += " ";
      args += all.substr(i + 1, (j == std::string::npos ? all.size() : j) - i - 1);
      i = j;
    }
  }
  std::string cwd = fs::current_path(ec).string();
  const std::string cxx = compilerPath();
  return {"vorn " + std::string(engine::Version) + " linux/amd64 " + std::string(verb), "exe " + exe, "args " + args,
          "cwd " + cwd, "c++ " + (cxx.empty() ? std::string("not on PATH") : cxx)};
}

errs::Error Start(StartOptions o) {
  // An installer or restored program prepared by the update manager starts on every way
  // out, and so does an editor asked for by leaving this one: only now has this one
  // written its state, layout and recovery copies and released its lock.
  struct onExit {
    errs::Error* result;
    ~onExit() {
      if (auto next = takeRelaunch())
        if (auto st = Relaunch(next->first, next->second); !st && !*result) *result = st.error();
      runAtExit();
    }
  };
  errs::Error result;
  onExit exit{&result};
  // A deep link is judged before anything is written or shown; the launcher takes it.
  if (exampleLinkArg(o.Arg)) {
    if (auto link = project::remoteexample::ParseLink(o.Arg); !link) return link.error();
    o.Config.ExampleLink = o.Arg;
    o.Arg.clear();
  }
  // Every window the editor makes carries the application's icon.
  platform::sdl::Icons = brand::Window();
  logFile lf;
  platform::RecoverFatal("Vorn", [&] {
    (void)platform::StartBoot(platform::DefaultBootPath(), bootLines("edit"));
    markEntry(o.Verb);
    lf = attachLogs(o.Config, LogsDir());
    // The recent list (and with it the preferences folder) of this user.
    if (o.Config.Recent.empty())
      if (auto rp = editor::shell::launcher::RecentPath()) o.Config.Recent = *rp;
    if (o.Config.PrefsDir.empty() && !o.Config.Recent.empty())
      o.Config.PrefsDir = std::filesystem::path(o.Config.Recent).parent_path().string();
    // The project: the argument's folder (or its project file's, or a file's inside it).
    auto [folder, file] = resolveArg(o.Arg);
    errs::Result<std::string> root = std::unexpected(errs::Error());
    if (o.Config.ExampleLink.empty() && o.Launcher.empty()) root = project::Find(folder.empty() ? std::string(".") : folder);
    // Without a project, asked for, or given an example link: the launcher picks one.
    if (!o.Config.ExampleLink.empty() || !o.Launcher.empty() || (folder.empty() && !root)) {
      o.Config.LauncherTab = o.Launcher;
      auto chosen = launchWithEntry(o.Config);
      if (!chosen) {
        result = chosen.error();
        return;
      }
      if (chosen->Folder.empty()) return;  // closed without a choice
      if (chosen->Remote) o.Config.OpenPath = chosen->Entry;
      root = chosen->Folder;
      file.clear();
    }
    if (!root) {
      result = root.error();
      return;
    }
    auto p = project::Load(*root);
    if (!p) {
      result = p.error();
      return;
    }
    // A copy from the remote example store is verified again and opened as data only.
    if (auto [inStore, bad, copy] = launcherRemote{}.existingProject(p->Root); inStore) {
      if (bad) {
        result = bad;
        return;
      }
      if (p->Native) {
        result = errs::Plain(std::string(
            i18n::Tr("launcher.remote.native_blocked", "Remote examples cannot start a native C++ project.")));
        return;
      }
      o.Config.RemoteProject = true;
      if (file.empty() && o.Config.OpenPath.empty())
        o.Config.OpenPath = fs::path(copy.Entry).lexically_relative(copy.Directory).generic_string();
    }
    // A file outside the project is ignored.
    if (!file.empty())
      if (auto [rel, inside] = relInside(p->Root, file); inside) o.Config.OpenPath = rel;
    platform::Boot("editor", p->Root);
    // A headless run is a tool's, not the user's: it leaves the recent list alone.
    if (!o.Config.Headless) {
      core::log::ChannelLogger elog(o.Config.Logger ? o.Config.Logger : core::log::Nop(), "editor");
      touchRecent(p->Root, p->Name, elog, o.Config);
    }
    const char* supervised = std::getenv("VORN_SUPERVISED");
    if (o.Config.Systems != nullptr && o.Config.Native.empty() && o.Config.Systems->NeedsNative &&
        o.Config.Systems->NeedsNative(*p) && !o.Config.Headless && o.Config.Frames == 0 &&
        !(supervised && std::string_view(supervised) == "1")) {
      if (!compilerPath().empty() && o.Config.Systems->SuperviseEditor) {
        // The editor of this project carries its native modules: it is built and run by
        // the supervisor, which this process becomes.
        result = o.Config.Systems->SuperviseEditor(*p, app::SuperviseOptions{.Debug = o.Config.Debug,
                                                                             .Hidden = o.Config.Hidden,
                                                                             .CPUProfile = o.Config.CPUProfile,
                                                                             .Profile = o.Config.Profile,
                                                                             .Open = o.Config.OpenPath});
        return;
      }
      // Without the toolchain the editor opens anyway and says why native parts are missing.
      o.Config.NativeNote =
          "No C++ compiler is installed, so the native code of this project is not built and scenes that use its "
          "components may not load. Install a C++ compiler (g++ 12 or later) and open the project again.";
      platform::Boot("native", o.Config.NativeNote);
    }
    result = Run(*p, o.Config);
  });
  lf.close();
  return result;
}

bool exampleLinkArg(std::string_view arg) {
  return arg.size() >= 5 && vorn::core::strs::EqualFoldASCII(arg.substr(0, 5), "vorn:");
}

errs::Error startExampleLink(std::span<const std::string> words, std::string_view verb) {
  if (words.size() != 1) return errs::Plain("an example protocol request requires exactly one URL");
  if (auto link = project::remoteexample::ParseLink(words[0]); !link) return link.error();
  StartOptions o;
  o.Arg = words[0];
  o.Verb = std::string(verb);
  return Start(std::move(o));
}

}  // namespace vorn::app::edit
