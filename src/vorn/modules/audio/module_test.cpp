/*
 * Runs the audio module through the World fixture, mostly with a headless engine whose output is
 * filled by hand, one Frame() at a time, so the tests can look at the sound that was mixed.
 * Settings are changed through transactions, as a host would do it, and their effect is read back
 * from the module or mixer. Other tests cover attaching worlds, the clip cache and its errors, and
 * the component checks. The last one computes spatial gain and pan with no engine at all.
 */
#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/audio/pump/pump.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/audio/fixture_test.hpp"

namespace vorn::modules::audio {
namespace {

using audiotest::World;

// Open(false) brings the module up without an engine, so Init returns before any output or mixer
// is made.
TEST(AudioModule, WithoutAnEngineItStaysInertAndStillReadsTheSettings) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open(false));
  EXPECT_EQ(w.mixer(), nullptr);
  EXPECT_FALSE(w.audio->Play(std::make_shared<mix::Memory>(), "", {}).Valid());
  EXPECT_EQ(w.audio->Stats().Blocks, 0u);
  // The assertions inside the lambda leave just the lambda when they fail; the test itself goes
  // on.
  auto set = [&](const std::string& key, schema::Value v) {
    auto tx = w.settings->Begin();
    ASSERT_TRUE(tx.SetID(key, v));
    ASSERT_TRUE(tx.Apply());
  };
  set("audio.bus.master.volume", schema::Value{.Kind = schema::Kind::Float64, .F = 0.5});
  set("audio.bus.music.volume", schema::Value{.Kind = schema::Kind::Float64, .F = 0.5});
  // 0.5 for music times 0.5 for master. Master itself, read next, is not multiplied with itself.
  EXPECT_FLOAT_EQ(w.audio->Volume("music"), 0.25f);
  EXPECT_FLOAT_EQ(w.audio->Volume("master"), 0.5f);
  // Bus names have case, so "Music" is unknown and gets the fallback of 1.
  EXPECT_FLOAT_EQ(w.audio->Volume("Music"), 1.0f);
  set("audio.bus.master.mute", schema::Value{.Kind = schema::Kind::Bool, .I = 1});
  // The sfx bus is not muted itself; the mute of master silences it.
  EXPECT_FLOAT_EQ(w.audio->Volume("sfx"), 0.0f);
}

TEST(AudioModule, AHeadlessEngineMixesIntoTheHeadlessOutputFrameByFrame) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NE(w.mixer(), nullptr);
  ASSERT_NE(w.headless(), nullptr);
  // A headless output in a headless engine turns on manual mode, so sound is mixed inside Frame()
  // and not on a task.
  EXPECT_TRUE(w.audio->Manual());
  // The settings ask for rate 0; the output turns that into 48000.
  EXPECT_EQ(w.audio->Spec(), (platform::AudioSpec{.SampleRate = 48000, .Channels = 2, .Frames = 512}));
  EXPECT_EQ(w.count("INFO  [engine] audio output rate=48000 frames=512 channels=2"), 1);

  auto tone = std::make_shared<mix::Memory>();
  tone->Rate = 48000;
  tone->Channels = 1;
  // 4800 frames at 48000 Hz last 0.1 s. One Frame() consumes 1500, so the tone is still playing
  // after the first and over well within the eight that follow.
  tone->PCM.assign(4800, 0.5f);
  // An empty bus plays on sfx, an unknown one (names have case) plays nothing, gain 0 is 1.
  EXPECT_FALSE(w.audio->Play(tone, "Music", {}).Valid());
  const mix::VoiceID v = w.audio->Play(tone, "", {});
  ASSERT_TRUE(v.Valid());
  w.Frame();
  EXPECT_GT(w.heard.size(), 0u);
  EXPECT_GT(w.peak(), 0.3f);
  // The voice ends: its finished event is counted and handed to the listeners.
  std::vector<mix::Event> seen;
  // Added while the tone still plays, so its finished event is the one event the listener gets.
  w.audio->OnEvent([&](const mix::Event& e) { seen.push_back(e); });
  for (int i = 0; i < 8; ++i) w.Frame();
  EXPECT_EQ(w.audio->Counts().Finished, 1u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Voice, v);
  // Whole blocks are mixed as the output consumes them (1500 frames a frame), not more.
  const size_t frames = w.heard.size() / 2;
  // heard holds interleaved stereo, hence the division by 2 above. The mixer's block is 512
  // frames, so the total is a multiple of it.
  EXPECT_EQ(frames % 512, 0u);
  // Nine frames have run and consumed 13500 frames of sound. The bounds of 12000 and 16500 leave
  // room for the blocks kept ahead.
  EXPECT_GE(frames, 8 * 1500u);
  EXPECT_LE(frames, 11 * 1500u);
}

