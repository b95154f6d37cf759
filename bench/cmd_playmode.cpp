// Play mode on a real project, headless on the null GPU: the play-mode fixture (a scripted
// mover reading input and the random source, physics bodies, a particle emitter, a tween
// and the save games module) played in an editor session through the shell's own play
// controller, 60 frames a second with scripted, varying input.
//
// - Seeks: BM_PlaySeekRandom seeks to random earlier frames of a ten-minute recording
//   (36,000 frames); BM_PlaySeekRandomFloor makes the same seeks untimed and times only
//   ticking the play world forward by the frames each seek replayed. BM_PlayStepBack10
//   steps back ten times from the live end; its floor likewise. "replayed" is the frames a
//   seek replayed, "first_replayed" the most the first step back replayed (back to a
//   keyframe), "most_replayed" the most one of the further nine replayed, "ms" a seek in
//   milliseconds. The floors tick the world as a replay does (replaying, so that the
//   world's side effects are held back as in a seek).
// - Memory: BM_PlayRewindMemory/<minutes> records that long and reports the recording's
//   bytes with its keyframes against the floor of the input stream alone (the recording's
//   own frames and input states) plus one keyframe; "oldest_key" is the oldest keyframe's
//   frame (0 while the limit dropped none), "cut" 1 when the limit cut the recording.
// - Recording overhead: BM_PlayRecordedFrame is one frame through the controller (input
//   compared, frame appended, keyframes taken); BM_PlayWorldFrame the same world ticked
//   without it. "key_every" is the keyframe interval in ticks, "key_us" a capture's time.
//
// Every benchmark opens its own session in its own temporary home, so each runs alone in
// a process: run them through scripts/bench-ratio.sh, e.g.
//   scripts/bench-ratio.sh -c 5 -t real build/default/bench/vorn_cmd_bench BM_PlaySeekRandom BM_PlaySeekRandomFloor
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_child.hpp"
#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/playmode_project_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/phase.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace {

namespace play = vorn::editor::core::play;
namespace in = vorn::platform::input;
namespace fs = std::filesystem;

constexpr int64_t kPlayBenchMinute = 3600;  // frames at 60 Hz
constexpr double kPlayBenchDt = 1.0 / 60;

// The executable with the words, in the folder; its exit status.
int playBenchRun(const std::vector<std::string>& words, const std::string& dir) {
  return cmdbench::spawnVorn(words, dir).code;
}

