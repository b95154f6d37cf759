// A temporary project for the asset operations' tests: a pipeline whose one importer
// takes text (".txt", ".vns", ".vnscene") and images (".png"), a document manager and
// an editor hub over both.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace assetops_fixture {

namespace fs = std::filesystem;
namespace pl = vorn::asset::pipeline;
namespace errs = vorn::core::errs;
namespace ctx = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
using vorn::core::ids::AssetID;

class AnyImporter : public pl::Importer {
 public:
  vorn::asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".txt", ".vns", ".vnscene", ".png"}; }
  std::string ID() const override { return "any"; }
  int64_t Version() const override { return 1; }
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& ctx) override {
    std::string text(ctx.Source.begin(), ctx.Source.end());
    if (text.starts_with("fail")) return std::unexpected(errs::New("asset.import_failed", "bad source"));
    auto r = std::make_shared<pl::Result>();
    r->Kind = ctx.Path.ends_with(".png") ? "texture" : "data";
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_.Root = dir_.path();
    proj_.Module = "game";
    ASSERT_TRUE(reg_->Register(std::make_shared<AnyImporter>()));
    for (const char* d : {"assets", "scenes", "scripts", "prefabs"}) fs::create_directories(dir_ / d);
    reopen();
  }
  // The hub holds a raw pointer to the document manager, so that pointer is cleared before the
  // manager is destroyed. The pipeline can be null here when SetUp stopped early.
  void TearDown() override {
    ed_.Docs = nullptr;
    docs_.reset();
    if (pipe_) pipe_->Close();
  }
  // A fresh pipeline after files were put in place by hand.
  void reopen() {
    // The old pipeline is closed before a second one opens over the same project.
    if (pipe_) pipe_->Close();
    auto p = pl::Open(&proj_, reg_, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe_ = *p;
    ASSERT_TRUE(pipe_->Scan());
    ASSERT_TRUE(pipe_->ImportAll());
    // The manager is built on the first call only, so documents a test has open survive a reopen.
    if (!docs_) {
      document::Options o;
      o.Root = dir_.path();
      o.Types = edit_fixture::Types();
      docs_ = std::make_unique<document::Manager>(std::move(o));
    }
    // Raw pointers again: this one must be renewed on each reopen, because replacing pipe_ can
    // destroy the pipeline it named.
    ed_.Sources = pipe_.get();
    ed_.Docs = docs_.get();
    ed_.Project = &proj_;
  }
  // Writes straight to disk without telling the pipeline, so a new file has no known ID until
  // reopen() scans it.
  void put(const std::string& rel, const std::string& s) {
    fs::create_directories(fs::path(dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << s;
  }
  // A missing file reads as an empty string; use exists() to tell the two apart.
  std::string read(const std::string& rel) const {
    std::ifstream in(dir_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return fs::exists(dir_ / rel); }
  AssetID id(const std::string& rel) const { return pipe_->Lookup(rel).first; }
  std::string lastNotice() const { return ed_.Notices().empty() ? "" : ed_.Notices().back().Text; }

  vorn::vfs::testing::TempDir dir_;
  vorn::project::Project proj_;
  std::shared_ptr<pl::ImporterRegistry> reg_ = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe_;
  std::unique_ptr<document::Manager> docs_;
  ctx::Editor ed_;
};

}  // namespace assetops_fixture
