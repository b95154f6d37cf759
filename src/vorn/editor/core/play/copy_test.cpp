#include <gtest/gtest.h>

#include "vorn/editor/core/play/fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::play {
namespace {

using play_fixture::PlayTest;
using stage::NodeOf;

class CopyTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    start();
    sprite_ = pc_->Scene()->Registry()->ByNativeType<stage::Sprite>();
  }
  // The play scene as the game left it.
  void playSet(char node, std::string_view field, schema::Value v) {
    scene::Scene& s = *pc_->Scene();
    ASSERT_TRUE(s.SetProperty(s.Handle(NodeOf(node)), sprite_->ID, sprite_->Field(field)->ID, v));
  }
  // A read-only field, which only the game writes.
  void lock(char node, NodeID to) {
    scene::Scene& s = *pc_->Scene();
    static_cast<stage::Sprite*>(s.GetByType(s.Handle(NodeOf(node)), sprite_->ID))->locked.ID = to;
  }
  schema::Value editGet(char node, std::string_view field) {
    auto v = doc_->Props->Get(NodeOf(node), sprite_->ID, sprite_->Field(field)->ID);
    EXPECT_TRUE(v) << v.error().Text();
    return v ? *v : schema::Value{};
  }
  const schema::TypeDescriptor* sprite_ = nullptr;
};

TEST_F(CopyTest, CopiesTheComponentIntoEveryNodeAsOneStep) {
  // Player and Enemy have the sprite in both scenes; Gun gets one during Play.
  playSet('1', "order", {.Kind = schema::Kind::Int32, .I = 42});
  lock('1', NodeOf('2'));
  playSet('2', "label", {.Kind = schema::Kind::String, .S = "boss"});
  scene::Scene& s = *pc_->Scene();
  ASSERT_TRUE(s.AddByType(s.Handle(NodeOf('3')), sprite_->ID));
  s.Flush();
  playSet('3', "order", {.Kind = schema::Kind::Int32, .I = 7});
  lock('3', NodeOf('1'));

  const NodeID nodes[] = {NodeOf('1'), NodeOf('2'), NodeOf('3')};
  ASSERT_TRUE(pc_->CanCopyToEdit(nodes, sprite_->ID));
  auto st = pc_->CopyToEdit(nodes, sprite_->ID);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(doc_->History.Cursor(), 1);
  EXPECT_EQ(doc_->History.Top().first, "Copy stage.Sprite from Play");
  EXPECT_EQ(editGet('1', "order").I, 42);
  EXPECT_TRUE(editGet('1', "locked").Node.IsZero());  // read-only stays as it was
  EXPECT_EQ(editGet('2', "label").S, "boss");
  EXPECT_EQ(editGet('3', "order").I, 7);                 // added with every value,
  EXPECT_EQ(editGet('3', "locked").Node, NodeOf('1'));  // read-only ones included
  EXPECT_EQ(lastNotice(), "Copied stage.Sprite to the edit scene");
  ASSERT_TRUE(doc_->History.Undo());
  EXPECT_EQ(editGet('1', "order").I, 3);
  EXPECT_EQ(doc_->Scene()->GetByType(doc_->Scene()->Handle(NodeOf('3')), sprite_->ID), nullptr);
}

TEST_F(CopyTest, RefusalsLeaveTheEditSceneAlone) {
  scene::Scene& s = *pc_->Scene();
  const scene::NodeHandle made = s.Create(s.Root(), "Bullet");
  s.Flush();
  const NodeID bullet[] = {s.ID(made)};
  const struct {
    std::vector<NodeID> nodes;
    bool stopped;
  } cases[] = {
      {{}, false},
      {{bullet[0]}, false},               // created during Play
      {{NodeOf('4')}, false},             // no sprite in Play
      {{NodeOf('1')}, true},              // Play stopped
  };
  for (const auto& c : cases) {
    if (c.stopped) pc_->Stop();
    EXPECT_FALSE(pc_->CanCopyToEdit(c.nodes, sprite_->ID));
    auto st = pc_->CopyToEdit(c.nodes, sprite_->ID);
    ASSERT_FALSE(st);
    EXPECT_EQ(edit_fixture::MsgOf(st.error()), "these nodes do not exist in the edit scene");
  }
  EXPECT_EQ(doc_->History.Cursor(), 0);
}

TEST_F(CopyTest, AFailureOnALaterNodeUndoesTheEarlierOnes) {
  // World is 3D in the edit scene: a 2D sprite cannot be added to it there.
  scene::Scene& s = *pc_->Scene();
  ASSERT_TRUE(s.SetSpace(s.Handle(NodeOf('4')), scene::Space::TwoD));
  ASSERT_TRUE(s.AddByType(s.Handle(NodeOf('4')), sprite_->ID));
  s.Flush();
  playSet('1', "order", {.Kind = schema::Kind::Int32, .I = 42});
  const NodeID nodes[] = {NodeOf('1'), NodeOf('4')};
  EXPECT_FALSE(pc_->CopyToEdit(nodes, sprite_->ID));
  EXPECT_EQ(editGet('1', "order").I, 3);
  EXPECT_EQ(doc_->History.Cursor(), 0);
  EXPECT_NE(lastNotice(), "Copied stage.Sprite to the edit scene");

  // Inside the user's open gesture the failed copy rolls back its own level only.
  auto gesture = doc_->History.Begin("Drag");
  const NodeID enemy[] = {NodeOf('2')};
  ASSERT_TRUE(doc_->Props->Set(gesture.get(), enemy, sprite_->ID, sprite_->Field("order")->ID,
                               {.Kind = schema::Kind::Int32, .I = 8}));
  EXPECT_FALSE(pc_->CopyToEdit(nodes, sprite_->ID));
  EXPECT_EQ(gesture->Depth(), 1);
  gesture->Commit();
  EXPECT_EQ(doc_->History.Cursor(), 1);
  EXPECT_EQ(doc_->History.Top().first, "Drag");
  EXPECT_EQ(editGet('2', "order").I, 8);
  EXPECT_EQ(editGet('1', "order").I, 3);
}

}  // namespace
}  // namespace vorn::editor::core::play
