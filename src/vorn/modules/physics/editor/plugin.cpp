// The hook: the plug-in record, every registration in its fixed order, the eight
// commands, and how the tools reach the simulation of the world they look at.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/physics/editor/editor.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::physics::editor {

namespace ext = vorn::editor::ext;

plugin::plugin() = default;
plugin::~plugin() = default;

// A null registry is treated like an unknown name: both end in schema.unknown_type with the name
// attached, so callers need no check of their own.
errs::Result<const schema::TypeDescriptor*> lookup(const schema::Registry* s, std::string_view name) {
  const schema::TypeDescriptor* t = s != nullptr ? s->ByName(name) : nullptr;
  if (t == nullptr)
    return std::unexpected(
        errs::New("schema.unknown_type", "physics component is not registered", errs::F("type", name)));
  return t;
}

// Resolves the collider types first, then the body and the two joints, and gives up at the first
// miss; the half-filled record is freed on return. On success none of the descriptor pointers is
// null. They are borrowed from the registry, which must outlive the record. The editor may be null
// and is just stored.
errs::Result<std::unique_ptr<plugin>> newPlugin(EditorCtx* ed, const schema::Registry* s) {
  auto p = std::make_unique<plugin>();
  p->ed = ed;
  for (int k = 0; k < comp::kKinds; ++k) {
    auto t = lookup(s, comp::ColliderTypeNames[size_t(k)]);
    if (!t) return std::unexpected(t.error());
    p->types[size_t(k)] = *t;
  }
  // Pairs the address of a member with its type name, so one loop can fill three separate fields.
  const std::pair<const schema::TypeDescriptor**, std::string_view> rest[] = {
      {&p->body, "physics.Body2D"}, {&p->distance, "physics.DistanceJoint2D"}, {&p->revolute, "physics.RevoluteJoint2D"}};
  for (const auto& [slot, name] : rest) {
    auto t = lookup(s, name);
    if (!t) return std::unexpected(t.error());
    *slot = *t;
  }
  return p;
}

// Looked up afresh on each call, so the answer follows the active document; keeping the pointer
// across a document switch would leave it on the old world.
systems::Sim* plugin::sim() const {
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  return SimOf(ed->Docs->ActiveWorld());
}

systems::Sim* plugin::playSim() const {
  if (ed == nullptr || !ed->Play) return nullptr;
  // The cast is unchecked: whatever Play returns as its world has to be an engine::World.
  return SimOf(static_cast<engine::World*>(ed->Play->World()));
}

systems::Sim* simOf(const vorn::editor::core::context::VectorSink& sink) {
  if (sink.World == nullptr) return nullptr;
  systems::Sim* s = SimOf(sink.World);
  // Compares the scenes by address. A sink may carry a world whose simulation runs on another
  // scene, and its velocities and contacts would then be drawn over the wrong nodes.
  if (s == nullptr || &s->Scene() != sink.Scene) return nullptr;
  return s;
}

// Registers seven overlay toggles and the settings command, returning at the first one refused. A
// toggle's command ID is also the name of its overlay switch, so renaming one means renaming the
// other. The callbacks capture the editor pointer and not this record, so the editor must outlive
// them.
errs::Status plugin::commands(ext::Registry& r) {
  struct physicsCommand {
    std::string_view id, key, en;
    int64_t order;
  };
  static constexpr physicsCommand rows[] = {
      {"physics.debug", "i18n.physics.debug_overlay", "Debug Overlay", 100},
      {"physics.debug.shapes", "i18n.physics.shapes", "Shapes", 200},
      {"physics.debug.contacts", "i18n.physics.contacts", "Contacts", 210},
      {"physics.debug.aabbs", "", "AABBs", 220},
      {"physics.debug.joints", "i18n.physics.joints", "Joints", 230},
      {"physics.debug.islands", "i18n.physics.islands", "Islands", 240},
      {"physics.debug.broadphase", "i18n.physics.broadphase_tree", "Broadphase Tree", 250},
  };
  EditorCtx* e = ed;
  for (const auto& row : rows) {
    vorn::editor::core::command::Desc d;
    d.ID = std::string(row.id);
    // An empty key marks a name that is not translated, such as AABBs, which is used as it stands.
    d.Name = row.key.empty() ? std::string(row.en) : i18n::Tr(row.key, row.en);
    d.Category = "Physics";
    d.Order = row.order;
    const std::string id(row.id);
    // Reads the switch at the moment of asking instead of keeping a copy, so the check mark stays
    // right when something else changes the switch.
    d.Checked = [e, id] { return e != nullptr && e->Overlay.On(id); };
    d.Run = [e, id]() -> errs::Status {
      if (e != nullptr) e->Overlay.Toggle(id);
      return {};
    };
    if (auto st = r.Command(std::move(d)); !st) return st;
  }
  // Has no Checked callback because it is an action and not a toggle. Order 900 puts it after the
  // toggles, which run from 100 to 250. Without Links it still reports success.
  vorn::editor::core::command::Desc s;
  s.ID = "physics.settings";
  s.Name = "Physics Settings…";
  s.Category = "Physics";
  s.Order = 900;
  s.Run = [e]() -> errs::Status {
    if (e != nullptr && e->Links) e->Links->ShowSettings("physics");
    return {};
  };
  return r.Command(std::move(s));
}

