/*
 * Turns bundle bytes into assets whose artifact data are views of those bytes, or into the error
 * of a failed check. DecodeTryArtifacts checks the head and the manifest hash first, then reads
 * the records through a cursor that stops advancing once a read has failed. The parsed assets go
 * to validateTryArtifacts, which works in three passes: IDs and artifact kinds, then dependencies
 * and artifact contents, then cycles. The later passes rely on the ID map that the first one
 * fills.
 */
#include "vorn/asset/try_artifacts.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;

namespace try_detail {

// The head is magic, version and count at 4 bytes each, the source hash at 12 and the manifest
// hash at 44, 32 bytes each: 12 + 64 = 76.
constexpr size_t kHead = 76;

errs::Error fail(std::string msg) { return errs::Plain(std::move(msg)); }

// Code 0 and codes above 5 give an empty view, which the reader takes as an unknown kind.
std::string_view kindOf(uint8_t code) {
  static constexpr std::string_view kKinds[] = {"", "texture", "atlaspage", "spriteregion", "material", "shader"};
  return code >= 1 && code <= 5 ? kKinds[code] : std::string_view();
}

// The cursor over the asset records with the first failure it met.
class reader {
 public:
  explicit reader(std::span<const uint8_t> b) : b_(b) {}

  // After a failure this returns an empty span and leaves the position alone, so callers can read
  // several fields before looking at err(). A length of 0 gives an empty span too, so emptiness
  // alone does not mean failure.
  std::span<const uint8_t> take(size_t n) {
    if (!err_.empty()) return {};
    // Compares with the bytes left instead of adding n to pos_, so a large n cannot wrap the sum.
    if (b_.size() - pos_ < n) {
      err_ = "truncated try artifact manifest";
      return {};
    }
    auto v = b_.subspan(pos_, n);
    pos_ += n;
    return v;
  }
  ids::AssetID id() {
    auto v = take(16);
    return v.empty() ? ids::AssetID{} : detail::getID(v.data());
  }
  // Reads little-endian, so the bytes 01 02 give 513. A failed read gives 0, which callers then
  // see as a count or length of zero.
  uint64_t number(size_t width) {
    auto v = take(width);
    uint64_t n = 0;
    for (size_t i = 0; i < v.size(); ++i) n |= uint64_t(v[i]) << (8 * i);
    return n;
  }
  std::string text() {
    const uint64_t n = number(2);
    if (n > TryMaxName) {
      if (err_.empty()) err_ = "try artifact name exceeds 256 bytes";
      return {};
    }
    auto v = take(n);
    return std::string(v.begin(), v.end());
  }
  ArtifactKind kind() {
    auto v = take(1);
    std::string_view k = v.empty() ? std::string_view() : kindOf(v[0]);
    if (k.empty()) err_ = "unknown try artifact kind";
    return ArtifactKind(k);
  }
  const std::string& err() const { return err_; }
  bool atEnd() const { return pos_ == b_.size(); }

 private:
  std::span<const uint8_t> b_;
  // take() subtracts this from the size, so the span must hold at least kHead bytes;
  // DecodeTryArtifacts checks that before it creates a reader.
  size_t pos_ = kHead;
  std::string err_;
};

}  // namespace try_detail

