#include "vorn/editor/core/health/health.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "vorn/asset/artifacts.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/format/pixelart/pixelart.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::core::health {

namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;
using AssetInfo = asset::pipeline::AssetInfo;

namespace {

class pipelineSource final : public Source {
 public:
  explicit pipelineSource(const asset::pipeline::Pipeline& p) : p_(p) {}
  std::vector<AssetInfo> Assets() const override { return p_.Assets(); }
  std::optional<asset::Entry> Entry(const ids::AssetID& id) const override { return p_.Entry(id); }
  std::optional<asset::SourceMeta> MetaOf(const ids::AssetID& id) const override { return p_.MetaOf(id); }
  vorn::core::errs::Result<std::vector<uint8_t>> ReadArtifact(std::string_view path) const override {
    auto fs = p_.Artifacts();
    if (!fs) return std::unexpected(vorn::core::errs::New("vfs.io", "no artifact store"));
    auto b = fs->ReadFile(path);
    if (!b) return std::unexpected(b.error());
    return std::vector<uint8_t>(b->begin(), b->end());
  }

 private:
  const asset::pipeline::Pipeline& p_;
};

struct idHash {
  size_t operator()(const ids::AssetID& id) const { return std::hash<uint64_t>()(id.Hi * 0x9e3779b97f4a7c15ull ^ id.Lo); }
};
using idSet = std::unordered_set<ids::AssetID, idHash>;

// The lower-case form of the next character of s, advancing s.
char32_t healthNextLower(std::string_view& s) {
  const unsigned char c = static_cast<unsigned char>(s.front());
  if (c < 0x80) {
    s.remove_prefix(1);
    return c >= 'A' && c <= 'Z' ? char32_t(c + 32) : char32_t(c);
  }
  const strs::Rune r = strs::DecodeRune(s);
  s.remove_prefix(size_t(r.size > 0 ? r.size : 1));
  return strs::ToLower(r.r);
}

// Eight bytes of s from i, zeros past its end.
uint64_t healthWordAt(std::string_view s, size_t i) {
  uint64_t w = 0;
  if (i + 8 <= s.size()) {
    std::memcpy(&w, s.data() + i, 8);  // one load
  } else {
    for (size_t k = i; k < s.size(); ++k) {
      uint64_t b = static_cast<unsigned char>(s[k]);
      if constexpr (std::endian::native == std::endian::little)
        w |= b << (8 * (k - i));
      else
        w |= b << (8 * (7 - (k - i)));
    }
  }
  return w;
}

// Whether s is the literal, or starts with it: a comparison of a known length compiles
// to a few loads, where comparing two views calls the library (this runs for every asset).
template <size_t N>
bool healthIs(std::string_view s, const char (&lit)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}
template <size_t N>
bool healthStarts(std::string_view s, const char (&lit)[N]) {
  return s.size() >= N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}

uint64_t healthMix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Eight bytes with their ASCII capitals made small.
uint64_t healthLowerWord(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  const uint64_t low7 = w & ~high;
  const uint64_t upper = (low7 + 0x3f * ones) & ~(low7 + 0x25 * ones) & ~w & high;  // 'A' to 'Z'
  return w | (upper >> 2);
}

// A hash of the lower-case form of s, eight bytes at a time; texts that differ beyond
// ASCII are lowered character by character first (into scratch), so any two texts with
// the same lower-case form hash alike.
uint64_t healthLowerBytesHash(std::string_view s, uint64_t& seen) {
  uint64_t h = s.size();
  for (size_t i = 0; i < s.size(); i += 8) {
    const uint64_t w = healthWordAt(s, i);
    seen |= w;
    h = std::rotl((h ^ healthLowerWord(w)) * 0x9e3779b97f4a7c15ull, 31);
  }
  return healthMix(h);
}

uint64_t healthLowerHash(std::string_view s, std::string& scratch) {
  uint64_t seen = 0;
  const uint64_t h = healthLowerBytesHash(s, seen);
  if ((seen & 0x8080808080808080ull) == 0) return h;
  scratch.clear();
  for (std::string_view rest = s; !rest.empty();) strs::AppendRune(scratch, healthNextLower(rest));
  return healthLowerBytesHash(scratch, seen);
}

bool healthSameLower(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty())
    if (healthNextLower(a) != healthNextLower(b)) return false;
  return a.empty() && b.empty();
}

