// What the run host's tests share: a logger that keeps its lines, a native module whose
// one Update system runs a callable, a headless run configuration, a small scene and a
// project fixture whose pipeline, workspace and runtime are the hosts' fakes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/app/run/run.hpp"
#include "vorn/app/fakes_test.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::app::run::runtesting {

namespace fs = std::filesystem;
namespace fakes = vorn::app::fakes;
namespace vlog = vorn::core::log;

inline constexpr const char* kRunScene =
    "scene version=1 {\n"
    "  node \"20000000000000000000000000000001\" name=\"Player\" {\n"
    "  }\n"
    "}\n";

// A scene of one node with the given name.
inline std::string sceneWith(const std::string& name) {
  return "scene version=1 {\n  node \"20000000000000000000000000000002\" name=\"" + name + "\" {\n  }\n}\n";
}

using runLines = fakes::LogLines;

// A native module whose one Update system runs a callable; counts its registrations (one
// per opened run).
class runProbe final : public sdk::Module {
 public:
  std::function<void(engine::Context&)> fn;
  int registered = 0;
  sdk::ModuleInfo Info() const override { return {.ID = "probe", .Version = "1"}; }
  sdk::Status Register(sdk::Registry& r) override {
    ++registered;
    struct sys final : engine::System {
      std::function<void(engine::Context&)>* fn;
      void Run(engine::Context& c) override {
        if (*fn) (*fn)(c);
      }
    };
    auto s = std::make_shared<sys>();
    s->fn = &fn;
    r.System(sdk::SystemDesc{.ID = "probe.update", .Phase = engine::Phase::Update, .Scope = 1, .System = s});
    return {};
  }
};

inline Config runConfig(runLines& log) {
  Config c;
  c.Headless = true;
  c.FrameTime = 1.0 / 60;
  c.Logger = log.logger;
  c.NoProfile = true;
  return c;
}

inline std::string readAll(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The crash bundles of a project, in any order.
inline std::vector<fs::path> runBundles(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root / ".vorn/crash", ec)) out.push_back(e.path());
  return out;
}

// A project whose asset pipeline, script workspace and script runtime are fakes; the
// pipeline's artifacts are files under the project's ".vorn/cache".
struct runProject {
  fakes::TempProject tp;
  std::shared_ptr<fakes::Importers> importers = std::make_shared<fakes::Importers>();
  std::shared_ptr<fakes::FakePipeline> pipeline = std::make_shared<fakes::FakePipeline>();
  std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
  std::shared_ptr<fakes::FakeRuntime> runtime = std::make_shared<fakes::FakeRuntime>();
  int version = 0;

  runProject() {
    auto v = std::make_shared<vfs::VFS>();
    fs::create_directories(tp.root / ".vorn/cache/artifacts");
    (void)v->Mount(vfs::Mount{.Scheme = "cache", .Root = (tp.root / ".vorn/cache").string(), .ReadOnly = true, .Source = {}});
    pipeline->files = v;
  }

  app::Subsystems providers() {
    app::Subsystems p;
    p.CoreImporters = [this]() -> core::errs::Result<std::shared_ptr<app::ImporterRegistry>> { return importers; };
    p.OpenPipeline = [this](const project::Project&, app::ImporterRegistry&, std::shared_ptr<vlog::Logger>,
                            const app::PipelineOptions&) -> core::errs::Result<std::shared_ptr<app::Pipeline>> {
      return pipeline;
    };
    p.OpenWorkspace = [this](const app::WorkspaceConfig&) -> core::errs::Result<std::shared_ptr<app::Workspace>> {
      return workspace;
    };
    p.NewRuntime = [this](const app::RuntimeOptions& o) -> std::shared_ptr<app::Runtime> {
      runtime->opts = o;
      return runtime;
    };
    return p;
  }

  // An index entry of one artifact of its own kind; the bytes go to a new file.
  asset::Entry entry(core::ids::AssetID id, std::string kind, const std::string& bytes) {
    std::string name = kind + "-" + std::to_string(++version);
    std::ofstream(tp.root / ".vorn/cache/artifacts" / name) << bytes;
    asset::Entry e;
    e.ID = id;
    e.Kind = kind;
    e.Name = name;
    e.Artifacts.push_back(asset::Artifact{.Kind = kind, .Name = "", .Path = "cache://artifacts/" + name, .Hash = "",
                                          .Size = int64_t(bytes.size())});
    return e;
  }
};

}  // namespace vorn::app::run::runtesting
