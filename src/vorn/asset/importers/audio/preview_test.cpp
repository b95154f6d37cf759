/*
 * Exercises the audio importer's guarded preview, in which metadata text and an indexed source go
 * in and an audio artifact or a refusal comes out. A fixture holds a synthesized sine WAV, the
 * import context built from it and helpers that wrap an edit in metadata text, so a test alters
 * one of these and then asks for a preview. Two more tests call the float WAV encoder and the
 * codec signature check directly. A returned artifact's data points into the fixture's last
 * result, so a test must copy what it needs before the next preview.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stop_token>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/audiosidecar/audiosidecar.hpp"
#include "vorn/asset/importers/audio/audio.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::importers::audio {
namespace {

namespace testfix = vorn::audio::testfix;
namespace edit = vorn::audio::edit;

const std::string kPreviewID = "00112233445566778899aabbccddeeff";

// Builds a mono sine of amplitude 0.5 that advances 0.01 radians per frame whatever the rate, so
// equal arguments give equal bytes and a stable digest.
std::vector<uint8_t> previewWav(int64_t n, int rate) {
  std::vector<float> s(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) s[size_t(i)] = float(0.5 * std::sin(double(i) * 0.01));
  return testfix::Wav16(s, 1, rate);
}

// Lowercase hex with the high half of each byte first, so the byte 0xa5 becomes "a5".
std::string shaHex(const std::vector<uint8_t>& b) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (uint8_t x : core::digest::Of(std::span<const uint8_t>(b))) out += d[x >> 4], out += d[x & 15];
  return out;
}

// Settings text is pasted in raw, so several settings need their own line breaks, as the default
// shows. The id is fixed to kPreviewID, which lets a test cause a mismatch by changing the context
// alone.
std::string plainPreviewMeta(const std::string& settings = "gain=0.5\n    bus=\"music\"") {
  return "meta version=1 {\n  id=\"" + kPreviewID + "\"\n  importer=\"audio\"\n  importerVersion=1\n  settings {\n    " +
         settings + "\n  }\n}\n";
}

// The indexed source an edit is previewed against.
struct previewFixture {
  std::string path = "sfx/tone.wav";
  std::vector<uint8_t> src;
  int rate = 8000;
  int64_t frames = 1000;
  // Its Source holds its own copy of src, so a test can alter the indexed bytes while the digest
  // taken from src stays as it was.
  pipeline::ImportContext ctx;
  edit::Context cancel;
  // The last result: an artifact's data is a view into it.
  std::shared_ptr<pipeline::Result> last;

  previewFixture(int64_t n = 1000, int r = 8000, std::string p = "sfx/tone.wav") : path(std::move(p)), rate(r), frames(n) {
    src = previewWav(n, r);
    ctx.ID = *core::ids::ParseAssetID(kPreviewID);
    ctx.Path = path;
    ctx.Source = src;
  }
  // An unedited document that truly describes src, with its real digest, rate, single channel and
  // frame count. Refusal cases start here and spoil one detail.
  edit::Document doc(std::string codec = "wav") const {
    auto d = edit::New(edit::Source{kPreviewID, path, shaHex(src), std::move(codec), rate, 1, frames});
    EXPECT_TRUE(d.has_value());
    return *d;
  }
  // The settings travel in the metadata beside the edit, so a case can pair a valid edit with bad
  // settings.
  std::string envelope(const edit::Document& d, const std::string& settings = "gain=0.5\n    bus=\"music\"") const {
    auto e = asset::audiosidecar::Encode(plainPreviewMeta(settings), path, d);
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Text());
    return e.value_or("");
  }
  // Errors are handed back for the caller to judge. On success the new result replaces last, which
  // ends the life of the data that an earlier artifact viewed.
  core::errs::Result<AudioArtifact> preview(const std::string& meta) {
    Importer imp;
    auto r = imp.PreviewGuardedMetadata(&cancel, &ctx, meta);
    if (!r) return std::unexpected(r.error());
    last = *r;
    EXPECT_EQ(last->Kind, "audio");
    EXPECT_EQ(last->Artifacts.size(), 1u);
    return DecodeAudio(last->Artifacts.at(0).Data);
  }
};

// Reads a whole file into interleaved floats. The count of a read is in frames while the buffer is
// in samples, hence the factor of the channel count.
std::vector<float> decodeAll(const std::vector<uint8_t>& bytes, std::string_view name) {
  auto d = vorn::audio::codec::Open(std::make_shared<vorn::audio::codec::BytesFile>(bytes), name);
  EXPECT_TRUE(d.has_value());
  if (!d) return {};
  std::vector<float> out, buf(4096 * size_t((*d)->Info().Channels));
  while (true) {
    auto got = (*d)->Read(buf);
    // Samples are kept before the error is looked at, because a read may deliver its final frames
    // together with the end of data.
    out.insert(out.end(), buf.begin(), buf.begin() + got.N * (*d)->Info().Channels);
    if (got.Err || got.N == 0) break;
  }
  return out;
}

// Only the path's extension, in either case, and the metadata decide here, since no source is
// passed. The value "x" is no real edit but still makes a candidate, and metadata that cannot be
// parsed is an error rather than a plain no.
TEST(AudioPreview, CandidatesAreWavAndOggWithAnEditOrAnotherVersion) {
  previewFixture f;
  std::string env = f.envelope(f.doc());
  Importer imp;
  struct Case {
    std::string path, meta;
    bool want;
  };
  std::vector<Case> cases = {
      {"sfx/tone.mp3", env, false},
      {"sfx/tone.wav", env, true},
      {"sfx/TONE.WAV", "meta version=1 { settings { audioEdit=\"x\" } }", true},
      {"sfx/tone.wav", plainPreviewMeta(), false},
      {"sfx/tone.ogg", "meta version=3 {}", true},
  };
  for (const auto& c : cases) {
    auto r = imp.GuardedMetadataCandidate(c.path, c.meta);
    ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.path;
  }
  EXPECT_FALSE(imp.GuardedMetadataCandidate("sfx/tone.wav", "meta {").has_value());
}

TEST(AudioPreview, RendersTheTrimmedEditAsFloatWav) {
  previewFixture f;
  auto d = f.doc();
  // Trim and loop both count source frames. The render has 600 - 100 = 500 frames, and the loop
  // 200 to 600 moves back by the trim start to become 100 to 500.
  d.Trim = {100, 600};
  d.Loop = edit::Range{200, 600};  // ends exactly at the trim end
  auto art = f.preview(f.envelope(d));
  ASSERT_TRUE(art.has_value()) << art.error().Text();
  EXPECT_EQ(art->Format, AudioWAV);
  EXPECT_EQ(art->Rate, 8000);
  EXPECT_EQ(art->Channels, 1);
  EXPECT_EQ(art->Frames, 500);
  EXPECT_EQ(art->LoopStart, 100);
  EXPECT_EQ(art->LoopEnd, 500);
  EXPECT_FLOAT_EQ(art->Gain, 0.5f);
  EXPECT_EQ(art->Bus, "music");
  EXPECT_FALSE(art->Stream);

  // Copied out because the second preview below replaces the result that art->Data points into.
  const std::vector<uint8_t> w(art->Data.begin(), art->Data.end());
  // The header takes 44 bytes, and each of the 500 mono frames is one 4-byte float.
  ASSERT_EQ(w.size(), 44u + 500u * 4u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, w.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) { return uint16_t(w[at] | (w[at + 1] << 8)); };
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 2044 - 8 = 2036.
  EXPECT_EQ(u32(4), 36u + 2000u);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  // Format 3 is IEEE float, where integer PCM would be 1.
  EXPECT_EQ(u16(20), 3);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 8000u);
  // Bytes per second: 8000 frames of one 4-byte channel.
  EXPECT_EQ(u32(28), 32000u);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 32);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  EXPECT_EQ(u32(40), 2000u);

  // Without operations the samples are the source's own, from the trim start.
  auto source = decodeAll(f.src, "s.wav");
  // The gain of 0.5 is not mixed into the samples. It is carried in the artifact's Gain, which is
  // why exact equality with the source can hold.
  auto rendered = decodeAll(w, "p.wav");
  ASSERT_EQ(rendered.size(), 500u);
  for (size_t i = 0; i < rendered.size(); ++i) ASSERT_EQ(rendered[i], source[100 + i]) << i;

  // A (0, 0) loop is no loop and needs no range.
  d.Loop = edit::Range{0, 0};
  d.Loop.reset();
  // The zero loop arrives through the settings this time, as the edit's own loop has just been
  // cleared.
  auto noLoop = f.preview(f.envelope(d, "loopStart=0\n    loopEnd=0"));
  ASSERT_TRUE(noLoop.has_value()) << noLoop.error().Text();
  EXPECT_EQ(noLoop->LoopStart, 0);
  EXPECT_EQ(noLoop->LoopEnd, 0);
}

// Each case takes a working fixture, breaks one thing and expects its own message, the import
// error code and the asset path in the text.
TEST(AudioPreview, Refusals) {
  struct Case {
    std::string name, want;
    // Returns the metadata to preview and may alter the fixture on the way.
    std::function<std::string(previewFixture&)> setup;
  };
  std::vector<Case> cases = {
      {"changed byte", "AUD001: audio source changed since the edit was prepared",
       [](previewFixture& f) {
         auto env = f.envelope(f.doc());
         // One flipped bit is enough for the indexed bytes to miss the digest stored in the edit.
         f.ctx.Source[60] ^= 1;
         return env;
       }},
      {"other asset", "AUD001: audio edit does not match the indexed asset",
       [](previewFixture& f) {
         auto env = f.envelope(f.doc());
         f.ctx.ID = *core::ids::ParseAssetID("ffffffffffffffffffffffffffffffff");
         return env;
       }},
      {"settings loop outside trim", "AUD001: loop is outside the edited range",
       [](previewFixture& f) {
         auto d = f.doc();
         d.Trim = {100, 600};
         // Settings loops count source frames too: 50 lies before the trim start of 100, though 50
         // to 300 would fit inside the 500 rendered frames.
         return f.envelope(d, "loopStart=50\n    loopEnd=300");
       }},
      {"empty loop", "AUD001: loop is outside the edited range",
       [](previewFixture& f) { return f.envelope(f.doc(), "loopStart=300\n    loopEnd=300"); }},
      {"huge gain", "AUD001: invalid audio preview settings",
       [](previewFixture& f) { return f.envelope(f.doc(), "gain=1e39"); }},
      {"long bus", "AUD001: invalid audio preview settings",
       [](previewFixture& f) { return f.envelope(f.doc(), "bus=\"" + std::string(256, 'b') + "\""); }},
      {"version 3", "AUD001: invalid audio edit metadata",
       [](previewFixture&) { return std::string("meta version=3 {}"); }},
      {"layout", "AUD001: audio layout does not match the edit",
       [](previewFixture& f) {
         auto d = f.doc();
         // The digest still matches the file, so the refusal must come from comparing the 8000 Hz
         // the file holds with the 44100 Hz claimed.
         d.Source.SampleRate = 44100;
         return f.envelope(d);
       }},
      {"plain: other id", "AUD001: audio preview metadata does not match the indexed asset",
       [](previewFixture& f) {
         f.ctx.ID = *core::ids::ParseAssetID("ffffffffffffffffffffffffffffffff");
         return plainPreviewMeta();
       }},
      {"plain: float overflow gain", "AUD001: invalid audio preview settings",
       [](previewFixture&) { return plainPreviewMeta("gain=1e39"); }},
  };
  for (auto& c : cases) {
    previewFixture f;
    std::string meta = c.setup(f);
    auto r = f.preview(meta);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(core::errs::Has(r.error(), "asset.import_failed")) << c.name;
    EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << c.name << ": " << r.error().Text();
    EXPECT_NE(r.error().Text().find("path=sfx/tone.wav"), std::string::npos) << c.name << ": " << r.error().Text();
  }
  previewFixture f;
  // The cause is part of the text as well, below the general message that the table checks.
  auto v3 = f.preview("meta version=3 {}");
  EXPECT_NE(v3.error().Text().find("unsupported audio metadata version"), std::string::npos) << v3.error().Text();

  // WAV bytes under an ".ogg" name, with an edit made for them.
  previewFixture ogg(1000, 8000, "sfx/tone.ogg");
  // Path, digest and codec name agree with each other here, which leaves the leading bytes of the
  // file as the thing that gives it away.
  auto wrong = ogg.preview(ogg.envelope(ogg.doc("ogg")));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().Text().find("audio source format does not match the edit"), std::string::npos);

  Importer imp;
  // A null context and, further down, an empty id both count as having no indexed source.
  auto none = imp.PreviewGuardedMetadata(&f.cancel, nullptr, plainPreviewMeta());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "edited preview needs an indexed audio source");
  f.ctx.ID = {};
  EXPECT_EQ(imp.PreviewGuardedMetadata(&f.cancel, &f.ctx, plainPreviewMeta()).error().Text(),
            "edited preview needs an indexed audio source");

  previewFixture cancelled;
  // Cancelling before the call shows that the cancel error comes back as it is, without the import
  // error's code or path around it.
  cancelled.cancel.Cancel();
  auto c = cancelled.preview(cancelled.envelope(cancelled.doc()));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Text(), edit::Canceled().Text());

  // Through the pipeline's previewer contract, a stopped request cancels the same way.
  previewFixture stopped;
  std::stop_source stop;
  stop.request_stop();
  // The base class reference selects the form that takes a stop token and a context by reference,
  // instead of the pointer form used above.
  pipeline::Importer& guarded = imp;
  auto s = guarded.PreviewGuardedMetadata(stop.get_token(), stopped.ctx, stopped.envelope(stopped.doc()));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), edit::Canceled().Text());
}

// The size limit is 64 MiB with the 44-byte header included. In mono 16777205 * 4 + 44 is exactly
// 67108864 bytes, and one more frame is refused. In stereo 8388602 frames need 67108860 bytes, and
// the next frame would go 4 bytes over. The last two rows put the limit on work at 64000000 frames
// times operations.
TEST(AudioPreview, BudgetsAreTestedBeforeAnythingIsDecoded) {
  struct Case {
    int64_t channels, trimmed, ops;
    bool ok;
  };
  // The source bytes are tiny and not the edit's: a passing budget fails later, on the
  // digest, so the budget alone decides between the two messages.
  std::vector<Case> cases = {
      {2, 8388602, 0, true},  {2, 8388603, 0, false},  {1, 16777205, 0, true},
      {1, 16777206, 0, false}, {1, 6400000, 10, true}, {1, 6400001, 10, false},
  };
  for (const auto& c : cases) {
    previewFixture f;
    // The 20000000 declared frames leave room for the longest trim in the table, so the edit
    // itself stays valid.
    edit::Source src{kPreviewID, f.path, std::string(64, 'a'), "wav", 44100, c.channels, 20000000};
    auto d = edit::New(src).value();
    d.Trim = {0, c.trimmed};
    // Each operation touches ten frames, yet the budget charges it for the full trimmed length.
    for (int64_t i = 0; i < c.ops; ++i) d.Operations.push_back(edit::Operation{"gain", {0, 10}, 1.0});
    auto r = f.preview(f.envelope(d));
    ASSERT_FALSE(r.has_value());
    std::string want = c.ok ? "audio source changed since the edit was prepared" : "audio edit exceeds the private preview budget";
    EXPECT_NE(r.error().Text().find(want), std::string::npos)
        << c.channels << " " << c.trimmed << " " << c.ops << ": " << r.error().Text();
  }
}

// With no stream setting given, the length of the render decides. At 96000 Hz the first case lasts
// 6.25 seconds and takes 2.4 MB as floats, the second about 4.2 seconds and 1.6 MB, so the switch
// lies between them.
TEST(AudioPreview, StreamAutoMarksLargeRendersStreamed) {
  for (auto [frames, want] : {std::pair<int64_t, bool>{600000, true}, {400000, false}}) {
    previewFixture f(frames, 96000);
    auto art = f.preview(f.envelope(f.doc(), "gain=1"));
    ASSERT_TRUE(art.has_value()) << art.error().Text();
    EXPECT_EQ(art->Stream, want) << frames;
  }
}

// Without an edit nothing is rendered again: the artifact holds the 16-bit source bytes unchanged,
// and the bus that the metadata leaves out becomes "sfx".
TEST(AudioPreview, PlainMetadataRunsThePlainImportWithDefaults) {
  previewFixture f;
  auto art = f.preview(plainPreviewMeta("gain=0.25"));
  ASSERT_TRUE(art.has_value()) << art.error().Text();
  EXPECT_FLOAT_EQ(art->Gain, 0.25f);
  EXPECT_EQ(art->Bus, "sfx");
  EXPECT_EQ(art->Frames, 1000);
  EXPECT_EQ(std::vector<uint8_t>(art->Data.begin(), art->Data.end()), f.src);
}

// A decoder that plays a script of reads.
class scriptedDecoder final : public vorn::audio::codec::Decoder {
 public:
  std::vector<vfs::Counted> reads;
  float fill = 0.25f;
  size_t next = 0;
  core::errs::Status Close() override { return {}; }
  vorn::audio::codec::Info Info() const override { return {8000, 1, 10}; }
  vfs::Counted Read(std::span<float> dst) override {
    // Once the script is used up, each further read reports the end of data.
    if (next == reads.size()) return {0, vfs::EndOfData()};
    auto r = reads[next++];
    // Writes no more than dst can hold and nothing for a negative count, so a script may claim
    // impossible counts without touching memory outside the buffer.
    for (int64_t i = 0; i < std::min<int64_t>(r.N, int64_t(dst.size())); ++i) dst[size_t(i)] = fill;
    return r;
  }
  core::errs::Status SeekFrame(int64_t) override { return {}; }
};

TEST(AudioPreview, EncodeEditedWavChecksLayoutAndDecoder) {
  struct Layout {
    int64_t rate, channels, frames;
    std::string want;
  };
  // Its script is empty, so the layouts have to be refused for their numbers and not for what was
  // decoded. The rate 536870912 in stereo gives 536870912 * 8 = 4294967296 bytes per second, one
  // more than a 32-bit header field holds.
  scriptedDecoder any;
  std::vector<Layout> layouts = {
      {0, 1, 10, "invalid edited WAV layout"},
      {8000, 3, 10, "invalid edited WAV layout"},
      {8000, 1, 0, "invalid edited WAV layout"},
      {536870912, 2, 10, "edited WAV sample rate exceeds its header budget"},
      {8000, 2, 8388603, "edited preview exceeds the 64 MiB WAV budget"},
  };
  for (const auto& l : layouts)
    EXPECT_EQ(encodeEditedPreviewWAV(&any, l.rate, l.channels, l.frames).error().Text(), l.want) << l.want;
  EXPECT_EQ(encodeEditedPreviewWAV(nullptr, 8000, 1, 10).error().Text(), "invalid edited WAV layout");

  struct Script {
    std::vector<vfs::Counted> reads;
    float fill;
    std::string want;  // empty: success
  };
  // Ten frames are wanted in every script. The end of data is fine together with the tenth frame
  // and an error after four, and a full count succeeds without it. Counts of 11 or -1, a NaN
  // sample and a read of zero frames without an error are refused, while another decoder error
  // keeps its own text.
  std::vector<Script> scripts = {
      {{{4, {}}, {6, vfs::EndOfData()}}, 0.25f, ""},
      {{{10, {}}}, 0.25f, ""},
      {{{11, {}}}, 0.25f, "decoder returned an invalid edited frame count"},
      {{{-1, {}}}, 0.25f, "decoder returned an invalid edited frame count"},
      {{{4, {}}}, std::numeric_limits<float>::quiet_NaN(), "decoder returned non-finite edited audio"},
      {{{4, {}}, {0, {}}}, 0.25f, "the reader made no progress"},
      {{{4, vfs::EndOfData()}}, 0.25f, vfs::EndOfData().Text()},
      {{{4, core::errs::Plain("disk on fire")}}, 0.25f, "disk on fire"},
  };
  for (const auto& s : scripts) {
    scriptedDecoder d;
    d.reads = s.reads;
    d.fill = s.fill;
    auto w = encodeEditedPreviewWAV(&d, 8000, 1, 10);
    if (s.want.empty()) {
      ASSERT_TRUE(w.has_value()) << w.error().Text();
      // 44 header bytes and 10 floats make 84, so the last sample starts at byte 80.
      ASSERT_EQ(w->size(), 84u);
      float last;
      std::memcpy(&last, w->data() + 80, 4);
      EXPECT_EQ(last, 0.25f);
    } else {
      ASSERT_FALSE(w.has_value()) << s.want;
      EXPECT_EQ(w.error().Text(), s.want);
    }
  }
}

// The codec name is compared without regard to case. For Ogg the four letters "OggS" are enough,
// and three are too few.
TEST(AudioPreview, CodecSignatures) {
  std::vector<uint8_t> wav = previewWav(4, 8000);
  std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0};
  EXPECT_TRUE(editedSourceMatchesCodec(wav, "wav"));
  EXPECT_TRUE(editedSourceMatchesCodec(wav, "WAV"));
  EXPECT_FALSE(editedSourceMatchesCodec(wav, "ogg"));
  EXPECT_TRUE(editedSourceMatchesCodec(ogg, "ogg"));
  EXPECT_TRUE(editedSourceMatchesCodec(std::vector<uint8_t>{'O', 'g', 'g', 'S'}, "ogg"));
  EXPECT_FALSE(editedSourceMatchesCodec(std::vector<uint8_t>{'O', 'g', 'g'}, "ogg"));
  EXPECT_FALSE(editedSourceMatchesCodec(std::vector<uint8_t>(wav.begin(), wav.begin() + 12), "mp3"));
  // Eleven bytes cut off the last letter of "WAVE", which fills bytes 8 to 11 of the header.
  EXPECT_FALSE(editedSourceMatchesCodec(std::vector<uint8_t>(wav.begin(), wav.begin() + 11), "wav"));
}

}  // namespace
}  // namespace vorn::asset::importers::audio
