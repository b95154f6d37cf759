// Try bundles ("VNTB"): the prepared artifacts of the few assets a runnable documentation
// demo needs, stored beside its scene as "<scene>.vntry". Reading checks the budgets
// before any work or allocation grows with the input, the manifest and per-artifact
// hashes, and then that every asset, dependency and artifact is consistent. Failures are
// plain messages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset {

struct TryArtifact {
  ArtifactKind Kind{};
  std::string Name{};
  std::span<const uint8_t> Data{};  // a view into the bundle's bytes
};

struct TryAsset {
  core::ids::AssetID ID{};
  ArtifactKind Kind{};
  std::string Name{};
  std::vector<core::ids::AssetID> Deps{};
  std::vector<TryArtifact> Artifacts{};
};

struct TryArtifacts {
  std::array<uint8_t, 32> SourceHash{};
  std::vector<TryAsset> Assets{};
};

inline constexpr size_t TryMaxBytes = 8388608;
inline constexpr size_t TryMaxAssets = 64;
inline constexpr size_t TryMaxDeps = 64;
inline constexpr size_t TryMaxArtifactBytes = 2097152;
inline constexpr size_t TryMaxName = 256;

// The bundle's contents, sharing the artifact bytes with the input, which must outlive
// the result.
core::errs::Result<TryArtifacts> DecodeTryArtifacts(std::span<const uint8_t> b);
core::errs::Status validateTryArtifacts(const TryArtifacts& t);
bool validTryName(std::string_view s);
// SHA-256 of bytes 4 to 43 followed by bytes 76 to the end.
std::array<uint8_t, 32> tryArtifactsHash(std::span<const uint8_t> b);

}  // namespace vorn::asset
