// Audio packets: mode, floors, residues, inverse coupling, floor curves, the inverse MDCT,
// windowing and overlap-add.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/audio/codec/vorbis/internal/vorbis/vorbis.hpp"

namespace vorn::audio::codec::vorbis::internal::vorbis {

namespace errs = vorn::core::errs;

namespace {
// The number of bits needed to write x: 0 gives 0, 7 gives 3, 8 gives 4.
int vorbisPacketIlog(uint64_t x) {
  int n = 0;
  while (x) {
    ++n;
    x >>= 1;
  }
  return n;
}

// The inverse dB table of floor 1: 256 steps from about -140 dB up to 1, each a constant
// ratio above the one before.
struct vorbisInverseDB {
  float v[256];
  vorbisInverseDB() {
    for (int i = 0; i < 256; ++i) v[i] = float(std::pow(1.0649863e-07, double(255 - i) / 255.0));
  }
};
const vorbisInverseDB& inverseDB() {
  static const vorbisInverseDB t;
  return t;
}

// Indices come from the stream, so each is checked here before use; what names the table in the
// error.
template <class T>
const T& vorbisAt(const std::vector<T>& v, size_t i, const char* what) {
  if (i >= v.size()) throw Fault(std::string(what) + " number out of range");
  return v[i];
}

// Integer interpolation at x. The offset is computed from the absolute difference, so it rounds
// towards y0 on rising and falling lines alike: from (0, 10) to (8, 5), x = 3 gives 15 / 8 = 1 and
// so 9.
int vorbisRenderPoint(int x0, int y0, int x1, int y1, int x) {
  int dy = y1 - y0, adx = x1 - x0;
  if (adx == 0) throw Fault("floor X values repeat");
  int ady = std::abs(dy);
  int err = ady * (x - x0);
  int off = err / adx;
  return dy < 0 ? y0 - off : y0 + off;
}

// Multiplies v by the floor curve along one segment, in integer steps with an error term. From (0,
// 10) to (4, 17) the base step is 1 with remainder 3, so y runs 10, 11, 13, 15. x1 itself is left
// to the next segment, or its value would be multiplied twice. Points at or past h are ignored.
void vorbisRenderLine(int x0, int y0, int x1, int y1, float* v, int h) {
  int dy = y1 - y0, adx = x1 - x0;
  if (adx <= 0) return;
  int ady = std::abs(dy);
  int base = dy / adx;
  int sy = dy < 0 ? base - 1 : base + 1;
  int x = x0, y = y0, err = 0;
  ady -= std::abs(base) * adx;
  const float* table = inverseDB().v;
  auto put = [&](int xx, int yy) {
    if (xx >= h) return;
    if (yy < 0 || yy > 255) throw Fault("floor value out of range");
    v[xx] *= table[yy];
  };
  put(x, y);
  for (x = x0 + 1; x < x1 && x < h; ++x) {
    err += ady;
    if (err >= adx) {
      err -= adx;
      y += sy;
    } else {
      y += base;
    }
    put(x, y);
  }
}
}  // namespace

// Returns a pointer to the entry's row of dimensions floats inside the codebook, or null when the
// packet ran out. Callers treat null as the end of data, not as a fault.
const float* codebook::DecodeVector(bitReader& r) const {
  if (values.empty()) throw Fault("vector lookup in a codebook without values");
  int32_t e = entries.Lookup(r);
  if (e < 0) return nullptr;
  return values.data() + size_t(e) * dimensions;
}

// Decodes one entry number, or returns -1 at the end of the packet. Short codes come from a table
// indexed by the next fastBits bits; longer ones walk the tree.
int32_t huffmanCode::Lookup(bitReader& r) const {
  if (fastBits) {
    uint32_t p = uint32_t(r.peek64() & ((uint64_t(1) << fastBits) - 1));
    uint32_t e = fastEntry[p];
    // Entries are stored plus one, so 0 means that no short code matches. Nothing has been
    // consumed then, and the tree walk starts again from the same bit.
    if (e) {
      int len = fastLen[p];
      // The peek can reach beyond the packet's end, so the code's length is checked against what
      // is really left.
      if (r.bitsLeft() < uint64_t(len)) {
        r.setEOF();
        return -1;
      }
      r.skip(len);
      return int32_t(e - 1);
    }
  }
  if (slots.empty()) throw Fault("codebook without a tree");
  uint32_t node = 0;
  for (;;) {
    if (r.bitsLeft() == 0) {
      r.setEOF();
      return -1;
    }
    // Each node has two slots, chosen by the next bit. An odd slot is a leaf holding the entry in
    // its upper bits, an even one is twice the next node: 7 means entry 3, 6 means node 3.
    uint32_t s = slots[2 * node + r.read(1)];
    if (s & 1) return int32_t(s >> 1);
    node = s / 2;
  }
}

// Reads the raw floor values into fd.y; Apply turns them into a curve. False means the channel has
// no floor in this block, either because its flag bit is clear or because the packet ended.
bool floor1::Decode(Decoder& d, floorData& fd) const {
  bitReader& r = d.reader_;
  if (!r.ReadBool()) return false;
  static const int ranges[4] = {256, 128, 86, 64};
  const int range = ranges[multiplier - 1];
  // The ranges 256, 128, 86 and 64 take 8, 7, 7 and 6 bits.
  const int bits = vorbisPacketIlog(uint64_t(range - 1));
  fd.y.resize(xList.size());
  fd.y[0] = r.read(bits);
  fd.y[1] = r.read(bits);
  // The first two values are the curve's end points, read above without a codebook.
  size_t offset = 2;
  for (uint8_t cls : partitionClassList) {
    const floor1Class& c = classes[cls];
    const int cbits = c.subclass;
    const uint32_t csub = (1u << cbits) - 1;
    uint32_t cval = 0;
    if (cbits > 0) {
      int32_t e = vorbisAt(d.codebooks_, c.masterbook, "codebook").DecodeScalar(r);
      if (e < 0) return false;
      cval = uint32_t(e);
    }
    for (int j = 0; j < c.dimension; ++j) {
      // cval packs one subclass choice per value, cbits bits each, lowest first: with cbits 2, 13
      // yields 1, then 3, then 0. Book 255 means nothing is coded and the value is 0.
      uint8_t book = c.subclassBooks[cval & csub];
      cval >>= cbits;
      if (book != 255) {
        int32_t e = vorbisAt(d.codebooks_, book, "codebook").DecodeScalar(r);
        if (e < 0) return false;
        fd.y[offset + size_t(j)] = uint32_t(e);
      } else {
        fd.y[offset + size_t(j)] = 0;
      }
    }
    offset += c.dimension;
  }
  return true;
}

// Works in two steps: first it rebuilds the point heights from predictions, then it draws lines
// through the points in order of X, multiplying the residue by the curve.
void floor1::Apply(Decoder& d, floorData& fd, std::span<float> residue) const {
  static const int ranges[4] = {256, 128, 86, 64};
  const int range = ranges[multiplier - 1];
  const size_t n = xList.size();
  auto& finalY = d.finalY_;
  auto& step2 = d.step2_;
  finalY.resize(n);
  step2.resize(n);
  finalY[0] = int32_t(fd.y[0]);
  finalY[1] = int32_t(fd.y[1]);
  step2[0] = step2[1] = 1;
  for (size_t i = 2; i < n; ++i) {
    const uint32_t lo = lowNeighbour[i], hi = highNeighbour[i];
    // Each point is predicted on the line between two neighbours, whose heights must already be
    // final; the loop therefore follows the list order, not the order of X.
    const int predicted = vorbisRenderPoint(int(xList[lo]), finalY[lo], int(xList[hi]), finalY[hi], int(xList[i]));
    const int val = int(fd.y[i]);
    const int highroom = range - predicted, lowroom = predicted;
    const int room = (highroom < lowroom ? highroom : lowroom) * 2;
    if (val) {
      // A coded value also switches on both neighbours, since the line has to pass through them
      // even if their own values were 0.
      step2[lo] = step2[hi] = step2[i] = 1;
      // Small values alternate below and above the prediction; once the narrower side is used up,
      // the rest all go to the other side. With range 256 and prediction 100, room is 200: 5 gives
      // 97, 6 gives 103 and 210 gives 210.
      if (val >= room)
        finalY[i] = highroom > lowroom ? val - lowroom + predicted : predicted - val + highroom - 1;
      else
        finalY[i] = (val & 1) ? predicted - (val + 1) / 2 : predicted + val / 2;
    } else {
      // The point lies where it was predicted, so it is not drawn unless a later point switches it
      // on.
      step2[i] = 0;
      finalY[i] = predicted;
    }
  }
  const int h = int(residue.size());
  float* v = residue.data();
  // Heights are scaled by multiplier to reach the 256 steps of the dB table.
  int lx = 0, ly = finalY[sort[0]] * multiplier, hy = ly, hx = 0;
  for (size_t j = 1; j < n; ++j) {
    const uint32_t i = sort[j];
    if (!step2[i]) continue;
    hy = finalY[i] * multiplier;
    hx = int(xList[i]);
    vorbisRenderLine(lx, ly, hx, hy, v, h);
    lx = hx;
    ly = hy;
  }
  // Past the last drawn point the curve stays flat up to the end of the block.
  if (hx < h) {
    if (hy < 0 || hy > 255) throw Fault("floor value out of range");
    const float f = inverseDB().v[hy];
    for (int x = hx; x < h; ++x) v[x] *= f;
  }
}

// Reads an amplitude and the filter coefficients. An amplitude of 0 means the channel is silent in
// this block; running out of data is treated the same way.
bool floor0::Decode(Decoder& d, floorData& fd) const {
  bitReader& r = d.reader_;
  if (amplitudeBits > 32) throw Fault("floor amplitude too wide");
  fd.amplitude = r.read(amplitudeBits);
  if (fd.amplitude == 0) return false;
  uint32_t book = r.read(vorbisPacketIlog(bookList.size()));
  const codebook& cb = vorbisAt(d.codebooks_, vorbisAt(bookList, book, "floor book"), "codebook");
  // With no dimensions the loop below would never gain a coefficient.
  if (cb.dimensions == 0) throw Fault("codebook without dimensions");
  fd.coefficients.clear();
  float last = 0;
  while (fd.coefficients.size() < order) {
    const float* vec = cb.DecodeVector(r);
    if (!vec) return false;
    // Each vector is offset by the last coefficient of the one before, not element by element.
    for (uint32_t j = 0; j < cb.dimensions; ++j) fd.coefficients.push_back(vec[j] + last);
    last = fd.coefficients.back();
  }
  // Whole vectors are read, so there may be a surplus: order 10 with 4 dimensions reads 12 values
  // and drops 2.
  fd.coefficients.resize(order);
  return true;
}

// Evaluates the curve from the coefficients' cosines on a bark-like frequency scale and multiplies
// the residue by it.
void floor0::Apply(Decoder& d, floorData& fd, std::span<float> residue) const {
  (void)d;
  const int n = int(residue.size());
  auto bark = [](double x) { return 13.1 * std::atan(0.00074 * x) + 2.24 * std::atan(0.0000000185 * x * x) + 0.0001 * x; };
  if (barkMapSize == 0) throw Fault("floor bark map is empty");
  // Scales the bark value of half the sample rate to barkMapSize; the min below keeps the index
  // inside the map.
  const double scale = double(barkMapSize) / bark(0.5 * rate);
  std::vector<double> cosCoef(order);
  for (int j = 0; j < order; ++j) cosCoef[size_t(j)] = std::cos(double(fd.coefficients[size_t(j)]));
  const double ampMax = std::ldexp(1.0, amplitudeBits) - 1.0;
  int i = 0;
  while (i < n) {
    int mapI = std::min(int(barkMapSize) - 1, int(std::floor(bark(double(rate) * i / (2.0 * n)) * scale)));
    double omega = std::numbers::pi * mapI / barkMapSize;
    double cw = std::cos(omega);
    double p, q;
    // Odd and even orders split the coefficients differently between the two products, so each has
    // its own start values and loop bounds.
    if (order & 1) {
      p = 1 - cw * cw;
      q = 0.25;
      for (int j = 0; j * 2 + 1 < order; ++j) p *= 4 * (cosCoef[size_t(2 * j + 1)] - cw) * (cosCoef[size_t(2 * j + 1)] - cw);
      for (int j = 0; j * 2 < order; ++j) q *= 4 * (cosCoef[size_t(2 * j)] - cw) * (cosCoef[size_t(2 * j)] - cw);
    } else {
      p = (1 - cw) / 2;
      q = (1 + cw) / 2;
      for (int j = 0; j * 2 + 1 < order; ++j) {
        p *= 4 * (cosCoef[size_t(2 * j + 1)] - cw) * (cosCoef[size_t(2 * j + 1)] - cw);
        q *= 4 * (cosCoef[size_t(2 * j)] - cw) * (cosCoef[size_t(2 * j)] - cw);
      }
    }
    // The factor 0.11512925 is ln(10) / 20, which turns decibels into a linear gain. Dividing by
    // ampMax brings the amplitude into the range 0 to 1.
    double value = std::exp(0.11512925 * (double(fd.amplitude) * amplitudeOffset / (ampMax * std::sqrt(p + q)) - amplitudeOffset));
    // one exponential per run of equal map values
    do {
      residue[size_t(i)] *= float(value);
      ++i;
    } while (i < n &&
             std::min(int(barkMapSize) - 1, int(std::floor(bark(double(rate) * i / (2.0 * n)) * scale))) == mapI);
  }
}

// Adds the decoded residue to vecs, which must be zeroed beforehand. Types 0 and 1 decode each
// channel separately; type 2 decodes one long interleaved vector and splits it at the end. When
// the packet runs out, eop stops all loops and what was added so far is kept.
void Decoder::decodeResidue(const residue& res, std::span<float*> vecs, std::span<bool> skip, int h) {
  bitReader& r = reader_;
  const size_t nv = vecs.size();
  const codebook& classBook = vorbisAt(codebooks_, res.classbook, "codebook");
  const uint32_t classwords = classBook.dimensions;
  if (classwords == 0) throw Fault("residue classbook without dimensions");
  float* single[1];
  bool singleSkip[1] = {false};
  std::span<float*> work = vecs;
  std::span<bool> workSkip = skip;
  size_t size = size_t(h);
  if (res.residueType == 2) {
    bool any = false;
    // Type 2 reads nothing if every channel is skipped. If even one is wanted, all are decoded,
    // since their values are interleaved in the same vectors.
    for (bool s : skip) any = any || !s;
    if (!any) return;
    size = size_t(h) * nv;
    if (interleaved_.size() < size) throw Fault("residue output does not fit");
    std::fill(interleaved_.begin(), interleaved_.begin() + ptrdiff_t(size), 0.0f);
    single[0] = interleaved_.data();
    work = std::span<float*>(single, 1);
    workSkip = std::span<bool>(singleSkip, 1);
  }
  const size_t begin = std::min<size_t>(res.begin, size), end = std::min<size_t>(res.end, size);
  const uint32_t psize = res.partitionSize;
  if (end > begin) {
    const size_t partitions = (end - begin) / psize;
    const size_t nw = work.size();
    // One class word covers classwords partitions and may run beyond the last one; the extra room
    // in each row takes that overhang.
    const size_t rowLen = classwords + partitions;
    if (classScratch_.size() < nw * rowLen) classScratch_.resize(nw * rowLen);
    std::fill(classScratch_.begin(), classScratch_.begin() + ptrdiff_t(nw * rowLen), 0u);
    bool eop = false;
    // Partition classes are read during pass 0 only. Later passes reuse them and add finer
    // corrections on top.
    for (int pass = 0; pass < 8 && !eop; ++pass) {
      size_t partition = 0;
      while (partition < partitions && !eop) {
        if (pass == 0) {
          for (size_t j = 0; j < nw && !eop; ++j) {
            if (workSkip[j]) continue;
            int32_t temp = classBook.DecodeScalar(r);
            if (temp < 0) {
              eop = true;
              break;
            }
            // The class word is a number in base classifications, its first partition the highest
            // digit. With 4 classes and 2 digits, 6 gives classes 1 and 2, so the digits are
            // filled from the back.
            for (int i = int(classwords) - 1; i >= 0; --i) {
              classScratch_[j * rowLen + partition + size_t(i)] = uint32_t(temp) % res.classifications;
              temp /= res.classifications;
            }
          }
          if (eop) break;
        }
        for (uint32_t cw = 0; cw < classwords && partition < partitions && !eop; ++cw, ++partition) {
          for (size_t j = 0; j < nw; ++j) {
            if (workSkip[j]) continue;
            uint32_t cls = classScratch_[j * rowLen + partition];
            if (cls >= res.books.size()) throw Fault("residue class out of range");
            int16_t bookNo = res.books[cls][size_t(pass)];
            // A negative book number means this class adds nothing in this pass.
            if (bookNo < 0) continue;
            const codebook& book = vorbisAt(codebooks_, size_t(bookNo), "codebook");
            const uint32_t dim = book.dimensions;
            if (dim == 0) throw Fault("residue book without dimensions");
            const size_t off = begin + partition * psize;
            float* v = work[j];
            if (res.residueType == 0) {
              // Type 0 spreads a vector over the partition: with 8 values and 2 dimensions, step
              // is 4 and vector 1 lands at offsets 1 and 5. Type 1 and 2 vectors lie in
              // consecutive places.
              const uint32_t step = psize / dim;
              for (uint32_t m = 0; m < step; ++m) {
                const float* vec = book.DecodeVector(r);
                if (!vec) {
                  eop = true;
                  break;
                }
                for (uint32_t g = 0; g < dim; ++g) {
                  size_t at = off + m + size_t(g) * step;
                  if (at >= size) throw Fault("residue output does not fit");
                  v[at] += vec[g];
                }
              }
            } else {
              for (uint32_t i = 0; i < psize;) {
                const float* vec = book.DecodeVector(r);
                if (!vec) {
                  eop = true;
                  break;
                }
                // The last vector can overrun the partition if its size is no multiple of dim, so
                // the end is checked for each vector.
                if (off + i + dim > size) throw Fault("residue output does not fit");
                float* dst = v + off + i;
                for (uint32_t g = 0; g < dim; ++g) dst[g] += vec[g];
                i += dim;
              }
            }
            if (eop) break;
          }
        }
      }
    }
  }
  if (res.residueType == 2) {
    const float* src = interleaved_.data();
    // Same result as the general loop below, without its division and remainder per value.
    if (nv == 2) {
      float* a = vecs[0];
      float* b = vecs[1];
      for (int i = 0; i < h; ++i) {
        a[i] += src[2 * i];
        b[i] += src[2 * i + 1];
      }
    } else {
      for (size_t t = 0; t < size; ++t) vecs[t % nv][t / nv] += src[t];
    }
  }
}

namespace {

// (re + i im) · w as (re·wr + -(im·wi), re·wi + im·wr): the products and sums of the
// plain complex product, in one register. Left to itself the compiler assembled each
// twiddle through the stack, and the store it then read back stalled the loop.
struct vorbisRotated {
  float re, im;
};
inline vorbisRotated vorbisRotate(float re, float im, const std::complex<float>& w) {
#if defined(__SSE2__)
  const __m128 tw = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&w)));
  // Swapping the twiddle's parts lets both products be formed at once: lane 0 becomes re·wr -
  // im·wi, lane 1 re·wi + im·wr.
  const __m128 sw = _mm_shuffle_ps(tw, tw, _MM_SHUFFLE(3, 2, 0, 1));
  const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(re), tw), _mm_mul_ps(_mm_set_ps(0, 0, im, -im), sw));
  return {_mm_cvtss_f32(p), _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))};
