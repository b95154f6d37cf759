// Sound in a real project, end to end: a WAV and an Ogg Vorbis file in a new 2D project
// are imported by the audio importer, a scene plays the Ogg file as looping music from an
// audio source inside a zone that turns the music bus down, a script plays the WAV file
// and a built-in sound on the effects bus, and the game runs headless. The headless
// output's mixed samples are checked (sound on both buses, the zone's gain) and hashed:
// two runs mix the same samples, and a rewind to a keyframe replays to the same world
// state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/platform/headless/audio.hpp"

namespace vorn::cmd {
namespace {

namespace audio = vorn::modules::audio;
namespace testfix = vorn::audio::testfix;
using clitest::Captured;

constexpr const char* kBeepID = "b0000000000000000000000000000001";
constexpr const char* kThemeID = "b0000000000000000000000000000002";

std::string audioMeta(const char* id, const std::string& settings) {
  return std::string("meta version=1 {\n  id=\"") + id + "\"\n  importer=\"audio\"\n  importerVersion=1\n  settings {\n" +
         settings + "  }\n}\n";
}

class AudioEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    // A short tone as 16-bit WAV, and two seconds of stereo music as Ogg Vorbis.
    std::vector<float> beep(4410);
    for (size_t i = 0; i < beep.size(); ++i) beep[i] = 0.6f * float(std::sin(double(i) * 0.13));
    const auto wav = testfix::Wav16(beep, 1, 22050);
    testfix::TempDir tmp;
    const auto ogg = testfix::Oggenc(tmp, testfix::Wav16(testfix::Material(88200, 2, 44100), 2, 44100), "3");
    ASSERT_FALSE(ogg.empty()) << "oggenc is needed to make the Ogg Vorbis file";
    std::filesystem::create_directories(root + "/assets/sounds");
    testfix::WriteFileBytes(root + "/assets/sounds/beep.wav", wav);
    testfix::WriteFileBytes(root + "/assets/sounds/theme.ogg", ogg);
    clitest::WriteFile(root + "/assets/sounds/beep.wav.meta", audioMeta(kBeepID, "    bus=sfx\n"));
    clitest::WriteFile(root + "/assets/sounds/theme.ogg.meta", audioMeta(kThemeID, "    bus=music\n    stream=off\n"));
    clitest::WriteFile(root + "/scripts/game/sounds.vns", R"(package game

import "vorn/audio"

script Sounds {
	@export
	var beep AssetRef<Clip>
	var played int

	func Ready() {
		audio.PlayWith(beep, audio.PlayOptions{Volume: 0.8, Bus: audio.Bus.Sfx})
		audio.Play(audio.Builtin("Click"))
		played = 1
	}
}
)");
    clitest::AddToMainScene(root,
                 std::string("  node \"a0000000000000000000000000000011\" name=\"Music\" enabled=true layers=1 {\n"
                             "    component \"audio.AudioSource2D\" version=1 {\n"
                             "      clip=asset(\"") +
                     kThemeID +
                     "\")\n      bus=music\n      loop=true\n      playOnStart=true\n    }\n  }\n"
                     "  node \"a0000000000000000000000000000012\" name=\"Zone\" enabled=true layers=1 {\n"
                     "    component \"audio.AudioZone2D\" version=1 {\n"
                     "      area=[-4, -3, 8, 6]\n      bus=music\n      gain=0.25\n      fadeTime=0\n    }\n  }\n"
                     "  node \"a0000000000000000000000000000013\" name=\"Player\" enabled=true layers=1 {\n"
                     "    component \"engine.Script\" version=7 {\n"
                     "      script \"game.game.Sounds\" {\n        beep=asset(\"" +
                     kBeepID + "\")\n      }\n    }\n  }\n");
  }

  // Runs the game headless for the frames; every sample of the output is kept.
  struct run {
    std::unique_ptr<app::run::App> app;
    audio::Module* mod = nullptr;
    std::shared_ptr<std::vector<float>> samples = std::make_shared<std::vector<float>>();
  };
  void open(run& out) {
    out.app = clitest::OpenToPlay(root, clitest::PlayConfig(1));
    ASSERT_TRUE(out.app);
    auto v = out.app->Engine()->MainWorld()->ServiceAny("audio.mixer");
    ASSERT_TRUE(v) << "the audio module is not in the built-in catalogue";
    out.mod = v->Ptr<audio::Module>();
    ASSERT_NE(out.mod, nullptr);
    auto* h = dynamic_cast<platform::headless::Audio*>(out.mod->Output().get());
    ASSERT_NE(h, nullptr) << "a headless run mixes into the headless output";
    h->SetSink([s = out.samples](std::span<const float> x) { s->insert(s->end(), x.begin(), x.end()); });
  }
  void steps(run& r, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(r.app->Engine()->Step(r.app->Driver())) << "frame " << i;
  }

  clitest::Dir d;
  std::string root;
};

