/*
 * Tests the frozen store, the search for particle systems and the snapshot's fixed revision. The
 * first test fills an in-memory store, describes it with an index holding good and bad entries,
 * and compares the problems and readable files that freezeArtifacts returns.
 */
#include "vorn/app/export/snapshot.hpp"

#include <gtest/gtest.h>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter {
namespace {

// Gives the form that freezeArtifacts compares with: 8 bytes of the digest as 16 hexadecimal
// digits.
std::string snapHash(std::string_view s) {
  auto sum = core::digest::Of(s);
  return core::strs::HexEncode(sum.data(), 8);
}

asset::Entry snapEntry(uint64_t lo, std::string source, std::vector<asset::Artifact> arts, bool missing = false) {
  asset::Entry e;
  // Only the low half of the id varies, so each entry in a test needs its own lo.
  e.ID = {7, lo};
  e.Kind = "texture";
  e.Source = std::move(source);
  e.Artifacts = std::move(arts);
  e.Missing = missing;
  return e;
}

TEST(ExportFreeze, CopiesGoodArtifactsAndReportsTheOthers) {
  // The mounted source gets this same shared map, so a put after the mount reaches the live store.
  // The last check depends on that.
  auto files = std::make_shared<vfs::memfs::Files>();
  auto put = [&](std::string name, std::string_view s) { (*files)[name] = vfs::Bytes(s.begin(), s.end()); };
  put("artifacts/good", "good");
  put("artifacts/changed", "bytes");
  put("artifacts/unhashed", "longer than recorded");
  put("artifacts/gone-entry", "x");
  vfs::VFS store;
  ASSERT_TRUE(store.Mount({.Scheme = "cache", .Source = std::make_shared<vfs::memfs::Source>(files)}));

  asset::Index idx;
  idx.Put(snapEntry(1, "a.png", {{.Kind = "texture", .Path = "cache://artifacts/good", .Hash = snapHash("good"), .Size = 4}}));
  // Same size, other bytes than imported.
  idx.Put(snapEntry(2, "b.png", {{.Kind = "texture", .Path = "cache://artifacts/changed", .Hash = snapHash("BYTES"), .Size = 5}}));
  // Without a hash the recorded size of 1 is not held against the 20 bytes in the store, so this
  // entry is frozen.
  idx.Put(snapEntry(3, "c.png", {{.Kind = "texture", .Path = "cache://artifacts/unhashed", .Size = 1}}));
  // One entry with two malformed paths, the first without a scheme and the second without a name,
  // must give two problems.
  idx.Put(snapEntry(4, "d.png", {{.Kind = "texture", .Path = "artifacts/good"}, {.Kind = "texture", .Path = "cache://"}}));
  // The path is well formed but the store has no such file, so the read itself fails.
  idx.Put(snapEntry(5, "e.png", {{.Kind = "texture", .Path = "cache://artifacts/none", .Hash = "", .Size = 0}}));
  // The file exists, but the entry is marked missing, so it is passed over without a problem.
  idx.Put(snapEntry(6, "f.png", {{.Kind = "texture", .Path = "cache://artifacts/gone-entry"}}, true));

  auto [fs, problems] = freezeArtifacts(idx, store);
  // One problem comes from b.png, two from d.png and one from e.png. The checks by position expect
  // the entries in the order they were put, which is also the order of their ids.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].Message,
            "cannot freeze export snapshot: artifact bytes do not match the imported revision: cache://artifacts/changed");
  EXPECT_EQ(problems[0].Subject.File, "b.png");
  EXPECT_EQ(problems[1].Message, "cannot freeze export snapshot: invalid artifact path \"artifacts/good\"");
  EXPECT_EQ(problems[2].Message, "cannot freeze export snapshot: invalid artifact path \"cache://\"");
  // This message is the store's own text, so only the code and the file are checked.
  EXPECT_EQ(problems[3].Code, "EXP003");
  EXPECT_EQ(problems[3].Subject.File, "e.png");
  for (const auto& d : problems) {
    EXPECT_EQ(d.Owner, "export");
    EXPECT_TRUE(d.BlocksPlay);
  }
  ASSERT_TRUE(fs);
  EXPECT_TRUE(fs->ReadFile("cache://artifacts/good"));
  EXPECT_TRUE(fs->ReadFile("cache://artifacts/unhashed"));
  EXPECT_FALSE(fs->ReadFile("cache://artifacts/changed"));
  EXPECT_FALSE(fs->ReadFile("cache://artifacts/gone-entry"));
  // The scheme is mounted read-only, so even a new name is refused.
  EXPECT_FALSE(fs->WriteFile("cache://artifacts/new", vfs::Bytes{1}));

  // The frozen copy does not change with the store.
  put("artifacts/good", "GOOD");
  // The live store now says "GOOD"; the frozen bytes must still be the old ones.
  auto b = fs->ReadFile("cache://artifacts/good");
  EXPECT_EQ(std::string(b->begin(), b->end()), "good");
}

// The fourth case hides the component below a block that is not a node, and the last does not
// parse; both must give false.
TEST(ExportParticlePreset, FindsTheSystemAtAnyNodeDepth) {
  const struct {
    const char* doc;
    bool want;
  } cases[] = {
      {R"(scene version=1 { node "a" { node "b" { component "particles.ParticleSystem2D" { } } } })", true},
      {R"(scene version=1 { component "particles.ParticleSystem2D" { } })", true},
      {R"(scene version=1 { node "a" { component "render2d.Sprite" { } } })", false},
      {R"(scene version=1 { other "x" { component "particles.ParticleSystem2D" { } } })", false},
      {"scene {{{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(particlePreset(c.doc, "p.vnpreset"), c.want) << c.doc;
}

TEST(ExportSnapshot, IsAStoreOfRevisionOne) { EXPECT_EQ(Snapshot{}.Revision(), 1u); }

}  // namespace
}  // namespace vorn::app::exporter
