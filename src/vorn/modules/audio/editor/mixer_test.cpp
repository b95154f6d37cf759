// The bus mixer panel, the audio source inspector's controls and the profiler page over
// the headless audio output: "Save to Profile" folds the session volumes into the saved
// ones, the fader sets a bus's session volume, a short panel shows only its header, and the
// source's preview and play controls drive the module's preview and the world's sources.
#include <gtest/gtest.h>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/modules/audio/editor/mixer.hpp"
#include "vorn/modules/audio/editor/rig_test.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::audio::editor {
namespace {

using audedtest::Rig;

class Mixer : public Rig {
 protected:
  void SetUp() override {
    Rig::SetUp();
    if (HasFatalFailure()) return;
    main.mod = audio.get();
    panel = newMixer(&main);
  }
  void draw(float h = 400) {
    if (auto* hd = headless()) hd->advance();
    eng->TickWorld(eng->MainWorld(), 1 | 4, 1.0 / 32);
    now += 1.0 / 32;
    drv.Frame([&](ui::core::Context& c) {
      ui::core::Cursor& k = c.Cursor();
      k.X = 10, k.Y = 10, k.W = kW - 20, k.RowH = 22, k.Space = 4;
      vorn::editor::core::services::Frame f{&c, nullptr, now, true};
      panel->Draw(f, {0, 0, kW > 600 ? kW : 620, h});
    });
  }
  void clickPanel(std::string_view text) {
    auto p = textPos(text);
    ASSERT_TRUE(p) << text;
    drv.Move(p->X + 2, p->Y + 4);
    draw();
    drv.Press();
    draw();
    drv.Release();
    draw();
  }
  double saved(std::string_view bus) {
    return settings->Float(settings->Key("audio.bus." + std::string(bus) + ".volume"));
  }
  void setSaved(std::string_view bus, double v) {
    auto tx = settings->Begin();
    ASSERT_TRUE(tx.SetID("audio.bus." + std::string(bus) + ".volume",
                         schema::Value{.Kind = schema::Kind::Float64, .F = v}));
    ASSERT_TRUE(tx.Apply());
  }
  std::shared_ptr<mixerPanel> panel;
  double now = 1;
};

TEST(MixerMeter, LevelsSpanSixtyDecibels) {
  for (auto [x, want] : std::vector<std::pair<float, float>>{{1, 1}, {2, 1}, {0.001f, 0}, {0.0001f, 0}, {0, 0},
                                                               {-1, 0}, {0.1f, 2.0f / 3}})
    EXPECT_NEAR(level(x), want, 1e-5) << x;
}

TEST_F(Mixer, SaveToProfileFoldsTheSessionVolumesIntoTheSavedOnes) {
  setSaved("music", 0.8);
  audio->SetBusVolume(BusMusic, 0.5f);
  audio->SetBusVolume(BusSfx, 1.5f);
  audio->SetBusMuted(BusUI, true);
  draw();
  draw();
  EXPECT_TRUE(textPos("50%"));
  EXPECT_TRUE(textPos("Master"));
  clickPanel("Save to Profile");
  EXPECT_NEAR(saved("music"), 0.4, 1e-6);
  EXPECT_EQ(saved("sfx"), 1);  // a product above 1 is stored as 1
  EXPECT_EQ(audio->BusVolume(BusMusic), 1);
  EXPECT_TRUE(audio->BusMuted(BusUI));  // mutes are not saved, and stay
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Bus volumes saved to the user settings");
  draw();
  EXPECT_FALSE(textPos("50%"));
  clickPanel("Reset Session");
  EXPECT_FALSE(audio->BusMuted(BusUI));
}

TEST_F(Mixer, TheFaderSetsTheSessionVolumeAndAShortPanelShowsOnlyItsHeader) {
  draw();
  // The music strip's fader: its knob sits at the top (volume 1).
  const float stripX = 10 + 90 + 6, faderX = stripX + 30 + 10, top = 10 + 26 + 22 + 6;
  drv.Move(faderX, top);
  draw();
  drv.Press();
  draw();
  drv.Move(faderX, top + 60);
  draw();
  drv.Release();
  draw();
  EXPECT_LT(audio->BusVolume(BusMusic), 1);
  EXPECT_GT(audio->BusVolume(BusMusic), 0);
  EXPECT_EQ(audio->BusVolume(BusMaster), 1);
  draw(120);
  EXPECT_TRUE(textPos("Save to Profile"));
  EXPECT_FALSE(textPos("Master"));
}

TEST_F(Mixer, WithoutAnAudioOutputThePanelAndTheProfilerSaySo) {
  main.mod = nullptr;
  draw();
  EXPECT_TRUE(textPos("The audio output is not open"));
  EXPECT_FALSE(textPos("Save to Profile"));
  main.mod = audio.get();
  drv.Frame([&](ui::core::Context& c) {
    c.Cursor().W = 400;
    main.profile(ed);
  });
  EXPECT_TRUE(textPos("Output 48000 Hz, 512 frames per block"));
}

TEST_F(Mixer, TheSourceInspectorPreviewsOutsidePlayAndPlaysTheSourceInPlay) {
  const AssetID a = ids["assets/a.wav"];
  AudioSource2D src = DefaultSource();
  src.Clip.ID = a;
  auto inspect = [&](auto fn) {
    drv.Frame([&](ui::core::Context& c) {
      ui::core::Cursor& k = c.Cursor();
      k.X = 10, k.Y = 10, k.W = 300, k.RowH = 22, k.Space = 4;
      fn(c);
    });
  };
  inspect([&](ui::core::Context& c) { main.previewControls(c, *scn, src); });
  EXPECT_TRUE(textPos("0.0 s of 1.0 s"));
  auto p = textPos("Preview");
  ASSERT_TRUE(p);
  drv.Move(p->X + 2, p->Y + 4);
  inspect([&](ui::core::Context& c) { main.previewControls(c, *scn, src); });
  drv.Press().Release();
  inspect([&](ui::core::Context& c) { main.previewControls(c, *scn, src); });
  EXPECT_EQ(audio->PreviewClip(), a);
  // An event without a clip is heard in play only.
  AudioSource2D ev = DefaultSource();
  ev.Event.ID = AssetID{0xe0, 9};
  inspect([&](ui::core::Context& c) { main.previewControls(c, *scn, ev); });
  EXPECT_TRUE(textHas("Events are heard in Play"));

  // In play: a source that is not playing shows its position and no length.
  const scene::NodeHandle n = scn->Create2D(scn->Root(), "Src");
  *scene::Add<AudioSource2D>(*scn, n) = src;
  scn->Flush();
  Service* s = Service::Of(eng->MainWorld());
  ASSERT_NE(s, nullptr);
  inspect([&](ui::core::Context& c) { main.playControls(c, *s, n); });
  EXPECT_TRUE(textPos("0.0 s"));
  p = textPos("Play");
  ASSERT_TRUE(p);
  drv.Move(p->X + 2, p->Y + 4);
  inspect([&](ui::core::Context& c) { main.playControls(c, *s, n); });
  drv.Press().Release();
  inspect([&](ui::core::Context& c) { main.playControls(c, *s, n); });
  EXPECT_TRUE(s->SourcePlaying(n));
}

TEST_F(Mixer, TheGameOverlayDrawsTheListenerEvenWithoutVoices) {
  render::debug::Draw d;
  vorn::editor::core::shape::OverlayCtx c;
  c.World = eng->MainWorld();
  c.Debug = &d;
  c.Game = true;
  c.Px = 0.01f;
  auto lines = [&] {
    d.Reset();
    const size_t before = size_t(d.Counts().World) + d.Dropped();
    main.gameOverlay(c);
    return (size_t(d.Counts().World) + d.Dropped() - before) / 2;
  };
  EXPECT_EQ(lines(), 0u);  // the switch is off
  ed.Overlay.Set("audio.ranges", true);
  EXPECT_EQ(lines(), 2u);  // the listener's cross
  c.World = nullptr;       // no audio service: nothing
  EXPECT_EQ(lines(), 0u);
}

}  // namespace
}  // namespace vorn::modules::audio::editor
