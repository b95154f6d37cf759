// PNG files of any colour type for tests: palettes, transparency chunks and 16-bit
// samples, which the codec's encoder (straight 8-bit RGBA only) does not write.
#pragma once

#include <gtest/gtest.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

namespace vorn::format::image::testing {

// A PNG of the colour type and bit depth from rows of raw samples (16-bit ones in the
// machine's byte order, as libspng takes them), with a palette and a transparency chunk
// when given.
inline std::vector<uint8_t> RawPNG(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth,
                                   const std::vector<uint8_t>& rows, const std::vector<spng_plte_entry>& palette = {},
                                   const spng_trns* trns = nullptr) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = colorType;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = uint32_t(palette.size());
    std::copy(palette.begin(), palette.end(), plte.entries);
    spng_set_plte(ctx, &plte);
  }
  if (trns != nullptr) {
    spng_trns t = *trns;
    spng_set_trns(ctx, &t);
  }
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t n = 0;
  int err = 0;
  auto* buf = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &n, &err));
  std::vector<uint8_t> out(buf, buf + n);
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

// A hostile file of a few dozen bytes: a header stating the size and format given, then
// one short image data chunk (a handful of zero bytes) and the end chunk.
inline std::vector<uint8_t> TinyPNG(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  };
  auto chunk = [&](std::string_view type, const std::vector<uint8_t>& data) {
    be32(uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    be32(uint32_t(::crc32(0, out.data() + start, uInt(out.size() - start))));
  };
  chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
                 uint8_t(h >> 8), uint8_t(h), depth, colorType, 0, 0, 0});
  const uint8_t zeros[16] = {};
  std::vector<uint8_t> z(64);
  uLongf n = z.size();
  EXPECT_EQ(::compress2(z.data(), &n, zeros, sizeof zeros, 9), Z_OK);
  z.resize(n);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// How far the peak resident memory grew, in KiB, while fn ran in a child process (so
// nothing it allocates stays in the test); -1 when the child did not finish normally.
inline long PeakGrowthKiB(const std::function<void()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    fn();
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    const bool sent = ::write(fds[1], &grown, sizeof grown) == sizeof grown;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  long grown = -1;
  if (pid < 0 || ::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grown : -1;
}

}  // namespace vorn::format::image::testing
