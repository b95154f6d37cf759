// Ed25519 signatures as RFC 8032 defines them (no pre-hashing, no context), on the
// system's crypto library. A private key is the 64 bytes of the 32-byte seed followed by
// the public key; keys come from the system's secure random source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::ed25519 {

inline constexpr size_t PublicKeySize = 32;
inline constexpr size_t PrivateKeySize = 64;
inline constexpr size_t SignatureSize = 64;

using PublicKey = std::array<uint8_t, PublicKeySize>;
using PrivateKey = std::array<uint8_t, PrivateKeySize>;
using Signature = std::array<uint8_t, SignatureSize>;

struct KeyPair {
  PublicKey Public{};
  PrivateKey Private{};
};

// A new key pair; fails only when the random source or the library fails.
errs::Result<KeyPair> GenerateKey();
// The signature of the message under the private key (its seed; the public half is
// derived again, so a damaged public half cannot make a signature that fails to verify).
errs::Result<Signature> Sign(const PrivateKey& key, std::span<const uint8_t> message);
// Whether the signature is valid for the message under the public key. Keys and
// signatures of the wrong size never verify.
bool Verify(std::span<const uint8_t> key, std::span<const uint8_t> message, std::span<const uint8_t> signature);

}  // namespace vorn::core::ed25519
