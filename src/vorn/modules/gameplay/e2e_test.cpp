// A platformer played headless through the engine's frame loop with injected key
// presses: a character made from the platformer template runs along a ground of tiles
// (static physics boxes), jumps onto a ledge, is hit by spikes, falls into a pit's kill
// zone and comes back at the checkpoint it passed. Two runs with the same input agree
// over 600 frames, a rewind replays to the same state, and the respawn point goes
// through a save and a load.
#include <cmath>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/save/typed.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

namespace pin = vorn::platform::input;
namespace vntext = vorn::format::vntext;

const char* const kGame = R"(package game

import "vorn/input"

script Player {
	var died int
	var respawned int
	var damaged int
	var landed int

	func Ready() {
		h := node.Get<Health>()
		h.Died.Connect(OnDied)
		h.Damaged.Connect(OnDamaged)
		node.Get<Respawn>().Respawned.Connect(OnRespawned)
		node.Get<Motion2D>().Landed.Connect(OnLanded)
	}

	func FixedUpdate(dt float) {
		m := node.Get<Motion2D>()
		x := 0.0
		if input.Down(input.KeyRight) {
			x = 1.0
		}
		m.Move(x)
		if input.KeyPressed(input.KeySpace) {
			m.Jump()
		}
	}

	func OnDied(source NodeRef) {
		died++
	}

	func OnDamaged(amount int, source NodeRef) {
		damaged = damaged + amount
	}

	func OnRespawned() {
		respawned++
	}

	func OnLanded(speed float) {
		landed++
	}
}
)";

constexpr uint16_t kRight = 79, kSpace = 44;

struct platformer {
  World w;
  H hero, checkpoint, spikes, pit;
  // The driver's memory: it jumps at the wall, lets go over the ledge, then runs on.
  bool jumped = false, onLedge = false, ledgeSeen = false, right = false;
  int respawnsSeen = 0;

  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(w.Link(kGame));
    for (int x = -3; x <= 12; ++x) w.Tile({float(x), 1});  // the ground: its top at y = 0.5, to x = 12.5
    for (int x = 7; x <= 9; ++x) w.Tile({float(x), 0});    // the ledge: its top at y = -0.5, x 6.5 .. 9.5
    hero = w.FromTemplate("gameplay.platformer", "Hero", {0, -0.02f});
    auto* sc = scene::Add<scene::scriptcomp::ScriptComponent>(*w.s, hero);
    sc->Attachments.emplace();
    sc->Attachments->push_back({"game.Player", true, {}, std::nullopt});
    w.Get<Respawn>(hero)->Persist = true;
    checkpoint = w.FromTemplate("gameplay.checkpoint", "Checkpoint", {3, 0});
    spikes = w.Node("Spikes", {11, 0.2f});
    *scene::Add<Hitbox2D>(*w.s, spikes) = DefaultHitbox();
    pit = w.FromTemplate("gameplay.killzone", "Pit", {15, 6});
    w.Get<KillZone2D>(pit)->Area = {-4, -1, 8, 2};
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  Motion2D& m() { return *w.Get<Motion2D>(hero); }
  Vec2 pos() { return w.s->WorldPosition(hero); }
  int64_t field(std::string_view f) { return w.Field(hero, "game.Player", f)->Int(); }

  // One frame: keys chosen from the state the last frame left, then the frame.
  void step() {
    if (field("respawned") != respawnsSeen) {
      respawnsSeen = int(field("respawned"));
      jumped = onLedge = false;
    }
    const bool grounded = m().Grounded;
    if (grounded && pos().Y < -0.9f) onLedge = ledgeSeen = true;
    const bool want = !(jumped && !onLedge && !grounded && pos().X > 7.2f);
    if (want != right) {
      if (want) {
        w.input.ApplyKeyDown(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{}, false);
      } else {
        w.input.ApplyKeyUp(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{});
      }
      right = want;
    }
    const bool jump = !jumped && grounded && m().OnWall;
    if (jump) {
      w.input.ApplyKeyDown(pin::Scancode{kSpace}, pin::Keycode{}, pin::Mods{}, false);
      jumped = true;
    }
    w.Frame();
    if (jump) w.input.ApplyKeyUp(pin::Scancode{kSpace}, pin::Keycode{}, pin::Mods{});
  }
};

TEST(GameplayEndToEnd, APlatformerRunsJumpsIsHitDiesAndRespawnsAtTheCheckpoint) {
  platformer p;
  ASSERT_NO_FATAL_FAILURE(p.open());
  p.w.Frames(20);
  EXPECT_TRUE(p.m().Grounded);
  EXPECT_EQ(p.w.Get<Health>(p.hero)->Current, 3) << "a new Health starts at Max at its first step";

  bool died = false;
  int frames = 0;
  for (; frames < 600 && p.field("respawned") == 0; ++frames) {
    p.step();
    died = died || p.w.Get<Health>(p.hero)->Dead;
  }
  ASSERT_LT(frames, 600) << "the run ends with a respawn";
  EXPECT_TRUE(p.ledgeSeen) << "the character stood on the ledge";
  EXPECT_TRUE(died);
  EXPECT_EQ(p.field("damaged"), 1) << "the spikes hit once";
  EXPECT_EQ(p.field("died"), 1);
  EXPECT_EQ(p.field("respawned"), 1);
  EXPECT_GE(p.field("landed"), 2);
  const Stats st = p.w.svc()->Stats();
  EXPECT_EQ(st.Hits, 1u);
  EXPECT_EQ(st.Deaths, 1u);
  EXPECT_EQ(st.Respawns, 1u);
  EXPECT_GT(st.Casts, st.Controllers);

  // The teleport runs at the next fixed step; the character is back, whole, at the
  // checkpoint's position.
  p.w.input.ApplyKeyUp(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{});
  p.w.Frames(20);
  EXPECT_NEAR(p.pos().X, 3, 0.05f);
  EXPECT_NEAR(p.pos().Y, 0, 0.05f);
  EXPECT_TRUE(p.m().Grounded);
  const Health& hp = *p.w.Get<Health>(p.hero);
  EXPECT_FALSE(hp.Dead);
  EXPECT_EQ(hp.Current, 3);
  EXPECT_EQ(p.w.logs->count("WARN [gameplay]"), 0);
}

