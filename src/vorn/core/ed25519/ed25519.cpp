/*
 * Makes Ed25519 keys, signs and verifies through OpenSSL's EVP interface. Keys cross the interface
 * as raw bytes, and each call builds its own EVP objects and frees them before returning. Failures
 * in making a key or signing become plain errors holding OpenSSL's reason, while Verify answers
 * only true or false.
 */
#include "vorn/core/ed25519/ed25519.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace vorn::core::ed25519 {

namespace {

struct edKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct edCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using edKey = std::unique_ptr<EVP_PKEY, edKeyFree>;
using edCtx = std::unique_ptr<EVP_MD_CTX, edCtxFree>;

// Reports the oldest entry of the thread's OpenSSL error queue, or "unknown error" when it is
// empty. The rest is cleared so that a later failure is not blamed on this one.
errs::Error edFailure(std::string what) {
  char buf[256] = "unknown error";
  if (const unsigned long e = ERR_get_error(); e != 0) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return errs::Plain("ed25519: " + what + ": " + buf);
}

}  // namespace

errs::Result<KeyPair> GenerateKey() {
  EVP_PKEY* raw = nullptr;
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  const bool ok = pctx && EVP_PKEY_keygen_init(pctx) == 1 && EVP_PKEY_keygen(pctx, &raw) == 1;
  EVP_PKEY_CTX_free(pctx);
  // Takes ownership before the check of ok, so every return below frees the key.
  edKey k(raw);
  if (!ok) return std::unexpected(edFailure("cannot generate a key"));
  KeyPair kp;
  size_t n = PublicKeySize;
  // n goes in as the room in the buffer and comes back as the bytes written, hence its reset
  // before the second read.
  if (EVP_PKEY_get_raw_public_key(k.get(), kp.Public.data(), &n) != 1 || n != PublicKeySize)
    return std::unexpected(edFailure("cannot read the public key"));
  n = 32;
  if (EVP_PKEY_get_raw_private_key(k.get(), kp.Private.data(), &n) != 1 || n != 32)
    return std::unexpected(edFailure("cannot read the private key"));
  // OpenSSL's raw private key is the 32-byte seed alone; the public key fills bytes 32 to 63.
  std::copy(kp.Public.begin(), kp.Public.end(), kp.Private.begin() + 32);
  return kp;
}

errs::Result<Signature> Sign(const PrivateKey& key, std::span<const uint8_t> message) {
  edKey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data(), 32));
  if (!k) return std::unexpected(edFailure("not a private key"));
  edCtx ctx(EVP_MD_CTX_new());
  Signature sig{};
  size_t n = sig.size();
  // The digest argument is null because Ed25519 does its own hashing, and the message must be
  // given whole in one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &n, message.data(), message.size()) != 1 || n != sig.size())
    return std::unexpected(edFailure("cannot sign"));
  return sig;
}

bool Verify(std::span<const uint8_t> key, std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  if (key.size() != PublicKeySize || signature.size() != SignatureSize) return false;
  edKey k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  edCtx ctx(EVP_MD_CTX_new());
  const bool ok = k && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  // A rejected signature can leave entries in the error queue, which edFailure would otherwise
  // report for some later operation.
  ERR_clear_error();
  return ok;
}

}  // namespace vorn::core::ed25519
