#include "vorn/asset/loader/loader.hpp"

#include <gtest/gtest.h>

#include <map>

namespace asset = vorn::asset;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vfs = vorn::vfs;
namespace vlog = vorn::core::log;
namespace loader = vorn::asset::loader;

namespace {

// Files by path; counts reads and fails on the paths listed in broken.
struct FakeFS final : vfs::FS {
  std::map<std::string, std::string, std::less<>> files;
  std::map<std::string, int, std::less<>> reads;
  bool Exists(std::string_view p) override { return files.contains(p); }
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view) override {
    return std::unexpected(errs::New("vfs.io", "not supported"));
  }
  errs::Result<vfs::Bytes> ReadFile(std::string_view p) override {
    ++reads[std::string(p)];
    auto it = files.find(p);
    if (it == files.end()) return std::unexpected(errs::New("vfs.not_found", "file not found"));
    return vfs::Bytes(it->second.begin(), it->second.end());
  }
  errs::Status WriteFile(std::string_view, std::span<const uint8_t>) override {
    return std::unexpected(errs::New("vfs.read_only", "read only"));
  }
};

ids::AssetID loaderID(uint64_t lo) { return ids::AssetID{0x1234, lo}; }

std::string str(const asset::Blob& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto logger = vlog::New({std::make_shared<vlog::FuncSink>([this](const vlog::Record& r) {
      std::string line = "[" + std::string(r.Channel) + "] " + std::string(r.Msg);
      for (const auto& f : r.Fields) {
        line += " " + f.Key + "=";
        f.Val.AppendLog(line);
      }
      lines.push_back(line);
    })});
    l = loader::New(logger);

    fs->files = {{"cache://artifacts/d1", "record one"},
                 {"cache://artifacts/t1", "table one"},
                 {"cache://artifacts/s1", "scene one"},
                 {"cache://artifacts/empty", ""}};
    put(1, "data", {{"data", "cache://artifacts/d1"}});
    put(2, "table", {{"table", "cache://artifacts/t1"}});
    put(3, "scene", {{"scene", "cache://artifacts/s1"}});
    put(4, "data", {});                                        // no artifact
    put(5, "data", {{"data", "cache://artifacts/gone"}});     // unreadable
    put(6, "data", {{"table", "cache://artifacts/t1"}});      // artifact of another kind
    put(7, "data", {{"data", "cache://artifacts/d1"}}, true);  // source missing
    put(8, "data", {{"data", "cache://artifacts/empty"}});
  }

  void put(uint64_t lo, std::string kind, std::vector<std::pair<std::string, std::string>> arts, bool missing = false) {
    asset::Entry e;
    e.ID = loaderID(lo);
    e.Kind = std::move(kind);
    e.Missing = missing;
    for (auto& [k, p] : arts) e.Artifacts.push_back({.Kind = k, .Path = p});
    idx.Put(e);
  }

  void mount() { ASSERT_TRUE(l->Mount(&idx, fs)); }

  std::vector<std::string> lines;
  std::unique_ptr<loader::Loader> l;
  asset::Index idx;
  std::shared_ptr<FakeFS> fs = std::make_shared<FakeFS>();
};

TEST_F(LoaderTest, MountAndGeneration) {
  EXPECT_EQ(l->Generation(), 1u);
  auto st = l->Mount(nullptr, fs);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.not_mounted: loader needs both an index and an artifact file system");
  EXPECT_FALSE(l->Mount(&idx, nullptr));
  EXPECT_EQ(l->Generation(), 1u);
  EXPECT_EQ(str(l->Data(loaderID(1))), "<none>");  // nothing mounted
  mount();
  EXPECT_EQ(l->Generation(), 2u);
  // The loader works on its own copy: later changes of the caller's index do not reach it.
  idx.Delete(loaderID(1));
  EXPECT_EQ(str(l->Data(loaderID(1))), "record one");
}

