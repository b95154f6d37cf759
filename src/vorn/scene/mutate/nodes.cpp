// The operations that change the shape of a scene document's node tree, fragments of
// scene text under a parent, and moves that keep a node's place in the world.
#include <cmath>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;
using errs::F;
using schema::Kind;

namespace mutate_nodes {

// These are the spellings addNode accepts, so its redo can name the space explicitly.
std::string_view spaceName(scene::Space s) { return s == scene::Space::ThreeD ? "3d" : "2d"; }

// The node ids a fragment writes (node blocks and the nodes of instance id blocks).
std::vector<ids::NodeID> fragmentIDs(const vt::Node& root) {
  std::vector<ids::NodeID> out;
  // An explicit stack is used instead of recursion, so nesting depth does not use up the call
  // stack. Labels that do not parse as ids are skipped, and the ids do not come out in text order
  // because the last block is visited first.
  std::vector<const vt::Node*> stack{&root};
  while (!stack.empty()) {
    const vt::Node* n = stack.back();
    stack.pop_back();
    if (n != &root && n->Head == "node")
      if (auto id = ids::ParseNodeID(n->Label)) out.push_back(*id);
    if (n->Head == "id")
      if (const vt::Value* v = n->Attr("node"))
        if (auto id = ids::ParseNodeID(v->Str())) out.push_back(*id);
    for (const vt::Node& c : n->Blocks) stack.push_back(&c);
  }
  return out;
}

}  // namespace mutate_nodes

// The text this returns is what removeNode and replaceWith keep for undo, and load reads it back.
std::string Document::subtree(NodeHandle h) { return sceneio::SaveSubtreeWith(*Scene, h, library()); }

// Moves a node that is already a child of parent to the index the operation asks for. Without an
// index it stays where it was created.
errs::Status Document::place(NodeHandle h, NodeHandle parent, const Op& op) {
  if (!op.HasIndex) return {};
  // The count includes the node itself. With two older children it is 3, so 0 to 2 are used as
  // given, while 3 or -5 becomes -1, the last place.
  int64_t index = op.Index;
  // The node is already the last child: a position past the others puts it last.
  if (index < 0 || index >= Scene->ChildCount(parent)) index = -1;
  if (auto ok = Scene->Reparent(h, parent, index); !ok) return ok;
  Scene->Flush();
  return {};
}

// Gives back the one top node the fragment makes under parent. On the error paths after loading,
// the created nodes are destroyed first, so callers have nothing to clean up when this fails.
errs::Result<NodeHandle> Document::load(NodeHandle parent, std::string_view fragment, std::string_view name) {
  // Nodes a fragment names by ids the scene already uses would be handed back instead of
  // made, and then destroyed by a failure or an undo: refuse them before anything changes.
  if (auto parsed = vt::Parse(fragment, name)) {
    // A fragment that does not parse skips this test, and the load below deals with it.
    for (const ids::NodeID& id : mutate_nodes::fragmentIDs(*parsed))
      if (Scene->IsAlive(Scene->Handle(id)))
        return std::unexpected(errs::New("editor.command", "the fragment names a node the scene already has",
                                         F("node", "#" + id.String())));
  }
  // KeepIDs matters for undo: the steps name nodes by id, so a subtree removed and loaded again
  // must come back under the ids other steps refer to.
  sceneio::LoadedInto r =
      sceneio::LoadInto(*Scene, parent, fragment, name, sceneio::LoadOptions{.KeepIDs = true}, library());
  auto drop = [&] {
    for (NodeHandle c : r.Created) Scene->Destroy(c);
    Scene->Flush();
  };
  // Nodes may have been made before the error was met, so they are dropped before it is returned.
  if (r.Err) {
    drop();
    return std::unexpected(r.Err);
  }
  // Created also lists nodes further down. For a Player with a child Gun it holds both, but only
  // Player has parent as its parent and counts as a top node.
  std::vector<NodeHandle> top;
  for (NodeHandle c : r.Created)
    if (Scene->Parent(c) == parent) top.push_back(c);
  if (top.empty()) {
    drop();
    return std::unexpected(errs::New("sceneio.parse", "the fragment holds no node"));
  }
  // One root is required because the inverse of an insert or replace names a single node.
  if (top.size() > 1) {
    drop();
    return std::unexpected(errs::New("editor.command", "a fragment must have one root node"));
  }
  Scene->Flush();
  return top.front();
}

