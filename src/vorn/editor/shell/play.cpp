// Play mode in the shell: the Play menu's commands over the play session, starting the
// active scene (or the project's main scene) and stopping, and the texts of the play state.
#include <cstdio>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace svc = vorn::editor::core::services;

std::string scaleText(double scale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", scale);
  return buf;
}

std::string playStatusText(int state, double time, int64_t tick, int64_t frame, double scale) {
  if (state == svc::PlayStopped) return i18n::Tr("editor.shell.state_edit", "Edit");
  const std::string tail = " \u00b7 Tick " + std::to_string(tick) + " \u00b7 Frame " + std::to_string(frame) +
                           " \u00b7 \u00d7" + scaleText(scale);
  if (state == svc::PlayPaused)
    return i18n::Tr("editor.shell.paused_simtime_tail", "Paused {simtime}{tail}",
                    {i18n::Str("simtime", clockTextFine(time)), i18n::Str("tail", tail)});
  return i18n::Tr("editor.shell.play_simtime_tail", "Play {simtime}{tail}",
                  {i18n::Str("simtime", clockText(time)), i18n::Str("tail", tail)});
}

int App::playState() const { return opt_.Play != nullptr ? int(opt_.Play->State()) : 0; }

bool App::canPlay() const {
  auto* d = docs_ ? docs_->Edit() : nullptr;
  return d != nullptr && docs_->PlaySource(d->ID).second;
}

errs::Status App::togglePlay() {
  auto* play = opt_.Play;
  if (play == nullptr) return {};
  if (play->State() != svc::PlayStopped) {
    stopPlay();
    return {};
  }
  errs::Status st;
  if (auto* d = docs_->Edit()) {
    // A prefab opened from a scene plays its hosting scene, which becomes active until
    // play stops.
    auto [src, ok] = docs_->PlaySource(d->ID);
    if (!ok)
      return std::unexpected(errs::New("editor.command", i18n::Tr("editor.shell.play_prefab_hint",
                                                                  "Play runs a scene: open this prefab from a scene "
                                                                  "to play it there")));
    if (src != d) {
      playReturn_ = d->ID;
      docs_->SetActive(src->ID);
    }
    st = play->Start(src);
  } else {
    st = play->StartProject();
  }
  if (st) ws_->Show("game");
  return st;
}

void App::stopPlay() {
  auto* play = opt_.Play;
  if (play == nullptr || play->State() == svc::PlayStopped) return;
  play->Stop();
  // The prefab that play left for its hosting scene is active again.
  if (playReturn_ != 0) {
    if (docs_->Get(playReturn_) != nullptr) docs_->SetActive(playReturn_);
    playReturn_ = 0;
  }
  ws_->Show("scene");
}

errs::Status App::registerPlay() {
  auto* play = opt_.Play;
  if (play == nullptr) return {};
  static constexpr uint16_t kLeft = 80, kRight = 79;
  const auto keys = cmdns::DefaultShortcuts();
  auto running = [play] { return play->State() != svc::PlayStopped; };
  std::vector<cmdns::Desc> all = {
      {.ID = "play.start",
       .Name = "Play",
       .Category = "Play",
       .Order = 100,
       .Label =
           [running] {
             return running() ? i18n::Tr("editor.shell.stop", "Stop") : i18n::Tr("editor.shell.play", "Play");
           },
       .Enabled =
           [this, running] {
             // Play can always be stopped; script errors block starting it.
             if (running()) return true;
             if (opt_.Scripts != nullptr && opt_.Scripts->Errors() != 0) return false;
             if (docs_->Edit() != nullptr) return canPlay();
             return true;
           },
       .Run = [this] { return togglePlay(); }},
      {.ID = "play.pause",
       .Name = "Pause",
       .Category = "Play",
       .Order = 110,
       .Checked = [play] { return play->State() == svc::PlayPaused; },
       .Enabled = running,
       .Run =
           [play]() -> errs::Status {
             play->Pause();
             return {};
           }},
      {.ID = "play.step",
       .Name = "Step Frame",
       .Category = "Play",
       .Order = 120,
       .Enabled = [play] { return play->State() == svc::PlayPaused; },
       .Run =
           [play]() -> errs::Status {
             play->Step();
             return {};
           }},
      {.ID = "play.back",
       .Name = "Step Back",
       .Category = "Play",
       .Shortcut = {kLeft, cmdns::ModPrimary},
       .Order = 121,
       .Enabled = [play] { return play->CanSeekBack(); },
       .Run =
           [play]() -> errs::Status {
             play->StepBack();
             return {};
           }},
      {.ID = "play.forward",
       .Name = "Step Forward",
       .Category = "Play",
       .Shortcut = {kRight, cmdns::ModPrimary},
       .Order = 122,
       .Enabled = running,
       .Run =
           [play]() -> errs::Status {
             play->StepForward();
             return {};
           }},
      {.ID = "play.stop",
       .Name = "Stop",
       .Category = "Play",
       .Order = 130,
       .Enabled = running,
       .Run =
           [this]() -> errs::Status {
             stopPlay();
             return {};
           }},
  };
  for (auto& d : all) {
    if (d.Shortcut.Key == 0)
      if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  }
  return {};
}

}  // namespace vorn::editor::shell
