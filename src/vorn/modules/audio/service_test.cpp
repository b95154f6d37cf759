/*
 * Exercises the audio service end to end in a World: clips are generated or built in, events are
 * small data documents, and sounds are started by handle, by scene component or by script. Stop
 * and Restore change what the service reports at once, while natural ends, node changes and game
 * pauses show up only after World frames, each 1/32 s of game time. Tests therefore act, step a
 * counted number of frames and then compare handles, voice counts and mixer gains. Worlds are not
 * shared between tests, so voices, cooldowns and random state cannot leak from one to the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vorn/asset/builtin.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/modules/audio/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::audio {

// Breaks the service's records the way a faulty change would.
struct serviceInternals {
  // Needs two records: with a single one, front and back are the same element and the assignment
  // changes nothing.
  static void sameVoiceTwice(Service& s) { s.recs.back().id = s.recs.front().id; }
  static void startOrder(Service& s) { std::swap(s.recs.front(), s.recs.back()); }
  // Needs an event that has already started a cooldown, since front() on an empty container is
  // undefined.
  static void twoCooldowns(Service& s) { s.cool.push_back(s.cool.front()); }
};

namespace {

using audiotest::World;

// An event data document over the variants.
void addEvent(World& w, AssetID id, const std::string& body) {
  const std::string doc = "data version=1 type=\"audio.AudioEvent\" {\n" + body + "\n}\n";
  // The bytes are copied out of doc, so the stored buffer outlives this call. Adding a second
  // document under the same id replaces the first.
  w.assets.data[id] = std::make_shared<const vfs::Bytes>(doc.begin(), doc.end());
}

std::string ref(AssetID id) { return "asset(\"" + id.String() + "\")"; }

// Local gives a copy, so the new position reaches the scene only through SetLocal. Writing the
// whole transform back keeps its other parts as they were.
void setPos(scene::Scene& s, NodeHandle n, mathx::Vec2 p) {
  auto t = s.Local(n);
  t.Position = p;
  s.SetLocal(n, t);
}

// Each case opens its own World because the break leaves the records damaged. Validate must be
// silent just before the break, so the message after it can only come from that one change.
TEST(AudioService, ValidateFindsBrokenRecords) {
  const struct {
    const char* what;
    void (*breakIt)(Service&);
    std::string want;
  } cases[] = {
      {"shared voice", serviceInternals::sameVoiceTwice, "two voice records share a voice"},
      {"order", serviceInternals::startOrder, "the voice records are not in start order"},
      {"cooldowns", serviceInternals::twoCooldowns, "an event has two cooldowns"},
  };
  for (const auto& c : cases) {
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open());
    Service& s = *w.service();
    const AssetID clip = w.assets.Sine(1, 48000, 48000, asset::AudioArtifact{});
    const AssetID ev{0xe5, 1};
    // The cooldown of 10 s leaves a cooldown entry for twoCooldowns to duplicate, and the clip
    // play plus the event play give the two voice records that the other cases need.
    addEvent(w, ev, "variants=[" + ref(clip) + "]\ncooldown=10");
    ASSERT_NE(s.Play(clip, {}, {}), 0u);
    ASSERT_NE(s.PlayEvent(ev, {}), 0u);
    EXPECT_EQ(s.Validate(), "") << c.what;
    c.breakIt(s);
    EXPECT_EQ(s.Validate(), c.want) << c.what;
  }
}

// The voice gain is the option volume times the clip gain of 0.5: 1 gives 0.5, 2 gives 1.0 and
// 0.0001 gives 0.00005.
TEST(AudioService, PlayOptionsDecideBusGainAndHold) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  asset::AudioArtifact a{};
  a.Gain = 0.5f;
  a.Bus = "ui";
  const AssetID clip = w.assets.Sine(1, 48000, 48000, a);
  mix::Mixer& mx = *w.mixer();

  const Sound plain = s.Play(clip, {}, {});
  ASSERT_NE(plain, 0u);
  // Priorities 1000 and -5 lie outside the 0 to 255 that event documents allow, yet both sounds
  // must still play. The explicit Music bus overrides the clip's own "ui" bus.
  const Sound music = s.Play(clip, Options{.Volume = 2, .Bus = BusMusic, .Priority = 1000}, {});
  const Sound quiet = s.Play(clip, Options{.Volume = 0.0001f, .Priority = -5, .Unscaled = true}, {});
  w.Frame();
  EXPECT_FLOAT_EQ(mx.VoiceGain(voiceOf(plain)), 0.5f);
  EXPECT_FLOAT_EQ(mx.VoiceGain(voiceOf(music)), 1.0f);
  EXPECT_NEAR(mx.VoiceGain(voiceOf(quiet)), 0.00005f, 1e-9);
  EXPECT_GT(mx.Meters(BusUI).first, 0) << "an option bus of Master plays on the clip's bus";
  EXPECT_GT(mx.Meters(BusMusic).first, 0);
  EXPECT_TRUE(s.Playing(plain));

  // A paused game holds voices that pause with it; Unscaled ones play on.
  w.world->Time->SetPaused(true);
  w.Frame();
  EXPECT_FALSE(s.Playing(plain));
  EXPECT_TRUE(s.Playing(quiet));
  // Read after the frame that applied the pause, so the next frame must leave it exactly equal.
  const float at = s.Position(plain);
  w.Frame();
  EXPECT_EQ(s.Position(plain), at);
  EXPECT_GT(s.Position(quiet), 0);
  // Pause of one sound outlasts the game's pause.
  s.Pause(music, true);
  w.world->Time->SetPaused(false);
  w.Frame();
  EXPECT_TRUE(s.Playing(plain));
  EXPECT_FALSE(s.Playing(music));
  // Lifting a sound's own pause shows in Playing at once, without a frame in between.
  s.Pause(music, false);
  EXPECT_TRUE(s.Playing(music));
}

TEST(AudioService, StopAndNaturalEndsAreReportedOnce) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  // 2400 samples at 48000 a second last 0.05 s, less than two frames of 1/32 s, so four frames
  // cover both the natural end of b and its report.
  const AssetID clip = w.assets.Sine(1, 2400, 48000);
  const Sound a = s.Play(clip, {}, {}), b = s.Play(clip, {}, {});
  s.Stop(a, 0);
  EXPECT_FALSE(s.Playing(a));
  EXPECT_FALSE(s.Done(a)) << "a stopping sound is done only when the mixer reports its end";
  // The stopped voice still counts until its end is reported, hence two voices and not one.
  EXPECT_EQ(s.Voices(), 2);
  for (int i = 0; i < 4; ++i) w.Frame();
  EXPECT_TRUE(s.Done(a));
  EXPECT_TRUE(s.Done(b));
  EXPECT_EQ(s.Voices(), 0);
  // A finished handle stays valid to ask about: its position reads 0. The zero handle counts as
  // done as well, so a waiter on a failed play does not hang.
  EXPECT_EQ(s.Position(b), 0);
  EXPECT_TRUE(s.Done(0));

  // Destroying the owner stops its voice in the next update.
  const NodeHandle n = w.s->Create2D(w.s->Root(), "N");
  w.Frame();
  const Sound owned = s.Play(w.assets.Sine(2, 48000, 48000), {}, n);
  ASSERT_NE(owned, 0u);
  w.s->Destroy(n);
  w.Frame();
  EXPECT_FALSE(s.Playing(owned));
  for (int i = 0; i < 3; ++i) w.Frame();
  EXPECT_TRUE(s.Done(owned));
}

TEST(AudioService, StreamedClipsPlayThroughTheirFeederAndStopIt) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  asset::AudioArtifact a{};
  a.Stream = true;
  const AssetID clip = w.assets.Sine(1, 9600, 48000, a);
  const Sound once = s.Play(clip, {}, {});
  const Sound looped = s.Play(clip, Options{.Loop = true}, {});
  ASSERT_NE(once, 0u);
  ASSERT_NE(looped, 0u);
  // Marks where the output heard so far ends, so that peak looks only at samples mixed from here
  // on.
  const size_t from = w.heard.size();
  // The feeders run on their own threads: give them real time to fill the rings.
  for (int i = 0; i < 400 && !s.Done(once); ++i) {
    // With 400 rounds of 5 ms the loop gives the feeder at least 2 s before giving up, and leaves
    // early once the 0.2 s clip has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.Frame();
  }
  EXPECT_TRUE(s.Done(once)) << "a streamed sound plays to its end";
  EXPECT_GT(w.peak(from), 0.1f);
  EXPECT_TRUE(s.Playing(looped));
  // A looped sound has no natural end, so only this stop can make it done.
  s.Stop(looped, 0);
  for (int i = 0; i < 4; ++i) w.Frame();
  EXPECT_TRUE(s.Done(looped)) << "the stopped stream's feeder was stopped and joined";
}

// Each of the 24 rounds starts 60 sounds of 64 samples and mixes well past their end, so 1440 end
// events are produced. Calling the mixer directly instead of w.Frame() keeps the service from
// reading them.
TEST(AudioService, VoicesWhoseEndEventWasLostAreFinishedOnceTheirHandleIsGone) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  const AssetID clip = w.assets.Sine(1, 64, 48000);
  std::vector<float> buf(512 * 2);
  // More ends than the event queue holds, mixed without the module draining the queue.
  std::vector<Sound> sounds;
  for (int round = 0; round < 24; ++round) {
    for (int i = 0; i < 60; ++i) sounds.push_back(s.Play(clip, {}, {}));
    w.mixer()->Mix(buf);
    w.mixer()->Mix(buf);
  }
  // Without a real overflow the rest of the test would prove nothing, so this precondition is
  // asserted first.
  ASSERT_GT(w.mixer()->Events().Dropped(), 0u);
  EXPECT_EQ(s.Voices(), int64_t(sounds.size()));
  // A single update has to finish both kinds of voice: those whose end event survived and those
  // whose event was dropped and which only the mixer's missing voice gives away.
  w.Frame();
  EXPECT_EQ(s.Voices(), 0) << "no ghost voices";
  for (Sound x : sounds) EXPECT_TRUE(s.Done(x));
}

TEST(AudioService, EventsPickVariantsAndKeepTheirLimits) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  const AssetID a = w.assets.Sine(1, 48000, 48000), b = w.assets.Sine(2, 48000, 48000);
  const AssetID ev{5, 1}, limited{5, 2}, refusing{5, 3}, cooled{5, 4}, empty{5, 5};
  addEvent(w, ev, "variants=[asset(\"00000000000000000000000000000000\"), " + ref(a) + ", " + ref(b) +
                      "]\nvolumeRandom=0.5\npitchRandom=0.5");
  addEvent(w, limited, "variants=[" + ref(a) + "]\nmaxVoices=2\nsteal=oldest");
  // The clip lasts 3 s, longer than the 41 frames (about 1.28 s) stepped below, so both voices
  // still sound at the last check and the limit of two stays reached.
  addEvent(w, refusing, "variants=[" + ref(w.assets.Sine(3, 144000, 48000)) + "]\nmaxVoices=2\nsteal=none\ncooldown=0.25");
  addEvent(w, cooled, "variants=[" + ref(a) + "]\ncooldown=0.5");
  addEvent(w, empty, "variants=[]\ncooldown=1");

  // The zero entry is never picked; a volume randomisation of 0.5 only makes plays quieter.
  for (int i = 0; i < 40; ++i) {
    const Sound snd = s.PlayEvent(ev, {});
    ASSERT_NE(snd, 0u) << w.count("cannot play");
    w.Frame();
    EXPECT_LE(w.mixer()->VoiceGain(voiceOf(snd)), 1.0f);
    EXPECT_GE(w.mixer()->VoiceGain(voiceOf(snd)), 0.5f);
    // Each sound is stopped in its own round, so the one-second clips do not pile up over 40
    // plays.
    s.Stop(snd, 0);
  }
  for (int i = 0; i < 4; ++i) w.Frame();
  EXPECT_EQ(s.Voices(), 0);

  // Two voices at most: the oldest is stopped to make room.
  const Sound l1 = s.PlayEvent(limited, {}), l2 = s.PlayEvent(limited, {}), l3 = s.PlayEvent(limited, {});
  EXPECT_NE(l3, 0u);
  EXPECT_FALSE(s.Playing(l1));
  EXPECT_TRUE(s.Playing(l2));
  // Two voices play and the stolen one still counts, because its end has not been reported yet.
  EXPECT_EQ(s.Voices(), 3);
  // Steal none refuses the third play; the refused play still restarts the cooldown.
  // Frames are 1/32 s, so 8 frames are a quarter of a second.
  auto advance = [&](int frames) {
    for (int i = 0; i < frames; ++i) w.Frame();
  };
  advance(1);
  EXPECT_NE(s.PlayEvent(refusing, {}), 0u);
  advance(16);
  EXPECT_NE(s.PlayEvent(refusing, {}), 0u);
  advance(16);
  EXPECT_EQ(s.PlayEvent(refusing, {}), 0u);
  EXPECT_EQ(s.PlayEvent(refusing, {}), 0u);
  // Nine frames are about 0.28 s, past the 0.25 s cooldown that the refused play restarted. The
  // refusal that follows is thus due to the voice limit and not to the cooldown.
  advance(9);
  EXPECT_EQ(s.PlayEvent(refusing, {}), 0u) << "both voices still play";

  // A cooldown of half a second of game time.
  EXPECT_NE(s.PlayEvent(cooled, {}), 0u);
  // Half a second is 16 frames. Eight run here and nine after the pause, 17 in all, so the last
  // play succeeds; had the 16 paused frames counted, the play during the pause would have
  // succeeded too.
  advance(8);
  EXPECT_EQ(s.PlayEvent(cooled, {}), 0u);
  w.world->Time->SetPaused(true);
  advance(16);
  EXPECT_EQ(s.PlayEvent(cooled, {}), 0u) << "paused game time does not run the cooldown out";
  w.world->Time->SetPaused(false);
  advance(9);
  EXPECT_NE(s.PlayEvent(cooled, {}), 0u);

  EXPECT_EQ(s.PlayEvent(empty, {}), 0u);
  EXPECT_EQ(s.PlayEvent({5, 99}, {}), 0u);
  // The empty and the unknown event leave one message between them, and the refusals by limit or
  // cooldown above add none.
  EXPECT_EQ(w.count("cannot play a sound"), 1);
}

TEST(AudioService, VariantsAndRandomnessReplayAfterARestore) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  const AssetID a = w.assets.Sine(1, 48000, 48000), b = w.assets.Sine(2, 48000, 48000);
  const AssetID ev{5, 1};
  // The cooldown of 0.01 s is shorter than one frame, so it never refuses a play in gains() but
  // still gives the captured state a cooldown to carry.
  addEvent(w, ev, "variants=[" + ref(a) + ", " + ref(b) + "]\nvolumeRandom=0.5\ncooldown=0.01");
  w.Frame();
  auto key = s.Capture(nullptr);
  core::rewind::Hasher h1, h2;
  s.Hash(h1);
  auto gains = [&] {
    std::vector<float> out;
    for (int i = 0; i < 6; ++i) {
      const Sound snd = s.PlayEvent(ev, {});
      // A refused play is recorded as -1, which no gain can equal, so a play that is refused in
      // only one of the two runs also shows as a difference.
      out.push_back(snd ? w.mixer()->VoiceGain(voiceOf(snd)) : -1);
      w.Frame();
    }
    return out;
  };
  const auto first = gains();
  EXPECT_GT(s.Voices(), 0);
  // The first run has moved the random state and cooldowns on. Restoring must bring back the same
  // hash, and the same gains to the last bit, since the vectors are compared exactly.
  s.Restore(*key);
  EXPECT_EQ(s.Voices(), 0) << "a restore ends every voice at once";
  // Read before any frame: -1 marks a gain not yet sent. The frames inside the second gains() run
  // then bring it to 1.
  EXPECT_EQ(s.WorldBusGain(BusMusic), -1);
  s.Hash(h2);
  EXPECT_EQ(h1.Sum(), h2.Sum());
  EXPECT_EQ(gains(), first);
  EXPECT_EQ(s.WorldBusGain(BusMusic), 1) << "the next update sends every world gain again";
  EXPECT_EQ(s.Capture(key).get(), key.get()) << "a key of the service's own kind is reused";
}

TEST(AudioService, MusicCrossFades) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  const AssetID a = w.assets.Sine(1, 96000, 48000), b = w.assets.Sine(2, 96000, 48000);
  const Sound m1 = s.Music(a, 0);
  ASSERT_NE(m1, 0u);
  w.Frame();
  EXPECT_FLOAT_EQ(w.mixer()->VoiceGain(voiceOf(m1)), 1) << "no fade-in at 0 seconds";
  const Sound m2 = s.Music(b, 1);
  EXPECT_FALSE(s.Playing(m1));
  w.Frame();
  // One frame is 1/32 of the one-second fade, so the new track is near 0.03 and the old one near
  // 0.97; the bounds of 0.2 and 0.8 leave room for the shape of the fade.
  const float in = w.mixer()->VoiceGain(voiceOf(m2)), out = w.mixer()->VoiceGain(voiceOf(m1));
  EXPECT_GT(in, 0);
  EXPECT_LT(in, 0.2f);
  EXPECT_GT(out, 0.8f);
  s.StopMusic(0);
  EXPECT_FALSE(s.Playing(m2));
  // The first track is still fading out, as StopMusic(0) cuts only the current one. Forty frames
  // are 1.25 s and outlast its one-second fade.
  for (int i = 0; i < 40; ++i) w.Frame();
  EXPECT_EQ(s.Voices(), 0);
}

TEST(AudioService, ListenerAndZones) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  Service& s = *w.service();
  scene::Scene& sc = *w.s;
  w.Frame();
  EXPECT_EQ(s.Listener().X, 0);
  EXPECT_TRUE(s.ListenerNode().IsZero());
  const NodeHandle l1 = sc.Create2D(sc.Root(), "L1"), l2 = sc.Create2D(sc.Root(), "L2");
  scene::Add<AudioListener2D>(sc, l1)->Active = true;
  scene::Add<AudioListener2D>(sc, l2)->Active = true;
  setPos(sc, l1, {100, 0});
  setPos(sc, l2, {1, 1});
  // Both zones drive the Music bus and overlap, so (1, 1) lies in both, (-1, -1) only in the first
  // and (-10, 0) in neither.
  const NodeHandle z1 = sc.Create2D(sc.Root(), "Z1"), z2 = sc.Create2D(sc.Root(), "Z2");
  *scene::Add<AudioZone2D>(sc, z1) = AudioZone2D{.Area = {-2, -2, 4, 4}, .Bus = BusMusic, .Gain = 0.8f, .Priority = 1, .FadeTime = 0.5f};
  *scene::Add<AudioZone2D>(sc, z2) = AudioZone2D{.Area = {0, 0, 1, 1}, .Bus = BusMusic, .Gain = 0.2f, .Priority = 5, .FadeTime = 0};
  w.Frame();
  w.Frame();
  EXPECT_EQ(s.ListenerNode(), l1);
  EXPECT_FLOAT_EQ(s.WorldBusGain(BusMusic), 1) << "the listener at (100, 0) is in no zone";
  sc.SetEnabled(l1, false);
  w.Frame();
  w.Frame();
  EXPECT_EQ(s.ListenerNode(), l2);
  EXPECT_FLOAT_EQ(s.Listener().X, 1);
  EXPECT_FLOAT_EQ(s.WorldBusGain(BusMusic), 0.2f) << "the higher priority wins; (1, 1) is on the edge, inside";
  setPos(sc, l2, {-1, -1});
  w.Frame();
  w.Frame();
  // Two frames are 0.0625 s, far short of this zone's 0.5 s fade, so WorldBusGain gives the gain
  // being aimed for and not the momentary one.
  EXPECT_FLOAT_EQ(s.WorldBusGain(BusMusic), 0.8f);
  setPos(sc, l2, {-10, 0});
  w.Frame();
  w.Frame();
  EXPECT_FLOAT_EQ(s.WorldBusGain(BusMusic), 1);
  EXPECT_FLOAT_EQ(s.WorldBusGain(9), 1);
}

TEST(AudioService, SourcesPlayOnStartAndReportTheirEnd) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  scene::Scene& sc = *w.s;
  const NodeHandle n = sc.Create2D(sc.Root(), "Src");
  AudioSource2D* c = scene::Add<AudioSource2D>(sc, n);
  *c = DefaultSource();
  c->Clip.ID = w.assets.Sine(1, 4800, 48000);
  c->PlayOnStart = true;
  c->Bus = BusMaster;
  sc.Flush();
  sc.UpdateTransforms();
  w.Frame();
  Service& s = *w.service();
  EXPECT_TRUE(s.SourcePlaying(n));
  EXPECT_TRUE(scene::Get<AudioSource2D>(sc, n)->Playing);
  // 4800 samples at 48000 a second make 0.1 s, a little over three frames. Eight frames have run
  // by the time the end is checked.
  EXPECT_FLOAT_EQ(s.SourceLength(n), 0.1f);
  w.Frame();
  EXPECT_GT(scene::Get<AudioSource2D>(sc, n)->Position, 0);
  for (int i = 0; i < 6; ++i) w.Frame();
  EXPECT_FALSE(s.SourcePlaying(n));
  EXPECT_FALSE(scene::Get<AudioSource2D>(sc, n)->Playing);
  EXPECT_EQ(w.audio->Counts().Finished, 1u);
}

// The two scripts sit on separate nodes so that the fault raised in Wrong can be seen to leave
// Player running to its end.
TEST(AudioScripts, ScriptsPlaySoundsWaitForThemAndFaultOutsidePlay) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  scene::Scene& sc = *w.s;
  audiotest::attachScript(sc, sc.Create2D(sc.Root(), "Player"), "game.Player");
  audiotest::attachScript(sc, sc.Create2D(sc.Root(), "Wrong"), "game.Wrong");
  ASSERT_NO_FATAL_FAILURE(w.Scripts(R"(package game

import "vorn/audio"

script Player {
	var ended int
	var natural bool
	var waited int
	var nilDone bool

	func Ready() {
		s := audio.PlayWith(audio.Builtin("Click"), audio.PlayOptions{Volume: 0.5, Bus: audio.Bus.Sfx})
		s.Completed.Connect(Ended)
		nilDone = audio.Play(nil).Done()
		audio.SetBusVolume(audio.Bus.Music, -2)
		start Wait(s)
	}

	func Ended(finished bool) {
		ended++
		natural = finished
	}

	func Wait(s audio.Sound) coroutine {
		yield s
		waited = 1
	}
}

script Wrong {
	func Ready() {
		audio.Builtin("beep")
	}
}
)"));
  const size_t from = w.heard.size();
  for (int i = 0; i < 12; ++i) w.Frame();
  EXPECT_GT(w.peak(from), 0.01f);
  // The script asked for -2, so a volume below the range is held at 0.
  EXPECT_EQ(w.audio->BusVolume(BusMusic), 0);
  ASSERT_EQ(w.faults.size(), 1u);
  // Names of built-in clips are case-sensitive: "beep" is refused although "Beep" exists. It is
  // the only fault, so playing nil raised none.
  EXPECT_NE(w.faults[0].find("audio: there is no built-in clip beep; the built-in clips are Beep, Click, Hum and Melody"),
            std::string::npos)
      << w.faults[0];
  // Reads a field of the Player instance as an integer, so a bool gives 0 or 1. The instance and
  // the field must exist, as both results are dereferenced unchecked.
  auto field = [&](const char* name) {
    auto rt = w.world->ServiceAny("script.runtime")->As<script::runtime::Runtime>();
    auto id = rt->InstanceOf(sc.Find(sc.Root(), "Player"), "game.Player");
    return rt->Field(*id, name)->Int();
  };
  EXPECT_EQ(field("ended"), 1);
  EXPECT_EQ(field("natural"), 1);
  EXPECT_EQ(field("waited"), 1);
  EXPECT_EQ(field("nilDone"), 1);
}

}  // namespace
}  // namespace vorn::modules::audio
