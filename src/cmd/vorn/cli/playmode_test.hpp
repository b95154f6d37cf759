// The play-mode fixture project: a new game with a scripted mover that reads the input
// actions and the random source, a crate falling on the ground under physics, a particle
// emitter, a floater moved by a tween and the save games module (the mover's score is
// persistent and it saves a slot), and the editor session it is opened in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/playmode_project_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/project/project.hpp"

namespace vorn::cmd::clitest {

// A new game in dir with the fixture's scripts and nodes; its root.
inline std::string MakePlayFixture(const std::string& dir) {
  Captured r = Exec({"new", "game"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string root = dir + "/game";
  WriteFile(root + "/scripts/game/mover.vns", kPlayMover);
  WriteFile(root + "/scripts/game/floater.vns", kPlayFloater);
  AddToMainScene(root, kPlayNodes);
  r = Exec({"check", "--ensure-meta"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return root;
}

// The editor session on the project, headless (the null GPU) or in a hidden window, with
// the given subsystems and, when named, a document to open at start.
inline std::unique_ptr<app::edit::Session> OpenEditor(const std::string& root, bool headless,
                                                      const app::Subsystems& systems = Wired(),
                                                      std::string openPath = {}, int64_t width = 1024,
                                                      int64_t height = 640) {
  auto p = project::Load(root);
  EXPECT_TRUE(p) << p.error().Text();
  if (!p) return nullptr;
  app::edit::Config cfg;
  cfg.Hidden = true;
  cfg.Headless = headless;
  cfg.Width = width;
  cfg.Height = height;
  cfg.Systems = &systems;
  cfg.Logger = core::log::New({});
  cfg.OpenPath = std::move(openPath);
  auto s = app::edit::Open(*p, cfg);
  EXPECT_TRUE(s) << s.error().Text();
  return s ? std::move(*s) : nullptr;
}

}  // namespace vorn::cmd::clitest
