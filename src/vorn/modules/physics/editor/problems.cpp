// The physics problems by node and collider type, rebuilt when the problems revision
// moves, and the profiler section of the play world's physics counters and stage times.
#include <fmt/format.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/physics/world/world.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::physics::editor {

namespace {

// A stage time in nanoseconds as milliseconds with two decimals.
std::string physicsMs(int64_t ns) { return fmt::format("{:.2f}", double(ns) / 1e6); }

}  // namespace

// Looks up the physics problem for one component of a node and returns its message with true, or
// an empty string with false. The collected list is asked for on each call, but the index over it
// is rebuilt only when the list's revision differs from the stored one, so repeated lookups
// between changes cost one find.
std::pair<std::string, bool> plugin::issue(NodeID node, std::string_view compName) {
  if (ed == nullptr || ed->Problems == nullptr) return {{}, false};
  const auto got = ed->Problems->Collect();
  if (got.Revision != rev) {
    rev = got.Revision;
    index.clear();
    // Keeps one message per node and field. When the list holds two physics entries for the same
    // pair, insert_or_assign lets the later one replace the earlier.
    for (const auto& d : got.List)
      if (d.Owner == "physics") index.insert_or_assign(issueKey{d.Subject.Node, d.Subject.Field}, d.Message);
  }
  auto it = index.find(issueView{node, compName});
  if (it == index.end()) return {{}, false};
  // The message is copied into the returned pair, so the caller can keep it after a later call
  // clears the index.
  return {it->second, true};
}

// Draws four dim text lines from the play world's simulation, or a single notice when there is
// none.
void plugin::profile(EditorCtx& e) {
  if (e.UI == nullptr) return;
  ui::core::Context& c = *e.UI;
  namespace wd = vorn::ui::widgets;
  systems::Sim* s = playSim();
  if (s == nullptr) {
    wd::LabelDim(c, i18n::Tr("i18n.physics.physics_is_not_attached_to", "Physics is not attached to the play world"));
    return;
  }
  // The stats are copied once, so the lines below that use them describe the same moment.
  const world::Stats st = s->Stats();
  wd::LabelDim(c, i18n::Tr("i18n.physics.stats_bodies",
                           "bodies {bodies}   active {active}   sleeping {sleeping}   shapes {shapes}   joints {joints}",
                           {i18n::Int("bodies", st.Bodies), i18n::Int("active", st.Active),
                            i18n::Int("sleeping", st.Sleeping), i18n::Int("shapes", st.Shapes),
                            i18n::Int("joints", st.Joints)}));
  // The event count is not part of the stats: it is the length of the world's contact event list.
  wd::LabelDim(c, i18n::Tr("i18n.physics.stats_contacts",
                           "candidates {candidates}   touching {touching}   manifolds {manifolds}   points {points}   "
                           "islands {islands}   events {events}",
                           {i18n::Int("candidates", st.BroadphaseCandidates), i18n::Int("touching", st.TouchingPairs),
                            i18n::Int("manifolds", st.Manifolds), i18n::Int("points", st.ContactPoints),
                            i18n::Int("islands", st.Islands),
                            i18n::Int("events", int64_t(s->World().Events().Contacts.size()))}));
  // Times go in as text already formatted by physicsMs, so 1234567 ns shows as 1.23.
  wd::LabelDim(c, i18n::Tr("i18n.physics.broad_broad_narrow_narrow_solve",
                           "broad {broad}   narrow {narrow}   solve {solve}   integrate {integrate}   sync {sync}   "
                           "events {events} ms",
                           {i18n::Str("broad", physicsMs(st.Time.Broad)), i18n::Str("narrow", physicsMs(st.Time.Narrow)),
                            i18n::Str("solve", physicsMs(st.Time.Solve)),
                            i18n::Str("integrate", physicsMs(st.Time.Integrate)),
                            i18n::Str("sync", physicsMs(st.Time.Sync)), i18n::Str("events", physicsMs(st.Time.Events))}));
  // The pair count is the size of the simulation's own touch table, a different source from the
  // touching figure above, which comes from the world's stats.
  wd::LabelDim(c, i18n::Tr("i18n.physics.stats_steps", "steps {steps}   touching pairs tracked {pairs}",
                           {i18n::Int("steps", int64_t(st.Steps)), i18n::Int("pairs", int64_t(s->Touches().size()))}));
}

}  // namespace vorn::modules::physics::editor
