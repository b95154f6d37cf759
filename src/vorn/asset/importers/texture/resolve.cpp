/*
 * Fills in automatic texture settings and derives the cache salt from the outcome. ResolveMetadata
 * works on a copy of the source metadata: it writes the semantic that the role implies and, for
 * colour textures, finds companion maps by file name suffix and pairs their frames by name.
 * CacheSalt runs that resolution first, then hashes the resolved metadata together with the pixels
 * and metadata of the companions it refers to. An edit to a normal map therefore also changes the
 * salt of the colour texture that uses it.
 */
#include <set>

#include "vorn/asset/importers/texture/internal.hpp"
#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset::importers::texture {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using core::ids::AssetID;

namespace resolve_detail {

// An absent value and one of another kind both give the default.
std::string nameOr(const vt::Value* v, std::string def) {
  if (v && v->Kind() == vt::KindString) return std::string(v->Str());
  if (v && v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return def;
}

// The path with a suffix before its extension.
std::string withSuffix(std::string_view path, std::string_view suffix) {
  // A dot counts only after the last slash: "art/wall.png" with "_n" gives "art/wall_n.png", while
  // "art.v2/wall" gives "art.v2/wall_n".
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(path) + std::string(suffix);
  return std::string(path.substr(0, dot)) + std::string(suffix) + std::string(path.substr(dot));
}

// The channel's reference: (id, present) or the refusal of another kind of value.
errs::Result<std::pair<AssetID, bool>> assetSetting(const ImportSettings& s, std::string_view key) {
  const vt::Value* v = s.Get(key);
  // Presence is reported apart from the id, so that an explicit reference stops the companion
  // search whatever its id is.
  if (!v) return std::pair{AssetID{}, false};
  if (v->Kind() != vt::KindAssetRef) return std::unexpected(errs::Plain(std::string(key) + " must be an asset(ID) reference"));
  auto id = core::ids::ParseAssetID(v->Str());
  if (!id) return std::unexpected(id.error());
  return std::pair{*id, true};
}

// Sets semantic to a non-colour role when both role and semantic are automatic.
bool writeSemantic(ImportSettings& s, const TextureRole& role) {
  // A colour role is left unwritten and reports no change. An explicit role or semantic is never
  // overwritten.
  if (nameOr(s.Get("role"), "auto") != "auto" || nameOr(s.Get("semantic"), "auto") != "auto" || role == "color")
    return false;
  s.Set("semantic", vt::Ident(role));
  return true;
}

}  // namespace resolve_detail

namespace rsd = resolve_detail;

errs::Result<std::shared_ptr<ImportSettings>> Importer::ResolveMetadata(const pipeline::ImportContext& ctx) {
  static const SourceMeta kNoMeta;
  const SourceMeta& meta = ctx.Meta ? *ctx.Meta : kNoMeta;
  auto role = TextureRoleOf(ctx.Path, meta.Settings);
  if (!role) return std::unexpected(role.error());
  SourceMeta copy = meta;  // settings and frames are values: a deep copy
  bool changed = rsd::writeSemantic(copy.Settings, *role);
  // Only colour textures look for companions; any other role can change nothing but its semantic.
  // A null pointer tells the caller that the metadata stands as it is.
  if (*role != "color") return changed ? std::make_shared<ImportSettings>(std::move(copy.Settings)) : nullptr;
  struct channelSearch {
    const char* name;
    std::vector<const char*> suffixes;
    const char* control;
  };
  // Height has neither suffixes nor a control, so it is never searched for. It still passes
  // through the loop so that an explicit height sheet gets its frames paired.
  for (const auto& ch : std::vector<channelSearch>{{"normal", {"_n"}, "auto_normal"},
                                                   {"height", {}, nullptr},
                                                   {"emission", {"_e", "_em"}, "auto_emission"}}) {
    auto ref = rsd::assetSetting(copy.Settings, ch.name);
    if (!ref) return std::unexpected(ref.error());
    AssetID id = ref->first;
    const vt::Value* ctl = ch.control ? copy.Settings.Get(ch.control) : nullptr;
    // The search is on unless the control is the bool false; an absent control or one of another
    // kind leaves it on.
    const bool search = ch.control && !(ctl && ctl->Kind() == vt::KindBool && !ctl->Bool());
    if (!ref->second && ctx.Lookup && search) {
      AssetID found{};
      for (const char* suf : ch.suffixes) {
        auto [cand, ok] = ctx.Lookup(rsd::withSuffix(ctx.Path, suf));
        if (!ok || cand.IsZero()) continue;
        // Emission has two suffixes, so wall_e.png and wall_em.png can both exist beside wall.png.
        // That is refused, because a pick would depend on the order of the suffix list.
        if (!found.IsZero())
          return std::unexpected(
              errs::Plain("ambiguous " + std::string(ch.name) + " companions; choose an explicit AssetID"));
        found = cand;
      }
      if (!found.IsZero()) {
        copy.Settings.Set(ch.name, vt::AssetRef(found));
        id = found;
        changed = true;
      }
    }
    // Frame pairing needs both a companion and a sliced source. An unsliced image keeps just the
    // reference set above.
    if (id.IsZero() || copy.Subs.empty()) continue;
    auto comp = surface_detail::readSurfaceMeta(ctx, id);
    if (!comp) return std::unexpected(comp.error());
    if (!comp->meta) continue;
    // An id that names a frame leads to the metadata of its sheet, whose own ID then differs.
    // Frames are matched across a whole sheet, so the reference has to be the sheet.
    if (comp->meta->ID != id)
      return std::unexpected(errs::Plain("sliced " + std::string(ch.name) +
                                         " source must reference a source sheet, not a single frame"));
    auto pairs = TextureFrameChannels(copy.Settings, ch.name);
    if (!pairs) return std::unexpected(pairs.error());
    // Iterates over its own copy of the frames, because SetTextureChannel is handed the whole of
    // `copy` inside the loop.
    for (const auto& f : std::vector<SourceFrame>(copy.Subs)) {
      // A pair already present in the settings wins over the match by name.
      if (pairs->contains(f.ID)) continue;
      const SourceFrame* match = nullptr;
      // Runs to the end even after a match, since a second frame of the same name must be refused.
      for (const auto& cf : comp->meta->Subs) {
        if (cf.Name != f.Name) continue;
        if (match)
          return std::unexpected(errs::Plain(std::string(ch.name) + " source " + comp->path + " has ambiguous frame " +
                                             core::strs::Quote(f.Name)));
        match = &cf;
      }
      // A frame without a namesake is simply left unpaired.
      if (!match) continue;
      // Only width, height and pivot have to agree. The x and y of the rectangles may differ, so
      // the two sheets can be laid out differently.
      if (match->Rect[2] != f.Rect[2] || match->Rect[3] != f.Rect[3] || match->EffectivePivot() != f.EffectivePivot())
        return std::unexpected(errs::Plain(std::string(ch.name) + " frame " + f.Name +
                                           " logical size/pivot differs from the albedo"));
      if (auto ok = SetTextureChannel(copy, f.ID, ch.name, match->ID, true); !ok) return std::unexpected(ok.error());
      changed = true;
    }
  }
  return changed ? std::make_shared<ImportSettings>(std::move(copy.Settings)) : nullptr;
}

errs::Result<pipeline::Bytes> Importer::CacheSalt(const pipeline::ImportContext& ctx) {
  static const SourceMeta kNoMeta;
  const SourceMeta& meta = ctx.Meta ? *ctx.Meta : kNoMeta;
  auto resolved = ResolveMetadata(ctx);
  if (!resolved) return std::unexpected(resolved.error());
  SourceMeta copy = meta;
  if (*resolved) copy.Settings = (*resolved)->Clone();
  pipeline::pipedetail::Hasher h;
  h.Write(MarshalSourceMeta(copy));
  // An ordered set gives the hash a fixed order and drops an id that several channels share.
  std::set<AssetID> ids;
  for (const char* ch : {"normal", "height", "emission"}) {
    auto ref = rsd::assetSetting(copy.Settings, ch);
    if (!ref) return std::unexpected(ref.error());
    if (!ref->first.IsZero()) ids.insert(ref->first);
    auto pairs = TextureFrameChannels(copy.Settings, ch);
    if (!pairs) return std::unexpected(pairs.error());
    // Looks pairs up through the frames the sheet has now, so a pair for a frame that is gone adds
    // no id.
    for (const auto& f : copy.Subs)
      if (auto it = pairs->find(f.ID); it != pairs->end() && !it->second.IsZero()) ids.insert(it->second);
  }
  // Several ids can lead to one file, as the frames of a sheet do. Two frames of wall_n.png add
  // that file to the hash once.
  std::set<std::string> written;
  for (const auto& id : ids) {
    auto comp = surface_detail::readSurfaceMeta(ctx, id);
    if (!comp) return std::unexpected(comp.error());
    if (!comp->meta || !written.insert(comp->path).second) continue;
    auto src = ctx.Read(comp->path);
    if (!src) return std::unexpected(src.error());
    h.Write(comp->path);
    h.Write(*src);
    SourceMeta cm = *comp->meta;
    // Absent settings take their defaults before hashing, so the salt covers the values in force
    // and follows a changed default even when the companion's .meta is untouched.
    const ImportSettings defaults = TextureDefaults();
    for (const auto& [k, v] : defaults.Values())
      if (!cm.Settings.Has(k)) cm.Settings.Set(k, v);
    auto role = TextureRoleOf(comp->path, cm.Settings);
    if (!role) return std::unexpected(role.error());
    rsd::writeSemantic(cm.Settings, *role);
    h.Write(MarshalSourceMeta(cm));
  }
  std::string sum = h.Sum();
  return pipeline::Bytes(sum.begin(), sum.end());
}

}  // namespace vorn::asset::importers::texture
