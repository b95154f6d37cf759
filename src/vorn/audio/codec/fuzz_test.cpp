// Seeded mutation fuzzing of the sound readers: real files (WAV written here, Ogg Vorbis
// made by oggenc) are damaged in many ways and decoded, read and seeked. Any outcome but a
// crash, a hang or unbounded memory is fine; the sanitizer build checks memory safety.
#include <gtest/gtest.h>

#include <random>

#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/audio/codec/vorbis/internal/oggvorbis/oggvorbis.hpp"

namespace vorn::audio::codec {
namespace {

namespace tf = vorn::audio::testfix;

// Applies one to four random kinds of damage at or after from and leaves the bytes before it in
// place. The choices come from the caller's generator, so a fixed seed repeats the same damage.
std::vector<uint8_t> mutate(std::vector<uint8_t> b, std::mt19937& rng, size_t from = 0) {
  if (b.size() <= from + 1) return b;
  auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  int rounds = int(pick(1, 4));
  // The size is tested again each round because truncating and dropping shrink the data, and pick
  // needs a range that is not empty.
  for (int k = 0; k < rounds && b.size() > from + 1; ++k) {
    switch (pick(0, 5)) {
      case 0:  // flip bits
        for (size_t n = pick(1, 8); n > 0; --n) b[pick(from, b.size() - 1)] ^= uint8_t(1u << pick(0, 7));
        break;
      case 1:  // extreme byte
        b[pick(from, b.size() - 1)] = pick(0, 1) ? 0xFF : 0x00;
        break;
      case 2:  // truncate
        b.resize(pick(from, b.size() - 1));
        break;
      case 3: {  // duplicate a range
        size_t a = pick(from, b.size() - 1), n = pick(1, std::min<size_t>(64, b.size() - a));
        // Copied out first, because a vector must not insert a range of its own elements.
        std::vector<uint8_t> piece(b.begin() + ptrdiff_t(a), b.begin() + ptrdiff_t(a + n));
        b.insert(b.begin() + ptrdiff_t(pick(from, b.size())), piece.begin(), piece.end());
        break;
      }
      case 4:  // random run
        for (size_t a = pick(from, b.size() - 1), n = pick(1, 16); n > 0 && a < b.size(); --n, ++a) b[a] = uint8_t(rng());
        break;
      default:  // drop a range
        // Needs more than two bytes after from, so that the range given to pick stays valid.
        if (b.size() > from + 2) {
          size_t a = pick(from, b.size() - 2);
          b.erase(b.begin() + ptrdiff_t(a), b.begin() + ptrdiff_t(std::min(b.size(), a + pick(1, 32))));
        }
    }
  }
  return b;
}

// Rewrites every page checksum so damage reaches the Vorbis layers.
void fixOggChecksums(std::vector<uint8_t>& b) {
  size_t at = 0;
  // Walks page by page: a 27-byte header with the segment count in byte 26, then the table of
  // segment lengths, whose sum is the body size. It stops where the next page mark is missing.
  while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
    size_t segs = b[at + 26];
    if (at + 27 + segs > b.size()) return;
    size_t body = 0;
    for (size_t i = 0; i < segs; ++i) body += b[at + 27 + i];
    // A truncated last page is summed over the bytes that remain.
    size_t end = std::min(b.size(), at + 27 + segs + body);
    // Ogg computes the checksum with its own four bytes set to zero, so they are cleared first.
    std::memset(&b[at + 22], 0, 4);
    uint32_t crc = vorbis::internal::oggvorbis::Crc(0, std::span<const uint8_t>(&b[at], end - at));
    std::memcpy(&b[at + 22], &crc, 4);
    at = end;
  }
}

// Opens, reads, seeks and decodes one damaged file; a refusal at any step is a valid outcome. A
// failed ASSERT leaves only this function, so callers test HasFatalFailure.
void exercise(const std::vector<uint8_t>& data, const char* name) {
  auto d = Open(std::make_shared<BytesFile>(data), name);
  if (!d) return;
  std::vector<float> buf(4096);
  const Info in = (*d)->Info();
  int64_t total = 0;
  // Limits the reads, so a decoder that never reports its end cannot hang the test.
  for (int i = 0; i < 400; ++i) {
    auto r = (*d)->Read(buf);
    ASSERT_GE(r.N, 0);
    // The returned frames times the channels must fit the buffer that was passed in.
    ASSERT_LE(r.N * std::max<int64_t>(in.Channels, 1), int64_t(buf.size()));
    total += r.N;
    if (r.Err || r.N == 0) break;
  }
  // Tries the start, the middle of what was really decoded, the last declared frame and one past
  // the end. With an unknown length of 0 the third target is -1.
  for (int64_t f : {int64_t(0), total / 2, in.Frames - 1, in.Frames + 10}) {
    if (!(*d)->SeekFrame(f)) continue;
    for (int i = 0; i < 4; ++i) {
      auto r = (*d)->Read(buf);
      if (r.Err || r.N == 0) break;
    }
  }
  // Starts wherever the last seek left the decoder; the result is dropped because errors are
  // allowed.
  std::ignore = DecodeAll(**d, 0);
}

TEST(CodecFuzz, DamagedOggVorbisFiles) {
  tf::TempDir dir;
  std::vector<std::vector<uint8_t>> corpus;
  struct Seed {
    int rate, ch;
    const char* q;
  };
  for (const Seed& s : {Seed{44100, 2, "4"}, Seed{22050, 1, "-1"}, Seed{48000, 2, "9"}}) {
    auto ogg = tf::Oggenc(dir, tf::Wav16(tf::Material(s.rate / 3, s.ch, s.rate, 7), s.ch, s.rate), s.q,
                          "seed" + std::to_string(corpus.size()));
    if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
    corpus.push_back(std::move(ogg));
  }
  std::mt19937 rng(20261217);
  for (int i = 0; i < 2400; ++i) {
    const auto& seed = corpus[size_t(i) % corpus.size()];
    // a third of the cases hit the header pages only, where the setup is
    size_t from = i % 3 == 0 ? 0 : 58;
    auto b = mutate(seed, rng, i % 3 == 0 ? 0 : from);
    // Every second case gets valid checksums again; the others keep whatever mismatch the damage
    // caused.
    if (i % 2 == 0) fixOggChecksums(b);
    SCOPED_TRACE(i);
    exercise(b, "f.ogg");
    if (HasFatalFailure()) return;
  }
}

TEST(CodecFuzz, DamagedWavFiles) {
  std::vector<uint8_t> smpl = {'s', 'm', 'p', 'l', 60, 0, 0, 0};
  smpl.resize(8 + 60, 0);
  // One loop, from sample 0 to 50, so that the loop points are damaged and parsed as well.
  smpl[8 + 28] = 1;
  smpl[8 + 48] = 50;
  const std::vector<std::vector<uint8_t>> corpus = {
      tf::Wav16(tf::Material(2000, 2, 8000), 2, 8000, smpl),
      tf::Wav16(tf::Material(3000, 1, 22050), 1, 22050),
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    auto b = mutate(corpus[size_t(i) % corpus.size()], rng);
    SCOPED_TRACE(i);
    exercise(b, "f.wav");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vorn::audio::codec
