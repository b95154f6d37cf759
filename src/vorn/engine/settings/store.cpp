/*
 * Holds the registered settings and derives each effective value from its layers: a session
 * override beats a user value, which beats a project value, which beats the default. Register and
 * OwnerVersion refuse once the store is frozen; Start applies the effective values and then runs
 * the queued callbacks. Changes go through commit, which saves the touched layers, mutates,
 * recomputes and applies, then either puts everything back or marks unsaved user changes and
 * notifies subscribers. A key is an entry's position plus one, so list_ must keep its order, and 0
 * means no setting.
 */
#include "vorn/engine/settings/store.hpp"

#include <algorithm>
#include <utility>

#include "vorn/engine/settings/internal.hpp"

namespace vorn::engine::settings {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using errs::F;
using schema::Kind;

namespace {

errs::Error settingsRefuse(const std::string& path, std::string msg) {
  return errs::New("engine.module", std::move(msg), F("setting", path));
}

std::string settingsKeyName(settings::Key k) { return "#" + std::to_string(k); }

errs::Error settingsNoSuch(settings::Key k) {
  return settingsRefuse(settingsKeyName(k), "setting " + settingsKeyName(k) + " does not exist");
}

bool settingsStorable(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int64: case Kind::Float64: case Kind::Vec2:
    case Kind::Color: case Kind::String: case Kind::Enum: case Kind::List:
      return true;
    default:
      return false;
  }
}

const schema::Value& settingsZero() {
  // Being static, this gives Base something lasting to refer to for an unknown key.
  static const schema::Value z{};
  return z;
}

}  // namespace

const schema::Value Store::zero_{};

// The flag is only a sign of life: unsubscribe functions hold it weakly and see it expire with the
// store.
Store::Store() : alive_(std::make_shared<bool>(true)) {}

Store::~Store() = default;

Store::owner& Store::ownerRecord(const std::string& name) {
  auto it = owners_.find(name);
  if (it != owners_.end()) return *it->second;
  // The name enters order_ only when its record is created, so each owner appears there once, in
  // order of first use. Records sit behind pointers, so a returned reference survives growth of
  // the map.
  order_.push_back(name);
  return *owners_.emplace(name, std::make_unique<owner>()).first->second;
}

errs::Error Store::refuse(const entry& e, std::string msg) const { return settingsRefuse(e.d.ID, std::move(msg)); }

// ---- set-up ------------------------------------------------------------------------------

errs::Result<Key> Store::Register(settings::Desc d) {
  // This refers into d, so it must not be read after d is moved into the entry; from there on the
  // id comes from the entry.
  const std::string& id = d.ID;
  if (frozen_)
    return std::unexpected(settingsRefuse(id, "setting " + id + " is registered after the settings were frozen"));
  // The dot belongs to the prefix: owner "audio" accepts "audio.gain" but not "audiox.gain".
  if (d.Owner.empty() || !id.starts_with(d.Owner + ".") || !ValidPath(id))
    return std::unexpected(
        settingsRefuse(id, "setting " + id + " must be named " + d.Owner + ".<name> with letters, digits and dots"));
  if (!settingsStorable(d.Kind))
    return std::unexpected(
        settingsRefuse(id, "setting " + id + " has the unsupported kind " + std::string(schema::String(d.Kind))));
  if (byID_.contains(id)) return std::unexpected(settingsRefuse(id, "setting " + id + " is registered twice"));

  for (auto& c : d.Choices) {
    // A choice that cannot take the setting's kind keeps its value; the store's checks
    // then never match it.
    if (auto n = Normalize(d.Kind, c.Value); n.Ok) c.Value = std::move(n.Value);
    if (c.Label.empty()) c.Label = c.Name;
  }
  if (d.Default.Kind == Kind::Invalid) d.Default = zeroOf(d);
  // The default goes through the same normalising as the values checked later, so that comparing
  // the two is meaningful.
  auto def = Normalize(d.Kind, d.Default);
  if (!def.Ok)
    return std::unexpected(
        settingsRefuse(id, "setting " + id + " has a default of kind " + std::string(schema::String(d.Default.Kind))));
  d.Default = std::move(def.Value);

  // A store takes one preset at most, and it must be an enum with a choice named exactly "Custom".
  if (d.Preset) {
    if (preset_ != 0) return std::unexpected(settingsRefuse(id, "setting " + id + " is a second preset"));
    bool custom = std::any_of(d.Choices.begin(), d.Choices.end(), [](const Choice& c) { return c.Name == "Custom"; });
    if (d.Kind != Kind::Enum || !custom)
      return std::unexpected(settingsRefuse(id, "setting " + id + " is a preset and needs enum choices with Custom"));
  }

  // Every refusal lies above this point, so a refused setting leaves no owner, entry or key
  // behind.
  ownerRecord(d.Owner);
  auto e = std::make_unique<entry>();
  e->eff = d.Default;
  e->d = std::move(d);
  list_.push_back(std::move(e));
  // The size is taken after the insertion, so the first setting gets key 1.
  auto k = settings::Key(list_.size());
  byID_.emplace(list_.back()->d.ID, k);
  if (list_.back()->d.Preset) preset_ = k;
  return k;
}

