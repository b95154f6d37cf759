// The playback service driven step by step: commands, time, ends, restores, seeks,
// shared properties, reloads, and the module's event table, section and codecs.
#include <limits>

#include "vorn/anim/graph.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/modules/animation/fixture_test.hpp"

namespace vorn::modules::animation {

// Breaks the service's records the way a faulty change would.
struct serviceAccess {
  static void slotsSwapped(Service& s) { std::swap(s.list.front(), s.list.back()); }
  static void strayRecord(Service& s) { s.list.pop_back(); }
  static void futureMark(Service& s) { s.list.front()->mark = s.mark + 1; }
};

}  // namespace vorn::modules::animation

namespace vorn::modules::animation::animtest {

namespace {

namespace vt = vorn::format::vntext;

const AssetID kClip{0xa, 7}, kOther{0xa, 8};

// A clip moving transform.position.x from 0 to 4 over its length, with events.
std::string slide(const std::string& loop, const std::string& extra = "", const std::string& onEnd = "hold",
                  float length = 1) {
  const std::string L = std::to_string(length);
  return "anim version=1 length=" + L + " loop=" + loop +
         " {\n  track prop=\"transform.position.x\" kind=float32 authority=simulation onEnd=" + onEnd +
         " {\n    key t=0 v=0 interp=linear {}\n    key t=" + L + " v=4 {}\n  }\n" + extra + "}\n";
}

struct players {
  World w;
  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  H player(const std::string& name, AssetID clip, H parent = {}) {
    const H n = w.Node(name, {}, parent);
    auto* p = scene::Add<AnimationPlayer>(*w.s, n);
    *p = DefaultPlayer();
    p->Clip.ID = clip;
    w.s->Flush();
    w.s->UpdateTransforms();  // as a loaded scene is: current active flags
    return n;
  }
  AnimationPlayer& get(H n) { return *scene::Get<AnimationPlayer>(*w.s, n); }
  float x(H n) { return w.s->Local(n).Position.X; }
  void step(float dt, int n = 1) {
    for (int i = 0; i < n; ++i) w.svc()->Fixed(dt);
  }
};

TEST(AnimationPlayer, ValidateFindsBrokenRecords) {
  const struct {
    const char* what;
    void (*breakIt)(Service&);
    std::string want;
  } cases[] = {
      {"swapped", serviceAccess::slotsSwapped, "player record is not at its slot"},
      {"stray", serviceAccess::strayRecord, "player list does not hold every record"},
      {"mark", serviceAccess::futureMark, "player record is marked by a later bind pass"},
  };
  for (const auto& c : cases) {
    players t;
    ASSERT_NO_FATAL_FAILURE(t.open());
    t.w.assets.ImportClip(kClip, slide("loop"));
    t.player("A", kClip);
    t.player("B", kClip);
    t.step(0.25f);
    EXPECT_EQ(t.w.svc()->Validate(), "") << c.what;
    c.breakIt(*t.w.svc());
    EXPECT_EQ(t.w.svc()->Validate(), c.want) << c.what;
  }
}

TEST(AnimationPlayer, OnceClipEndsWithFinishedAndRestoresOnStop) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, slide("once"));
  const H n = t.player("P", kClip);
  t.step(0.25f);
  EXPECT_TRUE(t.get(n).Playing);
  EXPECT_FLOAT_EQ(t.x(n), 1);
  t.step(0.25f, 3);
  EXPECT_FALSE(t.get(n).Playing);
  EXPECT_FLOAT_EQ(t.get(n).Time, 1);
  EXPECT_FLOAT_EQ(t.x(n), 4);  // held at the end

  // Restore tracks go back to the value from before Play when stopped.
  t.w.assets.ImportClip(kOther, slide("loop", "", "restore"));
  const H r = t.player("R", kOther);
  t.w.s->SetLocal(r, scene::Transform2D{{9, 0}, 0, {1, 1}});
  t.step(0.25f, 2);
  EXPECT_FLOAT_EQ(t.x(r), 2);
  Stop(t.get(r));
  t.step(0.25f);
  EXPECT_FLOAT_EQ(t.x(r), 9);
  EXPECT_FALSE(t.get(r).Playing);
}

