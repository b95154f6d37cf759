// Play mode in the shell: the Play menu's commands over the play session, starting the
// active scene (or the project's main scene) and stopping, and the texts of the play state.
#include <charconv>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace svc = vorn::editor::core::services;
namespace ctxns = vorn::editor::core::context;

// Connects the command registry and the interface to the play session, keeping the active document
// and the visible panel in step with it. Toggle chooses what to play, may switch from a prefab to
// its hosting scene, and notes the prefab in playReturn_; Stop ends the session and lets Returned
// use up that note. The time scale is set from commands, a popup or a typed answer, the first two
// offering the values of kShellScales. Commands are registered only when a session exists, and
// their closures hold its raw pointer, so it must outlive them.
std::string scaleText(double scale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", scale);
  return buf;
}

// The tail is shared by the paused and playing texts: tick 120, frame 60 and scale 0.5 give " ·
// Tick 120 · Frame 60 · ×0.5". A state that is neither stopped nor paused reads as playing.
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

// A missing session reports 0, so callers need not check for one first.
int PlayMode::State() const { return d_.Play != nullptr ? int(d_.Play->State()) : 0; }

// False when no document is being edited, although Toggle would then start the project; a caller
// that wants that case must test Edit() itself, as the play.start command does.
bool PlayMode::CanPlay() const {
  auto* d = d_.Docs ? d_.Docs->Edit() : nullptr;
  return d != nullptr && d_.Docs->PlaySource(d->ID).second;
}

errs::Status PlayMode::Toggle() {
  auto* play = d_.Play;
  if (play == nullptr) return {};
  if (play->State() != svc::PlayStopped) {
    Stop();
    return {};
  }
  // Scripts changed in the editor reach the game: their pending autosaves are written first.
  if (d_.Code != nullptr) d_.Code->FlushAutosave();
  errs::Status st;
  if (auto* d = d_.Docs->Edit()) {
    // A prefab opened from a scene plays its hosting scene, which becomes active until
    // play stops.
    auto [src, ok] = d_.Docs->PlaySource(d->ID);
    // Refused before the active document or the session is touched, so there is nothing to undo.
    if (!ok)
      return std::unexpected(errs::New("editor.command", i18n::Tr("editor.shell.play_prefab_hint",
                                                                  "Play runs a scene: open this prefab from a scene "
                                                                  "to play it there")));
    if (src != d) {
      // The id is kept rather than the pointer because the prefab may be closed during play. With
      // prefab 7 hosted by scene 3, this stores 7, makes 3 active and starts 3.
      playReturn_ = d->ID;
      d_.Docs->SetActive(src->ID);
    }
    st = play->Start(src);
  } else {
    st = play->StartProject();
  }
  // The game panel comes forward only after a successful start; on an error the user stays where
  // they were and the caller gets the status.
  if (st) d_.Workspace->Show("game");
  return st;
}

void PlayMode::Stop() {
  auto* play = d_.Play;
  // A call while already stopped ends here, so it does not pull the scene panel to the front.
  if (play == nullptr || play->State() == svc::PlayStopped) return;
  play->Stop();
  Returned();
  d_.Workspace->Show("scene");
}

void PlayMode::Returned() {
  // The prefab that play left for its hosting scene is active again.
  if (playReturn_ != 0) {
    // A prefab closed in the meantime is skipped. The note is cleared either way, so a later call
    // changes nothing.
    if (d_.Docs->Get(playReturn_) != nullptr) d_.Docs->SetActive(playReturn_);
    playReturn_ = 0;
  }
}

errs::Status PlayMode::RegisterCommands() {
  auto* play = d_.Play;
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
             if (d_.Scripts != nullptr && d_.Scripts->Errors() != 0) return false;
             // Without an edited document the command stays enabled, because Toggle then starts
             // the project.
             if (d_.Docs->Edit() != nullptr) return CanPlay();
             return true;
           },
       .Run = [this] { return Toggle(); }},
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
             Stop();
             return {};
           }},
  };
  for (auto& d : all) {
    // A shortcut written in the list above wins; key 0 means none was given, and the default table
    // is asked by id. A command missing there too is registered without one.
    if (d.Shortcut.Key == 0)
      if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  }
  return {};
}

namespace {
// RegisterTime loops over exactly six entries, so its bound must change with this list: a shorter
// list would be read past its end, a longer one would give the popup values that have no command.
// The position is also part of the command id, so reordering gives play.scale.3, now ×1, another
// speed.
constexpr double kShellScales[] = {0.1, 0.25, 0.5, 1, 2, 4};
}  // namespace

