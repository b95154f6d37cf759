/*
 * Merges the diagnostics of registered sources into one list without repeated keys. Collect first
 * reads the revisions and hashes them; if the hash is unchanged it returns the stored list,
 * otherwise it asks the changed sources again and rebuilds the list from their cached answers.
 */
#include "vorn/engine/problems/problems.hpp"

#include <algorithm>

namespace vorn::engine::problems {

namespace {
constexpr uint64_t problemsFNVOffset = 0xCBF29CE484222325ull;
constexpr uint64_t problemsFNVPrime = 0x100000001B3ull;
}  // namespace

std::string Diagnostic::Key() const {
  // Empty fields still write their separator, so a value cannot slip into its neighbour's place.
  std::string k;
  k.reserve(Owner.size() + Code.size() + 96 + Subject.Field.size() + Subject.Setting.size() + Subject.File.size());
  k += Owner;
  k += '|';
  k += Code;
  k += '|';
  k += std::to_string(Subject.Kind);
  k += '|';
  k += Subject.Node.String();
  k += '|';
  k += Subject.Field;
  k += '|';
  k += Subject.Asset.String();
  k += '|';
  k += Subject.Setting;
  k += '|';
  k += Subject.File;
  k += ':';
  k += std::to_string(Subject.Line);
  k += ':';
  k += std::to_string(Subject.Col);
  return k;
}

Service::Service() : alive_(std::make_shared<bool>(true)) {}

std::shared_ptr<Service> New() { return std::make_shared<Service>(); }

std::function<void()> Service::Add(Source src) {
  const uint64_t id = ++next_;
  entries_.push_back(entry{.id = id, .src = std::move(src)});
  ++gen_;
  // The closure holds only a weak pointer, which expires with the service, so it can tell before
  // touching the service's members.
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, id] {
    if (alive.expired()) return;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    entries_.erase(it);
    ++gen_;
  };
}

Collected Service::Collect() {
  // Starting from the generation makes adding or removing a source change the hash, even if the
  // source has no revision.
  uint64_t h = (gen_ ^ problemsFNVOffset) * problemsFNVPrime;
  bool unrevisioned = false;
  for (auto& e : entries_) {
    if (e.src.Revision) {
      e.cur = e.src.Revision();
      h = (h ^ e.cur) * problemsFNVPrime;
    } else {
      unrevisioned = true;
    }
  }
  if (valid_ && h == rev_ && !unrevisioned) return {list_, h};

  list_.clear();
  seen_.clear();
  for (auto& e : entries_) {
    if (!e.src.Append) continue;
    if (!e.src.Revision || !e.ok || e.rev != e.cur) {
      e.cached.clear();
      // Handing over the cleared vector lets its storage be reused.
      e.cached = e.src.Append(std::move(e.cached));
      e.rev = e.cur;
      // Stays false without a revision, so such an answer is never reused.
      e.ok = bool(e.src.Revision);
    }
    for (const auto& d : e.cached)
      if (seen_.insert(d.Key()).second) list_.push_back(d);
  }
  rev_ = h;
  valid_ = true;
  return {list_, h};
}

std::pair<Diagnostic, int64_t> Service::Blocking() {
  Collected c = Collect();
  const Diagnostic* first = nullptr;
  int64_t n = 0;
  for (const auto& d : c.List) {
    if (!d.BlocksPlay || d.Severity != Error) continue;
    if (!first) first = &d;
    ++n;
  }
  return {first ? *first : Diagnostic{}, n};
}

Collected Collect(Service* s) { return s ? s->Collect() : Collected{}; }

}  // namespace vorn::engine::problems
