/*
 * Holds RGBA images in memory and works out which part of a texture a sprite shows. Images come
 * from New, Solid or DecodePNG with four bytes a pixel; Premultiply converts their colours in
 * place and sets a flag so that it happens once. Regions start with Whole and are narrowed by Sub
 * or Grid, which compute UVs from texel rectangles. A trimmed region also remembers the size of
 * its untrimmed source and where the kept part lies in it, and the region methods work in those
 * source coordinates.
 */
#include "vorn/render/texture/texture.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "vorn/format/image/png.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::render::texture {

namespace errs = core::errs;
namespace mathx = core::mathx;

// The pixels start as transparent black. A size that is not positive leaves Pixels empty, and
// Validate refuses such data later.
Data New(int64_t width, int64_t height, gpu::TextureFormat format) {
  Data d;
  d.Width = width;
  d.Height = height;
  d.Format = format;
  if (width > 0 && height > 0) d.Pixels.assign(size_t(width) * size_t(height) * 4, 0);
  return d;
}

Data Solid(int64_t width, int64_t height, mathx::Color c) {
  Data d = New(width, height, gpu::FormatSRGBA8);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) d.SetPixel(x, y, c);
  return d;
}

// Takes a linear colour and encodes it when the format is sRGB; alpha is stored as it is.
// Positions outside the image are ignored.
void Data::SetPixel(int64_t x, int64_t y, mathx::Color c) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  if (Format == gpu::FormatSRGBA8) c = {mathx::LinearToSRGB(c.R), mathx::LinearToSRGB(c.G), mathx::LinearToSRGB(c.B), c.A};
  const uint32_t p = c.PackRGBA8();
  const size_t at = size_t(x + y * Width) * 4;
  // Guards against Pixels being shorter than the width and height call for.
  if (at + 3 >= Pixels.size()) return;
  // The packed value is written low byte first by shifting, so the result does not depend on the
  // machine's byte order.
  Pixels[at] = uint8_t(p);
  Pixels[at + 1] = uint8_t(p >> 8);
  Pixels[at + 2] = uint8_t(p >> 16);
  Pixels[at + 3] = uint8_t(p >> 24);
}

namespace {

// Adding 0.5 rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t textureUnitByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return uint8_t(v * 255.0f + 0.5f);
}

// Entry [a·256 + v]: the stored sRGB value v decoded to linear light, multiplied by alpha
// and encoded again. Rows 0 and 255 are never read.
const std::array<uint8_t, 65536>& premultipliedSRGBTable() {
  static std::once_flag once;
  static std::array<uint8_t, 65536> table{};
  // The first caller fills the table while others wait, so later reads need no lock.
  std::call_once(once, [] {
    // Each stored value is decoded once, not once a row: the table is made at start-up.
    std::array<float, 256> linear{};
    for (int v = 0; v <= 255; ++v) linear[size_t(v)] = mathx::SRGBToLinear(float(v) / 255.0f);
    for (int a = 1; a <= 254; ++a) {
      const float fa = float(a) / 255.0f;
      for (int v = 0; v <= 255; ++v)
        table[size_t(a * 256 + v)] = textureUnitByte(mathx::LinearToSRGB(linear[size_t(v)] * fa));
    }
  });
  return table;
}

}  // namespace

uint8_t premultipliedSRGB(uint8_t a, uint8_t v) { return premultipliedSRGBTable()[size_t(a) * 256 + v]; }

void Data::Premultiply() {
  // Multiplying by alpha twice would darken the image, so a second call does nothing. Data marked
  // NonColor is left alone as well.
  if (Premultiplied || NonColor) return;
  const std::array<uint8_t, 65536>* table = nullptr;
  for (size_t i = 0; i + 3 < Pixels.size(); i += 4) {
    const uint8_t a = Pixels[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      Pixels[i] = Pixels[i + 1] = Pixels[i + 2] = 0;
      continue;
    }
    if (Format == gpu::FormatSRGBA8) {
      // The table is fetched at the first translucent pixel, so an image with only opaque or empty
      // pixels does not cause it to be built.
      if (table == nullptr) table = &premultipliedSRGBTable();
      for (size_t c = 0; c < 3; ++c) Pixels[i + c] = (*table)[size_t(a) * 256 + Pixels[i + c]];
    } else {
      const float fa = float(a) / 255.0f;
      // Without the sRGB curve a plain product is enough: 200 at alpha 128 gives about 100.4,
      // stored as 100.
      for (size_t c = 0; c < 3; ++c) Pixels[i + c] = textureUnitByte(float(Pixels[i + c]) / 255.0f * fa);
    }
  }
  Premultiplied = true;
}