// Creates the node in one of three ways: with a given id, with a given space, or with neither. The
// redo it records carries an id, so a replay takes the first way.
errs::Result<Step> Document::addNode(Result& r, const Op& op) {
  auto parent = Node(op.Parent);
  if (!parent) return std::unexpected(parent.error());
  if (op.Name.empty()) return std::unexpected(errs::New("editor.command", "add-node needs a name"));
  NodeHandle h;
  if (!op.ID.empty()) {
    auto id = ids::ParseNodeID(op.ID);
    if (!id) return std::unexpected(errs::Wrap("editor.command", "bad node id", id.error()));
    // The scene hands back an existing node for a used id; undoing would then delete it.
    if (!Scene->Handle(*id).IsZero())
      return std::unexpected(errs::New("editor.command", "the scene already has a node with this id",
                                       F("id", id->String())));
    // The parent's space is the starting point and an explicit "2d" or "3d" overrides it. Directly
    // under the root, a node without either becomes 2D.
    scene::Space space = Scene->Space(*parent);
    if (op.Space == "2d") space = scene::Space::TwoD;
    if (op.Space == "3d") space = scene::Space::ThreeD;
    if (*parent == Scene->Root() && op.Space != "2d" && op.Space != "3d") space = scene::Space::TwoD;
    auto made = Scene->CreateIn(*parent, op.Name, *id, space);
    if (!made) return std::unexpected(made.error());
    h = *made;
  } else if (op.Space == "2d" || op.Space == "3d") {
    auto made = Scene->CreateIn(*parent, op.Name, ids::NodeID{},
                                op.Space == "3d" ? scene::Space::ThreeD : scene::Space::TwoD);
    if (!made) return std::unexpected(made.error());
    h = *made;
  } else if (!op.Space.empty()) {
    return std::unexpected(errs::New("editor.command", "space is 2d or 3d", F("space", op.Space)));
  } else {
    h = Scene->Create(*parent, op.Name);
    // Create signals failure by a zero handle and not by an error, so the error is made here.
    if (h.IsZero()) return std::unexpected(errs::New("scene.dead_node", "cannot create a node", F("node", op.Parent)));
  }
  // The flush comes before place(), which relies on the new node being counted among the parent's
  // children.
  Scene->Flush();
  if (auto ok = place(h, *parent, op); !ok) {
    // A failed operation returns no step, so Run cannot undo it. The node has to be destroyed here
    // or it would stay in the scene.
    Scene->Destroy(h);
    Scene->Flush();
    return std::unexpected(ok.error());
  }
  const std::string ref = idRef(h);
  r.Created.push_back(ref);
  Step st;
  st.change = change(op.Kind, h);
  st.change.After = ref;
  st.inv = RemoveNode(ref);
  // The redo is built from what the scene now holds and not from op. A node added with only a name
  // is therefore replayed with the same id, space, name and index, and later steps that refer to
  // it still find it.
  st.redo = AddNode(idRef(*parent), std::string(Scene->Name(h)))
                .WithID(Scene->ID(h).String())
                .In(std::string(mutate_nodes::spaceName(Scene->Space(h))))
                .At(ChildIndex(*Scene, h));
  return st;
}

// The order matters: the subtree text, the parent and the child index can only be read while the
// node lives, so the inverse is complete before Destroy.
errs::Result<Step> Document::removeNode(const Op& op) {
  auto h = Node(op.Node);
  if (!h) return std::unexpected(h.error());
  if (*h == Scene->Root()) return std::unexpected(errs::New("scene.bad_reparent", "the root node cannot be removed"));
  Step st;
  st.change = change(op.Kind, *h);
  const NodeHandle parent = Scene->Parent(*h);
  st.inv = Insert(idRef(parent), subtree(*h)).At(ChildIndex(*Scene, *h));
  st.redo = RemoveNode(idRef(*h));
  Scene->Destroy(*h);
  Scene->Flush();
  return st;
}

// Loads the fragment as the last child and then lets place() move it. The inverse simply removes
// the top node, which takes the nodes below it along.
errs::Result<Step> Document::insert(Result& r, const Op& op) {
  auto parent = Node(op.Parent);
  if (!parent) return std::unexpected(parent.error());
  auto h = load(*parent, op.Fragment, "insert");
  if (!h) return std::unexpected(h.error());
  if (auto ok = place(*h, *parent, op); !ok) {
    Scene->Destroy(*h);
    Scene->Flush();
    return std::unexpected(ok.error());
  }
  r.Created.push_back(idRef(*h));
  Step st;
  // The index is the one the node ended up at, so an operation given without an index replays at
  // the same position.
  st.redo = Insert(idRef(*parent), op.Fragment).At(ChildIndex(*Scene, *h));
  st.inv = RemoveNode(idRef(*h));
  st.change = change("insert", *h);
  return st;
}

