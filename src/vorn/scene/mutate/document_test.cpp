/*
 * Checks scene editing by operations: how a list runs as one transaction, how nodes and field
 * paths are addressed, and what edits change or refuse. Most tests open a document from the
 * fixture's scene text, run operations through its helpers or through Apply and DryRun, and
 * compare errors, change records or saved text. Equal Bytes() before and after is the usual proof
 * that a refusal or an inverse left no trace. The runner's handling of a failed undo is driven by
 * a small counting Doer instead, which can refuse an undo on request. Steps within a test share
 * one document, so later expectations often build on earlier edits.
 */
#include "vorn/scene/mutate/document.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/scene/mutate/fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace mutate_doc_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
using mutate_fixture::Cause;
using mutate_fixture::Doc;
using mutate_fixture::kScene;

TEST(Runner, EmptyTransactionCarriesTheLabel) {
  Doc d(kScene);
  auto r = d.apply({});
  EXPECT_TRUE(r.Changes.empty());
  EXPECT_EQ(r.Inverse.Label, "Edit");
  EXPECT_EQ(r.Redo.Label, "Edit");
  EXPECT_TRUE(r.Inverse.Empty());
  // Empty lists are written as null and not as [], so whoever reads this JSON has to accept null
  // under both keys.
  EXPECT_EQ(r.JSON(), R"({"changes":null,"problems":null})");
}

// The first two operations succeed and the third names a node that does not exist, so the runner
// has an added node and a rename to take back before it returns the error.
TEST(Runner, AFailureUndoesEverythingBeforeIt) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  auto e = d.fail({mutate::AddNode("Root", "A"), mutate::Rename("Player", "Hero"), mutate::Move("Nowhere", "Root")});
  auto* op = e.As<mutate::OpError>();
  ASSERT_NE(op, nullptr);
  // Index counts from zero while the message counts from one: the third operation is 2 here and
  // "operation 3" in the text.
  EXPECT_EQ(op->Index, 2);
  EXPECT_TRUE(e.Text().starts_with("operation 3 (move): scene.dead_node")) << e.Text();
  EXPECT_EQ(d->Bytes(), before);
  auto first = d.fail({mutate::Rename("Root", "X")});
  EXPECT_TRUE(first.Text().starts_with("operation 1 (rename)")) << first.Text();
}

// Operations see the effect of earlier ones in the same list: the rename finds "Box", which the
// first operation has just added.
TEST(Runner, InverseRunsBackwardsAndRedoFixesIdentities) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  auto r = d.apply({mutate::AddNode("Root", "Box"), mutate::Rename("Box", "Crate")});
  ASSERT_EQ(r.Inverse.Ops.size(), 2u);
  // The inverse is stored in the order it must run, last change first. Here the rename is undone
  // before the node is removed.
  EXPECT_EQ(r.Inverse.Ops[0].Kind, "rename");
  EXPECT_EQ(r.Inverse.Ops[1].Kind, "remove-node");
  ASSERT_EQ(r.Redo.Ops.size(), 2u);
  EXPECT_EQ(r.Redo.Ops[0].Kind, "add-node");
  // Redo carries the id made by the first run. Without it a second run could give the node a new
  // id, and the text compared with "after" below would differ.
  EXPECT_EQ("#" + r.Redo.Ops[0].ID, r.Created[0]);
  const std::string after = d->Bytes();
  d.apply(r.Inverse.Ops);
  EXPECT_EQ(d->Bytes(), before);
  d.apply(r.Redo.Ops);
  EXPECT_EQ(d->Bytes(), after);
}