#else
  return {re * w.real() - im * w.imag(), re * w.imag() + im * w.real()};
#endif
}

// count frames of ch channels, each channel's run stride floats after the one before,
// into interleaved frames.
void vorbisInterleave(const float* planes, size_t stride, int ch, int count, float* out) {
  if (ch == 1) {
    std::copy_n(planes, count, out);
    return;
  }
  int j = 0;
  if (ch == 2) {
    const float* a = planes;
    const float* b = planes + stride;
#if defined(__SSE2__)
    // Four frames per step: the low halves give a0 b0 a1 b1, the high halves a2 b2 a3 b3. The loop
    // after it finishes the remaining zero to three frames, or all of them without SSE2.
    for (; j + 4 <= count; j += 4) {
      const __m128 va = _mm_loadu_ps(a + j), vb = _mm_loadu_ps(b + j);
      _mm_storeu_ps(out + 2 * j, _mm_unpacklo_ps(va, vb));
      _mm_storeu_ps(out + 2 * j + 4, _mm_unpackhi_ps(va, vb));
    }
#endif
    for (; j < count; ++j) {
      out[2 * j] = a[j];
      out[2 * j + 1] = b[j];
    }
    return;
  }
  for (int c = 0; c < ch; ++c)
    for (j = 0; j < count; ++j) out[j * ch + c] = planes[size_t(c) * stride + size_t(j)];
}

}  // namespace