TEST(AudioModule, SettingsReachTheMixerAndTheDevice) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // Shows the error text if a setting is refused, since a callback such as deviceApply can fail
  // the whole Apply.
  auto apply = [&](const std::string& key, schema::Value v) {
    auto tx = w.settings->Begin();
    ASSERT_TRUE(tx.SetID(key, v));
    auto ok = tx.Apply();
    ASSERT_TRUE(ok) << ok.error().Text();
  };
  apply("audio.bufferSize", schema::Value{.Kind = schema::Kind::Enum, .I = 1024});
  EXPECT_EQ(w.audio->Spec().Frames, 1024);
  EXPECT_EQ(w.count("audio output reopened"), 1);
  apply("audio.sampleRate", schema::Value{.Kind = schema::Kind::Enum, .I = 44100});
  // The mixer outlives the reopening and follows the new device rate.
  EXPECT_EQ(w.mixer()->SampleRate(), 44100);
  EXPECT_EQ(w.count("audio output reopened"), 2);
  // The same wanted spec again does not reopen.
  apply("audio.bufferSize", schema::Value{.Kind = schema::Kind::Enum, .I = 1024});
  EXPECT_EQ(w.count("audio output reopened"), 2);

  // Sound off pauses every voice where it is, without closing the output; on resumes.
  const AssetID clip = w.assets.Sine(1, 44100, 44100);
  // The clip lasts one second at 44100 Hz, so it cannot end during the few frames below.
  const Sound snd = w.service()->Play(clip, {}, {});
  ASSERT_NE(snd, 0u);
  w.Frame();
  apply("audio.enabled", schema::Value{.Kind = schema::Kind::Bool, .I = 0});
  w.Frame();
  // Read one frame after the switch; two more frames must then leave the position exactly the
  // same.
  const float at = w.service()->Position(snd);
  EXPECT_GT(at, 0);
  w.Frame();
  w.Frame();
  EXPECT_EQ(w.service()->Position(snd), at);
  // The output is still there, which tells a pause from a closed device.
  EXPECT_NE(w.audio->Output(), nullptr);
  apply("audio.enabled", schema::Value{.Kind = schema::Kind::Bool, .I = 1});
  w.Frame();
  EXPECT_GT(w.service()->Position(snd), at);
}

