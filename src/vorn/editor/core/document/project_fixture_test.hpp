// A temporary project folder for the document manager's tests: files put in and read
// back by project path, and managers over it that record the events they send.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"

namespace docs_fixture {

namespace fs = std::filesystem;
namespace document = vorn::editor::core::document;

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-project-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& rel, const std::string& s) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << s;
  }
  std::string slurp(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A manager over the project whose events land in events_.
  std::unique_ptr<document::Manager> make(document::Options o = {}) {
    o.Root = root_.string();
    o.Types = edit_fixture::Types();
    auto m = std::make_unique<document::Manager>(std::move(o));
    m->Subscribe([this](const document::Event& e) { events_.push_back(e); });
    return m;
  }

  fs::path root_;
  std::vector<document::Event> events_;
};

}  // namespace docs_fixture
