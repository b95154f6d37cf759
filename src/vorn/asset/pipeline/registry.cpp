/*
 * Finds the importer for a source path by its lowercased extension and supplies the answers of
 * importers that leave optional behaviour out. Register fills three containers together: one by
 * id, one by extension and one in registration order. ByID, ForPath and Each only read them, and
 * both lookups answer null when nothing matches.
 */
#include <cctype>

#include "vorn/asset/pipeline/importer.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;

// Returns the extension with its dot in lower case, or an empty string. A dot before the last
// slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at 3, so the result is empty,
// while "a/b.TXT" gives ".txt".
std::string ExtOf(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return vorn::core::strs::LowerASCII(path.substr(dot));
}

std::shared_ptr<ImporterRegistry> NewImporterRegistry() { return std::make_shared<ImporterRegistry>(); }

// ---- the answers of an importer without the optional behaviour ----------------------

errs::Result<Bytes> Importer::CacheSalt(const ImportContext&) { return Bytes{}; }

// A null pointer in a successful result, as opposed to the errors returned by the preview and
// group defaults below.
errs::Result<std::shared_ptr<ImportSettings>> Importer::ResolveMetadata(const ImportContext&) { return nullptr; }

errs::Result<bool> Importer::GuardedMetadataCandidate(std::string_view, std::string_view) const { return false; }

errs::Result<std::shared_ptr<Result>> Importer::PreviewGuardedMetadata(std::stop_token, const ImportContext& ctx,
                                                                       std::string_view) {
  return std::unexpected(
      errs::New("asset.bad_importer", "importer does not support guarded metadata preview", F("path", ctx.Path)));
}

errs::Result<GroupOutput> Importer::Finalize(const GroupContext& ctx, const std::vector<GroupMember>&) {
  return std::unexpected(
      errs::New("asset.bad_importer", "importer does not support groups", F("importer", ID()), F("group", ctx.Group)));
}

// ---- the registry ------------------------------------------------------------------------

errs::Status ImporterRegistry::Register(std::shared_ptr<Importer> imp) {
  // The id must be non-empty and new; both are checked before anything is stored.
  std::string id = imp->ID();
  if (id.empty()) return std::unexpected(errs::New("asset.bad_importer", "importer needs an id"));
  if (byID_.contains(id))
    return std::unexpected(errs::New("asset.bad_importer", "importer id is already registered", F("importer", id)));
  // Asked once, before any extension is entered: the pipeline reads only this answer.
  imp->offered_ = imp->Offers();
  for (const auto& e : imp->Extensions()) {
    // Extensions are stored in lower case because ForPath looks them up through ExtOf. ".TXT" and
    // ".txt" therefore count as the same claim.
    const std::string ext = vorn::core::strs::LowerASCII(e);
    if (auto it = byExt_.find(ext); it != byExt_.end())
      return std::unexpected(errs::New("asset.bad_importer", "extension is already claimed", F("ext", ext),
                                       F("importer", id), F("other", it->second->ID())));
    byExt_.emplace(ext, imp);
  }
  byID_.emplace(id, imp);
  // The pointer is moved only here, after both maps have taken their copies.
  order_.push_back(std::move(imp));
  return {};
}

std::shared_ptr<Importer> ImporterRegistry::ByID(std::string_view id) const {
  auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : it->second;
}

std::shared_ptr<Importer> ImporterRegistry::ForPath(std::string_view path) const {
  auto it = byExt_.find(ExtOf(path));
  return it == byExt_.end() ? nullptr : it->second;
}

void ImporterRegistry::Each(const std::function<void(const std::shared_ptr<Importer>&)>& fn) const {
  // Visits importers in the order they were registered, not sorted by id.
  for (const auto& i : order_) fn(i);
}

}  // namespace vorn::asset::pipeline
