/*
 * Checks the texture, region and audio records in two ways. Round trips encode a record, compare
 * its size and selected bytes, and decode it again. Tables of damaged inputs then pin down which
 * check refuses each one, by comparing the full error text including the values attached to it.
 * The rows also fix the limits themselves, with inputs that just pass next to ones that just fail.
 * Textures are damaged through a hand-built head, regions and sounds by changing a record or its
 * encoded bytes.
 */
#include "vorn/asset/artifacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace gpu = vorn::gpu;

namespace asset_artifacts_test {

using Bytes = std::vector<uint8_t>;

// A texture head of the given version, size, format and semantic byte, then extra bytes.
Bytes texture(uint32_t version, uint32_t w, uint32_t h, uint8_t format, uint8_t semantic, size_t pixelBytes) {
  // The filler ends up only in the pixel bytes, since all 20 bytes of the head are overwritten
  // below.
  Bytes b(20 + pixelBytes, 0x7f);
  std::memcpy(b.data(), "VNTX", 4);
  auto put32 = [&](size_t at, uint32_t v) {
    // Lowest byte first, written out by hand so that the expected layout does not depend on the
    // encoder under test.
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put32(4, version);
  put32(8, w);
  put32(12, h);
  b[16] = format;
  b[17] = 1;
  // Any value other than 0 means mips, not just the 1 that the encoder writes.
  b[18] = 5;
  b[19] = semantic;
  return b;
}

std::string text(const vorn::core::errs::Error& e) { return e.Text(); }

TEST(TextureArtifact, EncodeDecode) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  asset::TextureArtifact t{.Width = 2, .Height = 1, .Format = gpu::FormatSRGBA8, .Filter = gpu::FilterLinear,
                           .Mips = true, .Semantic = asset::SemanticEmissionRGB, .Pixels = pixels};
  // Has to outlive d, whose pixels point into it.
  Bytes b = asset::EncodeTexture(t);
  ASSERT_EQ(b.size(), 28u);
  // The whole head is spelled out because stored artifacts depend on it: version 3, width 2,
  // height 1, then format, filter, mips and semantic.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 20),
            (Bytes{'V', 'N', 'T', 'X', 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 5}));
  auto d = asset::DecodeTexture(b);
  ASSERT_TRUE(d) << text(d.error());
  EXPECT_EQ(d->Width, 2);
  EXPECT_EQ(d->Height, 1);
  EXPECT_EQ(d->Format, gpu::FormatSRGBA8);
  EXPECT_EQ(d->Filter, gpu::FilterLinear);
  EXPECT_TRUE(d->Mips);
  EXPECT_EQ(d->Semantic, asset::SemanticEmissionRGB);
  EXPECT_EQ(d->Pixels.data(), b.data() + 20);  // shares the input
  EXPECT_EQ(Bytes(d->Pixels.begin(), d->Pixels.end()), pixels);
}

