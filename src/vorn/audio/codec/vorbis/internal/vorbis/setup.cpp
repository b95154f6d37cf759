// Header packets, codebooks, floor/residue/mapping/mode configurations and the tables
// prepared once the setup is read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "vorn/audio/codec/vorbis/internal/vorbis/vorbis.hpp"

namespace vorn::audio::codec::vorbis::internal::vorbis {

namespace errs = vorn::core::errs;

namespace {
// The most memory one setup header may claim for its tables.
constexpr uint64_t kSetupBudget = uint64_t(48) << 20;

errs::Error vorbisDecodingError() { return errs::Plain("vorbis: decoding error"); }

// Gives the number of bits needed to hold x: 0 gives 0, 1 gives 1, 4 gives 3. The setup uses it to
// size fields whose width depends on an earlier count.
int vorbisIlog(uint64_t x) {
  int n = 0;
  while (x) {
    ++n;
    x >>= 1;
  }
  return n;
}

// The mantissa is a plain 21-bit integer with no implied leading one, and the sign is a separate
// top bit rather than two's complement. For example 0x62800001 has exponent 788 and mantissa 1, so
// it unpacks to 1.0.
float vorbisFloat32Unpack(uint32_t x) {
  uint32_t mantissa = x & 0x1fffff;
  uint32_t sign = x & 0x80000000u;
  int exponent = int((x & 0x7fe00000u) >> 21);
  double v = sign ? -double(mantissa) : double(mantissa);
  return float(std::ldexp(v, exponent - 788));
}

// The greatest r with r^dim <= entries.
uint64_t vorbisLookup1Values(uint64_t entries, uint64_t dim) {
  // With dim 0 the product in fits stays 1 for any r, so the upward search below would not end.
  if (dim == 0) throw Fault("codebook without dimensions");
  auto fits = [&](uint64_t r) {
    // Leaving as soon as p passes entries keeps p within 64 bits before the next multiplication,
    // so the 128-bit product cannot overflow.
    unsigned __int128 p = 1;
    for (uint64_t i = 0; i < dim; ++i) {
      p *= r;
      if (p > entries) return false;
    }
    return true;
  };
  // The floating-point root is only a first guess, as rounding can put it on the wrong side of an
  // exact power. For 125 entries and 3 dimensions a result just under 5 floors to 4, and the
  // second loop lifts it back to 5.
  uint64_t r = uint64_t(std::floor(std::pow(double(entries), 1.0 / double(dim))));
  while (r > 0 && !fits(r)) --r;
  while (fits(r + 1)) ++r;
  return r;
}

// Reverses the low n bits and drops those above: v = 0b110 with n = 3 gives 0b011.
uint32_t vorbisReverseBits(uint32_t v, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= ((v >> i) & 1u) << (n - 1 - i);
  return r;
}
}  // namespace

// The total runs across all codebooks of a setup, since readSetup resets it just once at its
// start. Exceeding the budget throws, so a charge made before an allocation stops that allocation.
void Decoder::charge(uint64_t bytes) {
  setupBytes_ += bytes;
  if (setupBytes_ > kSetupBudget) throw Fault("setup tables exceed the memory budget");
}

// An odd first byte marks a header packet; audio packets have the low bit clear. The size test
// comes first so that the type byte and the signature can be read, and the readers below get the
// packet without those seven bytes.
errs::Status Decoder::ReadHeader(std::span<const uint8_t> p) {
  if (p.size() < 7 || (p[0] & 1) == 0 || std::memcmp(p.data() + 1, "vorbis", 6) != 0)
    return std::unexpected(errs::Plain("vorbis: invalid header"));
  auto rest = p.subspan(7);
  switch (p[0]) {
    case 1:
      return readIdentification(rest);
    case 3:
      return readComment(rest);
    case 5:
      return readSetup(rest);
    default:
      return std::unexpected(errs::Plain("vorbis: unknown header type"));
  }
}

errs::Status Decoder::readIdentification(std::span<const uint8_t> p) {
  // Reads little-endian without a bounds check, so it may be called only once the size test has
  // passed; the || below ensures that order.
  auto u32 = [&](size_t o) { return uint32_t(p[o]) | uint32_t(p[o + 1]) << 8 | uint32_t(p[o + 2]) << 16 | uint32_t(p[o + 3]) << 24; };
  if (p.size() < 23 || u32(0) != 0) return std::unexpected(vorbisDecodingError());
  int ch = p[4];
  uint32_t rate = u32(5);
  // The packet stores maximum, nominal, minimum, while the struct starts with nominal, hence the
  // shuffled offsets.
  vorbis::Bitrate br{u32(13), u32(17), u32(9)};
  // One byte holds both block sizes as powers of two, the short one in the low half: 0xB8 gives
  // 256 and 2048.
  int bs0 = 1 << (p[21] & 15), bs1 = 1 << (p[21] >> 4);
  if ((p[22] & 1) == 0) return std::unexpected(vorbisDecodingError());
  // Checked before any packet is decoded: every later size derives from these.
  if (ch < 1 || rate == 0 || bs0 < 64 || bs0 > bs1 || bs1 > 8192) return std::unexpected(vorbisDecodingError());
  if (setupRead_) return std::unexpected(vorbisDecodingError());  // the setup was sized by an earlier one
  // Members change only after every check has passed, so a rejected header leaves the earlier
  // values in place.
  channels_ = ch;
  sampleRate_ = rate;
  bitrate_ = br;
  blocksize_[0] = bs0;
  blocksize_[1] = bs1;
  headerRead_ = true;
  return {};
}

errs::Status Decoder::readComment(std::span<const uint8_t> p) {
  size_t off = 0;
  auto u32 = [&](uint32_t& v) {
    // off never passes p.size(), so the subtraction cannot wrap. Comparing with the bytes left,
    // here and in str, also avoids the overflow that adding a length from the stream to off could
    // cause.
    if (p.size() - off < 4) return false;
    v = uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
    off += 4;
    return true;
  };
  auto str = [&](std::string& s) {
    uint32_t n;
    if (!u32(n) || p.size() - off < n) return false;
    s.assign(reinterpret_cast<const char*>(p.data() + off), n);
    off += n;
    return true;
  };
  CommentHeader c;
  uint32_t count;
  // Each comment takes at least its four-byte length, so 40 remaining bytes allow at most 10
  // comments. This bounds the reserve below.
  if (!str(c.Vendor) || !u32(count) || count > (p.size() - off) / 4) return std::unexpected(vorbisDecodingError());
  c.Comments.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string s;
    if (!str(s)) return std::unexpected(vorbisDecodingError());
    c.Comments.push_back(std::move(s));
  }
  // Stored only once the whole list has been read, so a truncated packet does not replace the
  // earlier comments.
  comment_ = std::move(c);
  return {};
}

