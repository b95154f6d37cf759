/*
 * Checks the scene commands on small documents loaded from text: an edit, its undo and its redo
 * must give the expected values, edits that belong together must fold into one entry, and refused
 * edits must return their error. The tests share no document; one that needs a scene builds its
 * own Doc. Some send commands through the document's history, others call Do, Undo or Record on
 * the command itself because they look at it afterwards. The builder functions are checked by
 * reading the operations or text they return, without running them.
 */
#include "vorn/editor/core/history/commands/commands.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/engine/module/changes.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace {

using namespace edit_fixture;
namespace errs = vorn::core::errs;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
using stage::NodeOf;


// The fixture starts node 1 with order 3, so the values go 3, 9, back to 3 and again 9. The label
// comes from the display name "Order" that setOrder hands to SetField, not from the field name
// "order".
TEST(SceneCommands, MutationUndoRedoThroughHistory) {
  Doc d;
  ASSERT_TRUE(d.history.Exec(d.setOrder('1', 9)));
  EXPECT_EQ(d.order('1'), 9);
  EXPECT_EQ(d.history.Top().first, "Set Order");
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.order('1'), 3);
  ASSERT_TRUE(d.history.Redo());
  EXPECT_EQ(d.order('1'), 9);
}

// Each Exec applies its value at once, but Mutation::Merge folds it into the entry before. The
// merged entry keeps the inverse of the first edit (back to 3) and the redo of the last (to 6), so
// 4 and 5 are never restored.
TEST(SceneCommands, SetsOfOneFieldMergeInATransaction) {
  Doc d;
  {
    auto tx = d.history.Begin("Drag");
    ASSERT_TRUE(tx->Exec(d.setOrder('1', 4)));
    ASSERT_TRUE(tx->Exec(d.setOrder('1', 5)));
    ASSERT_TRUE(tx->Exec(d.setOrder('1', 6)));
    EXPECT_EQ(tx->Len(), 1);
    tx->Commit();
  }
  EXPECT_EQ(d.order('1'), 6);
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.order('1'), 3);  // the value from before the first edit
  ASSERT_TRUE(d.history.Redo());
  EXPECT_EQ(d.order('1'), 6);  // the last value
}

// Every case first sets the order of node 1 to 4 and then runs a second command that must stay
// separate. Each second command fails a different test on the way to a merge, so dropping any one
// of those tests shows up here under the name of its case.
TEST(SceneCommands, OnlySetsOfTheSameFieldAndNodeMerge) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<hist::Command>(Doc&)> second;
  };
  // The first case differs in the node and the second in the path, while both are still single Set
  // operations. The rename is a Mutation whose operation is not a Set, and the transform is not a
  // Mutation at all, so the cast in Merge fails.
  const Case cases[] = {
      {"other node", [](Doc& d) { return d.setOrder('2', 8); }},
      {"other field",
       [](Doc& d) {
         return cmds::SetField(*d.scene, NodeOf('1'), d.sprite(), d.field("big"), "Big",
                               schema::Value{.Kind = schema::Kind::Int64, .I = 2});
       }},
      {"rename",
       [](Doc& d) {
         vorn::scene::mutate::Op op;
         op.Kind = "rename";
         op.Node = cmds::Ref(NodeOf('1'));
         op.Name = "Hero";
         return std::make_unique<cmds::Mutation>("Rename", cmds::EnvFor(*d.scene),
                                                 vorn::scene::mutate::Tx{"Rename", {op}});
       }},
      {"transform",
       [](Doc& d) {
         auto h = d.node('1');
         auto t = d.scene->Local(h);
         auto after = t;
         after.Rotation = 1;
         return std::make_unique<cmds::SetTransform>(NodeOf('1'), t, after);
       }},
  };
  for (const Case& c : cases) {
    Doc d;
    auto tx = d.history.Begin("Edit");
    ASSERT_TRUE(tx->Exec(d.setOrder('1', 4))) << c.name;
    ASSERT_TRUE(tx->Exec(c.second(d))) << c.name;
    EXPECT_EQ(tx->Len(), 2) << c.name;
    tx->Commit();
    // One Undo takes back the whole transaction, both entries of it. That is why the order is 3
    // again and the name is "Player" even in the rename case.
    ASSERT_TRUE(d.history.Undo()) << c.name;
    EXPECT_EQ(d.order('1'), 3) << c.name;
    EXPECT_EQ(d.scene->Name(d.node('1')), "Player") << c.name;
  }
}

