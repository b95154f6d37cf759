// Save games across processes: a project made with `vorn new` gets a hero that a script
// moves, hurts and gives a spawned copy, then saves in a slot and records game-wide
// progress. The process ends; a second process finds the slot, loads it and saves the
// restored game again: both saves hold the same state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/save/store.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;

// One script serves both processes, told apart by the global "saved". In the first run slot1 does
// not exist, so Ready loads nothing and Update moves the hero until frame 10 saves it. In the
// second run Ready finds the slot and OnLoad sets loaded to 1; the next Update turns that into 2
// and saves "check" once. The early return while "saved" is true keeps the restored hero still,
// since one more move would make the two saves differ.
const char* const kSaverScript = R"(package game

import "vorn/save"
import "vorn/scene"

script Saver {
	@export
	var bullet AssetRef<Prefab>
	@persist
	var health int = 10
	var frames int
	var loaded int

	func Ready() {
		if !save.GlobalBool("saved", false) && save.Exists("slot1") {
			save.Load("slot1")
		}
	}

	func Update(dt float) {
		frames++
		if save.GlobalBool("saved", false) {
			if loaded == 1 {
				loaded = 2
				save.Save("check")
			}
			return
		}
		p := node.Position()
		node.SetPosition(Vec2{p.X + 0.25, p.Y - 0.5})
		if frames == 5 {
			health = 6
			scene.Spawn(bullet, Vec2{3, 4})
		}
		if frames == 10 {
			save.SetGlobalBool("saved", true)
			save.SetGlobalInt("kills", 7)
			save.Save("slot1")
		}
	}

	func OnLoad() {
		loaded = 1
	}
}
)";

// The position starts at the origin so that the saved one follows from the script's steps alone.
// The asset id here has to equal the id in the bullet's meta file, or the script has nothing to
// spawn.
const char* const kHero = R"(  node "a0000000000000000000000000000031" name="Hero" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "save.Persist" version=1 { }
    component "engine.Script" version=7 {
      script "game.game.Saver" {
        bullet=asset("c0000000000000000000000000000031")
      }
    }
  }
)";

// The state a save holds, without the summary (its date and play time differ).
std::string stateOf(const save::Doc& d) {
  save::Doc body = d;
  body.Meta = save::Meta{};
  // The counter goes back in after the summary is cleared, so a difference in it still fails the
  // comparison.
  body.Meta.Counter = d.Meta.Counter;
  return save::Encode(body);
}

TEST(SaveEndToEnd, ASavedGameLoadsInANewProcessToTheSameState) {
  // The project and the user's config folder are kept apart: the saves are looked for under cfg
  // alone.
  clitest::Dir d, cfg;
  clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = d.path + "/game";
  clitest::WriteFile(root + "/scripts/game/saver.vns", kSaverScript);
  clitest::WriteFile(root + "/prefabs/bullet.vnprefab.meta",
                     "meta version=1 {\n  id=\"c0000000000000000000000000000031\"\n  importer=\"prefab\"\n"
                     "  importerVersion=1\n  settings {}\n}\n");
  clitest::WriteFile(root + "/prefabs/bullet.vnprefab",
                     "prefab version=1 {\n  node \"d0000000000000000000000000000031\" name=\"Bullet\" {\n"
                     "    node \"d0000000000000000000000000000032\" name=\"Tip\" { }\n  }\n}\n");
  std::string scene = clitest::ReadFile(root + "/scenes/main.vnscene");
  // The last brace closes the scene's outer block, so text inserted just before it lands inside
  // the scene.
  const size_t end = scene.rfind('}');
  ASSERT_NE(end, std::string::npos);
  scene.insert(end, kHero);
  clitest::WriteFile(root + "/scenes/main.vnscene", scene);
  r = clitest::Exec({"check", "--ensure-meta"}, root);
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  // Both runs get the same config folder, which is the only way the second process can find what
  // the first one saved.
  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", cfg.path}};
  // Thirty frames leave room after the save at frame 10, and in the second run for loading and
  // saving again.
  r = clitest::Exec({"run", "--headless", "--frames", "30"}, root, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("game saved slot=slot1"), std::string::npos) << r.err;

  fs::path saves;
  // The folder is found by its name, so the test does not depend on the path between it and the
  // config folder.
  for (const auto& e : fs::recursive_directory_iterator(cfg.path))
    if (e.is_directory() && e.path().filename() == "saves") saves = e.path();
  ASSERT_FALSE(saves.empty()) << "no saves folder under the user config folder";
  save::Store st(saves.string(), std::make_shared<platform::OSFiles>());
  auto first = st.Load("slot1");
  ASSERT_TRUE(first) << first.error().Text();
  // The bullet's child Tip does not count as a second spawned copy: one spawn gives one entry. The
  // size check also guards the index used further down.
  ASSERT_EQ(first->Spawned.size(), 1u);
  ASSERT_EQ(first->Nodes.size(), 1u);
  const std::string firstText = save::Encode(*first);
  // Ten updates ran before the save, the tenth one's move included: 10 * 0.25 = 2.5 and 10 * -0.5
  // = -5.
  EXPECT_NE(firstText.find("position=[2.5, -5]"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("health=6"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("kills=7"), std::string::npos) << firstText;

  r = clitest::Exec({"run", "--headless", "--frames", "30"}, root, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("game loaded slot=slot1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("game saved slot=check"), std::string::npos) << r.err;
  auto again = st.Load("check");
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->Spawned[0].Label, first->Spawned[0].Label) << "the copy keeps its persistent id";
  EXPECT_EQ(stateOf(*again), stateOf(*first));
  core::rewind::Hasher a, b;
  a.String(stateOf(*first));
  b.String(stateOf(*again));
  EXPECT_EQ(a.Sum(), b.Sum());
}

}  // namespace
}  // namespace vorn::cmd
