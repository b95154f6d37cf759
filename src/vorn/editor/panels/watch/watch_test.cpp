/*
 * Checks how watch texts are parsed, evaluated, turned into pause conditions and drawn. The
 * fixture builds a small scene with known sprite values, hands it to a world as the "scene"
 * service and gives the panel a callback that returns the world only while playing_ is true. Its
 * tests set the rows, call Refresh, Check or a drawing method, and compare the outcome. No script
 * host is set, so fields of scripts are not covered.
 */
#include "vorn/editor/panels/watch/watch.hpp"

#include <gtest/gtest.h>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::watch {
namespace {

// A play world over a scene of the stage types: Player with a sprite, a node whose name
// has a dot in it.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::shared_ptr<scene::Scene>(scene::New(stage::Shared().types));
    const scene::NodeHandle p = scene_->Create(scene_->Root(), "Player");
    const scene::NodeHandle ab = scene_->Create(scene_->Root(), "A.B");
    scene_->Flush();
    // This sprite keeps its default values, hence the order of 0 expected for "A.B" below.
    ASSERT_TRUE(scene_->AddByType(ab, sprite().ID));
    auto* sp = static_cast<stage::Sprite*>(*scene_->AddByType(p, sprite().ID));
    // Six digits, one more than the panel shows, so the rounding to 1.2346e+05 is seen.
    sp->order = 123456;
    sp->alpha = 0.5f;
    sp->offset = {1.5f, -2};
    sp->label = "hi";
    scene_->Flush();
    world_ = engine::NewWorld("play");
    world_->SetService("scene", scene_);
    // The callback reads playing_ on each call, so clearing the flag acts as Stop while world and
    // scene live on.
    panel_ = std::make_unique<Panel>(Deps{.World = [this] { return playing_ ? world_.get() : nullptr; }, .Scripts = {}});
  }
  const schema::TypeDescriptor& sprite() { return *scene_->Registry()->ByNativeType<stage::Sprite>(); }
  // The reference points into the panel's rows and dies with the next SetExprs, so use it before
  // calling eval again.
  const Row& eval(std::string_view text) {
    panel_->SetExprs({std::string(text)});
    panel_->Refresh();
    return panel_->Rows()[0];
  }
  std::shared_ptr<scene::Scene> scene_;
  std::unique_ptr<engine::World> world_;
  std::unique_ptr<Panel> panel_;
  bool playing_ = true;
};

TEST(WatchParse, SplitsAtTheFirstOperatorOfTheOrder) {
  const struct {
    std::string_view text, expr, op;
    double limit;
    std::string_view err;
  } cases[] = {
      {" Player.Health.hp >= 3 ", "Player.Health.hp", ">=", 3, ""},
      {"x = 3", "x = 3", "", 0, ""},
      {"a<b>=3", "a<b", ">=", 3, ""},
      {"time.Tick != 1e2", "time.Tick", "!=", 100, ""},
      {"Player.Health.hp > abc", "Player.Health.hp > abc", "", 0, "the right side of > must be a number"},
  };
  for (const auto& c : cases) {
    const Row r = Parse(c.text);
    EXPECT_EQ(r.Expr, c.expr) << c.text;
    EXPECT_EQ(r.Op, c.op) << c.text;
    EXPECT_EQ(r.Limit, c.limit) << c.text;
    EXPECT_EQ(r.ParseErr, c.err) << c.text;
  }
}

// "Player.stage.Sprite.alpha" fails because the last two parts are taken as component and field,
// which leaves "Player.stage" as the node.
TEST_F(WatchTest, ValuesLanesAndErrors) {
  const struct {
    std::string_view expr, text, err;
    bool numeric;
  } cases[] = {
      {"Player.Sprite.order", "1.2346e+05", "", true},
      {"Player.stage.Sprite.alpha", "", "no node Player.stage", false},
      {"Player.Sprite.alpha", "0.5", "", true},
      {"Player.Sprite.Alpha", "0.5", "", true},  // the first letter lowered
      {"Player.Sprite.offset.y", "-2", "", true},
      {"Player.Sprite.offset", "(1.5, -2)", "", false},
      {"Player.Sprite.label", "\"hi\"", "", false},
      {"Player.Sprite.nope", "", "Sprite has no field nope", false},
      {"Player.Nothing.max", "", "no component or script Nothing", false},
      {"A.B.Sprite.order", "0", "", true},  // "A.B" is the node
      {"Ghost.Sprite.order", "", "no node Ghost", false},
      {"Player.order", "", "write Node.Component.Field or time.Scale", false},
      {"time.scale", "", "time has Scale, Elapsed, Unscaled, Tick, Frame and Paused", false},
      {"time.Scale", "1", "", true},
  };
  for (const auto& c : cases) {
    const Row& r = eval(c.expr);
    // An error row must have empty text, while a vector or string has text but is not numeric.
    EXPECT_EQ(r.Text, c.text) << c.expr;
    EXPECT_EQ(r.Err, c.err) << c.expr;
    EXPECT_EQ(r.IsNum, c.numeric) << c.expr;
  }
  playing_ = false;
  // Even a clock value, which needs no scene, gives no result without a world.
  EXPECT_EQ(eval("time.Scale").Err, "not playing");
}

