// Stand-ins for the subsystems behind the narrow interfaces, for the hosts' tests: an
// importer registry, importers that record what they were told, a pipeline over a fixed
// list of assets, and a temporary project folder with its own user configuration folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/app/subsystems.hpp"
#include "vorn/asset/pipeline/importer.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::fakes {

// A logger that keeps every line as "LEVEL message key=value…".
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  std::shared_ptr<core::log::Logger> logger =
      core::log::New({std::make_shared<core::log::FuncSink>([this](const core::log::Record& r) {
        std::string line = core::log::String(r.Level) + " " + std::string(r.Msg);
        for (const auto& f : r.Fields) {
          line += " " + f.Key + "=";
          f.Val.AppendPlain(line);
        }
        std::lock_guard lk(mu);
        lines.push_back(line);
      })});
  // The number of lines holding the text.
  int count(std::string_view part) {
    std::lock_guard lk(mu);
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  bool has(std::string_view part) { return count(part) > 0; }
};

class Importers final : public ImporterRegistry {
 public:
  // What the hosts read; the test puts its stand-ins here.
  std::shared_ptr<ScriptImporter> script;
  std::shared_ptr<ShaderImporter> shader;
  std::shared_ptr<AudioImporter> audio;
  std::map<std::string, std::shared_ptr<asset::pipeline::Importer>, std::less<>> registered;
  // Keeps what development hooks register; a script importer among them becomes the one
  // the hosts read unless the test put one in place.
  core::errs::Status Register(std::shared_ptr<asset::pipeline::Importer> imp) override {
    if (!imp) return std::unexpected(core::errs::New("asset.importer", "no importer"));
    if (!script) script = std::dynamic_pointer_cast<ScriptImporter>(imp);
    registered.try_emplace(imp->ID(), std::move(imp));
    return {};
  }
  std::shared_ptr<ScriptImporter> Script() const override { return script; }
  std::shared_ptr<ShaderImporter> Shader() const override { return shader; }
  std::shared_ptr<AudioImporter> Audio() const override { return audio; }
};

class Shader final : public ShaderImporter {
 public:
  bool disabled = false;
  std::vector<ShaderDiagnostic> diags;
  uint64_t rev = 0;
  std::vector<ShaderDiagnostic> Diagnostics() const override { return diags; }
  uint64_t Revision() const override { return rev; }
  void DisableExternal() override { disabled = true; }
};

class Audio final : public AudioImporter {
 public:
  bool disabled = false;
  void DisableExternal() override { disabled = true; }
};

class Script final : public ScriptImporter {
 public:
  std::string report;
  std::string Report() const override { return report; }
};

class FakePipeline final : public Pipeline {
 public:
  std::vector<AssetInfo> assets;
  std::vector<MetaIssue> issues;
  uint64_t issueRev = 1;
  Batch batch;
  asset::Index index;
  bool shared = false;
  int closes = 0;
  std::function<void(Batch)> watcher;
  std::shared_ptr<vfs::FS> files;  // the artifacts; empty: a new empty file system each time

  bool Shared() const override { return shared; }
  core::errs::Result<ScanResult> Scan() override { return ScanResult{}; }
  core::errs::Result<app::Batch> ImportAll() override { return batch; }
  std::vector<AssetInfo> Assets() const override { return assets; }
  std::pair<std::vector<MetaIssue>, uint64_t> MetaIssues() const override { return {issues, issueRev}; }
  const asset::Index* Index() const override { return &index; }
  std::shared_ptr<vfs::FS> Artifacts() const override { return files ? files : std::make_shared<vfs::VFS>(); }
  core::errs::Result<std::function<void()>> Watch(double, std::function<void(app::Batch)> cb) override {
    watcher = std::move(cb);
    return std::function<void()>([this] { watcher = nullptr; });
  }
  void Close() override { ++closes; }
};

