// The controller graph: lookups, parameter values, conditions, the structural check and
// the editor layout.
#include "vorn/anim/graph.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace vorn::anim {

namespace {

constexpr std::string_view anim_paramNames[] = {"bool", "int", "float", "trigger"};
constexpr std::string_view anim_opNames[] = {"set", "eq", "ne", "gt", "ge", "lt", "le"};
constexpr std::string_view anim_policyNames[] = {"dominant", "both", "incoming"};

// An index past the end of the table falls back on entry 0, so a value outside the enum still gets
// a printable name: Op(9) gives "set".
template <size_t N>
std::string_view anim_tableName(const std::string_view (&table)[N], unsigned v) {
  return v < N ? table[v] : table[0];
}

}  // namespace

std::string_view String(ParamKind v) { return anim_tableName(anim_paramNames, v); }
std::string_view String(Op v) { return anim_tableName(anim_opNames, v); }
std::string_view String(EventPolicy v) { return anim_tableName(anim_policyNames, v); }

// Returns the first match in list order, so of two equal names the later one can't be reached by
// name; -1 means no match.
int32_t Graph::ParamIndex(std::string_view name) const {
  for (size_t i = 0; i < Params.size(); ++i)
    if (Params[i].Name == name) return int32_t(i);
  return -1;
}

int32_t Graph::StateIndex(std::string_view name) const {
  for (size_t i = 0; i < States.size(); ++i)
    if (States[i].Name == name) return int32_t(i);
  return -1;
}

// The values line up index by index with Params, which is how conditions find them. A trigger
// starts at 0 whatever its Default says.
std::vector<double>& Graph::Defaults(std::vector<double>& out) const {
  out.clear();
  for (const Param& p : Params) out.push_back(p.Kind == ParamTrigger ? 0 : p.Default);
  return out;
}

// Stops at the shorter of the two lists, so a value array that is out of step with the graph is
// not overrun.
void Graph::Consume(std::span<double> values) const {
  for (size_t i = 0; i < Params.size() && i < values.size(); ++i)
    if (Params[i].Kind == ParamTrigger) values[i] = 0;
}