// A dry run carries the operations out and then undoes them, so it reports the same errors as a
// real run, yet must leave the saved text as it was.
TEST(Runner, DryRunReportsAndLeavesTheDocument) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  std::vector<mutate::Op> ops{mutate::AddNode("Root", "Box")};
  auto r = d->DryRun("Try", ops);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->DryRun);
  EXPECT_EQ(r->Created.size(), 1u);
  // Created still lists the node although it is gone again. Inverse and redo stay empty, label
  // included, because there is nothing to undo or repeat.
  EXPECT_TRUE(r->Inverse.Empty() && r->Inverse.Label.empty() && r->Redo.Empty());
  EXPECT_EQ(d->Bytes(), before);
  // The first operation succeeds before the second is refused, so this also checks that a failing
  // dry run takes back its earlier steps.
  std::vector<mutate::Op> bad{mutate::AddNode("Root", "Box"), mutate::RemoveNode("Root")};
  auto f = d->DryRun("Try", bad);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Text().starts_with("operation 2 (remove-node)"));
  EXPECT_EQ(d->Bytes(), before);
}

// A kind that belongs to another sort of document gets a message saying so, while a kind the scene
// does not recognise is reported as unknown.
TEST(Runner, SceneRefusesOtherKinds) {
  Doc d(kScene);
  mutate::Op data;
  data.Kind = "data-set";
  EXPECT_EQ(Cause(d.fail({data})).Msg(), "data-set applies to data assets, not scenes");
  mutate::Op anim;
  anim.Kind = "anim-key-set";
  EXPECT_EQ(Cause(d.fail({anim})).Msg(), "unknown operation \"anim-key-set\"");
}

// A document whose undo can be made to fail.
class Fragile final : public mutate::Doer {
 public:
  // Adds minus undos. Zero means the document is back where it started, anything else is a
  // leftover change.
  int value = 0;
  bool breakUndo = false;
  // Decides whether PutBack can restore the copy. Mark saves one either way, so this flag alone
  // separates the recoverable case from the damaged one.
  bool keepsCopy = false;
  int copy = 0;
  vorn::core::errs::Error damaged;
  // Both refusals come before the count is touched, so a failed step changes nothing itself. Each
  // successful step hands back "undo" as its inverse, which is what the runner sends when it has
  // to roll back.
  vorn::core::errs::Result<mutate::Step> Do(mutate::Result&, const mutate::Op& op) override {
    if (op.Kind == "fail") return std::unexpected(vorn::core::errs::Plain("refused"));
    if (op.Kind == "undo" && breakUndo) return std::unexpected(vorn::core::errs::Plain("undo refused"));
    value += op.Kind == "undo" ? -1 : 1;
    mutate::Step s;
    s.inv.Kind = "undo";
    s.redo.Kind = "add";
    return s;
  }
  void Mark() override { copy = value; }
  // Returning false tells the runner that no copy is available and leaves the count alone. It then
  // has to mark the document as damaged.
  bool PutBack() override {
    if (!keepsCopy) return false;
    value = copy;
    return true;
  }
  // Keeps the error for Damaged(), through which the runner learns on later runs that this
  // document must be refused.
  void Damage(vorn::core::errs::Error why) override { damaged = std::move(why); }
  vorn::core::errs::Error Damaged() const override { return damaged; }
};

// Two adds bring the count to 2, then "fail" is refused and so is the undo that follows. The
// runner must then either restore the copy or say plainly that the document is no longer sound.
TEST(Runner, FailedUndoNeverLeavesAHalfChangedDocumentReportedUnchanged) {
  mutate::Op add, fail;
  add.Kind = "add";
  fail.Kind = "fail";
  std::vector<mutate::Op> ops{add, add, fail};
  {
    Fragile f;
    f.breakUndo = true;
    f.keepsCopy = true;
    auto r = mutate::Run(f, "x", ops);
    ASSERT_FALSE(r);
    // The refused undo left the count at 2, so 0 can come only from PutBack. Restored tells the
    // caller that the document is usable again.
    EXPECT_EQ(f.value, 0);
    EXPECT_TRUE(r.error().As<mutate::OpError>()->Restored);
    EXPECT_NE(r.error().Text().find("put back from its copy"), std::string::npos);
  }
  {
    // keepsCopy stays false, so PutBack refuses as well and the last resort is to record the
    // damage.
    Fragile f;
    f.breakUndo = true;
    auto r = mutate::Run(f, "x", ops);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("must be reloaded"), std::string::npos);
    EXPECT_TRUE(f.damaged);
    // A damaged document refuses further runs until reloaded.
    std::vector<mutate::Op> one{add};
    EXPECT_FALSE(mutate::Run(f, "y", one));
    auto dry = mutate::DryRun(f, "y", one);
    EXPECT_FALSE(dry);
  }
  {
    // The add itself succeeds. The dry run still has to fail, because its change could not be
    // taken back.
    Fragile f;
    f.breakUndo = true;
    std::vector<mutate::Op> one{add};
    auto dry = mutate::DryRun(f, "y", one);
    ASSERT_FALSE(dry);
    EXPECT_NE(dry.error().Text().find("undoing the dry run failed"), std::string::npos);
  }
}

