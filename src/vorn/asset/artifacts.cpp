/*
 * Writes and reads the binary records for textures, sprite regions and sounds. Each encoder lays
 * out a fixed head, and the matching decoder reads the same byte offsets back, so a change to one
 * side has to be made on the other. The decoders check length and magic first, then the version,
 * then the remaining sizes and the values, and return an error at the first check that fails.
 * Texture and sound heads are built by appending, while a region is filled in at fixed offsets.
 * Pixels and sound data are not copied on decoding but point into the input.
 */
#include "vorn/asset/artifacts.hpp"

#include <cmath>
#include <cstring>

#include "vorn/asset/internal.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
using errs::F;

namespace artifacts_detail {

// Magic, version, width and height take 4 bytes each, followed by four single bytes.
constexpr size_t kTextureHead = 20;
// Everything up to and including the 16-bit length of the bus name at offset 44; the name and the
// sound data follow.
constexpr size_t kAudioHead = 46;

// The length a region artifact of this version needs.
size_t regionMinimum(uint32_t version) {
  // Indexed by version, so the caller must have checked that it lies in 1 to 5. The steps are the
  // fields each version added: source size and trim (8 bytes), normal page (16), emission page
  // (16) and pivot (8).
  static constexpr size_t kMin[] = {0, 48, 56, 72, 88, 96};
  return kMin[version];
}

}  // namespace artifacts_detail

// The order of the puts defines the offsets that DecodeTexture reads. A 2 × 1 texture gives 20 + 8
// = 28 bytes.
std::vector<uint8_t> EncodeTexture(const TextureArtifact& t) {
  std::vector<uint8_t> b;
  b.reserve(artifacts_detail::kTextureHead + t.Pixels.size());
  detail::putText(b, "VNTX");
  detail::putU32(b, 3);
  detail::putU32(b, uint32_t(t.Width));
  detail::putU32(b, uint32_t(t.Height));
  detail::putU8(b, t.Format);
  detail::putU8(b, t.Filter);
  detail::putU8(b, t.Mips ? 1 : 0);
  detail::putU8(b, t.Semantic);
  detail::putBytes(b, t.Pixels);
  return b;
}

errs::Result<TextureArtifact> DecodeTexture(std::span<const uint8_t> b) {
  // With 20 bytes present, every fixed offset read below, up to b[19], is inside the input.
  if (b.size() < artifacts_detail::kTextureHead || !detail::magicIs(b, "VNTX")) return std::unexpected(detail::badArtifact("not a texture artifact"));
  const uint32_t version = detail::getU32(&b[4]);
  if (version < 1 || version > 3)
    return std::unexpected(detail::badArtifact("unsupported texture artifact version").With(F("version", version)));
  TextureArtifact t;
  const uint32_t w = detail::getU32(&b[8]);
  const uint32_t h = detail::getU32(&b[12]);
  const uint8_t format = b[16];
  // Version 1 gave byte 19 no meaning, so whatever it holds is ignored and the texture counts as
  // colour.
  const uint8_t semantic = version >= 2 ? b[19] : 0;
  t.Filter = gpu::FilterMode(b[17]);
  t.Mips = b[18] != 0;
  // Semantics beyond "height" arrived with version 3; only colour and emission RGB may be
  // sRGB-encoded.
  const bool fits = (version >= 3 || semantic <= SemanticHeight) && semantic <= SemanticCookieMask &&
                    (semantic == SemanticColor || semantic == SemanticEmissionRGB || format == gpu::FormatRGBA8) &&
                    format <= gpu::FormatSRGBA8;
  // For example, semantic 7 passes in version 3 but not in version 2, and sRGB pixels pass with
  // semantic 5 but not with 2.
  if (!fits) return std::unexpected(detail::badArtifact("texture artifact has incompatible format and semantic"));
  // Compared by division so that width × height × 4 is never formed.
  const uint64_t bytes = b.size() - artifacts_detail::kTextureHead;
  // Whole pixels only; a remainder of one to three bytes does not count. With 23 bytes and a 3 × 2
  // texture this is 5, and 5 / 3 = 1 row is fewer than 2, so it is refused; 24 bytes give 6 / 3 =
  // 2 and pass. The test for w == 0 must come before the division.
  const uint64_t pixels = bytes / 4;
  if (w == 0 || h == 0 || w > pixels || pixels / w < h)
    return std::unexpected(
        detail::badArtifact("texture artifact is truncated").With(F("w", w), F("h", h), F("bytes", bytes)));
  t.Width = w;
  t.Height = h;
  t.Format = gpu::TextureFormat(format);
  t.Semantic = TextureSemantic(semantic);
  t.Pixels = b.subspan(artifacts_detail::kTextureHead);
  return t;
}