// Swaps a node for the one a fragment makes, at the same index. If the fragment fails, the old
// node is loaded again from its saved text and the first error is returned.
errs::Result<Document::Replaced> Document::replaceWith(NodeHandle h, std::string_view fragment, std::string_view kind) {
  if (h == Scene->Root()) return std::unexpected(errs::New("scene.bad_reparent", "the root node cannot be replaced"));
  const NodeHandle parent = Scene->Parent(h);
  const int64_t index = ChildIndex(*Scene, h);
  const std::string oldRef = idRef(h);
  std::string old = subtree(h);
  // The old node must go before the new one is loaded, because load refuses ids the scene still
  // uses and the fragment may well carry the same ones.
  Scene->Destroy(h);
  Scene->Flush();
  // The old index still fits. With three children and the node at 1, destroying leaves two,
  // loading makes the new one the third at 2, and this moves it to 1.
  auto putAt = [&](NodeHandle n) -> errs::Status {
    if (auto ok = Scene->Reparent(n, parent, index); !ok) return ok;
    Scene->Flush();
    return {};
  };
  auto made = load(parent, fragment, "replace");
  errs::Error err;
  if (made) {
    if (auto ok = putAt(*made); !ok) {
      // The rejected node is destroyed before the restore, since it may hold ids that the old text
      // needs.
      Scene->Destroy(*made);
      Scene->Flush();
      err = ok.error();
    }
  } else {
    err = made.error();
  }
  if (err) {
    // A failure of the restore itself is not reported; the caller gets the error that caused it. A
    // restored node is a newly loaded one, so h must not be used after a failure.
    if (auto back = load(parent, old, "restore")) (void)putAt(*back);
    return std::unexpected(err);
  }
  Replaced out;
  out.New = *made;
  out.Step.change = change(kind, *made);
  // The two steps name different nodes: undo finds the new node in the scene, while redo runs when
  // the old one is back.
  out.Step.inv = Replace(idRef(*made), std::move(old));
  out.Step.redo = Replace(oldRef, std::string(fragment));
  return out;
}

// Reparents a node and settles its local pose: from given values, from the world place to be kept,
// or left alone. Explicit values win over KeepWorld.
errs::Result<Step> Document::move(const Op& op) {
  auto h = Node(op.Node);
  if (!h) return std::unexpected(h.error());
  auto parent = Node(op.Parent);
  if (!parent) return std::unexpected(parent.error());
  const std::string before = nodeName(*h);
  const scene::Pose old = Scene->Pose(*h);
  Step st;
  // The old parent, index and pose are recorded before the move. Undo writes the old pose as
  // values, so it does not depend on inverting matrices and picks up no rounding from it.
  Op inv = Move(idRef(*h), idRef(Scene->Parent(*h))).At(ChildIndex(*Scene, *h));
  inv.Values = poseBlock(old);
  st.inv = std::move(inv);
  // The new pose is worked out before Reparent. PreserveWorld needs the node's world transform
  // under the old parent, and an error here leaves the tree untouched.
  std::optional<scene::Pose> pose;
  if (op.Values) {
    auto p = readPose(old, *op.Values);
    if (!p) return std::unexpected(p.error());
    pose = *p;
  } else if (op.KeepWorld) {
    auto p = PreserveWorld(*Scene, *h, *parent);
    if (!p) return std::unexpected(p.error());
    pose = *p;
  }
  if (auto ok = Scene->Reparent(*h, *parent, op.HasIndex ? op.Index : -1); !ok) return std::unexpected(ok.error());
  Scene->Flush();
  // Reparent can succeed and the move still fail while it is flushed, so the flush errors are
  // looked at separately.
  if (!Scene->FlushErrors().empty()) return std::unexpected(Scene->FlushErrors().front());
  if (pose) Scene->SetPose(*h, *pose);
  Op redo = Move(idRef(*h), idRef(*parent)).At(ChildIndex(*Scene, *h));
  // The final pose is stored as values, so a redo of a KeepWorld move does not calculate it again.
  redo.Values = poseBlock(Scene->Pose(*h));
  st.redo = std::move(redo);
  st.change = change(op.Kind, *h);
  st.change.Node = before;
  st.change.After = nodeName(*h);
  return st;
}

