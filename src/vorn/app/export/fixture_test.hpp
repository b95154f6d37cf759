// Fixtures of the exporter's tests.
#pragma once

#include <memory>
#include <string_view>

#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter::testing {

// A frozen store that holds an empty scene at "cache://artifacts/main".
inline std::shared_ptr<vfs::VFS> FrozenScene() {
  auto files = std::make_shared<vfs::memfs::Files>();
  const std::string_view doc = "scene version=1 {\n}\n";
  (*files)["artifacts/main"] = vfs::Bytes(doc.begin(), doc.end());
  auto fs = std::make_shared<vfs::VFS>();
  (void)fs->Mount({.Scheme = "cache", .ReadOnly = true, .Source = std::make_shared<vfs::memfs::Source>(files)});
  return fs;
}

}  // namespace vorn::app::exporter::testing
