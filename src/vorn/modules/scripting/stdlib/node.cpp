// The methods of NodeRef that read and change a node's identity, hierarchy, enabled flag
// and local transform, and the `vorn/scene` functions Find and Destroy. Each checks the
// node first (live, and of the right space for transforms); a failed check ends the
// script call with a fault and changes nothing.
#include <string>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/modules/scripting/stdlib/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::scripting::stdlib::detail {

namespace bind = vorn::script::bind;
using core::mathx::Quat;
using core::mathx::Vec2;
using core::mathx::Vec3;
using scene::Transform2D;
using scene::Transform3D;

namespace detail_node {

constexpr Transform2D identity2D{Vec2{0, 0}, 0, Vec2{1, 1}};
constexpr Transform3D identity3D{Vec3{0, 0, 0}, Quat{0, 0, 0, 1}, Vec3{1, 1, 1}};

// The scene when the node is live and 2D (is3D false) or 3D (is3D true).
scene::Scene* spaced(Ctx& c, H n, bool is3D) {
  scene::Scene* s = alive(c, n);
  if (!s) return nullptr;
  const bool three = s->Space(n) == scene::Space::ThreeD;
  if (three == is3D) return s;
  c.Fail("node " + std::string(s->Name(n)) +
         (three ? " is 3D, use the 3D transform methods" : " is 2D, use the 2D transform methods"));
  return nullptr;
}
scene::Scene* in2D(Ctx& c, H n) { return spaced(c, n, false); }
scene::Scene* in3D(Ctx& c, H n) { return spaced(c, n, true); }

void destroy(Ctx& c, H n) {
  if (scene::Scene* s = alive(c, n)) s->Destroy(n);
}

}  // namespace detail_node

void installSceneFind(bind::Module& m) {
  bind::Func1<std::string, H>(
      m, "Find",
      [](Ctx& c, const std::string& path) {
        scene::Scene* s = sceneOf(c);
        return s ? orNil(*s, s->Find(s->Root(), path)) : H{};
      },
      bind::Doc("Find returns the node at a path from the scene root, or nil."), bind::Params("path"),
      bind::Example("spawn := scene.Find(\"Level/Spawn\")"));
}

void installSceneDestroy(bind::Module& m) {
  bind::Proc1<H>(m, "Destroy", detail_node::destroy,
                 bind::Doc("Destroy removes a node and its children at the end of the phase."), bind::Params("node"),
                 bind::Example("scene.Destroy(Target)"));
}

