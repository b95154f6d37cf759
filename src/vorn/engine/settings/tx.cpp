// Player changes: staged, checked as they are staged, applied together through the
// store's commit, with preset expansion and matching.
#include <algorithm>

#include "vorn/engine/settings/internal.hpp"

namespace vorn::engine::settings {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using errs::F;

// Keeps at most one change per key. A later change takes the place of the earlier one, so Len does
// not grow and the original order holds. Value depends on this, as it returns the first match.
void Tx::stage(change c) {
  for (auto& x : list_) {
    if (x.k == c.k) {
      x = std::move(c);
      return;
    }
  }
  list_.push_back(std::move(c));
}

// Tests the key, then the player flag, then the value, and stages the normalised value that check
// returns. Apply writes that value to the user layer without calling check on it again.
errs::Status Tx::Set(settings::Key k, const schema::Value& v) {
  const Store::entry* e = s_->at(k);
  if (!e) {
    // A bad key has no path to show, so the error names the number, such as "#9".
    std::string name = "#" + std::to_string(k);
    return std::unexpected(errs::New("engine.module", "setting " + name + " does not exist", F("setting", name)));
  }
  if (!e->d.Flags.Has(FlagUser))
    return std::unexpected(s_->refuse(*e, "setting " + e->d.ID + " is not a player setting"));
  Checked c = s_->check(*e, v);
  if (c.Err) return std::unexpected(c.Err);
  stage(change{k, std::move(c.Value), false});
  return {};
}

errs::Status Tx::SetID(std::string_view path, const schema::Value& v) {
  settings::Key k = s_->Key(path);
  if (k == 0)
    return std::unexpected(
        errs::New("engine.module", "setting " + std::string(path) + " does not exist", F("setting", path)));
  return Set(k, v);
}

// Needs a valid key and nothing else; neither the player flag nor the presence of a player value
// is looked at.
void Tx::Reset(settings::Key k) {
  if (!s_->at(k)) return;
  stage(change{k, schema::Value{}, true});
}

std::optional<schema::Value> Tx::Value(settings::Key k) const {
  for (const auto& c : list_)
    if (c.k == k) return c.reset ? std::nullopt : std::optional<schema::Value>(c.v);
  return std::nullopt;
}

// Turns a staged preset choice into staged changes for the settings that name a value for it. With
// Low staged, a setting whose Presets map Low to 100 gains a change to 100. It must run before
// apply collects its keys, or the added settings would be missing from the snapshot and the
// commit.
void Tx::expandPreset() {
  const settings::Key pk = s_->preset_;
  if (pk == 0) return;
  auto staged = std::find_if(list_.begin(), list_.end(), [&](const change& c) { return c.k == pk; });
  if (staged == list_.end() || staged->reset) return;
  const Store::entry& pe = *s_->at(pk);
  auto cs = s_->choices(pe);
  const Choice* chosen = s_->choiceOf(cs, staged->v);
  // Custom stands for whatever the settings hold already, so it brings no values with it.
  if (!chosen || chosen->Name == "Custom") return;
  const std::string name = chosen->Name;
  // The push_back in this loop may reallocate list_, so the iterator staged must not be used from
  // here on.
  for (size_t i = 0; i < s_->list_.size(); ++i) {
    const auto k = settings::Key(i + 1);
    const Store::entry& e = *s_->list_[i];
    auto it = e.d.Presets.find(name);
    if (it == e.d.Presets.end()) continue;
    // Explicit changes win over the preset.
    if (std::any_of(list_.begin(), list_.end(), [&](const change& c) { return c.k == k; })) continue;
    // A preset value that fails its check is left out, and the rest of the transaction goes ahead.
    Checked c = s_->check(e, it->second);
    if (!c.Err) list_.push_back(change{k, std::move(c.Value), false});
  }
}

// Moves the selector to the preset that the settings now add up to, or to Custom. It runs inside
// the commit, after the staged changes have reached the user layers. A selector staged by the
// player, even as a reset, is left as it is.
void Tx::matchPreset() {
  const settings::Key pk = s_->preset_;
  if (pk == 0) return;
  if (std::any_of(list_.begin(), list_.end(), [&](const change& c) { return c.k == pk; })) return;
  const bool presetsTouched = std::any_of(list_.begin(), list_.end(), [&](const change& c) {
    // The lookup cannot give null, because Set and Reset turn bad keys away.
    return !s_->at(c.k)->d.Presets.empty();
  });
  if (!presetsTouched) return;

  // A preset matches when some setting names a value for it and every such setting now
  // holds that value at its top layer.
  auto matches = [&](const std::string& name) {
    // Without this flag, a choice that no setting mentions would count as a match.
    bool any = false;
    for (const auto& ep : s_->list_) {
      const Store::entry& e = *ep;
      auto it = e.d.Presets.find(name);
      if (it == e.d.Presets.end()) continue;
      any = true;
      auto n = Normalize(e.d.Kind, it->second);
      // Reads the layers and not eff, because the changes were just written to the layers and
      // nothing in this function refreshes eff.
      const schema::Value& top = e.hasSession ? e.session : e.hasUser ? e.user : e.hasProject ? e.project : e.d.Default;
      if (!Equal(n.Value, top)) return false;
    }
    return any;
  };
  Store::entry& pe = *s_->at(pk);
  // If several presets match, the first in choice order wins.
  std::string chosen = "Custom";
  for (const auto& c : pe.d.Choices) {
    if (c.Name == "Custom") continue;
    if (matches(c.Name)) {
      chosen = c.Name;
      break;
    }
  }
  for (const auto& c : pe.d.Choices) {
    if (c.Name != chosen) continue;
    pe.user = c.Value;
    pe.hasUser = true;
    break;
  }
}

// Works once: done_ is set before the commit, so a transaction that failed cannot be retried, and
// a second call returns success without doing anything.
errs::Status Tx::apply(double confirm) {
  if (done_ || list_.empty()) {
    done_ = true;
    return {};
  }
  done_ = true;
  expandPreset();
  std::vector<settings::Key> keys;
  keys.reserve(list_.size() + 1);
  for (const auto& c : list_) keys.push_back(c.k);
  // The selector may move, so it takes part even when not staged.
  if (s_->preset_ != 0 && std::find(keys.begin(), keys.end(), s_->preset_) == keys.end()) keys.push_back(s_->preset_);
  // Taken before the commit changes the layers, so it holds the old values, the selector's
  // included, for a later revert.
  auto snaps = s_->snapshot(keys);
  auto ok = s_->commit(keys, [&] {
    for (const auto& c : list_) {
      Store::entry& e = *s_->at(c.k);
      if (c.reset) {
        e.user = schema::Value{};
        e.hasUser = false;
      } else {
        e.user = c.v;
        e.hasUser = true;
      }
    }
    matchPreset();
  });
  if (!ok) return ok;
  // Reached after a successful commit only. With the clock at 100 and 15 seconds given, the
  // deadline is 115.
  if (confirm > 0) s_->confirm_ = Store::pending{s_->now_ + confirm, std::move(snaps)};
  return {};
}

}  // namespace vorn::engine::settings