// Works in five steps that depend on each other: code lengths, codewords, the tree, the fast
// table, and last the optional vectors. A length of 0 marks an unused entry throughout.
errs::Status Decoder::readCodebook(bitReader& r, codebook& cb) {
  if (r.read(24) != 0x564342) return std::unexpected(vorbisDecodingError());
  cb.dimensions = r.read(16);
  const uint32_t entries = r.read(24);
  cb.entryCount = entries;
  std::vector<uint8_t> lengths(entries, 0);
  charge(entries);
  // An ordered book stores run counts instead of lengths, each run one bit longer than the last.
  // Starting at length 1, runs of 1, 1 and 2 give the lengths 1, 2, 3, 3.
  if (r.ReadBool()) {
    uint32_t len = r.read(5) + 1;
    uint32_t cur = 0;
    while (cur < entries) {
      // The field is just wide enough for the entries left, but can still exceed them: 5 left
      // means 3 bits, which reach 7. A run of 0 is allowed; the loop still ends because len grows
      // on every pass and is capped at 32.
      uint32_t number = r.read(vorbisIlog(entries - cur));
      if (number > entries - cur || len > 32) return std::unexpected(vorbisDecodingError());
      std::fill(lengths.begin() + cur, lengths.begin() + cur + number, uint8_t(len));
      cur += number;
      ++len;
      if (r.EOF_()) return std::unexpected(vorbisDecodingError());
    }
  } else {
    const bool sparse = r.ReadBool();
    // every entry takes at least one bit, five when the book is not sparse
    if (r.bitsLeft() < uint64_t(entries) * (sparse ? 1 : 5)) return std::unexpected(vorbisDecodingError());
    for (uint32_t e = 0; e < entries; ++e) {
      if (sparse && !r.ReadBool()) continue;
      lengths[e] = uint8_t(r.read(5) + 1);
    }
  }
  // The tree has 2 * entries - 2 slots: none for one entry, and a wrapped size for zero.
  if (entries < 2) throw Fault("codebook with fewer than two entries");
  // Each used entry gets the numerically lowest free codeword of its length, first bit
  // most significant; an entry finding none (an over-full book) is left out.
  charge(uint64_t(entries) * 8);
  std::vector<uint32_t> codes(entries, 0);
  // marker[n] holds the next free codeword of length n. Lengths 1, 2, 3, 3 yield the codewords 0,
  // 10, 110, 111, after which marker[3] is 8 and no longer fits three bits: the book is full.
  uint32_t marker[33] = {};
  int maxLen = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    int len = lengths[e];
    if (len == 0) continue;
    uint32_t entry = marker[len];
    // Length 32 is left out because shifting a 32-bit value by 32 is undefined.
    if (len < 32 && (entry >> len) != 0) {
      lengths[e] = 0;
      continue;
    }
    codes[e] = entry;
    maxLen = std::max(maxLen, len);
    // Walks towards the root to advance the markers of this and shorter lengths. An even marker
    // moves on to its sibling and the walk continues; an odd one means the pair is used up, so the
    // next codeword is taken from beneath the parent length's marker, which had already advanced.
    for (int j = len; j > 0; --j) {
      if (marker[j] & 1) {
        if (j == 1)
          marker[1]++;
        else
          marker[j] = marker[j - 1] << 1;
        break;
      }
      marker[j]++;
    }
    // Longer lengths whose next codeword lay beneath the one just taken must move to a free
    // branch, or a later codeword would have this one as its prefix.
    for (int j = len + 1; j < 33; ++j) {
      if ((marker[j] >> 1) == entry) {
        entry = marker[j];
        marker[j] = marker[j - 1] << 1;
      } else {
        break;
      }
    }
  }
  huffmanCode& h = cb.entries;
  // A full binary tree with n leaves has n - 1 inner nodes of two slots each. Node 0 is the root
  // and is nobody's child, so a slot value of 0 can mean empty.
  h.slots.assign(size_t(2) * entries - 2, 0);
  uint32_t nextNode = 1;
  for (uint32_t e = 0; e < entries; ++e) {
    int len = lengths[e];
    if (len == 0) continue;
    uint32_t node = 0;
    for (int i = len - 1; i >= 1; --i) {
      uint32_t slot = 2 * node + ((codes[e] >> i) & 1);
      if (h.slots[slot] == 0) {
        // A book that leaves branches unfilled can need more inner nodes than a full tree has,
        // which would run past slots.
        if (nextNode >= entries - 1) throw Fault("codebook tree overflows");
        h.slots[slot] = 2 * nextNode++;
      } else if (h.slots[slot] & 1) {
        throw Fault("codebook tree conflict");
      }
      node = h.slots[slot] / 2;
    }
    uint32_t slot = 2 * node + (codes[e] & 1);
    if (h.slots[slot] != 0) throw Fault("codebook tree conflict");
    // For lengths 1, 2, 3, 3 the finished slots are 1, 2, 3, 4, 5, 7: odd values are the leaves of
    // entries 0 to 3, while 2 and 4 lead to nodes 1 and 2.
    h.slots[slot] = 2 * e + 1;
  }
  // Capped at 10 bits, so the table has at most 1024 places of five bytes. Longer codewords leave
  // their places 0 and are found only in the tree.
  h.fastBits = std::min(maxLen, 10);
  if (h.fastBits > 0) {
    size_t n = size_t(1) << h.fastBits;
    charge(n * 5);
    h.fastEntry.assign(n, 0);
    h.fastLen.assign(n, 0);
    for (uint32_t e = 0; e < entries; ++e) {
      int len = lengths[e];
      if (len == 0 || len > h.fastBits) continue;
      // Codewords keep their first bit highest, but the bit reader delivers the first bit lowest,
      // hence the reversal. The loop then fills every index that has these low bits: with fastBits
      // 3, codeword 10 becomes 01 and fills places 1 and 5.
      uint32_t rev = vorbisReverseBits(codes[e], len);
      for (uint32_t k = rev; k < n; k += (1u << len)) {
        h.fastEntry[k] = e + 1;
        h.fastLen[k] = uint8_t(len);
      }
    }
  }
  const uint32_t lookupType = r.read(4);
  // Reads past the end return 0, so a truncated book would look like one without vectors unless
  // the end were tested here.
  if (lookupType == 0) return r.EOF_() ? errs::Status(std::unexpected(vorbisDecodingError())) : errs::Status{};
  if (lookupType > 2) return std::unexpected(vorbisDecodingError());
  const float minV = vorbisFloat32Unpack(r.read(32));
  const float delta = vorbisFloat32Unpack(r.read(32));
  const int valueBits = int(r.read(4)) + 1;
  const bool sequence = r.ReadBool();
  const uint64_t dims = cb.dimensions;
  if (dims == 0) throw Fault("codebook without dimensions");
  // Type 1 shares one short list of values among all dimensions; type 2 stores a value for each
  // dimension of each entry. The count is at least 1, so the modulo below is defined.
  const uint64_t mults = lookupType == 1 ? vorbisLookup1Values(entries, dims) : uint64_t(entries) * dims;
  // Bounds the allocation by what the packet can really hold. It also catches an earlier short
  // read, which leaves no bits.
  if (r.bitsLeft() < mults * uint64_t(valueBits)) return std::unexpected(vorbisDecodingError());
  std::vector<uint32_t> mult(mults);
  for (auto& m : mult) m = r.read(valueBits);
  charge(uint64_t(entries) * dims * sizeof(float));
  cb.values.assign(size_t(entries * dims), 0.0f);
  for (uint64_t e = 0; e < entries; ++e) {
    float last = 0;
    uint64_t div = 1;
    for (uint64_t j = 0; j < dims; ++j) {
      // For type 1 the entry number is read as digits in base mults, lowest first. With 9 entries,
      // 2 dimensions and mults 3, entry 5 takes mult[2] and then mult[1].
      uint64_t off = lookupType == 1 ? (e / div) % mults : e * dims + j;
      float v = float(mult[off]) * delta + minV + last;
      cb.values[e * dims + j] = v;
      // In a sequence book each component builds on the one before it, so the vector is a running
      // sum.
      if (sequence) last = v;
      // Once div exceeds entries the quotient is 0 anyway; growing it further could overflow with
      // many dimensions.
      if (lookupType == 1 && div <= entries) div *= mults;
    }
  }
  return {};
}

