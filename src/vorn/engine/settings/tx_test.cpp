/*
 * Drives player transactions against a started store, from staging through Apply to the values
 * that readers and subscribers then see. The preset tests share a rig in which one selector
 * governs two settings, and follow both directions: a chosen preset sets its settings, and a
 * changed setting moves the selector. The last test moves the store clock by hand to reach the
 * confirmation deadline.
 */
#include <gtest/gtest.h>

#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/engine/settings/store.hpp"

namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;
using schema::Kind;
using settings::Key;
using namespace vorn::engine::settings::testing;

namespace {

TEST(SettingsTx, Staging) {
  settings::Store s;
  Key projOnly = Reg(s, D("game.p", Kind::Int64, settings::FlagProject));
  Key a = Reg(s, D("game.a", Kind::Int64)), b = Reg(s, D("game.b", Kind::Int64));
  s.Start();
  auto tx = s.Begin();
  auto r = tx.Set(projOnly, I64(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Msg(), "setting game.p is not a player setting");
  tx.Reset(projOnly);  // flags are not looked at
  EXPECT_EQ(tx.Len(), 1);
  // Len counts the staged reset, but Value has nothing to show for it.
  EXPECT_FALSE(tx.Value(projOnly));

  ASSERT_TRUE(tx.Set(a, I64(1)));
  ASSERT_TRUE(tx.Set(b, I64(2)));
  ASSERT_TRUE(tx.Set(a, I64(3)));  // replaces in place
  EXPECT_EQ(tx.Len(), 3);
  EXPECT_EQ(tx.Value(a)->I, 3);
  EXPECT_FALSE(tx.Set(Key(9), I64(1)));
  tx.Reset(Key(9));  // ignored
  EXPECT_EQ(tx.Len(), 3);
  auto missing = tx.SetID("game.none", I64(1));
  EXPECT_EQ(missing.error().Text(), "engine.module: setting game.none does not exist setting=game.none");
  ASSERT_TRUE(tx.SetID("game.b", I64(5)));

  // Subscribed after staging, with key 0 to hear about all settings.
  std::vector<Key> heard;
  s.Subscribe(0, [&](Key k) { heard.push_back(k); });
  ASSERT_TRUE(tx.Apply());
  // The reset of projOnly is committed as well, but it had no player value to lose, so its
  // effective value stays the same and it is not announced.
  EXPECT_EQ(heard, (std::vector<Key>{a, b}));
  EXPECT_EQ(s.Int(a), 3);
  ASSERT_TRUE(tx.Apply());  // done: nothing more
  EXPECT_EQ(heard.size(), 2u);

  // Applying an empty transaction succeeds and still uses it up.
  auto empty = s.Begin();
  ASSERT_TRUE(empty.Apply());
  EXPECT_TRUE(empty.Done());
  auto dropped = s.Begin();
  ASSERT_TRUE(dropped.Set(a, I64(7)));
  dropped.Revert();
  EXPECT_TRUE(dropped.Done());
  EXPECT_EQ(s.Int(a), 3);
}

// A quality preset over two settings: Low, High and Custom.
struct presetRig {
  settings::Store s;
  Key quality, shadows, particles, other;
  presetRig() {
    auto q = D("display.quality", Kind::Enum);
    q.Preset = true;
    q.Choices = {C("Low", I64(0)), C("High", I64(1)), C("Custom", I64(2))};
    // High is the default here, and the defaults of shadows and particles equal their High values,
    // so the rig starts in a state that agrees with its selector.
    q.Default = En(1);
    quality = Reg(s, q);
    auto sh = D("display.shadows", Kind::Bool);
    sh.Presets = {{"Low", B(false)}, {"High", B(true)}};
    sh.Default = B(true);
    shadows = Reg(s, sh);
    auto pa = D("display.particles", Kind::Int64);
    pa.Presets = {{"Low", I64(100)}, {"High", I64(1000)}};
    pa.Default = I64(1000);
    particles = Reg(s, pa);
    // Names no preset values, which makes it the setting that must not affect the selector.
    other = Reg(s, D("display.gamma", Kind::Float64));
    s.Start();
  }
};

TEST(SettingsTx, ChoosingAPresetSetsItsSettings) {
  presetRig r;
  auto tx = r.s.Begin();
  ASSERT_TRUE(tx.Set(r.quality, En(0)));
  ASSERT_TRUE(tx.Set(r.particles, I64(500)));  // staged explicitly: wins over the preset
  ASSERT_TRUE(tx.Apply());
  EXPECT_FALSE(r.s.Bool(r.shadows));
  EXPECT_EQ(r.s.Int(r.particles), 500);
  // The selector stays on Low although particles is 500 and not 100, because a staged selector is
  // not matched again.
  EXPECT_EQ(r.s.Int(r.quality), 0);

  auto custom = r.s.Begin();
  // Custom expands to nothing, so shadows keeps the false that Low gave it.
  ASSERT_TRUE(custom.Set(r.quality, En(2)));
  ASSERT_TRUE(custom.Apply());
  EXPECT_FALSE(r.s.Bool(r.shadows));  // only the selector changed
  EXPECT_EQ(r.s.Int(r.quality), 2);
}

TEST(SettingsTx, ChangingASettingMovesTheSelector) {
  presetRig r;
  auto tx = r.s.Begin();
  // Shadows now fits Low while particles is still 1000, which fits High. Neither preset matches in
  // full, so the selector falls to Custom.
  ASSERT_TRUE(tx.Set(r.shadows, B(false)));
  ASSERT_TRUE(tx.Apply());
  EXPECT_EQ(r.s.ChoiceName(r.quality), "Custom");

  auto low = r.s.Begin();
  // Shadows is still false from the first transaction, so 100 particles completes Low.
  ASSERT_TRUE(low.Set(r.particles, I64(100)));
  ASSERT_TRUE(low.Apply());
  EXPECT_EQ(r.s.ChoiceName(r.quality), "Low");  // the state now equals Low exactly

  // A setting without presets leaves the selector alone.
  auto gamma = r.s.Begin();
  ASSERT_TRUE(gamma.Set(r.other, F64(2.2)));
  ASSERT_TRUE(gamma.Apply());
  EXPECT_EQ(r.s.ChoiceName(r.quality), "Low");
}

TEST(SettingsTx, ConfirmRestoresEveryCommittedKey) {
  presetRig r;
  // Sets the clock to 0, from which the deadline becomes 0 + 15 = 15.
  r.s.Tick(0);
  auto tx = r.s.Begin();
  ASSERT_TRUE(tx.Set(r.quality, En(0)));
  ASSERT_TRUE(tx.ApplyWithConfirm(15));
  EXPECT_FALSE(r.s.Bool(r.shadows));
  r.s.Tick(14.9);
  EXPECT_FALSE(r.s.Bool(r.shadows));
  // The deadline itself counts as reached, so the revert comes at exactly 15.
  r.s.Tick(15);
  EXPECT_TRUE(r.s.Bool(r.shadows));  // the preset-expanded setting came back
  EXPECT_EQ(r.s.Int(r.particles), 1000);
  // The selector was part of the same snapshot and returns together with its settings.
  EXPECT_EQ(r.s.ChoiceName(r.quality), "High");
}

}  // namespace