// Inverse MDCT of m = n/2 coefficients into n samples through a complex FFT of n/4 points. x is
// overwritten along the way, so the caller's residue is gone afterwards.
void Decoder::imdct(const imdctLookup& t, float* x, float* out) {
  const int n = t.n, m = n / 2, k4 = n / 4;
  // Work space: the output's second half holds the k4 complex values.
  float* z = out + m;
  for (int k = 0; k < k4; ++k) {
    const vorbisRotated v = vorbisRotate(x[2 * k], x[m - 1 - 2 * k], t.pre[size_t(k)]);
    // Storing in bit-reversed order lets the butterflies run in place and leave their results in
    // natural order.
    const uint32_t at = t.bitrev[size_t(k)];
    z[2 * at] = v.re;
    z[2 * at + 1] = v.im;
  }
  // The first two stages have the twiddles 1 and -i: no multiplies.
  for (int start = 0; start < k4; start += 4) {
    float* a = z + 2 * start;
    float r0 = a[0] + a[2], i0 = a[1] + a[3], r1 = a[0] - a[2], i1 = a[1] - a[3];
    float r2 = a[4] + a[6], i2 = a[5] + a[7], r3 = a[4] - a[6], i3 = a[5] - a[7];
    a[0] = r0 + r2;
    a[1] = i0 + i2;
    a[4] = r0 - r2;
    a[5] = i0 - i2;
    // (r3 + i i3) * -i = i3 - i r3
    a[2] = r1 + i3;
    a[3] = i1 - r3;
    a[6] = r1 - i3;
    a[7] = i1 + r3;
  }
  // Then two butterflies at a time, with each stage's twiddles in a row. The products and
  // sums are those of one butterfly at a time (b·w = (br·wr + -(bi·wi), bi·wr + br·wi)),
  // in the same order, so the result is the same to the bit.
  const float* w = t.stages.data();
  // Each pair of butterflies takes eight floats from stages: four real factors, then four
  // imaginary ones with their signs already set. A stage thus uses 4 * half floats, and w moves on
  // by that much.
  for (int s = 8; s <= k4; s <<= 1) {
    const int half = s / 2;
    for (int start = 0; start < k4; start += s) {
      float* a = z + 2 * start;
      float* b = a + 2 * half;
      for (int j = 0; j < half; j += 2) {
#if defined(__SSE2__)
        const __m128 wr = _mm_loadu_ps(w + 4 * j), wi = _mm_loadu_ps(w + 4 * j + 4);
        const __m128 va = _mm_loadu_ps(a + 2 * j), vb = _mm_loadu_ps(b + 2 * j);
        const __m128 swapped = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 p = _mm_add_ps(_mm_mul_ps(vb, wr), _mm_mul_ps(swapped, wi));
        _mm_storeu_ps(b + 2 * j, _mm_sub_ps(va, p));
        _mm_storeu_ps(a + 2 * j, _mm_add_ps(va, p));
#else
        const float* wr = w + 4 * j;
        const float* wi = wr + 4;
        float* va = a + 2 * j;
        float* vb = b + 2 * j;
        float p[4];
        for (int l = 0; l < 4; ++l) p[l] = vb[l] * wr[l] + vb[l ^ 1] * wi[l];
        for (int l = 0; l < 4; ++l) {
          vb[l] = va[l] - p[l];
          va[l] += p[l];
        }
#endif
      }
    }
    w += 4 * half;
  }
  // DCT-IV result u into x
  for (int k = 0; k < k4; ++k) {
    const vorbisRotated v = vorbisRotate(z[2 * k], z[2 * k + 1], t.post[size_t(k)]);
    x[2 * k] = v.re;
    x[m - 1 - 2 * k] = -v.im;
  }
  // unfold the m values into n
  const int q = m / 2;
  // The output repeats the m values with mirrored and negated parts: for m = 4 the order is x2,
  // x3, -x3, -x2, -x1, -x0, -x0, -x1.
  for (int i = 0; i < q; ++i) out[i] = x[i + q];
  for (int i = q; i < 3 * q; ++i) out[i] = -x[3 * q - 1 - i];
  for (int i = 3 * q; i < n; ++i) out[i] = -x[i - 3 * q];
}

