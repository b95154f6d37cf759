/*
 * Checks the quick and slow health checks against an asset index held in memory, so no pipeline or
 * files on disk are needed. Tests add assets with dependencies, artifacts and metas to the memory
 * source, pass it to Run or Scan, and compare a compact string of codes and severities before
 * looking at paths and titles. One shared fixture raises every check beside near misses that must
 * stay silent. Smaller tests build their own index for damaged ids, name clashes and vanished
 * assets.
 */
#include "vorn/editor/core/health/health.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/artifacts.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::health {
namespace {

namespace ids = vorn::core::ids;
using format::image::RGBA;

// The constant first part keeps even hid(0) different from the zero identity, so add has to build
// that one separately.
ids::AssetID hid(uint64_t n) { return ids::AssetID{0x77, n}; }

// An index held in memory: assets with their entries, metas and artifact files.
class memorySource final : public Source {
 public:
  struct asset_ {
    asset::pipeline::AssetInfo info;
    std::vector<ids::AssetID> deps;
    // Without an artifact the entry lists none and ReadArtifact fails for this path.
    std::optional<std::vector<uint8_t>> artifact;
    std::optional<asset::SourceMeta> meta;
    // False makes Entry answer nothing for this asset, so its dependencies can't be followed,
    // whether or not it is listed.
    bool entry = true;
    bool listed = true;  // false: an index entry the asset list lacks (a vanished asset)
  };
  // Ids are not checked for duplicates, which lets a test build a damaged index. An n of 0 gives
  // the zero identity, but a dependency of 0 would become hid(0) and not match it.
  void add(uint64_t n, std::string path, std::string kind, std::vector<uint64_t> deps = {}, std::string err = "") {
    asset_ a;
    a.info.ID = n == 0 ? ids::AssetID{} : hid(n);
    a.info.Path = std::move(path);
    a.info.Kind = std::move(kind);
    a.info.Error = std::move(err);
    for (uint64_t d : deps) a.deps.push_back(hid(d));
    assets.push_back(std::move(a));
  }
  // The reference points into the vector, so use it before the next add, which may move the
  // elements.
  asset_& last() { return assets.back(); }

  std::vector<asset::pipeline::AssetInfo> Assets() const override {
    std::vector<asset::pipeline::AssetInfo> out;
    // Walking backwards means that a sorted result can't simply be the order in which a test added
    // its assets.
    for (auto it = assets.rbegin(); it != assets.rend(); ++it)  // in no useful order
      if (it->listed) out.push_back(it->info);
    return out;
  }
  // The first asset with a matching id and an entry wins, so of two assets sharing an id only the
  // earlier one's dependencies are seen.
  std::optional<asset::Entry> Entry(const ids::AssetID& id) const override {
    for (const asset_& a : assets)
      if (a.info.ID == id && a.entry) {
        asset::Entry e;
        e.ID = id;
        e.Kind = a.info.Kind;
        e.Deps = a.deps;
        if (a.artifact) e.Artifacts.push_back({a.info.Kind, "", "cache://artifacts/" + a.info.Path, "", 0});
        return e;
      }
    return std::nullopt;
  }
  std::optional<asset::SourceMeta> MetaOf(const ids::AssetID& id) const override {
    // Stops at the first matching id even when that asset has no meta; unlike Entry, it ignores
    // the entry flag.
    for (const asset_& a : assets)
      if (a.info.ID == id) return a.meta;
    return std::nullopt;
  }
  vorn::core::errs::Result<std::vector<uint8_t>> ReadArtifact(std::string_view path) const override {
    for (const asset_& a : assets)
      if (a.artifact && "cache://artifacts/" + a.info.Path == path) return *a.artifact;
    return std::unexpected(vorn::core::errs::New("vfs.io", "not found"));
  }