// Nearly every refused row is valid apart from the one value it is named after. "huge" has room
// for 12 / 4 = 3 pixels, so its width is refused without multiplying the two sides. "one byte
// short" needs 3 × 2 × 4 = 24 bytes and has 23.
TEST(TextureArtifact, DecodeChecks) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;  // empty: decodes
    uint8_t semantic = 0;
  } cases[] = {
      {"short", Bytes(19, 0), "asset.bad_artifact: not a texture artifact"},
      {"magic", [] { auto b = texture(3, 1, 1, 0, 0, 4); b[0] = 'X'; return b; }(),
       "asset.bad_artifact: not a texture artifact"},
      {"version 0", texture(0, 1, 1, 0, 0, 4), "asset.bad_artifact: unsupported texture artifact version version=0"},
      {"version 4", texture(4, 1, 1, 0, 0, 4), "asset.bad_artifact: unsupported texture artifact version version=4"},
      {"no pixel bytes", texture(3, 1, 1, 0, 0, 0), "asset.bad_artifact: texture artifact is truncated w=1 h=1 bytes=0"},
      {"one pixel", texture(3, 1, 1, 0, 0, 4), ""},
      {"v1 ignores semantic byte", texture(1, 1, 1, 1, 7, 4), "", 0},
      {"v2 cookie mask", texture(2, 1, 1, 0, 7, 4),
       "asset.bad_artifact: texture artifact has incompatible format and semantic"},
      {"v3 cookie mask", texture(3, 1, 1, 0, 7, 4), "", 7},
      {"semantic 8", texture(3, 1, 1, 0, 8, 4), "asset.bad_artifact: texture artifact has incompatible format and semantic"},
      {"srgb emission", texture(3, 1, 1, 1, 5, 4), "", 5},
      {"srgb normal", texture(3, 1, 1, 1, 2, 4), "asset.bad_artifact: texture artifact has incompatible format and semantic"},
      {"format 2", texture(3, 1, 1, 2, 0, 4), "asset.bad_artifact: texture artifact has incompatible format and semantic"},
      {"width 0", texture(3, 0, 1, 0, 0, 64), "asset.bad_artifact: texture artifact is truncated w=0 h=1 bytes=64"},
      {"huge", texture(3, 0xffffffffu, 0xffffffffu, 0, 0, 12),
       "asset.bad_artifact: texture artifact is truncated w=4294967295 h=4294967295 bytes=12"},
      {"trailing bytes", texture(3, 1, 1, 0, 0, 9), ""},
      {"one byte short", texture(3, 3, 2, 0, 0, 23),
       "asset.bad_artifact: texture artifact is truncated w=3 h=2 bytes=23"},
  };
  for (const auto& c : cases) {
    auto d = asset::DecodeTexture(c.bytes);
    if (c.want.empty()) {
      ASSERT_TRUE(d) << c.name << ": " << text(d.error());
      // The version 1 row carries a 7 in the semantic byte and still has to decode as 0.
      EXPECT_EQ(d->Semantic, c.semantic) << c.name;
      // Bytes past the last pixel are kept: the row with 9 bytes for a single pixel returns all 9.
      EXPECT_EQ(d->Pixels.size(), c.bytes.size() - 20) << c.name;
    } else {
      ASSERT_FALSE(d) << c.name;
      EXPECT_EQ(text(d.error()), c.want) << c.name;
    }
  }
}

// A valid trimmed region for the tests to alter. Across, 4 + 32 = 36 fits in 40; down, 2 + 28 = 30
// fills the source height exactly. On the page it ends at 42 and 48 of 64.
asset::RegionArtifact region() {
  return asset::RegionArtifact{.SourceW = 40, .SourceH = 30, .TrimX = 4, .TrimY = 2,
                               .Page = ids::AssetID{0x1122334455667788ull, 0x99aabbccddeeff00ull},
                               .Normal = ids::AssetID{1, 2}, .Emission = ids::AssetID{3, 4},
                               .X = 10, .Y = 20, .W = 32, .H = 28, .PageW = 64, .PageH = 64,
                               .Filter = gpu::FilterLinear};
}

TEST(RegionArtifact, EncodeDecode) {
  asset::RegionArtifact r = region();
  Bytes b = asset::EncodeRegion(r);
  ASSERT_EQ(b.size(), 88u);
  // Without a pivot the encoder chooses version 4, even though the decoder also knows version 5.
  EXPECT_EQ(b[4], 4);
  EXPECT_EQ(b[8], 0x88);  // the page's high word, little-endian, first
  // The last byte of the page id is the top byte of its low word, as each word is stored lowest
  // byte first.
  EXPECT_EQ(b[23], 0x99);
  auto d = asset::DecodeRegion(b);
  ASSERT_TRUE(d) << text(d.error());
  EXPECT_FALSE(d->HasPivot);
  EXPECT_EQ(d->Page, r.Page);
  EXPECT_EQ(d->Normal, r.Normal);
  EXPECT_EQ(d->Emission, r.Emission);
  EXPECT_EQ(std::tie(d->X, d->Y, d->W, d->H, d->PageW, d->PageH), std::tie(r.X, r.Y, r.W, r.H, r.PageW, r.PageH));
  EXPECT_EQ(std::tie(d->SourceW, d->SourceH, d->TrimX, d->TrimY), std::tie(r.SourceW, r.SourceH, r.TrimX, r.TrimY));
  EXPECT_EQ(d->Filter, gpu::FilterLinear);

  // Adding a pivot to the same region raises the version to 5 and the size by two floats, 8 bytes.
  r.HasPivot = true;
  r.Pivot = {0.25f, 1.0f};
  b = asset::EncodeRegion(r);
  ASSERT_EQ(b.size(), 96u);
  EXPECT_EQ(b[4], 5);
  d = asset::DecodeRegion(b);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->HasPivot);
  // 0.25 and 1 are exact in binary, so plain equality is enough; 1 is also the highest pivot
  // allowed.
  EXPECT_EQ(d->Pivot[0], 0.25f);
  EXPECT_EQ(d->Pivot[1], 1.0f);
}

