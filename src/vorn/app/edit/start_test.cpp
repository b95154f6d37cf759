#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/subsystems.hpp"

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;

TEST(EditStart, ArgumentsNameAProjectFolderAndAFile) {
  const fs::path dir = fs::temp_directory_path() / ("vorn-edit-start-" + std::to_string(::getpid()));
  fs::create_directories(dir / "game" / "scenes");
  std::ofstream(dir / "game" / "project.vorn") << "name = \"g\"\n";
  std::ofstream(dir / "game" / "scenes" / "a.vnscene") << "x";
  std::ofstream(dir / "elsewhere.txt") << "x";
  const std::string game = (dir / "game").string();
  struct argCase {
    std::string arg, folder, file;
  };
  for (const auto& c : {argCase{"", "", ""},
                        argCase{game, game, ""},
                        argCase{game + "/project.vorn", game, ""},
                        argCase{game + "/scenes/a.vnscene", game + "/scenes", game + "/scenes/a.vnscene"},
                        argCase{game + "/missing", game + "/missing", ""}}) {
    auto [folder, file] = resolveArg(c.arg);
    EXPECT_EQ(folder, c.folder) << c.arg;
    EXPECT_EQ(file, c.file) << c.arg;
  }
  struct relCase {
    std::string target, rel;
    bool inside;
  };
  for (const auto& c : {relCase{game + "/scenes/a.vnscene", "scenes/a.vnscene", true}, relCase{game, ".", true},
                        relCase{(dir / "elsewhere.txt").string(), "../elsewhere.txt", false},
                        relCase{dir.string(), "..", false}}) {
    auto [rel, inside] = relInside(game, c.target);
    EXPECT_EQ(rel, c.rel) << c.target;
    EXPECT_EQ(inside, c.inside) << c.target;
  }
  fs::remove_all(dir);
}

TEST(EditStart, BootLinesAndScriptStacks) {
  const auto lines = bootLines("edit");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "vorn 0.12.5 linux/amd64 edit");
  EXPECT_TRUE(lines[1].starts_with("exe /")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("args")) << lines[2];
  EXPECT_EQ(lines[3], "cwd " + fs::current_path().string());
  EXPECT_EQ(lines[4], compilerPath().empty() ? "c++ not on PATH" : "c++ " + compilerPath());
  app::ScriptFault f{.Code = "VNS6002",
                     .Message = "native binding panicked",
                     .Detail = "host stack",
                     .Stack = {{"update", "scripts/player.vns", 12}, {"tick", "scripts/main.vns", 3}}};
  EXPECT_EQ(scriptStack(f), "scripts/player.vns:12 update\nscripts/main.vns:3 tick\n");
  EXPECT_EQ(scriptStack({}), "");
}

}  // namespace
}  // namespace vorn::app::edit
