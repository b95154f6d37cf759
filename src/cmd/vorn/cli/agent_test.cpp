// The agent command line and the MCP server run as the real executable against a fresh
// project made from the 2D template.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace fs = std::filesystem;
using vorn::cmd::clitest::Captured;
namespace clitest = vorn::cmd::clitest;
using Json = nlohmann::ordered_json;

namespace {

// The executable with its standard input fed from text through a pipe (closed at the end
// of the text), standard output captured.
// Like execPiped, with a pause in the middle of the input: the first part is written,
// then during() runs, then the rest is written and the input closed.
// The command fed first, then during runs (given the path of the command's output so far),
// then rest is fed and the input closed.
Captured execPipedPause(std::vector<std::string> args, const std::string& dir, const std::string& first,
                        const std::function<void(const std::string& outPath)>& during, const std::string& rest);

Captured execPiped(std::vector<std::string> args, const std::string& dir, const std::string& input) {
  return execPipedPause(std::move(args), dir, input, nullptr, "");
}

Captured execPipedPause(std::vector<std::string> args, const std::string& dir, const std::string& input,
                        const std::function<void(const std::string& outPath)>& during, const std::string& rest) {
  clitest::Dir tmp;
  const std::string outPath = tmp.path + "/out", errPath = tmp.path + "/err";
  int in[2];
  if (::pipe(in) != 0) return {.code = -1, .out = "", .err = "pipe"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(in[1]);
    clitest::ExecChild(args, dir, tmp.path, in[0], outPath, errPath);
  }
  ::close(in[0]);
  auto feed = [&](const std::string& text) {
    for (size_t put = 0; put < text.size();) {
      ssize_t n = ::write(in[1], text.data() + put, text.size() - put);
      if (n <= 0) break;
      put += size_t(n);
    }
  };
  feed(input);
  if (during) during(outPath);
  feed(rest);
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Captured c;
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  c.out = clitest::ReadFile(outPath);
  c.err = clitest::ReadFile(errPath);
  return c;
}

struct AgentExe : ::testing::Test {
  clitest::Dir d;
  std::string game;
  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    game = d.path + "/game";
  }
};

}  // namespace

