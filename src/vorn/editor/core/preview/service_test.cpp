/*
 * Drives the preview service through whole jobs, from the first request to the uploaded texture,
 * the stored file and the reported reason. A rig stands in for the project: it owns the asset
 * entries, counts builds and uploads, and runs worker jobs and main-thread deliveries by hand, so
 * a test can change an asset while its job is still waiting. Most tests ask once to start the
 * work, run one or more frames, then ask again for the result. A second service over the same
 * folder plays the part of a restart.
 */
#include "vorn/editor/core/preview/service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/asset/artifacts.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/vfs/file.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/render/texture/texture.hpp"

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::preview {
namespace {

// A project with a task queue whose workers and main-thread deliveries the test runs by hand.
struct ServiceRig {
  // Declared first and so destroyed last: the folder outlives the queue and whatever closures are
  // still waiting in work and main. The queue in turn goes before those two vectors, which its
  // callbacks write to.
  vfs::testing::TempDir dir;
  std::vector<std::function<void()>> work, main;
  std::unique_ptr<tasks::Queue> queue;
  std::map<AssetID, asset::Entry> entries;
  // What Deps::Revision answers. A test that changes an entry raises it as well, as an import
  // would, before it expects the service to notice the new key.
  uint64_t rev = 1;
  // Plain counters are enough although builds is raised by worker code, because frame runs the
  // worker jobs on the test's own thread.
  int builds = 0, uploads = 0;
  Pixels uploaded;
  std::vector<uint64_t> destroyed;
  bool failBuild = false;

  ServiceRig() {
    tasks::Deps td;
    // Submitting only stores the job. Nothing runs until frame takes it out, which gives a test
    // the time to replace an entry between the request and the work.
    td.Submit = [this](std::function<void()> f) { work.push_back(std::move(f)); };
    td.OnMain = [this](std::function<void()> f) { main.push_back(std::move(f)); };
    td.Workers = 4;
    queue = std::make_unique<tasks::Queue>(td);
    // Every rig starts with this one texture, so tests that need just any previewable asset use
    // {1, 1} without adding it.
    texture({1, 1}, "aa");
  }
  // Adds the asset or replaces it whole. Calling it again with another hash stands for a reimport:
  // the source path stays the same and the artifact hash alone makes the cache key differ.
  void texture(AssetID id, std::string hash) {
    asset::Entry e;
    e.ID = id;
    e.Kind = "texture";
    e.Source = "art/" + id.String() + ".png";
    e.Artifacts.push_back(asset::Artifact{.Kind = "texture", .Hash = hash});
    entries[id] = e;
  }
  // Builds a fresh Deps for each service, all bound to this rig. Two services made from one rig
  // therefore share the cache folder, the entries and the counters, which is what the restart
  // tests rely on.
  Deps deps(bool gpu = true) {
    Deps d;
    d.Role = [](const AssetID&) { return std::string("normal"); };
    d.Tasks = queue.get();
    d.CacheRoot = dir / ".vorn/cache";
    d.GPU = gpu;
    d.Revision = [this] { return rev; };
    // Hands out a copy of the entry as it is at the time of the call, or nothing for an unknown
    // identifier. A job that already holds its entry is thus not changed by a later edit of the
    // map.
    d.Key.Entry = [this](const AssetID& id) -> std::optional<asset::Entry> {
      auto f = entries.find(id);
      return f == entries.end() ? std::nullopt : std::optional(f->second);
    };
    d.Build = [this](const asset::Entry&) -> errs::Result<Pixels> {
      ++builds;
      if (failBuild) return std::unexpected(errs::Plain("texture artifact is corrupt"));
      // Wider than a thumbnail on purpose: 256 × 64 has to be halved to 128 × 32 to fit, so the
      // tests see that the shape is kept and the long side limited.
      return Pixels{std::vector<uint8_t>(4 * 256 * 64, 200), 256, 64};
    };
    d.Upload = [this](const Pixels& px) -> errs::Result<uint64_t> {
      EXPECT_LE(px.W, 128);
      uploaded = px;
      // Texture ids start at 101, so an id cannot be mistaken for a count or for 0: the first
      // upload gives 101, the second 102.
      return ++uploads + 100;
    };
    d.Destroy = [this](uint64_t t) { destroyed.push_back(t); };
    return d;
  }
  // One frame: every queued worker job, then the main-thread deliveries.
  void frame(Service& s) {
    // Begin comes before the first Tick, the order the service asks for, so work requested by
    // Begin itself can start in this same frame.
    s.Begin();
    queue->Tick();
    queue->Render();
    // One round carries a job from the worker to its delivery on the main thread. Three rounds let
    // a delivery that queues further work finish it in the same frame. Render ran once above, so
    // work for the render lane that is queued in here waits for the next frame.
    for (int round = 0; round < 3; ++round) {
      // The lists are moved out before they are run, because a running closure may push a new one,
      // and growing the vector under the loop would invalidate its iterators. New closures wait
      // for the next round.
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

// The whole life of one picture: requested, built, scaled, stored under its key, uploaded and
// destroyed, then found again by a second service that has only the files to go by.
TEST(PreviewService, ATextureIsPreviewedNextFrameAndLoadedFromTheStoreAfterARestart) {
  ServiceRig r;
  std::string key;
  {
    Service s(r.deps());
    EXPECT_FALSE(s.Get(r.info({1, 1})).second);  // pending
    EXPECT_EQ(s.Content({1, 1}).Err.Text(), kPreparing);
    EXPECT_TRUE(s.Busy());
    r.frame(s);
    auto [region, ok] = s.Get(r.info({1, 1}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(region.Texture, 101u);
    EXPECT_EQ(region.U1, 1.0f);
    EXPECT_FALSE(s.Busy());
    // Kept outside the inner scope's checks because the key is also the file name: the stored
    // picture is thumbs/<key>.png.
    key = s.StatusOf({1, 1})->Key;
    EXPECT_EQ(s.Role({1, 1}), "normal");
    auto pic = s.Content({1, 1});
    EXPECT_FALSE(pic.Err);
    EXPECT_EQ(pic.Key, key);
    EXPECT_EQ(pic.Image.Width(), 128);
    EXPECT_EQ(pic.Image.Height(), 32);
    EXPECT_EQ(s.Content({7, 7}).Err.Text(), "asset is not in the active project");
    EXPECT_TRUE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + key + ".png")));
    EXPECT_TRUE(s.ByID({1, 1}).second);  // the same entry: nothing started again
    // Close has to hand back the texture it uploaded, exactly once. The list is compared as a
    // whole, so a second destroy of 101 would fail here too.
    s.Close();
    EXPECT_EQ(r.destroyed, std::vector<uint64_t>{101});
  }
  EXPECT_EQ(r.builds, 1);
  // A new service with empty memory over the same folder. The entry is unchanged, so its key comes
  // out the same and names the file the first service wrote.
  Service again(r.deps());
  again.Get(r.info({1, 1}));
  r.frame(again);
  EXPECT_TRUE(again.Get(r.info({1, 1})).second);
  EXPECT_EQ(r.builds, 1);  // read from "thumbs", not built
}

TEST(PreviewService, AReplacedEntryIgnoresItsLateResult) {
  ServiceRig r;
  Service s(r.deps());
  // No frame runs between this request and the reimport, so the first job has not delivered
  // anything when its entry is replaced.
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
  // One upload in all, for the second key. If the first job's late pixels were applied, the count
  // would be 2, or the new entry would show the old picture.
  EXPECT_EQ(r.uploads, 1);  // the cancelled job's pixels were never uploaded
  EXPECT_FALSE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + first + ".png")));
}

// A failed build still ends as Ready, since there is an error card to show. Callers tell it from a
// good preview by its reason, which Content turns into an error in place of the image.
TEST(PreviewService, FailuresAndMissingServices) {
  ServiceRig r;
  r.failBuild = true;
  Service s(r.deps());
  s.Get(r.info({1, 1}));
  r.frame(s);
  // The failure is shown on an error card, which is not stored, and reported as a problem.
  auto st = s.StatusOf({1, 1});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->St, Service::Ready);
  EXPECT_EQ(st->Reason, "texture artifact is corrupt");
  EXPECT_EQ(s.Content({1, 1}).Err.Text(), "texture artifact is corrupt");
  EXPECT_EQ(s.Reason({1, 1}), "texture artifact is corrupt");
  EXPECT_TRUE(s.Get(r.info({1, 1})).second);
  EXPECT_FALSE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + st->Key + ".png")));
  // Not retried until the key changes.
  r.frame(s);
  s.Get(r.info({1, 1}));
  // The failed entry stays under its unchanged key, so asking again each frame does not run the
  // broken build each frame.
  EXPECT_EQ(r.builds, 1);

  // Without a GPU the pixels are kept but Get never reports ready.
  ServiceRig n;
  Service noGPU(n.deps(false));
  noGPU.Get(n.info({1, 1}));
  n.frame(noGPU);
  // State and Get part ways here: the job is done and its pixels are held, but without a texture
  // there is nothing Get could return to draw.
  EXPECT_EQ(noGPU.StatusOf({1, 1})->St, Service::Ready);
  EXPECT_FALSE(noGPU.Get(n.info({1, 1})).second);

  // Without a task queue, or with nothing to key, nothing is started.
  Deps d = r.deps();
  d.Tasks = nullptr;
  Service idle(d);
  EXPECT_FALSE(idle.Get(r.info({1, 1})).second);
  // No entry at all rather than one that stays Pending, which would look like work under way that
  // no queue will ever finish.
  EXPECT_FALSE(idle.StatusOf({1, 1}));
  EXPECT_FALSE(s.ByID({7, 7}).second);
  EXPECT_FALSE(s.StatusOf({7, 7}));
}

