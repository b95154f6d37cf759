// Keyframes and the state hash of the camera service.
#include "vorn/contracts/scriptwait/scriptwait.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

// Checks what a camera keyframe brings back and what the state hash covers. Camera a leads by
// priority and b waits at x 10; the fixture's zero-length step settles on a. Tests pass time by
// hand through Step and compare digests from Sum around blends, captures and restores.
struct Keys : ::testing::Test {
  World w;
  Service* c = nullptr;
  H a, b;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    a = w.Cam("a", 1);
    b = w.Cam("b", 0, {10, 0});
    Step(0);
  }
  // Flush and transforms go before Update so that it reads the nodes as they now stand. Game and
  // real time get the same dt.
  void Step(float dt) {
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(dt, dt);
  }
  core::rewind::Digest Sum() {
    core::rewind::Hasher h;
    c->Hash(h);
    return h.Sum();
  }
};

TEST_F(Keys, RealTimeStateStaysOutOfTheHash) {
  const auto still = Sum();
  ASSERT_TRUE(c->BlendTo(b, 1, false));
  c->Shake("", 0.5f);
  // The override is hashed, so it has to go before the comparison; real-time progress is what
  // still differs.
  c->Release("", 1);
  Step(0.3f);
  EXPECT_EQ(Sum(), still) << "an unscaled blend and shake: only the same choices are hashed";
  ASSERT_TRUE(c->BlendTo(b, 0, true));
  EXPECT_NE(Sum(), still) << "the override is hashed";
}

TEST_F(Keys, RestoreEndsRealTimeBlendsWakingTheirWaitersAndResumesGameOnes) {
  // A waker that records what it was told.
  struct waker final : contracts::scriptwait::Waker {
    using vorn_contracts [[maybe_unused]] = engine::Contracts<contracts::scriptwait::Waker>;
    std::vector<uint64_t> woke;
    void Complete(uint64_t kind, uint64_t key) override {
      if (kind == BlendTypeKey()) woke.push_back(key);
    }
  };
  auto wk = std::make_shared<waker>();
  w.world->SetService("script.waker", engine::ServiceValue(wk));

  auto k = c->BlendTo(b, 1, false);
  ASSERT_TRUE(k && *k);
  Step(0.25f);
  auto key = c->Capture(nullptr);
  const auto atKey = Sum();
  c->Shake("fresh", 0.5f);
  Step(0.25f);
  c->Restore(*key);
  EXPECT_EQ(c->find("fresh"), nullptr) << "outputs made after the capture are gone";
  EXPECT_TRUE(c->BlendDone(*k)) << "the unscaled blend ended with the seek";
  EXPECT_EQ(wk->woke, std::vector<uint64_t>{*k}) << "and its waiters woke";
  EXPECT_EQ(Sum(), atKey);
  EXPECT_EQ(c->find("")->vcs.size(), 2u) << "the candidates of the output of the same name";

  // Game time: the blend resumes at its captured progress.
  w.vc(a).BlendTime = 0;
  // Zero seconds falls back to the camera's Blend Time, set to 0 just above, so a returns at once
  // and early holds no running blend.
  c->Release("", 0);
  Step(0);
  auto early = c->Capture(nullptr);
  w.vc(b).TimeDomain = TimeDomain::Game;
  auto g = c->BlendTo(b, 1, false);
  ASSERT_TRUE(g && *g);
  Step(0.25f);
  // Passing key gives up its storage: from here it holds this moment, not the first one.
  auto gk = c->Capture(key);
  EXPECT_EQ(gk, key) << "the previous keyframe's storage is reused";
  // Progress goes from 0.25 to 0.75; the restore has to undo that.
  Step(0.5f);
  c->Restore(*gk);
  EXPECT_FALSE(c->BlendDone(*g));
  EXPECT_FLOAT_EQ(c->find("")->blend.t, 0.25f);
  // Restoring a moment before the blend began wakes its waiters too.
  wk->woke.clear();
  c->Restore(*early);
  EXPECT_TRUE(c->BlendDone(*g));
  EXPECT_EQ(wk->woke, std::vector<uint64_t>{*g});
}

TEST_F(Keys, CaptureTwiceGivesEqualHashesAndFollowsDoNotCount) {
  auto k1 = c->Capture(nullptr);
  auto k2 = c->Capture(nullptr);
  const auto s = Sum();
  c->Restore(*k1);
  EXPECT_EQ(Sum(), s);
  c->Restore(*k2);
  EXPECT_EQ(Sum(), s);
  EXPECT_GT(k1->Size(), 0);
  // A follow record changes nothing of the hash.
  const H hero = w.Node("hero");
  auto* f = scene::Add<CameraFollow2D>(*w.s, a);
  *f = DefaultFollow();
  f->Target.Set(w.s.get(), hero);
  Step(0);
  w.Draw(a);
  // Guards the next check: without a follow record an equal hash would prove nothing.
  ASSERT_EQ(c->followList().size(), 1u);
  EXPECT_EQ(Sum(), s);
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