// Allocating form of DecodeInto. The buffer starts at the largest size a packet can need and is
// cut to the samples produced, which may be none.
errs::Result<std::vector<float>> Decoder::Decode(std::span<const uint8_t> packet) {
  if (!HeadersRead()) return std::unexpected(errs::Plain("vorbis: missing headers"));
  std::vector<float> buf(static_cast<size_t>(BufferSize()));
  auto n = DecodeInto(packet, buf);
  if (!n) return std::unexpected(n.error());
  buf.resize(size_t(*n));
  return buf;
}

// Returns the number of interleaved samples, not frames. out must hold BufferSize even if the
// packet turns out shorter.
errs::Result<int64_t> Decoder::DecodeInto(std::span<const uint8_t> packet, std::span<float> out) {
  if (!HeadersRead()) return std::unexpected(errs::Plain("vorbis: missing headers"));
  if (int64_t(out.size()) < BufferSize()) return std::unexpected(errs::Plain("vorbis: buffer too short"));
  reader_.reset(packet);
  // The first bit is 0 for audio packets; header packets have it set.
  if (reader_.Read1() != 0) return std::unexpected(errs::Plain("vorbis: decoding error"));
  return decodePacket(out);
}

// The bits are read strictly in stream order: mode, window flags, all floors, then the residues.
// Only after that are coupling, floor curves and transform applied, none of which reads further
// bits.
int64_t Decoder::decodePacket(std::span<float> out) {
  bitReader& r = reader_;
  // A single mode takes no bits at all, since the width comes from the highest mode number.
  const mode& md = vorbisAt(modes_, r.read(vorbisPacketIlog(modes_.size() - 1)), "mode");
  const mapping& mp = vorbisAt(mappings_, md.mapping, "mapping");
  const int bf = md.blockflag ? 1 : 0;
  const int N = blocksize_[bf], h = N / 2;
  const int L = blocksize_[1], S = blocksize_[0];
  bool prevLong = false, nextLong = false;
  if (bf) {
    prevLong = r.ReadBool();
    nextLong = r.ReadBool();
  }
  const int ch = channels_;
  if (floorBuffer_.size() != size_t(ch)) floorBuffer_.assign(size_t(ch), floorData{});
  if (mp.mux.size() < size_t(ch)) throw Fault("channel number out of range");
  for (int c = 0; c < ch; ++c) std::fill_n(residueBuffer_[size_t(c)].data(), h, 0.0f);
  for (int c = 0; c < ch; ++c) {
    floorData& fd = floorBuffer_[size_t(c)];
    const mappingSubmap& sm = vorbisAt(mp.submaps, mp.mux[size_t(c)], "submap");
    fd.floor = vorbisAt(floors_, sm.floor, "floor").get();
    fd.present = fd.floor->Decode(*this, fd);
    // Kept apart from present: coupling may still need the residue of a channel without a floor.
    fd.noResidue = !fd.present;
  }
  for (size_t s = 0; s < mp.couplingSteps; ++s) {
    const size_t m = mp.magnitude[s], a = mp.angle[s];
    if (m >= size_t(ch) || a >= size_t(ch) || m == a) throw Fault("channel number out of range");
    // Coupled channels are rebuilt from each other, so a residue is skipped only when both are
    // silent.
    if (!floorBuffer_[m].noResidue || !floorBuffer_[a].noResidue) floorBuffer_[m].noResidue = floorBuffer_[a].noResidue = false;
  }
  for (size_t i = 0; i < mp.submaps.size(); ++i) {
    submapBuffers_.clear();
    submapSkip_.clear();
    for (int c = 0; c < ch; ++c) {
      if (mp.mux[size_t(c)] != i) continue;
      submapBuffers_.push_back(residueBuffer_[size_t(c)].data());
      submapSkip_.push_back(floorBuffer_[size_t(c)].noResidue ? 1 : 0);
    }
    if (submapBuffers_.empty()) continue;
    bool skips[256];
    // decodeResidue takes a span of bool, so the flags are copied out of submapSkip_. Vorbis
    // stores the channel count in one byte, so 256 places are enough.
    for (size_t k = 0; k < submapSkip_.size(); ++k) skips[k] = submapSkip_[k] != 0;
    decodeResidue(vorbisAt(residues_, mp.submaps[i].residue, "residue"), submapBuffers_,
                  std::span<bool>(skips, submapSkip_.size()), h);
  }
  // Coupling steps are undone in reverse order, since a channel may take part in several.
  for (size_t s = mp.couplingSteps; s-- > 0;) {
    float* mag = residueBuffer_[mp.magnitude[s]].data();
    float* ang = residueBuffer_[mp.angle[s]].data();
    for (int i = 0; i < h; ++i) {
      const float M = mag[i], A = ang[i];
      float nm, na;
      // The larger value is kept and the other recovered from the difference. M = 5, A = 2 gives 5
      // and 3; M = 5, A = -2 gives 3 and 5. For negative M the signs are mirrored.
      if (M > 0) {
        if (A > 0) {
          nm = M;
          na = M - A;
        } else {
          na = M;
          nm = M + A;
        }
      } else {
        if (A > 0) {
          nm = M;
          na = M + A;
        } else {
          na = M;
          nm = M - A;
        }
      }
      mag[i] = nm;
      ang[i] = na;
    }
  }
  // P and R are the window sizes on the left and right side. A long block uses the short slope
  // next to a short neighbour; otherwise the halves would not add up to the signal.
  const int P = bf ? (prevLong ? L : S) : N;
  const int R = bf ? (nextLong ? L : S) : N;
  const float* wP = windows_[P == L ? 1 : 0].data();
  const float* wR = windows_[R == L ? 1 : 0].data();
  for (int c = 0; c < ch; ++c) {
    floorData& fd = floorBuffer_[size_t(c)];
    float* res = residueBuffer_[size_t(c)].data();
    float* raw = rawBuffer_[size_t(c)].data();
    // Without a floor the channel is silent, whatever residue it gained through coupling. Its raw
    // block must still be cleared, since the overlap step below reads it.
    if (!fd.present) {
      std::fill_n(raw, N, 0.0f);
      continue;
    }
    fd.floor->Apply(*this, fd, std::span<float>(res, size_t(h)));
    imdct(lookup_[bf], res, raw);
    // The slope is centred on the quarter points. For N = 2048 and P = 256 it covers 448 to 575;
    // the samples before are zeroed and those after stay as they are.
    const int a0 = N / 4 - P / 4, a1 = N / 4 + P / 4;
    const int b0 = 3 * N / 4 - R / 4, b1 = 3 * N / 4 + R / 4;
    std::fill(raw, raw + a0, 0.0f);
    for (int i = a0; i < a1; ++i) raw[i] *= wP[i - a0];
    for (int i = b0; i < b1; ++i) raw[i] *= wR[R / 2 + (i - b0)];
    std::fill(raw + b1, raw + N, 0.0f);
  }
  int64_t frames = 0;
  // overlap_ keeps half a long block per channel, and a short block sits in its middle, from c0
  // on. Sizes 2048 and 256 give c0 = 448.
  const int c0 = L / 4 - S / 4;
  float* O = overlap_.data();
  // The first block after a start or reset has nothing to overlap with, so it yields no frames and
  // only fills the overlap.
  if (hasOverlap_) {
    // The four cases differ in which blocks meet. With sizes 2048 and 256, long after long gives
    // 1024 frames, short after short 128, and both mixed cases 576.
    int count, rawOff, ovOff, lead = 0;
    if (bf) {
      if (prevLong) {
        count = h;
        rawOff = 0;
        ovOff = 0;
      } else {
        count = h - c0;
        rawOff = c0;
        ovOff = c0;
      }
    } else if (overlapShort_) {
      count = h;
      rawOff = 0;
      ovOff = c0;
    } else {
      count = h + c0;
      // The long block's flat part lies before the short one begins, so these lead frames go out
      // unchanged.
      lead = c0;
      rawOff = 0;
      ovOff = 0;
    }
    if (int64_t(count) * ch > int64_t(out.size())) throw Fault("output does not fit");
    // Each channel's overlap gets this block's left half added in place, then the
    // channels are interleaved into the output.
    for (int c = 0; c < ch; ++c) {
      const float* raw = rawBuffer_[size_t(c)].data() + rawOff;
      float* o = O + size_t(c) * size_t(L / 2) + ovOff;
      for (int j = lead; j < count; ++j) o[j] += raw[j - lead];
    }
    vorbisInterleave(O + ovOff, size_t(L / 2), ch, count, out.data());
    frames = count;
  }
  // keep the right half of this block for the next one
  const int from = L / 4 - N / 4, to = L / 4 + N / 4;
  for (int c = 0; c < ch; ++c) {
    float* o = O + size_t(c) * size_t(L / 2);
    std::fill(o, o + from, 0.0f);
    std::copy_n(rawBuffer_[size_t(c)].data() + h, to - from, o + from);
    std::fill(o + to, o + L / 2, 0.0f);
  }
  overlapShort_ = bf == 0;
  hasOverlap_ = true;
  return frames * ch;
}

}  // namespace vorn::audio::codec::vorbis::internal::vorbis
