/*
 * Shrinks preview pixels, converts their colour values and keeps the results as PNG files.
 * Downscale, Straight and EncodeRGB work on plain byte buffers and know nothing of files, while
 * Store turns a key into a path under root_. The store's calls share one order: check the key
 * where there is one, check the folders with Confined, and only then open or write a file. Both
 * writers go through storeEncode and hand finished PNG bytes to an atomic write.
 */
#include "vorn/editor/core/preview/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/format/image/png.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::preview {

namespace fs = std::filesystem;

namespace {

namespace storeimg = vorn::format::image;

// Puts the step that failed in front of the decoder's or encoder's own text and passes the
// original error along with it.
errs::Error storePNGError(std::string_view what, const errs::Error& e) { return errs::Plain(std::string(what) + ": " + e.Text(), e); }

// A key names a file: only the cache key's hexadecimal digits may reach the path.
bool storeKeyValid(std::string_view key) {
  // With dots, slashes and capitals refused, a key cannot leave the folder; the empty key is
  // refused because it would name a bare ".png".
  return !key.empty() && key.size() <= 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Adding 0.5 before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp keeps the
// sum at 255.5 or less, so the cast stays within a byte.
uint8_t storeByte(float c) { return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

// Averages a box of source pixels for each output pixel, each channel on its own. An image that
// already fits is copied instead, as far as the buffer reaches.
Pixels Downscale(std::span<const uint8_t> buf, int64_t w, int64_t h, int64_t maxSide) {
  if (w <= maxSide && h <= maxSide) {
    size_t n = static_cast<size_t>(std::max<int64_t>(0, 4 * w * h));
    return Pixels{std::vector<uint8_t>(buf.begin(), buf.begin() + std::min(n, buf.size())), w, h};
  }
  // Checked before any row is addressed, since the loops below index the buffer by w and h without
  // looking at its size. The empty result is one that storeEncode refuses.
  if (w <= 0 || h <= 0 || buf.size() < static_cast<size_t>(4 * w * h)) return Pixels{};
  // One factor for both sides keeps the proportions: 4096x1024 with a limit of 128 gives 32, hence
  // 128x32.
  double d = static_cast<double>(std::max(w, h)) / static_cast<double>(maxSide);
  Pixels out;
  // A very thin image would otherwise lose a side: 1x4000 gives a factor of 31.25, and 1 / 31.25
  // floors to 0.
  out.W = std::max<int64_t>(1, static_cast<int64_t>(std::floor(static_cast<double>(w) / d)));
  out.H = std::max<int64_t>(1, static_cast<int64_t>(std::floor(static_cast<double>(h) / d)));
  out.Buf.resize(static_cast<size_t>(4 * out.W * out.H));
  // Half-open source range of one output index. As the factor is above 1, each range starts where
  // the one before ended. For 129 columns into 128 the factor is 1.0078125, so index 0 covers
  // column 0 and index 127 covers columns 127 and 128.
  auto span = [d](int64_t i, int64_t limit) {
    int64_t a = static_cast<int64_t>(std::floor(static_cast<double>(i) * d));
    int64_t b = std::max(a + 1, static_cast<int64_t>(std::floor(static_cast<double>(i + 1) * d)));
    return std::pair{std::min(a, limit), std::min(b, limit)};
  };
  // The column spans once; then each source row of an output row is walked once, front to
  // back, adding into the output row's sums, so the pixels stream through the cache.
  std::vector<std::pair<int64_t, int64_t>> cols(static_cast<size_t>(out.W));
  for (int64_t x = 0; x < out.W; ++x) cols[static_cast<size_t>(x)] = span(x, w);
  // One 32-bit sum per channel and output column. A box of up to 16,843,009 pixels fits even when
  // each byte is 255.
  std::vector<uint32_t> acc(static_cast<size_t>(4 * out.W));
  uint8_t* dst = out.Buf.data();
  for (int64_t y = 0; y < out.H; ++y) {
    auto [y0, y1] = span(y, h);
    std::fill(acc.begin(), acc.end(), 0u);
    for (int64_t sy = y0; sy < y1; ++sy) {
      const uint8_t* row = buf.data() + static_cast<size_t>(4 * sy * w);
      uint32_t* a = acc.data();
      for (const auto& [x0, x1] : cols) {
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (const uint8_t* p = row + 4 * x0; p < row + 4 * x1; p += 4) {
          s0 += p[0];
          s1 += p[1];
          s2 += p[2];
          s3 += p[3];
        }
        a[0] += s0;
        a[1] += s1;
        a[2] += s2;
        a[3] += s3;
        a += 4;
      }
    }
    const uint32_t* a = acc.data();
    for (const auto& [x0, x1] : cols) {
      // The count is the same for all four channels, and the division drops the remainder: 10 and
      // 255 average to 132.
      const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(1, (y1 - y0) * (x1 - x0)));
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(a[c] / n);
      dst += 4;
      a += 4;
    }
  }
  return out;
}

// Works on whole groups of four bytes; a shorter tail is left as it is.
void Straight(std::span<uint8_t> buf, bool srgb) {
  for (size_t i = 0; i + 3 < buf.size(); i += 4) {
    float a = static_cast<float>(buf[i + 3]) / 255.0f;
    // Fully transparent pixels have no colour to recover, and dividing by their alpha would be a
    // division by zero.
    if (a == 0) {
      buf[i] = buf[i + 1] = buf[i + 2] = 0;
      continue;
    }
    // Opaque sRGB values would only go to linear and back. Opaque linear ones still need the
    // encoding below.
    if (a == 1 && srgb) continue;
    for (size_t c = 0; c < 3; ++c) {
      float v = static_cast<float>(buf[i + c]) / 255.0f;
      // The division by alpha has to happen on linear values, so sRGB input is decoded first. For
      // linear 64 with alpha 128 the quotient is 0.5, which encodes to 188. A colour above its
      // alpha gives more than 1 and is clamped by storeByte.
      if (srgb) v = vorn::core::mathx::SRGBToLinear(v);
      buf[i + c] = storeByte(vorn::core::mathx::LinearToSRGB(v / a));
    }
  }
}

// Unlike Straight, this does not divide by alpha, so it suits values that are not premultiplied:
// 128 becomes 188 whatever the alpha is.
void EncodeRGB(std::span<uint8_t> buf) {
  for (size_t i = 0; i + 3 < buf.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      buf[i + c] = storeByte(vorn::core::mathx::LinearToSRGB(static_cast<float>(buf[i + c]) / 255.0f));
}

// An empty root leaves dir_ empty too, and Confined then refuses each load and save. No folder is
// made here.
Store::Store(std::string cacheRoot) : root_(std::move(cacheRoot)) {
  if (!root_.empty()) dir_ = (fs::path(root_) / "thumbs").string();
}

// Uses lstat, which describes a link itself and not its target, so a link is caught even when it
// leads to a proper folder. A level that does not exist passes, which lets Save ask before it
// creates anything.
errs::Status Store::Confined() const {
  if (root_.empty()) return std::unexpected(errs::Plain("no asset cache folder"));
  fs::path cache(root_);
  // The project folder itself may be reached through a link; what lies inside it may not.
  for (const fs::path& p : {cache.parent_path(), cache, fs::path(dir_)}) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) continue;  // created later, as a real folder
    if (S_ISLNK(st.st_mode)) return std::unexpected(errs::Plain("refusing a linked cache folder: " + p.string()));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(errs::Plain("cache path is not a folder: " + p.string()));
  }
  return {};
}

errs::Result<Pixels> Store::Load(std::string_view key, int64_t maxW, int64_t maxH) const {
  if (!storeKeyValid(key)) return std::unexpected(errs::Plain("invalid thumbnail key"));
  if (auto ok = Confined(); !ok) return std::unexpected(ok.error());
  fs::path file = fs::path(dir_) / (std::string(key) + ".png");
  // Confined covers the folders; O_NOFOLLOW covers the last step, so a PNG name that is itself a
  // link fails to open.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errs::Plain("no thumbnail"));
  // From here the stream owns the descriptor and closes it on each return. If fdopen fails there
  // is no stream, so the descriptor is closed by hand. The stream is declared before the decoder
  // and so outlives it.
  std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(fd, "rb"), std::fclose);
  if (!f) {
    ::close(fd);
    return std::unexpected(errs::Plain("no thumbnail"));
  }
  // Thumbnails are small: a file that states more than its producer makes is refused.
  auto d = storeimg::PNGDecoder::Open(f.get(), storeimg::PNGLimits{.MaxWidth = static_cast<uint32_t>(maxW),
                                                            .MaxHeight = static_cast<uint32_t>(maxH),
                                                            .MaxChunk = 1u << 20,
                                                            .MaxChunkCache = 1u << 22});
  if (!d) return std::unexpected(storePNGError("thumbnail", d.error()));
  const storeimg::PNGHeader& ihdr = d->Header();
  // Compared before the pixel buffer is allocated, so the stated size cannot ask for more memory
  // than the caller allows.
  if (ihdr.Width > maxW || ihdr.Height > maxH) return std::unexpected(errs::Plain("thumbnail larger than its producer makes"));
  auto n = d->Size8();
  if (!n) return std::unexpected(storePNGError("thumbnail", n.error()));
  Pixels px{std::vector<uint8_t>(*n), static_cast<int64_t>(ihdr.Width), static_cast<int64_t>(ihdr.Height)};
  if (auto ok = d->Decode(std::span<uint8_t>(px.Buf)); !ok) return std::unexpected(storePNGError("thumbnail", ok.error()));
  return px;
}