errs::Result<Step> Document::rename(const Op& op) {
  auto h = Node(op.Node);
  if (!h) return std::unexpected(h.error());
  if (*h == Scene->Root() || op.Name.empty())
    return std::unexpected(errs::New("editor.command", "rename needs a node below the root and a name"));
  const std::string old(Scene->Name(*h));
  // SetName returns the name now in effect. The change and the redo record that one and not
  // op.Name. The old name was copied first because the scene's own text is about to change.
  const std::string set = Scene->SetName(*h, op.Name);
  Step st;
  st.change = change(op.Kind, *h);
  st.change.Before = old;
  st.change.After = set;
  st.inv = Rename(idRef(*h), old);
  st.redo = Rename(idRef(*h), set);
  return st;
}

// ---- poses ---------------------------------------------------------------------------------

namespace mutate_pose {

schema::FieldDescriptor plain(Kind k) {
  schema::FieldDescriptor f;
  f.Kind = k;
  f.Flags = schema::FlagSerialized;
  return f;
}

vt::Field field(std::string_view name, vt::Value v) {
  vt::Field f;
  f.Name = name;
  f.Value = std::move(v);
  return f;
}

}  // namespace mutate_pose

// Writes the three parts under the names readPose looks up. The space itself is not written, so
// the block has to be read against a pose of the same space: rotation is one number in 2D and a
// quaternion in 3D.
vt::Node Document::poseBlock(const scene::Pose& p) const {
  namespace mp = mutate_pose;
  vt::Node n;
  n.Head = "values";
  if (p.Space == scene::Space::ThreeD) {
    n.Fields.push_back(mp::field("position", sceneio::WriteValue(*reg_, mp::plain(Kind::Vec3),
                                                                 schema::Value{.Kind = Kind::Vec3, .V3 = p.T3.Position})));
    n.Fields.push_back(mp::field("rotation", sceneio::WriteValue(*reg_, mp::plain(Kind::Quat),
                                                                 schema::Value{.Kind = Kind::Quat, .Q = p.T3.Rotation})));
    n.Fields.push_back(mp::field("scale", sceneio::WriteValue(*reg_, mp::plain(Kind::Vec3),
                                                              schema::Value{.Kind = Kind::Vec3, .V3 = p.T3.Scale})));
  } else {
    n.Fields.push_back(mp::field("position", sceneio::WriteValue(*reg_, mp::plain(Kind::Vec2),
                                                                 schema::Value{.Kind = Kind::Vec2, .V = p.T2.Position})));
    n.Fields.push_back(mp::field("rotation", sceneio::WriteValue(*reg_, mp::plain(Kind::Float32),
                                                                 schema::Value{.Kind = Kind::Float32,
                                                                               .F = double(p.T2.Rotation)})));
    n.Fields.push_back(mp::field("scale", sceneio::WriteValue(*reg_, mp::plain(Kind::Vec2),
                                                              schema::Value{.Kind = Kind::Vec2, .V = p.T2.Scale})));
  }
  return n;
}

// The pose passed in supplies the parts the block leaves out, so a block with only a position
// keeps rotation and scale. Parts are still read after one fails, but the first error is the one
// returned.
errs::Result<scene::Pose> Document::readPose(scene::Pose p, const vt::Node& block) const {
  namespace mp = mutate_pose;
  const bool three = p.Space == scene::Space::ThreeD;
  errs::Error first;
  auto part = [&](std::string_view name, Kind k, auto&& store) {
    const vt::Value* v = block.Field(name);
    if (!v) return;
    auto r = read(mp::plain(k), *v);
    if (!r) {
      if (!first) first = r.error();
      return;
    }
    store(*r);
  };
  part("position", three ? Kind::Vec3 : Kind::Vec2, [&](const schema::Value& v) {
    if (three) p.T3.Position = v.V3; else p.T2.Position = v.V;
  });
  part("rotation", three ? Kind::Quat : Kind::Float32, [&](const schema::Value& v) {
    if (three) p.T3.Rotation = v.Q; else p.T2.Rotation = float(v.F);
  });
  part("scale", three ? Kind::Vec3 : Kind::Vec2, [&](const schema::Value& v) {
    if (three) p.T3.Scale = v.V3; else p.T2.Scale = v.V;
  });
  if (first) return std::unexpected(first);
  return p;
}

