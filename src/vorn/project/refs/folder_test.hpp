// A project folder as the asset database sees it, for tests and benchmarks: the sources
// under the standard folders with their .meta files, an index whose dependency lists are
// the asset references of each text document, a graveyard, and moves and deletes of a
// source with its .meta file. Failures can be planted to test what callers do with them.
// Header-only and free of the test framework, so the benchmarks use it too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refs/refs.hpp"

namespace projfolder {

namespace refs = vorn::project::refs;
namespace asset = vorn::asset;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

inline constexpr const char* kRoots[] = {"assets", "scenes", "scripts", "prefabs"};

inline std::string kindOf(std::string_view path) {
  const std::string ext = strs::Ext(path);
  if (ext == ".vnscene") return "scene";
  if (ext == ".vnprefab") return "prefab";
  if (ext == ".vns") return "script";
  if (ext == ".vnmat") return "material";
  if (ext == ".png") return "texture";
  if (ext == ".wav" || ext == ".ogg") return "audio";
  if (ext == ".vntext") return "data";
  return "";
}

inline bool isDocument(std::string_view path) {
  const std::string ext = strs::Ext(path);
  return ext == ".vnscene" || ext == ".vnprefab" || ext == ".vnmat" || ext == ".vntext";
}

// Writes a .meta file for a source with a given id.
inline void writeMeta(const std::string& abs, ids::AssetID id, std::string importer) {
  asset::SourceMeta m = asset::NewSourceMeta(std::move(importer), 1, {});
  m.ID = id;
  (void)vorn::project::WriteFile(abs + ".meta", asset::MarshalSourceMeta(m));
}

class Folder : public refs::Source {
 public:
  explicit Folder(std::string root) : root_(std::move(root)) { Rescan(); }

  const std::string& Root() const { return root_; }

