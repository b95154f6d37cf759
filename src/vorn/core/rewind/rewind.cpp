#include "vorn/core/rewind/rewind.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <utility>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::rewind {

namespace {

EVP_MD_CTX* newDigest() {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  if (c == nullptr || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    throw errs::Panic("rewind: cannot start a SHA-256 digest");
  }
  return c;
}

}  // namespace

Hasher::Hasher() : h(newDigest()), fin(EVP_MD_CTX_new()) {
  if (fin == nullptr) {
    EVP_MD_CTX_free(h);
    throw errs::Panic("rewind: cannot start a SHA-256 digest");
  }
}

Hasher::~Hasher() {
  EVP_MD_CTX_free(h);
  EVP_MD_CTX_free(fin);
}

Hasher::Hasher(Hasher&& o) noexcept
    : h(std::exchange(o.h, nullptr)), fin(std::exchange(o.fin, nullptr)), used(std::exchange(o.used, 0)) {
  std::memcpy(buf, o.buf, used);
}

Hasher& Hasher::operator=(Hasher&& o) noexcept {
  if (this != &o) {
    EVP_MD_CTX_free(h);
    EVP_MD_CTX_free(fin);
    h = std::exchange(o.h, nullptr);
    fin = std::exchange(o.fin, nullptr);
    used = std::exchange(o.used, 0);
    std::memcpy(buf, o.buf, used);
  }
  return *this;
}

void Hasher::Reset() {
  used = 0;
  if (EVP_DigestInit_ex(h, nullptr, nullptr) != 1) throw errs::Panic("rewind: cannot restart the SHA-256 digest");
}

namespace {

void update(EVP_MD_CTX* h, const void* p, size_t n) {
  if (n != 0 && EVP_DigestUpdate(h, p, n) != 1) throw errs::Panic("rewind: SHA-256 update failed");
}

}  // namespace

void Hasher::flush() const {
  update(h, buf, used);
  used = 0;
}

void Hasher::feed(const void* p, size_t n) {
  if (n == 0) return;
  if (used + n <= kStage) {
    std::memcpy(buf + used, p, n);
    used += n;
    return;
  }
  flush();
  update(h, p, n);
}

void Hasher::String(std::string_view s) {
  word(s.size());
  feed(s.data(), s.size());
}

void Hasher::Bytes(std::span<const uint8_t> b) {
  word(b.size());
  feed(b.data(), b.size());
}

Digest Hasher::Sum() const {
  flush();
  Digest d{};
  unsigned int n = 0;
  if (EVP_MD_CTX_copy_ex(fin, h) != 1 || EVP_DigestFinal_ex(fin, d.data(), &n) != 1 || n != d.size())
    throw errs::Panic("rewind: SHA-256 finalisation failed");
  return d;
}

}  // namespace vorn::core::rewind