TEST_F(AudioEndToEnd, ImportedSoundsPlayHeadlessDeterministicallyAndReplayAfterARewind) {
  Captured imp = clitest::Exec({"import"}, root);
  ASSERT_EQ(imp.code, 0) << imp.out << imp.err;
  Captured chk = clitest::Exec({"check"}, root);
  EXPECT_EQ(chk.code, 0) << chk.out << chk.err;
  wire();

  run a;
  ASSERT_NO_FATAL_FAILURE(open(a));
  ASSERT_TRUE(a.mod->Manual()) << "a headless engine pumps the output once a frame";
  audio::Service* svc = audio::Service::Of(a.app->Engine()->MainWorld());
  ASSERT_NE(svc, nullptr);
  ASSERT_NO_FATAL_FAILURE(steps(a, 30));
  vorn::audio::mix::Mixer* mx = a.mod->Mixer();
  // The music plays on its bus, turned down by the zone around the listener.
  EXPECT_FLOAT_EQ(svc->WorldBusGain(audio::BusMusic), 0.25f);
  EXPECT_NEAR(mx->BusGain(audio::BusMusic), 0.25f, 1e-4);
  EXPECT_EQ(svc->Voices(), 1) << "the two effects ended, the music loops on";
  EXPECT_EQ(a.mod->Counts().Finished, 2u);
  ASSERT_GT(a.samples->size(), 30u * 800 * 2 / 2);
  float peak = 0;
  for (float x : *a.samples) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.05f);
  EXPECT_LT(peak, 1.0f);

  // A second run mixes exactly the same samples.
  run b;
  ASSERT_NO_FATAL_FAILURE(open(b));
  ASSERT_NO_FATAL_FAILURE(steps(b, 30));
  ASSERT_EQ(a.samples->size(), b.samples->size());
  EXPECT_TRUE(*a.samples == *b.samples) << "the mixed output differs between two runs";
  core::rewind::Hasher ha, hb;
  const auto wa = app::run::WorldHash(*a.app->Engine()->MainWorld(), ha);
  EXPECT_EQ(wa.Sum, app::run::WorldHash(*b.app->Engine()->MainWorld(), hb).Sum);
  EXPECT_NE(std::ranges::find(wa.Covered, "audio.voices"), wa.Covered.end());

  // Keyframe of the world's owned state before the first frame, twenty frames, rewind,
  // the same twenty frames: the same state, the sources played on start again. (Voices
  // are not part of a keyframe: a restore ends them, so a key taken while the music
  // plays could not bring it back.)
  run c;
  ASSERT_NO_FATAL_FAILURE(open(c));
  engine::World* w = c.app->Engine()->MainWorld();
  std::vector<std::pair<core::rewind::Keyframer*, std::shared_ptr<core::rewind::Key>>> keys;
  w->EachOwner([&](const std::string&, const engine::ServiceValue& v) {
    core::rewind::Keyframer* k = v.Ptr<core::rewind::Keyframer>();
    if (!k)
      if (auto* p = v.Ptr<core::rewind::Provider>()) k = p->Keyframer();
    if (k) keys.emplace_back(k, k->Capture(nullptr));
  });
  const core::clock::Time clock = *w->Time;
  const uint64_t random = w->Random ? w->Random->State() : 0;
  core::rewind::Hasher h;
  // Each owned service's own hash, by identity.
  auto each = [&] {
    std::map<std::string, core::rewind::Digest> out;
    w->EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
      core::rewind::Keyframer* k = v.Ptr<core::rewind::Keyframer>();
      if (!k)
        if (auto* p = v.Ptr<core::rewind::Provider>()) k = p->Keyframer();
      if (!k) return;
      core::rewind::Hasher one;
      k->Hash(one);
      out[id] = one.Sum();
    });
    return out;
  };
  const auto atKey = app::run::WorldHash(*w, h);
  EXPECT_NE(std::ranges::find(atKey.Covered, "audio.voices"), atKey.Covered.end());
  ASSERT_NO_FATAL_FAILURE(steps(c, 20));
  const auto aheadEach = each();
  audio::Service* csvc = audio::Service::Of(w);
  ASSERT_EQ(csvc->Voices(), 1);
  for (auto& [k, key] : keys) k->Restore(*key);
  *w->Time = clock;
  if (w->Random) w->Random->SetState(random);
  EXPECT_EQ(csvc->Voices(), 0) << "a restore ends every voice";
  EXPECT_EQ(app::run::WorldHash(*w, h).Sum, atKey.Sum);
  ASSERT_NO_FATAL_FAILURE(steps(c, 20));
  // The audio state replays to the same hash. (The scene's AudioSource2D "position" is
  // the mixer's published position, which depends on how much sound the output held
  // when the voice started, so the whole world's hash of a replay is not compared here;
  // two fresh runs are compared whole below.)
  EXPECT_EQ(each().at("audio.voices"), aheadEach.at("audio.voices"));
  EXPECT_EQ(csvc->Voices(), 1) << "the music source played on start again";
  EXPECT_FLOAT_EQ(csvc->WorldBusGain(audio::BusMusic), 0.25f) << "the zone's gain is sent again after the restore";
}

}  // namespace
}  // namespace vorn::cmd
