// The physics editor part's shared record and the pieces its files share: the collider
// geometry helpers, the gizmos, the overlay, the vector layers, the inspectors, the
// settings page with its preview and the problems lookup. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/modules/physics/components/components.hpp"

namespace vorn::editor::core::context {
class Editor;
struct VectorSink;
}  // namespace vorn::editor::core::context
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::ext::inspect {
class Custom;
}
namespace vorn::engine {
class World;
}
namespace vorn::modules::physics::systems {
class Sim;
}
namespace vorn::modules::physics::settings {
struct Project;
}
namespace vorn::modules::physics::world {
struct Config;
}
namespace vorn::render::debug {
class Draw;
}
namespace vorn::schema {
class Registry;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::ui::core {
class Context;
}
namespace vorn::engine::module {
class SectionValue;
}

namespace vorn::modules::physics::editor {

namespace errs = vorn::core::errs;
namespace comp = vorn::modules::physics::components;
namespace gizmo = vorn::editor::core::gizmo;
using EditorCtx = vorn::editor::core::context::Editor;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Color;
using vorn::core::mathx::Mat3;
using vorn::core::mathx::Vec2;

// The problems index key: the node and the component type name a diagnostic is about.
struct issueKey {
  NodeID node{};
  std::string comp;
  friend auto operator<=>(const issueKey&, const issueKey&) = default;
};
// The same key without its own string: the per-collider lookup of every frame.
struct issueView {
  NodeID node{};
  std::string_view comp;
};
inline bool operator<(const issueKey& a, const issueView& b) {
  return a.node != b.node ? a.node < b.node : std::string_view(a.comp) < b.comp;
}
inline bool operator<(const issueView& a, const issueKey& b) {
  return a.node != b.node ? a.node < b.node : a.comp < std::string_view(b.comp);
}

// The record every physics editor tool shares, made by the hook.
struct plugin {
  EditorCtx* ed = nullptr;
  std::array<const schema::TypeDescriptor*, comp::kKinds> types{};
  const schema::TypeDescriptor* body = nullptr;
  const schema::TypeDescriptor* distance = nullptr;
  const schema::TypeDescriptor* revolute = nullptr;
  std::map<issueKey, std::string, std::less<>> index;
  uint64_t rev = 0;
  std::shared_ptr<vorn::editor::core::history::Transaction> tx;
  comp::Collider col{};
  std::vector<Vec2> pts;
  std::string focus;
  // What the open mass transaction was opened on, and whether the mass field was drawn
  // since the last tick: a transaction whose field is gone is committed by the tick.
  const void* massDoc = nullptr;
  std::vector<NodeID> massNodes;
  bool massDrawn = false;

  plugin();
  ~plugin();

  // The simulation of the active document's world, of the play world, or none.
  systems::Sim* sim() const;
  systems::Sim* playSim() const;

  errs::Status commands(vorn::editor::ext::Registry& r);

  // Commits the mass transaction once its field is no longer drawn, or the selection or
  // the document changed under it (inspector.cpp); run by the hook's tick.
  void settleMass();

  // ---- overlay (overlay.cpp) ----
  void overlay(const vorn::editor::core::shape::OverlayCtx& c);
  void syncChannels();
  void applyChannels(engine::World* w);
  void drawScene(const vorn::editor::core::shape::OverlayCtx& c);
  Color colorOf(scene::Scene& s, scene::NodeHandle n, comp::Kind k);
  void drawJoints(const vorn::editor::core::shape::OverlayCtx& c, scene::Scene& s, scene::NodeHandle n);

  // ---- vector layers (vectors.cpp) ----
  void velocity(vorn::editor::core::context::VectorSink& s);
  void angular(vorn::editor::core::context::VectorSink& s);
  void forces(vorn::editor::core::context::VectorSink& s);
  void contacts(vorn::editor::core::context::VectorSink& s);
  void gravity(vorn::editor::core::context::VectorSink& s);

  // ---- problems and profiler (problems.cpp) ----
  std::pair<std::string, bool> issue(NodeID node, std::string_view compName);
  void profile(EditorCtx& ed);

  // ---- settings page (settings.cpp) ----
  bool settingsPage(EditorCtx& ed, engine::module::SectionValue& v);
};

// The physics component type of a name in the schema (registered types, then the dynamic
// script layer), or "schema.unknown_type".
errs::Result<const schema::TypeDescriptor*> lookup(const schema::Registry* s, std::string_view name);
// The plug-in with its eight type descriptors, or the first failed lookup.
errs::Result<std::unique_ptr<plugin>> newPlugin(EditorCtx* ed, const schema::Registry* s);
// The simulation behind a vector sink: only one that simulates the very scene it draws.
systems::Sim* simOf(const vorn::editor::core::context::VectorSink& sink);

// ---- geometry (geom.cpp) ----
enum hkind : uint8_t { hPoint = 0, hMid = 1 };
struct handle {
  Vec2 at{};
  hkind kind = hPoint;
  int index = 0;
  float nx = 0, ny = 0;
};
// Appends the collider's handles to out (cleared first).
std::vector<handle>& handles(const comp::Collider& c, std::vector<handle>& out);
// n + 1 points on the circle from angle from to angle to.
void arc(std::vector<Vec2>& out, int n, Vec2 centre, float radius, float from, float to);
// The node-local outline into out (cleared first) and whether it is closed.
bool outline(const comp::Collider& c, std::vector<Vec2>& out);
void drawPoly(render::debug::Draw& d, std::span<const Vec2> pts, bool closed, Color c, const Mat3& m);
bool convex(std::span<const Vec2> pts);
Vec2 snap(Vec2 p, float step);

// ---- gizmos (gizmos.cpp) ----
// The gizmo of one collider kind; the box's is the shared rectangle gizmo.
std::shared_ptr<gizmo::Gizmo> newColliderGizmo(plugin* p, comp::Kind kind);
std::shared_ptr<gizmo::Gizmo> newJointGizmo(plugin* p, bool revolute);

// ---- inspectors and bounds (inspector.cpp) ----
std::shared_ptr<const vorn::editor::ext::inspect::Custom> bodyInspector(plugin* p);
std::shared_ptr<const vorn::editor::ext::inspect::Custom> colliderInspector(plugin* p, comp::Kind kind);
// Fits the kind's colliders of the nodes to their other bounds (a sprite's), one undo step.
void snapToSprite(plugin& p, EditorCtx& ed, std::span<const NodeID> nodes, comp::Kind kind);
vorn::editor::core::shape::Func bounds(comp::Kind kind);
// One step of the mass field's gesture (started, changed, finished, value).
struct massEdit {
  bool changed = false, started = false, finished = false;
  double value = 0;
};
void editMass(plugin& p, EditorCtx& ed, std::span<const NodeID> nodes, const massEdit& m);

// ---- settings preview (preview.cpp) ----
double response(double t, double omega, double zeta);
void preview(ui::core::Context& c, const world::Config& cfg, std::string_view focus);
// The airtime steps of the preview's throw in a rectangle of width w and height h.
int throwSteps(Vec2 gravity, float w, float h);

// ---- layer names and matrix (settings.cpp) ----
bool layers(EditorCtx& ed, settings::Project& s);
bool matrix(ui::core::Context& c, settings::Project& s);
// Renames (or, with an empty name, clears) layer k; the warning text when refused.
std::pair<std::string, bool> renameLayer(settings::Project& s, int k, std::string_view name);
// Names the first free layer from 1 up; false when none is free.
bool addLayer(settings::Project& s);

}  // namespace vorn::modules::physics::editor
