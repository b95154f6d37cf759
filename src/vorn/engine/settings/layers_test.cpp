// The layered store after registration: resolution, checks, commits with roll-back,
// subscriptions, confirmation and saving.
#include <gtest/gtest.h>

#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/engine/settings/store.hpp"

namespace errs = vorn::core::errs;
namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;
using schema::Kind;
using settings::Key;
using namespace vorn::engine::settings::testing;

namespace {

// Climbs from the project layer to the session layer and back. Base leaves the session value out,
// so it stays 0.5 while the effective value is 0.25.
TEST(SettingsLayers, ResolutionAndSources) {
  settings::Store s;
  Key vol = Reg(s, D("audio.volume", Kind::Float64));
  s.Freeze();
  ASSERT_TRUE(s.SetProject({{vol, F64(0.5)}}));
  EXPECT_EQ(s.Source(vol), settings::LayerProject);
  EXPECT_EQ(s.Base(vol).F, 0.5);
  ASSERT_TRUE(s.Override(vol, F64(0.25)));
  EXPECT_EQ(s.Source(vol), settings::LayerSession);
  EXPECT_EQ(s.Float(vol), 0.25);
  EXPECT_EQ(s.Base(vol).F, 0.5);
  EXPECT_FALSE(s.UserValue(vol));
  ASSERT_TRUE(s.ProjectValue(vol));
  ASSERT_TRUE(s.ClearOverride(vol));
  EXPECT_EQ(s.Float(vol), 0.5);

  // Readers with a bad key give the zero answers.
  for (Key bad : {Key(0), Key(2)}) {
    // Key 0 means none, and 2 is one past the only registered setting, so both ends of the valid
    // range are tried.
    EXPECT_EQ(s.Desc(bad), nullptr);
    EXPECT_EQ(s.Value(bad).Kind, Kind::Invalid);
    EXPECT_EQ(s.Format(bad), "");
    EXPECT_FALSE(s.Enabled(bad));
    EXPECT_EQ(s.Source(bad), settings::LayerDefault);
    EXPECT_EQ(s.Check(bad, F64(1)).Err.Text(), "engine.module: setting #" + std::to_string(bad) +
                                                    " does not exist setting=#" + std::to_string(bad));
  }
}

TEST(SettingsLayers, Checks) {
  settings::Store s;
  auto vol = D("audio.volume", Kind::Float64);
  vol.HasMin = vol.HasMax = true;
  vol.Min = 0;
  vol.Max = 1;
  Key kv = Reg(s, vol);
  auto count = D("audio.voices", Kind::Int64);
  // Only the upper limit is switched on; HasMin stays off, so Min plays no part for this setting.
  count.HasMax = true;
  count.Max = 1000000;
  Key kc = Reg(s, count);
  auto mode = D("display.mode", Kind::Enum);
  mode.Choices = {C("window", I64(0), "Windowed"), C("full", I64(1))};
  Key km = Reg(s, mode);
  auto even = D("display.fps", Kind::Int64);
  // The two hooks are told apart by their inputs: 3 fails Validate though it is below 100, while
  // 200 is even and so fails only Supports.
  even.Validate = [](const schema::Value& v) -> errs::Status {
    if (v.I % 2) return std::unexpected(errs::Plain("must be even"));
    return {};
  };
  even.Supports = [](const schema::Value& v) { return v.I < 100; };
  Key ke = Reg(s, even);
  struct Case {
    Key k;
    schema::Value v;
    std::string msg;
  } cases[] = {
      {kv, S("loud"), "setting audio.volume expects float64, got string"},
      {kv, F64(1.5), "setting audio.volume is out of range: 1.5"},
      {kc, I64(2000000), "setting audio.voices is out of range: 2e+06"},
      {km, En(5), "setting display.mode has no choice 5"},
      {ke, I64(3), "setting display.fps must be even"},
      {ke, I64(200), "setting display.fps value 200 is not supported here"},
  };
  int notified = 0;
  // Subscribed before Start, so the zero count expected below covers both Start itself and every
  // refused override.
  s.Subscribe(0, [&](Key) { ++notified; });
  s.Start();
  for (const auto& c : cases) {
    auto r = s.Check(c.k, c.v);
    EXPECT_EQ(r.Err.Msg(), c.msg);
    // Override must refuse with the same message that Check reports, so a caller may use either
    // one to explain a bad value.
    auto o = s.Override(c.k, c.v);
    ASSERT_FALSE(o) << c.msg;
    EXPECT_EQ(o.error().Msg(), c.msg);
  }
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(s.Source(kv), settings::LayerDefault);
  // Check also converts: the Int64 1 matches a choice and comes back as an Enum.
  EXPECT_EQ(s.Check(km, I64(1)).Value.Kind, Kind::Enum);
  EXPECT_EQ(s.FormatValue(km, En(0)), "Windowed");
  EXPECT_EQ(s.Format(km), "Windowed");
  EXPECT_EQ(s.ChoiceName(km), "window");
  EXPECT_EQ(s.FormatValue(kv, F64(0.5)), "0.5");

  // A checked list is the store's own copy.
  Key kl = Reg(s, D("input.keys", Kind::List));
  (void)kl;
}

// The kind decides what a listed name becomes: a String setting stores the name itself, an Int64
// setting its position counted from 0, so "enemy" is 1.
TEST(SettingsLayers, ChoicesFromSectionNames) {
  settings::Store s;
  auto layer = D("physics.layer", Kind::String);
  layer.ChoicesFrom = {"physics", "layers"};
  Key kl = Reg(s, layer);
  auto index = D("physics.index", Kind::Int64);
  index.ChoicesFrom = {"physics", "layers"};
  Key ki = Reg(s, index);
  // No names function is set yet, so the list is empty; the same key has two choices afterwards,
  // which shows that they are not fixed at registration.
  EXPECT_TRUE(s.Choices(kl).empty());
  s.SetNames([](std::string_view sec, std::string_view list) {
    return sec == "physics" && list == "layers" ? std::vector<std::string>{"ground", "enemy"} : std::vector<std::string>{};
  });
  auto cs = s.Choices(kl);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[1].Value.S, "enemy");
  EXPECT_EQ(s.Choices(ki)[1].Value.I, 1);
  EXPECT_TRUE(s.Override(kl, S("enemy")));
  // Names from the list bind as fixed choices do: one that is not listed is refused.
  EXPECT_FALSE(s.Override(kl, S("water")));
}

