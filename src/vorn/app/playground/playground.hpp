// The playground: a sandbox inside the executable that builds script snippets and plays
// documentation scenes with no project on disk. It holds one engine assembly of the
// playground catalogue (type tables, binding registry, module manifest and sections),
// the documentation registry of those modules, a script workspace of its own and the
// example project built into the executable.
//
// A snippet run compiles a set of script files, makes a scene with one node per script
// type and ticks a fresh world on a shared headless engine; a scene play decodes a try
// link, mounts a page's try resources and starts the playground game on a scene text.
//
// A playground must be used by one thread at a time; the windowed game's loop runs on a
// task of its own and every call into the game takes the game's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/app/assembly/playground/playground.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::engine {
class Engine;
}
namespace vorn::gpu {
class Device;
}
namespace vorn::engine::module {
class Manifest;
class Sections;
}  // namespace vorn::engine::module
namespace vorn::engine::docs {
class Registry;
}
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::workspace {
class Workspace;
}

namespace vorn::app::playground {

using Files = std::map<std::string, std::string>;

// One problem of a build or run.
struct Diagnostic {
  std::string File;  // relative to the scripts folder; empty without position
  int64_t Line = 0, Col = 0, EndLine = 0, EndCol = 0;
  std::string Code;
  std::string Severity;  // "error", "warning" or "info"
  std::string Message;
};

// One log line.
struct Line {
  uint64_t Frame = 0;
  std::string Level, Channel, Text;
};

// One fault of a script instance.
struct Fault {
  std::string Script, Node, Code, Message;
  std::string File;  // of the fault's first stack frame; empty without stack
  int64_t Line = 0;
};

// A snippet run's outcome.
struct Result {
  std::vector<Diagnostic> Diagnostics;
  std::vector<Line> Log;
  std::vector<Fault> Faults;
  int64_t Frames = 0;
};

// The configuration of the game made on first use; the zero value asks for a window.
struct GameConfig {
  bool Headless = false;
  // A windowed game whose frames the caller runs with Step (the browser owns the frame
  // loop on the web): no loop task is started.
  bool Stepped = false;
  double FrameTime = 0;
  // Makes the graphics device of a headless game that draws (on a context current on the
  // caller's thread); without it a headless game uses the null device and draws nothing.
  std::function<core::errs::Result<std::unique_ptr<gpu::Device>>()> Device;
};

// The scene examples and the project document built into the executable.
struct SceneExample {
  std::string name, title;
  std::string scene;
  Files files;  // path relative to "examples/scripts" to text
  std::string main;
};
struct ExampleProject {
  std::shared_ptr<format::vntext::Node> doc;
  std::vector<SceneExample> scenes;
  // The first top-level block with that head; null without one or without document.
  const format::vntext::Node* block(std::string_view head) const;
};
core::errs::Result<ExampleProject> loadProject();
core::errs::Result<SceneExample> loadScene(std::string_view name);
// "-" and "_" become spaces, the first character upper case.
std::string titleOf(std::string_view name);
// "nothing", or every diagnostic as its code, a space and its trimmed message, by "; ".
std::string list(std::span<const Diagnostic> ds);

class Game;
struct Poll;

class Playground {
 public:
  ~Playground();
  Playground(const Playground&) = delete;
  Playground& operator=(const Playground&) = delete;

  // Runs the files for a number of frames (below 1: 120; at most 3600). Never fails as
  // such: every failure is a diagnostic of the result.
  Result Run(const Files& files, int64_t frames);
  // The try link of the built modules, in ascending order of module name.
  core::errs::Result<std::string> TryFiles(const Files& files);
  core::errs::Result<std::string> TryCode(std::string_view text) { return TryFiles({{"main.vns", std::string(text)}}); }
  // Reproduces a script diagnostic from its documented example into out.
  core::errs::Status Reproduce(std::string_view code, Diagnostic& out);

  // The documentation registry of the playground's modules.
  const std::shared_ptr<engine::docs::Registry>& Docs() const { return docs_; }
  const ExampleProject& Project() const { return proj_; }

  // The documentation entries with a try scene, in registry order.
  std::vector<std::string> TryScenes() const;

  // Scene plays: the game is made on the first play, headless when SetGame asked so.
  struct Outcome {
    bool OK = false;
    std::string Err;
  };
  Outcome PlayScene(std::string_view name, std::string_view scene, std::string_view link,
                    const assembly::playground::PrefabTexts& prefabs, std::span<const std::vector<uint8_t>> bundles);
  // The sprite bench in the game, made on first use as for a scene play.
  core::errs::Status Bench(int64_t count, bool animate, bool material);
  void Stop();
  Game* GetGame() const { return game_.get(); }
  // Counts only before the first scene play: a game keeps its configuration.
  void SetGame(GameConfig cfg) { gameCfg_ = cfg; }
  // The game's poll, or an empty one before the first play.
  Poll PollGame();

 private:
  Playground() = default;
  friend core::errs::Result<std::unique_ptr<Playground>> NewWith(const assembly::Catalog& cat);

  struct building;
  // Places the files in the workspace and builds them.
  core::errs::Result<building> build(const Files& files);
  core::errs::Status simulation();
  core::errs::Status makeGame();

  std::shared_ptr<scene::Types> types_;
  std::shared_ptr<script::bind::Registry> reg_;
  std::shared_ptr<engine::module::Manifest> man_;
  std::shared_ptr<engine::module::Sections> sections_;
  std::shared_ptr<engine::docs::Registry> docs_;
  std::shared_ptr<script::workspace::Workspace> ws_;
  ExampleProject proj_;
  GameConfig gameCfg_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<engine::Engine> sim_;
};

// A playground of the playground catalogue.
core::errs::Result<std::unique_ptr<Playground>> New();
core::errs::Result<std::unique_ptr<Playground>> NewWith(const assembly::Catalog& cat);

// The result's lines: only the errors when there are any; otherwise the log lines, the
// faults and the frame count.
std::vector<std::string> Format(const Result& r);

// The editor host's snippet runner: one script text runs as "main.vns" for 120 frames and
// answers the lines of Format. The playground is made at the first call; when that fails,
// that call and every later one answer "cannot start the snippet runtime: " and the error.
std::function<std::vector<std::string>(std::string_view source)> Snippets();

// Where a snippet file goes in the workspace: "scripts/" and its cleaned name, with
// ".vns" and, for a name without folder, its package's folder.
std::string placeName(std::string_view name, std::string_view text);

}  // namespace vorn::app::playground
