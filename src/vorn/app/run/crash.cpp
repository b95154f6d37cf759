#include "vorn/app/crash/crash.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
using errs::F;

namespace runcrashdetail {

std::string scriptStack(const app::ScriptFault& f) {
  std::string out;
  for (const auto& fr : f.Stack) out += fr.File + ":" + std::to_string(fr.Line) + " " + fr.Function + "\n";
  return out;
}

void logOutcome(const std::shared_ptr<core::log::Logger>& l, const errs::Result<std::string>& dir,
                const std::string& where) {
  if (!l) return;
  auto log = l->With("engine");
  if (dir)
    log.Error("crash bundle written", F("dir", *dir), F("where", where));
  else
    log.Error("cannot write the crash bundle", F("err", dir.error()));
}

}  // namespace runcrashdetail

std::string App::moduleIDs() const {
  std::string out;
  if (!Host || !Host->Modules) return out;
  for (const auto& i : Host->Modules->Modules) {
    if (!out.empty()) out += ",";
    out += i.ID;
  }
  return out;
}

void App::crash(std::string kind, std::string where, std::string value, std::string scriptStack,
                std::string hostStack) {
  // Capturing never raises: a failure here must not hide the one being captured.
  try {
    crash::Details d;
    {
      std::lock_guard lk(shared_->mu);
      d.Root = shared_->root;
      d.Extra = {{"project", shared_->name}, {"gpu", shared_->gpu}, {"modules", shared_->modules}};
    }
    d.Kind = std::move(kind);
    d.Where = where;
    d.Value = std::move(value);
    d.HasValue = true;
    d.HostStack = std::move(hostStack);
    d.ScriptStack = std::move(scriptStack);
    if (Engine()) {
      d.Tracer = Engine()->Trace();
      if (Engine()->MainWorld()) d.Recorder = Engine()->MainWorld()->Recorder;
    }
    if (Scene) {
      d.NodeName = crash::NodeNames(*Scene);
      if (crashScene_) d.Scene = scene::sceneio::Save(*Scene);
    }
    d.Ring = ring_.get();
    runcrashdetail::logOutcome(Host ? Host->Log : nullptr, crash::Write(d), where);
  } catch (...) {
  }
}

void App::fault(const app::FaultReport& r) {
  if (r.Fault.Code != "VNS6002") return;
  crash("fault", r.Type, r.Fault.Message, runcrashdetail::scriptStack(r.Fault), r.Fault.Detail);
}

void App::scriptPanic(std::string_view where, std::string_view value, std::string_view stack) {
  crash("panic", std::string(where), std::string(value), "", std::string(stack));
}

// A job of the pool failed on a worker thread while the main thread may be in the middle
// of a frame: the scene, the recorder and the tracer belong to the main thread and are
// left out; what the bundle says about the run is read under the shared record's lock.
void workerCapture(crashShared& sh, const engine::JobFailure& f) {
  try {
    crash::Details d;
    std::shared_ptr<core::log::Logger> log;
    {
      std::lock_guard lk(sh.mu);
      d.Root = sh.root;
      d.Ring = sh.ring.get();
      d.Extra = {{"project", sh.name}, {"gpu", sh.gpu}, {"modules", sh.modules}};
      log = sh.log;
    }
    d.Kind = "panic";
    d.Where = "worker";
    d.Value = f.Message;
    d.HasValue = true;
    d.HostStack = f.Stack;
    runcrashdetail::logOutcome(log, crash::Write(d), "worker");
  } catch (...) {
  }
}

}  // namespace vorn::app::run