errs::Status Store::OwnerVersion(std::string name, int64_t version, MigrateFn migrate) {
  if (frozen_)
    return std::unexpected(settingsRefuse(name, "setting " + name + " version is set after the settings were frozen"));
  if (version < 1) return std::unexpected(settingsRefuse(name, "setting " + name + " version must be positive"));
  // An owner can be given a version before it has any setting. A second call replaces both the
  // version and the migration.
  owner& o = ownerRecord(name);
  o.version = version;
  o.migrate = std::move(migrate);
  return {};
}

void Store::AfterLoad(std::function<void()> fn) {
  if (!fn) return;
  // Once started there is nothing left to wait for, so the callback runs at once, inside this
  // call.
  if (started_) {
    fn();
    return;
  }
  afterLoad_.push_back(std::move(fn));
}

void Store::Start() {
  if (started_) return;
  // This is set before anything is applied, so a callback that calls AfterLoad runs directly and a
  // nested Start returns at once.
  started_ = true;
  for (auto& ep : list_) {
    entry& e = *ep;
    if (!e.d.Apply) continue;
    if (auto ok = e.d.Apply(e.eff); !ok) {
      diag("CFG004", problems::Warning, e.d.ID + " could not be applied: " + ok.error().Text() + ", the project value is used",
           e.d.ID);
      // Without the user layer, recompute falls to the project value or the default, unless a
      // session override stands above them. The new value is applied once, and that result is
      // ignored.
      e.hasUser = false;
      recompute(e);
      (void)e.d.Apply(e.eff);
    }
  }
  // The callbacks run in the order they were added, after the whole apply pass, so they see any
  // fallback values.
  auto queued = std::exchange(afterLoad_, {});
  for (auto& fn : queued) fn();
}

// ---- readers -----------------------------------------------------------------------------

Key Store::Key(std::string_view path) const {
  auto it = byID_.find(path);
  return it == byID_.end() ? 0 : it->second;
}

const Desc* Store::Desc(settings::Key k) const {
  const entry* e = at(k);
  return e ? &e->d : nullptr;
}

void Store::Each(const std::function<void(settings::Key, const settings::Desc&)>& fn) const {
  for (size_t i = 0; i < list_.size(); ++i) fn(settings::Key(i + 1), list_[i]->d);
}

Layer Store::Source(settings::Key k) const {
  const entry* e = at(k);
  return e ? e->src : LayerDefault;
}

const schema::Value& Store::Base(settings::Key k) const {
  const entry* e = at(k);
  if (!e) return settingsZero();
  // User and session values are left out on purpose: this is the value beneath them. The reference
  // points into the entry, so a later SetProject can change what it reads.
  return e->hasProject ? e->project : e->d.Default;
}

