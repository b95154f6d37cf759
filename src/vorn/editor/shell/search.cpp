// Search everywhere: the command, the double Shift and the overlay among the dialogs.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/search.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/search.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;

// The registered command, a double Shift and the command's shortcut all end in Open, which alone
// decides whether the overlay may appear. KeyDown gives each event to both key detectors, and only
// the Shift one keeps state between events. The shortcut is looked up in the command registry, so
// it works only once Register has run.
errs::Status Search::Register() {
  if (d_.Search == nullptr) return {};
  static constexpr uint16_t kP = 19;
  return d_.Commands->Register({.ID = "search.everywhere",
                                .Name = "Search Everywhere",
                                .Category = "Edit",
                                .Shortcut = {kP, cmdns::ModPrimary | cmdns::ModShift},
                                .Hint = "Shift Shift",
                                .Order = 400,
                                .Run = [this]() -> errs::Status {
                                  Open(0);
                                  return {};
                                }});
}

void Search::Open(int tab) {
  auto* s = d_.Search;
  // Refused under a shell dialog and while the running game holds the input.
  if (s == nullptr || !d_.Modals->Empty() || s->IsOpen()) return;
  // Without a play session nothing can hold the input, so this check is skipped.
  if (d_.Play != nullptr && d_.Play->Captured()) return;
  s->Open(tab);
}

bool Search::IsOpen() const { return d_.Search != nullptr && d_.Search->IsOpen(); }

void Search::KeyDown(const platform::Event& ev) {
  shiftTap(ev);
  paletteKey(ev);
}

void Search::shiftTap(const platform::Event& ev) {
  static constexpr uint16_t kLeftShift = 225, kRightShift = 229;
  const uint16_t scan = uint16_t(ev.Key.Scan.Code);
  // Any other key between the two presses cancels the pair, so Shift, A, Shift does nothing. Left
  // and right Shift count alike.
  if (scan != kLeftShift && scan != kRightShift) {
    shiftArmed_ = false;
    return;
  }
  // A held Shift neither completes a pair nor renews its time.
  if (ev.Key.Repeat) return;
  const double t = d_.Now ? d_.Now() : 0;
  // Presses at 10.0 and 10.3 open the search. At 10.0 and 10.5 the second starts a new pair, which
  // a press at 10.8 completes. Disarming first keeps a third quick press from counting twice.
  if (shiftArmed_ && t - shiftAt_ < 0.4) {
    shiftArmed_ = false;
    Open(0);
    return;
  }
  shiftArmed_ = true;
  shiftAt_ = t;
}

void Search::paletteKey(const platform::Event& ev) {
  if (ev.Key.Repeat) return;
  auto [d, ok] = d_.Commands->Get("search.everywhere");
  if (!ok || ev.Key.Scan.Code == 0) return;
  // The command's current keys, so a rebinding is honoured.
  const bool match = d.Matches(cmdns::Shortcut{ev.Key.Scan.Code, cmdns::FromInput(ev.Key.Mods)});
  if (match) Open(0);
}

void Search::Draw() {
  auto* s = d_.Search;
  if (s == nullptr) return;
  // A shell dialog takes the window from the overlay.
  if (!d_.Modals->Empty()) {
    if (s->IsOpen()) s->Close();
    return;
  }
  s->Draw(*d_.UI);
}

}  // namespace vorn::editor::shell
