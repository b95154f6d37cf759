// The settings screen's state: which settings it shows, the edits it stages and how it
// applies them; the world's clock is paused while it is open.
#include <algorithm>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/settings/settings.hpp"

namespace vorn::modules::settings {

namespace errs = vorn::core::errs;

void View::Open() {
  // A second Open must not get past here: it would record the pause made by the first one as the
  // game's own state, and Close would then leave the game paused.
  if (open_) return;
  open_ = true;
  if (world_ && world_->Time) {
    openedFrame_ = world_->Time->Frame();
    paused_ = world_->Time->Paused();
    world_->Time->SetPaused(true);
  }
  if (cat_.empty()) {
    auto cs = Cats();
    if (!cs.empty()) cat_ = cs.front();
  }
  refresh();
}

void View::Close() {
  if (!open_) return;
  open_ = false;
  cancelCapture();
  draft_.clear();
  note_.clear();
  // A game that was already paused before the screen opened stays paused.
  if (world_ && world_->Time) world_->Time->SetPaused(paused_);
}

bool View::Shows(est::Key k, std::string_view cat) const {
  const est::Desc* d = st_->Desc(k);
  if (!d || !d->Flags.Has(est::FlagUser)) return false;
  // A setting can appear twice: an Audio setting with the accessibility flag is listed under both
  // Audio and Accessibility.
  return d->Category == cat || (cat == "Accessibility" && d->Flags.Has(est::FlagAccessibility));
}

std::vector<std::string> View::Cats() const {
  std::vector<std::string> out;
  for (std::string_view c : Categories) {
    bool any = false;
    st_->Each([&](est::Key k, const est::Desc&) { any = any || Shows(k, c); });
    if (any) out.emplace_back(c);
  }
  return out;
}

void View::Select(std::string_view cat) {
  cat_ = std::string(cat);
  cancelCapture();
  refresh();
}

void View::refresh() {
  keys_.clear();
  st_->Each([&](est::Key k, const est::Desc&) {
    if (Shows(k, cat_)) keys_.push_back(k);
  });
  // The stable sort keeps settings with equal Order in the sequence the store lists them.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [&](est::Key a, est::Key b) { return st_->Desc(a)->Order < st_->Desc(b)->Order; });
  scroll_ = 0;
}

schema::Value View::Shown(est::Key k) const {
  auto it = draft_.find(k);
  return it != draft_.end() ? it->second : st_->Value(k);
}

void View::Defaults() {
  // Only the current category is staged; edits made in other categories stay as they are.
  for (est::Key k : keys_) draft_[k] = st_->Base(k);
}

errs::Status View::Apply() {
  est::Tx tx = st_->Begin();
  bool confirm = false;
  for (const auto& [k, v] : draft_) {
    if (auto ok = tx.Set(k, v); !ok) {
      note_ = ok.error().Text();
      // Nothing has been applied yet, and the draft is kept so the player can correct the value
      // and try again.
      return ok;
    }
    // One setting with the confirm flag puts the whole transaction under the 15 second wait,
    // including values that need no confirmation themselves.
    confirm = confirm || st_->Desc(k)->Flags.Has(est::FlagConfirm);
  }
  auto ok = confirm ? tx.ApplyWithConfirm(ConfirmSeconds) : tx.Apply();
  if (!ok) {
    note_ = ok.error().Text();
    return ok;
  }
  draft_.clear();
  note_ = st_->NeedsRestart() ? i18n::Tr("settings.restart", "Some changes apply after a restart") : "";
  return {};
}

}  // namespace vorn::modules::settings