std::optional<schema::Value> Store::UserValue(settings::Key k) const {
  const entry* e = at(k);
  if (!e || !e->hasUser) return std::nullopt;
  return e->user;
}

std::optional<schema::Value> Store::ProjectValue(settings::Key k) const {
  const entry* e = at(k);
  if (!e || !e->hasProject) return std::nullopt;
  return e->project;
}

bool Store::Enabled(settings::Key k) const {
  const entry* e = at(k);
  if (!e) return false;
  // The condition receives the store and can depend on other settings. Without one a setting is
  // enabled, while an unknown key is not.
  return e->d.EnabledWhen ? e->d.EnabledWhen(*this) : true;
}

std::vector<Choice> Store::Choices(settings::Key k) const {
  const entry* e = at(k);
  return e ? choices(*e) : std::vector<Choice>{};
}

std::string Store::ChoiceName(settings::Key k) const {
  const entry* e = at(k);
  if (!e) return {};
  auto cs = choices(*e);
  const Choice* c = choiceOf(cs, e->eff);
  return c ? c->Name : e->eff.S;
}

std::string Store::Format(settings::Key k) const {
  const entry* e = at(k);
  return e ? text(*e, e->eff) : std::string();
}

std::string Store::FormatValue(settings::Key k, const schema::Value& v) const {
  const entry* e = at(k);
  return e ? text(*e, v) : std::string();
}

Checked Store::Check(settings::Key k, const schema::Value& v) const {
  const entry* e = at(k);
  if (!e) return Checked{v, settingsNoSuch(k)};
  return check(*e, v);
}

std::pair<bool, double> Store::Pending() const {
  if (!confirm_) return {false, 0};
  // The clock moves only with Tick. A deadline of 15 at time 12.5 leaves 2.5, and a deadline
  // already passed gives 0 instead of a negative number.
  return {true, std::max(confirm_->deadline - now_, 0.0)};
}

problems::Source Store::Problems() const {
  problems::Source src;
  // Both functions capture this store, so the source must not be used after the store is gone. The
  // revision grows with each diagnostic.
  src.Revision = [this] { return rev_; };
  src.Append = [this](std::vector<problems::Diagnostic> list) {
    list.insert(list.end(), diags_.begin(), diags_.end());
    return list;
  };
  return src;
}

int64_t Store::VersionOf(std::string_view name) const {
  auto it = owners_.find(name);
  return it == owners_.end() ? 0 : it->second->version;
}

// ---- rules -------------------------------------------------------------------------------

bool Store::recompute(entry& e) {
  // With default 1, project 2 and user 3 the result is 3; a session override of 4 makes it 4, and
  // clearing that brings back 3.
  const schema::Value* v = &e.d.Default;
  Layer src = LayerDefault;
  if (e.hasSession) {
    v = &e.session;
    src = LayerSession;
  } else if (e.hasUser) {
    v = &e.user;
    src = LayerUser;
  } else if (e.hasProject) {
    v = &e.project;
    src = LayerProject;
  }
  const bool changed = !Equal(*v, e.eff);
  if (changed) e.eff = *v;
  // The source is updated even when the value stays the same. A user value of 2 over a project
  // value of 2 changes the source but returns false, so nothing is applied or notified.
  e.src = src;
  return changed;
}

std::vector<Key> Store::recompute(std::span<const settings::Key> keys) {
  std::vector<settings::Key> changed;
  for (settings::Key k : keys)
    if (entry* e = at(k); e && recompute(*e)) changed.push_back(k);
  return changed;
}

