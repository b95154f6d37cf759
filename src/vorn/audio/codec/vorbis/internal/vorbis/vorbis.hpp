// Vorbis I packet decoding, independent of any container: the three header packets
// (identification, comment, setup) and audio packets into interleaved float samples.
//
// Failures the stream can cause are reported two ways: the header and packet checks
// return error values ("vorbis: ..."); anything else a crafted stream could trigger (an
// index past its table, a zero divisor, an output that does not fit) throws Fault, which
// the Ogg Vorbis adapter turns into "vorbis: broken stream: ...". Every size the setup
// asks for is capped, so a crafted header cannot claim unbounded memory.
#pragma once

#include <array>
#include <bit>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::audio::codec::vorbis::internal::vorbis {

// An internal failure caused by the stream.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& what) : std::runtime_error(what) {}
};

struct Bitrate {
  uint32_t Nominal = 0, Minimum = 0, Maximum = 0;
};

struct CommentHeader {
  std::string Vendor;
  std::vector<std::string> Comments;
};

// Bits least significant first, bytes in order; reads past the end yield 0 and set eof.
static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");
class bitReader {
 public:
  void reset(std::span<const uint8_t> d) {
    data_ = d.data();
    size_ = d.size();
    bitpos_ = 0;
    eof_ = false;
  }
  uint32_t read(int n) {
    if (n == 0) return 0;
    if (n > 32) throw Fault("invalid argument");
    uint64_t end = bitpos_ + uint64_t(n);
    if (end > uint64_t(size_) * 8) {
      eof_ = true;
      bitpos_ = uint64_t(size_) * 8;
      return 0;
    }
    uint32_t v = uint32_t(peek64() & ((uint64_t(1) << n) - 1));
    bitpos_ = end;
    return v;
  }
  uint32_t Read1() { return read(1); }
  uint32_t Read8(int n) { return n > 8 ? throw Fault("invalid argument") : read(n); }
  uint32_t Read16(int n) { return n > 16 ? throw Fault("invalid argument") : read(n); }
  uint32_t Read32(int n) { return read(n); }
  bool ReadBool() { return read(1) != 0; }
  bool EOF_() const { return eof_; }
  // The next bits without taking them (zeros past the end).
  uint64_t peek64() const {
    size_t byte = size_t(bitpos_ >> 3);
    uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
    } else {
      for (size_t i = size_; i-- > byte;) v = (v << 8) | data_[i];
    }
    return v >> (bitpos_ & 7);
  }
  uint64_t bitsLeft() const { return uint64_t(size_) * 8 - bitpos_; }
  void skip(int n) {
    bitpos_ += uint64_t(n);
    if (bitpos_ > uint64_t(size_) * 8) {
      bitpos_ = uint64_t(size_) * 8;
      eof_ = true;
    }
  }
  void setEOF() {
    bitpos_ = uint64_t(size_) * 8;
    eof_ = true;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t bitpos_ = 0;
  bool eof_ = false;
};

// Codeword tree: node k at slots 2k (bit 0) and 2k+1 (bit 1); 0 empty, even: child's
// first slot, odd: leaf entry*2+1.
struct huffmanCode {
  std::vector<uint32_t> slots;
  // Lookup by the next fastBits bits (first bit read lowest): entry+1 and length, or 0.
  std::vector<uint32_t> fastEntry;
  std::vector<uint8_t> fastLen;
  int fastBits = 0;
  int32_t Lookup(bitReader& r) const;
};

struct codebook {
  uint32_t dimensions = 0;
  uint32_t entryCount = 0;
  huffmanCode entries;
  std::vector<float> values;
  int32_t DecodeScalar(bitReader& r) const { return entries.Lookup(r); }
  // The vector of the next entry, or null at the end of the packet.
  const float* DecodeVector(bitReader& r) const;
};

struct floor1Class {
  uint8_t dimension = 0, subclass = 0, masterbook = 0;
  std::vector<uint8_t> subclassBooks;
};

struct floorData;
class Decoder;

struct floorBase {
  virtual ~floorBase() = default;
  virtual void Apply(Decoder& d, floorData& fd, std::span<float> residue) const = 0;
  virtual bool Decode(Decoder& d, floorData& fd) const = 0;
};

struct floor0 final : floorBase {
  uint8_t order = 0;
  uint16_t rate = 0, barkMapSize = 0;
  uint8_t amplitudeBits = 0, amplitudeOffset = 0;
  std::vector<uint8_t> bookList;
  void Apply(Decoder& d, floorData& fd, std::span<float> residue) const override;
  bool Decode(Decoder& d, floorData& fd) const override;
};

