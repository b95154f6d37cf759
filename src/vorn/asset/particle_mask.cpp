/*
 * Turns the alpha channel of a sprite or of a whole texture into a list of points. The id is first
 * tried as a sprite region, which names a page and a frame in it; with no region the id itself is
 * the page and the frame is all of it. The pixels come from a built-in texture or a decoded
 * artifact, and two passes over the frame count and then collect the points.
 */
#include "vorn/asset/particle_mask.hpp"

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset {

namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;

std::optional<std::vector<mathx::Vec2>> PrepareParticleMask(const ids::AssetID& id, uint8_t threshold,
                                                            const ArtifactReader& read) {
  std::optional<RegionArtifact> region;
  ids::AssetID page = id;
  if (Blob r = read(id, "spriteregion")) {
    // A region that is present but does not decode ends the call; the fallback to a plain page is
    // for ids without a region.
    auto d = DecodeRegion(*r);
    if (!d) return std::nullopt;
    region = *d;
    page = d->Page;
  }
  int64_t pageW = 0, pageH = 0;
  std::span<const uint8_t> pixels;
  TextureSemantic semantic = SemanticColor;
  Blob pageBytes;  // keeps the decoded pixels alive
  std::shared_ptr<const render::texture::Data> builtin = BuiltinTexture(page);
  if (builtin) {
    pageW = builtin->Width;
    pageH = builtin->Height;
    pixels = builtin->Pixels;
  } else {
    pageBytes = read(page, "texture");
    if (!pageBytes) pageBytes = read(page, "atlaspage");
    if (!pageBytes) return std::nullopt;
    auto t = DecodeTexture(*pageBytes);
    if (!t) return std::nullopt;
    pageW = t->Width;
    pageH = t->Height;
    pixels = t->Pixels;
    semantic = t->Semantic;
  }
  if (semantic != SemanticColor && semantic != SemanticData && semantic != SemanticMask && semantic != SemanticHeight)
    return std::nullopt;
  int64_t fx = 0, fy = 0, fw = pageW, fh = pageH, canvasW = pageW, canvasH = pageH, trimX = 0, trimY = 0;
  std::array<float, 2> pivot = {0.5f, 0.5f};
  if (region) {
    // The frame's coordinates hold for a page of the recorded size, so with another size they
    // would pick the wrong pixels.
    if (pageW != region->PageW || pageH != region->PageH) return std::nullopt;
    fx = region->X;
    fy = region->Y;
    fw = region->W;
    fh = region->H;
    // A source width of 0 means the frame was not trimmed, so the frame itself is the canvas.
    if (region->SourceW != 0) {
      canvasW = region->SourceW;
      canvasH = region->SourceH;
      trimX = region->TrimX;
      trimY = region->TrimY;
    } else {
      canvasW = fw;
      canvasH = fh;
    }
    if (region->HasPivot) pivot = region->Pivot;
  }
  if (fw <= 0 || fh <= 0 || fw * fh > 4194304) return std::nullopt;
  auto inMask = [&](int64_t col, int64_t row) {
    // Four bytes per pixel with alpha last: on a page 32 wide, a frame at 4, 4 has its first alpha
    // at (4 * 32 + 4) * 4 + 3 = 531.
    const uint8_t a = pixels[size_t(((fy + row) * pageW + fx + col) * 4 + 3)];
    return a != 0 && a >= threshold;
  };
  size_t n = 0;
  for (int64_t row = 0; row < fh; ++row)
    for (int64_t col = 0; col < fw; ++col) n += inMask(col, row);
  std::vector<mathx::Vec2> points;
  points.reserve(n);
  for (int64_t row = 0; row < fh; ++row)
    for (int64_t col = 0; col < fw; ++col)
      if (inMask(col, row))
        points.push_back(mathx::Vec2{(float(trimX + col) + 0.5f) / float(canvasW) - pivot[0],
                                     (float(trimY + row) + 0.5f) / float(canvasH) - pivot[1]});
  return points;
}

}  // namespace vorn::asset
