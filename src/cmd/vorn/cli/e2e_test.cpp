// The whole path a user takes: a new project from the 2D template is checked, played
// headless with a trace, checked for determinism, has its script tests run, and is
// played in a hidden window on the software GL renderer with a script of its own while the
// probe's pieces parse an input schedule, assert on its nodes and take a screenshot of its
// first frame.
//
// With VORN_DOC_SHOT set to a file path, the reduced screenshot of the first frame is
// also written there (scripts/doc-shot.sh uses it for the documentation image).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/assembly/assembly.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/run/tools/agentrun.hpp"
#include "vorn/app/run/tools/probe.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
using clitest::Captured;

// The running scene seen through node addresses and field paths, enough for the probe's
// assertions: the root, "#<id>", child-name paths, the transform's position, rotation and
// scale, and the scalar and vector fields of components (by full or "engine."-less name).
class e2eSceneDoc final : public app::Document {
 public:
  explicit e2eSceneDoc(scene::Scene* s) : s_(s) {}

  errs::Status Node(std::string_view address) override {
    if (!find(address)) return std::unexpected(errs::Plain(std::string(address) + " names no node"));
    return {};
  }

  errs::Result<app::ReadValue> Read(std::string_view address, std::string_view path) override {
    auto h = find(address);
    if (!h) return std::unexpected(errs::Plain(std::string(address) + " names no node"));
    auto dot = path.find('.');
    if (dot == std::string_view::npos) return std::unexpected(errs::Plain(std::string(path) + " names no field"));
    std::string_view owner = path.substr(0, dot), field = path.substr(dot + 1);
    auto v = std::make_shared<schema::Value>();
    if (owner == "transform") {
      auto t = s_->Local(*h);
      if (field == "position.x") *v = schema::Value{.Kind = schema::Kind::Float32, .F = t.Position.X};
      else if (field == "position.y") *v = schema::Value{.Kind = schema::Kind::Float32, .F = t.Position.Y};
      else if (field == "rotation") *v = schema::Value{.Kind = schema::Kind::Float32, .F = t.Rotation};
      else if (field == "scale.x") *v = schema::Value{.Kind = schema::Kind::Float32, .F = t.Scale.X};
      else if (field == "scale.y") *v = schema::Value{.Kind = schema::Kind::Float32, .F = t.Scale.Y};
      else return std::unexpected(errs::Plain(std::string(path) + " is not a transform field"));
      return app::ReadValue{nullptr, std::move(v)};
    }
    const schema::Registry* reg = s_->Registry();
    const schema::TypeDescriptor* td = reg->ByName(owner);
    if (!td) td = reg->ByName("engine." + std::string(owner));
    if (!td) return std::unexpected(errs::Plain(std::string(owner) + " is not a component"));
    const schema::FieldDescriptor* fd = reg->Field(td->ID, field);
    if (!fd) return std::unexpected(errs::Plain(std::string(path) + " is not a field"));
    auto got = s_->GetProperty(*h, td->ID, fd->ID);
    if (!got) return std::unexpected(got.error());
    *v = std::move(*got);
    return app::ReadValue{fd, std::move(v)};
  }

  std::string Text(const app::ReadValue& rv) override {
    const schema::Value& v = *rv.Value;
    switch (v.Kind) {
      case schema::Kind::Bool: return v.I ? "true" : "false";
      case schema::Kind::Int32: case schema::Kind::Int64: return fmt::format("{}", v.I);
      case schema::Kind::Float32: case schema::Kind::Float64: return fmt::format("{}", v.F);
      case schema::Kind::Vec2: return fmt::format("[{}, {}]", v.V.X, v.V.Y);
      case schema::Kind::String: return "\"" + v.S + "\"";
      default: return "?";
    }
  }

  std::pair<bool, double> Number(const app::ReadValue& rv) override {
    switch (rv.Value->Kind) {
      case schema::Kind::Int32: case schema::Kind::Int64: case schema::Kind::Float32: case schema::Kind::Float64:
        return {true, rv.Value->AsFloat()};
      default: return {false, 0};
    }
  }