std::vector<uint8_t> EncodeRegion(const RegionArtifact& r) {
  // Starts out zeroed, so bytes 45 to 47, which no field uses, always have the same value.
  std::vector<uint8_t> b(r.HasPivot ? 96 : 88, 0);
  std::memcpy(b.data(), "VNRG", 4);
  // The version follows from the pivot alone and must agree with the size chosen above, since the
  // decoder derives the needed length from it.
  detail::setU32(&b[4], r.HasPivot ? 5 : 4);
  detail::setID(&b[8], r.Page);
  detail::setU32(&b[24], uint32_t(r.X));
  detail::setU32(&b[28], uint32_t(r.Y));
  detail::setU32(&b[32], uint32_t(r.W));
  detail::setU32(&b[36], uint32_t(r.H));
  // Page sides have 16 bits. A side of 65536 would be stored as 0, which DecodeRegion refuses.
  detail::setU16(&b[40], uint16_t(r.PageW));
  detail::setU16(&b[42], uint16_t(r.PageH));
  b[44] = r.Filter;
  detail::setU16(&b[48], uint16_t(r.SourceW));
  detail::setU16(&b[50], uint16_t(r.SourceH));
  detail::setU16(&b[52], uint16_t(r.TrimX));
  detail::setU16(&b[54], uint16_t(r.TrimY));
  detail::setID(&b[56], r.Normal);
  detail::setID(&b[72], r.Emission);
  if (r.HasPivot) {
    detail::setF32(&b[88], r.Pivot[0]);
    detail::setF32(&b[92], r.Pivot[1]);
  }
  return b;
}

errs::Result<RegionArtifact> DecodeRegion(std::span<const uint8_t> b) {
  // 48 bytes is the length of the oldest version. Newer ones are checked again once the version is
  // known.
  if (b.size() < 48 || !detail::magicIs(b, "VNRG")) return std::unexpected(detail::badArtifact("not a sprite region artifact"));
  const uint32_t version = detail::getU32(&b[4]);
  if (version < 1 || version > 5)
    return std::unexpected(detail::badArtifact("unsupported region artifact version").With(F("version", version)));
  if (b.size() < artifacts_detail::regionMinimum(version)) return std::unexpected(detail::badArtifact("sprite region artifact is truncated"));
  RegionArtifact r;
  r.Page = detail::getID(&b[8]);
  r.X = detail::getU32(&b[24]);
  r.Y = detail::getU32(&b[28]);
  r.W = detail::getU32(&b[32]);
  r.H = detail::getU32(&b[36]);
  r.PageW = detail::getU16(&b[40]);
  r.PageH = detail::getU16(&b[42]);
  r.Filter = gpu::FilterMode(b[44]);
  // Fields that an older version lacks keep their zero defaults, which the trim check below reads
  // as "not trimmed".
  if (version >= 2) {
    r.SourceW = detail::getU16(&b[48]);
    r.SourceH = detail::getU16(&b[50]);
    r.TrimX = detail::getU16(&b[52]);
    r.TrimY = detail::getU16(&b[54]);
  }
  if (version >= 3) r.Normal = detail::getID(&b[56]);
  if (version >= 4) r.Emission = detail::getID(&b[72]);
  if (version >= 5) {
    r.HasPivot = true;
    r.Pivot = {detail::getF32(&b[88]), detail::getF32(&b[92])};
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    for (float p : r.Pivot)
      if (!(p >= 0 && p <= 1)) return std::unexpected(detail::badArtifact("invalid sprite pivot"));
  }
  // The offset is compared with the page before it is subtracted, so the remaining room is not
  // negative. On a page 64 wide, X 32 with W 32 just fits, while X 33 leaves 31 and fails.
  if (r.W <= 0 || r.H <= 0 || r.PageW <= 0 || r.PageH <= 0 || r.X > r.PageW || r.Y > r.PageH || r.W > r.PageW - r.X ||
      r.H > r.PageH - r.Y)
    return std::unexpected(detail::badArtifact("region artifact has invalid bounds"));
  // One source side alone is enough to count as trimmed, and then both must be set. With a source
  // width of 40 and W 32, a trim of 4 leaves 36 and fits; a trim of 9 leaves 31 and fails.
  const bool trimmed = r.SourceW != 0 || r.SourceH != 0;
  const bool trimOK = trimmed ? r.SourceW != 0 && r.SourceH != 0 && r.TrimX <= r.SourceW && r.TrimY <= r.SourceH &&
                                    r.W <= r.SourceW - r.TrimX && r.H <= r.SourceH - r.TrimY
                              : r.TrimX == 0 && r.TrimY == 0;
  if (!trimOK) return std::unexpected(detail::badArtifact("sprite trim is outside original source bounds"));
  return r;
}

