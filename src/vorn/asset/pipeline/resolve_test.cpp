#include <gtest/gtest.h>

#include "vorn/asset/pipeline/fixture_test.hpp"

namespace vorn::asset::pipeline::pipetest {
namespace {

// A ".rtx" importer that wants the setting "partner" to hold the content of the file its
// source names first, the way texture importers fill in companion maps.
class PartnerImporter : public TextImporter {
 public:
  std::string ID() const override { return "rtext"; }
  Capabilities Offers() const override { return {.ResolveMetadata = true}; }
  std::vector<std::string> Extensions() const override { return {".rtx"}; }
  errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const ImportContext& ctx) override {
    std::string first(ctx.Source.begin(), ctx.Source.end());
    first = first.substr(0, first.find(' '));
    auto bytes = ctx.Read(first);
    auto s = std::make_shared<ImportSettings>(ctx.Meta->Settings);
    s->Set("partner", format::vntext::String(bytes ? std::string(bytes->begin(), bytes->end()) : ""));
    return s;
  }
};

struct ResolveProject : Project {
  std::shared_ptr<PartnerImporter> partner = std::make_shared<PartnerImporter>();
  ResolveProject() {
    EXPECT_TRUE(reg->Register(partner));
    dir.put("assets/normal.txt", "n");
    dir.put("assets/other.txt", "o");
    dir.put("assets/hero.rtx", "assets/normal.txt dep assets/normal.txt");
  }
};

TEST(PipelineResolve, WritesWantedSettingsOnceAndOnlyAsOwner) {
  ResolveProject t;
  auto p = t.Open();
  ASSERT_TRUE(p->Scan());
  auto b = p->ImportAll();
  ASSERT_TRUE(b) << b.error().Text();
  const AssetID hero = p->Lookup("assets/hero.rtx").first;
  EXPECT_TRUE(b->Failed.empty());
  // The .meta on disk is exactly the record's new metadata, and the import used it.
  EXPECT_EQ(t.Meta("assets/hero.rtx").Settings.String("partner", ""), "n");
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), MarshalSourceMeta(*p->MetaOf(hero)));
  // The dependency was imported after the source the first time (path order): once more
  // settles the keys, and wants nothing new.
  const std::string meta = t.Read("assets/hero.rtx.meta");
  ASSERT_TRUE(p->ImportAll());
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), meta);
  const uint64_t rev = p->Revision();
  auto again = p->ImportAll();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Imported.empty());
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), meta);
  EXPECT_EQ(p->Revision(), rev);

  // A second process on the project cannot write the .meta: the asset fails, untouched.
  t.dir.put("assets/hero.rtx", "assets/other.txt");
  auto shared = t.Open(Options{.ExpectShared = true, .Held = nullptr});
  ASSERT_TRUE(shared->Shared());
  ASSERT_TRUE(shared->Scan());
  auto sb = shared->ImportAll();
  ASSERT_TRUE(sb);
  ASSERT_TRUE(sb->Failed.contains(hero));
  EXPECT_EQ(sb->Failed.at(hero).Text(),
            "asset.bad_meta: automatic asset references need a writable metadata owner path=assets/hero.rtx");
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), meta);
}

TEST(PipelineResolve, InsideATransactionOnlyGuardedMetadataChanges) {
  ResolveProject t;
  auto p = t.Open();
  ASSERT_TRUE(p->Scan());
  ASSERT_TRUE(p->ImportAll());
  const std::string meta = t.Read("assets/hero.rtx.meta");
  // The edit of its partner makes the dependent importer want another setting; its .meta
  // is not part of the transaction, so nothing may rewrite it and everything rolls back.
  const SourceEdit partner{.Path = "assets/normal.txt", .Before = "n", .After = "m"};
  std::vector<SourceEdit> bare{partner};
  auto [b1, e1] = p->ApplySources(bare, false);
  ASSERT_TRUE(e1);
  EXPECT_NE(e1.Text().find("dependent metadata needs an explicit source transaction guard before references can be "
                           "resolved path=assets/hero.rtx.meta"),
            std::string::npos)
      << e1.Text();
  EXPECT_EQ(t.Read("assets/normal.txt"), "n");
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), meta);

  // Taken in read-only, it still cannot change: the import is unstable and the
  // transaction rolls back.
  std::vector<SourceEdit> guarded{
      partner, {.Path = "assets/hero.rtx.meta", .Before = meta, .After = meta, .ReadOnlyGuard = true}};
  auto [b2, e2] = p->ApplySources(guarded, false);
  ASSERT_TRUE(e2);
  EXPECT_NE(e2.Text().find("needs retry after an unstable import"), std::string::npos) << e2.Text();
  EXPECT_EQ(t.Read("assets/normal.txt"), "n");
  EXPECT_EQ(t.Read("assets/hero.rtx.meta"), meta);

  // Taken in for writing, the resolved setting lands in the same transaction.
  std::vector<SourceEdit> owned{partner, {.Path = "assets/hero.rtx.meta", .Before = meta, .After = meta}};
  auto [b3, e3] = p->ApplySources(owned, false);
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_EQ(t.Meta("assets/hero.rtx").Settings.String("partner", "?"), "m");
  EXPECT_EQ(t.Read("assets/normal.txt"), "m");
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest
