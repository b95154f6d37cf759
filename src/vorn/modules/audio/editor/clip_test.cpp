// The clip editor over an imported sound, driven through the UI: loop handle and gain
// drags are one undoable text edit each and refused when the stored value changed
// meanwhile, the import buttons write their key, the document page's navigation, selection
// and ruler, a sound replaced under a drag, and the transport playing the preview through
// the headless output.
#include <gtest/gtest.h>

#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/audio/editor/rig_test.hpp"

namespace vorn::modules::audio::editor {
namespace {

namespace vt = vorn::format::vntext;
using PairI = std::pair<int64_t, int64_t>;
using PairB = std::pair<int64_t, bool>;
using audedtest::Rig;

class ClipEditor : public Rig {
 protected:
  void SetUp() override {
    Rig::SetUp();
    if (HasFatalFailure()) return;
    a = ids["assets/a.wav"];
    peaks.mono.assign(256, 0.5f);
    frame(a);
    frame(a);
    ASSERT_GT(main.view.box.W, 0);
    original = metaText(a);
  }
  // Drags from (x, y) by dx over a few frames and releases; one more frame commits.
  void dragBy(float x, float y, float dx, bool document = false) {
    drv.Move(x, y);
    frame(a, document);
    drv.Press();
    frame(a, document);
    drv.Move(x + dx / 2, y);
    frame(a, document);
    drv.Move(x + dx, y);
    frame(a, document);
    drv.Release();
    frame(a, document);
    frame(a, document);
  }
  AssetID a;
  std::string original;
};

TEST_F(ClipEditor, LoopHandleDragIsOneUndoStep) {
  const auto box = main.view.box;
  // The start handle sits on the left edge (no loop stored: the whole sound).
  dragBy(box.X + 1, box.Y + box.H / 2, box.W / 4);
  const ImportSettings s = metaSettings(a);
  EXPECT_NEAR(double(s.Int("loopStart", -1)), 12000, 200);
  // The artifact's loop was whole; both halves are written.
  EXPECT_EQ(s.Int("loopEnd", -1), 48000);
  EXPECT_EQ(main.clip.drag, -1);
  EXPECT_TRUE(notices().empty()) << notices().front();
  auto* d = doc(a);
  ASSERT_TRUE(d->Metadata->Code->Undo());
  EXPECT_EQ(d->Metadata->Code->Bytes(), original);
  EXPECT_FALSE(d->Metadata->Code->CanUndo());
}

TEST_F(ClipEditor, LoopDragIsRefusedWhenTheOtherHalfChangedMeanwhile) {
  const auto box = main.view.box;
  drv.Move(box.X + 1, box.Y + box.H / 2);
  frame(a);
  drv.Press();
  frame(a);
  drv.Move(box.X + 1 + box.W / 4, box.Y + box.H / 2);
  frame(a);
  ASSERT_EQ(main.clip.drag, 0);
  editElsewhere(a, [](ImportSettings& s) { s.Set("loopEnd", vt::Int(40000)); });
  const std::string other = metaText(a);
  drv.Release();
  frame(a);
  frame(a);
  EXPECT_EQ(metaText(a), other);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "This audio setting changed in another view. Review it before editing again.");
  EXPECT_EQ(main.clip.drag, -1);
}

TEST_F(ClipEditor, GainDragClampsAndIsOneStepOrRefusedWhenTheStoredGainChanged) {
  auto label = textPos("Gain");
  ASSERT_TRUE(label);
  const float gx = 10 + ui::widgets::LabelWidth(kW - 20) + 20, gy = label->Y + 6;
  for (bool changedElsewhere : {false, true}) {
    SCOPED_TRACE(changedElsewhere ? "changed elsewhere" : "alone");
    auto* d = doc(a);
    while (d->Metadata->Code->CanUndo()) d->Metadata->Code->Undo();
    drv.Move(gx, gy);
    frame(a);
    drv.Press();
    frame(a);
    drv.Move(gx + 200, gy);
    frame(a);
    drv.Move(gx + 450, gy);  // 1 + 4.5: clamped to 4
    frame(a);
    EXPECT_TRUE(main.clip.gainOn);
    EXPECT_EQ(main.clip.gain, 4);
    if (changedElsewhere) editElsewhere(a, [](ImportSettings& s) { s.Set("gain", vt::Float64(2)); });
    drv.Release();
    frame(a);
    EXPECT_FALSE(main.clip.gainOn);
    if (!changedElsewhere) {
      EXPECT_EQ(metaSettings(a).Float("gain", 0), 4);
      ASSERT_TRUE(d->Metadata->Code->Undo());
      EXPECT_EQ(metaText(a), original);
    } else {
      EXPECT_EQ(metaSettings(a).Float("gain", 0), 2);
      ASSERT_FALSE(notices().empty());
      EXPECT_EQ(notices().back(), "This audio setting changed in another view. Review it before editing again.");
    }
  }
}

TEST_F(ClipEditor, StreamButtonsWriteOnlyADifferentValue) {
  clickText("On", a);
  EXPECT_EQ(metaSettings(a).String("stream", ""), "on");
  const std::string after = metaText(a);
  clickText("On", a);  // already on: nothing written
  EXPECT_EQ(metaText(a), after);
  // A metadata document in conflict refuses the write.
  doc(a)->Metadata->Conflict = true;
  frame(a);
  clickText("Off", a);
  EXPECT_EQ(metaText(a), after);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "resolve the audio metadata conflict before editing");
}