// A file of the rig's project.
void servicePut(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(PreviewService, CodeAssetsGetCodeCardsAndTheirLinesFromTheProject) {
  ServiceRig r;
  // The package line, the blank line, the import and the comment come before the first
  // declaration. The expected lines below start at "fn jump() {", so the card spends its few lines
  // on code and not on the preamble.
  servicePut(r.dir / "scripts/hero.vns", "package hero\n\nimport \"vorn/x\"\n// note\nfn jump() {\n  go()\n}\n");
  asset::Entry e;
  e.ID = {2, 2};
  e.Kind = "script";
  e.Source = "scripts/hero.vns";
  r.entries[e.ID] = e;
  Deps d = r.deps();
  // The rig leaves this empty. Source text is read only beneath the project folder, so a test that
  // wants the real lines has to set it.
  d.ProjectRoot = r.dir.path();
  Service s(d);
  EXPECT_TRUE(s.Lines(r.info({2, 2})).empty());  // read in the background
  r.frame(s);
  auto lines = s.Lines(r.info({2, 2}));
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), (std::vector<std::string>{"fn jump() {", "  go()", "}"}));
  ASSERT_EQ(r.uploaded.W, 128);
  // The code card: a title-coloured bar on top, the first line's bar from x = 7.
  auto at = [&](int x, int y) { return std::vector<uint8_t>(&r.uploaded.Buf[size_t(4 * (y * 128 + x))], &r.uploaded.Buf[size_t(4 * (y * 128 + x) + 4)]); };
  EXPECT_EQ(at(60, 2), (std::vector<uint8_t>{99, 172, 220, 255}));
  // x = 6 still shows the background while x = 7 in the same row does not, which together pin the
  // left edge of the first line's bar to exactly 7.
  EXPECT_EQ(at(6, 14), (std::vector<uint8_t>{34, 38, 46, 255}));
  EXPECT_NE(at(7, 14), (std::vector<uint8_t>{34, 38, 46, 255}));
  // A texture has no lines.
  EXPECT_TRUE(s.Lines(r.info({1, 1})).empty());
}