void installNode(bind::Module& m) {
  using namespace detail_node;
  using bind::Doc, bind::Example, bind::Params;
  bind::Func1<H, bool>(
      m, "IsAlive", [](Ctx& c, H n) { return c.Scene && c.Scene->IsAlive(n); },
      Doc("IsAlive reports whether the node exists. It is false right after Destroy."),
      Example("if Target != nil && Target.IsAlive() {"));
  bind::Func1<H, std::string>(
      m, "Name",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s ? std::string(s->Name(n)) : std::string();
      },
      Doc("Name returns the node name, unique among its siblings."), Example("log.Info(node.Name())"));
  bind::Func1<H, H>(
      m, "Parent",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s ? orNil(*s, s->Parent(n)) : H{};
      },
      Doc("Parent returns the parent node, or nil for top-level nodes."), Example("owner := node.Parent()"));
  bind::Func2<H, std::string, H>(
      m, "Child",
      [](Ctx& c, H n, const std::string& name) {
        scene::Scene* s = alive(c, n);
        return s ? orNil(*s, s->Child(n, name)) : H{};
      },
      Doc("Child returns the direct child with this name, or nil."), Params("name"),
      Example("gun := node.Child(\"Gun\")"));
  bind::Func2<H, std::string, H>(
      m, "Find",
      [](Ctx& c, H n, const std::string& path) {
        scene::Scene* s = alive(c, n);
        return s ? orNil(*s, s->Find(n, path)) : H{};
      },
      Doc("Find resolves a path relative to the node: Weapon/Gun, ../Sibling or /Root/Player."), Params("path"),
      Example("muzzle := node.Find(\"Weapon/Muzzle\")"));
  bind::Proc1<H>(m, "Destroy", destroy, Doc("Destroy removes the node and its children at the end of the phase."),
                 Example("node.Destroy()"));
  bind::Func1<H, bool>(
      m, "Enabled",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s && s->Enabled(n);
      },
      Doc("Enabled reports the node's own enabled flag, ignoring its parents."), Example("if !Door.Enabled() {"));
  bind::Proc2<H, bool>(
      m, "SetEnabled",
      [](Ctx& c, H n, bool on) {
        if (scene::Scene* s = alive(c, n)) s->SetEnabled(n, on);
      },
      Doc("SetEnabled turns the node on or off. Disabled nodes and their children are not drawn."),
      Params("enabled"), Example("Shield.SetEnabled(false)"));
  bind::Func1<H, int64_t>(
      m, "Space",
      [](Ctx& c, H n) -> int64_t {
        scene::Scene* s = alive(c, n);
        return s ? int64_t(s->Space(n)) : 0;
      },
      Doc("Space returns 0 for 2D nodes and 1 for 3D nodes."), Example("if node.Space() == 1 {"));

  // ---- 2D transforms ----
  bind::Func1<H, Transform2D>(
      m, "Transform2D",
      [](Ctx& c, H n) {
        scene::Scene* s = in2D(c, n);
        return s ? s->Local(n) : identity2D;
      },
      Doc("Transform2D returns a copy of the local 2D transform. Change it and pass it to SetTransform2D."),
      Example("t := node.Transform2D()\nt.Position.X += 1\nnode.SetTransform2D(t)"));
  bind::Proc2<H, Transform2D>(
      m, "SetTransform2D",
      [](Ctx& c, H n, Transform2D t) {
        if (scene::Scene* s = in2D(c, n)) s->SetLocal(n, t);
      },
      Doc("SetTransform2D replaces the local 2D transform."), Params("t"), Example("node.SetTransform2D(t)"));
  bind::Func1<H, Vec2>(
      m, "Position",
      [](Ctx& c, H n) {
        scene::Scene* s = in2D(c, n);
        return s ? s->Local(n).Position : Vec2{};
      },
      Doc("Position returns the local position relative to the parent."), Example("p := node.Position()"));
  bind::Proc2<H, Vec2>(
      m, "SetPosition",
      [](Ctx& c, H n, Vec2 p) {
        if (scene::Scene* s = in2D(c, n)) s->SetPosition(n, p);
      },
      Doc("SetPosition sets the local position."), Params("p"),
      Example("node.SetPosition(node.Position() + velocity * dt)"));
  bind::Func1<H, Vec2>(
      m, "WorldPosition",
      [](Ctx& c, H n) {
        scene::Scene* s = in2D(c, n);
        return s ? s->WorldPosition(n) : Vec2{};
      },
      Doc("WorldPosition returns the position in world space, as of the last transform pass."),
      Example("d := math.Dist(node.WorldPosition(), Target.WorldPosition())"));
  bind::Func1<H, float>(
      m, "Rotation",
      [](Ctx& c, H n) {
        scene::Scene* s = in2D(c, n);
        return s ? s->Local(n).Rotation : 0.0f;
      },
      Doc("Rotation returns the local rotation in radians, clockwise."), Example("a := node.Rotation()"));
  bind::Proc2<H, float>(
      m, "SetRotation",
      [](Ctx& c, H n, float r) {
        if (scene::Scene* s = in2D(c, n)) s->SetRotation(n, r);
      },
      Doc("SetRotation sets the local rotation in radians."), Params("radians"),
      Example("node.SetRotation(node.Rotation() + Spin * dt)"));
  bind::Func1<H, Vec2>(
      m, "Scale",
      [](Ctx& c, H n) {
        scene::Scene* s = in2D(c, n);
        return s ? s->Local(n).Scale : Vec2{1, 1};
      },
      Doc("Scale returns the local scale."), Example("s := node.Scale()"));
  bind::Proc2<H, Vec2>(
      m, "SetScale",
      [](Ctx& c, H n, Vec2 v) {
        if (scene::Scene* s = in2D(c, n)) s->SetScale(n, v);
      },
      Doc("SetScale sets the local scale. A negative X mirrors the node."), Params("scale"),
      Example("node.SetScale(Vec2{-1, 1})"));

  // ---- 3D transforms ----
  bind::Func1<H, Transform3D>(
      m, "Transform3D",
      [](Ctx& c, H n) {
        scene::Scene* s = in3D(c, n);
        return s ? s->Local3D(n) : identity3D;
      },
      Doc("Transform3D returns a copy of the local 3D transform."),
      Example("t := node.Transform3D()\nt.Position.Y += 1\nnode.SetTransform3D(t)"));
  bind::Proc2<H, Transform3D>(
      m, "SetTransform3D",
      [](Ctx& c, H n, Transform3D t) {
        if (scene::Scene* s = in3D(c, n)) s->SetLocal3D(n, t);
      },
      Doc("SetTransform3D replaces the local 3D transform."), Params("t"), Example("node.SetTransform3D(t)"));
  bind::Func1<H, Vec3>(
      m, "Position3",
      [](Ctx& c, H n) {
        scene::Scene* s = in3D(c, n);
        return s ? s->Local3D(n).Position : Vec3{};
      },
      Doc("Position3 returns the local 3D position."), Example("p := node.Position3()"));
  bind::Proc2<H, Vec3>(
      m, "SetPosition3",
      [](Ctx& c, H n, Vec3 p) {
        if (scene::Scene* s = in3D(c, n)) s->SetPosition3D(n, p);
      },
      Doc("SetPosition3 sets the local 3D position."), Params("p"),
      Example("node.SetPosition3(node.Position3() + Vec3{0, 0, -Speed * dt})"));
  bind::Func1<H, Quat>(
      m, "Rotation3",
      [](Ctx& c, H n) {
        scene::Scene* s = in3D(c, n);
        return s ? s->Local3D(n).Rotation : Quat{0, 0, 0, 1};
      },
      Doc("Rotation3 returns the local 3D rotation."), Example("q := node.Rotation3()"));
  bind::Proc2<H, Quat>(
      m, "SetRotation3",
      [](Ctx& c, H n, Quat q) {
        if (scene::Scene* s = in3D(c, n)) s->SetRotation3D(n, q);
      },
      Doc("SetRotation3 sets the local 3D rotation."), Params("q"),
      Example("node.SetRotation3(math.QuatEuler(0, angle, 0))"));
}

}  // namespace vorn::modules::scripting::stdlib::detail
