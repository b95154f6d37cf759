// Calls each third-party library of the web runtime once, built for WebAssembly and run in
// Node.js by the web libraries' test: prints one line per library and exits 0 only when
// every round trip gave back what went in.
#include <re2/re2.h>
#include <spng.h>
#include <utf8proc.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool zlibRoundTrip() {
  std::string in;
  // The number repeats every 97 rounds, so the text is highly repetitive and has to shrink well.
  for (int i = 0; i < 4000; ++i) in += "vorn " + std::to_string(i % 97) + " ";
  // Holds the buffer's capacity going in and the real compressed length coming out. compressBound
  // gives a capacity that is enough even for data that does not shrink.
  uLongf packedSize = compressBound(in.size());
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(in.data()), in.size(), 9) != Z_OK) return false;
  std::string out(in.size(), '\0');
  uLongf outSize = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, packed.data(), packedSize) != Z_OK) return false;
  std::printf("zlib %s: %zu -> %lu bytes\n", zlibVersion(), in.size(), static_cast<unsigned long>(packedSize));
  // The size limit shows that the data was really compressed and not just stored.
  return outSize == in.size() && out == in && packedSize < in.size() / 4;
}

bool utf8procNormalise() {
  // "é" as e + combining acute composes to U+00E9 under NFC; "ﬁ" folds to "fi" under NFKC.
  const char* decomposed = "Caf\x65\xcc\x81 \xef\xac\x81";
  // The result is a newly allocated string that the caller releases with free, so it is compared
  // and printed before that.
  auto* nfkc = utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t*>(decomposed));
  if (!nfkc) return false;
  const bool ok = std::strcmp(reinterpret_cast<const char*>(nfkc), "Caf\xc3\xa9 fi") == 0;
  std::printf("utf8proc %s: %s\n", utf8proc_version(), reinterpret_cast<const char*>(nfkc));
  std::free(nfkc);
  return ok && utf8proc_toupper(0x00e9) == 0x00c9;
}

bool re2Match() {
  const RE2 re("(\\w+)@(\\w+)\\.org");
  if (!re.ok()) return false;
  std::string user, host;
  const bool found = RE2::PartialMatch("write to lead@vorn.org today", re, &user, &host);
  // Quiet keeps RE2 from logging the expected syntax error. The refusal shows in ok(), as RE2
  // throws no exception.
  const RE2 bad("(unclosed", RE2::Quiet);
  std::printf("re2: %s %s, bad pattern refused: %d\n", user.c_str(), host.c_str(), !bad.ok());
  return found && user == "lead" && host == "vorn" && !bad.ok();
}

bool spngRoundTrip() {
  const uint32_t w = 13, h = 7;
  std::vector<unsigned char> pixels(w * h * 4);
  // The cast keeps the low byte, so values wrap: i = 7 gives 259 + 1 = 260, stored as 4.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + i / 5);

  spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
  // Has to be set before encoding, or there is no internal buffer to fetch afterwards.
  spng_set_option(enc, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(enc, &ihdr);
  int err = spng_encode_image(enc, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t pngSize = 0;
  // Fetching the buffer passes its ownership to the caller, so it outlives the encoder and is
  // freed at the end.
  void* png = err ? nullptr : spng_get_png_buffer(enc, &pngSize, &err);
  spng_ctx_free(enc);
  if (!png) return false;

  spng_ctx* dec = spng_ctx_new(0);
  spng_set_png_buffer(dec, png, pngSize);
  size_t outSize = 0;
  std::vector<unsigned char> out;
  // The decoded size must match the 13 * 7 * 4 = 364 bytes that went in before anything is
  // decoded.
  bool ok = spng_decoded_image_size(dec, SPNG_FMT_RGBA8, &outSize) == 0 && outSize == pixels.size();
  if (ok) {
    out.resize(outSize);
    ok = spng_decode_image(dec, out.data(), out.size(), SPNG_FMT_RGBA8, 0) == 0 && out == pixels;
  }
  // The decoder reads from png without owning it, so it goes first.
  spng_ctx_free(dec);
  std::free(png);
  std::printf("spng %s: %ux%u through %zu bytes of PNG\n", spng_version_string(), w, h, pngSize);
  return ok;
}

}  // namespace

int main() {
  // Each result gets its own variable so that all four checks run and print their lines; chaining
  // the calls with && would stop at the first failure.
  const bool z = zlibRoundTrip(), u = utf8procNormalise(), r = re2Match(), s = spngRoundTrip();
  std::printf("%s\n", z && u && r && s ? "all libraries work" : "a library failed");
  return z && u && r && s ? 0 : 1;
}
