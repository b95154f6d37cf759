/*
 * Runs Create against temporary folders and compares what it leaves on disk, and what it refuses,
 * with literal text. Successful projects are loaded again, so the written files and the returned
 * project have to agree. Template tests need only the files the executable carries, while example
 * and native tests use EngineTree, a small fake engine source tree. The native skeleton is
 * compiled straight into this program, which lets one test hand its modules to the real module
 * registry. Each test makes its own folders; the VORN_ROOT variable is the one piece of
 * process-wide state changed here, and it is unset again right after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "vorn/app/projects/checks.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/sdk/sdk.hpp"
#include "vorn/vfs/tempdir_test.hpp"

// The native skeleton a new project gets, compiled here against the SDK as a project's
// native build compiles it.
#include "vorn/engine/res/native/module.cpp.in"

namespace newproject_test {

namespace projects = vorn::app::projects;
namespace project = vorn::project;
namespace asset = vorn::asset;
using vorn::vfs::testing::TempDir;

// A file that cannot be read becomes the text "<missing>", so an equality check fails with a
// readable message instead of the test dereferencing an error.
std::string read(const std::string& path) { return project::ReadFile(path).value_or("<missing>"); }

// A meta file that does not parse is recorded as a non-fatal failure, and a default SourceMeta is
// returned so that the caller's remaining comparisons still run.
asset::SourceMeta meta(const std::string& path) {
  auto m = asset::ParseSourceMeta(read(path), path);
  EXPECT_TRUE(m) << path;
  return m ? *m : asset::SourceMeta{};
}

TEST(NewProject, TemplatesMakeProjectsThatPassTheChecksAndReadBack) {
  // The list is sorted by byte value, which puts README.md before the lower-case names. The
  // .gitignore a project also receives is not listed, because hidden files are left out.
  EXPECT_EQ(projects::TemplateFiles("2d"),
            (std::vector<std::string>{"README.md", "icon.png", "project.vorn", "scenes/main.vnscene",
                                      "scripts/game/game.vns"}));
  // An unknown id gives an empty list, not an error, so callers cannot tell it from a template
  // without files.
  EXPECT_TRUE(projects::TemplateFiles("nope").empty());
  // Walking the Templates table itself means that a template added there is held to all of these
  // checks without a change here.
  for (const auto& t : projects::Templates) {
    SCOPED_TRACE(std::string(t.ID));
    EXPECT_EQ(projects::TemplateFiles(t.ID).size(), 5u);
    auto preview = projects::TemplatePreview(t.ID);
    ASSERT_TRUE(preview);
    // The hex escape ends at P, which is no hex digit, so the literal is exactly the four bytes
    // that open a PNG file.
    EXPECT_EQ(std::string(preview->begin(), preview->begin() + 4), "\x89PNG");

    TempDir tmp;
    // The space and the capitals make the two derived names differ: the folder's base name is kept
    // as the project name, while the module path becomes my-game.
    const std::string dir = tmp / "My Game";
    auto p = projects::Create({.Dir = dir, .Template = std::string(t.ID)});
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->Root, dir);
    EXPECT_EQ(p->Name, "My Game");
    EXPECT_EQ(p->Module, "my-game");
    EXPECT_FALSE(p->Native);

    std::ostringstream out;
    auto ok = projects::Verify({}, *p, out);
    EXPECT_TRUE(ok) << ok.error().Text() << "\n" << out.str();
    // Success alone is not enough. A check such as CheckScenes prints warnings to its sink without
    // counting them as errors, so the output has to be empty as well.
    EXPECT_EQ(out.str(), "");

    // The project reads back as it was made, with the main scene's fresh id.
    auto back = project::Load(dir);
    ASSERT_TRUE(back) << back.error().Text();
    // Comparing the encoded text covers every field that Encode writes, without naming them one by
    // one.
    EXPECT_EQ(back->Encode(), p->Encode());
    EXPECT_EQ(back->MainScene, meta(dir + "/scenes/main.vnscene.meta").ID);
    // Rules out the equality above holding merely because both ids are zero.
    EXPECT_FALSE(back->MainScene.IsZero());
    // Only the two 3D-space templates write defaultSpace into project.vorn. For the others the key
    // is absent and the loaded project still reports 2d, so that value is the default when
    // loading.
    const bool space3d = t.ID == "2.5d" || t.ID == "3d";
    EXPECT_EQ(back->DefaultSpace, space3d ? "3d" : "2d");
    EXPECT_EQ(read(dir + "/project.vorn").find("defaultSpace") != std::string::npos, space3d);
    EXPECT_EQ(back->Block("input") != nullptr, t.ID == "2d");
    for (const auto& [file, importer] : {std::pair<std::string, std::string>{"scenes/main.vnscene", "scene"},
                                          {"scripts/game/game.vns", "script"}}) {
      asset::SourceMeta m = meta(dir + "/" + file + ".meta");
      EXPECT_EQ(m.Importer, importer) << file;
      EXPECT_EQ(m.Version, 1) << file;
    }
    // Every placeholder was filled; the preview stays in the executable.
    for (const char* file : {"README.md", "project.vorn", "scenes/main.vnscene", ".gitignore"})
      EXPECT_EQ(read(dir + "/" + file).find("{{"), std::string::npos) << file;
    EXPECT_NE(read(dir + "/README.md").find("from the " + std::string(t.ID) + " template"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/preview.png"));
    // Every template's game has an icon its project names, unchanged by the placeholders.
    EXPECT_EQ(back->Icon, "icon.png");
    EXPECT_EQ(read(dir + "/icon.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(std::filesystem::file_size(dir + "/icon.png"), vorn::engine::res::Files().ReadFile("templates/icon.png")->size());
    // These folders hold none of the template's listed files, so Create has to make them
    // explicitly.
    for (const char* folder : {"assets", "prefabs", ".vorn/cache", "exports"})
      EXPECT_TRUE(std::filesystem::is_directory(dir + "/" + folder)) << folder;
  }
}

// Each template's scene reads as a scene: its nodes by name in document order, with
// nothing the reader had to warn about.
TEST(NewProject, TemplateScenesLoad) {
  // Written out by hand, unlike the loop over Templates above: a new template needs its own row
  // here to have its scene loaded.
  const std::pair<std::string, std::vector<std::string>> want[] = {
      {"empty", {"Camera"}},
      {"2d", {"Camera", "Sprite"}},
      {"2.5d", {"Camera", "World", "Ground", "Sprite"}},
      {"3d", {"Camera", "Plane", "Cube"}},
  };
  for (const auto& [id, names] : want) {
    SCOPED_TRACE(id);
    TempDir tmp;
    ASSERT_TRUE(projects::Create({.Dir = tmp / "g", .Template = id}));
    auto types = vorn::engine::base::NewTypes();
    ASSERT_TRUE(types);
    // Keeps the stored node ids, as CheckScenes does when it reads scenes the way a run would.
    auto l = vorn::scene::sceneio::Load(read(tmp / "g/scenes/main.vnscene"), "main.vnscene", *types, nullptr,
                                        {.KeepIDs = true}, nullptr);
    ASSERT_FALSE(l.Err) << l.Err.Text();
    // Each warning becomes its own non-fatal failure, so one run shows them all.
    for (const auto& w : l.Report.Warnings) ADD_FAILURE() << w.Msg;
    // Again into an empty scene of the same space, to list the nodes it makes.
    auto fresh = vorn::scene::New(*types, nullptr, 16, l.Scene->DefaultSpace());
    // This second load is made for its Created list, which gives the handles of the new nodes.
    auto into = vorn::scene::sceneio::LoadInto(*fresh, {}, read(tmp / "g/scenes/main.vnscene"), "main.vnscene", {},
                                               nullptr);
    ASSERT_FALSE(into.Err) << into.Err.Text();
    std::vector<std::string> got;
    for (auto h : into.Created) got.emplace_back(fresh->Name(h));
    // Comparing whole vectors checks the number of nodes and their order as well as their names.
    EXPECT_EQ(got, names);
  }
}

// The main scene's own id is fresh for each project, but builtin assets have fixed ids, so the
// scene text must carry exactly these after the placeholders are filled.
TEST(NewProject, TheSceneRefersToBuiltinAssets) {
  TempDir tmp;
  auto p = projects::Create({.Dir = tmp / "cube", .Template = "3d"});
  ASSERT_TRUE(p);
  const std::string scene = read(tmp / "cube/scenes/main.vnscene");
  EXPECT_NE(scene.find("asset(\"b1900000000000000000000000000001\")"), std::string::npos);  // cube
  EXPECT_NE(scene.find("asset(\"b1900000000000000000000000000002\")"), std::string::npos);  // plane
  EXPECT_TRUE(vorn::format::vntext::Parse(scene, "main"));
}

TEST(NewProject, FoldersAndFailures) {
  TempDir tmp;
  // A folder that does not exist is made; an existing empty one is used.
  ASSERT_TRUE(projects::Create({.Dir = tmp / "a/b/new"}));
  std::filesystem::create_directories(tmp / "empty");
  // With neither a template nor a module given, the 2d template is used and the module path comes
  // from the folder name.
  auto defaulted = projects::Create({.Dir = tmp / "empty"});
  ASSERT_TRUE(defaulted);
  EXPECT_NE(read(tmp / "empty/README.md").find("from the 2d template"), std::string::npos);
  EXPECT_EQ(defaulted->Module, "empty");

  // The want text is only the required start of the error text, so an error may carry further
  // detail after it.
  struct Case {
    std::string what;
    projects::CreateOptions o;
    std::string want;
  };
  // A single dot file is enough to make a folder count as not empty.
  tmp.put("hidden/.keep", "");
  tmp.put("afile", "x");
  // The known ids follow the order of the Templates table, so reordering or extending that table
  // changes this text.
  const std::string ids = "templates=empty, 2d, 2.5d, 3d";
  // In the expected texts, / binds tighter than +, so the temporary path is joined before it is
  // appended. The last two cases leave Engine empty and expect a refusal: Create does not fall
  // back on the tree this program was built from, although EngineRoot does when given an empty
  // folder.
  const Case cases[] = {
      {"blank", {.Dir = "  "}, "vfs.bad_path: project directory is empty"},
      {"hidden file", {.Dir = tmp / "hidden"}, "project.exists: directory is not empty dir=" + tmp / "hidden"},
      {"a file", {.Dir = tmp / "afile"}, "vfs.io: cannot read the project directory"},
      {"module case", {.Dir = tmp / "m1", .Module = "Game"}, "project.bad_file: module must match [a-z0-9_/-]+ module=Game"},
      {"reserved", {.Dir = tmp / "m2", .Module = "vorn/x"},
       "project.bad_file: module path vorn is reserved for the engine module=vorn/x"},
      {"template", {.Dir = tmp / "t1", .Template = "4d"}, "project.bad_file: unknown project template 4d " + ids},
      {"template path", {.Dir = tmp / "t2", .Template = "../templates/2d"},
       "project.bad_file: unknown project template ../templates/2d " + ids},
      {"example without engine", {.Dir = tmp / "e1", .Example = "platformer"},
       "project.bad_file: examples need the engine source tree, pass --engine or set VORN_ROOT"},
      {"native without engine", {.Dir = tmp / "n1", .Native = true},
       "project.bad_file: native projects need the engine source tree, pass --engine or set VORN_ROOT"},
  };
  for (const auto& c : cases) {
    auto r = projects::Create(c.o);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Text().substr(0, c.want.size()), c.want) << c.what;
    // A folder Create made is gone again; one that was there stays.
    if (c.o.Dir.rfind(tmp.path(), 0) == 0 && c.what != "hidden file" && c.what != "a file") {
      // Reached only for folders under the temporary one that did not exist before the call. The
      // blank case names no such path, and the two cases excluded by name were put there by the
      // test.
      EXPECT_FALSE(std::filesystem::exists(c.o.Dir)) << c.what;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(tmp / "hidden/.keep"));
  std::filesystem::create_directories(tmp / "kept");
  // The folder is valid and the template is not, so Create fails on a folder it did not make and
  // has to leave it in place.
  EXPECT_FALSE(projects::Create({.Dir = tmp / "kept", .Template = "nope"}));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "kept"));
}

// An engine tree with one example, "platformer".
struct EngineTree {
  // Declared before root, whose initializer uses it; members are initialized in declaration order.
  TempDir tmp;
  std::string root = tmp / "engine";
  EngineTree() {
    // The spaces around the project line are deliberate: the tree is recognized only if the line
    // is trimmed before it is compared with EngineModuleLine.
    tmp.put("engine/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n  project(vorn LANGUAGES CXX)  \n");
    const std::string ex = "engine/examples/platformer/";
    tmp.put(ex + "project.vorn", "project version=1 {\n  name=\"Platformer\"\n  module=\"platformer\"\n"
                                 "  mainScene=asset(\"5ce00000000000000000000000000001\")\n}\n");
    tmp.put(ex + "scenes/main.vnscene", "scene version=1 {}\n");
    tmp.put(ex + "scenes/main.vnscene.meta",
            "meta version=1 {\n  id=\"5ce00000000000000000000000000001\"\n  importer=\"scene\"\n  importerVersion=1\n}\n");
    // Places the module name in every position the rewrite must tell apart: as a path's first
    // part, after a slash inside a path, as part of a longer word, before a dot, and alone.
    tmp.put(ex + "scripts/player/player.vns",
            "package player\n\nimport \"platformer/enemies\"\nimport \"script/platformer/x\"\n"
            "// platformers platformer-kit x/platformer.y platformer_2 platformer\n");
    tmp.put(ex + "notes.txt", "platformer stays in other files\n");
    tmp.put(ex + "README.md", "# platformer\n");
    // Two files named preview.png, one at the top and one in a subfolder, show that only the top
    // one is left out of a copy.
    tmp.put(ex + "preview.png", "top");
    tmp.put(ex + "art/preview.png", "sub");
    tmp.put(ex + ".vorn/cache/index.vntext", "x");
    tmp.put(ex + "exports/web/index.html", "x");
    tmp.put(ex + ".git/HEAD", "x");
    // An exports folder below the top level, to show that skipped folder names apply at any depth.
    tmp.put(ex + "assets/exports/x.png", "x");
    tmp.put(ex + "native/module.cpp", "// platformer\n");
    tmp.put(ex + "native/module_test.cpp", "x");
    // The old engine path has to be replaced by the tree in use, with the line's indentation kept.
    tmp.put(ex + "CMakeLists.txt", "project(platformer LANGUAGES CXX)\nset(VORN_MODULE \"platformer\")\n"
                                   "  set(VORN_ROOT \"/old/engine\")\n");
    // A folder without project.vorn does not count as an example.
    tmp.put("engine/examples/unfinished/readme.md", "no project file");
  }
};

TEST(NewProject, ExamplesAreCopiedForTheNewModule) {
  EngineTree e;
  EXPECT_EQ(projects::Examples(e.root), std::vector<std::string>{"platformer"});
  EXPECT_TRUE(projects::Examples(e.tmp / "nowhere").empty());
  // The top-level preview holds the three bytes of "top"; a failed read would give size 0 instead.
  EXPECT_EQ(projects::ExamplePreview(e.root, "platformer").value_or(vorn::vfs::Bytes{}).size(), 3u);
  // The path would lead back to the real example folder, so this shows that the name itself is
  // refused, not that a file was not found.
  EXPECT_FALSE(projects::ExamplePreview(e.root, "../examples/platformer"));

  TempDir out;
  const std::string dir = out / "my-game";
  auto p = projects::Create({.Dir = dir, .Example = "platformer", .Engine = e.root});
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Module, "my-game");
  EXPECT_EQ(p->Name, "my-game");
  // The name now comes from the folder, but the window title still carries the example's name,
  // although its project file sets no title.
  EXPECT_EQ(p->Window.Title, "Platformer");
  EXPECT_EQ(p->MainScene.String(), "5ce00000000000000000000000000001");  // the example's own ids
  // Both imports change, since a slash or a quote bounds the name there. On the last line
  // platformers, platformer-kit, x/platformer.y and platformer_2 stay, and only the final lone
  // platformer becomes my-game.
  EXPECT_EQ(read(dir + "/scripts/player/player.vns"),
            "package player\n\nimport \"my-game/enemies\"\nimport \"script/my-game/x\"\n"
            "// platformers platformer-kit x/platformer.y platformer_2 my-game\n");
  // The rewrite goes by kind of file: this text file keeps the old name, while README.md below is
  // changed.
  EXPECT_EQ(read(dir + "/notes.txt"), "platformer stays in other files\n");
  EXPECT_EQ(read(dir + "/README.md"), "# my-game\n");
  // The module file's rule is the same whole-path rule: the project name is a path too.
  EXPECT_EQ(read(dir + "/CMakeLists.txt"), "project(my-game LANGUAGES CXX)\nset(VORN_MODULE \"my-game\")\n"
                                           "  set(VORN_ROOT \"" + e.root + "\")\n");
  EXPECT_EQ(read(dir + "/native/module.cpp"), "// my-game\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/native/module_test.cpp"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/preview.png"));
  EXPECT_EQ(read(dir + "/art/preview.png"), "sub");
  EXPECT_FALSE(std::filesystem::exists(dir + "/.git"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/assets/exports"));
  // Looks for the example's contents and not for the folders themselves, as a new project has its
  // own exports and .vorn/cache.
  EXPECT_FALSE(std::filesystem::exists(dir + "/exports/web"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/.vorn/cache/index.vntext"));
  // The example has no meta file for this script, so the one found here was made during Create.
  EXPECT_TRUE(std::filesystem::exists(dir + "/scripts/player/player.vns.meta"));

  // An unknown example, or a name that is no folder name, lists the known ones.
  for (const char* name : {"shooter", "../examples/platformer"}) {
    auto bad = projects::Create({.Dir = out / "x", .Example = name, .Engine = e.root});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Code(), "project.not_found");
    EXPECT_EQ(bad.error().Msg(), std::string("unknown example ") + name);
    EXPECT_NE(bad.error().Text().find("examples=platformer"), std::string::npos);
    // Said in the user's words: no file the lookup tried to open.
    EXPECT_EQ(bad.error().Text().find("project.vorn"), std::string::npos) << bad.error().Text();
    EXPECT_FALSE(std::filesystem::exists(out / "x"));
  }
  // An engine tree without examples says so instead of listing none.
  TempDir bare;
  auto none = projects::Create({.Dir = out / "y", .Example = "nope", .Engine = bare.path()});
  ASSERT_FALSE(none);
  // The path is joined before the text around it is added, so the message names the examples
  // folder that was searched.
  EXPECT_EQ(none.error().Msg(), "unknown example nope; " + bare / "examples" + " holds no examples");
  EXPECT_EQ(none.error().Text().find("No such file"), std::string::npos) << none.error().Text();
}

TEST(NewProject, EngineRootAndNativeSkeleton) {
  EngineTree e;
  auto found = projects::EngineRoot(e.root);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, e.root);
  // A tree whose module file is another's is passed over for the next candidate.
  e.tmp.put("other/CMakeLists.txt", "project(vornish LANGUAGES CXX)\n");
  ::setenv("VORN_ROOT", e.root.c_str(), 1);
  // The first line of that tree names vornish, so it does not match the engine's line and
  // VORN_ROOT is tried next. This is an EXPECT because a failed ASSERT would return before the
  // variable is unset and leave it to later tests.
  EXPECT_EQ(projects::EngineRoot(e.tmp / "other").value_or(""), e.root);
  ::unsetenv("VORN_ROOT");
  // Without a folder or the variable, the tree this program was built from.
  auto own = projects::EngineRoot("");
  ASSERT_TRUE(own) << own.error().Text();
  // Needs the source tree to be still in place when the test runs, not just when it is built.
  EXPECT_TRUE(std::filesystem::exists(*own + "/src/vorn/app/projects/projects.hpp"));

  TempDir out;
  const std::string dir = out / "Native Game";
  auto p = projects::Create({.Dir = dir, .Engine = e.root, .Native = true});
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_TRUE(p->Native);
  EXPECT_TRUE(projects::NeedsNative(*p));
  EXPECT_TRUE(project::Load(dir)->Native);
  const std::string build = read(dir + "/CMakeLists.txt");
  // The module path keeps its hyphen, while the CMake project name below turns it into an
  // underscore: Native Game gives native-game and native_game.
  EXPECT_NE(build.find("set(VORN_MODULE \"native-game\")"), std::string::npos) << build;
  EXPECT_NE(build.find("set(VORN_ROOT \"" + e.root + "\")"), std::string::npos);
  EXPECT_NE(build.find("project(native_game LANGUAGES CXX)"), std::string::npos);
  EXPECT_NE(read(dir + "/native/module.cpp").find("\"vorn/sdk/sdk.hpp\""), std::string::npos);

  // The skeleton declares one module, "game" 0.1.0, that the module registry takes.
  auto mods = native::Modules();
  // These modules come from the module.cpp.in included at the top, not from the copy just written
  // into the new project.
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0]->Info().ID, "game");
  EXPECT_EQ(mods[0]->Info().Version, "0.1.0");
  auto types = vorn::engine::base::NewTypes();
  ASSERT_TRUE(types);
  vorn::engine::module::Registry reg(*types, std::make_shared<vorn::script::bind::Registry>());
  // The registry takes engine modules, so the SDK modules are adapted first. Add is asserted
  // because Build is only meaningful once every module is in.
  for (auto& m : vorn::sdk::AdaptAll(mods)) ASSERT_TRUE(reg.Add(m));
  auto built = reg.Build();
  EXPECT_TRUE(built) << built.error().Text();

  // An engine path that CMake would read as more than a literal stays one literal.
  TempDir odd;
  // The quotes would end a CMake string early, and the dollar form would be expanded as a
  // variable.
  const std::string quirky = odd / "eng \"${x}\"";
  std::filesystem::create_directories(quirky);
  // Without the engine's module file this folder would not be recognized as an engine tree.
  std::filesystem::copy_file(e.root + "/CMakeLists.txt", quirky + "/CMakeLists.txt");
  ASSERT_TRUE(projects::Create({.Dir = odd / "q", .Engine = quirky, .Native = true}));
  // Each quote and the dollar sign gain a backslash, so the folder eng "${x}" is written as eng
  // \"\${x}\" and CMake reads the original path back.
  EXPECT_NE(read(odd / "q/CMakeLists.txt").find("set(VORN_ROOT \"" + odd.path() + "/eng \\\"\\${x}\\\"\")"),
            std::string::npos)
      << read(odd / "q/CMakeLists.txt");
}

}  // namespace newproject_test