  // ---- refs::Source ----------------------------------------------------------------------
  std::string Abs(std::string_view rel) const override { return strs::Join({root_, rel}); }
  std::vector<refs::AssetInfo> Assets() const override {
    std::vector<refs::AssetInfo> out;
    for (const auto& [path, id] : byPath_) {
      const asset::Entry& e = entries_.at(id);
      out.push_back(refs::AssetInfo{id, path, e.Name, e.Kind, e.Kind, e.Error});
    }
    return out;
  }
  std::optional<asset::Entry> Entry(const ids::AssetID& id) const override {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<refs::Grave> Grave(const ids::AssetID& id) const override {
    if (entries_.contains(id)) return std::nullopt;
    auto it = graves_.find(id);
    if (it == graves_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ids::AssetID> Lookup(std::string_view path) const override {
    auto it = byPath_.find(std::string(path));
    if (it == byPath_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> PathOf(const ids::AssetID& id) const override {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.Source;
  }

  // ---- the database ------------------------------------------------------------------------

  // Reads every source and its .meta file again; a source of a known kind without one
  // gets one, other files are not assets.
  void Rescan() {
    entries_.clear();
    byPath_.clear();
    for (const char* top : kRoots) {
      std::error_code ec;
      const std::filesystem::path dir = std::filesystem::path(root_) / top;
      if (!std::filesystem::is_directory(dir, ec)) continue;
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string abs = it->path().string();
        if (strs::HasSuffix(abs, ".meta")) continue;
        auto metaText = vorn::project::ReadFile(abs + ".meta");
        if (!metaText) {
          // A source of a known kind gets a .meta file, as the pipeline writes them.
          if (kindOf(abs).empty()) continue;
          writeMeta(abs, ids::NewAssetID(), kindOf(abs));
          metaText = vorn::project::ReadFile(abs + ".meta");
          if (!metaText) continue;
        }
        auto meta = asset::ParseSourceMeta(*metaText, abs + ".meta");
        if (!meta) continue;
        const std::string rel = abs.substr(root_.size() + 1);
        asset::Entry e;
        e.ID = meta->ID;
        e.Kind = kindOf(rel);
        e.Name = strs::Base(rel);
        e.Source = rel;
        if (isDocument(rel)) e.Deps = depsOf(abs, e.Error);
        byPath_[rel] = e.ID;
        entries_[e.ID] = std::move(e);
      }
    }
  }

  // Moves a source and its .meta file, as the pipeline does: inside the source folders,
  // the same extension, no existing destination.
  errs::Status Move(const ids::AssetID& id, std::string_view dest) {
    if (failMove && failMove(id, dest))
      return std::unexpected(errs::New("vfs.io", "cannot move the asset", errs::F("path", dest)));
    auto from = PathOf(id);
    if (!from) return std::unexpected(errs::New("asset.not_found", "asset is not known to the pipeline", errs::F("asset", id.String())));
    const std::string to = strs::Clean(dest);
    if (to == *from) return {};
    bool inside = false;
    for (const char* top : kRoots) inside = inside || strs::HasPrefix(to, std::string(top) + "/");
    if (!inside) return std::unexpected(errs::New("vfs.bad_path", "destination must be inside assets or scenes", errs::F("path", dest)));
    if (strs::Ext(to) != strs::Ext(*from))
      return std::unexpected(errs::New("vfs.bad_path", "renaming cannot change the file extension", errs::F("path", dest)));
    if (vorn::project::Exists(Abs(to)))
      return std::unexpected(errs::New("vfs.bad_path", "destination already exists", errs::F("path", dest)));
    if (auto ok = vorn::project::MakeDirs(strs::Dir(Abs(to))); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot create the destination folder", ok.error()));
    if (::rename(Abs(*from).c_str(), Abs(to).c_str()) != 0)
      return std::unexpected(errs::New("vfs.io", "cannot move the asset"));
    if (::rename((Abs(*from) + ".meta").c_str(), (Abs(to) + ".meta").c_str()) != 0) {
      (void)::rename(Abs(to).c_str(), Abs(*from).c_str());
      return std::unexpected(errs::New("vfs.io", "cannot move the meta file"));
    }
    moves++;
    Rescan();
    return {};
  }

  // Removes a source and its .meta file and records the grave.
  errs::Status Delete(const ids::AssetID& id) {
    if (failDelete && failDelete(id)) return std::unexpected(errs::New("vfs.io", "cannot delete the asset"));
    auto it = entries_.find(id);
    if (it == entries_.end())
      return std::unexpected(errs::New("asset.not_found", "asset is not known to the pipeline", errs::F("asset", id.String())));
    const std::string path = it->second.Source;
    graves_[id] = refs::Grave{id, path, it->second.Kind, "2026-12-17T03:00:00Z"};
    (void)::unlink(Abs(path).c_str());
    (void)::unlink((Abs(path) + ".meta").c_str());
    Rescan();
    return {};
  }

  // Planted failures: a move or delete for which the function answers true fails.
  std::function<bool(const ids::AssetID&, std::string_view)> failMove;
  std::function<bool(const ids::AssetID&)> failDelete;
  int moves = 0;

 private:
  std::vector<ids::AssetID> depsOf(const std::string& abs, std::string& err) const {
    std::vector<ids::AssetID> deps;
    auto text = vorn::project::ReadFile(abs);
    if (!text) return deps;
    auto doc = vntext::Parse(*text, abs);
    if (!doc) {
      err = doc.error().Text();
      return deps;
    }
    std::set<ids::AssetID> seen;
    std::vector<const vntext::Node*> nodes{&*doc};
    std::vector<const vntext::Value*> values;
    while (!nodes.empty()) {
      const vntext::Node* n = nodes.back();
      nodes.pop_back();
      for (const auto* list : {&n->Attrs, &n->Fields})
        for (const auto& f : *list) values.push_back(&f.Value);
      for (const auto& b : n->Blocks) nodes.push_back(&b);
    }
    while (!values.empty()) {
      const vntext::Value* v = values.back();
      values.pop_back();
      if (v->Kind() == vntext::KindAssetRef) {
        auto id = ids::ParseAssetID(v->Str());
        if (id && !id->IsZero() && seen.insert(*id).second) deps.push_back(*id);
      } else if (v->Kind() == vntext::KindList) {
        for (const auto& x : v->List()) values.push_back(&x);
      } else if (v->Kind() == vntext::KindStruct) {
        for (const auto& f : v->Obj()) values.push_back(&f.Value);
      }
    }
    return deps;
  }

  std::string root_;
  std::map<ids::AssetID, asset::Entry> entries_;
  std::map<std::string, ids::AssetID> byPath_;
  std::map<ids::AssetID, refs::Grave> graves_;
};

}  // namespace projfolder
