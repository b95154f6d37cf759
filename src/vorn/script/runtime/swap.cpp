// Hot swap of script code (load beside the old modules, migrate, commit or abort) and
// the deferred-call queue through which hosts run swaps between frames.
#include <algorithm>

#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;

// Calls go in the order LoadModules, Migrate, then Commit or Abort. Until Commit the instances
// keep their old type and field block, and the new types and blocks wait in this object. It holds
// a reference to the runtime, which must outlive it.
class Swap final : public reload::Swap {
 public:
  Swap(Runtime& r, schema::Registry* reg) : r_(r), reg_(reg) {}

  errs::Status LoadModules(std::span<const std::shared_ptr<const bytecode::Module>> mods) override;
  errs::Result<Migration> Migrate(const Carry& carry) override;
  errs::Result<std::vector<vm::InstanceID>> Commit(uint64_t gen, const std::function<bool(std::string_view)>& changed) override;
  void Abort() override;

 private:
  // The plan for one instance, at the same index as in inst_. A set typ means migrated, kill means
  // its script is gone, and neither means Migrate skipped it.
  struct move {
    detail::scriptType* typ = nullptr;
    int64_t base = -1;
    bool kill = false;
  };
  using pickFn = const vm::Func* detail::scriptType::*;
  std::vector<vm::InstanceID> reschedule(const std::vector<vm::InstanceID>& list, pickFn pick, bool newcomers,
                                         int pause) const;

  Runtime& r_;
  schema::Registry* reg_;
  detail::typeList types_;
  detail::typeMap byName_;
  std::vector<schema::TypeRef> descs_;
  // Engaged only between a successful Migrate and Commit or Abort. Commit uses that to refuse
  // calls out of order.
  std::optional<std::vector<move>> moves_;
  bool loaded_ = false;
};

// Without a registry argument the one from the options is used. If that is null too, the schema
// steps of LoadModules and Commit are skipped.
std::unique_ptr<reload::Swap> Runtime::BeginSwap(schema::Registry* reg) {
  return std::make_unique<runtime::Swap>(*this, reg ? reg : opt_.Schema);
}

errs::Status Swap::LoadModules(std::span<const std::shared_ptr<const bytecode::Module>> mods) {
  if (!r_.m_) return std::unexpected(errs::Plain("script runtime is not linked"));
  if (r_.m_->Busy()) return std::unexpected(errs::Plain("script machine is running a call"));
  const vm::Resolver resolve = r_.opt_.Bindings->Resolver();
  std::vector<vm::Module*> loaded;
  for (const auto& m : mods) {
    auto l = r_.m_->Load(m, resolve);
    if (!l) return std::unexpected(l.error());
    loaded.push_back(*l);
  }
  if (auto st = r_.m_->Link(loaded); !st) return st;
  // The descriptions are checked here, while the swap can still be refused, and kept so that
  // Commit can hand the same ones to SetDynamic.
  if (reg_) {
    auto d = Describe(mods, &r_.opt_.Bindings->Surface());
    if (!d) return std::unexpected(d.error());
    if (auto st = reg_->CheckDynamic(*d); !st) return st;
    descs_ = std::move(*d);
  }
  r_.buildTypes(loaded, types_, byName_);
  // Set last, so that any failure above leaves Migrate refusing to run.
  loaded_ = true;
  return {};
}

errs::Result<reload::Swap::Migration> Swap::Migrate(const Carry& carry) {
  if (!loaded_) return std::unexpected(errs::Plain("new modules are not loaded"));
  std::vector<move> moves(r_.inst_.size());
  Migration out;
  for (size_t j = 0; j < r_.inst_.size(); ++j) {
    const detail::instance& in = r_.inst_[j];
    if (in.state == StateDead || in.base < 0) continue;
    // The lookup uses the old name, yet the type found may have a new one, as with a script
    // renamed through @former. That is why carry gets both names.
    auto it = byName_.find(in.typ->name);
    if (it == byName_.end()) {
      moves[j].kill = true;
      out.Killed++;
      continue;
    }
    detail::scriptType* nt = it->second;
    // The new block starts from the new type's initial values, so a field that carry does not
    // write keeps its initial value.
    const int64_t base = nt->vals.append(nt->init);
    auto fresh = nt->vals.block(base);
    auto old = in.typ->vals.block(in.base);
    // Slot 0 is copied here and not left to carry. Declared fields come after it: the first field
    // of a script is in slot 1.
    fresh[0] = old[0];
    out.Carried += carry(in.typ->name, nt->name, old, fresh);
    out.Migrated++;
    moves[j] = move{nt, base, false};
  }
  moves_ = std::move(moves);
  return out;
}

