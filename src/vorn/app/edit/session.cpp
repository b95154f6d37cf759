// Starting the editor: the command's request, the project, the session and its loop.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "vorn/app/crash/crash.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/platform/bootlog.hpp"

namespace vorn::app::edit {

namespace logx = vorn::core::log;
using logx::F;

// The asset database as the editor hub asks it: source paths by asset and back.
class editPipeline final : public editor::core::context::Pipeline {
 public:
  explicit editPipeline(std::shared_ptr<app::Pipeline> p) : p_(std::move(p)) {}
  std::pair<core::ids::AssetID, bool> Lookup(std::string_view path) override {
    for (const auto& a : p_->Assets())
      if (a.Path == path) return {a.ID, true};
    return {{}, false};
  }
  std::pair<std::string, bool> PathOf(core::ids::AssetID id) override {
    for (const auto& a : p_->Assets())
      if (a.ID == id) return {a.Path, true};
    return {{}, false};
  }
  std::pair<EntryInfo, bool> Entry(core::ids::AssetID id) override {
    for (const auto& a : p_->Assets())
      if (a.ID == id) return {EntryInfo{a.Kind, a.Name}, true};
    return {{}, false};
  }
  uint64_t Revision() override { return 0; }
  std::pair<asset::SourceMeta, bool> MetaOf(core::ids::AssetID) override { return {{}, false}; }

 private:
  std::shared_ptr<app::Pipeline> p_;
};

// ---- the driver ------------------------------------------------------------------------

errs::Status driver::Init(engine::Engine& e) { return app_->Init(e); }
void driver::Event(const platform::Event& ev) { app_->Event(ev); }
void driver::FixedUpdate(double dt) { app_->FixedUpdate(dt); }
void driver::Update(double dt) {
  s_->spike();
  app_->Update(dt);
}
void driver::Render(double alpha) { app_->Render(alpha); }
void driver::Shutdown() { app_->Shutdown(); }
void driver::PaceFrame() { app_->PaceFrame(); }

// ---- the session -----------------------------------------------------------------------

Session::~Session() { Close(); }

engine::Engine* Session::Engine() const { return Host ? Host->Engine.get() : nullptr; }

bool Session::Step() {
  auto* e = Engine();
  return e != nullptr && e->Step(driver_);
}

errs::Error Session::Run() {
  errs::Error err;
  if (auto* e = Engine()) {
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

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  if (Host) Host->Close();
}

errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Config cfg) {
  if (cfg.Width < 1) cfg.Width = 1600;
  if (cfg.Height < 1) cfg.Height = 900;
  // The project's standard folders; a failure is the shell's to report.
  const project::EnsureResult dirs = p.EnsureDirs();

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
  o.LocateBindings = true;
  o.Profile = cfg.Profile;
  o.Systems = cfg.Systems;
  auto h = app::Build(p, {}, std::move(o));
  if (!h) return std::unexpected(h.error());

  std::unique_ptr<Session> s(new Session());
  s->Host = std::move(*h);
  s->cfg_ = cfg;
  s->log_ = s->Host->Log->With("editor");
  s->ring_ = std::make_shared<crash::Ring>(500);
  s->Host->Log->AddSink(s->ring_);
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

  editor::shell::Options so;
  so.Project = &s->Host->Project;
  so.Types = s->Host->Types;
  so.Renderer = s->Host->Renderer;
  so.Log = s->Host->Log;
  so.Sections = s->Host->Sections.get();
  so.Problems = s->Host->Problems.get();
  so.Supervised = false;
  so.Paced = !cfg.Headless;
  so.Crash = [raw](std::string_view where, std::string_view value, std::string_view stack) {
    raw->crash("panic", std::string(where), std::string(value), "", std::string(stack));
  };
  so.CreatedDirs = dirs.Created;
  so.DirsErr = dirs.Err;
  so.OpenPath = cfg.OpenPath;
  so.NativeNote = cfg.NativeNote;
  so.LogsDir = LogsDir();
  so.PrefsDir = cfg.PrefsDir;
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
  }
  s->App = std::make_shared<editor::shell::App>(std::move(so));
  s->driver_ = std::make_shared<driver>(s->App, raw);
  // The adapter lives as long as the engine that the shell runs in.
  if (pipe)
    if (auto* e = s->Engine()) e->OnClose([pipe] {});
  return s;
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

errs::Error Start(StartOptions o) {
  errs::Error result;
  logFile lf;
  platform::RecoverFatal("Vorn", [&] {
    (void)platform::StartBoot(platform::DefaultBootPath(), {"edit"});
    markEntry(o.Verb);
    lf = attachLogs(o.Config, LogsDir());
    // The project: the argument's folder (or its project file's, or a file's inside it).
    std::string from = o.Arg.empty() ? std::string(".") : o.Arg;
    std::string file;
    std::error_code ec;
    if (!o.Arg.empty() && std::filesystem::is_regular_file(o.Arg, ec)) {
      file = o.Arg;
      from = std::filesystem::path(o.Arg).parent_path().string();
      if (from.empty()) from = ".";
    }
    if (!o.Launcher.empty()) {
      result = app::Unavailable("the project launcher");
      return;
    }
    auto root = project::Find(from);
    if (!root) {
      result = root.error();
      return;
    }
    auto p = project::Load(*root);
    if (!p) {
      result = p.error();
      return;
    }
    if (!file.empty()) {
      std::error_code ec2;
      const auto abs = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec2), ec2);
      const auto root = std::filesystem::weakly_canonical(p->Root, ec2);
      const auto rel = abs.lexically_relative(root).generic_string();
      // A file outside the project is ignored; a project file opens no document.
      if (!rel.empty() && !rel.starts_with("..") && std::filesystem::path(file).filename() != "project.vorn") o.Config.OpenPath = rel;
    }
    platform::Boot("editor", p->Root);
    if (o.Config.Systems != nullptr && o.Config.Systems->NeedsNative && o.Config.Systems->NeedsNative(*p) &&
        !o.Config.Headless && o.Config.Frames == 0) {
      result = app::Unavailable("the supervised native editor");
      return;
    }
    result = Run(*p, o.Config);
  });
  lf.close();
  return result;
}

}  // namespace vorn::app::edit