TEST(AnimationPlayer, CommandsApplyInAFixedOrder) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, slide("loop"));
  const H n = t.player("P", kClip);
  AnimationPlayer& p = t.get(n);
  p.PlayOnStart = false;
  // Play then Pause in one frame: started and held on the same step.
  Play(p, {});
  Pause(p);
  t.step(0.25f);
  EXPECT_FALSE(t.get(n).Playing);
  EXPECT_TRUE(t.get(n).st.playing);
  EXPECT_EQ(t.get(n).Time, 0);
  // Play then Stop leaves only Stop; Stop then Play only Play.
  Play(t.get(n), {});
  Stop(t.get(n));
  EXPECT_EQ(t.get(n).st.cmd, cmdStop);
  Play(t.get(n), {});
  EXPECT_EQ(t.get(n).st.cmd, cmdPlay);
  t.step(0.25f, 3);
  EXPECT_FLOAT_EQ(t.get(n).Time, 0.75f);
  // A seek on a looping clip stays in the current cycle and fires nothing in between.
  t.step(0.25f, 4);
  EXPECT_EQ(t.get(n).Cycle, 1);
  Seek(t.get(n), 0.5f);
  t.step(0.f);
  EXPECT_DOUBLE_EQ(t.get(n).st.time, 1.5);
  // A non-finite speed does not move time.
  t.get(n).Speed = std::numeric_limits<float>::quiet_NaN();
  t.step(0.25f);
  EXPECT_DOUBLE_EQ(t.get(n).st.time, 1.5);
}

TEST(AnimationPlayer, PlayWaitsForAClipAndEventsNeedDeclaring) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  const H n = t.player("P", kClip);  // nothing imported yet
  t.step(0.25f);
  EXPECT_FALSE(t.get(n).Playing);
  EXPECT_EQ(t.get(n).st.cmd, cmdPlay);
  t.w.assets.ImportClip(kClip, slide("loop", "  event t=0.5 name=\"Jump\" {}\n"));
  t.w.assets.Bump();
  t.step(0.25f);
  EXPECT_TRUE(t.get(n).Playing);
  t.step(0.25f, 4);
  EXPECT_EQ(t.w.logs->count("ANM003: event Jump is not declared in Project Settings → Animation"), 1);
}

TEST(AnimationPlayer, TheFirstBinderKeepsASharedProperty) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, slide("loop"));
  const std::string lanes =
      "anim version=1 length=1 loop=loop {\n"
      "  track \"T\" prop=\"transform.position\" kind=vec2 authority=simulation {\n    key t=0 v=[7, 7] {}\n  }\n"
      "  track \"T\" prop=\"transform.rotation\" kind=float32 authority=simulation {\n    key t=0 v=1 {}\n  }\n}\n";
  t.w.assets.ImportClip(kOther, lanes);
  const H target = t.w.Node("T");
  const H a = t.player("A", kOther);
  ASSERT_TRUE(t.w.s->Reparent(target, a, -1));
  const H b = t.player("B", kClip, a);  // B drives its own x; A drives T's whole position
  (void)b;
  const H c = t.player("C", kOther);     // C names a missing child: ANM005
  t.w.s->Flush();
  t.w.s->UpdateTransforms();
  t.step(0.25f);
  EXPECT_FLOAT_EQ(t.w.s->Local(target).Position.X, 7);
  EXPECT_FLOAT_EQ(t.w.s->Local(target).Rotation, 1);
  EXPECT_EQ(t.w.logs->count("ANM005: track T: transform.position: the target node is missing"), 1);
  (void)c;
  // A track on a property another owner claims is off, naming that owner.
  auto table = scene::propclaim::Ensure(t.w.world);
  const auto owner = scene::propclaim::Register(table.get(), "gameplay");
  scene::propclaim::Begin(table.get(), owner);
  scene::propclaim::Claim(table.get(), owner, target,
                          scene::propref::TransformRef(*t.w.s, target, scene::propref::Part::Rotation));
  t.w.s->SetLocal(target, scene::Transform2D{{0, 0}, 3, {1, 1}});
  t.step(0.25f, 2);
  EXPECT_FLOAT_EQ(t.w.s->Local(target).Rotation, 3);
  EXPECT_EQ(t.w.logs->count("ANM004: track T: transform.rotation: gameplay drives this property; the track is off"), 1);
}