errs::Status Data::Validate() const {
  if (Width < 1 || Height < 1)
    return std::unexpected(
        errs::New("gpu.resource", "texture data has non-positive size", errs::F("w", Width), errs::F("h", Height)));
  // Sizes beyond the address space cannot be backed by Pixels anyway.
  const unsigned __int128 need = (unsigned __int128)uint64_t(Width) * uint64_t(Height) * 4u;
  if (need > Pixels.size())
    return std::unexpected(
        errs::New("gpu.resource", "texture data too small", errs::F("len", uint64_t(Pixels.size()))));
  return {};
}

namespace {

namespace texpng = vorn::format::image;

errs::Error texturePngError(const errs::Error& e) { return errs::Wrap("vfs.io", "png decode failed", e); }

}  // namespace

// The format is just recorded in the result; the bytes are not converted to it. The pixels come
// out with straight alpha, so Premultiply is still to be called where premultiplied colour is
// wanted.
errs::Result<Data> DecodePNG(std::span<const uint8_t> png, gpu::TextureFormat format) {
  // PNG files come from users and agents: the codec's size limits keep them from asking
  // for gigabytes, and an ancillary chunk with a bad checksum is only skipped.
  auto dec = texpng::PNGDecoder::Open(png, texpng::PNGLimits{.DropBadAncillary = true});
  if (!dec) return std::unexpected(texturePngError(dec.error()));
  const texpng::PNGHeader& ihdr = dec->Header();

  Data d = New(int64_t(ihdr.Width), int64_t(ihdr.Height), format);
  if (ihdr.BitDepth <= 8 && !ihdr.Indexed()) {
    // 8-bit colour types decode to straight RGBA, copied as they come.
    auto n = dec->Size8();
    if (!n) return std::unexpected(texturePngError(n.error()));
    // The decoder writes straight into Pixels, so its size must agree with the buffer before
    // decoding starts.
    if (*n != d.Pixels.size()) return std::unexpected(texturePngError(errs::Plain("arithmetic overflow")));
    if (auto ok = dec->Decode(std::span<uint8_t>(d.Pixels)); !ok) return std::unexpected(texturePngError(ok.error()));
    return d;
  }
  // Palettes and 16-bit images go through 16-bit premultiplied colour and back, the way
  // a general image conversion does, so their bytes match other decoders exactly.
  auto n = dec->Size16();
  if (!n) return std::unexpected(texturePngError(n.error()));
  // Size16 counts bytes, and a sample takes two.
  std::vector<uint16_t> wide(*n / 2);
  if (auto ok = dec->Decode(std::span<uint16_t>(wide)); !ok) return std::unexpected(texturePngError(ok.error()));
  if (wide.size() != d.Pixels.size()) return std::unexpected(texturePngError(errs::Plain("arithmetic overflow")));
  for (size_t i = 0; i + 3 < wide.size(); i += 4) {
    const uint32_t a = wide[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Both products stay within uint32_t, since 65535 × 65535 is below 2^32. A sample of 65535
      // at alpha 32768 becomes 32768, then 65535 again, and is stored as 255. With alpha 0 the
      // colour becomes 0 and the division is skipped.
      const uint32_t pre = uint32_t(wide[i + c]) * a / 0xffff;
      d.Pixels[i + c] = uint8_t(a > 0 && a < 0xffff ? (pre * 0xffff / a) >> 8 : pre >> 8);
    }
    d.Pixels[i + 3] = uint8_t(a >> 8);
  }
  return d;
}

errs::Result<Data> DecodePNG(vfs::File& f, gpu::TextureFormat format) {
  const int64_t size = f.Size();
  // The size is checked before the buffer is allocated; the limit is 1 GiB.
  if (size < 0 || size > (int64_t(1) << 30))
    return std::unexpected(errs::Wrap("vfs.io", "png decode failed", errs::Plain("file too large")));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    auto r = f.Read(std::span<uint8_t>(bytes).subspan(got));
    if (!r) return std::unexpected(errs::Wrap("vfs.io", "png decode failed", r.error()));
    // A read of zero bytes ends the loop early, and the resize below then drops the unread tail.
    if (*r == 0) break;
    got += *r;
  }
  bytes.resize(got);
  return DecodePNG(bytes, format);
}

// ---- regions ------------------------------------------------------------------------

Region Whole(gpu::Texture t, int64_t width, int64_t height) {
  Region r;
  r.Texture = t;
  r.UVMin = {0, 0};
  r.UVMax = {1, 1};
  r.W = uint16_t(width);
  r.H = uint16_t(height);
  return r;
}

// A zero source size means that none was recorded, so the region counts as untrimmed.
bool Region::Trimmed() const {
  return SourceW != 0 && SourceH != 0 && (SourceW != W || SourceH != H || TrimX != 0 || TrimY != 0);
}

mathx::Vec2 Region::Size() const {
  if (SourceW != 0 && SourceH != 0) return {float(SourceW), float(SourceH)};
  return {float(W), float(H)};
}

