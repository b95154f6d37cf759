// Little-endian reading and writing for the clip and controller artifacts. The reader
// never reads past the end: a short read marks it failed and yields zeros from then on,
// and a count is accepted only when the bytes left can hold that many records.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vorn::anim::detail {

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v) { raw(&v, 4); }
  void I32(int32_t v) { raw(&v, 4); }
  void U64(uint64_t v) { raw(&v, 8); }
  void I64(int64_t v) { raw(&v, 8); }
  void F32(float v) { raw(&v, 4); }
  void F64(double v) { raw(&v, 8); }
  void Str(const std::string& s) {
    U32(uint32_t(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }

 private:
  static_assert(std::endian::native == std::endian::little, "artifacts are written on little-endian hosts");
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b, size_t at) : b_(b), at_(at) {}
  bool Failed() const { return failed_; }
  size_t Left() const { return b_.size() - at_; }
  uint8_t U8() { return get<uint8_t>(); }
  uint32_t U32() { return get<uint32_t>(); }
  int32_t I32() { return get<int32_t>(); }
  uint64_t U64() { return get<uint64_t>(); }
  int64_t I64() { return get<int64_t>(); }
  float F32() { return get<float>(); }
  double F64() { return get<double>(); }
  std::string Str() {
    const uint32_t n = U32();
    if (failed_ || n > Left()) {
      failed_ = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    return s;
  }
  // A count of records of at least minSize bytes each; 0 (and failed) when the bytes
  // left cannot hold them.
  uint32_t Count(size_t minSize) {
    const uint32_t n = U32();
    if (failed_ || uint64_t(n) * minSize > Left()) {
      failed_ = true;
      return 0;
    }
    return n;
  }

 private:
  template <class T>
  T get() {
    T v{};
    if (failed_ || Left() < sizeof(T)) {
      failed_ = true;
      return v;
    }
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::span<const uint8_t> b_;
  size_t at_;
  bool failed_ = false;
};

inline uint32_t Version(std::span<const uint8_t> b) {
  uint32_t v;
  std::memcpy(&v, b.data() + 4, 4);
  return v;
}

}  // namespace vorn::anim::detail