TEST(Addressing, NodeAddresses) {
  Doc d(kScene);
  auto& s = *d->Scene;
  struct Case {
    std::string address;
    std::string want;  // the node's path, or the error message
  };
  // Outer spaces are dropped, and an empty address means the root. A leading "Root" stands for the
  // root only without a slash before it: "/Root" looks for a child of that name. ".." steps up but
  // not above the root. Ids work with or without "#"; a malformed one and a well-formed one that
  // no node has give different messages.
  const std::vector<Case> cases{
      {" Root ", "/"},
      {"", "/"},
      {"/", "/"},
      {"Root/", "/"},
      {"Player", "/Player"},
      {"/Player/Gun", "/Player/Gun"},
      {"Root/Player/Gun", "/Player/Gun"},
      {"Player/../Enemy", "/Enemy"},
      {"#33333333333333333333333333333333", "/Player/Gun"},
      {"33333333333333333333333333333333", "/Player/Gun"},
      {"/Root", "no node at this path"},
      {"Root/..", "no node at this path"},
      {"#3333333333333333333333333333333", "bad node id"},
      {"#99999999999999999999999999999999", "no node with this id"},
  };
  for (const Case& c : cases) {
    auto h = d->Node(c.address);
    EXPECT_EQ(h ? s.Path(*h) : std::string(h.error().Msg()), c.want) << c.address;
  }
}

TEST(Addressing, FieldPaths) {
  Doc d(kScene);
  struct Case {
    std::string path;
    std::string want;  // canonical path|lane|index, or the error message
  };
  // Index -1 means that the path has no list index. Names match regardless of case, and short or
  // alternative names lead to the canonical one: "Sprite.LAYER" gives stage.Sprite.order and
  // "Mover.velocity" gives stage.Mover.speed. A lane such as x is split off the path, so
  // "Sprite.offset.x" becomes stage.Sprite.offset with lane x.
  const std::vector<Case> cases{
      {"Transform.Position.X", "transform.position|x|-1"},
      {"enabled", "enabled||-1"},
      {"stage.Sprite.offset.x", "stage.Sprite.offset|x|-1"},
      {"Sprite.links[0]", "stage.Sprite.links||0"},
      {"Sprite.LAYER", "stage.Sprite.order||-1"},
      {"script/Mover.speed", "stage.Mover.speed||-1"},
      {"Mover.velocity", "stage.Mover.speed||-1"},
      {"transform.position.x.y", "use transform.position, transform.rotation or transform.scale"},
      {"transform.pivot", "use transform.position, transform.rotation or transform.scale"},
      {"Enabled.x", "enabled has no parts"},
      {"position", "the path names no component"},
      {"Sprite.links[-1]", "bad index in field path"},
      {"Sprite.links[]", "bad index in field path"},
      {"Sprite.links[2]x", "bad index in field path"},
      {"Sprite.links[2].x", "a path takes a list index or a lane, not both"},
      {"Sprite.pivot.x.y", "nested struct fields are not addressable yet"},
      {"Sprite.nothing", "stage.Sprite has no field nothing"},
  };
  for (const Case& c : cases) {
    auto t = d->Target("Player", c.path);
    std::string got = t ? t->Path + "|" + t->Lane + "|" + std::to_string(t->Index) : std::string(t.error().Msg());
    EXPECT_EQ(got, c.want) << c.path;
  }
}

