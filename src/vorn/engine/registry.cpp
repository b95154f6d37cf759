/*
 * Collects systems and works out once, at freezing, the order in which each phase runs them.
 * Register checks a description and appends it to descs_, while index_ maps its id to that
 * position; constraints stay unresolved, so a system may name one registered later.
 * Registry::Freeze calls SystemRegistry::freeze, which groups positions by phase, sorts each group
 * with sortPhase and resolve, and stores the run and id lists. Run entries point into descs_, so
 * descs_ must not grow after a successful freeze, and Register's frozen check ensures that.
 */
#include "vorn/engine/registry.hpp"

namespace vorn::engine {

namespace errs = vorn::core::errs;

namespace {

// The function behind a system's Run, found once so the frame loop makes one indirect
// call per system without going through the object's table every time. g++ can name the
// exact function of a bound virtual member; elsewhere a small trampoline does the call.
SystemRegistry::runFn registryRunOf(System* s) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  return reinterpret_cast<SystemRegistry::runFn>(s->*(&System::Run));
#pragma GCC diagnostic pop
#else
  // A lambda without captures converts to a plain function pointer; the virtual call inside it
  // still happens on every run.
  return [](System* sys, Context& ctx) { sys->Run(ctx); };
#endif
}

}  // namespace
using errs::F;

errs::Status SystemRegistry::Register(SystemDesc d) {
  // Tested first, so a frozen registry gives this error even for an invalid description.
  if (reg_->frozen_) return std::unexpected(errs::New("engine.registry.frozen", "registry is frozen", F("system", d.ID)));
  if (d.ID.empty() || !d.System)
    return std::unexpected(
        errs::New("engine.system.invalid", "system needs an id and an implementation", F("system", d.ID)));
  // freeze uses the phase as an array index, so a value out of range has to stop here.
  if (size_t(d.Phase) >= PhaseCount)
    return std::unexpected(errs::New("engine.system.phase_mismatch", "unknown phase", F("system", d.ID),
                                     F("phase", int64_t(d.Phase))));
  if (uint8_t(d.Pause) > uint8_t(PauseMode::PauseWhenPaused))
    return std::unexpected(errs::New("engine.system.invalid", "unknown pause mode", F("system", d.ID)));
  if (index_.contains(d.ID))
    return std::unexpected(errs::New("engine.system.duplicate", "duplicate system id", F("system", d.ID)));
  if (d.Scope == 0) d.Scope = ScopeGame;
  // Done before the move, while d.ID still holds its text and the size of descs_ is still the new
  // system's position.
  index_.emplace(d.ID, descs_.size());
  descs_.push_back(std::move(d));
  return {};
}

std::vector<std::string> SystemRegistry::IDs() const {
  std::vector<std::string> ids;
  ids.reserve(descs_.size());
  for (const auto& d : descs_) ids.push_back(d.ID);
  return ids;
}

std::optional<SystemScope> SystemRegistry::ScopeOf(std::string_view id) const {
  auto it = index_.find(std::string(id));
  if (it == index_.end()) return std::nullopt;
  return descs_[it->second].Scope;
}

const std::vector<std::string>& SystemRegistry::Order(engine::Phase p) const {
  // Static, so the returned reference outlives the call for a phase out of range.
  static const std::vector<std::string> none;
  return size_t(p) < PhaseCount ? order_[size_t(p)] : none;
}

// Turns a name into a position in descs_. A system of another phase is refused, because sortPhase
// numbers only its own group and local.at would throw for a position outside it.
errs::Result<size_t> SystemRegistry::resolve(engine::Phase p, const std::string& id,
                                            const std::string& dependency) const {
  auto it = index_.find(dependency);
  if (it == index_.end())
    return std::unexpected(errs::New("engine.system.unknown_dependency", "unknown system in ordering constraint",
                                     F("system", id), F("dependency", dependency)));
  engine::Phase dp = descs_[it->second].Phase;
  if (dp != p)
    return std::unexpected(errs::New("engine.system.phase_mismatch", "ordering constraint crosses phases",
                                     F("system", id), F("dependency", dependency), F("phase", String(p)),
                                     F("dependency_phase", String(dp))));
  return it->second;
}

