// The playground of the documentation site (vorn.wasm): the page's Run button hands a
// script snippet to vorn_play_run, which builds it as "main.vns" in the playground's
// sandbox, runs it for a number of frames on a headless world and answers the lines the
// editor's snippet runner shows (errors only, or the log, the faults and the frame count).
// main makes the playground once and tells the page it is ready (vornStarted).
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/app/playground/playground.hpp"
#include "vorn/platform/web/web.hpp"

namespace {

namespace pg = vorn::app::playground;

std::unique_ptr<pg::Playground>& playground() {
  static std::unique_ptr<pg::Playground> p;
  return p;
}

std::string playgroundErr;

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