TEST(AudioSession, VolumesMutesAndSaving) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  struct volCase {
    int64_t bus;
    float v;
    float want;
  };
  // The cases build on each other: 3 is accepted, then NaN and infinity are refused and leave that
  // 3 in place. Bus 7 is out of range, so setting it does nothing and reading it gives 0.
  for (const auto& c : {volCase{1, -2, 0}, volCase{1, 3, 3}, volCase{1, std::nanf(""), 3}, volCase{1, INFINITY, 3}, volCase{7, 5, 0}}) {
    w.audio->SetBusVolume(c.bus, c.v);
    EXPECT_FLOAT_EQ(w.audio->BusVolume(c.bus), c.want) << c.bus << " " << c.v;
  }
  w.audio->SetBusMuted(1, true);
  EXPECT_TRUE(w.audio->BusMuted(1));
  // The mute lies beside the volume and does not overwrite it.
  EXPECT_FLOAT_EQ(w.audio->BusVolume(1), 3);

  auto tx = w.settings->Begin();
  ASSERT_TRUE(tx.SetID("audio.bus.sfx.volume", schema::Value{.Kind = schema::Kind::Float64, .F = 0.8}));
  ASSERT_TRUE(tx.SetID("audio.bus.ui.volume", schema::Value{.Kind = schema::Kind::Float64, .F = 0.5}));
  ASSERT_TRUE(tx.Apply());
  // Bus 2 is sfx and bus 3 is ui, so the session factors meet the stored 0.8 and 0.5.
  w.audio->SetBusVolume(2, 1.5f);
  w.audio->SetBusVolume(3, 0.5f);
  ASSERT_TRUE(w.audio->SaveSession());
  // 0.8 times 1.5 is 1.2, capped at 1. For ui, 0.5 times 0.5 fits and is stored as 0.25.
  EXPECT_DOUBLE_EQ(w.settings->Float(w.settings->Key("audio.bus.sfx.volume")), 1.0);
  EXPECT_DOUBLE_EQ(w.settings->Float(w.settings->Key("audio.bus.ui.volume")), 0.25);
  // The session volume went into the setting, so it is back at 1 and does not count twice.
  EXPECT_FLOAT_EQ(w.audio->BusVolume(2), 1);
  EXPECT_TRUE(w.audio->BusMuted(1)) << "a session mute stays after saving";

  World bare;
  ASSERT_NO_FATAL_FAILURE(bare.Open(false));
  // This module has not gone through Init, so it has neither settings nor a mixer.
  Module lone;
  EXPECT_EQ(lone.SaveSession().error().Text(), "audio: the settings are not available");
  EXPECT_FALSE(lone.BusSolo(2));
  lone.SetBusSolo(2, true);
  EXPECT_FALSE(lone.BusSolo(2)) << "solo needs an open output";
}

TEST(AudioWorlds, PlayWorldsGetAServiceEditWorldsOnlyTheMixer) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NE(w.service(), nullptr);
  EXPECT_EQ(w.audio->Worlds().size(), 1u);
  // An edit world is attached by hand with Play off, which gives it the mixer view and no voice
  // service.
  auto edit = engine::NewWorld("edit");
  auto s2 = scene::New(w.types);
  ASSERT_TRUE(w.audio->AttachWorld({.World = edit.get(), .Scene = s2.get(), .Log = nullptr, .Editor = true, .Play = false}));
  EXPECT_TRUE(edit->ServiceAny("audio.mixer"));
  EXPECT_EQ(Service::Of(edit.get()), nullptr);
  w.audio->DetachWorld({.World = edit.get(), .Scene = s2.get(), .Log = nullptr, .Editor = true, .Play = false});
  EXPECT_FALSE(edit->ServiceAny("audio.mixer"));
  // Detaches the play world by hand. Clearing the function afterwards keeps it from being run a
  // second time.
  w.detach();
  w.detach = nullptr;
  EXPECT_EQ(w.service(), nullptr);
  // The module must not keep a pointer to the service of a world that is gone.
  EXPECT_TRUE(w.audio->Worlds().empty());
}

// ---- clips ------------------------------------------------------------------------------