  std::vector<asset_> assets;
};

// Makes an encoded texture whose first offPixels pixels, counted along the rows, have the colour
// off and the rest fill. With 2 by 2 and 1, one pixel of four differs, which is 25 %.
std::vector<uint8_t> texture(int64_t w, int64_t h, RGBA fill, int64_t offPixels = 0, RGBA off = {}) {
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (int64_t i = 0; i < w * h; ++i) {
    const RGBA c = i < offPixels ? off : fill;
    px[size_t(i * 4)] = c.R, px[size_t(i * 4 + 1)] = c.G, px[size_t(i * 4 + 2)] = c.B, px[size_t(i * 4 + 3)] = c.A;
  }
  asset::TextureArtifact t;
  t.Width = w;
  t.Height = h;
  t.Pixels = px;
  return asset::EncodeTexture(t);
}

// The filter can be written as a bare identifier or as a quoted string. The fixture uses one form
// for linear and the other for nearest, so both are exercised.
asset::SourceMeta filtered(std::string_view how, bool ident) {
  asset::SourceMeta m;
  m.Settings.Set("filter", ident ? format::vntext::Ident(how) : format::vntext::String(how));
  return m;
}

// A space follows every item, so expected strings end in one and an empty list gives an empty
// string.
std::string codes(const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) out += it.Code + "(" + std::to_string(it.Severity) + ") ";
  return out;
}

constexpr RGBA kInk{10, 20, 30, 255}, kStray{200, 0, 0, 255};

// A project that raises every check once, with neighbours that must not.
class HealthFixture : public ::testing::Test {
 protected:
  // Edges decide what counts as used: 1 leads to 2 and 20, and 20 leads to 11, 12 and 13. Scene 3
  // is reached by nothing and is reported idle, yet its texture 4 still counts as used.
  void SetUp() override {
    src.add(1, "scenes/main.vnscene", "scene", {2, 20});
    src.last().artifact = bytes("scene {\n  node \"a\" {\n    component \"engine.Camera2D\" {\n    }\n  }\n}\n");
    src.add(2, "textures/hero.png", "texture");
    src.last().artifact = texture(4, 4, kInk);
    src.add(3, "scenes/level2.vnscene", "scene", {4});
    src.last().artifact = bytes("scene {\n  node \"b\" {\n  }\n}\n");
    src.add(4, "textures/big.png", "texture");
    // One pixel over the test's limit of 64 in width only, so a single side is enough to be
    // reported.
    src.last().artifact = texture(65, 64, kInk);
    src.add(5, "textures/Loose.png", "texture");  // nothing reaches it; clashes with loose.png
    src.last().artifact = texture(64, 64, kInk);
    src.add(6, "textures/loose.png", "texture", {}, "decode failed");
    src.add(7, "audio/Boom.ogg", "audio");
    src.add(8, "audio/boom.ogg", "audio");
    src.add(9, "assets/presets/Sprite.vnpreset", "preset");
    src.add(10, "keep/sheet.png", "texture");
    src.add(11, "textures/edge.png", "texture");  // exactly at the limit, linear: never off-palette
    src.last().artifact = texture(64, 64, kInk, 1000, kStray);
    src.last().meta = filtered("linear", true);
    src.add(12, "textures/stray.png", "texture");  // 1 of 4 pixels off: 25 %
    src.last().artifact = texture(2, 2, kInk, 1, kStray);
    src.last().meta = filtered("nearest", false);
    // One stray pixel of 20 by 10 is 0.5 %.
    src.add(13, "textures/few.png", "texture");  // under one per cent: not reported
    src.last().artifact = texture(20, 10, kInk, 1, kStray);
    src.add(20, "textures/ui.png", "texture", {12, 13, 11});
    src.add(0, "odd/zero.dat", "data");
    proj.MainScene = hid(1);
    // Owners come in the order scripts, render, while the findings are expected with render first.
    // RND003 has severity 0 and is not counted, hence two problems from render.
    diags = {
        {.Owner = "scripts", .Code = "VNS2001", .Severity = 2, .BlocksPlay = true},
        {.Owner = "render", .Code = "RND001", .Severity = 1},
        {.Owner = "render", .Code = "RND002", .Severity = 1},
        {.Owner = "render", .Code = "RND003", .Severity = 0},
    };
  }
  static std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