// Byte order of two paths, compared eight bytes at a time (as unsigned bytes, like
// std::string's own comparison).
bool healthPathLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) return std::byteswap(x) < std::byteswap(y);
      return x < y;
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// The places of the listed ids: an open-addressing table from an id to its first place
// in the list, and for each place the next place holding the same id (equal ids only
// come from a damaged index), so a lookup costs neither a search nor an allocation.
class healthPlaces {
 public:
  static constexpr uint32_t none = UINT32_MAX;
  explicit healthPlaces(std::span<const ids::AssetID> list)
      : ids_(list), next_(list.size(), none), head_(list.size(), none) {
    size_t cap = 16;
    while (cap < list.size() * 2) cap <<= 1;
    slots_.assign(cap, none);
    mask_ = cap - 1;
    std::vector<uint32_t> last(list.size(), none);  // the chain's end, kept at its head
    for (uint32_t i = 0; i < list.size(); ++i) {
      for (size_t k = slot(list[i]);; k = (k + 1) & mask_) {
        const uint32_t at = slots_[k];
        if (at == none) {
          slots_[k] = i;
          last[i] = i;
          head_[i] = i;
          break;
        }
        if (ids_[at] == list[i]) {
          next_[last[at]] = i;
          last[at] = i;
          head_[i] = at;
          break;
        }
      }
    }
  }
  // The first place of the id, or none.
  uint32_t First(const ids::AssetID& id) const {
    for (size_t k = slot(id);; k = (k + 1) & mask_) {
      const uint32_t at = slots_[k];
      if (at == none || ids_[at] == id) return at;
    }
  }
  uint32_t Next(uint32_t place) const { return next_[place]; }
  // The first place holding the same id as place.
  uint32_t FirstOf(uint32_t place) const { return head_[place]; }

 private:
  size_t slot(const ids::AssetID& id) const { return size_t(healthMix(id.Hi * 0x9e3779b97f4a7c15ull ^ id.Lo)) & mask_; }
  std::span<const ids::AssetID> ids_;
  std::vector<uint32_t> slots_, next_, head_;
  size_t mask_ = 0;
};

bool healthExcluded(std::string_view path, std::span<const std::string> exclude) {
  for (std::string_view e : exclude) {
    if (path == e) return true;
    if (!e.empty() && e.back() == '/') e.remove_suffix(1);
    if (path.size() > e.size() && path[e.size()] == '/' && path.starts_with(e)) return true;
  }
  return false;
}

Item healthItem(std::string code, Severity sev, std::string title, std::vector<std::string> paths, std::string action) {
  return Item{std::move(code), sev, std::move(title), std::move(paths), std::move(action)};
}

std::string healthCount(int64_t n) { return std::to_string(n); }

// A texture counts as pixel art unless its import filter is linear.
bool healthPixelArt(const Source& src, const ids::AssetID& id) {
  const auto meta = src.MetaOf(id);
  if (!meta) return true;
  const format::vntext::Value* f = meta->Settings.Get("filter");
  if (!f) return true;
  return !(f->Ident() == "linear" || (f->Kind() == format::vntext::KindString && f->Str() == "linear"));
}

}  // namespace

std::unique_ptr<Source> Of(const asset::pipeline::Pipeline& p) { return std::make_unique<pipelineSource>(p); }

