// The body inspector's mass row (a field in override mode, the computed mass in auto
// mode), the collider inspectors with the collider's problem above the fields and Snap
// to Sprite below, and the collider bounds used for picking and framing.
#include <algorithm>
#include <limits>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/physics/world/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::physics::editor {

namespace wd = vorn::ui::widgets;
namespace inspect = vorn::editor::ext::inspect;
namespace ctxns = vorn::editor::core::context;

namespace {

// Draws the physics components in the inspector and turns their edits into undo steps. Inspector
// objects forward to drawBody or drawCollider, which add their own rows around the standard
// fields. A mass drag keeps one transaction open in the plugin: editMass opens, fills and commits
// it, and settleMass closes it when the field stops drawing or the selection or document changes.
// Snap to Sprite fits colliders to a node's other bounds, while bounds gives colliders a rectangle
// with an order that Snap to Sprite skips.
schema::Value physicsVec(Vec2 v) { return schema::Value{.Kind = schema::Kind::Vec2, .V = v}; }
schema::Value physicsFloat(float f) { return schema::Value{.Kind = schema::Kind::Float32, .F = double(f)}; }

// Adapts a function to the inspector interface. Draw calls it unchecked, so fn must not be empty.
class physicsInspector final : public inspect::Custom {
 public:
  using Fn = std::function<void(EditorCtx*, inspect::Nodes, const inspect::Done&)>;
  explicit physicsInspector(Fn fn) : fn_(std::move(fn)) {}
  void Draw(EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) const override { fn_(ed, nodes, done); }

 private:
  Fn fn_;
};

void drawBody(plugin& p, EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
  // The early returns below go through this, so a missing piece costs the mass row but not the
  // standard fields.
  auto defaults = [&] {
    if (done) done();
  };
  if (ed == nullptr || ed->UI == nullptr || ed->Doc() == nullptr || p.body == nullptr || nodes.empty())
    return defaults();
  const schema::FieldDescriptor* mass = p.body->Field("mass");
  const schema::FieldDescriptor* mode = p.body->Field("massMode");
  vorn::editor::core::props::Access* access = ed->Props();
  if (mass == nullptr || mode == nullptr || access == nullptr) return defaults();
  ui::core::Context& c = *ed->UI;
  const std::string label = i18n::Tr("i18n.physics.mass", "Mass");
  auto modes = access->Common(nodes, p.body->ID, mode->ID);
  // The second value of Common says that the nodes differ. Several nodes with mixed modes get
  // neither the drag field nor the computed text.
  if (modes && !modes->second && modes->first.AsInt() == comp::MassOverride) {
    auto m = access->Common(nodes, p.body->ID, mass->ID);
    double v = m ? m->first.AsFloat() : 0;
    wd::NumberOpts o;
    o.Speed = 0.05;
    o.HasMin = true;
    o.Min = 0;
    o.Decimals = 3;
    o.Mixed = m && m->second;
    auto [lr, vr] = wd::FieldRects(c, label);
    (void)lr;
    const wd::Edit e = wd::DragNumber(c, c.ID("mass"), v, vr.X, vr.Y, vr.W, vr.H, o);
    // Tells settleMass that the field was drawn; without it the next call would commit a drag that
    // is still going on.
    p.massDrawn = true;
    editMass(p, *ed, nodes, {e.Changed, e.Began, e.Ended, double(float(v))});
  } else if (nodes.size() == 1) {
    // One computed mass cannot stand for several nodes, so this row needs a single one. The short
    // text stays when there is no simulation or the node has no live body in it.
    std::string text = i18n::Tr("i18n.physics.from_colliders", "from colliders");
    if (systems::Sim* s = p.sim()) {
      world::BodyHandle h{};
      const scene::NodeHandle n = s->Scene().Handle(nodes[0]);
      float kg = 0, inertia = 0;
      Vec2 centre{};
      if (s->Scene().IsAlive(n) && s->BodyOf(n, h) && s->World().BodyMass(h, kg, inertia, centre))
        text = i18n::Tr("i18n.physics.formatnumber_from_colliders", "{formatnumber} (from colliders)",
                        {i18n::Str("formatnumber", wd::FormatNumber(kg, {}))});
    }
    auto [lr, vr] = wd::FieldRects(c, label);
    (void)lr;
    c.TextIn(text, ui::core::AlignLeft, vr, c.Theme.TextDim);
  }
  defaults();
}

void drawCollider(plugin& p, comp::Kind kind, EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
  const bool doc = ed != nullptr && ed->Doc() != nullptr && ed->UI != nullptr;
  if (doc && nodes.size() == 1) {
    if (auto [msg, has] = p.issue(nodes[0], comp::ColliderTypeNames[kind]); has) {
      ui::core::Context& c = *ed->UI;
      Color fill = c.Theme.Error;
      fill.A = 0.18f;
      // Wrapping at W - 8 leaves 4 units on both sides, as the text starts at X + 4.
      for (const std::string& line : wd::WrapLines(c, msg, c.Cursor().W - 8)) {
        const auto r = c.Cursor().Next(c.Cursor().RowH);
        c.Rect(r, fill);
        c.Text(line, r.X + 4, c.TextY(r), c.Theme.Error);
      }
    }
  }
  if (done) done();
  // Tested after done so that the button lands under the fields. Kinds past KindCapsule get none:
  // snapToSprite writes sizes only for box, circle and capsule.
  if (!doc || kind > comp::KindCapsule) return;
  if (wd::Button(*ed->UI, i18n::Tr("i18n.physics.snap_to_sprite", "Snap to Sprite")))
    snapToSprite(p, *ed, nodes, kind);
}

}  // namespace