// Sections are read in stream order with no padding, so each field must be consumed even when its
// value is not kept. A failure midway can leave tables partly replaced, but setupRead_ stays
// false, and a new attempt rebuilds them.
errs::Status Decoder::readSetup(std::span<const uint8_t> p) {
  // The tables are sized by the identification header: refuse a setup without one.
  if (!headerRead_ || setupRead_) return std::unexpected(vorbisDecodingError());
  bitReader& r = reader_;
  r.reset(p);
  setupBytes_ = 0;
  const int bookCount = int(r.read(8)) + 1;
  codebooks_.assign(size_t(bookCount), codebook{});
  for (auto& cb : codebooks_)
    if (auto st = readCodebook(r, cb); !st) return st;
  // These entries carry no settings: each must be 0 and nothing is stored.
  const int times = int(r.read(6)) + 1;
  for (int i = 0; i < times; ++i)
    if (r.read(16) != 0) return std::unexpected(vorbisDecodingError());
  const int floorCount = int(r.read(6)) + 1;
  floors_.clear();
  for (int i = 0; i < floorCount; ++i) {
    uint32_t type = r.read(16);
    if (type == 0) {
      auto f = std::make_unique<floor0>();
      f->order = uint8_t(r.read(8));
      f->rate = uint16_t(r.read(16));
      f->barkMapSize = uint16_t(r.read(16));
      f->amplitudeBits = uint8_t(r.read(6));
      f->amplitudeOffset = uint8_t(r.read(8));
      int books = int(r.read(4)) + 1;
      for (int b = 0; b < books; ++b) f->bookList.push_back(uint8_t(r.read(8)));
      floors_.push_back(std::move(f));
    } else if (type == 1) {
      auto f = std::make_unique<floor1>();
      int partitions = int(r.read(5));
      // Starting at -1 makes the class list empty when there are no partitions. Otherwise the
      // stream describes every class up to the highest number used, including those no partition
      // names.
      int maxClass = -1;
      for (int k = 0; k < partitions; ++k) {
        f->partitionClassList.push_back(uint8_t(r.read(4)));
        maxClass = std::max(maxClass, int(f->partitionClassList.back()));
      }
      f->classes.resize(size_t(maxClass + 1));
      for (auto& c : f->classes) {
        c.dimension = uint8_t(r.read(3) + 1);
        c.subclass = uint8_t(r.read(2));
        if (c.subclass) c.masterbook = uint8_t(r.read(8));
        // Book numbers are stored one too high so that 0 can stand for no book; it wraps to 255
        // here.
        for (int b = 0; b < (1 << c.subclass); ++b) c.subclassBooks.push_back(uint8_t(r.read(8) - 1));
      }
      f->multiplier = uint8_t(r.read(2) + 1);
      f->rangebits = uint8_t(r.read(4));
      // The first two points are the ends of the range. Points read later have rangebits bits, so
      // they lie below the upper end and always have a higher neighbour.
      f->xList = {0, 1u << f->rangebits};
      for (int k = 0; k < partitions; ++k)
        for (int j = 0; j < f->classes[f->partitionClassList[size_t(k)]].dimension; ++j)
          f->xList.push_back(r.read(f->rangebits));
      const size_t n = f->xList.size();
      f->sort.resize(n);
      // sort holds indices in order of X while xList keeps stream order, on which the neighbours
      // depend: {0, 128, 64, 32} gives 0, 3, 2, 1.
      for (size_t k = 0; k < n; ++k) f->sort[k] = uint32_t(k);
      std::stable_sort(f->sort.begin(), f->sort.end(), [&](uint32_t a, uint32_t b) { return f->xList[a] < f->xList[b]; });
      f->lowNeighbour.assign(n, 0);
      f->highNeighbour.assign(n, 1);
      // Finds the closest smaller and larger X among the points listed before k. In {0, 128, 64,
      // 32}, point 3 gets neighbours 0 and 2. Comparisons are strict, so a point equal to 0 finds
      // no lower one and keeps index 0.
      for (size_t k = 2; k < n; ++k) {
        uint32_t lo = 0, hi = 1;
        bool haveLo = false, haveHi = false;
        for (size_t j = 0; j < k; ++j) {
          uint32_t x = f->xList[j];
          if (x < f->xList[k] && (!haveLo || x > f->xList[lo])) {
            lo = uint32_t(j);
            haveLo = true;
          }
          if (x > f->xList[k] && (!haveHi || x < f->xList[hi])) {
            hi = uint32_t(j);
            haveHi = true;
          }
        }
        f->lowNeighbour[k] = lo;
        f->highNeighbour[k] = hi;
      }
      floors_.push_back(std::move(f));
    } else {
      return std::unexpected(vorbisDecodingError());
    }
  }
  const int residueCount = int(r.read(6)) + 1;
  residues_.assign(size_t(residueCount), residue{});
  for (auto& res : residues_) {
    res.residueType = uint16_t(r.read(16));
    if (res.residueType > 2) return std::unexpected(vorbisDecodingError());
    res.begin = r.read(24);
    res.end = r.read(24);
    res.partitionSize = r.read(24) + 1;
    res.classifications = uint8_t(r.read(6) + 1);
    res.classbook = uint8_t(r.read(8));
    res.cascade.resize(res.classifications);
    for (auto& c : res.cascade) {
      // The upper five bits of the mask are present only if a flag says so. With low 5 and high 2
      // the mask is 21, which selects books for passes 0, 2 and 4.
      uint32_t low = r.read(3);
      uint32_t high = r.ReadBool() ? r.read(5) : 0;
      c = uint8_t(high * 8 + low);
    }
    res.books.resize(res.classifications);
    // A book number is in the stream only for a set mask bit. The 16-bit type keeps -1, no book,
    // apart from book 255.
    for (size_t c = 0; c < res.classifications; ++c)
      for (int j = 0; j < 8; ++j) res.books[c][size_t(j)] = (res.cascade[c] >> j) & 1 ? int16_t(r.read(8)) : int16_t(-1);
  }
  const int mappingCount = int(r.read(6)) + 1;
  mappings_.assign(size_t(mappingCount), mapping{});
  for (auto& m : mappings_) {
    if (r.read(16) != 0) return std::unexpected(vorbisDecodingError());
    int submaps = r.ReadBool() ? int(r.read(4)) + 1 : 1;
    if (r.ReadBool()) {
      m.couplingSteps = uint16_t(r.read(8) + 1);
      // Wide enough for the highest channel index: 1 bit for stereo, 3 for six channels. Mono
      // gives 0 bits, and read(0) returns 0 without moving.
      int bits = vorbisIlog(uint64_t(channels_ - 1));
      for (int s = 0; s < m.couplingSteps; ++s) {
        m.magnitude.push_back(uint8_t(r.read(bits)));
        m.angle.push_back(uint8_t(r.read(bits)));
      }
    }
    if (r.read(2) != 0) return std::unexpected(vorbisDecodingError());
    // With a single submap nothing is stored per channel, and all channels stay on submap 0.
    m.mux.assign(size_t(channels_), 0);
    if (submaps > 1)
      for (auto& x : m.mux) x = uint8_t(r.read(4));
    m.submaps.resize(size_t(submaps));
    for (auto& s : m.submaps) {
      // Unused, but it must be consumed to keep the following fields aligned.
      r.read(8);
      s.floor = uint8_t(r.read(8));
      s.residue = uint8_t(r.read(8));
    }
  }
  const int modeCount = int(r.read(6)) + 1;
  modes_.assign(size_t(modeCount), mode{});
  for (auto& md : modes_) {
    md.blockflag = uint8_t(r.read(1));
    if (r.read(16) != 0 || r.read(16) != 0) return std::unexpected(vorbisDecodingError());
    md.mapping = uint8_t(r.read(8));
  }
  // A closing bit that must be set. A read past the end pins the reader there and later reads
  // return 0, so a truncation in the sections without their own end test is caught here at the
  // latest.
  if (!r.ReadBool()) return std::unexpected(vorbisDecodingError());
  initLookup();
  overlap_.assign(size_t(blocksize_[1]) * size_t(channels_), 0.0f);
  // No block precedes the first packet, so there is nothing yet to overlap with.
  hasOverlap_ = false;
  setupRead_ = true;
  return {};
}

