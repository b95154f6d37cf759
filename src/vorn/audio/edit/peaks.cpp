/*
 * Reduces PCM to waveform peaks and renders or measures a document's edited audio. BuildPyramid
 * streams the source into fine buckets and folds them by four into coarser levels, from which
 * Visible picks one for a viewport. RenderWindow and Analyze both validate the range first, then
 * go through visitWindow, which applies the operations on the fly and hands each sample to a
 * callback. The source is only read, and the context is checked repeatedly so that long work can
 * stop early.
 */
#include "vorn/audio/edit/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::audio::edit {

namespace errs = vorn::core::errs;

namespace {
// Running totals for one channel in one bucket. The infinities let the first sample set both min
// and max; peak() returns a default Peak for an empty bucket so that they never leave this type.
struct accum {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
  double sumSq = 0;
  uint32_t clipped = 0;
  int64_t n = 0;
  Peak peak() const {
    if (n == 0) return Peak{};
    return Peak{min, max, float(std::sqrt(sumSq / double(n))), clipped, n};
  }
};

errs::Status ctxCheck(Context* ctx) { return ctx->Check(); }

// Sticks at UINT32_MAX instead of wrapping, so a huge clip count cannot turn small.
uint32_t satAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Rounds up for non-negative a and positive b: 9 / 4 gives 2 + 1 = 3. Testing the remainder avoids
// the overflow that a + b - 1 could cause.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0); }

// The largest window that fits the render's working memory.
int64_t windowFrameLimit(int64_t channels) { return 33554432 / (8 * channels + 16); }

// Null pointers are ruled out before ctx is used, and the document is validated before its fields
// bound the range. Start and end are source frames, not offsets into the trim, and must lie inside
// it.
errs::Status validateAudioRange(Context* ctx, Reader* reader, int64_t start, int64_t end, const Document& doc) {
  if (!ctx || !reader) return std::unexpected(errs::Plain("audio render needs a context and reader"));
  if (auto st = ctx->Check(); !st) return st;
  if (auto st = doc.Validate(); !st) return st;
  if (!(0 <= start && start < end && end <= doc.Source.Frames && start >= doc.Trim.Start && end <= doc.Trim.End))
    return std::unexpected(errs::Plain("invalid audio render range"));
  return {};
}

using visitFn = std::function<void(int64_t k, int64_t c, double v)>;

// Works in two passes: first it maps each output frame to a source frame and a gain, then it reads
// the source in contiguous runs. The callback gets k relative to start. The two tables take 16
// bytes per frame, so callers must bound the window first.
errs::Status visitWindow(Context* ctx, Reader* reader, int64_t start, int64_t end, const visitFn& visit,
                         const Document& doc) {
  const int64_t n = end - start;
  const int64_t ch = doc.Source.Channels;
  std::vector<int64_t> pos(static_cast<size_t>(n));
  std::vector<double> gain(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    if (auto st = ctx->Check(); !st) return st;
    int64_t p = start + j;
    double g = 1;
    // Operations run last to first because the output is traced back to its source. With a fade_in
    // and then a reverse, both on [0, 5), output frame 0 first maps to frame 4 and then takes the
    // fade's gain there, 4 / 4 = 1. Walking forward would fade the wrong end.
    for (size_t oi = doc.Operations.size(); oi-- > 0;) {
      const Operation& op = doc.Operations[oi];
      const int64_t S = op.Region.Start, E = op.Region.End;
      if (p < S || p >= E) continue;
      if (op.Kind == "gain" || op.Kind == "normalize") {
        g *= op.Value;
      } else if (op.Kind == "fade_in") {
        // The ramp runs from 0 on the first frame to 1 on the last: frame 2 of [0, 5) gets 2 / 4 =
        // 0.5. A one-frame region would divide by zero, so it becomes silent.
        g = E - S > 1 ? g * double(p - S) / double(E - S - 1) : 0;
      } else if (op.Kind == "fade_out") {
        g = E - S > 1 ? g * double(E - p - 1) / double(E - S - 1) : 0;
      } else if (op.Kind == "reverse") {
        // Mirrors within the region: for [10, 20), 10 maps to 19 and 19 to 10. Operations earlier
        // in the list then test their regions against the new position.
        p = S + E - p - 1;
      } else if (op.Kind == "silence") {
        g = 0;
      }
      // Checked after each operation, since a product of many gains can overflow and an earlier
      // silence would otherwise reset it to 0 and hide that.
      if (!std::isfinite(g)) return std::unexpected(errs::Plain("audio operation gain overflow"));
    }
    pos[size_t(j)] = p;
    gain[size_t(j)] = g;
  }
  int64_t j = 0;
  while (j < n) {
    if (auto st = ctx->Check(); !st) return st;
    // Finds the longest run that rises or falls by one. Positions 3, 4, 9, 8, 7 become two reads:
    // 2 frames from 3, then 3 frames from 7. Reads always go upwards, so a falling run starts at
    // its last position.
    int64_t step = 1;
    if (j + 1 < n && pos[size_t(j + 1)] == pos[size_t(j)] - 1) step = -1;
    int64_t e = j + 1;
    while (e < n && pos[size_t(e)] == pos[size_t(e - 1)] + step) ++e;
    const int64_t count = e - j;
    const int64_t lowest = step > 0 ? pos[size_t(j)] : pos[size_t(e - 1)];
    auto got = reader->ReadFrames(ctx, lowest, count);
    if (!got) return std::unexpected(got.error());
    if (auto st = ctx->Check(); !st) return st;
    // The indexing below relies on this exact size.
    if (int64_t(got->size()) != count * ch)
      return std::unexpected(errs::Plain("decoder returned " + std::to_string(got->size()) + " samples, expected " +
                                         std::to_string(count * ch)));
    for (int64_t k = j; k < e; ++k) {
      if ((k - j) % 1024 == 0)
        if (auto st = ctx->Check(); !st) return st;
      // For a falling run the buffer is read back to front: the run's first output frame takes the
      // last frame read.
      const int64_t f = step > 0 ? k - j : (e - 1) - k;
      for (int64_t c = 0; c < ch; ++c) {
        double v = double((*got)[size_t(f * ch + c)]) * gain[size_t(k)];
        // Catches bad samples from the reader as well as overflow in the product. A NaN stays NaN
        // even under a gain of 0, so silence does not mask it.
        if (!std::isfinite(v)) return std::unexpected(errs::Plain("non-finite edited PCM"));
        visit(k, c, v);
      }
    }
    j = e;
  }
  return {};
}
}  // namespace

