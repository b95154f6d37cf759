/*
 * Gathers one sample per frame, folds the samples into time buckets kept in a ring, and draws them
 * as graphs with tables for materials, memory and scripts. Record is the input side: it also
 * checks for runs of slow frames, and it resets a series when its source starts anew. Draw lays
 * the whole panel out again each time, reading the ring, the latest stats and the slow-frame
 * causes that Record left behind. The toolbar feeds back into recording, since pausing stops new
 * samples and another interval empties the history. Layout results such as the content height are
 * kept for the next Draw's scrolling.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/stats/stats.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/editor/panels/console/console.hpp"
#include "vorn/engine/phase/phase.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::profiler {

namespace widgets = vorn::ui::widgets;
using ui::core::Context;

namespace profiler_detail {

// A number in fixed notation with the given decimals.
std::string fixed(double v, int decimals) {
  // snprintf cuts the text at 63 characters rather than overrun the buffer, which only huge values
  // reach. fixed(16.667, 1) gives "16.7".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// 1572864 bytes read "1.5 MiB".
std::string mib(uint64_t bytes) { return fixed(double(bytes) * (1.0 / 1048576.0), 1) + " MiB"; }

Color alpha(Color c, float a) {
  c.A = a;
  return c;
}

// A text in a box, clipped to it; left alignment indents by the theme's padding.
void cell(Context& c, std::string_view text, ui::core::Align a, Rect box, Color col) {
  c.PushClip(box);
  c.TextIn(text, a, box, col);
  c.PopClip();
}

// How one graph is labelled and coloured. A budget of 0 means none: no budget line and no warning
// colour. The colour is a pointer to a theme member, so it is looked up in the current theme at
// each draw and follows a change of theme.
struct seriesInfo {
  const char* key;
  const char* en;
  const char* unit;
  int decimals;
  float budget;
  Color ui::theme::Theme::*colour;
};

// The fifteen series: label, unit, decimals, budget and theme colour.
const std::array<seriesInfo, kSeries>& table() {
  using T = ui::theme::Theme;
  // The position in this table is the series index used everywhere else: Record fills v[i] in the
  // same order, and Draw shows 0 to 5 under Frame, 6 to 9 under Game and 10 to 14 under Scripts.
  // Moving a row means changing Record, its two reset loops and Draw's loops as well. The frame
  // budget is 1000 / 60, about 16.67 ms.
  static const std::array<seriesInfo, kSeries> t{{
      {"editor.profiler.graph.frame", "frame", " ms", 2, float(1000.0 / 60.0), &T::Accent},
      {"editor.profiler.graph.update", "update", " ms", 2, 0, &T::AxisY},
      {"editor.profiler.graph.render", "render", " ms", 2, 0, &T::AxisX},
      {"editor.profiler.graph.draw_calls", "draw calls", "", 0, 0, &T::Selection},
      {"editor.profiler.graph.sprites", "sprites", "", 0, 0, &T::Selection},
      {"editor.profiler.graph.garbage", "garbage", " KB", 1, 64, &T::Warn},
      {"editor.profiler.graph.game_update", "game update", " ms", 2, 0, &T::AxisY},
      {"editor.profiler.graph.game_render", "game render", " ms", 2, 0, &T::AxisX},
      {"editor.profiler.graph.game_sprites", "game sprites", "", 0, 0, &T::Selection},
      {"editor.profiler.graph.game_nodes", "game nodes", "", 0, 0, &T::Selection},
      {"editor.profiler.graph.script_instructions", "script instructions", "", 0, 0, &T::Accent},
      {"editor.profiler.graph.script_host_calls", "script host calls", "", 0, 0, &T::AxisY},
      {"editor.profiler.graph.script_heap", "script heap", " KB", 1, 0, &T::Warn},
      {"editor.profiler.graph.coroutines", "coroutines", "", 0, 0, &T::AxisZ},
      {"editor.profiler.graph.signal_emits", "signal emits", "", 0, 0, &T::Selection},
  }};
  return t;
}

}  // namespace profiler_detail

namespace pd = profiler_detail;

Panel::Panel(Deps d) : deps_(std::move(d)) {}

std::string Panel::Title() const { return i18n::Tr("editor.profiler.title", "Profiler"); }

// Nanoseconds as milliseconds with two decimals: 2500000 gives "2.50".
std::string Panel::ms(int64_t ns) { return pd::fixed(double(ns) / 1e6, 2); }

// The ring itself keeps its old contents. Zero in n_ and valid_ is what stops them from being
// read, and the empty acc_ makes the next sample start a new bucket.
void Panel::clearHistory() {
  head_ = 0;
  n_ = 0;
  acc_ = bucket{};
  valid_.fill(0);
}

// Old buckets cover a different length of time than new ones would, so they can't share a graph
// and the history starts over. An index out of range is clamped to the nearest choice.
void Panel::SetInterval(int i) {
  interval_ = std::clamp(i, 0, int(kBucketSeconds.size()) - 1);
  clearHistory();
}

void Panel::Record(const vorn::core::stats::Frame* frame, double now, const core::play::Stats& game,
                   const render::Stats& renderer, const services::ScriptStats& scripts, bool scriptsValid,
                   bool playing) {
  // Taken before the pause check, so the game line stays current while the graphs are paused.
  game_ = game;
  // Also ahead of the pause check: slow frames are counted and warned about while recording is
  // paused.
  budget(frame);
  // Play has just started. Outside play the game and script series were recorded as zeros, or they
  // hold an earlier run, so their history is dropped and the graphs begin with this run.
  if (playing && !playing_) {
    for (int i = 6; i < kSeries; ++i) {
      valid_[size_t(i)] = 0;
      acc_.avg[size_t(i)] = acc_.peak[size_t(i)] = 0;
    }
  }
  playing_ = playing;
  // Cleared on every call outside play, paused or not, so that the next run sees its scripts
  // arrive as new and resets their series.
  if (!playing) hasScripts_ = false;
  // Forgetting the last sample keeps the paused time out of the frame rate: the first sample after
  // the pause adds no gap.
  if (paused_ || frame == nullptr) {
    haveSample_ = false;
    return;
  }
  materials_ = renderer;
  // Script stats became available during play. Until now these series collected zeros, which would
  // pull their averages down, so they restart here while the game series 6 to 9 keep their
  // history.
  if (scriptsValid && playing && !hasScripts_) {
    for (int i = 10; i < kSeries; ++i) {
      valid_[size_t(i)] = 0;
      acc_.avg[size_t(i)] = acc_.peak[size_t(i)] = 0;
    }
  }
  scripts_ = scripts;
  hasScripts_ = scriptsValid && playing;
  // Starts as zeros, so series without a source in this frame record 0 and all series advance
  // together in the ring.
  std::array<float, kSeries> v{};
  v[0] = float(frame->FrameTime * 1000);
  v[1] = float(frame->UpdateTime * 1000);
  v[2] = float(frame->RenderTime * 1000);
  v[3] = float(renderer.DrawCalls);
  v[4] = float(renderer.Visible);
  v[5] = float(double(frame->AllocBytes) / 1024);
  if (playing) {
    v[6] = float(game.Update * 1000);
    v[7] = float(game.Render * 1000);
    v[8] = float(game.Sprites);
    v[9] = float(game.Nodes);
    if (hasScripts_) {
      v[10] = float(scripts.Instructions);
      v[11] = float(scripts.HostCalls);
      v[12] = float(double(scripts.HeapBytes) / 1024);
      v[13] = float(scripts.Coroutines.Active);
      v[14] = float(scripts.Signals.EmitsPerFrame);
    }
  }
  // The first sample of a bucket sets its start, so a bucket begins with a frame and not at a
  // fixed multiple of the interval.
  if (acc_.frames == 0) start_ = now;
  // Gaps between samples are counted apart from frames: the very first sample has no gap, while
  // later buckets also take in the gap from the previous bucket's last sample. The toolbar's frame
  // rate is intervals over elapsed.
  if (haveSample_) {
    const double gap = now - lastSample_;
    // A clock that stands still, runs backwards or gives a non-finite value adds neither time nor
    // an interval.
    if (gap > 0 && std::isfinite(gap)) {
      acc_.elapsed += gap;
      ++acc_.intervals;
    }
  }
  lastSample_ = now;
  haveSample_ = true;
  // Until the bucket closes, avg holds a running sum. It is divided by the number of frames below.
  for (size_t i = 0; i < size_t(kSeries); ++i) {
    acc_.avg[i] += v[i];
    acc_.peak[i] = std::max(acc_.peak[i], v[i]);
  }
  ++acc_.frames;
  // Closed by the first sample at or past the interval, so a bucket can last somewhat longer than
  // its nominal time, and a frame longer than the interval still yields just one bucket.
  if (now - start_ >= kBucketSeconds[size_t(interval_)]) {
    for (float& a : acc_.avg) a /= float(acc_.frames);
    ring_[size_t(head_)] = acc_;
    // head_ is the slot to be written next, so the newest bucket is at head_ - 1 and, once the
    // ring is full, the oldest is at head_.
    head_ = (head_ + 1) % kBuckets;
    n_ = std::min(n_ + 1, kBuckets);
    // Each series counts its own usable buckets, since Record can reset some of them while the
    // others keep their history.
    for (int& c : valid_) c = std::min(c + 1, kBuckets);
    acc_ = bucket{};
  }
}

// Returns the newest bucket's average, the mean of the bucket averages and the highest peak, over
// the buckets valid for this series. The mean weighs every bucket the same, however many frames it
// held. Without buckets all three are 0.
std::array<float, 3> Panel::series(int i) const {
  const int a = std::min(valid_[size_t(i)], n_);
  if (a == 0) return {0, 0, 0};
  float sum = 0, peak = 0;
  for (int k = 0; k < a; ++k) {
    // Walks from the oldest valid bucket to the newest. Adding kBuckets keeps the index from going
    // negative: with head_ at 1 and three valid buckets it visits the ring's last two slots and
    // then slot 0.
    const bucket& b = ring_[size_t((head_ - a + k + kBuckets) % kBuckets)];
    sum += b.avg[size_t(i)];
    peak = k == 0 ? b.peak[size_t(i)] : std::max(peak, b.peak[size_t(i)]);
  }
  return {ring_[size_t((head_ + kBuckets - 1) % kBuckets)].avg[size_t(i)], sum / float(a), peak};
}

// Follows runs of slow frames: slow_ is the length of the current run, and runCause_ is the index
// of the cause it was booked on, or -1 while there is none.
void Panel::budget(const vorn::core::stats::Frame* frame) {
  if (frame == nullptr) return;
  // Frames nobody waited on raise no warning: an idle editor's, those while it loads, and
  // the first one after them, whose time spans their rest.
  const bool relaxed = (deps_.Throttled && deps_.Throttled()) || (deps_.Loading && deps_.Loading());
  // The exchange stores the present state and returns the previous frame's, so the first normal
  // frame after a relaxed stretch is skipped too. Resetting slow_ means that slow frames on either
  // side of the stretch never add up to one run.
  if (const bool after = std::exchange(calm_, relaxed); relaxed || after) {
    slow_ = 0;
    runCause_ = -1;
    return;
  }
  const float ms = float(frame->FrameTime * 1000);
  // Slow means longer than 33.3 ms. A single frame at or under that ends the run, and three more
  // slow ones are needed before another is counted.
  if (frame->FrameTime * 1000 > 1000.0 / 30.0) {
    ++slow_;
  } else {
    slow_ = 0;
    runCause_ = -1;
  }
  // One or two slow frames in a row are let pass. A cause's worst time is therefore taken from the
  // third frame on.
  if (slow_ < 3) return;
  // The run is already booked, so its further frames can raise the worst time but not the count:
  // ten slow frames in a row are one run.
  if (runCause_ >= 0) {
    SlowCause& k = causes_[size_t(runCause_)];
    k.WorstMS = std::max(k.WorstMS, ms);
    return;
  }
  // The third slow frame in a row: a run, counted against the zone that took longest. Each
  // zone is warned about once; later runs only count, and the Profiler shows the counts.
  const std::string_view z = slowest();
  // Runs for which no zone is known have an empty name and so share one entry.
  for (size_t i = 0; i < causes_.size(); ++i)
    if (causes_[i].Zone == z) {
      runCause_ = int(i);
      ++causes_[i].Runs;
      causes_[i].WorstMS = std::max(causes_[i].WorstMS, ms);
      return;
    }
  // Must be read before the push_back: the old size is the index of the new entry.
  runCause_ = int(causes_.size());
  causes_.push_back({std::string(z), 1, ms});
  // The cause is recorded first, so the panel lists it even when there is nowhere to send a
  // notice.
  if (deps_.Notices == nullptr) return;
  std::string text = i18n::Tr("editor.profiler.frame_took_formatfloat_ms_for",
                              "Frame took {formatfloat} ms for 3 frames in a row",
                              {i18n::Str("formatfloat", pd::fixed(frame->FrameTime * 1000, 1))});
  if (!z.empty()) text += i18n::Tr("editor.profiler.slowest_zone_z", ", slowest zone {z}", {i18n::Str("z", z)});
  text += i18n::Tr("editor.profiler.later_runs_counted", "; later ones are counted in the Profiler");
  deps_.Notices->Notify(core::context::LevelWarning, std::move(text));
}

// Only zones at depth 1 compete, so a nested zone is not named in place of the one around it. On
// equal times the earlier event wins. The result is empty without a tracer, a frame or such an
// event. It is a view, and budget copies it into a string before keeping it.
std::string_view Panel::slowest() const {
  const vorn::core::trace::Tracer* t = deps_.Tracer;
  const vorn::core::trace::Frame* f = t == nullptr ? nullptr : t->Frame(0);
  if (f == nullptr) return {};
  const vorn::core::trace::Event* best = nullptr;
  for (const auto& e : f->Events)
    if (e.Depth == 1 && (best == nullptr || e.Dur > best->Dur)) best = &e;
  return best == nullptr ? std::string_view() : t->Name(best->Zone);
}

// The causes of slow frames with their counts, under the frame graphs.
void Panel::slowLine(ui::core::Context& c) {
  if (causes_.empty()) return;
  // Spares building the text on every draw. One cause with 2 runs and a worst time of 41.5 ms
  // gives 2000041.5, and another run or a worse time raises it.
  double key = 0;  // moves with every count and every worst time
  for (const SlowCause& k : causes_) key += double(k.Runs) * 1e6 + double(k.WorstMS);
  // Worded again also after a switch of language.
  if (const uint64_t lang = i18n::Default().Generation(); key != slowTextKey_ || lang != slowLang_) {
    slowTextKey_ = key;
    slowLang_ = lang;
    slowText_ = i18n::Tr("editor.profiler.slow_frames", "Slow frames:");
    for (size_t i = 0; i < causes_.size(); ++i) {
      const SlowCause& k = causes_[i];
      slowText_ += i == 0 ? " " : "; ";
      const i18n::Arg args[] = {i18n::Str("zone", k.Zone.empty() ? std::string_view("?") : std::string_view(k.Zone)),
                                i18n::Str("worst", pd::fixed(k.WorstMS, 1))};
      slowText_ += i18n::TrN("editor.profiler.slow_cause", k.Runs, "{zone} {n} time, up to {worst} ms",
                             "{zone} {n} times, up to {worst} ms", args);
    }
  }
  widgets::LabelDim(c, slowText_);
}

// ---- layout --------------------------------------------------------------------------

void Panel::Draw(services::Frame& frame, Rect r) {
  Context& c = *frame.UI;
  const auto& th = c.Theme;
  const uint64_t scrollID = c.ID("scroll");
  // Scrolls only with the mouse over the panel, three rows per wheel step.
  if (c.MouseOver(scrollID, r)) {
    const float wheel = c.ScrollY(3 * th.RowHeight);
    if (wheel != 0) scroll_ -= wheel;
  }
  // content_ was measured by the previous Draw, so the limit follows a change in content one frame
  // later. With 1000 of content, a height of 400 and padding of 8, scroll_ can reach 608. Content
  // that fits pins it to 0.
  scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, content_ - r.H + th.Padding));
  top_ = r.Y - scroll_;
  c.PushClip(r);
  float top = top_;
  // The timeline takes up a fixed 240 units, and only if there is a tracer; otherwise the toolbar
  // moves to the top.
  if (deps_.Tracer != nullptr) {
    tl_.Draw(c, {r.X + th.Padding, top + th.Padding, r.W - 2 * th.Padding, 240 - th.Padding}, deps_);
    top += 240;
  }
  toolbar(c, r.X + th.Padding, top + th.Padding, r.W - 2 * th.Padding, th.RowHeight);
  // The widgets below place themselves at the context's cursor, so it is pointed at this panel's
  // column and put back at the end.
  const ui::core::Cursor saved = c.Cursor();
  c.Cursor() = ui::core::Cursor{.X = r.X + th.Padding,
                                .Y = top + th.Padding + th.RowHeight + th.Spacing,
                                .W = r.W - 2 * th.Padding,
                                .RowH = th.RowHeight,
                                .Pad = th.Padding,
                                .Space = th.Spacing};
  titles_.clear();
  // Only the count is reset. The marks stay allocated, and section writes over them from the
  // start.
  nMarks_ = 0;
  const auto& rows = pd::table();
  auto graphOf = [&](int i) {
    const pd::seriesInfo& s = rows[size_t(i)];
    graph(c, i18n::Tr(s.key, s.en), s.unit, s.decimals, i, s.budget, th.*(s.colour));
  };
  section(c, i18n::Tr("editor.profiler.frame", "Frame"));
  for (int i = 0; i <= 5; ++i) graphOf(i);
  slowLine(c);
  widgets::Separator(c);
  section(c, i18n::Tr("editor.profiler.materials", "Materials and shaders"));
  materialTable(c);
  section(c, i18n::Tr("editor.profiler.memory", "Memory"));
  memory(c);
  // Script graphs sit inside the game block, as script stats count only during play.
  if (playing_) {
    widgets::Separator(c);
    section(c, i18n::Tr("editor.profiler.game", "Game"));
    for (int i = 6; i <= 9; ++i) graphOf(i);
    widgets::LabelDim(c, gameLine());
    if (hasScripts_) {
      widgets::Separator(c);
      section(c, i18n::Tr("editor.profiler.scripts", "Scripts"));
      for (int i = 10; i < kSeries; ++i) graphOf(i);
      scriptTable(c);
    }
  }
  // Takes the address of the list the callback returns by reference, so that list must stay alive
  // and unchanged until playHint has read it below, also while the sections draw.
  const std::vector<services::ProfilerSection>* sections = deps_.Sections ? &deps_.Sections() : nullptr;
  if (sections != nullptr)
    for (const services::ProfilerSection& s : *sections) {
      // Sections meant for play are left out here, and playHint names them instead.
      if (s.Play && !playing_) continue;
      widgets::Separator(c);
      section(c, s.Title.Key.empty() ? s.Title.En : i18n::Tr(s.Title.Key, s.Title.En));
      if (s.Draw) s.Draw();
    }
  if (!playing_) widgets::LabelDim(c, playHint(sections));
  // Has to be read before the cursor is restored. Taking away top_ makes the height independent of
  // the scroll position.
  content_ = c.Cursor().Y - top_;
  c.Cursor() = saved;
  // Drawn last so that it covers the scrolled content, and still inside the clip, which cuts off a
  // header being pushed out at the top.
  sticky(c, r.X, r.Y, r.W);
  c.PopClip();
}

// Notes where each title lands, measured from the top of the content, so that sticky can compare
// it with scroll_ directly. Must be called before the section's own widgets, while the cursor is
// still at the title.
void Panel::section(Context& c, std::string_view title) {
  titles_.emplace_back(title);
  // marks_ grows only when a draw has more sections than any before it. Otherwise assign reuses
  // the old entry's string.
  if (nMarks_ == marks_.size()) marks_.emplace_back();
  marks_[nMarks_].title.assign(title);
  marks_[nMarks_].y = c.Cursor().Y - top_;
  ++nMarks_;
  widgets::Label(c, title);
}

void Panel::toolbar(Context& c, float x, float y, float w, float h) {
  const auto& th = c.Theme;
  const std::string pause =
      paused_ ? i18n::Tr("editor.profiler.resume", "Resume") : i18n::Tr("editor.profiler.pause", "Pause");
  if (widgets::ButtonRect(c, c.ID("pause"), pause, {x, y, 80, h})) paused_ = !paused_;
  static constexpr std::string_view kItems[] = {"0.1 s", "0.25 s", "0.5 s", "1 s"};
  // The combo edits a copy, so the change goes through SetInterval, which also clears the history.
  // n_ is then 0 and the text on the right is left out until a bucket has closed.
  int pick = interval_;
  if (widgets::Combo(c, c.ID("interval"), &pick, kItems, false, {x + 86, y, 80, h})) SetInterval(pick);
  if (n_ <= 0) return;
  const bucket& newest = ring_[size_t((head_ + kBuckets - 1) % kBuckets)];
  // Rate of the newest bucket: 15 gaps over 0.25 s read "60.0". A bucket without a measured gap
  // shows a dash.
  const double rate = newest.elapsed > 0 ? double(newest.intervals) / newest.elapsed : 0;
  const std::string v = rate > 0 ? pd::fixed(rate, 1) : "\u2014";
  // The span of a full ring, shown even while only part of it is filled.
  const std::string span = pd::fixed(kBuckets * kBucketSeconds[size_t(interval_)], 0);
  const std::string text = i18n::Tr("editor.profiler.fps_v_window_span_s", "fps {v}   window {span} s",
                                    {i18n::Str("v", v), i18n::Str("span", span)});
  const Rect box{x + 176, y, std::max(0.0f, w - 176), h};
  c.PushClip(box);
  c.Text(text, box.X, c.TextY(box), th.Text);
  c.PopClip();
}

// Keeps the title of the section being read at the top of the panel.
void Panel::sticky(Context& c, float x, float y, float w) {
  const auto& th = c.Theme;
  int found = -1;
  for (size_t i = 0; i < nMarks_; ++i)
    if (marks_[i].y < scroll_) found = int(i);
  if (found < 0) return;
  float hy = y;
  // When the next title comes within a row of the top, it pushes this one up. With rows of 20 and
  // the next title 5 below the top, the header is drawn 15 higher.
  if (size_t(found + 1) < nMarks_) {
    const float d = marks_[size_t(found + 1)].y - scroll_;
    if (d < th.RowHeight) hy -= th.RowHeight - d;
  }
  c.Rect({x, hy, w, th.RowHeight}, th.Panel);
  c.Rect({x, hy + th.RowHeight - 1, w, 1}, th.Border);
  c.TextIn(marks_[size_t(found)].title, ui::core::AlignLeft, {x, hy, w, th.RowHeight}, th.Text);
}

std::string Panel::gameLine() const {
  char scale[32];
  // %.3g drops trailing zeros, so a scale of 1 reads "1" and a half reads "0.5".
  std::snprintf(scale, sizeof scale, "%.3g", game_.Scale);
  return i18n::Tr("editor.profiler.frame_formatuint_tick_formatuint2_alpha",
                  "frame {formatuint}   tick {formatuint2}   alpha {formatfloat}   scale \u00d7{formatfloat2}   "
                  "dropped ticks {formatuint3}",
                  {i18n::Str("formatuint", std::to_string(game_.Frame)), i18n::Str("formatuint2", std::to_string(game_.Tick)),
                   i18n::Str("formatfloat", pd::fixed(game_.Alpha, 3)), i18n::Str("formatfloat2", scale),
                   i18n::Str("formatuint3", std::to_string(game_.DroppedFixed))});
}

// Lists the sections Draw skipped outside play, lower-cased to fit into the sentence: "Physics"
// and "Audio" would become "physics, audio". A null list or one without such sections gives the
// shorter hint.
std::string Panel::playHint(const std::vector<services::ProfilerSection>* sections) const {
  std::string join;
  if (sections != nullptr)
    for (const services::ProfilerSection& s : *sections) {
      if (!s.Play) continue;
      std::string title = s.Title.Key.empty() ? s.Title.En : i18n::Tr(s.Title.Key, s.Title.En);
      std::string lower;
      vorn::core::strs::LowerRunesInto(lower, title);
      if (!join.empty()) join += ", ";
      join += lower;
    }
  if (!join.empty())
    return i18n::Tr("editor.profiler.press_play_to_see_game_2", "Press Play to see game, script and {join} timings",
                    {i18n::Str("join", join)});
  return i18n::Tr("editor.profiler.press_play_to_see_game", "Press Play to see game and script timings");
}

// ---- graph rows and tables -----------------------------------------------------------

void Panel::graph(Context& c, std::string_view label, std::string_view unit, int decimals, int index, float budgetV,
                  Color col) {
  const auto& th = c.Theme;
  const auto [last, mean, peak] = series(index);
  // The same count series uses, so the figures in the title row and the plot cover the same
  // buckets.
  const int a = std::min(valid_[size_t(index)], n_);
  ui::core::Cursor& cur = c.Cursor();
  const float r = th.RowHeight > 0 ? th.RowHeight : cur.RowH;
  const float y0 = cur.Y, x0 = cur.X, w = cur.W;
  cur.Y += r + cur.Space;
  const float h = th.RowHeight > 0 ? 2.6f * th.RowHeight : cur.RowH;
  // A graph outside the clip is not drawn, but the cursor moves just as far as for a drawn one.
  // Otherwise the content height and the titles' positions would change while scrolling. 3.6 rows
  // are the title row plus the 2.6 rows of the plot.
  if (auto [clip, on] = c.ClipRect(); on && (y0 > clip.Y + clip.H || clip.Y > y0 + 3.6f * th.RowHeight)) {
    cur.Y += h + cur.Space;
    return;
  }
  c.Rect({x0, y0 + (r - 9) / 2, 3, 9}, col);
  pd::cell(c, label, ui::core::AlignLeft, {x0 + 4, y0, 0.42f * w - 4, r}, th.Text);
  const std::string value = pd::fixed(double(float(last)), decimals) + std::string(unit);
  // Turns to the warning colour when the newest bucket's average, not a single frame, is over
  // budget.
  pd::cell(c, value, ui::core::AlignLeft, {x0 + 0.42f * w, y0, 0.2f * w, r},
           budgetV > 0 && last > budgetV ? th.Warn : th.Text);
  pd::cell(c, "avg " + pd::fixed(mean, decimals) + "    max " + pd::fixed(peak, decimals), ui::core::AlignRight,
           {x0 + 0.62f * w, y0, w - 0.62f * w, r}, th.TextDim);
  const float x1 = cur.X, y1 = cur.Y, w1 = cur.W;
  cur.Y += h + cur.Space;
  const Rect plot{x1, y1, w1, h};
  c.PushClip(plot);
  c.Rect(plot, th.PanelAlt);
  // The top of the scale leaves 15% above the higher of peak and budget: a peak of 10 ms against a
  // budget of 16.67 gives about 19.2. The tiny minimum avoids dividing by zero when every value is
  // 0.
  const float s = 1.15f * std::max({peak, budgetV, 0.000001f});
  const float b = y1 + h;
  const float cw = w1 / kBuckets;
  // History is aligned to the right edge, with the newest bucket last. Until the ring is full, the
  // left part of the plot stays empty.
  const float k0 = float(kBuckets - a) * cw;
  // Here 0 is the oldest valid bucket and a - 1 the newest.
  auto at = [&](int k) -> const bucket& { return ring_[size_t((head_ - a + k + kBuckets) % kBuckets)]; };
  float prev = 0;
  bool first = true;
  if (a > 0)
    for (int i = int(k0); i < int(w1); ++i) {
      const float q = (float(i) - k0) / cw;
      const int k = int(q);
      float m, p;
      // The newest bucket has no right neighbour to blend with, so its value is held flat to the
      // edge.
      if (k < a - 1) {
        const float f = q - float(k);
        m = at(k).avg[size_t(index)] * (1 - f) + at(k + 1).avg[size_t(index)] * f;
        p = at(k).peak[size_t(index)] * (1 - f) + at(k + 1).peak[size_t(index)] * f;
      } else {
        m = at(a - 1).avg[size_t(index)];
        p = at(a - 1).peak[size_t(index)];
      }
      const float ph = p * h / s, mh = m * h / s;
      // The peak area goes down first and fainter, and the average area on top of it, so the gap
      // between them shows how uneven the frames were.
      c.Rect({x1 + float(i), b - ph, 1, ph}, pd::alpha(col, 0.09f));
      c.Rect({x1 + float(i), b - mh, 1, mh}, pd::alpha(col, 0.22f));
      // The first column has no predecessor to join. Later ones reach from the previous height to
      // the present one, so the line stays unbroken on steep steps.
      if (first) c.Rect({x1 + float(i), b - mh - 1, 1, 2}, col);
      else c.Rect({x1 + float(i), b - std::max(mh, prev) - 1, 1, std::max(mh, prev) - std::min(mh, prev) + 2}, col);
      prev = mh;
      first = false;
    }
  // Always inside the plot, because the scale is at least 1.15 times the budget.
  if (budgetV > 0) c.Rect({x1, b - budgetV * h / s, w1, 1}, pd::alpha(th.Warn, 0.7f));
  c.TextIn(pd::fixed(s, decimals) + std::string(unit), ui::core::AlignRight, {x1, y1 + 2, w1 - 5, c.LineHeight()},
           th.TextDisabled);
  if (a > 0 && c.Hit(plot)) {
    // Columns are counted across the whole window, so those left of the oldest valid bucket are
    // turned away next.
    const int j = int((c.Mouse().X - x1) / cw);
    if (j >= kBuckets - a && j < kBuckets) {
      // Same bucket as at(j - (kBuckets - a)): the last column, kBuckets - 1, leads to head_ - 1,
      // the newest.
      const bucket& bk = ring_[size_t((head_ + j) % kBuckets)];
      c.Rect({x1 + float(j) * cw, y1, std::max(cw - 1, 1.0f), h}, th.Highlight);
      // The age is worked out from the column: the newest reads 0.0 s, and four columns to its
      // left at 0.25 s each read 1.0 s.
      const std::string text = i18n::Tr(
          "editor.profiler.fmtf_fmtf2_unit_formatfloat_s", "{fmtf} / {fmtf2}{unit}   {formatfloat} s ago",
          {i18n::Str("fmtf", pd::fixed(bk.avg[size_t(index)], decimals)),
           i18n::Str("fmtf2", pd::fixed(bk.peak[size_t(index)], decimals)), i18n::Str("unit", unit),
           i18n::Str("formatfloat", pd::fixed(double(kBuckets - 1 - j) * kBucketSeconds[size_t(interval_)], 1))});
      const auto size = c.Font() != nullptr ? c.TextSize(text) : ui::core::Vec2{};
      c.Rect({x1 + w1 - size.X - 10, y1 + 2, size.X + 8, size.Y + 2}, th.Background);
      c.Text(text, x1 + w1 - size.X - 6, y1 + 3, th.Text);
    }
  }
  c.PopClip();
}

void Panel::materialTable(Context& c) {
  const render::Stats& m = materials_;
  char buf[256];
  // The casts at the calls make each argument match its specifier, since snprintf converts nothing
  // itself. A new figure needs the same care.
  auto line = [&](auto... args) {
    std::snprintf(buf, sizeof buf, args...);
    widgets::LabelDim(c, buf);
  };
  line("Materials %lld   programs %lld   variants %lld   pending %lld", (long long)m.MaterialCount,
       (long long)m.MaterialPrograms, (long long)m.MaterialVariants, (long long)m.MaterialPending);
  line("Uploads/frame: frame %llu B   view %llu B   material %llu B", (unsigned long long)m.FrameUBOBytes,
       (unsigned long long)m.ViewUBOBytes, (unsigned long long)m.MaterialUBOBytes);
  line("Instance bytes: sprites %u B   material lanes %llu B", m.InstanceBytes, (unsigned long long)m.MaterialLaneBytes);
  line("Pipeline switches/frame %u", m.PipelineSwitches);
  line("Batch splits/frame: material %u   texture/sampler %u   pipeline %u   clip %u   mesh %u", m.MaterialBreaks,
       m.TextureBreaks, m.PipelineBreaks, m.ClipBreaks, m.MeshBreaks);
  line("Since renderer start: compile failures %llu   committed reloads %llu",
       (unsigned long long)m.MaterialCompileFailures, (unsigned long long)m.MaterialReloadGenerations);
}

MemStats Panel::readMemory() {
  // A supplied reader replaces the allocator's figures entirely.
  if (deps_.Memory) return deps_.Memory();
  // The allocator's own figures: bytes held by live blocks and all it has mapped. There
  // is no collector and no task scheduler under the editor, so those read 0.
  const struct mallinfo2 mi = ::mallinfo2();
  MemStats m;
  // Large blocks that malloc maps one by one are not part of the arena figures, so hblkhd is added
  // to both sums.
  m.Heap = mi.uordblks + mi.hblkhd;
  m.Mapped = mi.arena + mi.hblkhd;
  return m;
}

void Panel::memory(Context& c) {
  const MemStats m = readMemory();
  // Readings that have a process total but neither mapped nor live bytes get a single line; all
  // others get the two lines below.
  if (m.Mapped == 0 && m.Process > 0 && m.Live == 0) {
    widgets::LabelDim(c, i18n::Tr("editor.profiler.process_line",
                                  "{heap}   goal {goal}   process {process}   tasks {formatuint}   GC {formatuint2}",
                                  {i18n::Str("heap", pd::mib(m.Heap)), i18n::Str("goal", pd::mib(m.Goal)),
                                   i18n::Str("process", pd::mib(m.Process)),
                                   i18n::Str("formatuint", std::to_string(m.Tasks)),
                                   i18n::Str("formatuint2", std::to_string(m.GC))}));
  } else {
    // With no live bytes and no collection yet, 0 would look like a measurement, so a waiting text
    // is shown. After the first collection a live size of 0 is printed as such.
    const std::string live = m.Live > 0 || m.GC > 0 ? pd::mib(m.Live)
                                                    : i18n::Tr("editor.profiler.no_live_sample", "awaiting GC sample");
    widgets::LabelDim(c, i18n::Tr("editor.profiler.live_heap",
                                  "Live at last GC {live}   Allocated now {heap}   Next GC goal {goal}",
                                  {i18n::Str("live", live), i18n::Str("heap", pd::mib(m.Heap)),
                                   i18n::Str("goal", pd::mib(m.Goal))}));
    widgets::LabelDim(c, i18n::Tr("editor.profiler.runtime_mapped", "Mapped {mapped}   tasks {count}   GC cycles {cycles}",
                                  {i18n::Str("mapped", pd::mib(m.Mapped)), i18n::Str("count", std::to_string(m.Tasks)),
                                   i18n::Str("cycles", std::to_string(m.GC))}));
  }
  // The script heap size is signed. It is raised to at least 0 before the cast, as a negative
  // number would turn into an enormous unsigned one.
  if (hasScripts_)
    widgets::LabelDim(c, i18n::Tr("editor.profiler.script_heap_heapobjects_objects_heapbytes",
                                  "script heap {heapobjects} objects, {heapbytes}",
                                  {i18n::Str("heapobjects", std::to_string(scripts_.HeapObjects)),
                                   i18n::Str("heapbytes", pd::mib(uint64_t(std::max<int64_t>(0, scripts_.HeapBytes))))}));
  const std::string label = probe_ ? i18n::Tr("editor.profiler.allocations_by_phase_on", "Allocations by phase: on")
                                   : i18n::Tr("editor.profiler.allocations_by_phase_off", "Allocations by phase: off");
  // The button stands first in the condition so that it is drawn in any case. Without SetProbe a
  // click changes nothing, and the label stays in step with the probe.
  if (widgets::Button(c, label) && deps_.SetProbe) {
    probe_ = !probe_;
    deps_.SetProbe(probe_);
  }
  if (!probe_ || !deps_.PhaseAllocs) return;
  // The callback fills a list that is kept between draws, so the last draw's counts have to go
  // first.
  allocs_.clear();
  deps_.PhaseAllocs(allocs_);
  // The index is the phase number. Phases without allocations get no line, and the index is capped
  // at 255 before it is cast to a phase.
  for (size_t i = 0; i < allocs_.size(); ++i) {
    if (allocs_[i] == 0) continue;
    widgets::LabelDim(c, i18n::Tr("editor.profiler.v_formatuint_objects", "{v}   {formatuint} objects",
                                  {i18n::Str("v", engine::phase::String(engine::phase::Phase(std::min<size_t>(i, 255)))),
                                   i18n::Str("formatuint", std::to_string(allocs_[i]))}));
  }
  widgets::LabelDim(c, i18n::Tr("editor.profiler.approximate_counted_process_wide_from",
                                "Approximate: counted process-wide from phase start to end; a play world ticked inside "
                                "a phase counts there too."));
}

void Panel::scriptTable(Context& c) {
  const auto& th = c.Theme;
  // These are the stats of the last recorded frame, so the table stands still while the profiler
  // is paused.
  const services::ScriptStats& s = scripts_;
  widgets::LabelDim(
      c, i18n::Tr("editor.profiler.instances_instances_update_update_fixed",
                  "instances {instances}   update {update}   fixed {fixed}   faults {faults}   budget aborts "
                  "{formatuint}   heap objects {heapobjects}   GC {formatuint2} / {gctime} ms",
                  {i18n::Str("instances", std::to_string(s.Instances)), i18n::Str("update", std::to_string(s.Update)),
                   i18n::Str("fixed", std::to_string(s.Fixed)), i18n::Str("faults", std::to_string(s.Faults)),
                   i18n::Str("formatuint", std::to_string(s.BudgetAborts)),
                   i18n::Str("heapobjects", std::to_string(s.HeapObjects)),
                   i18n::Str("formatuint2", std::to_string(s.GCRuns)), i18n::Str("gctime", ms(s.GCTimeNs))}));
  widgets::LabelDim(c, i18n::Tr("editor.profiler.coroutines_active_active_sleeping_sleeping",
                                "coroutines active {active}   sleeping {sleeping}   resumes/frame {formatuint}   "
                                "canceled {formatuint2}",
                                {i18n::Str("active", std::to_string(s.Coroutines.Active)),
                                 i18n::Str("sleeping", std::to_string(s.Coroutines.Sleeping)),
                                 i18n::Str("formatuint", std::to_string(s.Coroutines.ResumesPerFrame)),
                                 i18n::Str("formatuint2", std::to_string(s.Coroutines.Canceled))}));
  widgets::LabelDim(c, i18n::Tr("editor.profiler.signal_connections_connections_emits_frame",
                                "signal connections {connections}   emits/frame {formatuint}   handlers/frame "
                                "{formatuint2}",
                                {i18n::Str("connections", std::to_string(s.Signals.Connections)),
                                 i18n::Str("formatuint", std::to_string(s.Signals.EmitsPerFrame)),
                                 i18n::Str("formatuint2", std::to_string(s.Signals.HandlersPerFrame))}));
  // Left edges of the five columns as fractions of the row: at a width of 400 they start at 0,
  // 200, 256, 312 and 360. There must be one for each cell.
  static constexpr float kCols[] = {0, 0.5f, 0.64f, 0.78f, 0.9f};
  auto row = [&](std::array<std::string, 5> cells, Color col) {
    ui::core::Cursor& cur = c.Cursor();
    const Rect rr{cur.X, cur.Y, cur.W, cur.RowH};
    // The cells are drawn at explicit positions, so the row has to move the cursor on by itself,
    // or the next row would land on top of it.
    cur.Y += cur.RowH + cur.Space;
    c.PushClip(rr);
    for (size_t i = 0; i < cells.size(); ++i)
      c.Text(cells[i], rr.X + kCols[i] * rr.W, rr.Y + (rr.H - c.LineHeight()) / 2, col);
    c.PopClip();
  };
  // The header uses the same function as the data rows, which keeps the columns aligned. With no
  // script types it stands alone.
  row({"script", "instances", "calls", "ms", "faults"}, th.TextDim);
  for (const services::ScriptTypeStats& t : s.Types)
    row({t.Name, std::to_string(t.Instances), std::to_string(t.Calls), ms(t.TimeNs), std::to_string(t.Faults)}, th.Text);
}

}  // namespace vorn::editor::panels::profiler
