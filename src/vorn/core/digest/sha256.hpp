// SHA-256, the one digest the engine uses for content identity: artifact and cache keys,
// interface hashes, recovery ownership and journal checkpoints. OpenSSL does the work;
// this header keeps its types out of every file that only needs a digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct evp_md_ctx_st;

namespace vorn::core::digest {

using Sum256 = std::array<uint8_t, 32>;

// An incremental digest. A failure of the digest provider is a fault (errs::Panic).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Write(const void* p, size_t n);
  void Write(std::string_view s) { Write(s.data(), s.size()); }
  void Write(std::span<const uint8_t> b) { Write(b.data(), b.size()); }
  // The digest of everything written; the object is spent afterwards.
  Sum256 Sum();

 private:
  evp_md_ctx_st* ctx_;
};

// The digest of one byte string.
Sum256 Of(std::string_view data);
inline Sum256 Of(std::span<const uint8_t> data) {
  return Of(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace vorn::core::digest
