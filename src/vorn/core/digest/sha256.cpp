#include "vorn/core/digest/sha256.hpp"

#if defined(VORN_NO_OPENSSL)

// Builds without OpenSSL (the web player) run the engine's own routine.
#include <new>

#include "vorn/core/digest/own.hpp"

namespace vorn::core::digest {

static_assert(sizeof(OwnSha256) <= sizeof(Sha256{}) && alignof(OwnSha256) <= 8, "the state must hold an OwnSha256");

Sha256::Sha256() { ::new (static_cast<void*>(state_)) OwnSha256(); }

void Sha256::Write(const void* p, size_t n) {
  if (n > 0) std::launder(reinterpret_cast<OwnSha256*>(state_))->Write(p, n);
}

Sum256 Sha256::Sum() const { return std::launder(reinterpret_cast<const OwnSha256*>(state_))->Sum(); }

}  // namespace vorn::core::digest

#else

// The direct SHA-256 routine is marked deprecated in favour of EVP, whose start-up is
// what this file avoids.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

namespace vorn::core::digest {

static_assert(sizeof(SHA256_CTX) == sizeof(Sha256{}) && alignof(SHA256_CTX) <= 8, "the state must hold a SHA256_CTX");

namespace {

SHA256_CTX* shaState(unsigned char* p) { return reinterpret_cast<SHA256_CTX*>(p); }

}  // namespace

Sha256::Sha256() { SHA256_Init(shaState(state_)); }

void Sha256::Write(const void* p, size_t n) {
  if (n > 0) SHA256_Update(shaState(state_), p, n);
}

Sum256 Sha256::Sum() const {
  SHA256_CTX fin;
  std::memcpy(&fin, state_, sizeof fin);
  Sum256 out{};
  SHA256_Final(out.data(), &fin);
  return out;
}

}  // namespace vorn::core::digest

#endif

namespace vorn::core::digest {

// Not OpenSSL's one-call SHA256, which goes through EVP.
Sum256 Of(std::string_view data) {
  Sha256 h;
  h.Write(data);
  return h.Sum();
}

}  // namespace vorn::core::digest
