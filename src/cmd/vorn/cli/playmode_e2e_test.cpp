// Play mode's determinism on a real project, headless on the null GPU: 600 frames of
// scripted, varying input through the play controller, then step backs, seeks around the
// keyframes, scrubs, forward steps and a seek to the start, each landing on exactly the
// state the first pass had at that frame; the same without keyframes, after an
// invalidation, across the memory limit's cut, in a new future after a rewind, and with a
// recorded break.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::cmd {
namespace {

namespace play = vorn::editor::core::play;
namespace in = vorn::platform::input;
using Digest = vorn::core::rewind::Digest;

// Hands the script host's attach on, then adds a world service without keyframes.
class unkeyframed final : public editor::core::services::ScriptHost {
 public:
  explicit unkeyframed(editor::core::services::ScriptHost* inner) : inner_(inner) {}
  editor::core::services::ScriptHost* inner() const { return inner_; }
  core::errs::Result<std::function<void()>> Attach(editor::core::services::WorldRef w, void* s) override {
    auto det = inner_->Attach(w, s);
    if (det) static_cast<engine::World*>(w)->SetService("test.plain", std::make_shared<int>(0));
    return det;
  }
  int64_t Errors() override { return inner_->Errors(); }
  std::pair<std::vector<editor::core::context::ScriptProblem>, uint64_t> Problems() override {
    return inner_->Problems();
  }
  uint64_t ProblemRevision() override { return inner_->ProblemRevision(); }
  std::pair<editor::core::services::ScriptStats, bool> Stats() override { return inner_->Stats(); }
  std::pair<uint64_t, bool> Status() override { return inner_->Status(); }
  Watched Watch(editor::core::services::WorldRef w, uint64_t n, std::string_view a, std::string_view b,
                int64_t l) override {
    return inner_->Watch(w, n, a, b, l);
  }

 private:
  editor::core::services::ScriptHost* inner_;
};

class PlayModeDeterminism : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new clitest::Dir();
    root_ = new std::string(clitest::MakePlayFixture(dir_->path));
  }
  static void TearDownTestSuite() {
    delete root_;
    delete dir_;
  }
  void SetUp() override {
    env_ = std::make_unique<clitest::Env>(std::initializer_list<const char*>{"XDG_CONFIG_HOME"});
    clitest::Env::Set("XDG_CONFIG_HOME", cfg_.path.c_str());
    s_ = clitest::OpenEditor(*root_, true);
    ASSERT_TRUE(s_);
    ASSERT_TRUE(s_->Step());
    ed_ = s_->App->Context();
    ASSERT_NE(ed_->Scripts, nullptr);
    // The shell's own controller, with its break function and its play-changes hook.
    pc_ = s_->App->PlayController();
    ASSERT_NE(pc_, nullptr);
  }
  void TearDown() override {
    if (pc_) pc_->Stop();
    pc_ = nullptr;
    s_.reset();
    env_.reset();
  }
  void start() {
    auto* doc = s_->App->Documents()->Edit();
    ASSERT_NE(doc, nullptr);
    auto st = pc_->Start(doc);
    ASSERT_TRUE(st) << st.error().Text();
    pc_->SetCapture(true, {0, 0}, {1024, 640});
  }
  // The input of frame i: the Move axis left, right or idle, Jump now and then, the
  // pointer drifting; variant shifts the pattern.
  void feed(int64_t i, int variant) {
    in::State& e = *ed_->Engine->Input();
    e.BeginFrame();
    const int64_t k = i + variant * 17;
    auto key = [&](uint16_t scan, bool down) {
      if (down) e.ApplyKeyDown(in::Scancode{scan}, in::Keycode{0}, in::Mods{0}, false);
      else e.ApplyKeyUp(in::Scancode{scan}, in::Keycode{0}, in::Mods{0});
    };
    key(4, k % 40 < 12);               // A
    key(7, k % 40 >= 20 && k % 40 < 31);  // D
    key(44, k % 23 == 0);              // Space
    e.ApplyMouseMove({float(100 + k % 50), float(200 + k % 7)}, {1, 0});
  }
  // n frames from frame index from, keeping the hash of each recorded position.
  void frames(int64_t n, int64_t from = 0, int variant = 0) {
    for (int64_t i = from; i < from + n; ++i) {
      feed(i, variant);
      pc_->Tick(1.0 / 60 + double(i % 5) * 0.003);
      ASSERT_EQ(pc_->State() == play::StateStopped, false) << "Play stopped at frame " << i;
      if (!pc_->Timeline().Beyond) hash_[pc_->Timeline().Cursor] = pc_->StateHash();
    }
  }
  void expectAt(int64_t frame, const std::string& what) {
    ASSERT_EQ(pc_->Timeline().Cursor, frame) << what;
    ASSERT_TRUE(hash_.contains(frame)) << what;
    EXPECT_EQ(pc_->StateHash(), hash_.at(frame)) << what << ", frame " << frame;
  }
  void seek(int64_t frame, const std::string& what) {
    auto st = pc_->Seek(frame);
    ASSERT_TRUE(st) << what << ": " << st.error().Text();
    expectAt(frame, what);
  }

  static clitest::Dir* dir_;
  static std::string* root_;
  clitest::Dir cfg_;
  std::unique_ptr<clitest::Env> env_;
  std::unique_ptr<app::edit::Session> s_;
  editor::core::context::Editor* ed_ = nullptr;
  play::Controller* pc_ = nullptr;
  std::map<int64_t, Digest> hash_;
};
clitest::Dir* PlayModeDeterminism::dir_ = nullptr;
std::string* PlayModeDeterminism::root_ = nullptr;