TEST(AnimationPlayer, ReloadsKeepOrStopThePlayer) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, slide("loop", "", "hold", 1));
  const H n = t.player("P", kClip);
  t.step(0.25f, 2);
  // Keys moved, length doubled: the player keeps its relative position.
  t.w.assets.ImportClip(kClip, slide("loop", "", "hold", 2));
  t.w.assets.Bump();
  t.step(0.f);
  EXPECT_DOUBLE_EQ(t.get(n).st.time, 1.0);
  EXPECT_TRUE(t.get(n).Playing);
  // A failed reload keeps the decoded clip playing.
  t.w.assets.clips[kClip] = std::make_shared<const vfs::Bytes>(vfs::Bytes{'V', 'N', 'A', 'N'});
  t.w.assets.Bump();
  t.step(0.25f);
  EXPECT_TRUE(t.get(n).Playing);
  EXPECT_FLOAT_EQ(t.x(n), 2.5f);
  // Other tracks: stopped, ANM008 once.
  t.w.assets.ImportClip(kClip, "anim version=1 length=1 {\n  track prop=\"transform.rotation\" kind=float32 {\n"
                               "    key t=0 v=0 {}\n  }\n}\n");
  t.w.assets.Bump();
  t.step(0.25f);
  EXPECT_FALSE(t.get(n).Playing);
  EXPECT_EQ(t.w.logs->count("ANM008: the clip was reimported with other tracks; the player stopped"), 1);
}

TEST(AnimationPlayer, KeyframesRestoreBindingState) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  EXPECT_EQ(t.w.svc()->Capture(nullptr)->Size(), 0);
  t.w.assets.ImportClip(kClip, slide("loop", "", "restore"));
  const H n = t.player("P", kClip);
  EXPECT_EQ(t.w.svc()->Capture(nullptr)->Size(), 8 + 4);  // no record yet: count -1
  t.get(n).PlayOnStart = false;
  t.w.s->SetLocal(n, scene::Transform2D{{5, 0}, 0, {1, 1}});
  t.step(0.25f);  // bound, not live
  auto before = t.w.svc()->Capture(nullptr);
  EXPECT_EQ(before->Size(), 8 + 4 + 40 * 2 + 1);
  auto sceneBefore = t.w.s->Capture(nullptr);
  Play(t.get(n), {});
  t.step(0.25f, 2);
  EXPECT_FLOAT_EQ(t.x(n), 2);
  // Back to before Play: the track is not live again, so the next Play reads a fresh base.
  t.w.s->Restore(*sceneBefore);
  t.w.svc()->Restore(*before);
  t.w.s->SetLocal(n, scene::Transform2D{{6, 0}, 0, {1, 1}});
  Play(t.get(n), {});
  t.step(0.25f);
  Stop(t.get(n));
  t.step(0.25f);
  EXPECT_FLOAT_EQ(t.x(n), 6);
}

// Presentation tracks are shown between fixed steps at the interpolated time and never touch
// the simulated transform; an unscaled player advances only by the unscaled frame time, so
// fixed steps (the game clock) leave it where it is.
TEST(AnimationPlayer, PresentationPosesAndTheUnscaledClock) {
  const std::string shown = "anim version=1 length=1 loop=loop {\n"
                            "  track prop=\"transform.position.x\" kind=float32 authority=presentation {\n"
                            "    key t=0 v=0 interp=linear {}\n    key t=1 v=4 {}\n  }\n}\n";
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, shown);
  const H game = t.player("Game", kClip);
  const H menu = t.player("Menu", kClip);
  t.get(menu).TimeDomain = TimeDomain::Unscaled;
  auto presented = [&](H n) {
    const scene::PresentationLocalResult r = t.w.s->PresentationLocal(n);
    EXPECT_TRUE(r.Has);
    return r.Local.Position.X;
  };

  t.step(0.25f);
  t.w.svc()->Present(0.5f, 0.25f, 0.1f);
  EXPECT_NEAR(presented(game), (0.25f + 0.5f * 0.25f) * 4, 1e-4f);
  EXPECT_NEAR(presented(menu), 0.1f * 4, 1e-4f);
  EXPECT_EQ(t.x(game), 0) << "a presentation track leaves the simulated transform alone";
  EXPECT_EQ(t.x(menu), 0);

  // The game pauses (no fixed steps) while frames go on: only the unscaled player moves.
  for (int i = 0; i < 3; ++i) t.w.svc()->Present(0.5f, 0.25f, 0.1f);
  EXPECT_NEAR(presented(game), (0.25f + 0.5f * 0.25f) * 4, 1e-4f);
  EXPECT_NEAR(presented(menu), 0.4f * 4, 1e-4f);
  // Fixed steps move the game player's time and not the unscaled one's.
  t.step(0.25f, 2);
  t.w.svc()->Present(0, 0.25f, 0);
  EXPECT_NEAR(presented(game), 0.75f * 4, 1e-4f);
  EXPECT_NEAR(presented(menu), 0.4f * 4, 1e-4f);
  EXPECT_EQ(t.w.logs->count("WARN [animation]"), 0);
}

