/*
 * Checks the shape registry and the Set that queries it against a small scene. The stub bounds
 * functions carry their identity in the width of the square they return, so the answer itself
 * shows which registration won. The first test takes Set::Of through priorities, a hidden node and
 * handles that have nothing to answer for. The second follows one module through registration,
 * overlay calls and removal.
 */
#include "vorn/editor/core/shape/shape.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace {

namespace shape = vorn::editor::core::shape;
using edit_fixture::MsgOf;

// The width w marks which registration answered, and order is the priority under test. The node is
// ignored, so the stub gives the same square for whatever it is asked about.
shape::Func rect(float w, int64_t order) {
  return [w, order](vorn::scene::Scene&, const vorn::asset::Resolver*, vorn::scene::NodeHandle) {
    shape::Shape s;
    s.Kind = shape::KindRect;
    s.Local = {0, 0, w, w};
    s.Order = order;
    return std::pair{s, true};
  };
}

TEST(Bounds, TheHighestOrderWinsAndTiesKeepTheFirstRegistered) {
  edit_fixture::Doc doc;
  auto& s = *doc.scene;
  const auto sprite = doc.sprite().ID;
  const auto health = s.Registry()->ByNativeType<stage::Health>()->ID;
  const auto player = doc.node('1');
  ASSERT_TRUE(s.AddByType(player, health));

  struct {
    const char* name;
    int64_t spriteOrder, healthOrder;
    float want;
  } cases[] = {{"tie", 5, 5, 1}, {"later higher", 5, 6, 2}, {"earlier higher", 7, 6, 1}, {"negative", -3, -4, 1}};
  for (const auto& c : cases) {
    // A component type accepts one registration only, so each case starts from an empty registry.
    auto reg = shape::NewRegistry();
    ASSERT_TRUE(reg->Register("sprites", sprite, rect(1, c.spriteOrder)));
    ASSERT_TRUE(reg->Register("health", health, rect(2, c.healthOrder)));
    shape::Set set{.Reg = reg.get()};
    auto [got, ok] = set.Of(&s, player);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(got.Local.W, c.want) << c.name;
  }

  auto reg = shape::NewRegistry();
  // With a single candidate of order -9, a search that began from a best order of 0 would wrongly
  // find nothing.
  ASSERT_TRUE(reg->Register("health", health, rect(2, -9)));
  shape::Set set{.Reg = reg.get()};
  EXPECT_EQ(set.Of(&s, player).first.Order, -9) << "the first answer is always taken";
  EXPECT_FALSE(set.Of(&s, doc.node('2')).second) << "the enemy has no health";

  set.Hide = [&](vorn::scene::Scene&, vorn::scene::NodeHandle n) { return n == player; };
  EXPECT_FALSE(set.Of(&s, player).second);
  EXPECT_FALSE(set.Of(&s, vorn::scene::NodeHandle{}).second);
  EXPECT_FALSE(set.Of(nullptr, player).second);
  EXPECT_FALSE(shape::Set{}.Of(&s, player).second);
  const auto boss = doc.node('5');
  // The handle is kept past the node's destruction, so the query below runs with a stale one.
  s.Destroy(boss);
  s.Flush();
  EXPECT_FALSE(shape::Set{.Reg = reg.get()}.Of(&s, boss).second);
}

TEST(Bounds, RegistrationOverlaysAndRemoval) {
  auto reg = shape::NewRegistry();
  EXPECT_EQ(MsgOf(reg->Register("m", 1, nullptr).error()), "bounds function is nil");
  ASSERT_TRUE(reg->Register("m", 1, rect(1, 0)));
  auto dup = reg->Register("n", 1, rect(1, 0));
  EXPECT_EQ(dup.error().Text(), "editor.panel: bounds are already registered for this component module=n");

  std::vector<std::string> ran;
  reg->AddOverlay("m", [&](const shape::OverlayCtx&) { ran.push_back("m scene"); });
  reg->AddOverlayIn("n", [&](const shape::OverlayCtx&) { ran.push_back("n game"); }, true);
  // A null overlay is registered on purpose: the expected lists below hold no trace of it, and
  // running the overlays must not call it.
  reg->AddOverlayIn("n", nullptr, true);
  shape::Set set{.Reg = reg.get()};
  set.Overlays(shape::OverlayCtx{});
  EXPECT_EQ(ran, (std::vector<std::string>{"m scene", "n game"}));
  ran.clear();
  // In the game view only overlays added with true run, so the scene overlay of "m" drops out; the
  // scene view above ran both.
  set.Overlays(shape::OverlayCtx{.Game = true});
  EXPECT_EQ(ran, std::vector<std::string>{"n game"});

  // Removal by module name takes both the overlay and the bounds function, which is why "n" can
  // claim type 1 afterwards.
  reg->Remove("m");
  ran.clear();
  set.Overlays(shape::OverlayCtx{});
  EXPECT_EQ(ran, std::vector<std::string>{"n game"});
  EXPECT_TRUE(reg->Register("n", 1, rect(1, 0))) << "the type is free again";
  shape::Set{}.Overlays(shape::OverlayCtx{});
}

}  // namespace