// Columns are stored one after another: the x axis in M[0] and M[1], the y axis in M[3] and M[4],
// the translation in M[6] and M[7]. The angle is in radians and comes from the x axis alone, so
// shear is lost.
Decomposed2D Decompose(const mathx::Mat3& m) {
  Decomposed2D d;
  d.Position = {m.M[6], m.M[7]};
  d.Rotation = float(std::atan2(double(m.M[1]), double(m.M[0])));
  d.Scale.X = std::sqrt(m.M[0] * m.M[0] + m.M[1] * m.M[1]);
  d.Scale.Y = std::sqrt(m.M[3] * m.M[3] + m.M[4] * m.M[4]);
  // A negative determinant means mirroring, and Y takes the sign since X is a length. For x axis
  // (-1, 0) and y axis (0, 1) the determinant is -1: the result is a half turn with scale (1, -1),
  // which gives the same axes back.
  if (m.M[0] * m.M[4] - m.M[3] * m.M[1] < 0) d.Scale.Y = -d.Scale.Y;
  return d;
}

// Returns the local pose the node would need under parent to stay where it is in the world. It
// moves nothing itself; the caller sets the pose after reparenting.
errs::Result<scene::Pose> PreserveWorld(scene::Scene& s, NodeHandle node, NodeHandle parent) {
  // World4 is read below for both nodes, so edits made earlier in the same transaction must have
  // reached the world transforms.
  s.UpdateTransforms();
  scene::Pose pose = s.Pose(node);
  // P starts as the identity, which stands for a parent that is zero or no longer alive.
  mathx::Mat4 P{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  if (!parent.IsZero() && s.IsAlive(parent)) P = s.World4(parent);
  auto at = [](const mathx::Mat4& m, int c, int r) { return m.M[4 * c + r]; };
  // Determinant of the upper 3x3 part, which is the volume scale of the parent. Zero means an axis
  // is flattened and there is no way back. The limit also catches tiny scales: 0.002 on three axes
  // gives 8e-9, below 1e-8. Mirrored parents pass because the absolute value is tested.
  const float det = (at(P, 0, 1) * at(P, 1, 2) - at(P, 0, 2) * at(P, 1, 1)) * at(P, 2, 0) +
                    (at(P, 0, 2) * at(P, 1, 0) - at(P, 0, 0) * at(P, 1, 2)) * at(P, 2, 1) +
                    (at(P, 0, 0) * at(P, 1, 1) - at(P, 0, 1) * at(P, 1, 0)) * at(P, 2, 2);
  const std::string parentName(s.Name(parent));
  if (std::fabs(det) < 1e-8f)
    return std::unexpected(errs::New("scene.bad_reparent",
                                     "new parent has a degenerate transform, the child world transform cannot be preserved",
                                     F("parent", parentName)));
  auto inv = P.InverseAffine();
  if (!inv.Ok)
    return std::unexpected(errs::New("scene.bad_reparent", "new parent transform cannot be inverted", F("parent", parentName)));
  const mathx::Mat4 C = s.World4(node);
  // World equals parent times local, so local is the inverse of the new parent times the node's
  // present world matrix.
  const mathx::Mat4 L = inv.Value.Mul(C);
  // The computed parts are given +0 for -0: a negative zero written to text reads back as
  // +0, which would make the saved document differ from the edited one.
  auto z = [](float f) { return f + 0.0f; };
  if (pose.Space == scene::Space::ThreeD) {
    mathx::Decomposition d = L.Decompose();
    if (!d.Ok)
      return std::unexpected(errs::New("scene.bad_reparent", "node has a degenerate transform",
                                       F("node", std::string(s.Name(node)))));
    pose.T3.Position = {z(d.Translation.X), z(d.Translation.Y), z(d.Translation.Z)};
    pose.T3.Rotation = {z(d.Rotation.X), z(d.Rotation.Y), z(d.Rotation.Z), z(d.Rotation.W)};
    pose.T3.Scale = {z(d.Scale.X), z(d.Scale.Y), z(d.Scale.Z)};
  } else {
    // Y points the opposite way in the 4x4 matrix and in a 2D pose, so entries that involve y once
    // change sign. The y scale entry involves it twice and keeps its sign. A translation of (5,
    // -7) in L becomes position (5, 7).
    const mathx::Mat3 M{{at(L, 0, 0), -at(L, 0, 1), 0, -at(L, 1, 0), at(L, 1, 1), 0, at(L, 3, 0), -at(L, 3, 1), 1}};
    Decomposed2D d = Decompose(M);
    pose.T2.Position = {z(d.Position.X), z(d.Position.Y)};
    pose.T2.Rotation = z(d.Rotation);
    pose.T2.Scale = {z(d.Scale.X), z(d.Scale.Y)};
  }
  return pose;
}

}  // namespace vorn::scene::mutate