// Takes one frame of the drag. Start, write and finish are handled in that order, so a single call
// may carry all three flags and still make a complete step.
void editMass(plugin& p, EditorCtx& ed, std::span<const NodeID> nodes, const massEdit& m) {
  vorn::editor::core::history::History* h = ed.History();
  vorn::editor::core::props::Access* access = ed.Props();
  if (h == nullptr || access == nullptr || p.body == nullptr) return;
  // A start while a transaction is open joins it instead of replacing it. The document and nodes
  // are noted for settleMass to compare.
  if (m.started && !p.tx) {
    p.tx = h->Begin(i18n::Tr("editor.history.set_mass", "Set Mass"));
    p.massDoc = ed.Doc();
    p.massNodes.assign(nodes.begin(), nodes.end());
  }
  if (m.changed) {
    const schema::FieldDescriptor* f = p.body->Field("mass");
    if (f != nullptr)
      if (auto st = access->Set(p.tx.get(), nodes, p.body->ID, f->ID, physicsFloat(float(m.value))); !st)
        ed.Notify(ctxns::LevelError, st.error().Text());
  }
  if (m.finished && p.tx) {
    p.tx->Commit();
    p.tx.reset();
  }
}

// Takes the drawn flag and clears it, even with no drag open, so the flag speaks only for draws
// since the last call. It must therefore run once between draws.
void plugin::settleMass() {
  const bool drawn = massDrawn;
  massDrawn = false;
  if (!tx) return;
  bool stale = !drawn;
  if (ed != nullptr) {
    const auto sel = ed->Selected();
    stale = stale || ed->Doc() != massDoc || !std::equal(sel.begin(), sel.end(), massNodes.begin(), massNodes.end());
  }
  if (!stale) return;
  // Commit rather than abort: the values dragged so far stay and can be undone in one step.
  tx->Commit();
  tx.reset();
}