  memorySource src;
  project::Project proj;
  std::vector<engine::problems::Diagnostic> diags;
  const std::vector<std::string> exclude{"keep/"};
  const std::vector<std::string> cameras{"engine.Camera2D", "engine.Camera3D"};
  const std::vector<RGBA> palette{kInk};
};

TEST_F(HealthFixture, EveryCheckInOrder) {
  const std::vector<Item> quick = health::Run(&src, &proj, diags, 3, exclude);
  const std::vector<Item> slow = Scan(&src, cameras, 64, palette);
  EXPECT_EQ(codes(quick), "HLT001(2) HLT002(1) HLT002(2) HLT003(2) HLT004(1) HLT005(0) HLT006(1) ");
  EXPECT_EQ(codes(slow), "HLT007(1) HLT008(0) HLT009(0) ");
  // The checks below index into both lists, so a wrong size has to end the test here.
  ASSERT_EQ(quick.size(), 7u);
  ASSERT_EQ(slow.size(), 3u);

  // Codes left out of this map, HLT002 and HLT003, must come with no paths at all. Upper case
  // sorts first because paths compare as bytes.
  const std::map<std::string, std::vector<std::string>> paths = {
      {"HLT001", {"textures/loose.png"}},
      {"HLT004", {"audio/Boom.ogg", "audio/boom.ogg", "odd/zero.dat", "textures/Loose.png", "textures/loose.png"}},
      {"HLT005", {"scenes/level2.vnscene"}},
      {"HLT006", {"audio/Boom.ogg", "audio/boom.ogg", "textures/Loose.png", "textures/loose.png"}},
      {"HLT007", {"textures/big.png  65\u00d764"}},
      {"HLT008", {"scenes/level2.vnscene"}},
      {"HLT009", {"textures/stray.png  25 % of the pixels"}},
  };
  for (const std::vector<Item>* list : {&quick, &slow})
    for (const Item& it : *list) {
      SCOPED_TRACE(it.Code);
      if (auto p = paths.find(it.Code); p != paths.end())
        EXPECT_EQ(it.Paths, p->second);
      else
        EXPECT_TRUE(it.Paths.empty());
    }
  // The indexes follow the order of the code string above; 1 and 2 are the two HLT002 items, one
  // per owner.
  EXPECT_EQ(quick[0].Title, "1 asset(s) failed to import");
  EXPECT_EQ(quick[1].Title, "2 problem(s) from render");
  EXPECT_EQ(quick[2].Title, "1 problem(s) from scripts");
  EXPECT_EQ(quick[3].Title, "3 missing reference(s)");
  EXPECT_EQ(quick[3].Action, "missing");
  EXPECT_EQ(quick[1].Action, "problems");
  EXPECT_EQ(slow[0].Title, "1 texture(s) larger than 64 px");
  EXPECT_EQ(quick[4].Action, "reveal");
}

TEST_F(HealthFixture, WithoutAProjectOrCamerasOrPipeline) {
  // The diagnostics and the missing count alone would give findings, but a null source still
  // yields an empty list.
  EXPECT_TRUE(health::Run(nullptr, &proj, diags, 1, exclude).empty());
  EXPECT_TRUE(Scan(nullptr, cameras, 0, palette).empty());
  // Without a project the main scene is only a root: nothing depends on it, so it idles.
  const auto quick = health::Run(&src, nullptr, {}, 0, {});
  ASSERT_EQ(codes(quick), "HLT001(2) HLT004(1) HLT005(0) HLT006(1) ");
  EXPECT_EQ(quick[2].Paths, (std::vector<std::string>{"scenes/level2.vnscene", "scenes/main.vnscene"}));
  EXPECT_NE(std::find(quick[1].Paths.begin(), quick[1].Paths.end(), "keep/sheet.png"), quick[1].Paths.end())
      << "without the exclusion the kept sheet is unused";
  // No cameras: the dark-scene check is off; a limit of 0 means 4096.
  EXPECT_EQ(codes(Scan(&src, {}, 0, palette)), "HLT009(0) ");
  // An empty palette turns the off-palette check off as well, leaving nothing to report.
  EXPECT_EQ(codes(Scan(&src, {}, 0, {})), "");
}

