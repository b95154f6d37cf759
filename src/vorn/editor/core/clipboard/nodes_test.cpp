/*
 * Runs the node clipboard commands against the fixture's scene and checks the resulting tree,
 * selection and history. The first tests call the fragment functions directly, covering which
 * nodes are taken and which ids are rewritten. The later ones go through the editor: select nodes,
 * run a command, then compare child names and the undo cursor. Expected names such as Player_2
 * show that an inserted node whose name is taken gets a numbered one.
 */
#include <gtest/gtest.h>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/scene.hpp"

namespace clip_nodes_test {

using namespace clip_fixture;
namespace vt = vorn::format::vntext;

class ClipNodes : public Hub {};

TEST_F(ClipNodes, FragmentKeepsTopLevelNodesInSceneOrder) {
  // Enemy before Player in selection order, and Gun inside the selected Player.
  const NodeID picked[] = {stage::NodeOf('2'), stage::NodeOf('3'), stage::NodeOf('1'), stage::NodeOf('9')};
  // Four ids give two nodes: '3' lies inside '1', and no node of the scene has the id made of
  // nines.
  auto top = clip::TopLevel(s(), picked);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], node('1'));
  EXPECT_EQ(top[1], node('2'));
  auto frag = clip::Fragment(s(), picked);
  ASSERT_TRUE(frag) << frag.error().Text();
  // The text is parsed again so the checks look at its structure and not at the writer's layout.
  auto root = vt::Parse(frag->Bytes, "t");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Head, "prefab");
  ASSERT_EQ(root->Blocks.size(), 2u);
  EXPECT_EQ(root->Blocks[0].Label, stage::Hex('1'));
  EXPECT_EQ(root->Blocks[1].Label, stage::Hex('2'));
  EXPECT_TRUE(frag->Bytes.starts_with("prefab version=1 {\n"));
  EXPECT_TRUE(clip::Valid(frag->Bytes));
  // Refused for its head, which is neither "prefab" nor "scene".
  EXPECT_FALSE(clip::Valid("data version=1 {}\n"));
  auto none = clip::Fragment(s(), std::span<const NodeID>{});
  ASSERT_FALSE(none);
  // The full text carries the error code in front; the other tests compare the bare message
  // through MsgOf.
  EXPECT_EQ(none.error().Text(), "editor.command: nothing is selected");
}

TEST_F(ClipNodes, RemapRewritesInsideReferencesOnly) {
  // A reference that stands before the node it names follows it too; prefab keys, id
  // blocks and order lists of an instance follow the nodes the fragment defines.
  const std::string in = R"(prefab version=1 {
  node "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" name="A" {
    component "stage.Sprite" {
      target=node("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")
      links=[node("cccccccccccccccccccccccccccccccc"), node("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")]
    }
    node "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" name="B" {}
  }
  node "dddddddddddddddddddddddddddddddd" name="I" prefab=asset("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee") {
    id "k1" node=node("ffffffffffffffffffffffffffffffff") {}
    order "k1/ffffffffffffffffffffffffffffffff" children=["ffffffffffffffffffffffffffffffff", "k2"] {}
  }
}
)";
  auto out = clip::Remap(in);
  ASSERT_TRUE(out) << out.error().Text();
  auto root = vt::Parse(*out, "t");
  ASSERT_TRUE(root);
  const vt::Node& a = root->Blocks[0];
  // B is the last block of A because the component stands before it.
  const vt::Node& b = a.Blocks.back();
  ASSERT_EQ(a.Head, "node");
  EXPECT_NE(a.Label, std::string(32, 'a'));
  EXPECT_NE(b.Label, std::string(32, 'b'));
  const vt::Node* sprite = a.Block("component", "stage.Sprite");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->Field("target")->Str(), b.Label) << "a reference before its node still follows it";
  const auto& links = sprite->Field("links")->List();
  EXPECT_EQ(links[0].Str(), std::string(32, 'c')) << "outside the fragment: unchanged";
  EXPECT_EQ(links[1].Str(), a.Label);
  const vt::Node& inst = root->Blocks[1];
  EXPECT_EQ(inst.Attr("prefab")->Str(), std::string(32, 'e')) << "asset references stay";
  // The new id is drawn at random, so it is read from the id block and then used as the expected
  // value for the order block.
  const std::string f(inst.Block("id")->Attr("node")->Str());
  EXPECT_NE(f, std::string(32, 'f'));
  EXPECT_EQ(inst.Block("id")->Label, "k1") << "a key the fragment does not define stays";
  // One segment of the key changes: "k1" has no entry in the map, the id after the slash has.
  EXPECT_EQ(inst.Block("order")->Label, "k1/" + f);
  const auto& kids = inst.Block("order")->Attr("children")->List();
  EXPECT_EQ(kids[0].Str(), f);
  // A child key without a known id passes through unchanged.
  EXPECT_EQ(kids[1].Str(), "k2");

  auto twice = clip::Remap(in);
  ASSERT_TRUE(twice);
  // Both runs had the same input, so the drawn ids are what makes the outputs differ.
  EXPECT_NE(*twice, *out) << "every paste draws fresh identities";
  auto bad = clip::Remap("data {}\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(edit_fixture::MsgOf(bad.error()), "clipboard does not hold scene nodes");
}

