/*
 * Builds a small project with links on disk and checks which paths ProjectPlace accepts, with and
 * without a root.
 */
#include "vorn/editor/core/agentui/place.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace vorn::editor::core::agentui {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPlace, OnlyCleanPathsThatStayInsideTheProject) {
  // The process id in the name keeps test runs at the same time apart.
  const fs::path base = fs::temp_directory_path() / ("vorn-place-" + std::to_string(::getpid()));
  const fs::path root = base / "game", outside = base / "elsewhere";
  fs::create_directories(root / "scenes");
  fs::create_directories(outside);
  std::ofstream(root / "scenes" / "a.vnscene") << "x";
  std::ofstream(outside / "b.vnscene") << "x";
  // One link leads out of the project and the other back into it, so the rows show that the target
  // decides, not the link itself.
  fs::create_directory_symlink(outside, root / "out");
  fs::create_directory_symlink(root / "scenes", root / "in");
  struct row {
    const char* path;
    bool ok;
  };
  // Files that do not exist yet are covered too: new.vnscene is accepted under scenes and refused
  // under out.
  const row rows[] = {
      {"scenes/a.vnscene", true},  {"scenes/new.vnscene", true}, {"in/a.vnscene", true}, {"notes:later", true},
      {"", false},                 {"/etc/passwd", false},        {"../elsewhere/b.vnscene", false},
      {"scenes/../../x", false},   {"./scenes/a.vnscene", false}, {"scenes//a.vnscene", false},
      {"scenes/", false},          {"scenes\\a.vnscene", false},  {"out/b.vnscene", false},
      {"out/new.vnscene", false},
  };
  for (const auto& r : rows) EXPECT_EQ(ProjectPlace(root.string(), r.path).has_value(), r.ok) << r.path;
  // The same path is refused in the table above, where the link can be resolved.
  EXPECT_TRUE(ProjectPlace("", "out/b.vnscene")) << "without a root only the text is checked";
  EXPECT_FALSE(ProjectPlace("", "../b"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace vorn::editor::core::agentui
