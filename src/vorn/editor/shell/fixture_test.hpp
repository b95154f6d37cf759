// The start of every test that runs the editor application: a project folder holding one
// scene, the project record over it and a headless engine; the test makes its App.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell::shell_fixture {

class HeadlessProject : public docs_fixture::Project {
 protected:
  void SetUp() override {
    docs_fixture::Project::SetUp();
    put("scenes/a.vnscene", std::string(edit_fixture::kScene));
    proj_.Root = root_.string();
    proj_.Name = "Demo";
    engine::Config c;
    c.Headless = true;
    c.HeadlessFrameTime = 0.25;
    auto e = engine::Builder(c).Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng_ = std::move(*e);
  }
  void TearDown() override {
    if (eng_) eng_->Close();
    docs_fixture::Project::TearDown();
  }

  project::Project proj_;
  std::unique_ptr<engine::Engine> eng_;
};

}  // namespace vorn::editor::shell::shell_fixture