TEST_F(AgentExe, SceneCommandsWithTextJSONAndExitCodes) {
  Captured r = clitest::Exec({"scene", "tree", "scenes/main.vnscene"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("root  Root\n  Camera  #a0000000000000000000000000000001  [Camera2D]\n")) << r.out;

  r = clitest::Exec({"scene", "tree", "scenes/main.vnscene", "--json"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  Json tree = Json::parse(r.out);
  EXPECT_EQ(tree["ok"], true);
  EXPECT_EQ(tree["value"]["id"], "Root");

  // A new node, a field set on it, read back, then a dry run that writes nothing.
  r = clitest::Exec({"scene", "add-node", "scenes/main.vnscene", "Probe", "--json"}, game);
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(Json::parse(r.out)["files"], Json::array({"scenes/main.vnscene"}));
  r = clitest::Exec({"scene", "set", "scenes/main.vnscene", "Probe", "transform.position", "[3, 4]"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "set Root/Probe transform.position: [0, 0] \u2192 [3, 4]\nwrote scenes/main.vnscene\n");
  r = clitest::Exec({"scene", "get", "scenes/main.vnscene", "Probe", "transform.position"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[3, 4]\n");
  const std::string saved = clitest::ReadFile(game + "/scenes/main.vnscene");
  r = clitest::Exec({"scene", "set", "--dry-run", "scenes/main.vnscene", "Probe", "transform.position", "[5, 6]"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("dry run: nothing written\n")) << r.out;
  EXPECT_EQ(clitest::ReadFile(game + "/scenes/main.vnscene"), saved);
  r = clitest::Exec({"scene", "set", "--quiet", "scenes/main.vnscene", "Probe", "transform.position", "[7, 8]"}, game);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  // A transaction file named on the shell's command line counts from the shell's folder.
  clitest::WriteFile(d.path + "/edit.tx", "tx version=1 {\n  op \"rename\" {\n    node=\"Probe\"\n    name=\"Moved\"\n  }\n}\n");
  r = clitest::Exec({"scene", "apply", "scenes/main.vnscene", "--tx-file", "../edit.tx"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(clitest::ReadFile(game + "/scenes/main.vnscene").find("Moved"), std::string::npos);

  struct row {
    std::vector<std::string> args;
    int code;
    std::string out, errStart;
  };
  const row rows[] = {
      {{"scene"}, 2, "", "usage: vorn <group> <verb> <args>"},
      {{"scene", "frobnicate"}, 2, "", "vorn: unknown command scene frobnicate\nusage: vorn "},
      {{"scene", "get", "scenes/main.vnscene"}, 2, "", "vorn: scene.get needs node\nusage: vorn scene get <file> <node> [<path>]\n"},
      {{"scene", "get", "scenes/main.vnscene", "Moved", "--dry-run"}, 2, "", "vorn: unknown flag --dry-run\n"},
      {{"scene", "get", "scenes/main.vnscene", "Nobody"}, 1, "", "vorn: "},
      {{"scene", "get", "../outside.vnscene", "Root"}, 1, "", "vorn: vfs.bad_path: the path is outside the project"},
      {{"scene", "get", "scenes/main.vnscene", "Nobody", "--json"}, 1, "{\n  \"error\": ", ""},
      // scene.run plays in process: the whole 120 frames, then the state hash.
      {{"scene", "run", "scenes/main.vnscene"}, 0, "frames: 120\nhash: ", ""},
      {{"scene", "run", "scenes/main.vnscene", "--frames", "5", "--input", "1 press NoSuchAction"}, 1, "",
       "vorn: the project has no input action NoSuchAction\n"},
  };
  for (const auto& c : rows) {
    Captured x = clitest::Exec(c.args, game);
    EXPECT_EQ(x.code, c.code) << testing::PrintToString(c.args) << x.err;
    EXPECT_TRUE(x.out.starts_with(c.out)) << testing::PrintToString(c.args) << x.out;
    EXPECT_TRUE(x.err.starts_with(c.errStart)) << testing::PrintToString(c.args) << x.err;
  }
  r = clitest::Exec({"scene", "help"}, game);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("usage: vorn <group> <verb> <args> [--json] [--dry-run] [--strict] [--quiet] [--project dir]\n\n  anim add-event <file> <time> <name> [--payload v] [--mode v] [--dry-run]"))
      << r.out;
}

// The kit opens the project with the importers a run has: its commands see every kind of
// source, a read-only command costs the next import nothing, schema show lists the
// component's script methods and a node's view carries its scripts' fields.
TEST_F(AgentExe, TheKitSeesAndKeepsEveryImportedKind) {
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xff); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav += char((v >> (8 * i)) & 0xff); };
  const uint32_t samples = 400;
  u32(36 + samples * 2);
  wav += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  wav += "data";
  u32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) u16(uint16_t(i % 40 < 20 ? 1000 : -1000));
  const std::map<std::string, std::string> sources = {
      {"scripts/game/mover.vns", "package game\n\nscript Mover {\n\t@export\n\tvar speed float = 4\n}\n"},
      {"assets/beep.wav", wav},
      {"assets/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
      {"assets/walk.vnanim",
       "anim version=1 length=1 {\n  track \"Sprite\" prop=\"transform.position\" kind=vec2 {\n"
       "    key t=0 v=[0, 0] {}\n    key t=1 v=[1, 1] {}\n  }\n}\n"},
      {"assets/hero.vnctrl", "controller version=1 {\n  entry=\"Idle\"\n  state \"Idle\" {}\n}\n"},
  };
  for (const auto& [rel, bytes] : sources) clitest::WriteFile(game + "/" + rel, bytes);
  Captured r = clitest::Exec({"import"}, game);
  ASSERT_EQ(r.code, 0) << r.err << r.out;

  // A read-only command, then an import that imports nothing.
  r = clitest::Exec({"scene", "tree", "scenes/main.vnscene"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  r = clitest::Exec({"import"}, game);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("imported: 0, failed: 0"), std::string::npos) << r.out;

  r = clitest::Exec({"asset", "list", "--json"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> listed;
  const Json assets = Json::parse(r.out);
  for (const auto& a : assets["value"]) listed.insert(a["path"].get<std::string>());
  for (const auto& [rel, bytes] : sources) EXPECT_TRUE(listed.contains(rel)) << rel << " is not listed:\n" << r.out;
  r = clitest::Exec({"asset", "list", "--kind", "script"}, game);
  EXPECT_NE(r.out.find("  script  scripts/game/mover.vns\n"), std::string::npos) << r.out;
  r = clitest::Exec({"refs", "find", "assets/beep.wav"}, game);
  EXPECT_EQ(r.code, 0) << r.err;

  r = clitest::Exec({"schema", "show", "Body2D"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nmethods:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  ApplyImpulse(impulse Vec2)"), std::string::npos) << r.out;

  r = clitest::Exec({"scene", "add-comp", "scenes/main.vnscene", "Sprite", "Mover"}, game);
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  r = clitest::Exec({"scene", "get", "scenes/main.vnscene", "Sprite", "--json"}, game);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json v = Json::parse(r.out)["value"];
  ASSERT_TRUE(v.contains("scriptFields")) << v.dump(2);
  EXPECT_EQ(v["scriptFields"][0]["type"], v["scripts"][0]);
  EXPECT_EQ(v["scriptFields"][0]["fields"]["speed"], "4") << v.dump(2);
}

TEST_F(AgentExe, MCPServerOverAPipe) {
  std::string in;
  in += R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n";
  in += R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";
  in += R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n";
  in += R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"scene_add_node","arguments":{"file":"scenes/main.vnscene","name":"ViaMCP","dry-run":true}}})" "\n";
  in += R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"scene_add_node","arguments":{"file":"scenes/main.vnscene","name":"ViaMCP"}}})" "\n";
  in += R"({"jsonrpc":"2.0","id":5,"method":"resources/read","params":{"uri":"vorn://file/scenes/main.vnscene"}})" "\n";
  Captured r = execPiped({"mcp"}, game, in);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<Json> replies;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  ASSERT_EQ(replies.size(), 5u) << r.out;
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-03-26");
  // The program's own version, as the editor's endpoints report it.
  EXPECT_EQ(replies[0]["result"]["serverInfo"]["version"], std::string(vorn::engine::Version));
  EXPECT_GT(replies[1]["result"]["tools"].size(), 10u);
  EXPECT_EQ(replies[2]["result"]["structuredContent"]["dryRun"], true);
  EXPECT_EQ(replies[3]["result"]["isError"], false);
  EXPECT_EQ(replies[3]["result"]["structuredContent"]["files"], Json::array({"scenes/main.vnscene"}));
  EXPECT_NE(replies[4]["result"]["contents"][0]["text"].get<std::string>().find("ViaMCP"), std::string::npos);

  // Input cut inside a value: one parse error reply and exit status 1.
  r = execPiped({"mcp"}, game, R"({"jsonrpc":"2.0","id":1,"method":"pi)");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("-32700"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.starts_with("vorn mcp: ")) << r.err;
}

// Play-test screenshots without a display (how agents run): the hidden window takes the
// project's window size, so every pixel of the frame is drawn, at any size and through both
// ways in, the command line and the MCP tool. The template's scene is its clear colour
// with the orange square in the middle; an undrawn pixel reads pure black.
TEST_F(AgentExe, PlayTestShotsWithoutADisplayDrawTheWholeWindow) {
  clitest::Env env{"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER"};
  clitest::Env::Set("DISPLAY", nullptr);
  clitest::Env::Set("WAYLAND_DISPLAY", nullptr);
  clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
  const std::string projectFile = game + "/project.vorn";
  const std::string original = clitest::ReadFile(projectFile);
  // What is wrong with the shot at path, or empty.
  auto whole = [&](const std::string& path, int w, int h) -> std::string {
    const std::string png = clitest::ReadFile(game + "/" + path);
    auto img = vorn::platform::clip::DecodeImage(
        std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    if (!img) return path + ": " + img.error().Text();
    if (img->Width() != w || img->Height() != h)
      return path + " is " + std::to_string(img->Width()) + "x" + std::to_string(img->Height());
    int64_t black = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto c = img->At(x, y);
        black += c.R == 0 && c.G == 0 && c.B == 0;
      }
    if (black > 0) return path + ": " + std::to_string(black) + " pixels were not drawn";
    const auto mid = img->At(w / 2, h / 2);
    if (mid.R < 0xc0 || mid.G > 0xa0) return path + ": no orange square in the middle";
    return {};
  };
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    std::string text = original;
    text.replace(text.find("width=1280"), 10, "width=" + std::to_string(w));
    text.replace(text.find("height=720"), 10, "height=" + std::to_string(h));
    std::ofstream(projectFile, std::ios::trunc) << text;
    const std::string scale = std::to_string(w);
    Captured r = clitest::Exec({"scene", "run", "scenes/main.vnscene", "--frames", "3", "--shot", "2", "--scale", scale},
                               game);
    if (r.out.find("screenshots need") != std::string::npos || r.err.find("screenshots need") != std::string::npos)
      GTEST_SKIP() << "no offscreen video driver\n" << r.out << r.err;
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(whole(".vorn/cache/runs/main-s1-f2.png", w, h), "") << w << "x" << h << " from the command line";
    std::string in;
    in += R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n";
    in += R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";
    in += R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"scene_run","arguments":{"file":"scenes/main.vnscene","frames":3,"seed":9,"shot":"1","scale":)" +
          scale + "}}}\n";
    Captured m = execPiped({"mcp"}, game, in);
    ASSERT_EQ(m.code, 0) << m.err;
    std::istringstream lines(m.out);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    const Json reply = Json::parse(last, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << m.out;
    ASSERT_FALSE(reply["result"].value("isError", true)) << last.substr(0, 2000);
    const Json& shots = reply["result"]["structuredContent"]["value"]["shots"];
    ASSERT_EQ(shots.size(), 1u) << last.substr(0, 2000);
    EXPECT_EQ(whole(shots[0]["path"].get<std::string>(), w, h), "") << w << "x" << h << " through MCP";
  }
}

TEST_F(AgentExe, MCPWatchNotifiesSubscribers) {
  std::string in;
  in += R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n";
  in += R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";
  in += R"({"jsonrpc":"2.0","id":2,"method":"resources/subscribe","params":{"uri":"vorn://file/scenes/main.vnscene"}})" "\n";
  const std::string scene = game + "/scenes/main.vnscene";
  Captured r = execPipedPause(
      {"mcp", "--watch", "--interval", "50ms"}, game, in,
      [&](const std::string& outPath) {
        // Once the server has answered the subscription, change the subscribed scene and add
        // a scene until both notifications are out: a slow start (a sanitizer build) may
        // take its first look at the folder after the first change.
        auto said = [&](std::string_view what) { return clitest::ReadFile(outPath).find(what) != std::string::npos; };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!said(R"("id":2)") && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
          const bool updated = said("notifications/resources/updated"), listed = said("notifications/resources/list_changed");
          if (updated && listed) break;
          if (!updated) clitest::WriteFile(scene, clitest::ReadFile(scene) + "\n");
          if (!listed) clitest::WriteFile(game + "/scenes/extra" + std::to_string(i) + ".vnscene", "scene version=1 {\n}\n");
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      },
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  bool updated = false, listChanged = false;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    Json j = Json::parse(line);
    if (j.value("method", "") == "notifications/resources/updated" && j["params"]["uri"] == "vorn://file/scenes/main.vnscene")
      updated = true;
    if (j.value("method", "") == "notifications/resources/list_changed") listChanged = true;
  }
  EXPECT_TRUE(updated) << r.out;
  EXPECT_TRUE(listChanged) << r.out;
}
