/*
 * Turns a sound file into an audio artifact that carries the encoded bytes together with rate,
 * channels, length, loop, gain, bus and a streaming choice. Import first has ffmpeg convert an MP3
 * to Ogg Vorbis, then opens a decoder on the bytes to learn the sound's properties. The decoded
 * samples are not kept; they are read through only to count frames when the decoder does not know
 * the length. Settings are read leniently, a value of the wrong kind falling back to a default,
 * and loop points from the settings win over those in the file.
 */
#include "vorn/asset/importers/audio/audio.hpp"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/audio/internal.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::importers::audio {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
namespace codec = vorn::audio::codec;
namespace proc = vorn::core::proc;

namespace audioimp_detail {

// Import reports its refusals through here, so they share the code and carry the path. A cause is
// wrapped when there is one; an empty error gives a plain new one.
errs::Error failed(const std::string& path, std::string text, errs::Error cause) {
  if (cause) return errs::Wrap("asset.import_failed", "AUD001: " + text, std::move(cause), errs::F("path", path));
  return errs::New("asset.import_failed", "AUD001: " + text, errs::F("path", path));
}

// A loop setting: an integer as it is, a float truncated, anything else -1.
int64_t loopSetting(const ImportSettings& s, std::string_view key) {
  const vntext::Value* v = s.Get(key);
  // Any negative value reads as not set: Import then takes the loop point from the file.
  if (!v) return -1;
  if (v->Kind() == vntext::KindInt) return v->Int();
  if (v->Kind() == vntext::KindFloat) return v->AsInt();
  return -1;
}

float gainSetting(const ImportSettings& s) {
  const vntext::Value* v = s.Get("gain");
  if (v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat)) return float(v->AsFloat());
  return 1;
}

// The name may be written as a string or as a bare identifier; other kinds give sfx.
std::string busSetting(const ImportSettings& s) {
  const vntext::Value* v = s.Get("bus");
  if (v && v->Kind() == vntext::KindString) return std::string(v->Str());
  if (v && v->Kind() == vntext::KindIdent) return std::string(v->Ident());
  return "sfx";
}

