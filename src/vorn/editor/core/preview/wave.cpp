// Per-channel waveform peaks for the audio clip editor: a peak pyramid per clip built in the
// background, from which any window of the clip is summarised at once on the main thread.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/asset/artifacts.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/codecsource/codecsource.hpp"
#include "vorn/audio/edit/peaks.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/preview/waveitems.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::preview {

namespace ae = vorn::audio::edit;


namespace {

// Applied to the size the file reports and to the one the artifact records; either above 16 MiB
// refuses the read.
constexpr int64_t kWaveMaxBytes = 16 * 1024 * 1024;
// Bounds the columns of a request, and with them the output array and the number of loop rounds in
// waveColumns.
constexpr int64_t kWaveMaxCols = 4096;

// Cancels a throwaway context to obtain its error, so a cancelled task reports the same error as a
// cancelled ae::Context.
errs::Error waveCanceled() {
  ae::Context c;
  c.Cancel();
  return c.Err();
}

// Frames for the pyramid, refused once the task is cancelled (before and after each read).
class waveTaskReader final : public ae::Reader {
 public:
  // Both pointers are borrowed: the inner reader and the task must outlive this object.
  waveTaskReader(ae::Reader* inner, const tasks::Task* task) : inner_(inner), task_(task) {}
  errs::Result<std::vector<float>> ReadFrames(ae::Context* ctx, int64_t start, int64_t count) override {
    if (task_->Canceled()) return std::unexpected(waveCanceled());
    auto r = inner_->ReadFrames(ctx, start, count);
    // Frames that arrive after a cancel are dropped, so the pyramid build stops at this read
    // instead of the next.
    if (task_->Canceled()) return std::unexpected(waveCanceled());
    return r;
  }

 private:
  ae::Reader* inner_;
  const tasks::Task* task_;
};

}  // namespace