 private:
  std::optional<scene::NodeHandle> find(std::string_view a) const {
    if (a.empty() || a == "/" || a == "Root") return s_->Root();
    if (a.starts_with("#")) {
      auto id = core::ids::ParseNodeID(a.substr(1));
      if (!id) return std::nullopt;
      auto h = s_->Handle(*id);
      return s_->IsAlive(h) ? std::optional(h) : std::nullopt;
    }
    if (a.starts_with("/")) a.remove_prefix(1);
    if (a.starts_with("Root/")) a.remove_prefix(5);
    auto h = s_->Find(s_->Root(), a);
    return s_->IsAlive(h) ? std::optional(h) : std::nullopt;
  }

  scene::Scene* s_;
};

int e2eCount(const std::string& hay, std::string_view needle) {
  int n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

// Whether two colours differ by at most tol in every channel (the software rasteriser's
// blending may round differently from the reference).
bool e2eNear(format::image::RGBA a, format::image::RGBA b, int tol = 3) {
  return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol && std::abs(a.B - b.B) <= tol;
}

// Adds the Walker node and its script to a project made from the 2D template.
void addInputWalker(const std::string& root) {
  clitest::WriteFile(root + "/scripts/game/walker.vns",
                     "package game\n\nimport \"vorn/input\"\n\nscript Walker {\n\tfunc Update(dt float) {\n"
                     "\t\tp := node.Position()\n\t\tvar dx float = 0\n\t\tif input.Held(\"Jump\") {\n\t\t\tdx = 1\n\t\t}\n"
                     "\t\tnode.SetPosition(Vec2{p.X + dx, p.Y + input.Axis(\"Move\") * 2})\n\t}\n}\n");
  clitest::AddToMainScene(root,
               "  node \"a0000000000000000000000000000003\" name=\"Walker\" enabled=true layers=1 {\n"
               "    component \"engine.Script\" version=7 {\n"
               "      script \"game.game.Walker\" { }\n"
               "    }\n"
               "  }\n");
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
  }
  clitest::Dir d;
  std::string root;
};

TEST_F(EndToEnd, CommandsOfTheTemplateGame) {
  Captured r = clitest::Exec({"check", "game"}, d.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "check: ok\n");

  // A headless run with a trace: one frame event per frame, each with the zones of the
  // systems that ran in it.
  const std::string trace = d.path + "/trace.json";
  r = clitest::Exec({"run", "--headless", "--frames", "12", "--trace", trace}, root);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string t = clitest::ReadFile(trace);
  ASSERT_TRUE(t.starts_with(R"({"displayTimeUnit":"ms","traceEvents":[)")) << t.substr(0, 200);
  const int frames = e2eCount(t, R"({"name":"frame )");
  EXPECT_EQ(frames, 12) << t.substr(0, 400);
  EXPECT_GT(e2eCount(t, R"("ph":"X")"), frames) << "no system zones in the trace";
  EXPECT_TRUE(t.ends_with("]}\n"));

  // Two passes from the same seed give the same state hashes at every checkpoint.
  r = clitest::Exec({"test", "--determinism", "--frames", "90", "--every", "30"}, root);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("determinism: ok, 90 frames, ")) << r.out << r.err;
}

