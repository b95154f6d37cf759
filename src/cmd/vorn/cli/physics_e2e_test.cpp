// Physics in a real project: a project made with `vorn new` gets a static ground and a
// dynamic crate whose script waits for the collision event and then pushes the crate on.
// The game runs headless: the crate lands and moves on, two runs of 600 frames give the
// same state hashes, and a rewind to a keyframe restores the bodies and replays to the
// same hash.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/contracts/scriptfields/scriptfields.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::cmd {
namespace {

using clitest::Captured;

const char* const kCrateScript = R"(package game

import "vorn/physics"

script Crate {
	var hits int
	var pushed bool
	var below float
	var mask int
	var near int
	var worldLayer int
	var stays int

	func OnCollisionEnter(other NodeRef, contact physics.Contact) {
		if contact.Normal.Y < 0 {
			hits++
		}
	}

	func OnCollisionStay(other NodeRef, contact physics.Contact) {
		stays++
	}

	func FixedUpdate(dt float) {
		if below == 0 {
			hit := physics.Raycast(node.Position(), Vec2{Y: 1}, 20)
			if hit.Hit {
				below = hit.Distance
			}
			out := []NodeRef{nil, nil}
			near = physics.OverlapCircle(Vec2{0, 5}, 1, out)
		}
		mask = physics.LayerMask("Default")
		worldLayer = physics.Layer("World")
		if hits > 0 && !pushed {
			pushed = true
			body := node.Get<physics.Body2D>()
			body.ApplyImpulse(Vec2{3, 0})
		}
	}
}
)";

const char* const kPhysicsNodes = R"(  node "a0000000000000000000000000000010" name="Ground" enabled=true layers=1 {
    transform {
      position=[0, 5]
      rotation=0
      scale=[1, 1]
    }
    component "physics.BoxCollider2D" version=1 {
      size=[40, 1]
    }
  }
  node "a0000000000000000000000000000011" name="Crate" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "physics.Body2D" version=1 {
      type=dynamic
      interpolate=true
    }
    component "physics.BoxCollider2D" version=1 {
      size=[1, 1]
      friction=0.2
    }
    component "engine.Script" version=7 {
      script "game.game.Crate" { }
    }
  }
)";

// Every keyframed service of the main world, with its clock and random source.
struct physicsKeyframe {
  std::map<std::string, std::shared_ptr<core::rewind::Key>> keys;
  core::clock::Time clock;
  uint64_t random = 0;
};

core::rewind::Keyframer* physicsKeyframer(const engine::ServiceValue& v) {
  core::rewind::Keyframer* k = v.Ptr<core::rewind::Keyframer>();
  if (!k)
    if (auto* p = v.Ptr<core::rewind::Provider>()) k = p->Keyframer();
  return k;
}

physicsKeyframe physicsCapture(engine::World& w) {
  physicsKeyframe k;
  w.EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
    if (auto* kf = physicsKeyframer(v)) k.keys[id] = kf->Capture(nullptr);
  });
  k.clock = *w.Time;
  k.random = w.Random->State();
  return k;
}

// The scene first: the script runtime matches its instances to the restored nodes.
void physicsRestore(engine::World& w, const physicsKeyframe& k) {
  auto restore = [&](bool sceneOnly) {
    w.EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
      if ((id == "scene") != sceneOnly) return;
      auto it = k.keys.find(id);
      if (it == k.keys.end()) return;
      if (auto* kf = physicsKeyframer(v)) kf->Restore(*it->second);
    });
  };
  restore(true);
  restore(false);
  *w.Time = k.clock;
  w.Random->SetState(k.random);
}

// The state hash of every keyframed service of the world, by service.
std::map<std::string, core::rewind::Digest> physicsServiceHashes(engine::World& w) {
  std::map<std::string, core::rewind::Digest> out;
  w.EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
    if (auto* kf = physicsKeyframer(v)) {
      core::rewind::Hasher h;
      kf->Hash(h);
      out[id] = h.Sum();
    }
  });
  return out;
}

// The scripts of the physics documentation's try-out entries, one for each component,
// compile in a real project against the engine's whole script surface.
TEST(PhysicsEndToEnd, TheDocumentationTryScriptsCompile) {
  clitest::Dir d;
  Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = d.path + "/game";
  int scripts = 0;
  for (const auto& [path, text] : modules::physics::embedded()) {
    if (!path.starts_with("res/docs/try/") || !path.ends_with(".vns")) continue;
    ++scripts;
    clitest::WriteFile(root + "/scripts/trydemo/" + std::string(path.substr(13)), std::string(text));
  }
  EXPECT_EQ(scripts, 8);
  // The scripts are new files of the project: their .meta files are written, not reported.
  r = clitest::Exec({"check", "--ensure-meta"}, root);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "check: ok\n") << r.err;
  EXPECT_EQ(r.err.find("VNS"), std::string::npos) << "no script warning either: " << r.err;
}

