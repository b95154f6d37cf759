// The methods of NodeRef that read and change a node's identity, hierarchy, enabled flag
// and local transform, and the `vorn/scene` functions Find and Destroy. Each checks the
// node first (live, and of the right space for transforms); a failed check ends the
// script call with a fault and changes nothing.
#include <string>
#include <utility>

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

// Handed back when a check fails before a whole transform could be read. Scale is 1 and not 0, so
// the value is a true identity; the quaternion below has its real part last.
constexpr Transform2D identity2D{Vec2{0, 0}, 0, Vec2{1, 1}};
constexpr Transform3D identity3D{Vec3{0, 0, 0}, Quat{0, 0, 0, 1}, Vec3{1, 1, 1}};

// The scene when the node is live and 2D (is3D false) or 3D (is3D true).
scene::Scene* spaced(Ctx& c, H n, bool is3D) {
  // A dead node has already been reported by alive, so null is returned without recording a second
  // failure.
  scene::Scene* s = alive(c, n);
  if (!s) return nullptr;
  // One comparison covers both mistakes. For a 3D node read through Position, three is true and
  // is3D false, so the script is told to use the 3D methods; for a 2D node read through Position3
  // the message is reversed.
  const bool three = s->Space(n) == scene::Space::ThreeD;
  if (three == is3D) return s;
  c.Fail("node " + std::string(s->Name(n)) +
         (three ? " is 3D, use the 3D transform methods" : " is 2D, use the 2D transform methods"));
  return nullptr;
}
// A transform read of one space: the value, or the fallback after a failed check.
template <class R, class Read, class... O>
void getter(bind::Module& m, const bind::Name& name, bool is3D, R fallback, Read read, O&&... opts) {
  // The lambda runs later, when a script calls the method, so it captures everything by value. The
  // fallback only satisfies the return type, as the failed check has already ended the script call
  // with a fault.
  bind::Func1<H, R>(
      m, name,
      [is3D, fallback, read](Ctx& c, H n) {
        scene::Scene* s = spaced(c, n, is3D);
        return s ? R(read(*s, n)) : fallback;
      },
      std::forward<O>(opts)...);
}

// A transform write of one space; nothing is written after a failed check.
template <class A, class Write, class... O>
void setter(bind::Module& m, const bind::Name& name, bool is3D, Write write, O&&... opts) {
  // A occurs only in the lambda's signature and cannot be deduced from the arguments, so each use
  // must name it, as in setter<Vec2>. It sets the type the script has to pass.
  bind::Proc2<H, A>(
      m, name,
      [is3D, write](Ctx& c, H n, A v) {
        if (scene::Scene* s = spaced(c, n, is3D)) write(*s, n, v);
      },
      std::forward<O>(opts)...);
}

// Shared by scene.Destroy(node) and node.Destroy(), so both apply the same check and fail in the
// same way on a dead node.
void destroy(Ctx& c, H n) {
  if (scene::Scene* s = alive(c, n)) s->Destroy(n);
}

}  // namespace detail_node

// There is no node to check here, so sceneOf is enough. The search starts at the hidden root, and
// orNil turns a path that ends at the root itself into nil.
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

// Kept apart from installSceneFind so that installInstantiate can run between the two, the order
// given in internal.hpp.
void installSceneDestroy(bind::Module& m) {
  bind::Proc1<H>(m, "Destroy", detail_node::destroy,
                 bind::Doc("Destroy removes a node and its children at the end of the phase."), bind::Params("node"),
                 bind::Example("scene.Destroy(Target)"));
}

