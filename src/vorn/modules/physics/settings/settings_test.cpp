/*
 * Tests the physics settings record through text, through direct field changes and through its
 * collision matrix. Most cases start in physicsDecoded, which parses a block body and runs Decode
 * but not Validate, so a test can look at a record that validation would refuse. The round trips
 * then compare whole records or whole matrices, which makes them sensitive to a field that is
 * decoded but not encoded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/modules/physics/settings/settings.hpp"

namespace vorn::modules::physics::settings {
namespace {

namespace vntext = vorn::format::vntext;

errs::Result<Project> physicsDecoded(std::string_view body) {
  auto n = vntext::Parse("physics {\n" + std::string(body) + "\n}\n", "project.vorn");
  EXPECT_TRUE(n) << n.error().Text();
  Project p = Default();
  // Copes with both shapes of the parse result: the physics block as the root itself, or as the
  // first child of it.
  const vntext::Node& block = n->Head == "physics" ? *n : n->Blocks[0];
  if (auto ok = Decode(block, &p); !ok) return std::unexpected(ok.error());
  return p;
}

// The text mixes odd inputs on purpose: a fractional count, a boolean where a number belongs, a
// repeated layers key and two collide blocks.
TEST(PhysicsSettings, DecodesEveryKeyAndWritesOnlyWhatDiffers) {
  auto p = physicsDecoded(
      "gravity=[0, 20]\nsubsteps=2.9\nvelocityIterations=3\ncontactHertz=20\nsleepTime=true\n"
      "layers=[Default, Player]\nlayers=[\"\", Enemy]\ncollide {\n  Enemy=[Enemy]\n}\ncollide {\n  Enemy=[]\n}");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_TRUE(p->HasGravity);
  EXPECT_EQ(p->Gravity, (Vec2{0, 20}));
  // 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(p->Substeps, 2);
  EXPECT_EQ(p->ContactHertz, 20.0f);
  // The value true is not a number and is read as 0, which Config below treats as "not set".
  EXPECT_EQ(p->SleepTime, 0.0f);
  // The second layers list replaced the first; the lists are not merged, and Player is gone.
  EXPECT_EQ(p->LayerNames, (std::vector<std::string>{"", "Enemy"}));
  // Both rules are for Enemy. Validate would refuse that, but decoding keeps them, and so must the
  // round trip.
  ASSERT_EQ(p->Collide.size(), 2u);
  const world::Config c = p->Config();
  EXPECT_EQ(c.Substeps, 2);
  EXPECT_EQ(c.SleepTime, world::DefaultConfig().SleepTime);

  // Written back and read again, the record is the same; the quoted empty name survives.
  vntext::Node out;
  // Encode fills only fields and child blocks, so the caller gives the node its head.
  out.Head = "physics";
  Encode(*p, out);
  const std::string text = vntext::Write(out);
  // The quoted empty name holds place 0. Without it Enemy would come back as layer 0 instead of 1.
  EXPECT_NE(text.find("\"\""), std::string::npos) << text;
  auto again = vntext::Parse(text, "again");
  ASSERT_TRUE(again) << again.error().Text();
  Project q = Default();
  ASSERT_TRUE(Decode(*again, &q)) << text;
  EXPECT_EQ(q, *p) << text;

  // The defaults write nothing and give the world's own configuration.
  vntext::Node empty;
  Encode(Default(), empty);
  EXPECT_TRUE(empty.Fields.empty() && empty.Blocks.empty());
  const world::Config d = Default().Config(), w = world::DefaultConfig();
  EXPECT_EQ(d.Gravity, w.Gravity);
  EXPECT_EQ(d.Substeps, w.Substeps);
  EXPECT_EQ(d.LinearSlop, w.LinearSlop);
  Project dflt = Default();
  // Naming the single layer "Default" explicitly means the same as an empty list, so nothing is
  // written for it either.
  dflt.LayerNames = {"Default"};
  vntext::Node one;
  Encode(dflt, one);
  EXPECT_TRUE(one.Fields.empty());
}

TEST(PhysicsSettings, RefusesBadBlocksAndValuesWithTheirMessages) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The first six cases fail in Decode and the rest in Validate. The last three pass the checks of
  // the record itself and are refused by the world configuration; substeps=1e30 gets there as
  // INT64_MAX. For these only the start of the message is compared.
  const Case cases[] = {
      {"gravity=[1]", "physics: gravity must be [x, y]"},
      {"gravity=3", "physics: gravity must be [x, y]"},
      {"layers=Default", "physics: layers must be a list of names"},
      {"bounce=1", "physics: unknown setting bounce"},
      {"rules {\n}", "physics: unknown block rules"},
      {"collide {\n  A=B\n}", "physics: collide rule of A must be a list of layers"},
      {"layers=[\"true\"]", "physics: layer true is not a valid name"},
      {"layers=[\"9lives\"]", "physics: layer 9lives is not a valid name"},
      {"layers=[A, A]", "physics: layer A is declared twice"},
      {"collide {\n  Ghost=[Default]\n}", "physics: collide names an unknown layer Ghost"},
      {"collide {\n  Default=[Default]\n  Default=[]\n}", "physics: collide lists layer Default twice"},
      {"collide {\n  Default=[Ghost]\n}", "physics: collide rule of Default names an unknown layer Ghost"},
      {"substeps=-1", "physics: substeps must not be negative"},
      {"sleepTime=-1", "physics: sleepTime must be a finite non-negative number"},
      {"contactHertz=1e300", "physics: contactHertz must be a finite non-negative number"},
      {"gravity=[0, 1e300]", "physics: gravity is not finite"},
      {"substeps=1e30", "physics: invalid definition: "},
      {"substeps=100", "physics: invalid definition: "},
      {"linearSlop=0.03", "physics: invalid definition: "},
  };
  for (const Case& c : cases) {
    auto p = physicsDecoded(c.body);
    errs::Error err;
    // Takes the error from whichever stage refuses first, so a case need not say which one it
    // expects.
    if (!p) err = p.error();
    else if (auto ok = p->Validate(); !ok) err = ok.error();
    ASSERT_TRUE(err) << c.body;
    // A substring search, because the full text starts with the error code.
    EXPECT_NE(err.Text().find(c.message), std::string::npos) << c.body << " gave " << err.Text();
  }
  // A NaN tuning value written by hand is refused, never passed on.
  Project nan = Default();
  nan.SleepLinear = NAN;
  EXPECT_FALSE(nan.Validate());
  // Even without validation the NaN does not reach the world: it is not above 0, so the default
  // stays.
  EXPECT_EQ(nan.Config().SleepLinear, world::DefaultConfig().SleepLinear);
}

TEST(PhysicsSettings, CollideRulesRestrictNamedLayersSymmetrically) {
  Project p = Default();
  p.LayerNames = {"Default", "Player", "Enemy"};
  // Only Player has a rule, yet Default loses Player as well, because the matrix is made
  // symmetric. Player is also missing from its own list and so does not collide with itself.
  p.Collide = {Rule{"Player", {"Enemy"}}};
  ASSERT_TRUE(p.Validate()) << p.Validate().error().Text();
  const auto m = p.Matrix();
  auto collides = [&](int i, int j) { return (m[i] >> j & 1) != 0; };
  EXPECT_TRUE(collides(1, 2) && collides(2, 1));
  EXPECT_FALSE(collides(1, 1));
  EXPECT_FALSE(collides(1, 0) || collides(0, 1));
  EXPECT_TRUE(collides(0, 2) && collides(0, 0) && collides(2, 2));
  // Layer 7 has no name, so rules do not limit it in either direction.
  for (int j = 0; j < 32; ++j) EXPECT_TRUE(collides(7, j));
  EXPECT_TRUE(collides(1, 7));

  // Back and forth through rules gives the same matrix; an all-ones matrix needs none.
  Project q = p;
  // The rules may differ from the original ones: Default now gets a rule of its own, [Default,
  // Enemy]. What has to agree is the matrix.
  q.SetMatrix(m);
  EXPECT_EQ(q.Matrix(), m);
  std::array<uint32_t, 32> ones;
  ones.fill(0xFFFFFFFFu);
  q.SetMatrix(ones);
  // Also shows that SetMatrix drops the rules left from the call before.
  EXPECT_TRUE(q.Collide.empty());

  EXPECT_EQ(Default().LayerIndex("Default"), (std::pair<int64_t, bool>{0, true}));
  EXPECT_EQ(Default().LayerIndex(""), (std::pair<int64_t, bool>{0, false}));
  EXPECT_EQ(Names(p, "layers").size(), 32u);
  EXPECT_TRUE(Names(p, "other").empty());
  Project many = Default();
  // Forty names are eight too many: Layers ends with L31 at index 31, while Validate refuses the
  // list.
  for (int i = 0; i < 40; ++i) many.LayerNames.push_back("L" + std::to_string(i));
  EXPECT_EQ(many.Layers()[31], "L31");
  EXPECT_EQ(many.Validate().error().Text(), "project.bad_file: physics: more than 32 layers");
}

}  // namespace
}  // namespace vorn::modules::physics::settings