// An unregistered component does not stop loading. It is noted as a problem, and its block is
// written out again, so opening and saving does not lose data.
TEST(Loading, PrefabHeadAndUnknownComponents) {
  Doc p("prefab version=1 {\n  node \"11111111111111111111111111111111\" name=\"A\" {\n    component \"game.Nope\" {\n      x=1\n    }\n  }\n}\n");
  EXPECT_TRUE(p->Prefab);
  EXPECT_TRUE(p->Bytes().starts_with("prefab"));
  EXPECT_NE(p->Bytes().find("game.Nope"), std::string::npos);
  ASSERT_EQ(p->Problems.size(), 1u);
  EXPECT_EQ(p->Problems[0].Message, "component game.Nope is not registered; it is kept unchanged");
  Doc s(kScene);
  EXPECT_FALSE(s->Prefab);
  EXPECT_TRUE(s->Bytes().starts_with("scene"));
}

TEST(NodeOps, AddNode) {
  Doc d(kScene);
  auto r = d.apply({mutate::AddNode("Root", "Enemy").At(0)});
  // The scene already has an Enemy under the root, so the new node gets a suffix. Redo records the
  // name actually given, not the one asked for.
  EXPECT_EQ(r.Redo.Ops[0].Name, "Enemy_2");
  EXPECT_EQ(r.Redo.Ops[0].Index, 0);
  EXPECT_EQ(d->Scene->Name(d->Scene->FirstChild(d->Scene->Root())), "Enemy_2");
  // With an id an unknown space falls back to the parent's; without one it is refused.
  EXPECT_TRUE(d->Apply("x", std::vector{mutate::AddNode("Root", "Q").WithID(std::string(32, 'a')).In("4d")}));
  EXPECT_EQ(Cause(d.fail({mutate::AddNode("Root", "Q").In("4d")})).Msg(), "space is 2d or 3d");
  // A 3D node under a 2D node that is not the root is refused and leaves nothing.
  const std::string before = d->Bytes();
  EXPECT_EQ(Cause(d.fail({mutate::AddNode("Enemy", "Cube").In("3d")})).Code(), "scene.space_mismatch");
  EXPECT_EQ(d->Bytes(), before);
  // An id the scene already has is refused, so undo can never delete the existing node.
  auto taken = Cause(d.fail({mutate::AddNode("Root", "Twin").WithID(std::string(32, '2'))}));
  EXPECT_EQ(taken.Msg(), "the scene already has a node with this id");
  EXPECT_EQ(d->Bytes(), before);
}

TEST(NodeOps, RemoveInsertReplace) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  auto r = d.apply({mutate::RemoveNode("Player")});
  d.apply(r.Inverse.Ops);
  // Player has Gun below it, so equal text shows that the inverse brings back the whole subtree
  // with its ids and its place among the siblings.
  EXPECT_EQ(d->Bytes(), before);
  EXPECT_EQ(Cause(d.fail({mutate::RemoveNode("Root")})).Msg(), "the root node cannot be removed");
  const std::string two = "scene version=1 {\n  node name=\"A\" {}\n  node name=\"B\" {}\n}\n";
  EXPECT_EQ(Cause(d.fail({mutate::Insert("Root", two)})).Msg(), "a fragment must have one root node");
  EXPECT_EQ(Cause(d.fail({mutate::Insert("Root", "scene version=1 {}\n")})).Msg(), "the fragment holds no node");
  // A fragment that would reuse a live node's id is refused.
  const std::string dup = "scene version=1 {\n  node \"22222222222222222222222222222222\" name=\"X\" {}\n}\n";
  EXPECT_EQ(Cause(d.fail({mutate::Insert("Root", dup)})).Msg(), "the fragment names a node the scene already has");
  mutate::Op restore = mutate::Insert("Root", "scene version=1 {\n  node name=\"C\" {}\n}\n");
  // The operation is built as an insert and only its kind is changed. It takes the same parent and
  // fragment, and its change is reported as "insert".
  restore.Kind = "restore-node";
  auto rr = d.apply({restore});
  EXPECT_EQ(rr.Changes[0].Op, "insert");
  d.apply(rr.Inverse.Ops);
  // A replacement that does not load leaves the old node in place with its id.
  EXPECT_TRUE(d.fail({mutate::Replace("Player", "prefab {")}));
  EXPECT_EQ(d->Bytes(), before);
}

