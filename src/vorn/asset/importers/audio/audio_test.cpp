/*
 * These tests drive the importer end to end: synthetic sounds go in, and the decoded artifact or
 * the shape of the error is checked. Most build a source with monoWav or Oggenc and pass it
 * through importOf, which runs one import and decodes what it produced; the stream rule is instead
 * called directly with plain numbers. Conversion is tested with small shell scripts in place of
 * ffmpeg, so exact arguments, failures, slowness and flooding can be staged. Tests whose main
 * source is Ogg skip themselves when oggenc is absent, while the sample rate test just drops its
 * Ogg cases.
 */
#include "vorn/asset/importers/audio/audio.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/asset/artifacts.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::importers::audio {
namespace {

namespace vntext = vorn::format::vntext;
namespace testfix = vorn::audio::testfix;

// A mono 16-bit WAV file of n frames, with a "smpl" loop [start, end) when end > start.
std::vector<uint8_t> monoWav(int64_t n, int rate, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
  // A quiet sine at half of full scale; the tests look at layout and bytes, so the signal itself
  // hardly matters.
  std::vector<float> s(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) s[size_t(i)] = float(0.5 * std::sin(double(i) * 0.05));
  std::vector<uint8_t> extra;
  // Equal bounds, as in the default 0 and 0, write no "smpl" chunk at all, which is how a case
  // asks for a file without a loop.
  if (loopEnd > loopStart) {
    // The chunk body is a 36-byte head and one 24-byte loop record, 60 bytes in all. The loop
    // count lies at 28, and the record's start and end at 44 and 48.
    std::vector<uint8_t> body(60, 0);
    // The chunk names the last frame played, while the artifact's end is exclusive. A loop [1000,
    // 5000) is therefore stored as 1000 and 4999 and must come back as 5000.
    const uint32_t loops = 1, last = loopEnd - 1;
    std::memcpy(&body[28], &loops, 4);
    std::memcpy(&body[44], &loopStart, 4);
    std::memcpy(&body[48], &last, 4);
    extra = {'s', 'm', 'p', 'l'};
    testfix::putU32(extra, 60);
    extra.insert(extra.end(), body.begin(), body.end());
  }
  return testfix::Wav16(s, 1, rate, extra);
}

// One import's outcome. The artifact keeps its default values when the import or the decoding
// failed, so a test must check res before it trusts art.
struct imported {
  core::errs::Result<std::shared_ptr<pipeline::Result>> res;
  AudioArtifact art;
};

// Runs one import under the given settings and decodes its artifact. The checks here are EXPECTs,
// so a wrong kind or count is reported and the caller still gets a value back; a refusal is no
// failure here, since several tests want one.
imported importOf(Importer& imp, const std::string& path, std::vector<uint8_t> src, ImportSettings s) {
  SourceMeta meta;
  meta.Settings = std::move(s);
  pipeline::ImportContext ctx;
  ctx.Path = path;
  ctx.Source = std::move(src);
  // The context only points at the metadata, so meta must stay alive until Import returns.
  ctx.Meta = &meta;
  imported out{imp.Import(ctx), {}};
  if (out.res) {
    EXPECT_EQ((*out.res)->Kind, "audio");
    EXPECT_EQ((*out.res)->Artifacts.size(), 1u);
    auto a = DecodeAudio((*out.res)->Artifacts.at(0).Data);
    EXPECT_TRUE(a.has_value());
    if (a) out.art = *a;
  }
  return out;
}

// The importer's defaults with the given pairs set over them, as a source with just those settings
// changed would have.
ImportSettings with(std::initializer_list<std::pair<std::string, vntext::Value>> kv) {
  ImportSettings s = Importer().Defaults();
  for (const auto& [k, v] : kv) s.Set(k, v);
  return s;
}

// A shell script standing in for ffmpeg.
std::string fakeProgram(const testfix::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.File(name);
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  // Linux refuses to run a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The plain path under default settings: the file's bytes are kept unchanged, and 0 for both loop
// bounds stands for no loop. At 1234 frames the sound is far below both streaming limits, so it
// stays in memory.
TEST(AudioImporter, WavBecomesAnArtifactHoldingTheFileAndItsLayout) {
  Importer imp;
  const auto wav = monoWav(1234, 22050);
  auto got = importOf(imp, "sounds/a.wav", wav, imp.Defaults());
  ASSERT_TRUE(got.res) << got.res.error().Text();
  EXPECT_EQ(got.art.Format, AudioWAV);
  EXPECT_EQ(got.art.Rate, 22050);
  EXPECT_EQ(got.art.Channels, 1);
  EXPECT_EQ(got.art.Frames, 1234);
  EXPECT_EQ(got.art.LoopStart, 0);
  EXPECT_EQ(got.art.LoopEnd, 0);
  EXPECT_EQ(got.art.Gain, 1.0f);
  EXPECT_EQ(got.art.Bus, "sfx");
  EXPECT_FALSE(got.art.Stream);
  EXPECT_FALSE(got.art.Loop);
  EXPECT_TRUE(std::ranges::equal(got.art.Data, wav));
  EXPECT_EQ(imp.Extensions(), (std::vector<std::string>{".wav", ".ogg", ".mp3"}));
}

// The Vorbis stream must be stored byte for byte, not encoded again. Its half second (8000 frames
// at 16000 Hz) would not stream by itself, so Stream being true shows that the setting was obeyed.
TEST(AudioImporter, OggKeepsItsVorbisBytes) {
  testfix::TempDir dir;
  const auto ogg = testfix::Oggenc(dir, testfix::Wav16(testfix::Material(8000, 2, 16000), 2, 16000), "2");
  if (ogg.empty()) GTEST_SKIP() << "oggenc is not available";
  Importer imp;
  auto got = importOf(imp, "music/theme.ogg", ogg, with({{"bus", vntext::Ident("music")}, {"stream", vntext::Bool(true)}}));
  ASSERT_TRUE(got.res) << got.res.error().Text();
  EXPECT_EQ(got.art.Format, AudioVorbis);
  EXPECT_EQ(got.art.Channels, 2);
  EXPECT_EQ(got.art.Rate, 16000);
  EXPECT_EQ(got.art.Frames, 8000);
  EXPECT_EQ(got.art.Bus, "music");
  EXPECT_TRUE(got.art.Stream);
  EXPECT_TRUE(std::ranges::equal(got.art.Data, ogg));
}

// Loop start and end are settled separately, each from its setting if usable, else from the file.
// With a start of 0 set over a file loop of 1000 to 5000, the result is 0 to 5000, so an explicit
// 0 must not be taken for unset. A value of the wrong kind falls back in the same way, to the
// file's loop, a gain of 1 or the bus "sfx".
TEST(AudioImporter, SettingsAndTheFilesOwnLoop) {
  struct settingsCase {
    const char* name;
    std::vector<std::pair<std::string, vntext::Value>> set;
    // What monoWav writes into the file; the next two fields are what the artifact must hold.
    uint32_t fileStart, fileEnd;
    int64_t loopStart, loopEnd;
    float gain;
    std::string bus;
  };
  const std::vector<settingsCase> cases = {
      {"the file's loop", {}, 1000, 5000, 1000, 5000, 1, "sfx"},
      {"a start setting over the file's loop", {{"loopStart", vntext::Int(0)}}, 1000, 5000, 0, 5000, 1, "sfx"},
      {"no loop anywhere", {}, 0, 0, 0, 0, 1, "sfx"},
      {"a float start is truncated", {{"loopStart", vntext::Float64(1500.7)}, {"loopEnd", vntext::Int(3000)}}, 0, 0,
       1500, 3000, 1, "sfx"},
      {"a loop setting of another kind is unset", {{"loopEnd", vntext::String("9")}}, 10, 20, 10, 20, 1, "sfx"},
      {"gain as a string", {{"gain", vntext::String("2")}}, 0, 0, 0, 0, 1, "sfx"},
      {"gain as an integer", {{"gain", vntext::Int(2)}}, 0, 0, 0, 0, 2, "sfx"},
      {"bus as an integer", {{"bus", vntext::Int(3)}}, 0, 0, 0, 0, 1, "sfx"},
      {"bus as a string", {{"bus", vntext::String("Music")}}, 0, 0, 0, 0, 1, "Music"},
      {"a bus longer than 255 bytes is cut", {{"bus", vntext::String(std::string(300, 'b'))}}, 0, 0, 0, 0, 1,
       std::string(255, 'b')},
  };
  for (const auto& c : cases) {
    Importer imp;
    ImportSettings s = imp.Defaults();
    for (const auto& [k, v] : c.set) s.Set(k, v);
    auto got = importOf(imp, "a.wav", monoWav(8000, 8000, c.fileStart, c.fileEnd), s);
    ASSERT_TRUE(got.res) << c.name << ": " << got.res.error().Text();
    EXPECT_EQ(got.art.LoopStart, c.loopStart) << c.name;
    EXPECT_EQ(got.art.LoopEnd, c.loopEnd) << c.name;
    EXPECT_EQ(got.art.Gain, c.gain) << c.name;
    EXPECT_EQ(got.art.Bus, c.bus) << c.name;
  }
}

// Under "auto", also the meaning of a missing or unknown value, a sound streams when it is larger
// than 2 MiB or longer than ten seconds. Both limits are tested at the exact value and one step
// above it.
TEST(AudioImporter, StreamRule) {
  struct streamCase {
    const char* name;
    std::optional<vntext::Value> stream;
    int64_t size, frames, rate;
    bool want;
  };
  // 2 MiB in bytes. The size cases use five seconds of sound, so only the size can tip them, and
  // the length cases use 1000 bytes for the same reason: 441000 frames at 44100 Hz are exactly ten
  // seconds, 441001 are over.
  const int64_t mib2 = 2097152;
  const std::vector<streamCase> cases = {
      {"on streams a short sound", vntext::Ident("on"), 100, 100, 44100, true},
      {"the string true", vntext::String("true"), 100, 100, 44100, true},
      {"false never streams", vntext::Bool(false), mib2 * 10, 44100 * 600, 44100, false},
      {"the word off", vntext::Ident("off"), mib2 * 10, 44100 * 600, 44100, false},
      {"an integer counts as auto", vntext::Int(1), 100, 100, 44100, false},
      {"words are compared with case", vntext::Ident("On"), 100, 100, 44100, false},
      {"exactly 2 MiB stays in memory", vntext::Ident("auto"), mib2, 5 * 44100, 44100, false},
      {"one byte more streams", vntext::Ident("auto"), mib2 + 1, 5 * 44100, 44100, true},
      {"exactly ten seconds stays in memory", std::nullopt, 1000, 441000, 44100, false},
      {"one frame more streams", std::nullopt, 1000, 441001, 44100, true},
  };
  for (const auto& c : cases) {
    ImportSettings s;
    // An empty optional leaves the key out altogether, and s starts empty here rather than from
    // the defaults, so the missing key itself is tested.
    if (c.stream) s.Set("stream", *c.stream);
    EXPECT_EQ(streamed(s, c.size, c.frames, c.rate), c.want) << c.name;
  }
}

// Each refusal must carry the same code, the "AUD001: " prefix and a single "path" field, whatever
// went wrong. The message is compared by its beginning, so a case may give only the first part.
TEST(AudioImporter, RefusedSources) {
  struct refusedCase {
    const char* name;
    std::string path;
    std::vector<uint8_t> src;
    std::vector<std::pair<std::string, vntext::Value>> set;
    std::string message;
    std::string cause;  // a part of the cause's text; empty: no cause
  };
  // Data that starts as an MP3 file does, padded with zeros to 600 bytes. Under a .wav name it
  // must be refused, not converted, with a cause that mentions mp3.
  std::vector<uint8_t> mp3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0};
  mp3.resize(600, 0);
  // The gain of 1e39 is a valid double but beyond the largest 32-bit float, about 3.4e38, so it is
  // no longer finite once narrowed.
  const std::vector<refusedCase> cases = {
      {"an audio edit", "a.wav", monoWav(100, 8000), {{"audioEdit", vntext::String("{}")}},
       "audio edit needs a supported versioned metadata envelope", ""},
      {"MP3 data in a WAV file", "a.wav", mp3, {}, "cannot read the sound; wav (PCM or float) and ogg vorbis, mono or "
       "stereo, are supported", "mp3"},
      {"no sound at all", "a.ogg", std::vector<uint8_t>(64, 7), {}, "cannot read the sound", "codec:"},
      {"a gain too large for a float", "a.wav", monoWav(100, 8000), {{"gain", vntext::Float64(1e39)}},
       "invalid audio settings: the gain is not a finite number", ""},
  };
  for (const auto& c : cases) {
    Importer imp;
    ImportSettings s = imp.Defaults();
    for (const auto& [k, v] : c.set) s.Set(k, v);
    auto got = importOf(imp, c.path, c.src, s);
    ASSERT_FALSE(got.res) << c.name;
    const auto& e = got.res.error();
    EXPECT_EQ(e.Code(), "asset.import_failed") << c.name;
    EXPECT_TRUE(e.Msg().starts_with("AUD001: " + c.message)) << c.name << ": " << e.Text();
    const auto* coded = e.As<core::errs::Coded>();
    ASSERT_TRUE(coded && coded->Fields.size() == 1 && coded->Fields[0].Key == "path") << c.name;
    if (c.cause.empty())
      EXPECT_FALSE(e.Unwrap()) << c.name;
    else
      EXPECT_NE(e.Text().find(c.cause), std::string::npos) << c.name << ": " << e.Text();
  }
}

// The Ogg stream with its identification header claiming another sample rate, the first
// page's checksum made good again, as a hostile file would come.
std::vector<uint8_t> oggClaimingRate(std::vector<uint8_t> ogg, uint32_t rate) {
  // Byte 26 of an Ogg page counts its segments, and the table of their sizes starts at byte 27.
  // The page is 27 bytes, the table and the sum of its entries: with one segment of 30 bytes, 27 +
  // 1 + 30 = 58, and the rate then lies at 27 + 1 + 12 = 40.
  const size_t segments = ogg.at(26);
  size_t page = 27 + segments;
  for (size_t i = 0; i < segments; ++i) page += ogg.at(27 + i);
  // After the 7-byte packet prefix: version (4 bytes), channels (1), then the rate.
  std::memcpy(&ogg.at(27 + segments + 12), &rate, 4);
  // The checksum is computed over the whole page with its own four bytes taken as zero, so they
  // must be cleared before the loop.
  std::memset(&ogg[22], 0, 4);
  uint32_t crc = 0;
  for (size_t i = 0; i < page; ++i) {
    // Ogg's CRC starts at 0 and takes the highest bit first, with no reflection and no final
    // inversion; the common zlib CRC-32 would give another value.
    crc ^= uint32_t(ogg[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  std::memcpy(&ogg[22], &crc, 4);
  return ogg;
}

// Both limits are themselves accepted: 7999 is refused and 8000 passes, 384000 passes and 768000
// is refused. The rate is also checked for Ogg, where it comes from a rewritten header.
TEST(AudioImporter, SampleRatesOutsideTheEnginesRangeAreRefused) {
  struct rateCase {
    std::string path;
    std::vector<uint8_t> src;
    int64_t rate;
    bool ok;
  };
  std::vector<rateCase> cases = {
      {"a.wav", monoWav(100, 1), 1, false},
      {"a.wav", monoWav(100, 7999), 7999, false},
      {"a.wav", monoWav(100, 8000), 8000, true},
      {"a.wav", monoWav(100, 384000), 384000, true},
      {"a.wav", monoWav(100, 768000), 768000, false},
  };
  testfix::TempDir dir;
  const auto ogg = testfix::Oggenc(dir, testfix::Wav16(testfix::Material(8000, 1, 16000), 1, 16000), "2");
  if (!ogg.empty()) {
    cases.push_back({"a.ogg", oggClaimingRate(ogg, 1), 1, false});
    // The largest rate the 32-bit field can hold. The message must show it as 4294967295, so it
    // may not pass through a signed 32-bit number, where it would become -1.
    cases.push_back({"a.ogg", oggClaimingRate(ogg, 4294967295u), 4294967295, false});
    // The control case: the header is rewritten with the rate it already had and must import. This
    // shows that the two refusals above come from the rate and not from a broken checksum.
    cases.push_back({"a.ogg", oggClaimingRate(ogg, 16000), 16000, true});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.rate) + " Hz");
    Importer imp;
    auto got = importOf(imp, c.path, c.src, imp.Defaults());
    ASSERT_EQ(got.res.has_value(), c.ok) << (got.res ? "" : got.res.error().Text());
    if (c.ok) {
      EXPECT_EQ(got.art.Rate, c.rate);
      // An accepted import has no error to look at, so the checks below are for refusals only.
      continue;
    }
    EXPECT_EQ(got.res.error().Code(), "asset.import_failed");
    EXPECT_EQ(got.res.error().Msg(), "AUD001: unsupported sample rate of " + std::to_string(c.rate) +
                                         " Hz; sounds from 8000 to 384000 Hz are supported");
  }
}

// First a conversion that works, seen from the converter's side, then the ways in which one is
// refused.
TEST(AudioImporter, Mp3GoesThroughTheConverterWhenItIsThere) {
  testfix::TempDir dir;
  const auto ogg = testfix::Oggenc(dir, testfix::Wav16(testfix::Material(4000, 1, 8000), 1, 8000), "0");
  if (ogg.empty()) GTEST_SKIP() << "oggenc is not available";
  testfix::WriteFileBytes(dir.File("out.ogg"), ogg);
  // Not real MP3 data: the fake converter only copies its input to a file, so any recognisable
  // bytes will do.
  const std::vector<uint8_t> mp3(100, 0x55);

  // The converter gets the 13 arguments and the MP3 bytes on its standard input; its
  // standard output is the artifact's data.
  Importer imp;
  // The script records its arguments and its standard input in the temporary directory, then
  // prints a ready Ogg file as the result of the conversion.
  imp.FFmpeg = fakeProgram(dir, "conv", "echo \"$@\" > '" + dir.File("args") + "'\ncat > '" + dir.File("in") +
                                            "'\ncat '" + dir.File("out.ogg") + "'");
  // The upper-case extension must lead to the converter as ".mp3" does.
  auto got = importOf(imp, "sfx/LOUD.MP3", mp3, imp.Defaults());
  ASSERT_TRUE(got.res) << got.res.error().Text();
  EXPECT_EQ(got.art.Format, AudioVorbis);
  EXPECT_TRUE(std::ranges::equal(got.art.Data, ogg));
  EXPECT_EQ(testfix::ReadFileBytes(dir.File("in")), mp3);
  const auto args = testfix::ReadFileBytes(dir.File("args"));
  EXPECT_EQ(std::string(args.begin(), args.end()),
            "-hide_banner -loglevel error -i pipe:0 -vn -c:a libvorbis -q:a 5 -f ogg pipe:1\n");

  // Refused conversions: disabled (the program is not started), absent, failing, too
  // slow, too talkative.
  const std::string mark = dir.File("started");
  struct convCase {
    const char* name;
    std::string body;  // the fake program; empty: a program that does not exist
    bool disabled;
    std::string message, cause;
    // Only the time-limit case runs against a short limit: on a loaded machine the endless
    // writer could otherwise be stopped by the clock before it fills the output cap.
    std::chrono::milliseconds limit{20000};
  };
  // The four cases that get as far as the converter share this message; only the cause tells them
  // apart.
  const std::string unavailable = "mp3 is converted with ffmpeg, which is not available";
  // The scripts that read their input to the end do so before they fail or flood, so the outcome
  // does not depend on a broken pipe. With exec, sleep and yes replace the shell, so stopping the
  // started process stops them too, and no child is left holding the pipes open. The failing run
  // also shows that the blanks around its error text are trimmed.
  const std::vector<convCase> cases = {
      {"disabled", "touch '" + mark + "'", true, "mp3 conversion is disabled for this project; use WAV or Ogg instead", ""},
      {"absent", "", false, unavailable, "not an executable file"},
      {"a failing run", "cat >/dev/null; echo '  bad input  ' >&2; exit 3", false, unavailable, "bad input: exit status 3"},
      {"a run past the time limit", "exec sleep 30", false, unavailable, "was stopped", std::chrono::milliseconds(300)},
      {"endless output", "cat >/dev/null; exec yes", false, unavailable, "wrote more than"},
  };
  for (const auto& c : cases) {
    Importer conv;
    conv.DisableExternal = c.disabled;
    // An empty body gives a path in a directory that was never made, so there is nothing to start.
    conv.FFmpeg = c.body.empty() ? dir.File("missing/ffmpeg") : fakeProgram(dir, "conv2", c.body);
    conv.Limit = c.limit;
    // A cap of 1 MiB instead of the default 256 MiB, so that the endless writer reaches it
    // quickly.
    conv.MaxOutput = 1 << 20;
    auto r = importOf(conv, "a.mp3", mp3, conv.Defaults());
    ASSERT_FALSE(r.res) << c.name;
    EXPECT_TRUE(r.res.error().Msg().starts_with("AUD001: " + c.message)) << c.name << ": " << r.res.error().Text();
    if (!c.cause.empty()) {
      EXPECT_NE(r.res.error().Text().find(c.cause), std::string::npos) << c.name << ": " << r.res.error().Text();
    }
  }
  // Only the disabled case's script would create this file, so its absence shows that the refusal
  // came before any program was started.
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a disabled conversion started the program";
}

}  // namespace
}  // namespace vorn::asset::importers::audio
