// SHA-256, the one digest the engine uses for content identity: artifact and cache keys,
// interface hashes, recovery ownership and journal checkpoints. OpenSSL's SHA-256 routine
// does the work, called directly: its provider framework (what the EVP interface starts on
// first use, with its configuration and algorithm tables) costs every command megabytes
// of memory and is not needed for one fixed digest. This header keeps OpenSSL's types
// out of every file that only needs a digest. Builds without OpenSSL (the web player, with
// VORN_NO_OPENSSL) run the engine's own routine (own.hpp) behind the same class.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::core::digest {

using Sum256 = std::array<uint8_t, 32>;

// An incremental digest; a plain value (copying it forks the stream).
class Sha256 {
 public:
  Sha256();

  void Write(const void* p, size_t n);
  void Write(std::string_view s) { Write(s.data(), s.size()); }
  void Write(std::span<const uint8_t> b) { Write(b.data(), b.size()); }
  // The digest of everything written; writing may go on after it.
  Sum256 Sum() const;

 private:
  alignas(8) unsigned char state_[112];  // OpenSSL's SHA256_CTX, or an OwnSha256
};

// The digest of one byte string.
Sum256 Of(std::string_view data);
inline Sum256 Of(std::span<const uint8_t> data) {
  return Of(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace vorn::core::digest
