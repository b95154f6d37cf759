/*
 * Drives the prefab service through open scene documents and checks four views of the result: the
 * prefab file's text, property values in the scenes, the undo history and the facts the service
 * reports. The tests start from small scenes written as text; several use twoScenes, which leaves
 * two open documents holding the same crate instance, so that a change made through one can be
 * watched in the other. Edits go through a document's history, as overrides, and are then applied,
 * reverted, unpacked or saved. Refused operations are checked for their message and for leaving
 * files and history as they were.
 */
#include "vorn/editor/core/prefabs/prefabs.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/schema/registry.hpp"

namespace prefabs_test {

using namespace authoring_fixture;
namespace cmds = vorn::editor::core::history::commands;
namespace schema = vorn::schema;
namespace prefab = vorn::scene::prefab;
using ids::NodeID;

// Dereferences the parse result directly, so the argument has to be a well-formed node ID literal.
NodeID N(std::string_view hex) { return *ids::ParseNodeID(hex); }
const NodeID kCrate = N("c0000000000000000000000000000001");
const NodeID kLid = N("c0000000000000000000000000000002");
const NodeID kEnemyA = N("e0000000000000000000000000000001");
const NodeID kEnemyB = N("e0000000000000000000000000000002");

// The crate carries order=3 as the value later tests override, and has a child so that inside
// nodes can be tested. Two nodes share the name Enemy to force a file name collision, and one of
// them sits in a group so that it can become a nested instance.
constexpr std::string_view kLevel = R"(scene version=1 {
  node "c0000000000000000000000000000001" name="Crate" {
    component "stage.Sprite" {
      order=3
    }
    node "c0000000000000000000000000000002" name="Lid" {}
  }
  node "e0000000000000000000000000000001" name="Enemy" {}
  node "e0000000000000000000000000000003" name="Group" {
    node "e0000000000000000000000000000002" name="Enemy" {}
  }
}
)";

// Adds sprite property access and the two-document setup to the project fixture. The helpers take
// the document as an argument because the same node ID exists in both scenes.
class Prefabs : public Project {
 protected:
  // The descriptor comes from the document's own registry, so its type and field IDs match the
  // ones that scene stores.
  const schema::TypeDescriptor& sprite(document::SceneDocument* d) {
    return *d->Scene()->Registry()->ByNativeType<stage::Sprite>();
  }
  // Reads the integer member of the value, so it suits integer fields only. A failed read records
  // a test failure and yields -1, and the test goes on.
  int64_t field(document::SceneDocument* d, NodeID id, std::string_view name) {
    const auto& t = sprite(d);
    auto v = d->Scene()->GetProperty(nodeOf(d, id), t.ID, t.Field(name)->ID);
    EXPECT_TRUE(v) << (v ? "" : v.error().Text());
    return v ? v->I : -1;
  }
  int64_t order(document::SceneDocument* d, NodeID id) { return field(d, id, "order"); }
  // Executes through the history, so the edit becomes an undo entry and, on an instance, an
  // override. The kind has to match the field: Int32 for order, Int64 for big. The ASSERT only
  // leaves this helper, not the calling test.
  void setField(document::SceneDocument* d, NodeID id, std::string_view name, schema::Kind kind, int64_t v) {
    const auto& t = sprite(d);
    auto ok = d->History.Exec(
        cmds::SetField(*d->Scene(), id, t, *t.Field(name), "Set", schema::Value{.Kind = kind, .I = v}));
    ASSERT_TRUE(ok) << ok.error().Text();
  }
  void setOrder(document::SceneDocument* d, NodeID id, int64_t v) { setField(d, id, "order", schema::Kind::Int32, v); }
  std::string top(document::SceneDocument* d) { return d->History.Top().first; }

  // The level as a document with the crate made a prefab, saved, and a second scene that
  // holds the same instance: both open.
  void twoScenes() {
    // The ASSERTs below return from this helper alone; a test that calls it continues even if the
    // setup stopped halfway.
    put("scenes/a.vnscene", std::string(kLevel));
    a = open("scenes/a.vnscene");
    ASSERT_TRUE(a);
    const NodeID crate[] = {kCrate};
    ASSERT_TRUE(svc->CreateFrom(a, crate, ""));
    // The save has to come before the copy: b is made from the file's bytes, and only the saved
    // file holds the crate as an instance.
    ASSERT_TRUE(docs->Save(a->ID));
    // Copying the text keeps the node IDs, so kCrate addresses the instance in both documents.
    put("scenes/b.vnscene", get("scenes/a.vnscene"));
    b = open("scenes/b.vnscene");
    ASSERT_TRUE(b);
    prefabID = idOf("prefabs/Crate.vnprefab");
    // The exact bytes after creation, compared later to prove that an undo or a failed import
    // restored the file.
    original = get("prefabs/Crate.vnprefab");
  }