TEST(PhysicsEndToEnd, ACrateLandsPushesOnAndReplaysDeterministically) {
  clitest::Dir d;
  Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = d.path + "/game";
  clitest::WriteFile(root + "/scripts/game/crate.vns", kCrateScript);
  clitest::AddToMainScene(root, kPhysicsNodes);

  r = clitest::Exec({"test", "--determinism", "--frames", "600", "--every", "100"}, root);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("determinism: ok, 600 frames, ")) << r.out << r.err;

  app::run::Config cfg = clitest::PlayConfig(3);
  cfg.Logger = core::log::New({});
  auto opened = clitest::OpenToPlay(root, cfg);
  ASSERT_TRUE(opened);
  auto& game = *opened;
  engine::Engine* e = game.Engine();
  engine::World& w = *e->MainWorld();
  ASSERT_TRUE(engine::ServiceOf<core::rewind::Keyframer>(&w, "physics.sim"));
  ASSERT_TRUE(w.ServiceAny("physics2d.queries"));

  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(e->Step(game.Driver())) << "the game stopped";
  };
  core::rewind::Hasher h;
  run(20);  // still falling
  const physicsKeyframe k = physicsCapture(w);
  const auto atKey = app::run::WorldHash(w, h).Sum;
  run(160);
  const auto ahead = physicsServiceHashes(w);
  const auto crate = game.Scene->Find(game.Scene->Root(), "Crate");
  ASSERT_TRUE(game.Scene->IsAlive(crate));
  const auto landed = game.Scene->Local(crate).Position;
  auto fields = engine::ServiceOf<contracts::scriptfields::Fields>(&w, "script.fields");
  auto fieldOf = [&](const char* name) -> uint64_t {
    auto ref = fields->ResolveField(crate, "game.game.Crate", name);
    if (!ref) return ~uint64_t(0);
    auto v = fields->LoadField(*ref);
    return v ? v->A : ~uint64_t(0);
  };
  auto hitsOf = [&] { return int64_t(fieldOf("hits")); };
  const int64_t hits = hitsOf();
  EXPECT_GE(hits, 1);
  // The script's own queries: the ground below the crate (its own body left out), one
  // body near the ground's middle, and the mask of the default layer.
  const float below = std::bit_cast<float>(uint32_t(fieldOf("below")));
  EXPECT_GT(below, 4.0f);
  EXPECT_LE(below, 4.5f);
  EXPECT_EQ(fieldOf("near"), 1u);
  EXPECT_EQ(fieldOf("mask"), 1u);
  const uint64_t stays = fieldOf("stays");
  EXPECT_GT(stays, 10u) << "the resting crate hears OnCollisionStay every fixed step";
  EXPECT_LT(stays, 1000u);
  EXPECT_EQ(fieldOf("worldLayer"), 2u) << "the 2D template declares the layers Default, Player and World";
  EXPECT_NEAR(landed.Y, 4.0f, 0.05f) << "the crate rests on the ground";
  EXPECT_GT(landed.X, 0.2f) << "the script pushed the crate on after the collision event";
  const auto after = app::run::WorldHash(w, h);
  EXPECT_NE(std::find(after.Covered.begin(), after.Covered.end(), "physics.sim"), after.Covered.end());
  ASSERT_TRUE(ahead.contains("physics.sim") && ahead.contains("scene"));

  // Back to the keyframe: the same state, and the replay ends in the same state.
  physicsRestore(w, k);
  EXPECT_EQ(app::run::WorldHash(w, h).Sum, atKey);
  EXPECT_LT(game.Scene->Local(crate).Position.Y, 1.0f);
  run(160);
  // The replay ends in the same physics and scene state. (The script runtime's own
  // bookkeeping hashes differently after a replay even for a script that only counts its
  // fixed updates, so its field is compared instead.)
  const auto replayed = physicsServiceHashes(w);
  EXPECT_EQ(replayed.at("physics.sim"), ahead.at("physics.sim"));
  EXPECT_EQ(replayed.at("scene"), ahead.at("scene"));
  EXPECT_EQ(game.Scene->Local(crate).Position, landed);
  EXPECT_EQ(hitsOf(), hits);
  game.Close();
}

}  // namespace
}  // namespace vorn::cmd
