// The guarded preview: an audio edit held by the editor is heard before anything is
// saved. The edit arrives inside a private version-2 metadata envelope, is checked
// against the indexed asset and its exact bytes, and is rendered into an in-memory
// 32-bit float WAV file under fixed budgets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/audiosidecar/audiosidecar.hpp"
#include "vorn/asset/importers/audio/audio.hpp"
#include "vorn/asset/importers/audio/internal.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/codecsource/codecsource.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::importers::audio {

namespace errs = vorn::core::errs;
namespace codec = vorn::audio::codec;
namespace edit = vorn::audio::edit;

namespace audiopreview_detail {

// The largest source a preview takes, 256 MiB, checked before the bytes are hashed or copied.
constexpr int64_t kMaxPreviewSource = int64_t(256) << 20;
constexpr int64_t kMaxWavData = 67108820;  // 64 MiB less the 44-byte head
// The budget for trimmed frames times edit operations, which bounds the work of a render: with ten
// operations at most 6400000 frames may be kept.
constexpr int64_t kMaxFrameOperations = 64000000;
// Frames asked of the decoder in one read; the buffer holds 8192 floats for stereo.
constexpr int64_t kRenderFrames = 4096;
// Bytes hashed between two looks at the cancellation.
constexpr size_t kHashPiece = 65536;
constexpr size_t kMaxBusName = 255;

// Writes the low n bytes of v, lowest first, as WAV header fields need: 44100 in four bytes
// becomes 44 AC 00 00 in hexadecimal.
void putLE(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The digits must be lower case, because the result is compared as text with the hash stored in
// the edit.
std::string lowerHex(const core::digest::Sum256& sum) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : sum) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The gain as a 32-bit float must be finite and the bus name short.
bool validPreviewSettings(const ImportSettings& s) {
  return std::isfinite(audioimp_detail::gainSetting(s)) && audioimp_detail::busSetting(s).size() <= kMaxBusName;
}

}  // namespace audiopreview_detail

namespace apd = audiopreview_detail;
namespace aidp = audioimp_detail;

bool editedSourceMatchesCodec(std::span<const uint8_t> src, std::string_view codecName) {
  const std::string name = vorn::core::strs::LowerASCII(codecName);
  // The size is tested before the bytes are compared, so a short or empty source gives false and
  // is not read past its end. A WAV needs 12 bytes, of which the four size bytes between "RIFF"
  // and "WAVE" are not looked at.
  if (name == "ogg") return src.size() > 3 && std::memcmp(src.data(), "OggS", 4) == 0;
  if (name == "wav")
    return src.size() > 11 && std::memcmp(src.data(), "RIFF", 4) == 0 && std::memcmp(src.data() + 8, "WAVE", 4) == 0;
  return false;
}

