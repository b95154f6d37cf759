/*
 * Tests the WAVE decoder on small files assembled in memory. The helpers build chunks and join
 * them behind a RIFF header, and the tests then change one property at a time: sample format,
 * chunk order, sizes or loop points. Decoded values are compared exactly, which works because the
 * chosen fractions have powers of two below the line and fit a float without rounding.
 */
#include "vorn/audio/codec/wav/wav.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "vorn/audio/codec/fixtures_test.hpp"

namespace vorn::audio::codec::wav {
namespace {

namespace tf = vorn::audio::testfix;

// The size field leaves out the pad byte: a body of 3 bytes is stored with size 3 but takes 12
// bytes with its header.
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b(id, id + 4);
  tf::putU32(b, uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// With extensible set, the tag gives way to 0xFFFE and sub carries the real one. The body has 26
// bytes up to and including sub; extSize then pads it to 40 or cuts it shorter.
std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, bool extensible = false,
                             uint16_t sub = 1, size_t extSize = 40) {
  std::vector<uint8_t> b;
  tf::putU16(b, extensible ? 0xFFFE : tag);
  tf::putU16(b, ch);
  tf::putU32(b, rate);
  tf::putU32(b, rate * ch * bits / 8);
  tf::putU16(b, uint16_t(ch * bits / 8));
  tf::putU16(b, bits);
  if (extensible) {
    // The bytes that follow this field in a full 40-byte body.
    tf::putU16(b, 22);
    tf::putU16(b, bits);
    tf::putU32(b, 3);
    tf::putU16(b, sub);
    b.resize(extSize, 0);
  }
  return b;
}

std::vector<uint8_t> riff(std::initializer_list<std::vector<uint8_t>> chunks) {
  // The RIFF size stays zero, because the decoder does not look at it.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

core::errs::Result<std::unique_ptr<Decoder>> open(std::vector<uint8_t> b) {
  return Decoder::Open(std::make_shared<BytesFile>(std::move(b)));
}

std::vector<float> readAll(Decoder& d) {
  std::vector<float> out, buf(64);
  for (;;) {
    auto r = d.Read(buf);
    // N counts frames, so it is multiplied by the channels to find the end of the samples.
    out.insert(out.end(), buf.begin(), buf.begin() + r.N * d.Info().Channels);
    if (r.Err || r.N == 0) break;
  }
  return out;
}

TEST(Wav, SampleFormatsConvert) {
  // Copies the bytes as they lie in memory, which is the file's order on a little-endian machine.
  auto f32 = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  std::vector<uint8_t> floats;
  // 2.5 shows that values above 1 are kept; the other two must come back as 0, which also makes
  // the NaN row comparable.
  for (float v : {2.5f, 2000000.0f, std::nanf("")}) {
    auto x = f32(v);
    floats.insert(floats.end(), x.begin(), x.end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt;
    std::vector<uint8_t> data;
    std::vector<float> want;
  };
  // The signed integer rows include the lowest value, which must give exactly -1. In the 24-bit
  // row, 00 00 40 is 4194304, half of 8388608.
  const Case cases[] = {
      {"u8", fmtBody(1, 1, 8000, 8), {128, 0, 255}, {0.0f, -1.0f, 127.0f / 128}},
      {"s16", fmtBody(1, 1, 8000, 16), {0x00, 0x80, 0xFF, 0x7F}, {-1.0f, 32767.0f / 32768}},
      {"s24", fmtBody(1, 1, 8000, 24), {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
      {"s32", fmtBody(1, 1, 8000, 32), {0, 0, 0, 0x80}, {-1.0f}},
      {"f32", fmtBody(3, 1, 8000, 32), floats, {2.5f, 0.0f, 0.0f}},
      {"ext int", fmtBody(1, 1, 8000, 16, true, 1), {0x00, 0x40}, {0.5f}},
      {"ext float", fmtBody(3, 1, 8000, 32, true, 3), f32(0.25f), {0.25f}},
  };
  for (const auto& c : cases) {
    auto d = open(riff({chunk("fmt ", c.fmt), chunk("data", c.data)}));
    ASSERT_TRUE(d.has_value()) << c.name;
    EXPECT_EQ(readAll(**d), c.want) << c.name;
  }
}

TEST(Wav, RefusedLayouts) {
  const std::vector<uint8_t> data(16, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // 768001 is one above the highest accepted rate, and the 24-byte extensible body stops just
  // before its real tag.
  const Case cases[] = {
      {"three channels", riff({chunk("fmt ", fmtBody(1, 3, 8000, 16)), chunk("data", data)})},
      {"0 Hz", riff({chunk("fmt ", fmtBody(1, 1, 0, 16)), chunk("data", data)})},
      {"768001 Hz", riff({chunk("fmt ", fmtBody(1, 1, 768001, 16)), chunk("data", data)})},
      {"12 bit", riff({chunk("fmt ", fmtBody(1, 1, 8000, 12)), chunk("data", data)})},
      {"64-bit float", riff({chunk("fmt ", fmtBody(3, 1, 8000, 64)), chunk("data", data)})},
      {"short extensible", riff({chunk("fmt ", fmtBody(1, 1, 8000, 16, true, 1, 24)), chunk("data", data)})},
      {"no data", riff({chunk("fmt ", fmtBody(1, 1, 8000, 16))})},
      {"no WAVE", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'X'}},
  };
  for (const auto& c : cases) {
    auto d = open(c.file);
    ASSERT_FALSE(d.has_value()) << c.name;
    EXPECT_EQ(d.error().Text(), "wav: unsupported or broken file") << c.name;
  }
  // a "fmt " chunk after 4096 other chunks is never reached
  std::vector<uint8_t> many = riff({});
  // Each empty chunk is 8 bytes and uses up one step of the walk, so the good format and data
  // chunks behind them are not seen.
  for (int i = 0; i < 4096; ++i) {
    auto c = chunk("junk", {});
    many.insert(many.end(), c.begin(), c.end());
  }
  auto f = chunk("fmt ", fmtBody(1, 1, 8000, 16));
  auto dchunk = chunk("data", data);
  many.insert(many.end(), f.begin(), f.end());
  many.insert(many.end(), dchunk.begin(), dchunk.end());
  EXPECT_FALSE(open(many).has_value());
}

TEST(Wav, ChunkWalkPaddingOrderAndTruncation) {
  // odd chunk padded, fmt after data, data running past the end of the file
  auto file = riff({chunk("odd ", {1, 2, 3}), chunk("data", {0x00, 0x40, 0x00, 0x20}), chunk("fmt ", fmtBody(1, 1, 8000, 16))});
  // The odd chunk takes 8 + 3 + 1 bytes. Without the pad step the walk would read the next header
  // one byte early and miss the data.
  auto d = open(file);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(readAll(**d), (std::vector<float>{0.5f, 0.25f}));
  auto cut = riff({chunk("fmt ", fmtBody(1, 2, 8000, 16)), chunk("data", std::vector<uint8_t>(400, 0))});
  cut.resize(cut.size() - 390);  // 10 bytes of data left: two whole stereo frames
  // The chunk header still claims 400 bytes, so the length must come from what the file really
  // holds: 10 / 4 gives 2.
  auto dc = open(cut);
  ASSERT_TRUE(dc.has_value());
  EXPECT_EQ((*dc)->Info().Frames, 2);
}

TEST(Wav, LoopPointsAndSeeking) {
  // Sets only the fields the decoder reads: the loop count at byte 28, the first frame at 44 and
  // the last frame at 48.
  auto smpl = [](uint32_t loops, uint32_t start, uint32_t end) {
    std::vector<uint8_t> b(60, 0);
    std::memcpy(&b[28], &loops, 4);
    std::memcpy(&b[44], &start, 4);
    std::memcpy(&b[48], &end, 4);
    return chunk("smpl", b);
  };
  // 600 bytes are 300 frames in mono at 16 bits, and 150 in the stereo file further down.
  std::vector<uint8_t> data(2 * 300, 0);
  struct Case {
    uint32_t loops, start, end;
    std::tuple<int64_t, int64_t, bool> want;
  };
  // Frame 299 is the last one, so an end of 300 becomes 301 and exceeds the length. The loop chunk
  // stands before the data, so this can be judged only after the walk.
  for (const Case& c : {Case{1, 100, 199, {100, 200, true}}, Case{1, 100, 300, {0, 0, false}},
                        Case{1, 200, 100, {0, 0, false}}, Case{0, 100, 199, {0, 0, false}}}) {
    auto d = open(riff({chunk("fmt ", fmtBody(1, 1, 8000, 16)), smpl(c.loops, c.start, c.end), chunk("data", data)}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)->Loop(), c.want) << c.start << ".." << c.end;
  }
  auto d = open(riff({chunk("fmt ", fmtBody(1, 2, 8000, 16)), chunk("data", data)}));
  std::vector<float> one(1);
  // One float holds no stereo frame, and this decoder answers that with the end of data.
  auto r = (*d)->Read(one);
  EXPECT_EQ(r.N, 0);
  EXPECT_TRUE(IsEnd(r.Err));
  EXPECT_TRUE((*d)->SeekFrame(-5).has_value());
  std::vector<float> buf(2);
  // Two floats are one stereo frame, read from the start because -5 was clamped to 0.
  EXPECT_EQ((*d)->Read(buf).N, 1);
  // 1000 is clamped to the 150 frames present, so the seek succeeds and the read after it reports
  // the end.
  EXPECT_TRUE((*d)->SeekFrame(1000).has_value());
  EXPECT_TRUE(IsEnd((*d)->Read(buf).Err));
}

}  // namespace
}  // namespace vorn::audio::codec::wav