void PlayMode::askTimeScale() {
  auto* play = d_.Play;
  if (play == nullptr) return;
  char buf[32];
  // Writes the shortest text that reads back as the same double, so the field starts at the exact
  // scale. For 0.3333 it shows 0.3333, where scaleText would give 0.333.
  const auto end = std::to_chars(buf, buf + sizeof buf, play->Scale()).ptr;
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.time_scale", "Time scale");
  q.Message = i18n::Tr("editor.shell.from_0_to_8_1", "From 0 to 8, 1 is normal speed");
  q.Fields = {i18n::Tr("editor.shell.scale", "Scale")};
  q.Values = {std::string(buf, end)};
  q.Buttons = {i18n::Tr("editor.shell.set", "Set"), i18n::Tr("editor.shell.cancel", "Cancel")};
  q.Submit = [this, play](const std::vector<std::string>& vals) {
    const auto v = vals.empty() ? std::nullopt : vorn::core::strs::ParseFloat(vorn::core::strs::TrimSpace(vals[0]));
    // The range test is negated as a whole so that NaN, which fails every comparison, is rejected
    // along with -0.5 and 9. The ends 0 and 8 are accepted.
    if (!v || !(*v >= 0 && *v <= 8)) {
      d_.Notices->Notify(ctxns::LevelWarning,
                   i18n::Tr("editor.shell.time_scale_must_be_a", "Time scale must be a number from 0 to 8"));
      return;
    }
    play->SetScale(*v);
  };
  d_.Notices->Ask(std::move(q));
}

errs::Status PlayMode::RegisterTime() {
  auto* play = d_.Play;
  if (play == nullptr) return {};
  static constexpr uint16_t kEscape = 41;
  std::vector<cmdns::Desc> all;
  // This function has no fallback loop for shortcuts, so the default is looked up here; an id the
  // table lacks yields an empty shortcut.
  all.push_back({.ID = "play.step_fixed",
                 .Name = "Step Fixed Tick",
                 .Category = "Play",
                 .Shortcut = cmdns::DefaultShortcuts()["play.step_fixed"],
                 .Order = 125,
                 .Enabled = [play] { return play->State() == svc::PlayPaused; },
                 .Run = [play]() -> errs::Status {
                   play->StepFixed();
                   return {};
                 }});
  for (int i = 0; i < 6; ++i) {
    const double v = kShellScales[i];
    // Orders 200 to 205 and 290 share a hundred that differs from the 100 to 150 of the other
    // commands, so the native menu separates the speeds from them when the group is untitled.
    all.push_back({.ID = "play.scale." + std::to_string(i),
                   .Name = "Time Scale \u00d7" + scaleText(v),
                   .Category = "Play",
                   .Order = 200 + i,
                   .Label = [v] {
                     // Translated at each call, unlike Name, so the label can follow a change of
                     // language.
                     return i18n::Tr("editor.shell.time_scale_times", "Time Scale \u00d7{v}",
                                     {i18n::Str("v", scaleText(v))});
                   },
                   .Checked = [play, v] { return play->Scale() == v; },
                   .Run = [play, v]() -> errs::Status {
                     play->SetScale(v);
                     return {};
                   }});
  }
  all.push_back({.ID = "play.scale.custom",
                 .Name = "Time Scale\u2026",
                 .Category = "Play",
                 .Order = 290,
                 .Run = [this]() -> errs::Status {
                   askTimeScale();
                   return {};
                 }});
  all.push_back({.ID = "play.release_input",
                 .Name = "Release Game Input",
                 .Category = "Play",
                 .Shortcut = {kEscape, cmdns::ModShift},
                 .Order = 150,
                 .Enabled = [play] { return play->Captured(); },
                 .Run = [play]() -> errs::Status {
                   play->ReleaseInput();
                   return {};
                 }});
  for (auto& d : all)
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

void PlayMode::ScalePopup(uint64_t popup) {
  auto* play = d_.Play;
  auto& c = *d_.UI;
  // The session is tested first so that no popup is begun without one. Once BeginPopup returns
  // true, the code must reach EndPopup, so add no early return below.
  if (play == nullptr || !c.BeginPopup(popup, 120)) return;
  // The tick needs exact equality, so a typed scale such as 0.3 leaves these entries unticked.
  for (const double v : kShellScales)
    if (vorn::ui::widgets::Entry(c, "\u00d7" + scaleText(v), "", "", "", true, play->Scale() == v, true))
      play->SetScale(v);
  vorn::ui::widgets::Separator(c);
  if (vorn::ui::widgets::Entry(c, i18n::Tr("editor.shell.custom", "Custom\u2026"), "", "play.speed", "", true, false,
                               false))
    askTimeScale();
  c.EndPopup();
}

}  // namespace vorn::editor::shell
