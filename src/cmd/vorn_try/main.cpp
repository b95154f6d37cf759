// The try runtime of the documentation site (vorn-docs.wasm): the try page hands over its
// try payload as globalThis.vornTry (the entry's name, its try scene, the compiled try
// link, its prefab texts and its try bundle in base64); main opens the playground, plays
// the scene on the page's canvas and steps it with the browser's frames. The page hears
// vornStarted once the first frame is drawn, and vornFail with the reason otherwise.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/platform/web/web.hpp"

namespace {

namespace web = vorn::platform::web;
namespace pg = vorn::app::playground;

// A text member of the payload ("" when absent or not a text), in memory the caller frees.
EM_JS(char*, vorn_try_member, (const char* key), {
  const p = globalThis.vornTry || {};
  let v = p[UTF8ToString(key)];
  if (v !== undefined && typeof v !== "string") v = JSON.stringify(v);
  const s = typeof v === "string" ? v : "";
  const n = lengthBytesUTF8(s) + 1;
  const m = _malloc(n);
  stringToUTF8(s, m, n);
  return m;
});

std::string tryMember(const char* key) {
  char* p = vorn_try_member(key);
  std::string s(p);
  std::free(p);
  return s;
}

struct tryPlay {
  std::unique_ptr<pg::Playground> pg;
  bool started = false;
  bool failed = false;

  void fail(const std::string& message) {
    failed = true;
    web::Fail(message);
  }

  bool open() {
    auto made = pg::New();
    if (!made) {
      fail("cannot start the try runtime: " + made.error().Text());
      return false;
    }
    pg = std::move(*made);
    pg->SetGame(pg::GameConfig{.Stepped = true});
    pg::Files none;
    vorn::app::assembly::playground::PrefabTexts prefabs;
    const auto pj = nlohmann::json::parse(tryMember("prefabs"), nullptr, false);
    if (pj.is_object())
      for (const auto& [k, v] : pj.items())
        if (v.is_string()) prefabs[k] = v.get<std::string>();
    std::vector<std::vector<uint8_t>> bundles;
    if (const std::string art = tryMember("artifacts"); !art.empty()) {
      auto bytes = vorn::core::base64::Decode(art);
      if (!bytes) {
        fail("the try bundle is not base64");
        return false;
      }
      bundles.push_back(std::move(*bytes));
    }
    const std::string scene = tryMember("scene");
    if (scene.empty()) {
      fail("the page gave no try scene");
      return false;
    }
    auto out = pg->PlayScene(tryMember("name"), scene, tryMember("code"), prefabs, bundles);
    if (!out.OK) {
      fail("the try scene does not load: " + out.Err);
      return false;
    }
    return true;
  }

  bool frame() {
    if (failed) return false;
    try {
      pg::Game* g = pg->GetGame();
      if (g == nullptr) return false;
      if (auto ok = g->Step(1); !ok) {
        fail(ok.error().Text());
        return false;
      }
    } catch (const std::exception& e) {
      fail(e.what());
      return false;
    }
    if (!started) {
      started = true;
      web::Started();
    }
    return true;
  }
};

}  // namespace

int main() {
  static tryPlay play;
  if (!play.open()) return 1;
  if (auto ok = web::RunFrames([] { return play.frame(); }, [] {}); !ok) {
    web::Fail(ok.error().Text());
    return 1;
  }
  // The browser calls the frames from here on; a main that returned would end the runtime.
  emscripten_exit_with_live_runtime();
  return 0;
}