TEST(AudioClips, CachedPerAssetRateAndPreview) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  asset::AudioArtifact loop{};
  // The loop runs from second 1 to second 2 at 44100 Hz. The clip is resampled to the mixer's
  // 48000, so the points must move to 48000 and 96000.
  loop.LoopStart = 44100;
  loop.LoopEnd = 88200;
  loop.Bus = "Music";
  const AssetID id = w.assets.Sine(1, 100000, 44100, loop);
  // The last argument asks for a preview clip; false is the normal way to play.
  auto a = w.audio->clipMode(&w.assets, id, false);
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ((*a)->Bus, 2) << "an unknown bus name plays on sfx";
  ASSERT_TRUE((*a)->Mem);
  EXPECT_EQ((*a)->Mem->Rate, 48000);
  EXPECT_EQ((*a)->Mem->LoopStart, 48000);
  EXPECT_EQ((*a)->Mem->LoopEnd, 96000);
  EXPECT_FALSE((*a)->proof.checked);
  auto again = w.audio->clipMode(&w.assets, id, false);
  // The same pointer and a single lookup show that the second call was served from the cache.
  EXPECT_EQ(again->get(), a->get());
  EXPECT_EQ(w.assets.audioLookups, 1);
  // A preview decodes once more and is proven; later previews are cached.
  auto p = w.audio->clipMode(&w.assets, id, true);
  ASSERT_TRUE(p);
  // Previews have an entry of their own, so the normal clip stays without a proof.
  EXPECT_NE(p->get(), a->get());
  EXPECT_TRUE((*p)->proof.checked && (*p)->proof.valid);
  EXPECT_EQ(w.audio->clipMode(&w.assets, id, true)->get(), p->get());
  EXPECT_EQ(w.assets.audioLookups, 2);

  auto art = asset::DecodeAudio(*w.assets.audio[id]);
  ASSERT_TRUE(art);
  const auto& proof = (*p)->proof;
  // A proof holds for one clip, one decoded artifact and one digest together; the changes below
  // break one of them at a time.
  EXPECT_TRUE(matches(proof, p->get(), &*art, proof.digest));
  auto otherDigest = proof.digest;
  // A single flipped bit in the digest is enough.
  otherDigest[0] ^= 1;
  EXPECT_FALSE(matches(proof, p->get(), &*art, otherDigest));
  // Changes the cached clip itself behind its const. The digest is still right here, so the
  // mismatch must come from looking at the clip.
  const_cast<mix::Memory&>(*(*p)->Mem).LoopStart += 1;
  EXPECT_FALSE(matches(proof, p->get(), &*art, proof.digest));

  // Loop points beyond the sound are not carried over.
  asset::AudioArtifact beyond{};
  beyond.LoopStart = 10;
  beyond.LoopEnd = 200000;
  auto b = w.audio->clipMode(&w.assets, w.assets.Sine(2, 1000, 48000, beyond), false);
  ASSERT_TRUE(b);
  // The sound has 1000 frames and the loop would end at 200000, so the clip ends up with no loop
  // end.
  EXPECT_EQ((*b)->Mem->LoopEnd, 0);

  // A streamed clip is built once and never proven.
  asset::AudioArtifact streamed{};
  streamed.Stream = true;
  const AssetID sid = w.assets.Sine(3, 1000, 48000, streamed);
  // A preview is asked for, yet there is no decoded memory and so no proof.
  auto s = w.audio->clipMode(&w.assets, sid, true);
  ASSERT_TRUE(s);
  EXPECT_FALSE((*s)->Mem);
  EXPECT_FALSE((*s)->proof.checked);
}

TEST(AudioClips, ErrorsInOrderOfPrecedenceAndOneWarningPerAsset) {
  World inert;
  ASSERT_NO_FATAL_FAILURE(inert.Open(false));
  // Both faults are present here, a nil clip and no output; the nil clip is reported first. With a
  // valid ID the missing output shows next.
  EXPECT_EQ(inert.audio->clipMode(nullptr, {}, false).error().Text(), "asset.not_found: audio: the clip is nil");
  EXPECT_EQ(inert.audio->clipMode(nullptr, {1, 1}, false).error().Text(),
            "asset.load_failed: audio: there is no audio output");
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // A resolver that offers no sounds, used to reach the error for a missing asset loader while the
  // output is open.
  struct noAudio final : asset::Resolver {
    uint32_t Generation() const override { return 1; }
    bool Mesh(const AssetID&, render::mesh::Mesh&) override { return false; }
    asset::Blob Prefab(const AssetID&) override { return nullptr; }
    asset::Blob Scene(const AssetID&) override { return nullptr; }
    std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
    bool Texture(const AssetID&, render::texture::Region&) override { return false; }
  } plain;
  EXPECT_EQ(w.audio->clipMode(&plain, {1, 1}, false).error().Text(),
            "asset.not_mounted: audio: clips need a mounted asset loader");
  const AssetID missing{9, 9};
  // The loader is there this time but does not know the ID, which is the last error in the order.
  EXPECT_NE(w.audio->clipMode(&w.assets, missing, false).error().Text().find("is not an imported sound"),
            std::string::npos);
  // Built-in sounds come from the built-in table whatever the resolver.
  const AssetID beep = asset::builtinAudioEntries().at(0).ID;
  // Uses the resolver without sounds on purpose: the clip can then come from nowhere but the
  // built-in table.
  auto c = w.audio->clipMode(&plain, beep, false);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ((*c)->Bus, BusSfx);
  // Each failed play returns 0, but the log must hold one warning for the three of them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.service()->Play(missing, {}, {}), 0u);
  EXPECT_EQ(w.count("WARN  [engine] cannot play a sound"), 1);
}