std::vector<Item> Run(const Source* src, const project::Project* proj,
                      std::span<const engine::problems::Diagnostic> diagnostics, int64_t missing,
                      std::span<const std::string> exclude) {
  std::vector<Item> out;
  if (!src) return out;
  const std::vector<AssetInfo> all = src->Assets();
  // Sorted by path through pointers: the records themselves stay where they are. The
  // pipeline lists its assets in path order already, which the check finds in one pass.
  std::vector<const AssetInfo*> assets;
  assets.reserve(all.size());
  for (const AssetInfo& a : all) assets.push_back(&a);
  auto byPath = [](const AssetInfo* a, const AssetInfo* b) { return healthPathLess(a->Path, b->Path); };
  if (!std::is_sorted(assets.begin(), assets.end(), byPath)) {
    // Sorted by the first sixteen bytes as two numbers, the rest compared only on a tie.
    struct keyed {
      uint64_t k0, k1;
      const AssetInfo* a;
    };
    auto be = [](uint64_t w) {
      if constexpr (std::endian::native == std::endian::little) return std::byteswap(w);
      return w;
    };
    std::vector<keyed> order;
    order.reserve(assets.size());
    for (const AssetInfo* a : assets) order.push_back({be(healthWordAt(a->Path, 0)), be(healthWordAt(a->Path, 8)), a});
    std::sort(order.begin(), order.end(), [](const keyed& x, const keyed& y) {
      if (x.k0 != y.k0) return x.k0 < y.k0;
      if (x.k1 != y.k1) return x.k1 < y.k1;
      return healthPathLess(x.a->Path, y.a->Path);
    });
    for (size_t i = 0; i < order.size(); ++i) assets[i] = order[i].a;
  }
  const size_t n = assets.size();

  std::vector<std::string> broken;
  for (const AssetInfo* a : assets)
    if (!a->Error.empty()) broken.push_back(a->Path);
  if (!broken.empty()) {
    const std::string t = i18n::Tr("editor.health.broken_asset_s_failed_to", "{broken} asset(s) failed to import",
                                   {i18n::Str("broken", healthCount(int64_t(broken.size())))});
    out.push_back(healthItem("HLT001", 2, t, std::move(broken), "reveal"));
  }

  struct ownerCount {
    int64_t n = 0;
    bool blocks = false;
  };
  std::map<std::string, ownerCount> owners;
  for (const engine::problems::Diagnostic& d : diagnostics) {
    if (d.Severity == 0) continue;
    ownerCount& c = owners[d.Owner];
    ++c.n;
    c.blocks = c.blocks || d.BlocksPlay;
  }
  for (const auto& [owner, c] : owners) {
    const std::string t = i18n::Tr("editor.health.c_problem_s_from_o", "{c} problem(s) from {o}",
                                   {i18n::Str("c", healthCount(c.n)), i18n::Str("o", owner)});
    out.push_back(healthItem("HLT002", c.blocks ? 2 : 1, t, {}, "problems"));
  }

  if (missing > 0) {
    const std::string t = i18n::Tr("editor.health.missing_missing_reference_s", "{missing} missing reference(s)",
                                   {i18n::Str("missing", healthCount(missing))});
    out.push_back(healthItem("HLT003", 2, t, {}, "missing"));
  }

  // Reachability from the main scene and the roots, breadth first. Each asset's entry is
  // read once; marks and dependencies are kept by the asset's place in the list, found
  // through the places table, so the walk allocates nothing per asset.
  std::vector<ids::AssetID> listed(n);
  std::vector<uint8_t> scene(n, 0), root(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const AssetInfo& a = *assets[i];
    const std::string_view kind = a.Kind, path = a.Path;
    listed[i] = a.ID;
    scene[i] = healthIs(kind, "scene");
    root[i] = scene[i] || healthIs(kind, "prefab") || healthIs(kind, "script") ||
              healthStarts(path, "assets/presets/") || healthExcluded(path, exclude);
  }
  const healthPlaces places(listed);
  constexpr uint32_t none = healthPlaces::none;
  std::vector<uint8_t> reached(n, 0), dependedOn(n, 0);
  idSet reachedElsewhere;           // ids outside the list
  std::vector<uint32_t> queue;      // the first places of reached listed ids
  std::vector<ids::AssetID> far;    // reached ids outside the list
  // Each dependency's first place, looked up once: none for an id outside the list, skip
  // for the zero id (which counts as depended on but is never reached). The ids outside
  // the list are kept with their dependency's number (in rising order): the entries
  // themselves are dropped as soon as they are read, so their dependency lists go back to
  // the allocator at once instead of piling up until the end of the run.
  constexpr uint32_t skip = none - 1;
  std::vector<uint32_t> depAt, depFrom(n + 1, 0);
  std::vector<std::pair<uint32_t, ids::AssetID>> farDeps;
  depAt.reserve(n * 2);
  queue.reserve(n);
  const ids::AssetID zero{};
  auto markPlace = [&](uint32_t first) {
    if (reached[first]) return;
    for (uint32_t p = first; p != none; p = places.Next(p)) reached[p] = 1;
    queue.push_back(first);
  };
  auto markFar = [&](const ids::AssetID& id) {
    if (reachedElsewhere.insert(id).second) far.push_back(id);
  };
  auto mark = [&](const ids::AssetID& id) {
    if (id == zero) return;
    if (const uint32_t first = places.First(id); first != none)
      markPlace(first);
    else
      markFar(id);
  };
  if (proj && proj->MainScene != zero) mark(proj->MainScene);
  for (size_t i = 0; i < n; ++i) {
    if (root[i] && listed[i] != zero) markPlace(places.FirstOf(uint32_t(i)));
    if (auto e = src->Entry(listed[i]))
      for (const ids::AssetID& d : e->Deps) {
        const uint32_t first = places.First(d);
        for (uint32_t p = first; p != none; p = places.Next(p)) dependedOn[p] = 1;
        if (d != zero && first == none) farDeps.emplace_back(uint32_t(depAt.size()), d);
        depAt.push_back(d == zero ? skip : first);
      }
    depFrom[i + 1] = uint32_t(depAt.size());
  }
  for (size_t q = 0, f = 0; q < queue.size() || f < far.size();) {
    if (q < queue.size()) {
      const uint32_t at = queue[q++];
      for (uint32_t k = depFrom[at]; k < depFrom[at + 1]; ++k) {
        if (depAt[k] == skip) continue;
        if (depAt[k] != none) {
          markPlace(depAt[k]);
        } else {
          auto it = std::lower_bound(farDeps.begin(), farDeps.end(), k,
                                     [](const auto& fd, uint32_t key) { return fd.first < key; });
          markFar(it->second);
        }
      }
    } else if (auto e = src->Entry(far[f++])) {  // reached but not listed, such as a vanished asset
      for (const ids::AssetID& dep : e->Deps) mark(dep);
    }
  }

  std::vector<std::string> unused, idle;
  for (size_t i = 0; i < n; ++i) {
    const AssetInfo* a = assets[i];
    if (!reached[i]) unused.push_back(a->Path);
    if (scene[i] && !dependedOn[i] && !(proj && a->ID == proj->MainScene)) idle.push_back(a->Path);
  }
  if (!unused.empty()) {
    const std::string t = i18n::Tr("editor.health.unused_unused_asset_s", "{unused} unused asset(s)",
                                   {i18n::Str("unused", healthCount(int64_t(unused.size())))});
    out.push_back(healthItem("HLT004", 1, t, std::move(unused), "reveal"));
  }
  if (!idle.empty()) {
    const std::string t = i18n::Tr("editor.health.idle_scene_s_nothing_loads", "{idle} scene(s) nothing loads",
                                   {i18n::Str("idle", healthCount(int64_t(idle.size())))});
    out.push_back(healthItem("HLT005", 0, t, std::move(idle), "reveal"));
  }

  // Groups by the lower-case path, through an open-addressing table of the lowered texts'
  // hashes: each path joins the group of the first earlier path whose lowered text equals
  // its own (equal hashes are confirmed by comparing the texts), so no key is built. A
  // group's leader is its first path in list order, and groups go in their leaders' order.
  std::vector<uint32_t> groupOf(n);
  {
    size_t cap = 16;
    while (cap < n * 2) cap <<= 1;
    struct lowerSlot {  // the hash's low half tells most texts apart before they are compared
      uint32_t hash = 0;
      uint32_t leader = healthPlaces::none;
    };
    std::vector<lowerSlot> table(cap);
    std::string scratch;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t h = healthLowerHash(assets[i]->Path, scratch);
      for (size_t k = size_t(h >> 32) & (cap - 1);; k = (k + 1) & (cap - 1)) {
        lowerSlot& sl = table[k];
        if (sl.leader == healthPlaces::none) {
          sl = {uint32_t(h), i};
          groupOf[i] = i;
          break;
        }
        if (sl.hash == uint32_t(h) && healthSameLower(assets[sl.leader]->Path, assets[i]->Path)) {
          groupOf[i] = sl.leader;
          break;
        }
      }
    }
  }
  std::vector<uint32_t> sizes(n, 0);
  for (size_t i = 0; i < n; ++i) ++sizes[groupOf[i]];
  std::vector<std::string> clashes;
  std::vector<std::vector<uint32_t>> members;
  std::vector<int32_t> slot(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t g = groupOf[i];
    if (sizes[g] < 2) continue;
    if (slot[g] < 0) {
      slot[g] = int32_t(members.size());
      members.emplace_back();
    }
    members[size_t(slot[g])].push_back(uint32_t(i));
  }
  for (const auto& m : members)
    for (uint32_t i : m) clashes.push_back(assets[i]->Path);
  if (!clashes.empty())
    out.push_back(healthItem("HLT006", 1, i18n::Tr("editor.health.names_that_differ_only_in", "names that differ only in case"),
                             std::move(clashes), "reveal"));
  return out;
}

