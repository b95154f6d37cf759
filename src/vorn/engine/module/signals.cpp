/*
 * Looks up the world's hub and the source key for a node, and emits a parameterless signal when
 * the hub has a handler for that source.
 */
#include "vorn/engine/module/signals.hpp"

#include "vorn/engine/world.hpp"

namespace vorn::engine::module {

namespace signals = vorn::contracts::signals;

namespace {

constexpr uint8_t componentSignal = 1;

}  // namespace

signalTarget signalRef::target(const engine::World* w, scene::NodeHandle n) const {
  if (index < 0 || !w || n.Gen == 0) return {};
  // Built once, on the first call that gets this far, then reused by later emissions.
  static const engine::ServiceKey hubKey = engine::KeyOf("signal.hub");
  auto* hub = w->Get<signals::Hub>(hubKey);
  if (!hub) return {};
  const signals::Source src{componentSignal, uint64_t(n.Gen) << 32 | n.Index, typ};
  if (!hub->Listening()) return {hub, src, false};
  return {hub, src, hub->Wants(src)};
}

void Signal0::Emit(const engine::World* w, scene::NodeHandle n) const {
  signalTarget t = target(w, n);
  if (!t.deliver) return;
  t.hub->Emit(t.src, index, t.hub->Args(0));
}

}  // namespace vorn::engine::module