TEST(NodeOps, MoveAndRename) {
  Doc d(kScene);
  auto r = d.apply({mutate::Move("Player/Gun", "Enemy")});
  // Node holds the address before the move and After the one it has now.
  EXPECT_EQ(r.Changes[0].Node, "Root/Player/Gun");
  EXPECT_EQ(r.Changes[0].After, "Root/Enemy/Gun");
  // Gun is below Enemy since the move above, so this would put Enemy under its own child.
  EXPECT_EQ(Cause(d.fail({mutate::Move("Enemy", "Enemy/Gun")})).Code(), "scene.bad_reparent");
  // A scale of 0 on x flattens everything below Enemy, so its transform has no inverse and no
  // local pose could keep Player's world transform.
  d.apply({mutate::Set("Enemy", "transform.scale", "[0, 1]")});
  const std::string before = d->Bytes();
  EXPECT_EQ(Cause(d.fail({mutate::Move("Player", "Enemy").KeepingWorld()})).Msg(),
            "new parent has a degenerate transform, the child world transform cannot be preserved");
  EXPECT_EQ(d->Bytes(), before);
  EXPECT_EQ(Cause(d.fail({mutate::Rename("Root", "X")})).Msg(), "rename needs a node below the root and a name");
  auto n = d.apply({mutate::Rename("Player", "Enemy")});
  EXPECT_EQ(n.Changes[0].After, "Enemy_2");
}

// The new parent is turned by a quarter circle and mirrored on y, so a wrong order of inverse and
// rotation or a lost sign would show. Its scales have equal size, 2 and -2, which adds no shear
// that a position, rotation and scale could not express.
TEST(NodeOps, KeepWorldUnderATurnedScaledParent) {
  Doc d(kScene);
  d.apply({mutate::Set("Enemy", "transform.position", "[10, -3]"), mutate::Set("Enemy", "transform.rotation", "1.5707964"),
           mutate::Set("Enemy", "transform.scale", "[2, -2]")});
  auto& s = *d->Scene;
  s.UpdateTransforms();
  // The node is looked up by id because its path changes from Player/Gun to Enemy/Gun with the
  // move. World transforms are read after UpdateTransforms so that they include the edits.
  const auto before = s.World(s.Handle(*vorn::core::ids::ParseNodeID(std::string(32, '3'))));
  d.apply({mutate::Move("Player/Gun", "Enemy").KeepingWorld()});
  s.UpdateTransforms();
  const auto after = s.World(s.Handle(*vorn::core::ids::ParseNodeID(std::string(32, '3'))));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(before.M[i], after.M[i], 1e-4) << i;
}

