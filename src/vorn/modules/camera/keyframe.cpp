// Rewind keyframes of the camera service and its part of the state hash: outputs, follow
// and zone records and the counters are captured whole; the hash covers what must agree
// between two runs of the same input (choices, overrides, zones and game-time state).
#include <algorithm>

#include "vorn/modules/camera/service.hpp"

namespace vorn::modules::camera {

namespace {

struct camKey final : core::rewind::Key {
  std::vector<output> outs;
  std::vector<follow> follows;
  std::vector<zone> zones;
  uint64_t seq = 0, next = 0, ticks = 0;

  int64_t Size() const override {
    return int64_t(outs.size() * sizeof(output) + follows.size() * sizeof(follow) + zones.size() * sizeof(zone));
  }
};

void camHashNode(core::rewind::Hasher& h, NodeHandle n) {
  h.U32(n.Index);
  h.U32(n.Gen);
}

}  // namespace

std::shared_ptr<core::rewind::Key> Service::Capture(std::shared_ptr<core::rewind::Key> prev) {
  std::shared_ptr<camKey> k = std::dynamic_pointer_cast<camKey>(prev);
  if (!k) k = std::make_shared<camKey>();
  k->outs.resize(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    k->outs[i] = *outputs[i];
    k->outs[i].vcs.clear();
  }
  k->follows = follows;
  k->zones = zones;
  k->seq = seq;
  k->next = nextKey;
  k->ticks = ticks;
  return k;
}

void Service::Restore(const core::rewind::Key& key) {
  const auto* k = dynamic_cast<const camKey*>(&key);
  if (!k) return;  // a key of another keyframer is never applied
  // Blends running now, and those running at capture: any of them that does not run after
  // the restore must still wake its waiters.
  running.clear();
  for (const auto& o : outputs)
    if (o->blend.on) running.push_back(o->blend.key);
  for (const output& e : k->outs)
    if (e.blend.on) running.push_back(e.blend.key);

  std::vector<std::shared_ptr<output>> restored;
  restored.reserve(k->outs.size());
  for (const output& e : k->outs) {
    auto o = std::make_shared<output>(e);
    if (const output* cur = find(e.name)) o->vcs = cur->vcs;
    // A real-time blend is over after a seek; no Completed is emitted from here.
    if (!o->game) o->blend.on = false;
    restored.push_back(std::move(o));
  }
  outputs = std::move(restored);
  follows = k->follows;
  zones = k->zones;
  seq = k->seq;
  nextKey = k->next;
  ticks = k->ticks;

  std::sort(running.begin(), running.end());
  running.erase(std::unique(running.begin(), running.end()), running.end());
  for (Blend b : running)
    if (!blendAlive(b)) retire(b);
}

void Service::Hash(core::rewind::Hasher& h) {
  h.String("camera");
  h.U64(outputs.size());
  for (const auto& o : outputs) {
    h.String(o->name);
    camHashNode(h, o->active);
    camHashNode(h, o->zone);
    camHashNode(h, o->forced);
    h.Bool(o->game);
    if (o->game) {
      h.Bool(o->blend.on);
      h.F32(o->blend.t);
      h.F32(o->blend.dur);
      h.F32(o->trauma);
      h.F32(o->noiseT);
    }
  }
  h.U64(zones.size());
  for (const zone& z : zones) {
    camHashNode(h, z.node);
    h.Bool(z.inside);
    h.U64(z.seq);
  }
  h.U64(seq);
}

}  // namespace vorn::modules::camera
