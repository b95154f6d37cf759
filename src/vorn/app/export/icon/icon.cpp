/*
 * Decodes a PNG icon, resamples it to the sizes asked for and encodes it as PNG again. Decode
 * stores either 8-bit or 16-bit straight channels, and At hides the difference by reading both on
 * one 16-bit premultiplied scale. Resize averages or interpolates those values and divides the
 * colour by alpha again, so its result has the 8-bit form. PNG and the Sized overloads take either
 * form and go through Resize when the input is not in the 8-bit one.
 */
#include "vorn/app/export/icon/icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vorn/format/image/png.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter::icon {

namespace errs = vorn::core::errs;

namespace {

namespace iconimg = vorn::format::image;

errs::Error iconPNGError(const errs::Error& e) { return errs::Plain("png: " + e.Text(), e); }

constexpr uint8_t iconSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Rounds halves away from zero.
double iconRound(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Undoes the premultiplication: value and a share one scale, so their quotient is the straight
// channel from 0 to 1. The caller must rule out a zero alpha first.
uint8_t iconChannel(double value, double a) {
  return uint8_t(iconRound(std::clamp(value / a * 255.0, 0.0, 255.0)));
}

// Averages the source rectangle that one output pixel covers, weighting each source pixel by the
// area of its overlap. Going from 3 columns to 2, sx is 1.5, so output column 0 takes column 0
// with weight 1 and column 1 with weight 0.5.
void iconArea(const std::vector<double>& buf, int sw, int sh, double x0, double y0, double sx, double sy, double out[4]) {
  double sum[4] = {0, 0, 0, 0}, total = 0;
  for (int i = int(y0); i < std::ceil(y0 + sy) && i < sh; ++i) {
    const double cy = std::min(i + 1.0, y0 + sy) - std::max(double(i), y0);
    if (cy <= 0) continue;
    for (int j = int(x0); j < std::ceil(x0 + sx) && j < sw; ++j) {
      const double cx = std::min(j + 1.0, x0 + sx) - std::max(double(j), x0);
      if (cx <= 0) continue;
      const double w = cx * cy;
      const double* p = &buf[(size_t(i) * size_t(sw) + size_t(j)) * 4];
      for (int k = 0; k < 4; ++k) sum[k] += p[k] * w;
      total += w;
    }
  }
  // Dividing by the weight actually gathered keeps the average right where the rectangle is cut
  // off at the image's edge.
  for (int k = 0; k < 4; ++k) out[k] = total > 0 ? sum[k] / total : 0;
}

void iconBilinear(const std::vector<double>& buf, int sw, int sh, double fx, double fy, double out[4]) {
  const double x = std::clamp(fx, 0.0, double(sw - 1)), y = std::clamp(fy, 0.0, double(sh - 1));
  // On the last column or row both neighbours are the same pixel, which keeps the reads inside
  // buf.
  const int x0 = int(x), x1 = std::min(x0 + 1, sw - 1), y0 = int(y), y1 = std::min(y0 + 1, sh - 1);
  const double tx = x - x0, ty = y - y0;
  auto p = [&](int px, int py, int k) { return buf[(size_t(py) * size_t(sw) + size_t(px)) * 4 + size_t(k)]; };
  for (int k = 0; k < 4; ++k) {
    const double top = p(x0, y0, k) * (1 - tx) + p(x1, y0, k) * tx;
    const double bottom = p(x0, y1, k) * (1 - tx) + p(x1, y1, k) * tx;
    out[k] = top * (1 - ty) + bottom * ty;
  }
}

}  // namespace

void Image::At(int x, int y, double out[4]) const {
  const size_t i = (size_t(y) * size_t(W) + size_t(x)) * 4;
  if (Straight8) {
    // Multiplying by 0x101 widens 8 bits to 16 exactly: 255 becomes 65535. The product of two such
    // values still fits in 32 unsigned bits.
    const uint32_t a = Pix8[i + 3] * 0x101u;
    for (int k = 0; k < 3; ++k) out[k] = double(uint32_t(Pix8[i + size_t(k)]) * 0x101u * a / 0xffffu);
    out[3] = a;
  } else {
    const uint32_t a = Pix16[i + 3];
    for (int k = 0; k < 3; ++k) out[k] = double(uint32_t(Pix16[i + size_t(k)]) * a / 0xffffu);
    out[3] = a;
  }
}

// The strict comparisons keep the first of equally wide members. The reference points into
// Members, so it lasts only as long as they stay unchanged.
const Image& Set::Size(int n) const {
  const Image* wider = nullptr;
  const Image* narrower = nullptr;
  for (const auto& m : Members) {
    if (m.W == n && m.H == n) return m;
    if (m.W > n && (!wider || m.W < wider->W)) wider = &m;
    if (m.W < n && (!narrower || m.W > narrower->W)) narrower = &m;
  }
  return wider ? *wider : *narrower;
}

errs::Result<Image> Load(const std::string& path) {
  auto bytes = project::ReadFile(path);
  if (!bytes)
    return std::unexpected(errs::Wrap("vfs.not_found", "the icon file cannot be read", bytes.error(), errs::F("path", path)));
  return Decode(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), path);
}