// Levels run from finest to coarsest, and each stores its peaks bucket by bucket with the channels
// interleaved. Any failed read or check abandons the whole result.
errs::Result<Pyramid> BuildPyramid(Context* ctx, Reader* reader, int64_t totalFrames, int64_t channels,
                                   int64_t framesPerBucket) {
  if (!ctx || !reader || totalFrames <= 0 || channels < 1 || channels > 32 || framesPerBucket < 32 ||
      framesPerBucket > 65536)
    return std::unexpected(errs::Plain("invalid peak source"));
  if (auto st = ctxCheck(ctx); !st) return std::unexpected(st.error());
  // Sizes all levels before any audio is read. For one channel, 96000 frames at 1024 per bucket
  // need 94 + 24 + 6 + 2 + 1 = 127 peaks.
  const int64_t b0 = ceilDiv(totalFrames, framesPerBucket);
  if (b0 > 1000000) return std::unexpected(errs::Plain("too many waveform buckets"));
  {
    int64_t total = 0;
    for (int64_t b = b0;; b = ceilDiv(b, 4)) {
      total += channels * b;
      if (total > 2000000) return std::unexpected(errs::Plain("waveform pyramid exceeds memory budget"));
      if (b <= 1) break;
    }
  }
  Pyramid py{channels, totalFrames, {}};
  Level l0{framesPerBucket, {}};
  l0.Samples.reserve(size_t(b0 * channels));
  // Lives outside the read loop because buckets need not line up with the 8192-frame reads; a
  // bucket may span several of them.
  std::vector<accum> acc(static_cast<size_t>(channels));
  int64_t inBucket = 0;
  for (int64_t at = 0; at < totalFrames;) {
    const int64_t n = std::min<int64_t>(8192, totalFrames - at);
    if (auto st = ctxCheck(ctx); !st) return std::unexpected(st.error());
    auto got = reader->ReadFrames(ctx, at, n);
    if (!got) return std::unexpected(got.error());
    if (auto st = ctxCheck(ctx); !st) return std::unexpected(st.error());
    if (int64_t(got->size()) != n * channels)
      return std::unexpected(errs::Plain("decoder returned " + std::to_string(got->size()) + " samples, want " +
                                         std::to_string(n * channels)));
    for (int64_t f = 0; f < n; ++f) {
      for (int64_t c = 0; c < channels; ++c) {
        const float s = (*got)[size_t(f * channels + c)];
        if (!std::isfinite(double(s))) return std::unexpected(errs::Plain("non-finite PCM sample"));
        accum& a = acc[size_t(c)];
        a.min = std::min(a.min, s);
        a.max = std::max(a.max, s);
        a.sumSq += double(s) * double(s);
        if (s <= -1.0f || s >= 1.0f) a.clipped = satAdd(a.clipped, 1);
        a.n++;
      }
      if (++inBucket == framesPerBucket) {
        for (auto& a : acc) {
          l0.Samples.push_back(a.peak());
          a = accum{};
        }
        inBucket = 0;
      }
    }
    at += n;
  }
  // Flushes the short last bucket, which holds 768 frames in the 96000 / 1024 example. Its own
  // frame count keeps its RMS right.
  if (inBucket > 0)
    for (auto& a : acc) l0.Samples.push_back(a.peak());
  py.Levels.push_back(std::move(l0));
  while (int64_t(py.Levels.back().Samples.size()) / channels > 1) {
    // This reference points into py.Levels, so it must not be used after the push_back at the end
    // of the loop, which may move the levels.
    const Level& prev = py.Levels.back();
    const int64_t pb = int64_t(prev.Samples.size()) / channels;
    const int64_t nb = ceilDiv(pb, 4);
    Level next{prev.FramesPerBucket * 4, {}};
    next.Samples.resize(size_t(nb * channels));
    for (int64_t k = 0; k < nb; ++k) {
      if (k % 1024 == 0)
        if (auto st = ctxCheck(ctx); !st) return std::unexpected(st.error());
      for (int64_t c = 0; c < channels; ++c) {
        Peak out;
        double sq = 0;
        bool any = false;
        for (int64_t m = 0; m < 4; ++m) {
          const int64_t b = 4 * k + m;
          if (b >= pb) break;
          const Peak& p = prev.Samples[size_t(c + channels * b)];
          if (p.Frames == 0) continue;
          // The first child sets min and max outright, so that the default values of out do not
          // count as samples.
          if (!any) {
            out.Min = p.Min;
            out.Max = p.Max;
          } else {
            out.Min = std::min(out.Min, p.Min);
            out.Max = std::max(out.Max, p.Max);
          }
          any = true;
          out.Clipped = satAdd(out.Clipped, p.Clipped);
          out.Frames += p.Frames;
          // Recovers each child's sum of squares, so children weigh in by length: RMS 0.5 over 300
          // frames and 1.0 over 100 give sqrt(175 / 400), about 0.66.
          sq += double(p.RMS) * double(p.RMS) * double(p.Frames);
        }
        if (any) out.RMS = float(std::sqrt(sq / double(out.Frames)));
        next.Samples[size_t(k * channels + c)] = out;
      }
    }
    py.Levels.push_back(std::move(next));
  }
  return py;
}