namespace {

errs::Result<std::vector<uint8_t>> storeEncode(const Pixels& px) {
  // Also stops the empty Pixels that Downscale returns for bad input. A buffer longer than the
  // image is accepted and only its first 4 * W * H bytes are encoded.
  if (px.W <= 0 || px.H <= 0 || px.Buf.size() < static_cast<size_t>(4 * px.W * px.H))
    return std::unexpected(errs::Plain("thumbnail has no pixels"));
  auto png = storeimg::EncodePNG(std::span(px.Buf).first(static_cast<size_t>(4 * px.W * px.H)), static_cast<uint32_t>(px.W),
                              static_cast<uint32_t>(px.H));
  if (!png) return std::unexpected(storePNGError("thumbnail encode", png.error()));
  return std::move(*png);
}

// A view and not a copy: the vector must stay alive and unchanged while the view is used.
std::string_view storeBytes(const std::vector<uint8_t>& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

errs::Status Store::Save(std::string_view key, const Pixels& px) const {
  if (!storeKeyValid(key)) return std::unexpected(errs::Plain("invalid thumbnail key"));
  // Encoding comes before any folder is made, so pixels that cannot be encoded leave the disk
  // untouched.
  auto png = storeEncode(px);
  if (!png) return std::unexpected(png.error());
  // Has to precede create_directories, which would otherwise make folders on the far side of a
  // link.
  if (auto ok = Confined(); !ok) return ok;
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return std::unexpected(errs::Plain("cannot create " + dir_ + ": " + ec.message()));
  if (auto ok = Confined(); !ok) return ok;  // the folders just made are real ones
  const fs::path target = fs::path(dir_) / (std::string(key) + ".png");
  if (auto ok = vorn::vfs::WriteAtomic(target.string(), storeBytes(*png), 0644); !ok)
    return std::unexpected(errs::Plain("cannot write thumbnail " + target.string(), ok.error()));
  return {};
}

errs::Status Store::SaveCover(const Pixels& px) const {
  auto png = storeEncode(px);
  if (!png) return std::unexpected(png.error());
  if (auto ok = Confined(); !ok) return ok;
  const fs::path target = fs::path(root_) / "preview.png";
  // The cache folder is not made here.
  struct stat st {};
  // Confined lets a missing folder pass, so its existence is asked separately here.
  if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(errs::Plain("cannot write " + target.string()));
  if (auto ok = vorn::vfs::WriteAtomic(target.string(), storeBytes(*png), 0644); !ok)
    return std::unexpected(errs::Plain("cannot write " + target.string(), ok.error()));
  return {};
}

}  // namespace vorn::editor::core::preview