TEST_F(LoaderTest, ByteServicesReadOnceByKind) {
  mount();
  EXPECT_EQ(str(l->Data(loaderID(1))), "record one");
  EXPECT_EQ(str(l->Data(loaderID(1))), "record one");
  EXPECT_EQ(fs->reads["cache://artifacts/d1"], 1);
  EXPECT_EQ(l->Data(loaderID(1)), l->Data(loaderID(1)));  // the same cached bytes, not a copy
  EXPECT_EQ(str(l->Table(loaderID(2))), "table one");
  EXPECT_EQ(str(l->Scene(loaderID(3))), "scene one");
  auto empty = l->Data(loaderID(8));
  ASSERT_NE(empty, nullptr);  // an empty artifact is found
  EXPECT_TRUE(empty->empty());

  // Wrong kind, unknown id, missing source: not found, nothing read, nothing logged.
  EXPECT_EQ(l->Table(loaderID(1)), nullptr);
  EXPECT_EQ(l->Data(loaderID(2)), nullptr);
  EXPECT_EQ(l->Prefab(loaderID(3)), nullptr);
  EXPECT_EQ(l->Data(loaderID(99)), nullptr);
  EXPECT_EQ(l->Data(loaderID(7)), nullptr);
  EXPECT_EQ(fs->reads["cache://artifacts/d1"], 1);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoaderTest, FailuresAreLoggedOnce) {
  mount();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(l->Data(loaderID(4)), nullptr);
    EXPECT_EQ(l->Data(loaderID(5)), nullptr);
    EXPECT_EQ(l->Data(loaderID(6)), nullptr);
  }
  EXPECT_EQ(fs->reads["cache://artifacts/gone"], 1);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[asset] artifact is missing asset=00000000000012340000000000000004",
                       "[asset] cannot read the artifact asset=00000000000012340000000000000005 "
                       "err=\"vfs.not_found: file not found\"",
                       "[asset] artifact is missing asset=00000000000012340000000000000006",
                   }));
  // A mount keeps the marks.
  mount();
  EXPECT_EQ(l->Data(loaderID(5)), nullptr);
  EXPECT_EQ(fs->reads["cache://artifacts/gone"], 1);
}

TEST_F(LoaderTest, BuiltinsAreNoDataAssets) {
  mount();
  // Every built-in has another kind than "data", so none is served as data, even with an
  // index entry of the same id.
  ids::AssetID white{asset::BuiltinHigh, 0x10};
  asset::Entry e;
  e.ID = white;
  e.Kind = "data";
  e.Artifacts.push_back({.Kind = "data", .Path = "cache://artifacts/d1"});
  idx.Put(e);
  mount();
  EXPECT_EQ(l->Data(white), nullptr);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoaderTest, DecodedBuildsOnceAndRemembersErrors) {
  mount();
  int builds = 0;
  auto make = [&] {
    ++builds;
    return asset::DecodeResult{std::make_shared<const int>(42)};
  };
  EXPECT_FALSE(l->Cached(loaderID(1), "data.record"));
  auto a = l->Decoded(loaderID(1), "data.record", make);
  auto b = l->Decoded(loaderID(1), "data.record", make);
  EXPECT_EQ(builds, 1);
  ASSERT_FALSE(a.Err || b.Err);
  auto pa = std::any_cast<std::shared_ptr<const int>>(a.Value);
  EXPECT_EQ(pa, std::any_cast<std::shared_ptr<const int>>(b.Value));
  EXPECT_EQ(*pa, 42);
  // Another key of the same asset is another entry.
  l->Decoded(loaderID(1), "data.table", make);
  EXPECT_EQ(builds, 2);

  int fails = 0;
  auto bad = [&] {
    ++fails;
    return asset::DecodeResult{{}, errs::New("asset.bad_artifact", "broken")};
  };
  EXPECT_EQ(l->Decoded(loaderID(2), "data.table", bad).Err.Text(), "asset.bad_artifact: broken");
  EXPECT_EQ(l->Decoded(loaderID(2), "data.table", bad).Err.Text(), "asset.bad_artifact: broken");
  EXPECT_EQ(fails, 1);
  auto c = l->Cached(loaderID(2), "data.table");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->Value.has_value());
  EXPECT_EQ(c->Err.Code(), "asset.bad_artifact");

  // A mount empties the cache; a value handed out before stays valid.
  mount();
  EXPECT_FALSE(l->Cached(loaderID(1), "data.record"));
  EXPECT_EQ(*pa, 42);
  l->Decoded(loaderID(1), "data.record", make);
  l->Decoded(loaderID(2), "data.table", bad);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(fails, 2);
}

TEST_F(LoaderTest, DecodedMayNest) {
  mount();
  // A build that decodes its base first, as data records with base documents do.
  auto r = l->Decoded(loaderID(1), "data.record", [&] {
    auto base = l->Decoded(loaderID(2), "data.record", [] { return asset::DecodeResult{std::string("base")}; });
    return asset::DecodeResult{std::any_cast<std::string>(base.Value) + "+own"};
  });
  EXPECT_EQ(std::any_cast<std::string>(r.Value), "base+own");
  EXPECT_EQ(std::any_cast<std::string>(l->Cached(loaderID(2), "data.record")->Value), "base");
}

TEST_F(LoaderTest, SubscribeAndUnsubscribe) {
  auto un1 = l->Subscribe([](const asset::Reloaded&) {});
  auto un2 = l->Subscribe([](const asset::Reloaded&) {});
  un1();
  un1();  // a second call changes nothing
  // An unsubscribe function may outlive its loader.
  l.reset();
  un2();
}

}  // namespace