// A workspace whose committed generation the test sets.
class FakeWorkspace final : public Workspace {
 public:
  std::shared_ptr<const Generation> committed = std::make_shared<Generation>();
  void Commit(uint64_t id) {
    auto g = std::make_shared<Generation>();
    g->ID = id;
    committed = g;
  }
  BuildResult BuildWith(bool) override { return {committed, {}}; }
  std::shared_ptr<const Generation> Committed() const override { return committed; }
  Analysis Snapshot() override { return {}; }
  void SetBindings(const script::abi::Table*) override {}
  void SetDocs(std::shared_ptr<const ::vorn::script::bind::manifest::Manifest>) override {}
};

class FakePlan final : public ReloadPlan {
 public:
  uint64_t from = 0, to = 0;
  std::vector<script::diag::Diagnostic> diags;
  std::vector<script::diag::Diagnostic> Diags() const override { return diags; }
};

// A runtime that records what it is asked and keeps deferred functions until the test
// runs them; its errors are set by the test.
class FakeRuntime final : public Runtime {
 public:
  RuntimeOptions opts;
  std::vector<uint64_t> linked;  // module counts of the links
  int instantiated = 0, closes = 0, applied = 0;
  std::vector<std::function<void()>> deferred;
  std::vector<std::pair<uint64_t, uint64_t>> plans;  // (from, to) generation identifiers
  std::vector<std::string> planDiags;
  core::errs::Error instantiateErr, planErr, applyErr;
  std::shared_ptr<int> state = std::make_shared<int>(0);

  core::errs::Status Link(std::span<const std::shared_ptr<const script::bytecode::Module>> mods) override {
    linked.push_back(mods.size());
    return {};
  }
  core::errs::Status Instantiate(scene::Scene&) override {
    ++instantiated;
    if (instantiateErr) return std::unexpected(instantiateErr);
    return {};
  }
  void Defer(std::function<void()> fn) override { deferred.push_back(std::move(fn)); }
  void RunDeferred() {
    auto q = std::move(deferred);
    deferred.clear();
    for (auto& f : q) f();
  }
  void Close() override { ++closes; }
  core::errs::Result<std::shared_ptr<ReloadPlan>> Plan(const Program& from, const Program& to) override {
    plans.emplace_back(from.ID, to.ID);
    if (planErr) return std::unexpected(planErr);
    auto p = std::make_shared<FakePlan>();
    p->from = from.ID;
    p->to = to.ID;
    for (const auto& m : planDiags) {
      script::diag::Diagnostic d;
      d.Message = m;
      p->diags.push_back(std::move(d));
    }
    return p;
  }
  core::errs::Result<std::string> Apply(const ReloadPlan& plan, schema::Registry*) override {
    ++applied;
    if (applyErr) return std::unexpected(applyErr);
    const auto& p = static_cast<const FakePlan&>(plan);
    return "reloaded generation " + std::to_string(p.from) + " -> " + std::to_string(p.to);
  }
  engine::ServiceValue Service() override { return state; }
};

// A project folder and a user configuration folder, both temporary; XDG_CONFIG_HOME
// points at the second while the value lives.
struct TempProject {
  std::filesystem::path root, config;
  std::string oldConfig;
  bool hadConfig = false;
  project::Project p;

  explicit TempProject(std::string module = "game") {
    auto tmp = std::filesystem::temp_directory_path();
    std::string a = (tmp / "vorn-app-XXXXXX").string(), b = (tmp / "vorn-cfg-XXXXXX").string();
    root = ::mkdtemp(a.data());
    config = ::mkdtemp(b.data());
    if (const char* c = ::getenv("XDG_CONFIG_HOME")) oldConfig = c, hadConfig = true;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    p.Root = root.string();
    p.Name = "Game";
    p.Module = std::move(module);
  }
  ~TempProject() {
    if (hadConfig)
      ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::remove_all(config, ec);
  }
  // Adds a module section block to the project, parsed from text.
  void Block(std::string_view text) {
    auto n = format::vntext::Parse(text, "project.vorn");
    if (n) p.Extra.push_back(std::make_shared<format::vntext::Node>(std::move(*n)));
  }
  void Write(const std::string& rel, const std::string& data) {
    auto path = root / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << data;
  }
};

}  // namespace vorn::app::fakes