TEST_F(ClipEditor, DocumentPageNavigatesSelectsAndShowsTheRuler) {
  peaks.monoWin.assign(256, 0.25f);
  frame(a, true);
  frame(a, true);
  ASSERT_TRUE(main.view.windowed);
  EXPECT_EQ(main.view.windowStart, 0);
  EXPECT_EQ(main.view.windowEnd, 48000);
  // The ruler over the second: a step of 0.2 s on 400 pixels.
  EXPECT_TRUE(textPos("0.0 s"));
  EXPECT_TRUE(textPos("0.4 s"));
  clickText("+", a, true);
  EXPECT_EQ(main.clip.waveStart, 12000);
  EXPECT_EQ(main.clip.waveEnd, 36000);
  frame(a, true);
  EXPECT_EQ(peaks.lastStart, 12000);
  EXPECT_EQ(peaks.lastEnd, 36000);
  EXPECT_EQ(main.view.windowStart, 12000);
  clickText(">", a, true);
  frame(a, true);
  EXPECT_EQ(main.view.windowStart, 24000);

  // A click leaves no selection; a drag selects in absolute frames of the shown window.
  const auto box = main.view.box;
  const float mid = box.Y + box.H / 2;
  drv.Move(box.X + box.W / 2, mid);
  frame(a, true);
  drv.Press().Release();
  frame(a, true);
  frame(a, true);
  EXPECT_FALSE(textPos(formatWaveSelection(36000, 36000, main.view)));
  dragBy(box.X + box.W / 4, mid, box.W / 2, true);
  const auto [s, e] = main.clip.selection(main.view.frames);
  EXPECT_EQ(s, 30000);
  EXPECT_EQ(e, 42000);
  EXPECT_TRUE(textPos("Selected 12000 frames: 0.625 - 0.875 s"));
}

TEST_F(ClipEditor, ASoundReplacedUnderADragDropsTheEditsUntilTheButtonIsUp) {
  peaks.monoWin.assign(256, 0.25f);
  frame(a, true);
  frame(a, true);
  const auto box = main.view.box;
  drv.Move(box.X + box.W / 4, box.Y + box.H / 2);
  frame(a, true);
  drv.Press();
  frame(a, true);
  drv.Move(box.X + box.W / 2, box.Y + box.H / 2);
  frame(a, true);
  ASSERT_TRUE(main.clip.selecting);
  // The same sound decoded again (a reimport) is a new sound, even with the same facts.
  auto again = decodeClipMode(a, main.view.clip->Bytes, main.view.clip->Rate, true);
  ASSERT_TRUE(again);
  main.clip.bindWaveSource(&*docs, *again);
  EXPECT_TRUE(main.clip.waveBlocked);
  EXPECT_FALSE(main.clip.selecting);
  EXPECT_EQ(main.clip.selection(48000).second, 0);
  drv.Move(box.X + box.W * 0.75f, box.Y + box.H / 2);
  frame(a, true);
  EXPECT_TRUE(main.clip.waveBlocked);
  EXPECT_EQ(main.clip.selectEnd, 0);  // the pointer is ignored
  drv.Release();
  frame(a, true);
  frame(a, true);
  EXPECT_FALSE(main.clip.waveBlocked);
  EXPECT_EQ(main.clip.selection(48000).second, 0);
}

TEST_F(ClipEditor, TransportPlaysPausesAndStopsThePreview) {
  clickText("Play", a);
  EXPECT_EQ(audio->PreviewClip(), a);
  for (int i = 0; i < 8; ++i) frame(a);
  EXPECT_TRUE(main.view.playing);
  EXPECT_GT(main.view.position, 0);
  EXPECT_TRUE(textPos("Pause"));
  clickText("Pause", a);
  frame(a);
  EXPECT_TRUE(audio->PreviewPaused());
  EXPECT_TRUE(textPos("Resume"));
  clickText("Stop", a);
  frame(a);
  EXPECT_FALSE(audio->PreviewPosition().second);
  EXPECT_TRUE(textPos("Play"));
  EXPECT_TRUE(notices().empty()) << notices().front();
}

TEST_F(ClipEditor, AnotherAssetStartsFromACleanRecord) {
  main.clip.loop = true;
  main.clip.selectAnchor = 10;
  main.clip.selectEnd = 100;
  frame(ids["assets/b.wav"]);
  EXPECT_FALSE(main.clip.loop);
  EXPECT_EQ(main.clip.selection(24000).second, 0);
  EXPECT_EQ(main.clip.id, ids["assets/b.wav"]);
  EXPECT_TRUE(textPos("WAV, 48000 Hz, stereo, 0.5 s"));
}

}  // namespace
}  // namespace vorn::modules::audio::editor
