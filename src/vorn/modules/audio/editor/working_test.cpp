// The working preview of unsaved import settings: it plays once prepared, goes stale on an
// edit or when its answer was verified too long ago (injected clock), a second Play waits
// for the first task, closing another document leaves it running, and the task verifies
// a verbatim artifact against the source file and reads the file itself for a rendered one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>
#include <thread>

#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/audio/editor/rig_test.hpp"
#include "vorn/modules/audio/preview_fixture_test.hpp"

namespace vorn::modules::audio::editor {
namespace {

namespace vt = vorn::format::vntext;
using audedtest::Rig;

class WorkingPreview : public Rig {
 protected:
  void SetUp() override {
    Rig::SetUp();
    if (HasFatalFailure()) return;
    a = ids["assets/a.wav"];
    peaks.mono.assign(256, 0.5f);
    frame(a);
    // Unsaved settings: a quieter gain in the open metadata document.
    editElsewhere(a, [](ImportSettings& s) { s.Set("gain", vt::Float64(0.25)); });
    frame(a);
  }
  bool answered() {
    auto box = main.workingAudio.result;
    if (!box) return false;
    std::lock_guard lk(box->mu);
    return box->value.has_value();
  }
  // Waits until the running task answered; the bound only keeps a broken task from
  // hanging the suite, so it is generous for a loaded machine.
  void waitForAnswer() {
    for (int i = 0; i < 12000 && !answered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(answered());
  }
  // Steps frames until no task is left running (a cancelled one answers with its
  // cancellation, which the next frame takes).
  void waitUntilIdle() {
    for (int i = 0; i < 12000 && main.workingAudio.running; ++i) {
      frame(a);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(main.workingAudio.running, nullptr);
    EXPECT_EQ(jobQueueBroken(main.workingAudio), "");
  }
  float previewGain() { return previewInternals::state(*audio).previewGain; }
  bool previewLoop() { return previewInternals::state(*audio).previewLoop; }
  AssetID a;
};

TEST_F(WorkingPreview, UnsavedSettingsPlayOncePrepared) {
  clickText("Play", a);
  ASSERT_NE(main.workingAudio.running, nullptr) << (notices().empty() ? "" : notices().back());
  frame(a);
  EXPECT_TRUE(textPos("Cancel"));
  EXPECT_TRUE(textPos("Preparing preview..."));
  waitForAnswer();
  frame(a);
  EXPECT_TRUE(notices().empty()) << notices().back();
  EXPECT_EQ(audio->PreviewClip(), a);
  for (int i = 0; i < 4; ++i) frame(a);
  EXPECT_TRUE(main.view.playing);
  // The private import carries the unsaved gain.
  EXPECT_FLOAT_EQ(previewGain(), 0.25f);
}

TEST_F(WorkingPreview, AnEditWhilePreparingMakesItStale) {
  clickText("Play", a);
  ASSERT_NE(main.workingAudio.running, nullptr);
  editElsewhere(a, [](ImportSettings& s) { s.Set("gain", vt::Float64(0.5)); });
  frame(a);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "The audio or preview changed while preparing. Play again to use the current version.");
  // The task may have answered before that frame: the cancellation dropped the answer.
  waitUntilIdle();
  EXPECT_FALSE(audio->PreviewPosition().second);
}

TEST_F(WorkingPreview, AnAnswerVerifiedTooLongAgoIsNotPlayed) {
  clickText("Play", a);
  ASSERT_NE(main.workingAudio.running, nullptr);
  waitForAnswer();
  clock += 1'500'000'000;
  frame(a);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "The audio or preview changed while preparing. Play again to use the current version.");
  EXPECT_FALSE(audio->PreviewPosition().second);
}

TEST_F(WorkingPreview, ASecondPlayWaitsForTheFirstAndAnotherDocumentsCloseLeavesItRunning) {
  // The first task must still be running when the second Play comes: its clock read, the
  // last thing a task does before it answers, waits until the test lets it go (on every
  // way out of the test, so that the rig's join never waits for ever).
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  main.now = [this, released] {
    released.wait();
    return clock.load();
  };
  struct letGo {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    ~letGo() { (*this)(); }
  } release{go};
  auto* d = doc(a);
  ASSERT_TRUE(main.prepareWorkingAudio(ed, audio.get(), d, false));
  auto first = main.workingAudio.running;
  ASSERT_TRUE(main.prepareWorkingAudio(ed, audio.get(), d, true));
  EXPECT_TRUE(first->cancel.stop_requested());
  ASSERT_NE(main.workingAudio.waiting, nullptr);
  EXPECT_EQ(jobQueueBroken(main.workingAudio), "");
  EXPECT_EQ(main.workingAudio.preparing(a), main.workingAudio.waiting.get());
  main.closeWorkingAudio(&*docs, d->ID + 1000);
  EXPECT_NE(main.workingAudio.waiting, nullptr);
  release();
  for (int i = 0; i < 12000 && !audio->PreviewPosition().second; ++i) {
    frame(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(audio->PreviewClip(), a);
  EXPECT_TRUE(previewLoop());
  // Closing its own document cancels a pending preview.
  ASSERT_TRUE(main.prepareWorkingAudio(ed, audio.get(), d, false));
  main.closeWorkingAudio(&*docs, d->ID);
  EXPECT_EQ(main.workingAudio.preparing(a), nullptr);
}

TEST_F(WorkingPreview, PreconditionsAreRefusedWithTheirMessages) {
  auto* d = doc(a);
  const std::string path = d->Path;
  d->Path = "assets/a.mp3";
  EXPECT_EQ(main.prepareWorkingAudio(ed, audio.get(), d, false).error().Text(),
            "Save this audio's import settings before previewing it.");
  d->Path = path;
  d->Metadata->ReadOnly = true;
  EXPECT_EQ(main.prepareWorkingAudio(ed, audio.get(), d, false).error().Text(),
            "audio: working preview needs an open, editable metadata document");
  d->Metadata->ReadOnly = false;
  Module other;
  EXPECT_EQ(main.prepareWorkingAudio(ed, &other, d, false).error().Text(),
            "audio: working preview needs an open, editable metadata document");  // no mixer
  EXPECT_EQ(main.workingAudio.running, nullptr);
}

TEST_F(WorkingPreview, TheTaskVerifiesAVerbatimArtifactAndReadsTheFileForARenderedOne) {
  auto* d = doc(a);
  auto request = [&](bool verbatim, std::vector<uint8_t> source) {
    auto r = std::make_shared<workingAudioRequest>();
    r->id = a;
    r->path = d->Path;
    r->pipeline = pipe.get();
    r->source = std::move(source);
    r->verbatim = verbatim;
    r->metadata = d->Metadata->Code->Bytes();
    r->rate = 48000;
    return r;
  };
  std::ifstream f(root / "assets/a.wav", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
  // A plain import's artifact holds the file's bytes: they stand for the source.
  auto plain = runWorkingAudio(request(true, file));
  EXPECT_FALSE(plain.err) << plain.err.Text();
  EXPECT_TRUE(plain.prepared);
  // A rendered artifact's bytes are not the file's: taken as the source they are refused...
  std::vector<uint8_t> rendered = file;
  rendered.back() ^= 0x7f;
  EXPECT_TRUE(runWorkingAudio(request(true, rendered)).err);
  // ...so for such an artifact the task reads the source file, and the preview is made.
  auto edited = runWorkingAudio(request(false, {}));
  EXPECT_FALSE(edited.err) << edited.err.Text();
  EXPECT_TRUE(edited.prepared);
  // A cancelled task answers with the cancellation and no preview.
  auto r = request(true, file);
  r->cancel.request_stop();
  auto cancelled = runWorkingAudio(r);
  EXPECT_TRUE(isCanceled(cancelled.err)) << cancelled.err.Text();
  EXPECT_FALSE(cancelled.prepared);
}

// The queue's validator, which the checked builds run after every change, over each shape
// a slip in the queue's bookkeeping could leave.
TEST(WorkingAudioQueue, TheValidatorNamesEachBrokenShape) {
  auto req = [](uint64_t seq) {
    auto r = std::make_shared<workingAudioRequest>();
    r->sequence = seq;
    return r;
  };
  auto box = std::make_shared<workingAudioBox>();
  struct shape {
    const char* name;
    std::function<void(workingAudioQueue&)> make;
    std::string_view broken;
  };
  const std::vector<shape> shapes = {
      {"idle", [](workingAudioQueue&) {}, ""},
      {"one running", [&](workingAudioQueue& q) { q.running = req(3), q.result = box; }, ""},
      {"one waiting behind it", [&](workingAudioQueue& q) { q.running = req(2), q.result = box, q.waiting = req(3); }, ""},
      {"waiting alone", [&](workingAudioQueue& q) { q.waiting = req(3); }, "a request waits with none running"},
      {"the same request twice", [&](workingAudioQueue& q) { q.running = q.waiting = req(3), q.result = box; },
       "the waiting request is the running one"},
      {"running without a box", [&](workingAudioQueue& q) { q.running = req(3); },
       "a running request without its answer box, or a box without one"},
      {"a box alone", [&](workingAudioQueue& q) { q.result = box; },
       "a running request without its answer box, or a box without one"},
      {"a request from the future", [&](workingAudioQueue& q) { q.running = req(4), q.result = box; },
       "the running request is newer than the queue"},
  };
  for (const shape& sh : shapes) {
    workingAudioQueue q;
    q.sequence = 3;
    sh.make(q);
    EXPECT_EQ(jobQueueBroken(q), sh.broken) << sh.name;
  }
}

}  // namespace
}  // namespace vorn::modules::audio::editor