TEST(PreviewService, CardReadsStayInsideTheProject) {
  ServiceRig r;
  vfs::testing::TempDir outside;
  servicePut(outside / "secret.vns", "fn secret() {}\n");
  std::filesystem::create_directories(r.dir / "scripts");
  std::filesystem::create_symlink(outside / "secret.vns", r.dir / "scripts/link.vns");
  struct Case {
    AssetID id;
    std::string source;
  };
  // Three ways a source path can lead out of the project: up through "..", through a link that
  // lies inside the project but points outside, and as an absolute path. A check of the path's
  // text alone would miss the link.
  const std::vector<Case> cases = {{{3, 1}, "../" + std::filesystem::path(outside.path()).filename().string() + "/secret.vns"},
                                   {{3, 2}, "scripts/link.vns"},
                                   {{3, 3}, outside.path() + "/secret.vns"}};
  for (const Case& c : cases) {
    asset::Entry e;
    e.ID = c.id;
    e.Kind = "script";
    e.Source = c.source;
    r.entries[c.id] = e;
  }
  Deps d = r.deps();
  d.ProjectRoot = r.dir.path();
  Service s(d);
  for (const Case& c : cases) s.Get(r.info(c.id));
  r.frame(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The card may have lines of its own, such as the file name, so the test does not insist on
    // none. What must not appear is the outside file's text.
    EXPECT_TRUE(s.Lines(r.info(c.id)).empty() || s.Lines(r.info(c.id))[0] != "fn secret() {}");
    EXPECT_FALSE(s.Reason(c.id).empty()) << "the refused read is reported";
  }
}

TEST(PreviewService, ImportErrorsBecomeUnstoredCardsListedAsProblems) {
  ServiceRig r;
  asset::Entry e;
  e.ID = {4, 4};
  e.Kind = "material";
  e.Source = "art/broken.vnmat";
  e.Error = "unknown shader";
  r.entries[e.ID] = e;
  // Declared before the service and so destroyed after it. The inner scope then ends the service
  // first, so that the last check can see its problems gone.
  engine::problems::Service problems;
  Deps d = r.deps();
  d.Problems = &problems;
  {
    Service s(d);
    s.Get(r.info({4, 4}));
    r.frame(s);
    auto st = s.StatusOf({4, 4});
    ASSERT_TRUE(st);
    EXPECT_EQ(st->St, Service::Ready);
    EXPECT_EQ(st->Reason, "unknown shader");
    EXPECT_FALSE(std::filesystem::exists(r.dir / (".vorn/cache/thumbs/" + st->Key + ".png")));
    auto c = problems.Collect();
    ASSERT_EQ(c.List.size(), 1u);
    EXPECT_EQ(c.List[0].Code, "THUMB001");
    EXPECT_EQ(c.List[0].Owner, "editor.preview");
    EXPECT_EQ(c.List[0].Severity, 1);
    EXPECT_EQ(c.List[0].Message, "unknown shader");
    EXPECT_EQ(c.List[0].Subject.Asset, (AssetID{4, 4}));
    EXPECT_EQ(c.List[0].Subject.File, "art/broken.vnmat");
    s.Forget({4, 4});
    // Forgetting the asset withdraws its problem at once, without a frame. The next request makes
    // the entry anew and lists the problem again, once.
    EXPECT_TRUE(problems.Collect().List.empty());
    s.Get(r.info({4, 4}));
    r.frame(s);
    EXPECT_EQ(problems.Collect().List.size(), 1u);
  }
  EXPECT_TRUE(problems.Collect().List.empty()) << "the source leaves with the service";
}

TEST(PreviewService, BuiltinTexturesUploadWholeOnce) {
  ServiceRig r;
  int whole = 0;
  Deps d = r.deps();
  d.UploadBuiltin = [&](const render::texture::Data& t) -> errs::Result<uint64_t> {
    ++whole;
    EXPECT_GT(t.Width, 0);
    return 900;
  };
  Service s(d);
  AssetID tex{};
  // The built-in is searched for rather than named, so the test holds whichever textures the set
  // contains. An entry counts only if it has texture data as well as the right kind.
  for (const auto& b : asset::Builtins())
    if (b.Kind == "texture" && asset::BuiltinTexture(b.ID)) {
      tex = b.ID;
      break;
    }
  ASSERT_NE(tex, AssetID{});
  // Ready on the first call, with no frame run: a built-in is uploaded directly instead of going
  // through a background job. The second call must reuse 900, which the count of 1 shows.
  EXPECT_EQ(s.ByID(tex).first.Texture, 900u);
  EXPECT_TRUE(s.ByID(tex).second);
  EXPECT_EQ(whole, 1);
  Deps off = r.deps(false);
  // Shares the counting callback with the first service, so a count that stays at 1 shows that
  // nothing was uploaded without a GPU.
  off.UploadBuiltin = d.UploadBuiltin;
  Service noGPU(off);
  EXPECT_FALSE(noGPU.ByID(tex).second);
  EXPECT_EQ(whole, 1);
}

