// A copy of the small test project in a temporary folder, opened as an agent session.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/project/project.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace agenttest {

struct Small {
  vorn::vfs::testing::TempDir tmp;
  std::string root = tmp / "small";
  vorn::project::Project proj;

  Small() {
    const char* data = std::getenv("VORN_TESTDATA");
    std::filesystem::copy(std::string(data ? data : "testdata") + "/project/small", root,
                          std::filesystem::copy_options::recursive);
    proj = *vorn::project::Load(root);
  }
  std::string get(const std::string& rel) const {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void put(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel, std::ios::binary) << text;
  }
  bool has(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }
};

// A 4×2 red PNG.
inline const std::string& TinyPNG() {
  static const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x06\x00\x00\x00\x7f\xa8"
      "\x7d\x63\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x19\x33\xa0\x0b\x00\x00\x0f\x21\x0f\xf1\x04\x37\xc6"
      "\x9f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      75);
  return png;
}

// The kit is built once for every test: its registries are the expensive part.
inline std::shared_ptr<vorn::app::agent::Kit> SharedKit(const vorn::project::Project& p) {
  static std::shared_ptr<vorn::app::agent::Kit> kit = [&] {
    auto k = vorn::app::agent::NewKit(p, {});
    EXPECT_TRUE(k.has_value()) << (k ? "" : k.error().Text());
    return k ? *k : nullptr;
  }();
  return kit;
}

// A kit for this project: the shared registries over this copy.
// The script workspace and the importers over it belong to the project: they are made
// for the copy.
inline std::shared_ptr<vorn::app::agent::Kit> KitFor(const Small& s) {
  auto shared = SharedKit(s.proj);
  auto k = std::make_shared<vorn::app::agent::Kit>(*shared);
  k->Project = s.proj;
  vorn::script::workspace::Config cfg;
  cfg.Root = s.proj.Root;
  cfg.Module = s.proj.Module;
  cfg.Scripts = "scripts";
  cfg.Bindings = &k->binds->Table();
  auto ws = vorn::script::workspace::Open(cfg);
  EXPECT_TRUE(ws.has_value()) << (ws ? "" : ws.error().Text());
  if (ws) k->ws = *ws;
  auto imps = vorn::app::assetpipe::DevRegistry(vorn::app::scripts::Over(k->ws), *k->Modules);
  EXPECT_TRUE(imps.has_value()) << (imps ? "" : imps.error().Text());
  if (imps) k->imps = *imps;
  return k;
}

// An editor host that holds no documents and accepts every change without doing it.
struct NullHost : vorn::app::agent::Host {
  vorn::core::errs::Result<vorn::scene::mutate::Result> ApplyFile(std::string_view, bool, std::string_view,
                                                                  const vorn::scene::mutate::Tx&) override {
    return vorn::scene::mutate::Result{};
  }
  vorn::core::errs::Status ApplyProject(std::string_view, const vorn::format::vntext::Node*, std::string_view) override {
    return {};
  }
  vorn::core::errs::Result<vorn::scene::mutate::Result> ApplyScene(std::string_view, std::string_view,
                                                                   const vorn::scene::mutate::Tx&) override {
    return vorn::scene::mutate::Result{};
  }
  vorn::core::errs::Status ApplyScript(const vorn::app::agent::ScriptEdit&, std::string_view) override { return {}; }
  vorn::scene::mutate::Document* OpenScene(std::string_view) override { return nullptr; }
  bool SceneDirty(std::string_view) override { return false; }
  std::optional<std::string> ScriptText(std::string_view) override { return std::nullopt; }
  std::shared_ptr<vorn::engine::module::Sections> Sections() override { return nullptr; }
};

inline vorn::app::agent::Args A(std::initializer_list<std::pair<const char*, vorn::app::agent::Json>> kv) {
  vorn::app::agent::Args a;
  for (const auto& [k, v] : kv) a.Set(k, v);
  return a;
}

// A session on a fresh copy of the small project.
struct SessionTest : ::testing::Test {
  Small proj;
  std::shared_ptr<vorn::app::agent::Kit> kit = KitFor(proj);
  std::unique_ptr<vorn::app::agent::Session> ses;

  void SetUp() override {
    auto s = kit->Open();
    ASSERT_TRUE(s.has_value()) << s.error().Text();
    ses = std::move(*s);
  }
  std::pair<std::shared_ptr<vorn::app::agent::Output>, vorn::core::errs::Error> run(std::string_view name,
                                                                                      const vorn::app::agent::Args& a) {
    return vorn::app::agent::Run(*ses, name, a);
  }
  // A command that must succeed: its output's JSON form.
  vorn::app::agent::Json ok(std::string_view cmd, const vorn::app::agent::Json& args) {
    auto [o, e] = run(cmd, vorn::app::agent::Args(args));
    EXPECT_FALSE(e) << cmd << " " << args.dump() << ": " << e.Text();
    return o ? o->ToJSON() : vorn::app::agent::Json();
  }
  // A command that must fail: its error's text.
  std::string fails(std::string_view cmd, const vorn::app::agent::Json& args) {
    auto [o, e] = run(cmd, vorn::app::agent::Args(args));
    EXPECT_TRUE(e) << cmd << " " << args.dump();
    return e ? e.Text() : "";
  }
};

}  // namespace agenttest
