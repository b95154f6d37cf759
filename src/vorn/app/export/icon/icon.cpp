#include "vorn/app/export/icon/icon.hpp"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vorn/project/project.hpp"

namespace vorn::app::exporter::icon {

namespace errs = vorn::core::errs;

namespace {

using iconSpng = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;
errs::Error iconPNGError(int code) { return errs::Plain(std::string("png: ") + spng_strerror(code)); }

constexpr uint8_t iconSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Rounds halves away from zero.
double iconRound(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

uint8_t iconChannel(double value, double a) {
  return uint8_t(iconRound(std::clamp(value / a * 255.0, 0.0, 255.0)));
}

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
  for (int k = 0; k < 4; ++k) out[k] = total > 0 ? sum[k] / total : 0;
}

void iconBilinear(const std::vector<double>& buf, int sw, int sh, double fx, double fy, double out[4]) {
  const double x = std::clamp(fx, 0.0, double(sw - 1)), y = std::clamp(fy, 0.0, double(sh - 1));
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
    const uint32_t a = Pix8[i + 3] * 0x101u;
    for (int k = 0; k < 3; ++k) out[k] = double(uint32_t(Pix8[i + size_t(k)]) * 0x101u * a / 0xffffu);
    out[3] = a;
  } else {
    const uint32_t a = Pix16[i + 3];
    for (int k = 0; k < 3; ++k) out[k] = double(uint32_t(Pix16[i + size_t(k)]) * a / 0xffffu);
    out[3] = a;
  }
}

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
  iconSpng ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return invalid(errs::Plain("png: out of memory"));
  spng_set_image_limits(ctx.get(), MaxSide, MaxSide);
  spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26);
  if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r) return invalid(iconPNGError(r));
  spng_ihdr h{};
  if (int r = spng_get_ihdr(ctx.get(), &h); r) {
    // The header is read before any pixel: a stated size past the limit never decodes.
    if (r == SPNG_EWIDTH || r == SPNG_EHEIGHT || r == SPNG_EUSER_WIDTH || r == SPNG_EUSER_HEIGHT)
      return std::unexpected(errs::New("asset.import_failed", "the icon " + n + " is larger than " +
                                                                  std::to_string(MaxSide) + "x" + std::to_string(MaxSide)));
    return invalid(iconPNGError(r));
  }
  Image img{.W = int(h.width), .H = int(h.height)};
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
  img.Straight8 = h.bit_depth == 8 && (h.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                                       (h.color_type == SPNG_COLOR_TYPE_TRUECOLOR && hasTrns));
  const int fmt = img.Straight8 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGBA16;
  size_t size = 0;
  if (int r = spng_decoded_image_size(ctx.get(), fmt, &size); r) return invalid(iconPNGError(r));
  int r = 0;
  if (img.Straight8) {
    img.Pix8.resize(size);
    r = spng_decode_image(ctx.get(), img.Pix8.data(), size, fmt, SPNG_DECODE_TRNS);
  } else {
    img.Pix16.resize(size / 2);
    r = spng_decode_image(ctx.get(), img.Pix16.data(), size, fmt, SPNG_DECODE_TRNS);
  }
  if (r) return invalid(iconPNGError(r));
  if (img.W < 16 || img.H < 16)
    return std::unexpected(errs::New("asset.import_failed", "the icon " + n + " is smaller than 16x16"));
  return img;
}

errs::Result<std::vector<uint8_t>> PNG(const Image& in) {
  Image conv;
  const Image& img = in.Straight8 ? in : (conv = Resize(in, in.W, in.H));
  const auto fail = [](errs::Error cause) {
    return std::unexpected(errs::Wrap("vfs.io", "cannot encode the icon", std::move(cause)));
  };
  iconSpng ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return fail(errs::Plain("png: out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
  spng_ihdr h{};
  h.width = uint32_t(img.W);
  h.height = uint32_t(img.H);
  h.bit_depth = 8;
  h.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int r = spng_set_ihdr(ctx.get(), &h); r) return fail(iconPNGError(r));
  if (int r = spng_encode_image(ctx.get(), img.Pix8.data(), img.Pix8.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); r)
    return fail(iconPNGError(r));
  size_t len = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf) return fail(iconPNGError(err));
  std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  std::free(buf);
  return out;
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
      if (sx >= 1 && sy >= 1) {
        iconArea(buf, sw, sh, x * sx, y * sy, sx, sy, v);
      } else {
        iconBilinear(buf, sw, sh, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5, v);
      }
      const double a = v[3];
      if (a <= 0) continue;
      uint8_t* p = &out.Pix8[(size_t(y) * size_t(w) + size_t(x)) * 4];
      for (int k = 0; k < 3; ++k) p[k] = iconChannel(v[k], a);
      p[3] = uint8_t(std::min(255.0, iconRound(a / 65535.0 * 255.0)));
    }
  }
  return out;
}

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
