/*
 * Finishes assets that are imported together as a group and may share a page, which has an index
 * entry of its own. During a batch the members' results are gathered by addToGroup, and
 * finalizeGroup then runs for each group the batch touched. It compares a key over all members
 * with the last one, imports members whose results this process lacks, gives the list to the group
 * importer and writes page and member entries. Member lists, results, page ids and keys are shared
 * pipeline state, so callers hold the pipeline's lock exclusively.
 */
#include <algorithm>
#include <set>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace pd = pipedetail;

// The page id follows from the group name alone, so it is the same in each process, and importIDs
// can still name a page after finalizeGroup has forgotten it.
AssetID GroupID(std::string_view group) { return pd::DigestID("vorn.group/", group); }

// Adding a member again keeps one place in the list but replaces its result, so the latest import
// counts.
void Pipeline::addToGroup(const std::string& g, const AssetID& id, std::shared_ptr<Result> res) {
  auto& members = groups_[g];
  if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
  groupResults_[g][id] = std::move(res);
}

// The member list stays even when it becomes empty: finalizeGroup needs to see the empty group to
// remove its page.
void Pipeline::dropFromGroup(const std::string& g, const AssetID& id) {
  auto& members = groups_[g];
  if (auto it = std::find(members.begin(), members.end(), id); it != members.end()) members.erase(it);
  groupResults_[g].erase(id);
  stale_.insert(g);
}

// Hashes the members in the order given, so they must be sorted first, or the same group would get
// different keys. Paths are not part of the key, which is why relocate drops the stored one by
// hand.
std::string Pipeline::groupCacheKey(const std::string& g, const std::vector<AssetID>& members) const {
  pd::Hasher h;
  h.Write(g);
  for (const auto& m : members)
    if (auto it = byID_.find(m); it != byID_.end()) {
      h.Write(m.String());
      h.Write(it->second->key);
    }
  // The group version comes from the first member's importer; raising it finishes the group again
  // although no source changed.
  if (!members.empty())
    if (auto it = byID_.find(members.front()); it != byID_.end())
      if (const auto& imp = it->second->importer; imp && imp->Offered().Group)
        h.WriteUint(uint64_t(imp->Offered().GroupVersion));
  return pd::HexOf(h.Sum());
}

// Sorting by path makes the order independent of which member was imported first. An id without a
// record sorts with an empty path, ahead of the rest.
void Pipeline::sortMembers(std::vector<AssetID>& members) const {
  auto pathOfMember = [&](const AssetID& id) -> std::string {
    auto it = byID_.find(id);
    return it == byID_.end() ? std::string() : it->second->path;
  };
  std::sort(members.begin(), members.end(),
            [&](const AssetID& a, const AssetID& b) { return pathOfMember(a) < pathOfMember(b); });
}

