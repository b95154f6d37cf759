/*
 * Computes a SHA-256 digest through an OpenSSL context that the object owns, turning failures into
 * Panics; writes come first, then one Sum.
 */
#include "vorn/script/compiler/sha.hpp"

#include <openssl/evp.h>

#include "vorn/core/errs/errs.hpp"

namespace vorn::script::compiler::detail_sha {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw core::errs::Panic("sha256: cannot start a digest");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Write(const void* p, size_t n) {
  // An empty string_view may carry a null pointer, so zero-length writes skip OpenSSL.
  if (n > 0 && EVP_DigestUpdate(ctx_, p, n) != 1) throw core::errs::Panic("sha256: digest update failed");
}

bytecode::Hash Sha256::Sum() {
  bytecode::Hash out{};
  unsigned n = 0;
  if (EVP_DigestFinal_ex(ctx_, out.data(), &n) != 1 || n != out.size()) throw core::errs::Panic("sha256: digest failed");
  return out;
}

}  // namespace vorn::script::compiler::detail_sha