TEST(RegionArtifact, DecodeChecks) {
  // Applies one change to the valid region and encodes it. This works for bad values because the
  // encoder does not check them.
  auto with = [](auto change) {
    asset::RegionArtifact r = region();
    change(r);
    return asset::EncodeRegion(r);
  };
  // Encodes a minimal 1 × 1 region, then forces the version and the length. Resizing cuts the
  // record or pads it with zeros, so a row can sit exactly on a version's minimum or one byte
  // below it.
  auto version = [](uint32_t v, size_t len) {
    Bytes b = asset::EncodeRegion(asset::RegionArtifact{.W = 1, .H = 1, .PageW = 1, .PageH = 1});
    // The low byte is enough, as the other three bytes of the version are already 0.
    b[4] = uint8_t(v);
    b.resize(len);
    return b;
  };
  const std::string invalidBounds = "asset.bad_artifact: region artifact has invalid bounds";
  const std::string badTrim = "asset.bad_artifact: sprite trim is outside original source bounds";
  // The limits are tested from both sides: X 32 + W 32 = 64 touches the page edge and passes, 33 +
  // 32 = 65 does not. "trim too far" needs 9 + 32 = 41 of a source 40 wide. A pivot of exactly 1
  // passes, while 1.0001 and NaN fail.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"short", Bytes(47, 0), "asset.bad_artifact: not a sprite region artifact"},
      {"version 6", version(6, 96), "asset.bad_artifact: unsupported region artifact version version=6"},
      {"version 1 of 48 bytes", version(1, 48), ""},
      {"version 2 of 55 bytes", version(2, 55), "asset.bad_artifact: sprite region artifact is truncated"},
      {"version 5 of 95 bytes", version(5, 95), "asset.bad_artifact: sprite region artifact is truncated"},
      {"right edge", with([](auto& r) { r.X = 32; r.W = 32; r.SourceW = 0; r.SourceH = 0; r.TrimX = r.TrimY = 0; }), ""},
      {"past right edge", with([](auto& r) { r.X = 33; r.W = 32; }), invalidBounds},
      {"zero width", with([](auto& r) { r.W = 0; }), invalidBounds},
      {"x beyond page", with([](auto& r) { r.X = 65; r.W = 1; }), invalidBounds},
      {"source width only", with([](auto& r) { r.SourceW = 32; r.SourceH = 0; }), badTrim},
      {"trim without source", with([](auto& r) { r.SourceW = r.SourceH = 0; r.TrimX = 1; r.TrimY = 0; }), badTrim},
      {"trim too far", with([](auto& r) { r.TrimX = 9; }), badTrim},
      {"pivot 1", with([](auto& r) { r.HasPivot = true; r.Pivot = {1.0f, 0}; }), ""},
      {"pivot above 1", with([](auto& r) { r.HasPivot = true; r.Pivot = {1.0001f, 0}; }),
       "asset.bad_artifact: invalid sprite pivot"},
      {"pivot NaN", with([](auto& r) { r.HasPivot = true; r.Pivot = {0, std::nanf("")}; }),
       "asset.bad_artifact: invalid sprite pivot"},
  };
  for (const auto& c : cases) {
    auto d = asset::DecodeRegion(c.bytes);
    if (c.want.empty()) {
      EXPECT_TRUE(d) << c.name << ": " << text(d.error());
    } else {
      ASSERT_FALSE(d) << c.name;
      EXPECT_EQ(text(d.error()), c.want) << c.name;
    }
  }
  // An old version decodes its missing fields as zero.
  auto old = asset::DecodeRegion(version(1, 48));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->SourceW, 0);
  EXPECT_TRUE(old->Normal.IsZero());
  EXPECT_TRUE(old->Emission.IsZero());
  EXPECT_FALSE(old->HasPivot);
}

