/*
 * Reads exact frame ranges from a streaming decoder and, on top of that, presents an edited source
 * as a decoder of its own. A read on the edited decoder turns its position into source frames by
 * adding the trim start, and RenderWindow produces the samples from the Reader and the document.
 * Each class guards its position with its own mutex, and the context is checked between steps so
 * that a cancelled read stops early.
 */
#include "vorn/audio/edit/codecsource/codecsource.hpp"

#include <cstring>

namespace vorn::audio::edit::codecsource {

namespace errs = vorn::core::errs;

errs::Result<std::unique_ptr<Reader>> Reader::New(codec::Decoder* decoder) {
  if (!decoder) return std::unexpected(errs::Plain("audio edit decoder is missing"));
  codec::Info in = decoder->Info();
  // ReadFrames bounds its requests by this frame count, so a decoder of unknown length cannot be
  // used.
  if (in.SampleRate <= 0 || (in.Channels != 1 && in.Channels != 2) || in.Frames <= 0)
    return std::unexpected(errs::Plain("audio edit decoder has an unsupported layout or unknown length"));
  auto r = std::make_unique<Reader>();
  r->decoder_ = decoder;
  r->info_ = in;
  return r;
}

// Returns exactly count frames or an error, never a short result.
errs::Result<std::vector<float>> Reader::ReadFrames(Context* ctx, int64_t start, int64_t count) {
  if (!decoder_ || (info_.Channels != 1 && info_.Channels != 2) || !ctx)
    return std::unexpected(errs::Plain("audio edit read needs a reader and context"));
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  // Comparing count with Frames - start avoids the overflow that start + count could hit. The
  // budget is 2097152 samples, so a stereo read may ask for at most 1048576 frames.
  if (start < 0 || start > info_.Frames || count < 0 || count > info_.Frames - start || count > 2097152 / info_.Channels)
    return std::unexpected(errs::Plain("audio edit frame range exceeds source or memory budget"));
  if (count == 0) return std::vector<float>{};
  std::lock_guard lk(mu_);
  // Checked again because another read may have held the lock for a long time.
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  if (!positionOK_ || start != next_) {
    positionOK_ = false;
    if (auto st = decoder_->SeekFrame(start); !st) return std::unexpected(st.error());
  }
  // The position counts as unknown while decoding runs, so any early return below makes the next
  // read seek again instead of continuing from a half-finished place.
  positionOK_ = false;
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  const int64_t ch = info_.Channels;
  std::vector<float> buf(static_cast<size_t>(count * ch));
  int64_t have = 0;
  while (have < count) {
    if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
    auto got = decoder_->Read(std::span<float>(buf.data() + have * ch, size_t((count - have) * ch)));
    if (got.N < 0 || got.N > count - have)
      return std::unexpected(errs::Plain("audio edit decoder returned invalid frame count " + std::to_string(got.N)));
    have += got.N;
    if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
    if (got.Err) {
      // An end reported together with the last wanted frames is a success; an end before that
      // means the source is shorter than its Info claimed. Other errors fail the read even when
      // the buffer is full.
      if (codec::IsEnd(got.Err)) {
        if (have == count) break;
        return std::unexpected(vfs::UnexpectedEndOfData());
      }
      return std::unexpected(got.Err);
    }
    // No frames and no error would keep this loop turning forever.
    if (got.N == 0) return std::unexpected(errs::Plain("multiple Read calls return no data or error"));
  }
  next_ = start + count;
  positionOK_ = true;
  return buf;
}

errs::Result<std::unique_ptr<EditedDecoder>> EditedDecoder::New(Context* ctx, std::unique_ptr<codec::Decoder> decoder,
                                                                const Document& doc) {
  if (!ctx || !decoder) return std::unexpected(errs::Plain("edited audio needs a context and source decoder"));
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  if (auto st = doc.Validate(); !st) return std::unexpected(st.error());
  // The Reader keeps the raw pointer; moving the unique_ptr into decoder_ below does not change
  // the address it points to.
  auto r = Reader::New(decoder.get());
  if (!r) return std::unexpected(r.error());
  const codec::Info in = decoder->Info();
  if (in.SampleRate != doc.Source.SampleRate || in.Channels != doc.Source.Channels || in.Frames != doc.Source.Frames)
    return std::unexpected(errs::Plain("edited audio source layout does not match the document"));
  auto d = std::unique_ptr<EditedDecoder>(new EditedDecoder());
  d->ctx_ = ctx;
  d->decoder_ = std::move(decoder);
  d->reader_ = std::move(*r);
  d->doc_ = doc.Clone();
  // Callers see the trimmed length: a trim of 1000..5000 is reported as 4000 frames, numbered from
  // 0.
  d->info_ = codec::Info{in.SampleRate, in.Channels, doc.Trim.End - doc.Trim.Start};
  return d;
}

// Shifts the loop from source frames to trimmed ones. It takes no lock because doc_ does not
// change after New.
std::tuple<int64_t, int64_t, bool> EditedDecoder::Loop() const {
  if (!doc_.Loop) return {0, 0, false};
  return {doc_.Loop->Start - doc_.Trim.Start, doc_.Loop->End - doc_.Trim.Start, true};
}

vfs::Counted EditedDecoder::Read(std::span<float> dst) {
  std::lock_guard lk(mu_);
  if (closed_) return {0, errs::Plain("edited audio decoder is closed")};
  if (auto e = ctx_->Err()) return {0, e};
  const int64_t ch = info_.Channels;
  if (int64_t(dst.size()) % ch != 0) return {0, errs::Plain("edited audio destination must contain complete frames")};
  if (dst.empty()) return {0, {}};
  if (position_ == info_.Frames) return {0, vfs::EndOfData()};
  // One call delivers at most 4096 frames, so a larger destination gets a short read and the
  // caller must call again.
  const int64_t n = std::min({int64_t(dst.size()) / ch, int64_t(4096), info_.Frames - position_});
  const int64_t from = doc_.Trim.Start + position_;
  auto got = RenderWindow(ctx_, reader_.get(), from, from + n, 4096, doc_);
  if (!got) return {0, got.error()};
  if (auto e = ctx_->Err()) return {0, e};
  std::memcpy(dst.data(), got->data(), size_t(n * ch) * sizeof(float));
  // Advances only after the copy, so a failed or cancelled render leaves the position for a retry.
  position_ += n;
  return {n, {}};
}

errs::Status EditedDecoder::SeekFrame(int64_t frame) {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(errs::Plain("edited audio decoder is closed"));
  if (auto st = ctx_->Check(); !st) return st;
  if (frame < 0 || frame > info_.Frames)
    return std::unexpected(errs::Plain("edited audio seek " + std::to_string(frame) + " is outside [0," +
                                       std::to_string(info_.Frames) + "]"));
  // Seeking to exactly Frames is allowed; the next non-empty read then reports the end.
  position_ = frame;
  return {};
}

errs::Status EditedDecoder::Close() {
  std::lock_guard lk(mu_);
  // The source is closed once, and later calls return the result of that first close.
  if (!closed_) {
    closed_ = true;
    closeErr_ = decoder_->Close();
  }
  return closeErr_;
}

}  // namespace vorn::audio::edit::codecsource
