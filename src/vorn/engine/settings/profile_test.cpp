/*
 * Checks that settings survive the way from text into a store and back, first with text in memory
 * and then through OpenProfile with real files. The in-memory tests register settings, load a
 * block, and compare values, diagnostics and the encoded text. Most texts and messages are
 * compared whole, so registration order and wording matter. The tests on files need a tempHome
 * alive before OpenProfile runs, because it points XDG_CONFIG_HOME at a fresh folder; that changes
 * the whole process, so they must not run beside others in threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/settings/player.hpp"
#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace errs = vorn::core::errs;
namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using schema::Kind;
using settings::Key;
using namespace vorn::engine::settings::testing;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Joins code and message in the order reported, so one comparison covers which diagnostics came,
// how many and in what order.
std::vector<std::string> messages(const settings::Store& s) {
  std::vector<std::string> out;
  for (const auto& d : s.Diagnostics()) out.push_back(d.Code + " " + d.Message);
  return out;
}

// Settings of every kind under two owners.
struct rig {
  settings::Store s;
  Key on, count, scale, offset, tint, mode, keys, name, unsaved, projOnly;
  // The order of registration is part of what the tests expect: encoded fields come out in this
  // order, whatever the order in the file read.
  rig() {
    on = Reg(s, D("audio.on", Kind::Bool));
    count = Reg(s, D("audio.count", Kind::Int64));
    scale = Reg(s, D("display.scale", Kind::Float64));
    offset = Reg(s, D("display.offset", Kind::Vec2));
    tint = Reg(s, D("display.tint", Kind::Color));
    auto m = D("display.mode", Kind::Enum);
    // The name "odd-name" is here because it is no valid path and so cannot be written as a name.
    m.Choices = {C("window", I64(0)), C("full", I64(1)), C("odd-name", I64(2))};
    mode = Reg(s, m);
    keys = Reg(s, D("display.keys", Kind::List));
    name = Reg(s, D("display.name", Kind::String));
    // Can be read from a profile but is never encoded. Without FlagProject it is also refused in a
    // defaults block.
    unsaved = Reg(s, D("display.device", Kind::String, settings::FlagUser | settings::FlagNoSave));
    // The reverse case: accepted in a defaults block, refused in a profile.
    projOnly = Reg(s, D("display.vsync", Kind::Bool, settings::FlagProject));
  }
};

// The input is not in the writer's own form on purpose: count = 2.9 is cut to 2 and comes back as
// 2, and device is read but missing from the output.
TEST(SettingsProfile, RoundTripOfEveryKind) {
  rig r;
  r.s.Freeze();
  ASSERT_TRUE(r.s.LoadProfile(bytes(R"(profile version=1 {
  audio {
    on = true
    count = 2.9
  }
  display {
    scale = 3
    offset = [1, 2.5]
    tint = [1, 0.5, 0, 1]
    mode = full
    keys = ["Space", "W"]
    name = "Ann"
    device = "usb"
  }
})"),
                              "settings.vntext"));
  // The streamed text is evaluated only when the check fails, and then the list has a front
  // element.
  EXPECT_TRUE(r.s.Diagnostics().empty()) << messages(r.s).front();
  EXPECT_TRUE(r.s.Bool(r.on));
  EXPECT_EQ(r.s.Int(r.count), 2);
  // The file says 3, an integer; the value must still take the kind of the setting.
  EXPECT_EQ(r.s.Value(r.scale).Kind, Kind::Float64);
  EXPECT_EQ(r.s.Float(r.scale), 3.0);
  EXPECT_EQ(r.s.Value(r.offset).V.Y, 2.5f);
  EXPECT_EQ(r.s.Value(r.tint).C.G, 0.5f);
  EXPECT_EQ(r.s.Value(r.mode).I, 1);
  EXPECT_EQ(r.s.Value(r.keys).Items().size(), 2u);
  EXPECT_EQ(r.s.Text(r.name), "Ann");
  EXPECT_EQ(r.s.Source(r.name), settings::LayerUser);

  // The saved setting that is not to be saved is left out; everything else comes back.
  EXPECT_EQ(text(r.s.EncodeProfile()), R"(profile version=1 {
  audio {
    on=true
    count=2
  }
  display {
    scale=3
    offset=[1, 2.5]
    tint=[1, 0.5, 0, 1]
    mode=full
    keys=["Space", "W"]
    name="Ann"
  }
}
)");
}

// Covers both directions: the number stands in for a name that cannot be written, and a fresh
// store finds the same choice from it.
TEST(SettingsProfile, EnumNamesThatAreNoPathAreWrittenAsNumbers) {
  rig r;
  r.s.Start();
  auto tx = r.s.Begin();
  ASSERT_TRUE(tx.Set(r.mode, En(2)));
  ASSERT_TRUE(tx.Apply());
  std::string out = text(r.s.EncodeProfile());
  EXPECT_NE(out.find("mode=2"), std::string::npos) << out;
  rig back;
  ASSERT_TRUE(back.s.LoadProfile(bytes(out), "p"));
  EXPECT_EQ(back.s.Value(back.mode).I, 2);
}

// The load succeeds in spite of all the bad values, since each is only a warning. The offset fails
// on its length, the tint has the right length but a string among its numbers, and vsync has a
// good value in the wrong layer.
TEST(SettingsProfile, BadValuesFallBackToTheDefault) {
  rig r;
  ASSERT_TRUE(r.s.LoadProfile(bytes(R"(profile {
  audio {
    on = 1
    count = "many"
  }
  display {
    offset = [1, 2, 3]
    tint = [1, "x", 0, 1]
    mode = huge
    name = 5
    keys = ["a", 1]
    vsync = true
  }
})"),
                              "p.vntext"));
  // The warnings follow the fields in the file, so name comes before keys although keys is
  // registered first.
  EXPECT_EQ(messages(r.s), (std::vector<std::string>{
                               "CFG002 p.vntext: audio.on: expected true or false, the default is used",
                               "CFG002 p.vntext: audio.count: expected a number, the default is used",
                               "CFG002 p.vntext: display.offset: expected 2 numbers, the default is used",
                               "CFG002 p.vntext: display.tint: expected numbers, the default is used",
                               "CFG002 p.vntext: display.mode: unknown value huge, the default is used",
                               "CFG002 p.vntext: display.name: expected a string, the default is used",
                               "CFG002 p.vntext: display.keys: expected a list of strings, the default is used",
                               "CFG002 p.vntext: display.vsync cannot be set here",
                           }));
  EXPECT_EQ(r.s.Diagnostics()[0].Severity, vorn::engine::problems::Warning);
  EXPECT_EQ(r.s.Diagnostics()[0].Subject.Setting, "audio.on");
  // A refused value must leave no trace in the user layer, not even a default one.
  EXPECT_FALSE(r.s.UserValue(r.on));

  // An integer passes decoding for an enum, so this refusal comes from the check against the
  // choices, and the message carries that check's own reason.
  rig n;
  ASSERT_TRUE(n.s.LoadProfile(bytes("profile {\n  display {\n    mode = 7\n  }\n}"), "p"));
  EXPECT_EQ(messages(n.s), std::vector<std::string>{"CFG002 p: display.mode: setting display.mode has no choice 7, the "
                                                    "default is used"});
}

TEST(SettingsProfile, DamagedNewerAndEmpty) {
  rig empty;
  ASSERT_TRUE(empty.s.LoadProfile({}, "p"));
  EXPECT_TRUE(empty.s.Diagnostics().empty());

  rig wrong;
  // This text parses well; it is the head of the block that makes it no profile.
  auto w = wrong.s.LoadProfile(bytes("defaults {}"), "p");
  ASSERT_FALSE(w);
  // The returned error has code, message and field, while the diagnostic for the user has a fixed
  // sentence without them.
  EXPECT_EQ(w.error().Text(), "engine.module: setting p is not a settings profile setting=p");
  EXPECT_EQ(messages(wrong.s), std::vector<std::string>{"CFG001 p: the settings profile is damaged, defaults are used"});

  rig broken;
  EXPECT_FALSE(broken.s.LoadProfile(bytes("profile { audio {"), "p"));
  EXPECT_EQ(messages(broken.s).size(), 1u);

  rig newer;
  // Here the version stands on the profile itself, not on an owner's block, so even the valid
  // audio.on is not read.
  ASSERT_TRUE(newer.s.LoadProfile(bytes("profile version=2 {\n  audio {\n    on = true\n  }\n}"), "p"));
  EXPECT_TRUE(newer.s.ReadOnly());
  EXPECT_FALSE(newer.s.UserValue(newer.on));
  EXPECT_EQ(messages(newer.s), std::vector<std::string>{"CFG006 p: the profile comes from a newer version, it is read-only"});
  // Counts calls of the persist function, to tell a save that was skipped from one that was done.
  int writes = 0;
  newer.s.SetPersist([&](std::span<const uint8_t>) -> errs::Status {
    ++writes;
    return {};
  });
  newer.s.Start();
  auto tx = newer.s.Begin();
  ASSERT_TRUE(tx.Set(newer.on, B(true)));
  ASSERT_TRUE(tx.Apply());
  // Settings can still be changed in a read-only store, and Save reports success; it just never
  // reaches the persist function.
  EXPECT_TRUE(newer.s.Save());
  EXPECT_EQ(writes, 0);
}

// Each owner takes another way through the version check: audio is migrated, display is older but
// has no migration, input has one that fails, tools is newer than the store knows, and
// unknownowner is not registered at all.
TEST(SettingsProfile, OwnerVersionsAndMigration) {
  settings::Store s;
  std::vector<std::string> calls;
  ASSERT_TRUE(s.OwnerVersion("audio", 2, [&](vntext::Node& block, int64_t from, int64_t to) -> errs::Status {
    calls.push_back(std::to_string(from) + "->" + std::to_string(to));
    // Version 1 called the setting "enabled".
    if (auto* v = block.Field("enabled")) {
      // The pointer leads into the block, so the value is copied before its field is removed.
      vntext::Value copy = *v;
      block.RemoveField("enabled");
      block.SetField("on", copy);
    }
    return {};
  }));
  ASSERT_TRUE(s.OwnerVersion("display", 3, nullptr));
  ASSERT_TRUE(s.OwnerVersion("input", 2, [](vntext::Node&, int64_t, int64_t) -> errs::Status {
    return std::unexpected(errs::Plain("cannot read old bindings"));
  }));
  Key on = Reg(s, D("audio.on", Kind::Bool));
  Key scale = Reg(s, D("display.scale", Kind::Float64));
  Reg(s, D("input.jump", Kind::String));
  Reg(s, D("tools.x", Kind::Int64));
  s.Freeze();
  const char* src = R"(profile version=1 {
  audio {
    enabled = true
  }
  display version=2 {
    scale = 2
  }
  input {
    jump = "Space"
  }
  tools version=5 {
    x = 1
    future = "kept"
  }
  unknownowner {
    a = 1
  }
})";
  ASSERT_TRUE(s.LoadProfile(bytes(src), "p"));
  EXPECT_EQ(calls, std::vector<std::string>{"1->2"});  // a block without version is version 1
  EXPECT_TRUE(s.Bool(on));
  // The value 2 is well formed, but an older block without a migration is skipped as a whole.
  EXPECT_FALSE(s.UserValue(scale));
  EXPECT_EQ(messages(s), (std::vector<std::string>{
                             "CFG007 p: display settings of version 2 have no migration, defaults are used",
                             "CFG007 p: input: cannot read old bindings",
                             "CFG006 p: tools settings come from a newer version and are kept as they are",
                         }));
  // The newer block comes back exactly as read, in its owner's place; the unknown owner last.
  EXPECT_EQ(text(s.EncodeProfile()), R"(profile version=1 {
  audio version=2 {
    on=true
  }
  tools version=5 {
    x=1
    future="kept"
  }
  unknownowner {
    a=1
  }
}
)");
}

// The unknown field stands first in the file and comes back after the known one. The profile gains
// version=1, while the audio block gets no version because its owner is still at 1.
TEST(SettingsProfile, UnknownFieldsAreKept) {
  rig r;
  ASSERT_TRUE(r.s.LoadProfile(bytes("profile {\n  audio {\n    legacy = 4\n    on = true\n  }\n}"), "p"));
  EXPECT_EQ(text(r.s.EncodeProfile()), "profile version=1 {\n  audio {\n    on=true\n    legacy=4\n  }\n}\n");
}

// One block holds every case: two allowed settings, one of the wrong layer, an unknown field and
// an unknown owner.
TEST(SettingsProject, DefaultsBlock) {
  rig r;
  auto block = vntext::Parse(R"(defaults {
  display {
    vsync = true
    scale = 2
    device = "x"
    old = 1
  }
  physics {
    gravity = 9
  }
})",
                             "project.vorn");
  ASSERT_TRUE(block);
  r.s.LoadProject(&*block, "project.vorn");
  EXPECT_EQ(messages(r.s), std::vector<std::string>{"CFG002 project.vorn: display.device cannot be set here"});
  EXPECT_TRUE(r.s.Bool(r.projOnly));
  EXPECT_EQ(r.s.Source(r.scale), settings::LayerProject);

  auto values = r.s.ProjectValues();
  // Only vsync and scale count; device was refused, and old and physics are leftovers, not values.
  EXPECT_EQ(values.size(), 2u);
  // The store has no project value for count, so its presence in the output shows that ProjectNode
  // writes the map it is given. It also calls for an audio block that the file did not have.
  values[r.count] = I64(3);
  auto node = r.s.ProjectNode(values);
  ASSERT_TRUE(node);
  EXPECT_EQ(vntext::Write(*node), R"(defaults {
  audio {
    count=3
  }
  display {
    scale=2
    vsync=true
    old=1
  }
  physics {
    gravity=9
  }
}
)");
  // With neither values nor leftovers there is no node, and loading no block is silent.
  rig none;
  EXPECT_FALSE(none.s.ProjectNode({}));
  none.s.LoadProject(nullptr, "x");
  EXPECT_TRUE(none.s.Diagnostics().empty());
}

// Make it before opening a profile: the variable is changed for the whole process, and put back
// only when this object goes.
struct tempHome {
  std::filesystem::path dir;
  // Copied into a string, as the pointer from getenv may not outlive the setenv below. The flag
  // beside it tells a variable set to nothing from one not set.
  std::string oldConfig;
  bool hadConfig = false;
  tempHome() {
    // Must be a writable array: mkdtemp replaces the X characters in place and returns the same
    // pointer.
    char tmpl[] = "/tmp/vorn-settings-test-XXXXXX";
    dir = mkdtemp(tmpl);
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) {
      hadConfig = true;
      oldConfig = c;
    }
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~tempHome() {
    if (hadConfig)
      setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
  }
};

TEST(SettingsPlayerProfile, OpenReadsAndSavesThePlayersFile) {
  tempHome home;
  rig r;
  r.s.Freeze();
  // There is no file yet, which counts as an empty profile and not as a failure.
  auto path = settings::OpenProfile(r.s, "mygame", "", vorn::core::log::ChannelLogger());
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(*path, (home.dir / "vorn" / "mygame" / "profiles" / "default" / "settings.vntext").string());
  r.s.Start();
  auto tx = r.s.Begin();
  ASSERT_TRUE(tx.Set(r.name, S("Ann")));
  ASSERT_TRUE(tx.Apply());
  // Goes through the persist function that OpenProfile gave the store, so this writes the real
  // file.
  ASSERT_TRUE(r.s.Save());

  rig again;
  again.s.Freeze();
  // An empty profile name and "default" mean the same folder; this store must find what the first
  // one saved.
  ASSERT_TRUE(settings::OpenProfile(again.s, "mygame", "default", vorn::core::log::ChannelLogger()));
  EXPECT_EQ(again.s.Text(again.name), "Ann");
}

TEST(SettingsPlayerProfile, ADamagedFileIsKeptAside) {
  tempHome home;
  auto dir = home.dir / "vorn" / "mygame" / "profiles" / "default";
  std::filesystem::create_directories(dir);
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the profile is opened.
  std::ofstream(dir / "settings.vntext") << "profile { garbage";
  rig r;
  r.s.Freeze();
  // Succeeds although the file is damaged: the copy was made, so the store can go on with
  // defaults.
  ASSERT_TRUE(settings::OpenProfile(r.s, "mygame", "", vorn::core::log::ChannelLogger()));
  std::ifstream bad(dir / "settings.vntext.bad");
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string kept((std::istreambuf_iterator<char>(bad)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "profile { garbage");
  // Read-only is for the case where the copy fails; here the bytes are kept, so saving stays
  // allowed.
  EXPECT_FALSE(r.s.ReadOnly());
  EXPECT_EQ(r.s.Diagnostics().front().Code, "CFG001");
}

// The code tells which check refused: engine.config comes from OpenProfile's own look at the
// module name, platform.config from building the path with the profile name.
TEST(SettingsPlayerProfile, NamesThatLeaveTheFolderAreRefused) {
  tempHome home;
  struct Case {
    const char* module;
    const char* profile;
    const char* code;
  } cases[] = {{"", "", "engine.config"},        {"..", "", "engine.config"},  {"a/b", "", "engine.config"},
               {".", "", "engine.config"},       {"game", "../x", "platform.config"},
               {"game", "a b", "platform.config"}};
  for (const auto& c : cases) {
    // A new store for each case, so none sees what an earlier one left.
    rig r;
    auto p = settings::OpenProfile(r.s, c.module, c.profile, vorn::core::log::ChannelLogger());
    ASSERT_FALSE(p) << c.module << " " << c.profile;
    EXPECT_EQ(p.error().Code(), c.code) << c.module << " " << c.profile;
  }
}

}  // namespace