// The first operation alone would succeed; the second names an id that the fixture scene does not
// have. The transaction must act as a unit, so the good rename may not survive the bad one, and
// history must not offer an undo for an edit that did not happen.
TEST(SceneCommands, MutationFailureLeavesTheSceneAndKeepsNoEntry) {
  Doc d;
  vorn::scene::mutate::Op good = vorn::scene::mutate::Rename(cmds::Ref(NodeOf('1')), "Hero");
  vorn::scene::mutate::Op bad = vorn::scene::mutate::Rename("#" + std::string(32, '9'), "Ghost");
  auto m = std::make_unique<cmds::Mutation>("Rename", cmds::EnvFor(*d.scene),
                                            vorn::scene::mutate::Tx{"Rename", {good, bad}});
  EXPECT_FALSE(d.history.Exec(std::move(m)));
  EXPECT_EQ(d.scene->Name(d.node('1')), "Player");
  EXPECT_FALSE(d.history.CanUndo());
}

// The commands are run without the history so that Record can be called on them afterwards. Record
// only reads the result kept by Do, which lets the test ask for the undo view before Undo has run.
TEST(SceneCommands, RecordNamesChangedFieldsAndAddedComponents) {
  Doc d;
  cmds::Mutation set = std::move(*d.setOrder('1', 11));
  ASSERT_TRUE(set.Do(&d));
  vorn::engine::module::ChangeSet cs;
  cs.Reset(d.scene.get());
  set.Record(&cs, false);
  ASSERT_EQ(cs.Changes().size(), 1u);
  EXPECT_EQ(cs.Changes()[0].Node, NodeOf('1'));
  EXPECT_EQ(cs.Changes()[0].Fields, std::vector<schema::FieldID>{d.field("order").ID});

  const auto* mesh = d.scene->Registry()->ByNativeType<stage::Mesh>();
  cmds::Mutation add("Add", cmds::EnvFor(*d.scene),
                     vorn::scene::mutate::Tx{"Add", {cmds::AddComp(*d.scene, NodeOf('4'), *mesh, {})}});
  ASSERT_TRUE(add.Do(&d));
  cs.Reset(d.scene.get());
  add.Record(&cs, false);
  ASSERT_EQ(cs.Changes().size(), 1u);
  EXPECT_TRUE(cs.Changes()[0].Added);
  // The set is reset before each Record, so Changes()[0] belongs to the latest call. With undo
  // true the same added component is reported as removed.
  cs.Reset(d.scene.get());
  add.Record(&cs, true);
  EXPECT_TRUE(cs.Changes()[0].Removed);
  ASSERT_TRUE(add.Undo(&d));
  EXPECT_EQ(d.scene->GetByType(d.node('4'), mesh->ID), nullptr);
}

// The pasted text gives its node no id, so the test can find the node only through Created. Index
// 0 puts it ahead of "Gun", the child node 1 already has; the root has no place among siblings and
// gives -1.
TEST(SceneCommands, MutationReportsCreatedNodes) {
  Doc d;
  cmds::Mutation ins("Paste", cmds::EnvFor(*d.scene),
                     vorn::scene::mutate::Tx{"Paste", {cmds::Insert(NodeOf('1'), 0, "scene version=1 {\n  node name=\"Pasted\" {}\n}\n")}});
  ASSERT_TRUE(ins.Do(&d));
  auto created = ins.Created();
  ASSERT_EQ(created.size(), 1u);
  auto h = d.scene->Handle(created[0]);
  EXPECT_EQ(d.scene->Name(h), "Pasted");
  EXPECT_EQ(cmds::ChildIndex(*d.scene, h), 0);
  EXPECT_EQ(cmds::ChildIndex(*d.scene, d.scene->Root()), -1);
}

