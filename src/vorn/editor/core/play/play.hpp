// The play controller: the game running inside the editor. Start saves the edited scene,
// loads it again into a world of its own named "play" (keeping the node identities),
// attaches the scripts and modules through the editor's script host and installs a play
// copy of the document, so every panel shows and edits the running scene. Every frame is
// recorded on top of the start data, with keyframes and transient snapshots, so the user
// can pause, single-step, scrub, seek and step back and land on exactly the state the game
// had; resuming from a rewound frame records a new future.
//
// Rules:
// 1. Main thread only; no locks. The play world is ticked and rendered only through Tick,
//    RenderPreview and the seeks, by the editor's engine.
// 2. A fault inside the game (a panic, a standard exception) during a tick, a render or a
//    seek is caught by the guard, reported, and turned into a Stop; the editor goes on.
//    What a tick, a render or a seek changes for its own duration (the replaying flags,
//    the world's break function, the preview choice) is put back on every way out.
// 3. Nothing is written into a recording or a world that was replaced during the tick that
//    wrote it. A scene load asked for from inside the play world's tick (a save loaded by
//    a script or a system) waits for the next Tick, which carries it out before the world
//    advances.
// 4. Recording invariants (checked under VORN_VALIDATE after each change): keyframes and
//    transient snapshots sorted by frame, no two keyframes on one frame; keyBytes and
//    tbytes the sums of their sizes; floor the oldest keyframe's frame (0 without any);
//    lastTick the newest keyframe's tick; cursor at most the recorded frames; at most 2
//    and 4 spares.
// The code is split by concern: controller.cpp (states, start, stop, accessors), tick.cpp
// (ticking, input capture, breaks, rendering, the guard), recording.cpp (the recording,
// keyframes, cuts, reports), seek.cpp (seeks and replay), copy.cpp (copy to edit).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::core::rng {
class Source;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::render::view {
struct View;
}
namespace vorn::engine::base {
class FrameRecorder;
}
namespace vorn::render::rt {
struct Target;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::history {
class History;
}

namespace vorn::editor::core::play {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Vec2;

using State = uint8_t;
inline constexpr State StateStopped = services::PlayStopped;
inline constexpr State StatePlaying = services::PlayRunning;
inline constexpr State StatePaused = services::PlayPaused;

// The default byte limit of a recording with its keyframes: 256 MiB.
inline constexpr int64_t kDefaultHistoryLimit = 268435456;

// The play world's statistics, read by the status bar and the profiler.
struct Stats {
  double Update = 0;  // seconds the last tick took; 0 when it ran no fixed step and no update
  double Render = 0;  // seconds the last preview render took
  int64_t Nodes = 0;  // live nodes, the root not counted
  int64_t Sprites = 0;
  int64_t Views = 0;
  uint64_t Frame = 0, Updates = 0, Tick = 0;
  double Alpha = 0, Scale = 0;
  uint64_t DroppedFixed = 0;
};

// What the game view's timeline draws.
struct Timeline {
  int64_t Frames = 0, Cursor = 0, Usable = 0, Floor = 0;
  int64_t Keys = 0, KeyBytes = 0, Bytes = 0;
  uint64_t KeyEvery = 0;
  int64_t Cached = 0, CacheBytes = 0, LastKey = 0;
  std::chrono::nanoseconds KeyTime{};
  uint64_t Tick = 0;
  std::string Why, Blocked, KeysOff;
  bool Beyond = false;
};

struct recording;
struct snapshot;
class saveHost;

class Controller final : public services::PlaySession, public services::PlayBridge {
 public:
  // Stopped, scale 1.
  explicit Controller(context::Editor& ctx);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // ---- hooks and settings ----
  void SetBeforeStart(std::function<void()> fn) { beforeStart_ = std::move(fn); }
  void SetBeforeStop(std::function<void()> fn) { beforeStop_ = std::move(fn); }
  // The shell's break condition: a reason and whether to pause.
  void SetBreak(std::function<std::pair<std::string, bool>()> fn) { breakFn_ = std::move(fn); }
  // Tells whether captured input is to be released, and names the key that does.
  void SetRelease(std::function<bool(const platform::input::State&)> release, std::function<std::string()> hint);
  // The byte limit of the next recording; 0 or less: the default.
  void SetHistoryLimit(int64_t limit) { limit_ = limit; }
  // A fixed keyframe interval in ticks; 0: chosen from the measured frame cost.
  void SetKeyEvery(uint64_t ticks) { keyEvery_ = ticks; }
  // While not empty, no seek is possible and the reason is the seek's error.
  void SetBlocked(std::string reason) { blocked_ = std::move(reason); }
  // Adds a subscriber of the play state; the result removes it (once).
  std::function<void()> Subscribe(std::function<void(play::State)> fn);

