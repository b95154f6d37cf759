// Rewind keyframes and the state hash of playback. The component stores capture the
// records with their hidden runtime state; the keyframe holds only the bindings' state,
// and the hash adds the hidden play state that the stores do not hash.
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::animation {

namespace {

// Flat parallel arrays: nodes[i] goes with count[i] for players, anodes[i] with acount[i] for
// animators. The bindings of both lie end to end in vals, lasts and flags, players first. Counts
// of 2, -1 and 1 mean three entries in vals, the middle record having had no runtime entry.
struct animKey final : core::rewind::Key {
  std::vector<NodeHandle> nodes, anodes;
  std::vector<int32_t> count, acount;
  std::vector<anim::Value> vals, lasts;
  std::vector<uint8_t> flags;

  // One player with two bindings counts as 4 + 8 + 40 * 4 + 2 = 174 bytes.
  int64_t Size() const override {
    return int64_t(4 * (count.size() + acount.size()) + 8 * (nodes.size() + anodes.size()) +
                   40 * (vals.size() + lasts.size()) + flags.size());
  }
  // Clearing keeps the vectors' capacity, so a key reused by Capture need not allocate again.
  void clear() {
    nodes.clear();
    anodes.clear();
    count.clear();
    acount.clear();
    vals.clear();
    lasts.clear();
    flags.clear();
  }
  // A missing runtime entry is stored as -1, which keeps it apart from an entry with 0 bindings.
  void add(const std::vector<binding>* bs, std::vector<int32_t>& counts) {
    if (!bs) {
      counts.push_back(-1);
      return;
    }
    counts.push_back(int32_t(bs->size()));
    for (const binding& b : *bs) {
      vals.push_back(b.base);
      lasts.push_back(b.last);
      // The bits must match those read in animRestoreBinds: hasBase and wrote without live give 5.
      flags.push_back(uint8_t((b.hasBase ? 1 : 0) | (b.live ? 2 : 0) | (b.wrote ? 4 : 0)));
    }
  }
};

// Puts a record's captured binding state back when it still fits; the next offset.
size_t animRestoreBinds(std::vector<binding>* bs, int32_t n, const animKey& k, size_t at, bool& dirty) {
  // The offset moves by the captured count even when the record no longer fits, so the next record
  // still reads its own values: 3 bindings at offset 4 give 7 either way. A count of -1 moves
  // nothing but does set dirty.
  const size_t step = n < 0 ? 0 : size_t(n);
  if (n < 0 || !bs || bs->size() != size_t(n) || at + step > k.vals.size()) {
    dirty = true;
    return at + step;
  }
  for (size_t j = 0; j < step; ++j) {
    binding& b = (*bs)[j];
    b.base = k.vals[at + j];
    b.last = k.lasts[at + j];
    b.hasBase = k.flags[at + j] & 1;
    b.live = k.flags[at + j] & 2;
    b.wrote = k.flags[at + j] & 4;
  }
  return at + step;
}

// Index 5 with Gen 2 gives 0x200000005. Gen is widened before the shift, and a reused index with a
// new Gen gets another key.
uint64_t animKeyOf(NodeHandle n) { return uint64_t(n.Gen) << 32 | n.Index; }

}  // namespace

// Overwrites prev and returns it when it is an animKey, so the caller must be done with its old
// contents; null or another kind of key leads to a new one.
std::shared_ptr<core::rewind::Key> Service::Capture(std::shared_ptr<core::rewind::Key> prev) {
  std::shared_ptr<animKey> k = std::dynamic_pointer_cast<animKey>(prev);
  if (k)
    k->clear();
  else
    k = std::make_shared<animKey>();
  if (auto* ps = scene::storeOf<AnimationPlayer>(*scene))
    ps->EachAll([&](NodeHandle n, AnimationPlayer* c) {
      k->nodes.push_back(n);
      player* p = findPlayer(n, *c);
      k->add(p ? &p->binds : nullptr, k->count);
    });
  if (auto* as = scene::storeOf<Animator>(*scene))
    as->EachAll([&](NodeHandle n, Animator* c) {
      k->anodes.push_back(n);
      animator* a = findAnimator(n, *c);
      k->add(a ? &a->binds : nullptr, k->acount);
    });
  return k;
}

// Walks players and then animators, as Capture does, because one offset runs through both. An
// entry that is gone or has another number of bindings is left as it is and sets dirty.
void Service::Restore(const core::rewind::Key& key) {
  const auto* k = dynamic_cast<const animKey*>(&key);
  if (!k) {
    dirty = true;
    return;
  }
  size_t at = 0;
  for (size_t i = 0; i < k->nodes.size() && i < k->count.size(); ++i) {
    auto it = players.find(animKeyOf(k->nodes[i]));
    at = animRestoreBinds(it == players.end() ? nullptr : &it->second.binds, k->count[i], *k, at, dirty);
  }
  for (size_t i = 0; i < k->anodes.size() && i < k->acount.size(); ++i) {
    auto it = anims.find(animKeyOf(k->anodes[i]));
    at = animRestoreBinds(it == anims.end() ? nullptr : &it->second.binds, k->acount[i], *k, at, dirty);
  }
}

void Service::Hash(core::rewind::Hasher& h) {
  h.String("animation.service");
  if (auto* ps = scene::storeOf<AnimationPlayer>(*scene))
    ps->EachAll([&](NodeHandle n, AnimationPlayer* c) {
      h.U32(n.Index);
      h.U32(n.Gen);
      // The time of a player on another domain stays out, so worlds that differ just in that time
      // hash alike.
      if (c->TimeDomain == TimeDomain::Game) h.F64(c->st.time);
      h.F32(c->st.seek);
      h.U32(c->st.cmd);
      h.Bool(c->st.playing);
      h.Bool(c->st.paused);
      h.Bool(c->st.first);
      h.Bool(c->st.started);
      h.Bool(c->st.autoPlayed);
    });
  if (auto* as = scene::storeOf<Animator>(*scene))
    as->EachAll([&](NodeHandle n, Animator* c) {
      h.U32(n.Index);
      h.U32(n.Gen);
      const animatorState& st = c->st;
      // Here the whole machine state is left out on another domain, not the times alone;
      // parameters, commands and the fade are still hashed.
      if (c->TimeDomain == TimeDomain::Game) {
        h.Int(st.m.State);
        h.F64(st.m.Time);
        h.F64(st.m.Last);
        h.Int(st.m.Prev);
        h.F64(st.m.PrevTime);
        h.F64(st.m.PrevLast);
        h.F32(st.m.BlendT);
        h.F32(st.m.BlendDur);
        h.Bool(st.m.Blend);
        h.Bool(st.m.Started);
      }
      for (double p : st.params) h.F64(p);
      h.U64(st.ctrl.Hi);
      h.U64(st.ctrl.Lo);
      h.Int(st.target);
      h.F32(st.fade);
      h.U32(st.cmd);
      h.Bool(st.on);
      h.Bool(st.autoPlayed);
    });
}

}  // namespace vorn::modules::animation
