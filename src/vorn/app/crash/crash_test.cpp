#include "vorn/app/crash/crash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/engine/recorder/recorder.hpp"

namespace vorn::app::crash {
namespace {

namespace fs = std::filesystem;
namespace vlog = vorn::core::log;

struct crashTemp {
  fs::path dir;
  crashTemp() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-crash-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  ~crashTemp() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string crashRead(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(CrashRing, KeepsTheMostRecentLinesInOrder) {
  auto ring = std::make_shared<Ring>(3);
  auto l = vlog::New({ring});
  for (int i = 0; i < 5; ++i) l->Log("engine", vlog::Level::INFO, "line " + std::to_string(i), vlog::F("n", i));
  auto lines = ring->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" INFO [engine] line 2 n=2"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("line 4"), std::string::npos);
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
}

TEST(CrashRing, OneLinePerRecordAndNoSecrets) {
  auto ring = std::make_shared<Ring>(8);
  auto l = vlog::New({ring});
  l->Log("mcp", vlog::Level::INFO, "two\nlines\tand a bell\x07", vlog::F("token", "s3cr3t"),
         vlog::F("Authorization", "Bearer abc"), vlog::F("apiKey", "k"), vlog::F("url", "https://al:pw@host/x?y=1"),
         vlog::F("path", "/a\nb"));
  l->Log("net", vlog::Level::WARN, "GET http://user:hunter2@127.0.0.1:9/feed with Bearer zzz failed");
  auto lines = ring->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("two\\nlines\\tand a bell\\x07 token=[redacted] Authorization=[redacted] apiKey=[redacted] "
                          "url=\"https://[redacted]@host/x?y=1\" path=\"/a\\nb\""),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("GET http://[redacted]@127.0.0.1:9/feed with Bearer [redacted] failed"), std::string::npos)
      << lines[1];
  for (const std::string& line : lines)
    for (std::string_view secret : {"s3cr3t", "abc", "hunter2", "zzz", "al:pw"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(CrashWrite, WritesEveryPartAndHidesTheHomeFolder) {
  crashTemp t;
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  auto ring = std::make_shared<Ring>(10);
  auto l = vlog::New({ring});
  l->Log("engine", vlog::Level::ERROR, "failed in " + home + "/game");
  engine::recorder::Recorder rec(16);
  core::ids::NodeID gone{0x1234567890abcdefULL, 1};
  rec.Add(engine::recorder::Kind::Spawn, gone, {}, "Enemy", "");

  Details d;
  d.Root = t.dir.string();
  d.Kind = "panic";
  d.Where = "run";
  d.Value = "boom";
  d.HasValue = true;
  d.HostStack = "frame one\n";
  d.Recorder = &rec;
  d.NodeName = [](core::ids::NodeID id) { return id.String().substr(0, 8); };
  d.Scene = "scene version=1 {\n}\n";
  d.Ring = ring.get();
  d.Extra = {{"project", "Game"}, {"modules", "engine,script"}};
  auto dir = Write(d);
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(fs::path(*dir).parent_path(), t.dir / ".vorn" / "crash");

  std::string info = crashRead(fs::path(*dir) / "info.vntext");
  EXPECT_EQ(info.rfind("crash {\n", 0), 0u) << info;
  for (std::string want : {"kind=\"panic\"", "where=\"run\"", "message=\"boom\"", "version=\"0.12.5\"",
                           "project=\"Game\"", "modules=\"engine,script\""})
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
  EXPECT_LT(info.find("project="), info.find("modules="));
  EXPECT_EQ(crashRead(fs::path(*dir) / "host.stack"), "frame one\n");
  EXPECT_TRUE(fs::exists(fs::path(*dir) / "script.stack"));
  EXPECT_FALSE(fs::exists(fs::path(*dir) / "trace.json"));  // no tracer
  EXPECT_NE(crashRead(fs::path(*dir) / "events.log").find("12345678"), std::string::npos);
  EXPECT_EQ(crashRead(fs::path(*dir) / "scene.vnscene"), d.Scene);
  std::string log = crashRead(fs::path(*dir) / "log.txt");
  if (!home.empty() && home != "/") {
    EXPECT_EQ(log.find(home), std::string::npos) << log;
    EXPECT_NE(log.find("failed in ~/game"), std::string::npos) << log;
  }

  // A second bundle in the same millisecond gets its own folder.
  auto again = Write(d);
  auto third = Write(d);
  ASSERT_TRUE(again && third);
  EXPECT_NE(*again, *dir);
  EXPECT_NE(*third, *again);
}

TEST(CrashWrite, WithoutSceneBytesThereIsNoSceneFileAndAnUnmakeableFolderFails) {
  crashTemp t;
  Details d;
  d.Root = t.dir.string();
  d.Kind = "fault";
  d.Where = "Player";
  auto dir = Write(d);
  ASSERT_TRUE(dir);
  EXPECT_FALSE(fs::exists(fs::path(*dir) / "scene.vnscene"));
  EXPECT_FALSE(fs::exists(fs::path(*dir) / "events.log"));
  EXPECT_EQ(crashRead(fs::path(*dir) / "info.vntext").find("message"), std::string::npos);

  // A file where the crash folder should be.
  std::ofstream(t.dir / "blocked").put('x');
  d.Folder = (t.dir / "blocked" / "crash").string();
  EXPECT_FALSE(Write(d));
}

// Only the home folder itself turns into "~": a longer folder name that starts with the
// same letters is someone else's and stays as it is.
TEST(CrashWrite, HidesOnlyTheHomeFolderItself) {
  crashTemp t;
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/al", 1);
  struct restoreHome {
    std::string v;
    ~restoreHome() { ::setenv("HOME", v.c_str(), 1); }
  } restore{saved};

  struct tc {
    std::string in, want;
  };
  for (const auto& c : std::vector<tc>{
           {"/home/al/game/main.vns:3", "~/game/main.vns:3"},
           {"at /home/al", "at ~"},
           {"cd /home/al; ls", "cd ~; ls"},
           {"/home/alice/game", "/home/alice/game"},
           {"/home/al.old/x and /home/al/y", "/home/al.old/x and ~/y"},
           {"/home/al_2 /home/al-3", "/home/al_2 /home/al-3"},
       }) {
    Details d;
    d.Root = t.dir.string();
    d.Kind = "panic";
    d.Where = "run";
    d.HostStack = c.in;
    auto dir = Write(d);
    ASSERT_TRUE(dir) << dir.error().Text();
    EXPECT_EQ(crashRead(fs::path(*dir) / "host.stack"), c.want) << c.in;
  }
}

}  // namespace
}  // namespace vorn::app::crash