// Registers the node methods on one module. Apart from IsAlive, the ones above the transform
// section go through alive, and the transform ones go through getter or setter, which also check
// the space. A new method should use one of these paths, so that a dead node ends in a fault
// before the scene is touched.
void installNode(bind::Module& m) {
  using namespace detail_node;
  using bind::Doc, bind::Example, bind::Params;
  // Tests the scene directly instead of calling alive, which would record a failure: asking about
  // a dead node, or asking with no scene bound, must simply answer false.
  bind::Func1<H, bool>(
      m, "IsAlive", [](Ctx& c, H n) { return c.Scene && c.Scene->IsAlive(n); },
      Doc("IsAlive reports whether the node exists. It is false right after Destroy."),
      Example("if Target != nil && Target.IsAlive() {"));
  // The name is copied into a string of its own, so the result does not depend on the node staying
  // in the scene.
  bind::Func1<H, std::string>(
      m, "Name",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s ? std::string(s->Name(n)) : std::string();
      },
      Doc("Name returns the node name, unique among its siblings."), Example("log.Info(node.Name())"));
  // The parent of a top-level node is the hidden root; orNil turns it into nil, so a script that
  // walks upward stops there.
  bind::Func1<H, H>(
      m, "Parent",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s ? orNil(*s, s->Parent(n)) : H{};
      },
      Doc("Parent returns the parent node, or nil for top-level nodes."), Example("owner := node.Parent()"));
  // A missing child is an ordinary nil result, while a dead node to search from is a fault.
  bind::Func2<H, std::string, H>(
      m, "Child",
      [](Ctx& c, H n, const std::string& name) {
        scene::Scene* s = alive(c, n);
        return s ? orNil(*s, s->Child(n, name)) : H{};
      },
      Doc("Child returns the direct child with this name, or nil."), Params("name"),
      Example("gun := node.Child(\"Gun\")"));
  // Only the result is filtered by orNil, so a path may pass through the root, as /Root/Player
  // does, but one that ends there gives nil.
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
  // An enabled node below a disabled parent still answers true, so this alone does not tell
  // whether the node is drawn.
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
  // Scripts see the number behind the scene::Space enumerator and compare it with 0 and 1, so
  // changing the order of that enum would break them.
  bind::Func1<H, int64_t>(
      m, "Space",
      [](Ctx& c, H n) -> int64_t {
        scene::Scene* s = alive(c, n);
        return s ? int64_t(s->Space(n)) : 0;
      },
      Doc("Space returns 0 for 2D nodes and 1 for 3D nodes."), Example("if node.Space() == 1 {"));

  // ---- transforms ----
  using S = scene::Scene;
  // The boolean picks the space: false for the 2D methods, true for the 3D ones further down. The
  // two sets need different names because they share one module.
  getter<Transform2D>(
      m, "Transform2D", false, identity2D, [](S& s, H n) { return s.Local(n); },
      Doc("Transform2D returns a copy of the local 2D transform. Change it and pass it to SetTransform2D."),
      Example("t := node.Transform2D()\nt.Position.X += 1\nnode.SetTransform2D(t)"));
  // Writes position, rotation and scale together. A script that reads t, calls SetPosition and
  // then passes the old t here puts the former position back.
  setter<Transform2D>(
      m, "SetTransform2D", false, [](S& s, H n, Transform2D t) { s.SetLocal(n, t); },
      Doc("SetTransform2D replaces the local 2D transform."), Params("t"), Example("node.SetTransform2D(t)"));
  getter<Vec2>(
      m, "Position", false, Vec2{}, [](S& s, H n) { return s.Local(n).Position; },
      Doc("Position returns the local position relative to the parent."), Example("p := node.Position()"));
  setter<Vec2>(
      m, "SetPosition", false, [](S& s, H n, Vec2 p) { s.SetPosition(n, p); },
      Doc("SetPosition sets the local position."), Params("p"),
      Example("node.SetPosition(node.Position() + velocity * dt)"));
  // Not worked out on demand: after SetPosition, this keeps returning the former place until the
  // next transform pass has run. Position reads the local transform instead.
  getter<Vec2>(
      m, "WorldPosition", false, Vec2{}, [](S& s, H n) { return s.WorldPosition(n); },
      Doc("WorldPosition returns the position in world space, as of the last transform pass."),
      Example("d := math.Dist(node.WorldPosition(), Target.WorldPosition())"));
  getter<float>(
      m, "Rotation", false, 0.0f, [](S& s, H n) { return s.Local(n).Rotation; },
      Doc("Rotation returns the local rotation in radians, clockwise."), Example("a := node.Rotation()"));
  setter<float>(
      m, "SetRotation", false, [](S& s, H n, float r) { s.SetRotation(n, r); },
      Doc("SetRotation sets the local rotation in radians."), Params("radians"),
      Example("node.SetRotation(node.Rotation() + Spin * dt)"));
  // The fallback is a scale of 1 on both axes, matching identity2D, since a default Vec2 would not
  // be a neutral scale.
  getter<Vec2>(
      m, "Scale", false, Vec2{1, 1}, [](S& s, H n) { return s.Local(n).Scale; },
      Doc("Scale returns the local scale."), Example("s := node.Scale()"));
  setter<Vec2>(
      m, "SetScale", false, [](S& s, H n, Vec2 v) { s.SetScale(n, v); },
      Doc("SetScale sets the local scale. A negative X mirrors the node."), Params("scale"),
      Example("node.SetScale(Vec2{-1, 1})"));
  // From here on the methods pass true and work on the Local3D transform; called on a 2D node they
  // fault and change nothing.
  getter<Transform3D>(
      m, "Transform3D", true, identity3D, [](S& s, H n) { return s.Local3D(n); },
      Doc("Transform3D returns a copy of the local 3D transform."),
      Example("t := node.Transform3D()\nt.Position.Y += 1\nnode.SetTransform3D(t)"));
  setter<Transform3D>(
      m, "SetTransform3D", true, [](S& s, H n, Transform3D t) { s.SetLocal3D(n, t); },
      Doc("SetTransform3D replaces the local 3D transform."), Params("t"), Example("node.SetTransform3D(t)"));
  getter<Vec3>(
      m, "Position3", true, Vec3{}, [](S& s, H n) { return s.Local3D(n).Position; },
      Doc("Position3 returns the local 3D position."), Example("p := node.Position3()"));
  setter<Vec3>(
      m, "SetPosition3", true, [](S& s, H n, Vec3 p) { s.SetPosition3D(n, p); },
      Doc("SetPosition3 sets the local 3D position."), Params("p"),
      Example("node.SetPosition3(node.Position3() + Vec3{0, 0, -Speed * dt})"));
  // The fallback is written out as the identity rotation, the same value as in identity3D, so it
  // is a valid unit quaternion.
  getter<Quat>(
      m, "Rotation3", true, Quat{0, 0, 0, 1}, [](S& s, H n) { return s.Local3D(n).Rotation; },
      Doc("Rotation3 returns the local 3D rotation."), Example("q := node.Rotation3()"));
  setter<Quat>(
      m, "SetRotation3", true, [](S& s, H n, Quat q) { s.SetRotation3D(n, q); },
      Doc("SetRotation3 sets the local 3D rotation."), Params("q"),
      Example("node.SetRotation3(math.QuatEuler(0, angle, 0))"));
}

}  // namespace vorn::modules::scripting::stdlib::detail