// Equal ids (a damaged index) share their marks; names that differ in case beyond ASCII
// clash; paths sort as bytes (a longer path after its prefix, non-ASCII after ASCII)
// whatever order the source lists them in.
TEST(HealthRun, DamagedIndexUnicodeNamesAndByteOrder) {
  memorySource src;
  src.add(1, "scenes/main.vnscene", "scene", {2});
  src.add(2, "textures/b.png", "texture");
  src.add(2, "textures/a.png", "texture");  // the same id: reached with b.png
  src.add(3, "sprites/\u00c4pfel.png", "texture");
  src.add(4, "sprites/\u00e4pfel.png", "texture");
  src.add(5, "sprites/\u00c4PFEL.PNG", "texture");
  src.add(6, "sprites/apfel.png", "texture");  // another letter, not another case
  src.add(7, "sprites/apfel.png.bak", "data");
  const auto quick = health::Run(&src, nullptr, {}, 0, {});
  ASSERT_EQ(codes(quick), "HLT004(1) HLT005(0) HLT006(1) ");
  // In UTF-8 the capital umlaut is C3 84 and the small one C3 A4, so both follow plain a (61).
  // Between the two capitals, P (50) comes before p (70).
  EXPECT_EQ(quick[0].Paths, (std::vector<std::string>{"sprites/apfel.png", "sprites/apfel.png.bak", "sprites/\u00c4PFEL.PNG",
                                                      "sprites/\u00c4pfel.png", "sprites/\u00e4pfel.png"}));
  EXPECT_EQ(quick[2].Paths,
            (std::vector<std::string>{"sprites/\u00c4PFEL.PNG", "sprites/\u00c4pfel.png", "sprites/\u00e4pfel.png"}));
}

// Reaching goes on through ids the list lacks: a vanished asset's entry still leads to
// what it uses, through chains of them, from any listed asset's dependencies; an id with
// no entry at all ends its chain.
TEST(HealthRun, ReachesThroughAssetsTheListLacks) {
  memorySource src;
  src.add(1, "scenes/main.vnscene", "scene", {2, 50, 3, 51});
  // Asset 3 is also a direct dependency of the scene, so it is reached along two ways.
  src.add(2, "textures/a.png", "texture", {53, 3});
  src.add(3, "textures/b.png", "texture");
  src.add(4, "textures/c.png", "texture");  // only through 50
  src.add(5, "textures/e.png", "texture");  // nothing reaches it
  src.add(6, "textures/f.png", "texture");  // through 50 and then 52
  src.add(7, "textures/g.png", "texture");  // through 53
  src.add(50, "gone/x.dat", "data", {4, 52});
  src.last().listed = false;
  src.add(51, "gone/y.dat", "data", {5});
  src.last().listed = false;
  // With no entry, the dependency of 51 on 5 stays unseen, which is why textures/e.png is the one
  // path reported.
  src.last().entry = false;
  src.add(52, "gone/z.dat", "data", {6});
  src.last().listed = false;
  src.add(53, "gone/w.dat", "data", {7});
  src.last().listed = false;
  project::Project proj;
  // Naming the main scene keeps it from being reported as idle, so HLT004 stands alone.
  proj.MainScene = hid(1);
  const auto quick = health::Run(&src, &proj, {}, 0, {});
  ASSERT_EQ(codes(quick), "HLT004(1) ");
  EXPECT_EQ(quick[0].Paths, (std::vector<std::string>{"textures/e.png"}));
}

TEST(HealthPaths, PathOf) {
  // Text before a note comes back untouched, doubled slash and all; without a note the path is
  // cleaned, so a/.. cancels out.
  EXPECT_EQ(PathOf("textures//a/../big.png  65\u00d764"), "textures//a/../big.png");
  EXPECT_EQ(PathOf("textures//a/../big.png"), "textures/big.png");
}

}  // namespace
}  // namespace vorn::editor::core::health
