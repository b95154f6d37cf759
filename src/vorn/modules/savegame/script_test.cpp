// "vorn/save" from scripts: per-node values put in OnSave and read in OnLoad, persistent
// script fields, global values, and the faults of calls made at the wrong time.
#include <fstream>

#include "vorn/modules/savegame/fixture_test.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::savegame::testing {
namespace {

using H = scene::NodeHandle;

// Runs one script package through two tests. The first saves a game, checks the text of the file,
// loads it and checks what OnLoad put back into the fields. The second gives four nodes one Mis
// script each and expects one fault from each within a single frame. The defaults passed to the
// getters differ from the stored values, so a lost value shows up as 7 or (9, 9).
const char* const kGame = R"(package game

import "vorn/save"

script Keeper {
	@persist
	var level int = 1
	@persist
	var speed float = 1
	var coins int
	var at Vec2
	var f float
	var late int
	var loaded int

	func OnSave() {
		save.PutInt("coins", 3)
		save.PutVec2("at", Vec2{1.5, -2})
		save.PutFloat("f", 0.1)
		save.SetGlobalFloat("g", 0.1)
	}

	func OnLoad() {
		loaded++
		coins = save.GetInt("coins", 7)
		at = save.GetVec2("at", Vec2{9, 9})
		f = save.GetFloat("f", 0)
	}

	func Update(dt float) {
		if loaded == 1 {
			late = save.GetInt("coins", 7)
		}
	}
}

script Other {
	func OnSave() {
		save.PutInt("coins", 5)
	}
}

script MisPut {
	func Update(dt float) {
		save.PutInt("x", 1)
	}
}

script MisSave {
	func Update(dt float) {
		save.Save("a b")
	}
}

script MisLoad {
	func Update(dt float) {
		save.Load("none")
	}
}

script MisKey {
	func Update(dt float) {
		save.SetGlobalInt("bad key", 1)
	}
}
)";

void scripted(scene::Scene& s) {
  auto node = [&](const char* name, std::vector<std::string> scripts) {
    // The ID is fixed, so a scene built again has a Hero with the same identity. It also means
    // this helper suits one node per scene.
    const H n = s.CreateWithID(s.Root(), name, *core::ids::ParseNodeID(std::string(32, '3')));
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(s, n);
    c->Attachments.emplace();
    for (auto& t : scripts) c->Attachments->push_back({"game." + t, true, {}, std::nullopt});
    return n;
  };
  // The order matters: Keeper puts coins=3 first, then Other puts 5 under the same key, and the
  // file check expects 5 in Keeper's place.
  node("Hero", {"Keeper", "Other"});
}

TEST(SaveScript, OnSaveValuesComeBackInOnLoadWithPersistentFields) {
  Game g;
  g.build = scripted;
  ASSERT_NO_FATAL_FAILURE(g.Open(kGame));
  const H hero = g.find("Hero");
  // 4 differs from the initial 1, so finding it after the load proves that the field was restored
  // and not just initialised.
  ASSERT_TRUE(g.w.Set(hero, "game.Keeper", "level", script::vm::Int(4)));
  ASSERT_TRUE(g.svc().Save("slot1"));
  // Save only queues the request, so the result and the file can be read only after this.
  ASSERT_NO_FATAL_FAILURE(g.Settle());
  ASSERT_FALSE(g.save->Last().first.Err) << g.save->Last().first.Err.Text();
  const std::string text = Slurp(g.dir / "saves" / "slot1.vnsave");
  // Both scripts share the node's keys: the second put wins at the first put's place.
  EXPECT_NE(text.find("data {\n      coins=5\n      at=[1.5, -2]\n      f=0.10000000149011612\n"),
            std::string::npos)
      << text;
  // Keeper sets g inside OnSave, so this also shows that a global set during the capture still
  // gets into that same save.
  EXPECT_NE(text.find("g=0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("script \"game.Keeper\" {\n      level=4\n"), std::string::npos) << text;

  ASSERT_TRUE(g.svc().Load("slot1"));
  ASSERT_NO_FATAL_FAILURE(g.Settle());
  ASSERT_FALSE(g.save->Last().first.Err) << g.save->Last().first.Err.Text();
  // Update rewrites late in each frame while loaded is 1. These frames let a step drop the loaded
  // values, after which GetInt falls back to 7.
  g.Frame();
  g.Frame();
  // The load replaced the scene, so the node is looked up again instead of using the old handle.
  const H h = g.find("Hero");
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "level")->Int(), 4);
  // loaded is not persistent and starts from 0 in the new scene, so 1 means OnLoad ran exactly
  // once.
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "loaded")->Int(), 1);
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "coins")->Int(), 5);
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "at")->Lane(0), 1.5f);
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "at")->Lane(1), -2.0f);
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "f")->Float(), 0.1f);
  EXPECT_EQ(g.w.Field(h, "game.Keeper", "late")->Int(), 7) << "values are gone after the step following the load";
  EXPECT_TRUE(g.w.faults.empty()) << g.w.faults.front();
}

TEST(SaveScript, CallsAtTheWrongTimeFault) {
  Game g;
  g.build = [](scene::Scene& s) {
    // The order of the names is the order of the nodes, and the fault indices below rely on it.
    for (const char* name : {"MisPut", "MisSave", "MisLoad", "MisKey"}) {
      const H n = s.Create2D(s.Root(), name);
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(s, n);
      c->Attachments.emplace();
      c->Attachments->push_back({std::string("game.") + name, true, {}, std::nullopt});
    }
  };
  ASSERT_NO_FATAL_FAILURE(g.Open(kGame));
  g.Frame();
  ASSERT_EQ(g.w.faults.size(), 4u);
  EXPECT_NE(g.w.faults[0].find("VNS6010"), std::string::npos) << g.w.faults[0];
  EXPECT_NE(g.w.faults[0].find("save.Put works only inside OnSave"), std::string::npos) << g.w.faults[0];
  EXPECT_NE(g.w.faults[1].find("platform.config: slot name may use letters, digits, - and _ slot=a b"),
            std::string::npos)
      << g.w.faults[1];
  EXPECT_NE(g.w.faults[2].find("vfs.io: there is no save in slot none slot=none"), std::string::npos)
      << g.w.faults[2];
  EXPECT_NE(g.w.faults[3].find("bad key"), std::string::npos) << g.w.faults[3];
  // The bad slot name and the missing slot are both refused before anything is queued, and the bad
  // key stores no global.
  EXPECT_TRUE(g.svc().queue().empty());
  EXPECT_FALSE(g.save->Global("bad key").second);
}

}  // namespace
}  // namespace vorn::modules::savegame::testing