// A zero id stands for the scene root in references. A negative index leaves HasIndex false, so -1
// is never stored as a position, while 2 is passed on as given.
TEST(SceneCommands, Builders) {
  Doc d;
  EXPECT_EQ(cmds::Ref({}), "Root");
  EXPECT_EQ(cmds::Ref(NodeOf('a')), "#" + std::string(32, 'a'));

  auto ins = cmds::Insert(NodeOf('1'), -1, "x");
  EXPECT_EQ(ins.Kind, "insert");
  EXPECT_FALSE(ins.HasIndex);
  auto mv = cmds::Move(NodeOf('1'), {}, -1, false);
  EXPECT_EQ(mv.Parent, "Root");
  EXPECT_FALSE(mv.HasIndex);
  EXPECT_FALSE(mv.KeepWorld);
  auto mv2 = cmds::Move(NodeOf('1'), NodeOf('2'), 2, true);
  EXPECT_TRUE(mv2.HasIndex);
  EXPECT_EQ(mv2.Index, 2);
  EXPECT_TRUE(mv2.KeepWorld);

  const auto& t = d.sprite();
  // One value for each way through the filter: "order" is kept by both builders, "scratch" by
  // neither, "locked" only by the raw one, and 12345 is no field of the type and is skipped. Four
  // values therefore become one field in AddComp and two in AddRaw.
  std::vector<cmds::FieldValue> vals = {
      {t.Field("order")->ID, schema::Value{.Kind = schema::Kind::Int32, .I = 2}},
      {t.Field("scratch")->ID, schema::Value{.Kind = schema::Kind::Float32, .F = 1}},
      {t.Field("locked")->ID, schema::Value{.Kind = schema::Kind::NodeRef}},
      {12345, schema::Value{.Kind = schema::Kind::Int32, .I = 1}},
  };
  auto add = cmds::AddComp(*d.scene, NodeOf('4'), t, vals);
  EXPECT_EQ(add.Kind, "add-comp");
  EXPECT_EQ(add.Comp, "stage.Sprite");
  EXPECT_FALSE(add.Raw);
  ASSERT_TRUE(add.Values);
  EXPECT_EQ(add.Values->Head, "values");
  ASSERT_EQ(add.Values->Fields.size(), 1u);
  EXPECT_EQ(add.Values->Fields[0].Name, "order");
  auto raw = cmds::AddRaw(*d.scene, NodeOf('4'), t, vals);
  EXPECT_TRUE(raw.Raw);
  ASSERT_EQ(raw.Values->Fields.size(), 2u);
  EXPECT_EQ(raw.Values->Fields[1].Name, "locked");
  // Without values there is no "values" block at all, rather than an empty one.
  EXPECT_FALSE(cmds::AddComp(*d.scene, NodeOf('4'), t, {}).Values);
}

// Text with a single node comes back byte for byte, while text with three is parsed and written
// anew as three documents.
TEST(SceneCommands, FragmentsSplitNodesAndShareTheRest) {
  const std::string one = "fragment version=1 {\n  node name=\"A\" {}\n}\n";
  auto r1 = cmds::Fragments(one);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, std::vector<std::string>{one});

  const std::string three =
      "fragment version=1 {\n  node name=\"A\" {}\n  prefabs {\n    p=1\n  }\n  node name=\"B\" {}\n  node name=\"C\" {}\n}\n";
  auto r3 = cmds::Fragments(three);
  ASSERT_TRUE(r3);
  ASSERT_EQ(r3->size(), 3u);
  const char* names[] = {"A", "B", "C"};
  for (size_t i = 0; i < 3; i++) {
    // Each piece must carry the version and the shared "prefabs" block, and that block must stand
    // before the node although "B" and "C" follow it and "A" precedes it in the input.
    const std::string& f = (*r3)[i];
    EXPECT_TRUE(f.starts_with("fragment version=1")) << f;
    EXPECT_NE(f.find("prefabs"), std::string::npos) << f;
    EXPECT_NE(f.find(std::string("name=\"") + names[i] + "\""), std::string::npos) << f;
    EXPECT_EQ(f.find("node", f.find("node") + 1), std::string::npos) << f;  // one node each
    EXPECT_LT(f.find("prefabs"), f.find("node")) << f;
  }
  EXPECT_FALSE(cmds::Fragments("fragment {"));
}