// A run without a frame limit ended by any of the signals a user or a service manager
// sends closes the same clean way: exit 0, the trace written, the index lock released.
TEST_F(EndToEnd, EndingSignalsCloseTheRunCleanly) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string trace = d.path + "/trace-" + std::to_string(sig) + ".json";
    bool sent = false;
    Captured r = clitest::Exec({"run", "--headless", "--trace", trace}, root, {}, 120, [&](pid_t pid) {
      // The run routes the signals once its loop is about to start.
      for (int i = 0; i < 6000 && !sent; ++i) {
        if (clitest::Catches(pid, sig) && ::kill(pid, sig) == 0) sent = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    ASSERT_TRUE(sent) << sig;
    EXPECT_EQ(r.code, 0) << sig << r.err;
    EXPECT_TRUE(clitest::ReadFile(trace).starts_with(R"({"displayTimeUnit":"ms")")) << sig;
    EXPECT_FALSE(fs::exists(root + "/.vorn/cache/index.lock")) << sig;
  }
}

// A windowed run without a display says once that nobody can see it, and paces its frames
// although the invisible window gives no vertical sync.
TEST_F(EndToEnd, AWindowWithoutADisplayIsAnnouncedAndPaced) {
  for (const char* display : {"", ":4093"}) {
    Captured r = clitest::Exec({"run", "--frames", "3"}, root, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    if (r.err.find("video_driver=offscreen") == std::string::npos) GTEST_SKIP() << "no offscreen video driver\n" << r.err;
    EXPECT_EQ(r.code, 0) << display << r.err;
    EXPECT_EQ(e2eCount(r.err, "no display could be opened"), 1) << display << r.err;
    EXPECT_NE(r.err.find("run with --headless"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frames are paced by a limit fps=60"), std::string::npos) << display << r.err;
  }
}

// The editor without a display says that it needs one and ends, instead of running a
// window nobody can see until it is killed.
TEST_F(EndToEnd, TheEditorWithoutADisplaySaysItNeedsOne) {
  for (const char* display : {"", ":4093"}) {
    Captured r = clitest::Exec({"edit", "--frames", "3"}, root, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    if (r.err.find("SDL_Init failed") != std::string::npos || r.err.find("SDL 2 cannot be loaded") != std::string::npos)
      GTEST_SKIP() << "the window system does not start\n" << r.err;
    EXPECT_EQ(r.code, 1) << display << r.err;
    EXPECT_NE(r.err.find("vorn: platform.no_display: the editor needs a display"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock")) << "no editor ran";
  }
}

// Commands without a window open no desktop library: SDL 2, Xlib and libdbus, with the
// sound, Wayland and X11 libraries they pull in, are loaded by the window's platform
// when it starts, the TLS library by the first https connection and the XML reader by
// the first SVG file. The loader's own log (LD_DEBUG) names every library the process
// loads, at start-up and later.
TEST_F(EndToEnd, CommandsWithoutAWindowLoadNoDesktopLibrary) {
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"import"}, {"run", "--headless", "--frames", "3"}};
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string prefix = d.path + "/ld-" + std::to_string(i);
    Captured r = clitest::Exec(commands[i], root, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", prefix}});
    ASSERT_EQ(r.code, 0) << commands[i][0] << r.err;
    std::string log;
    for (const auto& e : fs::directory_iterator(d.path))
      if (e.path().string().starts_with(prefix + ".")) log += clitest::ReadFile(e.path().string());
    ASSERT_NE(log.find("libstdc++"), std::string::npos) << "no loader log for " << commands[i][0];
    for (const char* lib : {"libSDL2", "libX11", "libxcb", "libdbus-1", "libsystemd", "libasound", "libpulse",
                            "libwayland", "libssl", "libexpat"}) {
      EXPECT_EQ(log.find(lib), std::string::npos) << commands[i][0] << " loads " << lib;
    }
  }
}

// A window without a loadable SDL 2 fails with a clear error, as a failing SDL start does;
// the commands without a window do not notice.
TEST_F(EndToEnd, AWindowWithoutSdlFailsClearly) {
  const std::string libs = d.path + "/libs";
  for (const char* f : {"libSDL2-2.0.so.0", "libSDL2.so"}) clitest::WriteFile(libs + "/" + f, "not a library");
  const std::map<std::string, std::string> env = {{"LD_LIBRARY_PATH", libs}};
  Captured r = clitest::Exec({"run", "--frames", "3"}, root, env);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("platform.init: SDL 2 cannot be loaded"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(libs + "/libSDL2-2.0.so.0"), std::string::npos) << r.err;
  r = clitest::Exec({"check"}, root, env);
  EXPECT_EQ(r.code, 0) << r.err;
  r = clitest::Exec({"run", "--headless", "--frames", "3"}, root, env);
  EXPECT_EQ(r.code, 0) << r.err;
}

// A trace that cannot be written fails the run.
TEST_F(EndToEnd, ATraceThatCannotBeWrittenFailsTheRun) {
  clitest::WriteFile(d.path + "/plain", "a file, not a folder");
  Captured r = clitest::Exec({"run", "--headless", "--frames", "2", "--trace", d.path + "/plain/trace.json"}, root);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("vorn: vfs.io: cannot write the trace file"), std::string::npos) << r.err;
}

// Hostile projects: what a run warns about or refuses, the check reports first, with the
// file and the position, under the code the problem has where it has one.
TEST_F(EndToEnd, CheckReportsWhatTheRunWarnsAboutOrRefuses) {
  auto replace = [](const std::string& file, const std::string& pattern, const std::string& with) {
    clitest::WriteFile(file, std::regex_replace(clitest::ReadFile(file), std::regex(pattern), with,
                                                std::regex_constants::format_first_only));
  };
  struct hostile {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string check;  // a pattern of the check's report line
    int checkCode;
    std::string run;  // what the run says about it
    int runCode;
  };
  const std::vector<hostile> cases = {
      {"a prefab instancing itself",
       [&](const std::string& g) {
         clitest::WriteFile(g + "/prefabs/loop.vnprefab.meta",
                            "meta version=1 {\n  id=\"c0000000000000000000000000000001\"\n  importer=\"prefab\"\n"
                            "  importerVersion=1\n  settings {}\n}\n");
         clitest::WriteFile(g + "/prefabs/loop.vnprefab",
                            "prefab version=1 {\n  node \"d0000000000000000000000000000001\" name=\"Loop\" {\n"
                            "    node \"d0000000000000000000000000000002\" prefab=asset(\"c0000000000000000000000000000001\") { }\n"
                            "  }\n}\n");
         clitest::AddToMainScene(g, "  node \"a0000000000000000000000000000009\" prefab=asset(\"c0000000000000000000000000000001\") { }\n");
       },
       R"(scenes/main\.vnscene:\d+:3: warning prefab\.cycle: prefab instance .* prefab contains an instance of itself)", 0,
       "prefab.cycle: prefab contains an instance of itself", 0},
      {"a malformed asset id in a component field",
       [&](const std::string& g) {
         replace(g + "/scenes/main.vnscene", R"(sprite=asset\("[0-9a-f]+"\))", R"(sprite=asset("../../etc/passwd"))");
       },
       R"(scenes/main\.vnscene:\d+:7: warning: ids\.bad_format)", 0, "ids.bad_format", 0},
      {"a .meta file with a malformed id",
       [&](const std::string& g) { replace(g + "/scenes/main.vnscene.meta", R"(id="[0-9a-f]+")", R"(id="not-an-id")"); },
       R"(scenes/main\.vnscene\.meta: error: ids\.bad_format.*left out of imports and runs)", 1,
       "main.vnscene.meta: error: ids.bad_format: identifier must be 32 hex characters", 1},
      {"an unknown component type",
       [&](const std::string& g) {
         clitest::AddToMainScene(g, "  node \"a0000000000000000000000000000007\" name=\"X\" {\n"
                       "    component \"engine.NoSuchThing\" version=1 { }\n  }\n");
       },
       R"(scenes/main\.vnscene:\d+:5: warning: unknown component type engine\.NoSuchThing)", 0,
       "unknown component preserved type=engine.NoSuchThing", 0},
      {"a script of another module",
       [&](const std::string& g) {
         clitest::AddToMainScene(g, "  node \"a0000000000000000000000000000007\" name=\"X\" {\n"
                       "    component \"engine.Script\" version=7 {\n      script \"other.game.Game\" { }\n    }\n  }\n");
       },
       R"(scenes/main\.vnscene:\d+:7: warning: unknown script type other\.game\.Game)", 0,
       "script type is not compiled", 0},
      {"two nodes with one id",
       [&](const std::string& g) { clitest::AddToMainScene(g, "  node \"a0000000000000000000000000000001\" name=\"Again\" { }\n"); },
       R"(scenes/main\.vnscene:\d+:3: warning: duplicate node id a0000000000000000000000000000001)", 0,
       "duplicate node id a0000000000000000000000000000001", 0},
      // After a good import the cache still holds the scene as it was: the run must not
      // play that while the check fails the file.
      {"a main scene cut off after its last import",
       [&](const std::string& g) {
         ASSERT_EQ(clitest::Exec({"import"}, g).code, 0);
         const std::string text = clitest::ReadFile(g + "/scenes/main.vnscene");
         clitest::WriteFile(g + "/scenes/main.vnscene", text.substr(0, text.size() / 2));
       },
       R"(scenes/main\.vnscene: error: asset\.import_failed: cannot parse the document)", 1,
       "the main scene failed to import", 1},
      {"a main scene emptied after its last import",
       [&](const std::string& g) {
         ASSERT_EQ(clitest::Exec({"import"}, g).code, 0);
         clitest::WriteFile(g + "/scenes/main.vnscene", "");
       },
       R"(scenes/main\.vnscene: error: asset\.import_failed: the asset source is empty)", 1,
       "the main scene failed to import", 1},
      // A word is no time: it once read as 0, so the clip imported and the check passed.
      {"a clip key at t=inf",
       [&](const std::string& g) {
         clitest::WriteFile(g + "/assets/c.vnanim",
                            "anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=inf v=1 {}\n  }\n}\n");
       },
       R"(assets/c\.vnanim: error: asset\.import_failed: ANM001: asset\.bad_artifact: line 3: the key time is not a number)",
       1, "import failed path=assets/c.vnanim", 0},
      {"numbers a transform cannot hold",
       [&](const std::string& g) {
         replace(g + "/scenes/main.vnscene", R"(position=\[0, 0\])", "position=[NaN, 1]");
         replace(g + "/scenes/main.vnscene", R"(rotation=0\n)", "rotation=NaN\n");
       },
       R"(scenes/main\.vnscene:\d+:7: warning: transform rotation cannot be read as finite numbers, the default is used)", 0,
       "transform position cannot be read as finite numbers", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = "hostile" + std::to_string(++n);
    ASSERT_EQ(clitest::Exec({"new", dir}, d.path).code, 0);
    const std::string game = d.path + "/" + dir;
    c.make(game);
    Captured r = clitest::Exec({"check"}, game);
    EXPECT_EQ(r.code, c.checkCode) << c.name << "\n" << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.check))) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.empty(), c.checkCode != 0) << c.name << r.out;
    r = clitest::Exec({"run", "--headless", "--frames", "2"}, game);
    EXPECT_EQ(r.code, c.runCode) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.run), std::string::npos) << c.name << "\n" << r.err;
  }
}