std::string playBenchRead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The fixture project and its editor session, with the shell's play controller started.
class playBench {
 public:
  playBench() { (void)init(); }
  ~playBench() {
    if (pc_ != nullptr) pc_->Stop();
    if (s_) s_->Close();
    s_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  bool ok() const { return err_.empty(); }
  const std::string& err() const { return err_; }

  play::Controller& pc() { return *pc_; }
  vorn::engine::Engine& engine() { return *s_->App->Context()->Engine; }

  // The editor's input of frame i: the Move axis left, right or idle, Jump now and then,
  // the pointer drifting.
  static void feed(in::State& e, int64_t i) {
    e.BeginFrame();
    auto key = [&](uint16_t scan, bool down) {
      if (down) e.ApplyKeyDown(in::Scancode{scan}, in::Keycode{0}, in::Mods{0}, false);
      else e.ApplyKeyUp(in::Scancode{scan}, in::Keycode{0}, in::Mods{0});
    };
    key(4, i % 40 < 12);
    key(7, i % 40 >= 20 && i % 40 < 31);
    key(44, i % 23 == 0);
    e.ApplyMouseMove({float(100 + i % 50), float(200 + i % 7)}, {1, 0});
  }
  // One recorded frame through the controller.
  void frame() {
    feed(*engine().Input(), frame_++);
    pc_->Tick(kPlayBenchDt);
  }
  void record(int64_t frames) {
    for (int64_t i = 0; i < frames && pc_->State() != play::StateStopped; ++i) frame();
  }
  // The play world ticked n frames forward without the controller (the clock running, the
  // scene flushed), on input of the bench's own; replaying as a seek's replay ticks it
  // (the world's side effects, such as save writes, held back), else as Play ticks it.
  void tickWorld(int64_t n, bool replaying) {
    vorn::engine::World* w = pc_->PlayWorld();
    in::State* saved = w->Input;
    w->Input = &input_;
    const bool paused = w->Time->Paused();
    w->Time->SetPaused(false);
    if (replaying) {
      w->SetReplaying(true);
      vorn::engine::recorder::SetReplaying(w->Recorder, true);
    }
    for (int64_t i = 0; i < n; ++i) {
      feed(input_, frame_++);
      engine().TickWorld(w, vorn::engine::ScopeGame, kPlayBenchDt);
      pc_->Scene()->Flush();
    }
    if (replaying) {
      w->SetReplaying(false);
      vorn::engine::recorder::SetReplaying(w->Recorder, false);
    }
    w->Time->SetPaused(paused);
    w->Input = saved;
  }

 private:
  bool fail(std::string why) {
    err_ = std::move(why);
    return false;
  }
  bool init() {
    std::string t = (fs::temp_directory_path() / "vorn-play-bench-XXXXXX").string();
    home_ = ::mkdtemp(t.data());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      ::setenv(v, home_.c_str(), 1);
    if (playBenchRun({"new", "game"}, home_) != 0) return fail("vorn new game failed");
    root_ = home_ + "/game";
    std::ofstream(root_ + "/scripts/game/mover.vns") << vorn::cmd::clitest::kPlayMover;
    std::ofstream(root_ + "/scripts/game/floater.vns") << vorn::cmd::clitest::kPlayFloater;
    const std::string scenePath = root_ + "/scenes/main.vnscene";
    std::string scene = playBenchRead(scenePath);
    const size_t end = scene.rfind('}');
    if (end == std::string::npos) return fail("the main scene has no end");
    scene.insert(end, vorn::cmd::clitest::kPlayNodes);
    std::ofstream(scenePath, std::ios::binary | std::ios::trunc) << scene;
    if (playBenchRun({"check", "--ensure-meta"}, root_) != 0) return fail("vorn check failed");
    auto p = vorn::project::Load(root_);
    if (!p) return fail(p.error().Text());
    sys_ = std::make_unique<vorn::app::Subsystems>(vorn::cmd::wire());
    vorn::app::edit::Config cfg;
    cfg.Hidden = true;
    cfg.Headless = true;
    cfg.Width = 1024;
    cfg.Height = 640;
    cfg.Systems = sys_.get();
    cfg.Logger = vorn::core::log::New({});
    auto s = vorn::app::edit::Open(*p, cfg);
    if (!s) return fail(s.error().Text());
    s_ = std::move(*s);
    if (!s_->Step()) return fail("the editor did not step");
    pc_ = s_->App->PlayController();
    if (pc_ == nullptr) return fail("no play controller");
    auto st = pc_->Start(s_->App->Documents()->Edit());
    if (!st) return fail(st.error().Text());
    pc_->SetCapture(true, {0, 0}, {1024, 640});
    return true;
  }


  std::string home_, root_, err_;
  std::unique_ptr<vorn::app::Subsystems> sys_;
  std::unique_ptr<vorn::app::edit::Session> s_;
  play::Controller* pc_ = nullptr;
  in::State input_{};
  int64_t frame_ = 0;
};

// The fixture with a ten-minute recording, paused at its live end. The keyframe interval
// is fixed at the controller's starting value (120 ticks; measured, it comes out near
// that for this world), so that a seek and its floor, which run in separate processes,
// replay the same frames.
std::unique_ptr<playBench> tenMinutes(benchmark::State& st) {
  auto b = std::make_unique<playBench>();
  if (!b->ok()) {
    st.SkipWithError(b->err().c_str());
    return nullptr;
  }
  b->pc().SetKeyEvery(120);
  b->record(10 * kPlayBenchMinute);
  if (b->pc().Timeline().Usable != 10 * kPlayBenchMinute) {
    st.SkipWithError("the recording did not reach ten minutes");
    return nullptr;
  }
  b->pc().Pause();
  return b;
}

// Random earlier frames, the same sequence for the seeks and their floor.
std::vector<int64_t> seekTargets() {
  std::mt19937_64 r(71);
  std::uniform_int_distribution<int64_t> d(0, 10 * kPlayBenchMinute - 1);
  std::vector<int64_t> out(512);
  for (auto& t : out) t = d(r);
  return out;
}

void reportSeeks(benchmark::State& st, int64_t replayed, int64_t seeks, double seconds) {
  st.counters["replayed"] = benchmark::Counter(double(replayed) / double(std::max<int64_t>(seeks, 1)));
  st.counters["ms"] = benchmark::Counter(1e3 * seconds / double(std::max<int64_t>(seeks, 1)));
}

// The seeks to the random targets, one an iteration: timed, or (floor) made untimed with
// the world then ticked, timed, by the frames the seek replayed.
void playSeeks(benchmark::State& st, bool floor) {
  auto b = tenMinutes(st);
  if (!b) return;
  const std::vector<int64_t> targets = seekTargets();
  size_t i = 0;
  int64_t replayed = 0, seeks = 0;
  double total = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    if (auto s = b->pc().Seek(targets[i++ % targets.size()]); !s) {
      st.SkipWithError(s.error().Text().c_str());
      return;
    }
    const int64_t n = b->pc().Replayed();
    if (floor) {
      t0 = std::chrono::steady_clock::now();
      b->tickWorld(n, true);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(secs);
    total += secs;
    replayed += n;
    ++seeks;
  }
  reportSeeks(st, replayed, seeks, total);
}

void BM_PlaySeekRandom(benchmark::State& st) { playSeeks(st, false); }
BENCHMARK(BM_PlaySeekRandom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PlaySeekRandomFloor(benchmark::State& st) { playSeeks(st, true); }
BENCHMARK(BM_PlaySeekRandomFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Ten step backs from the live end (reached again, untimed, before each round); the
// frames they replayed in all, the most the first replayed (back to a keyframe) and the
// most one of the nine further ones replayed (from the transient snapshots the first kept).
struct stepBacks {
  int64_t total = 0, first = 0, most = 0;
  double seconds = 0;
};
stepBacks tenStepBacks(playBench& b, benchmark::State& st) {
  stepBacks out;
  if (auto s = b.pc().Seek(10 * kPlayBenchMinute); !s) {
    st.SkipWithError(s.error().Text().c_str());
    return out;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < 10; ++k) {
    if (auto s = b.pc().SeekBack(); !s) {
      st.SkipWithError(s.error().Text().c_str());
      return out;
    }
    out.total += b.pc().Replayed();
    if (k == 0) out.first = b.pc().Replayed();
    else out.most = std::max(out.most, b.pc().Replayed());
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

void BM_PlayStepBack10(benchmark::State& st) {
  auto b = tenMinutes(st);
  if (!b) return;
  int64_t first = 0, most = 0, total = 0, rounds = 0;
  double secs = 0;
  for (auto _ : st) {
    const stepBacks r = tenStepBacks(*b, st);
    st.SetIterationTime(r.seconds);
    first = std::max(first, r.first);
    most = std::max(most, r.most);
    total += r.total;
    secs += r.seconds;
    ++rounds;
  }
  st.counters["first_replayed"] = double(first);
  st.counters["most_replayed"] = double(most);
  reportSeeks(st, total, rounds * 10, secs);
}
BENCHMARK(BM_PlayStepBack10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_PlayStepBack10Floor(benchmark::State& st) {
  auto b = tenMinutes(st);
  if (!b) return;
  int64_t total = 0, rounds = 0;
  double secs = 0;
  for (auto _ : st) {
    const stepBacks r = tenStepBacks(*b, st);
    const auto t0 = std::chrono::steady_clock::now();
    b->tickWorld(r.total, true);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(s);
    total += r.total;
    secs += s;
    ++rounds;
  }
  reportSeeks(st, total, rounds * 10, secs);
}
BENCHMARK(BM_PlayStepBack10Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_PlayRewindMemory(benchmark::State& st) {
  const int64_t minutes = st.range(0);
  for (auto _ : st) {
    playBench b;
    if (!b.ok()) {
      st.SkipWithError(b.err().c_str());
      return;
    }
    b.record(minutes * kPlayBenchMinute);
    const play::Timeline t = b.pc().Timeline();
    const double mib = 1.0 / (1024.0 * 1024.0);
    const double total = double(t.Bytes + t.KeyBytes) * mib, floor = double(t.Bytes + t.LastKey) * mib;
    st.counters["MiB"] = total;
    st.counters["floor_MiB"] = floor;
    st.counters["ratio"] = total / floor;
    st.counters["MiB_per_min"] = total / double(minutes);
    st.counters["keys"] = double(t.Keys);
    st.counters["oldest_key"] = double(t.Floor);
    st.counters["frames"] = double(t.Usable);
    st.counters["cut"] = t.Usable < t.Frames || !t.Why.empty() ? 1 : 0;
  }
}
BENCHMARK(BM_PlayRewindMemory)->Arg(1)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// A fixture past its first minute: keyframe spacing chosen, the recording warm; the
// 30,000 frames measured after it stay inside the ten minutes the recording has room for.
std::unique_ptr<playBench> warm(benchmark::State& st) {
  auto b = std::make_unique<playBench>();
  if (!b->ok()) {
    st.SkipWithError(b->err().c_str());
    return nullptr;
  }
  b->record(kPlayBenchMinute);
  return b;
}

void BM_PlayRecordedFrame(benchmark::State& st) {
  auto b = warm(st);
  if (!b) return;
  for (auto _ : st) b->frame();
  const play::Timeline t = b->pc().Timeline();
  if (t.Usable != t.Frames) st.SkipWithError("the recording was cut");
  // What the keyframes cost: the interval in ticks and the last capture's time.
  st.counters["key_every"] = double(t.KeyEvery);
  st.counters["key_us"] = double(t.KeyTime.count()) / 1e3;
}
BENCHMARK(BM_PlayRecordedFrame)->Unit(benchmark::kMicrosecond)->Iterations(30000);

void BM_PlayWorldFrame(benchmark::State& st) {
  auto b = warm(st);
  if (!b) return;
  for (auto _ : st) b->tickWorld(1, false);
}
BENCHMARK(BM_PlayWorldFrame)->Unit(benchmark::kMicrosecond)->Iterations(30000);

}  // namespace
