#include "vorn/core/digest/sha256.hpp"

#include <openssl/evp.h>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::digest {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    throw errs::Panic("sha256: cannot start a digest");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Write(const void* p, size_t n) {
  if (n > 0 && EVP_DigestUpdate(ctx_, p, n) != 1) throw errs::Panic("sha256: digest update failed");
}

Sum256 Sha256::Sum() {
  Sum256 out{};
  unsigned n = 0;
  if (EVP_DigestFinal_ex(ctx_, out.data(), &n) != 1 || n != out.size()) throw errs::Panic("sha256: digest failed");
  return out;
}

Sum256 Of(std::string_view data) {
  Sum256 out{};
  unsigned n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 || n != out.size())
    throw errs::Panic("sha256: digest failed");
  return out;
}

}  // namespace vorn::core::digest