std::vector<Choice> Store::choices(const entry& e) const {
  // Fixed choices win over computed ones, and those over names from a section. An empty result
  // means that the setting is not limited to choices.
  if (!e.d.Choices.empty()) return e.d.Choices;
  if (e.d.ChoicesWhen) return e.d.ChoicesWhen(*this);
  std::vector<Choice> out;
  if (e.d.ChoicesFrom.Section.empty() || !names_) return out;
  int64_t pos = 0;
  for (auto& n : names_(e.d.ChoicesFrom.Section, e.d.ChoicesFrom.List)) {
    // An integer setting stores the position: names "Low" and "High" become 0 and 1, so reordering
    // the names changes what a stored number means. Other kinds store the name itself.
    schema::Value v = e.d.Kind == Kind::Int64 ? schema::Value{.Kind = Kind::Int64, .I = pos}
                                              : schema::Value{.Kind = Kind::String, .S = n};
    out.push_back(Choice{n, n, std::move(v)});
    ++pos;
  }
  return out;
}

// The result points into cs, so the caller must keep that vector while using it.
const Choice* Store::choiceOf(const std::vector<Choice>& cs, const schema::Value& v) const {
  for (const auto& c : cs)
    if (Equal(c.Value, v)) return &c;
  return nullptr;
}

std::string Store::text(const entry& e, const schema::Value& v) const {
  auto cs = choices(e);
  if (const Choice* c = choiceOf(cs, v)) return c->Label.empty() ? c->Name : c->Label;
  return plain(v);
}

Checked Store::check(const entry& e, const schema::Value& v) const {
  const std::string& id = e.d.ID;
  // The tests run from kind to range, choices, Validate and Supports, and the later ones see the
  // normalised value. A failure hands back the caller's value unchanged, together with the error.
  auto n = Normalize(e.d.Kind, v);
  if (!n.Ok)
    return Checked{v, refuse(e, "setting " + id + " expects " + std::string(schema::String(e.d.Kind)) + ", got " +
                                    std::string(schema::String(v.Kind)))};
  schema::Value nv = std::move(n.Value);
  if (e.d.Kind == Kind::Int64 || e.d.Kind == Kind::Float64) {
    double x = e.d.Kind == Kind::Int64 ? double(nv.I) : nv.F;
    // The bounds themselves are allowed: with a range of 0 to 1, 1 passes and 1.01 is refused.
    if ((e.d.HasMin && x < e.d.Min) || (e.d.HasMax && x > e.d.Max))
      return Checked{v, refuse(e, "setting " + id + " is out of range: " + core::strs::FormatFloat(x))};
  }
  if (e.d.Kind != Kind::List) {
    auto cs = choices(e);
    // An empty choice list accepts any value at this step, which includes a setting whose names
    // cannot be looked up yet.
    if (!cs.empty() && !choiceOf(cs, nv)) return Checked{v, refuse(e, "setting " + id + " has no choice " + plain(nv))};
  }
  if (e.d.Validate)
    if (auto ok = e.d.Validate(nv); !ok) return Checked{v, refuse(e, "setting " + id + " " + ok.error().Text())};
  if (e.d.Supports && !e.d.Supports(nv))
    return Checked{v, refuse(e, "setting " + id + " value " + text(e, nv) + " is not supported here")};
  // The store keeps its own list: later changes of the caller's list do not reach it.
  if (nv.Kind == Kind::List && nv.List) nv.List = std::make_shared<const std::vector<schema::Value>>(*nv.List);
  return Checked{std::move(nv), {}};
}

// ---- commits -----------------------------------------------------------------------------

std::vector<Store::saved> Store::snapshot(std::span<const settings::Key> keys) const {
  // Only the layers and their flags are saved. The effective value follows from them, so restore
  // has to be followed by a recompute.
  std::vector<saved> out;
  out.reserve(keys.size());
  for (settings::Key k : keys)
    if (const entry* e = at(k)) out.push_back(saved{k, e->project, e->user, e->session, e->hasProject, e->hasUser, e->hasSession});
  return out;
}

