// A temporary project for the authoring services' tests: an asset pipeline over it whose
// importer passes scene and prefab documents through, a loader double that hands the prefab library the bytes it swapped in
// last (so a hook that runs before a swap still sees the previous prefab), the document
// manager, the editor hub and the prefab service installed as its swap watcher.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "vorn/asset/resolver.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/project/project.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace authoring_fixture {

namespace ids = vorn::core::ids;
namespace errs = vorn::core::errs;
namespace context = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
namespace prefabs = vorn::editor::core::prefabs;
namespace pl = vorn::asset::pipeline;
namespace scene = vorn::scene;
namespace sceneio = vorn::scene::sceneio;

// The runtime loader as the editor sees it: it serves the prefab bytes of the last swap.
class Loader final : public context::Loader, public vorn::asset::Resolver {
 public:
  explicit Loader(pl::Pipeline& p) : pipe_(p) {}
  void RejectSource(ids::AssetID) override {}
  errs::Status Swap(const std::vector<ids::AssetID>& imported) override {
    for (const auto& id : imported) load(id);
    ++gen_;
    ++swaps;
    return {};
  }
  void Drop(ids::AssetID id) override {
    blobs_.erase(id);
    ++gen_;
  }
  void load(ids::AssetID id) {
    auto [path, ok] = pipe_.PathOf(id);
    if (!ok) return;
    auto bytes = vorn::project::ReadFile(pipe_.Abs(path));
    if (bytes) blobs_[id] = std::make_shared<const vorn::vfs::Bytes>(bytes->begin(), bytes->end());
  }
  uint32_t Generation() const override { return gen_; }
  bool Mesh(const ids::AssetID&, vorn::render::mesh::Mesh&) override { return false; }
  bool Texture(const ids::AssetID&, vorn::render::texture::Region&) override { return false; }
  vorn::asset::Blob Prefab(const ids::AssetID& id) override {
    auto it = blobs_.find(id);
    return it == blobs_.end() ? nullptr : it->second;
  }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }

  int swaps = 0;

 private:
  pl::Pipeline& pipe_;
  std::map<ids::AssetID, vorn::asset::Blob> blobs_;
  uint32_t gen_ = 1;
};

// Scene and prefab documents and images imported as they are; with deps, a document's
// dependency list holds every asset its text names, as the real importers keep it.
class DocImporter final : public pl::Importer {
 public:
  explicit DocImporter(bool deps = false) : deps_(deps) {}
  vorn::asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnscene", ".vnprefab", ".png"}; }
  std::string ID() const override { return "docs"; }
  int64_t Version() const override { return 1; }
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& c) override {
    // A document naming this word fails to import, for the tests of failed reimports.
    if (std::string_view(reinterpret_cast<const char*>(c.Source.data()), c.Source.size()).find("unimportable") !=
        std::string_view::npos)
      return std::unexpected(errs::New("asset.import_failed", "bad source"));
    auto r = std::make_shared<pl::Result>();
    r->Kind = c.Path.ends_with(".vnprefab") ? "prefab" : c.Path.ends_with(".png") ? "texture" : "scene";
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = c.Source});
    if (deps_) {
      const std::string_view text(reinterpret_cast<const char*>(c.Source.data()), c.Source.size());
      for (size_t at = text.find("asset(\""); at != std::string_view::npos; at = text.find("asset(\"", at + 1))
        if (auto id = ids::ParseAssetID(text.substr(at + 7, 32)); id && !id->IsZero()) r->Deps.push_back(*id);
    }
    return r;
  }

 private:
  bool deps_;
};

// The asset database as the hub asks it.
class HubPipeline final : public context::Pipeline {
 public:
  explicit HubPipeline(pl::Pipeline& p) : pipe_(p) {}
  std::pair<ids::AssetID, bool> Lookup(std::string_view path) override { return pipe_.Lookup(path); }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override { return pipe_.PathOf(id); }
  std::pair<EntryInfo, bool> Entry(ids::AssetID id) override {
    auto e = pipe_.Entry(id);
    if (!e) return {{}, false};
    return {EntryInfo{e->Kind, e->Name}, true};
  }
  uint64_t Revision() override { return 0; }
  std::pair<vorn::asset::SourceMeta, bool> MetaOf(ids::AssetID) override { return {{}, false}; }

 private:
  pl::Pipeline& pipe_;
};

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"scenes", "prefabs", "assets", "scripts"}) std::filesystem::create_directories(root + "/" + d);
    proj.Root = root;
    proj.Module = "game";
    ASSERT_TRUE(importers->Register(std::make_shared<DocImporter>(importDeps)));
    for (auto& imp : moreImporters) ASSERT_TRUE(importers->Register(imp));
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe = *p;
    loader = std::make_unique<Loader>(*pipe);
    hub = std::make_unique<HubPipeline>(*pipe);
    document::Options o;
    o.Root = root;
    o.Types = edit_fixture::Types();
    o.Resolver = loader.get();
    docs = std::make_unique<document::Manager>(std::move(o));
    ed.Docs = docs.get();
    ed.Selection = &sel;
    ed.Loader = loader.get();
    ed.Sources = pipe.get();
    ed.Pipeline = hub.get();
    ed.Project = &proj;
    svc = std::make_unique<prefabs::Service>(ed, prefabs::Deps{.Assets = loader.get(), .Types = edit_fixture::Types()});
    ed.Swaps = svc.get();
  }
  void TearDown() override {
    ed.Docs = nullptr;
    docs.reset();
    if (pipe) pipe->Close();
  }

  // Writes a project file; prefab sources become known and loaded at once.
  void put(const std::string& rel, const std::string& text) {
    tmp.put("p/" + rel, text);
    ASSERT_TRUE(pipe->Scan());
    auto [id, ok] = pipe->Lookup(rel);
    ASSERT_TRUE(ok) << rel;
    (void)pipe->Import({id});
    loader->load(id);
  }
  std::string get(const std::string& rel) const { return tmp.get("p/" + rel); }
  bool has(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }
  ids::AssetID idOf(const std::string& rel) const { return pipe->Lookup(rel).first; }

  document::SceneDocument* open(const std::string& rel) {
    auto d = docs->Open(rel);
    EXPECT_TRUE(d) << (d ? "" : d.error().Text());
    return d ? *d : nullptr;
  }
  // A change made outside the editor, picked up by the watcher: written, reimported, and
  // the batch applied by the hub.
  void outside(const std::string& rel, const std::string& text) {
    tmp.put("p/" + rel, text);
    auto [batch, err] = pipe->Reimport({idOf(rel)});
    ASSERT_TRUE(batch) << (err ? err.Text() : "");
    context::Batch b;
    for (const auto& e : batch->Imported) b.Imported.push_back(e.ID);
    ed.ApplyBatch(&b);
  }

  bool importDeps = false;  // set by a derived fixture's constructor
  std::vector<std::shared_ptr<pl::Importer>> moreImporters;  // likewise
  vorn::vfs::testing::TempDir tmp;
  std::string root = tmp / "p";
  vorn::project::Project proj;
  std::shared_ptr<pl::ImporterRegistry> importers = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<Loader> loader;
  std::unique_ptr<HubPipeline> hub;
  std::unique_ptr<document::Manager> docs;
  vorn::editor::core::selection::Service sel;
  context::Editor ed;
  std::unique_ptr<prefabs::Service> svc;
};

// The node of a document by id.
inline scene::NodeHandle nodeOf(document::SceneDocument* d, ids::NodeID id) { return d->Scene()->Handle(id); }

}  // namespace authoring_fixture
