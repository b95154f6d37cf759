/*
 * Keeps claims in lists keyed by node and property hash, and finds the outdated ones by comparing
 * pass marks. Begin raises an owner's mark, each claim copies it, and End erases that owner's
 * entries still carrying an older one. The held, seen and total counters must match the lists,
 * since End and HeldKey use them to skip work.
 */
#include "vorn/scene/propclaim/propclaim.hpp"

#include "vorn/core/errs/errs.hpp"

namespace vorn::scene::propclaim {

Table::Table() { owners_.push_back({}); }

Table::owner& Table::of(Owner o) {
  if (o >= owners_.size()) throw core::errs::Panic("propclaim: owner " + std::to_string(o) + " was never registered");
  return owners_[o];
}

Owner Register(Table* t, std::string_view name) {
  if (!t) return 0;
  for (size_t i = 1; i < t->owners_.size(); i++)
    if (t->owners_[i].name == name) return Owner(i);
  // The placeholder counts here, so the last id given is 255, the largest an Owner can hold. The 0
  // returned after that makes later claim calls do nothing.
  if (t->owners_.size() >= 256) return 0;
  t->owners_.push_back({std::string(name), 0, 0, 0});
  return Owner(t->owners_.size() - 1);
}

std::string_view Name(const Table* t, Owner o) {
  if (!t || o == 0 || o >= t->owners_.size()) return {};
  return t->owners_[o].name;
}

uint64_t Revision(const Table* t) { return t ? t->rev_ : 0; }

void Begin(Table* t, Owner o) {
  if (!t || o == 0) return;
  Table::owner& ow = t->of(o);
  // One increment outdates all of the owner's claims at once, without touching the entries.
  ow.mark++;
  ow.seen = 0;
}

void Claim(Table* t, Owner o, NodeHandle h, const propref::Ref& ref) { ClaimAt(t, o, h, ref.Hash(), ref, nullptr); }

namespace {
void renewClaim(Table::owner& ow, entry& e) {
  if (e.mark == ow.mark) return;  // renewed twice in one pass counts once
  e.mark = ow.mark;
  ow.seen++;
}
}  // namespace

void ClaimAt(Table* t, Owner o, NodeHandle h, uint64_t prop, const propref::Ref& ref, Slot* slot) {
  if (!t || o == 0) return;
  Table::owner& ow = t->of(o);
  // Only the revision is compared, not the node or property, so a caller must keep a separate slot
  // for each claim.
  if (slot && slot->ent && slot->rev == t->rev_) {
    renewClaim(ow, *slot->ent);
    return;
  }
  std::vector<entry>& list = t->m_[Table::key{h, prop}];
  for (entry& e : list) {
    if (e.owner != o || !e.ref.Same(ref)) continue;
    renewClaim(ow, e);
    if (slot) *slot = {t->rev_, &e};
    return;
  }
  list.push_back({o, ref, ow.mark});
  ow.held++;
  ow.seen++;
  t->total_++;
  // Raised before the slot is filled, so that the new slot matches the table's revision.
  t->rev_++;
  if (slot) *slot = {t->rev_, &list.back()};
}

void End(Table* t, Owner o) {
  if (!t || o == 0) return;
  Table::owner& ow = t->of(o);
  // When every held claim was renewed, the scan is skipped and the revision stays, so slots and
  // readers' answers remain valid.
  if (ow.seen == ow.held) return;
  for (auto it = t->m_.begin(); it != t->m_.end();) {
    std::vector<entry>& list = it->second;
    for (size_t i = 0; i < list.size();) {
      // After an erase the next entry sits at i, so i advances only when nothing was removed.
      if (list[i].owner == o && list[i].mark != ow.mark) {
        list.erase(list.begin() + std::ptrdiff_t(i));
        ow.held--;
        t->total_--;
      } else {
        i++;
      }
    }
    it = list.empty() ? t->m_.erase(it) : std::next(it);
  }
  t->rev_++;
}

// A pass with no claims in it: everything the owner holds is outdated when End runs.
void Drop(Table* t, Owner o) {
  Begin(t, o);
  End(t, o);
}

std::pair<Owner, bool> Held(const Table* t, NodeHandle h, const propref::Ref& ref, Owner o) {
  return HeldKey(t, h, ref.Hash(), ref, o);
}

std::pair<Owner, bool> HeldKey(const Table* t, NodeHandle h, uint64_t prop, const propref::Ref& ref, Owner o) {
  if (!t || t->total_ == 0) return {0, false};
  // If all claims are o's own, say 4 of 4, nobody else can hold one.
  if (o != 0 && o < t->owners_.size() && t->total_ == t->owners_[o].held) return {0, false};
  auto it = t->m_.find(Table::key{h, prop});
  if (it == t->m_.end()) return {0, false};
  for (const entry& e : it->second)
    if (e.owner != o && e.ref.Overlaps(ref)) return {e.owner, true};
  return {0, false};
}

}  // namespace vorn::scene::propclaim