// n must be a power of two, as the bit reversal and the stage strides rely on it. For n = 256
// there are 64 pre and post factors, 32 twiddles and 6-bit reversed indices.
void Decoder::initIMDCT(imdctLookup& t, int n) {
  t.n = n;
  const int m = n / 2, k4 = n / 4;
  t.pre.resize(size_t(k4));
  t.post.resize(size_t(k4));
  for (int k = 0; k < k4; ++k) {
    double a = -std::numbers::pi * double(4 * k + 1) / double(4 * m);
    t.pre[size_t(k)] = {float(std::cos(a)), float(std::sin(a))};
    double b = -std::numbers::pi * double(k) / double(m);
    t.post[size_t(k)] = {float(std::cos(b)), float(std::sin(b))};
  }
  t.twiddle.resize(size_t(std::max(k4 / 2, 1)));
  for (int k = 0; k < k4 / 2; ++k) {
    double a = -2.0 * std::numbers::pi * double(k) / double(k4);
    t.twiddle[size_t(k)] = {float(std::cos(a)), float(std::sin(a))};
  }
  t.stages.clear();
  // A stage of size s uses every (k4 / s)-th twiddle of the full table. With k4 = 16, stage 8
  // takes twiddles 0, 2, 4 and 6, and stage 16 takes all eight.
  for (int s = 8; s <= k4; s <<= 1)
    for (int j = 0; j < s / 2; j += 2) {
      const auto a = t.twiddle[size_t(j * (k4 / s))], b = t.twiddle[size_t((j + 1) * (k4 / s))];
      t.stages.insert(t.stages.end(), {a.real(), a.real(), b.real(), b.real(), -a.imag(), a.imag(), -b.imag(), b.imag()});
    }
  int bits = std::countr_zero(unsigned(k4));
  t.bitrev.resize(size_t(k4));
  for (int k = 0; k < k4; ++k) t.bitrev[size_t(k)] = vorbisReverseBits(uint32_t(k), bits);
}

// Needs channels_ and both block sizes to be final, which is why readSetup calls it last and later
// identification headers are refused.
void Decoder::initLookup() {
  for (int b = 0; b < 2; ++b) {
    const int n = blocksize_[b];
    auto& w = windows_[b];
    w.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Moving half a block on turns the inner sine into a cosine, so the squares of two
      // overlapping window values add up to one.
      float x = (float(i) + 0.5f) / float(n / 2) * float(std::numbers::pi / 2);
      double s = std::sin(double(x));
      w[size_t(i)] = float(std::sin(std::numbers::pi / 2 * s * s));
    }
    initIMDCT(lookup_[b], n);
  }
  // Sized for the long block, so packets of either size fit.
  residueBuffer_.assign(size_t(channels_), std::vector<float>(size_t(blocksize_[1] / 2)));
  rawBuffer_.assign(size_t(channels_), std::vector<float>(size_t(blocksize_[1])));
  interleaved_.assign(size_t(blocksize_[1] / 2) * size_t(channels_), 0.0f);
  // Its elements can hold plain pointers to floors, and readSetup has just replaced those objects.
  floorBuffer_.clear();
}

}  // namespace vorn::audio::codec::vorbis::internal::vorbis
