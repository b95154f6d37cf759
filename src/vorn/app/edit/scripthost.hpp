// The editor's script host: it publishes the script types of the workspace's committed
// generations into the type registry, makes the play world's script runtime when Play
// starts (and attaches the project's engine modules with it), hot-reloads that runtime to
// each newly committed generation while Play runs, keeping the old one when a reload
// fails, and answers the editor's questions about scripts: the build, the error count,
// problem rows with help, the runtime's counters and watched field values.
//
// Rules:
// 1. Main thread only, no locks; the workspace, the pipeline and the importer guard
//    their own state when the host reads them.
// 2. One runtime is tracked (the last attached); a queued reload or a detach of an older
//    runtime leaves the newer one alone.
// 3. A queued reload applies only onto the program it was planned from; one that finds
//    another program running drops itself and plans again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/subsystems.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/services/services.hpp"

namespace vorn::engine::module {
class Manifest;
}
namespace vorn::asset::importers::script {
class Importer;
}

namespace vorn::app::edit {

namespace svc = vorn::editor::core::services;

// What the script host is made of; absent parts turn their features off.
struct ScriptHostDeps {
  std::shared_ptr<app::Workspace> Workspace;
  script::bind::Registry* Bindings = nullptr;
  schema::Registry* Schema = nullptr;
  // The script assets' import errors (Assets of the pipeline) and the revision they
  // were read at.
  std::function<std::vector<std::string>()> ImportErrors;
  std::function<uint64_t()> Revision;
  std::shared_ptr<asset::importers::script::Importer> Importer;
  engine::module::Manifest* Modules = nullptr;
  std::shared_ptr<core::log::Logger> Log;
  std::function<std::shared_ptr<app::Runtime>(const app::RuntimeOptions&)> NewRuntime;
  std::function<core::errs::Status(schema::Registry&, script::bind::Registry&,
                                   std::span<const std::shared_ptr<const script::bytecode::Module>>)>
      Publish;
  std::function<void(const app::FaultReport&)> Fault;
  std::function<void(std::string_view where, std::string_view value, std::string_view stack)> Panicked;
};

class ScriptHost final : public svc::ScriptHost {
 public:
  explicit ScriptHost(ScriptHostDeps d);
  ~ScriptHost() override;
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Publishes the committed generation, or queues a hot reload to it while Play runs.
  core::errs::Status Reload();
  core::errs::Result<std::function<void()>> Attach(svc::WorldRef world, void* scene) override;
  int64_t Errors() override;
  std::pair<std::vector<editor::core::context::ScriptProblem>, uint64_t> Problems() override;
  uint64_t ProblemRevision() override;
  std::pair<svc::ScriptStats, bool> Stats() override;
  std::pair<uint64_t, bool> Status() override;
  // node: a node handle packed as generation << 32 | index.
  Watched Watch(svc::WorldRef world, uint64_t node, std::string_view type, std::string_view field,
                int64_t lane) override;

  // For tests: the published generation and the one a pending reload heads for.
  uint64_t Published() const { return prog_.ID; }
  uint64_t Target() const { return target_; }
  bool Attached() const { return last_ != nullptr; }

 private:
  app::Program next() const;
  core::errs::Status publish(const app::Program& p);
  core::errs::Status sync();

  ScriptHostDeps d_;
  core::log::ChannelLogger log_;
  app::Program prog_;
  bool published_ = false;
  uint64_t target_ = 0;
  std::shared_ptr<app::Runtime> last_;
  void* lastWorld_ = nullptr;
  uint64_t errRev_ = 0, errProbRev_ = 0;
  bool errValid_ = false;
  int64_t errs_ = 0;
  uint64_t probRev_ = 0;
  std::vector<editor::core::context::ScriptProblem> probs_;
  svc::ScriptStats stats_;
  // Outlives queued reloads that hold a pointer back: they check it before they act.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The node handle packed as ScriptHost::Watch takes it.
inline uint64_t PackNode(scene::NodeHandle h) { return uint64_t(h.Gen) << 32 | h.Index; }

}  // namespace vorn::app::edit