// Checks the level sizes on each call before indexing by them. The view is given the address of
// the level's samples, so the pyramid must outlive it and stay unchanged.
errs::Result<Pyramid::View> Pyramid::Visible(int64_t start, int64_t end, int64_t columns) const {
  if (columns <= 0 || Channels < 1 || Channels > 32 || TotalFrames <= 0 || start < 0 || end <= start ||
      end > TotalFrames || Levels.empty())
    return std::unexpected(errs::Plain("invalid waveform viewport"));
  int64_t prev = 0;
  for (const Level& l : Levels) {
    if (l.FramesPerBucket <= prev || l.FramesPerBucket < 1 || int64_t(l.Samples.size()) % Channels != 0 ||
        int64_t(l.Samples.size()) / Channels != ceilDiv(TotalFrames, l.FramesPerBucket))
      return std::unexpected(errs::Plain("invalid waveform pyramid"));
    prev = l.FramesPerBucket;
  }
  // Picks the coarsest level whose buckets span at most two columns' worth of frames. For 96000
  // frames in 1000 columns the limit is 192, so of 32, 128 and 512 it takes 128. If none fits, the
  // finest level is used.
  const double limit = 2.0 * double(end - start) / double(columns);
  size_t chosen = 0;
  for (size_t i = 0; i < Levels.size(); ++i)
    if (double(Levels[i].FramesPerBucket) <= limit) chosen = i;
  const Level& l = Levels[chosen];
  // Rounds outwards to whole buckets: frames 100 to 257 at 128 per bucket give buckets 0 up to but
  // not including 3.
  View v{l.FramesPerBucket, &l.Samples, start / l.FramesPerBucket, (end - 1) / l.FramesPerBucket + 1};
  if (!(v.FirstBucket < v.EndBucket && v.EndBucket <= int64_t(l.Samples.size()) / Channels))
    return std::unexpected(errs::Plain("invalid waveform bucket range"));
  return v;
}