// ---- components -------------------------------------------------------------------------

TEST(AudioComponents, DefaultsAndChecks) {
  const AudioSource2D src = DefaultSource();
  EXPECT_EQ(src.Volume, 1);
  EXPECT_EQ(src.Pitch, 1);
  EXPECT_EQ(src.Bus, BusSfx);
  EXPECT_EQ(src.PanWidth, 0.8f);
  EXPECT_EQ(src.Rolloff.Keys.size(), 3u);
  EXPECT_FALSE(src.PlayOnStart);
  const AudioZone2D zone = DefaultZone();
  // Width 8 from X -4 puts the default zone evenly around its node's X.
  EXPECT_EQ(zone.Area.W, 8);
  EXPECT_EQ(zone.Area.X, -4);
  EXPECT_EQ(zone.Bus, BusMusic);

  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  scene::Scene& s = *w.s;
  // Turns each diagnostic into code and severity, such as "AUD003/0", so a whole result compares
  // in one line.
  auto codes = [](const std::vector<engine::problems::Diagnostic>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.Code + "/" + std::to_string(d.Severity));
    return out;
  };
  const NodeHandle n = s.Create2D(s.Root(), "S");
  AudioSource2D both = DefaultSource();
  both.Clip.ID = {1, 1};
  both.Event.ID = {1, 2};
  // A clip and an event together and neither of the two give the same code, with different
  // severities.
  EXPECT_EQ(codes(validateSource(s, n, both)), std::vector<std::string>{"AUD003/0"});
  EXPECT_EQ(codes(validateSource(s, n, DefaultSource())), std::vector<std::string>{"AUD003/1"});
  // Has a clip and no event, so AUD003 is out of the way and the listener check is what remains.
  AudioSource2D spatial = both;
  spatial.Event = {};
  spatial.Spatial = true;
  const NodeHandle l1 = s.Create2D(s.Root(), "L1");
  // An inactive listener does not count: the spatial source is still reported as having none.
  scene::Add<AudioListener2D>(s, l1)->Active = false;
  s.Flush();
  s.UpdateTransforms();
  EXPECT_EQ(codes(validateSource(s, n, spatial)), std::vector<std::string>{"AUD004/0"});
  const NodeHandle l2 = s.Create2D(s.Root(), "L2");
  scene::Add<AudioListener2D>(s, l2)->Active = true;
  const NodeHandle l3 = s.Create2D(s.Root(), "L3");
  scene::Add<AudioListener2D>(s, l3)->Active = true;
  s.Flush();
  s.UpdateTransforms();
  EXPECT_TRUE(validateSource(s, n, spatial).empty());
  // With two active listeners the first is accepted and the second reported. The inactive one
  // draws no complaint.
  EXPECT_TRUE(validateListener(s, l2, *scene::Get<AudioListener2D>(s, l2)).empty());
  EXPECT_EQ(codes(validateListener(s, l3, *scene::Get<AudioListener2D>(s, l3))), std::vector<std::string>{"AUD005/1"});
  EXPECT_TRUE(validateListener(s, l1, *scene::Get<AudioListener2D>(s, l1)).empty());

  Event e = DefaultEvent();
  // Two empty clip references and a spatial range whose minimum equals its maximum; the check must
  // answer with exactly two diagnostics.
  e.Variants = {ClipRef{}, ClipRef{}};
  e.Spatial = true;
  e.MinDistance = e.MaxDistance = 5;
  EXPECT_EQ(codes(validateEvent(e)), (std::vector<std::string>{"AUD006/2", "AUD006/2"}));

  struct loopCase {
    int64_t start, end;
    bool warns;
  };
  // For a sound of 1000 frames, 0 to 0 means no loop and an end of 1000 is still allowed. An empty
  // loop at 10, a negative start and an end of 1001 each warn.
  for (const auto& c : {loopCase{0, 0, false}, loopCase{10, 10, true}, loopCase{-1, 0, true}, loopCase{0, 1000, false},
                        loopCase{0, 1001, true}}) {
    asset::AudioArtifact a{};
    a.Format = asset::AudioWAV, a.Rate = 8000, a.Channels = 1, a.Frames = 1000, a.LoopStart = c.start, a.LoopEnd = c.end;
    EXPECT_EQ(codes(checkClipBytes(asset::EncodeAudio(a), {1, 1})),
              c.warns ? std::vector<std::string>{"AUD002/1"} : std::vector<std::string>{})
        << c.start << ".." << c.end;
  }
  // Three stray bytes are no audio artifact, which is reported apart from bad loop points.
  EXPECT_EQ(codes(checkClipBytes(std::vector<uint8_t>{1, 2, 3}, {1, 1})), std::vector<std::string>{"AUD001/2"});
}

