// SHA-256 in the engine's own code, for builds without OpenSSL (the web player, where
// Sha256 runs on it). The native build compiles it too, so that its tests hold it to
// OpenSSL's digests. A plain value with no pointers: copying it forks the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn::core::digest {

class OwnSha256 {
 public:
  OwnSha256();
  void Write(const void* p, size_t n);
  // The digest of everything written; writing may go on after it.
  std::array<uint8_t, 32> Sum() const;

 private:
  void block(const uint8_t* p);

  uint32_t h_[8];
  uint64_t bytes_ = 0;  // written so far
  uint8_t buf_[64];     // the unfinished block
  uint32_t used_ = 0;   // bytes of buf_ in use
};

}  // namespace vorn::core::digest