TEST(PreviewService, TheCoverAssetIsWrittenAsTheProjectPreviewOncePerKey) {
  ServiceRig r;
  Deps d = r.deps();
  d.Cover = [] { return AssetID{1, 1}; };
  Service s(d);
  r.frame(s);  // Begin asks for the cover
  r.frame(s);
  const auto cover = r.dir / ".vorn/cache/preview.png";
  ASSERT_TRUE(std::filesystem::exists(cover));
  // The file is removed to make a rewrite visible. The service remembers the key it last wrote and
  // does not look whether the file is still there.
  std::filesystem::remove(cover);
  r.frame(s);
  EXPECT_FALSE(std::filesystem::exists(cover)) << "the same picture is not written again";
  // New hash, new key, so the cover is due again. Two frames give Begin time to notice the change
  // and the job time to finish.
  r.texture({1, 1}, "cc");
  ++r.rev;
  r.frame(s);
  r.frame(s);
  EXPECT_TRUE(std::filesystem::exists(cover));
}

TEST(PreviewService, HoverFramesOfSpriteSheetsAndMotionHandlers) {
  ServiceRig r;
  // Four, one and no sub-frames: a sequence that animates, one that has a frame to list but
  // nothing to animate, and one that is reported as having no frames.
  std::map<AssetID, std::vector<AssetID>> subs = {
      {{1, 1}, {{8, 0}, {8, 1}, {8, 2}, {8, 3}}}, {{1, 2}, {{8, 9}}}, {{1, 3}, {}}};
  for (const auto& [id, _] : subs) r.texture(id, "a" + std::to_string(id.Lo));
  asset::Entry clip;
  clip.ID = {6, 1};
  clip.Kind = "clip";
  clip.Source = "anim/run.vnanim";
  r.entries[clip.ID] = clip;
  Deps d = r.deps();
  d.SubFrames = [&](const AssetID& id) { return subs[id]; };
  Service s(d);
  bool fail = true;
  ASSERT_TRUE(s.Register("clip", Handler{.Build = [](Card&) { return Built{}; },
                                         .Motion = [&](Card&) -> errs::Result<Motion> {
                                           if (fail) return std::unexpected(errs::Plain("no frames"));
                                           return Motion{{{8, 0}, {8, 1}}, {0, 0.5f}, 1};
                                         },
                                         .Version = "1"}));
  EXPECT_FALSE(s.HoverFrame({1, 1}, 0.6).second) << "nothing is asked before the preview is ready";
  EXPECT_EQ(s.FrameIDs({1, 1}).error().Text(), kPreparing);
  for (AssetID id : {AssetID{1, 1}, AssetID{1, 2}, AssetID{1, 3}, clip.ID}) s.Get(r.info(id));
  r.frame(s);
  // Four frames at 8 a second repeat every 0.5 s. At 0.6 s the phase is 0.1 s, 0.1 × 8 = 0.8, so
  // frame 0 is shown; at 0.3 s, 0.3 × 8 = 2.4 gives frame 2.
  EXPECT_EQ(s.HoverFrame({1, 1}, 0.6), (std::pair{AssetID{8, 0}, true}));  // phase 0.1
  EXPECT_EQ(s.HoverFrame({1, 1}, 0.3), (std::pair{AssetID{8, 2}, true}));
  EXPECT_EQ(s.FrameIDs({1, 1}).value().size(), 4u);
  EXPECT_FALSE(s.HoverFrame({1, 2}, 0.2).second) << "one frame does not animate";
  EXPECT_EQ(s.FrameIDs({1, 2}).value(), (std::vector<AssetID>{AssetID{8, 9}}));
  EXPECT_EQ(s.FrameIDs({1, 3}).error().Text(), "image has no authored frames");
  // A failing Motion handler: preparing while it runs, then no frames, never animating.
  EXPECT_EQ(s.FrameIDs(clip.ID).error().Text(), kPreparing);
  r.frame(s);
  // The handler's own text, "no frames", is not passed on. Callers get one fixed message for an
  // animation without frames, whatever made the handler fail.
  EXPECT_EQ(s.FrameIDs(clip.ID).error().Text(), "animation has no sprite frames");
  EXPECT_FALSE(s.HoverFrame(clip.ID, 0.7).second);
  // A changed clip is a new entry whose motion is asked again.
  fail = false;
  // The result of a Motion call is kept with its entry, so clearing the flag alone would change
  // nothing. The new source path gives a new key and with it a new entry.
  r.entries[clip.ID].Source = "anim/run2.vnanim";
  ++r.rev;
  s.Get(r.info(clip.ID));
  r.frame(s);
  // The answer is of no interest here; the call is what starts the motion. The entry had to be
  // ready first, hence one frame before it and one after it to run the handler.
  s.HoverFrame(clip.ID, 0);
  r.frame(s);
  // The second frame starts at 0.5 s and 0.7 s lies past that, so {8, 1} is shown.
  EXPECT_EQ(s.HoverFrame(clip.ID, 0.7), (std::pair{AssetID{8, 1}, true}));
  // A material has no frame sequence.
  asset::Entry mat;
  mat.ID = {6, 2};
  mat.Kind = "material";
  mat.Source = "m.vnmat";
  r.entries[mat.ID] = mat;
  s.Get(r.info(mat.ID));
  r.frame(s);
  EXPECT_EQ(s.FrameIDs(mat.ID).error().Text(), "asset has no registered frame sequence");
  EXPECT_FALSE(s.HoverFrame(mat.ID, 0.2).second);
}

}  // namespace
}  // namespace vorn::editor::core::preview

