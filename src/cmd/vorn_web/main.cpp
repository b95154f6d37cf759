// The web runtime of an exported game (game.wasm): the player stepped by the browser's
// frames. The page's loader has downloaded the game data before main runs; main writes it
// into the runtime's file system, starts loading the user folder from the browser's
// storage, and hands the frame loop to the browser. The first frames wait for the user
// folder, then open the game; the page hears vornStarted once the first frame is drawn.
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <string>

#include "vorn/app/run/run.hpp"
#include "vorn/app/scripts/runtime/runtime.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/platform/web/web.hpp"
#include "vorn/runtime/player/player.hpp"

namespace {

namespace web = vorn::platform::web;
namespace run = vorn::app::run;

constexpr const char* kWebData = "/data";
constexpr const char* kWebUser = "/user";

struct webGame {
  vorn::app::Subsystems systems;
  std::unique_ptr<run::App> app;
  bool started = false;
  bool failed = false;

  void fail(const std::string& message) {
    failed = true;
    web::Fail(message);
  }

  // Opens the game once the user folder is readable; false when it cannot start.
  bool open() {
    auto game = vorn::runtime::player::Load(kWebData, kWebData);
    if (!game) {
      fail(game.error().Text());
      return false;
    }
    run::Config cfg;
    cfg.Systems = &systems;
    cfg.Bundle = game->Bundle;
    auto a = run::Open(game->Project, {}, cfg);
    if (!a) {
      fail(a.error().Text());
      return false;
    }
    app = std::move(*a);
    if (auto ok = app->Begin(); !ok) {
      fail(ok.error().Text());
      return false;
    }
    return true;
  }

  bool frame() {
    if (failed) return false;
    if (!app) {
      if (web::UserFilesReady() == web::UserFiles::Loading) return true;
      if (!open()) return false;
    }
    bool more = false;
    try {
      more = app->Step();
    } catch (const std::exception& e) {
      app->CapturePanic();
      fail(e.what());
      return false;
    }
    if (!started) {
      started = true;
      web::Started();
    }
    return more;
  }

  void done() {
    if (!app) return;
    if (auto err = app->Finish(); err && !failed) fail(err.Text());
    (void)web::FlushUserFiles();
  }
};

}  // namespace

int main() {
  static webGame game;
  vorn::app::scripts::runtime::Fill(game.systems);
  if (auto ok = web::MountData(kWebData); !ok) {
    web::Fail(ok.error().Text());
    return 1;
  }
  if (auto ok = web::MountUserFiles(kWebUser); !ok) {
    web::Fail(ok.error().Text());
    return 1;
  }
  if (auto ok = web::RunFrames([] { return game.frame(); }, [] { game.done(); }); !ok) {
    web::Fail(ok.error().Text());
    return 1;
  }
  // Leaves main without ending the runtime: the browser calls the frames from here on, and
  // a main that returned would tell the page the game had exited.
  emscripten_exit_with_live_runtime();
  return 0;
}