// A model that a module's importer refuses (a vertex that is not a number) fails the
// import and fails the check too, under its own path: the check imports with every
// importer the project's runs have.
TEST_F(EndToEnd, CheckReportsAnAssetWhoseImportFails) {
  clitest::WriteFile(root + "/assets/broken.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
  Captured imp = clitest::Exec({"import"}, root);
  EXPECT_EQ(imp.code, 1) << imp.out << imp.err;
  EXPECT_NE(imp.out.find("failed: 1"), std::string::npos) << imp.out;
  Captured chk = clitest::Exec({"check"}, root);
  EXPECT_EQ(chk.code, 1) << chk.out << chk.err;
  EXPECT_EQ(chk.out.find("check: ok"), std::string::npos) << chk.out;
  EXPECT_NE(chk.err.find("assets/broken.obj: error: asset.import_failed: cannot parse the obj"), std::string::npos)
      << chk.err;
  EXPECT_NE(chk.err.find("malformed number \"nan\" line=2"), std::string::npos) << chk.err;
}

TEST_F(EndToEnd, ScriptTestsOfTheProject) {
  // A script and a test of it in the template's package folder, beside its own script.
  clitest::WriteFile(root + "/scripts/game/score.vns",
                     "package game\n\nfunc Double(x int) int {\n\treturn x * 2\n}\n");
  clitest::WriteFile(root + "/scripts/game/score_test.vns",
                     "package game\n\nimport \"vorn/testing\"\n\n"
                     "func TestDouble() {\n\ttesting.Equal(Double(21), 42)\n}\n");
  // The import gives the new scripts their .meta files; the check then finds nothing.
  Captured r = clitest::Exec({"import"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = clitest::Exec({"check"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = clitest::Exec({"test", "-v"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("--- PASS: game/game.TestDouble (")) << r.out << r.err;
  EXPECT_NE(r.out.find("ok\t1 tests ("), std::string::npos) << r.out << r.err;
}

// Headless, the game takes input only from a probe or a recording. A scripted press moves
// the walker; the recording of that run, replayed in a fresh run without the probe, brings
// the walker to the same place and the world to the same state hash. The hash leaves out
// the input service itself: a replay writes action results, not the evaluation traces
// (which context reached an action, injected values) that a live run keeps.
// The editor's play-test child: the real executable with "--tool agent-run" in the
// project's folder, the request as JSON (in one argument and in a file), one
// JSON line back. Headless: no screenshots.
TEST_F(EndToEnd, TheAgentRunToolPlaysARequestAndAnswersOneJsonLine) {
  addInputWalker(root);
  const std::string request = R"({"frames": 20, "input": "2-7 hold Jump", "watch": ["Walker", "Nobody"],
      "asserts": ["@20 Walker.transform.position.x == 6", "@1 Walker.transform.position.x > 0"]})";
  Captured r = clitest::Exec({"--tool", "agent-run", "--frames", "99", "--request", request}, root, {{"SDL_AUDIO_DRIVER", "dummy"}});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(r.out.ends_with("}\n")) << r.out;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  const auto res = nlohmann::json::parse(r.out);
  EXPECT_FALSE(res.contains("error")) << r.out;
  const auto& rep = res.at("report");
  EXPECT_EQ(rep.at("frames"), 20) << "the request's frames win over the flag";
  EXPECT_EQ(rep.at("hash").get<std::string>().size(), 64u);
  ASSERT_EQ(rep.at("checks").size(), 2u) << r.out;
  EXPECT_EQ(rep["checks"][0]["ok"], true) << "Jump held from frame 3 to frame 8: " << r.out;
  EXPECT_EQ(rep["checks"][1]["ok"], false) << r.out;
  EXPECT_EQ(rep["checks"][1]["value"], "0");
  ASSERT_EQ(rep.at("tracks").size(), 2u);
  EXPECT_EQ(rep["tracks"][0]["frames"], nlohmann::json::array({0, 5, 10, 15, 20}));
  EXPECT_EQ(rep["tracks"][0]["at"][4][0], 6.0);
  EXPECT_EQ(rep["tracks"][1]["error"], "no node Nobody in the running scene");
  EXPECT_FALSE(rep.contains("shots"));

  // The same request from a file, as a request too long for one argument comes, gives the
  // same state.
  clitest::WriteFile(d.path + "/request.json", request);
  Captured again = clitest::Exec({"--tool", "agent-run", "--request-file", d.path + "/request.json"}, root);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out)["report"]["hash"], rep["hash"]);

  // A failing run is still status 0 with its error in the line; a bad request is 2.
  r = clitest::Exec({"--tool", "agent-run", "--request", R"({"input": "1 press Levitate"})"}, root);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["error"], "the project has no input action Levitate");
  r = clitest::Exec({"--tool", "agent-run", "--request", "{not json"}, root);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("agent-run: ")) << r.err;
  EXPECT_EQ(r.out, "");
}