// Looks at the last path component alone and ignores case, so x.MP3 counts and a.mp3/b does not.
bool isMP3(std::string_view path) {
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  return vorn::core::strs::LowerASCII(last.substr(dot)) == ".mp3";
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace audioimp_detail

namespace aid = audioimp_detail;

// The same values the readers fall back to when a key is missing, so writing them out does not
// change an import.
ImportSettings Importer::Defaults() const {
  ImportSettings s;
  s.Set("stream", vntext::Ident("auto"));
  s.Set("loopStart", vntext::Int(-1));
  s.Set("loopEnd", vntext::Int(-1));
  s.Set("gain", vntext::Float64(1.0));
  s.Set("bus", vntext::Ident("sfx"));
  return s;
}

// A boolean decides at once, then the words on, true, off and false. Anything else, unknown words
// included, is treated as auto and decided by size and length.
bool streamed(const ImportSettings& s, int64_t size, int64_t frames, int64_t rate) {
  const vntext::Value* v = s.Get("stream");
  if (v && v->Kind() == vntext::KindBool) return v->Bool();
  std::string_view word = "auto";
  if (v && v->Kind() == vntext::KindString) word = v->Str();
  if (v && v->Kind() == vntext::KindIdent) word = v->Ident();
  if (word == "on" || word == "true") return true;
  if (word == "off" || word == "false") return false;
  // More than 2 MiB or more than ten seconds. At 48000 Hz, 480000 frames are not streamed for
  // their length but 480001 are.
  return size > 2097152 || double(frames) > 10.0 * double(rate);
}

// Finds the length by decoding to the end, then rewinds so the decoder is back at the first frame.
errs::Result<int64_t> count(codec::Decoder& d, int64_t channels) {
  std::vector<float> buf(size_t(std::max<int64_t>(channels, 1) * 4096));
  int64_t total = 0;
  while (true) {
    vfs::Counted r = d.Read(buf);
    // Added before the error is looked at, so frames delivered together with the end marker are
    // counted.
    total += r.N;
    // An empty read without an error also ends the count; otherwise such a decoder would keep the
    // loop running forever.
    if ((r.Err && codec::IsEnd(r.Err)) || (r.N == 0 && !r.Err)) {
      if (auto ok = d.SeekFrame(0); !ok) return std::unexpected(ok.error());
      return total;
    }
    if (r.Err) return std::unexpected(r.Err);
  }
}

errs::Result<std::vector<uint8_t>> Importer::convert(std::span<const uint8_t> mp3) const {
  proc::Spec spec;
  spec.Program = FFmpeg.empty() ? std::string("ffmpeg") : FFmpeg;
  spec.Args = {"-hide_banner", "-loglevel", "error", "-i", "pipe:0", "-vn", "-c:a", "libvorbis", "-q:a", "5", "-f", "ogg", "pipe:1"};
  // Looked up first, so a missing program is reported as such and nothing is started.
  if (auto prog = proc::LookPath(spec.Program); !prog) return std::unexpected(prog.error());
  // The sound goes in and out through pipes, with no temporary files. ffmpeg's error output is put
  // in front of the failure text below.
  proc::Output r = proc::Run(std::move(spec), std::string_view(reinterpret_cast<const char*>(mp3.data()), mp3.size()),
                             Limit, size_t(MaxOutput));
  if (r.Failure) return std::unexpected(errs::Plain(aid::trimmed(std::move(r.Err)) + ": " + r.Failure.Text()));
  return std::vector<uint8_t>(r.Out.begin(), r.Out.end());
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  static const ImportSettings kEmpty;
  const ImportSettings& s = ctx.Meta ? ctx.Meta->Settings : kEmpty;
  if (s.Has("audioEdit"))
    return std::unexpected(aid::failed(ctx.Path, "audio edit needs a supported versioned metadata envelope"));

  // Shared with the decoder's file below. An MP3's content is replaced by the converted Ogg before
  // the decoder is opened, so everything after that works on the converted bytes.
  auto bytes = std::make_shared<std::vector<uint8_t>>(ctx.Source);
  if (aid::isMP3(ctx.Path)) {
    if (DisableExternal)
      return std::unexpected(aid::failed(ctx.Path, "mp3 conversion is disabled for this project; use WAV or Ogg instead"));
    auto ogg = convert(ctx.Source);
    if (!ogg)
      return std::unexpected(aid::failed(ctx.Path,
                                         "mp3 is converted with ffmpeg, which is not available; install it or convert "
                                         "the file: ffmpeg -i in.mp3 -c:a libvorbis out.ogg",
                                         ogg.error()));
    *bytes = std::move(*ogg);
  }

  auto opened = codec::Open(std::make_shared<codec::BytesFile>(std::shared_ptr<const std::vector<uint8_t>>(bytes)), ctx.Path);
  if (!opened)
    return std::unexpected(aid::failed(
        ctx.Path, "cannot read the sound; wav (PCM or float) and ogg vorbis, mono or stereo, are supported", opened.error()));
  std::unique_ptr<codec::Decoder> dec = std::move(*opened);
  // Declared after dec and so destroyed before it: Close runs on every return from here on, while
  // the decoder still exists.
  struct closer {
    codec::Decoder* d;
    ~closer() { (void)d->Close(); }
  } closeOnExit{dec.get()};

  const codec::Info info = dec->Info();
  // The rates the engine's audio works at (its outputs and audio documents): a header
  // claiming 1 Hz would have the mixer make 48,000 frames of every one, and one beyond
  // the range is more than any output resamples.
  if (info.SampleRate < kMinSampleRate || info.SampleRate > kMaxSampleRate)
    return std::unexpected(aid::failed(ctx.Path, "unsupported sample rate of " + std::to_string(info.SampleRate) +
                                                     " Hz; sounds from " + std::to_string(kMinSampleRate) + " to " +
                                                     std::to_string(kMaxSampleRate) + " Hz are supported"));
  int64_t frames = info.Frames;
  // A negative count means the decoder does not know the length.
  if (frames < 0) {
    auto n = count(*dec, info.Channels);
    if (!n) return std::unexpected(aid::failed(ctx.Path, "cannot decode the sound", n.error()));
    frames = *n;
  }
  int64_t fileStart = 0, fileEnd = 0;
  if (auto* lp = dynamic_cast<codec::Looper*>(dec.get())) {
    auto [st, en, found] = lp->Loop();
    if (found) fileStart = st, fileEnd = en;
  }
  const int64_t ls = aid::loopSetting(s, "loopStart"), le = aid::loopSetting(s, "loopEnd");
  // A gain the mixer could not use (too large for a float, NaN) is refused here rather
  // than silencing or blowing up the sound at play.
  const float gain = aid::gainSetting(s);
  if (!std::isfinite(gain))
    return std::unexpected(aid::failed(ctx.Path, "invalid audio settings: the gain is not a finite number"));

  AudioArtifact a;
  // Judged by the leading bytes and not by the path, because a converted sound is Ogg while its
  // path still ends in .mp3.
  a.Format = bytes->size() >= 4 && std::memcmp(bytes->data(), "OggS", 4) == 0 ? AudioVorbis : AudioWAV;
  a.Rate = info.SampleRate;
  a.Channels = info.Channels;
  a.Frames = frames;
  // Start and end are chosen separately, and 0 counts as set. With loopStart 0 and loopEnd -1, a
  // file loop of 500 to 9000 becomes 0 to 9000.
  a.LoopStart = ls >= 0 ? ls : fileStart;
  a.LoopEnd = le >= 0 ? le : fileEnd;
  a.Gain = gain;
  a.Bus = aid::busSetting(s);
  // Uses the size of the stored bytes, which for an MP3 is that of the converted Ogg.
  a.Stream = streamed(s, int64_t(bytes->size()), frames, info.SampleRate);
  a.Data = *bytes;

  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "audio";
  res->Artifacts.push_back(pipeline::Produced{.Kind = "audio", .Name = "", .Data = EncodeAudio(a)});
  return res;
}

}  // namespace vorn::asset::importers::audio
