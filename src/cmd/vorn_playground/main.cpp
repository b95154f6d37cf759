// The playground of the documentation site (vorn.wasm): the page's Run button hands a
// script snippet to vorn_play_run, which builds it as "main.vns" in the playground's
// sandbox, runs it for a number of frames on a headless world and answers the lines the
// editor's snippet runner shows (errors only, or the log, the faults and the frame count).
// The page's Bench button starts the sprite bench on the page's canvas (vorn_play_bench)
// in a playground of its own, stepped by the browser's frames, and reads its counters
// (vorn_play_stats). main makes the snippet playground once and tells the page it is
// ready (vornStarted).
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/platform/web/web.hpp"

namespace {

namespace pg = vorn::app::playground;

std::unique_ptr<pg::Playground>& playground() {
  static std::unique_ptr<pg::Playground> p;
  return p;
}

std::string playgroundErr;

// The bench runs in a playground of its own: each playground serves one kind of run, and
// the snippet runs keep theirs.
struct benchPlay {
  std::unique_ptr<pg::Playground> pg;
  bool looping = false;
  std::string err;  // the last step's failure, for the page

  bool frame() {
    try {
      pg::Game* g = pg ? pg->GetGame() : nullptr;
      if (g == nullptr) return true;
      if (auto ok = g->Step(1); !ok) {
        err = ok.error().Text();
        return false;
      }
    } catch (const std::exception& e) {
      err = e.what();
      return false;
    }
    return true;
  }
};

benchPlay& bench() {
  static benchPlay b;
  return b;
}

char* playAnswer(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

// The answer's lines joined by "\n", in memory the caller frees (the page calls _free).
extern "C" EMSCRIPTEN_KEEPALIVE char* vorn_play_run(const char* source, int frames) {
  if (!playground()) return playAnswer("cannot start the snippet runtime: " + playgroundErr);
  const pg::Result r = playground()->Run({{"main.vns", std::string(source)}}, frames);
  std::string text;
  for (const auto& line : pg::Format(r)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return playAnswer(text);
}

// Starts the sprite bench on the page's canvas: "" when it runs, else why not.
extern "C" EMSCRIPTEN_KEEPALIVE char* vorn_play_bench(int count, int animate, int material) {
  benchPlay& b = bench();
  if (!b.pg) {
    auto made = pg::New();
    if (!made) return playAnswer("cannot start the bench: " + made.error().Text());
    b.pg = std::move(*made);
    b.pg->SetGame(pg::GameConfig{.Stepped = true});
  }
  if (auto ok = b.pg->Bench(count, animate != 0, material != 0); !ok) return playAnswer(ok.error().Text());
  if (!b.looping) {
    if (auto ok = vorn::platform::web::RunFrames([] { return bench().frame(); }, [] { bench().looping = false; }); !ok)
      return playAnswer(ok.error().Text());
    b.looping = true;
  }
  return playAnswer("");
}

// The bench's counters as JSON: running, frames, frameMs, drawCalls, sprites, renderer
// and the loop's failure, if any.
extern "C" EMSCRIPTEN_KEEPALIVE char* vorn_play_stats() {
  benchPlay& b = bench();
  nlohmann::json j = nlohmann::json::object();
  if (b.pg) {
    const pg::Poll p = b.pg->PollGame();
    j = {{"running", p.Stats.Running},  {"example", p.Stats.Example},     {"frames", p.Stats.Frames},
         {"frameMs", p.Stats.FrameMs},  {"drawCalls", p.Stats.DrawCalls}, {"sprites", p.Stats.Sprites},
         {"renderer", p.Stats.Renderer}};
  }
  if (!b.err.empty()) j["error"] = b.err;
  return playAnswer(j.dump());
}

int main() {
  auto made = pg::New();
  if (!made) {
    playgroundErr = made.error().Text();
    vorn::platform::web::Fail("cannot start the snippet runtime: " + playgroundErr);
    return 1;
  }
  playground() = std::move(*made);
  vorn::platform::web::Started();
  // The page calls vorn_play_run from here on; the runtime must stay alive after main.
  emscripten_exit_with_live_runtime();
  return 0;
}