  // ---- starting and stopping ----
  errs::Status Start(document::SceneDocument* doc) override;
  errs::Status StartProject() override;
  // Restarts Play on the scene (the edit document's for the zero id), keeping a held pause.
  errs::Status LoadScene(AssetID id);
  AssetID SceneID() const;
  void Stop() override;
  void Pause() override;
  void Step() override;
  void StepFixed() override;
  void SetTimeScale(double x);
  double TimeScale() const { return scale_; }

  // ---- ticking, input and rendering ----
  void Tick(double dt);
  void SetCapture(bool on, Vec2 origin, Vec2 size);
  bool Captured() const override { return captured_; }
  bool ReleasePressed(const platform::input::State& in) const { return release_ && release_(in); }
  std::string ReleaseHint() const;
  bool RenderPreview(render::rt::Target* target, bool bypass, NodeID camera, std::string_view instance);
  bool Render(render::rt::Target* target) { return RenderPreview(target, false, {}, {}); }

  // ---- recording, keyframes and seeks ----
  // Cuts the recording at the cursor (an edit at frame 0 makes the next tick rebase).
  void Taint(std::string_view reason);
  // Cuts the recording at 0: only frame 0 can be reached, and reaching it records afresh.
  void Invalidate(std::string_view reason);
  play::Timeline Timeline() const;
  // The play world's state as 32 bytes; zeros without a world.
  vorn::core::rewind::Digest StateHash();
  std::vector<int64_t> KeyFrames() const;
  bool CanSeekBack() const override;
  errs::Status Seek(int64_t frame);
  errs::Status Scrub(int64_t frame);
  errs::Status SeekBack();
  errs::Status SeekForward();
  // Frames replayed by the last seek.
  int64_t Replayed() const { return replayed_; }

  // ---- copy to the edit scene (the play bridge) ----
  bool CanCopyToEdit(std::span<const NodeID> nodes, uint64_t type) override;
  errs::Status CopyToEdit(std::span<const NodeID> nodes, uint64_t type) override;
  services::WorldRef World() override { return world_.get(); }

  // ---- accessors ----
  uint8_t State() const override { return state_; }
  bool Held() const override { return state_ == StatePaused && held_; }
  play::Stats Stats() const { return stats_; }
  scene::Scene* Scene() const { return scene_.get(); }
  engine::World* PlayWorld() const { return world_.get(); }
  scene::frame::Runner* Runner() const { return runner_.get(); }
  std::span<const render::view::View> Views() const;
  uint32_t Doc() const { return doc_; }
  uint64_t Frames() const;
  uint64_t Ticks() const;
  double SimTime() const;
  document::SceneDocument* PlayDoc() const { return proxy_; }
  history::History* History() const;
  engine::recorder::Recorder* Recorder() const { return recorder_.get(); }
  uint64_t Seed() const { return seed_; }
  const platform::input::State& Input() const { return input_; }

  // ---- the shell's play session ----
  void StepBack() override;
  void StepForward() override;
  double Scale() const override { return scale_; }
  void SetScale(double s) override { SetTimeScale(s); }
  void ReleaseInput() override { SetCapture(false, {}, {}); }
  services::PlayClock Clock() const override;
  void Subscribe(std::weak_ptr<services::PlayListener> l) override;

 private:
  friend class saveHost;
  struct stateSub {
    uint64_t id;
    std::function<void(play::State)> fn;
  };

