// A project folder for pipeline tests and a small importer of ".txt" files whose lines
// "sub NAME ID" become sub-assets and "dep PATH" a dependency on another source.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::asset::pipeline::pipetest {

namespace errs = vorn::core::errs;

// Reads its source as words separated by white space, not truly line by line, and turns the whole
// source into one unnamed "data" artifact. Text that starts with "fail" makes the import fail.
class TextImporter : public Importer {
 public:
  ImportSettings Defaults() const override {
    ImportSettings s;
    s.Set("mode", format::vntext::Ident("plain"));
    return s;
  }
  std::vector<std::string> Extensions() const override { return {".txt"}; }
  std::string ID() const override { return "text"; }
  int64_t Version() const override { return 1; }
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    // Counts every run, failed ones included. A test can tell from it whether an unchanged source
    // was skipped, since then Import is not called.
    ++calls;
    std::string text(ctx.Source.begin(), ctx.Source.end());
    if (text.starts_with("fail")) return std::unexpected(errs::New("asset.import_failed", "bad text"));
    auto r = std::make_shared<Result>();
    r->Kind = "data";
    r->Artifacts.push_back(Produced{.Kind = "data", .Name = "", .Data = ctx.Source});
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
      if (word == "sub") {
        std::string name, id;
        in >> name >> id;
        // The test text must hold a well-formed id here, as the parsed value is used directly.
        r->Subs.push_back(SubResult{.ID = *core::ids::ParseAssetID(id), .Name = name, .Kind = "data",
                                    .Artifacts = {}, .Deps = {}});
      } else if (word == "dep") {
        std::string path;
        in >> path;
        // A path that Lookup does not know adds no dependency and raises no error.
        if (auto [id, ok] = ctx.Lookup(path); ok) r->Deps.push_back(id);
      }
    }
    return r;
  }
  std::atomic<int> calls = 0;
};

// Records log lines.
struct Logs {
  std::shared_ptr<core::log::Logger> logger;
  // The sink holds its own shares of the lines and the mutex, so both stay valid for the logger
  // even if it outlives this object.
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  Logs() {
    logger = core::log::New({std::make_shared<core::log::FuncSink>([l = lines, mu = mu](const core::log::Record& r) {
      std::lock_guard g(*mu);
      l->push_back(core::log::String(r.Level) + " " + std::string(r.Msg));
    })});
    logger->SetLevel(core::log::Level::DEBUG);
  }
  // Compares the whole recorded line: level, one blank, message. Fields such as the path are not
  // recorded and cannot be looked for.
  bool Has(std::string_view line) const {
    std::lock_guard g(*mu);
    return std::find(lines->begin(), lines->end(), line) != lines->end();
  }
};

// Each Open is given the address of proj and the same registry, so keep this object alive longer
// than its pipelines. The importer's call count runs on across several opens.
struct Project {
  vfs::testing::TempDir dir;
  project::Project proj;
  std::shared_ptr<TextImporter> text = std::make_shared<TextImporter>();
  std::shared_ptr<ImporterRegistry> reg = NewImporterRegistry();
  Logs logs;

  Project() {
    proj.Root = dir.path();
    EXPECT_TRUE(reg->Register(text));
  }
  // A failed open is recorded as a test failure and gives a null pointer.
  std::shared_ptr<Pipeline> Open(Options o = {}) {
    auto p = pipeline::Open(&proj, reg, logs.logger, o);
    EXPECT_TRUE(p) << p.error().Text();
    return p ? *p : nullptr;
  }
  // A missing file reads as an empty string, just like an empty one; Exists tells them apart.
  std::string Read(std::string_view rel) const {
    std::ifstream f(dir / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Exists(std::string_view rel) const { return std::filesystem::exists(dir / rel); }
  SourceMeta Meta(std::string_view rel) const { return *ParseSourceMeta(Read(std::string(rel) + ".meta"), rel); }
};

}  // namespace vorn::asset::pipeline::pipetest
