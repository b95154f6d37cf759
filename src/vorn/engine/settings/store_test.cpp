/*
 * Exercises what happens to settings before a store starts: path syntax, conversion of values
 * between kinds, and the checks made when a setting or an owner's version is registered. The tests
 * never call Start or change a layer, so the values read back are the normalised defaults. Each
 * store test builds its own Store, because keys count up from 1 in registration order and the
 * expected numbers depend on that. Error messages are compared word for word, so a change of
 * wording in the store must be made here too.
 */
#include "vorn/engine/settings/store.hpp"

#include <gtest/gtest.h>

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace settings = vorn::engine::settings;
using schema::Kind;

namespace {

// Default and Choices stay unset, so a test that adds neither also covers what Register fills in
// by itself.
settings::Desc desc(std::string id, std::string owner, Kind k) {
  settings::Desc d;
  d.ID = std::move(id);
  d.Owner = std::move(owner);
  d.Kind = k;
  return d;
}

// An empty label is left for Register to replace with the name.
settings::Choice choice(std::string name, schema::Value v, std::string label = "") {
  return settings::Choice{std::move(name), std::move(label), std::move(v)};
}

// A segment must be non-empty and may not begin with a digit, wherever it stands: "audio.x2"
// passes while "audio.2d" fails. The empty segment is tried at the start, in the middle and at the
// end.
TEST(SettingsPath, SegmentsOfLettersDigitsAndUnderscores) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"audio.bus.music.volume", true}, {"input.bind.ToggleSettings", true}, {"audio.x2", true},
      {"input.bind.Jump_2", true},      {"_x._y", true},                     {"", false},
      {"audio..x", false},              {"audio.", false},                   {".audio", false},
      {"audio.2d", false},              {"input.bind.2Jump", false},         {"audio.vol-ume", false},
      {"audio vol", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::ValidPath(c.path), c.ok) << c.path;
}

// Normalize reports through Ok whether the kinds are compatible; the Value it returns is filled in
// either way.
TEST(SettingsNormalize, ConvertsBetweenCompatibleKinds) {
  auto n = settings::Normalize(Kind::Float64, schema::Value{.Kind = Kind::Int64, .I = 3});
  EXPECT_TRUE(n.Ok);
  EXPECT_EQ(n.Value.Kind, Kind::Float64);
  EXPECT_EQ(n.Value.F, 3.0);

  // The kind decides, not the number: 3.0 has no fraction and is still refused as an integer.
  auto f = settings::Normalize(Kind::Int64, schema::Value{.Kind = Kind::Float64, .F = 3});
  EXPECT_FALSE(f.Ok);
  EXPECT_EQ(f.Value.Kind, Kind::Float64);  // the input comes back

  // A bool target converts even a wrong kind, but says so.
  auto b = settings::Normalize(Kind::Bool, schema::Value{.Kind = Kind::Int64, .I = 7});
  // The 7 comes back as a proper bool of 1 although Ok is false, so callers must test Ok and not
  // judge by the kind of the result.
  EXPECT_FALSE(b.Ok);
  EXPECT_EQ(b.Value.Kind, Kind::Bool);
  EXPECT_EQ(b.Value.I, 1);

  // The elements of a list are looked at as well: a list holding an integer is refused even though
  // its outer kind is right, while a list of strings passes.
  auto ints = std::make_shared<const std::vector<schema::Value>>(std::vector{schema::Value{.Kind = Kind::Int64}});
  EXPECT_FALSE(settings::Normalize(Kind::List, schema::Value{.Kind = Kind::List, .List = ints}).Ok);
  auto strs = std::make_shared<const std::vector<schema::Value>>(
      std::vector{schema::Value{.Kind = Kind::String, .S = "Space"}});
  EXPECT_TRUE(settings::Normalize(Kind::List, schema::Value{.Kind = Kind::List, .List = strs}).Ok);
  // An enum value is kept as an integer in I, so a plain Int32 is accepted for it.
  EXPECT_TRUE(settings::Normalize(Kind::Enum, schema::Value{.Kind = Kind::Int32, .I = 2}).Ok);
  EXPECT_FALSE(settings::Normalize(Kind::Vec2, schema::Value{.Kind = Kind::Color}).Ok);
}

TEST(SettingsStore, RegisterRefusesWithTheSettingInTheError) {
  struct Case {
    settings::Desc d;
    std::string msg;
  };
  // Low is the sole choice, so the refusal is about the missing Custom. Tx::matchPreset falls back
  // to the choice of that name and would have nothing to select without it.
  auto preset = desc("display.quality", "display", Kind::Enum);
  preset.Preset = true;
  preset.Choices = {choice("Low", schema::Value{.Kind = Kind::Int64, .I = 0})};
  auto badDefault = desc("display.scale", "display", Kind::Float64);
  badDefault.Default = schema::Value{.Kind = Kind::String, .S = "big"};
  std::vector<Case> cases = {
      {desc("audio.volume", "display", Kind::Float64),
       "setting audio.volume must be named display.<name> with letters, digits and dots"},
      {desc("audio.volume", "", Kind::Float64),
       "setting audio.volume must be named .<name> with letters, digits and dots"},
      {desc("display.2x", "display", Kind::Bool),
       "setting display.2x must be named display.<name> with letters, digits and dots"},
      {desc("display", "display", Kind::Bool),
       "setting display must be named display.<name> with letters, digits and dots"},
      {desc("display.gamma", "display", Kind::Float32), "setting display.gamma has the unsupported kind float32"},
      {badDefault, "setting display.scale has a default of kind string"},
      {preset, "setting display.quality is a preset and needs enum choices with Custom"},
  };
  // A fresh store for each case lets the last two checks show that a refusal leaves neither a
  // setting nor an owner behind.
  for (auto& c : cases) {
    settings::Store s;
    auto k = s.Register(c.d);
    ASSERT_FALSE(k) << c.msg;
    EXPECT_EQ(k.error().Code(), "engine.module");
    EXPECT_EQ(k.error().Msg(), c.msg);
    // Text is the code, the message and then the error's field, here the setting's ID.
    EXPECT_EQ(k.error().Text(), "engine.module: " + c.msg + " setting=" + c.d.ID);
    EXPECT_EQ(s.Len(), 0);
    EXPECT_TRUE(s.Owners().empty());
  }
}

