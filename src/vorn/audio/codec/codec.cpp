/*
 * Links sound decoders to the mixer. Open reads the first bytes of a source, asks the registered
 * formats in turn and lets the first match build the decoder. That decoder is then consumed in one
 * of three ways: DecodeAll gathers it into memory, Stream starts a thread that pushes it chunk by
 * chunk into a stream's ring, and Peaks reduces it to a waveform outline. All three advance the
 * decoder's own position and none rewinds it when it finishes, so a decoder should serve one of
 * them at a time.
 */
#include "vorn/audio/codec/codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vorn/audio/codec/vorbis/vorbis.hpp"
#include "vorn/audio/codec/wav/wav.hpp"
#include "vorn/audio/dsp/dsp.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::audio::codec {

namespace errs = vorn::core::errs;

namespace {
// Counts samples over all channels, not frames: at four bytes per float this is 64 MB, so stereo
// may hold 8388608 frames.
constexpr int64_t kMaxDecodedSamples = 16777216;
const char* const kLayoutMsg = "codec: only mono and stereo sounds with a positive sample rate are supported";
const char* const kTooLargeMsg = "codec: the sound is larger than 64 MB decoded; stream it instead";

// The built-in formats stand where package initialisers would register them: static
// libraries drop object files nothing refers to, so the registry names them itself.
std::vector<Format>& codecRegistry() {
  // Built on the first call, so Register also works from a static initialiser in another file.
  // Order matters because Open takes the first match: added formats are asked after the two
  // built-in ones.
  static std::vector<Format> formats = [] {
    std::vector<Format> f;
    f.push_back(vorbis::RegisteredFormat());
    f.push_back(wav::RegisteredFormat());
    return f;
  }();
  return formats;
}

// Accepts an ID3 tag, an MPEG frame sync (eleven set bits, so FF FB passes because FB & E0 is E0)
// or, failing both, the name's extension.
bool codecIsMP3(std::span<const uint8_t> head, std::string_view name) {
  if (head.size() >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return true;
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: in "dir.mp3/song" the dot is at 3 and the
  // slash at 7, so the name has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  return vorn::core::strs::EqualFoldASCII(name.substr(dot), ".mp3");
}
}  // namespace

bool IsEnd(const errs::Error& err) { return err && vfs::Is(err, vfs::EndOfData()); }

void Register(Format f) { codecRegistry().push_back(std::move(f)); }
const std::vector<Format>& Formats() { return codecRegistry(); }

errs::Result<std::unique_ptr<Decoder>> Open(std::shared_ptr<vfs::File> src, std::string_view name) {
  uint8_t head[16];
  size_t got = 0;
  // One Read may return fewer bytes than asked, so this repeats until 16 are in or the data ends.
  // Shorter files are matched on what they have.
  while (got < sizeof head) {
    auto r = src->Read(std::span<uint8_t>(head + got, sizeof head - got));
    if (!r) {
      if (IsEnd(r.error())) break;
      return std::unexpected(r.error());
    }
    if (*r == 0) break;
    got += *r;
  }
  // Rewinds so that the chosen decoder starts at the first byte, which means the source must be
  // seekable.
  if (auto s = src->Seek(0, vfs::SeekStart); !s) return std::unexpected(s.error());
  std::span<const uint8_t> h(head, got);
  // The first match is final: if its Open fails, that error is returned and no other format is
  // tried.
  for (const auto& f : Formats())
    if (f.Match && f.Match(h)) return f.Open(src);
  if (codecIsMP3(h, name)) return std::unexpected(errs::Plain("codec: mp3 is not supported; convert with ffmpeg"));
  return std::unexpected(errs::Plain("codec: unknown audio format"));
}

errs::Result<std::shared_ptr<mix::Memory>> DecodeAll(Decoder& d, int64_t rate) {
  const codec::Info in = d.Info();
  // Must come first: the sample rate is a divisor below and the channel count sizes the block.
  if ((in.Channels != 1 && in.Channels != 2) || in.SampleRate <= 0) return std::unexpected(errs::Plain(kLayoutMsg));
  // The budget holds for the samples as they will be kept: after resampling to rate.
  const bool resample = rate > 0 && rate != in.SampleRate;
  // The product is taken in 128 bits before dividing. 1000 mono frames at 1 Hz kept at 48000 Hz
  // become 48000000 samples, over the budget although the source is tiny.
  auto keptSamples = [&](int64_t frames) -> __int128 {
    __int128 f = frames;
    if (resample) f = f * rate / in.SampleRate;
    return f * in.Channels;
  };
  if (in.Frames > 0 && (in.Frames * in.Channels > kMaxDecodedSamples || keptSamples(in.Frames) > kMaxDecodedSamples))
    return std::unexpected(errs::Plain(kTooLargeMsg));
  auto mem = std::make_shared<mix::Memory>();
  if (in.Frames > 0) mem->PCM.reserve(size_t(in.Frames * in.Channels));
  std::vector<float> block(static_cast<size_t>(4096 * in.Channels));
  for (;;) {
    auto r = d.Read(block);
    // Frames are stored before the error is looked at, since the last ones may arrive together
    // with the end of data.
    if (r.N > 0) {
      mem->PCM.insert(mem->PCM.end(), block.begin(), block.begin() + r.N * in.Channels);
      // Repeats the limit on what was really decoded, because the declared length may be unknown
      // or wrong.
      if (int64_t(mem->PCM.size()) > kMaxDecodedSamples) return std::unexpected(errs::Plain(kTooLargeMsg));
    }
    if (r.Err) {
      if (IsEnd(r.Err)) break;
      return std::unexpected(r.Err);
    }
    if (r.N == 0) break;
  }
  mem->Rate = in.SampleRate;
  mem->Channels = in.Channels;
  // Loop points are optional: a decoder that has them also derives from Looper, which this cast
  // finds at run time.
  if (auto* l = dynamic_cast<Looper*>(&d)) {
    auto [s, e, ok] = l->Loop();
    if (ok) {
      mem->LoopStart = s;
      mem->LoopEnd = e;
    }
  }
  if (resample) {
    // Checks the resampled size again from the real frame count, before the larger buffer is made.
    if (keptSamples(int64_t(mem->PCM.size()) / in.Channels) > kMaxDecodedSamples)
      return std::unexpected(errs::Plain(kTooLargeMsg));
    mem->PCM = dsp::Resample(std::move(mem->PCM), in.Channels, in.SampleRate, rate);
    // Loop points are frame numbers, so they scale with the rate and round down: 100 at 22050 Hz
    // becomes 200 at 44100 Hz.
    mem->LoopStart = int64_t(__int128(rate) * mem->LoopStart / in.SampleRate);
    mem->LoopEnd = int64_t(__int128(rate) * mem->LoopEnd / in.SampleRate);
    mem->Rate = rate;
  }
  return mem;
}

Feed::~Feed() { Stop(); }

void Feed::Stop() {
  own_.Close();
  // The thread uses this object through a raw pointer, so it must end before the members go. The
  // joinable test lets the destructor run after an explicit Stop.
  if (thread_.joinable()) thread_.join();
}

// Reads result_ only once Done() has seen the flag that the thread sets after writing it. The
// thread is not joined here.
errs::Error Feed::Wait() {
  while (!Done()) mix::Signal::WaitAny({&doneSig_});
  return result_;
}

namespace {
// Each turn does one step (skip, hold, seek, write or read) and starts over, so stop signals and
// skips are noticed between steps. pos is the frame the decoder delivers next; buf holds pending
// frames, from pendOff on, that are decoded but not yet written.
errs::Error feedLoop(Decoder& d, mix::Stream& s, StreamOptions o, mix::Signal* stop, mix::Signal* own) {
  const codec::Info in = d.Info();
  const int64_t ch = in.Channels;
  if (s.Channels != ch) return errs::Plain("codec: the stream and the decoder have different channel counts");
  // A zero LoopEnd takes both points from the decoder when it has them, replacing the caller's
  // LoopStart too.
  if (o.Loop && o.LoopEnd == 0) {
    if (auto* l = dynamic_cast<Looper*>(&d)) {
      auto [a, b, ok] = l->Loop();
      if (ok) {
        o.LoopStart = a;
        o.LoopEnd = b;
      }
    }
  }
  if (o.StartFrame < 0) return errs::Plain("codec: the starting frame cannot be negative");
  if (o.StartFrame > 0 &&
      ((in.Frames > 0 && o.StartFrame >= in.Frames) || (o.Loop && o.LoopEnd > 0 && o.StartFrame >= o.LoopEnd)))
    return errs::Plain("codec: the starting frame is outside the playable range");
  const int64_t chunk = o.Chunk <= 0 ? 4096 : o.Chunk;
  std::vector<float> buf(static_cast<size_t>(chunk * ch));
  int64_t pos = o.StartFrame;
  int64_t pendOff = 0, pending = 0;
  int restarts = 0;
  // The start uses the same delayed seek as a skip, so a skip that comes first just moves the
  // target.
  bool seekPending = o.StartFrame > 0;
  int64_t seekTarget = o.StartFrame;
  const int64_t loopEnd = (o.Loop && o.LoopEnd > 0) ? o.LoopEnd : in.Frames;
  auto stopped = [&] { return (stop && stop->Pending()) || own->Pending(); };
  for (;;) {
    if (stopped()) return {};
    int64_t skip = s.TakeSkip();
    if (skip > 0) {
      // A skip first eats decoded frames not yet written, then moves the position. With 300
      // pending and a skip of 1000, the 300 are dropped and the target lies 700 past pos, which
      // already counts the pending frames.
      int64_t drop = std::min(pending, skip);
      pendOff += drop;
      pending -= drop;
      int64_t rest = skip - drop;
      if (rest > 0) {
        int64_t base = seekPending ? seekTarget : pos;
        if (base > std::numeric_limits<int64_t>::max() - rest)
          return errs::Plain("codec: the skipped frame position overflows");
        int64_t t = base + rest;
        if (loopEnd >= 1 && t >= loopEnd) {
          if (!o.Loop || o.LoopStart >= loopEnd) return {};
          // Wraps into the loop: with points 10 and 20, target 37 becomes 10 + 27 % 10 = 17.
          // Without looping, a skip past the end finishes the task.
          t = o.LoopStart + (t - o.LoopStart) % (loopEnd - o.LoopStart);
        }
        seekPending = true;
        seekTarget = t;
      }
    }
    if (s.Held()) {
      // Index 0 is the stream's wake signal; another index ends the task. Going back to the top
      // takes new skips before the hold is tested again.
      int got = mix::Signal::WaitAny({&s.Wake(), stop, own});
      if (got != 0) return {};
      continue;
    }
    // Stands after the hold, so several skips made while held add up to a single seek.
    if (seekPending) {
      if (auto st = d.SeekFrame(seekTarget); !st) return st.error();
      pos = seekTarget;
      seekPending = false;
      continue;
    }
    if (pending > 0) {
      int64_t w = s.RingBuf->Write(std::span<const float>(buf.data() + pendOff * ch, size_t(pending * ch)));
      // The ring may take only part of the frames; the rest stays pending for a later turn.
      pendOff += w;
      pending -= w;
      if (pending > 0 && !s.WaitSpace(stop, own)) return {};
      continue;
    }
    int64_t wish = chunk;
    // Keeps a read from crossing the loop end: at pos 0 with LoopEnd 20, only 20 frames are asked
    // for. At the loop end wish is 0 and the restart below follows.
    if (o.Loop && o.LoopEnd > 0) wish = std::min(wish, o.LoopEnd - pos);
    if (wish > 0) {
      auto r = d.Read(std::span<float>(buf.data(), size_t(wish * ch)));
      if (r.Err && !IsEnd(r.Err)) return r.Err;
      if (r.N > 0) {
        pendOff = 0;
        pending = r.N;
        pos += r.N;
        restarts = 0;
        continue;
      }
    }
    // Two restarts in a row without a frame end the task; otherwise an empty loop would spin
    // forever. Delivered frames reset the count.
    if (o.Loop && restarts + 1 <= 2) {
      ++restarts;
      if (auto st = d.SeekFrame(o.LoopStart); !st) return st.error();
      pos = o.LoopStart;
      continue;
    }
    return {};
  }
}
}  // namespace

std::unique_ptr<Feed> Stream(std::shared_ptr<Decoder> d, std::shared_ptr<mix::Stream> s, StreamOptions o,
                             std::shared_ptr<mix::Signal> stop) {
  auto f = std::make_unique<Feed>();
  Feed* fp = f.get();
  // The thread shares ownership of the decoder, stream and signal. The raw Feed pointer stays
  // valid because the Feed is on the heap and its destructor joins.
  f->thread_ = std::thread([fp, d = std::move(d), s = std::move(s), o, stop = std::move(stop)] {
    errs::Error e = feedLoop(*d, *s, o, stop.get(), &fp->own_);
    s->SetEOF();
    fp->result_ = e;
    // The release store comes after result_ is written, so a thread that sees Done() also sees the
    // result. Raising the signal last wakes waiters to a flag already set.
    fp->done_.store(true, std::memory_order_release);
    fp->doneSig_.Raise();
  });
  return f;
}

// Works in two passes, so the length need not be known: peaks per 256 frames over all channels
// first, then those buckets spread over n outputs.
errs::Result<std::vector<float>> Peaks(Decoder& d, int64_t n) {
  const codec::Info in = d.Info();
  if (n < 1 || (in.Channels != 1 && in.Channels != 2)) return std::unexpected(errs::Plain(kLayoutMsg));
  std::vector<float> buckets;
  std::vector<float> block(static_cast<size_t>(4096 * in.Channels));
  float peak = 0;
  int64_t inBucket = 0;
  for (;;) {
    auto r = d.Read(block);
    for (int64_t f = 0; f < r.N; ++f) {
      for (int64_t c = 0; c < in.Channels; ++c) peak = std::max(peak, std::fabs(block[size_t(f * in.Channels + c)]));
      if (++inBucket == 256) {
        buckets.push_back(peak);
        peak = 0;
        inBucket = 0;
      }
    }
    if (r.Err) {
      if (IsEnd(r.Err)) break;
      return std::unexpected(r.Err);
    }
    if (r.N == 0) break;
  }
  // Keeps the partial last bucket: 300 frames give one of 256 and one of 44.
  if (inBucket > 0) buckets.push_back(peak);
  std::vector<float> out(size_t(n), 0.0f);
  const int64_t B = int64_t(buckets.size());
  if (B == 0) return out;
  for (int64_t k = 0; k < n; ++k) {
    int64_t from = int64_t(__int128(B) * k / n);
    // Each output covers at least one bucket, so short sounds repeat them: 2 buckets over 5
    // outputs use bucket 0 three times and bucket 1 twice.
    int64_t to = std::max<int64_t>(int64_t(__int128(B) * (k + 1) / n), from + 1);
    float m = 0;
    for (int64_t i = from; i < to && i < B; ++i) m = std::max(m, buckets[size_t(i)]);
    out[size_t(k)] = m;
  }
  return out;
}

errs::Result<size_t> BytesFile::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return size_t(0);
  // Also covers a position beyond the end, which Seek permits.
  if (pos_ >= int64_t(data_->size())) return std::unexpected(vfs::EndOfData());
  size_t n = std::min(buf.size(), size_t(int64_t(data_->size()) - pos_));
  std::memcpy(buf.data(), data_->data() + pos_, n);
  pos_ += int64_t(n);
  return n;
}

errs::Result<int64_t> BytesFile::Seek(int64_t offset, int whence) {
  int64_t base = whence == vfs::SeekStart ? 0 : whence == vfs::SeekCurrent ? pos_ : int64_t(data_->size());
  int64_t p = base + offset;
  // An unknown whence is refused here, before pos_ changes, so a failed seek leaves the position
  // alone.
  if (p < 0 || (whence != vfs::SeekStart && whence != vfs::SeekCurrent && whence != vfs::SeekEnd))
    return std::unexpected(vfs::Invalid());
  pos_ = p;
  return p;
}

}  // namespace vorn::audio::codec
