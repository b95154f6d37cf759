/*
 * Checks how changes made during Play are collected, described and written back to the edited
 * scene. The fixture holds two documents over separate copies of one scene, so a node has the same
 * id on both sides. Edits sent through the play document land in its undo history, while writes
 * made straight to the running scene bypass it, and the collecting tests rely on that difference
 * to tell the user's changes from the game's. The apply tests work on the edit document alone and
 * watch its history cursor to see whether a step was recorded. The text tests need no documents.
 */
#include "vorn/editor/core/playdiff/playdiff.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::playdiff {
namespace {

namespace cmds = vorn::editor::core::history::commands;
namespace mutate = vorn::scene::mutate;
using schema::Kind;
using stage::NodeOf;

// An edit document over the fixture scene and the play document over a second copy of
// it, as the play controller makes them.
class PlayDiffTest : public docs_fixture::Project {
 protected:
  // The scene file has to be in the project before the manager opens it. The running scene is
  // loaded from the same text, not copied from the open document, so both sides start with equal
  // values and ids.
  void SetUp() override {
    Project::SetUp();
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
    m_ = make();
    auto d = m_->Open("scenes/main.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    edit_ = *d;
    running_.reset(stage::LoadKept(edit_fixture::kScene).Scene.release());
    // The play document works on running_ itself, so what a test writes to that scene directly is
    // what the play document sees.
    play_ = edit_->PlayCopy(running_);
  }
  // The play document was made from a document opened through the manager, so it goes before the
  // manager does. After this edit_ must not be used.
  void TearDown() override {
    play_.reset();
    m_.reset();
    Project::TearDown();
  }
  // Taken from the running scene's registry, yet its ids are used for both documents.
  const schema::TypeDescriptor& sprite() { return *running_->Registry()->ByNativeType<stage::Sprite>(); }
  // The name must be one of the type's fields, since the lookup is dereferenced at once.
  uint64_t field(std::string_view name) { return sprite().Field(name)->ID; }
  // One edit step in a document, as the inspector makes it.
  void set(document::SceneDocument& d, char node, std::string_view f, schema::Value v) {
    const NodeID ids[] = {NodeOf(node)};
    // No transaction is passed, so each call becomes an undo step of its own; the tests count on
    // this when they undo one edit. A failed ASSERT leaves just this helper, not the test that
    // called it.
    auto st = d.Props->Set(nullptr, ids, sprite().ID, field(f), v);
    ASSERT_TRUE(st) << st.error().Text();
  }
  void mutateIn(document::SceneDocument& d, mutate::Op op) {
    // Executed as a command, so a structural or path edit lands in the same undo history as the
    // property edits.
    auto m = std::make_unique<cmds::Mutation>("edit", cmds::EnvFor(*d.Scene()), mutate::Tx{.Label = "edit", .Ops = {op}});
    auto st = d.History.Exec(std::move(m));
    ASSERT_TRUE(st) << st.error().Text();
  }
  // A game-side change: the play scene written directly, past the history.
  void game(char node, std::string_view f, schema::Value v) {
    ASSERT_TRUE(running_->SetProperty(running_->Handle(NodeOf(node)), sprite().ID, field(f), v));
  }
  static schema::Value i32(int64_t v) { return {.Kind = Kind::Int32, .I = v}; }
  static schema::Value f32(double v) { return {.Kind = Kind::Float32, .F = v}; }
  static schema::Value str(std::string s) { return {.Kind = Kind::String, .S = std::move(s)}; }
  // node name + "." + label for each change, in order.
  static std::vector<std::string> names(const Result& r) {
    // Order is part of what the tests check, so nothing is sorted here. Changes from Compute carry
    // no node name and come out as ".order".
    std::vector<std::string> out;
    for (const auto& c : r.Changes) out.push_back(c.Name + "." + c.Label);
    return out;
  }

  std::unique_ptr<document::Manager> m_;
  // Borrowed from the manager, which must outlive its use.
  document::SceneDocument* edit_ = nullptr;
  // Shared with the play document; kept here so that tests can act as the game.
  std::shared_ptr<scene::Scene> running_;
  std::unique_ptr<document::SceneDocument> play_;
};

TEST_F(PlayDiffTest, FromHistoryKeepsTheLastEditOfEachFieldAtItsFirstPlace) {
  set(*play_, '1', "order", i32(5));
  set(*play_, '2', "alpha", f32(0.5));
  set(*play_, '1', "order", i32(9));
  // Set and set back: no difference from the edit scene.
  set(*play_, '2', "order", i32(9));
  set(*play_, '2', "order", i32(3));
  // Undone: gone; undone and redone: kept.
  set(*play_, '5', "order", i32(8));
  // Takes back node 5's edit alone, as it is the latest step.
  ASSERT_TRUE(play_->History.Undo());
  set(*play_, '1', "label", str("hero"));
  ASSERT_TRUE(play_->History.Undo());
  // The label edit is active again and must be collected as if it had never been undone.
  ASSERT_TRUE(play_->History.Redo());

  const Result r = FromHistory(*edit_, *play_);
  // Player's order was edited first and third. It keeps the first place but carries the third
  // edit's value, 9.
  EXPECT_EQ(names(r), (std::vector<std::string>{"Player.order", "Enemy.alpha", "Player.label"}));
  const Change& order = r.Changes[0];
  EXPECT_EQ(order.After.I, 9);
  // The before side is the 3 held by the edit document, not the 5 that Play held between the two
  // edits.
  EXPECT_EQ(order.Before.I, 3);
  EXPECT_EQ(order.Path, "/Player");
  EXPECT_EQ(order.Tip, "Player");
  EXPECT_EQ(order.Owner, "Sprite");
  EXPECT_TRUE(order.Checked);
  EXPECT_FALSE(order.Gameplay);
  EXPECT_TRUE(r.Created.empty());
  EXPECT_TRUE(r.Removed.empty());
}

TEST_F(PlayDiffTest, FromHistoryTransforms) {
  // Node 4 is edited as a 3D node, the others as 2D ones, so both transform kinds are covered.
  const NodeID player[] = {NodeOf('1')}, world[] = {NodeOf('4')};
  ASSERT_TRUE(play_->Props->EditTransform(nullptr, player, [](scene::Transform2D& t) { t.Position = {7, 8}; }));
  ASSERT_TRUE(play_->Props->EditTransform3D(nullptr, world, [](scene::Transform3D& t) { t.Position = {1, 2, 3}; }));
  // A "transform." path edit carries the node's transform when the changes are collected,
  // not the one of the edit.
  mutateIn(*play_, mutate::Set(cmds::Ref(NodeOf('2')), "transform.position", "[4, 4]"));
  // Written past the history and after the recorded edit, so the two possible answers differ: 4
  // from the edit, 6 from the scene.
  running_->SetPosition(running_->Handle(NodeOf('2')), {6, 6});

  const Result r = FromHistory(*edit_, *play_);
  ASSERT_EQ(r.Changes.size(), 3u);
  EXPECT_EQ(r.Changes[0].Kind, KindTransform2D);
  EXPECT_EQ(r.Changes[0].T2After.Position.X, 7);
  // Player stands at x 1 in the edit scene, which the move to 7 in Play left alone.
  EXPECT_EQ(r.Changes[0].T2Before.Position.X, 1);
  EXPECT_EQ(r.Changes[0].Label, "Transform");
  EXPECT_EQ(r.Changes[1].Kind, KindTransform3D);
  EXPECT_EQ(r.Changes[1].T3After.Position.Z, 3);
  EXPECT_EQ(r.Changes[2].Node, NodeOf('2'));
  EXPECT_EQ(r.Changes[2].T2After.Position.X, 6);
}

TEST_F(PlayDiffTest, FromHistoryListsCreatedAndRemovedNodesByName) {
  mutateIn(*play_, mutate::AddNode("Root", "Spawned"));
  // The operation names the new node but does not hand back its id, so the id is looked up by name
  // in the running scene.
  const NodeID spawned = running_->ID(running_->Child(running_->Root(), "Spawned"));
  ASSERT_FALSE(spawned.IsZero());
  const NodeID ids[] = {spawned};
  // An edit to a node that the edit document does not have. It must not turn into a change,
  // because there would be nothing to apply it to.
  ASSERT_TRUE(play_->Props->EditTransform(nullptr, ids, [](scene::Transform2D& t) { t.Position = {5, 5}; }));
  // Added and removed again during Play: in neither list.
  mutateIn(*play_, mutate::AddNode("Root", "Brief"));
  const NodeID brief = running_->ID(running_->Child(running_->Root(), "Brief"));
  mutateIn(*play_, mutate::RemoveNode(cmds::Ref(brief)));
  mutateIn(*play_, mutate::RemoveNode(cmds::Ref(NodeOf('3'))));
  running_->Flush();

  const Result r = FromHistory(*edit_, *play_);
  EXPECT_TRUE(r.Empty());  // the spawned node's edit is not listed
  // Plain names here; the comparison in the next test reports the same kind of entries by path.
  EXPECT_EQ(r.Created, std::vector<std::string>{"Spawned"});
  EXPECT_EQ(r.Removed, std::vector<std::string>{"Gun"});
}

TEST_F(PlayDiffTest, ComputeAndFull) {
  // The user's edits: Player's order, Enemy's alpha, then Player's label.
  set(*play_, '1', "order", i32(5));
  set(*play_, '2', "alpha", f32(0.5));
  set(*play_, '1', "label", str("hero"));
  // The game's own changes, one of them over a field the user edited too.
  game('5', "order", i32(11));
  // The user set this field to 5 and the game then overwrote it with 6, so the history and the
  // running scene now disagree.
  game('1', "order", i32(6));
  // NaN on both sides differs every time.
  game('2', "weight", {.Kind = Kind::Float64, .F = std::nan("")});
  // The edit scene is written directly as well, so its history stays empty and both sides hold
  // NaN.
  ASSERT_TRUE(edit_->Scene()->SetProperty(edit_->Scene()->Handle(NodeOf('2')), sprite().ID, field("weight"),
                                          {.Kind = Kind::Float64, .F = std::nan("")}));
  // A node whose space changed gets no transform change; created and removed nodes go
  // by path.
  ASSERT_TRUE(running_->SetSpace(running_->Handle(NodeOf('4')), scene::Space::TwoD));
  running_->Create(running_->Handle(NodeOf('1')), "Bullet");
  running_->Destroy(running_->Handle(NodeOf('3')));
  running_->Flush();

  const Result hist = FromHistory(*edit_, *play_);
  // None of the game's writes appear, because they never passed through the play document's
  // history.
  EXPECT_EQ(names(hist), (std::vector<std::string>{"Player.order", "Enemy.alpha", "Player.label"}));

  // One of the user's three keys, to show that ticking follows the given set and nothing else.
  const std::set<Key> keys = {hist.Changes[0].Key()};
  const Result all = Compute(*edit_, *play_, &keys);
  // The comparison goes node by node: two changes for Player, two for Enemy, one for Boss. Node 4
  // is missing because its space changed.
  EXPECT_EQ(names(all), (std::vector<std::string>{".order", ".label", ".alpha", ".weight", ".order"}));
  EXPECT_TRUE(all.Changes[0].Checked);
  // Enemy's alpha was edited by the user too, but its key is not in the set.
  EXPECT_FALSE(all.Changes[2].Checked);
  EXPECT_EQ(all.Changes[4].Path, "/Boss");
  EXPECT_EQ(all.Created, std::vector<std::string>{"/Player/Bullet"});
  EXPECT_EQ(all.Removed, std::vector<std::string>{"/Player/Gun"});

  const Result full = Full(*edit_, *play_, hist);
  // Grouped by node; the user's version of Player's order wins over the game's.
  EXPECT_EQ(names(full),
            (std::vector<std::string>{"Player.order", "Player.label", "Enemy.alpha", "Enemy.weight", "Boss.order"}));
  // The value from the history, 5, although the running scene holds 6.
  EXPECT_EQ(full.Changes[0].After.I, 5);
  EXPECT_TRUE(full.Changes[0].Checked);
  EXPECT_FALSE(full.Changes[0].Gameplay);
  // Index 3 is Enemy's weight, which no recorded edit touched, so it counts as the game's and
  // stays unticked.
  EXPECT_FALSE(full.Changes[3].Checked);
  EXPECT_TRUE(full.Changes[3].Gameplay);
  EXPECT_EQ(full.Created, all.Created);
  EXPECT_EQ(full.Removed, all.Removed);
}

TEST(PlayDiffText, Values) {
  schema::Value list{.Kind = Kind::List};
  // Three default values; the text shows their count, so what they hold does not matter.
  list.List = std::make_shared<const std::vector<schema::Value>>(3);
  schema::Value eased{.Kind = Kind::Curve};
  eased.Cv.Ease = vorn::core::curve::Easing::OutBack;
  schema::Value keyed{.Kind = Kind::Curve};
  // The easing keeps its default, which leads Value to the key count instead of an easing name.
  keyed.Cv.Keys.resize(4);
  schema::Value unknownEase{.Kind = Kind::Curve};
  // One past the 22 known names, so the lookup has to stop before the end of the table.
  unknownEase.Cv.Ease = vorn::core::curve::Easing(23);
  const struct {
    schema::Value v;
    std::string want;
  } cases[] = {
      {{.Kind = Kind::Bool, .I = 1}, "true"},
      {{.Kind = Kind::Int64, .I = -42}, "-42"},
      {{.Kind = Kind::Float32, .F = 0.5}, "0.5"},
      {{.Kind = Kind::Float64, .F = 100}, "100"},
      {{.Kind = Kind::Float64, .F = 2.0}, "2"},
      {{.Kind = Kind::Float64, .F = 123456}, "1.2346e+05"},
      {{.Kind = Kind::Float64, .F = 0.00001}, "1e-05"},
      {{.Kind = Kind::Float64, .F = -0.0}, "-0"},
      {{.Kind = Kind::Float64, .F = std::nan("")}, "NaN"},
      {{.Kind = Kind::Vec2, .V = {1.5f, -2}}, "1.5, -2"},
      // A colour reads as typed in the inspector, not as its linear floats.
      {{.Kind = Kind::Color, .C = ui::widgets::ParseHexColor("#ff8000").first}, "#ff8000ff"},
      {{.Kind = Kind::Color, .C = ui::widgets::ParseHexColor("#20406080").first}, "#20406080"},
      {{.Kind = Kind::Quat, .Q = {0, 0, 0, 1}}, "0, 0, 0\u00b0"},
      {{.Kind = Kind::NodeRef}, "None"},
      {{.Kind = Kind::NodeRef, .Node = NodeOf('a')}, std::string(32, 'a')},
      {list, "[3]"},
      {{.Kind = Kind::Struct}, "\u2026"},
      {{.Kind = Kind::String, .S = "a\n\"b"}, "\"a\\n\\\"b\""},
      {eased, "outBack"},
      {keyed, "4 keys"},
      {unknownEase, "none"},
  };
  // The kind's name is added to the failure message, since the rows of the table have no names.
  for (const auto& c : cases) EXPECT_EQ(Value(c.v), c.want) << schema::String(c.v.Kind);
}

TEST(PlayDiffText, Transforms) {
  Change c;
  c.Kind = KindTransform2D;
  c.T2Before = {{1, 2}, 0, {1, 1}};
  // 1.5707964 radians times 180 / 3.1415927 is 90 degrees, which five digits show without a
  // fraction.
  c.T2After = {{1, 2}, 1.5707964f, {2, 2}};
  EXPECT_EQ(c.Text(false), "pos 1, 2  rot 0\u00b0  scale 1, 1");
  EXPECT_EQ(c.Text(true), "pos 1, 2  rot 90\u00b0  scale 2, 2");
  Change d;
  d.Kind = KindTransform3D;
  d.T3After = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  // The identity rotation gives three zero angles, and unlike the 2D text they carry no degree
  // sign.
  EXPECT_EQ(d.Text(true), "pos 0, 0, 0  rot 0, 0, 0  scale 1, 1, 1");
}

TEST_F(PlayDiffTest, ApplyIsOneStepOrNothing) {
  // Fills in just what Apply reads for a field change; the before side, path and names stay empty.
  auto fieldChange = [&](char node, std::string_view f, schema::Value v, bool checked = true) {
    Change c;
    c.Node = NodeOf(node);
    c.Kind = KindField;
    c.Type = sprite().ID;
    c.Field = field(f);
    c.After = std::move(v);
    c.Checked = checked;
    return c;
  };
  Change move;
  move.Node = NodeOf('1');
  move.Kind = KindTransform2D;
  move.T2After = {{9, 9}, 0, {1, 1}};
  move.Checked = true;
  // Reads the document afresh at each call, so it can be used before and after an undo.
  auto orderOf = [&](char node) {
    return edit_->Props->Get(NodeOf(node), sprite().ID, field("order"))->I;
  };

  // Nothing ticked: nothing recorded.
  auto none = Apply(*edit_, {fieldChange('1', "order", i32(4), false)});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  // The cursor counts the steps in effect, so 0 means that the empty run left no trace.
  EXPECT_EQ(edit_->History.Cursor(), 0);

  // A failing third change leaves the document as it was.
  Change gone = fieldChange('9', "order", i32(1));
  // The scene has no node 9. The failing change comes last, so the two before it have already been
  // written and must be rolled back.
  auto bad = Apply(*edit_, {fieldChange('1', "order", i32(4)), move, gone});
  EXPECT_FALSE(bad);
  EXPECT_EQ(orderOf('1'), 3);
  EXPECT_EQ(edit_->History.Cursor(), 0);

  // Two ticked changes: one step, one undo reverts both.
  auto ok = Apply(*edit_, {fieldChange('1', "order", i32(4)), fieldChange('2', "order", i32(1), false), move});
  ASSERT_TRUE(ok) << ok.error().Text();
  // Three changes were given, but the one for Enemy is unticked.
  EXPECT_EQ(*ok, 2);
  EXPECT_EQ(edit_->History.Top().first, "Apply Play Changes");
  EXPECT_EQ(edit_->History.Cursor(), 1);
  EXPECT_EQ(orderOf('1'), 4);
  ASSERT_TRUE(edit_->History.Undo());
  EXPECT_EQ(orderOf('1'), 3);
  // The move to 9, 9 is reverted by the same undo as the order, which shows that both sit in one
  // step.
  EXPECT_EQ(edit_->Scene()->Local(edit_->Scene()->Handle(NodeOf('1'))).Position.X, 1);

  // A change the document already holds counts, and records no entry.
  auto held = Apply(*edit_, {fieldChange('1', "order", i32(3))});
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, 1);
  EXPECT_EQ(edit_->History.Cursor(), 0);
}

TEST_F(PlayDiffTest, ApplyInsideAnOpenGestureRollsBackOnlyItsOwnLevel) {
  auto gesture = edit_->History.Begin("Drag");
  const NodeID enemy[] = {NodeOf('2')};
  ASSERT_TRUE(edit_->Props->Set(gesture.get(), enemy, sprite().ID, field("order"), i32(8)));
  // Kind keeps its default, a field change, which is what Type and Field are set for.
  Change gone;
  gone.Node = NodeOf('9');
  gone.Type = sprite().ID;
  gone.Field = field("order");
  gone.After = i32(1);
  gone.Checked = true;
  EXPECT_FALSE(Apply(*edit_, {gone}));
  // The level opened by Apply is closed again while the gesture's own level stays open, so the
  // drag can go on and commit.
  EXPECT_EQ(gesture->Depth(), 1);
  gesture->Commit();
  EXPECT_EQ(edit_->History.Top().first, "Drag");
  // The edit made before the failed Apply survives, as the rollback stopped at Apply's own level.
  EXPECT_EQ(edit_->Props->Get(NodeOf('2'), sprite().ID, field("order"))->I, 8);
}

TEST(PlayDiffMode, Names) {
  // These texts are what the editor state stores, so a changed name would no longer match a saved
  // setting.
  EXPECT_EQ(String(ModeIfChanges), "if-changes");
  EXPECT_EQ(String(ModeAlways), "always");
  EXPECT_EQ(String(ModeNever), "never");
}

}  // namespace
}  // namespace vorn::editor::core::playdiff