TEST(Fields, SetResetAndPose) {
  Doc d(kScene);
  struct Case {
    std::string node, path, literal;  // literal "" is a reset
    std::string read, want;           // path read back and its literal, or the error message
  };
  // The cases run in order on one document. Setting x to 7 keeps y at 2. World has a quaternion
  // and three scales while Player has a single angle and two, so a reset gives the identity in the
  // node's own space. A node address in a list is stored as an id. 4.5 is refused for a
  // whole-number field, not rounded, and 1e39 is too large for a float.
  const std::vector<Case> cases{
      {"Player", "transform.position.x", "7", "transform.position", "[7, 2]"},
      {"Player", "transform.scale", "", "transform.scale", "[1, 1]"},
      {"World", "transform.rotation", "", "transform.rotation", "[0, 0, 0, 1]"},
      {"World", "transform.scale", "", "transform.scale", "[1, 1, 1]"},
      {"Player", "transform.rotation", "0.5", "transform.rotation", "0.5"},
      {"Player", "Sprite.links[0]", "Root/Enemy", "Sprite.links", "[node(\"22222222222222222222222222222222\")]"},
      {"Player", "Sprite.links[1]", "none", "", "index out of range"},
      {"Player", "Sprite.order", "4.5", "", "order takes a whole number"},
      {"Player", "Sprite.offset.z", "1", "", "the value has no part z"},
      {"Player", "Sprite.offset.x", "1e39", "", "a part takes a number"},
      {"Player", "Sprite.scratch", "1", "", "stage.Sprite.scratch is not saved with the scene"},
      {"Player", "Sprite.locked", "none", "", "stage.Sprite.locked is read-only"},
      {"Root", "enabled", "false", "", "the root node has no transform"},
      {"Enemy", "Sprite.order", "1", "", "node has no stage.Sprite"},
      {"Player", "enabled", "", "enabled", "true"},
  };
  for (const Case& c : cases) {
    mutate::Op op = c.literal.empty() ? mutate::Reset(c.node, c.path) : mutate::Set(c.node, c.path, c.literal);
    auto r = d->Apply("x", std::vector{op});
    // An empty read path marks a case that must be refused, with want holding the message.
    if (c.read.empty()) {
      EXPECT_FALSE(r) << c.path;
      if (!r) {
        EXPECT_EQ(Cause(r.error()).Msg(), c.want) << c.path;
      }
      continue;
    }
    ASSERT_TRUE(r) << c.path << ": " << r.error().Text();
    auto v = d->Read(c.node, c.read);
    ASSERT_TRUE(v) << v.error().Text();
    EXPECT_EQ(d->Text(*v->Field, v->Value), c.want) << c.path;
  }
}

TEST(Fields, InverseRestoresTheWholeValueAndLiveIsKept) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  auto r = d.apply({mutate::Set("Player", "Sprite.offset.y", "9"), mutate::Set("Player", "Sprite.scratch", "2").Runtime()});
  // One lane was set, but the record holds the whole value, so the inverse can write back [4, 5]
  // without knowing which part changed.
  EXPECT_EQ(r.Changes[0].Before, "[4, 5]");
  EXPECT_EQ(r.Changes[0].After, "[4, 9]");
  // The inverse runs backwards, so the live edit of scratch comes first here and second in redo.
  // Both need the flag, since scratch is not saved with the scene and an ordinary set of it is
  // refused.
  EXPECT_TRUE(r.Inverse.Ops[0].Live);
  EXPECT_TRUE(r.Redo.Ops[1].Live);
  d.apply(r.Inverse.Ops);
  EXPECT_EQ(d->Bytes(), before);
  EXPECT_EQ(Cause(d.fail({mutate::SetValue("Player", "Sprite.alpha", vt::Float64(std::nan("")))})).Msg(),
            "stage.Sprite.alpha must be a finite number");
  // A read-only field stays refused for a live edit.
  EXPECT_EQ(Cause(d.fail({mutate::Set("Player", "Sprite.locked", "none").Runtime()})).Msg(),
            "stage.Sprite.locked is read-only");
  // A literal that does not read fails before the node is looked at.
  EXPECT_EQ(Cause(d.fail({mutate::Set("Nobody", "Sprite.order", "[")})).Code(), "");
}