// The conditions are joined by "and": the first one that fails decides, and a transition without
// conditions always holds.
bool Graph::holds(const Transition& t, std::span<const double> values) const {
  for (const Cond& c : t.Conds) {
    // The index is checked against the values passed in, not against Params. Parameter 5 with four
    // values makes the condition fail rather than read past the end.
    if (c.Param < 0 || size_t(c.Param) >= values.size()) return false;
    const double a = values[c.Param], v = c.Value;
    bool ok;
    switch (c.Op) {
      case OpSet: ok = a != 0; break;
      case OpEq: ok = a == v; break;
      case OpNe: ok = a != v; break;
      case OpGt: ok = a > v; break;
      case OpGe: ok = a >= v; break;
      case OpLt: ok = a < v; break;
      case OpLe: ok = a <= v; break;
      default: ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// A trigger can only be tested for being set, a bool also for equality, and ordering needs an int
// or a float. An int or float can't use OpSet.
bool condOK(Op op, ParamKind kind) {
  switch (op) {
    case OpSet: return kind == ParamBool || kind == ParamTrigger;
    case OpEq:
    case OpNe: return kind != ParamTrigger;
    case OpGt:
    case OpGe:
    case OpLt:
    case OpLe: return kind == ParamInt || kind == ParamFloat;
    default: return false;
  }
}

// Problems are appended and out is not cleared, so the caller passes an empty list to get only
// this graph's. Index -1 marks a problem of the whole graph.
std::vector<GraphProblem>& Graph::Check(std::vector<GraphProblem>& out) const {
  const int32_t ns = int32_t(States.size());
  if (ns == 0) {
    out.push_back({GraphNoStates, -1, {}});
    return out;
  }
  if (Entry < 0 || Entry >= ns) out.push_back({GraphUnknownState, -1, {}});
  for (size_t i = 0; i < Transitions.size(); ++i) {
    const Transition& t = Transitions[i];
    // From may be -1, any state, but To must be a real state. A transition that fails here is
    // skipped, so it yields one problem only.
    if (t.To < 0 || t.To >= ns || t.From < -1 || t.From >= ns) {
      out.push_back({GraphUnknownState, int(i), {}});
      continue;
    }
    if (t.To == t.From && !t.HasExit) out.push_back({GraphSelfWithoutExit, int(i), {}});
    // The range test stands before condOK because Params[c.Param] is read there. The break keeps
    // it to one report per transition, however many conditions are bad.
    for (const Cond& c : t.Conds)
      if (c.Param < 0 || size_t(c.Param) >= Params.size() || !condOK(c.Op, Params[c.Param].Kind)) {
        out.push_back({GraphBadCondition, int(i), {}});
        break;
      }
  }
  if (instantLoop()) out.push_back({GraphInstantLoop, -1, {}});
  return out;
}

// Looks for a cycle of transitions that could fire without any time passing: a depth-first search
// over the instant edges, which succeeds on meeting a state that is still on the stack.
bool Graph::instantLoop() const {
  const int32_t ns = int32_t(States.size());
  // Instant edges by source state (counting sort), and the targets of instant any-state
  // transitions, which lead from every state but their own target.
  std::vector<int32_t> start(size_t(ns) + 1, 0), edges;
  int32_t anyTarget = -1;
  auto instant = [&](const Transition& t) {
    // An exit time or any condition takes a transition out of the search, even if the condition
    // might hold at every moment.
    return t.Duration <= 0 && !t.HasExit && t.Conds.empty() && t.To >= 0 && t.To < ns;
  };
  for (const Transition& t : Transitions) {
    if (!instant(t)) continue;
    if (t.From == -1) {
      // Two different any-state targets lead into each other.
      if (anyTarget >= 0 && anyTarget != t.To) return true;
      anyTarget = t.To;
    } else if (t.From >= 0 && t.From < ns) {
      // Counted one slot up, so the running sum below turns counts into offsets: 2, 0 and 1 edges
      // give 0, 2, 2, 3, and the edges of s lie from start[s] up to start[s + 1].
      ++start[t.From + 1];
    }
  }
  for (int32_t s = 0; s < ns; ++s) start[s + 1] += start[s];
  edges.resize(size_t(start[ns]));
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (const Transition& t : Transitions)
    if (instant(t) && t.From >= 0 && t.From < ns) edges[fill[t.From]++] = t.To;
  // Depth-first with an explicit stack: a controller's state count comes from its file,
  // never from the call stack's depth.
  std::vector<uint8_t> colour(size_t(ns), 0);
  struct frame {
    int32_t state;
    int32_t next;  // next edge; the end of the list stands for the any-state edge
  };
  std::vector<frame> stack;
  for (int32_t s0 = 0; s0 < ns; ++s0) {
    if (colour[s0] != 0) continue;
    colour[s0] = 1;
    stack.push_back({s0, start[s0]});
    while (!stack.empty()) {
      // A reference into the vector: the push_back below may move the frames, so f must not be
      // used after it.
      frame& f = stack.back();
      int32_t to = -1;
      if (f.next < start[f.state + 1]) {
        to = edges[f.next++];
      } else if (f.next == start[f.state + 1]) {
        // Stepping one past the end marks the any-state edge as used, so the next visit to this
        // frame finishes the state.
        ++f.next;
        if (anyTarget >= 0 && anyTarget != f.state) to = anyTarget;
      } else {
        colour[f.state] = 2;
        stack.pop_back();
        continue;
      }
      if (to < 0) continue;
      if (colour[to] == 1) return true;
      if (colour[to] == 0) {
        colour[to] = 1;
        stack.push_back({to, start[to]});
      }
    }
  }
  return false;
}

// Places only what has no saved position: the column is the number of transitions from the entry,
// the row the order within the column.
void Graph::Layout() {
  const int32_t ns = int32_t(States.size());
  if (ns == 0) return;
  const int32_t entry = Entry >= 0 && Entry < ns ? Entry : 0;
  std::vector<int32_t> depth(size_t(ns), -1);
  depth[entry] = 0;
  std::deque<int32_t> queue{entry};
  while (!queue.empty()) {
    const int32_t s = queue.front();
    queue.pop_front();
    // Any-state transitions have From -1 and never match s, so a state reached only through them
    // keeps depth -1.
    for (const Transition& t : Transitions)
      if (t.From == s && t.To >= 0 && t.To < ns && depth[t.To] < 0) {
        depth[t.To] = depth[s] + 1;
        queue.push_back(t.To);
      }
  }
  const int32_t maxDepth = std::max(0, *std::max_element(depth.begin(), depth.end()));
  bool anySaved = false;
  float maxY = 0;
  for (const State& s : States)
    if (s.HasPos) {
      maxY = anySaved ? std::max(maxY, s.Pos[1]) : s.Pos[1];
      anySaved = true;
    }
  // New states start one row past the largest saved y: with one state saved at 300, the first new
  // one in a column gets 410.
  const float base = anySaved ? maxY + 110.f : 0.f;
  std::vector<int32_t> count(size_t(maxDepth) + 2, 0);
  for (int32_t i = 0; i < ns; ++i) {
    State& s = States[i];
    if (s.HasPos) continue;
    // Unreached states share one column to the right of the deepest, which is why count has
    // maxDepth + 2 slots.
    const int32_t col = depth[i] >= 0 ? depth[i] : maxDepth + 1;
    s.Pos[0] = float(col) * 220.f;
    s.Pos[1] = float(count[col]) * 110.f + base;
    s.HasPos = true;
    ++count[col];
  }
  // Must follow the loop above, since it reads the entry state's position; the any-state marker in
  // turn builds on EntryPos.
  if (!HasEntryPos) {
    EntryPos[0] = States[entry].Pos[0] - 176.f;
    EntryPos[1] = States[entry].Pos[1];
    HasEntryPos = true;
  }
  if (!HasAnyPos) {
    AnyPos[0] = EntryPos[0];
    AnyPos[1] = EntryPos[1] + 110.f;
    HasAnyPos = true;
  }
}

}  // namespace vorn::anim