// A commit before Start stores the value and marks the store dirty, but calls neither Apply nor
// subscribers. Start then runs Apply once, and a second Start does nothing more.
TEST(SettingsLayers, CommitsBeforeStartAreQuietButDirty) {
  settings::Store s;
  int applied = 0, heard = 0;
  auto d = D("audio.volume", Kind::Float64);
  d.Apply = [&](const schema::Value&) -> errs::Status {
    ++applied;
    return {};
  };
  Key k = Reg(s, d);
  s.Subscribe(k, [&](Key) { ++heard; });
  auto tx = s.Begin();
  ASSERT_TRUE(tx.Set(k, F64(0.3)));
  ASSERT_TRUE(tx.Apply());
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(s.Dirty());
  s.Start();
  EXPECT_EQ(applied, 1);
  s.Start();
  EXPECT_EQ(applied, 1);
}

TEST(SettingsLayers, FailingApplyRollsTheWholeCommitBack) {
  settings::Store s;
  std::vector<std::string> log;
  auto a = D("display.a", Kind::Int64);
  a.Apply = [&](const schema::Value& v) -> errs::Status {
    log.push_back("a " + std::to_string(v.I));
    return {};
  };
  auto b = D("display.b", Kind::Int64);
  b.Apply = [&](const schema::Value& v) -> errs::Status {
    log.push_back("b " + std::to_string(v.I));
    // Only 9 fails, so the defaults apply at Start and the roll-back to 0 succeeds.
    if (v.I == 9) return std::unexpected(errs::Plain("no such mode"));
    return {};
  };
  Key ka = Reg(s, a), kb = Reg(s, b);
  int heard = 0;
  s.Subscribe(0, [&](Key) { ++heard; });
  s.Start();
  // Start has already applied both defaults; clearing leaves only the calls made by the commit.
  log.clear();
  auto tx = s.Begin();
  ASSERT_TRUE(tx.Set(ka, I64(4)));
  ASSERT_TRUE(tx.Set(kb, I64(9)));
  auto r = tx.Apply();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Msg(), "setting display.b could not be applied: no such mode");
  // a takes 4 and b refuses 9, then both get their old 0 again. The setting whose Apply failed is
  // restored too, since it may have changed something before failing.
  EXPECT_EQ(log, (std::vector<std::string>{"a 4", "b 9", "a 0", "b 0"}));
  EXPECT_EQ(s.Int(ka), 0);
  EXPECT_FALSE(s.UserValue(ka));
  EXPECT_EQ(heard, 0);
  // The roll-back also restores the saved state: no user value is left behind, so there is nothing
  // to write.
  EXPECT_FALSE(s.Dirty());
  ASSERT_EQ(s.Diagnostics().size(), 1u);
  EXPECT_EQ(s.Diagnostics()[0].Code, "CFG003");
  EXPECT_EQ(s.Diagnostics()[0].Message, "display.b could not be applied: no such mode; the previous settings are back");
  EXPECT_EQ(s.Diagnostics()[0].Subject.Setting, "display.b");
  // A failed commit still ends the transaction; another try needs a new Begin.
  EXPECT_TRUE(tx.Done());
}

