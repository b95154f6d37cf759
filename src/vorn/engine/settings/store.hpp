// The layered settings store: every registered setting of one running engine, each with
// a default, project, user and session layer; the effective value is that of the highest
// layer that has one (session over user over project over default).
//
// Rules:
//  1. Set up (owner versions, Register), Freeze, load the project and the player's
//     profile, then Start: from then on every change runs the settings' Apply functions,
//     may raise the restart flag, and notifies subscribers.
//  2. Every change of layers after registration goes through one commit: a failing Apply
//     puts every touched setting back and re-applies the old values.
//  3. Frame code reads through a Key (1-based, fixed while the store lives): the readers
//     index the list and allocate nothing. Key looks a path up once, at set-up.
//  4. Main thread only. Apply, EnabledWhen, ChoicesWhen, Validate, Supports, subscribers
//     and after-load functions run inside the operation that calls them and may read the
//     store; a subscriber that changes settings starts a nested commit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/settings/fwd.hpp"

namespace vorn::format::vntext {
struct Field;
}

namespace vorn::engine::settings {

// An owner's settings format version, as the module manifest hands it over.
struct OwnerVersion {
  std::string Owner{};
  int64_t Version = 0;
  MigrateFn Migrate{};
};

// Project or user values by setting.
using Values = std::map<Key, schema::Value>;

// What Check gives: the value normalised to the setting's kind, or the value as given and
// the reason it is refused.
struct Checked {
  schema::Value Value{};
  core::errs::Error Err{};
};

class Store {
 public:
  Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // ---- set-up --------------------------------------------------------------------------
  // Checks and adds a setting; on refusal nothing is added.
  core::errs::Result<settings::Key> Register(settings::Desc d);
  // Sets an owner's version and migration, adding an owner seen for the first time.
  core::errs::Status OwnerVersion(std::string owner, int64_t version, MigrateFn migrate);
  void Freeze() { frozen_ = true; }
  bool Frozen() const { return frozen_; }
  // Lists the names of a list inside a project section, for ChoicesFrom.
  void SetNames(std::function<std::vector<std::string>(std::string_view section, std::string_view list)> fn) {
    names_ = std::move(fn);
  }
  // Writes the encoded player profile; without one nothing is saved.
  void SetPersist(std::function<core::errs::Status(std::span<const uint8_t>)> fn) { persist_ = std::move(fn); }
  // Runs fn now when started, else at Start.
  void AfterLoad(std::function<void()> fn);
  // Applies every setting once and runs the after-load functions; once.
  void Start();

  // ---- readers (a bad key gives the zero answer) ----------------------------------------
  settings::Key Key(std::string_view path) const;
  int64_t Len() const { return int64_t(list_.size()); }
  const settings::Desc* Desc(settings::Key k) const;
  void Each(const std::function<void(settings::Key, const settings::Desc&)>& fn) const;
  const schema::Value& Value(settings::Key k) const {
    const entry* e = at(k);
    return e ? e->eff : zero_;
  }
  bool Bool(settings::Key k) const { return Value(k).I != 0; }
  int64_t Int(settings::Key k) const { return Value(k).I; }
  double Float(settings::Key k) const { return Value(k).F; }
  const std::string& Text(settings::Key k) const { return Value(k).S; }
  Layer Source(settings::Key k) const;
  // The project value when set, else the default.
  const schema::Value& Base(settings::Key k) const;
  std::optional<schema::Value> UserValue(settings::Key k) const;
  std::optional<schema::Value> ProjectValue(settings::Key k) const;
  bool Enabled(settings::Key k) const;
  std::vector<Choice> Choices(settings::Key k) const;
  // The name of the choice equal to the effective value, else the effective text.
  std::string ChoiceName(settings::Key k) const;
  std::string Format(settings::Key k) const;
  std::string FormatValue(settings::Key k, const schema::Value& v) const;
  Checked Check(settings::Key k, const schema::Value& v) const;
  bool NeedsRestart() const { return restart_; }
  bool Dirty() const { return dirty_; }
  bool ReadOnly() const { return readOnly_; }
  // Nothing is saved any more (a profile that must not be replaced).
  void SetReadOnly() { readOnly_ = true; }
  // While a change awaits confirmation: true and the seconds left (never below 0).
  std::pair<bool, double> Pending() const;
  const std::vector<problems::Diagnostic>& Diagnostics() const { return diags_; }
  // The store's diagnostics as a source of the problems service; valid while the store lives.
  problems::Source Problems() const;
  // Owner names in the order they first appeared.
  const std::vector<std::string>& Owners() const { return order_; }
  // An owner's settings version (1 until set); 0 for an unknown owner.
  int64_t VersionOf(std::string_view owner) const;

  // ---- changes ---------------------------------------------------------------------------
  // Calls fn with the key of each setting whose effective value changed (k 0: every
  // setting). The returned function removes the subscription.
  std::function<void()> Subscribe(settings::Key k, std::function<void(settings::Key)> fn);
  // Sets the session layer.
  core::errs::Status Override(settings::Key k, const schema::Value& v);
  core::errs::Status ClearOverride(settings::Key k);
  core::errs::Status ClearOverrides();
  // Replaces the whole project layer: a setting left out loses its project value.
  core::errs::Status SetProject(const Values& values);
  // Sets the store clock; a pending change whose deadline has come reverts.
  void Tick(double now);
  // Keeps the pending change.
  void Confirm() { confirm_.reset(); }
  // Puts back the layers saved for the pending change.
  core::errs::Status RevertPending();
  // Writes the profile through the persist function.
  core::errs::Status Save();
  // A new transaction of player changes.
  Tx Begin();

