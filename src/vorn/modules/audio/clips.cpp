// Clips: imported sounds decoded into memory at the mixer's rate or streamed, cached per
// asset, rate and preview mode, with the preview proof of their decoded samples.
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/mix/ring.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/modules/audio/audio.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace codec = vorn::audio::codec;

// Linear search for an exact name match. A name outside the table falls back to BusSfx instead of
// reporting an error, so an artifact with an unknown bus still gets an index.
int64_t BusIndex(std::string_view name) {
  for (int64_t i = 0; i < kBuses; ++i)
    if (BusNames[size_t(i)] == name) return i;
  return BusSfx;
}

// Clip::stream hands this same signal to the decoding task, so dropping the last owner of the feed
// tells that task to stop. Stop is null on a feed that was not fully set up.
StreamFeed::~StreamFeed() {
  if (Stop) Stop->Close();
}

namespace audioclips_detail {

// The end is exclusive and may equal the frame count: in a sound of 1000 frames, 200 to 1000
// passes, 200 to 1001 fails, and 0 to 0 fails as no loop at all.
bool loopInside(int64_t start, int64_t end, int64_t frames) { return end > 0 && frames >= end && start < end; }

}  // namespace audioclips_detail

namespace acd = audioclips_detail;

// Copies the artifact's header into a clip, then either returns it undecoded for streaming or
// decodes it to memory at the given rate. The preview flag leaves the samples unchanged and just
// adds the proof that matches() compares later.
errs::Result<std::shared_ptr<const Clip>> decodeClipMode(const AssetID& id,
                                                         std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                         int64_t rate, bool preview) {
  auto art = asset::DecodeAudio(*bytes);
  if (!art) return std::unexpected(art.error());
  auto c = std::make_shared<Clip>();
  c->ID = id;
  c->Bytes = bytes;
  c->Format = art->Format;
  c->Rate = art->Rate;
  c->Channels = art->Channels;
  c->Frames = art->Frames;
  c->LoopStart = art->LoopStart;
  c->LoopEnd = art->LoopEnd;
  c->ArtGain = art->Gain;
  c->ArtBus = art->Bus;
  c->Stream = art->Stream;
  c->Loop = art->Loop;
  c->Data = art->Data;
  c->Bus = BusIndex(art->Bus);
  c->Gain = art->Gain;
  // Length at the artifact's own rate, so 96000 frames at 48000 give 2 seconds. The test keeps a
  // zero rate from dividing.
  c->Seconds = art->Rate > 0 ? float(art->Frames) / float(art->Rate) : 0.0f;
  // A streamed clip is decoded by a task of its own; a build without threads has none
  // and plays it from memory like any other clip.
  if (art->Stream && engine::ThreadsAvailable()) return c;

  // The data view points into bytes, which the clip keeps; the decoder reads a copy.
  auto file = std::make_shared<codec::BytesFile>(std::vector<uint8_t>(art->Data.begin(), art->Data.end()));
  auto opened = codec::Open(file, "");
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<codec::Decoder> dec = std::move(*opened);
  // Copied before the decoder is closed, because the proof compares this layout further down.
  const codec::Info info = dec->Info();
  auto mem = codec::DecodeAll(*dec, rate);
  (void)dec->Close();
  // Checked after Close, so the decoder is closed whether decoding worked or not.
  if (!mem) return std::unexpected(mem.error());
  std::shared_ptr<mix::Memory> m = std::move(*mem);
  // Loop points count frames at the artifact's rate and must be scaled to the decoded rate. Start
  // 1000 at 44100 becomes 1000 * 48000 / 44100 = 1088 at 48000, rounded down; multiplying first
  // keeps the precision that integer division would lose.
  if (acd::loopInside(art->LoopStart, art->LoopEnd, art->Frames) && art->Rate > 0) {
    m->LoopStart = art->LoopStart * m->Rate / art->Rate;
    m->LoopEnd = art->LoopEnd * m->Rate / art->Rate;
  }
  m->Loop = art->Loop;
  c->Mem = m;
  if (preview) {
    // Set even when no valid proof follows. clipMode reads it as "already tried" and does not
    // decode the clip a second time.
    c->proof.checked = true;
    // The length test comes first because the second comparison reads bytes 8 to 11.
    const bool wav = art->Format == asset::AudioWAV && art->Data.size() >= 12 &&
                     std::memcmp(art->Data.data(), "RIFF", 4) == 0 && std::memcmp(art->Data.data() + 8, "WAVE", 4) == 0;
    const bool ogg =
        art->Format == asset::AudioVorbis && art->Data.size() >= 4 && std::memcmp(art->Data.data(), "OggS", 4) == 0;
    // What the decoder reports must agree with the artifact's header, otherwise the proof stays
    // invalid while the clip itself is still returned.
    const bool layout = info.SampleRate == art->Rate && info.Channels == art->Channels && info.Frames == art->Frames &&
                        info.Frames > 0;
    if ((wav || ogg) && layout && art->Data.size() <= 67108864) {
      memoryPreviewProof& p = c->proof;
      p.valid = true;
      // The digest covers the encoded bytes. The decoded samples are tied to the proof by address
      // and count instead.
      p.digest = core::digest::Of(art->Data);
      p.id = id;
      p.format = art->Format, p.rate = art->Rate, p.channels = art->Channels, p.frames = art->Frames;
      p.loopStart = art->LoopStart, p.loopEnd = art->LoopEnd, p.stream = art->Stream, p.loop = art->Loop;
      // Shared ownership keeps the samples pointer below valid for as long as the proof exists.
      p.memory = m;
      p.samples = m->PCM.data();
      p.count = m->PCM.size();
      p.memRate = m->Rate, p.memChannels = m->Channels, p.memLoopStart = m->LoopStart, p.memLoopEnd = m->LoopEnd;
      p.memLoop = m->Loop;
    }
  }
  return c;
}

