#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "vorn/app/run/fixture_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::app::run {
namespace {

using namespace runtesting;

// A game that adds a node to its scene at a given frame of a given pass (counted by the
// probe's registrations, one per opened run), so the two passes differ from there on.
std::shared_ptr<runProbe> divergingProbe(int pass, uint64_t frame) {
  auto probe = std::make_shared<runProbe>();
  runProbe* self = probe.get();
  probe->fn = [self, pass, frame](engine::Context& c) {
    if (self->registered != pass || c.Engine->FrameNumber() != frame) return;
    auto* s = c.World->ServiceAny("scene")->Ptr<scene::Scene>();
    s->Create(s->Root(), "late");
  };
  return probe;
}

TEST(Determinism, CheckpointsFallAtEveryIntervalAndAtTheLastFrame) {
  struct tc {
    int64_t frames, every;
    uint64_t divergeAt;  // frame of the second pass at which the game differs; 0: never
    int64_t want;
  };
  for (const tc& c : {tc{100, 30, 0, 0}, tc{100, 30, 45, 60}, tc{100, 30, 95, 100}, tc{100, 30, 20, 30},
                      tc{0, 0, 590, 600}, tc{0, 0, 61, 120}}) {
    fakes::TempProject tp;
    auto probe = divergingProbe(2, c.divergeAt);
    auto r = Determinism(tp.p, c.frames, c.every, 0, "", {probe}, 0, nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->Frames, c.frames < 1 ? 600 : c.frames);
    EXPECT_EQ(r->DivergedAt, c.want) << c.frames << "/" << c.every << "/" << c.divergeAt;
    EXPECT_NE(r->Final, StateSum{});
    EXPECT_EQ(probe->registered, 2);  // two passes, each on a fresh run
  }
}

TEST(Determinism, TheHashCoversOwnedKeyframedServicesAndNoViews) {
  fakes::TempProject tp;
  runLines log;
  Config cfg = runConfig(log);
  cfg.Seed = 7;
  auto a = Open(tp.p, {}, cfg);
  ASSERT_TRUE(a);
  engine::World* w = (*a)->Engine()->MainWorld();
  core::rewind::Hasher h;
  WorldState one = WorldHash(*w, h);
  // Owned keyframed services are hashed: the play world's input service, physics
  // simulation, debug drawing, audio voices, tweens and timers, animation playback, cameras,
  // gameplay, spawned copies, save games and the particles (which write nothing). Views (the input
  // reader, physics queries, collider outlines, the motion receiver) are not counted.
  EXPECT_EQ(one.Covered, (std::vector<std::string>{"scene", "input.service", "physics.sim", "debugdraw", "audio.voices",
                                                   "tween.service", "animation.service", "camera.service",
                                                   "gameplay.service", "spawn.service", "save.service", "particles.service"}));
  for (std::string view : {"scene.runner", "save.host", "inputactions.reader", "physics2d.queries",
                           "shapes2d.geometry", "motion2d.receiver"}) {
    EXPECT_EQ(std::count(one.Skipped.begin(), one.Skipped.end(), view), 0) << view;
  }
  EXPECT_EQ(std::count(one.Skipped.begin(), one.Skipped.end(), "asset.loader"), 1);
  // Each hash stands for the present state alone; the random source's state counts.
  EXPECT_EQ(WorldHash(*w, h).Sum, one.Sum);
  (void)w->Random->Uint64();
  EXPECT_NE(WorldHash(*w, h).Sum, one.Sum);
}

TEST(Determinism, AGameThatStopsEarlyFailsNamingTheFrame) {
  fakes::TempProject tp;
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context& c) {
    if (c.Engine->FrameNumber() == 4) c.Engine->Quit();
  };
  auto r = Determinism(tp.p, 20, 5, 1, "", {probe}, 0, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::regex_match(r.error().Text(), std::regex("the game stopped at frame [0-9]+: <nil>")))
      << r.error().Text();
}

TEST(Determinism, WordsAskForTheCheck) {
  struct tc {
    std::vector<std::string> words;
    bool want;
  };
  for (const tc& c : {tc{{}, false}, tc{{"-v"}, false}, tc{{"--determinism"}, true}, tc{{"-frames=5", "-determinism"}, true},
                      tc{{"--determinism=false"}, false}, tc{{"--determinism=0"}, true},
                      tc{{"-determinism=false", "--determinism"}, false}, tc{{"--determinismx"}, false}}) {
    std::string joined;
    for (const auto& w : c.words) joined += w + " ";
    EXPECT_EQ(WantsDeterminism(c.words), c.want) << joined;
  }
}

TEST(Determinism, TheToolReportsAgreementDivergenceAndUsageErrors) {
  struct tc {
    std::vector<std::string> words;
    uint64_t divergeAt;
    int code;
    std::string out, err;  // regular expressions
  };
  for (const tc& c : {
           tc{{"--determinism", "-frames=20", "-every=5"}, 0, 0, "determinism: ok, 20 frames, [0-9a-f]{16}\n", ""},
           tc{{"--determinism", "-frames=20", "-every=5", "-v"}, 0, 0,
              "covered: scene, input.service, physics.sim, debugdraw, audio.voices, tween.service, animation.service, "
              "camera.service, gameplay.service, spawn.service, save.service, particles.service\nnot covered: [a-z0-9., ]+\n"
              "determinism: ok, 20 frames, [0-9a-f]{16}\n",
              ""},
           tc{{"--determinism", "-frames=20", "-every=5"}, 7, 1, "", "determinism: the runs diverge by frame 10 of 20\n"},
           tc{{"--determinism", "-frames=x"}, 0, 2, "", "(.|\n)*-every int(.|\n)*"},
           tc{{"-h"}, 0, 0, "(.|\n)*-seed uint(.|\n)*", ""},
           tc{{"--determinism", "-scene=missing.vnscene"}, 0, 1, "", "vorn: vfs.io: cannot read the scene file(.|\n)*"},
       }) {
    fakes::TempProject tp;
    std::ostringstream out, err;
    int code = determinismTool(tp.p, c.words, out, err, {divergingProbe(2, c.divergeAt)}, nullptr);
    EXPECT_EQ(code, c.code) << c.words.back() << "\n" << err.str();
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(c.out))) << out.str();
    EXPECT_TRUE(std::regex_match(err.str(), std::regex(c.err))) << err.str();
  }
}

}  // namespace
}  // namespace vorn::app::run
