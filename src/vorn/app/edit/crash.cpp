// Crash capture of the editor: caught faults, panicking workers and slow frames become
// crash bundles in the project's ".vorn/crash".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "vorn/app/crash/crash.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::app::edit {

namespace logx = vorn::core::log;
using logx::F;

std::string Session::moduleIDs() const {
  std::string out;
  if (!Host || !Host->Modules) return out;
  for (const auto& i : Host->Modules->Modules) {
    if (!out.empty()) out += ",";
    out += i.ID;
  }
  return out;
}

// The parts of a bundle any thread may fill: the shared texts, the ring, the failure.
crash::Details editDetails(sessionShared& sh, const crash::Ring* ring, std::string kind, std::string where,
                           std::string value, bool hasValue, std::string scriptStack, std::string hostStack) {
  crash::Details d;
  {
    std::lock_guard lk(sh.mu);
    d.Root = sh.root;
    d.Extra = {{"project", sh.name}, {"gpu", sh.gpu}, {"modules", sh.modules}};
  }
  d.Kind = std::move(kind);
  d.Where = std::move(where);
  d.Value = std::move(value);
  d.HasValue = hasValue;
  d.ScriptStack = std::move(scriptStack);
  d.HostStack = std::move(hostStack);
  d.Ring = ring;
  return d;
}

void Session::crash(std::string kind, std::string where, std::string value, std::string scriptStack,
                    std::string hostStack) {
  // Capture never raises: a failure here must not hide the one being captured.
  try {
    const bool hasValue = !value.empty();
    crash::Details d = editDetails(*shared_, ring_.get(), std::move(kind), where, std::move(value), hasValue,
                                   std::move(scriptStack), std::move(hostStack));
    if (auto* e = Engine()) d.Tracer = e->Trace();
    editor::core::context::Editor* ctx = App ? App->Context() : nullptr;
    // Unsaved work first: the recovery copies are what the user needs after a crash.
    if (ctx != nullptr && App->Documents() != nullptr) (void)App->Documents()->WriteRecovery();
    // In play mode: the play world's event record, its scene's names and, when the
    // project asks, the play scene.
    if (editor::core::play::Controller* play = App ? App->PlayController() : nullptr;
        play != nullptr && play->PlayWorld() != nullptr) {
      d.Recorder = play->Recorder();
      if (scene::Scene* s = play->Scene(); s != nullptr) {
        d.NodeName = crash::NodeNames(*s);
        if (crashScene_) d.Scene = scene::sceneio::Save(*s);
      }
    }
    auto dir = crash::Write(d);
    if (!dir) {
      log_.Error("cannot write the crash bundle", F("err", dir.error().Text()));
      return;
    }
    log_.Error("crash bundle written", F("dir", *dir), F("where", where));
    if (ctx != nullptr)
      ctx->Notify(editor::core::context::LevelError,
                  i18n::Tr("editor.crash.saved", "Crash report saved to {dir}", {i18n::Str("dir", *dir)}));
  } catch (...) {
  }
}

std::string scriptStack(const app::ScriptFault& f) {
  std::string out;
  for (const auto& fr : f.Stack) out += fr.File + ":" + std::to_string(fr.Line) + " " + fr.Function + "\n";
  return out;
}

void Session::fault(const app::FaultReport& r) {
  // Only a native binding that panicked is a fault of the engine; other script faults
  // are the script's own and show in the console.
  if (r.Fault.Code != "VNS6002") return;
  crash("fault", r.Type, r.Fault.Message, scriptStack(r.Fault), r.Fault.Detail);
}

void Session::scriptPanic(std::string_view where, std::string_view value, std::string_view stack) {
  crash("panic", std::string(where), std::string(value), "", std::string(stack));
}

void Session::workerPanic(std::string value, std::string stack) {
  try {
    // On the worker: only the failure, its stack and the ring (which locks per line).
    crash::Details d = editDetails(*shared_, ring_.get(), "panic", "worker", std::move(value), true, "",
                                   std::move(stack));
    auto dir = crash::Write(d);
    if (!dir) {
      log_.Error("cannot write the crash bundle", F("err", dir.error().Text()));
      return;
    }
    log_.Error("crash bundle written", F("dir", *dir), F("where", "worker"));
    // Recovery copies and the notice touch the editor's documents: main thread only.
    if (auto* e = Engine(); e != nullptr && e->Jobs() != nullptr) {
      e->Jobs()->OnMain([this, folder = *dir] {
        if (!App || App->Context() == nullptr) return;
        (void)App->Documents()->WriteRecovery();
        App->Context()->Notify(editor::core::context::LevelError,
                               i18n::Tr("editor.crash.saved", "Crash report saved to {dir}", {i18n::Str("dir", folder)}));
      });
    }
  } catch (...) {
  }
}

bool spikeDue(double frameMs, double spikeMs, double now, double lastSpike, int64_t session, int64_t total) {
  if (spikeMs <= 0 || frameMs < spikeMs || now - lastSpike < 10) return false;
  return session < kSpikesPerSession && total < kSpikesTotal;
}

int64_t spikeBundles(const std::string& root) {
  namespace fs = std::filesystem;
  int64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(root) / ".vorn" / "crash", ec), end; !ec && it != end; it.increment(ec)) {
    auto text = vfs::ReadRegular((it->path() / "info.vntext").string());
    if (!text) continue;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
      if (line.find("kind") != std::string::npos && line.find("\"spike\"") != std::string::npos) {
        ++n;
        break;
      }
  }
  return n;
}

void Session::spike() {
  if (spikeMs_ <= 0) return;
  auto* e = Engine();
  if (e == nullptr || e->Platform() == nullptr) return;
  const double ms = 1000 * e->Stats()->FrameTime;
  const double now = e->Platform()->Now();
  if (ms < spikeMs_ || now - lastSpike_ < 10) return;  // the common case: two comparisons
  if (spikesTotal_ < 0) spikesTotal_ = spikeBundles(shared_->root);
  if (!spikeDue(ms, spikeMs_, now, lastSpike_, spikes_, spikesTotal_)) return;
  lastSpike_ = now;
  ++spikes_;
  ++spikesTotal_;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f ms frame", ms);
  crash("spike", buf, "", "", "");
}

}  // namespace vorn::app::edit
