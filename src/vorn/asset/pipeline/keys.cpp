// The import keys kept between processes: each record's last cache key with the group
// and dependencies it was computed over. Without them every new process would import
// every asset again and rewrite every artifact. The file is written after the index, so
// a key on disk never belongs to a newer import than the index; a key is only trusted
// while the entry and its artifact files are there. Group keys are not kept: a group is
// finished once in every process, since its importer's work (the script workspace's
// build) is needed by the process; unchanged artifacts are not written again.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <span>
#include <sstream>

#include "vorn/asset/index.hpp"
#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace pd = pipedetail;

namespace importkeys_detail {

constexpr std::string_view fileName = "import-keys.txt";
constexpr std::string_view header = "vorn import keys 1";

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

bool plainText(std::string_view s) { return s.find_first_of("\t\n\r") == std::string_view::npos; }

}  // namespace importkeys_detail

namespace ikd = importkeys_detail;

void Pipeline::loadKeys() {
  auto bytes = pd::ReadWhole(pd::JoinPath(cacheDir_, ikd::fileName));
  if (!bytes) return;
  std::string_view text = *bytes;
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos || text.substr(0, nl) != ikd::header) return;
  text.remove_prefix(nl + 1);
  while (!text.empty()) {
    nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    auto f = ikd::splitTabs(line);
    if (f.size() != 5 || f[0] != "asset") continue;
    auto id = core::ids::ParseAssetID(f[1]);
    if (!id) continue;
    savedKey k{.key = std::string(f[2]), .group = std::string(f[3]), .deps = {}};
    bool ok = true;
    for (std::string_view d : core::strs::Split(f[4], ",")) {
      if (d.empty()) continue;
      auto dep = core::ids::ParseAssetID(d);
      if (!dep) ok = false;
      else k.deps.push_back(*dep);
    }
    if (ok) savedKeys_[*id] = std::move(k);
  }
}

errs::Status Pipeline::saveKeys() {
  if (shared_) return {};
  std::ostringstream out;
  out << ikd::header << '\n';
  auto line = [&](const AssetID& id, const std::string& key, const std::string& group, const std::vector<AssetID>& deps) {
    if (key.empty() || !ikd::plainText(group)) return;
    out << "asset\t" << id.String() << '\t' << key << '\t' << group << '\t';
    for (size_t i = 0; i < deps.size(); ++i) out << (i ? "," : "") << deps[i].String();
    out << '\n';
  };
  for (const auto& [id, r] : byID_) line(id, r->key, r->group, r->deps);
  // The keys of assets this pipeline has no importer for stay as they were, so a process
  // with fewer importers costs the next full import nothing.
  for (const auto& [id, k] : savedKeys_) {
    if (byID_.contains(id)) continue;
    if (auto e = index_->Lookup(id); e && !e->Missing) line(id, k.key, k.group, k.deps);
  }
  return project::WriteAtomic(pd::JoinPath(cacheDir_, ikd::fileName), out.str());
}

bool Pipeline::artifactOnDisk(const asset::Artifact& a) const {
  constexpr std::string_view scheme = "cache://";
  if (!a.Path.starts_with(scheme)) return false;
  struct ::stat st {};
  const std::string file = pd::JoinPath(cacheDir_, std::string_view(a.Path).substr(scheme.size()));
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && int64_t(st.st_size) == a.Size;
}

bool Pipeline::unchangedArtifact(const asset::Entry* prev, const asset::Artifact& a) const {
  if (!prev) return false;
  for (const auto& old : prev->Artifacts)
    if (old.Path == a.Path && old.Hash == a.Hash && old.Size == a.Size) return artifactOnDisk(old);
  return false;
}

bool SameEntry(const asset::Entry* a, const asset::Entry& b) {
  if (!a || a->Kind != b.Kind || a->Name != b.Name || a->Source != b.Source || a->Missing != b.Missing ||
      a->Error != b.Error || a->Deps != b.Deps || a->Artifacts.size() != b.Artifacts.size())
    return false;
  for (size_t i = 0; i < b.Artifacts.size(); ++i) {
    const auto &x = a->Artifacts[i], &y = b.Artifacts[i];
    if (x.Kind != y.Kind || x.Name != y.Name || x.Path != y.Path || x.Hash != y.Hash || x.Size != y.Size) return false;
  }
  return true;
}

bool Pipeline::restoreKey(record& r, savedKey k, std::span<const asset::Entry* const> subs) {
  // The group is known whatever the key: a member without a trusted key still belongs
  // to its group's page and is imported again when the group is finalized.
  r.group = std::move(k.group);
  // The key stands for the entry, its sub-assets and the artifacts they produced: all
  // must still be there.
  auto e = index_->Lookup(r.id);
  if (!e || e->Missing || !e->Error.empty()) return false;
  for (const auto& a : e->Artifacts)
    if (!artifactOnDisk(a)) return false;
  for (const asset::Entry* sub : subs)
    for (const auto& a : sub->Artifacts)
      if (!artifactOnDisk(a)) return false;
  r.key = std::move(k.key);
  r.deps = std::move(k.deps);
  // An import skipped for its key writes no sub-assets: those the last import made (frames
  // an importer derives, not listed in the .meta) are the source's as they were, so they
  // are found by path and are not left unmatched.
  const std::string prefix = AssetName(r.path) + "/";
  auto self = byID_[r.id];
  for (const asset::Entry* sub : subs) {
    if (sub->Source != r.path || !sub->Name.starts_with(prefix)) continue;
    if (std::any_of(r.subs.begin(), r.subs.end(), [&](const subRef& s) { return s.id == sub->ID; })) continue;
    if (subs_.contains(sub->ID)) continue;  // another source's since
    r.subs.push_back(subRef{.id = sub->ID, .name = sub->Name.substr(prefix.size())});
    subs_[sub->ID] = self;
  }
  return true;
}

void Pipeline::restoreKeys() {
  if (savedKeys_.empty()) return;
  // The index's sub-asset entries by the source they came from (their first dependency).
  std::map<AssetID, std::vector<const asset::Entry*>> subsOf;
  index_->Each([&](asset::Entry& e) {
    if (!e.Missing && !e.Deps.empty() && e.Deps.front() != e.ID) subsOf[e.Deps.front()].push_back(&e);
  });
  for (auto& [id, r] : byID_) {
    auto it = savedKeys_.find(id);
    if (it == savedKeys_.end()) continue;
    savedKey k = std::move(it->second);
    savedKeys_.erase(it);
    if (!r->key.empty() || !r->group.empty()) continue;
    std::vector<const asset::Entry*> subs;
    if (auto s = subsOf.find(id); s != subsOf.end())
      for (const asset::Entry* e : s->second)
        if (e->Source == r->path) subs.push_back(e);
    restoreKey(*r, std::move(k), subs);
    if (!r->group.empty()) {
      auto& members = groups_[r->group];
      if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
    }
  }
}

}  // namespace vorn::asset::pipeline