// The artifact's size is asked before anything is read, and at most one byte more than
// that size is taken: a file too large is refused unread, one that grew while it was read
// is refused without being held whole.
errs::Result<Bytes> ReadWaveArtifact(vfs::File& f, const asset::Artifact& a) {
  // Closes the file on each way out of the function; the result of closing is ignored.
  struct closer {
    vfs::File& f;
    ~closer() { (void)f.Close(); }
  } close{f};
  const int64_t size = f.Size();
  if (size < 0 || size > kWaveMaxBytes || a.Size > kWaveMaxBytes)
    return std::unexpected(errs::Plain("waveform artifact exceeds its memory limit"));
  // The spare byte exposes growth: if a 100-byte file yields 101 bytes, the count no longer
  // matches and the read is refused.
  Bytes bytes(size_t(size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    auto n = f.Read(std::span<uint8_t>(bytes).subspan(got));
    if (!n) {
      if (vfs::Is(n.error(), vfs::EndOfData())) break;
      return std::unexpected(n.error());
    }
    // A read of zero bytes also counts as the end; without this the loop could spin forever.
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  // The bytes read must match the size asked at the start, the size asked again now, and the
  // recorded size if that is above zero.
  if (int64_t(got) != size || int64_t(got) != f.Size() || (a.Size > 0 && a.Size != int64_t(got)))
    return std::unexpected(errs::Plain("waveform artifact changed during read"));
  const auto sum = vorn::core::digest::Of(std::span<const uint8_t>(bytes));
  char hex[17];
  // The first 8 digest bytes become 16 lowercase hex digits. Each snprintf also writes a
  // terminator that the next pair overwrites, hence 17 characters.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[size_t(i)]);
  // An artifact without a recorded hash is refused, not let through unchecked.
  if (a.Hash.empty() || a.Hash != std::string_view(hex, 16)) return std::unexpected(errs::Plain("waveform artifact hash changed"));
  return bytes;
}

namespace {

errs::Result<ae::Pyramid> waveBuild(ae::Reader* reader, int64_t frames, int64_t channels) {
  if (!reader || frames < 1 || (channels != 1 && channels != 2)) return std::unexpected(errs::Plain("invalid waveform request"));
  // Buckets start at 512 frames and double until at most 16,000 cover the clip. 10,000,000 frames
  // need 19,532 buckets of 512, so 1024 is chosen, with 9,766. At 65,536 the doubling stops, which
  // caps a clip at 1,048,576,000 frames.
  int64_t bucket = 512;
  while (bucket < 65536 && (frames - 1) / bucket + 1 > 16000) bucket *= 2;
  if ((frames - 1) / bucket + 1 > 16000) return std::unexpected(errs::Plain("waveform is too long"));
  // This context is not cancelled by anyone; cancellation reaches the build as a failed read from
  // waveTaskReader.
  ae::Context never;
  return ae::BuildPyramid(&never, reader, frames, channels, bucket);
}

// Reduces frames [start, end) to cols values per channel, interleaved by column. Each value is the
// largest absolute peak among the buckets its column touches, so a short spike stays visible at
// any zoom.
errs::Result<std::vector<float>> waveColumns(const ae::Pyramid& p, int64_t start, int64_t end, int64_t cols, int64_t channels) {
  if (cols < 1 || cols > kWaveMaxCols || (channels != 1 && channels != 2) || channels != p.Channels)
    return std::unexpected(errs::Plain("invalid waveform viewport"));
  auto view = p.Visible(start, end, cols);
  if (!view) return std::unexpected(view.error());
  const int64_t b = view->FramesPerBucket;
  const auto& samples = *view->Samples;
  std::vector<float> out(size_t(cols * channels), 0.0f);
  const int64_t span = end - start;
  for (int64_t i = 0; i < cols; ++i) {
    // Splitting the span into quotient and remainder avoids multiplying the full span by i. With
    // 10 frames in 4 columns the edges are 0, 2, 5, 7 and 10: no gap, no overlap, and the last
    // edge is exactly end.
    const int64_t c0 = start + (span / cols) * i + ((span % cols) * i) / cols;
    const int64_t c1 = start + (span / cols) * (i + 1) + ((span % cols) * (i + 1)) / cols;
    // c1 is exclusive, hence the minus one: with buckets of 512, frames 500 to 1030 touch buckets
    // 0 to 2. With more columns than frames some columns are empty, and those show the bucket at
    // c0.
    const int64_t first = c0 / b, last = c1 > c0 ? (c1 - 1) / b : first;
    for (int64_t k = first; k <= last; ++k)
      for (int64_t ch = 0; ch < channels; ++ch) {
        const size_t at = size_t(k * channels + ch);
        if (at >= samples.size()) continue;
        const ae::Peak& pk = samples[at];
        float& v = out[size_t(i * channels + ch)];
        v = std::max(v, std::max(std::fabs(pk.Min), std::fabs(pk.Max)));
      }
  }
  return out;
}

}  // namespace

// Returns the peaks and whether the answer is final. Empty with false means a job is running and
// the caller should ask again; empty with true means there is nothing to show. The first call for
// a clip and column count starts the job, and later calls read the slot it fills.
std::pair<std::span<const float>, bool> Service::channelPeaks(const AssetID& id, int64_t cols, int64_t channels) {
  if (channels != 1 && channels != 2) return {{}, true};
  if (!d_.Tasks || !d_.OpenArtifact || cols < 1 || cols > kWaveMaxCols) return {{}, true};
  auto e = entryOf(id);
  if (!e || e->Kind != "audio") return {{}, true};
  auto key = Key(*e);
  const asset::Artifact* art = e->Artifact(e->Kind);
  if (!key || !art) return {{}, true};
  const std::string suffix = (channels == 1 ? "-mono-" : "-stereo-") + std::to_string(cols);
  auto& map = channels == 1 ? monoWave_ : stereo_;
  auto& slot = map[{id, cols}];
  // An unfinished slot matches as well, so calling this each frame does not start a second job.
  if (slot && slot->Key == *key + suffix) return {slot->Data, slot->Done};
  if (slot && slot->Task) slot->Task->Cancel();
  slot = std::make_unique<WaveItem>();
  slot->Key = *key + suffix;
  // The number lets the old job's completion see that its slot now belongs to a newer one.
  slot->Gen = ++gen_;
  struct Result {
    std::vector<float> Data;
    ae::Pyramid Pyramid;
  };
  // Shared by the job, which fills it, and the completion, which moves it into the slot. The job
  // itself captures nothing of the service.
  auto out = std::make_shared<Result>();
  auto open = d_.OpenArtifact;
  slot->Task = d_.Tasks->Work(
      {.Title = previewWaveTitle(e->Name), .Kind = "preview", .Priority = frame_},
      [out, open, a = *art, cols, channels](tasks::Task& task) -> errs::Status {
        auto file = open(a.Path);
        if (!file) return std::unexpected(file.error());
        auto bytes = ReadWaveArtifact(**file, a);
        if (!bytes) return std::unexpected(bytes.error());
        // Ends without an error but also without data; the completion tests for empty data for
        // this reason.
        if (task.Canceled()) return {};
        auto art = asset::DecodeAudio(*bytes);
        if (!art) return std::unexpected(art.error());
        auto opened = audio::codec::Open(std::make_shared<audio::codec::BytesFile>(Bytes(art->Data.begin(), art->Data.end())), "");
        if (!opened) return std::unexpected(opened.error());
        std::unique_ptr<audio::codec::Decoder> dec = std::move(*opened);
        auto closeDec = [&dec] { (void)dec->Close(); };
        const auto info = dec->Info();
        // The decoder's own figures must agree with the artifact, and the channel count with the
        // request.
        if (info.SampleRate != art->Rate || info.Channels != art->Channels || info.Frames != art->Frames ||
            info.Channels != channels) {
          closeDec();
          return std::unexpected(errs::Plain("waveform does not match its imported artifact"));
        }
        auto reader = audio::edit::codecsource::Reader::New(dec.get());
        if (!reader) {
          closeDec();
          return std::unexpected(reader.error());
        }
        // Lives on the job's stack next to the reader and the decoder, which must stay open until
        // the build returns.
        waveTaskReader guarded(reader->get(), &task);
        auto pyr = waveBuild(&guarded, info.Frames, channels);
        closeDec();
        if (!pyr) return std::unexpected(pyr.error());
        out->Pyramid = std::move(*pyr);
        auto cols_ = waveColumns(out->Pyramid, 0, info.Frames, cols, channels);
        if (!cols_) return std::unexpected(cols_.error());
        out->Data = std::move(*cols_);
        return {};
      });
  std::weak_ptr<bool> alive = alive_;
  slot->Task->Then([this, alive, id, cols, channels, gen = slot->Gen, suffix, out](tasks::Task& t) {
    // Must come before any member is touched: once the service is gone, this is no longer valid.
    if (alive.expired()) return;
    auto& m = channels == 1 ? monoWave_ : stereo_;
    auto f = m.find({id, cols});
    if (f == m.end() || f->second->Gen != gen) return;
    WaveItem* w = f->second.get();
    w->Task.reset();
    // Set on failure too, so a clip that cannot be decoded is not tried again until its key
    // changes.
    w->Done = true;
    // The asset changed while the job ran: the next call starts afresh.
    auto e = entryOf(id);
    auto key = e ? Key(*e) : std::nullopt;
    if (!key || *key + suffix != w->Key) {
      m.erase(f);
      return;
    }
    if (t.State() == tasks::StateDone && !out->Data.empty()) {
      w->Data = std::move(out->Data);
      w->Pyramid = std::move(out->Pyramid);
    }
  });
  return {{}, false};
}

// Summarises part of a clip from the pyramid that channelPeaks keeps, so zooming and scrolling
// decode nothing again. The whole-clip request comes first because it starts the job and fills the
// slot read below.
std::pair<std::span<const float>, bool> Service::channelPeaksWindow(const AssetID& id, int64_t start, int64_t end,
                                                                   int64_t cols, int64_t channels) {
  if (start < 0 || start >= end) return {{}, true};
  auto whole = channelPeaks(id, cols, channels);
  if (!whole.second || whole.first.empty()) return {{}, whole.second};
  auto& map = channels == 1 ? monoWave_ : stereo_;
  auto f = map.find({id, cols});
  if (f == map.end()) return {{}, true};
  WaveItem* w = f->second.get();
  if (w->Pyramid.Levels.empty() || w->Pyramid.TotalFrames < end) return {{}, true};
  // The whole clip was already summarised by the job.
  if (start == 0 && end == w->Pyramid.TotalFrames) return {w->Data, true};
  // Each slot keeps one window. The span returned points into it, so it is good only until another
  // window of the same slot is asked or the slot is replaced.
  if (w->HasView && w->ViewStart == start && w->ViewEnd == end) return {w->View, true};
  auto cols_ = waveColumns(w->Pyramid, start, end, cols, channels);
  if (!cols_) return {{}, true};
  w->View = std::move(*cols_);
  w->ViewStart = start;
  w->ViewEnd = end;
  w->HasView = true;
  return {w->View, true};
}

// Nothing is mixed down or doubled: the job fails when the clip's own channel count differs from
// the one asked for, and the peaks then stay empty.
std::pair<std::span<const float>, bool> Service::StereoPeaks(const AssetID& id, int64_t cols) { return channelPeaks(id, cols, 2); }
std::pair<std::span<const float>, bool> Service::StereoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols) {
  return channelPeaksWindow(id, start, end, cols, 2);
}
std::pair<std::span<const float>, bool> Service::MonoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols) {
  return channelPeaksWindow(id, start, end, cols, 1);
}

}  // namespace vorn::editor::core::preview
