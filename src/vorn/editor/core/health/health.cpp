#include "vorn/editor/core/health/health.hpp"

#include <algorithm>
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

uint64_t healthLowerHash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  while (!s.empty()) h = (h ^ uint64_t(healthNextLower(s))) * 1099511628211ull;
  return h;
}

bool healthSameLower(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty())
    if (healthNextLower(a) != healthNextLower(b)) return false;
  return a.empty() && b.empty();
}

bool healthExcluded(std::string_view path, std::span<const std::string> exclude) {
  for (std::string_view e : exclude) {
    if (path == e) return true;
    if (!e.empty() && e.back() == '/') e.remove_suffix(1);
    if (path.size() > e.size() && path.starts_with(e) && path[e.size()] == '/') return true;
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
  // Sorted by path through pointers: the records themselves stay where they are.
  std::vector<const AssetInfo*> assets;
  assets.reserve(all.size());
  for (const AssetInfo& a : all) assets.push_back(&a);
  std::sort(assets.begin(), assets.end(), [](const AssetInfo* a, const AssetInfo* b) { return a->Path < b->Path; });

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
  // read once; marks and dependencies are kept by the asset's place in the list, found by
  // a binary search over the ids, so the walk allocates nothing per asset.
  const size_t n = assets.size();
  std::vector<std::pair<ids::AssetID, uint32_t>> at;
  at.reserve(n);
  for (size_t i = 0; i < n; ++i) at.emplace_back(assets[i]->ID, uint32_t(i));
  auto idLess = [](const ids::AssetID& x, const ids::AssetID& y) { return x.Hi != y.Hi ? x.Hi < y.Hi : x.Lo < y.Lo; };
  std::sort(at.begin(), at.end(), [&](const auto& x, const auto& y) { return idLess(x.first, y.first); });
  // The places of an id: equal ids (a damaged index) all share the mark.
  auto places = [&](const ids::AssetID& id) {
    auto lo = std::lower_bound(at.begin(), at.end(), id, [&](const auto& e, const ids::AssetID& k) { return idLess(e.first, k); });
    auto hi = lo;
    while (hi != at.end() && hi->first == id) ++hi;
    return std::pair{lo, hi};
  };
  std::vector<uint8_t> reached(n, 0), dependedOn(n, 0);
  idSet reachedElsewhere;  // ids outside the list
  std::vector<std::vector<ids::AssetID>> deps(n);
  std::vector<ids::AssetID> queue;
  queue.reserve(n);
  const ids::AssetID zero{};
  auto mark = [&](const ids::AssetID& id) {
    if (id == zero) return;
    auto [lo, hi] = places(id);
    if (lo == hi) {
      if (reachedElsewhere.insert(id).second) queue.push_back(id);
      return;
    }
    if (reached[lo->second]) return;
    for (auto it = lo; it != hi; ++it) reached[it->second] = 1;
    queue.push_back(id);
  };
  if (proj && proj->MainScene != zero) mark(proj->MainScene);
  for (size_t i = 0; i < n; ++i) {
    const AssetInfo& a = *assets[i];
    const bool root = a.Kind == "scene" || a.Kind == "prefab" || a.Kind == "script" || a.Path.starts_with("assets/presets/") ||
                      healthExcluded(a.Path, exclude);
    if (root) mark(a.ID);
    if (auto e = src->Entry(a.ID)) deps[i] = std::move(e->Deps);
  }
  for (size_t i = 0; i < n; ++i)
    for (const ids::AssetID& d : deps[i])
      for (auto [lo, hi] = places(d); lo != hi; ++lo) dependedOn[lo->second] = 1;
  for (size_t q = 0; q < queue.size(); ++q) {
    const ids::AssetID id = queue[q];
    if (auto [lo, hi] = places(id); lo != hi) {
      for (const ids::AssetID& dep : deps[lo->second]) mark(dep);
    } else if (auto e = src->Entry(id)) {  // reached but not listed, such as a vanished asset
      for (const ids::AssetID& dep : e->Deps) mark(dep);
    }
  }

  std::vector<std::string> unused, idle;
  for (size_t i = 0; i < n; ++i) {
    const AssetInfo* a = assets[i];
    if (!reached[i]) unused.push_back(a->Path);
    if (a->Kind == "scene" && !dependedOn[i] && !(proj && a->ID == proj->MainScene)) idle.push_back(a->Path);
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

  // Groups by the lower-case path: the paths sorted by a hash of their lowered text, so
  // no key is built; runs of equal hashes are confirmed by comparing the lowered texts.
  // Groups then go in the order of their first path in the sorted list.
  std::vector<std::pair<uint64_t, uint32_t>> byLower;
  byLower.reserve(n);
  for (size_t i = 0; i < n; ++i) byLower.emplace_back(healthLowerHash(assets[i]->Path), uint32_t(i));
  std::sort(byLower.begin(), byLower.end());
  std::vector<uint32_t> groupOf(n);
  for (size_t i = 0; i < n; ++i) groupOf[i] = uint32_t(i);
  std::vector<uint32_t> sizes(n, 0);
  for (size_t b = 0; b < byLower.size();) {
    size_t e = b;
    while (e < byLower.size() && byLower[e].first == byLower[b].first) ++e;
    for (size_t x = b; x < e; ++x) {
      // The first earlier member with the same lowered text leads the group.
      for (size_t y = b; y < x; ++y)
        if (groupOf[byLower[y].second] == byLower[y].second &&
            healthSameLower(assets[byLower[y].second]->Path, assets[byLower[x].second]->Path)) {
          groupOf[byLower[x].second] = byLower[y].second;
          break;
        }
    }
    b = e;
  }
  // Leaders are the group's first path in list order since byLower keeps list order
  // within equal hashes.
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