  // Both stay null until twoScenes has run; tests that open their own scene do not use them.
  document::SceneDocument* a = nullptr;
  document::SceneDocument* b = nullptr;
  ids::AssetID prefabID{};
  std::string original;
};

// Selects a parent with its child and two nodes of the same name, to check that covered nodes are
// dropped and file names are made unique within one call.
TEST_F(Prefabs, CreatingFromSelectedNodesMakesOneUndoStep) {
  put("scenes/a.vnscene", std::string(kLevel));
  auto* d = open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  // The lid is below the crate: one prefab of two nodes, the crate's.
  const NodeID sel[] = {kLid, kCrate, kEnemyA, kEnemyB};
  // Four nodes are selected but three prefabs result: the lid is covered by the crate, and the
  // second Enemy gets the suffix " 2" because the first has taken the plain name.
  ASSERT_TRUE(svc->CreateFrom(d, sel, ""));
  EXPECT_TRUE(has("prefabs/Crate.vnprefab"));
  EXPECT_TRUE(has("prefabs/Enemy.vnprefab"));
  EXPECT_TRUE(has("prefabs/Enemy 2.vnprefab"));
  EXPECT_FALSE(has("prefabs/Lid.vnprefab"));
  EXPECT_EQ(top(d), "Create Prefab");
  // A cursor of 1 shows that the three creations share a single history entry.
  EXPECT_EQ(d->History.Cursor(), 1);

  // The instance root can still be edited, while the lid belongs to the prefab's content and is
  // therefore locked.
  EXPECT_EQ(svc->Row(d, kCrate).Status, prefabs::StatusRoot);
  EXPECT_EQ(svc->Row(d, kLid).Status, prefabs::StatusInside);
  EXPECT_TRUE(svc->Locked(d, kLid));
  EXPECT_FALSE(svc->Locked(d, kCrate));
  auto info = svc->Info(d, kLid);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Root, kCrate);
  EXPECT_EQ(info->Path, "prefabs/Crate.vnprefab");
  // Only the root's own placement differs from the prefab.
  for (const auto& p : info->Overrides.Props) EXPECT_EQ(p.Prop.Owner, "transform");
  // The prefab was written from this very node, so its order is 3 on both sides and nothing
  // differs.
  EXPECT_FALSE(info->Overridden(kCrate, "stage.Sprite", "order"));
  // Info returns a shared pointer, so this compares addresses: the second call, asked through the
  // root and not the lid, has to hit the same cache entry.
  EXPECT_EQ(svc->Info(d, kCrate), info) << "asked again without a change, the same facts";
  // The lid is a plain inside node with no nested instance above it, so the outer prefab is the
  // only place to apply to.
  ASSERT_EQ(svc->Targets(d, kLid).size(), 1u);
  EXPECT_EQ(svc->Targets(d, kLid)[0].Name, "Crate");
  EXPECT_EQ(order(d, kCrate), 3);

  // A node that already is an instance must become a variant instead.
  const NodeID again[] = {kCrate};
  auto refused = svc->CreateFrom(d, again, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "Crate is already a prefab instance, use Create Variant");

  // Undo turns the nodes back into plain ones but is not expected to delete the files that were
  // written.
  ASSERT_TRUE(d->History.Undo());
  EXPECT_EQ(svc->Row(d, kCrate).Status, prefabs::StatusNone);
  EXPECT_EQ(svc->Row(d, kEnemyB).Status, prefabs::StatusNone);
  EXPECT_FALSE(svc->Info(d, kLid));
  EXPECT_TRUE(has("prefabs/Crate.vnprefab")) << "the files stay";
  EXPECT_EQ(order(d, kCrate), 3);
}

TEST_F(Prefabs, FileNamesFromNodeNames) {
  // Traced through fileSafe: "  ..hidden " is trimmed to "..hidden" and then loses its leading
  // dots. "..." and "  " end up empty and take the fallback name. The accented letters survive
  // because only control characters and the listed ASCII signs are replaced.
  const struct {
    std::string_view name, file;
  } cases[] = {{"a/b:c", "a-b-c"}, {"  ..hidden ", "hidden"}, {"...", "Prefab"}, {"  ", "Prefab"}, {"Ünï <x>", "Ünï -x-"}};
  for (const auto& c : cases) EXPECT_EQ(prefabs::fileSafe(c.name), c.file) << c.name;
}