errs::Result<std::vector<float>> RenderWindow(Context* ctx, Reader* reader, int64_t start, int64_t end,
                                              int64_t maxFrames, const Document& doc) {
  if (auto st = validateAudioRange(ctx, reader, start, end, doc); !st) return std::unexpected(st.error());
  const int64_t ch = doc.Source.Channels;
  // Both the caller's cap and the memory limit apply; for stereo the latter is 33554432 / 32 =
  // 1048576 frames. This must precede the allocation.
  if (maxFrames <= 0 || end - start > maxFrames || end - start > windowFrameLimit(ch))
    return std::unexpected(errs::Plain("audio render window exceeds memory budget"));
  std::vector<float> out(static_cast<size_t>(ch * (end - start)));
  auto st = visitWindow(
      ctx, reader, start, end,
      [&](int64_t k, int64_t c, double v) { out[size_t(k * ch + c)] = float(std::clamp(v, -1.0, 1.0)); }, doc);
  if (!st) return std::unexpected(st.error());
  return out;
}

// Measures in blocks of up to 8192 frames, carrying the totals across them. Operations use
// absolute source positions, so block edges do not affect fades or reversals. Samples arrive
// unclamped, so peaks above 1 are reported as they are.
errs::Result<SignalAnalysis> Analyze(Context* ctx, Reader* reader, int64_t start, int64_t end, const Document& docIn) {
  if (auto st = validateAudioRange(ctx, reader, start, end, docIn); !st) return std::unexpected(st.error());
  const Document doc = docIn.Clone();
  const int64_t ch = doc.Source.Channels;
  struct analysisAccumulator {
    double peak = 0, scaledSquares = 0;
    int64_t clipped = 0;
  };
  std::vector<analysisAccumulator> acc(static_cast<size_t>(ch));
  for (int64_t at = start; at < end;) {
    const int64_t n = std::min<int64_t>(8192, end - at);
    if (n > windowFrameLimit(ch)) return std::unexpected(errs::Plain("audio render window exceeds memory budget"));
    auto st = visitWindow(
        ctx, reader, at, at + n,
        [&](int64_t, int64_t c, double v) {
          auto& a = acc[size_t(c)];
          double x = std::fabs(v);
          if (x >= 1) a.clipped++;
          if (x > a.peak) {
            // Keeps the sum of squares relative to the current peak, which avoids overflow from
            // squaring large values. A new peak rescales the old sum: after 0.3, a 0.4 gives 1 +
            // 0.75 * 0.75 = 1.5625, and 0.4 * sqrt(1.5625 / 2) is the RMS, about 0.354. Zeros
            // before the first non-zero sample are skipped, as they would divide by a zero peak.
            a.scaledSquares = 1 + a.scaledSquares * (a.peak / x) * (a.peak / x);
            a.peak = x;
          } else if (a.peak != 0) {
            a.scaledSquares += (x / a.peak) * (x / a.peak);
          }
        },
        doc);
    if (!st) return std::unexpected(st.error());
    at += n;
  }
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  SignalAnalysis out{end - start, {}};
  for (const auto& a : acc)
    out.Channels.push_back(
        ChannelAnalysis{a.peak, a.peak * std::sqrt(std::min(1.0, a.scaledSquares / double(end - start))), a.clipped});
  return out;
}

}  // namespace vorn::audio::edit