// Compares a clip and an artifact with what was recorded at decoding. It hashes nothing itself:
// the caller supplies the digest. A null clip or artifact, or a proof that is not valid, gives
// false.
bool matches(const memoryPreviewProof& p, const Clip* c, const asset::AudioArtifact* art,
             const std::array<uint8_t, 32>& digest) {
  if (!p.valid || !c || !art || c->ID != p.id || digest != p.digest) return false;
  // Identity, not content: another Memory object with equal samples does not match.
  if (!c->Mem || c->Mem != p.memory) return false;
  if (art->Format != p.format || art->Rate != p.rate || art->Channels != p.channels || art->Frames != p.frames ||
      art->Stream != p.stream || art->Loop != p.loop || art->LoopStart != p.loopStart || art->LoopEnd != p.loopEnd)
    return false;
  const mix::Memory& m = *c->Mem;
  if (m.Rate != p.memRate || m.Channels != p.memChannels || m.Loop != p.memLoop || m.LoopStart != p.memLoopStart ||
      m.LoopEnd != p.memLoopEnd || m.PCM.size() != p.count)
    return false;
  // The data pointer of an empty vector has no dependable value, so it is compared just when there
  // are samples.
  return m.PCM.empty() || m.PCM.data() == p.samples;
}

// Each call builds its own decoder, ring and feed over a copy of the data, so several playbacks of
// one clip do not share a position.
errs::Result<std::shared_ptr<StreamFeed>> Clip::stream(bool loop) const {
  auto file = std::make_shared<codec::BytesFile>(std::vector<uint8_t>(Data.begin(), Data.end()));
  auto opened = codec::Open(file, "");
  if (!opened) return std::unexpected(opened.error());
  std::shared_ptr<codec::Decoder> dec = std::move(*opened);
  const int64_t ch = Channels == 2 ? 2 : 1;
  // Finds the smallest power of two holding at least one second of samples. Stereo at 48000 needs
  // 96000, which gives 131072 samples, or 65536 frames in the ring.
  int64_t cap = 2;
  while (cap < Rate * ch) cap <<= 1;
  auto ring = std::make_shared<mix::Ring>(cap / ch, ch);
  auto feed = std::make_shared<StreamFeed>();
  feed->Stream = mix::NewStream(std::move(ring), Rate, ch);
  feed->Stop = std::make_shared<mix::Signal>();
  codec::StreamOptions o;
  o.Loop = loop;
  // Unlike in decodeClipMode the points are passed unscaled, because the stream runs at the clip's
  // own rate.
  if (acd::loopInside(LoopStart, LoopEnd, Frames)) {
    o.LoopStart = LoopStart;
    o.LoopEnd = LoopEnd;
  }
  // Started last, since the task needs both the stream and the stop signal.
  feed->Task = codec::Stream(std::move(dec), feed->Stream, o, feed->Stop);
  return feed;
}

// Rebuilds the text when the rate changes, for example "audio.clip@48000". The returned reference
// shows the new text after a call with another rate.
const std::string& Module::cacheKey(int64_t rate) {
  if (key.empty() || keyRate != rate) {
    key = "audio.clip@" + std::to_string(rate);
    keyRate = rate;
  }
  return key;
}