// Follows one applied property through the file and both histories: apply from a, undo and redo
// from b, with a's own entry becoming a no-op in between.
TEST_F(Prefabs, AnAppliedOverrideReachesBothDocumentsAndUndoInEitherRestoresAll) {
  twoScenes();
  setOrder(a, kCrate, 9);
  ASSERT_TRUE(svc->Info(a, kCrate)->Overridden(kCrate, "stage.Sprite", "order"));
  // The other document's crate carries an override of its own, which it keeps.
  setField(b, kCrate, "big", schema::Kind::Int64, 4);

  vorn::project::refactor::PrefabChange c;
  // Level::Property together with Prop picks the single order override; other overrides on the
  // crate are left alone.
  c.Node = kCrate;
  c.Level = prefab::Level::Property;
  c.Prop = {"stage.Sprite", "order"};
  ASSERT_TRUE(svc->Apply(a, c));
  EXPECT_NE(get("prefabs/Crate.vnprefab"), original);
  EXPECT_NE(get("prefabs/Crate.vnprefab").find("order=9"), std::string::npos);
  EXPECT_EQ(order(a, kCrate), 9);
  // b has no override on order, so it shows the prefab's new value.
  EXPECT_EQ(order(b, kCrate), 9);
  EXPECT_FALSE(svc->Info(a, kCrate)->Overridden(kCrate, "stage.Sprite", "order")) << "applied, so no longer an override";
  EXPECT_EQ(top(a), "Apply to Crate");
  EXPECT_EQ(top(b), "Apply to Crate");
  // The rebuild of b's instance must carry its own override on big over to the new prefab content.
  EXPECT_EQ(field(b, kCrate, "big"), 4);
  EXPECT_TRUE(svc->Info(b, kCrate)->Overridden(kCrate, "stage.Sprite", "big"));

  // Undo in the other document puts the file and both instances back.
  ASSERT_TRUE(b->History.Undo());
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), original);
  EXPECT_EQ(order(b, kCrate), 3);
  // a set 9 before applying. With the prefab back at 3, that 9 differs again and so counts as an
  // override once more, while b falls back to 3.
  EXPECT_EQ(order(a, kCrate), 9);
  EXPECT_TRUE(svc->Info(a, kCrate)->Overridden(kCrate, "stage.Sprite", "order"));
  // The same entry in the first document is then a no-op.
  ASSERT_TRUE(a->History.Undo());
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), original);
  // a's undo takes back only the apply entry, not the earlier setOrder, so the value stays at 9.
  EXPECT_EQ(order(a, kCrate), 9);
  // Redo from either applies again.
  ASSERT_TRUE(b->History.Redo());
  EXPECT_NE(get("prefabs/Crate.vnprefab").find("order=9"), std::string::npos);
  EXPECT_EQ(order(b, kCrate), 9);
  EXPECT_FALSE(svc->Info(a, kCrate)->Overridden(kCrate, "stage.Sprite", "order"));

  // Nothing picked: a notice, no entry.
  const auto cursor = a->History.Cursor();
  // The redo has already moved order=9 into the prefab, so the same request finds no difference.
  // It succeeds with a notice instead of failing.
  ASSERT_TRUE(svc->Apply(a, c));
  EXPECT_EQ(ed.LastNotice().first.Text, "Nothing to apply");
  EXPECT_EQ(a->History.Cursor(), cursor);
}