std::vector<uint8_t> EncodeAudio(const AudioArtifact& a) {
  // The cut counts bytes, not characters.
  const size_t n = std::min<size_t>(a.Bus.size(), 255);
  std::vector<uint8_t> b;
  b.reserve(artifacts_detail::kAudioHead + n + a.Data.size());
  detail::putText(b, "VNAU");
  detail::putU32(b, 1);
  detail::putU8(b, a.Format);
  // Bit 0 is streaming and bit 1 is looping, so a sound with both stores 3.
  detail::putU8(b, uint8_t((a.Stream ? 1 : 0) | (a.Loop ? 2 : 0)));
  detail::putU16(b, uint16_t(a.Channels));
  detail::putU32(b, uint32_t(a.Rate));
  detail::putU64(b, uint64_t(a.Frames));
  detail::putU64(b, uint64_t(a.LoopStart));
  detail::putU64(b, uint64_t(a.LoopEnd));
  detail::putF32(b, a.Gain);
  detail::putU16(b, uint16_t(n));
  detail::putText(b, std::string_view(a.Bus).substr(0, n));
  detail::putBytes(b, a.Data);
  return b;
}

errs::Result<AudioArtifact> DecodeAudio(std::span<const uint8_t> b) {
  if (b.size() < artifacts_detail::kAudioHead || !detail::magicIs(b, "VNAU")) return std::unexpected(detail::badArtifact("not an audio artifact"));
  const uint32_t version = detail::getU32(&b[4]);
  if (version != 1)
    return std::unexpected(detail::badArtifact("unsupported audio artifact version").With(F("version", version)));
  const size_t n = detail::getU16(&b[44]);
  // The bus length comes from the input itself, so the size is checked a second time before the
  // name and the data behind it are taken.
  if (b.size() < artifacts_detail::kAudioHead + n) return std::unexpected(detail::badArtifact("audio artifact is truncated"));
  AudioArtifact a;
  a.Format = b[8];
  a.Stream = (b[9] & 1) != 0;
  a.Loop = (b[9] & 2) != 0;
  a.Channels = detail::getU16(&b[10]);
  a.Rate = detail::getU32(&b[12]);
  a.Frames = int64_t(detail::getU64(&b[16]));
  a.LoopStart = int64_t(detail::getU64(&b[24]));
  a.LoopEnd = int64_t(detail::getU64(&b[32]));
  a.Gain = detail::getF32(&b[40]);
  a.Bus.assign(reinterpret_cast<const char*>(b.data()) + artifacts_detail::kAudioHead, n);  // n may be 0 at the end
  a.Data = b.subspan(artifacts_detail::kAudioHead + n);
  // The rate was read as an unsigned 32-bit number, so the only value refused here is 0.
  if ((a.Channels != 1 && a.Channels != 2) || a.Rate <= 0)
    return std::unexpected(
        detail::badArtifact("audio artifact has an invalid layout").With(F("channels", a.Channels), F("rate", a.Rate)));
  return a;
}

}  // namespace vorn::asset
