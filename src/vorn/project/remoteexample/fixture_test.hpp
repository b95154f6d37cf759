// What the remote-example tests share: a published example (files, its ZIP archive and
// its manifest) and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "vorn/art/zip.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample::testing {

namespace fs = std::filesystem;

inline std::string Sha(std::string_view s) {
  const auto d = core::digest::Of(s);
  return core::strs::HexEncode(d.data(), d.size());
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One published example: its files, the archive made of them, the manifest naming both.
struct Published {
  std::string Origin = "https://examples.test";
  std::string Path = "/platformer/manifest.json";
  std::string ID = "platformer", Version = "1.2.0";
  std::map<std::string, std::string> Files = {
      {"project.vorn", "project \"Platformer\" {\n}\n"},
      {"scenes/main.vnscene", "scene \"main\" {\n}\n"},
      {"audio/jump.mp3", std::string(400, '\x11')},
      {"LICENSE", "Free to use.\n"},
  };

  std::string URL() const { return Origin + Path; }
  std::string ArchiveURL() const { return Origin + "/platformer/example.zip"; }

  std::string Zip() const {
    art::zip::Writer w;
    for (const auto& [p, data] : Files) EXPECT_TRUE(w.Add(p, Bytes(data)));
    const auto z = w.Finish();
    return std::string(z.begin(), z.end());
  }

  internal::json Manifest(const std::string& zip) const {
    internal::json files = internal::json::array();
    for (const auto& [p, data] : Files) files.push_back({{"path", p}, {"size", data.size()}, {"sha256", Sha(data)}});
    return {{"format", 1},
            {"exampleID", ID},
            {"version", Version},
            {"engine", {{"min", "1.0.0"}, {"maxExclusive", "2.0.0"}}},
            {"entryScene", "scenes/main.vnscene"},
            {"requiredModules", {"render2d"}},
            {"files", files},
            {"archive", {{"url", ArchiveURL()}, {"size", zip.size()}, {"sha256", Sha(zip)}}},
            {"license", "MIT"},
            {"origin", Origin}};
  }
};

struct ScratchDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-remoteexample-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void Write(const fs::path& p, std::string_view data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace vorn::project::remoteexample::testing