void Store::restore(const std::vector<saved>& snaps) {
  for (const auto& s : snaps) {
    entry& e = *at(s.k);
    e.project = s.project;
    e.user = s.user;
    e.session = s.session;
    e.hasProject = s.hp;
    e.hasUser = s.hu;
    e.hasSession = s.hs;
  }
}

errs::Status Store::commit(std::span<const settings::Key> keys, const std::function<void()>& mutate) {
  // The keys must cover every setting that mutate touches; a change outside them would be neither
  // recomputed, put back nor marked for saving.
  std::vector<saved> snaps = snapshot(keys);
  mutate();
  std::vector<settings::Key> changed = recompute(keys);
  // Before Start, changes are only stored. Start later applies whatever value is in effect by
  // then.
  if (!started_) {
    markDirty(snaps);
    return {};
  }
  for (size_t i = 0; i < changed.size(); ++i) {
    entry& e = *at(changed[i]);
    if (!e.d.Apply) continue;
    auto ok = e.d.Apply(e.eff);
    if (ok) continue;
    // Everything goes back, and what was applied is applied again with the old values.
    restore(snaps);
    recompute(keys);
    // If A, B and C changed and B fails, A and B are applied again with their old values and C is
    // left alone. The failing one is included because it may have taken effect in part.
    for (size_t j = 0; j <= i; ++j) {
      entry& back = *at(changed[j]);
      if (back.d.Apply) (void)back.d.Apply(back.eff);
    }
    std::string why = ok.error().Text();
    diag("CFG003", problems::Error, e.d.ID + " could not be applied: " + why + "; the previous settings are back", e.d.ID);
    return std::unexpected(refuse(e, "setting " + e.d.ID + " could not be applied: " + why));
  }
  // Only a changed effective value asks for a restart; a user value hidden beneath a session
  // override does not.
  for (settings::Key k : changed)
    if (at(k)->d.Flags.Has(FlagRestart)) restart_ = true;
  markDirty(snaps);
  // Subscribers come last, when values and flags are settled, because a callback may start another
  // commit.
  notify(changed);
  return {};
}

void Store::markDirty(const std::vector<saved>& snaps) {
  for (const auto& s : snaps) {
    const entry& e = *at(s.k);
    if (e.d.Flags.Has(FlagNoSave)) continue;
    // Only the user layer counts, so overrides and project values leave the profile clean, as does
    // setting a user value equal to the old one.
    if (e.hasUser != s.hu || (e.hasUser && !Equal(e.user, s.user))) dirty_ = true;
  }
}

void Store::notify(std::span<const settings::Key> changed) {
  for (settings::Key k : changed) {
    // By position, reading the length again: callbacks may subscribe or unsubscribe.
    for (size_t i = 0; i < subs_.size(); ++i) {
      // A subscription with key 0 hears about every changed setting.
      if (subs_[i].key != 0 && subs_[i].key != k) continue;
      auto fn = subs_[i].fn;  // kept alive through the call even if it unsubscribes itself
      fn(k);
    }
  }
}

void Store::diag(std::string code, problems::Severity sev, std::string msg, std::string setting) {
  problems::Diagnostic d;
  d.Owner = "engine";
  d.Code = std::move(code);
  d.Severity = sev;
  d.Message = std::move(msg);
  d.Subject.Kind = problems::SubjectSetting;
  d.Subject.Setting = std::move(setting);
  diags_.push_back(std::move(d));
  ++rev_;
}

// ---- changes -----------------------------------------------------------------------------

std::function<void()> Store::Subscribe(settings::Key k, std::function<void(settings::Key)> fn) {
  // Ids count upward, so calling an unsubscribe function twice removes nothing that belongs to a
  // later subscriber.
  const uint64_t id = ++nextSub_;
  subs_.push_back(sub{id, k, std::move(fn)});
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, id] {
    // This must come first: once the store is gone, the captured pointer may not be touched.
    if (alive.expired()) return;
    std::erase_if(subs_, [id](const sub& s) { return s.id == id; });
  };
}

