// The settings module in a played world: scripts stage and apply the language, every
// script hears the change, the profile is written half a second after it, and the
// settings screen pauses its world while it is open.
#include <gtest/gtest.h>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/modules/settings/fixture_test.hpp"

namespace vorn::modules::settings {
namespace {

using testing::settingsGame;

const char* const kGame = R"(package game

import "vorn/settings"

script Hero {
	var step int
	var heard int
	var last string
	var applied bool
	var lang string
	var open bool

	func Update(dt float) {
		step++
		if step == 1 {
			settings.SetInt("settings.language", 2)
			settings.SetInt("settings.language", 1)
			applied = settings.Apply()
			lang = settings.GetString("settings.language")
		}
		if step == 2 {
			settings.OpenView()
			open = settings.ViewOpen()
		}
		if step == 3 {
			settings.GetInt("nope")
		}
	}

	func OnSettingChanged(id string) {
		heard++
		last = id
	}
}
)";

TEST(SettingsModule, ScriptsApplyTheLanguageHearTheChangeAndTheProfileFollows) {
  settingsGame g;
  ASSERT_NO_FATAL_FAILURE(g.open(kGame));
  g.mod->tick(10);
  g.w.Frame();
  EXPECT_TRUE(g.field("applied").Bool());
  const est::Key lang = g.store->Key("settings.language");
  EXPECT_EQ(g.store->Value(lang).I, 1) << "only the later of two staged values applies";
  EXPECT_EQ(i18n::Default().Language(), "en");
  g.w.Frame();  // the broadcast is delivered in the script event turn
  EXPECT_EQ(g.field("heard").Int(), 1);
  EXPECT_TRUE(g.store->Dirty());
  g.mod->tick(10.3);
  EXPECT_EQ(g.writes, 0) << "the profile waits half a second after the last change";
  g.mod->tick(10.6);
  EXPECT_EQ(g.writes, 1);
  EXPECT_FALSE(g.store->Dirty());

  // The screen pauses the world while open and gives the clock back its state.
  View* v = Of(g.w.world);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(g.field("open").Bool());
  EXPECT_TRUE(g.w.world->Time->Paused());
  EXPECT_EQ(v->Cat(), "Display") << "the first category that shows a setting";
  v->Select("Language");
  ASSERT_EQ(v->Keys(), std::vector<est::Key>{lang});
  v->Stage(lang, schema::Value{.Kind = schema::Kind::Enum, .I = 2});
  ASSERT_TRUE(v->Apply());
  EXPECT_EQ(g.store->Value(lang).I, 2);
  v->Close();
  EXPECT_FALSE(g.w.world->Time->Paused());

  g.w.Frame();
  ASSERT_EQ(g.w.faults.size(), 1u);
  EXPECT_NE(g.w.faults[0].find("unknown setting \"nope\""), std::string::npos) << g.w.faults[0];
}

TEST(SettingsModule, AScreenChangeThatMustBeConfirmedRevertsWhenItsTimeRunsOut) {
  settingsGame g;
  ASSERT_NO_FATAL_FAILURE(g.open(kGame));
  View* v = Of(g.w.world);
  ASSERT_NE(v, nullptr);
  const est::Key k = g.store->Key("probe.mode");
  g.mod->tick(100);
  v->Open();
  EXPECT_EQ(v->Cats(), (std::vector<std::string>{"Display", "Gameplay", "Language"}));
  EXPECT_EQ(v->Cat(), "Display");
  v->Stage(k, schema::Value{.Kind = schema::Kind::Int64, .I = 3});
  ASSERT_TRUE(v->Apply());
  EXPECT_EQ(g.store->Value(k).I, 3);
  EXPECT_TRUE(g.store->Pending().first);
  g.mod->tick(110);
  EXPECT_EQ(g.writes, 0) << "nothing is saved while a change waits for confirmation";
  g.mod->tick(100 + ConfirmSeconds);
  EXPECT_EQ(g.store->Value(k).I, 0) << "unconfirmed, the change went back";
  EXPECT_FALSE(g.store->Pending().first);

  // Kept, it stays and is saved half a second after the last change.
  v->Stage(k, schema::Value{.Kind = schema::Kind::Int64, .I = 4});
  ASSERT_TRUE(v->Apply());
  v->Keep();
  g.mod->tick(200);
  EXPECT_EQ(g.store->Value(k).I, 4);
  EXPECT_GE(g.writes, 1);
}

TEST(SettingsModule, WithoutAStoreTheScreenIsNotMade) {
  spawn::testing::World w;
  auto mod = std::make_shared<Module>();
  ASSERT_NO_FATAL_FAILURE(w.Open(true, {std::make_shared<input::Module>(), mod}));
  EXPECT_EQ(Of(w.world), nullptr);
  mod->tick(5);  // nothing to do, nothing fails
}

}  // namespace
}  // namespace vorn::modules::settings