// Rebuilds a schedule list: survivors keep their old order, then newcomers follow by identifier.
// With the list 3, 1, 3 and instances 1 to 3 all qualifying, the result is 3, 1, 2. Commit must
// have switched the instances to their new types first, because the test reads in.typ.
std::vector<vm::InstanceID> Swap::reschedule(const std::vector<vm::InstanceID>& list, pickFn pick, bool newcomers,
                                             int pause) const {
  auto qualifies = [&](vm::InstanceID id) {
    const detail::instance& in = r_.inst_[id - 1];
    // State and base are tested before typ is followed, since Commit leaves the old type pointer
    // in the instances it frees.
    if (in.state == StateDead || in.base < 0 || (in.typ->*pick) == nullptr) return false;
    return pause < 0 || in.typ->pause == pause;
  };
  std::vector<vm::InstanceID> out;
  // Identifiers start at 1 and index this directly, hence the extra element.
  std::vector<bool> seen(r_.inst_.size() + 1, false);
  for (vm::InstanceID id : list) {
    if (id == 0 || id > r_.inst_.size() || seen[id] || !qualifies(id)) continue;
    seen[id] = true;
    out.push_back(id);
  }
  if (newcomers)
    for (vm::InstanceID id = 1; id <= r_.inst_.size(); ++id)
      if (!seen[id] && qualifies(id)) out.push_back(id);
  return out;
}

errs::Result<std::vector<vm::InstanceID>> Swap::Commit(uint64_t gen, const std::function<bool(std::string_view)>& changed) {
  if (!moves_) return std::unexpected(errs::Plain("instances are not migrated"));
  if (reg_) {
    // The one step that can fail comes before any instance is touched, so an error here leaves the
    // instances on their old code.
    if (auto st = reg_->SetDynamic(descs_); !st) return std::unexpected(st.error());
  }
  // Nothing below fails.
  std::vector<vm::InstanceID> reloaded;
  bool freed = false;
  for (size_t j = 0; j < moves_->size(); ++j) {
    detail::instance& in = r_.inst_[j];
    const move& mv = (*moves_)[j];
    const vm::InstanceID id = vm::InstanceID(j + 1);
    if (mv.typ) {
      in.typ = mv.typ;
      in.base = mv.base;
      mv.typ->live++;
      // A faulted instance is revived only if its script changed, asked under the new name. The
      // next test comes after this one so that revived instances get their Reloaded call too.
      if (in.state == StateFaulted && changed(mv.typ->name)) in.state = StateRunning;
      if (in.state == StateRunning && mv.typ->reloaded) reloaded.push_back(id);
    } else if (mv.kill || (in.state == StateDead && in.base >= 0)) {
      // Reached for a dropped script or a dead instance that still owns a block. Setting base to
      // -1 keeps a later swap from putting the same identifier on the free list twice.
      in.state = StateDead;
      in.base = -1;
      r_.instFree_.push_back(id);
      freed = true;
    }
  }
  // Freed identifiers are handed out again, so they must leave the node lists, or an old node
  // would appear to own the new instance.
  if (freed) {
    for (auto it = r_.byNode_.begin(); it != r_.byNode_.end();) {
      std::erase_if(it->second, [&](vm::InstanceID id) { return r_.inst_[id - 1].state == StateDead; });
      it = it->second.empty() ? r_.byNode_.erase(it) : std::next(it);
    }
  }
  // Releases the old types, so it must follow the loop that moved the migrated instances off them.
  r_.types_ = std::move(types_);
  r_.byName_ = std::move(byName_);
  r_.setListen();
  using T = detail::scriptType;
  // The three update lists differ by pause mode, 0, 1 or 2. An instance whose script changed its
  // mode drops out of one list and joins another as a newcomer.
  r_.update_ = reschedule(r_.update_, &T::update, true, 0);
  r_.always_ = reschedule(r_.always_, &T::update, true, 1);
  r_.whenPaused_ = reschedule(r_.whenPaused_, &T::update, true, 2);
  r_.fixed_ = reschedule(r_.fixed_, &T::fixed, true, -1);
  // No newcomers here: an instance that was not already waiting for Ready does not get it just
  // because the new code declares one.
  r_.ready_ = reschedule(r_.ready_, &T::ready, false, -1);
  r_.resetTypeStats();
  r_.gen_ = gen;
  r_.dirty_ = false;
  moves_.reset();
  return reloaded;
}

// Nothing has to be undone in the instances, as only Commit changes them.
void Swap::Abort() {
  types_.clear();
  byName_.clear();
  descs_.clear();
  moves_.reset();
  loaded_ = false;
}

void Runtime::CallReloaded(std::span<const vm::InstanceID> ids) {
  for (vm::InstanceID id : ids) {
    if (id == 0 || id > inst_.size()) continue;
    // The state is read just before each call, because an earlier Reloaded may have changed this
    // instance.
    const instance& in = inst_[id - 1];
    if (in.state == StateRunning && in.base >= 0 && in.typ->reloaded) call(id, in.typ->reloaded, {});
  }
  if (m_) collectCheck();
}

// May be called from any thread: the queue is touched only under dmu_.
void Runtime::Defer(std::function<void()> fn) {
  std::lock_guard lk(dmu_);
  deferred_.push_back(std::move(fn));
}

void Runtime::RunDeferred() {
  // While the machine is unlinked or inside a call, the queue is left as it is for a later run.
  if (!m_ || m_->Busy()) return;
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lk(dmu_);
    // The batch is taken under the lock but run without it, so a deferred function can call Defer
    // without deadlock. What it adds waits for the next RunDeferred.
    run.swap(deferred_);
  }
  for (auto& fn : run) fn();
}

}  // namespace vorn::script::runtime