TEST_F(WatchTest, ConditionsFireOnceEachTimeTheyBecomeTrue) {
  // Row order matters: Check stops at the first row that fires, and the tick row comes before
  // alpha.
  panel_->SetExprs({"time.Tick >= 2", "Player.Sprite.alpha < 1", "Player.Sprite.offset > 0"});
  auto tick = [&] { world_->Time->BeginTick(); };
  // The alpha condition holds from the start; the vector one never counts.
  EXPECT_EQ(panel_->Check(), (std::pair<std::string, bool>{"Player.Sprite.alpha = 0.5", true}));
  // alpha still holds but has fired, and the tick is 0, short of 2.
  EXPECT_FALSE(panel_->Check().second);
  tick();
  tick();
  EXPECT_EQ(panel_->Check(), (std::pair<std::string, bool>{"time.Tick = 2", true}));
  tick();
  EXPECT_FALSE(panel_->Check().second);  // still true: no second firing
  // False once, then true again: armed again.
  static_cast<stage::Sprite*>(scene_->GetByType(scene_->Find(scene_->Root(), "Player"), sprite().ID))->alpha = 2;
  // This call is what re-arms the row: Check has to see the condition false once.
  EXPECT_FALSE(panel_->Check().second);
  static_cast<stage::Sprite*>(scene_->GetByType(scene_->Find(scene_->Root(), "Player"), sprite().ID))->alpha = 0;
  // The tick condition holds as well at 3, but it has been disarmed since it fired, so alpha is
  // reported.
  EXPECT_EQ(panel_->Check().first, "Player.Sprite.alpha = 0");
  EXPECT_EQ(panel_->Exprs(), (std::vector<std::string>{"time.Tick >= 2", "Player.Sprite.alpha < 1",
                                                       "Player.Sprite.offset > 0"}));
}

TEST_F(WatchTest, AParseErrorOutlivesStopAndPlayAndOnlyItStaysFrozen) {
  panel_->SetExprs({"Player.Sprite.alpha > abc", "number.Sprite.order"});
  panel_->Refresh();
  EXPECT_EQ(panel_->Rows()[0].Err, "the right side of > must be a number");
  EXPECT_EQ(panel_->Rows()[1].Err, "no node number");
  playing_ = false;
  panel_->Refresh();
  // The message is replaced for as long as there is no world, though ParseErr keeps the cause.
  EXPECT_EQ(panel_->Rows()[0].Err, "not playing");
  // Play again: the bad condition shows its parse error, never a node lookup of its text;
  // the run-time error with "number" in it is evaluated afresh once the node exists.
  playing_ = true;
  scene_->Create(scene_->Root(), "number");
  scene_->Flush();
  ASSERT_TRUE(scene_->AddByType(scene_->Find(scene_->Root(), "number"), sprite().ID));
  scene_->Flush();
  panel_->Refresh();
  EXPECT_EQ(panel_->Rows()[0].Err, "the right side of > must be a number");
  EXPECT_EQ(panel_->Rows()[1].Err, "");
  EXPECT_EQ(panel_->Rows()[1].Text, "0");
  EXPECT_FALSE(panel_->Check().second);  // a row without a valid operator is no condition
}

TEST_F(WatchTest, TheEntryAddsOnEnterAndTheHUDNeedsPlay) {
  ui::uitest::Driver drv(400, 300);
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel_->Draw(f, {0, 0, 400, 300});
    });
  };
  frame();
  // Gives the entry focus; without it Draw ignores the key pressed below. The frame drawn before
  // lays the entry out.
  drv.Click(20, 12);
  frame();
  drv.Type("time.Tick");
  frame();
  drv.Key(40);
  frame();
  ASSERT_EQ(panel_->Rows().size(), 1u);
  EXPECT_EQ(panel_->Rows()[0].Src, "time.Tick");
  // Blank texts are never added.
  panel_->Add("   ");
  EXPECT_EQ(panel_->Rows().size(), 1u);
  playing_ = false;
  // The display is on by default and a row exists, so only the missing world can keep the text
  // away.
  const ui::draw::List& off = drv.Frame([&](ui::core::Context& c) { panel_->DrawHUD(c, {0, 0, 400, 300}); });
  EXPECT_EQ(ui::uitest::Dump(off).find("time.Tick ="), std::string::npos);
  playing_ = true;
  // No tick has begun, so the clock still reads 0.
  const ui::draw::List& on = drv.Frame([&](ui::core::Context& c) { panel_->DrawHUD(c, {0, 0, 400, 300}); });
  EXPECT_NE(ui::uitest::Dump(on).find("time.Tick = 0"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::watch