// The play test in process on a hidden window under a private X server with Mesa: input,
// an assertion, a watched node and screenshots through the template's camera, the first
// one compared with its reference image.
TEST_F(EndToEnd, APlayTestShootsThroughTheCameraOnAHiddenWindow) {
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::SoftwareDisplay screen(display, d.path);
  addInputWalker(root);
  auto p = openProject(root);
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  auto run = app::run::tools::AgentRunner({}, &clitest::Wired());

  app::agent::RunRequest req{.Camera = "Camera",
                             .Scene = {},
                             .Frames = 10,
                             .Seed = 7,
                             .Watch = {"Walker"},
                             .Input = "0-29 hold Jump",
                             .Asserts = {"@10 Walker.transform.position.x == 10"},
                             .Shots = {3, 1, 3},
                             .ShotWidth = 320};
  auto [rep, err] = run(*p, req);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(rep.Frames, 10);
  ASSERT_EQ(rep.Checks.size(), 1u);
  EXPECT_TRUE(rep.Checks[0].OK) << rep.Checks[0].Value << rep.Checks[0].Error;
  ASSERT_EQ(rep.Tracks.size(), 1u);
  EXPECT_EQ(rep.Tracks[0].At.back()[0], 10.0f);
  ASSERT_EQ(rep.Shots.size(), 2u) << "a repeated frame is one shot, in frame order";
  EXPECT_EQ(rep.Shots[0].Frame, 1);
  EXPECT_EQ(rep.Shots[1].Frame, 3);
  for (const auto& s : rep.Shots) {
    EXPECT_TRUE(s.Error.empty()) << s.Error;
    EXPECT_EQ(s.ViewSignature.size(), 64u);
    EXPECT_EQ(s.Width, 320);
    EXPECT_TRUE(fs::exists(root + "/" + s.Path)) << s.Path;
  }
  EXPECT_EQ(rep.Shots[0].Path, ".vorn/cache/runs/main-s7-f1.png");
  auto small = platform::clip::DecodeImage(rep.Shots[0].PNG);
  ASSERT_TRUE(small) << small.error().Text();
  EXPECT_TRUE(e2eNear(small->At(small->Width() / 2, small->Height() / 2), {0xe0, 0x7b, 0x39, 0xff}));
  clitest::ExpectImageLike(*small, "src/cmd/vorn/cli/testdata/playtest-shot.png");

  // A camera the scene lacks is the document's error; nothing was stepped.
  req.Camera = "NoCamera";
  auto [none, err2] = run(*p, req);
  ASSERT_TRUE(err2);
  EXPECT_EQ(none.Frames, 0);
}