TEST_F(PlayModeDeterminism, EveryLandingGivesTheFirstPassHash) {
  start();
  hash_[0] = pc_->StateHash();
  frames(600);
  const play::Timeline t = pc_->Timeline();
  ASSERT_EQ(t.Frames, 600);
  ASSERT_EQ(t.KeysOff, "") << "every service of the play world keyframes";
  const std::vector<int64_t> keys = pc_->KeyFrames();
  ASSERT_GE(keys.size(), 2u);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(pc_->SeekBack());
    expectAt(600 - i, "step back " + std::to_string(i));
  }
  for (int64_t k : keys)
    for (int64_t f : {k - 1, k, k + 1})
      if (f >= 0 && f <= 600) seek(f, "around keyframe " + std::to_string(k));
  for (int64_t f : {480, 37, 38, 599, 211, 3}) {
    ASSERT_TRUE(pc_->Scrub(f));
    expectAt(f, "scrub");
  }
  for (int64_t f = 4; f <= 30; ++f) {
    ASSERT_TRUE(pc_->SeekForward());
    expectAt(f, "step forward");
  }
  seek(0, "seek 0");
  seek(600, "the live end");
}

TEST_F(PlayModeDeterminism, WithoutKeyframesSeeksRebuildAndReplayFromTheStart) {
  unkeyframed wrap(ed_->Scripts);
  ed_->Scripts = &wrap;
  start();
  EXPECT_EQ(pc_->Timeline().KeysOff, "test.plain");
  hash_[0] = pc_->StateHash();
  frames(240);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(pc_->SeekBack());
    EXPECT_EQ(pc_->Replayed(), 240 - i);
    expectAt(240 - i, "step back without keyframes");
  }
  seek(100, "back");
  seek(180, "forward");
  seek(0, "start");
  pc_->Stop();
  ed_->Scripts = wrap.inner();
}

TEST_F(PlayModeDeterminism, AfterInvalidationAndAcrossTheMemoryCut) {
  start();
  frames(120);
  pc_->Invalidate("settings changed during Play");
  ASSERT_TRUE(pc_->SeekBack());
  EXPECT_EQ(pc_->Timeline().Frames, 0);  // a fresh recording
  hash_.clear();
  hash_[0] = pc_->StateHash();
  pc_->Pause();
  frames(200, 1000);
  for (int64_t f : {199, 150, 61, 0, 200}) seek(f, "fresh recording");
  pc_->Stop();

  // The memory limit: the recording ends where the next frame would pass it; seeks inside
  // what stayed land as before.
  hash_.clear();
  pc_->SetHistoryLimit(4 << 20);
  start();
  const play::Timeline first = pc_->Timeline();
  pc_->Stop();
  pc_->SetHistoryLimit(first.Bytes + first.LastKey * 3 + 880 * 120 + 40 * 400);
  start();
  hash_[0] = pc_->StateHash();
  frames(500);
  const play::Timeline cut = pc_->Timeline();
  ASSERT_EQ(cut.Why, "the history reached its memory limit");
  ASSERT_TRUE(cut.Beyond);
  ASSERT_GT(cut.Usable, 100);
  ASSERT_TRUE(pc_->SeekBack());
  expectAt(cut.Usable, "the last usable frame");
  // The keyframes gave way oldest first: the floor is the earliest frame a seek reaches.
  for (int64_t f : {cut.Usable - 1, (cut.Floor + cut.Usable) / 2, cut.Floor}) seek(f, "inside the cut recording");
  // Reaching the floor found no snapshot before it: the world was rebuilt from the start,
  // which is reachable again.
  EXPECT_EQ(pc_->Timeline().Floor, 0);
  seek(0, "the start after the rebuild");
  seek(cut.Usable, "the end again");
}

