// Fixtures of the exporter's tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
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

// The combined output of a shell command line; status gets its wait status.
inline std::string ShellOutput(const std::string& cmd, int* status) {
  std::string output;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  *status = ::pclose(p);
  return output;
}

}  // namespace vorn::app::exporter::testing