TEST_F(EndToEnd, ScriptedInputMovesANodeAndItsRecordingReplays) {
  wire();
  addInputWalker(root);
  auto p = openProject(root);
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  auto schedule = app::run::tools::parseInput("2-7 hold Jump; 4 axis Move 0.5; 9 axis Move -1; 12 axis Move 0");
  ASSERT_TRUE(schedule.has_value()) << schedule.error().Text();

  struct outcome {
    float x = 0, y = 0;
    core::rewind::Digest hash{};
    std::string recording;
  };
  auto play = [&](const std::string& replay) {
    outcome out;
    app::run::Config cfg = clitest::PlayConfig(1);
    cfg.Logger = core::log::New({});
    auto opened = app::run::Open(*p, {}, cfg);
    EXPECT_TRUE(opened.has_value()) << opened.error().Text();
    if (!opened) return out;
    auto& game = **opened;
    engine::World* w = game.Engine()->MainWorld();
    modules::input::Service* svc = modules::input::Of(w);
    EXPECT_NE(svc, nullptr);
    if (!svc) return out;
    auto input = app::run::tools::InputOf(w);
    app::run::tools::injector inj{replay.empty() ? *schedule : std::vector<app::run::tools::inject>{}, input.get()};
    if (replay.empty()) {
      svc->Record({"game", 1, 60});
    } else {
      auto meta = svc->Replay(replay);
      EXPECT_TRUE(meta.has_value()) << meta.error().Text();
    }
    for (int64_t n = 0; n < 20; ++n) {
      EXPECT_TRUE(inj.frame(n));
      EXPECT_TRUE(game.Engine()->Step(game.Driver())) << "frame " << n;
    }
    out.recording = svc->StopRecording();
    auto h = game.Scene->Find(game.Scene->Root(), "Walker");
    out.x = game.Scene->Local(h).Position.X;
    out.y = game.Scene->Local(h).Position.Y;
    core::rewind::Hasher hs;
    if (w->Time) w->Time->Hash(hs);
    if (w->Random) hs.U64(w->Random->State());
    w->EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
      if (id == "input.service") return;
      core::rewind::Keyframer* k = v.Ptr<core::rewind::Keyframer>();
      if (!k)
        if (auto* pr = v.Ptr<core::rewind::Provider>()) k = pr->Keyframer();
      if (!k) return;
      hs.String(id);
      k->Hash(hs);
    });
    out.hash = hs.Sum();
    return out;
  };

  outcome live = play("");
  EXPECT_EQ(live.x, 6.0f) << "Jump was held from frame 3 to frame 8";
  EXPECT_EQ(live.y, 5.0f - 6.0f) << "Move 0.5 for five frames, then -1 for three";
  ASSERT_NE(live.recording.find("vninput 1\nproject game\nseed 1\n"), std::string::npos) << live.recording;

  outcome again = play(live.recording);
  EXPECT_EQ(again.x, live.x);
  EXPECT_EQ(again.y, live.y);
  EXPECT_EQ(again.hash, live.hash);
}