TEST_F(PlayModeDeterminism, ANewFutureAfterARewind) {
  start();
  hash_[0] = pc_->StateHash();
  frames(400);
  seek(250, "rewind");
  pc_->Pause();
  const Digest old = hash_.at(300);
  frames(150, 250, 3);  // other input from frame 250 on
  EXPECT_EQ(pc_->Timeline().Frames, 400);
  EXPECT_NE(hash_.at(300), old);
  for (int64_t f : {300, 251, 399, 400, 249, 120}) seek(f, "new future");
}

TEST_F(PlayModeDeterminism, ARecordedBreakFiresAtTheSameQueryOnReplay) {
  start();
  hash_[0] = pc_->StateHash();
  int64_t calls = 0, fired = 0;
  pc_->SetBreak([&]() -> std::pair<std::string, bool> {
    if (++calls == 301) {
      ++fired;
      return {"the 301st query", true};
    }
    return {"", false};
  });
  for (int64_t i = 0; i < 400 && !pc_->Held(); ++i) frames(1, i);
  ASSERT_TRUE(pc_->Held());
  const int64_t at = pc_->Timeline().Cursor;
  pc_->Pause();
  frames(100, at);
  seek(at, "the break's frame");
  seek(at - 1, "before it");
  EXPECT_EQ(fired, 1);
}

// A panicking binding during Play: the bundle holds the play world's events and scene;
// after Stop it holds neither.
TEST_F(PlayModeDeterminism, AFaultDuringPlayBundlesTheEventsAndThePlayScene) {
  namespace fs = std::filesystem;
  const fs::path crashes = *root_ + "/.vorn/crash";
  std::error_code ec;
  fs::remove_all(crashes, ec);
  auto bundles = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(crashes, ec))
      if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  };
  app::FaultReport r;
  r.Type = "game.Mover";
  r.Fault.Code = "VNS6002";
  r.Fault.Message = "native binding panicked";
  start();
  frames(30);
  s_->fault(r);
  auto got = bundles();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(fs::exists(got[0] / "events.log"));
  std::ifstream in(got[0] / "scene.vnscene");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Mover"), std::string::npos) << text.substr(0, 200);
  pc_->Stop();
  s_->fault(r);
  got = bundles();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(fs::exists(got[1] / "events.log"));
  EXPECT_FALSE(fs::exists(got[1] / "scene.vnscene"));
  fs::remove_all(crashes, ec);
}

// A prefab opened from the scene plays that scene; a stop that does not come from the
// shell's Stop command (the controller's own, as after a fault in the game) still makes the
// prefab the edited document again.
TEST_F(PlayModeDeterminism, PlayThatEndsByItselfReturnsToThePrefabItLeft) {
  namespace fs = std::filesystem;
  auto* docs = s_->App->Documents();
  auto* scene = docs->Edit();
  ASSERT_NE(scene, nullptr);
  fs::create_directories(*root_ + "/prefabs");
  std::ofstream(*root_ + "/prefabs/back.vnprefab") << "prefab version=1 {}\n";
  auto prefab = docs->OpenFrom("prefabs/back.vnprefab", scene->ID);
  ASSERT_TRUE(prefab) << prefab.error().Text();
  docs->SetActive((*prefab)->ID);
  ASSERT_EQ(docs->Edit(), *prefab);
  auto st = s_->App->Commands()->Run("play.start");
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(docs->Edit(), scene) << "Play runs the hosting scene";
  ASSERT_NE(pc_->State(), editor::core::play::StateStopped);
  pc_->Stop();
  EXPECT_EQ(docs->Edit(), *prefab);
  std::error_code ec;
  fs::remove_all(*root_ + "/prefabs", ec);
}

}  // namespace
}  // namespace vorn::cmd