// Takes a rectangle in texels relative to this region and does not clip it when the region is
// untrimmed. On a whole texture 128 wide, x 124 with w 2 gives U from 124/128 to 126/128.
Region Region::Sub(int64_t x, int64_t y, int64_t w, int64_t h) const {
  if (Trimmed()) return trimmedSub(x, y, w, h);
  // An empty region has no texel size to divide by.
  if (W == 0 || H == 0) return *this;
  const float du = (UVMax.X - UVMin.X) / float(W);
  const float dv = (UVMax.Y - UVMin.Y) / float(H);
  Region r;
  r.Texture = Texture;
  r.UVMin = {UVMin.X + float(x) * du, UVMin.Y + float(y) * dv};
  r.UVMax = {UVMin.X + float(x + w) * du, UVMin.Y + float(y + h) * dv};
  r.W = uint16_t(w);
  r.H = uint16_t(h);
  return r;
}

// Cuts the requested rectangle, given in source coordinates, down to the part that was kept. With
// TrimX 4 and W 10, asking for x 0 and w 8 keeps 4 to 8: the result has W 4, TrimX 4 and SourceW
// 8. If nothing kept is touched, an empty region is returned.
Region Region::trimmedSub(int64_t x, int64_t y, int64_t w, int64_t h) const {
  if (w <= 0 || h <= 0) return {};
  const int64_t right = uint16_t(TrimX + W);
  const int64_t bottom = uint16_t(TrimY + H);
  const int64_t x0 = std::max<int64_t>(x, TrimX);
  const int64_t x1 = std::min<int64_t>(right, x + w);
  const int64_t y0 = std::max<int64_t>(y, TrimY);
  const int64_t y1 = std::min<int64_t>(bottom, y + h);
  if (x0 >= x1 || y0 >= y1) return {};
  const float du = (UVMax.X - UVMin.X) / float(W);
  const float dv = (UVMax.Y - UVMin.Y) / float(H);
  Region r;
  r.SourceW = uint16_t(w);
  r.SourceH = uint16_t(h);
  r.TrimX = uint16_t(x0 - x);
  r.TrimY = uint16_t(y0 - y);
  r.Texture = Texture;
  r.W = uint16_t(x1 - x0);
  r.H = uint16_t(y1 - y0);
  r.UVMin = {UVMin.X + float(x0 - TrimX) * du, UVMin.Y + float(y0 - TrimY) * dv};
  r.UVMax = {UVMin.X + float(x1 - TrimX) * du, UVMin.Y + float(y1 - TrimY) * dv};
  return r;
}

// Cells are numbered row by row from 0, so index 5 in 4 columns is column 1, row 1. The cell size
// is rounded down: a width of 100 in 3 columns gives cells of 33 and leaves one texel unused.
Region Region::Grid(int64_t cols, int64_t rows, int64_t index) const {
  if (cols <= 0 || rows <= 0) return *this;
  const mathx::Vec2 s = Size();
  const int64_t cw = int64_t(s.X) / cols;
  const int64_t ch = int64_t(s.Y) / rows;
  return Sub((index % cols) * cw, (index / cols) * ch, cw, ch);
}

Region Region::FlippedX() const {
  Region r = *this;
  std::swap(r.UVMin.X, r.UVMax.X);
  // The margin on the other side becomes the leading one: source 20, trim 4 and width 10 give 20 -
  // 4 - 10 = 6.
  if (Trimmed()) r.TrimX = uint16_t(SourceW - TrimX - W);
  return r;
}

Region Region::FlippedY() const {
  Region r = *this;
  std::swap(r.UVMin.Y, r.UVMax.Y);
  if (Trimmed()) r.TrimY = uint16_t(SourceH - TrimY - H);
  return r;
}

// Returns left, top, right and bottom of the drawn part as fractions of the full source quad; an
// untrimmed region fills it from 0 to 1.
std::array<float, 4> Region::LocalRect() const {
  std::array<float, 4> r{0, 0, 1, 1};
  if (Trimmed()) {
    r = {float(TrimX) / float(SourceW), float(TrimY) / float(SourceH), float(uint16_t(TrimX + W)) / float(SourceW),
         float(uint16_t(TrimY + H)) / float(SourceH)};
  }
  // A flip is recognised by reversed UVs. With source 20, trim 6 and width 10 the sides 0.3 and
  // 0.8 become 0.7 and 0.2, so the corners run in the same reversed order as the UVs.
  if (UVMin.X > UVMax.X) {
    r[0] = 1 - r[0];
    r[2] = 1 - r[2];
  }
  if (UVMin.Y > UVMax.Y) {
    r[1] = 1 - r[1];
    r[3] = 1 - r[3];
  }
  return r;
}

}  // namespace vorn::render::texture