struct floor1 final : floorBase {
  std::vector<uint8_t> partitionClassList;
  std::vector<floor1Class> classes;
  uint8_t multiplier = 0, rangebits = 0;
  std::vector<uint32_t> xList;
  std::vector<uint32_t> sort;
  // Neighbours of each point among the earlier ones, fixed by the X list.
  std::vector<uint32_t> lowNeighbour, highNeighbour;
  void Apply(Decoder& d, floorData& fd, std::span<float> residue) const override;
  bool Decode(Decoder& d, floorData& fd) const override;
};

struct residue {
  uint16_t residueType = 0;
  uint32_t begin = 0, end = 0, partitionSize = 0;
  uint8_t classifications = 0, classbook = 0;
  std::vector<uint8_t> cascade;
  std::vector<std::array<int16_t, 8>> books;
};

struct mappingSubmap {
  uint8_t floor = 0, residue = 0;
};

struct mapping {
  uint16_t couplingSteps = 0;
  std::vector<uint8_t> angle, magnitude, mux;
  std::vector<mappingSubmap> submaps;
};

struct mode {
  uint8_t blockflag = 0, mapping = 0;
};

// Tables of the fast inverse MDCT of one block size N: a DCT-IV of N/2 values through a
// complex FFT of N/4 points.
struct imdctLookup {
  int n = 0;
  std::vector<std::complex<float>> pre, post, twiddle;
  std::vector<uint32_t> bitrev;
  // The twiddles of the FFT's stages from the third on, stage after stage, each stage's
  // in order and two to a row of eight floats: (re j, re j, re j+1, re j+1) then
  // (-im j, im j, -im j+1, im j+1), so that a butterfly pair multiplies without shuffling
  // its twiddles.
  std::vector<float> stages;
};

struct floorData {
  const floorBase* floor = nullptr;
  bool present = false;
  bool noResidue = false;
  std::vector<uint32_t> y;
  uint32_t amplitude = 0;
  std::vector<float> coefficients;
};

class Decoder {
 public:
  core::errs::Status ReadHeader(std::span<const uint8_t> packet);
  bool HeadersRead() const { return headerRead_ && setupRead_; }
  int64_t SampleRate() const { return sampleRate_; }
  int64_t Channels() const { return channels_; }
  int64_t BufferSize() const { return int64_t(blocksize_[1] / 2) * channels_; }
  const vorbis::Bitrate& Bitrate() const { return bitrate_; }
  const vorbis::CommentHeader& Comments() const { return comment_; }

  // A new list of the packet's samples.
  core::errs::Result<std::vector<float>> Decode(std::span<const uint8_t> packet);
  // Decodes into out (at least BufferSize floats); returns the number of samples written.
  core::errs::Result<int64_t> DecodeInto(std::span<const uint8_t> packet, std::span<float> out);
  void Clear() { hasOverlap_ = false; }

  // The inverse MDCT of n/2 values of x (overwritten) into n values of out.
  static void imdct(const imdctLookup& t, float* x, float* out);
  static void initIMDCT(imdctLookup& t, int n);
  // Reads one codebook from r, charging its tables to this decoder's setup budget.
  core::errs::Status readCodebook(bitReader& r, codebook& cb);

 private:
  friend struct floor0;
  friend struct floor1;
  core::errs::Status readIdentification(std::span<const uint8_t> p);
  core::errs::Status readComment(std::span<const uint8_t> p);
  core::errs::Status readSetup(std::span<const uint8_t> p);
  void initLookup();
  int64_t decodePacket(std::span<float> out);
  void decodeResidue(const residue& r, std::span<float*> vecs, std::span<bool> skip, int h);
  void charge(uint64_t bytes);

  bool headerRead_ = false, setupRead_ = false;
  int64_t sampleRate_ = 0;
  int channels_ = 0;
  vorbis::Bitrate bitrate_;
  int blocksize_[2] = {0, 0};
  vorbis::CommentHeader comment_;
  std::vector<codebook> codebooks_;
  std::vector<std::unique_ptr<floorBase>> floors_;
  std::vector<residue> residues_;
  std::vector<mapping> mappings_;
  std::vector<mode> modes_;
  std::vector<float> overlap_;
  bool hasOverlap_ = false, overlapShort_ = false;
  std::vector<float> windows_[2];
  imdctLookup lookup_[2];
  std::vector<std::vector<float>> residueBuffer_;
  std::vector<floorData> floorBuffer_;
  std::vector<std::vector<float>> rawBuffer_;
  bitReader reader_;
  std::vector<uint8_t> submapSkip_;
  std::vector<float*> submapBuffers_;
  std::vector<uint32_t> classScratch_;
  std::vector<float> interleaved_;
  std::vector<int32_t> finalY_;
  std::vector<uint8_t> step2_;
  uint64_t setupBytes_ = 0;
};

}  // namespace vorn::audio::codec::vorbis::internal::vorbis