bool validTryName(std::string_view s) {
  // The explicit length 3 keeps the leading NUL in the set of refused characters; without it the
  // view would end there and be empty. An empty name is accepted.
  return s.size() <= TryMaxName && core::strs::ValidUTF8(s) && s.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::array<uint8_t, 32> tryArtifactsHash(std::span<const uint8_t> b) {
  // Leaves out bytes 44 to 75, where the hash itself is stored. The iterators are not checked, so
  // b needs at least kHead bytes.
  std::vector<uint8_t> covered(b.begin() + 4, b.begin() + 44);
  covered.insert(covered.end(), b.begin() + try_detail::kHead, b.end());
  return render::shader::Sha256(covered);
}

errs::Result<TryArtifacts> DecodeTryArtifacts(std::span<const uint8_t> b) {
  using try_detail::fail;
  // The size test comes first because the magic and version are read straight from the bytes after
  // it.
  if (b.size() < try_detail::kHead || b.size() > TryMaxBytes || !detail::magicIs(b, "VNTB") || detail::getU32(&b[4]) != 1)
    return std::unexpected(fail("unsupported or oversized try artifact manifest"));
  const uint32_t count = detail::getU32(&b[8]);
  if (count == 0 || count > TryMaxAssets) return std::unexpected(fail("try artifact asset count is outside budget"));
  const auto manifest = tryArtifactsHash(b);
  if (!std::equal(manifest.begin(), manifest.end(), b.begin() + 44))
    return std::unexpected(fail("try artifact manifest hash mismatch"));
  TryArtifacts t;
  std::copy(b.begin() + 12, b.begin() + 44, t.SourceHash.begin());
  try_detail::reader r(b);
  t.Assets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TryAsset a;
    a.ID = r.id();
    a.Kind = r.kind();
    a.Name = r.text();
    const uint64_t deps = r.number(2);
    if (deps > TryMaxDeps) return std::unexpected(fail("try artifact dependency budget exceeded"));
    for (uint64_t d = 0; d < deps; ++d) a.Deps.push_back(r.id());
    // Once a read has failed, both counts come back as 0. A record cut off inside its ID therefore
    // passes the dependency limit and ends here with the per-asset budget message.
    const uint64_t arts = r.number(1);
    if (arts == 0 || arts > 4) return std::unexpected(fail("try artifact per-asset budget exceeded"));
    for (uint64_t k = 0; k < arts; ++k) {
      TryArtifact art;
      art.Kind = r.kind();
      art.Name = r.text();
      const uint64_t len = r.number(4);
      if (len > TryMaxArtifactBytes) return std::unexpected(fail("try artifact byte budget exceeded"));
      auto hash = r.take(32);
      art.Data = r.take(len);
      // Must come before the comparison: after a failed read hash may be empty, and std::equal
      // would read 32 bytes from it.
      if (!r.err().empty()) return std::unexpected(fail(r.err()));
      const auto got = render::shader::Sha256(art.Data);
      if (!std::equal(got.begin(), got.end(), hash.begin()))
        return std::unexpected(fail("try artifact " + a.ID.String() + " hash mismatch"));
      a.Artifacts.push_back(std::move(art));
    }
    t.Assets.push_back(std::move(a));
  }
  if (!r.err().empty()) return std::unexpected(fail(r.err()));
  if (!r.atEnd()) return std::unexpected(fail("trailing try artifact data"));
  if (auto st = validateTryArtifacts(t); !st) return std::unexpected(st.error());
  return t;
}