namespace vorn::editor::core::preview {
namespace {

// Every visible tile asks every frame: once its entry is warm, asking allocates nothing.
TEST(PreviewService, AWarmTileAllocatesNothing) {
  ServiceRig r;
  std::vector<asset::pipeline::AssetInfo> tiles;
  for (uint64_t i = 1; i <= 64; ++i) {
    r.texture({1, i}, "h" + std::to_string(i));
    // The tile infos are built here, before counting starts, because their strings allocate. The
    // loop below passes them by reference.
    tiles.push_back(r.info({1, i}));
  }
  asset::Entry script;
  script.ID = {2, 1};
  script.Kind = "script";
  script.Source = "scripts/a.vns";
  r.entries[script.ID] = script;
  tiles.push_back(r.info(script.ID));
  Service s(r.deps());
  for (const auto& t : tiles) s.Get(t);
  // The limit of 40 keeps a job that never finishes from hanging the test; the state check after
  // the loop then reports it.
  for (int i = 0; i < 40 && s.Busy(); ++i) r.frame(s);
  for (const auto& t : tiles) EXPECT_EQ(s.StatusOf(t.ID)->St, Service::Ready);
  // Read after the warm-up, so the allocations of starting, decoding and uploading do not count.
  // No test checks stand inside the loop, as these might allocate themselves.
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  size_t lines = 0;
  for (int frame = 0; frame < 10; ++frame) {
    s.Begin();
    for (const auto& t : tiles) {
      s.Get(t);
      s.Prefetch(t);
      s.ByID(t.ID);
      lines += s.Lines(t).size();
    }
  }
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  // Two lines a frame over 10 frames make 20. The textures add nothing, and a sum that is used
  // also shows that Lines really answered while it was measured.
  EXPECT_EQ(lines, 20u);  // the script's name card: its file name and short id, each frame
}

}  // namespace
}  // namespace vorn::editor::core::preview

namespace vorn::editor::core::preview {
namespace {

// A one-channel sound artifact: level first until the switch frame, then level after.
Bytes serviceSound(size_t frames, size_t at, float first, float after) {
  std::vector<float> samples(frames);
  // A step in level puts a known loudness on each side: with 44100 frames and the switch at 22050,
  // the first half holds one value and the second half the other.
  for (size_t i = 0; i < frames; ++i) samples[i] = i < at ? first : after;
  asset::AudioArtifact a{.Format = asset::AudioWAV, .Rate = 44100, .Channels = 1, .Frames = int64_t(frames)};
  const Bytes wav = asset::pcm16WAV(samples, 44100);
  a.Data = wav;
  return asset::EncodeAudio(a);
}

TEST(PreviewService, MonoPeaksAreComputedOnceAndKeptBesideTheThumbnails) {
  ServiceRig r;
  const Bytes artifact = serviceSound(44100, 22050, 0.5f, 0.0f);
  asset::Entry e;
  e.ID = {5, 1};
  e.Kind = "audio";
  e.Source = "sfx/hit.wav";
  e.Artifacts.push_back(asset::Artifact{.Kind = "audio", .Path = "cache://artifacts/hit", .Hash = "ab"});
  r.entries[e.ID] = e;
  int reads = 0;
  Deps d = r.deps();
  d.Artifact = [&](std::string_view) -> errs::Result<Bytes> {
    ++reads;
    return artifact;
  };
  {
    Service s(d);
    // The flag means that nothing more will come, not that there are values. Empty and true lets
    // the caller stop asking, while empty and false below means the job is still running.
    auto none = s.Peaks({1, 1}, 48);
    EXPECT_TRUE(none.first.empty() && none.second) << "not audio: nothing to compute";
    auto first = s.Peaks(e.ID, 48);
    EXPECT_TRUE(first.first.empty());
    EXPECT_FALSE(first.second);
    EXPECT_TRUE(s.CachedPeaks(e.ID, 48).empty());
    r.frame(s);
    auto [values, done] = s.Peaks(e.ID, 48);
    ASSERT_TRUE(done);
    ASSERT_EQ(values.size(), 48u);
    // 48 columns over 44100 frames put the switch at the start of column 24, so the first column
    // is loud and the last silent. The tolerance covers the rounding to 16-bit samples.
    EXPECT_NEAR(values[0], 0.5f, 0.01f);
    EXPECT_NEAR(values[47], 0.0f, 0.01f);
    EXPECT_EQ(s.CachedPeaks(e.ID, 48).size(), 48u);
    // Peaks are kept per asset and column count. Having 48 columns gives no answer for 32, and
    // CachedPeaks does not derive one.
    EXPECT_TRUE(s.CachedPeaks(e.ID, 32).empty());
    // Forget clears the values in memory but leaves the file in "thumbs", which the rest of the
    // test finds and cuts short.
    s.Forget(e.ID);
    EXPECT_TRUE(s.CachedPeaks(e.ID, 48).empty());
  }
  EXPECT_EQ(reads, 1);
  // A file cut short is computed again and written whole.
  const auto files = r.dir.list(".vorn/cache/thumbs");
  auto peaks = std::find_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with("-48.peaks"); });
  ASSERT_NE(peaks, files.end());
  const std::string path = r.dir / (".vorn/cache/thumbs/" + *peaks);
  // 48 columns × 4 bytes a float = 192. The file has no header, so its length is the one sign that
  // it is whole; cut to 100 bytes it must be refused rather than read in part.
  EXPECT_EQ(std::filesystem::file_size(path), 192u);
  std::filesystem::resize_file(path, 100);
  EXPECT_EQ(ReadPeaks(path, 48).error().Text(), "asset.bad_artifact: the cached waveform has a wrong size");
  Service again(d);
  again.Peaks(e.ID, 48);
  r.frame(again);
  EXPECT_EQ(again.Peaks(e.ID, 48).first.size(), 48u);
  // The second read shows that the short file was not used: the artifact was fetched again and the
  // file written anew.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(std::filesystem::file_size(path), 192u);
}

}  // namespace
}  // namespace vorn::editor::core::preview