TEST(AnimationPlayer, WarmStepsAllocateNothing) {
  players t;
  ASSERT_NO_FATAL_FAILURE(t.open());
  t.w.assets.ImportClip(kClip, slide("loop", "  event t=0.5 name=\"Footstep\" {}\n"));
  t.w.assets.ImportClip(kOther, slide("pingPong", "", "hold", 0.75f));
  for (int i = 0; i < 20; ++i) t.player("P" + std::to_string(i), i % 2 ? kClip : kOther);
  // Warm: every list has grown to its size, the events included.
  for (int i = 0; i < 90; ++i) {
    t.step(1.f / 60);
    t.w.svc()->Present(0.5f, 1.f / 60, 1.f / 60);
  }
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 120; ++i) {
    t.step(1.f / 60);
    t.w.svc()->Present(0.5f, 1.f / 60, 1.f / 60);
  }
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
}

TEST(AnimationModule, EventTableSectionAndCodecs) {
  Module m;
  EXPECT_EQ(m.EventID("Footstep").first, 0);
  EXPECT_EQ(m.EventID("Hit").first, 1);
  EXPECT_EQ(m.EventID("Nobody").first, -1);
  for (int64_t id : {int64_t(2), int64_t(-1), int64_t(1) << 32}) EXPECT_EQ(m.EventName(id), "") << id;
  m.SetEvents({{"Hit", PayloadInt}, {"Land", PayloadNone}, {"Land", PayloadBool}});
  EXPECT_EQ(m.EventID("Land").first, 2);
  EXPECT_EQ(m.Events()[1].Payload, PayloadFloat);
  EXPECT_EQ(m.Events().size(), 3u);

  struct Case {
    std::string src, want;
  } cases[] = {
      {"animation {\n  sound \"x\" {}\n}", "project.bad_file: animation: unknown block sound"},
      {"animation {\n  event \"Land\" payload=double {}\n}",
       "project.bad_file: animation: event Land has unknown payload double"},
      {"animation {\n  event \"Land\" payload=3 {}\n}", "project.bad_file: animation: event Land has unknown payload "},
      {"animation {\n  event \"Land\" {}\n  event \"Land\" {}\n}",
       "project.bad_file: animation: event Land is declared twice"},
      {"animation {\n  event {}\n}", "project.bad_file: animation: an event needs a name"},
  };
  for (const Case& c : cases) {
    auto doc = vt::Parse(c.src, "p");
    ASSERT_TRUE(doc);
    Settings s;
    auto ok = decodeSettings(*doc, &s);
    if (ok) ok = validateSettings(&s);
    ASSERT_FALSE(ok) << c.src;
    EXPECT_EQ(ok.error().Text(), c.want);
  }
  auto doc = vt::Parse("animation {\n  event \"Land\" {}\n  event \"Dash\" payload=\"int\" {}\n}\n", "p");
  Settings s;
  ASSERT_TRUE(decodeSettings(*doc, &s));
  EXPECT_EQ(s.Events[1].Payload, PayloadInt);
  vt::Node out;
  out.Head = "animation";
  encodeSettings(&s, out);
  EXPECT_EQ(vt::Write(out), "animation {\n  event \"Land\" {}\n  event \"Dash\" payload=int {}\n}\n");
  EXPECT_EQ(settingsNames(&s, "events"), (std::vector<std::string>{"Land", "Dash"}));

  // The engine's built-in clips and controller decode through the loader's codecs.
  auto codec = Codec();
  for (uint64_t lo : {0xb10, 0xb11, 0xb12, 0xb13}) {
    auto text = asset::BuiltinAnimText(asset::BuiltinID(lo));
    ASSERT_TRUE(text) << lo;
    auto d = vt::Parse(*text, "b");
    ASSERT_TRUE(d);
    auto bytes = codec->Clip(*d);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    EXPECT_TRUE(anim::Unmarshal(*bytes));
  }
  auto d = vt::Parse(asset::platformerCtrlText(), "c");
  ASSERT_TRUE(d);
  auto g = codec->Controller(*d);
  ASSERT_TRUE(g) << g.error().Text();
  EXPECT_EQ(g->Problems, 0u);
  EXPECT_TRUE(anim::UnmarshalGraph(g->Artifact));
}

}  // namespace
}  // namespace vorn::modules::animation::animtest