TEST_F(Prefabs, UndoAndRedoNeverOverwriteANewerPrefab) {
  twoScenes();
  setOrder(a, kCrate, 9);
  vorn::project::refactor::PrefabChange c;
  c.Node = kCrate;
  c.Level = prefab::Level::All;
  ASSERT_TRUE(svc->Apply(a, c));
  // One added newline changes the bytes but not the content, which is enough to show that the
  // refusal does not depend on a changed value.
  const std::string newer = get("prefabs/Crate.vnprefab") + "\n";
  // Written straight to disk, behind the service's back; the p/ prefix is the project folder below
  // the temporary root.
  tmp.put("p/prefabs/Crate.vnprefab", newer);

  auto refused = b->History.Undo();
  ASSERT_FALSE(refused);
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "the prefab changed since");
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), newer);
  // A refused undo must not consume the entry, or the user could not retry once the file is back
  // in its expected state.
  EXPECT_TRUE(b->History.CanUndo()) << "the entry is kept";
  EXPECT_EQ(top(b), "Apply to Crate");
  EXPECT_EQ(order(b, kCrate), 9);

  // Back to what the group left: undo works; then a newer file refuses the redo.
  tmp.put("p/prefabs/Crate.vnprefab", newer.substr(0, newer.size() - 1));
  // Dropping the last character of newer gives exactly the bytes the apply wrote, so the check
  // passes and the undo goes through.
  ASSERT_TRUE(b->History.Undo());
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), original);
  tmp.put("p/prefabs/Crate.vnprefab", original + "\n");
  auto redo = b->History.Redo();
  ASSERT_FALSE(redo);
  EXPECT_EQ(edit_fixture::MsgOf(redo.error()), "the prefab changed since");
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), original + "\n");
  // As with undo, a refused redo leaves its entry available and the newer file untouched.
  EXPECT_TRUE(b->History.CanRedo());
}

// An edit made outside the editor has to reach open instances without touching their overrides or
// their undo histories.
TEST_F(Prefabs, AnOutsideEditRefreshesEveryOpenInstanceKeepingOverrides) {
  twoScenes();
  setOrder(a, kCrate, 9);
  const auto cursorA = a->History.Cursor(), cursorB = b->History.Cursor();
  std::string changed = original;
  const auto at = changed.find("order=3");
  ASSERT_NE(at, std::string::npos);
  // The replacement is as long as the text it replaces, seven characters, so the position stays
  // valid for the second edit below.
  changed.replace(at, 7, "order=5");
  outside("prefabs/Crate.vnprefab", changed);
  // b follows the prefab from 3 to 5 because it has no override; a keeps its own 9.
  EXPECT_EQ(order(b, kCrate), 5);
  EXPECT_EQ(order(a, kCrate), 9) << "the override stays";
  // The refresh is not a user action, so neither history gains an entry.
  EXPECT_EQ(a->History.Cursor(), cursorA);
  EXPECT_EQ(b->History.Cursor(), cursorB);
  // Facts gathered from the old prefab content are dropped by the refresh.
  EXPECT_EQ(svc->cached(), 0u);

  // During Play nothing is rebuilt.
  docs->SetPlay(a->PlayCopy(nullptr), nullptr);
  changed.replace(at, 7, "order=6");
  outside("prefabs/Crate.vnprefab", changed);
  (void)docs->ClearPlay();
  // The file says 6 by now, but the change arrived during Play, and ending Play does not by itself
  // catch up on it.
  EXPECT_EQ(order(b, kCrate), 5);
}

// Saves the prefab's own document twice, first unchanged and then edited, to separate a plain save
// from one that has to reach instances.
TEST_F(Prefabs, SavingAPrefabDocumentPushesOnlyRealChanges) {
  twoScenes();
  auto* p = open("prefabs/Crate.vnprefab");
  ASSERT_TRUE(p);
  const auto cursorB = b->History.Cursor();
  // The loader's counter is read before the save, so an unchanged count proves that no reimport
  // took place.
  const int swaps = loader->swaps;
  ASSERT_TRUE(svc->SaveDocument(p));
  EXPECT_EQ(loader->swaps, swaps) << "unchanged bytes: no reimport";
  EXPECT_EQ(b->History.Cursor(), cursorB);

  // Index 0 of the pre-order is the scene's own root, so index 1 is the prefab's top node.
  const NodeID root = p->Scene()->ID(p->Scene()->PreOrder()[1]);
  setOrder(p, root, 7);
  ASSERT_TRUE(svc->SaveDocument(p));
  EXPECT_NE(get("prefabs/Crate.vnprefab").find("order=7"), std::string::npos);
  EXPECT_EQ(order(b, kCrate), 7);
  // Unlike an outside edit, a save from the editor adds an entry to the documents it changes, so
  // it can be undone from there.
  EXPECT_EQ(top(b), "Save Crate.vnprefab");
  EXPECT_FALSE(p->Dirty());
}