TEST(Components, AddAndRemove) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  EXPECT_EQ(Cause(d.fail({mutate::AddComp("Player", "stage.Sprite")})).Msg(), "node already has stage.Sprite");
  auto space = Cause(d.fail({mutate::AddComp("Enemy", "Mesh")}));
  EXPECT_EQ(space.Code(), "scene.space_mismatch");
  EXPECT_NE(space.Text().find("2d"), std::string::npos);
  // The block mixes a real field, max, with one that does not exist. The whole operation must be
  // refused, with no Health left on the node.
  mutate::Op bad = mutate::AddComp("Enemy", "Health");
  bad.Values.emplace();
  bad.Values->Head = "values";
  bad.Values->SetField("max", vt::Int(5));
  bad.Values->SetField("nope", vt::Int(1));
  EXPECT_EQ(Cause(d.fail({bad})).Msg(), "stage.Health has no field nope");
  EXPECT_EQ(d->Bytes(), before);
  // Defaults apply unless raw; raw keeps zero values.
  auto r = d.apply({mutate::AddComp("Enemy", "Health")});
  EXPECT_EQ(d->Text(*d->Read("Enemy", "Health.max")->Field, d->Read("Enemy", "Health.max")->Value), "100");
  mutate::Op raw = mutate::AddComp("Player/Gun", "Health");
  raw.Raw = true;
  d.apply({raw});
  EXPECT_EQ(d->Read("Player/Gun", "Health.max")->Value.I, 0);
  // Outside text never gets raw: defaults apply.
  mutate::Op outside = mutate::AddComp("World", "Health");
  outside.Raw = true;
  outside.Outside = true;
  d.apply({outside});
  EXPECT_EQ(d->Read("World", "Health.max")->Value.I, 100);
  auto gone = d.apply({mutate::RemoveComp("Player", "Sprite")});
  // The inverse of a removal is raw, so defaults do not replace values that the removed component
  // held at zero.
  EXPECT_TRUE(gone.Inverse.Ops[0].Raw);
  d.apply(gone.Inverse.Ops);
  EXPECT_EQ(Cause(d.fail({mutate::RemoveComp("Enemy", "Sprite")})).Msg(), "node has no stage.Sprite");
  EXPECT_EQ(Cause(d.fail({mutate::AddComp("Enemy", "Nothing")})).Msg(), "unknown component or script");
  (void)r;
}

// Scripts are added with the same operation as components but are kept as attachments in one
// ScriptComponent on the node. The first script brings that component into being and removing the
// last one takes it away.
TEST(Scripts, AttachAndDetach) {
  Doc d(kScene);
  const std::string before = d->Bytes();
  mutate::Op add = mutate::AddComp("Enemy", "Mover");
  add.Values.emplace();
  add.Values->Head = "values";
  add.Values->SetField("steps", vt::Int(3));
  auto r = d.apply({add});
  // The cast is unchecked, so the type id asked for must be the one that belongs to
  // ScriptComponent.
  auto* sc = static_cast<vorn::scene::scriptcomp::ScriptComponent*>(
      d->Scene->GetByType(*d->Node("Enemy"), vorn::scene::scriptcomp::ScriptTypeID));
  ASSERT_NE(sc, nullptr);
  ASSERT_EQ(sc->Attachments->size(), 1u);
  EXPECT_TRUE((*sc->Attachments)[0].Enabled);
  // Undoing an attachment replaces the node with its earlier state; it does not send a remove
  // operation for the script.
  EXPECT_EQ(r.Inverse.Ops[0].Kind, "replace");
  EXPECT_EQ(Cause(d.fail({mutate::AddComp("Enemy", "stage.Mover")})).Msg(), "node already has stage.Mover");
  d.apply({mutate::RemoveComp("Enemy", "Mover")});
  EXPECT_EQ(d->Scene->GetByType(*d->Node("Enemy"), vorn::scene::scriptcomp::ScriptTypeID), nullptr);
  // Equal text shows that no empty script component stays behind on Enemy.
  EXPECT_EQ(d->Bytes(), before);
  EXPECT_EQ(Cause(d.fail({mutate::RemoveComp("Enemy", "Mover")})).Msg(), "node has no stage.Mover");
}

}  // namespace mutate_doc_test
