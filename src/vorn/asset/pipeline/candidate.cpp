// Working metadata candidates: what the project would import if one source's .meta held
// unsaved bytes. A throw-away pipeline imports every working-source compatible source
// with the candidate and the caller's unsaved files standing in for the disk, keeps the
// results the change can reach, and writes their artifacts into a file set held in
// memory over the real artifact store. The real database, cache and files stay as they
// are.
#include <algorithm>
#include <set>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace pd = pipedetail;

namespace candidatedetail {

// The artifacts a candidate import wrote, over the real store; read-only once sealed.
class CandidateFiles final : public vfs::FS {
 public:
  // The fallback may be null; a path that was not written here is then reported as not found.
  explicit CandidateFiles(std::shared_ptr<vfs::FS> fallback) : fallback_(std::move(fallback)) {}

  bool Exists(std::string_view path) override { return data_.contains(path) || (fallback_ && fallback_->Exists(path)); }
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view path) override {
    // Written artifacts are looked up before the real store, so a path present in both gives the
    // candidate's bytes.
    if (auto it = data_.find(path); it != data_.end()) return std::make_unique<vfs::memfs::file>(it->second);
    if (!fallback_) return std::unexpected(errs::New("vfs.not_found", "no such artifact"));
    return fallback_->Open(path);
  }
  errs::Result<vfs::Bytes> ReadFile(std::string_view path) override {
    if (auto it = data_.find(path); it != data_.end()) return *it->second;
    if (!fallback_) return std::unexpected(errs::New("vfs.not_found", "no such artifact"));
    return fallback_->ReadFile(path);
  }
  errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override {
    if (sealed_) return std::unexpected(errs::New("vfs.read_only", "working surface artifacts are immutable"));
    // Each write stores a new buffer under the path instead of changing the old one in place,
    // since the bytes are shared.
    data_[std::string(path)] = std::make_shared<const vfs::Bytes>(data.begin(), data.end());
    return {};
  }
  void Seal() { sealed_ = true; }

 private:
  std::map<std::string, std::shared_ptr<const vfs::Bytes>, std::less<>> data_;
  std::shared_ptr<vfs::FS> fallback_;
  bool sealed_ = false;
};

// Tells whether a source can take part in a candidate: textures do by their importer ID, others
// when their importer offers it, and a source without an importer does not.
bool workingCompatible(const Importer* imp) {
  if (!imp) return false;
  if (imp->ID() == "texture") return true;
  return imp->Offered().WorkingSourcePreview;
}

}  // namespace candidatedetail

namespace cdd = candidatedetail;

// The state of one PreviewMetadata call.
struct Pipeline::candidateRun {
  // Both references are borrowed from the running call, so this state must not outlive it.
  const Pipeline& real;
  const Overlay& overlay;
  // The bytes of each path read so far. It is seeded with the candidate metadata, so that path is
  // answered from here and appears in neither of the two sets below.
  std::map<std::string, Bytes, std::less<>> store;
  // Where the stored bytes came from: overlay paths mark their source as changed, disk paths are
  // read again at the end to see whether they moved on.
  std::set<std::string, std::less<>> fromOverlay, fromDisk;
  std::unique_ptr<Pipeline> work;
  std::shared_ptr<cdd::CandidateFiles> files;

  // Answers from the store, then the overlay, then the disk, and keeps the first successful
  // answer. All importers of one run thus see the same bytes for a path, even if the file on disk
  // changes in between. A failed read is not kept.
  errs::Result<Bytes> read(std::string_view p) {
    if (auto it = store.find(p); it != store.end()) return it->second;
    if (overlay)
      if (auto b = overlay(p)) {
        auto& slot = store[std::string(p)];
        slot.assign(b->begin(), b->end());
        fromOverlay.emplace(p);
        return slot;
      }
    auto b = real.read(p);
    if (!b) return std::unexpected(b.error());
    store[std::string(p)] = *b;
    fromDisk.emplace(p);
    return b;
  }

