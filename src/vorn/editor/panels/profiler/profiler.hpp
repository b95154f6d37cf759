// The Profiler panel: where the editor's frames go. Record takes one sample per editor
// frame (the engine's frame figures, the renderer's, play mode's and the script host's),
// folds it into fixed-length time buckets and keeps the newest 120 per series in a ring
// inside the panel, allocating nothing; three slow frames in a row post one warning that
// names the slowest zone of the newest traced frame. Draw shows the frame timeline of the
// tracer with its flame view and Chrome-trace export, fifteen rolling graphs, the renderer,
// memory and script figures and the sections modules add. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vorn/core/mathx/mathx.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/services/profiler.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/render/renderer.hpp"

namespace vorn::core::trace {
class Tracer;
struct Frame;
}
namespace vorn::core::stats {
struct Frame;
}
namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::panels::profiler {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Color;
using vorn::core::mathx::Rect;

inline constexpr int kSeries = 15;
inline constexpr int kBuckets = 120;
// The bucket lengths the toolbar offers, in seconds.
inline constexpr std::array<double, 4> kBucketSeconds{0.1, 0.25, 0.5, 1.0};

// The figures of the Memory section.
struct MemStats {
  uint64_t Mapped = 0;   // all memory the allocator has mapped
  uint64_t Live = 0;     // heap bytes live after the last collection
  uint64_t Heap = 0;     // bytes held by heap objects now
  uint64_t Goal = 0;     // heap size of the next collection
  uint64_t Process = 0;  // the process's memory when a Memory hook measures it
  uint64_t Tasks = 0;
  uint64_t GC = 0;
};

struct Deps {
  vorn::core::trace::Tracer* Tracer = nullptr;
  std::string Root;  // the project folder, where exported traces go
  services::Notices* Notices = nullptr;
  std::function<const std::vector<services::ProfilerSection>&()> Sections;
  services::Navigation* Nav = nullptr;
  // Fills the list with the sixteen per-phase allocation counts of the last frame.
  std::function<void(std::vector<uint64_t>&)> PhaseAllocs;
  std::function<void(bool)> SetProbe;
  std::function<MemStats()> Memory;
  std::function<bool()> Throttled;  // the editor paces itself while idle
  // True while the editor is busy loading (a project opening, background imports and
  // builds): nobody waits on those frames, so their time raises no warning.
  std::function<bool()> Loading;
};

// One cause of slow frames: the slowest zone the warnings named, how many runs of slow
// frames it caused and the longest frame among them.
struct SlowCause {
  std::string Zone;
  int64_t Runs = 0;
  float WorstMS = 0;
};

// The top block: the tracer's frames as a strip, the chosen frame's line and flame view.
class Timeline {
 public:
  void Draw(ui::core::Context& c, Rect r, const Deps& d);
  // Writes every held frame as a Chrome trace into the project's user traces folder.
  static void Export(const Deps& d);

  int64_t Back() const { return back_; }
  bool Paused() const { return paused_; }

 private:
  void strip(ui::core::Context& c, vorn::core::trace::Tracer* t, Rect r, services::Navigation* nav);
  void flame(ui::core::Context& c, vorn::core::trace::Tracer* t, const vorn::core::trace::Frame& frame, Rect r);

  int64_t back_ = 0;
  bool paused_ = false;
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);

  std::string ID() const override { return "profiler"; }
  std::string Title() const override;
  void Draw(services::Frame& frame, Rect r) override;

  // One sample of this frame; frame may be null (nothing recorded, no gap counted).
  void Record(const vorn::core::stats::Frame* frame, double now, const core::play::Stats& game,
              const render::Stats& renderer, const services::ScriptStats& scripts, bool scriptsValid, bool playing);
  // The section titles of the last Draw.
  const std::vector<std::string>& Sections() const { return titles_; }
  // The newest bucket's mean, the mean over the valid buckets and their peak.
  std::array<float, 3> series(int i) const;
  // Nanoseconds as milliseconds with two decimals.
  static std::string ms(int64_t ns);
  MemStats readMemory();

  // For tests and the shell.
  int Interval() const { return interval_; }
  void SetInterval(int i);
  bool Paused() const { return paused_; }
  void SetPaused(bool on) { paused_ = on; }
  Deps& Dependencies() { return deps_; }
  int Buckets() const { return n_; }
  int Valid(int i) const { return valid_[size_t(i)]; }
  int Slow() const { return slow_; }
  // The causes of slow frames so far, in the order they were first warned about.
  const std::vector<SlowCause>& SlowCauses() const { return causes_; }
  float Scroll() const { return scroll_; }
  float Content() const { return content_; }
  const Timeline& Trace() const { return tl_; }

 private:
  struct bucket {
    std::array<float, kSeries> avg{};
    std::array<float, kSeries> peak{};
    int frames = 0;
    int intervals = 0;
    double elapsed = 0;
  };
  struct mark {
    std::string title;
    float y = 0;
  };

  void budget(const vorn::core::stats::Frame* frame);
  std::string_view slowest() const;
  void slowLine(ui::core::Context& c);
  void clearHistory();
  void toolbar(ui::core::Context& c, float x, float y, float w, float h);
  void section(ui::core::Context& c, std::string_view title);
  void sticky(ui::core::Context& c, float x, float y, float w);
  void graph(ui::core::Context& c, std::string_view label, std::string_view unit, int decimals, int index, float budget,
             Color col);
  void materialTable(ui::core::Context& c);
  void memory(ui::core::Context& c);
  void scriptTable(ui::core::Context& c);
  std::string gameLine() const;
  std::string playHint(const std::vector<services::ProfilerSection>* sections) const;

  std::array<bucket, kBuckets> ring_{};
  int head_ = 0;
  int n_ = 0;
  std::array<int, kSeries> valid_{};
  bucket acc_{};
  double start_ = 0;
  double lastSample_ = 0;
  bool haveSample_ = false;
  int interval_ = 1;
  bool paused_ = false;
  bool playing_ = false;
  float scroll_ = 0;
  float content_ = 0;
  float top_ = 0;
  services::ScriptStats scripts_;
  bool hasScripts_ = false;
  core::play::Stats game_;
  render::Stats materials_;
  bool probe_ = false;
  std::vector<uint64_t> allocs_;
  int slow_ = 0;
  bool calm_ = false;  // the previous frame needed not be fast: this one's time spans its rest
  int runCause_ = -1;   // the cause of the current run of slow frames, once it has one
  std::vector<SlowCause> causes_;
  std::string slowText_;  // the Profiler's line about them, rebuilt when a count or the language moves
  double slowTextKey_ = -1;
  uint64_t slowLang_ = 0;  // the language generation slowText_ was worded in
  std::vector<std::string> titles_;
  std::vector<mark> marks_;
  size_t nMarks_ = 0;
  Timeline tl_;
  Deps deps_;
};

}  // namespace vorn::editor::panels::profiler