errs::Result<Image> Decode(std::span<const uint8_t> bytes, std::string_view name) {
  const std::string n(name);
  if (bytes.size() < 8 || std::memcmp(bytes.data(), iconSignature, 8) != 0)
    return std::unexpected(errs::New("asset.import_failed", "the icon " + n + " is not a PNG file"));
  const auto invalid = [&](errs::Error cause) {
    return std::unexpected(errs::Wrap("asset.import_failed", "the icon " + n + " is not a valid PNG", std::move(cause)));
  };
  auto d = iconimg::PNGDecoder::Open(
      bytes, iconimg::PNGLimits{.MaxWidth = MaxSide, .MaxHeight = MaxSide, .MaxChunk = 1u << 24, .MaxChunkCache = 1u << 26});
  if (!d) {
    // The header is read before any pixel: a stated size past the limit never decodes.
    if (iconimg::PNGTooLarge(d.error()))
      return std::unexpected(errs::New("asset.import_failed", "the icon " + n + " is larger than " +
                                                                  std::to_string(MaxSide) + "x" + std::to_string(MaxSide)));
    return invalid(iconPNGError(d.error()));
  }
  const iconimg::PNGHeader& h = d->Header();
  Image img{.W = int(h.Width), .H = int(h.Height)};
  // Other layouts, 8-bit RGB without transparency among them, take the 16-bit path.
  img.Straight8 = h.BitDepth == 8 && (h.ColorType == 6 || (h.ColorType == 2 && d->HasTransparency()));
  auto size = img.Straight8 ? d->Size8() : d->Size16();
  if (!size) return invalid(iconPNGError(size.error()));
  errs::Status r;
  if (img.Straight8) {
    img.Pix8.resize(*size);
    r = d->Decode(std::span<uint8_t>(img.Pix8));
  } else {
    // The decoder's size is in bytes, and each element takes two.
    img.Pix16.resize(*size / 2);
    r = d->Decode(std::span<uint16_t>(img.Pix16));
  }
  if (!r) return invalid(iconPNGError(r.error()));
  // Checked after decoding, so a small file that is also damaged is reported as invalid, not as
  // too small.
  if (img.W < 16 || img.H < 16)
    return std::unexpected(errs::New("asset.import_failed", "the icon " + n + " is smaller than 16x16"));
  return img;
}

errs::Result<std::vector<uint8_t>> PNG(const Image& in) {
  Image conv;
  // Binds without copying to either in or conv. At the same size, Resize only converts the
  // channels to 8 bits.
  const Image& img = in.Straight8 ? in : (conv = Resize(in, in.W, in.H));
  const auto fail = [](errs::Error cause) {
    return std::unexpected(errs::Wrap("vfs.io", "cannot encode the icon", std::move(cause)));
  };
  auto png = iconimg::EncodePNG(img.Pix8, uint32_t(img.W), uint32_t(img.H), 9);
  if (!png) return fail(iconPNGError(png.error()));
  return std::move(*png);
}

Image Resize(const Image& img, int w, int h) {
  const int sw = img.W, sh = img.H;
  std::vector<double> buf(size_t(sw) * size_t(sh) * 4);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) img.At(x, y, &buf[(size_t(y) * size_t(sw) + size_t(x)) * 4]);
  Image out{.W = w, .H = h, .Straight8 = true, .Pix8 = std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  const double sx = double(sw) / w, sy = double(sh) / h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double v[4];
      // Averaging is used only when neither axis grows.
      if (sx >= 1 && sy >= 1) {
        iconArea(buf, sw, sh, x * sx, y * sy, sx, sy, v);
      } else {
        // The halves align pixel centres: when doubling, output pixel 1 reads the source at 0.25.
        iconBilinear(buf, sw, sh, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5, v);
      }
      const double a = v[3];
      // Skipping leaves the pixel at its initial zeros and avoids a division by zero alpha.
      if (a <= 0) continue;
      uint8_t* p = &out.Pix8[(size_t(y) * size_t(w) + size_t(x)) * 4];
      for (int k = 0; k < 3; ++k) p[k] = iconChannel(v[k], a);
      p[3] = uint8_t(std::min(255.0, iconRound(a / 65535.0 * 255.0)));
    }
  }
  return out;
}

// The result refers to img or to scratch, so both must outlive its use. A source that is not
// square is stretched to n by n.
const Image& Sized(const Image& img, int n, Image& scratch) {
  if (img.Straight8 && img.W == n && img.H == n) return img;
  scratch = Resize(img, n, n);
  return scratch;
}

Image Sized(const Image& img, int n) {
  Image scratch;
  return Sized(img, n, scratch);
}

Image Sized(const Set& s, int n) { return Sized(s.Size(n), n); }

}  // namespace vorn::app::exporter::icon