// ---- spatial ----------------------------------------------------------------------------

TEST(AudioSpatial, GainAndPanFromTheDistance) {
  // Full gain up to distance 1, silence from 10 on, and a pan of at most 0.8 to either side.
  const Spatial def{.Min = 1, .Max = 10, .Width = 0.8f, .Rolloff = DefaultRolloff()};
  struct spatialCase {
    Spatial sp;
    mathx::Vec2 at;
    float gain, pan;
  };
  Spatial step = def;
  // With equal distances there is no range to fade over, so the gain jumps from 1 to 0 at 5.
  step.Min = step.Max = 5;
  Spatial eased = def;
  eased.Rolloff = core::curve::FromEasing(core::curve::Easing::Linear);
  Spatial keyless = def;
  keyless.Rolloff = core::curve::Curve{};
  // Pan follows the horizontal offset over Max: 5.5 / 10 times 0.8 is 0.44, and straight above it
  // is 0. Gain follows the full distance: (-4, 3) lies 5 away, which is (5 - 1) / 9 = 4/9 of the
  // way. The curve without keys gives 0.5 halfway, the same as the linear one.
  const std::vector<spatialCase> cases = {
      {def, {0.5f, 0}, 1, 0.04f},
      {def, {5.5f, 0}, 0.25f, 0.44f},
      {def, {10, 0}, 0, 0.8f},
      {def, {0, 30}, 0, 0},
      {def, {-4, 3}, def.rolloff(4.0f / 9), -0.32f},
      {step, {4.9f, 0}, 1, 0.8f * 4.9f / 5},
      {step, {5, 0}, 0, 0.8f},
      {eased, {5.5f, 0}, 0.5f, 0.44f},
      {keyless, {5.5f, 0}, 0.5f, 0.44f},
  };
  for (const auto& c : cases) {
    // The listener sits at the origin, so the position of each case is also its offset.
    auto [g, p] = c.sp.At({0, 0}, c.at);
    EXPECT_NEAR(g, c.gain, 1e-5) << c.at.X << "," << c.at.Y;
    EXPECT_NEAR(p, c.pan, 1e-5) << c.at.X << "," << c.at.Y;
  }
}

}  // namespace
}  // namespace vorn::modules::audio