// Kahn's method; among the ready systems the one registered first goes next.
errs::Result<std::vector<size_t>> SystemRegistry::sortPhase(engine::Phase p, const std::vector<size_t>& group) const {
  const size_t n = group.size();
  std::vector<size_t> result;
  if (n == 0) return result;
  // Positions in descs to numbers within the group.
  std::unordered_map<size_t, size_t> local;
  for (size_t i = 0; i < n; ++i) local.emplace(group[i], i);

  // succ[i] lists the systems waiting for i, and pending[j] counts the constraints still holding j
  // back.
  std::vector<std::vector<size_t>> succ(n);
  std::vector<size_t> pending(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const SystemDesc& d = descs_[group[i]];
    for (const auto& name : d.Before) {
      auto r = resolve(p, d.ID, name);
      if (!r) return std::unexpected(r.error());
      size_t j = local.at(*r);
      succ[i].push_back(j);
      // A name listed twice adds two edges and raises the count by two; placing system i later
      // walks both edges, so the count still reaches zero.
      ++pending[j];
    }
    for (const auto& name : d.After) {
      auto r = resolve(p, d.ID, name);
      if (!r) return std::unexpected(r.error());
      size_t j = local.at(*r);
      // After is the same edge as Before, turned round: the named system releases this one.
      succ[j].push_back(i);
      ++pending[i];
    }
  }

  std::vector<bool> placed(n, false);
  result.reserve(n);
  for (size_t step = 0; step < n; ++step) {
    size_t next = n;
    // The scan restarts at the first system after each placement. With A, B, C registered and C
    // before A, it places B, then C, then A.
    for (size_t i = 0; i < n; ++i) {
      if (!placed[i] && pending[i] == 0) {
        next = i;
        break;
      }
    }
    // Systems remain but none is ready, so there is a cycle. The list names everything unplaced,
    // including systems that merely wait on the cycle.
    if (next == n) {
      std::string waiting;
      for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        if (!waiting.empty()) waiting += ',';
        waiting += descs_[group[i]].ID;
      }
      return std::unexpected(errs::New("engine.system.cycle", "system ordering has a cycle", F("phase", String(p)),
                                       F("systems", waiting)));
    }
    placed[next] = true;
    result.push_back(group[next]);
    for (size_t j : succ[next]) --pending[j];
  }
  return result;
}

errs::Status SystemRegistry::freeze() {
  std::array<std::vector<size_t>, PhaseCount> groups;
  // Walking descs_ in order keeps each group in registration order, which the tie rule in
  // sortPhase relies on.
  for (size_t i = 0; i < descs_.size(); ++i) groups[size_t(descs_[i].Phase)].push_back(i);

  // Built aside, so that a failure leaves the registry as it was.
  std::array<std::vector<scopedSystem>, PhaseCount> runs;
  std::array<std::vector<std::string>, PhaseCount> ids;
  for (size_t ph = 0; ph < PhaseCount; ++ph) {
    auto sorted = sortPhase(engine::Phase(ph), groups[ph]);
    if (!sorted) return std::unexpected(sorted.error());
    for (size_t pos : *sorted) {
      const SystemDesc& d = descs_[pos];
      // Raw pointers: the shared_ptr in descs_ keeps the system alive, and &d stays valid while
      // descs_ does not reallocate.
      runs[ph].push_back(scopedSystem{registryRunOf(d.System.get()), d.System.get(), &d, d.Scope, d.Pause, 0, d.Phase});
      ids[ph].push_back(d.ID);
    }
  }
  phases_ = std::move(runs);
  order_ = std::move(ids);
  return {};
}

errs::Status Registry::Freeze() {
  if (frozen_) return {};
  // frozen_ is set only after success, so after a failure more systems can be registered and
  // Freeze called again.
  if (auto st = systems_.freeze(); !st) return st;
  frozen_ = true;
  return {};
}

}  // namespace vorn::engine
