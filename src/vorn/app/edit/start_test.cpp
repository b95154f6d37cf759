/*
 * Checks the helpers the editor uses while starting: turning an argument into a project folder and
 * a file, placing a path relative to a project, the boot lines and script stack text, and the
 * launcher's template list. The tests call these free functions directly and compare what they
 * return. The first one builds a small project on disk, because resolveArg answers differently for
 * a folder, a project file, a scene and a missing path.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/edit/launch.hpp"
#include "vorn/app/subsystems.hpp"

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;

TEST(EditStart, ArgumentsNameAProjectFolderAndAFile) {
  // The process id in the name keeps two runs at the same time from sharing, and removing, one
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("vorn-edit-start-" + std::to_string(::getpid()));
  fs::create_directories(dir / "game" / "scenes");
  // Each unnamed stream closes at the end of its statement, so the contents are on disk before
  // resolveArg looks.
  std::ofstream(dir / "game" / "project.vorn") << "name = \"g\"\n";
  std::ofstream(dir / "game" / "scenes" / "a.vnscene") << "x";
  std::ofstream(dir / "elsewhere.txt") << "x";
  const std::string game = (dir / "game").string();
  struct argCase {
    std::string arg, folder, file;
  };
  // The project file stands for its folder and leaves the file empty, while a scene gives its own
  // parent, game/scenes, as the folder. A missing path comes back as the folder unchanged.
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
  // The relative path is filled in for outside targets too, so a caller must go by the flag and
  // not by an empty string.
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
  // Code, Message and Detail are set to show that they stay out of the result: one "file:line
  // function" line per frame, in stack order.
  app::ScriptFault f{.Code = "VNS6002",
                     .Message = "native binding panicked",
                     .Detail = "host stack",
                     .Stack = {{"update", "scripts/player.vns", 12}, {"tick", "scripts/main.vns", 3}}};
  EXPECT_EQ(scriptStack(f), "scripts/player.vns:12 update\nscripts/main.vns:3 tick\n");
  EXPECT_EQ(scriptStack({}), "");
}

// The launcher lists the catalogue's templates in its order: the table's texts replace the
// catalogue's where it has keys, and a template the table does not know keeps its own.
TEST(EditStart, LauncherTemplatesFollowTheCatalogue) {
  const std::array<projects::Template, 3> catalogue = {{
      {"3d", "3D", "catalogue text", "cat.transform"},
      {"iso", "Isometric", "Tiles seen from above", "cat.camera"},
      {"empty", "Nothing", "catalogue text", "cat.node"},
  }};
  const auto got = launcherTemplates(catalogue);
  ASSERT_EQ(got.size(), 3u);
  struct want {
    std::string id, name, doc, icon;
  };
  const want rows[] = {{"3d", "3D", "Perspective camera, a plane and a cube", "cat.transform"},
                       {"iso", "Isometric", "Tiles seen from above", "cat.camera"},
                       {"empty", "Empty", "One scene with a 2D camera", "cat.node"}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ID, rows[i].id);
    EXPECT_EQ(got[i].Name, rows[i].name) << rows[i].id;
    EXPECT_EQ(got[i].Description, rows[i].doc) << rows[i].id;
    EXPECT_EQ(got[i].Icon, rows[i].icon) << rows[i].id;
  }
  // The built-in catalogue: every template, the catalogue's names for all but "empty".
  const auto builtin = launcherTemplates();
  ASSERT_EQ(builtin.size(), projects::Templates.size());
  for (size_t i = 0; i < builtin.size(); ++i) {
    EXPECT_EQ(builtin[i].ID, projects::Templates[i].ID);
    EXPECT_FALSE(builtin[i].Files.empty()) << builtin[i].ID;
  }
  EXPECT_EQ(builtin[1].Name, "2D");
}

}  // namespace
}  // namespace vorn::app::edit
