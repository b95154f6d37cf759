// Texture sizes and the validation of texture creation and updates.
#include <bit>
#include <cstdint>
#include <limits>

#include "vorn/gpu/device.hpp"

namespace vorn::gpu {

namespace errs = core::errs;

// A 2D texture counts as one layer even when Layers is 0. Other dimensions return Layers
// unchecked, so callers must expect zero or less.
int64_t TextureDesc::LayerCount() const { return Dimension == Texture2D ? 1 : Layers; }

// Counts halvings of the longer side down to 1: 256 x 100 gives bit_width(256) = 9. A size without
// area has no levels, and depth textures have one whatever Mips says.
int64_t TextureDesc::MipLevels() const {
  if (Width <= 0 || Height <= 0) return 0;
  if (!Mips || Format == FormatDepth) return 1;
  const uint64_t side = uint64_t(Width > Height ? Width : Height);
  return int64_t(std::bit_width(side));
}

std::optional<Extent> TextureDesc::SubresourceSize(TextureSubresource s) const {
  if (s.Layer < 0 || s.Layer >= LayerCount() || s.Mip < 0 || s.Mip >= MipLevels()) return std::nullopt;
  // Mip is below the bit length of a 64-bit side, so the shifts stay defined.
  int64_t w = Width >> s.Mip;
  int64_t h = Height >> s.Mip;
  // The shorter side reaches zero first and is held at 1: 10 x 3 at mip 3 shifts to 1 x 0 and
  // becomes 1 x 1.
  return Extent{w < 1 ? 1 : w, h < 1 ? 1 : h};
}

uint64_t TextureDesc::StorageBytes() const {
  const uint64_t bpp = uint64_t(StorageBytesPerPixel(Format));
  const int64_t layers = LayerCount();
  if (bpp == 0 || layers <= 0) return 0;
  uint64_t sum = 0;
  const int64_t levels = MipLevels();
  for (int64_t m = 0; m < levels; m++) {
    // Layer 0 exists because layers is positive and m stays below MipLevels(), so the optional
    // holds a value here.
    const Extent e = *SubresourceSize({0, m});
    sum += uint64_t(e.Width) * uint64_t(e.Height) * uint64_t(layers) * bpp;
  }
  return sum;
}

Status ValidateTextureDesc(const TextureDesc& d, const Capabilities& caps) {
  if (d.Width <= 0 || d.Height <= 0 || d.Width > caps.MaxTextureSize || d.Height > caps.MaxTextureSize) {
    return std::unexpected(errs::Plain("invalid texture dimensions"));
  }
  int64_t layers = 1;
  switch (d.Dimension) {
    case Texture2D:
      if (d.Layers < 0 || d.Layers > 1) return std::unexpected(errs::Plain("2D texture requires zero or one layer"));
      break;
    case Texture2DArray:
      if (!caps.TextureArrays || d.Layers <= 0 || d.Layers > caps.MaxArrayTextureLayers) {
        return std::unexpected(errs::Plain("texture array exceeds device layer capabilities"));
      }
      layers = d.Layers;
      break;
    default:
      return std::unexpected(errs::Plain("unknown texture dimension"));
  }
  if (StorageBytesPerPixel(d.Format) == 0) return std::unexpected(errs::Plain("unsupported texture format"));
  // Each product is tested before it is formed, so a huge size cannot wrap.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t upload = UploadBytesPerPixel(d.Format);
  int64_t need = d.Width;
  // For 2^32 x 2^32 the first round compares 2^32 with kMax / 2^32 = 2^31 - 1 and refuses before
  // multiplying.
  for (int64_t f : {d.Height, layers, upload}) {
    if (need > kMax / f) return std::unexpected(errs::Plain("texture data size overflows addressable memory"));
    need *= f;
  }
  // Absent data is allowed, but data that is present must cover level 0 of every layer, so a
  // present empty span is refused.
  if (d.Data && int64_t(d.Data->size()) < need) return std::unexpected(errs::Plain("texture data is too small"));
  return {};
}

Status ValidateTextureUpdate(const TextureDesc& d, const TextureUpdate& u) {
  const std::optional<Extent> e = d.SubresourceSize(u.Subresource);
  if (!e) return std::unexpected(errs::Plain("texture update subresource is out of range"));
  if (d.Format == FormatDepth) return std::unexpected(errs::Plain("depth texture updates are unsupported"));
  // The size is tested against the extent first, so the subtractions below cannot go negative, and
  // no sum of offset and size is formed that could overflow. At extent 4, width 4 and X 1, the
  // test is 1 > 0 and the update is refused.
  if (u.X < 0 || u.Y < 0 || u.Width <= 0 || u.Height <= 0 || u.Width > e->Width || u.Height > e->Height ||
      u.X > e->Width - u.Width || u.Y > e->Height - u.Height) {
    return std::unexpected(errs::Plain("texture update region is out of range"));
  }
  int64_t need = 0;
  // d need not have passed ValidateTextureDesc, so its extent may be large enough for the product
  // to overflow.
  const bool overflow = __builtin_mul_overflow(u.Width, u.Height, &need) ||
                        __builtin_mul_overflow(need, UploadBytesPerPixel(d.Format), &need);
  if (overflow || int64_t(u.Data.size()) < need) {
    return std::unexpected(errs::Plain("texture update data is too small"));
  }
  return {};
}

}  // namespace vorn::gpu