errs::Result<std::vector<uint8_t>> encodeEditedPreviewWAV(codec::Decoder* d, int64_t rate, int64_t channels,
                                                         int64_t frames) {
  if (d == nullptr || (channels != 1 && channels != 2) || rate <= 0 || frames <= 0)
    return std::unexpected(errs::Plain("invalid edited WAV layout"));
  const int64_t frameBytes = channels * 4;
  // The header stores rate times frame size in 32 bits. Dividing the limit keeps the check itself
  // from overflowing; stereo, at 8 bytes a frame, allows up to 536870911 Hz.
  if (int64_t(4294967295) / frameBytes < rate)
    return std::unexpected(errs::Plain("edited WAV sample rate exceeds its header budget"));
  // Checked by division, before the product is formed and the memory taken. Stereo may have
  // 67108820 / 8 = 8388602 frames, mono 16777205.
  if (apd::kMaxWavData / frameBytes < frames)
    return std::unexpected(errs::Plain("edited preview exceeds the 64 MiB WAV budget"));
  const int64_t dataSize = frames * frameBytes;
  std::vector<uint8_t> wav(size_t(44 + dataSize));
  uint8_t* h = wav.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte head less 8, plus the
  // data.
  apd::putLE(h + 4, uint64_t(36 + dataSize), 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  apd::putLE(h + 16, 16, 4);
  // Format 3 is IEEE float, which goes with the 32 bits per sample written below.
  apd::putLE(h + 20, 3, 2);
  apd::putLE(h + 22, uint64_t(channels), 2);
  apd::putLE(h + 24, uint64_t(rate), 4);
  apd::putLE(h + 28, uint64_t(rate * frameBytes), 4);
  apd::putLE(h + 32, uint64_t(frameBytes), 2);
  apd::putLE(h + 34, 32, 2);
  std::memcpy(h + 36, "data", 4);
  apd::putLE(h + 40, uint64_t(dataSize), 4);

  std::vector<float> buf(size_t(channels * apd::kRenderFrames));
  int64_t written = 0;
  while (written < frames) {
    const int64_t ask = std::min(frames - written, apd::kRenderFrames);
    vfs::Counted got = d->Read(std::span<float>(buf.data(), size_t(ask * channels)));
    // The count is checked before it is used to index buf or to place samples in wav; a larger one
    // would run past both.
    if (got.N < 0 || got.N > ask) return std::unexpected(errs::Plain("decoder returned an invalid edited frame count"));
    const size_t samples = size_t(got.N * channels);
    for (size_t i = 0; i < samples; ++i)
      if (!std::isfinite(buf[i])) return std::unexpected(errs::Plain("decoder returned non-finite edited audio"));
    // The frames are stored before the error is looked at, since one read may return its last
    // frames together with the end. For 5000 frames the reads ask for 4096 and then 904, and the
    // second may also report the end. An end that comes before all the frames are there is an
    // error.
    std::memcpy(wav.data() + 44 + written * frameBytes, buf.data(), samples * sizeof(float));
    written += got.N;
    if (got.Err) {
      if (codec::IsEnd(got.Err) && written == frames) break;
      return std::unexpected(got.Err);
    }
    // A read that gives neither frames nor an error would otherwise keep this loop running
    // forever.
    if (got.N == 0) return std::unexpected(errs::Plain("the reader made no progress"));
  }
  return wav;
}

errs::Result<bool> Importer::GuardedMetadataCandidate(std::string_view path, std::string_view meta) const {
  // Only the part after the last slash is searched for a dot, so a directory such as "a.b" lends
  // no extension to a file without one. An MP3 is never a candidate.
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  const std::string ext = vorn::core::strs::LowerASCII(dot == std::string_view::npos ? std::string_view() : last.substr(dot));
  if (ext != ".ogg" && ext != ".wav") return false;
  return asset::audiosidecar::NeedsGuardedPreview(meta, path);
}

// Decodes the candidate metadata first, then takes one of two ways: without an edit it runs Import
// under the candidate settings, and with one it checks identity, budgets, hash and signature,
// settles the loop, and renders the edited sound to a WAV. The cheap checks stand before the
// hashing and decoding. Cancellation is looked at between the longer steps and is returned as it
// is, without the "AUD001" wrapping.
errs::Result<std::shared_ptr<pipeline::Result>> Importer::PreviewGuardedMetadata(edit::Context* cancel,
                                                                                const pipeline::ImportContext* ctx,
                                                                                std::string_view meta) {
  if (cancel == nullptr || ctx == nullptr || ctx->ID.IsZero())
    return std::unexpected(errs::Plain("edited preview needs an indexed audio source"));
  if (auto e = cancel->Err()) return std::unexpected(e);
  const std::string& path = ctx->Path;

  edit::Document doc;
  auto decoded = asset::audiosidecar::DecodePreview(meta, path, doc);
  if (!decoded) return std::unexpected(aidp::failed(path, "invalid audio edit metadata", decoded.error()));
  if (auto e = cancel->Err()) return std::unexpected(e);

  if (!decoded->Present) {
    auto sm = ParseSourceMeta(meta, path + ".meta");
    if (!sm || sm->ID != ctx->ID || sm->Importer != "audio")
      return std::unexpected(aidp::failed(path, "audio preview metadata does not match the indexed asset",
                                          sm ? errs::Error() : sm.error()));
    // Defaults fill only the missing keys, so a value in the candidate metadata is kept.
    const ImportSettings defaults = Defaults();
    for (const auto& [k, v] : defaults.Values())
      if (!sm->Settings.Has(k)) sm->Settings.Set(k, v);
    if (!apd::validPreviewSettings(sm->Settings)) return std::unexpected(aidp::failed(path, "invalid audio preview settings"));
    // A copy, so the caller's context keeps its own metadata pointer; sm outlives the Import call
    // that reads it.
    pipeline::ImportContext plain = *ctx;
    plain.Meta = &*sm;
    auto res = Import(plain);
    if (!res) return res;
    // If the preview was cancelled while Import ran, its finished result is dropped.
    if (auto e = cancel->Err()) return std::unexpected(e);
    return res;
  }

  const ImportSettings& s = decoded->Settings;
  const std::span<const uint8_t> src(ctx->Source.data(), ctx->Source.size());
  if (doc.Source.AssetID != ctx->ID.String())
    return std::unexpected(aidp::failed(path, "audio edit does not match the indexed asset"));
  // At least 1 here and for the operations below, because both are divisors in the budget check.
  const int64_t channels = std::max<int64_t>(1, doc.Source.Channels);
  const int64_t trimmed = doc.Trim.End - doc.Trim.Start;
  const int64_t ops = std::max<int64_t>(1, int64_t(doc.Operations.size()));
  if (int64_t(src.size()) > apd::kMaxPreviewSource || trimmed > apd::kMaxWavData / (channels * 4) ||
      trimmed > apd::kMaxFrameOperations / ops)
    return std::unexpected(aidp::failed(path, "audio edit exceeds the private preview budget"));
  if (!apd::validPreviewSettings(s)) return std::unexpected(aidp::failed(path, "invalid audio preview settings"));

  core::digest::Sha256 hash;
  // Hashing in pieces lets a cancellation take effect midway through a large source: 150000 bytes
  // go in as 65536, 65536 and 18928.
  for (size_t at = 0; at < src.size(); at += apd::kHashPiece) {
    if (auto e = cancel->Err()) return std::unexpected(e);
    hash.Write(src.subspan(at, std::min(apd::kHashPiece, src.size() - at)));
  }
  // The trim and loop positions are frames of these exact bytes; applied to a changed file, they
  // would cut in other places.
  if (apd::lowerHex(hash.Sum()) != doc.Source.SHA256)
    return std::unexpected(aidp::failed(path, "audio source changed since the edit was prepared"));
  if (!editedSourceMatchesCodec(src, doc.Source.Codec))
    return std::unexpected(aidp::failed(path, "audio source format does not match the edit"));

  // The bytes are copied into shared ownership, so the decoder's file does not depend on the
  // caller's context.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(src.begin(), src.end());
  auto opened = codec::Open(std::make_shared<codec::BytesFile>(bytes), path);
  if (!opened) return std::unexpected(aidp::failed(path, "cannot decode the edited source", opened.error()));
  std::unique_ptr<codec::Decoder> source = std::move(*opened);

  int64_t loopStart = 0, loopEnd = 0;
  // A loop in the edit wins outright. Otherwise each bound comes from its setting, or from the
  // file when the setting is negative; an explicit 0 is therefore kept.
  if (doc.Loop) {
    loopStart = doc.Loop->Start, loopEnd = doc.Loop->End;
  } else {
    int64_t fileStart = 0, fileEnd = 0;
    if (auto* lp = dynamic_cast<codec::Looper*>(source.get())) {
      auto [st, en, found] = lp->Loop();
      if (found) fileStart = st, fileEnd = en;
    }
    loopStart = aidp::loopSetting(s, "loopStart");
    loopEnd = aidp::loopSetting(s, "loopEnd");
    if (loopStart < 0) loopStart = fileStart;
    if (loopEnd < 0) loopEnd = fileEnd;
  }
  // Both bounds 0 mean no loop, which needs neither the range check nor the shift.
  if (loopStart != 0 || loopEnd != 0) {
    if (!(doc.Trim.Start <= loopStart && loopStart < loopEnd && loopEnd <= doc.Trim.End)) {
      (void)source->Close();
      return std::unexpected(aidp::failed(path, "loop is outside the edited range"));
    }
    // Loop positions count from the start of the source, but the rendered sound starts at the
    // trim. With a trim of [1000, 9000), a loop [2000, 5000) becomes [1000, 4000).
    loopStart -= doc.Trim.Start;
    loopEnd -= doc.Trim.Start;
  }

  // On a refusal the source decoder is released with the argument it was moved into.
  auto made = edit::codecsource::EditedDecoder::New(cancel, std::move(source), doc);
  if (!made) return std::unexpected(aidp::failed(path, "audio layout does not match the edit", made.error()));
  std::unique_ptr<edit::codecsource::EditedDecoder> edited = std::move(*made);
  // Closes the edited decoder on every return below. It is declared after edited and so destroyed
  // first, while the decoder still exists.
  struct closer {
    codec::Decoder* d;
    ~closer() { (void)d->Close(); }
  } closeOnExit{edited.get()};

  // The layout after the edit, which sizes the WAV and fills the artifact; the source's own frame
  // count no longer applies.
  const codec::Info info = edited->Info();
  auto wav = encodeEditedPreviewWAV(edited.get(), info.SampleRate, info.Channels, info.Frames);
  if (!wav) return std::unexpected(aidp::failed(path, "cannot render the edited preview", wav.error()));
  if (auto e = cancel->Err()) return std::unexpected(e);

  AudioArtifact a;
  // WAV even when the source was Ogg, because the artifact holds the rendered samples.
  a.Format = AudioWAV;
  a.Rate = info.SampleRate;
  a.Channels = info.Channels;
  a.Frames = info.Frames;
  a.LoopStart = loopStart;
  a.LoopEnd = loopEnd;
  a.Gain = aidp::gainSetting(s);
  a.Bus = aidp::busSetting(s);
  // Judged by the rendered WAV, not by the source file, and before the bytes are moved out below.
  // Under "auto", six seconds of stereo at 44100 Hz make 2116844 bytes, just over 2 MiB, and
  // stream, though the Ogg source may be far smaller.
  a.Stream = streamed(s, int64_t(wav->size()), info.Frames, info.SampleRate);
  a.Data = std::move(*wav);
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "audio";
  res->Artifacts.push_back(pipeline::Produced{.Kind = "audio", .Name = "", .Data = EncodeAudio(a)});
  return res;
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::PreviewGuardedMetadata(std::stop_token stop,
                                                                           const pipeline::ImportContext& ctx,
                                                                           std::string_view meta) {
  edit::Context cancel;
  // If stop was already requested, the callback runs right here and the preview ends at its first
  // check. It is declared after cancel and so removed before cancel is destroyed, which keeps a
  // late stop from reaching a dead object.
  std::stop_callback relay(stop, [&cancel] { cancel.Cancel(); });
  return PreviewGuardedMetadata(&cancel, &ctx, meta);
}

}  // namespace vorn::asset::importers::audio
