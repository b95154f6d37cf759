// An asset store for the module system's tests: an index and artifact files held in
// memory under "cache://artifacts/".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::engine::module::testing {

class MemStore final : public AssetStore {
 public:
  asset::Index idx;
  vfs::memfs::Files files;  // file name under "artifacts/" → bytes
  bool noIndex = false;
  bool noFiles = false;
  uint64_t rev = 1;

  std::shared_ptr<vfs::FS> Artifacts() const override {
    if (noFiles) return nullptr;
    auto fs = std::make_shared<vfs::VFS>();
    auto src = std::make_shared<vfs::memfs::Source>(std::make_shared<const vfs::memfs::Files>(files));
    if (!fs->Mount(vfs::Mount{.Scheme = "cache", .Root = "", .ReadOnly = true, .Source = src})) return nullptr;
    return fs;
  }
  const asset::Index* Index() const override { return noIndex ? nullptr : &idx; }
  uint64_t Revision() const override { return rev; }

  // Adds an entry whose artifacts are the given kinds; each artifact's file holds
  // content when content is not empty, else the file is left out (unreadable).
  void add(const core::ids::AssetID& id, std::string kind, std::string source,
           std::vector<std::pair<std::string, std::string>> artifacts, bool missing = false) {
    asset::Entry e;
    e.ID = id;
    e.Kind = std::move(kind);
    e.Source = std::move(source);
    e.Missing = missing;
    for (size_t i = 0; i < artifacts.size(); ++i) {
      std::string name = std::to_string(id.Hi) + "-" + std::to_string(id.Lo) + "-" + std::to_string(i);
      e.Artifacts.push_back(asset::Artifact{.Kind = artifacts[i].first, .Path = "cache://artifacts/" + name});
      if (!artifacts[i].second.empty())
        files["artifacts/" + name] = vfs::Bytes(artifacts[i].second.begin(), artifacts[i].second.end());
    }
    idx.Put(e);
  }
};

inline core::ids::AssetID aid(uint64_t lo) { return core::ids::AssetID{0, lo}; }

inline std::string text(const asset::Blob& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

}  // namespace vorn::engine::module::testing
