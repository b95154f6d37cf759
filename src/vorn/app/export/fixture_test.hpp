// Fixtures of the exporter's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/project/project.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"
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

// Puts stand-in programs first on PATH (a name and its shell script each), or, with
// none, leaves PATH holding only an empty folder; restores PATH afterwards.
struct WebPath {
  vfs::testing::TempDir bin;
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit WebPath(std::initializer_list<std::pair<const char*, std::string>> tools, bool keep = true) {
    for (const auto& [name, script] : tools)
      EXPECT_TRUE(project::WriteFile(bin / name, "#!/bin/sh\n" + script + "\n", 0755));
    ::setenv("PATH", (keep ? bin.path() + ":" + old : bin.path()).c_str(), 1);
  }
  ~WebPath() { ::setenv("PATH", old.c_str(), 1); }
};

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
