#include "vorn/editor/core/preview/service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::preview {
namespace {

// A project with a task queue whose workers and main-thread deliveries the test runs by hand.
struct ServiceRig {
  vfs::testing::TempDir dir;
  std::vector<std::function<void()>> work, main;
  std::unique_ptr<tasks::Queue> queue;
  std::map<AssetID, asset::Entry> entries;
  uint64_t rev = 1;
  int builds = 0, uploads = 0;
  std::vector<uint64_t> destroyed;
  bool failBuild = false;

  ServiceRig() {
    tasks::Deps td;
    td.Submit = [this](std::function<void()> f) { work.push_back(std::move(f)); };
    td.OnMain = [this](std::function<void()> f) { main.push_back(std::move(f)); };
    td.Workers = 4;
    queue = std::make_unique<tasks::Queue>(td);
    texture({1, 1}, "aa");
  }
  void texture(AssetID id, std::string hash) {
    asset::Entry e;
    e.ID = id;
    e.Kind = "texture";
    e.Source = "art/" + id.String() + ".png";
    e.Artifacts.push_back(asset::Artifact{.Kind = "texture", .Hash = hash});
    entries[id] = e;
  }
  Deps deps(bool gpu = true) {
    Deps d;
    d.Tasks = queue.get();
    d.CacheRoot = dir / ".vorn/cache";
    d.GPU = gpu;
    d.Revision = [this] { return rev; };
    d.Key.Entry = [this](const AssetID& id) -> std::optional<asset::Entry> {
      auto f = entries.find(id);
      return f == entries.end() ? std::nullopt : std::optional(f->second);
    };
    d.Build = [this](const asset::Entry&) -> errs::Result<Pixels> {
      ++builds;
      if (failBuild) return std::unexpected(errs::Plain("texture artifact is corrupt"));
      return Pixels{std::vector<uint8_t>(4 * 256 * 64, 200), 256, 64};
    };
    d.Upload = [this](const Pixels& px) -> errs::Result<uint64_t> {
      EXPECT_EQ(px.W, 128);
      return ++uploads + 100;
    };
    d.Destroy = [this](uint64_t t) { destroyed.push_back(t); };
    return d;
  }
  // One frame: every queued worker job, then the main-thread deliveries.
  void frame(Service& s) {
    s.Begin();
    queue->Tick();
    for (int round = 0; round < 3; ++round) {
      auto w = std::move(work);
      work.clear();
      for (auto& f : w) f();
      auto m = std::move(main);
      main.clear();
      for (auto& f : m) f();
      queue->Tick();
    }
  }
  asset::pipeline::AssetInfo info(AssetID id) {
    return asset::pipeline::AssetInfo{.ID = id, .Path = entries[id].Source, .Kind = entries[id].Kind};
  }
};

TEST(PreviewService, ATextureIsPreviewedNextFrameAndLoadedFromTheStoreAfterARestart) {
  ServiceRig r;
  std::string key;
  {
    Service s(r.deps());
    EXPECT_FALSE(s.Get(r.info({1, 1})).second);  // pending
    EXPECT_TRUE(s.Busy());
    r.frame(s);
    auto [region, ok] = s.Get(r.info({1, 1}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(region.Texture, 101u);
    EXPECT_EQ(region.U1, 1.0f);
    EXPECT_FALSE(s.Busy());
    key = s.StatusOf({1, 1})->Key;
    EXPECT_TRUE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + key + ".png")));
    EXPECT_TRUE(s.ByID({1, 1}).second);  // the same entry: nothing started again
    s.Close();
    EXPECT_EQ(r.destroyed, std::vector<uint64_t>{101});
  }
  EXPECT_EQ(r.builds, 1);
  Service again(r.deps());
  again.Get(r.info({1, 1}));
  r.frame(again);
  EXPECT_TRUE(again.Get(r.info({1, 1})).second);
  EXPECT_EQ(r.builds, 1);  // read from "thumbs", not built
}

TEST(PreviewService, AReplacedEntryIgnoresItsLateResult) {
  ServiceRig r;
  Service s(r.deps());
  s.Get(r.info({1, 1}));
  std::string first = s.StatusOf({1, 1})->Key;
  r.texture({1, 1}, "bb");  // reimported while the job is queued
  ++r.rev;
  s.Get(r.info({1, 1}));
  std::string second = s.StatusOf({1, 1})->Key;
  ASSERT_NE(first, second);
  r.frame(s);
  EXPECT_EQ(s.StatusOf({1, 1})->Key, second);
  EXPECT_TRUE(s.Get(r.info({1, 1})).second);
  EXPECT_EQ(r.uploads, 1);  // the cancelled job's pixels were never uploaded
  EXPECT_FALSE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + first + ".png")));
}

TEST(PreviewService, FailuresAndMissingServices) {
  ServiceRig r;
  r.failBuild = true;
  Service s(r.deps());
  s.Get(r.info({1, 1}));
  r.frame(s);
  auto st = s.StatusOf({1, 1});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->St, Service::Failed);
  EXPECT_EQ(st->Reason, "texture artifact is corrupt");
  EXPECT_TRUE(s.Missing(r.info({1, 1})));
  // Not retried until the key changes.
  r.frame(s);
  s.Get(r.info({1, 1}));
  EXPECT_EQ(r.builds, 1);

  // Without a GPU the pixels are kept but Get never reports ready.
  ServiceRig n;
  Service noGPU(n.deps(false));
  noGPU.Get(n.info({1, 1}));
  n.frame(noGPU);
  EXPECT_EQ(noGPU.StatusOf({1, 1})->St, Service::Ready);
  EXPECT_FALSE(noGPU.Get(n.info({1, 1})).second);

  // Without a task queue, or with nothing to key, nothing is started.
  Deps d = r.deps();
  d.Tasks = nullptr;
  Service idle(d);
  EXPECT_FALSE(idle.Get(r.info({1, 1})).second);
  EXPECT_FALSE(idle.StatusOf({1, 1}));
  EXPECT_FALSE(s.ByID({7, 7}).second);
  EXPECT_FALSE(s.StatusOf({7, 7}));
}

}  // namespace
}  // namespace vorn::editor::core::preview