TEST(SettingsStore, RegisterNormalisesDefaultsAndChoices) {
  settings::Store s;
  auto vol = desc("audio.volume", "audio", Kind::Float64);
  // The integer 1 has to become a float at registration: Float reads the F member, and an
  // unconverted integer would sit in I.
  vol.Default = schema::Value{.Kind = Kind::Int64, .I = 1};
  auto k1 = s.Register(vol);
  ASSERT_TRUE(k1) << k1.error().Text();
  EXPECT_EQ(*k1, 1u);
  EXPECT_EQ(s.Value(*k1).Kind, Kind::Float64);
  EXPECT_EQ(s.Value(*k1).F, 1.0);

  auto mode = desc("display.window.mode", "display", Kind::Enum);
  // The choice with value 2 comes first and no default is given, so a default of 2 shows that
  // position decides and not the lowest value. The choices also mix Int64 and Int32 to show that
  // they end up as Enum.
  mode.Choices = {choice("fullscreen", schema::Value{.Kind = Kind::Int64, .I = 2}),
                  choice("window", schema::Value{.Kind = Kind::Int32, .I = 0}, "Windowed")};
  auto k2 = s.Register(mode);
  ASSERT_TRUE(k2);
  EXPECT_EQ(*k2, 2u);
  const settings::Desc* d = s.Desc(*k2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Default.Kind, Kind::Enum);
  EXPECT_EQ(d->Default.I, 2);  // the first choice's value
  EXPECT_EQ(d->Choices[0].Value.Kind, Kind::Enum);
  EXPECT_EQ(d->Choices[0].Label, "fullscreen");
  EXPECT_EQ(d->Choices[1].Label, "Windowed");

  // With neither a default nor choices, the setting still gets a value of its own kind.
  auto name = desc("display.title", "display", Kind::String);
  ASSERT_TRUE(s.Register(name));
  EXPECT_EQ(s.Value(3).Kind, Kind::String);

  EXPECT_EQ(s.Key("display.window.mode"), 2u);
  EXPECT_EQ(s.Key("display.nothing"), 0u);
  // Keys run from 1 to 3 here, so 0 and 4 are the nearest bad keys on either side. The readers
  // answer them with a null description or the shared zero value instead of failing.
  EXPECT_EQ(s.Desc(0), nullptr);
  EXPECT_EQ(s.Desc(4), nullptr);
  EXPECT_EQ(s.Value(4).Kind, Kind::Invalid);
  // Display owns two settings but is listed once, at the place where it first appeared.
  EXPECT_EQ(s.Owners(), (std::vector<std::string>{"audio", "display"}));
  EXPECT_EQ(s.VersionOf("display"), 1);

  // The repeated ID is refused and the earlier registration stays, so the count remains 3.
  auto again = s.Register(mode);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Msg(), "setting display.window.mode is registered twice");
  EXPECT_EQ(s.Len(), 3);
}

TEST(SettingsStore, OnePresetWithCustom) {
  settings::Store s;
  auto p = desc("display.quality", "display", Kind::Enum);
  p.Preset = true;
  p.Choices = {choice("Low", schema::Value{.Kind = Kind::Int64, .I = 0}),
               choice("Custom", schema::Value{.Kind = Kind::Int64, .I = 9})};
  ASSERT_TRUE(s.Register(p));
  // The copy differs from the accepted preset in its ID alone, which leaves being second as the
  // reason for the refusal. The store has room for one preset key.
  auto second = p;
  second.ID = "display.quality2";
  auto k = s.Register(second);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().Msg(), "setting display.quality2 is a second preset");
}

TEST(SettingsStore, OwnerVersionsAndFreezing) {
  settings::Store s;
  int migrated = 0;
  ASSERT_TRUE(s.OwnerVersion("input", 3, [&](auto&, int64_t, int64_t) {
    ++migrated;
    return errs::Status{};
  }));
  EXPECT_EQ(s.Owners(), (std::vector<std::string>{"input"}));
  EXPECT_EQ(s.VersionOf("input"), 3);
  // 0 means that the owner is unknown, whereas an owner known through a registered setting starts
  // at 1.
  EXPECT_EQ(s.VersionOf("audio"), 0);

  // The version is checked before the owner is added, so audio does not appear among the owners
  // afterwards.
  auto zero = s.OwnerVersion("audio", 0, nullptr);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Text(), "engine.module: setting audio version must be positive setting=audio");
  EXPECT_EQ(s.Owners().size(), 1u);

  s.Freeze();
  EXPECT_TRUE(s.Frozen());
  // Freezing also covers owners already known: input stays at version 3.
  auto late = s.OwnerVersion("input", 4, nullptr);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Msg(), "setting input version is set after the settings were frozen");
  EXPECT_EQ(s.VersionOf("input"), 3);
  auto reg = s.Register(desc("input.deadzone", "input", Kind::Float64));
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().Msg(), "setting input.deadzone is registered after the settings were frozen");
}

}  // namespace