namespace vorn::editor::core::preview {
namespace {

// The first 8 bytes of the SHA-256 as 16 lowercase hex digits, the form of hash that the waveform
// read compares with the artifact's record.
std::string serviceHash16(const Bytes& b) {
  const auto sum = vorn::core::digest::Of(std::span<const uint8_t>(b));
  // One more than the 16 digits, for the terminating zero that snprintf adds: the last byte is
  // written at offset 14 and fills places 14 to 16.
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[size_t(i)]);
  return std::string(hex, 16);
}

TEST(PreviewService, PerChannelPeaksAndTheirWindows) {
  ServiceRig r;
  const Bytes artifact = serviceSound(20000, 10000, 0.1f, 0.8f);
  asset::Entry e;
  e.ID = {5, 2};
  e.Kind = "audio";
  e.Source = "sfx/mono.wav";
  // Hash and size are the true ones here, because the per-channel read checks both against the
  // bytes before it decodes them.
  e.Artifacts.push_back(asset::Artifact{.Kind = "audio", .Path = "cache://artifacts/mono", .Hash = serviceHash16(artifact),
                                        .Size = int64_t(artifact.size())});
  r.entries[e.ID] = e;
  Deps d = r.deps();
  d.OpenArtifact = [&](std::string_view) -> errs::Result<std::unique_ptr<vfs::File>> {
    return std::make_unique<audio::codec::BytesFile>(artifact);
  };
  Service s(d);
  // A one-channel clip has no stereo peaks; its mono windows work.
  EXPECT_FALSE(s.StereoPeaks(e.ID, 256).second);
  EXPECT_FALSE(s.MonoPeaksWindow(e.ID, 0, 20000, 256).second);
  r.frame(s);
  // The channel count is known only once the artifact has been read, so the first call says not
  // finished. After the frame the answer is final and empty, as the clip has one channel.
  auto stereo = s.StereoPeaks(e.ID, 256);
  EXPECT_TRUE(stereo.second);
  EXPECT_TRUE(stereo.first.empty());
  auto whole = s.MonoPeaksWindow(e.ID, 0, 20000, 256);
  ASSERT_TRUE(whole.second);
  ASSERT_EQ(whole.first.size(), 256u);
  EXPECT_NEAR(whole.first.front(), 0.1f, 0.02f);
  EXPECT_NEAR(whole.first.back(), 0.8f, 0.02f);
  // Answered without another frame, from the peak data already in memory. The window begins after
  // the switch at 10000, so its first column is 0.8, where the whole clip's first column was 0.1.
  auto late = s.MonoPeaksWindow(e.ID, 15000, 20000, 256);
  ASSERT_EQ(late.first.size(), 256u);
  EXPECT_NEAR(late.first.front(), 0.8f, 0.02f);
  // Comparing the data pointers shows that the kept values were returned, not equal values worked
  // out again.
  EXPECT_EQ(s.MonoPeaksWindow(e.ID, 15000, 20000, 256).first.data(), late.first.data()) << "the same window is kept";
  struct Bad {
    int64_t start, end, cols;
  };
  // An empty window, a negative start, an end one past the 20000 frames and too many columns. Each
  // is answered as finished and empty at once, so a caller does not wait for something that cannot
  // come.
  for (const Bad& b : std::vector<Bad>{{5, 5, 256}, {-1, 100, 256}, {0, 20001, 256}, {0, 100, 4097}}) {
    auto got = s.MonoPeaksWindow(e.ID, b.start, b.end, b.cols);
    EXPECT_TRUE(got.second && got.first.empty()) << b.start << " " << b.end << " " << b.cols;
  }
  // A changed artifact hash is refused rather than drawn.
  r.entries[e.ID].Artifacts[0].Hash = "0000000000000000";
  ++r.rev;
  s.MonoPeaksWindow(e.ID, 0, 20000, 128);
  r.frame(s);
  auto refused = s.MonoPeaksWindow(e.ID, 0, 20000, 128);
  EXPECT_TRUE(refused.second && refused.first.empty());
  s.Forget(e.ID);
  EXPECT_FALSE(s.MonoPeaksWindow(e.ID, 0, 20000, 128).second) << "forgotten: asked again";
}

// An artifact file whose reported size may lie: it serves its content whatever it says
// its size is, and counts what it served.
class waveFile final : public vfs::File {
 public:
  // Content and reported size are given separately, so a file can hold more or fewer bytes than it
  // claims.
  waveFile(Bytes content, int64_t size) : content_(std::move(content)), size_(size) {}
  errs::Status Close() override {
    ++closes;
    return {};
  }
  errs::Result<size_t> Read(std::span<uint8_t> buf) override {
    ++reads;
    // The end is reported as an error, not as a read of 0 bytes. The call is counted before this
    // check, so even a read that gets nothing shows up in reads.
    if (at_ >= content_.size()) return std::unexpected(vfs::EndOfData());
    const size_t n = std::min(buf.size(), content_.size() - at_);
    std::copy_n(content_.begin() + int64_t(at_), n, buf.begin());
    at_ += n;
    served += int64_t(n);
    return n;
  }
  // Seeking always fails, so a reader under test has to take its size from Size and its bytes in
  // order from the start.
  errs::Result<int64_t> Seek(int64_t, int) override { return std::unexpected(vfs::Invalid()); }
  int64_t Size() const override { return size_; }
  int closes = 0, reads = 0;
  int64_t served = 0;  // bytes handed out

