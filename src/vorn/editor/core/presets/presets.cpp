/*
 * Turns preset files into a cached, name-sorted list and moves component data between nodes and
 * those files. For, List and Apply call refresh first, which rescans when the pipeline's revision
 * has moved or Save has cleared valid_. Parsed details are cached in byID_, but the bytes are not:
 * Apply reads them again through data. A saved preset shows up in the list once the pipeline has
 * an artifact for it.
 */
#include "vorn/editor/core/presets/presets.hpp"

#include <algorithm>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::core::presets {

namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

namespace presets_detail {

inline constexpr std::string_view kFolder = "assets/presets";
inline constexpr std::string_view kExt = ".vnpreset";


// The pointer leads into the entry, so it must not outlive it.
const asset::Artifact* presetArtifact(const asset::Entry& e) {
  for (const asset::Artifact& a : e.Artifacts)
    if (a.Kind == "preset") return &a;
  return nullptr;
}

}  // namespace presets_detail

namespace psd = presets_detail;

// "assets/presets/Red.vnpreset/" gives "Red". The length check leaves a file called just
// ".vnpreset" with its full name instead of an empty one.
std::string presetName(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return ".";
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.size() >= psd::kExt.size() + 1 && last.ends_with(psd::kExt)) last.remove_suffix(psd::kExt.size());
  return std::string(last);
}

// The hash comes from the same entry as the bytes, so refresh can store it as the mark of what it
// parsed. A failure at any step gives nullopt, without saying which.
std::optional<std::pair<std::string, std::string>> Service::data(const AssetID& id) const {
  if (ctx_.Sources == nullptr) return std::nullopt;
  // The index may keep a deleted source's entry and artifact for a while: a preset whose
  // file is gone reads as gone.
  if (!ctx_.Sources->PathOf(id).second) return std::nullopt;
  auto e = ctx_.Sources->Entry(id);
  if (!e) return std::nullopt;
  const asset::Artifact* a = psd::presetArtifact(*e);
  auto fs = ctx_.Sources->Artifacts();
  if (a == nullptr || !fs) return std::nullopt;
  auto bytes = fs->ReadFile(a->Path);
  if (!bytes) return std::nullopt;
  return std::pair{std::string(bytes->begin(), bytes->end()), a->Hash};
}

// list_ is rebuilt from nothing, but byID_ is not cleared, so it can still hold presets that are
// gone. A preset that cannot be read, parsed or typed is skipped and does not stop the scan.
void Service::refresh() {
  asset::pipeline::Pipeline* pipe = ctx_.Sources;
  if (pipe == nullptr) return;
  const uint64_t rev = pipe->Revision();
  if (valid_ && rev == rev_) return;
  rev_ = rev;
  valid_ = true;
  list_.clear();
  for (const auto& a : pipe->Assets()) {
    if (a.Kind != "preset") continue;
    auto e = pipe->Entry(a.ID);
    if (!e) continue;
    const asset::Artifact* art = psd::presetArtifact(*e);
    const std::string hash = art != nullptr ? art->Hash : std::string();
    Preset p;
    // An unchanged hash means unchanged content, so type and script flag are reused without
    // reading or parsing the artifact.
    if (auto it = byID_.find(a.ID); it != byID_.end() && it->second.hash == hash) {
      p = it->second;
    } else {
      auto d = data(a.ID);
      if (!d) continue;
      auto doc = vntext::Parse(d->first, a.Path);
      if (!doc) continue;
      auto type = asset::PresetType(*doc);
      if (!type) continue;
      p.ID = a.ID;
      p.Type = type->first;
      p.Script = type->second;
      p.hash = d->second;
    }
    // Set for reused presets too, because moving or renaming a file changes its path while the
    // artifact hash can stay the same.
    p.Path = a.Path;
    p.Name = presetName(a.Path);
    // The copy into the map must come before the move into the list, which leaves p emptied.
    byID_[a.ID] = p;
    list_.push_back(std::move(p));
  }
  std::sort(list_.begin(), list_.end(), [](const Preset& x, const Preset& y) { return x.Name < y.Name; });
}

// The reference is to the live list, which a later refresh may rebuild, so callers should not keep
// iterators or element pointers across calls.
const std::vector<Preset>& Service::List() {
  refresh();
  return list_;
}

std::vector<services::PresetEntry> Service::For(std::string_view type) {
  refresh();
  std::vector<services::PresetEntry> out;
  for (const Preset& p : list_)
    if (p.Type == type) out.push_back(services::PresetEntry{p.ID, p.Name, p.Path});
  return out;
}

// All checks and the encoding come before the folder is made, so a bad name, an unknown type or a
// failed encode leaves nothing on disk. The returned path may differ from the wished name, as
// UniqueFile picks it.
errs::Result<std::string> Service::Save(document::SceneDocument* doc, NodeID node, std::string_view type,
                                        std::string_view name) {
  const std::string trimmed(strs::TrimSpace(name));
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || !assetops::ValidName(trimmed))
    return std::unexpected(errs::New("editor.command", "\"" + trimmed + "\" is not a valid preset name"));
  if (doc == nullptr || doc->Scene() == nullptr || doc->Scene()->Registry() == nullptr)
    return std::unexpected(errs::New("editor.command", "no scene document"));
  scene::Scene& s = *doc->Scene();
  const schema::TypeDescriptor* t = s.Registry()->ByName(type);
  if (t == nullptr) return std::unexpected(errs::New("editor.command", "unknown component type " + std::string(type)));
  const clipboard::Env env = clipboard::EnvOf(ctx_);
  // Scripts are looked up on the node by name, other components by type ID.
  auto bytes = t->Kind == schema::TypeKind::Script ? env.EncodeScript(s, node, t->FullName)
                                                   : env.EncodeComponent(s, node, t->ID);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto ok = assetops::EnsureDir(ctx_, psd::kFolder); !ok) return std::unexpected(ok.error());
  const std::string path = assetops::UniqueFile(ctx_, psd::kFolder, trimmed, psd::kExt);
  auto [id, err] = assetops::CreateFile(ctx_, path, *bytes);
  if (err) return std::unexpected(err);
  // Forces a rescan on the next query even if the pipeline's revision has not moved yet.
  valid_ = false;
  return path;
}

// The refresh lets a newly imported preset be found by its ID.
errs::Status Service::Apply(document::SceneDocument* doc, std::span<const NodeID> nodes, AssetID preset) {
  refresh();
  auto it = byID_.find(preset);
  if (it == byID_.end()) return std::unexpected(errs::New("editor.command", "the preset is not imported"));
  // Finding the ID in byID_ is not enough, since the map keeps removed presets; data also checks
  // that the source still has a path.
  auto d = data(preset);
  if (!d) return std::unexpected(errs::New("editor.command", "the preset cannot be read"));
  if (doc == nullptr) return std::unexpected(errs::New("editor.command", "no scene document"));
  std::string label =
      i18n::Tr("editor.presets.apply_preset_name", "Apply Preset {name}", {i18n::Str("name", it->second.Name)});
  const clipboard::Env env = clipboard::EnvOf(ctx_);
  // The flag read from the preset document picks the applier, matching the two encoders used in
  // Save.
  return it->second.Script ? env.ApplyScriptData(*doc, nodes, d->first, std::move(label))
                           : env.ApplyComponentData(*doc, nodes, d->first, std::move(label));
}

}  // namespace vorn::editor::core::presets
