// A loader on a recording fake device with an in-memory artifact store, the helpers that
// make artifacts and index entries, and a log that the tests read line by line.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::asset::loader::testing {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vlog = vorn::core::log;

// Files by path; counts reads and refuses the paths listed in broken.
struct MemFS final : vfs::FS {
  std::map<std::string, vfs::Bytes, std::less<>> files;
  std::map<std::string, int, std::less<>> reads;
  std::set<std::string, std::less<>> broken;
  bool Exists(std::string_view p) override { return files.contains(p); }
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view) override {
    return std::unexpected(errs::New("vfs.io", "not supported"));
  }
  errs::Result<vfs::Bytes> ReadFile(std::string_view p) override {
    ++reads[std::string(p)];
    auto it = files.find(p);
    if (it == files.end() || broken.contains(p))
      return std::unexpected(errs::New("vfs.not_found", "file not found", errs::F("path", std::string(p))));
    return it->second;
  }
  errs::Status WriteFile(std::string_view, std::span<const uint8_t>) override {
    return std::unexpected(errs::New("vfs.read_only", "read only"));
  }
  int readsOf(std::string_view p) const {
    auto it = reads.find(p);
    return it == reads.end() ? 0 : it->second;
  }
};

// Clip and controller artifacts made from the documents' text, as a stand-in for the
// animation codecs.
struct TextCodec final : AnimCodec {
  size_t problems = 0;
  errs::Result<vfs::Bytes> Clip(const format::vntext::Node& doc) override {
    std::string t = "VNAN" + format::vntext::Write(doc);
    return vfs::Bytes(t.begin(), t.end());
  }
  errs::Result<Graph> Controller(const format::vntext::Node& doc) override {
    std::string t = "VNCT" + format::vntext::Write(doc);
    return Graph{vfs::Bytes(t.begin(), t.end()), problems};
  }
};

inline ids::AssetID id(uint64_t lo) { return ids::AssetID{0x1234, lo}; }

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto logger = vlog::New({std::make_shared<vlog::FuncSink>([this](const vlog::Record& r) {
      std::string line = vlog::String(r.Level) + " " + std::string(r.Msg);
      for (const auto& f : r.Fields) {
        line += " " + f.Key + "=";
        f.Val.AppendLog(line);
      }
      lines.push_back(line);
    })});
    l = New(dev, up, logger);
  }

  // The log lines since the last call.
  std::vector<std::string> take() { return std::exchange(lines, {}); }

  // Stores bytes as an artifact file and returns the artifact record.
  Artifact file(std::string kind, const std::string& name, vfs::Bytes bytes) {
    Artifact a;
    a.Kind = std::move(kind);
    a.Path = "cache://artifacts/" + name;
    auto h = render::shader::Sha256(bytes);
    a.Hash = core::strs::HexEncode(h.data(), 8);
    a.Size = int64_t(bytes.size());
    fs->files[a.Path] = std::move(bytes);
    return a;
  }

  Entry entryOf(uint64_t lo, std::string kind, std::vector<Artifact> arts = {}) {
    Entry e;
    e.ID = id(lo);
    e.Kind = std::move(kind);
    e.Name = "asset" + std::to_string(lo);
    e.Artifacts = std::move(arts);
    return e;
  }

  static vfs::Bytes pixels(int64_t w, int64_t h, uint8_t alpha = 255) {
    vfs::Bytes px;
    for (int64_t i = 0; i < w * h; ++i) px.insert(px.end(), {10, 20, 30, alpha});
    return px;
  }

  static vfs::Bytes textureBytes(int64_t w, int64_t h, TextureSemantic sem = SemanticColor, uint8_t alpha = 255) {
    auto px = pixels(w, h, alpha);
    return EncodeTexture({.Width = w, .Height = h, .Semantic = sem, .Pixels = px});
  }

  // A texture asset of its own artifact, with a region artifact when given.
  Entry texture(uint64_t lo, int64_t w, int64_t h, TextureSemantic sem = SemanticColor,
                std::optional<RegionArtifact> region = std::nullopt, std::string kind = "texture") {
    const std::string tag = std::to_string(lo) + "." + std::to_string(++version_);
    std::vector<Artifact> arts = {file(kind, "tex" + tag, textureBytes(w, h, sem))};
    if (region) arts.push_back(file("spriteregion", "reg" + tag, EncodeRegion(*region)));
    return entryOf(lo, kind, std::move(arts));
  }

  // A sprite region asset on a page.
  Entry region(uint64_t lo, RegionArtifact r) {
    return entryOf(lo, "spriteregion", {file("spriteregion", "sreg" + std::to_string(lo) + "." + std::to_string(++version_), EncodeRegion(r))});
  }

  Entry bytesEntry(uint64_t lo, std::string kind, const std::string& content) {
    return entryOf(lo, kind, {file(kind, kind + std::to_string(lo) + "." + std::to_string(++version_),
                                   vfs::Bytes(content.begin(), content.end()))});
  }

  void put(const Entry& e) { idx.Put(e); }
  void mount() { ASSERT_TRUE(l->Mount(&idx, fs)); }

  render::testing::ContextFakeDevice dev;
  render::texture::Uploader up{dev};
  std::vector<std::string> lines;
  std::unique_ptr<Loader> l;
  Index idx;
  std::shared_ptr<MemFS> fs = std::make_shared<MemFS>();

 private:
  int version_ = 0;
};

inline std::string str(const Blob& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

}  // namespace vorn::asset::loader::testing