errs::Status validateTryArtifacts(const TryArtifacts& t) {
  using try_detail::fail;
  if (std::all_of(t.SourceHash.begin(), t.SourceHash.end(), [](uint8_t x) { return x == 0; }))
    return std::unexpected(fail("try artifacts need a source hash and 1..64 assets"));
  // Filled completely before dependencies are looked up, so an asset may depend on one that comes
  // later in the bundle. The pointers refer to elements of t.Assets.
  std::map<ids::AssetID, const TryAsset*> byID;
  for (const TryAsset& a : t.Assets) {
    if (a.ID.IsZero() || IsBuiltin(a.ID) || byID.contains(a.ID) || !validTryName(a.Name))
      return std::unexpected(fail("invalid or duplicate try asset " + a.ID.String()));
    byID[a.ID] = &a;
    const bool image = a.Kind == "texture" || a.Kind == "atlaspage";
    std::set<std::string_view> kinds;
    for (const TryArtifact& art : a.Artifacts) {
      // Texture and atlas page assets may also carry a texture and a sprite region; other assets
      // take their own kind alone. The set below allows one artifact per kind.
      const bool fits = art.Kind == a.Kind || (image && (art.Kind == "texture" || art.Kind == "spriteregion"));
      if (!fits || !kinds.insert(art.Kind).second || !validTryName(art.Name) || art.Data.empty())
        return std::unexpected(fail("invalid artifact in try asset " + a.ID.String()));
    }
    // An atlas page is satisfied by a texture artifact or by one of its own kind.
    const std::string primary = a.Kind == "atlaspage" ? "texture" : a.Kind;
    if (!kinds.contains(primary) && !(a.Kind == "atlaspage" && kinds.contains("atlaspage")))
      return std::unexpected(fail("try asset " + a.ID.String() + " has no " + primary + " artifact"));
  }
  for (const TryAsset& a : t.Assets) {
    std::set<ids::AssetID> declared;
    for (const ids::AssetID& d : a.Deps) {
      // Builtins may be named without being in the bundle; other dependencies must be among its
      // assets.
      if (d.IsZero() || d == a.ID || declared.contains(d) || (!LookupBuiltin(d) && !byID.contains(d)))
        return std::unexpected(
            fail("try asset " + a.ID.String() + " has a missing, duplicate or self dependency " + d.String()));
      declared.insert(d);
    }
    // Checks a reference found inside an artifact against the declared list. A zero reference
    // means none and passes, but a builtin is not exempt and has to be declared.
    auto needs = [&](const ids::AssetID& d) -> errs::Status {
      if (d.IsZero() || d == a.ID || declared.contains(d)) return {};
      return std::unexpected(fail("try asset " + a.ID.String() + " omits artifact dependency " + d.String()));
    };
    for (const TryArtifact& art : a.Artifacts) {
      errs::Status st;
      if (art.Kind == "shader") {
        if (auto s = DecodeShader(art.Data); !s) st = std::unexpected(s.error());
      } else if (art.Kind == "texture" || art.Kind == "atlaspage") {
        // The limits are tested before the product, so sizes above 2048 are not multiplied. Pixels
        // take 4 bytes, so a 2x2 texture needs exactly 16.
        auto tex = DecodeTexture(art.Data);
        if (!tex) {
          st = std::unexpected(tex.error());
        } else if (tex->Width > 2048 || tex->Height > 2048 || tex->Filter > 1 ||
                   uint64_t(tex->Width * tex->Height * 4) != tex->Pixels.size()) {
          st = std::unexpected(fail("try texture dimensions, filter or pixel size are invalid"));
        }
      } else if (art.Kind == "material") {
        auto m = DecodeMaterial(art.Data, a.Name);
        if (!m) {
          st = std::unexpected(m.error());
        } else {
          for (const ids::AssetID& d : m->Deps())
            if (st = needs(d); !st) break;
        }
      } else if (art.Kind == "spriteregion") {
        auto reg = DecodeRegion(art.Data);
        if (!reg) {
          st = std::unexpected(reg.error());
        } else if (st = needs(reg->Page); st) {
          st = needs(reg->Normal);
        }
      }
      // Passes the original error along as the cause, so its code can still be found behind the
      // added asset ID.
      if (!st) return std::unexpected(errs::Plain("try asset " + a.ID.String() + ": " + st.error().Text(), st.error()));
    }
  }
  // Cycles among the bundle's assets, by a depth-first walk with an explicit stack.
  enum mark : uint8_t { unvisited, inProgress, done };
  // Looking up a new ID inserts a zero mark, which works because unvisited is the first
  // enumerator.
  std::map<ids::AssetID, mark> marks;
  for (const TryAsset& start : t.Assets) {
    if (marks[start.ID] != unvisited) continue;
    std::vector<std::pair<const TryAsset*, size_t>> stack = {{&start, 0}};
    marks[start.ID] = inProgress;
    while (!stack.empty()) {
      // These references point into the stack and may dangle after push_back, so the step is
      // advanced and the ID copied before anything is pushed.
      auto& [a, next] = stack.back();
      if (next == a->Deps.size()) {
        marks[a->ID] = done;
        stack.pop_back();
        continue;
      }
      const ids::AssetID d = a->Deps[next++];
      auto it = byID.find(d);
      if (it == byID.end()) continue;
      // An asset in progress is still on the stack, so reaching it again closes a loop: with A on
      // B and B on A, the walk from A reports A.
      if (marks[d] == inProgress) return std::unexpected(fail("try artifact dependency cycle at " + d.String()));
      if (marks[d] == done) continue;
      marks[d] = inProgress;
      stack.push_back({it->second, 0});
    }
  }
  return {};
}

}  // namespace vorn::asset