// Builds the record before touching the registry, so a missing component type fails with nothing
// registered. After that the steps run in order and the first refusal ends the hook with its
// error.
errs::Status RunHook(ext::Registry& r) {
  auto made = newPlugin(r.Editor(), r.Schema());
  if (!made) return std::unexpected(made.error());
  // The record lives as long as the callbacks that share it.
  std::shared_ptr<plugin> p(std::move(*made));
  // Gizmos and inspectors get this plain pointer and own nothing. The record stays alive through
  // the lambdas below that capture p, so at least one of those must last as long as the gizmos and
  // inspectors do.
  plugin* raw = p.get();
  // The loop index doubles as the comp::Kind value and as the index into ColliderTypeNames, so the
  // enum and the name table must keep the same order.
  for (int k = 0; k < comp::kKinds; ++k) {
    const auto kind = comp::Kind(k);
    const std::string_view name = comp::ColliderTypeNames[size_t(k)];
    if (auto st = r.Gizmo(name, newColliderGizmo(raw, kind)); !st) return st;
    if (auto st = r.Bounds(name, bounds(kind)); !st) return st;
    if (auto st = r.Inspector(name, colliderInspector(raw, kind)); !st) return st;
  }
  // The flag picks the joint variant, false for distance and true for revolute. Joints register
  // neither bounds nor an inspector here.
  if (auto st = r.Gizmo("physics.DistanceJoint2D", newJointGizmo(raw, false)); !st) return st;
  if (auto st = r.Gizmo("physics.RevoluteJoint2D", newJointGizmo(raw, true)); !st) return st;
  if (auto st = r.Inspector("physics.Body2D", bodyInspector(raw)); !st) return st;
  r.GameOverlay([p](const vorn::editor::core::shape::OverlayCtx& c) { p->overlay(c); });
  using vsink = vorn::editor::core::context::VectorSink;
  // Holds member function pointers, so that a new layer takes one row here and a matching method
  // on the record.
  struct physicsLayer {
    std::string_view id, key, en;
    void (plugin::*draw)(vsink&);
  };
  static constexpr physicsLayer layerRows[] = {
      {"velocity", "i18n.physics.vectors.velocity", "Velocity", &plugin::velocity},
      {"angular", "i18n.physics.vectors.angular_velocity", "Angular Velocity", &plugin::angular},
      {"forces", "i18n.physics.vectors.forces", "Forces", &plugin::forces},
      {"contacts", "i18n.physics.vectors.contact_impulses", "Contact Impulses", &plugin::contacts},
      {"gravity", "i18n.physics.vectors.gravity", "Gravity", &plugin::gravity},
  };
  for (const auto& l : layerRows) {
    // Copied to a local so that the lambda captures the member pointer itself.
    auto draw = l.draw;
    if (auto st = r.Vectors(l.id, {std::string(l.key), std::string(l.en)}, [p, draw](vsink& s) { (p.get()->*draw)(s); });
        !st)
      return st;
  }
  static constexpr std::pair<std::string_view, std::string_view> keywords[] = {
      {"i18n.physics.gravity", "Gravity"},
      {"i18n.physics.substeps", "Substeps"},
      {"i18n.physics.velocity_iterations", "Velocity Iterations"},
      {"i18n.physics.relax_iterations", "Relax Iterations"},
      {"i18n.physics.contact_hertz", "Contact Hertz"},
      {"i18n.physics.contact_damping_ratio", "Contact Damping Ratio"},
      {"i18n.physics.contact_push_velocity", "Contact Push Velocity"},
      {"i18n.physics.restitution_threshold", "Restitution Threshold"},
      {"i18n.physics.linear_slop", "Linear Slop"},
      {"i18n.physics.sleep_linear", "Sleep Linear"},
      {"i18n.physics.sleep_angular", "Sleep Angular"},
      {"i18n.physics.sleep_time", "Sleep Time"},
      {"i18n.physics.layers", "Layers"},
      {"i18n.physics.collision_matrix", "Collision Matrix"},
  };
  std::vector<i18n::Text> words;
  for (const auto& [k, en] : keywords) words.push_back({std::string(k), std::string(en)});
  if (auto st = r.SettingsPage(
          "physics", [p](EditorCtx& ed, engine::module::SectionValue& v) { return p->settingsPage(ed, v); },
          std::move(words));
      !st)
    return st;
  // Profiler, tick and default switches need an editor and are skipped without one.
  if (r.Editor() != nullptr)
    r.Profiler({"i18n.physics.profiler", "Physics"}, true, [p](EditorCtx& ed) { p->profile(ed); });
  if (EditorCtx* ed = r.Editor()) {
    // syncChannels passes on switch changes made since the last tick; settleMass commits a mass
    // edit whose field has gone from the screen, which would otherwise leave its transaction open.
    r.Tick([p] {
      p->syncChannels();
      p->settleMass();
    });
    // Reached after the registrations above have succeeded, so a hook that fails earlier leaves
    // the user's switches alone. The other four debug switches are not touched.
    for (std::string_view on : {"physics.debug", "physics.debug.shapes", "physics.debug.joints"}) ed->Overlay.Set(on, true);
  }
  return p->commands(r);
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::physics::editor