  // ---- the files: the player's profile and the project's defaults -----------------------
  // Reads a profile into the user layer; empty bytes are no profile.
  core::errs::Status LoadProfile(std::span<const uint8_t> bytes, std::string_view name);
  std::vector<uint8_t> EncodeProfile() const;
  // Reads the project file's "defaults" block into the project layer.
  void LoadProject(const format::vntext::Node* block, std::string_view name);
  // Every project value, for editing.
  Values ProjectValues() const;
  // The "defaults" block for these values; none when it would be empty.
  std::optional<format::vntext::Node> ProjectNode(const Values& values) const;

 private:
  friend class Tx;

  struct entry {
    settings::Desc d;
    schema::Value project{}, user{}, session{}, eff{};
    bool hasProject = false, hasUser = false, hasSession = false;
    Layer src = LayerDefault;
  };
  struct owner;
  struct saved {
    settings::Key k;
    schema::Value project, user, session;
    bool hp, hu, hs;
  };
  struct pending {
    double deadline = 0;
    std::vector<saved> snap;
  };
  struct sub {
    uint64_t id;
    settings::Key key;
    std::function<void(settings::Key)> fn;
  };

  entry* at(settings::Key k) const { return k == 0 || k > list_.size() ? nullptr : list_[k - 1].get(); }
  owner& ownerRecord(const std::string& name);
  static bool recompute(entry& e);
  std::vector<settings::Key> recompute(std::span<const settings::Key> keys);
  Checked check(const entry& e, const schema::Value& v) const;
  std::vector<Choice> choices(const entry& e) const;
  const Choice* choiceOf(const std::vector<Choice>& cs, const schema::Value& v) const;
  std::string text(const entry& e, const schema::Value& v) const;
  std::vector<saved> snapshot(std::span<const settings::Key> keys) const;
  void restore(const std::vector<saved>& snaps);
  core::errs::Status commit(std::span<const settings::Key> keys, const std::function<void()>& mutate);
  void markDirty(const std::vector<saved>& snaps);
  void notify(std::span<const settings::Key> changed);
  void diag(std::string code, problems::Severity sev, std::string msg, std::string setting);
  core::errs::Error refuse(const entry& e, std::string msg) const;

  // Profile and project-file helpers (profile.cpp).
  enum class fileMode : uint8_t { profile, project };
  struct readResult;
  readResult read(const format::vntext::Node& block, fileMode mode, std::string_view name);
  void write(format::vntext::Node& parent, fileMode mode,
             const std::function<const schema::Value*(settings::Key, const entry&)>& select) const;

  static const schema::Value zero_;
  std::vector<std::unique_ptr<entry>> list_;
  core::strs::StringMap<settings::Key> byID_;
  core::strs::StringMap<std::unique_ptr<owner>> owners_;
  std::vector<std::string> order_;
  bool frozen_ = false;
  bool started_ = false;
  std::vector<sub> subs_;
  uint64_t nextSub_ = 0;
  settings::Key preset_ = 0;
  std::function<std::vector<std::string>(std::string_view, std::string_view)> names_;
  std::function<core::errs::Status(std::span<const uint8_t>)> persist_;
  std::vector<std::function<void()>> afterLoad_;
  double now_ = 0;
  std::optional<pending> confirm_;
  bool restart_ = false;
  bool dirty_ = false;
  bool readOnly_ = false;
  std::vector<problems::Diagnostic> diags_;
  uint64_t rev_ = 0;
  std::vector<format::vntext::Node> unknownUser_;
  std::vector<format::vntext::Node> unknownProject_;
  std::shared_ptr<bool> alive_;  // subscriptions' removal functions check that the store lives
};

// Player changes staged and applied together: every staged value takes effect, or none.
class Tx {
 public:
  // Checks and stages a value for a player setting; nothing is staged on failure.
  core::errs::Status Set(settings::Key k, const schema::Value& v);
  core::errs::Status SetID(std::string_view path, const schema::Value& v);
  // Stages the removal of the player's value; a bad key is ignored.
  void Reset(settings::Key k);
  // The staged value; nothing when the key is not staged or staged as a reset.
  std::optional<schema::Value> Value(settings::Key k) const;
  int64_t Len() const { return int64_t(list_.size()); }
  bool Done() const { return done_; }
  // Drops every staged change; the transaction is done.
  void Revert() {
    list_.clear();
    done_ = true;
  }
  // Applies the staged changes, expanding and matching the preset.
  core::errs::Status Apply() { return apply(0); }
  // Applies them and keeps the old values, which come back at the first Tick at or after
  // the deadline unless the store's Confirm comes first. 0 or less behaves as Apply.
  core::errs::Status ApplyWithConfirm(double seconds) { return apply(seconds); }

 private:
  friend class Store;
  explicit Tx(Store* s) : s_(s) {}
  struct change {
    settings::Key k;
    schema::Value v;
    bool reset;
  };
  void stage(change c);
  core::errs::Status apply(double confirm);
  void expandPreset();
  void matchPreset();

  Store* s_;
  std::vector<change> list_;
  bool done_ = false;
};

}  // namespace vorn::engine::settings