std::vector<Item> Scan(const Source* src, std::span<const std::string> cameras, int64_t textureLimit,
                       std::span<const format::image::RGBA> palette) {
  std::vector<Item> out;
  if (!src) return out;
  const int64_t limit = textureLimit > 0 ? textureLimit : 4096;
  std::vector<std::string> big, dark, off;
  for (const AssetInfo& a : src->Assets()) {
    if (a.Kind != "scene" && a.Kind != "texture") continue;
    if (a.Kind == "scene" && cameras.empty()) continue;
    const auto e = src->Entry(a.ID);
    if (!e) continue;
    const asset::Artifact* art = e->Artifact(e->Kind);
    if (!art) continue;
    auto bytes = src->ReadArtifact(art->Path);
    if (!bytes) continue;
    if (a.Kind == "scene") {
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      bool lit = false;
      for (const std::string& c : cameras)
        if (text.find("component \"" + c + "\"") != std::string_view::npos) {
          lit = true;
          break;
        }
      if (!lit) dark.push_back(a.Path);
      continue;
    }
    auto tex = asset::DecodeTexture(*bytes);
    if (!tex) continue;
    if (tex->Width > limit || tex->Height > limit)
      big.push_back(a.Path + "  " + std::to_string(tex->Width) + "\u00d7" + std::to_string(tex->Height));
    if (palette.empty() || tex->Width <= 0 || tex->Height <= 0 ||
        tex->Pixels.size() != size_t(tex->Width) * size_t(tex->Height) * 4)
      continue;
    auto img = format::image::Image::New(int(tex->Width), int(tex->Height));
    if (!img) continue;
    std::copy(tex->Pixels.begin(), tex->Pixels.end(), img->Pix().begin());
    const auto [outside, counted] = format::pixelart::OffPalette(*img, palette);
    const int64_t pct = counted > 0 ? outside * 100 / counted : 0;
    if (pct > 0 && healthPixelArt(*src, a.ID))
      off.push_back(a.Path + "  " + i18n::Tr("editor.health.off_palette_pixels", "{n} % of the pixels",
                                             {i18n::Str("n", std::to_string(pct))}));
  }
  std::sort(big.begin(), big.end());
  std::sort(dark.begin(), dark.end());
  std::sort(off.begin(), off.end());
  if (!big.empty()) {
    const std::string t = i18n::Tr("editor.health.big_texture_s_larger_than", "{big} texture(s) larger than {limit} px",
                                   {i18n::Str("big", healthCount(int64_t(big.size()))), i18n::Str("limit", healthCount(limit))});
    out.push_back(healthItem("HLT007", 1, t, std::move(big), "reveal"));
  }
  if (!dark.empty()) {
    const std::string t = i18n::Tr("editor.health.dark_scene_s_without_a", "{dark} scene(s) without a camera",
                                   {i18n::Str("dark", healthCount(int64_t(dark.size())))});
    out.push_back(healthItem("HLT008", 0, t, std::move(dark), "reveal"));
  }
  if (!off.empty()) {
    const std::string t = i18n::Tr("editor.health.off_palette", "{n} sprite(s) drawn outside the art palette",
                                   {i18n::Str("n", healthCount(int64_t(off.size())))});
    out.push_back(healthItem("HLT009", 0, t, std::move(off), "reveal"));
  }
  return out;
}

std::string PathOf(std::string_view entry) {
  const size_t at = entry.find("  ");
  if (at != std::string_view::npos && at > 0) return std::string(entry.substr(0, at));
  return strs::Clean(entry);
}

}  // namespace vorn::editor::core::health