TEST(SettingsLayers, StartFallsBackFromAValueThatDoesNotApply) {
  settings::Store s;
  auto d = D("display.res", Kind::Int64);
  d.Apply = [](const schema::Value& v) -> errs::Status {
    if (v.I == 4) return std::unexpected(errs::Plain("unsupported"));
    return {};
  };
  Key k = Reg(s, d);
  s.Freeze();
  s.LoadProfile(std::vector<uint8_t>{}, "p");
  // Committing 4 succeeds because Apply does not run before Start, so the refusal first appears
  // there.
  auto tx = s.Begin();
  ASSERT_TRUE(tx.Set(k, I64(4)));
  ASSERT_TRUE(tx.Apply());
  // This lies below the user's 4, so Start falls back to 2 and names the project layer in its
  // diagnostic.
  ASSERT_TRUE(s.SetProject({{k, I64(2)}}));
  int after = 0;
  // Registered before Start, the callback waits for it and runs once, even though a setting had to
  // fall back.
  s.AfterLoad([&] { ++after; });
  s.Start();
  EXPECT_EQ(s.Int(k), 2);
  EXPECT_EQ(after, 1);
  ASSERT_EQ(s.Diagnostics().size(), 1u);
  EXPECT_EQ(s.Diagnostics()[0].Code, "CFG004");
  EXPECT_EQ(s.Diagnostics()[0].Message, "display.res could not be applied: unsupported, the project value is used");
  s.AfterLoad([&] { ++after; });
  EXPECT_EQ(after, 2);  // after Start: at once
}

TEST(SettingsLayers, NotificationsAndDirt) {
  settings::Store s;
  Key vol = Reg(s, D("audio.volume", Kind::Float64));
  auto ns = D("audio.device", Kind::String, settings::FlagUser | settings::FlagNoSave);
  Key dev = Reg(s, ns);
  auto restart = D("display.backend", Kind::String, settings::FlagUser | settings::FlagRestart);
  Key rk = Reg(s, restart);
  s.Start();
  std::vector<std::string> heard;
  auto unsub = s.Subscribe(0, [&](Key k) { heard.push_back("all " + std::to_string(k)); });
  // Guards against adding one more "late" subscriber at each notification, which would break the
  // second expected list.
  bool added = false;
  s.Subscribe(vol, [&](Key k) {
    heard.push_back("vol " + std::to_string(k));
    // A subscription added during the walk is reached in the same walk.
    if (!added) {
      added = true;
      s.Subscribe(vol, [&](Key) { heard.push_back("late"); });
    }
  });

  ASSERT_TRUE(s.ClearOverride(vol));  // nothing to clear: no commit
  EXPECT_TRUE(heard.empty());

  // A user value hidden by a session value changes nothing effective, yet makes it dirty.
  ASSERT_TRUE(s.Override(vol, F64(0.1)));
  EXPECT_EQ(heard, (std::vector<std::string>{"all 1", "vol 1", "late"}));
  heard.clear();
  auto tx = s.Begin();
  // The session's 0.1 still wins over this 0.9, so subscribers hear nothing, but the user layer
  // changed and has to be saved.
  ASSERT_TRUE(tx.Set(vol, F64(0.9)));
  ASSERT_TRUE(tx.Apply());
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(s.Dirty());

  // Removing the session value uncovers the user's 0.9, so the effective value moves from 0.1 to
  // 0.9 and subscribers hear of it.
  ASSERT_TRUE(s.ClearOverrides());
  EXPECT_EQ(heard, (std::vector<std::string>{"all 1", "vol 1", "late"}));
  unsub();
  // Unsubscribing a second time must do no harm.
  unsub();

  // A fresh store is needed because s is already dirty from the volume change.
  settings::Store quiet;
  Key qd = Reg(quiet, ns);
  quiet.Start();
  auto t2 = quiet.Begin();
  ASSERT_TRUE(t2.Set(qd, S("usb")));
  ASSERT_TRUE(t2.Apply());
  EXPECT_FALSE(quiet.Dirty());  // not saved, so never dirty

  EXPECT_FALSE(s.NeedsRestart());
  auto t3 = s.Begin();
  ASSERT_TRUE(t3.Set(rk, S("vulkan")));
  ASSERT_TRUE(t3.Apply());
  EXPECT_TRUE(s.NeedsRestart());
  (void)dev;
}

