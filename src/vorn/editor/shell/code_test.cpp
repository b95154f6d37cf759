// The shell's part of the script editor: a source saved through the document manager is
// re-imported at once by its kind, and the result is reported.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/fixture_test.hpp"
#include "vorn/editor/shell/shell.hpp"

namespace vorn::editor::shell {
namespace {

namespace ids = vorn::core::ids;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;

ids::AssetID savedAsset(char c) { return *ids::ParseAssetID(std::string(32, c)); }

// A pipeline that knows a few sources, records what it is asked to import, and answers
// with a batch (or an error) the test chose.
class recordingPipeline final : public ctxns::Pipeline {
 public:
  std::pair<ids::AssetID, bool> Lookup(std::string_view path) override {
    auto it = known.find(std::string(path));
    return it == known.end() ? std::pair{ids::AssetID{}, false} : std::pair{savedAsset(it->second), true};
  }
  std::pair<std::string, bool> PathOf(ids::AssetID) override { return {"", false}; }
  std::pair<EntryInfo, bool> Entry(ids::AssetID) override { return {{}, false}; }
  uint64_t Revision() override { return 0; }
  std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID) override { return {{}, false}; }
  std::pair<std::optional<ctxns::Batch>, errs::Error> Reimport(ids::AssetID id, bool dependents) override {
    calls.push_back((dependents ? "reimport+dependents " : "reimport ") + nameOf(id));
    return {batch, err};
  }
  std::pair<std::optional<ctxns::Batch>, errs::Error> ReloadMetadata(ids::AssetID id) override {
    calls.push_back("metadata " + nameOf(id));
    return {batch, err};
  }
  std::string nameOf(ids::AssetID id) const {
    for (const auto& [path, c] : known)
      if (savedAsset(c) == id) return path;
    return "?";
  }

  std::map<std::string, char> known;  // source path to the digit its asset id repeats
  std::vector<std::string> calls;
  std::optional<ctxns::Batch> batch = ctxns::Batch{};
  errs::Error err;
};

class ShellSavedSources : public shell_fixture::HeadlessProject {
 protected:
  void SetUp() override {
    shell_fixture::HeadlessProject::SetUp();
    if (HasFatalFailure()) return;
    // Known sources, each a file on disk.
    for (const char* p : {"art/hero.png", "art/hero.vnart", "materials/rock.VNMAT", "notes/readme.txt",
                          "scripts/a.vns"}) {
      put(p, "bytes");
      pipe_.known[p] = char('1' + pipe_.known.size());
    }
    Options o;
    o.Project = &proj_;
    o.Types = edit_fixture::Types();
    o.Pipeline = &pipe_;
    app_ = std::make_shared<App>(std::move(o));
    ASSERT_TRUE(eng_->Step(app_));
  }
  void TearDown() override {
    app_.reset();
    shell_fixture::HeadlessProject::TearDown();
  }
  // The document manager tells its subscribers that the source at path was saved.
  void saved(const std::string& path) {
    if (!std::filesystem::exists(root_ / path)) put(path, "bytes");
    docns::Manager* m = app_->Documents();
    auto [id, known] = pipe_.Lookup(path);
    auto d = m->AcquireAsset({.Asset = known ? id : savedAsset('9'), .Path = path, .Kind = "any"});
    ASSERT_TRUE(d) << d.error().Text();
    auto src = m->OpenBinarySource(*d, 1 << 20);
    ASSERT_TRUE(src) << src.error().Text();
    src->first.NotifySaved();
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : app_->Context()->Notices()) out.push_back(n.Text);
    return out;
  }

  recordingPipeline pipe_;
  std::shared_ptr<App> app_;
};

struct savedCase {
  const char* path;
  const char* call;  // what the pipeline is asked, "" for nothing
};

TEST_F(ShellSavedSources, ASavedSourceIsReimportedByItsKind) {
  const savedCase cases[] = {
      {"art/hero.vnart", "reimport+dependents art/hero.vnart"},  // an art source brings its dependents
      {"materials/rock.VNMAT", "reimport materials/rock.VNMAT"},  // the extension's case does not matter
      {"art/hero.png.meta", "metadata art/hero.png"},             // a .meta file: its source's metadata
      {"notes/readme.txt", ""},                     // not a kind re-imported on save
      {"scripts/a.vns", ""},                        // scripts have their own road
      {"art/unknown.vnart", ""},                    // not an asset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    pipe_.calls.clear();
    saved(c.path);
    EXPECT_EQ(pipe_.calls, std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
  EXPECT_TRUE(notices().empty());  // clean batches raise nothing
}

TEST_F(ShellSavedSources, TheImportResultIsReported) {
  struct reportCase {
    const char* name;
    std::optional<ctxns::Batch> batch;
    bool fails;
    std::vector<std::string> said;
  };
  ctxns::Batch retry;
  retry.Retry = {savedAsset('1'), savedAsset('2')};
  ctxns::Batch failed;
  failed.Failed = {{savedAsset('1'), errs::Plain("bad pixels")}};
  const reportCase cases[] = {
      {"two retries", retry, false,
       {"Saved source has 2 pending imports; reimport the asset after the source settles."}},
      // Applying the batch names the failed asset; the report counts the failures.
      {"a failure", failed, false,
       {"import failed for 11111111: bad pixels", "Saved source has 1 failed imports; see the import diagnostics."}},
      {"retries and an error", retry, true,
       {"Saved source has 2 pending imports; reimport the asset after the source settles.", "index is locked"}},
      {"neither", std::nullopt, false, {"Saved source did not produce an import result."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = notices().size();
    pipe_.batch = c.batch;
    pipe_.err = c.fails ? errs::Plain("index is locked") : errs::Error{};
    saved("materials/rock.VNMAT");
    const std::vector<std::string> all = notices();
    EXPECT_EQ(std::vector<std::string>(all.begin() + ptrdiff_t(before), all.end()), c.said);
  }
}

}  // namespace
}  // namespace vorn::editor::shell