 private:
  Bytes content_;
  int64_t size_;
  size_t at_ = 0;
};

// The waveform's artifact read: too large by its size is refused unread, a file that grew
// or shrank while read is refused, one matching its record is returned; the file is closed
// on every way out and never read beyond one byte more than its size.
TEST(PreviewService, WaveArtifactsAreMeasuredBeforeTheyAreRead) {
  const Bytes body(1000, 7);
  const asset::Artifact rec{.Kind = "audio", .Hash = serviceHash16(body), .Size = 1000};
  // 16 MiB, the most a waveform read may take: 16 × 1024 × 1024. The cases one byte above it hold
  // just 1000 bytes, since they must be refused on the stated size before anything is read.
  constexpr int64_t kLimit = 16777216;
  struct readCase {
    const char* name;
    Bytes content;
    int64_t size;
    asset::Artifact rec;
    std::string err;
    bool read;
  };
  // Either size, the file's or the record's, can rule a file out unread. A grown file shows itself
  // by a byte after the 1000th, a shrunk one by ending at 600; equal length with other bytes is
  // left for the hash to find.
  const readCase cases[] = {
      {"whole", body, 1000, rec, "", true},
      {"too large", body, kLimit + 1, rec, "waveform artifact exceeds its memory limit", false},
      {"recorded too large", body, 1000, asset::Artifact{.Kind = "audio", .Hash = rec.Hash, .Size = kLimit + 1},
       "waveform artifact exceeds its memory limit", false},
      {"grew", Bytes(1500, 7), 1000, rec, "waveform artifact changed during read", true},
      {"shrank", Bytes(600, 7), 1000, rec, "waveform artifact changed during read", true},
      {"other bytes", Bytes(1000, 8), 1000, rec, "waveform artifact hash changed", true},
  };
  for (const readCase& c : cases) {
    SCOPED_TRACE(c.name);
    waveFile f(c.content, c.size);
    auto got = ReadWaveArtifact(f, c.rec);
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.reads > 0, c.read);
    // Reading one byte more than the size is how growth is noticed. The bound shows that a file
    // which keeps growing cannot make the reader take more than that.
    EXPECT_LE(f.served, c.size + 1) << "at most one byte past the size";
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

}  // namespace
}  // namespace vorn::editor::core::preview

namespace vorn::editor::core::preview {
namespace {

// A material whose module handler renders on the GPU: the surface is drawn in the render
// lane, read back in a later main-lane step, closed, stored and uploaded.
TEST(PreviewService, RenderHandlersAreDrawnReadBackAndStored) {
  ServiceRig r;
  struct Case {
    std::string name;
    std::function<errs::Result<Surface>(int& closes)> render;
    Service::State state;
    std::string reason;
    bool stored;
  };
  const uint64_t live = (uint64_t(1) << 32) | 5;
  // Declining is not failing: an error that wraps ErrNoVisualizer ends in a stored picture without
  // a reason, while other errors give an unstored error card with their text. An incomplete
  // surface counts as a failure but still has to be closed.
  const std::vector<Case> cases = {
      {"drawn", [&](int& closes) -> errs::Result<Surface> { return Surface{live, [&closes] { ++closes; }}; },
       Service::Ready, "", true},
      {"declined", [](int&) -> errs::Result<Surface> { return std::unexpected(errs::Plain("wrapped", ErrNoVisualizer())); },
       Service::Ready, "", true},
      {"failed", [](int&) -> errs::Result<Surface> { return std::unexpected(errs::Plain("shader did not compile")); },
       Service::Ready, "shader did not compile", false},
      {"incomplete", [&](int& closes) -> errs::Result<Surface> { return Surface{1, [&closes] { ++closes; }}; },
       Service::Ready, "thumbnail renderer returned an incomplete surface", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig for each case, so files, uploads and entries of one case cannot satisfy the checks of
    // the next.
    ServiceRig rig;
    asset::Entry m;
    m.ID = {4, 9};
    m.Kind = "material";
    m.Source = "m/" + c.name + ".vnmat";
    m.Artifacts.push_back(asset::Artifact{.Kind = "material", .Hash = "cd"});
    rig.entries[m.ID] = m;
    int closes = 0, reads = 0;
    Deps d = rig.deps();
    d.ReadPixels = [&](uint64_t tex, std::span<uint8_t> dst) -> errs::Status {
      ++reads;
      EXPECT_EQ(tex, live);
      // Closing gives the texture back to its owner, so a read after it could see a target that is
      // gone or reused. The order matters because drawing and reading back happen in different
      // steps.
      EXPECT_EQ(closes, 0) << "read before the surface is closed";
      for (size_t i = 0; i < dst.size(); i += 4) {
        dst[i] = 100;
        dst[i + 3] = 255;
      }
      return {};
    };
    Service s(d);
    ASSERT_TRUE(s.Register("material", Handler{.Version = "m1", .Render = [&](const asset::Entry&, int size) {
                                                 EXPECT_EQ(size, 128);
                                                 return c.render(closes);
                                               }}));
    s.Get(rig.info(m.ID));
    // One frame is not enough here: drawing, reading back and storing are separate steps on
    // different lanes. The limit of 6 ends the loop if one of them never finishes.
    for (int i = 0; i < 6 && s.Busy(); ++i) rig.frame(s);
    auto st = s.StatusOf(m.ID);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->St, c.state);
    EXPECT_EQ(st->Reason, c.reason);
    EXPECT_EQ(std::filesystem::exists(rig.dir / (".vorn/cache/thumbs/" + st->Key + ".png")), c.stored);
    if (c.name == "drawn" || c.name == "incomplete") EXPECT_EQ(closes, 1) << "the surface is released once";
    if (c.name == "drawn") {
      EXPECT_EQ(reads, 1);
      // The red value written by ReadPixels arrives as the first byte uploaded, so the pixels came
      // from the read-back and not from a card.
      EXPECT_EQ(rig.uploaded.Buf[0], 100);
      // A restart finds the stored picture: nothing is rendered again.
      Service again(d);
      // The same version is needed for the same key: it is part of what the key is made from, and
      // another one would make the stored picture miss.
      ASSERT_TRUE(again.Register("material", Handler{.Version = "m1", .Render = [&](const asset::Entry&, int) {
                                                       ADD_FAILURE() << "rendered again";
                                                       return c.render(closes);
                                                     }}));
      again.Get(rig.info(m.ID));
      for (int i = 0; i < 6 && again.Busy(); ++i) rig.frame(again);
      EXPECT_TRUE(again.Get(rig.info(m.ID)).second);
    }
  }
}

TEST(PreviewService, PresetPreviewsAreFoldedIntoOneHandlerAskedInComponentOrder) {
  ServiceRig r;
  Service s(r.deps());
  std::vector<std::string> asked;
  // Each handler notes its component when asked, and its Render always declines, so the decision
  // falls to Build. The version follows from the name's length: "render2d.PostProcess" has 20
  // characters and gives "v20", "particles.ParticleSystem2D" has 26 and gives "v26".
  auto preview = [&](std::string component, bool handles) {
    return Handler{.Component = component,
                   .Build = [&asked, component, handles](Card&) {
                     asked.push_back(component);
                     return Built{.Handled = handles};
                   },
                   .Version = "v" + std::to_string(component.size()),
                   .Render = [](const asset::Entry&, int) -> errs::Result<Surface> { return std::unexpected(ErrNoVisualizer()); }};
  };
  asset::Entry p;
  p.ID = {3, 3};
  p.Kind = "preset";
  p.Source = "fx/glow.vnpreset";
  r.entries[p.ID] = p;
  ASSERT_TRUE(s.Register("preset", preview("render2d.PostProcess", false)));
  const std::string first = *s.Key(p);
  // Leaves an entry behind for the next registration to forget. No frame runs before that, so this
  // request adds nothing to asked.
  s.Get(r.info(p.ID));
  ASSERT_TRUE(s.StatusOf(p.ID));
  ASSERT_TRUE(s.Register("preset", preview("particles.ParticleSystem2D", true)));
  EXPECT_FALSE(s.StatusOf(p.ID)) << "a new preset preview forgets the presets' previews";
  EXPECT_NE(*s.Key(p), first);
  // A component can have one preview at a time; the second registration is refused and the first
  // stays in place.
  EXPECT_FALSE(s.Register("preset", preview("particles.ParticleSystem2D", true)));
  EXPECT_FALSE(s.Register("preset", Handler{.Build = [](Card&) { return Built{}; }, .Version = "x"}))
      << "a plain handler cannot take a kind the preset previews own";
  s.Get(r.info(p.ID));
  for (int i = 0; i < 6 && s.Busy(); ++i) r.frame(s);
  // Registered second but asked first, as "particles" sorts before "render2d". It handles the
  // card, so the other handler does not appear in the list.
  EXPECT_EQ(asked, std::vector<std::string>{"particles.ParticleSystem2D"}) << "the first that handles it ends the call";
  s.UnregisterComponent("preset", "particles.ParticleSystem2D");
  // The key depends on the handlers present, not on how they came to be there: with the second one
  // removed it is the first key again, and pictures stored under that key are valid once more.
  EXPECT_EQ(*s.Key(p), first);
  s.UnregisterComponent("preset", "");
  // Accepted now although the same registration was refused above: the preset previews no longer
  // own the kind, so a plain handler may take it.
  EXPECT_TRUE(s.Register("preset", Handler{.Build = [](Card&) { return Built{}; }, .Version = "x"}));
}

}  // namespace
}  // namespace vorn::editor::core::preview
