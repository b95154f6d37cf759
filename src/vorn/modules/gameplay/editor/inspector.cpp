// Live read-outs under the field rows of character motion, health and state machines:
// what the gameplay systems wrote while the game runs, the stored values otherwise.
#include <fmt/format.h>

#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/gameplay/editor/plugin.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::gameplay::editor {

namespace inspect = vorn::editor::ext::inspect;
namespace wd = vorn::ui::widgets;

namespace {

// The component of the one selected node in the active scene document.
template <class T>
T* gameplayOne(EditorCtx* ed, inspect::Nodes nodes) {
  // Anything other than exactly one selected node gives null, so a multi-selection shows no live
  // read-out instead of one node's values for the whole group.
  if (ed == nullptr || ed->Docs == nullptr || nodes.size() != 1) return nullptr;
  auto* doc = ed->Docs->Active();
  if (doc == nullptr || doc->Scene() == nullptr) return nullptr;
  scene::Scene& s = *doc->Scene();
  const scene::NodeHandle n = s.Handle(nodes[0]);
  // The result is also null for a dead handle. The inspectors below fetch it again on each call
  // and keep no pointer between calls.
  return s.IsAlive(n) ? scene::Get<T>(s, n) : nullptr;
}

std::shared_ptr<const inspect::Custom> gameplayInspector(inspect::CustomFunc::Fn fn) {
  return std::make_shared<inspect::CustomFunc>(std::move(fn));
}

}  // namespace

// done runs before the first check, so it is called even when nothing further can be drawn; the
// other two inspectors keep the same order.
std::shared_ptr<const inspect::Custom> motionInspector() {
  return gameplayInspector([](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
    if (done) done();
    const Motion2D* m = gameplayOne<Motion2D>(ed, nodes);
    if (m == nullptr || ed->UI == nullptr) return;
    // With zero velocity and no contact there is nothing to report, so the rows stay hidden. One
    // contact flag is enough to show both labels.
    if (m->Velocity.X == 0 && m->Velocity.Y == 0 && !m->Grounded && !m->OnWall && !m->OnCeiling) return;
    auto dot = [](bool on) { return std::string(on ? "●" : "○"); };
    wd::Label(*ed->UI, i18n::Tr("i18n.gameplay.motion_contacts", "Grounded {grounded}   Wall {wall}   Ceiling {ceiling}",
                                {i18n::Str("grounded", dot(m->Grounded)), i18n::Str("wall", dot(m->OnWall)),
                                 i18n::Str("ceiling", dot(m->OnCeiling))}));
    // Speed is the length of the velocity, so it has no sign: a velocity of (3, -4) reads as 5.
    wd::Label(*ed->UI, i18n::Tr("i18n.gameplay.motion_speed", "Speed {speed}   Floor {angle}°",
                                {i18n::Real("speed", double(m->Velocity.Len()), 2),
                                 i18n::Real("angle", double(m->FloorAngle), 0)}));
  });
}

// Draws a bar and a label by hand, moving the layout cursor itself. Max of 0 or less stops it
// early, which also keeps the division below from dividing by zero.
std::shared_ptr<const inspect::Custom> healthInspector() {
  return gameplayInspector([](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
    if (done) done();
    const Health* h = gameplayOne<Health>(ed, nodes);
    if (h == nullptr || ed->UI == nullptr || h->Max <= 0) return;
    ui::core::Context& c = *ed->UI;
    // Zero health without the Dead flag is read as health not filled in yet and shown as full:
    // Current 0 and Max 5 give 5 / 5, while the same values with Dead set give 0 / 5.
    const int32_t shown = h->Current == 0 && !h->Dead ? h->Max : h->Current;
    ui::core::Cursor& k = c.Cursor();
    // The position is copied because the cursor moves on before the fill is drawn; both rectangles
    // must start at the same x and y.
    const float x = k.X, y = k.Y, w = k.W;
    c.RoundRect({x, y, w, 6}, 3, c.Theme.Widget);
    k.Y += 6 + k.Space;
    // The clamp limits the bar only: Current 150 with Max 100 fills the full width, but the label
    // still says 150 / 100.
    const float f = std::clamp(float(shown) / float(h->Max), 0.0f, 1.0f);
    c.RoundRect({x, y, w * f, 6}, 3, {0.3f, 0.85f, 0.4f, 1.0f});
    wd::Label(c, fmt::format("{} / {}", shown, h->Max));
  });
}

std::shared_ptr<const inspect::Custom> fsmInspector() {
  return gameplayInspector([](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
    if (done) done();
    const StateMachine* m = gameplayOne<StateMachine>(ed, nodes);
    // Current stays empty until the machine has entered its first state, so a machine that has not
    // started shows no row.
    if (m == nullptr || ed->UI == nullptr || m->Current.empty()) return;
    wd::Label(*ed->UI, i18n::Tr("i18n.gameplay.fsm_state", "State {state} for {time} s, before {previous}",
                                {i18n::Str("state", m->Current), i18n::Real("time", double(m->Time), 1),
                                 i18n::Str("previous", m->Previous)}));
  });
}

}  // namespace vorn::modules::gameplay::editor