// The save writes a file the importer rejects; file, instances and histories must all end up as
// before.
TEST_F(Prefabs, AFailedReimportPutsThePrefabBack) {
  twoScenes();
  auto* p = open("prefabs/Crate.vnprefab");
  ASSERT_TRUE(p);
  const NodeID root = p->Scene()->ID(p->Scene()->PreOrder()[1]);
  // The new name is what makes the import fail: the save below is expected to report "bad source"
  // for it.
  auto rename = std::make_unique<cmds::Mutation>(
      "Rename", cmds::EnvFor(*p->Scene()),
      vorn::scene::mutate::Tx{"Rename", {vorn::scene::mutate::Rename(cmds::Ref(root), "unimportable")}});
  ASSERT_TRUE(p->History.Exec(std::move(rename)));
  const auto cursorB = b->History.Cursor();
  auto saved = svc->SaveDocument(p);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().Text().find("bad source"), std::string::npos) << saved.error().Text();
  // The bytes on disk match the state before the save, so other documents never see the rejected
  // content.
  EXPECT_EQ(get("prefabs/Crate.vnprefab"), original);
  EXPECT_EQ(b->History.Cursor(), cursorB);
  EXPECT_EQ(order(b, kCrate), 3);
  EXPECT_TRUE(p->Dirty()) << "the document is not saved";
}

TEST_F(Prefabs, VariantsOpenAsInstancesOfTheirPrefab) {
  twoScenes();
  ASSERT_TRUE(svc->CreateVariant(prefabID));
  ASSERT_TRUE(has("prefabs/Crate Variant.vnprefab"));
  // The variant is found among the open documents although the test did not open it: creating one
  // also opens it.
  auto* v = docs->Find("prefabs/Crate Variant.vnprefab");
  ASSERT_TRUE(v);
  const scene::NodeHandle root = v->Scene()->PreOrder()[1];
  auto info = svc->Info(v, v->Scene()->ID(root));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Prefab, prefabID);
  // A fresh variant repeats the base prefab's values, so order is not an override yet.
  EXPECT_FALSE(info->Overridden(info->Root, "stage.Sprite", "order"));
  EXPECT_EQ(svc->Row(v, v->Scene()->ID(root)).Status, prefabs::StatusRoot);
  // The name "Crate Variant" is taken by now, so the second one gets the suffix " 2".
  ASSERT_TRUE(svc->CreateVariant(prefabID));
  EXPECT_TRUE(has("prefabs/Crate Variant 2.vnprefab"));

  // A newly made ID belongs to no asset, which exercises the unknown prefab error.
  auto missing = svc->CreateVariant(ids::NewAssetID());
  ASSERT_FALSE(missing);
  EXPECT_NE(edit_fixture::MsgOf(missing.error()).find(" is not in the project"), std::string::npos);
}

TEST_F(Prefabs, UnpackRevertAndTheGuard) {
  twoScenes();
  setOrder(a, kCrate, 9);
  vorn::project::refactor::PrefabChange c;
  c.Node = kLid;  // inside the instance; the whole instance is reverted at level all
  c.Level = prefab::Level::All;
  ASSERT_TRUE(svc->Revert(a, c));
  EXPECT_EQ(top(a), "Revert");
  EXPECT_EQ(order(a, kCrate), 3);
  const auto cursor = a->History.Cursor();
  // The first revert removed the override, so this call has no work; it succeeds and must not add
  // an empty history entry.
  ASSERT_TRUE(svc->Revert(a, c)) << "nothing left to revert is no error";
  EXPECT_EQ(a->History.Cursor(), cursor);

  // Unpack also accepts a node inside the instance and works on the instance that owns it, which
  // is why the crate's row changes.
  ASSERT_TRUE(svc->Unpack(a, kLid, false));
  EXPECT_EQ(top(a), "Unpack Prefab");
  EXPECT_EQ(svc->Row(a, kCrate).Status, prefabs::StatusNone);
  EXPECT_FALSE(svc->Locked(a, kLid));
  // The lid is a plain node now, so there is no owning instance left to unpack.
  auto outside = svc->Unpack(a, kLid, true);
  ASSERT_FALSE(outside);
  EXPECT_EQ(edit_fixture::MsgOf(outside.error()), "the node is not part of a prefab instance");
  ASSERT_TRUE(a->History.Undo());
  EXPECT_EQ(svc->Row(a, kCrate).Status, prefabs::StatusRoot);

  // The undo above made the crate an instance again, so the refusal below can only come from Play.
  docs->SetPlay(a->PlayCopy(nullptr), nullptr);
  auto play = svc->Unpack(a, kLid, false);
  ASSERT_FALSE(play);
  EXPECT_EQ(edit_fixture::MsgOf(play.error()), "prefabs cannot be changed during Play");
  (void)docs->ClearPlay();
}

