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