  // Sub-assets are those of the working metadata, so frames the candidate adds are found.
  std::pair<AssetID, bool> lookup(std::string_view path) const {
    // A path such as "a.png#idle" is split at the first '#': "a.png" finds the record and "idle"
    // is compared with its sub-asset names. Without a '#' the whole path is used and the source's
    // own ID returned.
    const size_t hash = path.find('#');
    auto it = work->byPath_.find(path.substr(0, hash));
    if (it == work->byPath_.end()) return {AssetID{}, false};
    if (hash == std::string_view::npos) return {it->second->id, true};
    for (const auto& f : it->second->meta->Subs)
      if (f.Name == path.substr(hash + 1)) return {f.ID, true};
    return {AssetID{}, false};
  }
  // The reverse of lookup: a sub-asset's ID gives its source's path, a '#' and the sub-asset's
  // name.
  std::pair<std::string, bool> sourcePath(const AssetID& id) const {
    if (auto it = work->byID_.find(id); it != work->byID_.end()) return {it->second->path, true};
    if (auto it = work->subs_.find(id); it != work->subs_.end())
      for (const auto& f : it->second->meta->Subs)
        if (f.ID == id) return {it->second->path + "#" + f.Name, true};
    return {"", false};
  }
};

errs::Result<Pipeline::Candidate> Pipeline::PreviewMetadata(const AssetID& id, std::string_view candidate,
                                                           const Overlay& overlay) const {
  // Held for the whole call, imports included, because the real records, groups and pages are read
  // up to the end.
  std::shared_lock l(mu_);
  std::shared_ptr<record> src;
  // The ID may also name a sub-asset; the candidate then concerns the source that owns it.
  if (auto it = byID_.find(id); it != byID_.end())
    src = it->second;
  else if (auto sit = subs_.find(id); sit != subs_.end())
    src = sit->second;
  if (!src || !cdd::workingCompatible(src->importer.get()))
    return std::unexpected(
        errs::New("asset.bad_importer", "working metadata candidates require a registered working-source importer"));
  const std::string srcMeta = src->path + ".meta";
  auto parsed = ParseSourceMeta(candidate, srcMeta);
  if (!parsed) return std::unexpected(parsed.error());
  // Records, dependencies and index entries are keyed by the ID, so a candidate that changed it
  // would describe a different asset.
  if (parsed->ID != src->id || parsed->Importer != src->importer->ID())
    return std::unexpected(
        errs::New("asset.bad_meta", "working metadata candidate cannot change source identity or importer"));

  candidateRun run{.real = *this, .overlay = overlay, .store = {}, .fromOverlay = {}, .fromDisk = {}, .work = nullptr,
                   .files = std::make_shared<cdd::CandidateFiles>(artifacts_)};
  // Put in before any read, so that neither the overlay nor the disk can answer for this path.
  run.store[srcMeta].assign(candidate.begin(), candidate.end());
  run.work.reset(new Pipeline(root_, imps_, log_.Logger()));
  Pipeline& w = *run.work;
  // The working pipeline gets its own index, and its artifact writes go to the in-memory set, so
  // the entries written below do not reach the real ones.
  w.index_ = std::make_unique<asset::Index>(index_->Clone());
  w.pages_ = pages_;
  w.artifacts_ = run.files;

  // Sources whose results belong in the candidate. It starts with the edited one, gains those with
  // unsaved files, and is widened below through dependencies and groups.
  std::set<AssetID> affected{src->id};
  std::vector<std::shared_ptr<record>> list;
  std::map<AssetID, errs::Error> failures;
  std::map<AssetID, std::shared_ptr<pipeline::Result>> results;

  // All records are set up before the first import runs, because an importer may look up any other
  // source by path or ID.
  for (const auto& entry : byPath_) {  // path order already
    const auto& r = entry.second;
    if (!cdd::workingCompatible(r->importer.get())) continue;
    // The record is copied and then given metadata of its own, so that settings resolved later do
    // not change the real record.
    auto copy = std::make_shared<record>(*r);
    const std::string metaPath = r->path + ".meta";
    auto meta = [&]() -> errs::Result<SourceMeta> {
      auto bytes = run.read(metaPath);
      if (!bytes) return std::unexpected(bytes.error());
      auto m = ParseSourceMeta(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), metaPath);
      if (!m) return std::unexpected(m.error());
      if (m->ID != r->id || m->Importer != r->importer->ID())
        return std::unexpected(errs::New("asset.bad_meta", "candidate metadata changes source identity/importer"));
      return m;
    }();
    if (!meta) {
      // A failure is noted and not returned yet: it matters only if the change turns out to reach
      // this source.
      failures[r->id] = meta.error();
      // Writing the last known metadata out and parsing it again gives an independent copy. The
      // failed source is not imported, but its sub-assets can still be looked up by others.
      auto again = r->meta ? ParseSourceMeta(MarshalSourceMeta(*r->meta), metaPath) : errs::Result<SourceMeta>();
      meta = again ? std::move(*again) : SourceMeta{};
    }
    const ImportSettings defaults = r->importer->Defaults();
    // Defaults fill just the keys the metadata leaves out; values that were set stay.
    for (const auto& [k, v] : defaults.Values())
      if (!meta->Settings.Has(k)) meta->Settings.Set(k, v);
    if (run.fromOverlay.contains(metaPath)) affected.insert(r->id);
    copy->meta = std::make_shared<SourceMeta>(std::move(*meta));
    w.byID_[copy->id] = copy;
    w.byPath_[copy->path] = copy;
    for (const auto& f : copy->meta->Subs) w.subs_[f.ID] = copy;
    list.push_back(copy);
  }

  for (const auto& r : list) {
    if (failures.contains(r->id)) continue;
    auto bytes = run.read(r->path);
    if (run.fromOverlay.contains(r->path)) affected.insert(r->id);
    if (!bytes) {
      failures[r->id] = bytes.error();
      continue;
    }
    ImportContext ctx;
    ctx.ID = r->id;
    ctx.Path = r->path;
    ctx.Source = std::move(*bytes);
    ctx.Meta = r->meta.get();
    ctx.Log = &w.log_;
    // Extra files an importer asks for take the same route as the sources, so they too come from
    // the store or the overlay first.
    ctx.Read = [&run](std::string_view p) { return run.read(p); };
    ctx.Lookup = [&run](std::string_view p) { return run.lookup(p); };
    ctx.SourcePath = [&run](const AssetID& a) { return run.sourcePath(a); };
    // This must come before Import, which reads the settings through ctx.Meta, a pointer to the
    // same metadata object. An empty result leaves the settings as they are.
    if (r->importer->Offered().ResolveMetadata) {
      auto settings = r->importer->ResolveMetadata(ctx);
      if (!settings) {
        failures[r->id] = settings.error();
        continue;
      }
      if (*settings) r->meta->Settings = (*settings)->Clone();
    }
    auto res = r->importer->Import(ctx);
    if (!res)
      failures[r->id] = res.error();
    else if (!*res)
      failures[r->id] = errs::Plain("working-source importer returned no candidate");
    else
      results[r->id] = *res;
  }

  // The change reaches dependencies and dependents and every member of a group it touches.
  auto resolve = [&](const AssetID& dep) -> std::optional<AssetID> {
    if (w.byID_.contains(dep)) return dep;
    if (auto it = w.subs_.find(dep); it != w.subs_.end()) return it->second->id;
    if (auto it = subs_.find(dep); it != subs_.end()) return it->second->id;
    return std::nullopt;
  };
  std::set<std::string> touched;
  // Repeats until a pass adds nothing. If B depends on the edited A, and C shares a group with B,
  // then B is reached first, its group is marked, and C follows in the same pass or the next. Both
  // sets only grow and are finite, so the loop ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& r : list) {
      const auto& realRec = byID_.at(r->id);
      // Old and new dependencies and groups both count: a source that moves from one group to
      // another changes the page of each.
      std::vector<AssetID> deps = realRec->deps;
      std::vector<std::string> groups{realRec->group};
      if (auto it = results.find(r->id); it != results.end()) {
        deps.insert(deps.end(), it->second->Deps.begin(), it->second->Deps.end());
        groups.push_back(it->second->Group);
      }
      std::vector<AssetID> resolved;
      for (const auto& d : deps)
        if (auto x = resolve(d)) resolved.push_back(*x);
      if (affected.contains(r->id)) {
        for (const auto& g : groups)
          if (!g.empty()) grew |= touched.insert(g).second;
        for (const auto& d : resolved) grew |= affected.insert(d).second;
        continue;
      }
      const bool reached = std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return touched.contains(g); }) ||
                           std::any_of(resolved.begin(), resolved.end(), [&](const auto& d) { return affected.contains(d); });
      if (reached) grew |= affected.insert(r->id).second;
    }
  }
  // Failures are judged only now that the reach is known; a broken source the change does not
  // touch does not spoil the candidate.
  for (const auto& r : list)
    if (affected.contains(r->id))
      if (auto it = failures.find(r->id); it != failures.end())
        return std::unexpected(errs::Plain(r->path + ": " + it->second.Text(), it->second));

  Candidate out;
  Batch& b = out.Batch;
  for (const auto& r : list) {
    if (!affected.contains(r->id)) continue;
    auto it = results.find(r->id);
    if (it == results.end()) continue;
    const pipeline::Result& res = *it->second;
    if (!res.Group.empty()) {
      // A group member gets no entry of its own here. It is collected first, and the group is
      // finalized once all its affected members are in.
      w.addToGroup(res.Group, r->id, it->second);
      r->group = res.Group;
      touched.insert(res.Group);
      continue;
    }
    r->group.clear();
    auto entry = w.writeEntry(r->id, res.Kind, AssetName(r->path), r->path, res.Deps, res.Artifacts);
    if (!entry) return std::unexpected(entry.error());
    w.index_->Put(*entry);
    b.Imported.push_back(std::move(*entry));
    // The old sub-assets are checked as well, so a source that loses its last one still goes
    // through putSubs.
    if (!res.Subs.empty() || !r->subs.empty()) w.putSubs(*r, res.Subs, b);
  }
  for (const auto& g : touched) {  // a std::set: ascending names
    auto fin = w.finalizeGroup(g);
    if (!fin) return std::unexpected(fin.error());
    if (!fin->failed.empty()) return std::unexpected(fin->failed.begin()->second);
    for (auto& e : fin->entries) b.Imported.push_back(std::move(e));
    // The real pipeline has a page for this group but the working one has no member left, for
    // instance after its last source moved to another group, so the page is reported as removed.
    if (auto page = pages_.find(g); page != pages_.end() && w.groups_[g].empty()) b.Removed.push_back(page->second);
  }
  if (!b.Failed.empty()) return std::unexpected(b.Failed.begin()->second);

  // Compares what the run used with the disk now, so a result is not built from files that changed
  // halfway. For "a.png.meta" the suffix of 5 characters is cut to find the owner "a.png"; paths
  // without an affected owner are passed over.
  for (const auto& p : run.fromDisk) {
    std::string_view owner = p;
    if (owner.ends_with(".meta")) owner.remove_suffix(5);
    owner = owner.substr(0, owner.find('#'));
    auto it = w.byPath_.find(owner);
    if (it == w.byPath_.end() || !affected.contains(it->second->id)) continue;
    // This is the pipeline's own read and not the run's, which would just return the stored bytes.
    auto again = read(p);
    if (!again || *again != run.store[p])
      return std::unexpected(
          errs::New("asset.source_unstable", "surface source changed while preparing the working candidate"));
  }
  // Sealed after the last artifact is written and before the set is handed out, so later writes
  // through it fail.
  run.files->Seal();
  out.Files = run.files;
  return out;
}

}  // namespace vorn::asset::pipeline