// An error concerns the whole group, while fin.failed names single members. A result with ran
// unset means that the importer's Finalize was not needed or had nothing to work on.
errs::Result<Pipeline::finalized> Pipeline::finalizeGroup(const std::string& g) {
  if (!pages_.contains(g)) pages_[g] = GroupID(g);
  const AssetID page = pages_[g];
  auto& members = groups_[g];
  // The last member has left, so the page goes as well. importIDs has to ask for pages_ before
  // this call in order to report the page as removed.
  if (members.empty()) {
    index_->Delete(page);
    groupKey_.erase(g);
    pages_.erase(g);
    return finalized{};
  }
  sortMembers(members);
  std::string key = groupCacheKey(g, members);
  if (auto it = groupKey_.find(g); it != groupKey_.end() && it->second == key) return finalized{};

  // Members known from the keys of an earlier process but not imported in this one have
  // no result to hand over: they are imported now, since the page is made of every member.
  finalized fin;
  for (const auto& id : members) {
    if (groupResults_[g].contains(id)) continue;
    auto it = byID_.find(id);
    if (it == byID_.end()) continue;
    record& r = *it->second;
    // An empty key turns off importOne's shortcuts for unchanged sources, which would return no
    // result to hand over.
    r.key.clear();
    auto one = importOne(r);
    if (!one) {
      // The failing member gets no result and so is left out of the list below, but the group is
      // still finished with the others.
      fin.failed[id] = one.error();
      continue;
    }
    // A member whose source now names another group, or none, is passed over here.
    if (!one->result || one->result->Group != g) continue;
    r.key = one->key;
    r.deps = one->result->Deps;
    groupResults_[g][id] = one->result;
  }
  // The imports above may have changed members' keys, so the key to be stored is worked out again.
  key = groupCacheKey(g, members);

  std::vector<GroupMember> list;
  Importer* gi = nullptr;
  for (const auto& id : members) {
    auto it = byID_.find(id);
    if (it == byID_.end()) continue;
    record& r = *it->second;
    // Each known member needs an importer with group support; one without it refuses the whole
    // group.
    Importer* mine = r.importer && r.importer->Offered().Group ? r.importer.get() : nullptr;
    if (!mine)
      return std::unexpected(errs::New("asset.bad_importer", "importer does not support groups",
                                       F("importer", r.importer ? r.importer->ID() : ""), F("group", g)));
    gi = mine;
    auto res = groupResults_[g].find(id);
    if (res == groupResults_[g].end()) continue;
    list.push_back(GroupMember{.ID = id, .Name = AssetName(r.path), .Path = r.path, .Settings = r.meta->Settings,
                               .Result = res->second});
  }
  // Returns before the key is stored, so the next batch tries this group again.
  if (list.empty()) return fin;

  std::vector<Artifact> previous;
  if (auto e = index_->Lookup(page)) previous = e->Artifacts;
  GroupContext ctx;
  ctx.Group = g;
  ctx.PageID = page;
  ctx.Log = &log_;
  // The artifact list is captured by value and shows the page as it was before this run. A file
  // that cannot be read counts as absent, so the importer has to manage without it.
  ctx.Previous = [this, previous](std::string_view name) -> std::pair<Bytes, bool> {
    for (const auto& a : previous)
      if (a.Name == name) {
        auto b = artifacts_->ReadFile(a.Path);
        if (!b) return {Bytes{}, false};
        return {std::move(*b), true};
      }
    return {Bytes{}, false};
  };
  auto out = gi->Finalize(ctx, list);
  if (!out) return std::unexpected(out.error());
  fin.ran = true;

  std::optional<asset::Entry> pageEntry;
  if (!out->Page.empty()) {
    const std::string kind = out->Page.front().Kind;
    // For a group "ui" the kind "atlaspage" gives the name "atlas/ui" and the source "atlas:ui";
    // other kinds use their own name as the prefix.
    const std::string prefix = kind == "atlaspage" ? "atlas" : kind;
    asset::Entry e;
    e.ID = page;
    e.Kind = kind;
    e.Name = prefix + "/" + g;
    e.Source = prefix + ":" + g;
    // Names "a/b" and "a_b", or unnamed pages 256 apart, give the same file: the second
    // would overwrite the first while the index still told them apart, so such a page
    // set is refused before anything is written.
    std::vector<std::string> files;
    std::set<std::string> taken;
    for (size_t j = 0; j < out->Page.size(); ++j) {
      const Produced& p = out->Page[j];
      std::string file = page.String();
      if (!p.Name.empty()) {
        std::string n = p.Name;
        std::replace(n.begin(), n.end(), '/', '_');
        file += "-" + n;
      } else if (j > 0) {
        static constexpr char kHex[] = "0123456789abcdef";
        // The first unnamed page has no suffix. Later ones get the low eight bits of their
        // position as two hex digits: 26 is 0x1a and gives "_1a", and 257 gives "_01" like 1.
        file += std::string("_") + kHex[(j >> 4) & 15] + kHex[j & 15];
      }
      file += ArtifactExt(p.Kind);
      if (!taken.insert(file).second)
        return std::unexpected(errs::New("asset.import_failed", "two page artifacts of the group would share one file",
                                         F("group", g), F("name", p.Name), F("file", file)));
      files.push_back(std::move(file));
    }
    auto prevPage = index_->Lookup(page);
    for (size_t j = 0; j < out->Page.size(); ++j) {
      const Produced& p = out->Page[j];
      std::string_view data(reinterpret_cast<const char*>(p.Data.data()), p.Data.size());
      // The hash is the first eight bytes of the SHA-256 in hex; together with the entry of the
      // previous page it decides whether the file has to be written.
      Artifact a{.Kind = p.Kind, .Name = p.Name, .Path = "cache://artifacts/" + files[j],
                 .Hash = pd::HexOf(pd::Sha256(data).substr(0, 8)), .Size = int64_t(p.Data.size())};
      if (!unchangedArtifact(prevPage.get(), a))
        if (auto ok = artifacts_->WriteFile(a.Path, p.Data); !ok) return std::unexpected(ok.error());
      e.Artifacts.push_back(std::move(a));
    }
    pageEntry = std::move(e);
  }
  for (const auto& m : list) {
    auto it = out->Results.find(m.ID);
    // A member for which the importer returned nothing keeps the entry it had.
    if (it == out->Results.end() || !it->second) continue;
    const Result& res = *it->second;
    if (res.Error) {
      fin.failed[m.ID] = res.Error;
      continue;
    }
    std::vector<AssetID> deps = res.Deps;
    // Each member depends on the page, so the index shows that it cannot be used without it.
    if (pageEntry) deps.push_back(page);
    auto e = writeEntry(m.ID, res.Kind, AssetName(m.Path), m.Path, deps, res.Artifacts);
    if (!e) return std::unexpected(e.error());
    // A group is finished once in every process; members that come out as they were are
    // not news to anyone reloading.
    const bool same = SameEntry(index_->Lookup(m.ID).get(), *e);
    index_->Put(*e);
    if (!same) fin.entries.push_back(std::move(*e));
  }
  if (pageEntry) {
    // The entry carries only the count, such as "2 member(s) failed to import"; the reasons are in
    // fin.failed.
    if (!fin.failed.empty()) pageEntry->Error = std::to_string(fin.failed.size()) + " member(s) failed to import";
    const bool same = SameEntry(index_->Lookup(page).get(), *pageEntry);
    index_->Put(*pageEntry);
    // The page goes to the front, ahead of the members that list it as a dependency.
    if (!same) fin.entries.insert(fin.entries.begin(), std::move(*pageEntry));
  }
  // Stored last: an error return above leaves the old key, so the group is finished again next
  // time.
  groupKey_[g] = key;
  return fin;
}

}  // namespace vorn::asset::pipeline