// The command is built while the node is alive and run after it is gone. It holds the id rather
// than a handle, so the lookup in Do fails with a coded error that also carries the id, and
// nothing is written.
TEST(SceneCommands, DirectCommandOnAGoneNodeFails) {
  Doc d;
  auto h = d.node('2');
  cmds::SetLayers layers(NodeOf('2'), d.scene->Layers(h), 0x10);
  d.scene->Destroy(h);
  d.scene->Flush();
  auto s = layers.Do(&d);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errs::Has(s.error(), "scene.dead_node"));
  EXPECT_EQ(edit_fixture::MsgOf(s.error()), "node is not in the scene");
  EXPECT_NE(s.error().Text().find(std::string(32, '2')), std::string::npos);
}

// The node already stands at a when the first command runs, so its Do writes the same value again.
// The pose to return to must therefore come from the caller as Before; reading it from the scene
// in Do would give a instead of start. The merge then turns start to a and a to b into start to b.
TEST(SceneCommands, TransformsMergeAndUndoToTheFirstBefore) {
  Doc d;
  auto h = d.node('1');
  const auto start = d.scene->Local(h);
  auto tx = d.history.Begin("Drag");
  auto a = start, b = start;
  a.Position = {5, 5};
  b.Position = {9, 9};
  d.scene->SetLocal(h, a);  // a gizmo moves the node live, then records
  ASSERT_TRUE(tx->Exec(std::make_unique<cmds::SetTransform>(NodeOf('1'), start, a)));
  ASSERT_TRUE(tx->Exec(std::make_unique<cmds::SetTransform>(NodeOf('1'), a, b)));
  EXPECT_EQ(tx->Len(), 1);
  tx->Commit();
  EXPECT_EQ(d.scene->Local(h), b);
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.scene->Local(h), start);
  ASSERT_TRUE(d.history.Redo());
  EXPECT_EQ(d.scene->Local(h), b);
}

// Going to 3D and back must restore the local transform exactly, not just the space. The refusal
// at the end comes from the scene and must reach the caller of Exec, with the space unchanged;
// node 1 has the child "Gun".
TEST(SceneCommands, SpaceChangeRestoresThePoseAndPassesRefusals) {
  Doc d;
  auto h = d.node('2');
  d.scene->RemoveByType(h, d.sprite().ID);  // a 2D-tied component would refuse the switch
  d.scene->Flush();
  auto before = d.scene->Local(h);
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::SetSpace>(NodeOf('2'), scene::Space::ThreeD)));
  EXPECT_EQ(d.scene->Space(h), scene::Space::ThreeD);
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.scene->Space(h), scene::Space::TwoD);
  EXPECT_EQ(d.scene->Local(h), before);
  // A node with children keeps its space.
  EXPECT_FALSE(d.history.Exec(std::make_unique<cmds::SetSpace>(NodeOf('1'), scene::Space::ThreeD)));
  EXPECT_EQ(d.scene->Space(d.node('1')), scene::Space::TwoD);
}

// Null when the node has no script component, which the tests use to check that the component
// itself is gone.
vorn::scene::scriptcomp::ScriptComponent* scriptsOf(Doc& d, char c) {
  return static_cast<vorn::scene::scriptcomp::ScriptComponent*>(
      d.scene->GetByType(d.node(c), vorn::scene::scriptcomp::ScriptTypeID));
}
// Gives an empty list both for a node without the component and for a component without
// attachments; use scriptsOf to tell the two apart.
std::vector<std::string> scriptNames(Doc& d, char c) {
  std::vector<std::string> out;
  if (auto* sc = scriptsOf(d, c); sc && sc->Attachments)
    for (const auto& a : *sc->Attachments) out.push_back(a.TypeName);
  return out;
}