void snapToSprite(plugin& p, EditorCtx& ed, std::span<const NodeID> nodes, comp::Kind kind) {
  vorn::editor::core::history::History* h = ed.History();
  vorn::editor::core::props::Access* access = ed.Props();
  scene::Scene* s = ed.Scene();
  const schema::TypeDescriptor* td = p.types[kind];
  if (h == nullptr || access == nullptr || s == nullptr || td == nullptr || !ed.Shapes) return;
  // One transaction spans all nodes, so one undo reverts the whole click, and a failed write gives
  // up the nodes already done as well.
  auto tx = h->Begin(i18n::Tr("editor.history.snap_to_sprite", "Snap to Sprite"));
  const vorn::editor::core::shape::Set set{.Reg = ed.Shapes.get(), .Res = s->Resolver()};
  bool any = false;
  for (NodeID id : nodes) {
    const scene::NodeHandle n = s->Handle(id);
    if (!s->IsAlive(n)) continue;
    auto [b, ok] = set.Of(s, n);
    // Collider bounds carry the lowest int32 as their order, so this test keeps a collider from
    // being fitted to its own outline.
    if (!ok || b.Kind != vorn::editor::core::shape::KindRect || b.Order < 0) continue;
    any = true;
    const auto r = b.Local;
    std::pair<std::string_view, schema::Value> writes[3];
    size_t count = 0;
    // The centre of the rectangle in the node's space. For {-1, -0.5, 2, 1} the offset is (0, 0),
    // the box size (2, 1), the circle radius max(2, 1) / 2 = 1, and the capsule gets length 2 and
    // radius 0.5.
    writes[count++] = {"offset", physicsVec({r.X + r.W / 2, r.Y + r.H / 2})};
    if (kind == comp::KindBox) writes[count++] = {"size", physicsVec({r.W, r.H})};
    if (kind == comp::KindCircle) writes[count++] = {"radius", physicsFloat(std::max(r.W, r.H) / 2)};
    if (kind == comp::KindCapsule) {
      writes[count++] = {"length", physicsFloat(r.W)};
      writes[count++] = {"radius", physicsFloat(r.H / 2)};
    }
    const NodeID one[] = {id};
    for (size_t i = 0; i < count; ++i) {
      const schema::FieldDescriptor* f = td->Field(writes[i].first);
      if (f == nullptr) continue;
      if (auto st = access->Set(tx.get(), one, td->ID, f->ID, writes[i].second); !st) {
        tx->Abort();
        ed.Notify(ctxns::LevelError, st.error().Text());
        return;
      }
    }
  }
  tx->Commit();
  if (!any) ed.Notify(ctxns::LevelInfo, i18n::Note("i18n.physics.no_sprite_on_the_selected", "No sprite on the selected nodes"));
}

vorn::editor::core::shape::Func bounds(comp::Kind kind) {
  return [kind](scene::Scene& s, const asset::Resolver*, scene::NodeHandle n)
             -> std::pair<vorn::editor::core::shape::Shape, bool> {
    comp::Collider c{};
    if (!comp::Read(s, n, kind, c)) return {{}, false};
    // Bounds run per node while picking: a thread-local buffer keeps that free of allocation.
    thread_local std::vector<Vec2> pts;
    outline(c, pts);
    if (pts.empty()) return {{}, false};
    Vec2 lo = pts[0], hi = pts[0];
    for (Vec2 q : pts) {
      lo = {std::min(lo.X, q.X), std::min(lo.Y, q.Y)};
      hi = {std::max(hi.X, q.X), std::max(hi.Y, q.Y)};
    }
    vorn::editor::core::shape::Shape out;
    out.Kind = vorn::editor::core::shape::KindRect;
    // The 0.05 on each side gives a flat outline some height: an edge from (0, 0) to (2, 0)
    // becomes {-0.05, -0.05, 2.1, 0.1}.
    out.Local = {lo.X - 0.05f, lo.Y - 0.05f, hi.X - lo.X + 0.1f, hi.Y - lo.Y + 0.1f};
    out.Order = std::numeric_limits<int32_t>::min();
    return {out, true};
  };
}

// The lambda keeps the raw plugin pointer, so the plugin must outlive the returned inspector. The
// same holds for colliderInspector.
std::shared_ptr<const inspect::Custom> bodyInspector(plugin* p) {
  return std::make_shared<physicsInspector>(
      [p](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) { drawBody(*p, ed, nodes, done); });
}

std::shared_ptr<const inspect::Custom> colliderInspector(plugin* p, comp::Kind kind) {
  return std::make_shared<physicsInspector>([p, kind](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
    drawCollider(*p, kind, ed, nodes, done);
  });
}

}  // namespace vorn::modules::physics::editor
