/*
 * Builds node labels from a live scene and converts rotations between quaternions and degrees.
 * NodeLabel takes its icon from NodeIconOf, which compares the priorities offered by the visible
 * components and settles ties with the table from labelRanks, shared by the process behind a
 * mutex. EulerCache pairs a node's quaternion with its angles: Set records the angles as typed,
 * and Get returns them while it is passed a quaternion equal to the one Set returned.
 */
#include "vorn/editor/core/props/labels.hpp"

#include <cmath>
#include <memory>
#include <mutex>

#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::props {

namespace mathx = vorn::core::mathx;
namespace ids = vorn::core::ids;

mathx::Vec3 EulerDeg(mathx::Quat q) {
  if (q.IsZero()) return {0, 0, 0};
  const mathx::Vec3 r = q.Euler();
  // Adding zero turns a negative zero into zero: the identity reads 0, 0, 0 exactly.
  return {r.X * 57.295776f + 0.0f, r.Y * 57.295776f + 0.0f, r.Z * 57.295776f + 0.0f};
}

mathx::Quat QuatFromEulerDeg(mathx::Vec3 deg) {
  const float k = 3.1415927f / 180.0f;
  mathx::Quat q = mathx::QuatEuler(deg.X * k, deg.Y * k, deg.Z * k);
  // Float rounding can leave the length slightly off 1, so each part is divided by it; a zero
  // length cannot be divided by, hence the identity.
  const float len = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
  if (len == 0) return {0, 0, 0, 1};
  return {q.X / len, q.Y / len, q.Z / len, q.W / len};
}

mathx::Vec3 EulerCache::Get(ids::NodeID node, mathx::Quat q) {
  auto it = entries_.find(node);
  // The match is exact, part by part: even q and -q, which are the same rotation, count as
  // different and the angles are computed anew.
  if (it != entries_.end() && it->second.q.X == q.X && it->second.q.Y == q.Y && it->second.q.Z == q.Z &&
      it->second.q.W == q.W)
    return it->second.e;
  const mathx::Vec3 e = EulerDeg(q);
  entries_[node] = eulerEntry{q, e};
  return e;
}

mathx::Quat EulerCache::Set(ids::NodeID node, mathx::Vec3 deg) {
  const mathx::Quat q = QuatFromEulerDeg(deg);
  entries_[node] = eulerEntry{q, deg};
  return q;
}

void EulerCache::Retain(const std::function<bool(ids::NodeID)>& keep) {
  std::erase_if(entries_, [&](const auto& kv) { return !keep(kv.first); });
}

namespace {

// The rank of each component type: its place among the component types in registration
// order. One table for the process, rebuilt when asked for another registry; a table
// handed out is never changed.
using RankTable = std::unordered_map<schema::TypeID, int64_t>;

std::shared_ptr<const RankTable> labelRanks(const schema::Registry* reg) {
  static std::mutex mu;
  static const schema::Registry* builtFor = nullptr;
  static std::shared_ptr<const RankTable> table;
  std::lock_guard lock(mu);
  if (table && builtFor == reg) return table;
  auto t = std::make_shared<RankTable>();
  int64_t rank = 0;
  if (reg)
    reg->Each([&](const schema::TypeDescriptor& d) {
      // Only components advance the rank: a component, a script and a component registered in that
      // order give 0, no entry and 1.
      if (d.Kind == schema::TypeKind::Component) (*t)[d.ID] = rank++;
    });
  builtFor = reg;
  table = std::move(t);
  return table;
}

}  // namespace

NodeIcon NodeIconOf(const scene::Scene& s, scene::NodeHandle h) {
  const schema::Registry* reg = s.Registry();
  const auto ranks = labelRanks(reg);
  NodeIcon out{"", true};
  int64_t bestPrio = 0, bestRank = 0;
  const schema::TypeDescriptor* best = nullptr;
  s.ComponentsOf(h, [&](schema::TypeID type) {
    const schema::TypeDescriptor* d = reg ? reg->ByID(type) : nullptr;
    // Hidden components leave before Bare is cleared, so a node holding nothing else still counts
    // as bare.
    if (d == nullptr || d->Hidden) return;
    out.Bare = false;
    if (d->NodeIcon <= 0 || d->Icon.empty()) return;
    auto it = ranks->find(d->ID);
    const int64_t rank = it == ranks->end() ? 0 : it->second;
    // Higher priority wins, then lower rank: priority 1 with rank 0, 2 with rank 2 and 2 with rank
    // 1 end with the last.
    if (best == nullptr || d->NodeIcon > bestPrio || (d->NodeIcon == bestPrio && rank < bestRank)) {
      best = d;
      bestPrio = d->NodeIcon;
      bestRank = rank;
    }
  });
  if (out.Bare) return out;
  out.Icon = best ? best->Icon : kNodeIcon;
  return out;
}

Label NodeLabel(const scene::Scene& s, scene::NodeHandle h, bool withParent) {
  if (h.IsZero() || !s.IsAlive(h)) return {};
  Label l;
  l.Name = std::string(s.Name(h));
  if (withParent) {
    const scene::NodeHandle p = s.Parent(h);
    if (!p.IsZero() && p != s.Root()) l.Name = std::string(s.Name(p)) + " \u203a " + l.Name;
  }
  l.Icon = NodeIconOf(s, h).Icon;
  if (l.Icon.empty()) l.Icon = kNodeIcon;
  l.Path = s.Path(h);
  if (!l.Path.empty() && l.Path.front() == '/') l.Path.erase(0, 1);
  return l;
}

std::unordered_set<std::string> Ambiguous(const scene::Scene& s, std::span<const scene::NodeHandle> nodes) {
  std::unordered_map<std::string, int> count;
  // Handles are counted, not distinct nodes: the same node passed twice makes its name ambiguous.
  for (scene::NodeHandle h : nodes) ++count[std::string(s.Name(h))];
  std::unordered_set<std::string> out;
  for (const auto& [name, n] : count)
    if (n > 1) out.insert(name);
  return out;
}

}  // namespace vorn::editor::core::props