// The label shows the type name after its last dot, so "game.Walk" reads "Walk" and "Shoot" stays
// whole. Attachments are found by the full name, which may occur once per node.
TEST(SceneCommands, ScriptAttachments) {
  Doc d;
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::AddScript>(NodeOf('2'), "game.Walk")));
  EXPECT_EQ(d.history.Top().first, "Add Walk");
  auto again = d.history.Exec(std::make_unique<cmds::AddScript>(NodeOf('2'), "game.Walk"));
  ASSERT_FALSE(again);
  EXPECT_EQ(edit_fixture::MsgOf(again.error()), "script is already attached");
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::AddScript>(NodeOf('2'), "game.Jump")));
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::AddScript>(NodeOf('2'), "Shoot")));
  EXPECT_EQ(d.history.Top().first, "Add Shoot");
  EXPECT_EQ(scriptNames(d, '2'), (std::vector<std::string>{"game.Walk", "game.Jump", "Shoot"}));

  // Reorder to the last position, and out of range.
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::ReorderScript>(NodeOf('2'), 0, 2)));
  EXPECT_EQ(scriptNames(d, '2'), (std::vector<std::string>{"game.Jump", "Shoot", "game.Walk"}));
  auto out = d.history.Exec(std::make_unique<cmds::ReorderScript>(NodeOf('2'), 3, 0));
  ASSERT_FALSE(out);
  EXPECT_EQ(edit_fixture::MsgOf(out.error()), "script index is out of range");
  // The refused reorder left no entry, so this Undo takes back the move from 0 to 2 and
  // "game.Walk" is first again.
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(scriptNames(d, '2'), (std::vector<std::string>{"game.Walk", "game.Jump", "Shoot"}));

  // Disable and remove; undo puts the attachment back at its place, still disabled.
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::SetScriptEnabled>(NodeOf('2'), "game.Jump", true, false)));
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::RemoveScript>(NodeOf('2'), "game.Jump")));
  EXPECT_EQ(scriptNames(d, '2'), (std::vector<std::string>{"game.Walk", "Shoot"}));
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(scriptNames(d, '2'), (std::vector<std::string>{"game.Walk", "game.Jump", "Shoot"}));
  EXPECT_FALSE((*scriptsOf(d, '2')->Attachments)[1].Enabled);
  auto missing = d.history.Exec(std::make_unique<cmds::SetScriptEnabled>(NodeOf('2'), "nope", true, false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(edit_fixture::MsgOf(missing.error()), "script is not attached");
}

// An empty script component is not left behind. Undo has to add the component again before it can
// put the attachment back. Node 2 never had one, and that gives the same error as a missing
// attachment.
TEST(SceneCommands, RemovingTheOnlyScriptDropsTheComponent) {
  Doc d;
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::AddScript>(NodeOf('1'), "game.Walk")));
  ASSERT_TRUE(d.history.Exec(std::make_unique<cmds::RemoveScript>(NodeOf('1'), "game.Walk")));
  EXPECT_EQ(scriptsOf(d, '1'), nullptr);
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(scriptNames(d, '1'), std::vector<std::string>{"game.Walk"});
  auto gone = d.history.Exec(std::make_unique<cmds::RemoveScript>(NodeOf('2'), "game.Walk"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(edit_fixture::MsgOf(gone.error()), "script is not attached");
}

// Undo finds no attachment to erase, and that is not an error. The command still remembers that
// its Do created the component, so it removes it.
TEST(SceneCommands, UndoOfAddScriptAfterOutsideRemoval) {
  Doc d;
  cmds::AddScript add(NodeOf('1'), "game.Walk");
  ASSERT_TRUE(add.Do(&d));
  scriptsOf(d, '1')->Attachments->clear();  // removed by other means
  ASSERT_TRUE(add.Undo(&d));
  EXPECT_EQ(scriptsOf(d, '1'), nullptr);  // only the component it had created goes
}

// The replacement carries the id of the node it replaces, so the new node answers to NodeOf('2')
// as before. Index 1 is the place between "Player" and "World" under the root.
TEST(SceneCommands, ReplaceNodeKeepsItsPlace) {
  Doc d;
  auto r = cmds::ReplaceNode(*d.scene, NodeOf('2'), {}, 1,
                             "scene version=1 {\n  node \"22222222222222222222222222222222\" name=\"Foe\" {}\n}\n",
                             nullptr);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(d.scene->Name(*r), "Foe");
  EXPECT_EQ(d.scene->ID(*r), NodeOf('2'));
  EXPECT_EQ(cmds::ChildIndex(*d.scene, *r), 1);
  auto bad = cmds::ReplaceNode(*d.scene, NodeOf('2'), NodeOf('9'), 0, "scene version=1 {}\n", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(edit_fixture::MsgOf(bad.error()), "parent is not in the scene");
  // Node 2 is already gone at this point, so the call has nothing to destroy. The text loads
  // without error but creates no node under the parent, and that is reported as a failure of its
  // own.
  auto empty = cmds::ReplaceNode(*d.scene, NodeOf('2'), {}, 0, "scene version=1 {}\n", nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(edit_fixture::MsgOf(empty.error()), "replacement has no root node");
}

}  // namespace