// Uses a bus name of 300 bytes to show the cut to 255, then an artifact with neither name nor
// data, which also serves as the base for the damaged inputs.
TEST(AudioArtifact, EncodeDecode) {
  const Bytes data = {9, 8, 7};
  asset::AudioArtifact a{.Format = asset::AudioVorbis, .Rate = 44100, .Channels = 2, .Frames = 1234,
                         .LoopStart = 10, .LoopEnd = 1200, .Gain = 0.5f, .Bus = std::string(300, 'b'),
                         .Stream = true, .Loop = true, .Data = data};
  Bytes b = asset::EncodeAudio(a);
  // Head, shortened bus name and the three data bytes, 304 in all.
  ASSERT_EQ(b.size(), 46u + 255u + 3u);
  // Stream is bit 0 and loop is bit 1, and both are set.
  EXPECT_EQ(b[9], 3);
  // The length has two bytes, low one first, and records the shortened name, not the original 300.
  EXPECT_EQ(b[44], 255);
  EXPECT_EQ(b[45], 0);
  auto d = asset::DecodeAudio(b);
  ASSERT_TRUE(d) << text(d.error());
  EXPECT_EQ(d->Bus, std::string(255, 'b'));
  EXPECT_TRUE(d->Stream);
  EXPECT_TRUE(d->Loop);
  EXPECT_EQ(d->Format, asset::AudioVorbis);
  EXPECT_EQ(std::tie(d->Rate, d->Channels, d->Frames, d->LoopStart, d->LoopEnd),
            std::tie(a.Rate, a.Channels, a.Frames, a.LoopStart, a.LoopEnd));
  EXPECT_EQ(d->Gain, 0.5f);
  EXPECT_EQ(Bytes(d->Data.begin(), d->Data.end()), data);

  // The smallest valid sound: the head ends the input, so the bus name and the data both begin at
  // its very end and are empty.
  asset::AudioArtifact empty{.Format = 1, .Rate = 48000, .Channels = 2};
  b = asset::EncodeAudio(empty);
  ASSERT_EQ(b.size(), 46u);
  d = asset::DecodeAudio(b);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Data.empty());
  EXPECT_EQ(d->Bus, "");

  // Each row copies the 46-byte artifact and changes one field. In "bus past end" a name length of
  // 1 asks for 47 bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"short", Bytes(45, 0), "asset.bad_artifact: not an audio artifact"},
      {"version", [&] { auto x = b; x[4] = 2; return x; }(), "asset.bad_artifact: unsupported audio artifact version version=2"},
      {"bus past end", [&] { auto x = b; x[44] = 1; return x; }(), "asset.bad_artifact: audio artifact is truncated"},
      {"three channels", [&] { auto x = b; x[10] = 3; return x; }(),
       "asset.bad_artifact: audio artifact has an invalid layout channels=3 rate=48000"},
      {"rate 0", [&] { auto x = b; x[12] = x[13] = x[14] = x[15] = 0; return x; }(),
       "asset.bad_artifact: audio artifact has an invalid layout channels=2 rate=0"},
  };
  for (const auto& c : cases) {
    auto r = asset::DecodeAudio(c.bytes);
    // Unlike the texture and region tables, this one has no rows that decode, so a success is
    // always a failure of the test.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(text(r.error()), c.want) << c.name;
  }
}

}  // namespace asset_artifacts_test