TEST_F(Prefabs, BuildPlacesAnInstanceForTemplates) {
  twoScenes();
  auto [space, ok] = svc->Space(prefabID);
  ASSERT_TRUE(ok);
  EXPECT_EQ(space, scene::Space(0));
  scene::Scene& s = *b->Scene();
  // The empty handle stands for no given parent; the new instance is then placed directly under
  // the scene root.
  auto h = svc->Build(s, {}, prefabID);
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_EQ(s.Parent(*h), s.Root());
  // The scene already has a Crate, so only the first five characters are compared and a suffix is
  // left open.
  EXPECT_EQ(s.Name(*h).substr(0, 5), "Crate");
  // An unknown prefab is answered by the false flag, not by an error.
  EXPECT_FALSE(svc->Space(ids::NewAssetID()).second);
}

// Builds a prefab that contains an instance of another one, then checks the status, the apply
// targets and the search for instances.
TEST_F(Prefabs, NestedPrefabsAnswerTargetsAndFindInstances) {
  put("scenes/a.vnscene", std::string(kLevel));
  auto* d = open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  const NodeID crate[] = {kCrate};
  ASSERT_TRUE(svc->CreateFrom(d, crate, ""));
  // The group holding an instance of the crate becomes a prefab nesting it.
  const NodeID enemy[] = {kEnemyB};
  // The inner Enemy has to become an instance first; only then does the group's prefab nest it
  // instead of holding a plain node.
  ASSERT_TRUE(svc->CreateFrom(d, enemy, ""));
  const NodeID groupID = N("e0000000000000000000000000000003");
  const NodeID group[] = {groupID};
  ASSERT_TRUE(svc->CreateFrom(d, group, "prefabs/more"));
  ASSERT_TRUE(has("prefabs/more/Group.vnprefab"));
  EXPECT_EQ(svc->Row(d, groupID).Status, prefabs::StatusRoot);
  // This node was an instance root of its own until the group became a prefab around it.
  EXPECT_EQ(svc->Row(d, kEnemyB).Status, prefabs::StatusNested);
  auto targets = svc->Targets(d, kEnemyB);
  // Two places can take an override here, the inner prefab first and the outer one after it.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].Name, "Enemy");
  EXPECT_TRUE(targets[0].Nearest);
  EXPECT_EQ(targets[1].Name, "Group");
  EXPECT_FALSE(targets[1].Nearest);

  // The enemy prefab is used directly once (kEnemyA was not made one) and through the
  // group once.
  svc->FindInstances(idOf("prefabs/Enemy.vnprefab"));
  // Only the first 34 characters are compared, so the end of the message is free to change.
  EXPECT_EQ(ed.LastNotice().first.Text.substr(0, 34), "1 instance(s) of Enemy in this sce");
  ASSERT_EQ(ed.Selected().size(), 1u);
  // The enemy is found through the group, and the selection lands on the outer instance root, not
  // on the nested node.
  EXPECT_EQ(ed.Selected()[0], groupID);
}

// Opens an instance whose prefab ID matches no asset. The scene must still load and the node stay
// usable.
TEST_F(Prefabs, AMissingPrefabLeavesItsInstanceUnlockedAndWithoutTargets) {
  put("scenes/m.vnscene", R"(scene version=1 {
  node "d0000000000000000000000000000001" prefab=asset("0badbadbadbadbadbadbadbadbadbad0") {}
}
)");
  auto* d = open("scenes/m.vnscene");
  ASSERT_TRUE(d);
  const NodeID root = N("d0000000000000000000000000000001");
  EXPECT_EQ(svc->Row(d, root).Status, prefabs::StatusMissing);
  auto info = svc->Info(d, root);
  ASSERT_TRUE(info);
  // Info is still returned for a missing prefab, but without overrides, since there is no content
  // to compare with.
  EXPECT_TRUE(info->Missing);
  EXPECT_TRUE(info->Overrides.Empty());
  EXPECT_TRUE(svc->Targets(d, root).empty());
  EXPECT_FALSE(svc->Locked(d, root));
  // The scene root belongs to no instance, so it has neither a status nor facts.
  EXPECT_EQ(svc->Row(d, d->Scene()->ID(d->Scene()->Root())).Status, prefabs::StatusNone);
  EXPECT_FALSE(svc->Info(d, d->Scene()->ID(d->Scene()->Root())));
}

}  // namespace prefabs_test