// The probe pieces composed with the run host as a play test composes them, on a hidden
// window under a private X server with Mesa's software renderer.
TEST_F(EndToEnd, ProbeDrivesAssertsAndShootsTheFirstFrame) {
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::SoftwareDisplay screen(display, d.path);
  wire();

  // A node without a picture that a script walks one unit a frame while the template's
  // Jump action is held and moves down by twice the Move axis, so the assertions see
  // scripted input drive the game and the first frame still shows the template as made.
  addInputWalker(root);

  // The script and the assertions parse before the game opens.
  auto schedule = app::run::tools::parseInput("0-29 hold Jump; 10 axis Move 0.5");
  ASSERT_TRUE(schedule.has_value()) << schedule.error().Text();
  EXPECT_EQ(*schedule, (std::vector<app::run::tools::inject>{
                           {0, "Jump", 1}, {30, "Jump", 0}, {10, "Move", 0.5f}}));
  const std::vector<std::string> asserts = {
      "@0 exists Camera",
      "Sprite.transform.position.x ~= 0",
      "@5 Camera.Camera2D.zoom == 64",
      "@5 Sprite.SpriteRenderer.size == [2, 2]",
      "gone Enemy",
      "@40 exists Sprite",
      "@10 Walker.transform.position.x == 10",
      "@15 Walker.transform.position.y == 5",
  };
  auto checks = app::run::tools::parseChecks(asserts);
  ASSERT_TRUE(checks.has_value()) << checks.error().Text();

  auto opened = clitest::OpenToPlay(root, clitest::PlayConfig(1, /*hidden=*/true));
  ASSERT_TRUE(opened);
  auto& game = *opened;

  // The schedule goes through the input module's service of the game's world.
  auto input = app::run::tools::InputOf(game.Engine()->MainWorld());
  ASSERT_NE(input, nullptr) << "the played world has no input service";
  app::run::tools::injector inj{*schedule, input.get()};

  e2eSceneDoc doc(game.Scene.get());
  for (auto& c : *checks) c.run(doc, 0);
  const int64_t total = 30;
  std::optional<errs::Result<format::image::Image>> captured;
  int64_t n = 0;
  while (n < total) {
    if (inj.input) {
      ASSERT_TRUE(inj.frame(n)) << "frame " << n;
    }
    if (n + 1 == 1)
      game.Engine()->CaptureFrame([&](errs::Result<format::image::Image> img) { captured = std::move(img); });
    ASSERT_TRUE(game.Engine()->Step(game.Driver())) << "the game stopped at frame " << n + 1;
    ++n;
    for (auto& c : *checks) c.run(doc, n);
  }

  std::vector<app::agent::Check> results;
  for (auto& c : *checks) results.push_back(c.finish(n));
  const bool expectOK[] = {true, true, true, true, true, false, true, true};
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].OK, expectOK[i]) << results[i].Assert << " value=" << results[i].Value
                                          << " error=" << results[i].Error;
  }
  EXPECT_EQ(results[0].Frame, 0);
  EXPECT_EQ(results[1].Frame, 0) << "an assertion without a frame reports when it first held";
  EXPECT_EQ(results[2].Value, "64");
  EXPECT_EQ(results[5].Error, "the run ended at frame 30 before frame 40");
  EXPECT_EQ(results[6].Value, "10") << "the injected Jump moved the walker once a frame";
  EXPECT_EQ(results[7].Value, "5") << "the injected Move axis moved the walker from frame 10";

  // The first frame: the template's orange square in the middle of the dark clear colour.
  ASSERT_TRUE(captured.has_value()) << "no frame was drawn";
  ASSERT_TRUE(captured->has_value()) << captured->error().Text();
  const format::image::Image& img = **captured;
  ASSERT_GT(img.Width(), 0);
  EXPECT_TRUE(e2eNear(img.At(img.Width() / 2, img.Height() / 2), {0xe0, 0x7b, 0x39, 0xff}))
      << "centre " << int(img.At(img.Width() / 2, img.Height() / 2).R);
  EXPECT_TRUE(e2eNear(img.At(2, 2), {0x0a, 0x0d, 0x12, 0xff})) << "corner " << int(img.At(2, 2).R);

  auto [shot, err] = app::run::tools::shot(root, "main-s1", 1, 640, img);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(shot.Path, ".vorn/cache/runs/main-s1-f1.png");
  EXPECT_EQ(shot.Width, 640);
  EXPECT_EQ(shot.Height, 640 * img.Height() / img.Width());
  const std::string full = clitest::ReadFile(root + "/" + shot.Path);
  EXPECT_TRUE(full.starts_with("\x89PNG")) << shot.Path;
  if (const char* out = std::getenv("VORN_DOC_SHOT"); out && *out) {
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(shot.PNG.data()),
                                               std::streamsize(shot.PNG.size()));
  }

  // The state hash of the played world covers the scene.
  auto hasher = core::rewind::NewHasher();
  auto state = app::run::WorldHash(*game.Engine()->MainWorld(), hasher);
  EXPECT_NE(std::ranges::find(state.Covered, "scene"), state.Covered.end());
  game.Close();
}

}  // namespace
}  // namespace vorn::cmd