  // controller.cpp
  errs::Status start(const std::string& data, const std::string& path);
  void teardown();
  void dropWorld();
  void notify();
  document::SceneDocument* editDoc() const;
  errs::Status startPending();
  // tick.cpp
  void syncInput();
  // One engine tick of the play world and a flush of its scene; what the clock planned.
  vorn::core::clock::Plan advance(double dt);
  bool checkBreak();
  template <class Fn>
  void guarded(std::string_view stage, Fn&& fn);
  void guard(std::string_view stage, std::string_view what, std::string_view stack);
  // recording.cpp
  int64_t usable() const;
  bool record(double dt);
  void noteCost(double s);
  uint64_t every() const;
  bool keysOn() const { return kfOff_.empty() && !kf_.empty(); }
  void bindKeys();
  void snap(snapshot& s, int64_t frame);
  void capture(int64_t frame);
  void thin();
  void trim();
  void releaseKey(snapshot* s);
  void dropKeys(int64_t frame);
  void dropTransient(int64_t frame);
  void freeTransient(snapshot* s);
  bool hasKey(int64_t frame) const;
  bool wantTransient(int64_t target) const;
  void keepTransient(int64_t target);
  void evictTransient(int64_t target);
  void restore(const snapshot& s);
  void watchEdits();
  void applyRebase();
  void cutAt(int64_t n, std::string_view why);
  std::string validate() const;
  // seek.cpp
  errs::Status seek(int64_t target, bool announce);
  errs::Status rewindTo(int64_t target);
  errs::Status reboot();
  void replay(int64_t target);
  bool replayCall();
  void pauseHere(bool announce);

  context::Editor& ctx_;
  std::function<void()> beforeStop_, beforeStart_;
  play::State state_ = StateStopped;
  std::unique_ptr<engine::World> world_;
  std::shared_ptr<scene::frame::Runner> runner_;
  std::shared_ptr<scene::Scene> scene_;
  std::unique_ptr<engine::recorder::Recorder> recorder_;
  std::unique_ptr<engine::base::FrameRecorder> frameRec_;
  std::unique_ptr<vorn::core::rng::Source> random_;
  std::shared_ptr<saveHost> host_;
  uint32_t doc_ = 0;
  double scale_ = 1;
  platform::input::State input_{};
  bool captured_ = false;
  Vec2 origin_{}, size_{};
  play::Stats stats_{};
  document::SceneDocument* proxy_ = nullptr;  // owned by the document manager
  std::vector<stateSub> subs_;
  uint64_t nextSub_ = 0;
  std::vector<std::weak_ptr<services::PlayListener>> listeners_;
  std::function<void()> detach_, unrec_;
  std::function<std::pair<std::string, bool>()> breakFn_;
  std::string breakWhy_;
  std::function<bool(const platform::input::State&)> release_;
  std::function<std::string()> hint_;
  std::unique_ptr<recording> hist_;
  int64_t limit_ = 0;
  int64_t cursor_ = 0;
  bool beyond_ = false;
  bool replaying_ = false;
  uint8_t stepReq_ = 0;
  uint64_t seed_ = 0;
  std::string blocked_;
  uint64_t assetRev_ = 0;
  std::function<void()> editUnsub_;
  int32_t breaks_ = 0;
  int32_t broke_ = 0;
  std::vector<vorn::core::rewind::Keyframer*> kf_;
  std::string kfOff_;
  std::vector<std::unique_ptr<snapshot>> keys_, spare_;
  double frameCost_ = 0;
  std::vector<std::unique_ptr<snapshot>> tkeys_, tspare_;
  int64_t tbytes_ = 0;
  int32_t rcalls_ = 0;
  int32_t rbrk_ = 0;
  std::function<bool()> replayFn_;
  int64_t keyBytes_ = 0;
  uint64_t keyEvery_ = 0;
  uint64_t lastTick_ = 0;
  int64_t floor_ = 0;
  bool rebase_ = false;
  int64_t replayed_ = 0;
  std::chrono::nanoseconds keyTime_{};
  bool held_ = false;
  vorn::core::rewind::Hasher hasher_;
  // Inside the play world's tick: scene loads wait for the next Tick.
  bool ticking_ = false;
  bool loadPending_ = false;
  AssetID loadID_{};
};

}  // namespace vorn::editor::core::play
