// The editor's frame pacing and the probe of idle frames.
#include <thread>

#include "vorn/core/trace/trace.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/pacing.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::shell {

bool Pacer::Idle() const {
  // Play keeps drawing unless the user or a breakpoint holds it paused.
  if (d_.Play != nullptr) {
    const int state = d_.PlayState();
    if (state != 0 && !(state == 2 && d_.Play->Held())) return false;
  }
  if (d_.Now() - lastInput_ <= 1) return false;
  if (d_.DnD != nullptr && d_.DnD->Active()) return false;
  if (d_.Workspace != nullptr && d_.Workspace->Dragging()) return false;
  if (d_.UI != nullptr && d_.UI->Captured() != 0) return false;
  if (auto* tasks = d_.Tasks(); tasks != nullptr && tasks->Busy()) return false;
  return d_.Modals == nullptr || d_.Modals->Empty();
}

void Pacer::Pace() {
  if (!d_.Paced) return;
  using clock = std::chrono::steady_clock;
  const auto t = clock::now();
  if (!started_) {
    started_ = true;
    lastFrame_ = t;
    return;
  }
  const bool idle = Idle();
  const std::chrono::nanoseconds budget{idle ? 66'666'666 : 16'666'666};
  const auto elapsed = t - lastFrame_;
  if (elapsed < budget) {
    auto* tr = d_.Engine != nullptr ? d_.Engine->Trace() : nullptr;
    const auto z0 = clock::now();
    {
      vorn::core::trace::Scope z =
          vorn::core::trace::Begin(tr, vorn::core::trace::Zone(tr, idle ? "app.idle_wait" : "app.frame_wait"));
      // A function queued for the main thread (an agent's request) ends the rest at once.
      if (auto* jobs = d_.Engine != nullptr ? d_.Engine->Jobs() : nullptr)
        jobs->WaitMain(budget - elapsed);
      else
        std::this_thread::sleep_for(budget - elapsed);
      z.End();
    }
    vorn::core::trace::AddPaceWait(tr, std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - z0).count(),
                                   idle);
  }
  lastFrame_ = clock::now();
}

// An idle editor would draw the same frame fifteen times a second, which under a software
// rasterizer takes most of a core. So an idle frame is first recorded into a probe of the
// renderer, which draws nothing and folds what the views and the interface would draw
// into a fingerprint; only a fingerprint other than the picture's on screen is drawn.
// Frames of an active editor, of play, of a capture or after the window system lost the
// window's contents are drawn as they come.
bool Pacer::Unchanged() {
  render::Renderer* r = d_.Renderer;
  platform::Window* win = d_.Engine != nullptr ? d_.Engine->Window() : nullptr;
  const auto* exposer = dynamic_cast<const platform::Exposer*>(win);
  const uint64_t exposures = exposer != nullptr ? exposer->Exposures() : 0;
  const bool exposed = exposures != exposures_;
  exposures_ = exposures;
  auto* tasks = d_.Tasks();
  if (!d_.Paced || r == nullptr || exposer == nullptr || exposed || !Idle() || d_.PlayState() != 0 ||
      d_.Engine->CapturePending() || (tasks != nullptr && tasks->WantsRender())) {
    shown_ = 0;
    return false;
  }
  r->BeginProbe();
  const bool ran = d_.Hub->ProbeRenderHooks();
  d_.Draw();
  const uint64_t print = r->EndProbe();
  if (!ran || print == 0) {
    shown_ = 0;
    return false;
  }
  if (print == shown_) {
    d_.Hub->DropRenderHooks();
    return true;
  }
  shown_ = print;  // drawn now
  return false;
}

}  // namespace vorn::editor::shell
