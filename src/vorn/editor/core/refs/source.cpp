/*
 * Each query goes to the pipeline at the time of the call and its answer is reshaped for the
 * search. Nothing is cached, so the pipeline must outlive the source. Where the pipeline answers
 * with a value and a flag, callers get an optional instead.
 */
#include "vorn/editor/core/refs/source.hpp"

#include <ctime>

#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::editor::core::refs {

namespace prefs = vorn::project::refs;
using vorn::core::ids::AssetID;

std::string PipelineSource::Abs(std::string_view rel) const { return p_.Abs(rel); }

std::vector<prefs::AssetInfo> PipelineSource::Assets() const {
  std::vector<prefs::AssetInfo> out;
  for (auto& a : p_.Assets())
    out.push_back(prefs::AssetInfo{.ID = a.ID, .Path = std::move(a.Path), .Name = std::move(a.Name),
                                   .Kind = std::move(a.Kind), .Importer = std::move(a.Importer),
                                   .Error = std::move(a.Error)});
  return out;
}

std::optional<asset::Entry> PipelineSource::Entry(const AssetID& id) const { return p_.Entry(id); }

std::optional<prefs::Grave> PipelineSource::Grave(const AssetID& id) const {
  auto g = p_.Grave(id);
  if (!g) return std::nullopt;
  // The time is written in UTC with a closing Z, so the text does not depend on the machine's time
  // zone: a When of 0 gives 1970-01-01T00:00:00Z.
  const std::time_t t = std::time_t(g->When);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return prefs::Grave{.ID = g->ID, .Path = g->Path, .Kind = g->Kind, .When = when};
}

std::optional<AssetID> PipelineSource::Lookup(std::string_view path) const {
  // The id counts only when the flag is set.
  auto [id, ok] = p_.Lookup(path);
  return ok ? std::optional<AssetID>(id) : std::nullopt;
}

std::optional<std::string> PipelineSource::PathOf(const AssetID& id) const {
  auto [path, ok] = p_.PathOf(id);
  return ok ? std::optional<std::string>(std::move(path)) : std::nullopt;
}

}  // namespace vorn::editor::core::refs