// A separate prefix keeps clips decoded for preview from taking the place of ordinary ones in the
// resolver's cache.
const std::string& Module::previewCacheKey(int64_t rate) {
  if (previewKey.empty() || previewKeyRate != rate) {
    previewKey = "audio.preview.clip@" + std::to_string(rate);
    previewKeyRate = rate;
  }
  return previewKey;
}

errs::Result<std::shared_ptr<const audio::Clip>> Module::clipMode(asset::Resolver* res, const AssetID& id, bool preview) {
  using ClipResult = errs::Result<std::shared_ptr<const audio::Clip>>;
  if (id.IsZero()) return std::unexpected(errs::New("asset.not_found", "audio: the clip is nil"));
  if (!mixer) return std::unexpected(errs::New("asset.load_failed", "audio: there is no audio output"));
  const int64_t r = mixer->SampleRate();

  // The module cache: built-in sounds and resolvers without a decoded-object cache.
  auto cached = [&](bool prev, const std::function<ClipResult(bool)>& build) -> ClipResult {
    // The rate is part of the key, so a clip decoded for one mixer rate is not returned for
    // another.
    const clipCacheKey k{id, r, prev};
    if (auto it = clips.find(k); it != clips.end()) return it->second;
    auto c = build(prev);
    // Failures are not stored, so the next request tries again.
    if (c) clips.emplace(k, *c);
    return c;
  };
  auto viaModule = [&](const std::function<ClipResult(bool)>& build) -> ClipResult {
    // The ordinary entry is tried first, and a miss builds it with the requested mode, so a first
    // preview request decodes once. A second, preview entry is made when the ordinary clip was
    // decoded earlier without a proof. Streamed clips have no decoded samples to prove and are
    // returned as they are.
    auto c = cached(false, [&](bool) { return build(preview); });
    if (!c || !preview || (*c)->Stream || (*c)->proof.checked) return c;
    return cached(true, build);
  };

  // Built-in sounds are answered before the resolver is looked at, so they work with a null
  // resolver.
  if (auto bytes = asset::BuiltinAudio(id))
    return viaModule([&](bool prev) { return decodeClipMode(id, bytes, r, prev); });

  auto* src = dynamic_cast<asset::AudioSource*>(res);
  if (!src)
    return std::unexpected(errs::New("asset.not_mounted", "audio: clips need a mounted asset loader"));
  auto build = [&, src](bool prev) -> ClipResult {
    asset::Blob b = src->Audio(id);
    if (!b)
      return std::unexpected(errs::New("asset.not_found", "audio: " + id.Short() + " is not an imported sound",
                                       errs::F("asset", id.String())));
    return decodeClipMode(id, b, r, prev);
  };
  if (auto* dec = dynamic_cast<asset::Decoder*>(res)) {
    auto decode = [&](bool prev, const std::string& text) -> ClipResult {
      if (auto* look = dynamic_cast<asset::DecodedCache*>(res))
        if (auto hit = look->Cached(id, text)) {
          // A failure held by the cache is returned without building again. A hit of another type
          // falls through to Decoded.
          if (hit->Err) return std::unexpected(hit->Err);
          if (auto c = hit->Value.As<const audio::Clip>()) return c;
        }
      asset::DecodeResult got = dec->Decoded(id, text, [&]() -> asset::DecodeResult {
        auto c = build(prev);
        if (!c) return {.Value = {}, .Err = c.error()};
        return {.Value = *c, .Err = {}};
      });
      if (got.Err) return std::unexpected(got.Err);
      if (auto c = got.Value.As<const audio::Clip>()) return c;
      return std::unexpected(errs::New("asset.load_failed", "audio: the decoded-object cache holds another value"));
    };
    // The same two steps as viaModule, with the resolver's cache and text keys in place of the
    // module's map.
    auto c = decode(preview, cacheKey(r));
    if (!c || !preview || (*c)->Stream || (*c)->proof.checked) return c;
    return decode(true, previewCacheKey(r));
  }
  return viaModule(build);
}

// Warns once per asset. Without a log the asset is not marked, so a later call that has one can
// still report it.
void Module::warnAsset(const AssetID& id, const errs::Error& err) {
  if (warned.contains(id) || !log) return;
  warned.insert(id);
  log->Warn("cannot play a sound", core::log::F("asset", id.String()), core::log::F("error", err.Text()));
}

}  // namespace vorn::modules::audio
