// The importers that wrap another (the atlas group around the PNG importer, the linked
// texture around the texture importer) pass on whatever their inner importer offers,
// including what neither of them knows of, and claim nothing it does not offer.
#include <gtest/gtest.h>

#include <functional>

#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/atlas/atlas.hpp"

namespace vorn::asset::importers {
namespace {

namespace errs = vorn::core::errs;
namespace pl = vorn::asset::pipeline;

// An importer offering every optional part, each with an answer only it gives.
class offersAll final : public pl::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".png"}; }
  std::string ID() const override { return "probe"; }
  int64_t Version() const override { return 3; }
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext&) override {
    return std::make_shared<pl::Result>();
  }
  pl::Capabilities Offers() const override {
    return {.CacheSalt = true,
            .SourceDependencies = true,
            .ResolveMetadata = true,
            .GuardedMetadataPreview = true,
            .WorkingSourcePreview = true,
            .SourceEditLimit = 12345};
  }
  errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const pl::ImportContext&) override {
    auto s = std::make_shared<ImportSettings>();
    s->Set("probe", format::vntext::Int(1));
    return s;
  }
  errs::Result<bool> GuardedMetadataCandidate(std::string_view, std::string_view meta) const override {
    return meta == "guard";
  }
  errs::Result<std::shared_ptr<pl::Result>> PreviewGuardedMetadata(std::stop_token, const pl::ImportContext&,
                                                                   std::string_view) override {
    auto r = std::make_shared<pl::Result>();
    r->Kind = "guarded";
    return r;
  }
};

// An importer with nothing optional.
class offersNothing final : public pl::Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".png"}; }
  std::string ID() const override { return "plain"; }
  int64_t Version() const override { return 1; }
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext&) override {
    return std::make_shared<pl::Result>();
  }
};

struct wrapperCase {
  const char* name;
  std::function<std::shared_ptr<pl::Importer>(std::shared_ptr<pl::Importer>)> wrap;
  bool ownSalt;   // salts its key whatever the inner importer does
  bool ownGroup;  // finishes its assets in a group
};

const wrapperCase kWrappers[] = {
    {"atlas", [](std::shared_ptr<pl::Importer> in) { return atlas::New(std::move(in)); }, false, true},
    {"linked texture", [](std::shared_ptr<pl::Importer> in) { return artsource::NewLinked(std::move(in)); }, true,
     false},
};

// What the registry keeps of a wrapper: the answer read when it was registered.
pl::Capabilities registered(const std::shared_ptr<pl::Importer>& imp) {
  auto reg = pl::NewImporterRegistry();
  EXPECT_TRUE(reg->Register(imp));
  return imp->Offered();
}

TEST(ImporterWrappers, PassOnWhatTheInnerImporterOffers) {
  for (const wrapperCase& c : kWrappers) {
    SCOPED_TRACE(c.name);
    auto w = c.wrap(std::make_shared<offersAll>());
    const pl::Capabilities o = registered(w);
    EXPECT_TRUE(o.CacheSalt);
    EXPECT_TRUE(o.SourceDependencies);
    EXPECT_TRUE(o.ResolveMetadata);
    EXPECT_TRUE(o.GuardedMetadataPreview);
    EXPECT_TRUE(o.WorkingSourcePreview);
    EXPECT_EQ(o.SourceEditLimit, 12345);
    EXPECT_EQ(o.Group, c.ownGroup);
    EXPECT_EQ(w->ID(), "probe");

    // The calls reach the inner importer.
    pl::ImportContext ctx{.ID = {}, .Path = "a.png", .Source = {1}, .Meta = nullptr, .Log = nullptr};
    auto wants = w->GuardedMetadataCandidate("a.png", "guard");
    ASSERT_TRUE(wants);
    EXPECT_TRUE(*wants);
    auto guarded = w->PreviewGuardedMetadata({}, ctx, "guard");
    ASSERT_TRUE(guarded && *guarded);
    EXPECT_EQ((*guarded)->Kind, "guarded");
    auto settings = w->ResolveMetadata(ctx);
    ASSERT_TRUE(settings && *settings);
    EXPECT_TRUE((*settings)->Has("probe"));
  }
}

TEST(ImporterWrappers, ClaimNothingTheInnerImporterLacks) {
  for (const wrapperCase& c : kWrappers) {
    SCOPED_TRACE(c.name);
    auto w = c.wrap(std::make_shared<offersNothing>());
    const pl::Capabilities o = registered(w);
    EXPECT_EQ(o.CacheSalt, c.ownSalt);
    EXPECT_FALSE(o.SourceDependencies);
    EXPECT_FALSE(o.ResolveMetadata);
    EXPECT_FALSE(o.GuardedMetadataPreview);
    EXPECT_FALSE(o.WorkingSourcePreview);
    EXPECT_EQ(o.SourceEditLimit, 0);
    EXPECT_EQ(o.Group, c.ownGroup);

    pl::ImportContext ctx{.ID = {}, .Path = "a.png", .Source = {1}, .Meta = nullptr, .Log = nullptr};
    auto guarded = w->PreviewGuardedMetadata({}, ctx, "guard");
    ASSERT_FALSE(guarded);
    EXPECT_TRUE(errs::Has(guarded.error(), "asset.bad_importer")) << guarded.error().Text();
  }
}

}  // namespace
}  // namespace vorn::asset::importers