TEST_F(ClipNodes, CopyPasteRemapsReferencesAndPlacesAfterTheSelection) {
  select({'1'});
  ASSERT_TRUE(clip::Copy(ed));
  EXPECT_EQ(clip::Peek(ed), clip::KindFragment);
  select({'2'});  // paste right after Enemy
  ASSERT_TRUE(clip::Paste(ed));
  EXPECT_EQ(top(), "Paste");
  // Enemy is at index 1, so the copy takes index 2 and Boss moves down.
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Enemy", "Player_2", "Boss", "World"}));
  const std::vector<NodeID> created = selected();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0], stage::NodeOf('1'));
  const scene::NodeHandle copy = s().Handle(created[0]);
  scene::NodeHandle gun{};
  s().Children(copy, [&](scene::NodeHandle c) {
    gun = c;
    // Returning false stops after the first child, which is enough because Gun is the only one.
    return false;
  });
  ASSERT_FALSE(gun.IsZero());
  EXPECT_NE(s().ID(gun), stage::NodeOf('3'));
  const auto& sprite = *Shared().sprite;
  EXPECT_EQ(field(copy, sprite, "target").Node, stage::NodeOf('2')) << "a node outside the copy keeps its reference";
  // Gun's target was Player, which is part of the fragment, so it now names the new Player.
  EXPECT_EQ(field(gun, sprite, "target").Node, created[0]) << "a node inside the copy is followed";
  const auto list = field(gun, sprite, "links");  // Items() views into the value: keep it alive
  auto links = list.Items();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].Node, created[0]);
  EXPECT_EQ(links[1].Node, stage::NodeOf('2'));

  // Pasting again gives other identities; with nothing selected the copy goes last.
  ed.Select({});
  ASSERT_TRUE(clip::Paste(ed));
  ASSERT_EQ(selected().size(), 1u);
  EXPECT_NE(selected()[0], created[0]);
  EXPECT_EQ(children(s().Root()).back(), "Player_3");
  // Two pastes made two entries, so two undos lead back to the original children.
  ASSERT_TRUE(doc->History.Undo());
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Enemy", "Boss", "World"}));
  // Redo restores the first paste. Its ids were drawn before the mutation was recorded, so running
  // it again does not draw others.
  ASSERT_TRUE(doc->History.Redo());
  EXPECT_TRUE(s().IsAlive(s().Handle(created[0]))) << "redo inserts the same identities again";
}

TEST_F(ClipNodes, PasteGoesAfterTheLastSelectedNodeInsideItsGroup) {
  // Boss is selected before Enemy to show that selection order does not reach the payload.
  select({'5', '2'});
  ASSERT_TRUE(clip::Copy(ed));
  select({'3'});  // Gun, inside Player
  ASSERT_TRUE(clip::Paste(ed));
  // Gun is child 0 of Player, so the two pieces are inserted at 1 and 2 under Player instead of
  // under the root.
  EXPECT_EQ(children(node('1')), (std::vector<std::string>{"Gun", "Enemy", "Boss"})) << "payload order: scene order";
  EXPECT_EQ(selected().size(), 2u);
  // Two nodes were pasted, yet the cursor moved by one, because both inserts sit in the same
  // mutation.
  EXPECT_EQ(doc->History.Cursor(), 1);
}

TEST_F(ClipNodes, PasteReadsPlainTextAndRefusesWhatIsNotNodes) {
  // Text copied out of a prefab file pastes as nodes.
  board->SetText("  prefab version=1 {\n  node \"" + stage::Hex('7') + "\" name=\"Crate\" {}\n}\n");
  ASSERT_TRUE(clip::Paste(ed));
  // Nothing is selected, so the node goes to the end of the root; the spaces before "prefab" are
  // trimmed away.
  EXPECT_EQ(children(s().Root()).back(), "Crate");
  // The id is replaced even though no node of the scene uses it.
  EXPECT_NE(selected().at(0), stage::NodeOf('7'));

  board->SetText("prefab {");  // classified as nodes, but does not parse
  auto bad = clip::Paste(ed);
  ASSERT_FALSE(bad);
  EXPECT_EQ(edit_fixture::MsgOf(bad.error()), "clipboard does not hold scene nodes");

  const size_t notices = ed.Notices().size();
  board->SetText("hello");
  ASSERT_TRUE(clip::Paste(ed));
  // Unusable text is reported by a notice and not as an error, so the command itself succeeds.
  ASSERT_EQ(ed.Notices().size(), notices + 1);
  EXPECT_EQ(ed.Notices().back().Text, "The clipboard holds nothing that can be pasted into the scene");
}

TEST_F(ClipNodes, CutChecksTheClipboardBeforeDeleting) {
  select({'2'});
  board->refuse = true;
  auto refused = clip::Cut(ed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "the clipboard did not take the nodes");
  EXPECT_TRUE(s().IsAlive(node('2'))) << "nothing is deleted when the copy failed";
  // The cursor at 0 shows that the failed cut recorded no entry.
  EXPECT_EQ(doc->History.Cursor(), 0);
  EXPECT_EQ(selected(), std::vector<NodeID>{stage::NodeOf('2')});

  ed.Clipboard = nullptr;
  // A missing clipboard stops the cut before the delete, just as a refused write does.
  auto none = clip::Cut(ed);
  ASSERT_FALSE(none);
  EXPECT_EQ(edit_fixture::MsgOf(none.error()), "clipboard is unavailable");
  EXPECT_TRUE(s().IsAlive(node('2')));
  EXPECT_TRUE(clip::Copy(ed)) << "a plain copy without a clipboard does nothing";

  ed.Clipboard = board;
  board->refuse = false;
  ed.Select({});
  // The copy step fails on the empty selection, so Delete does not run.
  auto empty = clip::Cut(ed);
  ASSERT_FALSE(empty);
  EXPECT_EQ(edit_fixture::MsgOf(empty.error()), "nothing is selected");

  select({'2'});
  ASSERT_TRUE(clip::Cut(ed));
  EXPECT_FALSE(s().IsAlive(node('2')));
  EXPECT_EQ(clip::Peek(ed), clip::KindFragment);
  ASSERT_TRUE(clip::Paste(ed));
  // The cut cleared the selection, so the node returns at the end and not in its old place. Its
  // name is free again and gets no suffix.
  EXPECT_EQ(children(s().Root()).back(), "Enemy");
}

TEST_F(ClipNodes, DuplicateAndDeleteUndoAndRedo) {
  select({'2', '1', '3'});  // Gun travels inside Player
  ASSERT_TRUE(clip::Duplicate(ed));
  // Each copy stands directly behind its original, although Enemy was selected first.
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Player_2", "Enemy", "Enemy_2", "Boss", "World"}));
  const std::vector<NodeID> copies = selected();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(s().Name(s().Handle(copies[0])), "Player_2");
  // The child keeps its name, since it has no sibling to clash with inside the copied parent.
  EXPECT_EQ(children(s().Handle(copies[0])), std::vector<std::string>{"Gun"});
  EXPECT_EQ(doc->History.Cursor(), 1) << "one undo entry";
  EXPECT_EQ(top(), "Duplicate");
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Enemy", "Boss", "World"}));
  ASSERT_TRUE(doc->History.Redo());
  EXPECT_TRUE(s().IsAlive(s().Handle(copies[1])));
  EXPECT_EQ(children(s().Root()).size(), 6u);

  // Gun is covered by Player, so this removes two top-level nodes, Player and Boss.
  select({'1', '3', '5'});
  ASSERT_TRUE(clip::Delete(ed));
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(top(), "Delete");
  EXPECT_FALSE(s().IsAlive(node('1')));
  EXPECT_FALSE(s().IsAlive(node('3')));
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player_2", "Enemy", "Enemy_2", "World"}));
  ASSERT_TRUE(doc->History.Undo());
  // Undo puts the nodes back at their old positions, not at the end.
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Player_2", "Enemy", "Enemy_2", "Boss", "World"}));
  EXPECT_EQ(s().Parent(node('3')), node('1')) << "the subtree comes back with its identities";
  ASSERT_TRUE(doc->History.Redo());
  EXPECT_FALSE(s().IsAlive(node('1')));

  ed.Select({});
  ASSERT_TRUE(clip::Delete(ed));
  ASSERT_TRUE(clip::Duplicate(ed));
  // The two entries are the earlier Duplicate and Delete; the calls with an empty selection added
  // none.
  EXPECT_EQ(doc->History.Cursor(), 2) << "nothing selected: no entry";
}

TEST_F(ClipNodes, DuplicateNestsIntoAnOpenTransaction) {
  auto tx = doc->History.Begin("Outer");
  select({'5'});
  ASSERT_TRUE(clip::Duplicate(ed));
  // Duplicate has committed its own level, but the transaction opened here stays open until its
  // own commit.
  EXPECT_TRUE(doc->History.InTransaction());
  EXPECT_EQ(tx->Depth(), 1);
  tx->Commit();
  // The outer label names the entry, so the inner "Duplicate" title does not show up on top of the
  // history.
  EXPECT_EQ(top(), "Outer");
  EXPECT_EQ(children(s().Root()), (std::vector<std::string>{"Player", "Enemy", "Boss", "Boss_2", "World"}));
}

}  // namespace clip_nodes_test