TEST(GameplayEndToEnd, TwoRunsAgreeOver600FramesAndARewindReplays) {
  platformer a, b;
  ASSERT_NO_FATAL_FAILURE(a.open());
  ASSERT_NO_FATAL_FAILURE(b.open());
  for (int i = 1; i <= 600; ++i) {
    a.step();
    b.step();
    if (i % 60 == 0) {
      ASSERT_EQ(a.w.Hash(), b.w.Hash()) << "frame " << i;
    }
    if (i == 300) {
      // A keyframe of every stateful part, 60 frames on, back, and the same 60 frames.
      auto* sim = physics::SimOf(a.w.world);
      const std::shared_ptr<core::rewind::Key> scene = a.w.s->Capture(nullptr), scripts = a.w.r->Capture(nullptr),
                                               phys = sim->Capture(nullptr), game = a.w.svc()->Capture(nullptr);
      EXPECT_EQ(game->Size(), 0);
      const core::clock::Time clock = *a.w.world->Time;
      const uint64_t random = a.w.random.State();
      const bool jumped = a.jumped, onLedge = a.onLedge, right = a.right;
      const int seen = a.respawnsSeen;
      const auto atKey = a.w.Hash();
      for (int k = 0; k < 60; ++k) a.step();
      const auto ahead = a.w.Hash();
      a.w.s->Restore(*scene);
      a.w.r->Restore(*scripts);
      sim->Restore(*phys);
      a.w.svc()->Restore(*game);
      *a.w.world->Time = clock;
      a.w.random.SetState(random);
      a.jumped = jumped;
      a.onLedge = onLedge;
      a.respawnsSeen = seen;
      if (a.right != right) {
        if (right) {
          a.w.input.ApplyKeyDown(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{}, false);
        } else {
          a.w.input.ApplyKeyUp(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{});
        }
        a.right = right;
      }
      a.w.input.BeginFrame();
      ASSERT_EQ(a.w.Hash(), atKey);
      for (int k = 0; k < 60; ++k) a.step();
      ASSERT_EQ(a.w.Hash(), ahead);
      for (int k = 0; k < 60; ++k) b.step();
      i += 60;
    }
  }
  EXPECT_EQ(a.w.Hash(), b.w.Hash());
  EXPECT_GE(a.field("respawned"), 1);
}

// Writes saved node references as NodeID texts and reads them back, as the save-game
// service does for nodes of the loaded scene.
struct byNodeID final : save::Refs, save::Resolver {
  scene::Scene* s;
  explicit byNodeID(scene::Scene* sc) : s(sc) {}
  std::optional<vntext::Value> RefValue(scene::NodeHandle h) override {
    if (!s->IsAlive(h)) return std::nullopt;
    return vntext::String(s->ID(h).String());
  }
  std::optional<scene::NodeHandle> ResolveRef(const vntext::Value& v) override {
    auto id = core::ids::ParseNodeID(v.Str());
    if (!id) return std::nullopt;
    const H h = s->Handle(*id);
    if (!s->IsAlive(h)) return std::nullopt;
    return h;
  }
};

TEST(GameplayEndToEnd, ASaveAndALoadRestoreTheCheckpointsRespawnPoint) {
  platformer p;
  ASSERT_NO_FATAL_FAILURE(p.open());
  for (int i = 0; i < 600 && p.field("respawned") == 0; ++i) p.step();
  const Respawn& r = *p.w.Get<Respawn>(p.hero);
  ASSERT_TRUE(r.st.hasPri);
  EXPECT_EQ(r.st.point, (Vec2{3, 0}));

  auto section = newRespawnSection();
  EXPECT_EQ(section->Version(), 1);
  byNodeID refs(p.w.s.get());
  vntext::Node saved;
  save::Writer wr(&saved, &refs);
  ASSERT_TRUE(section->Save(*p.w.world, wr));
  ASSERT_EQ(saved.Blocks.size(), 1u);

  // The point moves on (a script sets it, unranked); the load brings the checkpoint's back.
  Respawn& live = *p.w.Get<Respawn>(p.hero);
  live.SetPoint({-50, -50});
  live.st.hasPri = false;
  live.st.priority = 9;
  save::Reader rd(&saved, &refs);
  ASSERT_TRUE(section->Load(*p.w.world, &rd));
  EXPECT_EQ(live.st.point, (Vec2{3, 0}));
  EXPECT_TRUE(live.st.hasPoint);
  EXPECT_TRUE(live.st.hasPri);
  EXPECT_EQ(live.st.priority, 0);

  // The next death brings the character back there.
  p.w.input.ApplyKeyUp(pin::Scancode{kRight}, pin::Keycode{}, pin::Mods{});
  p.w.Get<Health>(p.hero)->Kill({});
  p.w.Frames(40);
  EXPECT_NEAR(p.pos().X, 3, 0.05f);
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