errs::Status Store::Override(settings::Key k, const schema::Value& v) {
  entry* e = at(k);
  if (!e) return std::unexpected(settingsNoSuch(k));
  Checked c = check(*e, v);
  if (c.Err) return std::unexpected(c.Err);
  const settings::Key keys[] = {k};
  return commit(keys, [&] {
    e->session = std::move(c.Value);
    e->hasSession = true;
  });
}

errs::Status Store::ClearOverride(settings::Key k) {
  entry* e = at(k);
  // Clearing an override that is not there, or an unknown key, counts as success and skips the
  // commit.
  if (!e || !e->hasSession) return {};
  const settings::Key keys[] = {k};
  return commit(keys, [&] {
    e->session = schema::Value{};
    e->hasSession = false;
  });
}

errs::Status Store::ClearOverrides() {
  std::vector<settings::Key> keys;
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i]->hasSession) keys.push_back(settings::Key(i + 1));
  // One commit covers all the overrides, so if one setting cannot be applied, every override comes
  // back.
  return commit(keys, [&] {
    for (settings::Key k : keys) {
      at(k)->session = schema::Value{};
      at(k)->hasSession = false;
    }
  });
}

errs::Status Store::SetProject(const Values& values) {
  // The given values replace the whole project layer. With A and B set, passing B and C clears A.
  // All values are checked before anything changes, so one bad value leaves the layer as it was.
  Values normalised;
  for (const auto& [k, v] : values) {
    entry* e = at(k);
    if (!e || !e->d.Flags.Has(FlagProject))
      return std::unexpected(
          settingsRefuse(e ? e->d.ID : settingsKeyName(k), "setting " + settingsKeyName(k) + " has no project value"));
    Checked c = check(*e, v);
    if (c.Err) return std::unexpected(c.Err);
    normalised.emplace(k, std::move(c.Value));
  }
  std::vector<settings::Key> keys;
  // Walking list_ puts the keys in registration order, which is then the order in which they are
  // applied and notified.
  for (size_t i = 0; i < list_.size(); ++i) {
    auto k = settings::Key(i + 1);
    if (normalised.contains(k) || list_[i]->hasProject) keys.push_back(k);
  }
  return commit(keys, [&] {
    for (settings::Key k : keys) {
      entry& e = *at(k);
      if (auto it = normalised.find(k); it != normalised.end()) {
        e.project = it->second;
        e.hasProject = true;
      } else {
        e.project = schema::Value{};
        e.hasProject = false;
      }
    }
  });
}

void Store::Tick(double now) {
  now_ = now;
  if (confirm_ && now >= confirm_->deadline) (void)RevertPending();
}

errs::Status Store::RevertPending() {
  if (!confirm_) return {};
  pending p = std::move(*confirm_);
  // The pending state is cleared before the commit, so a callback that calls Tick or RevertPending
  // finds nothing to revert, and a failed revert is not repeated on each tick.
  confirm_.reset();
  std::vector<settings::Key> keys;
  for (const auto& s : p.snap) keys.push_back(s.k);
  // Going through commit means that the old layers are applied and subscribers told, just as for
  // any other change.
  return commit(keys, [&] { restore(p.snap); });
}

errs::Status Store::Save() {
  // With no writer or a read-only profile this reports success without writing, and dirty_ keeps
  // its state.
  if (!persist_ || readOnly_) return {};
  std::vector<uint8_t> bytes = EncodeProfile();
  if (auto ok = persist_(bytes); !ok) {
    diag("CFG005", problems::Error, "the settings profile could not be written: " + ok.error().Text(), "");
    return ok;
  }
  // The flag is cleared only after a successful write, so a failed one still shows that there is
  // something to save.
  dirty_ = false;
  return {};
}

Tx Store::Begin() { return Tx(this); }

}  // namespace vorn::engine::settings