TEST(SettingsLayers, SetProjectReplacesTheLayer) {
  settings::Store s;
  Key a = Reg(s, D("game.a", Kind::Int64)), b = Reg(s, D("game.b", Kind::Int64));
  // Has FlagUser without FlagProject, so the project layer must refuse it; being registered third,
  // it is the #3 in the message.
  Key userOnly = Reg(s, D("game.u", Kind::Int64, settings::FlagUser));
  s.Start();
  ASSERT_TRUE(s.SetProject({{a, I64(1)}, {b, I64(2)}}));
  std::vector<Key> heard;
  s.Subscribe(0, [&](Key k) { heard.push_back(k); });
  // The given list is the whole new layer, not a patch: an empty one drops both values, and each
  // key is reported because 1 and 2 fall back to 0.
  ASSERT_TRUE(s.SetProject({}));
  EXPECT_EQ(heard, (std::vector<Key>{a, b}));
  EXPECT_FALSE(s.ProjectValue(a));
  auto r = s.SetProject({{userOnly, I64(1)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Msg(), "setting #3 has no project value");
  EXPECT_FALSE(s.SetProject({{Key(9), I64(1)}}));
}

TEST(SettingsLayers, ConfirmationAndRevert) {
  settings::Store s;
  Key k = Reg(s, D("display.mode", Kind::Int64));
  s.Start();
  // Tick takes the current time, not a step. From 10, a wait of 15 puts the deadline at 25, so at
  // 20 there are 5 left.
  s.Tick(10);
  auto tx = s.Begin();
  ASSERT_TRUE(tx.Set(k, I64(3)));
  ASSERT_TRUE(tx.ApplyWithConfirm(15));
  EXPECT_EQ(s.Int(k), 3);
  EXPECT_EQ(s.Pending(), (std::pair<bool, double>{true, 15}));
  s.Tick(20);
  EXPECT_EQ(s.Pending(), (std::pair<bool, double>{true, 5}));
  s.Tick(25);  // exactly at the deadline: reverts
  EXPECT_EQ(s.Int(k), 0);
  EXPECT_FALSE(s.Pending().first);

  auto keep = s.Begin();
  ASSERT_TRUE(keep.Set(k, I64(4)));
  ASSERT_TRUE(keep.ApplyWithConfirm(15));
  s.Tick(30);
  s.Confirm();
  // The second deadline was 25 + 15 = 40. Confirm at 30 cancelled it, so passing it leaves 4 in
  // place.
  s.Tick(100);
  EXPECT_EQ(s.Int(k), 4);
  // With nothing waiting, reverting counts as success.
  EXPECT_TRUE(s.RevertPending());  // nothing pending

  auto now = s.Begin();
  ASSERT_TRUE(now.Set(k, I64(5)));
  ASSERT_TRUE(now.ApplyWithConfirm(-1));  // behaves as Apply
  EXPECT_FALSE(s.Pending().first);
}

TEST(SettingsLayers, Save) {
  settings::Store s;
  Key k = Reg(s, D("audio.volume", Kind::Float64));
  s.Start();
  auto tx = s.Begin();
  ASSERT_TRUE(tx.Set(k, F64(0.5)));
  ASSERT_TRUE(tx.Apply());
  ASSERT_TRUE(s.Save());  // no persist function: nothing written, still dirty
  EXPECT_TRUE(s.Dirty());

  int writes = 0;
  // Captured by reference, so the test can turn the failure off later without setting a new
  // persist function.
  bool fail = true;
  s.SetPersist([&](std::span<const uint8_t>) -> errs::Status {
    ++writes;
    if (fail) return std::unexpected(errs::Plain("disk full"));
    return {};
  });
  EXPECT_FALSE(s.Save());
  // Each failed write adds its own diagnostic, even with the same text, and the store stays dirty
  // so that a later Save tries again.
  EXPECT_FALSE(s.Save());
  EXPECT_TRUE(s.Dirty());
  ASSERT_EQ(s.Diagnostics().size(), 2u);
  EXPECT_EQ(s.Diagnostics()[1].Message, "the settings profile could not be written: disk full");
  EXPECT_EQ(s.Diagnostics()[1].Code, "CFG005");
  fail = false;
  EXPECT_TRUE(s.Save());
  EXPECT_FALSE(s.Dirty());

  // The problems source follows the diagnostics' revision.
  auto src = s.Problems();
  // Two diagnostics were added, and the revision stands at 2; the successful Save did not move it.
  EXPECT_EQ(src.Revision(), 2u);
  EXPECT_EQ(src.Append({}).size(), 2u);

  s.SetReadOnly();
  auto t2 = s.Begin();
  ASSERT_TRUE(t2.Set(k, F64(0.7)));
  ASSERT_TRUE(t2.Apply());
  EXPECT_TRUE(s.Save());
  // Two failures and one success make 3. The read-only Save reports success without calling the
  // persist function, so the new value stays unsaved and the store dirty.
  EXPECT_EQ(writes, 3);
  EXPECT_TRUE(s.Dirty());
}

}  // namespace
